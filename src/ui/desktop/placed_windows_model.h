#pragma once
// The placed windows of one place of the desktop shell (the focus slot, the dock column or the
// floating windows) as a list model that changes by rows: a window that keeps its key keeps its
// delegate (and its body) while it moves, lights up or is resized; a new key makes a new one.

#include "desktop_layout.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace qm {

class PlacedWindowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the desktop shell's state")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        IdRole,
        XRole,
        YRole,
        WidthRole,
        MaxHeightRole,
        FocusedRole,
        TileRole,
        PinnedRole,
        CollapsedRole,
        CutHeightRole,
    };

    explicit PlacedWindowsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return static_cast<int>(_rows.size()); }

    // Brings the rows to `next` by removals, moves, insertions and changes of data.
    void set(const std::vector<PlacedWindow> &next);
    const std::vector<PlacedWindow> &rows() const { return _rows; }

Q_SIGNALS:
    void countChanged();

private:
    void apply(std::vector<PlacedWindow> next);

    std::vector<PlacedWindow> _rows;
    bool _setting = false;
    std::optional<std::vector<PlacedWindow>> _pending;
};

} // namespace qm

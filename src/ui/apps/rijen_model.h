#pragma once
// The rows of an app screen for a QML list: each row a map with its kind ("soort") and its
// finished texts and colours. A new list replaces the old one by its differences: rows that stay
// keep their delegates (and the list its scroll position), a changed row is updated in place, and
// only rows that came or went are inserted or removed.

#include <QAbstractListModel>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace qm {

class RijenModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the screens' states")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Rol { SoortRol = Qt::UserRole + 1, RijRol };

    explicit RijenModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QVariantList &rijen() const { return _rijen; }
    // The row at `i`, or an empty map.
    Q_INVOKABLE QVariantMap rij(int i) const;
    void zet(const QVariantList &nieuw);

Q_SIGNALS:
    void countChanged();

private:
    QVariantList _rijen;
};

} // namespace qm

#pragma once
// The open conversation's messages as a list model for the message list: one row per message,
// oldest first, with what its row shows already worked out (day divider, clock, continues flag,
// sender name, bubble kind). setRows() changes only what changed, so the list keeps its
// delegates (a voice note keeps playing) and its scroll position when the store notifies.

#include <QAbstractListModel>
#include <QString>

#include <vector>

namespace qm {

struct ChatStreamRow {
    QString id;
    QString text;
    QString peer;
    bool mine = false;
    int ok = -1;          // authentication verdict: -1 none, 0 failed, 1 good
    int receipt = -1;     // receipt verdict of an own message: -1 none, 0 failed, 1 good
    bool kept = true;     // on disk (false: its write failed, and a restart would not show it)
    bool unsent = false;  // an own attachment that did not reach the chain whole: it can go again
    QString went;         // of such an attachment still under way: "117 of 470 pieces went"
    QString kind;         // "text", "file", "image", "voice" or "arriving"
    QString progress;     // "3/7" while arriving
    QString clock;
    bool divider = false; // a day divider stands above the row
    QString day;          // its label
    bool continues = false;
    QString name;         // the shown sender name
    QString size;         // humanSize of the attachment
    int seconds = 0;      // a voice note's length

    bool operator==(const ChatStreamRow &other) const = default;
};

class ChatStreamModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TextRole,
        PeerRole,
        MineRole,
        OkRole,
        ReceiptRole,
        KeptRole,
        KindRole,
        ProgressRole,
        ClockRole,
        DividerRole,
        DayRole,
        ContinuesRole,
        NameRole,
        SizeRole,
        SecondsRole,
        UnsentRole,
        WentRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(_rows.size()); }
    const std::vector<ChatStreamRow> &rows() const { return _rows; }
    // Rows with the same ids in the same order are changed in place, rows added at the end are
    // inserted; anything else starts the list over.
    void setRows(std::vector<ChatStreamRow> rows);

signals:
    void countChanged();

private:
    std::vector<ChatStreamRow> _rows;
};

} // namespace qm

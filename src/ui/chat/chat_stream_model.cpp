/*
 * Rows live in one vector that views read through the row count, data and role names, while
 * setRows() is what replaces its content. It compares ids first: a list that begins with the ids
 * already held is updated in place and extended at its end, and a list that does not resets the
 * model. Each route sends the matching model signals, so attached views stay in step with the
 * vector.
 */
#include "chat_stream_model.h"

namespace qm {

int ChatStreamModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant ChatStreamModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= _rows.size())
        return {};
    const ChatStreamRow &r = _rows[std::size_t(index.row())];
    switch (role) {
    case IdRole: return r.id;
    case TextRole: return r.text;
    case PeerRole: return r.peer;
    case MineRole: return r.mine;
    case OkRole: return r.ok;
    case ReceiptRole: return r.receipt;
    case KeptRole: return r.kept;
    case KindRole: return r.kind;
    case ProgressRole: return r.progress;
    case ClockRole: return r.clock;
    case DividerRole: return r.divider;
    case DayRole: return r.day;
    case ContinuesRole: return r.continues;
    case NameRole: return r.name;
    case SizeRole: return r.size;
    case SecondsRole: return r.seconds;
    case UnsentRole: return r.unsent;
    case WentRole: return r.went;
    default: return {};
    }
}

QHash<int, QByteArray> ChatStreamModel::roleNames() const
{
    // Delegates reach a role by these names, so a new role needs an entry here as well as a case
    // in data().
    return {{IdRole, "messageId"},   {TextRole, "text"},         {PeerRole, "peer"},
            {MineRole, "mine"},      {OkRole, "ok"},             {ReceiptRole, "receipt"}, {KeptRole, "kept"},
            {KindRole, "kind"},      {ProgressRole, "progress"}, {ClockRole, "clock"},
            {DividerRole, "divider"}, {DayRole, "day"},          {ContinuesRole, "continues"},
            {NameRole, "name"},      {SizeRole, "size"},         {SecondsRole, "seconds"},
            {UnsentRole, "unsent"},  {WentRole, "went"}};
}

void ChatStreamModel::setRows(std::vector<ChatStreamRow> rows)
{
    const std::size_t kept = std::min(_rows.size(), rows.size());
    // A shorter list has lost rows, so it resets without comparing ids. With a, b held, a, b, c
    // keeps both rows and a, c resets.
    bool sameIds = rows.size() >= _rows.size();
    for (std::size_t i = 0; sameIds && i < kept; ++i)
        sameIds = _rows[i].id == rows[i].id;
    if (!sameIds) {
        beginResetModel();
        _rows = std::move(rows);
        endResetModel();
        emit countChanged();
        return;
    }
    for (std::size_t i = 0; i < kept; ++i) {
        if (_rows[i] == rows[i])
            continue;
        _rows[i] = rows[i];
        const QModelIndex at = index(int(i));
        // No roles are listed, so views take all of the row's roles as changed.
        emit dataChanged(at, at);
    }
    if (rows.size() > kept) {
        // Here `kept` is the old row count: with 3 rows held and 5 given, rows 3 to 4 are
        // announced before the vector grows.
        beginInsertRows({}, int(kept), int(rows.size()) - 1);
        _rows.insert(_rows.end(), std::make_move_iterator(rows.begin() + std::ptrdiff_t(kept)),
                     std::make_move_iterator(rows.end()));
        endInsertRows();
        emit countChanged();
    }
}

} // namespace qm

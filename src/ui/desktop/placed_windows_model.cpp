#include "placed_windows_model.h"

#include <algorithm>

namespace qm {

PlacedWindowsModel::PlacedWindowsModel(QObject *parent) : QAbstractListModel(parent) {}

int PlacedWindowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant PlacedWindowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const PlacedWindow &w = _rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case KeyRole: return w.key;
    case IdRole: return w.id;
    case XRole: return w.at.x();
    case YRole: return w.at.y();
    case WidthRole: return w.width;
    case MaxHeightRole: return w.maxHeight;
    case FocusedRole: return w.focused;
    case TileRole: return w.tile;
    case PinnedRole: return w.pinned;
    case CollapsedRole: return w.collapsed;
    case CutHeightRole: return w.cutHeight;
    default: return {};
    }
}

QHash<int, QByteArray> PlacedWindowsModel::roleNames() const
{
    return {{KeyRole, "key"},           {IdRole, "panelId"},         {XRole, "placeX"},
            {YRole, "placeY"},          {WidthRole, "placeWidth"},   {MaxHeightRole, "maxHeight"},
            {FocusedRole, "focused"},   {TileRole, "tile"},          {PinnedRole, "pinned"},
            {CollapsedRole, "collapsed"}, {CutHeightRole, "cutHeight"}};
}

void PlacedWindowsModel::set(const std::vector<PlacedWindow> &next)
{
    // A view answering one of the row signals below may change the shell and so call this again
    // before the rows are where `next` wants them (a panel body made for a new row can turn the
    // event loop, and the shell's timers and polls run in it): the later list waits and is applied
    // after this one.
    if (_setting) {
        _pending = next;
        return;
    }
    _setting = true;
    std::optional<std::vector<PlacedWindow>> target = next;
    while (target) {
        apply(*std::exchange(target, std::nullopt));
        target = std::exchange(_pending, std::nullopt);
    }
    _setting = false;
}

void PlacedWindowsModel::apply(std::vector<PlacedWindow> next)
{
    const int before = count();
    auto keyIn = [](const std::vector<PlacedWindow> &rows, const QString &key) {
        return std::find_if(rows.begin(), rows.end(), [&key](const PlacedWindow &w) { return w.key == key; });
    };
    // One row per key: a key named twice would be found at its first row and moved onto itself.
    for (std::size_t i = 1; i < next.size();) {
        if (std::find_if(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(i),
                         [&](const PlacedWindow &w) { return w.key == next[i].key; })
            != next.begin() + static_cast<std::ptrdiff_t>(i)) {
            next.erase(next.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    // Rows whose key has gone.
    for (int i = count() - 1; i >= 0; --i) {
        if (keyIn(next, _rows[static_cast<std::size_t>(i)].key) == next.end()) {
            beginRemoveRows({}, i, i);
            _rows.erase(_rows.begin() + i);
            endRemoveRows();
        }
    }
    // Rows before `i` are in place, so a kept key is found at `i` or below it.
    for (int i = 0; i < static_cast<int>(next.size()); ++i) {
        const PlacedWindow &want = next[static_cast<std::size_t>(i)];
        const auto found = keyIn(_rows, want.key);
        if (found == _rows.end()) {
            beginInsertRows({}, i, i);
            _rows.insert(_rows.begin() + i, want);
            endInsertRows();
            continue;
        }
        const int at = static_cast<int>(found - _rows.begin());
        if (at != i) {
            beginMoveRows({}, at, at, {}, i);
            PlacedWindow moved = *found;
            _rows.erase(found);
            _rows.insert(_rows.begin() + i, moved);
            endMoveRows();
        }
        PlacedWindow &row = _rows[static_cast<std::size_t>(i)];
        if (!(row == want)) {
            row = want;
            emit dataChanged(index(i), index(i));
        }
    }
    if (count() != before)
        emit countChanged();
}

} // namespace qm

/*
 * Keeps a vector of rows, each a listing with its seller's record and the card made from both, in
 * step with the listings handed in. The first fill and a changed context reset the model.
 * Otherwise rows that went are removed first, and then one walk from the front refreshes or
 * inserts, so that row n ends up holding listing n. Views read the finished cards and never cause
 * one to be made.
 */
#include "market_listings.h"

#include <QSet>

namespace qm {

namespace {

bool sameStanding(const Standing &a, const Standing &b)
{
    // Only these two counts decide whether a card is stale: a card that showed more of the record
    // would need it compared here too.
    return a.completed == b.completed && a.refunded == b.refunded;
}

} // namespace

int MarketListings::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant MarketListings::data(const QModelIndex &index, int role) const
{
    if (role != CardRole || !index.isValid() || index.row() < 0 || std::size_t(index.row()) >= _rows.size())
        return {};
    return _rows[std::size_t(index.row())].card;
}

QHash<int, QByteArray> MarketListings::roleNames() const
{
    return {{CardRole, QByteArrayLiteral("card")}};
}

QVariantList MarketListings::cards() const
{
    QVariantList out;
    out.reserve(qsizetype(_rows.size()));
    for (const Row &row : _rows)
        out.push_back(row.card);
    return out;
}

void MarketListings::update(const std::vector<Listing> &listings, const std::map<QString, Standing> &standings,
                            const QString &context, const Maker &make)
{
    const auto standingOf = [&standings](const Listing &l) {
        // The lookup is in lower case, so the map's keys must be too; a seller without an entry
        // gets a default record.
        const auto it = standings.find(l.seller.toLower());
        return it == standings.end() ? Standing{} : it->second;
    };
    const auto rowOf = [&](const Listing &l) {
        const Standing s = standingOf(l);
        return Row{l, s, make(l, s)};
    };
    // Everything again: the first fill, or what every card shows has changed.
    if (!_filled || context != _context) {
        beginResetModel();
        _rows.clear();
        _rows.reserve(listings.size());
        for (const Listing &l : listings)
            _rows.push_back(rowOf(l));
        _context = context;
        _filled = true;
        endResetModel();
        return;
    }

    QSet<std::int64_t> wanted;
    wanted.reserve(qsizetype(listings.size()));
    for (const Listing &l : listings)
        wanted.insert(l.id);
    // Rows that went, a run at a time from the end.
    for (int i = int(_rows.size()) - 1; i >= 0; --i) {
        if (wanted.contains(_rows[std::size_t(i)].listing.id))
            continue;
        // With rows 1, 2, 3, 4 and only 1 and 4 wanted, i = 2 moves first back to 1, and rows 1 to
        // 2 go in one signal.
        int first = i;
        while (first > 0 && !wanted.contains(_rows[std::size_t(first - 1)].listing.id))
            --first;
        beginRemoveRows({}, first, i);
        _rows.erase(_rows.begin() + first, _rows.begin() + i + 1);
        endRemoveRows();
        i = first;
    }
    QSet<std::int64_t> kept;
    kept.reserve(qsizetype(_rows.size()));
    for (const Row &row : _rows)
        kept.insert(row.listing.id);
    // The rows that stay keep their order in the book; new ones go in where the book has them.
    for (std::size_t n = 0; n < listings.size(); ++n) {
        const Listing &l = listings[n];
        // With rows 5, 3 and the book 7, 5, 3, inserting 7 at 0 shifts 5 to row 1, where the next
        // step finds it.
        if (n < _rows.size() && _rows[n].listing.id == l.id) {
            const Standing s = standingOf(l);
            if (_rows[n].listing == l && sameStanding(_rows[n].standing, s))
                continue;
            _rows[n] = Row{l, s, make(l, s)};
            const QModelIndex at = index(int(n));
            Q_EMIT dataChanged(at, at, {CardRole});
            continue;
        }
        if (kept.contains(l.id)) {
            // The book's order changed (it does not, but a reset is always right).
            _filled = false;
            // With the filled flag off this call takes the reset branch, so it recurses only once.
            update(listings, standings, context, make);
            return;
        }
        beginInsertRows({}, int(n), int(n));
        _rows.insert(_rows.begin() + std::ptrdiff_t(n), rowOf(l));
        endInsertRows();
    }
}

} // namespace qm

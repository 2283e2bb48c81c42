#pragma once
// BROWSE's listing cards as a list model. A change of the book works out again only the cards
// whose listing or seller's record changed and inserts or removes the rows that came or went, so
// the view keeps the delegates it has; a new trading address or coin makes every card again.

#include "market/market_book.h"

#include <QAbstractListModel>
#include <QHash>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <vector>

namespace qm {

class MarketListings : public QAbstractListModel {
    Q_OBJECT
public:
    // Each row's card, as the QML delegate reads it.
    enum Role { CardRole = Qt::UserRole + 1 };
    // A card for a listing with its seller's record.
    using Maker = std::function<QVariantMap(const Listing &, const Standing &)>;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The listings for sale now, in the book's order, with the records of their sellers.
    // `context` names what every card depends on beside its listing (book, trading address, coin).
    void update(const std::vector<Listing> &listings, const std::map<QString, Standing> &standings,
                const QString &context, const Maker &make);
    QVariantList cards() const;
    // The context of the cards as they are.
    const QString &context() const { return _context; }

private:
    struct Row {
        Listing listing;
        Standing standing;
        QVariantMap card;
    };
    std::vector<Row> _rows;
    QString _context;
    bool _filled = false;
};

} // namespace qm

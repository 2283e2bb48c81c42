// BROWSE's listing rows: a change of the book works out again only the cards whose listing or
// seller's record changed, rows come and go in place, and a new trading address or coin makes
// every card again.

#include "market_listings.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace qm {
namespace {

// Each id gets a seller of its own, so a record for "0xseller2" can touch only listing 2's card.
Listing forSale(std::int64_t id, std::int64_t stock = 5)
{
    Listing l;
    l.id = id;
    l.seller = QStringLiteral("0xseller%1").arg(id);
    l.price = 1;
    l.stock = stock;
    l.open = true;
    return l;
}

TEST(MarketListings, RowsChangeInPlaceAndOnlyChangedCardsAreMadeAgain)
{
    MarketListings model;
    // Attached before the first update, it checks the model's signals against its rows throughout
    // and aborts the run at the first mismatch.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    int made = 0;
    // Counts its own calls, which is how the test sees whether a card was made again or kept. The
    // card holds one value from the listing and one from the seller's record, so a stale card
    // shows whichever of the two changed.
    const MarketListings::Maker make = [&made](const Listing &l, const Standing &s) {
        ++made;
        return QVariantMap{{QStringLiteral("id"), qint64(l.id)}, {QStringLiteral("stock"), qint64(l.stock)},
                           {QStringLiteral("refunded"), s.refunded}};
    };
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    struct Step {
        const char *name;
        std::vector<Listing> listings;
        std::map<QString, Standing> standings;
        QString context;
        std::vector<std::int64_t> rows;   // the ids shown afterwards
        // made counts cards; the other four count signals, and one signal covers a whole run of
        // adjacent rows.
        int made, resets, inserted, removed, changed;
    };
    const std::map<QString, Standing> none;
    const std::map<QString, Standing> twoRefunded{{QStringLiteral("0xseller2"), Standing{0, 1}}};
    // The steps share one model, so each starts from the rows the one before left and their order
    // matters. In "two runs go", 0, 2, 3, 4 becomes 2: row 0 is one run, 3 and 4 the other, so
    // three rows leave in two removals.
    const Step steps[] = {
        {"the first fill", {forSale(0), forSale(1), forSale(2)}, none, QStringLiteral("a"), {0, 1, 2}, 3, 1, 0, 0, 0},
        {"nothing changed", {forSale(0), forSale(1), forSale(2)}, none, QStringLiteral("a"), {0, 1, 2}, 0, 0, 0, 0, 0},
        {"a stock changes", {forSale(0), forSale(1, 4), forSale(2)}, none, QStringLiteral("a"), {0, 1, 2}, 1, 0, 0, 0, 1},
        {"a seller's record changes", {forSale(0), forSale(1, 4), forSale(2)}, twoRefunded, QStringLiteral("a"),
         {0, 1, 2}, 1, 0, 0, 0, 1},
        {"one comes", {forSale(0), forSale(1, 4), forSale(2), forSale(3)}, twoRefunded, QStringLiteral("a"),
         {0, 1, 2, 3}, 1, 0, 1, 0, 0},
        {"one goes and one comes", {forSale(0), forSale(2), forSale(3), forSale(4)}, twoRefunded, QStringLiteral("a"),
         {0, 2, 3, 4}, 1, 0, 1, 1, 0},
        {"two runs go", {forSale(2)}, twoRefunded, QStringLiteral("a"), {2}, 0, 0, 0, 2, 0},
        {"another trading address", {forSale(2)}, twoRefunded, QStringLiteral("b"), {2}, 1, 1, 0, 0, 0},
        {"nothing for sale", {}, twoRefunded, QStringLiteral("b"), {}, 0, 0, 0, 1, 0},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // The model carries over between steps but the counts must not: each expectation is for
        // one update alone.
        made = 0;
        resets.clear();
        inserted.clear();
        removed.clear();
        changed.clear();
        model.update(step.listings, step.standings, step.context, make);
        std::vector<std::int64_t> rows;
        for (int row = 0; row < model.rowCount(); ++row)
            rows.push_back(model.data(model.index(row), MarketListings::CardRole).toMap()[QStringLiteral("id")].toLongLong());
        EXPECT_EQ(rows, step.rows);
        EXPECT_EQ(made, step.made);
        EXPECT_EQ(resets.size(), step.resets);
        EXPECT_EQ(inserted.size(), step.inserted);
        EXPECT_EQ(removed.size(), step.removed);
        EXPECT_EQ(changed.size(), step.changed);
        // Each card is its listing's as it is now.
        for (int row = 0; row < model.rowCount(); ++row) {
            // Read through cards() this time, where the ids came through data(), so both ways into
            // the model are checked. Rows pair with the step's listings by position.
            const QVariantMap card = model.cards().at(row).toMap();
            const Listing &l = step.listings[std::size_t(row)];
            EXPECT_EQ(card[QStringLiteral("stock")], qint64(l.stock));
            // A seller without a record counts as zero refunds, as in the steps given none.
            const auto s = step.standings.find(l.seller);
            EXPECT_EQ(card[QStringLiteral("refunded")], s == step.standings.end() ? 0 : s->second.refunded);
        }
    }
    // Views bind to the role by this name, so renaming it would break them without a compile
    // error.
    EXPECT_EQ(model.roleNames().value(MarketListings::CardRole), QByteArrayLiteral("card"));
}

} // namespace
} // namespace qm

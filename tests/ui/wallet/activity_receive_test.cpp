// The ACTIVITY and RECEIVE tabs' models without the panel: the history rows (error only, a token of
// another letter case, an unknown token at 18 decimals, a deploy, time 0, a failed send), the notes
// and the empty block; RECEIVE's sections per chain, route and lock, and its found-payment rows.

#include "activity_tab_model.h"
#include "receive_tab_model.h"

#include "platform/clock.h"
#include "wallet/stealth_book.h"
#include "wallet/token.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace qm {
namespace {

// These two differ only in their last byte. entry() swaps them between from and to by direction,
// so the address check further down can tell which side a row picked.
const QString kMe = QStringLiteral("0x00000000000000000000000000000000000000aa");
const QString kThem = QStringLiteral("0x00000000000000000000000000000000000000bb");
// The hex letters at the end matter: toUpper() has to yield a different string for the row about
// another letter case.
const QString kToken = QStringLiteral("0x00000000000000000000000000000000000000cc");

TEST(ActivityRows, PerKindDirectionAndOutcome)
{
    // The clock takes milliseconds while an entry's time and now below are in seconds. Both name
    // the same instant, so changing one without the other shifts every expected age.
    FixedClock clock(std::int64_t(1'700'000'000'000));
    // With 6 decimals, 1234567 base units are 1.234567. The row expects +1.2345, so figures are
    // cut after four decimals; rounding would give 1.2346.
    const std::vector<TokenInfo> tokens{TokenInfo(kToken, QStringLiteral("Look USD"), QStringLiteral("LUSD"), 6)};
    const std::int64_t now = 1'700'000'000;
    // Builds a history entry as seen from kMe: out puts kMe in from and kThem in to, otherwise the
    // reverse. The block is fixed at 42, which is why every expected detail names it. Without a
    // token argument the field stays unset, as the coin, call and deploy rows need.
    auto entry = [&](EntryKind kind, bool out, bool ok, const char *value, std::int64_t time,
                     std::optional<QString> token = std::nullopt) {
        Entry e;
        e.kind = kind;
        e.block = 42;
        e.time = time;
        e.from = out ? kMe : kThem;
        e.to = out ? kThem : kMe;
        e.value = BigInt(value);
        e.outgoing = out;
        e.success = ok;
        e.token = std::move(token);
        return e;
    };
    // Ages are whole units rounded down: 90 s reads as 1m, 7200 s as 2h and 172800 s as 2d. A time
    // 10 s ahead of the clock reads as "now", not as a negative age. Green is for incoming and
    // amber for outgoing, but a failure turns the row red whatever its direction. One base unit at
    // 18 decimals is still a movement, so it shows as +0.0000, whereas a value of 0 leaves amount
    // and unit blank.
    const struct {
        const char *name;
        Entry entry;
        const char *colour, *amount, *unit, *detail;
        bool deploy;
    } rows[] = {
        {"coin in", entry(EntryKind::coin, false, true, "1500000000000000000", now - 90), "green", "+1.5000", "QUEN",
         "1m ago · block 42", false},
        {"coin out", entry(EntryKind::coin, true, true, "250000000000000000", now - 7200), "amber", "−0.2500", "QUEN",
         "2h ago · block 42", false},
        {"failed out", entry(EntryKind::coin, true, false, "1000000000000000000", now - 5), "red", "−1.0000", "QUEN",
         "5s ago · block 42 · FAILED", false},
        {"followed token", entry(EntryKind::token, false, true, "1234567", now - 172800, kToken), "green", "+1.2345",
         "LUSD", "2d ago · block 42", false},
        // The same token in capitals is not the followed one: "token", at 18 decimals.
        {"token of another case", entry(EntryKind::token, false, true, "3000000000000000000", now + 10, kToken.toUpper()),
         "green", "+3.0000", "token", "now · block 42", false},
        {"time 0", entry(EntryKind::coin, false, true, "1", 0), "green", "+0.0000", "QUEN", "— · block 42", false},
        // A contract call that moves no coin shows no amount, in neither direction.
        {"call out", entry(EntryKind::coin, true, true, "0", now - 60), "amber", "", "", "1m ago · block 42 · no coin moved",
         false},
        {"call failed", entry(EntryKind::coin, true, false, "0", now - 60), "red", "", "",
         "1m ago · block 42 · no coin moved · FAILED", false},
        {"deploy", entry(EntryKind::deploy, true, true, "0", now - 30), "amber", "", "", "30s ago · block 42", true},
    };
    for (const auto &row : rows) {
        const QVariantMap m = ActivityTabModel::rowOf(row.entry, nullptr, tokens, clock);
        // The expected texts hold characters outside ASCII, such as the middle dot, the long dash
        // and a true minus sign instead of a hyphen, so they must be decoded as UTF-8 before
        // comparing.
        EXPECT_EQ(m.value(QStringLiteral("colour")).toString(), QString::fromUtf8(row.colour)) << row.name;
        EXPECT_EQ(m.value(QStringLiteral("amount")).toString(), QString::fromUtf8(row.amount)) << row.name;
        EXPECT_EQ(m.value(QStringLiteral("unit")).toString(), QString::fromUtf8(row.unit)) << row.name;
        EXPECT_EQ(m.value(QStringLiteral("detail")).toString(), QString::fromUtf8(row.detail)) << row.name;
        EXPECT_EQ(m.value(QStringLiteral("deploy")).toBool(), row.deploy) << row.name;
        // The deploy entry is outgoing, so entry() did fill its to with kThem. The empty address
        // therefore comes from the kind of the entry, not from a missing receiver.
        if (row.deploy) {
            EXPECT_EQ(m.value(QStringLiteral("title")).toString(), QStringLiteral("contract deployed"));
            EXPECT_EQ(m.value(QStringLiteral("address")).toString(), QString());   // no long press
        } else {
            // The other side: the receiver of a send, the sender of a receipt (a failed send too).
            EXPECT_EQ(m.value(QStringLiteral("address")).toString(), kThem) << row.name;
        }
    }
}

TEST(ActivityTab, WithoutAStoreNothingIsAskedOrShown)
{
    ActivityTabModel model;
    EXPECT_TRUE(model.rows().isEmpty());
    // No rows and an empty history are different answers: without a store the model has nothing to
    // base the empty block on, so it must not claim one.
    EXPECT_FALSE(model.empty());
    EXPECT_EQ(model.errorNote(), QString());
    EXPECT_EQ(model.refreshCaption(), QStringLiteral("REFRESH"));
    // A spy records only what is emitted after it is attached, so both stand before the calls they
    // count.
    QSignalSpy labels(&model, &ActivityTabModel::labelAsked);
    QSignalSpy refreshes(&model, &ActivityTabModel::refreshAsked);
    model.nameAddress(QString());   // a deploy row has no other side
    model.nameAddress(kThem);
    model.refresh();
    // Two calls to nameAddress, one signal: the blank address is dropped before anything is asked.
    EXPECT_EQ(labels.count(), 1);
    EXPECT_EQ(refreshes.count(), 1);
}

TEST(ReceiveTab, SectionsPerChainRouteAndLock)
{
    const QString meta = QStringLiteral("qmkm1qqqqqqqqqqqqqqqq");
    // The expectations follow simple rules. The private section comes first when the chain is own
    // and the route is onion, it is shown when a meta address is set, and the found payments need
    // both an own chain and a meta address. The heading says OPEN only for an own chain over
    // onion; otherwise it carries the chain's name.
    const struct {
        const char *name;
        bool own, onion;
        const char *meta;
        bool privateFirst, privateShown, found;
        const char *heading;
    } rows[] = {
        {"own chain over Tor", true, true, "m", true, true, true, "YOUR OPEN ADDRESS"},
        {"own chain in the open", true, false, "m", false, true, true, "YOUR QUEN MARK ADDRESS"},
        {"other chain over Tor", false, true, "m", false, true, false, "YOUR BITCOIN ADDRESS"},
        {"own chain, locked, over Tor", true, true, "", true, false, false, "YOUR OPEN ADDRESS"},
        {"own chain, locked", true, false, "", false, false, false, "YOUR QUEN MARK ADDRESS"},
    };
    for (const auto &row : rows) {
        // A fresh model for each row, so no setting carries over from the row before.
        ReceiveTabModel model;
        model.setChainName(row.own ? QStringLiteral("QUEN MARK") : QStringLiteral("BITCOIN"));
        model.setOwnChain(row.own);
        model.setViaOnion(row.onion);
        // The table's meta is only a flag: "m" stands for the full address above, and an empty
        // string, whose first character is the terminator, for a locked wallet.
        model.setMetaAddress(*row.meta ? meta : QString());
        model.setAddress(QStringLiteral("qmk1 abcd efgh ij"));
        EXPECT_EQ(model.privateFirst(), row.privateFirst) << row.name;
        // The private section stands at the top only over Tor, and only while it is known.
        EXPECT_EQ(model.privateFirst() && model.privateShown(), row.privateFirst && row.privateShown) << row.name;
        EXPECT_EQ(model.foundShown(), row.found) << row.name;
        EXPECT_EQ(model.openHeading(), QString::fromUtf8(row.heading)) << row.name;
        EXPECT_EQ(model.addressChunks(), QStringLiteral("qmk1 abcd efgh ij")) << row.name;
        EXPECT_EQ(model.emptyTitle(), row.found ? QStringLiteral("NOT SCANNED YET") : QString()) << row.name;
        EXPECT_TRUE(model.found().isEmpty());
    }
}

TEST(ReceiveTab, FoundRowsAndActions)
{
    // 1234567890000000000 base units are 1.23456789 coins, shown as 1.2345: cut, not rounded.
    FoundPayment announced{QStringLiteral("0x52908400098527886e0f7030069857d2e4169ee7"), {}, 812, BigInt("1234567890000000000"),
                           std::nullopt};
    // Differs from the one above in its block of 0, its zero balance and the 3 in the last field.
    // The detail must then explain the payment in words and not print "block 0".
    FoundPayment own{QStringLiteral("0x8617e340b3d01fa5f11f306f4090fd50e238070d"), {}, 0, BigInt(0), 3};
    const QVariantMap a = ReceiveTabModel::rowOf(announced);
    EXPECT_EQ(a.value(QStringLiteral("balance")).toString(), QStringLiteral("1.2345 QUEN"));
    EXPECT_EQ(a.value(QStringLiteral("detail")).toString(), QStringLiteral("block 812"));
    EXPECT_FALSE(a.value(QStringLiteral("empty")).toBool());
    const QVariantMap b = ReceiveTabModel::rowOf(own);
    EXPECT_EQ(b.value(QStringLiteral("balance")).toString(), QStringLiteral("0.0000 QUEN"));
    EXPECT_EQ(b.value(QStringLiteral("detail")).toString(), QStringLiteral("moved here by you — nothing on the chain says so"));
    EXPECT_TRUE(b.value(QStringLiteral("empty")).toBool());   // dim, and no moves offered

    ReceiveTabModel model;
    model.setAddress(QStringLiteral("bc1qexample"));
    model.setMetaAddress(QStringLiteral("qmkm1example"));
    model.setAccountName(QStringLiteral("Savings"));
    EXPECT_EQ(model.moveCaption(), QStringLiteral("MOVE TO SAVINGS"));
    QSignalSpy copies(&model, &ReceiveTabModel::copyAsked);
    model.copyAddress();
    model.copyMeta();
    // Stops the test here if a copy is missing, because the at(1) below would read past the end of
    // the list.
    ASSERT_EQ(copies.count(), 2);
    EXPECT_EQ(copies.at(0).at(0).toString(), QStringLiteral("bc1qexample"));   // the address, not its groups
    EXPECT_EQ(copies.at(0).at(1).toString(), QStringLiteral("address copied"));
    EXPECT_EQ(copies.at(1).at(1).toString(), QStringLiteral("private address copied"));
    EXPECT_EQ(model.scannedText(), QStringLiteral("Not scanned yet. A payment meant for you looks like any other "
                                                  "address until your keys are tried against it."));
    EXPECT_EQ(model.scanCaption(), QStringLiteral("SCAN FOR PAYMENTS"));
}

} // namespace
} // namespace qm

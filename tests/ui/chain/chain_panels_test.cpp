// The decisions of the chain monitor panels as plain calls: validator rows, findings, blocks,
// accounts, agreement and the closing line (tables of cases), and the limits panel's texts.

#include "../widgets/qml_scene.h"

#include "chain_panels.h"
#include "crypto/qm_address.h"

#include <QVariantList>

namespace qm {
namespace {

// Takes any JSON value, not just objects, so the tables below can also feed null, numbers, strings
// and arrays to the rules.
Json parse(const char *text)
{
    return Json::parse(text);
}

// Agreement needs a healthy chain, a JSON object with at least two entries, and the same hash in
// every entry. An entry that is not an object, has no hash or has a null hash counts as "no hash".
// Two of those match each other, but one of them beside "0x1" does not.
TEST(ChainPanelRules, Agreement)
{
    const struct {
        bool healthy;
        const char *nodes;
        bool agree;
    } table[] = {
        {true, R"({"a": {"hash": "0x1"}, "b": {"hash": "0x1"}, "c": {"hash": "0x1"}})", true},
        {true, R"({"a": {"hash": "0x1"}, "b": {"hash": "0x2"}})", false},
        {false, R"({"a": {"hash": "0x1"}, "b": {"hash": "0x1"}})", false},   // never YES unhealthy
        {true, R"({"a": {"hash": "0x1"}})", false},                            // one node only
        {true, R"({})", false},
        {true, R"({"a": {}, "b": {"online": true}})", true},                   // all without hash
        {true, R"({"a": 7, "b": {"hash": null}})", true},                      // non-objects: no hash
        {true, R"({"a": 7, "b": {"hash": "0x1"}})", false},
        {true, R"([{"hash": "0x1"}, {"hash": "0x1"}])", false},                // not an object at all
    };
    // The row's JSON and healthy flag are printed on failure, because several rows differ only in
    // small details and the loop runs on after a mismatch.
    for (const auto &row : table)
        EXPECT_EQ(chainAgreement(row.healthy, parse(row.nodes)), row.agree) << row.nodes << row.healthy;
}

TEST(ChainPanelRules, ValidatorRows)
{
    // Only the JSON boolean true counts as online; the string "true" gives an offline row, and its
    // height 5 is then not shown. A long validator keeps its first 8 and last 4 characters: the 22
    // characters of 0x1234567890abcdef1234 become 0x123456…1234, while a 14-character one stays
    // whole. A height given as text is shown as it stands, so "0x10" gives #0x10, and a missing
    // height leaves a bare "#".
    const struct {
        const char *node;
        bool online;
        const char *validator, *end, *endTone;
    } table[] = {
        {R"({"online": true, "validator": "0x1234567890abcdef1234", "height": 48213})", true, "0x123456\u20261234", "#48213", "figures"},
        {R"({"online": "true", "validator": "v1", "height": 5})", false, "v1", "offline", "bad"},
        {R"({"online": false})", false, "\u2014", "offline", "bad"},
        {R"({"online": true, "height": "0x10"})", true, "\u2014", "#0x10", "figures"},
        {R"({"online": true, "validator": "12345678901234"})", true, "12345678901234", "#", "figures"},
        {R"("not an object")", false, "\u2014", "offline", "bad"},
    };
    for (const auto &row : table) {
        // The map is const, so looking up an absent key yields a default value instead of
        // inserting one. An expected empty text therefore also matches a key that is not there.
        const QVariantMap view = chainValidatorRow(QStringLiteral("alpha"), parse(row.node));
        EXPECT_EQ(view[QStringLiteral("name")].toString(), QStringLiteral("ALPHA"));
        EXPECT_EQ(view[QStringLiteral("online")].toBool(), row.online) << row.node;
        // The expected texts hold characters outside ASCII, such as the ellipsis and the dash, so
        // they are decoded as UTF-8 before the comparison.
        EXPECT_EQ(view[QStringLiteral("validator")].toString(), QString::fromUtf8(row.validator)) << row.node;
        EXPECT_EQ(view[QStringLiteral("end")].toString(), QString::fromUtf8(row.end)) << row.node;
        EXPECT_EQ(view[QStringLiteral("endTone")].toString(), QString::fromUtf8(row.endTone)) << row.node;
    }
}

TEST(ChainPanelRules, FindingCards)
{
    // Only the exact lower-case level "error" gives SERIOUS; a missing level, "ERROR" or a finding
    // that is not an object falls back to ATTENTION. Missing texts become empty, and the number 12
    // becomes "12". Markup such as <b> comes through unchanged, so the card map carries the raw
    // text.
    const struct {
        const char *finding;
        const char *badge, *tone, *what, *why;
    } table[] = {
        {R"({"level": "error", "what": "split", "why": "two tips"})", "SERIOUS", "bad", "split", "two tips"},
        {R"({"level": "warn", "what": "slow"})", "ATTENTION", "attention", "slow", ""},
        {R"({"what": "no level"})", "ATTENTION", "attention", "no level", ""},
        {R"({"level": "ERROR"})", "ATTENTION", "attention", "", ""},
        {R"([1, 2])", "ATTENTION", "attention", "", ""},
        {R"({"what": "<b>bold</b>", "why": 12})", "ATTENTION", "attention", "<b>bold</b>", "12"},
    };
    for (const auto &row : table) {
        const QVariantMap view = chainFindingCard(parse(row.finding));
        EXPECT_EQ(view[QStringLiteral("badge")].toString(), QString::fromUtf8(row.badge)) << row.finding;
        EXPECT_EQ(view[QStringLiteral("tone")].toString(), QString::fromUtf8(row.tone)) << row.finding;
        EXPECT_EQ(view[QStringLiteral("what")].toString(), QString::fromUtf8(row.what)) << row.finding;
        EXPECT_EQ(view[QStringLiteral("why")].toString(), QString::fromUtf8(row.why)) << row.finding;
    }
}

TEST(ChainPanelRules, BlockRows)
{
    // Number strings are read as hexadecimal, with or without the prefix: 0xbc55 is 48213 and "12"
    // is 18, while the JSON number 7 stays 7. The long hash keeps its first 10 and last 6
    // characters. Transactions count only as an array, so the string "many" reads as empty. Gas
    // 0x5208 is 21000 and shows as 21.0k, 999 stays in full, and zero or missing gas becomes a dim
    // dash.
    const struct {
        const char *block;
        const char *number, *hash, *tx, *txTone, *gas, *gasTone;
    } table[] = {
        {R"({"number": "0xbc55", "hash": "0x5f2a9c01e4d3b2a1908f7e6d5c4b3a2910f8e7d6c5b4a39281706f5e4da0b1c2",
             "transactions": ["0x1", "0x2"], "gasUsed": "0x5208"})",
         "#48213", "0x5f2a9c01\u2026a0b1c2", "2 tx", "good", "21.0k", "figures"},
        {R"({"number": 7, "hash": "0xabc", "transactions": [], "gasUsed": "0x0"})", "#7", "0xabc", "empty", "dim", "\u2014", "dim"},
        {R"({"number": "12", "transactions": "many", "gasUsed": 999})", "#18", "", "empty", "dim", "999", "figures"},
        {R"(null)", "#0", "", "empty", "dim", "\u2014", "dim"},
    };
    for (const auto &row : table) {
        const QVariantMap view = chainBlockRow(parse(row.block));
        EXPECT_EQ(view[QStringLiteral("number")].toString(), QString::fromUtf8(row.number)) << row.block;
        EXPECT_EQ(view[QStringLiteral("hash")].toString(), QString::fromUtf8(row.hash)) << row.block;
        EXPECT_EQ(view[QStringLiteral("tx")].toString(), QString::fromUtf8(row.tx)) << row.block;
        EXPECT_EQ(view[QStringLiteral("txTone")].toString(), QString::fromUtf8(row.txTone)) << row.block;
        EXPECT_EQ(view[QStringLiteral("gas")].toString(), QString::fromUtf8(row.gas)) << row.block;
        EXPECT_EQ(view[QStringLiteral("gasTone")].toString(), QString::fromUtf8(row.gasTone)) << row.block;
    }
}

TEST(ChainPanelRules, AccountRows)
{
    // A positive numeric codeSize makes the row a contract; the string "120" does not. The
    // fraction of 120.9 is dropped, and exactly one slot takes the singular. Balances are read
    // from hex strings in units of 10^-18: 0x14d1120d7b160000 is 1.5 * 10^18, shown as 1.5000. A
    // balance given as a JSON number shows 0.0000. The 99.9999 row holds 99.9999995, which
    // rounding to four places would lift to 100.0000.
    const struct {
        const char *account;
        const char *icon, *iconTone, *code, *balance;
    } table[] = {
        {R"({"codeSize": 120, "storageSlots": 1, "balance": "0x0"})", "document", "attention", "120 B \u00b7 1 slot", "0.0000"},
        {R"({"codeSize": 120, "storageSlots": 2})", "document", "attention", "120 B \u00b7 2 slots", "0.0000"},
        {R"({"codeSize": 120.9, "storageSlots": 0})", "document", "attention", "120 B \u00b7 0 slots", "0.0000"},
        {R"({"codeSize": "120", "storageSlots": 2})", "person", "dim", "", "0.0000"},
        {R"({"codeSize": 0, "balance": "0x14d1120d7b160000"})", "person", "dim", "", "1.5000"},
        // Cut, as every balance is shown: never more than is held.
        {R"({"codeSize": 0, "balance": "0x56bc75db8f8bd7800"})", "person", "dim", "", "99.9999"},
        {R"({"balance": 1500000000000000000})", "person", "dim", "", "0.0000"},
        {R"("no object")", "person", "dim", "", "0.0000"},
    };
    for (const auto &row : table) {
        const QVariantMap view = chainAccountRow(parse(row.account));
        EXPECT_EQ(view[QStringLiteral("icon")].toString(), QString::fromUtf8(row.icon)) << row.account;
        EXPECT_EQ(view[QStringLiteral("iconTone")].toString(), QString::fromUtf8(row.iconTone)) << row.account;
        EXPECT_EQ(view[QStringLiteral("code")].toString(), QString::fromUtf8(row.code)) << row.account;
        EXPECT_EQ(view[QStringLiteral("balance")].toString(), QString::fromUtf8(row.balance)) << row.account;
    }

    // The address: "qmkAddress" first, else "address", shortened for display.
    const QString wire = QStringLiteral("0x1f9090aae28b8a3dceadf281b0f12828e676c326");
    const QString shown = shortAddress(wire);
    // Guards the next check: if shortening left the address as it was, a row that never shortened
    // anything would pass too.
    EXPECT_NE(shown, wire);
    EXPECT_EQ(chainAccountRow(Json{{"address", wire.toStdString()}})[QStringLiteral("address")].toString(), shown);
    // Both keys are present here, so the result shows which one wins. The text "short" also comes
    // through whole.
    EXPECT_EQ(chainAccountRow(Json{{"address", "0xnot"}, {"qmkAddress", "short"}})[QStringLiteral("address")].toString(),
              QStringLiteral("short"));
    EXPECT_EQ(chainAccountRow(Json::object())[QStringLiteral("address")].toString(), QString());
}

TEST(ChainPanelRules, ContractsAndTolerance)
{
    // This count is looser than the account row's contract test: the string "120" is counted here,
    // though such an account gets the person icon above. A missing codeSize, an entry that is not
    // an object, and 0.0, which equals 0, are left out.
    EXPECT_EQ(chainContractCount(parse(R"([{"codeSize": 120}, {"codeSize": "120"}, {"codeSize": 0}, {"codeSize": null},
                                          {}, 5, {"codeSize": 0.0}])")),
              3); // 120, "120" and null are present and not the number 0
    // A lone object is not a list of accounts, so it counts as none even though its codeSize is 1.
    EXPECT_EQ(chainContractCount(parse(R"({"codeSize": 1})")), 0);

    // Three and four sit on either side of the limit. Withstanding f lying validators takes 3f + 1
    // in all, so one liar needs four.
    const QString under = QStringLiteral(" validator(s): this covers failure, not lying. Protection against a lying validator needs at least four.");
    EXPECT_EQ(chainToleranceLine(0), QStringLiteral("0") + under);
    EXPECT_EQ(chainToleranceLine(3), QStringLiteral("3") + under);
    EXPECT_EQ(chainToleranceLine(4), QStringLiteral("With 4 validators this chain can withstand a validator that actively lies."));
}

TEST(ChainPanelRules, WithoutAFeedThePanelsWait)
{
    ChainPanels panels;
    // A null feed is a valid input for all four views: each must report loading and still carry a
    // hero title, so the panel has a heading while it waits.
    for (const QVariantMap &view : {panels.consensus(nullptr), panels.health(nullptr), panels.blocks(nullptr, 20),
                                    panels.accounts(nullptr, 30)}) {
        EXPECT_TRUE(view[QStringLiteral("frame")].toMap()[QStringLiteral("loading")].toBool());
        EXPECT_FALSE(view[QStringLiteral("hero")].toMap()[QStringLiteral("title")].toString().isEmpty());
    }
}

TEST(ChainLimitsPanel, ShowsItsRules)
{
    test::QmlScene scene;
    // ASSERT rather than EXPECT: if the scene does not load, the test ends here instead of looking
    // up items that do not exist.
    ASSERT_TRUE(scene.load(R"(
        HudBackground {
            anchors.fill: parent
            animated: false
            LimitsPanel { x: 12; y: 12; width: parent.width - 24 }
        }
    )"));
    EXPECT_EQ(scene.text(QStringLiteral("limitsHeroTitle")), QStringLiteral("LIMITS OF ORVANE"));
    EXPECT_EQ(scene.text(QStringLiteral("limitsHeroSubtitle")), QStringLiteral("what he may do with the chain, and what he may not"));
    EXPECT_EQ(scene.text(QStringLiteral("limitsMayLabelText")), QStringLiteral("MAY"));
    EXPECT_EQ(scene.text(QStringLiteral("limitsMayNotLabelText")), QStringLiteral("MAY NOT"));
    // The row number is part of the item's name and counts from 0, so reordering the rules in the
    // panel breaks these lookups even when no wording changes.
    EXPECT_EQ(scene.text(QStringLiteral("limitsMay1Rule")), QStringLiteral("diagnose"));
    EXPECT_EQ(scene.text(QStringLiteral("limitsMay3Why")), QStringLiteral("build, run tests, stage it for your approval"));
    EXPECT_EQ(scene.text(QStringLiteral("limitsMayNot3Rule")), QStringLiteral("both validators at once"));
    EXPECT_EQ(scene.text(QStringLiteral("limitsMayNot2Why")), QStringLiteral("a different genesis is a different chain"));
    // The icon is checked through its name property, since it has no text to compare.
    EXPECT_EQ(scene.find(QStringLiteral("limitsMayNot0Icon"))->property("name").toString(), QStringLiteral("block"));
    EXPECT_EQ(scene.text(QStringLiteral("limitsClosing")),
              QStringLiteral("This line lives in code today. Once the machine understands capabilities it becomes a rule he cannot break."));
    scene.screenshot(QStringLiteral("chain_limits_panel"));
}

} // namespace
} // namespace qm

// The wallet's sheets without the panel: the dollar texts of both sheets, the coin accent, the
// price line's pixels, the chains sheet on a chain book of its own (Tor leaving out a plain-http
// chain, folding, removing the selected chain) and the accounts sheet on an open wallet (archived
// and imported accounts), each on screen in the bottom-sheet frame.

#include "../widgets/qml_scene.h"

#include "accounts_sheet_state.h"
#include "chains_sheet_state.h"
#include "geld_tekst.h"
#include "lijn.h"

#include "await.h"

#include "platform/dpapi.h"
#include "platform/preferences.h"
#include "platform/sleutelbos.h"
#include "wallet/kluis_opslag.h"
#include "wallet/wallet.h"

#include <QPainter>
#include <QQmlContext>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace qm {
namespace {

using test::await;

// ---- the dollar texts ----

TEST(SheetsGeld, BothFormsOfOneNumber)
{
    // The size of the number picks the form: from 1000 no decimals, from 1 two, from 0.01 four,
    // and below that an exponent. The two texts differ only in the exponent form, with one decimal
    // for munt and two for token: 0.0001234 gives 1.2e-4 and 1.23e-4. Zero and negative numbers
    // are below 0.01 as well, so -5 becomes -5.0e+0.
    const struct {
        double x;
        const char *munt;
        const char *token;
    } rows[] = {
        {1234.4, "1234", "1234"},
        {1234.567, "1235", "1235"},
        {1000, "1000", "1000"},
        {999.994, "999.99", "999.99"},
        {12.3, "12.30", "12.30"},
        {12.3456, "12.35", "12.35"},
        {1, "1.00", "1.00"},
        {0.5, "0.5000", "0.5000"},
        {0.051234, "0.0512", "0.0512"},
        {0.01, "0.0100", "0.0100"},
        {0.0042, "4.2e-3", "4.20e-3"},
        {0.0001234, "1.2e-4", "1.23e-4"},
        {0, "0.0e+0", "0.00e+0"},
        {-5, "-5.0e+0", "-5.00e+0"},
        {1e-12, "1.0e-12", "1.00e-12"},
    };
    for (const auto &row : rows) {
        // The exponent has no padding zero: 4.2e-3, where C formatting would write 4.2e-03.
        EXPECT_EQ(GeldTekst::munt(row.x), QString::fromLatin1(row.munt)) << row.x;
        EXPECT_EQ(GeldTekst::token(row.x), QString::fromLatin1(row.token)) << row.x;
    }
    // NaN compares false with every limit, so no size range can claim it and it needs a text of
    // its own.
    EXPECT_EQ(GeldTekst::munt(std::nan("")), QStringLiteral("NaN"));
}

TEST(SheetsGeld, AccentBySymbol)
{
    // "ETH": 69 + 84 + 72 = 225, 225 mod 5 = 0.
    EXPECT_EQ(GeldTekst::kleurVan(QStringLiteral("ETH")).rgba(), 0xFF22E0FFu);
    // Without characters the sum is 0, which picks the first colour, the same as for ETH.
    EXPECT_EQ(GeldTekst::kleurVan(QString()).rgba(), 0xFF22E0FFu);
    // "A" = 65 -> 0, "B" = 66 -> 1, ... "E" = 69 -> 4.
    const QRgb expected[] = {0xFF22E0FF, 0xFF1FE39A, 0xFF9D5BFF, 0xFFFFB524, 0xFFFF5CB4};
    // Five consecutive letters give the five different remainders, so each colour of the palette
    // is met once.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(GeldTekst::kleurVan(QString(QChar(u'A' + i))).rgba(), expected[i]) << i;
}

// ---- the price line ----

// A series drawn into a transparent 100 x 50 picture.
QImage drawn(const QList<qreal> &prices)
{
    QImage image(100, 50, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. Only after this fill does an alpha of 0 mean that
    // nothing was drawn there, which the checks below rely on.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The drawing is a static function that takes a painter and a size, so its pixels can be
    // checked without an item or a window.
    Lijn::teken(painter, image.size(), prices, QColor::fromRgba(0xFF1FE39A));
    return image;
}

// Coordinates are clamped into the picture, so x = 100 in a picture 100 wide reads column 99
// instead of falling outside.
int alphaAt(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(std::clamp(x, 0, image.width() - 1), std::clamp(y, 0, image.height() - 1)));
}

// Only alpha is compared, as zero, above zero or more than elsewhere. Exact shades at the edges of
// the line are left free.
TEST(SheetsLijn, PixelsOfTheLine)
{
    // Nothing for an empty list or one price.
    for (const QList<qreal> &few : {QList<qreal>{}, QList<qreal>{7.0}}) {
        // Every pixel is scanned, since a stray dot could land anywhere.
        const QImage image = drawn(few);
        bool any = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                any = any || qAlpha(image.pixel(x, y)) != 0;
        EXPECT_FALSE(any) << few.size();
    }

    // 1, 2, 3: a diagonal from the bottom-left to the top-right corner, the dot at the top right;
    // the tint under the line, nothing above it.
    const QImage rising = drawn({1, 2, 3});
    // The prices are stretched over the full height, lowest at the bottom and highest at the top,
    // and y counts downwards. The line is therefore y = 50 - x / 2: at x = 50 it is at 25, at x =
    // 75 at 12.5. The point (20, 10) is 30 pixels above it and (80, 40) is 30 below.
    const struct {
        int x, y;
        bool lit;
    } diagonal[] = {
        {1, 49, true},    // the line starts at the bottom-left corner
        {50, 25, true},   // its middle
        {98, 1, true},    // the dot at the top-right corner
        {97, 3, true},
        {75, 12, true},
        {20, 10, false},  // above the line: nothing
        {70, 3, false},
        {80, 40, true},   // under the line: the tint
    };
    for (const auto &p : diagonal)
        EXPECT_EQ(alphaAt(rising, p.x, p.y) > 0, p.lit) << p.x << "," << p.y;
    // The tint fades towards the bottom, the line is stronger than the tint.
    EXPECT_GT(alphaAt(rising, 90, 30), alphaAt(rising, 90, 48));
    // In the column x = 50 the first point is on the line and the second 15 pixels under it, where
    // only the tint is left.
    EXPECT_GT(alphaAt(rising, 50, 25), alphaAt(rising, 50, 40));

    // Two equal prices: along the bottom edge, the dot at the bottom-right corner, no fill above.
    const QImage flat = drawn({5, 5});
    EXPECT_GT(alphaAt(flat, 50, 49), 0);
    EXPECT_GT(alphaAt(flat, 98, 48), 0);
    EXPECT_EQ(alphaAt(flat, 50, 40), 0);
    EXPECT_EQ(alphaAt(flat, 50, 10), 0);

    // Falling: the dot at the bottom right, the start at the top left.
    const QImage falling = drawn({3, 1});
    EXPECT_GT(alphaAt(falling, 1, 1), 0);
    EXPECT_GT(alphaAt(falling, 98, 48), 0);
    // Here the line is y = x / 2, so at x = 90 it is at 45 and the point at height 5 is well above
    // it.
    EXPECT_EQ(alphaAt(falling, 90, 5), 0);
}

// The first list is the one change among the first three calls; repeating it or setting the
// present colour gives no signal. A new colour and a list that differs in its last price add one
// each: 3.
TEST(SheetsLijn, RepaintsOnlyForNewValues)
{
    Lijn line;
    QSignalSpy changes(&line, &Lijn::changed);
    line.setPrices({1, 2, 3});
    line.setPrices({1, 2, 3});
    line.setColor(QColor::fromRgba(0xFF1FE39A));   // the colour it has
    EXPECT_EQ(changes.count(), 1);
    line.setColor(QColor::fromRgba(0xFFFF5A5A));
    line.setPrices({1, 2, 4});
    EXPECT_EQ(changes.count(), 3);
}

// ---- the chains sheet ----

class ChainsSheet : public ::testing::Test {
protected:
    // The load is asynchronous and is waited for here, so each test starts from a loaded book.
    void SetUp() override { await(book.load()); }

    // Reads the families anew on each call, so a test sees the state after its latest step. An
    // unknown key gives an empty map, in which "open" and "dot" read as false and "count" as 0.
    QVariantMap family(const QString &key) const
    {
        for (const QVariant &f : state.families())
            if (f.toMap().value(QStringLiteral("key")).toString() == key)
                return f.toMap();
        return {};
    }
    // The chain ids of one family in the order of the list; empty for a family that is not there.
    QStringList ids(const QString &key) const
    {
        QStringList out;
        for (const QVariant &c : family(key).value(QStringLiteral("chains")).toList())
            out << c.toMap().value(QStringLiteral("id")).toString();
        return out;
    }

    // The order of these members matters. The preferences are replaced before the book is built
    // and stay so until it is gone, and the state, which is given a pointer to the book, is
    // destroyed before it.
    MemoryPreferences prefs;
    Preferences::Override usePrefs{prefs};
    ChainBook book;
    ChainsSheetState state;
};

TEST_F(ChainsSheet, SecondLines)
{
    // Fields that a row leaves out keep their defaults. Designated initialisers must follow the
    // order in which the fields are declared.
    const auto chain = [](ChainDef::Fields f) { return ChainDef(std::move(f)); };
    // Litecoin appears twice because the line depends on the backend as well as the scheme: with
    // esplora it names the prefix, "ltc" plus "1", and with blockcypher it says there is no
    // segwit. The eigen flag turns "chain 5" into "added by you · chain 5".
    const struct {
        ChainDef chain;
        const char *line;
    } rows[] = {
        {chain({.id = QStringLiteral("quenmark"), .scheme = AddressScheme::quenmark}),
         "its own address scheme · the pot lives here"},
        {chain({.id = QStringLiteral("litecoin"), .scheme = AddressScheme::bitcoin, .hrp = QStringLiteral("ltc"),
                .backend = QStringLiteral("esplora")}),
         "loose pieces of money · ltc1 addresses"},
        {chain({.id = QStringLiteral("litecoin"), .scheme = AddressScheme::bitcoin, .hrp = QStringLiteral("ltc"),
                .backend = QStringLiteral("blockcypher")}),
         "no segwit here · the old way of signing"},
        {chain({.id = QStringLiteral("bitcoin"), .scheme = AddressScheme::bitcoin, .hrp = QStringLiteral("bc"),
                .backend = QStringLiteral("esplora")}),
         "loose pieces of money · bc1 addresses"},
        {chain({.id = QStringLiteral("solana"), .scheme = AddressScheme::solana}),
         "another curve · its own address from the same phrase"},
        {chain({.id = QStringLiteral("eigen-5"), .chainId = 5, .eigen = true}), "added by you · chain 5"},
        {chain({.id = QStringLiteral("base"), .chainId = 8453}), "chain 8453"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(ChainsSheetState::_onder(row.chain), QString::fromUtf8(row.line)) << row.line;
    // These checks pick rows by position, so a new row belongs at the end of the table. The family
    // key "eigen" holds the wallet's own chain; a chain with the eigen flag set, such as row 5,
    // falls under "evm".
    EXPECT_EQ(ChainsSheetState::_familieVan(rows[0].chain), QStringLiteral("eigen"));
    EXPECT_EQ(ChainsSheetState::_familieVan(rows[1].chain), QStringLiteral("utxo"));
    EXPECT_EQ(ChainsSheetState::_familieVan(rows[4].chain), QStringLiteral("ed25519"));
    EXPECT_EQ(ChainsSheetState::_familieVan(rows[5].chain), QStringLiteral("evm"));
}

TEST_F(ChainsSheet, FamiliesUnderTorAndFolding)
{
    // The new chain gets its id from its number, eigen-5151. Its plain http address is what later
    // keeps it out of the list under Tor.
    await(book.voegToe(5151, QStringLiteral("Plain Net"), QStringLiteral("http://127.0.0.1:1"), QStringLiteral("pln")));
    // Chosen before the state gets the book, because the family of the current chain is the one
    // that starts open.
    await(book.kies(QStringLiteral("solana")));
    state.setChainBook(&book);

    // The current chain's family starts open, the others closed; the own chain is one of one.
    EXPECT_EQ(family(QStringLiteral("ed25519")).value(QStringLiteral("open")).toBool(), true);
    EXPECT_EQ(family(QStringLiteral("evm")).value(QStringLiteral("open")).toBool(), false);
    EXPECT_EQ(family(QStringLiteral("eigen")).value(QStringLiteral("count")).toInt(), 1);
    EXPECT_EQ(family(QStringLiteral("eigen")).value(QStringLiteral("title")).toString(),
              QStringLiteral("YOUR OWN CHAIN"));
    EXPECT_TRUE(ids(QStringLiteral("evm")).contains(QStringLiteral("eigen-5151")));
    EXPECT_EQ(state.leftOutText(), QString());

    // Closing the group of the current chain shows its dot; opening it hides the dot.
    EXPECT_FALSE(family(QStringLiteral("ed25519")).value(QStringLiteral("dot")).toBool());
    state.toggle(QStringLiteral("ed25519"));
    EXPECT_TRUE(family(QStringLiteral("ed25519")).value(QStringLiteral("dot")).toBool());
    EXPECT_FALSE(family(QStringLiteral("evm")).value(QStringLiteral("dot")).toBool());
    state.toggle(QStringLiteral("ed25519"));
    EXPECT_FALSE(family(QStringLiteral("ed25519")).value(QStringLiteral("dot")).toBool());

    // Through the onion service the plain-http chain is left out and counted with every other
    // chain that cannot go over Tor.
    int cannot = 1;
    // Counted from the built-in list instead of written as a number, so the test holds when that
    // list changes. The starting 1 is the chain added above.
    for (const ChainDef &chain : ChainBook::ingebouwd())
        cannot += chain.overTor() ? 0 : 1;
    state.setViaOnion(true);
    EXPECT_FALSE(ids(QStringLiteral("evm")).contains(QStringLiteral("eigen-5151")));
    EXPECT_EQ(state.leftOut(), cannot);
    EXPECT_TRUE(state.leftOutText().startsWith(QString::number(cannot) + QStringLiteral(" chain(s) are not in this list while Tor is on: ")));
    EXPECT_TRUE(state.leftOutText().endsWith(QStringLiteral("They come back when Orbot goes off.")));

    // A tap reports the chain and closes; ADD A CHAIN asks, then closes.
    QSignalSpy chosen(&state, &ChainsSheetState::chosen);
    QSignalSpy closes(&state, &ChainsSheetState::closeAsked);
    QSignalSpy adds(&state, &ChainsSheetState::addAsked);
    state.choose(QStringLiteral("base"));
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), QStringLiteral("base"));
    state.add();
    EXPECT_EQ(adds.count(), 1);
    // One close from choose() and one from add().
    EXPECT_EQ(closes.count(), 2);
}

// The chain being removed is also the current one, so the book must fall back to another. It falls
// back to quenmark, and the sheet has to show that without being closed and opened again.
TEST_F(ChainsSheet, RemovingTheSelectedUserChain)
{
    await(book.voegToe(5151, QStringLiteral("Plain Net"), QStringLiteral("http://127.0.0.1:1"), QStringLiteral("pln")));
    await(book.kies(QStringLiteral("eigen-5151")));
    state.setChainBook(&book);
    QSignalSpy closes(&state, &ChainsSheetState::closeAsked);
    // Attached after the set-up, so what it counts comes from the removal.
    QSignalSpy changes(&state, &ChainsSheetState::changed);
    await(state._verwijder(QStringLiteral("eigen-5151")));
    EXPECT_EQ(book.current().id(), QStringLiteral("quenmark"));
    EXPECT_FALSE(ids(QStringLiteral("evm")).contains(QStringLiteral("eigen-5151")));
    EXPECT_EQ(closes.count(), 0);   // it stays open
    // At least one: how many signals a removal takes is not part of the rule.
    EXPECT_GE(changes.count(), 1);
    const QVariantList own = family(QStringLiteral("eigen")).value(QStringLiteral("chains")).toList();
    ASSERT_EQ(own.size(), 1);
    EXPECT_TRUE(own.at(0).toMap().value(QStringLiteral("current")).toBool());
}

TEST_F(ChainsSheet, OnScreenUnderTor)
{
    await(book.voegToe(5151, QStringLiteral("Plain Net"), QStringLiteral("http://127.0.0.1:1"), QStringLiteral("pln")));
    // The counterpart of the chain above: an https address can go over Tor, so this one stays in
    // the list while eigen-5151 drops out.
    await(book.voegToe(7777, QStringLiteral("Safe Net"), QStringLiteral("https://rpc.safe.example"), QStringLiteral("sfe")));
    // Making it current opens the evm family, which the rows checked below need.
    await(book.kies(QStringLiteral("eigen-7777")));
    state.setChainBook(&book);
    state.setViaOnion(true);
    // This family starts closed because the current chain is in another one; the toggle opens it,
    // so the screenshot has both open.
    state.toggle(QStringLiteral("eigen"));

    test::QmlScene scene;
    // Set before load(), because the QML looks up chainsState by name while it is built. The state
    // stays owned by the fixture and outlives the scene, which is local to the test.
    scene.engine().rootContext()->setContextProperty(QStringLiteral("chainsState"), &state);
    ASSERT_TRUE(scene.load(R"(
WalletSheet {
  objectName: "frame"
  anchors.fill: parent
  open: true
  content: Component { ChainsSheet { model: chainsState } }
}
)"));
    scene.settle();
    EXPECT_EQ(scene.text(QStringLiteral("familyTitle_evm")), QStringLiteral("ETHEREUM AND ITS FAMILY"));
    EXPECT_EQ(scene.text(QStringLiteral("chainName_eigen-7777")), QStringLiteral("Safe Net"));
    EXPECT_EQ(scene.text(QStringLiteral("chainOnder_eigen-7777")), QStringLiteral("added by you · chain 7777"));
    EXPECT_EQ(scene.text(QStringLiteral("chainSymbol_eigen-7777")), QStringLiteral("SFE"));
    // Only a chain the user added can be removed, so the built-in base has no such button.
    EXPECT_TRUE(scene.shows(QStringLiteral("chainRemove_eigen-7777")));
    EXPECT_FALSE(scene.shows(QStringLiteral("chainRemove_base")));
    EXPECT_FALSE(scene.shows(QStringLiteral("chainRow_eigen-5151")));
    EXPECT_TRUE(scene.shows(QStringLiteral("chainsLeftOut")));
    EXPECT_TRUE(scene.shows(QStringLiteral("familyDescription_evm")));
    EXPECT_EQ(scene.text(QStringLiteral("addChainButtonText")), QStringLiteral("ADD A CHAIN"));
    // The panel never takes more than 92 % of the window.
    QQuickItem *panel = scene.find(QStringLiteral("framePanel"));
    ASSERT_TRUE(panel);
    // For a window 920 high the limit is 846.4; the half pixel allows for rounding.
    EXPECT_LE(panel->height(), 920 * 0.92 + 0.5);
    // Top plus height reaches 920: the panel stands on the bottom edge of the window.
    EXPECT_NEAR(panel->y() + panel->height(), 920, 0.5);
    scene.screenshot(QStringLiteral("wallet_chains_sheet_tor"));
}

// ---- the accounts sheet ----

class AccountsSheet : public ::testing::Test {
protected:
    // The order fixes the indexes that the tests use: the restored wallet has account 0, the two
    // added ones become 1 and 2, and the imported key is listed as -1. Account 2 is archived
    // before the state gets the wallet, so the sheet starts with one archived row.
    void SetUp() override
    {
        await(wallet.load());
        await(wallet.restore(SecretString(std::string("abandon abandon abandon abandon abandon abandon abandon "
                                                      "abandon abandon abandon abandon about")),
                             SecretString(std::string("correct horse"))));
        await(wallet.addAccount(QStringLiteral("savings")));
        await(wallet.addAccount(QStringLiteral("old one")));
        // Any key of 64 hex digits: an imported account.
        await(wallet.importeerSleutel(SecretString(
            std::string("ac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcaae784d7bf4f2ff8"))));
        // If archiving fails, the set-up stops here and GoogleTest does not run the test body,
        // whose checks assume that account 2 is hidden.
        ASSERT_TRUE(await(wallet.hide(2)));
        state.setWallet(&wallet);
    }
    // Runs after the test body and before the members are destroyed, so the overrides below are
    // still in place during this call.
    void TearDown() override { KluisOpslag::_opnieuw(); }

    // Finds a row by account index, not by position, since the imported key has index -1. Without
    // a match the map is empty and its flags read as false.
    QVariantMap rowOf(const QVariantList &rows, int index) const
    {
        for (const QVariant &r : rows)
            if (r.toMap().value(QStringLiteral("index")).toInt() == index)
                return r.toMap();
        return {};
    }

    // Each override is given the replacement declared just before it, and all of them are in place
    // before the wallet is built. The state comes last, so it is destroyed before the wallet it
    // points to.
    MemoryPreferences prefs;
    Preferences::Override usePrefs{prefs};
    GeenDpapi noProtection;
    Dpapi::Override useDpapi{noProtection};
    GeenSleutelbos noKeyring;
    Sleutelbos::Override useKeyring{noKeyring};
    Wallet wallet;
    AccountsSheetState state;
};

TEST_F(AccountsSheet, RowsArchivedAndImported)
{
    const QVariantList visible = state.accounts();
    ASSERT_EQ(visible.size(), 3);   // 0, 1 and the imported key; 2 is archived
    EXPECT_TRUE(rowOf(visible, 0).value(QStringLiteral("current")).toBool());
    EXPECT_EQ(rowOf(visible, 1).value(QStringLiteral("name")).toString(), QStringLiteral("savings"));
    EXPECT_TRUE(rowOf(visible, -1).value(QStringLiteral("imported")).toBool());
    EXPECT_FALSE(rowOf(visible, 1).value(QStringLiteral("imported")).toBool());
    // Compared with the wallet's own short form, so no address is fixed in the test.
    EXPECT_EQ(rowOf(visible, 1).value(QStringLiteral("shortAddress")).toString(), wallet.accounts()[1].shortAddress());

    EXPECT_TRUE(state.hasArchived());
    EXPECT_EQ(state.archivedToggle(), QStringLiteral("1 ARCHIVED"));
    EXPECT_FALSE(state.showArchived());
    ASSERT_EQ(state.archived().size(), 1);
    EXPECT_EQ(rowOf(state.archived(), 2).value(QStringLiteral("name")).toString(), QStringLiteral("old one"));
    EXPECT_FALSE(rowOf(state.archived(), 2).value(QStringLiteral("current")).toBool());

    // The wallet notifies and the sheet follows: bringing back puts it in place in the wallet's order.
    QSignalSpy changes(&state, &AccountsSheetState::changed);
    await(wallet.unhide(2));
    EXPECT_GE(changes.count(), 1);
    EXPECT_FALSE(state.hasArchived());
    QList<int> order;
    for (const QVariant &r : state.accounts())
        order << r.toMap().value(QStringLiteral("index")).toInt();
    // Account 2 returns between 1 and the imported key, not at the end where a plain append would
    // put it.
    EXPECT_EQ(order, (QList<int>{0, 1, 2, -1}));

    // Choosing reports and closes; the other actions only report.
    QSignalSpy chosen(&state, &AccountsSheetState::chosen);
    QSignalSpy closes(&state, &AccountsSheetState::closeAsked);
    QSignalSpy forgets(&state, &AccountsSheetState::forgetAsked);
    state.tapArchived(2);
    state.forget(-1);
    state.rename(1);
    // Both counts are read after all three calls, so one zero covers the tap on an archived row,
    // the forget and the rename together.
    EXPECT_EQ(closes.count(), 0);
    EXPECT_EQ(chosen.count(), 0);
    state.choose(1);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 1);
    EXPECT_EQ(closes.count(), 1);
    EXPECT_EQ(forgets.at(0).at(0).toInt(), -1);
}

TEST_F(AccountsSheet, OnScreenWithTheArchivedListOpen)
{
    test::QmlScene scene;
    scene.engine().rootContext()->setContextProperty(QStringLiteral("accountsState"), &state);
    ASSERT_TRUE(scene.load(R"(
WalletSheet {
  objectName: "frame"
  anchors.fill: parent
  open: true
  content: Component { AccountsSheet { model: accountsState } }
}
)"));
    scene.settle();
    EXPECT_EQ(scene.text(QStringLiteral("archivedToggleText")), QStringLiteral("1 ARCHIVED"));
    EXPECT_FALSE(scene.shows(QStringLiteral("archivedList")));
    // An imported key can be forgotten but not archived, and for account 1 it is the other way
    // round. The item names are built from the account index, hence the -1.
    EXPECT_TRUE(scene.shows(QStringLiteral("accountRow_-1Imported")));
    EXPECT_TRUE(scene.shows(QStringLiteral("accountRow_-1Forget")));
    EXPECT_FALSE(scene.shows(QStringLiteral("accountRow_-1Archive")));
    EXPECT_TRUE(scene.shows(QStringLiteral("accountRow_1Archive")));
    EXPECT_FALSE(scene.shows(QStringLiteral("accountRow_1Forget")));

    QSignalSpy chosen(&state, &AccountsSheetState::chosen);
    // The list is opened through the state, so this also shows that the QML follows a change made
    // outside it.
    state.toggleArchived();
    scene.settle();
    EXPECT_TRUE(scene.shows(QStringLiteral("archivedList")));
    EXPECT_EQ(scene.text(QStringLiteral("archivedRow_2Name")), QStringLiteral("old one"));
    // A tap on an archived row does nothing.
    QQuickItem *archivedRow = scene.find(QStringLiteral("archivedRow_2"));
    ASSERT_TRUE(archivedRow);
    // The point lies 60 pixels into the row at half its height, in the row's own coordinates.
    // mapToScene() turns it into the window coordinates that mouseClick() expects.
    QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                      archivedRow->mapToScene(QPointF(60, archivedRow->height() / 2)).toPoint());
    EXPECT_EQ(chosen.count(), 0);
    scene.screenshot(QStringLiteral("wallet_accounts_sheet_archived"));
}

} // namespace
} // namespace qm

// The token sheet without the panel, its prices from the price service double: badge letters and
// colour, the balance line (a missing balance is "—", not 0), the chart, NO PRICE for one price
// or an unknown contract, the period chips, a chain without a price platform, the buttons, the
// contract copy, a Solana token, and the sheet on screen with a chart and with NO PRICE.

#include "../widgets/qml_scene.h"

#include "token_sheet_state.h"
#include "wallet_ui.h"

#include "await.h"
#include "price_test_server.h"

#include "chain/koers.h"
#include "config/config.h"
#include "crypto/qm_address.h"
#include "services/api_service.h"
#include "wait.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlContext>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace qm {
namespace {

using test::await;

// Drives the sheet's state object directly and, in the last test, through a QML scene. Each price
// test gives the server double a series for a contract, builds a TokenSheetState from a token, a
// chain and a balance text, awaits _laad() and compares the texts it then shows. Prices come over
// HTTP from a base URL in an overridden config, so the double has to be up before a sheet loads.
// Remembered prices and the snack time are shared by the sheets of the process, so tests clear or
// restore them.
const QString kSheetToken = QStringLiteral("0x00000000000000000000000000000000c0ffee01");

class TokenSheet : public ::testing::Test {
protected:
    TokenSheet()
    {
        // Prices remembered from an earlier test would answer for the same contract, so they go
        // before and after each test.
        _vergeetKoersen();
        ApiService::resetProcessState();
        Config c = Config::defaults();
        c.priceBaseUrl = prices.baseUrl();
        // The override is filled in here, not in the member list, because it needs the address of
        // the running double.
        useConfig.emplace(c);
    }
    ~TokenSheet() override { _vergeetKoersen(); }

    static ChainDef ethereum()
    {
        return ChainDef({.id = QStringLiteral("ethereum"), .name = QStringLiteral("Ethereum"), .chainId = 1,
                         .symbol = QStringLiteral("ETH")});
    }
    // The last flag decides the wording about where the token came from: in ButtonsCloseThenReport
    // the true one reads "stood ready", the false one "you added it".
    static TokenInfo token(const QString &symbol = QStringLiteral("TUSD"), bool ingebouwd = false)
    {
        return TokenInfo(kSheetToken, QStringLiteral("Test Dollar"), symbol, 6, 0, ingebouwd);
    }

    test::PriceTestServer prices;
    // Declared after prices, so it is destroyed first: the config stops pointing at the double
    // before the double goes away.
    std::optional<Config::Override> useConfig;
};

TEST_F(TokenSheet, BadgeLetters)
{
    // Signs are dropped, then two characters are kept in capitals: "w.eth" becomes "weth", then
    // "WE". An empty symbol gives "?", but one made of signs alone gives a blank.
    const struct {
        const char *symbol, *badge;
    } rows[] = {
        {"", "?"}, {"usdc", "US"}, {"X", "X"}, {"$$", " "}, {"$", " "}, {"a-b", "AB"}, {"w.eth", "WE"}, {"€", " "},
        {"1inch", "1I"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(TokenSheetState::badgeOf(QString::fromUtf8(row.symbol)), QString::fromUtf8(row.badge)) << row.symbol;
    TokenSheetState sheet(token(QStringLiteral("ETH")), ethereum(), QString(), true, false);
    // rgba() is alpha first, so the leading FF is full opacity. No load is needed for the badge
    // colour.
    EXPECT_EQ(sheet.badgeColor().rgba(), 0xFF22E0FFu);
}

TEST_F(TokenSheet, BalanceChartAndPeriods)
{
    // The change runs from the first price to the last, (4 - 2) / 2 = +100%, and the last is the
    // price shown. The dip to 1 counts for the low alone.
    prices.setSeries(kSheetToken, {2.0, 1.0, 4.0});
    TokenSheetState sheet(token(), ethereum(), QStringLiteral("1,5000"), true, false);
    // A sheet counts as loading from its construction, before _laad() is called. The balance is
    // already there; the dollar value has to wait for a price.
    EXPECT_TRUE(sheet.loading());
    EXPECT_EQ(sheet.balanceLine(), QStringLiteral("1,5000 TUSD"));
    EXPECT_EQ(sheet.dollarLine(), QString());
    await(sheet._laad());
    EXPECT_FALSE(sheet.loading());
    ASSERT_TRUE(sheet.hasChart());
    EXPECT_EQ(sheet.priceText(), QStringLiteral("$4.00"));
    EXPECT_EQ(sheet.changeText(), QStringLiteral("+100.00%"));
    EXPECT_EQ(sheet.lineColor().rgba(), 0xFF1FE39Au);
    EXPECT_EQ(sheet.daysText(), QStringLiteral("7d"));
    EXPECT_EQ(sheet.lowText(), QStringLiteral("low $1.00"));
    EXPECT_EQ(sheet.highText(), QStringLiteral("high $4.00"));
    EXPECT_EQ(sheet.prices(), (QList<qreal>{2.0, 1.0, 4.0}));
    // The balance with a comma is read as 1.5: 1.5 x 4.
    EXPECT_EQ(sheet.dollarLine(), QStringLiteral("about $6.00"));
    // Without a chosen period the sheet asks for 7 days.
    EXPECT_EQ(prices.paths().last(),
              QByteArray("/api/v3/coins/ethereum/contract/") + kSheetToken.toLatin1() + "/market_chart/?vs_currency=usd&days=7");

    // 7D again does nothing; 1Y loads (reading the price… first), then shows 365d.
    QSignalSpy ticks(&sheet, &TokenSheetState::selectionClick);
    sheet.choosePeriod(7);
    EXPECT_EQ(ticks.count(), 0);
    EXPECT_FALSE(sheet.loading());
    // Nothing is forgotten here, yet the new series must show: the answer kept for 7 days may not
    // stand in for 365. The change becomes (4 - 5) / 5 = -20%.
    prices.setSeries(kSheetToken, {5.0, 4.0});
    // Holds the answer back, so the checks right after choosePeriod see the loading state.
    prices.delayMs = 50;
    sheet.choosePeriod(365);
    EXPECT_EQ(ticks.count(), 1);
    EXPECT_TRUE(sheet.loading());
    EXPECT_FALSE(sheet.hasChart());
    // choosePeriod starts the load itself, so the test watches loading() instead of awaiting
    // _laad().
    WAIT_FOR(!sheet.loading(), 5000);
    EXPECT_EQ(sheet.daysText(), QStringLiteral("365d"));
    EXPECT_EQ(sheet.changeText(), QStringLiteral("-20.00%"));
    // Adds the opaque alpha to the red of a falling line, giving 0xFFFF5A5A.
    EXPECT_EQ(sheet.lineColor().rgba(), 0xFF5A5A | 0xFF000000u);
    QVariantList chips = sheet.periods();
    // An assert, because chips[3] is read below and a shorter list must end the test here.
    ASSERT_EQ(chips.size(), 4);
    EXPECT_EQ(chips[3].toMap().value(QStringLiteral("label")).toString(), QStringLiteral("1Y"));
    EXPECT_TRUE(chips[3].toMap().value(QStringLiteral("chosen")).toBool());
    EXPECT_FALSE(chips[1].toMap().value(QStringLiteral("chosen")).toBool());
}

TEST_F(TokenSheet, NoPriceAndMissingBalances)
{
    // One price: NO PRICE and no dollar value; the service's text.
    prices.setSeries(kSheetToken, {3.0});
    TokenSheetState one(token(), ethereum(), QString(), true, false);
    await(one._laad());
    EXPECT_FALSE(one.hasChart());
    EXPECT_EQ(one.dollarLine(), QString());
    // A balance the book does not have is missing, not 0.
    EXPECT_EQ(one.balanceLine(), QStringLiteral("— TUSD"));
    EXPECT_EQ(one.noPriceText(), QStringLiteral("The price service does not know this contract, or it did not answer. "
                                                "Rather an empty box than a line that comes from nowhere."));

    // A flat series: +0.00 % in green. A zero balance with a price: about $0.00e+0.
    prices.setSeries(kSheetToken, {2.0, 2.0});
    // The next sheet asks for the same contract over the same period, so the single price
    // remembered above has to go first.
    _vergeetKoersen();
    TokenSheetState flat(token(), ethereum(), QStringLiteral("0.0000"), true, false);
    await(flat._laad());
    EXPECT_EQ(flat.changeText(), QStringLiteral("+0.00%"));
    EXPECT_EQ(flat.lineColor().rgba(), 0xFF1FE39Au);
    // 0.0000 x 2 is a known zero, so the line is there, unlike for a missing balance.
    EXPECT_EQ(flat.dollarLine(), QStringLiteral("about $0.00e+0"));

    // A chain without a price platform and a token without a coin id: nothing is asked.
    const int asked = int(prices.paths().size());
    TokenSheetState own(token(), ChainDef({.id = QStringLiteral("quenmark"), .name = QStringLiteral("Quen Mark"),
                                           .symbol = QStringLiteral("QUEN"), .scheme = AddressScheme::quenmark}),
                        QStringLiteral("1.0000"), true, false);
    await(own._laad());
    EXPECT_EQ(int(prices.paths().size()), asked);
    EXPECT_EQ(own.noPriceText(), QStringLiteral("There is no market for Quen Mark, so there is nothing to plot. A line "
                                                "here would be made up."));
    // Closed before the answer: nothing changes.
    prices.delayMs = 100;
    // Without this the price could come from memory, and close() would not fall before the answer.
    _vergeetKoersen();
    TokenSheetState closing(token(), ethereum(), QString(), true, false);
    // The task is kept so that close() can come in between. Awaiting it afterwards lets the load
    // end while the sheet still exists.
    auto load = closing._laad();
    closing.close();
    await(std::move(load));
    // Still loading, because a load that ends after close() leaves the state as it was.
    EXPECT_TRUE(closing.loading());
}

TEST_F(TokenSheet, ButtonsCloseThenReport)
{
    // The last two flags say whether the token can be traded and whether unwrapping is offered.
    TokenSheetState weth(token(QStringLiteral("WETH"), true), ethereum(), QStringLiteral("1.0000"), true, true);
    EXPECT_TRUE(weth.magUitpakken());
    EXPECT_EQ(weth.unwrapCaption(), QStringLiteral("UNWRAP TO ETH"));
    EXPECT_EQ(weth.origin(), QStringLiteral("stood ready"));
    EXPECT_EQ(weth.hideNote(), QStringLiteral("It stays hidden until you follow it again by its address."));
    EXPECT_EQ(weth.precision(), QStringLiteral("6 decimals"));
    QStringList order;
    QObject::connect(&weth, &TokenSheetState::closeAsked, [&] { order << QStringLiteral("close"); });
    QObject::connect(&weth, &TokenSheetState::unwrapAsked, [&] { order << QStringLiteral("unwrap"); });
    QObject::connect(&weth, &TokenSheetState::buyAsked, [&] { order << QStringLiteral("buy"); });
    weth.unwrap();
    weth.buy();   // the sheet is closing: a second tap does nothing
    // Compared without turning the event loop: unwrap() emits both signals itself, the close
    // first.
    EXPECT_EQ(order, (QStringList{"close", "unwrap"}));

    TokenSheetState added(token(), ethereum(), QString(), true, false);
    EXPECT_FALSE(added.magUitpakken());
    EXPECT_EQ(added.origin(), QStringLiteral("you added it"));
    EXPECT_EQ(added.hideNote(), QStringLiteral("You can follow it again by its address whenever you want."));

    // The contract card: the contract in its own chain's form, in groups of four; the copy has no
    // blanks. Only the own chain writes qmk1: on an EVM chain it is the checksummed 0x address.
    const QString wrapped = QStringLiteral("0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2");
    const ChainDef own({.id = QStringLiteral("quenmark"), .name = QStringLiteral("Quen Mark"), .chainId = 79791,
                        .symbol = QStringLiteral("QUEN"), .scheme = AddressScheme::quenmark});
    // The address above is in lower case, so the capitals expected here must come from the
    // checksum. Its 42 characters make ten groups of four and one of two.
    const struct {
        ChainDef chain;
        QString shown;
    } cards[] = {
        {ethereum(), QStringLiteral("0xC0 2aaA 39b2 23FE 8D0A 0e5C 4F27 eAD9 083C 756C c2")},
        {own, walletChunks(toDisplayAddress(wrapped))},
    };
    // Static, so it holds for every sheet; it is short here to keep the wait for the message brief
    // and is put back after the loop.
    TokenSheetState::snackMs = 50;
    for (const auto &card : cards) {
        SCOPED_TRACE(card.chain.id().toStdString());
        TokenSheetState sheet(TokenInfo(wrapped, QStringLiteral("Wrapped Ether"), QStringLiteral("WETH"), 18), card.chain,
                              QString(), true, false);
        EXPECT_EQ(sheet.contract(), card.shown);
        sheet.copyContract();
        // remove() changes the string in place, hence the copy of the const text.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString(card.shown).remove(u' '));
        EXPECT_EQ(sheet.snack(), QStringLiteral("contract address copied"));
        WAIT_FOR(sheet.snack().isEmpty(), 2000);
    }
    // The expected text was made with toDisplayAddress, so this checks its prefix against a
    // literal.
    EXPECT_TRUE(cards[1].shown.startsWith(QStringLiteral("qmk1")));
    TokenSheetState::snackMs = 2000;

    // Solana: no trading, no unwrap even when asked.
    const ChainDef solana({.id = QStringLiteral("solana"), .name = QStringLiteral("Solana"),
                           .symbol = QStringLiteral("SOL"), .scheme = AddressScheme::solana});
    TokenSheetState spl(TokenInfo(QStringLiteral("EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v"), QStringLiteral("USD Coin"),
                                  QStringLiteral("USDC"), 6),
                        solana, QStringLiteral("3.000000"), false, true);
    EXPECT_FALSE(spl.magHandelen());
    // The sheet was built with unwrapping on, and the chain still rules it out.
    EXPECT_FALSE(spl.magUitpakken());
    EXPECT_TRUE(spl.noTradeText().startsWith(QStringLiteral("Sending works. On Solana a token does not live inside")));
    // Base58 tells capitals from small letters, so the address must come through with its case
    // unchanged.
    EXPECT_EQ(QString(spl.contract()).remove(u' '), QStringLiteral("EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v"));
}

TEST_F(TokenSheet, OnScreenWithAChartAndWithNoPrice)
{
    // The last price is also the highest, which puts the end of the line in the top right corner
    // for the pixel check. The dollar value is 2.5 x 1.5 = 3.75.
    prices.setSeries(kSheetToken, {1.0, 1.2, 1.1, 1.35, 1.3, 1.5});
    TokenSheetState sheet(token(QStringLiteral("WETH"), true), ethereum(), QStringLiteral("2.5000"), true, true);
    await(sheet._laad());
    test::QmlScene scene;
    // Set before the load, because the QML looks up tokenState by name as it is created.
    scene.engine().rootContext()->setContextProperty(QStringLiteral("tokenState"), &sheet);
    ASSERT_TRUE(scene.load(R"(
WalletSheet {
  objectName: "frame"
  anchors.fill: parent
  open: true
  content: Component { TokenSheet { model: tokenState } }
}
)"));
    scene.settle();
    EXPECT_EQ(scene.text(QStringLiteral("tokenBadgeText")), QStringLiteral("WE"));
    EXPECT_EQ(scene.text(QStringLiteral("tokenBalance")), QStringLiteral("2.5000 WETH"));
    EXPECT_EQ(scene.text(QStringLiteral("tokenDollars")), QStringLiteral("about $3.75"));
    EXPECT_EQ(scene.text(QStringLiteral("tokenPrice")), QStringLiteral("$1.50"));
    EXPECT_EQ(scene.text(QStringLiteral("tokenChange")), QStringLiteral("+50.00%"));
    EXPECT_TRUE(scene.shows(QStringLiteral("tokenLine")));
    EXPECT_TRUE(scene.shows(QStringLiteral("tokenPeriods")));
    EXPECT_FALSE(scene.shows(QStringLiteral("tokenNoPrice")));
    EXPECT_EQ(scene.text(QStringLiteral("tokenUnwrapText")), QStringLiteral("UNWRAP TO ETH"));
    EXPECT_TRUE(scene.shows(QStringLiteral("tokenBuy")));
    EXPECT_FALSE(scene.shows(QStringLiteral("tokenNoTrade")));
    // The line is drawn: its last point, the top right, is lit.
    QQuickItem *line = scene.find(QStringLiteral("tokenLine"));
    ASSERT_TRUE(line);
    // A point 1.5 in from both edges lies on the end of the line. The bounds are loose around its
    // colour, green 0xE3 and red 0x1F, to allow for smoothed edges.
    const QColor dot = scene.pixel(line, QPointF(line->width() - 1.5, 1.5));
    EXPECT_GT(dot.green(), 80) << dot.name().toStdString();
    EXPECT_LT(dot.red(), 60) << dot.name().toStdString();
    scene.screenshot(QStringLiteral("wallet_token_sheet_chart"));

    // Another contract, so the prices remembered for the first one cannot answer for it.
    TokenSheetState none(TokenInfo(QStringLiteral("0x00000000000000000000000000000000c0ffee02"), QString(),
                                   QStringLiteral("TUSD"), 6),
                         ethereum(), QString(), true, false);
    await(none._laad());   // the double knows no series for it: 500
    // Giving the name a new object makes the bindings read again, so the open sheet changes
    // without a second load of the QML.
    scene.engine().rootContext()->setContextProperty(QStringLiteral("tokenState"), &none);
    scene.settle();
    EXPECT_EQ(scene.text(QStringLiteral("tokenNoPriceTitle")), QStringLiteral("NO PRICE"));
    EXPECT_FALSE(scene.shows(QStringLiteral("tokenPeriods")));
    EXPECT_FALSE(scene.shows(QStringLiteral("tokenDollars")));
    EXPECT_EQ(scene.text(QStringLiteral("tokenBalance")), QStringLiteral("— TUSD"));
    EXPECT_FALSE(scene.shows(QStringLiteral("tokenUnwrap")));
    scene.screenshot(QStringLiteral("wallet_token_sheet_no_price"));
}

} // namespace
} // namespace qm

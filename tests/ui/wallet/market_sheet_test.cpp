// The coin market sheet on a token book of its own and the price service double: the order of the
// chain's built-in list, the search, prices fetched four at a time with one redraw per group, "—"
// for a price that failed or has one point, nothing asked after the sheet closed, nothing asked
// again within 300 s; then the sheet on screen with prices.

#include "../widgets/qml_scene.h"

#include "market_sheet_state.h"

#include "await.h"
#include "price_test_server.h"
#include "token_contracts_double.h"
#include "wait.h"

#include "chain/koers.h"
#include "config/config.h"
#include "platform/preferences.h"
#include "services/api_service.h"
#include "wallet/token.h"

#include <QQmlContext>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace qm {
namespace {

using test::await;

QString marketAddress(int i)
{
    return QStringLiteral("0x%1").arg(0xabcdef00u + unsigned(i), 40, 16, QChar(u'0'));
}

const QString kMarketOwner = QStringLiteral("0x00000000000000000000000000000000000000aa");

class MarketSheet : public ::testing::Test {
protected:
    MarketSheet()
    {
        _vergeetKoersen();
        ApiService::resetProcessState();
        Config c = Config::defaults();
        c.priceBaseUrl = prices.baseUrl();
        useConfig.emplace(c);
        prices.delayMs = 60;
        // The built-in list in its order: mixed-case addresses, as the table writes them.
        const struct {
            int n;
            const char *symbol, *name, *coin;
        } listed[] = {
            {1, "WETH", "Wrapped Ether", "weth"},
            {2, "USDC", "USD Coin", "usd-coin"},
            {3, "USDT", "Tether USD", "tether"},
            {4, "USDS", "Sky Dollar", nullptr},
            {5, "DAI", "Dai Stablecoin", "dai"},
            {6, "LINK", "ChainLink Token", "chainlink"},
        };
        std::vector<IngebouwdToken> rows;
        for (const auto &t : listed) {
            rows.push_back(IngebouwdToken{marketAddress(t.n).toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x")),
                                          QString::fromLatin1(t.symbol),
                                          t.coin ? std::optional<QString>(QString::fromLatin1(t.coin)) : std::nullopt});
            chain.tokens[marketAddress(t.n)] = {QString::fromLatin1(t.name), QString::fromLatin1(t.symbol), 18,
                                                BigInt(t.n == 2 ? 5 : 0)};
        }
        chain.tokens[marketAddress(9)] = {QStringLiteral("Own Thing"), QStringLiteral("OWN"), 18, BigInt(0)};
        table.emplace(IngebouwdeTabel{{QStringLiteral("ethereum"), rows}});
    }
    ~MarketSheet() override { _vergeetKoersen(); }

    void fillBook()
    {
        // A followed token outside the list first, then the built-in ones as the book reads them.
        await(book.volgKeten(QStringLiteral("ethereum"), chain.reader()));
        WAIT_FOR(book.teLezen() == 0 && chain.inFlight == 0, 10000);
        await(book.add(marketAddress(9)));
        await(book.refresh(kMarketOwner));
    }

    void TearDown() override
    {
        EXPECT_TRUE(qm::test::waitUntil([&] { return chain.inFlight == 0 && prices.inFlight() == 0; }, 5000))
            << "the sheet's reads did not end";
    }

    static QStringList symbols(const std::vector<TokenInfo> &tokens)
    {
        QStringList out;
        for (const TokenInfo &t : tokens)
            out << t.symbol;
        return out;
    }
    QVariantMap row(const MarketSheetState &s, int i) const { return s.rows().value(i).toMap(); }

    test::PriceTestServer prices;
    std::optional<Config::Override> useConfig;
    MemoryPreferences prefs;
    Preferences::Override usePrefs{prefs};
    test::TokenContractsDouble chain;
    std::optional<IngebouwdeTokensOverride> table;
    TokenBook book{nullptr};
};

TEST_F(MarketSheet, OrderAndSearch)
{
    fillBook();
    MarketSheetState state;
    state.setChainKey(QStringLiteral("ethereum"));
    state.setChainName(QStringLiteral("Ethereum"));
    state.setTokenBook(&book);
    EXPECT_EQ(state.heading(), QStringLiteral("COINS ON ETHEREUM"));
    // The table's mixed-case addresses against the book's lower-case ones; the outsider last.
    EXPECT_EQ(symbols(state._alles()),
              (QStringList{"WETH", "USDC", "USDT", "USDS", "DAI", "LINK", "OWN"}));
    state.setSearch(QStringLiteral("  uS "));
    // Symbols holding "us", and names holding it (Tether USD, Sky Dollar does not).
    EXPECT_EQ(symbols(state._zichtbaar()), (QStringList{"USDC", "USDT", "USDS"}));
    state.setSearch(QStringLiteral("token"));
    EXPECT_EQ(symbols(state._zichtbaar()), (QStringList{"LINK"}));
    state.setSearch(QStringLiteral("zzz"));
    EXPECT_EQ(state.emptyTitle(), QStringLiteral("NOTHING HERE"));
    EXPECT_EQ(state.emptyText(), QStringLiteral("No coin here matches that. You can still follow any contract by its address."));
    EXPECT_FALSE(MarketSheetState::ketenHeeftMarkt(QStringLiteral("bitcoin")));
    EXPECT_TRUE(MarketSheetState::ketenHeeftMarkt(QStringLiteral("ethereum")));

    // While the book still reads built-in tokens, the sheet says so (a fresh store: nothing read yet).
    MemoryPreferences fresh;
    Preferences::Override useFresh{fresh};
    TokenBook reading{nullptr};
    await(reading.volgKeten(QStringLiteral("ethereum"), chain.reader()));
    MarketSheetState early;
    early.setChainKey(QStringLiteral("ethereum"));
    early.setTokenBook(&reading);
    EXPECT_EQ(early.readingNote(), QStringLiteral("Still reading 6 of them from the chain."));
    EXPECT_EQ(early.emptyTitle(), QStringLiteral("STILL READING"));
    WAIT_FOR(reading.teLezen() == 0 && chain.inFlight == 0, 10000);
}

TEST_F(MarketSheet, PricesFourAtATime)
{
    fillBook();
    prices.setSeries(QStringLiteral("weth"), {3000, 3100, 3090.5});
    prices.setSeries(QStringLiteral("usd-coin"), {1, 1});          // flat: +0.0 %, green
    prices.setSeries(QStringLiteral("tether"), {1.0});             // one point: no price
    prices.setSeries(marketAddress(4), {0.5, 0.25});                // by contract: -50 %
    prices.setSeries(QStringLiteral("chainlink"), {0.004, 0.0042});
    // dai and the outsider fail (500).
    MarketSheetState state;
    state.setChainKey(QStringLiteral("ethereum"));
    state.setTokenBook(&book);
    QSignalSpy redraws(&state, &MarketSheetState::changed);
    // The service answers a group only once all of it is asked: four together, then the last three.
    prices.holdAnswers = true;
    auto asking = state._haalKoersen();
    WAIT_FOR(prices.inFlight() == 4, 30000);
    EXPECT_EQ(prices.paths().size(), 4);
    prices.releaseHeld();
    WAIT_FOR(prices.paths().size() == 7 && prices.inFlight() == 3, 30000);
    prices.holdAnswers = false;
    prices.releaseHeld();
    await(std::move(asking));
    EXPECT_FALSE(state.fetching());
    EXPECT_EQ(prices.paths().size(), 7);
    EXPECT_EQ(prices.maxInFlight(), 4);
    // Two groups: the fetching flag, one redraw per group, the flag cleared.
    EXPECT_EQ(redraws.count(), 4);
    EXPECT_TRUE(prices.paths().contains(
        QByteArray("/api/v3/coins/ethereum/contract/") + marketAddress(4).toLatin1() + "/market_chart/?vs_currency=usd&days=1"));
    EXPECT_TRUE(prices.paths().contains(QByteArray("/api/v3/coins/weth/market_chart?vs_currency=usd&days=1")));

    const struct {
        const char *price, *change;
        bool up, holds;
    } expected[] = {
        {"$3091", "+3.0%", true, false},
        {"$1.00", "+0.0%", true, true},
        {"—", "", true, false},
        {"$0.2500", "-50.0%", false, false},
        {"—", "", true, false},
        {"$4.2e-3", "+5.0%", true, false},
        {"—", "", true, false},
    };
    ASSERT_EQ(state.rows().size(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(row(state, i).value(QStringLiteral("price")).toString(), QString::fromUtf8(expected[i].price)) << i;
        EXPECT_EQ(row(state, i).value(QStringLiteral("change")).toString(), QString::fromUtf8(expected[i].change)) << i;
        EXPECT_EQ(row(state, i).value(QStringLiteral("changeUp")).toBool(), expected[i].up) << i;
        EXPECT_EQ(row(state, i).value(QStringLiteral("holds")).toBool(), expected[i].holds) << i;
        EXPECT_EQ(row(state, i).value(QStringLiteral("number")).toInt(), i + 1);
    }
    EXPECT_TRUE(state.footText().startsWith(QStringLiteral("Prices come from outside the chain — no contract knows")));

    // Open again within 300 s: what was priced is not asked again; the failures are.
    prices.clear();
    MarketSheetState again;
    again.setChainKey(QStringLiteral("ethereum"));
    again.setTokenBook(&book);
    await(again._haalKoersen());
    QStringList asked;
    for (const QByteArray &p : prices.paths())
        asked << QString::fromLatin1(p);
    EXPECT_EQ(asked.size(), 2) << asked.join(u' ').toStdString();
    EXPECT_EQ(again.rows().value(0).toMap().value(QStringLiteral("price")).toString(), QStringLiteral("$3091"));
}

TEST_F(MarketSheet, NothingAskedAfterTheSheetClosed)
{
    fillBook();
    // The first group's answers wait until the sheet has closed.
    prices.holdAnswers = true;
    auto state = std::make_unique<MarketSheetState>();
    state->setChainKey(QStringLiteral("ethereum"));
    state->setTokenBook(&book);
    state->componentComplete();
    EXPECT_TRUE(state->fetching());
    EXPECT_EQ(state->footText(), QStringLiteral("Fetching prices…"));
    WAIT_FOR(prices.paths().size() == 4, 30000);
    state.reset();   // the sheet closes while the first group is asked
    prices.holdAnswers = false;
    prices.releaseHeld();
    WAIT_FOR(prices.inFlight() == 0, 5000);
    qm::test::nothingHappensWithin(std::chrono::milliseconds(700));
    EXPECT_EQ(prices.paths().size(), 4);
    EXPECT_EQ(prices.inFlight(), 0);
}

TEST_F(MarketSheet, OnScreenWithPrices)
{
    fillBook();
    prices.setSeries(QStringLiteral("weth"), {3000, 3100, 3090.5});
    prices.setSeries(QStringLiteral("usd-coin"), {1, 1});
    prices.setSeries(marketAddress(4), {0.5, 0.25});
    prices.setSeries(QStringLiteral("chainlink"), {0.004, 0.0042});
    MarketSheetState state;
    state.setChainKey(QStringLiteral("ethereum"));
    state.setChainName(QStringLiteral("Ethereum"));
    state.setTokenBook(&book);
    await(state._haalKoersen());

    test::QmlScene scene;
    scene.engine().rootContext()->setContextProperty(QStringLiteral("marketState"), &state);
    ASSERT_TRUE(scene.load(R"(
WalletSheet {
  objectName: "frame"
  anchors.fill: parent
  open: true
  content: Component { MarketSheet { model: marketState } }
}
)"));
    scene.settle();
    EXPECT_EQ(scene.text(QStringLiteral("marketHeadingText")), QStringLiteral("COINS ON ETHEREUM"));
    EXPECT_EQ(scene.text(QStringLiteral("coinRow0Symbol")), QStringLiteral("WETH"));
    EXPECT_EQ(scene.text(QStringLiteral("coinRow0Price")), QStringLiteral("$3091"));
    EXPECT_EQ(scene.text(QStringLiteral("coinRow1Change")), QStringLiteral("+0.0%"));
    EXPECT_EQ(scene.text(QStringLiteral("coinRow1Holds")), QStringLiteral("you hold some"));
    EXPECT_EQ(scene.text(QStringLiteral("coinRow2Price")), QStringLiteral("—"));
    EXPECT_FALSE(scene.shows(QStringLiteral("coinRow2Change")));
    EXPECT_FALSE(scene.shows(QStringLiteral("marketEmpty")));
    QQuickItem *change = scene.find(QStringLiteral("coinRow3Change"));
    ASSERT_TRUE(change);
    EXPECT_EQ(change->property("color").value<QColor>().rgba(), 0xFFFF5A5Au);
    scene.screenshot(QStringLiteral("wallet_market_sheet_prices"));

    // A tap: the tick, the sheet closes, the coin is reported.
    QSignalSpy chosen(&state, &MarketSheetState::chosen);
    QSignalSpy closes(&state, &MarketSheetState::closeAsked);
    QQuickItem *first = scene.find(QStringLiteral("coinRow0"));
    ASSERT_TRUE(first);
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, first->mapToScene(QPointF(120, first->height() / 2)).toPoint());
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), marketAddress(1));
    EXPECT_EQ(closes.count(), 1);
}

} // namespace
} // namespace qm

// The trade sheet without the panel, against a JSON-RPC double on loopback that answers the
// quoter and the allowance: amounts the field cannot take, the two sides, the floor under the
// drift, the fee text, ALLOW only below the amount (and the read again after an approval), a quote
// kept only for the amount it was asked for, failures in the sheet's own words, answers after the
// sheet closed, a chain without an exchange, and the sheet on screen.

#include "../widgets/qml_scene.h"

#include "buy_sheet_state.h"

#include "await.h"
#include "http_test_server.h"

#include "base/error.h"
#include "chain/beurs_wire.h"
#include "crypto/abi.h"
#include "crypto/units.h"
#include "services/api_service.h"
#include "wait.h"

#include <QQmlContext>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qm {
namespace {

using test::await;

const QString kTradeToken = QStringLiteral("0x00000000000000000000000000000000000abcde");
const QString kTradeOwner = QStringLiteral("0x00000000000000000000000000000000000000aa");

// The chain: every tier quotes `quote` (0: no pool), the allowance is `allowance`; a quote
// request can be held back `holdMs`.
struct TradeChain {
    BigInt quote{1000};
    BigInt allowance{0};
    bool failQuotes = false;
    int quoteCalls = 0;
    int allowanceCalls = 0;
    test::HttpTestServer server{[this](const test::HttpTestRequest &request) { return answer(request); }};

    test::HttpTestReply answer(const test::HttpTestRequest &request)
    {
        const auto call = nlohmann::json::parse(request.body.toStdString(), nullptr, false);
        nlohmann::json reply{{"jsonrpc", "2.0"}, {"id", call.value("id", nlohmann::json(1))}};
        if (call.value("method", "") == "eth_getTransactionReceipt") {
            reply["result"] = {{"status", "0x1"}};
            return test::HttpTestReply::json(200, QByteArray::fromStdString(reply.dump()));
        }
        const QString data = QString::fromStdString(call["params"][0].value("data", std::string()));
        if (data.startsWith(prijsKiezer())) {
            ++quoteCalls;
            if (failQuotes)
                reply["error"] = {{"code", -32000}, {"message", "Exception: the node is tired"}};
            else
                reply["result"] = ("0x" + getalVan(quote) + getalVan(0) + getalVan(0) + getalVan(0)).toStdString();
        } else if (data.startsWith(toegestaanKiezer())) {
            ++allowanceCalls;
            reply["result"] = ("0x" + getalVan(allowance)).toStdString();
        } else {
            reply["result"] = "0x";
        }
        return test::HttpTestReply::json(200, QByteArray::fromStdString(reply.dump()));
    }
};

class BuySheet : public ::testing::Test {
protected:
    BuySheet()
    {
        ApiService::resetProcessState();
        BuySheetState::vraagMs = 20;
        BuySheetState::toestemmingMs = 50;
        BuySheetState::bonWachtMs = 20;
    }
    ~BuySheet() override
    {
        BuySheetState::vraagMs = 550;
        BuySheetState::toestemmingMs = 4000;
        BuySheetState::bonWachtMs = 2000;
    }

    ChainDef chain(const QString &id = QStringLiteral("ethereum")) const
    {
        return ChainDef({.id = id, .name = QStringLiteral("Ethereum"), .chainId = 1, .symbol = QStringLiteral("ETH"),
                         .scheme = AddressScheme::ethereum,
                         .rpc = QStringLiteral("http://127.0.0.1:%1").arg(node.server.port())});
    }

    std::unique_ptr<BuySheetState> sheet(bool verkopen, std::optional<BigInt> tokenBalance = BigInt("2500000"),
                                         const QString &chainId = QStringLiteral("ethereum"))
    {
        BuySheetState::Invoer invoer{
            .token = TokenInfo(kTradeToken, QStringLiteral("Test Dollar"), QStringLiteral("TUSD"), 6),
            .chain = chain(chainId),
            .rpc = std::make_shared<ChainRpc>(&api, Route::ordinary),
            .nativeBalance = QStringLiteral("1.2500"),
            .tokenBalance = tokenBalance,
            .owner = kTradeOwner,
            .verkopen = verkopen,
            .zend = [this](QString naar, BigInt waarde, QString data) { return zend(this, naar, waarde, data); },
        };
        return std::make_unique<BuySheetState>(std::move(invoer));
    }

    static QCoro::Task<QString> zend(BuySheet *test, QString naar, BigInt waarde, QString data)
    {
        test->sent.push_back({naar, waarde, data});
        if (test->sendFailure)
            throw Error(*test->sendFailure);
        co_return QStringLiteral("0xfeed");
    }

    // Types like a user: the quote follows 550 ms (here 20 ms) after the last key.
    static void type(BuySheetState &s, const QString &text)
    {
        s.setAmount(text);
        WAIT_FOR(!s._quoteDue() && !s.asking() && (s.hasQuote() || !s.status().isEmpty() || !s._in()), 5000);
    }

    struct Sent {
        QString naar;
        BigInt waarde;
        QString data;
    };
    TradeChain node;
    ApiService api{QStringLiteral("127.0.0.1")};
    std::vector<Sent> sent;
    std::optional<QString> sendFailure;
};

// The amount field, typed into on screen: what it cannot take exactly is refused in words (never
// cut, never "1,000" read as 1), and asks for no quote.
TEST_F(BuySheet, AmountsTheFieldCannotTake)
{
    auto s = sheet(false);
    test::QmlScene scene;
    scene.engine().rootContext()->setContextProperty(QStringLiteral("buyState"), s.get());
    ASSERT_TRUE(scene.load(R"(
WalletSheet {
  anchors.fill: parent
  open: true
  content: Component { BuySheet { model: buyState } }
}
)"));
    scene.settle();
    const auto typeIn = [&](const QString &text) {
        QQuickItem *field = scene.find(QStringLiteral("buyAmountInput"));
        ASSERT_TRUE(field);
        const QPointF centre = field->mapToScene(QPointF(field->width() / 2, field->height() / 2));
        QTest::mouseClick(scene.window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        QTest::keyClick(scene.window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(scene.window(), Qt::Key_Backspace);
        for (const QChar c : text)
            QTest::keyClick(scene.window(), c.toLatin1());
        scene.settle();
    };
    const QString waiting = QStringLiteral("enter an amount and the chain will say what it gives");
    const struct {
        const char *text;
        const char *units;   // "" for none
        QString says;        // the outcome card while there is no quote
    } rows[] = {
        {"0", "", QStringLiteral("enter an amount above zero")},
        {"-1", "", QStringLiteral("that is not an amount")},
        {"abc", "", QStringLiteral("that is not an amount")},
        {"1.2.3", "", QStringLiteral("that is not an amount")},
        {"", "", waiting},
        {"   ", "", waiting},
        {"1,000", "", groupingRefusal()},
        {"12,345.5", "", groupingRefusal()},
        {"0.0000000000000000019", "", QStringLiteral("ETH has at most 18 decimals")},
        {"1,5", "1500000000000000000", {}},
        {" 0.5 ", "500000000000000000", {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        typeIn(QString::fromLatin1(row.text));
        ASSERT_EQ(s->amount(), QString::fromLatin1(row.text));
        const std::optional<BigInt> in = s->_in();
        EXPECT_EQ(in ? QString::fromStdString(in->str()) : QString(), QString::fromLatin1(row.units));
        if (!in) {
            EXPECT_EQ(scene.text(QStringLiteral("buyOutcomeText")), row.says);
            EXPECT_EQ(scene.text(QStringLiteral("buyActionText")), QStringLiteral("ENTER AN AMOUNT"));
            EXPECT_FALSE(s->actionEnabled());
        }
        if (QLatin1String(row.text) == QLatin1String("1,000"))
            scene.screenshot(QStringLiteral("wallet_buy_sheet_refused_amount"));
    }
    // Selling reads the amount at the token's 6 decimals.
    auto sell = sheet(true);
    sell->setAmount(QStringLiteral("1.123456"));
    EXPECT_EQ(*sell->_in(), BigInt(1123456));
    sell->setAmount(QStringLiteral("1.1234567"));
    EXPECT_FALSE(sell->_in());
    EXPECT_EQ(sell->outcomeText(), QStringLiteral("TUSD has at most 6 decimals"));
}

TEST_F(BuySheet, SidesSymbolsAndTexts)
{
    auto s = sheet(false);
    EXPECT_FALSE(s->noExchange());
    EXPECT_EQ(s->_geeft(), QStringLiteral("ETH"));
    EXPECT_EQ(s->_krijgt(), QStringLiteral("TUSD"));
    // The built-in list of "ethereum" names the exchange's wrapped coin.
    EXPECT_EQ(s->_verpaktSymbool(), QStringLiteral("WETH"));
    EXPECT_EQ(s->_beschikbaar(), QStringLiteral("1.2500 ETH"));
    EXPECT_EQ(s->intro(), QStringLiteral("You give ETH and receive TUSD, through Uniswap V3 on Ethereum."));
    EXPECT_EQ(s->amountHint(), QStringLiteral("amount in ETH"));
    EXPECT_EQ(s->outcomeText(), QStringLiteral("enter an amount and the chain will say what it gives"));

    auto sell = sheet(true);
    EXPECT_EQ(sell->_geeft(), QStringLiteral("TUSD"));
    EXPECT_EQ(sell->_krijgt(), QStringLiteral("WETH"));
    EXPECT_EQ(sell->_beschikbaar(), QStringLiteral("2.500000 TUSD"));
    EXPECT_EQ(sell->_naVerkoop(),
              QStringLiteral("A sell gives you WETH, not ETH itself — a pool trades tokens, and WETH is what ETH looks "
                             "like as one. Unwrapping it is one more call, on the WETH row in your assets."));
    // A balance the book does not have shows as missing, not as 0.
    EXPECT_EQ(sheet(true, std::nullopt)->_beschikbaar(), QStringLiteral("— TUSD"));

    // The wrapped coin's symbol comes from the built-in list, its address compared in any case;
    // without an entry for it: "W" + the chain's symbol.
    {
        IngebouwdeTokensOverride table{IngebouwdeTabel{
            {QStringLiteral("ethereum"),
             {IngebouwdToken{beursVan(QStringLiteral("ethereum"))->verpakt.toLower(), QStringLiteral("WRAPPED"), std::nullopt}}}}};
        EXPECT_EQ(sell->_verpaktSymbool(), QStringLiteral("WRAPPED"));
    }
    {
        IngebouwdeTokensOverride table{IngebouwdeTabel{}};
        EXPECT_EQ(sell->_verpaktSymbool(), QStringLiteral("WETH"));
        EXPECT_EQ(sell->_krijgt(), QStringLiteral("WETH"));
    }

    // A chain without an exchange.
    auto none = sheet(false, BigInt(1), QStringLiteral("eigen-5"));
    EXPECT_TRUE(none->noExchange());
    EXPECT_EQ(none->heading(), QStringLiteral("TRADE TUSD"));
    EXPECT_EQ(none->noExchangeText(),
              QStringLiteral("There is no exchange on Ethereum that this wallet knows how to call by itself. Rather "
                             "nothing than a contract nobody checked."));
    EXPECT_EQ(none->_verpaktSymbool(), QStringLiteral("ETH"));
}

TEST_F(BuySheet, FeesAndFloors)
{
    const struct {
        int fee;
        const char *text;
    } fees[] = {{500, "pool fee 0.05%"}, {2500, "pool fee 0.25%"}, {100, "pool fee 0.01%"},
                {3000, "pool fee 0.30%"}, {10000, "pool fee 1.00%"}};
    for (const auto &f : fees)
        EXPECT_EQ(BuySheetState::feeTextOf(f.fee), QString::fromLatin1(f.text));

    // Quote 1000 base units: drift 3 % leaves 970; at 999, 0.1 % leaves 998.
    auto s = sheet(false);
    node.quote = 1000;
    type(*s, QStringLiteral("0.5"));
    ASSERT_TRUE(s->hasQuote());
    EXPECT_EQ(s->quote()->fee, 500);   // every tier answers alike: the first one asked wins
    EXPECT_EQ(s->quote()->beurs.naam, QStringLiteral("Uniswap V3"));
    EXPECT_EQ(node.quoteCalls, 8);     // two exchanges of four tiers each
    s->chooseDrift(30);
    EXPECT_EQ(s->minimum(), BigInt(970));
    EXPECT_EQ(node.quoteCalls, 8);     // no new quote for a drift
    node.quote = 999;
    type(*s, QStringLiteral("0.6"));
    s->chooseDrift(1);
    EXPECT_EQ(s->minimum(), BigInt(998));
    EXPECT_EQ(s->outAmount(), QStringLiteral("0.000999 TUSD"));
    EXPECT_EQ(s->minimumText(), QStringLiteral("at least 0.000998 TUSD, or the swap does not happen"));
    EXPECT_EQ(s->feeText(), QStringLiteral("pool fee 0.05%"));
    EXPECT_EQ(s->actionCaption(), QStringLiteral("BUY"));
    EXPECT_TRUE(s->actionEnabled());

    // BUY: the coin travels as the value; the calldata is the router's exactInputSingle.
    await(s->_ruil());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].naar, beursVan(QStringLiteral("ethereum"))->router);
    EXPECT_EQ(sent[0].waarde, BigInt("600000000000000000"));
    EXPECT_EQ(sent[0].data, koopData(BigInt("600000000000000000"), BigInt(998), kTradeToken, kTradeOwner, 500,
                                     beursVan(QStringLiteral("ethereum"))->verpakt));
    EXPECT_EQ(s->status(), QStringLiteral("sent — 0xfeed"));
    EXPECT_TRUE(s->statusGood());
    EXPECT_TRUE(s->hasQuote());   // the quote stays, the button stays enabled
    EXPECT_TRUE(s->actionEnabled());

    // No pool at all.
    node.quote = 0;
    type(*s, QStringLiteral("0.7"));
    EXPECT_FALSE(s->hasQuote());
    EXPECT_EQ(s->status(), QStringLiteral("no pool on Uniswap V3 trades ETH for TUSD — at least not one that would "
                                          "take this amount"));
    EXPECT_EQ(s->outcomeText(), s->status());
    EXPECT_FALSE(s->statusGood());
}

TEST_F(BuySheet, AllowOnlyBelowTheAmountAndReadAgainAfterAnApproval)
{
    node.allowance = 500000;   // 0.5 TUSD
    auto s = sheet(true);
    s->opened();
    WAIT_FOR(s->allowance().has_value(), 5000);
    type(*s, QStringLiteral("0.5"));
    EXPECT_FALSE(s->_eerstToestaan());   // equal: no approval step
    EXPECT_EQ(s->actionCaption(), QStringLiteral("SELL"));
    type(*s, QStringLiteral("0.75"));
    EXPECT_TRUE(s->_eerstToestaan());
    EXPECT_EQ(s->allowCaption(), QStringLiteral("ALLOW THIS AMOUNT"));

    // ALLOW approves exactly the amount for the router, then the SELL button shows at once, and
    // the allowance is read again a moment later.
    const int readsBefore = node.allowanceCalls;
    await(s->_toestaan());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].naar, kTradeToken);
    EXPECT_EQ(sent[0].waarde, BigInt(0));
    EXPECT_EQ(sent[0].data, toestaanData(BigInt(750000), beursVan(QStringLiteral("ethereum"))->router));
    EXPECT_EQ(s->status(), QStringLiteral("allowed — 0xfeed\nwait for it to land, then sell"));
    EXPECT_GT(node.allowanceCalls, readsBefore);
    // The chain still says 0.5: the step comes back.
    EXPECT_TRUE(s->_eerstToestaan());

    // SELL: value 0, token in, wrapped coin out.
    node.allowance = 750000;
    await(s->_leesToestemming());
    EXPECT_FALSE(s->_eerstToestaan());
    await(s->_ruil());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].waarde, BigInt(0));
    EXPECT_EQ(sent[1].data, koopData(BigInt(750000), metSpeling(node.quote, 5),
                                     beursVan(QStringLiteral("ethereum"))->verpakt, kTradeOwner, 500, kTradeToken));

    // Switching sides empties the field, clears the quote and the status; the sell side reads.
    s->setSide(false);
    EXPECT_EQ(s->amount(), QString());
    EXPECT_FALSE(s->hasQuote());
    EXPECT_EQ(s->status(), QString());
    const int reads = node.allowanceCalls;
    s->setSide(true);
    WAIT_FOR(node.allowanceCalls > reads, 5000);
}

TEST_F(BuySheet, AQuoteStandsOnlyForItsAmount)
{
    auto s = sheet(false);
    s->setAmount(QStringLiteral("0.5"));
    // A request for 0.5 runs; the field moves on to an amount it cannot read before the answer.
    auto stale = s->_vraagPrijs();
    s->setAmount(QStringLiteral("abc"));
    await(std::move(stale));
    EXPECT_FALSE(s->hasQuote());
    EXPECT_FALSE(s->asking());
    await(s->_ruil());
    EXPECT_TRUE(sent.empty());
    // The same with a readable new amount: the old answer is dropped, the new one stands.
    s->setAmount(QStringLiteral("0.5"));
    auto old = s->_vraagPrijs();
    s->setAmount(QStringLiteral("0.8"));
    await(std::move(old));
    WAIT_FOR(s->hasQuote(), 5000);
    await(s->_ruil());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].waarde, BigInt("800000000000000000"));
}

TEST_F(BuySheet, FailuresInTheirOwnWordsAndNothingAfterClosing)
{
    auto s = sheet(false);
    node.failQuotes = true;
    // Every tier fails: besteKoers skips them, so this reads as no pool.
    type(*s, QStringLiteral("0.5"));
    EXPECT_FALSE(s->hasQuote());
    EXPECT_TRUE(s->status().startsWith(QStringLiteral("no pool on Uniswap V3")));
    node.failQuotes = false;
    type(*s, QStringLiteral("0.6"));
    ASSERT_TRUE(s->hasQuote());
    sendFailure = QStringLiteral("Exception: insufficient funds for gas");
    await(s->_ruil());
    EXPECT_EQ(s->status(), QStringLiteral("insufficient funds for gas"));
    EXPECT_FALSE(s->working());
    EXPECT_FALSE(s->statusGood());
    EXPECT_TRUE(s->hasQuote());

    // Closed while a quote is asked: nothing changes after.
    sendFailure.reset();
    s->setAmount(QStringLiteral("0.9"));
    auto pending = s->_vraagPrijs();
    s->close();
    await(std::move(pending));
    EXPECT_FALSE(s->hasQuote());
    await(s->_ruil());
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(BuySheet, OnScreen)
{
    auto buy = sheet(false);
    type(*buy, QStringLiteral("0.5"));
    test::QmlScene scene;
    scene.engine().rootContext()->setContextProperty(QStringLiteral("buyState"), buy.get());
    ASSERT_TRUE(scene.load(R"(
WalletSheet {
  objectName: "frame"
  anchors.fill: parent
  open: true
  content: Component { BuySheet { model: buyState } }
}
)"));
    scene.settle();
    EXPECT_EQ(scene.text(QStringLiteral("sideBuyText")), QStringLiteral("BUY TUSD"));
    EXPECT_EQ(scene.text(QStringLiteral("buyOut")), QStringLiteral("0.001000 TUSD"));
    EXPECT_EQ(scene.text(QStringLiteral("buyFee")), QStringLiteral("pool fee 0.05%"));
    EXPECT_EQ(scene.text(QStringLiteral("buyActionText")), QStringLiteral("BUY"));
    EXPECT_FALSE(scene.shows(QStringLiteral("buyAllow")));
    EXPECT_FALSE(scene.shows(QStringLiteral("buyNoExchange")));
    scene.screenshot(QStringLiteral("wallet_buy_sheet_quote"));

    node.allowance = 0;
    auto sell = sheet(true);
    sell->opened();
    WAIT_FOR(sell->allowance().has_value(), 5000);
    type(*sell, QStringLiteral("1"));
    scene.engine().rootContext()->setContextProperty(QStringLiteral("buyState"), sell.get());
    scene.settle();
    EXPECT_EQ(scene.text(QStringLiteral("buyAllowText")), QStringLiteral("ALLOW THIS AMOUNT"));
    EXPECT_TRUE(scene.shows(QStringLiteral("buyAllowNote")));
    EXPECT_FALSE(scene.shows(QStringLiteral("buyAction")));
    EXPECT_TRUE(scene.shows(QStringLiteral("buyAfterSell")));
    EXPECT_EQ(scene.text(QStringLiteral("buyAvailableValue")), QStringLiteral("2.500000 TUSD"));
    scene.screenshot(QStringLiteral("wallet_sell_sheet_allow"));

    auto none = sheet(false, BigInt(1), QStringLiteral("eigen-5"));
    scene.engine().rootContext()->setContextProperty(QStringLiteral("buyState"), none.get());
    scene.settle();
    EXPECT_EQ(scene.text(QStringLiteral("buyNoExchangeTitle")), QStringLiteral("NO EXCHANGE HERE"));
    EXPECT_FALSE(scene.shows(QStringLiteral("sideBuy")));
    scene.screenshot(QStringLiteral("wallet_buy_sheet_no_exchange"));
}

} // namespace
} // namespace qm

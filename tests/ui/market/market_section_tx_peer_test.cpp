// The MARKET section's chain-changing steps against the market contract on anvil behind the node
// stub (raw transactions run as their own-chain signers): an order paid from the wallet's account,
// the contract's refusals with their texts, a receipt at the last ask, an answer lost on the way
// back, a failed or empty code read, the feed without its chain id; in the hidden market the shop's
// gas dialog (pool or open, the smallest denomination that covers what is short), the open top-up,
// and the coin left on order addresses with its sweep; a hidden purchase paid from the pool over
// the onion, its note from the slot's identity and its change swept back; order notes and an
// order's notes.

#include "market_section_fixture.h"
#include "../widgets/qml_scene.h"

#include "chat_panel_state.h"
#include "market/bestel_gesprek.h"
#include "platform/clock.h"

#include "crypto/qm_address.h"

#include <QClipboard>
#include <QTest>
#include <QQmlContext>
#include <QGuiApplication>

#include "crypto/qm_address.h"
#include "legacy_tx_reader.h"
#include "http_test_server.h"
#include "pool_chain.h"
#include "socks_test_server.h"
#include "wait.h"

namespace qm {
namespace {

using test::await;
using test::kGasPrice;
using test::kPhrase;
using test::kQuen;
using test::noteOf;
using test::Json;
using MarketTx = test::MarketScreen;

TEST_F(MarketTx, AnOrderIsPaidFromTheAccountAndTheContractsRefusalsShowTheirText)
{
    const std::string market = deployMarket("open");
    state->book()->_zetContract(QString::fromStdString(market));
    const std::int64_t lamp = list(market, 2, kQuen, 1);
    const std::int64_t chair = list(market, 3, 2 * kQuen, 5);
    fund(own(), 10 * kQuen);
    const BigInt sellerBefore = balance(who(2));

    ASSERT_TRUE(call(Market::withId(Market::order(), lamp), QStringLiteral("paying the seller"), kQuen))
        << state->status().toStdString();
    EXPECT_EQ(state->status(), QString());
    EXPECT_FALSE(state->busy());
    // The seller is paid at once, and the screen's sync read the order.
    EXPECT_EQ(balance(who(2)) - sellerBefore, kQuen);
    const OnChain chain = onChain(market);
    ASSERT_EQ(chain.orders.size(), 1U);
    EXPECT_EQ(chain.orders.at(0).b, own());
    EXPECT_EQ(state->book()->orders(), chain.orders);
    EXPECT_EQ(state->hero()["yourOrders"], 1);

    // Real refusals: the contract's text with its code; nothing changes on the chain.
    struct Case {
        const char *name;
        QString data;
        BigInt value;
    };
    const Case cases[] = {
        {"sold out", Market::withId(Market::order(), lamp), kQuen},
        {"wrong amount", Market::withId(Market::order(), chair), kQuen},
        {"not yours", Market::changeCall(chair, kQuen, 1, true, 3600), 0},
        {"no such listing", Market::withId(Market::order(), 9), kQuen},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString code = refusalFrom(own(), market, c.data, c.value);
        ASSERT_TRUE(Market::weigering(code).has_value()) << code.toStdString();
        const BigInt before = balance(own());
        EXPECT_FALSE(call(c.data, QStringLiteral("trying"), c.value));
        EXPECT_EQ(state->status(), *Market::weigering(code) + QStringLiteral(" (") + code
                                       + QStringLiteral("). Somebody may have been first, or the listing changed while "
                                                        "you were looking at it."));
        EXPECT_FALSE(state->busy());
        // Only the gas went.
        EXPECT_LE(before - balance(own()), BigInt(MarketSectionState::kGas) * kGasPrice);
    }
    const OnChain after = onChain(market);
    EXPECT_EQ(after.orders, chain.orders);
    EXPECT_EQ(after.listings.at(chair).stock, 5);
    EXPECT_EQ(after.listings.at(chair).price, 2 * kQuen);
}

TEST_F(MarketTx, AReceiptAtTheTwelfthAskCountsAndNoneByThenSyncsNothing)
{
    const std::string market = deployMarket("open");
    state->book()->_zetContract(QString::fromStdString(market));
    fund(own(), 10 * kQuen);

    node->inject("eth_getTransactionReceipt", test::OwnChainStub::Fault::nullResult(11));
    ASSERT_TRUE(call(Market::listCall(kQuen, 2, 86400, ListingCard{QStringLiteral("vase")}.encode()),
                     QStringLiteral("putting it up")))
        << state->status().toStdString();
    EXPECT_EQ(node->count("eth_getTransactionReceipt"), 12);
    ASSERT_EQ(state->book()->listings().size(), 1U);
    EXPECT_EQ(state->book()->listings().front().card.t, QStringLiteral("vase"));

    node->clearRequests();
    node->inject("eth_getTransactionReceipt", test::OwnChainStub::Fault::nullResult(12));
    EXPECT_FALSE(call(Market::listCall(kQuen, 2, 86400, {}), QStringLiteral("putting it up")));
    EXPECT_EQ(state->status(), QStringLiteral("still waiting for a block — pull to refresh"));
    EXPECT_FALSE(state->busy());
    EXPECT_EQ(node->count("eth_getLogs"), 0);
    // It was mined all the same: the next sync finds it.
    await(state->_sync());
    EXPECT_EQ(state->book()->listings().size(), 2U);
}

TEST_F(MarketTx, ASendWhoseAnswerWasLostIsFoundByItsHashAndPaidOnce)
{
    const std::string market = deployMarket("open");
    state->book()->_zetContract(QString::fromStdString(market));
    const std::int64_t lamp = list(market, 2, kQuen, 3);
    fund(own(), 10 * kQuen);
    const BigInt sellerBefore = balance(who(2));

    node->inject("eth_sendRawTransaction", test::OwnChainStub::Fault::lostAnswer());
    ASSERT_TRUE(call(Market::withId(Market::order(), lamp), QStringLiteral("paying the seller"), kQuen))
        << state->status().toStdString();
    EXPECT_EQ(onChain(market).orders.size(), 1U);
    EXPECT_EQ(balance(who(2)) - sellerBefore, kQuen);
    EXPECT_EQ(node->count("eth_sendRawTransaction"), 1);
    EXPECT_EQ(relay->count("eth_sendRawTransaction"), 0);
}

TEST_F(MarketTx, RefusalsBeforeSigningSendNothing)
{
    const std::string market = deployMarket("open");
    fund(own(), 10 * kQuen);
    const QString data = Market::listCall(kQuen, 1, 86400, {});

    // No contract known.
    EXPECT_FALSE(call(data, QStringLiteral("putting it up")));
    EXPECT_EQ(state->status(), QStringLiteral("no market contract found on this chain"));

    // A code read that fails shows like any failure, before anything is signed.
    state->book()->_zetContract(QString::fromStdString(market));
    node->inject("eth_getCode", test::OwnChainStub::Fault::rpcError(-32000, "Exception: the node is restarting"));
    EXPECT_FALSE(call(data, QStringLiteral("putting it up")));
    EXPECT_EQ(state->status(), QStringLiteral("the node is restarting"));
    EXPECT_FALSE(state->busy());

    // The feed has not given its chain id yet: nothing is signed for chain 0.
    feedSays(0);
    EXPECT_FALSE(call(data, QStringLiteral("putting it up")));
    EXPECT_EQ(state->status(), QStringLiteral("the chain has not answered yet, so nothing was sent — try again in a moment"));
    // A node or relay that answers for another chain (Ethereum's id: the same key's coins there).
    for (const std::int64_t other : {std::int64_t(1), std::int64_t(-12)}) {
        feedSays(other);
        EXPECT_FALSE(call(data, QStringLiteral("putting it up")));
        EXPECT_EQ(state->status(), QStringLiteral("the node answers for another chain")) << other;
        EXPECT_FALSE(state->busy());
    }
    // A price that would take the balance as fee.
    feedSays(79791, Json{{"minGasPrice", "99999999999999999999999"}});
    EXPECT_FALSE(call(data, QStringLiteral("putting it up")));
    EXPECT_TRUE(state->status().startsWith(QStringLiteral("the fee is too high: "))) << state->status().toStdString();
    EXPECT_TRUE(state->status().endsWith(QStringLiteral(" QUEN at 99999999999999.999999999 gwei a unit of gas, and this "
                                                        "app pays at most 1000 gwei on this chain — nothing was signed")))
        << state->status().toStdString();
    feedSays(79791);

    // A contract with no code: a left-over address; the book is emptied.
    state->book()->_zetContract(who(5));
    EXPECT_FALSE(call(data, QStringLiteral("putting it up")));
    EXPECT_TRUE(state->status().startsWith(QStringLiteral("nothing was sent. The market this app was pointing at does not "
                                                          "exist on this chain")));

    // Without a wallet there is nobody to sign.
    state->use(root.get(), feed.get(), nullptr);
    state->book()->_zetContract(QString::fromStdString(market));
    EXPECT_FALSE(call(data, QStringLiteral("putting it up")));
    EXPECT_EQ(state->status(), QStringLiteral("unlock your wallet first"));

    EXPECT_EQ(node->count("eth_sendRawTransaction"), 0);
    EXPECT_EQ(onChain(market).listings.size(), 0U);
}

// A buy the balance cannot cover: the node refuses it, and the status says so in plain words and
// that nothing was sent, instead of the node's own formula.
TEST_F(MarketTx, ABuyTheBalanceCannotCoverSaysNothingWasSent)
{
    const std::string market = deployMarket("open");
    state->book()->_zetContract(QString::fromStdString(market));
    const std::int64_t lamp = list(market, 2, kQuen, 3);
    fund(own(), kQuen / 2);
    await(state->_sync());
    ASSERT_NE(state->book()->listing(lamp), nullptr);
    answering(state->_buy(*state->book()->listing(lamp)), true);
    EXPECT_EQ(state->status(), QStringLiteral("this account does not hold enough for the price and the gas — nothing was sent"));
    EXPECT_FALSE(state->busy());
    EXPECT_EQ(onChain(market).orders.size(), 0U);
    EXPECT_EQ(balance(own()), kQuen / 2);
}

// Once a buy was handed to the chain, "nothing was sent" is said only on the chain's own refusal:
// an answer lost on its way back while the chain does not show the transaction yet may still end
// in a mined order, and a second buy would pay twice.
TEST_F(MarketTx, ABuyWhoseAnswerWasLostNeverSaysNothingWasSent)
{
    const std::string market = deployMarket("open");
    state->book()->_zetContract(QString::fromStdString(market));
    const std::int64_t lamp = list(market, 2, kQuen, 3);
    fund(own(), kQuen * 5);
    await(state->_sync());
    ASSERT_NE(state->book()->listing(lamp), nullptr);
    struct Case {
        const char *what;
        test::OwnChainStub::Fault send;
        QString ends;
        bool nothingSent;
    };
    const Case cases[] = {
        {"the answer lost on its way back, the chain not showing it yet",
         test::OwnChainStub::Fault::http(502, "bad gateway"),
         QStringLiteral(" — it may still reach the chain: refresh before you try again"), false},
        {"the chain's own refusal", test::OwnChainStub::Fault::rpcError(-32000, "Exception: nonce too low"),
         QStringLiteral("nonce too low — nothing was sent"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both routes to the chain answer so.
        for (test::OwnChainStub *peer : {node, relay}) {
            peer->inject("eth_sendRawTransaction", c.send);
            peer->inject("eth_getTransactionByHash", test::OwnChainStub::Fault::nullResult());
        }
        answering(state->_buy(*state->book()->listing(lamp)), true);
        EXPECT_TRUE(state->status().endsWith(c.ends)) << state->status().toStdString();
        EXPECT_EQ(state->status().contains(QStringLiteral("nothing was sent")), c.nothingSent)
            << state->status().toStdString();
        EXPECT_FALSE(state->busy());
    }
    EXPECT_EQ(onChain(market).orders.size(), 0U);
}

TEST_F(MarketTx, TheTradingBalanceIsTheAccountsInTheOpenMarket)
{
    // As the wallet shows it: 4 decimals, cut.
    fund(own(), BigInt("99999999500000000000"));
    await(state->_leesHandelsSaldo());
    EXPECT_EQ(state->balanceText(), QStringLiteral("99.9999"));
    fund(own(), 3 * kQuen + kQuen / 4);
    await(state->_leesHandelsSaldo());
    EXPECT_EQ(state->balanceText(), QStringLiteral("3.2500"));
    EXPECT_EQ(state->balanceAddress(), own());
    node->inject("eth_getBalance", test::OwnChainStub::Fault::rpcError(-32000, "busy"));
    await(state->_leesHandelsSaldo());
    EXPECT_EQ(state->balanceText(), QString());
    EXPECT_EQ(state->balanceAddress(), own());
    EXPECT_FALSE(state->balanceReading());
}

// The hidden market: the shop (market key 0) pays its own gas.
class HiddenMarketTx : public test::MarketScreen {
protected:
    HiddenMarketTx()
    {
        overTheOnion();
        market = deployMarket("hidden");
        state->book()->_zetContract(QString::fromStdString(market));
        poolOf(*root).ontgrendel(test::seedOf(kPhrase));
    }
    ~HiddenMarketTx() override { poolOf(*root).vergrendel(); }

    // The pool's one note.
    void poolHolds(std::int64_t units)
    {
        poolOf(*root).vergeet(Bytes(32, 0x22));
        poolOf(*root).onthoud(noteOf(units, 0x21));
        ASSERT_EQ(poolOf(*root).total(), units);
    }
    BigInt need(const BigInt &value = 0) const { return BigInt(MarketSectionState::kGas) * kGasPrice + value; }

    std::string market;
};

TEST_F(HiddenMarketTx, TheShopsGasDialogOffersThePoolOnlyWhenItHoldsTheDenomination)
{
    ASSERT_TRUE(state->verborgen());
    const QString shop = marketAddress(0);
    ASSERT_EQ(state->_handelsadres(), shop);
    const QString data = Market::listCall(kQuen, 1, 86400, {});

    struct Case {
        const char *name;
        std::int64_t pool;
        BigInt value;      // the call's value: a refund needs the order's price on the shop
        BigInt has;        // what the shop holds
        QString shortText;
        QString take;      // the denomination the pool offers; "" when it offers the open send
    };
    const Case cases[] = {
        {"one wei short, pool of 99999", 99999, 0, need() - 1, QStringLiteral("0.000001"), QString()},
        {"one wei short, pool of 100000", 100000, 0, need() - 1, QStringLiteral("0.000001"), QStringLiteral("0.1")},
        // 5 QUEN and 250000 gas at 1 gwei: the smallest denomination that covers it is 10 QUEN.
        {"a refund of 5 QUEN from an empty shop", 10000000, 5 * kQuen, 0, QStringLiteral("5.00025"), QStringLiteral("10")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        poolHolds(c.pool);
        fund(shop, c.has);
        node->clearRequests();
        bool sent = true;
        const QVariantMap asked =
            answering(state->_call(data, QStringLiteral("giving it back"), MarketSectionState::kGas, std::nullopt, c.value),
                      false, &sent);
        EXPECT_FALSE(sent);
        EXPECT_EQ(asked["title"], QStringLiteral("YOUR SHOP NEEDS GAS"));
        EXPECT_EQ(asked["no"], QStringLiteral("NOT NOW"));
        const QString text = asked["text"].toString();
        EXPECT_TRUE(text.contains(QStringLiteral("and it is short ") + c.shortText + QStringLiteral(" QUEN.\n\n")))
            << text.toStdString();
        if (c.take.isEmpty()) {
            EXPECT_EQ(asked["yes"], QStringLiteral("SEND IT IN THE OPEN"));
            EXPECT_TRUE(text.contains(QStringLiteral("The pool on this device holds ") + qmkText(c.pool)));
        } else {
            EXPECT_EQ(asked["yes"], QStringLiteral("FROM THE POOL"));
            EXPECT_TRUE(text.contains(QStringLiteral("Take ") + c.take + QStringLiteral(" QUEN out of the pool")));
        }
        EXPECT_EQ(state->status(), QStringLiteral("your shop address is short ") + c.shortText
                                       + QStringLiteral(" QUEN for the gas. It is not the account at the top of the wallet "
                                                        "— a shop has its own."));
        EXPECT_EQ(node->count("eth_sendRawTransaction"), 0);
        EXPECT_TRUE(state->dialog().isEmpty());
    }

    // Exactly enough: no dialog; the shop's send must go through Tor, which this device lacks now.
    torForgotten();
    fund(shop, need());
    bool sent = true;
    const QVariantMap asked = answering(state->_call(data, QStringLiteral("putting it up")), true, &sent);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(sent);
    EXPECT_EQ(state->status(), QStringLiteral("this must go through Tor, and this device has no onion address or pass yet"));
    EXPECT_FALSE(state->busy());
    EXPECT_EQ(node->count("eth_sendRawTransaction"), 0);
}

TEST_F(HiddenMarketTx, TheOpenTopUpSendsTheDenominationFromTheAccountAndSaysWhenItWasRefused)
{
    const QString shop = marketAddress(0);
    fund(own(), 10 * kQuen);
    fund(shop, 0);
    poolHolds(99999);

    bool filled = false;
    QVariantMap asked = answering(state->_vulWinkelBij(shop, 0, need()), true, &filled);
    EXPECT_EQ(asked["yes"], QStringLiteral("SEND IT IN THE OPEN"));
    EXPECT_TRUE(filled) << state->status().toStdString();
    EXPECT_EQ(balance(shop), BigInt(100000) * weiPerUnit());
    EXPECT_FALSE(state->busy());

    // A top-up the chain refused is not "on its way".
    node->inject("eth_getTransactionReceipt", test::OwnChainStub::Fault{std::nullopt, Json{{"status", "0x0"}}});
    asked = answering(state->_vulWinkelBij(shop, 0, need()), true, &filled);
    EXPECT_FALSE(filled);
    EXPECT_EQ(state->status(), QStringLiteral("the chain refused the gas for your shop, so nothing arrived there"));

    // No receipt in twelve asks: on its way.
    node->inject("eth_getTransactionReceipt", test::OwnChainStub::Fault::nullResult(12));
    asked = answering(state->_vulWinkelBij(shop, 0, need()), true, &filled);
    EXPECT_FALSE(filled);
    EXPECT_EQ(state->status(), QStringLiteral("the gas is on its way — try again in a moment"));
    EXPECT_FALSE(state->busy());

    // More short than the pool's largest denomination: refused before anything moves.
    node->clearRequests();
    const QVariantMap none = answering(state->_vulWinkelBij(shop, 0, 1001 * kQuen), true, &filled);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_FALSE(filled);
    EXPECT_TRUE(state->status().startsWith(QStringLiteral("your shop address is short 1001 QUEN")))
        << state->status().toStdString();
    EXPECT_EQ(node->count("eth_sendRawTransaction"), 0);
}

TEST_F(HiddenMarketTx, APoolPayoutWithoutTorSaysSo)
{
    poolHolds(1000000);
    torForgotten();
    routes.mark();
    bool filled = true;
    const QVariantMap asked = answering(state->_vulWinkelBij(marketAddress(0), 0, need()), true, &filled);
    EXPECT_EQ(asked["yes"], QStringLiteral("FROM THE POOL"));
    EXPECT_FALSE(filled);
    EXPECT_EQ(state->status(), QStringLiteral("the pot needs Tor, and it is not through right now. Without it the node "
                                              "would see where this came from, which is the link the pot exists to break."));
    EXPECT_FALSE(state->busy());
    // Nothing of it, nor anything it set off, went in the open instead.
    EXPECT_EQ(outsideTheOnionOnceDone(), "(none)");
}

TEST_F(HiddenMarketTx, LeftoversAreTheOrderAddressesBalancesAndTheSweepGoesOnPastAFailure)
{
    const std::int64_t lamp = list(market, 2, kQuen / 4, 10);
    const QString one = marketAddress(1);
    const QString two = marketAddress(2);
    orderFrom(market, one, lamp, kQuen / 4);
    orderFrom(market, two, lamp, kQuen / 4);
    orderFrom(market, one, lamp, kQuen / 4);
    fund(one, BigInt(350000) * weiPerUnit());
    fund(two, BigInt(40) * weiPerUnit());
    await(state->_sync());
    ASSERT_EQ(state->book()->orders().size(), 3U);

    await(state->_leesRestjes());
    const std::vector<std::pair<QString, BigInt>> expected{{one, BigInt(350000) * weiPerUnit()},
                                                           {two, BigInt(40) * weiPerUnit()}};
    EXPECT_EQ(state->restjes(), expected);
    ASSERT_EQ(state->leftovers().size(), 2);
    // Exact, in the wallet's form of the address: a leftover below a ten-thousandth does not read
    // as 0.0000.
    EXPECT_EQ(state->leftovers()[0].toMap()["amount"], QStringLiteral("0.35 QUEN"));
    EXPECT_EQ(state->leftovers()[1].toMap()["amount"], QStringLiteral("0.00004 QUEN"));
    EXPECT_EQ(state->leftovers()[1].toMap()["short"], shortAddress(two));

    // The freeze closes deposits: the sweep only says so.
    feedSays(79791, Json{{"haltHeight", 1}, {"frozen", true}});
    const std::optional<QString> closed = feed->bevriezing().stortenDicht();
    ASSERT_TRUE(closed.has_value());
    await(state->_veegRestjes());
    EXPECT_EQ(state->status(), *closed);
    feedSays(79791);

    // Without Tor the deposit from address 1 cannot go (said before anything is signed); the
    // sweep goes on to address 2, which holds too little for a denomination.
    torForgotten();
    node->clearRequests();
    await(state->_veegRestjes());
    EXPECT_EQ(state->status(), QStringLiteral("this must go through Tor, and this device has no onion address or pass yet"));
    EXPECT_FALSE(state->busy());
    EXPECT_EQ(node->count("eth_sendRawTransaction"), 0);
    EXPECT_EQ(state->restjes(), expected);
    torBack();

    // Only dust: nothing in whole denominations.
    fund(one, 0);
    await(state->_leesRestjes());
    await(state->_veegRestjes());
    EXPECT_EQ(state->status(), QStringLiteral("nothing could go back in whole denominations"));
}

TEST_F(HiddenMarketTx, CopiesPutTheAddressOrChatIdOnTheClipboardWithTheirNote)
{
    const ListingCard card{QStringLiteral("shirt"), {}, {}, test::bob().id()};
    const std::int64_t shirt = list(market, 2, kQuen / 10, 5, card);
    const std::int64_t mute = list(market, 2, kQuen / 10, 5);
    await(state->_sync());
    QClipboard *clipboard = QGuiApplication::clipboard();
    ASSERT_NE(clipboard, nullptr);

    // In the own chain's form: pasted into TAKE QUEN OUT's "Where to?" it needs no question about 0x.
    state->copyTradingAddress();
    EXPECT_EQ(clipboard->text(), toDisplayAddress(marketAddress(0)));
    EXPECT_TRUE(clipboard->text().startsWith(QStringLiteral("qmk1")));
    EXPECT_EQ(state->status(), QStringLiteral("trading address copied — take QUEN out of the pot to it to fill it"));

    // Nothing to copy leaves the clipboard and the status as they were.
    struct Case {
        const char *name;
        std::int64_t listing;
        QString clipboard;   // what is on it afterwards
        QString status;
    };
    const QString before = state->status();
    const QString copied = QStringLiteral("the seller's chat id is on your clipboard — ask them anything before you pay, in CHAT");
    const QString untouched = QStringLiteral("untouched");
    const Case cases[] = {
        {"a listing without the seller's chat id", mute, untouched, before},
        {"a listing the book does not hold", 99, untouched, before},
        {"a listing with it", shirt, test::bob().id(), copied},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clipboard->setText(untouched);
        state->copyChatId(c.listing);
        EXPECT_EQ(clipboard->text(), c.clipboard);
        EXPECT_EQ(state->status(), c.status);
    }
}

// The hidden market end to end: the node's onion service is the stub again, reached through the
// SOCKS5 test server with the device pass; the pool's model is joined to the stub's anvil, and the
// stub routes the pool's own requests to it.
class HiddenMarketOverTor : public HiddenMarketTx {
protected:
    static inline const QString kPool = QStringLiteral("0x00000000000000000000000000000000000e4d21");

    HiddenMarketOverTor()
    {
        poolChain.join(&anvil());
        poolChain.attach(node);
        poolChain.setGasPrice(kGasPrice);
        poolChain.setFundsChecked(true);
        node->routeTo(kPool, poolChain.url());
    }

    // The chat screen in a window over this test's wallet and its chat store.
    void loadChat(test::QmlScene &scene, ChatPanelState *&model)
    {
        scene.engine().rootContext()->setContextProperty(QStringLiteral("testRoot"), root.get());
        scene.engine().rootContext()->setContextProperty(QStringLiteral("testFeed"), feed.get());
        scene.engine().rootContext()->setContextProperty(QStringLiteral("testWallet"), wallet);
        scene.engine().rootContext()->setContextProperty(QStringLiteral("testBook"), &chatOf(*root));
        ASSERT_TRUE(scene.load("ChatPanel { anchors.fill: parent; root: testRoot; feed: testFeed; wallet: testWallet; "
                               "book: testBook }",
                               {760, 640}));
        model = qobject_cast<ChatPanelState *>(scene.find(QStringLiteral("chatPanel"))->property("model").value<QObject *>());
        ASSERT_NE(model, nullptr);
    }

    struct Send {
        QString to;
        bool overOnion;   // with the device pass, as only the onion service is asked
    };
    // The raw transactions the node received since its requests were cleared, in order.
    std::vector<Send> sends() const
    {
        std::vector<Send> out;
        for (const auto &request : node->requests()) {
            const std::vector<nlohmann::json> all = request.batch ? std::vector<nlohmann::json>(request.json.begin(), request.json.end())
                                                                  : std::vector<nlohmann::json>{request.json};
            for (const nlohmann::json &one : all) {
                if (one.value("method", std::string()) != "eth_sendRawTransaction")
                    continue;
                const test::ReadLegacyTx tx =
                    test::readLegacyTx(QString::fromStdString(one["params"][0].get<std::string>()));
                out.push_back({QStringLiteral("0x") + bytesToHex(tx.to), request.header("X-QM-Key") == kPass});
            }
        }
        return out;
    }

    // A Messenger as the feed's gas-free lane, the chat store open, and 10 QUEN in the pool (with
    // the pool's library loaded); the messenger's address.
    QString withMessengerAndPool()
    {
        EXPECT_NE(PoolNative::instance(), nullptr) << PoolNative::laadFout().value_or(QString()).toStdString();
        const QString messenger = QString::fromStdString(test::deployContract(anvil().url(), QStringLiteral("Messenger")));
        feedWithMessenger(messenger);
        chatOf(*root).ontgrendel(test::seedOf(kPhrase));
        poolGets10();
        return messenger;
    }

    // 10 QUEN put into the pool from a key of its own, and found settled by the wallet's scan.
    void poolGets10()
    {
        const WalletKey depositor = WalletKey::generate();
        poolChain.fund(depositor._adresMet(WalletKey::addressDomain()), 11 * kQuen);
        std::optional<PoolActions> actions = state->_potActies();
        ASSERT_TRUE(actions.has_value());
        await(actions->deposit(depositor, 10'000'000, Route::ordinary));
        await(poolOf(*root).scan(ChatIdentity::fromSeed(test::seedOf(kPhrase)), Route::ordinary));
        ASSERT_EQ(poolOf(*root).total(), 10'000'000);
    }

    // A messenger as the feed's gas-free lane, the chat open, and the hidden shop's first listing:
    // a cap at 1 QUEN, put up through the form.
    void theShopListsACap(QString &messenger)
    {
        messenger = QString::fromStdString(test::deployContract(anvil().url(), QStringLiteral("Messenger")));
        feedWithMessenger(messenger);
        chatOf(*root).ontgrendel(test::seedOf(kPhrase));
        await(chatOf(*root).gelezen());
        fund(marketAddress(0), 10 * kQuen);
        state->setProperty("nameText", QStringLiteral("cap"));
        state->setProperty("priceText", QStringLiteral("1"));
        routes.mark();
        await(state->_list());
        ASSERT_EQ(state->status(), QString());
        EXPECT_EQ(outsideTheOnionOnceDone(), "(none)");
    }

    test::PoolChain poolChain;
};

TEST_F(HiddenMarketOverTor, APurchaseIsPaidFromThePoolOverTheOnionAndItsChangeGoesBack)
{
    const QString messenger = withMessengerAndPool();
    ASSERT_FALSE(HasFatalFailure());

    // Slots 1, 2 and 4 bought before (their addresses hold nothing now): slot 3 is the free one.
    const BigInt price = kQuen * 35 / 100;
    const ListingCard card{QStringLiteral("shirt"), {}, {}, test::bob().id()};
    const std::int64_t shirt = list(market, 2, price, 5, card);
    for (std::uint32_t slot : {1U, 2U, 4U}) {
        orderFrom(market, marketAddress(slot), shirt, price);
        fund(marketAddress(slot), 0);
    }
    await(state->_sync());
    ASSERT_EQ(state->_vrijKoopNummer(), std::optional<int>(3));
    const QString three = marketAddress(3);
    ASSERT_EQ(balance(three), 0);

    // 0.35 QUEN and its gas: the pool pays out 1 QUEN to slot 3's address, which pays the seller.
    const BigInt sellerBefore = balance(who(2));
    node->clearRequests();
    routes.mark();
    state->setBuyMessage(QStringLiteral("size M"));
    answering(state->_buy(*state->book()->listing(shirt)), true);
    EXPECT_EQ(balance(who(2)) - sellerBefore, price);
    ASSERT_EQ(poolChain.paidOut().size(), 1U);
    EXPECT_EQ(QStringLiteral("0x") + poolChain.paidOut()[0].address, three);
    EXPECT_EQ(poolChain.paidOut()[0].amount, 1'000'000U);
    // The pool's book knows at once: the 10 QUEN note is spent, its change (9 QUEN less the fee)
    // is held, without FIND MY NOTES.
    for (const OwnedNote &held : poolOf(*root).notes())
        EXPECT_NE(held.value, 10'000'000);
    EXPECT_LT(poolOf(*root).total(), 9'000'000);
    EXPECT_GT(poolOf(*root).total(), 8'900'000);
    const std::vector<Order> bought = state->book()->ordersOfAny({three});
    ASSERT_EQ(bought.size(), 1U);
    EXPECT_EQ(state->tab(), 1);
    EXPECT_EQ(state->status(), QStringLiteral("order #") + QString::number(bought[0].id)
                                   + QStringLiteral(" placed, and the seller has your message"));
    EXPECT_FALSE(state->busy());

    // The payout and the order went over the onion only; the note on the gas-free lane.
    const std::vector<Send> sent = sends();
    ASSERT_EQ(sent.size(), 3U);
    EXPECT_EQ(sent[0].to, kPool);
    EXPECT_EQ(sent[1].to, QString::fromStdString(market));
    EXPECT_TRUE(sent[0].overOnion);
    EXPECT_TRUE(sent[1].overOnion);
    EXPECT_EQ(sent[2].to, messenger);
    // Nothing of the purchase, nor anything it set off, went outside the onion.
    EXPECT_EQ(outsideTheOnionOnceDone(), "(none)");

    // The note reaches the seller from slot 3's order identity and is kept with order number 3.
    const std::optional<Envelope> note = lastNote(messenger, test::bob());
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->text, Bestelbericht::kop(bought[0].id) + QStringLiteral(" size M"));
    EXPECT_EQ(note->from, ChatIdentity::voorBestelling(test::seedOf(kPhrase), 3).id());
    const std::vector<ChatMessage> kept = chatOf(*root).bijBestelling(bought[0].id);
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept[0].ord, std::optional<std::int64_t>(3));

    // The change, 0.65 QUEN less the order's gas, shows as left on slot 3's address.
    const BigInt change = balance(three);
    EXPECT_GT(change, kQuen * 64 / 100);
    EXPECT_LT(change, kQuen * 65 / 100);
    const std::vector<std::pair<QString, BigInt>> left{{three, change}};
    EXPECT_EQ(state->restjes(), left);

    // Swept back over the onion: 0.6 QUEN in whole denominations, the deposit's gas off the rest.
    std::optional<PoolActions> actions = state->_potActies();
    ASSERT_TRUE(actions.has_value());
    const BigInt gas = actions->stortingsGas(600'000);
    const std::int64_t dust = static_cast<std::int64_t>((change - BigInt(600'000) * weiPerUnit() - gas) / weiPerUnit());
    node->clearRequests();
    routes.mark();
    await(state->_veegRestjes());
    EXPECT_EQ(state->status(), QStringLiteral("0.6 QUEN back in the pot, ") + qmkText(dust)
                                   + QStringLiteral(" QUEN left as dust"));
    EXPECT_FALSE(state->busy());
    EXPECT_EQ(outsideTheOnionOnceDone(), "(none)");
    ASSERT_EQ(sends().size(), 1U);
    EXPECT_EQ(sends()[0].to, kPool);
    EXPECT_TRUE(sends()[0].overOnion);
    ASSERT_TRUE(poolChain.txs().back().ok) << poolChain.txs().back().why;
    // The deposit paid its own gas (within a byte's of what the sweep reckoned with: the payloads
    // differ in their random bytes).
    const BigInt paid = BigInt(PoolActions::potGasVoor(poolChain.txs().back().data)) * kGasPrice;
    EXPECT_EQ(balance(three), change - BigInt(600'000) * weiPerUnit() - paid);
    EXPECT_LT(paid > gas ? paid - gas : gas - paid, weiPerUnit());
    EXPECT_EQ(poolOf(*root).pendingTotal(), 600'000);
    const std::vector<std::pair<QString, BigInt>> dustLeft{{three, balance(three)}};
    EXPECT_EQ(state->restjes(), dustLeft);
    chatOf(*root).vergrendel();
}

// BUY ONE in the hidden market, paid out of the pool, and the device's own node comes back while
// the sheet is open: the payout, the order, the pool's look at the note the payout spent and the
// change it left, the market read again and the note to the seller all go through Tor alone.
TEST_F(HiddenMarketOverTor, APurchasePaidFromThePoolAndAllItSetsOffGoThroughTor)
{
    const QString messenger = withMessengerAndPool();
    ASSERT_FALSE(HasFatalFailure());
    const BigInt price = kQuen * 35 / 100;
    const std::int64_t shirt = list(market, 2, price, 5, ListingCard{QStringLiteral("shirt"), {}, {}, test::bob().id()});
    await(state->_sync());
    ASSERT_NE(state->book()->listing(shirt), nullptr);

    routes.mark();
    state->setBuyMessage(QStringLiteral("size M"));
    state->buy(shirt);
    WAIT_FOR(!state->dialog().isEmpty(), 60000);
    localNode(true);
    state->answerDialog(true);
    WAIT_FOR(MarketSectionState::lopend() == 0 && !state->busy(), 120000)
        << state->status().toStdString();
    ASSERT_EQ(poolChain.paidOut().size(), 1U);
    const std::map<std::int64_t, Order> bought = onChain(market).orders;
    ASSERT_EQ(bought.size(), 1U) << state->status().toStdString();
    EXPECT_EQ(bought.begin()->second.b.toLower(), marketAddress(1));
    EXPECT_EQ(state->status(), QStringLiteral("order #") + QString::number(bought.begin()->first)
                                   + QStringLiteral(" placed, and the seller has your message"));
    // The pool's book learnt at once that the 10 QUEN note is spent, and asked it through Tor.
    for (const OwnedNote &held : poolOf(*root).notes())
        EXPECT_NE(held.value, 10'000'000);
    EXPECT_GE(routes.overTheOnion("eth_getStorageAt"), 1);
    EXPECT_EQ(outsideTheOnionOnceDone(), "(none)");
    chatOf(*root).vergrendel();
}

// BUY ONE in the hidden market with a note to the seller, and the note's answer is lost on its way
// back while the chain cannot be asked about it: it may have gone. The market says so and where it
// waits; the seller's conversation in CHAT holds it in its composer (it said the app had closed
// while it went out, and a send of the market's own was taken for one the end of the program had
// cut short), and sent from there it goes as the same transaction, once, through Tor alone
// though the device's own node is back.
TEST_F(HiddenMarketOverTor, ANoteWhoseAnswerWasLostWaitsInChatAndGoesOnceThroughTheOnion)
{
    const QString messenger = withMessengerAndPool();
    ASSERT_FALSE(HasFatalFailure());
    ChatBook &chat = chatOf(*root);
    const BigInt price = kQuen * 35 / 100;
    const std::int64_t shirt = list(market, 2, price, 5, ListingCard{QStringLiteral("shirt"), {}, {}, test::bob().id()});
    await(state->_sync());
    ASSERT_NE(state->book()->listing(shirt), nullptr);

    // The note reaches the chain; its answer, and every look-up of it, is lost on the way back.
    bool cut = false;
    node->setRequestHook([&](const test::OwnChainStub::Request &request) {
        if (cut || request.methods != std::vector<std::string>{"eth_sendRawTransaction"})
            return;
        const test::ReadLegacyTx tx = test::readLegacyTx(QString::fromStdString(request.json["params"][0].get<std::string>()));
        if ((QStringLiteral("0x") + bytesToHex(tx.to)).compare(messenger, Qt::CaseInsensitive) != 0)
            return;
        cut = true;
        node->inject("eth_sendRawTransaction", test::OwnChainStub::Fault::lostOnTheWayBack());
        node->inject("eth_getTransactionByHash", test::OwnChainStub::Fault::http(502, "bad gateway", -1));
    });
    routes.mark();
    state->setBuyMessage(QStringLiteral("size M"));
    state->buy(shirt);
    WAIT_FOR(!state->dialog().isEmpty(), 60000);
    state->answerDialog(true);
    WAIT_FOR(MarketSectionState::lopend() == 0 && !state->busy(), 120000) << state->status().toStdString();
    node->setRequestHook({});
    node->clearFaults();
    ASSERT_TRUE(cut) << state->status().toStdString();
    const std::map<std::int64_t, Order> bought = onChain(market).orders;
    ASSERT_EQ(bought.size(), 1U) << state->status().toStdString();
    const std::int64_t order = bought.begin()->first;
    const QString note = Bestelbericht::kop(order) + QStringLiteral(" size M");
    // The onion failed last, so the screen shows the open market meanwhile; with the onion's next
    // answer it shows the hidden one again, with what became of the note.
    torBack();
    EXPECT_EQ(state->status(), QStringLiteral("order #") + QString::number(order)
                                   + QStringLiteral(" is placed and the seller has been paid; ") + Bestelbericht::kMisschienWeg);
    EXPECT_EQ(state->buyMessage(), QString()) << "sent from the market again, it could arrive twice";
    // It reached the chain once, over the onion; it is written down, not recorded as sent.
    ASSERT_EQ(chat.onderweg().size(), 1U);
    const ChatOnderweg waiting = chat.onderweg().begin()->second;
    EXPECT_EQ(waiting.text, note);
    EXPECT_TRUE(waiting.torOnly);
    EXPECT_TRUE(chat.bijBestelling(order).empty());
    EXPECT_TRUE(onionSendHashes().contains(waiting.eerste.toLower()));
    EXPECT_EQ(outsideTheOnionOnceDone(), "(none)");
    const std::optional<Envelope> went = lastNote(messenger, test::bob());
    ASSERT_TRUE(went.has_value());
    EXPECT_EQ(went->text, note);

    // CHAT: the seller's conversation (from the order's identity) holds it in its composer. The
    // device's own node is back meanwhile.
    localNode(true);
    test::QmlScene scene;
    ChatPanelState *model = nullptr;
    ASSERT_NO_FATAL_FAILURE(loadChat(scene, model));
    model->openConversation(waiting.conversation);
    scene.settle();
    WAIT_FOR_EQ(scene.text(QStringLiteral("composerField")), note, 60000);
    EXPECT_TRUE(scene.text(QStringLiteral("streamStatusText")).startsWith(QStringLiteral("it may have gone out (")))
        << scene.text(QStringLiteral("streamStatusText")).toStdString();
    EXPECT_TRUE(scene.text(QStringLiteral("streamStatusText"))
                    .endsWith(QStringLiteral(") — send it again and it goes as the same message, so it never arrives twice")));
    scene.screenshot(QStringLiteral("chat_order_note_that_may_have_gone"));

    // Sent from there: the same transaction, once more over the onion, and recorded once.
    node->clearRequests();
    routes.mark();
    QQuickItem *send = scene.find(QStringLiteral("composerSend"));
    ASSERT_TRUE(send && send->isVisible());
    QTest::mouseClick(scene.window(), Qt::LeftButton, Qt::NoModifier,
                      send->mapToScene(QPointF(send->width() / 2, send->height() / 2)).toPoint());
    WAIT_FOR(chat.onderweg().empty(), 60000) << scene.text(QStringLiteral("streamStatusText")).toStdString();
    WAIT_FOR(ChatPanelState::lopend() == 0, 60000);
    scene.settle();
    const std::vector<Send> again = sends();
    ASSERT_EQ(again.size(), 1U);
    EXPECT_EQ(again[0].to.toLower(), messenger.toLower());
    EXPECT_TRUE(again[0].overOnion);
    EXPECT_EQ(onionSendHashes(), QStringList{waiting.eerste.toLower()}) << "the same transaction";
    // Nor was the chain asked about it in the open. (The chat's own reading of its conversations
    // goes its own way.)
    EXPECT_EQ(askedInTheOpen({waiting.eerste}), std::vector<std::string>{});
    EXPECT_EQ(model->status(), QString());
    EXPECT_EQ(scene.text(QStringLiteral("composerField")), QString());
    const std::vector<ChatMessage> kept = chat.bijBestelling(order);
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept[0].text, note);
    // The seller has it once.
    const auto logs = await(api.quenmarkLogs(Messenger::topic(), Route::ordinary, messenger));
    EXPECT_EQ(logs.size(), 1U);
    scene.screenshot(QStringLiteral("chat_order_note_sent_again"));
    WAIT_FOR(ChatPanelState::lopend() == 0, 60000);
    chat.vergrendel();
}

// The shop's gas FROM THE POOL, while the node never shows the coin on the shop's address (its
// balance stays 0 however long it is asked): the payout's receipt says the chain took it, so the
// pool's book knows at once what it spent and what came back as change. Every note the book holds
// is one the chain holds unspent, and the status says the coin has not landed yet.
TEST_F(HiddenMarketOverTor, APoolPayoutWhoseCoinIsNotSeenToLandLeavesThePoolBookRight)
{
    ASSERT_NE(PoolNative::instance(), nullptr) << PoolNative::laadFout().value_or(QString()).toStdString();
    poolGets10();
    ASSERT_FALSE(HasFatalFailure());
    const QString shop = marketAddress(0);
    fund(shop, 0);
    test::OwnChainStub::Fault nothingThere{std::nullopt, Json("0x0")};
    nothingThere.times = -1;
    node->inject("eth_getBalance", nothingThere);
    routes.mark();
    bool filled = true;
    const QVariantMap asked = answering(state->_vulWinkelBij(shop, 0, need()), true, &filled);
    EXPECT_EQ(asked["yes"], QStringLiteral("FROM THE POOL"));
    EXPECT_FALSE(filled);
    EXPECT_EQ(state->status(), QStringLiteral("the pot payout has not landed yet — try again in a moment"));
    EXPECT_FALSE(state->busy());
    ASSERT_EQ(poolChain.paidOut().size(), 1U);
    ASSERT_TRUE(poolChain.txs().back().ok) << poolChain.txs().back().why;

    const PoolBook &pool = poolOf(*root);
    std::string wrong;
    for (const OwnedNote &note : pool.notes())
        if (!note.pending.isEmpty() || !poolChain.held(note.commitment))
            wrong += qmkText(note.value).toStdString() + (note.pending.isEmpty() ? " spent; " : " waiting; ");
    EXPECT_EQ(wrong, "") << "the book holds notes the chain does not";
    // 10 QUEN less the 0.1 paid out and the payout's fee.
    EXPECT_LT(pool.total(), 9'900'000);
    EXPECT_GT(pool.total(), 9'800'000);
    EXPECT_EQ(outsideTheOnionOnceDone(), "(none)");
}

// The coin left on an order address swept back into the pool while the device's own node answers
// again: the deposit goes through Tor alone, and so does everything asked about it — its sender's
// nonce, and its receipt when the pool's notes are next looked for. Every call since the sweep
// began is in the route log, whatever it names.
TEST_F(HiddenMarketOverTor, ASweepAndWhatIsAskedAboutItGoOverTor)
{
    ASSERT_NE(PoolNative::instance(), nullptr) << PoolNative::laadFout().value_or(QString()).toStdString();
    const QString one = marketAddress(1);
    const std::int64_t lamp = list(market, 2, kQuen / 4, 10);
    orderFrom(market, one, lamp, kQuen / 4);
    fund(one, BigInt(350000) * weiPerUnit());
    await(state->_sync());
    await(state->_leesRestjes());
    ASSERT_EQ(state->restjes().size(), 1U);

    localNode(true);
    node->clearRequests();
    relay->clearRequests();
    routes.mark();
    await(state->_veegRestjes());
    EXPECT_TRUE(state->status().startsWith(QStringLiteral("0.3 QUEN back in the pot"))) << state->status().toStdString();
    EXPECT_EQ(outsideTheOnionOnceDone(), "(none)");
    ASSERT_EQ(poolOf(*root).pendingTotal(), 300'000);
    ASSERT_EQ(onionSendHashes().size(), 1);
    // The pool's next look for its notes, as a payout and the PRIVATE tab take it: the sweep's
    // receipt among what it asks, and nothing of it outside the onion either.
    await(poolOf(*root).scan(ChatIdentity::fromSeed(test::seedOf(kPhrase)), Route::torOnly));
    EXPECT_EQ(poolOf(*root).pendingTotal(), 0);
    EXPECT_EQ(poolOf(*root).total(), 300'000);
    EXPECT_GE(routes.overTheOnion("eth_getTransactionReceipt"), 1);
    EXPECT_EQ(outsideTheOnionOnceDone(), "(none)");
}

TEST_F(HiddenMarketOverTor, TheHiddenShopListsUnderAChatIdOfItsOwnAndReadsWhatIsSentToIt)
{
    QString messenger;
    ASSERT_NO_FATAL_FAILURE(theShopListsACap(messenger));
    const Listing *cap = state->book()->listing(0);
    ASSERT_NE(cap, nullptr);
    // Not the id the user gives their contacts: nothing on the listing points at them.
    const ChatIdentity shop = ChatIdentity::voorWinkel(test::seedOf(kPhrase));
    EXPECT_EQ(cap->card.id, shop.id());
    EXPECT_NE(cap->card.id, ChatIdentity::fromSeed(test::seedOf(kPhrase)).id());
    for (std::int64_t n = 1; n <= 7; ++n)
        EXPECT_NE(cap->card.id, ChatIdentity::voorBestelling(test::seedOf(kPhrase), n).id());

    // A buyer pays and writes to the shop's id: the market's refresh reads it with the shop's
    // identity, and the chat answers from that identity.
    const WalletKey payer = WalletKey::generate();
    orderFrom(market, payer._adresMet(WalletKey::addressDomain()).toLower(), 0, kQuen);
    const ChatIdentity buyer = ChatIdentity::voorBestelling(test::seedOf(test::kPhraseB), 1);
    noteFrom(buyer, cap->card.id, 0, QStringLiteral("size S"), messenger,
             Bestelbericht::bewijs(payer, QString::fromStdString(market), 0, buyer.id()));
    await(state->_sync());
    WAIT_FOR(MarketSectionState::lopend() == 0, 60000);
    WAIT_FOR(!chatOf(*root).scanning(), 60000);
    const QVariantList sold = state->toAnswer();
    ASSERT_EQ(sold.size(), 1);
    EXPECT_EQ(noteRows(sold[0].toMap()), QStringList{chatOf(*root).nameOf(buyer.id()) + QStringLiteral(": size S")});
    const std::vector<ChatMessage> kept = chatOf(*root).bijBestelling(0);
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept[0].ord, std::optional<std::int64_t>(ChatIdentity::kWinkel));
    const QString atShop = gesprekVan(buyer.id(), ChatIdentity::kWinkel);
    EXPECT_EQ(kept[0].peer, atShop);
    EXPECT_EQ(chatOf(*root).bestellingVoor(atShop), std::optional<std::int64_t>(ChatIdentity::kWinkel));
    // The chat screen names the shop's conversation by the order and what it sold.
    {
        ChatPanelState screen;
        screen.setStores(*wallet, chatOf(*root));
        screen.setFeed(feed.get());
        screen.setRoot(root.get());
        screen.openConversation(atShop);
        EXPECT_EQ(screen.streamName(), QStringLiteral("ORDER #0 · cap"));
        EXPECT_TRUE(screen.streamSubtitle().startsWith(ChatPanelState::kAsShopText));
        WAIT_FOR(ChatPanelState::lopend() == 0, 60000);
    }
    WAIT_FOR(ChatPanelState::lopend() == 0, 60000);
    chatOf(*root).vergrendel();
}

// Order ids are public on the chain: a note to the shop's id that names order #0 names the shop's
// conversation by that order only with the proof of the key that paid for it. A stranger's note, a
// note proved by another key and a contact's note each stand as what they are, on the chat screen
// the seller answers from: who wrote, and that it came to the shop. After a restart the buyer's
// conversation is named with its item before MARKET is opened.
TEST_F(HiddenMarketOverTor, AShopConversationIsNamedByAnOrderOnlyOnItsBuyersProof)
{
    QString messenger;
    ASSERT_NO_FATAL_FAILURE(theShopListsACap(messenger));
    const QString shop = ChatIdentity::voorWinkel(test::seedOf(kPhrase)).id();
    ASSERT_EQ(state->book()->listing(0)->card.id, shop);
    const QString contract = QString::fromStdString(market);
    chatOf(*root).addPeer(test::bob().id(), QStringLiteral("bob"));

    const WalletKey payer = WalletKey::generate();
    orderFrom(market, payer._adresMet(WalletKey::addressDomain()).toLower(), 0, kQuen);
    const ChatIdentity buyer = ChatIdentity::voorBestelling(test::seedOf(test::kPhraseB), 1);
    const ChatIdentity stranger = ChatIdentity::fromSeed(Bytes(64, 0x5a));
    const ChatIdentity forger = ChatIdentity::fromSeed(Bytes(64, 0x6b));
    noteFrom(buyer, shop, 0, QStringLiteral("size S"), messenger, Bestelbericht::bewijs(payer, contract, 0, buyer.id()));
    noteFrom(stranger, shop, 0, QStringLiteral("send the parcel to my new address please"), messenger);
    noteFrom(forger, shop, 0, QStringLiteral("I paid, send it here"), messenger,
             Bestelbericht::bewijs(WalletKey::generate(), contract, 0, forger.id()));
    noteFrom(test::bob(), shop, 0, QStringLiteral("it is me, change the address"), messenger);
    await(state->_sync());
    WAIT_FOR(MarketSectionState::lopend() == 0, 60000);
    WAIT_FOR(!chatOf(*root).scanning(), 60000);
    ASSERT_EQ(chatOf(*root).bijBestelling(0).size(), 4U);

    const auto atShop = [](const ChatIdentity &who) { return gesprekVan(who.id(), ChatIdentity::kWinkel); };
    const auto shownAs = [&](const ChatIdentity &who) {
        return chatOf(*root).nameOf(atShop(who)) + QStringLiteral(" · to your shop");
    };
    const std::map<QString, QString> named{
        {atShop(buyer), QStringLiteral("ORDER #0 · cap")},
        {atShop(stranger), shownAs(stranger)},
        {atShop(forger), shownAs(forger)},
        {atShop(test::bob()), QStringLiteral("bob · to your shop")},
    };
    const auto onScreen = [&](ChatPanelState &model) {
        std::map<QString, QString> out;
        for (const QVariant &row : model.conversationRows())
            out[row.toMap()[QStringLiteral("id")].toString()] = row.toMap()[QStringLiteral("name")].toString();
        return out;
    };
    {
        test::QmlScene scene;
        ChatPanelState *model = nullptr;
        ASSERT_NO_FATAL_FAILURE(loadChat(scene, model));
        WAIT_FOR(ChatPanelState::lopend() == 0, 60000);
        scene.settle();
        EXPECT_EQ(onScreen(*model), named);
        model->openConversation(atShop(stranger));
        scene.settle();
        EXPECT_EQ(scene.text(QStringLiteral("streamName")), shownAs(stranger));
        EXPECT_EQ(scene.text(QStringLiteral("composerHint")),
                  QStringLiteral("message ") + chatOf(*root).nameOf(atShop(stranger)) + QStringLiteral(" as your hidden shop"));
        scene.screenshot(QStringLiteral("chat_stranger_names_an_order_to_the_shop"));
        model->openConversation(atShop(buyer));
        scene.settle();
        EXPECT_EQ(scene.text(QStringLiteral("streamName")), QStringLiteral("ORDER #0 · cap"));
        EXPECT_EQ(scene.text(QStringLiteral("composerHint")), QStringLiteral("message ORDER #0 · cap as your hidden shop"));
        WAIT_FOR(ChatPanelState::lopend() == 0, 60000);
    }

    // The next start: the stores made again from what is on disk, the chat opened before MARKET.
    state.reset();
    WAIT_FOR(MarketSectionState::lopend() == 0, 60000);
    chatOf(*root).vergrendel();
    Stores::reset();
    chatOf(*root).ontgrendel(test::seedOf(kPhrase));
    await(chatOf(*root).gelezen());
    ASSERT_TRUE(Stores::current().markten().empty());
    {
        ChatPanelState screen;
        screen.setStores(*wallet, chatOf(*root));
        screen.setFeed(feed.get());
        screen.setRoot(root.get());
        WAIT_FOR_EQ(onScreen(screen), named, 60000);
        WAIT_FOR(ChatPanelState::lopend() == 0, 60000);
    }
    chatOf(*root).vergrendel();
}

// Anybody can send the shop notes that name a real order with a proof that is none, and each proof
// is a key recovery: the chat screen reads each once, not again at every change of a market book
// or of the conversation (each of which named every conversation anew, on the UI thread).
TEST_F(HiddenMarketOverTor, NotesWithProofsThatAreNoneAreReadOnce)
{
    QString messenger;
    ASSERT_NO_FATAL_FAILURE(theShopListsACap(messenger));
    const QString shop = ChatIdentity::voorWinkel(test::seedOf(kPhrase)).id();
    const QString contract = QString::fromStdString(market);
    const WalletKey payer = WalletKey::generate();
    orderFrom(market, payer._adresMet(WalletKey::addressDomain()).toLower(), 0, kQuen);
    const ChatIdentity forger = ChatIdentity::fromSeed(Bytes(64, 0x6c));
    constexpr int kNotes = 6;
    for (int i = 0; i < kNotes; ++i)
        noteFrom(forger, shop, 0, QStringLiteral("I paid, send it here ") + QString::number(i), messenger,
                 Bestelbericht::bewijs(WalletKey::generate(), contract, 0, forger.id()));
    await(state->_sync());
    WAIT_FOR(MarketSectionState::lopend() == 0, 60000);
    WAIT_FOR(!chatOf(*root).scanning(), 60000);
    ASSERT_EQ(chatOf(*root).bijBestelling(0).size(), std::size_t(kNotes));
    const QString atShop = gesprekVan(forger.id(), ChatIdentity::kWinkel);
    const QString shownAs = chatOf(*root).nameOf(atShop) + QStringLiteral(" · to your shop");

    test::QmlScene scene;
    ChatPanelState *model = nullptr;
    ASSERT_NO_FATAL_FAILURE(loadChat(scene, model));
    WAIT_FOR(ChatPanelState::lopend() == 0, 60000);
    scene.settle();
    model->openConversation(atShop);
    scene.settle();
    EXPECT_EQ(scene.text(QStringLiteral("streamName")), shownAs);
    const int read = bewijzenGelezen();
    EXPECT_GE(read, kNotes);
    // The market books change, again and again, and the conversation gets one more note.
    for (int i = 0; i < 5; ++i) {
        for (const MarketBook *book : Stores::current().markten())
            emit const_cast<MarketBook *>(book)->changed();
        scene.settle();
    }
    noteFrom(forger, shop, 0, QStringLiteral("well?"), messenger);
    await(state->_sync());
    WAIT_FOR(MarketSectionState::lopend() == 0, 60000);
    WAIT_FOR(!chatOf(*root).scanning(), 60000);
    WAIT_FOR_EQ(chatOf(*root).bijBestelling(0).size(), std::size_t(kNotes + 1), 60000);
    scene.settle();
    EXPECT_EQ(scene.text(QStringLiteral("streamName")), shownAs);
    EXPECT_EQ(bewijzenGelezen(), read) << "a proof read again";
    WAIT_FOR(ChatPanelState::lopend() == 0, 60000);
    chatOf(*root).vergrendel();
}

TEST_F(HiddenMarketOverTor, TheRouteDiagnosisGoesIntoTheStatus)
{
    struct Case {
        const char *name;
        QString onion;
        bool proxy;          // the SOCKS5 server is where the settings say
        QString starts;      // the status text begins so (the node asks for its key: reached, not answered)
    };
    const QString proxy = QStringLiteral("1. proxy on 127.0.0.1:");
    const Case cases[] = {
        {"the node's onion through the proxy", kOnion, true,
         proxy + QString::number(socks->port()) + QStringLiteral(" — reachable\n2. our chain — reached (")},
        {"no proxy", kOnion, false, proxy},
        {"no onion address on this device", QString(), true, QStringLiteral("this device is not set up for Tor")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ApiService::onionAdres = c.onion;
        Config settings = Config::current();
        settings.socksPort = c.proxy ? socks->port() : test::closedPort();
        Config::Override use(settings);
        await(state->_diagnose());
        EXPECT_TRUE(state->status().startsWith(c.starts)) << state->status().toStdString();
        if (!c.proxy)
            EXPECT_TRUE(state->status().contains(QStringLiteral(" — NOT reachable"))) << state->status().toStdString();
        EXPECT_FALSE(state->busy());
    }
}

TEST_F(MarketTx, ANoteToTheSellerGoesFromTheIdentityOfTheSlotThatPaidAndShowsOnTheCard)
{
    // A note from an order's identity goes through Tor alone, as the hidden market's orders do.
    overTheOnion();
    const std::string market = deployMarket("hidden");
    const QString messenger = QString::fromStdString(test::deployContract(anvil().url(), QStringLiteral("Messenger")));
    state->book()->_zetContract(QString::fromStdString(market));
    const ListingCard card{QStringLiteral("shirt"), {}, {}, test::bob().id()};
    const std::int64_t shirt = list(market, 2, kQuen / 10, 5, card);
    const std::int64_t mute = list(market, 2, kQuen / 10, 5);
    // An order paid from order address 3, one from the account, one of a listing without a chat id.
    orderFrom(market, marketAddress(3), shirt, kQuen / 10);
    orderFrom(market, own(), shirt, kQuen / 10);
    orderFrom(market, own(), mute, kQuen / 10);
    feedWithMessenger(messenger);
    await(state->_sync());
    ASSERT_EQ(state->book()->orders().size(), 3U);
    chatOf(*root).ontgrendel(test::seedOf(kPhrase));

    const Order fromSlot = state->book()->orders().at(0);
    // What the field holds (a purchase whose note could not go yet left it there) is what the
    // dialog offers.
    state->setBuyMessage(QStringLiteral("  size M "));
    const QVariantMap asked = answering(state->_berichtBijBestelling(fromSlot), true,
                                        [&] { EXPECT_EQ(state->buyMessage(), QStringLiteral("  size M ")); });
    EXPECT_EQ(asked["title"], QStringLiteral("TO THE SELLER · ORDER #0"));
    EXPECT_EQ(asked["yes"], QStringLiteral("SEND"));
    EXPECT_EQ(state->status(), QStringLiteral("the seller has your message"));
    EXPECT_EQ(state->buyMessage(), QString());
    EXPECT_FALSE(state->busy());
    std::optional<Envelope> note = lastNote(messenger, test::bob());
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->text, QStringLiteral("#0 \u00b7 size M"));
    EXPECT_EQ(note->from, ChatIdentity::voorBestelling(test::seedOf(kPhrase), 3).id());
    const std::vector<ChatMessage> kept = chatOf(*root).bijBestelling(0);
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept[0].ord, std::optional<std::int64_t>(3));
    EXPECT_EQ(kept[0].peer, gesprekVan(test::bob().id(), 3)) << "the order's own conversation with the seller";
    QVariantMap shown = state->_bestelBerichten(fromSlot, false);
    ASSERT_EQ(shown["rows"].toList().size(), 1);
    EXPECT_EQ(shown["rows"].toList()[0].toMap()["text"], QStringLiteral("size M"));
    EXPECT_EQ(shown["rows"].toList()[0].toMap()["mine"], true);
    EXPECT_EQ(shown["more"], QString());

    // From the account, with work asked for: the own identity.
    feedWithMessenger(messenger, 8);
    answering(state->_berichtBijBestelling(state->book()->orders().at(1)), true,
              [&] { state->setBuyMessage(QStringLiteral("blue please")); });
    EXPECT_EQ(state->status(), QStringLiteral("the seller has your message"));
    note = lastNote(messenger, test::bob());
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->from, ChatIdentity::fromSeed(test::seedOf(kPhrase)).id());
    EXPECT_EQ(chatOf(*root).bijBestelling(1).at(0).ord, std::nullopt);

    // Cancelled, or only blanks: nothing sent, the status as it was, what was typed kept.
    node->clearRequests();
    answering(state->_berichtBijBestelling(fromSlot), false, [&] { state->setBuyMessage(QStringLiteral("x")); });
    EXPECT_EQ(state->buyMessage(), QStringLiteral("x"));
    answering(state->_berichtBijBestelling(fromSlot), true, [&] { state->setBuyMessage(QStringLiteral("   ")); });
    EXPECT_EQ(node->count("eth_sendRawTransaction"), 0);
    EXPECT_EQ(state->status(), QStringLiteral("the seller has your message"));
    // A listing without a chat id: no dialog.
    EXPECT_TRUE(answering(state->_berichtBijBestelling(state->book()->orders().at(2)), true).isEmpty());
    EXPECT_EQ(state->status(),
              QStringLiteral("this seller left no chat id on the listing, so there is no way to reach them from here"));

    // Five notes: four shown, oldest first, a head only taken off at the very start.
    for (int i = 0; i < 4; ++i)
        chatOf(*root).remember(test::bob().id(), (i == 0 ? QStringLiteral(" #0 \u00b7 ") : QStringLiteral("#0 \u00b7 n"))
                                                     + QString::number(i),
                               1'750'000'100 + i, QStringLiteral("0x%1").arg(i + 1, 64, 10, QLatin1Char('0')));
    shown = state->_bestelBerichten(fromSlot, false);
    const QVariantList rows = shown["rows"].toList();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].toMap()["text"], QStringLiteral("size M"));
    EXPECT_EQ(rows[1].toMap()["text"], QStringLiteral(" #0 \u00b7 0"));
    EXPECT_EQ(rows[3].toMap()["text"], QStringLiteral("n2"));
    EXPECT_EQ(shown["more"], QStringLiteral("and 1 more, in CHAT"));
    EXPECT_TRUE(state->_bestelBerichten(state->book()->orders().at(2), false)["rows"].toList().isEmpty());

    // A count of work a stamp cannot meet, however large and however written, is refused with the
    // reason, never cut or read as none; nothing is sent.
    const QString notWhole = QStringLiteral("the lane asks for a count of work that is not a whole number of bits, so it is refused");
    const auto tooMuch = [](const char *bits) {
        return QStringLiteral("the lane asks for %1 bits of work; a stamp is one of 2^32 values, enough for at most 32 "
                              "bits, so it is refused")
            .arg(QLatin1String(bits));
    };
    for (const auto &[bits, refused] : {std::pair<Json, QString>{(std::int64_t(1) << 31) + 5, tooMuch("2147483653")},
                                        {(std::int64_t(1) << 32) + 20, tooMuch("4294967316")},
                                        {std::uint64_t(1) << 63, tooMuch("9223372036854775808")},
                                        {"18446744073709551616", tooMuch("18446744073709551616")},
                                        {20.5, notWhole}}) {
        SCOPED_TRACE(bits.dump());
        feedWithMessenger(messenger, bits);
        node->clearRequests();
        answering(state->_berichtBijBestelling(state->book()->orders().at(1)), true,
                  [&] { state->setBuyMessage(QStringLiteral("green please")); });
        EXPECT_EQ(state->status(), refused);
        EXPECT_EQ(node->count("eth_sendRawTransaction"), 0);
    }
    chatOf(*root).vergrendel();
}

// A seller who puts the chat id they use with the user on a listing: the note of an order the
// user paid from an order's address goes into that order's own conversation, which the chat
// screen names by the order and its item and answers from the order's identity, while the
// conversation the user already had with the seller goes on from their own id.
TEST_F(MarketTx, AnOrdersConversationIsItsOwnAndNamesTheOrder)
{
    // A note from an order's identity goes through Tor alone, as the hidden market's orders do.
    overTheOnion();
    const std::string market = deployMarket("hidden");
    const QString messenger = QString::fromStdString(test::deployContract(anvil().url(), QStringLiteral("Messenger")));
    state->book()->_zetContract(QString::fromStdString(market));
    const ChatIdentity &seller = test::bob();
    const std::int64_t shirt = list(market, 2, kQuen / 10, 5, ListingCard{QStringLiteral("shirt"), {}, {}, seller.id()});
    orderFrom(market, marketAddress(3), shirt, kQuen / 10);
    feedWithMessenger(messenger);
    await(state->_sync());
    ChatBook &chat = chatOf(*root);
    chat.ontgrendel(test::seedOf(kPhrase));
    await(chat.gelezen());
    chat.addPeer(seller.id(), QStringLiteral("bob"));
    chat.remember(seller.id(), QStringLiteral("see you at the fair"), Clock::current().nowSeconds() - 600,
                  QStringLiteral("0x%1").arg(1, 64, 10, QLatin1Char('0')));
    answering(state->_berichtBijBestelling(state->book()->orders().at(0)), true,
              [&] { state->setBuyMessage(QStringLiteral("size M")); });
    ASSERT_EQ(state->status(), QStringLiteral("the seller has your message"));

    test::QmlScene scene;
    scene.engine().rootContext()->setContextProperty(QStringLiteral("testRoot"), root.get());
    scene.engine().rootContext()->setContextProperty(QStringLiteral("testFeed"), feed.get());
    scene.engine().rootContext()->setContextProperty(QStringLiteral("testWallet"), wallet);
    scene.engine().rootContext()->setContextProperty(QStringLiteral("testBook"), &chat);
    ASSERT_TRUE(scene.load("ChatPanel { anchors.fill: parent; root: testRoot; feed: testFeed; wallet: testWallet; "
                           "book: testBook }",
                           {760, 640}));
    auto *model = qobject_cast<ChatPanelState *>(scene.find(QStringLiteral("chatPanel"))->property("model").value<QObject *>());
    ASSERT_NE(model, nullptr);
    WAIT_FOR(ChatPanelState::lopend() == 0, 60000);
    scene.settle();
    const QString ordered = gesprekVan(seller.id(), 3);
    QStringList rows;
    for (const QVariant &row : model->conversationRows())
        rows << row.toMap()[QStringLiteral("name")].toString();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("ORDER #0 · shirt"), QStringLiteral("bob")}));
    ASSERT_EQ(chat.withPeer(seller.id()).size(), 1U);
    EXPECT_EQ(chat.withPeer(seller.id())[0].text, QStringLiteral("see you at the fair"));

    struct Case {
        QString conversation;
        QString name;
        QString subtitle;
        QString hint;
        QString from;   // the id the seller gets the answer from
    };
    const QString start = seller.id().left(12) + QStringLiteral("…");
    const Case cases[] = {
        {ordered, QStringLiteral("ORDER #0 · shirt"), ChatPanelState::kAsOrderText + QStringLiteral(" · ") + start,
         QStringLiteral("message ORDER #0 · shirt as this order's own name"),
         ChatIdentity::voorBestelling(test::seedOf(kPhrase), 3).id()},
        {seller.id(), QStringLiteral("bob"), start, QStringLiteral("message bob"),
         ChatIdentity::fromSeed(test::seedOf(kPhrase)).id()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        model->openConversation(c.conversation);
        scene.settle();
        EXPECT_EQ(scene.text(QStringLiteral("streamName")), c.name);
        EXPECT_EQ(scene.text(QStringLiteral("streamSubtitle")), c.subtitle);
        EXPECT_EQ(scene.text(QStringLiteral("composerHint")), c.hint);
        if (c.conversation == ordered)
            scene.screenshot(QStringLiteral("chat_order_conversation_named"));
        model->setComposer(QStringLiteral("on my way"));
        model->send();
        WAIT_FOR(ChatPanelState::lopend() == 0, 60000);
        EXPECT_EQ(model->status(), QString());
        const std::optional<Envelope> answer = lastNote(messenger, seller);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->from, c.from);
    }
    EXPECT_EQ(chat.withPeer(ordered).size(), 2U);
    EXPECT_EQ(chat.withPeer(seller.id()).size(), 2U);
    chat.vergrendel();
}

} // namespace
} // namespace qm

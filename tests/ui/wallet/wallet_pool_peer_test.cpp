// The panel's pool operations against the node stub with this build's pool library: the refusals
// before anything is built (amounts that do not read, 0.5 out, deposits before the pool counter or
// without it, no library, no public notes), the chain id the feed has not given yet, and the POOL
// tab on screen with notes in the book. Then the pool end to end, pressed on the tab: the stub
// forwards to the pool address's model (PoolChain), payments and withdrawals go over the node's
// onion service through the SOCKS5 test server, and a second wallet finds what it was paid.

#include "wallet_panel_screen_fixture.h"

#include "app/chain_feed.h"
#include "app/stores.h"
#include "crypto/keccak.h"
#include "crypto/units.h"
#include "crypto/wallet_key.h"
#include "platform/preferences.h"
#include "wallet/pool_actions.h"
#include "wallet/pool_book.h"
#include "wallet/pool_ffi.h"
#include "wallet/pool_note.h"
#include "wallet/stealth_book.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <map>
#include <set>

#include "chat_fixtures.h"
#include "pool_chain.h"
#include "socks_test_server.h"
#include "route_log.h"
#include "wait.h"

namespace qm {
namespace {

using nlohmann::json;
using test::await;
using test::WalletPanelScreen;

// The refusal of a pool send for want of Tor, which asks for the button again.
const QString kNeedsTor =
    QStringLiteral("the pot needs Tor. Without it the node sees the connection this comes from, and that is the link "
                   "the pot exists to break. Turn on Orbot with this app in its tunnel — or press the button again to "
                   "send it in the open anyway.");

OwnedNote noteOf(std::int64_t value, std::uint8_t tag)
{
    return OwnedNote(value, SecretBytes(Bytes(32, tag)), Bytes(32, std::uint8_t(tag + 1)), 7);
}

class WalletPool : public WalletPanelScreen {
protected:
    WalletPool()
    {
        Config c = peers->config();
        c.poolLibrary = QStringLiteral(QM_POOL_LIB);
        useConfig.reset();
        useConfig.emplace(c);
        PoolNative::_vergeet();
        WalletPanelState::receiptWaitMs = 20;
        WalletPanelState::landingWaitMs = 20;
    }
    ~WalletPool() override
    {
        PoolNative::_vergeet();
        WalletPanelState::receiptWaitMs = 2000;
        WalletPanelState::landingWaitMs = 3000;
    }

    void feedSays(const json &status)
    {
        peers->node.setStatus(status);
        ChainFeed &feed = chainFeed(*root);
        await(feed._poll());
        feed.stop();
    }

    // Starts a step, answers its prompts in turn, then waits for its end; gives the prompt titles.
    QStringList run(QCoro::Task<> &&task, const QStringList &answers)
    {
        QStringList titles;
        for (const QString &answer : answers) {
            if (!qm::test::waitUntil([&] { return model->promptOpen(); }, 10000))
                break;
            titles << model->promptTitle();
            model->setDialogText(answer);
            model->answerPrompt(true);
        }
        await(std::move(task));
        if (model->promptOpen()) {
            titles << model->promptTitle();
            model->answerPrompt(false);
        }
        return titles;
    }
};

TEST(PoolGas, PaymentGasAndFee)
{
    Bytes payload(100, 0x5a);
    std::fill(payload.begin(), payload.begin() + 40, 0);
    EXPECT_EQ(WalletPanelState::_gasVoor(payload), 24120);
    EXPECT_EQ(WalletPanelState::_feeVoor(payload, BigInt(0)), 0);
    // 24120 gas at 1 gwei is 24.12 units of 10^12 wei: 25, never fewer than it costs.
    EXPECT_EQ(WalletPanelState::_feeVoor(payload, BigInt(1000000000)), 25);
    EXPECT_EQ(WalletPanelState::_feeVoor(payload, BigInt(1000000000000)), 24120);
}

TEST_F(WalletPool, RefusalsBeforeAnythingIsBuilt)
{
    load();
    openWalletHere();
    ASSERT_NE(PoolNative::instance(), nullptr) << PoolNative::laadFout().value_or(QString()).toStdString();
    feedSays({{"chainId", 79791}, {"height", 40}, {"minGasPrice", "0"}});

    // Amounts the prompts do not take, in each amount prompt: never cut, never "1,000" read as 1,
    // never zero; each refused in words that say why ("-1" has no decimals to speak of).
    const struct {
        const char *typed;
        QString says;
    } refused[] = {
        {"0.1234567", QStringLiteral("an amount in the pot has at most 6 decimals")},
        {"abc", QStringLiteral("that is not an amount in QUEN")},
        {"-1", QStringLiteral("that is not an amount in QUEN")},
        {"99999999999999999999", QStringLiteral("that is more QUEN than the pot can hold")},
        {"1,000", groupingRefusal()},
        {"0", QStringLiteral("enter an amount above zero")},
        {"0.000000", QStringLiteral("enter an amount above zero")},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.typed);
        const QString typed = QString::fromLatin1(r.typed);
        EXPECT_EQ(run(model->_withdrawFromPool(), {typed}), QStringList{QStringLiteral("Take out")});
        EXPECT_EQ(model->status(), r.says);
        EXPECT_EQ(run(model->_payFromPool(), {test::bob().id(), typed}),
                  (QStringList{QStringLiteral("Pay privately"), QStringLiteral("Pay")}));
        EXPECT_EQ(model->status(), r.says);
    }
    // "1." and "1.0000000" are one QUEN, as every amount field reads them: the target is asked next.
    for (const char *typed : {"1.", "1.0000000"}) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(run(model->_withdrawFromPool(), {QString::fromLatin1(typed), QString()}),
                  (QStringList{QStringLiteral("Take out"), QStringLiteral("Where to?")}));
    }
    // 0.5 out: refused before the target is asked.
    const QStringList titles = run(model->_withdrawFromPool(), {QStringLiteral("0.5")});
    EXPECT_EQ(titles, QStringList{QStringLiteral("Take out")});
    EXPECT_EQ(model->status(), QStringLiteral("taking out goes one denomination at a time: 0.1, 1, 10, 100 or 1000 QUEN"));
    // Somebody else's private address.
    run(model->_withdrawFromPool(), {QStringLiteral("1"), QStringLiteral("qmkm1somebodyelse")});
    EXPECT_EQ(model->status(), QStringLiteral("that private address belongs to somebody else — use PAY FROM THE POOL "
                                              "for that, so they get the announcement they need to find it"));
    // An empty pool.
    run(model->_withdrawFromPool(), {QStringLiteral("1"), QString()});
    EXPECT_EQ(model->status(), QStringLiteral("not enough in the pool"));

    // Deposits: a node without the pool counter, then one before its start block.
    run(model->_depositToPool(), {});
    EXPECT_EQ(model->status(), QStringLiteral("this node is older than the pool rules this app needs; putting QUEN in "
                                              "waits until it is updated"));
    feedSays({{"chainId", 79791}, {"height", 40}, {"minGasPrice", "0"}, {"potTellerVanaf", 90}});
    run(model->_depositToPool(), {});
    EXPECT_EQ(model->status(), QStringLiteral("putting QUEN in opens at block 90 (now 40) — until then a deposit "
                                              "would make a note anyone can spend"));
    feedSays({{"chainId", 79791}, {"height", 95}, {"minGasPrice", "0"}, {"potTellerVanaf", 90}});
    for (const auto &r : refused) {
        EXPECT_EQ(run(model->_depositToPool(), {QString::fromLatin1(r.typed)}), QStringList{QStringLiteral("Put in")});
        EXPECT_EQ(model->status(), r.says) << r.typed;
    }
    run(model->_depositToPool(), {QStringLiteral("0.95")});
    EXPECT_EQ(model->status(), QStringLiteral("the pool takes 0.1, 1, 10, 100 and 1000 QUEN — 0.95 does not add up "
                                              "out of those (at most 24 pieces)"));

    // A chat id that is an address.
    run(model->_payFromPool(), {QStringLiteral("qmk1qqqq"), QStringLiteral("1")});
    EXPECT_TRUE(model->status().startsWith(QStringLiteral("that is an address, not a chat id.")));
    // No public notes: MAKE THEM PRIVATE does nothing.
    const QString before = model->status();
    run(model->_maakPrive(), {});
    EXPECT_EQ(model->status(), before);
    EXPECT_FALSE(model->busy());
}

// Once the action gave a hash the transaction is out: a receipt request that fails reads as "no
// answer yet" with the hash, never as a failure that would invite sending it again.
TEST_F(WalletPool, AReceiptThatCannotBeReadIsNoAnswerYet)
{
    load();
    openWalletHere();
    WalletPanelState::receiptPolls = 3;
    peers->node.inject("eth_getTransactionReceipt", test::OwnChainStub::Fault::rpcError(-32000, "receipts are down", -1));
    const QString hash = QStringLiteral("0x") + QString(64, QLatin1Char('a'));
    std::function<QCoro::Task<EigenPotTx>()> action = [hash]() -> QCoro::Task<EigenPotTx> {
        EigenPotTx tx;
        tx.hash = hash;
        co_return tx;
    };
    const WalletPanelState::PotWeg gewoon{Route::ordinary, WalletPanelState::PotKnop::geen};
    EXPECT_FALSE(await(model->_poolAction(QStringLiteral("done"), std::move(action), gewoon)));
    EXPECT_EQ(model->status(), QStringLiteral("sent, but the chain has not answered yet — look at ACTIVITY in a moment "
                                              "before you try again (")
                                   + hash + QStringLiteral(")"));
    EXPECT_FALSE(model->busy());
    EXPECT_GE(peers->node.count("eth_getTransactionReceipt"), 3);
    peers->node.clearFaults();
    WalletPanelState::receiptPolls = 15;
}

// One consent to send in the open covers one attempt: MAKE THEM PRIVATE spends it whether its
// withdrawal goes through or not.
TEST_F(WalletPool, OneConsentToGoInTheOpenCoversOneAttempt)
{
    load();
    openWalletHere();
    ASSERT_NE(PoolNative::instance(), nullptr) << PoolNative::laadFout().value_or(QString()).toStdString();
    feedSays({{"chainId", 79791}, {"height", 95}, {"minGasPrice", "0"}, {"potTellerVanaf", 90}});
    // The consent: a send turned back for want of Tor.
    std::function<QCoro::Task<EigenPotTx>()> refused = []() -> QCoro::Task<EigenPotTx> {
        throw Error(QStringLiteral("the pot needs Tor. Without it the node sees the connection this comes from"));
        co_return EigenPotTx();
    };
    await(model->_poolAction(QStringLiteral("x"), std::move(refused),
                             WalletPanelState::PotWeg{Route::torOnly, WalletPanelState::PotKnop::betalen}));
    ASSERT_TRUE(model->potInTheOpen());

    // A note from before the pool counted, whose withdrawal fails.
    poolOf(*root).onthoud(OwnedNote(1'000'000, SecretBytes(Bytes(32, 0)), Bytes(32, 5), 7));
    ASSERT_EQ(poolOf(*root).openbareNotes().size(), 1u);
    peers->node.inject("eth_sendRawTransaction", test::OwnChainStub::Fault::rpcError(-32000, "not today", -1));
    await(model->_maakPrive());
    EXPECT_FALSE(model->status().isEmpty());
    EXPECT_FALSE(model->status().startsWith(QStringLiteral("took"))) << model->status().toStdString();
    EXPECT_FALSE(model->potInTheOpen());
    peers->node.clearFaults();
}

TEST_F(WalletPool, NothingIsSignedBeforeTheChainAnswers)
{
    load();
    openWalletHere();
    // The feed has not answered: its chain id reads 0.
    try {
        await(model->_submitUitDePot(Bytes(10, 1), false));
        FAIL() << "a payment was signed for chain id 0";
    } catch (const std::exception &e) {
        EXPECT_EQ(displayText(e), QStringLiteral("the chain has not answered yet"));
    }
    EXPECT_EQ(peers->node.count("eth_sendRawTransaction"), 0);
}

// A relay that names another chain, or a price that would take the deposit as fee: the deposit
// signs nothing, says why, and puts no note into the book.
TEST_F(WalletPool, ADepositSignsNothingForAnotherChainOrAHugeFee)
{
    load();
    openWalletHere();
    ASSERT_NE(PoolNative::instance(), nullptr) << PoolNative::laadFout().value_or(QString()).toStdString();
    const auto deposit = [&](const json &chainId, const char *price) {
        feedFromRelay({{"chainId", chainId}, {"height", 95}, {"minGasPrice", price}, {"potTellerVanaf", 90}});
        run(model->_depositToPool(), {QStringLiteral("1")});
        EXPECT_FALSE(model->busy());
        return model->status();
    };
    for (const json &id : {json(1), json(" -12 ")})
        EXPECT_EQ(deposit(id, "0"), QStringLiteral("the node answers for another chain")) << id.dump();
    const QString fee = deposit(79791, "99999999999999999999999");
    EXPECT_TRUE(fee.startsWith(QStringLiteral("the fee is too high: "))) << fee.toStdString();
    EXPECT_TRUE(fee.endsWith(QStringLiteral(" QUEN at 99999999999999.999999999 gwei a unit of gas, and this app pays "
                                            "at most 1000 gwei on this chain — nothing was signed")))
        << fee.toStdString();
    EXPECT_EQ(peers->node.count("eth_sendRawTransaction"), 0);
    EXPECT_TRUE(poolOf(*root).notes().empty());
}

TEST_F(WalletPool, WithoutTheLibrary)
{
    Config c = peers->config();
    c.poolLibrary = QStringLiteral("/nonexistent/libqm_pool_ffi.so");
    useConfig.reset();
    useConfig.emplace(c);
    PoolNative::_vergeet();
    load();
    openWalletHere();
    run(model->_payFromPool(), {});
    EXPECT_EQ(model->status(), QStringLiteral("unlock the wallet first"));
    run(model->_depositToPool(), {});
    EXPECT_EQ(model->status(), QStringLiteral("the pool library did not load"));
    // Through the onion from here on: a call still on its way to the local node would take the
    // route's mark (and the PRIVATE tab) away again when it lands.
    overTheOnionFromHere();
    showTab(4);
    EXPECT_TRUE(scene->shows(QStringLiteral("libraryNote")));
    EXPECT_FALSE(scene->shows(QStringLiteral("putInButton")));
    EXPECT_FALSE(scene->shows(QStringLiteral("payButton")));
    EXPECT_TRUE(scene->shows(QStringLiteral("findNotesButton")));
    ApiService::viaOnion = false;
}

TEST_F(WalletPool, PoolTabOnScreen)
{
    peers->node.setResult("eth_getBalance", test::toQuantity(BigInt("2500000000000000000")));
    load();
    openWalletHere();
    ASSERT_NE(PoolNative::instance(), nullptr);
    feedSays({{"chainId", 79791}, {"height", 95}, {"minGasPrice", "0"}, {"potTellerVanaf", 90}});
    await(model->_refresh());
    PoolBook &pool = poolOf(*root);
    pool.onthoud(noteOf(1'000'000, 0));   // from before the counter: public
    pool.onthoud(noteOf(100'000, 0x31));
    overTheOnionFromHere();
    showTab(4);
    EXPECT_EQ(text("whereHeadingText"), QStringLiteral("WHERE YOUR QUEN IS"));
    EXPECT_EQ(text("openBoxAmount"), QStringLiteral("2.5 QUEN"));
    EXPECT_EQ(text("hiddenBoxAmount"), QStringLiteral("1.1 QUEN"));
    EXPECT_TRUE(scene->shows(QStringLiteral("publicNote")));
    EXPECT_TRUE(scene->shows(QStringLiteral("makePrivateButton")));
    EXPECT_EQ(text("noteAmount0"), QStringLiteral("1 QUEN"));
    EXPECT_EQ(text("findNotesButtonText"), QStringLiteral("FIND MY NOTES"));
    EXPECT_FALSE(scene->shows(QStringLiteral("notesEmpty")));
    scrollTo("whereHeading");
    scene->screenshot(QStringLiteral("wallet_pool_tab"));
    scrollTo("notesHeading");
    scene->screenshot(QStringLiteral("wallet_pool_notes"));
    ApiService::viaOnion = false;
    peers->node.setResult("eth_getBalance", std::nullopt);
}

// PUT QUEN IN pressed high on a long tab and answered with an amount the notes cannot make up:
// the refusal is said in the warning colour and comes into sight at the tab's end.
TEST_F(WalletPool, APromptsRefusalComesIntoSightInTheWarningColour)
{
    peers->node.setResult("eth_getBalance", test::toQuantity(BigInt("2500000000000000000")));
    load();
    openWalletHere();
    ASSERT_NE(PoolNative::instance(), nullptr);
    feedSays({{"chainId", 79791}, {"height", 95}, {"minGasPrice", "0"}, {"potTellerVanaf", 90}});
    await(model->_refresh());
    PoolBook &pool = poolOf(*root);
    for (std::uint8_t tag = 0x30; tag < 0x48; tag += 2)
        pool.onthoud(noteOf(100'000, tag));
    overTheOnionFromHere();
    showTab(4);
    auto *scroller = scene->find<QQuickItem>(QStringLiteral("walletScroller"));
    const auto inSight = [&](const char *name) {
        const QQuickItem *item = scene->find(QString::fromLatin1(name));
        const QRectF view = scroller->mapRectToScene(QRectF(0, 0, scroller->width(), scroller->height()));
        return item && item->isVisible() && view.contains(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())));
    };

    tap("putInButton");
    ASSERT_TRUE(waitText("promptTitle", QStringLiteral("Put in")));
    // The end of the tab, where its status note stands, is out of sight from here.
    ASSERT_FALSE(inSight("findWhy"));
    type(QStringLiteral("0.95"));
    clickAt("promptSave");
    WAIT_FOR(model->status().contains(QStringLiteral("0.95 does not add up")), 10000)
        << model->status().toStdString();
    WAIT_FOR(inSight("poolStatus"), 5000);
    EXPECT_EQ(text("poolStatusText"), model->status());
    EXPECT_EQ(scene->find(QStringLiteral("poolStatus"))->property("color").value<QColor>(), QColor(0xff, 0xb5, 0x24));
    scene->screenshot(QStringLiteral("wallet_pool_refused"));
    ApiService::viaOnion = false;
    peers->node.setResult("eth_getBalance", std::nullopt);
}

// The pool end to end: the stub forwards the standard methods to the pool address's model, and
// the node's onion service is the stub again, reached through the SOCKS5 test server with the
// device pass. Prompts are answered as they open; every press waits for its own end.
class WalletPoolEndToEnd : public WalletPool {
protected:
    static inline const QString kOnion = QStringLiteral("abcdefghijklmnopqrstuvwxyz234567abcdefghijklmnopqrstuvwx.onion");
    static inline const BigInt kGasPrice{"1000000000"};   // 1 gwei: every fee is a few hundred units

    WalletPoolEndToEnd()
    {
        peers->node.setUpstream(chain.url());
        chain.attach(&peers->node);
        chain.setGasPrice(kGasPrice);
        chain.setFundsChecked(true);
        socks.route(kOnion, peers->node.port());
        peers->node.setKeys({QByteArrayLiteral("device-pass-1"), QByteArray(test::stubNodeKey)});
        ApiService::_onionHerhaalNa = std::chrono::milliseconds(10);
        localNode(false);
    }

    // The feed reads the node's status from the device's own node or the relay, never over the
    // onion: the test hands it over through the node for the moment of the poll.
    void feedSaysLocally(const json &status)
    {
        localNode(true);
        feedSays(status);
        localNode(false);
    }

    // As on a phone: no node of its own on the device, so every own-chain call goes through the
    // node's onion service. On: the device's own node answers first.
    void localNode(bool on)
    {
        Config c = Config::current();
        c.socksPort = socks.port();
        c.nodePort = on ? peers->node.port() : test::closedPort();
        useConfig.reset();
        useConfig.emplace(c);
    }
    ~WalletPoolEndToEnd() override
    {
        ApiService::_onionHerhaalNa = std::chrono::milliseconds(4000);
        peers->node.setUpstream(peers->node.anvil()->url());
    }

    // Runs the event loop until `done` holds (false after `ms`, at least kLeastWait). QTest::qWaitFor sleeps between
    // its turns, which holds every network hop of a step up by that much. The events are handled
    // at the test's own level, not in a loop of its own: an item deleted later from a step of the
    // test itself (a body faded out during a settle) would wait for the end of such a loop, and
    // stand there meanwhile.
    static bool until(const std::function<bool()> &done, int ms = 30000)
    {
        const int limit = test::waitLimit(ms);
        QElapsedTimer clock;
        clock.start();
        // Wakes the wait below every 2 ms, so that `done` is looked at again.
        QTimer tick;
        tick.start(2);
        while (!done()) {
            if (clock.elapsed() > limit)
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return true;
    }

    // Shows a tab once its body is in alone (no fixed wait).
    void show(int index, const char *body)
    {
        model->selectTab(index);
        ASSERT_TRUE(until(
            [&] { return !scene->find(QStringLiteral("walletBodyLeaving")) && scene->shows(QString::fromLatin1(body)); }))
            << body << " of " << model->tabsNu().join(QLatin1Char(',')).toStdString() << ", showing "
            << model->bodyLabel().toStdString()
            << (scene->find(QStringLiteral("walletBodyLeaving")) ? ", another body still leaving" : "");
        scene->settle();
    }

    // Scrolls the panel so that the item sits near the top of the view (no fixed wait).
    void bringIntoView(const char *name)
    {
        QQuickItem *item = scene->find(QString::fromLatin1(name));
        auto *scroller = scene->find<QQuickItem>(QStringLiteral("walletScroller"));
        ASSERT_TRUE(item && scroller && item->isVisible()) << name;
        QQuickItem *content = scroller->property("contentItem").value<QQuickItem *>();
        const qreal y = item->mapToItem(content, QPointF(0, 0)).y();
        const qreal most = std::max<qreal>(0, scroller->property("contentHeight").toReal() - scroller->height());
        scroller->setProperty("contentY", std::clamp<qreal>(y - 40, 0, most));
        scene->settle();
    }

    // The enabled state a button draws and acts on.
    bool enabled(const char *name) const { return scene->find(QString::fromLatin1(name))->property("enabled").toBool(); }

    // A real click in the middle of an item, scrolled into view first.
    void click(const char *name)
    {
        ASSERT_NO_FATAL_FAILURE(bringIntoView(name));
        QQuickItem *item = scene->find(QString::fromLatin1(name));
        ASSERT_TRUE(enabled(name)) << name;
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(scene->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        scene->settle();
    }

    // Taps a button of the tab, answers its prompts in order (each title checked), and waits until
    // the step has ended with a status that begins with `expected`: nothing busy, nothing scanning.
    void press(const char *button, const std::vector<std::pair<QString, QString>> &prompts, const QString &expected)
    {
        ASSERT_FALSE(model->busy());
        ASSERT_NO_FATAL_FAILURE(click(button));
        for (const auto &[title, answer] : prompts) {
            ASSERT_TRUE(until([&] { return model->promptOpen(); }, 10000))
                << title.toStdString() << ": " << model->status().toStdString();
            EXPECT_EQ(model->promptTitle(), title);
            model->setDialogText(answer);
            model->answerPrompt(true);
        }
        PoolBook &pool = poolOf(*root);
        const bool ended =
            until([&] { return model->status().startsWith(expected) && !model->busy() && !pool.busy(); });
        ASSERT_TRUE(ended) << button << ": " << model->status().toStdString();
        scene->settle();
        EXPECT_TRUE(text("poolStatusText").startsWith(expected)) << text("poolStatusText").toStdString();
        // What was done, in the colour of done.
        QObject *status = scene->find(QStringLiteral("poolStatus"));
        ASSERT_NE(status, nullptr) << button << ": the PRIVATE tab is gone";
        EXPECT_EQ(status->property("color").value<QColor>(), QColor(0x1f, 0xe3, 0x9a));
    }

    // Payment transactions that reached the node through its onion service.
    int sendsOverOnion() const
    {
        int n = 0;
        for (const auto &c : socks.connections())
            n += c.tunnelled && c.host == kOnion.toUtf8() && c.received.contains("eth_sendRawTransaction");
        return n;
    }

    QString hidden() { return text("hiddenBoxAmount"); }

    // Whether a request reached the node through its onion service (with the device pass).
    static bool overTheOnion(const test::OwnChainStub::Request &request)
    {
        return request.header("X-QM-Key") == QByteArrayLiteral("device-pass-1");
    }
    static bool names(const test::OwnChainStub::Request &request, const QString &text)
    {
        return request.body.toLower().contains(text.toLower().toUtf8());
    }
    // The hashes of the raw transactions that reached the node through its onion service.
    QStringList onionSendHashes() const
    {
        QStringList out;
        for (const auto &request : peers->node.requests()) {
            if (!overTheOnion(request) || request.batch || request.json.value("method", std::string()) != "eth_sendRawTransaction")
                continue;
            const QString raw = QString::fromStdString(request.json["params"][0].get<std::string>());
            out << QStringLiteral("0x") + bytesToHex(keccak256(hexToBytes(withoutHexPrefix(raw).toString())));
        }
        return out;
    }
    // The methods of the requests that name one of `texts` and went to the device's own node.
    std::vector<std::string> askedInTheOpen(const QStringList &texts) const
    {
        std::vector<std::string> out;
        for (const auto &request : peers->node.requests()) {
            const bool naming = std::any_of(texts.begin(), texts.end(), [&](const QString &t) { return names(request, t); });
            if (naming && !overTheOnion(request))
                out.insert(out.end(), request.methods.begin(), request.methods.end());
        }
        return out;
    }

    // A note of `units` for this wallet, put in by another device's payer: on the chain only.
    void putInFromElsewhere(std::int64_t units)
    {
        MemoryPreferences elsewhere;
        Preferences::Override use(elsewhere);
        PoolBook nowhere(*root->api());
        nowhere.ontgrendel(test::seedOf(test::kPhraseB));
        const WalletKey payer = WalletKey::generate();
        chain.fund(payer.address(), BigInt("2000000000000000000"));
        PoolActions actions(*root->api(), nowhere, 79791, kGasPrice, test::alice().id());
        await(actions.deposit(payer, units, Route::ordinary));
    }

    // The wallet open with `wei` (5 QUEN unless said), its balance read over the onion, on the
    // PRIVATE tab; the feed names `minGasPrice`.
    void openOnThePoolTab(const BigInt &wei = BigInt("5000000000000000000"),
                          const std::string &minGasPrice = "1000000000")
    {
        load();
        openWalletHere();
        ASSERT_NE(PoolNative::instance(), nullptr);
        ASSERT_TRUE(until([] { return ApiService::torReady(); }));
        chain.fund(wallet().current()->address(), wei);
        feedSaysLocally({{"chainId", 79791}, {"height", 100}, {"minGasPrice", minGasPrice}, {"potTellerVanaf", 1}});
        await(model->_refresh());
        // Everything the opening set off has ended, and the own chain answered over its onion
        // last: the PRIVATE tab stands on that, whatever ran before this test.
        ASSERT_TRUE(until([&] { return model->lopend() == 0 && !model->busy() && !stealthOf(*root).busy()
                                       && ApiService::_onderweg() == 0 && ApiService::viaOnion; }))
            << ApiService::onionFout.toStdString();
        show(4, "poolTab");
    }

    // Answers the prompt that opens: its title, whether it says this press goes in the open, and
    // what is typed (Cancel when none).
    void answer(const QString &title, bool inTheOpen, const std::optional<QString> &typed)
    {
        ASSERT_TRUE(until([&] { return model->promptOpen(); }, 10000)) << title.toStdString();
        scene->settle();
        EXPECT_EQ(model->promptTitle(), title);
        EXPECT_EQ(scene->shows(QStringLiteral("promptNotice")), inTheOpen) << title.toStdString();
        if (typed)
            model->setDialogText(*typed);
        model->answerPrompt(typed.has_value());
    }

    // Tor gets through again (its back-off over) and the device's own node is gone: the PRIVATE
    // tab is offered again, and shown.
    void torBack()
    {
        socks.behaviour().replyCode = 0;
        ApiService::onionPauzeTot.reset();
        localNode(false);
        await(model->_refresh());
        ASSERT_TRUE(ApiService::viaOnion);
        show(int(model->tabsNu().indexOf(QStringLiteral("PRIVATE"))), "poolTab");
    }

    // Once the panel's steps, the pool's look and every own-chain call have ended: what went
    // outside the onion since the mark, less the wallet's own view of its account (its balance,
    // its tokens, its activity), which goes the ordinary way and names nothing of the pool.
    std::string outsideTheOnionButTheAccount()
    {
        const QString account = withoutHexPrefix(wallet().current()->address()).toString().toLower();
        EXPECT_TRUE(until([&] { return model->lopend() == 0 && !model->busy() && !poolOf(*root).busy()
                                       && !stealthOf(*root).busy() && ApiService::_onderweg() == 0; }))
            << "the steps and the calls they set off did not end";
        std::vector<test::RouteLog::Call> out = routes.outsideTheOnion();
        std::erase_if(out, [&](const test::RouteLog::Call &c) {
            return QString::fromStdString(c.params.dump()).toLower().contains(account);
        });
        return test::RouteLog::text(out);
    }

    test::PoolChain chain;
    test::SocksTestServer socks;
    // Every own-chain call with the route it came by: over the onion (the device pass) or to the
    // device's own node.
    test::RouteLog routes{peers->node, QByteArrayLiteral("device-pass-1")};
};

TEST_F(WalletPoolEndToEnd, PutInPayTakeOutMakePrivateAndFind)
{
    load();
    openWalletHere();
    ASSERT_NE(PoolNative::instance(), nullptr) << PoolNative::laadFout().value_or(QString()).toStdString();
    // The panel fetches the onion address and the device pass from the server when it opens.
    ASSERT_TRUE(until([] { return ApiService::torReady(); }));
    const QString account = wallet().current()->address();
    chain.fund(account, BigInt("5000000000000000000"));
    feedSaysLocally({{"chainId", 79791}, {"height", 100}, {"minGasPrice", "1000000000"}, {"potTellerVanaf", 1}});
    // The balance comes over the onion: from here on the PRIVATE tab is offered.
    await(model->_refresh());
    ASSERT_TRUE(ApiService::viaOnion);
    PoolBook &pool = poolOf(*root);
    show(4, "poolTab");
    EXPECT_EQ(text("openBoxAmount"), QStringLiteral("5 QUEN"));
    EXPECT_EQ(hidden(), QStringLiteral("0 QUEN"));
    EXPECT_EQ(text("notesEmptyTitle"), QStringLiteral("NOT SCANNED YET"));
    EXPECT_FALSE(enabled("payButton"));

    // Put in: 2 QUEN from the account, by the ordinary route; its note is found settled.
    ASSERT_NO_FATAL_FAILURE((press("putInButton", {{QStringLiteral("Put in"), QStringLiteral("2")}}, QStringLiteral("put 2 QUEN in"))));
    ASSERT_EQ(chain.txs().size(), 1u);
    EXPECT_TRUE(chain.txs()[0].ok) << chain.txs()[0].why;
    EXPECT_EQ(sendsOverOnion(), 1);   // no node on the device: every send goes through the onion
    EXPECT_EQ(hidden(), QStringLiteral("2 QUEN"));
    EXPECT_EQ(text("noteAmount0"), QStringLiteral("2 QUEN"));
    EXPECT_LT(chain.balanceOf(account), BigInt("3000000000000000000"));   // the value and the gas
    EXPECT_TRUE(enabled("payButton"));

    // Pay 0.25 QUEN to the second wallet's chat id, over the onion; its scan finds the note.
    ASSERT_NO_FATAL_FAILURE((press("payButton",
          {{QStringLiteral("Pay privately"), test::bob().id()}, {QStringLiteral("Pay"), QStringLiteral("0.25")}},
          QStringLiteral("paid 0.25 QUEN from the pool"))));
    ASSERT_EQ(chain.txs().size(), 2u);
    EXPECT_TRUE(chain.txs()[1].ok) << chain.txs()[1].why;
    EXPECT_EQ(sendsOverOnion(), 2);
    const std::int64_t afterPay = pool.total();
    EXPECT_LT(afterPay, 1'750'000);   // the change, less the fee
    EXPECT_GT(afterPay, 1'749'000);
    EXPECT_EQ(hidden(), qmkText(afterPay) + QStringLiteral(" QUEN"));
    const auto bobFinds = [&] {
        // The second wallet keeps its own notes: a store of its own while it scans.
        MemoryPreferences bobPrefs;
        Preferences::Override bobStore(bobPrefs);
        PoolBook bobBook(*root->api());
        bobBook.ontgrendel(test::seedOf(test::kPhraseB));
        await(bobBook.scan(test::bob(), Route::ordinary));
        EXPECT_FALSE(bobBook.error()) << bobBook.error().value_or(QString()).toStdString();
        std::vector<std::int64_t> values;
        for (const OwnedNote &note : bobBook.notes())
            values.push_back(note.value);
        std::sort(values.begin(), values.end());
        return values;
    };
    EXPECT_EQ(bobFinds(), std::vector<std::int64_t>{250'000});

    // Take 1 QUEN out to the own next one-time address, over the onion; it shows under RECEIVE.
    const std::optional<StealthPayment> firstSelf = wallet().selfPaymentAt(stealthOf(*root).selfWalked());
    ASSERT_TRUE(firstSelf);
    ASSERT_NO_FATAL_FAILURE((press("takeOutButton", {{QStringLiteral("Take out"), QStringLiteral("1")}, {QStringLiteral("Where to?"), QString()}},
          QStringLiteral("took 1 QUEN out — it is on your own one-time address ") + firstSelf->address
              + QStringLiteral(". It is under RECEIVE, ready to move on."))));
    ASSERT_EQ(chain.txs().size(), 3u);
    EXPECT_TRUE(chain.txs()[2].ok) << chain.txs()[2].why;
    EXPECT_EQ(sendsOverOnion(), 3);
    ASSERT_EQ(chain.paidOut().size(), 1u);
    EXPECT_EQ(QStringLiteral("0x") + chain.paidOut()[0].address, firstSelf->address.toLower());
    EXPECT_EQ(chain.balanceOf(firstSelf->address), BigInt("1000000000000000000"));
    const std::int64_t afterTakeOut = pool.total();
    EXPECT_LT(afterTakeOut, afterPay - 1'000'000);
    EXPECT_EQ(hidden(), qmkText(afterTakeOut) + QStringLiteral(" QUEN"));
    show(3, "receiveTab");
    await(model->_scan());
    ASSERT_TRUE(until([&] { return scene->shows(QStringLiteral("found0")) && !stealthOf(*root).busy(); }));
    scene->settle();
    EXPECT_EQ(text("foundBalance0"), QStringLiteral("1.0000 QUEN"));
    EXPECT_EQ(text("foundDetail0"), QStringLiteral("moved here by you — nothing on the chain says so"));
    show(4, "poolTab");

    // Make private: a note from before the pool counted goes out to the next one-time address
    // (over the onion) and back in from there, less the gas of putting it back.
    const Bytes commitment = chain.plantPublic(1'000'000);
    pool.onthoud(OwnedNote(1'000'000, SecretBytes(Bytes(32, 0)), commitment, chain.height()));
    scene->settle();
    EXPECT_EQ(text("publicNoteText"),
              QStringLiteral("1 of your notes (1 QUEN) are from before the pool counted, and anyone who knows the amount "
                             "can spend them. Making them private takes them out to a fresh one-time address of yours "
                             "and puts them back in with a blinding only you hold. Two visible steps; there is no "
                             "shorter way."));
    const std::optional<StealthPayment> secondSelf = wallet().selfPaymentAt(stealthOf(*root).selfWalked());
    ASSERT_TRUE(secondSelf);
    ASSERT_NE(secondSelf->address, firstSelf->address);
    ASSERT_NO_FATAL_FAILURE((press("makePrivateButton", {}, QStringLiteral("made 0.9 QUEN private"))));
    ASSERT_EQ(chain.txs().size(), 5u);
    EXPECT_TRUE(chain.txs()[3].ok) << chain.txs()[3].why;
    EXPECT_TRUE(chain.txs()[4].ok) << chain.txs()[4].why;
    EXPECT_EQ(sendsOverOnion(), 5);
    EXPECT_FALSE(chain.held(commitment));
    EXPECT_TRUE(pool.openbareNotes().empty());
    EXPECT_FALSE(scene->shows(QStringLiteral("publicNote")));
    // What is left there is what the gas of putting 0.9 back did not take.
    EXPECT_GT(chain.balanceOf(secondSelf->address), BigInt("99000000000000000"));
    EXPECT_LT(chain.balanceOf(secondSelf->address), BigInt("100000000000000000"));
    const std::int64_t afterPrivate = pool.total();
    EXPECT_EQ(hidden(), qmkText(afterPrivate) + QStringLiteral(" QUEN"));

    // Find my notes: the same wallet on a device that knows none of them finds them all again.
    const std::int64_t held = pool.total();
    const std::size_t count = pool.notes().size();
    for (const QString &key : {PoolBook::kSealedKey, PoolBook::kPlainKey, PoolBook::kScannedKey, PoolBook::kScannedByKey})
        prefs.remove(key);
    pool.vergrendel();
    pool.ontgrendel(test::seedOf(test::kPhraseA));
    scene->settle();
    EXPECT_EQ(hidden(), QStringLiteral("0 QUEN"));
    EXPECT_EQ(text("notesEmptyTitle"), QStringLiteral("NOT SCANNED YET"));
    click("findNotesButton");
    ASSERT_TRUE(until([&] { return pool.scannedTo() == chain.height() && !pool.busy(); }));
    scene->settle();
    EXPECT_EQ(pool.total(), held);
    EXPECT_EQ(pool.notes().size(), count);
    EXPECT_EQ(hidden(), qmkText(held) + QStringLiteral(" QUEN"));
    EXPECT_FALSE(scene->shows(QStringLiteral("notesEmpty")));
    EXPECT_EQ(text("findNotesButtonText"), QStringLiteral("FIND MY NOTES"));
    bringIntoView("whereHeading");
    scene->screenshot(QStringLiteral("wallet_pool_end_to_end"));

    // Tor goes away: the next own-chain call fails over the onion, and the PRIVATE tab is no
    // longer offered. The device's own node answers from then on.
    socks.behaviour().replyCode = 5;
    await(model->_refresh());
    EXPECT_FALSE(ApiService::viaOnion);
    EXPECT_FALSE(model->tabsNu().contains(QStringLiteral("PRIVATE")));
    localNode(true);
    // A payment does not go out in the open by itself: it asks first.
    const int onionSends = sendsOverOnion();
    const std::size_t sent = chain.txs().size();
    const std::int64_t before = pool.total();
    const QStringList payBob = {test::bob().id(), QStringLiteral("0.1")};
    run(model->_payFromPool(), payBob);
    EXPECT_EQ(model->status(), kNeedsTor);
    EXPECT_TRUE(model->potInTheOpen());
    EXPECT_EQ(chain.txs().size(), sent);
    EXPECT_EQ(pool.total(), before);
    // The next press goes in the open, once.
    run(model->_payFromPool(), payBob);
    EXPECT_EQ(model->status(), QStringLiteral("paid 0.1 QUEN from the pool, in the open"));
    EXPECT_FALSE(model->potInTheOpen());
    ASSERT_EQ(chain.txs().size(), sent + 1);
    EXPECT_TRUE(chain.txs().back().ok) << chain.txs().back().why;
    EXPECT_EQ(sendsOverOnion(), onionSends);
    run(model->_payFromPool(), payBob);
    EXPECT_EQ(model->status(), kNeedsTor);
    EXPECT_EQ(chain.txs().size(), sent + 1);
    EXPECT_EQ(bobFinds(), (std::vector<std::int64_t>{100'000, 250'000}));
}

// FIND MY NOTES stopped by a transaction that does not read: the notes of the blocks below it show,
// the tab says why, and the next press reads only from that transaction on.
TEST_F(WalletPoolEndToEnd, AFindStoppedByAReadThatFailsSaysWhyAndTheNextGoesOnFromThere)
{
    ASSERT_NO_FATAL_FAILURE(openOnThePoolTab());
    PoolBook &pool = poolOf(*root);
    // Two notes for this wallet, put in from elsewhere: they are on the chain only.
    std::vector<std::int64_t> blocks;
    for (const std::int64_t units : {1'000'000, 100'000}) {
        putInFromElsewhere(units);
        blocks.push_back(chain.height());
    }

    const int before = peers->node.count("eth_getTransactionByHash");
    peers->node.inject("eth_getTransactionByHash", test::OwnChainStub::Fault::held());
    click("findNotesButton");
    ASSERT_TRUE(until([&] { return peers->node.count("eth_getTransactionByHash") == before + 1; }))
        << peers->node.count("eth_getTransactionByHash") - before;
    peers->node.inject("eth_getTransactionByHash",
                       test::OwnChainStub::Fault::rpcError(-32000, "transactions are resting"));
    peers->node.releaseHeld();
    ASSERT_TRUE(until([&] { return !pool.busy() && pool.error(); }));
    scene->settle();
    EXPECT_EQ(pool.total(), 1'000'000);
    EXPECT_EQ(pool.scannedTo(), blocks[1] - 1);
    EXPECT_EQ(hidden(), qmkText(1'000'000) + QStringLiteral(" QUEN"));
    bringIntoView("notesError");
    EXPECT_TRUE(text("notesErrorText").contains(QStringLiteral("transactions are resting")))
        << text("notesErrorText").toStdString();
    scene->screenshot(QStringLiteral("wallet_pool_find_stopped"));

    const int reads = peers->node.count("eth_getTransactionByHash");
    click("findNotesButton");
    ASSERT_TRUE(until([&] { return !pool.busy() && pool.scannedTo() == chain.height(); }));
    scene->settle();
    EXPECT_EQ(peers->node.count("eth_getTransactionByHash") - reads, 1);
    EXPECT_EQ(pool.total(), 1'100'000);
    EXPECT_FALSE(pool.error());
    EXPECT_FALSE(scene->shows(QStringLiteral("notesError")));
    EXPECT_EQ(hidden(), qmkText(1'100'000) + QStringLiteral(" QUEN"));
}

// A payment and a way out go through Tor alone, and so does everything asked about them while the
// device's own node answers the rest: their receipts, the code of a payment the pool turned back,
// and, for MAKE THEM PRIVATE, where its way out landed (until the coin goes back in, which is in
// the open by design).
TEST_F(WalletPoolEndToEnd, WhatIsAskedAboutAPoolSendGoesItsWay)
{
    ASSERT_NO_FATAL_FAILURE(openOnThePoolTab());
    ASSERT_NO_FATAL_FAILURE((press("putInButton", {{QStringLiteral("Put in"), QStringLiteral("2")}}, QStringLiteral("put 2 QUEN in"))));
    PoolBook &pool = poolOf(*root);
    const Bytes commitment = chain.plantPublic(1'000'000);
    pool.onthoud(OwnedNote(1'000'000, SecretBytes(Bytes(32, 0)), commitment, chain.height()));

    // The device's own node is up from here: it answers every call that is not forced through Tor.
    // Nothing of PAY and TAKE OUT, nor anything they set off, goes outside the onion.
    localNode(true);
    peers->node.clearRequests();
    routes.mark();
    ASSERT_NO_FATAL_FAILURE((press("payButton",
                                   {{QStringLiteral("Pay privately"), test::bob().id()}, {QStringLiteral("Pay"), QStringLiteral("0.25")}},
                                   QStringLiteral("paid 0.25 QUEN from the pool, through Tor"))));
    ASSERT_NO_FATAL_FAILURE((press("takeOutButton", {{QStringLiteral("Take out"), QStringLiteral("1")}, {QStringLiteral("Where to?"), QString()}},
                                   QStringLiteral("took 1 QUEN out"))));
    EXPECT_EQ(outsideTheOnionButTheAccount(), "(none)");
    const std::optional<StealthPayment> landing = wallet().selfPaymentAt(stealthOf(*root).selfWalked());
    ASSERT_TRUE(landing);
    // MAKE THEM PRIVATE puts the coin back in the open, by the device's node: the PRIVATE tab may
    // go once that node answers, so its status is read from the panel and the next step is started
    // as its button starts it.
    click("makePrivateButton");
    ASSERT_TRUE(until([&] { return model->status().startsWith(QStringLiteral("made 0.9 QUEN private")) && !model->busy()
                                   && !pool.busy(); }))
        << model->status().toStdString();
    // A payment the pool turns back: the code of the refusal is asked the same way as its receipt.
    routes.mark();
    peers->node.inject("eth_getTransactionReceipt",
                       test::OwnChainStub::Fault{std::nullopt, json{{"status", "0x0"}, {"output", "0x12345678ab"}}, {}, {},
                                                 std::chrono::milliseconds(0), false, 2});
    model->payFromPool();
    answer(QStringLiteral("Pay privately"), false, test::bob().id());
    answer(QStringLiteral("Pay"), false, QStringLiteral("0.1"));
    ASSERT_TRUE(until([&] { return model->status().startsWith(QStringLiteral("the pot turned this back (0x12345678)"))
                                   && !model->busy() && !pool.busy(); }))
        << model->status().toStdString();
    EXPECT_EQ(outsideTheOnionButTheAccount(), "(none)");

    const QStringList sent = onionSendHashes();
    ASSERT_EQ(sent.size(), 4);
    // Where MAKE THEM PRIVATE's way out landed was looked for through Tor, up to the moment the
    // coin was put back from there.
    int looked = 0;
    for (const auto &request : peers->node.requests()) {
        if (!names(request, landing->address))
            continue;
        if (request.methods == std::vector<std::string>{"eth_getTransactionCount"})
            break;
        if (request.methods == std::vector<std::string>{"eth_getBalance"}) {
            EXPECT_TRUE(overTheOnion(request)) << request.body.toStdString();
            ++looked;
        }
    }
    EXPECT_GE(looked, 1);
}

// PAY and TAKE OUT while the device's own node answers again: the pool's look afterwards at the
// notes each spent and the change each made goes through Tor alone, as the action itself did.
// Outside the onion there is only the wallet's own view of its account (its balance, its tokens,
// its activity), which names nothing of the pool.
TEST_F(WalletPoolEndToEnd, ThePoolsLookAfterAPaymentGoesThroughTor)
{
    ASSERT_NO_FATAL_FAILURE(openOnThePoolTab());
    ASSERT_NO_FATAL_FAILURE((press("putInButton", {{QStringLiteral("Put in"), QStringLiteral("2")}}, QStringLiteral("put 2 QUEN in"))));

    localNode(true);
    routes.mark();
    ASSERT_NO_FATAL_FAILURE((press("payButton",
                                   {{QStringLiteral("Pay privately"), test::bob().id()}, {QStringLiteral("Pay"), QStringLiteral("0.25")}},
                                   QStringLiteral("paid 0.25 QUEN from the pool, through Tor"))));
    EXPECT_EQ(outsideTheOnionButTheAccount(), "(none)");
    // The book knows from the payment that its note is spent: the look asks about the change.
    EXPECT_GE(routes.overTheOnion("eth_getStorageAt"), 1);

    routes.mark();
    ASSERT_NO_FATAL_FAILURE((press("takeOutButton", {{QStringLiteral("Take out"), QStringLiteral("1")}, {QStringLiteral("Where to?"), QString()}},
                                   QStringLiteral("took 1 QUEN out"))));
    EXPECT_EQ(outsideTheOnionButTheAccount(), "(none)");
    EXPECT_GE(routes.overTheOnion("eth_getStorageAt"), 1);
}

// FIND NOTES through Tor asks the pool about each note it holds (is it still unspent?) and reads
// the pool's history. Tor lets the node's onion service see which questions share a circuit:
// each note is asked on a circuit of its own, and the history on yet another, so that the node
// cannot join a wallet's notes by the circuit they were asked on.
TEST_F(WalletPoolEndToEnd, EveryNoteIsAskedAboutOnACircuitOfItsOwn)
{
    ASSERT_NO_FATAL_FAILURE(openOnThePoolTab());
    PoolBook &pool = poolOf(*root);
    // Three notes for this wallet, put in from elsewhere: on the chain only.
    for (const std::int64_t units : {1'000'000, 100'000, 1'000'000}) {
        putInFromElsewhere(units);
    }
    click("findNotesButton");
    ASSERT_TRUE(until([&] { return !pool.busy() && pool.scannedTo() == chain.height(); }));
    ASSERT_EQ(pool.notes().size(), 3u);
    ASSERT_EQ(pool.total(), 2'100'000);

    // The next look asks about every note it holds.
    const std::size_t from = socks.connections().size();
    click("findNotesButton");
    ASSERT_TRUE(until([&] { return !pool.busy() && ApiService::_onderweg() == 0; }));
    ASSERT_FALSE(pool.error()) << pool.error().value_or(QString()).toStdString();
    EXPECT_EQ(pool.total(), 2'100'000);

    const auto circuit = [](const test::SocksTestServer::Connection &c) {
        return c.user.value_or(QByteArrayLiteral("(none)"));
    };
    std::map<QByteArray, std::set<QByteArray>> circuitsOfNote;   // commitment -> circuits
    std::set<QByteArray> historyCircuits;
    std::set<QByteArray> otherCircuits;
    const auto &all = socks.connections();
    for (std::size_t i = from; i < all.size(); ++i) {
        const test::SocksTestServer::Connection &c = all[i];
        if (!c.tunnelled)
            continue;
        const QByteArray body = c.received.toLower();
        std::vector<QByteArray> named;
        for (const OwnedNote &note : pool.notes()) {
            const QByteArray commitment = QStringLiteral("0x").toUtf8() + bytesToHex(note.commitment).toLower().toUtf8();
            if (body.contains(commitment))
                named.push_back(commitment);
        }
        EXPECT_LE(named.size(), 1u) << "one circuit asked about several notes: " << c.received.toStdString();
        if (body.contains("eth_getstorageat")) {
            for (const QByteArray &commitment : named)
                circuitsOfNote[commitment].insert(circuit(c));
        } else if (body.contains("qm_history")) {
            historyCircuits.insert(circuit(c));
        } else {
            otherCircuits.insert(circuit(c));
        }
    }
    ASSERT_EQ(circuitsOfNote.size(), 3u) << "not every note was asked about over the onion";
    ASSERT_FALSE(historyCircuits.empty()) << "the pool's history was not read over the onion";
    std::set<QByteArray> seen;
    for (const auto &[commitment, circuits] : circuitsOfNote) {
        for (const QByteArray &name : circuits) {
            EXPECT_TRUE(seen.insert(name).second) << commitment.toStdString() << " shares circuit " << name.toStdString();
            EXPECT_FALSE(historyCircuits.contains(name)) << "the history shares circuit " << name.toStdString();
            EXPECT_FALSE(otherCircuits.contains(name)) << "another call shares circuit " << name.toStdString();
        }
    }
    for (const QByteArray &name : historyCircuits)
        EXPECT_FALSE(otherCircuits.contains(name)) << "the history shares circuit " << name.toStdString();
}

// "The pot needs Tor … press the button again": the yes that press gives covers that one press of
// that button. Its prompts say it goes in the open; Cancel spends it; another button, a lock, or
// Tor getting through again takes it back, and the next press tries Tor first.
TEST_F(WalletPoolEndToEnd, AYesToTheOpenCoversOnePressOfItsButton)
{
    ASSERT_NO_FATAL_FAILURE(openOnThePoolTab());
    ASSERT_NO_FATAL_FAILURE((press("putInButton", {{QStringLiteral("Put in"), QStringLiteral("2")}}, QStringLiteral("put 2 QUEN in"))));
    PoolBook &pool = poolOf(*root);

    // Tor goes away; the device's own node answers. The PRIVATE tab is not offered while the
    // onion does not answer: its buttons' steps are started here as the buttons start them.
    socks.behaviour().replyCode = 5;
    localNode(true);
    const std::size_t sent = chain.txs().size();
    // A PAY refused for want of Tor; every prompt of the next PAY says that it goes in the open.
    const auto refusedPay = [&] {
        model->payFromPool();
        answer(QStringLiteral("Pay privately"), false, test::bob().id());
        answer(QStringLiteral("Pay"), false, QStringLiteral("0.1"));
        ASSERT_TRUE(until([&] { return model->status() == kNeedsTor && !model->busy() && !pool.busy() && model->lopend() == 0; }))
            << model->status().toStdString();
    };

    // Cancel spends the yes: the press after it tries Tor again.
    ASSERT_NO_FATAL_FAILURE(refusedPay());
    model->payFromPool();
    answer(QStringLiteral("Pay privately"), true, test::bob().id());
    ASSERT_TRUE(until([&] { return model->promptOpen() && !scene->find(QStringLiteral("walletBodyLeaving")); }));
    scene->settle();
    scene->screenshot(QStringLiteral("wallet_pool_pay_in_the_open"));
    answer(QStringLiteral("Pay"), true, std::nullopt);
    ASSERT_NO_FATAL_FAILURE(refusedPay());
    EXPECT_EQ(chain.txs().size(), sent);

    // The yes was for PAY: TAKE OUT asks nothing of it, and takes it back.
    model->withdrawFromPool();
    answer(QStringLiteral("Take out"), false, std::nullopt);
    ASSERT_NO_FATAL_FAILURE(refusedPay());

    // A lock takes it back.
    auto *scroller = scene->find<QQuickItem>(QStringLiteral("walletScroller"));
    ASSERT_NE(scroller, nullptr);
    scroller->setProperty("contentY", 0);
    scene->settle();
    clickAt("headerLock");
    ASSERT_TRUE(until([&] { return model->view() == QStringLiteral("locked"); }));
    model->setPassword(test::kPassword);
    model->unlock();
    ASSERT_TRUE(until([&] { return model->view() == QStringLiteral("open") && !model->busy() && model->lopend() == 0; }));
    ASSERT_NO_FATAL_FAILURE(refusedPay());
    EXPECT_EQ(chain.txs().size(), sent);

    // Tor gets through again (THROUGH TOR ONLY tries the route): the press goes through it, not
    // in the open.
    socks.behaviour().replyCode = 0;
    show(int(model->tabsNu().indexOf(QStringLiteral("SAFETY"))), "safetyTab");
    click("torOnlySwitch");
    ASSERT_TRUE(until([&] { return model->torOnly() && !model->busy() && model->lopend() == 0; }));
    ASSERT_TRUE(ApiService::viaOnion);
    const int onionSends = sendsOverOnion();
    show(int(model->tabsNu().indexOf(QStringLiteral("PRIVATE"))), "poolTab");
    click("payButton");
    answer(QStringLiteral("Pay privately"), false, test::bob().id());
    answer(QStringLiteral("Pay"), false, QStringLiteral("0.1"));
    ASSERT_TRUE(until([&] { return model->status().startsWith(QStringLiteral("paid 0.1 QUEN from the pool"))
                                   && !model->busy() && !pool.busy(); }))
        << model->status().toStdString();
    EXPECT_EQ(model->status(), QStringLiteral("paid 0.1 QUEN from the pool, through Tor"));
    ASSERT_EQ(chain.txs().size(), sent + 1);
    EXPECT_EQ(sendsOverOnion(), onionSends + 1);
    show(int(model->tabsNu().indexOf(QStringLiteral("SAFETY"))), "safetyTab");
    click("torOnlySwitch");
    ASSERT_TRUE(until([&] { return !model->torOnly() && !model->busy() && model->lopend() == 0; }));
}

// Tor drops while the PRIVATE tab shows. A balance the chain does not give is shown as unknown, not
// as 0. PAY's refusal asks for the button again, and the tab stays for that press, which then goes
// in the open. TAKE OUT with the onion refusing sends nothing and says just that (not that it may
// have been sent), and its press again goes in the open too.
TEST_F(WalletPoolEndToEnd, WhatThePrivateTabSaysWhenTorDrops)
{
    ASSERT_NO_FATAL_FAILURE(openOnThePoolTab());
    ASSERT_NO_FATAL_FAILURE((press("putInButton", {{QStringLiteral("Put in"), QStringLiteral("2")}}, QStringLiteral("put 2 QUEN in"))));
    PoolBook &pool = poolOf(*root);
    ASSERT_TRUE(until([&] { return model->lopend() == 0; }));

    // The node refuses to give the balance (the onion carries its refusal): unknown, not 0.
    peers->node.inject("eth_getBalance", test::OwnChainStub::Fault::rpcError(-32000, "state not available", -1));
    await(model->_refresh());
    ASSERT_TRUE(ApiService::viaOnion);
    scene->settle();
    bringIntoView("whereHeading");
    EXPECT_EQ(text("openBoxAmount"), QStringLiteral("— QUEN"));
    scene->screenshot(QStringLiteral("wallet_pool_balance_unknown"));
    peers->node.clearFaults();
    await(model->_refresh());
    scene->settle();
    EXPECT_FALSE(model->balance().isEmpty());
    EXPECT_NE(text("openBoxAmount"), QStringLiteral("— QUEN"));

    // The onion refuses every circuit from here; the device's own node answers the rest.
    socks.behaviour().replyCode = 5;
    localNode(true);
    // A press refused for want of Tor: nothing sent, and the tab whose button it names stays.
    const auto refused = [&](std::size_t sent) {
        ASSERT_TRUE(until([&] { return model->status() == kNeedsTor && !model->busy() && !pool.busy() && model->lopend() == 0; }))
            << model->status().toStdString();
        // A body that goes fades out first: the one that stays is in alone.
        ASSERT_TRUE(until([&] { return !scene->find(QStringLiteral("walletBodyLeaving")); }));
        scene->settle();
        EXPECT_EQ(model->bodyLabel(), QStringLiteral("PRIVATE"));
        EXPECT_TRUE(scene->shows(QStringLiteral("poolTab")));
        EXPECT_EQ(text("poolStatusText"), kNeedsTor);
        EXPECT_EQ(chain.txs().size(), sent);
    };

    std::size_t sent = chain.txs().size();
    click("payButton");
    answer(QStringLiteral("Pay privately"), false, test::bob().id());
    answer(QStringLiteral("Pay"), false, QStringLiteral("0.1"));
    ASSERT_NO_FATAL_FAILURE(refused(sent));
    click("payButton");
    answer(QStringLiteral("Pay privately"), true, test::bob().id());
    answer(QStringLiteral("Pay"), true, QStringLiteral("0.1"));
    ASSERT_TRUE(until([&] { return model->status() == QStringLiteral("paid 0.1 QUEN from the pool, in the open")
                                   && !model->busy() && !pool.busy() && model->lopend() == 0; }))
        << model->status().toStdString();
    ASSERT_EQ(chain.txs().size(), sent + 1);

    // Tor comes back for a while, the PRIVATE tab with it, and FIND MY NOTES reads the pool through
    // it. Then Tor drops again, and TAKE OUT is pressed.
    ASSERT_NO_FATAL_FAILURE(torBack());
    click("findNotesButton");
    ASSERT_TRUE(until([&] { return pool.scannedTo() == chain.height() && !pool.busy() && !pool.error(); }))
        << pool.error().value_or(QString()).toStdString();
    socks.behaviour().replyCode = 5;
    localNode(true);

    sent = chain.txs().size();
    click("takeOutButton");
    answer(QStringLiteral("Take out"), false, QStringLiteral("1"));
    answer(QStringLiteral("Where to?"), false, QString());
    ASSERT_NO_FATAL_FAILURE(refused(sent));
    bringIntoView("poolStatus");
    scene->screenshot(QStringLiteral("wallet_pool_take_out_without_tor"));
    click("takeOutButton");
    answer(QStringLiteral("Take out"), true, QStringLiteral("1"));
    answer(QStringLiteral("Where to?"), true, QString());
    ASSERT_TRUE(until([&] { return model->status().startsWith(QStringLiteral("took 1 QUEN out")) && !model->busy()
                                   && !pool.busy() && model->lopend() == 0; }))
        << model->status().toStdString();
    EXPECT_EQ(chain.txs().size(), sent + 1);
}

// The user's own one-time addresses are private by design: one connection asking about each of
// them ties them all to each other and to the asker. Their balances and nonces were asked by the
// ordinary route (the device's own node, in the open) on RECEIVE's scan, at an account switch and
// after a TAKE OUT over Tor to one of them. They go through Tor alone; without Tor nothing of them is
// asked, and RECEIVE says why.
TEST_F(WalletPoolEndToEnd, TheOneTimeAddressesAreAskedAboutThroughTorAlone)
{
    ASSERT_NO_FATAL_FAILURE(openOnThePoolTab());
    ASSERT_NO_FATAL_FAILURE((press("putInButton", {{QStringLiteral("Put in"), QStringLiteral("2")}}, QStringLiteral("put 2 QUEN in"))));
    StealthBook &stealth = stealthOf(*root);
    const auto ended = [&] {
        return until([&] { return model->lopend() == 0 && !model->busy() && !poolOf(*root).busy() && !stealth.busy()
                                  && ApiService::_onderweg() == 0; });
    };
    ASSERT_TRUE(ended());
    // Every one-time address of every account a walk could reach, lower case without "0x".
    QStringList oneTime;
    const auto collect = [&] {
        for (std::int64_t j = 0; j < StealthBook::kSelfGap + 4; ++j)
            if (const std::optional<StealthPayment> p = wallet().selfPaymentAt(j))
                oneTime << withoutHexPrefix(p->address).toString().toLower();
    };
    collect();
    // The calls outside the onion since the mark that name one of them.
    const auto namingOneInTheOpen = [&] {
        std::vector<test::RouteLog::Call> out = routes.outsideTheOnion();
        std::erase_if(out, [&](const test::RouteLog::Call &c) {
            const QString params = QString::fromStdString(c.params.dump()).toLower();
            return std::none_of(oneTime.begin(), oneTime.end(), [&](const QString &a) { return params.contains(a); });
        });
        return test::RouteLog::text(out);
    };

    // The device's own node answers from here.
    localNode(true);
    routes.mark();
    ASSERT_NO_FATAL_FAILURE((press("takeOutButton", {{QStringLiteral("Take out"), QStringLiteral("1")}, {QStringLiteral("Where to?"), QString()}},
                                   QStringLiteral("took 1 QUEN out"))));
    ASSERT_TRUE(ended());
    show(int(model->tabsNu().indexOf(QStringLiteral("RECEIVE"))), "receiveTab");
    click("scanButton");
    ASSERT_TRUE(until([&] { return scene->shows(QStringLiteral("found0")); }));
    ASSERT_TRUE(ended());
    EXPECT_GE(routes.overTheOnion("eth_getBalance"), 1);
    EXPECT_GE(routes.overTheOnion("eth_getTransactionCount"), 1);
    EXPECT_FALSE(scene->shows(QStringLiteral("stealthError")));
    // A second account: its walk goes the same way.
    await(wallet().addAccount(QStringLiteral("second")));
    model->selectAccount(1);
    ASSERT_TRUE(until([&] { return wallet().current() && wallet().current()->index() == 1; }));
    collect();
    ASSERT_TRUE(ended());
    EXPECT_EQ(namingOneInTheOpen(), "(none)");

    // Tor drops: a scan asks nothing about them, and RECEIVE says why.
    socks.behaviour().replyCode = 5;
    model->selectAccount(0);
    ASSERT_TRUE(until([&] { return wallet().current() && wallet().current()->index() == 0; }));
    ASSERT_TRUE(ended());
    routes.mark();
    show(int(model->tabsNu().indexOf(QStringLiteral("RECEIVE"))), "receiveTab");
    click("scanButton");
    ASSERT_TRUE(until([&] { return scene->shows(QStringLiteral("stealthError")); }));
    ASSERT_TRUE(ended());
    scene->settle();
    EXPECT_EQ(text("stealthError"), StealthBook::torNodig());
    EXPECT_EQ(namingOneInTheOpen(), "(none)");
    bringIntoView("stealthError");
    scene->screenshot(QStringLiteral("wallet_receive_without_tor"));
    socks.behaviour().replyCode = 0;
}

// PUT IN, then the wallet locked from the header while the deposit waits for the node: the
// deposit went out all the same, its note taken by a locked book that kept it nowhere (the
// money in the pool, its blinding in no store), and the locked screen said "unlock the wallet
// first". Nothing goes out now, the locked screen says why, and the money is where it was.
TEST_F(WalletPoolEndToEnd, ALockWhileAPutInWaitsSendsNothing)
{
    load();
    openWalletHere();
    ASSERT_NE(PoolNative::instance(), nullptr) << PoolNative::laadFout().value_or(QString()).toStdString();
    ASSERT_TRUE(until([] { return ApiService::torReady(); }));
    const QString account = wallet().current()->address();
    const BigInt funds("5000000000000000000");
    chain.fund(account, funds);
    feedSaysLocally({{"chainId", 79791}, {"height", 100}, {"minGasPrice", "1000000000"}, {"potTellerVanaf", 1}});
    await(model->_refresh());
    show(4, "poolTab");

    peers->node.clearRequests();
    peers->node.inject("eth_getTransactionCount", test::OwnChainStub::Fault::held());
    ASSERT_NO_FATAL_FAILURE(click("putInButton"));
    ASSERT_TRUE(until([&] { return model->promptOpen(); }, 10000));
    EXPECT_EQ(model->promptTitle(), QStringLiteral("Put in"));
    model->setDialogText(QStringLiteral("1"));
    model->answerPrompt(true);
    ASSERT_TRUE(until([&] { return peers->node.count("eth_getTransactionCount") >= 1; }));

    auto *scroller = scene->find<QQuickItem>(QStringLiteral("walletScroller"));
    ASSERT_NE(scroller, nullptr);
    scroller->setProperty("contentY", 0);
    scene->settle();
    clickAt("headerLock");
    ASSERT_TRUE(until([&] { return model->view() == QStringLiteral("locked"); }));
    peers->node.releaseHeld();
    const QString says = QStringLiteral("the wallet was locked before this went out — nothing was sent");
    ASSERT_TRUE(until([&] { return !model->busy() && text("lockedStatus") == says; }))
        << model->status().toStdString();
    settle();
    EXPECT_EQ(text("lockedStatus"), says);
    EXPECT_EQ(peers->node.count("eth_sendRawTransaction"), 0);
    EXPECT_TRUE(chain.txs().empty());
    EXPECT_EQ(chain.balanceOf(account), funds);
    scene->screenshot(QStringLiteral("wallet_pool_locked_while_put_in_waits"));

    // Open again: no note of a deposit that never went.
    model->setPassword(test::kPassword);
    model->unlock();
    ASSERT_TRUE(until([&] { return model->view() == QStringLiteral("open") && !model->busy(); }));
    EXPECT_TRUE(poolOf(*root).notes().empty());
    EXPECT_EQ(poolOf(*root).pendingTotal(), 0);
}

// The route the screen shows is the route taken. Through Tor only, every call goes over the onion
// and the screen says THROUGH TOR; back to whichever way works, the device's own node answers
// again and the mark goes with it. A payment from the pool still goes over the onion (never to the
// device's node in the open), and its status says so.
TEST_F(WalletPoolEndToEnd, TheRouteShownIsTheRouteTaken)
{
    ASSERT_NO_FATAL_FAILURE(openOnThePoolTab());
    ASSERT_NO_FATAL_FAILURE((press("putInButton", {{QStringLiteral("Put in"), QStringLiteral("1")}}, QStringLiteral("put 1 QUEN in"))));

    // The device's own node is up. SAFETY: through Tor only, then back to whichever way works.
    localNode(true);
    const auto safety = [&] { show(int(model->tabsNu().indexOf(QStringLiteral("SAFETY"))), "safetyTab"); };
    safety();
    click("torOnlySwitch");
    ASSERT_TRUE(until([&] { return model->torOnly() && !model->busy(); }));
    ASSERT_TRUE(until([&] { return model->lopend() == 0; }));
    scene->settle();
    EXPECT_TRUE(ApiService::viaOnion);
    EXPECT_TRUE(scene->shows(QStringLiteral("safetyBanner")));
    click("torOnlySwitch");
    ASSERT_TRUE(until([&] { return !model->torOnly() && !model->busy() && model->lopend() == 0; }));
    scene->settle();
    EXPECT_EQ(text("torOnlyLabel"), QStringLiteral("WHICHEVER WAY WORKS"));
    // The calls since went to the device's own node: no THROUGH TOR, no PRIVATE tab.
    EXPECT_FALSE(ApiService::viaOnion);
    EXPECT_FALSE(scene->shows(QStringLiteral("safetyBanner")));
    EXPECT_FALSE(model->tabsNu().contains(QStringLiteral("PRIVATE")));
    bringIntoView("routeHeading");
    scene->screenshot(QStringLiteral("wallet_route_back_to_whichever_way"));

    // A payment from the pool goes over the onion all the same, and says so.
    const int onionSends = sendsOverOnion();
    const std::size_t sent = chain.txs().size();
    run(model->_payFromPool(), {test::bob().id(), QStringLiteral("0.25")});
    EXPECT_EQ(model->status(), QStringLiteral("paid 0.25 QUEN from the pool, through Tor"));
    ASSERT_EQ(chain.txs().size(), sent + 1);
    EXPECT_TRUE(chain.txs().back().ok) << chain.txs().back().why;
    EXPECT_EQ(sendsOverOnion(), onionSends + 1);
}

// Tor is down and the device's own node answers: PUT IN, then PAY and TAKE OUT each with the yes
// to go in the open. The pool's own look afterwards goes through Tor alone and cannot run, so the
// book kept the notes each payment spent (a later payment from them was turned back by the pool),
// lacked the change each made, and held the deposit as waiting, until FIND MY NOTES ran through
// Tor. The book learns all of it from the sends themselves; nothing of the pool's notes is asked
// outside the onion for it.
TEST_F(WalletPoolEndToEnd, APaymentInTheOpenLeavesThePoolBookRight)
{
    ASSERT_NO_FATAL_FAILURE(openOnThePoolTab());
    ASSERT_NO_FATAL_FAILURE((press("putInButton", {{QStringLiteral("Put in"), QStringLiteral("2")}}, QStringLiteral("put 2 QUEN in"))));
    PoolBook &pool = poolOf(*root);
    ASSERT_TRUE(until([&] { return model->lopend() == 0; }));
    const std::int64_t scanned = pool.scannedTo();
    // Every note the book holds is one the chain holds unspent.
    const auto bookIsTheChains = [&] {
        std::string wrong;
        for (const OwnedNote &note : pool.notes())
            if (!note.pending.isEmpty() || !chain.held(note.commitment))
                wrong += qmkText(note.value).toStdString() + (note.pending.isEmpty() ? " spent; " : " waiting; ");
        return wrong.empty() ? std::string("right") : wrong;
    };

    // The onion refuses every circuit from here; the device's own node answers the rest. The
    // PRIVATE tab is not offered meanwhile: its buttons' steps are started as the buttons start them.
    socks.behaviour().replyCode = 5;
    localNode(true);
    routes.mark();
    const auto ended = [&](const QString &status) {
        return until([&] { return model->status().startsWith(status) && !model->busy() && !pool.busy() && model->lopend() == 0; });
    };
    model->depositToPool();
    answer(QStringLiteral("Put in"), false, QStringLiteral("1"));
    ASSERT_TRUE(ended(QStringLiteral("put 1 QUEN in"))) << model->status().toStdString();
    EXPECT_EQ(pool.pendingTotal(), 0);
    EXPECT_EQ(pool.total(), 3'000'000);
    EXPECT_EQ(bookIsTheChains(), "right");

    model->payFromPool();
    answer(QStringLiteral("Pay privately"), false, test::bob().id());
    answer(QStringLiteral("Pay"), false, QStringLiteral("0.25"));
    ASSERT_TRUE(ended(kNeedsTor)) << model->status().toStdString();
    model->payFromPool();
    answer(QStringLiteral("Pay privately"), true, test::bob().id());
    answer(QStringLiteral("Pay"), true, QStringLiteral("0.25"));
    ASSERT_TRUE(ended(QStringLiteral("paid 0.25 QUEN from the pool, in the open"))) << model->status().toStdString();
    EXPECT_EQ(bookIsTheChains(), "right");
    const std::int64_t afterPay = pool.total();
    EXPECT_LT(afterPay, 2'750'000);   // the change, less the fee
    EXPECT_GT(afterPay, 2'749'000);

    model->withdrawFromPool();
    answer(QStringLiteral("Take out"), false, QStringLiteral("1"));
    answer(QStringLiteral("Where to?"), false, QString());
    ASSERT_TRUE(ended(kNeedsTor)) << model->status().toStdString();
    model->withdrawFromPool();
    answer(QStringLiteral("Take out"), true, QStringLiteral("1"));
    answer(QStringLiteral("Where to?"), true, QString());
    ASSERT_TRUE(ended(QStringLiteral("took 1 QUEN out"))) << model->status().toStdString();
    EXPECT_EQ(bookIsTheChains(), "right");
    const std::int64_t afterTakeOut = pool.total();
    EXPECT_LT(afterTakeOut, afterPay - 1'000'000);
    EXPECT_GT(afterTakeOut, afterPay - 1'001'000);
    // No scan got through: what the book knows it learnt from the sends.
    EXPECT_EQ(pool.scannedTo(), scanned);
    // The sends went in the open, as the user said; nothing asked about the pool's notes did.
    for (const test::RouteLog::Call &call : routes.outsideTheOnion())
        EXPECT_NE(call.method, "eth_getStorageAt") << call.params.dump();

    // Tor back: the PRIVATE tab shows what the pool holds, without FIND MY NOTES, and a payment
    // through Tor spends those notes.
    ASSERT_NO_FATAL_FAILURE(torBack());
    bringIntoView("whereHeading");
    EXPECT_EQ(hidden(), qmkText(afterTakeOut) + QStringLiteral(" QUEN"));
    EXPECT_FALSE(scene->shows(QStringLiteral("hiddenBoxPending")));
    scene->screenshot(QStringLiteral("wallet_pool_after_payments_in_the_open"));
    const std::size_t sent = chain.txs().size();
    ASSERT_NO_FATAL_FAILURE((press("payButton",
                                   {{QStringLiteral("Pay privately"), test::bob().id()}, {QStringLiteral("Pay"), QStringLiteral("1.5")}},
                                   QStringLiteral("paid 1.5 QUEN from the pool, through Tor"))));
    ASSERT_EQ(chain.txs().size(), sent + 1);
    EXPECT_TRUE(chain.txs().back().ok) << chain.txs().back().why;
    EXPECT_EQ(bookIsTheChains(), "right");
}

// The pot as the tab and the header show it. An own deposit's note gets the block it was mined in
// (never "block 0"); a deposit that waits for its receipt counts in OUT OF SIGHT and the header at
// once, said to be waiting, and gets its block when the scan sees it; a payment that spends every
// note leaves no "0 QUEN" change note. Put in and Pay confirm with a button that names the act. At
// a gas price of 0, so that a payment can spend the pot to the last unit.
TEST_F(WalletPoolEndToEnd, ThePotReadsRightWhileADepositWaitsAndAfterEverythingIsPaid)
{
    chain.setGasPrice(BigInt(0));
    ASSERT_NO_FATAL_FAILURE(openOnThePoolTab(BigInt("20000000000000000000"), "0"));
    ASSERT_TRUE(ApiService::viaOnion);
    PoolBook &pool = poolOf(*root);
    // Answers the prompt that opens: its title and the caption of its confirming button.
    const auto answer = [&](const QString &title, const QString &button, const QString &typed) {
        ASSERT_TRUE(until([&] { return model->promptOpen(); }, 10000)) << title.toStdString();
        scene->settle();
        EXPECT_EQ(model->promptTitle(), title);
        EXPECT_EQ(text("promptSaveText"), button) << title.toStdString();
        model->setDialogText(typed);
        model->answerPrompt(true);
    };

    click("putInButton");
    answer(QStringLiteral("Put in"), QStringLiteral("Put in"), QStringLiteral("2.4"));
    ASSERT_TRUE(until([&] { return model->status().startsWith(QStringLiteral("put 2.4 QUEN in")) && !model->busy() && !pool.busy(); }))
        << model->status().toStdString();
    scene->settle();
    ASSERT_EQ(chain.txs().size(), 1u);
    EXPECT_EQ(text("noteBlock0"), QStringLiteral("block ") + QString::number(chain.txs()[0].block));
    EXPECT_EQ(hidden(), QStringLiteral("2.4 QUEN"));

    // The next deposit's receipt does not come, and the scan after it waits for the node.
    peers->node.inject("eth_getTransactionReceipt", test::OwnChainStub::Fault::nullResult(-1));
    peers->node.inject("qm_history", test::OwnChainStub::Fault::held());
    click("putInButton");
    answer(QStringLiteral("Put in"), QStringLiteral("Put in"), QStringLiteral("8.5"));
    ASSERT_TRUE(until([&] { return model->status().startsWith(QStringLiteral("sent, but the chain has not answered yet")) && !model->busy(); }))
        << model->status().toStdString();
    ASSERT_TRUE(until([&] { return pool.busy() && peers->node.count("qm_history") >= 2; }));
    scene->settle();
    EXPECT_EQ(hidden(), QStringLiteral("10.9 QUEN"));
    EXPECT_EQ(text("hiddenBoxPending"), QStringLiteral("8.5 QUEN of it waits for its block"));
    EXPECT_EQ(text("headerBalance"), QStringLiteral("10.9"));
    EXPECT_EQ(text("noteAmount1"), QStringLiteral("8.5 QUEN"));
    EXPECT_EQ(text("noteBlock1"), QStringLiteral("waiting for its block"));
    bringIntoView("whereHeading");
    scene->screenshot(QStringLiteral("wallet_pool_deposit_waiting"));
    // What can be spent yet is the rest, and the prompt says so.
    click("payButton");
    answer(QStringLiteral("Pay privately"), QStringLiteral("Next"), test::bob().id());
    ASSERT_TRUE(until([&] { return model->promptOpen() && model->promptTitle() == QStringLiteral("Pay"); }, 10000));
    EXPECT_TRUE(model->promptExplanation().endsWith(
        QStringLiteral("You have 2.4 QUEN in the pot, and 8.5 more once its block comes.")))
        << model->promptExplanation().toStdString();
    scene->settle();
    scene->screenshot(QStringLiteral("wallet_pool_pay_prompt"));
    model->answerPrompt(false);

    // The receipt comes: the scan settles the deposit, with its block.
    peers->node.clearFaults();
    peers->node.releaseHeld();
    ASSERT_TRUE(until([&] { return !pool.busy() && pool.pendingTotal() == 0; }));
    scene->settle();
    ASSERT_EQ(chain.txs().size(), 2u);
    EXPECT_EQ(hidden(), QStringLiteral("10.9 QUEN"));
    EXPECT_FALSE(scene->shows(QStringLiteral("hiddenBoxPending")));
    EXPECT_EQ(text("noteBlock1"), QStringLiteral("block ") + QString::number(chain.txs()[1].block));

    // Pay all of it: nothing is left, and no note of nothing is listed.
    click("payButton");
    answer(QStringLiteral("Pay privately"), QStringLiteral("Next"), test::bob().id());
    ASSERT_TRUE(until([&] { return model->promptOpen() && model->promptTitle() == QStringLiteral("Pay"); }, 10000));
    EXPECT_TRUE(model->promptExplanation().endsWith(QStringLiteral("You have 10.9 QUEN in the pot.")))
        << model->promptExplanation().toStdString();
    answer(QStringLiteral("Pay"), QStringLiteral("Pay"), QStringLiteral("10.9"));
    ASSERT_TRUE(until([&] { return model->status().startsWith(QStringLiteral("paid 10.9 QUEN from the pool")) && !model->busy() && !pool.busy(); }))
        << model->status().toStdString();
    scene->settle();
    ASSERT_EQ(chain.txs().size(), 3u);
    EXPECT_TRUE(chain.txs()[2].ok) << chain.txs()[2].why;
    EXPECT_EQ(hidden(), QStringLiteral("0 QUEN"));
    EXPECT_FALSE(scene->shows(QStringLiteral("note0")));
    for (const OwnedNote &note : pool.notes())
        EXPECT_GT(note.value, 0);
}

// At a gas price where every byte of the payload costs units of its own, the payment's fee is
// priced on the payload it goes out with (its own fee field included), not only on the first
// sizing: the pool takes it, and the change is what is left after that fee.
TEST_F(WalletPoolEndToEnd, APaymentsFeePaysForItsOwnBytes)
{
    const BigInt price("1000000000000");   // one unit a unit of gas
    chain.setGasPrice(price);
    ASSERT_NO_FATAL_FAILURE(openOnThePoolTab(BigInt("5000000000000000000"), price.str()));
    ASSERT_NO_FATAL_FAILURE((press("putInButton", {{QStringLiteral("Put in"), QStringLiteral("1")}}, QStringLiteral("put 1 QUEN in"))));
    ASSERT_NO_FATAL_FAILURE((press("payButton",
                                   {{QStringLiteral("Pay privately"), test::bob().id()}, {QStringLiteral("Pay"), QStringLiteral("0.1")}},
                                   QStringLiteral("paid 0.1 QUEN from the pool"))));
    ASSERT_EQ(chain.txs().size(), 2u);
    EXPECT_TRUE(chain.txs()[1].ok) << chain.txs()[1].why;
    // The fee: the payload's gas at one unit each, some tens of thousands of units.
    const std::int64_t fee = 1'000'000 - 100'000 - poolOf(*root).total();
    EXPECT_GT(fee, 20'000);
    EXPECT_LT(fee, 60'000);
    EXPECT_EQ(hidden(), qmkText(poolOf(*root).total()) + QStringLiteral(" QUEN"));
}

} // namespace
} // namespace qm

// The panel's pool operations against the node stub with this build's pool library: the refusals
// before anything is built (amounts that do not read, 0.5 out, deposits before the pool counter or
// without it, no library, no public notes), the chain id the feed has not given yet, and the POOL
// tab on screen with notes in the book.

#include "wallet_panel_screen_fixture.h"

#include "app/chain_feed.h"
#include "app/stores.h"
#include "wallet/pool_book.h"
#include "wallet/pool_ffi.h"
#include "wallet/pool_note.h"

namespace qm {
namespace {

using nlohmann::json;
using test::await;
using test::WalletPanelScreen;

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
            if (!QTest::qWaitFor([&] { return model->promptOpen(); }, 10000))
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

    // Amounts the prompt does not take.
    for (const char *typed : {"1.", "0.1234567", "abc"}) {
        const QStringList titles = run(model->_withdrawFromPool(), {QString::fromLatin1(typed)});
        EXPECT_EQ(titles, QStringList{QStringLiteral("Take out")}) << typed;
        EXPECT_EQ(model->status(), QStringLiteral("amount in QUEN, at most six decimals")) << typed;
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

TEST_F(WalletPool, NothingIsSignedBeforeTheChainAnswers)
{
    load();
    openWalletHere();
    // The feed has not answered: its chain id reads 0.
    try {
        await(model->_submitUitDePot(Bytes(10, 1)));
        FAIL() << "a payment was signed for chain id 0";
    } catch (const std::exception &e) {
        EXPECT_EQ(displayText(e), QStringLiteral("the chain has not answered yet"));
    }
    EXPECT_EQ(peers->node.count("eth_sendRawTransaction"), 0);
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
    ApiService::viaOnion = true;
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
    ApiService::viaOnion = true;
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

} // namespace
} // namespace qm

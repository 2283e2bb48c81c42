// Payments as the user makes them on the SEND tab, and the balance as it follows the chain, in the
// wallet panel against the real peers: a first private payment from a wallet that never scanned
// goes out with its announcement and the recipient's scan finds it (with no announcer on the
// chain nothing goes out); amounts in the units each route sends (too many decimals, what would
// round to nothing, exact); an own-coin amount above what the account holds with its most fee,
// refused before anything is signed; and an incoming payment that shows without a touch, read at
// most once per new block of the own chain and never while the panel is hidden, on another chain
// at that chain's own pace.

#include "wallet_panel_screen_fixture.h"

#include "evm_fixture.h"
#include "legacy_tx_reader.h"
#include "test_contracts.h"

#include "app/chain_feed.h"
#include "chain/chains.h"
#include "crypto/hd.h"
#include "crypto/mnemonic.h"
#include "crypto/qm_address.h"
#include "crypto/stealth.h"
#include "crypto/units.h"
#include "wallet/evm_send.h"
#include "wait.h"

#include <QClipboard>

namespace qm {
namespace {

using nlohmann::json;
using test::await;
using test::OwnChainStub;
using test::toQuantity;

const BigInt kQuen("1000000000000000000");
const QString kRecipientPhrase =
    QStringLiteral("legal winner thank year wave sausage worth useful legal winner thank yellow");

class WalletPayments : public test::WalletPanelScreen {
protected:
    // A test that shortens a chain's pace has it back however it ends.
    void TearDown() override
    {
        WalletPanelState::evmBalanceMs = 12000;
        test::WalletPanelScreen::TearDown();
    }

    test::AnvilPeer &ownAnvil() { return *peers->node.anvil(); }
    WalletKey key() { return wallet().current()->key(); }

    // The wallet of `phrase` open in the panel, its sender known to the node and funded: the node
    // reads the sender's balance under its own-chain address, and anvil debits the plain Ethereum
    // address of the same key, so both hold `wei`.
    void openFunded(const BigInt &wei, const QString &phrase = test::kAbandon)
    {
        model->setPhrase(phrase);
        model->setPassword(test::kPassword);
        await(model->_restoreWallet());
        ASSERT_EQ(model->view(), QStringLiteral("open"));
        peers->node.aliasSender(key().address(), key().ethereumAddress());
        for (const QString &address : {key().address(), key().ethereumAddress()})
            ownAnvil().rpc("anvil_setBalance", {address.toStdString(), toQuantity(wei)});
        // A block after the funding, as the faucet's payment is one: the balance follows it.
        ownAnvil().rpc("evm_mine");
        peers->node.setStatus({{"chainId", 79791}, {"minGasPrice", "1000000000"}});
        poll();
    }

    // One look of the chain feed, taken now: its own clock is stopped, so that the test says when
    // the feed sees a new block. The node's status carries the chain's height, as the own node's does.
    void poll()
    {
        peers->node.syncHeight();
        ChainFeed &feed = chainFeed(*root);
        feed.stop();
        await(feed._poll());
        settle(50);
    }

    // The announcer among the chain's contracts, after one without its code.
    QString deployAnnouncer()
    {
        const QString announcer =
            QString::fromStdString(test::deployContract(ownAnvil().url(), QStringLiteral("OwnStealthAnnouncer")));
        peers->node.setAccounts(json::array({{{"address", "0x00000000000000000000000000000000000c0de1"}, {"codeSize", 77}},
                                             {{"address", announcer.toStdString()}, {"codeSize", 1500}}}));
        return announcer;
    }

    // The private address of the wallet a phrase restores.
    static QString metaOf(const QString &phrase)
    {
        const SecretBytes seed = mnemonicToSeed(SecretString(phrase));
        return StealthKeys::fromMaster(HdNode::fromSeed(seed), 0).metaAddress().encode();
    }

    // The recipient pasted, the amount typed into the SEND tab, SIGN AND SEND pressed; waits until
    // the send has ended with a status.
    void pay(const QString &to, const QString &amount)
    {
        QGuiApplication::clipboard()->setText(to);
        tap("pasteIcon");
        tap("sendAmountInput");
        QTest::keyClick(scene->window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(scene->window(), Qt::Key_Delete);
        type(amount);
        ASSERT_EQ(model->amount(), amount);
        tap("signAndSend");
        WAIT_FOR(!model->busy() && !model->status().isEmpty(), 60000)
            << model->status().toStdString();
        settle();
    }

    std::vector<QString> rawsSent() const
    {
        std::vector<QString> out;
        for (const json &params : peers->node.paramsOf("eth_sendRawTransaction"))
            out.push_back(QString::fromStdString(params.at(0).get<std::string>()));
        return out;
    }

    // The node's balance reads of an address.
    int balanceReads(const QString &address) const
    {
        int n = 0;
        for (const json &params : peers->node.paramsOf("eth_getBalance"))
            n += QString::fromStdString(params.at(0).get<std::string>()).compare(address, Qt::CaseInsensitive) == 0;
        return n;
    }
};

// A wallet that never scanned pays a private address: the announcer is found as the scan finds it,
// the payment and its announcement go out, and the recipient's SCAN FOR PAYMENTS finds it. The
// balance of a one-time address is asked through Tor alone: without Tor the payment is listed all
// the same, its balance said as not read (never as 0, nothing offered to move) and RECEIVE says
// why; with Tor it reads, and nothing naming the address went outside the onion.
TEST_F(WalletPayments, AFirstPrivatePaymentIsAnnouncedAndFound)
{
    const QString announcer = deployAnnouncer();
    load();
    openFunded(5 * kQuen);
    showTab(2);
    pay(metaOf(kRecipientPhrase), QStringLiteral("2"));
    const std::vector<QString> raws = rawsSent();
    ASSERT_EQ(raws.size(), 2u) << model->status().toStdString();
    EXPECT_EQ(text("openStatusText"), QStringLiteral("sent privately — ") + transactieHash(raws[0]));
    EXPECT_EQ(test::readLegacyTx(raws[0]).value, 2 * kQuen);
    EXPECT_EQ(test::readLegacyTx(raws[1]).to, decodeAddress(announcer));
    EXPECT_EQ(text("sendAmountInput"), QString());
    scrollTo("whatHeading");
    scene->screenshot(QStringLiteral("wallet_send_private_announced"));

    const QString oneTime = QStringLiteral("0x") + bytesToHex(test::readLegacyTx(raws[0]).to);
    const auto namingIt = [&](const std::vector<test::RouteLog::Call> &calls) {
        std::vector<test::RouteLog::Call> out = calls;
        std::erase_if(out, [&](const test::RouteLog::Call &c) {
            return !QString::fromStdString(c.params.dump()).contains(oneTime, Qt::CaseInsensitive);
        });
        return test::RouteLog::text(out);
    };

    // The recipient's wallet on this device, scanning as its user would.
    await(wallet().forget());
    openFunded(BigInt(0), kRecipientPhrase);
    showTab(3);
    // The walk of its own one-time addresses that the opening starts ends first: the button waits.
    WAIT_FOR(!stealthOf(*root).busy(), 30000);
    settle();
    // No way into Tor yet.
    test::RouteLog withoutTor(peers->node, QByteArrayLiteral("(no Tor yet)"));
    tap("scanButton");
    WAIT_FOR(scene->shows(QStringLiteral("found0")) && !stealthOf(*root).busy(), 30000)
        << stealthOf(*root).error().value_or(QString()).toStdString();
    settle();
    EXPECT_EQ(text("foundBalance0"), QStringLiteral("— QUEN"));
    EXPECT_TRUE(text("foundDetail0").endsWith(QStringLiteral(" · balance not read yet"))) << text("foundDetail0").toStdString();
    EXPECT_FALSE(scene->shows(QStringLiteral("movePrivately0")));
    EXPECT_FALSE(scene->shows(QStringLiteral("moveOpen0")));
    EXPECT_EQ(text("stealthErrorText"), StealthBook::torNodig());
    EXPECT_EQ(namingIt(withoutTor.calls()), "(none)");
    scrollTo("stealthError");
    scene->screenshot(QStringLiteral("wallet_receive_found_without_tor"));

    ASSERT_NO_FATAL_FAILURE(torFromHere());
    tap("scanButton");
    WAIT_FOR(scene->shows(QStringLiteral("found0")) && text("foundBalance0") != QStringLiteral("— QUEN"), 30000)
        << stealthOf(*root).error().value_or(QString()).toStdString() << " found " << stealthOf(*root).found().size()
        << " meta " << (model->metaAddress() == metaOf(kRecipientPhrase)) << " announcer "
        << stealthOf(*root).announcer().toStdString() << " logs " << peers->node.count("eth_getLogs") << " "
        << text("scanButtonText").toStdString() << " " << text("foundEmptyTitle").toStdString();
    WAIT_FOR(!stealthOf(*root).busy(), 30000);
    settle();
    EXPECT_EQ(text("foundBalance0"), QStringLiteral("2.0000 QUEN"));
    EXPECT_FALSE(scene->shows(QStringLiteral("stealthError")));
    EXPECT_TRUE(scene->shows(QStringLiteral("movePrivately0")));
    EXPECT_GE(routeLog->overTheOnion("eth_getBalance"), 1);
    EXPECT_EQ(namingIt(routeLog->outsideTheOnion()), "(none)");
    scrollTo("foundHeading");
    scene->screenshot(QStringLiteral("wallet_receive_private_found"));
}

// Two payments found while Tor was up, then Tor drops, and MOVE ON PRIVATELY is pressed on each:
// each goes to a new one-time address of the user's own. The walk that would have seen the first
// one's address in use asks through Tor alone and cannot run; the second move went to the same
// address, which ties the two payments together on the chain for anyone to see.
TEST_F(WalletPayments, ASecondPrivateMoveWithoutTorGoesToANewAddress)
{
    deployAnnouncer();
    load();
    openFunded(5 * kQuen);
    showTab(2);
    const QString meta = metaOf(kRecipientPhrase);
    pay(meta, QStringLiteral("1"));
    pay(meta, QStringLiteral("1"));
    ASSERT_EQ(rawsSent().size(), 4u) << model->status().toStdString();

    await(wallet().forget());
    openFunded(BigInt(0), kRecipientPhrase);
    ASSERT_NO_FATAL_FAILURE(torFromHere());
    showTab(3);
    StealthBook &book = stealthOf(*root);
    WAIT_FOR(!book.busy(), 30000);
    settle();
    tap("scanButton");
    WAIT_FOR(text("foundBalance1") == QStringLiteral("1.0000 QUEN") && !book.busy(), 30000)
        << book.error().value_or(QString()).toStdString();
    // Anvil debits the plain Ethereum address of a one-time key; the node knows it under its own.
    const StealthKeys keys = *wallet().stealthKeys();
    for (const FoundPayment &found : book.found()) {
        const WalletKey oneTime = keys.keyFor(found.ephemeral);
        peers->node.aliasSender(oneTime.address(), oneTime.ethereumAddress());
        ownAnvil().rpc("anvil_setBalance", {oneTime.ethereumAddress().toStdString(), toQuantity(kQuen)});
    }
    const std::int64_t first = book.selfWalked();

    // Tor drops; the device's own node still answers.
    onion->behaviour().replyCode = 5;
    const std::size_t before = rawsSent().size();
    const auto moveOn = [&](const char *button) {
        const std::size_t sent = rawsSent().size();
        tap(button);
        WAIT_FOR(rawsSent().size() == sent + 1 && !model->busy() && !book.busy() && WalletPanelState::lopend() == 0, 60000)
            << model->status().toStdString();
        settle();
        EXPECT_EQ(model->status(), QStringLiteral("moved on privately"));
    };
    ASSERT_NO_FATAL_FAILURE(moveOn("movePrivately0"));
    ASSERT_NO_FATAL_FAILURE(moveOn("movePrivately1"));
    const std::vector<QString> raws = rawsSent();
    ASSERT_EQ(raws.size(), before + 2);
    const Bytes to1 = test::readLegacyTx(raws[before]).to;
    const Bytes to2 = test::readLegacyTx(raws[before + 1]).to;
    EXPECT_NE(to1, to2);
    EXPECT_EQ(to1, decodeAddress(wallet().selfPaymentAt(first)->address));
    EXPECT_EQ(to2, decodeAddress(wallet().selfPaymentAt(first + 1)->address));
    // RECEIVE says why it could not look: what was moved out reads as gone, and both are listed
    // where they were moved to.
    EXPECT_EQ(text("stealthErrorText"), StealthBook::torNodig());
    for (const char *name : {"foundBalance0", "foundBalance1"})
        EXPECT_EQ(text(name), QStringLiteral("0.0000 QUEN")) << name;
    EXPECT_FALSE(scene->shows(QStringLiteral("movePrivately0")));
    EXPECT_FALSE(scene->shows(QStringLiteral("movePrivately1")));
    EXPECT_EQ(text("foundDetail2"), QStringLiteral("moved here by you — nothing on the chain says so"));
    EXPECT_EQ(text("foundDetail3"), QStringLiteral("moved here by you — nothing on the chain says so"));
    scrollTo("stealthError");
    scene->screenshot(QStringLiteral("wallet_receive_moved_on_without_tor"));
    onion->behaviour().replyCode.reset();
}

// Without an announcer among the chain's contracts the recipient could never find the payment:
// refused before anything is signed, the fields as typed.
TEST_F(WalletPayments, WithoutAnAnnouncerNothingGoesOut)
{
    load();
    openFunded(5 * kQuen);
    showTab(2);
    const QString meta = metaOf(kRecipientPhrase);
    pay(meta, QStringLiteral("2"));
    EXPECT_EQ(text("openStatusText"),
              QStringLiteral("no announcer on this chain: a private payment could not be found by its recipient"));
    EXPECT_TRUE(rawsSent().empty());
    EXPECT_EQ(text("sendToInput"), meta);
    EXPECT_EQ(text("sendAmountInput"), QStringLiteral("2"));
    scrollTo("signAndSend");
    scene->screenshot(QStringLiteral("wallet_send_private_no_announcer"));
}

// Each route's amount is read in the units it sends: a digit the unit cannot carry is refused
// (whether cutting it would leave less or nothing), zero is no amount, and an exact amount goes out
// to the last unit.
TEST_F(WalletPayments, AmountsInTheUnitsEachRouteSends)
{
    deployAnnouncer();
    load();
    openFunded(5 * kQuen);
    showTab(2);
    const QString open = WalletKey(SecretBytes(Bytes(32, 0x42))).displayAddress();
    const QString hidden = metaOf(kRecipientPhrase);
    const struct {
        QString chain;
        QString to;
        const char *amount;
        QString refusal;   // empty: sent, paying `wei`
        BigInt wei;
    } rows[] = {
        {"quenmark", open, "0.0000000000000000001", "QUEN has at most 18 decimals", 0},
        {"quenmark", open, "1.0000000000000000001", "QUEN has at most 18 decimals", 0},
        {"quenmark", open, "0.000", "enter an amount", 0},
        {"quenmark", open, "1,000", groupingRefusal(), 0},
        {"quenmark", hidden, "1,000", groupingRefusal(), 0},
        // A comma followed by three digits anywhere may group thousands: never a thousand times less.
        {"quenmark", open, "1234,567", groupingRefusal(), 0},
        {"quenmark", open, "0,500", groupingRefusal(), 0},
        {"quenmark", hidden, ",500", groupingRefusal(), 0},
        {"quenmark", open, "0.000000000000000001", {}, 1},
        {"quenmark", open, "1,50000000000000000000", {}, BigInt("1500000000000000000")},
        {"quenmark", hidden, "0.0000000001", "a private payment has at most 9 decimals", 0},
        {"quenmark", hidden, "0.1234567891", "a private payment has at most 9 decimals", 0},
        {"quenmark", hidden, "0.000000001", {}, BigInt(1000000000)},
        {"bitcoin", "bc1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3qccfmv3", "0.000000001",
         "BTC has at most 8 decimals", 0},
        {"solana", "11111111111111111111111111111111", "0.0000000001", "SOL has at most 9 decimals", 0},
        {"solana", "11111111111111111111111111111111", "0", "enter an amount", 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.chain.toStdString() + " " + row.amount);
        if (chainsOf().current().id() != row.chain) {
            await(model->_pickChain(row.chain));
            showTab(2);
        }
        const std::size_t before = rawsSent().size();
        pay(row.to, QString::fromLatin1(row.amount));
        if (!row.refusal.isEmpty()) {
            EXPECT_EQ(text("openStatusText"), row.refusal);
            EXPECT_EQ(rawsSent().size(), before);
            EXPECT_EQ(text("sendAmountInput"), QString::fromLatin1(row.amount));
            continue;
        }
        EXPECT_TRUE(model->status().startsWith(QStringLiteral("sent"))) << model->status().toStdString();
        ASSERT_GT(rawsSent().size(), before);
        EXPECT_EQ(test::readLegacyTx(rawsSent()[before]).value, row.wei);
    }
}

// More of the own coin than the account holds with the most its fee can be (gas limit x the feed's
// gas price) is refused before anything is signed; exactly that much goes out.
TEST_F(WalletPayments, TooMuchOfTheOwnCoinIsRefusedBeforeSigning)
{
    deployAnnouncer();
    load();
    openFunded(kQuen);
    showTab(2);
    const QString open = WalletKey(SecretBytes(Bytes(32, 0x44))).displayAddress();
    const struct {
        QString to;
        const char *amount;
        QString refusal;
    } rows[] = {
        {open, "2", "that is more QUEN than you hold, with up to 0.0001 QUEN for the fee"},
        {open, "1", "that is more QUEN than you hold, with up to 0.0001 QUEN for the fee"},
        // The private payment pays two fees: its own and its announcement's.
        {metaOf(kRecipientPhrase), "0.9997", "that is more QUEN than you hold, with up to 0.0004 QUEN for the fee"},
        {open, "0.9999", {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.amount);
        const std::size_t before = rawsSent().size();
        pay(row.to, QString::fromLatin1(row.amount));
        if (row.refusal.isEmpty()) {
            EXPECT_TRUE(model->status().startsWith(QStringLiteral("sent — "))) << model->status().toStdString();
            EXPECT_EQ(rawsSent().size(), before + 1);
            continue;
        }
        EXPECT_EQ(text("openStatusText"), row.refusal);
        EXPECT_EQ(rawsSent().size(), before);
        scrollTo("signAndSend");
        scene->screenshot(QStringLiteral("wallet_send_too_much"));
    }
}

// Another window pays this account: the balance shows it once the feed sees the block, without a
// touch; the balance is read once per new block and not while the feed sees none, nor while the
// panel is hidden (it catches up as it shows again).
TEST_F(WalletPayments, TheBalanceFollowsTheOwnChain)
{
    load();
    openFunded(100 * kQuen);
    const QString own = *wallet().address();
    ASSERT_TRUE(waitText("headerBalance", QStringLiteral("100.0000")));
    showTab(1);
    const int reads = balanceReads(own);
    for (int i = 0; i < 3; ++i)
        poll();
    EXPECT_EQ(balanceReads(own), reads) << "read again without a new block";

    test::sendFrom(ownAnvil().url(), 3, own.toStdString(), "", 125 * kQuen / 10);
    poll();
    ASSERT_TRUE(waitText("headerBalance", QStringLiteral("112.5000")));
    EXPECT_EQ(balanceReads(own), reads + 1);
    poll();
    poll();
    EXPECT_EQ(balanceReads(own), reads + 1);
    scene->screenshot(QStringLiteral("wallet_balance_followed"));

    // Hidden, the blocks go by unread; shown again, one read catches up.
    QQuickItem *panel = scene->find(QStringLiteral("walletPanel"));
    panel->setVisible(false);
    test::sendFrom(ownAnvil().url(), 3, own.toStdString(), "", kQuen);
    poll();
    test::sendFrom(ownAnvil().url(), 3, own.toStdString(), "", kQuen);
    poll();
    EXPECT_EQ(balanceReads(own), reads + 1);
    EXPECT_EQ(model->balance(), QStringLiteral("112.5000"));
    panel->setVisible(true);
    ASSERT_TRUE(waitText("headerBalance", QStringLiteral("114.5000")));
    EXPECT_EQ(balanceReads(own), reads + 2);

    // A refresh whose answer the node keeps back until a later block's read has shown does not
    // put the older balance back.
    peers->node.inject("eth_getBalance", OwnChainStub::Fault::held());
    const int histories = peers->node.count("qm_history");
    model->refresh();
    WAIT_FOR(balanceReads(own) == reads + 3, 20000);
    test::sendFrom(ownAnvil().url(), 3, own.toStdString(), "", kQuen);
    poll();
    ASSERT_TRUE(waitText("headerBalance", QStringLiteral("115.5000")));
    peers->node.releaseHeld();
    // The refresh goes on to the history once its balance has come.
    WAIT_FOR(peers->node.count("qm_history") > histories, 20000);
    settle();
    EXPECT_EQ(text("headerBalance"), QStringLiteral("115.5000"));
}

// On another chain the balance is read again at that chain's pace while the panel shows, and not
// at all while it is hidden.
TEST_F(WalletPayments, TheBalanceFollowsAnotherChainAtItsPace)
{
    // The EVM chain behind a stub of its own, which counts the reads.
    OwnChainStub counting(OwnChainStub::Options::forwardingTo(peers->evm.url()));
    WalletPanelState::evmBalanceMs = 200;
    load();
    openFunded(BigInt(0));
    await(chainsOf().voegToe(31337, QStringLiteral("Anvil"), counting.url(), QStringLiteral("ETH")));
    await(model->_pickChain(QStringLiteral("eigen-31337")));
    const QString from = *model->_adresVoor(chainsOf().current());
    peers->evm.rpc("anvil_setBalance", {from.toStdString(), toQuantity(kQuen)});
    ASSERT_TRUE(waitText("headerBalance", QStringLiteral("1.0000")));

    test::sendFrom(peers->evm.url(), 2, from.toLower().toStdString(), "", kQuen / 4);
    ASSERT_TRUE(waitText("headerBalance", QStringLiteral("1.2500")));

    // Hidden: no read over five paces.
    QQuickItem *panel = scene->find(QStringLiteral("walletPanel"));
    panel->setVisible(false);
    settle(400);
    const int hiddenFrom = counting.count("eth_getBalance");
    test::sendFrom(peers->evm.url(), 2, from.toLower().toStdString(), "", kQuen / 4);
    settle(1000);
    EXPECT_EQ(counting.count("eth_getBalance"), hiddenFrom);
    EXPECT_EQ(model->balance(), QStringLiteral("1.2500"));
    panel->setVisible(true);
    ASSERT_TRUE(waitText("headerBalance", QStringLiteral("1.5000")));
    // Shown, about one read a pace.
    const int shownFrom = counting.count("eth_getBalance");
    settle(1000);
    const int paced = counting.count("eth_getBalance") - shownFrom;
    EXPECT_GE(paced, 1);
    EXPECT_LE(paced, 1000 / 200 + 1);
}

} // namespace
} // namespace qm

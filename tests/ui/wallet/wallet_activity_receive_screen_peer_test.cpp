// ACTIVITY and RECEIVE in the wallet panel against the real peers: the own chain's history from the
// node stub (a receipt, a failed send, a token of another letter case, a deploy), and the RECEIVE
// tab on the own chain with and without Tor (a payment found on the first own one-time address)
// and on Bitcoin. The QR codes are read back from the screenshots with zbarimg and must give the
// exact address texts.

#include "wallet_panel_screen_fixture.h"

#include "app/stores.h"
#include "chain/chains.h"
#include "wallet/activity.h"
#include "wallet/address_book.h"
#include "wallet/stealth_book.h"
#include "wallet_ui.h"
#include "wait.h"

#include <QClipboard>

#include <QProcess>
#include <QTemporaryDir>

namespace qm {
namespace {

using nlohmann::json;
using test::await;
using test::WalletPanelScreen;

class WalletActivityReceiveScreen : public WalletPanelScreen {
protected:
    // Every QR code zbarimg finds in the window as it is now.
    QStringList qrTexts()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("window.png"));
        EXPECT_TRUE(scene->grab().save(file));
        QProcess zbar;
        zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
        EXPECT_TRUE(zbar.waitForFinished(60000));
        QStringList out;
        for (const QString &line : QString::fromUtf8(zbar.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
            out << line.trimmed();
        out.sort();
        return out;
    }
};

TEST_F(WalletActivityReceiveScreen, OwnChainHistory)
{
    load();
    openWalletHere();
    const QString me = *model->_adresVoor(chainsOf().current());
    const std::string them = "0x00000000000000000000000000000000000000b0";
    peers->node.setHistory(json::array({
        {{"kind", "coin"}, {"blockNumber", 12}, {"timestamp", 0}, {"from", them}, {"to", me.toStdString()},
         {"value", "0x14d1120d7b160000"}, {"direction", "in"}, {"success", true}},
        {{"kind", "coin"}, {"blockNumber", 13}, {"timestamp", 1}, {"from", me.toStdString()}, {"to", them},
         {"value", "0xde0b6b3a7640000"}, {"direction", "out"}, {"success", false}},
        {{"kind", "token"}, {"blockNumber", 14}, {"timestamp", 2}, {"from", them}, {"to", me.toStdString()},
         {"value", "0x29a2241af62c0000"}, {"direction", "in"}, {"success", true}, {"token", "0x00000000000000000000000000000000000000CC"}},
        {{"kind", "deploy"}, {"blockNumber", 15}, {"timestamp", 3}, {"from", me.toStdString()}, {"to", ""},
         {"value", "0x0"}, {"direction", "out"}, {"success", true}},
        // A contract call that moves no coin: no "−0.0000 QUEN".
        {{"kind", "coin"}, {"blockNumber", 16}, {"timestamp", 4}, {"from", me.toStdString()}, {"to", them},
         {"value", "0x0"}, {"direction", "out"}, {"success", true}},
    }));
    await(bookOf().setName(QString::fromStdString(them), QStringLiteral("Ada")));
    showTab(1);
    ASSERT_TRUE(waitText("entryTitle3", QStringLiteral("contract deployed")));
    EXPECT_EQ(text("activityHeadingText"), QStringLiteral("ACTIVITY"));
    EXPECT_EQ(text("entryTitle0"), QStringLiteral("Ada"));
    EXPECT_EQ(text("entryAmount0"), QStringLiteral("+1.5000"));
    EXPECT_EQ(text("entryUnit0"), QStringLiteral("QUEN"));
    EXPECT_TRUE(text("entryDetail0").startsWith(QStringLiteral("— · block 12")));
    EXPECT_EQ(text("entryAmount1"), QStringLiteral("−1.0000"));
    EXPECT_TRUE(text("entryDetail1").endsWith(QStringLiteral(" · block 13 · FAILED")));
    EXPECT_EQ(text("entryUnit2"), QStringLiteral("token"));
    EXPECT_EQ(text("entryAmount2"), QStringLiteral("+3.0000"));
    EXPECT_FALSE(scene->shows(QStringLiteral("entryAmount3")));
    ASSERT_TRUE(waitText("entryTitle4", QStringLiteral("Ada")));
    EXPECT_FALSE(scene->shows(QStringLiteral("entryAmount4")));
    EXPECT_FALSE(scene->shows(QStringLiteral("entryUnit4")));
    EXPECT_TRUE(text("entryDetail4").endsWith(QStringLiteral(" · block 16 · no coin moved"))) << text("entryDetail4").toStdString();
    EXPECT_FALSE(scene->shows(QStringLiteral("activityEmpty")));
    // The entries show while a read the tab asked for can still run: its end gives the button back.
    EXPECT_TRUE(waitText("activityRefreshText", QStringLiteral("REFRESH")));
    scrollTo("activityHeading");
    scene->screenshot(QStringLiteral("wallet_activity_own_chain"));

    // A node that fails: the amber note, the rows stay.
    peers->node.inject("qm_history", test::OwnChainStub::Fault::rpcError(-32000, "history is resting"));
    tap("activityRefresh");
    WAIT_FOR(scene->shows(QStringLiteral("activityError")), 20000);
    settle();
    EXPECT_EQ(text("activityErrorText"),
              QStringLiteral("Could not read the history: history is resting. That is not the same as \"nothing happened\"."));
    EXPECT_EQ(text("entryTitle0"), QStringLiteral("Ada"));
}

TEST_F(WalletActivityReceiveScreen, OwnChainReceiveWithAndWithoutTor)
{
    load();
    openWalletHere();
    const QString readable = model->ketenAdresLeesbaar();
    const QString meta = model->metaAddress();
    ASSERT_TRUE(readable.startsWith(QStringLiteral("qmk1")));
    ASSERT_TRUE(meta.startsWith(QStringLiteral("qmkm1")));

    // A payment on the first own one-time address, found by the scan.
    const std::optional<StealthPayment> first = wallet().selfPaymentAt(0);
    ASSERT_TRUE(first);
    peers->node.anvil()->rpc("anvil_setBalance", {first->address.toStdString(), test::toQuantity(BigInt("700000000000000000"))});

    showTab(3);
    EXPECT_EQ(text("openHeadingText"), QStringLiteral("YOUR QUEN MARK ADDRESS"));
    EXPECT_FALSE(scene->shows(QStringLiteral("privateHeading")));
    EXPECT_TRUE(scene->shows(QStringLiteral("foundHeading")));
    EXPECT_EQ(text("foundEmptyTitle"), QStringLiteral("NOT SCANNED YET"));
    // No way into Tor: the one-time addresses are not asked about in the open, and RECEIVE says so.
    const auto namesTheAddress = [&] {
        const QByteArray address = first->address.toLower().toUtf8();
        for (const auto &request : peers->node.requests())
            if (request.body.toLower().contains(address))
                return true;
        return false;
    };
    tap("scanButton");
    ASSERT_TRUE(waitFor([&] { return scene->shows(QStringLiteral("stealthError")) && !stealthOf(*root).busy(); }));
    settle();
    EXPECT_EQ(text("stealthErrorText"), StealthBook::torNodig());
    EXPECT_FALSE(namesTheAddress());
    EXPECT_FALSE(scene->shows(QStringLiteral("found0")));
    scrollTo("foundHeading");
    scene->screenshot(QStringLiteral("wallet_receive_without_tor_own_chain"));

    // The node's onion service: the scan finds the payment through Tor alone.
    ASSERT_NO_FATAL_FAILURE(torFromHere());
    const int balancesBefore = peers->node.count("eth_getBalance");
    tap("scanButton");
    const bool asked = qm::test::waitUntil([&] { return peers->node.count("eth_getBalance") > balancesBefore; }, 5000);
    EXPECT_TRUE(asked) << "the button started no scan";
    await(model->_scan());
    WAIT_FOR(scene->shows(QStringLiteral("found0")), 30000)
        << stealthOf(*root).error().value_or(QString()).toStdString() << " found " << stealthOf(*root).found().size()
        << " walked " << stealthOf(*root).selfWalked() << " busy " << stealthOf(*root).busy() << " keys "
        << wallet().stealthKeys().has_value() << " calls " << peers->node.count("eth_getLogs") << " "
        << text("scanButtonText").toStdString() << " " << text("scannedText").toStdString();
    WAIT_FOR(!stealthOf(*root).busy(), 30000);
    settle();
    EXPECT_EQ(text("foundBalance0"), QStringLiteral("0.7000 QUEN"));
    EXPECT_FALSE(scene->shows(QStringLiteral("stealthError")));
    for (const auto &request : peers->node.requests())
        if (request.body.toLower().contains(first->address.toLower().toUtf8()))
            EXPECT_EQ(request.header("X-QM-Key"), ApiService::ketenPas.toQString().toUtf8()) << request.body.toStdString();
    EXPECT_EQ(text("foundDetail0"), QStringLiteral("moved here by you — nothing on the chain says so"));
    EXPECT_EQ(text("moveOpen0Text"), QStringLiteral("MOVE TO ") + model->accountName().toUpper());
    EXPECT_EQ(text("openAddress"), walletChunks(readable));
    scrollTo("openHeading");
    EXPECT_EQ(qrTexts(), QStringList{readable});
    scene->screenshot(QStringLiteral("wallet_receive_own_chain"));
    scrollTo("foundHeading");
    scene->screenshot(QStringLiteral("wallet_receive_found"));

    // A copy of the open address copies the address itself.
    tap("copyAddressButton");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), readable);
    EXPECT_EQ(model->status(), QStringLiteral("address copied"));

    // Over Tor: the private address first, the open one in amber beneath it.
    ASSERT_NO_FATAL_FAILURE(overTheOnionFromHere());
    showTab(0);
    showTab(3);
    EXPECT_EQ(text("privateHeadingText"), QStringLiteral("PRIVATE ADDRESS"));
    EXPECT_EQ(text("openHeadingText"), QStringLiteral("YOUR OPEN ADDRESS"));
    EXPECT_TRUE(scene->shows(QStringLiteral("softText")));
    QQuickItem *privateHeading = scene->find(QStringLiteral("privateHeading"));
    QQuickItem *openHeading = scene->find(QStringLiteral("openHeading"));
    EXPECT_LT(privateHeading->mapToScene({0, 0}).y(), openHeading->mapToScene({0, 0}).y());
    scrollTo("privateHeading");
    QStringList both{readable, meta};
    both.sort();
    EXPECT_EQ(qrTexts(), both);
    scene->screenshot(QStringLiteral("wallet_receive_own_chain_tor"));
    ApiService::viaOnion = false;
    peers->node.anvil()->rpc("anvil_setBalance", {first->address.toStdString(), "0x0"});
}

TEST_F(WalletActivityReceiveScreen, BitcoinReceive)
{
    load();
    openWalletHere();
    await(model->_pickChain(QStringLiteral("bitcoin")));
    const QString own = *model->_adresVoor(chainsOf().current());
    showTab(3);
    EXPECT_EQ(text("openHeadingText"), QStringLiteral("YOUR BITCOIN ADDRESS"));
    EXPECT_FALSE(scene->shows(QStringLiteral("privateHeading")));
    EXPECT_FALSE(scene->shows(QStringLiteral("foundHeading")));
    scrollTo("openHeading");
    EXPECT_EQ(qrTexts(), QStringList{own});
    scene->screenshot(QStringLiteral("wallet_receive_bitcoin"));
}

} // namespace
} // namespace qm

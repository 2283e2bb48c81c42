// The wallet panel as the user sees it: WalletPanel.qml loaded in a window, driven through its
// model against the real peers, asserted on its visible texts, and photographed into the
// screenshot folder: no wallet (both forms), write it down, locked with an error, the open frame
// on the own chain and on an EVM chain, the text prompt and the install link (whose QR code is
// read back from the picture by zbarimg).

#include "wallet_panel_screen_fixture.h"

#include "chain/chains.h"

#include <QProcess>
#include <QStandardPaths>

namespace qm {
namespace {

using test::await;
using test::kPassword;
using test::QmlScene;

using test::WalletPanelScreen;

TEST_F(WalletPanelScreen, NoWalletBothForms)
{
    load();
    ASSERT_TRUE(waitText("noWalletHeroTitle", QStringLiteral("WALLET")));
    EXPECT_EQ(text("noWalletHeroSubtitle"), QStringLiteral("no wallet on this device yet"));
    EXPECT_EQ(text("noWalletBadgeText"), QStringLiteral("EMPTY"));
    EXPECT_EQ(text("createButtonText"), QStringLiteral("CREATE WALLET"));
    EXPECT_EQ(text("createPasswordHint"), QStringLiteral("password, at least 8 characters"));
    EXPECT_EQ(text("createPasswordAgainHint"), QStringLiteral("the same password again"));
    EXPECT_TRUE(scene->shows(QStringLiteral("createForm")));
    EXPECT_FALSE(scene->shows(QStringLiteral("restoreForm")));

    // What the user types goes to the model; a mismatch is said under the form.
    model->setPassword(QStringLiteral("password-one"));
    model->setPasswordAgain(QStringLiteral("password-two"));
    model->create();
    ASSERT_TRUE(waitText("noWalletStatusText", QStringLiteral("the two passwords are not the same")));
    EXPECT_EQ(scene->find(QStringLiteral("createPasswordInput"))->property("displayText").toString(),
              QString(12, QChar(0x2022)));
    scene->screenshot(QStringLiteral("wallet_no_wallet_create"));

    model->setRestoring(true);
    model->setPhrase(QStringLiteral("abandon abandon abandon"));
    model->setPassword(QString());
    settle();
    EXPECT_FALSE(scene->shows(QStringLiteral("createForm")));
    EXPECT_TRUE(scene->shows(QStringLiteral("restoreForm")));
    EXPECT_EQ(text("restoreButtonText"), QStringLiteral("RESTORE"));
    EXPECT_EQ(text("cancelRestoreButtonText"), QStringLiteral("CANCEL"));
    EXPECT_EQ(scene->find(QStringLiteral("restorePhraseEdit"))->property("text").toString(),
              QStringLiteral("abandon abandon abandon"));
    scene->screenshot(QStringLiteral("wallet_no_wallet_restore"));
}

TEST_F(WalletPanelScreen, WriteItDownThenOpen)
{
    load();
    model->setPassword(kPassword);
    model->setPasswordAgain(kPassword);
    await(model->_create());
    settle();
    ASSERT_TRUE(scene->shows(QStringLiteral("writeItDownView")));
    EXPECT_EQ(text("phraseWordNumber0"), QStringLiteral("1"));
    EXPECT_EQ(text("phraseWordNumber11"), QStringLiteral("12"));
    EXPECT_EQ(text("phraseWordText0"), model->phraseWords().value(0));
    EXPECT_EQ(text("writtenDownButtonText"), QStringLiteral("I HAVE WRITTEN IT DOWN"));
    scene->screenshot(QStringLiteral("wallet_write_it_down"));

    model->confirmWrittenDown();
    settle();
    EXPECT_TRUE(scene->shows(QStringLiteral("openFrame")));
}

TEST_F(WalletPanelScreen, LockedWithAnError)
{
    load();
    openWalletHere();
    model->lock();
    settle();
    ASSERT_TRUE(scene->shows(QStringLiteral("lockedView")));
    EXPECT_EQ(text("lockedHeroSubtitle"), QStringLiteral("locked"));
    EXPECT_EQ(text("lockedBadgeText"), QStringLiteral("LOCKED"));
    model->setPassword(QStringLiteral("not the password"));
    await(model->_unlock());
    ASSERT_TRUE(waitText("lockedStatusText", QStringLiteral("wrong password")));
    EXPECT_EQ(text("unlockButtonText"), QStringLiteral("UNLOCK"));
    EXPECT_EQ(text("restoreFromPhraseButtonText"), QStringLiteral("RESTORE FROM PHRASE"));
    scene->screenshot(QStringLiteral("wallet_locked_error"));
}

TEST_F(WalletPanelScreen, OpenFrameOnTheOwnChain)
{
    peers->node.setStatus({{"chainId", 79791}, {"height", 4200}, {"haltHeight", 9000}});
    peers->node.setResult("eth_getBalance", test::toQuantity(BigInt("12345600000000000000")));
    load();
    openWalletHere();
    ApiService::viaOnion = true;
    await(model->_refresh());
    ASSERT_TRUE(waitText("headerDevBadgeText", QStringLiteral("DEV · ADA")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene->shows(QStringLiteral("freezeNotice")); }, 20000));
    settle();
    EXPECT_EQ(text("chainPickerName"), QStringLiteral("QUEN MARK"));
    EXPECT_EQ(text("headerAccountName"), model->accountName().toUpper());
    EXPECT_EQ(text("headerBalance"), QStringLiteral("12.3456"));
    EXPECT_EQ(text("headerPoolEmpty"), QStringLiteral("hidden route, nothing in the pool yet"));
    EXPECT_TRUE(text("headerAddress").startsWith(QStringLiteral("qmk1")));
    const QStringList tabs{"ASSETS", "ACTIVITY", "SEND", "RECEIVE", "PRIVATE", "SAFETY", "DEV"};
    for (int i = 0; i < tabs.size(); ++i)
        EXPECT_EQ(text(("walletTabText" + std::to_string(i)).c_str()), tabs[i]);
    EXPECT_FALSE(scene->shows(QStringLiteral("moveBalanceButton")));
    EXPECT_EQ(scene->find(QStringLiteral("walletTabText0"))->property("font").value<QFont>().pixelSize(), 6);
    scene->screenshot(QStringLiteral("wallet_open_own_chain"));

    // Another tab cross-fades its body in.
    model->selectTab(6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scene->find(QStringLiteral("walletBodyLeaving")); }, 3000));
    settle();
    EXPECT_EQ(text("devsHeadingText"), QStringLiteral("DEVICES THAT MAY DO MORE"));
    ApiService::viaOnion = false;
    peers->node.setResult("eth_getBalance", std::nullopt);
}

TEST_F(WalletPanelScreen, OpenFrameOnAnEvmChain)
{
    load();
    openWalletHere();
    await(chainsOf().voegToe(31337, QStringLiteral("Anvil"), peers->evm.url(), QStringLiteral("ETH")));
    await(model->_pickChain(QStringLiteral("eigen-31337")));
    const QString address = *model->_adresVoor(chainsOf().current());
    peers->evm.rpc("anvil_setBalance", {address.toStdString(), test::toQuantity(BigInt("1500000000000000000"))});
    await(model->_refresh());
    model->selectTab(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scene->find(QStringLiteral("walletBodyLeaving")); }, 3000));
    settle();
    EXPECT_EQ(text("chainPickerName"), QStringLiteral("ANVIL"));
    EXPECT_EQ(text("headerBalance"), QStringLiteral("1.5000"));
    EXPECT_EQ(text("headerSymbol"), QStringLiteral("ETH"));
    EXPECT_EQ(text("headerAddress"), WalletPanelState::kortAdres(address));
    EXPECT_EQ(text("foreignActivityHeadingText"), QStringLiteral("HISTORY ON ANVIL"));
    EXPECT_EQ(text("foreignActivityEmptyTitle"), QStringLiteral("NOT READ HERE YET"));
    EXPECT_EQ(text("walletTabText4"), QStringLiteral("SAFETY"));
    EXPECT_EQ(text("walletTabText5"), QStringLiteral("<no item walletTabText5>"));
    scene->screenshot(QStringLiteral("wallet_open_evm_chain"));
}

TEST_F(WalletPanelScreen, PromptAndInstallLink)
{
    load();
    openWalletHere();
    model->makeInstallLink();
    ASSERT_TRUE(waitText("promptTitle", QStringLiteral("Who is it for?")));
    model->setDialogText(QStringLiteral("Sanne's phone"));
    settle();
    EXPECT_EQ(text("promptExplanation"), QStringLiteral("Just a label, so you can see later which link went where."));
    EXPECT_EQ(text("promptSaveText"), QStringLiteral("Save"));
    EXPECT_EQ(text("promptCancelText"), QStringLiteral("Cancel"));
    scene->screenshot(QStringLiteral("wallet_text_prompt"));
    model->answerPrompt(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->linkOpen(); }, 20000));
    settle(500);
    EXPECT_EQ(text("linkTitle"), QStringLiteral("Link for Sanne's phone"));
    EXPECT_EQ(text("linkUrl"), QStringLiteral("https://127.0.0.1/install?t=abc"));
    scene->screenshot(QStringLiteral("wallet_install_link"));

    // The QR code, read back from the picture, is the link.
    const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    ASSERT_FALSE(zbar.isEmpty()) << "zbarimg is missing (scripts/install-deps installs zbar-tools)";
    QString file = QStringLiteral(QM_SCREENSHOT_DIR "/wallet_install_link");
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        file += QLatin1Char('_') + QGuiApplication::platformName();
    QProcess read;
    read.start(zbar, {QStringLiteral("--quiet"), QStringLiteral("--raw"), file + QStringLiteral(".png")});
    ASSERT_TRUE(read.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(read.readAllStandardOutput()).trimmed(), QStringLiteral("https://127.0.0.1/install?t=abc"));

    // The private-key prompt hides what is typed.
    model->closeLink();
    model->importKey();
    ASSERT_TRUE(waitText("promptTitle", QStringLiteral("Import a private key")));
    EXPECT_EQ(text("promptSaveText"), QStringLiteral("Import"));
    EXPECT_EQ(text("promptFieldHint"), QStringLiteral("private key"));
    model->answerPrompt(false);
    settle();
    EXPECT_FALSE(scene->shows(QStringLiteral("textPrompt")));
}

} // namespace
} // namespace qm

// The wallet panel as the user sees it: WalletPanel.qml loaded in a window, driven through its
// model against the real peers, asserted on its visible texts, and photographed into the
// screenshot folder: no wallet (both forms), write it down, locked with an error, the open frame
// on the own chain and on an EVM chain, the text prompt and the install link (whose QR code is
// read back from the picture by zbarimg).

#include "wallet_panel_screen_fixture.h"

#include "claim_card_model.h"

#include "chain/chains.h"
#include "crypto/evm_address.h"
#include "crypto/units.h"

#include "../../core/migration/claim_tree.h"
#include "test_contracts.h"
#include "wait.h"

#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QStandardPaths>

#include <functional>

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
    await(model->_refresh());
    ASSERT_TRUE(waitText("headerDevBadgeText", QStringLiteral("DEV · ADA")));
    WAIT_FOR(scene->shows(QStringLiteral("freezeNotice")), 20000);
    // The route's mark is read when the wallet next says it changed, as it does at the end of the
    // call that set it: set by hand here, the test says so itself.
    overTheOnionFromHere();
    emit model->changed();
    ASSERT_TRUE(waitText("walletTabText4", QStringLiteral("PRIVATE")));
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
    // Seven captions in a phone's width, all whole and at one legible size.
    for (int i = 0; i < tabs.size(); ++i) {
        QQuickItem *caption = scene->find(QStringLiteral("walletTabText%1").arg(i));
        ASSERT_NE(caption, nullptr) << tabs[i].toStdString();
        EXPECT_GE(caption->property("font").value<QFont>().pixelSize(), 8) << tabs[i].toStdString();
        EXPECT_FALSE(caption->property("truncated").toBool()) << tabs[i].toStdString();
        EXPECT_LE(caption->property("contentWidth").toReal(), caption->width() + 0.5) << tabs[i].toStdString();
    }
    scene->screenshot(QStringLiteral("wallet_open_own_chain"));

    // Another tab cross-fades its body in.
    model->selectTab(6);
    WAIT_FOR(!scene->find(QStringLiteral("walletBodyLeaving")), 3000);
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
    WAIT_FOR(!scene->find(QStringLiteral("walletBodyLeaving")), 3000);
    settle();
    EXPECT_EQ(text("chainPickerName"), QStringLiteral("ANVIL"));
    EXPECT_EQ(text("headerBalance"), QStringLiteral("1.5000"));
    EXPECT_EQ(text("headerSymbol"), QStringLiteral("ETH"));
    EXPECT_EQ(text("headerAddress"), WalletPanelState::kortAdres(toEvmDisplayAddress(address)));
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
    WAIT_FOR(model->linkOpen(), 20000);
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

// Every prompt reads whole: its title, its explanation and both of its buttons ("Cancel" once read
// "Can…"). The words MOVE and REMOVE ask through it too.
TEST_F(WalletPanelScreen, EveryPromptShowsItsCaptionsWhole)
{
    load();
    openWalletHere();
    const Account added =
        await(wallet().importeerSleutel(SecretString(std::string(test::AnvilPeer::devAccounts()[1].privateKeyHex))));
    const int imported = added.index();
    wallet().select(0);
    settle();
    const struct {
        std::function<void()> open;
        const char *title;
        const char *shot;
    } prompts[] = {
        {[&] { model->makeInstallLink(); }, "Who is it for?", "wallet_text_prompt"},
        {[&] { model->importKey(); }, "Import a private key", "wallet_secret_prompt"},
        {[&] { model->renameAccount(0); }, "Rename account", nullptr},
        {[&] { model->removeImported(imported); }, nullptr, "wallet_remove_prompt"},
        {[&] { model->moveToFreshAccount(); }, "Move everything?", "wallet_move_prompt"},
        {[&] { model->addChain(); }, "Chain name", nullptr},
    };
    for (const auto &p : prompts) {
        SCOPED_TRACE(p.shot ? p.shot : p.title);
        p.open();
        WAIT_FOR(model->promptOpen(), 20000);
        settle();
        if (p.title)
            EXPECT_EQ(text("promptTitle"), QString::fromUtf8(p.title));
        for (const char *name : {"promptTitle", "promptCancelText", "promptSaveText", "promptExplanation"}) {
            QQuickItem *item = scene->find(QString::fromLatin1(name));
            ASSERT_NE(item, nullptr) << name;
            EXPECT_FALSE(item->property("truncated").toBool()) << name << " of " << model->promptTitle().toStdString();
        }
        EXPECT_EQ(text("promptCancelText"), QStringLiteral("Cancel"));
        if (p.shot)
            scene->screenshot(QString::fromLatin1(p.shot));
        model->answerPrompt(false);
        settle();
    }
    // REMOVE from the locked view, where RESTORE FROM PHRASE asks for it.
    model->lock();
    settle();
    model->restoreFromPhrase();
    ASSERT_TRUE(waitText("promptTitle", QStringLiteral("Remove this wallet?")));
    EXPECT_FALSE(scene->find(QStringLiteral("promptSaveText"))->property("truncated").toBool());
    EXPECT_FALSE(scene->find(QStringLiteral("promptCancelText"))->property("truncated").toBool());
    scene->screenshot(QStringLiteral("wallet_remove_wallet_prompt"));
    model->answerPrompt(false);
    settle();
    EXPECT_TRUE(walletOf().hasWallet());
}

// A prompt asked from the accounts sheet opens over it: the user taps its field and types there,
// and the key typed into the import prompt leaves the field (undo included) when it closes. The
// sheet and the prompt are both made as they first open here, the prompt over the sheet all the
// same, its field taking the keys at once.
TEST_F(WalletPanelScreen, APromptFromASheetIsAnsweredOverIt)
{
    load();
    openWalletHere();
    EXPECT_EQ(scene->find(QStringLiteral("accountsSheetFramePanel")), nullptr);
    EXPECT_EQ(scene->find(QStringLiteral("textPrompt")), nullptr);
    tap("headerAccountName");
    WAIT_FOR(scene->shows(QStringLiteral("importKeyButton")), 5000);
    settle();
    clickAt("importKeyButton");
    ASSERT_TRUE(waitText("promptTitle", QStringLiteral("Import a private key")));
    EXPECT_TRUE(scene->shows(QStringLiteral("accountsSheet")));
    QQuickItem *input = scene->find(QStringLiteral("promptFieldInput"));
    ASSERT_NE(input, nullptr);
    EXPECT_TRUE(input->hasActiveFocus());

    // The field is the item under the user's finger: a press there types into it.
    clickAt("promptFieldInput");
    ASSERT_TRUE(input->hasActiveFocus());
    type(QStringLiteral("abcd"));
    settle();
    EXPECT_EQ(input->property("text").toString(), QStringLiteral("abcd"));
    EXPECT_EQ(input->property("displayText").toString(), QString(4, QChar(0x2022)));
    scene->screenshot(QStringLiteral("wallet_prompt_over_sheet"));

    clickAt("promptCancel");
    ASSERT_FALSE(model->promptOpen());
    settle();
    EXPECT_EQ(input->property("text").toString(), QString());
    EXPECT_FALSE(input->property("canUndo").toBool());
    EXPECT_EQ(scene->find(QStringLiteral("promptField"))->property("secretText").toString(), QString());

    // Rename from the sheet: the same.
    model->renameAccount(0);
    ASSERT_TRUE(waitText("promptTitle", QStringLiteral("Rename account")));
    clickAt("promptFieldInput");
    ASSERT_TRUE(input->hasActiveFocus());
}

// A field takes a press anywhere in its box, not only on its text line; a press on nothing in
// particular ends typing, so that keys never go on into a field out of sight.
TEST_F(WalletPanelScreen, AFieldTakesAPressAnywhereInItsBox)
{
    load();
    ASSERT_TRUE(waitText("noWalletHeroTitle", QStringLiteral("WALLET")));
    const auto pressBoxEdge = [&](const char *field) {
        QQuickItem *box = scene->find(QString::fromLatin1(field) + QStringLiteral("Box"));
        ASSERT_NE(box, nullptr) << field;
        // The lower right of the box, below and beside the text line.
        const QPointF at = box->mapToScene(QPointF(box->width() - 6, box->height() - 5));
        QTest::mouseClick(scene->window(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
        settle();
    };
    pressBoxEdge("createPassword");
    type(QStringLiteral("first"));
    pressBoxEdge("createPasswordAgain");
    type(QStringLiteral("second"));
    settle();
    EXPECT_EQ(model->password(), QStringLiteral("first"));
    EXPECT_EQ(model->passwordAgain(), QStringLiteral("second"));

    // The intro text is no field: after a press there, typing changes nothing.
    clickAt("noWalletIntro");
    type(QStringLiteral("xyz"));
    settle();
    EXPECT_EQ(model->password(), QStringLiteral("first"));
    EXPECT_EQ(model->passwordAgain(), QStringLiteral("second"));

    // The phrase field of several lines: a press under its text.
    model->setRestoring(true);
    settle();
    pressBoxEdge("restorePhrase");
    type(QStringLiteral("abandon"));
    settle();
    EXPECT_EQ(model->phrase(), QStringLiteral("abandon"));
}

// ADD A CHAIN in the chains sheet asks its four prompts in turn and adds the chain. Each field
// starts empty with its example as a placeholder, so what the user types is the whole answer.
TEST_F(WalletPanelScreen, AddAChainFromTheSheetAsksItsFourPrompts)
{
    load();
    openWalletHere();
    tap("chainPicker");
    WAIT_FOR(scene->shows(QStringLiteral("addChainButton")), 5000);
    settle();
    clickAt("addChainButton");
    const struct {
        const char *title;
        const char *placeholder;
        const char *answer;
    } asked[] = {{"Chain name", "name", "Test Net"},
                 {"Chain id", "a number", "4242"},
                 {"Coin symbol", "ETH", "TST"},
                 {"RPC address", "https://…", "http://127.0.0.1:9"}};
    for (const auto &a : asked) {
        ASSERT_TRUE(waitText("promptTitle", QString::fromUtf8(a.title))) << a.title;
        EXPECT_FALSE(scene->shows(QStringLiteral("chainsSheet")));
        EXPECT_EQ(model->dialogText(), QString()) << a.title;
        EXPECT_EQ(model->promptHint(), QString::fromUtf8(a.placeholder)) << a.title;
        if (QByteArray(a.title) == "RPC address")
            scene->screenshot(QStringLiteral("wallet_add_chain_rpc_prompt"));
        type(QString::fromUtf8(a.answer));
        clickAt("promptSave");
    }
    WAIT_FOR(model->status() == QStringLiteral("chain added"), 20000)
        << model->status().toStdString();
    std::optional<ChainDef> added;
    for (const ChainDef &chain : chainsOf().all())
        if (chain.chainId() == 4242)
            added = chain;
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->name(), QStringLiteral("Test Net"));
    EXPECT_EQ(added->symbol(), QStringLiteral("TST"));
    EXPECT_EQ(added->rpc(), QStringLiteral("http://127.0.0.1:9"));
}

// Two chains added from the sheet, the second while the first waits for the settings file (another
// program holds it): both are in the sheet, and both are there after a restart. The second was
// built on the list without the first, and only it was kept.
TEST_F(WalletPanelScreen, TwoChainsAddedQuicklyAreBothKept)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("prefs.ini"));
    SettingsPreferences disk(file);
    Preferences::Override useDisk(disk);
    load();
    openWalletHere();
    // The wallet's own writes of the set-up end first: the other program takes the file's lock
    // once the store no longer holds it (on a busy disk a write may still be going on here).
    WAIT_FOR(WalletPanelState::lopend() == 0, 60000);
    EXPECT_EQ(Preferences::failureOf(disk.written()), std::nullopt);
    QLockFile otherProgram(file + QStringLiteral(".lock"));
    ASSERT_TRUE(otherProgram.tryLock(60000));
    for (const auto &[name, id] : {std::pair{"Test Net", "4242"}, std::pair{"Other Net", "4343"}}) {
        tap("chainPicker");
        WAIT_FOR(scene->shows(QStringLiteral("addChainButton")), 60000);
        settle();
        clickAt("addChainButton");
        const std::pair<const char *, const char *> asked[] = {
            {"Chain name", name}, {"Chain id", id}, {"Coin symbol", "TST"}, {"RPC address", "http://127.0.0.1:9"}};
        for (const auto &[title, answer] : asked) {
            WAIT_FOR(scene->shows(QStringLiteral("promptField")) && text("promptTitle") == QString::fromLatin1(title), 60000);
            model->setDialogText(QString::fromLatin1(answer));
            clickAt("promptSave");
        }
    }
    otherProgram.unlock();
    WAIT_FOR(WalletPanelState::lopend() == 0, 60000);
    EXPECT_EQ(model->status(), QStringLiteral("chain added"));
    tap("chainPicker");
    WAIT_FOR(scene->shows(QStringLiteral("addChainButton")), 60000);
    settle();
    const auto names = [](const ChainBook &book) {
        QStringList out;
        for (const ChainDef &chain : book.userChains())
            out << chain.name();
        return out;
    };
    EXPECT_EQ(names(chainsOf()), (QStringList{QStringLiteral("Test Net"), QStringLiteral("Other Net")}));
    clickAt("familyHeader_evm");
    WAIT_FOR(scene->shows(QStringLiteral("chainName_eigen-4343")), 60000);
    EXPECT_TRUE(scene->shows(QStringLiteral("chainName_eigen-4242")));
    scene->screenshot(QStringLiteral("wallet_two_chains_added_quickly"));

    SettingsPreferences again(file);
    Preferences::Override useAgain(again);
    ChainBook restarted;
    await(restarted.load());
    EXPECT_EQ(names(restarted), (QStringList{QStringLiteral("Test Net"), QStringLiteral("Other Net")}));
}

// No wallet yet, but the single key from before recovery phrases is still here: the no-wallet view
// warns about it, and I HAVE MOVED IT lets it go.
TEST_F(WalletPanelScreen, AnOlderKeyIsShownBeforeThereIsAWallet)
{
    const QString key = QString::fromLatin1(test::AnvilPeer::devAccounts()[2].privateKeyHex);
    prefs.setString(Wallet::kLegacyKey, key);
    load();
    ASSERT_TRUE(waitText("noWalletHeroTitle", QStringLiteral("WALLET")));
    ASSERT_TRUE(waitText("legacyHeadingText", QStringLiteral("AN OLDER KEY IS STILL HERE")));
    EXPECT_EQ(text("legacySecretText"), key);
    EXPECT_EQ(text("legacyButtonText"), QStringLiteral("I HAVE MOVED IT"));
    scrollTo("legacyButton");
    scene->screenshot(QStringLiteral("wallet_no_wallet_older_key"));
    tap("legacyButton");
    WAIT_FOR(!scene->shows(QStringLiteral("legacyHeading")), 20000);
    EXPECT_FALSE(prefs.contains(Wallet::kLegacyKey));
}

// The frozen own chain, as a user meets it: the freeze notice's MOVE YOUR BALANCE pushes the claim
// page, whose card claims the balance on evmd (anvil as chain 79793 with the claim contract of a
// snapshot that holds this wallet's address); the back arrow returns to the wallet.
class WalletClaimScreen : public WalletPanelScreen {
protected:
    static void SetUpTestSuite()
    {
        WalletPanelScreen::SetUpTestSuite();
        evmd = new test::AnvilPeer(79793);
    }
    static void TearDownTestSuite()
    {
        delete evmd;
        evmd = nullptr;
        WalletPanelScreen::TearDownTestSuite();
    }

    WalletClaimScreen()
    {
        Config c = peers->config();
        c.evmdPublicUrl = evmd->url() + QStringLiteral("/");
        c.evmdOnionHost.clear();
        useConfig.reset();
        useConfig.emplace(c);
        ClaimCardModel::pollWait = std::chrono::milliseconds(200);
    }
    ~WalletClaimScreen() override { ClaimCardModel::pollWait = std::chrono::milliseconds(2000); }

    void onPage(const char *name) { scrollTo(name, "claimPageScroller"); }

    static inline test::AnvilPeer *evmd = nullptr;
};

TEST_F(WalletClaimScreen, FromTheFreezeNoticeToAClaimedBalance)
{
    peers->node.setStatus({{"chainId", 79791}, {"height", 9000}, {"haltHeight", 9000}, {"frozen", true}});
    load();
    openWalletHere();
    const WalletKey key = wallet().current()->key();
    const BigInt coin("1000000000000000000");
    const BigInt amount = BigInt(25) * coin / 10;
    const std::vector<std::pair<QString, BigInt>> entries{
        {QStringLiteral("0x") + QString(40, QLatin1Char('a')), BigInt(11) * coin}, {key.address(), amount}};
    const test::ClaimTree tree = test::buildClaimTree(entries);
    const QString contract = QString::fromStdString(test::deployContract(
        evmd->url(), QStringLiteral("BalanceClaim"), tree.root.mid(2).toStdString() + std::string(64, '0')));
    evmd->rpc("anvil_setBalance", {contract.toStdString(), test::toQuantity(BigInt(200) * coin)});
    evmd->rpc("anvil_setBalance", {key.ethereumAddress().toLower().toStdString(), test::toQuantity(coin)});

    // The notice of a frozen chain is cyan and carries the button.
    WAIT_FOR(scene->shows(QStringLiteral("moveBalanceButton")), 20000);
    settle();
    EXPECT_EQ(text("moveBalanceButtonText"), QStringLiteral("MOVE YOUR BALANCE"));
    tap("moveBalanceButton");
    ASSERT_TRUE(scene->shows(QStringLiteral("claimPage")));
    // A full page on the shell's stack, over the whole panel once it slid in.
    QQuickItem *stack = scene->find(QStringLiteral("pageStack"));
    WAIT_FOR(!stack->property("busy").toBool(), 3000);
    settle();
    EXPECT_EQ(stack->property("depth").toInt(), 1);
    EXPECT_EQ(scene->find(QStringLiteral("claimPage"))->mapToScene(QPointF(0, 0)), QPointF(0, 0));
    EXPECT_EQ(text("claimPageTitle"), QStringLiteral("MOVE YOUR BALANCE"));
    EXPECT_EQ(text("claimHeadingText"), QStringLiteral("MOVE YOUR BALANCE TO RUZA"));
    scene->screenshot(QStringLiteral("wallet_claim_page"));

    auto *card = qobject_cast<ClaimCardModel *>(scene->find(QStringLiteral("claimCard"))->property("model").value<QObject *>());
    ASSERT_NE(card, nullptr);
    card->setContract(contract);
    card->setSnapshot(QString::fromStdString(test::claimDocument(tree.root, entries, tree.proofs)));
    settle();
    onPage("claimCheck");
    clickAt("claimCheck");
    WAIT_FOR(card->canClaim(), 30000) << card->status().toStdString();
    settle();
    EXPECT_EQ(text("claimAmountValue"), formatUnits(amount, 18, 6) + QStringLiteral(" QUEN"));
    onPage("claimSend");
    scene->screenshot(QStringLiteral("wallet_claim_page_ready"));
    clickAt("claimSend");
    const QString claimed = QStringLiteral("claimed: ") + formatUnits(amount, 18, 6) + QStringLiteral(" QUEN is now at ")
        + toEvmDisplayAddress(key.ethereumAddress());
    WAIT_FOR(card->status() == claimed, 30000) << card->status().toStdString();
    settle();
    onPage("claimStatus");
    EXPECT_EQ(text("claimStatusText"), claimed);
    scene->screenshot(QStringLiteral("wallet_claim_page_claimed"));
    // The balance is on the new address: one coin of gas money, less the claim's gas, plus it.
    const BigInt balance =
        *readHexNumber(withoutHexPrefix(QString::fromStdString(
            evmd->rpc("eth_getBalance", {key.ethereumAddress().toLower().toStdString(), "latest"}).get<std::string>())));
    EXPECT_GT(balance, coin + amount - coin / 100);

    // Back to the wallet; a lock takes the page away for good.
    clickAt("claimBack");
    EXPECT_FALSE(model->claimOpen());
    WAIT_FOR(!scene->find(QStringLiteral("claimPage")), 3000);
    EXPECT_EQ(stack->property("depth").toInt(), 0);
    EXPECT_TRUE(scene->shows(QStringLiteral("openFrame")));
    tap("moveBalanceButton");
    ASSERT_TRUE(scene->shows(QStringLiteral("claimPage")));
    model->lock();
    EXPECT_FALSE(model->claimOpen());
    WAIT_FOR(!scene->find(QStringLiteral("claimPage")), 3000);
    EXPECT_EQ(stack->property("depth").toInt(), 0);
}

} // namespace
} // namespace qm

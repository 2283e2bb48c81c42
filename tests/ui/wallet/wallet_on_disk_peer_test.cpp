// The wallet panel on a settings file of its own, in a folder a test can make fail, and restarts
// of the process on that file: what the screen says when the wallet cannot be saved or the vault
// cannot be read, a phrase not yet written down coming back after a kill, and the earlier wallets
// kept on this device opened again.

#include "wallet_panel_screen_fixture.h"

#include "file_bytes.h"
#include "own_chain_settings.h"
#include "socks_test_server.h"
#include "stuck_folder.h"

#include "crypto/keccak.h"
#include "crypto/vault.h"
#include "platform/sleutelbos.h"
#include "wallet/pool_book.h"
#include "wallet/pool_ffi.h"
#include "wait.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace qm {
namespace {

using test::await;
using test::kAbandon;
using test::kPassword;
using test::QmlScene;
using test::StuckFolder;
using test::WalletPanelScreen;

const QString kNotSaved = QStringLiteral("could not save the wallet on this device: ");
const char *const kOlderKey = "8da4ef21b864d2cc526dbdb2a120bd2874c36c9d0a1fb7f8c63d7f7a8b41de8f";

class WalletOnDisk : public WalletPanelScreen {
protected:
    WalletOnDisk() : folder(_root.path() + QStringLiteral("/settings")) {}
    ~WalletOnDisk() override { stop(); }

    QString file() const { return folder.path() + QStringLiteral("/prefs.ini"); }

    // A process on the file: its preferences store, then the panel.
    void start()
    {
        store.emplace(file());
        usePrefs.reset();
        usePrefs.emplace(*store);
        load();
        WAIT_FOR(!model->view().isEmpty(), 20000);
        settle();
    }

    // The process ends: the panel, its steps and the app-wide stores go, then the store.
    void stop()
    {
        scene = std::make_unique<QmlScene>();
        model = nullptr;
        EXPECT_TRUE(waitFor([] { return WalletPanelState::lopend() == 0; }, 60000));
        Stores::reset();
        usePrefs.reset();
        usePrefs.emplace(prefs);
        store.reset();
    }

    void restart()
    {
        stop();
        start();
    }

    // CREATE WALLET on the no-wallet view: its words to write down show.
    void createHere(const QString &password = kPassword)
    {
        model->setPassword(password);
        model->setPasswordAgain(password);
        await(model->_create());
        settle();
        ASSERT_TRUE(scene->shows(QStringLiteral("writeItDownView")));
    }

    // CREATE WALLET where the wallet cannot be saved: no words to write down, the no-wallet view
    // stays.
    void createRefused()
    {
        model->setPassword(kPassword);
        model->setPasswordAgain(kPassword);
        await(model->_create());
        settle();
        EXPECT_TRUE(scene->shows(QStringLiteral("noWalletView")));
        EXPECT_FALSE(scene->shows(QStringLiteral("writeItDownView")));
    }

    QTemporaryDir _root;
    StuckFolder folder;
    std::optional<SettingsPreferences> store;
};

// On a read-only settings folder a new wallet is neither made nor shown: no phrase to write
// down, the reason on the screen, and a restart still finds no wallet. Restoring says the same.
TEST_F(WalletOnDisk, ANewWalletThatCannotBeSavedSaysSo)
{
    if (!folder.usable())
        GTEST_SKIP() << "no way to make a folder fail here";
    folder.readOnly();
    start();
    ASSERT_TRUE(waitText("noWalletHeroTitle", QStringLiteral("WALLET")));
    ASSERT_NO_FATAL_FAILURE(createRefused());
    EXPECT_TRUE(text("noWalletStatusText").startsWith(kNotSaved)) << text("noWalletStatusText").toStdString();
    EXPECT_GT(text("noWalletStatusText").size(), kNotSaved.size());
    scene->screenshot(QStringLiteral("wallet_not_saved_create"));

    model->setRestoring(true);
    model->setPhrase(kAbandon);
    model->setPassword(kPassword);
    await(model->_restoreWallet());
    settle();
    EXPECT_TRUE(scene->shows(QStringLiteral("restoreForm")));
    EXPECT_TRUE(text("noWalletStatusText").startsWith(kNotSaved)) << text("noWalletStatusText").toStdString();
    EXPECT_FALSE(wallet().hasWallet());

    folder.release();
    restart();
    EXPECT_EQ(text("noWalletBadgeText"), QStringLiteral("EMPTY"));
    EXPECT_FALSE(wallet().hasWallet());
}

// A settings file its user made read-only: CREATE WALLET made the wallet and the file 0600 (the
// write's new file, renamed over it). Now nothing is written over it and the screen says why; the
// file keeps its mode and its bytes. Made writable again, the wallet is made and the mode stays.
TEST_F(WalletOnDisk, AReadOnlySettingsFileIsNotMadeWritable)
{
    const QByteArray theirs = "[General]\na_note=\"text:kept by the user\"\n";
    test::writeBytes(file(), theirs);
    const auto modeOf = [&] {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(file()).constData(), &info), 0);
        return info.st_mode & 07777;
    };
    ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), 0400), 0);
    start();
    ASSERT_TRUE(waitText("noWalletHeroTitle", QStringLiteral("WALLET")));
    ASSERT_NO_FATAL_FAILURE(createRefused());
    EXPECT_EQ(text("noWalletStatusText"),
              kNotSaved + QStringLiteral("the settings file is read-only, so nothing is written over it: ") + file());
    scene->screenshot(QStringLiteral("wallet_not_saved_read_only"));
    EXPECT_EQ(modeOf(), 0400u);
    EXPECT_EQ(test::bytesOf(file()), theirs);
    EXPECT_FALSE(wallet().hasWallet());

    ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), 0700), 0);
    createHere();
    EXPECT_EQ(modeOf(), 0700u);
    restart();
    EXPECT_TRUE(scene->shows(QStringLiteral("lockedView")));
    EXPECT_EQ(store->getString(QStringLiteral("a_note")), QStringLiteral("kept by the user"));
}

// The vault entry with a damaged tag: the no-wallet view says a wallet is here that could not be
// read and is kept; a new wallet keeps its bytes first.
TEST_F(WalletOnDisk, AVaultThatCannotBeReadIsNamedAndKept)
{
    start();
    openWalletHere();
    stop();
    QFile raw(file());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    QByteArray bytes = raw.readAll();
    raw.close();
    // One byte of the tag: "text:" becomes "tekt:".
    const qsizetype at = bytes.indexOf("quenmark_vault=\"text:");
    ASSERT_GE(at, 0);
    bytes[at + 18] = 'k';
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly | QIODevice::Truncate));
    raw.write(bytes);
    raw.close();

    start();
    ASSERT_TRUE(waitText("noWalletHeroSubtitle", QStringLiteral("the wallet on this device could not be read")));
    EXPECT_EQ(text("noWalletBadgeText"), QStringLiteral("UNREADABLE"));
    EXPECT_TRUE(scene->shows(QStringLiteral("noWalletUnreadable")));
    EXPECT_TRUE(text("noWalletUnreadableText").contains(QStringLiteral("It is kept")));
    scene->screenshot(QStringLiteral("wallet_no_wallet_unreadable"));

    model->setPassword(kPassword);
    model->setPasswordAgain(kPassword);
    await(model->_create());
    settle();
    ASSERT_TRUE(scene->shows(QStringLiteral("writeItDownView")));
    const QStringList kept = store->getStringList(Wallet::kBackupKey).value_or(QStringList());
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(kept.front().startsWith(QStringLiteral("tekt:{")));
}

// One damaged byte of the settings file outside the vault's text: the panel said "no wallet" and
// the next write of any key dropped the vault. Now it says the settings could not be read and
// why, finds the vault where its line is whole (a stray quote on an earlier line), and keeps the
// file's bytes before a new wallet is written (the vault line's "=" lost).
TEST_F(WalletOnDisk, ASettingsFileThatDoesNotReadSaysSoAndIsKept)
{
    start();
    ASSERT_EQ(Preferences::failureOf(store->setString("a_note", QStringLiteral("before the vault"))), std::nullopt);
    openWalletHere();
    const QString address = *wallet().address();
    stop();
    QFile raw(file());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray original = raw.readAll();
    raw.close();
    QByteArray bytes;
    const auto damageAndStart = [&](qsizetype at, char byte) {
        bytes = original;
        bytes[at] = byte;
        ASSERT_TRUE(raw.open(QIODevice::WriteOnly | QIODevice::Truncate));
        raw.write(bytes);
        raw.close();
        start();
    };

    damageAndStart(original.indexOf("before the vault") + 2, '"');
    ASSERT_TRUE(scene->shows(QStringLiteral("lockedView")));
    EXPECT_TRUE(scene->shows(QStringLiteral("lockedSettingsProblem")));
    // It names the copy of the file as it was.
    const QStringList copies = QDir(folder.path()).entryList({QStringLiteral("prefs.ini.damaged-*")}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(text("lockedSettingsProblemText"),
              QStringLiteral("The settings on this device could not be read whole: line 2 does not read. A wallet "
                             "kept in them may not show here. The file as it was is kept in ")
                  + folder.path() + u'/' + copies.front() + u'.');
    scene->screenshot(QStringLiteral("wallet_settings_damaged_locked"));
    model->setPassword(kPassword);
    await(model->_unlock());
    settle();
    EXPECT_EQ(*wallet().address(), address);
    stop();

    const qsizetype vaultLine = original.indexOf("\nquenmark_vault=");
    damageAndStart(vaultLine + 15, ' ');
    ASSERT_TRUE(waitText("noWalletHeroSubtitle", QStringLiteral("the settings on this device could not be read")));
    EXPECT_EQ(text("noWalletBadgeText"), QStringLiteral("UNREADABLE"));
    EXPECT_TRUE(text("noWalletSettingsProblemText").contains(QStringLiteral("does not read")));
    scene->screenshot(QStringLiteral("wallet_settings_damaged_no_wallet"));
    model->setPassword(kPassword);
    model->setPasswordAgain(kPassword);
    await(model->_create());
    settle();
    ASSERT_TRUE(scene->shows(QStringLiteral("writeItDownView")));
    // Beside the file: the damaged file as it was, the old vault's line in it.
    QString keptIn;
    for (const QString &name : QDir(folder.path()).entryList({QStringLiteral("prefs.ini.damaged-*")}, QDir::Files)) {
        QFile copy(folder.path() + u'/' + name);
        if (copy.open(QIODevice::ReadOnly) && copy.readAll() == bytes)
            keptIn = copy.fileName();
    }
    ASSERT_FALSE(keptIn.isEmpty());
    // And among the earlier wallets: an entry that does not open, naming that copy, at every start.
    restart();
    ASSERT_TRUE(scene->shows(QStringLiteral("lockedView")));
    EXPECT_FALSE(scene->shows(QStringLiteral("lockedSettingsProblem")));
    ASSERT_TRUE(scene->shows(QStringLiteral("keptWallets")));
    EXPECT_EQ(text("keptLineText"),
              QStringLiteral("1 more kept copy cannot be read as a wallet; it stays as it is stored. A wallet's line of "
                             "the settings that did not read is in the copy of them kept in ")
                  + keptIn + u'.');
    scrollTo("keptWallets");
    scene->screenshot(QStringLiteral("wallet_locked_kept_line_of_a_damaged_file"));
}

// The chat's record of its sends under way ("quenmark_chat_underway": what of each send reached
// the chain, and the file of its signed transactions) with a damaged tag: named nowhere, as the
// sends under way were no kind of entry the notes look for, so nothing on the screen said that the
// record of a file half sent could not be read. It is named on the locked view and the SAFETY tab.
TEST_F(WalletOnDisk, ASendUnderWayThatDoesNotReadIsNamed)
{
    start();
    openWalletHere();
    ASSERT_EQ(Preferences::failureOf(store->setString(QStringLiteral("quenmark_chat_underway"), QStringLiteral("c2VhbGVk"))),
              std::nullopt);
    stop();
    QByteArray bytes = test::bytesOf(file());
    ASSERT_TRUE(bytes.contains("\nquenmark_chat_underway=\"text:")) << bytes.constData();
    bytes.replace("\nquenmark_chat_underway=\"text:", "\nquenmark_chat_underway=\"texr:");
    ASSERT_NO_FATAL_FAILURE(test::writeBytes(file(), bytes));
    const QString note = QStringLiteral("The settings hold the chat's sends under way (quenmark_chat_underway) that "
                                        "does not read. It is kept in them as it stands.");

    start();
    ASSERT_TRUE(scene->shows(QStringLiteral("lockedView")));
    ASSERT_TRUE(scene->shows(QStringLiteral("unreadLine0")));
    EXPECT_EQ(text("unreadLine0Text"), note);
    model->setPassword(kPassword);
    await(model->_unlock());
    settle();
    showTab(int(model->tabsNu().indexOf(QStringLiteral("SAFETY"))));
    ASSERT_TRUE(scene->shows(QStringLiteral("unreadLine0")));
    EXPECT_EQ(text("unreadLine0Text"), note);
    scrollTo("unreadLines");
    scene->screenshot(QStringLiteral("wallet_safety_unread_send_under_way"));
}

// An older private key's line lost its "=": the locked view named the copy of the file, but one
// write of any setting later the line was gone from the file, the note was gone, and the next
// start read no key at all. The line is named on the locked view and the SAFETY tab, with the copy
// and what it held, until the user dismisses it; it is kept in the settings as it stood, dismissed
// or not. A line whose "=" went before its quote is named by its setting (the note said only
// that a line did not read), and each note is dismissed by itself.
TEST_F(WalletOnDisk, ADamagedKeyLineStaysNamedUntilDismissed)
{
    const QString key = QString::fromLatin1(kOlderKey);
    start();
    openWalletHere();
    ASSERT_EQ(Preferences::failureOf(store->setString(Wallet::kLegacyKey, key)), std::nullopt);
    ASSERT_EQ(Preferences::failureOf(store->setString("spare_setting", QStringLiteral("its value"))), std::nullopt);
    stop();
    QByteArray bytes = test::bytesOf(file());
    const qsizetype line = bytes.indexOf("\nquenmark_private_key=");
    ASSERT_GT(line, 0);
    bytes[line + 21] = ' ';
    const int number = int(bytes.left(line + 1).count('\n')) + 1;
    const qsizetype spare = bytes.indexOf("\nspare_setting=");
    ASSERT_GT(spare, line);
    bytes.remove(spare + 14, 1);
    const int spareNumber = int(bytes.left(spare + 1).count('\n')) + 1;
    ASSERT_NO_FATAL_FAILURE(test::writeBytes(file(), bytes));

    start();
    ASSERT_TRUE(scene->shows(QStringLiteral("lockedView")));
    const QStringList copies = QDir(folder.path()).entryList({QStringLiteral("prefs.ini.damaged-*")}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    const QString copy = folder.path() + u'/' + copies.front();
    const QString note = QStringLiteral("Line %1 of the settings did not read: it held an older private key "
                                        "(quenmark_private_key). It is kept as it stood, in the settings and in the "
                                        "copy of the settings in %2.")
                             .arg(number)
                             .arg(copy);
    const QString spareNote = QStringLiteral("Line %1 of the settings did not read: it held the setting "
                                             "\"spare_setting\". It is kept as it stood, in the settings and in the "
                                             "copy of the settings in %2.")
                                  .arg(spareNumber)
                                  .arg(copy);
    ASSERT_TRUE(scene->shows(QStringLiteral("unreadLine0")));
    EXPECT_EQ(text("unreadLine0Text"), note);
    EXPECT_EQ(text("unreadLine1Text"), spareNote);
    EXPECT_FALSE(scene->shows(QStringLiteral("unreadLine2")));
    scene->screenshot(QStringLiteral("wallet_locked_unread_key_line"));

    // A write of an unrelated setting, then a restart: still named, and the line in the settings.
    ASSERT_EQ(Preferences::failureOf(store->setBool("unrelated", true)), std::nullopt);
    restart();
    ASSERT_TRUE(scene->shows(QStringLiteral("lockedView")));
    EXPECT_FALSE(scene->shows(QStringLiteral("lockedSettingsProblem")));
    EXPECT_EQ(text("unreadLine0Text"), note);
    EXPECT_EQ(text("unreadLine1Text"), spareNote);
    const auto settingsHoldTheKey = [&] { return test::bytesOf(file()).contains(kOlderKey); };
    EXPECT_TRUE(settingsHoldTheKey());

    // Open, on the SAFETY tab: the second note dismissed leaves the first, then the first goes too.
    model->setPassword(kPassword);
    await(model->_unlock());
    settle();
    showTab(int(model->tabsNu().indexOf(QStringLiteral("SAFETY"))));
    ASSERT_TRUE(scene->shows(QStringLiteral("unreadLine1")));
    EXPECT_EQ(text("unreadLine0Text"), note);
    scrollTo("unreadLines");
    scene->screenshot(QStringLiteral("wallet_safety_unread_key_line"));
    tap("unreadDismiss1");
    WAIT_FOR(!scene->shows(QStringLiteral("unreadLine1")), 20000);
    EXPECT_EQ(text("unreadLine0Text"), note);
    tap("unreadDismiss0");
    WAIT_FOR(!scene->shows(QStringLiteral("unreadLine0")), 20000);
    store->written().waitForFinished();

    restart();
    ASSERT_TRUE(scene->shows(QStringLiteral("lockedView")));
    EXPECT_FALSE(scene->shows(QStringLiteral("unreadLines")));
    EXPECT_TRUE(settingsHoldTheKey());
}

// THROUGH TOR ONLY on a read-only settings folder: the switch showed on, "everything from this
// device now goes through Tor", and after a restart the wallet went its ordinary way. Now the
// refusal is said on the SAFETY tab, the switch stays off, and a restart finds it off too.
TEST_F(WalletOnDisk, TorOnlyThatCannotBeKeptIsRefusedInWords)
{
    if (!folder.usable())
        GTEST_SKIP() << "no way to make a folder fail here";
    // The node's onion service, through the SOCKS5 test server: the switch would go on.
    test::SocksTestServer socks;
    socks.route(QStringLiteral("abcdefghijklmnopqrstuvwxyz234567abcdefghijklmnopqrstuvwx.onion"), peers->node.port());
    peers->node.setKeys({QByteArrayLiteral("device-pass-1"), QByteArray(test::stubNodeKey)});
    Config c = Config::current();
    c.socksPort = socks.port();
    Config::Override useTor(c);
    GeenSleutelbos keyring;
    Sleutelbos::Override noKeyring(keyring);

    start();
    openWalletHere();
    ASSERT_TRUE(waitFor([] { return ApiService::torReady(); }));
    showTab(int(model->tabsNu().indexOf(QStringLiteral("SAFETY"))));
    EXPECT_EQ(text("torOnlyLabel"), QStringLiteral("WHICHEVER WAY WORKS"));
    store->written().waitForFinished();

    folder.readOnly();
    tap("torOnlySwitch");
    ASSERT_TRUE(waitText("openStatusText",
                         QStringLiteral("this device could not keep the switch, so it stays off: Read-only file system")))
        << text("openStatusText").toStdString();
    EXPECT_FALSE(ApiService::torAlleen);
    // Said at the switch, where the user acted.
    EXPECT_EQ(text("torOnlyLabel"), QStringLiteral("WHICHEVER WAY WORKS"));
    EXPECT_EQ(text("torOnlyRefusal"), text("openStatusText"));
    scrollTo("torOnlyCard");
    scene->screenshot(QStringLiteral("wallet_tor_only_not_kept"));

    // After a restart the route is what the screen said.
    folder.release();
    restart();
    ASSERT_TRUE(waitFor([&] { return ApiService::onionAdres.size() > 0; }));
    EXPECT_FALSE(ApiService::torAlleen);
    EXPECT_FALSE(model->torOnly());
}

// Pool notes sealed under another wallet's key (as a wallet replaced on this device leaves them)
// do not open, and are copied aside before anything is written over them. The POOL tab said the
// copy was kept before its write had been tried; on a read-only settings folder it never was.
// The tab says so now, and says "kept" once the copy is on disk; a restart finds it there.
TEST_F(WalletOnDisk, PoolNotesThatDoNotOpenAreSaidKeptOnceTheirCopyIsOnDisk)
{
    if (!folder.usable())
        GTEST_SKIP() << "no way to make a folder fail here";
    Config c = Config::current();
    c.poolLibrary = QStringLiteral(QM_POOL_LIB);
    useConfig.reset();
    useConfig.emplace(c);
    PoolNative::_vergeet();
    start();
    openWalletHere();
    // As on a phone: no node on the device, the own chain reached through its onion service.
    ASSERT_NO_FATAL_FAILURE(torFromHere());
    Config noNode = Config::current();
    noNode.nodePort = test::closedPort();
    useConfig.reset();
    useConfig.emplace(noNode);
    // Another wallet's seed.
    Bytes material = concat({asBytes("quenmark/pool/notes/v1"), Bytes(64, 0x42)});
    const QString other = verzegelMetSleutel(QStringLiteral("[]"), keccak256(material));
    ASSERT_EQ(Preferences::failureOf(store->setString(PoolBook::kSealedKey, other)), std::nullopt);
    const auto lockAndOpen = [&] {
        tap("headerLock");
        ASSERT_TRUE(waitFor([&] { return model->view() == QStringLiteral("locked"); }));
        model->setPassword(kPassword);
        await(model->_unlock());
        ASSERT_EQ(model->view(), QStringLiteral("open"));
        // The PRIVATE tab is offered while the own chain is reached over its onion: the opening's
        // reads, the walk of the one-time addresses among them, go through it.
        ASSERT_TRUE(waitFor([&] { return ApiService::viaOnion && WalletPanelState::lopend() == 0 && !stealthOf(*root).busy(); }))
            << ApiService::onionFout.toStdString();
        const int tab = int(model->tabsNu().indexOf(QStringLiteral("PRIVATE")));
        ASSERT_GE(tab, 0) << model->tabsNu().join(u' ').toStdString();
        showTab(tab);
    };

    folder.readOnly();
    ASSERT_NO_FATAL_FAILURE(lockAndOpen());
    ASSERT_TRUE(waitFor([&] { return text("notesErrorText").contains(QStringLiteral("could not be kept: ")); }))
        << text("notesErrorText").toStdString();
    EXPECT_TRUE(text("notesErrorText").startsWith(QStringLiteral("the notes on this device could not be opened: ")));
    EXPECT_FALSE(text("notesErrorText").contains(QStringLiteral("is kept")));
    scrollTo("notesHeading");
    scene->screenshot(QStringLiteral("wallet_pool_notes_copy_not_kept"));

    folder.release();
    ASSERT_NO_FATAL_FAILURE(lockAndOpen());
    ASSERT_TRUE(waitFor([&] { return text("notesErrorText").endsWith(QStringLiteral("; a copy of them is kept")); }))
        << text("notesErrorText").toStdString();
    restart();
    EXPECT_EQ(store->getString(PoolBook::kBackupKey), other);
    ApiService::viaOnion = false;
    PoolNative::_vergeet();
}

// Killed on the write-it-down view: the next unlock shows the same phrase again, until the user
// says it is written down.
TEST_F(WalletOnDisk, APhraseNotWrittenDownComesBackAtTheNextUnlock)
{
    start();
    ASSERT_NO_FATAL_FAILURE(createHere());
    const QStringList words = model->phraseWords();
    ASSERT_EQ(words.size(), 12);

    restart();
    ASSERT_TRUE(scene->shows(QStringLiteral("lockedView")));
    model->setPassword(kPassword);
    await(model->_unlock());
    settle();
    ASSERT_TRUE(scene->shows(QStringLiteral("writeItDownView")));
    EXPECT_EQ(model->phraseWords(), words);
    EXPECT_EQ(text("phraseWordText11"), words[11]);
    EXPECT_TRUE(model->holdsGate());
    scene->screenshot(QStringLiteral("wallet_write_it_down_again"));
    model->confirmWrittenDown();
    WAIT_FOR(scene->shows(QStringLiteral("openFrame")), 20000);

    restart();
    model->setPassword(kPassword);
    await(model->_unlock());
    settle();
    EXPECT_TRUE(scene->shows(QStringLiteral("openFrame")));
}

// Two windows on one settings file (a linked folder let two start): this one made a wallet, then
// the other made one over it, and this one's I HAVE WRITTEN IT DOWN took away the other's mark of
// a phrase not yet written down: its twelve words were never shown again. The mark is its
// wallet's: the other's stays, and comes back at its next unlock; this one's goes with its
// wallet among the earlier ones.
TEST_F(WalletOnDisk, APhrasesMarkBelongsToItsWallet)
{
    start();
    ASSERT_NO_FATAL_FAILURE(createHere());
    const QString mine = wallet().vault()->toJson();

    // The other window, on the same file.
    const SecretString otherPassword(std::string("the other window's password"));
    QStringList otherWords;
    {
        SettingsPreferences other(file());
        Preferences::Override useOther(other);
        Wallet second;
        await(second.load());
        const SecretString phrase = await(second.create(otherPassword));
        otherWords = QString::fromStdString(phrase.str()).split(u' ');
        ASSERT_EQ(Preferences::failureOf(other.written()), std::nullopt);
    }
    ASSERT_EQ(otherWords.size(), 12);

    tap("writtenDownButton");
    WAIT_FOR(scene->shows(QStringLiteral("openFrame")), 20000);
    store->written().waitForFinished();

    restart();
    ASSERT_TRUE(scene->shows(QStringLiteral("lockedView")));
    model->setPassword(QString::fromStdString(otherPassword.str()));
    await(model->_unlock());
    settle();
    ASSERT_TRUE(scene->shows(QStringLiteral("writeItDownView")));
    EXPECT_EQ(model->phraseWords(), otherWords);
    scene->screenshot(QStringLiteral("wallet_write_it_down_the_other_windows"));

    // This window's wallet, confirmed, is among the earlier ones: opened again, it asks nothing.
    model->lock();
    settle();
    ASSERT_TRUE(scene->shows(QStringLiteral("keptWallets")));
    tap("keptWallet0");
    ASSERT_TRUE(waitText("promptTitle", QStringLiteral("Open earlier wallet 1")));
    type(kPassword);
    clickAt("promptSave");
    WAIT_FOR(!model->busy() && wallet().isOpen(), 30000);
    settle();
    EXPECT_EQ(wallet().vault()->toJson(), mine);
    WAIT_FOR(scene->shows(QStringLiteral("openFrame")), 20000);
    EXPECT_FALSE(scene->shows(QStringLiteral("writeItDownView")));
    // And the other's, kept in its place, still carries its mark: opened again, its words show.
    model->lock();
    settle();
    tap("keptWallet0");
    ASSERT_TRUE(waitText("promptTitle", QStringLiteral("Open earlier wallet 1")));
    type(QString::fromStdString(otherPassword.str()));
    clickAt("promptSave");
    WAIT_FOR(!model->busy() && wallet().isOpen(), 30000);
    settle();
    EXPECT_TRUE(scene->shows(QStringLiteral("writeItDownView")));
    EXPECT_EQ(model->phraseWords(), otherWords);
}

// On a read-only settings folder, ADD ACCOUNT, IMPORT A PRIVATE KEY and Rename asked from the
// accounts sheet are refused on the sheet, where the user is, and nothing changes; the prompts that
// remove a key or the wallet name what their button does.
TEST_F(WalletOnDisk, RefusalsOfTheAccountsSheetShowOnIt)
{
    if (!folder.usable())
        GTEST_SKIP() << "no way to make a folder fail here";
    start();
    openWalletHere();
    const Account imported = await(wallet().importeerSleutel(SecretString(std::string(
        "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318"))));
    wallet().select(0);
    settle();
    const std::size_t accounts = wallet().accounts().size();
    tap("headerAccountName");
    WAIT_FOR(scene->shows(QStringLiteral("addAccountButton")), 5000);
    settle();
    QQuickItem *sheet = scene->find(QStringLiteral("accountsSheetFramePanel"));
    ASSERT_NE(sheet, nullptr);

    // REMOVE on an imported key says so on its button.
    clickAt("accountRow_-1Forget");
    ASSERT_TRUE(waitText("promptTitle", QStringLiteral("Remove ") + imported.name() + QStringLiteral("?")));
    EXPECT_EQ(text("promptSaveText"), QStringLiteral("Remove"));
    clickAt("promptCancel");
    EXPECT_FALSE(scene->shows(QStringLiteral("accountsSheetFrameSnack")));

    folder.readOnly();
    const auto refusedOnTheSheet = [&](const char *shot) {
        WAIT_FOR(scene->shows(QStringLiteral("accountsSheetFrameSnack")), 20000);
        settle();
        EXPECT_TRUE(scene->shows(QStringLiteral("accountsSheet")));
        const QString said = text("accountsSheetFrameSnackText");
        EXPECT_TRUE(said.startsWith(kNotSaved)) << said.toStdString();
        EXPECT_GT(said.size(), kNotSaved.size());
        // Read whole, inside the sheet, in view.
        QQuickItem *snack = scene->find(QStringLiteral("accountsSheetFrameSnackText"));
        EXPECT_FALSE(snack->property("truncated").toBool());
        const QRectF where = snack->mapRectToScene(QRectF(0, 0, snack->width(), snack->height()));
        EXPECT_TRUE(sheet->mapRectToScene(QRectF(0, 0, sheet->width(), sheet->height())).contains(where));
        EXPECT_TRUE(QRectF(0, 0, scene->window()->width(), scene->window()->height()).contains(where));
        // Below the sheet's content, covering none of it.
        QQuickItem *content = scene->find(QStringLiteral("accountsSheet"));
        EXPECT_FALSE(content->mapRectToScene(QRectF(0, 0, content->width(), content->height())).intersects(where));
        scene->screenshot(QString::fromLatin1(shot));
        EXPECT_EQ(wallet().accounts().size(), accounts);
    };

    clickAt("addAccountButton");
    refusedOnTheSheet("wallet_sheet_refused_add");

    clickAt("importKeyButton");
    ASSERT_TRUE(waitText("promptTitle", QStringLiteral("Import a private key")));
    // The earlier refusal goes as the next action starts.
    EXPECT_FALSE(scene->shows(QStringLiteral("accountsSheetFrameSnack")));
    type(QStringLiteral("8da4ef21b864d2cc526dbdb2a120bd2874c36c9d0a1fb7f8c63d7f7a8b41de8f"));
    clickAt("promptSave");
    refusedOnTheSheet("wallet_sheet_refused_import");

    clickAt("accountRow_0Rename");
    ASSERT_TRUE(waitText("promptTitle", QStringLiteral("Rename account")));
    type(QStringLiteral("Savings"));
    clickAt("promptSave");
    refusedOnTheSheet("wallet_sheet_refused_rename");
    EXPECT_EQ(wallet().accounts().front().name(), QStringLiteral("Account 1"));

    // Closed (a tap on the dimmed page above it) and opened again, the sheet has nothing to say.
    const auto closeSheet = [&] {
        QTest::mouseClick(scene->window(), Qt::LeftButton, Qt::NoModifier, QPoint(scene->window()->width() / 2, 8));
        settle();
        ASSERT_FALSE(scene->shows(QStringLiteral("accountsSheet")));
    };
    closeSheet();
    tap("headerAccountName");
    WAIT_FOR(scene->shows(QStringLiteral("addAccountButton")), 5000);
    EXPECT_FALSE(scene->shows(QStringLiteral("accountsSheetFrameSnack")));

    // REMOVE on the wallet itself (the locked view's way back to a phrase) names its button too.
    closeSheet();
    model->lock();
    settle();
    tap("restoreFromPhraseButton");
    ASSERT_TRUE(waitText("promptTitle", QStringLiteral("Remove this wallet?")));
    EXPECT_EQ(text("promptSaveText"), QStringLiteral("Remove"));
    clickAt("promptCancel");
    folder.release();
}

// The names of every account of the open wallet.
std::vector<QString> namesOf(const Wallet &wallet)
{
    std::vector<QString> out;
    for (const Account &account : wallet.accounts())
        out.push_back(account.name());
    return out;
}

// The addresses of every account of the open wallet, and which are imported.
std::vector<std::pair<QString, bool>> accountsOf(const Wallet &wallet)
{
    std::vector<std::pair<QString, bool>> out;
    for (const Account &account : wallet.accounts())
        out.emplace_back(account.address(), account.imported());
    return out;
}

const char *const kImported = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
const QString kOtherPhrase = QStringLiteral("legal winner thank year wave sausage worth useful legal winner thank yellow");

class WalletKept : public WalletOnDisk {
protected:
    // A wallet with an imported key, open on the panel; its accounts.
    std::vector<std::pair<QString, bool>> walletWithAnImportedKey()
    {
        start();
        openWalletHere();
        await(wallet().importeerSleutel(SecretString(std::string(kImported))));
        settle();
        return accountsOf(wallet());
    }

    // Locks the open wallet and removes it as the locked view's way back to a phrase does.
    void removeFromTheLockedView()
    {
        model->lock();
        settle();
        tap("restoreFromPhraseButton");
        ASSERT_TRUE(waitText("promptTitle", QStringLiteral("Remove this wallet?")));
        type(QStringLiteral("REMOVE"));
        clickAt("promptSave");
        WAIT_FOR(scene->shows(QStringLiteral("noWalletView")), 20000);
    }

    // Taps kept wallet `index`, types `password` into its prompt and opens it.
    void openKept(int index, const QString &password)
    {
        const QByteArray button = "keptWallet" + QByteArray::number(index);
        tap(button.constData());
        ASSERT_TRUE(waitText("promptTitle", QStringLiteral("Open earlier wallet %1").arg(index + 1)));
        EXPECT_EQ(text("promptSaveText"), QStringLiteral("Open"));
        type(password);
        scene->screenshot(QStringLiteral("wallet_open_kept_prompt"));
        clickAt("promptSave");
        WAIT_FOR(!model->busy(), 30000);
        settle();
    }
};

// A wallet replaced by another: the locked view names the earlier wallet kept on this device, and
// its own password opens it again, as this device's wallet: the same accounts, the imported key
// among them; the wallet it replaced is kept in its place.
TEST_F(WalletKept, AReplacedWalletOpensAgainFromTheLockedView)
{
    const auto before = walletWithAnImportedKey();
    ASSERT_EQ(before.size(), 2u);
    await(wallet().restore(SecretString(kOtherPhrase), SecretString(QStringLiteral("another password"))));
    const QString replacing = wallet().vault()->toJson();
    model->lock();
    settle();
    ASSERT_TRUE(scene->shows(QStringLiteral("lockedView")));
    ASSERT_TRUE(scene->shows(QStringLiteral("keptWallets")));
    EXPECT_TRUE(text("keptLineText").startsWith(QStringLiteral("1 earlier wallet is kept on this device")))
        << text("keptLineText").toStdString();
    EXPECT_EQ(text("keptWallet0Text"), QStringLiteral("OPEN EARLIER WALLET 1"));
    scrollTo("keptWallets");
    scene->screenshot(QStringLiteral("wallet_locked_kept"));

    // A wrong password opens nothing and changes nothing.
    openKept(0, QStringLiteral("another password"));
    EXPECT_EQ(text("lockedStatusText"), QStringLiteral("wrong password"));
    EXPECT_FALSE(wallet().isOpen());
    EXPECT_EQ(wallet().vault()->toJson(), replacing);

    openKept(0, kPassword);
    WAIT_FOR(scene->shows(QStringLiteral("openFrame")), 20000);
    EXPECT_EQ(accountsOf(wallet()), before);
    EXPECT_TRUE(waitText("openStatusText", QStringLiteral("earlier wallet 1 is this device's wallet again — the one "
                                                          "it replaced is kept among the earlier wallets")));
    EXPECT_EQ(wallet().keptVaults(), QStringList{replacing});

    // After a restart it is the wallet of this device; the other one is the earlier one now.
    restart();
    ASSERT_TRUE(scene->shows(QStringLiteral("lockedView")));
    EXPECT_EQ(text("keptWallet0Text"), QStringLiteral("OPEN EARLIER WALLET 1"));
    EXPECT_FALSE(scene->find(QStringLiteral("keptWallet1")));
    model->setPassword(kPassword);
    await(model->_unlock());
    settle();
    EXPECT_EQ(accountsOf(wallet()), before);
}

// REMOVE on the locked view says what stays kept and that imported keys are not in the phrase; the
// removed wallet, imported key and all, opens again from the no-wallet view's kept line.
TEST_F(WalletKept, ARemovedWalletOpensAgainFromTheNoWalletView)
{
    const auto before = walletWithAnImportedKey();
    model->lock();
    settle();
    tap("restoreFromPhraseButton");
    ASSERT_TRUE(waitText("promptTitle", QStringLiteral("Remove this wallet?")));
    EXPECT_EQ(text("promptSaveText"), QStringLiteral("Remove"));
    const QString explanation = text("promptExplanation");
    EXPECT_TRUE(explanation.contains(QStringLiteral("copy stays kept on this device"))) << explanation.toStdString();
    EXPECT_TRUE(explanation.contains(QStringLiteral("imported keys: they are not in the phrase"))) << explanation.toStdString();
    type(QStringLiteral("REMOVE"));
    clickAt("promptSave");
    WAIT_FOR(scene->shows(QStringLiteral("noWalletView")), 20000);
    settle();
    EXPECT_FALSE(wallet().hasWallet());
    EXPECT_TRUE(scene->shows(QStringLiteral("restoreForm")));
    ASSERT_TRUE(scene->shows(QStringLiteral("keptWallets")));
    scrollTo("keptWallets");
    scene->screenshot(QStringLiteral("wallet_no_wallet_kept"));

    // Kept on disk too: a restart still offers it.
    restart();
    ASSERT_TRUE(scene->shows(QStringLiteral("noWalletView")));
    openKept(0, kPassword);
    WAIT_FOR(scene->shows(QStringLiteral("openFrame")), 20000);
    EXPECT_EQ(accountsOf(wallet()), before);
    EXPECT_TRUE(waitText("openStatusText", QStringLiteral("earlier wallet 1 is this device's wallet again")));
    EXPECT_EQ(wallet().keptVaults(), QStringList());
}

// REMOVE, then the wallet opened again from the no-wallet view: its imported key came back, but
// its accounts' names and their number did not. They are kept with the vault and come back too.
TEST_F(WalletKept, ARemovedWalletComesBackWithItsAccountsNamesAndNumber)
{
    start();
    openWalletHere();
    await(wallet().rename(0, QStringLiteral("Main")));
    await(wallet().addAccount(QStringLiteral("Savings")));
    await(wallet().addAccount());
    await(wallet().importeerSleutel(SecretString(std::string(kImported))));
    settle();
    const auto before = accountsOf(wallet());
    const std::vector<QString> names = namesOf(wallet());
    ASSERT_EQ(names, (std::vector<QString>{QStringLiteral("Main"), QStringLiteral("Savings"), QStringLiteral("Account 3"),
                                           QStringLiteral("Imported 1")}));
    ASSERT_NO_FATAL_FAILURE(removeFromTheLockedView());

    restart();
    openKept(0, kPassword);
    WAIT_FOR(scene->shows(QStringLiteral("openFrame")), 20000);
    EXPECT_EQ(accountsOf(wallet()), before);
    EXPECT_EQ(namesOf(wallet()), names);
    restart();
    model->setPassword(kPassword);
    await(model->_unlock());
    settle();
    EXPECT_EQ(namesOf(wallet()), names);
}

// Archived accounts are their wallet's: after REMOVE a new wallet's sheet said "1 ARCHIVED", and
// its next Account 3 was archived as it was made. A new wallet starts with none archived; the
// removed one, opened again, has its own back.
TEST_F(WalletKept, ArchivedAccountsGoWithTheirWallet)
{
    start();
    openWalletHere();
    await(wallet().addAccount());
    await(wallet().addAccount());
    ASSERT_TRUE(await(wallet().hide(2)));
    settle();
    const auto openSheet = [&] {
        tap("headerAccountName");
        WAIT_FOR(scene->shows(QStringLiteral("addAccountButton")), 5000);
        settle();
    };
    const auto closeSheet = [&] {
        QTest::mouseClick(scene->window(), Qt::LeftButton, Qt::NoModifier, QPoint(scene->window()->width() / 2, 8));
        settle();
        ASSERT_FALSE(scene->shows(QStringLiteral("accountsSheet")));
    };
    openSheet();
    EXPECT_EQ(text("archivedToggleText"), QStringLiteral("1 ARCHIVED"));
    closeSheet();

    ASSERT_NO_FATAL_FAILURE(removeFromTheLockedView());
    model->setRestoring(false);
    ASSERT_NO_FATAL_FAILURE(createHere(QStringLiteral("a new wallet's password")));
    tap("writtenDownButton");
    WAIT_FOR(scene->shows(QStringLiteral("openFrame")), 20000);
    settle();
    await(wallet().addAccount());
    await(wallet().addAccount());
    settle();
    openSheet();
    EXPECT_FALSE(scene->shows(QStringLiteral("archivedToggle")));
    EXPECT_TRUE(scene->shows(QStringLiteral("accountRow_2")));
    scene->screenshot(QStringLiteral("wallet_accounts_new_wallet_none_archived"));
    closeSheet();

    // After a restart too.
    restart();
    model->setPassword(QStringLiteral("a new wallet's password"));
    await(model->_unlock());
    settle();
    EXPECT_EQ(wallet().hiddenCount(), 0);

    // The removed wallet, opened again: its Account 3 is archived again.
    model->lock();
    settle();
    openKept(0, kPassword);
    WAIT_FOR(scene->shows(QStringLiteral("openFrame")), 20000);
    openSheet();
    EXPECT_EQ(text("archivedToggleText"), QStringLiteral("1 ARCHIVED"));
    EXPECT_TRUE(wallet().isHidden(2));
    closeSheet();
}

} // namespace
} // namespace qm

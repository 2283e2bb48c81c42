// The wallet on a disk that fails: a write that did not reach the disk is never reported as done,
// and a vault that is there but does not read is kept, never written over.
#include "wallet_fixture.h"

#include "chain/chains.h"
#include "platform/private_files.h"
#include "wallet/address_book.h"
#include "wallet/token.h"

#include "file_bytes.h"
#include "held_to_modes.h"
#include "stuck_folder.h"
#include "token_contracts_double.h"
#include "wait.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTest>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace qm::test;

using WalletStorage = WalletFixture;

// The vaults kept, whatever they carry with them (the mark of a phrase not written down).
QStringList keptDocuments(const Wallet &wallet)
{
    QStringList out;
    for (const QString &entry : wallet.keptVaults())
        out.append(SealedVault::fromJson(entry).toJson());
    return out;
}

const char *const kKeyA = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
const char *const kKeyB = "8da4ef21b864d2cc526dbdb2a120bd2874c36c9d0a1fb7f8c63d7f7a8b41de8f";

const QString kNotSaved = QStringLiteral("could not save the wallet on this device: ");

// Create, restore, import, rename, a new account and archiving each stop with the reason when
// the settings folder is read-only or full, and change nothing: a restart has what it had.
TEST_F(WalletStorage, EveryChangeSaysWhenTheWalletCannotBeSaved)
{
    for (const char *how : {"read-only", "full"}) {
        SCOPED_TRACE(how);
        QTemporaryDir root;
        StuckFolder folder(root.path() + QStringLiteral("/settings"));
        if (!folder.usable())
            GTEST_SKIP() << "no way to make a folder fail here";
        moveTo(folder.path() + QStringLiteral("/prefs.ini"));
        restore(kOtherPhrase);
        await(wallet->rename(0, QStringLiteral("Main")));
        await(wallet->importeerSleutel(secret(kKeyA)));
        const std::vector<QString> before = addresses();
        const QString vault = wallet->vault()->toJson();

        if (QLatin1String(how) == QLatin1String("read-only"))
            folder.readOnly();
        else
            folder.full();

        const auto refused = [&](auto &&step) {
            const QString text = errorOf<VaultException>(step);
            EXPECT_TRUE(text.startsWith(kNotSaved)) << text.toStdString();
            EXPECT_GT(text.size(), kNotSaved.size()) << "the reason follows";
        };
        refused([&] { await(wallet->create(secret(kPassword))); });
        refused([&] { restore(kPhrase); });
        refused([&] { await(wallet->importeerSleutel(secret(kKeyB))); });
        refused([&] { await(wallet->rename(0, QStringLiteral("Renamed"))); });
        refused([&] { await(wallet->rename(-1, QStringLiteral("Imported, renamed"))); });
        refused([&] { await(wallet->addAccount()); });
        refused([&] { await(wallet->hide(0)); });
        // Nothing of it is shown as kept.
        EXPECT_EQ(wallet->vault()->toJson(), vault);
        EXPECT_EQ(addresses(), before);
        EXPECT_EQ(names(), (std::vector<QString>{QStringLiteral("Main"), QStringLiteral("Imported 1")}));
        EXPECT_FALSE(wallet->isHidden(0));

        restart();
        ASSERT_TRUE(wallet->hasWallet());
        unlock();
        EXPECT_EQ(addresses(), before);
        EXPECT_EQ(names(), (std::vector<QString>{QStringLiteral("Main"), QStringLiteral("Imported 1")}));
        EXPECT_FALSE(prefs->contains(Wallet::kBackupKey));

        // Once the folder works again, so does the wallet.
        folder.release();
        await(wallet->importeerSleutel(secret(kKeyB)));
        restart();
        unlock();
        EXPECT_EQ(addresses().size(), before.size() + 1);
        restart();
    }
}

// A new wallet on a device whose folder is read-only from the start: creation stops, and a
// restart still finds no wallet rather than one whose phrase was never shown.
TEST_F(WalletStorage, ANewWalletThatCannotBeSavedIsNotMade)
{
    QTemporaryDir root;
    StuckFolder folder(root.path() + QStringLiteral("/settings"));
    if (!folder.usable())
        GTEST_SKIP() << "no way to make a folder fail here";
    moveTo(folder.path() + QStringLiteral("/prefs.ini"));
    folder.readOnly();
    const QString text = errorOf<VaultException>([&] { await(wallet->create(secret(kPassword))); });
    EXPECT_TRUE(text.startsWith(kNotSaved)) << text.toStdString();
    EXPECT_FALSE(wallet->hasWallet());
    EXPECT_FALSE(wallet->isOpen());
    restart();
    EXPECT_FALSE(wallet->hasWallet());
}

// The vault entry with one byte of its tag changed: the device has a wallet it cannot read, not
// no wallet; a new wallet keeps the old entry's bytes first, and they still open with the old
// password.
TEST_F(WalletStorage, AVaultWhoseTagIsDamagedIsKeptAsUnreadable)
{
    restore(kOtherPhrase);
    const QString original = wallet->vault()->toJson();
    restart();
    const QString file = prefs->fileName();
    prefs.reset();
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    QByteArray text = raw.readAll();
    raw.close();
    const qsizetype at = text.indexOf("quenmark_vault=\"text:");
    ASSERT_GE(at, 0);
    text[at + qsizetype(sizeof("quenmark_vault=\"te")) - 1] = 'k';
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly | QIODevice::Truncate));
    raw.write(text);
    raw.close();

    restart();
    EXPECT_FALSE(wallet->hasWallet());
    EXPECT_TRUE(wallet->unreadable());
    await(wallet->create(secret("another password")));
    const QStringList kept = prefs->getStringList(Wallet::kBackupKey).value_or(QStringList());
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.front(), QStringLiteral("tekt:") + original);
    const SealedVault old = SealedVault::fromJson(kept.front().mid(5));
    EXPECT_EQ(await(old.openAsync(secret(kPassword))).toQString(), QString::fromLatin1(kOtherPhrase));
    restart();
    EXPECT_TRUE(wallet->hasWallet());
    EXPECT_FALSE(wallet->unreadable());
    EXPECT_EQ(prefs->getStringList(Wallet::kBackupKey), kept);
}

// A vault on disk that this wallet never loaded is kept by the write that replaces it: another
// window's new wallet (made after this one found no wallet, or over this one's before it imports a
// key), and a vault with its imported keys in a file that could not be read when this wallet
// loaded and reads now. Each was written over and kept nowhere.
TEST_F(WalletStorage, AVaultOnDiskIsNeverWrittenOverUnkept)
{
    const char *const theirPassword = "their password";
    // Another window on the same file: a wallet of its own, made now, with an imported key.
    const auto anotherWindowMakesAWallet = [&] {
        SettingsPreferences theirs(prefs->fileName());
        Preferences::Override useTheirs(theirs);
        KluisOpslag::_opnieuw();
        Wallet other;
        await(other.load());
        await(other.create(secret(theirPassword)));
        await(other.importeerSleutel(secret(kKeyB)));
        const QString document = other.vault()->toJson();
        KluisOpslag::_opnieuw();
        return document;
    };
    // The kept vault that is `document`, opened with its password: its imported key is there.
    const auto keptAndOpens = [&](const QString &document, const char *password, const char *key) {
        const QStringList kept = wallet->keptVaults();
        const auto found = std::find_if(kept.begin(), kept.end(), [&](const QString &entry) {
            return SealedVault::fromJson(entry).toJson() == document;
        });
        ASSERT_NE(found, kept.end()) << "not kept";
        await(wallet->openKept(*found, secret(password)));
        const std::vector<QString> now = addresses();
        EXPECT_NE(std::find(now.begin(), now.end(), keyAddress(key)), now.end());
    };

    {
        SCOPED_TRACE("another window's wallet, then one made here");
        const QString theirs = anotherWindowMakesAWallet();
        await(wallet->create(secret(kPassword)));
        ASSERT_NO_FATAL_FAILURE(keptAndOpens(theirs, theirPassword, kKeyB));
    }
    {
        SCOPED_TRACE("another window's wallet over this one, then a key imported here");
        restart();
        restore(kOtherPhrase);
        const QString theirs = anotherWindowMakesAWallet();
        await(wallet->importeerSleutel(secret(kKeyA)));
        ASSERT_NO_FATAL_FAILURE(keptAndOpens(theirs, theirPassword, kKeyB));
    }
    {
        SCOPED_TRACE("a file that could not be read at the start");
        restart();
        restore(kOtherPhrase);
        await(wallet->importeerSleutel(secret(kKeyA)));
        await(wallet->importeerSleutel(secret(kKeyB)));
        const QString earlier = wallet->vault()->toJson();
        const QByteArray file = QFile::encodeName(prefs->fileName());
        ASSERT_EQ(::chmod(file.constData(), 0), 0);
        {
            HeldToModes modes;
            if (!modes.holds())
                GTEST_SKIP() << "the file's mode cannot be made to hold here";
            restart();
            ASSERT_TRUE(prefs->readProblem().has_value());
            EXPECT_FALSE(wallet->hasWallet());
        }
        ASSERT_EQ(::chmod(file.constData(), 0600), 0);
        await(wallet->create(secret(kPassword)));
        ASSERT_NO_FATAL_FAILURE(keptAndOpens(earlier, kPassword, kKeyB));
        EXPECT_EQ(wallet->accounts().size(), 3u);
    }
}

// One damaged byte in a small settings file that holds a vault, outside the vault's own text:
// QSettings read what it could (a quote runs on over the lines after it, a line without its "="
// is skipped) and the next write of any key went over the file without the vault. Each damage is
// followed by a new vault's write and, apart, by an unrelated flag's write: the old vault's bytes
// are in the settings folder in every case, the vault is found wherever its line is whole, and the
// store says the file did not read.
TEST_F(WalletStorage, ASettingsFileThatDoesNotReadWholeLosesNoVault)
{
    prefs->setString("a_note", QStringLiteral("written before the vault")).waitForFinished();
    restore(kOtherPhrase);
    prefs->setBool("zz_flag", true).waitForFinished();
    const QString document = wallet->vault()->toJson();
    const QString file = prefs->fileName();
    prefs.reset();
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray original = raw.readAll();
    raw.close();
    // The vault's text as the file holds it.
    const qsizetype vaultLine = original.indexOf("\nquenmark_vault=");
    ASSERT_GT(vaultLine, 0);
    const QByteArray vaultBytes = original.mid(vaultLine + 16, original.indexOf('\n', vaultLine + 1) - vaultLine - 16);
    const qsizetype note = original.indexOf("written before");

    const struct {
        const char *what;
        qsizetype at;
        char byte;
        bool found;   // the vault's line is whole
    } damages[] = {
        {"a quote in an earlier line", note + 3, '"', true},
        {"a backslash at the end of an earlier line", original.indexOf("vault\"\n") + 5, '\\', true},
        {"a byte that is not text in an earlier line", note, '\xff', true},
        {"the heading", original.indexOf("[General]") + 4, 'b', true},
        {"the vault line's \"=\" lost", vaultLine + 15, ' ', false},
        {"the vault line's \"=\" a quote", vaultLine + 15, '"', false},
        {"the break before the vault line", vaultLine, ' ', false},
        {"the vault line a comment", vaultLine + 1, ';', false},
    };
    for (const auto &damage : damages) {
        for (const bool newVault : {true, false}) {
            SCOPED_TRACE(std::string(damage.what) + (newVault ? ", then a new vault" : ", then a flag"));
            QByteArray bytes = original;
            ASSERT_GE(damage.at, 0);
            bytes[damage.at] = damage.byte;
            // Only this file in the folder.
            for (const QString &name : QDir(_folder.path()).entryList(QDir::Files))
                QFile::remove(_folder.filePath(name));
            ASSERT_TRUE(raw.open(QIODevice::WriteOnly | QIODevice::Truncate));
            raw.write(bytes);
            raw.close();

            restart();
            ASSERT_TRUE(prefs->readProblem().has_value());
            EXPECT_TRUE(prefs->readProblem()->opened);
            EXPECT_EQ(wallet->hasWallet(), damage.found);
            if (damage.found) {
                EXPECT_EQ(wallet->vault()->toJson(), document);
                unlock();
            }
            if (newVault)
                await(wallet->create(secret("another password")));
            else
                ASSERT_EQ(Preferences::failureOf(prefs->setBool("unrelated", true)), std::nullopt);
            // A vault's line that did not read is among the earlier wallets, as an entry that does
            // not open and names the copy that holds it.
            if (!damage.found) {
                const QStringList copies = wallet->keptCopies();
                ASSERT_EQ(copies.size(), 1);
                QFile copy(copies.front());
                ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
                EXPECT_EQ(copy.readAll(), bytes);
                EXPECT_GE(wallet->keptDamaged(), 1);
            }
            prefs.reset();
            bool kept = false;
            for (const QString &name : QDir(_folder.path()).entryList(QDir::Files)) {
                QFile in(_folder.filePath(name));
                ASSERT_TRUE(in.open(QIODevice::ReadOnly));
                kept = kept || in.readAll().contains(vaultBytes);
            }
            if (!kept && damage.found && newVault) {
                // The found vault went into the backups with the new one.
                const QStringList backups =
                    SettingsPreferences(file).getStringList(Wallet::kBackupKey).value_or(QStringList());
                kept = backups.contains(document);
            }
            EXPECT_TRUE(kept);
            restart();
        }
    }
}

// The list of kept vaults with one damaged byte: it is never written over. What is kept later goes
// into a list of its own beside it, and the kept vaults are those of both.
TEST_F(WalletStorage, ADamagedListOfKeptVaultsIsKeptAsItIs)
{
    const struct {
        const char *how;
        const char *from;
        const char *to;
    } damages[] = {
        {"the list's tag", "quenmark_vault_backups=\"list:", "quenmark_vault_backups=\"lizt:"},
        {"the list's opening bracket", "quenmark_vault_backups=\"list:[", "quenmark_vault_backups=\"list:{"},
    };
    for (const auto &damage : damages) {
        SCOPED_TRACE(damage.how);
        restart();
        await(wallet->forget());
        prefs->remove(Wallet::kBackupKey).waitForFinished();
        prefs->remove(Wallet::kBackupKey + QStringLiteral("_2")).waitForFinished();
        restore(kOtherPhrase);
        restore();
        const QString second = wallet->vault()->toJson();
        ASSERT_EQ(wallet->keptVaults().size(), 1);
        restart();
        const QString file = prefs->fileName();
        prefs.reset();
        QFile raw(file);
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        QByteArray text = raw.readAll();
        raw.close();
        ASSERT_TRUE(text.contains(damage.from)) << text.toStdString();
        text.replace(damage.from, damage.to);
        ASSERT_TRUE(raw.open(QIODevice::WriteOnly | QIODevice::Truncate));
        raw.write(text);
        raw.close();
        restart();
        const auto storedList = [&] { return prefs->stored(Wallet::kBackupKey).value_or(QString()).toStdString(); };
        const std::string damaged = storedList();
        ASSERT_FALSE(damaged.empty());
        EXPECT_FALSE(prefs->getStringList(Wallet::kBackupKey));
        EXPECT_EQ(wallet->keptVaults(), QStringList());
        EXPECT_EQ(wallet->keptDamaged(), 1);

        const auto keptVaults = [&] { return keptDocuments(*wallet); };
        // A new wallet, then its removal: each keeps the vault it replaces, beside the damaged list.
        await(wallet->create(secret(kPassword)));
        const QString third = wallet->vault()->toJson();
        await(wallet->forget());
        EXPECT_EQ(storedList(), damaged);
        EXPECT_EQ(keptVaults(), (QStringList{second, third}));
        restart();
        EXPECT_EQ(storedList(), damaged);
        EXPECT_EQ(keptVaults(), (QStringList{second, third}));
        EXPECT_EQ(wallet->keptDamaged(), 1);

        // One of them opened again: it leaves the kept ones; the damaged list stays as it is.
        await(wallet->openKept(wallet->keptVaults().front(), secret(kPassword)));
        EXPECT_EQ(addresses(), std::vector<QString>{derivedAddress(kPhrase, 0)});
        EXPECT_EQ(keptVaults(), QStringList{third});
        restart();
        EXPECT_EQ(storedList(), damaged);
        EXPECT_EQ(wallet->vault()->toJson(), second);
    }
}

// Earlier wallets kept after a list that did not read went into "quenmark_vault_backups_2"; when
// the first list's line then lost its "=" (not there at all as the file read), the wallets of the
// second were found no more: the earlier wallets were read from the first name on, up to the
// first that was missing. Every list there is read now, in the order of its number, and what is
// kept later never goes over one that is there.
TEST_F(WalletStorage, KeptWalletsAfterAListWhoseLineIsGoneStillShow)
{
    const auto rewrite = [&](const QByteArray &from, const QByteArray &to) {
        restart();
        const QString file = prefs->fileName();
        prefs.reset();
        QByteArray text = test::bytesOf(file);
        ASSERT_TRUE(text.contains(from)) << text.toStdString();
        text.replace(from, to);
        ASSERT_NO_FATAL_FAILURE(test::writeBytes(file, text));
        restart();
    };
    const auto keptVaults = [&] { return keptDocuments(*wallet); };
    restore(kOtherPhrase);
    restore();
    const QString first = wallet->vault()->toJson();
    ASSERT_EQ(wallet->keptVaults().size(), 1);
    ASSERT_NO_FATAL_FAILURE(rewrite("quenmark_vault_backups=\"list:", "quenmark_vault_backups=\"lizt:"));
    await(wallet->create(secret(kPassword)));
    const QString second = wallet->vault()->toJson();
    await(wallet->forget());
    ASSERT_TRUE(prefs->getStringList(Wallet::kBackupKey + QStringLiteral("_2")));
    ASSERT_EQ(keptVaults(), (QStringList{first, second}));

    // The first list's line loses its "=": the second's wallets still show, and what is kept later
    // goes beside it.
    ASSERT_NO_FATAL_FAILURE(rewrite("quenmark_vault_backups=\"lizt:", "quenmark_vault_backups\"lizt:"));
    EXPECT_FALSE(prefs->stored(Wallet::kBackupKey));
    EXPECT_EQ(keptVaults(), (QStringList{first, second}));
    await(wallet->create(secret(kPassword)));
    const QString third = wallet->vault()->toJson();
    await(wallet->forget());
    EXPECT_EQ(keptVaults(), (QStringList{first, second, third}));
    restart();
    EXPECT_EQ(keptVaults(), (QStringList{first, second, third}));
    // The line that did not read is kept among them, as an entry that does not open.
    EXPECT_GE(wallet->keptDamaged(), 1);
}

// A kept list whose number is as high as a number goes ("quenmark_vault_backups_2147483647", a
// hand-edited name) that does not read: the next wallet kept went to a list numbered one more,
// which overflowed to a negative number that no start reads as a kept list, and the wallet was
// found no more. It goes to the first number no list has, and shows after a restart.
TEST_F(WalletStorage, AWalletKeptAfterAListNumberedAsHighAsItGoesStillShows)
{
    const auto keptVaults = [&] { return keptDocuments(*wallet); };
    restore(kOtherPhrase);
    restore();
    ASSERT_EQ(wallet->keptVaults().size(), 1);
    restart();
    const QString file = prefs->fileName();
    prefs.reset();
    QByteArray text = test::bytesOf(file);
    ASSERT_TRUE(text.contains("quenmark_vault_backups=\"list:")) << text.toStdString();
    text.replace("quenmark_vault_backups=\"list:", "quenmark_vault_backups_2147483647=\"lizt:");
    ASSERT_NO_FATAL_FAILURE(test::writeBytes(file, text));
    restart();
    EXPECT_TRUE(keptVaults().isEmpty());
    // A new wallet keeps the one it replaces, and REMOVE keeps the new one.
    const QString replaced = wallet->vault()->toJson();
    await(wallet->create(secret(kPassword)));
    const QString removed = wallet->vault()->toJson();
    await(wallet->forget());
    EXPECT_EQ(keptVaults(), (QStringList{replaced, removed}));
    restart();
    EXPECT_EQ(keptVaults(), (QStringList{replaced, removed}));
    EXPECT_TRUE(prefs->stored(Wallet::kBackupKey));
    EXPECT_TRUE(prefs->stored(Wallet::kBackupKey + QStringLiteral("_2147483647")));
}

// The phrase of a created wallet counts as not written down until the user says so, across a
// kill: the mark is stored with the vault and goes only when confirmed.
TEST_F(WalletStorage, APhraseNotYetWrittenDownIsRememberedWithTheVault)
{
    await(wallet->create(secret(kPassword)));
    EXPECT_TRUE(wallet->phraseUnconfirmed());
    restart();
    EXPECT_TRUE(wallet->phraseUnconfirmed());
    unlock();
    await(wallet->confirmPhrase());
    EXPECT_FALSE(wallet->phraseUnconfirmed());
    restart();
    EXPECT_FALSE(wallet->phraseUnconfirmed());
    // A restored phrase is one the user has; a forgotten wallet takes its mark along.
    await(wallet->create(secret(kPassword)));
    restore();
    EXPECT_FALSE(wallet->phraseUnconfirmed());
    await(wallet->create(secret(kPassword)));
    await(wallet->forget());
    EXPECT_FALSE(prefs->contains(Wallet::kUnconfirmedKey));
}

// On a read-only settings folder the chain chosen, the user's chains and the names of addresses
// stay as the disk has them, and each step says why. They changed in memory while their writes
// failed unseen, and a restart showed something else.
TEST(BooksOnAFailingDisk, ChangeNothingTheDiskDoesNotHold)
{
    QTemporaryDir root;
    StuckFolder folder(root.path() + QStringLiteral("/settings"));
    if (!folder.usable())
        GTEST_SKIP() << "no way to make a folder fail here";
    const QString file = folder.path() + QStringLiteral("/prefs.ini");
    const QString ada = QStringLiteral("0x00000000000000000000000000000000000000aa");
    std::optional<SettingsPreferences> disk(std::in_place, file);
    std::optional<Preferences::Override> useDisk(std::in_place, *disk);
    std::optional<ChainBook> chains(std::in_place);
    std::optional<AddressBook> names(std::in_place);
    await(chains->load());
    await(names->load());
    await(chains->voegToe(5151, QStringLiteral("Plain Net"), QStringLiteral("http://127.0.0.1:1"), QStringLiteral("pln")));
    await(chains->kies(QStringLiteral("eigen-5151")));
    await(names->setName(ada, QStringLiteral("Ada")));

    folder.readOnly();
    const struct {
        const char *what;
        std::function<void()> step;
        const char *says;
    } steps[] = {
        {"another chain chosen", [&] { await(chains->kies(QStringLiteral("solana"))); },
         "this device could not keep the chain chosen: "},
        {"a chain added",
         [&] {
             await(chains->voegToe(7777, QStringLiteral("Safe Net"), QStringLiteral("https://rpc.safe.example"),
                                   QStringLiteral("sfe")));
         },
         "this device could not keep its chains: "},
        {"the chosen chain removed", [&] { await(chains->verwijder(QStringLiteral("eigen-5151"))); },
         "this device could not keep its chains: "},
        {"a name changed", [&] { await(names->setName(ada, QStringLiteral("Bob"))); },
         "this device could not keep the name: "},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        const QString text = errorOf<Error>(step.step);
        EXPECT_TRUE(text.startsWith(QString::fromLatin1(step.says))) << text.toStdString();
        EXPECT_GT(text.size(), qsizetype(qstrlen(step.says)));
        EXPECT_EQ(chains->selectedId(), QStringLiteral("eigen-5151"));
        EXPECT_EQ(chains->userChains().size(), 1u);
        EXPECT_EQ(names->nameFor(ada), QStringLiteral("Ada"));
    }

    folder.release();
    names.reset();
    chains.reset();
    useDisk.reset();
    disk.emplace(file);
    useDisk.emplace(*disk);
    chains.emplace();
    names.emplace();
    await(chains->load());
    await(names->load());
    EXPECT_EQ(chains->selectedId(), QStringLiteral("eigen-5151"));
    EXPECT_EQ(chains->userChains().size(), 1u);
    EXPECT_EQ(names->nameFor(ada), QStringLiteral("Ada"));
}

// While another program holds the settings file, two changes of each book are asked, the second
// before the first is on disk: both are kept, in memory and after a restart. Each change took the
// book as it was before either, and the later write dropped the earlier change (two chains added
// quickly, and only the second was kept).
TEST_F(WalletStorage, ChangesAskedWhileAWriteWaitsBuildOnEachOther)
{
    restore();
    const QString ada = QStringLiteral("0x00000000000000000000000000000000000000aa");
    const QString bob = QStringLiteral("0x00000000000000000000000000000000000000bb");
    TokenContractsDouble contracts;
    contracts.tokens[QStringLiteral("0x00000000000000000000000000000000000000a1")] = {QStringLiteral("Alpha"),
                                                                                   QStringLiteral("ALP"), 18, {}};
    contracts.tokens[QStringLiteral("0x00000000000000000000000000000000000000b2")] = {QStringLiteral("Beta"),
                                                                                   QStringLiteral("BET"), 6, {}};
    auto chains = std::make_unique<ChainBook>();
    auto labels = std::make_unique<AddressBook>();
    auto tokens = std::make_unique<TokenBook>(nullptr);
    await(chains->load());
    await(labels->load());
    await(tokens->volgKeten(tokens->chainKey(), contracts.reader()));

    QLockFile otherProgram(prefs->fileName() + QStringLiteral(".lock"));
    ASSERT_TRUE(otherProgram.tryLock(0));
    std::vector<QCoro::Task<>> changes;
    std::vector<QCoro::Task<Account>> accounts;
    std::vector<QCoro::Task<TokenInfo>> added;
    for (const auto &[id, name] : {std::pair{5151, "Plain Net"}, std::pair{7777, "Safe Net"}})
        changes.push_back(chains->voegToe(id, QString::fromLatin1(name), QStringLiteral("https://rpc.example"), {}));
    changes.push_back(labels->setName(ada, QStringLiteral("Ada")));
    changes.push_back(labels->setName(bob, QStringLiteral("Bob")));
    for (const auto &[address, info] : contracts.tokens)
        added.push_back(tokens->add(address));
    accounts.push_back(wallet->addAccount(QStringLiteral("Second")));
    accounts.push_back(wallet->addAccount(QStringLiteral("Third")));
    for (const char *key : {kKeyA, kKeyB})
        accounts.push_back(wallet->importeerSleutel(secret(key)));
    // Every book's first change is asked of the store (after the token reads) and waits for the
    // file: the store holds it, the file not yet.
    const auto heldBack = [&](const QString &key) {
        const SettingsPreferences onDisk(prefs->fileName());
        return prefs->stored(key).has_value() && prefs->stored(key) != onDisk.stored(key);
    };
    WAIT_FOR(heldBack(QStringLiteral("chains_v1")) && heldBack(AddressBook::kKey)
                 && heldBack(QStringLiteral("quenmark_tokens")) && heldBack(Wallet::kCountKey),
             60000);
    otherProgram.unlock();
    for (auto &change : changes)
        await(std::move(change));
    for (auto &token : added)
        await(std::move(token));
    for (auto &account : accounts)
        await(std::move(account));

    const auto bothKept = [&](const char *when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(chains->userChains().size(), 2u);
        EXPECT_EQ(labels->nameFor(ada), QStringLiteral("Ada"));
        EXPECT_EQ(labels->nameFor(bob), QStringLiteral("Bob"));
        EXPECT_EQ(tokens->tokens().size(), 2u);
        EXPECT_EQ(names(), (std::vector<QString>{QStringLiteral("Account 1"), QStringLiteral("Second"),
                                                 QStringLiteral("Third"), QStringLiteral("Imported 1"),
                                                 QStringLiteral("Imported 2")}));
        const std::vector<QString> held = addresses();
        for (const char *key : {kKeyA, kKeyB})
            EXPECT_NE(std::find(held.begin(), held.end(), keyAddress(key)), held.end()) << key;
    };
    bothKept("in memory");

    tokens.reset();
    labels.reset();
    chains.reset();
    restart();
    unlock();
    chains = std::make_unique<ChainBook>();
    labels = std::make_unique<AddressBook>();
    tokens = std::make_unique<TokenBook>(nullptr);
    await(chains->load());
    await(labels->load());
    await(tokens->load());
    bothKept("after a restart");
}

mode_t modeOf(const QString &path)
{
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 0777;
}

// A new user (umask 022) starts the application and makes a wallet: the settings file and the
// folders of the settings and the data are the user's alone. Folders an earlier build left open
// are tightened at the start.
TEST(WalletFiles, AreTheUsersAloneWhateverTheUmask)
{
    const QString settings = QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("QuenMark"),
                                       QStringLiteral("QuenMark"))
                                 .fileName();
    const QString settingsFolder = QFileInfo(settings).absolutePath();
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const mode_t before = ::umask(022);
    // What an earlier build left: an open folder and file (opened again here, since a run of this
    // test before this one in the same program tightened them).
    ASSERT_TRUE(QDir().mkpath(settingsFolder));
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/chat")));
    ASSERT_EQ(::chmod(QFile::encodeName(settingsFolder).constData(), 0755), 0);
    {
        QFile open(settings);
        ASSERT_TRUE(open.open(QIODevice::WriteOnly));
        open.write("[General]\nold=\"text:left open\"\n");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(settings).constData(), 0644), 0);
    EXPECT_EQ(modeOf(settingsFolder), 0755u);
    EXPECT_EQ(modeOf(settings), 0644u);

    // As main does at its start.
    keepFilesPrivate();
    tightenUserFolders();
    {
        SettingsPreferences user;
        Preferences::Override use(user);
        GeenDpapi noProtection;
        Dpapi::Override useDpapi(noProtection);
        KluisOpslag::_opnieuw();
        Wallet wallet;
        await(wallet.load());
        await(wallet.create(secret(kPassword)));
        QFile note(data + QStringLiteral("/chat/new.att"));
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.close();
        EXPECT_EQ(user.getString("old"), QStringLiteral("left open"));
    }
    KluisOpslag::_opnieuw();
    ::umask(before);

    EXPECT_EQ(modeOf(settingsFolder), 0700u);
    EXPECT_EQ(modeOf(settings), 0600u);
    EXPECT_EQ(modeOf(data), 0700u);
    EXPECT_EQ(modeOf(data + QStringLiteral("/chat/new.att")), 0600u);
    EXPECT_EQ(QDir(settingsFolder).entryList(QDir::Files), QStringList{QFileInfo(settings).fileName()});
}

// A start takes from the settings and data folders and the settings file only what the group and
// others may do: it set 0700 and 0600 outright, so a settings file (or folder) the user had made
// read-only was writable again after every start.
TEST(WalletFiles, AStartTakesAwayOnlyTheGroupsAndOthersBits)
{
    const QString settings = SettingsPreferences::userFile();
    const QString settingsFolder = QFileInfo(settings).absolutePath();
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    ASSERT_TRUE(QDir().mkpath(settingsFolder));
    ASSERT_TRUE(QDir().mkpath(data));
    {
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[General]\nkept=\"text:as it is\"\n");
    }
    const struct {
        mode_t folder, file, folderAfter, fileAfter;
    } cases[] = {
        {0500, 0400, 0500, 0400}, // the user's read-only settings stay read-only
        {0555, 0444, 0500, 0400},
        {0755, 0644, 0700, 0600}, // left open by an earlier build
        {0700, 0600, 0700, 0600},
        {0770, 0660, 0700, 0600},
        {0300, 0200, 0300, 0200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.folder, 0, 8).arg(c.file, 0, 8).toStdString());
        ASSERT_EQ(::chmod(QFile::encodeName(settings).constData(), c.file), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(settingsFolder).constData(), c.folder), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), c.folder), 0);
        tightenUserFolders();
        EXPECT_EQ(modeOf(settingsFolder), c.folderAfter);
        EXPECT_EQ(modeOf(data), c.folderAfter);
        EXPECT_EQ(modeOf(settings), c.fileAfter);
    }
    ::chmod(QFile::encodeName(settingsFolder).constData(), 0700);
    ::chmod(QFile::encodeName(data).constData(), 0700);
    ::chmod(QFile::encodeName(settings).constData(), 0600);
}

} // namespace
} // namespace qm

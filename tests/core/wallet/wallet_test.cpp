/*
 * Takes a wallet through its life and checks both its answers and what it leaves in the
 * preferences: create or restore, change, sign, lock, unlock, restart, forget. State lives in two
 * places: `prefs` outlasts restart(), while the phrase, seed and accounts in memory exist only
 * while the wallet is open. An unlock opens the sealed vault document with the password and
 * rebuilds the accounts, those derived from the phrase first and the imported keys after them.
 * Without arguments, restore() and unlock() work with kPhrase and kPassword. Expected addresses
 * and signatures are largely computed apart from the wallet, from the phrase or the raw key.
 */
#include "wallet_fixture.h"

#include "crypto/vault.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace qm::test;

using WalletTest = WalletFixture;

// Without a vault the getters answer with an empty value, a null pointer or a dash and do not
// throw; unlock is the call here that fails.
TEST_F(WalletTest, StartsWithNoWallet)
{
    EXPECT_FALSE(wallet->hasWallet());
    EXPECT_FALSE(wallet->isOpen());
    EXPECT_TRUE(wallet->accounts().empty());
    EXPECT_EQ(wallet->current(), std::nullopt);
    EXPECT_EQ(wallet->address(), std::nullopt);
    EXPECT_EQ(wallet->shortAddress(), QStringLiteral("—"));
    EXPECT_EQ(wallet->seed(), nullptr);
    EXPECT_EQ(wallet->root(), nullptr);
    EXPECT_EQ(errorOf<VaultException>([&] { unlock(); }), QStringLiteral("no wallet on this device"));
}

TEST_F(WalletTest, CreateOpensANewWalletWithOneAccount)
{
    QSignalSpy changed(wallet.get(), &Wallet::changed);
    // The phrase is not known beforehand, so the expected address further down is derived from
    // what create() returned.
    const SecretString phrase = await(wallet->create(secret(kPassword)));
    EXPECT_EQ(phrase.toQString().split(QLatin1Char(' ')).size(), 12);
    EXPECT_TRUE(validateMnemonic(phrase));
    // At least one signal is the rule; how many a creation emits is left open.
    EXPECT_GE(changed.count(), 1);

    EXPECT_TRUE(wallet->hasWallet());
    EXPECT_TRUE(wallet->isOpen());
    EXPECT_EQ(wallet->phrase(), phrase);
    ASSERT_EQ(wallet->accounts().size(), 1u);
    const auto current = wallet->current();
    // Stops the test here when there is no account, since the lines below dereference the
    // optional.
    ASSERT_TRUE(current);
    EXPECT_EQ(current->index(), 0);
    EXPECT_EQ(current->name(), QStringLiteral("Account 1"));
    EXPECT_FALSE(current->imported());
    const HdNode root = HdNode::fromSeed(mnemonicToSeed(phrase));
    EXPECT_EQ(current->address(), root.derivePath(quenmarkPath(0)).walletKey().address());
    EXPECT_EQ(wallet->address(), current->address());
    // Nine leading characters, an ellipsis and the last five make 15 in all; the nine cover the
    // "qmk1" prefix and five characters after it.
    EXPECT_EQ(wallet->shortAddress(), current->displayAddress().left(9) + QStringLiteral("…")
                                          + current->displayAddress().right(5));
    EXPECT_TRUE(current->displayAddress().startsWith(QStringLiteral("qmk1")));

    // The vault document is stored as the plain copy (no data protection here), sealed.
    const auto stored = prefs->getString(KluisOpslag::kPlainKey);
    ASSERT_TRUE(stored);
    // Looks for the phrase's first word with a space after it, because a bare short word could
    // turn up by chance in encoded bytes.
    EXPECT_FALSE(stored->contains(phrase.toQString().section(QLatin1Char(' '), 0, 0) + QLatin1Char(' ')));
    // With no imported keys the sealed payload is the bare phrase and not a JSON object;
    // VaultPayloads covers both forms.
    EXPECT_EQ(SealedVault::fromJson(*stored).open(secret(kPassword)), phrase);
    EXPECT_EQ(prefs->getInt(Wallet::kCountKey), 1);
    // The default name "Account 1" is made up when asked for, so no name is stored until one
    // differs from it.
    EXPECT_EQ(prefs->getStringList(Wallet::kNamesKey), QStringList());
}

// The life cycle against a preferences store in a temporary folder, across restarts.
TEST_F(WalletTest, LifeCycleAcrossRestarts)
{
    restore();
    await(wallet->addAccount(QStringLiteral("Savings")));
    // The key goes in with a 0x prefix and is checked below without it: both spellings give the
    // same address.
    await(wallet->importeerSleutel(secret("0x41722a621b64a7d76e3b1e1648d6c78fd7457b50260fd9d158f37c8ffd9ebfb4")));
    const auto before = addresses();
    const auto namesBefore = names();
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(before[0], derivedAddress(kPhrase, 0));
    EXPECT_EQ(before[1], derivedAddress(kPhrase, 1));
    EXPECT_EQ(before[2], keyAddress("4c0ab6625fdd4b97f9725e3f91fdaabefeb6d482746a4af40f53399132fc61c1"));
    // Imported accounts have their own numbering, so the third account is "Imported 1" and not
    // "Account 3".
    EXPECT_EQ(namesBefore, (std::vector<QString>{QStringLiteral("Account 1"), QStringLiteral("Savings"),
                                                 QStringLiteral("Imported 1")}));

    // Locking drops what was held in memory but keeps the stored vault, hence hasWallet() stays
    // true while the accounts are gone.
    wallet->lock();
    EXPECT_FALSE(wallet->isOpen());
    EXPECT_TRUE(wallet->hasWallet());
    EXPECT_TRUE(wallet->accounts().empty());
    EXPECT_TRUE(wallet->ingevoerd().empty());
    EXPECT_EQ(wallet->phrase(), std::nullopt);
    EXPECT_EQ(wallet->seed(), nullptr);
    EXPECT_EQ(wallet->exportKey(), std::nullopt);

    // A failed unlock must leave the wallet as closed as it was, with no accounts half filled in.
    EXPECT_EQ(errorOf<VaultException>([&] { unlock("not the password"); }), QStringLiteral("wrong password"));
    EXPECT_FALSE(wallet->isOpen());
    EXPECT_TRUE(wallet->accounts().empty());

    unlock();
    EXPECT_EQ(addresses(), before);
    EXPECT_EQ(names(), namesBefore);

    // From here the accounts and their names can come from the preferences alone, so equality with
    // `before` shows that everything needed was written.
    restart();
    EXPECT_TRUE(wallet->hasWallet());
    EXPECT_FALSE(wallet->isOpen());
    unlock();
    EXPECT_EQ(addresses(), before);
    EXPECT_EQ(names(), namesBefore);

    await(wallet->forget());
    EXPECT_FALSE(wallet->hasWallet());
    EXPECT_FALSE(wallet->isOpen());
    EXPECT_TRUE(wallet->accounts().empty());
    // The account count and the names go along with the vault; left behind, they would apply to
    // the next wallet on this device.
    EXPECT_FALSE(prefs->contains(KluisOpslag::kPlainKey));
    EXPECT_FALSE(prefs->contains(Wallet::kCountKey));
    EXPECT_FALSE(prefs->contains(Wallet::kNamesKey));
    EXPECT_EQ(errorOf<VaultException>([&] { unlock(); }), QStringLiteral("no wallet on this device"));

    restart();
    EXPECT_FALSE(wallet->hasWallet());
}

TEST_F(WalletTest, RestoreFromAPhraseGivesItsAccounts)
{
    restore(kOtherPhrase);
    EXPECT_EQ(addresses(), std::vector<QString>{derivedAddress(kOtherPhrase, 0)});
    // Restoring another phrase over it replaces the wallet; the new phrase is kept as typed.
    const char *typed = "  Abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                        "abandon ABOUT ";
    restore(typed);
    // The phrase comes back exactly as typed, while the seed is derived from a normalised form:
    // extra spaces and capitals do not change the addresses.
    EXPECT_EQ(wallet->phrase(), secret(typed));
    EXPECT_EQ(addresses(), std::vector<QString>{derivedAddress(kPhrase, 0)});
    restart();
    unlock();
    EXPECT_EQ(addresses(), std::vector<QString>{derivedAddress(kPhrase, 0)});
}

TEST_F(WalletTest, RefusedRestoresStoreNothing)
{
    // Seven characters, one short of the minimum.
    EXPECT_EQ(errorOf<VaultException>([&] { restore(kPhrase, "1234567"); }),
              QStringLiteral("a password of at least 8 characters"));
    EXPECT_EQ(errorOf<MnemonicException>([&] { restore("abandon abandon abandon", kPassword); }),
              QStringLiteral("this phrase does not add up — check for a mistyped or swapped word"));
    // The right number of words, each of them in the list, yet the checksum fails; it gets the
    // same message as the three-word phrase above.
    EXPECT_EQ(errorOf<MnemonicException>([&] {
                  restore("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                          "abandon");
              }),
              QStringLiteral("this phrase does not add up — check for a mistyped or swapped word"));
    // Password and phrase are checked before the first write, so a refusal leaves the store
    // without a single key.
    EXPECT_TRUE(prefs->keys().isEmpty());
    EXPECT_FALSE(wallet->hasWallet());
}

TEST_F(WalletTest, StoredCountIsClamped)
{
    restore();
    // Stored counts are held between 1 and 200: 0 and -5 give one account, 3 stays 3, and 500
    // gives 200. A damaged value can thus neither hide the first account nor make an unlock derive
    // keys without bound.
    const struct {
        std::int64_t stored;
        std::size_t derived;
    } table[] = {{0, 1}, {-5, 1}, {3, 3}, {500, 200}};
    for (const auto &row : table) {
        prefs->setInt(Wallet::kCountKey, row.stored);
        // The count is read again at unlock, so the lock and unlock are what make the value just
        // stored take effect.
        wallet->lock();
        unlock();
        EXPECT_EQ(wallet->accounts().size(), row.derived) << row.stored;
    }
    // The last row left 200 accounts. Indices start at 0 and default names at 1, so "Account 200"
    // has index 199.
    EXPECT_EQ(wallet->accounts().back().name(), QStringLiteral("Account 200"));
    EXPECT_EQ(wallet->accounts().back().address(), derivedAddress(kPhrase, 199));
}

TEST_F(WalletTest, SelectionSurvivesLockButNotARestart)
{
    restore();
    await(wallet->addAccount());
    await(wallet->addAccount());
    // Attached after the accounts are added, so that it counts the signals of select() alone.
    QSignalSpy changed(wallet.get(), &Wallet::changed);
    wallet->select(2);
    EXPECT_EQ(changed.count(), 1);
    wallet->select(7); // no such account: nothing
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(wallet->selected(), 2);
    EXPECT_EQ(wallet->address(), derivedAddress(kPhrase, 2));

    // The selection is an index kept apart from the accounts, so it outlives the lock that empties
    // them and points at the same account after the next unlock.
    wallet->lock();
    EXPECT_EQ(wallet->selected(), 2);
    unlock();
    EXPECT_EQ(wallet->current()->index(), 2);

    // The selection is not stored: a new start goes back to index 0.
    restart();
    unlock();
    EXPECT_EQ(wallet->selected(), 0);
    EXPECT_EQ(wallet->address(), derivedAddress(kPhrase, 0));
}

TEST_F(WalletTest, SigningNeedsAnOpenWallet)
{
    LegacyTx tx;
    tx.chainId = 79791;
    tx.to = QStringLiteral("0x000000000000000000000000000000000000dead");
    tx.value = 1;
    tx.gasLimit = 21000;
    tx.gasPrice = 1;
    // Signing gives the "locked" message even when no wallet exists, whereas unlock tells the two
    // cases apart.
    EXPECT_EQ(errorOf<VaultException>([&] { wallet->signTransaction(tx); }), QStringLiteral("the wallet is locked"));
    EXPECT_EQ(errorOf<VaultException>([&] { wallet->signClaim(QStringLiteral("x")); }),
              QStringLiteral("the wallet is locked"));

    restore();
    const WalletKey key = HdNode::fromSeed(mnemonicToSeed(secret(kPhrase))).derivePath(quenmarkPath(0)).walletKey();
    // Comparing two signatures made separately works only because signing is deterministic: the
    // same key and transaction give the same bytes.
    EXPECT_EQ(wallet->signTransaction(tx), key.signTransaction(tx));
    EXPECT_EQ(wallet->signClaim(QStringLiteral("orvane-dev|x|1|api")), key.signClaim(QStringLiteral("orvane-dev|x|1|api")));
    EXPECT_EQ(wallet->exportKey(), key.hex());

    wallet->lock();
    EXPECT_EQ(errorOf<VaultException>([&] { wallet->signClaim(QStringLiteral("x")); }),
              QStringLiteral("the wallet is locked"));
}

TEST_F(WalletTest, SeedRootAndMarketKeys)
{
    EXPECT_EQ(wallet->marketKey(), std::nullopt);
    restore();
    const SecretBytes *seed = wallet->seed();
    ASSERT_NE(seed, nullptr);
    EXPECT_EQ(*seed, mnemonicToSeed(secret(kPhrase)));
    // Repeated calls return the same object, not a fresh copy. After a lock the answer is null, so
    // callers should ask again and not hold the pointer across one.
    EXPECT_EQ(wallet->seed(), seed);
    const HdNode *root = wallet->root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(wallet->root(), root);

    const HdNode master = HdNode::fromSeed(*seed);
    // The index is the last step of the path: 7 gives m/44'/7979'/0'/5/7. Index 0 is the one
    // marketKey() uses.
    for (std::uint32_t i : {0u, 1u, 7u}) {
        const auto key = wallet->marketKeyAt(i);
        ASSERT_TRUE(key);
        EXPECT_EQ(key->address(), master.derivePath(QStringLiteral("m/44'/7979'/0'/5/%1").arg(i)).walletKey().address());
        EXPECT_EQ(wallet->marketKeyAt(i)->address(), key->address());
    }
    EXPECT_EQ(wallet->marketKey()->address(), wallet->marketKeyAt(0)->address());

    wallet->lock();
    EXPECT_EQ(wallet->seed(), nullptr);
    EXPECT_EQ(wallet->root(), nullptr);
    EXPECT_EQ(wallet->marketKeyAt(0), std::nullopt);
}

TEST_F(WalletTest, StealthKeysOfTheCurrentAccount)
{
    EXPECT_EQ(wallet->stealthKeys(), std::nullopt);
    EXPECT_EQ(wallet->metaAddress(), std::nullopt);
    EXPECT_EQ(wallet->selfPaymentAt(0), std::nullopt);

    restore();
    const SecretBytes seed = mnemonicToSeed(secret(kPhrase));
    const StealthKeys derived = StealthKeys::fromSeed(seed, 0);
    EXPECT_EQ(wallet->stealthKeys(), derived);
    EXPECT_EQ(wallet->metaAddress(), derived.metaAddress().encode());
    EXPECT_TRUE(wallet->metaAddress()->startsWith(QStringLiteral("qmkm1")));
    EXPECT_EQ(wallet->selfPaymentAt(3), selfPayment(seed, derived, 0, 3));

    const char *hex = "4c0ab6625fdd4b97f9725e3f91fdaabefeb6d482746a4af40f53399132fc61c1";
    const Account imported = await(wallet->importeerSleutel(secret(hex)));
    // Importing hands back the new account, and its index is in the same numbering that select()
    // takes.
    wallet->select(imported.index());
    // An imported account does not come from the phrase, so its stealth keys and self payments are
    // built from the key's own bytes and not from the seed.
    const StealthKeys fromKey = StealthKeys::fromKey(hexToBytes(std::string_view(hex)));
    EXPECT_EQ(wallet->stealthKeys(), fromKey);
    EXPECT_EQ(wallet->selfPaymentAt(1), selfPaymentFromKey(fromKey, 1));
}

TEST_F(WalletTest, ToWeiRoundsHalvesAwayFromZero)
{
    // Amounts are rounded to nine decimals and then scaled to wei. 2.5e-9 is 2.5 units of 1e-9,
    // which rounds to 3 and gives 3000000000; the negative value mirrors it. 1e-10 is 0.1 of a
    // unit and becomes 0. Rounding first also keeps binary fraction noise out of 123456.789.
    const struct {
        double coins;
        const char *wei;
    } table[] = {
        {1.5, "1500000000000000000"},
        {2.5e-9, "3000000000"},
        {-2.5e-9, "-3000000000"},
        {0.0, "0"},
        {1e-10, "0"},
        {123456.789, "123456789000000000000000"},
    };
    for (const auto &row : table)
        EXPECT_EQ(Wallet::toWei(row.coins).str(), row.wei) << row.coins;
}

// A vault that exists but cannot be read shows as no wallet; the next restore keeps it aside
// instead of destroying the only sealed keys.
TEST_F(WalletTest, AnUnreadableVaultIsKeptBeforeANewOneIsWritten)
{
    // Parses as JSON, but the salt cannot be decoded, so no password could open it.
    const QString broken = QStringLiteral(R"({"v":1,"kdf":"scrypt","n":16384,"r":8,"p":1,"salt":"%%%"})");
    prefs->setString(KluisOpslag::kPlainKey, broken);
    restart();
    EXPECT_FALSE(wallet->hasWallet());
    restore();
    // The text is kept character for character, since the wallet could not parse it and write it
    // out again.
    EXPECT_EQ(prefs->getStringList(Wallet::kBackupKey), QStringList{broken});
    restart();
    EXPECT_TRUE(wallet->hasWallet());
    unlock();
    EXPECT_EQ(addresses(), std::vector<QString>{derivedAddress(kPhrase, 0)});
    // Opening the new vault neither clears the list nor adds to it.
    EXPECT_EQ(prefs->getStringList(Wallet::kBackupKey), QStringList{broken});
}

// A restore (or create) over a readable vault keeps the old document first: its imported keys come
// back with no phrase.
TEST_F(WalletTest, AReadableVaultIsKeptBeforeANewOneReplacesIt)
{
    restore(kOtherPhrase);
    // Taken now, because the next restore replaces the vault this is compared with.
    const QString first = wallet->vault()->toJson();
    // The first restore had nothing to replace, so not even an empty list is written.
    EXPECT_FALSE(prefs->contains(Wallet::kBackupKey));
    restore();
    EXPECT_EQ(prefs->getStringList(Wallet::kBackupKey), QStringList{first});
    const QString second = wallet->vault()->toJson();
    const SecretString phrase = await(wallet->create(secret(kPassword)));
    // create() keeps the old vault just as restore() does, and the list grows at its end, oldest
    // first.
    EXPECT_EQ(prefs->getStringList(Wallet::kBackupKey), (QStringList{first, second}));
    restart();
    EXPECT_EQ(prefs->getStringList(Wallet::kBackupKey), (QStringList{first, second}));
}

// The two payload forms, and payloads that are not the wallet's: refused, never used as a phrase.
TEST_F(WalletTest, VaultPayloads)
{
    const QString importedHex = QStringLiteral("4c0ab6625fdd4b97f9725e3f91fdaabefeb6d482746a4af40f53399132fc61c1");
    const QString unreadable = QStringLiteral("this vault file cannot be read");
    // A payload is a bare phrase or an object with the phrase under "zin" and an optional list
    // under "ingevoerd". List entries that are not objects, such as 7 and "x", are skipped, but an
    // object with a missing or malformed "sleutel" refuses the whole vault. A missing "naam" falls
    // back to "Imported 1".
    const struct {
        QString payload;
        std::size_t accounts; // 0: refused
        QString lastName;
    } table[] = {
        {QString::fromUtf8(kPhrase), 1, QStringLiteral("Account 1")},
        {QStringLiteral("  ") + QString::fromUtf8(kPhrase), 1, QStringLiteral("Account 1")},
        {QStringLiteral(R"({"zin":"%1","ingevoerd":[{"sleutel":"%2","naam":"Oud"},7,"x"]})")
             .arg(QString::fromUtf8(kPhrase), importedHex),
         2, QStringLiteral("Oud")},
        {QStringLiteral(R"({"zin":"%1","ingevoerd":[{"sleutel":"%2"}]})").arg(QString::fromUtf8(kPhrase), importedHex),
         2, QStringLiteral("Imported 1")},
        {QStringLiteral(R"({"zin":"%1"})").arg(QString::fromUtf8(kPhrase)), 1, QStringLiteral("Account 1")},
        {QStringLiteral("{not json at all"), 0, QString()},
        {QStringLiteral(R"({"ingevoerd":[]})"), 0, QString()},
        {QStringLiteral(R"({"zin":5})"), 0, QString()},
        {QStringLiteral(R"({"zin":"%1","ingevoerd":{}})").arg(QString::fromUtf8(kPhrase)), 0, QString()},
        {QStringLiteral(R"({"zin":"%1","ingevoerd":[{"naam":"no key"}]})").arg(QString::fromUtf8(kPhrase)), 0, QString()},
        {QStringLiteral(R"({"zin":"%1","ingevoerd":[{"sleutel":"zz"}]})").arg(QString::fromUtf8(kPhrase)), 0, QString()},
        {QStringLiteral("these are not twelve words from the list"), 0, QString()},
        // A vault made elsewhere may nest its payload without end: refused like any outside JSON
        // nested deeper than 64 (the wipe of its texts would overflow the stack).
        {QStringLiteral(R"({"zin":"%1","x":%2%3})")
             .arg(QString::fromUtf8(kPhrase), QString(100000, u'['), QString(100000, u']')),
         0, QString()},
    };
    for (const auto &row : table) {
        // Sealing directly goes round the checks of restore(), which would turn down a bad phrase
        // before it was stored.
        const SealedVault vault = SealedVault::seal(SecretString(row.payload), secret(kPassword));
        prefs->setString(KluisOpslag::kPlainKey, vault.toJson());
        restart();
        // The sealed document is well formed in every row, so a wallet shows; its payload can be
        // judged only after the password has opened it.
        ASSERT_TRUE(wallet->hasWallet());
        if (row.accounts == 0) {
            // The password is right here, so the error must differ from "wrong password": trying
            // again would not help.
            EXPECT_EQ(errorOf<VaultException>([&] { unlock(); }), unreadable) << row.payload.toStdString();
            EXPECT_FALSE(wallet->isOpen());
            EXPECT_TRUE(wallet->accounts().empty());
        } else {
            unlock();
            EXPECT_EQ(wallet->accounts().size(), row.accounts) << row.payload.toStdString();
            EXPECT_EQ(wallet->accounts().back().name(), row.lastName) << row.payload.toStdString();
            EXPECT_EQ(wallet->accounts().front().address(), derivedAddress(kPhrase, 0));
        }
    }
}

// A key kept in the clear from before recovery phrases moves into the sealed vault at the next
// unlock, and only then leaves the clear store.
TEST_F(WalletTest, ALegacyClearKeyMovesIntoTheVault)
{
    const char *legacy = "8da4ef21b864d2cc526dbdb2a120bd2874c36c9d0a1fb7f8c63d7f7a8b41de8f";
    restore();
    wallet->lock();
    prefs->setString(Wallet::kLegacyKey, QString::fromLatin1(legacy));
    restart();
    // Readable before any unlock, because this key is stored in the clear.
    EXPECT_EQ(wallet->legacyKey(), secret(legacy));

    // The move has to wait for an unlock, as sealing the key into the vault takes the password.
    unlock();
    EXPECT_EQ(wallet->legacyKey(), std::nullopt);
    EXPECT_FALSE(prefs->contains(Wallet::kLegacyKey));
    ASSERT_EQ(wallet->accounts().size(), 2u);
    EXPECT_TRUE(wallet->accounts().back().imported());
    EXPECT_EQ(wallet->accounts().back().address(), keyAddress(legacy));

    // The clear entry is gone by now, so the imported account can come only from the vault.
    restart();
    EXPECT_EQ(wallet->legacyKey(), std::nullopt);
    unlock();
    EXPECT_EQ(wallet->accounts().back().address(), keyAddress(legacy));
}

TEST_F(WalletTest, AnUnusableLegacyKeyStaysWhereItIs)
{
    // A legacy text of the accepted length that yields no account. Unlocking still succeeds, and
    // the entry stays in place so that nothing is lost.
    const QString zeros(64, QLatin1Char('0'));
    restore();
    prefs->setString(Wallet::kLegacyKey, zeros);
    prefs->setString(QStringLiteral("unrelated"), QStringLiteral("x"));
    restart();
    unlock();
    EXPECT_EQ(wallet->legacyKey(), SecretString(zeros));
    EXPECT_EQ(prefs->getString(Wallet::kLegacyKey), zeros);
    EXPECT_EQ(wallet->accounts().size(), 1u);

    // A legacy text that is not 64 characters is not read at all.
    prefs->setString(Wallet::kLegacyKey, QStringLiteral("abc"));
    restart();
    EXPECT_EQ(wallet->legacyKey(), std::nullopt);
}

// Lock and forget drop every secret the wallet held.
TEST_F(WalletTest, LockAndForgetDropTheSecrets)
{
    restore();
    await(wallet->importeerSleutel(secret("4c0ab6625fdd4b97f9725e3f91fdaabefeb6d482746a4af40f53399132fc61c1")));
    // Makes sure the seed and the root exist before the lock, or the null checks after it would
    // prove nothing.
    ASSERT_NE(wallet->seed(), nullptr);
    ASSERT_NE(wallet->root(), nullptr);
    wallet->lock();
    EXPECT_EQ(wallet->phrase(), std::nullopt);
    EXPECT_EQ(wallet->seed(), nullptr);
    EXPECT_EQ(wallet->root(), nullptr);
    EXPECT_TRUE(wallet->ingevoerd().empty());
    EXPECT_TRUE(wallet->accounts().empty());
    // The password went too: a change needs a new unlock.
    EXPECT_EQ(errorOf<VaultException>([&] { await(wallet->addAccount()); }), QStringLiteral("the wallet is locked"));

    // Opens the wallet again so that forget() has secrets in memory to drop; a locked one would
    // pass these checks regardless.
    unlock();
    await(wallet->forget());
    EXPECT_EQ(wallet->phrase(), std::nullopt);
    EXPECT_EQ(wallet->seed(), nullptr);
    EXPECT_TRUE(wallet->ingevoerd().empty());
    EXPECT_EQ(wallet->selected(), 0);
}

// An unlock whose vault is forgotten while scrypt runs does not open the forgotten wallet.
TEST_F(WalletTest, ForgetWhileUnlockingLeavesNoWallet)
{
    restore();
    wallet->lock();
    // Calls the wallet directly and keeps the task, so that forget() can finish before the unlock
    // is awaited.
    auto unlocking = wallet->unlock(secret(kPassword));
    await(wallet->forget());
    // The overtaken unlock ends without an exception; its result is simply dropped.
    await(std::move(unlocking));
    EXPECT_FALSE(wallet->hasWallet());
    EXPECT_FALSE(wallet->isOpen());
    EXPECT_TRUE(wallet->accounts().empty());
}

// Locking while an unlock waits for scrypt: the lock wins.
TEST_F(WalletTest, LockWhileUnlockingStaysLocked)
{
    restore();
    wallet->lock();
    auto unlocking = wallet->unlock(secret(kPassword));
    // The wallet is locked already, yet this call counts: it overrules the unlock still under way.
    wallet->lock();
    await(std::move(unlocking));
    EXPECT_TRUE(wallet->hasWallet());
    EXPECT_FALSE(wallet->isOpen());
    EXPECT_TRUE(wallet->accounts().empty());
    // The lock affects only the unlock it overtook; a later one opens the wallet as usual.
    unlock();
    EXPECT_TRUE(wallet->isOpen());
}

// The hidden (archived) indices are their vault's: a wallet put back after a removal starts with
// none hidden (they outlived the removal, and the new wallet's next account was hidden as it was
// made), and the removed one, opened again, has its own back.
TEST_F(WalletTest, HiddenIndicesGoWithTheirVault)
{
    restore();
    await(wallet->addAccount());
    EXPECT_TRUE(await(wallet->hide(1)));
    await(wallet->forget());
    EXPECT_EQ(wallet->hiddenCount(), 0);
    restart();
    // The same phrase as before, so both vaults have the same account at index 1. Hidden indices
    // must therefore follow the vault, not the phrase or the address.
    restore();
    await(wallet->addAccount());
    EXPECT_FALSE(wallet->isHidden(1));
    EXPECT_EQ(wallet->visibleAccounts().size(), 2u);
    // This is the forgotten vault: forget() put it aside, and the second restore found none in
    // place to keep.
    ASSERT_EQ(wallet->keptVaults().size(), 1);
    await(wallet->openKept(wallet->keptVaults().front(), secret(kPassword)));
    EXPECT_TRUE(wallet->isHidden(1));
    // The reopened vault has become the stored one, so a plain unlock after a restart opens it
    // with its hidden index.
    restart();
    unlock();
    EXPECT_TRUE(wallet->isHidden(1));
    EXPECT_EQ(wallet->visibleAccounts().size(), 1u);
}

} // namespace
} // namespace qm

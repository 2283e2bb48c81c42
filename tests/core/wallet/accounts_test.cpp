/*
 * Checks how a wallet keeps its accounts: derived ones numbered from 0 upward and imported keys
 * from -1 downward, with their names, hidden marks and selection. A test changes the fixture's
 * wallet through awaited calls and then compares what the wallet reports with what the preferences
 * hold. Locking and unlocking, or a restart followed by an unlock, shows what was really stored.
 * Adding an account and importing or removing a key need an open wallet and are refused while it
 * is locked.
 */
#include "wallet_fixture.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace qm::test;

using AccountsTest = WalletFixture;

// Written without a prefix and in lower case, which is the form an imported key is expected to be
// kept in.
const char *const kKeyA = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
const char *const kKeyB = "8da4ef21b864d2cc526dbdb2a120bd2874c36c9d0a1fb7f8c63d7f7a8b41de8f";
const char *const kKeyC = "ae6ae8e5ccbfb04590405997ee2d52d2b330726137b875053c36d94e974d162f";

TEST_F(AccountsTest, AddAccountCountsOnlyDerivedAccounts)
{
    restore();
    await(wallet->addAccount());
    await(wallet->addAccount());
    await(wallet->importeerSleutel(secret(kKeyA)));
    await(wallet->importeerSleutel(secret(kKeyB)));
    QSignalSpy changed(wallet.get(), &Wallet::changed);

    const Account added = await(wallet->addAccount(QStringLiteral("Spaarpot")));
    // The restored wallet has account 0 and the two adds gave 1 and 2. The imported keys take no
    // derived index, so the next is 3 and the stored count becomes 4.
    EXPECT_EQ(added.index(), 3);
    EXPECT_EQ(added.name(), QStringLiteral("Spaarpot"));
    EXPECT_EQ(added.address(), derivedAddress(kPhrase, 3));
    EXPECT_EQ(prefs->getInt(Wallet::kCountKey), 4);
    // A name's place in the list is its account's index, so the unnamed accounts before it are
    // filled in with empty texts.
    EXPECT_EQ(prefs->getStringList(Wallet::kNamesKey),
              (QStringList{QString(), QString(), QString(), QStringLiteral("Spaarpot")}));
    EXPECT_EQ(indices(), (std::vector<int>{0, 1, 2, 3, -1, -2}));
    EXPECT_GE(changed.count(), 1);
}

TEST_F(AccountsTest, AddAccountWithoutANameKeepsTheNames)
{
    restore();
    await(wallet->rename(0, QStringLiteral("Main")));
    const Account added = await(wallet->addAccount());
    // The default name is the index plus one and is made when it is asked for. It is not written
    // to the preferences, where only the name of account 0 stands.
    EXPECT_EQ(added.name(), QStringLiteral("Account 2"));
    EXPECT_EQ(prefs->getStringList(Wallet::kNamesKey), QStringList{QStringLiteral("Main")});
    EXPECT_EQ(errorOf<VaultException>([&] {
                  wallet->lock();
                  await(wallet->addAccount());
              }),
              QStringLiteral("the wallet is locked"));
}

TEST_F(AccountsTest, AtMostTwoHundredDerivedAccounts)
{
    restore();
    // Setting the count directly and then opening the wallet again gives 200 accounts without
    // adding them one by one.
    prefs->setInt(Wallet::kCountKey, 200);
    wallet->lock();
    unlock();
    EXPECT_EQ(errorOf<VaultException>([&] { await(wallet->addAccount(QStringLiteral("one more"))); }),
              QStringLiteral("a wallet holds at most 200 accounts"));
    // The refused account must leave neither a higher count nor its name behind.
    EXPECT_EQ(prefs->getInt(Wallet::kCountKey), 200);
    EXPECT_EQ(prefs->getStringList(Wallet::kNamesKey), QStringList());
}

TEST_F(AccountsTest, ImportingKeys)
{
    restore();
    // The key goes in with spaces, a prefix, capitals and a line end; what is stored further down
    // equals the bare lower-case form.
    const QString upper = QStringLiteral("0x") + QString::fromLatin1(kKeyA).toUpper();
    const Account imported = await(wallet->importeerSleutel(SecretString(QStringLiteral("  ") + upper + QStringLiteral("\n"))));
    EXPECT_EQ(imported.index(), -1);
    EXPECT_TRUE(imported.imported());
    EXPECT_EQ(imported.name(), QStringLiteral("Imported 1"));
    EXPECT_EQ(imported.address(), keyAddress(kKeyA));
    ASSERT_EQ(wallet->ingevoerd().size(), 1u);
    EXPECT_EQ(wallet->ingevoerd()[0].sleutel, secret(kKeyA));

    const QString here = QStringLiteral("this account is already here");
    EXPECT_EQ(errorOf<VaultException>([&] { await(wallet->importeerSleutel(secret(kKeyA))); }), here);
    // A key that the wallet already derives from its own phrase is refused too, so the check has
    // to cover both kinds of account.
    const SecretString derivedKey = wallet->accounts().front().key().hex();
    EXPECT_EQ(errorOf<VaultException>([&] { await(wallet->importeerSleutel(derivedKey)); }), here);

    // The first rows fail on their form: 63 and 65 characters, a letter that is not hex, nothing
    // at all and a bare prefix. Zero and n are proper hex but fall outside the valid range, which
    // runs from 1 to n - 1, and so get the other message.
    const QString notHex = QStringLiteral("a private key is 64 characters of hex — this is not one");
    const struct {
        std::string text;
        QString error;
    } table[] = {
        {std::string(kKeyB).substr(0, 63), notHex},
        {std::string(kKeyB) + "a", notHex},
        {std::string(kKeyB).substr(0, 63) + "g", notHex},
        {"", notHex},
        {"0x", notHex},
        {std::string(64, '0'), QStringLiteral("that is not a usable key on this curve")},
        {"fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141",
         QStringLiteral("that is not a usable key on this curve")}, // n itself
    };
    for (const auto &row : table)
        EXPECT_EQ(errorOf<VaultException>([&] { await(wallet->importeerSleutel(SecretString(row.text))); }), row.error)
            << row.text;
    // Nothing of the refusals was stored.
    EXPECT_EQ(wallet->ingevoerd().size(), 1u);
    // Opening the wallet again reads the keys from storage, so a refused key that had been written
    // anyway would show up here.
    wallet->lock();
    unlock();
    EXPECT_EQ(wallet->ingevoerd().size(), 1u);

    wallet->lock();
    EXPECT_EQ(errorOf<VaultException>([&] { await(wallet->importeerSleutel(secret(kKeyB))); }),
              QStringLiteral("the wallet is locked"));
    EXPECT_EQ(errorOf<VaultException>([&] { await(wallet->vergeetIngevoerde(-1)); }),
              QStringLiteral("the wallet is locked"));
}

TEST_F(AccountsTest, HidingAndUnhiding)
{
    restore();
    await(wallet->addAccount());
    await(wallet->importeerSleutel(secret(kKeyA)));
    // The selection is set explicitly, so that hiding account 0 below is sure to hit the selected
    // one.
    wallet->select(0);

    EXPECT_FALSE(await(wallet->hide(5)));  // no such account
    EXPECT_TRUE(await(wallet->hide(0)));   // the selected one: the first visible is selected
    EXPECT_EQ(wallet->selected(), 1);
    EXPECT_TRUE(await(wallet->hide(-1)));
    // Of 0, 1 and -1 only 1 is still visible, and hiding it would leave nothing to select.
    EXPECT_FALSE(await(wallet->hide(1)));  // the last visible account stays
    EXPECT_EQ(wallet->hiddenCount(), 2);
    ASSERT_EQ(wallet->visibleAccounts().size(), 1u);
    EXPECT_EQ(wallet->visibleAccounts()[0].index(), 1);
    // The marks are stored as decimal texts in the order in which the accounts were hidden.
    EXPECT_EQ(prefs->getStringList(Wallet::kHiddenKey), (QStringList{QStringLiteral("0"), QStringLiteral("-1")}));

    restart();
    // The marks can be read before the wallet is unlocked, since they come from the preferences
    // and need no key.
    EXPECT_TRUE(wallet->isHidden(0));
    EXPECT_TRUE(wallet->isHidden(-1));
    unlock();
    EXPECT_EQ(wallet->visibleAccounts().size(), 1u);

    QSignalSpy changed(wallet.get(), &Wallet::changed);
    await(wallet->unhide(0));
    EXPECT_EQ(changed.count(), 1);
    await(wallet->unhide(0)); // not hidden: nothing
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(prefs->getStringList(Wallet::kHiddenKey), QStringList{QStringLiteral("-1")});
    EXPECT_EQ(wallet->visibleAccounts().size(), 2u);
}

TEST_F(AccountsTest, Renaming)
{
    restore();
    await(wallet->addAccount());
    await(wallet->importeerSleutel(secret(kKeyA)));

    await(wallet->rename(1, QStringLiteral("Savings")));
    EXPECT_EQ(names()[1], QStringLiteral("Savings"));
    // An empty name removes the given one, and the default made from the index returns.
    await(wallet->rename(1, QString()));
    EXPECT_EQ(names()[1], QStringLiteral("Account 2"));
    await(wallet->rename(1, QStringLiteral("Savings")));

    await(wallet->rename(-1, QStringLiteral("Old laptop")));
    // The list runs 0, 1, -1, so the imported key is at position 2.
    EXPECT_EQ(names()[2], QStringLiteral("Old laptop"));
    wallet->lock();
    unlock();
    EXPECT_EQ(names(), (std::vector<QString>{QStringLiteral("Account 1"), QStringLiteral("Savings"),
                                             QStringLiteral("Old laptop")}));
    await(wallet->rename(-1, QString()));
    EXPECT_EQ(names()[2], QStringLiteral("Imported 1"));

    // Indices that name no entry: nothing happens.
    const QStringList before = *prefs->getStringList(Wallet::kNamesKey);
    // One imported key and two derived accounts exist, so -2 and 5 both lie past the end. Neither
    // the stored names nor the imported keys may change.
    await(wallet->rename(-2, QStringLiteral("x")));
    await(wallet->rename(5, QStringLiteral("x")));
    EXPECT_EQ(*prefs->getStringList(Wallet::kNamesKey), before);
    EXPECT_EQ(wallet->ingevoerd().size(), 1u);
}

// Removing an imported key moves the later keys up; the hidden indices and the selection follow
// the keys they belonged to.
TEST_F(AccountsTest, RemovingAnImportedKeyKeepsHiddenAndSelectedOnTheirKeys)
{
    restore();
    await(wallet->importeerSleutel(secret(kKeyA)));
    await(wallet->importeerSleutel(secret(kKeyB)));
    await(wallet->importeerSleutel(secret(kKeyC)));
    await(wallet->rename(-3, QStringLiteral("C")));
    EXPECT_TRUE(await(wallet->hide(-1)));   // A
    EXPECT_TRUE(await(wallet->hide(-3)));   // C
    wallet->select(-2);                     // B
    ASSERT_EQ(wallet->address(), keyAddress(kKeyB));

    await(wallet->vergeetIngevoerde(-1));   // A goes; B and C move up
    // B moves from -2 to -1 and C from -3 to -2, so an index does not keep pointing at the same
    // key after a removal.
    EXPECT_EQ(indices(), (std::vector<int>{0, -1, -2}));
    EXPECT_EQ(wallet->address(), keyAddress(kKeyB));
    EXPECT_EQ(wallet->selected(), -1);
    // The mark of A goes with its key, and that of C moves from -3 to -2.
    EXPECT_EQ(wallet->hiddenIndices(), std::vector<int>{-2});
    EXPECT_EQ(wallet->accounts()[2].address(), keyAddress(kKeyC));
    EXPECT_EQ(wallet->accounts()[2].name(), QStringLiteral("C"));
    EXPECT_TRUE(wallet->isHidden(-2));
    EXPECT_FALSE(wallet->isHidden(-1));
    EXPECT_EQ(prefs->getStringList(Wallet::kHiddenKey), QStringList{QStringLiteral("-2")});

    // A key imported later does not inherit a removed key's hidden mark.
    await(wallet->importeerSleutel(secret(kKeyA)));
    // The new key gets -3, the index under which C was hidden earlier; a mark left behind there
    // would hide it.
    EXPECT_FALSE(wallet->isHidden(-3));

    // Removing the selected key selects index 0.
    await(wallet->vergeetIngevoerde(-1));
    EXPECT_EQ(wallet->selected(), 0);
    EXPECT_EQ(wallet->address(), derivedAddress(kPhrase, 0));

    // Indices that name no entry: nothing.
    await(wallet->vergeetIngevoerde(-9));
    // Index 0 is a derived account, which cannot be removed this way.
    await(wallet->vergeetIngevoerde(0));
    EXPECT_EQ(wallet->ingevoerd().size(), 2u);

    restart();
    unlock();
    EXPECT_EQ(addresses(), (std::vector<QString>{derivedAddress(kPhrase, 0), keyAddress(kKeyC), keyAddress(kKeyA)}));
    // The mark has followed C from -3 through -2 to -1, and after the restart it is still on the
    // same key.
    EXPECT_EQ(wallet->hiddenIndices(), std::vector<int>{-1});
    EXPECT_EQ(names()[1], QStringLiteral("C"));
}

TEST_F(AccountsTest, DismissingTheLegacyKey)
{
    // The key is written to the preferences first and the restart then makes a wallet that finds
    // it; nothing in this test restores or unlocks one.
    prefs->setString(Wallet::kLegacyKey, QString(64, QLatin1Char('0')));
    restart();
    ASSERT_TRUE(wallet->legacyKey());
    QSignalSpy changed(wallet.get(), &Wallet::changed);
    await(wallet->dismissLegacyKey());
    EXPECT_EQ(changed.count(), 1);
    // The key has to be gone from both the running wallet and the preferences, or it would be back
    // after the next start.
    EXPECT_EQ(wallet->legacyKey(), std::nullopt);
    EXPECT_FALSE(prefs->contains(Wallet::kLegacyKey));
}

} // namespace
} // namespace qm

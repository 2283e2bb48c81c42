#pragma once
// A wallet on a preferences store in a temporary folder. restart() throws the store and the
// wallet away and makes both again from the same file, as a new process would.

#include "await.h"
#include "crypto/mnemonic.h"
#include "platform/preferences.h"
#include "wallet/kluis_opslag.h"
#include "wallet/wallet.h"
#include "wallet_test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace qm::test {

// BIP-39's own test phrase and a second one.
inline const char *const kPhrase = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                                   "abandon about";
inline const char *const kOtherPhrase = "legal winner thank year wave sausage worth useful legal winner thank yellow";
inline const char *const kPassword = "correct horse";

inline SecretString secret(const char *text) { return SecretString(std::string(text)); }

// The address of derived account i of a phrase, computed without the wallet.
inline QString derivedAddress(const char *phrase, std::uint32_t i)
{
    const HdNode root = HdNode::fromSeed(mnemonicToSeed(secret(phrase)));
    return root.derivePath(quenmarkPath(i)).walletKey().address();
}

inline QString keyAddress(const char *hex)
{
    return WalletKey(SecretBytes(hexToBytes(std::string_view(hex)))).address();
}

template <typename E, typename F>
QString errorOf(F &&f)
{
    try {
        f();
    } catch (const E &e) {
        return e.text();
    }
    return QStringLiteral("<no error>");
}

class WalletFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_folder.isValid());
        startProcess();
    }

    void TearDown() override
    {
        wallet.reset();
        _usePrefs.reset();
        prefs.reset();
        KluisOpslag::_opnieuw();
    }

    // A new process on the same preferences file: a new store, fresh process-wide vault state and a
    // new wallet that has run its load.
    void restart()
    {
        wallet.reset();
        _usePrefs.reset();
        prefs.reset();
        startProcess();
    }

    // Goes on with the preferences in another file (a folder that can be made to fail).
    void moveTo(const QString &file)
    {
        _file = file;
        restart();
    }

    void startProcess()
    {
        if (_file.isEmpty())
            _file = _folder.filePath(QStringLiteral("prefs.ini"));
        prefs = std::make_unique<SettingsPreferences>(_file);
        _usePrefs.emplace(*prefs);
        KluisOpslag::_opnieuw();
        wallet = std::make_unique<Wallet>();
        await(wallet->load());
    }

    void restore(const char *phrase = kPhrase, const char *password = kPassword)
    {
        await(wallet->restore(secret(phrase), secret(password)));
    }
    void unlock(const char *password = kPassword) { await(wallet->unlock(secret(password))); }

    std::vector<QString> addresses() const
    {
        std::vector<QString> out;
        for (const auto &a : wallet->accounts())
            out.push_back(a.address());
        return out;
    }
    std::vector<QString> names() const
    {
        std::vector<QString> out;
        for (const auto &a : wallet->accounts())
            out.push_back(a.name());
        return out;
    }
    std::vector<int> indices() const
    {
        std::vector<int> out;
        for (const auto &a : wallet->accounts())
            out.push_back(a.index());
        return out;
    }

    QTemporaryDir _folder;
    QString _file;
    std::unique_ptr<SettingsPreferences> prefs;
    std::optional<Preferences::Override> _usePrefs;
    // No data protection on this system: the plain copy, as the application keeps it here.
    GeenDpapi _noProtection;
    Dpapi::Override _useDpapi{_noProtection};
    std::unique_ptr<Wallet> wallet;
};

} // namespace qm::test

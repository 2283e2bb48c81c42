#pragma once
// The company game on a real chain: anvil with chain id 79793 as evmd, reached through
// ApiService's evmd route via the own-chain stub in forward mode (so faults can be injected and
// every request is recorded), the game doubles of SpelBedrijven.sol planted at the game's
// addresses, six TestTokens (0 decimals) at the resource tokens' addresses, a city tree whose root
// the game and the settings share, a funded player key and a signer that records what it signs.
// Each test starts from the same chain state (evm_snapshot / evm_revert).

#include "spel/spel_book.h"

#include "config/config.h"
#include "crypto/abi.h"
#include "services/api_service.h"

#include "anvil.h"
#include "await.h"
#include "evm_fixture.h"
#include "own_chain_stub.h"
#include "qstring_print.h"
#include "spel_contracts.h"
#include "test_contracts.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>


namespace qm::test {

inline std::vector<SpelStad> spelTestSteden()
{
    return {{QStringLiteral("c0001"), QStringLiteral("Brussel"), QStringLiteral("BE")},
            {QStringLiteral("c0002"), QStringLiteral("Amsterdam"), QStringLiteral("NL")},
            {QStringLiteral("c0003"), QStringLiteral("Luxembourg"), QStringLiteral("LU")},
            {QStringLiteral("c0004"), QStringLiteral("Köln"), QStringLiteral("DE")},
            {QStringLiteral("c0005"), QStringLiteral("Liège"), QStringLiteral("BE")}};
}

class SpelChain : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        evmd = new AnvilPeer(79793);
        boom = new StedenBoom(StedenBoom::bouw(spelTestSteden()));
        deploySpelContracts(evmd->url(), boom->wortel());
    }
    static void TearDownTestSuite()
    {
        delete boom;
        delete evmd;
        boom = nullptr;
        evmd = nullptr;
    }

    SpelChain() : node(OwnChainStub::Options::forwardingTo(evmd->url()))
    {
        ApiService::resetProcessState();
        Config c = Config::defaults();
        c.evmdPublicUrl = node.url() + QStringLiteral("/");
        c.evmdOnionHost.clear();
        c.localHost = QStringLiteral("127.0.0.1");
        c.nodePort = 9;
        c.relayUrl = QStringLiteral("http://127.0.0.1:9");
        c.spelStadWortel = boom->wortel();
        config.emplace(c);
        snapshot = evmd->rpc("evm_snapshot").get<std::string>();
        evmd->rpc("anvil_setBalance", {player().toStdString(), toQuantity(100 * spelCoin)});
        book = SpelBook::maak(SpelBook::ruzaVan(&api, Route::ordinary));
        book->wacht = std::chrono::milliseconds(20);
    }
    ~SpelChain() override
    {
        evmd->rpc("evm_setAutomine", {true});
        evmd->rpc("evm_revert", {snapshot});
        ApiService::resetProcessState();
    }

    QString player() const { return key.ethereumAddress().toLower(); }

    // The signer of the player's key, recording every transaction it signs.
    SpelTekenaar signer()
    {
        SpelTekenaar inner = SpelTekenaar::van(key);
        SpelTekenaar out;
        out.adres = inner.adres;
        out.teken = [this, inner](const LegacyTx &tx) {
            signed_.push_back(tx);
            events.push_back(QStringLiteral("sign"));
            return inner.teken(tx);
        };
        return out;
    }
    SpelVoortgang progress()
    {
        return [this](const QString &text) { events.push_back(QStringLiteral("progress: ") + text); };
    }

    // Test setters on the doubles, sent from anvil's first account.
    void zet(const QString &contract, const char *signature, const AbiArgs &args)
    {
        transact(evmd->url(), contract.toStdString(),
                 (Erc::selector(QString::fromLatin1(signature)) + abiEncode(args)).toStdString());
    }
    void mint(int resource, const BigInt &units)
    {
        zet(SpelKeten::grondstoffen()[static_cast<std::size_t>(resource)].token, "mint(address,uint256)",
            {AbiAdres{player()}, AbiUint{units}});
    }
    BigInt tokenBalance(int resource)
    {
        return SpelKeten::uint(QString::fromStdString(
            callHex(evmd->url(), SpelKeten::grondstoffen()[static_cast<std::size_t>(resource)].token.toStdString(),
                    SpelKeten::balanceOf(player()).toStdString())));
    }
    SpelSpeler spelerOnChain()
    {
        return SpelKeten::speler(QString::fromStdString(
            callHex(evmd->url(), SpelKeten::spel.toStdString(), SpelKeten::players(player()).toStdString())));
    }

    // The refusal text of a task that must fail with SpelException.
    template <typename T>
    QString refusal(QCoro::Task<T> &&task)
    {
        try {
            await(std::move(task));
        } catch (const SpelException &e) {
            return e.bericht();
        } catch (const std::exception &e) {
            return QStringLiteral("not a refusal: ") + QString::fromUtf8(e.what());
        }
        return QStringLiteral("no refusal");
    }

    // City n of the test list ("c000n"), its proof, and joining the game there.
    SpelStad stad(int n) { return *boom->stad(QStringLiteral("c000%1").arg(n)); }
    QStringList bewijs(int n) { return boom->bewijs(QStringLiteral("c000%1").arg(n)); }
    QString valoper() { return SpelKeten::validators()[0].valoper; }
    void join(int n = 1) { await(book->aanmelden(bewijs(n), player(), stad(n), signer(), valoper())); }

    // The game's cost of the next company, six words.
    void kosten(const std::vector<int> &units)
    {
        AbiArgs words;
        for (int u : units)
            words.push_back(AbiUint{u});
        // uint256[6] is six static words: the setter's calldata is the words themselves.
        transact(evmd->url(), SpelKeten::spel.toStdString(),
                 (Erc::selector(QStringLiteral("zetKosten(uint256[6])")) + abiEncode(words)).toStdString());
    }
    // A setter of the game that takes an address and six words (pending, staked, ...).
    void zesWoorden(const char *signature, const QString &who, const std::vector<int> &units)
    {
        QString data = Erc::selector(QString::fromLatin1(signature)) + abiEncode({AbiAdres{who}});
        for (int u : units)
            data += abiEncode({AbiUint{u}});
        transact(evmd->url(), SpelKeten::spel.toStdString(), data.toStdString());
    }

    static inline AnvilPeer *evmd = nullptr;
    static inline StedenBoom *boom = nullptr;
    // The player's key of every test of a suite that plays with a wallet of its own; a fresh key
    // for each test otherwise.
    static inline std::function<WalletKey()> sleutelBron;

    OwnChainStub node;
    std::optional<Config::Override> config;
    ApiService api{QStringLiteral("127.0.0.1")};
    std::string snapshot;
    WalletKey key = sleutelBron ? sleutelBron() : WalletKey::generate();
    std::shared_ptr<SpelBook> book;
    std::vector<LegacyTx> signed_;
    std::vector<QString> events;
};

} // namespace qm::test

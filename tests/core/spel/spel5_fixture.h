/*
 * Gives a test suite a chain with the economy on it, deployed once for the suite, and each test a
 * server, a configuration and a book of its own. The city tree is built before the deployment
 * because its root goes into the contract; the constructor puts that same root into the
 * configuration and hands the tree's answers to the server, so a proof fetched by the book fits
 * the chain. Balances, tanks and facilities are read straight from evmd, past the stub, so these
 * reads do not disturb the calls the stub counts.
 */
#pragma once
// The facility economy on a real chain: the company game's chain (spel_fixture.h) plus the
// economy as tests/support/spel_contracts.h deploys it (contract, starter vault, nine SpelToken5
// resource tokens), its city list (the contract, the settings and the world test server share its
// root), and the world test server that answers the cities.

#include "spel/spel_book5.h"

#include "spel_fixture.h"

namespace qm::test {

class Spel5Chain : public SpelChain {
protected:
    static constexpr int kindFarm = spel5KindFarm;
    static constexpr int kindWind = spel5KindWind;
    static constexpr int kindSteel = spel5KindSteel;
    static constexpr int kindGasPlant = spel5KindGasPlant;
    static constexpr int kindImport = spel5KindImport;
    static constexpr int kindLng = spel5KindLng;

    static void SetUpTestSuite()
    {
        // The base comes first: the deployment below needs the running node behind evmd.
        SpelChain::SetUpTestSuite();
        steden5 = new Spel5Steden(spel5StedenBoom());
        deploySpel5Contracts(evmd->url(), steden5->wortel);
    }
    static void TearDownTestSuite()
    {
        delete steden5;
        steden5 = nullptr;
        SpelChain::TearDownTestSuite();
    }

    Spel5Chain()
    {
        // A copy of the configuration left by the base constructor, so the first game's values
        // stay and just the fields below change. It has to be taken before config is emptied.
        Config c = Config::current();
        c.spelStad5Wortel = steden5->wortel;
        c.worldHost = WorldTestServer::host;
        // Requests keep the server's own host name while the connection goes to the loopback
        // address and the server's port. Its CA is added as a root below, without which the TLS
        // check would refuse the certificate.
        c.worldConnectHost = QStringLiteral("127.0.0.1");
        c.worldConnectPort = wereld.port();
        c.extraRoots = {wereld.tls().certificates().ca};
        config.reset();
        config.emplace(c);
        steden5->dien(wereld);
        // Made last, when the economy's configuration is in force and the server can already
        // answer for the cities.
        book5 = SpelBook5::maak(SpelBook::ruzaVan(&api, Route::ordinary), book);
    }

    static nlohmann::json stadAntwoord(std::size_t i) { return steden5->antwoord(i); }

    SpelStad5 stad5(const QString &id) { return await(book5->stad(id)); }

    void zet5(const char *signature, const AbiArgs &args) { zet(SpelKeten5::economie, signature, args); }
    void mint5(const QString &to, int resource, const BigInt &units)
    {
        zet(SpelKeten5::token(resource), "mint(address,uint256)", {AbiAdres{to}, AbiUint{units}});
    }
    void zetKosten(int kind, const std::array<int, 9> &kosten)
    {
        // A fixed uint256[9] is encoded in place, without offset or length, so the kind and the
        // nine costs are simply ten words in a row.
        AbiArgs args{AbiUint{BigInt(kind)}};
        for (int c : kosten)
            args.push_back(AbiUint{BigInt(c)});
        zet5("zetKosten(uint256,uint256[9])", args);
    }
    BigInt token5Balance(const QString &owner, int resource)
    {
        return SpelKeten::uint(QString::fromStdString(callHex(evmd->url(), SpelKeten5::token(resource).toStdString(),
                                                              SpelKeten::balanceOf(owner).toStdString())));
    }
    std::vector<BigInt> tankOnChain(std::int64_t id)
    {
        return SpelKeten5::uints(QString::fromStdString(callHex(evmd->url(), SpelKeten5::economie.toStdString(),
                                                                SpelKeten5::tankOf(BigInt(id)).toStdString())),
                                 9);
    }
    SpelFaciliteit5 faciliteitOnChain(std::int64_t id)
    {
        return SpelKeten5::faciliteit(id, QString::fromStdString(callHex(evmd->url(), SpelKeten5::economie.toStdString(),
                                                                         SpelKeten5::facility(BigInt(id)).toStdString())));
    }
    // Calls of the economy's CITY_ROOT() through the stub.
    int cityRootReads() const
    {
        int n = 0;
        for (const auto &params : node.paramsOf("eth_call")) {
            // CITY_ROOT() takes no arguments, so the whole call data equals the selector. The
            // address is compared in lower case because hex may arrive in mixed case.
            if (QString::fromStdString(params[0]["data"].get<std::string>()) == SpelKeten5::cityRoot()
                && QString::fromStdString(params[0]["to"].get<std::string>()).toLower() == SpelKeten5::economie)
                ++n;
        }
        return n;
    }

    // Owned by the suite, not by a test: created in SetUpTestSuite, deleted in TearDownTestSuite,
    // and shared by the tests in between.
    static inline Spel5Steden *steden5 = nullptr;

    // Declared before book5 and therefore destroyed after it, as members go in reverse order.
    WorldTestServer wereld;
    std::shared_ptr<SpelBook5> book5;
};

} // namespace qm::test

#pragma once
// The facility economy on a real chain: the company game's chain (spel_fixture.h) plus the
// economy doubles of SpelEconomie.sol planted at the economy's addresses (contract, starter vault,
// nine SpelToken5 resource tokens), a city list whose root and proofs @openzeppelin/merkle-tree
// made (the contract, the settings and the world test server share it), and the world test
// server that answers the cities.

#include "spel/spel_book5.h"

#include "spel_fixture.h"

#include "bitcoin_solana_node_check.h"
#include "world_test_server.h"

namespace qm::test {

// One city of the economy's test list. A profile is written per kind: {slots, quality}.
struct Spel5TestStad {
    QString id;
    QString land;
    std::array<std::pair<int, int>, 16> profiel{};
};

inline QString spel5ProfielHex(const std::array<std::pair<int, int>, 16> &profiel)
{
    Bytes bytes;
    for (const auto &[plekken, kwaliteit] : profiel) {
        bytes.push_back(static_cast<std::uint8_t>(plekken));
        bytes.push_back(static_cast<std::uint8_t>(kwaliteit));
    }
    return QStringLiteral("0x") + bytesToHex(bytes);
}

inline std::vector<Spel5TestStad> spel5TestSteden()
{
    std::array<std::pair<int, int>, 16> ruim{};
    ruim.fill({255, 100});
    ruim[13] = {0, 100};   // no steel mill
    ruim[14] = {2, 150};   // import terminals at 1.50
    std::array<std::pair<int, int>, 16> krap = ruim;
    krap[3] = {1, 100};    // one farm
    krap[0] = {1, 0};      // a wind farm of quality 0: forbidden
    std::array<std::pair<int, int>, 16> elders{};
    elders.fill({255, 100});
    return {{QStringLiteral("e1"), QStringLiteral("BE"), ruim},
            {QStringLiteral("e2"), QStringLiteral("BE"), krap},
            {QStringLiteral("e3"), QStringLiteral("BE"), ruim},
            {QStringLiteral("e4"), QStringLiteral("NL"), elders},
            {QStringLiteral("e5"), QStringLiteral("BE"), ruim}};
}

class Spel5Chain : public SpelChain {
protected:
    static constexpr int kindFarm = 3;
    static constexpr int kindWind = 0;
    static constexpr int kindSteel = 13;
    static constexpr int kindGasPlant = 9;
    static constexpr int kindImport = 14;
    static constexpr int kindLng = 15;

    static void SetUpTestSuite()
    {
        SpelChain::SetUpTestSuite();
        nlohmann::json list = nlohmann::json::array();
        for (const Spel5TestStad &s : spel5TestSteden())
            list.push_back({s.id.toStdString(), s.land.toStdString(), spel5ProfielHex(s.profiel).toStdString()});
        const nlohmann::json tree = runNodeCheck(QStringLiteral("spel5_steden.js"), {{"steden", list}});
        wortel5 = new QString(QString::fromStdString(tree["root"].get<std::string>()));
        bewijzen5 = new nlohmann::json(tree["proofs"]);

        const QString url = evmd->url();
        for (int i = 0; i < 9; ++i) {
            const std::string token = deployContract(
                url, QStringLiteral("SpelToken5"),
                spelArgs({AbiTekst{SpelKeten5::namen()[static_cast<std::size_t>(i)]}, AbiTekst{QStringLiteral("R")},
                          AbiUint{BigInt(1000000)}}));
            plantAt(url, token, SpelKeten5::token(i).toStdString());
        }
        plantAt(url, deployContract(url, QStringLiteral("SpelStarterKluis")), SpelKeten5::starterKluis.toStdString());
        AbiArgs args{AbiB32{*wortel5}, AbiAdres{SpelKeten5::starterKluis}};
        for (int i = 0; i < 9; ++i)
            args.push_back(AbiAdres{SpelKeten5::token(i)});
        plantAt(url, deployContract(url, QStringLiteral("SpelEconomie"), spelArgs(args)),
                SpelKeten5::economie.toStdString(), 24);

        // Kinds 0..3 are tier 1 (the rest tier 2), each makes its product; a farm runs on Water, a steel mill on Iron, Coal and Electricity,
        // a gas power plant on Gas.
        for (int k = 0; k < 16; ++k) {
            std::array<int, 9> invoer{};
            if (k == kindFarm)
                invoer[0] = 2;
            if (k == kindSteel)
                invoer = {0, 0, 1, 0, 0, 3, 2, 0, 0};
            if (k == kindGasPlant)
                invoer[3] = 5;
            static constexpr std::array<int, 16> product{2, 2, 0, 1, 2, 3, 4, 5, 6, 2, 2, 7, 2, 8, 5, 3};
            AbiArgs soort{AbiUint{BigInt(k)}, AbiUint{BigInt(product[static_cast<std::size_t>(k)])},
                          AbiUint{BigInt(k < 4 ? 1 : 2)}};
            for (int r : invoer)
                soort.push_back(AbiUint{BigInt(r)});
            transact(url, SpelKeten5::economie.toStdString(),
                     (Erc::selector(QStringLiteral("zetSoort(uint256,uint256,uint256,uint256[9])")) + abiEncode(soort))
                         .toStdString());
        }
    }
    static void TearDownTestSuite()
    {
        delete wortel5;
        delete bewijzen5;
        wortel5 = nullptr;
        bewijzen5 = nullptr;
        SpelChain::TearDownTestSuite();
    }

    Spel5Chain()
    {
        Config c = Config::current();
        c.spelStad5Wortel = *wortel5;
        c.worldHost = WorldTestServer::host;
        c.worldConnectHost = QStringLiteral("127.0.0.1");
        c.worldConnectPort = wereld.port();
        c.extraRoots = {wereld.tls().certificates().ca};
        config.reset();
        config.emplace(c);
        const std::vector<Spel5TestStad> steden = spel5TestSteden();
        for (std::size_t i = 0; i < steden.size(); ++i)
            wereld.setCity(steden[i].id, QByteArray::fromStdString(stadAntwoord(i).dump()));
        book5 = SpelBook5::maak(SpelBook::ruzaVan(&api), book);
    }

    static nlohmann::json stadAntwoord(std::size_t i)
    {
        const Spel5TestStad s = spel5TestSteden()[i];
        return {{"ok", true},
                {"stad", s.id.toStdString()},
                {"land", s.land.toStdString()},
                {"profielHex", spel5ProfielHex(s.profiel).toStdString()},
                {"bewijs", (*bewijzen5)[i]},
                {"naam", "Stad " + s.id.toStdString()}};
    }

    SpelStad5 stad5(const QString &id) { return await(book5->stad(id)); }

    void zet5(const char *signature, const AbiArgs &args) { zet(SpelKeten5::economie, signature, args); }
    void mint5(const QString &to, int resource, const BigInt &units)
    {
        zet(SpelKeten5::token(resource), "mint(address,uint256)", {AbiAdres{to}, AbiUint{units}});
    }
    void zetKosten(int kind, const std::array<int, 9> &kosten)
    {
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
            if (QString::fromStdString(params[0]["data"].get<std::string>()) == SpelKeten5::cityRoot()
                && QString::fromStdString(params[0]["to"].get<std::string>()).toLower() == SpelKeten5::economie)
                ++n;
        }
        return n;
    }

    static inline QString *wortel5 = nullptr;
    static inline nlohmann::json *bewijzen5 = nullptr;

    WorldTestServer wereld;
    std::shared_ptr<SpelBook5> book5;
};

} // namespace qm::test

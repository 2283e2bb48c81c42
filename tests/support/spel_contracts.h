#pragma once
// The games' contracts on an anvil of evmd's chain, at the addresses the application knows them
// by, deployed one way for the games' chain tests and the demo network:
// - the company game: the doubles of SpelBedrijven.sol (the game with a city root, its market, the
//   two stake readers and the staking precompile), six TestTokens (0 decimals) at the resource
//   tokens' addresses, and the first validator as the game's default;
// - the facility economy: the doubles of SpelEconomie.sol (the economy with a city root, its
//   starter vault, nine SpelToken5 resource tokens) and the sixteen kinds; its city list, whose
//   root and proofs @openzeppelin/merkle-tree makes, and the world server's answers for it;
// - the politics game: the doubles of SpelPolitiek.sol (the politics contract, its treasury, the
//   army depot).

#include "spel/politiek_keten.h"
#include "spel/spel_keten.h"
#include "spel/spel_keten5.h"

#include "crypto/abi.h"
#include "crypto/hex.h"

#include "bitcoin_solana_node_check.h"
#include "evm_fixture.h"
#include "test_contracts.h"
#include "world_test_server.h"

#include <nlohmann/json.hpp>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace qm::test {

inline const BigInt spelCoin("1000000000000000000");

// ABI text argument for the test setters (constructor arguments, zet… calls).
inline std::string spelArgs(const AbiArgs &args) { return abiEncode(args).toStdString(); }

// Deploys and plants the game on the chain at `url`; its city list has the root `wortel`.
inline void deploySpelContracts(const QString &url, const QString &wortel)
{
    const std::string game = deployContract(
        url, QStringLiteral("SpelSpel"), spelArgs({AbiB32{wortel}, AbiUint{spelCoin}, AbiTekst{QStringLiteral("x")}}));
    plantAt(url, game, SpelKeten::spel.toLower().toStdString());
    plantAt(url, deployContract(url, QStringLiteral("SpelMarkt")), SpelKeten::markt.toLower().toStdString());
    plantAt(url, deployContract(url, QStringLiteral("SpelStakeLezer")), SpelKeten::validatorStake.toLower().toStdString());
    plantAt(url, deployContract(url, QStringLiteral("SpelStakeLezer")), SpelKeten::starterStake.toLower().toStdString());
    plantAt(url, deployContract(url, QStringLiteral("SpelStaking")), SpelKeten::stakingPrecompile.toLower().toStdString());
    for (const SpelGrondstof &g : SpelKeten::grondstoffen()) {
        const std::string token =
            deployContract(url, QStringLiteral("TestToken"), spelArgs({AbiTekst{g.naam}, AbiTekst{g.ticker}, AbiUint{0}}));
        plantAt(url, token, g.token.toLower().toStdString());
    }
    transact(url, SpelKeten::spel.toStdString(),
             (Erc::selector(QStringLiteral("zetStandaardValidator(string)"))
              + abiEncode({AbiTekst{SpelKeten::validators()[0].valoper}}))
                 .toStdString());
}

// ---- the facility economy ----

// Kinds the tests build by name: 0..3 are tier 1 (a first facility), the rest tier 2.
inline constexpr int spel5KindWind = 0;
inline constexpr int spel5KindFarm = 3;
inline constexpr int spel5KindGasPlant = 9;
inline constexpr int spel5KindSteel = 13;
inline constexpr int spel5KindImport = 14;
inline constexpr int spel5KindLng = 15;

// One city of the economy's list. A profile is written per kind: {slots, quality}.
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

// The economy's city list with the root and the proofs @openzeppelin/merkle-tree made of it.
struct Spel5Steden {
    std::vector<Spel5TestStad> steden;
    QString wortel;
    nlohmann::json bewijzen;   // one list of "0x…" per city, in list order

    // The world server's answer for city i, as "/spel/keten5/stad?id=…" gives it.
    nlohmann::json antwoord(std::size_t i) const
    {
        const Spel5TestStad &s = steden[i];
        return {{"ok", true},
                {"stad", s.id.toStdString()},
                {"land", s.land.toStdString()},
                {"profielHex", spel5ProfielHex(s.profiel).toStdString()},
                {"bewijs", bewijzen[i]},
                {"naam", "Stad " + s.id.toStdString()}};
    }

    // Every city of the list answered by `wereld`.
    void dien(WorldTestServer &wereld) const
    {
        for (std::size_t i = 0; i < steden.size(); ++i)
            wereld.setCity(steden[i].id, QByteArray::fromStdString(antwoord(i).dump()));
    }
};

inline Spel5Steden spel5StedenBoom(std::vector<Spel5TestStad> steden = spel5TestSteden())
{
    nlohmann::json list = nlohmann::json::array();
    for (const Spel5TestStad &s : steden)
        list.push_back({s.id.toStdString(), s.land.toStdString(), spel5ProfielHex(s.profiel).toStdString()});
    const nlohmann::json tree = runNodeCheck(QStringLiteral("spel5_steden.js"), {{"steden", list}});
    return {std::move(steden), QString::fromStdString(tree["root"].get<std::string>()), tree["proofs"]};
}

// Deploys and plants the economy on the chain at `url`; its city list has the root `wortel`. Each
// resource token holds 1,000,000 units at anvil's first account.
inline void deploySpel5Contracts(const QString &url, const QString &wortel)
{
    for (int i = 0; i < 9; ++i) {
        const std::string token = deployContract(
            url, QStringLiteral("SpelToken5"),
            spelArgs({AbiTekst{SpelKeten5::namen()[static_cast<std::size_t>(i)]}, AbiTekst{QStringLiteral("R")},
                      AbiUint{BigInt(1000000)}}));
        plantAt(url, token, SpelKeten5::token(i).toStdString());
    }
    plantAt(url, deployContract(url, QStringLiteral("SpelStarterKluis")), SpelKeten5::starterKluis.toStdString());
    AbiArgs args{AbiB32{wortel}, AbiAdres{SpelKeten5::starterKluis}};
    for (int i = 0; i < 9; ++i)
        args.push_back(AbiAdres{SpelKeten5::token(i)});
    plantAt(url, deployContract(url, QStringLiteral("SpelEconomie"), spelArgs(args)), SpelKeten5::economie.toStdString(), 24);

    // Each kind makes its product; a farm runs on Water, a steel mill on Iron, Coal and Electricity,
    // a gas power plant on Gas.
    for (int k = 0; k < 16; ++k) {
        std::array<int, 9> invoer{};
        if (k == spel5KindFarm)
            invoer[0] = 2;
        if (k == spel5KindSteel)
            invoer = {0, 0, 1, 0, 0, 3, 2, 0, 0};
        if (k == spel5KindGasPlant)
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

// ---- the politics game ----

// Deploys and plants the politics contract and the army depot on the chain at `url` (the
// economy's tokens are the depot's); gives the address of the treasury, which stays where it was
// deployed.
inline std::string deployPolitiekContracts(const QString &url)
{
    const std::string schatkist =
        deployContract(url, QStringLiteral("SpelSchatkist"), spelArgs({AbiAdres{PolitiekKeten::politics}}));
    plantAt(url, deployContract(url, QStringLiteral("SpelPolitiek"), spelArgs({AbiAdres{QString::fromStdString(schatkist)}})),
            PolitiekKeten::politics.toStdString());
    AbiArgs tokens;
    for (int i = 0; i < 9; ++i)
        tokens.push_back(AbiAdres{SpelKeten5::token(i)});
    plantAt(url, deployContract(url, QStringLiteral("SpelDepot"), spelArgs(tokens)), PolitiekKeten::depot.toStdString());
    return schatkist;
}

} // namespace qm::test

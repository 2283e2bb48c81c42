#pragma once
// The company game's contracts on an anvil of evmd's chain, at the addresses the application knows
// them by: the game doubles of SpelBedrijven.sol (the game with a city root, its market, the two
// stake readers and the staking precompile), six TestTokens (0 decimals) at the resource tokens'
// addresses, and the first validator as the game's default. Shared by the game's chain tests and
// the demo network.

#include "spel/spel_keten.h"

#include "crypto/abi.h"

#include "evm_fixture.h"
#include "test_contracts.h"

#include <string>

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

} // namespace qm::test

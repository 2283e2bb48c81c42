#pragma once
// The exchanges of the "ethereum" row on anvil, from the real Uniswap V3 build artifacts of npm:
// - "Uniswap V3": SwapRouter02 (swap without a deadline) and QuoterV2 on factory A, planted at the
//   row's router and quoter addresses;
// - "PancakeSwap V3": the V3 SwapRouter (swap with a deadline; PancakeSwap's router has the same
//   ABI) and QuoterV2 on factory B, which also has the 2500 fee tier;
// - our WETH9 planted at the row's wrapped coin address, and a test ERC-20 "TUSD".
// Pools, seeded through each factory's NonfungiblePositionManager at a price of 1:1: A 500 (shallow),
// A 3000 (deep), B 2500 (deep). The best quote is therefore B's 2500 tier; 100 and 10000 have no pool.

#include "anvil.h"
#include "evm_fixture.h"
#include "test_contracts.h"

#include "chain/beurs_wire.h"

#include <QString>

#include <string>

namespace qm::test {

inline std::string abiStrings(const std::string &a, const std::string &b, const BigInt &number)
{
    const auto tail = [](const std::string &s) {
        std::string hex = abiWord(static_cast<long>(s.size()));
        std::string bytes;
        static constexpr char alphabet[] = "0123456789abcdef";
        for (unsigned char c : s) {
            bytes.push_back(alphabet[c >> 4]);
            bytes.push_back(alphabet[c & 0xF]);
        }
        bytes.append((64 - bytes.size() % 64) % 64, '0');
        return hex + bytes;
    };
    const std::string ta = tail(a);
    const std::string tb = tail(b);
    return abiWord(96) + abiWord(96 + static_cast<long>(ta.size() / 2)) + abiWord(number) + ta + tb;
}

inline const BigInt &maxUint()
{
    static const BigInt value = (BigInt(1) << 256) - 1;
    return value;
}

inline const BigInt &ether()
{
    static const BigInt value("1000000000000000000");
    return value;
}

struct UniswapOnAnvil {
    QString url;
    Beurs uni;
    Beurs pancake;
    std::string weth;
    std::string token;

    explicit UniswapOnAnvil(const AnvilPeer &anvil) : url(anvil.url())
    {
        const auto &beurzen = beurzenVan(QStringLiteral("ethereum"));
        uni = beurzen.at(0);
        pancake = beurzen.at(1);
        weth = uni.verpakt.toLower().toStdString();

        plantAt(url, deployContract(url, QStringLiteral("WETH9")), weth);
        token = deployContract(url, QStringLiteral("TestToken"), abiStrings("Test Dollar", "TUSD", 18));

        const std::string factoryA = deployBytecode(url, artifactBytecode(factoryArtifact()));
        const std::string factoryB = deployBytecode(url, artifactBytecode(factoryArtifact()));
        sendFrom(url, 0, factoryB, abiSelector("enableFeeAmount(uint24,int24)") + abiWord(2500) + abiWord(50));
        const std::string descriptor = abiAddress(AnvilPeer::devAccounts()[9].address);
        const std::string npmA = deployBytecode(url, artifactBytecode(npmArtifact()),
                                                abiAddress(factoryA) + abiAddress(weth) + descriptor);
        const std::string npmB = deployBytecode(url, artifactBytecode(npmArtifact()),
                                                abiAddress(factoryB) + abiAddress(weth) + descriptor);

        plantAt(url, deployBytecode(url, artifactBytecode(quoterArtifact()), abiAddress(factoryA) + abiAddress(weth)),
                lower(uni.quoter));
        plantAt(url, deployBytecode(url, artifactBytecode(quoterArtifact()), abiAddress(factoryB) + abiAddress(weth)),
                lower(pancake.quoter));
        // SwapRouter02(factoryV2, factoryV3, positionManager, WETH9); no V2 pools are used.
        plantAt(url,
                deployBytecode(url, artifactBytecode(QStringLiteral(
                                        "@uniswap/swap-router-contracts/artifacts/contracts/SwapRouter02.sol/SwapRouter02.json")),
                               descriptor + abiAddress(factoryA) + abiAddress(npmA) + abiAddress(weth)),
                lower(uni.router));
        plantAt(url,
                deployBytecode(url,
                               artifactBytecode(QStringLiteral(
                                   "@uniswap/v3-periphery/artifacts/contracts/SwapRouter.sol/SwapRouter.json")),
                               abiAddress(factoryB) + abiAddress(weth)),
                lower(pancake.router));

        // Liquidity from dev account 0.
        const std::string me = AnvilPeer::devAccounts()[0].address;
        sendFrom(url, 0, token, abiSelector("mint(address,uint256)") + abiAddress(me) + abiWord(ether() * 1000));
        sendFrom(url, 0, weth, abiSelector("deposit()"), ether() * 1000);
        for (const std::string &npm : {npmA, npmB}) {
            for (const std::string &t : {weth, token})
                sendFrom(url, 0, t, abiSelector("approve(address,uint256)") + abiAddress(npm) + abiWord(maxUint()));
        }
        seed(npmA, 500, 10, ether());
        seed(npmA, 3000, 60, ether() * 100);
        seed(npmB, 2500, 50, ether() * 100);
    }

    std::pair<std::string, std::string> ordered() const
    {
        return weth < token ? std::make_pair(weth, token) : std::make_pair(token, weth);
    }

    void seed(const std::string &npm, int fee, int spacing, const BigInt &each)
    {
        const auto [token0, token1] = ordered();
        sendFrom(url, 0, npm,
                 abiSelector("createAndInitializePoolIfNecessary(address,address,uint24,uint160)") + abiAddress(token0) +
                     abiAddress(token1) + abiWord(fee) + abiWord(BigInt(1) << 96));
        const int top = 887272 / spacing * spacing;
        sendFrom(url, 0, npm,
                 abiSelector("mint((address,address,uint24,int24,int24,uint256,uint256,uint256,uint256,address,uint256))") +
                     abiAddress(token0) + abiAddress(token1) + abiWord(fee) + abiWord(-top) + abiWord(top) +
                     abiWord(each) + abiWord(each) + abiWord(0) + abiWord(0) +
                     abiAddress(AnvilPeer::devAccounts()[0].address) + abiWord(BigInt(4102444800)));
    }

    // The ERC-20 balance of an address.
    BigInt balanceOf(const std::string &erc20, const std::string &owner) const
    {
        const std::string answer = callHex(url, erc20, abiSelector("balanceOf(address)") + abiAddress(owner));
        return quantity(nlohmann::json("0x" + answer.substr(2).substr(0, 64)));
    }

    static std::string lower(const QString &text) { return text.toLower().toStdString(); }
    static QString factoryArtifact()
    {
        return QStringLiteral("@uniswap/v3-core/artifacts/contracts/UniswapV3Factory.sol/UniswapV3Factory.json");
    }
    static QString npmArtifact()
    {
        return QStringLiteral(
            "@uniswap/v3-periphery/artifacts/contracts/NonfungiblePositionManager.sol/NonfungiblePositionManager.json");
    }
    static QString quoterArtifact()
    {
        return QStringLiteral("@uniswap/v3-periphery/artifacts/contracts/lens/QuoterV2.sol/QuoterV2.json");
    }
};

} // namespace qm::test

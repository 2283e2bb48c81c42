// What a key may sign for: the own chain's fixed id against whatever a node answers (in every form
// the chain feed reads), and the ceiling on the price per unit of gas of each chain, whose refusal
// names the fee.

#include "chain/teken_grenzen.h"

#include "crypto/wallet_key.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

const BigInt kGwei(1000000000);

QString refusal(const std::function<void()> &f)
{
    try {
        f();
    } catch (const TekenGrensError &e) {
        return e.text();
    }
    return QString();
}

TEST(TekenGrenzen, OnlyTheOwnChainsIdIsSignedFor)
{
    EXPECT_EQ(eigenKetenTekenId(79791), 79791);
    const struct {
        std::int64_t answered;
        const char *text;
    } refused[] = {
        {0, "the chain has not answered yet"},
        {1, "the node answers for another chain"},   // Ethereum: the same key's coins
        {8453, "the node answers for another chain"},
        {79793, "the node answers for another chain"},   // evmd
        {-12, "the node answers for another chain"},
        {-79791, "the node answers for another chain"},
    };
    for (const auto &c : refused)
        EXPECT_EQ(refusal([&] { eigenKetenTekenId(c.answered); }), QString::fromLatin1(c.text)) << c.answered;
}

TEST(TekenGrenzen, EachChainsCeilingHoldsAndOneWeiMoreIsRefused)
{
    const struct {
        std::int64_t chainId;
        std::int64_t gwei;
    } ceilings[] = {
        {79791, 1000}, {79793, 500}, {1, 500},   {56, 100},   {137, 5000},  {43114, 2000},
        {42161, 10},  {10, 10},     {8453, 10}, {31337, 10000}, {424242, 10000},
    };
    for (const auto &c : ceilings) {
        const BigInt ceiling = BigInt(c.gwei) * kGwei;
        EXPECT_EQ(gasPlafond(c.chainId), ceiling) << c.chainId;
        EXPECT_EQ(refusal([&] { eisGasBinnenPlafond(c.chainId, ceiling, 21000, QStringLiteral("ETH")); }), QString())
            << c.chainId;
        EXPECT_FALSE(refusal([&] { eisGasBinnenPlafond(c.chainId, ceiling + 1, 21000, QStringLiteral("ETH")); }).isEmpty())
            << c.chainId;
    }
    // A price of 0 (the own chain's gas-free lane) and one below the ceiling pass.
    EXPECT_EQ(refusal([] { eisGasBinnenPlafond(79791, BigInt(0), 150000, kEigenMunt); }), QString());
    EXPECT_EQ(refusal([] { eisGasBinnenPlafond(79791, kGwei, 600000, kEigenMunt); }), QString());
}

TEST(TekenGrenzen, TheRefusalNamesTheFee)
{
    // What a hostile node might answer: the whole balance and more as fee.
    EXPECT_EQ(refusal([] { eisGasBinnenPlafond(79791, BigInt("99999999999999999999999"), 100000, kEigenMunt); }),
              QStringLiteral("the fee is too high: 9999999999.999999 QUEN at 99999999999999.999999999 gwei a unit of "
                             "gas, and this app pays at most 1000 gwei on this chain — nothing was signed"));
    EXPECT_EQ(refusal([] { eisGasBinnenPlafond(1, BigInt("501000000000"), 21000, QStringLiteral("ETH")); }),
              QStringLiteral("the fee is too high: 0.010521 ETH at 501 gwei a unit of gas, and this app pays at most "
                             "500 gwei on this chain — nothing was signed"));
    EXPECT_EQ(refusal([] { eisGasBinnenPlafond(8453, BigInt("10000000001"), 21000, QStringLiteral("ETH")); }),
              QStringLiteral("the fee is too high: 0.00021 ETH at 10.000000001 gwei a unit of gas, and this app pays "
                             "at most 10 gwei on this chain — nothing was signed"));
}

TEST(TekenGrenzen, AGasLimitAboveTheActionsBoundIsRefusedWithTheFee)
{
    // At the bound passes; one unit more, or what a hostile node estimates, is refused naming the fee.
    EXPECT_EQ(refusal([] { eisGasLimietBinnen(BigInt(300000), 300000, 500 * kGwei, kEigenMunt); }), QString());
    EXPECT_EQ(refusal([] { eisGasLimietBinnen(BigInt(0), 300000, 500 * kGwei, kEigenMunt); }), QString());
    EXPECT_EQ(refusal([] { eisGasLimietBinnen(BigInt(300001), 300000, kGwei, kEigenMunt); }),
              QStringLiteral("the fee is too high: 0.0003 QUEN for 300001 units of gas, and this takes at most 300000 "
                             "— nothing was signed"));
    EXPECT_EQ(refusal([] { eisGasLimietBinnen(BigInt("1250000005000"), 2000000, 500 * kGwei, kEigenMunt); }),
              QStringLiteral("the fee is too high: 625000.0025 QUEN for 1250000005000 units of gas, and this takes at most "
                             "2000000 — nothing was signed"));
    // Beyond any 64-bit number: still a refusal in words, not an overflow.
    EXPECT_EQ(refusal([] { eisGasLimietBinnen(BigInt("1250000000000000000000005000"), 2000000, kGwei, kEigenMunt); }),
              QStringLiteral("the fee is too high: 1250000000000000000.000005 QUEN for 1250000000000000000000005000 units of gas, "
                             "and this takes at most 2000000 — nothing was signed"));
}

TEST(TekenGrenzen, AnOwnChainTransactionIsAskedForBoth)
{
    LegacyTx tx;
    tx.chainId = 79791;
    tx.gasLimit = 100000;
    tx.gasPrice = kGwei;
    EXPECT_EQ(refusal([&] { eisEigenKetenTx(tx); }), QString());
    tx.chainId = 1;
    EXPECT_EQ(refusal([&] { eisEigenKetenTx(tx); }), QStringLiteral("the node answers for another chain"));
    tx.chainId = 79791;
    tx.gasPrice = 1001 * kGwei;
    EXPECT_TRUE(refusal([&] { eisEigenKetenTx(tx); }).startsWith(QStringLiteral("the fee is too high: 0.1001 QUEN")));
}

} // namespace
} // namespace qm

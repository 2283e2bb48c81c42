// Quotes and swaps against the real Uniswap V3 contracts (npm build artifacts) on anvil, planted
// at the addresses of the "ethereum" exchange table: the best of several fee tiers and exchanges is
// chosen, and swaps, approvals and the unwrap built from our calldata execute on the real routers.

#include "anvil.h"
#include "await.h"
#include "evm_fixture.h"
#include "uniswap_fixture.h"

#include "chain/beurs.h"
#include "chain/chain_rpc.h"
#include "crypto/wallet_key.h"
#include "services/api_service.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using nlohmann::json;
using test::AnvilPeer;
using test::await;
using test::ether;
using test::UniswapOnAnvil;

// The id picks the rows of the exchange table, while chain id and URL are the local node's:
// signatures are valid there and the table's addresses meet the planted contracts.
ChainDef ethereumOn(const AnvilPeer &anvil)
{
    return ChainDef(ChainDef::Fields{.id = QStringLiteral("ethereum"),
                                     .name = QStringLiteral("Ethereum"),
                                     .chainId = anvil.chainId(),
                                     .symbol = QStringLiteral("ETH"),
                                     .scheme = AddressScheme::ethereum,
                                     .rpc = anvil.url()});
}

WalletKey devKey(std::size_t index)
{
    return WalletKey(SecretBytes(hexToBytes(std::string_view(AnvilPeer::devAccounts().at(index).privateKeyHex))));
}

// Signs and sends a transaction through ChainRpc; the receipt, which must show success.
json sendSigned(ChainRpc &rpc, const ChainDef &chain, const AnvilPeer &anvil, const WalletKey &key,
                const QString &to, const BigInt &value, const QString &data)
{
    LegacyTx tx;
    tx.chainId = chain.chainId();
    tx.nonce = static_cast<std::int64_t>(await(rpc.nonce(chain, key.ethereumAddress())));
    tx.to = to;
    tx.value = value;
    tx.gasLimit = 1'000'000;
    // Twice the quoted price leaves room for the base fee to rise before the transaction is mined.
    tx.gasPrice = await(rpc.gasPrice(chain)) * 2;
    // Drops the "0x" before decoding.
    tx.data = hexToBytes(data.mid(2));
    const QString hash = await(rpc.sendRaw(chain, key.signTransaction(tx)));
    json receipt = anvil.receipt(hash.toStdString());
    // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and this
    // function must return the receipt.
    EXPECT_TRUE(receipt.is_object());
    EXPECT_EQ(receipt.value("status", std::string()), "0x1") << receipt.dump();
    return receipt;
}

// Quotes one tier without going through besteKoers, so that the test has figures of its own to
// compare with. The amount out is the first 32-byte word of the answer: 64 digits after "0x".
std::optional<BigInt> directQuote(const QString &url, const Beurs &beurs, const BigInt &amountIn, int fee,
                                  const std::string &tokenIn, const std::string &tokenOut)
{
    try {
        const std::string answer =
            test::callHex(url, beurs.quoter.toStdString(),
                          prijsData(amountIn, QString::fromStdString(tokenOut), fee, QString::fromStdString(tokenIn))
                              .toStdString());
        return test::quantity(json("0x" + answer.substr(2, 64)));
    } catch (const std::exception &) {
        // Any failure counts as no quote, not just a revert; the caller's check on the number of
        // answers keeps a dead node from passing unnoticed.
        return std::nullopt;
    }
}

TEST(BeursPeer, BestQuoteOverExchangesAndTiersThenSwapsFromOurCalldata)
{
    AnvilPeer anvil(1);
    UniswapOnAnvil dex(anvil);
    ApiService api(QStringLiteral("127.0.0.1"));
    ChainRpc rpc(&api, Route::ordinary);
    const ChainDef chain = ethereumOn(anvil);
    const QString token = QString::fromStdString(dex.token);
    const QString weth = QString::fromStdString(dex.weth);
    const BigInt amountIn = ether() / 10;

    // Every tier asked directly: three pools answer, the others revert.
    std::vector<std::tuple<QString, int, BigInt>> answered;
    for (const Beurs &beurs : beurzenVan(QStringLiteral("ethereum"))) {
        for (int fee : beurs.fees) {
            if (auto q = directQuote(anvil.url(), beurs, amountIn, fee, dex.weth, dex.token))
                answered.emplace_back(beurs.naam, fee, *q);
        }
    }
    ASSERT_EQ(answered.size(), 3u);

    const auto prijs = await(besteKoers(rpc, chain, amountIn, token, weth));
    ASSERT_TRUE(prijs);
    EXPECT_EQ(prijs->beurs.naam, QStringLiteral("PancakeSwap V3"));
    EXPECT_EQ(prijs->fee, 2500);
    // The winner must be at least as good as each tier that answered, whichever exchange it
    // belongs to.
    for (const auto &[naam, fee, uit] : answered)
        EXPECT_GE(prijs->uit, uit) << naam.toStdString() << " " << fee;
    // A tenth of an ether went in, so at least ten elevenths of that number must come out; this
    // rules out a best quote that is merely the least bad.
    EXPECT_GT(prijs->uit, ether() / 11);

    // Buy: the native coin as value, through the router that takes a deadline.
    const WalletKey buyer = devKey(1);
    const QString me = buyer.ethereumAddress();
    // The minimum is the quote less 5 in a thousand. The row's deadline is passed along, and being
    // nonzero for this exchange it selects the calldata form with the extra word.
    const QString buy = koopData(amountIn, metSpeling(prijs->uit, 5), token, me, prijs->fee, prijs->beurs.verpakt,
                                 vervaltijdVoor(prijs->beurs));
    // The value equals the amount in the calldata, whose input token is the wrapped coin; no
    // approval is needed on this path.
    sendSigned(rpc, chain, anvil, buyer, prijs->beurs.router, amountIn, buy);
    const BigInt bought = dex.balanceOf(dex.token, me.toStdString());
    // Exact equality holds because nothing trades in the pool between quote and swap; the
    // tolerance is not used up.
    EXPECT_EQ(bought, prijs->uit);

    // Sell half through the Uniswap row's router (no deadline), after approving exactly that much.
    const BigInt sell = bought / 2;
    const Beurs &uni = dex.uni;
    // The allowance must start at 0, or the later checks would not show what our own approval did.
    EXPECT_EQ(await(toegestaan(rpc, chain, me, uni.router, token)), 0);
    sendSigned(rpc, chain, anvil, buyer, token, 0, toestaanData(sell, uni.router));
    EXPECT_EQ(await(toegestaan(rpc, chain, me, uni.router, token)), sell);

    // Quoted only now, and on the tier that is swapped below, so that wethOut can be compared
    // exactly with what arrives.
    const QString quoteAnswer = await(ethCall(rpc, chain, uni.quoter, prijsData(sell, weth, 3000, token)));
    const BigInt wethOut = test::quantity(json("0x" + quoteAnswer.mid(2, 64).toStdString()));
    ASSERT_GT(wethOut, 0);
    const QString sellData = koopData(sell, metSpeling(wethOut, 5), weth, me, 3000, token);
    // Without a deadline argument koopData must take the shorter form, the one this router
    // understands.
    ASSERT_TRUE(sellData.startsWith(koopKiezer()));
    sendSigned(rpc, chain, anvil, buyer, uni.router, 0, sellData);
    EXPECT_EQ(dex.balanceOf(dex.token, me.toStdString()), bought - sell);
    EXPECT_EQ(dex.balanceOf(dex.weth, me.toStdString()), wethOut);
    // Back to 0, because the approval was for exactly the amount the router pulled.
    EXPECT_EQ(await(toegestaan(rpc, chain, me, uni.router, token)), 0);

    // Unwrap the wrapped coin: the native balance grows by it, less the fee paid.
    const BigInt before = anvil.balance(me);
    const json receipt = sendSigned(rpc, chain, anvil, buyer, weth, 0, uitpakData(wethOut));
    // The fee is gas used times the price really charged, which can differ from the price offered
    // in the transaction.
    const BigInt paid = test::quantity(receipt["gasUsed"]) * test::quantity(receipt["effectiveGasPrice"]);
    EXPECT_EQ(anvil.balance(me), before + wethOut - paid);
    EXPECT_EQ(dex.balanceOf(dex.weth, me.toStdString()), 0);
}

TEST(BeursPeer, APairNoPoolQuotesGivesNone)
{
    AnvilPeer anvil(1);
    UniswapOnAnvil dex(anvil);
    ApiService api(QStringLiteral("127.0.0.1"));
    ChainRpc rpc(&api, Route::ordinary);
    const ChainDef chain = ethereumOn(anvil);
    // A fresh token has no pool on any exchange, so every tier fails and the result is empty
    // rather than an exception.
    const std::string other = test::deployContract(anvil.url(), QStringLiteral("TestToken"),
                                                   test::abiStrings("Other", "OTH", 6));
    EXPECT_FALSE(await(besteKoers(rpc, chain, ether(), QString::fromStdString(other), QString::fromStdString(dex.weth))));
}

} // namespace
} // namespace qm

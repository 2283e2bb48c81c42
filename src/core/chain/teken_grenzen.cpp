#include "chain/teken_grenzen.h"

#include "crypto/units.h"
#include "crypto/wallet_key.h"

namespace qm {

namespace {

const BigInt kGwei(1000000000);

// Base units as a decimal text of at most `show` decimals, without trailing zeros.
QString bedrag(const BigInt &amount, int decimals, int show)
{
    QString text = formatUnits(amount, decimals, show);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

} // namespace

std::int64_t eigenKetenTekenId(std::int64_t beantwoord)
{
    if (beantwoord == eigenKetenId)
        return eigenKetenId;
    if (beantwoord == 0)
        throw TekenGrensError(QStringLiteral("the chain has not answered yet"));
    throw TekenGrensError(QStringLiteral("the node answers for another chain"));
}

BigInt gasPlafond(std::int64_t chainId)
{
    // Wei per unit of gas: above what each chain asked for hours on end on its busiest days, so
    // congestion still goes through, and low enough that a lying endpoint takes at most about a
    // busy day's fee.
    switch (chainId) {
    case eigenKetenId:
        // A minimum price set by the node's rules (1 gwei where it sets one), not an auction. The
        // ceiling is the price at which a unit of gas costs one unit of the pool's fees (10^12
        // wei), the dearest the pool's arithmetic is built for: a plain send pays at most 0.1 QUEN.
        return 1000 * kGwei;
    case evmdKetenId:
        // A Cosmos EVM chain with a base fee: tens of gwei under load.
        return 500 * kGwei;
    case 1:   // Ethereum: 100-300 gwei on the busiest days of 2020-2022
        return 500 * kGwei;
    case 56:   // BNB Chain: a validators' floor of 0.1-5 gwei, 10-20 at its busiest
        return 100 * kGwei;
    case 137:   // Polygon: a floor of 25-30 gwei, above 1000 in the rushes of 2022 and 2023
        return 5000 * kGwei;
    case 43114:   // Avalanche C-Chain: a floor of 25 nAVAX until 2024, about 1000 at its busiest
        return 2000 * kGwei;
    case 42161:   // Arbitrum One: 0.01 gwei, a few gwei at its busiest
    case 10:      // Optimism and Base: around 0.001-0.05 gwei, a few gwei at their busiest
    case 8453:
        return 10 * kGwei;
    default:
        // A chain the user added: its coin and its prices are unknown here; wide enough for the
        // dearest EVM chains in use.
        return 10000 * kGwei;
    }
}

void eisGasBinnenPlafond(std::int64_t chainId, const BigInt &gasPrice, std::int64_t gasLimit, const QString &munt)
{
    const BigInt plafond = gasPlafond(chainId);
    if (gasPrice <= plafond)
        return;
    const BigInt fee = BigInt(gasLimit) * gasPrice;
    throw TekenGrensError(QStringLiteral("the fee is too high: ") + bedrag(fee, 18, 6) + QLatin1Char(' ') + munt
                + QStringLiteral(" at ") + bedrag(gasPrice, 9, 9) + QStringLiteral(" gwei a unit of gas, and this app pays at most ")
                + bedrag(plafond, 9, 9) + QStringLiteral(" gwei on this chain — nothing was signed"));
}

void eisGasBinnenPlafond(const LegacyTx &tx, const QString &munt)
{
    eisGasBinnenPlafond(tx.chainId, tx.gasPrice, tx.gasLimit, munt);
}

void eisGasLimietBinnen(const BigInt &gasLimit, std::int64_t grens, const BigInt &gasPrice, const QString &munt)
{
    if (gasLimit <= grens)
        return;
    const BigInt fee = gasLimit * gasPrice;
    throw TekenGrensError(QStringLiteral("the fee is too high: ") + bedrag(fee, 18, 6) + QLatin1Char(' ') + munt
                + QStringLiteral(" for ") + QString::fromStdString(gasLimit.str())
                + QStringLiteral(" units of gas, and this takes at most ") + QString::number(grens)
                + QStringLiteral(" — nothing was signed"));
}

void eisEigenKetenTx(const LegacyTx &tx)
{
    eigenKetenTekenId(tx.chainId);
    eisGasBinnenPlafond(tx, kEigenMunt);
}

} // namespace qm

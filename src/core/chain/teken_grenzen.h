#pragma once
// What a key may sign for, whatever a node, a relay or an RPC endpoint answers: the own chain's id
// is fixed, and every EVM-style transaction pays at most a ceiling per unit of gas on its chain.
// Every signing path asks here right before it signs. The same key holds the user's coins on the
// own chain, on evmd and on the EVM chains of the list, so a transaction signed for the chain id or
// at the gas price a peer names could be spent elsewhere, or hand that peer the balance as fee.

#include "base/error.h"
#include "crypto/hex.h"

#include <QString>

#include <cstdint>

namespace qm {

struct LegacyTx;

// A transaction refused before it is signed: another chain's id, or a fee above the ceiling.
QM_DECLARE_ERROR(TekenGrensError);

// The own chain's id: every own-chain transaction is signed for it and for nothing else.
inline constexpr std::int64_t eigenKetenId = 79791;
// evmd's id (its routes are proven by eth_chainId before use).
inline constexpr std::int64_t evmdKetenId = 79793;

// The own chain's coin.
inline const QString kEigenMunt = QStringLiteral("QUEN");

// The chain id to sign an own-chain transaction for, given the id the node or relay answered with
// (the chain feed's reading of it): 79791 when it answered that. 0 (no answer yet) throws
// TekenGrensError "the chain has not answered yet"; any other id throws TekenGrensError "the node
// answers for another chain".
std::int64_t eigenKetenTekenId(std::int64_t beantwoord);

// The most this app pays per unit of gas on the chain with this EVM chain id, in wei. Chains it
// does not know (the user's own) get a wide ceiling that still bounds the fee.
BigInt gasPlafond(std::int64_t chainId);

// Nothing when `gasPrice` is within the chain's ceiling; otherwise TekenGrensError naming the fee
// that a transaction of `gasLimit` would pay at that price in `munt`, the price and the ceiling.
// Asked before anything is signed or reckoned from that price.
void eisGasBinnenPlafond(std::int64_t chainId, const BigInt &gasPrice, std::int64_t gasLimit, const QString &munt);
// The same for a transaction about to be signed.
void eisGasBinnenPlafond(const LegacyTx &tx, const QString &munt);

// Nothing when `gasLimit` (a node's estimate with room, unbounded) is at most `grens`, the most the
// action's contract calls can take with room; otherwise TekenGrensError naming the fee that limit
// would reserve at `gasPrice` in `munt`, and the bound. A node's estimate is otherwise believed
// as it comes, and the balance check would reserve whatever it names.
void eisGasLimietBinnen(const BigInt &gasLimit, std::int64_t grens, const BigInt &gasPrice, const QString &munt);

// Right before an own-chain transaction is signed: its chain id is the own chain's
// (eigenKetenTekenId) and its gas price within the own chain's ceiling.
void eisEigenKetenTx(const LegacyTx &tx);

} // namespace qm

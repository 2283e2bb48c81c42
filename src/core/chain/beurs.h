#pragma once
// Exchange reads on the public EVM chains: the best quote over every exchange and fee tier of a
// chain, and the ERC-20 allowance the swap sheet checks before it approves. Reads go through
// ChainRpc (Tor first).

#include "chain/beurs_wire.h"
#include "chain/chain_rpc.h"
#include "chain/token_lezer.h"

#include <QCoroTask>

#include <optional>

namespace qm {

// eth_call of `data` on the contract `to` at "latest"; the result's text form.
QCoro::Task<QString> ethCall(ChainRpc &rpc, ChainDef chain, QString to, QString data);

// A token book reader for the chain: eth_call through a copy of `rpc` that the reader and each of
// its calls share, so `rpc` itself may go before them.
TokenLezer ethCallLezer(const ChainRpc &rpc, ChainDef chain);

// The largest output over the chain's exchanges and fee tiers, asked one after another in table
// order; on equal outputs the earlier one wins. A tier that fails, answers less than one word or
// quotes 0 is skipped. None when amountIn is 0 or less (nothing is asked) or no tier quoted.
// Never fails.
QCoro::Task<std::optional<Prijs>> besteKoers(ChainRpc &rpc, ChainDef chain, BigInt amountIn, QString tokenOut,
                                             QString tokenIn);

// The ERC-20 allowance of owner to spender; 0 when the answer is shorter than one word or not hex.
// A failing call passes to the caller.
QCoro::Task<BigInt> toegestaan(ChainRpc &rpc, ChainDef chain, QString owner, QString spender, QString token);

} // namespace qm

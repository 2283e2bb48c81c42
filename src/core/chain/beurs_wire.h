#pragma once
// The exchanges of the public EVM chains (Uniswap V3 and PancakeSwap V3 contracts) and the ABI
// encoders of their calls: swap, quote, ERC-20 allowance and approval, and unwrapping the wrapped
// native coin.

#include "base/error.h"
#include "crypto/abi.h"

#include <QString>

#include <optional>
#include <vector>

namespace qm {

// One exchange on one chain (constant).
struct Beurs {
    QString router;        // the swap router (the swap's target)
    QString quoter;        // answers quotes by eth_call
    QString verpakt;       // the chain's wrapped native coin
    QString naam;          // "Uniswap V3" or "PancakeSwap V3"
    std::vector<int> fees; // fee tiers in hundredths of a basis point, tried in this order
    bool metVervaltijd = false; // the router's swap takes a deadline

    bool operator==(const Beurs &) const = default;
};

// A quote: the output in the output token's base units, the fee tier and the exchange that gave it.
struct Prijs {
    BigInt uit;
    int fee = 0;
    Beurs beurs;
};

// The six selectors, computed once.
const QString &koopKiezer();         // exactInputSingle((address,address,uint24,address,uint256,uint256,uint160))
const QString &koopKiezerMetTijd();  // exactInputSingle((address,address,uint24,address,uint256,uint256,uint256,uint160))
const QString &prijsKiezer();        // quoteExactInputSingle((address,address,uint256,uint24,uint160))
const QString &toegestaanKiezer();   // allowance(address,address)
const QString &toestaanKiezer();     // approve(address,uint256)
const QString &uitpakKiezer();       // withdraw(uint256)

// Swap calldata: without a deadline tokenIn, tokenOut, fee, recipient, amountIn, minOut, 0; with
// one tokenIn, tokenOut, fee, recipient, deadline, amountIn, minOut, 0 (no price limit).
QString koopData(const BigInt &amountIn, const BigInt &minOut, const QString &tokenOut, const QString &recipient,
                 int fee, const QString &tokenIn, const std::optional<BigInt> &deadline = std::nullopt);
// Quote calldata: tokenIn, tokenOut, amountIn, fee, 0.
QString prijsData(const BigInt &amountIn, const QString &tokenOut, int fee, const QString &tokenIn);
// allowance(owner, spender).
QString toegestaanData(const QString &owner, const QString &spender);
// approve(spender, amount).
QString toestaanData(const BigInt &amount, const QString &spender);
// withdraw(amount) of the wrapped native coin.
QString uitpakData(const BigInt &amount);

// amount × (1000 − permille) / 1000, truncated: the minimum output under a price tolerance.
BigInt metSpeling(const BigInt &amount, int permille);
// Now (Clock::current(), whole seconds) + 600 for an exchange whose swap takes a deadline, else 0.
BigInt vervaltijdVoor(const Beurs &beurs);

// The exchanges of a chain (by its id: "ethereum", "base", ...) in table order; empty for a chain
// without one.
const std::vector<Beurs> &beurzenVan(const QString &chain);
// The first exchange of the chain, or none.
std::optional<Beurs> beursVan(const QString &chain);
// The token is, ignoring letter case, the wrapped native coin of one of the chain's exchanges.
bool isVerpakteMunt(const QString &chain, const QString &token);

} // namespace qm

#pragma once
// Contract calls and token amounts: the 4-byte selector of a function signature, the ABI word of
// an address, the readers of eth_call results, and the conversion between amounts in base units
// and their decimal text. All hex made here is lower case.

#include "wallet/bytes.h"

#include <QString>
#include <cstdint>

namespace qm {

// The error of amount parsing and of token operations.
QM_DECLARE_ERROR(TokenException);

// Static helpers only. The six selectors are computed once, on first use.
class Erc {
public:
    Erc() = delete;

    static const QString &name();          // "name()"
    static const QString &symbol();        // "symbol()"
    static const QString &decimals();      // "decimals()"
    static const QString &balanceOf();     // "balanceOf(address)"
    static const QString &transfer();      // "transfer(address,uint256)"
    static const QString &faucetAmount();  // "faucetAmount()"

    // "0x" + the first 4 bytes of keccak256 of the canonical signature ("transfer(address,uint256)"),
    // each character taken as one byte. Not cached here.
    static QString selector(const QString &signature);
    // 24 zeros + the 40 hex digits of the address (no "0x"). Takes both address forms; a refused
    // address raises AddressFormatException unchanged.
    static QString word(const QString &address);
};

// `amount` base units as a decimal text with `show` fraction digits (clamped to 0..decimals), cut,
// never rounded: formatUnits(15 * 10^17, 18) == "1.5000". A negative amount gets a leading "-";
// a negative `decimals` counts as 0.
QString formatUnits(const BigInt &amount, std::int64_t decimals, int show = 4);

// A decimal text ("1.5", "1,5", ".5", "2.") as base units; fraction digits beyond `decimals` are
// cut. Anything else raises TokenException "that is not an amount", as do decimals outside 0..255
// (an ERC-20 token's decimals are one byte).
BigInt parseUnits(const QString &text, std::int64_t decimals);

// Readers of an eth_call result ("0x" + 64-digit words).
// The first word as an unsigned number; "0x" alone is 0. A digit that is not hex raises FormatError.
BigInt _readBig(const QString &hex);
// _readBig clamped to the largest 64-bit integer.
std::int64_t _readInt(const QString &hex);
// The ABI string return value, its bytes read as Latin-1; "" on any fault.
QString _readString(const QString &hex);

} // namespace qm

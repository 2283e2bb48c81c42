#pragma once
// ABI words and ERC-20 calls: the uint256 and address words of calldata, function selectors, and
// the readers of an eth_call answer. `getalVan` is the one ABI uint256 word encoder of the system.

#include "crypto/hex.h"

#include <QString>

#include <cstdint>

namespace qm {

// One ABI uint256 word: 64 lower-case hex digits, no "0x". A value that does not fit a word
// (negative, or 2^256 and above) raises ArgumentError: it would shift every later word.
QString getalVan(const BigInt &n);
// One ABI address word: the address without its first "0x", lower-cased, left-padded with "0"
// to 64 digits. The address is not checked.
QString woordVan(const QString &address);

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

// Readers of an eth_call result ("0x" + 64-digit words).
// The first word as an unsigned number; "0x" alone is 0. A digit that is not hex raises FormatError.
BigInt _readBig(const QString &hex);
// _readBig clamped to the largest 64-bit integer.
std::int64_t _readInt(const QString &hex);
// The ABI string return value, its bytes read as Latin-1; "" on any fault.
QString _readString(const QString &hex);

} // namespace qm

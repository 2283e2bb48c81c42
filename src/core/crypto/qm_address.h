#pragma once
// Own-chain address text: the wire form "0x" + 40 lower-case hex digits, and the display form
// "qmk1..." (bech32m, human-readable part "qmk", the 20 bytes without a witness version).

#include "crypto/hex.h"

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace qm {

QM_DECLARE_ERROR(AddressFormatException);

// The display form; other than 20 bytes raises "an address is 20 bytes".
QString encodeAddress(ByteView address20);
// Accepts the wire form (any case) and the display form (one case); raises AddressFormatException.
Bytes decodeAddress(const QString &text);
// encodeAddress(decodeAddress(text)); a refused text comes back unchanged.
QString toDisplayAddress(const QString &text);
// First 9 characters, "…", last 5 of toDisplayAddress(text); shorter than 19 comes back whole.
QString shortAddress(const QString &text);
// The same cut of any address text as it stands.
QString shortenAddressText(const QString &text);
// "0x" + lower-case hex of decodeAddress(text); raises AddressFormatException.
QString toWireAddress(const QString &text);

// What a text typed or pasted where an own-chain account is named reads as.
struct OwnChainRecipient {
    QString wire;    // "0x" + 40 lower-case hex digits
    QString display; // the qmk1 form, with its checksum
    // Typed as "0x…", which is how Ethereum and its kin write an address too: the user sees it in
    // the qmk1 form and says yes before it is used.
    bool raw = false;
};
// Every field that names an own-chain recipient reads it here. Refuses (AddressFormatException)
// what decodeAddress refuses, in its words, and a 0x address in Ethereum's mixed case
// (inEthereumCase, crypto/evm_address.h) in ethereumFormRefusal()'s: the own chain never writes
// one so, and the same bytes here name an account out of reach.
OwnChainRecipient readOwnChainRecipient(const QString &typed);
QString ethereumFormRefusal();

// Shared with the Bitcoin-family addresses (BIP-173 / BIP-350).
namespace bech32 {
// Regroups bit groups (8 -> 5 with padding, or 5 -> 8 without); false when the input does not
// regroup cleanly (more than `from - 1` bits left over, or non-zero left-over bits when not padding).
bool convertBits(const std::vector<std::uint8_t> &in, int from, int to, bool pad, std::vector<std::uint8_t> &out);
std::uint32_t polymod(const std::vector<std::uint8_t> &values);
std::vector<std::uint8_t> hrpExpand(std::string_view hrp);
inline constexpr std::uint32_t kBech32Const = 1;
inline constexpr std::uint32_t kBech32mConst = 0x2bc830a3;
inline constexpr char kCharset[] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

// The six checksum values for `values` under `constant` (kBech32Const or kBech32mConst).
std::vector<std::uint8_t> createChecksum(std::string_view hrp, const std::vector<std::uint8_t> &values,
                                         std::uint32_t constant);
// hrp + "1" + the values and their checksum as characters (lower case).
std::string encode(std::string_view hrp, const std::vector<std::uint8_t> &values, std::uint32_t constant);

struct Decoded {
    std::string hrp;                  // lower case
    std::vector<std::uint8_t> values; // 5-bit values, checksum removed
    std::uint32_t constant = 0;       // kBech32Const or kBech32mConst: which checksum the text carries
};
// A bech32 or bech32m string by BIP-173's rules: characters 33..126, one letter case, a
// non-empty human-readable part before the last "1", at least six checksum characters, at most
// `maxLength` characters in all. None when any rule or the checksum fails.
std::optional<Decoded> decode(std::string_view text, std::size_t maxLength = 90);
} // namespace bech32

} // namespace qm

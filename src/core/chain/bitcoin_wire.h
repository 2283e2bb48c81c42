#pragma once
// The byte-level pieces of the Bitcoin family that Solana shares: SHA-256 and HASH160, base58 with
// and without its four-byte check, little-endian integers and varints, hex in both directions and
// the DER form of an ECDSA signature. Pure functions, no state.

#include "base/error.h"
#include "crypto/hex.h"

#include <QString>
#include <cstdint>

namespace qm {

// The one-text error of Bitcoin-family addresses, amounts and payments.
QM_DECLARE_ERROR(BitcoinException);

// A base58 text with a character outside the alphabet: "that is not a base58 address".
QM_DECLARE_ERROR(Base58Exception);

// SHA-256 of the bytes (32 bytes).
Bytes sha256(ByteView data);
// SHA-256 of the SHA-256 of the bytes.
Bytes dubbelSha(ByteView data);
// RIPEMD-160 of SHA-256 (20 bytes).
Bytes hash160(ByteView data);

inline constexpr char kBase58Alphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// The bytes as one big-endian number in base 58, with a "1" for every leading zero byte; no bytes
// give the empty text.
QString base58Encode(ByteView bytes);
// The reverse; a character outside the alphabet raises Base58Exception. The empty text gives no
// bytes.
Bytes base58Decode(const QString &text);
// base58 of the version byte, the payload and the first four bytes of dubbelSha of both.
QString base58Check(std::uint8_t version, ByteView payload);

// Below 253 one byte; up to 0xFFFF FD and 2 bytes; up to 0xFFFFFFFF FE and 4 bytes; else FF and 8.
Bytes varint(std::uint64_t value);
// `count` little-endian bytes of the value (its low bytes when it is wider).
Bytes _klein(std::uint64_t value, int count);
// The 8 little-endian bytes of an amount. Amounts travel as unsigned 64-bit numbers, so a value
// below 0 or of 2^64 or more is refused here (BitcoinException) rather than cut to its low bytes.
Bytes _klein64(const BigInt &value);
// The amount check of _klein64 alone, for callers that refuse before doing any work.
void checkAmount64(const BigInt &value);

// The bytes a hex text spells, in reverse order (txid text to wire order).
Bytes omgekeerd(const QString &hex);
// Lower-case hex, two digits a byte, no "0x".
QString hexVan(ByteView bytes);
// The bytes as an unsigned big-endian number.
BigInt _getal(ByteView bytes);

// One DER INTEGER: 02, length, the big-endian bytes without leading zero bytes (0 as one 0 byte),
// with a 0 byte in front when the first byte has its top bit set.
Bytes _derGetal(const BigInt &value);
// The DER SEQUENCE of r and s.
Bytes _der(const BigInt &r, const BigInt &s);

} // namespace qm

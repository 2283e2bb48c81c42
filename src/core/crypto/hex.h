#pragma once
// Hex text and its parser, and big-endian integers: how bytes and numbers are written down.

#include "base/bytes.h"

#include <QString>
#include <boost/multiprecision/cpp_int.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace qm {

using BigInt = boost::multiprecision::cpp_int;

// Lower-case hex, two digits a byte, no "0x".
QString bytesToHex(ByteView bytes);
std::string bytesToHexStd(ByteView bytes);

// floor(length/2) bytes; upper and lower case accepted; an odd trailing character is dropped.
// A pair that is not hex raises FormatError. Callers that read outside input check the length
// they expect (see hexToBytesExact).
Bytes hexToBytes(const QString &hex);
Bytes hexToBytes(std::string_view hex);

// Outside input of a known size: an optional "0x" is removed and exactly `size` bytes of hex must
// follow, else FormatError with `what` in its text ("a private key is 32 bytes of hex").
Bytes hexToBytesExact(QString hex, std::size_t size, const QString &what);

// The value of one hex digit (0-9, a-f, A-F); -1 for any other character.
// `text` without one leading lower-case "0x" (the form JSON-RPC answers use); the rest is
// untouched.
inline QStringView withoutHexPrefix(QStringView text)
{
    return text.startsWith(u"0x") ? text.mid(2) : text;
}
int hexDigitValue(QChar c);
// Every character a hex digit (true for no characters: callers that need digits check the size).
bool isHexDigits(QStringView text);
// Hex digits (either case, no "0x") as an unsigned number; none when there are no digits, one is
// not a hex digit, or more than 64 (256 bits) remain after the leading zeros.
std::optional<BigInt> readHexNumber(QStringView digits);

// Minimal big-endian bytes; zero gives no bytes.
Bytes bigToBytes(const BigInt &value);
// bigToBytes at the right end of 32 zero bytes; more than 32 bytes raises RangeError.
Bytes padTo32(const BigInt &value);
// Unsigned big-endian; no bytes give 0.
BigInt bytesToBigInt(ByteView bytes);
// Without leading zero bytes.
Bytes trimLeadingZeros(ByteView bytes);


} // namespace qm

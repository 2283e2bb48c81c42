/*
 * Converts between bytes, hex text and unbounded integers, with the most significant byte first.
 * Both hexToBytes() overloads feed one template parser, which takes a small accessor for each text
 * type, and hexToBytesExact() adds the strict length check in front of it. The integer functions
 * build on bigToBytes(), which gives the shortest form, and padTo32() widens that to a fixed size.
 * Malformed text raises FormatError, except in readHexNumber(), which returns no value.
 */
#include "crypto/hex.h"

#include <iterator>

namespace qm {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Takes a full code point so that narrow and UTF-16 callers share it without a wide character
// being cut down to one that looks like a digit.
inline int hexValue(char32_t c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return -1;
}

template <typename Text, typename CharAt>
Bytes parseHex(const Text &text, std::size_t length, CharAt charAt)
{
    // Rounding down means an odd last character is not even looked at: "abc" gives the single byte
    // 0xab.
    Bytes out(length / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = hexValue(charAt(text, 2 * i));
        const int lo = hexValue(charAt(text, 2 * i + 1));
        // Both digits are checked before they are joined, as a -1 would otherwise spoil the
        // shifted value.
        if (hi < 0 || lo < 0)
            throw FormatError(QStringLiteral("not a hex text"));
        out[i] = std::uint8_t(hi << 4 | lo);
    }
    return out;
}

} // namespace

int hexDigitValue(QChar c)
{
    return hexValue(c.unicode());
}

bool isHexDigits(QStringView text)
{
    for (QChar c : text) {
        if (hexDigitValue(c) < 0)
            return false;
    }
    return true;
}

std::optional<BigInt> readHexNumber(QStringView digits)
{
    if (digits.isEmpty() || !isHexDigits(digits))
        return std::nullopt;
    // Leading zeros say nothing; more than 64 digits (256 bits) is no number of a chain, and reading
    // one digit at a time into a growing number would take quadratic time on a long outside text.
    qsizetype zeros = 0;
    // Stops one short of the end so that a text of zeros keeps a digit: "000" becomes "0" and
    // reads as 0.
    while (zeros + 1 < digits.size() && digits[zeros] == u'0')
        ++zeros;
    digits = digits.mid(zeros);
    if (digits.size() > 64)
        return std::nullopt;
    BigInt value = 0;
    for (QChar c : digits) {
        const int d = hexDigitValue(c);
        if (d < 0)
            return std::nullopt;
        // Each digit moves the value up four bits: "1a" goes from 1 to 16 | 10 = 26.
        value = (value << 4) | d;
    }
    return value;
}

std::string bytesToHexStd(ByteView bytes)
{
    std::string out(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = kHexDigits[bytes[i] >> 4];
        out[2 * i + 1] = kHexDigits[bytes[i] & 0x0f];
    }
    return out;
}

QString bytesToHex(ByteView bytes)
{
    // The characters start out unset; the loop writes two for each byte and so fills the whole
    // string.
    QString out(qsizetype(bytes.size() * 2), Qt::Uninitialized);
    QChar *p = out.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        p[2 * i] = QLatin1Char(kHexDigits[bytes[i] >> 4]);
        p[2 * i + 1] = QLatin1Char(kHexDigits[bytes[i] & 0x0f]);
    }
    return out;
}

Bytes hexToBytes(std::string_view hex)
{
    return parseHex(hex, hex.size(), [](std::string_view t, std::size_t i) {
        return char32_t(static_cast<unsigned char>(t[i]));
    });
}

Bytes hexToBytes(const QString &hex)
{
    return parseHex(hex, std::size_t(hex.size()), [](const QString &t, std::size_t i) {
        return char32_t(t.at(qsizetype(i)).unicode());
    });
}

Bytes hexToBytesExact(QString hex, std::size_t size, const QString &what)
{
    if (hex.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        hex.remove(0, 2);
    // The length is compared before parsing because hexToBytes() would silently drop an odd last
    // character.
    if (std::size_t(hex.size()) != size * 2)
        throw FormatError(what);
    try {
        return hexToBytes(hex);
    } catch (const FormatError &) {
        // A bad digit is reported with the caller's text, just like a wrong length.
        throw FormatError(what);
    }
}

// ---- big integers ------------------------------------------------------------------------------

Bytes bigToBytes(const BigInt &value)
{
    if (value < 0)
        throw RangeError(QStringLiteral("a negative number has no byte form"));
    Bytes out;
    // Zero returns early because export_bits would write one 0x00 byte for it, and the minimal
    // form has none.
    if (value == 0)
        return out;
    boost::multiprecision::export_bits(value, std::back_inserter(out), 8, true);
    return out;
}

Bytes padTo32(const BigInt &value)
{
    const Bytes raw = bigToBytes(value);
    if (raw.size() > 32)
        throw RangeError(QStringLiteral("a number does not fit in 32 bytes"));
    Bytes out(32, 0);
    // Aligned to the right end: 258 is 01 02 and lands in bytes 30 and 31, with zeros before it.
    std::copy(raw.begin(), raw.end(), out.end() - std::ptrdiff_t(raw.size()));
    return out;
}

BigInt bytesToBigInt(ByteView bytes)
{
    BigInt out = 0;
    if (!bytes.empty())
        boost::multiprecision::import_bits(out, bytes.begin(), bytes.end(), 8, true);
    return out;
}

Bytes trimLeadingZeros(ByteView bytes)
{
    std::size_t i = 0;
    // The bound comes first, so input of nothing but zeros ends the scan at the end and gives an
    // empty result.
    while (i < bytes.size() && bytes[i] == 0)
        ++i;
    return Bytes(bytes.begin() + std::ptrdiff_t(i), bytes.end());
}

} // namespace qm

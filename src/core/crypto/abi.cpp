/*
 * Encodes numbers, addresses and function selectors as hex text for contract calls, and decodes
 * the hex answers. The encoders give digits without "0x" and only selector() adds it, so calldata
 * is a selector followed by words. _readInt() builds on _readBig(), which throws on bad digits,
 * while _readString() answers bad input with an empty string.
 */
#include "crypto/abi.h"

#include "crypto/keccak.h"
#include "crypto/qm_address.h"

#include <limits>

namespace qm {

namespace {
const BigInt &wordLimit()
{
    static const BigInt limit = BigInt(1) << 256;
    return limit;
}
} // namespace

QString getalVan(const BigInt &n)
{
    // The limit itself is already too large: 2^256 - 1 still fits and gives 64 "f" digits, 2^256
    // would need a 65th.
    if (n < 0 || n >= wordLimit())
        throw ArgumentError(QStringLiteral("a number outside one ABI word"));
    return bytesToHex(padTo32(n));
}

QString woordVan(const QString &address)
{
    QString text = address;
    if (text.startsWith(QStringLiteral("0x")))
        text.remove(0, 2);
    // A 40-digit address gets 24 zeros in front. Longer text is not cut, so more than 64 digits
    // would shift the words after it.
    return text.toLower().rightJustified(64, u'0');
}

QString Erc::selector(const QString &signature)
{
    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(signature.size()));
    for (QChar c : signature)
        bytes.push_back(static_cast<std::uint8_t>(c.unicode() & 0xFF));
    const Hash256 digest = keccak256Raw(bytes);
    return QStringLiteral("0x") + bytesToHex(ByteView(digest.data(), 4));
}

QString Erc::word(const QString &address)
{
    // Unlike woordVan(), this decodes the address first, so a malformed one throws instead of
    // ending up in calldata.
    return QStringLiteral("000000000000000000000000") + bytesToHex(decodeAddress(address));
}

const QString &Erc::name()
{
    static const QString value = selector(QStringLiteral("name()"));
    return value;
}

const QString &Erc::symbol()
{
    static const QString value = selector(QStringLiteral("symbol()"));
    return value;
}

const QString &Erc::decimals()
{
    static const QString value = selector(QStringLiteral("decimals()"));
    return value;
}

const QString &Erc::balanceOf()
{
    static const QString value = selector(QStringLiteral("balanceOf(address)"));
    return value;
}

const QString &Erc::transfer()
{
    static const QString value = selector(QStringLiteral("transfer(address,uint256)"));
    return value;
}

const QString &Erc::faucetAmount()
{
    static const QString value = selector(QStringLiteral("faucetAmount()"));
    return value;
}

BigInt _readBig(const QString &hex)
{
    const QStringView digits = withoutHexPrefix(hex);
    if (digits.isEmpty())
        return 0;
    // Later words are ignored, and a short answer is read as it stands: "0x1f" gives 31.
    auto value = readHexNumber(digits.left(64));
    if (!value)
        throw FormatError(QStringLiteral("not a hex number"));
    return *value;
}

std::int64_t _readInt(const QString &hex)
{
    const BigInt value = _readBig(hex);
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    if (value > largest)
        return largest;
    return static_cast<std::int64_t>(value);
}

QString _readString(const QString &hex)
{
    const QStringView digits = withoutHexPrefix(hex);
    if (digits.size() < 128)
        return {};
    const auto total = static_cast<std::int64_t>(digits.size());

    const auto offset = readHexNumber(digits.left(64));
    if (!offset || *offset > total)
        return {};
    // Offset and length count bytes, two digits each. For a 5-byte string at offset 32 the length
    // word starts at digit 64 and the text at digit 128, so 138 digits are needed. Both were
    // compared with `total` before the cast, which keeps the doubling from overflowing.
    const std::int64_t lengthAt = 2 * static_cast<std::int64_t>(*offset);
    if (lengthAt + 64 > total)
        return {};
    const auto length = readHexNumber(digits.mid(static_cast<qsizetype>(lengthAt), 64));
    if (!length || *length > total)
        return {};
    const std::int64_t n = static_cast<std::int64_t>(*length);
    const std::int64_t start = lengthAt + 64;
    if (start + 2 * n > total)
        return {};

    QString out;
    out.reserve(static_cast<qsizetype>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        const int hi = hexDigitValue(digits[static_cast<qsizetype>(start + 2 * i)]);
        const int lo = hexDigitValue(digits[static_cast<qsizetype>(start + 2 * i + 1)]);
        if (hi < 0 || lo < 0)
            return {};
        // Latin-1: one character per byte, not decoded as UTF-8.
        out += QChar(static_cast<char16_t>(hi * 16 + lo));
    }
    return out;
}

} // namespace qm

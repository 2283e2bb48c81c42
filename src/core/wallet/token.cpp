#include "wallet/token.h"

#include "wallet/keccak.h"
#include "wallet/qm_address.h"

#include <QStringList>

#include <algorithm>
#include <limits>
#include <optional>

namespace qm {

namespace {
const QString &notAnAmount()
{
    static const QString text = QStringLiteral("that is not an amount");
    return text;
}

QStringView withoutPrefix(const QString &hex)
{
    QStringView view(hex);
    if (view.startsWith(u"0x"))
        view = view.mid(2);
    return view;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// A hex number; none when a digit is not hex.
std::optional<BigInt> readHex(QStringView digits)
{
    BigInt value = 0;
    for (QChar c : digits) {
        const int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        value = (value << 4) | d;
    }
    return value;
}

bool allDecimalDigits(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return false;
    }
    return true;
}

BigInt readDecimal(QStringView digits)
{
    BigInt value = 0;
    for (QChar c : digits)
        value = value * 10 + (c.unicode() - u'0');
    return value;
}

BigInt tenTo(std::int64_t n)
{
    return boost::multiprecision::pow(BigInt(10), static_cast<unsigned>(n));
}
} // namespace

// --- Erc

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

// --- amounts

QString formatUnits(const BigInt &amount, std::int64_t decimals, int show)
{
    if (amount < 0)
        return QStringLiteral("-") + formatUnits(-amount, decimals, show);
    const QString digits = QString::fromStdString(amount.str());
    if (decimals <= 0)
        return digits;

    // Worked on the digits rather than by dividing by 10^decimals: a token's decimals come from
    // its contract, and a huge value must not make us build a huge power of ten.
    const auto length = static_cast<std::int64_t>(digits.size());
    QString whole;
    std::int64_t leadingZeros = 0; // zeros before the digits in the fraction padded to `decimals`
    QStringView fractionDigits;
    if (length > decimals) {
        whole = digits.left(static_cast<qsizetype>(length - decimals));
        fractionDigits = QStringView(digits).mid(static_cast<qsizetype>(length - decimals));
    } else {
        whole = QStringLiteral("0");
        leadingZeros = decimals - length;
        fractionDigits = QStringView(digits);
    }

    const std::int64_t keep = std::clamp<std::int64_t>(show, 0, decimals);
    if (keep == 0)
        return whole;
    QString out = whole + u'.';
    out.reserve(out.size() + static_cast<qsizetype>(keep));
    for (std::int64_t i = 0; i < keep; ++i)
        out += i < leadingZeros ? QChar(u'0') : fractionDigits[static_cast<qsizetype>(i - leadingZeros)];
    return out;
}

BigInt parseUnits(const QString &text, std::int64_t decimals)
{
    if (decimals < 0 || decimals > 255)
        throw TokenException(notAnAmount());
    QString cleaned = text.trimmed();
    cleaned.replace(u',', u'.');
    const QStringList pieces = cleaned.split(u'.');
    if (pieces.size() > 2)
        throw TokenException(notAnAmount());

    QString whole = pieces[0];
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    if (whole.contains(u'-') || !allDecimalDigits(whole))
        throw TokenException(notAnAmount());

    QString fraction = pieces.size() == 2 ? pieces[1] : QString();
    if (fraction.contains(u'-'))
        throw TokenException(notAnAmount());
    // Digits past the token's decimals are cut before the fraction is read.
    if (fraction.size() > decimals)
        fraction.truncate(static_cast<qsizetype>(decimals));
    fraction = fraction.leftJustified(static_cast<qsizetype>(decimals), u'0');
    if (!allDecimalDigits(fraction))
        throw TokenException(notAnAmount());

    const BigInt fractionValue = decimals == 0 ? BigInt(0) : readDecimal(fraction);
    return readDecimal(whole) * tenTo(decimals) + fractionValue;
}

// --- eth_call readers

BigInt _readBig(const QString &hex)
{
    const QStringView digits = withoutPrefix(hex);
    if (digits.isEmpty())
        return 0;
    auto value = readHex(digits.left(64));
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
    const QStringView digits = withoutPrefix(hex);
    if (digits.size() < 128)
        return {};
    const auto total = static_cast<std::int64_t>(digits.size());

    const auto offset = readHex(digits.left(64));
    if (!offset || *offset > total)
        return {};
    const std::int64_t lengthAt = 2 * static_cast<std::int64_t>(*offset);
    if (lengthAt + 64 > total)
        return {};
    const auto length = readHex(digits.mid(static_cast<qsizetype>(lengthAt), 64));
    if (!length || *length > total)
        return {};
    const std::int64_t n = static_cast<std::int64_t>(*length);
    const std::int64_t start = lengthAt + 64;
    if (start + 2 * n > total)
        return {};

    QString out;
    out.reserve(static_cast<qsizetype>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        const int hi = hexDigit(digits[static_cast<qsizetype>(start + 2 * i)]);
        const int lo = hexDigit(digits[static_cast<qsizetype>(start + 2 * i + 1)]);
        if (hi < 0 || lo < 0)
            return {};
        // Latin-1: one character per byte, not decoded as UTF-8.
        out += QChar(static_cast<char16_t>(hi * 16 + lo));
    }
    return out;
}

} // namespace qm

#include "crypto/units.h"

#include <QStringList>

#include <algorithm>
#include <climits>

namespace qm {

namespace {
const QString &notAnAmount()
{
    static const QString text = QStringLiteral("that is not an amount");
    return text;
}

BigInt tenTo(std::int64_t n)
{
    return boost::multiprecision::pow(BigInt(10), static_cast<unsigned>(n));
}

} // namespace

bool groupsThousands(QStringView text)
{
    for (qsizetype comma = text.indexOf(u','); comma >= 0; comma = text.indexOf(u',', comma + 1)) {
        qsizetype digits = 0;
        for (qsizetype i = comma + 1; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
            ++digits;
        if (digits == 3)
            return true;
    }
    return false;
}

QString groupingRefusal()
{
    // What the reader does: a point or a comma before the decimals ("12.5", "12,5"), never a comma
    // between thousands.
    return QStringLiteral("amounts take no thousands separator (1000, not 1,000); the decimals come after a point or a "
                          "comma (12.5 or 12,5)");
}

QString decimalsRefusal(const QString &unit, std::int64_t decimals)
{
    if (decimals <= 0)
        return unit + QStringLiteral(" has no decimals");
    if (decimals == 1)
        return unit + QStringLiteral(" has at most 1 decimal");
    return unit + QStringLiteral(" has at most %1 decimals").arg(decimals);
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

QString exactUnits(const BigInt &amount, std::int64_t decimals)
{
    QString text = formatUnits(amount, decimals, static_cast<int>(std::clamp<std::int64_t>(decimals, 0, INT_MAX)));
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text;
}

BigInt parseUnits(const QString &text, std::int64_t decimals)
{
    if (decimals < 0 || decimals > 255)
        throw TokenException(notAnAmount());
    QString cleaned = text.trimmed();
    if (groupsThousands(cleaned))
        throw TokenException(groupingRefusal());
    cleaned.replace(u',', u'.');
    const QStringList pieces = cleaned.split(u'.');
    if (pieces.size() > 2)
        throw TokenException(notAnAmount());

    QString whole = pieces[0];
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    if (whole.contains(u'-') || !allDecimalDigits(whole))
        throw TokenException(notAnAmount());
    // No amount has more whole digits than 2^256, and reading a long pasted text digit by digit
    // would cost quadratic time: leading zeros go, then the length is bounded.
    qsizetype zeros = 0;
    while (zeros + 1 < whole.size() && whole[zeros] == u'0')
        ++zeros;
    whole.remove(0, zeros);
    if (whole.size() > kMaxDecimalDigits)
        throw TokenException(notAnAmount());

    QString fraction = pieces.size() == 2 ? pieces[1] : QString();
    // Every character of the fraction is a digit, those past the decimals too: "1.5x" is no amount.
    if (!allDecimalDigits(fraction))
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

std::optional<BigInt> parseExactUnits(const QString &text, std::int64_t decimals)
{
    const BigInt value = parseUnits(text, decimals);
    QString cleaned = text.trimmed();
    cleaned.replace(u',', u'.');
    const qsizetype dot = cleaned.indexOf(u'.');
    if (dot < 0)
        return value;
    QStringView fraction = QStringView(cleaned).mid(dot + 1);
    // parseUnits looked only at the digits it kept.
    if (!allDecimalDigits(fraction))
        throw TokenException(notAnAmount());
    while (!fraction.isEmpty() && fraction.back() == u'0')
        fraction.chop(1);
    if (fraction.size() > decimals)
        return std::nullopt;
    return value;
}

QString amountRefusalText(AmountRefusal refusal, const QString &unit, std::int64_t decimals, const QString &otherwise)
{
    switch (refusal) {
    case AmountRefusal::grouping:
        return groupingRefusal();
    case AmountRefusal::tooManyDecimals:
        return decimalsRefusal(unit, decimals);
    default:
        return otherwise;
    }
}

TypedAmount readTypedAmount(const QString &text, std::int64_t decimals)
{
    if (text.trimmed().isEmpty())
        return {BigInt(0), AmountRefusal::notAnAmount};
    std::optional<BigInt> units;
    try {
        units = parseExactUnits(text, decimals);
    } catch (const TokenException &) {
        return {BigInt(0), groupsThousands(text.trimmed()) ? AmountRefusal::grouping : AmountRefusal::notAnAmount};
    }
    if (!units)
        return {BigInt(0), AmountRefusal::tooManyDecimals};
    if (*units <= 0)
        return {BigInt(0), AmountRefusal::notAboveZero};
    return {*units, AmountRefusal::none};
}

} // namespace qm

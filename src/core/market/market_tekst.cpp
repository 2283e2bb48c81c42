#include "market/market_tekst.h"

#include "crypto/units.h"
#include "market/market.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>

namespace qm {

QString MarktTekst::_kort(const QString &text)
{
    qsizetype end = text.size();
    for (QChar stop : {QLatin1Char('.'), QLatin1Char('(')}) {
        const qsizetype at = text.indexOf(stop);
        if (at >= 0 && at < end)
            end = at;
    }
    const QString head = text.left(end).trimmed();
    if (head.size() >= 20)
        return head;
    if (text.size() <= 120)
        return text;
    return text.left(120) + QStringLiteral("…");
}

QString MarktTekst::_span(std::int64_t seconds)
{
    if (seconds >= 86400) {
        const std::int64_t days = seconds / 86400;
        const std::int64_t hours = seconds % 86400 / 3600;
        if (hours == 0)
            return QString::number(days) + QLatin1Char('d');
        return QString::number(days) + QStringLiteral("d ") + QString::number(hours) + QLatin1Char('h');
    }
    if (seconds < 60)
        return QString::number(seconds) + QLatin1Char('s');
    if (seconds < 3600)
        return QString::number(seconds / 60) + QLatin1Char('m');
    return QString::number(seconds / 3600) + QStringLiteral("h ") + QString::number(seconds % 3600 / 60) + QLatin1Char('m');
}

QString MarktTekst::_short(const QString &address)
{
    if (address.size() <= 12)
        return address;
    return address.left(8) + QStringLiteral("…") + address.right(4);
}

QString MarktTekst::_days(std::int64_t seconds)
{
    if (seconds % 86400 == 0)
        return QString::number(seconds / 86400);
    return QString::number(static_cast<double>(seconds) / 86400.0, 'f', 2);
}

QString MarktTekst::_prijsVeld(const BigInt &wei)
{
    return exactUnits(wei, 18);
}

QString MarktTekst::_prijsKort(const BigInt &wei)
{
    constexpr int kDecimalen = 18;
    constexpr int kKort = 4;
    const QString cut = formatUnits(wei, kDecimalen, kKort);
    if (wei <= 0 || cut.contains(QRegularExpression(QStringLiteral("[1-9]"))))
        return cut;
    // Below a ten-thousandth: up to the second digit that is not 0, so that it never reads as 0.
    const QString whole = formatUnits(wei, kDecimalen, kDecimalen);
    const qsizetype dot = whole.indexOf(QLatin1Char('.'));
    qsizetype first = dot + 1;
    while (first < whole.size() && whole[first] == QLatin1Char('0'))
        ++first;
    qsizetype end = std::min(whole.size(), first + 2);
    while (end > dot + 1 + kKort && whole[end - 1] == QLatin1Char('0'))
        --end;
    return whole.left(end);
}

MarktTekst::Venster MarktTekst::_venterInSeconden(const QString &days)
{
    QString text = days.trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return {std::nullopt, QStringLiteral("the refund window is a number of days")};
    const double seconds = std::round(value * 86400.0);
    if (seconds < kVensterMin || seconds > kVensterMax)
        return {std::nullopt,
                QStringLiteral("the refund window is between 1 and 90 days. Shorter would be a promise of nothing.")};
    return {static_cast<std::int64_t>(seconds), {}};
}

std::optional<std::int64_t> MarktTekst::_muntVoor(const BigInt &priceWei)
{
    static const BigInt weiPerUnit("1000000000000");
    static constexpr std::array<std::int64_t, 5> denominations{100000, 1000000, 10000000, 100000000, 1000000000};
    if (priceWei < 0)
        return std::nullopt;
    const BigInt units = (priceWei + weiPerUnit - 1) / weiPerUnit;
    for (std::int64_t d : denominations) {
        if (units <= d)
            return d;
    }
    return std::nullopt;
}

std::optional<BigInt> MarktTekst::_amount(const QString &text)
{
    std::optional<BigInt> wei;
    try {
        wei = parseExactUnits(text.trimmed(), 18);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (!wei || *wei < 0 || *wei > Market::maxPrice())
        return std::nullopt;
    return wei;
}

MarktTekst::Prijs MarktTekst::_prijsUit(const QString &text, const QString &coin)
{
    const QString notAnAmount = QStringLiteral("that is not an amount");
    // Exactly as typed, by the reader every amount field shares: a digit the coin cannot carry or
    // a thousands separator is refused in its words, never cut or read as another number.
    const TypedAmount typed = readTypedAmount(text, 18);
    if (typed.refusal == AmountRefusal::notAboveZero)
        return {std::nullopt, QStringLiteral("a price of 0 gives it away — give it a price above 0")};
    if (typed.refusal != AmountRefusal::none)
        return {std::nullopt, amountRefusalText(typed.refusal, coin, 18, notAnAmount)};
    if (typed.units > Market::maxPrice())
        return {std::nullopt, notAnAmount};
    return {typed.units, {}};
}

std::optional<std::int64_t> MarktTekst::_stuks(const QString &text)
{
    const QString digits = text.trimmed();
    if (digits.isEmpty() || digits.size() > 12 || !allDecimalDigits(digits))
        return std::nullopt;
    const std::int64_t n = digits.toLongLong();
    if (n > Market::maxCount)
        return std::nullopt;
    return n;
}

} // namespace qm

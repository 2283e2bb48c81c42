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

QString MarktTekst::_prijsVeld(const BigInt &units, int decimals)
{
    return exactUnits(units, decimals);
}

QString MarktTekst::_prijsKort(const BigInt &units, int decimals)
{
    // Exactly, as the seller typed it, while it fits a card: "1.5", "1.00009", "0.0000005".
    constexpr qsizetype kKaart = 8;
    const QString exact = exactUnits(units, decimals);
    const qsizetype dot = exact.indexOf(QLatin1Char('.'));
    if (dot < 0 || exact.size() - dot - 1 <= kKaart)
        return exact;
    // Longer: cut after the card's decimals, but never before the second digit that is not 0 (so
    // that it never reads as 0), and marked as cut.
    qsizetype first = dot + 1;
    while (first < exact.size() && exact[first] == QLatin1Char('0'))
        ++first;
    const qsizetype end = std::max(dot + 1 + kKaart, first + 2);
    if (end >= exact.size())
        return exact;
    return exact.left(end) + QStringLiteral("…");
}

MarktTekst::Venster MarktTekst::_venterInSeconden(const QString &days)
{
    const QString notDays = QStringLiteral("the refund window is a number of days");
    const QString outside =
        QStringLiteral("the refund window is between 1 and 90 days. Shorter would be a promise of nothing.");
    // Read as every amount field reads one: "1,000" is no day and "7,500" no seven and a half, an
    // exponent no number of days. To a millionth of a day, then to the nearest second.
    constexpr int kDecimalen = 6;
    const TypedAmount typed = readTypedAmount(days, kDecimalen);
    if (typed.refusal == AmountRefusal::notAboveZero)
        return {std::nullopt, outside};
    // The sell form says this above the form, beside its price: the words name the field they are about.
    if (typed.refusal == AmountRefusal::grouping)
        return {std::nullopt, QStringLiteral("the refund window: ") + groupingRefusal()};
    if (typed.refusal != AmountRefusal::none)
        return {std::nullopt, amountRefusalText(typed.refusal, QStringLiteral("a refund window"), kDecimalen, notDays)};
    const BigInt perDag = 1'000'000;
    const BigInt seconds = (typed.units * 86400 + perDag / 2) / perDag;
    if (seconds < kVensterMin || seconds > kVensterMax)
        return {std::nullopt, outside};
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

MarktTekst::Prijs MarktTekst::_prijsUit(const QString &text, const QString &coin, int decimals)
{
    const QString notAnAmount = QStringLiteral("that is not an amount");
    // Exactly as typed, by the reader every amount field shares: a digit the coin cannot carry or
    // a thousands separator is refused in its words, never cut or read as another number.
    const TypedAmount typed = readTypedAmount(text, decimals);
    if (typed.refusal == AmountRefusal::notAboveZero)
        return {std::nullopt, QStringLiteral("a price of 0 gives it away — give it a price above 0")};
    if (typed.refusal != AmountRefusal::none)
        return {std::nullopt, amountRefusalText(typed.refusal, coin, decimals, notAnAmount)};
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

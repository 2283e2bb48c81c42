// The market screen's readers of the form and its short texts, as tables.

#include "market/market_tekst.h"

#include "crypto/units.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

TEST(MarktTekst, Kort)
{
    const QString longNoStop = QString(300, u'x');
    const QString shortHead121 = QStringLiteral("short head. ") + QString(109, u'y');
    ASSERT_EQ(shortHead121.size(), 121);
    const QString shortHead120 = shortHead121.left(120);
    struct Case {
        QString text;
        QString kort;
    };
    const Case cases[] = {
        {QStringLiteral("the node did not answer in time. Try again later."), QStringLiteral("the node did not answer in time")},
        {QStringLiteral("a refusal from the chain itself (code -32000)"), QStringLiteral("a refusal from the chain itself")},
        {longNoStop, longNoStop},                                      // no stop at all: whole, however long
        {shortHead121, shortHead121.left(120) + QStringLiteral("…")}, // a short head: the text, cut at 120
        {shortHead120, shortHead120},
        {QStringLiteral("  exactly twenty chars. rest"), QStringLiteral("exactly twenty chars")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MarktTekst::_kort(c.text), c.kort) << c.text.toStdString();
}

TEST(MarktTekst, SpanShortAndDays)
{
    const std::pair<std::int64_t, const char *> spans[] = {
        {0, "0s"}, {59, "59s"}, {60, "1m"}, {3599, "59m"}, {3600, "1h 0m"}, {3700, "1h 1m"}, {86399, "23h 59m"},
        {86400, "1d"}, {93600, "1d 2h"}, {14 * 86400, "14d"},
    };
    for (const auto &[seconds, text] : spans)
        EXPECT_EQ(MarktTekst::_span(seconds), QString::fromUtf8(text)) << seconds;

    EXPECT_EQ(MarktTekst::_short(QStringLiteral("0x1234567890")), QStringLiteral("0x1234567890"));
    EXPECT_EQ(MarktTekst::_short(QStringLiteral("0x00000000000000000000000000000000000000a1")),
              QStringLiteral("0x000000…00a1"));

    const std::pair<std::int64_t, const char *> days[] = {
        {14 * 86400, "14"}, {86400, "1"}, {129600, "1.50"}, {90000, "1.04"},
    };
    for (const auto &[seconds, text] : days)
        EXPECT_EQ(MarktTekst::_days(seconds), QString::fromUtf8(text)) << seconds;
}

TEST(MarktTekst, APriceForAFieldReadsBackAsTheSameWei)
{
    const std::pair<const char *, const char *> prices[] = {
        {"2000000000000000000", "2"},
        {"1234567800000000000000", "1234.5678"},
        {"500000000000", "0.0000005"},
        {"1234567890123456789", "1.234567890123456789"},
        {"1", "0.000000000000000001"},
        {"0", "0"},
        {"340282366920938463463374607431768211455", "340282366920938463463.374607431768211455"},
    };
    for (const auto &[wei, text] : prices) {
        SCOPED_TRACE(wei);
        EXPECT_EQ(MarktTekst::_prijsVeld(BigInt(wei), MarktTekst::kMuntDecimalen), QString::fromUtf8(text));
        EXPECT_EQ(MarktTekst::_amount(MarktTekst::_prijsVeld(BigInt(wei), MarktTekst::kMuntDecimalen)), std::optional<BigInt>(BigInt(wei)));
    }
}

// A card's price never reads as 0 for a price above 0; a listing's price is refused, never cut.
TEST(MarktTekst, APriceOnACardAndAPriceTyped)
{
    // Exactly while it fits the card, else cut and marked as cut.
    const std::pair<const char *, const char *> cards[] = {
        {"1500000000000000000", "1.5"},        {"1234567890000000000", "1.23456789"}, {"100000000000000", "0.0001"},
        {"500000000000", "0.0000005"},         {"123450000000", "0.00000012…"},       {"1", "0.000000000000000001"},
        {"10000000000000", "0.00001"},         {"0", "0"},                            {"1000090000000000000", "1.00009"},
        {"1234567891000000000", "1.23456789…"}, {"4000000000000000000", "4"},          {"10", "0.00000000000000001"},
    };
    for (const auto &[wei, text] : cards)
        EXPECT_EQ(MarktTekst::_prijsKort(BigInt(wei), MarktTekst::kMuntDecimalen), QString::fromUtf8(text)) << wei;

    struct Typed {
        const char *text;
        std::optional<BigInt> wei;
        QString refusal;
    };
    const Typed typed[] = {
        {"0.0000005", BigInt("500000000000"), {}},
        {"1.500000000000000000000", BigInt("1500000000000000000"), {}},
        {"0.0000000000000000001", std::nullopt, QStringLiteral("QUEN has at most 18 decimals")},
        {"0", std::nullopt, QStringLiteral("a price of 0 gives it away — give it a price above 0")},
        {"0.000", std::nullopt, QStringLiteral("a price of 0 gives it away — give it a price above 0")},
        {"lots", std::nullopt, QStringLiteral("that is not an amount")},
        {"1,000", std::nullopt, groupingRefusal()},
    };
    for (const Typed &t : typed) {
        const MarktTekst::Prijs p = MarktTekst::_prijsUit(QString::fromUtf8(t.text), QStringLiteral("QUEN"), 18);
        EXPECT_EQ(p.wei, t.wei) << t.text;
        EXPECT_EQ(p.weigering, t.refusal) << t.text;
    }
}

TEST(MarktTekst, RefundWindowInDays)
{
    const QString notANumber = QStringLiteral("the refund window is a number of days");
    const QString outside = QStringLiteral("the refund window is between 1 and 90 days. Shorter would be a promise of nothing.");
    struct Case {
        const char *text;
        std::optional<std::int64_t> seconds;
        QString refusal;
    };
    const Case cases[] = {
        {"14", 14 * 86400, {}},
        {" 1,5 ", 129600, {}},
        {"1", 86400, {}},
        {"90", 7776000, {}},
        {"0.99999", 86399, outside},      // 86399.1 s rounds to 86399
        {"90.00001", 7776001, outside},
        {"0", std::nullopt, outside},
        {"-3", std::nullopt, notANumber},
        {"", std::nullopt, notANumber},
        {"two", std::nullopt, notANumber},
        {"inf", std::nullopt, notANumber},
        {"nan", std::nullopt, notANumber},
        // Read as every amount field reads one: no thousands separator, no exponent.
        {"1,000", std::nullopt, QStringLiteral("the refund window: ") + groupingRefusal()},
        {"7,500", std::nullopt, QStringLiteral("the refund window: ") + groupingRefusal()},
        {"9e1", std::nullopt, notANumber},
        {"1.0000001", std::nullopt, QStringLiteral("a refund window has at most 6 decimals")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const MarktTekst::Venster v = MarktTekst::_venterInSeconden(QString::fromUtf8(c.text));
        EXPECT_EQ(v.weigering, c.refusal);
        if (c.refusal.isEmpty())
            EXPECT_EQ(v.seconden, c.seconds);
        else
            EXPECT_EQ(v.seconden, std::nullopt);
    }
}

TEST(MarktTekst, PoolDenominationOfAPrice)
{
    const BigInt unit("1000000000000");
    struct Case {
        BigInt price;
        std::optional<std::int64_t> denomination;
    };
    const Case cases[] = {
        {0, 100000},
        {1, 100000},                                     // a remainder counts as a unit
        {unit * 100000, 100000},
        {unit * 100000 + 1, 1000000},
        {BigInt("350000000000000000"), 1000000},         // 0.35 QUEN takes 1 QUEN
        {unit * 1000000000, 1000000000},
        {unit * 1000000000 + 1, std::nullopt},           // above 1000 QUEN
    };
    for (const Case &c : cases)
        EXPECT_EQ(MarktTekst::_muntVoor(c.price), c.denomination) << c.price.str();
}

TEST(MarktTekst, AmountsAndCountsWithinWhatTheContractHolds)
{
    const BigInt top = (BigInt(1) << 128) - 1;
    struct AmountCase {
        QString text;
        std::optional<BigInt> wei;
    };
    const AmountCase amounts[] = {
        {QStringLiteral("1.5"), BigInt("1500000000000000000")},
        {QStringLiteral("0"), BigInt(0)},
        {QStringLiteral("0,25"), BigInt("250000000000000000")},
        {QStringLiteral("abc"), std::nullopt},
        {QStringLiteral("-1"), std::nullopt},
        {QString::fromStdString((top / BigInt("1000000000000000000")).str()), top / BigInt("1000000000000000000") * BigInt("1000000000000000000")},
        {QString::fromStdString((top / BigInt("1000000000000000000") + 1).str()), std::nullopt},   // 2^128 wei or more
    };
    for (const AmountCase &c : amounts)
        EXPECT_EQ(MarktTekst::_amount(c.text), c.wei) << c.text.toStdString();

    const std::pair<const char *, std::optional<std::int64_t>> counts[] = {
        {"1", 1}, {" 7 ", 7}, {"0", 0}, {"4294967295", 4294967295LL}, {"4294967296", std::nullopt},
        {"-1", std::nullopt}, {"1.5", std::nullopt}, {"", std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    for (const auto &[text, n] : counts)
        EXPECT_EQ(MarktTekst::_stuks(QString::fromUtf8(text)), n) << text;
}

} // namespace

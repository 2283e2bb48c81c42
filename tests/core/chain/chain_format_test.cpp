/*
 * Checks the functions that turn raw chain values into display text or numbers: shortened hashes,
 * ages, compact counts, hexadecimal integers and wei as coins. Each test runs a table of inputs
 * and expected results through one function and adds the failing input to the message. Unreadable
 * input has to give a harmless zero or dash and not an exception. Only the age depends on outside
 * state, a clock that is either passed in or overridden.
 */
#include "chain/chain_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <limits>

// Readable texts in test failures (found by argument lookup, so next to QString).
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace qm {
namespace {

using nlohmann::json;

const QString kEllipsis = QString(QChar(0x2026));

TEST(ChainShort, ShortensOnlyBeyondHeadPlusTailPlusTwo)
{
    // The last four of the 64 digits become beef, so a wrong tail is visible among the identical
    // letters.
    const QString hash = QStringLiteral("0x") + QString(64, QLatin1Char('a')).replace(60, 4, QStringLiteral("beef"));
    ASSERT_EQ(hash.size(), 66);
    // Text is cut only when longer than head + tail + 2. With 10 and 6 that keeps 18 characters
    // and cuts 19; with 0 and 0 it keeps two and turns three into a bare ellipsis.
    const struct {
        QString text;
        int head, tail;
        QString expected;
    } table[] = {
        {hash, 10, 6, QStringLiteral("0xaaaaaaaa") + kEllipsis + QStringLiteral("aabeef")},
        {QStringLiteral("abcdefghijklmnopqr"), 10, 6, QStringLiteral("abcdefghijklmnopqr")}, // 18
        {QStringLiteral("abcdefghijklmnopqrs"), 10, 6, QStringLiteral("abcdefghij") + kEllipsis + QStringLiteral("nopqrs")},
        {QStringLiteral("abcdefghijklmn"), 8, 4, QStringLiteral("abcdefghijklmn")}, // 14
        {QStringLiteral("abcdefghijklmno"), 8, 4, QStringLiteral("abcdefgh") + kEllipsis + QStringLiteral("lmno")},
        {QString(), 10, 6, QString()},
        {QStringLiteral("ab"), 0, 0, QStringLiteral("ab")},
        {QStringLiteral("abc"), 0, 0, kEllipsis},
        {QStringLiteral("abcdef"), -3, -1, kEllipsis}, // negative lengths count as 0
    };
    for (const auto &row : table)
        EXPECT_EQ(chainShort(row.text, row.head, row.tail), row.expected) << row.text.toStdString();
    // Leaving out the lengths must mean a head of 10 and a tail of 6.
    EXPECT_EQ(chainShort(hash), table[0].expected);
}

TEST(ChainAge, WholeUnitsAtAFixedClock)
{
    const std::int64_t now = 1'700'000'000;
    FixedClock clock(now * 1000 + 999); // the milliseconds do not count
    // Zero and negative times count as unknown and give a dash; a time ahead of the clock gives
    // "now". Units round down, so 3599 seconds is 59m, and two days still read as 48h.
    const struct {
        std::int64_t value;
        const char *expected;
    } table[] = {
        {0, "\u2014"},
        {-5, "\u2014"},
        {now + 5, "now"},
        {now, "0s ago"},
        {now - 59, "59s ago"},
        {now - 60, "1m ago"},
        {now - 3599, "59m ago"},
        {now - 3600, "1h ago"},
        {now - 2 * 86400, "48h ago"},
    };
    for (const auto &row : table)
        EXPECT_EQ(chainAge(row.value, clock), QString::fromUtf8(row.expected)) << row.value;

    // Without a clock argument the current clock is read.
    Clock::Override use(clock);
    EXPECT_EQ(chainAge(now - 60), QStringLiteral("1m ago"));
}

TEST(ChainCount, ThresholdsAndOneDecimal)
{
    // The suffix is chosen before rounding, so 999999 stays in thousands and prints 1000.0k.
    // Negative numbers lie below the first threshold and print unchanged.
    const struct {
        std::int64_t n;
        const char *expected;
    } table[] = {
        {0, "0"},       {999, "999"},           {1000, "1.0k"},      {1050, "1.1k"},
        {12345, "12.3k"}, {999999, "1000.0k"}, {1000000, "1.0M"},   {21000000, "21.0M"},
        {-5000, "-5000"},
    };
    for (const auto &row : table)
        EXPECT_EQ(chainCount(row.n), QString::fromLatin1(row.expected)) << row.n;
}

TEST(ChainHex, NumbersTextsAndEverythingElse)
{
    // Texts are read as hexadecimal with or without 0x, so "1f" is 31, while JSON numbers are
    // taken as they are and cut toward zero. Overflow differs by kind: a text beyond 64 bits gives
    // 0, a finite number that is too large gives the maximum.
    const struct {
        json value;
        std::int64_t expected;
    } table[] = {
        {12, 12},
        {12.9, 12},
        {-3.7, -3},
        {"0x1f", 31},
        {"1f", 31},
        {"0x1F", 31},
        {"  0x1f  ", 31},
        {"-0x10", -16},
        {"+ff", 255},
        {"0x7fffffffffffffff", std::numeric_limits<std::int64_t>::max()},
        {"0x8000000000000000", 0}, // beyond 64 bits: unreadable
        {"", 0},
        {"0x", 0},
        {"zz", 0},
        {"0x1g", 0},
        {"0x0x1", 0}, // only the first "0x" goes
        {json(), 0},
        {true, 0},
        {json::array({1}), 0},
        {json::object({{"a", 1}}), 0},
        {std::numeric_limits<double>::infinity(), 0},
        {1e30, std::numeric_limits<std::int64_t>::max()},
        {std::uint64_t(18446744073709551615ull), std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto &row : table)
        EXPECT_EQ(chainHex(row.value), row.expected) << row.value.dump();
}

TEST(ChainQmk, WeiAsCoins)
{
    // Only texts count here, unlike in chainHex: the number 42 gives 0. One coin is 10^18 wei.
    const struct {
        json value;
        double expected;
    } table[] = {
        {"0xde0b6b3a7640000", 1.0},    // 10^18
        {"de0b6b3a7640000", 1.0},
        {"0x14d1120d7b160000", 1.5},   // 1.5 x 10^18
        {"0x56bc75e2d63100000", 100.0}, // 10^20, beyond 64 bits
        {"0x0", 0.0},
        {"", 0.0},
        {"0xnope", 0.0},
        {json(), 0.0},
        {1000000000000000000.0, 0.0}, // a number is not a text
        {42, 0.0},
    };
    for (const auto &row : table)
        EXPECT_DOUBLE_EQ(chainQmk(row.value), row.expected) << row.value.dump();

    // Unbounded: far beyond 64 bits still converts.
    const std::string huge = "0x1" + std::string(40, '0'); // 16^40 wei
    // 16^40 is 2^160, so a detour through a 64-bit integer would fail here.
    EXPECT_DOUBLE_EQ(chainQmk(huge), std::pow(16.0, 40) / 1e18);
}

} // namespace
} // namespace qm

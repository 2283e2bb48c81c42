// The feed's value readers on outside texts: digit strings of any length are answered at once
// (leading zeros dropped, then at most 64 hex or 78 decimal digits), numbers out of range give 0.

#include "app/chain_feed.h"

#include <gtest/gtest.h>

#include <limits>

using namespace qm;

// Each case pairs a text with the value _groot must return, nullopt standing for a refusal. A lone
// 1 with 78 zeros has 79 decimal digits and is refused, while 78 nines are still read; 0x1 with 64
// zeros has 65 hex digits and is refused too.
TEST(ChainFeedValues, LongDigitStringsAreBoundedNotSlow)
{
    // These 131072 zeros are far over the digit limit, so the cases that use them pass only if the
    // zeros are dropped before the length is measured.
    const QString zeros(128 * 1024, u'0');
    const struct {
        QString text;
        std::optional<BigInt> value;
    } cases[] = {
        {zeros + QStringLiteral("79791"), BigInt(79791)},
        {QStringLiteral("0x") + zeros + QStringLiteral("137af"), BigInt(0x137af)},
        {QStringLiteral("-") + zeros + QStringLiteral("5"), BigInt(-5)},
        {QString(128 * 1024, u'9'), std::nullopt},
        {QStringLiteral("0x") + QString(128 * 1024, u'f'), std::nullopt},
        {QStringLiteral("1") + QString(78, u'0'), std::nullopt},
        {QString(78, u'9'), BigInt(QString(78, u'9').toStdString())},
        {QStringLiteral("0x1") + QString(64, u'0'), std::nullopt},
        {QStringLiteral("12a"), std::nullopt},
    };
    // The failure message shows 40 characters, because some texts are over 128 KiB long.
    for (const auto &c : cases)
        EXPECT_EQ(ChainFeed::_groot(c.text), c.value) << c.text.left(40).toStdString();
    EXPECT_EQ(ChainFeed::_int(Json(zeros.toStdString() + "42")), 42);
    EXPECT_EQ(ChainFeed::_int(Json(std::string(128 * 1024, '7'))), 0);
}

// Casting a double outside the int64 range is undefined behaviour in C++, so _int has to clamp
// first; 79791.9 is in range and is cut to 79791, not rounded.
TEST(ChainFeedValues, NumbersOutOfRangeNeverCastBlindly)
{
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(ChainFeed::_int(Json(1e300)), hi);
    EXPECT_EQ(ChainFeed::_int(Json(-1e300)), lo);
    EXPECT_EQ(ChainFeed::_int(Json(std::numeric_limits<double>::quiet_NaN())), 0);
    EXPECT_EQ(ChainFeed::_int(Json(79791.9)), 79791);
}

/*
 * Checks that a FixedClock gives one instant consistently as milliseconds, seconds and a UTC
 * QDateTime, and moves only as told. The remaining tests check that Clock::current() follows the
 * innermost Clock::Override and returns to the system clock when the last one ends.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

TEST(FixedClock, ReadsInAllThreeForms)
{
    const struct {
        std::int64_t ms;
        std::int64_t seconds;
        const char *iso;
    } table[] = {
        {0, 0, "1970-01-01T00:00:00.000Z"},
        {1'700'000'000'999, 1'700'000'000, "2023-11-14T22:13:20.999Z"},
        {-1, -1, "1969-12-31T23:59:59.999Z"},
        {-1000, -1, "1969-12-31T23:59:59.000Z"},
    };
    for (const auto &row : table) {
        FixedClock clock(row.ms);
        EXPECT_EQ(clock.nowMs(), row.ms);
        // Seconds round down, not toward zero: -1 ms is second -1, where plain integer division by
        // 1000 would give 0.
        EXPECT_EQ(clock.nowSeconds(), row.seconds) << row.ms;
        EXPECT_EQ(clock.now().toString(Qt::ISODateWithMs), QString::fromLatin1(row.iso));
        EXPECT_EQ(clock.now().timeSpec(), Qt::UTC);
    }
}

TEST(FixedClock, SetAndAdvance)
{
    FixedClock clock(QDateTime::fromString(QStringLiteral("2025-03-01T12:00:00Z"), Qt::ISODate));
    EXPECT_EQ(clock.nowSeconds(), 1'740'830'400);
    clock.advance(90s);
    EXPECT_EQ(clock.nowSeconds(), 1'740'830'490);
    // A negative step goes back across the second: 1'740'830'490'000 - 250 = 1'740'830'489'750 ms.
    clock.advance(-250ms);
    EXPECT_EQ(clock.nowMs(), 1'740'830'489'750);
    clock.setMs(5);
    EXPECT_EQ(clock.nowMs(), 5);
    clock.set(QDateTime::fromMSecsSinceEpoch(1234, Qt::UTC));
    EXPECT_EQ(clock.nowMs(), 1234);
}

TEST(Clock, OverrideIsScoped)
{
    EXPECT_EQ(&Clock::current(), &Clock::system());
    // Declared outside the block so that the clock outlives the override that refers to it.
    FixedClock outer(1);
    {
        Clock::Override use(outer);
        EXPECT_EQ(Clock::current().nowMs(), 1);
        FixedClock inner(2);
        {
            Clock::Override nested(inner);
            EXPECT_EQ(Clock::current().nowMs(), 2);
        }
        EXPECT_EQ(Clock::current().nowMs(), 1);
    }
    EXPECT_EQ(&Clock::current(), &Clock::system());
}

TEST(Clock, SystemClockIsTheRealTime)
{
    const std::int64_t before = QDateTime::currentMSecsSinceEpoch();
    const std::int64_t now = Clock::system().nowMs();
    const std::int64_t after = QDateTime::currentMSecsSinceEpoch();
    // Equality is allowed because all three readings can fall within the same millisecond.
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
    EXPECT_EQ(Clock::system().now().timeSpec(), Qt::UTC);
}

} // namespace
} // namespace qm

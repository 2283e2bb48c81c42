#pragma once
// Waiting on a condition inside a GoogleTest body. QtTest's QTRY_* macros record their failure with
// QtTest, which no one reads there, and return: the test ends early and passes. These stop the
// test (or the helper they stand in) with a GoogleTest failure that names the condition, and for
// the comparison the last value seen.

#include "qstring_print.h"
#include "wait_limit.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <type_traits>

namespace qm::test {

// Equal as QCOMPARE would find it: reals compare fuzzily (QTRY_COMPARE on a scale of 0.96 waited
// for a value that is 0.96 only within rounding).
template <typename A, typename B>
bool sameValue(const A &actual, const B &expected)
{
    if constexpr (std::is_floating_point_v<A> || std::is_floating_point_v<B>) {
        const double a = static_cast<double>(actual);
        const double b = static_cast<double>(expected);
        return a == b || qFuzzyCompare(a, b) || (qFuzzyIsNull(a) && qFuzzyIsNull(b));
    } else {
        return actual == expected;
    }
}

// Runs the event loop until `done` holds (up to `ms`, and at least kLeastWait); whether it held. For
// a wait whose answer the test's own logic uses; where the test only needs the state, WAIT_FOR.
template <typename F>
[[nodiscard]] bool waitUntil(F done, int ms = kLeastWait)
{
    return QTest::qWaitFor(done, waitLimit(ms));
}

// Waits for `spy`'s signal to come once more (up to `ms`, and at least kLeastWait: QSignalSpy::wait
// gives up after the time it is told, 5 s when none); whether it came.
[[nodiscard]] inline bool signalAgain(QSignalSpy &spy, int ms = kLeastWait)
{
    return spy.wait(waitLimit(ms));
}

#ifdef QT_GUI_LIB
// Waits for `window` to be shown on the screen (Qt's own wait gives up after 5 s).
[[nodiscard]] inline bool windowShown(QWindow *window)
{
    return QTest::qWaitForWindowExposed(window, kLeastWait);
}
#endif

// Lets the event loop run for `time` in a test that checks, afterwards, that something did NOT
// happen (no request went out, nothing moved): a state can only be waited for when it comes. A
// busy machine makes such a check weaker, never false; keep these few, and wait for what the
// program does come to first.
inline void nothingHappensWithin(std::chrono::milliseconds time)
{
    QTest::qWait(int(time.count()));
}

// Lets `time` pass as part of the user's own input: a press held down for a long press, the steps
// of a drag. Not a wait for the program.
inline void userTakes(std::chrono::milliseconds time)
{
    QTest::qWait(int(time.count()));
}

} // namespace qm::test

// Waits for `condition` (up to `ms`, and at least kLeastWait); the test stops here, with the
// condition named, when it never holds.
#define WAIT_FOR(condition, ms)                                                                            \
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(condition); }, ::qm::test::waitLimit(ms)))  \
        << "waited " << ::qm::test::waitLimit(ms) << " ms for " #condition

// Waits for `actual` to equal `expected` (up to `ms`, and at least kLeastWait); on failure the test
// stops here with both values.
#define WAIT_FOR_EQ(actual, expected, ms)                                                                  \
    ASSERT_TRUE(QTest::qWaitFor([&] { return ::qm::test::sameValue((actual), (expected)); },               \
                                ::qm::test::waitLimit(ms)))                                               \
        << "waited " << ::qm::test::waitLimit(ms) << " ms for " #actual " == " #expected "; it is "       \
        << ::testing::PrintToString(actual) << ", expected " << ::testing::PrintToString(expected)

/*
 * Runs timer-driven coroutines on the Qt event loop and checks how results, exceptions and
 * time-outs reach the caller. after() supplies the delay that the other tasks wait on. test::await
 * and test::spin keep the loop turning, without which no timer would fire.
 */
#include "base/async.h"
#include "await.h"

#include <QCoroTimer>
#include <gtest/gtest.h>

using namespace qm;
using namespace std::chrono_literals;

namespace {
QCoro::Task<int> after(std::chrono::milliseconds ms, int value)
{
    QTimer t;
    t.setSingleShot(true);
    t.start(ms);
    co_await t;
    co_return value;
}

QCoro::Task<int> failing()
{
    co_await after(1ms, 0);
    throw Error(QStringLiteral("boom"));
}
} // namespace

TEST(Async, AwaitRethrowsOnTheTestSide)
{
    EXPECT_EQ(test::await(after(5ms, 7)), 7);
    try {
        test::await(failing());
        FAIL() << "expected a throw";
    } catch (const Error &e) {
        EXPECT_EQ(e.text(), QStringLiteral("boom"));
    }
}

TEST(Async, DetachedStartSwallowsAndFinishes)
{
    bool ran = false;
    // The flag is passed as a parameter, which is copied into the coroutine frame; a capture would
    // die with the temporary lambda.
    startDetached([](bool *flag) -> QCoro::Task<> {
        co_await after(1ms, 0);
        *flag = true;
        throw Error(QStringLiteral("dropped"));
    }(&ran));
    test::spin(30ms);
    EXPECT_TRUE(ran);
}

TEST(Async, TimeoutAbortsTheLoser)
{
    // The "request" ends only when aborted, as a network reply does.
    QTimer never;
    bool aborted = false;
    auto slow = [](QTimer *t) -> QCoro::Task<int> {
        t->start(10s);
        co_await *t;
        co_return 1;
    }(&never);
    try {
        // Restarting the timer with 0 replaces its 10 s wait, so the losing task can still end.
        test::await(withTimeout(std::move(slow), 20ms, [&] { aborted = true; never.start(0); },
                                QStringLiteral("the node did not answer in time")));
        FAIL() << "expected a time-out";
    } catch (const TimeoutError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("the node did not answer in time"));
    }
    EXPECT_TRUE(aborted);
    EXPECT_EQ(test::await(withTimeout(after(1ms, 3), 1s, {}, QStringLiteral("late"))), 3);
}

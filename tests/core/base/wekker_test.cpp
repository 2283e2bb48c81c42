// The waker: a wake-up resumes the one waiting step once; wake-ups with nobody waiting (a second
// of the same turn, one after the step's time ran out) do nothing, and those still queued when the
// waker goes are dropped with it.

#include "base/wekker.h"

#include "await.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>

using namespace qm;
using namespace std::chrono_literals;

namespace {

QCoro::Task<void> waitOnce(Wekker &wekker, std::chrono::milliseconds left, int &resumed)
{
    co_await wekker.wacht(left);
    ++resumed;
}

void queueWakeUp(Wekker &wekker)
{
    QMetaObject::invokeMethod(&wekker, &Wekker::wek, Qt::QueuedConnection);
}

} // namespace

TEST(Wekker, TwoWakeUpsOfOneTurnResumeTheStepOnce)
{
    Wekker wekker;
    int resumed = 0;
    QCoro::Task<void> step = waitOnce(wekker, 30s, resumed);
    queueWakeUp(wekker);
    queueWakeUp(wekker);
    test::await(std::move(step));
    QCoreApplication::processEvents();
    EXPECT_EQ(resumed, 1);

    // The next step waits as the first did; a waker that goes takes its queued wake-ups along.
    int again = 0;
    QCoro::Task<void> next = waitOnce(wekker, 30s, again);
    queueWakeUp(wekker);
    test::await(std::move(next));
    EXPECT_EQ(again, 1);
    auto gone = std::make_unique<Wekker>();
    queueWakeUp(*gone);
    gone.reset();
    QCoreApplication::processEvents();
}

TEST(Wekker, AWakeUpAfterTheTimeRanOutWakesNobody)
{
    Wekker wekker;
    int resumed = 0;
    test::await(waitOnce(wekker, 1ms, resumed));
    EXPECT_EQ(resumed, 1);
    queueWakeUp(wekker);
    QCoreApplication::processEvents();
    EXPECT_EQ(resumed, 1);
}

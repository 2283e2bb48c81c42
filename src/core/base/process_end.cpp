#include "base/process_end.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <vector>

namespace qm {

namespace {
struct ProcessWork {
    std::function<void()> stop;
    std::function<bool()> running;
};

std::vector<ProcessWork> &processWork()
{
    static std::vector<ProcessWork> work;
    return work;
}

bool anyRunning()
{
    const auto &work = processWork();
    return std::any_of(work.begin(), work.end(), [](const ProcessWork &w) { return w.running(); });
}
} // namespace

void onProcessEnd(std::function<void()> stop, std::function<bool()> running)
{
    processWork().push_back({std::move(stop), std::move(running)});
}

bool endProcessWork(std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    do {
        // Asked again each round: a coroutine that resumes from an aborted reply may start the
        // next request of its chain (a fallback route) before it ends.
        for (const ProcessWork &w : processWork())
            w.stop();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!anyRunning())
            return true;
        QThread::msleep(1);
    } while (!deadline.hasExpired());
    return false;
}

} // namespace qm

#include "base/process_end.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QScopeGuard>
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

int afTeMaken = 0;
bool ending = false;

bool anyRunning()
{
    const auto &work = processWork();
    return std::any_of(work.begin(), work.end(), [](const ProcessWork &w) { return w.running(); });
}
} // namespace

AfTeMaken::AfTeMaken()
{
    ++afTeMaken;
}

AfTeMaken::~AfTeMaken()
{
    --afTeMaken;
}

int AfTeMaken::lopend()
{
    return afTeMaken;
}

void onProcessEnd(std::function<void()> stop, std::function<bool()> running)
{
    processWork().push_back({std::move(stop), std::move(running)});
}

bool processEnding()
{
    return ending;
}

bool endProcessWork(std::chrono::milliseconds limit)
{
    // Only while it runs: a test starts the program's stores again after it.
    ending = true;
    const auto over = qScopeGuard([] { ending = false; });
    const QDeadlineTimer deadline(limit);
    // What is finished rather than stopped ends with its own work (scrypt, then a write that gives
    // up within 10 s); a minute more is only a backstop, so that a step that never resumes cannot
    // keep the program from ending.
    const QDeadlineTimer backstop(limit + std::chrono::minutes(1));
    do {
        // Asked again each round: a coroutine that resumes from an aborted reply may start the
        // next request of its chain (a fallback route) before it ends.
        for (const ProcessWork &w : processWork())
            w.stop();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!anyRunning() && afTeMaken == 0)
            return true;
        QThread::msleep(1);
    } while (!deadline.hasExpired() || (afTeMaken > 0 && !backstop.hasExpired()));
    return !anyRunning();
}

} // namespace qm

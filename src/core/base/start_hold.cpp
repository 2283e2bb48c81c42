/*
 * Runs start work at once, or keeps it in one process-wide list until the release.
 */
#include "base/start_hold.h"

#include <QPointer>

#include <utility>
#include <vector>

namespace qm {

namespace {

struct Waiting {
    QPointer<QObject> context;
    std::function<void()> work;
};

bool held = false;
std::vector<Waiting> waiting;

} // namespace

void holdStartWork()
{
    held = true;
}

void afterStartShown(QObject *context, std::function<void()> work)
{
    if (!held) {
        work();
        return;
    }
    waiting.push_back({context, std::move(work)});
}

void releaseStartWork()
{
    held = false;
    std::vector<Waiting> due;
    // Swapped out first, so work that holds again or registers more while it runs does not change
    // the list being walked.
    due.swap(waiting);
    for (Waiting &w : due) {
        if (w.context)
            w.work();
    }
}

bool startWorkHeld()
{
    return held;
}

} // namespace qm

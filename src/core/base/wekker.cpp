/*
 * Parks one coroutine handle and resumes it from a timer or a call to wek, whichever comes first.
 */
#include "base/wekker.h"

#include <utility>

namespace qm {

Wekker::Wekker(QObject *parent)
    : QObject(parent)
{
    _tijd.setSingleShot(true);
    connect(&_tijd, &QTimer::timeout, this, &Wekker::wek);
}

void Wekker::Wacht::await_suspend(std::coroutine_handle<> waiting)
{
    Q_ASSERT(!wekker->_wachtend);
    wekker->_wachtend = waiting;
    wekker->_tijd.start(left);
}

void Wekker::wek()
{
    if (!_wachtend)
        return;
    _tijd.stop();
    // Cleared before the resume, since the step may wait again at once.
    std::exchange(_wachtend, {}).resume();
}

} // namespace qm

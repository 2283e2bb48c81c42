#pragma once
// Resumes one waiting step of a coroutine when what it waits for may have changed, or when its
// time is up. The signals that tell of a change are connected to `wek` with Qt::QueuedConnection,
// so the step resumes once the event loop has left the sender's handler, from a call queued for
// the waker itself.
//
// QCoro's signal awaiter (`co_await qCoro(obj, &signal)`) queues its call for the sender, with a
// pointer to the awaiter inside the step's frame: a signal that fires twice in one turn of the
// event loop (a socket's data, then its close) resumes, the second time, a step that has gone on
// or ended (freed memory). Here a wake-up with nobody waiting does nothing, and the calls still
// queued go with the waker (Qt drops them). A wake-up can come early (one left over from the turn
// in which the step last woke), so the step looks again after each one and waits in a loop.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>

namespace qm {

class Wekker : public QObject {
    Q_OBJECT
public:
    explicit Wekker(QObject *parent = nullptr);

    struct Wacht {
        Wekker *wekker;
        std::chrono::milliseconds left;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting);
        void await_resume() const noexcept {}
    };
    // Waits for the next wake-up, or until `left` has passed. One step waits at a time; the waker
    // must outlive the wait (it lives in the waiting step's frame or in an object the step holds).
    Wacht wacht(std::chrono::milliseconds left) { return {this, left}; }
    // Resumes the waiting step, if there is one.
    void wek();

private:
    std::coroutine_handle<> _wachtend;
    QTimer _tijd;
};

} // namespace qm

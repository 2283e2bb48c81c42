/*
 * Moves repeating phases, and callbacks that others join, from one timer and one clock. Each
 * SteppedPhase decides in reconsider() whether it may tick, from its running flag, its visibility
 * and the state of its window, and enters or leaves the ticker's set accordingly. On a timeout the
 * ticker reads the clock once and passes that same time to the phases first and the joined
 * callbacks after them. The timer stops when both collections are empty, while the clock runs on.
 */
#include "stepped_phase.h"

#include <QQuickWindow>
#include <QHash>
#include <QSet>
#include <QScopeGuard>
#include <QTimer>

#include <cmath>

namespace qm {

namespace {

// The one timer of every stepped animation: it runs while any of them ticks.
class SharedTicker {
public:
    static SharedTicker &instance()
    {
        static SharedTicker ticker;
        return ticker;
    }

    qint64 now() const { return _clock.elapsed(); }

    void add(SteppedPhase *phase)
    {
        _phases.insert(phase);
        // Calling start() on an active timer begins its interval anew, so each newcomer would push
        // back the next tick of the others.
        if (!_timer.isActive())
            _timer.start();
    }

    void remove(SteppedPhase *phase)
    {
        _phases.remove(phase);
        stopWhenIdle();
    }

    void join(QObject *who, std::function<void(qint64)> tick)
    {
        // Joining again under the same key replaces the earlier callback, so one leave() is
        // enough. Only the bare pointer is kept: `who` has to leave before anything its callback
        // uses is destroyed.
        _others.insert(who, std::move(tick));
        if (!_timer.isActive())
            _timer.start();
    }

    void leave(QObject *who)
    {
        _others.remove(who);
        stopWhenIdle();
    }

    bool joined(const QObject *who) const { return _others.contains(const_cast<QObject *>(who)); }
    bool stepping() const { return _stepping; }

private:
    SharedTicker()
    {
        _clock.start();
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1000 / SteppedPhase::stepsPerSecond);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const qint64 at = now();
            _stepping = true;
            const auto done = qScopeGuard([this] { _stepping = false; });
            // A step may stop another animation (a binding on the phase): step a copy.
            const QSet<SteppedPhase *> phases = _phases;
            // A phase destroyed by an earlier step has left _phases in its destructor, so the
            // lookup compares its pointer without touching the dead object.
            for (SteppedPhase *phase : phases)
                if (_phases.contains(phase))
                    phase->step(at);
            const QList<QObject *> others = _others.keys();
            for (QObject *who : others) {
                // A copy: a tick may leave (or make another leave) while it runs.
                const std::function<void(qint64)> tick = _others.value(who);
                // One that left earlier in this round is no longer in the hash; value() then gives
                // an empty function, which must not be called.
                if (tick)
                    tick(at);
            }
        });
    }

    void stopWhenIdle()
    {
        if (_phases.isEmpty() && _others.isEmpty())
            _timer.stop();
    }

    QElapsedTimer _clock;
    QTimer _timer;
    bool _stepping = false;
    QSet<SteppedPhase *> _phases;
    QHash<QObject *, std::function<void(qint64)>> _others;
};

} // namespace

void SteppedClock::join(QObject *who, std::function<void(qint64)> tick)
{
    SharedTicker::instance().join(who, std::move(tick));
}

void SteppedClock::leave(QObject *who)
{
    SharedTicker::instance().leave(who);
}

bool SteppedClock::joined(const QObject *who)
{
    return SharedTicker::instance().joined(who);
}

bool SteppedClock::stepping()
{
    return SharedTicker::instance().stepping();
}

SteppedPhase::SteppedPhase(QQuickItem *parent) : QQuickItem(parent) {}

SteppedPhase::~SteppedPhase()
{
    SharedTicker::instance().remove(this);
}

void SteppedPhase::setPeriod(int ms)
{
    // step() divides by the period, so zero and negative values become 1.
    ms = std::max(1, ms);
    if (ms == _period)
        return;
    _period = ms;
    emit periodChanged();
}

void SteppedPhase::setRunning(bool running)
{
    if (running == _running)
        return;
    _running = running;
    emit runningChanged();
    reconsider();
}

void SteppedPhase::step(qint64 nowMs)
{
    // With period 2000 and origin 500, a clock time of 5000 gives 4500 / 2000 = 2.25, so the phase
    // is 0.25.
    const qreal phase = std::fmod(qreal(nowMs - _originMs) / _period, 1.0);
    if (phase == _phase)
        return;
    _phase = phase;
    emit phaseChanged();
}

void SteppedPhase::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    // The window is switched before reconsider() reads it; on leaving a scene it is null, which
    // stops the ticking.
    if (change == ItemSceneChange)
        watchWindow(value.window);
    if (change == ItemSceneChange || change == ItemVisibleHasChanged)
        reconsider();
}

bool SteppedPhase::eventFilter(QObject *watched, QEvent *event)
{
    // The window's exposure changes with this event; it is read once the window has taken it.
    if (watched == _window && event->type() == QEvent::Expose)
        QMetaObject::invokeMethod(this, &SteppedPhase::reconsider, Qt::QueuedConnection);
    return QQuickItem::eventFilter(watched, event);
}

void SteppedPhase::watchWindow(QQuickWindow *window)
{
    if (_window == window)
        return;
    if (_window) {
        _window->removeEventFilter(this);
        disconnect(_visibility);
    }
    _window = window;
    if (_window) {
        _window->installEventFilter(this);
        // The connection is kept so that a change of window can drop exactly this one.
        _visibility = connect(_window, &QWindow::visibilityChanged, this, &SteppedPhase::reconsider);
    }
}

void SteppedPhase::reconsider()
{
    const bool ticking = _running && isVisible() && _window && _window->isExposed()
        && _window->visibility() != QWindow::Minimized && _window->visibility() != QWindow::Hidden;
    // Several triggers can report the same change; only a real switch may go on, as setting the
    // origin again would lose the time since the last step.
    if (ticking == _ticking)
        return;
    _ticking = ticking;
    SharedTicker &ticker = SharedTicker::instance();
    // Stopped at phase 0.25 of a 2000 ms period and resumed at clock time 9000, the origin becomes
    // 8500; a step at 9100 then gives 600 / 2000 = 0.3.
    if (_ticking) {
        // Go on from the phase where it stood.
        _originMs = ticker.now() - qint64(_phase * _period);
        ticker.add(this);
    } else {
        ticker.remove(this);
    }
    emit tickingChanged();
}

} // namespace qm

#pragma once
// A repeating animation value that steps at a low rate. `phase` runs from 0 to 1 in `period`
// milliseconds and repeats, from 0 when it starts, but changes only `stepsPerSecond` times a
// second, on the ticks of one timer that every SteppedPhase of the process shares: the stepped
// animations of a window all move on the same frames, and between ticks nothing is drawn. Each
// frame redraws the whole window, which on a machine without a GPU is the costliest thing the
// program does (the desktop's HUD at rest costs in proportion to its frames), so a slow pulse or
// drift at 10 steps a second costs a sixth of what a 60-frame animation costs, and the eye does
// not miss the steps between.
// It stands still (and keeps its phase) while not running, while it is not visible, and while its
// window is minimised or not exposed.

#include <QElapsedTimer>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace qm {

// The shared clock of the stepped animations, for what steps an animation of its own (a painted
// item whose picture moves): while `who` is joined, `tick` runs on every step of the one timer the
// SteppedPhases share, with the clock's time in milliseconds, so its frames fall on theirs.
namespace SteppedClock {
void join(QObject *who, std::function<void(qint64)> tick);
void leave(QObject *who);
bool joined(const QObject *who);
// Whether a step of the clock is running now (what changes then is drawn on its frame).
bool stepping();
} // namespace SteppedClock

class SteppedPhase : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int period READ period WRITE setPeriod NOTIFY periodChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(qreal phase READ phase NOTIFY phaseChanged)
    // Running, shown and in an exposed window that is not minimised: the phase moves.
    Q_PROPERTY(bool ticking READ ticking NOTIFY tickingChanged)

public:
    static constexpr int stepsPerSecond = 10;

    explicit SteppedPhase(QQuickItem *parent = nullptr);
    ~SteppedPhase() override;

    int period() const { return _period; }
    void setPeriod(int ms);
    bool running() const { return _running; }
    void setRunning(bool running);
    qreal phase() const { return _phase; }
    bool ticking() const { return _ticking; }

    // One step of the shared timer: the time since the process's first stepped animation began.
    void step(qint64 nowMs);

signals:
    void periodChanged();
    void runningChanged();
    void phaseChanged();
    void tickingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchWindow(QQuickWindow *window);
    void reconsider();

    int _period = 1000;
    bool _running = true;
    bool _ticking = false;
    qreal _phase = 0;
    // The shared clock's time that corresponds to phase 0 of this animation.
    qint64 _originMs = 0;
    QPointer<QQuickWindow> _window;
    QMetaObject::Connection _visibility;
};

} // namespace qm

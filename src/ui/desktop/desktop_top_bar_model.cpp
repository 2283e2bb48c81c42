/*
 * Supplies a top bar with a clock and a block age that are worked out on each read, and uses the
 * steps of SteppedClock only to decide when to announce that they should be read again.
 */
#include "desktop_top_bar_model.h"

#include "app/chain_feed.h"
#include "chain/chain_format.h"
#include "platform/clock.h"
#include "stepped_phase.h"

namespace qm {

DesktopTopBarModel::DesktopTopBarModel(QObject *parent) : ShellBarsModel(parent) {}

DesktopTopBarModel::~DesktopTopBarModel()
{
    SteppedClock::leave(this);
}

void DesktopTopBarModel::setRunning(bool running)
{
    if (running == _running)
        return;
    _running = running;
    if (running) {
        SteppedClock::join(this, [this](qint64 nowMs) { step(nowMs); });
        _readSecond = Clock::current().nowMs() / 1000;
        // No step has come yet: the first one replaces -1 with its own time, and the one-second
        // count runs from there.
        _readAt = -1;
        // The time may have moved on while the bar stood still.
        emit changed();
    } else {
        SteppedClock::leave(this);
    }
    emit runningChanged();
}

void DesktopTopBarModel::step(qint64 nowMs)
{
    if (_readAt < 0)
        _readAt = nowMs;
    const qint64 second = Clock::current().nowMs() / 1000;
    // A turned clock second or 1000 ms of steps is enough, so the block age is re-read even if the
    // clock stands still.
    if (second == _readSecond && nowMs - _readAt < 1000)
        return;
    _readSecond = second;
    _readAt = nowMs;
    emit changed();
}

QString DesktopTopBarModel::clockText() const
{
    return Clock::current().now().toLocalTime().toString(u"HH:mm:ss"_qs);
}

QString DesktopTopBarModel::lastBlockText() const
{
    auto *f = qobject_cast<ChainFeed *>(feed());
    return f && f->ok() ? chainAge(f->latestTimestamp()) : u"\u2014"_qs;
}

} // namespace qm

#include "desktop_top_bar_model.h"

#include "app/chain_feed.h"
#include "chain/chain_format.h"
#include "platform/clock.h"

namespace qm {

DesktopTopBarModel::DesktopTopBarModel(QObject *parent) : ShellBarsModel(parent)
{
    _tick.setInterval(1000);
    connect(&_tick, &QTimer::timeout, this, &ShellBarsModel::changed);
}

void DesktopTopBarModel::setRunning(bool running)
{
    if (running == _tick.isActive())
        return;
    if (running) {
        _tick.start();
        // The time may have moved on while the bar stood still.
        emit changed();
    } else {
        _tick.stop();
    }
    emit runningChanged();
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

/*
 * Serves the time through one process-wide pointer, where null means the system clock; an override
 * swaps its clock in and later puts the former back, so overrides must end in reverse order.
 */
#include "platform/clock.h"

namespace qm {

namespace {
class SystemClock final : public Clock {
public:
    std::int64_t nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
};

std::atomic<Clock *> g_clock{nullptr};
} // namespace

QDateTime Clock::now() const
{
    return QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::UTC);
}

std::int64_t Clock::nowSeconds() const
{
    // For -1 ms this gives -((1 + 999) / 1000) = -1, where plain division would give 0.
    const std::int64_t ms = nowMs();
    // Rounded down also before 1970, so that a second always holds the same 1000 ms.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

Clock &Clock::current()
{
    Clock *clock = g_clock.load();
    return clock ? *clock : system();
}

Clock::Override::Override(Clock &clock) : _previous(g_clock.exchange(&clock)) {}

Clock::Override::~Override()
{
    g_clock.store(_previous);
}

} // namespace qm

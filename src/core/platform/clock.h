#pragma once
// The clock. Code reads the time through Clock::current(); tests put a FixedClock in place with
// Clock::Override and move it by hand, so nothing depends on when a test runs.

#include <QDateTime>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace qm {

class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds since 1970-01-01T00:00:00Z.
    virtual std::int64_t nowMs() const = 0;

    // The same moment in UTC.
    QDateTime now() const;
    // Whole seconds since the epoch (rounded down).
    std::int64_t nowSeconds() const;

    // The system's real-time clock.
    static Clock &system();
    static Clock &current();

    class Override {
    public:
        explicit Override(Clock &clock);
        ~Override();
        Override(const Override &) = delete;
        Override &operator=(const Override &) = delete;

    private:
        Clock *_previous;
    };
};

// A clock that stands still until it is set or advanced.
class FixedClock final : public Clock {
public:
    explicit FixedClock(std::int64_t ms = 0) : _ms(ms) {}
    explicit FixedClock(const QDateTime &moment) : _ms(moment.toMSecsSinceEpoch()) {}

    std::int64_t nowMs() const override { return _ms.load(); }

    void setMs(std::int64_t ms) { _ms.store(ms); }
    void set(const QDateTime &moment) { _ms.store(moment.toMSecsSinceEpoch()); }
    void advance(std::chrono::milliseconds by) { _ms.fetch_add(by.count()); }

private:
    std::atomic<std::int64_t> _ms;
};

} // namespace qm

#pragma once
// Asynchronous steps on the one event loop, written with QCoro.
//
// - startDetached(): the design's "start without waiting". The task runs on; whatever it throws
//   is caught and dropped, and nothing is logged. A coroutine that touches a QObject must hold it
//   in a QPointer and check it after every co_await, because the object may be gone by then.
// - withTimeout(): races a step against a timer. When the timer wins it calls `abort` (which
//   must make the step finish, e.g. QNetworkReply::abort) and the race throws TimeoutError.
// - awaitReply(): a QNetworkReply with its own time-out.

#include "base/error.h"

#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace qm {

namespace detail {
template <typename T>
QCoro::Task<> swallow(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}
} // namespace detail

template <typename T>
void startDetached(QCoro::Task<T> &&task)
{
    // The wrapper frame frees itself when it finishes: a QCoro task that nobody holds any more
    // is destroyed at its final suspend point.
    [[maybe_unused]] auto running = detail::swallow(std::move(task));
}

template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit,
                           std::function<void()> abort, QString timeoutText)
{
    auto timedOut = std::make_shared<bool>(false);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [timedOut, abort = std::move(abort)] {
        *timedOut = true;
        if (abort)
            abort();
    });
    timer.start(limit);
    if constexpr (std::is_void_v<T>) {
        try {
            co_await std::move(task);
        } catch (...) {
            if (*timedOut)
                throw TimeoutError(timeoutText);
            throw;
        }
        if (*timedOut)
            throw TimeoutError(timeoutText);
    } else {
        std::optional<T> value;
        try {
            auto result = co_await std::move(task);
            value.emplace(std::move(result));
        } catch (...) {
            if (*timedOut)
                throw TimeoutError(timeoutText);
            throw;
        }
        if (*timedOut)
            throw TimeoutError(timeoutText);
        co_return std::move(*value);
    }
}

// Waits for `reply` to finish within `limit`; aborts it and throws TimeoutError(timeoutText)
// when the time runs out. The reply is left to the caller (check its error(), deleteLater()).
QCoro::Task<void> awaitReply(QNetworkReply *reply, std::chrono::milliseconds limit,
                             QString timeoutText = QStringLiteral("the request timed out"));

} // namespace qm

#pragma once
// Runs a task to its end inside a test. QCoro::waitFor never returns when the awaited task throws,
// so the task runs inside a wrapper that keeps its value or its exception; the exception is thrown
// again here, on the test's side. A task that has not finished within `limit` (at least kLeastWait)
// fails the wait.

#include "base/error.h"
#include "wait_limit.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace qm::test {

namespace detail {
template <typename T>
struct Outcome {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool done = false;
    QEventLoop *loop = nullptr;
};

template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out->value = true;
        } else {
            auto v = co_await std::move(task);
            out->value.emplace(std::move(v));
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
    if (out->loop)
        out->loop->quit();
}
} // namespace detail

template <typename T>
T await(QCoro::Task<T> &&task, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    auto out = std::make_shared<detail::Outcome<T>>();
    auto runner = detail::capture<T>(std::move(task), out);
    if (!out->done) {
        QEventLoop loop;
        out->loop = &loop;
        // A timer of our own, stopped with the loop: a detached single-shot would stay queued.
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(waitLimit(limit));
        loop.exec();
        out->loop = nullptr;
    }
    if (!out->done)
        throw std::runtime_error("the awaited task did not finish in time");
    if (out->error)
        std::rethrow_exception(out->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*out->value);
}

// Lets the event loop run for `ms` (for tests of timers and polls with short intervals).
inline void spin(std::chrono::milliseconds ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Lets the event loop run until `done` holds or `limit` (at least kLeastWait) has passed (the
// caller checks `done` again).
template <typename F>
void until(F done, std::chrono::milliseconds limit = std::chrono::milliseconds(kLeastWait))
{
    const std::chrono::milliseconds least = waitLimit(limit);
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < least.count())
        spin(std::chrono::milliseconds(5));
}

} // namespace qm::test

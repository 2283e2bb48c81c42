#include "base/async.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>

namespace qm {

QCoro::Task<void> awaitReply(QNetworkReply *reply, std::chrono::milliseconds limit, QString timeoutText)
{
    if (reply->isFinished())
        co_return;
    QPointer<QNetworkReply> guard(reply);
    // The coroutine takes the plain pointer and makes its own guard: GCC 12 destroys a by-value
    // class parameter of a coroutine lambda twice (here: the QPointer's reference count). The
    // task starts at once, so the reply is still alive when the guard is made.
    auto waiting = [](QNetworkReply *raw) -> QCoro::Task<void> {
        QPointer<QNetworkReply> r(raw);
        if (r && !r->isFinished())
            co_await qCoro(r.data(), &QNetworkReply::finished);
    }(reply);
    // The lambda goes into a named variable first: GCC 12 destroys the captures of a lambda
    // temporary inside a co_await expression twice (here: the QPointer's reference count).
    std::function<void()> abort = [guard] {
        if (guard)
            guard->abort();
    };
    co_await withTimeout(std::move(waiting), limit, std::move(abort), std::move(timeoutText));
}

} // namespace qm

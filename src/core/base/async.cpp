#include "base/async.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>

namespace qm {

QCoro::Task<void> awaitReply(QNetworkReply *reply, std::chrono::milliseconds limit, QString timeoutText)
{
    if (reply->isFinished())
        co_return;
    QPointer<QNetworkReply> guard(reply);
    auto waiting = [](QPointer<QNetworkReply> r) -> QCoro::Task<void> {
        if (r && !r->isFinished())
            co_await qCoro(r.data(), &QNetworkReply::finished);
    }(guard);
    // The lambda goes into a named variable first: GCC 12 destroys the captures of a lambda
    // temporary inside a co_await expression twice (here: the QPointer's reference count).
    std::function<void()> abort = [guard] {
        if (guard)
            guard->abort();
    };
    co_await withTimeout(std::move(waiting), limit, std::move(abort), std::move(timeoutText));
}

} // namespace qm

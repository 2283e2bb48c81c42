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
    co_await withTimeout(std::move(waiting), limit, [guard] {
        if (guard)
            guard->abort();
    }, std::move(timeoutText));
}

} // namespace qm

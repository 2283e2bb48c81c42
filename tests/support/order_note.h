#pragma once
// An order note as another user's app sends it: signed (Bestelbericht::teken), then sent to the
// own chain as it is. That app's own chat store, where its note would be written down first, is
// no part of these tests.

#include "market/bestelbericht.h"
#include "services/api_service.h"

#include <QCoroTask>

#include <optional>

namespace qm::test {

inline QCoro::Task<QString> sentNote(std::int64_t order, FeedStand feed, QString messenger, QString to, QString text, ChatIdentity from, Route route,
                                     std::optional<QString> bewijs = std::nullopt)
{
    QCoro::Task<QString> signing = Bestelbericht::teken(order, std::move(feed), std::move(messenger), std::move(to),
                                                        std::move(text), std::move(from), std::move(bewijs));
    const QString raw = co_await std::move(signing);
    QCoro::Task<QString> sending = ApiService::quenmarkSendRaw(raw, route);
    const QString hash = co_await std::move(sending);
    co_return hash;
}

} // namespace qm::test

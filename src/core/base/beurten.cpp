#include "base/beurten.h"

#include <QCoroFuture>

#include <utility>

namespace qm {

Beurten::Beurt &Beurten::Beurt::operator=(Beurt &&other) noexcept
{
    if (this != &other) {
        geefDoor();
        _staat = std::move(other._staat);
    }
    return *this;
}

void Beurten::Beurt::geefDoor()
{
    std::shared_ptr<Staat> staat = std::exchange(_staat, {});
    if (!staat)
        return;
    if (staat->wachtend.empty()) {
        staat->bezet = false;
        return;
    }
    // Handed on as it is: nobody else can take the turn before the next one resumes.
    std::shared_ptr<QPromise<void>> volgende = std::move(staat->wachtend.front());
    staat->wachtend.pop_front();
    volgende->finish();
}

QCoro::Task<Beurten::Beurt> Beurten::wacht()
{
    // The state outlives the store: a change that waits may find its store gone when it resumes.
    std::shared_ptr<Staat> staat = _staat;
    if (!staat->bezet) {
        staat->bezet = true;
        co_return Beurt(std::move(staat));
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> aanDeBeurt = promise->future();
    staat->wachtend.push_back(std::move(promise));
    co_await aanDeBeurt;
    co_return Beurt(std::move(staat));
}

} // namespace qm

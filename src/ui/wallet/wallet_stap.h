#pragma once
// Steps of the wallet screens started without waiting (the panel's, the DEV tab's), counted while
// they run, those of screens already gone included: a test waits until none runs before it ends,
// so that no step resumes in a later test through objects of the one that ended.

#include "base/async.h"

#include <QCoroTask>

namespace qm {

inline int walletStappenLopend = 0;

// Runs `step`, counted in `teller` while it runs (a screen may keep a count of its own).
template <typename T>
QCoro::Task<> geteldeStap(QCoro::Task<T> step, int *teller)
{
    ++*teller;
    try {
        co_await std::move(step);
    } catch (...) {
        --*teller;
        throw;
    }
    --*teller;
}

template <typename T>
void startWalletStap(QCoro::Task<T> &&task)
{
    startDetached(geteldeStap(std::move(task), &walletStappenLopend));
}

} // namespace qm

#pragma once
// Steps of the wallet screens started without waiting (the panel's, the DEV tab's), counted while
// they run, those of screens already gone included: a test waits until none runs before it ends,
// so that no step resumes in a later test through objects of the one that ended.

#include "base/async.h"

#include <QCoroTask>

namespace qm {

inline int walletStappenLopend = 0;

template <typename T>
QCoro::Task<> walletStapGeteld(QCoro::Task<T> step)
{
    ++walletStappenLopend;
    try {
        co_await std::move(step);
    } catch (...) {
        --walletStappenLopend;
        throw;
    }
    --walletStappenLopend;
}

template <typename T>
void startWalletStap(QCoro::Task<T> &&task)
{
    startDetached(walletStapGeteld(std::move(task)));
}

} // namespace qm

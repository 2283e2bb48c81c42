/*
 * Puts an unlock screen in front of the shared wallet. Whether it exists, is open and which
 * address it has are read from the wallet at each call; only the busy flag and the last refusal
 * are kept here. The wallet's change signal is passed on as this model's own, and an unlock runs
 * as a detached coroutine that reports through the same signal.
 */
#include "wallet_gate_model.h"

#include "app/stores.h"
#include "base/async.h"
#include "base/error.h"
#include "wallet/wallet.h"

#include <QPointer>

namespace qm {

namespace {

// Drops only the first match, wherever it stands: "Exception: wrong password" becomes "wrong
// password".
QString withoutException(QString text)
{
    const QString prefix = QStringLiteral("Exception: ");
    const qsizetype at = text.indexOf(prefix);
    if (at >= 0)
        text.remove(at, prefix.size());
    return text;
}

} // namespace

WalletGateModel::WalletGateModel(QObject *parent) : QObject(parent), _wallet(&walletOf())
{
    connect(_wallet, &Wallet::changed, this, &WalletGateModel::changed);
}

bool WalletGateModel::hasWallet() const
{
    return _wallet && _wallet->hasWallet();
}

bool WalletGateModel::unlocked() const
{
    return _wallet && _wallet->isOpen();
}

QString WalletGateModel::address() const
{
    return unlocked() ? _wallet->shortAddress() : QString();
}

void WalletGateModel::lock()
{
    if (_wallet)
        _wallet->lock();
}

void WalletGateModel::submit(const QString &password)
{
    if (_busy)
        return;
    // The task guards this model across its wait and catches what the wallet throws.
    startDetached(_submit(password));
}

QCoro::Task<void> WalletGateModel::_submit(QString password)
{
    // The model can be destroyed during the wait, so no member may be touched after it before this
    // pointer is checked.
    QPointer<WalletGateModel> self(this);
    QPointer<Wallet> wallet = _wallet;
    if (!wallet)
        co_return;
    // Set after the wallet check: an early return past this point would leave submit refusing for
    // good.
    _busy = true;
    _status.clear();
    emit changed();
    QString refusal;
    try {
        SecretString secret(password.toStdString());
        password.fill(QLatin1Char(' '));
        co_await wallet->unlock(std::move(secret));
    } catch (const std::exception &e) {
        refusal = withoutException(QString::fromUtf8(e.what()));
    } catch (...) {
        refusal = QStringLiteral("unknown error");
    }
    if (!self)
        co_return;
    _busy = false;
    _status = refusal;
    emit changed();
}

} // namespace qm

#pragma once
// STAND-IN for the wallet panel inside the wallet gate, until the wallet panel is wired in: a
// password and UNLOCK over Wallet.unlock, showing the refusal's own text ("no wallet on this
// device", "wrong password"). Making or restoring a wallet is the wallet panel's.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

namespace qm {

class Wallet;

class WalletGateModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    // The device holds a vault.
    Q_PROPERTY(bool hasWallet READ hasWallet NOTIFY changed)
    Q_PROPERTY(bool unlocked READ unlocked NOTIFY changed)
    // The current account's short address while unlocked.
    Q_PROPERTY(QString address READ address NOTIFY changed)

public:
    explicit WalletGateModel(QObject *parent = nullptr);

    bool busy() const { return _busy; }
    const QString &status() const { return _status; }
    bool hasWallet() const;
    bool unlocked() const;
    QString address() const;

    // Unlocks with the password; the password is not kept.
    Q_INVOKABLE void submit(const QString &password);
    QCoro::Task<void> _submit(QString password);
    Q_INVOKABLE void lock();

Q_SIGNALS:
    void changed();

private:
    QPointer<Wallet> _wallet;
    bool _busy = false;
    QString _status;
};

} // namespace qm

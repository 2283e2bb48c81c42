#pragma once
// The balance claim card: checks the current account's claim against the claim contract on evmd
// and the pasted snapshot document, then sends it (when the new address can pay its gas) or hands
// out the claim calldata for somebody else to send. Every chain call follows a button; state
// changes after the card went away are dropped.

#include "migration/balance_claim.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace qm {

class ApiService;
class OrvaneProvider;
class Wallet;

class ClaimCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The root notifier, whose service of the moment the card uses; the wallet is walletOf().
    Q_PROPERTY(QObject *root READ root WRITE setRoot NOTIFY rootChanged)
    Q_PROPERTY(QString contract READ contract WRITE setContract NOTIFY fieldsChanged)
    Q_PROPERTY(QString snapshot READ snapshot WRITE setSnapshot NOTIFY fieldsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(bool hasStand READ hasStand NOTIFY changed)
    Q_PROPERTY(QString oldAddress READ oldAddress NOTIFY changed)
    Q_PROPERTY(QString newAddress READ newAddress NOTIFY changed)
    // "" without an entry, else the amount with 6 digits and " QUEN".
    Q_PROPERTY(QString amountText READ amountText NOTIFY changed)
    Q_PROPERTY(bool canClaim READ canClaim NOTIFY changed)
    // The gas note and COPY CLAIM CODE instead of CLAIM.
    Q_PROPERTY(bool needsGas READ needsGas NOTIFY changed)
    Q_PROPERTY(QString gasNote READ gasNote NOTIFY changed)

public:
    // Said when a field changes after CHECK (or while it runs): CLAIM goes only after a new CHECK.
    static const QString kChangedText;
    // The wait between receipt requests (2 s; tests shorten it).
    static inline std::chrono::milliseconds pollWait{2000};

    explicit ClaimCardModel(QObject *parent = nullptr);
    ~ClaimCardModel() override;

    QObject *root() const;
    void setRoot(QObject *root);
    // For tests and hosts without a root notifier: the wallet and the service to use.
    void use(Wallet *wallet, std::shared_ptr<ApiService> api);

    const QString &contract() const { return _contract; }
    void setContract(const QString &text);
    const QString &snapshot() const { return _snapshot; }
    void setSnapshot(const QString &text);
    bool busy() const { return _busy; }
    const QString &status() const { return _status; }
    bool hasStand() const { return _stand.has_value(); }
    QString oldAddress() const;
    QString newAddress() const;
    QString amountText() const;
    bool canClaim() const;
    bool needsGas() const;
    QString gasNote() const;

    Q_INVOKABLE void check();
    Q_INVOKABLE void claim();
    // Puts the stand's calldata on the clipboard.
    Q_INVOKABLE void copyCode();

    QCoro::Task<void> _check();
    QCoro::Task<void> _claim();

Q_SIGNALS:
    void rootChanged();
    void fieldsChanged();
    void changed();

private:
    std::optional<WalletKey> key() const;
    std::shared_ptr<ApiService> api() const;
    RpcFunctie rpc() const;
    void set(bool busy, const QString &status);
    void _veldGewijzigd();

    QPointer<OrvaneProvider> _root;
    QPointer<Wallet> _wallet;
    std::shared_ptr<ApiService> _api;
    QString _contract;
    QString _snapshot;
    bool _busy = false;
    QString _status;
    std::optional<ClaimStand> _stand;
};

// The market-lane card: switches the market between the own node and evmd and sets the evmd
// market address.
class MarktBaanModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    // "qm-node" or "ruza".
    Q_PROPERTY(QString lane READ lane NOTIFY changed)
    Q_PROPERTY(QString intro READ intro NOTIFY changed)

public:
    // Loads the stored lane and address, then fills the field.
    explicit MarktBaanModel(QObject *parent = nullptr);

    const QString &address() const { return _address; }
    void setAddress(const QString &text);
    const QString &status() const { return _status; }
    QString lane() const;
    QString intro() const;

    Q_INVOKABLE void onRuza();
    Q_INVOKABLE void onQmNode();
    QCoro::Task<void> _load();
    QCoro::Task<void> _zet(bool ruza);

Q_SIGNALS:
    void changed();
    void loaded();

private:
    QString _address;
    QString _status;
};

} // namespace qm

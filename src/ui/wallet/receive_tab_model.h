#pragma once
// The RECEIVE tab's state: the open address of the selected chain, on the own chain the private
// address and the payments found on the user's own one-time addresses. Over Tor on the own chain
// the private address comes first and the open one is marked as the weaker choice. Copying,
// scanning and moving are the panel's: the model reports them.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace qm {

class StealthBook;
struct FoundPayment;

class ReceiveTabModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // ---- inputs ----
    // The open address as the chain writes it (the readable form on the own chain).
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY changed)
    Q_PROPERTY(QString chainName READ chainName WRITE setChainName NOTIFY changed)
    Q_PROPERTY(bool ownChain READ ownChain WRITE setOwnChain NOTIFY changed)
    Q_PROPERTY(QString accountName READ accountName WRITE setAccountName NOTIFY changed)
    // The current account's "qmkm1" address; "" while the wallet is locked.
    Q_PROPERTY(QString metaAddress READ metaAddress WRITE setMetaAddress NOTIFY changed)
    Q_PROPERTY(QObject *stealthBook READ stealthBook WRITE setStealthBook NOTIFY changed)
    // The route flag: the last own-chain call went over the onion service.
    Q_PROPERTY(bool viaOnion READ viaOnion WRITE setViaOnion NOTIFY changed)

    // ---- what the view shows ----
    Q_PROPERTY(bool privateFirst READ privateFirst NOTIFY changed)
    Q_PROPERTY(bool softOpen READ privateFirst NOTIFY changed)
    Q_PROPERTY(QString openHeading READ openHeading NOTIFY changed)
    Q_PROPERTY(QString addressChunks READ addressChunks NOTIFY changed)
    Q_PROPERTY(bool privateShown READ privateShown NOTIFY changed)
    Q_PROPERTY(QString metaChunks READ metaChunks NOTIFY changed)
    Q_PROPERTY(bool foundShown READ foundShown NOTIFY changed)
    Q_PROPERTY(QString scannedText READ scannedText NOTIFY changed)
    Q_PROPERTY(QString stealthError READ stealthError NOTIFY changed)
    // [{address, short, balance ("0.0000 QUEN"), empty, detail}]
    Q_PROPERTY(QVariantList found READ found NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
    Q_PROPERTY(QString scanCaption READ scanCaption NOTIFY changed)
    Q_PROPERTY(QString moveCaption READ moveCaption NOTIFY changed)

public:
    explicit ReceiveTabModel(QObject *parent = nullptr);

    const QString &address() const { return _address; }
    void setAddress(const QString &v) { set(_address, v); }
    const QString &chainName() const { return _chainName; }
    void setChainName(const QString &v) { set(_chainName, v); }
    bool ownChain() const { return _ownChain; }
    void setOwnChain(bool v) { set(_ownChain, v); }
    const QString &accountName() const { return _accountName; }
    void setAccountName(const QString &v) { set(_accountName, v); }
    const QString &metaAddress() const { return _metaAddress; }
    void setMetaAddress(const QString &v) { set(_metaAddress, v); }
    QObject *stealthBook() const;
    void setStealthBook(QObject *book);
    bool viaOnion() const { return _viaOnion; }
    void setViaOnion(bool v) { set(_viaOnion, v); }

    bool privateFirst() const { return _viaOnion && _ownChain; }
    QString openHeading() const;
    QString addressChunks() const;
    bool privateShown() const { return !_metaAddress.isEmpty(); }
    QString metaChunks() const;
    bool foundShown() const { return _ownChain && privateShown(); }
    QString scannedText() const;
    QString stealthError() const;
    QVariantList found() const;
    QString emptyTitle() const;
    QString emptyText() const;
    bool scanning() const;
    QString scanCaption() const { return scanning() ? QStringLiteral("SCANNING…") : QStringLiteral("SCAN FOR PAYMENTS"); }
    QString moveCaption() const { return QStringLiteral("MOVE TO ") + _accountName.toUpper(); }

    // A found payment's row.
    static QVariantMap rowOf(const FoundPayment &payment);

    Q_INVOKABLE void copyAddress() { Q_EMIT copyAsked(_address, QStringLiteral("address copied")); }
    Q_INVOKABLE void copyMeta() { Q_EMIT copyAsked(_metaAddress, QStringLiteral("private address copied")); }
    Q_INVOKABLE void copyFound(const QString &address) { Q_EMIT copyAsked(address, QStringLiteral("address copied")); }
    Q_INVOKABLE void scan();
    Q_INVOKABLE void move(const QString &address) { Q_EMIT moveAsked(address); }
    Q_INVOKABLE void movePrivately(const QString &address) { Q_EMIT movePrivatelyAsked(address); }

Q_SIGNALS:
    void changed();
    void copyAsked(const QString &text, const QString &message);
    void scanAsked();
    // A found payment, by its one-time address.
    void moveAsked(const QString &address);
    void movePrivatelyAsked(const QString &address);

private:
    template <typename T>
    void set(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT changed();
    }

    QString _address;
    QString _chainName;
    bool _ownChain = false;
    QString _accountName;
    QString _metaAddress;
    bool _viaOnion = false;
    QPointer<StealthBook> _stealth;
    QMetaObject::Connection _stealthListener;
};

} // namespace qm

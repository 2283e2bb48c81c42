#pragma once
// The ASSETS tab's state: what the current account holds on the selected chain (the coin, the
// followed tokens or the Solana token accounts) and, on the own chain, the collectibles found in
// the transfer log. It is given its inputs by the panel (or a test) and rebuilds its texts and
// rows whenever an input changes or either book notifies. The token and market actions are only
// reported: the panel opens its sheets.

#include "wallet/token.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

namespace qm {

class NftBook;

class AssetsTabModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // ---- inputs ----
    Q_PROPERTY(QObject *tokenBook READ tokenBook WRITE setTokenBook NOTIFY changed)
    Q_PROPERTY(QObject *nftBook READ nftBook WRITE setNftBook NOTIFY changed)
    // The coin's balance text; "" while it is not read.
    Q_PROPERTY(QString balance READ balance WRITE setBalance NOTIFY changed)
    Q_PROPERTY(QString symbol READ symbol WRITE setSymbol NOTIFY changed)
    // The chain's name in capitals.
    Q_PROPERTY(QString chainName READ chainName WRITE setChainName NOTIFY changed)
    Q_PROPERTY(bool ownChain READ ownChain WRITE setOwnChain NOTIFY changed)
    Q_PROPERTY(bool followsTokens READ followsTokens WRITE setFollowsTokens NOTIFY changed)
    Q_PROPERTY(bool hasMarket READ hasMarket WRITE setHasMarket NOTIFY changed)
    // The token accounts of a Solana address: [{address, symbol, name, amount}], amounts as text.
    Q_PROPERTY(QVariantList solanaTokens READ solanaTokens WRITE setSolanaTokens NOTIFY changed)

    // ---- what the view shows ----
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString coinAmount READ coinAmount NOTIFY changed)
    // The followed tokens: [{address, symbol, name, amount}]; a balance the book lacks is "—".
    Q_PROPERTY(QVariantList tokenRows READ tokenRows NOTIFY changed)
    Q_PROPERTY(QString tokenError READ tokenError NOTIFY changed)
    // Why the last long-press removal was refused (the list could not be stored); "" otherwise.
    Q_PROPERTY(QString tokenRefusal READ tokenRefusal NOTIFY changed)
    Q_PROPERTY(QString readingNote READ readingNote NOTIFY changed)
    Q_PROPERTY(bool tapHint READ tapHint NOTIFY changed)
    Q_PROPERTY(QString noMarketText READ noMarketText NOTIFY changed)
    Q_PROPERTY(QString oneLineText READ oneLineText NOTIFY changed)
    Q_PROPERTY(QString nftWhyTitle READ nftWhyTitle NOTIFY changed)
    Q_PROPERTY(QString nftError READ nftError NOTIFY changed)
    // The collectibles: [{title, contract, number}].
    Q_PROPERTY(QVariantList nfts READ nfts NOTIFY changed)
    // The empty block's title and text; "" when there are items.
    Q_PROPERTY(QString nftEmptyTitle READ nftEmptyTitle NOTIFY changed)
    Q_PROPERTY(QString nftEmptyText READ nftEmptyText NOTIFY changed)
    Q_PROPERTY(bool nftBusy READ nftBusy NOTIFY changed)
    Q_PROPERTY(QString findCaption READ findCaption NOTIFY changed)

public:
    static inline const QString kDash = QStringLiteral("—");
    explicit AssetsTabModel(QObject *parent = nullptr);

    QObject *tokenBook() const;
    void setTokenBook(QObject *book);
    QObject *nftBook() const;
    void setNftBook(QObject *book);
    const QString &balance() const { return _balance; }
    void setBalance(const QString &v) { set(_balance, v); }
    const QString &symbol() const { return _symbol; }
    void setSymbol(const QString &v) { set(_symbol, v); }
    const QString &chainName() const { return _chainName; }
    void setChainName(const QString &v) { set(_chainName, v); }
    bool ownChain() const { return _ownChain; }
    void setOwnChain(bool v) { set(_ownChain, v); }
    bool followsTokens() const { return _followsTokens; }
    void setFollowsTokens(bool v) { set(_followsTokens, v); }
    bool hasMarket() const { return _hasMarket; }
    void setHasMarket(bool v) { set(_hasMarket, v); }
    const QVariantList &solanaTokens() const { return _solanaTokens; }
    void setSolanaTokens(const QVariantList &v) { set(_solanaTokens, v); }

    QString heading() const { return QStringLiteral("ASSETS ON ") + _chainName; }
    QString coinAmount() const { return _balance.isEmpty() ? kDash : _balance; }
    QVariantList tokenRows() const;
    QString tokenError() const;
    const QString &tokenRefusal() const { return _tokenRefusal; }
    QString readingNote() const;
    bool tapHint() const;
    QString noMarketText() const;
    QString oneLineText() const;
    QString nftWhyTitle() const { return QStringLiteral("why this is empty on ") + _chainName; }
    QString nftError() const;
    QVariantList nfts() const;
    QString nftEmptyTitle() const;
    QString nftEmptyText() const;
    bool nftBusy() const;
    QString findCaption() const { return nftBusy() ? QStringLiteral("READING…") : QStringLiteral("FIND WHAT I OWN"); }

    // A tap on a token row (followed or Solana): reported with the token's address.
    Q_INVOKABLE void openToken(const QString &address);
    // A long press on a followed token: the book stops following it (a built-in one stays away).
    Q_INVOKABLE void removeToken(const QString &address);
    Q_INVOKABLE void openMarket() { Q_EMIT marketAsked(); }
    // FIND WHAT I OWN: reported unless a scan runs.
    Q_INVOKABLE void scanNfts();
    Q_INVOKABLE void followToken() { Q_EMIT followAsked(); }

Q_SIGNALS:
    void changed();
    void tokenAsked(const QString &address);
    void marketAsked();
    void nftScanAsked();
    void followAsked();

private:
    template <typename T>
    void set(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT changed();
    }

    QPointer<TokenBook> _tokens;
    QPointer<NftBook> _nfts;
    QMetaObject::Connection _tokensListener;
    QMetaObject::Connection _nftsListener;
    QCoro::Task<> _removeToken(TokenInfo token);

    QString _balance;
    QString _symbol;
    QString _chainName;
    QString _tokenRefusal;
    bool _ownChain = false;
    bool _followsTokens = false;
    bool _hasMarket = false;
    QVariantList _solanaTokens;
};

} // namespace qm

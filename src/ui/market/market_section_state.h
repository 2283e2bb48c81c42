#pragma once
// The MARKET section's state (MarketSection.qml binds it): which market book is shown (the lane in
// use and the flavour the onion route gives), keeping that book in step with the chain (the chain
// check, discovery over the feed's contract accounts or the stored evmd address, the read), and
// the values the header and the empty states show. It runs no timer: the view asks for a sync
// after its first frame, on pull and on REFRESH, and the feed's changes lay it out again.
//
// Every step that waited checks that the state still exists before it changes anything.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

#include <optional>

namespace qm {

class ChainFeed;
class KetenBaan;
struct Listing;
class MarketBook;
class OrvaneProvider;
class Wallet;

class MarketSectionState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // The root notifier (its service makes the books) and the app's one wallet.
    Q_PROPERTY(QObject *root READ root WRITE setRoot NOTIFY changed)
    Q_PROPERTY(QObject *wallet READ wallet WRITE setWallet NOTIFY changed)
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY changed)
    // Empty hides the status line.
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool verborgen READ verborgen NOTIFY changed)
    // The header card: see hero() for its members.
    Q_PROPERTY(QVariantMap hero READ hero NOTIFY changed)
    // The section shown while no contract is known: see absent().
    Q_PROPERTY(QVariantMap absent READ absent NOTIFY changed)
    // BROWSE: the listings for sale as cards in the buying view (see _listingCard).
    Q_PROPERTY(QVariantList forSale READ forSale NOTIFY changed)

public:
    explicit MarketSectionState(QObject *parent = nullptr);
    ~MarketSectionState() override;

    QObject *root() const;
    void setRoot(QObject *root);
    QObject *wallet() const;
    void setWallet(QObject *wallet);
    // For tests and hosts without a QML root: this root notifier and this feed.
    void use(OrvaneProvider *root, ChainFeed *feed, Wallet *wallet);

    int tab() const { return _tab; }
    void setTab(int tab);
    const QString &status() const { return _status; }
    bool busy() const { return _busy; }

    // The book of the lane in use and the flavour the route gives; none without a root.
    MarketBook *book() const;
    // The onion route is in use and the lane allows a hidden market.
    bool verborgen() const;
    // The lane's coin, "QUEN" on both lanes.
    QString munt() const;
    // The addresses discovery is given on a lane that finds its market among the feed's contract
    // accounts, joined by commas: every account with a code size above 0.
    QString kandidaten() const;
    const QString &laatsteKandidaten() const { return _laatsteKandidaten; }

    // Lane, chain check, discovery while no contract is known, the read.
    Q_INVOKABLE void sync();
    QCoro::Task<void> _sync();
    // A new sync when the feed shows another set of contract accounts while no market is known.
    Q_INVOKABLE void searchAgainIfNeeded();

    // {title, subtitle, badge, badgeRed (no contract), forSale, yourOrders, toAnswer, hidden,
    //  cleared (the note of a book that was thrown away, or ""), error (the read's failure note)}
    QVariantMap hero() const;
    // {unanswered, label, text, note (the count of contracts that did not answer, or ""),
    //  error (what came back, or ""), lookAgain (the button shows), looking}
    QVariantMap absent() const;

    QVariantList forSale() const;
    // One listing's card: {id, title, price, coin, inToken, category, description, window, seller,
    // yours, standing, standingGood, stock, dim, lit, chatId, canBuy}; canBuy only in the buying
    // view, for an open listing with stock that is not the user's own.
    QVariantMap _listingCard(const Listing &listing, bool buying) const;
    // "TOKEN" for a listing paid in a token, else the lane's coin.
    QString _munt(const Listing &listing) const;

    // The trading address: in the hidden market the shop address (market address 0), in the open
    // market the current account's address on the lane; "" while the wallet is locked.
    QString _handelsadres() const;
    // The own-chain addresses of market keys 0 to 7, worked out once while the wallet is open.
    QStringList _marktAdressen() const;
    // The addresses this screen buys from: the order addresses in the hidden market, the trading
    // address in the open market.
    QStringList _mijnKoopAdressen() const;

Q_SIGNALS:
    void changed();

private:
    void _follow(MarketBook *book);

    QPointer<OrvaneProvider> _root;
    QPointer<ChainFeed> _feed;
    QPointer<Wallet> _wallet;
    QPointer<MarketBook> _followed;
    int _tab = 0;
    QString _status;
    bool _busy = false;
    QString _laatsteKandidaten;
    mutable QStringList _adressen;
};

} // namespace qm

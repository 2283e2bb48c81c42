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

#include "crypto/hex.h"
#include "crypto/wallet_key.h"
#include "crypto/chat_identity.h"
#include "market/bestelbericht.h"
#include "services/route.h"
#include "wallet/pool_actions.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace qm {

class ChainFeed;
class ChatBook;
struct ChatMessage;
class KetenBaan;
struct Listing;
struct ListingCard;
class MarketListings;
struct Standing;
class MarketBook;
struct Order;
class OpenVraag;
class OrvaneProvider;
class Wallet;

class MarketSectionState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // The root notifier (its service makes the books) and the app's one wallet.
    Q_PROPERTY(QObject *root READ root WRITE setRoot NOTIFY changed)
    Q_PROPERTY(QObject *wallet READ wallet WRITE setWallet NOTIFY changed)
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY changed)
    // Empty hides the status line. A status that speaks of one market's orders shows only while
    // the screen shows that market.
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool verborgen READ verborgen NOTIFY changed)
    // The book knows its contract: the tabs show; otherwise why it is empty.
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    // The lane's coin ("QUEN").
    Q_PROPERTY(QString coin READ munt NOTIFY changed)
    // The own chain is reached over the onion: the route banner shows, with routeLine.
    Q_PROPERTY(bool torInUse READ torInUse NOTIFY changed)
    Q_PROPERTY(QString routeLine READ routeLine NOTIFY changed)
    // The header card: see hero() for its members.
    Q_PROPERTY(QVariantMap hero READ hero NOTIFY changed)
    // The section shown while no contract is known: see absent().
    Q_PROPERTY(QVariantMap absent READ absent NOTIFY changed)
    // BROWSE: the listings for sale as cards in the buying view (see _listingCard), one row each
    // (role "card"), and how many there are.
    Q_PROPERTY(QObject *forSaleModel READ forSaleModel CONSTANT)
    Q_PROPERTY(int forSaleCount READ forSaleCount NOTIFY listingsChanged)
    // The trading address's balance as text ("" until read, or when the read failed) and the
    // address it belongs to.
    Q_PROPERTY(QString balanceText READ balanceText NOTIFY changed)
    Q_PROPERTY(QString balanceAddress READ balanceAddress NOTIFY changed)
    // Coin left on the order addresses of hidden purchases: [{address, short, amount}].
    Q_PROPERTY(QVariantList leftovers READ leftovers NOTIFY changed)
    // ORDERS: my orders as order cards in the buyer's view; SELLING: the paid sales to answer
    // (seller's view) and my listings (not the buying view). See _orderCard.
    Q_PROPERTY(QVariantList myOrders READ myOrders NOTIFY changed)
    Q_PROPERTY(QVariantList toAnswer READ toAnswer NOTIFY changed)
    Q_PROPERTY(QVariantList myListings READ myListings NOTIFY changed)
    // No current account: ORDERS and SELLING show the locked notice.
    Q_PROPERTY(bool locked READ locked NOTIFY changed)
    // The "YOU TRADE HERE AS" section: see identity().
    Q_PROPERTY(QVariantMap identity READ identity NOTIFY changed)
    // The screen's text fields (the SELLING form and the buy message). The form is begun when its
    // first text is typed: it takes the market it was begun in then (see _formulier).
    Q_PROPERTY(QString nameText READ nameText WRITE setNameText NOTIFY changed)
    Q_PROPERTY(QString descriptionText READ descriptionText WRITE setDescriptionText NOTIFY changed)
    Q_PROPERTY(QString categoryText READ categoryText WRITE setCategoryText NOTIFY changed)
    Q_PROPERTY(QString priceText READ priceText WRITE setPriceText NOTIFY changed)
    Q_PROPERTY(QString stockText MEMBER _voorraad NOTIFY changed)
    // Whom the SELLING form puts its item up as: "your hidden shop · qmk1…, through Tor", or the
    // account ("name · qmk1…, in the open market").
    Q_PROPERTY(QString listingIdentity READ listingIdentity NOTIFY changed)
    Q_PROPERTY(QString buyMessage MEMBER _koopBericht NOTIFY changed)
    Q_PROPERTY(QString refundDaysText MEMBER _terugDagen NOTIFY changed)
    // The one open question (a dialog the view shows and answers with answerDialog):
    // {title, text, yes, no}; empty while none is open.
    Q_PROPERTY(QVariantMap dialog READ dialog NOTIFY changed)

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
    QString status() const;
    const QString &buyMessage() const { return _koopBericht; }
    const QString &nameText() const { return _naam; }
    void setNameText(const QString &text) { _zetVeld(_naam, text); }
    const QString &descriptionText() const { return _omschrijving; }
    void setDescriptionText(const QString &text) { _zetVeld(_omschrijving, text); }
    const QString &categoryText() const { return _categorie; }
    void setCategoryText(const QString &text) { _zetVeld(_categorie, text); }
    const QString &priceText() const { return _prijs; }
    void setPriceText(const QString &text) { _zetVeld(_prijs, text); }
    QString listingIdentity() const;
    void setBuyMessage(const QString &text)
    {
        _koopBericht = text;
        Q_EMIT changed();
    }
    bool busy() const { return _bezig > 0; }

    // The book of the lane in use and the flavour the route gives; none without a root.
    MarketBook *book() const;
    // The onion route is in use and the lane allows a hidden market.
    bool verborgen() const;
    bool ready() const;
    bool torInUse() const;
    QString routeLine() const;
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
    QObject *forSaleModel() const;
    int forSaleCount() const;
    // One listing's card: {id, title, price, coin, inToken, category, description, window, seller,
    // yours, standing, standingGood, stock, dim, lit, chatId, canBuy}; canBuy only in the buying
    // view, for an open listing with stock that is not the user's own.
    QVariantMap _listingCard(const Listing &listing, bool buying) const;
    QVariantMap _listingCard(const Listing &listing, bool buying, const Standing &standing) const;
    // "TOKEN" for a listing paid in a token, else the lane's coin.
    QString _munt(const Listing &listing) const;
    // An address of the market's lane as the wallet writes it, shortened: the own chain's in its
    // qmk1 form, the evmd lane's as 0x.
    QString _adresKort(const QString &address) const;
    // A failure of a market action before the chain had its transaction, as said: the node's
    // words for a short balance in plain ones, and that nothing was sent.
    static QString _nietsVerzonden(const std::exception &e);
    // The status after a send failed: `vertrekt` once the transaction was handed to the chain,
    // `verzonden` once the chain took it.
    static QString _naVerzenden(const std::exception &e, bool vertrekt, bool verzonden);

    // The trading address: in the hidden market the shop address (market address 0), in the open
    // market the current account's address on the lane; "" while the wallet is locked.
    QString _handelsadres() const;
    // The own-chain addresses of market keys 0 to 7, worked out once while the wallet is open.
    QStringList _marktAdressen() const;
    // The addresses this screen buys from: the order addresses in the hidden market, the trading
    // address in the open market.
    QStringList _mijnKoopAdressen() const;
    // The current account's address on the lane (the screen's, or `lane`); none while the wallet
    // is locked.
    std::optional<QString> _mijnAdres() const;
    std::optional<QString> _mijnAdres(const KetenBaan &lane) const;
    // The shop key (market key 0) in the hidden market (`verborgen`); none in the open market or
    // while locked.
    std::optional<WalletKey> _handelssleutel(bool verborgen) const;
    // Pool actions on the feed's chain id and gas price for the own chat identity; none while
    // the wallet is locked.
    std::optional<PoolActions> _potActies() const;

    // The market an action was begun in, taken once as the user acts (a sheet or a dialog opens,
    // a button is pressed): its book and lane, and whether it is the hidden market. The action
    // goes by it to its end whatever route the screen's later calls take: the contract, the key
    // that signs (the shop's or an order address's in the hidden market, the account's in the
    // open one), the chat identity of its note, and the route of every call it makes (through Tor
    // alone in the hidden market).
    struct MarktWeg {
        QPointer<MarketBook> book;
        const KetenBaan *lane = nullptr;
        bool verborgen = false;
        // The route of every call the action makes: through Tor alone in the hidden market.
        Route route() const { return verborgen ? Route::torOnly : Route::ordinary; }
    };
    MarktWeg _weg() const;
    // The address an action in the market `weg` trades as: the shop's in the hidden market, the
    // current account's on the lane in the open one; "" while locked.
    QString _handelsadres(const MarktWeg &weg) const;
    // The market the SELLING form was begun in and the trading address it lists under then ("":
    // the wallet was locked; taken at the press). A listing goes by it, whatever the screen shows
    // by the press: through Tor alone from the hidden shop, or not at all.
    struct Formulier {
        MarktWeg weg;
        QString adres;
    };
    // Sets one text of the SELLING form: the form is begun (the market taken) when it was empty,
    // and forgets its market when it is empty again.
    void _zetVeld(QString &veld, const QString &text);
    bool _formulierLeeg() const;
    // Why an action that goes by `route` can no longer go its way ("" while it can): it must go
    // through Tor, and this device has no way into Tor now. Nothing of it goes by another route
    // instead.
    static QString _wegDicht(Route route);

    // ---- sending and funding (market_section_tx.cpp)

    static constexpr std::int64_t kGas = 250000;
    static constexpr int kBonPogingen = 12;
    static constexpr int kPotPogingen = 10;
    // The smallest gas top-up of the shop address, in pool units (0.1 QUEN).
    static constexpr std::int64_t kWinkelVulling = 100000;
    static constexpr std::int64_t kOverboekGas = 21000;
    // The wait between two receipt or balance polls, and after a sweep (tests shorten them).
    static inline std::chrono::milliseconds _wacht{2000};
    static inline std::chrono::milliseconds _veegWacht{4000};
    // Steps started without waiting, counted while they run: a test waits for 0 before it ends.
    static int lopend();

    // Sends one market transaction in the market `weg` (the screen's market now when none is
    // given); true when it was mined with success (and the screen synced). Signed by `metSleutel`,
    // else the shop key in the hidden market, else the current account; every failure goes to the
    // status text.
    QCoro::Task<bool> _call(QString data, QString label, std::int64_t gas = kGas,
                            std::optional<WalletKey> metSleutel = std::nullopt, BigInt value = 0,
                            std::optional<MarktWeg> weg = std::nullopt);
    // The lane's gas price: the feed's minimum, on evmd the node's own after its chain id is checked.
    QCoro::Task<BigInt> _gasPrijs(ChainFeed *feed, const KetenBaan &lane);
    BigInt feedGasPrijs() const;
    // An address's balance on the node path `pad`, asked by `route`.
    QCoro::Task<std::optional<BigInt>> _saldoOfNull(QString address, QString pad, Route route);
    QCoro::Task<BigInt> _saldoVan(QString address, QString pad, Route route);
    // Offers to fill the shop address with the smallest pool denomination that covers what is
    // short, from the pool or in the open; true when it was filled.
    QCoro::Task<bool> _vulWinkelBij(QString address, BigInt have, BigInt need);
    QCoro::Task<bool> _vulOpenBij(QString address, BigInt amount);
    QCoro::Task<bool> _vulUitDePot(QString address, std::int64_t units);
    QCoro::Task<void> _leesHandelsSaldo();
    QCoro::Task<void> _leesRestjes();
    QCoro::Task<void> _veegRestjes();
    Q_INVOKABLE void sweepLeftovers();

    const QString &balanceText() const { return _saldoTekst; }
    const QString &balanceAddress() const { return _saldoAdres; }
    bool balanceReading() const { return _saldoLeest; }
    QVariantList leftovers() const;
    const std::vector<std::pair<QString, BigInt>> &restjes() const { return _restjes; }

    // ---- order notes

    // Asks for a note to the seller of one of the user's orders and sends it sealed, from the
    // order identity of the slot that paid (the own identity for an order in the open market),
    // then records it in the chat store.
    QCoro::Task<void> _berichtBijBestelling(Order order);
    Q_INVOKABLE void messageSeller(qint64 orderId);
    // The notes of an order for its card: {rows: [{mine, from, text}] (the first four, oldest
    // first, the head taken off; `from` names who wrote it), more: "and N more, in CHAT" or ""}.
    // Only notes from the other side of the order: on the buyer's card the chat id on the listing,
    // on the seller's (`seller`) the writers the order's buyer vouched for; never one whose tag
    // failed, one from a group, or one that only names the order.
    QVariantMap _bestelBerichten(const Order &order, bool seller) const;
    std::vector<ChatMessage> _notenVan(const Order &order, bool seller) const;
    // The key of this wallet that pays from `buyer` (an order address, or the current account's
    // address on the lane); none when it holds none. It signs the proof of an order's notes
    // (Bestelbericht::bewijs).
    std::optional<WalletKey> _koperSleutel(const QString &buyer) const;
    // Reads the messenger for every identity of the wallet (the own one, the order identities and
    // the hidden shop's) through the chat store by `route` (the market's), so that the notes of the
    // orders come in without the chat screen.
    QCoro::Task<void> _leesBerichten(Route route);
    // What a note needs of the feed now.
    FeedStand _feedStand() const;

    // ---- cards and identities

    QVariantList myOrders() const;
    QVariantList toAnswer() const;
    QVariantList myListings() const;
    bool locked() const { return !_mijnAdres().has_value(); }
    // {shown, hidden, name (the open market's "name · 0x1234…abcd" or the short address), address,
    //  balance ("—" while unknown), leftoversText} for the identity section.
    QVariantMap identity() const;
    // An order's card: {id, title, price, coin, paid, state, party, notes, button}; `seller`: the
    // seller's view.
    QVariantMap _orderCard(const Order &order, std::int64_t now, bool seller) const;
    QString _stateLine(const Order &order, std::int64_t now, bool seller) const;
    // A listing's title as the seller wrote it, as it may be shown (toonNaam); `none` when that
    // leaves nothing.
    static QString _titel(const ListingCard &card, const QString &none);
    // The time the order cards are read against: the chain's latest block time, the device's
    // clock while the chain has not given it.
    std::int64_t _nu() const;
    // "TOKEN" when the order's listing takes a token, else the lane's coin.
    QString _muntVan(const Order &order) const;
    // The user's own chat id; "" while the wallet is locked.
    QString _chatId() const;
    // The hidden shop's chat id (ChatIdentity::voorWinkel), which its new listings carry; "" while
    // the wallet is locked.
    QString _winkelChatId() const;
    // The first buy slot (1 to 7) whose market address bought nothing in the book (the screen's,
    // or `b`); none when all were used or the wallet is locked.
    std::optional<int> _vrijKoopNummer() const;
    std::optional<int> _vrijKoopNummer(const MarketBook *b) const;
    // The refund days as seconds; none after setting the status text.
    std::optional<std::int64_t> _venterInSeconden(const QString &days);

    // ---- the actions
    Q_INVOKABLE void buy(qint64 listingId);
    Q_INVOKABLE void putUp();
    Q_INVOKABLE void change(qint64 listingId);
    Q_INVOKABLE void refund(qint64 orderId);
    Q_INVOKABLE void diagnose();
    Q_INVOKABLE void copyTradingAddress();
    Q_INVOKABLE void copyChatId(qint64 listingId);
    // Starts the trading balance read when the card shows another address's balance.
    Q_INVOKABLE void readBalanceIfNeeded();
    // A field of the open dialog (the change dialog's "price", "stock", "days", "open").
    Q_INVOKABLE void setDialogField(const QString &name, const QVariant &value);

    QCoro::Task<void> _buy(Listing listing);
    // Finds the new order of `address` for the listing in the market it was bought in, and sends
    // the buy message to its seller. Once started it runs to its end without the screen: the
    // order is paid, and its message is found, sent and recorded in the chat store even when the
    // screen went; only the screen's own state is then left alone.
    QCoro::Task<void> _meldAanVerkoper(Listing listing, QString address, ChatIdentity identity,
                                       std::optional<std::int64_t> bestelling, MarktWeg weg);
    QCoro::Task<void> _betaalTerug(Order order);
    QCoro::Task<void> _list();
    QCoro::Task<void> _change(Listing listing);
    QCoro::Task<void> _diagnose();
    static constexpr std::int64_t kLijstGas = 600000;
    static constexpr std::int64_t kKoopGas = 350000;
    static constexpr int kZoekPogingen = 3;
    static inline std::chrono::milliseconds _zoekWacht{3000};

    // ---- questions
    QVariantMap dialog() const { return _dialoog; }
    // Closes the open question: yes, or no (a dismissed dialog is no).
    Q_INVOKABLE void answerDialog(bool yes);
    // Opens a question and waits for its answer; false when another is open or the screen goes.
    // `weigerJa`, when given, is asked at yes: a text keeps the question open with it as its
    // "refusal" (the yes is not given), "" lets the yes through.
    QCoro::Task<bool> _vraag(QVariantMap dialog, std::function<QString()> weigerJa = {});

Q_SIGNALS:
    void changed();
    // BROWSE's rows were brought up to date (the book or the wallet changed, or a tick of the feed
    // changed the trading address or coin): forSaleCount may differ.
    void listingsChanged();
    // The status says something (also the same refusal again): the view brings it into sight,
    // where the user pressed a button far down the page.
    void statusSaid();

private:
    void _follow(MarketBook *book);
    // A tick of the feed: the route may have changed the book in use.
    void _opFeed();
    // The book notified: BROWSE's rows first, then everything that reads them.
    void _opBoek();
    // The wallet changed: what was worked out from its seed goes.
    void _opWallet();
    void _volgChat() const;
    // BROWSE's rows brought up to the book (only what changed is made again).
    void _verversAanbod();
    // A price on a card in the coin or `token` it is paid in: at the token's decimals as the chain
    // told them, "…" until it has (_vraagDecimalen asks).
    QString _prijsKaart(const BigInt &units, const QString &token) const;
    // Asks the chain, once per book and token, how the tokens of the book's listings count; the
    // cards are made again when it answers.
    void _vraagDecimalen();
    QCoro::Task<void> _leesDecimalen(MarketBook *book, QString token);
    std::set<std::pair<const MarketBook *, QString>> _decimalenGevraagd;
    // What every card depends on beside its listing: the book, the trading address, the coin.
    QString _aanbodContext() const;
    void _zetStatus(const QString &status);
    // A status about what was done in `markt` (an order placed there): said only while the
    // screen shows that market, and again when it comes back.
    void _zetStatusVan(const MarketBook *markt, const QString &status);
    // Holds the section busy while it lives. An action holds it from the press to its end, and a
    // step inside one (a send, a top-up, a payout) holds it too, so the buttons never come back
    // between its steps or while another step's send is on its way. Made inside the coroutine, it
    // ends with it, whichever way that ends.
    class Bezig {
    public:
        explicit Bezig(MarketSectionState *state);
        ~Bezig();
        Bezig(const Bezig &) = delete;
        Bezig &operator=(const Bezig &) = delete;

    private:
        QPointer<MarketSectionState> _state;
    };
    // The own lane signs with the feed's chain id, 0 until the feed's first answer: refuse then.
    // `lane`: the lane the transaction is signed for.
    bool _ketenKlaar(const KetenBaan &lane);
    // Starts a counted step.
    void _start(QCoro::Task<void> &&step);

    QPointer<OrvaneProvider> _root;
    QPointer<ChainFeed> _feed;
    QPointer<Wallet> _wallet;
    QPointer<MarketBook> _followed;
    QPointer<ChatBook> _gevolgdeChat;
    // The identities the notes are read with, worked out once per unlock.
    struct Identiteiten;
    std::shared_ptr<const Identiteiten> _identiteiten;
    // A hash of the seed of the wallet the section last followed ("" while locked).
    QString _walletVan;
    QString _welkeWallet() const;
    // The sell form and the note for a seller, kept for the open wallet when the screen goes and
    // taken again by the next screen on it.
    void _bewaarConcept();
    void _neemConcept();
    MarketListings *_aanbod = nullptr;
    int _tab = 0;
    QString _status;
    // The market _status speaks of; none: it holds whatever market shows.
    std::optional<QPointer<const MarketBook>> _statusVan;
    int _bezig = 0;
    QString _laatsteKandidaten;
    mutable QStringList _adressen;
    QString _saldoTekst;
    QString _saldoAdres;
    bool _saldoLeest = false;
    std::vector<std::pair<QString, BigInt>> _restjes;
    QVariantMap _dialoog;
    QVariantMap _dialoogVelden;
    std::shared_ptr<OpenVraag> _open;
    std::function<QString()> _weigerJa;
    std::optional<Formulier> _formulier;
    QString _naam;
    QString _omschrijving;
    QString _categorie;
    QString _prijs;
    QString _voorraad = QStringLiteral("1");
    QString _koopBericht;
    QString _terugDagen = QStringLiteral("14");
};

} // namespace qm

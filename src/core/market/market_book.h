#pragma once
// The client's copy of one market contract: its listings and orders, rebuilt from the contract's
// five event logs, completed by a call per paid order, and kept in the preferences store between
// runs. One book per market lane and flavour (app/stores.h, marketOf); the hidden and the open
// market are two contracts with books of their own. The book notifies through changed() after
// every change.
//
// Reading the logs fixes the height first, reads all five events up to it and applies them in the
// chain's order (block, then log index), so a change and an order of one listing in one read give
// the stock the chain has, and the next read goes on from that height. A log the book cannot read
// (a topic or word missing, a value beyond its type) is passed over and its place remembered: every
// refresh reads that place again, and only that place, until the log there reads, and the book
// counts it as missing until then; nothing else waits for it. The book keeps every log it applied
// (what each one changes, by its place): a log that comes whole after newer ones were applied takes
// its place among them and the book is built again from them in the chain's order, so an older
// price never overrides a newer one, without reading anything again. A refresh's reads are the
// blocks since the last one and the places still missing.
//
// Discovery (market_discover.cpp) finds the contract among the chain's contract accounts, or on the
// evmd lane probes the one stored address; the chain check throws the book away when the chain
// started over or the contract is no longer there.

#include "chain/keten_baan.h"
#include "crypto/hex.h"
#include "market/market.h"
#include "services/route.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace qm {

class ApiService;

enum class Deal {
    betaald = 0,       // paid
    terugbetaald = 1,  // refunded
};
// "Deal." followed by the name.
QString dealTekst(Deal deal);

struct Listing {
    std::int64_t id = 0;
    QString seller;      // lower-case "0x" address
    QString tk;          // the token it takes; empty for the lane's coin
    BigInt price = 0;    // wei
    std::int64_t stock = 0;
    bool open = true;
    ListingCard card;
    std::int64_t rw = 0; // refund window, seconds
    std::int64_t at = 0; // block of its Listed log

    bool inToken() const { return !tk.isEmpty(); }
    bool operator==(const Listing &other) const = default;
};

struct Order {
    std::int64_t rw = 0;   // the refund window it was bought under, seconds
    std::int64_t id = 0;
    std::int64_t l = 0;    // listing id
    QString b;             // buyer, lower case
    QString s;             // seller, lower case
    BigInt p = 0;          // price, wei
    std::int64_t at = 0;   // paid time (unix seconds); 0 until the order sync read it
    Deal st = Deal::betaald;
    QString by;            // the address of its Settled log; empty until one was applied

    bool operator==(const Order &other) const = default;
};

// A seller's record as shown before buying. Completed orders are not told apart on the chain:
// only refunds are counted.
struct Standing {
    int completed = 0;
    int refunded = 0;
};

// A discovery candidate: an address and its activity (listings plus orders).
struct MarktKandidaat {
    QString adres;
    std::int64_t drukte = 0;
};

class MarketBook : public QObject {
    Q_OBJECT
public:
    static const QString kLabelHidden;  // "hidden"
    static const QString kLabelOpen;    // "open"
    // The cleared reason when the old chain mark is not known.
    static const QString kOnbekend;     // "onbekend"
    // A discovery failure text is cut to this many characters (then "…").
    static constexpr qsizetype kFoutLengte = 220;
    // An orderAt answer is used only with at least this many hex digits (7 words).
    static constexpr qsizetype kOrderAtDigits = 448;

    MarketBook(std::shared_ptr<ApiService> api, const KetenBaan &lane, QString flavour, QObject *parent = nullptr);
    ~MarketBook() override;

    const std::shared_ptr<ApiService> &api() const { return _api; }
    const KetenBaan &lane() const { return *_lane; }
    const QString &flavour() const { return _flavour; }
    // The route of every call of this book: the hidden market is read and asked through Tor alone
    // (asked in the open, the device would name itself as a reader of that market), the open
    // market by the ordinary route.
    Route route() const { return _flavour == kLabelHidden ? Route::torOnly : Route::ordinary; }
    const QString &contract() const { return _contract; }
    const QString &tk() const { return _tk; }
    const std::map<std::int64_t, QString> &valuta() const { return _valuta; }
    const std::map<std::int64_t, Order> &orders() const { return _orders; }
    const QSet<QString> &seen() const { return _seen; }
    std::int64_t to() const { return _to; }
    bool busy() const { return _busy; }
    const std::optional<QString> &error() const { return _error; }
    // The logs that did not read and are still missing from the book: their places are read
    // again by every refresh until they read, at most kMeesteGaten of them; those past that are
    // given up (opgegeven()) and counted here too.
    int overgeslagen() const;
    // The most places of logs that did not read that each refresh reads again, one by one: a node
    // that cuts or makes up broken logs without end must not make every refresh's work grow with
    // them. The lowest places are kept; the others are no longer read.
    static constexpr std::size_t kMeesteGaten = 16;
    // Logs that did not read and are not read again (past kMeesteGaten places): how many, and the
    // blocks they lie in, lowest and highest.
    struct Opgegeven {
        int logs = 0;
        std::int64_t van = 0;
        std::int64_t tot = 0;
        bool operator==(const Opgegeven &) const = default;
    };
    const std::optional<Opgegeven> &opgegeven() const { return _opgegeven; }
    int probed() const { return _probed; }
    int failed() const { return _failed; }
    const QString &discoverError() const { return _discoverError; }
    bool discovering() const { return _discovering; }
    // The addresses the running discovery probes (the last one's once it has ended).
    const QStringList &searching() const { return _searching; }
    const QString &keten() const { return _keten; }
    const std::optional<QString> &cleared() const { return _cleared; }
    // Counts every change that emptied the book (chain check, forget, a stale load): a step that
    // read from the chain before such a change drops what it read.
    std::uint64_t tijdperk() const { return _tijdperk; }

    // "market_book_v5_ruza_" + flavour on the evmd lane, else "market_book_v5_" + flavour.
    QString _key() const;

    // Reads the stored document; a document of another chain or contract is dropped (cleared).
    QCoro::Task<void> load();
    // Reads new logs and the places still missing, syncs the paid orders and saves. Nothing unless
    // a contract is known and no refresh runs. An answer that is not a list fails the refresh (read
    // again by the next one); a log in a list that does not read is passed over and remembered
    // (overgeslagen()) until a later refresh reads it whole. A book stored without the logs it was
    // built from (an older document) reads them once from block 0.
    QCoro::Task<void> refresh();
    // Empties listings, valuta, orders and seen, `to` 0, removes the stored document, notifies. The
    // contract and the chain mark stay.
    void forget();

    bool ready() const { return !_contract.isEmpty(); }

    // ---- queries
    const Listing *listing(std::int64_t id) const;
    // Newest first by block; listings of one block highest id first.
    std::vector<Listing> listings() const;
    std::vector<Listing> listingsOf(const QString &seller) const;
    // Open with a stock above 0, in the order of listings().
    std::vector<Listing> onSale() const;
    // The seller's orders, highest order id first.
    std::vector<Order> salesOf(const QString &seller) const;
    // The orders bought by any of the addresses (compared lower-cased), highest order id first.
    std::vector<Order> ordersOfAny(const QStringList &addresses) const;
    Standing standingOf(const QString &seller) const;
    // The token of the order's listing; empty when the listing is not in the book.
    QString tokenOf(const Order &order) const;
    // The coin a listing takes, asked of the chain: "" for the lane's coin (no call at all while
    // the market takes no tokens), the token's address, or none when the chain gave no answer.
    QCoro::Task<std::optional<QString>> valutaOpKeten(std::int64_t listingId);
    // The decimals of a token a listing takes (its decimals(), 0 to 255), asked of the chain once
    // per token by the book's route; none when the chain gives no such answer.
    QCoro::Task<std::optional<int>> tokenDecimalen(QString token);
    // The decimals of `token` once the chain told them (tokenDecimalen); none before.
    std::optional<int> bekendeDecimalen(const QString &token) const;
    // How many tokens' decimals are known: what was shown before one came is shown again.
    std::size_t bekendeDecimalenAantal() const { return _tokenDecimalen.size(); }

    // ---- reading the logs
    // Applies one log as the node returns it and marks it seen; a log seen before, or one without
    // topics, changes nothing. FormatError for a log that cannot be read: nothing of it is applied
    // and it is not marked seen.
    void applyLog(const nlohmann::ordered_json &log);
    // The time and state from orderAt of the paid orders whose paid time is not known yet (a
    // refund after that comes with its Settled log).
    QCoro::Task<void> _syncRunning();
    // Writes the stored document.
    void _save() const;
    // The stored document as written by _save.
    nlohmann::ordered_json _document() const;

    // ---- discovery and chain checks (market_discover.cpp)
    // Probes the candidates in order and takes the busiest market of this flavour without a token.
    QCoro::Task<void> discover(QStringList candidates);
    // Highest activity first, then the smaller lower-cased address; none for an empty list.
    static std::optional<QString> kiesMarkt(const std::vector<MarktKandidaat> &found);
    QCoro::Task<std::int64_t> _drukte(QString address);
    QCoro::Task<bool> _isOnzeMarkt(QString address);
    QCoro::Task<bool> _heetZo(QString address);
    // "" for a market without a token (or one whose token() cannot be asked), none for a token.
    QCoro::Task<std::optional<QString>> tokenVan(QString address);
    static std::optional<QString> tokenKlopt(const QString &answer);
    // True when the book was thrown away (another chain, the contract gone, ids past its end).
    QCoro::Task<bool> controleerKeten();
    QCoro::Task<bool> _voorbijHetEinde();
    // The lane's chain mark; "" when it cannot be read.
    QCoro::Task<QString> _ketenMerk();

    // Tests set what discovery or a stored document would.
    void _zetContract(const QString &contract, const QString &tk = {});

Q_SIGNALS:
    void changed();

private:
    // A log's place in the chain's order: its block, then its index in the block.
    using Plek = std::pair<std::int64_t, std::int64_t>;
    // A place that read the index of none of its logs: somewhere in the blocks of its read.
    static constexpr std::int64_t kOnbekendeIndex = -1;
    // What one log changes, read whole before anything of it is applied.
    struct Gebeurtenis {
        enum class Soort { listed, currency, changed, ordered, settled, anders };
        Soort soort = Soort::anders;
        std::int64_t id = 0;        // the listing's (listed, currency, changed) or the order's
        std::int64_t listing = 0;   // ordered: the listing bought
        QString adres;              // listed: seller; currency: token; ordered: buyer; settled: by
        QString seller;             // ordered
        BigInt price = 0;
        std::int64_t stock = 0;
        std::int64_t rw = 0;
        bool open = true;
        ListingCard card;

        nlohmann::ordered_json toJson() const;
        // FormatError when a stored event does not read.
        static Gebeurtenis fromJson(const nlohmann::ordered_json &value);
    };
    // A place still missing: how many logs it stands for, and for a place without an index the
    // last block of the read it was missing from.
    struct Gat {
        int logs = 1;
        std::int64_t tot = 0;
    };
    // What the logs built: everything a read from block 0 builds again.
    struct Inhoud {
        std::map<std::int64_t, Listing> listings;
        std::vector<std::int64_t> listingOrder;
        std::map<std::int64_t, QString> valuta;
        std::map<std::int64_t, Order> orders;
        std::vector<std::int64_t> orderOrder;
        QSet<QString> seen;
        QStringList seenOrder;
        std::int64_t to = 0;
        std::map<Plek, Gat> gaten;
        std::map<Plek, Gebeurtenis> gebeurtenissen;
        std::optional<Opgegeven> opgegeven;
    };

    void _empty();
    Inhoud _neemInhoud();
    void _zetInhoud(Inhoud inhoud);
    // Takes in the logs of one read in the chain's order, passing over what was applied before; a
    // log that does not read becomes a missing place. Logs that lie before one applied already
    // build the book again from every kept log. The places of `gelezen` that were missing and
    // did not come up again are no longer missing. `vanaf`..`tot`: the blocks of the regular read,
    // where elements without a place are counted.
    void _neemOp(const std::vector<nlohmann::ordered_json> &logs, std::int64_t vanaf, std::int64_t tot,
                 const std::set<Plek> &gelezen);
    // Gives up the places past the kMeesteGaten lowest, counted in _opgegeven.
    void _beperkGaten();
    // Whether the block lies among the blocks of the logs given up.
    bool _opgegevenBij(std::int64_t block) const
    {
        return _opgegeven && block >= _opgegeven->van && block <= _opgegeven->tot;
    }
    // Applies one event and keeps it; marks its log seen.
    void _pasToe(const Plek &plek, const QString &seenText, Gebeurtenis gebeurtenis);
    // Builds listings, valuta and orders again from every kept log, in the chain's order; what the
    // order sync read (paid times, refunds) stays.
    void _herbouw();
    static std::optional<Plek> _plekVan(const nlohmann::ordered_json &log);
    // "block:index" as the log carries them, the text under which it is marked seen.
    static QString _seenTekst(const nlohmann::ordered_json &log);
    // What the log changes; none when it does not read.
    static std::optional<Gebeurtenis> _leesLog(const nlohmann::ordered_json &log);
    static std::optional<Gebeurtenis> _lees(const QString &topic0, const std::vector<QString> &topics, const QString &data);
    void _pas(const Gebeurtenis &gebeurtenis, std::int64_t block);
    // Listings from the stored document; throws when a required number is missing.
    static Listing _listingFromJson(const nlohmann::ordered_json &object);
    static Order _orderFromJson(const nlohmann::ordered_json &object);
    static nlohmann::ordered_json _listingToJson(const Listing &listing);
    static nlohmann::ordered_json _orderToJson(const Order &order);
    void _putListing(Listing listing);
    void _putOrder(Order order);

    std::shared_ptr<ApiService> _api;
    const KetenBaan *_lane;
    QString _flavour;
    QString _contract;
    std::map<std::int64_t, Listing> _listings;
    std::vector<std::int64_t> _listingOrder;   // the order in which ids first came
    std::map<std::int64_t, QString> _valuta;
    std::map<QString, int> _tokenDecimalen;
    QString _tk;
    std::map<std::int64_t, Order> _orders;
    std::vector<std::int64_t> _orderOrder;
    QSet<QString> _seen;
    QStringList _seenOrder;
    std::int64_t _to = 0;
    // The places of logs that did not read, each with how many logs it stands for.
    std::map<Plek, Gat> _gaten;
    std::optional<Opgegeven> _opgegeven;
    // Every log applied, by its place: what the book is built from.
    std::map<Plek, Gebeurtenis> _gebeurtenissen;
    // The stored book came without the logs it was built from: the next refresh reads from block 0.
    bool _zonderGebeurtenissen = false;
    bool _busy = false;
    std::optional<QString> _error;
    int _probed = 0;
    int _failed = 0;
    QString _discoverError;
    bool _discovering = false;
    QStringList _searching;
    QString _keten;
    std::optional<QString> _cleared;
    std::uint64_t _tijdperk = 0;
};

} // namespace qm

/*
 * Keeps a local book of listings and orders by replaying the market contract's event logs.
 * refresh() fetches logs, _neemOp sorts them by place and sets aside what does not read, _lees
 * turns a log into a Gebeurtenis and _pas applies that to the maps. The applied events stay in
 * _gebeurtenissen, so _herbouw can replay them when an earlier log turns up late. _gaten holds
 * places to read again and _opgegeven sums up those given up. The coroutines copy what they need
 * before waiting and compare _tijdperk afterwards, because _empty() may have dropped the contents
 * meanwhile; load() and _save() carry the book through the preferences.
 */
#include "market/market_book.h"

#include "base/error.h"
#include "base/json_grens.h"
#include "crypto/abi.h"
#include "platform/preferences.h"
#include "services/api_service.h"

#include <QPointer>

#include <algorithm>
#include <array>
#include <limits>
#include <tuple>

namespace qm {

using Json = nlohmann::ordered_json;

const QString MarketBook::kLabelHidden = QStringLiteral("hidden");
const QString MarketBook::kLabelOpen = QStringLiteral("open");
// Stored in _cleared when a book is dropped without a chain mark to name.
const QString MarketBook::kOnbekend = QStringLiteral("onbekend");

namespace {

// A value of a log word within its type, or none.
std::optional<std::int64_t> alsGetal(const BigInt &value, std::int64_t max = INT64_MAX)
{
    // Both bounds are tested on the BigInt, before the cast could cut off high bits. The overload
    // below lets a missing value pass through as none.
    if (value < 0 || value > max)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

std::optional<std::int64_t> alsGetal(const std::optional<BigInt> &value, std::int64_t max = INT64_MAX)
{
    return value ? alsGetal(*value, max) : std::nullopt;
}

// Anything but a text reads as empty, so callers can pass value(key, Json()) for a key that may be
// missing.
QString tekst(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// A required number of a stored object; a missing one fails the whole load.
std::int64_t nodig(const Json &object, const char *key)
{
    const auto it = object.find(key);
    // A value that is present but does not read as a whole number fails in the same way as a
    // missing one.
    const std::optional<std::int64_t> n = it == object.end() ? std::nullopt : heelGetalVan(*it);
    if (!n)
        throw FormatError(QStringLiteral("a stored market record lacks its \"") + QLatin1String(key)
                          + QStringLiteral("\""));
    return *n;
}

// The lenient counterpart of nodig: missing or unreadable becomes 0. Used for fields where 0 is an
// acceptable answer.
std::int64_t ofNul(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? 0 : heelGetalVan(*it).value_or(0);
}

BigInt decimaal(const Json &value)
{
    // Prices are stored as decimal text because a uint128 does not fit a 64-bit JSON integer.
    // QChar::isDigit also accepts digits of other scripts, hence the limit to ASCII; a sign is
    // refused too.
    const QString text = tekst(value);
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; }))
        throw FormatError(QStringLiteral("a stored market price is not a decimal number"));
    return BigInt(text.toStdString());
}

// Newest first by block, then highest id first.
bool nieuwer(const Listing &a, const Listing &b)
{
    // Block 100 with id 7 comes before block 100 with id 3, and both before block 99 with id 9.
    return std::tie(a.at, a.id) > std::tie(b.at, b.id);
}

// A block number or log index as the node writes it: a hex text ("0x" optional) or a whole
// number, within 63 bits; none when it is missing or does not read.
std::optional<std::int64_t> plekGetal(const Json &log, const char *key)
{
    const auto it = log.find(key);
    if (it == log.end())
        return std::nullopt;
    // A JSON number is taken as it stands, while a text is always hex: 16 and "0x10" give the same
    // place. Negative numbers give none, so a place read here never has the index kOnbekendeIndex.
    if (it->is_number_integer()) {
        const std::optional<std::int64_t> n = heelGetalVan(*it);
        return n && *n >= 0 ? n : std::nullopt;
    }
    if (!it->is_string())
        return std::nullopt;
    const QString text = tekst(*it);
    const QStringView digits = withoutHexPrefix(text);
    // A bare "0x" counts as missing rather than as 0, which would be a real block.
    const std::optional<BigInt> n = digits.isEmpty() ? std::nullopt : readHexNumber(digits);
    return alsGetal(n);
}

// The five events' logs between two blocks (both included), in the order the topics are asked.
QCoro::Task<std::vector<Json>> vijfSoorten(std::shared_ptr<ApiService> api, QString contract, std::int64_t from,
                                           std::uint64_t to, Route route, QString pad)
{
    // The arguments are taken by value so that they live in the coroutine's frame while it waits,
    // whatever happens to the book.
    std::vector<Json> logs;
    const std::array<QString, 5> topics{Market::listed(), Market::currency(), Market::changed(), Market::ordered(),
                                        Market::settled()};
    for (const QString &topic : topics) {
        // One request per topic, in turn. If one throws, the logs already fetched are dropped and
        // the exception reaches the caller. The result is grouped by topic, not by block; _neemOp
        // does the sorting.
        std::vector<Json> part = co_await api->quenmarkLogsRauw(topic, contract, from, to, route, pad);
        logs.insert(logs.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    co_return logs;
}

} // namespace

Json MarketBook::Gebeurtenis::toJson() const
{
    Json out = Json::object();
    // The enumerator's number is part of the stored format: reordering Soort would make stored
    // logs read back as another kind.
    out["k"] = static_cast<int>(soort);
    out["id"] = id;
    switch (soort) {
    case Soort::listed:
        out["a"] = adres.toStdString();
        out["p"] = price.str();
        out["n"] = stock;
        out["rw"] = rw;
        out["c"] = card.toJson();
        break;
    case Soort::currency:
    case Soort::settled:
        out["a"] = adres.toStdString();
        break;
    case Soort::changed:
        out["p"] = price.str();
        out["n"] = stock;
        out["o"] = open;
        out["rw"] = rw;
        break;
    case Soort::ordered:
        out["l"] = listing;
        out["a"] = adres.toStdString();
        out["s"] = seller.toStdString();
        out["p"] = price.str();
        out["rw"] = rw;
        break;
    // Carries no fields beyond the kind and id. _pasToe does not keep this kind, and fromJson
    // refuses it.
    case Soort::anders:
        break;
    }
    return out;
}

MarketBook::Gebeurtenis MarketBook::Gebeurtenis::fromJson(const Json &value)
{
    if (!value.is_object())
        throw FormatError(QStringLiteral("a stored market log is not an object"));
    Gebeurtenis g;
    const std::int64_t soort = nodig(value, "k");
    // Checked before the cast, since a number outside the enum would match no case. The value of
    // anders is the upper limit, so the kinds that can be stored must stay below it.
    if (soort < 0 || soort >= static_cast<std::int64_t>(Soort::anders))
        throw FormatError(QStringLiteral("a stored market log is of no kind the book knows"));
    g.soort = static_cast<Soort>(soort);
    g.id = nodig(value, "id");
    g.adres = tekst(value.value("a", Json()));
    switch (g.soort) {
    case Soort::listed:
        g.price = decimaal(value.value("p", Json()));
        g.stock = nodig(value, "n");
        g.rw = nodig(value, "rw");
        g.card = ListingCard::fromJson(value.value("c", Json::object()));
        break;
    case Soort::changed:
        g.price = decimaal(value.value("p", Json()));
        g.stock = nodig(value, "n");
        // Only a JSON true counts as open; a missing value or a 1 reads as closed.
        g.open = value.value("o", Json()) == Json(true);
        g.rw = nodig(value, "rw");
        break;
    case Soort::ordered:
        g.listing = nodig(value, "l");
        g.seller = tekst(value.value("s", Json()));
        g.price = decimaal(value.value("p", Json()));
        g.rw = nodig(value, "rw");
        break;
    // Currency and settled logs need nothing beyond the id and the address read above.
    default:
        break;
    }
    return g;
}

std::optional<MarketBook::Plek> MarketBook::_plekVan(const Json &log)
{
    if (!log.is_object())
        return std::nullopt;
    // Both halves are required, because places are compared by block first and by index within the
    // block.
    const std::optional<std::int64_t> block = plekGetal(log, "blockNumber");
    const std::optional<std::int64_t> index = plekGetal(log, "logIndex");
    if (!block || !index)
        return std::nullopt;
    return Plek{*block, *index};
}

QString dealTekst(Deal deal)
{
    return deal == Deal::betaald ? QStringLiteral("Deal.betaald") : QStringLiteral("Deal.terugbetaald");
}

// The lane is kept as a pointer, not copied, so it must outlive the book.
MarketBook::MarketBook(std::shared_ptr<ApiService> api, const KetenBaan &lane, QString flavour, QObject *parent)
    : QObject(parent), _api(std::move(api)), _lane(&lane), _flavour(std::move(flavour))
{
}

MarketBook::~MarketBook() = default;

// The name differs per lane and flavour, so books of different chains do not overwrite each other.
QString MarketBook::_key() const
{
    if (*_lane == KetenBaan::ruza())
        return QStringLiteral("market_book_v5_ruza_") + _flavour;
    return QStringLiteral("market_book_v5_") + _flavour;
}

// Leaves the contents and _tijdperk as they are. A refresh under way still notices a new contract,
// because it compares _contract with its own copy before applying anything.
void MarketBook::_zetContract(const QString &contract, const QString &tk)
{
    _contract = contract;
    _tk = tk;
    Q_EMIT changed();
}

// The contents returned by _neemInhoud are dropped. Raising _tijdperk tells load, refresh and
// _syncRunning, if they are waiting on the chain, that what they started from is gone. _contract
// and _tk stay.
void MarketBook::_empty()
{
    _neemInhoud();
    ++_tijdperk;
}

int MarketBook::overgeslagen() const
{
    int n = 0;
    // One entry can stand for several logs, since logs without a place share one, so the counts
    // are added up rather than the entries.
    for (const auto &[plek, gat] : _gaten)
        n += gat.logs;
    if (_opgegeven)
        n += _opgegeven->logs;
    return n;
}

// Keeps at most kMeesteGaten places by folding the highest ones into the single _opgegeven record.
// If block 95 with 2 logs and then block 90 with 1 log have to go, the record becomes 3 logs over
// blocks 90 to 95. The logs still count in overgeslagen(), but their places are not read again one
// by one.
void MarketBook::_beperkGaten()
{
    while (_gaten.size() > kMeesteGaten) {
        const auto laatste = std::prev(_gaten.end());
        const std::int64_t van = laatste->first.first;
        const std::int64_t tot = std::max(van, laatste->second.tot);
        Opgegeven &o = _opgegeven ? *_opgegeven : _opgegeven.emplace(Opgegeven{0, van, tot});
        // The sum stops at the largest int; the test subtracts first, so that it cannot overflow
        // itself.
        o.logs = o.logs > std::numeric_limits<int>::max() - laatste->second.logs ? std::numeric_limits<int>::max()
                                                                                 : o.logs + laatste->second.logs;
        o.van = std::min(o.van, van);
        o.tot = std::max(o.tot, tot);
        // Erased last, because laatste is still read in the lines above.
        _gaten.erase(laatste);
    }
}

// Takes the whole contents out and leaves the book empty. _empty() discards the result, while
// refresh() keeps it to carry over what the order sync had found.
MarketBook::Inhoud MarketBook::_neemInhoud()
{
    Inhoud out{std::move(_listings), std::move(_listingOrder), std::move(_valuta), std::move(_orders),
               std::move(_orderOrder), std::move(_seen),        std::move(_seenOrder), _to,
               std::move(_gaten),    std::move(_gebeurtenissen), _opgegeven};
    // Moved-from containers are valid but not guaranteed empty, and _to and _opgegeven were merely
    // copied, so each one is reset explicitly.
    _opgegeven.reset();
    _listings.clear();
    _listingOrder.clear();
    _valuta.clear();
    _orders.clear();
    _orderOrder.clear();
    _seen.clear();
    _seenOrder.clear();
    _to = 0;
    _gaten.clear();
    _gebeurtenissen.clear();
    _zonderGebeurtenissen = false;
    return out;
}

// _zonderGebeurtenissen is not part of an Inhoud and keeps its present value here.
void MarketBook::_zetInhoud(Inhoud inhoud)
{
    _listings = std::move(inhoud.listings);
    _listingOrder = std::move(inhoud.listingOrder);
    _valuta = std::move(inhoud.valuta);
    _orders = std::move(inhoud.orders);
    _orderOrder = std::move(inhoud.orderOrder);
    _seen = std::move(inhoud.seen);
    _seenOrder = std::move(inhoud.seenOrder);
    _to = inhoud.to;
    _gaten = std::move(inhoud.gaten);
    _gebeurtenissen = std::move(inhoud.gebeurtenissen);
    _opgegeven = inhoud.opgegeven;
}

void MarketBook::forget()
{
    // Also raises _tijdperk, so a refresh that is still running does not write the removed book
    // back.
    _empty();
    Preferences::current().remove(_key());
    Q_EMIT changed();
}

// ---- the stored document ------------------------------------------------------------------------

Listing MarketBook::_listingFromJson(const Json &object)
{
    if (!object.is_object())
        throw FormatError(QStringLiteral("a stored listing is not an object"));
    // The id, stock and price must read or the load fails. The other fields fall back to empty, 0
    // or closed.
    Listing l;
    l.id = nodig(object, "id");
    l.stock = nodig(object, "stock");
    l.seller = tekst(object.value("seller", Json()));
    l.price = decimaal(object.value("price", Json()));
    l.open = object.value("open", Json()) == Json(true);
    l.card = ListingCard::fromJson(object.value("card", Json::object()));
    l.at = ofNul(object, "at");
    l.rw = ofNul(object, "rw");
    l.tk = tekst(object.value("tk", Json()));
    return l;
}

Order MarketBook::_orderFromJson(const Json &object)
{
    if (!object.is_object())
        throw FormatError(QStringLiteral("a stored order is not an object"));
    Order o;
    o.id = nodig(object, "id");
    o.l = nodig(object, "l");
    o.at = nodig(object, "at");
    o.b = tekst(object.value("b", Json()));
    o.s = tekst(object.value("s", Json()));
    o.p = decimaal(object.value("p", Json()));
    o.rw = ofNul(object, "rw");
    // A missing state reads as 0, paid. The cases must stay in step with the numbers of Deal,
    // which _orderToJson writes by a cast.
    switch (ofNul(object, "st")) {
    case 0:
        o.st = Deal::betaald;
        break;
    case 1:
        o.st = Deal::terugbetaald;
        break;
    default:
        throw FormatError(QStringLiteral("a stored order has a state that does not exist"));
    }
    o.by = tekst(object.value("by", Json()));
    return o;
}

Json MarketBook::_listingToJson(const Listing &l)
{
    Json out{{"id", l.id},
             {"seller", l.seller.toStdString()},
             {"price", l.price.str()},
             {"stock", l.stock},
             {"open", l.open},
             {"card", l.card.toJson()},
             {"at", l.at},
             {"rw", l.rw}};
    // Left out when empty; _listingFromJson reads the missing key as an empty text again.
    if (!l.tk.isEmpty())
        out["tk"] = l.tk.toStdString();
    return out;
}

Json MarketBook::_orderToJson(const Order &o)
{
    return Json{{"id", o.id},
                {"l", o.l},
                {"b", o.b.toStdString()},
                {"s", o.s.toStdString()},
                {"p", o.p.str()},
                {"at", o.at},
                {"st", static_cast<int>(o.st)},
                {"by", o.by.toStdString()},
                {"rw", o.rw}};
}

// Replacing a known id keeps its position: insert_or_assign reports true only for a new one, so
// _listingOrder names each id once. The id is copied first because the listing is moved into the
// map.
void MarketBook::_putListing(Listing listing)
{
    const std::int64_t id = listing.id;
    if (_listings.insert_or_assign(id, std::move(listing)).second)
        _listingOrder.push_back(id);
}

void MarketBook::_putOrder(Order order)
{
    const std::int64_t id = order.id;
    if (_orders.insert_or_assign(id, std::move(order)).second)
        _orderOrder.push_back(id);
}

Json MarketBook::_document() const
{
    Json listings = Json::array();
    // at() throws for an id without an entry, so the order lists and their maps must be filled and
    // cleared together, as _putListing, _putOrder, _herbouw and _neemInhoud do.
    for (std::int64_t id : _listingOrder)
        listings.push_back(_listingToJson(_listings.at(id)));
    Json orders = Json::array();
    for (std::int64_t id : _orderOrder)
        orders.push_back(_orderToJson(_orders.at(id)));
    Json seen = Json::array();
    for (const QString &s : _seenOrder)
        seen.push_back(s.toStdString());
    Json valuta = Json::object();
    // JSON object keys are texts, so the id is written in decimal; load() parses it back.
    for (const auto &[id, token] : _valuta)
        valuta[std::to_string(id)] = token.toStdString();
    Json out{{"contract", _contract.toStdString()},
             {"keten", _keten.toStdString()},
             {"to", _to},
             {"listings", std::move(listings)},
             {"orders", std::move(orders)},
             {"seen", std::move(seen)},
             {"valuta", std::move(valuta)},
             {"tk", _tk.toStdString()}};
    // Every log applied, by its place: [block, index, what it changes].
    Json log = Json::array();
    for (const auto &[plek, gebeurtenis] : _gebeurtenissen)
        log.push_back(Json::array({plek.first, plek.second, gebeurtenis.toJson()}));
    out["log"] = std::move(log);
    // The places still to read again, only while there are any: [block, index (-1: not known),
    // how many logs, the last block of the read they were missing from].
    if (!_gaten.empty()) {
        Json gaten = Json::array();
        for (const auto &[plek, gat] : _gaten)
            gaten.push_back(Json::array({plek.first, plek.second, gat.logs, gat.tot}));
        out["gaten"] = std::move(gaten);
    }
    // The logs given up: [how many, the lowest block, the highest].
    if (_opgegeven)
        out["opgegeven"] = Json::array({_opgegeven->logs, _opgegeven->van, _opgegeven->tot});
    return out;
}

void MarketBook::_save() const
{
    Preferences::current().setString(_key(), QString::fromStdString(_document().dump()));
}

// Restores the stored book in three steps: compare the chain mark, ask whether the stored contract
// is ours, and only then fill the contents. A mismatch in either of the first two drops the stored
// document and notes the reason in _cleared. An exception does not leave this coroutine: it makes
// the next refresh start over.
QCoro::Task<void> MarketBook::load()
{
    QPointer<MarketBook> self(this);
    const std::optional<QString> stored = Preferences::current().getString(_key());
    if (!stored) {
        const QString mark = co_await _ketenMerk();
        // The book may be destroyed while the coroutine waits. After each wait self is tested
        // before a member is touched.
        if (!self)
            co_return;
        _keten = mark;
        co_return;
    }
    const std::uint64_t tijdperk = _tijdperk;
    try {
        const Json document = leesJsonBegrensd(stored->toStdString());
        if (!document.is_object())
            throw FormatError(QStringLiteral("the stored market book is not a JSON object"));
        const QString mark = co_await _ketenMerk();
        if (!self)
            co_return;
        const QString storedMark = tekst(document.value("keten", Json()));
        // An empty mark means the chain could not be told, and then the stored book is kept. With
        // a known mark, a book stored without one is dropped as well.
        if (!mark.isEmpty() && storedMark != mark) {
            _cleared = storedMark.isEmpty() ? kOnbekend : storedMark;
            _keten = mark;
            _empty();
            Preferences::current().remove(_key());
            Q_EMIT changed();
            co_return;
        }
        // Keeps the stored mark when the chain gave none, so the next save does not lose it.
        _keten = mark.isEmpty() ? storedMark : mark;
        const QString contract = tekst(document.value("contract", Json()));
        if (!contract.isEmpty()) {
            const bool ours = co_await _isOnzeMarkt(contract);
            if (!self)
                co_return;
            if (!ours) {
                // A reason noted earlier is not overwritten.
                if (!_cleared)
                    _cleared = kOnbekend;
                _empty();
                _contract.clear();
                _tk.clear();
                Preferences::current().remove(_key());
                Q_EMIT changed();
                co_return;
            }
        }
        // A chain check or a refresh that came in while this load asked the chain wins.
        if (_tijdperk != tijdperk || !_contract.isEmpty())
            co_return;
        // There is no waiting from here to the end of the block, so no other coroutine on this
        // thread sees the book half filled. If a record throws midway, what was read before it
        // stays until the next refresh rebuilds the book.
        _contract = contract;
        _to = ofNul(document, "to");
        const Json listings = document.value("listings", Json::array());
        for (const Json &l : listings.is_array() ? listings : Json::array())
            _putListing(_listingFromJson(l));
        const Json orders = document.value("orders", Json::array());
        for (const Json &o : orders.is_array() ? orders : Json::array())
            _putOrder(_orderFromJson(o));
        const Json seen = document.value("seen", Json::array());
        for (const Json &s : seen.is_array() ? seen : Json::array()) {
            // An entry that is not a text is kept as its JSON text, so it can still be compared.
            const QString text = s.is_string() ? tekst(s) : QString::fromStdString(s.dump());
            if (!_seen.contains(text)) {
                _seen.insert(text);
                _seenOrder.push_back(text);
            }
        }
        const Json valuta = document.value("valuta", Json());
        if (valuta.is_object()) {
            for (const auto &[key, value] : valuta.items()) {
                bool ok = false;
                const qlonglong id = QString::fromStdString(key).toLongLong(&ok);
                // A key that is not a decimal number is skipped instead of failing the load.
                if (ok)
                    _valuta[id] = value.is_string() ? tekst(value) : QString::fromStdString(value.dump());
            }
        }
        _tk = tekst(document.value("tk", Json()));
        const Json gaten = document.value("gaten", Json::array());
        for (const Json &g : gaten.is_array() ? gaten : Json::array()) {
            const bool vorm = g.is_array() && (g.size() == 3 || g.size() == 4);
            // Each number is read only if the one before it did, so testing tot below covers them
            // all. [120, -1, 2, 150] means two logs of unknown index in blocks 120 to 150; the
            // shorter [120, 4, 1] gets 120 as its last block.
            const std::optional<std::int64_t> block = vorm ? heelGetalVan(g[0]) : std::nullopt;
            const std::optional<std::int64_t> index = block ? heelGetalVan(g[1]) : std::nullopt;
            const std::optional<std::int64_t> logs = index ? heelGetalVan(g[2]) : std::nullopt;
            // Without its last block (an older document): the place's own block.
            const std::optional<std::int64_t> tot = !logs ? std::nullopt : g.size() == 4 ? heelGetalVan(g[3]) : block;
            if (!tot || *block < 0 || *index < kOnbekendeIndex || *logs < 1 || *logs > std::numeric_limits<int>::max()
                || *tot < *block)
                throw FormatError(QStringLiteral("a stored market place to read again does not read"));
            _gaten[Plek{*block, *index}] = Gat{static_cast<int>(*logs), *tot};
        }
        const Json opgegeven = document.value("opgegeven", Json());
        // A missing key gives null and means nothing was given up. The numbers are chained as
        // above.
        if (!opgegeven.is_null()) {
            const bool vorm = opgegeven.is_array() && opgegeven.size() == 3;
            const std::optional<std::int64_t> logs = vorm ? heelGetalVan(opgegeven[0]) : std::nullopt;
            const std::optional<std::int64_t> van = logs ? heelGetalVan(opgegeven[1]) : std::nullopt;
            const std::optional<std::int64_t> tot = van ? heelGetalVan(opgegeven[2]) : std::nullopt;
            if (!tot || *logs < 1 || *logs > std::numeric_limits<int>::max() || *van < 0 || *tot < *van)
                throw FormatError(QStringLiteral("the stored market logs given up do not read"));
            _opgegeven = Opgegeven{static_cast<int>(*logs), *van, *tot};
        }
        // The stored document may hold more places than the book keeps.
        _beperkGaten();
        // The logs the book was built from; a book stored without them reads them again, once.
        const auto log = document.find("log");
        if (log == document.end() || !log->is_array()) {
            // Makes refresh() start at block 0, which collects the events that a later _herbouw
            // needs.
            _zonderGebeurtenissen = true;
        } else {
            for (const Json &entry : *log) {
                const std::optional<std::int64_t> block =
                    entry.is_array() && entry.size() == 3 ? heelGetalVan(entry[0]) : std::nullopt;
                const std::optional<std::int64_t> index = block ? heelGetalVan(entry[1]) : std::nullopt;
                if (!index || *block < 0 || *index < 0)
                    throw FormatError(QStringLiteral("a stored market log has no place"));
                _gebeurtenissen[Plek{*block, *index}] = Gebeurtenis::fromJson(entry[2]);
            }
        }
        Q_EMIT changed();
    } catch (const std::exception &) {
        // What did not read is read again from block 0 by the next refresh.
        if (self) {
            // Both are set, so the next refresh both starts at block 0 and replaces the contents,
            // instead of adding to a partly filled book.
            _to = 0;
            _zonderGebeurtenissen = true;
        }
    }
}

// ---- reading the logs ---------------------------------------------------------------------------

QCoro::Task<void> MarketBook::refresh()
{
    // One read at a time: a call during a running one returns at once and is not queued. Without a
    // contract there is nothing to ask.
    if (_contract.isEmpty() || _busy)
        co_return;
    // Everything needed later is copied before the first wait, since the members may change or the
    // book may disappear in between.
    QPointer<MarketBook> self(this);
    const std::shared_ptr<ApiService> api = _api;
    const QString contract = _contract;
    const QString pad = _lane->pad;
    const Route route = this->route();
    const std::uint64_t tijdperk = _tijdperk;
    // Set before the first wait, which is what keeps a second call out. Every path on which the
    // book still exists reaches the reset at the end, an exception included.
    _busy = true;
    _error.reset();
    Q_EMIT changed();
    try {
        // One height for all five events: every log up to it is read now, and the next read goes
        // on from it (five blocks back, against a reorganised tip).
        const std::uint64_t height = co_await api->quenmarkHeight(route, pad);
        if (!self)
            co_return;
        // A cursor above the chain's height was set by a node that ran ahead of it or lied: which
        // blocks below it were read cannot be told, so the book is read anew from block 0 rather
        // than pass over every later log until the chain grows that far.
        const bool vanNul = _zonderGebeurtenissen || _to > std::int64_t(std::min<std::uint64_t>(height, INT64_MAX));
        // With _to at 100 the read starts at 95, with _to at 3 at block 0. The overlap brings back
        // logs already applied, which _neemOp skips.
        const std::int64_t from = vanNul ? 0 : _to > 5 ? _to - 5 : 0;
        std::vector<Json> logs = co_await vijfSoorten(api, contract, from, height, route, pad);
        if (!self)
            co_return;
        // The places still missing, each read alone (those the read above holds already came
        // with it): the read of a place that never reads stays as small as the place.
        std::set<Plek> gelezen;
        // A set, so several places in one block cost one read: (40, 1) and (40, 3) give the range
        // 40 to 40. An entry without an index covers its whole span, cut off just before from:
        // with from at 95, blocks 50 to 120 become 50 to 94.
        std::set<std::pair<std::int64_t, std::int64_t>> bereiken;
        if (!vanNul) {
            for (const auto &[plek, gat] : _gaten) {
                // Places at or after from are included too, because the main read covers their
                // blocks. _neemOp removes all of these and puts back the ones that still do not
                // read.
                if (plek.second != kOnbekendeIndex)
                    gelezen.insert(plek);
                if (plek.first < from)
                    bereiken.emplace(plek.first, plek.second == kOnbekendeIndex ? std::min(gat.tot, from - 1) : plek.first);
            }
            // Logs without a place in the blocks of the read above are counted by it anew.
            std::erase_if(_gaten, [from](const auto &gat) {
                return gat.first.second == kOnbekendeIndex && gat.first.first >= from;
            });
        }
        // The ranges are copies, so _gaten may be changed inside this loop. If a read throws,
        // _neemOp is not reached and _to stays, so the next refresh asks for the same blocks
        // again.
        for (const auto &[van, tot] : bereiken) {
            std::vector<Json> daar = co_await vijfSoorten(api, contract, van, std::uint64_t(tot), route, pad);
            if (!self)
                co_return;
            // What comes without a place is counted for its own read's place, here.
            int zonderPlek = 0;
            // Logs with a place join the main batch. The others are counted here, because _neemOp
            // would book them under from.
            for (Json &log : daar) {
                if (_plekVan(log))
                    logs.push_back(std::move(log));
                else
                    ++zonderPlek;
            }
            // The old count is replaced, not added to: this read covered the same logs again.
            if (const auto it = _gaten.find(Plek{van, kOnbekendeIndex}); it != _gaten.end()) {
                if (zonderPlek == 0)
                    _gaten.erase(it);
                else
                    it->second.logs = zonderPlek;
            }
        }
        if (_tijdperk == tijdperk && _contract == contract) {
            if (vanNul) {
                // Built anew from block 0; what the order sync read stays.
                Inhoud vorige = _neemInhoud();
                // No places are passed as read again, since _neemInhoud has just emptied _gaten
                // and _opgegeven; what does not read is counted afresh.
                _neemOp(logs, 0, std::int64_t(std::min<std::uint64_t>(height, INT64_MAX)), {});
                for (auto &[id, order] : _orders) {
                    const auto was = vorige.orders.find(id);
                    if (was == vorige.orders.end())
                        continue;
                    // Logs do not carry the paid time. Taking it over from the earlier contents
                    // spares _syncRunning a call for each of these orders.
                    if (order.at == 0)
                        order.at = was->second.at;
                    if (was->second.st == Deal::terugbetaald)
                        order.st = Deal::terugbetaald;
                }
            } else {
                _neemOp(logs, from, std::int64_t(std::min<std::uint64_t>(height, INT64_MAX)), gelezen);
            }
            // Moves the cursor on even when no log came, so quiet blocks are not read again. The
            // maximum keeps it from falling below a block that _pasToe has already set.
            _to = std::max(_to, static_cast<std::int64_t>(std::min<std::uint64_t>(height, INT64_MAX)));
            // Runs before the save, so that the paid times it finds are stored as well. Since it
            // waits, the epoch and contract are compared once more after it.
            co_await _syncRunning();
            if (!self)
                co_return;
            if (_tijdperk == tijdperk && _contract == contract)
                _save();
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        _error = displayText(e);
    }
    if (!self)
        co_return;
    _busy = false;
    Q_EMIT changed();
}

// Takes one batch of logs into the book: logs are put in chain order, known ones are skipped,
// unreadable ones are noted in _gaten and the rest applied. gelezen names the places that were
// asked for again, and vanaf and tot are the blocks of the main read, under which logs without a
// place are booked.
void MarketBook::_neemOp(const std::vector<Json> &logs, std::int64_t vanaf, std::int64_t tot, const std::set<Plek> &gelezen)
{
    int zonderPlek = 0;
    // Holds pointers into logs, which must stay unchanged until the loop below is done.
    std::vector<std::pair<Plek, const Json *>> geplaatst;
    geplaatst.reserve(logs.size());
    for (const Json &log : logs) {
        if (const std::optional<Plek> plek = _plekVan(log))
            geplaatst.emplace_back(*plek, &log);
        else
            ++zonderPlek;
    }
    // A place read again that the chain no longer has a log at is missing no more.
    for (const Plek &plek : gelezen)
        _gaten.erase(plek);
    // The chain's order: a change after an order of the same listing is applied after it.
    std::stable_sort(geplaatst.begin(), geplaatst.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    // Fixed before the loop: the highest place applied before this batch. The batch is sorted, so
    // its own logs need no such comparison among themselves.
    const std::optional<Plek> laatste =
        _gebeurtenissen.empty() ? std::nullopt : std::optional<Plek>(_gebeurtenissen.rbegin()->first);
    bool ervoor = false;
    for (const auto &[plek, log] : geplaatst) {
        const QString seenText = _seenTekst(*log);
        // The text follows the way the node wrote the numbers, the place does not: "0x10" and 16
        // differ as text but are one place. Either match means the log is already in the book.
        if (_seen.contains(seenText) || _gebeurtenissen.count(plek))
            continue;
        // Every log of an answer was asked for by its topic: one without topics was cut.
        const Json topics = log->value("topics", Json());
        // Stays empty when the topics are missing as well as when _leesLog refuses the log; both
        // are handled as unreadable below.
        std::optional<Gebeurtenis> gebeurtenis;
        if (topics.is_array() && !topics.empty())
            gebeurtenis = _leesLog(*log);
        if (!gebeurtenis) {
            // Given up already (counted when it was): not taken up again, unless it is a place
            // that was kept and read again.
            if (!gelezen.count(plek) && _opgegevenBij(plek.first))
                continue;
            // One log, with its own block as first and last, so the next refresh rereads no more
            // than that block. It is not marked seen, or a good copy would be skipped later.
            _gaten[plek] = Gat{1, plek.first};
            continue;
        }
        _gaten.erase(plek);
        if (laatste && plek < *laatste) {
            // Before a log applied already: taken in, and the book built again below.
            ervoor = true;
            // If the book stands at (100, 2) and a log at (97, 0) arrives, it is recorded but not
            // applied, because its effect belongs before later ones. Logs of this batch that come
            // after it still go through _pasToe, which records them for the replay too.
            _gebeurtenissen.emplace(plek, std::move(*gebeurtenis));
            _seen.insert(seenText);
            _seenOrder.push_back(seenText);
            continue;
        }
        _pasToe(plek, seenText, std::move(*gebeurtenis));
    }
    // Done once after the loop, however many early logs came in.
    if (ervoor)
        _herbouw();
    // These logs share one entry under the first block of the read, with its last block as the end
    // of the span to read again. If that block lies in what was given up, they are not counted a
    // second time.
    if (zonderPlek > 0 && !_opgegevenBij(vanaf))
        _gaten[Plek{vanaf, kOnbekendeIndex}] = Gat{zonderPlek, std::max(vanaf, tot)};
    _beperkGaten();
}

void MarketBook::_pasToe(const Plek &plek, const QString &seenText, Gebeurtenis gebeurtenis)
{
    // Must come before the insert below, which moves the event away.
    _pas(gebeurtenis, plek.first);
    // Only a log with its place can take its place among the others again.
    if (gebeurtenis.soort != Gebeurtenis::Soort::anders && plek.second != kOnbekendeIndex)
        _gebeurtenissen.insert_or_assign(plek, std::move(gebeurtenis));
    if (!_seen.contains(seenText)) {
        _seen.insert(seenText);
        _seenOrder.push_back(seenText);
    }
    // Raises the cursor, never lowers it; an older log leaves it where it is.
    if (plek.first > _to)
        _to = plek.first;
}

// Replays all recorded events onto empty maps. Suppose a listing has stock 5, an order in block 9
// and a change to stock 3 in block 10: if the order arrives late and were applied last, the stock
// would be 2, while the replay gives 5, 4, 3. _seen, _gaten and _to are left alone, as they do not
// depend on the order of applying.
void MarketBook::_herbouw()
{
    // What only the order sync knows: the paid time and a refund read from the contract.
    std::map<std::int64_t, std::pair<std::int64_t, bool>> sync;
    // A refund from a Settled log has its address in by and returns with the replay. One without
    // it was found by _syncRunning and has to be carried over here.
    for (const auto &[id, order] : _orders)
        sync[id] = {order.at, order.st == Deal::terugbetaald && order.by.isEmpty()};
    _listings.clear();
    _listingOrder.clear();
    _valuta.clear();
    _orders.clear();
    _orderOrder.clear();
    // The map is sorted by place, so walking it is the chain's order.
    for (const auto &[plek, gebeurtenis] : _gebeurtenissen)
        _pas(gebeurtenis, plek.first);
    for (auto &[id, order] : _orders) {
        const auto was = sync.find(id);
        if (was == sync.end())
            continue;
        order.at = was->second.first;
        if (was->second.second)
            order.st = Deal::terugbetaald;
    }
}

QString MarketBook::_seenTekst(const Json &log)
{
    // A missing number goes in as JSON null, so this does not throw for a log without a place.
    return ApiService::jsonTekst(log.value("blockNumber", Json())) + QLatin1Char(':')
        + ApiService::jsonTekst(log.value("logIndex", Json()));
}

std::optional<MarketBook::Gebeurtenis> MarketBook::_leesLog(const Json &log)
{
    if (!log.is_object())
        return std::nullopt;
    const Json topicsJson = log.value("topics", Json());
    std::vector<QString> topics;
    if (topicsJson.is_array()) {
        // A topic that is not a text becomes an empty one instead of being left out, so the later
        // topics keep their positions.
        for (const Json &t : topicsJson)
            topics.push_back(t.is_string() ? tekst(t) : QString());
    }
    if (topics.empty())
        return std::nullopt;
    QString data = tekst(log.value("data", Json()));
    if (data.startsWith(QLatin1String("0x")))
        data.remove(0, 2);
    // Refused here because _at reads a broken word as 0, which would pass for a real price or
    // stock.
    if (!isHexDigits(data))
        return std::nullopt;
    // Lower case, because Market's topics are written that way and are compared exactly.
    return _lees(topics[0].toLower(), topics, data);
}

// Applies a single log on top of the present contents. Unlike _neemOp it neither sorts nor
// rebuilds, so logs must be handed over in chain order. A log without topics or one already seen
// is ignored; one that does not read throws.
void MarketBook::applyLog(const Json &log)
{
    if (!log.is_object())
        throw FormatError(QStringLiteral("the node answered a market log that is not an object"));
    const Json topicsJson = log.value("topics", Json());
    if (!topicsJson.is_array() || topicsJson.empty())
        return;
    const QString seenText = _seenTekst(log);
    if (_seen.contains(seenText))
        return;
    const std::int64_t block = _int(log.value("blockNumber", Json()));
    // Marked seen only once applied: a log that came broken is still applied when a later refresh
    // reads it whole.
    std::optional<Gebeurtenis> gebeurtenis = _leesLog(log);
    if (!gebeurtenis)
        throw FormatError(QStringLiteral("the market's log ") + seenText + QStringLiteral(" does not read"));
    // Kept by its place when it has one, for a book built again from its logs.
    const std::optional<Plek> plek = _plekVan(log);
    // Without a full place the log is still applied, under its block or under 0, but _pasToe does
    // not record it for a replay.
    _pasToe(plek.value_or(Plek{block, kOnbekendeIndex}), seenText, std::move(*gebeurtenis));
}

// Turns a log into an event without touching the book. None means the log is of a known kind but
// broken; a kind that is not known returns an event that changes nothing.
std::optional<MarketBook::Gebeurtenis> MarketBook::_lees(const QString &topic0, const std::vector<QString> &topics,
                                                         const QString &data)
{
    using Soort = Gebeurtenis::Soort;
    const auto topicGetal = [&topics](std::size_t i) -> std::optional<std::int64_t> {
        if (i >= topics.size())
            return std::nullopt;
        return alsGetal(_word(topics[i]));
    };
    // _address accepts any text, so _word first makes sure that the topic is a hex number.
    const auto topicAdres = [&topics](std::size_t i) -> std::optional<QString> {
        if (i >= topics.size() || !_word(topics[i]))
            return std::nullopt;
        return _address(topics[i]);
    };
    // Whole words only. _at gives 0 for a missing word, so each kind that reads data first checks
    // that there are enough.
    const qsizetype words = data.size() / 64;
    Gebeurtenis g;
    if (topic0 == Market::listed()) {
        const auto id = topicGetal(1);
        const auto seller = topicAdres(2);
        // Four words: price, stock, window and the offset of the card.
        if (!id || !seller || words < 4)
            return std::nullopt;
        const auto stock = alsGetal(_at(data, 1), Market::maxCount);
        const auto window = alsGetal(_at(data, 2), Market::maxCount);
        g.price = _at(data, 0);
        if (g.price > Market::maxPrice() || !stock || !window)
            return std::nullopt;
        g.soort = Soort::listed;
        g.id = *id;
        g.adres = *seller;
        g.stock = *stock;
        g.rw = *window;
        // A card that does not decode becomes an empty card; the listing itself is still taken in.
        g.card = ListingCard::decode(_bytesAt(data));
        return g;
    }
    if (topic0 == Market::currency()) {
        const auto id = topicGetal(1);
        const auto token = topicAdres(2);
        if (!id || !token)
            return std::nullopt;
        g.soort = Soort::currency;
        g.id = *id;
        g.adres = *token;
        return g;
    }
    if (topic0 == Market::changed()) {
        const auto id = topicGetal(1);
        if (!id || words < 4)
            return std::nullopt;
        const auto stock = alsGetal(_at(data, 1), Market::maxCount);
        // The window is word 3 here, not word 2 as in a Listed log, because the open flag stands
        // between.
        const auto window = alsGetal(_at(data, 3), Market::maxCount);
        g.price = _at(data, 0);
        if (g.price > Market::maxPrice() || !stock || !window)
            return std::nullopt;
        g.soort = Soort::changed;
        g.id = *id;
        g.stock = *stock;
        // Any word other than 0 counts as open.
        g.open = _at(data, 2) != 0;
        g.rw = *window;
        return g;
    }
    if (topic0 == Market::ordered()) {
        const auto id = topicGetal(1);
        const auto listingId = topicGetal(2);
        const auto buyer = topicAdres(3);
        // Id, listing and buyer come from the topics; the data holds seller, price and window, in
        // that order.
        if (!id || !listingId || !buyer || words < 3)
            return std::nullopt;
        const auto window = alsGetal(_at(data, 2), Market::maxCount);
        g.price = _at(data, 1);
        if (g.price > Market::maxPrice() || !window)
            return std::nullopt;
        g.soort = Soort::ordered;
        g.id = *id;
        g.listing = *listingId;
        g.adres = *buyer;
        g.seller = _addressWord(data);
        g.rw = *window;
        return g;
    }
    if (topic0 == Market::settled()) {
        const auto id = topicGetal(1);
        // The other values of the log are not read: _pas takes each Settled log as a refund.
        const auto by = topicAdres(3);
        if (!id || !by)
            return std::nullopt;
        g.soort = Soort::settled;
        g.id = *id;
        g.adres = *by;
        return g;
    }
    // Returned as it was constructed rather than as none, so that an unfamiliar topic is not kept
    // as a place to read again.
    return g;
}

// Applies one event to the maps. The result depends on what was applied before, so events must
// come in chain order. Both the first reading and _herbouw use it, which is why it touches neither
// _seen, _to nor _gebeurtenissen.
void MarketBook::_pas(const Gebeurtenis &g, std::int64_t block)
{
    using Soort = Gebeurtenis::Soort;
    switch (g.soort) {
    case Soort::listed: {
        Listing l;
        l.id = g.id;
        l.seller = g.adres;
        l.price = g.price;
        l.stock = g.stock;
        l.rw = g.rw;
        l.card = g.card;
        l.open = true;
        l.at = block;
        // The currency log may come before or after its listing. It is kept in _valuta for the
        // first case and written straight into the listing for the second.
        const auto v = _valuta.find(g.id);
        l.tk = v == _valuta.end() ? QString() : v->second;
        _putListing(std::move(l));
        return;
    }
    case Soort::currency:
        _valuta[g.id] = g.adres;
        if (auto it = _listings.find(g.id); it != _listings.end())
            it->second.tk = g.adres;
        return;
    case Soort::changed:
        // A change for a listing the book does not have is ignored; it cannot supply the seller or
        // the card.
        if (auto it = _listings.find(g.id); it != _listings.end()) {
            it->second.price = g.price;
            it->second.stock = g.stock;
            it->second.open = g.open;
            it->second.rw = g.rw;
        }
        return;
    case Soort::ordered: {
        Order o;
        o.id = g.id;
        o.l = g.listing;
        o.b = g.adres;
        o.s = g.seller;
        o.p = g.price;
        o.rw = g.rw;
        // The log does not hold the paid time; _syncRunning asks for it later.
        _putOrder(std::move(o));
        // An order takes one piece, and the stock stops at 0.
        if (auto it = _listings.find(g.listing); it != _listings.end() && it->second.stock > 0)
            --it->second.stock;
        return;
    }
    case Soort::settled: {
        // Without the order it is not known which listing gets its piece back, so nothing is done.
        auto it = _orders.find(g.id);
        if (it == _orders.end())
            return;
        it->second.st = Deal::terugbetaald;
        it->second.by = g.adres;
        // A refund returns the piece to the stock, up to the largest count a uint32 holds.
        if (auto l = _listings.find(it->second.l); l != _listings.end() && l->second.stock < Market::maxCount)
            ++l->second.stock;
        return;
    }
    case Soort::anders:
        return;
    }
}

QCoro::Task<void> MarketBook::_syncRunning()
{
    QPointer<MarketBook> self(this);
    const std::shared_ptr<ApiService> api = _api;
    const QString contract = _contract;
    const QString pad = _lane->pad;
    const Route route = this->route();
    const std::uint64_t tijdperk = _tijdperk;
    // The ids are collected before the first wait, since _orders may be changed or emptied
    // meanwhile and an iterator into it would not survive that.
    std::vector<std::int64_t> paid;
    // One call per order, in turn (over Tor each costs a round trip): only for the orders whose
    // paid time is still unknown.
    for (const auto &[id, order] : _orders) {
        if (order.st == Deal::betaald && order.at == 0)
            paid.push_back(id);
    }
    for (std::int64_t id : paid) {
        QString answer;
        try {
            answer = co_await api->quenmarkCall(contract, Market::withId(Market::orderAt(), id), route, pad);
        } catch (const std::exception &) {
            if (!self)
                co_return;
            // One failed call does not stop the rest. The paid time stays 0, so the next refresh
            // asks for this order again.
            continue;
        }
        if (!self || _tijdperk != tijdperk)
            co_return;
        if (answer.startsWith(QLatin1String("0x")))
            answer.remove(0, 2);
        // Looked up again after the wait, for the same reason that the ids were collected first.
        auto it = _orders.find(id);
        if (answer.size() < kOrderAtDigits || !isHexDigits(answer) || it == _orders.end())
            continue;
        // Word 4 is the paid time; a value beyond 63 bits leaves the order unchanged.
        const auto at = alsGetal(_at(answer, 4));
        if (!at)
            continue;
        it->second.at = *at;
        // The contract's number for a refund is 2, while the stored document uses 1. The address
        // in by stays empty, and _herbouw recognises such a refund by that.
        if (_at(answer, 5) == 2)
            it->second.st = Deal::terugbetaald;
    }
}

// ---- queries ------------------------------------------------------------------------------------

const Listing *MarketBook::listing(std::int64_t id) const
{
    const auto it = _listings.find(id);
    // Points into the book: a refresh or forget() may clear the map, so the pointer must not be
    // kept across either of them.
    return it == _listings.end() ? nullptr : &it->second;
}

std::vector<Listing> MarketBook::listings() const
{
    std::vector<Listing> out;
    out.reserve(_listings.size());
    for (const auto &[id, l] : _listings)
        out.push_back(l);
    std::sort(out.begin(), out.end(), nieuwer);
    return out;
}

std::vector<Listing> MarketBook::listingsOf(const QString &seller) const
{
    // The listing's seller is not lowered in the comparison, as _address wrote it in lower case.
    const QString who = seller.toLower();
    std::vector<Listing> out;
    // listings() returns copies that last for the whole loop, so moving out of them leaves the
    // book untouched.
    for (Listing &l : listings()) {
        if (l.seller == who)
            out.push_back(std::move(l));
    }
    return out;
}

std::vector<Listing> MarketBook::onSale() const
{
    std::vector<Listing> out;
    for (Listing &l : listings()) {
        // Both are needed: a sold-out listing can still be open, and a closed one can have stock
        // left.
        if (l.open && l.stock > 0)
            out.push_back(std::move(l));
    }
    return out;
}

std::vector<Order> MarketBook::salesOf(const QString &seller) const
{
    const QString who = seller.toLower();
    std::vector<Order> out;
    // The map is sorted by id, so walking it backwards gives the highest order id first.
    for (auto it = _orders.rbegin(); it != _orders.rend(); ++it) {
        if (it->second.s.toLower() == who)
            out.push_back(it->second);
    }
    return out;
}

std::vector<Order> MarketBook::ordersOfAny(const QStringList &addresses) const
{
    // A set, so each order is tested once and appears once, even if an address is passed twice in
    // different case.
    QSet<QString> who;
    for (const QString &a : addresses)
        who.insert(a.toLower());
    std::vector<Order> out;
    for (auto it = _orders.rbegin(); it != _orders.rend(); ++it) {
        if (who.contains(it->second.b.toLower()))
            out.push_back(it->second);
    }
    return out;
}

Standing MarketBook::standingOf(const QString &seller) const
{
    const QString who = seller.toLower();
    Standing s;
    for (const auto &[id, o] : _orders) {
        if (o.s.toLower() == who && o.st == Deal::terugbetaald)
            ++s.refunded;
    }
    return s;
}

QString MarketBook::tokenOf(const Order &order) const
{
    // Takes the token from the listing as the book has it now; empty when the listing is not in
    // the book.
    const Listing *l = listing(order.l);
    return l ? l->tk : QString();
}

QCoro::Task<std::optional<QString>> MarketBook::valutaOpKeten(std::int64_t listingId)
{
    // An empty text means no token, none means the answer could not be had; a caller has to tell
    // these apart. In a market without a token the chain is not asked.
    if (_tk.isEmpty())
        co_return QString();
    // After the wait only these copies are used, so no check is needed that the book still exists.
    const std::shared_ptr<ApiService> api = _api;
    const QString contract = _contract;
    const QString pad = _lane->pad;
    const Route route = this->route();
    QString answer;
    try {
        answer = co_await api->quenmarkCall(contract, Market::withId(Market::currencyOf(), listingId), route, pad);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    if (answer.startsWith(QLatin1String("0x")))
        answer.remove(0, 2);
    if (!isHexDigits(answer))
        co_return std::nullopt;
    // The zero address stands for no token.
    if (std::all_of(answer.begin(), answer.end(), [](QChar c) { return c == QLatin1Char('0'); }))
        co_return QString();
    co_return QStringLiteral("0x") + answer.right(40).toLower();
}

std::optional<int> MarketBook::bekendeDecimalen(const QString &token) const
{
    const auto known = _tokenDecimalen.find(token.toLower());
    return known != _tokenDecimalen.end() ? std::optional<int>(known->second) : std::nullopt;
}

QCoro::Task<std::optional<int>> MarketBook::tokenDecimalen(QString token)
{
    // The cache is keyed by lower-case address, so different spellings of one token share an
    // entry, here and in bekendeDecimalen.
    token = token.toLower();
    if (const auto known = _tokenDecimalen.find(token); known != _tokenDecimalen.end())
        co_return known->second;
    QPointer<MarketBook> self(this);
    const std::shared_ptr<ApiService> api = _api;
    const QString pad = _lane->pad;
    const Route route = this->route();
    QString answer;
    try {
        answer = co_await api->quenmarkCall(token, Erc::decimals(), route, pad);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    const std::optional<BigInt> value = readHexNumber(withoutHexPrefix(answer));
    // ERC-20 declares decimals as a uint8, hence the limit of 255. A bare "0x" is refused rather
    // than read as 0. Failures are not cached, so the next call asks again.
    if (!value || withoutHexPrefix(answer).isEmpty() || *value > 255)
        co_return std::nullopt;
    const int decimals = static_cast<int>(*value);
    // If the book is gone the answer is still returned; only the caching is skipped.
    if (self)
        _tokenDecimalen[token] = decimals;
    co_return decimals;
}

} // namespace qm

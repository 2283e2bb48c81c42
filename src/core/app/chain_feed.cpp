/*
 * Keeps the latest snapshot and health documents of the chain and turns their loosely typed JSON
 * members into numbers, text and lists for readers. A timer starts polls that may overlap; each
 * one takes a generation number, awaits its documents, applies them unless a newer poll got there
 * first, and then emits changed(). A failed poll leaves the earlier documents readable and alters
 * just the ok flag and the error text. Getters read whatever is stored at that moment and fall
 * back to zero, empty text or empty containers. One feed per process is made on first use, and its
 * polls begin through the start-up hold.
 */
#include "app/chain_feed.h"

#include "app/orvane_provider.h"
#include "base/async.h"
#include "base/process_end.h"
#include "base/start_hold.h"
#include "chain/teken_grenzen.h"
#include "chat/werk.h"
#include "crypto/units.h"
#include "platform/clock.h"

#include <QPointer>

#include <cmath>
#include <limits>

namespace qm {

namespace {

// The text of a failure as it renders itself.
QString foutTekst(std::exception_ptr error)
{
    // The pointer must hold an exception, since rethrowing a null one is undefined. _poll() calls
    // this just when no snapshot arrived, and then its catch has filled the pointer.
    try {
        std::rethrow_exception(error);
    } catch (const Error &e) {
        return e.text();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("an unknown failure");
    }
}

// A member of an object (null when absent). The result refers into `object`: keep the object alive.
const Json &lid(const Json &object, const char *name)
{
    static const Json leeg;
    if (!object.is_object())
        return leeg;
    const auto found = object.find(name);
    return found == object.end() ? leeg : *found;
}

} // namespace

// Counts a poll as under way for as long as its coroutine frame lives, whichever co_return or
// exception ends it. The feed can be deleted while the poll is suspended, so the count goes down
// through a QPointer that is null by then. Copying is barred because a copy would subtract twice
// for one addition.
struct ChainFeed::Lopend {
    QPointer<ChainFeed> feed;
    explicit Lopend(ChainFeed *f) : feed(f) { ++f->_lopend; }
    ~Lopend()
    {
        if (feed)
            --feed->_lopend;
    }
    Lopend(const Lopend &) = delete;
    Lopend &operator=(const Lopend &) = delete;
};

ChainFeed::ChainFeed(std::shared_ptr<ApiService> api, std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent), _api(std::move(api)), _interval(interval)
{
}

ChainFeed::~ChainFeed()
{
    stop();
}

void ChainFeed::start()
{
    // A second start() is a no-op while the timer exists; after stop() or dispose() it starts the
    // feed again.
    if (_timer)
        return;
    _disposed = false;
    // QTimer first fires after a full interval, so the first poll is started by hand.
    _startPoll();
    _timer = new QTimer(this);
    _timer->setInterval(_interval);
    QObject::connect(_timer, &QTimer::timeout, this, &ChainFeed::_startPoll);
    _timer->start();
}

// Ends the ticking but not the polls already under way: those still apply their answer and emit
// changed(). dispose() also makes them drop it.
void ChainFeed::stop()
{
    if (_timer) {
        _timer->stop();
        delete _timer;
        _timer = nullptr;
    }
}

void ChainFeed::dispose()
{
    stop();
    _disposed = true;
    QObject::disconnect(this, &ChainFeed::changed, nullptr, nullptr);
}

void ChainFeed::_startPoll()
{
    // When answers are slower than the interval, polls pile up to maxLopend; a tick beyond that is
    // skipped, not queued.
    if (_lopend >= maxLopend)
        return;
    startDetached(_poll());
}

QCoro::Task<void> ChainFeed::_poll()
{
    QPointer<ChainFeed> self(this);
    Lopend lopend(this);
    // Numbered before the first await, so the order is that of starting, not of answering.
    const std::uint64_t generatie = ++_gestart;
    // The service this feed was made with, kept alive for the length of the poll.
    const std::shared_ptr<ApiService> api = _api;

    std::optional<Json> snapshot;
    std::optional<Json> health;
    std::exception_ptr fout;
    try {
        Json doc = co_await api->quenmarkSnapshot();
        snapshot = std::move(doc);
    } catch (...) {
        fout = std::current_exception();
    }
    if (snapshot) {
        try {
            Json doc = co_await api->quenmarkHealth();
            health = std::move(doc);
        } catch (...) {
            // No health document this time; the last one stays.
        }
    }
    // The feed may have been destroyed during the awaits, so self is tested before _disposed or
    // any other member is read.
    if (!self || _disposed)
        co_return;
    // A newer poll has already been applied: this answer is older than what readers see.
    if (generatie < _toegepast)
        co_return;
    // Failures claim their generation too. If poll 5 fails before poll 4 answers, 4 is below 5 and
    // its snapshot is dropped.
    _toegepast = generatie;

    if (snapshot) {
        _snapshot = std::move(snapshot);
        if (health)
            _health = std::move(health);
        // Moves on success alone, so after failures it still gives the time of the last good
        // answer.
        _lastOk = Clock::current().now().toLocalTime();
        _ok = true;
        _error.clear();
    } else {
        _ok = false;
        _error = foutTekst(fout);
    }

    co_await _peilDeWeg();
    // The route probe was another suspension, so the feed can have gone or been disposed of since
    // the previous test.
    if (!self || _disposed)
        co_return;
    _loading = false;
    Q_EMIT changed();
}

QCoro::Task<void> ChainFeed::_peilDeWeg()
{
    if (!ApiService::torReady())
        co_return;
    // A local copy keeps the service alive across the await without reading a member of a feed
    // that may be gone.
    const std::shared_ptr<ApiService> api = _api;
    try {
        co_await api->quenmarkHeight(Route::ordinary);
    } catch (...) {
        // Only the router's route state matters here.
    }
}

// Applies documents at once, without awaiting and without taking a generation, so a poll under way
// can still replace them. A missing health document keeps the earlier one.
void ChainFeed::_neemDocumenten(Json snapshot, std::optional<Json> health)
{
    _snapshot = std::move(snapshot);
    if (health)
        _health = std::move(health);
    _ok = true;
    _loading = false;
    _error.clear();
    Q_EMIT changed();
}

// ---- getters ----

Json ChainFeed::status() const
{
    return _snapshot ? _map(lid(*_snapshot, "status")) : Json::object();
}

// The reference points into _snapshot and dangles once a poll replaces it, so callers convert it
// straight away and don't hold it across an await.
const Json &ChainFeed::_statusLid(const char *name) const
{
    static const Json leeg;
    return _snapshot ? lid(lid(*_snapshot, "status"), name) : leeg;
}

std::int64_t ChainFeed::chainId() const
{
    return _int(_statusLid("chainId"));
}

std::int64_t beantwoordeChainId(const ChainFeed *feed)
{
    return eigenKetenTekenId(feed ? feed->chainId() : 0);
}

// Reads freeWorkBits strictly, where freeWorkBits() would quietly clamp or give 0. No feed, or an
// absent or null member, means 0. A whole count passes as 20, 20.0 or "0x14", while -1, 12.5, true
// or unreadable text throws, as does a count above the 64-bit range.
std::int64_t gevraagdWerk(const ChainFeed *feed)
{
    if (!feed)
        return 0;
    // A named copy, because the iterator and the value below refer into it.
    const Json status = feed->status();
    const auto it = status.find("freeWorkBits");
    if (it == status.end() || it->is_null())
        return 0;
    const Json &value = *it;
    const auto geenTelling = [] {
        return Error(QStringLiteral("the lane asks for a count of work that is not a whole number of bits, so it is refused"));
    };
    std::optional<BigInt> count;
    // Tested before the integer case, which also matches unsigned numbers and would turn those
    // from 2^63 up negative.
    if (value.is_number_unsigned()) {
        count = BigInt(value.get<std::uint64_t>());
    } else if (value.is_number_integer()) {
        count = BigInt(value.get<std::int64_t>());
    } else if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d) || d != std::trunc(d) || d < 0)
            throw geenTelling();
        // 2^63 is the first double that no longer fits; casting it to int64 would be undefined.
        if (d >= 9223372036854775808.0)
            throw Error(werkTeVeel(QString::fromStdString(value.dump())));
        count = BigInt(static_cast<std::int64_t>(d));
    } else if (value.is_string()) {
        count = ChainFeed::_groot(QString::fromStdString(value.get<std::string>()));
    }
    if (!count || *count < 0)
        throw geenTelling();
    if (*count > std::numeric_limits<std::int64_t>::max())
        throw Error(werkTeVeel(QString::fromStdString(count->str())));
    return count->convert_to<std::int64_t>();
}

std::int64_t ChainFeed::height() const
{
    return _int(_statusLid("height"));
}

BigInt ChainFeed::minGasPrice() const
{
    const Json &value = _statusLid("minGasPrice");
    const QString text = value.is_null() ? QStringLiteral("0") : _str(value);
    return _groot(text).value_or(BigInt(0));
}

QString ChainFeed::tip() const
{
    return _str(_statusLid("latestHash"));
}

QString ChainFeed::stateRoot() const
{
    return _str(_statusLid("stateRoot"));
}

std::int64_t ChainFeed::latestTimestamp() const
{
    return _int(_statusLid("latestTimestamp"));
}

std::int64_t ChainFeed::gasUsed() const
{
    return _int(_statusLid("totalGasUsed"));
}

std::int64_t ChainFeed::transactions() const
{
    return _int(_statusLid("totalTransactions"));
}

std::int64_t ChainFeed::pending() const
{
    return _int(_statusLid("pending"));
}

std::int64_t ChainFeed::freeWorkBits() const
{
    return _int(_statusLid("freeWorkBits"));
}

QString ChainFeed::freeLane() const
{
    return _str(_statusLid("freeLane"));
}

std::optional<std::int64_t> ChainFeed::potTellerVanaf() const
{
    const Json &value = _statusLid("potTellerVanaf");
    if (value.is_null())
        return std::nullopt;
    return _int(value);
}

bool ChainFeed::potTelt() const
{
    const auto vanaf = potTellerVanaf();
    // The starting height itself counts: with a start of 100, height 99 gives false and 100 gives
    // true.
    return vanaf && height() >= *vanaf;
}

Bevriezing ChainFeed::bevriezing() const
{
    const nlohmann::json plain = status();
    return Bevriezing::uitStatus(plain);
}

Json ChainFeed::blocks() const
{
    return _snapshot ? _list(lid(*_snapshot, "blocks")) : Json::array();
}

Json ChainFeed::accounts() const
{
    return _snapshot ? _list(lid(*_snapshot, "accounts")) : Json::array();
}

std::int64_t ChainFeed::nodesTotal() const
{
    return _health ? _int(lid(*_health, "total")) : 0;
}

std::int64_t ChainFeed::nodesOnline() const
{
    return _health ? _int(lid(*_health, "online")) : 0;
}

bool ChainFeed::healthy() const
{
    // The health document may be older than the last poll, so the last applied poll must also have
    // succeeded. Only a JSON true counts; 1 or "true" does not.
    if (!_ok || !_health)
        return false;
    const Json &value = lid(*_health, "ok");
    return value.is_boolean() && value.get<bool>();
}

Json ChainFeed::nodes() const
{
    return _health ? _map(lid(*_health, "nodes")) : Json::object();
}

Json ChainFeed::findings() const
{
    return _health ? _list(lid(*_health, "findings")) : Json::array();
}

bool ChainFeed::byzantineTolerant() const
{
    // Tolerating f faulty nodes takes 3f + 1, so 4 is the least that survives one. This counts
    // known nodes, online or not.
    return nodesTotal() >= 4;
}

QString ChainFeed::route() const
{
    return ApiService::laatsteWeg == QStringLiteral("relay") ? QStringLiteral("via VPS") : QStringLiteral("local");
}

// ---- value readers ----

std::optional<BigInt> ChainFeed::_groot(const QString &text)
{
    // The sign comes off before the prefix, so " -0x1F " reads as -31. A bare sign or bare "0x"
    // leaves nothing and gives no value, and a second sign as in "+-5" fails the digit test.
    QString t = text.trimmed();
    bool negatief = false;
    if (t.startsWith(u'+') || t.startsWith(u'-')) {
        negatief = t.startsWith(u'-');
        t.remove(0, 1);
    }
    int grondtal = 10;
    if (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X"))) {
        grondtal = 16;
        t.remove(0, 2);
    }
    if (t.isEmpty())
        return std::nullopt;
    std::optional<BigInt> value;
    if (grondtal == 16) {
        value = readHexNumber(t);
    } else if (allDecimalDigits(t)) {
        // Leading zeros dropped, then bounded: a long outside text must not cost quadratic time.
        qsizetype zeros = 0;
        // Stops before the last digit, so "000" becomes "0" and not an empty text; "0042" becomes
        // "42".
        while (zeros + 1 < t.size() && t[zeros] == u'0')
            ++zeros;
        const QStringView digits = QStringView(t).mid(zeros);
        if (digits.size() <= kMaxDecimalDigits)
            value = readDecimal(digits);
    }
    if (!value)
        return std::nullopt;
    return negatief ? BigInt(-*value) : *value;
}

std::int64_t ChainFeed::_int(const Json &value)
{
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    // An unsigned number above the int64 maximum is clamped to it instead of wrapping negative.
    if (value.is_number_integer())
        return value.is_number_unsigned() ? static_cast<std::int64_t>(std::min<std::uint64_t>(value.get<std::uint64_t>(), hi))
                                          : value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        // Written as a negation so that NaN, for which every comparison is false, lands here and
        // gives 0; anything at or below -2^63 gives the minimum.
        if (!(d > static_cast<double>(lo)))
            return d < 0 ? lo : 0;
        // As a double, hi rounds up to 2^63, so equality must be caught as well before the cast.
        if (d >= static_cast<double>(hi))
            return hi;
        return static_cast<std::int64_t>(d);
    }
    if (value.is_string()) {
        const auto big = _groot(QString::fromStdString(value.get<std::string>()));
        // A number too large for 64 bits spells no integer here.
        if (!big || *big > hi || *big < lo)
            return 0;
        return big->convert_to<std::int64_t>();
    }
    return 0;
}

QString ChainFeed::_str(const Json &value)
{
    if (value.is_null())
        return QString();
    return ApiService::jsonTekst(value);
}

Json ChainFeed::_map(const Json &value)
{
    return value.is_object() ? value : Json::object();
}

Json ChainFeed::_list(const Json &value)
{
    return value.is_array() ? value : Json::array();
}

// ---- the process-wide feed ----

namespace {
ChainFeed *processFeed = nullptr;
} // namespace

ChainFeed &chainFeed(const OrvaneProvider &root)
{
    if (!processFeed) {
        // The static makes the registration happen once per process, even when _resetChainFeed()
        // leads to a new feed. The callbacks therefore read processFeed when they run and capture
        // no pointer, which could be stale or null.
        static const bool endsWithTheProcess = [] {
            onProcessEnd(
                [] {
                    if (processFeed)
                        processFeed->stop();
                },
                [] { return processFeed && processFeed->lopend() > 0; });
            return true;
        }();
        Q_UNUSED(endsWithTheProcess);
        // The first caller's service is the one used; the root passed by later calls is ignored
        // until a reset.
        processFeed = new ChainFeed(root.api());
        // At start-up its polls begin once the window is shown: the top bar shows CONNECTING until
        // the first answer either way.
        ChainFeed *feed = processFeed;
        afterStartShown(feed, [feed] { feed->start(); });
    }
    return *processFeed;
}

// References handed out by chainFeed() dangle after this. Polls still suspended notice through
// their QPointer and end without touching the feed.
void _resetChainFeed()
{
    delete processFeed;
    processFeed = nullptr;
}

} // namespace qm

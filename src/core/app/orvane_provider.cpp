/*
 * Holds the server connection and refreshes what is shown of it. _loadHost and setHost put a
 * service for the host in place through _zetApi and start connect, which asks the status, restarts
 * the poll timer and runs the first _refreshStats; after that the timer starts the passes. The
 * request coroutines copy _api before a wait, since setHost may replace it meanwhile, and test a
 * QPointer after the wait, since the object may be gone. State changes reach listeners through
 * _notify, which is silent once dispose has run.
 */
#include "app/orvane_provider.h"
#include "base/json_grens.h"

#include "base/async.h"
#include "base/start_hold.h"
#include "config/config.h"
#include "platform/preferences.h"

#include <QJsonDocument>
#include <QPointer>

#include <cmath>

namespace qm {

namespace {

const QString kHostKey = QStringLiteral("vps_host");

// A JSON value for QML (maps, lists, texts, numbers, booleans).
QVariant naarVariant(const Json &value)
{
    // QJsonDocument parses only an object or a list at the top, so the value travels inside a
    // one-element list: a bare 5 goes as [5] and comes out as 5. Bytes that are not valid UTF-8
    // are replaced, where the default handler would throw.
    const Json wrapped = Json::array({value});
    const std::string text = wrapped.dump(-1, ' ', false, Json::error_handler_t::replace);
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    return doc.array().at(0).toVariant();
}

// An entry of a statistics object that must be a number when present (null counts as absent).
bool getalOfNiets(const Json &entry, const char *name, const char *otherwise = nullptr)
{
    auto found = entry.find(name);
    // The second name is tried when the first is missing or null, not when it has the wrong type:
    // {"profit_usd": "5", "total_profit_usd": 5} is refused.
    if ((found == entry.end() || found->is_null()) && otherwise)
        found = entry.find(otherwise);
    return found == entry.end() || found->is_null() || found->is_number();
}

} // namespace

OrvaneProvider::OrvaneProvider(std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent), _interval(interval)
{
    _zetApi(Config::current().serverHost);
    // At start-up after the window's first frame: the first request sets up TLS.
    afterStartShown(this, [this] { startDetached(_loadHost()); });
}

OrvaneProvider::~OrvaneProvider()
{
    dispose();
}

void OrvaneProvider::_zetApi(const QString &host)
{
    _host = host;
    _api = std::make_shared<ApiService>(host);
}

void OrvaneProvider::_notify()
{
    if (!_disposed)
        Q_EMIT changed();
}

QCoro::Task<void> OrvaneProvider::_loadHost()
{
    std::optional<QString> stored;
    try {
        stored = Preferences::current().getString(kHostKey);
    } catch (...) {
        // The built-in address stays; nothing connects.
        co_return;
    }
    _zetApi(stored.value_or(Config::current().serverHost));
    startDetached(connect());
}

QCoro::Task<void> OrvaneProvider::setHost(QString host)
{
    _zetApi(host);
    Preferences::current().setString(kHostKey, host);
    startDetached(connect());
    co_return;
}

QCoro::Task<void> OrvaneProvider::connect()
{
    QPointer<OrvaneProvider> self(this);
    ApiService::startTorPeiling();
    _connecting = true;
    _notify();

    bool gelukt = false;
    try {
        const std::shared_ptr<ApiService> api = _api;
        Json answer = co_await api->getStatus();
        if (!self)
            co_return;
        _status = answer.is_object() ? std::move(answer) : Json::object();
        _connected = true;
        gelukt = true;
    } catch (...) {
        if (!self)
            co_return;
        _connected = false;
    }
    // The poll runs also after a failed first status request, so the application comes back
    // by itself when the server does.
    if (!_disposed)
        _startPolling();
    if (gelukt) {
        co_await _refreshStats();
        if (!self)
            co_return;
    }
    // This connect clears the flag after its first pass, not already after the status answer.
    _connecting = false;
    _notify();
    if (!_disposed)
        Q_EMIT connectDone();
}

void OrvaneProvider::_startPolling()
{
    // A repeated connect, as after setHost, replaces the timer, so at most one timer drives the
    // passes.
    if (_timer) {
        _timer->stop();
        delete _timer;
    }
    _timer = new QTimer(this);
    _timer->setInterval(_interval);
    QObject::connect(_timer, &QTimer::timeout, this, [this] { startDetached(_refreshStats()); });
    _timer->start();
}

bool OrvaneProvider::statsInOrde(const Json &stats)
{
    if (!stats.is_object())
        return false;
    for (const auto &[name, entry] : stats.items()) {
        if (!entry.is_object())
            return false;
        if (!getalOfNiets(entry, "profit_usd", "total_profit_usd") || !getalOfNiets(entry, "liquidations", "total_liquidations")
            || !getalOfNiets(entry, "borrowers") || !getalOfNiets(entry, "at_risk"))
            return false;
    }
    return true;
}

QCoro::Task<void> OrvaneProvider::_refreshStats()
{
    QPointer<OrvaneProvider> self(this);

    // 1. Chain statistics: only a test that the server answers in shape.
    bool inOrde = false;
    try {
        const std::shared_ptr<ApiService> api = _api;
        const Json stats = co_await api->getLiquidatorStats();
        inOrde = statsInOrde(stats);
    } catch (...) {
    }
    if (!self)
        co_return;
    // The pass ends here with the last status, goal count and notifications still held; only the
    // connected flag drops.
    if (!inOrde) {
        _connected = false;
        _notify();
        co_return;
    }

    // 2. Status.
    try {
        const std::shared_ptr<ApiService> api = _api;
        Json answer = co_await api->getStatus();
        if (!self)
            co_return;
        // Thrown into the catch below, so an answer out of shape ends the pass just as a failed
        // request does.
        if (!answer.is_object())
            throw Error(QStringLiteral("the status is not an object"));
        _status = std::move(answer);
        _connected = true;
    } catch (...) {
        if (!self)
            co_return;
        _connected = false;
        _notify();
        co_return;
    }

    // 3. Goals: a failure or an answer out of shape keeps the last count.
    try {
        const std::shared_ptr<ApiService> api = _api;
        const Json goals = co_await api->getGoals();
        if (!self)
            co_return;
        if (goals.is_object()) {
            const auto done = goals.find("done");
            const auto pending = goals.find("pending");
            const bool doneLeeg = done == goals.end() || done->is_null();
            // A number out of the 64-bit range is no count (and casting it would be undefined).
            const bool doneGoed = doneLeeg || (done->is_number_float() ? heelGetal64(done->get<double>()).has_value()
                                                                       : done->is_number());
            // pending is not kept, but it takes part in the shape test: {"done": 4, "pending":
            // "x"} leaves the count as it was, while {} or {"done": null} sets it to 0.
            const bool pendingGoed = pending == goals.end() || pending->is_null() || pending->is_number();
            if (doneGoed && pendingGoed) {
                if (doneLeeg)
                    _goalsDone = 0;
                else if (done->is_number_float())
                    _goalsDone = *heelGetal64(done->get<double>());
                else
                    _goalsDone = done->get<std::int64_t>();
            }
        }
    } catch (...) {
        if (!self)
            co_return;
    }

    // 4. Notifications: any failure empties the list.
    std::vector<Json> lijst;
    try {
        const std::shared_ptr<ApiService> api = _api;
        std::vector<Json> answer = co_await api->getNotifications();
        // The answer lands in a local list first, because _notifications may be touched only after
        // the check below that this object still exists.
        lijst = std::move(answer);
    } catch (...) {
        lijst.clear();
    }
    if (!self)
        co_return;
    _notifications = std::move(lijst);

    // 5.
    _notify();
}

QString OrvaneProvider::tsTekst(const Json &notification)
{
    if (!notification.is_object())
        return QString();
    const auto ts = notification.find("ts");
    if (ts == notification.end() || ts->is_null())
        return QString();
    return ApiService::jsonTekst(*ts);
}

int OrvaneProvider::unreadNotif() const
{
    int count = 0;
    for (const Json &n : _notifications) {
        // The comparison is strict: with the mark "104" a notification at "104" is read and one at
        // "105" is unread. One without a "ts" gives "", which is greater than no mark, so it
        // counts only until a mark is set.
        if (_lastSeenTs.isEmpty() || tsTekst(n) > _lastSeenTs) {
            if (++count >= 99)
                return 99;
        }
    }
    return count;
}

void OrvaneProvider::markNotifsSeen()
{
    if (_notifications.empty())
        return;
    // The first entry's text becomes the mark, so the whole list counts as seen only if no later
    // entry has a greater "ts"; the list is expected newest first.
    _lastSeenTs = tsTekst(_notifications.front());
    _notify();
}

void OrvaneProvider::dispose()
{
    if (_timer) {
        _timer->stop();
        delete _timer;
        _timer = nullptr;
    }
    // dispose may run twice, by hand and from the destructor; the watch, which is reached through
    // ApiService and not owned here, is stopped by the first run only.
    if (!_disposed)
        ApiService::stopTorPeiling();
    _disposed = true;
    QObject::disconnect(this, &OrvaneProvider::changed, nullptr, nullptr);
    QObject::disconnect(this, &OrvaneProvider::connectDone, nullptr, nullptr);
}

QVariantMap OrvaneProvider::statusMap() const
{
    return naarVariant(_status).toMap();
}

QVariantList OrvaneProvider::notificationList() const
{
    QVariantList out;
    for (const Json &n : _notifications)
        out.append(naarVariant(n));
    return out;
}

} // namespace qm

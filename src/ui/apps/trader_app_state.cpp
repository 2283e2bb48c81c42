/*
 * Fetches the seals and the heartbeat once and derives the card's badge, colours and fact lines
 * from them. start defers to _haal, which stores the two documents or an error text and emits
 * changed. The getters keep no results of their own: they work from the stored documents at each
 * read, so one signal is enough to refresh them all. Either document may be absent, and the
 * getters check for that before reading.
 */
#include "trader_app_state.h"

#include "trader_haal.h"
#include "trader_tekst.h"

#include "base/error.h"
#include "platform/clock.h"

#include <QTimer>

namespace qm {

namespace {

using T = TraderTekst;

// Fallback heartbeat for the fetch. It has no "open" count, so feiten shows no line about
// positions when this document is used.
Json hartslagVangnet(const QString &)
{
    Json doc = Json::object();
    doc["draait"] = false;
    return doc;
}

const QString kScheiding = QStringLiteral("  ·  ");

} // namespace

TraderAppState::TraderAppState(QObject *parent) : QObject(parent) {}

void TraderAppState::setRoot(QObject *root)
{
    if (root == _root)
        return;
    // The root is read when the fetch begins, so it has to be set by then; setting it later starts
    // no new fetch.
    _root = root;
    emit changed();
}

void TraderAppState::start()
{
    if (_gestart)
        return;
    _gestart = true;
    // A zero timer fires on a later pass of the event loop. With this object as its context, the
    // call is dropped if the card is gone by then.
    QTimer::singleShot(0, this, [this] { startTraderStap(_haal()); });
}

QCoro::Task<> TraderAppState::_haal()
{
    // The flag is set before the first suspension, so a second call during a fetch returns at
    // once.
    if (_laden)
        co_return;
    _laden = true;
    _fout.clear();
    emit changed();
    // The object can be destroyed while the coroutine is suspended, so this guard is checked
    // before members are touched again.
    const QPointer<TraderAppState> zelf(this);
    try {
        // The local shared pointer keeps the service alive in the coroutine frame while the
        // requests run.
        const std::shared_ptr<ApiService> api = traderApi(_root);
        // Both requests start before either is awaited.
        QCoro::Task<Json> zegel = traderMetVangnet(api->traderZegel(6), &traderZegelVangnet);
        QCoro::Task<Json> hartslag = traderMetVangnet(api->traderHartslag(), &hartslagVangnet);
        // Results land in locals first, so the members change together. If either await throws,
        // both keep their earlier values.
        Json zegelDoc = co_await std::move(zegel);
        Json hartslagDoc = co_await std::move(hartslag);
        if (!zelf)
            co_return;
        _zegel = std::move(zegelDoc);
        _hartslag = std::move(hartslagDoc);
    } catch (const std::exception &error) {
        if (zelf)
            _fout = displayText(error);
    }
    if (!zelf)
        co_return;
    // Reached after success and after a caught error alike, so the progress ring ends in both
    // cases.
    _laden = false;
    emit changed();
}

bool TraderAppState::open() const
{
    return _zegel && T::isWaar(&*_zegel, "open");
}

bool TraderAppState::intact() const
{
    // Also false while no seals are known, so callers test open() first before calling the chain
    // broken.
    return open() && T::isWaar(&*_zegel, "klopt");
}

std::int64_t TraderAppState::verzegeld() const
{
    return open() ? T::heel(&*_zegel, "aantal").value_or(0) : 0;
}

bool TraderAppState::draait() const
{
    return _hartslag && T::isWaar(&*_hartslag, "draait");
}

const Json *TraderAppState::laatsteEntry() const
{
    if (!open())
        return nullptr;
    const Json *lijst = T::lijst(&*_zegel, "voornemens");
    if (!lijst)
        return nullptr;
    // Takes the first closed trade with contents, which is the latest one only if the list runs
    // from new to old. The returned pointer reaches into _zegel and must not be kept once that is
    // replaced.
    for (const Json &entry : *lijst) {
        if (entry.is_object() && T::tekst(&entry, "soort") == QStringLiteral("dicht") && T::object(&entry, "inhoud"))
            return &entry;
    }
    return nullptr;
}

QString TraderAppState::laatsteDicht() const
{
    const Json *entry = laatsteEntry();
    if (!entry)
        return {};
    const Json *inhoud = T::object(entry, "inhoud");
    // A missing symbol shows as "?" and a missing result counts as 0, so an incomplete entry still
    // gives a line.
    return T::tekst(inhoud, "symbool").value_or(QStringLiteral("?")) + QStringLiteral("  ")
        + T::metTeken(T::decimaal(inhoud, "pnl_usd").value_or(0), 2) + QStringLiteral(" USD");
}

QString TraderAppState::laatsteLeeftijd() const
{
    const Json *entry = laatsteEntry();
    return entry ? _geleden(T::veld(entry, "ts")) : QString();
}

QString TraderAppState::_geleden(const Json *ts)
{
    if (!ts)
        return {};
    const QDateTime moment = QDateTime::fromString(T::verzonden(*ts), Qt::ISODateWithMs);
    if (!moment.isValid())
        return {};
    // Milliseconds (the parsed times carry no finer part); wide enough for any time Qt parses.
    const __int128 d = __int128(Clock::current().nowMs()) - moment.toMSecsSinceEpoch();
    // Division drops the remainder, so 59 minutes and 59 seconds is "59m ago". A time stamp ahead
    // of the clock gives a value below 1 and reads "just now".
    const __int128 m = d / 60'000;
    if (m < 1)
        return QStringLiteral("just now");
    if (m < 60)
        return QString::number(qint64(m)) + QStringLiteral("m ago");
    const __int128 h = d / 3'600'000;
    // Hours run up to 47, so 47 h 59 min is "47h ago" and 48 h becomes "2d ago"; "1d ago" does not
    // occur.
    if (h > 47)
        return QString::number(qint64(d / 86'400'000)) + QStringLiteral("d ago");
    return QString::number(qint64(h)) + QStringLiteral("h ago");
}

QString TraderAppState::badge() const
{
    if (_laden)
        return {};
    if (beantwoord())
        return draait() ? QStringLiteral("RUNNING") : QStringLiteral("NOT RUNNING");
    // Shown when no document is held, as before the fetch or after one that failed.
    return QStringLiteral("LIVE");
}

QColor TraderAppState::badgeKleur() const
{
    return beantwoord() && !draait() ? T::amber() : T::groen();
}

QColor TraderAppState::accent() const
{
    // A broken chain is tested first, so it turns the card red even while the bot runs.
    if (open() && !intact())
        return T::rood();
    if (beantwoord() && draait())
        return T::groen();
    return T::amber();
}

QVariantMap TraderAppState::_feit(const QString &icoon, const QColor &kleur, const QString &tekst)
{
    return {{QStringLiteral("icoon"), icoon}, {QStringLiteral("kleur"), kleur}, {QStringLiteral("tekst"), tekst}};
}

QVariantList TraderAppState::feiten() const
{
    // An error replaces all other facts, and the waiting line comes next, so the code below has at
    // least one document.
    if (!_fout.isEmpty())
        return {_feit(QStringLiteral("wifiOff"), T::amber(), QStringLiteral("not reachable — ") + _fout)};
    if (!beantwoord())
        return {_feit(QStringLiteral("hourglass"), T::wit(0.38), QStringLiteral("asking the server"))};
    QVariantList lines;
    QString zegel;
    QColor zegelKleur = T::wit(0.38);
    if (open()) {
        zegelKleur = intact() ? T::groen() : T::rood();
        if (verzegeld() != 0) {
            zegel = QString::number(verzegeld()) + QStringLiteral(" sealed") + kScheiding + QStringLiteral("chain ")
                + (intact() ? QStringLiteral("intact") : QStringLiteral("BROKEN"));
            if (T::object(&*_zegel, "anker"))
                zegel += kScheiding + QStringLiteral("anchored");
        } else {
            zegel = QStringLiteral("sealing, nothing sealed yet");
        }
    } else {
        zegel = QStringLiteral("seals: window not open yet");
    }
    lines.append(_feit(QStringLiteral("verified"), zegelKleur, zegel));
    // This "open" is the heartbeat's number of positions, unlike the yes-or-no "open" of the
    // seals. Without it the line is left out; 0 gives "nothing open", 1 "1 open position" and 3 "3
    // open positions".
    if (const auto posities = _hartslag ? T::heel(&*_hartslag, "open") : std::nullopt) {
        const std::int64_t n = *posities;
        lines.append(_feit(QStringLiteral("radioOn"), n >= 1 ? T::cyaan() : T::wit(0.38),
                           n == 0 ? QStringLiteral("nothing open")
                                  : QString::number(n) + QStringLiteral(" open position") + (n == 1 ? QString() : QStringLiteral("s"))));
    }
    if (const QString dicht = laatsteDicht(); !dicht.isEmpty()) {
        // An unreadable time stamp gives an empty age, and the separator is then dropped with it.
        const QString leeftijd = laatsteLeeftijd();
        lines.append(_feit(QStringLiteral("history"), T::wit(0.54),
                           QStringLiteral("last closed: ") + dicht + (leeftijd.isEmpty() ? QString() : kScheiding + leeftijd)));
    }
    return lines;
}

} // namespace qm

// The trading bot's requests: live state, heartbeat, sealed decision log, knobs, trade book and
// what-if figures, and setting one knob. An older server that does not serve a path yet answers
// 404, which gives a fixed document saying so; an answer that is not an object gives an empty or
// closed document. Every value that goes into a query is percent-encoded.

#include "services/api_service.h"

#include <QByteArray>
#include <QUrl>

#include <charconv>
#include <cmath>

namespace qm {

using namespace std::chrono_literals;

namespace {

QString queryWaarde(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// GET `pad` (with its query) with `koppen`. A 404 gives `bij404` when the request has one, without
// reading the body; anything else is decoded as JSON (any shape).
QCoro::Task<Json> traderGet(ApiService *self, QString pad, std::chrono::milliseconds limiet, std::optional<Json> bij404)
{
    const QString url = self->_base() + pad;
    const KlantAntwoord answer = co_await ApiService::_klant().get(url, ApiService::koppen(), ApiService::_tijdslimiet(limiet));
    if (answer.status == 404 && bij404)
        co_return std::move(*bij404);
    co_return ApiService::leesJson(answer.body, QStringLiteral("the trader's answer"));
}

Json objectOfLeeg(Json answer)
{
    return answer.is_object() ? std::move(answer) : Json::object();
}

// A copy of the answer with "open" set to true, or {"open": false} when it is not an object.
Json geopend(Json answer)
{
    if (!answer.is_object()) {
        Json closed = Json::object();
        closed["open"] = false;
        return closed;
    }
    answer["open"] = true;
    return answer;
}

} // namespace

QString ApiService::getalTekst(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    char buffer[64];
    const double size = std::fabs(value);
    if (size >= 1e-6 && size < 1e21) {
        const auto done = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
        QString text = QString::fromLatin1(buffer, done.ptr - buffer);
        if (!text.contains(u'.'))
            text += QStringLiteral(".0");
        return text;
    }
    // Exponent form: "1e-7", "1.5e+22" (no padding of the exponent).
    const auto done = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    QString text = QString::fromLatin1(buffer, done.ptr - buffer);
    const qsizetype e = text.indexOf(u'e');
    QString mantissa = text.left(e);
    QString exponent = text.mid(e + 1);
    const QChar sign = exponent.front();
    exponent.remove(0, 1);
    while (exponent.size() > 1 && exponent.front() == u'0')
        exponent.remove(0, 1);
    return mantissa + u'e' + sign + exponent;
}

QCoro::Task<Json> ApiService::traderStand()
{
    Json answer = co_await traderGet(this, QStringLiteral("/multi-trader/stats"), 20s, std::nullopt);
    co_return objectOfLeeg(std::move(answer));
}

QCoro::Task<Json> ApiService::traderHartslag()
{
    Json nog = Json::object();
    nog["draait"] = false;
    nog["toestand"] = "de server meet het nog niet";
    Json answer = co_await traderGet(this, QStringLiteral("/trader/hartslag"), 12s, std::move(nog));
    co_return objectOfLeeg(std::move(answer));
}

QCoro::Task<Json> ApiService::traderZegel(int limiet)
{
    Json nog = Json::object();
    nog["open"] = false;
    nog["reden"] = "de server kent /trader/zegel nog niet";
    const QString pad = QStringLiteral("/trader/zegel?limiet=") + queryWaarde(QString::number(limiet));
    const KlantAntwoord answer = co_await _klant().get(_base() + pad, koppen(), _tijdslimiet(12s));
    if (answer.status == 404)
        co_return nog;
    Json decoded = leesJson(answer.body, QStringLiteral("the trader's answer"));
    co_return geopend(std::move(decoded));
}

QCoro::Task<Json> ApiService::traderKnoppen()
{
    Json nog = Json::object();
    nog["open"] = false;
    nog["knoppen"] = Json::array();
    const KlantAntwoord answer = co_await _klant().get(_base() + QStringLiteral("/trader/instellingen"), koppen(), _tijdslimiet(12s));
    if (answer.status == 404)
        co_return nog;
    Json decoded = leesJson(answer.body, QStringLiteral("the trader's answer"));
    co_return geopend(std::move(decoded));
}

QCoro::Task<Json> ApiService::traderBoek()
{
    Json nog = Json::object();
    nog["verrichtingen"] = Json::array();
    nog["per_dag"] = Json::array();
    const QString pad = QStringLiteral("/trader/verrichtingen?limiet=") + queryWaarde(QString::number(20));
    Json answer = co_await traderGet(this, pad, 15s, std::move(nog));
    co_return objectOfLeeg(std::move(answer));
}

QCoro::Task<Json> ApiService::traderVerwachting(QString sinds, double inzet)
{
    Json nog = Json::object();
    nog["verrichtingen"] = 0;
    nog["uitleg"] = "the server does not serve /trader/verwachting yet";
    QString pad = QStringLiteral("/trader/verwachting?inzet=") + queryWaarde(getalTekst(inzet));
    if (!sinds.isEmpty())
        pad += QStringLiteral("&sinds=") + queryWaarde(sinds);
    Json answer = co_await traderGet(this, pad, 20s, std::move(nog));
    co_return objectOfLeeg(std::move(answer));
}

QCoro::Task<QString> ApiService::traderKnopZetten(QString naam, Json waarde)
{
    if (traderHandtekening.isEmpty())
        co_return QStringLiteral("this device has no dev signature for the trader — unlock the wallet on a dev device");
    Koppen headers = traderKoppen();
    headers.emplace_back(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    Json zet = Json::object();
    zet[naam.toStdString()] = std::move(waarde);
    Json body = Json::object();
    body["zet"] = std::move(zet);
    const QByteArray bytes = QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
    const KlantAntwoord answer =
        co_await _klant().post(_base() + QStringLiteral("/trader/instellingen"), bytes, headers, _tijdslimiet(15s));
    const Json decoded = leesJson(answer.body, QStringLiteral("the trader's answer"));
    if (decoded.is_object()) {
        for (const char *key : {"geweigerd", "error"}) {
            const auto value = decoded.find(key);
            if (value != decoded.end() && !value->is_null())
                co_return jsonTekst(*value);
        }
    }
    if (answer.status == 200)
        co_return QString();
    co_return QStringLiteral("de server gaf ") + QString::number(answer.status);
}

} // namespace qm

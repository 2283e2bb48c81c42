#include "services/api_service.h"
#include "base/json_grens.h"

#include "config/config.h"
#include "config/server.h"
#include "crypto/keccak.h"
#include "platform/clock.h"
#include "platform/random_source.h"
#include "services/bevriezing.h"

#include "base/async.h"
#include "base/process_end.h"

#include <QCoreApplication>
#include <functional>
#include <QCryptographicHash>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>
#include <QUrl>
#include <QCoroTimer>

#include <openssl/crypto.h>

namespace qm {

using namespace std::chrono_literals;

namespace {

const QString kOnion = QStringLiteral("onion");
const QString kRelay = QStringLiteral("relay");
const QString kContentType = QStringLiteral("Content-Type");
const QString kJsonType = QStringLiteral("application/json");

// The answer of a JSON-RPC route other than the local node: a non-null "error" is the chain's
// refusal (`alsKeten`: as ChainRpcError through ketenFoutVoorMensen; else a plain error with the
// node's message); otherwise the "result" (null when absent) or the decoded value itself.
Json uitkomst(const Json &answer, bool alsKeten)
{
    if (answer.is_object()) {
        const auto error = answer.find("error");
        if (error != answer.end() && !error->is_null()) {
            if (alsKeten)
                throw ChainRpcError(ketenFoutVoorMensen(ApiService::foutBericht(*error)));
            throw Error(ApiService::foutBericht(*error));
        }
        const auto result = answer.find("result");
        return result == answer.end() ? Json() : *result;
    }
    return answer;
}

std::optional<QString> &kringZout()
{
    static std::optional<QString> zout;
    return zout;
}

} // namespace

// ================= BoolMelder =================

void BoolMelder::setValue(bool value)
{
    if (value == _value)
        return;
    _value = value;
    Q_EMIT changed(value);
}

// ================= ApiService: construction, clients, claims =================

ApiService::ApiService(QString host, QObject *parent) : QObject(parent), _host(std::move(host)) {}

ApiService::~ApiService() = default;

QString ApiService::_base() const
{
    return OrvaneConfig::tlsUrl(_host);
}

std::unique_ptr<HttpKlant> ApiService::_pinnendeKlant()
{
    return std::make_unique<HttpKlant>(HttpKlant::Soort::Pinned);
}

namespace {
// The process-wide clients end before the application object does. Their network manager runs a
// thread of its own; left running into the application's end, that thread can still take an event
// while Qt's core is being torn down, and the process crashes on its way out.
QPointer<HttpKlant> pinnendeKlant;
QPointer<HttpKlant> openKlant;

void sluitKlanten()
{
    delete pinnendeKlant;
    delete openKlant;
}

HttpKlant &procesKlant(QPointer<HttpKlant> &klant, const std::function<std::unique_ptr<HttpKlant>()> &maak)
{
    static const bool endsWithTheProcess = [] {
        onProcessEnd(
            [] {
                for (HttpKlant *k : {pinnendeKlant.data(), openKlant.data()}) {
                    if (k)
                        k->abortAll();
                }
            },
            [] {
                return (pinnendeKlant && pinnendeKlant->inFlight() > 0) || (openKlant && openKlant->inFlight() > 0);
            });
        return true;
    }();
    Q_UNUSED(endsWithTheProcess);
    if (!klant) {
        // The application runs its end routines once and forgets them: one per client made.
        qAddPostRoutine(sluitKlanten);
        klant = maak().release();
    }
    return *klant;
}
}   // namespace

HttpKlant &ApiService::_klant()
{
    return procesKlant(pinnendeKlant, &ApiService::_pinnendeKlant);
}

HttpKlant &ApiService::_open()
{
    return procesKlant(openKlant, [] { return std::make_unique<HttpKlant>(HttpKlant::Soort::Open); });
}

namespace {
Koppen claimKoppen(const QString &handtekening, std::int64_t ts)
{
    if (ApiService::claimAdres.isEmpty() || handtekening.isEmpty())
        return {};
    return {{QStringLiteral("X-QM-ADRES"), ApiService::claimAdres},
            {QStringLiteral("X-QM-TS"), QString::number(ts)},
            {QStringLiteral("X-QM-SIG"), handtekening}};
}

void zet(Koppen &headers, const QString &name, const QString &value)
{
    for (auto &[n, v] : headers) {
        if (n == name) {
            v = value;
            return;
        }
    }
    headers.emplace_back(name, value);
}
} // namespace

Koppen ApiService::koppen()
{
    return claimKoppen(apiHandtekening, apiTs);
}

Koppen ApiService::breinKoppen()
{
    return claimKoppen(breinHandtekening, breinTs);
}

Koppen ApiService::traderKoppen()
{
    return claimKoppen(traderHandtekening, traderTs);
}

Koppen ApiService::_claimKoppen(const QString &adres, std::int64_t ts, const QString &handtekening) const
{
    Koppen headers = koppen();
    zet(headers, kContentType, kJsonType);
    zet(headers, QStringLiteral("X-QM-ADRES"), adres);
    zet(headers, QStringLiteral("X-QM-TS"), QString::number(ts));
    zet(headers, QStringLiteral("X-QM-SIG"), handtekening);
    return headers;
}

// ================= route state =================

BoolMelder &ApiService::torAanwezigMelder()
{
    static BoolMelder *melder = new BoolMelder(false);
    return *melder;
}

bool ApiService::torReady()
{
    return !onionAdres.isEmpty() && !ketenPas.empty();
}

bool ApiService::onionPauzeert()
{
    return onionPauzeTot && Clock::current().nowMs() < *onionPauzeTot;
}

void ApiService::_zetTorAanwezig(bool present)
{
    torGepeildOp = Clock::current().nowMs();
    if (present != torAanwezig) {
        torAanwezig = present;
        torAanwezigMelder().setValue(present);
    }
}

const QString &ApiService::_kringZout()
{
    auto &zout = kringZout();
    if (!zout) {
        const Bytes bytes = RandomSource::current().bytes(8);
        zout = bytesToHex(bytes);
    }
    return *zout;
}

Koppen ApiService::_qmHeaders()
{
    if (!nodeSleutelGelezen) {
        nodeSleutelGelezen = true;
        try {
            QFile file(Config::current().nodeKeyPath());
            if (file.exists() && file.open(QIODevice::ReadOnly)) {
                QByteArray raw = file.readAll();
                QString text = QString::fromUtf8(raw).trimmed();
                OPENSSL_cleanse(raw.data(), static_cast<std::size_t>(raw.size()));
                // A key with a line break inside could start a header of its own: it is no key.
                if (!text.contains(u'\r') && !text.contains(u'\n') && !text.contains(QChar(0)))
                    nodeSleutel = SecretString(text);
                text.fill(u'\0');
            }
        } catch (...) {
            nodeSleutel.reset();
        }
    }
    Koppen headers{{kContentType, kJsonType}};
    if (nodeSleutel && !nodeSleutel->empty())
        headers.emplace_back(QStringLiteral("X-QM-Key"), nodeSleutel->toQString());
    return headers;
}

void ApiService::resetProcessState()
{
    claimAdres.clear();
    apiHandtekening.clear();
    apiTs = 0;
    breinHandtekening.clear();
    breinTs = 0;
    traderHandtekening.clear();
    traderTs = 0;

    laatsteWeg.reset();
    onionAdres.clear();
    ketenPas.clear();
    onionFout.clear();
    viaOnion = false;
    onionBruikbaar = true;
    onionPauzeTot.reset();
    onionAntwoorden = 0;
    torAlleen = false;
    torAanwezig = false;
    torGepeildOp.reset();
    torAanwezigMelder().setValue(false);
    nodeSleutel.reset();
    nodeSleutelGelezen = false;
    kringZout().reset();
    _ruzaOk.clear();
    _ruzaNiet.clear();
    _onionHerhaalNa = 4000ms;
    _logWachtStap = 400ms;
}

// ================= JSON helpers and circuit names =================

QString ApiService::jsonTekst(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString ApiService::foutBericht(const Json &error)
{
    if (error.is_object()) {
        const auto message = error.find("message");
        return jsonTekst(message == error.end() ? Json() : *message);
    }
    return jsonTekst(error);
}

Json ApiService::leesJson(const QByteArray &body, const QString &what)
{
    Json value = leesJsonBegrensd<Json>(std::string_view(body.constData(), std::size_t(body.size())));
    if (value.is_discarded())
        throw FormatError(what + QStringLiteral(" is not JSON"));
    return value;
}

ApiService::Kaart ApiService::leesKaart(const QByteArray &body, std::size_t maxNodes, std::size_t maxEdges)
{
    JsonLijst lijsten[] = {{"nodes", maxNodes}, {"edges", maxEdges}};
    Json value = leesJsonBegrensd<Json>(std::string_view(body.constData(), std::size_t(body.size())), lijsten);
    Kaart kaart;
    kaart.nodes = lijsten[0].aantal;
    kaart.edges = lijsten[1].aantal;
    kaart.teGroot = lijsten[0].teVeel() || lijsten[1].teVeel();
    if (value.is_discarded() && !kaart.teGroot)
        throw FormatError(QStringLiteral("the server's answer to /quenmark/graph is not JSON"));
    if (value.is_object())
        kaart.document = std::move(value);
    return kaart;
}

QString ApiService::rpcBody(const QString &method, const Json &params)
{
    Json body = Json::object();
    body["jsonrpc"] = "2.0";
    body["id"] = 1;
    body["method"] = method.toStdString();
    body["params"] = params;
    return QString::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<QString> ApiService::automatischeKring(const QString &method, const Json &params, const QString &salt)
{
    if (!params.is_array() || params.empty())
        return std::nullopt;
    const QString p = jsonTekst(params.front());
    QString tag;
    if (method == QLatin1String("eth_sendRawTransaction")) {
        QString hex = p;
        const qsizetype at = hex.indexOf(QStringLiteral("0x"));
        if (at >= 0)
            hex.remove(at, 2);
        // Only whole hex pairs are a transaction; anything else gets no circuit of its own.
        if (hex.size() % 2 != 0)
            return std::nullopt;
        if (!isHexDigits(hex))
            return std::nullopt;
        const Bytes raw = hexToBytes(hex);
        tag = QStringLiteral("tx:0x") + bytesToHex(keccak256(raw));
    } else if (method == QLatin1String("eth_getTransactionReceipt") ||
               method == QLatin1String("eth_getTransactionByHash")) {
        tag = QStringLiteral("tx:") + p.trimmed().toLower();
    } else if (method == QLatin1String("eth_getTransactionCount") || method == QLatin1String("eth_getBalance")) {
        tag = QStringLiteral("adr:") + p.trimmed().toLower();
    } else if (method == QLatin1String("eth_getStorageAt")) {
        // A slot names what is asked of the contract (a pool note's commitment): one asked
        // beside another on a single circuit ties the two to one wallet.
        if (params.size() < 2)
            return std::nullopt;
        tag = QStringLiteral("slot:") + p.trimmed().toLower() + u':' + jsonTekst(params.at(1)).trimmed().toLower();
    } else if (method == QLatin1String("qm_history")) {
        // An account's history stands apart from what else is asked meanwhile.
        tag = QStringLiteral("history:") + p.trimmed().toLower();
    } else {
        return std::nullopt;
    }
    const QByteArray digest =
        QCryptographicHash::hash((salt + u'|' + tag).toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("qm-") + QString::fromLatin1(digest.left(16));
}

// ================= the router =================

namespace {

// The local node's answer: its result, or nothing when the router should go on. A chain error
// object is the chain's refusal and goes to the caller.
QCoro::Task<std::optional<Json>> lokaal(QString body)
{
    KlantAntwoord answer;
    try {
        answer = co_await ApiService::_klant().post(Config::current().localNodeUrl(), body.toUtf8(),
                                                    ApiService::_qmHeaders(), 6s);
    } catch (const HttpTeGrootError &e) {
        // The node answered: every other route would carry the same answer.
        throw AntwoordTeGroot(e.text());
    } catch (...) {
        co_return std::nullopt;
    }
    const Json json = leesJsonBegrensd<Json>(std::string_view(answer.body.constData(), std::size_t(answer.body.size())));
    if (json.is_discarded() || !json.is_object())
        co_return std::nullopt;
    const auto error = json.find("error");
    if (error != json.end() && error->is_object())
        throw ChainRpcError(ketenFoutVoorMensen(ApiService::foutBericht(*error)));
    if (error != json.end() && !error->is_null())
        co_return std::nullopt;
    // A null result (a receipt still pending) is the node's answer like any other; only an answer
    // without "result" is none.
    const auto result = json.find("result");
    if (result == json.end())
        co_return std::nullopt;
    co_return *result;
}

// The hash a send is known by: "0x" + keccak256 of the raw bytes, or none when the parameter is
// not whole hex bytes.
std::optional<QString> zendHash(const QString &method, const Json &params)
{
    if (method != QLatin1String("eth_sendRawTransaction") || !params.is_array() || params.empty()
        || !params.front().is_string())
        return std::nullopt;
    QString hex = QString::fromStdString(params.front().get<std::string>()).trimmed();
    if (hex.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        hex.remove(0, 2);
    if (hex.isEmpty() || hex.size() % 2 != 0 || !isHexDigits(hex))
        return std::nullopt;
    return QStringLiteral("0x") + bytesToHex(keccak256(hexToBytes(hex)));
}

int rpcOnderweg = 0;

// While the program ends nothing more goes out, and a call the end cut short on the local node
// does not go on by the onion or the relay (the same bytes again, on a route the end cannot stop).
void nietAlsHetEindigt()
{
    if (processEnding())
        throw HttpError(QStringLiteral("the app is closing"));
}

} // namespace

int ApiService::_onderweg() { return rpcOnderweg; }

QCoro::Task<Json> ApiService::_qmRpc(QString method, Json params, Route route, std::optional<QString> kring,
                                     QString pad)
{
    // Counted while its frame lives: until the answer, or the failure, is given.
    struct Onderweg {
        Onderweg() { ++rpcOnderweg; }
        ~Onderweg() { --rpcOnderweg; }
        Onderweg(const Onderweg &) = delete;
        Onderweg &operator=(const Onderweg &) = delete;
    } onderweg;
    veiligPad(pad);
    nietAlsHetEindigt();
    const QString body = rpcBody(method, params);
    const bool forced = route.isTorOnly() || (torAlleen && torDwangHier);
    if (!kring)
        kring = automatischeKring(method, params, _kringZout());

    if (pad != QLatin1String("/")) {
        Json result = co_await _ruzaRpc(body, forced, kring);
        co_return result;
    }

    // A send whose answer was lost on one route may have reached the chain: the next route is
    // asked for it by its hash before the same bytes go out again.
    ZendStaat zend;
    if (const std::optional<QString> hash = zendHash(method, params)) {
        zend.hash = *hash;
        zend.zoekBody = rpcBody(QStringLiteral("eth_getTransactionByHash"), Json::array({hash->toStdString()}));
    }

    if (!forced && laatsteWeg != kRelay) {
        // The local node's answer (a refusal too) went by no onion: the mark follows the route
        // this call took, never one an earlier call fell back to.
        std::optional<Json> local;
        try {
            local = co_await lokaal(body);
        } catch (const ChainRpcError &) {
            viaOnion = false;
            throw;
        } catch (const AntwoordTeGroot &) {
            viaOnion = false;
            throw;
        }
        if (local) {
            viaOnion = false;
            co_return std::move(*local);
        }
        zend.misschienVerstuurd = !zend.hash.isEmpty();
    }
    nietAlsHetEindigt();

    const bool pauzeert = onionPauzeert();
    if (torReady() && (onionBruikbaar || forced) && (!pauzeert || forced)) {
        std::exception_ptr failure;
        try {
            Json result = co_await _rpcOverOnion(body, kring, &zend);
            laatsteWeg = kOnion;
            viaOnion = true;
            ++onionAntwoorden;
            onionBruikbaar = true;
            _zetTorAanwezig(true);
            onionFout.clear();
            onionPauzeTot.reset();
            co_return result;
        } catch (const ChainRpcError &) {
            // The chain's own answer, carried by the onion: no route failure, and never asked of
            // another route.
            throw;
        } catch (const AntwoordTeGroot &) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        viaOnion = false;
        // Cut short by the program's end: no route failed, and nothing goes on by another.
        nietAlsHetEindigt();
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &e) {
            onionFout = displayText(e);
        } catch (...) {
            onionFout = QStringLiteral("an unknown failure");
        }
        onionBruikbaar = !onionFout.contains(QStringLiteral("neither way in worked"));
        if (!onionBruikbaar)
            _zetTorAanwezig(false);
        onionPauzeTot = Clock::current().nowMs() + onionPauze.count();
        if (forced)
            std::rethrow_exception(failure);
    } else {
        if (torReady() && pauzeert)
            viaOnion = false;
        if (forced)
            throw OnionNietVerzonden(
                QStringLiteral("this must go through Tor, and this device has no onion address or pass yet"));
    }

    if (zend.misschienVerstuurd) {
        const Json found = co_await _viaRelay(zend.zoekBody);
        if (found.is_object())
            co_return Json(zend.hash.toStdString());
    }
    Json result = co_await _viaRelay(body);
    co_return result;
}

QCoro::Task<Json> ApiService::_viaRelay(QString body)
{
    const QString relay = Config::current().relayUrl;
    if (relay.isEmpty())
        throw HttpError(QStringLiteral("no relay is set"));
    // Headers built before the co_await: GCC 12 cannot keep a braced list's array across one.
    Koppen headers{{kContentType, kJsonType}};
    KlantAntwoord answer;
    try {
        answer = co_await _open().post(relay + QStringLiteral("/quenmark/rpc"), body.toUtf8(), std::move(headers), 20s);
    } catch (const HttpTeGrootError &e) {
        throw AntwoordTeGroot(e.text());
    }
    const Json json = leesJson(answer.body, QStringLiteral("the relay's answer"));
    Json result = uitkomst(json, true);
    laatsteWeg = kRelay;
    viaOnion = false;
    co_return result;
}

QCoro::Task<Json> ApiService::_rpcOverOnion(QString body, std::optional<QString> kring, ZendStaat *zend)
{
    try {
        Json result = co_await _onionZend(body, kring, zend);
        co_return result;
    } catch (const OnionTeGroot &e) {
        throw AntwoordTeGroot(e.text());
    } catch (const OnionException &) {
        // Tor's first attempt at a fresh circuit often fails: one more after a pause, unless the
        // program's end cut this one short.
        nietAlsHetEindigt();
    }
    co_await QCoro::sleepFor(_onionHerhaalNa);
    nietAlsHetEindigt();
    try {
        Json result = co_await _onionZend(body, kring, zend);
        co_return result;
    } catch (const OnionTeGroot &e) {
        throw AntwoordTeGroot(e.text());
    }
}

QCoro::Task<Json> ApiService::_onionZend(QString body, std::optional<QString> kring, ZendStaat *zend)
{
    if (zend && zend->misschienVerstuurd) {
        const Json found = co_await _onionPoging(zend->zoekBody, kring);
        if (found.is_object())
            co_return Json(zend->hash.toStdString());
    }
    try {
        Json result = co_await _onionPoging(body, kring);
        co_return result;
    } catch (const ChainRpcError &) {
        throw;
    } catch (const OnionNietVerzonden &e) {
        // Nothing of this attempt left the device; an earlier one may have.
        if (zend && zend->misschienVerstuurd)
            throw OnionException(e.text());
        throw;
    } catch (...) {
        // The request may have gone out before the failure.
        if (zend && !zend->hash.isEmpty())
            zend->misschienVerstuurd = true;
        throw;
    }
}

QCoro::Task<Json> ApiService::_onionPoging(QString body, std::optional<QString> kring)
{
    QString socksFout;
    try {
        Json result = co_await _viaSocks(body, kring);
        co_return result;
    } catch (const OnionException &e) {
        if (!e.text().contains(QStringLiteral("no Tor on")))
            throw;
        // Without the user's word that Tor is the system's network, no SOCKS port means no Tor:
        // the onion name is not handed to the system resolver.
        if (!Config::current().onionDirect)
            throw;
        socksFout = e.text();
    }

    // No SOCKS port (Orbot's VPN mode): the system itself routes ".onion" names.
    const Config config = Config::current();
    QString answer;
    Koppen headers{{QStringLiteral("X-QM-Key"), ketenPas.toQString()}};
    try {
        answer = co_await rpcOverOnionDirect(body, onionAdres, config.nodeOnionPort, std::move(headers));
    } catch (const OnionTeGroot &) {
        throw;
    } catch (const OnionException &e) {
        const QString direct = e.text();
        // The SOCKS port was not there: the request left only if the straight way sent it.
        const bool nietVerzonden = dynamic_cast<const OnionNietVerzonden *>(&e) != nullptr;
        QString text = QStringLiteral("neither way in worked. Through the SOCKS port: ") + socksFout +
                       QStringLiteral(". Straight to the onion: ") + direct + QStringLiteral(". ");
        // Qt says "Host not found" where other stacks say "Failed host lookup".
        if (direct.contains(QStringLiteral("Failed host lookup")) || direct.contains(QStringLiteral("Host not found")))
            text += QStringLiteral(
                "That lookup failing means this app is NOT in Orbot's tunnel: open Orbot, go to its app list "
                "(Choose apps), tick ORVANE, and restart the connection. ");
        text += QStringLiteral("In Orbot either turn VPN mode OFF (that brings back port 9050) or leave it ON with "
                               "this app in its tunnel — half of each is what does not work.");
        if (nietVerzonden)
            throw OnionNietVerzonden(text);
        throw OnionException(text);
    }
    const Json json = leesJson(answer.toUtf8(), QStringLiteral("the onion's answer"));
    // The node's refusal is the chain's answer on this path too.
    co_return uitkomst(json, true);
}

QCoro::Task<Json> ApiService::_viaSocks(QString body, std::optional<QString> kring)
{
    const Config config = Config::current();
    Koppen headers{{QStringLiteral("X-QM-Key"), ketenPas.toQString()}};
    const QString answer = co_await rpcOverSocks(body, onionAdres, config.nodeOnionPort, std::move(headers), kring,
                                                 std::chrono::seconds(45), config.onion());
    const Json json = leesJson(answer.toUtf8(), QStringLiteral("the onion's answer"));
    co_return uitkomst(json, true);
}

} // namespace qm

// The evmd routes: the public JSON-RPC endpoint and the evmd onion service. A route is used only
// after it has proved to be evmd by its chain id, so nothing is read from or sent to another
// chain; the verdicts are kept for a while per route.

#include "services/api_service.h"
#include "base/json_grens.h"

#include "config/config.h"
#include "platform/clock.h"
#include "services/bevriezing.h"

namespace qm {

namespace {

constexpr auto ruzaKetenId = "0x137b1";
constexpr std::int64_t goedGeldigMs = 300'000;
constexpr std::int64_t foutGeldigMs = 60'000;
constexpr std::chrono::seconds publiekTijd{12};

const QString publiek = QStringLiteral("publiek");
const QString onion = QStringLiteral("onion");

} // namespace

QCoro::Task<Json> ApiService::ruzaRpc(QString method, Json params, Route route, std::optional<QString> kring)
{
    co_return co_await _qmRpc(std::move(method), std::move(params), route, std::move(kring), QStringLiteral("/ruza"));
}

QStringList ApiService::ruzaWegen(bool forced, bool backingOff, bool onionUsable)
{
    if (forced)
        return {onion};
    QStringList wegen{publiek};
    if (onionUsable && !backingOff)
        wegen << onion;
    return wegen;
}

bool ApiService::isRuzaKeten(const Json &answer)
{
    return jsonTekst(answer).trimmed().toLower() == QLatin1String(ruzaKetenId);
}

Json ApiService::rpcUitkomst(const QString &body)
{
    const Json answer = leesJsonBegrensd<Json>(body.toStdString());
    if (answer.is_object()) {
        const auto error = answer.find("error");
        if (error != answer.end() && !error->is_null()) {
            throw ChainRpcError(ketenFoutVoorMensen(foutBericht(*error)));
        }
        const auto result = answer.find("result");
        if (result != answer.end())
            return *result;
    }
    throw FormatError(QStringLiteral("no JSON-RPC result on this route"));
}

QCoro::Task<Json> ApiService::_ruzaRpc(QString body, bool forced, std::optional<QString> kring)
{
    const QStringList wegen = ruzaWegen(forced, onionPauzeert(), onionBruikbaar);
    QStringList redenen;
    for (const QString &weg : wegen) {
        try {
            co_await _ruzaVerifieer(weg);
            Json result = co_await _ruzaVia(weg, body, kring);
            co_return result;
        } catch (const ChainRpcError &) {
            // The chain itself refused: another route would be refused too.
            throw;
        } catch (const HttpTeGrootError &e) {
            // The route answered, with more than any route carries.
            throw AntwoordTeGroot(e.text());
        } catch (const OnionTeGroot &e) {
            throw AntwoordTeGroot(e.text());
        } catch (const std::exception &e) {
            redenen << weg + QStringLiteral(": ") + displayText(e);
        }
    }
    if (forced) {
        throw OnionException(QStringLiteral("ruza must go through Tor here, and that did not work — ")
                             + redenen.join(QStringLiteral("; ")) + QStringLiteral(". Nothing was sent in the open."));
    }
    throw ChainRpcError(QStringLiteral("ruza is not reachable — ") + redenen.join(QStringLiteral("; ")));
}

QCoro::Task<void> ApiService::_ruzaVerifieer(QString weg)
{
    const std::int64_t now = Clock::current().nowMs();
    if (auto ok = _ruzaOk.constFind(weg); ok != _ruzaOk.constEnd() && now < *ok)
        co_return;
    if (auto niet = _ruzaNiet.constFind(weg); niet != _ruzaNiet.constEnd() && now < *niet)
        throw Error(QStringLiteral("did not answer as evmd a moment ago"));

    std::optional<QString> geweigerd;
    Json answer;
    const QString vraag = rpcBody(QStringLiteral("eth_chainId"), Json::array());
    try {
        answer = co_await _ruzaVia(weg, vraag, std::nullopt);
    } catch (const ChainRpcError &e) {
        geweigerd = e.text();
    }
    // Any other failure (time-out, transport) has gone to the caller without a verdict.
    if (geweigerd) {
        _ruzaNiet.insert(weg, now + foutGeldigMs);
        throw Error(QStringLiteral("refused eth_chainId (") + *geweigerd + QLatin1Char(')'));
    }
    if (isRuzaKeten(answer)) {
        _ruzaOk.insert(weg, now + goedGeldigMs);
        co_return;
    }
    _ruzaNiet.insert(weg, now + foutGeldigMs);
    throw Error(QStringLiteral("answers chain id ") + jsonTekst(answer) + QStringLiteral(", not evmd (")
                + QLatin1String(ruzaKetenId) + QStringLiteral(") — nothing read or sent there"));
}

QCoro::Task<Json> ApiService::_ruzaVia(QString weg, QString body, std::optional<QString> kring)
{
    if (weg == publiek) {
        const QString url = Config::current().evmdPublicUrl;
        if (url.isEmpty())
            throw Error(QStringLiteral("no public evmd endpoint is set"));
        // GCC 12 cannot keep a braced list alive across co_await: every argument is a variable.
        const Koppen koppen{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
        const QByteArray bytes = body.toUtf8();
        const KlantAntwoord antwoord = co_await _open().post(url, bytes, koppen, publiekTijd);
        if (antwoord.status == 429)
            throw Error(QStringLiteral("the public RPC says slow down (429)"));
        if (antwoord.status != 200)
            throw Error(QStringLiteral("HTTP ") + QString::number(antwoord.status));
        co_return rpcUitkomst(antwoord.text());
    }
    if (weg == onion) {
        Json result = co_await _testnetOverOnion(std::move(body), std::move(kring));
        co_return result;
    }
    throw ArgumentError(QStringLiteral("Invalid argument (weg): ") + weg);
}

QCoro::Task<Json> ApiService::_testnetOverOnion(QString body, std::optional<QString> kring)
{
    const Config config = Config::current();
    if (config.evmdOnionHost.isEmpty())
        throw OnionException(QStringLiteral("no evmd onion service is set"));
    QString antwoord;
    bool direct = false;
    try {
        const OnionSettings tor = config.onion();
        antwoord = co_await rpcOverSocks(body, config.evmdOnionHost, config.evmdOnionPort, OnionHeaders(), kring,
                                         std::chrono::seconds(45), tor);
    } catch (const OnionException &e) {
        // Tor as a system VPN (Orbot) has no SOCKS port: the system routes onion names itself,
        // when the user has said that it does; otherwise the name never reaches the resolver.
        if (!e.text().contains(QStringLiteral("no Tor on")) || !config.onionDirect)
            throw;
        direct = true;
    }
    if (direct)
        antwoord = co_await rpcOverOnionDirect(body, config.evmdOnionHost, config.evmdOnionPort, OnionHeaders());
    co_return rpcUitkomst(antwoord);
}

} // namespace qm

/*
 * Carries requests to chain services and turns their answers into checked values. A call builds a
 * JSON-RPC body, tries the chain's addresses in order, and for each address goes through Tor first
 * and directly second, unless the Tor-only setting forbids it. The chain for which isQuenmark()
 * holds skips that route and goes through the ApiService given to the constructor. The reply is
 * then unwrapped, and the typed methods refuse a result they cannot read instead of substituting
 * zero.
 */
#include "chain/chain_rpc.h"
#include "base/json_grens.h"

#include "config/config.h"
#include "net/onion.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace qm {

namespace {

// The text of any failure: ours carry one text, others their what().
QString foutTekst(const std::exception &e)
{
    // Error is tested first because its own text() is the message meant for display; what() is the
    // fallback for library exceptions.
    if (const auto *own = dynamic_cast<const Error *>(&e))
        return own->text();
    return QString::fromUtf8(e.what());
}

bool isServiceAdres(const QUrl &uri)
{
    const QString scheme = uri.scheme();
    return uri.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
        && !uri.host().isEmpty();
}

// The hex digits of a quantity result after its "0x", or none when it is not one.
std::optional<QString> hexCijfers(const Json &result, int maxDigits)
{
    if (!result.is_string())
        return std::nullopt;
    const QString tekst = ApiService::jsonTekst(result);
    QString digits = tekst.startsWith(QStringLiteral("0x")) ? tekst.mid(2) : tekst;
    if (digits.isEmpty() || !isHexDigits(digits))
        return std::nullopt;
    // Zeros are stripped before the length is judged, so a padded value is not refused for its
    // padding: "0x00ff" gives "ff". One digit always stays, so "0x0" gives "0", while a bare "0x"
    // was already refused above.
    while (digits.size() > 1 && digits.startsWith(u'0'))
        digits.remove(0, 1);
    if (digits.size() > maxDigits)
        return std::nullopt;
    return digits;
}

// A quantity that cannot be read is an error, never 0: a balance of 0 would be shown as real, a
// gas price of 0 would make a transaction that never confirms.
BigInt grootGetal(const Json &result, const QString &wat)
{
    // 64 hex digits are 256 bits, the widest number the EVM handles.
    const auto digits = hexCijfers(result, 64);
    if (!digits)
        throw FormatError(QStringLiteral("the chain gave no readable ") + wat + QStringLiteral(": ")
                          + ApiService::jsonTekst(result).left(80));
    return BigInt(QStringLiteral("0x").append(*digits).toStdString());
}

Koppen metType(const Koppen &headers)
{
    // JSON is only the default: a caller's header replaces a held one whose name differs at most
    // in case. So "content-type: text/plain" takes the place of the JSON type instead of being
    // sent beside it.
    Koppen out{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
    // A plain loop variable: clang 14 refuses a lambda that captures a structured binding.
    for (const auto &header : headers) {
        const QString &name = header.first;
        const auto same = std::find_if(out.begin(), out.end(), [&name](const auto &held) {
            return held.first.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (same != out.end())
            *same = header;
        else
            out.push_back(header);
    }
    return out;
}

} // namespace

const QString onleesbaar = QStringLiteral("unreadable answer");

Json zachtJson(const QString &text)
{
    return leesJsonBegrensd<Json>(text.toStdString());
}

std::optional<BigInt> heelGetal(const Json &value)
{
    // The unsigned test must come first: is_number_integer() is true for unsigned numbers too, and
    // reading one above 2^63 - 1 as signed would make it negative and refuse it.
    if (value.is_number_unsigned())
        return BigInt(value.get<std::uint64_t>());
    if (value.is_number_integer()) {
        const std::int64_t v = value.get<std::int64_t>();
        if (v < 0)
            return std::nullopt;
        return BigInt(v);
    }
    if (value.is_number_float()) {
        const double v = std::trunc(value.get<double>());
        // 2^64 is the first double that no longer fits, and casting it would be undefined.
        // Fractions are dropped before the sign test, so 2.9 gives 2 and -0.5 gives 0, while -1.0
        // gives none.
        if (!std::isfinite(v) || v < 0 || v >= 18446744073709551616.0)
            return std::nullopt;
        return BigInt(static_cast<std::uint64_t>(v));
    }
    return std::nullopt;
}

// ================= the request routines =================

QCoro::Task<QString> langsDeWegen(QStringList list, std::optional<QString> body, Koppen headers)
{
    // Only the failure of the last address tried is kept and reported; an empty list leaves this
    // null and ends in the general error below.
    std::exception_ptr laatste;
    for (const QString &text : list) {
        try {
            // Checked inside the try, so one malformed address counts as a failed attempt and the
            // next one still gets its turn.
            const QUrl uri(text.trimmed(), QUrl::StrictMode);
            if (!isServiceAdres(uri))
                throw ChainServiceError(QStringLiteral("not a service address: ") + text);
            QString answer = co_await tunnelHttp(uri, body, headers);
            co_return answer;
        } catch (const ChainRpcError &) {
            // A refusal by the node ends the loop at once instead of moving on to the next
            // address.
            throw;
        } catch (...) {
            laatste = std::current_exception();
        }
    }
    if (laatste)
        std::rethrow_exception(laatste);
    throw ChainServiceError(QStringLiteral("no service answered"));
}

QCoro::Task<QString> tunnelHttp(QUrl uri, std::optional<QString> body, Koppen headers)
{
    if (!isServiceAdres(uri))
        throw ChainServiceError(QStringLiteral("not a service address: ") + uri.toString());
    const Config config = Config::current();
    std::optional<QString> torFout;
    if (uri.scheme() == QLatin1String("https")) {
        QString path = uri.path(QUrl::FullyEncoded);
        if (path.isEmpty())
            path = QStringLiteral("/");
        if (uri.hasQuery())
            path += u'?' + uri.query(QUrl::FullyEncoded);
        const QString method = body ? QStringLiteral("POST") : QStringLiteral("GET");
        try {
            QString answer = co_await httpsOverSocks(body.value_or(QString()), headers, uri.host(), method, path,
                                                     config.onion(), config.extraRoots, std::chrono::seconds(30),
                                                     static_cast<quint16>(uri.port(443)));
            co_return answer;
        } catch (const OnionException &e) {
            // The service itself answered over Tor (an error status without a body): going
            // directly would only ask it again.
            if (e.text().startsWith(QStringLiteral("the chain answered:")) || ApiService::torAlleen)
                throw;
            torFout = e.text();
        } catch (const std::exception &e) {
            if (ApiService::torAlleen)
                throw;
            torFout = foutTekst(e);
        }
    } else if (ApiService::torAlleen) {
        // Tor only means nothing leaves the device except through Tor, and Tor carries only
        // HTTPS requests here.
        throw OnionException(QStringLiteral("this must go through Tor, and Tor cannot carry a plain http:// address"));
    }

    KlantAntwoord antwoord;
    std::optional<QString> directFout;
    try {
        const QString url = uri.toString(QUrl::FullyEncoded);
        if (!body) {
            antwoord = co_await ApiService::_open().get(url, Koppen(), directeTijd);
        } else {
            const QByteArray bytes = body->toUtf8();
            antwoord = co_await ApiService::_open().post(url, bytes, metType(headers), directeTijd);
        }
        // An error status is turned into an exception, so callers never receive an error page as
        // an answer. The service's own text is used when there is one, cut to 200 characters.
        if (antwoord.status >= 400) {
            const QString kort = antwoord.text().trimmed();
            if (kort.isEmpty())
                throw ChainServiceError(QStringLiteral("the service answered ") + QString::number(antwoord.status));
            throw ChainServiceError(kort.left(200));
        }
    } catch (const std::exception &e) {
        // Without a Tor attempt there is nothing to add, so the original exception goes on with
        // its type intact. Otherwise both reasons are joined into one ChainServiceError.
        if (!torFout)
            throw;
        directFout = foutTekst(e);
    }
    if (directFout)
        throw ChainServiceError(QStringLiteral("through Tor: ") + *torFout + QStringLiteral(" — and direct: ")
                                + *directFout);
    co_return antwoord.text();
}

// ================= ChainRpc =================

ChainRpc::ChainRpc(ApiService *api, Route ownChain) : _api(api), _ownChain(ownChain) {}

Json ChainRpc::_uit(const QString &text)
{
    const Json answer = ApiService::leesJson(text.toUtf8(), QStringLiteral("the chain's answer"));
    // An answer that is not an object has no "error" or "result" to look up, so it is handed on as
    // it is and left to the caller's own check.
    if (!answer.is_object())
        return answer;
    const auto error = answer.find("error");
    // An "error" of null counts as success. The error may be an object with a "message" or a bare
    // value; both end as the text of a ChainRpcError.
    if (error != answer.end() && !error->is_null()) {
        const Json message = error->is_object() ? error->value("message", Json()) : *error;
        throw ChainRpcError(ApiService::jsonTekst(message));
    }
    // A missing "result" becomes null, which the typed methods then refuse as unreadable.
    return answer.value("result", Json());
}

QCoro::Task<Json> ChainRpc::call(ChainDef chain, QString method, Json params)
{
    if (chain.isQuenmark()) {
        if (!_api)
            throw ChainServiceError(QStringLiteral("the own chain's service is gone"));
        Json result = co_await _api->_qmRpc(method, params, _ownChain);
        co_return result;
    }
    const QString body = ApiService::rpcBody(method, params);
    // The answer is unwrapped only after the loop over the addresses has ended, so an error object
    // from one node is final and is not retried at the next.
    const QString answer = co_await langsDeWegen(chain.wegen(), body);
    co_return _uit(answer);
}

QCoro::Task<BigInt> ChainRpc::balance(ChainDef chain, QString address)
{
    const Json params = Json::array({address.toStdString(), "latest"});
    const Json result = co_await call(std::move(chain), QStringLiteral("eth_getBalance"), params);
    co_return grootGetal(result, QStringLiteral("balance"));
}

QCoro::Task<BigInt> ChainRpc::gasPrice(ChainDef chain)
{
    const Json result = co_await call(std::move(chain), QStringLiteral("eth_gasPrice"), Json::array());
    co_return grootGetal(result, QStringLiteral("gas price"));
}

QCoro::Task<std::uint64_t> ChainRpc::nonce(ChainDef chain, QString address)
{
    // "pending" also counts transactions still waiting to be mined, so a second payment sent soon
    // after the first gets the next number instead of replacing it.
    const Json params = Json::array({address.toStdString(), "pending"});
    const Json result = co_await call(std::move(chain), QStringLiteral("eth_getTransactionCount"), params);
    // 16 hex digits are exactly 64 bits, so the conversion below cannot overflow. Zero is a valid
    // nonce for an unused address, which is why an unreadable one has to be an error.
    const auto digits = hexCijfers(result, 16);
    if (!digits)
        throw FormatError(QStringLiteral("the chain gave no readable nonce: ") + ApiService::jsonTekst(result).left(80));
    co_return digits->toULongLong(nullptr, 16);
}

QCoro::Task<QString> ChainRpc::sendRaw(ChainDef chain, QString text)
{
    const Json params = Json::array({text.toStdString()});
    const Json result = co_await call(std::move(chain), QStringLiteral("eth_sendRawTransaction"), params);
    // Only an empty or non-text result is refused; the form of the hash is not checked, and the
    // text is returned as the node gave it.
    if (!result.is_string() || result.get<std::string>().empty())
        throw FormatError(QStringLiteral("the chain gave no transaction hash: ") + ApiService::jsonTekst(result).left(80));
    co_return ApiService::jsonTekst(result);
}

} // namespace qm

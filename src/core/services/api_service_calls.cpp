// The named own-chain calls. The rest of the system never builds a JSON-RPC request for the own
// chain itself: it calls these, and the router picks the route and the Tor circuit. Each takes the
// node path `pad` where it can run against evmd as well ("/ruza").

#include "services/api_service.h"
#include "base/json_grens.h"

#include "config/config.h"

#include <QCoroTimer>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <limits>

namespace qm {

namespace {

constexpr std::int64_t logVenster = LogLezer::kVenster;
// The longest block range one log read walks: 10,000 windows, years of blocks.
constexpr std::int64_t logMaxBereik = logVenster * 10'000;
constexpr int logHerhalingen = 4;
const QString overbelast = QStringLiteral("te veel zware aanvragen");
const QString poolAdres = QStringLiteral("0x00000000000000000000000000000000000e4d21");

constexpr std::chrono::seconds statusTijd{3};
constexpr std::chrono::seconds batchTijd{5};
constexpr std::chrono::seconds relaySnapshotTijd{12};
constexpr std::chrono::seconds lokaleGezondheidTijd{8};
constexpr std::chrono::seconds serverGezondheidTijd{20};

// Hex digits after an optional "0x", and nothing else.
bool isHexGetal(const QString &tekst)
{
    const QStringView digits = withoutHexPrefix(tekst);
    return !digits.isEmpty() && isHexDigits(digits);
}

// Whether a log says it lies in a block outside [van, tot]. A log whose block does not read says
// nothing here: its reader counts it as one it could not read.
bool buitenBereik(const Json &log, std::int64_t van, std::int64_t tot)
{
    if (!log.is_object())
        return false;
    const auto block = log.find("blockNumber");
    if (block == log.end() || !block->is_string())
        return false;
    const QString tekst = QString::fromStdString(block->get<std::string>());
    const QStringView digits = withoutHexPrefix(tekst);
    if (digits.isEmpty() || !isHexDigits(digits))
        return false;
    // Past 15 digits no block of any range that can be read.
    if (digits.size() > 15)
        return true;
    const std::int64_t nummer = digits.toLongLong(nullptr, 16);
    return nummer < van || nummer > tot;
}

// A quantity such as a nonce or a height. One that cannot be read is an error, never 0: a nonce
// of 0 would sign a wrong transaction.
std::uint64_t hexGetal(const Json &result, const QString &wat)
{
    const QString tekst = ApiService::jsonTekst(result);
    QString digits = withoutHexPrefix(tekst).toString();
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    if (!isHexGetal(tekst) || digits.size() > 16)
        throw FormatError(QStringLiteral("the chain gave no readable ") + wat + QStringLiteral(": ") + tekst.left(80));
    return digits.toULongLong(nullptr, 16);
}

// The object elements of a list result; nothing when the result is not a list.
std::vector<Json> objecten(const Json &result)
{
    std::vector<Json> uit;
    if (result.is_array()) {
        for (const Json &element : result) {
            if (element.is_object())
                uit.push_back(element);
        }
    }
    return uit;
}

QString hexVan(std::int64_t n)
{
    return QStringLiteral("0x") + QString::number(n, 16);
}

} // namespace

// ---- one request each

QCoro::Task<QString> ApiService::quenmarkBalance(QString address, Route route, QString pad)
{
    const Json params = Json::array({address.toStdString(), "latest"});
    const Json result = co_await _qmRpc(QStringLiteral("eth_getBalance"), params, route, std::nullopt, pad);
    // A balance that cannot be read is missing, never zero.
    const QString tekst = jsonTekst(result);
    if (!isHexGetal(tekst))
        throw FormatError(QStringLiteral("the chain gave no readable balance: ") + tekst.left(80));
    co_return tekst;
}

QCoro::Task<QString> ApiService::quenmarkCall(QString to, QString data, Route route, QString pad)
{
    Json call = Json::object();
    call["to"] = to.toStdString();
    call["data"] = data.toStdString();
    const Json params = Json::array({call, "latest"});
    const Json result = co_await _qmRpc(QStringLiteral("eth_call"), params, route, std::nullopt, pad);
    co_return jsonTekst(result);
}

QCoro::Task<QString> ApiService::quenmarkCode(QString address, Route route, QString pad)
{
    const Json params = Json::array({address.toStdString(), "latest"});
    const Json result = co_await _qmRpc(QStringLiteral("eth_getCode"), params, route, std::nullopt, pad);
    co_return jsonTekst(result);
}

QCoro::Task<std::uint64_t> ApiService::quenmarkNonce(QString address, Route route, QString pad)
{
    const Json params = Json::array({address.toStdString(), "pending"});
    const Json result = co_await _qmRpc(QStringLiteral("eth_getTransactionCount"), params, route, std::nullopt, pad);
    co_return hexGetal(result, QStringLiteral("nonce"));
}

QCoro::Task<std::uint64_t> ApiService::quenmarkHeight(Route route, QString pad)
{
    const Json params = Json::array();
    const Json result = co_await _qmRpc(QStringLiteral("eth_blockNumber"), params, route, std::nullopt, pad);
    co_return hexGetal(result, QStringLiteral("block height"));
}

QCoro::Task<QString> ApiService::quenmarkSendRaw(QString raw, Route route, QString pad)
{
    const Json params = Json::array({raw.toStdString()});
    const Json result = co_await _qmRpc(QStringLiteral("eth_sendRawTransaction"), params, route, std::nullopt, pad);
    co_return jsonTekst(result);
}

QCoro::Task<std::optional<bool>> ApiService::quenmarkReceiptOk(QString hash, Route route, QString pad)
{
    const Json params = Json::array({hash.toStdString()});
    const Json receipt = co_await _qmRpc(QStringLiteral("eth_getTransactionReceipt"), params, route, std::nullopt, pad);
    if (!receipt.is_object())
        co_return std::nullopt;
    // A receipt without a status says nothing about the outcome: unknown, not failed.
    const auto status = receipt.find("status");
    if (status == receipt.end() || status->is_null())
        co_return std::nullopt;
    co_return jsonTekst(*status) == QLatin1String("0x1");
}

QCoro::Task<QString> ApiService::quenmarkRevertCode(QString hash, Route route, QString pad)
{
    try {
        const Json params = Json::array({hash.toStdString()});
        const Json receipt =
            co_await _qmRpc(QStringLiteral("eth_getTransactionReceipt"), params, route, std::nullopt, pad);
        if (receipt.is_object() && jsonTekst(receipt.value("status", Json())) != QLatin1String("0x1")) {
            const auto output = receipt.find("output");
            const QString tekst = output == receipt.end() ? QString() : jsonTekst(*output);
            if (tekst.size() >= 10)
                co_return tekst.left(10).toLower();
        }
    } catch (...) {
        // The failure code is a hint for the screens: no answer is no code.
    }
    co_return QString();
}

QCoro::Task<QString> ApiService::ketenMerk(Route route, QString pad)
{
    QString hash;
    try {
        const Json params = Json::array({"0x0", false});
        const Json block = co_await _qmRpc(QStringLiteral("eth_getBlockByNumber"), params, route, std::nullopt, pad);
        if (block.is_object()) {
            const auto found = block.find("hash");
            if (found != block.end() && !found->is_null())
                hash = jsonTekst(*found);
        }
    } catch (...) {
        // Without block 0 the mark is the chain id alone.
    }
    const Json geen = Json::array();
    const Json chainId = co_await _qmRpc(QStringLiteral("eth_chainId"), geen, route, std::nullopt, pad);
    co_return jsonTekst(chainId) + QLatin1Char(':') + hash;
}

QCoro::Task<std::vector<Json>> ApiService::quenmarkHistory(QString address, int limit, Route route)
{
    const Json params = Json::array({address.toStdString(), limit});
    const Json result = co_await _qmRpc(QStringLiteral("qm_history"), params, route);
    co_return objecten(result);
}

QCoro::Task<QString> ApiService::quenmarkStorageAt(QString slot, Route route)
{
    const Json params = Json::array({poolAdres.toStdString(), slot.toStdString(), "latest"});
    const Json result = co_await _qmRpc(QStringLiteral("eth_getStorageAt"), params, route);
    co_return jsonTekst(result);
}

QCoro::Task<std::optional<Json>> ApiService::quenmarkTransaction(QString hash, Route route)
{
    const Json params = Json::array({hash.toStdString()});
    const Json result = co_await _qmRpc(QStringLiteral("eth_getTransactionByHash"), params, route);
    if (!result.is_object())
        co_return std::nullopt;
    co_return result;
}

// ---- logs in windows

QCoro::Task<std::vector<Json>> ApiService::quenmarkLogs(QString topic, Route route, std::optional<QString> address,
                                                       std::int64_t fromBlock, QString pad)
{
    const std::uint64_t gelezen = co_await quenmarkHeight(route, pad);
    std::vector<Json> logs =
        co_await quenmarkLogsTot(std::move(topic), std::move(address), fromBlock, gelezen, route, pad);
    co_return logs;
}

QCoro::Task<std::vector<Json>> ApiService::quenmarkLogsTot(QString topic, std::optional<QString> address,
                                                          std::int64_t fromBlock, std::uint64_t gelezen, Route route,
                                                          QString pad)
{
    std::vector<Json> logs =
        co_await quenmarkLogsRauw(std::move(topic), std::move(address), fromBlock, gelezen, route, pad);
    std::erase_if(logs, [](const Json &log) { return !log.is_object(); });
    co_return logs;
}

QCoro::Task<std::vector<Json>> ApiService::quenmarkLogsRauw(QString topic, std::optional<QString> address,
                                                           std::int64_t fromBlock, std::uint64_t gelezen, Route route,
                                                           QString pad)
{
    LogLezer lezer(std::move(topic), std::move(address), fromBlock, gelezen, route, std::move(pad));
    std::vector<Json> logs;
    while (!lezer.klaar()) {
        LogDeel deel = co_await lezer.volgende();
        logs.insert(logs.end(), std::make_move_iterator(deel.logs.begin()), std::make_move_iterator(deel.logs.end()));
    }
    co_return logs;
}

LogLezer::LogLezer(QString topic, std::optional<QString> address, std::int64_t fromBlock, std::uint64_t toBlock,
                   Route route, QString pad)
    : _topic(std::move(topic)), _address(std::move(address)), _route(route), _pad(std::move(pad))
{
    // Kept well below the top of the range so that start + window cannot overflow.
    const auto height =
        static_cast<std::int64_t>(std::min<std::uint64_t>(toBlock, std::numeric_limits<std::int64_t>::max() / 2));
    // The height is the route's word: a bogus one must not set off windows without end. A range
    // longer than any the chain can have yet is refused whole, never cut short in silence.
    const std::int64_t begin = std::max<std::int64_t>(fromBlock, 0);
    if (height - begin >= logMaxBereik)
        throw FormatError(QStringLiteral("the chain gives the height ") + QString::number(toBlock)
                          + QStringLiteral(": more than ") + QString::number(logMaxBereik)
                          + QStringLiteral(" blocks of logs to read; nothing was read"));
    _van = begin;
    _tot = height;
}

QCoro::Task<LogDeel> LogLezer::volgende()
{
    while (true) {
        const std::int64_t end = std::min(_van + _venster - 1, _tot);
        Json filter = Json::object();
        filter["fromBlock"] = hexVan(_van).toStdString();
        filter["toBlock"] = hexVan(end).toStdString();
        if (_address)
            filter["address"] = _address->toStdString();
        filter["topics"] = Json::array({_topic.toStdString()});
        QString teVeel;
        try {
            std::vector<Json> logs = co_await ApiService::_logStuk(std::move(filter), _route, _pad);
            // A log the node gives for a block it was not asked for is not one of this part: taken
            // in, it would move a reader past blocks it never read, or place what it changes where
            // the chain has nothing. The blocks it names are read when they are asked for.
            std::erase_if(logs, [this, end](const Json &log) { return buitenBereik(log, _van, end); });
            LogDeel deel{_van, end, std::move(logs)};
            _van = end + 1;
            _venster = std::min(_venster * 2, kVenster);
            co_return deel;
        } catch (const AntwoordTeGroot &e) {
            teVeel = e.text();
        } catch (const ChainRpcError &e) {
            if (!ApiService::isTeVeelLogs(e.text()))
                throw;
            teVeel = e.text();
        }
        if (end == _van)
            throw AntwoordTeGroot(QStringLiteral("the logs of block ") + QString::number(_van)
                                  + QStringLiteral(" alone are more than can be read at once (") + teVeel
                                  + QStringLiteral("); nothing after it was read"));
        _venster = std::max<std::int64_t>(1, (end - _van + 1) / 2);
    }
}

bool ApiService::isTeVeelLogs(const QString &refusal)
{
    const QString text = refusal.toLower();
    if (text.contains(overbelast) || text.contains(QStringLiteral("rate")))
        return false;
    for (const char *teken : {"more than", "too many", "too large", "too big", "exceed", "limit", "block range",
                              "response size"}) {
        if (text.contains(QLatin1String(teken)))
            return true;
    }
    return false;
}

QCoro::Task<std::vector<Json>> ApiService::_logStuk(Json filter, Route route, QString pad)
{
    for (int poging = 0;; ++poging) {
        std::optional<Json> result;
        try {
            const Json params = Json::array({filter});
            result = co_await _qmRpc(QStringLiteral("eth_getLogs"), params, route, std::nullopt, pad);
        } catch (const std::exception &e) {
            // The node refuses heavy requests while it is overloaded: wait longer each time.
            if (poging >= logHerhalingen || !QString::fromUtf8(e.what()).contains(overbelast))
                throw;
        }
        if (result) {
            if (!result->is_array())
                throw FormatError(QStringLiteral("the chain's answer to a log request is not a list of logs: ")
                                  + jsonTekst(*result).left(80));
            std::vector<Json> logs;
            logs.reserve(result->size());
            for (Json &log : *result)
                logs.push_back(std::move(log));
            co_return logs;
        }
        const std::chrono::milliseconds wacht = _logWachtStap * (poging + 1);
        co_await QCoro::sleepFor(wacht);
    }
}

// ---- the chain snapshot

namespace {

// A GET through Tor (Tor-only: nothing goes out in the clear). Tor carries HTTPS only; the server is
// checked by its pin when one is given, else by the system's and the extra roots.
QCoro::Task<QByteArray> getOverTor(QString url, Koppen headers, std::chrono::milliseconds timeout,
                                   std::optional<QString> pin)
{
    const QUrl uri(url);
    if (uri.scheme() != QLatin1String("https") || uri.host().isEmpty())
        throw OnionException(QStringLiteral("this must go through Tor, and Tor cannot carry a plain http:// address"));
    // Without a pin the pinned server is trusted by nobody, over Tor as well.
    if (pin && pin->trimmed().isEmpty())
        throw TlsError(QStringLiteral("no certificate pin is set for the server"));
    QString path = uri.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        path = QStringLiteral("/");
    if (uri.hasQuery())
        path += u'?' + uri.query(QUrl::FullyEncoded);
    const Config config = Config::current();
    OnionHeaders koppen(headers.begin(), headers.end());
    const QString answer =
        co_await httpsOverSocks(QString(), std::move(koppen), uri.host(), QStringLiteral("GET"), path, config.onion(),
                                config.extraRoots, timeout, static_cast<quint16>(uri.port(443)), pin.value_or(QString()));
    co_return answer.toUtf8();
}

} // namespace

QCoro::Task<Json> ApiService::quenmarkSnapshot()
{
    if (torAlleen) {
        // Tor-only: the local node is skipped as by the router, and the relay is reached only
        // through Tor; a Tor failure is the answer.
        Json doc = co_await _qmRelaySnapshot();
        laatsteWeg = QStringLiteral("relay");
        co_return doc;
    }
    std::exception_ptr lokaleFout;
    if (laatsteWeg != QStringLiteral("relay")) {
        try {
            Json doc = co_await _qmLocalSnapshot();
            laatsteWeg = QStringLiteral("local");
            co_return doc;
        } catch (...) {
            lokaleFout = std::current_exception();
        }
    }
    try {
        Json doc = co_await _qmRelaySnapshot();
        laatsteWeg = QStringLiteral("relay");
        co_return doc;
    } catch (...) {
        // Someone without a relay needs to see why the local node failed.
        if (lokaleFout)
            std::rethrow_exception(lokaleFout);
        throw;
    }
}

QCoro::Task<Json> ApiService::_qmLocalSnapshot()
{
    const Json status = co_await qmCall();
    if (!status.is_object())
        throw FormatError(QStringLiteral("the node status is not an object"));
    std::int64_t height = 0;
    if (const auto h = status.find("height"); h != status.end() && !h->is_null()) {
        std::optional<std::int64_t> gelezen;
        if (h->is_number_float())
            gelezen = heelGetal64(h->get<double>());
        else if (h->is_number_unsigned())
            gelezen = h->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())
                ? std::optional<std::int64_t>(std::int64_t(h->get<std::uint64_t>()))
                : std::nullopt;
        else if (h->is_number_integer())
            gelezen = h->get<std::int64_t>();
        if (!gelezen)
            throw FormatError(QStringLiteral("the node status has no readable height"));
        height = *gelezen;
    }

    std::vector<std::pair<QString, Json>> batch;
    batch.emplace_back(QStringLiteral("qm_accounts"), Json::array());
    for (std::int64_t n = height; n >= 0 && batch.size() < 9; --n)
        batch.emplace_back(QStringLiteral("eth_getBlockByNumber"), Json::array({hexVan(n).toStdString(), false}));
    const std::vector<Json> results = co_await qmBatch(batch);

    Json doc = Json::object();
    doc["status"] = status;
    doc["accounts"] = !results.empty() && !results[0].is_null() ? results[0] : Json::array();
    Json blocks = Json::array();
    for (std::size_t i = 1; i < results.size(); ++i) {
        if (!results[i].is_null())
            blocks.push_back(results[i]);
    }
    doc["blocks"] = blocks;
    co_return doc;
}

QCoro::Task<Json> ApiService::_qmRelaySnapshot()
{
    const QString relay = Config::current().relayUrl;
    if (relay.isEmpty())
        throw HttpError(QStringLiteral("no relay is set"));
    const QString url = relay + QStringLiteral("/quenmark/snapshot?blocks=8");
    QByteArray body;
    if (torAlleen) {
        body = co_await getOverTor(url, Koppen(), relaySnapshotTijd, std::nullopt);
    } else {
        const KlantAntwoord antwoord = co_await _open().get(url, Koppen(), relaySnapshotTijd);
        body = antwoord.body;
    }
    const Json answer = leesJsonBegrensd<Json>(body.toStdString());
    if (!answer.is_object())
        throw Error(QStringLiteral("unreadable response"));
    const auto online = answer.find("online");
    if (online == answer.end() || !online->is_boolean() || !online->get<bool>()) {
        const auto error = answer.find("error");
        throw Error(error != answer.end() && !error->is_null() ? jsonTekst(*error) : QStringLiteral("node offline"));
    }
    const auto member = [&answer](const char *name, Json otherwise) {
        const auto found = answer.find(name);
        return found != answer.end() && !found->is_null() ? *found : otherwise;
    };
    Json doc = Json::object();
    doc["status"] = member("status", Json::object());
    doc["accounts"] = member("accounts", Json::array());
    doc["blocks"] = member("blocks", Json::array());
    co_return doc;
}

// ---- node health

QCoro::Task<Json> ApiService::quenmarkHealth()
{
    // The server's address before the first wait: the service may be gone when the local answer
    // is not.
    const QString serverUrl = _base() + QStringLiteral("/quenmark/health");
    if (laatsteWeg != QStringLiteral("relay") && !torAlleen) {
        try {
            const QString url = Config::current().localHealthUrl(QStringLiteral("/quenmark/health"));
            const KlantAntwoord antwoord = co_await _klant().get(url, Koppen(), lokaleGezondheidTijd);
            Json answer = leesJsonBegrensd<Json>(antwoord.body.toStdString());
            if (answer.is_object() && answer.contains("nodes"))
                co_return answer;
        } catch (...) {
            // No health service here: the server has the same document.
        }
    }
    const Koppen claim = koppen();
    QByteArray body;
    if (torAlleen) {
        // Tor-only: the server through Tor, still decided by its pin.
        const std::optional<QString> pin = Config::current().serverCertSha256;
        body = co_await getOverTor(serverUrl, claim, serverGezondheidTijd, pin);
    } else {
        const KlantAntwoord antwoord = co_await _klant().get(serverUrl, claim, serverGezondheidTijd);
        body = antwoord.body;
    }
    Json answer = leesJsonBegrensd<Json>(body.toStdString());
    if (!answer.is_object())
        throw Error(QStringLiteral("unreadable response"));
    co_return answer;
}

// ---- the local node directly

QCoro::Task<Json> ApiService::qmCall()
{
    const QString url = Config::current().localNodeUrl();
    const QByteArray body = rpcBody(QStringLiteral("qm_status"), Json::array()).toUtf8();
    const Koppen headers = _qmHeaders();
    const KlantAntwoord antwoord = co_await _klant().post(url, body, headers, statusTijd);
    const Json answer = leesJson(antwoord.body, QStringLiteral("the node's answer"));
    if (!answer.is_object())
        throw FormatError(QStringLiteral("the node's answer is not a JSON-RPC answer"));
    const auto error = answer.find("error");
    if (error != answer.end() && !error->is_null())
        throw Error(foutBericht(*error));
    co_return answer.value("result", Json());
}

QCoro::Task<std::vector<Json>> ApiService::qmBatch(std::vector<std::pair<QString, Json>> calls)
{
    if (calls.empty())
        co_return std::vector<Json>{};
    Json body = Json::array();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        Json one = Json::object();
        one["jsonrpc"] = "2.0";
        one["id"] = i;
        one["method"] = calls[i].first.toStdString();
        one["params"] = calls[i].second;
        body.push_back(std::move(one));
    }
    const QString url = Config::current().localNodeUrl();
    const QByteArray bytes = QByteArray::fromStdString(body.dump());
    const Koppen headers = _qmHeaders();
    const KlantAntwoord antwoord = co_await _klant().post(url, bytes, headers, batchTijd);
    const Json answer = leesJsonBegrensd<Json>(antwoord.body.toStdString());
    std::vector<Json> results;
    if (!answer.is_array())
        co_return results;
    results.assign(calls.size(), Json());
    for (const Json &element : answer) {
        if (!element.is_object())
            continue;
        const auto id = element.find("id");
        if (id == element.end() || !id->is_number_integer())
            continue;
        const std::int64_t position = id->get<std::int64_t>();
        if (position < 0 || position >= static_cast<std::int64_t>(calls.size()))
            continue;
        results[static_cast<std::size_t>(position)] = element.value("result", Json());
    }
    co_return results;
}

} // namespace qm

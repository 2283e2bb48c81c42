// The server's read requests (status, goals, statistics, notifications, brain graph, chat) and
// the claim-authorised requests (device pass, onion address, developers, devices, install links).
//
// The reads that decide whether the application counts as connected let their failures through;
// the dashboard reads fall back to a fixed value, because the poll has nothing better to show.
// The administration requests fail loudly with the server's own "error" or a fixed text.
// Whatever the server sends stays data: texts are handed on as they came, never interpreted.

#include "services/api_service.h"

#include <QByteArray>
#include <QCoroFuture>
#include <QCryptographicHash>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/crypto.h>

#include <algorithm>
#include <exception>

namespace qm {

using namespace std::chrono_literals;

namespace {

const QString kServerContentType = QStringLiteral("Content-Type");
const QString kServerJsonType = QStringLiteral("application/json");

// Dumps without indentation, and swaps invalid UTF-8 for the replacement character. With the
// library's default handler, a stray byte in a name or chat message would make dump throw instead
// of sending the request.
QByteArray jsonBytes(const Json &value)
{
    return QByteArray::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The answer of `pad` as an object, or FormatError.
Json alsObject(Json answer, const QString &pad)
{
    if (!answer.is_object())
        throw FormatError(QStringLiteral("the server's answer to ") + pad + QStringLiteral(" is not an object"));
    return answer;
}

// Throws ServerError: the answer's non-null "error" written as text, else `vast`.
[[noreturn]] void weiger(const Json &answer, const QString &vast)
{
    // An "error" that is present but null counts as no error, so {"error": null} ends in `vast`.
    // Because this function never returns, the coroutines below can end on a call to it without a
    // co_return after it.
    if (answer.is_object()) {
        const auto error = answer.find("error");
        if (error != answer.end() && !error->is_null())
            throw ServerError(ApiService::jsonTekst(*error));
    }
    throw ServerError(vast);
}

// The text under `key` of an object answer, or none.
std::optional<QString> tekstOnder(const Json &answer, const char *key)
{
    if (!answer.is_object())
        return std::nullopt;
    const auto value = answer.find(key);
    // The type test has to come before get, which throws on a non-string. An empty string still
    // counts as found and is returned as a value, not as none.
    if (value == answer.end() || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

// The list under `key` of an object answer when every item is an object, or none.
std::optional<std::vector<Json>> objectenOnder(const Json &answer, const char *key)
{
    if (!answer.is_object())
        return std::nullopt;
    const auto value = answer.find(key);
    if (value == answer.end() || !value->is_array())
        return std::nullopt;
    std::vector<Json> items;
    items.reserve(value->size());
    for (const Json &item : *value) {
        // One item of another type rejects the whole list instead of being skipped, so a caller
        // never shows a shortened list as if it were complete. An empty array passes and gives an
        // empty vector, which is a valid answer and not none.
        if (!item.is_object())
            return std::nullopt;
        items.push_back(item);
    }
    return items;
}

// Strict on purpose of type: 1, "true", null or a missing "ok" all count as false. The boolean
// test also keeps get<bool> from throwing on another type.
bool okIsWaar(const Json &answer)
{
    if (!answer.is_object())
        return false;
    const auto ok = answer.find("ok");
    return ok != answer.end() && ok->is_boolean() && ok->get<bool>();
}

// The claim as body fields, for the requests that carry the signature in the body. The time stays
// a JSON number and must be the same `ts` that goes with the signature.
Json body3(const QString &adres, std::int64_t ts, const QString &handtekening)
{
    Json body = Json::object();
    body["adres"] = adres.toStdString();
    body["ts"] = ts;
    body["handtekening"] = handtekening.toStdString();
    return body;
}

} // namespace

// Scales every request limit in this file by one shared factor. With _tijdSchaal at 0.01 a limit
// of 5 s becomes 50 ms; at 0.0001 it works out at 0.5, is cut to 0 and then raised to 1. The floor
// keeps a small factor from producing a zero limit.
std::chrono::milliseconds ApiService::_tijdslimiet(std::chrono::milliseconds limiet)
{
    const double scaled = static_cast<double>(limiet.count()) * _tijdSchaal;
    return std::chrono::milliseconds(std::max<std::int64_t>(1, static_cast<std::int64_t>(scaled)));
}

// ================= the reads =================

namespace {

// GET `pad` with `headers`, decoded as JSON (any shape).
QCoro::Task<Json> serverGet(ApiService *self, QString pad, Koppen headers, std::chrono::milliseconds limiet)
{
    // `pad` and `headers` are taken by value so that they live in the coroutine frame across the
    // wait; `pad` is needed again afterwards for the error text. `self` is a plain pointer, so the
    // service has to outlive the request.
    const QString url = self->_base() + pad;
    const KlantAntwoord answer = co_await ApiService::_klant().get(url, std::move(headers), ApiService::_tijdslimiet(limiet));
    co_return ApiService::leesJson(answer.body, QStringLiteral("the server's answer to ") + pad);
}

// GET `pad` with `koppen`, the answer as an object.
QCoro::Task<Json> serverObject(ApiService *self, QString pad, std::chrono::milliseconds limiet)
{
    Json answer = co_await serverGet(self, pad, ApiService::koppen(), limiet);
    co_return alsObject(std::move(answer), pad);
}

// `serverObject`, or `fallback` on any failure.
QCoro::Task<Json> serverObjectOf(ApiService *self, QString pad, std::chrono::milliseconds limiet, Json fallback)
{
    // The co_await must stay inside the try: a failure of the request, of the decoding or of the
    // object check surfaces there. The caller cannot tell a fallback from a real answer with the
    // same content.
    try {
        Json answer = co_await serverObject(self, pad, limiet);
        co_return answer;
    } catch (...) {
        co_return fallback;
    }
}

} // namespace

QCoro::Task<Json> ApiService::getStatus()
{
    return serverObject(this, QStringLiteral("/status"), 5s);
}

QCoro::Task<Json> ApiService::getGoals()
{
    return serverObject(this, QStringLiteral("/goals"), 5s);
}

// Unwraps the "chains" object when there is one: {"chains": {"a": 1}} gives {"a": 1}. When the key
// is missing or null the whole answer is returned, so callers can receive either shape. Any other
// type under the key throws, as does a failed request.
QCoro::Task<Json> ApiService::getLiquidatorStats()
{
    const QString pad = QStringLiteral("/chain/stats");
    const Json answer = co_await serverObject(this, pad, 8s);
    const auto chains = answer.find("chains");
    if (chains == answer.end() || chains->is_null())
        co_return answer;
    if (!chains->is_object())
        throw FormatError(QStringLiteral("the server's \"chains\" is neither an object nor null"));
    co_return *chains;
}

// An empty list can mean no notifications, a missing or wrongly typed key, or a failed request.
// The items are passed on without a type check, so a reader must test each one before using it as
// an object.
QCoro::Task<std::vector<Json>> ApiService::getNotifications()
{
    try {
        const Json answer = co_await serverObject(this, QStringLiteral("/hud/api/notifications"), 8s);
        const auto list = answer.find("notifications");
        if (list == answer.end() || !list->is_array())
            co_return std::vector<Json>{};
        co_return std::vector<Json>(list->begin(), list->end());
    } catch (...) {
        co_return std::vector<Json>{};
    }
}

// Waits up to 18 s, the longest limit among the reads with a fallback. Those that fall back to an
// empty object leave their readers to cope with missing keys.
QCoro::Task<Json> ApiService::getWalletTotal()
{
    return serverObjectOf(this, QStringLiteral("/hud/api/wallet-total"), 18s, Json::object());
}

QCoro::Task<Json> ApiService::getNodesStatus()
{
    // The fallback has the fields a reader expects, so a failed read shows an empty list and 0
    // online out of a fixed 10 instead of missing values.
    Json fallback = Json::object();
    fallback["nodes"] = Json::array();
    fallback["online_count"] = 0;
    fallback["total"] = 10;
    return serverObjectOf(this, QStringLiteral("/hud/api/nodes/status"), 8s, std::move(fallback));
}

QCoro::Task<Json> ApiService::getMevStats()
{
    return serverObjectOf(this, QStringLiteral("/mev/stats"), 8s, Json::object());
}

QCoro::Task<Json> ApiService::getLearningStats()
{
    return serverObjectOf(this, QStringLiteral("/learning/stats"), 8s, Json::object());
}

QCoro::Task<Json> ApiService::getDefiArsenal()
{
    return serverObjectOf(this, QStringLiteral("/defi/arsenal"), 10s, Json::object());
}

QCoro::Task<Json> ApiService::getServicesStatus()
{
    return serverObjectOf(this, QStringLiteral("/services/status"), 8s, Json::object());
}

QCoro::Task<Json> ApiService::getLiquidationLog()
{
    return serverObjectOf(this, QStringLiteral("/liquidation/log"), 5s, Json::object());
}

QCoro::Task<Json> ApiService::getSniperPositions()
{
    return serverObjectOf(this, QStringLiteral("/sniper/positions"), 8s, Json::object());
}

QCoro::Task<Json> ApiService::getArbStats()
{
    return serverObjectOf(this, QStringLiteral("/arb/stats"), 8s, Json::object());
}

QCoro::Task<Json> ApiService::getFundingArbStats()
{
    return serverObjectOf(this, QStringLiteral("/funding-arb/stats"), 5s, Json::object());
}

QCoro::Task<Json> ApiService::getTraderStats()
{
    return serverObjectOf(this, QStringLiteral("/trader/stats"), 5s, Json::object());
}

QCoro::Task<Json> ApiService::getMultiTraderStats()
{
    return serverObjectOf(this, QStringLiteral("/multi-trader/stats"), 5s, Json::object());
}

QCoro::Task<Json> ApiService::getSignalFusion()
{
    return serverObjectOf(this, QStringLiteral("/signal/fusion"), 5s, Json::object());
}

// Asks the other overload for the map with the largest possible limits. The empty fingerprint can
// never equal a SHA-256 hash, which is 32 bytes, so the "same as before" shortcut is not taken and
// the document is built on each call.
QCoro::Task<Json> ApiService::getChainGraph()
{
    Kaart kaart = co_await getChainGraph(SIZE_MAX, SIZE_MAX, QByteArray());
    co_return std::move(kaart.document);
}

// Fetches the map and hashes and parses it on a worker thread, so that a large answer does not
// hold up the calling thread. `vorige` is the `vinger` of the map the caller already holds, or
// empty when it has none. Failures reach the caller as exceptions.
QCoro::Task<ApiService::Kaart> ApiService::getChainGraph(std::size_t maxNodes, std::size_t maxEdges, QByteArray vorige)
{
    const KlantAntwoord answer = co_await _klant().get(_base() + QStringLiteral("/quenmark/graph"), koppen(), _tijdslimiet(12s));
    // The worker gets its own share of the bytes and gives back the map it built, or why not.
    auto lees = [body = answer.body, vorige = std::move(vorige), maxNodes, maxEdges] {
        // The worker reports an Error as text in the second half of the pair; the awaiting side
        // turns it into a FormatError. The lambda captures values and not `this`, so it shares no
        // service state with other threads.
        std::pair<Kaart, std::optional<QString>> uit;
        uit.first.vinger = QCryptographicHash::hash(body, QCryptographicHash::Sha256);
        // Identical bytes give an identical hash, so parsing is skipped. The result then has only
        // its fingerprint and the flag set, without a document: the caller has to test
        // `zoalsVorige` first and keep the map it had.
        if (uit.first.vinger == vorige) {
            uit.first.zoalsVorige = true;
            return uit;
        }
        try {
            // The assignment from leesKaart replaces the whole Kaart, including the hash stored
            // above, so the hash is set aside and put back. Without it the next call would have no
            // fingerprint to compare with.
            QByteArray vinger = uit.first.vinger;
            uit.first = leesKaart(body, maxNodes, maxEdges);
            uit.first.vinger = std::move(vinger);
        } catch (const Error &e) {
            uit.second = e.text();
        }
        return uit;
    };
    std::pair<Kaart, std::optional<QString>> gelezen = co_await QtConcurrent::run(std::move(lees));
    if (gelezen.second)
        throw FormatError(*gelezen.second);
    co_return std::move(gelezen.first);
}

// Sends the message with the breinKoppen headers and returns the whole answer object. Every
// failure, including an answer that is not an object, becomes a fixed "response" text, so the
// caller shows it like a normal reply and needs no error path.
QCoro::Task<Json> ApiService::chatGraph(QString message)
{
    try {
        Json body = Json::object();
        body["message"] = message.toStdString();
        Koppen headers{{kServerContentType, kServerJsonType}};
        for (auto &header : breinKoppen())
            headers.push_back(std::move(header));
        const KlantAntwoord answer =
            co_await _klant().post(_base() + QStringLiteral("/chat"), jsonBytes(body), headers, _tijdslimiet(90s));
        Json decoded = alsObject(leesJson(answer.body, QStringLiteral("the brain's answer")), QStringLiteral("/chat"));
        co_return decoded;
    } catch (...) {
        Json fallback = Json::object();
        fallback["response"] = "Neural link error.";
        co_return fallback;
    }
}

// Differs from chatGraph in three ways: it asks for a brief answer, it uses the ordinary koppen
// headers, and it lets request and decoding failures through to the caller. It returns just the
// text.
QCoro::Task<QString> ApiService::chat(QString message)
{
    Json body = Json::object();
    body["message"] = message.toStdString();
    body["brief"] = true;
    Koppen headers{{kServerContentType, kServerJsonType}};
    for (auto &header : koppen())
        headers.push_back(std::move(header));
    const KlantAntwoord answer =
        co_await _klant().post(_base() + QStringLiteral("/chat"), jsonBytes(body), headers, _tijdslimiet(90s));
    const Json decoded = alsObject(leesJson(answer.body, QStringLiteral("the chat's answer")), QStringLiteral("/chat"));
    // The order matters: "response" wins when both are present, and null is passed over. So
    // {"response": null, "error": "busy"} yields the error's text, returned as a reply and not
    // thrown.
    for (const char *key : {"response", "error"}) {
        const auto value = decoded.find(key);
        if (value != decoded.end() && !value->is_null())
            co_return jsonTekst(*value);
    }
    co_return QStringLiteral("No response");
}

// ================= claim-authorised requests =================

namespace {

// One administration request: GET when `body` is none, else POST of its JSON text. The answer
// decoded as JSON, in any shape.
QCoro::Task<Json> claimVerzoek(ApiService *self, QString pad, std::optional<Json> body, Koppen headers,
                               std::chrono::milliseconds limiet)
{
    const QString url = self->_base() + pad;
    KlantAntwoord answer;
    // The presence of a body selects the operation, not just the transport: on /app/link a GET
    // lists the links and a POST makes one, and /app/toestellen and /app/dev/lijst are split the
    // same way. An empty JSON object is still a body and is posted.
    if (body) {
        answer = co_await ApiService::_klant().post(url, jsonBytes(*body), std::move(headers), ApiService::_tijdslimiet(limiet));
    } else {
        answer = co_await ApiService::_klant().get(url, std::move(headers), ApiService::_tijdslimiet(limiet));
    }
    co_return ApiService::leesJson(answer.body, QStringLiteral("the server's answer to ") + pad);
}

} // namespace

// The claim travels in the headers and only `naam` in the body. `answer` is deliberately not
// const, because the pass is wiped in place inside the decoded document.
QCoro::Task<SecretString> ApiService::haalKetenPas(QString adres, std::int64_t ts, QString handtekening, QString naam)
{
    Json body = Json::object();
    body["naam"] = naam.toStdString();
    const Koppen headers = _claimKoppen(adres, ts, handtekening);
    Json answer = co_await claimVerzoek(this, QStringLiteral("/chain/pass"), std::move(body), headers, 20s);
    if (answer.is_object()) {
        auto pas = answer.find("pas");
        if (pas != answer.end() && pas->is_string()) {
            // The pass is a secret: keep it in its wiping type and clear the decoded copy.
            std::string &text = pas->get_ref<std::string &>();
            // The reference points at the string inside `answer`, so the wipe reaches that buffer
            // and not a copy. SecretString has to be built first; after the cleanse the text is
            // all zero bytes.
            SecretString result(text);
            OPENSSL_cleanse(text.data(), text.size());
            co_return result;
        }
    }
    weiger(answer, QStringLiteral("no answer"));
}

QCoro::Task<QString> ApiService::haalOnionAdres(QString adres, std::int64_t ts, QString handtekening)
{
    const Koppen headers = _claimKoppen(adres, ts, handtekening);
    const Json answer = co_await claimVerzoek(this, QStringLiteral("/chain/onion"), std::nullopt, headers, 15s);
    if (const auto onion = tekstOnder(answer, "onion"))
        co_return *onion;
    weiger(answer, QStringLiteral("no answer"));
}

// Here the claim goes in the body, with the ordinary koppen headers plus the content type. Any
// object is returned as it came, even one holding an "error", so the caller must read "dev"
// itself. An answer of another shape becomes {"dev": false}, while a failed request still throws.
QCoro::Task<Json> ApiService::devCheck(QString adres, std::int64_t ts, QString handtekening)
{
    Koppen headers = koppen();
    headers.emplace_back(kServerContentType, kServerJsonType);
    Json answer = co_await claimVerzoek(this, QStringLiteral("/app/dev"), body3(adres, ts, handtekening), headers, 15s);
    if (answer.is_object())
        co_return answer;
    Json geen = Json::object();
    geen["dev"] = false;
    co_return geen;
}

// The claim is sent twice, in the headers and in the body, and both must carry the same values.
// Note the parameter order: the signature comes before the time here, unlike in the neighbouring
// methods.
QCoro::Task<QString> ApiService::maakInstallatielink(QString voor, QString adres, QString handtekening, std::int64_t ts)
{
    Json body = Json::object();
    body["voor"] = voor.toStdString();
    body["uren"] = 24.0;
    body["adres"] = adres.toStdString();
    body["ts"] = ts;
    body["handtekening"] = handtekening.toStdString();
    const Koppen headers = _claimKoppen(adres, ts, handtekening);
    const Json answer = co_await claimVerzoek(this, QStringLiteral("/app/link"), std::move(body), headers, 20s);
    if (const auto url = tekstOnder(answer, "url"))
        co_return *url;
    // Whatever the server says, the user is told plainly that there is no link.
    throw ServerError(QStringLiteral("de server gaf geen link terug"));
}

// Expects "toestellen" to be an object, not an array, and returns a copy of it. An empty object is
// a valid answer; a missing key or another type goes to weiger.
QCoro::Task<Json> ApiService::toestellen(QString adres, std::int64_t ts, QString handtekening)
{
    const Koppen headers = _claimKoppen(adres, ts, handtekening);
    const Json answer = co_await claimVerzoek(this, QStringLiteral("/app/toestellen"), std::nullopt, headers, 15s);
    if (answer.is_object()) {
        const auto list = answer.find("toestellen");
        if (list != answer.end() && list->is_object())
            co_return Json(*list);
    }
    weiger(answer, QStringLiteral("no answer"));
}

// An empty "links" array gives an empty list, while a missing key or a single item that is not an
// object makes the call throw.
QCoro::Task<std::vector<Json>> ApiService::linkLijst(QString adres, std::int64_t ts, QString handtekening)
{
    const Koppen headers = _claimKoppen(adres, ts, handtekening);
    const Json answer = co_await claimVerzoek(this, QStringLiteral("/app/link"), std::nullopt, headers, 15s);
    if (auto links = objectenOnder(answer, "links"))
        co_return std::move(*links);
    weiger(answer, QStringLiteral("geen antwoord"));
}

QCoro::Task<std::vector<Json>> ApiService::devLijst(QString adres, std::int64_t ts, QString handtekening)
{
    const Koppen headers = _claimKoppen(adres, ts, handtekening);
    const Json answer = co_await claimVerzoek(this, QStringLiteral("/app/dev/lijst"), std::nullopt, headers, 15s);
    if (auto devs = objectenOnder(answer, "devs"))
        co_return std::move(*devs);
    weiger(answer, QStringLiteral("geen antwoord"));
}

// Posts the claim in both headers and body. Success depends on "ok" being true, and the full
// answer is then returned so that the caller can read its other fields.
QCoro::Task<Json> ApiService::linksOpruimen(QString adres, std::int64_t ts, QString handtekening)
{
    const Koppen headers = _claimKoppen(adres, ts, handtekening);
    Json answer = co_await claimVerzoek(this, QStringLiteral("/app/link/opruimen"), body3(adres, ts, handtekening),
                                        headers, 20s);
    if (okIsWaar(answer))
        co_return answer;
    weiger(answer, QStringLiteral("geweigerd"));
}

QCoro::Task<void> ApiService::toestelBlokkeer(QString adres, std::int64_t ts, QString handtekening, QString toestel,
                                              bool vrijgeven)
{
    // "adres" in this body is the device being acted on, not the claimant, whose address is passed
    // only to the headers. The `vrijgeven` flag lets the same request serve for blocking and for
    // releasing.
    Json body = Json::object();
    body["adres"] = toestel.toStdString();
    body["vrijgeven"] = vrijgeven;
    const Koppen headers = _claimKoppen(adres, ts, handtekening);
    const Json answer = co_await claimVerzoek(this, QStringLiteral("/app/toestellen"), std::move(body), headers, 20s);
    if (!okIsWaar(answer))
        weiger(answer, QStringLiteral("refused"));
}

// Two addresses are involved: `adresClaim` belongs to the signature, and `adres` is the one being
// changed. Both are QString, so swapping them compiles without complaint. In the body the claimant
// is therefore "adres_claim", where the other requests use "adres".
QCoro::Task<Json> ApiService::devZet(QString adresClaim, std::int64_t ts, QString handtekening, QString adres,
                                     bool intrekken, QString naam)
{
    Json body = Json::object();
    body["adres"] = adres.toStdString();
    body["naam"] = naam.toStdString();
    body["intrekken"] = intrekken;
    body["adres_claim"] = adresClaim.toStdString();
    body["ts"] = ts;
    body["handtekening"] = handtekening.toStdString();
    const Koppen headers = _claimKoppen(adresClaim, ts, handtekening);
    Json answer = co_await claimVerzoek(this, QStringLiteral("/app/dev/lijst"), std::move(body), headers, 20s);
    if (okIsWaar(answer))
        co_return answer;
    weiger(answer, QStringLiteral("geweigerd"));
}

// ================= the developer name =================

void TekstMelder::setValue(const QString &value)
{
    // Setting the same text again emits nothing. The value is stored before the signal goes out,
    // so a slot that reads it back sees the new text.
    if (value == _value)
        return;
    _value = value;
    Q_EMIT changed(value);
}

TekstMelder &ApiService::devNaamN()
{
    // Created on first use and never deleted, so the reference stays valid while other static
    // objects are being destroyed at exit. It starts with an empty name.
    static TekstMelder *melder = new TekstMelder(QString());
    return *melder;
}

// Keeps the plain field and the notifier in step, so a name change should go through here. The
// field is set first: a slot that reacts to the signal and reads `devNaam` already finds the new
// name.
void ApiService::zetDevNaam(const QString &naam)
{
    devNaam = naam;
    devNaamN().setValue(naam);
}

} // namespace qm

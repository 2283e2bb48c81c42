// The local voice and command agent: plain HTTP on this machine (Config::agentPort), paths under
// "/agent/". The agent being absent is the normal case, so nothing here fails towards the caller:
// a POST gives {"ok": false, "error": <text>}, a read an empty object ("agent offline").
// The agent's texts are handed on as data.

#include "services/api_service.h"

#include "config/config.h"

#include <QByteArray>

#include <exception>

namespace qm {

using namespace std::chrono_literals;

namespace {

// The stored exception is rethrown here because its type and text can only be reached from inside
// a handler. `failure` must not be null: std::rethrow_exception requires a real exception.
QString foutTekstVan(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("an unknown failure");
    }
}

// An array, string, number or null throws FormatError, which both callers catch and turn into
// their own failure answer.
Json alsAgentObject(Json answer)
{
    if (!answer.is_object())
        throw FormatError(QStringLiteral("the agent's answer is not an object"));
    return answer;
}

} // namespace

// `timeout` is in seconds. An object from the agent is returned unchanged, so "ok" is only certain
// to be present in the failure answer built at the end.
QCoro::Task<Json> ApiService::_agentPost(QString pad, Json body, int timeout)
{
    std::exception_ptr failure;
    try {
        Koppen headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
        for (auto &header : koppen())
            headers.push_back(std::move(header));
        // Compact UTF-8 output; with `replace`, an invalid byte sequence becomes U+FFFD, where the
        // default handler would throw and the command would never be sent.
        const QByteArray bytes = QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
        const QString url = Config::current().localAgentUrl(pad);
        const KlantAntwoord answer =
            co_await _klant().post(url, bytes, headers, _tijdslimiet(std::chrono::seconds(timeout)));
        Json decoded = alsAgentObject(leesJson(answer.body, QStringLiteral("the agent's answer")));
        co_return decoded;
    } catch (...) {
        failure = std::current_exception();
    }
    Json result = Json::object();
    result["ok"] = false;
    result["error"] = foutTekstVan(failure).toStdString();
    co_return result;
}

// The answer is dropped, so a failed request finishes just like a spoken one.
QCoro::Task<void> ApiService::agentSpeak(QString text)
{
    Json body = Json::object();
    body["text"] = text.toStdString();
    co_await _agentPost(QStringLiteral("/agent/speak"), std::move(body));
}

// Not a coroutine itself: it passes on the task of _agentPost, which owns `body` by value, so
// nothing refers to this frame after the return. The agent gets 60 seconds to answer.
QCoro::Task<Json> ApiService::agentCommand(QString text)
{
    Json body = Json::object();
    body["text"] = text.toStdString();
    return _agentPost(QStringLiteral("/agent/command"), std::move(body), 60);
}

// The tests ask whether a value was given, not whether it is nonzero: input 0 with no output sends
// {"input":0}, and neither sends {}.
QCoro::Task<Json> ApiService::agentSetAudio(std::optional<int> input, std::optional<int> output)
{
    Json body = Json::object();
    if (output)
        body["output"] = *output;
    if (input)
        body["input"] = *input;
    return _agentPost(QStringLiteral("/agent/set-audio"), std::move(body));
}

QCoro::Task<Json> ApiService::agentSetVoiceConfig(QStringList wakeWords, double followupSec)
{
    // Starting from an explicit array makes an empty list go out as [] and not as null.
    Json words = Json::array();
    for (const QString &word : wakeWords)
        words.push_back(word.toStdString());
    Json body = Json::object();
    body["wake_words"] = std::move(words);
    body["followup_sec"] = followupSec;
    return _agentPost(QStringLiteral("/agent/voice-config"), std::move(body));
}

namespace {

// An agent that answers {} looks the same to the caller as one that failed. The parameters are by
// value because they must outlive the suspension at co_await.
QCoro::Task<Json> agentGet(QString pad, std::chrono::milliseconds limiet)
{
    try {
        const QString url = Config::current().localAgentUrl(pad);
        const KlantAntwoord answer = co_await ApiService::_klant().get(url, ApiService::koppen(), ApiService::_tijdslimiet(limiet));
        Json decoded = alsAgentObject(ApiService::leesJson(answer.body, QStringLiteral("the agent's answer")));
        co_return decoded;
    } catch (...) {
        co_return Json::object();
    }
}

} // namespace

QCoro::Task<Json> ApiService::agentHeard()
{
    return agentGet(QStringLiteral("/agent/heard"), 3s);
}

QCoro::Task<Json> ApiService::agentVoiceStatus()
{
    return agentGet(QStringLiteral("/agent/voice-status"), 3s);
}

QCoro::Task<Json> ApiService::agentAudio()
{
    return agentGet(QStringLiteral("/agent/audio"), 4s);
}

} // namespace qm

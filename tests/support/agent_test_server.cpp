/*
 * Serves canned JSON over a loopback HTTP server. The server's handler looks each request up in
 * the shared document table at the time it arrives, so an answer that a test sets later takes
 * effect from the next request on. The constructor fills that table with the defaults.
 */
#include "agent_test_server.h"

namespace qm::test {

QHash<QByteArray, QByteArray> AgentTestServer::defaultDocuments()
{
    return {
        {"/agent/heard",
         R"({"mic_ok":true,"level":0.25,"speaking":false,"phone":{"ts":1714550400,"cmd":"open wallet",)"
         R"("reply":"done"},"heard":["hello","open wallet"]})"},
        {"/agent/voice-status", R"({"ready":true,"wake_words":["orvane"],"followup_sec":4.0})"},
        {"/agent/audio",
         R"({"outputs":[{"i":0,"name":"Speakers","api":"pulse"}],"inputs":[{"i":1,"name":"Mic","api":"pulse"}],)"
         R"("cur_out":0,"cur_in":1})"},
        {"/agent/command", R"({"ok":true,"tool":"wallet","reply":"opening the wallet"})"},
        {"/agent/speak", R"({"ok":true})"},
        {"/agent/set-audio", R"({"ok":true})"},
        {"/agent/voice-config", R"({"ok":true})"},
    };
}

AgentTestServer::AgentTestServer(QObject *parent)
    : QObject(parent), _server([this](const HttpTestRequest &request) { return _documents.reply(request); })
{
    // A named copy, because each call returns a new table and begin() and end() must come from the
    // same one.
    const auto documents = defaultDocuments();
    for (auto it = documents.begin(); it != documents.end(); ++it)
        _documents.set(it.key(), TestAnswer::json(it.value()));
}

Config AgentTestServer::config(Config base) const
{
    base.localHost = QStringLiteral("127.0.0.1");
    base.agentPort = port();
    return base;
}

} // namespace qm::test

#pragma once
// The local voice and command agent for tests: plain HTTP on a free loopback port, serving the
// agent's documents under "/agent/" (or any answer a test sets, badly shaped or silent) and
// recording each request.

#include "config/config.h"

#include "http_test_server.h"
#include "rest_test_server.h"

namespace qm::test {

class AgentTestServer : public QObject {
    Q_OBJECT
public:
    // Starts with defaultDocuments() in place.
    explicit AgentTestServer(QObject *parent = nullptr);

    quint16 port() const { return _server.port(); }
    // `base` pointing at this agent: local host 127.0.0.1 and its port as the agent port.
    Config config(Config base = Config::defaults()) const;

    void set(const QByteArray &path, TestAnswer answer) { _documents.set(path, std::move(answer)); }
    void setAll(TestAnswer answer) { _documents.setAll(std::move(answer)); }
    void clearAll() { _documents.clearAll(); }
    const QList<HttpTestRequest> &requests() const { return _server.requests(); }

    static QHash<QByteArray, QByteArray> defaultDocuments();

private:
    TestDocuments _documents;
    HttpTestServer _server;
};

} // namespace qm::test

#pragma once
// The server's REST API for tests: a TLS peer on a free loopback port with a certificate made for
// the run, whose SHA-256 is the pin the test configures. It serves the server's documents by path
// (realistic ones from the start, any other one a test sets), answers badly on request (a broken
// body, a wrong shape, silence, a dropped connection) and records each request's method, path,
// headers and body. TestDocuments is the path router it shares with the test agent.

#include "config/config.h"

#include "http_test_server.h"
#include "tls_test_server.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace qm::test {

// One way of answering a path.
struct TestAnswer {
    enum class Kind {
        Reply,    // the status and the body, as JSON
        Silent,   // keeps the connection open and never answers: slower than any time-out
        Drop,     // closes the connection without a word
    };
    Kind kind = Kind::Reply;
    int status = 200;
    QByteArray body;

    static TestAnswer json(const QByteArray &body, int status = 200) { return {Kind::Reply, status, body}; }
    static TestAnswer silent() { return {Kind::Silent, 0, {}}; }
    static TestAnswer drop() { return {Kind::Drop, 0, {}}; }
};

// Answers by "METHOD path" or else by path, the query left off. A path without an answer gets 404 {"error":"not found"};
// `setAll` puts one answer on every path (a server that is down or broken everywhere).
class TestDocuments {
public:
    void set(const QByteArray &path, TestAnswer answer) { _paths.insert(path, std::move(answer)); }
    void setAll(TestAnswer answer) { _all = std::move(answer); }
    void clearAll() { _all.reset(); }
    HttpTestReply reply(const HttpTestRequest &request) const;

private:
    QHash<QByteArray, TestAnswer> _paths;
    std::optional<TestAnswer> _all;
};

class RestTestServer : public QObject {
    Q_OBJECT
public:
    // Starts with defaultDocuments() in place.
    explicit RestTestServer(QObject *parent = nullptr);

    quint16 port() const { return _server.port(); }
    // SHA-256 of the server certificate's DER bytes, lower-case hex.
    QString pin() const;
    // `base` pointing at this server: host 127.0.0.1, its port and its pin.
    Config config(Config base = Config::defaults()) const;

    void set(const QByteArray &path, TestAnswer answer) { _documents.set(path, std::move(answer)); }
    void setAll(TestAnswer answer) { _documents.setAll(std::move(answer)); }
    void clearAll() { _documents.clearAll(); }

    const QList<HttpTestRequest> &requests() const { return _server.requests(); }
    // Ends the requests that a silent answer keeps waiting: the connection closes without a word.
    void hangUpSilent() { _server.hangUpSilent(); }
    // Answers the requests that a silent answer keeps waiting with the document of `path` (as
    // served before it was made silent), and closes them.
    void answerSilent(const QByteArray &path)
    {
        _server.answerSilent(HttpTestReply::json(200, defaultDocuments().value(path)));
    }
    // The last request to `path` (the query left off); fails the test's expectation when none.
    std::optional<HttpTestRequest> last(const QByteArray &path) const;

    // The documents the server serves, keyed by path or "METHOD path", shaped as its callers read them.
    static QHash<QByteArray, QByteArray> defaultDocuments();

    // The trading bot's documents: every field its screens read (the defaults), none at all, or
    // every field of another JSON type than its reader takes.
    enum class TraderVorm { Volledig, Minimaal, Vreemd };
    static QHash<QByteArray, QByteArray> traderDocuments(TraderVorm vorm);
    // Serves one set of trader documents.
    void setTrader(TraderVorm vorm)
    {
        const auto documents = traderDocuments(vorm);
        for (auto it = documents.begin(); it != documents.end(); ++it)
            set(it.key(), TestAnswer::json(it.value()));
    }

private:
    TestDocuments _documents;
    TlsTestServer _server;
};

} // namespace qm::test

#pragma once
// A small HTTP/1.1 peer for tests, on a free loopback port. Each request (head plus a body of
// Content-Length bytes) is recorded and answered by a handler that returns the raw answer bytes,
// so a test can send anything: plain or chunked bodies, odd status lines, no end at all.
// TlsTestServer (tls_test_server.h) serves the same handlers over TLS.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

namespace qm::test {

struct HttpTestRequest {
    QByteArray method;
    QByteArray path;
    QList<QPair<QByteArray, QByteArray>> headers;   // as sent, in order
    QByteArray body;
    QByteArray raw;                                  // every byte of the request

    // The first header of that name (case ignored), empty when there is none.
    QByteArray header(const QByteArray &name) const;
};

struct HttpTestReply {
    QByteArray bytes;       // written as they are
    bool close = true;      // close after writing; false leaves the connection open for ever
    // After `bytes`, this many bytes of filler (spaces), 16 KiB at a time, each piece written only
    // once the one before has left for the network, so a client that stops reading stops the
    // server too; -1 goes on until the client goes. `sent` (when given) counts the filler written.
    qint64 more = 0;
    std::shared_ptr<qint64> sent;

    // "HTTP/1.1 <status> <reason>", Content-Type JSON, Content-Length, the body.
    static HttpTestReply json(int status, const QByteArray &body, const QByteArray &reason = "OK");
    // "Transfer-Encoding: chunked" with one chunk per piece, then the last chunk.
    static HttpTestReply chunked(int status, const QList<QByteArray> &pieces, const QByteArray &reason = "OK");
    // Status 200, Content-Type JSON, no length: `start`, then filler without end (the body ends
    // when the connection does), counted in `sent`.
    static HttpTestReply endless(const QByteArray &start, std::shared_ptr<qint64> sent);
};

using HttpTestHandler = std::function<HttpTestReply(const HttpTestRequest &)>;

// Reads requests from the sockets it is given and answers them. Shared by the plain and the TLS
// server.
class HttpTestService : public QObject {
    Q_OBJECT
public:
    explicit HttpTestService(HttpTestHandler handler, QObject *parent = nullptr);
    void setHandler(HttpTestHandler handler) { _handler = std::move(handler); }
    void serve(QTcpSocket *socket);   // takes the socket over
    const QList<HttpTestRequest> &requests() const { return _requests; }
    // Closes the connections left open by an answer of nothing at all (a silent peer hangs up).
    void hangUpSilent();
    // Answers them after all, with `reply`, and closes them: a peer that kept its answer back
    // until the test had looked.
    void answerSilent(const HttpTestReply &reply);

private:
    HttpTestHandler _handler;
    QList<HttpTestRequest> _requests;
    QList<QPointer<QTcpSocket>> _silent;
};

class HttpTestServer : public QObject {
    Q_OBJECT
public:
    // Without a handler every request gets 200 with {"jsonrpc":"2.0","id":1,"result":"0x1"}.
    explicit HttpTestServer(HttpTestHandler handler = {}, QObject *parent = nullptr);
    quint16 port() const { return _server.serverPort(); }
    void setHandler(HttpTestHandler handler) { _service.setHandler(std::move(handler)); }
    const QList<HttpTestRequest> &requests() const { return _service.requests(); }

private:
    QTcpServer _server;
    HttpTestService _service;
};

// The default handler's answer.
HttpTestHandler defaultJsonHandler();

// A loopback port where nothing listens, for a peer that is not there at all: a connection is
// refused, and nothing else can take the port while the test program runs.
quint16 closedPort();

// A loopback port free a moment ago, for a program that takes its port as an argument (never one
// of closedPort()'s).
quint16 freePort();

// Whether the process holds a socket listening on this loopback port. A port found free can be
// taken by a program of another test before ours binds it, and the other program then answers in
// its place: a peer started on a port is confirmed by this. (Linux reads /proc; elsewhere true.)
bool listensOn(qint64 pid, quint16 port);

} // namespace qm::test

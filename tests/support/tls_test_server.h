#pragma once
// An HTTPS peer for tests on a free loopback port: the HTTP handlers of HttpTestServer served over
// TLS with a certificate made for the run (or one the test gives, e.g. a pinned one).

#include "http_test_server.h"
#include "test_certificates.h"

#include <QSslServer>

namespace qm::test {

class TlsTestServer : public QObject {
    Q_OBJECT
public:
    // The certificate is valid for "localhost", "tls.test" and 127.0.0.1 unless one is given.
    explicit TlsTestServer(HttpTestHandler handler = {}, QObject *parent = nullptr);
    TlsTestServer(HttpTestHandler handler, TestCertificates certificates, QObject *parent = nullptr);

    quint16 port() const { return _port; }
    const TestCertificates &certificates() const { return _certificates; }
    void setHandler(HttpTestHandler handler) { _service.setHandler(std::move(handler)); }
    const QList<HttpTestRequest> &requests() const { return _service.requests(); }
    void hangUpSilent() { _service.hangUpSilent(); }
    void answerSilent(const HttpTestReply &reply) { _service.answerSilent(reply); }
    // How many TLS handshakes failed (a client that did not trust us, a wrong name).
    int failedHandshakes() const { return _failedHandshakes; }
    // Stops as a server that went away: a new connection is refused, and the ones made before
    // (in their TLS handshake, or open) are reset. listenAgain() takes the same port again.
    void stopListening();
    bool listenAgain();

private:
    quint16 _port = 0;
    TestCertificates _certificates;
    QSslServer _server;
    HttpTestService _service;
    int _failedHandshakes = 0;
};

} // namespace qm::test

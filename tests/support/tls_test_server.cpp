#include "tls_test_server.h"

#include <QHostAddress>
#include <QSslConfiguration>

#include <stdexcept>

namespace qm::test {

TlsTestServer::TlsTestServer(HttpTestHandler handler, QObject *parent)
    : TlsTestServer(std::move(handler),
                    makeTestCertificates({QStringLiteral("localhost"), QStringLiteral("tls.test")},
                                         {QStringLiteral("127.0.0.1")}),
                    parent)
{
}

TlsTestServer::TlsTestServer(HttpTestHandler handler, TestCertificates certificates, QObject *parent)
    : QObject(parent), _certificates(std::move(certificates)), _service(std::move(handler))
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain({_certificates.server, _certificates.ca});
    config.setPrivateKey(_certificates.serverKey);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    _server.setSslConfiguration(config);
    if (!_server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("TlsTestServer: cannot listen on loopback");
    _port = _server.serverPort();
    connect(&_server, &QSslServer::errorOccurred, this, [this](QSslSocket *, QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::SslHandshakeFailedError)
            ++_failedHandshakes;
    });
    connect(&_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = _server.nextPendingConnection())
            _service.serve(socket);
    });
}

void TlsTestServer::stopListening()
{
    _server.close();
    // A client such as Chromium binds a request to any connection to the host that is ready,
    // also one it opened for a request it dropped since: answered, the stopped server would still
    // be reached. The server's own children are the connections still in their TLS handshake.
    for (QSslSocket *socket : _server.findChildren<QSslSocket *>())
        socket->abort();
    for (QTcpSocket *socket : _service.findChildren<QTcpSocket *>())
        socket->abort();
}

bool TlsTestServer::listenAgain()
{
    return _server.isListening() || _server.listen(QHostAddress::LocalHost, _port);
}

} // namespace qm::test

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

bool TlsTestServer::listenAgain()
{
    return _server.isListening() || _server.listen(QHostAddress::LocalHost, _port);
}

} // namespace qm::test

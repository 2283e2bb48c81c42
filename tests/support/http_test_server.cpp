#include "http_test_server.h"

#include <QHostAddress>
#include <QPointer>

#include <memory>
#include <stdexcept>

namespace qm::test {

QByteArray HttpTestRequest::header(const QByteArray &name) const
{
    for (const auto &[n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

HttpTestReply HttpTestReply::json(int status, const QByteArray &body, const QByteArray &reason)
{
    HttpTestReply r;
    r.bytes = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n"
        + "Content-Type: application/json\r\n"
        + "Content-Length: " + QByteArray::number(body.size()) + "\r\n"
        + "Connection: close\r\n\r\n" + body;
    return r;
}

HttpTestReply HttpTestReply::chunked(int status, const QList<QByteArray> &pieces, const QByteArray &reason)
{
    HttpTestReply r;
    r.bytes = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n"
        + "Content-Type: application/json\r\n"
        + "Transfer-Encoding: chunked\r\n"
        + "Connection: close\r\n\r\n";
    for (const QByteArray &piece : pieces)
        r.bytes += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    r.bytes += "0\r\n\r\n";
    return r;
}

HttpTestHandler defaultJsonHandler()
{
    return [](const HttpTestRequest &) {
        return HttpTestReply::json(200, R"({"jsonrpc":"2.0","id":1,"result":"0x1"})");
    };
}

HttpTestService::HttpTestService(HttpTestHandler handler, QObject *parent)
    : QObject(parent), _handler(handler ? std::move(handler) : defaultJsonHandler())
{
}

void HttpTestService::serve(QTcpSocket *socket)
{
    socket->setParent(this);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto buffer = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    QPointer<QTcpSocket> guard(socket);
    auto onData = [this, guard, buffer, answered] {
        if (!guard || *answered)
            return;
        *buffer += guard->readAll();
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        HttpTestRequest request;
        const QList<QByteArray> lines = buffer->first(end).split('\n');
        const QList<QByteArray> first = lines.first().trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.append({lines[i].first(colon).trimmed(), lines[i].sliced(colon + 1).trimmed()});
        }
        const qsizetype length = request.header("Content-Length").toLongLong();
        if (buffer->size() < end + 4 + length)
            return;
        request.body = buffer->sliced(end + 4, length);
        request.raw = buffer->first(end + 4 + length);
        *answered = true;
        _requests.append(request);
        const HttpTestReply reply = _handler(request);
        guard->write(reply.bytes);
        if (reply.close)
            guard->disconnectFromHost();
    };
    connect(socket, &QIODevice::readyRead, this, onData);
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    onData();
}

HttpTestServer::HttpTestServer(HttpTestHandler handler, QObject *parent)
    : QObject(parent), _service(std::move(handler))
{
    if (!_server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("HttpTestServer: cannot listen on loopback");
    connect(&_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = _server.nextPendingConnection())
            _service.serve(socket);
    });
}

quint16 closedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("no free loopback port");
    return probe.serverPort();
}

} // namespace qm::test

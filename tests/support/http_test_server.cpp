#include "http_test_server.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QMutex>
#include <QSet>
#include <QPointer>
#include <QRandomGenerator>
#include <QSslSocket>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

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

HttpTestReply HttpTestReply::endless(const QByteArray &start, std::shared_ptr<qint64> sent)
{
    HttpTestReply r;
    r.bytes = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" + start;
    r.more = -1;
    r.sent = std::move(sent);
    return r;
}

namespace {

// The filler of a streamed answer goes out in pieces of this size.
constexpr qint64 httpTestPiece = 16 * 1024;

// Bytes still waiting in the socket's own buffers (for TLS also the encrypted ones).
qint64 httpTestPending(QTcpSocket *socket)
{
    qint64 pending = socket->bytesToWrite();
    if (auto *tls = qobject_cast<QSslSocket *>(socket))
        pending += tls->encryptedBytesToWrite();
    return pending;
}

// Writes the filler of `reply` piece by piece as the socket drains, then closes if asked to.
void httpTestStream(QTcpSocket *socket, const HttpTestReply &reply)
{
    // A small send buffer keeps what the kernel holds for a client that stopped reading small.
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, int(httpTestPiece));
    auto left = std::make_shared<qint64>(reply.more);
    auto sent = reply.sent ? reply.sent : std::make_shared<qint64>(0);
    const bool close = reply.close;
    QPointer<QTcpSocket> guard(socket);
    auto next = [guard, left, sent, close] {
        if (!guard || guard->state() != QAbstractSocket::ConnectedState || httpTestPending(guard) > 0)
            return;
        if (*left == 0) {
            if (close)
                guard->disconnectFromHost();
            return;
        }
        const qint64 n = *left < 0 ? httpTestPiece : std::min(httpTestPiece, *left);
        if (guard->write(QByteArray(n, ' ')) != n)
            return;
        *sent += n;
        if (*left > 0)
            *left -= n;
    };
    QObject::connect(socket, &QIODevice::bytesWritten, socket, next);
    if (auto *tls = qobject_cast<QSslSocket *>(socket))
        QObject::connect(tls, &QSslSocket::encryptedBytesWritten, socket, next);
    next();
}

} // namespace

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
        if (reply.more != 0)
            httpTestStream(guard, reply);
        else if (reply.close)
            guard->disconnectFromHost();
        else if (reply.bytes.isEmpty())
            _silent.append(guard);
    };
    connect(socket, &QIODevice::readyRead, this, onData);
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    onData();
}

void HttpTestService::hangUpSilent()
{
    for (const QPointer<QTcpSocket> &socket : std::exchange(_silent, {})) {
        if (socket)
            socket->disconnectFromHost();
    }
}

void HttpTestService::answerSilent(const HttpTestReply &reply)
{
    for (const QPointer<QTcpSocket> &socket : std::exchange(_silent, {})) {
        if (!socket)
            continue;
        socket->write(reply.bytes);
        socket->disconnectFromHost();
    }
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

quint16 freePort()
{
    // Taken from below the system's range for automatic ports: the servers that tests start in
    // their own process listen on automatic ports, and closedPort() holds automatic ports, so
    // neither can get this port between the probe and its use. (A peer program of another test,
    // started the same way, can: listensOn() confirms the start.)
    int low = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly))
        low = range.readAll().simplified().split(' ').value(0).toInt();
    for (int attempt = 0; low > 12000 && attempt < 50; ++attempt) {
        const auto port = static_cast<quint16>(10000 + QRandomGenerator::global()->bounded(low - 10000));
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("no free loopback port");
    return probe.serverPort();
}

quint16 closedPort()
{
#ifdef Q_OS_UNIX
    // A socket bound to the port that never listens, open until the process ends: a connection
    // there is refused, and since the binding shares nothing, no other socket can bind the port
    // meanwhile (a server of a test running beside this one, a peer program, an automatic port).
    // A few are kept and handed out in turn: distinct ports for the calls of one test, and a long
    // test program holds a few descriptors, not one a call.
    constexpr std::size_t kKept = 16;
    static QMutex lock;
    static std::vector<quint16> held;
    static std::size_t next = 0;
    const QMutexLocker locker(&lock);
    if (held.size() == kKept)
        return held[next++ % kKept];
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("no closed loopback port");
    }
    held.push_back(ntohs(address.sin_port));
    return held.back();
#else
    return freePort();
#endif
}

bool listensOn(qint64 pid, quint16 port)
{
#ifdef Q_OS_LINUX
    // The listening sockets' inodes on that port (state 0A is LISTEN), then the process's own.
    QSet<QByteArray> inodes;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine();   // the header
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() < 10 || fields[3] != "0A")
                continue;
            const QList<QByteArray> local = fields[1].split(':');
            if (local.size() == 2 && local[1].toUShort(nullptr, 16) == port)
                inodes.insert(fields[9]);
        }
    }
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &fd : QDir(fds).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64];
        const ssize_t n = ::readlink(QFile::encodeName(fds + u'/' + fd).constData(), target, sizeof target);
        const QByteArray name(target, n > 0 ? int(n) : 0);
        if (name.startsWith("socket:[") && name.endsWith(']') && inodes.contains(name.mid(8, name.size() - 9)))
            return true;
    }
    return false;
#else
    Q_UNUSED(pid);
    Q_UNUSED(port);
    return true;
#endif
}

} // namespace qm::test

/*
 * Runs a small HTTP server on Qt's event loop. Each accepted socket gathers bytes until a request
 * head is complete; the reply is then built at once from the stored series, and a single-shot
 * timer either sends it or puts it among the held answers until a release. The in-flight count
 * rises when a head is complete and falls when its answer is sent.
 */
#include "price_test_server.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

namespace qm::test {

PriceTestServer::PriceTestServer(QObject *parent) : QObject(parent)
{
    // Port 0 lets the system pick a free port, so baseUrl() is meaningful only after this call.
    _server.listen(QHostAddress::LocalHost, 0);
    connect(&_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = _server.nextPendingConnection())
            serve(socket);
    });
}

QString PriceTestServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/api/v3").arg(port());
}

void PriceTestServer::setSeries(const QString &idOrAddress, std::vector<double> prices)
{
    _series.insert(idOrAddress, std::move(prices));
}

void PriceTestServer::clear()
{
    _paths.clear();
    // Requests still unanswered keep counting: with 2 in flight the maximum restarts at 2, not 0.
    _maxInFlight = _inFlight;
}

QByteArray PriceTestServer::answerFor(const QByteArray &path) const
{
    // /api/v3/coins/<id>/market_chart?... or /api/v3/coins/<platform>/contract/<address>/market_chart/?...
    const QList<QByteArray> parts = path.split('?').first().split('/');
    // The leading slash yields an empty first part, so in /api/v3/coins/usd-coin/market_chart the
    // id is part 4.
    QString key;
    const qsizetype contract = parts.indexOf("contract");
    if (contract >= 0 && contract + 1 < parts.size())
        key = QString::fromLatin1(parts[contract + 1]);
    else if (parts.size() > 4)
        key = QString::fromLatin1(parts[4]);
    const auto it = _series.constFind(key);
    if (it == _series.constEnd())
        return "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\nConnection: close\r\n\r\noops";
    QByteArray body = "{\"prices\":[";
    for (std::size_t i = 0; i < it->size(); ++i) {
        if (i)
            body += ',';
        // Points lie one hour apart in milliseconds, and 17 digits let a double survive the round
        // trip: prices 1 and 0.5 give [0,1],[3600000,0.5].
        body += '[' + QByteArray::number(qint64(i) * 3600000) + ',' + QByteArray::number((*it)[i], 'g', 17) + ']';
    }
    body += "]}";
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

void PriceTestServer::serve(QTcpSocket *socket)
{
    auto buffer = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, answered] {
        *buffer += socket->readAll();
        if (*answered || !buffer->contains("\r\n\r\n"))
            return;
        *answered = true;
        const QByteArray line = buffer->left(buffer->indexOf("\r\n"));
        const QList<QByteArray> words = line.split(' ');
        const QByteArray path = words.size() > 1 ? words[1] : QByteArray();
        _paths.append(path);
        ++_inFlight;
        _maxInFlight = std::max(_maxInFlight, _inFlight);
        const QByteArray reply = answerFor(path);
        // The socket is deleted after a disconnect, perhaps before the delay ends; the count must
        // drop even then.
        QPointer<QTcpSocket> guard(socket);
        const auto send = [this, guard, reply] {
            --_inFlight;
            if (!guard)
                return;
            guard->write(reply);
            guard->disconnectFromHost();
        };
        // Both values are sampled on arrival, so a release during the delay is noticed when the
        // timer fires and the answer is not held.
        const bool held = holdAnswers;
        const int releasesBefore = _releases;
        QTimer::singleShot(delayMs, this, [this, send, held, releasesBefore] {
            if (held && releasesBefore == _releases)
                _held.push_back(send);
            else
                send();
        });
    });
}

void PriceTestServer::releaseHeld()
{
    ++_releases;
    // Taken out first: an answer may bring a request that is held anew.
    const std::vector<std::function<void()>> held = std::exchange(_held, {});
    for (const auto &send : held)
        send();
}

} // namespace qm::test

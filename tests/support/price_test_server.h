#pragma once
// A price service double on loopback: answers market-chart paths with a price series, holding each
// answer `delayMs` so that requests overlap, and counts how many are in flight at once. A path
// without a series gets 500. Usable from tests and benchmarks (no GoogleTest).

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>

#include <functional>
#include <vector>

namespace qm::test {

class PriceTestServer : public QObject {
    Q_OBJECT
public:
    explicit PriceTestServer(QObject *parent = nullptr);

    quint16 port() const { return _server.serverPort(); }
    // "http://127.0.0.1:<port>/api/v3", the form of the price base setting.
    QString baseUrl() const;

    // The series a path segment answers with: a coin id ("usd-coin") or a contract address as
    // asked (lower case). An empty list answers {"prices": []}.
    void setSeries(const QString &idOrAddress, std::vector<double> prices);
    // Every answer waits this long.
    int delayMs = 0;
    // Answers are kept back (after `delayMs`) until releaseHeld(), while this is set: requests that
    // overlap for as long as the test wants.
    bool holdAnswers = false;
    // Sends the answers kept back so far; those still in their delay go out when it ends.
    void releaseHeld();

    const QList<QByteArray> &paths() const { return _paths; }
    int inFlight() const { return _inFlight; }
    int maxInFlight() const { return _maxInFlight; }
    void clear();

private:
    void serve(QTcpSocket *socket);
    QByteArray answerFor(const QByteArray &path) const;

    QTcpServer _server;
    QMap<QString, std::vector<double>> _series;
    QList<QByteArray> _paths;
    std::vector<std::function<void()>> _held;   // the answers kept back, to send
    int _releases = 0;                          // releaseHeld() calls so far
    int _inFlight = 0;
    int _maxInFlight = 0;
};

} // namespace qm::test

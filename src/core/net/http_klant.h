#pragma once
// The HTTP clients of the server and the relay: GET and POST over QNetworkAccessManager, either
// pinned (no roots; the server certificate's SHA-256 decides) or open (the system's roots).

#include "base/error.h"
#include "net/onion.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QCoroTask>

#include <chrono>
#include <memory>

namespace qm {

// A request that did not get an HTTP answer (no connection, refused certificate, broken transfer).
QM_DECLARE_ERROR(HttpError);

// An answer whose body ran past what its request takes: the transfer was stopped there.
class HttpTeGrootError : public HttpError {
public:
    using HttpError::HttpError;
};

// Request headers in the order they are sent (the same shape as the onion transport's).
using Koppen = OnionHeaders;

// One HTTP answer: any status, the body as it came.
struct KlantAntwoord {
    int status = 0;
    QByteArray body;
    // The body as UTF-8 text.
    QString text() const { return QString::fromUtf8(body); }
};

// What one request takes besides its address, headers and time-out.
struct KlantOpties {
    // The most body bytes the request reads. The client stops reading from the network as soon as
    // more would be buffered and aborts the transfer with HttpTeGrootError, so a server cannot make
    // it read (or hold) more than this, however long the body it sends.
    qint64 maxBody = onionMaxAnswerBytes;
};

// The request interface of the two HTTP clients: GET and POST with headers, each with its own
// time-out on the whole request. The HTTP status is handed back, never judged; a request without
// an HTTP answer raises HttpError (the client's text), one that runs out of time TimeoutError.
class HttpKlant : public QObject {
    Q_OBJECT
public:
    enum class Soort {
        Open,     // the system's roots (plus Config::extraRoots)
        Pinned,   // no roots at all: the certificate's SHA-256 against Config::serverCertSha256
    };

    explicit HttpKlant(Soort soort, QObject *parent = nullptr);
    ~HttpKlant() override;

    Soort soort() const { return _soort; }

    QCoro::Task<KlantAntwoord> get(QString url, Koppen headers, std::chrono::milliseconds timeout,
                                   KlantOpties opties = {});
    QCoro::Task<KlantAntwoord> post(QString url, QByteArray body, Koppen headers, std::chrono::milliseconds timeout,
                                    KlantOpties opties = {});

    // An open client for the world host (Config::worldHost) that follows Config::worldConnectHost
    // and worldConnectPort (empty in the field) through setOmleiding. The world page's sign-in and
    // the games' requests to the world server use it.
    static std::unique_ptr<HttpKlant> voorWereld();

    // Requests for https://`host` (default port) connect to `address`:`port` instead; the Host
    // header and the name the certificate must carry stay `host`. An empty host turns it off.
    void setOmleiding(QString host, QString address, quint16 port);

    // Requests still waiting for their answers; abortAll() ends them (each fails as aborted), so
    // that nothing waits on a reply when the process ends.
    int inFlight() const { return _inFlight; }
    void abortAll();

    // How often the pin was asked to decide (plain HTTP never reaches it).
    int pinBeslissingen() const { return _pinBeslissingen; }

    // The pin's verdict: SHA-256 of the certificate's DER bytes as 64 lower-case hex digits equals
    // `pin` lower-cased (and trimmed). An empty pin accepts nothing.
    static bool pinKlopt(const QSslCertificate &certificate, const QString &pin);

private:
    QNetworkReply *start(const QByteArray &verb, const QString &url, const QByteArray &body, const Koppen &headers,
                         qint64 maxBody);
    QNetworkAccessManager *maakNam();
    // Takes the trust that decides the next connection (the pin, or the extra roots); when it
    // changed, no connection kept open under the old one is used again.
    void vertrouw(const QByteArray &sleutel);
    QCoro::Task<KlantAntwoord> send(QByteArray verb, QString url, QByteArray body, Koppen headers,
                                    std::chrono::milliseconds timeout, KlantOpties opties);

    Soort _soort;
    QNetworkAccessManager *_nam;
    QByteArray _vertrouwen;
    int _pinBeslissingen = 0;
    int _inFlight = 0;
    QString _omleidingHost;
    QString _omleidingAdres;
    quint16 _omleidingPoort = 0;
};

} // namespace qm

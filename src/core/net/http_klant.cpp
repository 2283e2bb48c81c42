#include "net/http_klant.h"

#include "base/async.h"
#include "config/config.h"

#include <QCryptographicHash>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>
#include <QUrl>

#include <algorithm>

namespace qm {
namespace {

// "the answer is larger than 16 MiB" for the client's own cap, else the bound in bytes.
QString klantTeGrootTekst(qint64 maxBody)
{
    constexpr qint64 mib = 1024 * 1024;
    if (maxBody >= mib && maxBody % mib == 0)
        return QStringLiteral("the answer is larger than %1 MiB").arg(maxBody / mib);
    return QStringLiteral("the answer is larger than %1 bytes").arg(maxBody);
}

} // namespace

HttpKlant::HttpKlant(Soort soort, QObject *parent) : QObject(parent), _soort(soort), _nam(maakNam()) {}

QNetworkAccessManager *HttpKlant::maakNam()
{
    auto *nam = new QNetworkAccessManager(this);
    // Every answer goes back to the caller as it came; a redirect is an answer too.
    nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    return nam;
}

void HttpKlant::vertrouw(const QByteArray &sleutel)
{
    if (sleutel == _vertrouwen)
        return;
    const bool eerste = _vertrouwen.isNull();
    _vertrouwen = sleutel;
    if (eerste)
        return;
    // Qt keeps connections open per host and port, whatever the TLS settings they were made
    // with: one accepted under the old pin or roots would carry the next request unchecked. A
    // fresh manager starts from new connections; the old one goes once its last reply has.
    QNetworkAccessManager *oud = _nam;
    _nam = maakNam();
    const auto weg = [oud] {
        if (oud->findChildren<QNetworkReply *>().isEmpty())
            oud->deleteLater();
    };
    for (QNetworkReply *reply : oud->findChildren<QNetworkReply *>()) {
        QObject::connect(reply, &QObject::destroyed, oud,
                         [oud, weg] { QMetaObject::invokeMethod(oud, weg, Qt::QueuedConnection); });
    }
    weg();
}

HttpKlant::~HttpKlant() = default;

bool HttpKlant::pinKlopt(const QSslCertificate &certificate, const QString &pin)
{
    const QString wanted = pin.trimmed().toLower();
    if (wanted.isEmpty() || certificate.isNull())
        return false;
    const QByteArray der = certificate.toDer();
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex());
    return digest == wanted;
}

void HttpKlant::setOmleiding(QString host, QString address, quint16 port)
{
    _omleidingHost = host.toLower();
    _omleidingAdres = std::move(address);
    _omleidingPoort = port;
}

std::unique_ptr<HttpKlant> HttpKlant::voorWereld()
{
    const Config config = Config::current();
    auto klant = std::make_unique<HttpKlant>(Soort::Open);
    if (!config.worldConnectHost.isEmpty())
        klant->setOmleiding(config.worldHost, config.worldConnectHost, config.worldConnectPort);
    return klant;
}

QCoro::Task<KlantAntwoord> HttpKlant::get(QString url, Koppen headers, std::chrono::milliseconds timeout,
                                          KlantOpties opties)
{
    return send(QByteArrayLiteral("GET"), std::move(url), {}, std::move(headers), timeout, opties);
}

QCoro::Task<KlantAntwoord> HttpKlant::post(QString url, QByteArray body, Koppen headers,
                                           std::chrono::milliseconds timeout, KlantOpties opties)
{
    return send(QByteArrayLiteral("POST"), std::move(url), std::move(body), std::move(headers), timeout, opties);
}

QNetworkReply *HttpKlant::start(const QByteArray &verb, const QString &url, const QByteArray &body,
                                const Koppen &headers, qint64 maxBody)
{
    // Everything that connects lambdas happens here, outside the coroutine: GCC 12 mishandles
    // lambda captures made inside one.
    zonderRegelbreuk(headers);
    const QUrl address(url);
    if (!address.isValid() || address.host().isEmpty())
        throw HttpError(QStringLiteral("not a request address: ") + url);

    QNetworkRequest request(address);
    const bool omgeleid = !_omleidingHost.isEmpty() && address.scheme() == QLatin1String("https")
        && address.host() == _omleidingHost && (address.port() == -1 || address.port() == 443);
    if (omgeleid) {
        QUrl target = address;
        target.setHost(_omleidingAdres);
        target.setPort(_omleidingPoort);
        request.setUrl(target);
        request.setRawHeader("Host", _omleidingHost.toUtf8());
        request.setPeerVerifyName(_omleidingHost);
    }
    for (const auto &header : headers)
        request.setRawHeader(header.first.toUtf8(), header.second.toUtf8());
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    const Config config = Config::current();
    if (_soort == Soort::Pinned) {
        vertrouw("pin:" + config.serverCertSha256.trimmed().toLower().toUtf8());
    } else {
        QByteArray roots("roots:");
        for (const QSslCertificate &root : config.extraRoots)
            roots += root.digest(QCryptographicHash::Sha256).toHex() + ',';
        vertrouw(roots);
    }
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    if (_soort == Soort::Pinned) {
        // No roots at all: every certificate fails the chain check and reaches the pin below,
        // which alone decides. Connecting and every pause in the transfer get 20 s.
        ssl.setCaCertificates({});
        request.setTransferTimeout(20000);
    } else if (!config.extraRoots.isEmpty()) {
        ssl.addCaCertificates(config.extraRoots);
    }
    request.setSslConfiguration(ssl);

    QNetworkReply *reply = _nam->sendCustomRequest(request, verb, body);
    // The body stays in the reply until it has finished, so a read buffer of one byte past the
    // bound makes the network thread stop reading from the socket there: the byte past the bound
    // is the last one taken in, and the reply is aborted when it arrives.
    const qint64 bound = std::max<qint64>(maxBody, 0);
    reply->setReadBufferSize(bound + 1);
    // Qt hands that size to its network thread only once the request has started, and every
    // request sent here carries a body (empty for GET) and so starts on the next turn of the
    // event loop: set it again then, queued behind that start.
    QMetaObject::invokeMethod(
        reply, [reply, bound] { reply->setReadBufferSize(bound + 1); }, Qt::QueuedConnection);
    // The reply is the context of both connections, so they never outlive it. Nothing is read
    // from the reply before it finishes, so what it holds is all that came; readyRead (unlike
    // downloadProgress, which Qt holds back within 100 ms of the last) follows every arrival.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, bound] {
        if (reply->bytesAvailable() > bound && !reply->property("qmTooLarge").toBool()) {
            reply->setProperty("qmTooLarge", true);
            reply->abort();
        }
    });
    if (_soort == Soort::Pinned) {
        const QString pin = config.serverCertSha256;
        QObject::connect(reply, &QNetworkReply::sslErrors, reply, [this, reply, pin](const QList<QSslError> &) {
            ++_pinBeslissingen;
            if (pinKlopt(reply->sslConfiguration().peerCertificate(), pin))
                reply->ignoreSslErrors();
        });
    }
    return reply;
}

void HttpKlant::abortAll()
{
    // Also the replies of a manager that a change of trust retired.
    for (QNetworkReply *reply : findChildren<QNetworkReply *>()) {
        if (!reply->isFinished())
            reply->abort();
    }
}

QCoro::Task<KlantAntwoord> HttpKlant::send(QByteArray verb, QString url, QByteArray body, Koppen headers,
                                           std::chrono::milliseconds timeout, KlantOpties opties)
{
    // Counted until the answer is handed on; the client may be gone by then.
    struct InFlight {
        QPointer<HttpKlant> klant;
        explicit InFlight(HttpKlant *k) : klant(k) { ++k->_inFlight; }
        ~InFlight()
        {
            if (klant)
                --klant->_inFlight;
        }
        InFlight(const InFlight &) = delete;
        InFlight &operator=(const InFlight &) = delete;
    };
    InFlight counted(this);
    QNetworkReply *reply = start(verb, url, body, headers, opties.maxBody);
    QPointer<QNetworkReply> guard(reply);
    try {
        co_await awaitReply(reply, timeout);
    } catch (...) {
        if (guard)
            guard->deleteLater();
        throw;
    }
    if (!guard)
        throw HttpError(QStringLiteral("the request was dropped"));
    reply->deleteLater();
    if (reply->property("qmTooLarge").toBool())
        throw HttpTeGrootError(klantTeGrootTekst(opties.maxBody));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw HttpError(reply->errorString());
    KlantAntwoord answer;
    answer.status = status.toInt();
    answer.body = reply->readAll();
    co_return answer;
}

} // namespace qm

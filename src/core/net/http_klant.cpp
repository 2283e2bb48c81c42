#include "net/http_klant.h"

#include "base/async.h"
#include "config/config.h"

#include <QCryptographicHash>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>
#include <QUrl>

namespace qm {

HttpKlant::HttpKlant(Soort soort, QObject *parent)
    : QObject(parent), _soort(soort), _nam(new QNetworkAccessManager(this))
{
    // Every answer goes back to the caller as it came; a redirect is an answer too.
    _nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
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

QCoro::Task<KlantAntwoord> HttpKlant::get(QString url, Koppen headers, std::chrono::milliseconds timeout)
{
    return send(QByteArrayLiteral("GET"), std::move(url), {}, std::move(headers), timeout);
}

QCoro::Task<KlantAntwoord> HttpKlant::post(QString url, QByteArray body, Koppen headers,
                                           std::chrono::milliseconds timeout)
{
    return send(QByteArrayLiteral("POST"), std::move(url), std::move(body), std::move(headers), timeout);
}

QNetworkReply *HttpKlant::start(const QByteArray &verb, const QString &url, const QByteArray &body,
                                const Koppen &headers)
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
    // The reply is the context of both connections, so they never outlive it.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > onionMaxAnswerBytes) {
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

QCoro::Task<KlantAntwoord> HttpKlant::send(QByteArray verb, QString url, QByteArray body, Koppen headers,
                                           std::chrono::milliseconds timeout)
{
    QNetworkReply *reply = start(verb, url, body, headers);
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
        throw HttpError(QStringLiteral("the answer is larger than 16 MiB"));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw HttpError(reply->errorString());
    KlantAntwoord answer;
    answer.status = status.toInt();
    answer.body = reply->readAll();
    co_return answer;
}

} // namespace qm

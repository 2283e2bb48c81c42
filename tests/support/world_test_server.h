#pragma once
// The world web server for tests: the TLS test server with a certificate for "world.test" that
// serves the world page, its pass door, an error page, the sign-in endpoints and the games'
// answers (the challenge "/spel/uitdaging", the economy's cities "/spel/keten5/stad?id=…" from a
// list a test gives, the starter grant "/spel/start" granted to the "evm" the request names). The
// web view reaches it through Chromium's host resolver rules (a test puts chromiumFlags() into
// QTWEBENGINE_CHROMIUM_FLAGS before its first web view); the sign-in client and the games'
// clients through Config::worldConnectHost/Port. Any path can be given a fixed answer instead.

#include "tls_test_server.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace qm::test {

class WorldTestServer : public QObject {
    Q_OBJECT
public:
    static inline const QString host = QStringLiteral("world.test");
    // Another host, mapped to this server as well.
    static inline const QString otherHost = QStringLiteral("elders.test");
    // The pass that "/in/<pass>" opens the door with: spaces inside and a slash, to show the
    // encoding.
    static inline const QString pass = QStringLiteral("sesam open/deur");

    explicit WorldTestServer(QObject *parent = nullptr);

    quint16 port() const { return _server.port(); }
    TlsTestServer &tls() { return _server; }
    // The requests since the last forgetRequests().
    QList<HttpTestRequest> requests() const { return _server.requests().mid(_vergeten); }
    void forgetRequests() { _vergeten = _server.requests().size(); }
    // The requests for one path (without its query).
    QList<HttpTestRequest> requestsFor(const QByteArray &path) const;

    // The challenge's nonce and time stamp; its domain is `host`.
    QString challengeNonce = QStringLiteral("0123456789abcdef0123456789abcdef");
    qint64 challengeTs = 1765780000;
    // The transaction hash a starter grant answers.
    QString grantTx = QStringLiteral("0x") + QString(64, QLatin1Char('a'));
    // The economy's answer for a city id: the whole JSON text sent with status 200. An id
    // without one gets 404.
    void setCity(const QString &id, QByteArray answer) { _cities.insert(id, std::move(answer)); }

    // A fixed answer for a path (without its query), in place of the built-in one.
    void answer(const QByteArray &path, HttpTestReply reply) { _fixed.insert(path, std::move(reply)); }
    void clearAnswers() { _fixed.clear(); }

    // The flags that point the web view's Chromium at this server and make it accept the server's
    // key: --host-resolver-rules and --ignore-certificate-errors-spki-list.
    QByteArray chromiumFlags() const;
    // Base64 of SHA-256 of the server key's SubjectPublicKeyInfo.
    QByteArray spkiSha256() const;

    // An HTML page with that status.
    static HttpTestReply html(int status, const QByteArray &body, const QByteArray &reason = "OK");
    // The sign-in link path the built-in sign-in answers with.
    static QByteArray signInPath();

private:
    HttpTestReply handle(const HttpTestRequest &request);

    TlsTestServer _server;
    QHash<QByteArray, HttpTestReply> _fixed;
    QHash<QString, QByteArray> _cities;
    qsizetype _vergeten = 0;
};

} // namespace qm::test

#pragma once
// The games' side of the world server for tests, over TLS on loopback: the economy's city
// answer ("/spel/keten5/stad?id=…") from a city list whose proofs @openzeppelin/merkle-tree made,
// the challenge ("/spel/uitdaging") and the starter grant ("/spel/start", granted to the "evm" the
// request names), and a handler a test may put first to answer anything else (a status, a long
// body).

#include "tls_test_server.h"

#include <QMap>
#include <QString>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace qm::test {

class SpelWereldServer : public QObject {
    Q_OBJECT
public:
    using Voorrang = std::function<std::optional<HttpTestReply>(const HttpTestRequest &)>;

    explicit SpelWereldServer(QObject *parent = nullptr);

    // "localhost:<port>": the world host a client under test is given.
    QString host() const;
    const QSslCertificate &ca() const { return _tls.certificates().ca; }
    const QList<HttpTestRequest> &requests() const { return _tls.requests(); }

    // The answer for a city id (the whole JSON object the server sends with status 200).
    void zetStad(const QString &id, nlohmann::json answer) { _steden[id] = std::move(answer); }
    // The nonce and time stamp of every challenge; the domain is host().
    QString nonce = QStringLiteral("00112233445566778899aabbccddeeff");
    qint64 ts = 1765800000;
    // The transaction hash a grant answers.
    QString grantTx = QStringLiteral("0x") + QString(64, QLatin1Char('a'));

    // Asked first; none lets the cities answer.
    void zetVoorrang(Voorrang voorrang) { _voorrang = std::move(voorrang); }

private:
    HttpTestReply antwoord(const HttpTestRequest &request);

    TlsTestServer _tls;
    QMap<QString, nlohmann::json> _steden;
    Voorrang _voorrang;
};

} // namespace qm::test

/*
 * Answers each request by trying rules in a fixed order: the handler a test put first, then the
 * city lookup, the challenge, the grant, and at the end a 404. The TLS server calls back into this
 * object for its replies, so the city answers, nonce, ts and grantTx are read when a request
 * arrives and a test may change them between two requests.
 */
#include "spel_wereld_server.h"

#include <QUrl>
#include <QUrlQuery>

namespace qm::test {

// The lambda runs only once a request arrives, so it may use the members that are constructed
// after _tls.
SpelWereldServer::SpelWereldServer(QObject *parent)
    : QObject(parent), _tls([this](const HttpTestRequest &request) { return antwoord(request); })
{
}

QString SpelWereldServer::host() const { return QStringLiteral("localhost:") + QString::number(_tls.port()); }

HttpTestReply SpelWereldServer::antwoord(const HttpTestRequest &request)
{
    if (_voorrang) {
        if (auto reply = _voorrang(request))
            return *reply;
    }
    const QUrl url(QString::fromUtf8(request.path));
    if (request.method == "GET" && url.path() == QLatin1String("/spel/keten5/stad")) {
        // The path leaves the query out, and the id is percent-decoded so that it matches the key
        // given to zetStad.
        const QString id = QUrlQuery(url).queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded);
        const auto found = _steden.constFind(id);
        if (found == _steden.constEnd())
            return HttpTestReply::json(404, R"({"ok":false,"reden":"no such city"})", "Not Found");
        return HttpTestReply::json(200, QByteArray::fromStdString(found->dump()));
    }
    if (request.method == "GET" && url.path() == QLatin1String("/spel/uitdaging")) {
        const nlohmann::json challenge = {{"domein", host().toStdString()}, {"nonce", nonce.toStdString()}, {"ts", ts}};
        return HttpTestReply::json(200, QByteArray::fromStdString(challenge.dump()));
    }
    if (request.method == "POST" && url.path() == QLatin1String("/spel/start")) {
        // With exceptions off, broken JSON parses to a discarded value that is not an object, so
        // it gets the 400 as well.
        const auto body = nlohmann::json::parse(request.body.toStdString(), nullptr, false);
        if (!body.is_object() || !body.contains("evm"))
            return HttpTestReply::json(400, R"({"ok":false,"reden":"no request"})", "Bad Request");
        const nlohmann::json grant = {{"ok", true}, {"evm", body["evm"]}, {"tx", grantTx.toStdString()}};
        return HttpTestReply::json(200, QByteArray::fromStdString(grant.dump()));
    }
    return HttpTestReply::json(404, R"({"ok":false})", "Not Found");
}

} // namespace qm::test

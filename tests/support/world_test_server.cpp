/*
 * Plays the game world's web site for tests, answering each request the TLS test server passes on.
 * handle() drops the query from the path, lets a fixed answer set by a test go first, then tries
 * the built-in routes from top to bottom and ends in a 404 page. Fixed answers, cities, nonce and
 * grant hash are read when a request comes in, so a test may change them between requests.
 * chromiumFlags() joins the listening port with the server key's hash, which is how a web view
 * finds this server under its host names and accepts it.
 */
#include "world_test_server.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

namespace qm::test {
namespace {

// The image points at a path that handle() answers with 403, so loading the page also makes a
// request that fails. The script counts 'quenmark:spel' events and writes the count into the
// title, where it can be read from outside the page: after two events it is "spel 2".
const QByteArray kWorldPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Wereld</title>
<style>
body { background: #081a2c; color: #d8ecff; font-family: sans-serif; margin: 0; padding: 28px; }
h1 { font-size: 22px; letter-spacing: 2px; color: #22e0ff; }
a { display: block; margin: 16px 0; font-size: 17px; color: #9fe8ff; }
</style></head>
<body>
<h1 id="kop">DE WERELD</h1>
<p>Een kaart van de wereld, met steden en bedrijven.</p>
<img id="verboden" src="/verboden.png" width="12" height="12" alt="">
<a id="aanmelden" href="/spel/app-aanmelden">Sign in with Quen Mark</a>
<a id="doe" href="/spel/app-doe?doe=claim">Claim the daily grant</a>
<a id="fout" href="/spel/app-doe?doe=vlieg">A button from a newer app</a>
<a id="bedrijf" href="/spel/app-bedrijf?tab=markt">Open the companies</a>
<a id="elders" href="https://elders.test/">Somewhere else</a>
<a id="gewoon" href="/kaart.html">The map</a>
<script>
window.spelTeller = 0;
window.addEventListener('quenmark:spel', function () {
  window.spelTeller += 1;
  document.title = 'spel ' + window.spelTeller;
});
</script>
</body></html>
)";

QByteArray simplePage(const QByteArray &title, const QByteArray &text)
{
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title
        + "</title></head><body style=\"background:#081a2c;color:#d8ecff;font-family:sans-serif\"><h1>" + text
        + "</h1></body></html>";
}

} // namespace

// The certificate names `host` and the loopback address, not `otherHost`.
WorldTestServer::WorldTestServer(QObject *parent)
    : QObject(parent),
      _server([this](const HttpTestRequest &request) { return handle(request); },
              makeTestCertificates({host}, {QStringLiteral("127.0.0.1")}))
{
}

HttpTestReply WorldTestServer::html(int status, const QByteArray &body, const QByteArray &reason)
{
    HttpTestReply r;
    // Content-Length is the size in bytes, not characters, and the reply announces that the
    // connection closes after it.
    r.bytes = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n"
        + "Content-Type: text/html; charset=utf-8\r\n"
        + "Content-Length: " + QByteArray::number(body.size()) + "\r\n"
        + "Connection: close\r\n\r\n" + body;
    return r;
}

// handle() uses this both to write the link into the sign-in answer and to recognise the request
// that follows it, so the two cannot drift apart.
QByteArray WorldTestServer::signInPath()
{
    return "/spel/in/" + QByteArray(40, 'a') + "_-Z";
}

QList<HttpTestRequest> WorldTestServer::requestsFor(const QByteArray &path) const
{
    QList<HttpTestRequest> out;
    for (const HttpTestRequest &request : requests())
        if (request.path.split('?').front() == path)
            out.append(request);
    return out;
}

HttpTestReply WorldTestServer::handle(const HttpTestRequest &request)
{
    const QByteArray path = request.path.split('?').front();
    // Checked before every built-in route and without looking at the method, so one fixed answer
    // replaces both GET and POST on its path.
    if (_fixed.contains(path))
        return _fixed.value(path);
    if (path == "/v2.html")
        return html(200, kWorldPage);
    if (path == "/kaart.html")
        return html(200, simplePage("Kaart", "DE KAART"));
    if (path == "/verboden.png")
        return html(403, simplePage("403", "verboden"), "Forbidden");
    if (path == "/fout")
        return html(502, simplePage("502", "Bad Gateway"), "Bad Gateway");
    if (path.startsWith("/in/")) {
        // Decoded once after the four characters of "/in/": "sesam%20open%2Fdeur" becomes "sesam
        // open/deur" and matches the pass.
        const QString given = QUrl::fromPercentEncoding(path.mid(4));
        if (given == pass)
            return html(200, simplePage("Binnen", "WELKOM IN DE WERELD"));
        return html(403, simplePage("403", "verboden"), "Forbidden");
    }
    if (path == "/spel/uitdaging") {
        QJsonObject challenge;
        challenge.insert(QStringLiteral("domein"), host);
        challenge.insert(QStringLiteral("nonce"), challengeNonce);
        challenge.insert(QStringLiteral("ts"), challengeTs);
        return HttpTestReply::json(200, QJsonDocument(challenge).toJson(QJsonDocument::Compact));
    }
    if (path == "/spel/keten5/stad" && request.method == "GET") {
        // Taken from the full request path, since `path` has already lost its query.
        const QString id = QUrlQuery(QUrl(QString::fromUtf8(request.path))).queryItemValue(QStringLiteral("id"),
                                                                                          QUrl::FullyDecoded);
        const auto found = _cities.constFind(id);
        if (found == _cities.constEnd())
            return HttpTestReply::json(404, R"({"ok":false,"reden":"no such city"})", "Not Found");
        return HttpTestReply::json(200, *found);
    }
    if (path == "/spel/start" && request.method == "POST") {
        const QJsonDocument body = QJsonDocument::fromJson(request.body);
        // A body that is not a JSON object, or that has no "evm", gets 400. The value itself is
        // not checked; it goes back in the grant as it came.
        if (!body.isObject() || !body.object().contains(QStringLiteral("evm")))
            return HttpTestReply::json(400, R"({"ok":false,"reden":"no request"})", "Bad Request");
        QJsonObject grant;
        grant.insert(QStringLiteral("ok"), true);
        grant.insert(QStringLiteral("evm"), body.object().value(QStringLiteral("evm")));
        grant.insert(QStringLiteral("tx"), grantTx);
        return HttpTestReply::json(200, QJsonDocument(grant).toJson(QJsonDocument::Compact));
    }
    if (path == "/spel/aanmelden")
        return HttpTestReply::json(
            200, R"({"ok":true,"link":")" + signInPath()
                     + R"(","toestel":{"bewezen":false,"reden":"no device proof on a desktop"}})");
    if (path == signInPath())
        return html(200, simplePage("Aangemeld", "AANGEMELD"));
    return html(404, simplePage("404", "niet gevonden"), "Not Found");
}

QByteArray WorldTestServer::spkiSha256() const
{
    // The hash covers the public key in DER form, not the whole certificate, because that is what
    // Chromium's SPKI list compares.
    const QByteArray spki = _server.certificates().server.publicKey().toDer();
    return QCryptographicHash::hash(spki, QCryptographicHash::Sha256).toBase64();
}

QByteArray WorldTestServer::chromiumFlags() const
{
    // "elders.test" (the page's link to another host) leads here too: a navigation the rule let
    // through would show up as a request or a handshake.
    const QByteArray to = " 127.0.0.1:" + QByteArray::number(port());
    // The rules hold spaces and a comma, so they stand in quotes to remain one argument.
    return "--host-resolver-rules=\"MAP " + host.toLatin1() + to + ", MAP " + otherHost.toLatin1() + to
        + "\" --ignore-certificate-errors-spki-list=" + spkiSha256();
}

} // namespace qm::test

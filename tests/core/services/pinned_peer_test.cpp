// The two HTTP clients against TLS servers started here: the pinned client accepts exactly the
// pinned certificate, whoever issued it; the plain client trusts the system's roots plus the
// configured extra ones.

#include "services/api_service.h"

#include "config/config.h"

#include "await.h"
#include "http_test_server.h"
#include "tls_test_server.h"

#include <QCryptographicHash>
#include <QSslConfiguration>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;
using namespace std::chrono_literals;

namespace {

// Gives the lowercase hex SHA-256 of the certificate's DER bytes, 64 characters, which is the form
// the tests put in serverCertSha256.
QString digestOf(const QSslCertificate &certificate)
{
    return QString::fromLatin1(QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256).toHex());
}

// Builds a handler that answers 200 with the same JSON for whatever is asked. The body is captured
// by value, since the handler outlives this call.
HttpTestHandler status(const QByteArray &body)
{
    return [body](const HttpTestRequest &) { return HttpTestReply::json(200, body); };
}

QString url(quint16 port, const char *path)
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(QString::fromLatin1(path));
}

// Starts a fresh TLS server for each test but sets no pin: a test chooses its own through withPin
// and a Config::Override, which must stay alive while the client is in use.
class Pinned : public ::testing::Test {
protected:
    Pinned() : server(status(R"({"ok":true})")) {}

    // Starts from the defaults so that the pin is the one thing a test varies. A null string
    // stands for no pin.
    Config withPin(const QString &pin) const
    {
        Config c = Config::defaults();
        c.serverCertSha256 = pin;
        return c;
    }

    TlsTestServer server;
};

TEST_F(Pinned, AcceptsThePinnedCertificateInEitherCase)
{
    for (const QString &pin : {digestOf(server.certificates().server), digestOf(server.certificates().server).toUpper()}) {
        // Scoped to the loop body, so each spelling of the digest gets its own configuration as
        // well as its own client.
        Config::Override use(withPin(pin));
        auto klant = ApiService::_pinnendeKlant();   // a fresh client: no connection kept from before
        const KlantAntwoord answer =
            await(klant->get(url(server.port(), "/status"), {{QStringLiteral("X-QM-TS"), QStringLiteral("1")}}, 10s));
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.text(), QStringLiteral(R"({"ok":true})"));
        // At least one decision shows that the pin was really consulted; a 200 alone would not
        // prove it. PlainHttpNeverReachesThePin expects 0 from the same counter.
        EXPECT_GE(klant->pinBeslissingen(), 1);
    }
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().last().header("X-QM-TS"), QByteArray("1"));
}

TEST_F(Pinned, RefusesAnotherWellFormedCertificateEvenFromATrustedRoot)
{
    // Another server whose certificate is valid for the address and chains to a root that the
    // process trusts: the pin alone decides, so it is refused all the same.
    TlsTestServer other(status(R"({"ok":"wrong server"})"));
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    // The default TLS configuration is shared by the whole process, so the old one is kept to be
    // put back.
    QSslConfiguration trusting = before;
    trusting.addCaCertificate(other.certificates().ca);
    QSslConfiguration::setDefaultConfiguration(trusting);

    Config::Override use(withPin(digestOf(server.certificates().server)));
    auto klant = ApiService::_pinnendeKlant();
    EXPECT_THROW(await(klant->get(url(other.port(), "/status"), {}, 10s)), HttpError);
    // EXPECT_THROW does not end the test when it fails, so this restore is reached either way.
    // Without it, later tests would still trust this server's root.
    QSslConfiguration::setDefaultConfiguration(before);
    // The refusal comes before any HTTP is sent, so the wrong server sees neither path nor
    // headers.
    EXPECT_TRUE(other.requests().isEmpty());

    // The plain client, given the same roots, does accept it: the refusal above is the pin's.
    Config open = Config::defaults();
    open.extraRoots = {other.certificates().ca};
    Config::Override useOpen(open);
    HttpKlant plain(HttpKlant::Soort::Open);
    EXPECT_EQ(await(plain.get(url(other.port(), "/status"), {}, 10s)).status, 200);
}

TEST_F(Pinned, WithoutAPinNothingIsAccepted)
{
    // The server is the kind the first test accepts; only the missing pin makes the difference.
    Config::Override use(withPin(QString()));
    auto klant = ApiService::_pinnendeKlant();
    EXPECT_THROW(await(klant->get(url(server.port(), "/status"), {}, 10s)), HttpError);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(Pinned, PlainHttpNeverReachesThePin)
{
    HttpTestServer local(status(R"({"jsonrpc":"2.0","id":1,"result":"0x5"})"));
    // The pin is empty on purpose: if it were consulted for plain HTTP, this call would fail as in
    // the test above.
    Config::Override use(withPin(QString()));
    auto klant = ApiService::_pinnendeKlant();
    const KlantAntwoord answer = await(klant->post(QStringLiteral("http://127.0.0.1:%1/").arg(local.port()),
                                                   QByteArrayLiteral("{}"), {}, 10s));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(klant->pinBeslissingen(), 0);
}

TEST_F(Pinned, StatusIsHandedBackNotJudged)
{
    // A 500 must come back as an ordinary answer with its body readable, not as an exception, so
    // judging the status is left to the caller.
    server.setHandler([](const HttpTestRequest &) { return HttpTestReply::json(500, R"({"error":"busy"})", "Oops"); });
    Config::Override use(withPin(digestOf(server.certificates().server)));
    auto klant = ApiService::_pinnendeKlant();
    const KlantAntwoord answer = await(klant->post(url(server.port(), "/chat"), QByteArrayLiteral(R"({"m":1})"),
                                                   {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}}, 10s));
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.text(), QStringLiteral(R"({"error":"busy"})"));
    EXPECT_EQ(server.requests().last().body, QByteArray(R"({"m":1})"));
}

// The test server's issuer is not added to extraRoots here, unlike in the pinned test above where
// the plain client got its 200.
TEST(PlainClient, RefusesAnUnknownIssuer)
{
    TlsTestServer server;
    Config::Override use(Config::defaults());
    HttpKlant plain(HttpKlant::Soort::Open);
    EXPECT_THROW(await(plain.get(url(server.port(), "/"), {}, 10s)), HttpError);
}

TEST(PlainClient, TimesOutOnASilentPeer)
{
    // The handler leaves the request unanswered, so only the client's own 300 ms limit can end the
    // call.
    HttpTestServer silent([](const HttpTestRequest &) { return HttpTestReply{QByteArray(), false}; });
    HttpKlant plain(HttpKlant::Soort::Open);
    EXPECT_THROW(await(plain.get(QStringLiteral("http://127.0.0.1:%1/").arg(silent.port()), {}, 300ms)), TimeoutError);
}

TEST(PlainClient, RefusesHeadersWithLineBreaks)
{
    HttpTestServer local;
    HttpKlant plain(HttpKlant::Soort::Open);
    // Written out as it stands, this value would end the X-QM-Key line and start a second header,
    // X-Evil. The client must throw before anything is sent, hence the empty request list below.
    EXPECT_THROW(await(plain.get(QStringLiteral("http://127.0.0.1:%1/").arg(local.port()),
                                 {{QStringLiteral("X-QM-Key"), QStringLiteral("a\r\nX-Evil: 1")}}, 5s)),
                 ArgumentError);
    EXPECT_TRUE(local.requests().isEmpty());
}

} // namespace

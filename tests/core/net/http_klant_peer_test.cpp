// The open HTTPS client's read limit against a TLS server started here: a request that names a
// bound takes a body of exactly that many bytes and refuses one byte more; a server that sends
// without end is stopped near the bound (the server counts what it managed to write), and without
// a bound of its own a request keeps the client's cap of 16 MiB and its text.

#include "net/http_klant.h"

#include "config/config.h"

#include "await.h"
#include "http_test_server.h"
#include "tls_test_server.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

#include <memory>

using namespace qm;
using namespace qm::test;
using namespace std::chrono_literals;

namespace {

class KlantGrens : public ::testing::Test {
protected:
    KlantGrens()
    {
        Config c = Config::defaults();
        c.extraRoots = {server.certificates().ca};
        config.emplace(c);
        server.setHandler([this](const HttpTestRequest &) { return reply; });
    }

    QString url() const { return QStringLiteral("https://localhost:%1/antwoord").arg(server.port()); }

    // The body as read, or the failure's text with its kind.
    QString lees(qint64 maxBody, bool post = false)
    {
        HttpKlant klant(HttpKlant::Soort::Open);
        KlantOpties opties;
        opties.maxBody = maxBody;
        try {
            const KlantAntwoord answer = post ? await(klant.post(url(), "{}", {}, 60s, opties))
                                              : await(klant.get(url(), {}, 60s, opties));
            return QStringLiteral("%1 bytes").arg(answer.body.size());
        } catch (const HttpTeGrootError &e) {
            return QStringLiteral("too large: ") + e.text();
        } catch (const Error &e) {
            return QStringLiteral("other: ") + e.text();
        }
    }

    TlsTestServer server;
    HttpTestReply reply;
    std::optional<Config::Override> config;
};

TEST_F(KlantGrens, ABodyOfExactlyTheBoundIsReadAndOneByteMoreIsNot)
{
    struct Geval {
        const char *naam;
        HttpTestReply reply;
        bool post;
        QString verwacht;
    };
    const QString teGroot = QStringLiteral("too large: the answer is larger than 16384 bytes");
    const std::vector<Geval> gevallen = {
        {"16384", HttpTestReply::json(200, QByteArray(16384, 'x')), false, QStringLiteral("16384 bytes")},
        {"16385", HttpTestReply::json(200, QByteArray(16385, 'x')), false, teGroot},
        {"16385 posted", HttpTestReply::json(200, QByteArray(16385, 'x')), true, teGroot},
        {"16385 at 404", HttpTestReply::json(404, QByteArray(16385, 'x'), "Not Found"), false, teGroot},
        {"chunked to 16384", HttpTestReply::chunked(200, {QByteArray(8192, 'x'), QByteArray(8192, 'y')}), false,
         QStringLiteral("16384 bytes")},
        {"chunked past it", HttpTestReply::chunked(200, {QByteArray(9000, 'x'), QByteArray(9000, 'y')}), false, teGroot},
        {"empty", HttpTestReply::json(200, ""), false, QStringLiteral("0 bytes")},
    };
    for (const Geval &geval : gevallen) {
        SCOPED_TRACE(geval.naam);
        reply = geval.reply;
        EXPECT_EQ(lees(16384, geval.post), geval.verwacht);
    }
}

TEST_F(KlantGrens, AServerThatSendsWithoutEndIsStoppedNearTheBound)
{
    // The server writes its next piece only once the one before has left, so what it wrote is
    // what the client took in plus what the network holds on the way: far below the megabytes a
    // client that reads on would have taken.
    struct Geval {
        const char *naam;
        qint64 more;
        bool lengte;
    };
    const std::vector<Geval> gevallen = {
        {"without end", -1, false},
        {"a gigabyte announced", qint64(1) << 30, true},
    };
    for (const Geval &geval : gevallen) {
        SCOPED_TRACE(geval.naam);
        auto sent = std::make_shared<qint64>(0);
        reply = HttpTestReply::endless("{", sent);
        reply.more = geval.more;
        if (geval.lengte)
            reply.bytes.replace("Connection: close", "Content-Length: " + QByteArray::number(geval.more + 1));
        EXPECT_EQ(lees(16384), QStringLiteral("too large: the answer is larger than 16384 bytes"));
        EXPECT_GT(*sent, 0);
        EXPECT_LT(*sent, 1024 * 1024);
    }
}

TEST_F(KlantGrens, WithoutABoundOfItsOwnARequestKeepsTheCapOf16MiB)
{
    auto sent = std::make_shared<qint64>(0);
    reply = HttpTestReply::endless("{", sent);
    HttpKlant klant(HttpKlant::Soort::Open);
    try {
        await(klant.get(url(), {}, 120s));
        ADD_FAILURE() << "an endless answer was read";
    } catch (const HttpTeGrootError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("the answer is larger than 16 MiB"));
    }
    EXPECT_GT(*sent, 16 * 1024 * 1024 - 1);
    EXPECT_LT(*sent, 17 * 1024 * 1024);
}

} // namespace

namespace {

// A client that has talked to a server keeps the connection open for the next request: a pin or
// root list changed in between must still decide that request.
TEST(KlantVertrouwen, AChangedPinOrRootListHoldsForTheNextRequest)
{
    TlsTestServer server;
    const QString url = QStringLiteral("https://localhost:%1/").arg(server.port());
    const QString pin = QString::fromLatin1(
        QCryptographicHash::hash(server.certificates().server.toDer(), QCryptographicHash::Sha256).toHex());
    std::optional<Config::Override> use;
    auto zet = [&](auto change) {
        Config c = Config::defaults();
        change(c);
        use.reset();
        use.emplace(c);
    };

    HttpKlant pinned(HttpKlant::Soort::Pinned);
    zet([&](Config &c) { c.serverCertSha256 = pin; });
    EXPECT_EQ(await(pinned.get(url, {}, 10s)).status, 200);
    zet([&](Config &c) { c.serverCertSha256 = QString(64, u'a'); });
    EXPECT_THROW(await(pinned.get(url, {}, 10s)), HttpError);
    zet([&](Config &c) { c.serverCertSha256 = pin; });
    EXPECT_EQ(await(pinned.get(url, {}, 10s)).status, 200);

    HttpKlant open(HttpKlant::Soort::Open);
    zet([&](Config &c) { c.extraRoots = {server.certificates().ca}; });
    EXPECT_EQ(await(open.get(url, {}, 10s)).status, 200);
    zet([](Config &) {});
    EXPECT_THROW(await(open.get(url, {}, 10s)), HttpError);
}

} // namespace

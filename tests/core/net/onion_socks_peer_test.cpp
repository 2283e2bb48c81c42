// The onion transport against local peers: our SOCKS5 test proxy (which can misbehave on purpose),
// an HTTP target, and a TLS server with a certificate made for the run.

#include "net/onion.h"

#include "await.h"
#include "http_test_server.h"
#include "microsocks_peer.h"
#include "socks_test_server.h"
#include "tls_test_server.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qm;
using namespace qm::test;
using namespace std::chrono_literals;
using Stage = SocksTestServer::Stage;

namespace {

// Drives the proxied, direct and HTTPS calls and the diagnosis through whole exchanges, and
// compares what the caller gets with what the proxy and the target recorded. The fixture routes an
// onion name in the proxy to a local HTTP port, and the HTTPS fixture adds names that lead to a
// TLS server. A test sets the proxy's behaviour or the target's handler before it makes the call,
// and that setting stays in force until it is changed or the fixture ends. Records are read after
// the call has been awaited, and where the close matters, after the connection has closed.
const QString nodeOnion = QStringLiteral("qmnodeqmnodeqmnodeqmnodeqmnodeqmnodeqmnodeqmnodeqmnode56.onion");

// Runs the task and gives the text of the E it fails with (an empty text and a test failure when
// it does not fail).
template <typename E = OnionException, typename T>
QString failure(QCoro::Task<T> &&task)
{
    try {
        await(std::move(task));
    } catch (const E &e) {
        // Another type than E is not caught and fails the test, so failure<TlsError> also checks
        // the kind of the failure, not just that there was one.
        return e.text();
    }
    ADD_FAILURE() << "the call did not fail";
    return {};
}

// Lets the event loop run until `done` holds (at most a few seconds).
void settle(const std::function<bool()> &done)
{
    // 400 rounds of 5 ms are about 2 seconds. When they run out it returns silently, so the caller
    // has to check the state itself.
    for (int i = 0; i < 400 && !done(); ++i)
        spin(5ms);
}

// GoogleTest builds a new fixture for each test, so the records start empty and a changed
// behaviour does not reach the next test. A loop inside one test does share them.
class OnionSocks : public ::testing::Test {
protected:
    OnionSocks()
    {
        // The members are built before this body runs, so both servers already have their ports.
        socks.route(nodeOnion, http.port());
        settings.socksHost = QStringLiteral("127.0.0.1");
        settings.socksPort = socks.port();
    }

    QCoro::Task<QString> post(std::optional<QString> kring = std::nullopt, std::chrono::milliseconds timeout = 10s,
                              QString host = nodeOnion, OnionHeaders headers = {})
    {
        // 8645 is only the port the proxy is asked for. The route made in the constructor sends
        // the connection to the real port of the HTTP server.
        return rpcOverSocks(QStringLiteral(R"({"jsonrpc":"2.0","id":1,"method":"eth_chainId","params":[]})"),
                            host, 8645, std::move(headers), std::move(kring), timeout, settings);
    }

    // The connection the proxy saw, once the client has gone.
    const SocksTestServer::Connection &only()
    {
        // Waiting for the close makes the record complete before it is compared. This suits a test
        // with exactly one connection: with a second one the wait runs out and the count below
        // fails.
        settle([this] { return socks.connections().size() == 1 && socks.connections()[0].closed; });
        EXPECT_EQ(socks.connections().size(), 1u);
        return socks.connections().at(0);
    }

    // Members are destroyed in reverse order, so the proxy goes before the HTTP server it forwards
    // to.
    HttpTestServer http;
    SocksTestServer socks;
    OnionSettings settings;
};

} // namespace

TEST_F(OnionSocks, PostsJsonThroughTheProxyWithTheCircuitNameAsUser)
{
    const QString body = await(post(QStringLiteral("qm-0123456789abcdef"), 10s, nodeOnion,
                                    {{QStringLiteral("X-QM-Key"), QStringLiteral("device-pass")},
                                     {QStringLiteral("X-Second"), QStringLiteral("two")}}));
    EXPECT_EQ(body, QStringLiteral(R"({"jsonrpc":"2.0","id":1,"result":"0x1"})"));

    const auto &c = only();
    EXPECT_EQ(c.methods, QByteArray("\x02", 1));
    EXPECT_EQ(c.user, QByteArray("qm-0123456789abcdef"));
    EXPECT_EQ(c.password, QByteArray(1, onionKringWachtwoord));
    // The proxy is given the name itself, not an address looked up on this side. Only the proxy
    // can resolve an onion name.
    EXPECT_EQ(c.host, nodeOnion.toUtf8());
    EXPECT_EQ(c.port, 8645);

    ASSERT_EQ(http.requests().size(), 1);
    // Must stay equal to the body that post() sends, because the expected length and the end of
    // the request are built from it.
    const QByteArray json = R"({"jsonrpc":"2.0","id":1,"method":"eth_chainId","params":[]})";
    // The whole request is compared, so the order counts too: the fixed headers come first, then
    // the caller's in the order given.
    EXPECT_EQ(http.requests()[0].raw, "POST / HTTP/1.1\r\n"
                                      "Host: " + nodeOnion.toUtf8() + "\r\n"
                                      "Content-Type: application/json\r\n"
                                      "Content-Length: " + QByteArray::number(json.size()) + "\r\n"
                                      "Connection: close\r\n"
                                      "X-QM-Key: device-pass\r\n"
                                      "X-Second: two\r\n"
                                      "\r\n" + json);
}

TEST_F(OnionSocks, WithoutCircuitNameOffersNoAuthentication)
{
    EXPECT_FALSE(await(post()).isEmpty());
    const auto &c = only();
    // The length is passed because QByteArray would otherwise stop at the zero byte and be empty.
    EXPECT_EQ(c.methods, QByteArray("\x00", 1));
    EXPECT_FALSE(c.user.has_value());
}

TEST_F(OnionSocks, ContentLengthCountsUtf8Bytes)
{
    await(rpcOverSocks(QStringLiteral("{\"memo\":\"€ä\"}"), nodeOnion, 8645, {}, std::nullopt, 10s, settings));
    ASSERT_EQ(http.requests().size(), 1);
    // The body has 13 characters: 11 of one byte, € with 3 and ä with 2, which makes 16 bytes. A
    // count of characters would give 13, and a server that trusts it would lose the last 3 bytes.
    EXPECT_EQ(http.requests()[0].header("Content-Length"), QByteArray("16"));
    EXPECT_EQ(http.requests()[0].body, QStringLiteral("{\"memo\":\"€ä\"}").toUtf8());
}

TEST_F(OnionSocks, CircuitNamesOfOneTo255BytesAreSent)
{
    // The user name field has a one-byte length, hence the limit of 255. It counts UTF-8 bytes:
    // "qm-ä" is 4 characters but 5 bytes.
    for (const QString &name : {QString(255, u'k'), QStringLiteral("qm-ä"), QStringLiteral("x")}) {
        EXPECT_FALSE(await(post(name)).isEmpty());
        // Connections of earlier rounds stay in the list, so the newest one is read with back().
        settle([this] { return !socks.connections().empty() && socks.connections().back().closed; });
        EXPECT_EQ(socks.connections().back().user, name.toUtf8());
    }
}

TEST_F(OnionSocks, OtherCircuitNamesAreRefusedBeforeAnyByteIsSent)
{
    // 128 two-byte characters are 256 bytes.
    for (const QString &name : {QString(256, u'k'), QString(128, u'ä'), QString()}) {
        // The empty QString is not std::nullopt: it asks for a circuit but gives no usable name.
        // It is refused instead of being sent without authentication.
        EXPECT_EQ(failure(post(name)), QStringLiteral("a circuit name is 1 to 255 bytes"));
    }
    // The name is checked after the TCP connection to the proxy is made, so three connections turn
    // up, and none of them may have received a byte.
    settle([this] {
        return socks.connections().size() == 3 && socks.connections()[0].closed && socks.connections()[1].closed
            && socks.connections()[2].closed;
    });
    for (const auto &c : socks.connections())
        EXPECT_TRUE(c.received.isEmpty());
    EXPECT_TRUE(http.requests().isEmpty());
}

TEST_F(OnionSocks, AProxyThatWillNotTakeAUserNameGetsNothingMore)
{
    // The client offered only method 2, and the proxy picks 0, no authentication. Going on would
    // drop the circuit name and with it the separation of circuits.
    socks.behaviour().methodAnswer = 0;
    EXPECT_EQ(failure(post(QStringLiteral("qm-circuit"))),
              QStringLiteral("this proxy will not keep circuits apart (no SOCKS5 username/password) — nothing was sent"));
    // Version 5, one method, method 2. Neither the circuit name nor the host follows the greeting.
    EXPECT_EQ(only().received, QByteArray("\x05\x01\x02", 3));
    EXPECT_TRUE(http.requests().isEmpty());
}

TEST_F(OnionSocks, APlainGreetingNeedsMethodZero)
{
    // 0xff is the SOCKS5 answer for "no acceptable method"; 2 and 1 were never offered. Even 2 has
    // to fail, since this call has no circuit name to send.
    for (quint8 method : {quint8(0xff), quint8(2), quint8(1)}) {
        socks.behaviour().methodAnswer = method;
        EXPECT_EQ(failure(post()), QStringLiteral("this proxy does not speak plain SOCKS5")) << int(method);
    }
    EXPECT_TRUE(http.requests().isEmpty());
}

TEST_F(OnionSocks, ARefusedCircuitNameSendsNothing)
{
    // In the user name and password exchange a status other than 0 means refusal.
    socks.behaviour().authStatus = 1;
    EXPECT_EQ(failure(post(QStringLiteral("qm-circuit"))),
              QStringLiteral("the proxy refused the circuit name — nothing was sent"));
    const auto &c = only();
    // The connect request was not sent, so the proxy did not even learn the host.
    EXPECT_FALSE(c.host.has_value());
    EXPECT_TRUE(http.requests().isEmpty());
}

TEST_F(OnionSocks, ReplyCodesBecomeTheirTexts)
{
    // The expected text comes from _socksFout itself, so this checks that the code gets through
    // the handshake unchanged, not the wording. 9 lies past the codes that SOCKS5 defines.
    for (int code : {1, 2, 3, 4, 5, 6, 7, 9}) {
        socks.behaviour().replyCode = quint8(code);
        EXPECT_EQ(failure(post()), _socksFout(code)) << code;
    }
    EXPECT_TRUE(http.requests().isEmpty());
}

TEST_F(OnionSocks, AnUnknownHostIsUnreachableAndAClosedPortRefused)
{
    // Here the proxy finds the reply code itself, with no replyCode set: a name without a route
    // gives the text of code 4, and a route to a closed port that of code 5.
    EXPECT_EQ(failure(post(std::nullopt, 10s, QStringLiteral("nobody.onion"))),
              QStringLiteral("that host is unreachable"));
    socks.route(QStringLiteral("closed.onion"), closedPort());
    EXPECT_EQ(failure(post(std::nullopt, 10s, QStringLiteral("closed.onion"))),
              QStringLiteral("the connection was refused — is the onion service running?"));
}

TEST_F(OnionSocks, EveryBoundAddressTypeIsReadAndDropped)
{
    // Dribbled one byte at a time, so the reader has to wait for each piece. Address type 3 with
    // a length byte of 10 leaves 12 more bytes after it; a reader that took fewer or more would
    // make the HTTP answer unreadable.
    socks.behaviour().dribble = true;
    socks.behaviour().boundDomain = "0123456789";
    // Type 1 is followed by 4 address bytes, type 4 by 16, and type 3 by a length byte and that
    // many bytes. Two port bytes end each of them.
    for (quint8 type : {quint8(1), quint8(3), quint8(4)}) {
        socks.behaviour().addressType = type;
        EXPECT_EQ(await(post(QStringLiteral("qm-dribble"))),
                  QStringLiteral(R"({"jsonrpc":"2.0","id":1,"result":"0x1"})"))
            << int(type);
    }
    ASSERT_EQ(http.requests().size(), 3);
    for (const auto &request : http.requests())
        EXPECT_TRUE(request.raw.startsWith("POST / HTTP/1.1\r\n"));
}

TEST_F(OnionSocks, AnUnknownAddressTypeFails)
{
    // An unknown type does not tell how long the address is, so the client cannot know where the
    // reply ends and the HTTP answer begins.
    socks.behaviour().addressType = 7;
    EXPECT_EQ(failure(post()), QStringLiteral("the proxy answered with an address type this code does not know"));
}

TEST_F(OnionSocks, AProxyThatClosesMidHandshake)
{
    // The calls carry a circuit name because without one there would be no Auth stage to close at.
    for (Stage stage : {Stage::Greeting, Stage::Auth, Stage::Connect, Stage::ReplyHead}) {
        socks.behaviour().closeAt = stage;
        EXPECT_EQ(failure(post(QStringLiteral("qm-circuit"))), QStringLiteral("the connection closed mid-handshake"))
            << int(stage);
    }
    EXPECT_TRUE(http.requests().isEmpty());
}

TEST_F(OnionSocks, AProxyThatStallsGivesNoAnswerInTime)
{
    // The timeout has to cover each step of the handshake. It is set to 150 ms because the default
    // of 10 s would make these three rounds take half a minute.
    for (Stage stage : {Stage::Greeting, Stage::Auth, Stage::Connect}) {
        socks.behaviour().stallAt = stage;
        EXPECT_EQ(failure(post(QStringLiteral("qm-circuit"), 150ms)), QStringLiteral("no answer in time"))
            << int(stage);
    }
}

TEST_F(OnionSocks, ATargetThatNeverClosesGivesNoAnswerInTime)
{
    http.setHandler([](const HttpTestRequest &) {
        HttpTestReply r = HttpTestReply::json(200, "{}");
        // The client takes the close of the connection as the end of the answer, so even a
        // complete 200 reply runs into the timeout while the connection stays open.
        r.close = false;
        return r;
    });
    EXPECT_EQ(failure(post(std::nullopt, 200ms)), QStringLiteral("no answer in time"));
}

TEST_F(OnionSocks, HttpAnswersOtherThan200FailWithTheStatusLine)
{
    // The third row has " 200" in its reason text, which must not count as success. The last one
    // is no HTTP at all, yet its first line is still what the user gets to see.
    const struct {
        QByteArray status;
    } table[] = {{"HTTP/1.1 404 Not Found"}, {"HTTP/1.1 500 Internal Server Error"},
                 {"HTTP/1.1 302 Found 200"}, {"SSH-2.0-OpenSSH_9.2"}};
    for (const auto &row : table) {
        http.setHandler([&](const HttpTestRequest &) {
            return HttpTestReply{row.status + "\r\nContent-Length: 2\r\n\r\n{}"};
        });
        EXPECT_EQ(failure(post()), QStringLiteral("the chain answered: ") + QString::fromUtf8(row.status));
    }
}

TEST_F(OnionSocks, AnAnswerWithoutHeadersFails)
{
    // The parser looks for the empty line between headers and body, and these bytes have none.
    http.setHandler([](const HttpTestRequest &) { return HttpTestReply{"not http at all"}; });
    EXPECT_EQ(failure(post()), QStringLiteral("the answer had no headers"));
}

TEST_F(OnionSocks, AChunkedJsonAnswerIsDecoded)
{
    // "€" (E2 82 AC) is cut between two chunks.
    http.setHandler([](const HttpTestRequest &) {
        // The chunks have to be joined as bytes before UTF-8 is decoded. Decoded one by one, both
        // halves of "€" would turn into replacement characters.
        return HttpTestReply::chunked(200, {"{\"result\":\"\xE2\x82", "\xAC ok\"}"});
    });
    EXPECT_EQ(await(post()), QStringLiteral("{\"result\":\"€ ok\"}"));
}

TEST_F(OnionSocks, AnAnswerOverTheCapFailsClearly)
{
    const QByteArray big(onionMaxAnswerBytes + 1024, 'x');
    http.setHandler([&](const HttpTestRequest &) { return HttpTestReply::json(200, big); });
    EXPECT_EQ(failure(post()), QStringLiteral("the answer is larger than 16 MiB"));

    // 2 MiB stay well under the cap and must come back whole. Comparing characters with bytes
    // works here because "y" is one byte.
    const QByteArray fits(2 * 1024 * 1024, 'y');
    http.setHandler([&](const HttpTestRequest &) { return HttpTestReply::json(200, fits); });
    EXPECT_EQ(await(post()).size(), fits.size());
}

TEST_F(OnionSocks, NoProxyMeansNoTor)
{
    settings.socksPort = closedPort();
    const QString text = failure(post());
    const QString head = QStringLiteral("no Tor on 127.0.0.1:") + QString::number(settings.socksPort)
        + QStringLiteral(" — is Orbot running? (");
    EXPECT_TRUE(text.startsWith(head)) << text.toStdString();
    EXPECT_TRUE(text.endsWith(u')')) << text.toStdString();
    // The head ends with the opening bracket and the text with the closing one, so more than one
    // extra character means that an error text stands between them.
    EXPECT_GT(text.size(), head.size() + 1);
}

TEST_F(OnionSocks, ATooLongHostNeverReachesTheProxy)
{
    // 250 letters and the 6 characters of ".onion" make 256 bytes, one more than the length byte
    // of a SOCKS5 host name can hold.
    EXPECT_EQ(failure(post(std::nullopt, 10s, QString(250, u'a') + QStringLiteral(".onion"))),
              QStringLiteral("that address is too long for SOCKS5"));
    // The host is checked after the greeting, so the proxy sees version 5, one method, method 0,
    // and then nothing more.
    EXPECT_EQ(only().received, QByteArray("\x05\x01\x00", 3));
}

TEST_F(OnionSocks, LineBreaksInHeadersAreRefusedBeforeConnecting)
{
    // A line break would start a header of its own: the first value would reach the server as
    // "X-QM-Key: pass" and a separate "X-Evil: 1". Names are checked as well as values, and a lone
    // \n is enough to be refused.
    const OnionHeaders bad[] = {
        {{QStringLiteral("X-QM-Key"), QStringLiteral("pass\r\nX-Evil: 1")}},
        {{QStringLiteral("X-QM-Key\n"), QStringLiteral("pass")}},
    };
    for (const auto &headers : bad) {
        EXPECT_EQ(failure<ArgumentError>(post(std::nullopt, 10s, nodeOnion, headers)),
                  QStringLiteral("a request line or header may not contain a line break"));
    }
    // The host ends up in the Host header, so the same rule holds for it.
    EXPECT_EQ(failure<ArgumentError>(post(std::nullopt, 10s, nodeOnion + QStringLiteral("\r\nX: y"))),
              QStringLiteral("a request line or header may not contain a line break"));
    // Gives a connection that was started after all the time to arrive; without this wait the
    // empty list would prove little.
    spin(20ms);
    EXPECT_TRUE(socks.connections().empty());
}

// ---- the direct route ----

TEST_F(OnionSocks, TheDirectRouteSpeaksHttpWithoutSocks)
{
    // No settings are passed: the client connects to the given host and port itself, so this needs
    // the server's real port and no route.
    const QString body = await(rpcOverOnionDirect(QStringLiteral("{}"), QStringLiteral("127.0.0.1"), http.port(),
                                                  {{QStringLiteral("X-QM-Key"), QStringLiteral("p")}}));
    EXPECT_EQ(body, QStringLiteral(R"({"jsonrpc":"2.0","id":1,"result":"0x1"})"));
    ASSERT_EQ(http.requests().size(), 1);
    EXPECT_EQ(http.requests()[0].raw, QByteArray("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                 "Content-Type: application/json\r\nContent-Length: 2\r\n"
                                                 "Connection: close\r\nX-QM-Key: p\r\n\r\n{}"));
    EXPECT_TRUE(socks.connections().empty());
}

TEST_F(OnionSocks, TheDirectRouteWithoutARoute)
{
    const QString text =
        failure(rpcOverOnionDirect(QStringLiteral("{}"), QStringLiteral("127.0.0.1"), closedPort()));
    // Only the start is compared, because the text in the brackets describes the failed connection
    // and is not fixed here.
    EXPECT_TRUE(text.startsWith(
        QStringLiteral("no route to that onion address -- is Orbot connected, with this app in its tunnel? (")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(u')'));

    http.setHandler([](const HttpTestRequest &) { return HttpTestReply::json(404, "{}", "Not Found"); });
    EXPECT_EQ(failure(rpcOverOnionDirect(QStringLiteral("{}"), QStringLiteral("127.0.0.1"), http.port())),
              QStringLiteral("the chain answered: HTTP/1.1 404 Not Found"));
}

// ---- HTTPS through the proxy ----

class OnionHttps : public OnionSocks {
protected:
    OnionHttps()
    {
        socks.route(QStringLiteral("tls.test"), tls.port());
        // A second name for the same server, so that a test can ask for a host the certificate was
        // not made for.
        socks.route(QStringLiteral("other.test"), tls.port());
    }

    QCoro::Task<QString> get(QString path, QList<QSslCertificate> roots, QString host = QStringLiteral("tls.test"))
    {
        // No port is passed: the call asks the proxy for 443, and the route leads that to the port
        // of the TLS server.
        return httpsOverSocks(QString(), {}, host, QStringLiteral("GET"), path, settings, roots);
    }

    TlsTestServer tls;
};

TEST_F(OnionHttps, GetsThroughTheTunnelWithTls)
{
    tls.setHandler([](const HttpTestRequest &) { return HttpTestReply::json(200, R"({"eth":1})"); });
    EXPECT_EQ(await(get(QStringLiteral("/api/price?ids=eth&x=1"), {tls.certificates().ca})),
              QStringLiteral(R"({"eth":1})"));
    ASSERT_EQ(tls.requests().size(), 1);
    // A GET carries neither Content-Type nor Content-Length.
    EXPECT_EQ(tls.requests()[0].raw, QByteArray("GET /api/price?ids=eth&x=1 HTTP/1.1\r\n"
                                                "Host: tls.test\r\n"
                                                "Accept: application/json\r\n"
                                                "User-Agent: orvane-wallet\r\n"
                                                "Connection: close\r\n\r\n"));
    const auto &c = only();
    EXPECT_EQ(c.methods, QByteArray("\x00", 1));
    EXPECT_EQ(c.host, QByteArray("tls.test"));
    EXPECT_EQ(c.port, 443);
}

TEST_F(OnionHttps, PostsWithTheirOwnOrTheDefaultContentType)
{
    await(httpsOverSocks(QStringLiteral("{\"a\":\"€\"}"), {{QStringLiteral("Authorization"), QStringLiteral("k")}},
                         QStringLiteral("tls.test"), QStringLiteral("POST"), QStringLiteral("/rpc"), settings,
                         {tls.certificates().ca}));
    // The caller's header is recognised whatever its case: the default Content-Type drops out, and
    // the caller's goes out in its own spelling. Sending both would leave the server with two
    // types.
    await(httpsOverSocks(QStringLiteral("x=1"), {{QStringLiteral("content-TYPE"), QStringLiteral("text/plain")}},
                         QStringLiteral("tls.test"), QStringLiteral("POST"), QStringLiteral("/form"), settings,
                         {tls.certificates().ca}));
    // A POST with an empty body still states its length, 0, and the default type.
    await(httpsOverSocks(QString(), {}, QStringLiteral("tls.test"), QStringLiteral("POST"), QStringLiteral("/empty"),
                         settings, {tls.certificates().ca}));
    ASSERT_EQ(tls.requests().size(), 3);
    // The body is 9 characters, 8 of one byte and "€" with 3, which gives the Content-Length of
    // 11.
    EXPECT_EQ(tls.requests()[0].raw, QByteArray("POST /rpc HTTP/1.1\r\nHost: tls.test\r\nAccept: application/json\r\n"
                                                "User-Agent: orvane-wallet\r\nContent-Type: application/json\r\n"
                                                "Content-Length: 11\r\nConnection: close\r\nAuthorization: k\r\n\r\n")
                                         + QStringLiteral("{\"a\":\"€\"}").toUtf8());
    EXPECT_EQ(tls.requests()[1].raw, QByteArray("POST /form HTTP/1.1\r\nHost: tls.test\r\nAccept: application/json\r\n"
                                                "User-Agent: orvane-wallet\r\nContent-Length: 3\r\n"
                                                "Connection: close\r\ncontent-TYPE: text/plain\r\n\r\nx=1"));
    EXPECT_EQ(tls.requests()[2].raw, QByteArray("POST /empty HTTP/1.1\r\nHost: tls.test\r\nAccept: application/json\r\n"
                                                "User-Agent: orvane-wallet\r\nContent-Type: application/json\r\n"
                                                "Content-Length: 0\r\nConnection: close\r\n\r\n"));
}

TEST_F(OnionHttps, ReassemblesAChunkedAnswerWithMultiByteCharacters)
{
    // "日本" is E6 97 A5 E6 9C AC; "€" is E2 82 AC. Every chunk cuts through a character.
    tls.setHandler([](const HttpTestRequest &) {
        // The second chunk ends the first character and begins the second, and the third ends that
        // one and begins "€", so no chunk can be decoded alone.
        return HttpTestReply::chunked(200, {"{\"t\":\"\xE6", "\x97\xA5\xE6\x9C", "\xAC\xE2", "\x82\xAC\"}"});
    });
    EXPECT_EQ(await(get(QStringLiteral("/"), {tls.certificates().ca})), QStringLiteral("{\"t\":\"日本€\"}"));
}

TEST_F(OnionHttps, OtherStatusesFailWithTheirBodyOrStatusLine)
{
    // 300 characters but 450 bytes. The cut at 200 counts characters and leaves 150 "é" and 50
    // "z"; a cut at 200 bytes would leave only 100 "é".
    const QString longBody = QString(150, u'é') + QString(150, u'z');
    // Unlike the plain post, this call prefers the answer's body, decoded from its chunks and
    // trimmed, and falls back to the status line when nothing but blanks is left.
    const struct {
        HttpTestReply reply;
        QString text;
    } table[] = {
        {HttpTestReply::json(404, "  {\"error\":\"no such coin\"}\n", "Not Found"),
         QStringLiteral("{\"error\":\"no such coin\"}")},
        {HttpTestReply::json(503, "", "Service Unavailable"),
         QStringLiteral("the chain answered: HTTP/1.1 503 Service Unavailable")},
        {HttpTestReply::json(500, " \r\n ", "Internal Server Error"),
         QStringLiteral("the chain answered: HTTP/1.1 500 Internal Server Error")},
        {HttpTestReply::chunked(429, {"slow ", "down"}, "Too Many Requests"), QStringLiteral("slow down")},
        {HttpTestReply::json(400, longBody.toUtf8(), "Bad Request"), longBody.left(200)},
    };
    for (const auto &row : table) {
        tls.setHandler([&](const HttpTestRequest &) { return row.reply; });
        EXPECT_EQ(failure(get(QStringLiteral("/"), {tls.certificates().ca})), row.text);
    }
}

TEST_F(OnionHttps, AServerOutsideTheTrustedRootsIsRefused)
{
    // The system's roots do not know the test's CA.
    const QString text = failure<TlsError>(get(QStringLiteral("/"), {}));
    EXPECT_FALSE(text.isEmpty());
    // The handshake fails before any HTTP is written, so the request with its headers does not
    // reach a server that was not verified.
    EXPECT_TRUE(tls.requests().isEmpty());
}

TEST_F(OnionHttps, ACertificateForAnotherNameIsRefused)
{
    // The CA is the one that the successful calls trust, so the name is all that is wrong here.
    const QString text = failure<TlsError>(get(QStringLiteral("/"), {tls.certificates().ca}, QStringLiteral("other.test")));
    EXPECT_FALSE(text.isEmpty());
    EXPECT_TRUE(tls.requests().isEmpty());
}

TEST_F(OnionHttps, TheSocksFailuresAreThoseOfThePlainPost)
{
    socks.behaviour().replyCode = 1;
    EXPECT_EQ(failure(get(QStringLiteral("/"), {tls.certificates().ca})), _socksFout(1));
    // Cleared so that the next call meets the early close and not the reply code from above.
    socks.behaviour().replyCode.reset();
    socks.behaviour().closeAt = Stage::ReplyHead;
    EXPECT_EQ(failure(get(QStringLiteral("/"), {tls.certificates().ca})),
              QStringLiteral("the connection closed mid-handshake"));
    // closeAt is still set, but the length of the host is checked before the reply is awaited, so
    // the address error comes first.
    EXPECT_EQ(failure(httpsOverSocks(QString(), {}, QString(256, u'h'), QStringLiteral("GET"), QStringLiteral("/"),
                                     settings, {tls.certificates().ca})),
              QStringLiteral("that address is too long for SOCKS5"));
}

// ---- the diagnosis ----

TEST_F(OnionSocks, DiagnosisWithoutProxyGivesThreeLines)
{
    // Without a proxy the diagnosis stops after its first step, and the failure comes back as
    // text, not as an exception.
    settings.socksPort = closedPort();
    EXPECT_EQ(await(onionDiagnose(nodeOnion, settings)),
              QStringLiteral("1. proxy on 127.0.0.1:") + QString::number(settings.socksPort)
                  + QStringLiteral(" — NOT reachable\n"
                                   "   Orbot is not giving its SOCKS port to other apps.\n"
                                   "   Turn on Orbot VPN mode and put this app in its tunnel."));
}

TEST_F(OnionSocks, DiagnosisProbesOurNodeAndAKnownOnion)
{
    // The known onion comes from the settings, so the test can lead that probe to the local server
    // too.
    settings.knownOnionHost = QStringLiteral("known.onion");
    socks.route(settings.knownOnionHost, http.port());
    // Our node answers; the known onion answers with 404.
    http.setHandler([](const HttpTestRequest &request) {
        // Both names are routed to this one server, and only the Host header tells the probes
        // apart. The 404 still counts as reached, since an HTTP answer of whatever status proves
        // that the way there works.
        if (request.header("Host") == "known.onion")
            return HttpTestReply::json(404, "{}", "Not Found");
        return HttpTestReply::json(200, "{}");
    });
    const QString tail = QStringLiteral("\n\nBoth failed? Then Tor is not through yet, or this network blocks\n"
                                        "it. Only ours failed? Then the address is wrong or the service is\n"
                                        "down — the address is 56 letters and digits before .onion.");
    const QString proxy = QStringLiteral("1. proxy on 127.0.0.1:") + QString::number(socks.port());
    EXPECT_EQ(await(onionDiagnose(nodeOnion, settings)),
              proxy + QStringLiteral(" — reachable\n2. our chain — answered\n"
                                     "3. a known onion — reached (HTTP/1.1 404 Not Found)")
                  + tail);

    // Ours is not there; every probe's text is cut at 70 characters.
    EXPECT_EQ(await(onionDiagnose(QStringLiteral("missing.onion"), settings)),
              proxy + QStringLiteral(" — reachable\n2. our chain — that host is unreachable\n"
                                     "3. a known onion — reached (HTTP/1.1 404 Not Found)")
                  + tail);
    socks.behaviour().replyCode = 1;
    // The text of code 1 is longer than 70 characters. The ellipsis is added after the cut, so the
    // shown text has 71.
    const QString cut = _socksFout(1).left(70) + QStringLiteral("…");
    EXPECT_EQ(await(onionDiagnose(nodeOnion, settings)),
              proxy + QStringLiteral(" — reachable\n2. our chain — ") + cut + QStringLiteral("\n3. a known onion — ")
                  + cut + tail);
    // The probes go without circuit name or extra headers, with an empty body.
    for (const auto &c : socks.connections())
        EXPECT_FALSE(c.user.has_value());
    // Only probes that got through left a request: both of the first diagnosis, the known onion's
    // of the second and none of the third.
    for (const auto &request : http.requests()) {
        EXPECT_TRUE(request.body.isEmpty());
        EXPECT_EQ(request.header("Content-Length"), QByteArray("0"));
    }
}

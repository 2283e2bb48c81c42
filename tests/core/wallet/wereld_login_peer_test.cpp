// The world sign-in against the world test server on loopback: the challenge's checks, the
// sign-in answer's checks, the request as sent, the signature the server gets, a stopped server
// and a locked wallet.

#include "wallet/wereld_login.h"

#include "config/config.h"
#include "crypto/keccak.h"
#include "crypto/wallet_key.h"

#include "await.h"
#include "claim_signer.h"
#include "wallet_fixture.h"
#include "wait.h"
#include "world_test_server.h"

#include <QSslSocket>
#include <nlohmann/json.hpp>

#include <optional>

namespace qm {
namespace {

using test::HttpTestReply;
using test::WorldTestServer;

// Thirty-two lowercase hex characters, a nonce the sign-in accepts. The refused ones are cut from
// it: 31 characters, 33, or the same with its letters in upper case.
const QByteArray kNonce = "0123456789abcdef0123456789abcdef";

// Nothing is escaped or quoted here. `ts` goes in as bare JSON, so a row can send 1.5 or a quoted
// number, and a backslash and an n in `nonce` reach the client as a JSON newline escape.
QByteArray loginChallenge(const QByteArray &domein, const QByteArray &nonce, const QByteArray &ts)
{
    return R"({"domein":")" + domein + R"(","nonce":")" + nonce + R"(","ts":)" + ts + "}";
}

class WereldLoginPeers : public test::WalletFixture {
protected:
    void SetUp() override
    {
        test::WalletFixture::SetUp();
        Config c = Config::defaults();
        // Requests still name the world's own host, while the connection goes to the loopback
        // address and port below.
        c.worldHost = WorldTestServer::host;
        c.worldConnectHost = QStringLiteral("127.0.0.1");
        c.worldConnectPort = server.port();
        // The test server's certificate comes from its own authority. Without this root the
        // connection is refused, as the last test shows by clearing it.
        c.extraRoots = {server.tls().certificates().ca};
        config.emplace(c);
    }

    // The sign-in with a fixed signer; the failure's text, or "ok".
    QString tryLogin()
    {
        try {
            // `result` is assigned only when the sign-in succeeds; after a failure it still holds
            // what an earlier call left. The signer returns a fixed text, so tests through here
            // say nothing about the signature.
            result = test::await(WereldLogin::meldAanMet(QStringLiteral("0xABCDEF0000000000000000000000000000000001"),
                                                         [](const QString &) { return QStringLiteral("0xsig"); }));
            return QStringLiteral("ok");
        } catch (const WereldFout &e) {
            return e.reden();
        }
    }

    WorldTestServer server;
    // Filled in SetUp, since it needs the server's port. Declared after `server`, it is destroyed
    // before it, so the override does not outlive the server it points to.
    std::optional<Config::Override> config;
    std::optional<WereldAanmelding> result;
};

TEST_F(WereldLoginPeers, RefusesOddChallenges)
{
    const QByteArray h32 = kNonce;
    // The domain must match exactly: another letter case or a final dot is refused, and a missing
    // one counts as another domain. Then `ts` must be a JSON integer, so even 1.0 fails. The nonce
    // of 31 characters and a newline is 32 long once decoded, so a length check alone would take
    // it. A 500 is refused although its body is a good challenge, and the `reden` of a 403 is not
    // passed on at this step.
    const struct {
        HttpTestReply reply;
        QString want;
    } rows[] = {
        {HttpTestReply::json(200, loginChallenge("World.test", h32, "1")), "the server asked to sign for another domain"},
        {HttpTestReply::json(200, loginChallenge("world.test.", h32, "1")), "the server asked to sign for another domain"},
        {HttpTestReply::json(200, R"({"nonce":"0123456789abcdef0123456789abcdef","ts":1})"), "the server asked to sign for another domain"},
        {HttpTestReply::json(200, loginChallenge("world.test", h32.toUpper(), "1")), "unexpected challenge from the world"},
        {HttpTestReply::json(200, loginChallenge("world.test", h32.left(31), "1")), "unexpected challenge from the world"},
        {HttpTestReply::json(200, loginChallenge("world.test", h32 + "0", "1")), "unexpected challenge from the world"},
        {HttpTestReply::json(200, loginChallenge("world.test", h32.left(31) + "\\n", "1")), "unexpected challenge from the world"},
        {HttpTestReply::json(200, loginChallenge("world.test", h32, "\"1765780000\"")), "unexpected challenge from the world"},
        {HttpTestReply::json(200, loginChallenge("world.test", h32, "1.5")), "unexpected challenge from the world"},
        {HttpTestReply::json(200, loginChallenge("world.test", h32, "1.0")), "unexpected challenge from the world"},
        {HttpTestReply::json(200, R"({"domein":"world.test","nonce":"0123456789abcdef0123456789abcdef"})"), "unexpected challenge from the world"},
        {HttpTestReply::json(200, "[1,2]"), "unexpected answer from the world"},
        {HttpTestReply::json(200, "\"world.test\""), "unexpected answer from the world"},
        {HttpTestReply::json(200, "{\"domein\":"), "unreadable answer from the world"},
        {HttpTestReply::json(500, loginChallenge("world.test", h32, "1"), "Oops"), "the world answered 500"},
        {HttpTestReply::json(403, R"({"reden":"closed"})", "Forbidden"), "the world answered 403"},
    };
    for (const auto &row : rows) {
        server.answer("/spel/uitdaging", row.reply);
        // Counted for each row, so that the check below concerns this row's sign-in alone.
        const auto before = server.requestsFor("/spel/aanmelden").size();
        EXPECT_EQ(tryLogin(), row.want) << row.reply.bytes.toStdString();
        EXPECT_EQ(server.requestsFor("/spel/aanmelden").size(), before) << "nothing is signed for a bad challenge";
    }
}

TEST_F(WereldLoginPeers, RefusesOddSignInAnswers)
{
    // Ends inside the open `link` string: each row that uses it adds the link's text and then the
    // closing quote and brace.
    const QByteArray ok = R"({"ok":true,"toestel":{"bewezen":false},"link":")";
    // A link is `/spel/in/` and exactly 43 characters more: 42, 44, a query, a final newline or a
    // full address are refused. Unlike the challenge's, this answer's `reden` becomes the
    // failure's text, with status 403 or with 200 and `ok` false; without one the status is named.
    // `ok` must be the boolean true, not the text "true".
    const struct {
        HttpTestReply reply;
        QString want;
    } rows[] = {
        {HttpTestReply::json(200, ok + "/spel/in/" + QByteArray(42, 'a') + "\"}"), "unexpected sign-in link"},
        {HttpTestReply::json(200, ok + "/spel/in/" + QByteArray(44, 'a') + "\"}"), "unexpected sign-in link"},
        {HttpTestReply::json(200, ok + "/spel/in/" + QByteArray(43, 'a') + "?x=1\"}"), "unexpected sign-in link"},
        {HttpTestReply::json(200, ok + "/spel/in/" + QByteArray(43, 'a') + "\\n\"}"), "unexpected sign-in link"},
        {HttpTestReply::json(200, ok + "https://elders.test/spel/in/" + QByteArray(43, 'a') + "\"}"), "unexpected sign-in link"},
        {HttpTestReply::json(200, R"({"ok":true})"), "unexpected sign-in link"},
        {HttpTestReply::json(403, R"({"reden":"this address has no passport"})", "Forbidden"), "this address has no passport"},
        {HttpTestReply::json(403, R"({})", "Forbidden"), "the world answered 403"},
        {HttpTestReply::json(200, R"({"ok":false,"reden":"too late"})"), "too late"},
        {HttpTestReply::json(200, R"({"ok":"true","link":"/spel/in/x"})"), "the world answered 200"},
        {HttpTestReply::json(200, R"([true])"), "the world answered 200"},
        {HttpTestReply::json(502, "<html>bad gateway</html>", "Bad Gateway"), "unreadable answer from the world"},
    };
    for (const auto &row : rows) {
        server.answer("/spel/aanmelden", row.reply);
        EXPECT_EQ(tryLogin(), row.want) << row.reply.bytes.toStdString();
    }
}

TEST_F(WereldLoginPeers, ReadsTheDeviceVerdict)
{
    const QByteArray link = "/spel/in/" + QByteArray(43, 'Z');
    const struct {
        // Starts with its own comma, as it is pasted straight after the link's closing quote.
        QByteArray toestel;   // the member as sent, or empty for none
        bool bewezen;
        // Without a usable `reden` a fixed text stands in. A `bewezen` that is not a boolean
        // counts as false while its `reden` is still read; when it is true, the `reden` is
        // dropped.
        std::optional<QString> reden;
    } rows[] = {
        {"", false, QStringLiteral("device proof exists only on Android")},
        {R"(,"toestel":{"bewezen":false,"reden":"no device proof on a desktop"})", false, QStringLiteral("no device proof on a desktop")},
        {R"(,"toestel":{"bewezen":false})", false, QStringLiteral("device proof exists only on Android")},
        {R"(,"toestel":"bewezen")", false, QStringLiteral("device proof exists only on Android")},
        {R"(,"toestel":{"bewezen":"true","reden":"not a boolean"})", false, QStringLiteral("not a boolean")},
        {R"(,"toestel":{"bewezen":true,"reden":"ignored"})", true, std::nullopt},
    };
    for (const auto &row : rows) {
        server.answer("/spel/aanmelden", HttpTestReply::json(200, R"({"ok":true,"link":")" + link + "\"" + row.toestel + "}"));
        // Stops the test here, since the lines below would otherwise read an empty `result` or the
        // previous row's.
        ASSERT_EQ(tryLogin(), QStringLiteral("ok")) << row.toestel.toStdString();
        EXPECT_EQ(result->link, QStringLiteral("https://world.test") + QString::fromLatin1(link));
        EXPECT_EQ(result->bewezen, row.bewezen) << row.toestel.toStdString();
        EXPECT_EQ(result->reden, row.reden) << row.toestel.toStdString();
    }
}

TEST_F(WereldLoginPeers, SignsTheServersChallengeWithTheCurrentAccount)
{
    restore();
    // A fixed time, so that the signed text can be rebuilt below.
    server.answer("/spel/uitdaging", HttpTestReply::json(200, loginChallenge("world.test", kNonce, "1765780123")));
    const auto signIn = test::await(WereldLogin::meldAan(*wallet));
    EXPECT_EQ(signIn.link, QStringLiteral("https://world.test") + QString::fromLatin1(WorldTestServer::signInPath()));
    EXPECT_FALSE(signIn.bewezen);

    const auto challenges = server.requestsFor("/spel/uitdaging");
    ASSERT_EQ(challenges.size(), 1);
    EXPECT_EQ(challenges[0].method, "GET");
    EXPECT_EQ(challenges[0].header("host"), "world.test");
    const auto posts = server.requestsFor("/spel/aanmelden");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].method, "POST");
    EXPECT_EQ(posts[0].header("host"), "world.test");
    EXPECT_EQ(posts[0].header("content-type"), "application/json");

    const QString address = wallet->address()->toLower();
    // The ordered kind keeps the members as sent. The plain one sorts its keys, and these three
    // would then pass in whatever order they came.
    const auto body = nlohmann::ordered_json::parse(posts[0].body.toStdString());
    std::vector<std::string> keys;
    for (const auto &[key, value] : body.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"adres", "nonce", "sig"}));
    EXPECT_EQ(QString::fromStdString(body["adres"]), address);
    EXPECT_EQ(QString::fromStdString(body["nonce"]), QString::fromLatin1(kNonce));
    // The signed text joins five parts with bars: a fixed prefix, the domain, the address in lower
    // case, the nonce and the time. The time is not in the posted body, so only the signature
    // shows that the server's own value was used.
    const QString claim = QStringLiteral("orvane-xr-login|world.test|") + address + QLatin1Char('|')
        + QString::fromLatin1(kNonce) + QStringLiteral("|1765780123");
    EXPECT_EQ(test::claimSigner(claim, QString::fromStdString(body["sig"])), address);
}

TEST_F(WereldLoginPeers, ALockedWalletSendsNothing)
{
    restore();
    wallet->lock();
    try {
        test::await(WereldLogin::meldAan(*wallet));
        // Without this the test would pass if no exception came.
        ADD_FAILURE() << "signed in while locked";
    } catch (const WereldFout &e) {
        EXPECT_EQ(e.reden(), QStringLiteral("unlock your wallet first (WALLET tab)"));
    }
    // Not even the challenge is asked for: the lock is noticed before the first request.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(WereldLoginPeers, AStoppedServerCannotBeReached)
{
    server.tls().stopListening();
    const QString text = tryLogin();
    // The words between the brackets are the network's own, so only the text around them is
    // checked.
    EXPECT_TRUE(text.startsWith(QStringLiteral("could not reach the world ("))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QLatin1Char(')'))) << text.toStdString();
    // The configuration keeps the port read in SetUp, so the sign-in below works only if the
    // server is back on that same port.
    ASSERT_TRUE(server.tls().listenAgain());
    EXPECT_EQ(tryLogin(), QStringLiteral("ok"));
}

// A client may send a request over a connection it opened before the server stopped (Chromium
// binds a request to any ready connection to the host, one opened for a page it dropped too): a
// stopped server answers nothing there, as one that went away would not.
TEST_F(WereldLoginPeers, AStoppedServerAnswersNoConnectionMadeBefore)
{
    QSslSocket client;
    // This socket does not know the test authority, and only the connection matters here.
    client.setPeerVerifyMode(QSslSocket::VerifyNone);
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port());
    // The handshake has to be over before the server stops, or this would not be a connection made
    // before.
    WAIT_FOR(client.isEncrypted(), 10000);
    server.tls().stopListening();
    // A complete request, blank line included, so that silence cannot come from the server waiting
    // for more.
    client.write("GET /made-before HTTP/1.1\r\nHost: world.test\r\n\r\n");
    // Once the connection has closed no answer can still arrive, so the empty read below is final.
    WAIT_FOR(client.state() == QAbstractSocket::UnconnectedState, 10000);
    EXPECT_EQ(client.readAll(), QByteArray());
    EXPECT_TRUE(server.requestsFor("/made-before").isEmpty());
    ASSERT_TRUE(server.tls().listenAgain());
    EXPECT_EQ(tryLogin(), QStringLiteral("ok"));
}

TEST_F(WereldLoginPeers, AnUntrustedCertificateIsNotAccepted)
{
    // A copy of the configuration in force, so the missing root is the only difference from the
    // sign-ins that succeed.
    Config c = Config::current();
    c.extraRoots.clear();
    Config::Override untrusted(c);
    const QString text = tryLogin();
    EXPECT_TRUE(text.startsWith(QStringLiteral("could not reach the world ("))) << text.toStdString();
    // The handshake fails before any HTTP is sent, so the server has no request to record.
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
} // namespace qm

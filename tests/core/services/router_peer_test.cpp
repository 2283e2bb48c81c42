// The own-chain router against real local peers: an HTTP server standing in for the local node,
// another for the node's onion service (reached through our SOCKS5 test proxy, which records the
// circuit name of every connection, or straight), and an HTTPS relay with a certificate made for
// the run. The back-off runs on a fixed clock.

#include "services/api_service.h"

#include "config/config.h"
#include "crypto/keccak.h"
#include "platform/clock.h"
#include "services/bevriezing.h"

#include "await.h"
#include "failure.h"
#include "http_test_server.h"
#include "socks_test_server.h"
#include "tls_test_server.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;
using namespace std::chrono_literals;

namespace {

const QString nodeOnion = QStringLiteral("qmnodeqmnodeqmnodeqmnodeqmnodeqmnodeqmnodeqmnodeqmnode56.onion");
const QString devicePass = QStringLiteral("device-pass-1");
const QByteArray nodeKey = "node-key-7";
const std::string address = "0x00000000000000000000000000000000000000aa";
const std::int64_t t0 = 1'700'000'000'000;

HttpTestHandler answer(const QByteArray &body)
{
    return [body](const HttpTestRequest &) { return HttpTestReply::json(200, body); };
}

const QByteArray nullResult = R"({"jsonrpc":"2.0","id":1,"result":null})";

struct RouteState {
    std::optional<QString> laatsteWeg;
    bool viaOnion;
    bool onionBruikbaar;
    QString onionFout;
    std::optional<std::int64_t> onionPauzeTot;
    bool torAanwezig;

    static RouteState now()
    {
        return {ApiService::laatsteWeg, ApiService::viaOnion, ApiService::onionBruikbaar,
                ApiService::onionFout, ApiService::onionPauzeTot, ApiService::torAanwezig};
    }
    bool operator==(const RouteState &) const = default;
};

class RouterPeers : public ::testing::Test {
protected:
    RouterPeers() : local(answer(nullResult)), onionNode(answer(nullResult)), relay(answer(nullResult)), useClock(clock)
    {
        ApiService::resetProcessState();
        ApiService::_onionHerhaalNa = 1ms;
        socks.route(nodeOnion, onionNode.port());
        config = Config::defaults();
        config.localHost = QStringLiteral("127.0.0.1");
        config.nodePort = local.port();
        config.relayUrl = QStringLiteral("https://127.0.0.1:%1").arg(relay.port());
        config.extraRoots = {relay.certificates().ca};
        config.socksHost = QStringLiteral("127.0.0.1");
        config.socksPort = socks.port();
        config.nodeKeyFile = dir.filePath(QStringLiteral("network.key"));
        use.emplace(config);
    }
    ~RouterPeers() override { ApiService::resetProcessState(); }

    void reconfigure(const std::function<void(Config &)> &change)
    {
        use.reset();
        change(config);
        use.emplace(config);
    }

    void writeNodeKey(const QByteArray &text)
    {
        QFile file(config.nodeKeyFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    static void torOn(const QString &adres = nodeOnion)
    {
        ApiService::onionAdres = adres;
        ApiService::ketenPas = SecretString(devicePass);
    }

    QCoro::Task<Json> balance(bool verborgen = false)
    {
        return api._qmRpc(QStringLiteral("eth_getBalance"), Json::array({address, "latest"}), std::nullopt,
                          QStringLiteral("/"), verborgen);
    }

    std::size_t socksConnections() const { return socks.connections().size(); }

    FixedClock clock{t0};
    Clock::Override useClock;
    QTemporaryDir dir;
    HttpTestServer local;
    HttpTestServer onionNode;
    TlsTestServer relay;
    SocksTestServer socks;
    Config config;
    std::optional<Config::Override> use;
    ApiService api{QStringLiteral("vps.test")};
};

// ---- the local node ----

TEST_F(RouterPeers, LocalAnswerIsReturnedAndChangesNoRouteState)
{
    writeNodeKey("  " + nodeKey + "\n");
    torOn();
    local.setHandler(answer(R"({"jsonrpc":"2.0","id":1,"result":"0x10"})"));
    const RouteState before = RouteState::now();
    EXPECT_EQ(await(balance()), Json("0x10"));
    EXPECT_EQ(RouteState::now(), before);
    EXPECT_EQ(socksConnections(), 0u);
    EXPECT_TRUE(relay.requests().isEmpty());
    ASSERT_EQ(local.requests().size(), 1);
    const HttpTestRequest &request = local.requests().first();
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.path, QByteArray("/"));
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(request.header("X-QM-Key"), nodeKey);   // the node key, trimmed; never the device pass
    EXPECT_EQ(request.body,
              QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"eth_getBalance","params":["0x00000000000000000000000000000000000000aa","latest"]})"));
}

TEST_F(RouterPeers, NodeKeyFileIsReadOnce)
{
    local.setHandler(answer(R"({"jsonrpc":"2.0","id":1,"result":"0x1"})"));
    await(balance());
    writeNodeKey(nodeKey);   // made after the first call: no effect until the next start
    await(balance());
    ASSERT_EQ(local.requests().size(), 2);
    for (const auto &request : local.requests()) {
        EXPECT_TRUE(request.header("X-QM-Key").isEmpty());
        EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    }
}

TEST_F(RouterPeers, LocalChainErrorGoesToTheCallerAtOnce)
{
    torOn();
    local.setHandler(answer(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"keten bevroren op blok 5"}})"));
    const RouteState before = RouteState::now();
    EXPECT_EQ(failure<ChainRpcError>(balance()), ketenFoutVoorMensen(QStringLiteral("keten bevroren op blok 5")));
    EXPECT_NE(ketenFoutVoorMensen(QStringLiteral("keten bevroren op blok 5")), QStringLiteral("keten bevroren op blok 5"));
    EXPECT_EQ(RouteState::now(), before);
    EXPECT_EQ(socksConnections(), 0u);
    EXPECT_TRUE(relay.requests().isEmpty());
}

TEST_F(RouterPeers, LocalAnswersThatAreNoResultGoOnToTheRelay)
{
    const QByteArray cases[] = {
        nullResult,
        R"({"jsonrpc":"2.0","id":1})",
        R"({"jsonrpc":"2.0","id":1,"error":"busy"})",
        R"(["not", "an", "object"])",
        "not json at all",
    };
    relay.setHandler(answer(R"({"jsonrpc":"2.0","id":1,"result":"0x2"})"));
    for (const QByteArray &body : cases) {
        ApiService::laatsteWeg.reset();
        local.setHandler(answer(body));
        const auto asked = relay.requests().size();
        EXPECT_EQ(await(balance()), Json("0x2")) << body.constData();
        EXPECT_EQ(relay.requests().size(), asked + 1);
        EXPECT_EQ(ApiService::laatsteWeg, QStringLiteral("relay"));
    }
    const HttpTestRequest &request = relay.requests().last();
    EXPECT_EQ(request.path, QByteArray("/quenmark/rpc"));
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    EXPECT_TRUE(request.header("X-QM-Key").isEmpty());
}

TEST_F(RouterPeers, LocalNodeDownGoesOnToTheRelay)
{
    reconfigure([](Config &c) { c.nodePort = closedPort(); });
    relay.setHandler(answer(R"({"jsonrpc":"2.0","id":1,"result":"0x3"})"));
    EXPECT_EQ(await(balance()), Json("0x3"));
}

// ---- the relay ----

TEST_F(RouterPeers, RelayNullIsReturnedAndTheLocalNodeIsSkippedAfterwards)
{
    ApiService::viaOnion = true;
    EXPECT_EQ(await(balance()), Json());
    EXPECT_EQ(ApiService::laatsteWeg, QStringLiteral("relay"));
    EXPECT_FALSE(ApiService::viaOnion);
    EXPECT_EQ(local.requests().size(), 1);
    relay.setHandler(answer(R"("0x5")"));   // a bare value is the result itself
    EXPECT_EQ(await(balance()), Json("0x5"));
    EXPECT_EQ(local.requests().size(), 1);
    EXPECT_EQ(relay.requests().size(), 2);
}

TEST_F(RouterPeers, RelayChainErrorsKeepTheRouteState)
{
    const struct {
        QByteArray body;
        QString text;
    } cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"nonce too low"}})", QStringLiteral("nonce too low")},
        {R"({"jsonrpc":"2.0","id":1,"error":"relay says no"})", QStringLiteral("relay says no")},
        {R"({"error":{"message":"keten bevroren op blok 9"}})", ketenFoutVoorMensen(QStringLiteral("keten bevroren op blok 9"))},
    };
    for (const auto &c : cases) {
        relay.setHandler(answer(c.body));
        EXPECT_EQ(failure<ChainRpcError>(balance()), c.text);
        EXPECT_EQ(ApiService::laatsteWeg, std::nullopt);
    }
}

TEST_F(RouterPeers, UnreachableRelayFailsWithTheTransportError)
{
    reconfigure([](Config &c) { c.relayUrl = QStringLiteral("https://127.0.0.1:%1").arg(closedPort()); });
    const RouteState before = RouteState::now();
    EXPECT_FALSE(failure<HttpError>(balance()).isEmpty());
    EXPECT_EQ(RouteState::now(), before);
}

// ---- the onion ----

TEST_F(RouterPeers, OnionAnswerMarksTheOnionRoute)
{
    torOn();
    ApiService::onionFout = QStringLiteral("old failure");
    onionNode.setHandler(answer(R"({"jsonrpc":"2.0","id":1,"result":"0x7"})"));
    QSignalSpy presence(&ApiService::torAanwezigMelder(), &BoolMelder::changed);
    EXPECT_EQ(await(balance()), Json("0x7"));
    EXPECT_EQ(RouteState::now(), (RouteState{QStringLiteral("onion"), true, true, QString(), std::nullopt, true}));
    EXPECT_EQ(presence.count(), 1);
    EXPECT_EQ(ApiService::torGepeildOp, t0);
    EXPECT_TRUE(relay.requests().isEmpty());

    ASSERT_EQ(socksConnections(), 1u);
    const auto &connection = socks.connections().front();
    EXPECT_EQ(connection.host, nodeOnion.toUtf8());
    EXPECT_EQ(connection.port, 8645);
    EXPECT_EQ(connection.user, ApiService::automatischeKring(QStringLiteral("eth_getBalance"),
                                                            Json::array({address, "latest"}), ApiService::_kringZout())
                                   ->toUtf8());
    ASSERT_EQ(onionNode.requests().size(), 1);
    EXPECT_EQ(onionNode.requests().first().header("X-QM-Key"), devicePass.toUtf8());   // the pass, never the node key

    // An onion answer does not keep later calls off the local node.
    local.setHandler(answer(R"({"jsonrpc":"2.0","id":1,"result":"0x8"})"));
    EXPECT_EQ(await(balance()), Json("0x8"));
}

TEST_F(RouterPeers, OnionFailureBacksOffAndFallsToTheRelay)
{
    torOn();
    ApiService::viaOnion = true;
    socks.behaviour().replyCode = 5;
    relay.setHandler(answer(R"({"jsonrpc":"2.0","id":1,"result":"0x4"})"));
    EXPECT_EQ(await(balance()), Json("0x4"));
    EXPECT_EQ(socksConnections(), 2u);   // the first attempt and its one retry
    EXPECT_EQ(RouteState::now(), (RouteState{QStringLiteral("relay"), false, true, _socksFout(5), t0 + 60'000, false}));
    EXPECT_EQ(ApiService::torGepeildOp, std::nullopt);   // presence is not recorded by this failure
}

TEST_F(RouterPeers, ChainErrorOverTheOnionIsAnOnionFailureWithoutRetry)
{
    torOn();
    onionNode.setHandler(answer(R"({"jsonrpc":"2.0","id":1,"error":{"message":"nonce too low"}})"));
    relay.setHandler(answer(R"({"jsonrpc":"2.0","id":1,"result":"0x4"})"));
    EXPECT_EQ(await(balance()), Json("0x4"));
    EXPECT_EQ(socksConnections(), 1u);
    EXPECT_EQ(ApiService::onionFout, QStringLiteral("nonce too low"));
    EXPECT_TRUE(ApiService::onionBruikbaar);
    EXPECT_EQ(ApiService::onionPauzeTot, t0 + 60'000);

    // Forced, the same refusal reaches the caller as ChainRpcError.
    EXPECT_EQ(failure<ChainRpcError>(balance(true)), QStringLiteral("nonce too low"));
}

TEST_F(RouterPeers, BackOffKeepsNormalCallsOffTheOnionButNotForcedOnes)
{
    torOn();
    ApiService::onionPauzeTot = t0 + 30'000;
    ApiService::viaOnion = true;
    onionNode.setHandler(answer(R"({"jsonrpc":"2.0","id":1,"result":"0x9"})"));
    relay.setHandler(answer(R"({"jsonrpc":"2.0","id":1,"result":"0x1"})"));

    EXPECT_EQ(await(balance()), Json("0x1"));          // during the back-off: the relay
    EXPECT_EQ(socksConnections(), 0u);
    EXPECT_FALSE(ApiService::viaOnion);
    EXPECT_EQ(ApiService::onionPauzeTot, t0 + 30'000);

    EXPECT_EQ(await(balance(true)), Json("0x9"));      // a hidden call ignores it
    EXPECT_EQ(socksConnections(), 1u);
    EXPECT_EQ(ApiService::onionPauzeTot, std::nullopt);
    EXPECT_EQ(local.requests().size(), 1);             // the hidden call never asked the local node

    // The back-off ends on the clock.
    ApiService::onionPauzeTot = t0 + 30'000;
    ApiService::laatsteWeg.reset();
    clock.advance(30s);
    EXPECT_EQ(await(balance()), Json("0x9"));
    EXPECT_EQ(socksConnections(), 2u);
}

TEST_F(RouterPeers, NeitherWayInMakesTheOnionUnusableUntilAForcedCallAnswers)
{
    const quint16 noSocks = closedPort();
    const quint16 noOnion = closedPort();
    reconfigure([&](Config &c) {
        c.socksPort = noSocks;
        c.nodeOnionPort = noOnion;
    });
    torOn(QStringLiteral("127.0.0.1"));   // the direct path then connects to loopback
    ApiService::_zetTorAanwezig(true);
    QSignalSpy presence(&ApiService::torAanwezigMelder(), &BoolMelder::changed);
    relay.setHandler(answer(R"({"jsonrpc":"2.0","id":1,"result":"0x6"})"));

    EXPECT_EQ(await(balance()), Json("0x6"));
    const QString fout = ApiService::onionFout;
    EXPECT_TRUE(fout.startsWith(QStringLiteral("neither way in worked. Through the SOCKS port: no Tor on 127.0.0.1:%1 — is Orbot running? (")
                                    .arg(noSocks)))
        << fout.toStdString();
    EXPECT_TRUE(fout.contains(QStringLiteral(". Straight to the onion: no route to that onion address -- is Orbot connected, with this app in its tunnel? (")))
        << fout.toStdString();
    EXPECT_TRUE(fout.endsWith(QStringLiteral(
        "). In Orbot either turn VPN mode OFF (that brings back port 9050) or leave it ON with this app in its tunnel — half of each is what does not work.")))
        << fout.toStdString();
    EXPECT_FALSE(fout.contains(QStringLiteral("Choose apps")));   // the lookup did not fail
    EXPECT_FALSE(ApiService::onionBruikbaar);
    EXPECT_FALSE(ApiService::torAanwezig);
    EXPECT_EQ(presence.count(), 1);
    EXPECT_EQ(ApiService::onionPauzeTot, t0 + 60'000);
    EXPECT_EQ(ApiService::laatsteWeg, QStringLiteral("relay"));

    // Tor comes back. After the back-off, normal calls still stay off the onion ...
    reconfigure([&](Config &c) { c.socksPort = socks.port(); });
    socks.route(QStringLiteral("127.0.0.1"), onionNode.port());
    onionNode.setHandler(answer(R"({"jsonrpc":"2.0","id":1,"result":"0xa"})"));
    clock.advance(61s);
    EXPECT_EQ(await(balance()), Json("0x6"));
    EXPECT_EQ(socksConnections(), 0u);
    // ... until a forced call answers over it, which makes it usable for all calls again.
    EXPECT_EQ(await(balance(true)), Json("0xa"));
    EXPECT_TRUE(ApiService::onionBruikbaar);
    EXPECT_TRUE(ApiService::torAanwezig);
    ApiService::laatsteWeg = QStringLiteral("relay");
    EXPECT_EQ(await(balance()), Json("0xa"));
    EXPECT_EQ(socksConnections(), 2u);
}

TEST_F(RouterPeers, WithoutASocksPortTheOnionIsReachedStraight)
{
    reconfigure([&](Config &c) {
        c.socksPort = closedPort();
        c.nodeOnionPort = onionNode.port();
    });
    torOn(QStringLiteral("127.0.0.1"));
    onionNode.setHandler(answer(R"({"jsonrpc":"2.0","id":1,"result":"0xb"})"));
    EXPECT_EQ(await(balance()), Json("0xb"));
    EXPECT_EQ(ApiService::laatsteWeg, QStringLiteral("onion"));
    ASSERT_EQ(onionNode.requests().size(), 1);
    EXPECT_EQ(onionNode.requests().first().header("X-QM-Key"), devicePass.toUtf8());

    // A refusal on the straight path is a plain error with the node's own words.
    onionNode.setHandler(answer(R"({"jsonrpc":"2.0","id":1,"error":{"message":"keten bevroren op blok 3"}})"));
    try {
        await(balance(true));
        ADD_FAILURE() << "no failure";
    } catch (const ChainRpcError &) {
        ADD_FAILURE() << "a refusal on the straight path is not a ChainRpcError";
    } catch (const Error &e) {
        EXPECT_EQ(e.text(), QStringLiteral("keten bevroren op blok 3"));
    }
    EXPECT_EQ(ApiService::onionFout, QStringLiteral("keten bevroren op blok 3"));
    EXPECT_TRUE(ApiService::onionBruikbaar);
}

// ---- forced calls ----

TEST_F(RouterPeers, TorOnlyWithoutOnionAddressSendsNothing)
{
    ApiService::torAlleen = true;
    EXPECT_EQ(failure<OnionException>(balance()),
              QStringLiteral("this must go through Tor, and this device has no onion address or pass yet"));
    ApiService::torAlleen = false;
    EXPECT_EQ(failure<OnionException>(balance(true)),
              QStringLiteral("this must go through Tor, and this device has no onion address or pass yet"));
    EXPECT_TRUE(local.requests().isEmpty());
    EXPECT_TRUE(relay.requests().isEmpty());
    EXPECT_EQ(socksConnections(), 0u);
}

TEST_F(RouterPeers, ForcedOnionFailureReachesTheCallerAfterOneRetry)
{
    torOn();
    ApiService::torAlleen = true;
    socks.behaviour().replyCode = 1;
    EXPECT_EQ(failure<OnionException>(balance()), _socksFout(1));
    EXPECT_EQ(socksConnections(), 2u);
    EXPECT_EQ(ApiService::onionPauzeTot, t0 + 60'000);
    EXPECT_EQ(ApiService::onionFout, _socksFout(1));
    EXPECT_TRUE(local.requests().isEmpty());
    EXPECT_TRUE(relay.requests().isEmpty());
}

// ---- circuits ----

TEST_F(RouterPeers, OneCircuitPerTransactionAndPerAddress)
{
    torOn();
    const QString raw = QStringLiteral("0xf86b8085e8d4a51000825208");
    const std::string hash = "0x" + bytesToHexStd(keccak256(hexToBytes(raw.mid(2))));
    onionNode.setHandler([&](const HttpTestRequest &request) {
        const Json body = Json::parse(request.body.toStdString());
        if (body["method"] == "eth_sendRawTransaction")
            return HttpTestReply::json(200, QByteArray::fromStdString(R"({"jsonrpc":"2.0","id":1,"result":")" + hash + "\"}"));
        return HttpTestReply::json(200, R"({"jsonrpc":"2.0","id":1,"result":{"status":"0x1"}})");
    });
    EXPECT_EQ(await(api._qmRpc(QStringLiteral("eth_sendRawTransaction"), Json::array({raw.toStdString()}),
                               std::nullopt, QStringLiteral("/"), true)),
              Json(hash));
    for (int poll = 0; poll < 2; ++poll)
        await(api._qmRpc(QStringLiteral("eth_getTransactionReceipt"), Json::array({hash}), std::nullopt,
                         QStringLiteral("/"), true));
    await(balance(true));
    await(api._qmRpc(QStringLiteral("eth_getTransactionCount"), Json::array({address, "pending"}), std::nullopt,
                     QStringLiteral("/"), true));
    await(api._qmRpc(QStringLiteral("eth_blockNumber"), Json::array(), std::nullopt, QStringLiteral("/"), true));
    await(api._qmRpc(QStringLiteral("eth_chainId"), Json::array(), QStringLiteral("qm-given"), QStringLiteral("/"), true));

    const QList<QByteArray> users = socks.users();
    ASSERT_EQ(users.size(), 7);
    EXPECT_FALSE(users[0].isEmpty());
    EXPECT_EQ(users[1], users[0]);   // the receipt polls ride the send's circuit
    EXPECT_EQ(users[2], users[0]);
    EXPECT_FALSE(users[3].isEmpty());
    EXPECT_NE(users[3], users[0]);   // the address has its own
    EXPECT_EQ(users[4], users[3]);
    EXPECT_TRUE(users[5].isEmpty()); // no tag, no circuit name: the plain greeting
    EXPECT_EQ(socks.connections()[5].methods, QByteArray(1, '\0'));
    EXPECT_EQ(users[6], QByteArray("qm-given"));
}

// ---- evmd calls stay out of the own chain's routes ----

TEST_F(RouterPeers, RuzaCallsNeverTouchTheLocalNodeOrTheRelay)
{
    torOn();
    HttpTestServer evmd(answer(R"({"jsonrpc":"2.0","id":1,"result":"0x137b1"})"));
    reconfigure([&](Config &c) { c.evmdPublicUrl = QStringLiteral("http://127.0.0.1:%1/").arg(evmd.port()); });
    ApiService::onionPauzeTot = t0 + 5'000;
    const RouteState before = RouteState::now();
    try {
        await(api._qmRpc(QStringLiteral("eth_blockNumber"), Json::array(), std::nullopt, QStringLiteral("/ruza")));
    } catch (const std::exception &) {
        // whatever the evmd routes make of it, the own chain's routes stay untouched
    }
    EXPECT_TRUE(local.requests().isEmpty());
    EXPECT_TRUE(relay.requests().isEmpty());
    EXPECT_EQ(RouteState::now(), before);
}

} // namespace

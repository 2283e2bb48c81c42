// The own-chain router against real local peers: an HTTP server standing in for the local node,
// another for the node's onion service (reached through our SOCKS5 test proxy, which records the
// circuit name of every connection, or straight), and an HTTPS relay with a certificate made for
// the run. The back-off runs on a fixed clock.

#include "services/api_service.h"

#include "base/process_end.h"
#include "config/config.h"
#include "crypto/keccak.h"
#include "platform/clock.h"
#include "platform/network_interfaces.h"
#include "services/bevriezing.h"

#include "await.h"
#include "failure.h"
#include "http_test_server.h"
#include "socks_test_server.h"
#include "tls_test_server.h"
#include "wait.h"

#include <QCryptographicHash>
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
// What a node says that is no JSON-RPC answer at all: the router goes on to the next route.
const QByteArray notAnAnswer = "node not ready";

// The hash a raw transaction is known by.
QString hashOf(const QString &raw)
{
    return QStringLiteral("0x") + bytesToHex(keccak256(hexToBytes(raw.mid(2))));
}

// The JSON-RPC method of a request body.
std::string methodOf(const HttpTestRequest &request)
{
    const auto body = nlohmann::json::parse(request.body.toStdString(), nullptr, false);
    return body.is_object() ? body.value("method", std::string()) : std::string();
}

// Sees every host name the transport is asked to connect to.
struct HostsSeen {
    HostsSeen() { zetVerbindWaarnemer([this](const QString &host) { hosts << host; }); }
    ~HostsSeen() { zetVerbindWaarnemer({}); }
    QStringList onionNames() const
    {
        QStringList out;
        for (const QString &h : hosts)
            if (isOnionNaam(h))
                out << h;
        return out;
    }
    QStringList hosts;
};

class FixedInterfaces final : public NetworkInterfaces {
public:
    std::optional<QStringList> names() const override { return list; }
    std::optional<QStringList> list;
};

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
    RouterPeers() : local(answer(notAnAnswer)), onionNode(answer(nullResult)), relay(answer(nullResult)), useClock(clock)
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

    QCoro::Task<Json> balance(Route route = Route::ordinary)
    {
        return api._qmRpc(QStringLiteral("eth_getBalance"), Json::array({address, "latest"}), route);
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

TEST_F(RouterPeers, LocalNullResultIsTheAnswer)
{
    // A pending receipt: the local node's null is its answer, not a reason to ask the relay.
    torOn();
    local.setHandler(answer(nullResult));
    EXPECT_EQ(await(balance()), Json());
    EXPECT_EQ(await(api._qmRpc(QStringLiteral("eth_getTransactionReceipt"), Json::array({"0x01"}), Route::ordinary)), Json());
    EXPECT_EQ(local.requests().size(), 2);
    EXPECT_TRUE(relay.requests().isEmpty());
    EXPECT_EQ(socksConnections(), 0u);
    EXPECT_EQ(ApiService::laatsteWeg, std::nullopt);
}

TEST_F(RouterPeers, LocalAnswersThatAreNoResultGoOnToTheRelay)
{
    const QByteArray cases[] = {
        R"({"jsonrpc":"2.0","id":1})",
        R"({"jsonrpc":"2.0","id":1,"error":"busy"})",
        R"(["not", "an", "object"])",
        "not json at all",
        // A document the parser would end at the NUL, with more behind it.
        QByteArray(R"({"jsonrpc":"2.0","id":1,"result":"0x9"})") + '\0' + R"({"result":"0x8"})",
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

TEST_F(RouterPeers, ACallOutlivesTheServiceThatWasAsked)
{
    // A screen's service goes while its read waits on the local node; the read still ends with
    // the next route's answer (the router keeps nothing of the service).
    auto asked = std::make_unique<ApiService>(QStringLiteral("vps.test"));
    local.setHandler([&](const HttpTestRequest &) {
        asked.reset();
        return HttpTestReply::json(200, notAnAnswer);
    });
    relay.setHandler(answer(R"({"jsonrpc":"2.0","id":1,"result":"0x4"})"));
    auto call = asked->_qmRpc(QStringLiteral("eth_getBalance"), Json::array({address, "latest"}), Route::ordinary);
    EXPECT_EQ(await(std::move(call)), Json("0x4"));
    EXPECT_EQ(asked, nullptr);
    EXPECT_EQ(relay.requests().size(), 1);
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

    // An onion answer does not keep later calls off the local node, and the mark follows the
    // route of the last call: the local node's answer went by no onion.
    local.setHandler(answer(R"({"jsonrpc":"2.0","id":1,"result":"0x8"})"));
    EXPECT_EQ(await(balance()), Json("0x8"));
    EXPECT_FALSE(ApiService::viaOnion);
    // Nor did its refusal, after another call that fell back to the onion.
    local.setHandler(answer(notAnAnswer));
    EXPECT_EQ(await(balance()), Json("0x7"));
    EXPECT_TRUE(ApiService::viaOnion);
    local.setHandler(answer(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"nonce too low"}})"));
    EXPECT_EQ(failure<ChainRpcError>(balance()), QStringLiteral("nonce too low"));
    EXPECT_FALSE(ApiService::viaOnion);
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

TEST_F(RouterPeers, ChainErrorOverTheOnionIsTheChainsAnswer)
{
    torOn();
    ApiService::viaOnion = true;
    onionNode.setHandler(answer(R"({"jsonrpc":"2.0","id":1,"error":{"message":"nonce too low"}})"));
    relay.setHandler(answer(R"({"jsonrpc":"2.0","id":1,"result":"0x4"})"));
    const RouteState before = RouteState::now();
    EXPECT_EQ(failure<ChainRpcError>(balance()), QStringLiteral("nonce too low"));
    EXPECT_EQ(socksConnections(), 1u);                 // no retry
    EXPECT_TRUE(relay.requests().isEmpty());           // never sent to another route
    EXPECT_EQ(RouteState::now(), before);              // no back-off, viaOnion kept

    // Forced, the same.
    EXPECT_EQ(failure<ChainRpcError>(balance(Route::torOnly)), QStringLiteral("nonce too low"));
    EXPECT_EQ(ApiService::onionPauzeTot, std::nullopt);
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

    EXPECT_EQ(await(balance(Route::torOnly)), Json("0x9"));      // a hidden call ignores it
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
        c.onionDirect = true;   // the user has said Tor is the system's network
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
    EXPECT_EQ(await(balance(Route::torOnly)), Json("0xa"));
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
        c.onionDirect = true;
    });
    torOn(QStringLiteral("127.0.0.1"));
    onionNode.setHandler(answer(R"({"jsonrpc":"2.0","id":1,"result":"0xb"})"));
    EXPECT_EQ(await(balance()), Json("0xb"));
    EXPECT_EQ(ApiService::laatsteWeg, QStringLiteral("onion"));
    ASSERT_EQ(onionNode.requests().size(), 1);
    EXPECT_EQ(onionNode.requests().first().header("X-QM-Key"), devicePass.toUtf8());

    // A refusal on the straight path is the chain's answer too: at once, no back-off.
    onionNode.setHandler(answer(R"({"jsonrpc":"2.0","id":1,"error":{"message":"keten bevroren op blok 3"}})"));
    EXPECT_EQ(failure<ChainRpcError>(balance(Route::torOnly)), ketenFoutVoorMensen(QStringLiteral("keten bevroren op blok 3")));
    EXPECT_TRUE(ApiService::onionFout.isEmpty());
    EXPECT_EQ(ApiService::onionPauzeTot, std::nullopt);
    EXPECT_TRUE(relay.requests().isEmpty());
}

TEST_F(RouterPeers, WithoutTheDirectSettingNoSocksPortIsNoTor)
{
    reconfigure([&](Config &c) {
        c.socksPort = closedPort();
        c.nodeOnionPort = onionNode.port();
    });
    HostsSeen seen;
    torOn();
    relay.setHandler(answer(R"({"jsonrpc":"2.0","id":1,"result":"0xc"})"));
    EXPECT_EQ(await(balance()), Json("0xc"));
    EXPECT_TRUE(ApiService::onionFout.startsWith(QStringLiteral("no Tor on 127.0.0.1:"))) << ApiService::onionFout.toStdString();
    EXPECT_TRUE(onionNode.requests().isEmpty());
    EXPECT_TRUE(seen.onionNames().isEmpty()) << seen.onionNames().join(u',').toStdString();
}

// Tor-only with the SOCKS port closed and no word of a VPN-style Tor: over many router calls, feed
// polls (snapshot, health, the route probe) and Tor watch ticks, no onion name is handed to the
// system and nothing goes to the local node, the relay or the server.
TEST_F(RouterPeers, TorOnlyWithoutTorSendsNothingAndLooksUpNoOnionName)
{
    TlsTestServer server([](const HttpTestRequest &) { return HttpTestReply::json(200, R"({"nodes":{}})"); });
    reconfigure([&](Config &c) {
        c.socksPort = closedPort();
        c.evmdOnionHost = QStringLiteral("evmdevmdevmdevmdevmdevmdevmdevmdevmdevmdevmdevmdevmdevmd.onion");
        c.evmdPublicUrl = QStringLiteral("https://127.0.0.1:%1/").arg(relay.port());
        c.serverPort = server.port();
        c.serverCertSha256 = QString::fromLatin1(
            QCryptographicHash::hash(server.certificates().server.toDer(), QCryptographicHash::Sha256).toHex());
    });
    FixedInterfaces tunnel;
    tunnel.list = QStringList{QStringLiteral("lo"), QStringLiteral("tun0")};
    NetworkInterfaces::Override useInterfaces(tunnel);
    HostsSeen seen;
    torOn();
    ApiService::torAlleen = true;
    ApiService api127(QStringLiteral("127.0.0.1"));

    for (int tick = 0; tick < 12; ++tick) {
        EXPECT_TRUE(failure<OnionException>(balance()).startsWith(QStringLiteral("no Tor on")));
        EXPECT_FALSE(failure<OnionException>(api127.quenmarkSnapshot()).isEmpty());
        EXPECT_THROW(await(api127.quenmarkHealth()), OnionException);
        EXPECT_THROW(await(api127.quenmarkHeight(Route::ordinary)), OnionException);    // the feed's route probe
        EXPECT_THROW(await(api127.ruzaRpc(QStringLiteral("eth_chainId"), Json::array(), Route::ordinary)), OnionException);
        EXPECT_FALSE(await(ApiService::peilTor()));
        tunnel.list = tick % 2 ? std::nullopt : std::optional<QStringList>(QStringList{QStringLiteral("wg0")});
        clock.advance(3s);
    }
    EXPECT_TRUE(seen.onionNames().isEmpty()) << seen.onionNames().join(u',').toStdString();
    EXPECT_TRUE(local.requests().isEmpty());
    EXPECT_TRUE(relay.requests().isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(onionNode.requests().isEmpty());
}

// ---- sends ----

// A send whose answer was lost on one route is looked up by its hash on the next before the same
// bytes go out again.
TEST_F(RouterPeers, ALostSendIsLookedUpBeforeTheNextRouteSendsIt)
{
    const QString raw = QStringLiteral("0xf86b0185");
    const QString hash = hashOf(raw);
    const auto send = [&] {
        return api._qmRpc(QStringLiteral("eth_sendRawTransaction"), Json::array({raw.toStdString()}), Route::ordinary);
    };
    const QByteArray known = QByteArray(R"({"jsonrpc":"2.0","id":1,"result":{"hash":")") + hash.toUtf8() + "\"}}";

    // The local node broke off; the relay knows the transaction: that is the answer, not sent again.
    relay.setHandler([&](const HttpTestRequest &r) {
        return HttpTestReply::json(200, methodOf(r) == "eth_getTransactionByHash"
                                            ? known
                                            : QByteArray(R"({"jsonrpc":"2.0","id":1,"error":{"message":"already known"}})"));
    });
    EXPECT_EQ(await(send()), Json(hash.toStdString()));
    ASSERT_EQ(relay.requests().size(), 1);
    EXPECT_EQ(methodOf(relay.requests()[0]), "eth_getTransactionByHash");

    // The relay does not know it: then it is sent.
    ApiService::laatsteWeg.reset();
    relay.setHandler([&](const HttpTestRequest &r) {
        return HttpTestReply::json(200, methodOf(r) == "eth_getTransactionByHash"
                                            ? nullResult
                                            : R"({"jsonrpc":"2.0","id":1,"result":")" + hash.toUtf8() + "\"}");
    });
    EXPECT_EQ(await(send()), Json(hash.toStdString()));
    ASSERT_EQ(relay.requests().size(), 3);
    EXPECT_EQ(methodOf(relay.requests()[1]), "eth_getTransactionByHash");
    EXPECT_EQ(methodOf(relay.requests()[2]), "eth_sendRawTransaction");

    // Over the onion: the first attempt's answer is lost (the service fails it), the retry asks
    // first and finds it.
    ApiService::laatsteWeg.reset();
    torOn();
    int sends = 0;
    onionNode.setHandler([&](const HttpTestRequest &r) {
        if (methodOf(r) == "eth_sendRawTransaction") {
            ++sends;
            return HttpTestReply::json(502, "gateway lost it");
        }
        return HttpTestReply::json(200, known);
    });
    EXPECT_EQ(await(api._qmRpc(QStringLiteral("eth_sendRawTransaction"), Json::array({raw.toStdString()}), Route::torOnly,
                               std::nullopt, QStringLiteral("/"))),
              Json(hash.toStdString()));
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(ApiService::laatsteWeg, QStringLiteral("onion"));
    EXPECT_EQ(relay.requests().size(), 3);
}

// The program's end cuts a send short on the local node. It does not go on by the onion or the
// relay while the program ends (the same bytes again, on a route the end cannot stop, so that
// the end would wait for it or leave it going): the caller hears that the app is closing, and a
// call begun meanwhile goes nowhere. Once the end is over, calls go as before.
TEST_F(RouterPeers, WhatTheProgramsEndCutsShortGoesNoOtherWay)
{
    torOn();
    local.setHandler([](const HttpTestRequest &) { return HttpTestReply{QByteArray(), false}; });
    const QString raw = QStringLiteral("0xf86b0185");
    QCoro::Task<Json> sending =
        api._qmRpc(QStringLiteral("eth_sendRawTransaction"), Json::array({raw.toStdString()}), Route::ordinary);
    WAIT_FOR(local.requests().size() == 1, 30000);
    EXPECT_TRUE(endProcessWork(std::chrono::seconds(5)));
    EXPECT_EQ(failure<HttpError>(std::move(sending)), QStringLiteral("the app is closing"));
    EXPECT_EQ(onionNode.requests().size(), 0);
    EXPECT_EQ(relay.requests().size(), 0);
    EXPECT_EQ(socksConnections(), 0u);

    local.setHandler(answer(nullResult));
    EXPECT_EQ(await(balance()), Json());
    EXPECT_EQ(local.requests().size(), 2);
}

// A send through Tor alone that waits for its answer when the program ends: the end left it going
// (its socket is no HTTP client's), so that the end waited out its 5 s for whatever had sent it and
// the send ran on past the end. The end aborts it as it aborts the ordinary route's: no second
// attempt goes out by any route, and the caller hears that the app is closing (a send: it may
// have gone).
TEST_F(RouterPeers, TheProgramsEndCutsATorOnlySendShortToo)
{
    torOn();
    onionNode.setHandler([](const HttpTestRequest &) { return HttpTestReply{QByteArray(), false}; });
    const QString raw = QStringLiteral("0xf86b0185");
    QCoro::Task<Json> sending =
        api._qmRpc(QStringLiteral("eth_sendRawTransaction"), Json::array({raw.toStdString()}), Route::torOnly);
    WAIT_FOR(onionNode.requests().size() == 1, 30000);
    EXPECT_TRUE(endProcessWork(std::chrono::seconds(5)));
    EXPECT_TRUE(sending.isReady());
    EXPECT_EQ(ApiService::_onderweg(), 0);
    EXPECT_EQ(failure<HttpError>(std::move(sending)), QStringLiteral("the app is closing"));
    EXPECT_EQ(onionNode.requests().size(), 1);
    EXPECT_EQ(local.requests().size(), 0);
    EXPECT_EQ(relay.requests().size(), 0);

    onionNode.setHandler(answer(nullResult));
    EXPECT_EQ(await(balance(Route::torOnly)), Json());
}

// ---- forced calls ----

TEST_F(RouterPeers, TorOnlyWithoutOnionAddressSendsNothing)
{
    ApiService::torAlleen = true;
    EXPECT_EQ(failure<OnionException>(balance()),
              QStringLiteral("this must go through Tor, and this device has no onion address or pass yet"));
    ApiService::torAlleen = false;
    EXPECT_EQ(failure<OnionException>(balance(Route::torOnly)),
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
    EXPECT_EQ(await(api._qmRpc(QStringLiteral("eth_sendRawTransaction"), Json::array({raw.toStdString()}), Route::torOnly,
                               std::nullopt, QStringLiteral("/"))),
              Json(hash));
    for (int poll = 0; poll < 2; ++poll)
        await(api._qmRpc(QStringLiteral("eth_getTransactionReceipt"), Json::array({hash}), Route::torOnly, std::nullopt,
                         QStringLiteral("/")));
    await(balance(Route::torOnly));
    await(api._qmRpc(QStringLiteral("eth_getTransactionCount"), Json::array({address, "pending"}), Route::torOnly, std::nullopt,
                     QStringLiteral("/")));
    await(api._qmRpc(QStringLiteral("eth_blockNumber"), Json::array(), Route::torOnly, std::nullopt, QStringLiteral("/")));
    await(api._qmRpc(QStringLiteral("eth_chainId"), Json::array(), Route::torOnly, QStringLiteral("qm-given"), QStringLiteral("/")));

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
        await(api._qmRpc(QStringLiteral("eth_blockNumber"), Json::array(), Route::ordinary, std::nullopt, QStringLiteral("/ruza")));
    } catch (const std::exception &) {
        // whatever the evmd routes make of it, the own chain's routes stay untouched
    }
    EXPECT_TRUE(local.requests().isEmpty());
    EXPECT_TRUE(relay.requests().isEmpty());
    EXPECT_EQ(RouteState::now(), before);
}

} // namespace

// The chain feed against real peers on loopback: the own-chain node stub as the local node (its
// snapshot and health), a plain HTTP relay serving snapshot documents of any shape, and the pinned
// TLS server's health document. Polls are driven by hand (no waiting on the 3 s tick).

#include "app/chain_feed.h"

#include "app/orvane_provider.h"
#include "base/process_end.h"
#include "config/config.h"
#include "platform/clock.h"
#include "platform/preferences.h"

#include "await.h"
#include "http_test_server.h"
#include "loopback_config.h"
#include "own_chain_stub.h"
#include "tls_test_server.h"
#include "wait.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace qm;
using namespace qm::test;
using namespace std::chrono_literals;

namespace {

OwnChainStub::Options stubOptions()
{
    OwnChainStub::Options options;
    options.anvilChainId = std::nullopt;
    options.keys = {};
    return options;
}

class ChainFeedPeers : public ::testing::Test {
protected:
    ChainFeedPeers()
    {
        ApiService::resetProcessState();
        relaySnapshot = R"({"online": true, "status": {"height": 5}, "blocks": [], "accounts": []})";
        serverHealth = R"({"ok": true, "total": 4, "online": 4, "nodes": {}, "findings": []})";
        useLocalNode(nullptr);
    }
    ~ChainFeedPeers() override { ApiService::resetProcessState(); }

    // The local node and its health service: the stub, or nothing listening.
    void useLocalNode(OwnChainStub *stub)
    {
        Config c = closedLoopbackConfig(closed);
        if (stub) {
            c.nodePort = stub->port();
            c.healthPort = stub->port();
        }
        if (relayUp)
            c.relayUrl = QStringLiteral("http://127.0.0.1:%1").arg(relay.port());
        c.serverPort = server.port();
        c.serverCertSha256 = QString::fromLatin1(
            QCryptographicHash::hash(server.certificates().server.toDer(), QCryptographicHash::Sha256).toHex());
        config.reset();
        config.emplace(c);
    }

    // Polls once through the relay with this snapshot document (the local node is not there).
    void pollWith(const QByteArray &snapshot)
    {
        relaySnapshot = snapshot;
        await(feed->_poll());
    }

    quint16 closed = closedPort();
    bool relayUp = true;
    QByteArray relaySnapshot;
    QByteArray serverHealth;
    HttpTestServer relay{[this](const HttpTestRequest &request) {
        if (request.path == "/quenmark/snapshot?blocks=8")
            return HttpTestReply::json(200, relaySnapshot);
        return HttpTestReply::json(404, R"({"error":"not found"})");
    }};
    TlsTestServer server{[this](const HttpTestRequest &request) {
        if (request.path == "/quenmark/health")
            return HttpTestReply::json(200, serverHealth);
        return HttpTestReply::json(404, R"({"error":"not found"})");
    }};
    FixedClock clock{1'750'000'000'000};
    Clock::Override clockOverride{clock};
    std::optional<Config::Override> config;
    std::shared_ptr<ApiService> api = std::make_shared<ApiService>(QStringLiteral("127.0.0.1"));
    std::unique_ptr<ChainFeed> feed = std::make_unique<ChainFeed>(api, 1h);
};

TEST_F(ChainFeedPeers, BeforeTheFirstPoll)
{
    EXPECT_TRUE(feed->loading());
    EXPECT_FALSE(feed->ok());
    EXPECT_TRUE(feed->error().isEmpty());
    EXPECT_FALSE(feed->hasDocument());
    EXPECT_FALSE(feed->lastOk());
    EXPECT_EQ(feed->chainId(), 0);
    EXPECT_EQ(feed->height(), 0);
    EXPECT_EQ(feed->minGasPrice(), 0);
    EXPECT_EQ(feed->tip(), QString());
    EXPECT_EQ(feed->status(), Json::object());
    EXPECT_EQ(feed->blocks(), Json::array());
    EXPECT_EQ(feed->accounts(), Json::array());
    EXPECT_FALSE(feed->healthy());
    EXPECT_EQ(feed->potTellerVanaf(), std::nullopt);
    EXPECT_FALSE(feed->potTelt());
    EXPECT_EQ(feed->nodesTotal(), 0);
    EXPECT_EQ(feed->nodes(), Json::object());
    EXPECT_EQ(feed->findings(), Json::array());
    EXPECT_FALSE(feed->bevriezing().haltHeight());
    EXPECT_FALSE(feed->running());
}

TEST_F(ChainFeedPeers, StatusValuesAreReadLeniently)
{
    // `signing`: what an own-chain signature asks of the reading (beantwoordeChainId), empty when it
    // may be signed for: only the own chain's id, in whichever form the node writes it.
    struct Case {
        const char *status;
        std::int64_t chainId;
        const char *minGasPrice;
        const char *signing;
    };
    const char *other = "the node answers for another chain";
    const char *none = "the chain has not answered yet";
    const Case cases[] = {
        {R"({"chainId": "79791", "minGasPrice": "1000000000"})", 79791, "1000000000", ""},
        {R"({"chainId": "0x137af", "minGasPrice": 1000000000})", 79791, "1000000000", ""},
        {R"({"chainId": 79791.0, "minGasPrice": "0x3b9aca00"})", 79791, "1000000000", ""},
        {R"({"chainId": " -12 ", "minGasPrice": " 7 "})", -12, "7", other},
        {R"({"chainId": "0x1", "minGasPrice": "7"})", 1, "7", other},
        {R"({"chainId": "abc", "minGasPrice": "n/a"})", 0, "0", none},
        {R"({"chainId": true, "minGasPrice": null})", 0, "0", none},
        {R"({"chainId": [1]})", 0, "0", none},
        {R"({"chainId": "99999999999999999999", "minGasPrice": "99999999999999999999999"})", 0,
         "99999999999999999999999", none},
    };
    for (const Case &c : cases) {
        pollWith(QByteArray(R"({"online": true, "status": )") + c.status + "}");
        EXPECT_EQ(feed->chainId(), c.chainId) << c.status;
        EXPECT_EQ(feed->minGasPrice(), BigInt(c.minGasPrice)) << c.status;
        QString refused;
        try {
            EXPECT_EQ(beantwoordeChainId(feed.get()), 79791) << c.status;
        } catch (const Error &e) {
            refused = e.text();
        }
        EXPECT_EQ(refused, QString::fromLatin1(c.signing)) << c.status;
    }

    pollWith(R"({"online": true, "status": {"latestHash": "0xabc", "stateRoot": 12, "freeLane": null,
                 "latestTimestamp": 1700000000.9, "totalGasUsed": "21000", "totalTransactions": -3.7,
                 "pending": "0x2", "freeWorkBits": 18}})");
    EXPECT_EQ(feed->tip(), QStringLiteral("0xabc"));
    EXPECT_EQ(feed->stateRoot(), QStringLiteral("12"));
    EXPECT_EQ(feed->freeLane(), QString());
    EXPECT_EQ(feed->latestTimestamp(), 1700000000);
    EXPECT_EQ(feed->gasUsed(), 21000);
    EXPECT_EQ(feed->transactions(), -3);
    EXPECT_EQ(feed->pending(), 2);
    EXPECT_EQ(feed->freeWorkBits(), 18);
}

TEST_F(ChainFeedPeers, PoolCountingAndFreeze)
{
    struct Case {
        const char *status;
        std::optional<std::int64_t> vanaf;
        bool telt;
    };
    const Case cases[] = {
        {R"({"potTellerVanaf": 120, "height": 119})", 120, false},
        {R"({"potTellerVanaf": 120, "height": 120})", 120, true},
        {R"({"potTellerVanaf": "120", "height": 121})", 120, true},
        {R"({"potTellerVanaf": null, "height": 500})", std::nullopt, false},
        {R"({"height": 500})", std::nullopt, false},
    };
    for (const Case &c : cases) {
        pollWith(QByteArray(R"({"online": true, "status": )") + c.status + "}");
        EXPECT_EQ(feed->potTellerVanaf(), c.vanaf) << c.status;
        EXPECT_EQ(feed->potTelt(), c.telt) << c.status;
    }

    pollWith(R"({"online": true, "status": {"height": 90, "haltHeight": 100}})");
    const Bevriezing freeze = feed->bevriezing();
    EXPECT_EQ(freeze.height(), 90);
    EXPECT_EQ(freeze.haltHeight(), 100);
    EXPECT_TRUE(freeze.beforeHalt());
}

TEST_F(ChainFeedPeers, MalformedDocumentsFallBack)
{
    pollWith(R"({"online": true, "status": [1, 2], "blocks": {"a": 1}, "accounts": "none"})");
    EXPECT_TRUE(feed->ok());
    EXPECT_EQ(feed->status(), Json::object());
    EXPECT_EQ(feed->height(), 0);
    EXPECT_EQ(feed->blocks(), Json::array());
    EXPECT_EQ(feed->accounts(), Json::array());

    pollWith(R"({"online": true, "status": {"height": 3}, "blocks": [{"number": "0x3"}], "accounts": [{"address": "0x1"}]})");
    EXPECT_EQ(feed->blocks().size(), 1u);
    EXPECT_EQ(feed->accounts()[0]["address"], "0x1");
}

TEST_F(ChainFeedPeers, HealthDocument)
{
    struct Case {
        const char *health;
        bool healthy;
        std::int64_t total;
        bool tolerant;
    };
    const Case cases[] = {
        {R"({"ok": true, "total": 4, "online": 3, "nodes": {"v1": {}}, "findings": [{}]})", true, 4, true},
        {R"({"ok": true, "total": 3, "online": 3, "nodes": {}})", true, 3, false},
        {R"({"ok": "true", "total": "5", "nodes": {}})", false, 5, true},
        {R"({"ok": false, "total": 10, "nodes": []})", false, 10, true},
    };
    for (const Case &c : cases) {
        serverHealth = c.health;
        pollWith(R"({"online": true, "status": {"height": 1}})");
        EXPECT_EQ(feed->healthy(), c.healthy) << c.health;
        EXPECT_EQ(feed->nodesTotal(), c.total) << c.health;
        EXPECT_EQ(feed->byzantineTolerant(), c.tolerant) << c.health;
    }
    EXPECT_EQ(feed->nodes(), Json::object());   // a list where an object belongs
    EXPECT_EQ(feed->findings(), Json::array());

    // A failed health request keeps the last document; a failed snapshot makes it unhealthy.
    serverHealth = R"({"ok": true, "total": 4, "online": 2, "nodes": {"v1": {"up": true}}, "findings": [{"x": 1}]})";
    pollWith(R"({"online": true, "status": {"height": 2}})");
    serverHealth = "not json";
    pollWith(R"({"online": true, "status": {"height": 3}})");
    EXPECT_TRUE(feed->ok());
    EXPECT_EQ(feed->height(), 3);
    EXPECT_EQ(feed->nodesOnline(), 2);
    EXPECT_EQ(feed->nodes().size(), 1u);
    EXPECT_EQ(feed->findings().size(), 1u);
    EXPECT_TRUE(feed->healthy());

    pollWith(R"({"online": false, "error": "relay node down"})");
    EXPECT_FALSE(feed->ok());
    EXPECT_FALSE(feed->healthy());
    EXPECT_EQ(feed->nodesOnline(), 2);
}

TEST_F(ChainFeedPeers, FailedSnapshotKeepsTheLastState)
{
    QSignalSpy changes(feed.get(), &ChainFeed::changed);
    pollWith(R"({"online": true, "status": {"height": 42, "latestHash": "0xfeed"}})");
    ASSERT_TRUE(feed->ok());
    const auto goodAt = feed->lastOk();
    ASSERT_TRUE(goodAt);
    EXPECT_EQ(goodAt->toMSecsSinceEpoch(), clock.nowMs());

    clock.advance(3s);
    pollWith(R"({"online": false, "error": "relay node down"})");
    EXPECT_FALSE(feed->ok());
    EXPECT_FALSE(feed->loading());
    EXPECT_EQ(feed->error(), QStringLiteral("relay node down"));
    EXPECT_EQ(feed->lastOk(), goodAt);
    EXPECT_EQ(feed->height(), 42);
    EXPECT_EQ(feed->tip(), QStringLiteral("0xfeed"));
    EXPECT_TRUE(feed->hasDocument());

    // Listeners hear of every poll, changed or not.
    pollWith(R"({"online": false, "error": "relay node down"})");
    EXPECT_EQ(changes.count(), 3);

    pollWith(R"({"online": true, "status": {"height": 43}})");
    EXPECT_TRUE(feed->ok());
    EXPECT_TRUE(feed->error().isEmpty());
}

TEST_F(ChainFeedPeers, RouteFollowsTheLastRouteLabel)
{
    const struct {
        std::optional<QString> label;
        const char *route;
    } cases[] = {
        {std::nullopt, "local"},
        {QStringLiteral("onion"), "local"},
        {QStringLiteral("local"), "local"},
        {QStringLiteral("relay"), "via VPS"},
    };
    for (const auto &c : cases) {
        ApiService::laatsteWeg = c.label;
        EXPECT_EQ(feed->route(), QString::fromLatin1(c.route));
    }
    // A snapshot from the relay sets the label.
    ApiService::laatsteWeg.reset();
    pollWith(R"({"online": true, "status": {"height": 1}})");
    EXPECT_EQ(feed->route(), QStringLiteral("via VPS"));
}

// The node stops and starts again: offline, fresh, stale, fresh. Without the relay a feed that
// never had a snapshot is offline; once it has one it stays stale, answering from it.
TEST_F(ChainFeedPeers, NodeStopsAndStartsAgain)
{
    relayUp = false;
    useLocalNode(nullptr);
    const auto state = [this] {
        if (feed->loading())
            return std::string("loading");
        if (feed->ok())
            return std::string("fresh");
        return std::string(feed->hasDocument() ? "stale" : "offline");
    };
    EXPECT_EQ(state(), "loading");

    await(feed->_poll());
    EXPECT_EQ(state(), "offline");
    EXPECT_FALSE(feed->error().isEmpty());

    auto node = std::make_unique<OwnChainStub>(stubOptions());
    node->setStatus({{"height", 7}, {"chainId", 79791}});
    node->setResult("eth_getBlockByNumber", nlohmann::json{{"number", "0x7"}});
    node->setHealth(nlohmann::json{{"ok", true}, {"total", 4}, {"online", 4}, {"nodes", nlohmann::json::object()}});
    useLocalNode(node.get());
    await(feed->_poll());
    EXPECT_EQ(state(), "fresh");
    EXPECT_EQ(feed->height(), 7);
    EXPECT_EQ(feed->chainId(), 79791);
    EXPECT_EQ(feed->blocks().size(), 8u);
    EXPECT_TRUE(feed->healthy());
    EXPECT_EQ(feed->route(), QStringLiteral("local"));
    const auto firstGood = feed->lastOk();

    // The node stops.
    node.reset();
    clock.advance(3s);
    await(feed->_poll());
    EXPECT_EQ(state(), "stale");
    EXPECT_FALSE(feed->error().isEmpty());
    EXPECT_EQ(feed->lastOk(), firstGood);
    EXPECT_EQ(feed->height(), 7);

    // It starts again (on another port, as a restarted node may).
    node = std::make_unique<OwnChainStub>(stubOptions());
    node->setStatus({{"height", 9}});
    useLocalNode(node.get());
    clock.advance(3s);
    await(feed->_poll());
    EXPECT_EQ(state(), "fresh");
    EXPECT_EQ(feed->height(), 9);
    EXPECT_EQ(feed->lastOk()->toMSecsSinceEpoch(), clock.nowMs());
}

TEST_F(ChainFeedPeers, AnOlderAnswerNeverOverwritesANewerOne)
{
    relayUp = false;
    OwnChainStub node(stubOptions());
    useLocalNode(&node);
    QSignalSpy changes(feed.get(), &ChainFeed::changed);

    // The first poll's status is read at height 1 and held back; the second reads height 2 at once.
    node.setStatus({{"height", 1}});
    node.inject("qm_status", OwnChainStub::Fault::held());
    auto older = feed->_poll();
    EXPECT_EQ(feed->lopend(), 1);
    WAIT_FOR(node.count("qm_status") == 1, 30000);
    node.setStatus({{"height", 2}});
    await(feed->_poll());
    EXPECT_EQ(feed->height(), 2);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(feed->lopend(), 1);

    node.releaseHeld();
    await(std::move(older));
    EXPECT_EQ(feed->height(), 2);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(feed->lopend(), 0);
    EXPECT_EQ(node.count("qm_status"), 2);
}

TEST_F(ChainFeedPeers, AtMostAFewPollsInFlight)
{
    relayUp = false;
    OwnChainStub node(stubOptions());
    // Every status read waits until the test lets it answer.
    node.inject("qm_status", OwnChainStub::Fault::held(-1));
    useLocalNode(&node);
    ChainFeed quick(api, 2ms);
    quick.start();
    WAIT_FOR(quick.gestart() >= std::uint64_t(ChainFeed::maxLopend), 30000);
    EXPECT_EQ(quick.gestart(), std::uint64_t(ChainFeed::maxLopend));
    // More ticks pass while every poll still waits: none starts.
    spin(50ms);
    EXPECT_EQ(quick.gestart(), std::uint64_t(ChainFeed::maxLopend));
    EXPECT_EQ(quick.lopend(), ChainFeed::maxLopend);
    quick.stop();
    // The polls end before the feed goes.
    node.releaseHeld();
    WAIT_FOR(quick.lopend() == 0, 30000);
}

TEST_F(ChainFeedPeers, StartTwiceRunsOneTimerAndStopThenStartPollsAtOnce)
{
    feed->start();
    EXPECT_TRUE(feed->running());
    EXPECT_EQ(feed->gestart(), 1u);
    feed->start();
    EXPECT_EQ(feed->gestart(), 1u);
    EXPECT_EQ(feed->findChildren<QTimer *>().size(), 1);

    feed->stop();
    EXPECT_FALSE(feed->running());
    EXPECT_TRUE(feed->findChildren<QTimer *>().isEmpty());
    feed->start();
    EXPECT_EQ(feed->gestart(), 2u);
    feed->dispose();
    EXPECT_FALSE(feed->running());
}

TEST_F(ChainFeedPeers, RouteProbeOnlyWhenTorIsReady)
{
    relayUp = false;
    OwnChainStub node(stubOptions());
    node.setResult("eth_getBlockByNumber", nullptr);
    node.setResult("eth_blockNumber", "0x10");
    useLocalNode(&node);

    await(feed->_poll());
    EXPECT_EQ(node.count("eth_blockNumber"), 0);

    ApiService::onionAdres = QString(56, u'a') + QStringLiteral(".onion");
    ApiService::ketenPas = SecretString(QStringLiteral("pass"));
    await(feed->_poll());
    EXPECT_EQ(node.count("eth_blockNumber"), 1);
    EXPECT_TRUE(feed->ok());
}

// The process-wide feed: made once with the root notifier's service, which it keeps for good.
TEST_F(ChainFeedPeers, ProcessFeedKeepsTheFirstService)
{
    MemoryPreferences prefs;
    Preferences::Override usePrefs(prefs);
    OrvaneProvider root(1h);
    ChainFeed &feed = chainFeed(root);
    EXPECT_EQ(feed.api(), root.api());
    EXPECT_TRUE(feed.running());
    EXPECT_EQ(feed.gestart(), 1u);

    await(root.setHost(QStringLiteral("localhost")));
    ASSERT_NE(root.api(), feed.api());
    ChainFeed &again = chainFeed(root);
    EXPECT_EQ(&again, &feed);
    EXPECT_EQ(again.api()->host(), QStringLiteral("127.0.0.1"));

    // Nothing in the application stops it; this test does, so that it polls no further.
    feed.stop();
    root.dispose();
    // Requests still on their way end before the program does (the HTTP client's thread must not
    // outlive the TLS library).
    for (int i = 0; i < 2000 && feed.lopend() > 0; ++i)
        spin(5ms);
    for (qsizetype seen = -1; seen != server.requests().size();) {
        seen = server.requests().size();
        spin(100ms);
    }
    ApiService::_resetTorPeiling();
    // The next run of this test (repeated or shuffled in one process) makes its feed afresh.
    _resetChainFeed();
}

// The application's end: a poll of the process-wide feed still waiting on a relay that never
// answers is aborted and runs to its end (its coroutines finish and free themselves) before the
// application object goes, rather than being left waiting on a reply deleted under it.
TEST_F(ChainFeedPeers, ProcessEndEndsAPollStillWaiting)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    Config c = Config::current();
    c.relayUrl = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
    config.reset();
    config.emplace(c);

    MemoryPreferences prefs;
    Preferences::Override usePrefs(prefs);
    OrvaneProvider root(1h);
    ChainFeed &feed = chainFeed(root);
    // Connected and asked: the relay holds the request without a word. The feed's tick may have
    // started more polls meanwhile on a slow machine (each waits on the relay too): all must end.
    until([&] { return silent.hasPendingConnections(); });
    ASSERT_TRUE(silent.hasPendingConnections());
    EXPECT_GE(feed.lopend(), 1);

    EXPECT_TRUE(endProcessWork(10s));
    EXPECT_EQ(feed.lopend(), 0);
    EXPECT_FALSE(feed.running());
    EXPECT_FALSE(feed.ok());

    root.dispose();
    ApiService::_resetTorPeiling();
    _resetChainFeed();
}

} // namespace

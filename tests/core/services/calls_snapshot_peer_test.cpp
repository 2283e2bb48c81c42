// The chain snapshot (status, accounts and the last blocks in one batch from the local node, or
// the relay's document over HTTPS), the node health (local health service, then the pinned
// server) and the direct local calls, against the node stub and TLS servers of the test.

#include "calls_fixture.h"

#include "http_test_server.h"
#include "socks_test_server.h"
#include "tls_test_server.h"

#include <QCryptographicHash>

using namespace qm;
using namespace qm::test;

namespace {

using Methods = std::vector<std::string>;

class CallsSnapshot : public OwnChainCalls {
protected:
    CallsSnapshot()
    {
        Config c = settings();
        c.relayUrl = QStringLiteral("https://127.0.0.1:%1").arg(relayTls.port());
        c.extraRoots = {relayTls.certificates().ca};
        c.serverPort = server.port();
        c.serverCertSha256 = QString::fromLatin1(
            QCryptographicHash::hash(server.certificates().server.toDer(), QCryptographicHash::Sha256).toHex());
        config.reset();
        config.emplace(c);
    }

    // Blocks of the document as their numbers.
    static std::vector<std::int64_t> numbers(const Json &blocks)
    {
        std::vector<std::int64_t> out;
        for (const Json &block : blocks)
            out.push_back(static_cast<std::int64_t>(quantity(nlohmann::json::parse(block["number"].dump()))));
        return out;
    }

    void relayAnswers(const QByteArray &body)
    {
        relayTls.setHandler([body](const HttpTestRequest &) { return HttpTestReply::json(200, body); });
    }

    TlsTestServer relayTls{[](const HttpTestRequest &) {
        return HttpTestReply::json(200, R"({"online":false,"error":"relay node down"})");
    }};
    TlsTestServer server{[](const HttpTestRequest &) { return HttpTestReply::json(200, R"({"ok":true})"); }};
};

TEST_F(CallsSnapshot, LocalSnapshotIsTheStatusThenOneBatch)
{
    anvil().rpc("anvil_mine", {"0x20"});
    node->setStatus({{"height", 20}, {"frozen", false}});
    node->setAccounts(nlohmann::json::parse(R"([{"address":"0xabc","code":3}])"));

    const Json doc = await(api.quenmarkSnapshot());
    EXPECT_EQ(doc["status"]["height"], 20);
    EXPECT_EQ(doc["accounts"].dump(), R"([{"address":"0xabc","code":3}])");
    EXPECT_EQ(numbers(doc["blocks"]), (std::vector<std::int64_t>{20, 19, 18, 17, 16, 15, 14, 13}));
    for (const Json &block : doc["blocks"])
        EXPECT_TRUE(block["transactions"].empty() || block["transactions"][0].is_string());
    EXPECT_EQ(ApiService::laatsteWeg, QStringLiteral("local"));

    // Two requests: the status, then the batch of the accounts and eight blocks.
    ASSERT_EQ(node->requests().size(), 2u) << ::testing::PrintToString(node->methods());
    EXPECT_FALSE(node->requests()[0].batch);
    EXPECT_EQ(node->requests()[0].methods, (Methods{"qm_status"}));
    EXPECT_TRUE(node->requests()[1].batch);
    Methods batch{"qm_accounts"};
    batch.resize(9, "eth_getBlockByNumber");
    EXPECT_EQ(node->requests()[1].methods, batch);
    EXPECT_EQ(node->requests()[1].json[1], nlohmann::json::parse(
                                              R"({"jsonrpc":"2.0","id":1,"method":"eth_getBlockByNumber","params":["0x14",false]})"));
    EXPECT_EQ(node->requests()[1].json[8]["params"][0], "0xd");
    for (const auto &request : node->requests())
        EXPECT_EQ(request.header("X-QM-Key"), QByteArray(stubNodeKey));
    EXPECT_TRUE(relayTls.requests().empty());

    // A low chain asks down to block 0.
    node->setStatus({{"height", 3}});
    EXPECT_EQ(numbers(await(api.quenmarkSnapshot())["blocks"]), (std::vector<std::int64_t>{3, 2, 1, 0}));
    // No height counts as 0.
    node->setStatus({{"peers", 2}});
    EXPECT_EQ(numbers(await(api.quenmarkSnapshot())["blocks"]), (std::vector<std::int64_t>{0}));
}

TEST_F(CallsSnapshot, BatchAnswersArePutBackByTheirId)
{
    anvil().rpc("anvil_mine", {"0x20"});
    node->setStatus({{"height", 20}});
    node->setAccounts(nlohmann::json::array({{{"address", "0x1"}}}));

    // Another order, an id outside the batch, an id that is not an integer.
    node->setBatchFilter([](nlohmann::json &answers) {
        std::reverse(answers.begin(), answers.end());
        answers.push_back({{"jsonrpc", "2.0"}, {"id", 9}, {"result", {{"number", "0x999"}}}});
        answers.push_back({{"jsonrpc", "2.0"}, {"id", "3"}, {"result", {{"number", "0x998"}}}});
        answers.push_back(17);
    });
    Json doc = await(api.quenmarkSnapshot());
    EXPECT_EQ(doc["accounts"].dump(), R"([{"address":"0x1"}])");
    EXPECT_EQ(numbers(doc["blocks"]), (std::vector<std::int64_t>{20, 19, 18, 17, 16, 15, 14, 13}));

    // An element with an error leaves its place empty.
    node->setBatchFilter(nullptr);
    node->inject("qm_accounts", OwnChainStub::Fault::rpcError(-32000, "busy"));
    node->inject("eth_getBlockByNumber", OwnChainStub::Fault::rpcError(-32000, "busy"));
    doc = await(api.quenmarkSnapshot());
    EXPECT_EQ(doc["accounts"], Json::array());
    EXPECT_EQ(numbers(doc["blocks"]), (std::vector<std::int64_t>{19, 18, 17, 16, 15, 14, 13}));

    // A batch answer that is not a list gives no accounts and no blocks.
    node->setBatchFilter([](nlohmann::json &answers) { answers = {{"error", "no batches"}}; });
    doc = await(api.quenmarkSnapshot());
    EXPECT_EQ(doc["accounts"], Json::array());
    EXPECT_EQ(doc["blocks"], Json::array());
    EXPECT_EQ(doc["status"]["height"], 20);
}

TEST_F(CallsSnapshot, RelaySnapshotWhenTheLocalNodeFails)
{
    node->setStatus("up");   // not an object
    relayAnswers(R"({"online":true,"status":{"height":7},"blocks":[{"number":"0x7"}],"extra":1})");
    const Json doc = await(api.quenmarkSnapshot());
    EXPECT_EQ(doc.dump(), R"({"status":{"height":7},"accounts":[],"blocks":[{"number":"0x7"}]})");
    EXPECT_EQ(ApiService::laatsteWeg, QStringLiteral("relay"));
    ASSERT_EQ(relayTls.requests().size(), 1);
    EXPECT_EQ(relayTls.requests()[0].method, "GET");
    EXPECT_EQ(relayTls.requests()[0].path, "/quenmark/snapshot?blocks=8");

    // After a relay answer the local node is not asked again.
    node->clearRequests();
    relayAnswers(R"({"online":true})");
    EXPECT_EQ(await(api.quenmarkSnapshot()).dump(), R"({"status":{},"accounts":[],"blocks":[]})");
    EXPECT_TRUE(node->requests().empty());
}

TEST_F(CallsSnapshot, RelayFailuresAndTheLocalFailureFirst)
{
    ApiService::laatsteWeg = QStringLiteral("relay");
    const std::pair<QByteArray, QString> cases[] = {
        {R"({"online":false,"error":"relay node down"})", "relay node down"},
        {R"({"online":false})", "node offline"},
        {R"({"online":"true"})", "node offline"},
        {R"({"error":"maintenance"})", "maintenance"},
        {R"([{"online":true}])", "unreadable response"},
        {"<html>", "unreadable response"},
    };
    for (const auto &[body, text] : cases) {
        relayAnswers(body);
        EXPECT_EQ(failure<Error>(api.quenmarkSnapshot()), text) << body.toStdString();
    }
    EXPECT_TRUE(node->requests().empty());
    EXPECT_EQ(ApiService::laatsteWeg, QStringLiteral("relay"));

    // With both failing, the local node's reason is the one the user sees.
    ApiService::laatsteWeg.reset();
    node->setKeys({QByteArrayLiteral("another key")});
    relayAnswers(R"({"online":false})");
    EXPECT_EQ(failure<Error>(api.quenmarkSnapshot()), QStringLiteral("missing or wrong X-QM-Key"));
    EXPECT_FALSE(ApiService::laatsteWeg.has_value());
}

TEST_F(CallsSnapshot, HealthFromTheLocalServiceElseFromTheServer)
{
    const auto health = nlohmann::json::parse(R"({"ok":true,"total":3,"online":2,"nodes":{"v1":{"up":true}},"findings":[]})");
    node->setHealth(health);
    EXPECT_EQ(await(api.quenmarkHealth()).dump(), health.dump());
    ASSERT_EQ(node->requests().size(), 1u);
    EXPECT_EQ(node->requests()[0].httpMethod, "GET");
    EXPECT_EQ(node->requests()[0].path, "/quenmark/health");
    EXPECT_TRUE(server.requests().empty());

    // A local answer without "nodes" does not count: the server's does, with the claim headers.
    ApiService::claimAdres = QStringLiteral("0x8888888888888888888888888888888888888888");
    ApiService::apiHandtekening = QStringLiteral("0xsig");
    ApiService::apiTs = 1750000000;
    node->setHealth(nlohmann::json::object({{"ok", true}}));
    server.setHandler([](const HttpTestRequest &) {
        return HttpTestReply::json(200, R"({"ok":false,"total":3,"online":1,"nodes":{}})");
    });
    EXPECT_EQ(await(api.quenmarkHealth()).dump(), R"({"ok":false,"total":3,"online":1,"nodes":{}})");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, "/quenmark/health");
    EXPECT_EQ(server.requests()[0].header("X-QM-ADRES"), "0x8888888888888888888888888888888888888888");
    EXPECT_EQ(server.requests()[0].header("X-QM-TS"), "1750000000");
    EXPECT_EQ(server.requests()[0].header("X-QM-SIG"), "0xsig");

    // No local health service at all (404) goes to the server too; after a relay answer the local
    // one is not asked.
    node->setHealth(std::nullopt);
    EXPECT_TRUE(await(api.quenmarkHealth()).contains("nodes"));
    node->clearRequests();
    ApiService::laatsteWeg = QStringLiteral("relay");
    EXPECT_TRUE(await(api.quenmarkHealth()).contains("nodes"));
    EXPECT_TRUE(node->requests().empty());

    // The server's answer must be an object.
    server.setHandler([](const HttpTestRequest &) { return HttpTestReply::json(200, "[1,2]"); });
    EXPECT_EQ(failure<Error>(api.quenmarkHealth()), QStringLiteral("unreadable response"));
}

TEST_F(CallsSnapshot, HealthFromAServerWithAnotherCertificateFails)
{
    TlsTestServer impostor{[](const HttpTestRequest &) { return HttpTestReply::json(200, R"({"nodes":{}})"); }};
    Config c = Config::current();
    c.serverPort = impostor.port();   // the pin stays the real server's
    Config::Override other(c);
    EXPECT_THROW(await(api.quenmarkHealth()), HttpError);
    EXPECT_TRUE(impostor.requests().empty());
}

TEST_F(CallsSnapshot, DirectLocalCalls)
{
    node->setStatus({{"height", 12}, {"halt", 100}});
    EXPECT_EQ(await(api.qmCall()).dump(), R"({"halt":100,"height":12})");

    node->inject("qm_status", OwnChainStub::Fault::rpcError(-32000, "not synced"));
    EXPECT_EQ(failure<Error>(api.qmCall()), QStringLiteral("not synced"));

    node->clearRequests();
    EXPECT_TRUE(await(api.qmBatch({})).empty());
    EXPECT_TRUE(node->requests().empty());

    const std::vector<Json> results =
        await(api.qmBatch({{QStringLiteral("eth_chainId"), Json::array()}, {QStringLiteral("qm_nothing"), Json::array()}}));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], "0x137af");
    EXPECT_TRUE(results[1].is_null());
    EXPECT_TRUE(node->requests()[0].body.startsWith(R"([{"jsonrpc":"2.0","id":0,"method":"eth_chainId","params":[]})"))
        << node->requests()[0].body.toStdString();
}

} // namespace

// Tor-only: the snapshot skips the local node and reaches the relay through Tor alone; the health
// skips the local service and reaches the server through Tor, still decided by its pin. Without
// Tor both fail with Tor's own text and nothing goes out in the clear.
TEST_F(CallsSnapshot, UnderTorOnlySnapshotAndHealthGoThroughTorAlone)
{
    SocksTestServer socks;
    Config c = Config::current();
    c.socksHost = QStringLiteral("127.0.0.1");
    c.socksPort = socks.port();
    config.reset();
    config.emplace(c);
    ApiService::torAlleen = true;
    node->setHealth(nlohmann::json::parse(R"({"ok":true,"nodes":{}})"));

    relayAnswers(R"({"online":true,"status":{"height":7}})");
    socks.route(QStringLiteral("127.0.0.1"), relayTls.port());
    EXPECT_EQ(await(api.quenmarkSnapshot()).dump(), R"({"status":{"height":7},"accounts":[],"blocks":[]})");
    EXPECT_EQ(ApiService::laatsteWeg, QStringLiteral("relay"));
    ASSERT_EQ(relayTls.requests().size(), 1);
    EXPECT_EQ(relayTls.requests()[0].path, "/quenmark/snapshot?blocks=8");
    ASSERT_EQ(socks.connections().size(), 1u);
    EXPECT_EQ(socks.connections()[0].host, QByteArray("127.0.0.1"));

    socks.route(QStringLiteral("127.0.0.1"), server.port());
    EXPECT_EQ(await(api.quenmarkHealth()).dump(), R"({"ok":true})");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, "/quenmark/health");
    // A server with another certificate behind the same name is refused over Tor as well.
    socks.route(QStringLiteral("127.0.0.1"), relayTls.port());
    EXPECT_THROW(await(api.quenmarkHealth()), TlsError);
    EXPECT_EQ(relayTls.requests().size(), 1);
    EXPECT_TRUE(node->requests().empty());

    c.socksPort = closedPort();
    config.reset();
    config.emplace(c);
    EXPECT_TRUE(failure<OnionException>(api.quenmarkSnapshot()).startsWith(QStringLiteral("no Tor on 127.0.0.1:")));
    EXPECT_TRUE(failure<OnionException>(api.quenmarkHealth()).startsWith(QStringLiteral("no Tor on 127.0.0.1:")));
    EXPECT_EQ(relayTls.requests().size(), 1);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(node->requests().empty());
}

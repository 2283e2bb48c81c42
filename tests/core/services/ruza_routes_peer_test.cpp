// The evmd routes against real peers: anvil with chain id 79793 behind a recording JSON-RPC stub as
// the public endpoint, the same anvil behind our SOCKS5 test proxy as the evmd onion service, and
// an anvil with another chain id that the routes must refuse. The clock is fixed, so the verdicts'
// 300 s and 60 s are moved through by hand.

#include "services/api_service.h"

#include "config/config.h"
#include "crypto/keccak.h"
#include "crypto/wallet_key.h"
#include "platform/clock.h"

#include "anvil.h"
#include "await.h"
#include "failure.h"
#include "own_chain_stub.h"
#include "socks_test_server.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qm;
using namespace qm::test;
using namespace std::chrono_literals;

namespace {

const QString evmdOnion = QStringLiteral("evmdevmdevmdevmdevmdevmdevmdevmdevmdevmdevmdevmdevmdevmd.onion");
constexpr std::int64_t start = 1'750'000'000'000;

class RuzaRoutes : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        evmd = new AnvilPeer(79793);
        other = new AnvilPeer(31337);
    }
    static void TearDownTestSuite()
    {
        delete evmd;
        delete other;
        evmd = other = nullptr;
    }

    RuzaRoutes()
        : publicNode(OwnChainStub::Options::forwardingTo(evmd->url())),
          onionNode(OwnChainStub::Options::forwardingTo(evmd->url()))
    {
        socks.route(evmdOnion, onionNode.port());
        ApiService::resetProcessState();
        config.emplace(settings());
    }
    ~RuzaRoutes() override { ApiService::resetProcessState(); }

    Config settings() const
    {
        Config c = Config::defaults();
        c.evmdPublicUrl = publicNode.url() + QStringLiteral("/");
        c.evmdOnionHost = evmdOnion;
        c.evmdOnionPort = 80;
        c.socksHost = QStringLiteral("127.0.0.1");
        c.socksPort = socks.port();
        // Nothing of the own chain may be asked: these point nowhere.
        c.localHost = QStringLiteral("127.0.0.1");
        c.nodePort = 9;
        c.relayUrl = QStringLiteral("http://127.0.0.1:9");
        return c;
    }

    Json rpc(const char *method, Json params = Json::array(), Route route = Route::ordinary)
    {
        return await(api.ruzaRpc(QString::fromLatin1(method), std::move(params), route));
    }

    static inline AnvilPeer *evmd = nullptr;
    static inline AnvilPeer *other = nullptr;

    FixedClock clock{start};
    Clock::Override clockOverride{clock};
    OwnChainStub publicNode;
    OwnChainStub onionNode;
    SocksTestServer socks;
    std::optional<Config::Override> config;
    ApiService api{QStringLiteral("127.0.0.1")};
};

using Methods = std::vector<std::string>;

TEST_F(RuzaRoutes, PublicRouteIsProvenOnceAndTheVerdictLasts300s)
{
    EXPECT_EQ(rpc("eth_chainId"), Json("0x137b1"));
    EXPECT_EQ(publicNode.methods(), (Methods{"eth_chainId", "eth_chainId"}));
    EXPECT_EQ(ApiService::_ruzaOk.value(QStringLiteral("publiek")), start + 300'000);

    clock.advance(299s);
    EXPECT_TRUE(rpc("eth_blockNumber").is_string());
    EXPECT_EQ(publicNode.methods(), (Methods{"eth_chainId", "eth_chainId", "eth_blockNumber"}));

    clock.advance(1s);
    rpc("eth_blockNumber");
    EXPECT_EQ(publicNode.methods(),
              (Methods{"eth_chainId", "eth_chainId", "eth_blockNumber", "eth_chainId", "eth_blockNumber"}));
    // The public endpoint answered: the onion was never needed, and the router's state is untouched.
    EXPECT_TRUE(socks.connections().empty());
    EXPECT_TRUE(onionNode.requests().empty());
    EXPECT_FALSE(ApiService::laatsteWeg.has_value());
    EXPECT_FALSE(ApiService::viaOnion);
}

TEST_F(RuzaRoutes, AnotherChainIsNeverAskedTheRealRequestAndIsShunnedFor60s)
{
    publicNode.setUpstream(other->url());

    // The onion is next in line and answers.
    const Json height = rpc("eth_blockNumber");
    EXPECT_TRUE(height.is_string());
    EXPECT_EQ(publicNode.methods(), (Methods{"eth_chainId"}));
    EXPECT_EQ(onionNode.methods(), (Methods{"eth_chainId", "eth_blockNumber"}));
    EXPECT_EQ(ApiService::_ruzaNiet.value(QStringLiteral("publiek")), start + 60'000);

    // Within the 60 s the public endpoint is not asked at all.
    clock.advance(59s);
    rpc("eth_blockNumber");
    EXPECT_EQ(publicNode.methods(), (Methods{"eth_chainId"}));

    // Without the onion the caller learns why.
    ApiService::onionPauzeTot = clock.nowMs() + 30'000;
    EXPECT_EQ(failure<ChainRpcError>(api.ruzaRpc(QStringLiteral("eth_blockNumber"), Json::array(), Route::ordinary)),
              QStringLiteral("ruza is not reachable — publiek: did not answer as evmd a moment ago"));
    clock.advance(1s);
    EXPECT_EQ(failure<ChainRpcError>(api.ruzaRpc(QStringLiteral("eth_blockNumber"), Json::array(), Route::ordinary)),
              QStringLiteral("ruza is not reachable — publiek: answers chain id 0x7a69, not evmd (0x137b1) — "
                             "nothing read or sent there"));
    EXPECT_EQ(publicNode.methods(), (Methods{"eth_chainId", "eth_chainId"}));
}

TEST_F(RuzaRoutes, ChainIdInCapitalsWithBlanksCountsAsEvmd)
{
    publicNode.setResult("eth_chainId", Json(" 0X137B1 "));
    EXPECT_TRUE(rpc("eth_blockNumber").is_string());
    EXPECT_EQ(publicNode.methods(), (Methods{"eth_chainId", "eth_blockNumber"}));
}

TEST_F(RuzaRoutes, ForcedCallNeverTouchesThePublicEndpoint)
{
    EXPECT_EQ(rpc("eth_chainId", Json::array(), Route::torOnly), Json("0x137b1"));
    EXPECT_EQ(onionNode.methods(), (Methods{"eth_chainId", "eth_chainId"}));
    // The onion service is asked on port 80 of its host.
    ASSERT_FALSE(socks.connections().empty());
    EXPECT_EQ(socks.connections().front().host, evmdOnion.toUtf8());
    EXPECT_EQ(socks.connections().front().port, 80);

    // The user's Tor-only switch forces evmd calls too.
    ApiService::torAlleen = true;
    rpc("eth_blockNumber");
    ApiService::torAlleen = false;

    // When the onion fails, the forced call fails and still nothing goes out in the open.
    socks.behaviour().replyCode = 5;
    clock.advance(301s);
    const QString text = failure<OnionException>(api.ruzaRpc(QStringLiteral("eth_blockNumber"), Json::array(), Route::torOnly,
                                                             std::nullopt));
    EXPECT_TRUE(text.startsWith(QStringLiteral("ruza must go through Tor here, and that did not work — onion: ")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(". Nothing was sent in the open."))) << text.toStdString();
    EXPECT_TRUE(publicNode.requests().empty());

    // Evmd calls read the router's state but never write it.
    EXPECT_FALSE(ApiService::onionPauzeTot.has_value());
    EXPECT_TRUE(ApiService::onionBruikbaar);
    EXPECT_TRUE(ApiService::onionFout.isEmpty());
    EXPECT_FALSE(ApiService::laatsteWeg.has_value());
}

TEST_F(RuzaRoutes, DuringTheOnionBackOffOnlyThePublicRouteIsTried)
{
    publicNode.inject("*", OwnChainStub::Fault::http(429, {}, -1));
    ApiService::onionPauzeTot = clock.nowMs() + 10'000;
    EXPECT_EQ(failure<ChainRpcError>(api.ruzaRpc(QStringLiteral("eth_blockNumber"), Json::array(), Route::ordinary)),
              QStringLiteral("ruza is not reachable — publiek: the public RPC says slow down (429)"));
    EXPECT_TRUE(socks.connections().empty());

    // An onion that is not usable is left out the same way.
    ApiService::onionPauzeTot.reset();
    ApiService::onionBruikbaar = false;
    EXPECT_EQ(failure<ChainRpcError>(api.ruzaRpc(QStringLiteral("eth_blockNumber"), Json::array(), Route::ordinary)),
              QStringLiteral("ruza is not reachable — publiek: the public RPC says slow down (429)"));
    EXPECT_TRUE(socks.connections().empty());

    // Once the onion may be tried again it carries the call.
    ApiService::onionBruikbaar = true;
    EXPECT_TRUE(rpc("eth_blockNumber").is_string());
    EXPECT_EQ(onionNode.methods(), (Methods{"eth_chainId", "eth_blockNumber"}));
}

TEST_F(RuzaRoutes, NullResultIsReturnedNotTreatedAsAFailure)
{
    const Json receipt = rpc("eth_getTransactionReceipt",
                             Json::array({"0x1111111111111111111111111111111111111111111111111111111111111111"}));
    EXPECT_TRUE(receipt.is_null());
    EXPECT_TRUE(onionNode.requests().empty());
}

TEST_F(RuzaRoutes, ChainRefusalGoesToTheCallerWithoutTryingTheOnion)
{
    publicNode.inject("eth_call", OwnChainStub::Fault::rpcError(-32000, "execution reverted"));
    EXPECT_EQ(failure<ChainRpcError>(api.ruzaRpc(QStringLiteral("eth_call"),
                                                 Json::array({Json::object({{"to", "0x0000000000000000000000000000000000000001"}}),
                                                              "latest"}), Route::ordinary)),
              QStringLiteral("execution reverted"));
    EXPECT_TRUE(socks.connections().empty());
}

TEST_F(RuzaRoutes, RefusedChainIdShunsTheRoute)
{
    publicNode.inject("eth_chainId", OwnChainStub::Fault::rpcError(-32601, "no such method"));
    ApiService::onionPauzeTot = clock.nowMs() + 120'000;
    EXPECT_EQ(failure<ChainRpcError>(api.ruzaRpc(QStringLiteral("eth_blockNumber"), Json::array(), Route::ordinary)),
              QStringLiteral("ruza is not reachable — publiek: refused eth_chainId (no such method)"));
    EXPECT_EQ(ApiService::_ruzaNiet.value(QStringLiteral("publiek")), start + 60'000);
    EXPECT_FALSE(ApiService::_ruzaOk.contains(QStringLiteral("publiek")));
}

TEST_F(RuzaRoutes, AProofThatFailsInTransportStoresNoVerdict)
{
    ApiService::onionPauzeTot = clock.nowMs() + 120'000;
    publicNode.inject("eth_chainId", OwnChainStub::Fault::http(502));
    EXPECT_EQ(failure<ChainRpcError>(api.ruzaRpc(QStringLiteral("eth_blockNumber"), Json::array(), Route::ordinary)),
              QStringLiteral("ruza is not reachable — publiek: HTTP 502"));
    EXPECT_FALSE(ApiService::_ruzaNiet.contains(QStringLiteral("publiek")));
    EXPECT_FALSE(ApiService::_ruzaOk.contains(QStringLiteral("publiek")));

    // So the next call proves the route again at once.
    EXPECT_TRUE(rpc("eth_blockNumber").is_string());
    EXPECT_EQ(publicNode.methods(), (Methods{"eth_chainId", "eth_chainId", "eth_blockNumber"}));

    // A public endpoint that is not there at all: the reason carries the transport's text.
    Config gone = settings();
    gone.evmdPublicUrl = QStringLiteral("http://127.0.0.1:9/");
    Config::Override goneOverride(gone);
    ApiService::_ruzaOk.clear();
    const QString text = failure<ChainRpcError>(api.ruzaRpc(QStringLiteral("eth_blockNumber"), Json::array(), Route::ordinary));
    EXPECT_TRUE(text.startsWith(QStringLiteral("ruza is not reachable — publiek: "))) << text.toStdString();
    EXPECT_FALSE(ApiService::_ruzaNiet.contains(QStringLiteral("publiek")));
}

// A transaction signed by our key goes out through the forced onion path to anvil 79793, and its
// receipt comes back over the same circuit.
TEST_F(RuzaRoutes, SignedTransferThroughTheForcedOnionPath)
{
    ApiService::torAlleen = true;
    const WalletKey key(SecretBytes(hexToBytes(std::string_view(AnvilPeer::devAccounts()[3].privateKeyHex))));
    const QString from = key.ethereumAddress();
    const QString to = QStringLiteral("0x2222222222222222222222222222222222222222");

    const std::uint64_t nonce = await(api.quenmarkNonce(from, Route::ordinary, QStringLiteral("/ruza")));
    LegacyTx tx;
    tx.chainId = 79793;
    tx.nonce = static_cast<std::int64_t>(nonce);
    tx.to = to;
    tx.value = BigInt("1000000000000000");
    tx.gasLimit = 21000;
    tx.gasPrice = quantity(evmd->rpc("eth_gasPrice")) * 2;
    const QString raw = key.signTransaction(tx);

    const QString hash = await(api.quenmarkSendRaw(raw, Route::ordinary, QStringLiteral("/ruza")));
    EXPECT_EQ(hash, QStringLiteral("0x") + bytesToHex(keccak256(hexToBytes(raw.mid(2)))));
    std::optional<bool> ok;
    for (int i = 0; i < 50 && !ok; ++i) {
        ok = await(api.quenmarkReceiptOk(hash, Route::ordinary, QStringLiteral("/ruza")));
        if (!ok)
            spin(20ms);
    }
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(*ok);
    EXPECT_EQ(quantity(evmd->rpc("eth_getTransactionCount", {from.toStdString(), "latest"})), BigInt(nonce + 1));

    // Nothing in the open.
    EXPECT_TRUE(publicNode.requests().empty());
    // The proof has no circuit; the nonce has the address's; the send and its receipt share one.
    const QString salt = ApiService::_kringZout();
    const QByteArray adres = ApiService::automatischeKring(QStringLiteral("eth_getTransactionCount"),
                                                           Json::array({from.toStdString(), "pending"}), salt)
                                 ->toUtf8();
    const QByteArray zend = ApiService::automatischeKring(QStringLiteral("eth_sendRawTransaction"),
                                                          Json::array({raw.toStdString()}), salt)
                                ->toUtf8();
    const QList<QByteArray> users = socks.users();
    ASSERT_GE(users.size(), 4);
    EXPECT_EQ(users[0], QByteArray());
    EXPECT_EQ(users[1], adres);
    EXPECT_EQ(users[2], zend);
    for (qsizetype i = 3; i < users.size(); ++i)
        EXPECT_EQ(users[i], zend) << "receipt poll " << i;
    EXPECT_NE(adres, zend);
}

} // namespace

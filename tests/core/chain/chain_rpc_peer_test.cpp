// JSON-RPC to the chains of the chain list against real local peers: anvil as a user-added EVM
// chain (directly over http, and over HTTPS reached Tor-first through our SOCKS5 test proxy), HTTP
// and TLS test servers for endpoints that fail, refuse or answer oddly, and a stand-in for the own
// node that shows the own chain going through the own-chain router.

#include "chain/chain_rpc.h"

#include "chain/chains.h"
#include "config/config.h"
#include "crypto/wallet_key.h"
#include "platform/preferences.h"

#include "anvil.h"
#include "await.h"
#include "failure.h"
#include "http_test_server.h"
#include "socks_test_server.h"
#include "tls_test_server.h"


#include <gtest/gtest.h>

namespace qm {
namespace {

using test::AnvilPeer;
using test::await;
using test::closedPort;
using test::failure;
using test::HttpTestReply;
using test::HttpTestRequest;
using test::HttpTestServer;
using test::SocksTestServer;
using test::TlsTestServer;

// Tests give this id to anvil at start and userChain writes the same id into the chain definition,
// so signed transactions and eth_chainId agree. In hex it is 0x7a69 (7*4096 + 10*256 + 6*16 + 9 =
// 31337), the answer the tests expect from eth_chainId.
constexpr std::int64_t devChainId = 31337;

// Makes a handler that gives the same reply to every request, whatever its method or path. Body
// and status are captured by value, because the handler outlives the temporaries passed in. The
// JSON-RPC id is not echoed, so a body that needs one must contain it.
test::HttpTestHandler answer(const QByteArray &body, int status = 200)
{
    return [body, status](const HttpTestRequest &) { return HttpTestReply::json(status, body, "Answer"); };
}

// The first endpoint becomes the chain's main address and the others its reserves, in the order
// given. With one endpoint mid(1) yields an empty list, and with none value(0) yields an empty
// string instead of an out-of-range access.
ChainDef userChain(const QStringList &endpoints)
{
    return ChainDef({.id = QStringLiteral("eigen-%1").arg(devChainId), .name = QStringLiteral("Dev"),
                     .chainId = devChainId, .symbol = QStringLiteral("ETH"), .scheme = AddressScheme::ethereum,
                     .rpc = endpoints.value(0), .eigen = true, .reserves = endpoints.mid(1)});
}

// Turns one of anvil's prefunded development accounts into a wallet key, so a test can sign as an
// account that already has a balance on a fresh chain.
WalletKey chainRpcDevKey(std::size_t index)
{
    return WalletKey(SecretBytes(hexToBytes(std::string_view(AnvilPeer::devAccounts().at(index).privateKeyHex))));
}

// The peers every test may use: a SOCKS5 proxy and, behind it, a TLS front whose handler the test
// sets. Tor is not on the configured SOCKS port unless a test routes it there.
class ChainRpcPeers : public ::testing::Test {
protected:
    // Runs after both servers have been constructed, because the settings need their ports. The
    // node and the relay point at closed ports, so a request that strays there fails instead of
    // being answered. The test CA is added as a root, without which the TLS server's certificate
    // would not be accepted.
    ChainRpcPeers() : useStore(store)
    {
        // Flags such as ApiService::torAlleen belong to the process, not to one ApiService object.
        // They are reset here and again in the destructor, so a test neither inherits nor leaves
        // behind a Tor-only mode.
        ApiService::resetProcessState();
        socks.route(QStringLiteral("localhost"), tls.port());
        config = Config::defaults();
        config.localHost = QStringLiteral("127.0.0.1");
        config.nodePort = closedPort();
        config.relayUrl = QStringLiteral("https://127.0.0.1:%1").arg(closedPort());
        config.socksHost = QStringLiteral("127.0.0.1");
        config.socksPort = socks.port();
        config.extraRoots = {tls.certificates().ca};
        use.emplace(config);
    }
    ~ChainRpcPeers() override { ApiService::resetProcessState(); }

    // Changes the settings in the middle of a test. The old override ends before config is touched
    // and a new one starts afterwards, so the two never overlap. The change is applied on top of
    // what the constructor set, so the server ports and the test CA stay unless it replaces them.
    void reconfigure(const std::function<void(Config &)> &change)
    {
        use.reset();
        change(config);
        use.emplace(config);
    }

    // The path is appended right after the port, so it must start with "/". The host is the name
    // "localhost" because that is the name routed in the SOCKS proxy, and it also resolves without
    // the proxy, which the direct attempts depend on.
    QString tlsUrl(const QString &path = QStringLiteral("/")) const
    {
        return QStringLiteral("https://localhost:%1").arg(tls.port()) + path;
    }

    // The member order matters: store comes before the override that uses it, config before its
    // override, and api before rpc, which keeps a pointer to it. Destruction runs the other way
    // round, so each user goes before what it uses.
    MemoryPreferences store;
    Preferences::Override useStore;
    SocksTestServer socks;
    TlsTestServer tls;
    Config config;
    // Optional because the override can only start once the constructor body has filled in the
    // ports, and because reconfigure has to end it and start another.
    std::optional<Config::Override> use;
    ApiService api{QStringLiteral("vps.test")};
    ChainRpc rpc{&api, Route::ordinary};
};

// ---- answers ----

TEST(ChainRpcUit, AnswersAndErrors)
{
    EXPECT_EQ(ChainRpc::_uit(R"({"jsonrpc":"2.0","id":1,"result":"0x2a"})"), Json("0x2a"));
    // A null result and a missing result both come back as JSON null. Neither is an error at this
    // level; the named calls decide whether they can accept it.
    EXPECT_EQ(ChainRpc::_uit(R"({"result":null})"), Json());
    EXPECT_EQ(ChainRpc::_uit(R"({"id":1})"), Json());
    // An "error" member that is null counts as no error, so the result beside it is still
    // returned.
    EXPECT_EQ(ChainRpc::_uit(R"({"error":null,"result":5})"), Json(5));
    // A body that is not an object has no envelope to unwrap and is returned as it stands.
    EXPECT_EQ(ChainRpc::_uit(R"([1,"two"])"), Json::parse(R"([1,"two"])"));
    EXPECT_EQ(ChainRpc::_uit("7"), Json(7));

    // The text comes from error.message when the error is an object, and otherwise from the error
    // itself. A missing message reads "null", and a value that is not a string is shown as its
    // JSON text. The last row shows that an error wins over a result in the same body.
    const std::pair<const char *, const char *> errors[] = {
        {R"({"error":{"code":-32000,"message":"insufficient funds"}})", "insufficient funds"},
        {R"({"error":"bad"})", "bad"},
        {R"({"error":{"code":3}})", "null"},
        {R"({"error":{"message":{"deep":1}}})", R"({"deep":1})"},
        {R"({"error":17,"result":"0x1"})", "17"},
    };
    for (const auto &[body, text] : errors) {
        SCOPED_TRACE(body);
        try {
            ChainRpc::_uit(QString::fromUtf8(body));
            // Without this line a body that raises nothing would pass unnoticed, as the comparison
            // sits in the catch block.
            ADD_FAILURE() << "no error";
        } catch (const ChainRpcError &e) {
            EXPECT_EQ(e.text(), QString::fromUtf8(text));
        }
    }
    // Text that is no JSON raises another type than an error reported by the chain, so callers can
    // tell a garbled answer from a refusal.
    EXPECT_THROW(ChainRpc::_uit("not json"), FormatError);
}

// ---- a user-added chain on anvil ----

TEST_F(ChainRpcPeers, UserChainIsStoredSelectedAndCalledOnAnvil)
{
    AnvilPeer anvil(devChainId);
    {
        // This book lives in its own scope, so the one below can know the chain and the selection
        // only by loading them from the shared store.
        ChainBook book;
        await(book.voegToe(devChainId, QStringLiteral("Dev"), anvil.url(), QStringLiteral("dev")));
        await(book.kies(QStringLiteral("eigen-31337")));
    }
    ChainBook book;
    await(book.load());
    const ChainDef chain = book.current();
    ASSERT_EQ(chain.id(), QStringLiteral("eigen-31337"));
    EXPECT_EQ(chain.rpc(), anvil.url());

    EXPECT_EQ(await(rpc.call(chain, QStringLiteral("eth_chainId"))), Json("0x7a69"));
    const WalletKey from = chainRpcDevKey(0);
    const QString to = chainRpcDevKey(1).ethereumAddress();
    EXPECT_EQ(await(rpc.balance(chain, from.ethereumAddress())), anvil.balance(from.ethereumAddress()));
    // The account has sent nothing on this fresh chain, so its next nonce is 0, the value the
    // transaction below is signed with.
    EXPECT_EQ(await(rpc.nonce(chain, from.ethereumAddress())), 0u);
    const BigInt gasPrice = await(rpc.gasPrice(chain));
    EXPECT_GT(gasPrice, 0);

    LegacyTx tx;
    tx.chainId = devChainId;
    tx.nonce = 0;
    tx.to = to;
    // 10^18 wei, which is one whole coin. A plain transfer without data costs exactly 21000 gas,
    // the limit set below.
    tx.value = BigInt("1000000000000000000");
    tx.gasLimit = 21000;
    // Twice the quoted price leaves room for the base fee to rise between the quote and the block
    // that takes the transaction.
    tx.gasPrice = gasPrice * 2;
    // Has to be read before sending, as the check after the receipt compares against it.
    const BigInt before = anvil.balance(to);
    const QString hash = await(rpc.sendRaw(chain, from.signTransaction(tx)));
    // A transaction hash is 32 bytes: "0x" and 64 hex digits make 66 characters.
    EXPECT_EQ(hash.size(), 66);
    const auto receipt = anvil.receipt(hash.toStdString());
    ASSERT_FALSE(receipt.is_null());
    EXPECT_EQ(receipt["status"], "0x1");
    // The receiver pays no gas, so its balance grows by exactly the value sent. The sender's
    // balance would also have lost the fee.
    EXPECT_EQ(await(rpc.balance(chain, to)), before + tx.value);
    EXPECT_EQ(await(rpc.nonce(chain, from.ethereumAddress())), 1u);

    // A chain error of the node comes back as ChainRpcError with the node's own message.
    EXPECT_FALSE(failure<ChainRpcError>(rpc.sendRaw(chain, from.signTransaction(tx))).isEmpty());
}

TEST_F(ChainRpcPeers, AnvilOverHttpsIsReachedThroughTorFirst)
{
    AnvilPeer anvil(devChainId);
    // A TLS front for anvil: each JSON-RPC request is passed on and anvil's whole answer returned.
    tls.setHandler([&anvil](const HttpTestRequest &request) {
        // Only the method and the parameters are passed on; jsonRpcCall builds its own request
        // around them. The id in the reply is therefore the one of that inner call.
        const auto body = nlohmann::json::parse(request.body.toStdString());
        const auto reply = test::jsonRpcCall(anvil.url(), body["method"].get<std::string>(), body["params"]);
        return HttpTestReply::json(200, QByteArray::fromStdString(reply.dump()));
    });
    const ChainDef chain = userChain({tlsUrl(QStringLiteral("/rpc"))});
    const QString address = chainRpcDevKey(0).ethereumAddress();
    EXPECT_EQ(await(rpc.balance(chain, address)), anvil.balance(address));
    EXPECT_EQ(await(rpc.call(chain, QStringLiteral("eth_chainId"))), Json("0x7a69"));

    // Two calls were made and each opened its own proxy connection. The assertion stops the test
    // here if the list is too short for the indexing below.
    ASSERT_EQ(socks.connections().size(), 2u);
    EXPECT_EQ(socks.connections()[0].host, QByteArray("localhost"));
    // The endpoint names its own port: the tunnel goes there, not to 443.
    EXPECT_EQ(socks.connections()[0].port, tls.port());
    EXPECT_TRUE(socks.connections()[0].tunnelled);
    ASSERT_EQ(tls.requests().size(), 2);
    const HttpTestRequest &request = tls.requests().first();
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.path, QByteArray("/rpc"));
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    // Compared byte for byte, so the order of the members and the absence of spaces are part of
    // the expectation, as is the "latest" block tag that balance adds after the address.
    EXPECT_EQ(request.body, QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"eth_getBalance","params":[")")
                                + address.toUtf8() + QByteArray(R"(","latest"]})"));
    // Over Tor the TLS server sees the request through the proxy: its Host is the endpoint's name
    // and port.
    EXPECT_EQ(request.header("Host"), QByteArray("localhost:") + QByteArray::number(tls.port()));
}

// ---- endpoints in turn ----

TEST_F(ChainRpcPeers, EndpointsAreTriedInTurn)
{
    AnvilPeer anvil(devChainId);
    HttpTestServer broken(answer("", 502));
    // Each of the first three endpoints fails in its own way: nothing listens, the address is no
    // usable URL, and the server answers 502 with an empty body. Only the fourth can give a
    // result.
    const ChainDef chain = userChain({QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()), QStringLiteral("::nonsense"),
                                      QStringLiteral("http://127.0.0.1:%1/").arg(broken.port()), anvil.url()});
    EXPECT_EQ(chain.wegen().size(), 4);
    EXPECT_EQ(await(rpc.call(chain, QStringLiteral("eth_chainId"))), Json("0x7a69"));
    // One request shows that the walk really passed this endpoint and did not repeat it before
    // going on to anvil.
    EXPECT_EQ(broken.requests().size(), 1);

    // When all fail, the last failure reaches the caller.
    const ChainDef dead = userChain({anvil.url().replace(QString::number(anvil.port()), QString::number(closedPort())),
                                     QStringLiteral("http://127.0.0.1:%1/").arg(broken.port())});
    // The refused connection comes first and the 502 last, so the expected text can only come from
    // the second endpoint.
    EXPECT_EQ(failure<ChainServiceError>(rpc.call(dead, QStringLiteral("eth_chainId"))),
              QStringLiteral("the service answered 502"));
    // With no endpoints at all there is no last failure to pass on, so a fixed text takes its
    // place.
    EXPECT_EQ(failure<ChainServiceError>(langsDeWegen({})), QStringLiteral("no service answered"));
}

TEST_F(ChainRpcPeers, ChainErrorEndsTheWalkAtOnce)
{
    // The status is 200 and the error sits in the JSON, so this is the node's verdict on the
    // request and not a failed endpoint. That difference decides whether the reserves are tried.
    HttpTestServer first(answer(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"nonce too low"}})"));
    // Needs no handler: it is only here to show that no request reaches it.
    HttpTestServer reserve;
    const ChainDef chain = userChain({QStringLiteral("http://127.0.0.1:%1").arg(first.port()),
                                      QStringLiteral("http://127.0.0.1:%1").arg(reserve.port())});
    EXPECT_EQ(failure<ChainRpcError>(rpc.call(chain, QStringLiteral("eth_sendRawTransaction"), Json::array({"0x00"}))),
              QStringLiteral("nonce too low"));
    EXPECT_TRUE(reserve.requests().isEmpty());
    ASSERT_EQ(first.requests().size(), 1);
    // A direct POST carries the JSON type; the path is the endpoint's (empty becomes "/").
    EXPECT_EQ(first.requests()[0].header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(first.requests()[0].path, QByteArray("/"));
}

TEST_F(ChainRpcPeers, ErrorStatusesBecomeTheirBodyOrTheirCode)
{
    const QByteArray longBody(300, 'x');
    // The body is trimmed before it is judged. An empty or blank one gives way to the text with
    // the status code, and any other becomes the error itself, cut to 200 characters: the 300 x's
    // come back as 200.
    const struct {
        int status;
        QByteArray body;
        QString text;
    } cases[] = {
        {503, "", QStringLiteral("the service answered 503")},
        {503, "  \n ", QStringLiteral("the service answered 503")},
        {400, "  rejected: fee too low \n", QStringLiteral("rejected: fee too low")},
        {500, longBody, QString(200, u'x')},
    };
    HttpTestServer server;
    for (const auto &c : cases) {
        server.setHandler(answer(c.body, c.status));
        EXPECT_EQ(failure<ChainServiceError>(tunnelHttp(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(server.port())))),
                  c.text);
    }
    // A status below 400 is an answer, whatever it holds.
    server.setHandler(answer("moved", 302));
    EXPECT_EQ(await(tunnelHttp(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(server.port())))), QStringLiteral("moved"));
}

TEST_F(ChainRpcPeers, DirectRequestsCarryTheGivenHeaders)
{
    HttpTestServer server(answer("ok"));
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/tx?a=1&b=two").arg(server.port()));
    EXPECT_EQ(await(tunnelHttp(url)), QStringLiteral("ok"));
    // The presence of a body turns the request from GET into POST. The header name is given in
    // lower case on purpose, to see whether it replaces the default JSON type or ends up beside
    // it.
    EXPECT_EQ(await(tunnelHttp(url, QStringLiteral("abcd"),
                               Koppen{{QStringLiteral("content-type"), QStringLiteral("text/plain")},
                                      {QStringLiteral("X-Extra"), QStringLiteral("1")}})),
              QStringLiteral("ok"));
    ASSERT_EQ(server.requests().size(), 2);
    const HttpTestRequest &get = server.requests()[0];
    EXPECT_EQ(get.method, QByteArray("GET"));
    EXPECT_EQ(get.path, QByteArray("/tx?a=1&b=two"));
    EXPECT_TRUE(get.body.isEmpty());
    const HttpTestRequest &post = server.requests()[1];
    EXPECT_EQ(post.method, QByteArray("POST"));
    EXPECT_EQ(post.body, QByteArray("abcd"));
    EXPECT_EQ(post.header("Content-Type"), QByteArray("text/plain"));
    EXPECT_EQ(post.header("X-Extra"), QByteArray("1"));
    // A lookup by name yields a single value and would not reveal a second Content-Type, so the
    // headers are counted, ignoring case.
    int types = 0;
    for (const auto &[name, value] : post.headers)
        types += name.compare("content-type", Qt::CaseInsensitive) == 0;
    EXPECT_EQ(types, 1);
}

// ---- Tor first ----

TEST_F(ChainRpcPeers, TorFailureFallsBackToDirect)
{
    // 0x64 is 100, the balance expected below. The answer is fixed, so the address asked for does
    // not influence it.
    tls.setHandler(answer(R"({"jsonrpc":"2.0","id":1,"result":"0x64"})"));
    // The proxy refuses every CONNECT: the same endpoint is then asked directly.
    socks.behaviour().replyCode = 5;
    const ChainDef chain = userChain({tlsUrl()});
    EXPECT_EQ(await(rpc.balance(chain, QStringLiteral("0x00000000000000000000000000000000000000aa"))), BigInt(100));
    // The proxy was tried once and opened no tunnel, so the single request seen by the TLS server
    // must have come directly.
    EXPECT_EQ(socks.connections().size(), 1u);
    EXPECT_FALSE(socks.connections()[0].tunnelled);
    ASSERT_EQ(tls.requests().size(), 1);
    // Directly, the Host carries the port.
    EXPECT_EQ(tls.requests()[0].header("Host"), QStringLiteral("localhost:%1").arg(tls.port()).toUtf8());

    // No Tor on the port at all: the same.
    reconfigure([](Config &c) { c.socksPort = closedPort(); });
    EXPECT_EQ(await(rpc.balance(chain, QStringLiteral("0x00000000000000000000000000000000000000aa"))), BigInt(100));
    EXPECT_EQ(tls.requests().size(), 2);
}

// When both ways fail, the message is composed of "through Tor: ", the Tor failure, " — and
// direct: " and the direct failure. The middle part is checked against _socksFout, so the test
// does not depend on that function's wording.
TEST_F(ChainRpcPeers, BothWaysFailingNameBoth)
{
    socks.behaviour().replyCode = 5;
    tls.setHandler(answer("", 503));
    const QString text = failure<ChainServiceError>(tunnelHttp(QUrl(tlsUrl())));
    EXPECT_TRUE(text.startsWith(QStringLiteral("through Tor: "))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(" — and direct: the service answered 503"))) << text.toStdString();
    EXPECT_TRUE(text.contains(_socksFout(5))) << text.toStdString();
}

TEST_F(ChainRpcPeers, ServiceAnsweringOverTorWithAnEmptyErrorIsNotAskedAgain)
{
    tls.setHandler(answer("", 503));
    // An empty 503 through the tunnel still proves that the service was reached, so the failure
    // stays an OnionException and no direct attempt follows. That is why the server has seen one
    // request.
    const QString text = failure<OnionException>(tunnelHttp(QUrl(tlsUrl())));
    EXPECT_TRUE(text.startsWith(QStringLiteral("the chain answered:"))) << text.toStdString();
    EXPECT_EQ(tls.requests().size(), 1);

    // With a body the Tor failure is an ordinary one: the service is asked directly as well.
    tls.setHandler(answer("busy", 503));
    EXPECT_EQ(failure<ChainServiceError>(tunnelHttp(QUrl(tlsUrl()))),
              QStringLiteral("through Tor: busy — and direct: busy"));
    // One request from the first call, plus one over Tor and one direct from the second, make
    // three.
    EXPECT_EQ(tls.requests().size(), 3);
}

TEST_F(ChainRpcPeers, TorOnlySendsNothingDirectly)
{
    // Set for the whole process and cleared again by the fixture's destructor.
    ApiService::torAlleen = true;
    tls.setHandler(answer(R"({"jsonrpc":"2.0","id":1,"result":"0x1"})"));

    // Tor works: the answer comes through it.
    const ChainDef overTls = userChain({tlsUrl()});
    EXPECT_EQ(await(rpc.call(overTls, QStringLiteral("eth_blockNumber"))), Json("0x1"));
    EXPECT_EQ(tls.requests().size(), 1);

    // Tor fails: the failure stands, nothing goes directly.
    socks.behaviour().replyCode = 1;
    EXPECT_FALSE(failure<OnionException>(rpc.call(overTls, QStringLiteral("eth_blockNumber"))).isEmpty());
    // Still the one request from before: the proxy refused the tunnel, and no direct attempt was
    // made in its place.
    EXPECT_EQ(tls.requests().size(), 1);

    // A plain http endpoint cannot go through Tor, so it is refused rather than reached directly.
    HttpTestServer plain;
    const ChainDef overHttp = userChain({QStringLiteral("http://127.0.0.1:%1/").arg(plain.port())});
    EXPECT_EQ(failure<OnionException>(rpc.call(overHttp, QStringLiteral("eth_blockNumber"))),
              QStringLiteral("this must go through Tor, and Tor cannot carry a plain http:// address"));
    EXPECT_TRUE(plain.requests().isEmpty());
    EXPECT_EQ(failure<OnionException>(rpc.balance(overHttp, QStringLiteral("0x00000000000000000000000000000000000000aa"))),
              QStringLiteral("this must go through Tor, and Tor cannot carry a plain http:// address"));
    EXPECT_TRUE(plain.requests().isEmpty());
}

// ---- the named calls ----

TEST_F(ChainRpcPeers, QuantitiesThatCannotBeReadAreErrors)
{
    HttpTestServer server;
    const ChainDef chain = userChain({QStringLiteral("http://127.0.0.1:%1").arg(server.port())});
    const QString address = QStringLiteral("0x00000000000000000000000000000000000000aa");
    // In order: no value, digits that are not hex, a prefix without digits, a JSON number instead
    // of text, an object, and an empty text. None may be taken for zero, as a balance or nonce of
    // 0 would look like a real answer.
    const QByteArray unreadable[] = {R"({"result":null})", R"({"result":"0xzz"})", R"({"result":"0x"})",
                                     R"({"result":12})", R"({"result":{"v":1}})", R"({"result":""})"};
    for (const QByteArray &body : unreadable) {
        SCOPED_TRACE(body.constData());
        server.setHandler(answer(body));
        EXPECT_THROW(await(rpc.balance(chain, address)), FormatError);
        EXPECT_THROW(await(rpc.gasPrice(chain)), FormatError);
        EXPECT_THROW(await(rpc.nonce(chain, address)), FormatError);
    }
    server.setHandler(answer(R"({"result":null})"));
    // The general call passes null on unchanged. Only the named calls insist on a value: sendRaw,
    // just below, needs a transaction hash.
    EXPECT_EQ(await(rpc.call(chain, QStringLiteral("eth_getBalance"))), Json());
    EXPECT_THROW(await(rpc.sendRaw(chain, QStringLiteral("0x00"))), FormatError);

    // A nonce wider than 64 bits is not cut.
    server.setHandler(answer(R"({"result":"0x10000000000000000"})"));
    // A 1 followed by 16 hex zeros is 2^64, one more than 64 bits can hold. Cut to 64 bits it
    // would become nonce 0, so it is refused, while a balance is a BigInt and keeps the full
    // 18446744073709551616.
    EXPECT_THROW(await(rpc.nonce(chain, address)), FormatError);
    EXPECT_EQ(await(rpc.balance(chain, address)), BigInt("18446744073709551616"));

    server.setHandler(answer(R"({"result":"0x0000ff"})"));
    // Leading zeros are accepted: 0x0000ff is 255. The next answer shows that the "0x" prefix may
    // be missing too.
    EXPECT_EQ(await(rpc.nonce(chain, address)), 255u);
    EXPECT_EQ(await(rpc.gasPrice(chain)), BigInt(255));
    server.setHandler(answer(R"({"result":"ff"})"));
    EXPECT_EQ(await(rpc.balance(chain, address)), BigInt(255));

    // The requests as sent.
    const HttpTestRequest &last = server.requests().last();
    // This is the request of the balance call just above, so no other call may be placed between
    // the two.
    EXPECT_EQ(last.body, QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"eth_getBalance","params":["0x00000000000000000000000000000000000000aa","latest"]})"));
    // The nonce is asked for the "pending" state, where the balance uses "latest", so that
    // transactions still waiting for a block are counted and their nonces are not used again. The
    // whole list is searched, because many other requests surround it.
    bool sawNonce = false;
    for (const auto &request : server.requests())
        sawNonce = sawNonce || request.body.contains(R"("method":"eth_getTransactionCount","params":["0x00000000000000000000000000000000000000aa","pending"])");
    EXPECT_TRUE(sawNonce);
}

TEST_F(ChainRpcPeers, OwnChainGoesThroughTheOwnChainRouter)
{
    HttpTestServer node(answer(R"({"jsonrpc":"2.0","id":1,"result":"0x5"})"));
    // Until here the node port was a closed one, so this has to happen before the first call on
    // the own chain.
    reconfigure([&](Config &c) { c.nodePort = node.port(); });
    // Nothing is stored or loaded, so the book starts on the own chain.
    ChainBook book;
    const ChainDef own = book.current();
    ASSERT_TRUE(own.isQuenmark());
    EXPECT_EQ(await(rpc.call(own, QStringLiteral("eth_blockNumber"))), Json("0x5"));
    EXPECT_EQ(await(rpc.balance(own, QStringLiteral("0x00000000000000000000000000000000000000aa"))), BigInt(5));
    EXPECT_EQ(node.requests().size(), 2);
    // The own chain's calls reached the node without any connection to the SOCKS proxy.
    EXPECT_TRUE(socks.connections().empty());
}

} // namespace
} // namespace qm

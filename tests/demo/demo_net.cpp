// qm-demo-net: the test doubles of tests/support put together as one local network on 127.0.0.1,
// so that the application can be tried on a machine that reaches none of the field's hosts. It
// starts every peer on a free port, writes the settings the application reads (QM_... variables)
// to a file, prints where each peer listens, optionally starts the application against them, and
// stops every peer on Ctrl-C (SIGINT, SIGTERM, SIGHUP) or when the last application window ends.
//
// The application learns nothing about the demo: it only gets its usual settings.

#include "anvil.h"
#include "brain_graph_document.h"
#include "chain_service_doubles.h"
#include "http_test_server.h"
#include "evm_fixture.h"
#include "own_chain_stub.h"
#include "pool_chain.h"
#include "price_test_server.h"
#include "rest_test_server.h"
#include "socks_test_server.h"
#include "spel_contracts.h"
#include "test_contracts.h"
#include "uniswap_fixture.h"
#include "world_test_server.h"

#include "config/config.h"
#include "crypto/erc5564.h"
#include "spel/politiek_keten.h"
#include "spel/spel_keten.h"
#include "spel/spel_keten5.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QSslServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using qm::test::AnvilPeer;
using qm::test::OwnChainStub;
using Json = nlohmann::json;

void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

void complain(const QString &line)
{
    std::fprintf(stderr, "qm-demo-net: %s\n", qPrintable(line));
    std::fflush(stderr);
}

// Ctrl-C and its kin reach the event loop through a socket pair: a signal handler may only write.
int g_signalPipe[2] = {-1, -1};

void onSignal(int number)
{
    const char byte = char(number);
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

// A shell word: single quotes, with the quotes inside written as '\''.
QString shellQuoted(const QString &text)
{
    QString quoted = text;
    quoted.replace(QStringLiteral("'"), QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

// The node key of window n: this head and n. Each window has a key file of its own.
constexpr char kWindowKeyHead[] = "demo-window-";
constexpr int kMostWindows = 8;

// The private pool's address on the own chain.
const QString kPoolAddress = QStringLiteral("0x00000000000000000000000000000000000e4d21");

QByteArray windowKey(int window)
{
    return kWindowKeyHead + QByteArray::number(window);
}

// A document member of the REST double's default answer for `path`.
QString restDocumentMember(const QByteArray &path, const char *member)
{
    const QByteArray body = qm::test::RestTestServer::defaultDocuments().value(path);
    const Json document = Json::parse(body.toStdString(), nullptr, false);
    if (!document.is_object() || !document.contains(member) || !document[member].is_string())
        return {};
    return QString::fromStdString(document[member].get<std::string>());
}

// A v3 onion name (56 base32 letters) made of a readable head, for the route table of the SOCKS
// server: the application treats every onion name alike.
QString onionName(const QString &head)
{
    return (head + QString(56, u'a')).left(56) + QStringLiteral(".onion");
}

// One JSON-RPC call to a node on loopback that blocks on its own socket alone. The stubs call the
// faucet while they handle a request: an event loop run there would handle other connections
// in the middle of that one (and could delete it under its feet).
Json blockingRpc(const QString &url, const std::string &method, const Json &params)
{
    const QUrl where(url);
    const Json request = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}};
    const QByteArray body = QByteArray::fromStdString(request.dump());
    QTcpSocket socket;
    socket.connectToHost(where.host(), quint16(where.port()));
    if (!socket.waitForConnected(5000))
        throw std::runtime_error("no answer from " + url.toStdString());
    socket.write("POST / HTTP/1.1\r\nHost: " + where.host().toUtf8() + "\r\nContent-Type: application/json\r\n"
                 "Connection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        answer += socket.readAll();
    answer += socket.readAll();
    const qsizetype bodyAt = answer.indexOf("\r\n\r\n");
    const Json reply = Json::parse(bodyAt < 0 ? std::string() : answer.mid(bodyAt + 4).toStdString(), nullptr, false);
    if (!reply.is_object() || !reply.contains("result"))
        throw std::runtime_error(method + " failed at " + url.toStdString() + ": " + answer.left(200).toStdString());
    return reply["result"];
}

// The faucet: an address gets 100 coins once, added on the node behind it.
// - On an EVM chain, the first time the application asks its balance, before the question goes
//   on, so the first answer already shows them.
// - On the own chain, the address a window signs in to the server with (the claim's X-QM-ADRES),
//   as soon as the server has seen it (at the latest when its balance is asked). Not every
//   address asked: the wallet also walks its own stealth addresses until it finds 20 unused ones
//   in a row, and a faucet that funded those would make that walk run to its end. There the gift
//   is a payment from the faucet's own account, as the server's grant is, so that the chain's
//   history shows it; elsewhere the balance is simply raised.
class Faucet {
public:
    enum class Gift { Balance, Payment };
    explicit Faucet(QString nodeUrl, Gift gift = Gift::Balance) : _nodeUrl(std::move(nodeUrl)), _gift(gift) {}

    // Funds every address whose balance passes through `stub`.
    void watch(OwnChainStub &stub)
    {
        stub.setRequestHook([this](const OwnChainStub::Request &request) {
            for (const QString &address : balancesAsked(request))
                give(address);
        });
    }

    static QStringList balancesAsked(const OwnChainStub::Request &request)
    {
        QStringList addresses;
        const Json list = request.batch ? request.json : Json::array({request.json});
        for (const Json &one : list) {
            if (!one.is_object() || one.value("method", Json()) != "eth_getBalance")
                continue;
            const Json params = one.value("params", Json::array());
            if (params.is_array() && !params.empty() && params[0].is_string())
                addresses << QString::fromStdString(params[0].get<std::string>()).toLower();
        }
        return addresses;
    }

    void give(const QString &address)
    {
        if (address.size() != 42 || !address.startsWith(QStringLiteral("0x")) || _given.count(address))
            return;
        _given.insert(address);
        try {
            const qm::BigInt coins = qm::BigInt(100) * qm::BigInt("1000000000000000000");
            if (_gift == Gift::Payment)
                pay(address, coins);
            else
                raise(address, coins);
            say(QStringLiteral("faucet: 100 coins to %1 on %2").arg(address, _nodeUrl));
        } catch (const std::exception &e) {
            complain(QStringLiteral("the faucet could not fund %1: %2").arg(address, QString::fromUtf8(e.what())));
        }
    }

    // The addresses given to, to keep with the chain: a chain kept between runs gives no address
    // twice.
    Json given() const
    {
        Json list = Json::array();
        for (const QString &address : _given)
            list.push_back(address.toStdString());
        return list;
    }
    void restore(const Json &given)
    {
        for (const Json &address : given)
            _given.insert(QString::fromStdString(address.get<std::string>()));
    }

private:
    void raise(const QString &address, const qm::BigInt &coins)
    {
        const auto have = qm::test::quantity(
            blockingRpc(_nodeUrl, "eth_getBalance", Json::array({address.toStdString(), "latest"})));
        blockingRpc(_nodeUrl, "anvil_setBalance", Json::array({address.toStdString(), qm::test::toQuantity(have + coins)}));
    }

    // A payment from the last of anvil's accounts (an address of a public test mnemonic, which
    // nothing else on the chain uses), topped up when it runs low.
    void pay(const QString &address, const qm::BigInt &coins)
    {
        const std::string from = AnvilPeer::devAccounts().back().address;
        const auto have = qm::test::quantity(blockingRpc(_nodeUrl, "eth_getBalance", Json::array({from, "latest"})));
        if (have < 2 * coins)
            raise(QString::fromStdString(from), 100 * coins);
        const Json send = {{"from", from}, {"to", address.toStdString()}, {"value", qm::test::toQuantity(coins)}};
        const Json hash = blockingRpc(_nodeUrl, "eth_sendTransaction", Json::array({send}));
        // anvil answers with the hash before the block that holds it is there: no receipt yet is
        // no verdict.
        const QDeadlineTimer deadline(std::chrono::seconds(30));
        Json receipt = blockingRpc(_nodeUrl, "eth_getTransactionReceipt", Json::array({hash}));
        while (receipt.is_null() && !deadline.hasExpired()) {
            QThread::msleep(20);
            receipt = blockingRpc(_nodeUrl, "eth_getTransactionReceipt", Json::array({hash}));
        }
        if (receipt.is_null())
            throw std::runtime_error("the payment " + hash.dump() + " has no receipt after 30 s");
        if (!receipt.is_object() || receipt.value("status", std::string()) != "0x1")
            throw std::runtime_error("the payment " + hash.dump() + " did not go through");
    }

    QString _nodeUrl;
    Gift _gift;
    std::set<QString> _given;
};

// The Bitcoin-family services (esplora for Bitcoin and Litecoin, BlockCypher for Dogecoin) as one
// double that knows every address and holds nothing in it: the wallet shows 0 on those chains
// instead of an error. A send is refused with a text that says why.
qm::test::HttpTestReply bitcoinServiceAnswer(const qm::test::HttpTestRequest &request)
{
    const auto json = [](const Json &body) { return qm::test::HttpTestReply::json(200, QByteArray::fromStdString(body.dump())); };
    const QString path = QString::fromUtf8(request.path);
    static const QRegularExpression esploraAddress(QStringLiteral("^/(bitcoin|litecoin)/api/address/([^/?]+)(/utxo)?$"));
    static const QRegularExpression blockcypherAddress(QStringLiteral("^/v1/\\w+/main/addrs/([^/?]+)(/balance)?(\\?.*)?$"));
    if (request.method == "GET") {
        if (const auto m = esploraAddress.match(path); m.hasMatch()) {
            if (!m.captured(3).isEmpty())
                return json(Json::array());
            const Json none = {{"funded_txo_count", 0}, {"funded_txo_sum", 0}, {"spent_txo_count", 0},
                               {"spent_txo_sum", 0}, {"tx_count", 0}};
            return json({{"address", m.captured(2).toStdString()}, {"chain_stats", none}, {"mempool_stats", none}});
        }
        if (path.endsWith(QStringLiteral("/api/fee-estimates")))
            return json({{"1", 12.0}, {"3", 8.0}, {"6", 5.0}});
        if (const auto m = blockcypherAddress.match(path); m.hasMatch()) {
            if (!m.captured(2).isEmpty())
                return json({{"address", m.captured(1).toStdString()}, {"balance", 0}, {"unconfirmed_balance", 0},
                             {"final_balance", 0}});
            return json({{"address", m.captured(1).toStdString()}, {"txrefs", Json::array()}});
        }
        static const QRegularExpression blockcypherChain(QStringLiteral("^/v1/\\w+/main$"));
        if (blockcypherChain.match(path).hasMatch())
            return json({{"high_fee_per_kb", 50000}, {"medium_fee_per_kb", 25000}, {"low_fee_per_kb", 10000}});
    }
    return qm::test::HttpTestReply::json(400, "the demo network holds no coins on this chain: nothing to send", "Refused");
}

// HTTPS in front of a plain peer on loopback, as the relay's own front: each connection's TLS ends
// here and its bytes go on to the peer's port and back.
class TlsFront {
public:
    TlsFront(const qm::test::TestCertificates &certificates, quint16 target) : _target(target)
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificateChain({certificates.server, certificates.ca});
        config.setPrivateKey(certificates.serverKey);
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        _server.setSslConfiguration(config);
        if (!_server.listen(QHostAddress::LocalHost, 0))
            throw std::runtime_error("the relay's TLS front cannot listen on loopback");
        QObject::connect(&_server, &QTcpServer::pendingConnectionAvailable, &_server, [this] {
            while (QTcpSocket *client = _server.nextPendingConnection())
                pipe(client);
        });
    }

    quint16 port() const { return _server.serverPort(); }

private:
    void pipe(QTcpSocket *client)
    {
        auto *peer = new QTcpSocket(client);
        QObject::connect(client, &QIODevice::readyRead, peer, [client, peer] { peer->write(client->readAll()); });
        QObject::connect(peer, &QIODevice::readyRead, client, [client, peer] { client->write(peer->readAll()); });
        QObject::connect(peer, &QAbstractSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        QObject::connect(client, &QAbstractSocket::disconnected, client, &QObject::deleteLater);
        // What came before the peer answered is written once it has.
        peer->connectToHost(QHostAddress::LocalHost, _target);
        peer->write(client->readAll());
    }

    QSslServer _server;
    quint16 _target;
};

struct Settings {
    std::vector<std::pair<QString, QString>> values;
    void set(const QString &name, const QString &value) { values.emplace_back(name, value); }
};

// The chains a run kept could not be taken up again: the message says why.
class OutOfStep : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The kept document is JSON but not of the shape save() writes: it reads as a file that does not.
class KeptUnreadable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs `take`, which reads a part of the kept document; a part that is missing or of another shape
// is KeptUnreadable.
template <typename F>
void fromKept(F &&take)
{
    try {
        take();
    } catch (const std::exception &e) {
        throw KeptUnreadable(e.what());
    }
}

// Every peer of the network, started in the constructor and stopped by the destructor. Given the
// chains an earlier run kept (save()), the chains go on from there, with the contracts they hold.
class DemoNetwork {
public:
    DemoNetwork(const QString &dataDir, const Json *kept) : _dataDir(dataDir)
    {
        if (kept && (!kept->is_object() || kept->value("version", 0) != kKeptVersion))
            throw OutOfStep("they were kept by another version of the demo");
        const Json *chains = nullptr;
        if (kept)
            fromKept([&] { chains = &kept->at("chains"); });
        // The own chain: an anvil (79791) behind the own node's stub. Raw transactions run as
        // their own-chain signers; gas-free notes need no base fee. Its history is the chain's.
        OwnChainStub::Options own;
        own.anvilArgs = {QStringLiteral("--hardfork"), QStringLiteral("cancun"), QStringLiteral("--base-fee"),
                         QStringLiteral("0"), QStringLiteral("--auto-impersonate")};
        own.ownSenders = true;
        // The node key of the key file, and the device pass the server hands out for the onion.
        _devicePass = restDocumentMember("/chain/pass", "pas");
        own.keys = {_devicePass.toUtf8()};
        for (int window = 1; window <= kMostWindows; ++window)
            own.keys.append(windowKey(window));
        node = std::make_unique<OwnChainStub>(own);
        node->setHistoryFromChain(true);
        _status = {{"chainId", 79791}, {"height", 0}, {"pending", 0}};
        node->setHealth(health());
        if (kept) {
            loadChain(*node->anvil(), *chains, "own");
            fromKept([&] { restoreOwnChain(kept->at("own")); });
        } else {
            deployOwnContracts();
        }
        ownFaucet = std::make_unique<Faucet>(node->upstreamUrl(), Faucet::Gift::Payment);
        // The private pool at its address: the pool's model on the same anvil (one block height,
        // payouts credited and deposits debited there); the node and the relay route the pool's
        // own requests to it. It counts from the first block.
        pool = std::make_unique<qm::test::PoolChain>();
        pool->join(node->anvil());
        pool->attach(node.get());
        pool->setFundsChecked(true);
        if (kept)
            fromKept([&] { pool->restore(kept->at("own").at("pool")); });
        node->routeTo(kPoolAddress, pool->url());
        _status["potTellerVanaf"] = 1;
        refreshStatus();
        // The node's status follows the chain's latest block, as the own node's does.
        node->setRequestHook([this](const OwnChainStub::Request &request) {
            if (!Faucet::balancesAsked(request).isEmpty())
                fundSignedIn();
            logSends("the node", request);
            logDirectCalls("the node", request);
            if (std::find(request.methods.begin(), request.methods.end(), "qm_status") != request.methods.end())
                refreshStatus();
        });
        // A node that cuts a log, to try what the app does with it: while the data folder holds
        // "cut-logs" with a block number in it, every log of that block the node hands out has its
        // data cut after one word. Removing the file serves them whole again.
        node->setAnswerFilter([cutFile = _dataDir + QStringLiteral("/cut-logs")](const Json &request, Json &answer) {
            if (request.value("method", std::string()) != "eth_getLogs" || !answer.contains("result")
                || !answer["result"].is_array())
                return;
            QFile file(cutFile);
            if (!file.open(QIODevice::ReadOnly))
                return;
            bool ok = false;
            const qlonglong block = QString::fromLatin1(file.readAll()).trimmed().toLongLong(&ok, 0);
            if (!ok)
                return;
            const std::string tag = "0x" + QString::number(block, 16).toStdString();
            for (Json &log : answer["result"]) {
                if (log.is_object() && log.value("blockNumber", std::string()) == tag && log.value("data", std::string()).size() > 66)
                    log["data"] = log["data"].get<std::string>().substr(0, 66);
            }
        });
        // The relay: the same chain without a key, as the public relay answers.
        relay = std::make_unique<OwnChainStub>(OwnChainStub::Options::forwardingTo(node->upstreamUrl()));
        relay->routeTo(kPoolAddress, pool->url());
        relay->setSnapshot([this] { return snapshot(); });
        relay->setRequestHook([this](const OwnChainStub::Request &request) {
            if (!Faucet::balancesAsked(request).isEmpty())
                fundSignedIn();
            logSends("the relay", request);
            logDirectCalls("the relay", request);
        });

        // evmd: an anvil of its own behind a stub of no key that funds each new address, also
        // behind the onion; the games' contracts and the ERC-5564 announcer and key registry at
        // the addresses the application knows them by.
        evmd = std::make_unique<AnvilPeer>(79793);
        _spelWortel = qm::StedenBoom::uitJson(qm::StedenBoom::assetTekst()).wortel();
        _steden5 = qm::test::spel5StedenBoom();
        if (kept) {
            loadChain(*evmd, *chains, "evmd");
            fromKept([&] { evmdContracts = namedAddresses(kept->at("evmd").at("contracts")); });
        } else {
            deployEvmdContracts();
        }
        evmdRpc = std::make_unique<OwnChainStub>(OwnChainStub::Options::forwardingTo(evmd->url()));
        evmdFaucet = std::make_unique<Faucet>(evmd->url());
        evmdFaucet->watch(*evmdRpc);

        // The "ethereum" row: WETH, a test dollar (TUSD) and Uniswap V3 pools at the row's router
        // and quoter addresses, behind a stub of no key that funds each new address.
        ethereum = std::make_unique<AnvilPeer>(1);
        if (kept) {
            loadChain(*ethereum, *chains, "ethereum");
            fromKept([&] {
                token = kept->at("ethereum").at("token").get<std::string>();
                weth = kept->at("ethereum").at("weth").get<std::string>();
            });
        } else {
            const qm::test::UniswapOnAnvil uniswap(*ethereum);
            token = uniswap.token;
            weth = uniswap.weth;
        }
        ethereumRpc = std::make_unique<OwnChainStub>(OwnChainStub::Options::forwardingTo(ethereum->url()));
        evmFaucet = std::make_unique<Faucet>(ethereum->url());
        evmFaucet->watch(*ethereumRpc);
        if (kept) {
            fromKept([&] {
                const Json &given = kept->at("faucets");
                ownFaucet->restore(given.at("own"));
                evmdFaucet->restore(given.at("evmd"));
                evmFaucet->restore(given.at("ethereum"));
            });
        }

        rest = std::make_unique<qm::test::RestTestServer>();
        // The brain's system map the size of the server's own, not the tests' one node.
        rest->set("/quenmark/graph", qm::test::TestAnswer::json(qm::test::realSizedBrainGraph()));
        world = std::make_unique<qm::test::WorldTestServer>();
        _steden5.dien(*world);
        world->answer("/v2.html", qm::test::WorldTestServer::html(200, worldPage()));
        prices = std::make_unique<qm::test::PriceTestServer>();
        for (const char *coin : {"ethereum", "bitcoin", "solana", "litecoin", "dogecoin", "usd-coin"})
            prices->setSeries(QString::fromLatin1(coin), {1.0, 1.02, 0.99, 1.01});

        // Bitcoin, Litecoin and Dogecoin (their esplora and BlockCypher services), and Solana: every
        // address is known and holds nothing.
        bitcoin = std::make_unique<qm::test::HttpTestServer>(bitcoinServiceAnswer);
        solana = std::make_unique<qm::test::FakeNode>();
        const Json slot = {{"slot", 1}};
        solana->onResult("getBalance", {{"context", slot}, {"value", 0}});
        solana->onResult("getTokenAccountsByOwner", {{"context", slot}, {"value", Json::array()}});
        solana->onResult("getAccountInfo", {{"context", slot}, {"value", nullptr}});
        solana->onResult("getLatestBlockhash",
                         {{"context", slot}, {"value", {{"blockhash", std::string(32, '1')}, {"lastValidBlockHeight", 1}}}});
        solana->on("sendTransaction", R"({"jsonrpc":"2.0","id":1,"error":{"code":-32002,"message":"the demo network holds no SOL: nothing to send"}})");

        // The onion route: the node's onion name (as the server gives it) leads to the stub, the
        // evmd onion to evmd, the diagnosis' well-known onion to the world server.
        _nodeOnion = restDocumentMember("/chain/onion", "onion");
        _evmdOnion = onionName(QStringLiteral("demoevmd"));
        _knownOnion = onionName(QStringLiteral("demoknown"));
        socks = std::make_unique<qm::test::SocksTestServer>();
        socks->route(_nodeOnion, node->port());
        socks->route(_evmdOnion, evmdRpc->port());
        socks->route(_knownOnion, world->port());
        // The relay and the server are public hosts: through Tor they are reached as they are, the
        // relay over HTTPS as Tor carries it (its front holds the world's certificate, which the
        // windows trust through the CA file), the server's health as the node's.
        socks->passThrough(QStringLiteral("127.0.0.1"));
        relayFront = std::make_unique<TlsFront>(world->tls().certificates(), relay->port());
        rest->set("/quenmark/health", qm::test::TestAnswer::json(QByteArray::fromStdString(health().dump())));

        // Stubs record every request; a demo runs for hours, so the records are let go.
        _forget.setInterval(60000);
        QObject::connect(&_forget, &QTimer::timeout, [this] {
            node->clearRequests();
            relay->clearRequests();
            evmdRpc->clearRequests();
            ethereumRpc->clearRequests();
        });
        _forget.start();

        // Every circuit of the onion route once it has ended, as the user's Tor would log it, with
        // the calls it carried.
        _circuits.setInterval(500);
        QObject::connect(&_circuits, &QTimer::timeout, [this] {
            logEndedCircuits();
            fundSignedIn();
        });
        _circuits.start();
    }

    QString relayUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(relayFront->port()); }

    // What the chains hold now, to take up again in the next run: each anvil's own dump (its
    // accounts, blocks and transactions) with its height and latest block, and what lives beside
    // the anvils (the contracts found where, the own node's hashes, the pool's model, the
    // faucets' gifts). Asked once every window has gone.
    Json save() const
    {
        Json chains = Json::object();
        const auto chain = [&chains](const char *name, const AnvilPeer &anvil) {
            const Json latest = anvil.rpc("eth_getBlockByNumber", Json::array({"latest", false}));
            chains[name] = {{"state", anvil.rpc("anvil_dumpState")},
                            {"height", std::int64_t(qm::test::quantity(latest.at("number")))},
                            {"hash", latest.at("hash")}};
        };
        chain("own", *node->anvil());
        chain("evmd", *evmd);
        chain("ethereum", *ethereum);
        return {{"version", kKeptVersion},
                {"chains", chains},
                {"own",
                 {{"accounts", _accounts},
                  {"contracts", namedList(contracts)},
                  {"freeLane", _status.value("freeLane", Json())},
                  {"hashes", node->ownSenderHashes()},
                  {"pool", pool->state()}}},
                {"evmd", {{"contracts", namedList(evmdContracts)}}},
                {"ethereum", {{"token", token}, {"weth", weth}}},
                {"faucets", {{"own", ownFaucet->given()}, {"evmd", evmdFaucet->given()}, {"ethereum", evmFaucet->given()}}}};
    }

    // The node's status at the chain's latest block: its height, hash, state root and time.
    void refreshStatus()
    {
        try {
            const Json latest = blockingRpc(node->upstreamUrl(), "eth_getBlockByNumber", Json::array({"latest", false}));
            _status["height"] = std::int64_t(qm::test::quantity(latest.at("number")));
            _status["latestHash"] = latest.at("hash");
            _status["stateRoot"] = latest.at("stateRoot");
            _status["latestTimestamp"] = std::int64_t(qm::test::quantity(latest.at("timestamp")));
            node->setStatus(_status);
        } catch (const std::exception &) {
            // The last status stays; anvil's own trouble shows on the next call.
        }
    }

    // The node network's health: one node, online.
    static Json health()
    {
        return Json{{"ok", true}, {"total", 1}, {"online", 1}, {"nodes", Json{{"demo", Json{{"online", true}}}}},
                    {"findings", Json::array()}};
    }

    // The relay's snapshot of the own chain, as its node sees it now: the node's status at the
    // chain's height, its accounts and the last 8 blocks, newest first.
    Json snapshot()
    {
        try {
            refreshStatus();
            Json blocks = Json::array();
            for (std::int64_t n = _status.value("height", std::int64_t(0)); n >= 0 && blocks.size() < 8; --n)
                blocks.push_back(blockingRpc(node->upstreamUrl(), "eth_getBlockByNumber",
                                             Json::array({qm::test::toQuantity(n), false})));
            return {{"online", true}, {"status", _status}, {"accounts", _accounts}, {"blocks", blocks}};
        } catch (const std::exception &e) {
            return {{"online", false}, {"error", e.what()}};
        }
    }

    // Funds the own-chain addresses that signed in to the server since the last look.
    void fundSignedIn()
    {
        if (!rest)
            return;
        const auto &requests = rest->requests();
        for (; _restSeen < std::size_t(requests.size()); ++_restSeen) {
            const QByteArray address = requests[qsizetype(_restSeen)].header("X-QM-ADRES");
            if (!address.isEmpty())
                ownFaucet->give(QString::fromLatin1(address).toLower());
        }
    }

    // Every transaction that reaches the own chain, by the way it came in (the onion route ends at
    // the node too: its circuits are logged apart).
    static void logSends(const char *where, const OwnChainStub::Request &request)
    {
        for (const std::string &method : request.methods)
            if (method == "eth_sendRawTransaction")
                say(QStringLiteral("own chain: a transaction reached %1").arg(QLatin1String(where)));
    }

    // With QM_DEMO_CALLS=1, every call that came to the node or the relay outside the onion, by
    // window where its node key names one: what a window asked in the open, to read beside the
    // circuits.
    void logDirectCalls(const char *where, const OwnChainStub::Request &request) const
    {
        static const bool on = qEnvironmentVariableIntValue("QM_DEMO_CALLS") == 1;
        const QByteArray key = request.header("X-QM-Key");
        if (!on || request.methods.empty() || (!key.isEmpty() && key == _devicePass.toUtf8()))
            return;
        QString who = QStringLiteral("a window");
        if (key.startsWith(kWindowKeyHead))
            who = QStringLiteral("window ") + QString::fromLatin1(key.mid(qsizetype(sizeof kWindowKeyHead) - 1));
        // Each call with the start of what it names first (an address, a hash, a contract).
        QStringList calls;
        const Json list = request.batch && request.json.is_array() ? request.json : Json::array({request.json});
        for (const Json &one : list) {
            if (!one.is_object())
                continue;
            QString call = QString::fromStdString(one.value("method", std::string()));
            const Json params = one.value("params", Json());
            const Json first = params.is_array() && !params.empty() ? params.front() : Json();
            const Json named = first.is_object() ? first.value("to", first.value("address", Json())) : first;
            if (named.is_string()) {
                const QString name = QString::fromStdString(named.get<std::string>());
                call += u'(' + (name.size() > 14 ? name.left(14) + QStringLiteral("…") : name) + u')';
            }
            calls << call;
        }
        say(QStringLiteral("direct: %1 asked %2 %3").arg(who, QLatin1String(where), calls.join(u',')));
    }

    void logEndedCircuits()
    {
        static const QRegularExpression method(QStringLiteral("\"method\"\\s*:\\s*\"([A-Za-z0-9_]+)\""));
        const auto &connections = socks->connections();
        _circuitLogged.resize(connections.size(), false);
        for (std::size_t i = _circuitsFirstOpen; i < connections.size(); ++i) {
            const auto &c = connections[i];
            if (_circuitLogged[i] || !c.closed)
                continue;
            _circuitLogged[i] = true;
            if (!c.host)
                continue;
            QStringList calls;
            for (auto match = method.globalMatch(QString::fromUtf8(c.received)); match.hasNext();)
                calls << match.next().captured(1);
            // HTTPS to a public host through Tor (the relay's snapshot and the server's health,
            // asked every few seconds by a window that goes through Tor only) shows no call.
            if (calls.isEmpty() && !c.host->endsWith(".onion"))
                continue;
            say(QStringLiteral("onion: circuit %1 to %2:%3 carried %4")
                    .arg(c.user ? QString::fromUtf8(*c.user) : QStringLiteral("(none)"), QString::fromUtf8(*c.host))
                    .arg(c.port)
                    .arg(calls.isEmpty() ? QStringLiteral("(no call)") : calls.join(u',')));
        }
        while (_circuitsFirstOpen < _circuitLogged.size() && _circuitLogged[_circuitsFirstOpen])
            ++_circuitsFirstOpen;
    }

    // The own chain's contracts, deployed as the tests deploy them: the messenger (also the
    // gas-free lane), a market of each flavour, the stealth announcers and the key registry. The
    // node lists them among its accounts, where the application discovers them.
    void deployOwnContracts()
    {
        const QString url = node->upstreamUrl();
        Json accounts = Json::array();
        const auto deploy = [&](const QString &name, const QString &contract, const std::string &args = {}) {
            const std::string address = qm::test::deployContract(url, contract, args);
            const std::string code = qm::test::jsonRpc(url, "eth_getCode", Json::array({address, "latest"})).get<std::string>();
            accounts.push_back({{"address", address}, {"codeSize", (code.size() - 2) / 2}});
            contracts.emplace_back(name, QString::fromStdString(address));
            return address;
        };
        const std::string messenger = deploy(QStringLiteral("messenger"), QStringLiteral("Messenger"));
        for (const char *flavour : {"open", "hidden"}) {
            // The flavour as the contract's bytes32 label (zero-padded on the right), no token.
            const std::string label(flavour);
            std::string word;
            for (unsigned char c : label)
                word += QByteArray(1, char(c)).toHex().toStdString();
            word.append(64 - word.size(), '0');
            deploy(QStringLiteral("market-") + QLatin1String(flavour), QStringLiteral("Market"), word + std::string(64, '0'));
        }
        deploy(QStringLiteral("stealth-announcer"), QStringLiteral("OwnStealthAnnouncer"));
        node->setAccounts(accounts);
        _accounts = accounts;
        _status["freeLane"] = messenger;
        node->setStatus(_status);
    }

    // The own chain as a run kept it: its contracts listed among the node's accounts, the
    // messenger as the gas-free lane, the hashes the node knows its sends by.
    void restoreOwnChain(const Json &own)
    {
        _accounts = own.at("accounts");
        contracts = namedAddresses(own.at("contracts"));
        _status["freeLane"] = own.at("freeLane");
        node->setAccounts(_accounts);
        node->restoreOwnSenderHashes(own.at("hashes"));
        node->setStatus(_status);
    }

    // Takes up the kept state of chain `name` on its new anvil; the chain must then stand where it
    // stood when it was kept.
    static void loadChain(const AnvilPeer &anvil, const Json &chains, const char *name)
    {
        try {
            const Json &kept = chains.at(name);
            anvil.rpc("anvil_loadState", Json::array({kept.at("state")}));
            const Json latest = anvil.rpc("eth_getBlockByNumber", Json::array({"latest", false}));
            if (std::int64_t(qm::test::quantity(latest.at("number"))) != kept.at("height").get<std::int64_t>()
                || latest.at("hash") != kept.at("hash"))
                throw std::runtime_error("it does not end at the block it was kept at");
        } catch (const std::exception &e) {
            throw OutOfStep(std::string("the ") + name + " chain does not load: " + e.what());
        }
    }

    // [[name, address], ...] and back.
    static Json namedList(const std::vector<std::pair<QString, QString>> &named)
    {
        Json list = Json::array();
        for (const auto &[name, address] : named)
            list.push_back({name.toStdString(), address.toStdString()});
        return list;
    }
    static std::vector<std::pair<QString, QString>> namedAddresses(const Json &list)
    {
        std::vector<std::pair<QString, QString>> named;
        for (const Json &entry : list)
            named.emplace_back(QString::fromStdString(entry.at(0).get<std::string>()),
                               QString::fromStdString(entry.at(1).get<std::string>()));
        return named;
    }

    // The world page of the demo: a link for every game action the application answers to (the
    // company game, the facility economy, politics), every tab and a city of the game screen, and
    // the sign-in. The values are ones the demo's chains know; an action whose lot, facility or
    // movement does not exist yet gets the game's own refusal.
    QByteArray worldPage() const
    {
        const QByteArray city5 = _steden5.steden.front().id.toUtf8();
        const QByteArray land = _steden5.steden.front().land.toUtf8();
        // A city of the shipped list, by its name there.
        const QByteArray city = "c1295";
        QByteArray cityName = city;
        const Json shipped = Json::parse(qm::StedenBoom::assetTekst().toStdString());
        for (const Json &entry : shipped.at("steden"))
            if (entry.at(0) == city.toStdString())
                cityName = QByteArray::fromStdString(entry.at(1).get<std::string>());
        const std::vector<std::pair<const char *, std::vector<std::pair<QByteArray, QByteArray>>>> sections = {
            {"Sign in", {{"/spel/app-aanmelden", "Sign in with Quen Mark"}}},
            {"The company game",
             {{"/spel/app-bedrijf", "Open the game"},
              {"/spel/app-bedrijf?tab=overzicht", "Overview"},
              {"/spel/app-bedrijf?tab=bedrijven", "Companies"},
              {"/spel/app-bedrijf?tab=grondstoffen", "Resources"},
              {"/spel/app-bedrijf?tab=markt", "Market"},
              {"/spel/app-bedrijf?stad=" + city, cityName},
              {"/spel/app-doe?doe=starter", "Ask for the starter grant"},
              {"/spel/app-doe?doe=claim", "Claim the daily grant"},
              {"/spel/app-doe?doe=bedrijf&stad=" + city, "Start a company in " + cityName},
              {"/spel/app-doe?doe=stake&r=0", "Stake water"},
              {"/spel/app-doe?doe=unstake&r=0", "Unstake water"},
              {"/spel/app-doe?doe=verkoop", "Put resources up for sale"},
              {"/spel/app-doe?doe=koop&id=1", "Buy lot 1"},
              {"/spel/app-doe?doe=annuleer&id=1", "Cancel lot 1"},
              {"/spel/app-doe?doe=opnemen", "Withdraw the proceeds"}}},
            {"The facility economy",
             {{"/spel/app-doe?doe=bouw5&stad=" + city5 + "&soort=3&cargo=0", "Build a farm in " + city5},
              {"/spel/app-doe?doe=vul5&r=0&id=1", "Fill facility 1"},
              {"/spel/app-doe?doe=tap5&r=0&id=1", "Tap facility 1"},
              {"/spel/app-doe?doe=importeer5&id=1", "Import through facility 1"}}},
            {"Politics",
             {{"/spel/app-doe?doe=leger&land=" + land, "Supply the army of " + land},
              {"/spel/app-doe?doe=schatkist&land=" + land, "The treasury of " + land}}},
        };
        QByteArray page = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Wereld</title>
<style>
body { background: #081a2c; color: #d8ecff; font-family: sans-serif; margin: 0; padding: 24px; }
h1 { font-size: 22px; letter-spacing: 2px; color: #22e0ff; }
h2 { font-size: 15px; letter-spacing: 1px; color: #9fe8ff; margin: 22px 0 4px; }
a { display: block; margin: 9px 0; font-size: 16px; color: #9fe8ff; }
</style></head>
<body>
<h1>DE WERELD</h1>
<p>The demo's world: every game action the application answers to.</p>
)";
        for (const auto &[title, links] : sections) {
            page += "<h2>" + QByteArray(title) + "</h2>\n";
            for (const auto &[path, text] : links)
                page += "<a href=\"" + QByteArray(path).replace("&", "&amp;") + "\">" + text + "</a>\n";
        }
        page += "</body></html>\n";
        return page;
    }

    // evmd's contracts, each planted at the address the application knows it by: the company
    // game (its city list the one the application ships), the facility economy (its city list the
    // economy tests', answered by the world server) and the politics game, the ERC-5564 announcer
    // and the ERC-6538 key registry.
    void deployEvmdContracts()
    {
        const QString url = evmd->url();
        const auto listed = [&](const QString &name, const QString &at) { evmdContracts.emplace_back(name, at.toLower()); };
        qm::test::deploySpelContracts(url, _spelWortel);
        listed(QStringLiteral("game"), qm::SpelKeten::spel);
        listed(QStringLiteral("game-market"), qm::SpelKeten::markt);
        qm::test::deploySpel5Contracts(url, _steden5.wortel);
        listed(QStringLiteral("economy"), qm::SpelKeten5::economie);
        listed(QStringLiteral("economy-vault"), qm::SpelKeten5::starterKluis);
        for (int i = 0; i < 9; ++i)
            listed(QStringLiteral("economy-") + qm::SpelKeten5::namen()[std::size_t(i)].toLower(), qm::SpelKeten5::token(i));
        const std::string treasury = qm::test::deployPolitiekContracts(url);
        listed(QStringLiteral("politics"), qm::PolitiekKeten::politics);
        listed(QStringLiteral("politics-treasury"), QString::fromStdString(treasury));
        listed(QStringLiteral("politics-depot"), qm::PolitiekKeten::depot);
        const auto plant = [&](const QString &name, const QString &contract, const QString &at) {
            qm::test::plantAt(url, qm::test::deployContract(url, contract), at.toLower().toStdString());
            listed(name, at);
        };
        plant(QStringLiteral("erc5564-announcer"), QStringLiteral("ERC5564Announcer"), qm::Erc5564::announcer());
        plant(QStringLiteral("erc6538-registry"), QStringLiteral("ERC6538Registry"), qm::Erc5564::registry());
    }

    // The settings of window n, whose data lie in `windowFolder`; writes the key file and the CA
    // file they name.
    Settings settings(const QString &windowFolder, int window) const
    {
        const QString keyFile = _dataDir + QStringLiteral("/node-%1.key").arg(window);
        QFile key(keyFile);
        if (key.open(QIODevice::WriteOnly))
            key.write(windowKey(window) + '\n');
        const QString caFile = _dataDir + QStringLiteral("/demo-ca.pem");
        QFile ca(caFile);
        if (ca.open(QIODevice::WriteOnly))
            ca.write(world->tls().certificates().ca.toPem());

        Settings s;
        const QString local = QStringLiteral("127.0.0.1");
        const auto port = [](quint16 p) { return QString::number(p); };
        // Everything the window keeps (preferences, the vault, the web profile) stays in its own
        // folder, never in the user's own; the user's session bus (and so the keyring) is out of
        // reach.
        for (const char *sub : {"app", "config", "data", "cache", "state"})
            QDir().mkpath(windowFolder + u'/' + QString::fromLatin1(sub));
        s.set(QStringLiteral("QM_APP_FOLDER"), windowFolder + QStringLiteral("/app"));
        s.set(QStringLiteral("XDG_CONFIG_HOME"), windowFolder + QStringLiteral("/config"));
        s.set(QStringLiteral("XDG_DATA_HOME"), windowFolder + QStringLiteral("/data"));
        s.set(QStringLiteral("XDG_CACHE_HOME"), windowFolder + QStringLiteral("/cache"));
        s.set(QStringLiteral("XDG_STATE_HOME"), windowFolder + QStringLiteral("/state"));
        s.set(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
              QStringLiteral("unix:path=") + windowFolder + QStringLiteral("/no-session-bus"));
        s.set(QStringLiteral("QM_SERVER_HOST"), local);
        s.set(QStringLiteral("QM_SERVER_PORT"), port(rest->port()));
        s.set(QStringLiteral("QM_SERVER_PIN"), rest->pin());
        s.set(QStringLiteral("QM_LOCAL_HOST"), local);
        s.set(QStringLiteral("QM_NODE_PORT"), port(node->port()));
        s.set(QStringLiteral("QM_HEALTH_PORT"), port(node->port()));
        s.set(QStringLiteral("QM_NODE_KEY_FILE"), keyFile);
        s.set(QStringLiteral("QM_RELAY_URL"), relayUrl());
        s.set(QStringLiteral("QM_EVMD_URL"), evmdRpc->url() + u'/');
        s.set(QStringLiteral("QM_EVMD_ONION"), _evmdOnion);
        s.set(QStringLiteral("QM_SOCKS_HOST"), local);
        s.set(QStringLiteral("QM_SOCKS_PORT"), port(socks->port()));
        s.set(QStringLiteral("QM_KNOWN_ONION"), _knownOnion);
        s.set(QStringLiteral("QM_WORLD_HOST"), qm::test::WorldTestServer::host);
        s.set(QStringLiteral("QM_WORLD_CONNECT_HOST"), local);
        s.set(QStringLiteral("QM_WORLD_CONNECT_PORT"), port(world->port()));
        s.set(QStringLiteral("QM_EXTRA_CA_FILE"), caFile);
        s.set(QStringLiteral("QM_PRICE_URL"), prices->baseUrl());
        // The company game on evmd holds the shipped city list's root, the economy its own list's;
        // the validators are the company game's.
        s.set(QStringLiteral("QM_SPEL_STAD_ROOT"), _spelWortel);
        s.set(QStringLiteral("QM_SPEL5_STAD_ROOT"), _steden5.wortel);
        s.set(QStringLiteral("QM_SPEL_VALIDATOR_VPS"), qm::Config::current().spelValidatorVps);
        s.set(QStringLiteral("QM_SPEL_VALIDATOR_PC"), qm::Config::current().spelValidatorPc);
        // Chains without a double here go to a closed loopback port: nothing leaves the machine.
        const QString closed = QStringLiteral("http://127.0.0.1:9");
        const QString bitcoinBase = QStringLiteral("http://127.0.0.1:") + port(bitcoin->port());
        const QHash<QString, QString> doubles = {
            {QStringLiteral("ethereum"), ethereumRpc->url()},
            {QStringLiteral("bitcoin"), bitcoinBase + QStringLiteral("/bitcoin/api")},
            {QStringLiteral("litecoin"), bitcoinBase + QStringLiteral("/litecoin/api")},
            {QStringLiteral("solana"), solana->url()},
        };
        s.set(QStringLiteral("QM_BLOCKCYPHER_URL"), bitcoinBase);
        QStringList chains = qm::Config::defaults().chainEndpoints.keys();
        chains.sort();
        for (const QString &chain : chains)
            s.set(QStringLiteral("QM_CHAIN_") + chain.toUpper(), doubles.value(chain, closed));
        // The web view reaches the world page through Chromium's own resolver rules.
        s.set(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QString::fromLatin1(world->chromiumFlags()));
        return s;
    }

    // "name url" of every peer, in the order printed.
    std::vector<std::pair<QString, QString>> peers() const
    {
        const QString local = QStringLiteral("127.0.0.1:");
        return {
            {QStringLiteral("own-chain-node"), node->url()},
            {QStringLiteral("own-chain-anvil"), node->upstreamUrl()},
            {QStringLiteral("relay"), relayUrl()},
            {QStringLiteral("relay-stub"), relay->url()},
            {QStringLiteral("evmd"), evmdRpc->url()},
            {QStringLiteral("evmd-anvil"), evmd->url()},
            {QStringLiteral("ethereum"), ethereumRpc->url()},
            {QStringLiteral("ethereum-anvil"), ethereum->url()},
            {QStringLiteral("server"), QStringLiteral("https://") + local + QString::number(rest->port())},
            {QStringLiteral("onion-socks5"), QStringLiteral("socks5://") + local + QString::number(socks->port())},
            {QStringLiteral("world"), QStringLiteral("https://") + local + QString::number(world->port())},
            {QStringLiteral("prices"), prices->baseUrl()},
            {QStringLiteral("bitcoin"), QStringLiteral("http://") + local + QString::number(bitcoin->port())},
            {QStringLiteral("solana"), solana->url()},
        };
    }

    // The own chain's contracts by name, in the order deployed; evmd's likewise.
    std::vector<std::pair<QString, QString>> contracts;
    std::vector<std::pair<QString, QString>> evmdContracts;

    QString nodeOnion() const { return _nodeOnion; }
    QString evmdOnion() const { return _evmdOnion; }

    // The faucets first: the stubs that call them go before them.
    std::unique_ptr<Faucet> ownFaucet;
    std::unique_ptr<Faucet> evmFaucet;
    std::unique_ptr<Faucet> evmdFaucet;
    std::unique_ptr<OwnChainStub> node;
    std::unique_ptr<qm::test::PoolChain> pool;
    std::unique_ptr<OwnChainStub> relay;
    std::unique_ptr<TlsFront> relayFront;
    std::unique_ptr<AnvilPeer> evmd;
    std::unique_ptr<OwnChainStub> evmdRpc;
    std::unique_ptr<AnvilPeer> ethereum;
    // The test dollar and WETH on it, beside Uniswap's pools.
    std::string token;
    std::string weth;
    std::unique_ptr<OwnChainStub> ethereumRpc;
    std::unique_ptr<qm::test::RestTestServer> rest;
    std::unique_ptr<qm::test::WorldTestServer> world;
    std::unique_ptr<qm::test::PriceTestServer> prices;
    std::unique_ptr<qm::test::SocksTestServer> socks;
    std::unique_ptr<qm::test::HttpTestServer> bitcoin;
    std::unique_ptr<qm::test::FakeNode> solana;

    // The form of what save() gives; kept chains of another form are not taken up.
    static constexpr int kKeptVersion = 1;

private:
    QString _dataDir;
    Json _status;
    Json _accounts = Json::array();
    QString _devicePass;
    QString _nodeOnion;
    QString _evmdOnion;
    QString _knownOnion;
    QString _spelWortel;
    qm::test::Spel5Steden _steden5;
    QTimer _forget;
    QTimer _circuits;
    std::vector<bool> _circuitLogged;
    std::size_t _restSeen = 0;
    std::size_t _circuitsFirstOpen = 0;
};

bool writeSettingsFile(const QString &path, const Settings &settings)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write("# The demo network's settings: `. ");
    file.write(path.toUtf8());
    file.write("` in a shell, then start the application there.\n");
    for (const auto &[name, value] : settings.values)
        file.write(QStringLiteral("export %1=%2\n").arg(name, shellQuoted(value)).toUtf8());
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qm-demo-net"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A local network of test peers on 127.0.0.1 for trying the application; stops on Ctrl-C."));
    parser.addHelpOption();
    const QCommandLineOption dataOption(QStringLiteral("data"),
                                        QStringLiteral("The folder for the settings file and the windows' data."),
                                        QStringLiteral("folder"), QStringLiteral("demo"));
    const QCommandLineOption runOption(QStringLiteral("run"),
                                       QStringLiteral("Start this application program against the network."),
                                       QStringLiteral("program"));
    const QCommandLineOption windowsOption(QStringLiteral("windows"),
                                           QStringLiteral("How many application windows, each with its own data."),
                                           QStringLiteral("count"), QStringLiteral("1"));
    const QCommandLineOption freshOption(QStringLiteral("fresh"),
                                         QStringLiteral("Start the windows with empty data folders."));
    parser.addOption(dataOption);
    parser.addOption(runOption);
    parser.addOption(windowsOption);
    parser.addOption(freshOption);
    parser.addPositionalArgument(QStringLiteral("args"), QStringLiteral("Arguments for the application."),
                                 QStringLiteral("[-- args...]"));
    parser.process(app);

    const QString dataDir = QFileInfo(parser.value(dataOption)).absoluteFilePath();
    if (!QDir().mkpath(dataDir)) {
        complain(QStringLiteral("cannot make the data folder %1").arg(dataDir));
        return 2;
    }
    bool countOk = false;
    const int windows = parser.value(windowsOption).toInt(&countOk);
    if (!countOk || windows < 1 || windows > kMostWindows) {
        complain(QStringLiteral("--windows needs a count from 1 to %1").arg(kMostWindows));
        return 2;
    }
    const QString program = parser.value(runOption);
    if (!program.isEmpty() && !QFileInfo(program).isExecutable()) {
        complain(QStringLiteral("the application %1 is not there: build it first (make build)").arg(program));
        return 2;
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) {
        complain(QStringLiteral("cannot listen for Ctrl-C"));
        return 2;
    }
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        std::signal(number, onSignal);

    // One run per data folder: a second one would take the first one's mark for a run that did not
    // stop cleanly and start fresh, removing the data its windows are using. The lock holds the
    // PID of the run that has it and goes with that process, also when it is killed.
    QLockFile inUse(dataDir + QStringLiteral("/demo.lock"));
    inUse.setStaleLockTime(0);
    if (!inUse.tryLock(0)) {
        qint64 pid = 0;
        QString host;
        QString name;
        if (inUse.error() == QLockFile::LockFailedError && inUse.getLockInfo(&pid, &host, &name))
            complain(QStringLiteral("the demo network with PID %1 is running on %2: stop that one first (Ctrl-C in "
                                    "its terminal, or close its windows), or give this one a folder of its own "
                                    "(DEMO_DATA=...)")
                         .arg(pid)
                         .arg(dataDir));
        else
            complain(QStringLiteral("cannot lock the data folder %1 (%2)").arg(dataDir, inUse.fileName()));
        return 2;
    }

    // The chains are kept in the data folder between runs, with the windows' data, unless asked
    // to start fresh. A run marks itself as going on until it has kept them: a mark left behind
    // means a run that ended without keeping its chains, whose windows may hold what the kept
    // chains never saw.
    const QString chainsFile = dataDir + QStringLiteral("/chains.json");
    const QString runningMark = dataDir + QStringLiteral("/chains.running");
    const auto windowFolders = [&dataDir] {
        return QDir(dataDir).entryList({QStringLiteral("window-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    };
    const auto startFresh = [&] {
        for (const QString &folder : windowFolders())
            QDir(dataDir + u'/' + folder).removeRecursively();
        QFile::remove(chainsFile);
        QFile::remove(runningMark);
    };
    std::optional<Json> kept;
    if (parser.isSet(freshOption)) {
        startFresh();
    } else {
        QString outOfStep;
        if (QFile::exists(runningMark)) {
            outOfStep = QStringLiteral("the last run did not stop cleanly and kept no chains");
        } else if (QFile::exists(chainsFile)) {
            QFile file(chainsFile);
            Json document = file.open(QIODevice::ReadOnly)
                ? Json::parse(file.readAll().toStdString(), nullptr, false) : Json(Json::value_t::discarded);
            if (document.is_discarded())
                outOfStep = QStringLiteral("%1 cannot be read").arg(chainsFile);
            else
                kept = std::move(document);
        } else if (!windowFolders().isEmpty()) {
            outOfStep = QStringLiteral("no chains were kept with them");
        }
        if (!outOfStep.isEmpty()) {
            complain(QStringLiteral("the windows' data in %1 and the chains are out of step (%2): starting fresh")
                         .arg(dataDir, outOfStep));
            startFresh();
        }
    }

    std::unique_ptr<DemoNetwork> network;
    try {
        QString notTakenUp;
        try {
            network = std::make_unique<DemoNetwork>(dataDir, kept ? &*kept : nullptr);
        } catch (const OutOfStep &e) {
            notTakenUp = QStringLiteral("the kept chains cannot be taken up: %1").arg(QString::fromUtf8(e.what()));
        } catch (const KeptUnreadable &) {
            notTakenUp = QStringLiteral("%1 cannot be read").arg(chainsFile);
        }
        if (!network) {
            complain(QStringLiteral("the windows' data in %1 and the chains are out of step (%2): starting fresh")
                         .arg(dataDir, notTakenUp));
            startFresh();
            kept.reset();
            network = std::make_unique<DemoNetwork>(dataDir, nullptr);
        }
    } catch (const std::exception &e) {
        complain(QStringLiteral("the network did not start: %1").arg(QString::fromUtf8(e.what())));
        return 3;
    }
    const auto folderOf = [&dataDir](int window) {
        return dataDir + QStringLiteral("/window-%1").arg(window);
    };

    // Window 1's settings in settings.env, each further window's in settings-<n>.env: a window can
    // also be started by hand.
    const auto settingsFileOf = [&dataDir](int window) {
        return dataDir + (window == 1 ? QStringLiteral("/settings.env") : QStringLiteral("/settings-%1.env").arg(window));
    };
    for (int window = 1; window <= windows; ++window) {
        if (!writeSettingsFile(settingsFileOf(window), network->settings(folderOf(window), window))) {
            complain(QStringLiteral("cannot write %1").arg(settingsFileOf(window)));
            return 3;
        }
    }

    // From here on the chains change: the mark stays until they are kept, once every window has
    // gone.
    {
        QFile mark(runningMark);
        if (!mark.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            complain(QStringLiteral("cannot write %1").arg(runningMark));
            return 3;
        }
        mark.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
    }
    say(QStringLiteral("The demo network listens on 127.0.0.1 only:"));
    for (const auto &[name, url] : network->peers())
        say(QStringLiteral("peer %1 %2").arg(name, -16).arg(url));
    say(QStringLiteral("onion %1 -> own-chain-node").arg(network->nodeOnion()));
    say(QStringLiteral("onion %1 -> evmd").arg(network->evmdOnion()));
    for (const auto &[name, address] : network->contracts)
        say(QStringLiteral("contract %1 %2 on the own chain").arg(name, -20).arg(address));
    say(QStringLiteral("contract %1 %2 on the own chain").arg(QStringLiteral("pool"), -20).arg(kPoolAddress));
    for (const auto &[name, address] : network->evmdContracts)
        say(QStringLiteral("contract %1 %2 on evmd").arg(name, -20).arg(address));
    say(QStringLiteral("token TUSD %1 and WETH %2 on ethereum, with Uniswap V3 pools")
            .arg(QString::fromStdString(network->token), QString::fromStdString(network->weth)));
    for (int window = 2; window <= windows; ++window)
        say(QStringLiteral("settings of window %1 %2").arg(window).arg(settingsFileOf(window)));
    say(kept ? QStringLiteral("chains taken up from %1 (FRESH=1 starts new ones)").arg(chainsFile)
             : QStringLiteral("chains new; kept in %1 when the network stops").arg(chainsFile));
    say(QStringLiteral("settings %1").arg(settingsFileOf(1)));

    const auto keepChains = [&] {
        try {
            const QByteArray document = QByteArray::fromStdString(network->save().dump());
            QSaveFile file(chainsFile);
            if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size() || !file.commit())
                throw std::runtime_error(file.errorString().toStdString());
            QFile::remove(runningMark);
            say(QStringLiteral("the chains are kept in %1").arg(chainsFile));
        } catch (const std::exception &e) {
            complain(QStringLiteral("the chains could not be kept (%1): the next run starts fresh")
                         .arg(QString::fromUtf8(e.what())));
        }
    };

    std::vector<std::unique_ptr<QProcess>> apps;
    int exitCode = 0;
    int running = 0;
    bool stopping = false;   // the windows end because the network stops: no complaint
    const auto stopApps = [&apps, &stopping] {
        stopping = true;
        for (auto &process : apps) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(10000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    };

    QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(g_signalPipe[0], &byte, 1);
        say(QStringLiteral("stopping the demo network"));
        stopApps();
        QCoreApplication::exit(exitCode);
    });

    if (!program.isEmpty()) {
        for (int window = 1; window <= windows; ++window) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            for (const auto &[name, value] : network->settings(folderOf(window), window).values)
                environment.insert(name, value);
            auto process = std::make_unique<QProcess>();
            process->setProcessEnvironment(environment);
            process->setProcessChannelMode(QProcess::ForwardedChannels);
            // A window ends with the network, also when the network itself is killed.
            process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
            process->setProgram(program);
            process->setArguments(parser.positionalArguments());
            QProcess *raw = process.get();
            QObject::connect(raw, &QProcess::errorOccurred, [raw, &program](QProcess::ProcessError error) {
                if (error == QProcess::FailedToStart)
                    complain(QStringLiteral("the application %1 did not start: %2").arg(program, raw->errorString()));
            });
            QObject::connect(raw, &QProcess::finished, [&, window](int code, QProcess::ExitStatus status) {
                if (stopping)
                    return;
                if (status == QProcess::CrashExit)
                    complain(QStringLiteral("the application (window %1) crashed").arg(window));
                else if (code != 0)
                    complain(QStringLiteral("the application (window %1) exited with code %2").arg(window).arg(code));
                if (exitCode == 0)
                    exitCode = status == QProcess::CrashExit ? 1 : code;
                if (--running == 0) {
                    say(QStringLiteral("the application ended: stopping the demo network"));
                    QCoreApplication::exit(exitCode);
                }
            });
            say(QStringLiteral("window %1 data %2").arg(window).arg(folderOf(window)));
            ++running;
            raw->start();
            if (!raw->waitForStarted(10000)) {
                stopApps();
                keepChains();
                return 4;
            }
            apps.push_back(std::move(process));
        }
    } else {
        say(QStringLiteral("Ctrl-C stops the network."));
    }

    const int code = app.exec();
    stopApps();
    apps.clear();
    keepChains();
    network.reset();
    say(QStringLiteral("the demo network has stopped"));
    return code;
}

// The demo network as a user starts it: every peer it prints answers on loopback, the own chain's
// faucet gives the address a window signs in with 100 coins, and Ctrl-C or the end of the
// application stops every process it started. Then the application program itself, two windows
// in a real X server: a new wallet gets its coins and pays the other window over the onion only,
// the two windows write to each other, and the first pays the second privately from the pool.

#include "anvil.h"
#include "brain_graph_document.h"
#include "player_preload.h"
#include "rest_test_server.h"
#include "world_test_server.h"

#include "app/wereld_regel.h"
#include "crypto/erc5564.h"
#include "crypto/wallet_key.h"
#include "config/config.h"
#include "spel/politiek_keten.h"
#include "spel/spel_keten.h"
#include "spel/spel_keten5.h"
#include "wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unistd.h>

namespace qm::test {
namespace {

using Json = nlohmann::json;

// Every process below `root` (children, their children, ...), from /proc.
std::set<qint64> descendants(qint64 root)
{
    QHash<qint64, qint64> parentOf;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "pid (name) state ppid ...": the name may hold spaces, so read after its last ')'.
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1)
            parentOf.insert(pid, rest[1].toLongLong());
    }
    std::set<qint64> found;
    bool grew = true;
    while (grew) {
        grew = false;
        for (auto it = parentOf.begin(); it != parentOf.end(); ++it) {
            if ((it.value() == root || found.count(it.value())) && !found.count(it.key())) {
                found.insert(it.key());
                grew = true;
            }
        }
    }
    return found;
}

// A process that still runs (a zombie has ended).
bool alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.size() > close + 2 && line.at(close + 2) != 'Z';
}

// The values a settings file of the network exports.
QHash<QString, QString> settingsOf(const QString &path)
{
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    static const QRegularExpression line(QStringLiteral("^export (\\w+)='(.*)'$"));
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const auto m = line.match(QString::fromUtf8(raw));
        if (m.hasMatch())
            values.insert(m.captured(1), m.captured(2).replace(QStringLiteral("'\\''"), QStringLiteral("'")));
    }
    return values;
}

class DemoNet : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(data.isValid()); }

    void TearDown() override
    {
        if (demo.state() != QProcess::NotRunning) {
            demo.kill();
            demo.waitForFinished(10000);
        }
    }

    // Starts the network with these extra arguments and waits until it has printed its peers.
    void start(const QStringList &extra = {})
    {
        output.clear();
        errors.clear();
        peers.clear();
        // A process group of its own, as a terminal gives the program it runs.
        demo.setChildProcessModifier([] { ::setpgid(0, 0); });
        demo.setProgram(QStringLiteral(QM_DEMO_NET));
        demo.setArguments(QStringList{QStringLiteral("--data"), data.path()} + extra);
        demo.start();
        ASSERT_TRUE(demo.waitForStarted(10000));
        ASSERT_TRUE(qm::test::waitUntil([&] {
            output += demo.readAllStandardOutput();
            return output.contains("\nsettings ") || demo.state() == QProcess::NotRunning;
        }, 120000)) << output.constData();
        ASSERT_EQ(demo.state(), QProcess::Running) << output.constData() << demo.readAllStandardError().constData();
        static const QRegularExpression peerLine(QStringLiteral("^peer (\\S+)\\s+(\\S+)$"),
                                                 QRegularExpression::MultilineOption);
        for (auto match = peerLine.globalMatch(QString::fromUtf8(output)); match.hasNext();) {
            const auto m = match.next();
            peers.insert(m.captured(1), m.captured(2));
        }
    }

    // The settings file's values (window 1's).
    QHash<QString, QString> settings() const { return settingsOf(data.filePath(QStringLiteral("settings.env"))); }

    // Window 1's node key, from the key file its settings name.
    QByteArray nodeKey() const
    {
        QFile key(settings().value(QStringLiteral("QM_NODE_KEY_FILE")));
        return key.open(QIODevice::ReadOnly) ? key.readAll().trimmed() : QByteArray();
    }

    // One JSON-RPC call's result (null when there is none), with window 1's node key unless
    // another is given, through a SOCKS5 proxy on `socks` when given.
    Json ask(const std::string &method, const Json &params, const QString &url, const QByteArray &key = {},
             quint16 socks = 0) const
    {
        QNetworkAccessManager network;
        if (socks)
            network.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), socks));
        QNetworkRequest request{QUrl(url)};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader("X-QM-Key", key.isEmpty() ? nodeKey() : key);
        const Json body = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}};
        QNetworkReply *reply = network.post(request, QByteArray::fromStdString(body.dump()));
        EXPECT_TRUE(qm::test::waitUntil([&] { return reply->isFinished(); }, 20000));
        const Json answer = Json::parse(reply->readAll().toStdString(), nullptr, false);
        reply->deleteLater();
        return answer.is_object() ? answer.value("result", Json()) : Json();
    }

    // A GET over HTTPS to a peer with a certificate of its own, made at start (the server, the
    // world), with the headers given; the body.
    static QByteArray fetch(const QString &url, const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        QNetworkAccessManager network;
        QNetworkRequest request{QUrl(url)};
        QSslConfiguration tls = request.sslConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        request.setSslConfiguration(tls);
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        QNetworkReply *reply = network.get(request);
        EXPECT_TRUE(qm::test::waitUntil([&] { return reply->isFinished(); }, 20000)) << url.toStdString();
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << url.toStdString() << ": " << reply->errorString().toStdString();
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        return body;
    }

    // Signs in to the server with `address`, as a window does: the own chain's faucet gives it its
    // coins.
    void signIn(const QString &address) const
    {
        fetch(peers["server"] + QStringLiteral("/app/dev"), {{"X-QM-ADRES", address.toLatin1()}});
    }

    // Stops the network as Ctrl-C in its terminal does (the signal goes to its whole process
    // group) and waits until it and everything it started have ended.
    void interrupt()
    {
        const std::set<qint64> started = descendants(demo.processId());
        ::kill(-pid_t(demo.processId()), SIGINT);
        expectAllStopped(started);
        EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit);
        errors += demo.readAllStandardError();
    }

    // Waits for the demo to end and checks that nothing it started is left.
    void expectAllStopped(const std::set<qint64> &started)
    {
        ASSERT_TRUE(demo.waitForFinished(60000)) << "the demo network did not stop";
        output += demo.readAllStandardOutput();
        EXPECT_TRUE(qm::test::waitUntil([&] {
            for (qint64 pid : started)
                if (alive(pid))
                    return false;
            return true;
        }, 20000)) << "a process of the demo network is still running";
    }

    QTemporaryDir data;
    QProcess demo;
    QByteArray output;
    QByteArray errors;
    QHash<QString, QString> peers;
};

TEST_F(DemoNet, EveryPeerAnswersTheFaucetFundsAndCtrlCStopsEverything)
{
    start();
    for (const char *name : {"own-chain-node", "own-chain-anvil", "relay", "evmd", "ethereum", "ethereum-anvil",
                             "server", "onion-socks5", "world", "prices", "bitcoin", "solana"})
        EXPECT_TRUE(peers.contains(QString::fromLatin1(name))) << name << " is not listed:\n" << output.constData();

    // Every listed peer takes a connection on loopback.
    for (auto it = peers.begin(); it != peers.end(); ++it) {
        const QUrl url(it.value());
        EXPECT_EQ(url.host(), QStringLiteral("127.0.0.1")) << it.key().toStdString();
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(url.port()));
        EXPECT_TRUE(socket.waitForConnected(5000)) << it.key().toStdString() << " does not answer at "
                                                   << it.value().toStdString();
    }

    // The settings point the application at the peers; the key file opens the node.
    const auto values = settings();
    EXPECT_EQ(values.value(QStringLiteral("QM_NODE_PORT")), QString::number(QUrl(peers["own-chain-node"]).port()));
    EXPECT_EQ(values.value(QStringLiteral("QM_SOCKS_PORT")), QString::number(QUrl(peers["onion-socks5"]).port()));
    EXPECT_EQ(values.value(QStringLiteral("QM_SERVER_PIN")).size(), 64);
    // The window's data stay in the demo's folder, never in the user's own.
    for (const char *name : {"QM_APP_FOLDER", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        EXPECT_TRUE(values.value(QString::fromLatin1(name)).startsWith(data.path())) << name;
    EXPECT_TRUE(values.value(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS")).contains(QStringLiteral("world.test")));

    // The own chain through the node stub, with the key: the chain id and the faucet.
    const QString node = peers["own-chain-node"];
    EXPECT_EQ(ask("eth_chainId", Json::array(), node), "0x137af");   // 79791
    // The own chain's contracts are there, listed where the application discovers them, and the
    // messenger is the gas-free lane.
    static const QRegularExpression contractLine(QStringLiteral("^contract (\\S+)\\s+(0x[0-9a-f]{40}) on (the own chain|evmd)$"),
                                                 QRegularExpression::MultilineOption);
    QHash<QString, std::string> contracts;
    QHash<QString, std::string> evmdContracts;
    for (auto match = contractLine.globalMatch(QString::fromUtf8(output)); match.hasNext();) {
        const auto m = match.next();
        (m.captured(3) == QStringLiteral("evmd") ? evmdContracts : contracts).insert(m.captured(1), m.captured(2).toStdString());
    }
    for (const char *name : {"messenger", "market-open", "market-hidden", "stealth-announcer", "pool"})
        ASSERT_TRUE(contracts.contains(QString::fromLatin1(name))) << name << " is not listed:\n" << output.constData();
    for (const char *name : {"game", "game-market", "economy", "economy-vault", "economy-water", "economy-steel",
                             "politics", "politics-treasury", "politics-depot", "erc5564-announcer", "erc6538-registry"})
        ASSERT_TRUE(evmdContracts.contains(QString::fromLatin1(name))) << name << " is not listed:\n" << output.constData();
    // Every contract but the pool (a peer of its own at its address) is among the node's accounts.
    const Json accounts = ask("qm_accounts", Json::array(), node);
    ASSERT_TRUE(accounts.is_array());
    EXPECT_EQ(accounts.size(), std::size_t(contracts.size() - 1));
    for (const Json &account : accounts)
        EXPECT_GT(account.value("codeSize", 0), 0) << account.dump();
    const Json status = ask("qm_status", Json::array(), node);
    EXPECT_EQ(status.value("freeLane", std::string()), contracts["messenger"]);
    EXPECT_EQ(status.value("potTellerVanaf", -1), 1) << "the pool counts from the first block";
    EXPECT_GT(ask("eth_getCode", Json::array({contracts["market-open"], "latest"}), node).get<std::string>().size(), 2u);
    const std::string fresh = "0x00000000000000000000000000000000000d3e00";
    EXPECT_EQ(nodeKey(), "demo-window-1");
    const BigInt coin("1000000000000000000");
    // The address a window signs in to the server with gets 100 coins once; any other address
    // asked gets none (the wallet's walk over its own stealth addresses must find empty ones).
    // The chain mines once a second meanwhile: the gift's receipt comes after its hash, and the
    // faucet waits for it rather than calling the gift a failure.
    const QString ownAnvil = peers["own-chain-anvil"];
    ask("evm_setAutomine", Json::array({false}), ownAnvil);
    ask("evm_setIntervalMining", Json::array({1}), ownAnvil);
    signIn(QStringLiteral("0x00000000000000000000000000000000000D3E00"));
    EXPECT_TRUE(qm::test::waitUntil([&] {
        output += demo.readAllStandardOutput();
        return output.contains("faucet: 100 coins to " + QByteArray::fromStdString(fresh));
    }, 20000)) << output.constData();
    ask("evm_setAutomine", Json::array({true}), ownAnvil);
    errors += demo.readAllStandardError();
    EXPECT_FALSE(errors.contains("could not fund")) << errors.constData();
    EXPECT_EQ(quantity(ask("eth_getBalance", Json::array({fresh, "latest"}), node)), 100 * coin);
    const std::string another = "0x00000000000000000000000000000000000d3e01";
    EXPECT_EQ(quantity(ask("eth_getBalance", Json::array({another, "latest"}), node)), 0);
    // The onion route: the node's onion name through the SOCKS5 server, with the device pass the
    // server hands out; evmd's onion likewise.
    static const QRegularExpression onionLine(QStringLiteral("^onion (\\S+) -> (\\S+)$"), QRegularExpression::MultilineOption);
    QHash<QString, QString> onions;
    for (auto match = onionLine.globalMatch(QString::fromUtf8(output)); match.hasNext();) {
        const auto m = match.next();
        onions.insert(m.captured(2), m.captured(1));
    }
    const quint16 socks = quint16(QUrl(peers["onion-socks5"]).port());
    const QByteArray devicePass = QByteArray::fromStdString(
        Json::parse(RestTestServer::defaultDocuments().value("/chain/pass").toStdString()).value("pas", std::string()));
    ASSERT_TRUE(onions.contains(QStringLiteral("own-chain-node"))) << output.constData();
    EXPECT_EQ(ask("eth_chainId", Json::array(), QStringLiteral("http://%1:8645/").arg(onions["own-chain-node"]),
                  devicePass, socks),
              "0x137af");
    // The network logs the circuit.
    EXPECT_TRUE(qm::test::waitUntil([&] {
        output += demo.readAllStandardOutput();
        return output.contains("onion: circuit (none) to " + onions["own-chain-node"].toUtf8());
    }, 10000)) << output.constData();
    ASSERT_TRUE(onions.contains(QStringLiteral("evmd"))) << output.constData();
    EXPECT_EQ(ask("eth_chainId", Json::array(), QStringLiteral("http://%1/").arg(onions["evmd"]), {}, socks),
              "0x137b1");   // 79793

    // The pool's model answers at the pool's address, through the node: a payload that is no
    // pool operation is mined as failed and listed in the node's history.
    {
        LegacyTx tx;
        tx.chainId = 79791;
        tx.to = QString::fromStdString(contracts["pool"]);
        tx.gasLimit = 100000;
        tx.data = Bytes{0x09};
        const std::string raw = WalletKey::generate().signTransaction(tx).toStdString();
        const Json hash = ask("eth_sendRawTransaction", Json::array({raw}), node);
        ASSERT_TRUE(hash.is_string()) << hash.dump();
        EXPECT_EQ(ask("eth_getTransactionReceipt", Json::array({hash}), node).value("status", std::string()), "0x0");
        const Json history = ask("qm_history", Json::array({contracts["pool"], 500}), node);
        ASSERT_TRUE(history.is_array() && history.size() == 1) << history.dump();
        EXPECT_EQ(history[0].value("hash", std::string()), hash.get<std::string>());
        EXPECT_FALSE(history[0].value("success", true));
    }

    // The node's status stands at the chain's latest block: its height, hash and time.
    {
        const Json latest = ask("eth_getBlockByNumber", Json::array({"latest", false}), node);
        const Json now = ask("qm_status", Json::array(), node);
        EXPECT_EQ(now.value("height", std::int64_t(-1)), std::int64_t(quantity(latest["number"]))) << now.dump();
        EXPECT_EQ(now.value("latestHash", std::string()), latest.value("hash", std::string("none"))) << now.dump();
        EXPECT_EQ(now.value("latestTimestamp", std::int64_t(-1)), std::int64_t(quantity(latest["timestamp"]))) << now.dump();
    }

    // The server's system map is the size of a real one: a few hundred nodes in several
    // categories, each edge between two of them; the same document every time.
    {
        const QByteArray body = fetch(peers["server"] + QStringLiteral("/quenmark/graph"));
        EXPECT_EQ(body, realSizedBrainGraph());
        const Json graph = Json::parse(body.toStdString(), nullptr, false);
        ASSERT_TRUE(graph.is_object()) << body.left(200).constData();
        std::set<std::int64_t> ids;
        std::set<std::int64_t> categoriesUsed;
        for (const Json &n : graph["nodes"]) {
            ids.insert(n["id"].get<std::int64_t>());
            categoriesUsed.insert(n["cat"].get<std::int64_t>());
        }
        EXPECT_GE(ids.size(), 300u);
        EXPECT_LE(ids.size(), std::size_t(Config::defaults().brainMaxNodes));
        EXPECT_GE(categoriesUsed.size(), 6u);
        EXPECT_EQ(graph["categories"].size(), categoriesUsed.size());
        EXPECT_GE(graph["edges"].size(), ids.size());
        for (const Json &e : graph["edges"]) {
            EXPECT_TRUE(ids.count(e["s"].get<std::int64_t>()) && ids.count(e["t"].get<std::int64_t>())) << e.dump();
            EXPECT_NE(e["s"], e["t"]) << e.dump();
        }
    }

    // The world page links every game action the application answers to, each link one that the
    // world page's host takes, and every tab of the game screen.
    {
        const QByteArray page = fetch(peers["world"] + QStringLiteral("/v2.html"), {{"Host", WorldTestServer::host.toUtf8()}});
        static const QRegularExpression link(QStringLiteral("href=\"([^\"]+)\""));
        std::set<QString> actions;
        std::set<QString> tabs;
        bool signIn = false;
        for (auto match = link.globalMatch(QString::fromUtf8(page)); match.hasNext();) {
            const QString path = match.next().captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
            const WereldBesluit besluit = wereldRegel(QUrl(QStringLiteral("https://world.test") + path), WorldTestServer::host);
            EXPECT_FALSE(besluit.toestaan) << path.toStdString() << ": the host takes it, the page does not go there";
            switch (besluit.werk) {
            case WereldBesluit::Werk::Doe:
                actions.insert(besluit.doe->doe);
                break;
            case WereldBesluit::Werk::Bedrijf:
                tabs.insert(besluit.tab);
                break;
            case WereldBesluit::Werk::Aanmelden:
                signIn = true;
                break;
            default:
                ADD_FAILURE() << path.toStdString() << " is no link the application answers to";
            }
        }
        const std::set<QString> everyAction = {
            QStringLiteral("claim"),  QStringLiteral("stake"),    QStringLiteral("unstake"),   QStringLiteral("koop"),
            QStringLiteral("annuleer"), QStringLiteral("opnemen"), QStringLiteral("verkoop"),  QStringLiteral("bedrijf"),
            QStringLiteral("starter"), QStringLiteral("leger"),   QStringLiteral("schatkist"), QStringLiteral("bouw5"),
            QStringLiteral("vul5"),   QStringLiteral("tap5"),     QStringLiteral("importeer5")};
        EXPECT_EQ(actions, everyAction);
        for (const char *tab : {"overzicht", "bedrijven", "grondstoffen", "markt"})
            EXPECT_TRUE(tabs.count(QString::fromLatin1(tab))) << tab;
        EXPECT_TRUE(signIn);
    }

    // The relay over HTTPS, as Tor carries it: its snapshot of the own chain, newest block first.
    {
        QNetworkAccessManager network;
        QNetworkRequest request{QUrl(peers["relay"] + QStringLiteral("/quenmark/snapshot?blocks=8"))};
        QSslConfiguration tls = request.sslConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(values.value(QStringLiteral("QM_EXTRA_CA_FILE"))));
        request.setSslConfiguration(tls);
        QNetworkReply *reply = network.get(request);
        WAIT_FOR(reply->isFinished(), 20000);
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        const Json snapshot = Json::parse(reply->readAll().toStdString(), nullptr, false);
        reply->deleteLater();
        ASSERT_TRUE(snapshot.is_object()) << snapshot.dump();
        EXPECT_EQ(snapshot.value("online", false), true) << snapshot.dump();
        EXPECT_EQ(snapshot["status"].value("chainId", 0), 79791) << snapshot.dump();
        EXPECT_EQ(snapshot["accounts"].size(), accounts.size());
        ASSERT_FALSE(snapshot["blocks"].empty());
        EXPECT_EQ(quantity(snapshot["blocks"][0]["number"]), BigInt(snapshot["status"].value("height", std::int64_t(-1))));
    }
    EXPECT_EQ(values.value(QStringLiteral("QM_RELAY_URL")), peers["relay"]);

    // evmd: the company game and the economy hold the city lists the settings name, every
    // contract listed has its code, the ERC-5564 announcer and key registry are at their
    // addresses, and a new address gets its coins.
    const QString evmdUrl = values.value(QStringLiteral("QM_EVMD_URL"));
    EXPECT_EQ(evmdUrl, peers["evmd"] + u'/');
    const Json rootCall = {{"to", evmdContracts["game"]}, {"data", SpelKeten::cityRoot().toStdString()}};
    const Json root = ask("eth_call", Json::array({rootCall, "latest"}), evmdUrl);
    ASSERT_TRUE(root.is_string()) << root.dump();
    EXPECT_EQ(QString::fromStdString(root.get<std::string>()), values.value(QStringLiteral("QM_SPEL_STAD_ROOT")));
    EXPECT_EQ(values.value(QStringLiteral("QM_SPEL_STAD_ROOT")), StedenBoom::uitJson(StedenBoom::assetTekst()).wortel())
        << "the city list the application ships";
    const Json root5Call = {{"to", evmdContracts["economy"]}, {"data", SpelKeten5::cityRoot().toStdString()}};
    const Json root5 = ask("eth_call", Json::array({root5Call, "latest"}), evmdUrl);
    ASSERT_TRUE(root5.is_string()) << root5.dump();
    EXPECT_EQ(QString::fromStdString(root5.get<std::string>()), values.value(QStringLiteral("QM_SPEL5_STAD_ROOT")));
    EXPECT_NE(values.value(QStringLiteral("QM_SPEL5_STAD_ROOT")), Config::defaults().spelStad5Wortel);
    EXPECT_EQ(evmdContracts["economy"], SpelKeten5::economie.toLower().toStdString());
    EXPECT_EQ(evmdContracts["politics"], PolitiekKeten::politics.toLower().toStdString());
    EXPECT_EQ(evmdContracts["erc5564-announcer"], Erc5564::announcer().toLower().toStdString());
    EXPECT_EQ(evmdContracts["erc6538-registry"], Erc5564::registry().toLower().toStdString());
    for (auto it = evmdContracts.begin(); it != evmdContracts.end(); ++it)
        EXPECT_GT(ask("eth_getCode", Json::array({it.value(), "latest"}), evmdUrl).get<std::string>().size(), 2u)
            << it.key().toStdString() << " has no code at " << it.value();
    // The world server answers the economy's cities as the application asks them, with a proof
    // that opens the root the settings name; a city not on the list is not found.
    const auto city = [&](const QString &id) {
        QNetworkAccessManager network;
        QNetworkRequest request{QUrl(peers["world"] + QStringLiteral("/spel/keten5/stad?id=") + id)};
        request.setRawHeader("Host", WorldTestServer::host.toUtf8());
        QSslConfiguration tls = request.sslConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);   // the world's own certificate, made at start
        request.setSslConfiguration(tls);
        QNetworkReply *reply = network.get(request);
        EXPECT_TRUE(qm::test::waitUntil([&] { return reply->isFinished(); }, 20000));
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const Json answer = Json::parse(reply->readAll().toStdString(), nullptr, false);
        reply->deleteLater();
        return std::make_pair(status, answer);
    };
    const auto [cityStatus, cityAnswer] = city(QStringLiteral("e1"));
    ASSERT_EQ(cityStatus, 200) << cityAnswer.dump();
    {
        // The application reads the answer with the root of its settings.
        Config withRoot = Config::current();
        withRoot.spelStad5Wortel = values.value(QStringLiteral("QM_SPEL5_STAD_ROOT"));
        const Config::Override settingsRoot(withRoot);
        const SpelStad5 stad = SpelKeten5::stadUitAntwoord(cityAnswer, QStringLiteral("e1"));
        EXPECT_TRUE(SpelKeten5::klopt(stad)) << cityAnswer.dump();
    }
    EXPECT_EQ(city(QStringLiteral("nowhere")).first, 404);
    EXPECT_EQ(quantity(ask("eth_getBalance", Json::array({fresh, "latest"}), evmdUrl)), 100 * coin);

    // The EVM chain has its own faucet, and its Uniswap pools.
    const QString ethereum = peers["ethereum"];
    EXPECT_EQ(ask("eth_chainId", Json::array(), ethereum), "0x1");
    EXPECT_EQ(quantity(ask("eth_getBalance", Json::array({fresh, "latest"}), ethereum)), 100 * coin);
    EXPECT_EQ(quantity(ask("eth_getBalance", Json::array({another, "latest"}), ethereum)), 100 * coin);
    EXPECT_TRUE(output.contains("token TUSD 0x")) << output.constData();
    EXPECT_TRUE(qm::test::waitUntil([&] {
        output += demo.readAllStandardOutput();
        return output.contains("faucet: 100 coins to " + QByteArray(fresh.c_str()));
    }, 10000)) << output.constData();

    // Bitcoin, Litecoin, Dogecoin and Solana know every address, and it holds nothing.
    const auto get = [](const QString &url) {
        QNetworkAccessManager network;
        QNetworkReply *reply = network.get(QNetworkRequest(QUrl(url)));
        EXPECT_TRUE(qm::test::waitUntil([&] { return reply->isFinished(); }, 20000)) << url.toStdString();
        const Json answer = Json::parse(reply->readAll().toStdString(), nullptr, false);
        reply->deleteLater();
        return answer;
    };
    const QString bitcoin = values.value(QStringLiteral("QM_CHAIN_BITCOIN"));
    EXPECT_TRUE(bitcoin.startsWith(peers["bitcoin"])) << bitcoin.toStdString();
    for (const QString &address : {QStringLiteral("bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq"),
                                   QStringLiteral("1BoatSLRHtKNngkdXEeobR76b53LETtpyT")}) {
        const Json stats = get(bitcoin + QStringLiteral("/address/") + address).value("chain_stats", Json());
        EXPECT_EQ(stats.value("funded_txo_sum", -1), 0) << address.toStdString();
        EXPECT_EQ(get(bitcoin + QStringLiteral("/address/") + address + QStringLiteral("/utxo")), Json::array());
    }
    EXPECT_EQ(get(values.value(QStringLiteral("QM_CHAIN_LITECOIN")) + QStringLiteral("/address/ltc1qany/utxo")), Json::array());
    EXPECT_EQ(get(values.value(QStringLiteral("QM_BLOCKCYPHER_URL")) + QStringLiteral("/v1/doge/main/addrs/DAnyAddress/balance"))
                  .value("balance", -1),
              0);
    const Json solanaBalance = ask("getBalance", Json::array({"9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM"}),
                                   values.value(QStringLiteral("QM_CHAIN_SOLANA")));
    EXPECT_EQ(solanaBalance.value("value", -1), 0) << solanaBalance.dump();

    // Ctrl-C: every peer it started (the anvils) ends with it.
    const std::set<qint64> started = descendants(demo.processId());
    EXPECT_GE(started.size(), 2u) << "the anvils are the network's own processes";
    ::kill(pid_t(demo.processId()), SIGINT);
    expectAllStopped(started);
    EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(output.contains("the demo network has stopped")) << output.constData();
}

TEST_F(DemoNet, TheApplicationsEndStopsTheNetworkWithItsExitCode)
{
    // A stand-in application that has its settings, waits for the word to end, and ends with a
    // code of its own.
    const QString go = data.filePath(QStringLiteral("go"));
    start({QStringLiteral("--run"), QStringLiteral("/bin/sh"), QStringLiteral("--"), QStringLiteral("-c"),
           QStringLiteral("test -n \"$QM_NODE_PORT\" && test -n \"$QM_APP_FOLDER\" || exit 9; "
                          "while [ ! -e '%1' ]; do sleep 0.05; done; exit 3").arg(go)});
    const std::set<qint64> started = descendants(demo.processId());
    EXPECT_GE(started.size(), 3u) << "the anvils and the application";
    QFile word(go);
    ASSERT_TRUE(word.open(QIODevice::WriteOnly));
    word.close();
    expectAllStopped(started);
    EXPECT_EQ(demo.exitCode(), 3);
    const QByteArray errors = demo.readAllStandardError();
    EXPECT_TRUE(errors.contains("exited with code 3")) << errors.constData();
}

TEST_F(DemoNet, BadSetUpGetsAClearText)
{
    // An application that is not there.
    demo.setProgram(QStringLiteral(QM_DEMO_NET));
    demo.setArguments({QStringLiteral("--data"), data.path(), QStringLiteral("--run"), data.filePath(QStringLiteral("nothing"))});
    demo.start();
    ASSERT_TRUE(demo.waitForFinished(30000));
    EXPECT_NE(demo.exitCode(), 0);
    EXPECT_TRUE(demo.readAllStandardError().contains("is not there"));

    // No anvil.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QM_ANVIL"), data.filePath(QStringLiteral("no-anvil")));
    demo.setProcessEnvironment(environment);
    demo.setArguments({QStringLiteral("--data"), data.path()});
    demo.start();
    ASSERT_TRUE(demo.waitForFinished(60000));
    EXPECT_NE(demo.exitCode(), 0);
    const QByteArray errors = demo.readAllStandardError();
    EXPECT_TRUE(errors.contains("anvil is not installed")) << errors.constData();
}

// The chains between runs: kept in the data folder when the network stops, taken up again by the
// next run unless it starts fresh; a data folder whose windows and chains are out of step says
// so and starts fresh.
class DemoKept : public DemoNet {
protected:
    QString windowFile() const { return data.filePath(QStringLiteral("window-1/app/from-the-first-run")); }

    // A file in window 1's data, as a window would leave one.
    void leaveWindowData() const
    {
        QDir().mkpath(QFileInfo(windowFile()).path());
        QFile file(windowFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

    // The balance of `address` on the own chain, in whole coins.
    BigInt coins(const QString &address) const
    {
        return quantity(ask("eth_getBalance", Json::array({address.toStdString(), "latest"}), peers["own-chain-node"]))
            / BigInt("1000000000000000000");
    }
};

TEST_F(DemoKept, TheChainsStayBetweenRunsWithTheWindowsDataUnlessFresh)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(output.contains("chains new")) << output.constData();
    const QByteArray firstContracts = output.mid(output.indexOf("\ncontract "), output.indexOf("\ntoken ") - output.indexOf("\ncontract "));
    const QString node = peers["own-chain-node"];
    // A user signs in, gets the faucet's 100 coins as a payment and pays 3 of them on.
    const WalletKey user = WalletKey::generate();
    const QString other = WalletKey::generate().address();
    signIn(user.address());
    WAIT_FOR(coins(user.address()) == 100, 20000);
    LegacyTx tx;
    tx.chainId = 79791;
    tx.to = other;
    tx.value = BigInt(3) * BigInt("1000000000000000000");
    tx.gasLimit = 21000;
    const Json sent = ask("eth_sendRawTransaction", Json::array({user.signTransaction(tx).toStdString()}), node);
    ASSERT_TRUE(sent.is_string()) << sent.dump();
    EXPECT_EQ(ask("eth_getTransactionReceipt", Json::array({sent}), node).value("status", std::string()), "0x1");
    // The node's history of the user is the chain's: the payment out, then the gift in.
    const Json history = ask("qm_history", Json::array({user.address().toStdString(), 50}), node);
    ASSERT_TRUE(history.is_array() && history.size() == 2) << history.dump();
    EXPECT_EQ(history[0].value("hash", Json()), sent);
    EXPECT_EQ(history[0].value("direction", std::string()), "out");
    EXPECT_EQ(history[0].value("to", std::string()), other.toLower().toStdString());
    EXPECT_EQ(quantity(history[0]["value"]), tx.value);
    EXPECT_TRUE(history[0].value("success", false));
    EXPECT_EQ(history[1].value("direction", std::string()), "in");
    EXPECT_EQ(quantity(history[1]["value"]), BigInt(100) * BigInt("1000000000000000000"));
    const Json otherHistory = ask("qm_history", Json::array({other.toStdString(), 50}), node);
    ASSERT_EQ(otherHistory.size(), 1u) << otherHistory.dump();
    EXPECT_EQ(otherHistory[0].value("direction", std::string()), "in");
    EXPECT_EQ(ask("qm_history", Json::array({user.address().toStdString(), 1}), node).size(), 1u);
    leaveWindowData();
    interrupt();
    EXPECT_TRUE(output.contains("the chains are kept in")) << output.constData() << errors.constData();
    EXPECT_FALSE(QFile::exists(data.filePath(QStringLiteral("chains.running"))));

    // Started again: the same chains, the same contracts, the payment known by its own hash, the
    // same history; the window's data are still there, and the faucet gives nothing twice.
    start();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(output.contains("chains taken up from")) << output.constData() << demo.readAllStandardError().constData();
    EXPECT_EQ(output.mid(output.indexOf("\ncontract "), firstContracts.size()), firstContracts);
    EXPECT_TRUE(QFile::exists(windowFile()));
    EXPECT_EQ(coins(other), 3);
    EXPECT_EQ(ask("eth_getTransactionReceipt", Json::array({sent}), peers["own-chain-node"]).value("status", std::string()),
              "0x1");
    EXPECT_EQ(ask("qm_history", Json::array({user.address().toStdString(), 50}), peers["own-chain-node"]), history);
    // The balance read after the sign-in passes the faucet first, as the first run's did.
    signIn(user.address());
    EXPECT_EQ(coins(user.address()), 97);
    const Json status = ask("qm_status", Json::array(), peers["own-chain-node"]);
    EXPECT_EQ(status.value("freeLane", std::string()), ask("qm_accounts", Json::array(), peers["own-chain-node"])[0].value("address", std::string("none")));
    interrupt();

    // FRESH=1: new chains, no window data.
    start({QStringLiteral("--fresh")});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(output.contains("chains new")) << output.constData();
    EXPECT_FALSE(QFile::exists(windowFile()));
    EXPECT_EQ(coins(other), 0);
    interrupt();
}

// A chain grown past the 2 MB an anvil takes in one request by default (a few files sent in the
// chat are enough) was kept but refused when taken up again: every later run started fresh and
// lost it. Such a chain is taken up again whole.
TEST_F(DemoKept, AChainKeptLargerThanOneDefaultRequestIsTakenUpAgain)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    const QString node = peers["own-chain-node"];
    const WalletKey user = WalletKey::generate();
    signIn(user.address());
    WAIT_FOR(coins(user.address()) == 100, 20000);
    // Data that does not compress, in transactions each below what one request carries.
    std::vector<Json> sent;
    for (int i = 0; i < 4; ++i) {
        LegacyTx tx;
        tx.chainId = 79791;
        tx.nonce = i;
        tx.to = WalletKey::generate().address();
        tx.gasLimit = 16'000'000;
        tx.data.resize(900'000);
        for (auto &b : tx.data)
            b = static_cast<std::uint8_t>(QRandomGenerator::global()->generate());
        const Json hash = ask("eth_sendRawTransaction", Json::array({user.signTransaction(tx).toStdString()}), node);
        ASSERT_TRUE(hash.is_string()) << hash.dump();
        sent.push_back(hash);
    }
    for (const Json &hash : sent)
        ASSERT_EQ(ask("eth_getTransactionReceipt", Json::array({hash}), node).value("status", std::string()), "0x1");
    interrupt();
    ASSERT_TRUE(output.contains("the chains are kept in")) << output.constData() << errors.constData();
    EXPECT_GT(QFileInfo(data.filePath(QStringLiteral("chains.json"))).size(), 6 * 1024 * 1024);

    start();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(output.contains("chains taken up from")) << output.constData() << errors.constData();
    for (const Json &hash : sent) {
        const Json receipt = ask("eth_getTransactionReceipt", Json::array({hash}), peers["own-chain-node"]);
        EXPECT_TRUE(receipt.is_object() && receipt.value("status", std::string()) == "0x1") << receipt.dump();
    }
    interrupt();
}

TEST_F(DemoKept, ADataFolderOutOfStepWithItsChainsSaysSoAndStartsFresh)
{
    const struct {
        const char *name;
        std::function<void()> prepare;
        const char *says;
    } cases[] = {
        {"windows' data without kept chains", [] {}, "no chains were kept with them"},
        {"a run that did not stop cleanly",
         [this] {
             start();
             ASSERT_FALSE(HasFatalFailure());
             const std::set<qint64> started = descendants(demo.processId());
             demo.kill();
             expectAllStopped(started);
         },
         "the last run did not stop cleanly and kept no chains"},
        {"kept chains that cannot be read",
         [this] {
             QFile file(data.filePath(QStringLiteral("chains.json")));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("{\"version\": 1, \"chains\":");
         },
         "chains.json cannot be read"},
        {"kept chains of another shape",
         [this] {
             QFile file(data.filePath(QStringLiteral("chains.json")));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(R"({"version": 1})");
         },
         "chains.json cannot be read"},
        {"kept chains that do not load",
         [this] {
             QFile file(data.filePath(QStringLiteral("chains.json")));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(R"({"version": 1, "chains": {"own": {"state": "0x1234", "height": 9, "hash": "0x00"}}})");
         },
         "the kept chains cannot be taken up: the own chain does not load"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        leaveWindowData();
        start();
        ASSERT_FALSE(HasFatalFailure());
        errors += demo.readAllStandardError();
        EXPECT_TRUE(errors.contains("the windows' data in " + data.path().toUtf8() + " and the chains are out of step"))
            << errors.constData();
        EXPECT_TRUE(errors.contains(c.says)) << errors.constData();
        EXPECT_TRUE(errors.contains("starting fresh")) << errors.constData();
        EXPECT_TRUE(output.contains("chains new")) << output.constData();
        EXPECT_FALSE(QFile::exists(windowFile()));
        EXPECT_EQ(ask("eth_blockNumber", Json::array(), peers["own-chain-node"]).is_string(), true);
        interrupt();
        // Each case begins without kept chains.
        QFile::remove(data.filePath(QStringLiteral("chains.json")));
    }
}

TEST_F(DemoKept, ASecondRunOnTheSameFolderIsRefusedNamingTheFirst)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    leaveWindowData();
    QProcess second;
    second.setProgram(QStringLiteral(QM_DEMO_NET));
    second.setArguments({QStringLiteral("--data"), data.path()});
    second.start();
    const bool ended = second.waitForFinished(30000);
    if (!ended) {
        second.kill();
        second.waitForFinished(10000);
    }
    ASSERT_TRUE(ended) << "the second run went on";
    EXPECT_EQ(second.exitCode(), 2);
    const QByteArray said = second.readAllStandardError();
    EXPECT_TRUE(said.contains("the demo network with PID " + QByteArray::number(demo.processId()) + " is running on "
                              + data.path().toUtf8() + ": stop that one first"))
        << said.constData();
    EXPECT_TRUE(second.readAllStandardOutput().isEmpty());
    // The first run, its mark and its window's data are as they were.
    EXPECT_TRUE(QFile::exists(windowFile()));
    EXPECT_TRUE(QFile::exists(data.filePath(QStringLiteral("chains.running"))));
    EXPECT_TRUE(ask("eth_blockNumber", Json::array(), peers["own-chain-node"]).is_string());
    interrupt();
    EXPECT_TRUE(output.contains("the chains are kept in")) << output.constData();

    // Stopped, it leaves the folder to the next run, which takes its chains up.
    start();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(output.contains("chains taken up from")) << output.constData();
    EXPECT_TRUE(QFile::exists(windowFile()));
    interrupt();
}

// The resident memory of a process in kB, from /proc (0 when it has gone).
qint64 residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// The application program itself against the network, in a real X server, as `make demo PEERS=2`
// starts it: two windows, each with the settings file the network wrote for it, each played by
// the player library preloaded into it (tests/demo/demo_player.cpp).
class DemoPlay : public DemoNet {
protected:
    struct Window {
        QProcess process;
        QByteArray output;
    };

    void TearDown() override
    {
        for (auto &[role, window] : windows) {
            if (window->process.state() != QProcess::NotRunning) {
                window->process.kill();
                window->process.waitForFinished(10000);
            }
        }
        DemoNet::TearDown();
    }

    // Starts window `n` of the network with its settings and the player in `role`.
    Window &open(int n, const QString &role, const QHash<QString, QString> &extra = {})
    {
        auto window = std::make_unique<Window>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString file = data.filePath(n == 1 ? QStringLiteral("settings.env") : QStringLiteral("settings-%1.env").arg(n));
        const auto values = settingsOf(file);
        EXPECT_FALSE(values.isEmpty()) << "no settings in " << file.toStdString();
        for (auto it = values.begin(); it != values.end(); ++it)
            environment.insert(it.key(), it.value());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("LD_PRELOAD"), playerPreload(QStringLiteral(QM_DEMO_PLAYER)));
        environment.insert(QStringLiteral("DEMO_PLAYER_ROLE"), role);
        environment.insert(QStringLiteral("DEMO_PLAYER_SHOTS"), QStringLiteral(QM_SCREENSHOTS));
        for (auto it = extra.begin(); it != extra.end(); ++it)
            environment.insert(it.key(), it.value());
        window->process.setProcessEnvironment(environment);
        window->process.setProcessChannelMode(QProcess::MergedChannels);
        window->process.start(QStringLiteral(QM_APPLICATION), {});
        EXPECT_TRUE(window->process.waitForStarted(10000));
        return *(windows[role] = std::move(window));
    }

    // Waits for a line of the player of `role` that starts with `head`; gives its remainder. Fails
    // on the player's FAIL or the window's end, with every window's output.
    std::optional<QString> waitForPlayer(const QString &role, const QByteArray &head, int limitMs)
    {
        Window &window = *windows[role];
        const QByteArray wanted = "player: " + head;
        std::optional<QString> found;
        const bool seen = qm::test::waitUntil([&] {
            for (auto &[name, each] : windows)
                each->output += each->process.readAll();
            output += demo.readAllStandardOutput();
            for (const QByteArray &line : window.output.split('\n'))
                if (line.startsWith(wanted)) {
                    found = QString::fromUtf8(line.mid(wanted.size())).trimmed();
                    return true;
                }
            for (auto &[name, each] : windows)
                if (each->output.contains("player: FAIL") || each->process.state() == QProcess::NotRunning)
                    return true;
            return false;
        }, limitMs);
        if (!seen || !found) {
            QByteArray all;
            for (auto &[name, each] : windows) {
                all += "--- " + name.toUtf8() + ":\n" + each->output;
                if (each->process.state() == QProcess::NotRunning)
                    all += "--- " + name.toUtf8() + " ended: "
                        + (each->process.exitStatus() == QProcess::CrashExit ? QByteArray("crashed")
                                                                              : "exit code " + QByteArray::number(each->process.exitCode()))
                        + '\n';
            }
            ADD_FAILURE() << role.toStdString() << " never printed \"" << wanted.constData() << "\"\n"
                          << all.constData() << "--- network:\n" << output.constData();
        }
        return found;
    }

    std::map<QString, std::unique_ptr<Window>> windows;
};

TEST_F(DemoPlay, ANewUserGetsCoinsPaysASecondWindowOverTheOnionOnlyTheyChatAndPayPrivately)
{
    QElapsedTimer clock;
    clock.start();
    start({QStringLiteral("--windows"), QStringLiteral("2"), QStringLiteral("--fresh")});
    if (HasFatalFailure())
        return;
    const qint64 networkMs = clock.elapsed();

    // The second window makes its wallet first and then waits for the payment; the first makes
    // its own (one user at a time types, as one user at two windows would), turns on THROUGH TOR
    // ONLY and pays the second window's address, which this test hands it through a file.
    const qint64 windowsAt = clock.elapsed();
    open(2, QStringLiteral("payee"));
    ASSERT_TRUE(waitForPlayer(QStringLiteral("payee"), "window usable", 120000).has_value());
    const qint64 usableMs = clock.elapsed() - windowsAt;
    ASSERT_TRUE(waitForPlayer(QStringLiteral("payee"), "balance 100.0000", 180000).has_value());
    const QString address = waitForPlayer(QStringLiteral("payee"), "address ", 60000).value_or(QString());
    ASSERT_TRUE(address.startsWith(QStringLiteral("qmk1"))) << address.toStdString();
    const QString payTo = data.filePath(QStringLiteral("pay-to"));
    {
        QFile file(payTo);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(address.toUtf8());
    }
    const QString chatTo = data.filePath(QStringLiteral("chat-to"));
    open(1, QStringLiteral("payer"), {{QStringLiteral("DEMO_PLAYER_PAY_TO"), payTo}, {QStringLiteral("DEMO_PLAYER_CHAT_TO"), chatTo}});
    ASSERT_TRUE(waitForPlayer(QStringLiteral("payer"), "balance 100.0000", 180000).has_value());
    ASSERT_TRUE(waitForPlayer(QStringLiteral("payer"), "through Tor only", 120000).has_value());
    const QString sent = waitForPlayer(QStringLiteral("payer"), "send: ", 180000).value_or(QString());
    ASSERT_TRUE(sent.startsWith(QStringLiteral("sent — 0x"))) << sent.toStdString();
    ASSERT_TRUE(waitForPlayer(QStringLiteral("payer"), "the balance less the payment", 180000).has_value());
    ASSERT_TRUE(waitForPlayer(QStringLiteral("payee"), "balance 101.0000", 180000).has_value());

    // The network's log: the one transaction reached the own chain through the onion route, on a
    // circuit of its own that carried nothing but that transaction's calls.
    static const QRegularExpression circuitLine(QStringLiteral("^onion: circuit (\\S+) to (\\S+) carried (\\S+)$"),
                                                QRegularExpression::MultilineOption);
    std::multimap<QString, QStringList> circuits;
    EXPECT_TRUE(qm::test::waitUntil([&] {
        output += demo.readAllStandardOutput();
        circuits.clear();
        for (auto match = circuitLine.globalMatch(QString::fromUtf8(output)); match.hasNext();) {
            const auto m = match.next();
            circuits.emplace(m.captured(1), m.captured(3).split(u','));
        }
        for (const auto &[name, calls] : circuits)
            if (calls.contains(QStringLiteral("eth_sendRawTransaction")))
                return true;
        return false;
    }, 20000)) << output.constData();
    QString sendCircuit;
    int sendCircuits = 0;
    for (const auto &[name, calls] : circuits)
        if (calls.contains(QStringLiteral("eth_sendRawTransaction"))) {
            sendCircuit = name;
            ++sendCircuits;
        }
    EXPECT_EQ(sendCircuits, 1) << output.constData();
    EXPECT_TRUE(sendCircuit.startsWith(QStringLiteral("qm-"))) << sendCircuit.toStdString();
    const QStringList ofTheTransaction = {QStringLiteral("eth_sendRawTransaction"), QStringLiteral("eth_getTransactionByHash"),
                                          QStringLiteral("eth_getTransactionReceipt")};
    for (auto [at, end] = circuits.equal_range(sendCircuit); at != end; ++at)
        for (const QString &call : at->second)
            EXPECT_TRUE(ofTheTransaction.contains(call)) << call.toStdString() << " on the transaction's circuit";
    EXPECT_EQ(output.count("own chain: a transaction reached the node"), 1) << output.constData();
    EXPECT_EQ(output.count("own chain: a transaction reached the relay"), 0) << output.constData();

    // One chat message each way: the first window adds the second's chat id and writes; the
    // second opens the conversation that arrives and answers; the first sees the answer.
    const QString chatId = waitForPlayer(QStringLiteral("payee"), "chat id ", 120000).value_or(QString());
    ASSERT_TRUE(chatId.startsWith(QStringLiteral("qmkid1"))) << chatId.toStdString();
    {
        QFile file(chatTo);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(chatId.toUtf8());
    }
    ASSERT_TRUE(waitForPlayer(QStringLiteral("payer"), "message sent", 180000).has_value());
    ASSERT_TRUE(waitForPlayer(QStringLiteral("payee"), "the message", 180000).has_value());
    ASSERT_TRUE(waitForPlayer(QStringLiteral("payee"), "answered", 180000).has_value());
    ASSERT_TRUE(waitForPlayer(QStringLiteral("payer"), "the answer", 180000).has_value());
    // A private payment: the first window puts 2 QUEN into the pool and pays the second's chat id
    // 0.25 QUEN from it; the second finds that note.
    const QString putIn = waitForPlayer(QStringLiteral("payer"), "private: put ", 240000).value_or(QString());
    EXPECT_TRUE(putIn.startsWith(QStringLiteral("2 QUEN in"))) << putIn.toStdString();
    const QString paid = waitForPlayer(QStringLiteral("payer"), "private: paid ", 240000).value_or(QString());
    EXPECT_TRUE(paid.startsWith(QStringLiteral("0.25 QUEN from the pool"))) << paid.toStdString();
    EXPECT_EQ(waitForPlayer(QStringLiteral("payee"), "private note ", 300000).value_or(QString()), QStringLiteral("0.25 QUEN"));
    // Both windows, each through Tor only by now, read the chain's height and its one validator
    // over Tor (the relay's snapshot, the server's health), and are connected to the server.
    for (const QString &role : {QStringLiteral("payer"), QStringLiteral("payee")})
        EXPECT_TRUE(waitForPlayer(role, "block ", 150000).value_or(QString()).endsWith(QStringLiteral("validators 1/1")))
            << role.toStdString();
    ASSERT_TRUE(waitForPlayer(QStringLiteral("payer"), "done", 150000).has_value());
    ASSERT_TRUE(waitForPlayer(QStringLiteral("payee"), "done", 150000).has_value());
    // The first window's note, its deposit into the pool and its private payment went out over
    // the onion too, each on a circuit of its own; nothing went to the relay.
    EXPECT_TRUE(qm::test::waitUntil([&] {
        output += demo.readAllStandardOutput();
        int sends = 0;
        for (auto match = circuitLine.globalMatch(QString::fromUtf8(output)); match.hasNext();)
            sends += match.next().captured(3).split(u',').contains(QStringLiteral("eth_sendRawTransaction")) ? 1 : 0;
        return sends == 4;
    }, 20000)) << output.constData();
    EXPECT_EQ(output.count("own chain: a transaction reached the relay"), 0) << output.constData();

    // The pictures of each step, with what each window's status bar said then.
    for (const auto &[role, window] : windows)
        for (const QByteArray &line : window->output.split('\n'))
            if (line.startsWith("player: screenshot "))
                std::printf("%s: %s\n", qPrintable(role), line.constData() + 8);

    // Measured, not asserted: the start, and the network's memory.
    qint64 networkKb = residentKb(demo.processId());
    for (qint64 pid : descendants(demo.processId()))
        networkKb += residentKb(pid);
    std::printf("demo figures: network up after %lld ms; the first window usable %lld ms after its start "
                "(%lld ms from the start of the network); the network's processes resident %lld MB\n",
                static_cast<long long>(networkMs), static_cast<long long>(usableMs),
                static_cast<long long>(windowsAt + usableMs), static_cast<long long>(networkKb / 1024));
}

} // namespace
} // namespace qm::test

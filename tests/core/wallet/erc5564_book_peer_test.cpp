// The ERC-5564 book against a real chain over the forced onion route: anvil with chain id 79793
// carries the standard announcer and registry (compiled from StealthStandards.sol and placed at
// the standards' canonical addresses), reached only through our SOCKS5 test proxy as the evmd
// onion service. A meta-address is registered, paid, found by its owner's scan (and by nobody
// else's) and swept on; the proxy shows which circuit carried every request.

#include "wallet/erc5564_book.h"

#include "config/config.h"
#include "crypto/erc5564.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "services/api_service.h"

#include "anvil.h"
#include "await.h"
#include "evm_fixture.h"
#include "own_chain_stub.h"
#include "socks_test_server.h"
#include "test_contracts.h"

#include <gtest/gtest.h>

#include <set>

using namespace qm;
using namespace qm::test;
using namespace std::chrono_literals;

namespace {

const QString evmdOnion = QStringLiteral("evmdevmdevmdevmdevmdevmdevmdevmdevmdevmdevmdevmdevmdevmd.onion");

std::string quantityOf(const BigInt &value) { return toQuantity(value); }

// The JSON-RPC method a tunnelled request carried.
std::string methodOf(const QByteArray &received)
{
    const QByteArray marker = "\"method\":\"";
    const qsizetype at = received.indexOf(marker);
    if (at < 0)
        return {};
    const qsizetype start = at + marker.size();
    return received.mid(start, received.indexOf('"', start) - start).toStdString();
}

// A route whose answer to eth_sendRawTransaction is lost after the chain took it.
QCoro::Task<Json> answerLost(RpcFunctie rpc, QString method, Json params)
{
    Json result = co_await rpc(method, std::move(params));
    if (method == QLatin1String("eth_sendRawTransaction"))
        throw TimeoutError(QStringLiteral("the request timed out"));
    co_return result;
}

class Erc5564BookPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        evmd = new AnvilPeer(79793);
        plantAt(evmd->url(), deployContract(evmd->url(), QStringLiteral("ERC5564Announcer")),
                Erc5564::announcer().toLower().toStdString());
        plantAt(evmd->url(), deployContract(evmd->url(), QStringLiteral("ERC6538Registry")),
                Erc5564::registry().toLower().toStdString());
    }
    static void TearDownTestSuite()
    {
        delete evmd;
        evmd = nullptr;
    }

    Erc5564BookPeer() : onionNode(OwnChainStub::Options::forwardingTo(evmd->url()))
    {
        socks.route(evmdOnion, onionNode.port());
        ApiService::resetProcessState();
        Config c = Config::defaults();
        // Only the onion may be used: the public endpoint and the own chain point nowhere.
        c.evmdPublicUrl = QStringLiteral("http://127.0.0.1:9/");
        c.evmdOnionHost = evmdOnion;
        c.evmdOnionPort = 80;
        c.socksHost = QStringLiteral("127.0.0.1");
        c.socksPort = socks.port();
        c.localHost = QStringLiteral("127.0.0.1");
        c.nodePort = 9;
        c.relayUrl = QStringLiteral("http://127.0.0.1:9");
        config.emplace(c);
    }
    ~Erc5564BookPeer() override { ApiService::resetProcessState(); }

    static WalletKey funded(const BigInt &wei)
    {
        WalletKey key = WalletKey::generate();
        evmd->rpc("anvil_setBalance", {key.ethereumAddress().toStdString(), quantityOf(wei)});
        return key;
    }
    static Ondertekenaar signerOf(const WalletKey &key)
    {
        return [key](const LegacyTx &tx) { return key.signTransaction(tx); };
    }
    static StealthKeys randomKeys()
    {
        return StealthKeys(WalletKey::generate().privateKey(), WalletKey::generate().privateKey());
    }

    static inline AnvilPeer *evmd = nullptr;

    FixedClock clock{1'750'000'000'000};
    Clock::Override clockOverride{clock};
    MemoryPreferences prefs;
    Preferences::Override prefsOverride{prefs};
    OwnChainStub onionNode;
    SocksTestServer socks;
    std::optional<Config::Override> config;
    ApiService api{QStringLiteral("127.0.0.1")};
};

TEST_F(Erc5564BookPeer, APaymentToARegisteredMetaAddressIsFoundByItsOwnerAloneAndSweptOn)
{
    const BigInt amount("500000000000000000");
    const StealthKeys recipientKeys = randomKeys();
    const WalletKey recipient = funded(BigInt("1000000000000000000"));
    const WalletKey sender = funded(BigInt("3000000000000000000"));

    Erc5564Book senderBook(Erc5564Book::ruzaRoute(&api), nullptr, 20ms);
    Erc5564Book recipientBook(Erc5564Book::ruzaRoute(&api), nullptr, 20ms);
    Erc5564Book strangerBook(Erc5564Book::ruzaRoute(&api), nullptr, 20ms);

    // The recipient registers the meta-address for an ordinary address of theirs.
    const QString registered =
        await(recipientBook.registreer(recipient.ethereumAddress(), recipientKeys, signerOf(recipient)));
    EXPECT_EQ(evmd->receipt(registered.toStdString())["status"], "0x1");

    // The sender types that address and learns the keys from the registry, each lookup on a circuit
    // of its own.
    const std::size_t beforeLookups = socks.connections().size();
    const MetaAddress meta = await(senderBook.ontvanger(recipient.ethereumAddress()));
    EXPECT_EQ(meta, recipientKeys.metaAddress());
    EXPECT_EQ(await(senderBook.geregistreerd(sender.ethereumAddress())), std::nullopt);
    std::set<QByteArray> lookupCircuits;
    for (std::size_t i = beforeLookups; i < socks.connections().size(); ++i) {
        const QByteArray user = socks.connections()[i].user.value_or(QByteArray());
        EXPECT_TRUE(user.startsWith("qm-los-")) << user.toStdString();
        lookupCircuits.insert(user);
    }
    EXPECT_EQ(lookupCircuits.size(), 2u);

    QStringList progress;
    const StealthPayment payment = await(senderBook.betaal(
        meta, signerOf(sender), sender.ethereumAddress(), [&](const QString &t) { progress << t; }, amount));
    EXPECT_EQ(progress, (QStringList{QStringLiteral("1/2 announcing (only the recipient can recognise it)…"),
                                     QStringLiteral("2/2 sending 0.5000 QUEN to the one-time address…")}));
    EXPECT_EQ(evmd->balance(payment.address), amount);

    // The announcement is on the canonical announcer.
    const nlohmann::json filter = {
        {"fromBlock", "0x0"}, {"toBlock", "latest"}, {"address", Erc5564::announcer().toLower().toStdString()}};
    const nlohmann::json logs = evmd->rpc("eth_getLogs", nlohmann::json::array({filter}));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(Erc5564::parseLog(logs[0])->address, payment.address);

    // The owner's scan finds it; every request went through the proxy to the onion service, over
    // the scan's circuit or the finding's own.
    const std::size_t beforeScan = socks.connections().size();
    const std::size_t nodeBefore = onionNode.requests().size();
    await(recipientBook.scan(recipientKeys));
    ASSERT_FALSE(recipientBook.fout()) << recipientBook.fout()->toStdString();
    ASSERT_EQ(recipientBook.vondsten().size(), 1u);
    const Erc5564Vondst vondst = recipientBook.vondsten()[0];
    EXPECT_EQ(vondst.address, payment.address);
    EXPECT_EQ(vondst.ephemeral, payment.ephemeral);
    EXPECT_EQ(vondst.balance, amount);
    EXPECT_EQ(recipientBook.gelezen(), 1);
    EXPECT_EQ(recipientBook.tot(), quantity(evmd->rpc("eth_blockNumber")));

    std::multiset<std::pair<std::string, QByteArray>> seen;
    for (std::size_t i = beforeScan; i < socks.connections().size(); ++i) {
        const auto &c = socks.connections()[i];
        EXPECT_EQ(c.host, evmdOnion.toUtf8());
        EXPECT_EQ(c.port, 80);
        EXPECT_TRUE(c.tunnelled);
        seen.insert({methodOf(c.received), c.user.value_or(QByteArray())});
    }
    const QByteArray scanCircuit = recipientBook._scanKring().toUtf8();
    const QByteArray findingCircuit = recipientBook.kringVan(payment.address).toUtf8();
    EXPECT_EQ(seen, (std::multiset<std::pair<std::string, QByteArray>>{{"eth_chainId", scanCircuit},
                                                                      {"eth_blockNumber", scanCircuit},
                                                                      {"eth_getLogs", scanCircuit},
                                                                      {"eth_getBalance", findingCircuit}}));
    EXPECT_EQ(onionNode.requests().size() - nodeBefore, seen.size());
    EXPECT_TRUE(scanCircuit.startsWith("qm-scan-"));

    // Nobody else recognises it.
    await(strangerBook.scan(randomKeys()));
    EXPECT_FALSE(strangerBook.fout());
    EXPECT_TRUE(strangerBook.vondsten().empty());
    EXPECT_EQ(strangerBook.gelezen(), 1);

    // The owner sweeps it to a new address: everything but the fee, nothing left behind.
    const QString destination = WalletKey::generate().ethereumAddress();
    const std::size_t beforeSweep = socks.connections().size();
    const QString swept = await(recipientBook.doorsturen(vondst, recipientKeys, destination));
    const nlohmann::json tx = evmd->rpc("eth_getTransactionByHash", {swept.toStdString()});
    EXPECT_EQ(QString::fromStdString(tx["from"].get<std::string>()).toLower(), payment.address);
    const BigInt fee = BigInt(21000) * quantity(tx["gasPrice"]);
    EXPECT_EQ(evmd->balance(destination), amount - fee);
    EXPECT_EQ(evmd->balance(payment.address), 0);
    EXPECT_EQ(recipientBook.vondsten()[0].balance, 0);
    for (std::size_t i = beforeSweep; i < socks.connections().size(); ++i)
        EXPECT_EQ(socks.connections()[i].user, findingCircuit);

    // What the scan found is stored for the keys; a later book starts from there.
    const QString stored = prefs.getString(Erc5564Book::opslagSleutel(recipientKeys)).value_or(QString());
    EXPECT_TRUE(stored.contains(payment.address)) << stored.toStdString();
    Erc5564Book later(Erc5564Book::ruzaRoute(&api), nullptr, 20ms);
    await(later.laad(recipientKeys));
    EXPECT_EQ(later.tot(), recipientBook.tot());
    ASSERT_EQ(later.vondsten().size(), 1u);
    EXPECT_EQ(later.vondsten()[0].address, payment.address);

    // The only request without a circuit name was the route's own chain-id proof, made once before
    // the first request (its verdict lasts while the clock stands still).
    int anonymous = 0;
    for (const auto &c : socks.connections()) {
        if (!c.user) {
            ++anonymous;
            EXPECT_EQ(methodOf(c.received), "eth_chainId");
        }
    }
    EXPECT_EQ(anonymous, 1);
}

TEST_F(Erc5564BookPeer, ATransactionWhoseAnswerIsLostIsFoundByItsHash)
{
    const WalletKey sender = funded(BigInt("1000000000000000000"));
    const RouteFunctie real = Erc5564Book::ruzaRoute(&api);
    const RouteFunctie lossy = [real](QString kring) -> RpcFunctie {
        RpcFunctie rpc = real(kring);
        return [rpc](QString method, Json params) { return answerLost(rpc, std::move(method), std::move(params)); };
    };
    Erc5564Book book(lossy, nullptr, 20ms);
    const QString to = WalletKey::generate().ethereumAddress();
    ZendOpties opties;
    opties.waarde = BigInt(4242);
    const QString hash = await(book.zend(sender.ethereumAddress(), to, signerOf(sender), opties));
    EXPECT_EQ(evmd->receipt(hash.toStdString())["status"], "0x1");
    EXPECT_EQ(evmd->balance(to), 4242);
    EXPECT_EQ(onionNode.count("eth_sendRawTransaction"), 1);
    EXPECT_EQ(onionNode.count("eth_getTransactionByHash"), 1);
}

} // namespace

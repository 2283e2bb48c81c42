// The Bitcoin-family services against test servers of ours that answer as esplora and BlockCypher
// do (odd and broken shapes included), reached directly over http and, once, Tor-first over HTTPS
// through our SOCKS5 proxy. Whole Bitcoin, Litecoin and Dogecoin payments are broadcast to them;
// the transaction each one receives is read back by bitcoinjs-lib, which checks every signature.

#include "chain/bitcoin_service.h"

#include "bitcoin_solana_node_check.h"
#include "chain/bitcoin.h"
#include "config/config.h"

#include "abandon_seed.h"
#include "await.h"
#include "failure.h"
#include "chain_service_doubles.h"
#include "http_test_server.h"
#include "socks_test_server.h"
#include "tls_test_server.h"

#include <QHash>

#include <gtest/gtest.h>

namespace qm {
namespace {

using nlohmann::json;
using test::abandonSeed;
using test::await;
using test::closedPort;
using test::failure;
using test::HttpTestReply;
using test::HttpTestRequest;
using test::HttpTestServer;
using test::FakeService;

// A repeatable 64-character id made from a label, so a test can name the same funding output by
// its number in the service's answer and in the expected result.
QString bitcoinServiceTxidOf(int n) { return hexVan(sha256(asBytes("funding " + std::to_string(n)))); }

// The id the test services return for a broadcast. It is not the hash of the transaction sent, so
// a test that gets it back knows the result was taken from the service's answer and not computed
// locally.
const QString fixedTxid = QStringLiteral("7e3f0c6a4b1d2e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7");


// One entry of an esplora utxo list. The value goes out as a JSON number; the confirmed flag is
// what the tests vary, while the block height stays the same even for an unconfirmed output.
json utxoJson(const Utxo &u, bool confirmed)
{
    return {{"txid", u.txid.toStdString()},
            {"vout", u.vout},
            {"status", {{"confirmed", confirmed}, {"block_height", 800000}}},
            {"value", u.value.convert_to<std::int64_t>()}};
}

QByteArray dump(const json &value)
{
    return QByteArray::fromStdString(value.dump());
}

// Each test starts with clean process state, two fresh servers and a configuration that points
// BlockCypher at one of them. Esplora has no setting here: its base addresses are passed to each
// call. The SOCKS port is a closed one, so no proxy answers unless a test brings its own.
class BitcoinServicePeers : public ::testing::Test {
protected:
    BitcoinServicePeers()
    {
        ApiService::resetProcessState();
        Config config = Config::defaults();
        config.blockCypherBaseUrl = blockcypher.base();
        config.socksHost = QStringLiteral("127.0.0.1");
        config.socksPort = closedPort();
        // Installed in the body because the configuration needs the address of the running
        // BlockCypher server. As the last member it is destroyed first, so the old configuration
        // is back before the servers stop.
        use.emplace(config);
    }
    // Clears what the test left in the process before the override and the servers go, so the next
    // test does not inherit it.
    ~BitcoinServicePeers() override { ApiService::resetProcessState(); }

    // The first Bitcoin address of the test seed, which the whole Bitcoin payment test asserts.
    // The Litecoin and Dogecoin reads use it too, where it serves only as text in a path.
    const QString address = QStringLiteral("bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu");
    FakeService esplora;
    FakeService blockcypher;
    std::optional<Config::Override> use;
};

// ---- balances ----

TEST_F(BitcoinServicePeers, EsploraBalanceIsConfirmedFundsOnly)
{
    // The balance is funded minus spent in chain_stats: 150000 - 40000 = 110000. The 999999 in
    // mempool_stats is large enough to show at once if unconfirmed funds were counted.
    esplora.on("GET", "/api/address/" + address,
               R"({"address":"x","chain_stats":{"funded_txo_count":3,"funded_txo_sum":150000,"spent_txo_count":1,"spent_txo_sum":40000},"mempool_stats":{"funded_txo_sum":999999,"spent_txo_sum":0}})");
    EXPECT_EQ(await(bitcoinBalance(address, std::nullopt, {esplora.base(QStringLiteral("/api"))})), BigInt(110000));
    ASSERT_EQ(esplora.paths().size(), 1);
    EXPECT_EQ(esplora.paths()[0], "GET /api/address/" + address.toUtf8());

    // Two kinds of refusal: an answer that is not an object is unreadable, while an object without
    // two usable sums has no balance. The last row would give 5 - 9, a negative balance, and is
    // refused as well.
    const struct {
        QByteArray body;
        QString text;
    } broken[] = {
        {R"([1,2])", QStringLiteral("unreadable answer")},
        {R"("text")", QStringLiteral("unreadable answer")},
        {R"({"mempool_stats":{}})", QStringLiteral("no balance in that answer")},
        {R"({"chain_stats":7})", QStringLiteral("no balance in that answer")},
        // Half a balance is no balance: never shown as a number.
        {R"({"chain_stats":{"spent_txo_sum":0}})", QStringLiteral("no balance in that answer")},
        {R"({"chain_stats":{"funded_txo_sum":"5","spent_txo_sum":0}})", QStringLiteral("no balance in that answer")},
        {R"({"chain_stats":{"funded_txo_sum":5,"spent_txo_sum":9}})", QStringLiteral("no balance in that answer")},
    };
    for (const auto &c : broken) {
        SCOPED_TRACE(c.body.constData());
        // Registering the same route again replaces the earlier reply, so each round sees only its
        // own body.
        esplora.on("GET", "/api/address/" + address, c.body);
        EXPECT_EQ(failure<ChainServiceError>(bitcoinBalance(address, std::nullopt, {esplora.base(QStringLiteral("/api"))})),
                  c.text);
    }
    esplora.on("GET", "/api/address/" + address, "{not json");
    // Text that is not JSON raises FormatError and not ChainServiceError. The call names a coin on
    // purpose: the fallback was available, so the empty BlockCypher log below means something.
    EXPECT_THROW(await(bitcoinBalance(address, QStringLiteral("ltc"), {esplora.base(QStringLiteral("/api"))})), FormatError);
    // A bad answer is not a failed request: BlockCypher is not asked.
    EXPECT_TRUE(blockcypher.paths().isEmpty());
}

TEST_F(BitcoinServicePeers, FailedEsploraRequestsFallBackToBlockcypherOnlyWithACoin)
{
    // Two ways to fail, in order: a port where nothing listens, then a server that answers 503.
    // The error that comes out is the body of the second.
    const QStringList dead{QStringLiteral("http://127.0.0.1:%1").arg(closedPort()), esplora.base()};
    esplora.on("GET", "/address/" + address, "overloaded", 503);
    // Bitcoin names no BlockCypher coin: the last failure stands.
    EXPECT_EQ(failure<ChainServiceError>(bitcoinBalance(address, std::nullopt, dead)), QStringLiteral("overloaded"));
    EXPECT_TRUE(blockcypher.paths().isEmpty());

    blockcypher.on("GET", "/v1/ltc/main/addrs/" + address + "/balance", R"({"address":"x","balance":4200,"unconfirmed_balance":7})");
    // Only the balance field counts: 4200, without the 7 still unconfirmed.
    EXPECT_EQ(await(bitcoinBalance(address, QStringLiteral("ltc"), dead)), BigInt(4200));
    EXPECT_EQ(blockcypher.paths(), QList<QByteArray>{"GET /v1/ltc/main/addrs/" + address.toUtf8() + "/balance"});
    // With no esplora address at all, a named coin goes straight to BlockCypher.
    EXPECT_EQ(await(bitcoinBalance(address, QStringLiteral("ltc"), {})), BigInt(4200));
}

TEST_F(BitcoinServicePeers, BlockcypherBalanceShapes)
{
    const QString path = "/v1/doge/main/addrs/" + address + "/balance";
    // An error field takes precedence and its text is passed on; an error that is an object is
    // passed on as compact JSON. Neither final_balance nor a negative balance is accepted in place
    // of a balance.
    const struct {
        QByteArray body;
        QString text;
    } broken[] = {
        {R"({"error":"Limits reached."})", QStringLiteral("Limits reached.")},
        {R"({"error":{"code":1}})", QStringLiteral(R"({"code":1})")},
        {R"([])", QStringLiteral("unreadable answer")},
        {"not json", QStringLiteral("unreadable answer")},
        {R"({"final_balance":5})", QStringLiteral("no balance in that answer")},
        {R"({"balance":-5})", QStringLiteral("no balance in that answer")},
    };
    for (const auto &c : broken) {
        SCOPED_TRACE(c.body.constData());
        blockcypher.on("GET", path, c.body);
        EXPECT_EQ(failure<ChainServiceError>(blockcypherBalance(address, QStringLiteral("doge"))), c.text);
    }
    // 123456789012 does not fit in 32 bits, so a narrower type on the way would change it.
    blockcypher.on("GET", path, R"({"balance":123456789012})");
    EXPECT_EQ(await(blockcypherBalance(address, QStringLiteral("doge"))), BigInt(123456789012LL));
}

// ---- unspent outputs ----

TEST_F(BitcoinServicePeers, EsploraUnspentOutputsAreTheConfirmedOnes)
{
    const Utxo a{bitcoinServiceTxidOf(1), 0, 15000}, b{bitcoinServiceTxidOf(2), 3, 40000}, c{bitcoinServiceTxidOf(3), 1, 25000};
    // Five entries of which two count: a and c. b is unconfirmed, the 7 is not an object, and the
    // fourth gets a status that is text. Those three are skipped without spoiling the rest of the
    // list.
    json list = json::array({utxoJson(a, true), utxoJson(b, false), 7, json::object(), utxoJson(c, true)});
    list[3]["status"] = "confirmed";
    esplora.on("GET", "/address/" + address + "/utxo", dump(list));
    EXPECT_EQ(await(bitcoinStukjes(address, {esplora.base()}, std::nullopt)), (std::vector<Utxo>{a, c}));

    // An answer that is not a list is an error and not an empty list, which would look like an
    // address with nothing to spend.
    for (const QByteArray body : {QByteArray(R"({"utxo":[]})"), QByteArray(R"("x")")}) {
        esplora.on("GET", "/address/" + address + "/utxo", body);
        EXPECT_EQ(failure<BitcoinException>(bitcoinStukjes(address, {esplora.base()}, std::nullopt)),
                  QStringLiteral("unreadable answer"));
    }
    // A confirmed output that is not one cannot be spent: the answer is refused, not half read.
    json bad = json::array({utxoJson(a, true)});
    // The entry is confirmed, so unlike the junk above it may not be skipped. A value given as
    // text makes the whole answer unreadable.
    bad[0]["value"] = "15000";
    esplora.on("GET", "/address/" + address + "/utxo", dump(bad));
    EXPECT_EQ(failure<BitcoinException>(bitcoinStukjes(address, {esplora.base()}, std::nullopt)),
              QStringLiteral("unreadable answer"));
    // The value is put right again so that the short transaction id is the only thing wrong in
    // this round.
    bad[0]["value"] = 15000;
    bad[0]["txid"] = "abc";
    esplora.on("GET", "/address/" + address + "/utxo", dump(bad));
    EXPECT_EQ(failure<BitcoinException>(bitcoinStukjes(address, {esplora.base()}, std::nullopt)),
              QStringLiteral("unreadable answer"));
}

TEST_F(BitcoinServicePeers, BlockcypherUnspentOutputsNeedAConfirmation)
{
    const QString path = "/v1/ltc/main/addrs/" + address + "?unspentOnly=true&includeScript=true&limit=200";
    // Only the entries with 3 and with 1 confirmation may come back. Zero confirmations, no
    // confirmations field and an entry that is plain text are each left out, and the order of the
    // list is kept.
    const json refs = {{"txrefs",
                        {{{"tx_hash", bitcoinServiceTxidOf(1).toStdString()}, {"tx_output_n", 2}, {"value", 5000}, {"confirmations", 3}},
                         {{"tx_hash", bitcoinServiceTxidOf(2).toStdString()}, {"tx_output_n", 0}, {"value", 6000}, {"confirmations", 0}},
                         {{"tx_hash", bitcoinServiceTxidOf(3).toStdString()}, {"tx_output_n", 1}, {"value", 7000}},
                         "junk",
                         {{"tx_hash", bitcoinServiceTxidOf(4).toStdString()}, {"tx_output_n", 4}, {"value", 8000}, {"confirmations", 1}}}}};
    blockcypher.on("GET", path, dump(refs));
    // esplora is down, so the coin's BlockCypher answers.
    const std::vector<Utxo> got =
        await(bitcoinStukjes(address, {QStringLiteral("http://127.0.0.1:%1").arg(closedPort())}, QStringLiteral("ltc")));
    EXPECT_EQ(got, (std::vector<Utxo>{{bitcoinServiceTxidOf(1), 2, 5000}, {bitcoinServiceTxidOf(4), 4, 8000}}));
    EXPECT_EQ(blockcypher.paths(), QList<QByteArray>{"GET " + path.toUtf8()});

    // An object whose txrefs is missing or not a list means there is nothing to spend. This is
    // milder than esplora, where the list is the answer itself; here only a body that is not an
    // object is refused.
    blockcypher.on("GET", path, R"({"address":"x","txrefs":"none"})");
    EXPECT_TRUE(await(blockcypherStukjes(address, QStringLiteral("ltc"))).empty());
    blockcypher.on("GET", path, R"({"address":"x"})");
    EXPECT_TRUE(await(blockcypherStukjes(address, QStringLiteral("ltc"))).empty());
    blockcypher.on("GET", path, R"([1])");
    EXPECT_EQ(failure<BitcoinException>(blockcypherStukjes(address, QStringLiteral("ltc"))),
              QStringLiteral("unreadable answer"));
}

// ---- fee rates ----

TEST_F(BitcoinServicePeers, FeeRatesAreBoundedAndNeverFail)
{
    // The rate comes from "6", else "3", else "1", is rounded up and kept within 1 to 500: 11.2
    // gives 12, 0.4 gives 1 and 812.3 gives 500. A "6" that is present but is text or zero leads
    // to the default of 2 and not on to "3". A lone "144" is not used.
    const struct {
        QByteArray body;
        std::int64_t rate;
    } cases[] = {
        {R"({"1":30.1,"3":20.5,"6":11.2})", 12},
        {R"({"6":0.4})", 1},
        {R"({"6":812.3})", 500},
        {R"({"1":9.0,"3":4.2})", 5},
        {R"({"1":7})", 7},
        {R"({"6":"5","3":4})", 2},
        {R"({"6":0,"3":4})", 2},
        {R"({"144":1.0})", 2},
        {R"([6])", 2},
        {"garbage", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body.constData());
        esplora.on("GET", "/fee-estimates", c.body);
        EXPECT_EQ(await(bitcoinKostenPerByte({esplora.base()})), c.rate);
    }
    // An unreachable service and an empty list of services give the default of 2 too; the caller
    // gets a number and no exception.
    EXPECT_EQ(await(bitcoinKostenPerByte({QStringLiteral("http://127.0.0.1:%1").arg(closedPort())})), 2);
    EXPECT_EQ(await(bitcoinKostenPerByte({})), 2);

    // BlockCypher's rate is per 1000 bytes and is cut down to a whole number, where esplora's is
    // rounded up: 12345.9 gives 12345. Zero, text or a missing field gives the default of 1000000.
    const struct {
        QByteArray body;
        BigInt fee;
    } perKb[] = {
        {R"({"name":"DOGE.main","medium_fee_per_kb":12345.9})", 12345},
        {R"({"medium_fee_per_kb":500000})", 500000},
        {R"({"medium_fee_per_kb":0})", 1000000},
        {R"({"medium_fee_per_kb":"5"})", 1000000},
        {R"({})", 1000000},
        {"[]", 1000000},
    };
    for (const auto &c : perKb) {
        SCOPED_TRACE(c.body.constData());
        blockcypher.on("GET", "/v1/doge/main", c.body);
        EXPECT_EQ(await(blockcypherKosten(QStringLiteral("doge"))), c.fee);
    }
    // A failed request ends in the same default as an unusable answer.
    blockcypher.on("GET", "/v1/doge/main", "", 500);
    EXPECT_EQ(await(blockcypherKosten(QStringLiteral("doge"))), BigInt(1000000));
}

// ---- broadcast ----

TEST_F(BitcoinServicePeers, EsploraBroadcastAnswers)
{
    // The newline after the id must be trimmed, or the returned id would not equal the plain one.
    esplora.on("POST", "/tx", fixedTxid.toUtf8() + "\n");
    EXPECT_EQ(await(bitcoinVerstuur(QStringLiteral("0200abcd"), {esplora.base()}, std::nullopt)), fixedTxid);
    const HttpTestRequest &request = esplora.server.requests().last();
    // Esplora takes the transaction's hex as the bare body, while BlockCypher wants it wrapped in
    // JSON, as the end of this test shows.
    EXPECT_EQ(request.body, QByteArray("0200abcd"));
    EXPECT_EQ(request.header("Content-Type"), QByteArray("text/plain"));

    // An answer of nothing but white space is empty once trimmed and must not pass for an id.
    esplora.on("POST", "/tx", "  \n");
    EXPECT_EQ(failure<BitcoinException>(bitcoinVerstuur(QStringLiteral("00"), {esplora.base()}, std::nullopt)),
              QStringLiteral("no answer"));
    // A successful status is not proof of a broadcast: a body that is not a transaction id is
    // treated as a refusal, with its trimmed text as the message.
    esplora.on("POST", "/tx", " sendrawtransaction RPC error: bad-txns-inputs-missingorspent\n");
    EXPECT_EQ(failure<BitcoinException>(bitcoinVerstuur(QStringLiteral("00"), {esplora.base()}, std::nullopt)),
              QStringLiteral("sendrawtransaction RPC error: bad-txns-inputs-missingorspent"));
    // One character short of the 64 of an id, so it too is reported as a refusal.
    esplora.on("POST", "/tx", fixedTxid.left(63).toUtf8());
    EXPECT_EQ(failure<BitcoinException>(bitcoinVerstuur(QStringLiteral("00"), {esplora.base()}, std::nullopt)),
              fixedTxid.left(63));

    // A refusal by status is a failed request: without a coin it reaches the caller.
    esplora.on("POST", "/tx", "bad-txns-in-belowout", 400);
    EXPECT_EQ(failure<ChainServiceError>(bitcoinVerstuur(QStringLiteral("00"), {esplora.base()}, std::nullopt)),
              QStringLiteral("bad-txns-in-belowout"));
    // With a coin the same transaction is offered to BlockCypher.
    blockcypher.on("POST", "/v1/ltc/main/txs/push", R"({"tx":{"hash":"abc123","fees":100}})");
    // Esplora still answers 400 from the step above, so this call fails there first. The hash is
    // returned as BlockCypher gives it: abc123 is not held to the length of 64.
    EXPECT_EQ(await(bitcoinVerstuur(QStringLiteral("00ff"), {esplora.base()}, QStringLiteral("ltc"))),
              QStringLiteral("abc123"));
    EXPECT_EQ(blockcypher.server.requests().last().body, QByteArray(R"({"tx":"00ff"})"));
    EXPECT_EQ(blockcypher.server.requests().last().header("Content-Type"), QByteArray("application/json"));
}

TEST_F(BitcoinServicePeers, BlockcypherBroadcastAnswers)
{
    // Only a tx object with a hash counts as success. An error field supplies the message; without
    // one the whole answer becomes the message, so the user still sees what the service said.
    const struct {
        QByteArray body;
        QString text;
    } refusals[] = {
        {R"({"error":"Error validating transaction"})", QStringLiteral("Error validating transaction")},
        {R"({"error":{"why":1}})", QStringLiteral(R"({"why":1})")},
        {R"({"tx":{}})", QStringLiteral(R"({"tx":{}})")},
        {R"({"ok":true})", QStringLiteral(R"({"ok":true})")},
        {R"([1])", QStringLiteral("unreadable answer")},
        {"<html>", QStringLiteral("unreadable answer")},
    };
    for (const auto &c : refusals) {
        SCOPED_TRACE(c.body.constData());
        blockcypher.on("POST", "/v1/doge/main/txs/push", c.body);
        EXPECT_EQ(failure<BitcoinException>(blockcypherVerstuur(QStringLiteral("00"), QStringLiteral("doge"))), c.text);
    }
    // An HTTP failure stays a ChainServiceError, unlike the BitcoinException for a refusal in the
    // body. With an empty body there is no text to quote, so the message names the status.
    blockcypher.on("POST", "/v1/doge/main/txs/push", "", 500);
    EXPECT_EQ(failure<ChainServiceError>(blockcypherVerstuur(QStringLiteral("00"), QStringLiteral("doge"))),
              QStringLiteral("the service answered 500"));
}

// ---- whole payments ----

json serviceNetworkOf(const BitcoinNet &net)
{
    return {{"bech32", net.hrp.isEmpty() ? json(nullptr) : json(net.hrp.toStdString())},
            {"pubKeyHash", net.pubkeyHashVersion},
            {"scriptHash", net.scriptHashVersion}};
}

// The raw transaction a service received, read by bitcoinjs-lib with the spent outputs given.
json checkedBySecondImplementation(const QString &hex, const BitcoinNet &net, const Betaling &expected,
                                   ByteView ownScript)
{
    // The scripts and values of the spent outputs are not in the raw transaction. They come from
    // the expected payment, in the order of its inputs, with one script because all of them belong
    // to one address.
    json prevouts = json::array();
    for (const auto &u : expected.keuze.gekozen)
        prevouts.push_back({{"script", hexVan(ownScript).toStdString()}, {"value", u.value.convert_to<std::int64_t>()}});
    return test::runNodeCheck("bitcoin_check.js",
                              {{"hex", hex.toStdString()}, {"network", serviceNetworkOf(net)}, {"prevouts", prevouts}});
}

TEST_F(BitcoinServicePeers, BitcoinPaymentIsBuiltSignedAndBroadcast)
{
    const QString own = segwitAddress(abandonSeed(), 0, QStringLiteral("bc"), 0);
    // Ties the fixture's fixed address to the seed; the routes below are registered for the
    // address the payment code derives from index 0.
    ASSERT_EQ(own, address);
    const std::vector<Utxo> confirmed{{bitcoinServiceTxidOf(1), 0, 15000}, {bitcoinServiceTxidOf(2), 3, 40000}, {bitcoinServiceTxidOf(3), 1, 25000}};
    json list = json::array();
    for (const auto &u : confirmed)
        list.push_back(utxoJson(u, true));
    // At 900000 it could pay the 70000 alone, so a selection that ignored the confirmed flag would
    // have every reason to take it.
    list.push_back(utxoJson({bitcoinServiceTxidOf(9), 0, 900000}, false));   // unconfirmed: never spent
    esplora.on("GET", "/address/" + own + "/utxo", dump(list));
    // The "6" entry of 11.2 rounds up to 12, which is the rate the expected payment below is built
    // with. The 15 must not be used.
    esplora.on("GET", "/fee-estimates", R"({"6":11.2,"3":15})");
    esplora.on("POST", "/tx", fixedTxid.toUtf8() + "\r\n");
    const QString destination = QStringLiteral("bc1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3qccfmv3");

    // The own address is not passed in: coin type, prefix and index determine it together with the
    // seed. No BlockCypher coin is named, so esplora has to serve all three steps.
    EXPECT_EQ(await(bitcoinBetaal(70000, 0, QStringLiteral("bc"), 0, destination, std::nullopt, {esplora.base()},
                                  abandonSeed())),
              fixedTxid);
    // Exactly three requests in this order: the outputs, the rate, then one broadcast. A repeated
    // broadcast or a further lookup would fail here.
    EXPECT_EQ(esplora.paths(), (QList<QByteArray>{"GET /address/" + own.toUtf8() + "/utxo", "GET /fee-estimates", "POST /tx"}));

    // The broadcast bytes are the payment the pure builder makes of the same outputs at 12 sat/vB.
    const QString sent = QString::fromUtf8(esplora.server.requests().last().body);
    const Betaling expected =
        bitcoinBetaling(70000, 0, BitcoinNet::bitcoin(), 0, destination, confirmed, 12, abandonSeed());
    // The two payments are signed separately, so equal hex also requires signing to be
    // deterministic. With a random nonce the signatures would differ each time.
    EXPECT_EQ(sent, expected.hex);
    // All three outputs are needed: 40000 + 25000 is 65000, short of 70000, and the 80000 together
    // leave enough for the fee and change.
    ASSERT_EQ(expected.keuze.gekozen.size(), 3u);
    ASSERT_GT(expected.keuze.change, 0);

    const HdNode node = segwitNode(abandonSeed(), 0, 0);
    const json seen = checkedBySecondImplementation(sent, BitcoinNet::bitcoin(), expected, p2wpkhScript(node.publicKey()));
    ASSERT_EQ(seen["inputs"].size(), 3u);
    for (const auto &input : seen["inputs"]) {
        EXPECT_TRUE(input["verified"].get<bool>()) << input.dump();
        // The verified flag alone would not reveal that the unconfirmed output was spent, so its
        // id is excluded by name.
        EXPECT_NE(input["txid"], bitcoinServiceTxidOf(9).toStdString());
    }
    ASSERT_EQ(seen["outputs"].size(), 2u);
    EXPECT_EQ(seen["outputs"][0]["address"], destination.toStdString());
    EXPECT_EQ(seen["outputs"][0]["value"], 70000);
    EXPECT_EQ(seen["outputs"][1]["address"], own.toStdString());
}

TEST_F(BitcoinServicePeers, LitecoinPaymentFallsBackToBlockcypher)
{
    // The route has to carry the address at index 1, since that is the index the payment is made
    // from; the fixture's address plays no part here.
    const QString own = segwitAddress(abandonSeed(), 2, QStringLiteral("ltc"), 1);
    const QString destination = legacyAddress(abandonSeed(), 2, 4, 48);
    const QString refs = "/v1/ltc/main/addrs/" + own + "?unspentOnly=true&includeScript=true&limit=200";
    // Neither output covers 1500000 alone. Together they hold 2000000, which leaves 500000 for the
    // fee and the change.
    const std::vector<Utxo> utxos{{bitcoinServiceTxidOf(10), 0, 1200000}, {bitcoinServiceTxidOf(11), 1, 800000}};
    json txrefs = json::array();
    for (const auto &u : utxos)
        txrefs.push_back({{"tx_hash", u.txid.toStdString()}, {"tx_output_n", u.vout},
                          {"value", u.value.convert_to<std::int64_t>()}, {"confirmations", 12}});
    blockcypher.on("GET", refs, dump(json{{"txrefs", txrefs}}));
    blockcypher.on("POST", "/v1/ltc/main/txs/push", dump(json{{"tx", {{"hash", fixedTxid.toStdString()}}}}));
    // The esplora service is down for reads and refuses the broadcast.
    const QStringList bases{QStringLiteral("http://127.0.0.1:%1").arg(closedPort())};

    // The two "ltc" arguments have different roles: the first is the address prefix, the second
    // the BlockCypher coin that makes the fallback possible.
    EXPECT_EQ(await(bitcoinBetaal(1500000, 2, QStringLiteral("ltc"), 1, destination, QStringLiteral("ltc"), bases,
                                  abandonSeed())),
              fixedTxid);
    const json pushed = json::parse(blockcypher.server.requests().last().body.toStdString());
    // The rate is 2 because the fee service cannot be reached either. Rates have no BlockCypher
    // fallback in this path, so the default applies.
    const Betaling expected =
        bitcoinBetaling(1500000, 2, BitcoinNet::litecoin(), 1, destination, utxos, 2, abandonSeed());
    EXPECT_EQ(QString::fromStdString(pushed["tx"].get<std::string>()), expected.hex);
    // Checking the expected hex is enough, because the line above has just shown it equal to the
    // hex that was pushed.
    const json seen = checkedBySecondImplementation(expected.hex, BitcoinNet::litecoin(), expected,
                                                    p2wpkhScript(segwitNode(abandonSeed(), 2, 1).publicKey()));
    for (const auto &input : seen["inputs"])
        EXPECT_TRUE(input["verified"].get<bool>()) << input.dump();
    EXPECT_EQ(seen["outputs"][0]["address"], destination.toStdString());
}

// A fee rate above the bound is not believed: the payment is refused before anything is signed
// or sent, never paid with the whole change as fee.
TEST_F(BitcoinServicePeers, DogecoinFeeAboveTheBoundIsRefused)
{
    const QString own = legacyAddress(abandonSeed(), 3, 0, 30);
    const QString destination = legacyAddress(abandonSeed(), 3, 4, 30);
    // One output of 300000000 for a payment of 100000000, so there is ample change that too high a
    // rate could eat into.
    json txrefs = json::array({{{"tx_hash", bitcoinServiceTxidOf(20).toStdString()}, {"tx_output_n", 0},
                                {"value", 300000000}, {"confirmations", 40}}});
    blockcypher.on("GET", "/v1/doge/main/addrs/" + own + "?unspentOnly=true&includeScript=true&limit=200",
                   dump(json{{"txrefs", txrefs}}));
    // The broadcast route is ready and would succeed. If the refusal failed to happen, the payment
    // would therefore go through and leave a POST in the log instead of failing for want of a
    // route.
    blockcypher.on("POST", "/v1/doge/main/txs/push", dump(json{{"tx", {{"hash", fixedTxid.toStdString()}}}}));
    // One unit above the bound of 100000000, so this and the last step test both sides of the
    // limit.
    blockcypher.on("GET", "/v1/doge/main", R"({"medium_fee_per_kb":100000001})");
    EXPECT_EQ(failure<BitcoinException>(dogeBetaal(100000000, 3, 0, QStringLiteral("doge"), destination, abandonSeed())),
              QStringLiteral("the fee service asks 100000001 per kB, more than the 100000000 this wallet pays; "
                             "nothing was sent"));
    for (const QByteArray &path : blockcypher.paths())
        EXPECT_FALSE(path.startsWith("POST")) << path.constData();
    // At the bound itself the payment goes ahead.
    blockcypher.on("GET", "/v1/doge/main", R"({"medium_fee_per_kb":100000000})");
    // At 100000000 per 1000 bytes a transaction of about 226 bytes costs some 22600000, which the
    // 300000000 can carry next to the amount.
    EXPECT_EQ(await(dogeBetaal(100000000, 3, 0, QStringLiteral("doge"), destination, abandonSeed())), fixedTxid);
}

TEST_F(BitcoinServicePeers, DogecoinPaymentGoesThroughBlockcypher)
{
    const QString own = legacyAddress(abandonSeed(), 3, 0, 30);
    const QString destination = legacyAddress(abandonSeed(), 3, 4, 30);
    // 300000000 + 250000000 covers the 500000000 with room for fee and change, so the third output
    // stays unspent and two inputs are expected.
    const std::vector<Utxo> utxos{{bitcoinServiceTxidOf(20), 0, 300000000}, {bitcoinServiceTxidOf(21), 1, 250000000}, {bitcoinServiceTxidOf(22), 5, 100000000}};
    json txrefs = json::array();
    for (const auto &u : utxos)
        txrefs.push_back({{"tx_hash", u.txid.toStdString()}, {"tx_output_n", u.vout},
                          {"value", u.value.convert_to<std::int64_t>()}, {"confirmations", 40}});
    blockcypher.on("GET", "/v1/doge/main/addrs/" + own + "?unspentOnly=true&includeScript=true&limit=200",
                   dump(json{{"txrefs", txrefs}}));
    // The same figure as the default rate, so this test does not tell a rate that was read from
    // one that was filled in; the table of fee rates does that.
    blockcypher.on("GET", "/v1/doge/main", R"({"medium_fee_per_kb":1000000})");
    blockcypher.on("POST", "/v1/doge/main/txs/push", dump(json{{"tx", {{"hash", fixedTxid.toStdString()}}}}));

    // dogeBetaal takes no esplora addresses: the outputs, the rate and the broadcast all go to the
    // BlockCypher coin named here.
    EXPECT_EQ(await(dogeBetaal(500000000, 3, 0, QStringLiteral("doge"), destination, abandonSeed())), fixedTxid);
    const json pushed = json::parse(blockcypher.server.requests().last().body.toStdString());
    const Betaling expected = dogeBetaling(500000000, 3, 0, destination, utxos, 1000000, abandonSeed());
    // The pushed hex must equal what the pure builder makes of the same outputs at the same rate,
    // so the checks on the expected payment below hold for the one sent.
    EXPECT_EQ(QString::fromStdString(pushed["tx"].get<std::string>()), expected.hex);
    const json seen = checkedBySecondImplementation(expected.hex, BitcoinNet::dogecoin(), expected,
                                                    p2pkhScript(legacyNode(abandonSeed(), 3, 0).publicKey()));
    ASSERT_EQ(seen["inputs"].size(), 2u);
    for (const auto &input : seen["inputs"])
        EXPECT_TRUE(input["verified"].get<bool>()) << input.dump();
    EXPECT_EQ(seen["outputs"][0]["address"], destination.toStdString());
    // The change returns to the address that paid, as the second output after the payment itself.
    EXPECT_EQ(seen["outputs"][1]["address"], own.toStdString());
}

TEST_F(BitcoinServicePeers, PaymentsRefuseEarly)
{
    const QString own = segwitAddress(abandonSeed(), 0, QStringLiteral("bc"), 0);
    const QString btcDestination = QStringLiteral("1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa");

    // Below the dust limit on Bitcoin: refused before any request.
    EXPECT_EQ(failure<BitcoinException>(bitcoinBetaal(545, 0, QStringLiteral("bc"), 0, btcDestination, std::nullopt,
                                                      {esplora.base()}, abandonSeed())),
              QStringLiteral("below 546 sats the network will not pass it on"));
    // Another chain's address, and an amount beyond 64 bits: the same.
    EXPECT_FALSE(failure<BitcoinException>(bitcoinBetaal(10000, 0, QStringLiteral("bc"), 0,
                                                         legacyAddress(abandonSeed(), 2, 0, 48), std::nullopt,
                                                         {esplora.base()}, abandonSeed()))
                     .isEmpty());
    // 1 << 64 is 18446744073709551616, one more than the largest unsigned 64-bit number. It is
    // built as a BigInt, since a plain integer could not hold it. Only the presence of a message
    // is checked, not its wording.
    EXPECT_FALSE(failure<BitcoinException>(bitcoinBetaal(BigInt(1) << 64, 0, QStringLiteral("bc"), 0, btcDestination,
                                                         std::nullopt, {esplora.base()}, abandonSeed()))
                     .isEmpty());
    // Still no request after three refusals: amount and destination are checked before the service
    // learns the address.
    EXPECT_TRUE(esplora.paths().isEmpty());

    // Only unconfirmed outputs: nothing to spend, and no fee rate is asked for.
    esplora.on("GET", "/address/" + own + "/utxo", dump(json::array({utxoJson({bitcoinServiceTxidOf(1), 0, 90000}, false)})));
    EXPECT_EQ(failure<BitcoinException>(bitcoinBetaal(10000, 0, QStringLiteral("bc"), 0, btcDestination, std::nullopt,
                                                      {esplora.base()}, abandonSeed())),
              QStringLiteral("nothing confirmed on this address to spend yet"));
    // One request, the list of outputs. The fee rate is asked for only when there is something to
    // spend.
    EXPECT_EQ(esplora.paths().size(), 1);

    // Not enough: the selection's refusal, nothing broadcast.
    esplora.on("GET", "/address/" + own + "/utxo", dump(json::array({utxoJson({bitcoinServiceTxidOf(1), 0, 9000}, true)})));
    // The output holds exactly the 9000 to be paid, so nothing is left for a fee at any rate. The
    // rate is served so that the refusal comes from the selection and not from an earlier step.
    esplora.on("GET", "/fee-estimates", R"({"6":3})");
    EXPECT_EQ(failure<BitcoinException>(bitcoinBetaal(9000, 0, QStringLiteral("bc"), 0, btcDestination, std::nullopt,
                                                      {esplora.base()}, abandonSeed())),
              QStringLiteral("not enough here to cover that amount plus the miner fee"));
    // The log runs over the whole test, so this also covers the refusals before it.
    for (const QByteArray &path : esplora.paths())
        EXPECT_FALSE(path.startsWith("POST"));

    // On Dogecoin 545 base units go ahead to the network.
    const QString dogeOwn = legacyAddress(abandonSeed(), 3, 0, 30);
    // The empty list stops the payment after the first request. That the message is about missing
    // funds and not about 546 shows that the Bitcoin limit is not applied to Dogecoin.
    blockcypher.on("GET", "/v1/doge/main/addrs/" + dogeOwn + "?unspentOnly=true&includeScript=true&limit=200",
                   R"({"txrefs":[]})");
    EXPECT_EQ(failure<BitcoinException>(dogeBetaal(545, 3, 0, QStringLiteral("doge"),
                                                   legacyAddress(abandonSeed(), 3, 1, 30), abandonSeed())),
              QStringLiteral("nothing confirmed on this address to spend yet"));
    // Only the list of outputs was asked for, not the rate.
    EXPECT_EQ(blockcypher.paths().size(), 1);
    // A Bitcoin address is not a Dogecoin destination.
    EXPECT_FALSE(failure<BitcoinException>(dogeBetaal(545, 3, 0, QStringLiteral("doge"), btcDestination, abandonSeed()))
                     .isEmpty());
    // The count has not moved, so the wrong destination was refused before any request.
    EXPECT_EQ(blockcypher.paths().size(), 1);
}

TEST_F(BitcoinServicePeers, EsploraOverHttpsGoesThroughTorFirst)
{
    test::SocksTestServer socks;
    test::TlsTestServer tls([](const HttpTestRequest &request) {
        // The suffix is compared because the base address ends in /api. Any other path gets a 404,
        // so a wrongly built address cannot pass for a good answer.
        if (request.path.endsWith("/fee-estimates"))
            return HttpTestReply::json(200, R"({"6":4.5})");
        return HttpTestReply::json(404, "");
    });
    // The proxy is told where the name localhost leads, so the connection can only arrive through
    // this route when the client asks the proxy for that name.
    socks.route(QStringLiteral("localhost"), tls.port());
    // Starts from the fixture's configuration and replaces its closed SOCKS port with a working
    // proxy.
    Config config = Config::current();
    config.socksPort = socks.port();
    // The server's certificate is issued by a test authority. Without that root among the accepted
    // ones the TLS handshake would be refused.
    config.extraRoots = {tls.certificates().ca};
    // This local override hides the fixture's member of the same name. It ends with the test body,
    // before the two servers above it and before the fixture's own override.
    Config::Override use(config);

    // 4.5 rounds up to 5. Because a failed lookup quietly gives 2, the 5 also proves that the
    // answer really came from this server.
    EXPECT_EQ(await(bitcoinKostenPerByte({QStringLiteral("https://localhost:%1/api").arg(tls.port())})), 5);
    // A single connection, and a tunnelled one: the request went through the proxy at the first
    // attempt.
    ASSERT_EQ(socks.connections().size(), 1u);
    EXPECT_TRUE(socks.connections()[0].tunnelled);
    // Together with the single tunnel this rules out a second request made directly beside it.
    ASSERT_EQ(tls.requests().size(), 1);
    EXPECT_EQ(tls.requests()[0].method, QByteArray("GET"));
    EXPECT_EQ(tls.requests()[0].path, QByteArray("/api/fee-estimates"));
    // The endpoint's own port travels in the tunnel's target and in the Host header.
    EXPECT_EQ(socks.connections()[0].port, tls.port());
    EXPECT_EQ(tls.requests()[0].header("Host"), QByteArray("localhost:") + QByteArray::number(tls.port()));
}

} // namespace
} // namespace qm

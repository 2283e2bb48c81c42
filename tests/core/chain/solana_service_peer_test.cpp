// The Solana JSON-RPC services against a node stand-in of ours that answers each method as a
// Solana node does, odd and broken shapes included. An SPL payment is made against it end to end;
// the transaction it receives is read by @solana/web3.js, which checks the instructions and the
// signature.

#include "chain/solana_service.h"

#include "bitcoin_solana_node_check.h"
#include "chain/bitcoin_wire.h"
#include "chain/solana.h"
#include "chain/solana_wire.h"
#include "config/config.h"

#include "abandon_seed.h"
#include "await.h"
#include "failure.h"
#include "chain_service_doubles.h"
#include "http_test_server.h"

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
using test::FakeNode;

// Runs the Solana calls over local HTTP and checks both the requests they write and how they treat
// good, odd and malformed answers. A test loads the node's answer for a method, awaits the call,
// then reads back what the node was asked; a later answer for the same method replaces the earlier
// one. Failures reach the caller in different ways: balance, blockhash and sending throw,
// simulation returns the refusal as text, and a token name that cannot be read is simply absent.
// The last three tests chain the calls into whole payments, where the order of requests matters as
// well.
std::string solanaServiceB58(ByteView bytes) { return base58Encode(bytes).toStdString(); }

// Hashing a label gives the same 32 bytes on every run, the length a blockhash must have; the mint
// below is made the same way so that it decodes to a full-size key.
const Bytes blockhash = sha256(asBytes("a recent block"));
const QString mint = base58Encode(sha256(asBytes("a token mint")));
// Sending hands back the node's text as it stands, so this need not be the signature of the
// transaction that a test builds.
const QString signature =
    QStringLiteral("5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW");


// Every test gets its own node and its own configuration, and process-wide service state is
// cleared on both sides, so that what one test learned about an endpoint cannot steer the next.
class SolanaServicePeers : public ::testing::Test {
protected:
    // The reset comes first, before any request. The SOCKS port is set to a closed one, so a
    // request that went through a proxy would fail instead of quietly leaving the machine.
    SolanaServicePeers()
    {
        ApiService::resetProcessState();
        Config config = Config::defaults();
        config.socksPort = closedPort();
        use.emplace(config);
    }
    // The body runs before the members are destroyed, so the state is reset while the override and
    // the node still exist.
    ~SolanaServicePeers() override { ApiService::resetProcessState(); }

    FakeNode node;
    // Optional because the override can only be built once the constructor has changed the port;
    // it is declared after the node and therefore goes away before it.
    std::optional<Config::Override> use;
};

TEST_F(SolanaServicePeers, BalanceAnswers)
{
    const QString owner = solanaAddress(abandonSeed(), 0);
    node.onResult("getBalance", {{"context", {{"slot", 1}}}, {"value", 2039280}});
    EXPECT_EQ(await(solanaBalance(owner, node.urls())), BigInt(2039280));
    const auto asked = node.asked("getBalance");
    // Stops here if the count is wrong, since the next check indexes the first request.
    ASSERT_EQ(asked.size(), 1u);
    // Compared as bytes rather than as parsed JSON, so key order, spacing and the id of 1 are
    // fixed too, and the address is the only parameter.
    EXPECT_EQ(node.server.requests()[0].body,
              QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"getBalance","params":[")") + owner.toUtf8() + "\"]}");

    // The error text is taken from what is there: the message of an error object, or the error
    // itself when it is a plain string. An error object without a message yields the word null,
    // and anything that is not a JSON object is unreadable.
    const struct {
        QByteArray body;
        QString text;
    } broken[] = {
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Invalid param: WrongSize"}})",
         QStringLiteral("Invalid param: WrongSize")},
        {R"({"error":"rate limited"})", QStringLiteral("rate limited")},
        {R"({"error":{"code":1}})", QStringLiteral("null")},
        {R"([1])", QStringLiteral("unreadable answer")},
        {"oops", QStringLiteral("unreadable answer")},
        // A balance the node did not give is missing, not 0.
        {R"({"result":{"context":{}}})", QStringLiteral("no balance in that answer")},
        {R"({"result":{"value":"5"}})", QStringLiteral("no balance in that answer")},
        {R"({"result":null})", QStringLiteral("no balance in that answer")},
    };
    for (const auto &c : broken) {
        SCOPED_TRACE(c.body.constData());
        node.on("getBalance", c.body);
        EXPECT_EQ(failure<ChainServiceError>(solanaBalance(owner, node.urls())), c.text);
    }
}

TEST_F(SolanaServicePeers, EndpointsAreTriedInTurn)
{
    node.onResult("getBalance", {{"value", 7}});
    HttpTestServer refusing([](const HttpTestRequest &) { return HttpTestReply::json(429, "Too many requests"); });
    // The order is the point: nothing listens at the first address, the second answers 429, and
    // only the third gives a balance. Getting 7 therefore proves that both kinds of failure move
    // on to the next endpoint.
    const QStringList urls{QStringLiteral("http://127.0.0.1:%1").arg(closedPort()),
                           QStringLiteral("http://127.0.0.1:%1").arg(refusing.port()), node.url()};
    // The address is not checked on this side, so a bare x will do.
    EXPECT_EQ(await(solanaBalance(QStringLiteral("x"), urls)), BigInt(7));
    // Exactly one request means the refusing endpoint is not retried within a call. This has to be
    // checked before the next call, which asks it again.
    EXPECT_EQ(refusing.requests().size(), 1);
    // With the working node cut off the list, the caller sees the failure of the last endpoint
    // tried, not the connection error of the first.
    EXPECT_EQ(failure<ChainServiceError>(solanaBalance(QStringLiteral("x"), urls.mid(0, 2))),
              QStringLiteral("Too many requests"));
    // An empty list has no last failure to report, so it gets a text of its own.
    EXPECT_EQ(failure<ChainServiceError>(solanaBalance(QStringLiteral("x"), {})), QStringLiteral("no service answered"));
}

TEST_F(SolanaServicePeers, BlockhashAnswers)
{
    node.onResult("getLatestBlockhash", {{"context", {{"slot", 9}}},
                                         {"value", {{"blockhash", solanaServiceB58(blockhash)}, {"lastValidBlockHeight", 100}}}});
    // The node sends base58 text and the call returns the 32 decoded bytes, ready to go into a
    // message.
    EXPECT_EQ(await(solanaBlokhash(node.urls())), blockhash);
    EXPECT_EQ(node.asked("getLatestBlockhash")[0]["params"], json::parse(R"([{"commitment":"finalized"}])"));

    // Each entry fails at a different step: characters that base58 leaves out, text that decodes
    // to 31 bytes instead of 32, a number instead of text, a null value and a null result. All end
    // in the same message, so no short or empty hash can reach a transaction.
    const json broken[] = {json{{"value", {{"blockhash", "0OIl"}}}}, json{{"value", {{"blockhash", solanaServiceB58(Bytes(31, 7))}}}},
                           json{{"value", {{"blockhash", 5}}}}, json{{"value", nullptr}}, json(nullptr)};
    for (const json &result : broken) {
        SCOPED_TRACE(result.dump());
        node.onResult("getLatestBlockhash", result);
        EXPECT_EQ(failure<ChainServiceError>(solanaBlokhash(node.urls())), QStringLiteral("no blockhash in that answer"));
    }
    node.on("getLatestBlockhash", "nope");
    // Unlike the balance, a body that is not JSON gets the same text here as one that lacks the
    // hash.
    EXPECT_EQ(failure<ChainServiceError>(solanaBlokhash(node.urls())), QStringLiteral("no blockhash in that answer"));
}

TEST_F(SolanaServicePeers, SimulationAndSending)
{
    // Base64 of the bytes 1, 2, 3. It is no real transaction, which shows that simulating and
    // sending pass the text on without parsing it.
    const QString tx = QStringLiteral("AQID");
    // No refusal means the simulation passed, and a missing err counts the same as a null one. An
    // err object comes back as compact JSON, an err string without its quotes.
    const struct {
        QByteArray body;
        std::optional<QString> refusal;
    } simulations[] = {
        {R"({"jsonrpc":"2.0","id":1,"result":{"context":{"slot":3},"value":{"err":null,"logs":[]}}})", std::nullopt},
        {R"({"result":{"value":{"logs":[]}}})", std::nullopt},
        {R"({"result":{"value":{"err":{"InstructionError":[1,{"Custom":1}]}}}})",
         QStringLiteral(R"({"InstructionError":[1,{"Custom":1}]})")},
        {R"({"result":{"value":{"err":"BlockhashNotFound"}}})", QStringLiteral("BlockhashNotFound")},
        {R"({"error":{"code":-32602,"message":"invalid transaction"}})", QStringLiteral("invalid transaction")},
        {R"(["no"])", QStringLiteral("unreadable answer")},
    };
    for (const auto &c : simulations) {
        SCOPED_TRACE(c.body.constData());
        node.on("simulateTransaction", c.body);
        // Even an RPC error or an unreadable body arrives as a returned refusal, not as an
        // exception, so a caller must look at the value before it sends.
        EXPECT_EQ(await(solanaProbeer(tx, node.urls())), c.refusal);
    }
    // With sigVerify on, the node checks the signature during simulation too, so the transaction
    // has to be signed before it is simulated.
    EXPECT_EQ(node.asked("simulateTransaction")[0]["params"],
              json::parse(R"(["AQID",{"encoding":"base64","sigVerify":true,"commitment":"processed"}])"));

    node.onResult("sendTransaction", signature.toStdString());
    EXPECT_EQ(await(solanaVerstuur(tx, node.urls())), signature);
    EXPECT_EQ(node.asked("sendTransaction")[0]["params"], json::parse(R"(["AQID",{"encoding":"base64"}])"));
    const struct {
        QByteArray body;
        QString text;
    } refused[] = {
        {R"({"error":{"code":-32002,"message":"Transaction simulation failed"}})", QStringLiteral("Transaction simulation failed")},
        {R"(5)", QStringLiteral("unreadable answer")},
        // Without a signature text nothing was sent, whatever else the answer says.
        {R"({"jsonrpc":"2.0","id":1})", QStringLiteral("unreadable answer")},
        {R"({"result":null})", QStringLiteral("unreadable answer")},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.body.constData());
        node.on("sendTransaction", c.body);
        EXPECT_EQ(failure<ChainServiceError>(solanaVerstuur(tx, node.urls())), c.text);
    }
}

// Builds one entry of a token account list. The amount is JSON so that a test can pass text or a
// number, and without decimals the key is left out altogether.
json holding(const json &amount, const std::optional<int> &decimals, const std::string &mintText)
{
    // The uiAmount stays at 1.5 whatever the amount is, so code that read it instead of the base
    // units would give wrong results below.
    json tokenAmount = {{"amount", amount}, {"uiAmount", 1.5}};
    if (decimals)
        tokenAmount["decimals"] = *decimals;
    return {{"pubkey", "acc"},
            {"account",
             {{"data",
               {{"program", "spl-token"},
                {"parsed", {{"info", {{"mint", mintText}, {"owner", "o"}, {"tokenAmount", tokenAmount}}}, {"type", "account"}}}}},
              {"owner", "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA"}}}};
}

TEST_F(SolanaServicePeers, TokenHoldings)
{
    // Twelve entries go in and seven come out. Dropped are the zero amount, the text abc, the two
    // entries of the wrong shape and the 79-digit amount. The thousand zeros before a 3 are kept,
    // so the length of the text alone is no ground for dropping a holding.
    json value = json::array({holding("1500000", 6, "MintA"), holding("0", 6, "MintZero"), holding("42", std::nullopt, "MintB"),
                              holding("abc", 2, "MintBad"), holding(77, 3, "MintNumber"), json{{"account", "x"}}, 5,
                              holding("18446744073709551616", 9, "MintHuge"),
                              // decimal however written: a leading zero is no octal prefix
                              holding("010", 2, "MintOctal"), holding("09", 2, "MintNine"),
                              holding(std::string(1000, '0') + "3", 2, "MintZeros"),
                              holding("1" + std::string(78, '0'), 2, "MintTooLong")});
    // Replaces the sixth entry with one whose parsed field is text instead of an object. The index
    // follows the list above: an entry added before it would make this overwrite a good holding.
    value[5] = json{{"account", {{"data", {{"parsed", "binary"}}}}}};
    node.onResult("getTokenAccountsByOwner", {{"context", {}}, {"value", value}});
    const std::vector<SplBezit> got = await(splBezittingen(QStringLiteral("Owner1"), node.urls()));
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0].mint, QStringLiteral("MintA"));
    EXPECT_EQ(got[0].amount, BigInt(1500000));
    EXPECT_EQ(got[0].decimals, 6);
    EXPECT_EQ(got[1].mint, QStringLiteral("MintB"));
    // Missing decimals are read as 0, so the amount of 42 counts whole units.
    EXPECT_EQ(got[1].decimals, 0);
    EXPECT_EQ(got[2].mint, QStringLiteral("MintNumber"));
    EXPECT_EQ(got[2].amount, BigInt(77));
    // This is 2 to the power 64, one more than an unsigned 64-bit number holds, so holdings must
    // stay in BigInt.
    EXPECT_EQ(got[3].amount, BigInt("18446744073709551616"));
    EXPECT_EQ(got[4].amount, BigInt(10));
    EXPECT_EQ(got[5].amount, BigInt(9));
    EXPECT_EQ(got[6].amount, BigInt(3));
    EXPECT_EQ(node.asked("getTokenAccountsByOwner")[0]["params"],
              json::parse(R"(["Owner1",{"programId":"TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA"},{"encoding":"jsonParsed"}])"));

    node.onResult("getTokenAccountsByOwner", {{"value", "none"}});
    // A value that is not a list means no holdings, not a failure.
    EXPECT_TRUE(await(splBezittingen(QStringLiteral("Owner1"), node.urls())).empty());
    // A failed request reaches the caller.
    EXPECT_THROW(await(splBezittingen(QStringLiteral("Owner1"), {QStringLiteral("http://127.0.0.1:%1").arg(closedPort())})),
                 std::exception);
}

// Lays out account data as the name reader expects it: 65 bytes to skip, then name and symbol,
// each a 4-byte length followed by its text. The name's length is at 65 and its text at 69, the
// symbol's at 101 and 105, and the whole is 115 bytes.
Bytes metadataWith(const std::string &name, const std::string &symbol)
{
    Bytes data(65, 1);
    const auto text = [&](const std::string &t, std::size_t padded) {
        // The length written is the padded width, 32 or 10, not that of the text, so a reader has
        // to strip the trailing zeros to get the bare name.
        const Bytes length = _klein(padded, 4);
        data.insert(data.end(), length.begin(), length.end());
        Bytes bytes = asBytes(t);
        bytes.resize(padded, 0);
        data.insert(data.end(), bytes.begin(), bytes.end());
    };
    text(name, 32);
    text(symbol, 10);
    return data;
}

TEST_F(SolanaServicePeers, TokenNames)
{
    // The node is asked for the address derived from the mint, not for the mint itself.
    const std::string metadata = metadataAdres(mint)->toStdString();
    const Bytes raw = metadataWith("Quen Token", "QTK");
    const QByteArray blob(reinterpret_cast<const char *>(raw.data()), qsizetype(raw.size()));
    const auto account = [&](const std::string &owner, const json &data) {
        return json{{"context", {}}, {"value", {{"owner", owner}, {"data", data}, {"lamports", 1}}}};
    };
    node.onResult("getAccountInfo", account(kMetadataProgramId, json::array({blob.toBase64().toStdString(), "base64"})));
    EXPECT_EQ(await(splNaam(mint, node.urls())), (TokenNaam{QStringLiteral("Quen Token"), QStringLiteral("QTK")}));
    EXPECT_EQ(node.asked("getAccountInfo")[0]["params"], json::array({metadata, json{{"encoding", "base64"}}}));

    // The first entry holds the good data under another owner: the owner must be the metadata
    // program, or an account of any other program could name a token. The rest have no data, data
    // of the wrong type, bad base64, too few bytes to hold a name, or no account.
    const json nameless[] = {
        account(kTokenProgramId, json::array({blob.toBase64().toStdString(), "base64"})),
        account(kMetadataProgramId, json::array()),
        account(kMetadataProgramId, "text"),
        account(kMetadataProgramId, json::array({"***", "base64"})),
        account(kMetadataProgramId, json::array({QByteArray(10, 'x').toBase64().toStdString(), "base64"})),
        json{{"value", nullptr}},
    };
    for (const json &result : nameless) {
        SCOPED_TRACE(result.dump());
        node.onResult("getAccountInfo", result);
        EXPECT_EQ(await(splNaam(mint, node.urls())), std::nullopt);
    }
    node.on("getAccountInfo", R"({"error":{"message":"boom"}})");
    // An RPC error, which makes the balance call throw, only leaves the name out here.
    EXPECT_EQ(await(splNaam(mint, node.urls())), std::nullopt);
    // Never fails: not a mint, no network.
    EXPECT_EQ(await(splNaam(QStringLiteral("not base58!"), node.urls())), std::nullopt);
    EXPECT_EQ(await(splNaam(mint, {QStringLiteral("http://127.0.0.1:%1").arg(closedPort())})), std::nullopt);
}

TEST_F(SolanaServicePeers, SplPaymentIsSimulatedThenSent)
{
    const Bytes recipient = solanaPubkey(abandonSeed(), 7);
    // In base units: at 6 decimals this is 250 tokens.
    const BigInt amount("250000000");
    node.onResult("getLatestBlockhash", {{"value", {{"blockhash", solanaServiceB58(blockhash)}}}});
    node.onResult("simulateTransaction", {{"value", {{"err", nullptr}}}});
    node.onResult("sendTransaction", signature.toStdString());

    // The 2 is the index of the sending account, whose public key is derived again below. The
    // spaces before the recipient must be trimmed, or base58 decoding would fail.
    EXPECT_EQ(await(splVerstuur(2, amount, 6, mint, QStringLiteral("  ") + base58Encode(recipient), node.urls(),
                                abandonSeed())),
              signature);
    // Taken from every request the node received, so an extra or repeated call would fail this as
    // well as a wrong order.
    QStringList order;
    for (const auto &r : node.server.requests())
        order.append(QString::fromStdString(json::parse(r.body.toStdString())["method"].get<std::string>()));
    EXPECT_EQ(order, (QStringList{QStringLiteral("getLatestBlockhash"), QStringLiteral("simulateTransaction"),
                                  QStringLiteral("sendTransaction")}));

    // The same signed transaction was simulated and sent; web3.js reads it as the expected transfer.
    const std::string simulated = node.asked("simulateTransaction")[0]["params"][0];
    const std::string sent = node.asked("sendTransaction")[0]["params"][0];
    EXPECT_EQ(simulated, sent);
    const QByteArray wire = QByteArray::fromBase64(QByteArray::fromStdString(sent));
    // One byte for the signature count, one signature of 64 bytes, then the 320-byte message. It
    // has to hold before the slice from byte 65 on.
    ASSERT_EQ(wire.size(), 1 + 64 + 320);
    const Bytes message(wire.begin() + 65, wire.end());
    const Bytes sender = solanaPubkey(abandonSeed(), 2);
    // The script gets the transaction together with the values it should contain, so its verdict
    // does not rest on our own encoder.
    const json seen = test::runNodeCheck("solana_check.js", {{"task", "spl"},
                                                             {"signed", sent},
                                                             {"message", hexVan(message).toStdString()},
                                                             {"sender", solanaServiceB58(sender)},
                                                             {"recipient", solanaServiceB58(recipient)},
                                                             {"mint", mint.toStdString()},
                                                             {"blockhash", solanaServiceB58(blockhash)},
                                                             {"amount", amount.str()},
                                                             {"decimals", 6}});
    EXPECT_TRUE(seen["instructionsEqual"].get<bool>()) << seen["actual"].dump() << "\n" << seen["expected"].dump();
    EXPECT_TRUE(seen["signatureValid"].get<bool>());
    EXPECT_TRUE(seen["messageMatches"].get<bool>());
    EXPECT_EQ(seen["feePayer"], solanaServiceB58(sender));
    EXPECT_EQ(seen["blockhash"], solanaServiceB58(blockhash));
}

TEST_F(SolanaServicePeers, SplPaymentStopsAtARefusal)
{
    const QString recipient = solanaAddress(abandonSeed(), 7);
    node.onResult("getLatestBlockhash", {{"value", {{"blockhash", solanaServiceB58(blockhash)}}}});
    // The nested braces become an object holding a list, because the inner one starts with a
    // number: InstructionError with 1 and the Custom object.
    node.onResult("simulateTransaction", {{"value", {{"err", {{"InstructionError", {1, {{"Custom", 1}}}}}}}}});
    // Sending would succeed if it were asked for, so the empty list below shows that the refusal
    // stopped the payment.
    node.onResult("sendTransaction", signature.toStdString());
    EXPECT_EQ(failure<ChainServiceError>(splVerstuur(0, 5, 6, mint, recipient, node.urls(), abandonSeed())),
              QStringLiteral(R"(the chain would refuse this: {"InstructionError":[1,{"Custom":1}]})"));
    EXPECT_TRUE(node.asked("sendTransaction").empty());

    // Refused before the network: an amount beyond 64 bits, a destination that is not an address.
    const auto before = node.server.requests().size();
    EXPECT_THROW(await(splVerstuur(0, BigInt(1) << 64, 6, mint, recipient, node.urls(), abandonSeed())), SolanaException);
    EXPECT_THROW(await(splVerstuur(0, 5, 6, mint, QStringLiteral("0OIl"), node.urls(), abandonSeed())), Base58Exception);
    // Valid base58 that decodes to 20 bytes: it passes the decoder and is refused for its length,
    // hence the other exception type.
    EXPECT_THROW(await(splVerstuur(0, 5, 6, mint, base58Encode(Bytes(20, 3)), node.urls(), abandonSeed())),
                 SolanaException);
    EXPECT_EQ(node.server.requests().size(), before);
}

TEST_F(SolanaServicePeers, SolTransferIsSimulatedAndSent)
{
    // The wallet screens' SOL payment from these pieces: blockhash, message, signature, simulation, send.
    node.onResult("getLatestBlockhash", {{"value", {{"blockhash", solanaServiceB58(blockhash)}}}});
    node.onResult("simulateTransaction", {{"value", {{"err", nullptr}}}});
    node.onResult("sendTransaction", signature.toStdString());
    const Bytes hash = await(solanaBlokhash(node.urls()));
    // The recipient comes before the sender. The sender is account 0 and must belong to the key
    // that signs below, or the signature would not match the fee payer.
    const Bytes message = solanaTransferBericht(hash, 1, solanaPubkey(abandonSeed(), 1), solanaPubkey(abandonSeed(), 0));
    ASSERT_EQ(message.size(), 150u);
    // The amount ends the message as eight bytes, lowest first, so 1 lamport is a 1 followed by
    // seven zeros.
    EXPECT_EQ(Bytes(message.end() - 8, message.end()), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
    const QString tx = solanaTeken(message, solanaPrivateKey(abandonSeed(), 0));
    EXPECT_EQ(await(solanaProbeer(tx, node.urls())), std::nullopt);
    EXPECT_EQ(await(solanaVerstuur(tx, node.urls())), signature);
    EXPECT_EQ(node.asked("sendTransaction")[0]["params"][0], tx.toStdString());
}

} // namespace
} // namespace qm

// The named own-chain calls against the node stub (and through it anvil with chain id 79791):
// one request each, the value read from the answer, and the errors when it cannot be read.

#include "calls_fixture.h"

#include "socks_test_server.h"

#include "crypto/keccak.h"
#include "crypto/wallet_key.h"

using namespace qm;
using namespace qm::test;
using namespace std::chrono_literals;

namespace {

using Methods = std::vector<std::string>;

WalletKey devKey(std::size_t index)
{
    return WalletKey(SecretBytes(hexToBytes(std::string_view(AnvilPeer::devAccounts().at(index).privateKeyHex))));
}

QString lower(const char *text)
{
    return QString::fromLatin1(text).toLower();
}

using CallsOwnChain = OwnChainCalls;

TEST_F(CallsOwnChain, BalanceNonceCodeAndHeightComeFromTheLocalNode)
{
    const QString address = lower(AnvilPeer::devAccounts()[5].address);
    EXPECT_EQ(await(api.quenmarkBalance(address, Route::ordinary)),
              QString::fromStdString(toQuantity(anvil().balance(address))));
    EXPECT_EQ(await(api.quenmarkNonce(address, Route::ordinary)),
              static_cast<std::uint64_t>(quantity(anvil().rpc("eth_getTransactionCount", {address.toStdString(), "pending"}))));
    EXPECT_EQ(await(api.quenmarkHeight(Route::ordinary)), static_cast<std::uint64_t>(quantity(anvil().rpc("eth_blockNumber"))));
    EXPECT_EQ(await(api.quenmarkCode(QStringLiteral("0x3333333333333333333333333333333333333333"), Route::ordinary)),
              QStringLiteral("0x"));

    EXPECT_EQ(node->methods(), (Methods{"eth_getBalance", "eth_getTransactionCount", "eth_blockNumber", "eth_getCode"}));
    EXPECT_EQ(node->paramsOf("eth_getBalance").at(0), nlohmann::json::array({address.toStdString(), "latest"}));
    EXPECT_EQ(node->paramsOf("eth_getTransactionCount").at(0), nlohmann::json::array({address.toStdString(), "pending"}));
    EXPECT_EQ(node->paramsOf("eth_blockNumber").at(0), nlohmann::json::array());
    // Every request carried the node key from the key file; nothing went to the relay.
    for (const auto &request : node->requests())
        EXPECT_EQ(request.header("X-QM-Key"), QByteArray(stubNodeKey));
    EXPECT_TRUE(relay->requests().empty());
    EXPECT_FALSE(ApiService::laatsteWeg.has_value());
}

TEST_F(CallsOwnChain, QuantitiesAreReadAsHex)
{
    const std::pair<nlohmann::json, std::uint64_t> cases[] = {
        {"0x0", 0},
        {"0x1f", 31},
        {"0x00000010", 16},
        {"1f", 31},   // without its "0x"
        {"0xffffffffffffffff", 18446744073709551615ull},
    };
    for (const auto &[answer, value] : cases) {
        node->setResult("eth_getTransactionCount", answer);
        node->setResult("eth_blockNumber", answer);
        EXPECT_EQ(await(api.quenmarkNonce(QStringLiteral("0x3333333333333333333333333333333333333333"), Route::ordinary)), value)
            << answer.dump();
        EXPECT_EQ(await(api.quenmarkHeight(Route::ordinary)), value) << answer.dump();
    }
}

// A nonce, a height or a balance that cannot be read fails; it never becomes 0 (a nonce of 0
// would sign a wrong transaction, and a balance that fails to read is shown as missing).
TEST_F(CallsOwnChain, UnreadableQuantitiesAreErrorsNeverZero)
{
    const nlohmann::json answers[] = {
        "0xzz", "0x", "", "-0x1", " 0x1", "0x1 ", "0x10000000000000000", nlohmann::json::object({{"a", 1}}),
        nlohmann::json::array(), true,
    };
    const QString address = QStringLiteral("0x3333333333333333333333333333333333333333");
    for (const auto &answer : answers) {
        node->setResult("eth_getTransactionCount", answer);
        node->setResult("eth_blockNumber", answer);
        node->setResult("eth_getBalance", answer);
        const QString shown = ApiService::jsonTekst(answer).left(80);
        EXPECT_EQ(failure<FormatError>(api.quenmarkNonce(address, Route::ordinary)),
                  QStringLiteral("the chain gave no readable nonce: ") + shown);
        EXPECT_EQ(failure<FormatError>(api.quenmarkHeight(Route::ordinary)),
                  QStringLiteral("the chain gave no readable block height: ") + shown);
        if (answer != "0x10000000000000000") {   // a balance may be that large
            EXPECT_EQ(failure<FormatError>(api.quenmarkBalance(address, Route::ordinary)),
                      QStringLiteral("the chain gave no readable balance: ") + shown);
        }
    }
    node->setResult("eth_getBalance", "0x10000000000000000");
    EXPECT_EQ(await(api.quenmarkBalance(address, Route::ordinary)), QStringLiteral("0x10000000000000000"));

    // A null answer is the node's answer (not asked of the relay), and no nonce.
    node->setResult("eth_getTransactionCount", nullptr);
    relay->setResult("eth_getTransactionCount", nullptr);
    EXPECT_EQ(failure<FormatError>(api.quenmarkNonce(address, Route::ordinary)), QStringLiteral("the chain gave no readable nonce: null"));
    EXPECT_EQ(relay->count("eth_getTransactionCount"), 0);
}

// A transaction signed by our key goes through the router to the node stub, on to anvil, and its
// receipt and body are read back the same way.
TEST_F(CallsOwnChain, SignedTransferThroughTheRouterAndItsReceipt)
{
    const WalletKey key = devKey(2);
    const QString from = key.ethereumAddress().toLower();
    const QString to = QStringLiteral("0x4444444444444444444444444444444444444444");
    const BigInt before = anvil().balance(to);

    LegacyTx tx;
    tx.chainId = 79791;
    tx.nonce = static_cast<std::int64_t>(await(api.quenmarkNonce(from, Route::ordinary)));
    tx.to = to;
    tx.value = BigInt("2500000000000000");
    tx.gasLimit = 21000;
    tx.gasPrice = quantity(anvil().rpc("eth_gasPrice")) * 2;
    const QString raw = key.signTransaction(tx);

    const QString hash = await(api.quenmarkSendRaw(raw, Route::ordinary));
    EXPECT_EQ(hash, QStringLiteral("0x") + bytesToHex(keccak256(hexToBytes(raw.mid(2)))));
    std::optional<bool> ok;
    for (int i = 0; i < 50 && !ok; ++i) {
        ok = await(api.quenmarkReceiptOk(hash, Route::ordinary));
        if (!ok)
            spin(20ms);
    }
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(*ok);
    EXPECT_EQ(anvil().balance(to), before + BigInt("2500000000000000"));
    EXPECT_EQ(await(api.quenmarkNonce(from, Route::ordinary)), static_cast<std::uint64_t>(tx.nonce + 1));

    const std::optional<Json> body = await(api.quenmarkTransaction(hash, Route::ordinary));
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(QString::fromStdString(body->value("hash", std::string())), hash);
    EXPECT_EQ(QString::fromStdString(body->value("to", std::string())).toLower(), to);

    // The send went to the local node with the node key. (A receipt poll that came before the
    // block was mined is asked of the relay too: a null answer goes on to the next route.)
    EXPECT_EQ(node->paramsOf("eth_sendRawTransaction").at(0), nlohmann::json::array({raw.toStdString()}));
    for (const auto &request : node->requests())
        EXPECT_EQ(request.header("X-QM-Key"), QByteArray(stubNodeKey));
    EXPECT_EQ(relay->count("eth_sendRawTransaction"), 0);
}

// With the Tor-only switch the same transfer goes to the node's onion service through the SOCKS
// proxy: the device pass as "X-QM-Key" (never the node key), one circuit per address and one per
// transaction, shared by the send and its receipt polls.
TEST_F(CallsOwnChain, SignedTransferThroughTheForcedOnionPath)
{
    const QString onion = QStringLiteral("qmnodeqmnodeqmnodeqmnodeqmnodeqmnodeqmnodeqmnodeqmnode56.onion");
    SocksTestServer socks;
    socks.route(onion, node->port());
    Config c = Config::current();
    c.socksPort = socks.port();
    Config::Override tor(c);
    node->setKeys({QByteArrayLiteral("device-pass"), QByteArray(stubNodeKey)});
    ApiService::onionAdres = onion;
    ApiService::ketenPas = SecretString(QStringLiteral("device-pass"));
    ApiService::torAlleen = true;

    const WalletKey key = devKey(4);
    const QString from = key.ethereumAddress().toLower();
    LegacyTx tx;
    tx.chainId = 79791;
    tx.nonce = static_cast<std::int64_t>(await(api.quenmarkNonce(from, Route::ordinary)));
    tx.to = QStringLiteral("0x4545454545454545454545454545454545454545");
    tx.value = BigInt(1000);
    tx.gasLimit = 21000;
    tx.gasPrice = quantity(anvil().rpc("eth_gasPrice")) * 2;
    const QString raw = key.signTransaction(tx);
    const QString hash = await(api.quenmarkSendRaw(raw, Route::ordinary));
    std::optional<bool> ok;
    for (int i = 0; i < 50 && !ok; ++i) {
        ok = await(api.quenmarkReceiptOk(hash, Route::ordinary));
        if (!ok)
            spin(20ms);
    }
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(*ok);
    EXPECT_TRUE(ApiService::viaOnion);
    EXPECT_EQ(ApiService::laatsteWeg, QStringLiteral("onion"));

    for (const auto &request : node->requests())
        EXPECT_EQ(request.header("X-QM-Key"), "device-pass");
    EXPECT_TRUE(relay->requests().empty());
    const QString salt = ApiService::_kringZout();
    const QByteArray adres =
        ApiService::automatischeKring(QStringLiteral("eth_getTransactionCount"), Json::array({from.toStdString(), "pending"}), salt)
            ->toUtf8();
    const QByteArray zend =
        ApiService::automatischeKring(QStringLiteral("eth_sendRawTransaction"), Json::array({raw.toStdString()}), salt)
            ->toUtf8();
    const QList<QByteArray> users = socks.users();
    ASSERT_GE(users.size(), 3);
    EXPECT_EQ(users[0], adres);
    for (qsizetype i = 1; i < users.size(); ++i)
        EXPECT_EQ(users[i], zend) << i;
    EXPECT_NE(adres, zend);
}

TEST_F(CallsOwnChain, PendingReceiptIsTheLocalNodesAnswer)
{
    // A null receipt is an answer: it does not send the question on to the relay, and does not
    // make the relay the route of every later call.
    const QString unknown = QStringLiteral("0x5555555555555555555555555555555555555555555555555555555555555555");
    EXPECT_EQ(await(api.quenmarkReceiptOk(unknown, Route::ordinary)), std::nullopt);
    EXPECT_EQ(node->count("eth_getTransactionReceipt"), 1);
    EXPECT_EQ(relay->count("eth_getTransactionReceipt"), 0);
    EXPECT_EQ(ApiService::laatsteWeg, std::nullopt);

    // The same for a transaction body that is not there.
    EXPECT_EQ(await(api.quenmarkTransaction(unknown, Route::ordinary)), std::nullopt);
}

TEST_F(CallsOwnChain, ReceiptStatusAndFailureCode)
{
    struct Case {
        nlohmann::json receipt;
        std::optional<bool> ok;
        QString code;
    };
    const Case cases[] = {
        {{{"status", "0x1"}, {"output", "0xabcdef1234"}}, true, ""},
        {{{"status", "0x0"}, {"output", "0xABCDEF1234"}}, false, "0xabcdef12"},   // 12 characters
        {{{"status", "0x0"}, {"output", "0xabcdef12"}}, false, "0xabcdef12"},     // exactly 10
        {{{"status", "0x0"}, {"output", "0xabcdef1"}}, false, ""},                // 9
        {{{"status", "0x0"}}, false, ""},
        {{{"status", 1}}, false, ""},   // a status that is not the text "0x1"
        {{{"blockNumber", "0x1"}}, std::nullopt, ""},   // no status: unknown, not failed
        {{{"status", nullptr}}, std::nullopt, ""},
    };
    const QString hash = QStringLiteral("0x6666666666666666666666666666666666666666666666666666666666666666");
    for (const Case &c : cases) {
        node->setResult("eth_getTransactionReceipt", c.receipt);
        EXPECT_EQ(await(api.quenmarkReceiptOk(hash, Route::ordinary)), c.ok) << c.receipt.dump();
        EXPECT_EQ(await(api.quenmarkRevertCode(hash, Route::ordinary)), c.code) << c.receipt.dump();
    }

    // The failure code never fails: a refusal or no receipt at all give the empty text.
    node->setResult("eth_getTransactionReceipt", std::nullopt);
    node->inject("eth_getTransactionReceipt", OwnChainStub::Fault::rpcError(-32000, "boom"));
    EXPECT_EQ(await(api.quenmarkRevertCode(hash, Route::ordinary)), QString());
    EXPECT_EQ(await(api.quenmarkRevertCode(hash, Route::ordinary)), QString());   // pending everywhere
    // The receipt itself lets the chain's refusal through (the pending receipt above made the
    // relay the last route: back to the local node first).
    ApiService::laatsteWeg.reset();
    node->inject("eth_getTransactionReceipt", OwnChainStub::Fault::rpcError(-32000, "boom"));
    EXPECT_EQ(failure<ChainRpcError>(api.quenmarkReceiptOk(hash, Route::ordinary)), QStringLiteral("boom"));
}

TEST_F(CallsOwnChain, ChainMarkIsTheChainIdAndTheFirstBlocksHash)
{
    const std::string genesis = anvil().rpc("eth_getBlockByNumber", {"0x0", false})["hash"].get<std::string>();
    EXPECT_EQ(await(api.ketenMerk(Route::ordinary)), QStringLiteral("0x137af:") + QString::fromStdString(genesis));
    EXPECT_EQ(node->paramsOf("eth_getBlockByNumber").at(0), nlohmann::json::array({"0x0", false}));

    // Block 0 that cannot be read leaves the chain id and the colon.
    node->inject("eth_getBlockByNumber", OwnChainStub::Fault::rpcError(-32000, "pruned"));
    EXPECT_EQ(await(api.ketenMerk(Route::ordinary)), QStringLiteral("0x137af:"));
    node->setResult("eth_getBlockByNumber", nlohmann::json::object({{"number", "0x0"}}));
    EXPECT_EQ(await(api.ketenMerk(Route::ordinary)), QStringLiteral("0x137af:"));
    node->setResult("eth_getBlockByNumber", "0xabc");
    EXPECT_EQ(await(api.ketenMerk(Route::ordinary)), QStringLiteral("0x137af:"));
}

TEST_F(CallsOwnChain, HistoryStorageWordAndCall)
{
    const QString address = QStringLiteral("0x7777777777777777777777777777777777777777");
    node->setHistory(nlohmann::json::parse(R"([{"hash":"0x1"}, 5, "x", null, {"hash":"0x2"}])"));
    const std::vector<Json> history = await(api.quenmarkHistory(address, 50, Route::ordinary));
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0]["hash"], "0x1");
    EXPECT_EQ(history[1]["hash"], "0x2");
    EXPECT_EQ(node->paramsOf("qm_history").at(0), nlohmann::json::array({address.toStdString(), 50}));

    node->setHistory(nlohmann::json::object({{"hash", "0x1"}}));
    EXPECT_TRUE(await(api.quenmarkHistory(address, 500, Route::ordinary)).empty());

    EXPECT_EQ(await(api.quenmarkStorageAt(QStringLiteral("0x1"), Route::ordinary)), QStringLiteral("0x") + QString(64, u'0'));
    EXPECT_EQ(node->paramsOf("eth_getStorageAt").at(0),
              nlohmann::json::array({"0x00000000000000000000000000000000000e4d21", "0x1", "latest"}));

    EXPECT_EQ(await(api.quenmarkCall(address, QStringLiteral("0x12345678"), Route::ordinary)), QStringLiteral("0x"));
    // The call object goes out with "to" before "data".
    ASSERT_EQ(node->requests().back().methods, (Methods{"eth_call"}));
    EXPECT_TRUE(node->requests().back().body.contains(
        R"("params":[{"to":"0x7777777777777777777777777777777777777777","data":"0x12345678"},"latest"])"))
        << node->requests().back().body.toStdString();
}

TEST_F(CallsOwnChain, HiddenSendGoesThroughTorOrNowhere)
{
    EXPECT_EQ(failure<OnionException>(api.quenmarkSendRaw(QStringLiteral("0x01"), Route::torOnly)),
              QStringLiteral("this must go through Tor, and this device has no onion address or pass yet"));
    EXPECT_TRUE(node->requests().empty());
    EXPECT_TRUE(relay->requests().empty());
}

} // namespace

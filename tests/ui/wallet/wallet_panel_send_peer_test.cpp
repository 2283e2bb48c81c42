// The wallet panel's sending against the real peers: own-chain payments through the node stub
// into anvil (read back from the raw bytes the stub recorded, the signer recovered, the block
// mined), an EVM chain's coin and an ERC-20 token, Bitcoin, Dogecoin and Solana against their
// doubles (each broadcast read by a second implementation), private payments with their
// announcement, the SEND checks, a send that fails in every way the node can fail it, and the
// moves of whole balances.

#include "wallet_panel_fixture.h"

#include "activity_tab_model.h"

#include "bitcoin_solana_node_check.h"
#include "evm_fixture.h"
#include "failure.h"
#include "legacy_tx_reader.h"
#include "test_contracts.h"
#include "wait.h"

#include "app/chain_feed.h"
#include "chain/bitcoin.h"
#include "chain/bitcoin_wire.h"
#include "chain/chains.h"
#include "chain/solana.h"
#include "chain/teken_grenzen.h"
#include "crypto/qm_address.h"
#include "crypto/stealth.h"
#include "crypto/units.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "wallet/activity.h"
#include "wallet/evm_send.h"
#include "wallet/stealth_book.h"
#include "wallet/token.h"
#include "wait.h"

#include <QRegularExpression>

namespace qm {
namespace {

using nlohmann::json;
using test::await;
using test::OwnChainStub;
using test::toQuantity;

// Wei amounts are written as whole integers: 1 gwei is 10^9 wei, the same figure the default feed
// gives as minGasPrice, so a signed gas price can be compared with kGwei directly. A plain
// transfer of 21000 gas then costs 21000 * 10^9 = 21000000000000 wei.
const BigInt kGwei("1000000000");
const BigInt kEther("1000000000000000000");

// Base of the fixtures below. One key shows up under two addresses here, the own-chain one and the
// plain Ethereum one; its helpers keep balances and nonces of both in step, because the panel asks
// under the first while anvil executes under the second.
class WalletPanelSend : public test::WalletPanelTest {
protected:
    // The wallet open on the test phrase, the feed's first answer in.
    void openWithFeed(const json &status = {{"chainId", 79791}, {"minGasPrice", "1000000000"}})
    {
        // The order matters: the key exists once the wallet is open, the alias needs that key, and
        // the feed's answer comes last so that chain id and gas price are in place when a test
        // sends.
        startPanel();
        openWallet();
        knowSender(key());
        feedSays(status);
    }

    void feedSays(const json &status)
    {
        // The stub gets the new status first and one poll is awaited, so on return the feed has
        // taken it in. It can be called again within a test, as the sweep at gas price 0 does.
        peers->node.setStatus(status);
        await(chainFeed(*root)._poll());
    }

    test::AnvilPeer &ownAnvil() { return *peers->node.anvil(); }

    void fund(test::AnvilPeer &anvil, const QString &address, const BigInt &wei)
    {
        // anvil_setBalance replaces the balance and does not add to it, so funding the same
        // address twice leaves the second amount.
        anvil.rpc("anvil_setBalance", {address.toStdString(), toQuantity(wei)});
    }

    // The panel reads the sender's balance under its own-chain address, as the own node keeps it;
    // anvil debits the plain Ethereum address of the same key: both hold the coin.
    void fundSender(const BigInt &wei)
    {
        fund(ownAnvil(), key().ethereumAddress(), wei);
        fund(ownAnvil(), key().address(), wei);
    }

    // The own node gives a sender's pending nonce under its own-chain address; anvil keeps it under
    // the plain Ethereum address of the same key.
    void knowSender(const WalletKey &k) { peers->node.aliasSender(k.address(), k.ethereumAddress()); }

    BigInt pendingNonce(const WalletKey &k)
    {
        // Asked of anvil itself, under the Ethereum address. "pending" also counts transactions
        // not yet mined, which is the number the next signed transaction has to carry.
        return test::quantity(ownAnvil().rpc("eth_getTransactionCount", {k.ethereumAddress().toStdString(), "pending"}));
    }

    std::vector<QString> rawsSent() const
    {
        // Gives the raw transactions in the order the stub received them, those answered with a
        // fault included. The failure tests depend on that: they compute the hash of a transaction
        // whose answer was lost. clearRequests on the stub empties this list too.
        std::vector<QString> out;
        for (const json &params : peers->node.paramsOf("eth_sendRawTransaction"))
            out.push_back(QString::fromStdString(params.at(0).get<std::string>()));
        return out;
    }

    // Reads the current account at each call, so after a move to a fresh account it gives the new
    // key. A test that needs the earlier key must copy the account first. The wallet must be open
    // with an account chosen.
    WalletKey key() { return wallet().current()->key(); }

    Bytes addressBytes(const QString &address) { return decodeAddress(address); }

    static bool mined(const QString &url, const QString &hash)
    {
        // Waits for the receipt and then looks at its status: 0x1 means the transaction ran
        // through, 0x0 that it was mined but reverted. A receipt without a status counts as not
        // mined.
        const json receipt = test::waitForReceipt(url, hash.toStdString());
        return receipt.value("status", "") == "0x1";
    }
};

// ---- the own chain ----

TEST_F(WalletPanelSend, OwnChainCoinAndCalldataAreSignedAsTheNodeExpects)
{
    openWithFeed();
    fundSender(5 * kEther);
    const WalletKey other(SecretBytes(Bytes(32, 0x42)));

    // A coin transfer to a "qmk1" address: gas limit 100000 whatever the caller asks, the feed's
    // gas price, chain id 79791.
    const BigInt nonce = pendingNonce(key());
    const QString hash = await(state->_submit(other.displayAddress(), QString(), 999999, BigInt(1234)));
    std::vector<QString> raws = rawsSent();
    ASSERT_EQ(raws.size(), 1u);
    // The returned hash has to be the hash of the very bytes the stub recorded, so the panel
    // reports the transaction it signed.
    EXPECT_EQ(hash, transactieHash(raws[0]));
    test::ReadLegacyTx tx = test::readLegacyTx(raws[0]);
    EXPECT_EQ(tx.gasLimit, 100000);
    EXPECT_EQ(tx.gasPrice, kGwei);
    EXPECT_EQ(tx.chainId, 79791);
    EXPECT_EQ(tx.nonce, nonce);
    // The recipient was typed in its display form; what gets signed are the bytes of the same
    // key's own-chain address.
    EXPECT_EQ(tx.to, addressBytes(other.address()));
    EXPECT_EQ(tx.value, 1234);
    EXPECT_TRUE(tx.data.empty());
    // The signer is recovered from the signature, so a transaction signed with another key or over
    // other fields would give a different public key here.
    EXPECT_EQ(tx.signer, key().publicKey64());
    EXPECT_TRUE(mined(ownAnvil().url(), hash));

    // With calldata: 300000.
    const QString second = await(state->_submit(other.address(), QStringLiteral("0xabcdef01")));
    raws = rawsSent();
    ASSERT_EQ(raws.size(), 2u);
    tx = test::readLegacyTx(raws[1]);
    EXPECT_EQ(tx.gasLimit, 300000);
    // The first payment is already mined, so the next nonce is one higher. No amount was passed
    // this time, and the transaction carries value 0 with the four calldata bytes.
    EXPECT_EQ(tx.nonce, nonce + 1);
    EXPECT_EQ(tx.value, 0);
    EXPECT_EQ(tx.data, (Bytes{0xab, 0xcd, 0xef, 0x01}));
    EXPECT_EQ(tx.signer, key().publicKey64());
    EXPECT_TRUE(mined(ownAnvil().url(), second));
}

TEST_F(WalletPanelSend, OwnChainRefusedBeforeTheFeedAnswered)
{
    // A feed without a chain id is the feed before its first answer.
    openWithFeed({{"height", 0}});
    // Recipient and amount are both valid, so the refusal below can come from nothing but the
    // missing chain id.
    state->setTo(key().displayAddress());
    state->setAmount(QStringLiteral("1"));
    await(state->_send());
    EXPECT_EQ(state->status(), QStringLiteral("the chain has not answered yet"));
    EXPECT_EQ(peers->node.count("eth_sendRawTransaction"), 0);
    EXPECT_EQ(state->to(), key().displayAddress());
    EXPECT_FALSE(state->busy());
}

TEST_F(WalletPanelSend, AFailedSendNeverReadsAsSent)
{
    openWithFeed();
    fundSender(5 * kEther);
    const QString recipient = WalletKey(SecretBytes(Bytes(32, 0x43))).displayAddress();
    auto &node = peers->node;

    // One attempt from a clean start. The record is cleared so that rawsSent holds this attempt
    // alone, and both fields are filled again because a send that succeeds empties them. Whatever
    // the outcome, the panel must not stay busy.
    const auto sendOnce = [&] {
        node.clearRequests();
        state->setTo(recipient);
        state->setAmount(QStringLiteral("0.5"));
        await(state->_send());
        EXPECT_FALSE(state->busy());
    };

    // The chain refuses: its text, the fields as typed.
    node.inject("eth_sendRawTransaction", OwnChainStub::Fault::rpcError(-32000, "insufficient funds for transfer"));
    sendOnce();
    // An RPC error is a definite answer: the node's message is shown unchanged, and the typed
    // fields stay for another try.
    EXPECT_EQ(state->status(), QStringLiteral("insufficient funds for transfer"));
    EXPECT_EQ(state->to(), recipient);
    EXPECT_EQ(state->amount(), QStringLiteral("0.5"));

    // An answer without a hash, and a chain that does not know the transaction: not sent.
    node.inject("eth_sendRawTransaction", OwnChainStub::Fault::nullResult());
    sendOnce();
    EXPECT_EQ(state->status(), QStringLiteral("the chain gave no transaction hash: null"));
    EXPECT_EQ(state->amount(), QStringLiteral("0.5"));
    EXPECT_FALSE(state->status().startsWith(QStringLiteral("sent")));

    // The answer is lost, but the chain knows the transaction by the hash computed here: sent.
    node.inject("eth_sendRawTransaction", OwnChainStub::Fault::http(502, "bad gateway"));
    // The canned record has hash 0x00, which is not the hash of the payment, and the send still
    // counts as sent: it is enough that the chain returns a record. A null blockNumber is how a
    // node describes a transaction that waits to be mined.
    node.setResult("eth_getTransactionByHash", json{{"hash", "0x00"}, {"blockNumber", nullptr}});
    sendOnce();
    const std::vector<QString> raws = rawsSent();
    ASSERT_FALSE(raws.empty());
    // The node's answer carried no hash, so the one in the status must have been computed from the
    // signed bytes. The test computes it again from what the stub recorded.
    EXPECT_EQ(state->status(), QStringLiteral("sent — ") + transactieHash(raws.back()));
    EXPECT_TRUE(state->to().isEmpty());
    EXPECT_TRUE(state->amount().isEmpty());
    // Withdraws the canned record before the next case, in which the chain must give no word about
    // the transaction.
    node.setResult("eth_getTransactionByHash", std::nullopt);

    // Lost, and the chain cannot be asked either: check before sending again.
    node.inject("eth_sendRawTransaction", OwnChainStub::Fault::http(502, "bad gateway"));
    node.inject("eth_getTransactionByHash", OwnChainStub::Fault::http(502, "bad gateway", -1));
    sendOnce();
    const QString hash = transactieHash(rawsSent().back());
    // The outcome is unknown here, so the status may say neither sent nor refused. It names the
    // hash the user can look up, and the recipient stays in its field. The text between the two
    // checked ends is left open.
    EXPECT_TRUE(state->status().startsWith(QStringLiteral("the transaction ") + hash + QStringLiteral(" may have been sent")))
        << state->status().toStdString();
    EXPECT_TRUE(state->status().endsWith(QStringLiteral("check again before sending it a second time")));
    EXPECT_EQ(state->to(), recipient);
    node.clearFaults();
}

// ---- an EVM chain ----

class WalletPanelSendEvm : public WalletPanelSend {
protected:
    // Adds anvil as a network of the user's own. Its id in the panel is "eigen-" followed by the
    // chain id, so 31337 gives eigen-31337. The sender is known here by its plain Ethereum
    // address, so unlike on the own chain no alias is needed, and 10 coins go to that one address.
    void openOnAnvil()
    {
        startPanel();
        openWallet();
        await(chainsOf().voegToe(31337, QStringLiteral("Anvil"), peers->evm.url(), QStringLiteral("ETH")));
        await(state->_pickChain(QStringLiteral("eigen-31337")));
        from = key().ethereumAddress();
        fund(peers->evm, from, 10 * kEther);
    }

    json sentTx(const QString &hash) const
    {
        // Reads the transaction back from the node, so the assertions look at what the chain
        // accepted and not at what the panel says it sent.
        return peers->evm.rpc("eth_getTransactionByHash", {hash.toStdString()});
    }

    QString from;
};

// The limits in decimal: 0x5208 is 21000 for a bare transfer, 0x493e0 is 300000 once there is
// calldata, 0xc350 is 50000 and 0xea60 is 60000. The last two are the caller's own figures, which
// count on an EVM chain, whereas the own chain sets its limit itself. Calldata is taken with or
// without the 0x in front.
TEST_F(WalletPanelSendEvm, GasLimitsAndTheCallersGas)
{
    openOnAnvil();
    const std::string to = "0x00000000000000000000000000000000000000aa";
    const struct {
        QString data;
        std::optional<std::int64_t> gas;
        const char *limit;
    } cases[] = {
        {QString(), std::nullopt, "0x5208"},
        {QStringLiteral("0x1234"), std::nullopt, "0x493e0"},
        {QString(), 50000, "0xc350"},
        {QStringLiteral("1234"), 60000, "0xea60"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.limit);
        const QString hash = await(state->_submit(QString::fromStdString(to), c.data, c.gas, BigInt(7)));
        const json tx = sentTx(hash);
        EXPECT_EQ(tx["gas"], c.limit);
        // Nodes and wallets may write the letters of an address in different case, so both sides
        // are lowered before they are compared.
        EXPECT_EQ(QString::fromStdString(tx["from"].get<std::string>()).toLower(), from.toLower());
        // 0x7a69 is 31337, the id the network was added under.
        EXPECT_EQ(tx["chainId"], "0x7a69");
        EXPECT_TRUE(mined(peers->evm.url(), hash));
    }
}

TEST_F(WalletPanelSendEvm, TheSendChecksAndAnErc20Transfer)
{
    openOnAnvil();
    const QString recipient = QStringLiteral("0x00000000000000000000000000000000000000bb");
    const struct {
        QString to;
        QString amount;
        QString status;
    } refusals[] = {
        {QStringLiteral("qmkm1abc"), QStringLiteral("1"),
         QStringLiteral("a private address only exists on Quen Mark; on Anvil there is no pool to pay from")},
        {QStringLiteral("0X00000000000000000000000000000000000000bb"), QStringLiteral("1"),
         QStringLiteral("on Anvil an address is 0x followed by 40 hex characters")},
        {recipient.left(41), QStringLiteral("1"), QStringLiteral("on Anvil an address is 0x followed by 40 hex characters")},
        {recipient, QStringLiteral("0"), QStringLiteral("enter an amount")},
        {recipient, QStringLiteral("abc"), QStringLiteral("enter an amount")},
        {recipient, QString(), QStringLiteral("enter an amount")},
        {recipient, QStringLiteral("-1"), QStringLiteral("enter an amount")},
    };
    // Each refusal keeps what was typed and frees the panel. A private address gets its own
    // explanation and not the general one about 40 hex characters. The capital X in "0X" is
    // refused, and left(41) leaves 0x with 39 digits, one too few.
    for (const auto &c : refusals) {
        SCOPED_TRACE(c.to.toStdString() + " " + c.amount.toStdString());
        state->setTo(c.to);
        state->setAmount(c.amount);
        await(state->_send());
        EXPECT_EQ(state->status(), c.status);
        EXPECT_EQ(state->to(), c.to);
        EXPECT_FALSE(state->busy());
    }

    // "1,5" sends one and a half coins; the fields empty, the hash in the status.
    state->setTo(QStringLiteral("  ") + recipient);
    // The comma is read as a decimal point and the spaces before the address are dropped: 1,5
    // becomes 1500000000000000000 wei, checked both in the transaction and in the recipient's
    // balance.
    state->setAmount(QStringLiteral("1,5"));
    await(state->_send());
    ASSERT_TRUE(state->status().startsWith(QStringLiteral("sent — 0x"))) << state->status().toStdString();
    // Cuts the prefix off by its length in characters, which leaves the bare hash for the lookup.
    const QString hash = state->status().mid(QStringLiteral("sent — ").size());
    EXPECT_EQ(sentTx(hash)["value"], toQuantity(BigInt("1500000000000000000")));
    EXPECT_EQ(peers->evm.balance(recipient), BigInt("1500000000000000000"));
    EXPECT_TRUE(state->to().isEmpty());
    EXPECT_TRUE(state->amount().isEmpty());

    // An ERC-20 token, followed through the form.
    const std::string token = test::deployContract(
        peers->evm.url(), QStringLiteral("TestToken"),
        test::abiWord(BigInt(96)) + test::abiWord(BigInt(160)) + test::abiWord(BigInt(6)) + test::abiWord(BigInt(4))
            + "5465737400000000000000000000000000000000000000000000000000000000" + test::abiWord(BigInt(3))
            + "5453540000000000000000000000000000000000000000000000000000000000");
    // In the constructor arguments above, the three head words fill 96 bytes, so the first string
    // starts at offset 96. Its length word and one data word take 64 more, which puts the second
    // at 160. The token has 6 decimals, so the 5000000 units minted to the sender are 5 whole
    // tokens.
    test::transact(peers->evm.url(), token,
                   test::abiSelector("mint(address,uint256)") + test::abiAddress(from.toLower().toStdString())
                       + test::abiWord(BigInt(5000000)));
    state->setTokenAddress(QString::fromStdString(token));
    await(state->_addToken());
    EXPECT_EQ(state->status(), QStringLiteral("now following TST"));
    EXPECT_TRUE(state->tokenAddress().isEmpty());
    EXPECT_FALSE(state->followToken());
    // The same contract again is refused and the form keeps it.
    state->setTokenAddress(QString::fromStdString(token));
    await(state->_addToken());
    EXPECT_EQ(state->status(), QStringLiteral("this token is already in the list"));
    EXPECT_EQ(state->tokenAddress(), QString::fromStdString(token));

    // One entry and not two: the refused second attempt added nothing.
    ASSERT_EQ(state->_tokensNu().size(), 1u);
    const TokenInfo tst = state->_tokensNu()[0];
    // The balance comes in some time after the token is followed. The check against the holding
    // below compares with this figure, so the test waits until the panel has it.
    WAIT_FOR(state->_saldoVan(tst) == 5000000, 20000);
    state->setSendToken(tst);

    // Above the token balance: refused before anything is signed.
    state->setTo(recipient);
    // With 6 decimals this is 5000001 units, one more than the 5000000 held: the smallest amount
    // that has to be refused.
    state->setAmount(QStringLiteral("5.000001"));
    await(state->_send());
    EXPECT_EQ(state->status(), QStringLiteral("that is more TST than you hold"));
    // Digits the token cannot carry are refused, never cut (to nothing, or to less).
    for (const char *amount : {"0.0000001", "1.0000001"}) {
        state->setAmount(QString::fromLatin1(amount));
        await(state->_send());
        EXPECT_EQ(state->status(), QStringLiteral("TST has at most 6 decimals")) << amount;
    }

    // The recipient is not typed again, because the refusals above left it in its field. 1,25
    // becomes 1250000 units.
    state->setAmount(QStringLiteral("1,25"));
    await(state->_send());
    ASSERT_TRUE(state->status().startsWith(QStringLiteral("sent — 0x"))) << state->status().toStdString();
    const json transfer = sentTx(state->status().mid(QStringLiteral("sent — ").size()));
    // A token payment is a call to the token's contract: the transaction goes to the contract,
    // carries no coin and has the calldata gas limit of 300000. The recipient is inside the
    // calldata, so the balances below show where the tokens went.
    EXPECT_EQ(QString::fromStdString(transfer["to"].get<std::string>()).toLower(), QString::fromStdString(token));
    EXPECT_EQ(transfer["gas"], "0x493e0");
    EXPECT_EQ(transfer["value"], "0x0");
    const auto balanceOf = [&](const QString &owner) {
        // Asks the contract through a read-only call. The hex answer is wrapped as JSON because
        // quantity takes a JSON value.
        return test::quantity(json(test::callHex(peers->evm.url(), token,
                                                  test::abiSelector("balanceOf(address)")
                                                      + test::abiAddress(owner.toLower().toStdString()))));
    };
    // The two balances still add up to the 5000000 minted: 1250000 for the recipient and 5000000 -
    // 1250000 = 3750000 for the sender.
    EXPECT_EQ(balanceOf(recipient), 1250000);
    EXPECT_EQ(balanceOf(from), 3750000);
    // The token stays chosen for the next payment.
    ASSERT_TRUE(state->sendToken());
    EXPECT_EQ(state->sendToken()->address, tst.address);
    EXPECT_TRUE(state->to().isEmpty());
}

// ---- Bitcoin and Dogecoin ----

// The body of the last POST a double received (the balance reads after a send come later).
QByteArray lastPost(const test::FakeService &service)
{
    // Walks the record in order and overwrites the body at each POST, so the last one remains.
    // Without a POST the result is empty.
    QByteArray body;
    for (const auto &request : service.server.requests()) {
        if (request.method == "POST")
            body = request.body;
    }
    return body;
}

// One unspent output in the shape the Esplora API gives it, with the value in satoshis. The flag
// decides whether the panel may spend it.
json utxoJson(const QString &txid, int vout, std::int64_t value, bool confirmed = true)
{
    return {{"txid", txid.toStdString()}, {"vout", vout}, {"value", value}, {"status", {{"confirmed", confirmed}}}};
}

QString txidOf(int n)
{
    // One hex digit repeated 64 times, so it has the length of a real transaction id. The digit is
    // n % 16: 3 and 19 give the same id, so outputs in one test need numbers that differ modulo
    // 16.
    return QString(64, QLatin1Char("0123456789abcdef"[n % 16]));
}

json bitcoinCheck(const QString &hex, const BitcoinNet &net, const std::vector<std::int64_t> &spent, ByteView ownScript)
{
    // The values must be in the order of the transaction's inputs, since each is paired with an
    // input by position. A segwit signature covers the amount and the script of the output it
    // spends, neither of which is in the raw transaction, so the checker has to be given both. All
    // inputs are taken to pay the same script.
    json prevouts = json::array();
    for (std::int64_t value : spent)
        prevouts.push_back({{"script", bytesToHexStd(ownScript)}, {"value", value}});
    // A network without a bech32 prefix is passed as null, so that the checker reads its addresses
    // by the two version bytes.
    return test::runNodeCheck(QStringLiteral("bitcoin_check.js"),
                              {{"hex", hex.toStdString()},
                               {"network",
                                {{"bech32", net.hrp.isEmpty() ? json(nullptr) : json(net.hrp.toStdString())},
                                 {"pubKeyHash", net.pubkeyHashVersion},
                                 {"scriptHash", net.scriptHashVersion}}},
                               {"prevouts", prevouts}});
}

TEST_F(WalletPanelSend, BitcoinMaxThenSend)
{
    startPanel();
    openWallet();
    await(state->_pickChain(QStringLiteral("bitcoin")));
    // The panel's own address on the chosen chain. The double answers by exact path, so the
    // outputs below have to be registered under this address.
    const QString own = *state->_adresVoor(chainsOf().current());
    auto &esplora = peers->esplora;
    const QString utxoPath = QStringLiteral("/api/address/") + own + QStringLiteral("/utxo");

    // Only an unconfirmed output: nothing to spend yet.
    esplora.on("GET", utxoPath, json::array({utxoJson(txidOf(1), 0, 90000, false)}).dump().c_str());
    esplora.on("GET", QStringLiteral("/api/fee-estimates"), R"({"6":4.2})");
    await(state->_max());
    EXPECT_TRUE(state->amount().isEmpty());
    EXPECT_EQ(state->status(), QStringLiteral("nothing to spend yet"));

    // 600 sats: the fee would eat them.
    esplora.on("GET", utxoPath, json::array({utxoJson(txidOf(2), 0, 600)}).dump().c_str());
    // One segwit input and one output come to about 110 vbytes. At 6 sats each that is about 660
    // sats, more than the 600 there are, so no amount is filled in.
    await(state->_max());
    EXPECT_TRUE(state->amount().isEmpty());
    EXPECT_EQ(state->status(), QStringLiteral("the fee would eat what is here"));

    // Two outputs, no recipient yet: sized for a segwit output, one sat per vbyte above the rate.
    esplora.on("GET", utxoPath,
               json::array({utxoJson(txidOf(3), 1, 40000), utxoJson(txidOf(4), 0, 25000)}).dump().c_str());
    const std::int64_t rate = 5;   // 4.2 read as 5
    // Both outputs together hold 65000 sats, and the fee is 6 sats times the size. If the size
    // were 178 vbytes, the fee would be 1068 and the amount 63932. The 22 zero bytes stand for the
    // script of a short segwit address, where just the length counts. The value given with them
    // does not change the size, as an amount takes 8 bytes whatever it is.
    const BigInt expected =
        BigInt(65000) - BigInt(rate + 1) * virtueleGrootte(2, {Uitgang{Bytes(22, 0), BigInt(65000)}});
    await(state->_max());
    EXPECT_EQ(state->amount(), formatUnits(expected, 8, 8));

    // The whole of it, to a recipient: broadcast, and read by bitcoinjs as the payment.
    const QString destination = QStringLiteral("bc1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3qccfmv3");
    state->setTo(destination);
    // The amount has to be worked out again once the recipient is known: this longer address has a
    // script of 34 bytes and not 22, which makes the transaction 12 vbytes larger and the amount
    // that can be sent correspondingly smaller.
    await(state->_max());
    const QString amount = state->amount();
    ASSERT_FALSE(amount.isEmpty());
    const QString txid = QString(64, QLatin1Char('e'));
    esplora.on("POST", QStringLiteral("/api/tx"), txid.toUtf8());
    await(state->_send());
    EXPECT_EQ(state->status(), QStringLiteral("sent — ") + txid);
    EXPECT_TRUE(state->amount().isEmpty());
    const QString sent = QString::fromUtf8(lastPost(esplora));
    // The spent outputs are given in the order the double listed them, and their script comes from
    // the phrase's first segwit key. An input signed with another key would not verify.
    const json seen = bitcoinCheck(sent, BitcoinNet::bitcoin(), {40000, 25000},
                                   p2wpkhScript(segwitNode(*wallet().seed(), 0, 0).publicKey()));
    ASSERT_EQ(seen["inputs"].size(), 2u);
    for (const auto &input : seen["inputs"])
        EXPECT_TRUE(input["verified"].get<bool>()) << input.dump();
    // A single output means there is no change: what the inputs hold beyond the amount shown is
    // the fee. The value paid must be exactly the figure that stood in the field.
    ASSERT_EQ(seen["outputs"].size(), 1u);
    EXPECT_EQ(seen["outputs"][0]["address"], destination.toStdString());
    EXPECT_EQ(BigInt(seen["outputs"][0]["value"].get<std::int64_t>()), parseUnits(amount, 8));

    // Refusals of the recipient are the chain's own texts.
    state->setTo(QStringLiteral("ltc1qg82cs2k8c4uvmy6lm2jfjy5cclgls2l2m0t2v3"));
    state->setAmount(QStringLiteral("0.001"));
    await(state->_send());
    EXPECT_FALSE(state->status().isEmpty());
    EXPECT_FALSE(state->status().startsWith(QStringLiteral("sent")));
    EXPECT_EQ(state->amount(), QStringLiteral("0.001"));
}

TEST_F(WalletPanelSend, DogecoinMaxThenSend)
{
    startPanel();
    openWallet();
    await(state->_pickChain(QStringLiteral("dogecoin")));
    const QString own = *state->_adresVoor(chainsOf().current());
    auto &blockcypher = peers->blockcypher;
    // The query string is part of the path the double matches, so a request that asks for other
    // fields or another limit would not find this answer.
    blockcypher.on("GET",
                   QStringLiteral("/v1/doge/main/addrs/") + own + QStringLiteral("?unspentOnly=true&includeScript=true&limit=200"),
                   json{{"txrefs", json::array({{{"tx_hash", txidOf(5).toStdString()}, {"tx_output_n", 0},
                                                 {"value", 300000000}, {"confirmations", 9}}})}}
                       .dump()
                       .c_str());
    blockcypher.on("GET", QStringLiteral("/v1/doge/main"), R"({"medium_fee_per_kb":1000000})");
    // Another address from the same phrase, at index 9, so the payment goes somewhere other than
    // the address at index 0 that is being spent.
    const QString destination = legacyAddress(*wallet().seed(), 3, 9, 30);
    state->setTo(destination);
    await(state->_max());
    ASSERT_FALSE(state->amount().isEmpty()) << state->status().toStdString();
    const BigInt amount = parseUnits(state->amount(), 8);
    // The rate of 1000000 per kilobyte is 1000 per byte, so a transaction of roughly 200 bytes
    // costs about 200000. The amount must be below the full 300000000, while the fee stays under
    // 1000000.
    EXPECT_LT(amount, 300000000);
    EXPECT_GT(amount, 299000000);

    const QString txid = QString(64, QLatin1Char('d'));
    blockcypher.on("POST", QStringLiteral("/v1/doge/main/txs/push"),
                   json{{"tx", {{"hash", txid.toStdString()}}}}.dump().c_str());
    await(state->_send());
    EXPECT_EQ(state->status(), QStringLiteral("sent — ") + txid);
    // BlockCypher takes the raw hex in a JSON body under "tx" and gives the hash back nested under
    // the same name, unlike Esplora, where request and answer are plain text.
    const json pushed = json::parse(lastPost(blockcypher).toStdString());
    const json seen = bitcoinCheck(QString::fromStdString(pushed["tx"].get<std::string>()), BitcoinNet::dogecoin(),
                                   {300000000}, p2pkhScript(legacyNode(*wallet().seed(), 3, 0).publicKey()));
    ASSERT_EQ(seen["outputs"].size(), 1u);
    EXPECT_EQ(seen["outputs"][0]["address"], destination.toStdString());
    EXPECT_EQ(BigInt(seen["outputs"][0]["value"].get<std::int64_t>()), amount);
}

// ---- Solana ----

TEST_F(WalletPanelSend, SolanaSimulatesBeforeItSends)
{
    startPanel();
    openWallet();
    // Both answers are in place before the chain is picked, because picking it makes the panel
    // read its balances. 5000000000 lamports are 5 SOL.
    peers->solana.onResult("getBalance", {{"context", {{"slot", 1}}}, {"value", 5000000000LL}});
    peers->solana.onResult("getTokenAccountsByOwner", {{"context", json::object()}, {"value", json::array()}});
    await(state->_pickChain(QStringLiteral("solana")));
    // A fixed blockhash: it is part of the signed message, so the checker can build the same
    // message only if it is given the same one.
    const Bytes blockhash(32, 0x11);
    peers->solana.onResult("getLatestBlockhash", {{"value", {{"blockhash", base58Encode(blockhash).toStdString()}}}});
    const QString recipient = solanaAddress(*wallet().seed(), 7);

    // A refusal of the simulation sends nothing.
    peers->solana.onResult("simulateTransaction", {{"value", {{"err", "InsufficientFundsForRent"}}}});
    // The count is taken before the attempt and compared afterwards, so the check does not depend
    // on what the double had recorded earlier.
    const auto sentBefore = peers->solana.asked("sendTransaction").size();
    state->setTo(recipient);
    state->setAmount(QStringLiteral("0.25"));
    await(state->_send());
    EXPECT_EQ(state->status(), QStringLiteral("the chain would refuse this: InsufficientFundsForRent"));
    EXPECT_EQ(peers->solana.asked("sendTransaction").size(), sentBefore);
    EXPECT_EQ(state->amount(), QStringLiteral("0.25"));

    // Taken: the signed transfer is what web3.js compiles for it.
    const QString signature = QStringLiteral("5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW");
    // A null err means the simulation went through. Recipient and amount are still in their fields
    // from the refused attempt, so the same payment is simply sent again.
    peers->solana.onResult("simulateTransaction", {{"value", {{"err", nullptr}}}});
    peers->solana.onResult("sendTransaction", signature.toStdString());
    await(state->_send());
    EXPECT_EQ(state->status(), QStringLiteral("sent — ") + signature);
    const std::string sent = peers->solana.asked("sendTransaction").back()["params"][0];
    const QByteArray wire = QByteArray::fromBase64(QByteArray::fromStdString(sent));
    // The wire form starts with one byte for the number of signatures, followed by a single
    // signature of 64 bytes. The message that was signed therefore begins at byte 65.
    const Bytes message(wire.begin() + 65, wire.end());
    // The checker compiles the transfer itself from sender, recipient, blockhash and lamports and
    // compares it with the message, then verifies the signature. 0.25 SOL is 250000000 lamports,
    // passed as text.
    const json seen = test::runNodeCheck(QStringLiteral("solana_check.js"),
                                         {{"task", "sol"},
                                          {"signed", sent},
                                          {"message", bytesToHexStd(message)},
                                          {"sender", solanaAddress(*wallet().seed(), 0).toStdString()},
                                          {"recipient", recipient.toStdString()},
                                          {"blockhash", base58Encode(blockhash).toStdString()},
                                          {"lamports", "250000000"}});
    EXPECT_TRUE(seen["compiledEqual"].get<bool>()) << seen.dump();
    EXPECT_TRUE(seen["signatureValid"].get<bool>());
    EXPECT_EQ(seen["transfer"]["lamports"], "250000000");
}

TEST_F(WalletPanelSend, SolanaTokenGoesToTheRecipient)
{
    startPanel();
    openWallet();
    // A mint of its own: names of mints are kept for the whole run, and another test counts the asks.
    const QString mint = QStringLiteral("EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v");
    peers->solana.onResult("getBalance", {{"context", {{"slot", 1}}}, {"value", 5000000000LL}});
    // 1500000 units at 6 decimals are 1.5 tokens. This has to be set before the chain is picked,
    // so that the holding is there when the panel reads it.
    peers->solana.holdsToken(mint, "1500000", 6);
    await(state->_pickChain(QStringLiteral("solana")));
    // The token list arrives on its own after the chain is picked, and its first element may not
    // be touched before it is there.
    ASSERT_TRUE(waitFor([&] { return state->splTokens().size() == 1; }));
    state->setSendToken(state->splTokens()[0]);

    const Bytes blockhash(32, 0x12);
    peers->solana.onResult("getLatestBlockhash", {{"value", {{"blockhash", base58Encode(blockhash).toStdString()}}}});
    peers->solana.onResult("simulateTransaction", {{"value", {{"err", nullptr}}}});
    const QString signature = QStringLiteral("3Bxs4ThwQbE4vyj5Nf3aHDXsV1s7yT5ssbt1oDwcMLw9a7hLBFR6Wwx3qJc3frBv5e6Kc2aBh8UVXb1Nd9tSwXyz");
    peers->solana.onResult("sendTransaction", signature.toStdString());
    const QString recipient = solanaAddress(*wallet().seed(), 7);

    state->setTo(recipient);
    // 1,6 is 1600000 units against 1500000 held, so it is refused. The 1,5 that follows is the
    // whole holding, and the upper limit itself has to pass.
    state->setAmount(QStringLiteral("1,6"));
    await(state->_send());
    EXPECT_EQ(state->status(), QStringLiteral("that is more ") + state->splTokens()[0].symbol + QStringLiteral(" than you hold"));

    state->setAmount(QStringLiteral("1,5"));
    await(state->_send());
    EXPECT_EQ(state->status(), QStringLiteral("sent — ") + signature);
    const std::string sent = peers->solana.asked("sendTransaction").back()["params"][0];
    const QByteArray wire = QByteArray::fromBase64(QByteArray::fromStdString(sent));
    const Bytes message(wire.begin() + 65, wire.end());
    // The checker gets the recipient's own address and the mint, not a token account, and compares
    // the instructions with the ones it builds from them.
    const json seen = test::runNodeCheck(QStringLiteral("solana_check.js"),
                                         {{"task", "spl"},
                                          {"signed", sent},
                                          {"message", bytesToHexStd(message)},
                                          {"sender", solanaAddress(*wallet().seed(), 0).toStdString()},
                                          {"recipient", recipient.toStdString()},
                                          {"mint", mint.toStdString()},
                                          {"blockhash", base58Encode(blockhash).toStdString()},
                                          {"amount", "1500000"},
                                          {"decimals", 6}});
    EXPECT_TRUE(seen["instructionsEqual"].get<bool>()) << seen["actual"].dump();
    EXPECT_TRUE(seen["signatureValid"].get<bool>());
}

TEST_F(WalletPanelSend, AnImportedKeyHasNoSeedAddressToSendFrom)
{
    startPanel();
    openWallet();
    const QString key = QString::fromLatin1(test::AnvilPeer::devAccounts()[3].privateKeyHex);
    // The import stops at its prompt, so it is started without being awaited. Awaiting it here
    // would wait for an answer that is given further down.
    auto importing = state->_importeerSleutel();
    ASSERT_TRUE(waitFor([&] { return state->promptOpen(); }));
    state->setSecretField(key);
    state->answerPrompt(true);
    await(std::move(importing));
    // A negative index marks an account that was not derived from the phrase. The refusals below
    // rest on that.
    ASSERT_LT(wallet().current()->index(), 0);
    for (const QString id : {QStringLiteral("bitcoin"), QStringLiteral("solana")}) {
        SCOPED_TRACE(id.toStdString());
        await(state->_pickChain(id));
        // Counted after the chain is picked, since picking may itself ask the services something.
        // From here on the submit may add no request: it must be refused before anything goes out.
        const auto esploraBefore = peers->esplora.server.requests().size();
        const auto solanaBefore = peers->solana.server.requests().size();
        const QString text = test::failure<Error>(state->_submit(QStringLiteral("bc1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3qccfmv3"),
                                                               QString(), std::nullopt, BigInt(10000)));
        EXPECT_EQ(text, QStringLiteral("an imported key has no address on this chain — it is not derived from your phrase"));
        EXPECT_EQ(peers->esplora.server.requests().size(), esploraBefore);
        EXPECT_EQ(peers->solana.server.requests().size(), solanaBefore);
    }
    // Locked: the wallet's own refusal.
    wallet().lock();
    EXPECT_EQ(test::failure<VaultException>(state->_submit(QStringLiteral("x"), QString(), std::nullopt, BigInt(1))),
              QStringLiteral("the wallet is locked"));
}

// ---- private payments ----

class WalletPanelPrivate : public WalletPanelSend {
protected:
    // The recipient's keys come from a fixed seed that has nothing to do with the wallet's phrase,
    // so a test can play both sides of a payment. No announcer is known yet: a test that needs one
    // deploys the contract and lets the book discover it.
    void SetUp() override
    {
        openWithFeed();
        fundSender(5 * kEther);
        theirs = StealthKeys::fromSeed(Bytes(64, 0x33), 0);
    }
    QString theirMeta() const { return theirs->metaAddress().encode(); }

    std::optional<StealthKeys> theirs;
};

TEST_F(WalletPanelPrivate, PaidAnnouncedAndFoundByTheRecipientOnly)
{
    const QString announcer = QString::fromStdString(test::deployContract(ownAnvil().url(), QStringLiteral("OwnStealthAnnouncer")));
    StealthBook &book = stealthOf(*root);
    // The book has to know the announcer before the send, because without one a private payment is
    // refused.
    await(book.discoverAnnouncers({announcer}));
    ASSERT_EQ(book.announcer(), announcer);

    // In capitals it is still a private address; 9 decimals are the private payment's steps.
    state->setTo(theirMeta().toUpper());
    // Nine decimals of a coin are whole gwei: 0.123456789 becomes 123456789 * 10^9 =
    // 123456789000000000 wei.
    state->setAmount(QStringLiteral("0.123456789"));
    await(state->_send());
    const std::vector<QString> raws = rawsSent();
    // One private payment makes two transactions: first the coin to a one-time address, then the
    // call that announces it. The status names the first, and the consecutive nonces fix their
    // order on the chain.
    ASSERT_EQ(raws.size(), 2u) << state->status().toStdString();
    EXPECT_EQ(state->status(), QStringLiteral("sent privately — ") + transactieHash(raws[0]));
    EXPECT_TRUE(state->to().isEmpty());
    const test::ReadLegacyTx payment = test::readLegacyTx(raws[0]);
    EXPECT_EQ(payment.value, BigInt("123456789000000000"));
    EXPECT_EQ(payment.gasLimit, 100000);
    const test::ReadLegacyTx announcement = test::readLegacyTx(raws[1]);
    EXPECT_EQ(announcement.gasLimit, 300000);
    EXPECT_EQ(announcement.to, decodeAddress(announcer));
    EXPECT_EQ(announcement.nonce, payment.nonce + 1);
    EXPECT_TRUE(mined(ownAnvil().url(), transactieHash(raws[1])));
    const QString oneTime = QStringLiteral("0x") + bytesToHex(payment.to);

    // The recipient's book finds it, with its balance; the payer's own keys find nothing.
    StealthBook recipientBook(*root->api());
    await(recipientBook.discoverAnnouncers({announcer}));
    await(recipientBook.scan(*theirs, Route::ordinary));
    ASSERT_EQ(recipientBook.found().size(), 1u);
    EXPECT_EQ(recipientBook.found()[0].address, oneTime);
    EXPECT_EQ(recipientBook.found()[0].balance, BigInt("123456789000000000"));
    // The counter-check: this book reads the same announcement with the payer's keys, and it does
    // not match them.
    StealthBook payerBook(*root->api());
    await(payerBook.discoverAnnouncers({announcer}));
    await(payerBook.scan(*wallet().stealthKeys(), Route::ordinary));
    EXPECT_TRUE(payerBook.found().empty());
}

// What the stealth scans find is sealed under a key of the wallet's: after a lock that key and
// what it opened are gone from the book, and a scan that was on its way when the wallet locked
// lists and keeps nothing (the store stays as it was before the lock).
TEST_F(WalletPanelPrivate, AfterALockNothingFoundIsReadOrKeptWithTheWalletsKey)
{
    const QString announcer = QString::fromStdString(test::deployContract(ownAnvil().url(), QStringLiteral("OwnStealthAnnouncer")));
    StealthBook &book = stealthOf(*root);
    await(book.discoverAnnouncers({announcer}));
    // A copy made while the wallet is open, so the scan that the lock interrupts has its keys
    // already.
    const StealthKeys own = *wallet().stealthKeys();
    // Pays the wallet's own private address and waits until the announcement is mined. An ASSERT
    // inside a lambda leaves just the lambda, so after each call the test itself checks for a
    // fatal failure.
    const auto payOwn = [&](const QString &amount) {
        const std::size_t before = rawsSent().size();
        state->setTo(own.metaAddress().encode());
        state->setAmount(amount);
        await(state->_send());
        ASSERT_EQ(rawsSent().size(), before + 2) << state->status().toStdString();
        // The node takes a transaction before it mines it: a scan that reads the height first
        // would end below the announcement.
        const std::string announced = transactieHash(rawsSent()[before + 1]).toStdString();
        WAIT_FOR(test::jsonRpc(ownAnvil().url(), "eth_getTransactionReceipt", json::array({announced})).is_object(), 30000);
    };
    payOwn(QStringLiteral("0.1"));
    ASSERT_FALSE(HasFatalFailure());
    await(book.scan(own, Route::ordinary));
    ASSERT_EQ(book.found().size(), 1u);
    const QString key = StealthBook::gevondenSleutel(own);
    // The sealed store after the first payment, kept as the value to compare with. It must exist,
    // or the comparison at the end would say nothing.
    const std::optional<QString> kept = Preferences::current().getString(key);
    ASSERT_TRUE(kept);

    // A second payment gives the interrupted scan something new to find. Without it the store
    // would stay the same even if the scan wrote to it after the lock.
    payOwn(QStringLiteral("0.2"));
    ASSERT_FALSE(HasFatalFailure());
    peers->node.clearRequests();
    // The log request is held at the node, and the record was cleared just before, so a count of 1
    // means this scan has asked and is waiting. That puts the lock in the middle of the scan.
    peers->node.inject("eth_getLogs", OwnChainStub::Fault::held());
    auto scan = book.scan(own, Route::ordinary);
    WAIT_FOR(peers->node.count("eth_getLogs") == 1, 30000);
    wallet().lock();
    // The list is empty as soon as lock returns, before the scan has its answer. Once the request
    // is released, the scan must still end normally, without filling the list again or touching
    // the store.
    EXPECT_TRUE(book.found().empty());
    peers->node.releaseHeld();
    await(std::move(scan));
    EXPECT_TRUE(book.found().empty());
    EXPECT_EQ(Preferences::current().getString(key), kept);
}

// No announcer among the feed's contracts: the recipient could never find the payment, so nothing
// is paid and the fields keep what was typed.
TEST_F(WalletPanelPrivate, WithoutAnAnnouncerNothingIsPaid)
{
    state->setTo(theirMeta());
    state->setAmount(QStringLiteral("0.5"));
    await(state->_send());
    EXPECT_EQ(state->status(), QStringLiteral("no announcer on this chain: a private payment could not be found by its recipient"));
    // The check comes before the payment and not merely before the announcement: not one
    // transaction reached the node.
    EXPECT_TRUE(rawsSent().empty());
    EXPECT_EQ(state->to(), theirMeta());
    EXPECT_EQ(state->amount(), QStringLiteral("0.5"));
    EXPECT_FALSE(state->busy());
}

TEST_F(WalletPanelPrivate, AFailedAnnouncementStillSaysThePaymentWentOut)
{
    const QString announcer = QString::fromStdString(test::deployContract(ownAnvil().url(), QStringLiteral("OwnStealthAnnouncer")));
    await(stealthOf(*root).discoverAnnouncers({announcer}));
    // The payment goes through (a fault of no delay passes it on); the announcement is refused.
    peers->node.inject("eth_sendRawTransaction", OwnChainStub::Fault::slow(std::chrono::milliseconds(0)));
    // Faults for one method are used up in the order they were injected, so the first falls to the
    // payment and this one to the announcement. Without the first, the payment itself would be
    // refused.
    peers->node.inject("eth_sendRawTransaction", OwnChainStub::Fault::rpcError(-32000, "announcer says no"));
    state->setTo(theirMeta());
    state->setAmount(QStringLiteral("0.5"));
    await(state->_send());
    const std::vector<QString> raws = rawsSent();
    ASSERT_EQ(raws.size(), 2u) << state->status().toStdString();
    // The coin has already left, so the status starts with the payment's hash and goes on to give
    // the hint the recipient needs to find it. The prefix ends in 0x, so taking the text from two
    // characters before its end yields the hint with its 0x.
    const QString prefix = QStringLiteral("sent — ") + transactieHash(raws[0])
        + QStringLiteral(", but the announcement failed: announcer says no. Give them this hint: 0x");
    EXPECT_TRUE(state->status().startsWith(prefix)) << state->status().toStdString();
    EXPECT_TRUE(state->to().isEmpty());
    EXPECT_TRUE(state->amount().isEmpty());
    // The hint stays with the payment's activity record, beyond the status line.
    const QString oneTime = QStringLiteral("0x") + bytesToHex(test::readLegacyTx(raws[0]).to);
    EXPECT_EQ(Activity::hintVoor(oneTime), state->status().mid(prefix.size() - 2));
    // An entry made by hand with the one-time address in it: the row in the activity list must
    // show the same hint, so it can still be read after the status line has changed.
    EXPECT_EQ(ActivityTabModel::rowOf(Entry{EntryKind::coin, 1, 1, key().address(), oneTime, BigInt(1), true, true,
                                            std::nullopt},
                                      nullptr, {}, Clock::current())
                  .value(QStringLiteral("hint"))
                  .toString(),
              state->status().mid(prefix.size() - 2));

    // A private address that does not read is refused with its own text, nothing sent.
    state->setTo(QStringLiteral("qmkm1nothex"));
    state->setAmount(QStringLiteral("1"));
    await(state->_send());
    EXPECT_FALSE(state->status().isEmpty());
    EXPECT_FALSE(state->status().startsWith(QStringLiteral("sent")));
    EXPECT_EQ(state->to(), QStringLiteral("qmkm1nothex"));
}

// The panel goes while the payment is on its way (a section change, a lock): the announcement goes
// out all the same, and the recipient finds the payment.
TEST_F(WalletPanelPrivate, ThePanelGoesAfterThePaymentAndTheAnnouncementStillGoesOut)
{
    const QString announcer = QString::fromStdString(test::deployContract(ownAnvil().url(), QStringLiteral("OwnStealthAnnouncer")));
    await(stealthOf(*root).discoverAnnouncers({announcer}));
    // The payment's answer takes a while, as over Tor: the node keeps it back until the panel is gone.
    peers->node.inject("eth_sendRawTransaction", OwnChainStub::Fault::held());
    state->setTo(theirMeta());
    state->setAmount(QStringLiteral("0.25"));
    // Started without being awaited, since the panel is to go while the payment is still out. The
    // wait below makes sure the payment has reached the node first.
    state->send();
    ASSERT_TRUE(waitFor([&] { return rawsSent().size() == 1; }));
    // Destroys the panel with its send half done. lopend counts the sends still running and can be
    // asked without a panel, so it shows that the work outlives the object that started it.
    state.reset();
    EXPECT_GT(WalletPanelState::lopend(), 0) << "the payment still waits for the node";
    EXPECT_EQ(rawsSent().size(), 1u);
    peers->node.releaseHeld();
    ASSERT_TRUE(waitFor([&] { return rawsSent().size() == 2; })) << "the announcement never went out";
    // Waits until no send is left running, so nothing is still at work when the fixture is taken
    // down and the record holds both transactions.
    ASSERT_TRUE(waitFor([&] { return WalletPanelState::lopend() == 0; }));
    const std::vector<QString> raws = rawsSent();
    EXPECT_TRUE(mined(ownAnvil().url(), transactieHash(raws[1])));
    const test::ReadLegacyTx announcement = test::readLegacyTx(raws[1]);
    EXPECT_EQ(announcement.to, decodeAddress(announcer));
    const QString oneTime = QStringLiteral("0x") + bytesToHex(test::readLegacyTx(raws[0]).to);
    // The announcement went out, so no hint was stored: it is kept for the case where the
    // recipient cannot find the payment without help.
    EXPECT_EQ(Activity::hintVoor(oneTime), std::nullopt);

    StealthBook recipientBook(*root->api());
    await(recipientBook.discoverAnnouncers({announcer}));
    await(recipientBook.scan(*theirs, Route::ordinary));
    ASSERT_EQ(recipientBook.found().size(), 1u);
    EXPECT_EQ(recipientBook.found()[0].address, oneTime);
    EXPECT_EQ(recipientBook.found()[0].balance, BigInt("250000000000000000"));
}

// ---- moving whole balances ----

class WalletPanelMoves : public WalletPanelSend {
protected:
    // A payment to the wallet's own private address, funded on the chain with `wei`.
    FoundPayment foundWith(const BigInt &wei)
    {
        // Makes a payment to the wallet itself without sending one: the address comes from the
        // wallet's public meta address, the key that can spend from it from the private keys. The
        // wallet has to be unlocked. The one-time address is aliased like the sender's, so that
        // its nonce can be read, and the record states the same amount that is put on the chain.
        const StealthKeys keys = *wallet().stealthKeys();
        const StealthPayment payment = createStealthPayment(keys.metaAddress());
        const WalletKey oneTime = keys.keyFor(payment.ephemeral);
        fund(ownAnvil(), oneTime.ethereumAddress(), wei);
        knowSender(oneTime);
        return FoundPayment{payment.address, payment.ephemeral, 7, wei, std::nullopt};
    }
};

TEST_F(WalletPanelMoves, AOneTimeAddressPaysExactlyItsGas)
{
    openWithFeed();
    // 21000 * 10^9 = 21000000000000 wei. At exactly this balance nothing would be left to move, so
    // it must be refused; with one wei more, a transfer of 1 wei remains.
    const BigInt gas = BigInt(21000) * kGwei;
    const QString own = *wallet().address();
    const BigInt before = ownAnvil().balance(own);

    // Exactly the gas: refused, nothing signed.
    await(state->_sweep(foundWith(gas)));
    EXPECT_EQ(state->status(), QStringLiteral("this one-time address holds less than the gas to move it"));
    EXPECT_EQ(peers->node.count("eth_sendRawTransaction"), 0);
    EXPECT_FALSE(state->busy());

    // One wei more moves one wei.
    await(state->_sweep(foundWith(gas + 1)));
    EXPECT_EQ(state->status(), QStringLiteral("moved to ") + state->accountName());
    EXPECT_FALSE(state->busy());
    const std::vector<QString> raws = rawsSent();
    ASSERT_EQ(raws.size(), 1u);
    const test::ReadLegacyTx tx = test::readLegacyTx(raws[0]);
    EXPECT_EQ(tx.value, 1);
    EXPECT_EQ(tx.gasLimit, 21000);
    EXPECT_EQ(tx.gasPrice, kGwei);
    EXPECT_EQ(tx.to, decodeAddress(own));
    // Awaited before the balance is read, since the node accepts a transaction before it mines it.
    EXPECT_TRUE(mined(ownAnvil().url(), transactieHash(raws[0])));
    EXPECT_EQ(ownAnvil().balance(own), before + 1);

    // A gas price of 0 moves everything.
    feedSays({{"chainId", 79791}, {"minGasPrice", "0"}});
    await(state->_sweep(foundWith(BigInt(777))));
    ASSERT_EQ(rawsSent().size(), 2u);
    EXPECT_EQ(test::readLegacyTx(rawsSent()[1]).value, 777);
    EXPECT_TRUE(mined(ownAnvil().url(), transactieHash(rawsSent()[1])));
    EXPECT_EQ(ownAnvil().balance(own), before + 778);
}

TEST_F(WalletPanelMoves, ASecondPrivateSweepGoesToANewAddress)
{
    openWithFeed({{"chainId", 79791}, {"minGasPrice", "0"}});
    StealthBook &book = stealthOf(*root);
    // The book may still be at work after the wallet opened. The index is read once it is idle, so
    // that nothing but the two sweeps moves it on.
    ASSERT_TRUE(waitFor([&] { return !book.busy(); }));
    // The index the next private sweep will use. Each sweep takes the address at this index and
    // moves it up by one, so two sweeps use first and first + 1 and end at first + 2. That keeps
    // two amounts from landing on one address, where the chain would link them.
    const std::int64_t first = book.selfWalked();
    await(state->_sweepPrivately(foundWith(BigInt(5000))));
    EXPECT_EQ(state->status(), QStringLiteral("moved on privately"));
    await(state->_sweepPrivately(foundWith(BigInt(6000))));
    EXPECT_EQ(state->status(), QStringLiteral("moved on privately"));
    const std::vector<QString> raws = rawsSent();
    ASSERT_EQ(raws.size(), 2u);
    const Bytes to1 = test::readLegacyTx(raws[0]).to;
    const Bytes to2 = test::readLegacyTx(raws[1]).to;
    EXPECT_NE(to1, to2);
    EXPECT_EQ(to1, decodeAddress(wallet().selfPaymentAt(first)->address));
    EXPECT_EQ(to2, decodeAddress(wallet().selfPaymentAt(first + 1)->address));
    EXPECT_EQ(book.selfWalked(), first + 2);

    // Locked: nothing to pay to.
    const FoundPayment third = foundWith(BigInt(5000));
    wallet().lock();
    await(state->_sweepPrivately(third));
    EXPECT_EQ(state->status(), QStringLiteral("unlock the wallet first"));
}

TEST_F(WalletPanelMoves, MoveEverythingToAFreshAccount)
{
    openWithFeed();
    // A copy, because the move makes the fresh account the current one and the old key is still
    // needed for the checks at the end.
    const Account old = *wallet().current();
    const BigInt balance = 3 * kEther;
    fund(ownAnvil(), old.key().ethereumAddress(), balance);
    // The node's figure for the own-chain address.
    peers->node.setResult("eth_getBalance", toQuantity(balance));

    // Any other answer does nothing.
    for (const QString answer : {QStringLiteral("moves"), QStringLiteral("")}) {
        // The prompt is confirmed, but the word is wrong: "moves" begins like MOVE and the other
        // answer is empty. Neither may add an account or send anything.
        auto moving = state->_verhuisNaarVersAccount();
        ASSERT_TRUE(waitFor([&] { return state->promptOpen(); }));
        EXPECT_EQ(state->promptTitle(), QStringLiteral("Move everything?"));
        EXPECT_EQ(state->promptHint(), QStringLiteral("MOVE"));
        EXPECT_EQ(state->promptExplanation(),
                  QStringLiteral("Type MOVE to confirm. Everything on this account goes to a fresh one whose key never left this device."));
        state->setDialogText(answer);
        state->answerPrompt(true);
        await(std::move(moving));
    }
    EXPECT_EQ(wallet().accounts().size(), 1u);
    EXPECT_EQ(peers->node.count("eth_sendRawTransaction"), 0);

    auto moving = state->_verhuisNaarVersAccount();
    ASSERT_TRUE(waitFor([&] { return state->promptOpen(); }));
    // Spaces around the word and small letters are accepted.
    state->setDialogText(QStringLiteral(" move "));
    state->answerPrompt(true);
    await(std::move(moving));
    EXPECT_EQ(state->status(), QStringLiteral("moved to veilig — the old account is empty now"));
    EXPECT_FALSE(state->busy());
    ASSERT_EQ(wallet().accounts().size(), 2u);
    EXPECT_EQ(wallet().current()->name(), QStringLiteral("veilig"));
    const std::vector<QString> raws = rawsSent();
    ASSERT_EQ(raws.size(), 1u);
    const test::ReadLegacyTx tx = test::readLegacyTx(raws[0]);
    // The fee comes out of what is moved: 3 coins less 0.000021 leaves 2.999979 to arrive. The
    // signature is the old account's and the recipient the fresh one.
    EXPECT_EQ(tx.value, balance - BigInt(21000) * kGwei);
    EXPECT_EQ(tx.gasLimit, 21000);
    EXPECT_EQ(tx.to, decodeAddress(wallet().current()->address()));
    EXPECT_EQ(tx.signer, old.key().publicKey64());
    EXPECT_TRUE(mined(ownAnvil().url(), transactieHash(raws[0])));
    // Exactly zero, because a plain transfer uses all of its 21000 gas at the price that was
    // signed, which is just what was held back.
    EXPECT_EQ(ownAnvil().balance(old.key().ethereumAddress()), 0);

    // Nothing left: said so, and the account added for it stays.
    peers->node.setResult("eth_getBalance", toQuantity(BigInt(21000) * kGwei));
    auto again = state->_verhuisNaarVersAccount();
    ASSERT_TRUE(waitFor([&] { return state->promptOpen(); }));
    state->setDialogText(QStringLiteral("MOVE"));
    state->answerPrompt(true);
    await(std::move(again));
    EXPECT_EQ(state->status(), QStringLiteral("there is nothing on this account to move"));
    EXPECT_EQ(wallet().accounts().size(), 3u);
    EXPECT_EQ(peers->node.count("eth_sendRawTransaction"), 1);
    peers->node.setResult("eth_getBalance", std::nullopt);
}

// ---- what may be signed, whatever a node or relay says ----

class WalletPanelLimits : public WalletPanelMoves {
protected:
    // SEND of a coin to a plain and to a private address, and the sweep of a found payment: the
    // status each ends with, and nothing sent.
    void everyOwnChainSendSays(const QString &expected)
    {
        const QString recipient = WalletKey(SecretBytes(Bytes(32, 0x44))).displayAddress();
        // The private address must end in the same refusal. No announcer is known in these tests,
        // so the expected text also shows that the check on the node's answer comes before the one
        // for an announcer.
        for (const QString &to : {recipient, StealthKeys::fromSeed(Bytes(64, 0x33), 0).metaAddress().encode()}) {
            state->setTo(to);
            state->setAmount(QStringLiteral("0.5"));
            await(state->_send());
            EXPECT_EQ(state->status(), expected);
            EXPECT_EQ(state->to(), to) << "the fields stay as typed";
            EXPECT_FALSE(state->busy());
        }
        // A sweep takes its own way to signing and has to run into the same limit. The count that
        // follows covers the plain, the private and the sweeping attempt together.
        await(state->_sweep(foundWith(5 * kEther)));
        EXPECT_EQ(state->status(), expected);
        EXPECT_FALSE(state->busy());
        EXPECT_EQ(peers->node.count("eth_sendRawTransaction"), 0);
    }
};

TEST_F(WalletPanelLimits, NothingIsSignedWhenTheNodeAnswersForAnotherChain)
{
    startPanel();
    openWallet();
    knowSender(key());
    fund(ownAnvil(), key().ethereumAddress(), 5 * kEther);
    // Ethereum's id (the same key's coins there), and one no chain has.
    for (const json &id : {json(1), json(" -12 ")}) {
        SCOPED_TRACE(id.dump());
        feedFromRelay({{"chainId", id}, {"minGasPrice", "1000000000"}, {"height", 5}});
        everyOwnChainSendSays(QStringLiteral("the node answers for another chain"));
    }
}

TEST_F(WalletPanelLimits, AHugeGasPriceIsRefusedWithTheFee)
{
    startPanel();
    openWallet();
    knowSender(key());
    fund(ownAnvil(), key().ethereumAddress(), 5 * kEther);
    // 23 nines in wei are 99999999999999.999999999 gwei. SEND's 100000 gas at that price comes to
    // just under 10^10 coins and the sweep's 21000 to just under 2.1 * 10^9. Both are cut and not
    // rounded after six decimals, which gives the .999999 in the messages.
    feedFromRelay({{"chainId", 79791}, {"minGasPrice", "99999999999999999999999"}, {"height", 5}});
    // The sweep's 21000 gas names a smaller fee than SEND's 100000: its own.
    const QString price = QStringLiteral(" QUEN at 99999999999999.999999999 gwei a unit of gas, and this app pays at "
                                         "most 1000 gwei on this chain — nothing was signed");
    const QString recipient = WalletKey(SecretBytes(Bytes(32, 0x44))).displayAddress();
    state->setTo(recipient);
    state->setAmount(QStringLiteral("0.5"));
    await(state->_send());
    EXPECT_EQ(state->status(), QStringLiteral("the fee is too high: 9999999999.999999") + price);
    await(state->_sweep(foundWith(5 * kEther)));
    EXPECT_EQ(state->status(), QStringLiteral("the fee is too high: 2099999999.999999") + price);
    EXPECT_EQ(peers->node.count("eth_sendRawTransaction"), 0);

    // An EVM chain whose RPC endpoint answers the same price.
    test::OwnChainStub dear(test::OwnChainStub::Options::forwardingTo(peers->evm.url()));
    // In hex the same price as above, 10^23 - 1 wei. The remaining calls go on to the real anvil,
    // so the network can be added and chosen as usual while its gas price alone is out of range.
    dear.setResult("eth_gasPrice", json("0x152d02c7e14af67fffff"));
    await(chainsOf().voegToe(31337, QStringLiteral("Dear"), dear.url(), QStringLiteral("ETH")));
    await(state->_pickChain(QStringLiteral("eigen-31337")));
    fund(peers->evm, key().ethereumAddress(), 10 * kEther);
    // Calls submit directly, so the type of the error is checked along with its text. On this
    // chain the limit is 10000 gwei and not 1000, and the fee named is that of a bare transfer of
    // 21000 gas.
    EXPECT_EQ(test::failure<TekenGrensError>(state->_submit(QStringLiteral("0x00000000000000000000000000000000000000aa"), QString(),
                                                  std::nullopt, BigInt(7))),
              QStringLiteral("the fee is too high: 2099999999.999999 ETH at 99999999999999.999999999 gwei a unit of gas, "
                             "and this app pays at most 10000 gwei on this chain — nothing was signed"));
    EXPECT_EQ(dear.count("eth_sendRawTransaction"), 0);
}

} // namespace
} // namespace qm

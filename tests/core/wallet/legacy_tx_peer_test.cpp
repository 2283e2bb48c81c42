// Legacy EIP-155 transactions signed by WalletKey, sent to a real EVM node (anvil) on loopback.

#include "anvil.h"

#include "crypto/keccak.h"
#include "crypto/qm_address.h"
#include "crypto/wallet_key.h"
#include "wallet/token.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using nlohmann::json;
using test::AnvilPeer;
using test::quantity;

constexpr std::int64_t kEvmdChainId = 79793;

WalletKey devKey(std::size_t index)
{
    return WalletKey(SecretBytes(hexToBytes(std::string_view(AnvilPeer::devAccounts().at(index).privateKeyHex))));
}

std::string lower(const QString &text)
{
    return text.toLower().toStdString();
}

LegacyTx transfer(const AnvilPeer &anvil, const WalletKey &from, const QString &to, const BigInt &value)
{
    LegacyTx tx;
    tx.chainId = anvil.chainId();
    tx.nonce = static_cast<std::int64_t>(
        quantity(anvil.rpc("eth_getTransactionCount", {from.ethereumAddress().toStdString(), "pending"})));
    tx.to = to;
    tx.value = value;
    tx.gasLimit = 21000;
    // At least the node's base fee, which a legacy transaction pays in full.
    tx.gasPrice = quantity(anvil.rpc("eth_gasPrice")) * 2;
    return tx;
}

// The fixture's table of dev keys is the node's: each key's Ethereum address is a funded account.
TEST(AnvilPeer, DevKeysAreTheNodesFundedAccounts)
{
    AnvilPeer anvil(kEvmdChainId);
    EXPECT_EQ(anvil.rpc("eth_chainId"), "0x137b1");
    const json accounts = anvil.rpc("eth_accounts");
    ASSERT_EQ(accounts.size(), AnvilPeer::devAccounts().size());
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        const WalletKey key = devKey(i);
        EXPECT_EQ(lower(key.ethereumAddress()), lower(QString::fromStdString(accounts[i].get<std::string>())));
        EXPECT_EQ(lower(key.ethereumAddress()), lower(QString::fromLatin1(AnvilPeer::devAccounts()[i].address)));
        EXPECT_GT(anvil.balance(key.ethereumAddress()), 0);
    }
}

TEST(LegacyTxPeer, SignedTransferIsMinedFromTheKeysAddress)
{
    AnvilPeer anvil(kEvmdChainId);
    const WalletKey sender = devKey(0);
    const QString recipient = QStringLiteral("0x1111111111111111111111111111111111111111");
    const BigInt value("1500000000000000000");
    const BigInt senderBefore = anvil.balance(sender.ethereumAddress());
    const BigInt recipientBefore = anvil.balance(recipient);

    const QString raw = sender.signTransaction(transfer(anvil, sender, recipient, value));
    const std::string hash = anvil.rpc("eth_sendRawTransaction", {raw.toStdString()}).get<std::string>();
    EXPECT_EQ(hash, "0x" + bytesToHexStd(keccak256(hexToBytes(raw.mid(2)))));

    const json receipt = anvil.receipt(hash);
    ASSERT_TRUE(receipt.is_object()) << "no receipt for " << hash;
    EXPECT_EQ(receipt["status"], "0x1");

    const json mined = anvil.rpc("eth_getTransactionByHash", json::array({hash}));
    ASSERT_TRUE(mined.is_object());
    EXPECT_EQ(lower(QString::fromStdString(mined["from"].get<std::string>())), lower(sender.ethereumAddress()));
    EXPECT_EQ(lower(QString::fromStdString(mined["to"].get<std::string>())), lower(recipient));
    EXPECT_EQ(quantity(mined["value"]), value);
    EXPECT_EQ(mined["type"], "0x0");
    EXPECT_EQ(quantity(mined["chainId"]), kEvmdChainId);
    // EIP-155: v is chainId * 2 + 35 or + 36.
    const BigInt v = quantity(mined["v"]);
    EXPECT_TRUE(v == kEvmdChainId * 2 + 35 || v == kEvmdChainId * 2 + 36) << v;

    EXPECT_EQ(anvil.balance(recipient) - recipientBefore, value);
    const BigInt fee = quantity(receipt["gasUsed"]) * quantity(receipt["effectiveGasPrice"]);
    EXPECT_EQ(senderBefore - anvil.balance(sender.ethereumAddress()), value + fee);
}

// The recipient may be written in the own chain's display form: it is the same 20 bytes.
TEST(LegacyTxPeer, DisplayFormRecipientGetsTheSameTransfer)
{
    AnvilPeer anvil(kEvmdChainId);
    const WalletKey sender = devKey(1);
    const QString wire = QStringLiteral("0x2222222222222222222222222222222222222222");
    const QString recipient = toDisplayAddress(wire);
    ASSERT_TRUE(recipient.startsWith("qmk1"));

    const QString raw = sender.signTransaction(transfer(anvil, sender, recipient, 12345));
    const std::string hash = anvil.rpc("eth_sendRawTransaction", {raw.toStdString()}).get<std::string>();
    const json receipt = anvil.receipt(hash);
    ASSERT_TRUE(receipt.is_object());
    EXPECT_EQ(receipt["status"], "0x1");
    EXPECT_EQ(anvil.balance(wire), 12345);
}

// anvil takes such a transaction in, then drops it when it mines ("invalid chain ID"): it never
// lands in a block, moves nothing and uses no nonce. A node may also refuse it at once.
TEST(LegacyTxPeer, TransactionForAnotherChainIsRefused)
{
    AnvilPeer anvil(kEvmdChainId);
    const WalletKey sender = devKey(2);
    const QString recipient = QStringLiteral("0x3333333333333333333333333333333333333333");
    const std::string from = sender.ethereumAddress().toStdString();
    const json nonceBefore = anvil.rpc("eth_getTransactionCount", {from, "latest"});
    const BigInt senderBefore = anvil.balance(sender.ethereumAddress());

    LegacyTx tx = transfer(anvil, sender, recipient, 1000);
    tx.chainId = 79791; // the own chain's id, not this node's
    const json answer = anvil.call("eth_sendRawTransaction", {sender.signTransaction(tx).toStdString()});
    if (answer.contains("result")) {
        const std::string hash = answer["result"].get<std::string>();
        anvil.rpc("evm_mine");
        EXPECT_TRUE(anvil.rpc("eth_getTransactionReceipt", json::array({hash})).is_null());
        EXPECT_TRUE(anvil.rpc("eth_getTransactionByHash", json::array({hash})).is_null());
    } else {
        EXPECT_TRUE(answer.contains("error")) << answer.dump();
    }
    EXPECT_EQ(anvil.balance(recipient), 0);
    EXPECT_EQ(anvil.balance(sender.ethereumAddress()), senderBefore);
    EXPECT_EQ(anvil.rpc("eth_getTransactionCount", {from, "latest"}), nonceBefore);

    // The same transaction for this chain goes through with the same nonce.
    tx.chainId = kEvmdChainId;
    const std::string hash =
        anvil.rpc("eth_sendRawTransaction", {sender.signTransaction(tx).toStdString()}).get<std::string>();
    const json receipt = anvil.receipt(hash);
    ASSERT_TRUE(receipt.is_object());
    EXPECT_EQ(receipt["status"], "0x1");
    EXPECT_EQ(anvil.balance(recipient), 1000);
}

// A transaction without a recipient creates a contract; its code answers eth_call.
TEST(LegacyTxPeer, ContractCreationAndCall)
{
    AnvilPeer anvil(kEvmdChainId);
    const WalletKey sender = devKey(3);
    LegacyTx tx = transfer(anvil, sender, QString(), 0);
    tx.to.reset();
    tx.gasLimit = 100000;
    // Init code that deploys a contract whose every call returns the word 42.
    tx.data = hexToBytes(std::string_view("600a600c600039600a6000f3" "602a60005260206000f3"));

    const QString raw = sender.signTransaction(tx);
    const std::string hash = anvil.rpc("eth_sendRawTransaction", {raw.toStdString()}).get<std::string>();
    const json receipt = anvil.receipt(hash);
    ASSERT_TRUE(receipt.is_object());
    EXPECT_EQ(receipt["status"], "0x1");
    const std::string contract = receipt["contractAddress"].get<std::string>();

    const json answer = anvil.rpc("eth_call", {{{"to", contract}, {"data", Erc::name().toStdString()}}, "latest"});
    EXPECT_EQ(_readBig(QString::fromStdString(answer.get<std::string>())), 42);
}

} // namespace
} // namespace qm

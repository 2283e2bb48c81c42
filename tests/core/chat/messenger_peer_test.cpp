// The messenger on a real EVM node: a stand-in messenger contract (tests/peers/contracts) on anvil
// as the own chain (chain id 79791, base fee 0). A sealed message with anchor and stamp is sent as
// a gas-free legacy transaction signed by its one-time key; it is mined, and the log it leaves
// decodes back to the box, which opens for the recipient only.

#include "anvil.h"
#include "test_contracts.h"

#include "await.h"
#include "chat/messenger.h"
#include "chat/werk.h"
#include "chat_fixtures.h"
#include "crypto/keccak.h"
#include "crypto/sealed.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using nlohmann::json;
using test::AnvilPeer;

constexpr std::int64_t kOwnChainId = 79791;
constexpr int kBits = 10;

std::uint64_t wordAt(const Bytes &data, std::size_t offset)
{
    std::uint64_t v = 0;
    for (std::size_t i = offset + 24; i < offset + 32; ++i)
        v = (v << 8) | data[i];
    return v;
}

// The ABI bytes value at the head word `head` of `data`.
Bytes bytesAt(const Bytes &data, std::size_t head)
{
    const std::size_t offset = wordAt(data, head);
    const std::size_t length = wordAt(data, offset);
    return Bytes(data.begin() + std::ptrdiff_t(offset + 32), data.begin() + std::ptrdiff_t(offset + 32 + length));
}

TEST(MessengerPeer, AStampedGasFreeMessageIsMinedAndItsLogOpens)
{
    AnvilPeer anvil(kOwnChainId, {QStringLiteral("--hardfork"), QStringLiteral("cancun"), QStringLiteral("--base-fee"),
                                  QStringLiteral("0")});
    const std::string messenger = test::deployContract(anvil.url(), QStringLiteral("Messenger"));

    const QString text = QStringLiteral("over the messenger ✓");
    const SealedMessage sealed = seal(test::bob().metaAddress(), text);
    const Bytes calldata = hexToBytes(Messenger::calldata(sealed).mid(2));
    ASSERT_EQ(calldata.size(), 4100u);

    const json latest = anvil.rpc("eth_getBlockByNumber", {"latest", false});
    const QString anchorHash = QString::fromStdString(latest["hash"].get<std::string>());
    const Bytes anchored = metAnker(calldata, anchorHash);
    const Bytes data = test::await(metWerkApart(sealed.sender.address(), anchored, kBits));
    ASSERT_EQ(data.size(), 4140u);
    // The stamp meets the threshold over the sender's own-chain address and the anchored payload.
    const Bytes pre = concat({hexToBytes(sealed.sender.address().mid(2)), Bytes(8, 0), keccak256(anchored),
                              Bytes(data.end() - 8, data.end())});
    EXPECT_GE(_nullen(keccak256(pre)), kBits);

    LegacyTx tx;
    tx.chainId = kOwnChainId;
    tx.nonce = 0;
    tx.to = QString::fromStdString(messenger);
    tx.gasLimit = 150000;
    tx.gasPrice = 0;
    tx.data = data;
    const QString raw = sealed.sender.signTransaction(tx);
    const std::string hash = anvil.rpc("eth_sendRawTransaction", {raw.toStdString()}).get<std::string>();
    const json receipt = anvil.receipt(hash);
    ASSERT_FALSE(receipt.is_null());
    ASSERT_EQ(receipt["status"], "0x1") << receipt.dump();
    ASSERT_EQ(receipt["logs"].size(), 1u);

    // The log as the scan finds it.
    const json logs = anvil.rpc("eth_getLogs", {{{"address", messenger},
                                                 {"fromBlock", "0x0"},
                                                 {"toBlock", "latest"},
                                                 {"topics", {Messenger::topic().toStdString()}}}});
    ASSERT_EQ(logs.size(), 1u);
    const json &log = logs[0];
    const Bytes tagWord = hexToBytes(QString::fromStdString(log["topics"][1].get<std::string>()).mid(2));
    ASSERT_EQ(tagWord.size(), 32u);
    const int viewTag = tagWord[0];
    EXPECT_EQ(viewTag, sealed.viewTag);
    const Bytes logData = hexToBytes(QString::fromStdString(log["data"].get<std::string>()).mid(2));
    const Bytes ephemeral = bytesAt(logData, 0);
    const Bytes blob = bytesAt(logData, 32);
    EXPECT_EQ(ephemeral, sealed.ephemeral);
    EXPECT_EQ(blob, sealed.blob);
    EXPECT_EQ(wordAt(logData, 64), test::quantity(anvil.rpc("eth_getBlockByNumber", {receipt["blockNumber"], false})["timestamp"]));

    EXPECT_EQ(open(test::bob(), ephemeral, blob, viewTag), text);
    EXPECT_EQ(open(test::alice(), ephemeral, blob, viewTag), std::nullopt);
}

} // namespace
} // namespace qm

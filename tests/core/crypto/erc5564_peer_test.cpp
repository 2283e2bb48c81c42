// The ERC-5564 announcer and the ERC-6538 registry, compiled by solc and deployed on a real EVM
// node (anvil): our call data is decoded by the contracts' own ABI decoder, and what the node
// hands back (logs, call answers) is read by the codec.

#include "anvil.h"
#include "test_contracts.h"

#include "crypto/erc5564.h"
#include "crypto/wallet_key.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using nlohmann::json;
using test::AnvilPeer;

constexpr std::int64_t kEvmdChainId = 79793;

StealthKeys randomKeys()
{
    return StealthKeys(WalletKey::generate().privateKey(), WalletKey::generate().privateKey());
}

std::string lower(const char *text)
{
    return QString::fromLatin1(text).toLower().toStdString();
}

TEST(Erc5564Peer, AnnouncementsRoundTripThroughTheStandardAnnouncer)
{
    AnvilPeer anvil(kEvmdChainId);
    const std::string announcer = test::deployContract(anvil.url(), QStringLiteral("ERC5564Announcer"));
    const StealthKeys keys = randomKeys();
    const BigInt amount("250000000000000000");

    for (int i = 0; i < 3; ++i) {
        const StealthPayment p = createStealthPayment(keys.metaAddress(), std::nullopt, StealthSchema::erc5564);
        const QString calldata = Erc5564::announceCalldata(p, amount);
        const json receipt = test::transact(anvil.url(), announcer, calldata.toStdString());
        ASSERT_EQ(receipt["logs"].size(), 1u);
        json log = receipt["logs"][0];

        // Solidity re-encodes the two byte strings it decoded from our call data: they are ours.
        const std::string data = log["data"].get<std::string>();
        const std::string ourTail = calldata.toStdString().substr(2 + 8 + 4 * 64);
        EXPECT_EQ(data.substr(2 + 2 * 64), ourTail);
        EXPECT_EQ(log["topics"][3].get<std::string>().substr(26), lower(AnvilPeer::devAccounts()[0].address).substr(2));

        const auto a = Erc5564::parseLog(log);
        ASSERT_TRUE(a) << log.dump();
        EXPECT_EQ(a->address, p.address);
        EXPECT_EQ(a->ephemeral, p.ephemeral);
        EXPECT_EQ(a->viewTag, p.viewTag);
        EXPECT_EQ(a->block, test::quantity(receipt["blockNumber"]));
        EXPECT_EQ(keys.recognise(a->ephemeral, a->viewTag, StealthSchema::erc5564), a->address);
    }

    // The same logs through eth_getLogs with the scheme filter the book uses.
    const json filter = {{"address", announcer},
                         {"fromBlock", "0x0"},
                         {"toBlock", "latest"},
                         {"topics", json::array({Erc5564::announcementTopic().toStdString(),
                                                 "0x" + std::string(63, '0') + "1"})}};
    const json logs = anvil.rpc("eth_getLogs", json::array({filter}));
    ASSERT_EQ(logs.size(), 3u);
    for (const auto &log : logs)
        EXPECT_TRUE(Erc5564::parseLog(log));
}

TEST(Erc5564Peer, RegistrationIsReadBackFromTheRegistry)
{
    AnvilPeer anvil(kEvmdChainId);
    const std::string registry = test::deployContract(anvil.url(), QStringLiteral("ERC6538Registry"));
    const MetaAddress meta = randomKeys().metaAddress();
    const QString me = QString::fromLatin1(AnvilPeer::devAccounts()[0].address);
    const QString someoneElse = QString::fromLatin1(AnvilPeer::devAccounts()[1].address);

    auto lookUp = [&](const QString &who, const std::string &at) {
        const json call = {{"to", at}, {"data", Erc5564::metaAddressOfCalldata(who).toStdString()}};
        return QString::fromStdString(anvil.rpc("eth_call", json::array({call, "latest"})).get<std::string>());
    };

    EXPECT_EQ(Erc5564::decodeMetaAddressResult(lookUp(me, registry)), std::nullopt);
    test::transact(anvil.url(), registry, Erc5564::registerKeysCalldata(meta).toStdString());
    EXPECT_EQ(Erc5564::decodeMetaAddressResult(lookUp(me, registry)), std::optional<MetaAddress>(meta));
    EXPECT_EQ(Erc5564::decodeMetaAddressResult(lookUp(someoneElse, registry)), std::nullopt);

    // No contract at the address: the node answers "0x".
    const std::string empty = "0x" + std::string(40, '7');
    EXPECT_EQ(lookUp(me, empty), QStringLiteral("0x"));
    EXPECT_EQ(Erc5564::decodeMetaAddressResult(lookUp(me, empty)), std::nullopt);
}

} // namespace
} // namespace qm

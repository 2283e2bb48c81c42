// The NFT scan on the own chain (the node stub with anvil behind it): OpenZeppelin ERC-721s minted
// and moved by real transactions are found for their owner, named by their contracts.

#include "anvil.h"
#include "await.h"
#include "evm_fixture.h"
#include "own_chain_settings.h"
#include "own_chain_stub.h"
#include "test_contracts.h"
#include "uniswap_fixture.h"

#include "chain/nfts.h"
#include "config/config.h"
#include "services/api_service.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qm {
namespace {

using test::AnvilPeer;
using test::await;

std::string constructorArgs(const std::string &name, const std::string &symbol, bool nameless)
{
    return test::abiStrings(name, symbol, nameless ? 1 : 0);
}

TEST(NftPeer, MintedTokensAreFoundForTheirOwner)
{
    test::OwnChainStub node;
    QTemporaryDir keyDir;
    const QString keyFile = keyDir.filePath(QStringLiteral("network.key"));
    ASSERT_TRUE(test::writeStubNodeKey(keyFile));
    ApiService::resetProcessState();
    const Config c = test::stubNodeSettings(node, keyFile);
    Config::Override config(c);

    const QString url = node.anvil()->url();
    const std::string zebra = test::deployContract(url, QStringLiteral("TestNft"), constructorArgs("Zebras", "ZEB", false));
    const std::string apes = test::deployContract(url, QStringLiteral("TestNft"), constructorArgs("Apes", "APE", false));
    const std::string anon = test::deployContract(url, QStringLiteral("TestNft"), constructorArgs("Hidden", "HID", true));
    const std::string erc20 = test::deployContract(url, QStringLiteral("TestToken"), test::abiStrings("Coin", "C", 18));
    const std::string owner = QString::fromLatin1(AnvilPeer::devAccounts()[3].address).toLower().toStdString();
    const std::string other = QString::fromLatin1(AnvilPeer::devAccounts()[4].address).toLower().toStdString();
    const std::string mint = test::abiSelector("mint(address,uint256)");
    test::transact(url, zebra, mint + test::abiAddress(owner) + test::abiWord(7));
    test::transact(url, apes, mint + test::abiAddress(owner) + test::abiWord(1));
    test::transact(url, apes, mint + test::abiAddress(owner) + test::abiWord(2));
    test::transact(url, anon, mint + test::abiAddress(owner) + test::abiWord(9));
    test::transact(url, zebra, mint + test::abiAddress(other) + test::abiWord(8));
    test::transact(url, erc20, mint + test::abiAddress(owner) + test::abiWord(1000));
    // The owner gives Ape 2 away.
    test::sendFrom(url, 3, apes,
                   test::abiSelector("transferFrom(address,address,uint256)") + test::abiAddress(owner) +
                       test::abiAddress(other) + test::abiWord(2));

    NftBook book(nullptr);
    ApiService api(QStringLiteral("127.0.0.1"));
    NftBook nfts(&api);
    QSignalSpy changed(&nfts, &NftBook::changed);
    await(nfts.scan(QString::fromStdString(owner)));
    EXPECT_FALSE(nfts.busy());
    EXPECT_FALSE(nfts.error()) << nfts.error()->toStdString();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(nfts.transfersSeen(), 6);   // the ERC-20 mint is no ERC-721 transfer
    const std::vector<NftItem> expected{
        {QString::fromStdString(anon), 9, QString()},   // its name() reverts: unnamed, first
        {QString::fromStdString(apes), 1, QStringLiteral("Apes")},
        {QString::fromStdString(zebra), 7, QStringLiteral("Zebras")},
    };
    EXPECT_EQ(nfts.items(), expected);

    // A scan that fails keeps what the last good one found.
    Config broken = c;
    broken.nodePort = 9;
    {
        Config::Override dead(broken);
        ApiService::resetProcessState();
        await(nfts.scan(QString::fromStdString(owner)));
    }
    EXPECT_TRUE(nfts.error());
    EXPECT_EQ(nfts.items(), expected);
    EXPECT_EQ(nfts.transfersSeen(), 6);

    // A book without a network service reports it instead of failing.
    await(book.scan(QString::fromStdString(owner)));
    EXPECT_TRUE(book.error());
    ApiService::resetProcessState();
}

} // namespace
} // namespace qm

// The token book against real ERC-20s (OpenZeppelin, compiled by solc) on anvil: the built-in rows
// of "ethereum" planted at their listed addresses and read through ChainRpc, balances read from
// the contracts, a transfer built from our calldata that moves tokens, and adding a token on the
// own chain (the node stub with anvil behind it) with its code check and faucet size.

#include "anvil.h"
#include "await.h"
#include "evm_fixture.h"
#include "own_chain_settings.h"
#include "own_chain_stub.h"
#include "test_contracts.h"

#include "chain/beurs.h"
#include "chain/chain_rpc.h"
#include "config/config.h"
#include "crypto/qm_address.h"
#include "crypto/wallet_key.h"
#include "platform/preferences.h"
#include "services/api_service.h"
#include "wallet/token.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace qm {
namespace {

using nlohmann::json;
using test::AnvilPeer;
using test::await;

// Constructor arguments (string name, string symbol, uint8 decimals[, uint256 faucet]).
std::string tokenArgs(const std::string &name, const std::string &symbol, int decimals,
                      std::optional<BigInt> faucet = std::nullopt)
{
    const auto tail = [](const std::string &s) {
        std::string bytes;
        static constexpr char alphabet[] = "0123456789abcdef";
        for (unsigned char c : s) {
            bytes.push_back(alphabet[c >> 4]);
            bytes.push_back(alphabet[c & 0xF]);
        }
        bytes.append((64 - bytes.size() % 64) % 64, '0');
        return test::abiWord(static_cast<long>(s.size())) + bytes;
    };
    const std::string a = tail(name);
    const long head = faucet ? 128 : 96;
    return test::abiWord(head) + test::abiWord(head + static_cast<long>(a.size() / 2)) + test::abiWord(decimals) +
           (faucet ? test::abiWord(*faucet) : std::string()) + a + tail(symbol);
}

WalletKey tokenBookDevKey(std::size_t index)
{
    return WalletKey(SecretBytes(hexToBytes(std::string_view(AnvilPeer::devAccounts().at(index).privateKeyHex))));
}

// Lets the built-in reads run until `done` holds (bounded, so a hang fails instead of waiting).
template <typename Done>
void runUntil(Done done)
{
    for (int i = 0; i < 5000 && !done(); ++i)
        test::spin(std::chrono::milliseconds(2));
}

TEST(TokenBookPeer, BuiltInTokensBalancesAndATransferOnRealErc20s)
{
    MemoryPreferences prefs;
    Preferences::Override usePrefs(prefs);
    AnvilPeer anvil(1);
    const QString url = anvil.url();
    const auto &rows = ingebouwdeTokens().at(QStringLiteral("ethereum"));
    const auto at = [&](int i) { return rows[static_cast<std::size_t>(i)].adres.toLower().toStdString(); };
    // WETH, USDC, USDT and DAI at their listed addresses; USDT answers in lower case ("usdt").
    test::plantAt(url, test::deployContract(url, QStringLiteral("WETH9")), at(0));
    test::plantAt(url, test::deployContract(url, QStringLiteral("TestToken"), tokenArgs("USD Coin", "USDC", 6)), at(1));
    test::plantAt(url, test::deployContract(url, QStringLiteral("TestToken"), tokenArgs("Tether USD", "usdt", 6)), at(2));
    test::plantAt(url, test::deployContract(url, QStringLiteral("TestToken"), tokenArgs("Dai Stablecoin", "DAI", 18)), at(3));

    const WalletKey owner = tokenBookDevKey(2);
    const std::string me = owner.ethereumAddress().toLower().toStdString();
    const std::string mint = test::abiSelector("mint(address,uint256)");
    test::transact(url, at(1), mint + test::abiAddress(me) + test::abiWord(BigInt(12'345'678)));
    test::transact(url, at(3), mint + test::abiAddress(me) + test::abiWord(BigInt("1500000000000000000")));

    ApiService api(QStringLiteral("127.0.0.1"));
    ChainRpc rpc(&api, Route::ordinary);
    const ChainDef chain(ChainDef::Fields{.id = QStringLiteral("ethereum"), .name = QStringLiteral("Ethereum"),
                                          .chainId = 1, .symbol = QStringLiteral("ETH"),
                                          .scheme = AddressScheme::ethereum, .rpc = url});
    TokenBook book(&api);
    await(book.refresh(owner.ethereumAddress()));
    await(book.volgKeten(QStringLiteral("ethereum"), ethCallLezer(rpc, chain)));
    // The book reads the rows, then the remembered owner's balances, then notifies a last time.
    runUntil([&] {
        const auto t = book.tokens();
        return book.teLezen() == 0 && t.size() == 4 && book.balans(t.back()).has_value();
    });

    const auto tokens = book.tokens();
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_EQ(tokens[0].symbol, QStringLiteral("WETH"));
    EXPECT_EQ(tokens[1], TokenInfo(QString::fromStdString(at(1)), QStringLiteral("USD Coin"), QStringLiteral("USDC"), 6, 0, true));
    EXPECT_EQ(tokens[2].symbol, QStringLiteral("usdt"));
    EXPECT_EQ(tokens[3].decimals, 18);
    // The remembered owner's balances were read after the built-in rows.
    EXPECT_FALSE(book.fout());
    EXPECT_EQ(book.formatted(tokens[1]), QStringLiteral("12.3456"));
    EXPECT_EQ(book.formatted(tokens[3]), QStringLiteral("1.5000"));
    EXPECT_EQ(book.balanceOf(tokens[0]), 0);
    EXPECT_TRUE(book.balans(tokens[0]));

    // A transfer from our calldata, signed by the owner and sent through ChainRpc.
    const QString to = QString::fromLatin1(AnvilPeer::devAccounts()[5].address);
    LegacyTx tx;
    tx.chainId = 1;
    tx.nonce = static_cast<std::int64_t>(await(rpc.nonce(chain, owner.ethereumAddress())));
    tx.to = tokens[1].address;
    tx.gasLimit = 200'000;
    tx.gasPrice = await(rpc.gasPrice(chain)) * 2;
    tx.data = hexToBytes(TokenBook::transferData(to, 2'000'000).mid(2));
    const QString hash = await(rpc.sendRaw(chain, owner.signTransaction(tx)));
    EXPECT_EQ(anvil.receipt(hash.toStdString()).value("status", std::string()), "0x1");
    await(book.refresh(owner.ethereumAddress()));
    EXPECT_EQ(book.balanceOf(tokens[1]), 10'345'678);
    const std::string answer = test::callHex(url, at(1), test::abiSelector("balanceOf(address)") + test::abiAddress(to.toStdString()));
    EXPECT_EQ(test::quantity(json("0x" + answer.substr(2))), 2'000'000);

    // Off the own chain there is no code check: an address without code gives empty answers and
    // is refused as no token. A real one is added.
    try {
        await(book.add(QStringLiteral("0x00000000000000000000000000000000000000ef")));   // no code: empty answers
        ADD_FAILURE() << "an address without code was added";
    } catch (const TokenException &e) {
        EXPECT_EQ(e.text(), QStringLiteral("that contract does not answer like a token"));
    }
    const std::string extra = test::deployContract(url, QStringLiteral("TestToken"), tokenArgs("Extra", "XTR", 2));
    const TokenInfo added = await(book.add(QString::fromStdString(extra)));
    EXPECT_EQ(added.symbol, QStringLiteral("XTR"));
    EXPECT_EQ(book.tokens().size(), 5u);
}

// A token read runs on without waiting (the book's built-in reads): the reader, and each call it
// has started, keep their own chain client, so neither needs the one it was made from.
TEST(TokenBookPeer, EthCallReaderOutlivesTheClientItWasMadeFrom)
{
    MemoryPreferences prefs;
    Preferences::Override usePrefs(prefs);
    AnvilPeer anvil(1);
    const QString url = anvil.url();
    const QString token = QString::fromStdString(
        test::deployContract(url, QStringLiteral("TestToken"), tokenArgs("Kept", "KPT", 4)));
    ApiService api(QStringLiteral("127.0.0.1"));
    const ChainDef chain(ChainDef::Fields{.id = QStringLiteral("ethereum"), .name = QStringLiteral("Ethereum"),
                                          .chainId = 1, .symbol = QStringLiteral("ETH"),
                                          .scheme = AddressScheme::ethereum, .rpc = url});
    std::optional<TokenLezer> reader;
    {
        auto rpc = std::make_unique<ChainRpc>(&api, Route::ordinary);
        reader = ethCallLezer(*rpc, chain);
    }
    EXPECT_TRUE(await((*reader)(token, Erc::decimals())).endsWith(QStringLiteral("04")));
    // A call still on its way when the reader goes.
    QCoro::Task<QString> running = (*reader)(token, Erc::symbol());
    reader.reset();
    EXPECT_TRUE(await(std::move(running)).contains(QString::fromLatin1(QByteArray("KPT").toHex())));
}

TEST(TokenBookPeer, AddOnTheOwnChainChecksForCodeAndReadsTheFaucet)
{
    MemoryPreferences prefs;
    Preferences::Override usePrefs(prefs);
    test::OwnChainStub node;
    QTemporaryDir keyDir;
    const QString keyFile = keyDir.filePath(QStringLiteral("network.key"));
    ASSERT_TRUE(test::writeStubNodeKey(keyFile));
    ApiService::resetProcessState();
    Config::Override config(test::stubNodeSettings(node, keyFile));

    const QString url = node.anvil()->url();
    const std::string faucet =
        test::deployContract(url, QStringLiteral("FaucetToken"),
                             tokenArgs("Test Quen", "TQ", 18, BigInt("100000000000000000000")));
    ApiService api(QStringLiteral("127.0.0.1"));
    TokenBook book(&api);
    await(book.load());
    try {
        await(book.add(QStringLiteral("0x00000000000000000000000000000000000000ef")));
        ADD_FAILURE() << "an address without code was added";
    } catch (const TokenException &e) {
        EXPECT_EQ(e.text(), QStringLiteral("there is no contract at that address"));
    }
    const TokenInfo t = await(book.add(toDisplayAddress(QString::fromStdString(faucet))));
    EXPECT_EQ(t.symbol, QStringLiteral("TQ"));
    EXPECT_EQ(t.faucetAmount, BigInt("100000000000000000000"));
    EXPECT_EQ(prefs.getStringList(QStringLiteral("quenmark_tokens"))->size(), 1);
    ApiService::resetProcessState();
}

} // namespace
} // namespace qm

// The ASSETS tab in the wallet panel against the real peers: on the own chain with the collectibles
// found in the stub's transfer log (one named, one without a name), on an EVM chain (anvil) with a
// followed token, and on Bitcoin with the coin alone. Each state is photographed.

#include "wallet_panel_screen_fixture.h"

#include "evm_fixture.h"
#include "test_contracts.h"

#include "app/stores.h"
#include "chain/chains.h"
#include "chain/solana.h"
#include "chain/nfts.h"
#include "crypto/abi.h"
#include "crypto/evm_address.h"
#include "wait.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

namespace qm {
namespace {

using nlohmann::json;
using test::await;
using test::WalletPanelScreen;

class WalletAssetsScreen : public WalletPanelScreen {};

std::string word(const QString &address)
{
    return "0x" + std::string(24, '0') + address.mid(2).toLower().toStdString();
}

json transferLog(const std::string &contract, const QString &to, int id)
{
    return {{"address", contract},
            {"topics", json::array({NftBook::transferTopic().toStdString(), word(QStringLiteral("0x") + QString(40, u'1')),
                                    word(to), "0x" + getalVan(id).toStdString()})},
            {"data", "0x"}};
}

TEST_F(WalletAssetsScreen, OwnChainWithCollectibles)
{
    peers->node.setResult("eth_getBalance", test::toQuantity(BigInt("2500000000000000000")));
    load();
    openWalletHere();
    await(model->_refresh());
    showTab(0);
    EXPECT_EQ(text("assetsHeadingText"), QStringLiteral("ASSETS ON QUEN MARK"));
    EXPECT_EQ(text("coinRowTitle"), QStringLiteral("QUEN"));
    EXPECT_EQ(text("coinRowAmount"), model->balance());
    EXPECT_EQ(text("nftEmptyTitle"), QStringLiteral("NOT LOOKED YET"));
    EXPECT_EQ(text("findNftsButtonText"), QStringLiteral("FIND WHAT I OWN"));
    EXPECT_FALSE(scene->shows(QStringLiteral("nftWhy")));

    // Two items for this account and one that moved on; the second contract names itself "Quen Cats",
    // with a right-to-left override and a zero-width space in it, which are not shown.
    const QString own = *model->_adresVoor(chainsOf().current());
    const std::string cats = "0x00000000000000000000000000000000000ca7a5";
    const std::string other = "0x0000000000000000000000000000000000000b0b";
    peers->node.setResult("eth_getLogs", json::array({transferLog(cats, own, 7), transferLog(other, own, 12),
                                                      transferLog(cats, own, 9),
                                                      transferLog(cats, QStringLiteral("0x") + QString(40, u'2'), 9)}));
    const QByteArray catsName = QStringLiteral("Quen\u202E\u200B Cats").toUtf8();
    QString name = QStringLiteral("0x") + getalVan(32) + getalVan(catsName.size());
    name += QString::fromLatin1(catsName.toHex()).leftJustified(64, u'0');
    peers->node.setResult("eth_call", name.toStdString());
    // The first contract asked for its name fails to give one.
    peers->node.inject("eth_call", test::OwnChainStub::Fault::rpcError(3, "execution reverted"));
    tap("findNftsButton");
    WAIT_FOR(!nftsOf(*root).busy() && nftsOf(*root).transfersSeen() > 0, 20000);
    settle();
    peers->node.setResult("eth_call", std::nullopt);
    peers->node.setResult("eth_getLogs", std::nullopt);
    ASSERT_EQ(nftsOf(*root).items().size(), 2u) << (nftsOf(*root).error() ? nftsOf(*root).error()->toStdString() : "");
    EXPECT_FALSE(scene->shows(QStringLiteral("nftEmpty")));
    // Without a name: the contract's first ten characters; the named one after it.
    EXPECT_EQ(text("nftTitle0"), QString::fromStdString(cats).left(10) + QStringLiteral("…"));
    EXPECT_EQ(text("nftNumber0"), QStringLiteral("#7"));
    EXPECT_EQ(text("nftContract0"), QString::fromStdString(cats).left(12) + QStringLiteral("…"));
    EXPECT_EQ(text("nftTitle1"), QStringLiteral("Quen Cats"));
    EXPECT_EQ(text("nftNumber1"), QStringLiteral("#12"));
    scrollTo("collectiblesHeading");
    scene->screenshot(QStringLiteral("wallet_assets_own_chain"));
    peers->node.setResult("eth_getBalance", std::nullopt);
}

TEST_F(WalletAssetsScreen, EvmChainWithAFollowedToken)
{
    load();
    openWalletHere();
    await(chainsOf().voegToe(31337, QStringLiteral("Anvil"), peers->evm.url(), QStringLiteral("ETH")));
    await(model->_pickChain(QStringLiteral("eigen-31337")));
    const QString from = *model->_adresVoor(chainsOf().current());
    peers->evm.rpc("anvil_setBalance", {from.toStdString(), test::toQuantity(BigInt("4200000000000000000"))});
    const std::string token = test::deployContract(
        peers->evm.url(), QStringLiteral("TestToken"),
        test::abiWord(BigInt(96)) + test::abiWord(BigInt(160)) + test::abiWord(BigInt(6)) + test::abiWord(BigInt(8))
            + "4c6f6f6b20555344000000000000000000000000000000000000000000000000" + test::abiWord(BigInt(4))
            + "4c55534400000000000000000000000000000000000000000000000000000000");
    test::transact(peers->evm.url(), token,
                   test::abiSelector("mint(address,uint256)") + test::abiAddress(from.toLower().toStdString())
                       + test::abiWord(BigInt(12345678)));
    model->setTokenAddress(QString::fromStdString(token));
    await(model->_addToken());
    await(model->_refresh());
    showTab(0);
    ASSERT_TRUE(waitText("tokenRow0Amount", QStringLiteral("12.3456")));
    EXPECT_EQ(text("assetsHeadingText"), QStringLiteral("ASSETS ON ANVIL"));
    EXPECT_EQ(text("coinRowTitle"), QStringLiteral("ETH"));
    EXPECT_EQ(text("coinRowAmount"), QStringLiteral("4.2000"));
    EXPECT_EQ(text("tokenRow0Title"), QStringLiteral("LUSD"));
    EXPECT_EQ(text("tokenRow0Subtitle"), QStringLiteral("Look USD"));
    EXPECT_EQ(text("tapHintText"), QStringLiteral("Tap one to see what it is worth, buy it, or send it."));
    EXPECT_TRUE(scene->shows(QStringLiteral("noMarketWhy")));
    EXPECT_EQ(text("nftWhyTitle"), QStringLiteral("why this is empty on ANVIL"));
    QSignalSpy sheets(model, &WalletPanelState::tokenSheetAsked);
    tap("tokenRow0");
    ASSERT_EQ(sheets.count(), 1);
    EXPECT_EQ(sheets.at(0).at(0).toString(), QString::fromStdString(token).toLower());
    // The token sheet opens over the panel; it goes before the next tap.
    ASSERT_NE(model->tokenSheetState(), nullptr);
    EXPECT_TRUE(scene->shows(QStringLiteral("tokenSheet")));
    // Copying the contract, far down the sheet, is confirmed where the eye is: over the sheet,
    // inside the window, whatever is scrolled; it goes after a while.
    TokenSheetState::snackMs = 400;
    auto *sheetScroller = scene->find<QQuickItem>(QStringLiteral("tokenSheetFrameScroller"));
    QQuickItem *contract = scene->find(QStringLiteral("tokenContractCard"));
    ASSERT_TRUE(sheetScroller && contract);
    scrollTo("tokenContractCard", "tokenSheetFrameScroller");
    const QRectF card = contract->mapRectToScene(QRectF(0, 0, contract->width(), contract->height()));
    ASSERT_GT(card.top(), sheetScroller->mapToScene(QPointF(0, 0)).y()) << "the contract is not in view";
    ASSERT_LT(card.center().y(), scene->window()->height());
    clickAt("tokenContractCard");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), model->tokenSheetState()->contract().remove(u' '));
    // A contract of an EVM chain in that chain's form, shown and copied: its checksummed 0x address.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), toEvmDisplayAddress(QString::fromStdString(token)));
    EXPECT_EQ(text("tokenContract").remove(u' '), toEvmDisplayAddress(QString::fromStdString(token)));
    ASSERT_TRUE(scene->shows(QStringLiteral("tokenSheetFrameSnack")));
    EXPECT_EQ(text("tokenSheetFrameSnackText"), QStringLiteral("contract address copied"));
    QQuickItem *snack = scene->find(QStringLiteral("tokenSheetFrameSnack"));
    const QRectF at = snack->mapRectToScene(QRectF(0, 0, snack->width(), snack->height()));
    EXPECT_TRUE(QRectF(0, 0, scene->window()->width(), scene->window()->height()).contains(at));
    scene->screenshot(QStringLiteral("wallet_token_sheet_copied"));
    WAIT_FOR(!scene->shows(QStringLiteral("tokenSheetFrameSnack")), 5000);
    TokenSheetState::snackMs = 2000;
    model->closeTokenSheet();
    settle();
    EXPECT_FALSE(scene->shows(QStringLiteral("tokenSheet")));
    scrollTo("assetsHeading");
    scene->screenshot(QStringLiteral("wallet_assets_evm"));

    // FOLLOW A TOKEN opens SEND with its form.
    tap("followTokenButton");
    WAIT_FOR(!scene->find(QStringLiteral("walletBodyLeaving")), 3000);
    settle();
    EXPECT_EQ(model->tab(), 2);
    EXPECT_TRUE(model->followToken());
    EXPECT_TRUE(scene->shows(QStringLiteral("followForm")));
}

// A token's name and symbol are what its contract or its metadata says, chosen by whoever made it:
// they show as every name from outside does, without the marks that draw nothing and with their
// padding folded, on the ASSETS rows and the token's sheet. A symbol that is nothing but such marks
// is no symbol.
TEST_F(WalletAssetsScreen, TokenNamesFromTheChainShowWhatTheyHold)
{
    load();
    openWalletHere();

    // An ERC-20 on anvil: its strings are read byte by byte, so a soft hyphen (0xAD) in the
    // symbol, and blanks, tabs and no-break spaces in the name.
    await(chainsOf().voegToe(31337, QStringLiteral("Anvil"), peers->evm.url(), QStringLiteral("ETH")));
    await(model->_pickChain(QStringLiteral("eigen-31337")));
    const QString from = *model->_adresVoor(chainsOf().current());
    const QByteArray name = QByteArray("Look") + QByteArray(30, ' ') + QByteArray("\t\xA0\xA0USD");
    const QByteArray symbol("L\xAD" "US\xAD" "D");
    // (string name, string symbol, uint8 decimals): each string's length, then its bytes in whole words.
    const auto tail = [](const QByteArray &bytes) {
        const QString hex = QString::fromLatin1(bytes.toHex());
        return test::abiWord(BigInt(bytes.size())) + hex.leftJustified((hex.size() + 63) / 64 * 64, u'0').toStdString();
    };
    const std::string nameTail = tail(name);
    const std::string token = test::deployContract(
        peers->evm.url(), QStringLiteral("TestToken"),
        test::abiWord(BigInt(96)) + test::abiWord(BigInt(96 + nameTail.size() / 2)) + test::abiWord(BigInt(6)) + nameTail
            + tail(symbol));
    model->setTokenAddress(QString::fromStdString(token));
    await(model->_addToken());
    await(model->_refresh());
    showTab(0);
    ASSERT_TRUE(waitText("tokenRow0Title", QStringLiteral("LUSD")));
    EXPECT_EQ(text("tokenRow0Subtitle"), QStringLiteral("Look USD"));
    tap("tokenRow0");
    ASSERT_NE(model->tokenSheetState(), nullptr);
    EXPECT_EQ(model->tokenSheetState()->symbol(), QStringLiteral("LUSD"));
    EXPECT_EQ(model->tokenSheetState()->name(), QStringLiteral("Look USD"));
    model->closeTokenSheet();
    settle();

    // A Solana mint whose metadata name carries a right-to-left override, a zero-width space and
    // padding, and whose symbol has joiners inside.
    const QString mint = QStringLiteral("Es9vMFrzaCERmJfrF4H2FYD4KCoNkY11McCe8BenwNYB");
    peers->solana.onResult("getBalance", {{"context", {{"slot", 1}}}, {"value", 2039280}});
    peers->solana.holdsToken(mint, "1500000", 6);
    QByteArray metadata(65, 4);
    const auto put = [&](const QString &text, int room) {
        QByteArray bytes = text.toUtf8();
        bytes.append(QByteArray(room - bytes.size(), '\0'));
        for (int i = 0; i < 4; ++i)
            metadata.append(char(std::uint32_t(bytes.size()) >> (8 * i)));
        metadata.append(bytes);
    };
    put(QStringLiteral("Tether\u202E dsu\u200B") + QString(20, u' ') + QStringLiteral("\u3164USD"), 80);
    put(QStringLiteral("US\u200D\u200CDT\uFEFF"), 20);
    peers->solana.onResult("getAccountInfo",
                           {{"context", {{"slot", 1}}},
                            {"value",
                             {{"owner", kMetadataProgramId},
                              {"data", json::array({metadata.toBase64().toStdString(), "base64"})}}}});
    await(model->_pickChain(QStringLiteral("solana")));
    showTab(0);
    ASSERT_TRUE(waitText("solanaRow0Title", QStringLiteral("USDT")));
    EXPECT_EQ(text("solanaRow0Subtitle"), QStringLiteral("Tether dsu USD"));
    scrollTo("assetsHeading");
    scene->screenshot(QStringLiteral("wallet_assets_names_from_the_chain"));
}

TEST_F(WalletAssetsScreen, BitcoinHasOneLine)
{
    load();
    openWalletHere();
    await(model->_pickChain(QStringLiteral("bitcoin")));
    const QString own = *model->_adresVoor(chainsOf().current());
    peers->esplora.on("GET", QStringLiteral("/api/address/") + own,
                      R"({"chain_stats":{"funded_txo_sum":65000,"spent_txo_sum":0},"mempool_stats":{}})");
    await(model->_refresh());
    showTab(0);
    EXPECT_EQ(text("assetsHeadingText"), QStringLiteral("ASSETS ON BITCOIN"));
    EXPECT_EQ(text("coinRowTitle"), QStringLiteral("BTC"));
    EXPECT_EQ(text("coinRowAmount"), model->balance());
    EXPECT_FALSE(model->balance().isEmpty());
    EXPECT_EQ(text("oneLineWhyTitle"), QStringLiteral("why only one line here"));
    EXPECT_EQ(text("nftWhyTitle"), QStringLiteral("why this is empty on BITCOIN"));
    EXPECT_FALSE(scene->shows(QStringLiteral("followTokenButton")));
    EXPECT_FALSE(scene->shows(QStringLiteral("buyButton")));
    EXPECT_FALSE(scene->shows(QStringLiteral("findNftsButton")));
    EXPECT_FALSE(scene->shows(QStringLiteral("tokenRow0")));
    tap("oneLineWhyToggle");
    EXPECT_TRUE(scene->shows(QStringLiteral("oneLineWhyText")));
    scrollTo("assetsHeading");
    scene->screenshot(QStringLiteral("wallet_assets_bitcoin"));
}

} // namespace
} // namespace qm

// The wallet panel's sheets against real peers: the trade sheet on anvil with the real Uniswap V3
// and PancakeSwap V3 contracts and WETH9 planted at the "ethereum" row's addresses (the quote is
// the real quoters' best tier, BUY and SELL sent through the panel's send path and signed by the
// wallet, ALLOW approving exactly the amount), the token sheet's unwrap of the whole WETH balance,
// and the header's openers bringing up the chains and accounts sheets in the panel.

#include "wallet_panel_screen_fixture.h"

#include "anvil.h"
#include "evm_fixture.h"
#include "uniswap_fixture.h"

#include "app/stores.h"
#include "chain/beurs_wire.h"
#include "crypto/units.h"
#include "wallet/token.h"

#include <QSignalSpy>

namespace qm {
namespace {

using nlohmann::json;
using test::await;

class WalletSheetsPeer : public test::WalletPanelScreen {
protected:
    static void SetUpTestSuite()
    {
        WalletPanelTest::SetUpTestSuite();
        dexChain = new test::AnvilPeer(1);
        dex = new test::UniswapOnAnvil(*dexChain);
    }
    static void TearDownTestSuite()
    {
        delete dex;
        dex = nullptr;
        delete dexChain;
        dexChain = nullptr;
        WalletPanelTest::TearDownTestSuite();
    }

    WalletSheetsPeer()
    {
        Config c = peers->config();
        c.chainEndpoints.insert(QStringLiteral("ethereum"), {dexChain->url()});
        useConfig.reset();
        useConfig.emplace(c);
        BuySheetState::vraagMs = 10;
        BuySheetState::toestemmingMs = 200;
        // A receipt is waited for until the test's own wait gives up, however slowly anvil mines.
        BuySheetState::bonWachtMs = 50;
        BuySheetState::bonPogingen = 1000000;
    }
    ~WalletSheetsPeer() override
    {
        BuySheetState::vraagMs = 550;
        BuySheetState::toestemmingMs = 4000;
        BuySheetState::bonWachtMs = 2000;
        BuySheetState::bonPogingen = 15;
    }

    // The wallet open on "ethereum" (anvil), 10 ETH on the account, WETH built in, TUSD followed.
    void openOnEthereum()
    {
        startPanel();
        openWallet();
        await(state->_pickChain(QStringLiteral("ethereum")));
        owner = wallet().current()->key().ethereumAddress();
        dexChain->rpc("anvil_setBalance", {owner.toStdString(), test::toQuantity(test::ether() * 10)});
        TokenBook &tokens = tokensOf(*root);
        ASSERT_TRUE(waitFor([&] { return tokens.chainKey() == QStringLiteral("ethereum") && tokens.teLezen() == 0; }));
        ASSERT_TRUE(waitFor([&] { return find(QString::fromStdString(dex->weth)).has_value(); }));
        await(tokens.add(QString::fromStdString(dex->token)));
        await(state->_refresh());
    }

    std::optional<TokenInfo> find(const QString &address) const
    {
        for (const TokenInfo &t : tokensOf(*root).tokens())
            if (t.address == address.toLower())
                return t;
        return std::nullopt;
    }

    BigInt erc20(const std::string &token) const { return dex->balanceOf(token, owner.toLower().toStdString()); }

    bool landed(const QString &status, const char *prefix) const
    {
        if (!status.startsWith(QString::fromUtf8(prefix)))
            return false;
        const QString hash = status.mid(int(QString::fromUtf8(prefix).size())).section(u'\n', 0, 0);
        const json receipt = dexChain->receipt(hash.toStdString());
        return receipt.is_object() && receipt.value("status", "") == "0x1";
    }

    QString owner;
    // The built-in list of "ethereum" holds only WETH9 here.
    IngebouwdeTokensOverride table{IngebouwdeTabel{
        {QStringLiteral("ethereum"),
         {IngebouwdToken{QString::fromStdString(dex->weth), QStringLiteral("WETH"), QStringLiteral("weth")}}}}};

    static inline test::AnvilPeer *dexChain = nullptr;
    static inline test::UniswapOnAnvil *dex = nullptr;
};

TEST_F(WalletSheetsPeer, BuyThenSellWithAllowThenUnwrap)
{
    openOnEthereum();
    const QString tusd = QString::fromStdString(dex->token);

    // BUY from the coin market's choice: the quote is the quoters' best tier (PancakeSwap's deep
    // 2500 pool), and what arrives is at least the floor shown.
    state->openBuy(tusd.toLower());
    BuySheetState *buy = state->buySheetState();
    ASSERT_NE(buy, nullptr);
    EXPECT_FALSE(buy->verkoop());
    EXPECT_EQ(buy->_verpaktSymbool(), QStringLiteral("WETH"));
    buy->setAmount(QStringLiteral("0.5"));
    ASSERT_TRUE(waitFor([&] { return buy->hasQuote(); })) << buy->status().toStdString();
    EXPECT_EQ(buy->quote()->fee, 2500);
    EXPECT_EQ(buy->quote()->beurs, dex->pancake);
    const BigInt in("500000000000000000");
    for (const Beurs &b : {dex->uni, dex->pancake}) {
        for (int fee : b.fees) {
            try {
                const std::string answer = test::callHex(
                    dexChain->url(), b.quoter.toStdString(),
                    prijsData(in, tusd, fee, QString::fromStdString(dex->weth)).toStdString());
                EXPECT_LE(test::quantity(json("0x" + answer.substr(2, 64))), buy->quote()->uit) << fee;
            } catch (const std::exception &) {
                // a tier without a pool
            }
        }
    }
    const BigInt before = erc20(dex->token);
    const BigInt floor = buy->minimum();
    await(buy->_ruil());
    ASSERT_TRUE(landed(buy->status(), "sent — ")) << buy->status().toStdString();
    EXPECT_GE(erc20(dex->token) - before, floor);
    state->closeBuySheet();
    EXPECT_EQ(state->buySheetState(), nullptr);

    // SELL: the allowance is read at once (none yet), ALLOW approves exactly the amount, the SELL
    // button follows, then the swap gives WETH.
    await(tokensOf(*root).refresh(owner));
    const TokenInfo tusdInfo = *find(tusd);
    state->_openKopen(tusdInfo, true);
    BuySheetState *sell = state->buySheetState();
    ASSERT_NE(sell, nullptr);
    ASSERT_TRUE(waitFor([&] { return sell->allowance().has_value(); }));
    EXPECT_EQ(*sell->allowance(), BigInt(0));
    sell->setAmount(QStringLiteral("0.1"));
    ASSERT_TRUE(waitFor([&] { return sell->hasQuote(); })) << sell->status().toStdString();
    EXPECT_TRUE(sell->_eerstToestaan());
    await(sell->_toestaan());
    EXPECT_TRUE(landed(sell->status(), "allowed — ")) << sell->status().toStdString();
    const BigInt tenth("100000000000000000");
    ASSERT_TRUE(sell->allowance().has_value());
    EXPECT_EQ(*sell->allowance(), tenth);
    const std::string router = sell->quote()->beurs.router.toLower().toStdString();
    EXPECT_EQ(test::quantity(json("0x" + test::callHex(dexChain->url(), dex->token,
                                                       test::abiSelector("allowance(address,address)") +
                                                           test::abiAddress(owner.toLower().toStdString()) +
                                                           test::abiAddress(router))
                                             .substr(2, 64))),
              tenth);
    EXPECT_FALSE(sell->_eerstToestaan());
    const BigInt wethBefore = erc20(dex->weth);
    const BigInt sellFloor = sell->minimum();
    await(sell->_ruil());
    ASSERT_TRUE(landed(sell->status(), "sent — ")) << sell->status().toStdString();
    EXPECT_GE(erc20(dex->weth) - wethBefore, sellFloor);
    state->closeBuySheet();

    // UNWRAP from the token sheet: the whole WETH balance goes back into the coin.
    await(tokensOf(*root).refresh(owner));
    const BigInt wrapped = erc20(dex->weth);
    ASSERT_GT(wrapped, 0);
    state->_openToken(QString::fromStdString(dex->weth));
    TokenSheetState *sheet = state->tokenSheetState();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->magUitpakken());
    EXPECT_EQ(sheet->unwrapCaption(), QStringLiteral("UNWRAP TO ETH"));
    const BigInt coinBefore = dexChain->balance(owner);
    await(state->_pakUit(*find(QString::fromStdString(dex->weth))));
    EXPECT_TRUE(landed(state->status(), "unwrapped — ")) << state->status().toStdString();
    EXPECT_EQ(erc20(dex->weth), BigInt(0));
    EXPECT_GT(dexChain->balance(owner), coinBefore);

    // Nothing left: no transaction, the sheet's words.
    await(tokensOf(*root).refresh(owner));
    await(state->_pakUit(*find(QString::fromStdString(dex->weth))));
    EXPECT_EQ(state->status(), QStringLiteral("there is no WETH to unwrap"));
}

// A swap reads "sent" only once the chain confirmed it. The node takes a swap that its mining can
// still turn back (here the router turns into a contract that takes no call while the swap waits):
// the fee is paid and nothing is traded, and the sheet says so in amber. One the chain has not
// mined when the sheet stops waiting says that, also in amber. Whatever the outcome, AVAILABLE
// shows what the account holds on the chain afterwards.
TEST_F(WalletSheetsPeer, ASwapReadsSentOnlyOnceTheChainSaysSo)
{
    load();
    openWalletHere();
    await(model->_pickChain(QStringLiteral("ethereum")));
    owner = wallet().current()->key().ethereumAddress();
    dexChain->rpc("anvil_setBalance", {owner.toStdString(), test::toQuantity(test::ether() * 10)});
    TokenBook &tokens = tokensOf(*root);
    WAIT_FOR(tokens.chainKey() == QStringLiteral("ethereum") && tokens.teLezen() == 0, 60000);
    WAIT_FOR(find(QString::fromStdString(dex->weth)).has_value(), 60000);
    const QString tusd = QString::fromStdString(dex->token);
    await(tokens.add(tusd));
    await(model->_refresh());
    model->openBuy(tusd.toLower());
    settle();
    BuySheetState *buy = model->buySheetState();
    ASSERT_NE(buy, nullptr);
    ASSERT_TRUE(scene->shows(QStringLiteral("buySheet")));
    EXPECT_EQ(text("buyAvailableValue"), QStringLiteral("10.0000 ETH"));
    const auto onChain = [&] { return formatUnits(dexChain->balance(owner), 18, 4) + QStringLiteral(" ETH"); };
    const auto quote = [&](const char *amount) {
        buy->setAmount(QString::fromLatin1(amount));
        WAIT_FOR(buy->hasQuote() && !buy->_quoteDue(), 60000);
    };
    const auto press = [&] {
        scrollTo("buyAction", "buySheetFrameScroller");
        clickAt("buyAction");
    };
    const auto pending = [&] { return dexChain->rpc("txpool_status")["pending"] == "0x1"; };

    // Confirmed: "sent", in green, and AVAILABLE less what went.
    const BigInt before = erc20(dex->token);
    quote("0.5");
    press();
    WAIT_FOR(!buy->working() && buy->status().startsWith(QStringLiteral("sent — 0x")), 60000)
        << "; the sheet says " << buy->status().toStdString();
    EXPECT_TRUE(landed(buy->status(), "sent — "));
    EXPECT_TRUE(buy->statusGood());
    EXPECT_GT(erc20(dex->token), before);
    WAIT_FOR_EQ(text("buyAvailableValue"), onChain(), 60000);
    EXPECT_NE(text("buyAvailableValue"), QStringLiteral("10.0000 ETH"));

    // Taken by the node, turned back when mined (its router takes no call by then). Meanwhile
    // another payment left the account 7 ETH.
    quote("0.3");
    const std::string router = buy->quote()->beurs.router.toLower().toStdString();
    const json routerCode = dexChain->rpc("eth_getCode", {router, "latest"});
    const std::string refuser = test::deployContract(dexChain->url(), QStringLiteral("LogEmitter"));
    dexChain->rpc("evm_setAutomine", {false});
    press();
    WAIT_FOR(pending(), 60000);
    dexChain->rpc("anvil_setCode", {router, dexChain->rpc("eth_getCode", {refuser, "latest"})});
    dexChain->rpc("anvil_setBalance", {owner.toStdString(), test::toQuantity(test::ether() * 7)});
    dexChain->rpc("evm_mine");
    dexChain->rpc("anvil_setCode", {router, routerCode});
    dexChain->rpc("evm_setAutomine", {true});
    WAIT_FOR(!buy->working() && buy->status().startsWith(QStringLiteral("the swap failed on the chain: ")), 60000)
        << "; the sheet says " << buy->status().toStdString();
    EXPECT_EQ(buy->status().section(QStringLiteral(" — "), 0, 0),
              QStringLiteral("the swap failed on the chain: the fee was paid, your ETH did not move and no TUSD came"));
    const std::string reverted = buy->status().section(u' ', -1).toStdString();
    EXPECT_EQ(dexChain->receipt(reverted)["status"], "0x0");
    EXPECT_FALSE(buy->statusGood());
    EXPECT_LT(dexChain->balance(owner), test::ether() * 7);
    WAIT_FOR_EQ(text("buyAvailableValue"), onChain(), 60000);
    scene->screenshot(QStringLiteral("wallet_buy_turned_back_when_mined"));

    // Not mined while the sheet waits: said so, not "sent".
    BuySheetState::bonPogingen = 2;
    dexChain->rpc("evm_setAutomine", {false});
    quote("0.2");
    press();
    WAIT_FOR(!buy->working(), 60000);
    EXPECT_TRUE(pending());
    dexChain->rpc("evm_mine");
    dexChain->rpc("evm_setAutomine", {true});
    EXPECT_TRUE(buy->status().startsWith(
        QStringLiteral("sent, but the chain has not confirmed it yet — look at ACTIVITY in a moment before you try again (0x")))
        << buy->status().toStdString();
    EXPECT_FALSE(buy->statusGood());
    scene->screenshot(QStringLiteral("wallet_buy_not_confirmed_yet"));
}

TEST_F(WalletSheetsPeer, TokenSheetActionsOnThePanel)
{
    openOnEthereum();
    const QString tusd = QString::fromStdString(dex->token).toLower();
    // SEND: the token becomes the one to send and SEND shows.
    state->openToken(tusd);
    ASSERT_NE(state->tokenSheetState(), nullptr);
    EXPECT_FALSE(state->tokenSheetState()->magUitpakken());
    state->tokenSheetState()->send();
    QCoreApplication::processEvents();
    EXPECT_EQ(state->tokenSheetState(), nullptr);
    ASSERT_TRUE(state->sendToken().has_value());
    EXPECT_EQ(state->sendToken()->address, tusd);
    EXPECT_EQ(state->tabsNu().value(state->tab()), QStringLiteral("SEND"));
    // RECEIVE.
    state->openToken(tusd);
    state->tokenSheetState()->receive();
    EXPECT_EQ(state->tabsNu().value(state->tab()), QStringLiteral("RECEIVE"));
    // SELL opens the trade sheet on the sell side; HIDE stops following the token.
    state->openToken(tusd);
    state->tokenSheetState()->sell();
    ASSERT_NE(state->buySheetState(), nullptr);
    EXPECT_TRUE(state->buySheetState()->verkoop());
    state->closeBuySheet();
    state->openToken(tusd);
    state->tokenSheetState()->hide();
    ASSERT_TRUE(waitFor([&] { return !find(tusd).has_value(); }));
}

TEST_F(WalletSheetsPeer, SolanaTokenSheetHasNoTradingAndHidesNothing)
{
    startPanel();
    openWallet();
    // A mint of its own: names of mints are kept for the whole run.
    const QString mint = QStringLiteral("So11111111111111111111111111111111111111112");
    peers->solana.onResult("getBalance", {{"context", {{"slot", 1}}}, {"value", 5000000000LL}});
    peers->solana.holdsToken(mint, "2500000", 6);
    await(state->_pickChain(QStringLiteral("solana")));
    ASSERT_TRUE(waitFor([&] { return state->splTokens().size() == 1; }));

    state->openToken(mint);
    TokenSheetState *sheet = state->tokenSheetState();
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->magHandelen());
    EXPECT_FALSE(sheet->magUitpakken());
    EXPECT_EQ(sheet->balanceLine().section(u' ', 0, 0), QStringLiteral("2.500000"));
    sheet->hide();
    EXPECT_EQ(state->tokenSheetState(), nullptr);
    EXPECT_EQ(state->status(),
              QStringLiteral("this one comes straight off the chain — it is there whether the list shows it or not"));
    EXPECT_EQ(state->splTokens().size(), 1u);
    // No trading here: a buy asked for anyway opens nothing without an exchange's token list.
    state->openBuy(QStringLiteral("0x0000000000000000000000000000000000000001"));
    EXPECT_EQ(state->buySheetState(), nullptr);
}

TEST_F(WalletSheetsPeer, HeaderOpensTheChainsAndAccountsSheets)
{
    load();
    openWalletHere();
    tap("chainPicker");
    ASSERT_TRUE(scene->shows(QStringLiteral("chainsSheet")));
    EXPECT_EQ(text("familyTitle_eigen"), QStringLiteral("YOUR OWN CHAIN"));
    // Choosing a chain picks it in the book and closes the sheet.
    tap("familyHeader_utxo");
    tap("chainRow_bitcoin");
    ASSERT_TRUE(waitFor([&] { return model->chainName().compare(QStringLiteral("Bitcoin"), Qt::CaseInsensitive) == 0; }));
    settle();
    EXPECT_FALSE(scene->shows(QStringLiteral("chainsSheet")));
    scene->screenshot(QStringLiteral("wallet_panel_after_chain_choice"));

    tap("headerAccountArea");
    ASSERT_TRUE(scene->shows(QStringLiteral("accountsSheet")));
    EXPECT_TRUE(scene->shows(QStringLiteral("accountRow_0")));
    scene->screenshot(QStringLiteral("wallet_panel_accounts_sheet"));
    tap("accountRow_0");
    EXPECT_FALSE(scene->shows(QStringLiteral("accountsSheet")));
}

} // namespace
} // namespace qm

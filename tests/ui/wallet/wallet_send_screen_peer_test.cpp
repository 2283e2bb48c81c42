// The SEND tab as the user sees it, in the wallet panel against the real peers: on the own chain
// with an ordinary recipient while Tor is in use (the amber note) and with a private one, on an
// EVM chain with a followed token and the FOLLOW A TOKEN form with the chain's contracts, and on
// a Bitcoin-family chain after MAX. Each state is photographed into the screenshot folder.

#include "wallet_panel_screen_fixture.h"

#include "evm_fixture.h"
#include "test_contracts.h"
#include "wait.h"

#include "app/chain_feed.h"
#include "chain/chains.h"
#include "crypto/qm_address.h"
#include "crypto/stealth.h"
#include "crypto/units.h"
#include "wait.h"

namespace qm {
namespace {

using nlohmann::json;
using test::await;
using test::WalletPanelScreen;

class WalletSendScreen : public WalletPanelScreen {
protected:
    // Picks a chain the way the user does: the chain picker, the family, the chain's row.
    void pickOnSheet(const char *family, const QString &id)
    {
        tap("chainPicker");
        ASSERT_TRUE(scene->shows(QStringLiteral("chainsSheet")));
        const QString row = QStringLiteral("chainRow_") + id;
        if (!scene->shows(row))
            tap(family);
        tap(row.toLatin1().constData());
        WAIT_FOR(chainsOf().current().id() == id, 10000);
        settle();
    }

    // Clicks into a field of the panel and types into it, key by key.
    void typeInto(const char *field, const QString &typed)
    {
        tap(field);
        type(typed);
    }
};

TEST_F(WalletSendScreen, OwnChainOpenAndPrivateRecipients)
{
    peers->node.setResult("eth_getBalance", test::toQuantity(BigInt("2500000000000000000")));
    load();
    openWalletHere();
    feedSays({{"chainId", 79791}, {"minGasPrice", "1000000000"}});
    await(model->_refresh());
    overTheOnionFromHere();
    showTab(2);
    EXPECT_TRUE(scene->shows(QStringLiteral("sendTab")));
    EXPECT_FALSE(scene->shows(QStringLiteral("followForm")));
    EXPECT_EQ(text("whatHeadingText"), QStringLiteral("WHAT"));
    EXPECT_EQ(text("onlyCoinText"), QStringLiteral("Only QUEN so far — follow a token to send one."));
    EXPECT_EQ(text("sendToHint"), QStringLiteral("qmkm1… private, or qmk1… in the open"));
    EXPECT_EQ(text("sendAmountHint"), QStringLiteral("amount in QUEN"));
    EXPECT_EQ(text("availableLabel"), QStringLiteral("AVAILABLE"));
    EXPECT_EQ(text("availableValue"), QStringLiteral("2.5000 QUEN"));
    EXPECT_EQ(text("signAndSendText"), QStringLiteral("SIGN AND SEND"));
    EXPECT_EQ(text("signingNoteText"), QStringLiteral("Signing happens here, on this device. Only the signed bytes leave."));
    EXPECT_EQ(text("maxButton"), QStringLiteral("MAX"));
    EXPECT_EQ(text("recipientNoteText"), QStringLiteral("The checksum catches a mistyped character before the money is gone."));

    // An ordinary recipient over Tor: the amber note in place of the small text.
    model->setTo(WalletKey(SecretBytes(Bytes(32, 0x42))).displayAddress());
    settle();
    EXPECT_TRUE(scene->shows(QStringLiteral("torNote")));
    EXPECT_TRUE(text("torNoteText").startsWith(QStringLiteral("That is an ordinary address.")));
    EXPECT_FALSE(scene->shows(QStringLiteral("recipientNote")));
    model->max();
    settle();
    EXPECT_EQ(scene->find(QStringLiteral("sendAmountInput"))->property("text").toString(), QStringLiteral("2.5000"));
    scrollTo("whatHeading");
    scene->screenshot(QStringLiteral("wallet_send_own_chain_tor"));

    // A private recipient, in pink.
    const QString meta = StealthKeys::fromSeed(Bytes(64, 0x33), 0).metaAddress().encode();
    model->setTo(meta);
    settle();
    EXPECT_FALSE(scene->shows(QStringLiteral("torNote")));
    EXPECT_EQ(text("recipientNoteText"),
              QStringLiteral("A private address: this goes to a one-time address only the recipient can find."));
    EXPECT_EQ(scene->find(QStringLiteral("recipientNoteText"))->property("color").value<QColor>(), QColor(0xff, 0x5c, 0xb4));
    scrollTo("whatHeading");
    scene->screenshot(QStringLiteral("wallet_send_own_chain_private"));

    // A refusal shows in the status line under the tab.
    model->setAmount(QStringLiteral("abc"));
    model->send();
    ASSERT_TRUE(waitText("openStatusText", QStringLiteral("enter an amount")));
    ApiService::viaOnion = false;
    peers->node.setResult("eth_getBalance", std::nullopt);
}

TEST_F(WalletSendScreen, EvmChainWithATokenAndTheFollowForm)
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
    ASSERT_EQ(model->status(), QStringLiteral("now following LUSD"));

    // The feed knows two contracts besides the followed token.
    const std::string first = "0x00000000000000000000000000000000000c0de1";
    const std::string second = "0x00000000000000000000000000000000000c0de2";
    peers->node.setAccounts(json::array({{{"address", first}, {"codeSize", 2048}},
                                         {{"address", token}, {"codeSize", 900}},
                                         "not an account",
                                         {{"address", "0x00000000000000000000000000000000000c0de3"}},
                                         {{"address", second}, {"codeSize", 77}},
                                         {{"codeSize", 5}},
                                         {{"address", "0x00000000000000000000000000000000000c0de4"}, {"codeSize", 0}}}));
    feedSays({{"chainId", 79791}, {"minGasPrice", "1000000000"}});

    showTab(2);
    WAIT_FOR(model->availableText() != QStringLiteral("— ETH"), 20000);
    model->setFollowToken(true);
    settle();
    EXPECT_TRUE(scene->shows(QStringLiteral("followForm")));
    EXPECT_EQ(text("followHeadingText"), QStringLiteral("FOLLOW A TOKEN"));
    // The field takes this chain's form; the own node's contracts are no chips here: on Anvil the
    // same 20 bytes are somebody else's contract, or nobody's.
    EXPECT_EQ(text("tokenContractHint"), QStringLiteral("contract address 0x… on Anvil"));
    EXPECT_EQ(text("addTokenButtonText"), QStringLiteral("ADD"));
    EXPECT_EQ(text("cancelFollowButtonText"), QStringLiteral("CANCEL"));
    EXPECT_FALSE(scene->shows(QStringLiteral("contractsIntro")));
    EXPECT_EQ(text("contractChip0Text"), QStringLiteral("<no item contractChip0Text>"));
    EXPECT_EQ(text("whatChip0Text"), QStringLiteral("ETH"));
    EXPECT_EQ(text("whatChip1Text"), QStringLiteral("LUSD"));
    EXPECT_EQ(text("sendToHint"), QStringLiteral("0x… address on Anvil"));
    EXPECT_EQ(text("availableValue"), QStringLiteral("4.2000 ETH"));
    tap("whatChip1");
    settle();
    EXPECT_EQ(text("sendAmountHint"), QStringLiteral("amount in LUSD"));
    EXPECT_EQ(text("availableValue"), QStringLiteral("12.345678 LUSD"));
    scrollTo("followHeading");
    scene->screenshot(QStringLiteral("wallet_send_evm_tokens"));

    model->setFollowToken(false);
    settle();
    EXPECT_FALSE(scene->shows(QStringLiteral("followForm")));

    // On the own chain the chips are the contracts its node knows, in its qmk1 form (LUSD is
    // followed on Anvil, not here); a contract without code is left out. A chip puts its contract
    // into the form.
    await(model->_pickChain(QStringLiteral("quenmark")));
    showTab(2);
    model->setFollowToken(true);
    settle();
    EXPECT_EQ(text("tokenContractHint"), QStringLiteral("contract address qmk1…"));
    EXPECT_EQ(text("contractsIntroText"), QStringLiteral("Contracts this chain knows about:"));
    EXPECT_EQ(text("contractChip0Text"), shortAddress(QString::fromStdString(first)));
    EXPECT_EQ(text("contractChip1Text"), shortAddress(QString::fromStdString(token)));
    EXPECT_EQ(text("contractChip2Text"), shortAddress(QString::fromStdString(second)));
    EXPECT_EQ(text("contractChip3Text"), QStringLiteral("<no item contractChip3Text>"));
    tap("contractChip2");
    settle();
    EXPECT_EQ(model->tokenAddress(), toDisplayAddress(QString::fromStdString(second)));
    scrollTo("followHeading");
    scene->screenshot(QStringLiteral("wallet_send_own_chain_contracts"));
}

TEST_F(WalletSendScreen, BitcoinFamilyAfterMax)
{
    load();
    openWalletHere();
    await(model->_pickChain(QStringLiteral("bitcoin")));
    const QString own = *model->_adresVoor(chainsOf().current());
    peers->esplora.on("GET", QStringLiteral("/api/address/") + own,
                      R"({"chain_stats":{"funded_txo_sum":65000,"spent_txo_sum":0},"mempool_stats":{}})");
    peers->esplora.on("GET", QStringLiteral("/api/address/") + own + QStringLiteral("/utxo"),
                      R"([{"txid":"3333333333333333333333333333333333333333333333333333333333333333","vout":1,"value":40000,"status":{"confirmed":true}},
                          {"txid":"4444444444444444444444444444444444444444444444444444444444444444","vout":0,"value":25000,"status":{"confirmed":true}}])");
    peers->esplora.on("GET", QStringLiteral("/api/fee-estimates"), R"({"6":4})");
    await(model->_refresh());
    showTab(2);
    EXPECT_EQ(text("onlyCoinText"), QStringLiteral("Only BTC here — this chain has no tokens."));
    EXPECT_EQ(text("sendToHint"), QStringLiteral("bc1… address"));
    EXPECT_EQ(text("availableValue"), QStringLiteral("0.00065000 BTC"));
    model->setTo(QStringLiteral("bc1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3qccfmv3"));
    tap("maxButton");
    WAIT_FOR(model->amount().startsWith(QStringLiteral("0.000")), 20000);
    settle();
    EXPECT_EQ(scene->find(QStringLiteral("sendAmountInput"))->property("text").toString(), model->amount());
    EXPECT_TRUE(scene->shows(QStringLiteral("recipientNote")));
    scrollTo("whatHeading");
    scene->screenshot(QStringLiteral("wallet_send_bitcoin"));
}

// An address typed on one chain is never sent to on another: an Ethereum address left in TO when
// the user went back to the own chain names an account there that this key never reaches, and so
// does this key's Ethereum address typed there anew. A raw 0x address typed on the own chain goes
// only once confirmed in the own chain's form.
TEST_F(WalletSendScreen, ARecipientBelongsToTheChainItWasTypedFor)
{
    load();
    openWalletHere();
    feedSays({{"chainId", 79791}, {"minGasPrice", "1000000000"}});
    const WalletKey key = model->walletObject()->current()->key();
    peers->node.aliasSender(key.address(), key.ethereumAddress());
    for (const QString &holder : {key.address(), key.ethereumAddress()})
        peers->node.anvil()->rpc("anvil_setBalance", {holder.toStdString(), test::toQuantity(BigInt("5000000000000000000"))});
    await(chainsOf().voegToe(31337, QStringLiteral("Anvil"), peers->evm.url(), QStringLiteral("ETH")));

    // On the EVM chain, the user's own Ethereum address typed into TO, with an amount.
    pickOnSheet("familyHeader_evm", QStringLiteral("eigen-31337"));
    showTab(2);
    const QString ethereum = key.ethereumAddress();
    typeInto("sendToInput", ethereum);
    typeInto("sendAmountInput", QStringLiteral("0.5"));
    ASSERT_EQ(model->to(), ethereum);

    // Back on the own chain the field still holds it, and SIGN AND SEND refuses in words.
    pickOnSheet("familyHeader_eigen", QStringLiteral("quenmark"));
    showTab(2);
    EXPECT_EQ(scene->find(QStringLiteral("sendToInput"))->property("text").toString(), ethereum);
    tap("signAndSend");
    ASSERT_TRUE(waitText("openStatusText", QStringLiteral("that recipient was entered for Anvil — enter it again for "
                                                          "Quen Mark; nothing was sent")))
        << text("openStatusText").toStdString();
    EXPECT_EQ(peers->node.count("eth_sendRawTransaction"), 0);
    EXPECT_FALSE(model->promptOpen());
    scene->screenshot(QStringLiteral("wallet_send_recipient_of_another_chain"));

    // Typed again on the own chain, it is still this account's address on Ethereum, out of its
    // reach here: refused in words, nothing signed.
    tap("sendToInput");
    QTest::keyClick(scene->window(), Qt::Key_A, Qt::ControlModifier);
    type(ethereum);
    ASSERT_EQ(model->to(), ethereum);
    tap("signAndSend");
    ASSERT_TRUE(waitText("openStatusText", QStringLiteral("that is the Ethereum address of your account ")
                                               + wallet().current()->name()
                                               + QStringLiteral(": coin sent to it on Quen Mark cannot be reached — "
                                                                "there that account is ")
                                               + key.displayAddress()))
        << text("openStatusText").toStdString();
    EXPECT_FALSE(model->promptOpen());
    EXPECT_EQ(peers->node.count("eth_sendRawTransaction"), 0);

    // A raw 0x address of this chain is shown in the own chain's form and waits for a yes: Cancel
    // sends nothing.
    const QString raw = WalletKey(SecretBytes(Bytes(32, 0x42))).address();
    tap("sendToInput");
    QTest::keyClick(scene->window(), Qt::Key_A, Qt::ControlModifier);
    type(raw);
    tap("signAndSend");
    WAIT_FOR(model->promptOpen(), 10000);
    settle();
    EXPECT_EQ(text("promptTitle"), QStringLiteral("Send on Quen Mark to a 0x address?"));
    EXPECT_TRUE(text("promptExplanation").contains(toDisplayAddress(raw)));
    EXPECT_EQ(text("promptSaveText"), QStringLiteral("SEND"));
    scene->screenshot(QStringLiteral("wallet_send_raw_hex_confirm"));
    clickAt("promptCancel");
    ASSERT_TRUE(waitText("openStatusText", QStringLiteral("nothing was sent")));
    EXPECT_EQ(peers->node.count("eth_sendRawTransaction"), 0);

    // Confirmed, it goes, to the address the user saw.
    tap("signAndSend");
    WAIT_FOR(model->promptOpen(), 10000);
    settle();
    clickAt("promptSave");
    WAIT_FOR(model->status().startsWith(QStringLiteral("sent — 0x")), 20000)
        << model->status().toStdString();
    EXPECT_EQ(peers->node.anvil()->balance(raw), BigInt("500000000000000000"));
    EXPECT_EQ(peers->node.count("eth_sendRawTransaction"), 1);
}

// A plain coin send to a contract address on an EVM chain goes with the gas the chain estimates for
// that very call: WETH takes the coin on receiving (more than a transfer's 21000) and counts it. A
// contract that takes no coin is refused before anything is signed. And a send the chain turns
// back when it is mined (the contract changed after the estimate) says so: the fee is gone, the
// coin stayed, and it never reads "sent".
TEST_F(WalletSendScreen, ACoinSendToAContractFollowsTheChain)
{
    struct Restore {
        ~Restore()
        {
            WalletPanelState::receiptWaitMs = 2000;
            WalletPanelState::receiptPolls = 15;
            WalletPanelState::evmBalanceMs = 12000;
        }
    } restore;
    // The balance's own clock stays out of it: what AVAILABLE shows after a send is the send's own read.
    WalletPanelState::evmBalanceMs = 3600000;
    // A receipt is waited for until the test's own wait gives up, however slowly anvil mines.
    WalletPanelState::receiptWaitMs = 50;
    WalletPanelState::receiptPolls = 1000000;
    load();
    openWalletHere();
    await(chainsOf().voegToe(31337, QStringLiteral("Anvil"), peers->evm.url(), QStringLiteral("ETH")));
    pickOnSheet("familyHeader_evm", QStringLiteral("eigen-31337"));
    showTab(2);
    const QString from = *model->_adresVoor(chainsOf().current());
    peers->evm.rpc("anvil_setBalance", {from.toStdString(), test::toQuantity(BigInt("4200000000000000000"))});
    const QString url = peers->evm.url();
    const std::string weth = test::deployContract(url, QStringLiteral("WETH9"));
    const std::string refuser = test::deployContract(url, QStringLiteral("LogEmitter"));
    const BigInt half("500000000000000000");
    const auto sendHalfTo = [&](const std::string &to) {
        tap("sendToInput");
        QTest::keyClick(scene->window(), Qt::Key_A, Qt::ControlModifier);
        type(QString::fromStdString(to));
        tap("sendAmountInput");
        QTest::keyClick(scene->window(), Qt::Key_A, Qt::ControlModifier);
        type(QStringLiteral("0.5"));
        tap("signAndSend");
    };
    const auto wrapped = [&] {
        return test::callHex(url, weth, test::abiSelector("balanceOf(address)") + test::abiAddress(from.toLower().toStdString()));
    };
    const auto nonce = [&] { return peers->evm.rpc("eth_getTransactionCount", {from.toStdString(), "latest"}); };

    // To WETH: sent, with room above 21000, and the coin counted there.
    sendHalfTo(weth);
    WAIT_FOR(model->status().startsWith(QStringLiteral("sent — 0x")), 60000);
    const std::string hash = model->status().section(u' ', -1).toStdString();
    const json tx = peers->evm.rpc("eth_getTransactionByHash", {hash});
    EXPECT_GT(BigInt(tx["gas"].get<std::string>()), BigInt(21000));
    EXPECT_EQ(peers->evm.rpc("eth_getTransactionReceipt", {hash})["status"], "0x1");
    EXPECT_EQ(wrapped(), "0x" + test::abiWord(half));
    EXPECT_TRUE(model->to().isEmpty());
    scene->screenshot(QStringLiteral("wallet_send_coin_to_a_contract"));

    // To a contract that takes no coin: refused in words, nothing signed.
    const json nonceBefore = nonce();
    sendHalfTo(refuser);
    WAIT_FOR(model->status().startsWith(QStringLiteral("that address is a contract, and the chain says it would refuse "
                                                       "this ETH (")),
             60000);
    EXPECT_TRUE(model->status().endsWith(QStringLiteral(") — nothing was sent, and no fee was paid")))
        << model->status().toStdString();
    EXPECT_EQ(text("openStatusText"), model->status());
    EXPECT_EQ(nonce(), nonceBefore);
    EXPECT_EQ(peers->evm.balance(QString::fromStdString(refuser)), BigInt(0));
    scene->screenshot(QStringLiteral("wallet_send_coin_refused_by_a_contract"));

    // Estimated against WETH, but WETH takes no coin any more by the time it is mined.
    peers->evm.rpc("evm_setAutomine", {false});
    sendHalfTo(weth);
    WAIT_FOR(peers->evm.rpc("txpool_status")["pending"] == "0x1", 60000);
    peers->evm.rpc("anvil_setCode", {weth, peers->evm.rpc("eth_getCode", {refuser, "latest"})});
    // Meanwhile another payment left the account 3 ETH.
    peers->evm.rpc("anvil_setBalance", {from.toStdString(), test::toQuantity(BigInt("3000000000000000000"))});
    peers->evm.rpc("evm_mine");
    peers->evm.rpc("evm_setAutomine", {true});
    WAIT_FOR(model->status().startsWith(QStringLiteral("the send failed on the chain: the fee was paid, the ETH did not "
                                                       "move — 0x")),
             60000);
    const std::string reverted = model->status().section(u' ', -1).toStdString();
    EXPECT_EQ(peers->evm.rpc("eth_getTransactionReceipt", {reverted})["status"], "0x0");
    EXPECT_EQ(peers->evm.balance(QString::fromStdString(weth)), half);
    EXPECT_EQ(model->to(), QString::fromStdString(weth));
    EXPECT_FALSE(model->busy());
    // AVAILABLE is read again all the same: what the account holds now, the fee gone.
    EXPECT_LT(peers->evm.balance(from), BigInt("3000000000000000000"));
    WAIT_FOR_EQ(text("availableValue"), formatUnits(peers->evm.balance(from), 18, 4) + QStringLiteral(" ETH"), 60000);
    scene->screenshot(QStringLiteral("wallet_send_coin_turned_back_when_mined"));
}

} // namespace
} // namespace qm

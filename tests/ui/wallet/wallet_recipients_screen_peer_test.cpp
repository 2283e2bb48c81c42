// Every field of the wallet where a typed or pasted text names an own-chain account, used as the
// user does through the panel's screen against the real peers: another chain's address is refused
// in words before anything is signed, and a raw 0x address is asked about first, in its qmk1 form,
// by a question of yes or no that nothing typed can turn into another recipient.

#include "wallet_panel_screen_fixture.h"

#include "claim_card_model.h"
#include "spel_dialogen.h"
#include "stealth_ruza_kaart_state.h"

#include "../../core/migration/claim_tree.h"
#include "evm_fixture.h"
#include "test_contracts.h"
#include "wait.h"

#include "app/chain_feed.h"
#include "app/stores.h"
#include "crypto/evm_address.h"
#include "crypto/qm_address.h"
#include "wallet/pool_book.h"
#include "wallet/pool_ffi.h"

#include <QClipboard>
#include <QGuiApplication>

#include <functional>

namespace qm {
namespace {

using nlohmann::json;
using test::await;
using test::WalletPanelScreen;

class WalletRecipientFields : public WalletPanelScreen {
protected:
    WalletRecipientFields()
    {
        Config c = peers->config();
        c.poolLibrary = QStringLiteral(QM_POOL_LIB);
        useConfig.reset();
        useConfig.emplace(c);
        PoolNative::_vergeet();
    }
    ~WalletRecipientFields() override { PoolNative::_vergeet(); }

    // Clicks into a field of the panel and types over what it holds, key by key.
    void typeOver(const char *field, const QString &typed)
    {
        tap(field);
        QTest::keyClick(scene->window(), Qt::Key_A, Qt::ControlModifier);
        type(typed);
    }

    // Waits for the prompt of this title, types the answer into its field and saves it.
    void answer(const QString &title, const QString &typed)
    {
        WAIT_FOR(model->promptOpen() && model->promptTitle() == title, 10000);
        scene->settle();
        type(typed);
        clickAt("promptSave");
    }

    // Sends what the SEND tab is on (the coin or a token, by its chip when there are tokens) to a
    // recipient typed there.
    void sendTo(const char *what, const QString &to, const QString &amount)
    {
        if (!scene->shows(QStringLiteral("sendTab")))
            showTab(2);
        if (what)
            tap(what);
        typeOver("sendToInput", to);
        typeOver("sendAmountInput", amount);
        tap("signAndSend");
    }

    int signedAndSent() const { return peers->node.count("eth_sendRawTransaction"); }
};

// One row per field: an Ethereum address (the account's own, as the wallet shows it on an EVM
// chain, or somebody's in Ethereum's checksummed case) is refused in words with nothing signed,
// and a raw 0x address is asked about before anything else happens.
TEST_F(WalletRecipientFields, AnotherChainsAddressIsRefusedAndARaw0xIsAskedAboutFirst)
{
    load();
    openWalletHere();
    ASSERT_NE(PoolNative::instance(), nullptr) << PoolNative::laadFout().value_or(QString()).toStdString();
    feedSays({{"chainId", 79791}, {"height", 95}, {"minGasPrice", "1000000000"}, {"potTellerVanaf", 90}});
    const Account me = *wallet().current();

    // A token of the own chain, followed, with a balance to send from; a note in the pot.
    const std::string token = test::deployContract(
        peers->node.anvil()->url(), QStringLiteral("TestToken"),
        test::abiWord(BigInt(96)) + test::abiWord(BigInt(160)) + test::abiWord(BigInt(6)) + test::abiWord(BigInt(4))
            + "5465737400000000000000000000000000000000000000000000000000000000" + test::abiWord(BigInt(3))
            + "5453540000000000000000000000000000000000000000000000000000000000");
    test::transact(peers->node.anvil()->url(), token,
                   test::abiSelector("mint(address,uint256)") + test::abiAddress(me.address().toLower().toStdString())
                       + test::abiWord(BigInt(5000000)));
    model->setTokenAddress(toDisplayAddress(QString::fromStdString(token)));
    await(model->_addToken());
    ASSERT_EQ(model->status(), QStringLiteral("now following TST"));
    ASSERT_EQ(model->_tokensNu().size(), 1u);
    WAIT_FOR(model->_saldoVan(model->_tokensNu()[0]) == 5000000, 20000);
    poolOf(*root).onthoud(OwnedNote(1'000'000, SecretBytes(Bytes(32, 0x31)), Bytes(32, 0x32), 7));

    const QString mine = me.key().ethereumAddress();
    const QString mineRefused = QStringLiteral("that is the Ethereum address of your account ") + me.name()
        + QStringLiteral(": coin sent to it on Quen Mark cannot be reached — there that account is ") + me.displayAddress();
    const QString weth = QStringLiteral("0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756Cc2");
    const QString raw = WalletKey(SecretBytes(Bytes(32, 0x42))).address();
    ASSERT_EQ(raw, raw.toLower());

    const auto onPrivate = [&] {
        if (!ApiService::viaOnion)
            overTheOnionFromHere();
        if (!scene->shows(QStringLiteral("poolTab")))
            showTab(4);
        ASSERT_TRUE(scene->shows(QStringLiteral("poolTab")));
    };
    const struct Field {
        const char *name;
        bool ownEthereum;        // types the account's own Ethereum address, else a checksummed one
        std::function<void(const QString &)> enter;
        const char *status;      // where the panel says it
        QString question;        // asked about a raw 0x; none where no address can be paid
        QString declined;        // said on a no (or, without a question, for a raw 0x)
    } fields[] = {
        {"SEND, the coin", true, [&](const QString &to) { sendTo("whatChip0", to, QStringLiteral("0.5")); }, "openStatusText",
         QStringLiteral("Send on Quen Mark to a 0x address?"), QStringLiteral("nothing was sent")},
        {"SEND, a token", false, [&](const QString &to) { sendTo("whatChip1", to, QStringLiteral("1")); }, "openStatusText",
         QStringLiteral("Send on Quen Mark to a 0x address?"), QStringLiteral("nothing was sent")},
        {"FOLLOW A TOKEN", false,
         [&](const QString &contract) {
             model->setFollowToken(true);
             scene->settle();
             typeOver("tokenContractInput", contract);
             tap("addTokenButton");
         },
         "openStatusText", QStringLiteral("Follow a token at a 0x address?"), QStringLiteral("no token was followed")},
        {"TAKE QUEN OUT", true,
         [&](const QString &to) {
             onPrivate();
             tap("takeOutButton");
             answer(QStringLiteral("Take out"), QStringLiteral("1"));
             answer(QStringLiteral("Where to?"), to);
         },
         "poolStatusText", QStringLiteral("Take out to a 0x address?"), QStringLiteral("nothing was taken out")},
        {"PAY FROM THE POOL", false,
         [&](const QString &to) {
             onPrivate();
             tap("payButton");
             answer(QStringLiteral("Pay privately"), to);
             answer(QStringLiteral("Pay"), QStringLiteral("0.1"));
         },
         "poolStatusText", QString(),
         QStringLiteral("that is an address, not a chat id. A private payment goes to a person — that is what keeps an "
                        "address off the chain. To send pool money to an address, use TAKE QUEN OUT instead.")},
    };
    int row = 0;
    for (const Field &field : fields) {
        SCOPED_TRACE(field.name);
        ++row;
        const QString typed = field.ownEthereum ? mine : weth;
        const QString words = field.ownEthereum ? mineRefused : ethereumFormRefusal();
        field.enter(typed);
        WAIT_FOR_EQ(model->status(), words, 20000);
        scene->settle();
        EXPECT_EQ(text(field.status), words);
        EXPECT_FALSE(model->promptOpen());
        EXPECT_EQ(signedAndSent(), 0);

        field.enter(raw);
        if (field.question.isEmpty()) {
            WAIT_FOR_EQ(model->status(), field.declined, 20000);
            EXPECT_FALSE(model->promptOpen());
            continue;
        }
        // The question first: the address in its own chain's form, and no field to change it in.
        WAIT_FOR(model->promptOpen(), 10000);
        scene->settle();
        EXPECT_EQ(text("promptTitle"), field.question);
        EXPECT_FALSE(scene->shows(QStringLiteral("promptField")));
        EXPECT_TRUE(text("promptExplanation").contains(toDisplayAddress(raw))) << text("promptExplanation").toStdString();
        EXPECT_EQ(signedAndSent(), 0);
        scene->screenshot(QStringLiteral("wallet_recipient_question_%1").arg(row));
        clickAt("promptCancel");
        WAIT_FOR_EQ(model->status(), field.declined, 10000);
        EXPECT_EQ(signedAndSent(), 0);
    }
    EXPECT_EQ(model->_tokensNu().size(), 1u);
    ApiService::viaOnion = false;
}

// The question about a raw 0x address shows the address and asks yes or no. The user writes
// another address over it and says yes: the coin goes to the address the question showed.
TEST_F(WalletRecipientFields, TheQuestionCannotBeEditedIntoAnotherRecipient)
{
    load();
    openWalletHere();
    feedSays({{"chainId", 79791}, {"minGasPrice", "1000000000"}});
    const WalletKey key = wallet().current()->key();
    peers->node.aliasSender(key.address(), key.ethereumAddress());
    for (const QString &holder : {key.address(), key.ethereumAddress()})
        peers->node.anvil()->rpc("anvil_setBalance", {holder.toStdString(), test::toQuantity(BigInt("5000000000000000000"))});
    const QString shown = WalletKey(SecretBytes(Bytes(32, 0x42))).address();
    const QString other = WalletKey(SecretBytes(Bytes(32, 0x43))).address();

    sendTo(nullptr, shown, QStringLiteral("0.5"));
    WAIT_FOR(model->promptOpen(), 10000);
    settle();
    EXPECT_EQ(text("promptTitle"), QStringLiteral("Send on Quen Mark to a 0x address?"));
    EXPECT_FALSE(scene->shows(QStringLiteral("promptField")));
    // Whatever the user tries to write, where a field was or through the model's text.
    QTest::keyClick(scene->window(), Qt::Key_A, Qt::ControlModifier);
    type(other);
    model->setDialogText(other);
    clickAt("promptSave");
    WAIT_FOR(model->status().startsWith(QStringLiteral("sent — 0x")), 20000);
    EXPECT_EQ(signedAndSent(), 1);
    EXPECT_EQ(peers->node.anvil()->balance(shown), BigInt("500000000000000000"));
    EXPECT_EQ(peers->node.anvil()->balance(other), BigInt(0));
}

// Every field where an address of evmd or another EVM chain is typed reads it the same way: the
// checksummed form passes, the same address with the case of one letter changed is refused (a
// character of it was changed), and the own chain's qmk1 form of the same bytes is refused in the
// field's words. Every address of the wallet the user sees or copies on an EVM chain is in that
// checksummed form, so that the own chain's fields tell it from theirs: the RECEIVE address of an
// EVM chain, copied and typed into TAKE QUEN OUT, is refused there as Ethereum's.
TEST_F(WalletRecipientFields, EveryEvmFieldTakesTheChecksummedFormOnly)
{
    // evmd, which the claim asks once its address was taken, answers nowhere here.
    Config c = Config::current();
    c.evmdPublicUrl = QStringLiteral("http://127.0.0.1:%1/").arg(test::closedPort());
    useConfig.reset();
    useConfig.emplace(c);
    load();
    openWalletHere();
    ASSERT_NE(PoolNative::instance(), nullptr) << PoolNative::laadFout().value_or(QString()).toStdString();
    feedSays({{"chainId", 79791}, {"height", 95}, {"minGasPrice", "1000000000"}, {"potTellerVanaf", 90}});
    poolOf(*root).onthoud(OwnedNote(1'000'000, SecretBytes(Bytes(32, 0x31)), Bytes(32, 0x32), 7));
    await(chainsOf().voegToe(31337, QStringLiteral("Anvil"), peers->evm.url(), QStringLiteral("ETH")));
    await(model->_pickChain(QStringLiteral("eigen-31337")));
    settle();

    const QString weth = QStringLiteral("0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756Cc2");
    ASSERT_EQ(evmChecksumAddress(hexToBytes(weth.mid(2).toLower())), weth);
    QString flipped = weth;
    flipped[2] = flipped[2].toLower();
    const QString qmk = toDisplayAddress(weth.toLower());
    const QString anvilForm = QStringLiteral("on Anvil an address is 0x followed by 40 hex characters");
    const auto panelSays = [&] {
        EXPECT_TRUE(qm::test::waitUntil([&] { return WalletPanelState::lopend() == 0 && !model->busy(); }, 30000));
        scene->settle();
        return model->status();
    };
    test::ClaimTree tree = test::buildClaimTree({{wallet().current()->key().address(), BigInt(1)}});
    const QString snapshot = QString::fromStdString(test::claimDocument(tree.root, {{wallet().current()->key().address(), BigInt(1)}}, tree.proofs));

    const struct Field {
        const char *name;
        std::function<QString(const QString &)> enter;   // types the address, acts, and gives what the field says
        QString ownChainForm;                               // said for the qmk1 form
        QString checksum;                                   // said for a changed capital
        std::optional<QString> passes;                      // said once the address was taken; none: anything else
    } fields[] = {
        {"SEND on an EVM chain",
         [&](const QString &to) {
             sendTo(nullptr, to, QStringLiteral("0"));
             return panelSays();
         },
         ownChainFormRefusal(), checksumRefusal(), QStringLiteral("enter an amount")},
        {"FOLLOW A TOKEN on an EVM chain",
         [&](const QString &contract) {
             if (!model->followToken()) {
                 model->setFollowToken(true);
                 scene->settle();
             }
             typeOver("tokenContractInput", contract);
             tap("addTokenButton");
             return panelSays();
         },
         ownChainFormRefusal(), checksumRefusal(), std::nullopt},
        {"the payee of a payment in the games",
         [&](const QString &to) {
             SpelBetalingVraag asked(QStringLiteral("NEW PAYMENT"), QStringLiteral("pay to"), std::nullopt);
             asked.setAdres(to);
             asked.setBedrag(QStringLiteral("1"));
             asked.volgende();
             return asked.fout();
         },
         QStringLiteral("address: ") + ownChainFormRefusal(), QStringLiteral("address: ") + checksumRefusal(), QString()},
        {"SEND IT ON of the ERC-5564 card",
         [&](const QString &to) {
             StealthRuzaKaartState card;
             card.use(&wallet(), root->api());
             card.setDoorNaar(to);
             QCoro::Task<> sending = card._doorsturen(Erc5564Vondst{});
             QString said;
             EXPECT_TRUE(qm::test::waitUntil([&] { return card.confirmOpen() || !card.melding().isEmpty(); }, 20000));
             if (card.confirmOpen()) {
                 said = QStringLiteral("asked");
                 card.answerConfirm(false);
             } else {
                 said = card.melding();
             }
             await(std::move(sending));
             return said;
         },
         ownChainFormRefusal(), checksumRefusal(), QStringLiteral("asked")},
        {"the market's address on evmd",
         [&](const QString &address) {
             MarktBaanModel lane;
             EXPECT_TRUE(qm::test::waitUntil([&] { return !lane.address().isEmpty(); }, 10000));
             lane.setAddress(address);
             lane.onRuza();
             EXPECT_TRUE(qm::test::waitUntil([&] { return !lane.status().isEmpty(); }, 10000));
             const QString said = lane.status();
             lane.onQmNode();
             EXPECT_TRUE(qm::test::waitUntil([&] { return lane.lane() == QLatin1String("qm-node"); }, 10000));
             return said;
         },
         ownChainFormRefusal(), checksumRefusal(),
         QStringLiteral("the market now reads evmd at ") + weth + QStringLiteral(" \u2014 open the MARKET tab")},
        {"the contract of the balance claim",
         [&](const QString &contract) {
             ClaimCardModel card;
             card.use(&wallet(), root->api());
             card.setSnapshot(snapshot);
             card.setContract(contract);
             card.check();
             EXPECT_TRUE(qm::test::waitUntil([&] { return !card.busy(); }, 30000));
             return card.status();
         },
         QStringLiteral("that is not a contract address (0x + 40 hex)"), checksumRefusal(), std::nullopt},
    };
    const QStringList refusals{ownChainFormRefusal(), checksumRefusal(), anvilForm};
    for (const Field &field : fields) {
        SCOPED_TRACE(field.name);
        EXPECT_EQ(field.enter(qmk), field.ownChainForm);
        EXPECT_EQ(field.enter(flipped), field.checksum);
        const QString taken = field.enter(QStringLiteral(" ") + weth);
        if (field.passes)
            EXPECT_EQ(taken, *field.passes);
        for (const QString &refusal : refusals)
            EXPECT_FALSE(taken.endsWith(refusal)) << taken.toStdString();
        // One case throughout carries no checksum: taken as it is.
        if (field.passes)
            EXPECT_EQ(field.enter(weth.toLower()), *field.passes);
    }
    EXPECT_EQ(peers->evm.rpc("eth_getTransactionCount", {wallet().current()->key().ethereumAddress().toStdString(), "latest"}),
              "0x0");

    // What the wallet shows and copies of its own address on the EVM chain.
    const QString mine = evmChecksumAddress(hexToBytes(wallet().current()->key().ethereumAddress().mid(2).toLower()));
    ASSERT_TRUE(inEthereumCase(mine));
    EXPECT_EQ(model->ketenAdresLeesbaar(), mine);
    EXPECT_EQ(text("headerAddress"), WalletPanelState::kortAdres(mine));
    showTab(3);
    ASSERT_TRUE(scene->shows(QStringLiteral("receiveTab")));
    EXPECT_EQ(scene->find(QStringLiteral("openQr"))->property("text").toString(), mine);
    QGuiApplication::clipboard()->clear();
    tap("copyAddressButton");
    WAIT_FOR_EQ(QGuiApplication::clipboard()->text(), mine, 10000);
    scene->screenshot(QStringLiteral("wallet_receive_evm_checksummed"));
    StealthRuzaKaartState card;
    card.use(&wallet(), root->api());
    EXPECT_EQ(card.doorNaar(), mine);

    // Copied from RECEIVE there and typed into TAKE QUEN OUT on the own chain: Ethereum's form.
    await(model->_pickChain(QStringLiteral("quenmark")));
    settle();
    if (!ApiService::viaOnion)
        overTheOnionFromHere();
    showTab(4);
    tap("takeOutButton");
    answer(QStringLiteral("Take out"), QStringLiteral("0.1"));
    answer(QStringLiteral("Where to?"), QGuiApplication::clipboard()->text());
    WAIT_FOR_EQ(model->status(), ethereumFormRefusal(), 20000);
    EXPECT_FALSE(model->promptOpen());
    EXPECT_EQ(signedAndSent(), 0);
    ApiService::viaOnion = false;
}

} // namespace
} // namespace qm

// Every field of the wallet where a typed or pasted text names an own-chain account, used as the
// user does through the panel's screen against the real peers: another chain's address is refused
// in words before anything is signed, and a raw 0x address is asked about first, in its qmk1 form,
// by a question of yes or no that nothing typed can turn into another recipient.

#include "wallet_panel_screen_fixture.h"

#include "evm_fixture.h"
#include "test_contracts.h"
#include "wait.h"

#include "app/chain_feed.h"
#include "app/stores.h"
#include "crypto/evm_address.h"
#include "crypto/qm_address.h"
#include "wallet/pool_book.h"
#include "wallet/pool_ffi.h"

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

} // namespace
} // namespace qm

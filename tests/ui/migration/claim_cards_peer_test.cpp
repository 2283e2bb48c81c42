// The claim card and the market-lane card through their models: the real Wallet on a vault made
// for the test, anvil as evmd (79793, reached through ApiService's evmd routes) holding our
// BalanceClaim contract with a snapshot of the claim tests' tree, and the preferences store.

#include "claim_card_model.h"

#include "app/stores.h"
#include "config/config.h"
#include "crypto/evm_address.h"
#include "crypto/units.h"
#include "services/api_service.h"
#include "platform/dpapi.h"
#include "platform/preferences.h"
#include "wallet/kluis_opslag.h"
#include "wallet/wallet.h"

#include "../../core/migration/claim_tree.h"
#include "../widgets/qml_scene.h"
#include "anvil.h"
#include "await.h"
#include "test_contracts.h"
#include "wait.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace qm {
namespace {

using namespace std::chrono_literals;
using namespace qm::test;

// One coin is 10^18 base units, matching the 18 decimals given to formatUnits in the expected
// texts.
const BigInt oneCoin("1000000000000000000");
const char *const kPhrase = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                            "abandon about";
const char *const kPassword = "correct horse";

// One anvil serves the whole suite, while each test gets its own vault, claim tree, freshly
// deployed contract and card. A claim made in one test therefore doesn't mark the balance as
// claimed in the next. The phrase is the same each time, so the new address is too, and its coin
// on the chain carries over between tests: a test that depends on gas sets it first with noGas or
// fundGas.
class ClaimCards : public ::testing::Test {
protected:
    static void SetUpTestSuite() { evmd = new AnvilPeer(79793); }
    static void TearDownTestSuite()
    {
        delete evmd;
        evmd = nullptr;
    }

    ClaimCards()
    {
        // The members are already built when this body runs, so the preferences and Dpapi
        // overrides are in place before the process-wide state is reset and the vault is made.
        ApiService::resetProcessState();
        KluisOpslag::_opnieuw();
        Stores::reset();
        // pollWait is static and outlives the test, so the destructor has to put it back.
        ClaimCardModel::pollWait = 200ms;
        Config c = Config::defaults();
        // Only evmd leads to a live peer. Node and relay are pointed at loopback in place of their
        // defaults.
        c.evmdPublicUrl = evmd->url() + QStringLiteral("/");
        c.evmdOnionHost.clear();
        c.localHost = QStringLiteral("127.0.0.1");
        c.nodePort = 9;
        c.relayUrl = QStringLiteral("http://127.0.0.1:9");
        config.emplace(c);

        // The vault is loaded first, then restored from the fixed phrase. Each await finishes its
        // step before the next begins, because current() below needs the restored wallet.
        Wallet &w = walletOf();
        await(w.load());
        await(w.restore(SecretString(std::string(kPhrase)), SecretString(std::string(kPassword))));
        key = w.current()->key();

        // The wallet's own entry stands between two others, so the card has to find it by address
        // and not by position. The last amount, about 123.46 coin, is above 2^64 base units and
        // would not fit a 64-bit integer.
        entries = {{QStringLiteral("0x") + QString(40, QLatin1Char('a')), BigInt(11) * oneCoin},
                   {key->address(), amount},
                   {WalletKey::generate().address(), BigInt("123456789012345678901")}};
        tree = buildClaimTree(entries);
        // The constructor data is plain hex appended to the bytecode: the root without its 0x,
        // then one 32-byte word of zeros. A root that kept its prefix would spoil the encoding.
        contract = QString::fromStdString(
            deployContract(evmd->url(), QStringLiteral("BalanceClaim"), tree.root.mid(2).toStdString() + std::string(64, '0')));
        // The contract pays claims from its own balance. 200 coin covers all three entries, which
        // add up to about 136.96.
        evmd->rpc("anvil_setBalance", {contract.toStdString(), toQuantity(BigInt(200) * oneCoin)});
        card.use(&w, api);
        card.setContract(contract);
        // The document is made from the same tree whose root went into the contract, so the proofs
        // in it fit what the contract checks.
        card.setSnapshot(QString::fromStdString(claimDocument(tree.root, entries, tree.proofs)));
    }
    ~ClaimCards() override
    {
        // The anvil is shared, so automine must be on again before the next constructor deploys
        // its contract. Doing it here covers a test that stopped at a failed ASSERT as well.
        evmd->rpc("evm_setAutomine", {true});
        Stores::reset();
        ApiService::resetProcessState();
        KluisOpslag::_opnieuw();
        ClaimCardModel::pollWait = 2000ms;
    }

    // Sets the balance outright, whatever earlier tests left or spent. The card learns of it only
    // at its next check.
    void noGas() { evmd->rpc("anvil_setBalance", {key->ethereumAddress().toLower().toStdString(), toQuantity(BigInt(0))}); }
    void fundGas() { evmd->rpc("anvil_setBalance", {key->ethereumAddress().toLower().toStdString(), toQuantity(oneCoin)}); }

    // Runs a button's step to its end.
    void run(void (ClaimCardModel::*button)())
    {
        (card.*button)();
        // The button returns while its step may still be running, so this waits in turns of 2 ms,
        // 20000 at most, which is about 40 s.
        for (int i = 0; i < 20000 && card.busy(); ++i)
            spin(2ms);
        // A failed ASSERT leaves only this helper; the test that called run carries on with its
        // own checks.
        ASSERT_FALSE(card.busy());
    }

    // The card in a window, on this test's wallet and service.
    void onScreen(QmlScene &scene, ClaimCardModel *&model)
    {
        // The Flickable takes its content height from the card, so a card taller than the window
        // still gets its full height.
        ASSERT_TRUE(scene.load("Flickable { anchors.fill: parent; contentHeight: card.height\n"
                               "  ClaimCard { id: card; width: parent.width } }"));
        // The QML card has a model of its own, separate from the fixture's card member. It gets
        // the wallet and service here, but each test must still set contract and snapshot on it.
        model = qobject_cast<ClaimCardModel *>(scene.find(QStringLiteral("claimCard"))->property("model").value<QObject *>());
        ASSERT_NE(model, nullptr);
        model->use(&walletOf(), api);
    }
    // A button of the card on screen, its step to its end.
    static void pressOn(QmlScene &scene, ClaimCardModel &model, void (ClaimCardModel::*button)())
    {
        (model.*button)();
        // The step is called on the model and not clicked, so a test can also start one whose
        // button is hidden. settle comes after it, so that the scene is read with the step's
        // result in it.
        WAIT_FOR(!model.busy(), 40000);
        ASSERT_FALSE(model.busy());
        scene.settle();
    }

    static inline AnvilPeer *evmd = nullptr;
    // Order matters from here down: each override is declared after the object it refers to, and
    // card comes last, so it is destroyed first, while the service, config and preferences still
    // exist.
    MemoryPreferences prefs;
    Preferences::Override usePrefs{prefs};
    GeenDpapi noProtection;
    Dpapi::Override useDpapi{noProtection};
    std::optional<Config::Override> config;
    std::shared_ptr<ApiService> api = std::make_shared<ApiService>(QStringLiteral("127.0.0.1"));
    std::optional<WalletKey> key;
    // 2.5 coin. The multiplication comes first because the division is between integers: 25 *
    // 10^18 / 10 is exact, while 25 / 10 would give 2.
    BigInt amount = BigInt(25) * oneCoin / 10;
    std::vector<std::pair<QString, BigInt>> entries;
    ClaimTree tree;
    QString contract;
    ClaimCardModel card;
};

TEST_F(ClaimCards, CheckWhileLockedAsksForTheWalletAndCallsNothing)
{
    walletOf().lock();
    QSignalSpy changes(&card, &ClaimCardModel::changed);
    // Called directly and not through run, which would wait out a busy phase and hide it from the
    // next check.
    card.check();
    // Decided at once, never busy: no step ran that could call the chain.
    EXPECT_FALSE(card.busy());
    EXPECT_EQ(card.status(), QStringLiteral("unlock your wallet first"));
    EXPECT_FALSE(card.hasStand());
    // The refusal reaches the view as a single change signal.
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(ClaimCards, AReadyClaimIsSentAndMinedThenAlreadyClaimed)
{
    fundGas();
    run(&ClaimCardModel::check);
    ASSERT_TRUE(card.hasStand()) << card.status().toStdString();
    EXPECT_EQ(card.status(), QString());
    EXPECT_EQ(card.oldAddress(), key->address());
    EXPECT_EQ(card.newAddress(), toEvmDisplayAddress(key->ethereumAddress()));
    EXPECT_EQ(card.amountText(), formatUnits(amount, 18, 6) + QStringLiteral(" QUEN"));
    EXPECT_TRUE(card.canClaim());
    EXPECT_FALSE(card.needsGas());

    // claim works from what the check before it read, so the order check, then claim is needed
    // here.
    run(&ClaimCardModel::claim);
    EXPECT_EQ(card.status(), QStringLiteral("claimed: ") + formatUnits(amount, 18, 6) + QStringLiteral(" QUEN is now at ")
                                 + toEvmDisplayAddress(key->ethereumAddress()));
    // A mined claim clears the rows, so the card offers nothing to send until it is checked again.
    EXPECT_FALSE(card.hasStand());

    // Checked again: the rows, but neither CLAIM nor the note.
    run(&ClaimCardModel::check);
    ASSERT_TRUE(card.hasStand());
    EXPECT_FALSE(card.status().isEmpty());
    EXPECT_FALSE(card.amountText().isEmpty());
    // With both canClaim and needsGas false, this is a third state beside ready and short of gas:
    // the reason is in the status and the rows stay for reading.
    EXPECT_FALSE(card.canClaim());
    EXPECT_FALSE(card.needsGas());
    EXPECT_EQ(card.gasNote(), QString());
}

TEST_F(ClaimCards, ANewAddressWithoutCoinGetsTheGasNoteAndTheCode)
{
    // Earlier tests may have left coin on this same address, so it is emptied explicitly.
    noGas();
    run(&ClaimCardModel::check);
    ASSERT_TRUE(card.hasStand()) << card.status().toStdString();
    EXPECT_FALSE(card.canClaim());
    EXPECT_TRUE(card.needsGas());
    // The note is checked by its beginning and end; the text inside the brackets is left open.
    EXPECT_TRUE(card.gasNote().startsWith(QStringLiteral("Your new address has no QUEN for gas yet (")));
    EXPECT_TRUE(card.gasNote().endsWith(QStringLiteral(". Anyone can send this claim for you \u2014 the money still goes to ")
                                        + toEvmDisplayAddress(key->ethereumAddress())
                                        + QStringLiteral(". Give them the claim contract address and this code:")));
    card.copyCode();
    EXPECT_EQ(card.status(), QStringLiteral("claim code copied"));
    // Only the start of the copied text is compared, with the claim call's code from
    // BalanceClaimAbi.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(BalanceClaimAbi::claim()));
}

TEST_F(ClaimCards, NoBlockAfterFifteenPollsSaysSo)
{
    fundGas();
    run(&ClaimCardModel::check);
    ASSERT_TRUE(card.canClaim()) << card.status().toStdString();
    // Turned off only after the check, since the fixture's deployment needed a block. From here
    // the claim is accepted by the node but not mined.
    evmd->rpc("evm_setAutomine", {false});
    // Fifteen polls at 20 ms take about 0.3 s, against 3 s at the fixture's 200 ms.
    ClaimCardModel::pollWait = 20ms;
    run(&ClaimCardModel::claim);
    EXPECT_TRUE(card.status().startsWith(QStringLiteral("sent (0x"))) << card.status().toStdString();
    EXPECT_TRUE(card.status().endsWith(QStringLiteral(") \u2014 no block yet; check again in a moment")));
    // Unlike after a mined claim, the rows stay, since the outcome is still unknown and the user
    // is told to check again.
    EXPECT_TRUE(card.hasStand());
}

TEST_F(ClaimCards, BadSnapshotOrContractEndsAsTheStatus)
{
    // Only the snapshot is spoiled; the contract address from the fixture stays as it was.
    card.setSnapshot(QStringLiteral("{not json"));
    run(&ClaimCardModel::check);
    EXPECT_FALSE(card.hasStand());
    EXPECT_FALSE(card.status().isEmpty());
    // A parse failure has to end as a readable status, without the "Exception: " prefix of a raw
    // error.
    EXPECT_FALSE(card.status().startsWith(QStringLiteral("Exception: ")));
}

// The card as the user sees it, through its states: empty, ready to claim, the gas note, claimed,
// and already claimed.
TEST_F(ClaimCards, TheCardOnScreen)
{
    QmlScene scene;
    ClaimCardModel *model = nullptr;
    // An ASSERT inside onScreen ends only that helper, so its failure is caught here, before the
    // null model is dereferenced.
    ASSERT_NO_FATAL_FAILURE(onScreen(scene, model));
    const auto press = [&](void (ClaimCardModel::*button)()) { pressOn(scene, *model, button); };

    scene.settle();
    EXPECT_EQ(scene.text("claimHeadingText"), QStringLiteral("MOVE YOUR BALANCE TO RUZA"));
    EXPECT_EQ(scene.text("claimContractHint"), QStringLiteral("claim contract address (0x\u2026)"));
    EXPECT_EQ(scene.text("claimSnapshotHint"), QStringLiteral("paste snapshot.json"));
    EXPECT_TRUE(scene.shows("claimCheck"));
    // Before the first check the card shows its fields and CHECK, and none of the parts that
    // depend on a result.
    for (const char *hidden : {"claimOld", "claimAmount", "claimSend", "claimGasNote", "claimCopyCode", "claimStatus"})
        EXPECT_FALSE(scene.shows(QString::fromLatin1(hidden))) << hidden;
    scene.screenshot(QStringLiteral("claim_card_empty"));

    // Ready: the rows and CLAIM.
    model->setContract(contract);
    model->setSnapshot(QString::fromStdString(claimDocument(tree.root, entries, tree.proofs)));
    fundGas();
    press(&ClaimCardModel::check);
    EXPECT_EQ(scene.text("claimOldValue"), key->address());
    EXPECT_EQ(scene.text("claimNewValue"), toEvmDisplayAddress(key->ethereumAddress()));
    EXPECT_EQ(scene.text("claimAmountValue"), formatUnits(amount, 18, 6) + QStringLiteral(" QUEN"));
    EXPECT_TRUE(scene.shows("claimSend"));
    EXPECT_FALSE(scene.shows("claimGasNote"));
    scene.screenshot(QStringLiteral("claim_card_ready"));

    // Without coin for gas: the note and COPY CLAIM CODE in place of CLAIM.
    noGas();
    // The card still holds the ready state from before; this check replaces it with the one for an
    // empty address.
    press(&ClaimCardModel::check);
    EXPECT_FALSE(scene.shows("claimSend"));
    EXPECT_TRUE(scene.shows("claimGasNote"));
    EXPECT_TRUE(scene.text("claimGasNoteText").startsWith(QStringLiteral("Your new address has no QUEN for gas yet (")));
    EXPECT_TRUE(scene.shows("claimCopyCode"));
    scene.screenshot(QStringLiteral("claim_card_gas_note"));

    // Claimed, then checked again: already claimed shows the rows and the reason only.
    fundGas();
    // The last check found no gas, so the card must read the chain again before it can claim.
    press(&ClaimCardModel::check);
    press(&ClaimCardModel::claim);
    EXPECT_TRUE(scene.text("claimStatusText").startsWith(QStringLiteral("claimed: "))) << scene.text("claimStatusText").toStdString();
    EXPECT_FALSE(scene.shows("claimOld"));
    scene.screenshot(QStringLiteral("claim_card_claimed"));
    press(&ClaimCardModel::check);
    EXPECT_TRUE(scene.shows("claimOld"));
    EXPECT_TRUE(scene.shows("claimAmount"));
    EXPECT_FALSE(scene.shows("claimSend"));
    EXPECT_FALSE(scene.shows("claimGasNote"));
    EXPECT_TRUE(scene.shows("claimStatus"));
    scene.screenshot(QStringLiteral("claim_card_already_claimed"));
}

// CLAIM signs to the contract that CHECK read: another contract typed into the field after CHECK
// takes CLAIM away until CHECK has read that one, and the claim then goes there; the contract
// first checked is left as it was.
TEST_F(ClaimCards, AnEditAfterCheckAsksForCheckAgain)
{
    // Same root and same funding as the fixture's contract, so the wallet's proof holds at both.
    // The address is the only difference, and the balances show which of the two paid.
    const QString other = QString::fromStdString(
        deployContract(evmd->url(), QStringLiteral("BalanceClaim"), tree.root.mid(2).toStdString() + std::string(64, '0')));
    evmd->rpc("anvil_setBalance", {other.toStdString(), toQuantity(BigInt(200) * oneCoin)});
    // Reads a balance from the chain itself, independent of the card: eth_getBalance answers in 0x
    // hex, which is stripped and parsed.
    const auto held = [&](const QString &address) {
        return *readHexNumber(withoutHexPrefix(QString::fromStdString(
            evmd->rpc("eth_getBalance", {address.toStdString(), "latest"}).get<std::string>())));
    };
    QmlScene scene;
    ClaimCardModel *model = nullptr;
    ASSERT_NO_FATAL_FAILURE(onScreen(scene, model));
    const auto press = [&](void (ClaimCardModel::*button)()) { pressOn(scene, *model, button); };
    model->setContract(contract);
    model->setSnapshot(QString::fromStdString(claimDocument(tree.root, entries, tree.proofs)));
    fundGas();
    press(&ClaimCardModel::check);
    ASSERT_TRUE(scene.shows("claimSend")) << model->status().toStdString();

    model->setContract(other);
    scene.settle();
    EXPECT_FALSE(scene.shows("claimSend"));
    EXPECT_EQ(scene.text("claimStatusText"), ClaimCardModel::kChangedText);
    scene.screenshot(QStringLiteral("claim_card_changed_since_check"));
    // The button is hidden, but the model's claim is called all the same: the model itself must
    // refuse, and both contracts keep their 200 coin.
    press(&ClaimCardModel::claim);
    EXPECT_EQ(held(contract), BigInt(200) * oneCoin);
    EXPECT_EQ(held(other), BigInt(200) * oneCoin);

    press(&ClaimCardModel::check);
    ASSERT_TRUE(scene.shows("claimSend")) << model->status().toStdString();
    press(&ClaimCardModel::claim);
    EXPECT_TRUE(model->status().startsWith(QStringLiteral("claimed: "))) << model->status().toStdString();
    EXPECT_EQ(held(contract), BigInt(200) * oneCoin);
    // The second contract paid the 2.5 coin and holds 197.5, while the first is untouched.
    EXPECT_EQ(held(other), BigInt(200) * oneCoin - amount);
}

// Works on the lane's model alone, with preferences kept in memory, so what is or isn't stored can
// be checked directly.
TEST(MarktBaanCard, RefusesABadAddressAndStoresTheLane)
{
    MemoryPreferences prefs;
    Preferences::Override usePrefs(prefs);
    Stores::reset();
    {
        // The inner scope destroys the model before Stores::reset takes away the stores it works
        // with.
        MarktBaanModel lane;
        // The address is filled in after construction, so this waits up to 2 s for it. Running out
        // of time isn't a failure here; the EXPECT below reports it.
        for (int i = 0; i < 1000 && lane.address().isEmpty(); ++i)
            spin(2ms);
        EXPECT_EQ(lane.address(), toEvmDisplayAddress(kRuzaMarktStandaard));
        EXPECT_EQ(lane.lane(), QStringLiteral("qm-node"));
        EXPECT_TRUE(lane.intro().startsWith(QStringLiteral("Now: qm-node. evmd is the public testnet")));

        // Too short, not hex at all, and empty: each must be refused with the same text.
        for (const QString &bad : {QStringLiteral("0x123"), QStringLiteral("market"), QString()}) {
            lane.setAddress(bad);
            lane.onRuza();
            // Gives a store that was wrongly started time to show up before the checks that the
            // lane and the preferences are unchanged.
            spin(20ms);
            EXPECT_EQ(lane.status(), QStringLiteral("give the Market address on evmd (0x + 40 hex)"));
            EXPECT_EQ(lane.lane(), QStringLiteral("qm-node"));
            EXPECT_FALSE(prefs.contains(MarktBaan::kBaanKey));
        }

        // Spaces around the address and upper-case hex are accepted; the status below shows the
        // trimmed address in its display form.
        const QString good = QStringLiteral(" 0xABCDEF0123456789ABCDEF0123456789ABCDEF01 ");
        lane.setAddress(good);
        lane.onRuza();
        for (int i = 0; i < 500 && lane.lane() != QLatin1String("ruza"); ++i)
            spin(2ms);
        EXPECT_EQ(lane.lane(), QStringLiteral("ruza"));
        EXPECT_EQ(lane.status(), QStringLiteral("the market now reads evmd at ")
                                     + toEvmDisplayAddress(QStringLiteral("0xabcdef0123456789abcdef0123456789abcdef01"))
                                     + QStringLiteral(" \u2014 open the MARKET tab"));

        // An empty address, which onRuza refused above, is no obstacle to going back to qm-node,
        // and the stored address reads empty afterwards.
        lane.setAddress(QString());
        lane.onQmNode();
        for (int i = 0; i < 500 && lane.lane() != QLatin1String("qm-node"); ++i)
            spin(2ms);
        EXPECT_EQ(lane.status(), QStringLiteral("the market is back on qm-node"));
        EXPECT_EQ(Stores::current().marktBaan().opgeslagenAdres(), QString());
    }
    Stores::reset();
}

TEST(MarktBaanCard, OnScreen)
{
    MemoryPreferences prefs;
    Preferences::Override usePrefs(prefs);
    Stores::reset();
    {
        QmlScene scene;
        ASSERT_TRUE(scene.load("MarktBaanKaart { width: parent.width }"));
        // The model is the one the QML card created, so steps called on it show up on screen.
        auto *lane = qobject_cast<MarktBaanModel *>(scene.find(QStringLiteral("marktBaanKaart"))->property("model").value<QObject *>());
        ASSERT_NE(lane, nullptr);
        // The model loads its address on its own time; the intro and buttons are read only once
        // that is done.
        WAIT_FOR(!lane->address().isEmpty(), 5000);
        scene.settle();
        EXPECT_EQ(scene.text("laneHeadingText"), QStringLiteral("MARKET CHAIN (DEV)"));
        EXPECT_TRUE(scene.text("laneIntroText").startsWith(QStringLiteral("Now: qm-node.")));
        EXPECT_EQ(scene.text("laneOnRuzaText"), QStringLiteral("ON RUZA"));
        EXPECT_EQ(scene.text("laneOnQmNodeText"), QStringLiteral("ON QM-NODE"));
        EXPECT_FALSE(scene.shows("laneStatus"));

        lane->setAddress(QStringLiteral("0x123"));
        lane->onRuza();
        // Waits for the refusal to arrive as a status, which was hidden until now because nothing
        // had been pressed.
        WAIT_FOR(!lane->status().isEmpty(), 5000);
        scene.settle();
        EXPECT_EQ(scene.text("laneStatusText"), QStringLiteral("give the Market address on evmd (0x + 40 hex)"));
        scene.screenshot(QStringLiteral("market_lane_card_refused"));

        lane->setAddress(kRuzaMarktStandaard);
        lane->onRuza();
        // The lane changes some time after onRuza returns, so the intro is read only once the
        // model reports ruza.
        WAIT_FOR(lane->lane() == QLatin1String("ruza"), 5000);
        scene.settle();
        EXPECT_TRUE(scene.text("laneIntroText").startsWith(QStringLiteral("Now: ruza.")));
        scene.screenshot(QStringLiteral("market_lane_card_ruza"));
    }
    // The scene and its model are gone by now, while the preferences override still stands until
    // the test returns.
    Stores::reset();
}

} // namespace
} // namespace qm

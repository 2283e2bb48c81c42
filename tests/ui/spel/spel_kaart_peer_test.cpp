// The game screen against the company game's doubles on anvil (behind the own-chain stub): its
// model offscreen through every action with the dialogs answered as a user would, the reads that
// arrive late and are dropped, a screen closed during an action, an account switched during a
// dialog; the screen drawn (each tab full screen, joined and not, the card with a city block); and
// the world page's flows through its host: a game link into the runner's dialog, a city link into
// the full-screen page.

#include "../widgets/qml_scene.h"
#include "../../core/spel/spel5_fixture.h"
#include "wait.h"

#include "spel_kaart_state.h"
#include "world_screen_model.h"

#include "app/orvane_provider.h"
#include "app/stores.h"
#include "base/async.h"
#include "crypto/units.h"
#include "wallet/kluis_opslag.h"
#include "wallet/wallet.h"

#include <QCoroTimer>
#include <QQmlContext>
#include <QSignalSpy>

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::await;
using test::QmlScene;
using test::toQuantity;
using test::transact;
using test::Spel5Chain;
using test::spelCoin;

// The widely published BIP-39 test phrase: a fixed phrase gives the same accounts on every run.
const char *const kPhrase = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// Polls until the condition holds and returns false when the time runs out, without failing the
// test by itself. The caller has to check the result.
bool wachtOp(const std::function<bool()> &klaar, int ms = 30000) { return qm::test::waitUntil(klaar, ms); }

// Holds the answers of chosen calls back until released: the call itself goes out at once.
struct Rem {
    // Picks the calls to hold by method and parameters. Left empty, it picks none, even while
    // dicht is set.
    std::function<bool(const QString &method, const SpelKeten::Json &params)> raakt;
    bool dicht = false;
    // How many answers are being held now. Tests wait for this number to know that a call has been
    // answered by the node and is stuck here, before they change the chain behind its back.
    int vastgehouden = 0;
};

// Method and parameters are taken by value, since this coroutine goes on after the caller's
// strings are gone. The shared Rem likewise stays alive for as long as an answer is held.
QCoro::Task<SpelKeten::Json> remRoep(RpcFunctie inner, std::shared_ptr<Rem> rem, QString method, SpelKeten::Json params)
{
    // Decided once, before the call goes out. Clearing raakt later lets new calls through but does
    // not free those already picked; the test of two overlapping reads depends on this.
    const bool houdVast = rem->dicht && rem->raakt && rem->raakt(method, params);
    QCoro::Task<SpelKeten::Json> call = inner(method, params);
    // The node's answer is fetched first and held afterwards, so a held answer shows the chain as
    // it was at the time of the call. A call that fails throws here and is not held.
    SpelKeten::Json answer = co_await std::move(call);
    if (houdVast) {
        ++rem->vastgehouden;
        while (rem->dicht)
            co_await QCoro::sleepFor(10ms);
        --rem->vastgehouden;
    }
    co_return answer;
}

class SpelKaartPeers : public Spel5Chain {
protected:
    // The order matters: the wallet is restored and its key source set before the base set-up
    // runs, so that the chain fixture can already use the wallet's account.
    static void SetUpTestSuite()
    {
        KluisOpslag::_opnieuw();
        Stores::reset();
        await(walletOf().load());
        await(walletOf().restore(SecretString(std::string(kPhrase)), SecretString(std::string("correct horse"))));
        // A second account, for the test that switches accounts during a dialog. The first is then
        // selected again, because the key source reads whichever account is current.
        await(walletOf().addAccount());
        walletOf().select(0);
        sleutelBron = [] { return walletOf().current()->key(); };
        Spel5Chain::SetUpTestSuite();
        // Shortens the wait between tries for the whole suite; the tear-down puts 2000 ms back.
        SpelDoe::wacht = 20ms;
        // Builds the text of a city list from the fixture's own cities, as {"steden":
        // [["id","name","country"], ...]}. The screen refuses a list that does not match the game,
        // so both must come from the same source. Nothing is escaped: ids and names may hold no
        // quotes or backslashes.
        QByteArray lijst = "{\"steden\": [";
        const std::vector<SpelStad> steden = test::spelTestSteden();
        for (std::size_t i = 0; i < steden.size(); ++i)
            lijst += QByteArray(i ? "," : "") + "[\"" + steden[i].id.toUtf8() + "\",\"" + steden[i].naam.toUtf8() + "\",\""
                + steden[i].land.toUtf8() + "\"]";
        lijst += "]}";
        stedenLijst = new QByteArray(lijst);
        // Captures nothing and reads the static pointer when called, so it may run only between
        // the new above and the delete in the tear-down.
        SpelDoe::_stedenTekst = [] { return *stedenLijst; };
    }
    static void TearDownTestSuite()
    {
        // Taken away before the text it reads is deleted further down.
        SpelDoe::_stedenTekst = nullptr;
        SpelDoe::wacht = 2000ms;
        sleutelBron = nullptr;
        Spel5Chain::TearDownTestSuite();
        delete stedenLijst;
        stedenLijst = nullptr;
        Stores::reset();
        KluisOpslag::_opnieuw();
    }

    SpelKaartPeers()
    {
        // A test before this one may have left the second account selected.
        walletOf().select(0);
        rem = std::make_shared<Rem>();
        const RpcFunctie inner = SpelBook::ruzaVan(&api, Route::ordinary);
        const std::shared_ptr<Rem> r = rem;
        // Captures copies of the inner function and of the shared Rem, not the fixture itself, so
        // a call still under way does not depend on the fixture's members.
        rpc = [inner, r](QString method, SpelKeten::Json params) { return remRoep(inner, r, std::move(method), std::move(params)); };
    }
    ~SpelKaartPeers() override
    {
        // Released first: a held answer polls until dicht is false, and with it closed the wait
        // for running steps below would use up its whole minute.
        rem->dicht = false;
        state.reset();
        // The count is static and so covers steps of a state that is already destroyed. They have
        // to end before scene, root and wallet are changed under them.
        EXPECT_TRUE(wachtOp([] { return SpelKaartState::lopend() == 0; }, 60000));
        scene.reset();
        if (root) {
            root->dispose();
            root.reset();
        }
        walletOf().select(0);
    }

    // A state over the fixture's chain, opened as the view opens it.
    SpelKaartState &open(const QString &tab = {}, const QString &stadId = {})
    {
        // Replaces the state of an earlier open() and destroys it, so a reference returned before
        // is invalid after the next call.
        state = std::make_unique<SpelKaartState>();
        state->use(&walletOf(), rpc);
        // Tab and city are set before the start, since the first read depends on them: the market,
        // for instance, is read at once only when its tab is the one opened.
        state->setTab(tab);
        state->setStad(stadId);
        begin();
        return *state;
    }
    // The first read, as after the view's first frame, to its end.
    void begin()
    {
        state->start();
        // One turn of the event loop, so that work that was merely queued gets to start before
        // stil() looks for running steps.
        QTest::qWait(0);
        stil();
    }
    // No step of the screen runs any more.
    void stil()
    {
        QTest::qWait(0);
        // A failed assert in a helper leaves the helper and not the test, so after a timeout the
        // test runs on and its later checks may fail as a result.
        ASSERT_TRUE(wachtOp([] { return SpelKaartState::lopend() == 0; }));
    }

    // Waits up to 10 seconds for a dialog of the given kind and returns its model as M. After a
    // timeout it fails the test, naming the kind that is open instead, and returns null; a model
    // of another class gives null as well.
    template <class M = SpelVraagModel>
    M *dialoog(const char *soort)
    {
        if (!wachtOp([&] { return state->dialogen()->soort() == QLatin1String(soort); }, 10000)) {
            ADD_FAILURE() << "no dialog " << soort << " (" << state->dialogen()->soort().toStdString() << ")";
            return nullptr;
        }
        return qobject_cast<M *>(state->dialogen()->vraag());
    }
    // Confirms (or cancels) the open confirmation; its title and text.
    std::pair<QString, QString> bevestig(bool ja = true)
    {
        auto *v = dialoog<SpelBevestigVraag>("bevestig");
        if (!v)
            return {};
        // Copied before the answer, because answering ends the dialog and its model may go with
        // it.
        const std::pair<QString, QString> gezien{v->titel(), v->tekst()};
        ja ? v->bevestig() : v->annuleer();
        return gezien;
    }
    void bedrag(const QString &tekst)
    {
        // Types an amount and confirms it, then returns at once. What follows, a refusal on the
        // status line or a confirmation, is for the caller to wait for.
        auto *v = dialoog<SpelBedragVraag>("bedrag");
        ASSERT_NE(v, nullptr);
        v->setTekst(tekst);
        v->ok();
    }
    // Counts since the request log was last cleared, the fixture's own sends included, so tests
    // compare it with an earlier count instead of a fixed number.
    int verzonden() const { return node.count("eth_sendRawTransaction"); }
    // Counts the contract reads whose call data begins with the given text. That may be a bare
    // selector or a selector with its arguments, as with players(player()), which counts the reads
    // about that player alone.
    int reads(const QString &selector) const
    {
        int n = 0;
        for (const auto &params : node.paramsOf("eth_call"))
            n += QString::fromStdString(params[0]["data"].get<std::string>()).startsWith(selector) ? 1 : 0;
        return n;
    }
    // Records every status line shown while an action runs.
    std::shared_ptr<QStringList> volgStatus()
    {
        // Shared between the test and the connected lambda. The state is also the receiver, so the
        // connection ends with it. The signal fires for other changes too, hence a line is added
        // only when it differs from the last one.
        auto gezien = std::make_shared<QStringList>();
        QObject::connect(state.get(), &SpelKaartState::changed, state.get(), [s = state.get(), gezien] {
            if (gezien->isEmpty() || gezien->last() != s->status())
                *gezien << s->status();
        });
        return gezien;
    }
    void zetPrijs(const BigInt &wei)
    {
        transact(evmd->url(), SpelKeten::spel.toStdString(),
                 (Erc::selector(QStringLiteral("zetPrijs(uint256)")) + abiEncode({AbiUint{wei}})).toStdString());
    }
    void zetVolleBoost(const std::vector<int> &units) { zesLos("zetVolleBoost(uint256[6])", units); }
    // An array of fixed size is encoded as its words one after another, with no length in front,
    // so six separate numbers give the same call data. The list must therefore have exactly six
    // entries.
    void zesLos(const char *signature, const std::vector<int> &units)
    {
        AbiArgs words;
        for (int u : units)
            words.push_back(AbiUint{u});
        transact(evmd->url(), SpelKeten::spel.toStdString(),
                 (Erc::selector(QString::fromLatin1(signature)) + abiEncode(words)).toStdString());
    }
    void lijstLot(const QString &seller, int resource, int units, const BigInt &price)
    {
        // The units are minted to the market first, so that it really holds what the listing
        // written next promises. The listing is set directly in the contract, so the seller needs
        // neither key nor balance; the last argument, 1, is the bool true.
        zet(SpelKeten::grondstoffen()[static_cast<std::size_t>(resource)].token, "mint(address,uint256)",
            {AbiAdres{SpelKeten::markt}, AbiUint{units}});
        zet(SpelKeten::markt, "zetListing(address,address,uint128,uint128,bool)",
            {AbiAdres{seller}, AbiAdres{SpelKeten::grondstoffen()[static_cast<std::size_t>(resource)].token}, AbiUint{units},
             AbiUint{price}, AbiUint{1}});
    }

    // The QML of the screen with a root notifier (its wallet is the app's, its service reaches the
    // stub through the settings).
    void laad(const QByteArray &items)
    {
        // The root exists before the scene and is set as a property before the load, because the
        // QML reads it then. The destructor goes the other way round: scene first, then root.
        root = std::make_unique<OrvaneProvider>();
        scene = std::make_unique<QmlScene>();
        scene->engine().rootContext()->setContextProperty(QStringLiteral("testRoot"), root.get());
        ASSERT_TRUE(scene->load(items));
    }
    SpelKaartState *viewState(const char *name = "spelKaart")
    {
        // Returns null when the view is not in the scene, so callers assert on it before use.
        auto *kaart = scene->find<QQuickItem>(QString::fromLatin1(name));
        return kaart ? kaart->property("model").value<SpelKaartState *>() : nullptr;
    }
    void tap(const QString &name)
    {
        QQuickItem *item = scene->find(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        // Clicks the middle of the item in window coordinates, as a user would: if something else
        // lies on top at that point, that gets the click.
        const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(scene->window(), Qt::LeftButton, {}, at);
    }

    // Static because the hook for the city text captures nothing and the suite's set-up and
    // tear-down are static as well.
    static inline QByteArray *stedenLijst = nullptr;

    std::shared_ptr<Rem> rem;
    RpcFunctie rpc;
    std::unique_ptr<SpelKaartState> state;
    std::unique_ptr<OrvaneProvider> root;
    std::unique_ptr<QmlScene> scene;
};

TEST_F(SpelKaartPeers, TheTabOfTheLinkOpensAndMarketIsReadWhenShown)
{
    const struct {
        QString tab;
        int index;
    } cases[] = {{QStringLiteral("markt"), 3}, {QStringLiteral("bedrijven"), 1}, {QStringLiteral("nope"), 0}, {QString(), 0}};
    for (const auto &c : cases) {
        // Starts the count of reads at zero for this case. An unknown tab and an empty one both
        // open the first tab, where the market may not be read.
        node.clearRequests();
        SpelKaartState &s = open(c.tab);
        EXPECT_EQ(s.tabIndex(), c.index) << c.tab.toStdString();
        EXPECT_EQ(s.status(), QString());
        ASSERT_TRUE(s.stand());
        // The market is read as part of the first read only on MARKET.
        EXPECT_EQ(s.aanbod().has_value(), c.index == 3) << c.tab.toStdString();
        EXPECT_EQ(reads(SpelKeten::listingCount()), c.index == 3 ? 1 : 0);
    }
    // The last case of the loop left the market count at zero, and opening on the first tab adds
    // nothing. The single read found at the end is therefore the one from the first switch to
    // MARKET.
    SpelKaartState &s = open();
    EXPECT_EQ(s.markt()[QStringLiteral("lotTekst")].toString(), QStringLiteral("reading the market…"));
    s.kiesTab(3);
    stil();
    EXPECT_EQ(s.markt()[QStringLiteral("lotTekst")].toString(), QStringLiteral("nothing for sale right now"));
    s.kiesTab(0);
    s.kiesTab(3);
    stil();
    EXPECT_EQ(reads(SpelKeten::listingCount()), 1);   // switching to it again reads nothing
}

TEST_F(SpelKaartPeers, WithoutAWalletNothingIsReadAndAMissingCityIsSaid)
{
    // Holds no account, because nothing was loaded into it.
    Wallet zonder;
    state = std::make_unique<SpelKaartState>();
    state->use(&zonder, rpc);
    // Cleared after the set-up's own traffic, so an empty log means that the screen sent no
    // request of any kind.
    node.clearRequests();
    begin();
    EXPECT_EQ(state->status(), QStringLiteral("no wallet open"));
    EXPECT_FALSE(state->stand());
    EXPECT_TRUE(node.requests().empty());
    EXPECT_EQ(state->overzicht()[QStringLiteral("kaartTekst")].toString(), QStringLiteral("not loaded yet"));
    EXPECT_FALSE(state->overzicht()[QStringLiteral("delegeerAan")].toBool());

    SpelKaartState &s = open(QStringLiteral("bedrijven"), QStringLiteral("c9999"));
    EXPECT_EQ(s.status(), QStringLiteral("city c9999 is not in the game's city list — nothing can be built there"));
    EXPECT_EQ(s.hier()[QStringLiteral("tekst")].toString(), QStringLiteral("this city is not in the game"));

    // A city list that is not the game's: nothing is read; refresh tries the list again.
    SpelDoe::_stedenTekst = [] { return QByteArray(R"({"steden": [["c0001","Brussel","NL"]]})"); };
    node.clearRequests();
    SpelKaartState &t = open();
    EXPECT_EQ(t.status(), QStringLiteral("the city list in this app does not match the game — nothing will be sent"));
    EXPECT_FALSE(t.boomGeladen());
    EXPECT_TRUE(node.requests().empty());
    EXPECT_EQ(t.overzicht()[QStringLiteral("kaartTekst")].toString(), QStringLiteral("city list not loaded"));
    // Put back for the refresh below and for later tests too: the hook is static and outlives this
    // one.
    SpelDoe::_stedenTekst = [] { return *stedenLijst; };
    t.verversKnop();
    stil();
    EXPECT_TRUE(t.boomGeladen());
    EXPECT_TRUE(t.stand());
}

TEST_F(SpelKaartPeers, JoinThroughThePickerCountryFirstThenBuildWithApprovals)
{
    SpelKaartState &s = open(QStringLiteral("bedrijven"));
    EXPECT_EQ(s.bedrijven()[QStringLiteral("startKnop")].toBool(), true);
    // Returns as soon as the flow waits for its first dialog; the rest runs while the test answers
    // the picker and the confirmation.
    s.aanmelden();
    auto *kiezer = dialoog<SpelStadVraag>("stad");
    ASSERT_NE(kiezer, nullptr);
    EXPECT_EQ(kiezer->titel(), QStringLiteral("YOUR COUNTRY, THEN YOUR FIRST CITY"));
    EXPECT_TRUE(kiezer->wachtOpLand());
    kiezer->kiesLand(QStringLiteral("NL"));
    ASSERT_EQ(kiezer->gevonden().size(), 1U);
    kiezer->kies(0);
    const auto [titel, tekst] = bevestig();
    EXPECT_EQ(titel, QStringLiteral("START IN AMSTERDAM?"));
    EXPECT_EQ(tekst, QStringLiteral("Your first company, free, in Amsterdam (Netherlands).\n\nNetherlands becomes your nationality "
                                    "in the game — for good.\n\nIt produces all six resources as long as you have QUEN "
                                    "delegated (10 QUEN minimum, your own or a starter grant). Only the fee is paid."));
    stil();
    EXPECT_EQ(s.status(), QStringLiteral("you run a company in Amsterdam — Netherlands is your country"));
    ASSERT_TRUE(s.stand() && s.stand()->speler.aangemeld);
    ASSERT_TRUE(s.mijnSteden());
    ASSERT_EQ(s.mijnSteden()->size(), 1U);
    EXPECT_EQ(s.bedrijven()[QStringLiteral("steden")].toList()[0].toMap()[QStringLiteral("label")].toString(),
              QStringLiteral("Amsterdam"));

    // The next company: short of Water; then with it, the approval on the status line.
    kosten({2, 0, 0, 0, 0, 0});
    // Cost and price are written straight to the chain, so the screen knows nothing of them until
    // the refresh. With no Water in the wallet it then names the shortage of 2.
    zetPrijs(spelCoin);
    s.verversKnop();
    stil();
    EXPECT_FALSE(s.bedrijven()[QStringLiteral("bouwAan")].toBool());
    EXPECT_EQ(s.bedrijven()[QStringLiteral("waaromNiet")].toString(),
              QStringLiteral("short of 2 Water — claim, unstake or buy on the MARKET tab"));
    // Exactly the two units needed, which must be enough to enable the button.
    mint(0, 2);
    s.verversKnop();
    stil();
    EXPECT_TRUE(s.bedrijven()[QStringLiteral("bouwAan")].toBool());
    // Connected after the refreshes, so the list holds nothing but the lines of this one build.
    const auto gezien = volgStatus();
    s.bouw();
    auto *bouwKiezer = dialoog<SpelStadVraag>("stad");
    ASSERT_NE(bouwKiezer, nullptr);
    // The nationality is fixed by the first company, so this picker does not ask for a country and
    // can be searched at once.
    EXPECT_FALSE(bouwKiezer->wachtOpLand());
    bouwKiezer->setZoek(QStringLiteral("brus"));
    bouwKiezer->kies(0);
    const auto [bouwTitel, bouwTekst] = bevestig();
    EXPECT_EQ(bouwTitel, QStringLiteral("BUILD IN BRUSSEL?"));
    EXPECT_EQ(bouwTekst, QStringLiteral("Company number 2, in Brussel (Belgium).\n\nCosts 1.0000 QUEN, paid to the treasury of Belgium "
                                        "(locked there until the game's politics is on chain).\n\nBurns: 2 Water — gone for good."
                                        "\n\nUp to seven signatures: one approval per resource you have not approved yet, then the "
                                        "purchase."));
    stil();
    // Just Water has a cost, so a single approval appears although the counter runs to six. Status
    // lines that a user would see pass are compared in order, from the first to the last.
    EXPECT_EQ(*gezien, (QStringList{QStringLiteral("building…"), QStringLiteral("approving 2 Water (1/6)"),
                          QStringLiteral("building in Brussel"), QStringLiteral("company 2 runs in Brussel")}));
    EXPECT_EQ(s.status(), QStringLiteral("company 2 runs in Brussel"));
}

TEST_F(SpelKaartPeers, DelegateChooseTheValidatorUpdateTheWeightAndAskForTheStarterStake)
{
    join();
    SpelKaartState &s = open();
    const QString pc = SpelKeten::validators()[1].valoper;
    s.kiesValidator(1);
    EXPECT_EQ(s.validator(), pc);
    // Amounts refused in words: never cut, never "1,000" read as 1, never zero.
    const struct {
        const char *typed;
        QString says;
    } refused[] = {
        {"abc", QStringLiteral("that is not an amount")},
        {"0", QStringLiteral("enter an amount above zero")},
        {"1,000", groupingRefusal()},
        {"0.0000000000000000001", QStringLiteral("QUEN has at most 18 decimals")},
    };
    // A refused amount ends the action before the confirmation, so no dialog is open afterwards
    // and the next round can start a new one.
    for (const auto &r : refused) {
        s.delegeer();
        bedrag(QString::fromLatin1(r.typed));
        stil();
        EXPECT_EQ(s.status(), r.says) << r.typed;
        EXPECT_FALSE(s.dialogen()->open()) << r.typed;
    }
    // Counted after the refused amounts, so the differences below cover the real delegation and
    // what follows it.
    const int voor = verzonden();
    s.delegeer();
    bedrag(QStringLiteral("15"));
    const auto [titel, tekst] = bevestig();
    EXPECT_EQ(titel, QStringLiteral("DELEGATE 15.0000 QUEN?"));
    EXPECT_TRUE(tekst.startsWith(QStringLiteral("To the pc validator. This is real, bonded stake:")));
    stil();
    EXPECT_EQ(s.status(), QStringLiteral("delegated 15.0000 QUEN"));
    EXPECT_EQ(verzonden(), voor + 2);   // the delegation, then the game records the validator
    EXPECT_EQ(spelerOnChain().validator, pc);

    // The stake the game does not count yet: UPDATE WEIGHT.
    zet(SpelKeten::validatorStake, "zetStake(address,string,uint256)", {AbiAdres{player()}, AbiTekst{pc}, AbiUint{20 * spelCoin}});
    // The stake on chain is now 20 QUEN while the game still counts 0. With one company the new
    // weight is 20 × 1 = 20, and the refresh is what makes the button appear.
    s.verversKnop();
    stil();
    EXPECT_TRUE(s.overzicht()[QStringLiteral("gewicht")].toBool());
    s.gewicht();
    s.gewicht();   // a second tap while the first asks: nothing
    const auto [gTitel, gTekst] = bevestig();
    EXPECT_EQ(gTitel, QStringLiteral("UPDATE YOUR WEIGHT?"));
    EXPECT_EQ(gTekst, QStringLiteral("The game still counts weight 0; with your stake now it is 20 (20.0000 QUEN × 1 company).\n\n"
                                     "One transaction, only the fee. From then on your companies produce at the new weight."));
    stil();
    EXPECT_FALSE(s.dialogen()->open());
    EXPECT_EQ(s.status(), QStringLiteral("weight 20 — your companies now produce"));
    // Two sends for the delegation and one for the weight: the second tap has added none.
    EXPECT_EQ(verzonden(), voor + 3);

    // The starter stake: this desktop has no device proof; nothing is read after the refusal.
    ASSERT_TRUE(s.overzicht()[QStringLiteral("starter")].toBool());
    // The refusal comes after the confirmation, so the dialog has to be answered before the status
    // line can show it.
    s.startpakket();
    const auto [sTitel, sTekst] = bevestig();
    EXPECT_EQ(sTitel, QStringLiteral("ASK FOR STARTER STAKE?"));
    EXPECT_TRUE(sTekst.contains(QStringLiteral("a request for world.test only")));
    stil();
    EXPECT_EQ(s.status(), QStringLiteral("a starter grant needs a proven phone -- only on Android"));
}

TEST_F(SpelKaartPeers, ClaimStakeAndUnstakeFromTheResourcesTab)
{
    join();
    // Four Food wait to be claimed. Full boost is set at 10 Food and at 0 for the other resources,
    // whose boost row therefore shows a dash instead of a percentage.
    zesWoorden("zetPending(address,uint256[6])", player(), {0, 4, 0, 0, 0, 1});
    zetVolleBoost({0, 10, 0, 0, 0, 0});
    SpelKaartState &s = open(QStringLiteral("grondstoffen"));
    const QVariantList kaarten = s.grondstoffen()[QStringLiteral("kaarten")].toList();
    EXPECT_EQ(kaarten[1].toMap()[QStringLiteral("rijen")].toList()[3].toMap()[QStringLiteral("waarde")].toString(),
              QStringLiteral("+0 % · full ×2 at 10"));
    EXPECT_EQ(kaarten[0].toMap()[QStringLiteral("rijen")].toList()[3].toMap()[QStringLiteral("waarde")].toString(), QStringLiteral("—"));
    s.claim();
    stil();
    EXPECT_EQ(s.status(), QStringLiteral("claimed — the resources are in your wallet"));
    EXPECT_EQ(tokenBalance(1), 4);

    // Amounts the check refuses end before any confirmation.
    const struct {
        const char *tekst;
        const char *status;
    } slecht[] = {{"0", "give a whole number of units above zero"},
                  {"-2", "give a whole number of units above zero"},
                  {"1.5", "give a whole number of units above zero"},
                  {"x", "give a whole number of units above zero"},
                  {"5", "you have 4"}};
    for (const auto &c : slecht) {
        s.stake(1);
        bedrag(QString::fromLatin1(c.tekst));
        stil();
        EXPECT_EQ(s.status(), QString::fromLatin1(c.status)) << c.tekst;
        EXPECT_FALSE(s.dialogen()->open());
    }
    s.stake(1);
    auto *v = dialoog<SpelBedragVraag>("bedrag");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->hint(), QStringLiteral("units, you have 4 · 10 more gives the full ×2"));
    v->setTekst(QStringLiteral("2"));
    v->ok();
    const auto [titel, tekst] = bevestig();
    EXPECT_EQ(titel, QStringLiteral("STAKE 2 FOOD?"));
    // Two units of the ten for the full ×2 give 2 / 10 = +20 %. Taking the same two out again
    // below brings it back to +0 %.
    EXPECT_TRUE(tekst.startsWith(QStringLiteral("Locks 2 Food in the game contract. Your share of the daily Food rises to +20 % "
                                                "(from +0 %)")));
    stil();
    EXPECT_EQ(s.status(), QStringLiteral("2 Food staked — boost +20 %"));
    EXPECT_TRUE(s.grondstoffen()[QStringLiteral("kaarten")].toList()[1].toMap()[QStringLiteral("boostGroen")].toBool());

    s.unstake(1);
    bedrag(QStringLiteral("2"));
    const auto [uTitel, uTekst] = bevestig();
    EXPECT_EQ(uTitel, QStringLiteral("UNSTAKE 2 FOOD?"));
    EXPECT_EQ(uTekst, QStringLiteral("2 Food back to your wallet. Your boost in Food drops to +0 % from now on; what you earned "
                                     "until now stays yours."));
    stil();
    EXPECT_EQ(s.status(), QStringLiteral("2 Food back in your wallet"));
}

TEST_F(SpelKaartPeers, ListBuyCancelAndWithdrawOnTheMarketTab)
{
    mint(3, 10);
    SpelKaartState &s = open(QStringLiteral("markt"));
    s.verkoop();
    auto *v = dialoog<SpelVerkoopVraag>("verkoop");
    ASSERT_NE(v, nullptr);
    // The market's dialog opens on Water even though the wallet holds Gas, so the choice has to be
    // made.
    EXPECT_EQ(v->gekozen(), 0);
    v->kies(3);
    v->setEenheden(QStringLiteral("6"));
    v->setPrijs(QStringLiteral("2"));
    v->volgende();
    const auto [titel, tekst] = bevestig();
    EXPECT_EQ(titel, QStringLiteral("SELL 6 GAS?"));
    // The tax is 10 % of 2 QUEN, 0.2, which leaves 1.8000 for the seller. The price per unit on
    // the lot is 2 / 6, shown as 0.3333.
    EXPECT_EQ(tekst, QStringLiteral("For 2.0000 QUEN, the whole lot. The market takes the 6 Gas into escrow now; you can cancel as "
                                    "long as nobody bought it.\n\nWhen sold you receive 1.8000 QUEN (10 % tax), to withdraw on "
                                    "this tab.\n\nTwo signatures at most: approve exactly 6, then list."));
    stil();
    EXPECT_EQ(s.status(), QStringLiteral("6 Gas listed for 2.0000 QUEN"));
    QVariantList lots = s.lots();
    ASSERT_EQ(lots.size(), 1);
    EXPECT_EQ(lots[0].toMap()[QStringLiteral("verkoper")].toString(), QStringLiteral("you"));
    EXPECT_EQ(lots[0].toMap()[QStringLiteral("knop")].toString(), QStringLiteral("CANCEL"));
    EXPECT_EQ(lots[0].toMap()[QStringLiteral("waarde")].toString(), QStringLiteral("2.0000 QUEN · 0.3333 each"));

    // The number is the lot's position in the list on screen, so it is valid for the list as last
    // read.
    s.annuleer(0);
    const auto [aTitel, aTekst] = bevestig();
    EXPECT_EQ(aTitel, QStringLiteral("CANCEL THIS LISTING?"));
    EXPECT_EQ(aTekst, QStringLiteral("6 Gas for 2.0000 QUEN. The units come back to your wallet."));
    stil();
    EXPECT_EQ(s.status(), QStringLiteral("6 Gas back in your wallet"));
    EXPECT_EQ(s.markt()[QStringLiteral("lotTekst")].toString(), QStringLiteral("nothing for sale right now"));

    // Another seller's lot: BUY while the balance covers it.
    lijstLot(QStringLiteral("0x00000000000000000000000000000000000000aa"), 4, 3, spelCoin);
    // The lot was written to the chain directly, so the screen has to read again before it can be
    // bought.
    s.verversKnop();
    stil();
    lots = s.lots();
    ASSERT_EQ(lots.size(), 1);
    // The seller in the checksummed form evmd's wallets show.
    EXPECT_EQ(lots[0].toMap()[QStringLiteral("verkoper")].toString(), QStringLiteral("0x0000…00AA"));
    EXPECT_TRUE(lots[0].toMap()[QStringLiteral("knopAan")].toBool());
    s.koop(0);
    const auto [kTitel, kTekst] = bevestig();
    EXPECT_EQ(kTitel, QStringLiteral("BUY 3 OIL?"));
    EXPECT_EQ(kTekst, QStringLiteral("Pays exactly 1.0000 QUEN for the whole lot (0.3333 each), plus the fee.\n\nSeller 0x0000…00AA. "
                                     "The units come straight to your wallet."));
    stil();
    EXPECT_EQ(s.status(), QStringLiteral("3 Oil bought"));
    EXPECT_EQ(tokenBalance(4), 3);

    // Proceeds from a lot someone bought, withdrawn without a question.
    await(book->verkoop(2, player(), spelCoin, 3, signer(), {}));
    // A buyer with a key and funds of its own, so that the sale is a real one between two accounts
    // and the proceeds belong to the player.
    WalletKey koper = WalletKey::generate();
    evmd->rpc("anvil_setBalance", {koper.ethereumAddress().toLower().toStdString(), toQuantity(5 * spelCoin)});
    await(book->koop(2, koper.ethereumAddress().toLower(), SpelTekenaar::van(koper), spelCoin));
    s.verversKnop();
    stil();
    // The sale brought 1 QUEN, less 10 % tax.
    EXPECT_EQ(s.markt()[QStringLiteral("opnemen")].toString(), QStringLiteral("WITHDRAW 0.9000 QUEN"));
    // No confirmation is answered here: if the action asked for one, it would go on waiting and
    // stil() would run out of time.
    s.opnemen();
    stil();
    EXPECT_EQ(s.status(), QStringLiteral("the QUEN from your sales is in your wallet"));
    EXPECT_EQ(s.markt()[QStringLiteral("opnemen")].toString(), QString());
}

// A node that estimates 10^12 gas would have the balance check reserve, and the transaction carry,
// a fee of thousands of QUEN: each action's limit is bounded by what its call can take, and above it
// nothing is signed and the screen names the fee. The claim is a call of the game, the stake's
// approval one of a resource token.
TEST_F(SpelKaartPeers, AGasEstimateBeyondWhatTheActionTakesIsRefusedWithTheFee)
{
    join();
    zesWoorden("zetPending(address,uint256[6])", player(), {0, 4, 0, 0, 0, 0});
    SpelKaartState &s = open(QStringLiteral("grondstoffen"));
    // A claim with an honest estimate comes first: it brings the 4 Food that the stake further
    // down needs.
    s.claim();
    stil();
    ASSERT_EQ(tokenBalance(1), 4);
    node.setResult("eth_gasPrice", nlohmann::json("0x3b9aca00"));   // 1 gwei
    node.setResult("eth_estimateGas", nlohmann::json("0xe8d4a51000"));   // 10^12
    const int sent = verzonden();

    zesWoorden("zetPending(address,uint256[6])", player(), {0, 3, 0, 0, 0, 0});
    s.claim();
    stil();
    // The limit is the estimate with a margin: 1.25 × 10^12 plus 5000 is 1250000005000 units. At 1
    // gwei, 10^-9 QUEN per unit, that is 1250.000005 QUEN. The ceiling named at the end belongs to
    // the claim; the approval below has a lower one of 200000.
    EXPECT_EQ(s.status(), QStringLiteral("the fee is too high: 1250.000005 QUEN for 1250000005000 units of gas, and this "
                                         "takes at most 2000000 — nothing was signed"));
    s.stake(1);
    bedrag(QStringLiteral("2"));
    // The question still comes first: the fee check happens when the approval is about to be
    // signed.
    bevestig();
    stil();
    EXPECT_EQ(s.status(), QStringLiteral("the fee is too high: 1250.000005 QUEN for 1250000005000 units of gas, and this "
                                         "takes at most 200000 — nothing was signed"));
    EXPECT_EQ(verzonden(), sent);
    EXPECT_EQ(tokenBalance(1), 4);

    // An honest estimate goes through as before.
    node.setResult("eth_estimateGas", std::nullopt);
    // The 3 Food of the refused claim are still pending, so this one brings the balance to 4 + 3 =
    // 7.
    s.claim();
    stil();
    EXPECT_EQ(s.status(), QStringLiteral("claimed — the resources are in your wallet"));
    EXPECT_EQ(tokenBalance(1), 7);
}

TEST_F(SpelKaartPeers, AMinedSendKeepsItsTextWhenTheReadAfterItFails)
{
    join();
    zesWoorden("zetPending(address,uint256[6])", player(), {0, 4, 0, 0, 0, 0});
    SpelKaartState &s = open();
    // The receipt is held back; meanwhile the node is set to fail the read after it.
    rem->raakt = [](const QString &method, const SpelKeten::Json &) { return method == QLatin1String("eth_getTransactionReceipt"); };
    rem->dicht = true;
    s.claim();
    // From here the claim is sent and its receipt is stuck. The fault set next can therefore not
    // hit the calls that led up to the send, but does hit the read that follows it.
    ASSERT_TRUE(wachtOp([&] { return rem->vastgehouden >= 1; }));
    node.inject("eth_getBalance", test::OwnChainStub::Fault::rpcError(-32000, "the node fell over", 1));
    rem->dicht = false;
    stil();
    // Both halves must show: the claim did succeed, and the failed read is added behind that text
    // instead of replacing it.
    EXPECT_EQ(s.status(), QStringLiteral("claimed — the resources are in your wallet — could not refresh: the node fell over"));
    EXPECT_EQ(tokenBalance(1), 4);
}

TEST_F(SpelKaartPeers, ARefreshWhileOneRunsDoesNothingAndLateReadsAreDropped)
{
    join();
    SpelKaartState &s = open(QStringLiteral("markt"));
    // Two refreshes in quick succession: one read.
    const int voor = reads(SpelKeten::players(player()));
    s.verversKnop();
    s.verversKnop();
    stil();
    // One more than before although the button was pressed twice: the second press found a read
    // running and was dropped.
    EXPECT_EQ(reads(SpelKeten::players(player())), voor + 1);

    // A pull-to-refresh while an action runs ends at once.
    zesWoorden("zetPending(address,uint256[6])", player(), {1, 0, 0, 0, 0, 0});
    s.claim();
    // The claim counts as busy as soon as the call returns, so the refresh below surely falls
    // within it.
    ASSERT_TRUE(s.bezig());
    const int tijdens = reads(SpelKeten::players(player()));
    s.verversKnop();
    stil();
    EXPECT_EQ(reads(SpelKeten::players(player())), tijdens + 1);   // the claim's own read after it
    EXPECT_EQ(s.status(), QStringLiteral("claimed — the resources are in your wallet"));
}

TEST_F(SpelKaartPeers, OnlyTheNewestOfTwoMarketAndCityReadsIsShown)
{
    join();
    SpelKaartState &s = open(QStringLiteral("markt"));
    // The first read of each kind is held back; the second answers at once, then the first.
    rem->raakt = [](const QString &method, const SpelKeten::Json &params) {
        if (method == QLatin1String("eth_getLogs"))
            return true;
        return method == QLatin1String("eth_call")
            && QString::fromStdString(params[0]["data"].get<std::string>()) == SpelKeten::listingCount();
    };
    rem->dicht = true;
    s.verversKnop();   // market read 1 and city scan 1: held
    // Both old reads have their answers now, from before the change to the chain.
    ASSERT_TRUE(wachtOp([&] { return rem->vastgehouden == 2; }));
    // The chain changes; a second read sees it.
    lijstLot(QStringLiteral("0x00000000000000000000000000000000000000aa"), 2, 1, spelCoin);
    await(book->bouw(bewijs(2), player(), stad(2), signer(), {}));
    // Lets the second pair of reads through while dicht stays set: the two held calls were picked
    // earlier and remain held.
    rem->raakt = nullptr;
    s.verversKnop();
    ASSERT_TRUE(wachtOp([&] { return s.mijnSteden() && s.mijnSteden()->size() == 2 && s.aanbod() && s.aanbod()->size() == 1; }));
    // Now the held answers come in: they are older and change nothing.
    rem->dicht = false;
    ASSERT_TRUE(wachtOp([&] { return rem->vastgehouden == 0; }));
    stil();
    // The old answers knew of no lot and of one city. Had they been applied, the lot would be gone
    // and the new company missing.
    EXPECT_EQ(s.aanbod()->size(), 1U);
    EXPECT_EQ(s.mijnSteden()->size(), 2U);
}

TEST_F(SpelKaartPeers, AScreenClosedDuringAnActionIsNotTouchedAfter)
{
    join();
    zesWoorden("zetPending(address,uint256[6])", player(), {1, 0, 0, 0, 0, 0});
    SpelKaartState &s = open();
    // The receipt is held back: the screen goes while its send waits.
    rem->raakt = [](const QString &method, const SpelKeten::Json &) { return method == QLatin1String("eth_getTransactionReceipt"); };
    rem->dicht = true;
    s.claim();
    ASSERT_TRUE(wachtOp([&] { return rem->vastgehouden >= 1; }));
    // The action is waiting for its receipt at this moment. Once it resumes it may no longer touch
    // the state.
    state.reset();
    rem->dicht = false;
    // Works without a state, because the count of running steps is static.
    stil();
    EXPECT_EQ(tokenBalance(0), 1);   // the send itself finished
}

TEST_F(SpelKaartPeers, SwitchingTheAccountDuringADialogSendsNothing)
{
    join();
    mint(1, 5);
    zetVolleBoost({0, 10, 0, 0, 0, 0});
    SpelKaartState &s = open(QStringLiteral("grondstoffen"));
    const int voor = verzonden();
    s.stake(1);
    bedrag(QStringLiteral("3"));
    ASSERT_NE(dialoog<SpelBevestigVraag>("bevestig"), nullptr);
    // Switched after the amount was given and before the confirmation, so the answer comes from a
    // wallet whose account is no longer the one the question was about.
    walletOf().select(1);
    bevestig();
    stil();
    EXPECT_EQ(s.status(), QStringLiteral("the wallet's account changed — nothing was sent"));
    EXPECT_EQ(verzonden(), voor);
}

// ---- drawn ---------------------------------------------------------------------------------------

TEST_F(SpelKaartPeers, EachTabFullScreenNotJoinedThenJoined)
{
    laad("SpelKaart { anchors.fill: parent; root: testRoot; volScherm: true; tab: \"overzicht\" }");
    SpelKaartState *s = viewState();
    ASSERT_NE(s, nullptr);
    stil();
    ASSERT_TRUE(s->stand());
    // In the order of the tabs, so that the number tapped also picks the name of the picture.
    const char *namen[] = {"overview", "companies", "resources", "market"};
    for (int i = 0; i < 4; ++i) {
        tap(QStringLiteral("spelTab%1").arg(i));
        stil();
        scene->settle();
        EXPECT_EQ(s->tabIndex(), i);
        scene->screenshot(QStringLiteral("spel_kaart_%1_nieuw").arg(QLatin1String(namen[i])));
    }
    EXPECT_TRUE(scene->shows(QStringLiteral("spelVerkoop")));
    tap(QStringLiteral("spelTab1"));
    EXPECT_TRUE(scene->shows(QStringLiteral("spelBedrijvenStart")));

    // From here the chain changes behind the open view, which shows none of it before the tap on
    // refresh.
    join();
    mint(0, 3);
    kosten({2, 0, 0, 0, 0, 1});
    zesWoorden("zetPending(address,uint256[6])", player(), {0, 4, 0, 0, 0, 2});
    zetVolleBoost({100, 0, 0, 0, 0, 0});
    lijstLot(QStringLiteral("0x00000000000000000000000000000000000000aa"), 4, 3, spelCoin);
    lijstLot(QStringLiteral("0x00000000000000000000000000000000000000bb"), 0, 40, spelCoin * 5 / 2);
    tap(QStringLiteral("spelAppBarVervers"));
    stil();
    for (int i = 0; i < 4; ++i) {
        tap(QStringLiteral("spelTab%1").arg(i));
        stil();
        // The market was read before the lots came: read it again where it is shown.
        if (i == 3)
            tap(QStringLiteral("spelAppBarVervers"));
        stil();
        scene->settle();
        scene->screenshot(QStringLiteral("spel_kaart_%1").arg(QLatin1String(namen[i])));
    }
    // The lot of ...bb was made last but stands first on the screen. The letters are small because
    // the checksum sets the case of each letter from a hash of the address: it gives bb here, and
    // AA for the other seller.
    EXPECT_EQ(scene->text(QStringLiteral("spelLot0Verkoper")), QStringLiteral("0x0000…00bb"));
    tap(QStringLiteral("spelTab0"));
    EXPECT_TRUE(scene->shows(QStringLiteral("spelClaim")));
    EXPECT_EQ(scene->text(QStringLiteral("spelOverzichtRij0Value")), QStringLiteral("yes"));
}

// The refresh button's tooltip shows while the pointer rests on the button, inside the page at its
// right edge, and goes when the pointer leaves or presses.
TEST_F(SpelKaartPeers, TheRefreshButtonShowsItsTooltipOnHover)
{
    laad("SpelKaart { anchors.fill: parent; root: testRoot; volScherm: true; tab: \"overzicht\" }");
    stil();
    scene->settle();
    const QString tip = QStringLiteral("spelAppBarVerversTip");
    QQuickItem *knop = scene->find(QStringLiteral("spelAppBarVervers"));
    ASSERT_NE(knop, nullptr);
    EXPECT_FALSE(scene->shows(tip));
    const QPoint midden = knop->mapToScene(QPointF(knop->width() / 2, knop->height() / 2)).toPoint();
    // Near the lower left corner, well away from the button.
    const QPoint elsewhere(20, scene->window()->height() - 20);
    // The pointer comes from elsewhere: Qt drops a move to the point where the pointer already is,
    // and a test before this one may have left it on the button (a tap on refresh).
    QTest::mouseMove(scene->window(), elsewhere);
    QTest::mouseMove(scene->window(), midden);
    WAIT_FOR(scene->shows(tip), 5000);
    EXPECT_EQ(scene->text(QStringLiteral("spelAppBarVerversTipText")), QStringLiteral("read the chain again"));
    QQuickItem *box = scene->find(tip);
    // Waits for the tooltip to be fully opaque, so the picture is not taken halfway through its
    // fade.
    WAIT_FOR_EQ(box->opacity(), 1.0, 5000);
    const QRectF inPage = box->mapRectToScene(box->boundingRect());
    EXPECT_GE(inPage.left(), 0);
    EXPECT_LE(inPage.right(), scene->window()->width());
    // The top of the tooltip lies below the bottom edge of the button, so it does not cover what
    // it explains.
    EXPECT_GT(inPage.top(), knop->mapToScene(QPointF(0, knop->height())).y());
    scene->screenshot(QStringLiteral("spel_kaart_refresh_tooltip"));

    QTest::mouseMove(scene->window(), elsewhere);
    WAIT_FOR(!scene->shows(tip), 5000);
    QTest::mouseMove(scene->window(), midden);
    WAIT_FOR(scene->shows(tip), 5000);
    // Pressed without release: the tooltip has to go at the press itself, not when the click is
    // complete.
    QTest::mousePress(scene->window(), Qt::LeftButton, {}, midden);
    WAIT_FOR(!scene->shows(tip), 5000);
    // Completes a click on refresh, which may start a read; stil() lets that end before the scene
    // goes.
    QTest::mouseRelease(scene->window(), Qt::LeftButton, {}, midden);
    stil();
}

TEST_F(SpelKaartPeers, TheCardWithACityBlock)
{
    join(1);
    // The card has a fixed width and no full screen here, and its own height drives the scrolling
    // of the Flickable around it.
    laad("Flickable { anchors.fill: parent; contentHeight: kaart.height\n"
         "  SpelKaart { id: kaart; objectName: \"spelKaart\"; width: 480; root: testRoot; stad: \"c0002\" } }");
    SpelKaartState *s = viewState();
    ASSERT_NE(s, nullptr);
    stil();
    scene->settle();
    EXPECT_EQ(scene->text(QStringLiteral("spelHierKopText")), QStringLiteral("AMSTERDAM · NETHERLANDS"));
    EXPECT_TRUE(scene->shows(QStringLiteral("spelHierBouw")));
    EXPECT_TRUE(scene->shows(QStringLiteral("spelTabRij")));
    scene->screenshot(QStringLiteral("spel_kaart_card_city"));
}

TEST_F(SpelKaartPeers, TheWorldPageRunsAGameLinkThroughItsDialogAndOpensTheGamePage)
{
    join();
    zesWoorden("zetPending(address,uint256[6])", player(), {0, 2, 0, 0, 0, 1});
    // The PageStack stands beside the world page because the game page that the city link opens
    // needs a place to appear.
    laad("WorldScreen { id: world; anchors.fill: parent; root: testRoot }\n  PageStack { anchors.fill: parent }");
    auto *world = scene->find<QQuickItem>(QStringLiteral("worldScreen"))->property("model").value<WorldScreenModel *>();
    ASSERT_NE(world, nullptr);
    // False tells the web view not to follow the link itself: it is taken over as a game action
    // and its dialog opens.
    EXPECT_FALSE(world->navigatie(QUrl(QStringLiteral("https://world.test/spel/app-doe?doe=claim"))));
    ASSERT_TRUE(wachtOp([&] { return scene->shows(QStringLiteral("spelVraagVerb")); }));
    scene->settle();
    EXPECT_EQ(scene->text(QStringLiteral("spelDialoogTitel")), QStringLiteral("CLAIM RESOURCES?"));
    scene->screenshot(QStringLiteral("spel_world_claim_dialog"));
    // Counted with the dialog already open, so the next check shows that one transaction went out
    // and that it followed the tap.
    const int voor = verzonden();
    tap(QStringLiteral("spelVraagVerb"));
    ASSERT_TRUE(wachtOp([&] { return world->melding() == QStringLiteral("Claimed: 2 Food, 1 Ore."); }));
    EXPECT_EQ(verzonden(), voor + 1);
    EXPECT_FALSE(world->bezigDoe());

    // Cancelled in the dialog: no text, nothing sent.
    zesWoorden("zetPending(address,uint256[6])", player(), {1, 0, 0, 0, 0, 0});
    world->navigatie(QUrl(QStringLiteral("https://world.test/spel/app-doe?doe=claim")));
    ASSERT_TRUE(wachtOp([&] { return scene->shows(QStringLiteral("spelVraagCancel")); }));
    tap(QStringLiteral("spelVraagCancel"));
    // With a cancel there is no text to wait for, so the end of the action is seen from the busy
    // flag.
    ASSERT_TRUE(wachtOp([&] { return !world->bezigDoe(); }));
    EXPECT_EQ(verzonden(), voor + 1);

    // A city link: the game page, on COMPANIES, with the city's block.
    world->navigatie(QUrl(QStringLiteral("https://world.test/spel/app-bedrijf?stad=c0002")));
    ASSERT_TRUE(wachtOp([&] { return scene->shows(QStringLiteral("spelAppBarTitel")); }));
    // The game page carries a name of its own, unlike the card elsewhere; its state comes from the
    // same kind of model.
    SpelKaartState *s = viewState("worldGameScreen");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->tabIndex(), 1);
    stil();
    // The heading needs the city list and the drawing that follows, so it is waited for before the
    // picture.
    WAIT_FOR(scene->text(QStringLiteral("spelHierKopText")) == QStringLiteral("AMSTERDAM · NETHERLANDS"), 5000);
    scene->settle();
    EXPECT_EQ(scene->text(QStringLiteral("spelHierKopText")), QStringLiteral("AMSTERDAM · NETHERLANDS"));
    scene->screenshot(QStringLiteral("spel_world_game_page_city"));
    tap(QStringLiteral("spelTerug"));
    ASSERT_TRUE(wachtOp([&] { return !world->spelKaartOpen(); }));
}

} // namespace
} // namespace qm

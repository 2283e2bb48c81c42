// The APPS screen, the trader card and the dashboard against the REST server double, through the
// root notifier's network service, with a fixed clock and time zone: what each asks and when, what
// it does with every answer (and with none), the changes of TUNING with the developer's trader
// claim, and the screens as they draw, with screenshots.

#include "../widgets/qml_scene.h"
#include "apps_test_rows.h"

#include "trader_app_state.h"
#include "trader_haal.h"
#include "trader_screen_state.h"

#include "app/dev_gate.h"
#include "app/orvane_provider.h"
#include "app/stores.h"
#include "config/config.h"
#include "crypto/units.h"
#include "platform/clock.h"
#include "platform/dpapi.h"
#include "platform/preferences.h"
#include "wallet/kluis_opslag.h"
#include "wallet/wallet.h"

#include "await.h"
#include "claim_signer.h"
#include "http_test_server.h"
#include "loopback_config.h"
#include "rest_test_server.h"
#include "wait.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlExpression>
#include <QSignalSpy>
#include <QTest>

#include <ctime>
#include <memory>
#include <optional>

namespace qm {
namespace {

using namespace std::chrono_literals;
using namespace qm::test;

class TraderPeers : public ::testing::Test {
protected:
    TraderPeers()
    {
        ApiService::resetProcessState();
        ApiService::zetDevNaam(QString());
        DevGate::_reset();
        // Local times here are three hours ahead of UTC, all year.
        qputenv("TZ", "QMT-3");
        tzset();
        Config c = server.config(closedLoopbackConfig(closed));
        c.referralCode = QStringLiteral("QM7979");
        c.referralLink = QStringLiteral("https://partner.example/r?code=QM7979&ref=<b>x</b>");
        config.emplace(c);
        root = std::make_unique<OrvaneProvider>(std::chrono::hours(1));
        QSignalSpy done(root.get(), &OrvaneProvider::connectDone);
        EXPECT_TRUE(qm::test::signalAgain(done));
    }
    ~TraderPeers() override
    {
        scene.reset();
        // Steps still running finish here, not in a later test's event loop.
        until([] { return traderStappenLopend() == 0; }, 30s);
        EXPECT_EQ(traderStappenLopend(), 0);
        root->dispose();
        root.reset();
        Stores::reset();
        KluisOpslag::_opnieuw();
        DevGate::_reset();
        ApiService::zetDevNaam(QString());
        ApiService::_resetTorPeiling();
        ApiService::resetProcessState();
        ApiService::_tijdSchaal = 1.0;
        qunsetenv("TZ");
        tzset();
    }

    // Requests to `path` exactly as sent (with its query).
    int sent(const QByteArray &path, const QByteArray &method = "GET") const
    {
        int n = 0;
        for (const auto &request : server.requests())
            n += request.path == path && request.method == method ? 1 : 0;
        return n;
    }
    std::optional<HttpTestRequest> lastTo(const QByteArray &prefix) const
    {
        for (qsizetype i = server.requests().size() - 1; i >= 0; --i)
            if (server.requests()[i].path.startsWith(prefix))
                return server.requests()[i];
        return std::nullopt;
    }

    void beDeveloper()
    {
        DevGate::_stand = DevStand::dev;
        ApiService::zetDevNaam(QStringLiteral("ada"));
    }

    // A scene with `items`, the test's root notifier as `testRoot`, and the page stack.
    void loadScene(const QByteArray &items)
    {
        scene.emplace();
        scene->engine().rootContext()->setContextProperty(QStringLiteral("testRoot"), root.get());
        ASSERT_TRUE(scene->load(items + "\nPageStack { anchors.fill: parent }", {480, 886}));
        scene->settle();
    }
    QObject *pages() const
    {
        QQuickItem *stack = scene->find("pageStack");
        QQmlExpression lookup(qmlContext(stack), stack, QStringLiteral("Pages"));
        return lookup.evaluate().value<QObject *>();
    }
    void click(const QString &name) const
    {
        QQuickItem *item = scene->find(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        QTest::mouseClick(scene->window(), Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    void idlePages() const
    {
        WAIT_FOR(!scene->find("pageStack")->property("busy").toBool(), 20000);
        scene->settle();
    }
    // The tab bar's highlight has slid to the marked tab.
    void settleTabs() const
    {
        TraderScreenState *state = dashboard();
        QQuickItem *highlight = scene->find("sectionTabsHighlight");
        WAIT_FOR_EQ(highlight->x(), scene->find(QStringLiteral("sectionTab%1").arg(state->bladIndex()))->x(), 10000);
        scene->settle();
    }
    TraderScreenState *dashboard() const
    {
        QQuickItem *page = scene->find("traderScreen");
        return page ? qobject_cast<TraderScreenState *>(page->property("model").value<QObject *>()) : nullptr;
    }
    // The dashboard's list scrolled so that row `index` is at its top (at its end for the last).
    void scrollTo(int index, bool atEnd = false) const
    {
        auto *list = scene->find<QQuickItem>("traderList");
        ASSERT_NE(list, nullptr);
        // ListView.Beginning (0) or ListView.End (2).
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, atEnd ? 2 : 0));
        scene->settle();
    }

    quint16 closed = closedPort();
    RestTestServer server;
    MemoryPreferences prefs;
    Preferences::Override usePrefs{prefs};
    GeenDpapi noProtection;
    Dpapi::Override useDpapi{noProtection};
    std::optional<Config::Override> config;
    FixedClock clock{QDateTime(QDate(2025, 9, 28), QTime(15, 0, 0), Qt::UTC)};
    Clock::Override useClock{clock};
    std::unique_ptr<OrvaneProvider> root;
    std::optional<QmlScene> scene;
};

// ---- APPS and the card ----

TEST_F(TraderPeers, AppsAsksOnceAcrossFeedTicksAndOpensItsPages)
{
    QObject feedA, feedB;
    loadScene("SoonSection { id: section; objectName: \"testSection\"; anchors.fill: parent; feed: null\n"
              "  panel: Component { AppsPanel { root: testRoot } } }");
    WAIT_FOR(scene->text("traderAppFactText0") != QStringLiteral("asking the server")
             && scene->find("traderAppRing") && !scene->find("traderAppRing")->isVisible(), 20000);
    auto *section = scene->find<QObject>("testSection");
    QObject *panel = scene->find("soonSectionPanel")->property("item").value<QObject *>();
    for (int i = 0; i < 50; ++i) {
        section->setProperty("feed", QVariant::fromValue<QObject *>(i % 2 ? &feedA : &feedB));
        QCoreApplication::processEvents();
    }
    scene->settle();
    // The panel is re-bound, never made anew, and the card asked once.
    EXPECT_EQ(scene->find("soonSectionPanel")->property("item").value<QObject *>(), panel);
    EXPECT_EQ(sent("/trader/zegel?limiet=6"), 1);
    EXPECT_EQ(sent("/trader/hartslag"), 1);

    EXPECT_EQ(scene->text("apps0Title"), QStringLiteral("APPS"));
    EXPECT_EQ(scene->text("apps0BadgeText"), QStringLiteral("1 OF 2"));
    EXPECT_EQ(scene->text("apps2Text"), QStringLiteral("TRADING"));
    EXPECT_EQ(scene->text("traderAppBadgeText"), QStringLiteral("RUNNING"));
    EXPECT_EQ(scene->text("traderAppFactText0"), QStringLiteral("12 sealed  ·  chain intact  ·  anchored"));
    EXPECT_EQ(scene->text("traderAppFactText1"), QStringLiteral("2 open positions"));
    EXPECT_EQ(scene->text("traderAppFactText2"), QStringLiteral("last closed: BTCUSDT  +2.00 USD  ·  56m ago"));
    EXPECT_EQ(scene->text("apps4Title"), QStringLiteral("DEFI TRADER"));
    EXPECT_EQ(scene->text("apps4Footer"), QStringLiteral("WHAT IT WOULD TAKE"));
    EXPECT_EQ(scene->text("apps5Text"), QStringLiteral("STILL NEEDED"));
    scene->screenshot(QStringLiteral("apps"));
    scene->screenshot(QStringLiteral("apps_card_running"));

    // The explainer opens over the screen and goes with its back control.
    click(QStringLiteral("apps4Tap"));
    idlePages();
    EXPECT_EQ(pages()->property("depth").toInt(), 1);
    EXPECT_TRUE(scene->shows("defiScreen"));
    EXPECT_EQ(scene->text("appPageTitle"), QStringLiteral("DEFI TRADER"));
    EXPECT_EQ(scene->text("defi0Title"), QStringLiteral("NOT BUILT YET"));
    scene->screenshot(QStringLiteral("defi_trader"));
    click(QStringLiteral("appPageBack"));
    idlePages();
    EXPECT_EQ(pages()->property("depth").toInt(), 0);

    // The card opens the dashboard, which fetches its five documents; back on APPS nothing is
    // fetched again.
    click(QStringLiteral("traderAppTap"));
    idlePages();
    ASSERT_NE(dashboard(), nullptr);
    WAIT_FOR(dashboard()->_stats.has_value() && !dashboard()->bezig(), 20000);
    EXPECT_EQ(sent("/trader/zegel?limiet=40"), 1);
    click(QStringLiteral("appPageBack"));
    idlePages();
    EXPECT_FALSE(scene->find("traderScreen"));
    EXPECT_EQ(sent("/trader/zegel?limiet=6"), 1);
    EXPECT_EQ(scene->text("traderAppFactText1"), QStringLiteral("2 open positions"));
}

TEST_F(TraderPeers, CardAskingAndWithTheServerStopped)
{
    server.setAll(TestAnswer::silent());
    loadScene("Column { width: parent.width - 24; x: 12; y: 12; AppsPanel { width: parent.width; root: testRoot } }");
    WAIT_FOR(scene->shows("traderAppRing"), 20000);
    EXPECT_EQ(scene->text("traderAppFactText0"), QStringLiteral("asking the server"));
    EXPECT_FALSE(scene->shows("traderAppBadge"));
    scene->screenshot(QStringLiteral("apps_card_asking"));

    // A server that is not there: both fallbacks, not running, nothing of the seal log's reason.
    ApiService::_tijdSchaal = 0.02;
    auto stopped = std::make_unique<TraderAppState>();
    stopped->setRoot(root.get());
    server.setAll(TestAnswer::drop());
    await(stopped->_haal());
    EXPECT_EQ(stopped->badge(), QStringLiteral("NOT RUNNING"));
    QStringList facts;
    for (const QVariant &fact : stopped->feiten())
        facts.append(fact.toMap()[QStringLiteral("tekst")].toString());
    EXPECT_EQ(facts, QStringList{QStringLiteral("seals: window not open yet")});
    EXPECT_EQ(stopped->_fout, QString());

    // Without a root notifier the fetch's own failure is the one fact.
    TraderAppState alone;
    await(alone._haal());
    EXPECT_EQ(alone._fout, QStringLiteral("the root notifier is not there yet"));
    EXPECT_FALSE(alone.laden());

    // The chain broken, on screen, at the normal time limits: a limit cut to a fiftieth would
    // let a busy machine's slow answer count as no answer.
    ApiService::_tijdSchaal = 1.0;
    server.clearAll();
    server.set("/trader/zegel", TestAnswer::json(R"({"klopt":false,"aantal":12,"voornemens":[]})"));
    loadScene("Column { width: parent.width - 24; x: 12; y: 12; AppsPanel { width: parent.width; root: testRoot } }");
    WAIT_FOR_EQ(scene->text("traderAppFactText0"), QStringLiteral("12 sealed  ·  chain BROKEN"), 20000);
    scene->settle();
    scene->screenshot(QStringLiteral("apps_card_broken"));
}

// ---- the dashboard's fetch ----

TEST_F(TraderPeers, FiveDocumentsTogetherEachWithItsFallback)
{
    TraderScreenState state;
    state.setRoot(root.get());
    await(state._haal());
    for (const char *path : {"/multi-trader/stats", "/trader/zegel?limiet=40", "/trader/instellingen", "/trader/hartslag",
                             "/trader/verrichtingen?limiet=20"})
        EXPECT_EQ(sent(path), 1) << path;
    const auto defaults = RestTestServer::defaultDocuments();
    EXPECT_EQ(*state._stats, doc(defaults.value("/multi-trader/stats").constData()));
    EXPECT_EQ(*state._boek, doc(defaults.value("/trader/verrichtingen").constData()));
    EXPECT_EQ((*state._zegel)["open"], true);
    EXPECT_EQ((*state._knoppen)["open"], true);
    EXPECT_FALSE(state.bezig());
    // No WHAT IF until its tab is chosen.
    EXPECT_FALSE(lastTo("/trader/verwachting"));

    // Dropped at the normal time limits: every document fails the same way at once (a limit cut
    // short would let a busy machine's slow drop come back as a time-out, with another text).
    server.setAll(TestAnswer::drop());
    await(state._haal());
    EXPECT_TRUE(state._stats->contains("error"));
    EXPECT_EQ(state._stats->size(), 1u);
    EXPECT_EQ((*state._zegel)["open"], false);
    EXPECT_EQ((*state._zegel)["reden"], (*state._stats)["error"]);
    EXPECT_EQ(*state._knoppen, doc(R"({"open":false,"knoppen":[]})"));
    EXPECT_EQ(*state._hartslag, doc(R"({"draait":false,"toestand":"niet te bereiken"})"));
    EXPECT_EQ(*state._boek, doc(R"({"verrichtingen":[],"per_dag":[]})"));
    EXPECT_EQ(state._fout, QString());
    EXPECT_EQ(ofKind(state._live(), QStringLiteral("kaart"))[0]["titel"], QStringLiteral("Niet bereikbaar"));

    // A refresh while one runs asks nothing. The five wait at the normal limits, so they are still
    // waiting however slow the machine; the test ends them itself.
    server.setAll(TestAnswer::silent());
    const qsizetype before = server.requests().size();
    startTraderStap(state._haal());
    WAIT_FOR(server.requests().size() >= before + 5, 20000);
    EXPECT_TRUE(state.bezig());
    state.haal();
    await(state._haal());
    test::spin(50ms);
    EXPECT_EQ(server.requests().size(), before + 5);
    EXPECT_TRUE(state.bezig());
    ApiService::_klant().abortAll();
    WAIT_FOR(!state.bezig(), 20000);

    // Without a root notifier: the failure itself, shown by LIVE.
    TraderScreenState alone;
    await(alone._haal());
    EXPECT_EQ(alone._fout, QStringLiteral("the root notifier is not there yet"));
    EXPECT_FALSE(alone.bezig());
    EXPECT_EQ(allText(alone._live()), QStringLiteral("Something went wrong\nthe root notifier is not there yet"));
}

TEST_F(TraderPeers, APageClosedMidFetchTakesNoAnswer)
{
    ApiService::_tijdSchaal = 0.02;
    server.setAll(TestAnswer::silent());
    for (int step = 0; step < 3; ++step) {
        auto state = std::make_unique<TraderScreenState>();
        state->setRoot(root.get());
        if (step == 0)
            startTraderStap(state->_haal());
        else if (step == 1)
            startTraderStap(state->_haalVerwachting());
        else {
            ApiService::traderHandtekening = QStringLiteral("0x01");
            startTraderStap(state->_zet(QStringLiteral("risico_pct"), Json(2)));
        }
        EXPECT_EQ(traderStappenLopend(), 1) << step;
        const QPointer<TraderScreenState> gone(state.get());
        state.reset();
        EXPECT_TRUE(gone.isNull());
        // The requests end (time out) after the page went: nothing is left waiting or touched.
        until([] { return traderStappenLopend() == 0; });
        EXPECT_EQ(traderStappenLopend(), 0) << step;
    }
}

TEST_F(TraderPeers, TabsAndWhatIfQueries)
{
    TraderScreenState state;
    state.setRoot(root.get());
    EXPECT_EQ(state.bladLabels(), (QStringList{"LIVE", "WHAT IF", "GET STARTED"}));
    beDeveloper();
    EXPECT_EQ(state.bladLabels().size(), 5);
    state.kiesBlad(3);
    ASSERT_EQ(state._blad, QStringLiteral("watals"));
    until([&] { return state._verwachting.has_value() && !state._verwachtingBezig; });
    EXPECT_EQ(lastTo("/trader/verwachting")->path, QByteArray("/trader/verwachting?inzet=50.0"));
    EXPECT_EQ(sent("/trader/verwachting?inzet=50.0"), 1);
    // Away and back: fetched on the first visit only.
    state.kiesBlad(0);
    state.kiesBlad(3);
    test::spin(50ms);
    EXPECT_EQ(sent("/trader/verwachting?inzet=50.0"), 1);

    const auto choose = [&](const char *wie, const char *id) {
        state.kiesChip(QString::fromLatin1(wie), QString::fromLatin1(id));
        until([&] { return !state._verwachtingBezig; });
        return lastTo("/trader/verwachting")->path;
    };
    EXPECT_EQ(choose("venster", "jul"), QByteArray("/trader/verwachting?inzet=50.0&sinds=2026-07-15"));
    clock.set(QDateTime(QDate(2025, 3, 31), QTime(12, 0, 0), Qt::UTC));
    EXPECT_EQ(choose("venster", "30d"), QByteArray("/trader/verwachting?inzet=50.0&sinds=2025-03-01"));
    EXPECT_EQ(choose("inzet", "250"), QByteArray("/trader/verwachting?inzet=250.0&sinds=2025-03-01"));
    EXPECT_EQ(choose("venster", "alles"), QByteArray("/trader/verwachting?inzet=250.0"));

    // The stake dialog.
    const auto stake = [&](std::optional<const char *> answer) {
        const qsizetype before = server.requests().size();
        state.kiesChip(QStringLiteral("inzet"), QStringLiteral("x"));
        until([&] { return state.dialoog()[QStringLiteral("open")].toBool(); });
        EXPECT_EQ(state.dialoog()[QStringLiteral("titel")], QStringLiteral("STAKE PER POSITION"));
        EXPECT_EQ(state.dialoog()[QStringLiteral("voor")], QStringLiteral("$ "));
        EXPECT_EQ(state.dialoog()[QStringLiteral("knop")], QStringLiteral("RUN"));
        state.beantwoord(answer.has_value(), QString::fromLatin1(answer.value_or("")));
        until([&] { return !state._verwachtingBezig; }, 5s);
        test::spin(20ms);
        return server.requests().size() > before ? std::optional(lastTo("/trader/verwachting")->path) : std::nullopt;
    };
    EXPECT_EQ(stake("12,5"), QByteArray("/trader/verwachting?inzet=12.5"));
    EXPECT_EQ(state.dialoog()[QStringLiteral("open")], false);
    EXPECT_EQ(stake("49,6"), QByteArray("/trader/verwachting?inzet=49.6"));
    EXPECT_EQ(state._inzet, 49.6);
    for (const char *bad : {"0", "-3", "abc", "nan", "inf"}) {
        state._status.clear();
        EXPECT_EQ(stake(bad), std::nullopt) << bad;
        EXPECT_EQ(state._status, QStringLiteral("! that is not an amount")) << bad;
        EXPECT_EQ(state.statusKleur(), kAmber);
        EXPECT_EQ(state._inzet, 49.6);
    }
    // A thousand dollars written with its separator is refused in the shared words, never read as $1.
    state._status.clear();
    EXPECT_EQ(stake("1,000"), std::nullopt);
    EXPECT_EQ(state._status, QStringLiteral("! ") + groupingRefusal());
    EXPECT_EQ(state._inzet, 49.6);
    state._status.clear();
    EXPECT_EQ(stake(""), std::nullopt);
    EXPECT_EQ(stake(std::nullopt), std::nullopt);
    EXPECT_EQ(state._status, QString());
    // The next tab choice clears the status line.
    state._status = QStringLiteral("! that is not an amount");
    state.kiesBlad(3);
    EXPECT_EQ(state._status, QString());

    // While a fetch runs the chips are inert. It waits at the normal limit, so it is still waiting
    // however slow the machine; the test ends it itself.
    server.set("/trader/verwachting", TestAnswer::silent());
    state.kiesChip(QStringLiteral("inzet"), QStringLiteral("20"));
    EXPECT_TRUE(state._verwachtingBezig);
    WAIT_FOR(lastTo("/trader/verwachting")->path == QByteArray("/trader/verwachting?inzet=20.0"), 20000);
    const qsizetype before = server.requests().size();
    state.kiesChip(QStringLiteral("venster"), QStringLiteral("jul"));
    state.kiesChip(QStringLiteral("inzet"), QStringLiteral("x"));
    EXPECT_EQ(state._venster, QStringLiteral("alles"));
    EXPECT_FALSE(state.dialoog()[QStringLiteral("open")].toBool());
    EXPECT_EQ(ofKind(state._watAls(), QStringLiteral("wacht"))[0]["tekst"], QStringLiteral("running the book with $20 per position"));
    ASSERT_TRUE(state._verwachtingBezig);
    ApiService::_klant().abortAll();
    WAIT_FOR(!state._verwachtingBezig, 20000);
    EXPECT_EQ(server.requests().size(), before);
    // A failed fetch: its text in "Nothing to run".
    EXPECT_EQ((*state._verwachting)["verrichtingen"], 0);
    EXPECT_EQ(ofKind(state._watAls(), QStringLiteral("kaart"))[0]["tekst"],
              QString::fromStdString((*state._verwachting)["error"].get<std::string>()));
}

// ---- TUNING ----

TEST_F(TraderPeers, TuningSendsTheElementWithTheTraderClaim)
{
    // The developer's claims, signed by the wallet as the shell does.
    Wallet &wallet = walletOf();
    await(wallet.load());
    await(wallet.restore(SecretString(std::string("abandon abandon abandon abandon abandon abandon abandon abandon "
                                                  "abandon abandon abandon about")),
                         SecretString(std::string("correct horse"))));
    tekenClaims(wallet);
    const QString adres = wallet.address().value_or(QString());
    ASSERT_FALSE(adres.isEmpty());
    beDeveloper();

    TraderScreenState state;
    state.setRoot(root.get());
    await(state._haal());
    state.kiesBlad(2);
    ASSERT_EQ(state._blad, QStringLiteral("tuning"));
    const auto settled = [&] { until([&] { return !state.bezig(); }); };
    const auto lastPost = [&] {
        std::optional<HttpTestRequest> post;
        for (const auto &r : server.requests())
            if (r.method == "POST" && r.path == "/trader/instellingen")
                post = r;
        return post;
    };

    // Release: null inside "zet", then the knobs again.
    const int reloads = sent("/trader/instellingen");
    state.laatVrij(0);
    EXPECT_TRUE(state.bezig());
    // A second tap during the change does nothing.
    state.schakel(1, true);
    state.laatVrij(0);
    settled();
    EXPECT_EQ(sent("/trader/instellingen", "POST"), 1);
    EXPECT_EQ(lastPost()->body, QByteArray(R"({"zet":{"risico_pct":null}})"));
    EXPECT_EQ(state._status, QStringLiteral("risico_pct released to the self-tuner"));
    EXPECT_EQ(state.statusKleur(), kGroen);
    EXPECT_EQ(sent("/trader/instellingen"), reloads + 1);
    // The claim: the trader claim's headers, which recover to the account for its own purpose.
    const HttpTestRequest post = *lastPost();
    EXPECT_EQ(post.header("X-QM-ADRES"), adres.toUtf8());
    EXPECT_EQ(post.header("Content-Type"), QByteArray("application/json"));
    const std::int64_t ts = post.header("X-QM-TS").toLongLong();
    EXPECT_EQ(claimSigner(devClaimTekst(adres, ts, QStringLiteral("trader-instellingen")),
                          QString::fromUtf8(post.header("X-QM-SIG"))),
              adres);

    // A choice sends the element, not its label; the switch its new state.
    state.kiesKeuze(2, 0);
    settled();
    EXPECT_EQ(lastPost()->body, QByteArray(R"({"zet":{"modus":"scherp"}})"));
    EXPECT_EQ(state._status, QStringLiteral("modus pinned to scherp"));
    state.schakel(1, true);
    settled();
    EXPECT_EQ(lastPost()->body, QByteArray(R"({"zet":{"alleen_long":true}})"));
    EXPECT_EQ(state._status, QStringLiteral("alleen_long pinned to true"));

    // The value dialog.
    const auto value = [&](std::optional<const char *> answer) {
        const int posts = sent("/trader/instellingen", "POST");
        state.bewerk(0);
        until([&] { return state.dialoog()[QStringLiteral("open")].toBool(); });
        EXPECT_EQ(state.dialoog()[QStringLiteral("titel")], QStringLiteral("risico_pct"));
        EXPECT_EQ(state.dialoog()[QStringLiteral("tekst")], QStringLiteral("3"));
        EXPECT_EQ(state.dialoog()[QStringLiteral("hulp")], QStringLiteral("between 0.5 and 5"));
        EXPECT_EQ(state.dialoog()[QStringLiteral("knop")], QStringLiteral("SET"));
        state.beantwoord(answer.has_value(), QString::fromLatin1(answer.value_or("")));
        settled();
        test::spin(20ms);
        return sent("/trader/instellingen", "POST") > posts ? std::optional(lastPost()->body) : std::nullopt;
    };
    EXPECT_EQ(value(" 2.5 "), QByteArray(R"({"zet":{"risico_pct":2.5}})"));
    EXPECT_EQ(state._status, QStringLiteral("risico_pct pinned to 2.5"));
    EXPECT_EQ(value("4"), QByteArray(R"({"zet":{"risico_pct":4}})"));
    EXPECT_EQ(state._status, QStringLiteral("risico_pct pinned to 4"));
    // An integer beyond 64 bits goes as a decimal, never wrapped.
    EXPECT_EQ(value("99999999999999999999"), QByteArray(R"({"zet":{"risico_pct":1e+20}})"));
    // A value is a plain decimal, read as every typed amount is: a decimal comma is a point, and
    // the rest is refused in words, nothing sent (a NaN would go out as null and release the knob;
    // "1e3" is no decimal anybody types for a knob between 0.5 and 5).
    EXPECT_EQ(value("2,5"), QByteArray(R"({"zet":{"risico_pct":2.5}})"));
    EXPECT_EQ(value("-0.75"), QByteArray(R"({"zet":{"risico_pct":-0.75}})"));
    const QString plain = QStringLiteral("! that is not a plain number: type it as digits with at most one point, like "
                                         "2.5 or -4 (no exponent such as 1e3)");
    const struct {
        const char *typed;
        QString said;
    } refused[] = {
        {"1e3", plain},
        {"nan", plain},
        {"inf", plain},
        {"-inf", plain},
        {"abc", plain},
        {"--4", plain},
        {"1,000", QStringLiteral("! amounts take no thousands separator (1000, not 1,000); the decimals come after a "
                                 "point or a comma (12.5 or 12,5)")},
        {"0.0000000000001", QStringLiteral("! a knob's value has at most 12 decimals")},
    };
    for (const auto &c : refused) {
        EXPECT_EQ(value(c.typed), std::nullopt) << c.typed;
        EXPECT_EQ(state._status, c.said) << c.typed;
    }
    state._status.clear();
    EXPECT_EQ(value(""), std::nullopt);
    EXPECT_EQ(value(std::nullopt), std::nullopt);
    EXPECT_EQ(state._status, QString());

    // Refused: the reason, and no reload.
    server.set("POST /trader/instellingen", TestAnswer::json(R"({"geweigerd":"outside 0.5 … 5"})", 400));
    const int before = sent("/trader/instellingen");
    state.schakel(1, false);
    settled();
    EXPECT_EQ(state._status, QStringLiteral("! outside 0.5 … 5"));
    EXPECT_EQ(sent("/trader/instellingen"), before);

    // Accepted, then the reload fails: the change still reads as made.
    server.set("POST /trader/instellingen", TestAnswer::json(R"({"ok":true})"));
    server.set("/trader/instellingen", TestAnswer::json("not json"));
    state.schakel(1, false);
    settled();
    EXPECT_TRUE(state._status.startsWith(QStringLiteral("alleen_long pinned to false — reading the knobs again failed: ")))
        << state._status.toStdString();
    EXPECT_EQ(state.statusKleur(), kGroen);

    // No trader signature: the refusal, nothing sent.
    const QString signature = ApiService::traderHandtekening;
    ApiService::traderHandtekening.clear();
    const int posts = sent("/trader/instellingen", "POST");
    state.schakel(1, true);
    settled();
    EXPECT_EQ(state._status,
              QStringLiteral("! this device has no dev signature for the trader — unlock the wallet on a dev device"));
    EXPECT_EQ(sent("/trader/instellingen", "POST"), posts);

    // A failed request: its text.
    ApiService::traderHandtekening = signature;
    ApiService::_tijdSchaal = 0.02;
    server.set("POST /trader/instellingen", TestAnswer::drop());
    state.schakel(1, true);
    settled();
    EXPECT_TRUE(state._status.startsWith(QStringLiteral("! "))) << state._status.toStdString();
    EXPECT_FALSE(state.bezig());
}

// ---- GET STARTED ----

TEST_F(TraderPeers, CopyPutsTheLinkOnTheClipboardUnchanged)
{
    TraderScreenState state;
    state.setRoot(root.get());
    await(state._haal());
    state.kiesBlad(2);
    const auto row = ofKind(state._start(), QStringLiteral("kopieer"))[1];
    state.kopieer(row[QStringLiteral("label")].toString(), row[QStringLiteral("waarde")].toString());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://partner.example/r?code=QM7979&ref=<b>x</b>"));
    EXPECT_EQ(state._status, QStringLiteral("referral link copied"));
    EXPECT_EQ(state.statusKleur(), kGroen);
}

// ---- the screens ----

TEST_F(TraderPeers, DashboardScreens)
{
    beDeveloper();
    loadScene("TraderScreen { anchors.fill: parent; root: testRoot }");
    TraderScreenState *state = dashboard();
    ASSERT_NE(state, nullptr);
    WAIT_FOR(state->_stats.has_value() && !state->bezig(), 20000);
    scene->settle();
    EXPECT_EQ(scene->text("appPageTitle"), QStringLiteral("ORVANE TRADER"));
    EXPECT_EQ(scene->text("sectionTabLabel4"), QStringLiteral("GET STARTED"));
    EXPECT_EQ(scene->text("trader0Label"), QStringLiteral("RUNNING"));
    EXPECT_EQ(scene->text("trader1Title"), QStringLiteral("TODAY"));
    EXPECT_EQ(scene->text("trader2Title"), QStringLiteral("Part of this is unknown"));
    scene->screenshot(QStringLiteral("trader_live_missing_price"));

    // A trade opened, further down.
    state->klapOm(0);
    scene->settle();
    const auto trades = ofKind(state->rijen()->rijen(), QStringLiteral("verrichting"));
    ASSERT_FALSE(trades.empty());
    int first = 0;
    while (state->rijen()->rij(first)[QStringLiteral("soort")] != QStringLiteral("verrichting"))
        ++first;
    scrollTo(first - 1);
    EXPECT_EQ(scene->text(QStringLiteral("trader%1Meer").arg(first)), QStringLiteral("less"));
    EXPECT_EQ(scene->text(QStringLiteral("trader%1Rij5Label").arg(first)), QStringLiteral("price result"));
    scene->screenshot(QStringLiteral("trader_live_trade_opened"));
    // A tap closes it again.
    click(QStringLiteral("trader%1Meer").arg(first));
    scene->settle();
    EXPECT_EQ(scene->text(QStringLiteral("trader%1Meer").arg(first)), QStringLiteral("details"));

    // The proof line opens PROOF with SEALED's rows.
    const int last = state->rijen()->rowCount() - 1;
    scrollTo(last, true);
    EXPECT_EQ(scene->text(QStringLiteral("trader%1Text").arg(last)),
              QStringLiteral("Proof: 12 decisions sealed before their outcome, chain intact"));
    click(QStringLiteral("trader%1").arg(last));
    idlePages();
    EXPECT_TRUE(scene->shows("traderProof"));
    EXPECT_EQ(scene->find("traderProof")->findChild<QQuickItem *>("appPageTitle")->property("text"), QStringLiteral("PROOF"));
    scene->screenshot(QStringLiteral("trader_proof"));
    QMetaObject::invokeMethod(pages(), "pop", Q_ARG(QVariant, QVariant::fromValue<QObject *>(scene->find("traderProof"))));
    idlePages();

    // SEALED, intact.
    state->kiesBlad(1);
    settleTabs();
    EXPECT_EQ(scene->text("trader0Title"), QStringLiteral("SEALED DECISIONS"));
    EXPECT_EQ(scene->text("trader4Kop"), QStringLiteral("#12   DICHT"));
    scene->screenshot(QStringLiteral("trader_sealed_intact"));

    // WHAT IF.
    state->kiesBlad(3);
    WAIT_FOR(state->_verwachting.has_value() && !state->_verwachtingBezig, 20000);
    settleTabs();
    EXPECT_EQ(scene->text("trader0Kpi0Value"), QStringLiteral("+$1.90"));
    scene->screenshot(QStringLiteral("trader_what_if"));
    // The stake dialog on screen.
    state->kiesChip(QStringLiteral("inzet"), QStringLiteral("x"));
    // Wait for the dialog's opening transition to end, so the shot shows it whole.
    WAIT_FOR(scene->find<QObject>("traderDialog")->property("opened").toBool(), 5000);
    scene->settle();
    EXPECT_EQ(scene->text("traderDialogTitle"), QStringLiteral("STAKE PER POSITION"));
    EXPECT_EQ(scene->text("traderDialogField"), QStringLiteral("50"));
    scene->screenshot(QStringLiteral("trader_dialog_stake"));
    click(QStringLiteral("traderDialogCancel"));
    WAIT_FOR(!state->dialoog()[QStringLiteral("open")].toBool(), 5000);

    // GET STARTED.
    state->kiesBlad(4);
    settleTabs();
    EXPECT_EQ(scene->text("trader0BadgeText"), QStringLiteral("RUNNING"));
    scene->screenshot(QStringLiteral("trader_get_started"));
    scrollTo(5);
    click(QStringLiteral("trader5Copy"));
    scene->settle();
    EXPECT_EQ(scene->text("traderStatus"), QStringLiteral("referral link copied"));
    scene->screenshot(QStringLiteral("trader_get_started_copied"));

    // TUNING: a pinned knob, amber because its 3 is not its default 3.0.
    state->kiesBlad(2);
    settleTabs();
    EXPECT_EQ(scene->text("traderStatus"), QStringLiteral("<hidden traderStatus>"));
    EXPECT_EQ(scene->text("trader2Naam"), QStringLiteral("risico_pct"));
    EXPECT_EQ(scene->text("trader2Waarde"), QStringLiteral("3"));
    EXPECT_TRUE(scene->shows("trader2Vrij"));
    scene->screenshot(QStringLiteral("trader_tuning"));
    state->bewerk(0);
    // Wait for the dialog's opening transition to end, so the shot shows it whole.
    WAIT_FOR(scene->find<QObject>("traderDialog")->property("opened").toBool(), 5000);
    scene->settle();
    EXPECT_EQ(scene->text("traderDialogHulp"), QStringLiteral("between 0.5 and 5"));
    scene->screenshot(QStringLiteral("trader_dialog_value"));
    click(QStringLiteral("traderDialogCancel"));
    WAIT_FOR(!state->dialoog()[QStringLiteral("open")].toBool(), 5000);

    // The developer status goes while TUNING shows: LIVE's rows under the bar marking LIVE.
    vergeet();
    scene->settle();
    EXPECT_EQ(state->bladIndex(), 0);
    EXPECT_EQ(scene->text("trader0Label"), QStringLiteral("RUNNING"));
    EXPECT_FALSE(scene->find("trader2Vrij"));
}

TEST_F(TraderPeers, DashboardScreensOfOtherDays)
{
    beDeveloper();
    // A quiet day, a symbol and a knob name holding markup, a tampered chain, a heartbeat that
    // could not be fetched.
    server.set("/multi-trader/stats", TestAnswer::json(R"({"daily_trades":0,"daily_pnl":0,"positions":{}})"));
    server.set("/trader/verrichtingen", TestAnswer::json(R"({"verrichtingen":[{"symbool":"<b>BTC</b>","kant":"short",
        "in":100,"uit":101,"marge":10,"hefboom":3,"pnl_usd":-1,"reden":"<i>stop</i>","ts":"2025-09-28T14:03:11Z"}],
        "per_dag":[{"dag":"2025-09-28","som":0,"aantal":0,"winst":0}]})"));
    server.set("/trader/hartslag", TestAnswer::drop());
    server.set("/trader/zegel", TestAnswer::json(R"({"klopt":false,"aantal":3,"uitleg":"line 7 differs",
        "wacht_draait":false,"wacht_ouderdom_s":7199,"voornemens":[{"n":3,"soort":"open","zegel":"ab"}]})"));
    server.set("/trader/instellingen", TestAnswer::json(R"({"knoppen":[{"naam":"<b>hefboom</b>","soort":"getal",
        "waarde":4,"standaard":3,"uitleg":"<i>leverage</i>","laag":1,"hoog":5}]})"));
    loadScene("TraderScreen { anchors.fill: parent; root: testRoot }");
    TraderScreenState *state = dashboard();
    ASSERT_NE(state, nullptr);
    WAIT_FOR(state->_stats.has_value() && !state->bezig(), 20000);
    scene->settle();
    EXPECT_EQ(scene->text("trader0Label"), QStringLiteral("NIET TE BEREIKEN"));
    EXPECT_EQ(scene->text("trader1Text"), QStringLiteral("Nothing traded today yet"));
    EXPECT_EQ(scene->text("trader1Right"), QStringLiteral("0/2 open"));
    scene->screenshot(QStringLiteral("trader_live_quiet_unreachable"));
    int trade = 0;
    while (state->rijen()->rij(trade)[QStringLiteral("soort")] != QStringLiteral("verrichting"))
        ++trade;
    scrollTo(trade - 2);
    EXPECT_EQ(scene->text(QStringLiteral("trader%1Symbool").arg(trade)), QStringLiteral("<b>BTC</b>"));
    EXPECT_EQ(scene->find(QStringLiteral("trader%1Symbool").arg(trade))->property("textFormat").toInt(), 0);
    EXPECT_EQ(scene->text(QStringLiteral("trader%1Reden").arg(trade)), QStringLiteral("Out because: <i>stop</i>"));
    scene->screenshot(QStringLiteral("trader_live_markup"));

    state->kiesBlad(1);
    settleTabs();
    EXPECT_EQ(scene->text("trader4Title"), QStringLiteral("Tampered"));
    EXPECT_EQ(scene->text("trader5Title"), QStringLiteral("Nothing is being sealed"));
    scene->screenshot(QStringLiteral("trader_sealed_tampered"));

    state->kiesBlad(2);
    settleTabs();
    EXPECT_EQ(scene->text("trader2Naam"), QStringLiteral("<b>hefboom</b>"));
    EXPECT_EQ(scene->find("trader2Naam")->property("textFormat").toInt(), 0);
    EXPECT_FALSE(scene->shows("trader2Vrij"));
    scene->screenshot(QStringLiteral("trader_tuning_amber"));
}

} // namespace
} // namespace qm

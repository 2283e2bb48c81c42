// The phone shell against real peers: the real Wallet on a vault made for the test, the test REST
// server as the server, the own-chain stub as the node. The claim timelines of the shell's wallet
// hooks, the bars' texts through the models, the gate, the boot view and the sections, and
// screenshots of the shell and the desktop gateway.

#include "../widgets/qml_scene.h"

#include "boot_view_model.h"
#include "brain_screen_state.h"
#include "chat_panel_state.h"
#include "notif_sheet_model.h"
#include "shell_bars_model.h"
#include "shell_model.h"
#include "wallet_panel_state.h"
#include "world_section_model.h"
#include "widgets/frame_watch.h"
#include "widgets/stepped_phase.h"

#include "app/chain_feed.h"
#include "chat/chat_book.h"
#include "chat/messenger.h"
#include "base/async.h"
#include "app/dev_gate.h"
#include "app/orvane_provider.h"
#include "app/stores.h"
#include "config/config.h"
#include "platform/dpapi.h"
#include "platform/preferences.h"
#include "wallet/kluis_opslag.h"
#include "wallet/wallet.h"

#include "await.h"
#include "chat_fixtures.h"
#include "http_test_server.h"
#include "loopback_config.h"
#include "own_chain_stub.h"
#include "own_process.h"
#include "rest_test_server.h"
#include "wait.h"

#include <QQmlContext>
#include <QSemaphore>
#include <QThreadPool>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>
#include <optional>

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::await;
using test::closedLoopbackConfig;
using test::closedPort;
using test::OwnChainStub;
using test::QmlScene;
using test::RestTestServer;
using test::TestAnswer;

const char *const kPhrase = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                            "abandon about";
const char *const kPassword = "correct horse";

// The plugins of Qt Quick Controls (the controls, their templates, a style) this process has
// mapped: they load with the first QML file that imports the module, and stay.
QStringList controlsLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no /proc/self/maps>")};
    QStringList found;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString path = QString::fromUtf8(line.mid(slash));
        const bool controls = path.contains(QLatin1String("/qml/QtQuick/Controls/"))
            || path.contains(QLatin1String("/qml/QtQuick/Templates/"));
        if (controls && !found.contains(path))
            found.append(path);
    }
    return found;
}

OwnChainStub::Options stubOptions()
{
    OwnChainStub::Options options;
    options.anvilChainId = std::nullopt;
    options.keys = {};
    return options;
}

class ShellPeers : public ::testing::Test {
protected:
    ShellPeers()
    {
        ApiService::resetProcessState();
        ApiService::zetDevNaam(QString());
        DevGate::_reset();
        KluisOpslag::_opnieuw();
        Stores::reset();
        wereldToontBrein().setValue(false);
        ShellModel::claimDelay = kDelay;
        node = std::make_unique<OwnChainStub>(stubOptions());
        chainAt(48213, 12, 12);
        Config c = server.config(closedLoopbackConfig(closed));
        c.nodePort = node->port();
        c.healthPort = node->port();
        // The WORLD tab's page: this machine's own default https port, where nothing answers.
        c.worldHost = QStringLiteral("localhost");
        config.emplace(c);
        // The vault of the test: made, then locked, as at every start.
        Wallet &w = walletOf();
        await(w.load());
        await(w.restore(SecretString(std::string(kPhrase)), SecretString(std::string(kPassword))));
        w.lock();
    }
    ~ShellPeers() override
    {
        scene.reset();
        if (root)
            root->dispose();
        root.reset();
        feed.reset();
        _resetChainFeed();
        Stores::reset();
        DevGate::_reset();
        ApiService::zetDevNaam(QString());
        ApiService::_resetTorPeiling();
        ApiService::resetProcessState();
        ApiService::_tijdSchaal = 1.0;
        KluisOpslag::_opnieuw();
        wereldToontBrein().setValue(false);
        ShellModel::claimDelay = 3000ms;
    }

    static constexpr std::chrono::milliseconds kDelay{600};

    void chainAt(std::int64_t height, int online, int total)
    {
        node->setStatus({{"chainId", 79791}, {"height", height}, {"latestHash", "0x9b1d"}, {"pending", 0}});
        node->setHealth(nlohmann::json{{"ok", online == total}, {"total", total}, {"online", online},
                                       {"nodes", nlohmann::json::object()}, {"findings", nlohmann::json::array()}});
    }

    // The root notifier, connected (or not) once its first connect has ended.
    OrvaneProvider &connectRoot()
    {
        root = std::make_unique<OrvaneProvider>(std::chrono::hours(1));
        QSignalSpy done(root.get(), &OrvaneProvider::connectDone);
        EXPECT_TRUE(qm::test::signalAgain(done));
        return *root;
    }

    ChainFeed &makeFeed()
    {
        feed = std::make_unique<ChainFeed>(root ? root->api() : std::make_shared<ApiService>("127.0.0.1"), 1h);
        return *feed;
    }

    void unlock() { await(walletOf().unlock(SecretString(std::string(kPassword)))); }

    int devChecks() const
    {
        int n = 0;
        for (const auto &r : server.requests())
            n += r.path == "/app/dev" ? 1 : 0;
        return n;
    }

    template <typename F>
    static void until(F done, std::chrono::milliseconds limit = 20s)
    {
        test::until(done, limit);
    }

    // The shell in a window of the phone's size, with this test's root notifier and feed.
    void loadShell(const QByteArray &extra = {}, QSize size = {480, 886})
    {
        scene.emplace();
        scene->engine().rootContext()->setContextProperty(QStringLiteral("testRoot"), root.get());
        scene->engine().rootContext()->setContextProperty(QStringLiteral("testFeed"), feed.get());
        ASSERT_TRUE(scene->load("Shell { objectName: \"testShell\"; anchors.fill: parent; root: testRoot; feed: testFeed }\n"
                                + extra, size));
        settle();
    }

    ShellModel *shellModel() const
    {
        QQuickItem *shell = scene->find("testShell");
        return shell ? qobject_cast<ShellModel *>(shell->property("model").value<QObject *>()) : nullptr;
    }

    // The shell unlocked on CHAT over a node with a messenger; its chat screen.
    ChatPanelState *onChat(const std::string &hash);
    ChatPanelState *chatSection() const;

    // Lets a section change run to its end.
    void settle()
    {
        WAIT_FOR(!scene->find(QStringLiteral("sectionHostLeaving")), 20000);
        scene->settle();
    }

    quint16 closed = closedPort();
    RestTestServer server;
    std::unique_ptr<OwnChainStub> node;
    MemoryPreferences prefs;
    Preferences::Override usePrefs{prefs};
    GeenDpapi noProtection;
    Dpapi::Override useDpapi{noProtection};
    std::optional<Config::Override> config;
    std::unique_ptr<OrvaneProvider> root;
    std::unique_ptr<ChainFeed> feed;
    std::optional<QmlScene> scene;
};

// ---- claim timelines --------------------------------------------------------------------------

TEST_F(ShellPeers, UnlockLockAndUnlockAfterTheWaitSignsOneWaitAfterTheLastUnlock)
{
    connectRoot();
    ShellModel shell;
    shell.setRoot(root.get());
    EXPECT_EQ(shell.body(), QStringLiteral("gate"));
    EXPECT_FALSE(shell.bottomBar());

    unlock();
    EXPECT_TRUE(shell.claimsGepland());
    walletOf().lock();
    // The first wait ends with the wallet locked: nothing signed, and the next unlock schedules anew.
    test::spin(kDelay + 200ms);
    EXPECT_FALSE(shell.claimsGetekend());
    EXPECT_FALSE(shell.claimsGepland());
    EXPECT_EQ(shell.signings(), 0);

    unlock();
    QElapsedTimer since;
    since.start();
    EXPECT_TRUE(shell.claimsGepland());
    until([&] { return shell.claimsGetekend(); });
    EXPECT_TRUE(shell.claimsGetekend());
    EXPECT_GE(since.elapsed(), kDelay.count() - 50);
    EXPECT_EQ(shell.signings(), 1);
    EXPECT_EQ(ApiService::claimAdres, walletOf().address().value_or(QString()));
}

TEST_F(ShellPeers, ASecondUnlockBeforeTheFirstWaitEndsSignsWhenItEnds)
{
    // A wait long enough for a pause, a lock and a second unlock (scrypt) inside it on a busy machine.
    ShellModel::claimDelay = 4000ms;
    connectRoot();
    ShellModel shell;
    shell.setRoot(root.get());
    unlock();
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    // The second unlock comes well after the first, so that a wait restarted by it would end
    // clearly later than the first one: a fast machine unlocks in milliseconds.
    test::spin(1500ms);
    walletOf().lock();
    unlock();
    const qint64 second = sinceFirst.elapsed();
    ASSERT_LT(second, 3500) << "the second unlock came too late for this test";
    until([&] { return shell.claimsGetekend(); });
    EXPECT_TRUE(shell.claimsGetekend());
    // One wait after the first unlock (about 4000 ms), not after the second (second + 4000 ms).
    EXPECT_LT(sinceFirst.elapsed(), second + 3500);
    EXPECT_EQ(shell.signings(), 1);
}

TEST_F(ShellPeers, AfterSigningALockAndUnlockScheduleNothingAndAskTheStatusAgain)
{
    connectRoot();
    ShellModel shell;
    shell.setRoot(root.get());
    unlock();
    until([&] { return shell.claimsGetekend(); });
    until([&] { return devChecks() >= 1; });
    const int checks = devChecks();
    EXPECT_EQ(checks, 1);

    walletOf().lock();
    EXPECT_TRUE(ApiService::devNaam.isEmpty());
    unlock();
    until([&] { return devChecks() > checks; });
    EXPECT_EQ(devChecks(), checks + 1);
    test::spin(kDelay + 200ms);
    EXPECT_EQ(shell.signings(), 1);
    EXPECT_TRUE(shell.claimsGepland());
}

TEST_F(ShellPeers, AShellThatWentAwayHasNothingLeftToRun)
{
    connectRoot();
    auto shell = std::make_unique<ShellModel>();
    shell->setRoot(root.get());
    unlock();
    EXPECT_TRUE(shell->claimsGepland());
    shell.reset();
    // The wait ends after the shell went away: nothing runs into it.
    test::spin(kDelay + 200ms);
    walletOf().lock();
    unlock();
}

TEST_F(ShellPeers, BootViewOnlyWhileUnlockedAndConnecting)
{
    // Locked: the gate, however long the connect lasts. The silent server is given up on after
    // 10 s, long enough for the unlocks below on a busy machine.
    ApiService::_tijdSchaal = 2.0;
    server.set("/status", TestAnswer::silent());
    root = std::make_unique<OrvaneProvider>(std::chrono::hours(1));
    ShellModel shell;
    shell.setRoot(root.get());
    until([&] { return root->connecting(); }, 5s);
    ASSERT_TRUE(root->connecting());
    EXPECT_EQ(shell.bodyKey(), QStringLiteral("gate"));
    unlock();
    EXPECT_EQ(shell.bodyKey(), QStringLiteral("boot"));
    EXPECT_TRUE(shell.bottomBar());
    walletOf().lock();
    EXPECT_EQ(shell.bodyKey(), QStringLiteral("gate"));
    unlock();
    // The connect gives up on the silent server: the section of the tab.
    until([&] { return !root->connecting(); }, 40s);
    EXPECT_EQ(shell.bodyKey(), QStringLiteral("WORLD"));
    ApiService::_tijdSchaal = 1.0;
}

TEST_F(ShellPeers, SwitchingTicksLightlyAndTheMiddleButtonMediumFirst)
{
    connectRoot();
    ShellModel shell;
    shell.setRoot(root.get());
    QSignalSpy light(&shell, &ShellModel::lightTick);
    QSignalSpy medium(&shell, &ShellModel::mediumTick);
    QStringList ticks;
    QObject::connect(&shell, &ShellModel::lightTick, [&] { ticks << "light"; });
    QObject::connect(&shell, &ShellModel::mediumTick, [&] { ticks << "medium"; });

    shell.middleTap(2);
    EXPECT_EQ(ticks, QStringList{"medium"});
    shell.onTab(2);
    EXPECT_EQ(ticks, QStringList{"medium"});
    shell.onTab(0);
    EXPECT_EQ(shell.label(), QStringLiteral("CHAT"));
    ticks.clear();
    shell.middleTap(2);
    EXPECT_EQ(ticks, (QStringList{"medium", "light"}));
    EXPECT_EQ(shell.tab(), 2);
    shell.onTab(7);
    EXPECT_EQ(shell.tab(), 2);
}

// ---- bars -------------------------------------------------------------------------------------

TEST_F(ShellPeers, ConnectingUntilTheShellRebuildsThenTheLiveFacts)
{
    root = std::make_unique<OrvaneProvider>(std::chrono::hours(1));
    makeFeed();
    ShellBarsModel bars;
    bars.setFeed(feed.get());
    bars.setRoot(root.get());
    EXPECT_FALSE(bars.live());
    // A feed tick alone keeps the waveform.
    await(feed->_poll());
    ASSERT_TRUE(feed->ok());
    EXPECT_FALSE(bars.live());
    // The root notifier's next notification rebuilds the shell.
    QSignalSpy done(root.get(), &OrvaneProvider::connectDone);
    if (root->connecting())
        ASSERT_TRUE(qm::test::signalAgain(done));
    EXPECT_TRUE(bars.live());
    EXPECT_EQ(bars.blockText(), QStringLiteral("48213"));
    EXPECT_TRUE(bars.blockOk());
    EXPECT_EQ(bars.validatorsText(), QStringLiteral("12/12"));
    EXPECT_TRUE(bars.validatorsAll());
    EXPECT_TRUE(bars.connected());
    EXPECT_EQ(bars.goalsText(), QStringLiteral("3\u2713 GOALS"));
    EXPECT_EQ(bars.uptimeText(), QStringLiteral("1h2m UP"));

    chainAt(48214, 11, 12);
    QSignalSpy changed(&bars, &ShellBarsModel::changed);
    await(feed->_poll());
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(bars.validatorsText(), QStringLiteral("11/12"));
    EXPECT_FALSE(bars.validatorsAll());
    EXPECT_EQ(bars.blockText(), QStringLiteral("48214"));

    // The node stops; the server still answers: the facts show dashes, the block's in red.
    node.reset();
    await(feed->_poll());
    EXPECT_TRUE(bars.live());
    EXPECT_EQ(bars.blockText(), QStringLiteral("\u2014"));
    EXPECT_FALSE(bars.blockOk());
    EXPECT_EQ(bars.validatorsText(), QStringLiteral("\u2014"));
    EXPECT_TRUE(bars.connected());
}

TEST_F(ShellPeers, OnlineOfflineTorOpenAndTheBadge)
{
    // Newest first, as the server sends them.
    nlohmann::json list = nlohmann::json::array();
    const QDateTime first(QDate(2024, 5, 2), QTime(10, 0, 0));
    for (int i = 0; i < 150; ++i)
        list.push_back({{"ts", first.addSecs(149 - i).toString(Qt::ISODate).toStdString()},
                        {"title", "n" + std::to_string(i)}});
    server.set("/hud/api/notifications", TestAnswer::json(QByteArray::fromStdString(nlohmann::json{{"notifications", list}}.dump())));
    connectRoot();
    ShellBarsModel bars;
    bars.setFeed(&makeFeed());
    bars.setRoot(root.get());
    EXPECT_TRUE(bars.connected());
    EXPECT_EQ(bars.badgeText(), QStringLiteral("99"));
    EXPECT_FALSE(bars.tor());
    ApiService::torAanwezigMelder().setValue(true);
    EXPECT_TRUE(bars.tor());
    ApiService::torAanwezigMelder().setValue(false);

    // The bell: seen first, then the sheet opens with the whole list.
    QString badgeWhenOpened = QStringLiteral("<not opened>");
    QObject::connect(&bars, &ShellBarsModel::openSheet, [&] { badgeWhenOpened = bars.badgeText(); });
    bars.bellTapped();
    EXPECT_EQ(badgeWhenOpened, QString());
    NotifSheetModel sheet;
    sheet.setRoot(root.get());
    sheet.open();
    EXPECT_EQ(sheet.count(), 150);

    server.set("/hud/api/notifications", TestAnswer::json(R"({"notifications":[]})"));
    server.setAll(TestAnswer::drop());
    await(root->_refreshStats());
    EXPECT_FALSE(bars.connected());
    // The sheet keeps the list it opened with.
    EXPECT_EQ(sheet.count(), 150);
    server.clearAll();
    await(root->_refreshStats());
    EXPECT_EQ(bars.badgeText(), QString());
}

// ---- the shell on screen ----------------------------------------------------------------------

TEST_F(ShellPeers, LockedStartShowsTheGateAndNoBottomBar)
{
    // What the process has loaded is read below: it runs where no test before it loaded Qt Quick
    // Controls.
    if (test::ranInItsOwnProcess())
        return;
    connectRoot();
    makeFeed();
    await(feed->_poll());
    loadShell();
    EXPECT_TRUE(scene->shows("walletGate"));
    EXPECT_TRUE(scene->shows("lockedView"));
    EXPECT_FALSE(scene->shows("bottomNav"));
    EXPECT_EQ(scene->text("factBlockValue"), QStringLiteral("48213"));
    EXPECT_EQ(scene->text("statusOnline"), QStringLiteral("ONLINE"));
    EXPECT_EQ(scene->text("statusRoute"), QStringLiteral("OPEN"));
    EXPECT_EQ(scene->text("statusUptime"), QStringLiteral("1h2m UP"));
    EXPECT_EQ(scene->text("notifBadgeText"), QStringLiteral("2"));
    scene->screenshot(QStringLiteral("shell_locked"));

    // A wrong password: the refusal's own text, still locked.
    // The gate is the wallet panel, on the same root notifier as the shell.
    auto *gate = scene->find<QObject>("walletGate");
    ASSERT_NE(gate, nullptr);
    auto *model = gate->property("model").value<QObject *>();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->property("root").value<QObject *>(), root.get());
    model->setProperty("password", QStringLiteral("not the password"));
    QMetaObject::invokeMethod(model, "unlock");
    WAIT_FOR(!model->property("busy").toBool() && !model->property("status").toString().isEmpty(), 20000);
    EXPECT_EQ(scene->text("lockedStatusText"), QStringLiteral("wrong password"));
    EXPECT_FALSE(walletOf().isOpen());

    model->setProperty("password", QString::fromLatin1(kPassword));
    QMetaObject::invokeMethod(model, "unlock");
    WAIT_FOR(walletOf().isOpen(), 20000);
    settle();
    EXPECT_TRUE(scene->shows("bottomNav"));
    EXPECT_TRUE(scene->shows("worldSection"));
    EXPECT_EQ(scene->text("middenLabel"), QStringLiteral("WORLD"));

    // Neither the gate nor its unlock onto WORLD loads Qt Quick Controls: the open wallet is not
    // built in the gate that goes, and the world page makes its controls when first needed.
    WAIT_FOR(scene->find("worldWebView") != nullptr, 20000);
    EXPECT_EQ(controlsLoaded(), QStringList());
    // The first file that imports them does: the notification sheet is a Qt Quick Controls drawer.
    QMetaObject::invokeMethod(scene->find("testShell"), "openSheet");
    EXPECT_FALSE(controlsLoaded().isEmpty());
}

TEST_F(ShellPeers, UnlockedShellSwitchesSectionsByLabel)
{
    server.set("/app/dev", TestAnswer::json(R"({"dev":false})"));
    connectRoot();
    makeFeed();
    await(feed->_poll());
    unlock();
    loadShell();
    EXPECT_TRUE(scene->shows("worldSection"));
    EXPECT_FALSE(scene->shows("worldTabs"));
    EXPECT_TRUE(scene->shows("bottomNav"));
    // The world page on this machine's https port, where nothing answers: its error panel.
    WAIT_FOR(scene->shows("worldError"), 20000);
    EXPECT_TRUE(scene->shows("worldError"));
    scene->screenshot(QStringLiteral("shell_world"));

    ShellModel *model = shellModel();
    ASSERT_NE(model, nullptr);
    const struct {
        int tab;
        const char *shows;
    } cases[] = {{0, "chatSection"}, {1, "walletPanelScreen"}, {3, "marketSection"}, {4, "appsSection"}, {2, "worldSection"}};
    for (const auto &c : cases) {
        model->onTab(c.tab);
        settle();
        EXPECT_TRUE(scene->shows(QString::fromLatin1(c.shows))) << c.shows;
        EXPECT_EQ(model->label(), model->labels().value(c.tab));
    }
    model->onTab(4);
    settle();
    scene->screenshot(QStringLiteral("shell_apps"));
    // A feed tick re-binds the apps panel; it never makes a new one.
    QObject *panel = scene->find("soonSectionPanel")->property("item").value<QObject *>();
    ASSERT_NE(panel, nullptr);
    await(feed->_poll());
    scene->settle();
    EXPECT_EQ(scene->find("soonSectionPanel")->property("item").value<QObject *>(), panel);

    model->onTab(1);
    settle();
    // The selected slot's icon grows to 1.18 (with a slight overshoot on the way), the others 1.
    WAIT_FOR_EQ(scene->find("navIconBox1")->scale(), 1.18, 2000);
    EXPECT_EQ(scene->find("navIconBox4")->scale(), 1.0);
    scene->screenshot(QStringLiteral("shell_wallet"));

    // A rebuild (the root notifier notifies) keeps the section's view.
    QQuickItem *before = scene->find("walletPanelScreen");
    await(root->_refreshStats());
    settle();
    EXPECT_EQ(scene->find("walletPanelScreen"), before);

    // Locking brings the gate back; the tab stays.
    walletOf().lock();
    settle();
    EXPECT_TRUE(scene->shows("walletGate"));
    EXPECT_FALSE(scene->shows("bottomNav"));
    EXPECT_EQ(model->tab(), 1);
}

// The open wallet on ASSETS at rest: the window draws only on the steps of the HUD's shared clock
// (the backdrop, the status dot, the middle button), never a frame of its own, and the page
// stands as one picture that those frames only place.
TEST_F(ShellPeers, TheOpenWalletAtRestDrawsOnlyOnTheSteppedFrames)
{
    server.set("/app/dev", TestAnswer::json(R"({"dev":false})"));
    connectRoot();
    makeFeed();
    unlock();
    loadShell();
    shellModel()->onTab(1);
    settle();
    WAIT_FOR(scene->shows(QStringLiteral("assetsTab")), 20000);
    // The section's slide, the tab's fade and the selected icon's growth end first.
    WAIT_FOR_EQ(scene->find("sectionHost")->opacity(), 1.0, 5000);
    WAIT_FOR_EQ(scene->find("walletBody")->opacity(), 1.0, 5000);
    WAIT_FOR_EQ(scene->find("navIconBox1")->scale(), 1.18, 5000);
    QQuickItem *page = scene->find("walletScroller");
    ASSERT_NE(page, nullptr);
    WAIT_FOR(page->property("layer").value<QObject *>()->property("enabled").toBool(), 5000);

    SteppedPhase *clock = nullptr;
    for (SteppedPhase *c : scene->window()->findChildren<SteppedPhase *>())
        clock = clock ? clock : (c->ticking() ? c : nullptr);
    ASSERT_NE(clock, nullptr);
    int steps = 0;
    QObject::connect(clock, &SteppedPhase::phaseChanged, clock, [&steps] { ++steps; });
    FrameWatch watch;
    int frames = 0;
    QObject::connect(&watch, &FrameWatch::swapped, &watch, [&frames] { ++frames; });
    watch.setWindow(scene->window());
    // Whatever was on its way ends with the next step; the count starts there.
    WAIT_FOR(steps >= 2, 10000);
    steps = 0;
    frames = 0;
    WAIT_FOR(steps >= 15, 10000);
    EXPECT_LE(frames, steps + 2);
    EXPECT_TRUE(page->property("layer").value<QObject *>()->property("enabled").toBool());
}

TEST_F(ShellPeers, AppsOpensTheTraderDashboardOverTheShellAndBack)
{
    server.set("/app/dev", TestAnswer::json(R"({"dev":false})"));
    connectRoot();
    makeFeed();
    await(feed->_poll());
    unlock();
    loadShell("PageStack { anchors.fill: parent }");
    ShellModel *model = shellModel();
    ASSERT_NE(model, nullptr);
    model->onTab(4);
    settle();
    // The APPS section shows the apps panel on the shell's own root notifier; no stand-in is left.
    QObject *panel = scene->find("soonSectionPanel")->property("item").value<QObject *>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->objectName(), QStringLiteral("appsPanel"));
    EXPECT_EQ(panel->property("root").value<QObject *>(), root.get());
    const auto sent = [&](const QByteArray &path) {
        int n = 0;
        for (const auto &r : server.requests())
            n += r.path == path ? 1 : 0;
        return n;
    };
    WAIT_FOR_EQ(scene->text("traderAppBadgeText"), QStringLiteral("RUNNING"), 20000);
    for (int i = 0; i < 3; ++i)
        await(feed->_poll());
    scene->settle();
    EXPECT_EQ(sent("/trader/zegel?limiet=6"), 1);

    // The card's tap: the dashboard over the whole shell, inside the window bar.
    QQuickItem *card = scene->find("traderAppTap");
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(scene->window(), Qt::LeftButton, {}, card->mapToScene(QPointF(card->width() / 2, 20)).toPoint());
    WAIT_FOR(scene->shows("traderScreen"), 5000);
    WAIT_FOR(!scene->find("pageStack")->property("busy").toBool(), 5000);
    QQuickItem *page = scene->find("traderScreen");
    EXPECT_EQ(page->mapToScene(QPointF(0, 0)), QPointF(0, 0));
    EXPECT_EQ(page->size(), scene->find("testShell")->size());
    WAIT_FOR_EQ(sent("/trader/verrichtingen?limiet=20"), 1, 20000);
    WAIT_FOR_EQ(scene->text("trader0Label"), QStringLiteral("RUNNING"), 20000);
    scene->screenshot(QStringLiteral("shell_trader_dashboard"));

    // Back: the APPS section as it was, its card not asked again.
    QQuickItem *back = scene->find("appPageBack");
    QTest::mouseClick(scene->window(), Qt::LeftButton, {}, back->mapToScene(QPointF(back->width() / 2, back->height() / 2)).toPoint());
    WAIT_FOR(!scene->find("traderScreen"), 5000);
    EXPECT_EQ(scene->find("soonSectionPanel")->property("item").value<QObject *>(), panel);
    EXPECT_EQ(sent("/trader/zegel?limiet=6"), 1);
    EXPECT_TRUE(scene->shows("bottomNav"));
}

TEST_F(ShellPeers, DeveloperSeesTheWorldTabsAndLosesThemWithTheStatus)
{
    connectRoot();
    makeFeed();
    await(feed->_poll());
    unlock();
    loadShell();
    // The shell's hook asks the server, which names a developer.
    until([] { return magHetBreinZien(); });
    ASSERT_TRUE(magHetBreinZien());
    settle();
    EXPECT_TRUE(scene->shows("worldTabs"));
    auto *world = scene->find<QObject>("worldSection")->property("model").value<WorldSectionModel *>();
    ASSERT_NE(world, nullptr);
    world->choose(2);
    settle();
    EXPECT_TRUE(scene->shows("worldChainScreen"));
    // The highlight slides in 240 ms.
    WAIT_FOR_EQ(scene->find("sectionTabsHighlight")->x(), scene->find("sectionTab2")->x(), 2000);
    scene->settle();
    scene->screenshot(QStringLiteral("shell_world_developer_chain"));
    world->choose(1);
    settle();
    EXPECT_TRUE(wereldToontBrein().value());
    EXPECT_EQ(scene->text("middenLabel"), QStringLiteral("BRAIN"));
    WAIT_FOR_EQ(scene->find("sectionTabsHighlight")->x(), scene->find("sectionTab1")->x(), 2000);
    scene->settle();
    scene->screenshot(QStringLiteral("shell_world_developer_brain"));

    // The status ends: back on WORLD, no tab bar, the flag cleared.
    vergeet();
    settle();
    EXPECT_EQ(world->index(), 0);
    EXPECT_FALSE(wereldToontBrein().value());
    EXPECT_FALSE(scene->shows("worldTabs"));
    EXPECT_EQ(scene->text("middenLabel"), QStringLiteral("WORLD"));
}

// The agent's system map as the server might send it: 60 parts of the system in five categories,
// a few hubs, each part joined to one or two others.
QByteArray systemMap()
{
    const char *names[] = {"ORVANE core", "wallet", "vault", "chain feed", "onion route", "relay", "evmd route",
                           "chat ratchet", "messenger", "market book", "pool notes", "stealth scan", "games",
                           "politics", "trader bot", "decision log", "world page", "sign-in", "dev gate", "claims"};
    nlohmann::json nodes = nlohmann::json::array();
    nlohmann::json edges = nlohmann::json::array();
    for (int i = 0; i < 60; ++i) {
        const std::string label = i < 20 ? names[i] : "module " + std::to_string(i);
        nodes.push_back({{"id", 100 + i},
                         {"label", label},
                         {"desc", "Part " + std::to_string(i) + " of the system: " + label + ", watched by the agent."},
                         {"cat", i % 5},
                         {"r", i % 12 == 0 ? 9 : i % 5 == 0 ? 6 : 4}});
        if (i > 0)
            edges.push_back({{"s", 100 + i}, {"t", 100 + (i % 12 == 0 ? 0 : i - 1 - (i * 7) % std::min(i, 5))}});
        if (i % 4 == 3)
            edges.push_back({{"s", 100 + i}, {"t", 100 + (i * 13) % 60}});
    }
    const nlohmann::json categories = nlohmann::json::array(
        {{{"id", 0}, {"color", "#22e0ff"}}, {{"id", 1}, {"color", "#9d5bff"}}, {{"id", 2}, {"color", "#1fe39a"}},
         {{"id", 3}, {"color", "#ffb524"}}, {{"id", 4}, {"color", "#ff5cb4"}}});
    const nlohmann::json doc = {{"nodes", nodes}, {"edges", edges}, {"categories", categories}, {"stats", {{"parts", 60}}}};
    return QByteArray::fromStdString(doc.dump());
}

TEST_F(ShellPeers, DeveloperOnTheBrainTab)
{
    server.set("/quenmark/graph", TestAnswer::json(systemMap()));
    server.set("/chat", TestAnswer::json(R"({"response": "The vault keeps the sealed seed; it is reached only through the wallet.",)"
                                         R"( "memory_nodes": [2, 1, 0, 18, 7]})"));
    connectRoot();
    makeFeed();
    await(feed->_poll());
    unlock();
    loadShell({}, {480, 920});
    until([] { return magHetBreinZien(); });
    ASSERT_TRUE(magHetBreinZien());
    settle();
    auto *world = scene->find<QObject>("worldSection")->property("model").value<WorldSectionModel *>();
    ASSERT_NE(world, nullptr);
    world->choose(1);
    settle();
    // The brain screen, not a stand-in, without hooks and with its voice levels at rest.
    EXPECT_EQ(scene->find("brainStandIn"), nullptr);
    ASSERT_TRUE(scene->shows("worldBrainScreen"));
    QQuickItem *screen = scene->find("worldBrainScreen");
    EXPECT_EQ(screen->property("listenLevel").toDouble(), 0);
    EXPECT_EQ(screen->property("speakLevel").toDouble(), 0);
    auto *brain = qobject_cast<BrainScreenState *>(screen->property("model").value<QObject *>());
    ASSERT_NE(brain, nullptr);
    EXPECT_FALSE(brain->onCommand);
    WAIT_FOR_EQ(brain->nodeCount(), 60, 20000);
    WAIT_FOR(brain->scale() != 1, 5000);
    EXPECT_TRUE(brain->live());
    scene->settle();
    EXPECT_EQ(scene->text("brainCounter"), QStringLiteral("60 NODES · %1 SYNAPSES").arg(brain->edgeCount()));
    scene->screenshot(QStringLiteral("shell_brain_map"));

    // A node's card, and the card editing.
    const GraphNode &vault = brain->nodes()[2];
    brain->_onTap(graphCentre(brain->area()) + brain->pan() + QPointF(vault.x, vault.y) * brain->scale());
    ASSERT_EQ(brain->selected(), 2);
    scene->settle();
    EXPECT_EQ(scene->text("nodeCardLabel"), QStringLiteral("vault"));
    scene->screenshot(QStringLiteral("shell_brain_card"));
    auto *card = scene->find<QObject>("nodeCard")->property("editor").value<CardState *>();
    ASSERT_NE(card, nullptr);
    card->edit();
    scene->settle();
    EXPECT_TRUE(scene->shows("nodeCardField"));
    scene->screenshot(QStringLiteral("shell_brain_card_editing"));
    card->setText(QStringLiteral("Keeps the sealed seed. Checked by hand."));
    card->save();
    scene->settle();
    EXPECT_EQ(scene->text("nodeCardDesc"), QStringLiteral("Keeps the sealed seed. Checked by hand."));

    // The chat: asking about the node sends its question, the recall is named.
    brain->askAboutSelected();
    WAIT_FOR(!brain->thinking(), 20000);
    WAIT_FOR_EQ(scene->find("brainChatFrame")->height(), 300.0, 3000);
    EXPECT_EQ(brain->chat()[brain->chat().size() - 2].text, QStringLiteral("↳ recalled: vault · wallet · ORVANE core · dev gate"));
    // The list scrolls to its end (after 100 ms, over 300 ms).
    WAIT_FOR(scene->find("brainChatMessages")->property("atYEnd").toBool(), 3000);
    scene->settle();
    scene->screenshot(QStringLiteral("shell_brain_chat"));
    brain->closeChat();
    brain->closeCard();
    WAIT_FOR(!scene->shows("brainChatFrame"), 3000);

    // The settings drawer.
    brain->toggleSettings();
    scene->settle();
    EXPECT_TRUE(scene->shows("brainSettings"));
    scene->screenshot(QStringLiteral("shell_brain_settings"));
    brain->closeSettings();

    // RECALCULATING, held while the layout thread is busy.
    QSemaphore hold;
    layoutPool().start([&hold] { hold.acquire(); });
    brain->recalculate();
    scene->settle();
    EXPECT_TRUE(scene->shows("brainRecalculating"));
    scene->screenshot(QStringLiteral("shell_brain_recalculating"));
    hold.release();
    WAIT_FOR(!brain->recalculating(), 10000);

    // The server stops answering: the map stays under the notice.
    server.set("/quenmark/graph", TestAnswer::drop());
    await(brain->_loadRealGraph(true));
    scene->settle();
    EXPECT_TRUE(scene->shows("brainNoConnection"));
    EXPECT_EQ(brain->nodeCount(), 60);
    scene->screenshot(QStringLiteral("shell_brain_offline"));

    // Leaving for WORLD keeps the screen alive but still.
    world->choose(0);
    settle();
    EXPECT_FALSE(brain->shown());
    EXPECT_FALSE(wereldToontBrein().value());
}

// The shell unlocked on CHAT, over a node that knows a messenger and takes a raw transaction
// (answered with `hash`); the chat section's screen.
ChatPanelState *ShellPeers::onChat(const std::string &hash)
{
    const std::string lane = "0x00000000000000000000000000000000000000e5";
    node->setStatus({{"chainId", 79791}, {"height", 16}, {"latestHash", "0x" + std::string(64, 'a')},
                     {"freeLane", lane}});
    node->setResult("eth_getCode", "0x6080" + Messenger::send().mid(2).toStdString() + "00");
    node->setResult("eth_getLogs", nlohmann::json::array());
    node->setResult("eth_blockNumber", "0x10");
    node->setResult("eth_getTransactionReceipt", nullptr);
    node->setResult("eth_sendRawTransaction", hash);
    server.set("/app/dev", TestAnswer::json(R"({"dev":false})"));
    connectRoot();
    makeFeed();
    await(feed->_poll());
    unlock();
    loadShell();
    ShellModel *shell = shellModel();
    if (!shell)
        return nullptr;
    shell->onTab(0);
    settle();
    return chatSection();
}

ChatPanelState *ShellPeers::chatSection() const
{
    QQuickItem *section = scene->find("chatSection");
    return section ? qobject_cast<ChatPanelState *>(section->property("model").value<QObject *>()) : nullptr;
}

TEST_F(ShellPeers, TheChatSectionSendsOnWhenTheUserLeavesIt)
{
    const std::string hash = "0x" + std::string(64, 'c');
    QPointer<ChatPanelState> chat = onChat(hash);
    ShellModel *shell = shellModel();
    ASSERT_NE(shell, nullptr);
    // The chat screen, not a stand-in.
    EXPECT_TRUE(scene->shows("chatSection"));
    EXPECT_TRUE(scene->shows("chatSidebar"));
    EXPECT_FALSE(scene->find("soonSection"));
    ASSERT_TRUE(chat);
    EXPECT_TRUE(chat->pollTimer().isActive());
    until([] { return ChatPanelState::lopend() == 0; });
    scene->screenshot(QStringLiteral("shell_chat"));

    ChatBook &book = chatOf(*root);
    book.addPeer(test::bob().id(), QStringLiteral("bob"));
    chat->openConversation(test::bob().id());
    chat->setComposer(QStringLiteral("sent while leaving"));
    settle();
    scene->screenshot(QStringLiteral("shell_chat_conversation"));
    node->inject("eth_sendRawTransaction", OwnChainStub::Fault::held());
    chat->send();
    until([&] { return node->count("eth_sendRawTransaction") > 0; });
    // The user goes to WALLET while the send waits for the node: the chat screen goes, the send
    // finishes in the store once the node answers.
    shell->onTab(1);
    settle();
    EXPECT_FALSE(chat) << "the chat screen went with its section";
    EXPECT_GT(ChatPanelState::lopend(), 0) << "the send still waits for the node";
    node->releaseHeld();
    until([] { return ChatPanelState::lopend() == 0; });
    EXPECT_EQ(ChatPanelState::lopend(), 0);
    const std::vector<ChatMessage> sent = book.withPeer(test::bob().id());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, QStringLiteral("sent while leaving"));
    EXPECT_EQ(sent[0].hash, QString::fromStdString(hash));
}

// What is typed in a conversation stays with it while the wallet is open: the shell builds a new
// chat screen each time the user comes back to CHAT, and each conversation's field holds what was
// typed there. A lock takes it all.
TEST_F(ShellPeers, WhatIsTypedInAConversationStaysUntilTheWalletLocks)
{
    ASSERT_TRUE(onChat("0x" + std::string(64, 'c')));
    ShellModel *shell = shellModel();
    ChatBook &book = chatOf(*root);
    book.addPeer(test::bob().id(), QStringLiteral("bob"));
    const QString crew = book.createGroup(QStringLiteral("crew"), {test::bob().id()}).id;
    // Each conversation is opened as the user opens it, from its row, and typed into.
    const auto typeIn = [&](const QString &id, const QString &words) {
        chatSection()->openConversation(id);
        settle();
        scene->find("composerField")->setProperty("text", words);
        settle();
    };
    const auto fieldOf = [&](const QString &id) {
        chatSection()->openConversation(id);
        settle();
        return scene->find("composerField")->property("text").toString();
    };
    typeIn(test::bob().id(), QStringLiteral("half a thought for bob"));
    typeIn(crew, QStringLiteral("and one for the crew"));
    EXPECT_EQ(fieldOf(test::bob().id()), QStringLiteral("half a thought for bob"));

    QPointer<ChatPanelState> first = chatSection();
    shell->onTab(1);
    settle();
    shell->onTab(0);
    settle();
    EXPECT_FALSE(first) << "a new chat screen";
    ASSERT_TRUE(chatSection());
    EXPECT_EQ(fieldOf(test::bob().id()), QStringLiteral("half a thought for bob"));
    scene->screenshot(QStringLiteral("shell_chat_draft_kept"));
    EXPECT_EQ(fieldOf(crew), QStringLiteral("and one for the crew"));

    walletOf().lock();
    settle();
    unlock();
    await(book.gelezen());
    shell->onTab(0);
    settle();
    ASSERT_TRUE(chatSection());
    EXPECT_EQ(fieldOf(test::bob().id()), QString());
    EXPECT_EQ(fieldOf(crew), QString());
    until([] { return ChatPanelState::lopend() == 0; });
}

TEST_F(ShellPeers, BootViewAndTheNotificationSheet)
{
    server.set("/hud/api/notifications",
               TestAnswer::json(R"({"notifications":[
                   {"ts":"2024-05-02T10:00:00","level":"alert","title":"Node 3 down","body":"node 3\nlast block 48190\nsince 09:58"},
                   {"ts":"2024-05-02T09:00:00","level":"success","title":"Goal reached","body":"goal\nliquidations: 12"},
                   {"ts":"2024-05-01T08:00:00","title":"<b>Release</b> 1.4","body":"one line"},
                   "not a notification"]})"));
    connectRoot();
    makeFeed();
    await(feed->_poll());
    unlock();
    loadShell();
    // The sheet is made when the bell first opens it.
    EXPECT_EQ(scene->find<QObject>("notifSheet"), nullptr);
    scene->find<QObject>("testShell")->property("bars").value<ShellBarsModel *>()->bellTapped();
    auto *sheet = scene->find<QObject>("notifSheet");
    ASSERT_NE(sheet, nullptr);
    WAIT_FOR(sheet->property("position").toDouble() >= 1.0, 5000);
    scene->settle();
    EXPECT_EQ(scene->text("notifCount"), QStringLiteral("4"));
    EXPECT_EQ(scene->text("notifRowTitle0"), QStringLiteral("Node 3 down"));
    EXPECT_EQ(scene->text("notifRowBody0"), QStringLiteral("last block 48190\nsince 09:58"));
    EXPECT_EQ(scene->text("notifRowTitle2"), QStringLiteral("<b>Release</b> 1.4"));
    EXPECT_EQ(scene->text("notifRowTitle3"), QString());
    scene->screenshot(QStringLiteral("shell_notifications"));
    QMetaObject::invokeMethod(sheet, "close");
    WAIT_FOR(sheet->property("position").toDouble() <= 0.0, 5000);

    // A new connect while unlocked: the boot view until it ends.
    server.set("/status", TestAnswer::silent());
    startDetached(root->connect());
    until([&] { return root->connecting(); }, 5s);
    settle();
    EXPECT_TRUE(scene->shows("bootView"));
    auto *boot = scene->find<QObject>("bootView");
    boot->setProperty("animated", false);
    boot->setProperty("t", 0.3);
    scene->settle();
    EXPECT_EQ(scene->text("bootStep"), QStringLiteral("> REACHING THE CHAIN"));
    scene->screenshot(QStringLiteral("shell_boot"));
}

TEST_F(ShellPeers, DesktopGatewayCentresTheGateThenShowsTheFramedShell)
{
    connectRoot();
    makeFeed();
    await(feed->_poll());
    scene.emplace();
    scene->engine().rootContext()->setContextProperty(QStringLiteral("testRoot"), root.get());
    scene->engine().rootContext()->setContextProperty(QStringLiteral("testFeed"), feed.get());
    ASSERT_TRUE(scene->load("DesktopPoort { anchors.fill: parent; root: testRoot; feed: testFeed }", {1560, 960}));
    scene->settle();
    QQuickItem *gate = scene->find("desktopGate");
    ASSERT_NE(gate, nullptr);
    EXPECT_LE(gate->width(), 460);
    const QPointF centre = gate->mapToScene(QPointF(gate->width() / 2, 0));
    EXPECT_NEAR(centre.x(), 780, 1);
    EXPECT_TRUE(scene->shows("windowBar"));
    scene->screenshot(QStringLiteral("desktop_gate"));

    // A developer: the framed phone shell until the status is known, then the desktop HUD shell,
    // which draws its own window buttons.
    unlock();
    until([] { return magHetBreinZien(); });
    WAIT_FOR(scene->shows("desktopShell"), 10000);
    scene->settle();
    EXPECT_FALSE(scene->find("windowBar"));
    EXPECT_FALSE(scene->find("desktopGate"));
    EXPECT_TRUE(scene->shows("desktopWinBtns"));
    scene->screenshot(QStringLiteral("desktop_gateway_shell"));

    // LOCK: the gate again.
    walletOf().lock();
    WAIT_FOR(scene->shows("desktopGate"), 10000);
    // The HUD shell goes on a later turn (a loader deletes its old item late).
    WAIT_FOR(!scene->find("desktopShell"), 5000);
    EXPECT_TRUE(scene->shows("windowBar"));
}

TEST_F(ShellPeers, DesktopGatewayKeepsSomeoneWhoIsNoDeveloperOnTheFramedShell)
{
    server.set("/app/dev", TestAnswer::json(R"({"dev":false})"));
    connectRoot();
    makeFeed();
    scene.emplace();
    scene->engine().rootContext()->setContextProperty(QStringLiteral("testRoot"), root.get());
    scene->engine().rootContext()->setContextProperty(QStringLiteral("testFeed"), feed.get());
    ASSERT_TRUE(scene->load("DesktopPoort { anchors.fill: parent; root: testRoot; feed: testFeed }", {1560, 960}));
    unlock();
    until([] { return DevGate::_stand == DevStand::geenDev; });
    scene->settle();
    EXPECT_EQ(DevGate::_stand, DevStand::geenDev);
    EXPECT_FALSE(magHetBreinZien());
    EXPECT_TRUE(scene->shows("shell"));
    EXPECT_TRUE(scene->shows("windowBar"));
    EXPECT_FALSE(scene->find("desktopShell"));
}

// The frozen chain's MOVE YOUR BALANCE in the WALLET section opens the claim page on the shell's
// stack of full pages, over the whole shell; locking takes the page away with the section.
TEST_F(ShellPeers, TheClaimPageOpensOverTheShellAndGoesWithTheLock)
{
    node->setStatus({{"chainId", 79791}, {"height", 48213}, {"latestHash", "0x9b1d"}, {"pending", 0},
                     {"haltHeight", 48000}, {"frozen", true}});
    connectRoot();
    makeFeed();
    await(feed->_poll());
    unlock();
    loadShell("PageStack { anchors.fill: parent }");
    shellModel()->onTab(1);
    settle();
    QQuickItem *panel = scene->find(QStringLiteral("walletPanelScreen"));
    ASSERT_NE(panel, nullptr);
    WAIT_FOR(scene->shows(QStringLiteral("moveBalanceButton")), 20000);
    QObject *model = panel->property("model").value<QObject *>();
    QMetaObject::invokeMethod(model, "openClaim");
    QQuickItem *stack = scene->find(QStringLiteral("pageStack"));
    ASSERT_NE(stack, nullptr);
    WAIT_FOR(stack->property("depth").toInt() == 1 && !stack->property("busy").toBool(), 5000);
    scene->settle();
    QQuickItem *page = scene->find(QStringLiteral("claimPage"));
    ASSERT_NE(page, nullptr);
    // Over the whole shell: its bars are under the page.
    EXPECT_EQ(page->mapToScene(QPointF(0, 0)), QPointF(0, 0));
    EXPECT_EQ(page->size(), QSizeF(scene->window()->width(), scene->window()->height()));
    EXPECT_EQ(scene->text(QStringLiteral("claimPageTitle")), QStringLiteral("MOVE YOUR BALANCE"));
    scene->screenshot(QStringLiteral("shell_claim_page"));

    walletOf().lock();
    settle();
    WAIT_FOR(!scene->find(QStringLiteral("claimPage")), 5000);
    EXPECT_EQ(stack->property("depth").toInt(), 0);
    EXPECT_TRUE(scene->shows(QStringLiteral("walletGate")));
}

// ---- the open wallet in the shell, pressed as the user does -----------------------------------

// The WALLET section of the phone shell with the wallet open, and what a user does there: a real
// click where an item stands, the page scrolled as a finger leaves it.
class ShellWallet : public ShellPeers {
protected:
    void openWallet()
    {
        server.set("/app/dev", TestAnswer::json(R"({"dev":false})"));
        node->setResult("eth_getBalance", nlohmann::json("0x22b1c8c1227a0000"));   // 2.5 QUEN
        connectRoot();
        makeFeed();
        await(feed->_poll());
        unlock();
        loadShell();
        click("navSlot1");
        settle();
        WAIT_FOR(scene->shows(QStringLiteral("assetsTab")), 20000);
        panel = scene->find(QStringLiteral("walletPanelScreen"));
        scroller = scene->find(QStringLiteral("walletScroller"));
        ASSERT_TRUE(panel && scroller);
        model = panel->property("model").value<QObject *>();
        ASSERT_NE(model, nullptr);
        WAIT_FOR_EQ(model->property("balance").toString(), QStringLiteral("2.5000"), 20000);
        waitForTheBody();
    }

    // The tab's body faded in alone, and nothing the panel started still running.
    void waitForTheBody()
    {
        WAIT_FOR(!scene->find(QStringLiteral("walletBodyLeaving")), 5000);
        WAIT_FOR_EQ(scene->find("walletBody")->opacity(), 1.0, 5000);
        WAIT_FOR_EQ(WalletPanelState::lopend(), 0, 20000);
        scene->settle();
    }

    QRectF onScreen(const QQuickItem *item) const { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

    // Where the page shows what it holds: the scroller's view, above the bottom bar and above the
    // bar's raised middle button.
    QRectF seen() const
    {
        const QRectF view = onScreen(scroller);
        const qreal bar = onScreen(scene->find(QStringLiteral("bottomNav"))).top();
        const qreal button = onScreen(scene->find(QStringLiteral("middenDisc"))).top();
        return QRectF(view.left(), view.top(), view.width(), std::min({view.bottom(), bar, button}) - view.top());
    }
    bool inSight(const char *name) const
    {
        const QQuickItem *item = scene->find(QString::fromLatin1(name));
        return item && item->isVisible() && seen().contains(onScreen(item));
    }

    // Scrolls the page so that the item's end stands at the end of what is seen: where a user
    // stops scrolling once it is in reach.
    void scrollUntilInReach(const char *name)
    {
        QQuickItem *item = scene->find(QString::fromLatin1(name));
        ASSERT_NE(item, nullptr) << name;
        const qreal below = onScreen(item).bottom() - seen().bottom() + 4;
        scroller->setProperty("contentY", scroller->property("contentY").toReal() + below);
        scene->settle();
        ASSERT_TRUE(inSight(name)) << name;
    }

    // A real click in the middle of an item where it stands.
    void click(const char *name)
    {
        QQuickItem *item = scene->find(QString::fromLatin1(name));
        ASSERT_TRUE(item && item->isVisible()) << name;
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(scene->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        scene->settle();
    }

    QQuickItem *panel = nullptr;
    QQuickItem *scroller = nullptr;
    // The open wallet with FOLLOW A TOKEN open above the send form (a page longer than the view),
    // a recipient typed and no amount.
    void aLongSendPage()
    {
        ASSERT_NO_FATAL_FAILURE(openWallet());
        ASSERT_NO_FATAL_FAILURE(click("followTokenButton"));
        WAIT_FOR(scene->shows(QStringLiteral("followForm")), 5000);
        waitForTheBody();
        model->setProperty("to", model->property("readableAddress"));
        scene->settle();
    }

    QObject *model = nullptr;
};

// SIGN AND SEND pressed at the end of a long page (FOLLOW A TOKEN open above the form): the refusal
// comes into sight, above the bar and its middle button, in the warning colour, and again when
// the same refusal is said once more after the user scrolled away.
TEST_F(ShellWallet, ARefusedSendIsSaidWhereTheUserPressed)
{
    ASSERT_NO_FATAL_FAILURE(aLongSendPage());

    for (int round = 0; round < 2; ++round) {
        ASSERT_NO_FATAL_FAILURE(scrollUntilInReach("signAndSend"));
        // The page runs on below the button: what is said under it would be out of sight.
        ASSERT_FALSE(inSight("signingNote"));
        ASSERT_NO_FATAL_FAILURE(click("signAndSend"));
        WAIT_FOR_EQ(model->property("status").toString(), QStringLiteral("enter an amount"), 10000);
        WAIT_FOR(inSight("openStatus"), 5000);
        EXPECT_EQ(scene->text(QStringLiteral("openStatusText")), QStringLiteral("enter an amount"));
        QQuickItem *note = scene->find(QStringLiteral("openStatus"));
        EXPECT_EQ(note->property("color").value<QColor>(), QColor(0xff, 0xb5, 0x24));
        EXPECT_TRUE(note->property("tinted").toBool());
        // It stays where it came to rest.
        const qreal rest = scroller->property("contentY").toReal();
        qm::test::nothingHappensWithin(std::chrono::milliseconds(300));
        scene->settle();
        EXPECT_EQ(scroller->property("contentY").toReal(), rest);
        if (round == 0)
            scene->screenshot(QStringLiteral("shell_wallet_send_refused"));
    }
}

// Polls of the wallet's chain feed that change the page's length above what the user looks at (a
// notice of the chain's coming halt that one poll brings and the next takes away): SIGN AND SEND stays where the user has it in
// reach through every poll, the press lands on it, and the page is scrolled as before once the
// notice has gone.
TEST_F(ShellWallet, PollsMoveNothingUnderTheUsersFinger)
{
    ASSERT_NO_FATAL_FAILURE(aLongSendPage());
    ASSERT_NO_FATAL_FAILURE(scrollUntilInReach("signAndSend"));
    QQuickItem *button = scene->find(QStringLiteral("signAndSend"));
    const QRectF reach = onScreen(button);
    const qreal scrolled = scroller->property("contentY").toReal();

    for (int poll = 1; poll <= 4; ++poll) {
        const bool notice = poll % 2 == 1;
        nlohmann::json status = {{"chainId", 79791}, {"height", 48213 + poll}, {"latestHash", "0x9b1d"}, {"pending", 0}};
        if (notice)
            status["haltHeight"] = 49000;
        node->setStatus(status);
        await(chainFeed(*root)._poll());
        scene->settle();
        EXPECT_EQ(scene->shows(QStringLiteral("freezeNotice")), notice) << poll;
        EXPECT_EQ(onScreen(button), reach) << poll;
    }
    EXPECT_EQ(scroller->property("contentY").toReal(), scrolled);
    ASSERT_NO_FATAL_FAILURE(click("signAndSend"));
    WAIT_FOR_EQ(model->property("status").toString(), QStringLiteral("enter an amount"), 10000);
}

// ---- a wallet made or put back at the gate ---------------------------------------------------

// The gate of either mode: the phone shell, the desktop gateway around it for someone who is no
// developer (the framed phone shell follows), and for a developer (the desktop HUD shell follows).
enum class Mode { phone, desktop, hud };

class ShellGate : public ShellPeers, public ::testing::WithParamInterface<Mode> {
protected:
    void loadGate()
    {
        if (GetParam() != Mode::hud)
            server.set("/app/dev", TestAnswer::json(R"({"dev":false})"));
        connectRoot();
        makeFeed();
        await(feed->_poll());
        if (GetParam() == Mode::phone) {
            loadShell();
            return;
        }
        scene.emplace();
        scene->engine().rootContext()->setContextProperty(QStringLiteral("testRoot"), root.get());
        scene->engine().rootContext()->setContextProperty(QStringLiteral("testFeed"), feed.get());
        ASSERT_TRUE(scene->load("DesktopPoort { anchors.fill: parent; root: testRoot; feed: testFeed }", {1560, 960}));
        scene->settle();
    }

    QObject *gatePanel() const
    {
        QObject *gate = scene->find<QObject>(QStringLiteral("walletGate"));
        return gate ? gate->property("model").value<QObject *>() : nullptr;
    }

    // Lets the views settle: the section change of the shell, the gateway's page switch.
    void settleAll()
    {
        for (int i = 0; i < 3; ++i) {
            WAIT_FOR(!scene->find(QStringLiteral("sectionHostLeaving")), 20000);
            scene->settle();
        }
    }

    QString shot(const char *name) const
    {
        static const char *const modes[] = {"_phone", "_desktop", "_hud"};
        return QString::fromLatin1(name) + QString::fromLatin1(modes[int(GetParam())]);
    }
};

// Creating a wallet at the gate opens it at once, but the gate stays on the twelve words, the one
// copy of the phrase, until I HAVE WRITTEN IT DOWN; then WORLD.
TEST_P(ShellGate, ANewWalletsPhraseIsShownBeforeTheShellOpens)
{
    await(walletOf().forget());
    loadGate();
    QObject *panel = gatePanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(scene->shows(QStringLiteral("noWalletView")));
    panel->setProperty("password", QString::fromLatin1(kPassword));
    panel->setProperty("passwordAgain", QString::fromLatin1(kPassword));
    QMetaObject::invokeMethod(panel, "create");
    WAIT_FOR(panel->property("view").toString() == QStringLiteral("writeItDown"), 30000);
    // A developer is known as one soon after the wallet opens; the gate still holds.
    if (GetParam() == Mode::hud)
        WAIT_FOR(magHetBreinZien(), 20000);
    settleAll();
    EXPECT_TRUE(walletOf().isOpen());
    EXPECT_FALSE(scene->find(QStringLiteral("desktopShell")));
    // Still the gate, with the words; no bottom bar, no section.
    EXPECT_EQ(gatePanel(), panel);
    EXPECT_TRUE(scene->shows(QStringLiteral("writeItDownView")));
    EXPECT_FALSE(scene->shows(QStringLiteral("bottomNav")));
    EXPECT_FALSE(scene->shows(QStringLiteral("worldSection")));
    const QStringList words = panel->property("phraseWords").toStringList();
    ASSERT_EQ(words.size(), 12);
    EXPECT_EQ(scene->text(QStringLiteral("phraseWordText11")), words.last());
    EXPECT_EQ(walletOf().phrase()->toQString(), words.join(QLatin1Char(' ')));
    scene->screenshot(shot("shell_gate_write_it_down"));

    QMetaObject::invokeMethod(panel, "confirmWrittenDown");
    settleAll();
    if (GetParam() == Mode::hud) {
        WAIT_FOR(scene->shows(QStringLiteral("desktopShell")), 10000);
        WAIT_FOR(!scene->find(QStringLiteral("walletGate")), 5000);
        return;
    }
    WAIT_FOR(scene->shows(QStringLiteral("worldSection")), 10000);
    WAIT_FOR(!scene->find(QStringLiteral("walletGate")), 5000);
    EXPECT_TRUE(scene->shows(QStringLiteral("bottomNav")));
    if (GetParam() == Mode::desktop)
        EXPECT_TRUE(scene->shows(QStringLiteral("windowBar")));
}

// A new wallet whose words were never confirmed (the window closed on them): after a restart, the
// unlock at the gate shows the same twelve words again, never the create form of an empty device.
TEST_P(ShellGate, ANewWalletLeftBeforeItsWordsShowsThemAgainAfterARestart)
{
    await(walletOf().forget());
    loadGate();
    QObject *panel = gatePanel();
    ASSERT_NE(panel, nullptr);
    panel->setProperty("password", QString::fromLatin1(kPassword));
    panel->setProperty("passwordAgain", QString::fromLatin1(kPassword));
    QMetaObject::invokeMethod(panel, "create");
    WAIT_FOR(panel->property("view").toString() == QStringLiteral("writeItDown"), 30000);
    const QStringList words = panel->property("phraseWords").toStringList();
    ASSERT_EQ(words.size(), 12);
    settleAll();

    // Quit: the window and every store go; the settings stay. Then start again.
    scene.reset();
    root->dispose();
    root.reset();
    feed.reset();
    _resetChainFeed();
    Stores::reset();
    KluisOpslag::_opnieuw();
    await(walletOf().load());
    ASSERT_TRUE(walletOf().hasWallet());
    loadGate();
    ASSERT_TRUE(scene->shows(QStringLiteral("lockedView")));
    panel = gatePanel();
    ASSERT_NE(panel, nullptr);
    // Each view the panel at the gate goes through after the unlock (a gate built anew included).
    QStringList seen;
    const auto watch = [&] {
        QObject *model = gatePanel();
        if (model && (seen.isEmpty() || seen.last() != model->property("view").toString()))
            seen << model->property("view").toString();
    };
    panel->setProperty("password", QString::fromLatin1(kPassword));
    QMetaObject::invokeMethod(panel, "unlock");
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000 && !(walletOf().isOpen() && scene->shows(QStringLiteral("writeItDownView")))) {
        watch();
        test::spin(5ms);
    }
    settleAll();
    watch();
    EXPECT_TRUE(walletOf().isOpen());
    EXPECT_TRUE(scene->shows(QStringLiteral("writeItDownView")));
    EXPECT_FALSE(scene->find(QStringLiteral("noWalletView")));
    EXPECT_FALSE(seen.contains(QStringLiteral("noWallet"))) << seen.join(QLatin1Char(' ')).toStdString();
    ASSERT_NE(gatePanel(), nullptr);
    EXPECT_EQ(gatePanel()->property("phraseWords").toStringList(), words);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(scene->text(QStringLiteral("phraseWordText%1").arg(i)), words[i]);
    EXPECT_FALSE(scene->shows(QStringLiteral("bottomNav")));
    scene->screenshot(shot("shell_gate_words_again"));

    // Written down now: the shell opens, and the next start has nothing to show again.
    QMetaObject::invokeMethod(gatePanel(), "confirmWrittenDown");
    settleAll();
    WAIT_FOR(!scene->find(QStringLiteral("walletGate")), 10000);
    EXPECT_FALSE(walletOf().phraseUnconfirmed());
}

// Putting a wallet back at the gate: the shell opens on WALLET, whose panel says "wallet restored".
TEST_P(ShellGate, ARestoredWalletIsSaidSo)
{
    await(walletOf().forget());
    loadGate();
    QObject *panel = gatePanel();
    ASSERT_NE(panel, nullptr);
    QMetaObject::invokeMethod(panel, "setRestoring", Q_ARG(bool, true));
    panel->setProperty("phrase", QString::fromLatin1(kPhrase));
    panel->setProperty("password", QString::fromLatin1(kPassword));
    QMetaObject::invokeMethod(panel, "restoreWallet");
    if (GetParam() == Mode::hud) {
        // A developer's HUD shell opens the wallet's window, whose panel says so in view; the
        // framed shell may come first, until the server has said the wallet is a developer's.
        WAIT_FOR(scene->shows(QStringLiteral("desktopShell")), 30000);
        WAIT_FOR(!scene->find(QStringLiteral("walletGate")), 5000);
        WAIT_FOR(scene->shows(QStringLiteral("focus-wallet")), 5000);
        QQuickItem *window = scene->find(QStringLiteral("focus-wallet"));
        QQuickItem *wallet = scene->find(QStringLiteral("walletPanel"));
        ASSERT_TRUE(window && wallet);
        WAIT_FOR_EQ(scene->text(QStringLiteral("openStatusText")), QStringLiteral("wallet restored"), 10000);
        QQuickItem *note = scene->find(QStringLiteral("openStatus"));
        ASSERT_NE(note, nullptr);
        const auto noteInView = [&] {
            const QRectF shown = note->mapRectToScene(QRectF(0, 0, note->width(), note->height()));
            const QRectF area = wallet->mapRectToScene(QRectF(0, 0, wallet->width(), wallet->height()));
            return area.contains(shown) && shown.bottom() <= window->mapToScene(QPointF(0, window->height())).y();
        };
        WAIT_FOR(noteInView(), 5000);
        scene->settle();
        scene->screenshot(shot("shell_gate_restored"));
        EXPECT_EQ(scene->find<QObject>(QStringLiteral("desktopPoort"))->property("model").value<QObject *>()->property("walletNotice"),
                  QString());
        return;
    }
    WAIT_FOR(scene->shows(QStringLiteral("walletPanelScreen")), 30000);
    settleAll();
    EXPECT_TRUE(walletOf().isOpen());
    WAIT_FOR(!scene->find(QStringLiteral("walletGate")), 5000);
    QObject *section = scene->find<QObject>(QStringLiteral("walletPanelScreen"))->property("model").value<QObject *>();
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->property("status").toString(), QStringLiteral("wallet restored"));
    WAIT_FOR_EQ(scene->text(QStringLiteral("openStatusText")), QStringLiteral("wallet restored"), 10000);
    // In view, above the bottom bar, although the frame runs on below the window.
    QQuickItem *note = scene->find(QStringLiteral("openStatus"));
    QQuickItem *bar = scene->find(QStringLiteral("bottomNav"));
    QQuickItem *scroller = scene->find(QStringLiteral("walletScroller"));
    ASSERT_TRUE(note && bar && scroller);
    const auto noteInView = [&] {
        const QRectF shown = note->mapRectToScene(QRectF(0, 0, note->width(), note->height()));
        const QRectF area = scroller->mapRectToScene(QRectF(0, 0, scroller->width(), scroller->height()));
        return shown.top() >= area.top() && shown.bottom() <= bar->mapToScene(QPointF(0, 0)).y();
    };
    WAIT_FOR(noteInView(), 5000);
    scene->settle();
    scene->screenshot(shot("shell_gate_restored"));
    // Said once: the next time WALLET is built it has nothing to say.
    ShellModel *model = GetParam() == Mode::phone
        ? shellModel()
        : qobject_cast<ShellModel *>(scene->find<QObject>(QStringLiteral("shell"))->property("model").value<QObject *>());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->walletNotice(), QString());
}

std::string modeName(const ::testing::TestParamInfo<Mode> &info)
{
    static const char *const names[] = {"Phone", "Desktop", "Hud"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(EveryMode, ShellGate, ::testing::Values(Mode::phone, Mode::desktop, Mode::hud), modeName);

} // namespace
} // namespace qm

// The desktop shell against real peers on loopback: the REST double as the server (its "/chat"),
// the agent double as the local voice agent, the own-chain stub behind the chain feed, the world
// test server behind the world page. The voice bridge (commands, replies, the poll), the settings
// panel, the bars, and the whole shell in a window with its screenshots.

#include "../widgets/qml_scene.h"

#include "brain_graph.h"
#include "brain_screen_state.h"
#include "desktop_shell_state.h"
#include "desktop_top_bar_model.h"
#include "stepped_phase.h"
#include "placed_windows_model.h"
#include "settings_panel_state.h"
#include "spel_kaart_state.h"
#include "wallet_panel_state.h"
#include "world_screen_model.h"

#include "chat_panel_state.h"

#include "app/chain_feed.h"
#include "app/dev_gate.h"
#include "app/orvane_provider.h"
#include "app/stores.h"
#include "config/config.h"
#include "platform/app_folder.h"
#include "platform/clock.h"
#include "platform/dpapi.h"
#include "platform/preferences.h"
#include "platform/sleutelbos.h"
#include "services/api_service.h"
#include "wallet/kluis_opslag.h"
#include "wallet/wallet.h"

#include "agent_test_server.h"
#include "await.h"
#include "http_test_server.h"
#include "loopback_config.h"
#include "own_chain_stub.h"
#include "rest_test_server.h"
#include "wait.h"
#include "world_test_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlContext>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::AgentTestServer;
using test::await;
using test::closedLoopbackConfig;
using test::closedPort;
using test::OwnChainStub;
using test::QmlScene;
using test::RestTestServer;
using test::TestAnswer;
using test::WorldTestServer;

WorldTestServer *g_worldServer = nullptr;

// The one world server of this program: Chromium reads its flags once, before the first web view.
class WorldServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_worldServer = new WorldTestServer;
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", g_worldServer->chromiumFlags());
    }
    void TearDown() override
    {
        delete g_worldServer;
        g_worldServer = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment *const g_worldEnvironment =
    ::testing::AddGlobalTestEnvironment(new WorldServerEnvironment);

DesktopShellTimes shortTimes()
{
    DesktopShellTimes t;
    t.poll = std::chrono::hours(1);   // polls are driven by hand
    t.arrange = 40ms;
    t.focus = 40ms;
    t.speech = 40ms;
    t.reopen = 10ms;
    t.speakSecond = 10ms;
    return t;
}

OwnChainStub::Options stubOptions()
{
    OwnChainStub::Options options;
    options.anvilChainId = std::nullopt;
    options.keys = {};
    return options;
}

int count(const QList<test::HttpTestRequest> &requests, const QByteArray &path)
{
    int n = 0;
    for (const auto &r : requests)
        n += r.path == path ? 1 : 0;
    return n;
}

QByteArray lastBody(const QList<test::HttpTestRequest> &requests, const QByteArray &path)
{
    for (auto it = requests.crbegin(); it != requests.crend(); ++it)
        if (it->path == path)
            return it->body;
    return "<none>";
}

// A system map of three nodes: the core, whose description is `desc`, and its two neighbours.
QByteArray oneNodeMap(const QString &desc)
{
    nlohmann::json map = nlohmann::json::parse(
        R"({"layout":"grouped","nodes":[{"id":0,"label":"core","x":0,"y":0,"r":8},)"
        R"({"id":1,"label":"left","x":-80,"y":0},{"id":2,"label":"right","x":80,"y":0}],)"
        R"("edges":[{"s":0,"t":1},{"s":0,"t":2}]})");
    map["nodes"][0]["desc"] = desc.toStdString();
    return QByteArray::fromStdString(map.dump());
}

class DesktopPeers : public ::testing::Test {
protected:
    DesktopPeers()
    {
        ApiService::resetProcessState();
        // The peers answer from this test's own thread, after the frames the shell draws: on a
        // machine busy with other work an answer took longer than the program's own limit for the
        // local agent (3 s), and the settings panel said the agent was offline. Every peer here
        // answers; the limits only guard against a hang.
        ApiService::_tijdSchaal = 20;
        KluisOpslag::_opnieuw();
        Stores::reset();
        node = std::make_unique<OwnChainStub>(stubOptions());
        chainAt(48213, 12, 12);
        Config c = agent.config(server.config(closedLoopbackConfig(closed)));
        c.nodePort = node->port();
        c.healthPort = node->port();
        c.worldHost = QStringLiteral("localhost");
        config.emplace(c);
        folder.emplace(dir.path());
        root = std::make_unique<OrvaneProvider>(std::chrono::hours(1));
        QSignalSpy done(root.get(), &OrvaneProvider::connectDone);
        EXPECT_TRUE(qm::test::signalAgain(done));
        feed = std::make_unique<ChainFeed>(root->api(), 1h);
        await(feed->_poll());
    }
    ~DesktopPeers() override
    {
        scene.reset();
        shell.reset();
        if (root)
            root->dispose();
        root.reset();
        feed.reset();
        _resetChainFeed();
        Stores::reset();
        KluisOpslag::_opnieuw();
        ApiService::resetProcessState();
        ApiService::_tijdSchaal = 1.0;
    }

    void chainAt(std::int64_t height, int online, int total)
    {
        node->setStatus({{"chainId", 79791}, {"height", height}, {"latestHash", "0x9b1d"}, {"pending", 0},
                         {"latestTimestamp", 1765789500}});
        node->setHealth(nlohmann::json{{"ok", online == total}, {"total", total}, {"online", online},
                                       {"nodes", nlohmann::json::object()}, {"findings", nlohmann::json::array()}});
    }

    DesktopShellState &makeShell()
    {
        shell = std::make_unique<DesktopShellState>(shortTimes());
        shell->setRoot(root.get());
        shell->setArea(1560, 960);
        shell->start();
        return *shell;
    }

    // The shell in a window of the desktop mode's size unless `size` says otherwise.
    void loadShell(QSize size = {1560, 960})
    {
        scene.reset();
        scene.emplace();
        scene->engine().rootContext()->setContextProperty(QStringLiteral("testRoot"), root.get());
        scene->engine().rootContext()->setContextProperty(QStringLiteral("testFeed"), feed.get());
        ASSERT_TRUE(scene->load("DesktopShell { objectName: \"testDesktop\"; anchors.fill: parent; root: testRoot; "
                                "feed: testFeed }",
                                size));
        scene->settle();
    }

    // The shell over the system map of oneNodeMap(desc), once the map is laid out (`brain`).
    void loadShellOnMap(const QString &desc, QSize size = {1560, 960})
    {
        server.set("/quenmark/graph", TestAnswer::json(oneNodeMap(desc)));
        agent.set("/agent/heard", TestAnswer::json("{}"));
        loadShell(size);
        ASSERT_NE(shellState(), nullptr);
        brain = qobject_cast<BrainScreenState *>(scene->find("desktopBrainScreen")->property("model").value<QObject *>());
        ASSERT_NE(brain, nullptr);
        WAIT_FOR(brain->nodeCount() == 3 && brain->scale() != 1, 20000);
    }

    DesktopShellState *shellState() const
    {
        QQuickItem *item = scene->find("testDesktop");
        return item ? qobject_cast<DesktopShellState *>(item->property("model").value<QObject *>()) : nullptr;
    }

    quint16 closed = closedPort();
    RestTestServer server;
    AgentTestServer agent;
    std::unique_ptr<OwnChainStub> node;
    MemoryPreferences prefs;
    Preferences::Override usePrefs{prefs};
    GeenDpapi noProtection;
    Dpapi::Override useDpapi{noProtection};
    std::optional<Config::Override> config;
    QTemporaryDir dir;
    std::optional<AppFolder::Override> folder;
    std::unique_ptr<OrvaneProvider> root;
    std::unique_ptr<ChainFeed> feed;
    std::unique_ptr<DesktopShellState> shell;
    std::optional<QmlScene> scene;
    BrainScreenState *brain = nullptr;
};

// ---------- the voice bridge ----------

TEST_F(DesktopPeers, CommandsGoToTheAgentsToolsOrTheServerChat)
{
    DesktopShellState &s = makeShell();
    struct Case {
        const char *agentAnswer;   // nullptr: the dashboard phrases, answered without asking
        QString text;
        QString reply;
        bool chat;
    };
    const std::vector<Case> cases = {
        {nullptr, u"Please OPEN ALL panels"_qs, u"Dashboard opened, sir."_qs, false},
        {nullptr, u"close everything now"_qs, u"Dashboard cleared, sir."_qs, false},
        {nullptr, u"open all and close all"_qs, u"Dashboard opened, sir."_qs, false},
        {R"({"ok":true,"tool":"wallet","reply":"opening the wallet"})", u"my wallet"_qs, u"opening the wallet"_qs, false},
        {R"({"ok":true,"tool":"wallet","reply":""})", u"my wallet"_qs, u"Done, Mr. Ashby."_qs, false},
        {R"({"ok":true,"tool":"none","reply":"nothing"})", u"my wallet"_qs, u"hello"_qs, true},
        {R"({"ok":true,"tool":"","reply":"nothing"})", u"my wallet"_qs, u"hello"_qs, true},
        {R"({"ok":false,"tool":"wallet","reply":"nope"})", u"my wallet"_qs, u"hello"_qs, true},
        {R"([1,2])", u"my wallet"_qs, u"hello"_qs, true},
        // A null stands for a member that is absent.
        {R"({"ok":true,"tool":"wallet","reply":null})", u"my wallet"_qs, u"Done, Mr. Ashby."_qs, false},
        {R"({"ok":true,"tool":null,"reply":"nothing"})", u"my wallet"_qs, u"hello"_qs, true},
        {R"({"ok":null,"tool":"wallet","reply":"nope"})", u"my wallet"_qs, u"hello"_qs, true},
    };
    for (const Case &c : cases) {
        if (c.agentAnswer)
            agent.set("/agent/command", TestAnswer::json(c.agentAnswer));
        const int commands = count(agent.requests(), "/agent/command");
        const int chats = count(server.requests(), "/chat");
        EXPECT_EQ(await(s._command(c.text)), c.reply) << c.text.toStdString();
        EXPECT_EQ(count(agent.requests(), "/agent/command"), commands + (c.agentAnswer ? 1 : 0)) << c.text.toStdString();
        EXPECT_EQ(count(server.requests(), "/chat"), chats + (c.chat ? 1 : 0)) << c.text.toStdString();
    }
    // The agent gets the text as typed.
    EXPECT_EQ(nlohmann::json::parse(lastBody(agent.requests(), "/agent/command").toStdString())["text"], "my wallet");
}

TEST(DesktopVoiceStopped, AnAgentThatIsNotThereFallsThroughToTheServerChat)
{
    RestTestServer server;
    Config c = server.config();
    c.localHost = QStringLiteral("127.0.0.1");
    c.agentPort = closedPort();
    Config::Override use(c);
    QTemporaryDir dir;
    AppFolder::Override folder(dir.path());
    OrvaneProvider root(std::chrono::hours(1));
    DesktopShellState s(shortTimes());
    s.setRoot(&root);
    s.start();
    EXPECT_EQ(await(s._command(u"my wallet"_qs)), u"hello"_qs);
    // The poll finds nobody: nothing changes.
    await(s._pollHeard());
    EXPECT_EQ(s.speechUser(), QString());
    EXPECT_FALSE(s.micOk());
    root.dispose();
}

TEST_F(DesktopPeers, RepliesAreSpokenUnlessMutedForTheirEstimatedTime)
{
    DesktopShellState &s = makeShell();
    const QString twelve = u"one two three four five six seven eight nine ten eleven twelve"_qs;
    s._onReply(twelve);
    EXPECT_EQ(s.speechReply(), twelve);
    EXPECT_TRUE(s.pcSpeaking());
    EXPECT_EQ(s.speakLevel(), 0.75);
    // Twelve words: four seconds (of this test's 10 ms).
    EXPECT_TRUE(s.timerRunning(u"speak"_qs));
    WAIT_FOR((count(agent.requests(), "/agent/speak")) == (1), 10000);
    EXPECT_EQ(nlohmann::json::parse(lastBody(agent.requests(), "/agent/speak").toStdString())["text"],
              twelve.toStdString());
    WAIT_FOR(!s.pcSpeaking(), 5000);

    s.toggleVoice();
    s._onReply(u"muted line"_qs);
    EXPECT_EQ(s.speechReply(), u"muted line"_qs);
    EXPECT_FALSE(s.pcSpeaking());
    QTest::qWait(0);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(count(agent.requests(), "/agent/speak"), 1);
}

TEST_F(DesktopPeers, ThePollShowsAPhoneCommandOnceAndHandsHeardTextsOn)
{
    DesktopShellState &s = makeShell();
    QSignalSpy heard(&s, &DesktopShellState::heard);
    QSignalSpy pulses(&s, &DesktopShellState::pulse);
    await(s._pollHeard());
    EXPECT_TRUE(s.micOk());
    EXPECT_EQ(s.listenLevel(), 0.25);
    EXPECT_EQ(s.speechUser(), u"open wallet"_qs);
    EXPECT_EQ(s.speechReply(), u"done"_qs);
    ASSERT_EQ(pulses.size(), 1);
    EXPECT_EQ(pulses[0][0].toString(), u"ORVANE"_qs);
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard[0][0].toString(), u"hello. open wallet"_qs);
    // A phone command is only shown: nothing opens.
    EXPECT_TRUE(s.open().isEmpty());

    // The same "ts" again, then one of 0: neither shows.
    WAIT_FOR(s.speechUser().isEmpty(), 5000);
    await(s._pollHeard());
    EXPECT_TRUE(s.speechUser().isEmpty());
    agent.set("/agent/heard", TestAnswer::json(R"({"phone":{"ts":0,"cmd":"zero"}})"));
    await(s._pollHeard());
    EXPECT_TRUE(s.speechUser().isEmpty());
    // An empty "cmd" with a reply: only the assistant's line, no pulse.
    agent.set("/agent/heard", TestAnswer::json(R"({"phone":{"ts":1714550500,"reply":"later"}})"));
    await(s._pollHeard());
    EXPECT_TRUE(s.speechUser().isEmpty());
    EXPECT_EQ(s.speechReply(), u"later"_qs);
    EXPECT_EQ(pulses.size(), 1);
}

// The agent may write null where an optional value is not there: it counts as absent, and the rest
// of the answer is taken as ever.
TEST_F(DesktopPeers, ANullInThePollIsAnAbsentValue)
{
    DesktopShellState &s = makeShell();
    QSignalSpy heard(&s, &DesktopShellState::heard);
    QSignalSpy pulses(&s, &DesktopShellState::pulse);
    struct Case {
        const char *answer;
        QString user;
        QString reply;
        QString heard;   // empty: nothing handed on
        double level;
    };
    const Case cases[] = {
        {R"({"mic_ok":true,"level":null,"phone":{"ts":1714550600,"cmd":"lights","reply":null},"heard":["one",null,"two"]})",
         u"lights"_qs, QString(), u"one. two"_qs, 0},
        {R"({"mic_ok":true,"level":0.5,"phone":{"ts":null,"cmd":"never"},"heard":["three"]})", QString(), QString(),
         u"three"_qs, 0.5},
        {R"({"mic_ok":null,"level":0.25,"speaking":null,"phone":null,"heard":null})", QString(), QString(), QString(), 0},
        {R"({"phone":{"ts":1714550700,"cmd":null,"reply":"after"},"heard":["four"]})", QString(), u"after"_qs,
         u"four"_qs, 0},
    };
    for (const Case &c : cases) {
        WAIT_FOR(s.speechUser().isEmpty() && s.speechReply().isEmpty(), 5000);
        heard.clear();
        agent.set("/agent/heard", TestAnswer::json(c.answer));
        await(s._pollHeard());
        EXPECT_EQ(s.speechUser(), c.user) << c.answer;
        EXPECT_EQ(s.speechReply(), c.reply) << c.answer;
        EXPECT_EQ(s.listenLevel(), c.level) << c.answer;
        ASSERT_EQ(heard.size(), c.heard.isEmpty() ? 0 : 1) << c.answer;
        if (!c.heard.isEmpty())
            EXPECT_EQ(heard[0][0].toString(), c.heard) << c.answer;
    }
    // Only the phone command with a "cmd" pulsed.
    EXPECT_EQ(pulses.size(), 1);
}

TEST_F(DesktopPeers, SmallMicDriftsRebuildNothingUntilPastTheStep)
{
    DesktopShellState &s = makeShell();
    await(s._pollHeard());
    // The first poll's phone command shows its lines, which the speech timer clears: counted
    // from then on, only the polls' own changes are seen.
    WAIT_FOR(s.speechUser().isEmpty() && s.speechReply().isEmpty() && !s.timerRunning(u"speech"_qs), 5000);
    QSignalSpy changes(&s, &DesktopShellState::changed);
    double level = 0.25;
    int rebuilt = 0;
    for (int i = 1; i <= 3; ++i) {
        level += 0.004;
        agent.set("/agent/heard", TestAnswer::json(QByteArray(R"({"mic_ok":true,"level":)") +
                                                   QByteArray::number(level) + "}"));
        await(s._pollHeard());
        rebuilt = changes.size();
        EXPECT_EQ(s.listenLevel(), i < 3 ? 0.25 : level) << i;
    }
    EXPECT_EQ(rebuilt, 1);
    // A level that is no number ends the pass there.
    agent.set("/agent/heard", TestAnswer::json(R"({"mic_ok":false,"level":"loud","heard":["x"]})"));
    QSignalSpy heard(&s, &DesktopShellState::heard);
    await(s._pollHeard());
    EXPECT_TRUE(s.micOk());
    EXPECT_EQ(heard.size(), 0);
}

// ---------- the settings panel ----------

TEST_F(DesktopPeers, SettingsReadTheAgentAndSendItsChoices)
{
    agent.set("/agent/voice-status", TestAnswer::json(R"({"ready":true,"wake_words":["computer","jarvis"],"followup_sec":12})"));
    agent.set("/agent/audio",
              TestAnswer::json(R"({"outputs":[{"i":0,"name":"Speakers","api":"Windows WASAPI"},{"i":"2","name":"Headset","api":"MME"},7],)"
                               R"("inputs":[{"i":1.9,"name":"Mic","api":"pulse"}],"cur_in":"1"})"));
    SettingsPanelState p(10ms);
    p.setRoot(root.get());
    p.start();
    WAIT_FOR((p.loads()) == (1), 10000);
    EXPECT_EQ(p.hostText(), root->host());
    EXPECT_TRUE(p.ready());
    EXPECT_EQ(p.wakeText(), u"computer, jarvis"_qs);
    EXPECT_EQ(p.followupText(), u"12"_qs);
    const QVariantList outs = p.outputs();
    ASSERT_EQ(outs.size(), 3);
    // Without "cur_out" the device of index 0 is current; a bare value counts as an empty device.
    EXPECT_EQ(outs[0].toMap()[u"api"_qs], u"WASAPI"_qs);
    EXPECT_TRUE(outs[0].toMap()[u"selected"_qs].toBool());
    EXPECT_EQ(outs[1].toMap()[u"i"_qs], 2);
    EXPECT_TRUE(outs[2].toMap()[u"selected"_qs].toBool());
    EXPECT_TRUE(p.inputs()[0].toMap()[u"selected"_qs].toBool());

    p.pickOutput(2);
    EXPECT_TRUE(p.outputs()[1].toMap()[u"selected"_qs].toBool());
    WAIT_FOR((count(agent.requests(), "/agent/speak")) == (1), 10000);
    EXPECT_EQ(lastBody(agent.requests(), "/agent/set-audio"), R"({"output":2})");
    EXPECT_EQ(nlohmann::json::parse(lastBody(agent.requests(), "/agent/speak").toStdString())["text"],
              SettingsPanelState::speakerTest);
    p.pickInput(1);
    WAIT_FOR((lastBody(agent.requests(), "/agent/set-audio")) == (QByteArray(R"({"input":1})")), 10000);

    p.saveWake(u"computer, , hey ,"_qs);
    WAIT_FOR((count(agent.requests(), "/agent/voice-config")) == (1), 10000);
    EXPECT_EQ(lastBody(agent.requests(), "/agent/voice-config"), R"({"wake_words":["computer","hey"],"followup_sec":12.0})");
}

// The wake-words field keeps what the user types: a load that ends meanwhile (the panel's first,
// or "↻ reload") leaves it, and only SAVE sends it; once saved, a load fills it again.
TEST_F(DesktopPeers, TheWakeWordsFieldKeepsWhatIsTypedUntilItIsSaved)
{
    agent.set("/agent/voice-status", TestAnswer::json(R"({"ready":true,"wake_words":["computer","jarvis"]})"));
    scene.emplace();
    scene->engine().rootContext()->setContextProperty(QStringLiteral("testRoot"), root.get());
    ASSERT_TRUE(scene->load("SettingsPanel { objectName: \"testSettings\"; width: 400; root: testRoot }", {420, 700}));
    auto *state = qobject_cast<SettingsPanelState *>(scene->find("testSettings")->property("model").value<QObject *>());
    ASSERT_NE(state, nullptr);
    QQuickItem *field = scene->find("wakeField");
    ASSERT_NE(field, nullptr);
    WAIT_FOR_EQ(field->property("text").toString(), u"computer, jarvis"_qs, 10000);

    // The user types on; a reload ends meanwhile.
    field->forceActiveFocus();
    field->setProperty("cursorPosition", field->property("text").toString().size());
    for (const char key : QByteArray(", hey"))
        QTest::keyClick(scene->window(), key);
    EXPECT_EQ(field->property("text").toString(), u"computer, jarvis, hey"_qs);
    const int loads = state->loads();
    state->load();
    WAIT_FOR_EQ(state->loads(), loads + 1, 10000);
    scene->settle();
    EXPECT_EQ(field->property("text").toString(), u"computer, jarvis, hey"_qs);
    EXPECT_EQ(count(agent.requests(), "/agent/voice-config"), 0);
    scene->screenshot(u"desktop_settings_typed"_qs);

    // SAVE sends what the field holds; the next load shows the agent's words again.
    QQuickItem *save = scene->find("wakeSave");
    QTest::mouseClick(scene->window(), Qt::LeftButton, Qt::NoModifier,
                      save->mapToScene(QPointF(save->width() / 2, save->height() / 2)).toPoint());
    WAIT_FOR_EQ(count(agent.requests(), "/agent/voice-config"), 1, 10000);
    EXPECT_EQ(lastBody(agent.requests(), "/agent/voice-config"),
              R"({"wake_words":["computer","jarvis","hey"],"followup_sec":9.0})");
    agent.set("/agent/voice-status", TestAnswer::json(R"({"ready":true,"wake_words":["orvane"]})"));
    state->load();
    WAIT_FOR_EQ(field->property("text").toString(), u"orvane"_qs, 10000);
}

// The agent may write null where it has no value: in the panel it counts as absent, and the rest of
// the answer shows as ever.
TEST_F(DesktopPeers, ANullInTheSettingsIsAnAbsentValue)
{
    agent.set("/agent/voice-status", TestAnswer::json(R"({"ready":true,"wake_words":null,"followup_sec":null})"));
    agent.set("/agent/audio", TestAnswer::json(R"({"outputs":[{"i":0,"name":null,"api":"Windows WASAPI"},)"
                                               R"({"i":1,"name":"Headset","api":null}],"cur_out":1})"));
    scene.emplace();
    scene->engine().rootContext()->setContextProperty(QStringLiteral("testRoot"), root.get());
    ASSERT_TRUE(scene->load("SettingsPanel { objectName: \"testSettings\"; width: 400; root: testRoot }", {420, 700}));
    auto *state = qobject_cast<SettingsPanelState *>(scene->find("testSettings")->property("model").value<QObject *>());
    ASSERT_NE(state, nullptr);
    WAIT_FOR_EQ(state->loads(), 1, 10000);
    scene->settle();
    EXPECT_EQ(scene->text("voiceState"), u"voice ready"_qs);
    EXPECT_EQ(scene->find("wakeField")->property("text").toString(), QString());
    EXPECT_EQ(scene->text("followupLine"), u"Follow-up window: 9s (keeps listening after a reply)"_qs);
    QQuickItem *outputs = scene->find("outputList");
    const struct {
        const char *device;
        QString name, api;
    } shown[] = {{"device0", QString(), u"WASAPI"_qs}, {"device1", u"Headset"_qs, QString()}};
    for (const auto &d : shown) {
        QQuickItem *device = QmlScene::within(outputs, QString::fromLatin1(d.device));
        ASSERT_NE(device, nullptr) << d.device;
        EXPECT_EQ(QmlScene::within(device, u"deviceName"_qs)->property("text").toString(), d.name) << d.device;
        EXPECT_EQ(QmlScene::within(device, u"deviceApi"_qs)->property("text").toString(), d.api) << d.device;
    }
    scene->screenshot(u"desktop_settings_nulls"_qs);
    // SAVE sends the words typed and the follow-up seconds that count as absent: 9.
    state->saveWake(u"computer"_qs);
    WAIT_FOR_EQ(count(agent.requests(), "/agent/voice-config"), 1, 10000);
    EXPECT_EQ(lastBody(agent.requests(), "/agent/voice-config"), R"({"wake_words":["computer"],"followup_sec":9.0})");
}

TEST_F(DesktopPeers, APickTheAgentRefusesIsPutBack)
{
    agent.set("/agent/set-audio", TestAnswer::json(R"({"ok":false,"error":"busy"})"));
    SettingsPanelState p(10ms);
    p.setRoot(root.get());
    p.start();
    WAIT_FOR((p.loads()) == (1), 10000);
    p.pickInput(5);
    EXPECT_EQ(p.audio()["cur_in"], 5);
    WAIT_FOR((p.audio()["cur_in"].get<int>()) == (1), 10000);
}

TEST_F(DesktopPeers, SettingsWithTheAgentStoppedAndTheHostSaved)
{
    agent.setAll(TestAnswer::drop());
    SettingsPanelState p(10ms);
    p.setRoot(root.get());
    p.start();
    WAIT_FOR((p.loads()) == (1), 20000);
    EXPECT_FALSE(p.ready());
    EXPECT_TRUE(p.outputsOffline());
    EXPECT_TRUE(p.inputsOffline());
    EXPECT_EQ(p.followupText(), u"9"_qs);
    p.saveWake(u"hey"_qs);
    // Nothing read: the follow-up seconds are 9.
    WAIT_FOR(lastBody(agent.requests(), "/agent/voice-config").contains("9.0"), 20000);

    QSignalSpy connected(root.get(), &OrvaneProvider::connectDone);
    p.saveHost(u" 127.0.0.1 "_qs);
    ASSERT_TRUE(qm::test::signalAgain(connected));
    EXPECT_EQ(root->host(), u"127.0.0.1"_qs);
    EXPECT_EQ(prefs.getString(u"vps_host"_qs), u"127.0.0.1"_qs);

    struct Loose {
        const char *json;
        int index;
    };
    for (const Loose &c : {Loose{"3", 3}, Loose{"3.9", 3}, Loose{"-2.5", -2}, Loose{"\"7\"", 7}, Loose{"\"7x\"", 0},
                           Loose{"1e12", 0}, Loose{"-3000000000", 0}, Loose{"true", 0}, Loose{"null", 0}})
        EXPECT_EQ(SettingsPanelState::looseIndex(nlohmann::ordered_json::parse(c.json)), c.index) << c.json;
}

// ---------- the bars ----------

TEST_F(DesktopPeers, TheTopBarReadsTheClockAndTheFeed)
{
    FixedClock clock(QDateTime(QDate(2025, 12, 15), QTime(9, 5, 3)));
    Clock::Override useClock(clock);
    DesktopTopBarModel bar;
    bar.setRoot(root.get());
    bar.setFeed(feed.get());
    EXPECT_EQ(bar.clockText(), u"09:05:03"_qs);
    EXPECT_EQ(bar.blockText(), u"48213"_qs);
    EXPECT_TRUE(bar.blockOk());
    EXPECT_EQ(bar.validatorsText(), u"12/12"_qs);

    chainAt(48214, 7, 9);
    await(feed->_poll());
    EXPECT_EQ(bar.validatorsText(), u"7/9"_qs);
    EXPECT_FALSE(bar.validatorsAll());

    node.reset();
    await(feed->_poll());
    EXPECT_EQ(bar.blockText(), u"\u2014"_qs);
    EXPECT_FALSE(bar.blockOk());
    EXPECT_EQ(bar.validatorsText(), u"\u2014"_qs);
    EXPECT_EQ(bar.lastBlockText(), u"\u2014"_qs);
    // The counts of the last answer stay behind the dash, and so does their colour.
    EXPECT_FALSE(bar.validatorsAll());
    // Failed before any answer: 0 of 0 validators, green beside the red block figure.
    ChainFeed unanswered(root->api(), 1h);
    await(unanswered._poll());
    bar.setFeed(&unanswered);
    EXPECT_EQ(bar.validatorsText(), u"\u2014"_qs);
    EXPECT_FALSE(bar.blockOk());
    EXPECT_TRUE(bar.validatorsAll());
    bar.setFeed(feed.get());

    // Running, the bar re-reads at once, then on a step of the stepped animations' clock whenever
    // its second turns and at least once a second: its new text is drawn on the frame the HUD's
    // animations draw, never on one more of its own.
    QSignalSpy ticks(&bar, &ShellBarsModel::changed);
    QList<bool> onAStep;
    QObject::connect(&bar, &ShellBarsModel::changed, [&] { onAStep << SteppedClock::stepping(); });
    bar.setRunning(true);
    ASSERT_EQ(ticks.size(), 1);
    clock.setMs(clock.nowMs() + 1000);
    WAIT_FOR(ticks.size() >= 2, 5000);
    EXPECT_EQ(bar.clockText(), u"09:05:04"_qs);
    // The clock standing still: the figures are re-read once a second all the same.
    WAIT_FOR(ticks.size() >= 4, 5000);
    EXPECT_EQ(onAStep.mid(1), QList<bool>(onAStep.size() - 1, true));
    bar.setRunning(false);
    EXPECT_FALSE(SteppedClock::joined(&bar));
}

} // namespace
} // namespace qm

namespace qm {
namespace {

// ---------- the whole shell in a window ----------

// Whether the header of an open floating window lies under one drawn above it, or one is missing.
bool anyHeaderCovered(const QmlScene &scene, const DesktopShellState &s)
{
    QList<QRectF> cards;
    QList<QRectF> headers;
    for (const QString &id : s.open()) {
        QQuickItem *tile = scene.find(u"float-"_qs + id);
        QQuickItem *header = QmlScene::within(tile, u"panelHeader"_qs);
        if (!tile || !header)
            return true;
        cards << tile->mapRectToScene(QRectF(0, 0, tile->width(), tile->height()));
        headers << header->mapRectToScene(QRectF(0, 0, header->width(), header->height()));
    }
    for (qsizetype i = 0; i < cards.size(); ++i)
        for (qsizetype j = i + 1; j < cards.size(); ++j)
            if (cards[j].intersects(headers[i]))
                return true;
    return false;
}

TEST_F(DesktopPeers, TheShellOnScreenHintPanelsOverviewZoomSpeechAndSettings)
{
    FixedClock clock(QDateTime(QDate(2025, 12, 15), QTime(9, 5, 3)));
    Clock::Override useClock(clock);
    agent.set("/agent/heard", TestAnswer::json("{}"));
    loadShell();
    DesktopShellState *s = shellState();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(scene->shows("desktopHint"));
    EXPECT_EQ(scene->text("desktopClockLabel"), u"09:05:03"_qs);
    EXPECT_EQ(scene->text("figureBlockValue"), u"48213"_qs);
    EXPECT_EQ(scene->text("figureValidatorsValue"), u"12/12"_qs);
    EXPECT_TRUE(scene->shows("desktopBrainLayer"));
    scene->screenshot(u"desktop_hint"_qs);

    // A summon opens the panel docked in the focus slot, marks its launcher button and hides the hint,
    // all in one rebuild.
    s->_summon(u"blocks"_qs);
    s->_summon(u"nethealth"_qs);
    s->_summon(u"wallet"_qs);
    scene->settle();
    EXPECT_FALSE(scene->shows("desktopHint"));
    EXPECT_TRUE(scene->shows("focus-wallet"));
    EXPECT_TRUE(scene->shows("dock-blocks"));
    EXPECT_TRUE(scene->shows("dock-nethealth"));
    QQuickItem *focus = scene->find("focus-wallet");
    EXPECT_EQ(focus->parentItem()->position(), QPointF(64, 70));
    EXPECT_EQ(focus->width(), 440);
    // The wallet scrolls itself: in the focus slot its window is as high as what it holds, so the
    // last button of the empty wallet shows whole.
    QQuickItem *lastButton = scene->find("haveAPhraseButton");
    ASSERT_NE(lastButton, nullptr);
    EXPECT_GT(focus->height(), 38 + 420);
    EXPECT_LE(lastButton->mapRectToScene(QRectF(0, 0, lastButton->width(), lastButton->height())).bottom(),
              focus->mapRectToScene(QRectF(0, 0, focus->width(), focus->height())).bottom());
    EXPECT_TRUE(scene->find("launcher-blocks")->property("open").toBool());
    EXPECT_FALSE(scene->find("launcher-chat")->property("open").toBool());
    scene->screenshot(u"desktop_focus_dock"_qs);

    // The focus ends: the wallet goes back to the dock.
    WAIT_FOR(scene->shows("dock-wallet"), 5000);

    // Open all: ten tiles, packed once measured. They appear in the middle, under the pointer.
    QTest::mouseMove(scene->window(), QPoint(780, 480));
    s->_openAllArranged();
    // Once every tile is measured a pass packs them at the sides: x 60 and 1148 at this size.
    WAIT_FOR(s->positions().value(u"chat"_qs).x() == 60, 10000);
    for (const QString &id : s->open())
        EXPECT_TRUE(s->positions().value(id).x() == 60 || s->positions().value(id).x() == 1148) << id.toStdString();
    // The picture once every tile has glided to its place.
    auto inPlace = [&] {
        for (const QString &id : s->open()) {
            QQuickItem *tile = scene->find(u"float-"_qs + id);
            if (!tile || tile->parentItem()->position() != s->positions().value(id))
                return false;
        }
        return true;
    };
    WAIT_FOR(inPlace(), 10000);
    WAIT_FOR(!scene->find("dock-wallet"), 5000);
    EXPECT_TRUE(scene->find("float-wallet")->property("tile").toBool());
    // Each tile is drawn from one picture of itself, which lies on whole pixels where the tile
    // rests (its place has fractions of a pixel), so the picture shows it as drawn directly. A
    // hovered tile is drawn directly; the tiles that appeared under the still pointer are no
    // longer hovered once they have glided away from it (the centre band stays free).
    WAIT_FOR(std::ranges::none_of(s->open(), [&](const QString &id) {
                 QQuickItem *tile = scene->find(u"float-"_qs + id);
                 return tile->scale() != 1 || tile->property("lit").toBool();
             }),
             5000);
    // Bodies that came late or grew are packed once more after the frame that measured them: the
    // tiles are at rest once every one is in its place and on whole pixels, and no header lies
    // under a tile drawn above it (at this size each column is a stack of cards).
    auto apart = [&] { return !anyHeaderCovered(*scene, *s); };
    auto onWholePixels = [&] {
        return std::ranges::all_of(s->open(), [&](const QString &id) {
            QQuickItem *picture = QmlScene::within(scene->find(u"float-"_qs + id), u"panelPicture"_qs);
            const QPointF at = picture ? picture->mapToScene(QPointF(0, 0)) : QPointF(0.5, 0.5);
            return at == QPointF(std::round(at.x()), std::round(at.y()));
        });
    };
    WAIT_FOR(inPlace() && onWholePixels() && apart(), 10000);
    for (const QString &id : s->open()) {
        QQuickItem *picture = QmlScene::within(scene->find(u"float-"_qs + id), u"panelPicture"_qs);
        ASSERT_NE(picture, nullptr) << id.toStdString();
        EXPECT_TRUE(picture->property("layer").value<QObject *>()->property("enabled").toBool()) << id.toStdString();
        const QPointF at = picture->mapToScene(QPointF(0, 0));
        EXPECT_EQ(at, QPointF(std::round(at.x()), std::round(at.y()))) << id.toStdString();
        EXPECT_EQ(picture->width(), std::round(picture->width())) << id.toStdString();
        EXPECT_EQ(picture->height(), std::round(picture->height())) << id.toStdString();
    }
    scene->screenshot(u"desktop_overview"_qs);

    s->_zoom(u"settings"_qs);
    scene->settle();
    QQuickItem *zoomed = scene->find("zoomedWindow");
    ASSERT_NE(zoomed, nullptr);
    EXPECT_EQ(zoomed->width(), 540);
    WAIT_FOR(scene->find("settingsPanel") && scene->text("voiceState") == u"voice ready", 10000);
    scene->screenshot(u"desktop_zoom_settings"_qs);
    s->_unzoom();

    s->_detect(u"Show me the <b>blocks</b> & more"_qs);
    s->_onReply(QString(u"long "_qs).repeated(200));
    scene->settle();
    // The overlay cross-fades: the earlier content goes once its fade has ended.
    WAIT_FOR(scene->text("speechReplyLineText").size() == 601, 5000);
    EXPECT_EQ(scene->text("speechUserLineText"), u"Show me the <b>blocks</b> & more"_qs);
    EXPECT_TRUE(scene->text("speechReplyLineText").endsWith(u"\u2026"_qs));
    scene->screenshot(u"desktop_speech"_qs);

    // The backdrop is drawn only where the brain map's opaque picture leaves it uncovered: the top
    // bar's band, all of it while the map's chat panel takes room below the map or the world page
    // shows.
    QQuickItem *backdrop = scene->find("desktopBackground");
    const qreal topBarHeight = scene->find("desktopTopBar")->height();
    EXPECT_EQ(backdrop->property("drawnHeight").toReal(), topBarHeight);
    QObject *brain = scene->find("desktopBrainScreen");
    QObject *brainState = brain->property("model").value<QObject *>();
    QMetaObject::invokeMethod(brainState, "toggleChat");
    WAIT_FOR(backdrop->property("drawnHeight").toReal() == backdrop->height(), 5000);
    QMetaObject::invokeMethod(brainState, "closeChat");
    WAIT_FOR(backdrop->property("drawnHeight").toReal() == topBarHeight, 5000);

    // The world page hides the brain (kept built) and the overlay.
    s->toggleWorld();
    scene->settle();
    EXPECT_FALSE(scene->shows("desktopBrainLayer"));
    EXPECT_FALSE(scene->shows("speechOverlay"));
    EXPECT_EQ(scene->find("desktopBrainScreen"), brain);
    EXPECT_EQ(scene->find("launcherWorld")->property("tip").toString(), u"TERUG NAAR DE KENNISGRAAF"_qs);
    EXPECT_EQ(backdrop->property("drawnHeight").toReal(), backdrop->height());
    s->toggleWorld();
    scene->settle();
    EXPECT_EQ(backdrop->property("drawnHeight").toReal(), topBarHeight);
}


// The middle of an item's header, in the window.
QPoint headerPoint(QQuickItem *panel, double along = 0.4)
{
    QQuickItem *header = QmlScene::within(panel, u"panelHeader"_qs);
    return header->mapToScene(QPointF(header->width() * along, header->height() / 2)).toPoint();
}

// A drag as a hand makes it: press, moves in small steps, release.
void dragBy(QQuickWindow *window, QPoint from, QPoint by)
{
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
    const int steps = 12;
    for (int i = 1; i <= steps; ++i) {
        QTest::mouseMove(window, from + by * i / steps);
        qm::test::userTakes(std::chrono::milliseconds(5));
    }
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, from + by);
}

// A docked panel dragged by its header leaves the dock and follows the pointer to the drop, though
// the window under the pointer is made anew as it leaves; the drag ends at the release, so open
// all afterwards lays every panel out. A tile's header drags it too (out of the arrangement), and
// its close button closes it.
TEST_F(DesktopPeers, OnScreenPanelsAndTilesAreDraggedByTheirHeaders)
{
    agent.set("/agent/heard", TestAnswer::json("{}"));
    loadShell();
    DesktopShellState *s = shellState();
    ASSERT_NE(s, nullptr);
    s->_summon(u"blocks"_qs);
    s->_summon(u"nethealth"_qs);
    WAIT_FOR(scene->shows("dock-blocks") && scene->shows("dock-nethealth"), 5000);
    scene->settle();

    const QPoint from = headerPoint(scene->find("dock-blocks"));
    dragBy(scene->window(), from, QPoint(-700, 120));
    scene->settle();
    EXPECT_TRUE(s->dragging().isEmpty());
    ASSERT_TRUE(s->positions().contains(u"blocks"_qs));
    // Floating under the pointer, moved with it all the way, on the grid.
    const QPointF at = s->positions().value(u"blocks"_qs);
    EXPECT_EQ(at, snapToGrid(dragStartPosition(from) + QPointF(-700, 120)));
    WAIT_FOR(scene->shows("float-blocks"), 5000);
    scene->screenshot(u"desktop_dragged_from_the_dock"_qs);

    QTest::mouseMove(scene->window(), QPoint(780, 480));
    s->_openAllArranged();
    WAIT_FOR(s->open().size() == 10 && !anyHeaderCovered(*scene, *s) && s->positions().value(u"chat"_qs).x() == 60, 15000);
    for (const QString &id : s->open())
        EXPECT_TRUE(s->positions().value(id).x() == 60 || s->positions().value(id).x() == 1148) << id.toStdString();

    // A tile's header drags it; the drag ends the arrangement.
    auto resting = [&](const QString &id) {
        QQuickItem *tile = scene->find(u"float-"_qs + id);
        return tile && tile->parentItem()->position() == s->positions().value(id);
    };
    WAIT_FOR(std::ranges::all_of(s->open(), resting), 10000);
    // A tile of the right side that lies on the screen whole.
    QString moved;
    for (const QString &id : s->open()) {
        QQuickItem *tile = scene->find(u"float-"_qs + id);
        if (s->positions().value(id).x() == 1148 && tile->mapRectToScene(QRectF(0, 0, tile->width(), tile->height())).bottom() < 900)
            moved = id;
    }
    ASSERT_FALSE(moved.isEmpty());
    // Where the tile stood when its drag began: the arrangement may still pack the tiles anew up
    // to then, as bodies come and grow.
    std::optional<QPointF> packed;
    const auto watch = QObject::connect(s, &DesktopShellState::changed, [&] {
        if (!packed && s->dragging() == moved)
            packed = s->positions().value(moved);
    });
    dragBy(scene->window(), headerPoint(scene->find(u"float-"_qs + moved)), QPoint(-300, 40));
    QObject::disconnect(watch);
    scene->settle();
    EXPECT_TRUE(s->dragging().isEmpty());
    EXPECT_FALSE(s->arranged());
    EXPECT_TRUE(s->zoomed().isEmpty());
    ASSERT_TRUE(packed);
    EXPECT_EQ(s->positions().value(moved), snapToGrid(*packed + QPointF(-300, 40)));
    EXPECT_TRUE(scene->find(u"float-"_qs + moved)->property("tile").toBool());
    scene->screenshot(u"desktop_tile_dragged"_qs);

    // A tap on a tile's body zooms it; a tap on its close button closes it.
    QQuickItem *close = QmlScene::within(scene->find("float-apps"), u"panelClose"_qs);
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->isVisible());
    QTest::mouseClick(scene->window(), Qt::LeftButton, Qt::NoModifier,
                      close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
    WAIT_FOR(!s->open().contains(u"apps"_qs), 5000);
    EXPECT_TRUE(s->zoomed().isEmpty());
    // Just below its header, where the tile after it in its stack of cards leaves it uncovered.
    QQuickItem *body = scene->find("float-chat");
    QTest::mouseClick(scene->window(), Qt::LeftButton, Qt::NoModifier,
                      body->mapToScene(QPointF(body->width() / 2, kHeaderHeight + 4)).toPoint());
    WAIT_FOR_EQ(s->zoomed(), u"chat"_qs, 5000);
}

// The open floating windows whose header the user cannot press: not whole in the window, or under
// the launcher bar or a window drawn above it.
QStringList headersOutOfReach(const QmlScene &scene, const DesktopShellState &s, QSize size)
{
    QStringList out;
    QQuickItem *launcher = scene.find("launcherBar");
    const QRectF launcherBar = launcher->mapRectToScene(QRectF(0, 0, launcher->width(), launcher->height()));
    QList<QRectF> cards;
    QList<QRectF> headers;
    for (const QString &id : s.open()) {
        QQuickItem *window = scene.find(u"float-"_qs + id);
        QQuickItem *header = QmlScene::within(window, u"panelHeader"_qs);
        cards << (window ? window->mapRectToScene(QRectF(0, 0, window->width(), window->height())) : QRectF());
        headers << (header ? header->mapRectToScene(QRectF(0, 0, header->width(), header->height())) : QRectF());
        if (!header || !QRectF(QPointF(0, 0), size).contains(headers.back()) || headers.back().intersects(launcherBar))
            out << id;
    }
    for (qsizetype i = 0; i < cards.size(); ++i)
        for (qsizetype j = i + 1; j < cards.size(); ++j)
            if (cards[j].intersects(headers[i]) && !out.contains(s.open()[i]))
                out << s.open()[i];
    return out;
}

// OPEN ALL, then the CHAT tile dragged by its header into a corner of the window, where the
// tiles of a side stand (the bottom right one under APPS): once it is dropped, every tile's
// header lies whole in the window and under no other tile, and a press on it reaches it.
TEST_F(DesktopPeers, OnScreenATileDraggedIntoACornerLeavesEveryHeaderInReach)
{
    const QSize size(1560, 960);
    for (const QPoint corner : {QPoint(size.width() - 4, size.height() - 4), QPoint(4, size.height() - 4)}) {
        const std::string name = "to " + std::to_string(corner.x()) + ", " + std::to_string(corner.y());
        agent.set("/agent/heard", TestAnswer::json("{}"));
        ASSERT_NO_FATAL_FAILURE(loadShell(size)) << name;
        DesktopShellState *s = shellState();
        ASSERT_NE(s, nullptr);
        auto resting = [&](const QString &id) {
            QQuickItem *tile = scene->find(u"float-"_qs + id);
            return tile && tile->parentItem()->position() == s->positions().value(id) && tile->scale() == 1;
        };
        QTest::mouseMove(scene->window(), QPoint(780, 480));
        s->_openAllArranged();
        WAIT_FOR(s->open().size() == 10 && std::ranges::all_of(s->open(), resting)
                     && headersOutOfReach(*scene, *s, size).isEmpty(),
                 15000);

        const QPoint from = headerPoint(scene->find("float-chat"), 0.1);
        dragBy(scene->window(), from, corner - from);
        QTest::mouseMove(scene->window(), QPoint(780, 480));
        WAIT_FOR(s->dragging().isEmpty() && !s->arranged() && std::ranges::all_of(s->open(), resting), 10000);
        WAIT_FOR_EQ(headersOutOfReach(*scene, *s, size), QStringList(), 10000);
        scene->screenshot(corner.x() > 100 ? u"desktop_tile_dragged_bottom_right"_qs : u"desktop_tile_dragged_bottom_left"_qs);
        for (const QString &id : s->open()) {
            QTest::mouseClick(scene->window(), Qt::LeftButton, Qt::NoModifier, headerPoint(scene->find(u"float-"_qs + id)));
            EXPECT_EQ(s->zoomed(), id) << name;
            s->_unzoom();
        }
    }
}

// A window that grows after it was laid out (the settings panel, once "↻ reload" brings the
// agent's many devices) comes down over the header of a window the user put just below it: the
// headers are kept clear again, and every one can be pressed.
TEST_F(DesktopPeers, OnScreenAPanelThatGrowsAfterItWasLaidOutLeavesEveryHeaderInReach)
{
    agent.set("/agent/heard", TestAnswer::json("{}"));
    agent.set("/agent/audio", TestAnswer::json(R"({"outputs":[{"i":0,"name":"Speakers","api":"pulse"}],)"
                                               R"("inputs":[{"i":0,"name":"Mic","api":"pulse"}]})"));
    // The chat drawn first, the settings above it, as high as their content.
    QDir().mkpath(QFileInfo(AppFolder::hudLayoutFile()).absolutePath());
    QFile layout(AppFolder::hudLayoutFile());
    ASSERT_TRUE(layout.open(QIODevice::WriteOnly));
    layout.write(R"({"_meta":{"overview":false},"chat":{"x":800,"y":500,"pinned":true,"open":true},)"
                 R"("settings":{"x":200,"y":90,"w":400,"h":4000,"pinned":true,"open":true}})");
    layout.close();
    ASSERT_NO_FATAL_FAILURE(loadShell());
    DesktopShellState *s = shellState();
    ASSERT_NE(s, nullptr);
    auto rect = [&](const char *name) {
        QQuickItem *item = scene->find(name);
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    };
    auto resting = [&](const QString &id) {
        QQuickItem *window = scene->find(u"float-"_qs + id);
        return window && window->parentItem()->position() == s->positions().value(id) && window->scale() == 1;
    };
    const QStringList both{u"chat"_qs, u"settings"_qs};
    // The pointer over the map, clear of the windows, which stand out a little under it.
    QTest::mouseMove(scene->window(), QPoint(1500, 300));
    WAIT_FOR(s->open() == both && std::ranges::all_of(both, resting) && scene->text("voiceState") == u"voice ready", 20000);
    scene->settle();

    // The user puts the chat window just below the settings window.
    const QRectF settings = rect("float-settings");
    const QRectF chat = rect("float-chat");
    const QPoint by = (QPointF(settings.left(), settings.bottom() + 16) - chat.topLeft()).toPoint();
    dragBy(scene->window(), headerPoint(scene->find("float-chat")), by);
    QTest::mouseMove(scene->window(), QPoint(1500, 300));
    WAIT_FOR(s->dragging().isEmpty() && std::ranges::all_of(both, resting), 10000);
    ASSERT_FALSE(anyHeaderCovered(*scene, *s));
    ASSERT_LT(rect("float-chat").top() - rect("float-settings").bottom(), 40);

    // "↻ reload": the agent now has twelve speakers and twelve microphones.
    QByteArray outputs = "[";
    QByteArray inputs = "[";
    for (int i = 0; i < 12; ++i) {
        outputs += (i ? "," : "") + QByteArray(R"({"i":)") + QByteArray::number(i) + R"(,"name":"Speaker )"
            + QByteArray::number(i) + R"(","api":"pulse"})";
        inputs += (i ? "," : "") + QByteArray(R"({"i":)") + QByteArray::number(i) + R"(,"name":"Microphone )"
            + QByteArray::number(i) + R"(","api":"pulse"})";
    }
    agent.set("/agent/audio", TestAnswer::json(R"({"outputs":)" + outputs + R"(],"inputs":)" + inputs + "]}"));
    const double before = settings.height();
    QQuickItem *reload = scene->find("settingsReload");
    ASSERT_NE(reload, nullptr);
    QTest::mouseClick(scene->window(), Qt::LeftButton, Qt::NoModifier,
                      reload->mapToScene(QPointF(reload->width() / 2, reload->height() / 2)).toPoint());
    QTest::mouseMove(scene->window(), QPoint(1500, 300));
    WAIT_FOR(rect("float-settings").height() > before + 200, 20000);
    WAIT_FOR(std::ranges::all_of(both, resting) && !anyHeaderCovered(*scene, *s), 10000);
    scene->screenshot(u"desktop_grown_panel_headers"_qs);
    const QRectF window(0, 0, 1560, 960);
    for (const QString &id : s->open()) {
        QQuickItem *panel = scene->find(u"float-"_qs + id);
        EXPECT_TRUE(window.contains(QmlScene::within(panel, u"panelHeader"_qs)->mapRectToScene(QRectF(0, 0, panel->width(), kHeaderHeight))))
            << id.toStdString();
        QTest::mouseClick(scene->window(), Qt::LeftButton, Qt::NoModifier, headerPoint(panel));
        EXPECT_EQ(s->focused(), id);
        QTest::mouseClick(scene->window(), Qt::LeftButton, Qt::NoModifier, headerPoint(panel));
    }
}

// On the screen: a window pinned over the dock column's first title bar moves off it once the
// column shows; the wallet, summoned onto the chat's header, stays on top once its body is laid
// out (the chat makes room); and after the window is made 900 × 600 and then as large as it was,
// every window stands where it stood before.
TEST_F(DesktopPeers, OnScreenASummonedWindowStaysOnTopTheDocksTitleBarsShowAndAResizeComesBack)
{
    agent.set("/agent/heard", TestAnswer::json("{}"));
    QDir().mkpath(QFileInfo(AppFolder::hudLayoutFile()).absolutePath());
    QFile layout(AppFolder::hudLayoutFile());
    ASSERT_TRUE(layout.open(QIODevice::WriteOnly));
    layout.write(R"({"_meta":{"overview":false},"chat":{"x":560,"y":304,"pinned":true,"open":true},)"
                 R"("apps":{"x":1144,"y":150,"pinned":true,"open":true},)"
                 R"("wallet":{"x":560,"y":288,"pinned":true,"open":false}})");
    layout.close();
    ASSERT_NO_FATAL_FAILURE(loadShell());
    DesktopShellState *s = shellState();
    ASSERT_NE(s, nullptr);
    const auto rectOf = [&](QQuickItem *item) {
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    };
    const auto headerOf = [&](const QString &name) { return rectOf(QmlScene::within(scene->find(name), u"panelHeader"_qs)); };
    const auto floating = [&] {
        QStringList out;
        for (const QString &id : s->open())
            if (s->positions().contains(id))
                out << id;
        return out;
    };
    const auto resting = [&] {
        return std::ranges::all_of(floating(), [&](const QString &id) {
            QQuickItem *window = scene->find(u"float-"_qs + id);
            return window && window->parentItem()->position() == s->positions().value(id) && window->scale() == 1;
        });
    };
    // What a floating window lies over: a title bar of the dock, or the header of one drawn below it.
    const auto covered = [&] {
        QStringList out;
        const QStringList ids = floating();
        const QRectF column = rectOf(scene->find("desktopDock"));
        for (const QString &id : s->open())
            if (!s->positions().contains(id) && column.contains(headerOf(u"dock-"_qs + id)))
                for (const QString &f : ids)
                    if (rectOf(scene->find(u"float-"_qs + f)).intersects(headerOf(u"dock-"_qs + id)))
                        out << u"dock-"_qs + id;
        for (qsizetype i = 0; i < ids.size(); ++i)
            for (qsizetype j = i + 1; j < ids.size(); ++j)
                if (rectOf(scene->find(u"float-"_qs + ids[j])).intersects(headerOf(u"float-"_qs + ids[i])))
                    out << ids[i];
        return out;
    };
    QTest::mouseMove(scene->window(), QPoint(300, 850));
    WAIT_FOR(s->open() == (QStringList{u"chat"_qs, u"apps"_qs}) && resting(), 20000);

    // Two panels docked (their focus ended by a second tap), the column's first title bar under apps.
    s->_summon(u"blocks"_qs);
    s->_summon(u"nethealth"_qs);
    s->_focus(u"nethealth"_qs);
    const auto inColumn = [&](const QString &id) {
        return rectOf(scene->find("desktopDock")).contains(headerOf(u"dock-"_qs + id));
    };
    WAIT_FOR(inColumn(u"blocks"_qs) && inColumn(u"nethealth"_qs) && resting(), 20000);
    WAIT_FOR_EQ(covered(), QStringList(), 20000);
    WAIT_FOR(resting(), 20000);
    EXPECT_TRUE(headerOf(u"dock-blocks"_qs).isValid());
    scene->screenshot(u"desktop_dock_title_bars_clear"_qs);

    // The wallet summoned from the launcher onto the chat's header.
    QQuickItem *button = scene->find("launcher-wallet");
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(scene->window(), Qt::LeftButton, Qt::NoModifier,
                      button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    QTest::mouseMove(scene->window(), QPoint(300, 850));
    WAIT_FOR(scene->find("float-wallet") && scene->find("float-wallet")->height() > 300 && resting(), 20000);
    WAIT_FOR_EQ(covered(), QStringList(), 20000);
    WAIT_FOR(resting(), 20000);
    EXPECT_EQ(s->open().back(), u"wallet"_qs);
    EXPECT_EQ(s->positions().value(u"wallet"_qs), QPointF(560, 288));
    scene->screenshot(u"desktop_summoned_window_on_top"_qs);

    const PanelPoints before = s->positions();
    scene->window()->resize(900, 600);
    WAIT_FOR(s->area() == QSizeF(900, 600) && resting(), 20000);
    WAIT_FOR_EQ(covered(), QStringList(), 20000);
    EXPECT_NE(s->positions(), before);
    scene->screenshot(u"desktop_made_900x600"_qs);
    scene->window()->resize(1560, 960);
    WAIT_FOR(s->area() == QSizeF(1560, 960) && resting(), 20000);
    WAIT_FOR_EQ(covered(), QStringList(), 20000);
    EXPECT_EQ(s->positions(), before);
    scene->screenshot(u"desktop_back_from_900x600"_qs);
}

// Nothing that can be pressed lies under something else: the world page and the brain chat lie
// beside the launcher, the brain's settings drawer below the voice buttons, the dock column below
// them too and no higher than its windows, and while the dock shows, the map's buttons, its chat
// and its drawer keep left of it.
TEST_F(DesktopPeers, OnScreenNothingThatCanBePressedLiesUnderAnythingElse)
{
    agent.set("/agent/heard", TestAnswer::json("{}"));
    loadShell();
    DesktopShellState *s = shellState();
    ASSERT_NE(s, nullptr);
    auto rect = [&](QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    QQuickItem *launcher = scene->find("launcherBar");
    QQuickItem *voice = scene->find("voiceButtons");
    QObject *brain = scene->find("desktopBrainScreen")->property("model").value<QObject *>();

    // The brain's chat and settings drawer.
    QMetaObject::invokeMethod(brain, "toggleChat");
    QMetaObject::invokeMethod(brain, "toggleSettings");
    WAIT_FOR(scene->shows("brainChat") && scene->shows("brainSettingsClose"), 5000);
    WAIT_FOR(scene->find("brainChatFrame")->height() == 300, 5000);
    scene->settle();
    EXPECT_FALSE(rect(scene->find("brainChat")).intersects(rect(launcher)));
    EXPECT_FALSE(rect(scene->find("brainSettings")).intersects(rect(voice)));
    EXPECT_FALSE(rect(scene->find("brainSettingsClose")).intersects(rect(voice)));
    // The hint lies below the ring of the map that the chat made lower (centre at 44 % of the
    // map's height, radius the smaller of 42 % of its width and 43 % of its height, with 24 more
    // for the bracket and wave arcs under it).
    const QRectF map = rect(scene->find("brainMapArea"));
    const double ringBottom = map.top() + 0.44 * map.height() + std::min(0.42 * map.width(), 0.43 * map.height()) + 24;
    ASSERT_TRUE(scene->shows("desktopHint"));
    EXPECT_GE(rect(scene->find("desktopHint")).top(), ringBottom);
    EXPECT_LE(rect(scene->find("desktopHint")).bottom(), map.bottom());
    scene->screenshot(u"desktop_brain_chat_and_drawer"_qs);

    // Panels in the dock: the map's buttons, chat and drawer keep left of the column, which starts
    // below the voice buttons and ends with its windows.
    s->_summon(u"blocks"_qs);
    s->_summon(u"limits"_qs);
    WAIT_FOR(scene->shows("dock-blocks") && scene->shows("dock-limits"), 5000);
    scene->settle();
    QQuickItem *dock = scene->find("desktopDock");
    const QRectF column = rect(dock);
    EXPECT_FALSE(column.intersects(rect(voice)));
    EXPECT_LE(dock->height(), dock->property("contentHeight").toReal());
    for (const char *name : {"brainChat", "brainSettings", "brainSettingsButton", "brainChatButton", "brainFit"})
        EXPECT_FALSE(rect(scene->find(name)).intersects(column)) << name;
    scene->screenshot(u"desktop_brain_beside_the_dock"_qs);

    // The world page beside the launcher and the dock column.
    s->toggleWorld();
    WAIT_FOR(scene->shows("desktopWorldLayer"), 5000);
    scene->settle();
    const QRectF page = rect(scene->find("desktopWorldLayer"));
    EXPECT_FALSE(page.intersects(rect(launcher)));
    EXPECT_FALSE(page.intersects(column));
    scene->screenshot(u"desktop_world_beside_the_launcher"_qs);
}

// After OPEN ALL nothing that can be pressed or read lies under a tile: the map's five buttons, its
// NODES counter, a selected node's card and, once open, the map's chat stand clear of every tile; a click on "+" zooms the
// map, not a tile, and a click at the chat field's left end types into the field. At the desktop
// mode's size and on a window of 900 × 600, too narrow for tiles at both sides of the map: there
// they stand at the left, every one in the window with its header clear of the tiles above it.
TEST_F(DesktopPeers, OnScreenAfterOpenAllTheMapsButtonsCardAndChatLieClearOfTheTiles)
{
    for (const QSize size : {QSize(1560, 960), QSize(900, 600)}) {
        const std::string name = std::to_string(size.width()) + " x " + std::to_string(size.height());
        ASSERT_NO_FATAL_FAILURE(loadShellOnMap(u"the middle"_qs, size)) << name;
        DesktopShellState *s = shellState();

        // Over the map, where no tile comes to rest: the band between the sides, or beside the
        // tiles on a window too narrow for that.
        QTest::mouseMove(scene->window(), QPoint(size.width() >= 1100 ? size.width() / 2 : (460 + size.width()) / 2,
                                                 size.height() / 2));
        s->_openAllArranged();
        // At rest: in its place, at its size, and in the window (a tile that grew is cut anew
        // after the frame that laid it out).
        auto resting = [&](const QString &id) {
            QQuickItem *tile = scene->find(u"float-"_qs + id);
            return tile && tile->parentItem()->position() == s->positions().value(id) && tile->scale() == 1
                && QRectF(0, 0, size.width(), size.height()).contains(tile->mapRectToScene(QRectF(0, 0, tile->width(), tile->height())));
        };
        WAIT_FOR(s->open().size() == 10 && std::ranges::all_of(s->open(), resting) && !anyHeaderCovered(*scene, *s), 15000);
        // The counter, where no card stands beside it: in the map, clear of the tiles.
        QQuickItem *counter = scene->find("brainCounter");
        const QRectF counterArea = counter->mapRectToScene(QRectF(0, 0, counter->width(), counter->height()));
        EXPECT_TRUE(QRectF(0, 0, size.width(), size.height()).contains(counterArea)) << name;
        for (const QString &id : s->open()) {
            QQuickItem *tile = scene->find(u"float-"_qs + id);
            EXPECT_FALSE(counterArea.intersects(tile->mapRectToScene(QRectF(0, 0, tile->width(), tile->height()))))
                << name << ": the counter under " << id.toStdString();
        }
        scene->screenshot(u"desktop_open_all_counter_%1x%2"_qs.arg(size.width()).arg(size.height()));
        brain->_onTap(graphCentre(brain->area()) + brain->pan());
        ASSERT_EQ(brain->selected(), 0) << name;
        ASSERT_TRUE(scene->shows("nodeCard")) << name;
        // A body that grew meanwhile (the settings' answers came) is packed after its frame: the
        // tiles are looked at once they are at rest, with no event between (a settle after the
        // wait let a body grow again, and a tile stood past the bottom until its next pass).
        scene->settle();
        WAIT_FOR(std::ranges::all_of(s->open(), resting) && !anyHeaderCovered(*scene, *s), 15000);

        auto rect = [&](QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
        QList<QRectF> tiles;
        for (const QString &id : s->open()) {
            tiles << rect(scene->find(u"float-"_qs + id));
            EXPECT_TRUE(QRectF(0, 0, size.width(), size.height()).contains(tiles.back())) << name << ": " << id.toStdString();
        }
        const auto clearOfTiles = [&](std::initializer_list<const char *> names, bool onMap) {
            for (const char *control : names) {
                QQuickItem *item = scene->find(control);
                ASSERT_NE(item, nullptr) << control;
                if (onMap)
                    EXPECT_TRUE(rect(scene->find("brainMapArea")).contains(rect(item))) << name << ": " << control;
                for (qsizetype i = 0; i < tiles.size(); ++i)
                    EXPECT_FALSE(rect(item).intersects(tiles[i]))
                        << name << ": " << control << " under " << s->open()[i].toStdString();
            }
        };
        const auto mapControls = {"brainSettingsButton", "brainZoomIn", "brainZoomOut", "brainFit", "brainChatButton",
                                  "nodeCard", "brainCounter"};
        clearOfTiles(mapControls, true);
        scene->screenshot(u"desktop_open_all_map_controls_%1x%2"_qs.arg(size.width()).arg(size.height()));

        // The user's clicks reach the map's controls.
        const auto click = [&](const char *control) {
            QQuickItem *item = scene->find(control);
            QTest::mouseClick(scene->window(), Qt::LeftButton, Qt::NoModifier,
                              item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        };
        const double scale = brain->scale();
        click("brainZoomIn");
        EXPECT_GT(brain->scale(), scale) << name;
        EXPECT_TRUE(s->zoomed().isEmpty()) << name;
        click("nodeCardClose");
        WAIT_FOR(brain->selected() < 0, 5000);
        EXPECT_TRUE(s->zoomed().isEmpty()) << name;

        // The map's chat open below the map, and a node selected again.
        click("brainChatButton");
        WAIT_FOR(brain->chatOpen() && scene->find("brainChatFrame")->height() == 300, 5000);
        brain->_onTap(graphCentre(brain->area()) + brain->pan());
        ASSERT_EQ(brain->selected(), 0) << name;
        scene->settle();
        clearOfTiles(mapControls, true);
        clearOfTiles({"brainChat", "brainChatInput", "brainChatSend", "brainChatClose"}, false);
        QQuickItem *field = scene->find("brainChatInput");
        EXPECT_GE(field->width(), 200) << name;
        scene->screenshot(u"desktop_open_all_map_chat_%1x%2"_qs.arg(size.width()).arg(size.height()));

        QTest::mouseClick(scene->window(), Qt::LeftButton, Qt::NoModifier,
                          field->mapToScene(QPointF(4, field->height() / 2)).toPoint());
        EXPECT_TRUE(field->hasActiveFocus()) << name;
        QTest::keyClick(scene->window(), 'h');
        QTest::keyClick(scene->window(), 'i');
        EXPECT_EQ(brain->input(), u"hi"_qs) << name;
        click("brainChatClose");
        WAIT_FOR(!brain->chatOpen(), 5000);
        EXPECT_TRUE(s->zoomed().isEmpty()) << name;
    }
}

// A long description (900 characters, as the brain may send one) in the node card on the map made
// lower by its chat, with no panel and among the tiles of OPEN ALL: the card lies inside the map
// and clear of every panel, shows as many lines as its room holds with an ellipsis at the end, and
// its buttons take presses, editing too.
TEST_F(DesktopPeers, OnScreenANodeCardFitsItsTextInTheRoomItHasClearOfThePanels)
{
    const QString sentence = u"The consensus core keeps the validators of the own chain in step and signs each turn. "_qs;
    const QString desc = sentence.repeated(12).left(900);
    ASSERT_NO_FATAL_FAILURE(loadShellOnMap(desc));
    DesktopShellState *s = shellState();
    auto rect = [&](QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    auto click = [&](const char *name) {
        QQuickItem *item = scene->find(name);
        ASSERT_NE(item, nullptr) << name;
        QTest::mouseClick(scene->window(), Qt::LeftButton, Qt::NoModifier,
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    };

    click("brainChatButton");
    WAIT_FOR(brain->chatOpen() && scene->find("brainChatFrame")->height() == 300, 5000);
    for (const bool openAll : {false, true}) {
        const char *name = openAll ? "open all" : "no panel";
        if (openAll) {
            QTest::mouseMove(scene->window(), QPoint(780, 480));
            click("launcherOpenAll");
            // Packed at the sides once measured, and come to rest there.
            auto packed = [&](const QString &id) {
                QQuickItem *tile = scene->find(u"float-"_qs + id);
                const QPointF at = s->positions().value(id);
                return tile && (at.x() == 60 || at.x() == 1148) && tile->parentItem()->position() == at;
            };
            WAIT_FOR(s->open().size() == 10 && std::ranges::all_of(s->open(), packed), 15000);
        }
        brain->_onTap(graphCentre(brain->area()) + brain->pan());
        ASSERT_EQ(brain->selected(), 0) << name;
        scene->settle();
        QList<QRectF> panels;
        for (const QString &id : s->open())
            panels << rect(scene->find(u"float-"_qs + id));
        const QRectF map = rect(scene->find("brainMapArea"));
        auto fitsClear = [&](const char *step) {
            const QRectF card = rect(scene->find("nodeCard"));
            EXPECT_TRUE(map.contains(card)) << name << ", " << step << ": card " << card.top() << " to " << card.bottom();
            for (qsizetype i = 0; i < panels.size(); ++i)
                EXPECT_FALSE(card.intersects(panels[i])) << name << ", " << step << ": under " << s->open()[i].toStdString();
        };
        fitsClear("reading");
        QQuickItem *text = scene->find("nodeCardDesc");
        EXPECT_TRUE(text->property("truncated").toBool()) << name;
        EXPECT_GE(text->property("lineCount").toInt(), 20) << name;
        scene->screenshot(openAll ? u"desktop_node_card_long_open_all"_qs : u"desktop_node_card_long"_qs);

        click("nodeCardEdit");
        WAIT_FOR(scene->shows("nodeCardSave"), 5000);
        scene->settle();
        fitsClear("editing");
        click("nodeCardCancel");
        WAIT_FOR(scene->shows("nodeCardDesc"), 5000);
        click("nodeCardClose");
        WAIT_FOR(brain->selected() < 0, 5000);
    }
}

const char *const kPhrase = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                            "abandon about";
const char *const kPassword = "correct horse";

// The desktop mode's home view over a developer's wallet, made for the test and locked, as at every
// start of the program.
class DesktopGateway : public DesktopPeers {
protected:
    DesktopGateway()
    {
        ApiService::zetDevNaam(QString());
        DevGate::_reset();
        Wallet &w = walletOf();
        await(w.load());
        await(w.restore(SecretString(std::string(kPhrase)), SecretString(std::string(kPassword))));
        w.lock();
    }
    ~DesktopGateway() override
    {
        scene.reset();
        DevGate::_reset();
        ApiService::zetDevNaam(QString());
    }

    // A start of the program in the desktop mode at the window's default size.
    void start()
    {
        scene.reset();
        scene.emplace();
        scene->engine().rootContext()->setContextProperty(QStringLiteral("testRoot"), root.get());
        scene->engine().rootContext()->setContextProperty(QStringLiteral("testFeed"), feed.get());
        ASSERT_TRUE(scene->load("DesktopPoort { anchors.fill: parent; root: testRoot; feed: testFeed }", {1560, 960}));
        WAIT_FOR(scene->shows("desktopGate"), 10000);
    }

    // The unlock: the developer's desktop follows the framed shell.
    void unlock()
    {
        await(walletOf().unlock(SecretString(std::string(kPassword))));
        WAIT_FOR(scene->shows("desktopShell"), 20000);
        scene->settle();
    }

    void lock()
    {
        walletOf().lock();
        WAIT_FOR(scene->shows("desktopGate") && !scene->find("desktopShell"), 10000);
    }

    DesktopShellState *hud() const
    {
        QQuickItem *item = scene->find("desktopShell");
        return item ? qobject_cast<DesktopShellState *>(item->property("model").value<QObject *>()) : nullptr;
    }

    // Every open panel's title bar as the user meets it, once the panels have come to rest: in the
    // window, under no panel drawn above it, its accent bar on the screen, and a press on it zooms
    // that panel (and a press beside the zoomed one returns).
    void everyTitleBarCanBeSeenAndPressed(const QString &screenshot)
    {
        DesktopShellState *s = hud();
        ASSERT_NE(s, nullptr);
        auto resting = [&](const QString &id) {
            QQuickItem *tile = scene->find(u"float-"_qs + id);
            return tile && tile->parentItem()->position() == s->positions().value(id) && tile->scale() == 1;
        };
        QTest::mouseMove(scene->window(), QPoint(780, 480));
        WAIT_FOR(s->open().size() == 10 && std::ranges::all_of(s->open(), resting), 20000);
        scene->screenshot(screenshot);
        const QImage shown = scene->grab();
        auto card = [&](const QString &id) {
            QQuickItem *tile = scene->find(u"float-"_qs + id);
            return tile->mapRectToScene(QRectF(0, 0, tile->width(), tile->height()));
        };
        const QRectF window(0, 0, 1560, 960);
        const QStringList open = s->open();
        for (qsizetype i = 0; i < open.size(); ++i) {
            QQuickItem *header = QmlScene::within(scene->find(u"float-"_qs + open[i]), u"panelHeader"_qs);
            const QRectF bar = header->mapRectToScene(QRectF(0, 0, header->width(), header->height()));
            EXPECT_TRUE(window.contains(bar)) << open[i].toStdString() << " at " << bar.top();
            for (qsizetype j = i + 1; j < open.size(); ++j)
                EXPECT_FALSE(card(open[j]).intersects(bar)) << open[i].toStdString() << " under " << open[j].toStdString();
            // The accent bar along the header's left edge is what the screen shows there.
            const QColor accent = s->panelDef(open[i]).value(u"accent"_qs).value<QColor>();
            int seen = 0;
            for (int y = int(bar.top()) + 4; y < int(bar.bottom()) - 4; ++y) {
                const QColor c = shown.pixelColor(int(bar.left()) + 1, y);
                seen += std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green())
                            + std::abs(c.blue() - accent.blue()) < 90;
            }
            EXPECT_GE(seen, 12) << open[i].toStdString() << " on the screen";
        }
        for (const QString &id : open) {
            QTest::mouseClick(scene->window(), Qt::LeftButton, Qt::NoModifier, headerPoint(scene->find(u"float-"_qs + id)));
            EXPECT_EQ(s->zoomed(), id);
            QTest::mouseClick(scene->window(), Qt::LeftButton, Qt::NoModifier, QPoint(780, 20));
            WAIT_FOR(s->zoomed().isEmpty(), 5000);
        }
    }
};

// A developer's desktop as the user meets it at the window's default size: OPEN ALL pressed on the
// launcher, then a lock and an unlock, then a restart of the program. Every time each of the ten
// panels shows its title bar, which takes a press.
TEST_F(DesktopGateway, OnScreenEveryTitleBarCanBeSeenAndPressedAfterOpenAllALockAndARestart)
{
    agent.set("/agent/heard", TestAnswer::json("{}"));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(unlock());
    QQuickItem *openAll = scene->find("launcherOpenAll");
    ASSERT_NE(openAll, nullptr);
    QTest::mouseClick(scene->window(), Qt::LeftButton, Qt::NoModifier,
                      openAll->mapToScene(QPointF(openAll->width() / 2, openAll->height() / 2)).toPoint());
    ASSERT_NO_FATAL_FAILURE(everyTitleBarCanBeSeenAndPressed(u"desktop_title_bars_open_all"_qs));

    ASSERT_NO_FATAL_FAILURE(lock());
    ASSERT_NO_FATAL_FAILURE(unlock());
    ASSERT_NO_FATAL_FAILURE(everyTitleBarCanBeSeenAndPressed(u"desktop_title_bars_unlocked"_qs));

    ASSERT_NO_FATAL_FAILURE(lock());
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(unlock());
    ASSERT_NO_FATAL_FAILURE(everyTitleBarCanBeSeenAndPressed(u"desktop_title_bars_restarted"_qs));
}

// Every feed update gives the chain panels' headers a new view: their three figures stay where
// they are, inside the header.
TEST_F(DesktopPeers, OnScreenTheChainPanelsFiguresStayPutOverTenUpdates)
{
    agent.set("/agent/heard", TestAnswer::json("{}"));
    loadShell();
    DesktopShellState *s = shellState();
    ASSERT_NE(s, nullptr);
    for (const QString &id : {u"consensus"_qs, u"blocks"_qs, u"chainaccounts"_qs})
        s->_summon(id);
    WAIT_FOR(scene->shows("dock-consensus") && scene->shows("dock-blocks") && scene->shows("dock-chainaccounts"), 10000);
    scene->settle();
    const char *heroes[] = {"consensusHero", "blocksHero", "accountsHero"};
    const auto places = [&] {
        std::vector<std::pair<double, double>> at;
        for (const char *name : heroes) {
            QQuickItem *hero = scene->find(name);
            for (int i = 0; i < 3; ++i) {
                QQuickItem *kpi = hero ? scene->find(QStringLiteral("%1Kpi%2").arg(QLatin1String(name)).arg(i)) : nullptr;
                const QPointF p = kpi ? kpi->mapToItem(hero, QPointF(0, 0)) : QPointF(-1, -1);
                // To a hundredth: the panel windows' pictures leave noise in the last bits.
                at.emplace_back(std::round(p.x() * 100) / 100, std::round(p.y() * 100) / 100);
            }
        }
        return at;
    };
    const auto before = places();
    for (std::size_t i = 0; i < before.size(); ++i) {
        const QString hero = QString::fromLatin1(heroes[i / 3]);
        EXPECT_GT(before[i].second, 0) << hero.toStdString();
        EXPECT_LE(before[i].second + scene->find(hero + u"Kpi0"_qs)->height(), scene->find(hero)->height()) << hero.toStdString();
    }
    for (int update = 1; update <= 10; ++update) {
        chainAt(48213 + update, 12, 12);
        await(feed->_poll());
        scene->settle();
        EXPECT_EQ(scene->text("consensusHeroKpi1Value"), QString::number(48213 + update));
        EXPECT_EQ(places(), before) << update;
    }
    scene->screenshot(u"desktop_chain_panels_after_updates"_qs);
}

// The world page's game-screen link opens the game screen over the shell, as over the phone shell,
// and its back button returns to the world page.
TEST_F(DesktopPeers, TheWorldPagesGameLinkOpensTheGameScreenAndClosesBackToThePage)
{
    Wallet &w = walletOf();
    await(w.load());
    await(w.restore(SecretString(std::string("abandon abandon abandon abandon abandon abandon abandon abandon "
                                             "abandon abandon abandon about")),
                    SecretString(std::string("correct horse"))));
    Config c = Config::current();
    c.worldHost = WorldTestServer::host;
    c.worldConnectHost = QStringLiteral("127.0.0.1");
    c.worldConnectPort = g_worldServer->port();
    c.extraRoots = {g_worldServer->tls().certificates().ca};
    config.reset();
    config.emplace(c);
    agent.set("/agent/heard", TestAnswer::json("{}"));
    loadShell();
    DesktopShellState *s = shellState();
    ASSERT_NE(s, nullptr);
    s->toggleWorld();
    WAIT_FOR(scene->find("worldWebView"), 10000);
    auto *world = qobject_cast<WorldScreenModel *>(scene->find("desktopWorldScreen")->property("model").value<QObject *>());
    ASSERT_NE(world, nullptr);
    QQuickItem *web = scene->find("worldWebView");
    WAIT_FOR(world->geladen() && !world->laadbalk() && web->property("title").toString() == u"Wereld"_qs, 30000);

    // The page's "Open the companies" link, as a tap on it.
    QMetaObject::invokeMethod(web, "runJavaScript", Q_ARG(QString, u"document.getElementById('bedrijf').click()"_qs));
    WAIT_FOR(scene->shows("worldGameScreen") && scene->shows("spelAppBarTitel"), 15000);
    EXPECT_TRUE(world->spelKaartOpen());
    EXPECT_EQ(scene->text("spelAppBarTitel"), u"GAME ON CHAIN"_qs);
    // Over the whole shell below the top bar: the launcher and the world page lie under it.
    auto rect = [&](QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    WAIT_FOR(rect(scene->find("worldGameScreen")).topLeft() == QPointF(0, scene->find("desktopTopBar")->height()), 5000);
    EXPECT_TRUE(rect(scene->find("worldGameScreen")).contains(rect(scene->find("desktopWorldLayer"))));
    EXPECT_TRUE(rect(scene->find("worldGameScreen")).contains(rect(scene->find("launcherBar"))));
    WAIT_FOR(SpelKaartState::lopend() == 0, 30000);
    scene->settle();
    scene->screenshot(u"desktop_world_game_screen"_qs);

    QQuickItem *back = scene->find("spelTerug");
    ASSERT_NE(back, nullptr);
    QTest::mouseClick(scene->window(), Qt::LeftButton, Qt::NoModifier,
                      back->mapToScene(QPointF(back->width() / 2, back->height() / 2)).toPoint());
    WAIT_FOR(!world->spelKaartOpen() && !scene->find("worldGameScreen"), 10000);
    EXPECT_TRUE(s->worldShown());
    EXPECT_TRUE(scene->shows("desktopWorldLayer"));
    EXPECT_EQ(web->property("title").toString(), u"Wereld"_qs);
    WAIT_FOR(SpelKaartState::lopend() == 0, 30000);
}

TEST_F(DesktopPeers, TheChatPanelIsTheChatScreenAtThePanelsHeight)
{
    Wallet &w = walletOf();
    await(w.load());
    await(w.restore(SecretString(std::string("abandon abandon abandon abandon abandon abandon abandon abandon "
                                             "abandon abandon abandon about")),
                    SecretString(std::string("correct horse"))));
    loadShell();
    DesktopShellState *s = shellState();
    ASSERT_NE(s, nullptr);

    // A full panel: the chat screen itself (its sidebar, no stand-in), held at 560.
    s->_summon(u"chat"_qs);
    scene->settle();
    WAIT_FOR(QmlScene::within(scene->find("focus-chat"), u"chatPanel"_qs), 5000);
    QQuickItem *chat = QmlScene::within(scene->find("focus-chat"), u"chatPanel"_qs);
    EXPECT_EQ(chat->property("fixedHeight").toReal(), 560);
    EXPECT_EQ(chat->property("arrangement").toString(), u"onePane"_qs);
    EXPECT_EQ(chat->height(), 560);
    QQuickItem *sidebar = QmlScene::within(chat, u"chatSidebar"_qs);
    ASSERT_NE(sidebar, nullptr);
    EXPECT_TRUE(sidebar->isVisible());
    EXPECT_FALSE(scene->find("soonHero")) << "no stand-in";
    WAIT_FOR(ChatPanelState::lopend() == 0, 30000);
    scene->screenshot(u"desktop_chat"_qs);

    // A tile of the overview: the same screen at 420.
    s->_openAllArranged();
    WAIT_FOR(QmlScene::within(scene->find("float-chat"), u"chatPanel"_qs), 10000);
    QQuickItem *tile = QmlScene::within(scene->find("float-chat"), u"chatPanel"_qs);
    EXPECT_TRUE(scene->find("float-chat")->property("tile").toBool());
    EXPECT_EQ(tile->property("fixedHeight").toReal(), 420);
    EXPECT_EQ(tile->height(), 420);

    // Locked, the tile shows the chat's locked view.
    w.lock();
    scene->settle();
    EXPECT_EQ(tile->property("arrangement").toString(), u"locked"_qs);
    QQuickItem *title = QmlScene::within(tile, u"chatLockedTitle"_qs);
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->isVisible());
    EXPECT_EQ(title->property("text").toString(), u"CHAT IS LOCKED"_qs);
    WAIT_FOR(ChatPanelState::lopend() == 0, 30000);
}

// Sees the deepest event loop any event of this thread is delivered in. The test itself turns the
// loop only with processEvents (WAIT_FOR, settle), which starts none.
class NestedLoopWatch : public QObject {
public:
    NestedLoopWatch() : _base(QThread::currentThread()->loopLevel()) { QCoreApplication::instance()->installEventFilter(this); }
    ~NestedLoopWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    int deepest() const { return _deepest - _base; }

protected:
    bool eventFilter(QObject *, QEvent *) override
    {
        _deepest = std::max(_deepest, QThread::currentThread()->loopLevel());
        return false;
    }

private:
    int _base;
    int _deepest = 0;
};

// No panel body starts an event loop of its own while it is made or starts its work (the wallet's
// route settings once asked the keyring in one): the QML call that makes a body holds objects that
// the shell's timers and the voice poll may delete under it meanwhile. Every panel is opened as a
// tile, then the wallet in the focus slot; the keyring is asked anew for this run.
TEST_F(DesktopPeers, PanelBodiesAreMadeWithoutAnEventLoopOfTheirOwn)
{
    agent.set("/agent/heard", TestAnswer::json("{}"));
    loadShell();
    DesktopShellState *s = shellState();
    ASSERT_NE(s, nullptr);
    Sleutelbos::current()._opnieuw();
    NestedLoopWatch watch;
    auto walletState = [this]() -> WalletPanelState * {
        QQuickItem *panel = scene->find("walletPanel");
        return panel ? panel->findChild<WalletPanelState *>() : nullptr;
    };
    s->_openAllArranged();
    WAIT_FOR(walletState() && !walletState()->passPlace().isEmpty(), 10000);
    WAIT_FOR(scene->find("settingsPanel") && scene->text("voiceState") == u"voice ready", 10000);
    s->_closeAll();
    s->_summon(u"wallet"_qs);
    scene->settle();
    WAIT_FOR(scene->find("focus-wallet") && walletState() && !walletState()->passPlace().isEmpty(), 10000);
    WAIT_FOR(WalletPanelState::lopend() == 0, 10000);
    WAIT_FOR(ChatPanelState::lopend() == 0, 30000);
    EXPECT_EQ(watch.deepest(), 0);
}

TEST_F(DesktopPeers, HeardSpeechOpensThePanelReachesTheAgentAndIsSpoken)
{
    agent.set("/agent/heard", TestAnswer::json(R"({"heard":["show the blocks"]})"));
    agent.set("/agent/command", TestAnswer::json(R"({"ok":true,"tool":"chain","reply":"Here are the blocks."})"));
    loadShell();
    DesktopShellState *s = shellState();
    ASSERT_NE(s, nullptr);
    WAIT_FOR(scene->find("desktopBrainScreen"), 10000);
    await(s->_pollHeard());
    agent.set("/agent/heard", TestAnswer::json("{}"));
    WAIT_FOR(s->open().contains(u"blocks"_qs), 10000);
    WAIT_FOR((count(agent.requests(), "/agent/speak")) == (1), 10000);
    EXPECT_EQ(nlohmann::json::parse(lastBody(agent.requests(), "/agent/command").toStdString())["text"], "show the blocks");
    EXPECT_EQ(nlohmann::json::parse(lastBody(agent.requests(), "/agent/speak").toStdString())["text"],
              "Here are the blocks.");
    EXPECT_EQ(s->speechReply(), u"Here are the blocks."_qs);
    scene->settle();
    EXPECT_TRUE(scene->shows("focus-blocks") || scene->shows("dock-blocks"));
}

} // namespace
} // namespace qm

// The brain screen against the server's REST API on loopback (the REST test server): loading the
// system map (growth, failures, the size limit), the layout on its worker while the event loop
// turns, RECALCULATE, the chat against "/chat", texts from the server shown as typed, the timers
// of a shown, hidden and ended screen under a fixed clock, and the screen with every hook at the
// desktop's size.

#include "../widgets/qml_scene.h"

#include "brain_map_nodes.h"
#include "brain_screen_state.h"
#include "graph_painter.h"

#include "app/orvane_provider.h"
#include "base/async.h"
#include "config/config.h"
#include "platform/clock.h"
#include "platform/preferences.h"

#include "await.h"
#include "brain_graph_document.h"
#include "http_test_server.h"
#include "loopback_config.h"
#include "resident_peak.h"
#include "rest_test_server.h"
#include "wait.h"

#include <QQmlContext>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <set>

namespace qm {
namespace {

using namespace std::chrono_literals;
using J = nlohmann::ordered_json;
using test::await;
using test::closedLoopbackConfig;
using test::closedPort;
using test::QmlScene;
using test::RestTestServer;
using test::TestAnswer;

// A document of `count` nodes labelled "n0", "n1", ... in a chain, with the given extras.
J graphOf(int count, J extra = J::object())
{
    J nodes = J::array();
    J edges = J::array();
    for (int i = 0; i < count; ++i) {
        nodes.push_back({{"id", i}, {"label", "n" + std::to_string(i)}, {"desc", "node " + std::to_string(i)},
                         {"cat", i % 4}, {"r", i == 0 ? 9 : 4}});
        if (i > 0)
            edges.push_back({{"s", i - 1}, {"t", i}});
    }
    J doc = {{"nodes", nodes}, {"edges", edges}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        doc[it.key()] = it.value();
    return doc;
}

// The desktop shell's command hook, answering at once.
QCoro::Task<QString> answerLocally(QString prefix, QString text)
{
    co_return prefix + text;
}

// Lets the event loop run until a timer of `period` has ticked `count` times.
void letTicksPass(std::chrono::milliseconds period, int count)
{
    QTimer witness;
    int ticks = 0;
    QObject::connect(&witness, &QTimer::timeout, [&ticks] { ++ticks; });
    witness.start(period);
    WAIT_FOR(ticks >= count, 20000);
}

class BrainPeers : public ::testing::Test {
protected:
    BrainPeers()
    {
        ApiService::resetProcessState();
        config.emplace(server.config(closedLoopbackConfig(closed)));
        root = std::make_unique<OrvaneProvider>(std::chrono::hours(1));
        state.setRoot(root.get());
    }
    ~BrainPeers() override
    {
        scene.reset();
        root->dispose();
        root.reset();
        layoutPool().waitForDone();
        ApiService::_resetTorPeiling();
        ApiService::resetProcessState();
        ApiService::_tijdSchaal = 1.0;
    }

    void serve(const J &doc) { server.set("/quenmark/graph", TestAnswer::json(QByteArray::fromStdString(doc.dump()))); }
    void load(BrainScreenState &s, bool onlyIfGrown = false) { await(s._loadRealGraph(onlyIfGrown)); }
    void load(bool onlyIfGrown = false) { load(state, onlyIfGrown); }

    int requestsTo(const QByteArray &path) const
    {
        int n = 0;
        for (const auto &r : server.requests())
            n += r.path == path ? 1 : 0;
        return n;
    }

    QStringList agentLines() const
    {
        QStringList lines;
        for (const Msg &m : state.chat())
            if (!m.fromUser)
                lines << m.text;
        return lines;
    }

    // The screen in a window, with this test's root notifier.
    void loadScreen(const QByteArray &item, QSize size = {480, 920})
    {
        scene.emplace();
        scene->engine().rootContext()->setContextProperty(QStringLiteral("testRoot"), root.get());
        ASSERT_TRUE(scene->load(item, size));
    }

    // A screen of the `count`-node chain, loaded, laid out and fitted; none when it did not come.
    BrainScreenState *laidOutScreen(int count)
    {
        serve(graphOf(count));
        loadScreen(R"(BrainScreen { anchors.fill: parent; root: testRoot })");
        BrainScreenState *brain = screenState();
        if (!brain || !qm::test::waitUntil([&] { return brain->nodeCount() == count && brain->scale() != 1; }, 20000))
            return nullptr;
        return brain;
    }

    // The centre of a named item, in window coordinates (for the mouse).
    QPoint centreOf(const char *name) const
    {
        QQuickItem *item = scene->find(name);
        EXPECT_NE(item, nullptr) << name;
        return item ? item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint() : QPoint();
    }

    BrainScreenState *screenState(const QString &name = QStringLiteral("brainScreen")) const
    {
        QQuickItem *screen = scene->find(name);
        return screen ? qobject_cast<BrainScreenState *>(screen->property("model").value<QObject *>()) : nullptr;
    }

    quint16 closed = closedPort();
    RestTestServer server;
    MemoryPreferences prefs;
    Preferences::Override usePrefs{prefs};
    std::optional<Config::Override> config;
    std::unique_ptr<OrvaneProvider> root;
    BrainScreenState state;
    std::optional<QmlScene> scene;
};

// ---- loading ------------------------------------------------------------------------------------

TEST_F(BrainPeers, LoadingGrowingAndShrinkingMaps)
{
    const struct {
        J doc;
        bool onlyIfGrown;
        int nodes;        // after the load
        bool live;
        QString message;  // the agent's new line, empty for none
    } steps[] = {
        // Two nodes change nothing, not even the notice.
        {graphOf(2), false, 0, false, {}},
        {graphOf(5, {{"edges", J::parse(R"([{"s":0,"t":1},{"s":1,"t":1},{"s":2,"t":77},{"s":3,"t":4}])")}}), false, 5, true,
         QStringLiteral("Systeemkaart geladen — 5 onderdelen, 2 verbindingen.")},
        // The same count on the periodic reload keeps the map, whatever changed.
        {graphOf(5, {{"edges", J::array()}}), true, 5, true, {}},
        {graphOf(6), true, 6, true, QStringLiteral("De kaart groeide — +1 onderdeel, nu 6 knopen.")},
        {graphOf(9), true, 9, true, QStringLiteral("De kaart groeide — +3 onderdeelen, nu 9 knopen.")},
        {graphOf(4), true, 4, true, QStringLiteral("Systeemkaart geladen — 4 onderdelen, 3 verbindingen.")},
        // The same answer again is not read again: nothing changes, nothing is said.
        {graphOf(4), false, 4, true, {}},
        {graphOf(4, {{"edges", J::array()}}), false, 4, true, QStringLiteral("Systeemkaart geladen — 4 onderdelen, 0 verbindingen.")},
    };
    EXPECT_EQ(agentLines(), QStringList{BrainScreenState::loadingText});
    int step = 0;
    for (const auto &s : steps) {
        SCOPED_TRACE(step++);
        const QStringList before = agentLines();
        serve(s.doc);
        load(s.onlyIfGrown);
        EXPECT_EQ(state.nodeCount(), s.nodes);
        EXPECT_EQ(state.live(), s.live);
        const QStringList after = agentLines();
        if (s.message.isEmpty()) {
            EXPECT_EQ(after, before);
        } else {
            ASSERT_EQ(after.size(), before.size() + 1);
            EXPECT_EQ(after.back(), s.message);
        }
    }
    EXPECT_EQ(requestsTo("/quenmark/graph"), 8);
    // The counter counts the kept edges only.
    EXPECT_EQ(state.edgeCount(), 0);
    // The request carried the server's request headers.
    EXPECT_EQ(server.last("/quenmark/graph")->method, QByteArray("GET"));
}

TEST_F(BrainPeers, AGroupedMapKeepsItsPositionsAndTheReloadBringsBackTheServersDescriptions)
{
    J doc = graphOf(3, {{"layout", "grouped"}});
    for (int i = 0; i < 3; ++i) {
        doc["nodes"][std::size_t(i)]["x"] = 40 * i;
        doc["nodes"][std::size_t(i)]["y"] = -20 * i;
    }
    serve(doc);
    load();
    ASSERT_EQ(state.nodeCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(state.nodes()[std::size_t(i)].x, 40 * i);
        EXPECT_EQ(state.nodes()[std::size_t(i)].y, -20 * i);
    }
    // An edited description lives in memory until a reload replaces the map.
    state.setArea(QSizeF(480, 600));
    state._onTap(QPointF(240 + 40, 264 - 20));
    ASSERT_EQ(state.selected(), 1);
    state.saveDesc(QStringLiteral("edited"));
    EXPECT_EQ(state.card().value(QStringLiteral("desc")).toString(), QStringLiteral("edited"));
    load(true);   // the same count: the map stays, with the edit
    EXPECT_EQ(state.nodes()[1].desc, QStringLiteral("edited"));
    load();
    EXPECT_EQ(state.nodes()[1].desc, QStringLiteral("node 1"));
    EXPECT_EQ(state.selected(), 1);   // the selection survives a reload that keeps the count
}

TEST_F(BrainPeers, AFailedLoadKeepsTheMapAndShowsTheNotice)
{
    ApiService::_tijdSchaal = 0.05;   // the 12 s time-out in 0.6 s
    const struct {
        const char *what;
        TestAnswer answer;
    } failures[] = {
        {"nodes not a list", TestAnswer::json(R"({"nodes": {"a": 1}})")},
        {"edges not a list", TestAnswer::json(R"({"nodes": [{}, {}, {}], "edges": "x"})")},
        {"categories not a list", TestAnswer::json(R"({"nodes": [{}, {}, {}, {}], "categories": {}})")},
        {"a node not an object", TestAnswer::json(R"({"nodes": [{}, {}, 3, {}]})")},
        {"an id of text", TestAnswer::json(R"({"nodes": [{"id": "a"}, {}, {}, {}]})")},
        {"a position of text", TestAnswer::json(R"({"nodes": [{}, {"x": "1"}, {}, {}]})")},
        {"an id too large", TestAnswer::json(R"({"nodes": [{"id": 1e300}, {}, {}, {}]})")},
        {"an edge end of text", TestAnswer::json(R"({"nodes": [{}, {}, {}, {}], "edges": [{"s": "0", "t": 1}]})")},
        {"stats not an object", TestAnswer::json(R"({"nodes": [{}, {}, {}, {}], "stats": [1]})")},
        {"not JSON", TestAnswer::json("<html>bad gateway</html>", 502)},
        {"a number out of range", TestAnswer::json(R"({"nodes": [{"x": 1e999}, {}, {}, {}]})")},
        {"silence past the time-out", TestAnswer::silent()},
        {"a dropped connection", TestAnswer::drop()},
    };
    serve(graphOf(5));
    load();
    ASSERT_TRUE(state.live());
    const std::vector<GraphNode> before = state.nodes();
    for (const auto &f : failures) {
        SCOPED_TRACE(f.what);
        serve(graphOf(5));
        load();
        ASSERT_TRUE(state.live());
        server.set("/quenmark/graph", f.answer);
        load();
        EXPECT_FALSE(state.live());
        ASSERT_EQ(state.nodeCount(), 5);
        EXPECT_EQ(state.nodes()[2].label, before[2].label);
    }
    // JSON that is not an object counts as an empty document: nothing changes.
    serve(graphOf(5));
    load();
    server.set("/quenmark/graph", TestAnswer::json("[1, 2, 3]"));
    load();
    EXPECT_TRUE(state.live());
    // A periodic reload of the same size after a failure turns the notice off again.
    server.set("/quenmark/graph", TestAnswer::drop());
    load(true);
    EXPECT_FALSE(state.live());
    serve(graphOf(5));
    load(true);
    EXPECT_TRUE(state.live());
}

TEST_F(BrainPeers, AMapOverTheLimitIsNotLaidOutAndSaysSoOnce)
{
    Config c = Config::current();
    c.brainMaxNodes = 8;
    c.brainMaxEdges = 20;
    Config::Override limits(c);
    serve(graphOf(5));
    load();
    serve(graphOf(9));
    load(true);
    EXPECT_EQ(state.nodeCount(), 5);
    EXPECT_TRUE(state.live());
    EXPECT_EQ(agentLines().back(),
              QStringLiteral("Systeemkaart te groot — 9 onderdelen en 8 verbindingen, de grens is 8 onderdelen en 20 "
                             "verbindingen. De kaart blijft zoals hij was."));
    const int lines = int(state.chat().size());
    load(true);
    EXPECT_EQ(int(state.chat().size()), lines);   // the same document is not told again
    J manyEdges = graphOf(6);
    for (int i = 0; i < 20; ++i)
        manyEdges["edges"].push_back({{"s", 0}, {"t", 5}});
    serve(manyEdges);
    load();
    EXPECT_EQ(state.nodeCount(), 5);
    EXPECT_TRUE(agentLines().back().contains(QStringLiteral("6 onderdelen en 25 verbindingen")));
    serve(graphOf(8));
    load();
    EXPECT_EQ(state.nodeCount(), 8);
}

// A map far past the limit is told by its counts, counted while its answer is read and never built:
// its 4 MB of text take some 20 MB on their way (the server's copies and the client's); built as
// a document, its 300,000 edges took 50 MB more.
TEST_F(BrainPeers, AMapFarPastTheLimitIsCountedWhileReadAndNeverBuilt)
{
    serve(graphOf(5));
    load();
    std::string text = R"({"nodes":[{"id":0},{"id":1},{"id":2}],"edges":[)";
    for (int i = 0; i < 300000; ++i)
        text += i ? R"(,{"s":0,"t":1})" : R"({"s":0,"t":1})";
    server.set("/quenmark/graph", TestAnswer::json(QByteArray::fromStdString(text + "]}")));
    text = std::string();
    const qint64 grewKb = test::residentPeakGrowthKb([this] { load(); });
    EXPECT_EQ(state.nodeCount(), 5);
    EXPECT_TRUE(state.live());
    EXPECT_TRUE(agentLines().back().contains(QStringLiteral("3 onderdelen en 300000 verbindingen")))
        << agentLines().back().toStdString();
    EXPECT_LT(grewKb, 40 * 1024);
}

// The server's map (up to 16 MB) is read off the screen's thread: while the workers are held, the
// answer has come and the event loop turns, yet nothing of it is read. The same answer again is not
// read or laid out again; one that changed is.
TEST_F(BrainPeers, TheMapIsReadOffTheScreensThreadAndAgainOnlyWhenItChanged)
{
    QThreadPool &workers = *QThreadPool::globalInstance();
    QSemaphore hold;
    const auto holdWorkers = [&] {
        for (int i = 0; i < workers.maxThreadCount(); ++i)
            workers.start([&hold] { hold.acquire(); });
    };
    auto release = qScopeGuard([&] {
        hold.release(workers.maxThreadCount());
        workers.waitForDone();
    });
    serve(graphOf(40));
    holdWorkers();
    QSignalSpy started(&state, &BrainScreenState::layoutStarted);
    auto loading = state._loadRealGraph(false);
    WAIT_FOR(requestsTo("/quenmark/graph") == 1, 10000);
    // Time for the answer to come in over loopback: read here, it would be in the map by now.
    letTicksPass(5ms, 100);
    EXPECT_EQ(state.nodeCount(), 0);
    EXPECT_EQ(started.count(), 0);
    hold.release(workers.maxThreadCount());
    await(std::move(loading));
    EXPECT_EQ(state.nodeCount(), 40);
    EXPECT_EQ(started.count(), 1);

    const QStringList said = agentLines();
    load();
    EXPECT_EQ(requestsTo("/quenmark/graph"), 2);
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(agentLines(), said);
    EXPECT_EQ(state.nodeCount(), 40);

    serve(graphOf(41));
    load();
    EXPECT_EQ(started.count(), 2);
    EXPECT_EQ(state.nodeCount(), 41);
}

// ---- layout ---------------------------------------------------------------------------------------

TEST_F(BrainPeers, TheLayoutRunsOnItsWorkerWhileTheEventLoopTurns)
{
    const J doc = graphOf(600);
    serve(doc);
    int ticks = 0;
    QTimer witness;
    QObject::connect(&witness, &QTimer::timeout, [&ticks] { ++ticks; });
    witness.start(5);
    QSignalSpy laidOut(&state, &BrainScreenState::layoutEnded);
    load();
    EXPECT_EQ(laidOut.count(), 1);
    EXPECT_GT(ticks, 3);
    // The map is the layout of the document, as the layout gives it on its own.
    const GraphDocument read = readGraph(doc);
    const std::vector<SimPoint> expected = *_sim(simPoints(read.nodes), read.edges, Cfg{});
    ASSERT_EQ(state.nodeCount(), 600);
    EXPECT_EQ(simPoints(state.nodes()), expected);
}

TEST_F(BrainPeers, ANewerLoadOrTheScreensEndStopsALayout)
{
    // Hold the layout thread, so both loads' layouts wait their turn.
    QSemaphore hold;
    layoutPool().start([&hold] { hold.acquire(); });
    serve(graphOf(400));
    QSignalSpy started(&state, &BrainScreenState::layoutStarted);
    auto first = state._loadRealGraph(false);
    ASSERT_TRUE(qm::test::signalAgain(started));
    serve(graphOf(7));
    startDetached(state._loadRealGraph(false));
    WAIT_FOR(started.count() == 2, 10000);
    hold.release();
    await(std::move(first));
    WAIT_FOR(state.nodeCount() == 7, 10000);
    EXPECT_EQ(agentLines().back(), QStringLiteral("Systeemkaart geladen — 7 onderdelen, 6 verbindingen."));

    // A screen that ends while its layout runs stops it.
    layoutPool().start([&hold] { hold.acquire(); });
    auto leaving = std::make_unique<BrainScreenState>();
    leaving->setRoot(root.get());
    serve(graphOf(1500));
    QSignalSpy handedOver(leaving.get(), &BrainScreenState::layoutStarted);
    startDetached(leaving->_loadRealGraph(false));
    ASSERT_TRUE(qm::test::signalAgain(handedOver));
    leaving.reset();
    hold.release();
    // 1500 nodes would take seconds; stopped, the thread is free within an iteration.
    EXPECT_TRUE(layoutPool().waitForDone(3000));
}

TEST_F(BrainPeers, RecalculateMovesTheNodesEachTimeAndShowsTheOverlayMeanwhile)
{
    serve(graphOf(30));
    load();
    state.setArea(QSizeF(480, 600));
    const std::vector<SimPoint> loaded = simPoints(state.nodes());
    QSemaphore hold;
    layoutPool().start([&hold] { hold.acquire(); });
    state.recalculate();
    EXPECT_TRUE(state.recalculating());
    hold.release();
    WAIT_FOR(!state.recalculating(), 10000);
    const std::vector<SimPoint> once = simPoints(state.nodes());
    await(state._resim());
    const std::vector<SimPoint> twice = simPoints(state.nodes());
    EXPECT_NE(once, loaded);
    EXPECT_NE(twice, once);
    // The view was fitted to the new layout.
    EXPECT_DOUBLE_EQ(state.scale(), qm::_fitToView(state.nodes(), QSizeF(480, 600))->scale);
}

// ---- chat -----------------------------------------------------------------------------------------

TEST_F(BrainPeers, ChatWithTheServer)
{
    serve(graphOf(10));
    load();
    state._rng = [] { return 0.5; };
    const struct {
        const char *answer;
        std::vector<QString> lines;   // the agent's lines the answer adds
        std::vector<int> lit;         // nodes the recall fired
    } cases[] = {
        {R"({"response": "three and one", "memory_nodes": [3, "x", 99, 1.9]})",
         {QStringLiteral("↳ recalled: n3 · n1"), QStringLiteral("three and one")},
         {3, 1}},
        {R"({"response": "six", "memory_nodes": [2, 4, 5, 6, 7, 8]})",
         {QStringLiteral("↳ recalled: n2 · n4 · n5 · n6"), QStringLiteral("six")},
         {2, 4, 5, 6, 7, 8}},
        {R"({"error": "overloaded"})", {QStringLiteral("overloaded")}, {}},
        {R"({})", {QStringLiteral("No response")}, {}},
        {R"({"response": 42})", {QStringLiteral("42")}, {}},
        {R"({"response": "odd", "memory_nodes": {"0": 1}})", {BrainScreenState::linkErrorText}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        server.set("/chat", TestAnswer::json(c.answer));
        // Dark nodes, so the recall shows in the glow.
        std::vector<GraphNode> dark = state.nodes();
        for (GraphNode &n : dark)
            n.glow = 0;
        state._setMap(dark, state.edges());
        const std::size_t before = state.chat().size();
        state.setInput(QStringLiteral("what do you recall?"));
        await(state._send());
        ASSERT_EQ(state.chat().size(), before + 1 + c.lines.size());
        EXPECT_EQ(state.chat()[before], (Msg{true, QStringLiteral("what do you recall?")}));
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(state.chat()[before + 1 + i], (Msg{false, c.lines[i]}));
        for (const int i : c.lit)
            EXPECT_EQ(state.nodes()[std::size_t(i)].glow, 1) << i;
        EXPECT_FALSE(state.thinking());
    }
    const auto request = server.last("/chat");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, QByteArray("POST"));
    EXPECT_EQ(J::parse(request->body.toStdString()), J::parse(R"({"message": "what do you recall?"})"));

    // Recalled nodes without labels fire, but are not named.
    std::vector<GraphNode> unnamed = state.nodes();
    unnamed[4].label.clear();
    unnamed[5].label.clear();
    for (GraphNode &n : unnamed)
        n.glow = 0;
    state._setMap(unnamed, state.edges());
    server.set("/chat", TestAnswer::json(R"({"response": "quiet", "memory_nodes": [4, 5]})"));
    state.setInput(QStringLiteral("who?"));
    await(state._send());
    EXPECT_EQ(state.chat().back(), (Msg{false, QStringLiteral("quiet")}));
    EXPECT_EQ(state.chat()[state.chat().size() - 2], (Msg{true, QStringLiteral("who?")}));
    EXPECT_EQ(state.nodes()[4].glow, 1);
}

TEST_F(BrainPeers, WhileTheServerThinksASendKeepsItsTextAndTheThinkingTimerFires)
{
    const auto wasThink = BrainScreenState::_thinkTik;
    BrainScreenState::_thinkTik = 10ms;
    serve(graphOf(6));
    load();
    ASSERT_EQ(state.nodeCount(), 6);
    state._rng = [] { return 0.25; };
    state.setPulses(false);   // no random firing to blur the count
    state.setShown(true);
    // The question waits at the normal limit, so it is still waiting however slow the machine; the
    // test ends the wait itself once it has seen what happens meanwhile.
    server.set("/chat", TestAnswer::silent());
    state.setInput(QStringLiteral("slow question"));
    auto asked = state._send();
    EXPECT_TRUE(state.thinking());
    const int fired = state.fires();
    WAIT_FOR(state.fires() >= fired + 6, 20000);   // two every tick
    state.setInput(QStringLiteral("impatient"));
    state.send();
    EXPECT_EQ(state.input(), QStringLiteral("impatient"));
    ASSERT_TRUE(state.thinking());
    ApiService::_klant().abortAll();
    await(std::move(asked));
    // A question that got no answer comes back as the link error, and the timer ends with the reply.
    EXPECT_EQ(state.chat().back(), (Msg{false, BrainScreenState::linkErrorText}));
    const int after = state.fires();
    letTicksPass(10ms, 5);
    EXPECT_EQ(state.fires(), after);
    BrainScreenState::_thinkTik = wasThink;
}

TEST_F(BrainPeers, TheCommandHookAnswersWithTheServerGone)
{
    serve(graphOf(4));
    load();
    Config c = Config::current();
    c.serverPort = closed;
    Config::Override down(c);
    root = std::make_unique<OrvaneProvider>(std::chrono::hours(1));
    state.setRoot(root.get());
    state.onCommand = [](QString text) { return answerLocally(QStringLiteral("local: "), text); };
    state.setInput(QStringLiteral("ping"));
    await(state._send());
    EXPECT_EQ(state.chat().back(), (Msg{false, QStringLiteral("local: ping")}));
    EXPECT_EQ(requestsTo("/chat"), 0);
}

// ---- the screen -------------------------------------------------------------------------------------

TEST_F(BrainPeers, TextsFromTheServerShowAsTyped)
{
    test::HttpTestServer images;
    const QString label = QStringLiteral("<b>x</b><img src=\"http://127.0.0.1:%1/label.png\">").arg(images.port());
    const QString desc = QStringLiteral("<img src=\"http://127.0.0.1:%1/desc.png\"> <i>deep</i>").arg(images.port());
    J doc = graphOf(3, {{"layout", "grouped"}});
    doc["nodes"][0]["label"] = label.toStdString();
    doc["nodes"][0]["desc"] = desc.toStdString();
    doc["nodes"][0]["x"] = 0;
    doc["nodes"][0]["y"] = 0;
    doc["nodes"][0]["r"] = 8;
    doc["nodes"][1]["x"] = 80;
    doc["nodes"][2]["x"] = -80;
    serve(doc);
    server.set("/chat", TestAnswer::json(R"({"response": "<a href='http://127.0.0.1:9/'>link</a>", "memory_nodes": [0]})"));
    FixedClock clock(1'700'000'000'000);
    Clock::Override useClock(clock);
    loadScreen("BrainScreen { anchors.fill: parent; root: testRoot }");
    BrainScreenState *brain = screenState();
    ASSERT_NE(brain, nullptr);
    brain->_rng = [] { return 0.5; };
    WAIT_FOR(brain->nodeCount() == 3, 10000);
    WAIT_FOR(brain->scale() != 1, 5000);
    // Tap the node at the graph's origin.
    const QPointF origin = graphCentre(brain->area()) + brain->pan();
    brain->_onTap(origin);
    ASSERT_EQ(brain->selected(), 0);
    scene->settle();
    EXPECT_EQ(scene->text("nodeCardLabel"), label);
    EXPECT_EQ(scene->text("nodeCardDesc"), desc);
    brain->toggleChat();
    brain->setInput(QStringLiteral("what is <b>this</b>?"));
    await(brain->_send());
    scene->settle();
    WAIT_FOR_EQ(scene->find("brainChatFrame")->height(), 300.0, 3000);
    scene->settle();
    EXPECT_EQ(scene->text("brainChatMessage2Text"), QStringLiteral("what is <b>this</b>?"));
    EXPECT_EQ(scene->text("brainChatMessage3Text"), QStringLiteral("↳ recalled: ") + label);
    EXPECT_EQ(scene->text("brainChatMessage4Text"), QStringLiteral("<a href='http://127.0.0.1:9/'>link</a>"));
    for (const char *name : {"nodeCardLabel", "nodeCardDesc", "brainChatMessage3Text"})
        EXPECT_EQ(scene->find(name)->property("textFormat").toInt(), int(Qt::PlainText)) << name;
    letTicksPass(10ms, 10);
    scene->screenshot(QStringLiteral("brain_plain_texts"));
    EXPECT_TRUE(images.requests().isEmpty());
}

// An item's rectangle in window coordinates.
QRectF onWindow(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// A label of 8 M characters and a description of a million: the card shows what fits of them, at
// once, and asking about the node puts the cut label into the chat.
TEST_F(BrainPeers, TheCardShowsWhatFitsOfLongTextsAndAsksWithTheCutLabel)
{
    std::string label = "L";
    label.append(8 << 20, 'x');
    std::string desc;
    for (int i = 0; i < 200'000; ++i)
        desc += "word ";
    J doc = graphOf(3, {{"layout", "grouped"}});
    doc["nodes"][0]["label"] = label;
    doc["nodes"][0]["desc"] = desc;
    doc["nodes"][0]["x"] = 0;
    doc["nodes"][0]["y"] = 0;
    doc["nodes"][1]["x"] = 80;
    doc["nodes"][2]["x"] = -80;
    serve(doc);
    loadScreen("BrainScreen { anchors.fill: parent; root: testRoot }");
    BrainScreenState *brain = screenState();
    ASSERT_NE(brain, nullptr);
    WAIT_FOR(brain->nodeCount() == 3 && brain->scale() != 1, 20000);
    brain->_onTap(graphCentre(brain->area()) + brain->pan());
    ASSERT_EQ(brain->selected(), 0);
    scene->settle();
    const QString shownLabel = scene->text("nodeCardLabel");
    EXPECT_EQ(shownLabel.size(), BrainScreenState::labelShown);
    EXPECT_TRUE(shownLabel.startsWith(QStringLiteral("Lxxx")));
    EXPECT_TRUE(shownLabel.endsWith(QStringLiteral("…")));
    EXPECT_LE(scene->text("nodeCardDesc").size(), BrainScreenState::descShown);
    EXPECT_TRUE(onWindow(scene->find("brainMapArea")).contains(onWindow(scene->find("nodeCard"))));
    EXPECT_EQ(scene->find("nodeCardField")->property("text").toString(), QString());
    scene->screenshot(QStringLiteral("brain_card_long_texts"));

    // "Ask about" (the card's help icon).
    QTest::mouseClick(scene->window(), Qt::LeftButton, {}, centreOf("nodeCardAsk"));
    WAIT_FOR(requestsTo("/chat") == 1, 10000);
    const QString asked = QString::fromStdString(
        J::parse(server.last("/chat")->body.toStdString()).value("message", std::string()));
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Tell me about ") + shownLabel)) << asked.left(200).toStdString();
    EXPECT_LT(asked.size(), 1200);
    const auto &chat = brain->chat();
    EXPECT_NE(std::ranges::find(chat, Msg{true, asked}), chat.end());
}

TEST_F(BrainPeers, UntilTheFirstAnswerTheMapSaysItIsLoadingAndTheCounterStaysClearOfTheNoticeAndTheCard)
{
    server.set("/quenmark/graph", TestAnswer::silent());
    loadScreen(R"(BrainScreen { anchors.fill: parent; root: testRoot })");
    BrainScreenState *brain = screenState();
    ASSERT_NE(brain, nullptr);
    // The first load is asked for after the first frame and gets no answer yet: the map is loading.
    WAIT_FOR(requestsTo("/quenmark/graph") == 1, 10000);
    scene->settle();
    EXPECT_EQ(scene->text("brainCounter"), QStringLiteral("0 NODES · 0 SYNAPSES"));
    EXPECT_EQ(scene->text("brainEmptyTitle"), QStringLiteral("LOADING THE MAP"));
    EXPECT_EQ(scene->text("brainEmptyText"), QStringLiteral("Loading system map…"));
    EXPECT_FALSE(scene->shows("brainNoConnection"));
    EXPECT_EQ(brain->chat(), (std::vector<Msg>{{false, BrainScreenState::loadingText}}));
    scene->screenshot(QStringLiteral("brain_loading"));

    // The server hangs up (and drops the request asked again): the map is empty, and the notice
    // says why.
    QSignalSpy ended(brain, &BrainScreenState::loadEnded);
    server.set("/quenmark/graph", TestAnswer::drop());
    server.hangUpSilent();
    WAIT_FOR(ended.size() == 1, 10000);
    scene->settle();
    EXPECT_EQ(scene->text("brainEmptyTitle"), QStringLiteral("THE MAP IS EMPTY"));
    EXPECT_EQ(scene->text("brainEmptyText"), QStringLiteral("Nothing came back from the brain."));
    EXPECT_TRUE(scene->shows("brainNoConnection"));
    QQuickItem *counter = scene->find("brainCounter");
    EXPECT_FALSE(onWindow(counter).intersects(onWindow(scene->find("brainNoConnection"))));
    scene->screenshot(QStringLiteral("brain_before_first_load"));

    // The map comes: the counter is back at the top, centred; a card moves it to its right.
    serve(graphOf(5));
    await(brain->_loadRealGraph());
    WAIT_FOR(brain->nodeCount() == 5 && brain->scale() != 1, 20000);
    scene->settle();
    EXPECT_FALSE(scene->shows("brainEmpty"));
    EXPECT_EQ(onWindow(counter).top(), 8);
    EXPECT_EQ(onWindow(counter).center().x(), 240);
    for (int i : {1, 3}) {
        SCOPED_TRACE(i);
        const GraphNode &node = brain->nodes()[std::size_t(i)];
        brain->_onTap(graphCentre(brain->area()) + brain->pan() + QPointF(node.x, node.y) * brain->scale());
        ASSERT_EQ(brain->selected(), i);
        scene->settle();
        ASSERT_TRUE(scene->shows("nodeCard"));
        EXPECT_EQ(scene->text("nodeCardLabel"), QStringLiteral("n%1").arg(i));
        EXPECT_FALSE(onWindow(counter).intersects(onWindow(scene->find("nodeCard"))));
    }
    scene->screenshot(QStringLiteral("brain_card_beside_counter"));
    brain->closeCard();
    scene->settle();
    EXPECT_EQ(onWindow(counter).center().x(), 240);
}

// On a wide map (the desktop's, whose ring reaches the top) the counter stands inside the ring,
// not across its lines; the no-connection notice, on its dark base, may lie over them.
TEST_F(BrainPeers, OnAWideMapTheCounterLiesClearOfTheRing)
{
    server.set("/quenmark/graph", TestAnswer::silent());
    loadScreen(R"(BrainScreen { anchors.fill: parent; root: testRoot })", {1480, 906});
    BrainScreenState *brain = screenState();
    ASSERT_NE(brain, nullptr);
    WAIT_FOR(requestsTo("/quenmark/graph") == 1, 10000);
    QQuickItem *counter = scene->find("brainCounter");
    // Wholly above what the ring draws outside it, or wholly inside its inner circle.
    const auto clearOfRing = [&] {
        const QRectF box = onWindow(counter);
        const QPointF c = graphCentre(brain->area());
        const double r = ringRadius(brain->area());
        if (box.bottom() <= c.y() - r - 24)
            return true;
        for (const QPointF &corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
            if (QLineF(c, corner).length() > r - 7)
                return false;
        return true;
    };
    scene->settle();
    EXPECT_TRUE(clearOfRing());
    // The first load ends without an answer: the notice shows.
    QSignalSpy ended(brain, &BrainScreenState::loadEnded);
    server.set("/quenmark/graph", TestAnswer::drop());
    server.hangUpSilent();
    WAIT_FOR(ended.size() == 1, 10000);
    scene->settle();
    ASSERT_TRUE(scene->shows("brainNoConnection"));
    EXPECT_TRUE(clearOfRing());
    EXPECT_FALSE(onWindow(counter).intersects(onWindow(scene->find("brainNoConnection"))));

    serve(graphOf(5));
    await(brain->_loadRealGraph());
    WAIT_FOR(brain->nodeCount() == 5 && brain->scale() != 1, 20000);
    scene->settle();
    EXPECT_FALSE(scene->shows("brainNoConnection"));
    EXPECT_TRUE(clearOfRing()) << onWindow(counter).top();
    EXPECT_EQ(onWindow(counter).center().x(), 740);
    scene->screenshot(QStringLiteral("brain_wide_counter_inside_the_ring"));
}

// The demo server's map, the size a real one has: every node and edge taken, laid out by the
// force layout (it has no positions), fitted and drawn with its categories' colours.
TEST_F(BrainPeers, AMapTheSizeOfARealOneIsLaidOutAndDrawn)
{
    const QByteArray document = test::realSizedBrainGraph();
    const J doc = J::parse(document.toStdString());
    const int nodes = int(doc["nodes"].size());
    server.set("/quenmark/graph", TestAnswer::json(document));
    loadScreen(R"(BrainScreen { anchors.fill: parent; root: testRoot })");
    BrainScreenState *brain = screenState();
    ASSERT_NE(brain, nullptr);
    WAIT_FOR(brain->nodeCount() == nodes && brain->scale() != 1, 60000);
    EXPECT_EQ(brain->edgeCount(), int(doc["edges"].size()));
    std::set<QRgb> colours;
    for (const GraphNode &node : brain->nodes())
        colours.insert(node.color);
    EXPECT_EQ(colours.size(), doc["categories"].size());
    scene->settle();
    EXPECT_EQ(scene->text("brainCounter"), QStringLiteral("%1 NODES · %2 SYNAPSES").arg(nodes).arg(doc["edges"].size()));
    EXPECT_FALSE(scene->shows("brainEmpty"));
    EXPECT_FALSE(scene->shows("brainNoConnection"));
    scene->screenshot(QStringLiteral("brain_real_sized_map"));
}

// The settings drawer under a real mouse: switches, sliders that draw at once, force sliders that
// lay the map out again only when let go, and the layer around the drawer that closes it.
TEST_F(BrainPeers, TheSettingsDrawerUnderTheMouse)
{
    BrainScreenState *brain = laidOutScreen(12);
    ASSERT_NE(brain, nullptr);
    QSignalSpy layouts(brain, &BrainScreenState::layoutStarted);
    QQuickWindow *window = scene->window();
    // A point of a slider's row at a fraction of its track (7 pixels in from either end), and the
    // value that point gives.
    const auto along = [&](const char *name, double fraction) {
        QQuickItem *area = scene->find(QString::fromLatin1(name) + QStringLiteral("Area"));
        EXPECT_NE(area, nullptr) << name;
        return area ? area->mapToScene(QPointF(7 + fraction * (area->width() - 14), area->height() / 2)).toPoint() : QPoint();
    };
    const auto valueAt = [&](const char *name, QPoint at, double from, double to) {
        QQuickItem *area = scene->find(QString::fromLatin1(name) + QStringLiteral("Area"));
        const double f = std::clamp((area->mapFromScene(at).x() - 7) / (area->width() - 14), 0.0, 1.0);
        return from + f * (to - from);
    };
    const auto positions = [&] {
        std::vector<QPointF> out;
        for (const GraphNode &n : brain->nodes())
            out.emplace_back(n.x, n.y);
        return out;
    };

    QTest::mouseClick(window, Qt::LeftButton, {}, centreOf("brainSettingsButton"));
    scene->settle();
    ASSERT_TRUE(scene->shows("brainSettings"));

    // NODE SIZE draws while dragged and lays nothing out.
    QPoint at = along("brainSettingNodeSize", 0.75);
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    EXPECT_NEAR(brain->nodeSize(), valueAt("brainSettingNodeSize", at, 0.4, 2.2), 1e-9);
    at = along("brainSettingNodeSize", 0.25);
    QTest::mouseMove(window, at);
    EXPECT_NEAR(brain->nodeSize(), valueAt("brainSettingNodeSize", at, 0.4, 2.2), 1e-9);
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    EXPECT_EQ(layouts.count(), 0);

    // "Repulsion force" leaves the map as it is while dragged; let go, it lays the map out again
    // behind the overlay and fits the view to the new layout.
    const std::vector<QPointF> before = positions();
    at = along("brainSettingRepulsion", 0.9);
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    QTest::mouseMove(window, at + QPoint(2, 0));
    const double repulsion = valueAt("brainSettingRepulsion", at + QPoint(2, 0), 500, 9000);
    EXPECT_NEAR(brain->repulsion(), repulsion, 1e-9);
    EXPECT_EQ(positions(), before);
    EXPECT_FALSE(brain->recalculating());
    EXPECT_EQ(layouts.count(), 0);
    // The release's own event turn may already see a small map's layout end, so the overlay is
    // caught as it comes on (the watch goes with the test, an early return included).
    bool overlayShown = false;
    QObject watch;
    QObject::connect(brain, &BrainScreenState::changed, &watch, [&] {
        overlayShown = overlayShown || brain->recalculating();
    });
    QTest::mouseRelease(window, Qt::LeftButton, {}, at + QPoint(2, 0));
    EXPECT_TRUE(overlayShown);
    WAIT_FOR(!brain->recalculating(), 20000);
    EXPECT_EQ(layouts.count(), 1);
    EXPECT_NE(positions(), before);
    EXPECT_DOUBLE_EQ(brain->scale(), _fitToView(brain->nodes(), brain->area())->scale);

    // The switches; "Live pulses" off stops the random firing only.
    for (const char *name : {"brainSettingLabelsArea", "brainSettingRingArea", "brainSettingPulsesArea"})
        QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(name));
    EXPECT_FALSE(brain->labels());
    EXPECT_FALSE(brain->ring());
    EXPECT_FALSE(brain->pulses());

    // A tap beside the drawer closes it; opened again, its rows show the values last set.
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(40, 600));
    scene->settle();
    EXPECT_FALSE(brain->settingsOpen());
    EXPECT_FALSE(scene->shows("brainSettings"));
    QTest::mouseClick(window, Qt::LeftButton, {}, centreOf("brainSettingsButton"));
    scene->settle();
    ASSERT_TRUE(scene->shows("brainSettings"));
    EXPECT_DOUBLE_EQ(scene->find("brainSettingRepulsion")->property("own").toDouble(), repulsion);
    EXPECT_DOUBLE_EQ(scene->find("brainSettingNodeSize")->property("own").toDouble(), brain->nodeSize());
    EXPECT_FALSE(scene->find("brainSettingLabels")->property("own").toBool());
    EXPECT_FALSE(scene->find("brainSettingRing")->property("own").toBool());
    scene->screenshot(QStringLiteral("brain_settings_changed"));
    QTest::mouseClick(window, Qt::LeftButton, {}, centreOf("brainSettingsClose"));
    scene->settle();
    EXPECT_FALSE(brain->settingsOpen());

    // With the pulses off, a click on a node still selects and fires it.
    const int fired = brain->fires();
    const GraphNode &node = brain->nodes()[5];
    const QPointF onNode = graphCentre(brain->area()) + brain->pan() + QPointF(node.x, node.y) * brain->scale();
    QTest::mouseClick(window, Qt::LeftButton, {}, onNode.toPoint());
    EXPECT_EQ(brain->selected(), 5);
    EXPECT_EQ(brain->fires(), fired + 1);
    scene->settle();
    scene->screenshot(QStringLiteral("brain_ring_and_labels_off"));
}

// Pan and zoom under a real mouse: a drag moves the map by what the pointer moved and selects
// nothing; the zoom buttons scale by 1.3 about the graph's origin; the fit button fits again.
TEST_F(BrainPeers, DragsPanAndTheButtonsZoom)
{
    BrainScreenState *brain = laidOutScreen(12);
    ASSERT_NE(brain, nullptr);
    QQuickWindow *window = scene->window();
    const auto click = [&](const char *name) { QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(name)); };
    const double fitted = brain->scale();
    const QPointF pan = brain->pan();
    const int fired = brain->fires();

    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(200, 700));
    QTest::mouseMove(window, QPoint(210, 705));
    QTest::mouseMove(window, QPoint(240, 660));
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(240, 660));
    EXPECT_EQ(brain->pan(), pan + QPointF(40, -40));
    EXPECT_EQ(brain->scale(), fitted);
    EXPECT_EQ(brain->selected(), -1);
    EXPECT_EQ(brain->fires(), fired);

    click("brainZoomIn");
    EXPECT_DOUBLE_EQ(brain->scale(), std::clamp(fitted * 1.3, 0.12, 5.0));
    click("brainZoomOut");
    click("brainZoomOut");
    EXPECT_DOUBLE_EQ(brain->scale(), std::clamp(std::clamp(fitted * 1.3, 0.12, 5.0) / 1.3 / 1.3, 0.12, 5.0));
    // Zooming keeps the graph's origin where the pan put it.
    EXPECT_EQ(brain->pan(), pan + QPointF(40, -40));
    click("brainFit");
    EXPECT_DOUBLE_EQ(brain->scale(), fitted);
    EXPECT_EQ(brain->pan(), pan);
}

// At rest with an empty map, where the scene graph draws geometry (under a real X server), the
// map's picture stands still: the ring's beat and spin move as geometry (BrainRing), the background
// is drawn once (BrainBackdrop), and the painter paints nothing more. With nodes the picture moves
// again, on the stepped animations' clock.
TEST_F(BrainPeers, AnEmptyMapAtRestPaintsNoPictureWhereTheSceneGraphDrawsTheRing)
{
    server.set("/quenmark/graph", TestAnswer::silent());
    loadScreen(R"(BrainScreen { anchors.fill: parent; root: testRoot })");
    auto *painter = qobject_cast<GraphPainter *>(scene->find("brainPainter"));
    auto *ring = qobject_cast<BrainRing *>(scene->find("brainRing"));
    ASSERT_NE(painter, nullptr);
    ASSERT_NE(ring, nullptr);
    if (!ring->drawing())
        GTEST_SKIP() << "the software renderer draws no geometry: the painter paints the ring";
    WAIT_FOR(requestsTo("/quenmark/graph") == 1, 10000);
    scene->settle();
    const int paints = painter->paints();
    const int updates = ring->updates();
    WAIT_FOR(ring->updates() > updates + 5, 5000);
    EXPECT_EQ(painter->paints(), paints);
    EXPECT_GT(ring->updates(), updates + 5);
    scene->screenshot(QStringLiteral("brain_empty_at_rest"));

    BrainScreenState *brain = screenState();
    serve(graphOf(5));
    await(brain->_loadRealGraph());
    WAIT_FOR(brain->nodeCount() == 5, 20000);
    // With nodes the painter draws the map: on each step while a fired node's pulses travel.
    brain->_fireNode(0);
    const int withNodes = painter->paints();
    WAIT_FOR(painter->paints() > withNodes + 5, 5000);
    EXPECT_GT(painter->paints(), withNodes + 5);
}

// Where the scene graph draws the ring, a map at rest (no pulse on its way, no node lit, nothing
// selected) is drawn once and then not again; a fired node draws it while its pulses travel and
// its light fades, and once more after, which takes the last of them away.
TEST_F(BrainPeers, AMapAtRestIsDrawnAgainOnlyWhileSomethingMoves)
{
    const auto wasFire = BrainScreenState::_fireTik;
    BrainScreenState::_fireTik = std::chrono::hours(1);
    const auto restore = qScopeGuard([&] { BrainScreenState::_fireTik = wasFire; });
    serve(graphOf(5));
    loadScreen(R"(BrainScreen { anchors.fill: parent; root: testRoot })");
    auto *painter = qobject_cast<GraphPainter *>(scene->find("brainPainter"));
    auto *ring = qobject_cast<BrainRing *>(scene->find("brainRing"));
    ASSERT_NE(painter, nullptr);
    ASSERT_NE(ring, nullptr);
    if (!ring->drawing())
        GTEST_SKIP() << "the software renderer draws no geometry: the painter paints the ring";
    BrainScreenState *brain = screenState();
    ASSERT_NE(brain, nullptr);
    WAIT_FOR(brain->nodeCount() == 5 && brain->scale() != 1, 20000);
    // Over six steps of the ring (the beat moves on every step) the picture is not painted again.
    const auto still = [&] {
        scene->settle();
        const int paints = painter->paints();
        const int updates = ring->updates();
        WAIT_FOR(ring->updates() > updates + 5, 20000);
        EXPECT_EQ(painter->paints(), paints);
    };
    still();

    brain->_fireNode(0);
    const int fired = painter->paints();
    WAIT_FOR(painter->paints() > fired + 3, 20000);
    EXPECT_FALSE(brain->inFlight().empty());
    WAIT_FOR(brain->inFlight().empty()
                 && std::none_of(brain->nodes().begin(), brain->nodes().end(), [](const GraphNode &n) { return n.glow > 0; }),
             20000);
    still();
    scene->screenshot(QStringLiteral("brain_at_rest"));
}

// A map that is not on the screen (its host hidden, as behind the desktop's world page, or its
// window hidden) paints nothing and steps nothing, whatever moves: the voice levels and the beat.
TEST_F(BrainPeers, AMapOffTheScreenPaintsAndStepsNothing)
{
    serve(graphOf(5));
    loadScreen(R"(
        Item {
            anchors.fill: parent
            property alias shown: loader.visible
            objectName: "host"
            Loader {
                id: loader
                anchors.fill: parent
                sourceComponent: Component { BrainScreen { root: testRoot } }
            }
        })");
    BrainScreenState *brain = screenState();
    ASSERT_NE(brain, nullptr);
    auto *painter = qobject_cast<GraphPainter *>(scene->find("brainPainter"));
    auto *ring = qobject_cast<BrainRing *>(scene->find("brainRing"));
    ASSERT_NE(painter, nullptr);
    ASSERT_NE(ring, nullptr);
    WAIT_FOR(brain->nodeCount() == 5, 20000);
    QObject *host = scene->find<QObject>("host");
    const struct {
        const char *why;
        std::function<void(bool)> set;
    } cases[] = {
        {"its host hidden", [&](bool on) { host->setProperty("shown", on); }},
        {"the window hidden", [&](bool on) { on ? scene->window()->show() : scene->window()->hide(); }},
    };
    for (const auto &c : cases) {
        const int painted = painter->paints();
        WAIT_FOR(painter->paints() > painted + 2, 10000) << c.why;
        c.set(false);
        scene->settle();
        const int paints = painter->paints();
        const int updates = ring->updates();
        const double beat = brain->beat();
        for (int i = 0; i < 6; ++i) {
            brain->setListenLevel(0.1 * (i + 1));
            brain->setSpeakLevel(0.1 * (6 - i));
            letTicksPass(50ms, 2);
        }
        EXPECT_EQ(painter->paints(), paints) << c.why;
        EXPECT_EQ(ring->updates(), updates) << c.why;
        EXPECT_EQ(brain->beat(), beat) << c.why;
        c.set(true);
        WAIT_FOR(painter->paints() > paints, 10000) << c.why;
    }
}

TEST_F(BrainPeers, TheTimersRunWhileShownAndNothingRunsAfterTheScreenGoes)
{
    const auto wasFire = BrainScreenState::_fireTik;
    const auto wasReload = BrainScreenState::_reloadTik;
    BrainScreenState::_fireTik = 20ms;
    BrainScreenState::_reloadTik = 100ms;
    FixedClock clock(1'700'000'000'000);
    Clock::Override useClock(clock);
    serve(graphOf(5));
    loadScreen(R"(
        Item {
            anchors.fill: parent
            property alias shown: loader.visible
            property alias on: loader.active
            objectName: "host"
            Loader {
                id: loader
                anchors.fill: parent
                sourceComponent: Component { BrainScreen { root: testRoot } }
            }
        })");
    QPointer<BrainScreenState> brain = screenState();
    ASSERT_TRUE(brain);
    // After the first frame the map loads, then reloads every 100 ms; firing every 20 ms.
    WAIT_FOR(requestsTo("/quenmark/graph") >= 3 && brain->fires() >= 3, 10000);
    EXPECT_TRUE(brain->shown());
    // The fixed clock holds the beat and the spin where they were.
    EXPECT_EQ(brain->beat(), 0);
    EXPECT_EQ(brain->spin(), 0);

    // Hidden (another tab of the section): no step, no timer.
    QObject *host = scene->find<QObject>("host");
    host->setProperty("shown", false);
    EXPECT_FALSE(brain->shown());
    // Reloads already under way end.
    WAIT_FOR(brain->loadsRunning() == 0, 20000);
    int requests = requestsTo("/quenmark/graph");
    int fires = brain->fires();
    letTicksPass(20ms, 12);
    EXPECT_EQ(requestsTo("/quenmark/graph"), requests);
    EXPECT_EQ(brain->fires(), fires);
    host->setProperty("shown", true);
    WAIT_FOR(brain->fires() > fires, 5000);

    // Ended: nothing more (what was under way is let to end first, so that it is not counted).
    host->setProperty("shown", false);
    WAIT_FOR(brain->loadsRunning() == 0, 20000);
    host->setProperty("shown", true);
    host->setProperty("on", false);
    WAIT_FOR(brain.isNull(), 5000);
    requests = requestsTo("/quenmark/graph");
    letTicksPass(20ms, 12);
    EXPECT_EQ(requestsTo("/quenmark/graph"), requests);
    BrainScreenState::_fireTik = wasFire;
    BrainScreenState::_reloadTik = wasReload;
}

TEST_F(BrainPeers, TheDesktopsHooksAndVoiceLevels)
{
    serve(graphOf(60));
    FixedClock clock(1'700'000'000'000);
    Clock::Override useClock(clock);
    loadScreen(R"(
        BrainScreen {
            objectName: "hooked"
            anchors.fill: parent
            root: testRoot
            listenLevel: 0.6
            speakLevel: 0.8
            property string told
            onUserText: (text) => told += "user:" + text + "|"
            onReply: (text) => told += "reply:" + text + "|"
        })",
               {1560, 960});
    BrainScreenState *brain = screenState(QStringLiteral("hooked"));
    ASSERT_NE(brain, nullptr);
    EXPECT_DOUBLE_EQ(brain->listenLevel(), 0.6);
    EXPECT_DOUBLE_EQ(brain->speakLevel(), 0.8);
    brain->_rng = [] { return 0.42; };
    brain->onCommand = [](QString text) { return answerLocally(QStringLiteral("Opening the panel for "), text); };
    WAIT_FOR(brain->nodeCount() == 60, 20000);
    WAIT_FOR(brain->scale() != 1, 5000);
    QQuickItem *screen = scene->find("hooked");
    brain->toggleChat();
    QMetaObject::invokeMethod(screen, "inputStream", Q_ARG(QVariant, QStringLiteral("  consensus  ")));
    WAIT_FOR(!brain->thinking() && brain->chat().size() >= 4, 5000);
    EXPECT_EQ(screen->property("told").toString(), QStringLiteral("user:consensus|reply:Opening the panel for consensus|"));
    EXPECT_EQ(requestsTo("/chat"), 0);
    const int fired = brain->fires();
    QMetaObject::invokeMethod(screen, "pulseStream", Q_ARG(QVariant, QStringLiteral("N12")));
    EXPECT_EQ(brain->fires(), fired + 2);
    EXPECT_EQ(brain->nodes()[12].glow, 1);
    // A beat and spin of the fixed clock's choosing, and some pulses on their way.
    WAIT_FOR_EQ(scene->find("brainChatFrame")->height(), 300.0, 3000);
    clock.advance(1200ms);
    brain->pulseStream(QStringLiteral("n30"));
    brain->pulseStream(QStringLiteral("n7"));
    for (int i = 0; i < 25; ++i)
        brain->_step();
    scene->settle();
    scene->screenshot(QStringLiteral("brain_desktop_hooks"));
}

} // namespace
} // namespace qm

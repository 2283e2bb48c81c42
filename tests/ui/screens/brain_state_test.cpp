// The brain screen's state without a server: pulses, glow and taps with a scripted generator,
// random firing's choice, labels fired from the pulse stream, zoom bounds, the cap on pulses in
// flight, the chat answer's reading, and the chat with a command hook (the desktop shell's).

#include "brain_screen_state.h"
#include "clear_place.h"

#include "await.h"
#include "platform/clock.h"
#include "wait.h"

#include <QCoroSignal>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

namespace qm {
namespace {

using J = nlohmann::ordered_json;
using test::await;

GraphNode at(double x, double y, double r = 4, QString label = {})
{
    GraphNode n;
    n.x = x;
    n.y = y;
    n.r = r;
    n.label = std::move(label);
    return n;
}

// A reply that comes when the test opens the gate.
class Gate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened(const QString &reply);
};

QCoro::Task<QString> answerWhenOpened(Gate *gate, bool *answered = nullptr)
{
    const QString reply = co_await qCoro(gate, &Gate::opened);
    if (answered)
        *answered = true;
    co_return reply;
}

// Lets the event loop run until a timer of `period` has ticked `count` times: long enough for
// a timer of that period to have fired, had it run.
void letTicksPass(std::chrono::milliseconds period, int count)
{
    QTimer witness;
    int ticks = 0;
    QObject::connect(&witness, &QTimer::timeout, [&ticks] { ++ticks; });
    witness.start(period);
    WAIT_FOR(ticks >= count, 10000);
}

QCoro::Task<QString> refuse(QString)
{
    throw std::runtime_error("the agent is away");
    co_return QString();
}

class BrainState : public ::testing::Test {
protected:
    BrainState()
    {
        state._rng = [this] {
            if (draws.empty()) {
                ADD_FAILURE() << "a draw nobody scripted";
                return 0.0;
            }
            const double d = draws.front();
            draws.pop_front();
            return d;
        };
        state.setArea(QSizeF(480, 600));
    }

    void steps(int n)
    {
        for (int i = 0; i < n; ++i)
            state._step();
    }

    BrainScreenState state;
    std::deque<double> draws;
};

TEST_F(BrainState, APulseRelaysOnwardButNeverBackAndLeavesEndThere)
{
    // 0 - 1, and 1 goes on to 2 and to the leaf 3.
    state._setMap({at(0, 0), at(50, 0), at(100, 0), at(50, 50)}, {{0, 1}, {1, 2}, {1, 3}});
    draws = {0.999};   // the speed of 0 → 1: 0.999 × 0.013 + 0.009
    state._fireNode(0);
    ASSERT_EQ(state.inFlight().size(), 1u);
    EXPECT_DOUBLE_EQ(state.inFlight()[0].speed, 0.999 * 0.013 + 0.009);
    EXPECT_EQ(state.nodes()[0].glow, 1);
    steps(45);
    ASSERT_EQ(state.inFlight().size(), 1u);
    // Arrival: 1 lights at 0.9; onward among {2, 3} (never 0): a draw above 0.5, the pick, the speed.
    draws = {0.51, 0.99, 0.999};
    steps(1);
    ASSERT_EQ(state.inFlight().size(), 1u);
    EXPECT_EQ(state.inFlight()[0].from, 1);
    EXPECT_EQ(state.inFlight()[0].to, 3);
    EXPECT_EQ(state.inFlight()[0].progress, 0);
    EXPECT_NEAR(state.nodes()[1].glow, 0.9 - 0.007, 1e-12);   // lit, then one frame's fading
    // The leaf 3 relays nothing (no draw is made).
    steps(48);
    EXPECT_TRUE(state.inFlight().empty());
    EXPECT_GT(state.nodes()[3].glow, 0.8);
    EXPECT_TRUE(draws.empty());

    // Half of the time (a draw of 0.5 or less) an arrival relays nothing.
    state._setMap({at(0, 0), at(50, 0), at(100, 0), at(50, 50)}, {{0, 1}, {1, 2}, {1, 3}});
    draws = {0.999};
    state._fireNode(0);
    steps(45);
    draws = {0.5};
    steps(1);
    EXPECT_TRUE(state.inFlight().empty());
    EXPECT_TRUE(draws.empty());
}

TEST_F(BrainState, ANodeStillLitAbsorbsThePulse)
{
    // Node 1 fades by 0.007 a frame: at the pulse's arrival, 45 frames later, it is at 0.305.
    std::vector<GraphNode> nodes{at(0, 0), at(50, 0), at(100, 0)};
    nodes[1].glow = 0.62;
    state._setMap(nodes, {{0, 1}, {1, 2}});
    draws = {0.999};
    state._fireNode(0);
    steps(46);
    EXPECT_TRUE(state.inFlight().empty());
    EXPECT_TRUE(draws.empty());   // no relay was drawn for
    EXPECT_LT(state.nodes()[1].glow, 0.3);   // it kept fading, it was not lit again
}

TEST_F(BrainState, GlowFadesOverAbout143Frames)
{
    state._setMap({at(0, 0)}, {});
    state._fireNode(0);
    steps(99);
    EXPECT_GE(state.nodes()[0].glow, 0.3);
    steps(2);
    EXPECT_LT(state.nodes()[0].glow, 0.3);
    steps(41);
    EXPECT_GT(state.nodes()[0].glow, 0);
    steps(1);
    EXPECT_EQ(state.nodes()[0].glow, 0);
}

// The step's speeds and fades are per sixtieth of a second: frames drawn less often (the map is
// drawn on the stepped animations' clock) run the steps of the time that went; a long pause (the
// map was hidden) is not made up.
TEST_F(BrainState, TheStepsFollowTheClockNotTheFrames)
{
    FixedClock clock{1'000'000};
    Clock::Override useClock(clock);
    state._setMap({at(0, 0)}, {});
    state.frame();
    state._fireNode(0);
    // Fifteen frames a second for 2.4 s fade the glow out, as 143 steps do.
    for (int i = 0; i < 36; ++i) {
        clock.advance(std::chrono::milliseconds(67));
        state.frame();
    }
    EXPECT_EQ(state.nodes()[0].glow, 0);

    state._fireNode(0);
    clock.advance(std::chrono::minutes(5));
    state.frame();
    EXPECT_GT(state.nodes()[0].glow, 0.9);
}

TEST_F(BrainState, PulsesWhoseNodesWentAreDropped)
{
    state._setMap({at(0, 0), at(50, 0), at(100, 0)}, {{1, 2}});
    draws = {0.5};
    state._fireNode(2);
    ASSERT_EQ(state.inFlight().size(), 1u);
    state._setMap({at(0, 0), at(50, 0)}, {});
    steps(1);
    EXPECT_TRUE(state.inFlight().empty());
}

TEST_F(BrainState, TapsSelectTheFirstNodeWithinItsRadiusPlusTenPixels)
{
    // At zoom 2 a node of r 4 is hit within (4 + 10) / 2 = 7 graph units: 14 pixels.
    state._setMap({at(0, 0), at(0, 0, 4, QStringLiteral("under")), at(100, 0)}, {});
    state.gestureStart(QPointF(0, 0));
    state.gestureUpdate(QPointF(0, 0), 2);
    ASSERT_EQ(state.scale(), 2);
    const QPointF centre(240, 0.44 * 600);
    QSignalSpy selection(&state, &BrainScreenState::selectionChanged);

    state._onTap(centre + QPointF(14.01, 0));
    EXPECT_EQ(state.selected(), -1);
    state._onTap(centre + QPointF(0, 13.99));
    EXPECT_EQ(state.selected(), 0);   // the earlier of the two nodes on one point
    EXPECT_EQ(state.fires(), 1);
    EXPECT_EQ(state.card().value(QStringLiteral("index")).toInt(), 0);
    // Tapping it again deselects it without firing.
    state._onTap(centre);
    EXPECT_EQ(state.selected(), -1);
    EXPECT_EQ(state.fires(), 1);
    EXPECT_TRUE(state.card().isEmpty());
    // Empty map deselects.
    state._onTap(centre);
    EXPECT_EQ(state.selected(), 0);
    state._onTap(QPointF(5, 5));
    EXPECT_EQ(state.selected(), -1);
    EXPECT_EQ(selection.count(), 4);

    // A larger node size widens the hit radius with the drawn one.
    state.setNodeSize(2);
    state._onTap(centre + QPointF(17.9, 0));
    EXPECT_EQ(state.selected(), 0);
}

TEST_F(BrainState, ASelectionThatNamesNoNodeShowsNoCard)
{
    state._setMap({at(0, 0), at(10, 0), at(20, 0), at(300, 300)}, {});
    state.gestureStart(QPointF());
    state._onTap(QPointF(240 + 300, 264 + 300));
    ASSERT_EQ(state.selected(), 3);
    state._setMap({at(0, 0), at(10, 0), at(20, 0)}, {});
    EXPECT_EQ(state.selected(), -1);
    EXPECT_TRUE(state.card().isEmpty());
    state.saveDesc(QStringLiteral("nowhere"));   // no node to save on
}

TEST_F(BrainState, RandomFiringPrefersTheBigNodes)
{
    state._rng = [] { return 0.99; };
    state._setMap({at(0, 0), at(1, 0), at(2, 0)}, {});
    state._autoFire(3);
    EXPECT_EQ(state.nodes()[2].glow, 1);   // any node: the draw picks the last
    state._setMap({at(0, 0), at(1, 0, 8), at(2, 0)}, {});
    state._rng = [] { return 0.0; };
    state._autoFire(5);
    EXPECT_EQ(state.nodes()[0].glow, 0);
    EXPECT_EQ(state.nodes()[1].glow, 1);
    state._setMap({}, {});
    state._autoFire(3);   // nothing to fire
}

TEST_F(BrainState, ThePulseStreamFiresTheFirstNodeWhoseLabelHoldsTheText)
{
    state._rng = [] { return 0.5; };
    state._setMap({at(0, 0, 4, QStringLiteral("core")), at(1, 0, 4, QStringLiteral("Orvane agent")),
                   at(2, 0, 4, QStringLiteral("orvane two"))},
                  {{1, 0}, {1, 2}});
    state.pulseStream(QStringLiteral("nothing like it"));
    EXPECT_EQ(state.fires(), 0);
    state.pulseStream(QStringLiteral("ORVANE"));
    EXPECT_EQ(state.fires(), 2);   // fired twice
    EXPECT_EQ(state.nodes()[1].glow, 1);
    EXPECT_EQ(state.nodes()[2].glow, 0);
    EXPECT_EQ(state.inFlight().size(), 4u);   // two pulses to each neighbour
}

TEST_F(BrainState, PulsesInFlightHaveABound)
{
    state._rng = [] { return 0.5; };
    std::vector<GraphNode> nodes{at(0, 0)};
    std::vector<GraphEdge> edges;
    for (int i = 1; i <= 3000; ++i) {
        nodes.push_back(at(i, 0));
        edges.push_back({0, i});
    }
    state._setMap(nodes, edges);
    state._fireNode(0);
    state._fireNode(0);
    EXPECT_EQ(state.inFlight().size(), BrainScreenState::maxInFlight);
    state._autoFire(20);
    EXPECT_EQ(state.inFlight().size(), BrainScreenState::maxInFlight);
    EXPECT_EQ(state.nodes()[0].glow, 1);   // the node still lights
}

TEST_F(BrainState, ZoomStaysWithinItsBounds)
{
    state.gestureStart(QPointF(10, 10));
    state.gestureUpdate(QPointF(30, 5), 4);
    EXPECT_EQ(state.scale(), 4);
    EXPECT_EQ(state.pan(), QPointF(20, -5));
    state.zoomIn();
    EXPECT_EQ(state.scale(), 5);
    state.gestureStart(QPointF());
    state.gestureUpdate(QPointF(), 0.03);
    EXPECT_DOUBLE_EQ(state.scale(), 0.15);
    state.zoomOut();
    EXPECT_EQ(state.scale(), 0.12);
    state.gestureUpdate(QPointF(), 1000);
    EXPECT_EQ(state.scale(), 5);
}

TEST_F(BrainState, AskingAboutANode)
{
    GraphNode node = at(0, 0, 4, QStringLiteral("vault"));
    EXPECT_EQ(BrainScreenState::askText(node),
              QStringLiteral("Tell me about vault. What is it, how does it connect to the rest, and is anything wrong with it?"));
    node.desc = QStringLiteral("  keeps the keys \n");
    EXPECT_EQ(BrainScreenState::askText(node),
              QStringLiteral("Tell me about vault (keeps the keys). What is it, how does it connect to the rest, and is "
                             "anything wrong with it?"));
}

TEST(BrainCardTexts, CutToWhatIsShownNeverInsideACharacter)
{
    const struct {
        QString text;
        qsizetype most;
        QString shown;
    } cases[] = {
        {u"vault"_qs, 5, u"vault"_qs},
        {u"vaults"_qs, 5, u"vaul\u2026"_qs},
        {u"a\U0001F600b"_qs, 3, u"a\u2026"_qs},   // the emoji is two UTF-16 units: not cut in half
        {u"a\U0001F600b"_qs, 4, u"a\U0001F600b"_qs},
        {QString(), 1, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BrainScreenState::cut(c.text, c.most), c.shown) << c.text.toStdString();
}

// A control's place clear of what a host lays over the screen: where it wants to stand when that
// is clear, else the nearest clear place beside a covering rectangle, inside its room.
TEST(BrainControlsPlace, NearestClearPlaceBesideWhatCoversIt)
{
    const QRectF room(0, 0, 1000, 800);
    const QRectF buttons(940, 500, 44, 280);
    const struct {
        const char *what;
        QList<QRectF> covered;
        QPointF at;
    } cases[] = {
        {"nothing over it", {}, {940, 500}},
        {"a window elsewhere", {QRectF(0, 0, 400, 800)}, {940, 500}},
        {"a column of windows at the right", {QRectF(700, 100, 300, 700)}, {700 - 8 - 44, 500}},
        {"two columns: left of the right one", {QRectF(0, 0, 400, 800), QRectF(700, 0, 300, 800)}, {648, 500}},
        {"a short window: beside it, the nearest", {QRectF(900, 560, 100, 240)}, {900 - 8 - 44, 500}},
        {"a short window with another left of it: above it",
         {QRectF(900, 560, 100, 240), QRectF(0, 300, 890, 500)},
         {940, 560 - 8 - 280}},
        {"no place clear: where it wants to stand", {QRectF(0, 0, 1000, 800)}, {940, 500}},
        {"an empty rectangle covers nothing", {QRectF(900, 500, 0, 300)}, {940, 500}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(clearPlace(buttons, c.covered, room), c.at) << c.what;
}

// A card cut to fit: its wanted place and height where they lie clear, else the nearest place
// where its whole height lies clear, else the place that leaves it the most height, at least the
// least it can be made.
TEST(BrainControlsPlace, ACardTakesTheRoomItHasClearOfWhatCoversIt)
{
    const QRectF room(0, 0, 1000, 800);
    const struct {
        const char *what;
        double height;
        QList<QRectF> covered;
        QRectF at;
    } cases[] = {
        {"it fits where it wants to stand", 300, {}, {8, 8, 195, 300}},
        {"taller than the room: as high as the room", 900, {}, {8, 8, 195, 792}},
        {"a column over its place: beside it", 300, {QRectF(0, 0, 400, 800)}, {408, 8, 195, 300}},
        {"a window below its place: whole beside it rather than cut where it wants to stand", 600,
         {QRectF(0, 400, 300, 400)}, {308, 8, 195, 600}},
        {"cut everywhere: where it has the most room", 600, {QRectF(0, 300, 1000, 500)}, {8, 8, 195, 284}},
        {"no room for its least: where it wants to stand", 600, {QRectF(0, 0, 1000, 800)}, {8, 8, 195, 600}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(clearRoom(QRectF(8, 8, 195, c.height), c.covered, room, 60), c.at) << c.what;
}

// The chat panel's stretch of its band: the widest run clear of what covers the band, or, when no
// run is wide enough to use, its least width about the widest run, inside the band.
TEST(BrainControlsPlace, ChatNarrowsToTheWidestClearRun)
{
    const QRectF band(60, 600, 1500, 300);
    const struct {
        const char *what;
        QList<QRectF> covered;
        QRectF at;
    } cases[] = {
        {"nothing over it", {}, band},
        {"a window above it", {QRectF(0, 0, 1600, 590)}, band},
        {"a column at each end", {QRectF(60, 66, 400, 882), QRectF(1148, 130, 400, 818)}, {468, 600, 672, 300}},
        {"a window inside: the wider side", {QRectF(400, 700, 200, 100)}, {608, 600, 952, 300}},
        {"two runs alike: the one nearer the middle",
         {QRectF(560, 700, 100, 100), QRectF(1168, 700, 100, 100)},
         {668, 600, 492, 300}},
        {"no run wide enough: the least about the widest",
         {QRectF(60, 600, 600, 300), QRectF(900, 600, 660, 300)},
         {600, 600, 360, 300}},
        {"no run wide enough near an end: kept inside",
         {QRectF(140, 600, 1420, 300)},
         {60, 600, 360, 300}},
        {"all of it covered: the least about the middle", {QRectF(0, 0, 1600, 1000)}, {630, 600, 360, 300}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(clearStretch(band, c.covered, 360), c.at) << c.what;
}

TEST_F(BrainState, ReadingTheChatAnswer)
{
    const struct {
        const char *answer;
        const char *reply;
        std::vector<int> recalled;
    } cases[] = {
        {R"({"response": "hi", "memory_nodes": [3, "x", 99, 1.9]})", "hi", {3, 1}},
        {R"({"response": 42})", "42", {}},
        {R"({"error": "busy"})", "busy", {}},
        {R"({"response": null, "error": {"code": 1}})", "{\"code\":1}", {}},
        {R"({})", "No response", {}},
        {R"({"response": "r", "memory_nodes": null})", "r", {}},
        // Numbers that are not whole positions of the list, or do not fit, count as -1.
        {R"({"response": "r", "memory_nodes": [-1, 9.99, 1e300, 18446744073709551615, 2, 2]})", "r", {9, 2, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        const ChatAnswer read = BrainScreenState::readChatAnswer(J::parse(c.answer), 10);
        EXPECT_EQ(read.reply, QString::fromUtf8(c.reply));
        EXPECT_EQ(read.recalled, c.recalled);
    }
    EXPECT_THROW(BrainScreenState::readChatAnswer(J::parse(R"({"response": "r", "memory_nodes": 3})"), 10), FormatError);
}

TEST_F(BrainState, TheCommandHookAnswersInPlaceOfTheServer)
{
    Gate gate;
    state.onCommand = [&gate](QString) { return answerWhenOpened(&gate); };
    QStringList told;
    QObject::connect(&state, &BrainScreenState::userText, &state, [&](const QString &t) { told << "user:" + t; });
    QObject::connect(&state, &BrainScreenState::reply, &state, [&](const QString &t) { told << "reply:" + t; });

    state.setInput(QStringLiteral("   "));
    state.send();
    EXPECT_FALSE(state.thinking());
    EXPECT_EQ(state.chat().size(), 1u);   // a blank text does nothing

    state.setInput(QStringLiteral("  status?  "));
    state.send();
    EXPECT_TRUE(state.thinking());
    EXPECT_EQ(state.input(), QString());
    EXPECT_EQ(told, QStringList{QStringLiteral("user:status?")});
    // While the reply is awaited: a typed send keeps its text, a streamed text is dropped.
    state.setInput(QStringLiteral("again"));
    state.send();
    EXPECT_EQ(state.input(), QStringLiteral("again"));
    state.inputStream(QStringLiteral("heard while thinking"));
    EXPECT_EQ(state.input(), QStringLiteral("again"));

    emit gate.opened(QStringLiteral("all good"));
    WAIT_FOR(!state.thinking(), 5000);
    const std::vector<Msg> expected{{false, BrainScreenState::loadingText},
                                    {true, QStringLiteral("status?")},
                                    {false, QStringLiteral("all good")}};
    EXPECT_EQ(state.chat(), expected);
    EXPECT_EQ(told, (QStringList{QStringLiteral("user:status?"), QStringLiteral("reply:all good")}));

    // A streamed text is sent as if typed, trimmed.
    state.setInput(QString());
    state.inputStream(QStringLiteral("  hello there "));
    EXPECT_EQ(state.chat().back(), (Msg{true, QStringLiteral("hello there")}));
    emit gate.opened(QStringLiteral("hi"));
    WAIT_FOR(!state.thinking(), 5000);

    // A hook that fails: "Neural link error.", and onReply is not told.
    state.onCommand = [](QString text) { return refuse(text); };
    told.clear();
    state.inputStream(QStringLiteral("break"));
    WAIT_FOR(!state.thinking(), 5000);
    EXPECT_EQ(state.chat().back(), (Msg{false, BrainScreenState::linkErrorText}));
    EXPECT_EQ(told, QStringList{QStringLiteral("user:break")});
}

TEST_F(BrainState, AReplyAfterTheScreenWentIsDropped)
{
    Gate gate;
    bool answered = false;
    auto gone = std::make_unique<BrainScreenState>();
    gone->onCommand = [&gate, &answered](QString) { return answerWhenOpened(&gate, &answered); };
    int replies = 0;
    QObject::connect(gone.get(), &BrainScreenState::reply, &gate, [&] { ++replies; });
    gone->setInput(QStringLiteral("x"));
    gone->send();
    gone.reset();
    emit gate.opened(QStringLiteral("late"));
    WAIT_FOR(answered, 5000);
    QCoreApplication::processEvents();
    EXPECT_EQ(replies, 0);
}

TEST_F(BrainState, TheTimersRunOnlyWhileTheScreenIsShown)
{
    const auto was = BrainScreenState::_fireTik;
    BrainScreenState::_fireTik = std::chrono::milliseconds(5);
    {
        BrainScreenState shown;
        shown._rng = [] { return 0.5; };
        shown._setMap({at(0, 0), at(1, 0), at(2, 0)}, {});
        shown.setShown(true);
        WAIT_FOR(shown.fires() >= 2, 5000);
        shown.setPulses(false);
        const int fired = shown.fires();
        letTicksPass(std::chrono::milliseconds(5), 6);
        EXPECT_EQ(shown.fires(), fired);   // "Live pulses" off stops the random firing
        shown.setPulses(true);
        shown.setShown(false);
        letTicksPass(std::chrono::milliseconds(5), 6);
        EXPECT_EQ(shown.fires(), fired);
    }
    BrainScreenState::_fireTik = was;
}

} // namespace
} // namespace qm

#include "brain_state_test.moc"

// The root notifier against the test REST server (TLS with the pinned certificate): the host it
// talks to, connecting, the poll pass and its fall-backs, the unread count, setHost and dispose.

#include "app/orvane_provider.h"

#include "config/config.h"
#include "platform/preferences.h"

#include "await.h"
#include "rest_test_server.h"
#include "wait.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace qm;
using namespace qm::test;
using namespace std::chrono_literals;

namespace {

// Each test gets its own server, preferences and process state. The provider is created by the
// test itself, so answers and a stored host can be set before it connects.
class RootNotifier : public ::testing::Test {
protected:
    RootNotifier()
    {
        ApiService::resetProcessState();
        ApiService::_resetTorPeiling();
        Config c = server.config();
        c.socksHost = QStringLiteral("127.0.0.1");
        // A closed port makes the look for Tor fail on each machine, so the result does not depend
        // on a Tor service that happens to run there.
        c.socksPort = closedPort();
        config.emplace(c);
    }
    ~RootNotifier() override
    {
        // The provider goes first, so that its timers and requests are gone before the static
        // state it uses is reset.
        provider.reset();
        ApiService::_resetTorPeiling();
        ApiService::resetProcessState();
    }

    // A notifier that has finished its first connect.
    OrvaneProvider &start(std::chrono::milliseconds interval = 1h)
    {
        // The default interval of one hour keeps the timer out of the way: after the first
        // connect, a test decides for itself when a pass runs by calling _refreshStats.
        provider = std::make_unique<OrvaneProvider>(interval);
        QSignalSpy done(provider.get(), &OrvaneProvider::connectDone);
        // EXPECT and not ASSERT, because GoogleTest's fatal checks need a function that returns
        // void.
        EXPECT_TRUE(qm::test::signalAgain(done));
        return *provider;
    }

    // The paths asked, in order, the query left off.
    QList<QByteArray> paths() const
    {
        // Without a question mark indexOf gives -1, and the whole path is then taken.
        QList<QByteArray> out;
        for (const HttpTestRequest &r : server.requests())
            out.append(r.path.left(r.path.indexOf('?') < 0 ? r.path.size() : r.path.indexOf('?')));
        return out;
    }

    // Takes the bare JSON list and wraps it in the object that the service answers with.
    void notifications(const QByteArray &list)
    {
        server.set("/hud/api/notifications", TestAnswer::json("{\"notifications\":" + list + "}"));
    }

    // The server comes first and so ends last, after the provider and the config that point to it.
    RestTestServer server;
    MemoryPreferences prefs;
    Preferences::Override usePrefs{prefs};
    std::optional<Config::Override> config;
    std::unique_ptr<OrvaneProvider> provider;
};

// The server's standard documents supply the numbers checked here: the uptime, three goals and two
// notifications.
TEST_F(RootNotifier, ConnectsToTheBuiltInAddressWithoutAStoredHost)
{
    OrvaneProvider &root = start();
    EXPECT_EQ(root.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(root.api()->host(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(root.connected());
    EXPECT_FALSE(root.connecting());
    EXPECT_TRUE(root.polling());
    EXPECT_NE(ApiService::peilTimer, nullptr);   // the Tor presence watch runs
    EXPECT_EQ(root.status()["uptime_seconds"], 3723);
    EXPECT_EQ(root.statusMap().value(QStringLiteral("uptime_seconds")).toInt(), 3723);
    EXPECT_EQ(root.goalsDone(), 3);
    ASSERT_EQ(root.notifications().size(), 2u);
    EXPECT_EQ(root.notificationList().at(0).toMap().value(QStringLiteral("title")).toString(),
              QStringLiteral("Node down"));
    // Nothing has been marked as seen yet, so both notifications count as unread.
    EXPECT_EQ(root.unreadNotif(), 2);
    // The first request is the connect; the other four are one poll pass, in its fixed order.
    // Later tests rely on that order to see where a pass ended.
    EXPECT_EQ(paths(), (QList<QByteArray>{"/status", "/chain/stats", "/status", "/goals", "/hud/api/notifications"}));
    EXPECT_EQ(server.requests().front().header("Host"), QByteArray("127.0.0.1:") + QByteArray::number(server.port()));
}

// Both names lead to the same test server, so the Host header is what tells which one was used.
TEST_F(RootNotifier, UsesTheStoredHost)
{
    prefs.setString(QStringLiteral("vps_host"), QStringLiteral("localhost"));
    OrvaneProvider &root = start();
    EXPECT_EQ(root.host(), QStringLiteral("localhost"));
    EXPECT_TRUE(root.connected());
    ASSERT_FALSE(server.requests().isEmpty());
    EXPECT_EQ(server.requests().front().header("Host"), QByteArray("localhost:") + QByteArray::number(server.port()));
}

TEST_F(RootNotifier, ConnectingIsShownWhileTheFirstStatusWaits)
{
    provider = std::make_unique<OrvaneProvider>(1h);
    // The constructor starts the connect by itself, and this is read before the event loop has
    // run, so the state cannot have moved on yet.
    EXPECT_TRUE(provider->connecting());
    EXPECT_FALSE(provider->connected());
    QSignalSpy done(provider.get(), &OrvaneProvider::connectDone);
    ASSERT_TRUE(qm::test::signalAgain(done));
    EXPECT_FALSE(provider->connecting());
}

// A server that is down at start: offline, but the poll runs, so the application comes back by
// itself when the server does.
TEST_F(RootNotifier, RecoversWhenTheServerComesBack)
{
    server.setAll(TestAnswer::drop());
    // A short interval, because here the timer has to bring the connection back without help from
    // the test.
    OrvaneProvider &root = start(10ms);
    EXPECT_FALSE(root.connected());
    EXPECT_FALSE(root.connecting());
    EXPECT_TRUE(root.polling());
    EXPECT_EQ(root.goalsDone(), 0);

    server.clearAll();
    // At most 3000 turns of 5 ms, about 15 s, so a provider that does not recover fails the test
    // and does not hang it.
    for (int i = 0; i < 3000 && !root.connected(); ++i)
        spin(5ms);
    EXPECT_TRUE(root.connected());
    // The pass that reconnects also reads goals and notifications.
    for (int i = 0; i < 3000 && root.notifications().empty(); ++i)
        spin(5ms);
    // Goals are asked before notifications within a pass, so once the list is filled the goals
    // have been read as well.
    EXPECT_EQ(root.goalsDone(), 3);
    EXPECT_EQ(root.notifications().size(), 2u);

    // Passes still on their way end before the program does (the HTTP client's thread must not
    // outlive the TLS library).
    root.dispose();
    // dispose stops new passes, and the loop ends after 100 ms without a new request. Starting at
    // -1 makes it wait at least once.
    for (qsizetype seen = -1; seen != server.requests().size();) {
        seen = server.requests().size();
        spin(100ms);
    }
}

// Each chain must be a map whose known fields are numbers or null; an empty map and an empty
// answer are fine. Bad statistics mark the provider as offline and end the pass before goals and
// notifications. The good cases that follow bad ones also show that one correct pass brings it
// back online.
TEST_F(RootNotifier, ChainStatisticsOutOfShapeEndThePass)
{
    OrvaneProvider &root = start();
    const struct {
        const char *stats;
        bool inShape;
    } cases[] = {
        {R"({"error": "not allowed"})", false},          // a map of texts
        {R"({"chains": {"a": {"profit_usd": "12"}}})", false},
        {R"({"chains": {"a": {"total_liquidations": "1"}}})", false},
        {R"({"chains": {"a": {"borrowers": true}}})", false},
        {R"({"chains": {"a": {"at_risk": []}}})", false},
        {R"([1, 2])", false},
        {R"({"chains": {"a": {"profit_usd": null, "total_profit_usd": 3}}})", true},
        {R"({"chains": {"a": {}, "b": {"liquidations": 1, "borrowers": 2, "at_risk": 0}}})", true},
        {R"({"chains": null})", false},                  // the whole answer, whose one value is no map
        {R"({})", true},
    };
    for (const auto &c : cases) {
        server.set("/chain/stats", TestAnswer::json(c.stats));
        // Requests pile up over the cases, so the paths from this index on are those of the
        // current pass.
        const auto before = server.requests().size();
        await(root._refreshStats());
        EXPECT_EQ(root.connected(), c.inShape) << c.stats;
        const QList<QByteArray> asked = paths().mid(before);
        EXPECT_EQ(asked.contains("/goals"), c.inShape) << c.stats;
        EXPECT_EQ(asked.contains("/hud/api/notifications"), c.inShape) << c.stats;
    }
}

TEST_F(RootNotifier, AFailedStatusEndsThePassAndKeepsTheLastValues)
{
    OrvaneProvider &root = start();
    server.set("/status", TestAnswer::drop());
    // An empty list is put ready on purpose: had the pass gone on after the failed status, the two
    // notifications would be gone.
    notifications("[]");
    await(root._refreshStats());
    EXPECT_FALSE(root.connected());
    EXPECT_EQ(root.status()["uptime_seconds"], 3723);
    EXPECT_EQ(root.goalsDone(), 3);
    EXPECT_EQ(root.notifications().size(), 2u);
}

// Fractions are cut off, so 7.9 becomes 7. A text where a number belongs, in done or in pending,
// rejects the whole answer and the old count stays. An empty object is a valid answer and gives 0.
// Failed goals do not touch the connection, unlike a failed status.
TEST_F(RootNotifier, GoalsCount)
{
    OrvaneProvider &root = start();
    ASSERT_EQ(root.goalsDone(), 3);
    const struct {
        TestAnswer answer;
        std::int64_t after;   // starting from 3
    } cases[] = {
        {TestAnswer::json(R"({"done": 3.9})"), 3},
        {TestAnswer::json(R"({"done": 7.9, "pending": 1})"), 7},
        {TestAnswer::json(R"({"done": "3"})"), 3},
        {TestAnswer::json(R"({"done": 9, "pending": "2"})"), 3},
        {TestAnswer::json(R"({})"), 0},
        {TestAnswer::json(R"({"done": 12})"), 12},
        {TestAnswer::json(R"([1])"), 3},
        {TestAnswer::json("not json"), 3},
        {TestAnswer::drop(), 3},
    };
    for (const auto &c : cases) {
        // Brings the count back to 3 before each case; otherwise the 0 and the 12 would carry over
        // into the next ones.
        server.set("/goals", TestAnswer::json(R"({"done": 3})"));
        await(root._refreshStats());
        ASSERT_EQ(root.goalsDone(), 3);
        server.set("/goals", c.answer);
        await(root._refreshStats());
        EXPECT_EQ(root.goalsDone(), c.after) << c.answer.body.toStdString();
        EXPECT_TRUE(root.connected());
    }
}

// Unlike goals, notifications do not keep their last values: a dropped connection, a broken answer
// and a list of the wrong type or under another name all leave an empty list. The provider stays
// connected.
TEST_F(RootNotifier, AFailedNotificationsRequestEmptiesTheList)
{
    OrvaneProvider &root = start();
    ASSERT_EQ(root.unreadNotif(), 2);
    for (const TestAnswer &answer : {TestAnswer::drop(), TestAnswer::json("not json"), TestAnswer::json(R"({"notifications": "x"})"),
                                     TestAnswer::json(R"({"other": []})")}) {
        // Fills the list again, so that each bad answer has something to empty.
        server.set("/hud/api/notifications", TestAnswer::json(RestTestServer::defaultDocuments().value("/hud/api/notifications")));
        await(root._refreshStats());
        ASSERT_EQ(root.notifications().size(), 2u);
        server.set("/hud/api/notifications", answer);
        QSignalSpy changes(&root, &OrvaneProvider::changed);
        await(root._refreshStats());
        EXPECT_TRUE(root.notifications().empty()) << answer.body.toStdString();
        EXPECT_EQ(root.unreadNotif(), 0);
        // One signal for the whole pass, so listeners redraw once and not after each request.
        EXPECT_EQ(changes.count(), 1);
        EXPECT_TRUE(root.connected());
    }
}

TEST_F(RootNotifier, UnreadCountIsCappedAt99)
{
    QByteArray list = "[";
    // Adding 100 and keeping two digits pads the minutes: 7 gives 107 and so "07", 120 gives 220
    // and so "20". Values over 59 do no harm, as the texts are not parsed as times.
    for (int i = 0; i < 150; ++i)
        list += (i ? "," : "") + QByteArray("{\"ts\":\"2024-06-01T10:") + QByteArray::number(100 + i).right(2) + ":00\"}";
    list += "]";
    notifications(list);
    OrvaneProvider &root = start();
    // The cap applies to the count alone; the list itself keeps all 150 items.
    EXPECT_EQ(root.notifications().size(), 150u);
    EXPECT_EQ(root.unreadNotif(), 99);
}

TEST_F(RootNotifier, TimeStampsAreComparedAsTexts)
{
    notifications(R"([{"ts": "2024-05-02T10:00:00", "title": "mark"}])");
    OrvaneProvider &root = start();
    // Sets the mark once. It stays through the passes below, so each case is compared with this
    // same text.
    root.markNotifsSeen();
    EXPECT_EQ(root.lastSeenTs(), QStringLiteral("2024-05-02T10:00:00"));
    EXPECT_EQ(root.unreadNotif(), 0);

    // Comparison stops at the first difference: "2025" beats the mark at its fourth character
    // although it is shorter. An item without ts, or one that is no map, has an empty text and
    // sorts before the mark.
    const struct {
        const char *item;
        bool unread;
    } cases[] = {
        {R"({"ts": "2024-05-02T10:00:00"})", false},   // the same text
        {R"({"ts": "2024-05-02T10:00:01"})", true},    // a second later
        {R"({"ts": "2024-05-02 11:00:00"})", false},   // later, but a blank sorts before "T"
        {R"({"ts": "2025"})", true},
        {R"({"ts": 2025})", true},                     // a number as its decimal text
        {R"({"ts": 2023})", false},
        {R"({"title": "no ts"})", false},
        {R"("just text")", false},
    };
    for (const auto &c : cases) {
        notifications(QByteArray("[") + c.item + "]");
        await(root._refreshStats());
        ASSERT_EQ(root.notifications().size(), 1u);
        const QString text = OrvaneProvider::tsTekst(root.notifications().front());
        // The rule itself: unread exactly when the text compares greater, code unit by code unit.
        EXPECT_EQ(root.unreadNotif() == 1, text > root.lastSeenTs()) << c.item;
        EXPECT_EQ(root.unreadNotif() == 1, c.unread) << c.item;
    }
}

TEST_F(RootNotifier, MarkingSeen)
{
    notifications("[]");
    OrvaneProvider &root = start();
    QSignalSpy changes(&root, &OrvaneProvider::changed);
    // With an empty list there is nothing to mark, so no signal may be sent.
    root.markNotifsSeen();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(root.unreadNotif(), 0);

    notifications(R"([{"ts": "2024-05-03T00:00:00"}, {"ts": "2024-05-01T00:00:00"}])");
    await(root._refreshStats());
    EXPECT_EQ(root.unreadNotif(), 2);
    changes.clear();
    // The mark comes from the first item, which the service lists as the newest; the older second
    // item then counts as seen too.
    root.markNotifsSeen();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(root.unreadNotif(), 0);

    // A newest notification without "ts" empties the mark: everything is unread again.
    notifications(R"([{"title": "no time"}, {"ts": "2024-05-04T00:00:00"}, {"ts": "2024-05-01T00:00:00"}])");
    await(root._refreshStats());
    // The mark is still 2024-05-03, so just the item of 05-04 is later; the one without ts is not
    // unread yet.
    EXPECT_EQ(root.unreadNotif(), 1);
    root.markNotifsSeen();
    EXPECT_TRUE(root.lastSeenTs().isEmpty());
    // With an empty mark the comparison does not apply and each item counts. By comparison alone
    // the item without ts would be left out, as an empty text is not greater than another, and the
    // count would be 2.
    EXPECT_EQ(root.unreadNotif(), 3);
}

TEST_F(RootNotifier, SetHostReplacesTheServiceAndStoresTheHost)
{
    OrvaneProvider &root = start();
    // Holds the old service as a store would, to show that setHost makes a new one and does not
    // change the host of the old.
    const std::shared_ptr<ApiService> kept = root.api();
    const auto before = server.requests().size();

    QSignalSpy done(&root, &OrvaneProvider::connectDone);
    await(root.setHost(QStringLiteral("localhost")));
    EXPECT_EQ(root.host(), QStringLiteral("localhost"));
    EXPECT_EQ(prefs.getString(QStringLiteral("vps_host")), QStringLiteral("localhost"));
    EXPECT_NE(root.api(), kept);
    EXPECT_EQ(root.api()->host(), QStringLiteral("localhost"));
    // A store that took the old service keeps it, with its host.
    EXPECT_EQ(kept->host(), QStringLiteral("127.0.0.1"));

    // The host and the service are replaced by now, but the new connection is still waited for
    // separately.
    ASSERT_TRUE(qm::test::signalAgain(done));
    EXPECT_TRUE(root.connected());
    // An ASSERT, because the lines below use this index and would read past the end of the list if
    // no new request had come.
    ASSERT_GT(server.requests().size(), before);
    // The first request after the change is the connect's status request, and it already goes to
    // the new host.
    EXPECT_EQ(server.requests()[before].path, QByteArray("/status"));
    EXPECT_EQ(server.requests()[before].header("Host"), QByteArray("localhost:") + QByteArray::number(server.port()));
}

// dispose must stop both timers: the provider's own poll and the Tor watch, which is static in
// ApiService and would otherwise run on without it.
TEST_F(RootNotifier, DisposeStopsThePollAndTheTorWatch)
{
    OrvaneProvider &root = start();
    ASSERT_TRUE(root.polling());
    ASSERT_NE(ApiService::peilTimer, nullptr);
    QSignalSpy changes(&root, &OrvaneProvider::changed);
    root.dispose();
    EXPECT_FALSE(root.polling());
    EXPECT_EQ(ApiService::peilTimer, nullptr);
    // The two standard notifications are unread, so before dispose this call would have sent a
    // signal. Afterwards it must stay silent, since listeners may be gone.
    root.markNotifsSeen();
    EXPECT_EQ(changes.count(), 0);
}

} // namespace

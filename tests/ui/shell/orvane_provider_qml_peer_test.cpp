// The root notifier as QML sees it: the singleton OrvaneProvider of the QuenMark module, made on
// its first read and bound like any other object, against the test REST server.

#include "app/orvane_provider.h"
#include "shell/app_window.h"
#include "shell/first_frame.h"

#include "app/chain_feed.h"
#include "base/start_hold.h"

#include "config/config.h"
#include "platform/preferences.h"

#include "rest_test_server.h"
#include "wait.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

using namespace qm;
using namespace qm::test;

namespace {

// The test REST server as the notifier's server, with no Tor proxy to be found, and preferences
// that live in memory.
struct AgainstTestServer {
    AgainstTestServer() { ApiService::resetProcessState(); }
    RestTestServer server;
    Config config = [this] {
        Config c = server.config();
        c.socksHost = QStringLiteral("127.0.0.1");
        c.socksPort = closedPort();
        return c;
    }();
    Config::Override useConfig{config};
    MemoryPreferences prefs;
    Preferences::Override usePrefs{prefs};
};

TEST(OrvaneProviderQml, SingletonIsMadeOnItsFirstReadAndBinds)
{
    AgainstTestServer against;
    RestTestServer &server = against.server;
    {
        QQmlEngine engine;
        prepareQmlEngine(engine);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml
            import QuenMark
            QtObject {
                property QtObject root: OrvaneProvider
                property bool online: OrvaneProvider.connected
                property int unread: OrvaneProvider.unreadNotif
                property string uptime: OrvaneProvider.status.uptime_seconds !== undefined
                                        ? String(OrvaneProvider.status.uptime_seconds) : ""
                property string firstTitle: OrvaneProvider.notifications.length > 0
                                            ? OrvaneProvider.notifications[0].title : ""
            }
        )", QUrl(QStringLiteral("qrc:/test/OrvaneProviderProbe.qml")));
        // Nothing has been asked of the server before the view reads the notifier.
        EXPECT_TRUE(server.requests().isEmpty());
        std::unique_ptr<QObject> view(component.create());
        ASSERT_TRUE(view) << component.errorString().toStdString();

        auto *root = qobject_cast<OrvaneProvider *>(view->property("root").value<QObject *>());
        ASSERT_NE(root, nullptr);
        if (!root->connected()) {
            QSignalSpy done(root, &OrvaneProvider::connectDone);
            ASSERT_TRUE(qm::test::signalAgain(done));
        }
        EXPECT_TRUE(view->property("online").toBool());
        EXPECT_EQ(view->property("unread").toInt(), 2);
        EXPECT_EQ(view->property("uptime").toString(), QStringLiteral("3723"));
        // Texts from the server are data: the view gets them as they came.
        EXPECT_EQ(view->property("firstTitle").toString(), QStringLiteral("Node down"));

        root->markNotifsSeen();
        EXPECT_EQ(view->property("unread").toInt(), 0);
        view.reset();
    }
    // The engine took the notifier with it: the Tor presence watch has stopped.
    EXPECT_EQ(ApiService::peilTimer, nullptr);
    ApiService::_resetTorPeiling();
    ApiService::resetProcessState();
}

// At start-up the notifier and the chain feed wait for the window's first frame before they ask
// anything, or for the fallback time when the window shows none; later work runs at once.
TEST(OrvaneProviderQml, AtStartUpConnectsAfterTheFirstFrameOrWithoutOne)
{
    struct Case {
        const char *name;
        bool shown;
        std::chrono::milliseconds fallback;
    };
    const Case cases[] = {
        {"the first frame", true, std::chrono::minutes(10)},
        {"a window that shows none", false, std::chrono::milliseconds(200)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AgainstTestServer against;
        _resetChainFeed();
        {
            QQmlEngine engine;
            prepareQmlEngine(engine);
            QQmlComponent component(&engine);
            component.setData(R"(
                import QtQuick
                import QuenMark
                Window {
                    width: 120; height: 80
                    property QtObject root: OrvaneProvider
                    Rectangle { anchors.fill: parent; color: OrvaneProvider.connected ? "green" : "red" }
                }
            )", QUrl(QStringLiteral("qrc:/test/FirstFrameProbe.qml")));
            holdStartWork();
            // A case that fails half-way holds nothing for the next.
            const std::shared_ptr<void> release(nullptr, [](void *) { releaseStartWork(); });
            std::unique_ptr<QObject> made(component.create());
            ASSERT_TRUE(made) << component.errorString().toStdString();
            auto *window = qobject_cast<QQuickWindow *>(made.get());
            auto *root = qobject_cast<OrvaneProvider *>(made->property("root").value<QObject *>());
            ASSERT_NE(root, nullptr);
            ChainFeed &feed = chainFeed(*root);
            // Read and bound, but asking nothing yet: no connect, no poll, no Tor presence watch.
            EXPECT_FALSE(root->connecting());
            EXPECT_FALSE(root->polling());
            EXPECT_EQ(ApiService::peilTimer, nullptr);
            EXPECT_FALSE(feed.running());
            EXPECT_EQ(feed.gestart(), 0u);

            QSignalSpy done(root, &OrvaneProvider::connectDone);
            QSignalSpy frames(window, &QQuickWindow::frameSwapped);
            releaseOnFirstFrame(*window, c.fallback);
            if (c.shown)
                window->show();
            ASSERT_TRUE(qm::test::signalAgain(done));
            EXPECT_TRUE(root->connected());
            EXPECT_EQ(frames.isEmpty(), !c.shown);
            EXPECT_TRUE(feed.running());
            EXPECT_GE(feed.gestart(), 1u);
            EXPECT_FALSE(startWorkHeld());
            made.reset();
        }
        _resetChainFeed();
        ApiService::_resetTorPeiling();
        ApiService::resetProcessState();
    }
}

} // namespace

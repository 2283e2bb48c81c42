// The root notifier as QML sees it: the singleton OrvaneProvider of the QuenMark module, made on
// its first read and bound like any other object, against the test REST server.

#include "app/orvane_provider.h"
#include "shell/app_window.h"

#include "config/config.h"
#include "platform/preferences.h"

#include "rest_test_server.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace qm;
using namespace qm::test;

namespace {

TEST(OrvaneProviderQml, SingletonIsMadeOnItsFirstReadAndBinds)
{
    ApiService::resetProcessState();
    RestTestServer server;
    Config c = server.config();
    c.socksHost = QStringLiteral("127.0.0.1");
    c.socksPort = closedPort();
    Config::Override useConfig(c);
    MemoryPreferences prefs;
    Preferences::Override usePrefs(prefs);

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
            ASSERT_TRUE(done.wait(30000));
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

} // namespace

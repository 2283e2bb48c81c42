// The bare windows the idle-cost bench holds the application against: one 480 x 920 Qt Quick
// window with one Text, and three variants of it.
//   plain           the window alone
//   dot             plus one 8 px dot whose opacity pulses without end (2.4 s)
//   webengine-init  the plain window, with Qt WebEngine initialised before the application object
//   webengine-view  a WebEngineView filling the window, showing a small local page
// A second argument WIDTHxHEIGHT gives another size (the desktop mode's window is 1560x960).
// It prints "bare: ready" once its first frame is on screen; the bench measures it from outside.
// Built twice: idle_bare_window without Qt WebEngine (plain, dot), idle_bare_web with it, so that
// the plain window does not load the web engine's libraries.

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#ifdef QM_BARE_WEB
#include <QtWebEngineQuick>
#endif
#include <cstdio>
#include <cstring>

namespace {

const char *const kPlain = R"(
import QtQuick
Window {
    width: %2; height: %3; visible: true; color: "#02060f"; title: "bare"
    Text { anchors.centerIn: parent; text: "Quen Mark"; color: "#22e0ff"; font.pixelSize: 14 }
    %1
}
)";

const char *const kDot = R"(
    Rectangle {
        x: 20; y: 20; width: 8; height: 8; radius: 4; color: "#1fe39a"
        SequentialAnimation on opacity {
            loops: Animation.Infinite
            NumberAnimation { from: 1; to: 0.2; duration: 1200 }
            NumberAnimation { from: 0.2; to: 1; duration: 1200 }
        }
    }
)";

const char *const kView = R"(
import QtQuick
import QtWebEngine
Window {
    width: 480; height: 920; visible: true; color: "#02060f"; title: "bare"
    WebEngineView {
        anchors.fill: parent
        url: "data:text/html,<html><body style='background:%2302060f;color:%2322e0ff'><h1>Quen Mark</h1><p>A bare page.</p></body></html>"
    }
}
)";

} // namespace

int main(int argc, char *argv[])
{
    const char *mode = argc > 1 ? argv[1] : "plain";
#ifdef QM_BARE_WEB
    QtWebEngineQuick::initialize();
#else
    if (std::strncmp(mode, "webengine", 9) == 0)
        return 2;
#endif
    QGuiApplication app(argc, argv);

    int width = 480;
    int height = 920;
    if (argc > 2 && std::sscanf(argv[2], "%dx%d", &width, &height) != 2)
        return 2;
    QByteArray qml;
    if (std::strcmp(mode, "webengine-view") == 0)
        qml = kView;
    else
        qml = QString::fromUtf8(kPlain)
                  .arg(std::strcmp(mode, "dot") == 0 ? QString::fromUtf8(kDot) : QString())
                  .arg(width)
                  .arg(height)
                  .toUtf8();

    QQmlApplicationEngine engine;
    engine.loadData(qml);
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return 1;
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [connection] {
        QObject::disconnect(*connection);
        std::printf("bare: ready\n");
        std::fflush(stdout);
    });
    return app.exec();
}

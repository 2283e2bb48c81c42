#pragma once
// The application window: the options of each start-up mode, applying them, and loading the root
// view. Start-up (main) and the tests both go through here, so tests see the real window.

#include <QColor>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariantMap>

class QQmlApplicationEngine;
class QQmlEngine;
class QQuickWindow;
class QWindow;

namespace qm {

struct WindowOptions {
    QSize size;
    QSize minimumSize;
    QColor background;
    QString title;
    bool frameless = true; // the application draws its own window bar
};

WindowOptions windowOptions(bool telefoonModus);

// Leaves full screen, maximised or minimised state, sets the size, centres the window on its
// screen, sets the minimum size, background, title and frameless flag, then shows the window and
// gives it the focus. The window manager's answers are not examined.
void applyWindowOptions(QWindow &window, const WindowOptions &options);

// Makes the application's QML module ("QuenMark", at "qrc:/QuenMark") importable in the engine.
// Qt 6.4 does not look in "qrc:/" by itself: without this only the module's C++ types resolve.
void prepareQmlEngine(QQmlEngine &engine);

// "qrc:/QuenMark/shell/OrvaneApp.qml"
QUrl rootViewUrl();

// Loads the root view (initial properties are for tests: "homeSource" replaces the home view)
// and returns its window, or nullptr when the root view itself failed to load. The window is not
// shown yet: applyWindowOptions does that.
QQuickWindow *loadRootView(QQmlApplicationEngine &engine, const QVariantMap &initialProperties = {});

// Start-up's steps, shared by main and the idle-cost bench's driver so that both start alike.
// Before the application object: the web view's set-up and the media backend's choice.
void prepareToolkit();
// After it and the settings: the locale, the fonts, the root view of the start-up mode and its
// window, shown. Returns nullptr when the root view failed to load.
QQuickWindow *openRootWindow(QQmlApplicationEngine &engine);

} // namespace qm

#include "app_window.h"

#include "base/start_hold.h"
#include "chat/pictures.h"
#include "chat/voice_recorder.h"
#include "first_frame.h"
#include "start_mode.h"
#include "widgets/fonts.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSGRendererInterface>

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include <chrono>
#include <memory>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace qm {

namespace {

// Building the first screen (compiling its QML, its shaders and glyphs) leaves freed pages in the
// C heap that it keeps unless asked: once the start has settled, they go back (about 4 MB at the
// gate).
void giveBackAfterStart(QQuickWindow &window)
{
#ifdef __GLIBC__
    constexpr int settleMs = 3000;
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [connection, &window] {
        QObject::disconnect(*connection);
        QTimer::singleShot(settleMs, &window, [] { malloc_trim(0); });
    });
#else
    Q_UNUSED(window);
#endif
}

// A window that shows no frame (minimised, never exposed) still connects after this.
constexpr std::chrono::milliseconds firstFrameFallback{5000};

} // namespace

WindowOptions windowOptions(bool telefoonModus)
{
    WindowOptions options;
    options.background = QColor(0x01, 0x04, 0x09);
    if (telefoonModus) {
        options.size = QSize(480, 920);
        options.minimumSize = QSize(380, 700);
        options.title = QStringLiteral("Quen Mark");
    } else {
        options.size = QSize(1560, 960);
        options.minimumSize = QSize(1100, 720);
        options.title = QStringLiteral("ORVANE");
    }
    return options;
}

void applyWindowOptions(QWindow &window, const WindowOptions &options)
{
    const Qt::WindowStates leave = Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized;
    if (window.windowStates() & leave)
        window.setWindowStates(Qt::WindowNoState);

    window.resize(options.size);
    if (const QScreen *screen = window.screen()) {
        const QRect area = screen->availableGeometry();
        QRect frame(QPoint(), options.size);
        frame.moveCenter(area.center());
        // On a screen smaller than the window, keep the window bar (top left) reachable.
        frame.moveTopLeft(QPoint(qMax(frame.left(), area.left()), qMax(frame.top(), area.top())));
        window.setPosition(frame.topLeft());
    }
    window.setMinimumSize(options.minimumSize);
    if (auto *quick = qobject_cast<QQuickWindow *>(&window))
        quick->setColor(options.background);
    window.setTitle(options.title);
    window.setFlag(Qt::FramelessWindowHint, options.frameless);

    window.show();
    window.requestActivate();
}

void prepareQmlEngine(QQmlEngine &engine)
{
    const QString modules = QStringLiteral("qrc:/");
    if (!engine.importPathList().contains(modules))
        engine.addImportPath(modules);
}

QUrl rootViewUrl()
{
    return QUrl(QStringLiteral("qrc:/QuenMark/shell/OrvaneApp.qml"));
}

QQuickWindow *loadRootView(QQmlApplicationEngine &engine, const QVariantMap &initialProperties)
{
    prepareQmlEngine(engine);
    if (!initialProperties.isEmpty())
        engine.setInitialProperties(initialProperties);
    engine.load(rootViewUrl());
    const auto roots = engine.rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.constLast());
}

void prepareToolkit()
{
    // What Qt WebEngine asks of the application object, set before it exists (the web view shares
    // the window's OpenGL context), without loading Qt WebEngine: its libraries come with the
    // first web page (the world page's profile, libqm_web), not with every start.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    selectMediaBackend();
}

QQuickWindow *openRootWindow(QQmlApplicationEngine &engine)
{
    // The application has one locale, English (United States), whatever the system's is.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    registerFonts();
    // The root view, then the window options of the mode; showing does not wait for them, nor
    // does the first frame wait for work it does not need (the root notifier's connect, the chain
    // feed's polls).
    holdStartWork();
    QQuickWindow *window = loadRootView(engine);
    if (!window) {
        releaseStartWork();
        return nullptr;
    }
    Pictures::useWindow(engine, *window);
    // What recordings of a process that crashed left behind goes once the window shows.
    afterStartShown(window, [] { clearVoiceLeftovers(); });
    applyWindowOptions(*window, windowOptions(telefoonModus()));
    releaseOnFirstFrame(*window, firstFrameFallback);
    giveBackAfterStart(*window);
    return window;
}

} // namespace qm

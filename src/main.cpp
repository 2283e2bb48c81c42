// Start-up: the toolkit, the start-up mode, the fonts, the root view and its window.

#include "base/process_end.h"
#include "config/config.h"
#include "platform/one_instance.h"
#include "platform/preferences.h"
#include "platform/private_files.h"
#include "platform/quit_signals.h"
#include "shell/app_window.h"
#include "shell/start_mode.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <cstdio>

namespace {

// `--self-check <png>`: once the first frame is on screen, print what the window is, save a
// picture of it and quit. Used by the test that runs the real program in an X server.
void armSelfCheck(QQuickWindow *window, const QString &pngPath)
{
    auto print = [](const QString &line) {
        std::fprintf(stdout, "self-check: %s\n", qPrintable(line));
        std::fflush(stdout);
    };
    // Generous: on a busy machine the first frame of a software-rendered window can take minutes.
    QTimer::singleShot(180000, qApp, [print] {
        print(QStringLiteral("timed out"));
        QCoreApplication::exit(3);
    });
    // frameSwapped comes from the render thread: a single-shot connection is broken as the first
    // frame is posted, so a second frame queued before that call runs finds nobody (a disconnect in
    // the slot came too late for it, and the check ran twice).
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [=] {
        // A few more frames so that the first layout and fonts have settled.
        QTimer::singleShot(500, window, [=] {
            const QRect area = window->screen() ? window->screen()->availableGeometry() : QRect();
            print(QStringLiteral("title=%1").arg(window->title()));
            print(QStringLiteral("size=%1x%2").arg(window->width()).arg(window->height()));
            print(QStringLiteral("minimum=%1x%2").arg(window->minimumWidth()).arg(window->minimumHeight()));
            print(QStringLiteral("frameless=%1").arg(window->flags().testFlag(Qt::FramelessWindowHint) ? "yes" : "no"));
            print(QStringLiteral("visible=%1").arg(window->isVisible() ? "yes" : "no"));
            print(QStringLiteral("colour=%1").arg(window->color().name(QColor::HexArgb)));
            print(QStringLiteral("centre=%1,%2 screen-centre=%3,%4")
                      .arg(window->geometry().center().x()).arg(window->geometry().center().y())
                      .arg(area.center().x()).arg(area.center().y()));
            print(QStringLiteral("platform=%1").arg(QGuiApplication::platformName()));
            const QImage picture = window->grabWindow();
            // A pixel of the home view near the bottom left corner: was anything drawn at all?
            const QPoint corner(2, picture.height() - 3);
            print(QStringLiteral("page-pixel=%1").arg(
                picture.valid(corner) ? picture.pixelColor(corner).name(QColor::HexArgb) : QStringLiteral("none")));
            QDir().mkpath(QFileInfo(pngPath).absolutePath());
            const bool saved = picture.save(pngPath);
            print(QStringLiteral("screenshot=%1").arg(saved ? pngPath : QStringLiteral("failed")));
            QCoreApplication::exit(saved ? 0 : 4);
        });
    }, Qt::SingleShotConnection);
}

} // namespace

int main(int argc, char *argv[])
{
    // Every file the process makes is the user's alone, from its first step on; the folders of the
    // settings and the data once the application object names them.
    qm::keepFilesPrivate();
    // 1. The toolkit (the web view needs its set-up before the application object exists).
    qm::prepareToolkit();
    QGuiApplication app(argc, argv);
    qm::tightenUserFolders();
    // A logout, a closed terminal or a kill ends the event loop, so that the exit below runs.
    qm::quitOnSignals();

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption desktopOption(QStringLiteral("desktop"),
                                           QStringLiteral("Start the desktop gateway instead of the phone shell."));
    QCommandLineOption selfCheckOption(QStringLiteral("self-check"),
                                       QStringLiteral("Print the window's properties, save a picture and quit."),
                                       QStringLiteral("png"));
    selfCheckOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(desktopOption);
    parser.addOption(selfCheckOption);
    qm::Config::addCommandLineOptions(parser);
    parser.process(app);

    // The hosts, ports and pin: built-in defaults, the environment, then these options.
    QStringList settingProblems;
    qm::Config::setProcess(qm::Config::fromEnvironment().withCommandLine(parser, &settingProblems));
    for (const QString &problem : settingProblems)
        std::fprintf(stderr, "%s\n", qPrintable(problem));

    // One window per settings folder: a second start brings the first one's window forward and
    // ends, before it reads or writes anything of the settings.
    // The settings file is the one its path leads to, through links.
    qm::OneInstance instance(qm::SettingsPreferences::userFile());
    const QString folder = QFileInfo(instance.settingsFile()).absolutePath();
    if (const auto problem = instance.lockProblem()) {
        std::fprintf(stderr,
                     "Quen Mark cannot take its lock on the settings in %s: %s cannot be held (%s). Without it a "
                     "second window could write over this one's settings, so this one does not start. Remove %s "
                     "(it holds nothing else) and start again.\n",
                     qPrintable(folder), qPrintable(instance.lockFile()), qPrintable(*problem),
                     qPrintable(instance.lockFile()));
        return 1;
    }
    if (!instance.first()) {
        if (instance.askFirstForward()) {
            std::fprintf(stderr, "Quen Mark is already open on the settings in %s: its window is brought forward.\n",
                         qPrintable(folder));
            return 0;
        }
        const auto pid = instance.firstProcess();
        std::fprintf(stderr,
                     "Quen Mark is already open on the settings in %s%s: only one window can use them. Its lock "
                     "on %s goes when that window ends.\n",
                     qPrintable(folder), pid ? qPrintable(QStringLiteral(" (process %1)").arg(*pid)) : "",
                     qPrintable(instance.lockFile()));
        return 1;
    }
    if (const auto problem = instance.listenProblem()) {
        // The socket is named only when there is one to name.
        const QString socket =
            instance.socketPath().isEmpty() ? QString() : QStringLiteral(" (%1)").arg(instance.socketPath());
        std::fprintf(stderr,
                     "Quen Mark cannot listen for a second start on the settings in %s%s: %s. A second start "
                     "will not bring this window forward.\n",
                     qPrintable(folder), qPrintable(socket), qPrintable(*problem));
    }

    // 2. The start-up mode: phone unless asked for the desktop.
    qm::setTelefoonModus(!parser.isSet(desktopOption));

    // 3. The error view is part of every guarded view (ViewGuard); nothing to install here.
    // 4.-6. The locale, the fonts, the root view, then the window options of the mode.
    QQmlApplicationEngine engine;
    QQuickWindow *window = qm::openRootWindow(engine);
    if (!window)
        return 1;

    QObject::connect(&instance, &qm::OneInstance::askedForward, window, [window] {
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->requestActivate();
    });
    if (parser.isSet(selfCheckOption))
        armSelfCheck(window, parser.value(selfCheckOption));
    const int code = app.exec();
    // What the screens showed as changed reaches the disk before anything is torn down.
    qm::writeWhatIsPending();
    qm::endProcessWork();
    // And what the ending work asked for.
    qm::writeWhatIsPending();
    return code;
}

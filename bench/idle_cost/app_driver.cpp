// The application as the idle-cost bench drives it: start-up as main does it (the same toolkit
// preparation and root window), a wallet put back from the test phrase and locked again in the
// private data folder the bench gives (HOME, XDG_*), the world page served by the world test server
// on loopback, and then one of:
//   --state gate      stays at the locked gate
//   --state world     unlocks, goes to WORLD and waits for its page to load
//   --state assets    unlocks, goes to WALLET on its ASSETS tab
//   --state walk      unlocks and walks every section, wallet tab and sheet (a followed token's
//                     sheet and its trade sheet, the game screen from the world page) for --minutes minutes
//                     (20), printing the resident memory every 10 s, then LOCKs and prints it again
// and in the desktop mode, the wallet a developer's (the name the server last gave it is stored, and
// the server says so again), the server answering besides only the brain's system map, with the
// demo's document (the size of the server's own), so that the HUD rests over a real map:
//   --state desktop-gate  stays at the desktop mode's locked gate
//   --state desktop       unlocks into the desktop HUD and rests there with no panel open
//   --state desktop-all   unlocks, opens every panel (OPEN ALL) and waits until they are packed;
//                         --leave-out ID closes that panel afterwards (what one panel costs)
// Everything is found by objectName, as the screen tests do. It prints "idle-app: ready" when the
// state is reached; --screenshot PNG saves a picture of the window then.

#include "app/dev_gate.h"
#include "app/stores.h"
#include "base/process_end.h"
#include "base/bytes.h"
#include "config/config.h"
#include "platform/preferences.h"
#include "shell/app_window.h"
#include "shell/start_mode.h"
#include "wallet/token.h"
#include "wallet/wallet.h"

#include "await.h"
#include "brain_graph_document.h"
#include "tls_test_server.h"
#include "world_test_server.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QCryptographicHash>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <optional>

namespace {

const char *const kPassword = "correct horse";

void say(const QString &line)
{
    std::printf("idle-app: %s\n", qPrintable(line));
    std::fflush(stdout);
}

qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Lets the event loop run for `ms` milliseconds.
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitFor(const std::function<bool()> &done, int limitMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        idle(20);
    }
    return true;
}

class Driver {
public:
    explicit Driver(QQuickWindow &window) : _window(window) {}

    // The first item of that name that is visible on screen (a leaving view is skipped).
    QQuickItem *find(const QString &name, QQuickItem *from = nullptr) const
    {
        QQuickItem *item = from ? from : _window.contentItem();
        if (!item->isVisible() || item->objectName() == QLatin1String("sectionHostLeaving"))
            return nullptr;
        if (item->objectName() == name)
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *found = find(name, child))
                return found;
        return nullptr;
    }

    bool shows(const QString &name) const { return find(name) != nullptr; }

    bool await(const QString &name, int limitMs = 20000)
    {
        if (waitFor([&] { return shows(name); }, limitMs))
            return true;
        say(QStringLiteral("not found: %1").arg(name));
        return false;
    }

    // A real click in the middle of the item, scrolled into view first when it sits in a Flickable.
    bool tap(const QString &name)
    {
        if (!await(name))
            return false;
        QQuickItem *item = find(name);
        for (QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
            if (!up->inherits("QQuickFlickable"))
                continue;
            QQuickItem *content = up->property("contentItem").value<QQuickItem *>();
            const qreal y = item->mapToItem(content, QPointF(0, 0)).y();
            const qreal most = std::max<qreal>(0, up->property("contentHeight").toReal() - up->height());
            up->setProperty("contentY", std::clamp<qreal>(y - 40, 0, most));
            idle(100);
            break;
        }
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        idle(50);
        return true;
    }

    // Unlocks at the gate and waits for what the unlocked window shows first.
    bool unlock(const QString &shown = QStringLiteral("bottomNav"))
    {
        if (!await(QStringLiteral("unlockButton")))
            return false;
        QObject *panel = find(QStringLiteral("walletGate"));
        QObject *state = panel ? panel->property("model").value<QObject *>() : nullptr;
        if (!state)
            return false;
        state->setProperty("password", QString::fromLatin1(kPassword));
        tap(QStringLiteral("unlockButton"));
        return await(shown, 60000);
    }

    // Every panel of the desktop HUD opened at once, and packed: the arrangement's next passes
    // move nothing.
    bool openAll(const QString &leaveOut = {})
    {
        if (!tap(QStringLiteral("launcherOpenAll")))
            return false;
        QObject *shell = find(QStringLiteral("desktopShell"));
        QObject *state = shell ? shell->property("model").value<QObject *>() : nullptr;
        if (!state)
            return false;
        const auto open = [&] { return state->property("open").toStringList().size(); };
        if (!waitFor([&] { return open() == 10; }))
            return false;
        if (!leaveOut.isEmpty()) {
            QMetaObject::invokeMethod(state, "_close", Q_ARG(QString, leaveOut));
            if (!waitFor([&] { return open() == 9; }))
                return false;
        }
        // Packed once every tile stands where the state put it (they glide there in 480 ms).
        return waitFor([&] {
            const QVariantList windows = state->property("windows").toList();
            for (const QVariant &w : windows) {
                const QVariantMap place = w.toMap();
                QQuickItem *tile = find(QStringLiteral("float-") + place.value(QStringLiteral("id")).toString());
                if (!tile || !tile->parentItem()
                    || tile->parentItem()->position() != QPointF(place.value(QStringLiteral("x")).toReal(),
                                                                 place.value(QStringLiteral("y")).toReal()))
                    return false;
            }
            return !windows.isEmpty();
        }, 30000);
    }

    bool section(int slot, const QString &shown)
    {
        return tap(QStringLiteral("navSlot%1").arg(slot)) && await(shown);
    }

    bool worldLoaded(int limitMs)
    {
        return waitFor([&] {
            QObject *screen = find(QStringLiteral("worldScreen"));
            QObject *model = screen ? screen->property("model").value<QObject *>() : nullptr;
            return model && model->property("geladen").toBool();
        }, limitMs);
    }

    // Opens a sheet by its frame and closes it again.
    void sheet(const QString &frame, int dwellMs)
    {
        QQuickItem *item = find(frame);
        if (!item)
            return;
        item->setProperty("open", true);
        idle(dwellMs);
        if ((item = find(frame)))
            item->setProperty("open", false);
        idle(400);
    }

    // The tab of the wallet whose caption is that label.
    QString walletTab(const QString &label) const
    {
        for (int tab = 0; QQuickItem *text = find(QStringLiteral("walletTabText%1").arg(tab)); ++tab)
            if (text->property("text").toString() == label)
                return QStringLiteral("walletTab%1").arg(tab);
        return {};
    }

    // Follows a link of the world page as a user's tap would.
    void follow(const QString &id)
    {
        if (QQuickItem *web = find(QStringLiteral("worldWebView")))
            QMetaObject::invokeMethod(web, "runJavaScript",
                                      Q_ARG(QString, QStringLiteral("document.getElementById('%1').click()").arg(id)));
    }

    // The game screen from the world page's companies link: its four tabs, then back.
    void game(int dwellMs)
    {
        follow(QStringLiteral("bedrijf"));
        if (!await(QStringLiteral("spelKaartPagina")))
            return;
        for (int tab = 0; tab < 4; ++tab) {
            tap(QStringLiteral("spelTab%1").arg(tab));
            idle(dwellMs);
        }
        tap(QStringLiteral("spelTerug"));
        waitFor([&] { return !shows(QStringLiteral("spelKaartPagina")); });
        idle(400);
    }

    // A token's sheet from its row on ASSETS, the trade sheet from its BUY, then both closed as
    // their backdrops would close them.
    void tokenSheets(int dwellMs)
    {
        if (!await(QStringLiteral("tokenRow0"), 5000) || !tap(QStringLiteral("tokenRow0"))
            || !await(QStringLiteral("tokenSheet")))
            return;
        idle(dwellMs);
        if (tap(QStringLiteral("tokenBuy")) && await(QStringLiteral("buySheet"))) {
            idle(dwellMs);
            closeSheet(QStringLiteral("buySheetFrame"));
        }
        closeSheet(QStringLiteral("tokenSheetFrame"));
    }

    void closeSheet(const QString &frame)
    {
        if (QQuickItem *item = find(frame))
            QMetaObject::invokeMethod(item, "close");
        waitFor([&] { return !shows(frame); }, 5000);
        idle(400);
    }

    // Closes a popup (a sheet or drawer) found by its objectName.
    void close(const QString &name)
    {
        if (QObject *popup = _window.findChild<QObject *>(name))
            QMetaObject::invokeMethod(popup, "close");
    }

    void screenshot(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        say(QStringLiteral("screenshot=%1").arg(_window.grabWindow().save(path) ? path : QStringLiteral("failed")));
    }

private:
    QQuickWindow &_window;
};

const QStringList kSections = {QStringLiteral("chatSection"), QStringLiteral("walletPanelScreen"),
                               QStringLiteral("worldSection"), QStringLiteral("marketSection"),
                               QStringLiteral("appsSection")};

// One round through every section, the chat's sections, every wallet tab and the wallet's sheets and
// the bell's sheet.
void round(Driver &d, int dwellMs)
{
    for (int slot = 0; slot < kSections.size(); ++slot) {
        if (!d.section(slot, kSections[slot]))
            continue;
        idle(dwellMs);
        if (slot == 1) {
            for (int tab = 0; d.shows(QStringLiteral("walletTab%1").arg(tab)); ++tab) {
                d.tap(QStringLiteral("walletTab%1").arg(tab));
                idle(dwellMs);
            }
            d.tap(QStringLiteral("walletTab0"));
            d.tokenSheets(dwellMs);
            for (const char *frame : {"chainsSheetFrame", "accountsSheetFrame", "marketSheetFrame"})
                d.sheet(QString::fromLatin1(frame), dwellMs);
        } else if (slot == 0) {
            for (const char *tab : {"chatTab1", "chatTab2", "chatTab0"}) {
                d.tap(QString::fromLatin1(tab));
                idle(dwellMs);
            }
        } else if (slot == 2) {
            if (d.worldLoaded(10000))
                d.game(dwellMs);
        }
    }
    if (d.tap(QStringLiteral("notifBellArea"))) {
        idle(dwellMs);
        d.close(QStringLiteral("notifSheet"));
        idle(400);
    }
}

int drive(QQuickWindow &window, const QString &state, double minutes, const QString &screenshot,
          const QString &leaveOut)
{
    Driver d(window);
    if (!d.await(QStringLiteral("unlockButton"), 60000))
        return 2;
    const bool desktop = state.startsWith(QLatin1String("desktop"));
    if (state == QLatin1String("gate") || state == QLatin1String("desktop-gate")) {
        // The locked gate as it stands.
    } else if (desktop) {
        if (!d.unlock(QStringLiteral("desktopShell"))) {
            say(QStringLiteral("could not unlock into the desktop HUD"));
            return 2;
        }
        if (state == QLatin1String("desktop-all") && !d.openAll(leaveOut)) {
            say(QStringLiteral("could not open every panel"));
            return 2;
        }
        if (state != QLatin1String("desktop") && state != QLatin1String("desktop-all")) {
            say(QStringLiteral("unknown state %1").arg(state));
            return 2;
        }
        // The map loaded and laid out under the HUD.
        const bool mapShown = waitFor([&] {
            QQuickItem *screen = d.find(QStringLiteral("desktopBrainScreen"));
            QObject *map = screen ? screen->property("model").value<QObject *>() : nullptr;
            return map && map->property("nodeCount").toInt() > 0 && map->property("scale").toDouble() != 1;
        }, 60000);
        if (!mapShown) {
            say(QStringLiteral("the brain map did not show"));
            return 2;
        }
    } else if (!d.unlock()) {
        say(QStringLiteral("could not unlock"));
        return 2;
    } else if (state == QLatin1String("world")) {
        if (!d.section(2, QStringLiteral("worldSection")) || !d.worldLoaded(60000)) {
            say(QStringLiteral("the world page did not load"));
            return 2;
        }
    } else if (state == QLatin1String("assets")) {
        if (!d.section(1, QStringLiteral("walletPanelScreen")) || !d.tap(QStringLiteral("walletTab0")))
            return 2;
    } else if (state == QLatin1String("walk")) {
        QElapsedTimer walk;
        walk.start();
        qint64 nextSample = 0;
        say(QStringLiteral("rss 0 %1").arg(residentKb()));
        const qint64 total = qint64(minutes * 60000);
        while (walk.elapsed() < total) {
            round(d, 600);
            if (walk.elapsed() >= nextSample) {
                say(QStringLiteral("rss %1 %2").arg(walk.elapsed() / 1000).arg(residentKb()));
                nextSample = walk.elapsed() + 10000;
            }
        }
        say(QStringLiteral("rss %1 %2").arg(walk.elapsed() / 1000).arg(residentKb()));
        d.section(1, QStringLiteral("walletPanelScreen"));
        d.tap(d.walletTab(QStringLiteral("SAFETY")));
        if (!d.tap(QStringLiteral("lockButton")) || !d.await(QStringLiteral("unlockButton"), 20000))
            return 2;
        idle(5000);
        say(QStringLiteral("locked-rss %1").arg(residentKb()));
    } else {
        say(QStringLiteral("unknown state %1").arg(state));
        return 2;
    }
    idle(1000);
    if (!screenshot.isEmpty())
        d.screenshot(screenshot);
    say(QStringLiteral("ready"));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    qm::prepareToolkit();
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption stateOption(QStringLiteral("state"),
                                         QStringLiteral("gate, world, assets, walk, desktop-gate, desktop or desktop-all"),
                                         QStringLiteral("state"), QStringLiteral("gate"));
    const QCommandLineOption minutesOption(QStringLiteral("minutes"), QStringLiteral("length of the walk"),
                                           QStringLiteral("minutes"), QStringLiteral("20"));
    const QCommandLineOption screenshotOption(QStringLiteral("screenshot"), QStringLiteral("picture when ready"),
                                              QStringLiteral("png"));
    const QCommandLineOption quitOption(QStringLiteral("quit"), QStringLiteral("quit once the state is reached"));
    const QCommandLineOption leaveOutOption(QStringLiteral("leave-out"), QStringLiteral("a panel closed after OPEN ALL"),
                                            QStringLiteral("id"));
    parser.addOptions({stateOption, minutesOption, screenshotOption, quitOption, leaveOutOption});
    parser.process(app);

    // The world page from the world test server on loopback; Chromium reads its flags before the
    // first web view.
    qm::test::WorldTestServer world;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", world.chromiumFlags());
    qm::Config settings = qm::Config::fromEnvironment();
    settings.worldHost = qm::test::WorldTestServer::host;
    settings.worldConnectHost = QStringLiteral("127.0.0.1");
    settings.worldConnectPort = world.port();
    const bool desktop = parser.value(stateOption).startsWith(QLatin1String("desktop"));
    // The server of the desktop's HUD: the developer check and the brain's system map, nothing else.
    std::optional<qm::test::TlsTestServer> server;
    if (desktop) {
        const QByteArray map = qm::test::realSizedBrainGraph();
        server.emplace([map](const qm::test::HttpTestRequest &request) {
            const QByteArray path = request.path.split('?').value(0);
            if (path == "/quenmark/graph")
                return qm::test::HttpTestReply::json(200, map);
            if (path == "/app/dev")
                return qm::test::HttpTestReply::json(200, R"({"dev":true,"naam":"bench"})");
            return qm::test::HttpTestReply::json(404, R"({"error":"not found"})", "Not Found");
        });
        settings.serverHost = QStringLiteral("127.0.0.1");
        settings.serverPort = server->port();
        settings.serverCertSha256 = QString::fromLatin1(
            QCryptographicHash::hash(server->certificates().server.toDer(), QCryptographicHash::Sha256).toHex());
    }
    qm::Config::setProcess(settings);
    qm::setTelefoonModus(!desktop);

    // A wallet in the private data folder, locked, so the gate asks for its password.
    qm::Wallet &wallet = qm::walletOf();
    qm::test::await(wallet.load());
    qm::test::await(wallet.restore(
        qm::SecretString(std::string("abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                                     "abandon abandon about")),
        qm::SecretString(std::string(kPassword))));
    // In the desktop mode the HUD is a developer's: the name the server last gave this address.
    if (desktop)
        qm::DevGate::_onthoud(wallet.current()->address(), QStringLiteral("bench"));
    wallet.lock();
    // The walk opens a token's sheet from ASSETS: one followed token on the wallet's own chain.
    if (parser.value(stateOption) == QLatin1String("walk")) {
        const qm::TokenInfo token(QStringLiteral("0x00000000000000000000000000000000000000a1"), QStringLiteral("Walk Token"),
                                  QStringLiteral("WALK"), 18);
        qm::Preferences::current().setStringList(QStringLiteral("quenmark_tokens"),
                                                 {QString::fromStdString(token.toJson().dump())});
    }

    QQmlApplicationEngine engine;
    QQuickWindow *window = qm::openRootWindow(engine);
    if (!window)
        return 1;
    int code = 0;
    QTimer::singleShot(0, window, [&] {
        code = drive(*window, parser.value(stateOption), parser.value(minutesOption).toDouble(),
                     parser.value(screenshotOption), parser.value(leaveOutOption));
        if (code != 0 || parser.isSet(quitOption))
            QCoreApplication::exit(code);
    });
    const int loop = app.exec();
    qm::endProcessWork();
    return code ? code : loop;
}

// Frame times of the HUD at 480 x 920: the animated HUD background alone, and the chain screen on
// its busiest panel (ACCOUNTS with 30 rows, over the background) while the chain feed ticks against
// a local relay whose height rises on every poll, so every tick cross-fades a new body. The panel
// runs twice: at a stress tick of 100 ms (each poll starts a 220 ms fade, so about three fade
// pictures overlap) and at the field's tick (ChainFeed::tik, 3 s: one fade at a time, over 1100
// frames so a run sees at least five). One iteration is one frame: the events of that moment (feed
// answers, bindings, animations) and one render of the window, the render loop's own when it drew
// during the events, else a synchronous one (grabWindow, which includes a small read-back).
// Counters: the slowest frame (max_ms), the frames over 16 ms (over_16ms), the frame that 99 % of
// frames stay under (p99_ms) and the mean frame (mean_ms). A lone slow frame with a low p99 is a
// pause of the machine (they come at random points, in the bare background too), not the screen's
// work. The panel's frames start at a display's pace (60 a second), so a run sees the same number of
// polls and cross-fades however fast its frames are; polls and fades say how many it saw.
//
// Run under the platform to measure: QT_QPA_PLATFORM=offscreen (software renderer, the default) or,
// in an X server (xvfb-run), QT_QPA_PLATFORM=xcb for the OpenGL path with the glows; without a GPU
// that path runs on Mesa's llvmpipe, which draws on the CPU (QSG_RENDER_LOOP=basic keeps the render
// on this thread, where the frame is timed).

#include "app/chain_feed.h"
#include "chain_screen_model.h"
#include "config/config.h"
#include "services/api_service.h"
#include "shell/app_window.h"
#include "widgets/fonts.h"

#include "frames.h"
#include "http_test_server.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <numeric>

namespace {

using namespace std::chrono_literals;

std::unique_ptr<QQuickWindow> open(QQmlEngine &engine, const QByteArray &items)
{
    const QByteArray text = "import QtQuick\nimport QtQuick.Window\nimport QuenMark\nWindow {\n width: 480\n height: 920\n"
                            " color: OrvaneTheme.pageBackground\n visible: true\n"
        + items + "\n}\n";
    QQmlComponent component(&engine);
    component.setData(text, QUrl(QStringLiteral("qrc:/bench/Scene.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
    if (!window)
        qFatal("%s", qPrintable(component.errorString()));
    QElapsedTimer wait;
    wait.start();
    while (!window->isExposed() && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return window;
}

// One frame: the events due now, then the window's render. The render loop draws during the events
// when the window asked for an update; only when it did not is the render forced (grabWindow, which
// adds a small read-back), so a frame is never drawn twice.
class Frames {
public:
    explicit Frames(QQuickWindow &window) : _window(window)
    {
        QObject::connect(&window, &QQuickWindow::afterRendering, &window, [this] { ++_renders; }, Qt::DirectConnection);
    }

    double next()
    {
        QElapsedTimer timer;
        timer.start();
        const int before = _renders;
        QCoreApplication::processEvents();
        if (_renders == before)
            _window.grabWindow();
        return timer.nsecsElapsed() / 1e6;
    }

private:
    QQuickWindow &_window;
    int _renders = 0;
};

void report(benchmark::State &state, const std::vector<double> &frames)
{
    if (frames.empty())
        return;
    state.counters["max_ms"] = *std::max_element(frames.begin(), frames.end());
    state.counters["over_16ms"] = static_cast<double>(std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 16.0; }));
    state.counters["mean_ms"] = std::accumulate(frames.begin(), frames.end(), 0.0) / static_cast<double>(frames.size());
    std::vector<double> sorted = frames;
    const auto p99 = sorted.begin() + static_cast<std::ptrdiff_t>(static_cast<double>(sorted.size() - 1) * 0.99);
    std::nth_element(sorted.begin(), p99, sorted.end());
    state.counters["p99_ms"] = *p99;
}

void BM_HudBackground(benchmark::State &state)
{
    qm::bench::bareHudBackground(state);
}
BENCHMARK(BM_HudBackground)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1200);

// The relay's snapshot: 30 accounts (some contracts), 20 blocks, the height rising on every poll.
QByteArray snapshot(std::int64_t height)
{
    nlohmann::json accounts = nlohmann::json::array();
    for (int i = 0; i < 30; ++i) {
        char address[43];
        std::snprintf(address, sizeof address, "0x%040x", 0x1f9090 + i * 7919);
        nlohmann::json account = {{"address", address}, {"balance", "0x14d1120d7b160000"}};
        if (i % 4 == 1) {
            account["codeSize"] = 1200 + i;
            account["storageSlots"] = i % 5;
        }
        accounts.push_back(account);
    }
    nlohmann::json blocks = nlohmann::json::array();
    for (int i = 0; i < 20; ++i) {
        blocks.push_back({{"number", height - i},
                          {"hash", "0x5f2a9c01e4d3b2a1908f7e6d5c4b3a2910f8e7d6c5b4a39281706f5e4da0b1c2"},
                          {"transactions", nlohmann::json::array({"0x1"})},
                          {"gasUsed", "0x5208"}});
    }
    const nlohmann::json doc = {{"online", true},
                                {"status", {{"chainId", 79791}, {"height", height}, {"pending", 1}, {"totalGasUsed", 123456}}},
                                {"accounts", accounts},
                                {"blocks", blocks}};
    return QByteArray::fromStdString(doc.dump());
}

// The busiest panel's frames while the feed polls every `interval`.
void busiestPanel(benchmark::State &state, std::chrono::milliseconds interval)
{
    const quint16 closed = qm::test::closedPort();

    std::int64_t height = 48000;
    qm::test::HttpTestServer relay([&height](const qm::test::HttpTestRequest &request) {
        if (request.path.startsWith("/quenmark/snapshot"))
            return qm::test::HttpTestReply::json(200, snapshot(++height));
        return qm::test::HttpTestReply::json(404, R"({"error":"not found"})");
    });
    qm::Config c = qm::Config::defaults();
    c.localHost = QStringLiteral("127.0.0.1");
    c.nodePort = closed;
    c.healthPort = closed;
    c.serverPort = closed;
    c.socksPort = closed;
    c.relayUrl = QStringLiteral("http://127.0.0.1:%1").arg(relay.port());
    qm::Config::Override config(c);

    qm::ChainFeed feed(std::make_shared<qm::ApiService>(QStringLiteral("127.0.0.1")), interval);
    QQmlEngine engine;
    qm::prepareQmlEngine(engine);
    auto window = open(engine, "HudBackground { anchors.fill: parent\n"
                               " ChainScreen { anchors.fill: parent; followRoot: false } }");
    QObject *screen = window->findChild<QObject *>(QStringLiteral("chainScreen"));
    screen->setProperty("feed", QVariant::fromValue<QObject *>(&feed));
    auto *model = qobject_cast<qm::ChainScreenModel *>(screen->property("model").value<QObject *>());
    model->select(3);
    feed.start();
    // Until the first answer is on show.
    Frames frames(*window);
    QElapsedTimer wait;
    wait.start();
    while (feed.loading() && wait.elapsed() < 10000)
        frames.next();

    const int fadesBefore = model->fades();
    std::vector<double> times;
    const std::int64_t start = height;
    for (auto _ : state) {
        const double ms = frames.next();
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        // Until the next frame of a 60 Hz display; what arrives meanwhile is that frame's work.
        if (ms < 1000.0 / 60)
            QThread::usleep(static_cast<unsigned long>((1000.0 / 60 - ms) * 1000));
    }
    feed.dispose();
    state.counters["polls"] = static_cast<double>(height - start);
    state.counters["fades"] = static_cast<double>(model->fades() - fadesBefore);
    report(state, times);
}

// Stress: a poll every 100 ms, so the 220 ms fades overlap.
void BM_BusiestPanelWhileTheFeedTicks(benchmark::State &state)
{
    busiestPanel(state, 100ms);
}
BENCHMARK(BM_BusiestPanelWhileTheFeedTicks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);

// The field: a poll every 3 s; 1100 paced frames (over 18 s) see at least five polls and fades.
void BM_BusiestPanelAtTheFieldTick(benchmark::State &state)
{
    busiestPanel(state, qm::ChainFeed::tik);
}
BENCHMARK(BM_BusiestPanelAtTheFieldTick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1100);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qm::registerFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

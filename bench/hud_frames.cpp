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
// The desktop shell runs at its own size (1560 x 960) beside the bare background at that size: ten
// tiles right after open-all, gliding to their packed places while the feed ticks every 100 ms.
//
// Run under the platform to measure: QT_QPA_PLATFORM=offscreen (software renderer, the default) or,
// in an X server (xvfb-run), QT_QPA_PLATFORM=xcb for the OpenGL path with the glows; without a GPU
// that path runs on Mesa's llvmpipe, which draws on the CPU (QSG_RENDER_LOOP=basic keeps the render
// on this thread, where the frame is timed).

#include "app/chain_feed.h"
#include "chain_screen_model.h"
#include "desktop_shell_state.h"
#include "config/config.h"
#include "platform/app_folder.h"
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
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <numeric>

namespace {

using namespace std::chrono_literals;

// The window around `items`, once it is on show.
std::unique_ptr<QQuickWindow> open(QQmlEngine &engine, const QByteArray &items, QSize size = {480, 920})
{
    std::unique_ptr<QQuickWindow> window = qm::bench::build(engine, items, size);
    QElapsedTimer wait;
    wait.start();
    while (!window->isExposed() && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return window;
}

// One frame at a time (bench/frames.h): the events due now, then the window's render, the render
// loop's own when it drew during the events, else a forced one, so a frame is never drawn twice.
class Frames {
public:
    explicit Frames(QQuickWindow &window) : _window(window)
    {
        QObject::connect(&window, &QQuickWindow::afterRendering, &window, [this] { ++_renders; }, Qt::DirectConnection);
    }

    double next() { return qm::bench::frame(_window, _renders); }

private:
    QQuickWindow &_window;
    int _renders = 0;
};

using qm::bench::report;

// Frames until the feed's first answer is on show.
void untilFirstAnswer(Frames &frames, const qm::ChainFeed &feed)
{
    QElapsedTimer wait;
    wait.start();
    while (feed.loading() && wait.elapsed() < 10000)
        frames.next();
}

// One frame per iteration at a display's pace (60 a second): what arrives until the next frame is
// that frame's work. Reports the counters.
void pacedFrames(benchmark::State &state, Frames &frames)
{
    std::vector<double> times;
    for (auto _ : state) {
        const double ms = frames.next();
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        if (ms < 1000.0 / 60)
            QThread::usleep(static_cast<unsigned long>((1000.0 / 60 - ms) * 1000));
    }
    report(state, times);
}

void BM_HudBackground(benchmark::State &state)
{
    qm::bench::bareHudBackground(state);
}
BENCHMARK(BM_HudBackground)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1200);

// The bare background at the desktop's size, the floor of the desktop shell below.
void BM_HudBackgroundDesktop(benchmark::State &state)
{
    qm::bench::bareHudBackground(state, {1560, 960});
}
BENCHMARK(BM_HudBackgroundDesktop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);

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

// The local relay, its height rising on every poll, and every other peer on loopback where nothing
// answers (the agent too).
struct RisingRelay {
    std::int64_t height = 48000;
    qm::test::HttpTestServer server{[this](const qm::test::HttpTestRequest &request) {
        if (request.path.startsWith("/quenmark/snapshot"))
            return qm::test::HttpTestReply::json(200, snapshot(++height));
        return qm::test::HttpTestReply::json(404, R"({"error":"not found"})");
    }};
    qm::Config config() const
    {
        const quint16 closed = qm::test::closedPort();
        qm::Config c = qm::bench::loopbackConfig(closed, server.port());
        c.agentPort = closed;
        return c;
    }
};

// The busiest panel's frames while the feed polls every `interval`.
void busiestPanel(benchmark::State &state, std::chrono::milliseconds interval)
{
    RisingRelay relay;
    qm::Config::Override config(relay.config());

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
    Frames frames(*window);
    untilFirstAnswer(frames, feed);

    const int fadesBefore = model->fades();
    const std::int64_t start = relay.height;
    pacedFrames(state, frames);
    feed.dispose();
    state.counters["polls"] = static_cast<double>(relay.height - start);
    state.counters["fades"] = static_cast<double>(model->fades() - fadesBefore);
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

// The desktop shell at 1560 x 960 right after open-all: ten tiles appear in the middle, are measured
// and glide (480 ms) to their packed places, while the chain feed polls every `interval` and every
// tile over the feed renews its body. Paced at 60 frames a second like the panel above, over 4 s
// (the glide, the 2 s repack timer's next pass and the frames after); "changes" counts the shell
// state's changes the run saw. Open-all with the frame that builds the ten panels comes first and
// is reported apart (build_ms): the counters are the frames after it. The layout file goes to a
// folder of the run's own.
void desktopOpenAll(benchmark::State &state, std::chrono::milliseconds interval)
{
    QTemporaryDir folder;
    qm::AppFolder::Override appFolder(folder.path());
    RisingRelay relay;
    qm::Config::Override config(relay.config());

    qm::ChainFeed feed(std::make_shared<qm::ApiService>(QStringLiteral("127.0.0.1")), interval);
    QQmlEngine engine;
    qm::prepareQmlEngine(engine);
    auto window = open(engine, "DesktopShell { objectName: \"desktop\"; anchors.fill: parent }", {1560, 960});
    QObject *shell = window->findChild<QObject *>(QStringLiteral("desktop"));
    shell->setProperty("feed", QVariant::fromValue<QObject *>(&feed));
    auto *model = qobject_cast<qm::DesktopShellState *>(shell->property("model").value<QObject *>());
    feed.start();
    Frames frames(*window);
    untilFirstAnswer(frames, feed);

    int changes = 0;
    QObject::connect(model, &qm::DesktopShellState::changed, model, [&changes] { ++changes; });
    const std::int64_t start = relay.height;
    // Open-all and the frame after it build the ten panels: that is no glide frame, so it is
    // reported on its own (build_ms) and left out of the frame counters.
    QElapsedTimer building;
    building.start();
    model->_openAllArranged();
    frames.next();
    const double build = building.nsecsElapsed() / 1e6;
    pacedFrames(state, frames);
    state.counters["build_ms"] = build;
    feed.dispose();
    state.counters["polls"] = static_cast<double>(relay.height - start);
    state.counters["changes"] = changes;
    state.counters["open"] = static_cast<double>(model->property("open").toStringList().size());
}

// Stress: a poll every 100 ms.
void BM_DesktopOpenAllWhileTheFeedTicks(benchmark::State &state)
{
    desktopOpenAll(state, 100ms);
}
BENCHMARK(BM_DesktopOpenAllWhileTheFeedTicks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(240);

// The field's tick (3 s): at most two polls in the run, so the frames are mostly the glide's.
void BM_DesktopOpenAllAtTheFieldTick(benchmark::State &state)
{
    desktopOpenAll(state, qm::ChainFeed::tik);
}
BENCHMARK(BM_DesktopOpenAllAtTheFieldTick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(240);

} // namespace

int main(int argc, char **argv)
{
    return qm::bench::runFrameBenchmarks(argc, argv);
}

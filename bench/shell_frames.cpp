// The phone shell's frames at 480 x 920 (QT_QPA_PLATFORM as for hud_frames.cpp):
// - the first frame: from building the window to its first render, for a bare HUD-background
//   window and for the locked shell (top bar, status bar, wallet gate) in the same program;
// - the unlocked shell on WORLD while the middle button's disc pulses and the chain feed ticks
//   against a local relay whose height rises on every poll (100 ms stress and the field's 3 s),
//   paced at 60 frames a second, counted as the HUD bench counts: max_ms, over_16ms, p99_ms,
//   mean_ms. The server is a closed port, so the root notifier shows OFFLINE.
// The wallet, its vault and the preferences live in memory for the run.

#include "app/chain_feed.h"
#include "app/orvane_provider.h"
#include "app/stores.h"
#include "config/config.h"
#include "platform/dpapi.h"
#include "platform/preferences.h"
#include "services/api_service.h"
#include "shell/app_window.h"
#include "wallet/wallet.h"
#include "widgets/fonts.h"

#include "await.h"
#include "frames.h"
#include "http_test_server.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <QtWebEngineQuick>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <numeric>

namespace {

using namespace std::chrono_literals;

using qm::bench::build;
using qm::bench::frame;
using qm::bench::report;

QByteArray snapshot(std::int64_t height)
{
    const nlohmann::json doc = {{"online", true},
                                {"status", {{"chainId", 79791}, {"height", height}, {"pending", 1}}},
                                {"accounts", nlohmann::json::array()},
                                {"blocks", nlohmann::json::array()}};
    return QByteArray::fromStdString(doc.dump());
}

// Everything the shell reaches, on loopback and in memory.
struct World {
    quint16 closed = qm::test::closedPort();
    std::int64_t height = 48000;
    qm::test::HttpTestServer relay{[this](const qm::test::HttpTestRequest &request) {
        if (request.path.startsWith("/quenmark/snapshot"))
            return qm::test::HttpTestReply::json(200, snapshot(++height));
        return qm::test::HttpTestReply::json(404, R"({"error":"not found"})");
    }};
    qm::MemoryPreferences prefs;
    qm::Preferences::Override usePrefs{prefs};
    qm::GeenDpapi noProtection;
    qm::Dpapi::Override useDpapi{noProtection};
    std::optional<qm::Config::Override> config;
    std::unique_ptr<qm::OrvaneProvider> root;

    World()
    {
        config.emplace(qm::bench::loopbackConfig(closed, relay.port()));
        qm::Stores::reset();
        root = std::make_unique<qm::OrvaneProvider>(std::chrono::hours(1));
    }
    ~World()
    {
        root->dispose();
        root.reset();
        qm::Stores::reset();
    }
};

// From building the window to its first render.
void firstFrame(benchmark::State &state, const QByteArray &items)
{
    World world;
    for (auto _ : state) {
        QQmlEngine engine;
        qm::prepareQmlEngine(engine);
        engine.rootContext()->setContextProperty(QStringLiteral("benchRoot"), world.root.get());
        QElapsedTimer timer;
        timer.start();
        auto window = build(engine, items);
        int renders = 0;
        QObject::connect(window.get(), &QQuickWindow::afterRendering, window.get(), [&renders] { ++renders; },
                         Qt::DirectConnection);
        while (renders == 0 && timer.elapsed() < 10000)
            frame(*window, renders);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
}

void BM_FirstFrameHudBackground(benchmark::State &state)
{
    firstFrame(state, "HudBackground { anchors.fill: parent }");
}
BENCHMARK(BM_FirstFrameHudBackground)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FirstFrameLockedShell(benchmark::State &state)
{
    firstFrame(state, "Shell { anchors.fill: parent; root: benchRoot }");
}
BENCHMARK(BM_FirstFrameLockedShell)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The unlocked shell on WORLD: the disc pulses, the feed ticks every `interval`.
void unlockedShell(benchmark::State &state, std::chrono::milliseconds interval)
{
    World world;
    qm::Wallet &wallet = qm::walletOf();
    qm::test::await(wallet.load());
    qm::test::await(wallet.restore(
        qm::SecretString(std::string("abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                                     "abandon abandon about")),
        qm::SecretString(std::string("correct horse"))));
    qm::ChainFeed feed(world.root->api(), interval);
    QQmlEngine engine;
    qm::prepareQmlEngine(engine);
    engine.rootContext()->setContextProperty(QStringLiteral("benchRoot"), world.root.get());
    engine.rootContext()->setContextProperty(QStringLiteral("benchFeed"), &feed);
    auto window = build(engine, "Shell { anchors.fill: parent; root: benchRoot; feed: benchFeed }");
    int renders = 0;
    QObject::connect(window.get(), &QQuickWindow::afterRendering, window.get(), [&renders] { ++renders; },
                     Qt::DirectConnection);
    feed.start();
    QElapsedTimer wait;
    wait.start();
    while ((feed.loading() || world.root->connecting()) && wait.elapsed() < 15000)
        frame(*window, renders);

    std::vector<double> times;
    const std::int64_t start = world.height;
    for (auto _ : state) {
        const double ms = frame(*window, renders);
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        if (ms < 1000.0 / 60)
            QThread::usleep(static_cast<unsigned long>((1000.0 / 60 - ms) * 1000));
    }
    feed.dispose();
    window.reset();
    state.counters["polls"] = static_cast<double>(world.height - start);
    report(state, times);
}

void BM_UnlockedShellWhileTheFeedTicks(benchmark::State &state)
{
    unlockedShell(state, 100ms);
}
BENCHMARK(BM_UnlockedShellWhileTheFeedTicks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);

void BM_UnlockedShellAtTheFieldTick(benchmark::State &state)
{
    unlockedShell(state, qm::ChainFeed::tik);
}
BENCHMARK(BM_UnlockedShellAtTheFieldTick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1100);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The WORLD section holds a web view.
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    qm::registerFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The wallet panel's frames at 480 x 920 (QT_QPA_PLATFORM as for hud_frames.cpp), on the own
// chain with the wallet open, paced at 60 frames a second and counted as the HUD bench counts
// (max_ms, over_16ms, p99_ms, mean_ms):
// - a tab switch every 20 frames (the body's 180 ms cross-fade),
// - an account switch every 20 frames (header, balance cleared and asked again),
// - a balance refresh every 30 frames, landing from a local relay (the local node is a closed
//   port, so every call goes to the relay, which answers at once).
// The wallet, its vault and the preferences live in memory for the run.

#include "app/orvane_provider.h"
#include "app/stores.h"
#include "config/config.h"
#include "platform/dpapi.h"
#include "platform/preferences.h"
#include "platform/sleutelbos.h"
#include "services/api_service.h"
#include "wallet/wallet.h"
#include "wallet/wallet_panel_state.h"
#include "widgets/fonts.h"

#include "await.h"
#include "frames.h"
#include "http_test_server.h"

#include <QGuiApplication>
#include <QQmlContext>
#include <QQuickItem>
#include <QThread>
#include <nlohmann/json.hpp>

#include <functional>

namespace {

using qm::bench::build;
using qm::bench::frame;
using qm::bench::report;

// The relay: a JSON-RPC answer for every call (a balance of 1.5 coins, block 1000 for the rest).
qm::test::HttpTestReply answer(const qm::test::HttpTestRequest &request)
{
    const auto body = nlohmann::json::parse(request.body.toStdString(), nullptr, false);
    const auto reply = [](const nlohmann::json &call) {
        const std::string method = call.value("method", "");
        nlohmann::json result = method == "eth_getBalance" ? nlohmann::json("0x14d1120d7b160000") : nlohmann::json("0x3e8");
        return nlohmann::json{{"jsonrpc", "2.0"}, {"id", call.value("id", nlohmann::json(1))}, {"result", result}};
    };
    if (body.is_array()) {
        nlohmann::json all = nlohmann::json::array();
        for (const auto &call : body)
            all.push_back(reply(call));
        return qm::test::HttpTestReply::json(200, QByteArray::fromStdString(all.dump()));
    }
    if (body.is_object())
        return qm::test::HttpTestReply::json(200, QByteArray::fromStdString(reply(body).dump()));
    return qm::test::HttpTestReply::json(404, R"({"error":"not found"})");
}

struct World {
    quint16 closed = qm::test::closedPort();
    qm::test::HttpTestServer relay{answer};
    qm::MemoryPreferences prefs;
    qm::Preferences::Override usePrefs{prefs};
    qm::GeenDpapi noProtection;
    qm::Dpapi::Override useDpapi{noProtection};
    qm::GeenSleutelbos noKeyring;
    qm::Sleutelbos::Override useKeyring{noKeyring};
    std::optional<qm::Config::Override> config;
    std::unique_ptr<qm::OrvaneProvider> root;

    World()
    {
        config.emplace(qm::bench::loopbackConfig(closed, relay.port()));
        qm::Stores::reset();
        root = std::make_unique<qm::OrvaneProvider>(std::chrono::hours(1));
        qm::Wallet &wallet = qm::walletOf();
        qm::test::await(wallet.load());
        qm::test::await(wallet.restore(
            qm::SecretString(std::string("abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                                         "abandon abandon about")),
            qm::SecretString(std::string("correct horse"))));
        qm::test::await(wallet.addAccount());
        wallet.select(0);
    }
    ~World()
    {
        root->dispose();
        root.reset();
        qm::Stores::reset();
    }
};

// The open panel; `every` frames, `step` runs once.
void panelFrames(benchmark::State &state, int every, const std::function<void(qm::WalletPanelState &, int)> &step)
{
    World world;
    QQmlEngine engine;
    qm::prepareQmlEngine(engine);
    engine.rootContext()->setContextProperty(QStringLiteral("benchRoot"), world.root.get());
    auto window = build(engine, "WalletPanel { objectName: \"panel\"; anchors.fill: parent; root: benchRoot }");
    auto *panel = window->findChild<QQuickItem *>(QStringLiteral("panel"));
    auto *model = qobject_cast<qm::WalletPanelState *>(panel->property("model").value<QObject *>());
    if (!model)
        qFatal("no wallet panel state");
    int renders = 0;
    QObject::connect(window.get(), &QQuickWindow::afterRendering, window.get(), [&renders] { ++renders; },
                     Qt::DirectConnection);
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 1500)
        frame(*window, renders);

    std::vector<double> times;
    int n = 0;
    int steps = 0;
    for (auto _ : state) {
        if (++n % every == 0)
            step(*model, steps++);
        const double ms = frame(*window, renders);
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        if (ms < 1000.0 / 60)
            QThread::usleep(static_cast<unsigned long>((1000.0 / 60 - ms) * 1000));
    }
    window.reset();
    state.counters["steps"] = steps;
    report(state, times);
}

void BM_TabSwitch(benchmark::State &state)
{
    panelFrames(state, 20, [](qm::WalletPanelState &model, int i) {
        model.selectTab((i + 1) % int(model.tabsNu().size()));
    });
}
BENCHMARK(BM_TabSwitch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);

void BM_AccountSwitch(benchmark::State &state)
{
    panelFrames(state, 20, [](qm::WalletPanelState &model, int i) { model.selectAccount((i + 1) % 2); });
}
BENCHMARK(BM_AccountSwitch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);

void BM_RefreshLanding(benchmark::State &state)
{
    panelFrames(state, 30, [](qm::WalletPanelState &model, int) { model.refresh(); });
}
BENCHMARK(BM_RefreshLanding)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);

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

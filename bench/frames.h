#pragma once
// What the frame benchmarks share: a window of the phone's size around some QML, one frame
// (events, then one render), and the counters every frame bench reports (max_ms, over_16ms,
// p99_ms, mean_ms).

#include "config/config.h"
#include "shell/app_window.h"
#include "widgets/fonts.h"

#include "loopback_config.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

namespace qm::bench {

// Every host and port on loopback: the node, health, server and SOCKS ports at `closed` (nothing
// answers there), the relay at `relayPort`.
inline Config loopbackConfig(quint16 closed, quint16 relayPort)
{
    Config c = test::closedLoopbackConfig(closed);
    c.relayUrl = QStringLiteral("http://127.0.0.1:%1").arg(relayPort);
    // The WORLD section's page: a name that never resolves (RFC 2606), so the page shows its
    // error panel without reaching out.
    c.worldHost = QStringLiteral("world.invalid");
    return c;
}

// The phone's size unless `size` says otherwise (the desktop shell draws at 1560 x 960).
inline std::unique_ptr<QQuickWindow> build(QQmlEngine &engine, const QByteArray &items, QSize size = {480, 920})
{
    const QByteArray text = "import QtQuick\nimport QtQuick.Window\nimport QuenMark\nWindow {\n width: "
        + QByteArray::number(size.width()) + "\n height: " + QByteArray::number(size.height())
        + "\n color: OrvaneTheme.pageBackground\n visible: true\n" + items + "\n}\n";
    QQmlComponent component(&engine);
    component.setData(text, QUrl(QStringLiteral("qrc:/bench/Scene.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
    if (!window)
        qFatal("%s", qPrintable(component.errorString()));
    return window;
}

// Events, then one render: the render loop's own when it drew, else a forced one.
inline double frame(QQuickWindow &window, int &renders)
{
    QElapsedTimer timer;
    timer.start();
    const int before = renders;
    QCoreApplication::processEvents();
    if (renders == before)
        window.grabWindow();
    return timer.nsecsElapsed() / 1e6;
}

inline void report(benchmark::State &state, const std::vector<double> &frames)
{
    if (frames.empty())
        return;
    state.counters["max_ms"] = *std::max_element(frames.begin(), frames.end());
    state.counters["over_16ms"] =
        static_cast<double>(std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 16.0; }));
    state.counters["mean_ms"] = std::accumulate(frames.begin(), frames.end(), 0.0) / static_cast<double>(frames.size());
    std::vector<double> sorted = frames;
    const auto p99 = sorted.begin() + static_cast<std::ptrdiff_t>(static_cast<double>(sorted.size() - 1) * 0.99);
    std::nth_element(sorted.begin(), p99, sorted.end());
    state.counters["p99_ms"] = *p99;
}

// The bare HUD background (at the phone's size unless `size` says otherwise), its 18 s drift
// stepped as at 60 frames a second: the floor every screen's frames stand beside in the same
// program (one iteration is one frame).
inline void bareHudBackground(benchmark::State &state, QSize size = {480, 920})
{
    QQmlEngine engine;
    prepareQmlEngine(engine);
    std::unique_ptr<QQuickWindow> window =
        build(engine, "HudBackground { objectName: \"hud\"; anchors.fill: parent; animated: false }", size);
    QObject *hud = window->findChild<QObject *>(QStringLiteral("hud"));
    int renders = 0;
    QObject::connect(window.get(), &QQuickWindow::afterRendering, window.get(), [&renders] { ++renders; },
                     Qt::DirectConnection);
    std::vector<double> times;
    double phase = 0;
    for (auto _ : state) {
        phase = std::fmod(phase + 1.0 / 1080.0, 1.0);
        hud->setProperty("phase", phase);
        const double ms = frame(*window, renders);
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    report(state, times);
}

// The main of a frame benchmark: the offscreen platform unless another is set, the application's
// fonts, then the benchmarks.
inline int runFrameBenchmarks(int argc, char **argv)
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

} // namespace qm::bench

// The brain screen's frames at 480 x 920 (QT_QPA_PLATFORM as for hud_frames.cpp), counted with
// frames.h (max_ms, over_16ms, p99_ms, mean_ms; the target is a p99 under 16 ms):
// - at rest: the map of 60 nodes a developer sees on WORLD → BRAIN, firing at random every 2.6 s;
//   mean_ms is the cost of each frame the screen asks for while it is shown;
// - busy: 300 nodes zoomed so that every label is drawn, 100 pulses kept in flight;
// - busy while a 1000-node layout runs on the layout thread.
// The frames are paced at 60 a second, as a display would ask for them.

#include "brain_graph.h"
#include "brain_screen_state.h"
#include "graph_painter.h"

#include "frames.h"

#include <QFuture>
#include <QPainter>
#include <QQuickItem>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <random>

namespace {

using qm::bench::build;
using qm::bench::frame;
using qm::bench::report;

// A laid-out map of `count` nodes, about two edges a node.
std::pair<std::vector<qm::GraphNode>, std::vector<qm::GraphEdge>> laidOutMap(int count)
{
    std::mt19937 gen{unsigned(count)};
    nlohmann::ordered_json nodes = nlohmann::ordered_json::array();
    nlohmann::ordered_json edges = nlohmann::ordered_json::array();
    for (int i = 0; i < count; ++i) {
        nodes.push_back({{"id", i}, {"label", "module " + std::to_string(i)}, {"cat", i % 8}, {"r", i % 20 == 0 ? 9 : 4}});
        if (i > 0)
            edges.push_back({{"s", i}, {"t", int(gen() % unsigned(i))}});
        if (i % 2 == 0 && i > 2)
            edges.push_back({{"s", i}, {"t", int(gen() % unsigned(i))}});
    }
    qm::GraphDocument graph = qm::readGraph(nlohmann::ordered_json{{"nodes", nodes}, {"edges", edges}});
    if (count <= 300)
        qm::applySimPoints(graph.nodes, *qm::_sim(qm::simPoints(graph.nodes), graph.edges, qm::Cfg{}));
    return {std::move(graph.nodes), std::move(graph.edges)};
}

struct Screen {
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    qm::BrainScreenState *brain = nullptr;
    int renders = 0;

    explicit Screen(int count)
    {
        qm::prepareQmlEngine(engine);
        window = build(engine, "BrainScreen { objectName: \"brain\"; anchors.fill: parent }");
        QObject::connect(window.get(), &QQuickWindow::afterRendering, window.get(), [this] { ++renders; },
                         Qt::DirectConnection);
        auto *screen = window->findChild<QQuickItem *>(QStringLiteral("brain"));
        brain = qobject_cast<qm::BrainScreenState *>(screen->property("model").value<QObject *>());
        auto [nodes, edges] = laidOutMap(count);
        brain->_setMap(std::move(nodes), std::move(edges));
        for (int i = 0; i < 10; ++i)
            frame(*window, renders);
        brain->fit();
    }

    // One frame at a display's pace.
    double next()
    {
        const double ms = frame(*window, renders);
        if (ms < 1000.0 / 60)
            QThread::usleep(static_cast<unsigned long>((1000.0 / 60 - ms) * 1000));
        return ms;
    }
};

void BM_BrainAtRest(benchmark::State &state)
{
    Screen screen(60);
    std::vector<double> times;
    for (auto _ : state) {
        const double ms = screen.next();
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["renders"] = screen.renders;
    report(state, times);
}
BENCHMARK(BM_BrainAtRest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);

void busy(benchmark::State &state, bool withLayout)
{
    Screen screen(300);
    // Zoomed in until every node's radius passes 5 pixels, so every label is drawn.
    screen.brain->gestureStart(QPointF());
    screen.brain->gestureUpdate(QPointF(), 1.6 / screen.brain->scale());
    std::mt19937 gen(7);
    std::atomic<bool> stop{false};
    auto [bigNodes, bigEdges] = laidOutMap(withLayout ? 1000 : 3);
    QFuture<void> layout;
    int layouts = 0;
    std::vector<double> times;
    std::size_t most = 0;
    for (auto _ : state) {
        if (withLayout && (layout.isCanceled() || layout.isFinished())) {
            auto work = [points = qm::simPoints(bigNodes), edges = bigEdges, &stop] {
                qm::_sim(points, edges, qm::Cfg{}, &stop);
            };
            layout = QtConcurrent::run(&qm::layoutPool(), std::move(work));
            ++layouts;
        }
        while (screen.brain->inFlight().size() < 100)
            screen.brain->_fireNode(int(gen() % 300));
        most = std::max(most, screen.brain->inFlight().size());
        const double ms = screen.next();
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    stop = true;
    qm::layoutPool().waitForDone();
    state.counters["pulses_max"] = double(most);
    state.counters["layouts_started"] = layouts;
    report(state, times);
}

void BM_BrainBusy(benchmark::State &state) { busy(state, false); }
BENCHMARK(BM_BrainBusy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);

void BM_BrainBusyWhileLayingOut(benchmark::State &state) { busy(state, true); }
BENCHMARK(BM_BrainBusyWhileLayingOut)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);

} // namespace

// The painter alone, into an image of the map area's size: 300 nodes with labels and 100 pulses,
// with the ring (first arg 1) or without (0), labels on (second arg 1) or off (0).
void BM_BrainPaint(benchmark::State &state)
{
    auto [nodes, edges] = laidOutMap(300);
    std::mt19937 gen(9);
    std::vector<qm::Pulse> pulses;
    for (int i = 0; i < 100; ++i)
        pulses.push_back({edges[std::size_t(i)].s, edges[std::size_t(i)].t, (i % 10) / 10.0 + 0.05, nodes[std::size_t(i)].color, 0.01});
    for (int i = 0; i < 60; ++i)
        nodes[std::size_t(gen() % 300)].glow = 0.8;
    qm::GraphPainter painter;
    QImage image(QSize(480, 920 - 46), QImage::Format_ARGB32_Premultiplied);
    qm::GraphPainter::Frame frame;
    frame.nodes = &nodes;
    frame.edges = &edges;
    frame.pulses = &pulses;
    frame.generation = 1;
    frame.cfg.ring = state.range(0) != 0;
    frame.cfg.labels = state.range(1) != 0;
    const auto fit = qm::_fitToView(nodes, image.size());
    frame.scale = 1.6;
    frame.pan = fit->pan * (1.6 / fit->scale);
    int i = 0;
    for (auto _ : state) {
        frame.beat = (i % 96) / 96.0;
        frame.spin = (i % 2400) / 2400.0;
        ++i;
        QPainter p(&image);
        painter.paintFrame(p, image.size(), frame);
    }
}
BENCHMARK(BM_BrainPaint)->Args({1, 1})->Args({0, 1})->Args({1, 0})->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return qm::bench::runFrameBenchmarks(argc, argv);
}

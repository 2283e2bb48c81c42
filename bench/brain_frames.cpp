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

#include "brain_graph_document.h"

#include "frames.h"

#include <QFuture>
#include <QPainter>
#include <QQuickItem>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <ctime>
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

// The painter alone at the desktop map's size (1480 x 906), fitted, every node lit, the first one
// selected, a pulse on each edge (up to the screen's most): the demo's map of the server's size
// (first arg 0, laid out), and documents within the caps that once took seconds a frame, at the
// largest node size: 200 (1) or 2000 (2) nodes of radius 32 on one point with long labels, 2000 on
// two points with 10,000 edges (3); the demo's map whose selected node has a label of 8 M
// characters (4). Second arg 1: every frame draws the still part (nodes, edges,
// labels) anew, as after a new map, view or selection; 0: only what moves. The goal is under
// 50 ms a frame for every document, about 10 ms for the demo's map; cpu_ms is the process's
// processor time a frame (the raster engine draws large shapes on its thread pool).
void BM_BrainPaintDocument(benchmark::State &state)
{
    using J = nlohmann::ordered_json;
    const int kind = int(state.range(0));
    const QSize area(1480, 906);
    J doc;
    if (kind == 0 || kind == 4) {
        doc = J::parse(qm::test::realSizedBrainGraph().toStdString());
        if (kind == 4)
            doc["nodes"][0]["label"] = "L" + std::string(8 << 20, 'x');
    } else {
        const int count = kind == 1 ? 200 : 2000;
        doc = {{"nodes", J::array()}, {"edges", J::array()}, {"layout", "grouped"}};
        for (int i = 0; i < count; ++i)
            doc["nodes"].push_back({{"id", i}, {"x", kind == 3 ? (i % 2 ? -300 : 300) : 0}, {"y", 0}, {"r", 32},
                                    {"label", std::string(80, char('a' + i % 26))}});
        const int edgeCount = kind == 1 ? 0 : kind == 2 ? 1999 : 10000;
        for (int i = 1; i < count && int(doc["edges"].size()) < edgeCount; ++i)
            doc["edges"].push_back({{"s", 0}, {"t", i}});
        for (int k = 0; int(doc["edges"].size()) < edgeCount; ++k)
            if ((k * 7 - k * 13 - 1) % 2)
                doc["edges"].push_back({{"s", (k * 7) % count}, {"t", (k * 13 + 1) % count}});
    }
    qm::GraphDocument graph = qm::readGraph(doc);
    if (!graph.grouped)
        qm::applySimPoints(graph.nodes, *qm::_sim(qm::simPoints(graph.nodes), graph.edges, qm::Cfg{}));
    const auto fit = qm::_fitToView(graph.nodes, QSizeF(area));
    for (qm::GraphNode &node : graph.nodes)
        node.glow = 1;
    std::vector<qm::Pulse> pulses;
    for (const qm::GraphEdge &e : graph.edges)
        if (pulses.size() < qm::BrainScreenState::maxInFlight)
            pulses.push_back({e.s, e.t, 0.5, graph.nodes[std::size_t(e.s)].color, 0.01});
    qm::GraphPainter painter;
    qm::GraphPainter::Frame frame;
    frame.nodes = &graph.nodes;
    frame.edges = &graph.edges;
    frame.pulses = &pulses;
    frame.pan = fit->pan;
    frame.scale = fit->scale;
    frame.selected = 0;
    frame.generation = 1;
    frame.cfg.nodeSize = kind == 0 || kind == 4 ? 1 : 2.2;
    const bool whole = state.range(1) != 0;
    QImage image(area, QImage::Format_RGB32);
    const auto cpu = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    };
    std::vector<double> times;
    double cpuMs = 0;
    int i = 0;
    for (auto _ : state) {
        frame.beat = (i % 96) / 96.0;
        if (whole)
            frame.generation = std::uint64_t(i + 1);
        ++i;
        const double startCpu = cpu();
        QElapsedTimer timer;
        timer.start();
        {
            QPainter p(&image);
            painter.paintFrame(p, QSizeF(area), frame);
        }
        times.push_back(timer.nsecsElapsed() / 1e6);
        cpuMs += cpu() - startCpu;
    }
    state.counters["cpu_ms"] = cpuMs / std::max(i, 1);
    state.counters["work_ms"] = painter.work() / 1e3;
    state.counters["left_out"] = painter.leftOut();
    qm::bench::report(state, times);
}
BENCHMARK(BM_BrainPaintDocument)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

int main(int argc, char **argv)
{
    return qm::bench::runFrameBenchmarks(argc, argv);
}

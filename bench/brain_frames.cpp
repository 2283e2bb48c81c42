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

// The wall and processor times of the frames a benchmark paints. cpu_ms is the process's
// processor time a frame on average (the raster engine draws large shapes on its thread pool),
// cpu_p99_ms its 99th percentile and cpu_max_ms the longest.
struct FrameTimes {
    std::vector<double> wall;
    std::vector<double> cpu;

    static double cpuNow()
    {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }

    template <typename Paint>
    void time(Paint &&paint)
    {
        const double startCpu = cpuNow();
        QElapsedTimer timer;
        timer.start();
        paint();
        wall.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(cpuNow() - startCpu);
    }

    void report(benchmark::State &state)
    {
        std::vector<double> sorted = cpu;
        std::sort(sorted.begin(), sorted.end());
        double sum = 0;
        for (double ms : sorted)
            sum += ms;
        state.counters["cpu_ms"] = sum / double(std::max<std::size_t>(sorted.size(), 1));
        if (!sorted.empty()) {
            state.counters["cpu_p99_ms"] = sorted[std::size_t(double(sorted.size() - 1) * 0.99)];
            state.counters["cpu_max_ms"] = sorted.back();
        }
        qm::bench::report(state, wall);
    }
};

// A frame of `graph` with `pulses` at the view a fit gave, drawn as a new map.
qm::GraphPainter::Frame frameOf(qm::GraphDocument &graph, std::vector<qm::Pulse> &pulses, const auto &fit)
{
    qm::GraphPainter::Frame frame;
    frame.nodes = &graph.nodes;
    frame.edges = &graph.edges;
    frame.pulses = &pulses;
    frame.pan = fit.pan;
    frame.scale = fit.scale;
    frame.generation = 1;
    return frame;
}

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
// characters (4); 2000 such nodes zoomed in as far as the buttons go and panned so that they lie
// 1,700 pixels left of the picture (5); a dense grid of 2000 nodes with the caps' 10,000 edges
// between neighbours (6). Second arg 1: every frame draws the still part (nodes, edges, labels)
// anew, as after a new map, view or selection; 0: only what moves. The goal is under 50 ms a frame
// for every document, about 10 ms for the demo's map; cpu_ms is the process's processor time a
// frame (the raster engine draws large shapes on its thread pool), cpu_p99_ms its 99th percentile
// over 100 frames, work_ms what the painter reckoned the last frame to cost. The first frame also
// makes what the painter keeps per picture size (the background, the ring's halo): max_ms.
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
    } else if (kind == 6) {
        doc = {{"nodes", J::array()}, {"edges", J::array()}, {"layout", "grouped"}};
        constexpr int columns = 50;
        for (int i = 0; i < 2000; ++i)
            doc["nodes"].push_back({{"id", i}, {"x", i % columns * 10}, {"y", i / columns * 10}, {"label", "grid " + std::to_string(i)}});
        for (const auto &[dx, dy] : {std::pair{1, 0}, {0, 1}, {1, 1}, {-1, 1}, {2, 0}, {0, 2}})
            for (int i = 0; i < 2000 && doc["edges"].size() < 10000; ++i) {
                const int x = i % columns + dx;
                const int y = i / columns + dy;
                if (x >= 0 && x < columns && y * columns + x < 2000)
                    doc["edges"].push_back({{"s", i}, {"t", y * columns + x}});
            }
    } else {
        const int count = kind == 1 ? 200 : 2000;
        doc = {{"nodes", J::array()}, {"edges", J::array()}, {"layout", "grouped"}};
        for (int i = 0; i < count; ++i)
            doc["nodes"].push_back({{"id", i}, {"x", kind == 3 ? (i % 2 ? -300 : 300) : 0}, {"y", 0}, {"r", 32},
                                    {"label", std::string(80, char('a' + i % 26))}});
        const int edgeCount = kind == 1 ? 0 : kind == 2 || kind == 5 ? 1999 : 10000;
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
    qm::GraphPainter::Frame frame = frameOf(graph, pulses, *fit);
    frame.selected = 0;
    frame.cfg.nodeSize = kind == 0 || kind == 4 || kind == 6 ? 1 : 2.2;
    if (kind == 5) {
        frame.scale = qm::kMaxScale;
        frame.pan = QPointF(-1700 - qm::graphCentre(QSizeF(area)).x(), 0);
    }
    const bool whole = state.range(1) != 0;
    QImage image(area, QImage::Format_RGB32);
    FrameTimes times;
    int i = 0;
    for (auto _ : state) {
        frame.beat = (i % 96) / 96.0;
        if (whole)
            frame.generation = std::uint64_t(i + 1);
        ++i;
        times.time([&] {
            QPainter p(&image);
            painter.paintFrame(p, QSizeF(area), frame);
        });
    }
    state.counters["work_ms"] = painter.work() / 1e3;
    state.counters["left_out"] = painter.leftOut();
    times.report(state);
}
BENCHMARK(BM_BrainPaintDocument)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);

// What the painter reckons a frame to cost against what it takes, one kind of shape at a time, at
// the desktop map's size, with the ring off: the painter's cost model (its constants come from
// here). cpu_ms is the median processor time of a frame, work_ms what the painter reckoned, built
// the shapes it drew. First arg, the kind: 0 an empty map drawn anew (the still part's floor), 1 an
// empty map's frame (a moving frame's floor); unlit discs (2), dimmed ones without their outline
// (3), labels beside dimmed discs of radius 6 (4); thin lines (5) and the selected node's
// highlighted ones (6), second arg their length; pulses (7); the light's part of lit discs (8),
// lit rings alone (9) and lit nodes' glows with their rings (10); pulses (11) and glows (12) in
// colours not seen before, whose sprites each frame makes; an empty map with the ring on, drawn
// anew (13) and its frame (14), that frame while listening and speaking (15). Second arg, the shapes' radius in pixels, for labels their
// characters. The kinds up to 6 and 13 draw the still part anew each frame, the others only what
// moves.
void BM_BrainPaintCost(benchmark::State &state)
{
    const int kind = int(state.range(0));
    const double size = double(state.range(1));
    const QSizeF area(1480, 906);
    std::vector<qm::GraphNode> nodes;
    std::vector<qm::GraphEdge> edges;
    std::vector<qm::Pulse> pulses;
    const auto add = [&nodes](double x, double y, double r, QString label = {}) {
        qm::GraphNode n;
        n.x = x;
        n.y = y;
        n.r = r;
        n.color = qm::_catPalette[nodes.size() % 8];
        n.label = std::move(label);
        n.index = int(nodes.size());
        nodes.push_back(std::move(n));
    };
    // `count` nodes of radius `r` spread evenly over the picture.
    const auto spread = [&](int count, double r, QString label = {}) {
        const int columns = std::max(1, int(std::ceil(std::sqrt(count * area.width() / area.height()))));
        const int rows = (count + columns - 1) / columns;
        for (int i = 0; i < count; ++i)
            add((i % columns + 0.5) * area.width() / columns - area.width() / 2,
                (i / columns + 0.5) * area.height() / rows - 0.44 * area.height(), r, label);
    };
    // Nodes too small to be drawn (below 0.4 pixels) as the ends of lines.
    constexpr double tiny = 0.1;
    int selected = -1;
    const int many = int(std::clamp(40000 / (size * size), 4.0, 2000.0));
    switch (kind) {
    case 2:
    case 8:
        spread(many, size);
        break;
    case 3:
    case 9:
    case 10:
        // Another node selected, far outside the picture: these are dimmed.
        add(1e5, 0, 1);
        selected = 0;
        spread(many, size);
        break;
    case 4:
        spread(400, 6, QString(int(size), u'x'));
        break;
    case 5:
    case 6:
        if (kind == 6) {
            add(0, 0, tiny);
            selected = 0;
        }
        for (int i = 0; i < 400; ++i) {
            const double angle = i * 0.0157;
            const QPointF from = kind == 6 ? QPointF() : QPointF(-size / 2, (i % 40 - 20) * 20.0);
            add(from.x(), from.y(), tiny);
            add(from.x() + size * std::cos(angle), from.y() + size * std::sin(angle), tiny);
            edges.push_back({kind == 6 ? 0 : int(nodes.size()) - 2, int(nodes.size()) - 1});
        }
        break;
    case 7:
    case 11:
        spread(1001, tiny);
        for (int i = 0; i < 1000; ++i)
            pulses.push_back({i, i + 1, 0.5, nodes[std::size_t(i)].color, 0.01});
        break;
    case 12:
        add(1e5, 0, 1);
        selected = 0;
        spread(many, size);
        break;
    default:
        break;
    }
    const double glow = kind == 8 ? 0.05 : kind == 9 ? 0.15 : kind == 10 || kind == 12 ? 0.3 : 0;
    for (qm::GraphNode &node : nodes)
        node.glow = glow;
    qm::GraphPainter painter;
    qm::GraphPainter::Frame frame;
    frame.nodes = &nodes;
    frame.edges = &edges;
    frame.pulses = &pulses;
    frame.selected = selected;
    frame.generation = 1;
    frame.cfg.ring = kind >= 13;
    if (kind == 15) {
        frame.listenLevel = 1;
        frame.speakLevel = 1;
    }
    frame.cfg.labels = kind == 4;
    const bool still = kind != 1 && kind < 14 && (kind <= 6 || kind == 13);
    QImage image(area.toSize(), QImage::Format_RGB32);
    const auto cpu = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    };
    // A first frame makes what is kept (the background, sprites, the labels' layouts).
    {
        QPainter p(&image);
        painter.paintFrame(p, area, frame);
    }
    std::vector<double> cpuTimes;
    double work = 0;
    int i = 0;
    std::uint32_t colour = 0;
    for (auto _ : state) {
        frame.beat = (i % 96) / 96.0;
        if (still)
            frame.generation = std::uint64_t(i + 2);
        ++i;
        // Colours not seen before, whose sprites each frame makes anew.
        if (kind == 11)
            for (qm::Pulse &pulse : pulses)
                pulse.color = 0xFF000000u | ++colour;
        if (kind == 12)
            for (qm::GraphNode &node : nodes)
                node.color = 0xFF000000u | ++colour;
        const double start = cpu();
        {
            QPainter p(&image);
            painter.paintFrame(p, area, frame);
        }
        cpuTimes.push_back(cpu() - start);
        work += painter.work() / 1e3;
    }
    std::sort(cpuTimes.begin(), cpuTimes.end());
    const double median = cpuTimes[cpuTimes.size() / 2];
    state.counters["cpu_ms"] = median;
    state.counters["work_ms"] = work / std::max(i, 1);
    state.counters["built"] = painter.built();
    state.counters["left_out"] = painter.leftOut();
}
BENCHMARK(BM_BrainPaintCost)
    ->Args({0, 0})
    ->Args({1, 0})
    ->ArgsProduct({{2, 3, 8, 9, 10}, {1, 2, 4, 6, 8, 12, 16, 24, 32, 48, 64, 100, 150, 300}})
    ->ArgsProduct({{4}, {5, 20, 80}})
    ->ArgsProduct({{5, 6}, {5, 20, 100, 400, 1500}})
    ->Args({7, 0})
    ->Args({11, 0})
    ->ArgsProduct({{12}, {2, 8, 32, 100}})
    ->Args({13, 0})
    ->Args({14, 0})
    ->Args({15, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

// The painter while the window is dragged bigger and smaller again: the demo's map (the server's
// size) fitted to the desktop map's area, each frame at a new size, 6 by 4 pixels more (then less)
// than the one before, between 1100 x 700 and 1560 x 906, with the ring off (first arg 0) or on
// (1; its moving parts drawn by BrainRing over the picture, as on the desktop). Every frame is at a
// size the painter has not drawn just before, so whatever it keeps per size is made in that frame.
// The goal is under 50 ms a frame (p99_ms); cpu_ms, cpu_p99_ms and cpu_max_ms are its processor
// time (the raster engine draws large shapes on its thread pool), which other work on the machine
// disturbs less than the wall time.
void BM_BrainPaintResize(benchmark::State &state)
{
    qm::GraphDocument graph = qm::readGraph(nlohmann::ordered_json::parse(qm::test::realSizedBrainGraph().toStdString()));
    if (!graph.grouped)
        qm::applySimPoints(graph.nodes, *qm::_sim(qm::simPoints(graph.nodes), graph.edges, qm::Cfg{}));
    const QSize from(1100, 700);
    const QSize to(1560, 906);
    const auto fit = qm::_fitToView(graph.nodes, QSizeF(to));
    std::vector<qm::Pulse> pulses;
    qm::GraphPainter painter;
    painter.setPaintsRing(false);
    qm::GraphPainter::Frame frame = frameOf(graph, pulses, *fit);
    frame.cfg.ring = state.range(0) != 0;
    const int steps = (to.width() - from.width()) / 6;
    // The map as it stood before the hand took the window's edge.
    {
        QImage image(from, QImage::Format_RGB32);
        QPainter p(&image);
        painter.paintFrame(p, QSizeF(from), frame);
    }
    FrameTimes times;
    int i = 0;
    for (auto _ : state) {
        // Out and back: every frame a size of its own, as under a hand.
        const int k = i % (2 * steps);
        const int step = k < steps ? k : 2 * steps - k;
        const QSize size(from.width() + 6 * step, from.height() + std::min(4 * step, to.height() - from.height()));
        frame.beat = (i % 96) / 96.0;
        ++i;
        times.time([&] {
            // The item paints into a picture of its size, made anew when the size changes.
            QImage image(size, QImage::Format_RGB32);
            QPainter p(&image);
            painter.paintFrame(p, QSizeF(size), frame);
        });
    }
    state.counters["cpu_over_50ms"] = double(std::count_if(times.cpu.begin(), times.cpu.end(), [](double ms) { return ms > 50; }));
    times.report(state);
}
BENCHMARK(BM_BrainPaintResize)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(150);

int main(int argc, char **argv)
{
    return qm::bench::runFrameBenchmarks(argc, argv);
}

// Brain map documents: a graph document as the server's answer is read, held to the screen's
// caps on nodes and edges while it is read (ApiService::leesKaart), read into nodes and edges,
// laid out, fitted to the view and painted twice, offscreen, at the desktop map's size, with every
// node lit, the first one selected and a pulse on each edge: what a reload, the auto-fire and a
// tap make of it. A document may be refused with the system's own errors; a frame must not take
// more than a few megabytes whatever the document, nor stall the screen. The libFuzzer build
// bounds each allocation (fuzz/run.py gives -malloc_limit_mb) and each input's time (-timeout);
// the replay bounds the process's data and its resident peak per input, and the processor time of
// each frame.

#include "fuzz_help.h"

#include "brain_graph.h"
#include "brain_screen_state.h"
#include "graph_painter.h"
#include "widgets/fonts.h"

#include "config/config.h"
#include "services/api_service.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>

namespace {

// The map area a frame is painted for: the desktop's, the largest the application shows.
constexpr QSize kArea(1480, 906);
// The layout's work, in pairs of nodes over its iterations: a large map is laid out for fewer
// iterations, so that one input stays within the fuzzer's time limit.
constexpr double kLayoutPairs = 2e7;
constexpr qint64 kGrowthLimitKb = 64 * 1024;
// The processor time one frame may take in the replay: the bound the painter's budget keeps every
// document within. The sanitizers' build runs our own drawing (the lines, the sprites) several
// times slower; it is given room for that.
#if defined(__SANITIZE_ADDRESS__)
#define QM_FRAME_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_FRAME_SANITIZED 1
#endif
#endif
#if defined(QM_FRAME_SANITIZED)
constexpr double kFrameLimitSeconds = 0.4;
#else
constexpr double kFrameLimitSeconds = 0.05;
#endif

void refuseQuietFailures(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // An image Qt could not allocate comes back null with only a warning: a finding.
    if (message.contains(QLatin1String("out of memory"))) {
        std::fprintf(stderr, "brain_map: %s\n", qPrintable(message));
        std::abort();
    }
    if (type == QtFatalMsg)
        std::abort();
}

#ifdef QM_FUZZ_REPLAY
// The processor time of the whole process (the raster engine draws large shapes on its thread
// pool), which another program's load does not stretch as it does the wall clock.
double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Sets the resident peak back to what is resident now; false where the system does not let it.
bool resetPeak()
{
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    return reset.open(QIODevice::WriteOnly) && reset.write("5") == 1;
}
#endif

// Paints the document's two frames with a painter of its own; the processor time the slower of
// them took (0 outside the replay).
double paintTwice(const std::vector<qm::GraphNode> &nodes, const std::vector<qm::GraphEdge> &edges,
                  const std::vector<qm::Pulse> &pulses, const qm::ViewFit &fit)
{
    double slowest = 0;
    qm::GraphPainter painter;
    qm::GraphPainter::Frame frame;
    frame.nodes = &nodes;
    frame.edges = &edges;
    frame.pulses = &pulses;
    frame.pan = fit.pan;
    frame.scale = fit.scale;
    frame.selected = 0;
    frame.beat = 0.25;
    frame.spin = 0.1;
    frame.listenLevel = 1;
    frame.speakLevel = 0.75;
    frame.generation = 1;
    QImage image(kArea, QImage::Format_RGB32);
#ifdef QM_FUZZ_REPLAY
    {
        // What the painter makes once per picture size whatever the map (the background's fill
        // and grid, the ring's halo, the picture of what lies outside the ring) is made first and
        // not timed: no document changes it. A lit node on the ring reaches past it, which asks
        // for the last of them.
        std::vector<qm::GraphNode> one(1);
        one[0].x = qm::GraphPainter::_rr(QSizeF(kArea)) - frame.pan.x();
        one[0].y = -frame.pan.y();
        one[0].r = 20;
        one[0].glow = 1;
        qm::GraphPainter::Frame warm = frame;
        warm.scale = 1;
        warm.nodes = &one;
        warm.edges = nullptr;
        warm.pulses = nullptr;
        warm.selected = -1;
        QPainter p(&image);
        painter.paintFrame(p, kArea, warm);
    }
#endif
    const auto paint = [&] {
#ifdef QM_FUZZ_REPLAY
        const double start = processSeconds();
#endif
        {
            QPainter p(&image);
            painter.paintFrame(p, kArea, frame);
        }
#ifdef QM_FUZZ_REPLAY
        slowest = std::max(slowest, processSeconds() - start);
#endif
    };
    paint();
    // The next frame: another beat, the largest node size the drawer gives.
    frame.beat = 0.8;
    frame.spin = 0.6;
    frame.cfg.nodeSize = 2.2;
    paint();
    return slowest;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_brain_map";
    static char *argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
    qm::registerFonts();
    qInstallMessageHandler(refuseQuietFailures);
#ifdef QM_FUZZ_REPLAY
    // No allocation may reach far past what the program holds: a request for gigabytes fails (and
    // Qt's warning ends the run) instead of taking the machine's memory.
    rlimit data{};
    if (getrlimit(RLIMIT_DATA, &data) == 0) {
        const rlim_t limit = rlim_t(std::max<qint64>(statusKb("VmData:"), 0) + 1024 * 1024) * 1024;
        data.rlim_cur = std::min(data.rlim_max, limit);
        setrlimit(RLIMIT_DATA, &data);
    }
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    using namespace qm;
    using namespace qm::fuzz;
    const Invoer in{bytes, size};

#ifdef QM_FUZZ_REPLAY
    const bool watched = resetPeak();
    const qint64 before = statusKb("VmRSS:");
#endif
    probeer([&] {
        const Config config;
        const ApiService::Kaart kaart =
            ApiService::leesKaart(in.qbytes(), std::size_t(config.brainMaxNodes), std::size_t(config.brainMaxEdges));
        if (kaart.teGroot || graphCounts(kaart.document).nodes < 3)
            return;
        GraphDocument graph = readGraph(kaart.document);
        if (!graph.grouped) {
            const double n = double(graph.nodes.size());
            const int iterations = int(std::clamp(kLayoutPairs / (n * n / 2), 1.0, double(kSimIterations)));
            if (auto laidOut = _sim(simPoints(graph.nodes), graph.edges, Cfg{}, nullptr, iterations))
                applySimPoints(graph.nodes, *laidOut);
        }
        const std::optional<ViewFit> fit = _fitToView(graph.nodes, QSizeF(kArea));
        if (!fit)
            return;
        // Every node lit and a pulse halfway along each edge.
        std::vector<Pulse> pulses;
        for (GraphNode &node : graph.nodes)
            node.glow = 1;
        for (const GraphEdge &edge : graph.edges) {
            if (pulses.size() >= BrainScreenState::maxInFlight)
                break;
            pulses.push_back({edge.s, edge.t, 0.5, graph.nodes[std::size_t(edge.s)].color, 0.01});
        }
#ifdef QM_FUZZ_REPLAY
        // Processor time still grows on a machine busy with other work (shared caches, another
        // thread on the same core): a document fails when its frames are over the bound each of
        // three times, each with a painter of its own, not when one run met a busy moment.
        double slowest = 0;
        for (int run = 0; run < 3; ++run) {
            slowest = paintTwice(graph.nodes, graph.edges, pulses, *fit);
            if (slowest <= kFrameLimitSeconds)
                break;
        }
        if (slowest > kFrameLimitSeconds) {
            std::fprintf(stderr, "brain_map: one frame took %.0f ms of processor time\n", slowest * 1e3);
            std::abort();
        }
#else
        paintTwice(graph.nodes, graph.edges, pulses, *fit);
#endif
    });
#ifdef QM_FUZZ_REPLAY
    if (watched) {
        const qint64 grewKb = statusKb("VmHWM:") - before;
        if (grewKb > kGrowthLimitKb) {
            std::fprintf(stderr, "brain_map: one input took %lld MB more at its peak\n", grewKb / 1024);
            std::abort();
        }
    }
#endif
    return 0;
}

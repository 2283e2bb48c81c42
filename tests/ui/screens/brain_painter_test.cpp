// The map painter drawn into images at a given beat and spin: the ring and its wave arcs, a
// selection that greys the nodes beyond its neighbours and drops their labels, pulses that fade in
// and out along their edge, and labels drawn as typed.

#include "brain_graph.h"
#include "brain_screen_state.h"
#include "graph_painter.h"
#include "widgets/fonts.h"

#include "brain_graph_document.h"
#include "resident_peak.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPicture>

#include <gtest/gtest.h>

#include <cmath>

namespace qm {
namespace {

constexpr QSize kSize(480, 600);

GraphNode node(double x, double y, QRgb colour, double r = 8, QString label = QStringLiteral("node"))
{
    GraphNode n;
    n.x = x;
    n.y = y;
    n.z = 0;
    n.r = r;
    n.phase = 0;
    n.color = colour;
    n.label = std::move(label);
    return n;
}

class BrainPainter : public ::testing::Test {
protected:
    BrainPainter()
    {
        registerFonts();
        QDir().mkpath(QStringLiteral(QM_SCREENSHOT_DIR));
    }

    static void save(const QImage &image, const char *name)
    {
        EXPECT_TRUE(image.save(QStringLiteral(QM_SCREENSHOT_DIR "/") + QLatin1String(name) + QStringLiteral(".png")));
    }

    QImage paint(const GraphPainter::Frame &frame)
    {
        QImage image(kSize, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter p(&image);
        painter.paintFrame(p, kSize, frame);
        return image;
    }

    GraphPainter::Frame frame()
    {
        GraphPainter::Frame f;
        f.nodes = &nodes;
        f.edges = &edges;
        f.pulses = &pulses;
        f.beat = 0;
        f.spin = 0.1;
        return f;
    }

    // Pixels whose green stands out of the dark background: the ring's cyan and the nodes' colours.
    static int lit(const QImage &image, QRect where = QRect())
    {
        const QRect area = where.isNull() ? image.rect() : where.intersected(image.rect());
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += qGreen(image.pixel(x, y)) > 60 ? 1 : 0;
        return count;
    }

    GraphPainter painter;
    std::vector<GraphNode> nodes;
    std::vector<GraphEdge> edges;
    std::vector<Pulse> pulses;
};

TEST_F(BrainPainter, TheRingIsDrawnOnlyWhenItIsOn)
{
    GraphPainter::Frame f = frame();
    const QImage on = paint(f);
    f.cfg.ring = false;
    const QImage off = paint(f);
    EXPECT_GT(lit(on), 800);
    EXPECT_EQ(lit(off), 0);
    save(on, "brain_painter_ring");
}

TEST_F(BrainPainter, VoiceLevelsAtRestDrawTheSameThinArcs)
{
    GraphPainter::Frame f = frame();
    f.beat = 0.3;
    f.spin = 0.6;
    const QImage rest = paint(f);
    f.listenLevel = 0.02;
    EXPECT_EQ(paint(f), rest);
    f.listenLevel = -3;
    EXPECT_EQ(paint(f), rest);
    f.listenLevel = 0.6;
    const QImage listening = paint(f);
    EXPECT_NE(listening, rest);
    EXPECT_GT(lit(listening), lit(rest));
    f.listenLevel = 0;
    f.speakLevel = 0.8;
    EXPECT_NE(paint(f), rest);
}

TEST_F(BrainPainter, ASelectionGreysTheNodesBeyondItsNeighboursWithoutLabels)
{
    nodes = {node(-100, -40, 0xFFFF0000), node(-40, -40, 0xFFFF0000), node(80, 60, 0xFFFF0000, 8, QStringLiteral("far node"))};
    edges = {{0, 1}};
    GraphPainter::Frame f = frame();
    f.generation = 1;
    const QPointF far = painter._proj(nodes[2], kSize, 0);
    const QRect labelArea(int(far.x() + 8 + 3), int(far.y() - 6), 40, 12);

    const QImage plain = paint(f);
    f.selected = 0;
    const QImage selected = paint(f);
    // The background under the far node, from the same picture without it.
    std::vector<GraphNode> two(nodes.begin(), nodes.begin() + 2);
    GraphPainter::Frame without = f;
    without.nodes = &two;
    without.generation = 2;
    const QImage background = paint(without);
    // Unselected, the far node has its label.
    EXPECT_NE(plain.copy(labelArea), background.copy(labelArea));

    const QPoint centre = far.toPoint();
    const QColor under = background.pixelColor(centre);
    const QColor got = selected.pixelColor(centre);
    const double a = std::lround(0.22 * 255) / 255.0;   // k = 1 at depth 0
    const QColor grey = QColor::fromRgba(GraphPainter::dimGrey);
    EXPECT_NEAR(got.red(), under.red() * (1 - a) + grey.red() * a, 2);
    EXPECT_NEAR(got.green(), under.green() * (1 - a) + grey.green() * a, 2);
    EXPECT_NEAR(got.blue(), under.blue() * (1 - a) + grey.blue() * a, 2);
    // No label and no outline: around the far node the picture is the background's.
    EXPECT_EQ(selected.copy(labelArea), background.copy(labelArea));
    // The neighbour keeps its colour.
    const QColor neighbour = selected.pixelColor(painter._proj(nodes[1], kSize, 0).toPoint());
    EXPECT_GT(neighbour.red(), neighbour.blue() + 25);
    save(selected, "brain_painter_selection");
}

TEST_F(BrainPainter, APulseFadesInAndOutAlongItsEdge)
{
    nodes = {node(-150, 0, 0xFF22E0FF, 4), node(150, 0, 0xFF22E0FF, 4)};
    edges = {{0, 1}};
    GraphPainter::Frame f = frame();
    const QImage none = paint(f);
    for (const double progress : {0.0, 1.0}) {
        pulses = {{0, 1, progress, 0xFFFF5A5A, 0.01}};
        EXPECT_EQ(paint(f), none) << progress;
    }
    pulses = {{0, 1, 0.5, 0xFFFF5A5A, 0.01}};
    const QImage half = paint(f);
    const QPointF middle = (painter._proj(nodes[0], kSize, 0) + painter._proj(nodes[1], kSize, 0)) / 2;
    // The dot in the pulse's colour inside a white core.
    EXPECT_GT(half.pixelColor(middle.toPoint()).red(), 200);
    int white = 0;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            const QColor c = half.pixelColor(middle.toPoint() + QPoint(dx, dy));
            white += c.red() > 170 && c.green() > 170 && c.blue() > 170 ? 1 : 0;
        }
    EXPECT_GT(white, 0);
    // A pulse whose ends are gone (after a reload with fewer nodes) is not drawn.
    pulses = {{0, 7, 0.5, 0xFFFF5A5A, 0.01}};
    EXPECT_EQ(paint(f), none);
}

// While the ring is on, a frame changes nothing outside the square around the ring (the graph
// beyond the ring is covered, the background stays), so the screen repaints only that square: a
// frame painted there over the last one, as the item does, is the frame painted whole.
TEST_F(BrainPainter, WithTheRingOnAFrameChangesOnlyTheSquareAroundTheRing)
{
    // Nodes inside the ring, at its edge and far beyond it, with labels, edges and pulses.
    nodes = {node(0, 0, 0xFF22E0FF, 8), node(190, 30, 0xFFFF5A5A, 12, QStringLiteral("edge of the ring")),
             node(420, -330, 0xFF1FE39A, 14, QStringLiteral("far beyond")), node(-300, 280, 0xFF9D5BFF, 10)};
    edges = {{0, 1}, {1, 2}, {0, 3}, {2, 3}};
    GraphPainter::Frame a = frame();
    a.generation = 1;
    pulses = {{0, 1, 0.3, 0xFFFF5A5A, 0.01}, {1, 2, 0.8, 0xFF22E0FF, 0.01}};
    const QImage first = paint(a);
    // The next frame: another beat and spin, the wave arcs at their highest, the pulses further on.
    GraphPainter::Frame b = a;
    b.beat = 0.8;
    b.spin = 0.55;
    b.listenLevel = 1;
    b.speakLevel = 1;
    pulses = {{0, 1, 0.6, 0xFFFF5A5A, 0.01}, {2, 3, 0.5, 0xFF22E0FF, 0.01}};
    const QImage whole = paint(b);

    const QRect moving = GraphPainter::movingArea(kSize);
    EXPECT_TRUE(QRect(QPoint(0, 0), kSize).contains(moving));
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < kSize.height(); ++y)
        for (int x = 0; x < kSize.width(); ++x)
            (moving.contains(x, y) ? inside : outside) += first.pixel(x, y) != whole.pixel(x, y) ? 1 : 0;
    EXPECT_GT(inside, 1000);
    EXPECT_EQ(outside, 0);

    // The item's way: the frame painted into its canvas, which holds the last frame, over that
    // square only, then that square copied.
    QImage canvas = first;
    {
        QPainter p(&canvas);
        painter.paintFrame(p, kSize, b, moving);
    }
    QImage shown = first;
    {
        QPainter p(&shown);
        p.drawImage(moving, canvas, moving);
    }
    EXPECT_EQ(shown, whole);
    save(whole, "brain_painter_moving_square");
}

// The nodes, edges and labels are drawn once per map, view and selection: later frames, where
// only the pulses, the nodes' light and the beat moved, lay them down again and are the same
// pictures as frames drawn afresh.
TEST_F(BrainPainter, FramesOverTheStillMapAreTheFramesDrawnAfresh)
{
    nodes = {node(0, 0, 0xFF22E0FF, 9, QStringLiteral("hub")), node(120, 40, 0xFFFF5A5A, 6, QStringLiteral("right")),
             node(-110, 60, 0xFF1FE39A, 5, QStringLiteral("left")), node(30, -150, 0xFF9D5BFF, 7, QStringLiteral("top")),
             node(190, 20, 0xFFFFB524, 8, QStringLiteral("at the ring's edge"))};
    edges = {{0, 1}, {0, 2}, {0, 3}, {1, 4}, {2, 3}};
    GraphPainter::Frame f = frame();
    f.generation = 1;
    f.scale = 1.2;
    const auto step = [&](int i) {
        f.beat = 0.1 * i;
        f.spin = 0.05 * i;
        pulses = {{0, 1, 0.1 * i, 0xFF22E0FF, 0.01}, {1, 4, 0.9 - 0.1 * i, 0xFFFF5A5A, 0.01}};
        for (std::size_t n = 0; n < nodes.size(); ++n)
            nodes[n].glow = std::max(0.0, 1 - 0.15 * double(i + n));
    };
    for (const int selected : {-1, 0}) {
        f.selected = selected;
        const int before = painter.stillPaints();
        for (int i = 0; i < 6; ++i) {
            step(i);
            const QImage kept = paint(f);
            GraphPainter fresh;
            QImage afresh(kSize, QImage::Format_RGB32);
            {
                QPainter p(&afresh);
                fresh.paintFrame(p, kSize, f);
            }
            EXPECT_EQ(kept, afresh) << "selected " << selected << ", frame " << i;
        }
        EXPECT_EQ(painter.stillPaints(), before + 1) << selected;
    }
    save(paint(f), "brain_painter_over_the_still_map");
}

// Nodes as large as a document can make them, at the highest zoom and node size, every one lit,
// in forty colours, one selected, with pulses on their way: two frames draw them within a few
// megabytes (a glow there would be a picture of 1200 pixels a side; forty colours of them,
// gigabytes).
TEST_F(BrainPainter, AHostileMapDrawsWithinAFewMegabytes)
{
    for (int i = 0; i < 40; ++i) {
        nodes.push_back(node(i % 3 == 0 ? 0 : (i % 7) - 3, (i % 5) - 2, 0xFF000000u | QRgb(0x10305 * (i + 1)), 32));
        nodes.back().glow = 1;
        if (i > 0) {
            edges.push_back({0, i});
            pulses.push_back({0, i, 0.5, 0xFF000000u | QRgb(0x30105 * (i + 1)), 0.01});
        }
    }
    GraphPainter::Frame f = frame();
    f.scale = kMaxScale;
    f.selected = 0;
    QImage first;
    QImage second;
    const qint64 grewKb = test::residentPeakGrowthKb([&] {
        first = paint(f);
        f.beat = 0.7;
        f.spin = 0.4;
        second = paint(f);
    });
    EXPECT_LT(grewKb, 24 * 1024);
    EXPECT_NE(first, second);
    save(second, "brain_painter_hostile");
}

// Two nodes so far apart that their distance overflows a double once zoomed in: the edge between
// them still crosses the picture as a line (its cut to the picture once came out as NaN, which
// then became a pixel position).
TEST_F(BrainPainter, AnEdgeBetweenNodesFartherApartThanADoubleHoldsIsDrawnAcross)
{
    nodes = {node(-2.5e307, 20, 0xFFFFFFFF, 4), node(2.5e307, 20, 0xFFFFFFFF, 4)};
    GraphPainter::Frame f = frame();
    f.cfg.ring = false;
    f.scale = kMaxScale;
    const QImage without = paint(f);
    edges = {{0, 1}};
    const QImage with = paint(f);
    const int row = int(std::lround(painter._proj(nodes[0], kSize, 0).y()));
    int changed = 0;
    for (int x = 0; x < kSize.width(); ++x)
        changed += with.pixel(x, row) != without.pixel(x, row) || with.pixel(x, row + 1) != without.pixel(x, row + 1);
    EXPECT_GT(changed, kSize.width() * 9 / 10);
}

// Glows of the smallest size (pictures of 2 x 2 pixels) in a new colour for every node of every
// frame: the glows kept stay within their bound in memory, not only in pixels (each kept picture
// holds some hundred bytes besides its sixteen).
TEST_F(BrainPainter, ManyTinyGlowsHoldNoMoreMemoryThanTheirBound)
{
    constexpr int perFrame = 2000;
    constexpr int frames = 262144 / perFrame + 1;
    nodes.resize(perFrame);
    GraphPainter::Frame f = frame();
    f.cfg.ring = false;
    QImage image(kSize, QImage::Format_RGB32);
    const auto paintColours = [&](int round) {
        for (int i = 0; i < perFrame; ++i) {
            nodes[std::size_t(i)] = node(i % 40 - 20, i / 40 - 25, 0xFF000000u | QRgb(round * perFrame + i), 0.4);
            nodes[std::size_t(i)].glow = 1;
        }
        QPainter p(&image);
        painter.paintFrame(p, kSize, f);
    };
    paintColours(0);
    const qint64 grewKb = test::residentPeakGrowthKb([&] {
        for (int round = 1; round <= frames; ++round)
            paintColours(round);
    });
    EXPECT_LE(painter.spriteBytes(), GraphPainter::kGlowBytes + GraphPainter::kPulseBytes);
    EXPECT_LT(grewKb, 12 * 1024);
}

// Documents within the caps whose frames once took seconds: hundreds to thousands of large nodes
// on one point, or on two points with every edge the caps allow between them, with long labels.
// Drawn as the screen draws them at the desktop map's size, fitted, every node lit, the first one
// selected, a pulse on each edge and the largest node size: each frame stays within the painter's
// budget, and the map of the server's size leaves nothing out for it.
TEST_F(BrainPainter, EveryDocumentWithinTheCapsDrawsAFrameWithinItsBudget)
{
    using J = nlohmann::ordered_json;
    const QSize desktop(1480, 906);
    const auto grouped = [](int count, bool twoPoints, int edgeCount) {
        J doc = {{"nodes", J::array()}, {"edges", J::array()}, {"layout", "grouped"}};
        for (int i = 0; i < count; ++i)
            doc["nodes"].push_back({{"id", i}, {"x", twoPoints ? (i % 2 ? -300 : 300) : 0}, {"y", 0}, {"r", 32},
                                    {"label", std::string(80, char('a' + i % 26))}});
        for (int i = 1; i < count && int(doc["edges"].size()) < edgeCount; ++i)
            doc["edges"].push_back({{"s", 0}, {"t", i}});
        for (int k = 0; int(doc["edges"].size()) < edgeCount; ++k)
            if ((k * 7 - k * 13 - 1) % 2)
                doc["edges"].push_back({{"s", (k * 7) % count}, {"t", (k * 13 + 1) % count}});
        return doc;
    };
    const struct {
        const char *name;
        J doc;
        bool realistic;
        const char *shot;
    } cases[] = {
        {"200 on one point", grouped(200, false, 0), false, "brain_painter_budget_one_point"},
        {"2000 on one point", grouped(2000, false, 1999), false, "brain_painter_budget_one_point_2000"},
        {"2000 on two points, 10000 edges", grouped(2000, true, 10000), false, "brain_painter_budget_two_points"},
        {"the server's size", J::parse(test::realSizedBrainGraph().toStdString()), true,
         "brain_painter_real_sized_all_lit"},
    };
    for (const auto &c : cases) {
        GraphDocument graph = readGraph(c.doc);
        if (!graph.grouped)
            applySimPoints(graph.nodes, *_sim(simPoints(graph.nodes), graph.edges, Cfg{}));
        const std::optional<ViewFit> fit = _fitToView(graph.nodes, QSizeF(desktop));
        ASSERT_TRUE(fit) << c.name;
        nodes = graph.nodes;
        edges = graph.edges;
        pulses.clear();
        for (GraphNode &n : nodes)
            n.glow = 1;
        for (const GraphEdge &e : edges)
            if (pulses.size() < BrainScreenState::maxInFlight)
                pulses.push_back({e.s, e.t, 0.5, nodes[std::size_t(e.s)].color, 0.01});
        GraphPainter fresh;
        GraphPainter::Frame f = frame();
        f.pan = fit->pan;
        f.scale = fit->scale;
        f.selected = 0;
        f.generation = 1;
        f.cfg.nodeSize = c.realistic ? 1 : 2.2;
        QImage image(desktop, QImage::Format_RGB32);
        for (const double beat : {0.0, 0.5}) {
            f.beat = beat;
            QPainter p(&image);
            fresh.paintFrame(p, QSizeF(desktop), f);
            EXPECT_LE(fresh.work(), GraphPainter::kFrameWork) << c.name;
            if (c.realistic)
                EXPECT_EQ(fresh.leftOut(), 0) << c.name;
        }
        if (!c.realistic)
            EXPECT_GT(fresh.leftOut(), 0) << c.name;
        save(image, c.shot);
    }
}

// 2000 lit nodes of the largest radius at the highest zoom and node size, panned 1,700 pixels left
// of the picture (near enough that their rings and glows once counted as on it): a moving frame
// builds none of their rings, glows or discs, recorded as drawing commands no more than the same
// frame of an empty map. Each ring was 720 short lines clipped away, each glow a picture laid off
// the image, some hundred milliseconds a frame reckoned as two.
TEST_F(BrainPainter, WhatLiesOffThePictureIsNotBuilt)
{
    const QSize desktop(1480, 906);
    GraphPainter::Frame f = frame();
    f.cfg.ring = false;
    f.cfg.nodeSize = 2.2;
    f.scale = kMaxScale;
    // The nodes at 0 lie at x = -1700; their rings reach 1514 pixels, their glows 1267.
    f.pan = QPointF(-1700 - graphCentre(QSizeF(desktop)).x(), 0);
    f.generation = 1;
    const auto recorded = [&] {
        GraphPainter fresh;
        QPicture picture;
        f.beat = 0;
        {
            QPainter p(&picture);
            fresh.paintFrame(p, QSizeF(desktop), f);
        }
        f.beat = 0.5;
        {
            QPainter p(&picture);
            fresh.paintFrame(p, QSizeF(desktop), f);
        }
        return picture.size();
    };
    nodes = {node(-1e5, 0, 0xFF22E0FF, 1)};
    const qsizetype empty = recorded();
    for (int i = 0; i < 2000; ++i) {
        nodes.push_back(node(0, 0, 0xFF000000u | QRgb(0x10305 * (i % 8 + 1)), 32));
        nodes.back().glow = 1;
    }
    EXPECT_EQ(recorded(), empty);
}

// A label of 8 M characters on the selected node: the map draws what fits of it beside the node,
// not the whole line to the picture's edge, and the frame stays within its budget.
TEST_F(BrainPainter, ALongLabelIsDrawnCutWithinTheFrameBudget)
{
    const QSize desktop(1480, 906);
    nodes = {node(-600, 0, 0xFF22E0FF, 8, QStringLiteral("L") + QString(8 << 20, u'x'))};
    GraphPainter::Frame f = frame();
    f.cfg.ring = false;
    f.selected = 0;
    f.generation = 1;
    QImage image(desktop, QImage::Format_RGB32);
    {
        QPainter p(&image);
        painter.paintFrame(p, QSizeF(desktop), f);
    }
    EXPECT_LE(painter.work(), GraphPainter::kFrameWork);
    EXPECT_EQ(painter.leftOut(), 0);
    const QPointF at = painter._proj(nodes[0], desktop, 0);
    int right = 0;
    for (int x = int(at.x()) + 12; x < desktop.width(); ++x)
        for (int y = int(at.y()) - 6; y <= int(at.y()) + 6; ++y)
            if (qGreen(image.pixel(x, y)) > 60)
                right = x;
    // 80 characters of the selected node's font take some 400 pixels; the whole label would run
    // on to the picture's edge, 1,200 pixels away.
    EXPECT_GT(right - at.x(), 200);
    EXPECT_LT(right - at.x(), 600);
    save(image, "brain_painter_long_label");
}

TEST_F(BrainPainter, LabelsAreDrawnAsTyped)
{
    // Markup would draw only "x"; as typed the label runs on for the whole text.
    const QString typed = QStringLiteral("<b>x</b><img src=\"http://127.0.0.1:9/a.png\">");
    nodes = {node(0, 0, 0xFF22E0FF, 8, typed)};
    GraphPainter::Frame f = frame();
    f.cfg.ring = false;
    const QImage image = paint(f);
    const QPointF at = painter._proj(nodes[0], kSize, 0);
    int right = 0;
    for (int x = int(at.x()) + 12; x < kSize.width(); ++x) {
        for (int y = int(at.y()) - 5; y <= int(at.y()) + 5; ++y) {
            if (qGreen(image.pixel(x, y)) > 60)
                right = x;
        }
    }
    EXPECT_GT(right - at.x(), 80);
}

} // namespace
} // namespace qm

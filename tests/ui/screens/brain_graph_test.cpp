// The system map as data: category colours, reading graph documents (the members' types, ids by
// position, dropped edges, labels as text, "grouped"), the force layout against a plain
// transcription of its steps (bit for bit), its edge cases one step at a time, fit to view and the
// mapping of screen points back into the graph.

#include "brain_graph.h"
#include "graph_painter.h"

#include "base/bytes.h"

#include "brain_layout_reference.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <random>

namespace qm {
namespace {

using J = nlohmann::ordered_json;

// A document of `count` nodes (every fifth without a position, a few big ones, one pair on the
// same point) and about two edges a node, some given twice or pointing nowhere.
J document(int count, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> where(-200, 200);
    J nodes = J::array();
    for (int i = 0; i < count; ++i) {
        J node = {{"id", i * 3}, {"label", "n" + std::to_string(i)}, {"cat", i % 5}, {"r", i % 17 == 0 ? 9 : 4}};
        if (i % 5 != 0) {
            node["x"] = i == 2 ? 10.0 : where(gen);
            node["y"] = i == 2 ? 10.0 : where(gen);
        }
        if (i == 1) {
            node["x"] = 10.0;
            node["y"] = 10.0;
        }
        nodes.push_back(node);
    }
    J edges = J::array();
    for (int i = 0; i < 2 * count; ++i)
        edges.push_back({{"s", int(gen() % unsigned(count)) * 3}, {"t", int(gen() % unsigned(count)) * 3}});
    edges.push_back({{"s", 0}, {"t", 3}});
    edges.push_back({{"s", 0}, {"t", 3}});
    edges.push_back({{"s", 0}, {"t", 1}});
    return {{"nodes", nodes}, {"edges", edges}};
}

bool sameBits(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The jitter the layout adds to node i, so a test can place nodes where it wants them after it.
QPointF jitter(int i)
{
    SeededDraws draw(42);
    QPointF at;
    for (int k = 0; k <= i; ++k) {
        const double x = (draw.next() - 0.5) * 24;
        const double y = (draw.next() - 0.5) * 24;
        at = {x, y};
    }
    return at;
}

std::vector<SimPoint> placedAfterJitter(const std::vector<QPointF> &wanted)
{
    std::vector<SimPoint> points;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const QPointF j = jitter(int(i));
        points.push_back({wanted[i].x() - j.x(), wanted[i].y() - j.y(), 0, 0});
    }
    return points;
}

TEST(BrainGraph, CategoryColours)
{
    const struct {
        J color;
        std::int64_t id;
        QRgb expected;
    } cases[] = {
        {"#a1b2c3", 0, 0xFFA1B2C3},
        {"#A1B2C3", 0, 0xFFA1B2C3},
        {"#ffa1b2c3", 0, 0xFFA1B2C3},      // of a longer run only the last six digits count
        {"#abc", 2, _catPalette[2]},       // the short form falls back
        {"a1b2c3", 3, _catPalette[3]},     // no "#"
        {"#a1b2cz", 4, _catPalette[4]},
        {"#-1b2c3", 1, _catPalette[1]},
        {"#a1b2c3a1b2c3a1b2c3", 5, _catPalette[5]},   // no 64-bit number
        {J(), -9, _catPalette[1]},         // |k| mod 8
        {42, 8, _catPalette[0]},
    };
    for (const auto &c : cases)
        EXPECT_EQ(_catColor(c.color, c.id), c.expected) << c.color.dump();
    EXPECT_EQ(paletteColor(INT64_MIN), _catPalette[0]);
}

TEST(BrainGraph, ReadsNodesEdgesAndLabels)
{
    const J doc = J::parse(R"({
        "nodes": [{"label": 7, "x": 1, "y": 2}, {"desc": "d", "cat": 1}, {"label": "<b>x</b>", "id": 9, "r": 8.5, "cat": 2},
                  {"id": 9, "label": null, "desc": {"a": 1}}],
        "edges": [{"s": 0, "t": 1}, {"s": 1.9, "t": 0}, {"s": 9, "t": 9}, {"s": 0, "t": 77}, {"t": 1}, {"s": 2, "t": 9}],
        "categories": [{"id": 1, "color": "#010203"}, {"id": 1, "color": "#0a0b0c"}],
        "stats": {}, "layout": "grouped"})");
    const GraphDocument graph = readGraph(doc);
    ASSERT_EQ(graph.nodes.size(), 4u);
    EXPECT_EQ(graph.nodes[0].label, QStringLiteral("7"));
    EXPECT_EQ(graph.nodes[1].label, QStringLiteral("?"));
    EXPECT_EQ(graph.nodes[2].label, QStringLiteral("<b>x</b>"));
    EXPECT_EQ(graph.nodes[3].label, QStringLiteral("?"));
    EXPECT_EQ(graph.nodes[3].desc, QStringLiteral("{\"a\":1}"));
    EXPECT_EQ(graph.nodes[1].desc, QStringLiteral("d"));
    EXPECT_EQ(graph.nodes[0].x, 1);
    EXPECT_EQ(graph.nodes[0].y, 2);
    EXPECT_EQ(graph.nodes[0].r, 4);
    EXPECT_EQ(graph.nodes[2].r, 8.5);
    // A later category of the same id wins; an unknown one takes the palette.
    EXPECT_EQ(graph.nodes[1].color, 0xFF0A0B0Cu);
    EXPECT_EQ(graph.nodes[2].color, _catPalette[2]);
    for (const GraphNode &n : graph.nodes) {
        EXPECT_GE(n.z, -20);
        EXPECT_LT(n.z, 20);
        EXPECT_GE(n.phase, 0);
        EXPECT_LT(n.phase, 2 * std::numbers::pi);
        EXPECT_EQ(n.glow, 0);
    }
    // Ids by position (0, 1), a later node taking id 9 over, and the edges that join two
    // different known nodes.
    const std::vector<GraphEdge> edges{{0, 1}, {1, 0}};
    EXPECT_EQ(graph.edges, edges);
    EXPECT_TRUE(graph.grouped);
    EXPECT_FALSE(readGraph(J::parse(R"({"nodes":[], "layout": "force"})")).grouped);

    // The same document gives the same starting positions, depths and phases.
    const GraphDocument again = readGraph(doc);
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
        EXPECT_TRUE(sameBits(graph.nodes[i].x, again.nodes[i].x));
        EXPECT_TRUE(sameBits(graph.nodes[i].z, again.nodes[i].z));
        EXPECT_TRUE(sameBits(graph.nodes[i].phase, again.nodes[i].phase));
    }
}

TEST(BrainGraph, MembersOfTheWrongTypeFailTheRead)
{
    const char *bad[] = {
        R"({"nodes": {}})",
        R"({"edges": 3})",
        R"({"categories": "x", "nodes": []})",
        R"({"stats": []})",
        R"({"nodes": [1]})",
        R"({"nodes": [{"id": "a"}]})",
        R"({"nodes": [{"cat": true}]})",
        R"({"nodes": [{"x": "1"}]})",
        R"({"nodes": [{"r": []}]})",
        R"({"edges": ["e"]})",
        R"({"nodes": [{}], "edges": [{"s": "0", "t": 0}]})",
        R"({"categories": [{"id": "c"}]})",
        R"({"categories": [7]})",
        // Numbers that do not fit their integer are never cut down.
        R"({"nodes": [{"id": 1e300}]})",
        R"({"nodes": [{"cat": 9223372036854775808}]})",
        R"({"nodes": [{}], "edges": [{"s": -1e19, "t": 0}]})",
    };
    for (const char *text : bad) {
        SCOPED_TRACE(text);
        const J doc = J::parse(text);
        EXPECT_THROW(
            {
                graphCounts(doc);
                readGraph(doc);
            },
            FormatError);
    }
    // Not an object: an empty document; null members count as absent.
    EXPECT_EQ(graphCounts(J::array({1, 2, 3})).nodes, 0u);
    const J nulls = J::parse(R"({"nodes": [{"id": null, "cat": null, "x": null, "r": null}, {}, {}], "edges": null, "stats": null})");
    EXPECT_EQ(graphCounts(nulls).nodes, 3u);
    EXPECT_EQ(readGraph(nulls).nodes[0].r, 4);
}

TEST(BrainGraph, NeighbourListsFollowTheEdgesWithRepeats)
{
    const auto adj = _buildAdj(4, {{0, 1}, {1, 2}, {0, 1}, {3, 9}});
    const std::vector<std::vector<int>> expected{{1, 1}, {0, 2, 0}, {1}, {}};
    EXPECT_EQ(adj, expected);
}

TEST(BrainGraph, TheWorkersLayoutEqualsTheStepsAsWrittenBitForBit)
{
    for (const int count : {60, 300}) {
        SCOPED_TRACE(count);
        const GraphDocument graph = readGraph(document(count, unsigned(count)));
        Cfg cfg;
        cfg.repulsion = count == 60 ? 4000 : 2500;
        const std::optional<std::vector<SimPoint>> laidOut = _sim(simPoints(graph.nodes), graph.edges, cfg);
        ASSERT_TRUE(laidOut);
        std::vector<GraphNode> reference = graph.nodes;
        test::simAsWritten(reference, graph.edges, cfg);
        int different = 0;
        for (std::size_t i = 0; i < reference.size(); ++i) {
            const SimPoint &p = (*laidOut)[i];
            if (!sameBits(p.x, reference[i].x) || !sameBits(p.y, reference[i].y) || !sameBits(p.vx, reference[i].vx)
                || !sameBits(p.vy, reference[i].vy))
                ++different;
        }
        EXPECT_EQ(different, 0);
        // It moved the nodes, and a second run of the same input repeats it.
        EXPECT_NE((*laidOut)[3].x, graph.nodes[3].x);
        EXPECT_EQ(*_sim(simPoints(graph.nodes), graph.edges, cfg), *laidOut);
    }
}

TEST(BrainGraph, ALayoutStopsWhenAsked)
{
    const GraphDocument graph = readGraph(document(40, 1));
    const std::atomic<bool> stop{true};
    EXPECT_FALSE(_sim(simPoints(graph.nodes), graph.edges, Cfg{}, &stop));
}

TEST(BrainGraph, TwoNodesOnOnePointArePushedApartAlongX)
{
    Cfg cfg;
    const std::vector<SimPoint> points = placedAfterJitter({{0, 0}, {0, 0}});
    const std::vector<SimPoint> one = *_sim(points, {}, cfg, nullptr, 1);
    // Distance taken as 1: a push of 4000 along x, capped at 80, damped first: (4000 × 0.82) → 80.
    EXPECT_DOUBLE_EQ(one[0].vx, 80);
    EXPECT_DOUBLE_EQ(one[1].vx, -80);
    EXPECT_EQ(one[0].vy, 0);
    EXPECT_EQ(one[1].vy, 0);
    const std::vector<SimPoint> all = *_sim(points, {}, cfg);
    EXPECT_GT(all[0].x, 1);
    EXPECT_DOUBLE_EQ(all[0].x, -all[1].x);
    EXPECT_EQ(all[0].y, 0);
    EXPECT_EQ(all[1].y, 0);
}

TEST(BrainGraph, SpringsTakeTheirLengthWithinItsBounds)
{
    Cfg cfg;
    cfg.repulsion = 0;
    cfg.centralForce = 0;
    const struct {
        double apart;
        double pullAs;   // the length the spring pulls with
    } cases[] = {
        {1000, 600},   // longer than 600 pulls as 600
        {0.001, 0.01}, // nearly one point pulls as 0.01 apart
        {200, 200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.apart);
        const std::vector<SimPoint> points = placedAfterJitter({{0, 0}, {c.apart, 0}});
        const std::vector<SimPoint> one = *_sim(points, {{0, 1}}, cfg, nullptr, 1);
        const double pull = c.apart / c.pullAs * ((c.pullAs - cfg.linkDistance) * cfg.linkForce);
        EXPECT_NEAR(one[0].vx, pull * 0.82, 1e-9);
        EXPECT_NEAR(one[1].vx, -pull * 0.82, 1e-9);
    }
}

TEST(BrainGraph, WithoutCentralForceTheMapStaysWhereItIsAndTheFitStillCentresIt)
{
    Cfg cfg;
    cfg.centralForce = 0;
    cfg.repulsion = 0;
    std::vector<GraphNode> nodes(2);
    nodes[0].x = 500;
    nodes[1].x = 520;
    nodes[0].y = nodes[1].y = 300;
    const std::vector<SimPoint> laidOut = *_sim(simPoints(nodes), {}, cfg);
    applySimPoints(nodes, laidOut);
    EXPECT_NEAR(nodes[0].x, 500 + jitter(0).x(), 1e-9);
    const std::optional<ViewFit> fit = _fitToView(nodes, QSizeF(480, 600));
    ASSERT_TRUE(fit);
    const double cx = (nodes[0].x + nodes[1].x) / 2;
    const double cy = (nodes[0].y + nodes[1].y) / 2;
    EXPECT_NEAR(fit->pan.x(), -cx * fit->scale, 1e-9);
    EXPECT_NEAR(fit->pan.y(), -cy * fit->scale, 1e-9);
}

TEST(BrainGraph, FitToView)
{
    std::vector<GraphNode> nodes(3);
    nodes[0].x = -100;
    nodes[1].x = 100;
    nodes[2].x = 0;
    nodes[2].y = 300;
    // Mean (0, 100); the farthest node 200 away.
    const ViewFit fit = *_fitToView(nodes, QSizeF(480, 600));
    EXPECT_DOUBLE_EQ(fit.scale, 175.392 / 200);
    EXPECT_DOUBLE_EQ(fit.pan.x(), 0);
    EXPECT_DOUBLE_EQ(fit.pan.y(), -100 * fit.scale);
    // All within one unit: R = 1, whose zoom of 175.392 is held to what the gestures allow.
    std::vector<GraphNode> close(2);
    close[1].x = 0.5;
    EXPECT_DOUBLE_EQ(_fitToView(close, QSizeF(480, 600))->scale, kMaxScale);
    EXPECT_FALSE(_fitToView({}, QSizeF(480, 600)));
    EXPECT_FALSE(_fitToView(nodes, QSizeF(0, 0)));
}

// A document that asks for a huge radius, or whose nodes lie at one point or far apart, is drawn
// within the bounds of an ordinary map: radii as read are cut, the fit's zoom stays within the
// gestures' range and its pan finite.
TEST(BrainGraph, AHostileDocumentIsReadAndFittedWithinBounds)
{
    const GraphDocument graph = readGraph(J::parse(R"({"nodes":[{"r":1300},{"r":-4},{"r":1e300},{"r":9},{}]})"));
    ASSERT_EQ(graph.nodes.size(), 5u);
    EXPECT_EQ(graph.nodes[0].r, kMaxNodeRadius);
    EXPECT_EQ(graph.nodes[1].r, 0);
    EXPECT_EQ(graph.nodes[2].r, kMaxNodeRadius);
    EXPECT_EQ(graph.nodes[3].r, 9);
    EXPECT_EQ(graph.nodes[4].r, 4);

    struct Case {
        const char *name;
        std::vector<std::pair<double, double>> at;
        double scale;
    };
    const Case cases[] = {
        {"three nodes at one point", {{5, 5}, {5, 5}, {5, 5}}, kMaxScale},
        {"two nodes a jitter apart", {{0, 0}, {0.01, 0}}, kMaxScale},
        {"nodes at the ends of the numbers", {{1.7e308, -1.7e308}, {-1.7e308, 1.7e308}, {1.7e308, 1.7e308}}, kMinScale},
        {"a wide ordinary map", {{-4000, 0}, {4000, 0}}, 175.392 / 4000},
    };
    for (const Case &c : cases) {
        std::vector<GraphNode> nodes(c.at.size());
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            nodes[i].x = c.at[i].first;
            nodes[i].y = c.at[i].second;
        }
        const std::optional<ViewFit> fit = _fitToView(nodes, QSizeF(480, 600));
        ASSERT_TRUE(fit) << c.name;
        EXPECT_DOUBLE_EQ(fit->scale, std::max(c.scale, kMinScale)) << c.name;
        EXPECT_TRUE(std::isfinite(fit->pan.x()) && std::isfinite(fit->pan.y())) << c.name;
    }
}

TEST(BrainGraph, ScreenPointsMapBackOntoTheGraphAtDepthZero)
{
    GraphPainter painter;
    QImage image(QSize(400, 300), QImage::Format_RGB32);
    GraphPainter::Frame frame;
    frame.pan = QPointF(23, -41);
    frame.scale = 1.7;
    {
        QPainter p(&image);
        painter.paintFrame(p, image.size(), frame);
    }
    // A time at which the wobble is zero on both axes: phase + t = π, phase + 0.7 t = π / 2.
    const double t = (std::numbers::pi / 2) / 0.3;
    GraphNode node;
    node.x = 31.5;
    node.y = -12.25;
    node.z = 0;
    node.phase = std::numbers::pi - t;
    const QPointF screen = painter._proj(node, image.size(), t);
    const QPointF back = _tw(screen, image.size(), frame.pan, frame.scale);
    EXPECT_NEAR(back.x(), node.x, 1e-9);
    EXPECT_NEAR(back.y(), node.y, 1e-9);
    EXPECT_EQ(graphCentre(QSizeF(400, 300)), QPointF(200, 132));
    EXPECT_DOUBLE_EQ(ringRadius(QSizeF(480, 600)), 201.6);
}

} // namespace
} // namespace qm

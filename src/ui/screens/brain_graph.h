#pragma once
// The brain screen's system map as data, free of any view: the nodes and edges the server's graph
// document describes, their neighbour lists, the view settings, the category colours, and the
// pure steps over them that the screen runs: reading a document, the force layout, fitting the
// map to the view and mapping a screen point back into the graph.
//
// The force layout is a pure function over copied arrays so that it can run on a worker thread;
// its sums follow the order of the steps below exactly (no reordering, no fused multiply-add), so
// one document with one set of forces always gives the same layout, bit for bit.

#include "base/bytes.h"

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QtGui/qrgb.h>

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace qm {

// The zoom that gestures and buttons hold, and fit to view too: a map whose nodes lie at one
// point would otherwise be fitted at a zoom without end (224 for nodes a jitter apart), and every
// node's drawn size and glow with it.
inline constexpr double kMinScale = 0.12;
inline constexpr double kMaxScale = 5;
// A node's radius ("r") as read, in graph units: a few times the largest radius a map gives (8 and
// more marks the nodes that random firing prefers). Larger ones are cut to it, negative ones to 0.
inline constexpr double kMaxNodeRadius = 32;

// One node of the map (`_N`).
struct GraphNode {
    int index = 0;        // its position in the node list; edges, pulses and the selection use it
    QString label;
    QString desc;
    double x = 0;
    double y = 0;
    double z = 0;         // depth, -20 up to 20, fixed at load
    double vx = 0;
    double vy = 0;
    double glow = 0;      // 0 to 1 after firing
    double r = 4;         // radius in graph units
    QRgb color = 0xFF22E0FF;
    double phase = 0;     // wobble phase, 0 up to 2π
};

// One edge (`_E`): the positions of its two nodes. The painter colours it by its `s` node.
struct GraphEdge {
    int s = 0;
    int t = 0;
    bool operator==(const GraphEdge &) const = default;
};

// The view settings (`_Cfg`). The drawer changes them in place; nothing is stored.
struct Cfg {
    double nodeSize = 1;
    double linkThickness = 1;
    double centralForce = 0.015;
    double repulsion = 4000;
    double linkDistance = 65;
    double linkForce = 0.1;
    bool labels = true;
    bool ring = true;
    bool pulses = true;
};

// The eight fallback category colours; category k takes entry |k| mod 8.
inline constexpr std::array<QRgb, 8> _catPalette = {0xFF22E0FF, 0xFFFF5A5A, 0xFF3B82F6, 0xFFFFB524,
                                                    0xFFF472B6, 0xFF9D5BFF, 0xFF14B8A6, 0xFF7C3AED};

QRgb paletteColor(std::int64_t category);

// A category's "color" value: "#" and at least six hexadecimal digits gives that opaque colour
// (the last six digits of a longer run); anything else the palette's colour of `id`.
QRgb _catColor(const nlohmann::ordered_json &color, std::int64_t id);

// The neighbour lists: for each edge in order, t joins s's list and s joins t's.
std::vector<std::vector<int>> _buildAdj(std::size_t nodeCount, const std::vector<GraphEdge> &edges);

// The map's seeded source: draws in [0, 1) from the standard 64-bit Mersenne twister (its output
// is fixed by the standard), the top 53 bits of each word. Seeded with 42 for the load and for the
// layout, so a document repeats exactly.
class SeededDraws {
public:
    explicit SeededDraws(std::uint64_t seed = 42) : _engine(seed) {}
    double next() { return static_cast<double>(_engine() >> 11) * 0x1.0p-53; }

private:
    std::mt19937_64 _engine;
};

// The counts a graph document announces, read before its entries: "nodes", "edges" and "stats"
// of the right types (absent or null: none). FormatError for a member of the wrong type.
struct GraphCounts {
    std::size_t nodes = 0;
    std::size_t edges = 0;
};
GraphCounts graphCounts(const nlohmann::ordered_json &document);

// A document read into nodes (positions, depths and phases drawn from a source seeded with 42)
// and the edges that join two different known nodes. FormatError names the first member of the
// wrong type: an entry that is not an object, or a number that is not finite or does not fit its
// integer ("id", "cat", "s", "t" are cut to 64-bit integers).
struct GraphDocument {
    std::vector<GraphNode> nodes;
    std::vector<GraphEdge> edges;
    bool grouped = false;   // "layout" is "grouped": the document's positions stay
};
GraphDocument readGraph(const nlohmann::ordered_json &document);

// What the layout moves: a node's position and velocity.
struct SimPoint {
    double x = 0;
    double y = 0;
    double vx = 0;
    double vy = 0;
    bool operator==(const SimPoint &) const = default;
};

std::vector<SimPoint> simPoints(const std::vector<GraphNode> &nodes);
void applySimPoints(std::vector<GraphNode> &nodes, const std::vector<SimPoint> &points);

// The force layout (`_sim`): 600 iterations of repulsion between all pairs, springs along the
// edges and damped motion towards the origin under a shrinking speed cap, from the given points
// plus a jitter seeded with 42. Returns none when `stop` was raised (checked once an iteration).
// `iterations` is 600 in the field; tests look at single steps.
inline constexpr int kSimIterations = 600;
std::optional<std::vector<SimPoint>> _sim(std::vector<SimPoint> points, const std::vector<GraphEdge> &edges,
                                          const Cfg &cfg, const std::atomic<bool> *stop = nullptr,
                                          int iterations = kSimIterations);

// The graph centre point of an area of that size (`_rc`) and the ring's radius (`_rr`).
QPointF graphCentre(QSizeF size);
double ringRadius(QSizeF size);

// Fit to view: the zoom and pan that put the nodes' mean on the centre point and the farthest
// node at 87 % of the ring's radius, the zoom held within kMinScale to kMaxScale. None without
// nodes, for an empty size, or when the nodes' mean is not a finite point.
struct ViewFit {
    double scale = 1;
    QPointF pan;
};
std::optional<ViewFit> _fitToView(const std::vector<GraphNode> &nodes, QSizeF size);

// The graph point under a screen point of an area of `size` at that pan and zoom (`_tw`),
// without the painter's wobble and depth.
QPointF _tw(QPointF p, QSizeF size, QPointF pan, double scale);

} // namespace qm

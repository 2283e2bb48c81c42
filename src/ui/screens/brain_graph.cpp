/*
 * Turns a JSON map into nodes and edges, lays them out with a force simulation and works out the
 * view that frames them. readGraph checks the document and replaces its ids by positions in the
 * node list; edges and adjacency lists use those positions, so the node order must stay as read.
 * simPoints, _sim and applySimPoints carry the layout out of the nodes and back, again matched by
 * position. The view functions repeat the same proportions of the window as plain numbers, so a
 * change to one has to be made in the others too.
 */
#include "brain_graph.h"

#include "base/json_grens.h"
#include "services/api_service.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

namespace qm {

namespace {

using J = nlohmann::ordered_json;

// A member that is there and not null.
const J *present(const J &object, const char *key)
{
    // The result points into the document and is valid only while that is neither changed nor
    // destroyed.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

// A list member: none when absent or null, FormatError when it is something else.
const J *listMember(const J &document, const char *key)
{
    const J *value = present(document, key);
    if (value && !value->is_array())
        throw FormatError(QStringLiteral("the map's \"%1\" is not a list").arg(QLatin1String(key)));
    return value;
}

std::optional<double> number(const J &object, const char *key)
{
    const J *value = present(object, key);
    if (!value)
        return std::nullopt;
    // Infinite values are refused too, since a single one would spread through the sums of the
    // layout.
    if (!value->is_number() || !std::isfinite(value->get<double>()))
        throw FormatError(QStringLiteral("the map's \"%1\" is not a number").arg(QLatin1String(key)));
    return value->get<double>();
}

std::optional<std::int64_t> whole(const J &object, const char *key)
{
    const J *value = present(object, key);
    if (!value)
        return std::nullopt;
    const auto cut = heelGetalVan(*value);
    if (!cut)
        throw FormatError(QStringLiteral("the map's \"%1\" is not a whole number").arg(QLatin1String(key)));
    return cut;
}

void needObject(const J &entry, const char *list)
{
    if (!entry.is_object())
        throw FormatError(QStringLiteral("an entry of the map's \"%1\" is not an object").arg(QLatin1String(list)));
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

QRgb paletteColor(std::int64_t category)
{
    // |k| mod 8 without negating (the smallest 64-bit integer has no positive counterpart).
    const std::int64_t rest = category % 8;
    // The remainder keeps the sign of the category: -13 % 8 is -5, so -13 gets colour 5, just as
    // 13 does.
    return _catPalette[static_cast<std::size_t>(rest < 0 ? -rest : rest)];
}

QRgb _catColor(const J &color, std::int64_t id)
{
    if (color.is_string()) {
        const std::string &text = color.get_ref<const std::string &>();
        // At most 16 digits: a longer run is no 64-bit integer.
        const std::size_t digits = text.size() - 1;
        // The length test must come first: for an empty string the subtraction above wraps around,
        // and front() may not be called.
        if (text.size() >= 7 && text.front() == '#' && digits <= 16
            && std::all_of(text.begin() + 1, text.end(), isHexDigit)) {
            const std::uint64_t value = std::stoull(text.substr(1), nullptr, 16);
            // Only the low 24 bits count and the colour is made opaque: "#1A2B3C" gives
            // 0xFF1A2B3C, and "#801A2B3C" gives the same, its leading 80 dropped.
            return 0xFF000000u | static_cast<QRgb>(value & 0xFFFFFFu);
        }
    }
    return paletteColor(id);
}

// Enters each edge at both ends: edge 0-2 puts 2 in list 0 and 0 in list 2. Edges with an end
// outside the node list are skipped, and a repeated edge gives repeated neighbours.
std::vector<std::vector<int>> _buildAdj(std::size_t nodeCount, const std::vector<GraphEdge> &edges)
{
    std::vector<std::vector<int>> adj(nodeCount);
    for (const GraphEdge &e : edges) {
        if (e.s < 0 || e.t < 0 || std::size_t(e.s) >= nodeCount || std::size_t(e.t) >= nodeCount)
            continue;
        adj[std::size_t(e.s)].push_back(e.t);
        adj[std::size_t(e.t)].push_back(e.s);
    }
    return adj;
}

GraphCounts graphCounts(const J &document)
{
    if (!document.is_object())
        return {};
    GraphCounts counts;
    if (const J *nodes = listMember(document, "nodes"))
        counts.nodes = nodes->size();
    if (const J *edges = listMember(document, "edges"))
        counts.edges = edges->size();
    const J *stats = present(document, "stats");
    if (stats && !stats->is_object())
        throw FormatError(QStringLiteral("the map's \"stats\" is not an object"));
    return counts;
}

GraphDocument readGraph(const J &document)
{
    GraphDocument out;
    if (!document.is_object())
        return out;
    // Called for its exceptions alone: a wrong type for nodes, edges or stats is refused before
    // anything is built.
    graphCounts(document);

    std::unordered_map<std::int64_t, QRgb> categories;
    if (const J *list = listMember(document, "categories")) {
        for (const J &category : *list) {
            needObject(category, "categories");
            // A category without an id counts as 0, the same default as a node without "cat", so
            // the two find each other. When an id is repeated the last colour stays.
            const std::int64_t id = whole(category, "id").value_or(0);
            const auto color = category.find("color");
            categories[id] = _catColor(color == category.end() ? J() : *color, id);
        }
    }

    // The seed is fixed and the draws are taken in node order, so adding or removing a draw below
    // alters the phase and place of the nodes that follow.
    SeededDraws draws(42);
    std::unordered_map<std::int64_t, int> positions;
    if (const J *list = listMember(document, "nodes")) {
        out.nodes.reserve(list->size());
        for (const J &entry : *list) {
            needObject(entry, "nodes");
            GraphNode node;
            node.index = int(out.nodes.size());
            // A node without an id goes by its position, so the third one gets 2. If ids repeat,
            // the last node takes over the entry in positions and receives the edges.
            const std::int64_t id = whole(entry, "id").value_or(node.index);
            const std::int64_t category = whole(entry, "cat").value_or(0);
            const std::optional<double> x = number(entry, "x");
            const std::optional<double> y = number(entry, "y");
            node.r = std::clamp(number(entry, "r").value_or(4), 0.0, kMaxNodeRadius);
            const J *label = present(entry, "label");
            node.label = label ? ApiService::jsonTekst(*label) : QStringLiteral("?");
            const J *desc = present(entry, "desc");
            node.desc = desc ? ApiService::jsonTekst(*desc) : QString();
            positions[id] = node.index;
            const auto known = categories.find(category);
            node.color = known != categories.end() ? known->second : paletteColor(category);
            node.phase = draws.next() * 2 * std::numbers::pi;
            // Draws are taken only for missing coordinates: a node with x and y uses two (phase
            // and z), one with neither uses four.
            node.x = x ? *x : (draws.next() - 0.5) * 360;
            node.y = y ? *y : (draws.next() - 0.5) * 360;
            node.z = (draws.next() - 0.5) * 40;
            out.nodes.push_back(std::move(node));
        }
    }

    if (const J *list = listMember(document, "edges")) {
        for (const J &entry : *list) {
            needObject(entry, "edges");
            const std::optional<std::int64_t> s = whole(entry, "s");
            const std::optional<std::int64_t> t = whole(entry, "t");
            if (!s || !t)
                continue;
            const auto from = positions.find(*s);
            const auto to = positions.find(*t);
            // Edges to unknown ids and from a node to itself are dropped, which leaves only valid,
            // distinct positions for _sim.
            if (from == positions.end() || to == positions.end() || from->second == to->second)
                continue;
            out.edges.push_back({from->second, to->second});
        }
    }

    const J *layout = present(document, "layout");
    // The type test has to precede get_ref, which throws for a value that is not a string.
    out.grouped = layout && layout->is_string() && layout->get_ref<const std::string &>() == "grouped";
    return out;
}

std::vector<SimPoint> simPoints(const std::vector<GraphNode> &nodes)
{
    std::vector<SimPoint> points;
    points.reserve(nodes.size());
    for (const GraphNode &node : nodes)
        points.push_back({node.x, node.y, node.vx, node.vy});
    return points;
}

void applySimPoints(std::vector<GraphNode> &nodes, const std::vector<SimPoint> &points)
{
    // When the lengths differ, the nodes past the shorter list keep their old values.
    const std::size_t n = std::min(nodes.size(), points.size());
    for (std::size_t i = 0; i < n; ++i) {
        nodes[i].x = points[i].x;
        nodes[i].y = points[i].y;
        nodes[i].vx = points[i].vx;
        nodes[i].vy = points[i].vy;
    }
}

// Each round adds up repulsion, link pull and a pull to the origin, then moves the points. Edge
// ends must be valid positions in points, since they are used as indices directly. Incoming
// velocities are ignored and every point starts at rest. When stop is set the result is empty,
// never a half-finished layout; a null stop means it runs to the end.
std::optional<std::vector<SimPoint>> _sim(std::vector<SimPoint> points, const std::vector<GraphEdge> &edges,
                                          const Cfg &cfg, const std::atomic<bool> *stop, int iterations)
{
    const std::size_t n = points.size();
    SeededDraws draws(42);
    // Positions and velocities in arrays of their own: the pair pass reads them in long runs.
    std::vector<double> xs(n), ys(n), vxs(n, 0.0), vys(n, 0.0), termX(n), termY(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The shift gives points that share a place different positions to be pushed from.
        xs[i] = points[i].x + (draws.next() - 0.5) * 24;
        ys[i] = points[i].y + (draws.next() - 0.5) * 24;
    }
    // __restrict promises that these arrays do not overlap, which holds as each has its own
    // vector; keep it so when adding one.
    double *__restrict x = xs.data();
    double *__restrict y = ys.data();
    double *__restrict vx = vxs.data();
    double *__restrict vy = vys.data();
    double *__restrict tx = termX.data();
    double *__restrict ty = termY.data();
    const double repulsion = cfg.repulsion;

    for (int j = 0; j < iterations; ++j) {
        if (stop && stop->load(std::memory_order_relaxed))
            return std::nullopt;
        // The speed limit falls from 80 in round 0 to about 39.6 in round 100, so the layout
        // settles.
        const double cap = 80 * std::pow(0.993, j);
        // Repulsion of every pair k < l. Node l's share is taken at once; node k's shares are
        // kept and added afterwards in ascending l, the order the pairs come in, so every
        // velocity sees its terms in the same order as one pass over the pairs would give.
        for (std::size_t k = 0; k < n; ++k) {
            const double xk = x[k];
            const double yk = y[k];
            for (std::size_t l = k + 1; l < n; ++l) {
                double dx = xk - x[l];
                double dy = yk - y[l];
                const double d2 = dx * dx + dy * dy;
                // Points less than 0.1 apart have no usable direction, so k is pushed along +x and
                // l along -x; with d raised to 1 below, the push equals repulsion.
                if (d2 < 0.01) {
                    dx = 1;
                    dy = 0;
                }
                // The lower bound keeps the division from blowing up: f is repulsion / 4 at
                // distance 2 and never exceeds its value at distance 1.
                const double d = std::clamp(std::sqrt(d2), 1.0, 400.0);
                const double f = repulsion / (d * d);
                const double fx = dx / d * f;
                const double fy = dy / d * f;
                tx[l] = fx;
                ty[l] = fy;
                vx[l] -= fx;
                vy[l] -= fy;
            }
            // The loop above starts at k + 1 and so leaves vx[k] alone; it already holds the
            // shares from points before k.
            double ax = vx[k];
            double ay = vy[k];
            for (std::size_t l = k + 1; l < n; ++l) {
                ax += tx[l];
                ay += ty[l];
            }
            vx[k] = ax;
            vy[k] = ay;
        }
        for (const GraphEdge &e : edges) {
            const auto s = std::size_t(e.s);
            const auto t = std::size_t(e.t);
            const double dx = x[t] - x[s];
            const double dy = y[t] - y[s];
            // The floor avoids dividing by zero when both ends coincide; dx and dy are then 0 and
            // the link adds nothing.
            const double f = std::clamp(std::sqrt(dx * dx + dy * dy), 0.01, 600.0);
            // With linkDistance 100 and linkForce 0.1, a length of 150 gives 5 and draws the ends
            // together, while 50 gives -5 and pushes them apart.
            const double pull = (f - cfg.linkDistance) * cfg.linkForce;
            vx[s] += dx / f * pull;
            vy[s] += dy / f * pull;
            vx[t] -= dx / f * pull;
            vy[t] -= dy / f * pull;
        }
        for (std::size_t i = 0; i < n; ++i) {
            // The damping comes after all forces of the round, so 82% of old and new velocity
            // together is kept.
            vx[i] = (vx[i] - x[i] * cfg.centralForce) * 0.82;
            vy[i] = (vy[i] - y[i] * cfg.centralForce) * 0.82;
            const double speed = std::sqrt(vx[i] * vx[i] + vy[i] * vy[i]);
            // Shortens the step but keeps its direction: (60, 80) has speed 100 and becomes (48,
            // 64) under a cap of 80.
            if (speed > cap) {
                vx[i] = vx[i] / speed * cap;
                vy[i] = vy[i] / speed * cap;
            }
            x[i] += vx[i];
            y[i] += vy[i];
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        points[i] = {x[i], y[i], vx[i], vy[i]};
    return points;
}

QPointF graphCentre(QSizeF size)
{
    // The centre sits a little above the middle: a window of 800 x 600 gives (400, 264). _tw
    // repeats the 0.44.
    return {size.width() / 2, 0.44 * size.height()};
}

double ringRadius(QSizeF size)
{
    return std::min(0.42 * size.width(), 0.43 * size.height());
}

std::optional<ViewFit> _fitToView(const std::vector<GraphNode> &nodes, QSizeF size)
{
    if (nodes.empty() || size.width() <= 0 || size.height() <= 0)
        return std::nullopt;
    const double count = double(nodes.size());
    double sumX = 0;
    double sumY = 0;
    for (const GraphNode &node : nodes) {
        sumX += node.x;
        sumY += node.y;
    }
    double cx = sumX / count;
    double cy = sumY / count;
    if (!std::isfinite(cx) || !std::isfinite(cy)) {
        // Far but finite positions: each share divided first, so the sum stays finite.
        cx = 0;
        cy = 0;
        for (const GraphNode &node : nodes) {
            cx += node.x / count;
            cy += node.y / count;
        }
    }
    if (!std::isfinite(cx) || !std::isfinite(cy))
        return std::nullopt;
    // Starting at 1 prevents a division by zero for a single node or nodes that all share one
    // place.
    double reach = 1;
    for (const GraphNode &node : nodes)
        reach = std::max(reach, std::hypot(node.x - cx, node.y - cy));
    // Leaves a margin of 13% inside the ring: at 800 x 600 the ring is 258, so a reach of 448.92
    // gives 224.46 / 448.92 = 0.5 before the clamp.
    const double s = std::clamp(std::min(size.width() * 0.42, size.height() * 0.43) * 0.87 / reach, kMinScale, kMaxScale);
    // The offset brings the mean position to the centre: a mean of (100, 40) at scale 0.5 needs
    // (-50, -20).
    return ViewFit{s, QPointF(-cx * s, -cy * s)};
}

// Undoes centre + pan + position * scale, so scale must not be 0. At 800 x 600 with pan (-50, -20)
// and scale 0.5, the window point (400, 264) maps back to (100, 40).
QPointF _tw(QPointF p, QSizeF size, QPointF pan, double scale)
{
    return {(p.x() - size.width() / 2 - pan.x()) / scale, (p.y() - 0.44 * size.height() - pan.y()) / scale};
}

} // namespace qm

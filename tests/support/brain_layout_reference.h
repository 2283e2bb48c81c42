/*
 * Scatters the nodes with seeded draws, then runs rounds in which pair repulsion and edge springs
 * add to the velocities, and a last pass damps, caps and applies them. Within a round positions
 * change only in that last pass, so both force passes read the same ones. Order still matters,
 * because floating-point sums depend on it.
 */
#pragma once
// The system map's force layout written out as its steps read, over the nodes themselves, one pair
// and one edge at a time: the reference that the worker's layout (brain_graph.h, `_sim`) must
// equal bit for bit. The layout's tests and its benchmark compare against it.

#include "brain_graph.h"

#include <cmath>
#include <vector>

namespace qm::test {

inline void simAsWritten(std::vector<GraphNode> &nodes, const std::vector<GraphEdge> &edges, const Cfg &cfg, int iterations = 600)
{
    SeededDraws draw(42);
    for (GraphNode &n : nodes) {
        n.vx = 0;
        n.vy = 0;
    }
    // Each node takes two draws, x first, so the order of the nodes decides the scatter.
    for (GraphNode &n : nodes) {
        n.x += (draw.next() - 0.5) * 24;
        n.y += (draw.next() - 0.5) * 24;
    }
    const std::size_t count = nodes.size();
    for (int j = 0; j < iterations; ++j) {
        // The cap shrinks every round, from 80 at j = 0 to about 39.6 at j = 100 and 1.2 at j =
        // 599.
        const double cap = 80 * std::pow(0.993, j);
        for (std::size_t k = 0; k < count; ++k) {
            for (std::size_t l = k + 1; l < count; ++l) {
                GraphNode &a = nodes[k];
                GraphNode &b = nodes[l];
                double dx = a.x - b.x;
                double dy = a.y - b.y;
                const double first = dx * dx + dy * dy;
                // Nodes this close have no usable direction, so they part along x. `first` keeps
                // the old distance, which the clamp raises to 1, giving a push of cfg.repulsion.
                if (first < 0.01) {
                    dx = 1;
                    dy = 0;
                }
                double d = std::sqrt(first);
                if (d < 1)
                    d = 1;
                if (d > 400)
                    d = 400;
                const double force = cfg.repulsion / (d * d);
                a.vx += dx / d * force;
                a.vy += dy / d * force;
                b.vx -= dx / d * force;
                b.vy -= dy / d * force;
            }
        }
        for (const GraphEdge &e : edges) {
            GraphNode &s = nodes[std::size_t(e.s)];
            GraphNode &t = nodes[std::size_t(e.t)];
            const double dx = t.x - s.x;
            const double dy = t.y - s.y;
            double f = std::sqrt(dx * dx + dy * dy);
            if (f < 0.01)
                f = 0.01;
            if (f > 600)
                f = 600;
            // Negative below cfg.linkDistance, so a short edge pushes its ends apart.
            const double pull = (f - cfg.linkDistance) * cfg.linkForce;
            s.vx += dx / f * pull;
            s.vy += dy / f * pull;
            t.vx -= dx / f * pull;
            t.vy -= dy / f * pull;
        }
        for (GraphNode &n : nodes) {
            n.vx = (n.vx - n.x * cfg.centralForce) * 0.82;
            n.vy = (n.vy - n.y * cfg.centralForce) * 0.82;
            const double speed = std::sqrt(n.vx * n.vx + n.vy * n.vy);
            if (speed > cap) {
                n.vx = n.vx / speed * cap;
                n.vy = n.vy / speed * cap;
            }
            n.x += n.vx;
            n.y += n.vy;
        }
    }
}

} // namespace qm::test

// The brain screen's force layout on one core: 300 nodes and 600 edges, 600 iterations, as the
// layout thread runs it after a map load. The result must equal the layout's steps as written
// (tests/support/brain_layout_reference.h) bit for bit; `identical` says it did. Counters: the
// milliseconds of one layout (the target is at most 250 ms) and the nanoseconds of one pair step
// (one of the 600 × n(n - 1) / 2 repulsions, the layout's quadratic part).

#include "brain_graph.h"

#include "brain_layout_reference.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <bit>
#include <random>

namespace {

nlohmann::ordered_json document(int nodes, int edges)
{
    std::mt19937 gen(300);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int i = 0; i < nodes; ++i)
        list.push_back({{"id", i}, {"label", "part " + std::to_string(i)}, {"cat", i % 8}, {"r", i % 25 == 0 ? 9 : 4}});
    nlohmann::ordered_json links = nlohmann::ordered_json::array();
    for (int i = 0; i < edges; ++i) {
        const int s = int(gen() % unsigned(nodes));
        int t = int(gen() % unsigned(nodes));
        if (t == s)
            t = (s + 1) % nodes;
        links.push_back({{"s", s}, {"t", t}});
    }
    return {{"nodes", list}, {"edges", links}};
}

void BM_BrainLayout(benchmark::State &state)
{
    const int count = int(state.range(0));
    const qm::GraphDocument graph = qm::readGraph(document(count, 2 * count));
    const qm::Cfg cfg;
    std::vector<qm::GraphNode> reference = graph.nodes;
    qm::test::simAsWritten(reference, graph.edges, cfg);
    bool identical = true;
    double totalMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const auto laidOut = qm::_sim(qm::simPoints(graph.nodes), graph.edges, cfg);
        totalMs += double(timer.nsecsElapsed()) / 1e6;
        for (std::size_t i = 0; i < reference.size(); ++i) {
            const qm::SimPoint &p = (*laidOut)[i];
            identical = identical && std::bit_cast<std::uint64_t>(p.x) == std::bit_cast<std::uint64_t>(reference[i].x)
                        && std::bit_cast<std::uint64_t>(p.y) == std::bit_cast<std::uint64_t>(reference[i].y);
        }
        benchmark::DoNotOptimize(laidOut);
    }
    const double runs = double(state.iterations());
    const double pairSteps = double(qm::kSimIterations) * count * (count - 1) / 2;
    state.counters["nodes"] = count;
    state.counters["edges"] = double(graph.edges.size());
    state.counters["ms_per_layout"] = totalMs / runs;
    state.counters["ns_per_pair_step"] = totalMs * 1e6 / runs / pairSteps;
    state.counters["identical"] = identical ? 1 : 0;
}
BENCHMARK(BM_BrainLayout)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();

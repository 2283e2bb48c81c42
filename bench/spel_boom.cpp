// The company game's city tree: whole trees of a synthetic 9999-city list built from its JSON text
// (StedenBoom::uitJson: parse, two digests a leaf, one an inner node) per second, next to the bare
// Keccak-256 rate of three digests a city on inputs of the same sizes (the leaf's 192-byte ABI
// encoding, its 32-byte first digest, a 64-byte pair) in the same program. "share" is the tree's
// city rate over the bare rate: the target is at least 0.5.
#include "crypto/keccak.h"
#include "spel/spel_keten.h"

#include "spel_lijst.h"

#include <QString>
#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using qm::bench::kSteden;
using qm::bench::syntheticList;

// Seconds for one tree, and for 3 × kSteden bare digests.
double secondsPerTree(const QByteArray &json)
{
    const auto start = std::chrono::steady_clock::now();
    const qm::StedenBoom boom = qm::StedenBoom::uitJson(json);
    benchmark::DoNotOptimize(boom.wortel());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double secondsPerDigests()
{
    qm::Bytes leaf(192, 0x11);
    qm::Bytes pair(64, 0x22);
    const auto start = std::chrono::steady_clock::now();
    qm::Hash256 h{};
    for (int i = 0; i < kSteden; ++i) {
        leaf[0] = static_cast<std::uint8_t>(i);
        h = qm::keccak256Raw(leaf);
        h = qm::keccak256Raw(h);
        std::copy(h.begin(), h.end(), pair.begin());
        h = qm::keccak256Raw(pair);
        benchmark::DoNotOptimize(h);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_StedenBoom_UitJson(benchmark::State &state)
{
    const QByteArray json = syntheticList();
    double tree = 0;
    double bare = 0;
    std::int64_t trees = 0;
    for (auto _ : state) {
        tree += secondsPerTree(json);
        bare += secondsPerDigests();
        ++trees;
    }
    state.counters["trees/s"] = double(trees) / tree;
    state.counters["cities/s"] = double(trees) * kSteden / tree;
    state.counters["bare_cities/s"] = double(trees) * kSteden / bare;
    state.counters["share"] = bare / tree;
}
BENCHMARK(BM_StedenBoom_UitJson)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();

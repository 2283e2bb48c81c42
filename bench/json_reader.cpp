// The bounded JSON reader (base/json_grens.h) against a plain parse of the same text: node and
// server answers of 1 MB and 16 MB (the largest answer a request reads), a list of small objects
// as a node's or the map's answer holds them. Each iteration reads the text both ways; the time
// is the bounded reader's, `plain_ms` the plain parse's and `ratio` the one over the other (the
// goal: within 2). `map_ms` reads a system map of that size, its list as the map's "edges", with
// the screen's caps (ApiService::leesKaart): past the cap it counts on without building.
//
// BM_JsonManyKeysAgainstPlain: an answer whose result is one object of many keys
// ({"result":{"k0":0,"k1":0,...}}, 1 MB and 16 MB) read into the ordered document every answer
// becomes, against nlohmann::json's plain parse (its objects are search trees): an ordered object
// whose every insert searched the keys before it took 7.4 s for 80,000 keys against 26 ms. The goal
// is the same: `ratio` within 2.

#include "base/json_grens.h"
#include "config/config.h"
#include "services/api_service.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QElapsedTimer>

#include <string>

namespace {

// `head` and a list of small objects, {"s":0,"t":1},..., closed: about `bytes` bytes.
std::string answerOf(std::string text, std::size_t bytes)
{
    for (int i = 0; text.size() < bytes; ++i)
        text += (i ? "," : "") + std::string(R"({"s":)") + std::to_string(i) + R"(,"t":1})";
    return text + "]}";
}

double msOf(QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void BM_JsonBoundedAgainstPlain(benchmark::State &state)
{
    const std::size_t bytes = std::size_t(state.range(0)) << 20;
    const std::string text = answerOf(R"({"jsonrpc":"2.0","id":1,"result":[)", bytes);
    const QByteArray body = QByteArray::fromStdString(answerOf(R"({"nodes":[{},{},{}],"edges":[)", bytes));
    const qm::Config config;
    double bounded = 0;
    double plain = 0;
    double map = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const auto read = qm::leesJsonBegrensd<nlohmann::ordered_json>(text);
        const double ms = msOf(timer);
        benchmark::DoNotOptimize(read.size());
        timer.restart();
        const auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
        plain += msOf(timer);
        benchmark::DoNotOptimize(parsed.size());
        timer.restart();
        const auto kaart =
            qm::ApiService::leesKaart(body, std::size_t(config.brainMaxNodes), std::size_t(config.brainMaxEdges));
        map += msOf(timer);
        benchmark::DoNotOptimize(kaart.edges);
        bounded += ms;
        state.SetIterationTime(ms / 1e3);
    }
    const double n = double(state.iterations());
    state.counters["bytes"] = double(text.size());
    state.counters["plain_ms"] = plain / n;
    state.counters["ratio"] = bounded / plain;
    state.counters["map_ms"] = map / n;
}
BENCHMARK(BM_JsonBoundedAgainstPlain)->Arg(1)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

// {"result":{"k0":0,...}} of about `bytes` bytes.
std::string manyKeysOf(std::size_t bytes)
{
    std::string text = R"({"jsonrpc":"2.0","id":1,"result":{)";
    for (int i = 0; text.size() < bytes; ++i)
        text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
    return text + "}}";
}

void BM_JsonManyKeysAgainstPlain(benchmark::State &state)
{
    const std::size_t bytes = std::size_t(state.range(0)) << 20;
    const std::string text = manyKeysOf(bytes);
    double bounded = 0;
    double plain = 0;
    std::size_t keys = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const auto read = qm::leesJsonBegrensd<nlohmann::ordered_json>(text);
        const double ms = msOf(timer);
        keys = read.is_discarded() ? 0 : read["result"].size();
        timer.restart();
        const auto parsed = nlohmann::json::parse(text, nullptr, false);
        plain += msOf(timer);
        benchmark::DoNotOptimize(parsed.size());
        bounded += ms;
        state.SetIterationTime(ms / 1e3);
    }
    const double n = double(state.iterations());
    state.counters["bytes"] = double(text.size());
    state.counters["keys"] = double(keys);
    state.counters["plain_ms"] = plain / n;
    state.counters["ratio"] = bounded / plain;
}
BENCHMARK(BM_JsonManyKeysAgainstPlain)->Arg(1)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace

BENCHMARK_MAIN();

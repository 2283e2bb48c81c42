// Requests per second through the SOCKS5 transport to a local HTTP peer, with and without a
// circuit name, and over the direct route as the baseline without SOCKS5. "bytes_read" is what the
// client read per request (handshake replies and the HTTP answer).

#include "qt_main.h"
#include "net/onion.h"

#include "await.h"
#include "http_test_server.h"
#include "socks_test_server.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <optional>

using namespace qm;
using namespace std::chrono_literals;

namespace {

const QString target = QStringLiteral("benchbenchbenchbenchbenchbenchbenchbenchbenchbenchbench.onion");
const QString body = QStringLiteral(R"({"jsonrpc":"2.0","id":1,"method":"eth_blockNumber","params":[]})");

test::HttpTestHandler answerOf(qsizetype size)
{
    const QByteArray json = "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":\"" + QByteArray(size, 'a') + "\"}";
    return [json](const test::HttpTestRequest &) { return test::HttpTestReply::json(200, json); };
}

void socksPost(benchmark::State &state, bool withCircuit)
{
    test::HttpTestServer http(answerOf(state.range(0)));
    test::SocksTestServer socks;
    socks.route(target, http.port());
    OnionSettings settings;
    settings.socksPort = socks.port();
    const std::optional<QString> kring =
        withCircuit ? std::optional<QString>(QStringLiteral("qm-0123456789abcdef")) : std::nullopt;

    for (auto _ : state) {
        const QString answer = test::await(rpcOverSocks(body, target, 8645, {}, kring, 10s, settings));
        benchmark::DoNotOptimize(answer);
    }
    // Let the proxy see the last connection end before counting.
    test::spin(20ms);
    qint64 bytes = 0;
    for (const auto &c : socks.connections())
        bytes += c.sent;
    state.counters["requests"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes_read"] = benchmark::Counter(double(bytes) / double(socks.connections().size()));
}

void BM_RpcOverSocks(benchmark::State &state)
{
    socksPost(state, false);
}

void BM_RpcOverSocksWithCircuit(benchmark::State &state)
{
    socksPost(state, true);
}

void BM_RpcOverOnionDirect(benchmark::State &state)
{
    test::HttpTestServer http(answerOf(state.range(0)));
    for (auto _ : state) {
        const QString answer = test::await(rpcOverOnionDirect(body, QStringLiteral("127.0.0.1"), http.port()));
        benchmark::DoNotOptimize(answer);
    }
    state.counters["requests"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_RpcOverSocks)->Arg(64)->Arg(64 * 1024)->Arg(1024 * 1024)->UseRealTime();
BENCHMARK(BM_RpcOverSocksWithCircuit)->Arg(64)->Arg(64 * 1024)->UseRealTime();
BENCHMARK(BM_RpcOverOnionDirect)->Arg(64)->Arg(64 * 1024)->UseRealTime();

int main(int argc, char **argv)
{
    return qm::bench::qtBenchmarkMain(argc, argv);
}

// The chat's hot paths. Stamp search: stamp attempts per second on one core for each Keccak path
// (1, 4 and 8 states at a time), each also as a multiple of OpenSSL's SHA3-256 of the same 68
// bytes (the same permutation and rate as our Keccak-256) measured first in the same run; then a
// batch of 525 jobs at 12 bits (a 1 MiB attachment's pieces) on one worker and on the four stamp
// workers, the latter also as a multiple of the former ("x one worker", which needs four free
// cores) and as the most that the split of jobs over workers allows ("x at best"). A high count
// (30 bits, as a node may ask): the seconds of one search, and whether its stamp is the one a
// plain search finds ("same as plain" 1), checked one hash at a time with keccak256 over the
// stamps below it, split over the machine's cores. Sealed box: seals and opens per second next
// to libsecp256k1's bare ECDH, the limit of both.
#include "qt_main.h"
#include "chat/werk.h"
#include "config/config.h"
#include "crypto/chat_identity.h"
#include "crypto/keccak.h"
#include "crypto/keccak_lanes.h"
#include "crypto/mnemonic.h"
#include "crypto/sealed.h"
#include "crypto/wallet_key.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <secp256k1.h>
#include <secp256k1_ecdh.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <optional>
#include <thread>
#include <vector>

namespace {

const QString kSender = QStringLiteral("0x00112233445566778899aabbccddeeff00112233");
constexpr int kBits = 16; // about 65 000 attempts a stamp on average
constexpr int kBatchJobs = 525;
constexpr int kBatchBits = 12;

// Stamps tried by a search: the stamp found plus one.
std::uint64_t triedFor(const qm::Bytes &stamped)
{
    std::uint64_t s = 0;
    for (std::size_t i = stamped.size() - 8; i < stamped.size(); ++i)
        s = (s << 8) | stamped[i];
    return s + 1;
}

qm::Bytes payloadNumber(std::uint64_t n)
{
    qm::Bytes p(4100, 0x5a);
    for (int i = 0; i < 8; ++i)
        p[i] = std::uint8_t(n >> (8 * i));
    return p;
}

// The CPU seconds of this thread: the one-core rates are per CPU second, so that the other work on
// a shared machine slows them less than it would a rate per wall second.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What the comparisons of a run are made against, set by the benchmark that measures it.
double g_openSslPerSecond = 0;     // SHA3-256 of 68 bytes per CPU second
double g_oneWorkerPerSecond = 0;   // batch attempts per wall second on one worker

void BM_OpenSslSha3_256_68(benchmark::State &state)
{
    unsigned char in[68] = {};
    EVP_MD *md = EVP_MD_fetch(nullptr, "SHA3-256", nullptr);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    unsigned char out[32];
    std::uint64_t hashes = 0;
    const double start = threadSeconds();
    for (auto _ : state) {
        unsigned int len = 0;
        EVP_DigestInit_ex2(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, in, sizeof in);
        EVP_DigestFinal_ex(ctx, out, &len);
        in[67] = out[0];
        benchmark::DoNotOptimize(out);
        ++hashes;
    }
    g_openSslPerSecond = double(hashes) / (threadSeconds() - start);
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    state.counters["hashes/s"] = benchmark::Counter(double(hashes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpenSslSha3_256_68)->MinTime(2.0);

// Runs the stamp search on the Keccak path of `lanes` states, or skips a path this processor lacks.
bool usePath(benchmark::State &state, int lanes, std::optional<qm::Config::Override> &path)
{
    if (!qm::keccakLanesSupported(lanes)) {
        state.SkipWithError("this processor has no Keccak path of that many states");
        return false;
    }
    qm::Config config = qm::Config::current();
    config.keccakLanes = lanes;
    path.emplace(config);
    return true;
}

void BM_StampSearch_OneCore(benchmark::State &state)
{
    std::optional<qm::Config::Override> path;
    if (!usePath(state, int(state.range(0)), path))
        return;
    std::uint64_t attempts = 0;
    std::uint64_t n = 0;
    const double start = threadSeconds();
    for (auto _ : state) {
        const qm::Bytes stamp = qm::werkStempel(kSender, 0, payloadNumber(n++), kBits);
        attempts += triedFor(stamp);
    }
    const double perSecond = double(attempts) / (threadSeconds() - start);
    state.counters["attempts/s"] = benchmark::Counter(double(attempts), benchmark::Counter::kIsRate);
    if (g_openSslPerSecond > 0)
        state.counters["x OpenSSL"] = perSecond / g_openSslPerSecond;
}
BENCHMARK(BM_StampSearch_OneCore)->ArgName("states")->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->MinTime(2.0);

std::vector<qm::WerkJob> batchJobs(std::uint64_t &n)
{
    std::vector<qm::WerkJob> jobs;
    for (int i = 0; i < kBatchJobs; ++i)
        jobs.push_back(qm::WerkJob{kSender, 0, payloadNumber(n++)});
    return jobs;
}

// The batch's jobs in order on this one thread: what a single worker does with them.
void BM_StampBatch_OneWorker(benchmark::State &state)
{
    std::uint64_t attempts = 0;
    std::uint64_t n = std::uint64_t{1} << 40;
    const double start = wallSeconds();
    for (auto _ : state) {
        for (const qm::WerkJob &job : batchJobs(n))
            attempts += triedFor(qm::metWerk(job.sender, job.nonce, job.payload, kBatchBits));
    }
    g_oneWorkerPerSecond = double(attempts) / (wallSeconds() - start);
    state.counters["attempts/s"] = benchmark::Counter(double(attempts), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StampBatch_OneWorker)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The same batch on the four stamp workers, awaited the way the chat screen does.
void BM_StampBatch_FourWorkers(benchmark::State &state)
{
    std::uint64_t attempts = 0;
    // The most attempts one worker had in each batch: a batch lasts as long as its busiest worker,
    // so total / busiest is the most that four free cores can give for these jobs ("x at best").
    std::uint64_t busiest = 0;
    std::uint64_t n = std::uint64_t{1} << 40;
    const double start = wallSeconds();
    for (auto _ : state) {
        const auto stamped = QCoro::waitFor(qm::metWerkBundelApart(batchJobs(n), kBatchBits));
        std::uint64_t perWorker[qm::kWerkWorkers] = {};
        for (std::size_t i = 0; i < stamped.size(); ++i)
            perWorker[qm::_werkWorkerOf(i, stamped.size())] += triedFor(stamped[i]);
        for (std::uint64_t worker : perWorker)
            attempts += worker;
        busiest += *std::max_element(std::begin(perWorker), std::end(perWorker));
    }
    const double perSecond = double(attempts) / (wallSeconds() - start);
    state.counters["attempts/s"] = benchmark::Counter(double(attempts), benchmark::Counter::kIsRate);
    if (g_oneWorkerPerSecond > 0)
        state.counters["x one worker"] = perSecond / g_oneWorkerPerSecond;
    if (busiest > 0)
        state.counters["x at best"] = double(attempts) / double(busiest);
}
BENCHMARK(BM_StampBatch_FourWorkers)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The stamp as a plain search sees `stamp`: true when `stamp` meets `bits` and no smaller stamp
// does, each preimage hashed whole with keccak256, one at a time. The stamps below it are split
// over the machine's cores; a core that finds one that meets the bits stops them all.
bool plainSearchAgrees(const QString &sender, std::uint64_t nonce, qm::ByteView payload, int bits,
                       std::uint64_t stamp)
{
    qm::Bytes preimage = qm::hexToBytes(sender.mid(2));
    for (int i = 7; i >= 0; --i)
        preimage.push_back(std::uint8_t(nonce >> (8 * i)));
    const qm::Bytes payloadHash = qm::keccak256(payload);
    preimage.insert(preimage.end(), payloadHash.begin(), payloadHash.end());
    preimage.resize(68, 0);
    const auto meets = [bits](qm::Bytes &pre, std::uint64_t s) {
        for (int k = 0; k < 8; ++k)
            pre[60 + k] = std::uint8_t(s >> (56 - 8 * k));
        return qm::_nullen(qm::keccak256Raw(pre)) >= bits;
    };
    qm::Bytes own = preimage;
    if (!meets(own, stamp))
        return false;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<bool> earlier{false};
    std::vector<std::thread> workers;
    for (unsigned c = 0; c < cores; ++c) {
        workers.emplace_back([&, c] {
            qm::Bytes pre = preimage;
            const std::uint64_t from = stamp * c / cores;
            const std::uint64_t to = stamp * (c + 1) / cores;
            for (std::uint64_t s = from; s < to && !earlier.load(std::memory_order_relaxed); ++s)
                if (meets(pre, s))
                    earlier = true;
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    return !earlier;
}

// One search at a count a node may ask for, up to the most the search takes (32 bits: a few
// minutes), against the plain search. Once: a run takes minutes.
void BM_StampSearch_HighCount(benchmark::State &state)
{
    const int bits = int(state.range(0));
    const qm::Bytes payload = payloadNumber(std::uint64_t(bits));
    double searchSeconds = 0;
    bool same = true;
    std::uint64_t stamp = 0;
    for (auto _ : state) {
        const double start = wallSeconds();
        const qm::Bytes found = qm::werkStempel(kSender, 0, payload, bits);
        searchSeconds += wallSeconds() - start;
        stamp = triedFor(found) - 1;
        state.PauseTiming();
        same = same && plainSearchAgrees(kSender, 0, payload, bits, stamp);
        state.ResumeTiming();
    }
    state.counters["bits"] = bits;
    state.counters["stamp"] = double(stamp);
    state.counters["search s"] = searchSeconds / double(state.iterations());
    state.counters["same as plain"] = same ? 1 : 0;
}
BENCHMARK(BM_StampSearch_HighCount)->ArgName("bits")->Arg(30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

const qm::ChatIdentity &recipient()
{
    static const qm::ChatIdentity id = qm::ChatIdentity::fromSeed(qm::mnemonicToSeed(qm::SecretString(
        std::string("legal winner thank year wave sausage worth useful legal winner thank yellow"))));
    return id;
}

void BM_Seal(benchmark::State &state)
{
    const QString text = QStringLiteral("a message of ordinary length for one transaction");
    for (auto _ : state) {
        auto m = qm::seal(recipient().metaAddress(), text);
        benchmark::DoNotOptimize(m);
    }
    state.counters["per second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Seal);

void BM_Open(benchmark::State &state)
{
    const auto m = qm::seal(recipient().metaAddress(), QStringLiteral("a message of ordinary length"));
    for (auto _ : state) {
        auto text = qm::open(recipient(), m.ephemeral, m.blob, m.viewTag);
        benchmark::DoNotOptimize(text);
    }
    state.counters["per second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Open);

// What the log scan does for a box meant for somebody else: the ECDH and the view tag only.
void BM_OpenForeignViewTag(benchmark::State &state)
{
    const auto m = qm::seal(recipient().metaAddress(), QStringLiteral("not yours"));
    const int wrongTag = (m.viewTag + 1) % 256;
    for (auto _ : state) {
        auto text = qm::open(recipient(), m.ephemeral, m.blob, wrongTag);
        benchmark::DoNotOptimize(text);
    }
    state.counters["per second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpenForeignViewTag);

void BM_Secp256k1Ecdh(benchmark::State &state)
{
    const auto m = qm::seal(recipient().metaAddress(), QStringLiteral("x"));
    secp256k1_pubkey pub;
    secp256k1_ec_pubkey_parse(qm::secp256k1Context(), &pub, m.ephemeral.data(), m.ephemeral.size());
    unsigned char out[32];
    for (auto _ : state) {
        secp256k1_ecdh(qm::secp256k1Context(), out, &pub, recipient().keys().view().data(), nullptr, nullptr);
        benchmark::DoNotOptimize(out);
    }
    state.counters["per second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Secp256k1Ecdh);

} // namespace

int main(int argc, char **argv)
{
    return qm::bench::qtBenchmarkMain(argc, argv);
}

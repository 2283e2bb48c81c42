// The chat's hot paths. Stamp search: hashes tried per second on one core and on the four stamp
// workers, next to OpenSSL's SHA3-256 on the same 68-byte input (the same permutation and rate as
// our Keccak-256), so the per-core ratio and the scaling show at a glance. Sealed box: seals and
// opens per second next to libsecp256k1's bare ECDH, the limit of both.
#include "chat/werk.h"
#include "crypto/chat_identity.h"
#include "crypto/mnemonic.h"
#include "crypto/sealed.h"
#include "crypto/wallet_key.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <secp256k1.h>
#include <secp256k1_ecdh.h>

namespace {

const QString kSender = QStringLiteral("0x00112233445566778899aabbccddeeff00112233");
constexpr int kBits = 16; // about 65 000 hashes a stamp on average

// Hashes a search tried: the stamp found plus one.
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

void BM_StampSearch_OneCore(benchmark::State &state)
{
    std::uint64_t hashes = 0;
    std::uint64_t n = 0;
    for (auto _ : state) {
        const qm::Bytes stamp = qm::werkStempel(kSender, 0, payloadNumber(n++), kBits);
        hashes += triedFor(stamp);
    }
    state.counters["hashes/s"] = benchmark::Counter(double(hashes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StampSearch_OneCore)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A batch of eight stamps on the four background workers, awaited the way the chat screen does.
void BM_StampSearch_FourWorkers(benchmark::State &state)
{
    std::uint64_t hashes = 0;
    std::uint64_t n = std::uint64_t{1} << 40;
    for (auto _ : state) {
        std::vector<qm::WerkJob> jobs;
        for (int i = 0; i < 8; ++i)
            jobs.push_back(qm::WerkJob{kSender, 0, payloadNumber(n++)});
        const auto stamped = QCoro::waitFor(qm::metWerkBundelApart(std::move(jobs), kBits));
        for (const auto &s : stamped)
            hashes += triedFor(s);
    }
    state.counters["hashes/s"] = benchmark::Counter(double(hashes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StampSearch_FourWorkers)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_OpenSslSha3_256_68(benchmark::State &state)
{
    unsigned char in[68] = {};
    EVP_MD *md = EVP_MD_fetch(nullptr, "SHA3-256", nullptr);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    unsigned char out[32];
    std::uint64_t hashes = 0;
    for (auto _ : state) {
        unsigned int len = 0;
        EVP_DigestInit_ex2(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, in, sizeof in);
        EVP_DigestFinal_ex(ctx, out, &len);
        in[67] = out[0];
        benchmark::DoNotOptimize(out);
        ++hashes;
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    state.counters["hashes/s"] = benchmark::Counter(double(hashes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpenSslSha3_256_68);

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
    // The four-worker batch is awaited through QCoro, which needs an application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

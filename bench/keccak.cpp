// Keccak-256 (ours) next to OpenSSL's SHA3-256 on the same 68-byte input: the same permutation
// and rate, so the ratio shows whether our Keccak keeps up with OpenSSL's.
#include "crypto/keccak.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

namespace {

qm::Bytes input68()
{
    qm::Bytes in(68);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = std::uint8_t(i * 37 + 1);
    return in;
}

void BM_Keccak256_68(benchmark::State &state)
{
    qm::Bytes in = input68();
    for (auto _ : state) {
        qm::Hash256 h = qm::keccak256Raw(in);
        benchmark::DoNotOptimize(h);
        in[0] = h[0]; // chain the inputs so no call can be hoisted
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 68);
}
BENCHMARK(BM_Keccak256_68);

void BM_Keccak256_Incremental_68(benchmark::State &state)
{
    qm::Bytes in = input68();
    qm::Keccak256 k;
    for (auto _ : state) {
        k.update(in);
        qm::Hash256 h = k.finish();
        benchmark::DoNotOptimize(h);
        in[0] = h[0];
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 68);
}
BENCHMARK(BM_Keccak256_Incremental_68);

// OpenSSL at its fastest: the digest fetched once and one context reused.
void BM_OpenSslSha3_256_68_ReusedContext(benchmark::State &state)
{
    qm::Bytes in = input68();
    EVP_MD *md = EVP_MD_fetch(nullptr, "SHA3-256", nullptr);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    unsigned char out[32];
    for (auto _ : state) {
        unsigned int n = 0;
        EVP_DigestInit_ex2(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, in.data(), in.size());
        EVP_DigestFinal_ex(ctx, out, &n);
        benchmark::DoNotOptimize(out);
        in[0] = out[0];
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 68);
}
BENCHMARK(BM_OpenSslSha3_256_68_ReusedContext);

// OpenSSL's one-shot call, as most code would write it.
void BM_OpenSslSha3_256_68_OneShot(benchmark::State &state)
{
    qm::Bytes in = input68();
    unsigned char out[32];
    for (auto _ : state) {
        unsigned int n = 0;
        EVP_Digest(in.data(), in.size(), out, &n, EVP_sha3_256(), nullptr);
        benchmark::DoNotOptimize(out);
        in[0] = out[0];
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 68);
}
BENCHMARK(BM_OpenSslSha3_256_68_OneShot);

} // namespace

BENCHMARK_MAIN();

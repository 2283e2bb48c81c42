// The 4-state path: Keccak-f[1600] on four states at once, lane i of every state in one 256-bit
// register. Every function here is compiled for AVX2 by its attribute and reached only through
// keccak_lanes.cpp, which takes this path only where the processor reports AVX2.
#include "crypto/keccak_paths.h"

#if defined(QM_KECCAK_X86)

#include <immintrin.h>

#include <utility>

#define QM_KECCAK_PATH __attribute__((target("avx2"), always_inline)) inline

namespace qm::detail {

namespace avx2 {

using V = __m256i;
constexpr int kStates = 4;

QM_KECCAK_PATH V xor2(V a, V b) { return _mm256_xor_si256(a, b); }

QM_KECCAK_PATH V xor3(V a, V b, V c) { return xor2(xor2(a, b), c); }

// chi's a ^ (~b & c); vpandn is the and-not.
QM_KECCAK_PATH V chi(V a, V b, V c) { return xor2(a, _mm256_andnot_si256(b, c)); }

// AVX2 has no 64-bit rotate: two shifts and an or. A rotation by a whole byte (8 and 56, in rho
// and in the counter's terms) is one byte shuffle within each 64-bit lane instead: byte k of the
// result is byte k - 1 (rotating by 8) or k + 1 (by 56) of the same lane.
template <int N>
QM_KECCAK_PATH V rol(V a)
{
    if constexpr (N == 0)
        return a;
    else if constexpr (N == 8)
        return _mm256_shuffle_epi8(a, _mm256_setr_epi8(7, 0, 1, 2, 3, 4, 5, 6, 15, 8, 9, 10, 11, 12, 13, 14, 7, 0, 1,
                                                       2, 3, 4, 5, 6, 15, 8, 9, 10, 11, 12, 13, 14));
    else if constexpr (N == 56)
        return _mm256_shuffle_epi8(a, _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8, 1, 2, 3,
                                                       4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8));
    else
        return _mm256_or_si256(_mm256_slli_epi64(a, N), _mm256_srli_epi64(a, 64 - N));
}

QM_KECCAK_PATH V splat(std::uint64_t v) { return _mm256_set1_epi64x(static_cast<long long>(v)); }
QM_KECCAK_PATH V load(const std::uint64_t *p) { return _mm256_loadu_si256(reinterpret_cast<const V *>(p)); }
QM_KECCAK_PATH void store(std::uint64_t *p, V v) { _mm256_storeu_si256(reinterpret_cast<V *>(p), v); }

#include "crypto/keccak_rounds.inc"

} // namespace avx2

__attribute__((target("avx2"))) void keccakF1600x4(std::uint64_t *state)
{
    avx2::permute(state);
}

__attribute__((target("avx2"))) void counterHeadsX4(const CounterBlock &fixed, std::uint32_t first,
                                                    std::uint64_t *heads)
{
    avx2::counterHeads(fixed, first, heads);
}

} // namespace qm::detail

#undef QM_KECCAK_PATH

#endif

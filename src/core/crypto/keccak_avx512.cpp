// The 8-state path: Keccak-f[1600] on eight states at once, lane i of every state in one 512-bit
// register. Every function here is compiled for AVX-512F by its attribute and reached only through
// keccak_lanes.cpp, which takes this path only where the processor reports AVX-512F.
#include "crypto/keccak_paths.h"

#if defined(QM_KECCAK_X86)

#include <immintrin.h>

#include <utility>

#define QM_KECCAK_PATH __attribute__((target("avx512f"), always_inline)) inline

namespace qm::detail {

namespace avx512 {

using V = __m512i;
constexpr int kStates = 8;

QM_KECCAK_PATH V xor2(V a, V b) { return _mm512_xor_si512(a, b); }

// a ^ b ^ c in one vpternlogq: truth table 0x96 = 0xf0 ^ 0xcc ^ 0xaa.
QM_KECCAK_PATH V xor3(V a, V b, V c) { return _mm512_ternarylogic_epi64(a, b, c, 0x96); }

// chi's a ^ (~b & c) in one vpternlogq: truth table 0xd2 = 0xf0 ^ (~0xcc & 0xaa).
QM_KECCAK_PATH V chi(V a, V b, V c) { return _mm512_ternarylogic_epi64(a, b, c, 0xd2); }

// AVX-512F rotates 64-bit lanes in one instruction (vprolq). Written as the masked form with
// every lane taken, which is the same instruction: GCC 12's unmasked form starts from a vector it
// leaves undefined on purpose and then warns about that wherever it is inlined.
template <int N>
QM_KECCAK_PATH V rol(V a)
{
    if constexpr (N == 0)
        return a;
    else
        return _mm512_mask_rol_epi64(a, __mmask8(0xff), a, N);
}

QM_KECCAK_PATH V splat(std::uint64_t v) { return _mm512_set1_epi64(static_cast<long long>(v)); }
QM_KECCAK_PATH V load(const std::uint64_t *p) { return _mm512_loadu_si512(p); }
QM_KECCAK_PATH void store(std::uint64_t *p, V v) { _mm512_storeu_si512(p, v); }

#include "crypto/keccak_rounds.inc"

} // namespace avx512

__attribute__((target("avx512f"))) void keccakF1600x8(std::uint64_t *state)
{
    avx512::permute(state);
}

__attribute__((target("avx512f"))) void counterHeadsX8(const CounterBlock &fixed, std::uint32_t first,
                                                       std::uint64_t *heads)
{
    avx512::counterHeads(fixed, first, heads);
}

} // namespace qm::detail

#undef QM_KECCAK_PATH

#endif

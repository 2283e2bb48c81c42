#pragma once
// What the Keccak paths share: the constants of Keccak-f[1600], the first-round shortcut of the
// counter hashes, and the entry points of the vector paths. For keccak*.cpp only; everything else
// uses crypto/keccak.h and crypto/keccak_lanes.h.

#include <array>
#include <cstdint>

namespace qm::detail {

inline constexpr std::uint64_t kKeccakRoundConstants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808AULL, 0x8000000080008000ULL,
    0x000000000000808BULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008AULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000AULL,
    0x000000008000808BULL, 0x800000000000008BULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800AULL, 0x800000008000000AULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
};

// rho's rotation of lane i = x + 5y.
inline constexpr int kKeccakRho[25] = {
    0, 1, 62, 28, 27, 36, 44, 6, 55, 20, 3, 10, 43, 25, 39, 41, 45, 15, 21, 8, 18, 2, 61, 56, 14,
};

// pi moves lane (x, y) to (y, 2x + 3y).
constexpr int keccakPi(int i)
{
    const int x = i % 5;
    const int y = i / 5;
    return y + 5 * ((2 * x + 3 * y) % 5);
}

// The scalar permutation (keccak.cpp): the portable path, and the reference of the others.
void keccakF1600(std::uint64_t st[25]);

// The counter hashes hash one block: 64 fixed bytes, the counter (big-endian) in bytes 64..67,
// then Keccak-256's padding. Only lane 8 (bytes 64..71) differs between counters, and only in its
// low 32 bits, which hold the byte-swapped counter.
inline constexpr int kCounterLane = 8;

// theta, rho and pi are linear over GF(2): on block F ^ V, where V is zero but for the counter
// word v in lane 8, they give their result on F xor their result on V. The part of F is computed
// once per prefix (`KeccakCounterHashes`); the part of V is eleven rotations of v. In V only column
// 3 (lane 8's) has a non-zero parity, v. theta adds d[x] = c[x - 1] ^ rotl(c[x + 1], 1) to every
// lane of column x: rotl(v, 1) to column 2, v to column 4, nothing to the others. So lane 8 keeps
// v, the ten lanes of columns 2 and 4 become rotl(v, 1) and v, and rho rotates each of these eleven
// by its own amount and pi moves it. chi, the first non-linear step, then starts from the sum.
// Each term names the lane of pi's output that takes it and the rotation of v it is.
struct CounterTerm {
    int lane;
    int rotation;
};

constexpr std::array<CounterTerm, 11> counterTerms()
{
    std::array<CounterTerm, 11> terms{};
    int n = 0;
    terms[n++] = {keccakPi(kCounterLane), kKeccakRho[kCounterLane]};
    for (int y = 0; y < 5; ++y) {
        const int column2 = 2 + 5 * y;
        terms[n++] = {keccakPi(column2), (kKeccakRho[column2] + 1) % 64};
        const int column4 = 4 + 5 * y;
        terms[n++] = {keccakPi(column4), kKeccakRho[column4]};
    }
    return terms;
}

inline constexpr std::array<CounterTerm, 11> kCounterTerms = counterTerms();

// What a prefix fixes, computed once per prefix: the absorbed block with a zero counter, and theta,
// rho and pi of it (lane k of pi's output).
struct CounterBlock {
    std::uint64_t block[25];
    std::uint64_t firstRound[25];
};

// The vector paths (keccak_avx2.cpp, keccak_avx512.cpp). `state` holds lane i of state j at
// state[i * lanes + j]; `heads` gets, for counters first ... first + lanes - 1, the first eight
// bytes of each hash as a big-endian number. Callable only where the processor has the instructions.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QM_KECCAK_X86 1
void keccakF1600x4(std::uint64_t *state);
void counterHeadsX4(const CounterBlock &fixed, std::uint32_t first, std::uint64_t *heads);
void keccakF1600x8(std::uint64_t *state);
void counterHeadsX8(const CounterBlock &fixed, std::uint32_t first, std::uint64_t *heads);
#endif

} // namespace qm::detail

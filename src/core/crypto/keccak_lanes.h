#pragma once
// Keccak over several independent states at once, for searches that hash many short messages:
// 4 states in the 256-bit registers of AVX2, 8 in the 512-bit registers of AVX-512F. A path is
// taken only where the processor reports its instructions; the scalar permutation of keccak.cpp
// is the path of every processor, and the reference of the others.

#include "crypto/keccak_paths.h"

#include <cstdint>
#include <span>

namespace qm {

// The most states one call works on.
inline constexpr int kKeccakMaxLanes = 8;

// Whether this processor runs the path of `lanes` states: 1 always, 4 with AVX2, 8 with AVX-512F.
bool keccakLanesSupported(int lanes);

// The path for a wish (the setting QM_KECCAK_LANES): 1, 4 or 8 where this processor runs it;
// otherwise (0 for no wish, or a path the processor lacks) the widest path it runs.
int keccakLanes(int wish = 0);

// Keccak-f[1600] on `lanes` states side by side: lane i of state j is state[i * lanes + j].
// `lanes` must be a supported path.
void keccakF1600Lanes(int lanes, std::uint64_t *state);

// Keccak-256 of the 68-byte messages prefix || counter: 64 fixed bytes, then a 32-bit counter
// written big-endian. What the prefix alone decides is computed once, when it is made.
class KeccakCounterHashes {
public:
    explicit KeccakCounterHashes(std::span<const std::uint8_t, 64> prefix);

    // For the counters first, first + 1, ..., first + lanes - 1: the first eight bytes of each
    // hash, read as a big-endian number. `lanes` must be a supported path, and the last counter
    // at most 2^32 - 1.
    void heads(int lanes, std::uint32_t first, std::uint64_t *out) const;

private:
    detail::CounterBlock _fixed;
};

} // namespace qm

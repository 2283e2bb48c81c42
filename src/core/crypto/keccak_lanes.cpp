#include "crypto/keccak_lanes.h"

#include "base/error.h"

#include <bit>

namespace qm {

namespace {

// The widest path of this processor, asked once. The compiler's CPU check also sees whether the
// system saves the wide registers (XGETBV), so a path is never taken that would fault.
int widestLanes()
{
    static const int widest = [] {
#if defined(QM_KECCAK_X86)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f"))
            return 8;
        if (__builtin_cpu_supports("avx2"))
            return 4;
#endif
        return 1;
    }();
    return widest;
}

// Lane 8 of the block for a counter: bytes 64..67 hold it big-endian, so the little-endian lane
// holds it byte-swapped; bit 32 is Keccak's domain byte 0x01 in byte 68.
std::uint64_t counterLane(std::uint32_t counter)
{
    return std::uint64_t{0x01} << 32 | __builtin_bswap32(counter);
}

} // namespace

bool keccakLanesSupported(int lanes)
{
    switch (lanes) {
    case 1:
        return true;
    case 4:
    case 8:
        return widestLanes() >= lanes;
    default:
        return false;
    }
}

int keccakLanes(int wish)
{
    return keccakLanesSupported(wish) ? wish : widestLanes();
}

void keccakF1600Lanes(int lanes, std::uint64_t *state)
{
    switch (lanes) {
    case 1:
        detail::keccakF1600(state);
        return;
#if defined(QM_KECCAK_X86)
    case 4:
        if (keccakLanesSupported(4))
            return detail::keccakF1600x4(state);
        break;
    case 8:
        if (keccakLanesSupported(8))
            return detail::keccakF1600x8(state);
        break;
#endif
    }
    throw ArgumentError(QStringLiteral("this processor has no Keccak path of %1 states").arg(lanes));
}

KeccakCounterHashes::KeccakCounterHashes(std::span<const std::uint8_t, 64> prefix)
{
    std::uint64_t *block = _fixed.block;
    for (int i = 0; i < 25; ++i)
        block[i] = 0;
    for (int i = 0; i < 64; ++i)
        block[i / 8] |= std::uint64_t{prefix[i]} << (8 * (i % 8));
    block[detail::kCounterLane] = counterLane(0);
    block[16] = std::uint64_t{0x80} << 56; // the last bit of pad10*1, in byte 135

    // theta, rho and pi of the block with a zero counter (see detail::kCounterTerms).
    std::uint64_t c[5];
    for (int x = 0; x < 5; ++x)
        c[x] = block[x] ^ block[x + 5] ^ block[x + 10] ^ block[x + 15] ^ block[x + 20];
    for (int i = 0; i < 25; ++i) {
        const int x = i % 5;
        const std::uint64_t d = c[(x + 4) % 5] ^ std::rotl(c[(x + 1) % 5], 1);
        _fixed.firstRound[detail::keccakPi(i)] = std::rotl(block[i] ^ d, detail::kKeccakRho[i]);
    }
}

void KeccakCounterHashes::heads(int lanes, std::uint32_t first, std::uint64_t *out) const
{
    switch (lanes) {
    case 1: {
        // The portable path: the whole permutation of the block.
        std::uint64_t st[25];
        for (int i = 0; i < 25; ++i)
            st[i] = _fixed.block[i];
        st[detail::kCounterLane] = counterLane(first);
        detail::keccakF1600(st);
        out[0] = __builtin_bswap64(st[0]);
        return;
    }
#if defined(QM_KECCAK_X86)
    case 4:
        if (keccakLanesSupported(4))
            return detail::counterHeadsX4(_fixed, first, out);
        break;
    case 8:
        if (keccakLanesSupported(8))
            return detail::counterHeadsX8(_fixed, first, out);
        break;
#endif
    }
    throw ArgumentError(QStringLiteral("this processor has no Keccak path of %1 states").arg(lanes));
}

} // namespace qm

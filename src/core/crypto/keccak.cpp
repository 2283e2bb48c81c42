/*
 * Computes 256-bit Keccak digests with a sponge over a state of 25 lanes of 64 bits. Input is
 * XORed into the first 136 bytes of the state block by block, with keccakF1600() run after each
 * block; a padded last block closes the message and the digest is read from the first four lanes.
 * The one-shot functions walk the caller's data directly, while Keccak256 keeps the state and an
 * incomplete block between calls. Both use the same block helpers, so the way a message is cut
 * into pieces does not change its digest.
 */
#include "crypto/keccak.h"
#include "crypto/keccak_paths.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qm {

namespace {

constexpr std::size_t kRate = 136; // bytes absorbed per permutation for a 256-bit digest

inline std::uint64_t rotl(std::uint64_t x, int n) { return std::rotl(x, n); }

// Lanes are little-endian on every platform: the bytes 01 00 00 00 00 00 00 00 load as 1. memcpy
// is used because the pointer may have any alignment.
inline std::uint64_t load64(const std::uint8_t *p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}

inline void store64(std::uint8_t *p, std::uint64_t v)
{
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

} // namespace

// Keccak-f[1600] with the 25 lanes in locals (lane (x, y) is named by row b g k m s and column
// a e i o u) and two fully unrolled rounds per pass, so the compiler keeps the state in
// registers instead of going through memory between the steps of a round.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// Processors with BMI1/BMI2 do chi's and-not and the rotations in one instruction each; the
// loader picks the matching copy once at start-up.
__attribute__((target_clones("arch=haswell", "default")))
#endif
void detail::keccakF1600(std::uint64_t st[25])
{
    // Lane (x, y) sits at st[x + 5 * y]: Agi is column 2 of row 1, hence st[7]. The write-back at
    // the end has to use the same order.
    std::uint64_t Aba = st[0];
    std::uint64_t Abe = st[1];
    std::uint64_t Abi = st[2];
    std::uint64_t Abo = st[3];
    std::uint64_t Abu = st[4];
    std::uint64_t Aga = st[5];
    std::uint64_t Age = st[6];
    std::uint64_t Agi = st[7];
    std::uint64_t Ago = st[8];
    std::uint64_t Agu = st[9];
    std::uint64_t Aka = st[10];
    std::uint64_t Ake = st[11];
    std::uint64_t Aki = st[12];
    std::uint64_t Ako = st[13];
    std::uint64_t Aku = st[14];
    std::uint64_t Ama = st[15];
    std::uint64_t Ame = st[16];
    std::uint64_t Ami = st[17];
    std::uint64_t Amo = st[18];
    std::uint64_t Amu = st[19];
    std::uint64_t Asa = st[20];
    std::uint64_t Ase = st[21];
    std::uint64_t Asi = st[22];
    std::uint64_t Aso = st[23];
    std::uint64_t Asu = st[24];
    // A second set of lanes, so that a round writes its results without overwriting lanes it has
    // still to read.
    std::uint64_t Eba, Ebe, Ebi, Ebo, Ebu, Ega, Ege, Egi, Ego, Egu, Eka, Eke, Eki, Eko, Eku, Ema, Eme, Emi, Emo, Emu, Esa, Ese, Esi, Eso, Esu;
    // Each pass does one round from A to E and one from E back to A. With 24 rounds that is 12
    // passes, and the result ends up in A.
    for (int round = 0; round < 24; round += 2) {
    {
        // Theta: c0 to c4 are the parities of the five columns.
        const std::uint64_t c0 = Aba ^ Aga ^ Aka ^ Ama ^ Asa;
        const std::uint64_t c1 = Abe ^ Age ^ Ake ^ Ame ^ Ase;
        const std::uint64_t c2 = Abi ^ Agi ^ Aki ^ Ami ^ Asi;
        const std::uint64_t c3 = Abo ^ Ago ^ Ako ^ Amo ^ Aso;
        const std::uint64_t c4 = Abu ^ Agu ^ Aku ^ Amu ^ Asu;
        // Each column is changed by the parity of the column before it and that of the column
        // after it rotated by one bit. The indices wrap round, so column 0 uses c4 and c1.
        const std::uint64_t d0 = c4 ^ rotl(c1, 1);
        const std::uint64_t d1 = c0 ^ rotl(c2, 1);
        const std::uint64_t d2 = c1 ^ rotl(c3, 1);
        const std::uint64_t d3 = c2 ^ rotl(c4, 1);
        const std::uint64_t d4 = c3 ^ rotl(c0, 1);
        {
            // Theta's change, rho's rotation and pi's move are done in one expression per lane.
            // The new row 0 is gathered along the diagonal Aba, Age, Aki, Amo, Asu; each lane
            // takes the d of its old column, and lane (0, 0) has rotation 0.
            const std::uint64_t b0 = Aba ^ d0;
            const std::uint64_t b1 = rotl(Age ^ d1, 44);
            const std::uint64_t b2 = rotl(Aki ^ d2, 43);
            const std::uint64_t b3 = rotl(Amo ^ d3, 21);
            const std::uint64_t b4 = rotl(Asu ^ d4, 14);
            // Chi mixes each lane with the next two of its row. The round constant goes into lane
            // (0, 0) only, and without it all rounds would be alike.
            Eba = b0 ^ (~b1 & b2) ^ detail::kKeccakRoundConstants[round];
            Ebe = b1 ^ (~b2 & b3);
            Ebi = b2 ^ (~b3 & b4);
            Ebo = b3 ^ (~b4 & b0);
            Ebu = b4 ^ (~b0 & b1);
        }
        {
            // Pi takes new lane (x, y) from column x + 3y mod 5 of row x. Row 1 therefore starts
            // at column 3 with Abo and moves one column and one row on for each lane.
            const std::uint64_t b0 = rotl(Abo ^ d3, 28);
            const std::uint64_t b1 = rotl(Agu ^ d4, 20);
            const std::uint64_t b2 = rotl(Aka ^ d0, 3);
            const std::uint64_t b3 = rotl(Ame ^ d1, 45);
            const std::uint64_t b4 = rotl(Asi ^ d2, 61);
            Ega = b0 ^ (~b1 & b2);
            Ege = b1 ^ (~b2 & b3);
            Egi = b2 ^ (~b3 & b4);
            Ego = b3 ^ (~b4 & b0);
            Egu = b4 ^ (~b0 & b1);
        }
        {
            // Row 2 starts at column 6 mod 5 = 1, with Abe.
            const std::uint64_t b0 = rotl(Abe ^ d1, 1);
            const std::uint64_t b1 = rotl(Agi ^ d2, 6);
            const std::uint64_t b2 = rotl(Ako ^ d3, 25);
            const std::uint64_t b3 = rotl(Amu ^ d4, 8);
            const std::uint64_t b4 = rotl(Asa ^ d0, 18);
            Eka = b0 ^ (~b1 & b2);
            Eke = b1 ^ (~b2 & b3);
            Eki = b2 ^ (~b3 & b4);
            Eko = b3 ^ (~b4 & b0);
            Eku = b4 ^ (~b0 & b1);
        }
        {
            // Row 3 starts at column 9 mod 5 = 4, with Abu, and wraps to column 0 for its second
            // lane.
            const std::uint64_t b0 = rotl(Abu ^ d4, 27);
            const std::uint64_t b1 = rotl(Aga ^ d0, 36);
            const std::uint64_t b2 = rotl(Ake ^ d1, 10);
            const std::uint64_t b3 = rotl(Ami ^ d2, 15);
            const std::uint64_t b4 = rotl(Aso ^ d3, 56);
            Ema = b0 ^ (~b1 & b2);
            Eme = b1 ^ (~b2 & b3);
            Emi = b2 ^ (~b3 & b4);
            Emo = b3 ^ (~b4 & b0);
            Emu = b4 ^ (~b0 & b1);
        }
        {
            // Row 4 starts at column 12 mod 5 = 2, with Abi.
            const std::uint64_t b0 = rotl(Abi ^ d2, 62);
            const std::uint64_t b1 = rotl(Ago ^ d3, 55);
            const std::uint64_t b2 = rotl(Aku ^ d4, 39);
            const std::uint64_t b3 = rotl(Ama ^ d0, 41);
            const std::uint64_t b4 = rotl(Ase ^ d1, 2);
            Esa = b0 ^ (~b1 & b2);
            Ese = b1 ^ (~b2 & b3);
            Esi = b2 ^ (~b3 & b4);
            Eso = b3 ^ (~b4 & b0);
            Esu = b4 ^ (~b0 & b1);
        }
    }
    {
        // The odd round has the same steps and rotations with A and E exchanged; a change to one
        // half must be mirrored in the other.
        const std::uint64_t c0 = Eba ^ Ega ^ Eka ^ Ema ^ Esa;
        const std::uint64_t c1 = Ebe ^ Ege ^ Eke ^ Eme ^ Ese;
        const std::uint64_t c2 = Ebi ^ Egi ^ Eki ^ Emi ^ Esi;
        const std::uint64_t c3 = Ebo ^ Ego ^ Eko ^ Emo ^ Eso;
        const std::uint64_t c4 = Ebu ^ Egu ^ Eku ^ Emu ^ Esu;
        const std::uint64_t d0 = c4 ^ rotl(c1, 1);
        const std::uint64_t d1 = c0 ^ rotl(c2, 1);
        const std::uint64_t d2 = c1 ^ rotl(c3, 1);
        const std::uint64_t d3 = c2 ^ rotl(c4, 1);
        const std::uint64_t d4 = c3 ^ rotl(c0, 1);
        {
            const std::uint64_t b0 = Eba ^ d0;
            const std::uint64_t b1 = rotl(Ege ^ d1, 44);
            const std::uint64_t b2 = rotl(Eki ^ d2, 43);
            const std::uint64_t b3 = rotl(Emo ^ d3, 21);
            const std::uint64_t b4 = rotl(Esu ^ d4, 14);
            // round is at most 22 here, so the highest constant read is number 23.
            Aba = b0 ^ (~b1 & b2) ^ detail::kKeccakRoundConstants[round + 1];
            Abe = b1 ^ (~b2 & b3);
            Abi = b2 ^ (~b3 & b4);
            Abo = b3 ^ (~b4 & b0);
            Abu = b4 ^ (~b0 & b1);
        }
        {
            const std::uint64_t b0 = rotl(Ebo ^ d3, 28);
            const std::uint64_t b1 = rotl(Egu ^ d4, 20);
            const std::uint64_t b2 = rotl(Eka ^ d0, 3);
            const std::uint64_t b3 = rotl(Eme ^ d1, 45);
            const std::uint64_t b4 = rotl(Esi ^ d2, 61);
            Aga = b0 ^ (~b1 & b2);
            Age = b1 ^ (~b2 & b3);
            Agi = b2 ^ (~b3 & b4);
            Ago = b3 ^ (~b4 & b0);
            Agu = b4 ^ (~b0 & b1);
        }
        {
            const std::uint64_t b0 = rotl(Ebe ^ d1, 1);
            const std::uint64_t b1 = rotl(Egi ^ d2, 6);
            const std::uint64_t b2 = rotl(Eko ^ d3, 25);
            const std::uint64_t b3 = rotl(Emu ^ d4, 8);
            const std::uint64_t b4 = rotl(Esa ^ d0, 18);
            Aka = b0 ^ (~b1 & b2);
            Ake = b1 ^ (~b2 & b3);
            Aki = b2 ^ (~b3 & b4);
            Ako = b3 ^ (~b4 & b0);
            Aku = b4 ^ (~b0 & b1);
        }
        {
            const std::uint64_t b0 = rotl(Ebu ^ d4, 27);
            const std::uint64_t b1 = rotl(Ega ^ d0, 36);
            const std::uint64_t b2 = rotl(Eke ^ d1, 10);
            const std::uint64_t b3 = rotl(Emi ^ d2, 15);
            const std::uint64_t b4 = rotl(Eso ^ d3, 56);
            Ama = b0 ^ (~b1 & b2);
            Ame = b1 ^ (~b2 & b3);
            Ami = b2 ^ (~b3 & b4);
            Amo = b3 ^ (~b4 & b0);
            Amu = b4 ^ (~b0 & b1);
        }
        {
            const std::uint64_t b0 = rotl(Ebi ^ d2, 62);
            const std::uint64_t b1 = rotl(Ego ^ d3, 55);
            const std::uint64_t b2 = rotl(Eku ^ d4, 39);
            const std::uint64_t b3 = rotl(Ema ^ d0, 41);
            const std::uint64_t b4 = rotl(Ese ^ d1, 2);
            Asa = b0 ^ (~b1 & b2);
            Ase = b1 ^ (~b2 & b3);
            Asi = b2 ^ (~b3 & b4);
            Aso = b3 ^ (~b4 & b0);
            Asu = b4 ^ (~b0 & b1);
        }
    }

    }
    // The state in memory is written only here, after the last round.
    st[0] = Aba;
    st[1] = Abe;
    st[2] = Abi;
    st[3] = Abo;
    st[4] = Abu;
    st[5] = Aga;
    st[6] = Age;
    st[7] = Agi;
    st[8] = Ago;
    st[9] = Agu;
    st[10] = Aka;
    st[11] = Ake;
    st[12] = Aki;
    st[13] = Ako;
    st[14] = Aku;
    st[15] = Ama;
    st[16] = Ame;
    st[17] = Ami;
    st[18] = Amo;
    st[19] = Amu;
    st[20] = Asa;
    st[21] = Ase;
    st[22] = Asi;
    st[23] = Aso;
    st[24] = Asu;
}

namespace {

inline void absorbBlock(std::uint64_t st[25], const std::uint8_t *block)
{
    // 136 / 8 = 17 lanes take input. Lanes 17 to 24 are the capacity: input never reaches them
    // directly, only through the permutation.
    for (std::size_t i = 0; i < kRate / 8; ++i)
        st[i] ^= load64(block + 8 * i);
    detail::keccakF1600(st);
}

inline void squeeze(const std::uint64_t st[25], Hash256 &out)
{
    // Four lanes make the 32 bytes of the digest. That is less than the rate, so no further
    // permutation is needed.
    for (std::size_t i = 0; i < 4; ++i)
        store64(out.data() + 8 * i, st[i]);
}

// The last, partial block: the data, then the domain byte, then the final bit of pad10*1.
inline void absorbLast(std::uint64_t st[25], const std::uint8_t *data, std::size_t size, std::uint8_t domain)
{
    // size must be below kRate or the domain byte would fall outside the block; both callers have
    // already absorbed every full block. The zero fill supplies the padding between the two marks.
    std::uint8_t block[kRate] = {};
    // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (size)
        std::memcpy(block, data, size);
    // XOR rather than assignment matters when 135 bytes are left: both marks then fall on byte 135
    // and combine to 0x01 ^ 0x80 = 0x81.
    block[size] ^= domain;
    block[kRate - 1] ^= 0x80;
    absorbBlock(st, block);
}

} // namespace

namespace detail {

Hash256 keccakSponge256(ByteView data, std::uint8_t domain)
{
    std::uint64_t st[25] = {};
    const std::uint8_t *p = data.data();
    std::size_t left = data.size();
    // With >=, a message that is an exact multiple of 136 leaves nothing over, and absorbLast()
    // adds a block of padding alone. A message of 300 bytes takes two rounds here and leaves 28.
    while (left >= kRate) {
        absorbBlock(st, p);
        p += kRate;
        left -= kRate;
    }
    absorbLast(st, p, left, domain);
    Hash256 out;
    squeeze(st, out);
    return out;
}

} // namespace detail

Hash256 keccak256Raw(ByteView data)
{
    return detail::keccakSponge256(data, 0x01);
}

Keccak256::Keccak256()
{
    // The buffer needs no clearing, since only its first _filled bytes are ever read.
    std::memset(_state, 0, sizeof _state);
}

void Keccak256::update(ByteView data)
{
    const std::uint8_t *p = data.data();
    std::size_t left = data.size();
    // An incomplete block from earlier calls is topped up first, to keep the bytes in order. With
    // 100 bytes waiting and 200 arriving, 36 complete the block, 136 are absorbed straight from
    // the input and 28 are kept.
    if (_filled) {
        const std::size_t take = std::min(left, kRate - _filled);
        std::memcpy(_buffer + _filled, p, take);
        _filled += take;
        p += take;
        left -= take;
        // Still short of a block, so all the input has gone into the buffer and nothing is left to
        // absorb.
        if (_filled < kRate)
            return;
        absorbBlock(_state, _buffer);
        _filled = 0;
    }
    // Full blocks are read from the caller's memory without passing through the buffer, which is
    // empty at this point.
    while (left >= kRate) {
        absorbBlock(_state, p);
        p += kRate;
        left -= kRate;
    }
    if (left) {
        std::memcpy(_buffer, p, left);
        // Fewer than 136 bytes remain, so _filled stays below kRate between calls, as absorbLast()
        // requires.
        _filled = left;
    }
}

Hash256 Keccak256::finish()
{
    absorbLast(_state, _buffer, _filled, 0x01);
    Hash256 out;
    squeeze(_state, out);
    // Ready for a new message.
    std::memset(_state, 0, sizeof _state);
    // Resetting the count is enough to discard the old block; its bytes stay in the buffer until
    // they are overwritten.
    _filled = 0;
    return out;
}

} // namespace qm

// Keccak over several states at once: every path this processor has against the scalar
// permutation and the public Keccak-256 vectors, and the counter hashes against whole hashes.
// A path the processor lacks is skipped, never passed.

#include "crypto/keccak_lanes.h"

#include "base/error.h"
#include "crypto/keccak.h"
#include "keccak_path_test.h"

#include <gtest/gtest.h>

#include <random>

using namespace qm;

namespace {

using KeccakPath = test::KeccakPathTest;

std::uint64_t lane(const Bytes &bytes, std::size_t at)
{
    std::uint64_t v = 0;
    for (int k = 7; k >= 0; --k)
        v = (v << 8) | bytes[at + k];
    return v;
}

// Keccak-256 of messages of one length, one state each, side by side through the path's
// permutation: the sponge at rate 136 with Keccak's padding.
std::vector<Bytes> keccak256SideBySide(int lanes, const std::vector<Bytes> &messages)
{
    std::vector<std::uint64_t> state(25 * lanes, 0);
    std::vector<Bytes> padded = messages;
    for (Bytes &m : padded) {
        const std::size_t size = m.size();
        m.resize((size / 136 + 1) * 136, 0);
        m[size] ^= 0x01;
        m.back() ^= 0x80;
    }
    for (std::size_t block = 0; block < padded[0].size(); block += 136) {
        for (int j = 0; j < lanes; ++j)
            for (int i = 0; i < 17; ++i)
                state[i * lanes + j] ^= lane(padded[j], block + 8 * i);
        keccakF1600Lanes(lanes, state.data());
    }
    std::vector<Bytes> digests(lanes);
    for (int j = 0; j < lanes; ++j)
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 8; ++k)
                digests[j].push_back(std::uint8_t(state[i * lanes + j] >> (8 * k)));
    return digests;
}

TEST_P(KeccakPath, PublicVectorsInEveryState)
{
    // "abc" and the empty message as Ethereum tools give them; 135, 136 and 137 bytes (one block
    // less one byte, exactly one, one more) from the Keccak team's ShortMsgKAT_256 (Len = 1080,
    // 1088 and 1096 bits).
    const struct {
        const char *message;
        bool hex;
        const char *digest;
    } cases[] = {
        {"", false, "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"},
        {"abc", false, "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45"},
        {"2f3fb9e6321405869ff0e6271369357ee08c9c27837fe300adf3766a61979591d64e7809627e8f026e762982df5f00bfeb9ce7"
         "6f1ccb70c9bee6331f7dc8b15417295d7aa7ec7c1662a69842059901f136e96052b4d01b72b64f92331744872f6de4a915d026"
         "2b33ccc375d25d77c3936023e514f30187a9501adc685e6497cc4841e119670d4d",
         true, "0484f02cc16415e7e9f28f95b6bb77209e1b25ec35015de84facbc8f9605b39e"},
        {"33d0c3052e3ac8c19beca6b0dfa73888f753655fb2c9f77e1238602c9f6d7ad33e3dd96c78a22e148ed4c46d7cfdf674505bd4"
         "0325cb813804e264a450de778f1c50fc94f32aa881fe6def7b6ae6efbb42c3be678f40a09322053773e3af020000fe94f3283c"
         "7527aa64a2144b92cf8d568df4e6cd957af09ab1637e61667e616412558d4fcab4f9",
         true, "b30ad6fc320c0d70309dc39953895cb7cf3fbedec7d86a5f7aa9f2bb760f6dba"},
        {"2f570e7aeadd07406bfc263992a0292c528daab4f32816573b6be58a36998465f192e0db70e81cdbe5431477e43ea437cb4eeb"
         "be760116b26dfb3ca395c1098753e962c3d27f9fb8c2b32fa6f1d3debd22c97b99cb924b388d87db2348e5aa9ccf0d60a18cff"
         "594eb389f5a55dd362809dde19687064a0feec7c213561cbd130d832d264312cb3e4b6",
         true, "6cf9e0e9008f6b5b2d28fb38c47a0212e7b28f6a7f44815f10c53141c2f1c84d"},
    };
    for (const auto &c : cases) {
        const Bytes message = c.hex ? hexToBytes(QString::fromLatin1(c.message)) : asBytes(c.message);
        EXPECT_EQ(bytesToHexStd(keccak256Raw(message)), c.digest) << message.size() << " bytes, one-shot";
        // The vector in each state in turn, beside messages that differ from it in the last byte.
        for (int at = 0; at < lanes(); ++at) {
            std::vector<Bytes> messages(lanes(), message);
            for (int j = 0; j < lanes(); ++j)
                if (j != at && !message.empty())
                    messages[j].back() ^= std::uint8_t(j + 1);
            const auto digests = keccak256SideBySide(lanes(), messages);
            for (int j = 0; j < lanes(); ++j)
                EXPECT_EQ(digests[j], keccak256(messages[j])) << message.size() << " bytes in state " << at << ", state " << j;
            EXPECT_EQ(bytesToHexStd(digests[at]), c.digest) << message.size() << " bytes in state " << at;
        }
    }
}

// Different states side by side stay apart: each equals the scalar permutation of its own.
TEST_P(KeccakPath, PermutationEqualsTheScalarOneStateByState)
{
    std::mt19937_64 random(0x6b656363616bULL + lanes());
    for (int round = 0; round < 40; ++round) {
        std::vector<std::uint64_t> side(25 * lanes());
        for (auto &v : side)
            v = random();
        if (round == 0)
            std::fill(side.begin(), side.end(), 0); // the all-zero state
        std::vector<std::uint64_t> expected = side;
        keccakF1600Lanes(lanes(), side.data());
        for (int j = 0; j < lanes(); ++j) {
            std::uint64_t one[25];
            for (int i = 0; i < 25; ++i)
                one[i] = expected[i * lanes() + j];
            detail::keccakF1600(one);
            for (int i = 0; i < 25; ++i)
                ASSERT_EQ(side[i * lanes() + j], one[i]) << "round " << round << ", state " << j << ", lane " << i;
        }
    }
}

// The counter hashes take shortcuts in their first and last rounds: their heads must be those of
// keccak256(prefix || counter) for any prefix and counter, the highest counters included.
TEST_P(KeccakPath, CounterHeadsAreTheHeadsOfTheWholeHash)
{
    std::mt19937_64 random(0x636f756e746572ULL + lanes());
    const std::uint32_t last = std::uint32_t(0x100000000ULL - lanes());
    for (int n = 0; n < 24; ++n) {
        std::array<std::uint8_t, 64> prefix{};
        for (auto &b : prefix)
            b = std::uint8_t(n == 1 ? 0xff : n == 0 ? 0 : random());
        const KeccakCounterHashes hashes(prefix);
        for (std::uint32_t first : {0u, std::uint32_t(lanes()), 0xfffcu, 0x00ffffffu & ~std::uint32_t(lanes() - 1),
                                    std::uint32_t(random()) & ~std::uint32_t(lanes() - 1), last}) {
            std::uint64_t heads[kKeccakMaxLanes];
            hashes.heads(lanes(), first, heads);
            for (int j = 0; j < lanes(); ++j) {
                const std::uint32_t counter = first + std::uint32_t(j);
                Bytes message(prefix.begin(), prefix.end());
                for (int k = 3; k >= 0; --k)
                    message.push_back(std::uint8_t(counter >> (8 * k)));
                const Hash256 whole = keccak256Raw(message);
                std::uint64_t head = 0;
                for (int k = 0; k < 8; ++k)
                    head = (head << 8) | whole[k];
                ASSERT_EQ(heads[j], head) << "prefix " << n << ", counter " << counter;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, KeccakPath, test::keccakPaths(), test::keccakPathName);

// A wish is taken where the processor has that path; anything else gives the widest it has, and a
// call on a path it lacks is refused instead of faulting on an unknown instruction.
TEST(KeccakLanes, OnlyPathsTheProcessorHas)
{
    const int widest = keccakLanes(0);
    EXPECT_TRUE(widest == 1 || widest == 4 || widest == 8);
    EXPECT_TRUE(keccakLanesSupported(1));
    for (int wish : {-1, 0, 1, 2, 3, 4, 5, 8, 16}) {
        const bool exists = wish == 1 || wish == 4 || wish == 8;
        EXPECT_EQ(keccakLanesSupported(wish), exists && wish <= widest) << wish;
        EXPECT_EQ(keccakLanes(wish), keccakLanesSupported(wish) ? wish : widest) << wish;
    }
    const KeccakCounterHashes hashes(std::array<std::uint8_t, 64>{});
    std::uint64_t state[25 * 16] = {};
    for (int lanes : {0, 2, 3, 4, 8, 16}) {
        if (keccakLanesSupported(lanes))
            continue;
        EXPECT_THROW(keccakF1600Lanes(lanes, state), ArgumentError) << lanes;
        EXPECT_THROW(hashes.heads(lanes, 0, state), ArgumentError) << lanes;
    }
}

} // namespace

/*
 * Checks that an override swaps the current random source for the length of one scope and serves
 * plain and secret bytes from the same stream, and that the system source returns the asked length
 * with fresh output.
 */
#include "platform/random_source.h"

#include <gtest/gtest.h>

#include <set>

namespace qm {
namespace {

// A source that counts up, so a test knows every byte it gets.
class CountingSource final : public RandomSource {
public:
    void fill(std::span<std::uint8_t> out) override
    {
        for (auto &b : out)
            b = _next++;
    }

private:
    // Runs on across calls, so bytes(3) takes 0, 1, 2 and secretBytes(2) then gets 3, 4.
    std::uint8_t _next = 0;
};

TEST(RandomSource, OverrideIsScopedAndFeedsBothForms)
{
    EXPECT_EQ(&RandomSource::current(), &RandomSource::system());
    CountingSource counting;
    {
        RandomSource::Override use(counting);
        EXPECT_EQ(RandomSource::current().bytes(3), Bytes({0, 1, 2}));
        const SecretBytes secret = RandomSource::current().secretBytes(2);
        EXPECT_EQ(Bytes(secret.view().begin(), secret.view().end()), Bytes({3, 4}));
    }
    EXPECT_EQ(&RandomSource::current(), &RandomSource::system());
}

TEST(RandomSource, SystemGivesTheAskedLengthAndDiffersEachTime)
{
    auto &system = RandomSource::system();
    EXPECT_TRUE(system.bytes(0).empty());
    std::set<Bytes> seen;
    for (int i = 0; i < 8; ++i) {
        Bytes b = system.bytes(32);
        ASSERT_EQ(b.size(), 32u);
        seen.insert(b);
    }
    // A repeated draw would collapse in the set and leave fewer than eight.
    EXPECT_EQ(seen.size(), 8u);
    EXPECT_EQ(system.secretBytes(16).size(), 16u);
}

} // namespace
} // namespace qm

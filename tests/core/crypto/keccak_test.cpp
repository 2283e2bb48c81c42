/*
 * Checks Keccak-256 against published digests, and its permutation against OpenSSL. OpenSSL's
 * SHA3-256 differs from Keccak-256 in the padding byte alone, so running the sponge with that byte
 * swapped gives an independent reference for any input length. With the one-shot hash established
 * that way, the incremental hasher is compared with it for many ways of cutting up a message. A
 * last test covers reusing a hasher after it has finished.
 */
#include "crypto/keccak.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

using namespace qm;

namespace {

// The checks in here do not stop the caller. If OpenSSL fails, the test is marked as failed and
// goes on with whatever is in the buffer.
Bytes sha3_256OpenSsl(ByteView data)
{
    Bytes out(32);
    unsigned int size = 0;
    const int ok = EVP_Digest(data.data(), data.size(), out.data(), &size, EVP_sha3_256(), nullptr);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(size, 32u);
    return out;
}

// The shifted index keeps the pattern from repeating every 256 bytes: byte 0 is 7, while byte 256
// is 7 ^ 1 = 6. Swapped or repeated blocks therefore change the digest.
Bytes patterned(std::size_t n)
{
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = std::uint8_t((i * 131 + 7) ^ (i >> 8));
    return out;
}

} // namespace

TEST(Keccak256, EthereumVectors)
{
    const struct {
        std::string in;
        const char *digest;
    } cases[] = {
        {"", "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"},
        {"abc", "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45"},
        {"The quick brown fox jumps over the lazy dog",
         "4d741b6f1eb29cb2a9b9911c82f56fa8d73b04959d3d9d222895df6c0b28aa15"},
        // The event and function selectors every EVM tool knows.
        {"Transfer(address,address,uint256)", "ddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef"},
        {"transfer(address,uint256)", "a9059cbb2ab09eb219583f4a59a5d0623ade346d962bcd4e46b11da047c9049b"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(bytesToHexStd(keccak256Raw(asBytes(c.in))), c.digest) << c.in;
        EXPECT_EQ(bytesToHexStd(keccak256(asBytes(c.in))), c.digest) << c.in;
    }
}

TEST(Keccak256, IsNotSha3)
{
    EXPECT_NE(bytesToHexStd(keccak256(Bytes{})), bytesToHexStd(sha3_256OpenSsl(Bytes{})));
    EXPECT_EQ(bytesToHexStd(sha3_256OpenSsl(Bytes{})),
              "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a");
}

// The same sponge with SHA-3's domain byte must agree with OpenSSL's SHA3-256 at every length
// across several block boundaries (rate 136: 135, 136, 137, 271, 272, ...).
TEST(Keccak256, PermutationMatchesOpenSslSha3AtEveryLength)
{
    const Bytes data = patterned(1000);
    for (std::size_t n = 0; n <= 1000; ++n) {
        const ByteView part(data.data(), n);
        const Hash256 ours = detail::keccakSponge256(part, 0x06);
        ASSERT_EQ(Bytes(ours.begin(), ours.end()), sha3_256OpenSsl(part)) << "length " << n;
    }
}

TEST(Keccak256, IncrementalMatchesOneShot)
{
    const Bytes data = patterned(700);
    // The totals lie around the 136-byte block and its multiples, where a buffer is exactly full
    // or one byte off. With total 0 the stepping loop below never calls update, so finish on an
    // untouched hasher is covered as well.
    for (std::size_t total : {0u, 1u, 67u, 68u, 135u, 136u, 137u, 272u, 500u, 700u}) {
        const ByteView whole(data.data(), total);
        const Hash256 expect = keccak256Raw(whole);
        // Every split point into two pieces.
        for (std::size_t cut = 0; cut <= total; ++cut) {
            // The first and last cut pass an empty piece, which must leave the state unchanged.
            Keccak256 k;
            k.update(whole.first(cut));
            k.update(whole.subspan(cut));
            ASSERT_EQ(k.finish(), expect) << total << " split at " << cut;
        }
        // Pieces of one size, and three unequal pieces.
        for (std::size_t step : {1u, 7u, 64u, 136u, 200u}) {
            Keccak256 k;
            for (std::size_t i = 0; i < total; i += step)
                k.update(whole.subspan(i, std::min(step, total - i)));
            ASSERT_EQ(k.finish(), expect) << total << " in steps of " << step;
        }
    }
}

TEST(Keccak256, FinishLeavesTheHasherReadyForANewMessage)
{
    Keccak256 k;
    k.update(asBytes("abc"));
    EXPECT_EQ(k.finish(), keccak256Raw(asBytes("abc")));
    // Nothing was added since the first finish, so this must be the digest of the empty message.
    EXPECT_EQ(bytesToHexStd(k.finish()), "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
}

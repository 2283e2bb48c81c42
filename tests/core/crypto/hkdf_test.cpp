// HMAC-SHA256 and HKDF against RFC 4231 and RFC 5869 (the SHA-256 cases), and the expand limit.

#include "crypto/hkdf.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

Bytes hex(std::string_view h) { return hexToBytes(h); }

// Both ends are included, so range(0x00, 0x0c) gives 13 bytes. The counter is an int because an
// 8-bit one would wrap at 0xff and never leave the loop in range(0xb0, 0xff).
Bytes range(int from, int to)
{
    Bytes out;
    for (int i = from; i <= to; ++i)
        out.push_back(std::uint8_t(i));
    return out;
}

struct HkdfCase {
    const char *name;
    Bytes ikm, salt, info;
    std::size_t length;
    const char *prk;
    const char *okm;
};

TEST(Hkdf, Rfc5869Sha256Vectors)
{
    const HkdfCase cases[] = {
        {"A.1 basic", Bytes(22, 0x0b), range(0x00, 0x0c), range(0xf0, 0xf9), 42,
         "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {"A.2 longer inputs", range(0x00, 0x4f), range(0x60, 0xaf), range(0xb0, 0xff), 82,
         "06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244",
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da"
         "3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {"A.3 no salt, no info", Bytes(22, 0x0b), {}, {}, 42,
         "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Salt comes first, then the key material. The extracted key is checked on its own before
        // it feeds the expand step, so a failure shows which of the two steps went wrong.
        const SecretBytes prk = hkdfExtract(c.salt, c.ikm);
        EXPECT_EQ(bytesToHexStd(prk), c.prk);
        EXPECT_EQ(bytesToHexStd(hkdfExpand(prk, c.info, c.length)), c.okm);
        // The one-call form takes the info as a label of byte characters.
        const std::string info(c.info.begin(), c.info.end());
        EXPECT_EQ(bytesToHexStd(hkdf(info, c.salt, c.ikm, c.length)), c.okm);
    }
}

TEST(Hkdf, EmptySaltIsThirtyTwoZeroBytes)
{
    const Bytes ikm(22, 0x0b);
    // HMAC fills a key shorter than its 64-byte block with zero bytes, so no salt and 32 zero
    // bytes end up as the same padded key.
    EXPECT_EQ(hkdfExtract({}, ikm), hkdfExtract(Bytes(32, 0), ikm));
}

TEST(Hkdf, ExpandsUpTo255BlocksAndNoFurther)
{
    const Bytes ikm(32, 7);
    // 255 blocks of 32 bytes make 8160, because the block counter in HKDF is a single byte that
    // starts at 1.
    EXPECT_EQ(hkdf("label", {}, ikm, 8160).size(), 8160u);
    try {
        hkdf("label", {}, ikm, 8161);
        FAIL() << "8161 bytes were expanded";
    } catch (const ArgumentError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("HKDF cannot expand beyond 255 blocks"));
    }
    // Expand is also called directly, since the limit has to hold without the one-call form around
    // it.
    EXPECT_THROW(hkdfExpand(Bytes(32, 1), {}, 8161), ArgumentError);
    // A shorter output is the start of a longer one.
    const SecretBytes longer = hkdf("label", {}, ikm, 100);
    // 40 bytes take one full block and 8 bytes of the second, so the cut inside a block is
    // compared too.
    EXPECT_EQ(bytesToHexStd(hkdf("label", {}, ikm, 40)), bytesToHexStd(ByteView(longer.data(), 40)));
}

TEST(Hmac, Rfc4231Sha256Vectors)
{
    EXPECT_EQ(bytesToHexStd(hmacSha256(Bytes(20, 0x0b), asBytes("Hi There"))),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(bytesToHexStd(hmacSha256(asBytes("Jefe"), asBytes("what do ya want for nothing?"))),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

} // namespace
} // namespace qm

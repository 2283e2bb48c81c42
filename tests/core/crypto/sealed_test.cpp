// The sealed box: sizes and limits, the one-time key, opening only with the right identity, the
// view tag, padding, and silence (no result, no exception) on every malformed input.

#include "crypto/sealed.h"

#include "chat_fixtures.h"
#include "crypto/chat_cipher.h"
#include "crypto/keccak.h"
#include "platform/random_source.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using test::alice;
using test::bob;

// The length and the 02 prefix are valid, but no point of secp256k1 has x = 5, so only a real
// curve check refuses it.
const char *kOffCurve = "020000000000000000000000000000000000000000000000000000000000000005";

// Gives the text of a SealedException, or a marker that matches no expected text when nothing is
// thrown. Other exceptions pass through.
std::string refusedText(const std::function<void()> &f)
{
    try {
        f();
    } catch (const SealedException &e) {
        return e.text().toStdString();
    }
    return "(no SealedException)";
}

// A box to `to` whose plaintext is given as it is (for padded layouts the sealer never writes).
SealedMessage sealRaw(const MetaAddress &to, ByteView plain)
{
    const SecretBytes r = chat::randomScalar();
    // The steps follow those of seal: the shared secret comes from the view key and the scalar,
    // and the nonce and message key both come from that secret.
    const SecretBytes s = _sharedFrom(to.view(), r);
    const Bytes nonce = _nonceFrom(s);
    // The blob is the nonce followed by the ciphertext with its tag, and the view tag is the first
    // byte of the secret. The sender may be a random key because open never receives it.
    SealedMessage m{chat::publicOf(r), concat({nonce, chat::aesGcmSeal(_messageKey(s), nonce, plain)}), s[0],
                    WalletKey::generate()};
    return m;
}

TEST(Sealed, SealsAndOpensWithTheRecipientOnly)
{
    for (bool pad : {true, false}) {
        SCOPED_TRACE(pad);
        const QString text = QStringLiteral("hello Bob — ünïcødé 🌍");
        const SealedMessage m = seal(bob().metaAddress(), text, pad);
        EXPECT_EQ(m.ephemeral.size(), 33u);
        EXPECT_TRUE(m.ephemeral[0] == 2 || m.ephemeral[0] == 3);
        // Padding hides the length of the text, so the padded size is fixed; unpadded, the box is
        // 28 bytes longer than the text.
        EXPECT_EQ(m.blob.size(), pad ? 3868u : 12u + std::size_t(text.toUtf8().size()) + 16u);
        EXPECT_GE(m.viewTag, 0);
        EXPECT_LE(m.viewTag, 255);

        EXPECT_EQ(open(bob(), m.ephemeral, m.blob), text);
        EXPECT_EQ(open(bob(), m.ephemeral, m.blob, m.viewTag), text);
        // Tried without a tag first, so that the refusal does not rest on the view tag; the next
        // line passes the tag meant for Bob.
        EXPECT_EQ(open(alice(), m.ephemeral, m.blob), std::nullopt);
        EXPECT_EQ(open(alice(), m.ephemeral, m.blob, m.viewTag), std::nullopt);
        // An order identity of the same seed is another identity.
        const ChatIdentity slot = ChatIdentity::voorBestelling(test::seedOf(test::kPhraseB), 1);
        EXPECT_EQ(open(slot, m.ephemeral, m.blob), std::nullopt);
    }
}

TEST(Sealed, TheOneTimeKeyAndTagFollowFromTheEphemeralScalar)
{
    // A fixed random source: the ephemeral scalar is the first 32 bytes drawn.
    struct Fixed : RandomSource {
        void fill(std::span<std::uint8_t> out) override { std::fill(out.begin(), out.end(), 0x11); }
    } fixed;
    RandomSource::Override use(fixed);
    const SealedMessage m = seal(bob().metaAddress(), QStringLiteral("x"));
    const Bytes r(32, 0x11);
    EXPECT_EQ(m.ephemeral, chat::publicOf(r));
    EXPECT_EQ(m.sender.privateKey().view().size(), 32u);
    // The sender's private key is the Keccak hash of the scalar followed by the 33-byte ephemeral
    // key, 65 bytes in this order. Whoever holds the scalar can derive it again.
    EXPECT_EQ(Bytes(m.sender.privateKey().view().begin(), m.sender.privateKey().view().end()),
              keccak256(concat({r, m.ephemeral})));
    const SecretBytes s = _sharedFrom(bob().metaAddress().view(), r);
    EXPECT_EQ(m.viewTag, s[0]);
    EXPECT_EQ(Bytes(m.blob.begin(), m.blob.begin() + 12), _nonceFrom(s));
    // The same secret from the recipient's side.
    EXPECT_EQ(_sharedFrom(m.ephemeral, bob().keys().view()), s);
}

TEST(Sealed, EverySealIsFresh)
{
    const SealedMessage a = seal(bob().metaAddress(), QStringLiteral("same"));
    const SealedMessage b = seal(bob().metaAddress(), QStringLiteral("same"));
    // A new scalar for each box matters beyond the look of it: message key and nonce both derive
    // from the shared secret, so a repeated scalar would encrypt two messages under the same pair.
    EXPECT_NE(a.ephemeral, b.ephemeral);
    EXPECT_NE(a.blob, b.blob);
    EXPECT_NE(a.sender.address(), b.sender.address());
}

TEST(Sealed, LengthLimitsCountUtf8Bytes)
{
    for (bool pad : {true, false}) {
        SCOPED_TRACE(pad);
        // 3838 is the 3840-byte padded block less its two length bytes. The limit also holds
        // without padding, where it keeps a plaintext from reaching 3840 bytes and being read as a
        // padded one.
        const QString longest(3838, QLatin1Char('a'));
        const SealedMessage m = seal(bob().metaAddress(), longest, pad);
        EXPECT_EQ(open(bob(), m.ephemeral, m.blob), longest);
        EXPECT_EQ(refusedText([&] { seal(bob().metaAddress(), QString(3839, QLatin1Char('a')), pad); }),
                  "that message is too long for one transaction");
        // 1280 characters of three bytes each: 3840 bytes.
        EXPECT_EQ(refusedText([&] { seal(bob().metaAddress(), QString(1280, QChar(0x20AC)), pad); }),
                  "that message is too long for one transaction");
        EXPECT_EQ(refusedText([&] { seal(bob().metaAddress(), QString(), pad); }), "nothing to send");
    }
}

TEST(Sealed, ARecipientKeyOffTheCurveIsRefused)
{
    const MetaAddress bad(bob().metaAddress().spend(), hexToBytes(std::string_view(kOffCurve)));
    EXPECT_EQ(refusedText([&] { seal(bad, QStringLiteral("x")); }), "that is not a point on this curve");
    // 33 zero bytes stand for the point at infinity here and get the same refusal as a point off
    // the curve.
    const MetaAddress infinity(bob().metaAddress().spend(), Bytes(33, 0));
    EXPECT_EQ(refusedText([&] { seal(infinity, QStringLiteral("x")); }), "that is not a point on this curve");
}

TEST(Sealed, AWrongViewTagIsRefusedBeforeDecryption)
{
    const SealedMessage m = seal(bob().metaAddress(), QStringLiteral("tagged"));
    // Runs one past each end of the byte range, so -1 and 256 are refused as wrong tags too; -1
    // does not mean that no tag was given.
    for (int tag = -1; tag <= 256; ++tag) {
        if (tag == m.viewTag)
            continue;
        ASSERT_EQ(open(bob(), m.ephemeral, m.blob, tag), std::nullopt) << tag;
    }
    EXPECT_EQ(open(bob(), m.ephemeral, m.blob, m.viewTag), QStringLiteral("tagged"));
}

TEST(Sealed, PaddedLayoutAndItsReader)
{
    // The layout is the length in two bytes, high byte first, then the text, then zeros up to 3840
    // bytes.
    const SecretBytes padded = _padded(asBytes("abc"));
    ASSERT_EQ(padded.size(), 3840u);
    EXPECT_EQ(padded[0], 0);
    EXPECT_EQ(padded[1], 3);
    EXPECT_EQ(padded[2], 'a');
    EXPECT_EQ(padded[5], 0);
    EXPECT_EQ(bytesToHexStd(*_unpadded(padded)), "616263");

    // Declared lengths 0 and 3839 open to nothing; 3838 opens.
    for (std::size_t declared : {std::size_t(0), std::size_t(3839), std::size_t(65535)}) {
        Bytes plain(3840, 'z');
        plain[0] = std::uint8_t(declared >> 8);
        plain[1] = std::uint8_t(declared);
        const SealedMessage m = sealRaw(bob().metaAddress(), plain);
        EXPECT_EQ(open(bob(), m.ephemeral, m.blob), std::nullopt) << declared;
    }
    Bytes plain(3840, 'z');
    // 3838 is 0x0efe, so the two bytes are 0e and fe, and the text fills the block to its last
    // byte.
    plain[0] = 3838 >> 8;
    plain[1] = 3838 & 0xff;
    const SealedMessage full = sealRaw(bob().metaAddress(), plain);
    EXPECT_EQ(open(bob(), full.ephemeral, full.blob), QString(3838, QLatin1Char('z')));

    // Any other length is the message itself: the unpadded pool memo form.
    const SealedMessage memo = seal(bob().metaAddress(), QStringLiteral("memo"), false);
    EXPECT_EQ(open(bob(), memo.ephemeral, memo.blob), QStringLiteral("memo"));
}

TEST(Sealed, OpenIsSilentOnEveryMalformedInput)
{
    const SealedMessage m = seal(bob().metaAddress(), QStringLiteral("intact"));
    // Flips one bit in a copy, leaving m.blob whole for the other cases and for the last check. In
    // this padded box position 0 lies in the nonce, 100 in the ciphertext and the last byte in the
    // tag.
    auto changed = [&](std::size_t at) {
        Bytes b = m.blob;
        b[at] ^= 0x01;
        return b;
    };
    // These three are encrypted properly, so decryption succeeds and the checks on the plaintext
    // must refuse them. In the second, c3 needs a continuation byte and 28 is none; in the third,
    // e2 announces three bytes and only two are there.
    const SealedMessage emptyPlain = sealRaw(bob().metaAddress(), {});
    const SealedMessage badUtf8 = sealRaw(bob().metaAddress(), Bytes{0x61, 0xc3, 0x28});
    const SealedMessage cutUtf8 = sealRaw(bob().metaAddress(), Bytes{0x61, 0xe2, 0x82});
    Bytes otherPrefix = m.ephemeral;
    otherPrefix[0] = 0x05;

    struct Case {
        const char *what;
        Bytes ephemeral;
        Bytes blob;
    };
    const std::vector<Case> cases = {
        {"empty blob", m.ephemeral, {}},
        {"12-byte blob", m.ephemeral, Bytes(m.blob.begin(), m.blob.begin() + 12)},
        {"blob shorter than a tag", m.ephemeral, Bytes(m.blob.begin(), m.blob.begin() + 20)},
        {"last byte changed", m.ephemeral, changed(m.blob.size() - 1)},
        {"nonce changed", m.ephemeral, changed(0)},
        {"cipher changed", m.ephemeral, changed(100)},
        {"cut blob", m.ephemeral, Bytes(m.blob.begin(), m.blob.end() - 1)},
        {"longer blob", m.ephemeral, concat({m.blob, Bytes{0}})},
        {"no ephemeral", {}, m.blob},
        {"ephemeral off the curve", hexToBytes(std::string_view(kOffCurve)), m.blob},
        {"ephemeral at infinity", Bytes(33, 0), m.blob},
        {"ephemeral with another prefix", otherPrefix, m.blob},
        {"ephemeral of 32 bytes", Bytes(m.ephemeral.begin() + 1, m.ephemeral.end()), m.blob},
        {"ephemeral of 34 bytes", concat({m.ephemeral, Bytes{0}}), m.blob},
        {"uncompressed garbage", Bytes(65, 0x04), m.blob},
        {"empty plaintext", emptyPlain.ephemeral, emptyPlain.blob},
        {"malformed UTF-8", badUtf8.ephemeral, badUtf8.blob},
        {"UTF-8 cut short", cutUtf8.ephemeral, cutUtf8.blob},
        {"huge garbage", m.ephemeral, Bytes(100000, 0xee)},
    };
    // Each case runs with and without a tag. The tag is that of m, so for the three boxes made by
    // sealRaw it will usually differ, and the call without it is the one sure to get as far as the
    // plaintext.
    for (const auto &c : cases) {
        EXPECT_NO_THROW({
            EXPECT_EQ(open(bob(), c.ephemeral, c.blob), std::nullopt) << c.what;
            EXPECT_EQ(open(bob(), c.ephemeral, c.blob, m.viewTag), std::nullopt) << c.what;
        }) << c.what;
    }
    // Shows that the untouched box still opens, so the refusals above come from the changes made
    // and not from a bad starting box.
    EXPECT_EQ(open(bob(), m.ephemeral, m.blob), QStringLiteral("intact"));
}

} // namespace
} // namespace qm

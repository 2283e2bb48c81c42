// Solana transfer messages and signing: the SOL and SPL layouts field by field, the refusal of
// amounts that do not fit in 64 bits, and Ed25519 signatures (RFC 8032's first vector).

#include "chain/bitcoin_wire.h"
#include "chain/solana_wire.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>

namespace qm {
namespace {

// Checks the exact bytes of the SOL and SPL transfer messages and of the signed transaction around
// them, without a network. Messages are built from recognisable 32-byte values and read back at
// fixed offsets, so a field that moved or was swapped shows up. Signing puts a count byte and a
// 64-byte signature in front of the message, and OpenSSL then verifies that signature against the
// message bytes.
Bytes solanaTransferHx(std::string_view text) { return hexToBytes(text); }
// Different labels give different keys, so two fields that changed places cannot pass as equal.
Bytes key32(const char *label) { return sha256(asBytes(label)); }
// Returns a view, not a copy, so the bytes must outlive it. The range is not checked here; the
// tests assert the total size first.
ByteView at(const Bytes &b, std::size_t offset, std::size_t size) { return ByteView(b).subspan(offset, size); }
Bytes bytesOf(std::initializer_list<std::uint8_t> list) { return Bytes(list); }

Bytes fromBase64(const QString &text)
{
    const QByteArray raw = QByteArray::fromBase64(text.toLatin1());
    return Bytes(raw.begin(), raw.end());
}

// Ed25519 takes the whole message in one call and no separate digest, hence the null digest. Only
// a result of 1 means valid, as OpenSSL also reports errors with other values. A key it cannot
// load gives false.
bool ed25519Verify(ByteView pub, ByteView message, ByteView signature)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pub.data(), pub.size()), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    return key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1
        && EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

TEST(SolanaMessage, SolTransferLayout)
{
    const Bytes sender = key32("sender"), recipient = key32("recipient"), hash = key32("blockhash");
    const Bytes m = solanaTransferBericht(hash, 1, recipient, sender);
    // 4 header bytes, three keys of 32, the 32-byte blockhash, 10 bytes of instruction and 8 of
    // amount make 150.
    ASSERT_EQ(m.size(), 150u);
    // One signature, no read-only signer, one read-only account without signature, three keys.
    EXPECT_EQ(Bytes(m.begin(), m.begin() + 4), bytesOf({1, 0, 1, 3}));
    EXPECT_EQ(Bytes(at(m, 4, 32).begin(), at(m, 4, 32).end()), sender);
    EXPECT_EQ(Bytes(at(m, 36, 32).begin(), at(m, 36, 32).end()), recipient);
    EXPECT_EQ(Bytes(at(m, 68, 32).begin(), at(m, 68, 32).end()), Bytes(32, 0));
    EXPECT_EQ(Bytes(at(m, 100, 32).begin(), at(m, 100, 32).end()), hash);
    // One instruction: program at key 2, two accounts, 0 and 1, then 12 data bytes, of which the
    // first four are shown here and the amount is the other eight.
    EXPECT_EQ(hexVan(at(m, 132, 10)), "01020200010c02000000");
    EXPECT_EQ(hexVan(at(m, 142, 8)), "0100000000000000");

    // The largest amount that fits, 2 to the power 64 minus 1, fills all eight bytes.
    const Bytes big = solanaTransferBericht(hash, BigInt("18446744073709551615"), recipient, sender);
    EXPECT_EQ(hexVan(at(big, 142, 8)), "ffffffffffffffff");
    EXPECT_EQ(_systeemProgramma(), base58Decode(kSystemProgramId));
}

TEST(SolanaMessage, SplTransferLayout)
{
    const Bytes sender = key32("sender"), senderAta = key32("sender ata"), recipient = key32("recipient"),
                recipientAta = key32("recipient ata"), mint = key32("mint"), hash = key32("blockhash");
    const Bytes m = splTransferBericht(BigInt(1234567890123), hash, 6, mint, recipient, recipientAta, sender, senderAta);
    ASSERT_EQ(m.size(), 320u);
    // The last five of the eight keys are read-only, so the sender and both token accounts must
    // come first, as the only ones that may change.
    EXPECT_EQ(Bytes(m.begin(), m.begin() + 4), bytesOf({1, 0, 5, 8}));
    const std::pair<std::size_t, Bytes> keys[] = {
        {4, sender},         {36, senderAta},           {68, recipientAta},
        {100, recipient},    {132, mint},               {164, Bytes(32, 0)},
        {196, base58Decode(kTokenProgramId)}, {228, base58Decode(kAssociatedTokenProgramId)},
        {260, hash},
    };
    for (const auto &[offset, key] : keys)
        EXPECT_EQ(Bytes(at(m, offset, 32).begin(), at(m, offset, 32).end()), key) << offset;
    // Two instructions. The first calls key 7 with six accounts, 0 and 2 to 6, and one data byte.
    // The second calls key 6 with accounts 1, 4, 2 and 0, so it runs from the sender's token
    // account to the recipient's, and has ten data bytes: one shown here, eight of amount, one of
    // decimals.
    EXPECT_EQ(hexVan(at(m, 292, 19)), "020706000203040506010106040104020" "00a0c");
    EXPECT_EQ(hexVan(at(m, 311, 8)), "cb04fb711f010000");
    EXPECT_EQ(m.back(), 6);
    // Only the low 8 bits of the decimals travel.
    EXPECT_EQ(splTransferBericht(1, hash, 0x109, mint, recipient, recipientAta, sender, senderAta).back(), 9);
}

TEST(SolanaMessage, AmountsOf64BitsOrMoreAreRefusedNotCut)
{
    const Bytes k = key32("k");
    const BigInt twoTo64 = BigInt(1) << 64;
    const QString tooLarge = "that amount is too large: at most 18446744073709551615 base units fit";
    // Cut to 64 bits these would become 0, 1 and 0, and a payment of the wrong amount would be
    // signed.
    for (const BigInt &amount : {twoTo64, BigInt(twoTo64 + 1), BigInt(twoTo64 * 3)}) {
        try {
            solanaTransferBericht(k, amount, k, k);
            ADD_FAILURE() << "SOL amount went through";
        } catch (const SolanaException &e) {
            EXPECT_EQ(e.text(), tooLarge);
        }
        try {
            splTransferBericht(amount, k, 6, k, k, k, k, k);
            ADD_FAILURE() << "SPL amount went through";
        } catch (const SolanaException &e) {
            EXPECT_EQ(e.text(), tooLarge);
        }
    }
    EXPECT_THROW(solanaTransferBericht(k, -1, k, k), SolanaException);
    // A field of the wrong length is a different kind of error from an amount out of range, and it
    // would shift every field after it.
    EXPECT_THROW(solanaTransferBericht(Bytes(31, 0), 1, k, k), ArgumentError);
    EXPECT_THROW(splTransferBericht(1, k, 6, k, k, Bytes(33, 0), k, k), ArgumentError);
}

TEST(SolanaSigning, SignedTransactionWire)
{
    // RFC 8032 test 1: the empty message.
    const Bytes secret = solanaTransferHx("9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f");
    const Bytes empty = fromBase64(solanaTeken({}, secret));
    ASSERT_EQ(empty.size(), 65u);
    EXPECT_EQ(empty[0], 1);
    EXPECT_EQ(hexVan(at(empty, 1, 64)),
              "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f"
              "0595bbe24655141438e7a100b");

    const Bytes pub = ed25519PublicKey(secret);
    const Bytes m = solanaTransferBericht(key32("hash"), 5000, key32("to"), pub);
    const QString signedText = solanaTeken(m, secret);
    EXPECT_TRUE(signedText.endsWith(u'=') || signedText.size() % 4 == 0);
    const Bytes wire = fromBase64(signedText);
    ASSERT_EQ(wire.size(), 1 + 64 + m.size());
    EXPECT_EQ(wire[0], 1);
    EXPECT_EQ(Bytes(wire.begin() + 65, wire.end()), m);
    EXPECT_TRUE(ed25519Verify(pub, m, at(wire, 1, 64)));
    Bytes tampered = m;
    // Flips the lowest bit of the amount's highest byte, from 0 to 1, so a single changed bit must
    // break the signature.
    tampered.back() ^= 1;
    EXPECT_FALSE(ed25519Verify(pub, tampered, at(wire, 1, 64)));
    EXPECT_THROW(solanaTeken(m, Bytes(16, 1)), ArgumentError);
}

} // namespace
} // namespace qm

// Stealth payments: meta-address texts, one-time addresses in both schemes, recognition, spending
// keys, keys of HD accounts and imported keys, self-payments. The fixed values were computed
// independently by stealth_vectors.py in this folder (plain Python secp256k1 and Keccak).

#include "crypto/hd.h"
#include "crypto/keccak.h"
#include "crypto/stealth.h"
#include "platform/random_source.h"

#include <gtest/gtest.h>

#include <deque>

namespace qm {
namespace {

// Keys whose public halves several ERC-5564 implementations publish in their tests.
constexpr const char *kSpendPriv = "fb6c29ca5e7f75624ff4094f83a75945f9eb891753919722f6e7597cf0899ec0";
// The owner's view scalar. fixedKeys passes it second, after the spend scalar; the fixed addresses
// and tags below hold only for that order.
constexpr const char *kViewPriv = "3884b97f3571ef8c69e5601ad0ee153478fa0f83b35e019e9d84d0f95ef002c5";
constexpr const char *kStealthSpendPub = "03195eec0f562a7a92665f8d085abaf84fe496fa7c53a8a898bce045266b5a33dc";
constexpr const char *kStealthViewPub = "02e075c0c31f3abf191e801a2f61d603e46293cd5ac8c4b5e11fb00624cf7fa98c";
// The payer's one-time scalar. kStealthEphemeralPub is its compressed public point, so a test that
// passes this scalar in gets the same payment on each run.
constexpr const char *kEphemeralPriv = "6c1a4f20b0d4e1b5a0f8e2d7c9b3a1f0e4d5c6b7a8918273645546372819a0b1";
constexpr const char *kStealthEphemeralPub = "034d0dcccefbb5809e5046e6ebc41ea3ff621bf870a1ab93a19c5da63919771a64";
// An x coordinate with no point on the curve (x = 5: 5^3 + 7 = 132 is not a square mod p).
constexpr const char *kStealthOffCurve = "020000000000000000000000000000000000000000000000000000000000000005";

SecretBytes secret(const char *hex)
{
    return SecretBytes(hexToBytes(std::string_view(hex)));
}

// Plain bytes, for public keys and announcement data; private scalars go through secret() instead.
Bytes stealthBytes(const char *hex)
{
    return hexToBytes(std::string_view(hex));
}

// The owner's side of the fixed vectors. Together with kEphemeralPriv these two keys determine the
// addresses, tags and one-time keys in kStealthVectors.
StealthKeys fixedKeys()
{
    return StealthKeys(secret(kSpendPriv), secret(kViewPriv));
}

QString stealthStr(const char *text)
{
    return QString::fromUtf8(text);
}

// Runs f and returns the text of the StealthException it throws, so that a test can compare the
// exact message. When f returns normally the marker text comes back, which equals none of the
// expected messages. An exception of an unrelated type is not caught here and fails the test.
template <typename F>
QString stealthRefusal(F &&f)
{
    try {
        f();
    } catch (const StealthException &e) {
        return e.text();
    }
    return QStringLiteral("(no StealthException)");
}

// A random source that hands out fixed bytes, for the draws of ephemeral scalars.
class QueuedRandom : public RandomSource {
public:
    // Appends to the queue. Successive pushes are read back to back, so three pushes of 32 bytes
    // serve three 32-byte draws in the order they were pushed.
    void push(const Bytes &b) { _queue.insert(_queue.end(), b.begin(), b.end()); }
    // Takes one byte off the front for each byte asked for. An empty queue throws instead of
    // repeating old bytes, so a caller that keeps drawing stops with an error and cannot loop for
    // ever.
    void fill(std::span<std::uint8_t> out) override
    {
        for (auto &b : out) {
            if (_queue.empty())
                throw std::runtime_error("random source exhausted");
            b = _queue.front();
            _queue.pop_front();
        }
    }

private:
    std::deque<std::uint8_t> _queue;
};

// What one scheme must produce from the fixed keys and the fixed ephemeral scalar: the payer's
// address and tag, and the private key the owner derives for that address.
struct SchemeVector {
    StealthSchema schema;
    const char *address;
    int viewTag;
    const char *stealthKey;
};

// The order matters: other tests take index 0 as the ERC-5564 row and index 1 as the quenmark row.
const SchemeVector kStealthVectors[] = {
    {StealthSchema::erc5564, "0x95cea55c136c5c21c55e8b3912fd904be7a61b3e", 236,
     "e7a9d3b5afa637ff1c839c9d076a2e73607726f95c275ee9a0bccc9512388451"},
    {StealthSchema::quenmark, "0x5c7229941ddde782e06dcf779d37148ad1008980", 253,
     "f8cbb49d8104932a198028e41be0e1eaded276aa1253f003170d101ad8d5dd8a"},
};

// The address of a one-time key in the form its scheme uses. The ERC-5564 form is put in lower
// case, since the payment's address is compared as text and the vectors are lower case.
QString addressUnder(const WalletKey &key, StealthSchema schema)
{
    return schema == StealthSchema::quenmark ? key.address() : key.ethereumAddress().toLower();
}

TEST(StealthKeys, MetaAddressIsTheCompressedPublicKeys)
{
    const MetaAddress meta = fixedKeys().metaAddress();
    EXPECT_EQ(bytesToHexStd(meta.spend()), kStealthSpendPub);
    EXPECT_EQ(bytesToHexStd(meta.view()), kStealthViewPub);
    EXPECT_EQ(meta.encode(), stealthStr("qmkm1") + stealthStr(kStealthSpendPub) + stealthStr(kStealthViewPub));
    // 5 characters of prefix and two keys of 66 hex digits: 5 + 132 = 137.
    EXPECT_EQ(meta.encode().size(), 137);
    EXPECT_EQ(meta.encodeErc5564(), stealthStr("st:quenmark:0x") + stealthStr(kStealthSpendPub) + stealthStr(kStealthViewPub));
    // The prefix "st:quenmark:0x" has 14 characters, and 14 + 132 = 146.
    EXPECT_EQ(meta.encodeErc5564().size(), 146);
    // The binary form is 66 bytes, the spend key and then the view key, with no prefix or
    // separator.
    EXPECT_EQ(meta.erc6538Bytes(), concat({stealthBytes(kStealthSpendPub), stealthBytes(kStealthViewPub)}));
}

TEST(StealthPayment, FixedVectorsInBothSchemes)
{
    const StealthKeys keys = fixedKeys();
    for (const auto &v : kStealthVectors) {
        SCOPED_TRACE(toString(v.schema).toStdString());
        // Both schemes get the same scalar, so the ephemeral public key is the same in both rounds
        // while address, tag and one-time key depend on the scheme.
        const StealthPayment p = createStealthPayment(keys.metaAddress(), secret(kEphemeralPriv), v.schema);
        EXPECT_EQ(p.address, stealthStr(v.address));
        EXPECT_EQ(bytesToHexStd(p.ephemeral), kStealthEphemeralPub);
        EXPECT_EQ(p.ephemeralHex(), stealthStr("0x") + stealthStr(kStealthEphemeralPub));
        // "0x" and 33 bytes in hex: 2 + 66 = 68.
        EXPECT_EQ(p.ephemeralHex().size(), 68);
        EXPECT_EQ(p.viewTag, v.viewTag);

        EXPECT_EQ(keys.recognise(p.ephemeral, p.viewTag, v.schema), std::optional<QString>(stealthStr(v.address)));
        // The payer had only public keys, and the owner now derives the private key. That its
        // address equals the announced one shows that both sides reached the same point.
        const WalletKey k = keys.keyFor(p.ephemeral, v.schema);
        EXPECT_EQ(k.hex().str(), v.stealthKey);
        EXPECT_EQ(addressUnder(k, v.schema), stealthStr(v.address));
    }
}

// Leaves out the scheme in all three calls. Their defaults must agree: if the payer's default
// differed from the owner's, the owner would derive another address and miss the payment.
TEST(StealthPayment, DefaultSchemeIsTheOwnChains)
{
    const StealthKeys keys = fixedKeys();
    const StealthPayment p = createStealthPayment(keys.metaAddress(), secret(kEphemeralPriv));
    EXPECT_EQ(p.address, stealthStr(kStealthVectors[1].address));
    // Comparing an optional with a plain value is true only when the optional holds that value, so
    // this also fails if nothing was recognised.
    EXPECT_EQ(keys.recognise(p.ephemeral, p.viewTag), p.address);
    EXPECT_EQ(keys.keyFor(p.ephemeral).address(), p.address);
    EXPECT_EQ(toString(StealthSchema::quenmark), stealthStr("StealthSchema.quenmark"));
    EXPECT_EQ(toString(StealthSchema::erc5564), stealthStr("StealthSchema.erc5564"));
}

// For random keys and ephemeral scalars the payer's and the owner's sides agree, in both schemes;
// the schemes give different addresses; a wrong tag or other keys recognise nothing.
TEST(StealthPayment, PayerAndOwnerAgreeForRandomKeys)
{
    for (int round = 0; round < 8; ++round) {
        const StealthKeys keys(WalletKey::generate().privateKey(), WalletKey::generate().privateKey());
        const StealthKeys other(WalletKey::generate().privateKey(), WalletKey::generate().privateKey());
        // One scalar serves both schemes in a round, so a difference between the two addresses can
        // come only from the scheme.
        const SecretBytes r = WalletKey::generate().privateKey();
        // The address from the scheme tried before; empty during the first pass, when there is
        // nothing to compare with.
        std::optional<QString> first;
        for (StealthSchema schema : {StealthSchema::quenmark, StealthSchema::erc5564}) {
            const StealthPayment p = createStealthPayment(keys.metaAddress(), r, schema);
            // Asserted before the next line reads byte 0, which must not happen on an empty key.
            ASSERT_EQ(p.ephemeral.size(), 33u);
            // A compressed point starts with 2 for an even y and 3 for an odd y.
            ASSERT_TRUE(p.ephemeral[0] == 2 || p.ephemeral[0] == 3);
            ASSERT_EQ(p.address.size(), 42);
            EXPECT_EQ(keys.recognise(p.ephemeral, p.viewTag, schema), p.address);
            EXPECT_EQ(addressUnder(keys.keyFor(p.ephemeral, schema), schema), p.address);
            // The remainder keeps the wrong tag within a byte: tag 255 becomes 0, not 256. The
            // next check covers a value that no byte can have.
            EXPECT_EQ(keys.recognise(p.ephemeral, (p.viewTag + 1) % 256, schema), std::nullopt);
            EXPECT_EQ(keys.recognise(p.ephemeral, -1, schema), std::nullopt);
            // recognise is not told the payment's address, so with other keys a tag that happens
            // to match can still yield some address. The test therefore asks only that it is not
            // this payment's address, not that the result is empty.
            const auto foreign = other.recognise(p.ephemeral, p.viewTag, schema);
            EXPECT_NE(foreign, std::optional<QString>(p.address));
            if (first)
                EXPECT_NE(*first, p.address);
            first = p.address;
        }
    }
}

TEST(StealthPayment, RecogniseNeverThrowsOnAForeignAnnouncement)
{
    const StealthKeys keys = fixedKeys();
    // In order: no bytes, the one-byte form of the point at infinity, an x with no point on the
    // curve, an unknown prefix at the right length, an uncompressed prefix with made-up
    // coordinates, and a compressed prefix on too few bytes.
    const Bytes cases[] = {
        Bytes{},
        Bytes{0x00},
        stealthBytes(kStealthOffCurve),
        Bytes(33, 0xFF),
        Bytes(65, 0x04),
        Bytes(10, 0x02),
    };
    for (const Bytes &eph : cases) {
        // Every tag value is tried, so that a plain tag mismatch cannot hide an exception or a
        // false match for one particular tag.
        for (int tag = 0; tag < 256; ++tag) {
            EXPECT_EQ(keys.recognise(eph, tag), std::nullopt);
            EXPECT_EQ(keys.recognise(eph, tag, StealthSchema::erc5564), std::nullopt);
        }
    }
}

TEST(StealthPayment, UncompressedEphemeralKeysDecodeToo)
{
    // The standard point decoding takes every SEC 1 form; only the announcement format limits it.
    const StealthKeys keys = fixedKeys();
    const StealthPayment p = createStealthPayment(keys.metaAddress(), secret(kEphemeralPriv));
    const WalletKey r(secret(kEphemeralPriv));
    // The uncompressed form is 0x04, then x and y of 32 bytes each, 65 bytes in all. It names the
    // same point as p.ephemeral, so the tag made for the compressed form still fits.
    const Bytes uncompressed = concat({Bytes{0x04}, r.publicKey64()});
    EXPECT_EQ(keys.recognise(uncompressed, p.viewTag), p.address);
}

// Two kinds of refusal are kept apart: an x with no curve point gives CurvePointError, while the
// single zero byte gives a StealthException with its own text. Both are checked on the owner's
// side through keyFor and on the payer's side through the meta-address.
TEST(StealthPayment, UndecodableKeysRaiseTheCurveLibrarysError)
{
    const StealthKeys keys = fixedKeys();
    EXPECT_THROW(keys.keyFor(stealthBytes(kStealthOffCurve)), CurvePointError);
    EXPECT_EQ(stealthRefusal([&] { keys.keyFor(Bytes{0x00}); }), stealthStr("that is not a point on this curve"));
    // Building a MetaAddress from these bytes does not throw; the bad key shows up only when a
    // payment is made to it. The same goes for badSpend.
    const MetaAddress badView(stealthBytes(kStealthSpendPub), stealthBytes(kStealthOffCurve));
    EXPECT_THROW(createStealthPayment(badView, secret(kEphemeralPriv)), CurvePointError);
    const MetaAddress badSpend(Bytes{0x00}, stealthBytes(kStealthViewPub));
    EXPECT_EQ(stealthRefusal([&] { createStealthPayment(badSpend, secret(kEphemeralPriv)); }),
              stealthStr("that is not a point on this curve"));
}

// spend = n - s makes the one-time key zero: the payment cannot be spent and is not recognised.
TEST(StealthPayment, AZeroOneTimeKeyIsRefused)
{
    const StealthKeys fixed = fixedKeys();
    const StealthPayment p = createStealthPayment(fixed.metaAddress(), secret(kEphemeralPriv), StealthSchema::erc5564);
    // s of this announcement under ERC-5564 (stealth_vectors.py).
    const BigInt s("0xec3da9eb5126c29ccc8f934d83c2d52c213a7ac8b7de680269a7d1a4f1e526d2");
    // The one-time key is (spend + s) mod n, so spend = n - s gives zero. In small numbers, with n
    // = 13 and s = 5, spend is 8 and 8 + 5 = 13, which is 0 mod 13. The view key stays the same,
    // so s does too. padTo32 restores leading zeros that a BigInt does not keep.
    const StealthKeys keys(SecretBytes(padTo32(secp256k1Order() - s % secp256k1Order())), secret(kViewPriv));
    EXPECT_EQ(stealthRefusal([&] { keys.keyFor(p.ephemeral, StealthSchema::erc5564); }),
              stealthStr("this payment produced an unusable key"));
    // The tag is not what stops this one: s begins with 0xec, which is 236, the tag of the fixed
    // vector. The empty result comes from the zero key.
    EXPECT_EQ(keys.recognise(p.ephemeral, p.viewTag, StealthSchema::erc5564), std::nullopt);
}

TEST(StealthPayment, RandomEphemeralScalarsOutsideTheGroupAreDrawnAgain)
{
    const MetaAddress meta = fixedKeys().metaAddress();
    QueuedRandom random;
    random.push(Bytes(32, 0x00));  // zero
    random.push(stealthBytes("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141"));  // n
    random.push(stealthBytes(kEphemeralPriv));
    // The override acts on whatever draws while scope is alive. random is declared first and is
    // therefore destroyed after scope, so the source outlives its use.
    RandomSource::Override scope(random);
    // nullopt asks the function to draw its own scalar. It must pass over zero and n and use the
    // third draw; a scalar equal to n must not be reduced, since that gives zero again. Only
    // kEphemeralPriv leads to the fixed address.
    const StealthPayment p = createStealthPayment(meta, std::nullopt, StealthSchema::erc5564);
    EXPECT_EQ(p.address, stealthStr(kStealthVectors[0].address));
}

// Unlike a drawn scalar, a given one is not replaced when it is unusable: the call throws. One
// case has the right length but is zero, the other is one byte short.
TEST(StealthPayment, AnInvalidGivenEphemeralScalarIsRefused)
{
    const MetaAddress meta = fixedKeys().metaAddress();
    EXPECT_THROW(createStealthPayment(meta, SecretBytes(Bytes(32, 0))), FormatError);
    EXPECT_THROW(createStealthPayment(meta, SecretBytes(Bytes(31, 1))), FormatError);
}

// ---- meta-address texts ------------------------------------------------------------------------

TEST(MetaAddress, OwnTextRoundTripsAndIgnoresCaseAndBlanks)
{
    const MetaAddress meta = fixedKeys().metaAddress();
    EXPECT_EQ(MetaAddress::decode(meta.encode()), meta);
    // Upper case changes the prefix as well as the hex digits, so "QMKM1" must be accepted too.
    EXPECT_EQ(MetaAddress::decode(meta.encode().toUpper()), meta);
    EXPECT_EQ(MetaAddress::decode(stealthStr("  \n") + meta.encode() + stealthStr("\t ")), meta);
}

TEST(MetaAddress, OwnTextRefusals)
{
    // 132 hex digits: 0 to 65 are the spend key and 66 to 131 the view key. The cuts in the table
    // below rest on these positions.
    const QString keys = stealthStr(kStealthSpendPub) + stealthStr(kStealthViewPub);
    struct Case {
        QString text;
        const char *error;
    };
    // The rows with two full-length keys break one thing each: a prefix byte other than 02 or 03
    // counts as a wrong key size, while a bad hex digit or a point off the curve makes the address
    // unreadable. keys.mid(68) skips the spend key and the view key's own prefix byte.
    const Case cases[] = {
        {QString(), "that is not a private address (expected qmkm1\u2026)"},
        {stealthStr("st:quenmark:0x") + keys, "that is not a private address (expected qmkm1\u2026)"},
        {stealthStr("qmkid1") + keys, "that is not a private address (expected qmkm1\u2026)"},
        {stealthStr("qmkm1") + keys.left(131), "a private address is two 33-byte keys"},
        {stealthStr("qmkm1") + keys + stealthStr("0"), "a private address is two 33-byte keys"},
        {stealthStr("qmkm1"), "a private address is two 33-byte keys"},
        {stealthStr("qmkm104") + keys.mid(2), "a key in a private address is 33 bytes"},
        {stealthStr("qmkm1") + stealthStr(kStealthSpendPub) + stealthStr("05") + keys.mid(68), "a key in a private address is 33 bytes"},
        {stealthStr("qmkm1") + stealthStr(kStealthSpendPub) + stealthStr(kStealthOffCurve), "this private address cannot be read"},
        {stealthStr("qmkm1") + keys.left(130) + stealthStr("zz"), "this private address cannot be read"},
        {stealthStr("qmkm1") + keys.left(4) + stealthStr("g0") + keys.mid(6), "this private address cannot be read"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(stealthRefusal([&] { MetaAddress::decode(c.text); }), QString::fromUtf8(c.error));
    }
}

TEST(MetaAddress, Erc5564TextForms)
{
    const MetaAddress meta = fixedKeys().metaAddress();
    const QString keys = stealthStr(kStealthSpendPub) + stealthStr(kStealthViewPub);
    // The chain name is not compared with anything: quenmark, eth and base give the same keys. The
    // "st:<chain>:" part and the "0x" may both be missing, and case and outer blanks do not
    // matter.
    const QString accepted[] = {
        meta.encodeErc5564(),
        stealthStr("st:eth:0x") + keys,
        stealthStr("ST:ETH:0X") + keys.toUpper(),
        stealthStr(" st:base:0x") + keys + stealthStr(" "),
        stealthStr("0x") + keys,
        keys,
    };
    for (const auto &text : accepted) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(MetaAddress::fromErc5564(text), meta);
    }
    // One 33-byte key stands for both.
    for (const QString &single : {stealthStr("st:other:0x") + stealthStr(kStealthViewPub), stealthStr(kStealthViewPub)}) {
        // 66 digits instead of 132. The one key becomes both the spend and the view key.
        const MetaAddress one = MetaAddress::fromErc5564(single);
        EXPECT_EQ(one.spend(), stealthBytes(kStealthViewPub));
        EXPECT_EQ(one.view(), one.spend());
    }
}

TEST(MetaAddress, Erc5564TextRefusals)
{
    const QString keys = stealthStr(kStealthSpendPub) + stealthStr(kStealthViewPub);
    struct Case {
        QString text;
        const char *error;
    };
    // A text starting with "st:" must have exactly three parts, so both a missing and an extra
    // colon are refused. A bad hex digit is reported here as a wrong size, although
    // MetaAddress::decode calls the same defect unreadable.
    const Case cases[] = {
        {stealthStr("st:eth"), "expected st:<chain>:0x<keys>"},
        {stealthStr("st:eth:0x") + keys + stealthStr(":x"), "expected st:<chain>:0x<keys>"},
        {QString(), "a stealth meta-address is two 33-byte keys"},
        {stealthStr("st:eth:0x") + keys.left(130), "a stealth meta-address is two 33-byte keys"},
        {stealthStr("0x0x") + keys, "a stealth meta-address is two 33-byte keys"},
        {keys.left(131) + stealthStr("g"), "a stealth meta-address is two 33-byte keys"},
        {stealthStr("qmkm1") + keys, "a stealth meta-address is two 33-byte keys"},
        {stealthStr("04") + keys.mid(2), "a key in a private address is 33 bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(stealthRefusal([&] { MetaAddress::fromErc5564(c.text); }), QString::fromUtf8(c.error));
    }
    // A key off the curve is the curve library's refusal here, not a StealthException.
    EXPECT_THROW(MetaAddress::fromErc5564(stealthStr(kStealthSpendPub) + stealthStr(kStealthOffCurve)), CurvePointError);
}

// ---- keys of accounts and imported keys --------------------------------------------------------

Bytes seed64()
{
    // The bytes 0x00 to 0x3f, a fixed seed of the usual 64-byte size.
    Bytes seed(64);
    for (std::size_t i = 0; i < seed.size(); ++i)
        seed[i] = std::uint8_t(i);
    return seed;
}

TEST(StealthKeys, FromSeedUsesTheSpendAndViewPaths)
{
    const Bytes seed = seed64();
    const HdNode master = HdNode::fromSeed(seed);
    for (std::uint32_t i : {0u, 1u, 7u}) {
        const StealthKeys keys = StealthKeys::fromSeed(seed, i);
        // The two keys differ only in the fourth path step, 0 for spend and 2 for view. Account 7
        // has m/44'/7979'/0'/0/7 and m/44'/7979'/0'/2/7.
        EXPECT_EQ(keys.spend(), master.derivePath(QStringLiteral("m/44'/7979'/0'/0/%1").arg(i)).key());
        EXPECT_EQ(keys.view(), master.derivePath(QStringLiteral("m/44'/7979'/0'/2/%1").arg(i)).key());
        EXPECT_EQ(StealthKeys::fromMaster(master, i), keys);
    }
    EXPECT_NE(StealthKeys::fromSeed(seed, 0), StealthKeys::fromSeed(seed, 1));
    // BIP-32 asks for at least 16 bytes of seed, so 8 are refused with the HD code's own
    // exception.
    EXPECT_THROW(StealthKeys::fromSeed(Bytes(8, 1), 0), HdException);
}

TEST(StealthKeys, FromAnImportedKey)
{
    const Bytes key = stealthBytes("4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318");
    const StealthKeys keys = StealthKeys::fromKey(key);
    // The imported key is itself the spend key. Only the view key has to be derived, since there
    // is no seed to take a second path from.
    EXPECT_EQ(keys.spend(), SecretBytes(key));
    EXPECT_EQ(bytesToHexStd(keys.view()), "ab9b99c75c254df005785c953a4530b2af6af15b55f532c965135f30b6d47592");
    // The view scalar is the hash-to-scalar rule: counter byte 0 here.
    const Bytes h = keccak256(concat({asBytes("quenmark/stealth/imported/v1"), key, Bytes{0}}));
    EXPECT_EQ(SecretBytes(padTo32(bytesToBigInt(h) % secp256k1Order())), keys.view());

    // The lengths next to 32 on both sides, nothing at all, and twice the right size.
    for (std::size_t n : {0, 31, 33, 64})
        EXPECT_EQ(stealthRefusal([&] { StealthKeys::fromKey(Bytes(n, 1)); }), stealthStr("a key is thirty-two bytes"));
}

TEST(StealthKeys, HashToScalarSkipsZeroAndStopsAt256Tries)
{
    // Every scalar is below n and not zero, whatever the data.
    for (int i = 0; i < 64; ++i) {
        // i bytes of value i, so the data runs from empty to 63 bytes.
        const SecretBytes x = _afgeleideSchaal("label", Bytes(std::size_t(i), std::uint8_t(i)));
        EXPECT_EQ(x.size(), 32u);
        EXPECT_TRUE(isValidPrivateKey(x));
    }
    // Different labels, different scalars.
    EXPECT_NE(_afgeleideSchaal(stealth_labels::self, Bytes{1}), _afgeleideSchaal(stealth_labels::selfImported, Bytes{1}));
}

// ---- self-payments -----------------------------------------------------------------------------

TEST(SelfPayment, IsDeterministicPerAccountAndNumber)
{
    const Bytes seed = seed64();
    // Account 1, number 5. The pinned value ties the derivation down: a payment to oneself is
    // found again by deriving its scalar anew, so a changed derivation would lose earlier ones.
    EXPECT_EQ(bytesToHexStd(selfPaymentEphemeral(seed, 1, 5)),
              "496b3f5b622d9fab9a9784aaf12e7fe8786bbb09cd6a0e94d8ed4d009d5283ee");

    const StealthKeys keys0 = StealthKeys::fromSeed(seed, 0);
    const StealthKeys keys1 = StealthKeys::fromSeed(seed, 1);
    // The account is passed beside the keys, and the two must belong together: keys0 with 0, keys1
    // with 1.
    const StealthPayment a = selfPayment(seed, keys0, 0, 5);
    EXPECT_EQ(selfPayment(seed, keys0, 0, 5), a);
    EXPECT_NE(selfPayment(seed, keys1, 1, 5).address, a.address);
    EXPECT_NE(selfPayment(seed, keys0, 0, 6).address, a.address);
    // Account and number count modulo 2^32.
    EXPECT_EQ(selfPaymentEphemeral(seed, 1 + (std::int64_t(1) << 32), 5), selfPaymentEphemeral(seed, 1, 5));
    // 5 + 2^32 is 4294967301, which leaves 5 when reduced modulo 2^32.
    EXPECT_EQ(selfPaymentEphemeral(seed, 1, 5 + (std::int64_t(1) << 32)), selfPaymentEphemeral(seed, 1, 5));

    // The owner finds and spends it like an announced payment.
    EXPECT_EQ(keys0.recognise(a.ephemeral, a.viewTag), a.address);
    EXPECT_EQ(keys0.keyFor(a.ephemeral).address(), a.address);
    // A self-payment is an ordinary payment whose ephemeral scalar is derived instead of drawn.
    // Feeding that scalar to createStealthPayment must give the same address, ephemeral key and
    // tag.
    const SecretBytes r = selfPaymentEphemeral(seed, 0, 5);
    EXPECT_EQ(createStealthPayment(keys0.metaAddress(), r), a);
}

TEST(SelfPayment, OfAnImportedKey)
{
    const Bytes key = stealthBytes("4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318");
    const StealthKeys keys = StealthKeys::fromKey(key);
    EXPECT_EQ(bytesToHexStd(selfPaymentEphemeralFromKey(key, 3)),
              "c4b33b462a4a687eddffa7538012d00eb17c05a14582ed30faff1161335710be");
    // No raw key is passed here: the spend half of keys is the imported key, which is enough to
    // derive the scalar for number 3 again.
    const StealthPayment p = selfPaymentFromKey(keys, 3);
    EXPECT_EQ(p.address, stealthStr("0xc847049a983551eea238c583a42c8461b58f19ba"));
    EXPECT_EQ(bytesToHexStd(p.ephemeral), "03273d9df59fd96d16e80180ec75c7bc3a3f5012f9da8635b42a850e17784ef783");
    EXPECT_EQ(p.viewTag, 203);
    EXPECT_EQ(selfPaymentFromKey(keys, 3), p);
    EXPECT_NE(selfPaymentFromKey(keys, 4).address, p.address);
    EXPECT_EQ(keys.keyFor(p.ephemeral).address(), p.address);
}

} // namespace
} // namespace qm

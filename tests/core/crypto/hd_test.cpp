/*
 * Checks hierarchical key derivation against the BIP-32 reference vectors, then the path syntax,
 * the seed length limits and the hand-over to a wallet key. The expected values come as serialised
 * extended keys, which a Base58Check decoder written here takes apart into chain code and key.
 * Nodes are made from a hex seed and walked down a path, and the result is compared with those
 * parts. Error cases compare the exact message of the HdException.
 */
#include "crypto/hd.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

using namespace qm;

namespace {

// Base58Check for the reference vectors' serialised keys: 78 bytes after the 4-byte checksum is
// checked. Only the tests read that form; the wallet never writes it.
Bytes decodeBase58Check(const std::string &text)
{
    static const std::string alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    Bytes number; // big-endian, grows as digits come in
    for (char c : text) {
        const auto digit = alphabet.find(c);
        if (digit == std::string::npos)
            throw std::invalid_argument("not base58");
        // Multiplies the number so far by 58 and adds the new digit, working from the last byte to
        // the first. For "21", the digit 1 gives the byte 1, then the digit 0 gives 1 * 58 = 58.
        unsigned carry = static_cast<unsigned>(digit);
        for (auto it = number.rbegin(); it != number.rend(); ++it) {
            // At most 255 * 58 + 57 = 14847, so the carry passed on stays at 57 or below.
            carry += *it * 58u;
            *it = static_cast<std::uint8_t>(carry);
            carry >>= 8;
        }
        // What is left of the carry becomes a new leading byte. A digit 0 on an empty number adds
        // nothing, which is why leading ones need the loop below.
        for (; carry; carry >>= 8)
            number.insert(number.begin(), static_cast<std::uint8_t>(carry));
    }
    // Each leading '1' stands for a zero byte that the arithmetic has lost; without this step such
    // a payload would come out too short.
    for (char c : text) {
        if (c != '1')
            break;
        number.insert(number.begin(), 0);
    }
    if (number.size() < 4)
        throw std::invalid_argument("too short");
    // The last four bytes are the checksum; the length test above keeps this subtraction inside
    // the buffer.
    const Bytes payload(number.begin(), number.end() - 4);
    unsigned char first[32], second[32];
    unsigned int size = 0;
    EVP_Digest(payload.data(), payload.size(), first, &size, EVP_sha256(), nullptr);
    EVP_Digest(first, 32, second, &size, EVP_sha256(), nullptr);
    // The checksum is the first four bytes of SHA-256 applied twice to the payload. A mistyped
    // vector is therefore reported as such and not as a wrong derivation.
    if (!std::equal(number.end() - 4, number.end(), second))
        throw std::invalid_argument("bad checksum");
    return payload;
}

// The parts of a serialised key that the tests compare. The chain code is filled in both forms; of
// the other two fields, one stays empty, depending on whether the text held a private or a public
// key.
struct ExtendedKey {
    Bytes chainCode;
    Bytes key;
    Bytes publicKey; // xpub only
};

// version(4) depth(1) parent fingerprint(4) child number(4) chain code(32) key data(33)
ExtendedKey parseExtended(const std::string &text)
{
    const Bytes raw = decodeBase58Check(text);
    EXPECT_EQ(raw.size(), 78u) << text;
    ExtendedKey out;
    // 4 + 1 + 4 + 4 = 13 bytes come before the chain code, which ends at 45, where the 33 bytes of
    // key data begin.
    out.chainCode.assign(raw.begin() + 13, raw.begin() + 45);
    // A private key is 32 bytes behind a zero byte, which is dropped here. A compressed public key
    // starts with 02 or 03, and that byte is kept because it belongs to the key.
    if (raw[45] == 0x00)
        out.key.assign(raw.begin() + 46, raw.end());
    else
        out.publicKey.assign(raw.begin() + 45, raw.end());
    return out;
}

// One reference case: the seed in hex, the path to walk from its master node, and the serialised
// private key expected there.
struct Bip32Vector {
    const char *seed;
    const char *path;
    const char *xprv;
};

const char *const kSeed1 = "000102030405060708090a0b0c0d0e0f";
const char *const kSeed2 = "fffcf9f6f3f0edeae7e4e1dedbd8d5d2cfccc9c6c3c0bdbab7b4b1aeaba8a5a29f9c999693908d8a8784817e7b7875726f6c696663605d5a5754514e4b484542";
const char *const kSeed3 = "4b381541583be4423346c643850da4b320e46a87ae3d2a4e6da11eba819cd4acba45d239319ac14f863b8d5ab5a0d0c64d2e8a1e7d1457df2e5a3c51c73235be";
const char *const kSeed4 = "3ddd5602285899a946114506157c7997e5444528f3003f6134712147db19b678";

// BIP-32 test vectors 1 to 4 (private keys); 3 and 4 cover keys with leading zero bytes.
const std::vector<Bip32Vector> kVectors = {
    {kSeed1, "m", "xprv9s21ZrQH143K3QTDL4LXw2F7HEK3wJUD2nW2nRk4stbPy6cq3jPPqjiChkVvvNKmPGJxWUtg6LnF5kejMRNNU3TGtRBeJgk33yuGBxrMPHi"},
    {kSeed1, "m/0'", "xprv9uHRZZhk6KAJC1avXpDAp4MDc3sQKNxDiPvvkX8Br5ngLNv1TxvUxt4cV1rGL5hj6KCesnDYUhd7oWgT11eZG7XnxHrnYeSvkzY7d2bhkJ7"},
    {kSeed1, "m/0'/1", "xprv9wTYmMFdV23N2TdNG573QoEsfRrWKQgWeibmLntzniatZvR9BmLnvSxqu53Kw1UmYPxLgboyZQaXwTCg8MSY3H2EU4pWcQDnRnrVA1xe8fs"},
    {kSeed1, "m/0'/1/2'", "xprv9z4pot5VBttmtdRTWfWQmoH1taj2axGVzFqSb8C9xaxKymcFzXBDptWmT7FwuEzG3ryjH4ktypQSAewRiNMjANTtpgP4mLTj34bhnZX7UiM"},
    {kSeed1, "m/0'/1/2'/2", "xprvA2JDeKCSNNZky6uBCviVfJSKyQ1mDYahRjijr5idH2WwLsEd4Hsb2Tyh8RfQMuPh7f7RtyzTtdrbdqqsunu5Mm3wDvUAKRHSC34sJ7in334"},
    {kSeed1, "m/0'/1/2'/2/1000000000", "xprvA41z7zogVVwxVSgdKUHDy1SKmdb533PjDz7J6N6mV6uS3ze1ai8FHa8kmHScGpWmj4WggLyQjgPie1rFSruoUihUZREPSL39UNdE3BBDu76"},
    {kSeed2, "m", "xprv9s21ZrQH143K31xYSDQpPDxsXRTUcvj2iNHm5NUtrGiGG5e2DtALGdso3pGz6ssrdK4PFmM8NSpSBHNqPqm55Qn3LqFtT2emdEXVYsCzC2U"},
    {kSeed2, "m/0", "xprv9vHkqa6EV4sPZHYqZznhT2NPtPCjKuDKGY38FBWLvgaDx45zo9WQRUT3dKYnjwih2yJD9mkrocEZXo1ex8G81dwSM1fwqWpWkeS3v86pgKt"},
    {kSeed2, "m/0/2147483647'", "xprv9wSp6B7kry3Vj9m1zSnLvN3xH8RdsPP1Mh7fAaR7aRLcQMKTR2vidYEeEg2mUCTAwCd6vnxVrcjfy2kRgVsFawNzmjuHc2YmYRmagcEPdU9"},
    {kSeed2, "m/0/2147483647'/1", "xprv9zFnWC6h2cLgpmSA46vutJzBcfJ8yaJGg8cX1e5StJh45BBciYTRXSd25UEPVuesF9yog62tGAQtHjXajPPdbRCHuWS6T8XA2ECKADdw4Ef"},
    {kSeed2, "m/0/2147483647'/1/2147483646'", "xprvA1RpRA33e1JQ7ifknakTFpgNXPmW2YvmhqLQYMmrj4xJXXWYpDPS3xz7iAxn8L39njGVyuoseXzU6rcxFLJ8HFsTjSyQbLYnMpCqE2VbFWc"},
    {kSeed2, "m/0/2147483647'/1/2147483646'/2", "xprvA2nrNbFZABcdryreWet9Ea4LvTJcGsqrMzxHx98MMrotbir7yrKCEXw7nadnHM8Dq38EGfSh6dqA9QWTyefMLEcBYJUuekgW4BYPJcr9E7j"},
    {kSeed3, "m", "xprv9s21ZrQH143K25QhxbucbDDuQ4naNntJRi4KUfWT7xo4EKsHt2QJDu7KXp1A3u7Bi1j8ph3EGsZ9Xvz9dGuVrtHHs7pXeTzjuxBrCmmhgC6"},
    {kSeed3, "m/0'", "xprv9uPDJpEQgRQfDcW7BkF7eTya6RPxXeJCqCJGHuCJ4GiRVLzkTXBAJMu2qaMWPrS7AANYqdq6vcBcBUdJCVVFceUvJFjaPdGZ2y9WACViL4L"},
    {kSeed4, "m", "xprv9s21ZrQH143K48vGoLGRPxgo2JNkJ3J3fqkirQC2zVdk5Dgd5w14S7fRDyHH4dWNHUgkvsvNDCkvAwcSHNAQwhwgNMgZhLtQC63zxwhQmRv"},
    {kSeed4, "m/0h", "xprv9vB7xEWwNp9kh1wQRfCCQMnZUEG21LpbR9NPCNN1dwhiZkjjeGRnaALmPXCX7SgjFTiCTT6bXes17boXtjq3xLpcDjzEuGLQBM5ohqkao9G"},
    {kSeed4, "m/0h/1h", "xprv9xJocDuwtYCMNAo3Zw76WENQeAS6WGXQ55RCy7tDJ8oALr4FWkuVoHJeHVAcAqiZLE7Je3vZJHxspZdFHfnBEjHqU5hG1Jaj32dVoS6XLT1"},
};

HdNode master(const char *seedHex)
{
    return HdNode::fromSeed(hexToBytes(std::string_view(seedHex)));
}

// Returns the message of the HdException that f throws, or a placeholder that matches no expected
// message, so a missing refusal fails the comparison. Other exceptions pass through.
std::string hdError(const std::function<void()> &f)
{
    try {
        f();
    } catch (const HdException &e) {
        return e.what();
    }
    return "(no HdException)";
}

} // namespace

TEST(HdNode, ReferenceVectors)
{
    for (const auto &v : kVectors) {
        SCOPED_TRACE(std::string(v.path) + " of " + v.seed);
        const ExtendedKey expected = parseExtended(v.xprv);
        // The walk starts again from the seed for each vector, so a deep path tests its
        // intermediate steps too.
        const HdNode node = master(v.seed).derivePath(QString::fromLatin1(v.path));
        // Compared as hex so that a failure prints readable values. A key that lost a leading zero
        // byte would show 62 digits instead of 64 and fail.
        EXPECT_EQ(bytesToHexStd(node.key()), bytesToHexStd(expected.key));
        EXPECT_EQ(bytesToHexStd(node.chainCode()), bytesToHexStd(expected.chainCode));
    }
}

TEST(HdNode, PublicKeyIsCompressed)
{
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"m", "xpub661MyMwAqRbcFtXgS5sYJABqqG9YLmC4Q1Rdap9gSE8NqtwybGhePY2gZ29ESFjqJoCu1Rupje8YtGqsefD265TMg7usUDFdp6W1EGMcet8"},
        {"m/0'", "xpub68Gmy5EdvgibQVfPdqkBBCHxA5htiqg55crXYuXoQRKfDBFA1WEjWgP6LHhwBZeNK1VTsfTFUHCdrfp1bgwQ9xv5ski8PX9rL2dZXvgGDnw"},
        {"m/0'/1", "xpub6ASuArnXKPbfEwhqN6e3mwBcDTgzisQN1wXN9BJcM47sSikHjJf3UFHKkNAWbWMiGj7Wf5uMash7SyYq527Hqck2AxYysAA7xmALppuCkwQ"},
    };
    for (const auto &[path, xpub] : cases) {
        const Bytes pub = master(kSeed1).derivePath(QString::fromLatin1(path)).publicKey();
        ASSERT_EQ(pub.size(), 33u);
        EXPECT_TRUE(pub[0] == 0x02 || pub[0] == 0x03);
        // The expected bytes include the 02 or 03 prefix, so the parity of the point is checked
        // along with the coordinate.
        EXPECT_EQ(bytesToHexStd(pub), bytesToHexStd(parseExtended(xpub).publicKey)) << path;
    }
}

TEST(HdNode, PathsAndChildrenAgree)
{
    const HdNode root = master(kSeed1);
    // Both parts are compared because a child is derived from key and chain code together; an
    // equal key alone would not make two nodes interchangeable.
    const auto same = [](const HdNode &a, const HdNode &b) { return a.key() == b.key() && a.chainCode() == b.chainCode(); };

    // The letter h and the apostrophe both mark a hardened step, and the next line mixes them
    // within one path.
    EXPECT_TRUE(same(root.derivePath("m/44h/7979h/0h/0/3"), root.derivePath("m/44'/7979'/0'/0/3")));
    EXPECT_TRUE(same(root.derivePath("m/44h/7979'/0h/0/3"), root.derivePath(quenmarkPath(3))));
    // A hardened step n is child n + 2^31, so 0' is child 0x80000000; the following line ties
    // kHardened to the same value.
    EXPECT_TRUE(same(root.derivePath("m/0'"), root.child(0x80000000u)));
    EXPECT_TRUE(same(root.derivePath("m/0'"), root.child(kHardened)));
    EXPECT_TRUE(same(root.derivePath("m/0/1"), root.child(0).child(1)));
    // The largest step: 0x7FFFFFFF with the hardened bit added gives 0xFFFFFFFF, the last 32-bit
    // index.
    EXPECT_TRUE(same(root.derivePath("m/2147483647'"), root.child(0xFFFFFFFFu)));
    // Leading zeros in a step are allowed and read as decimal, not octal.
    EXPECT_TRUE(same(root.derivePath("m/007"), root.child(7)));
    EXPECT_TRUE(same(root.derivePath("m"), root));
    // The mark must change the result: the same number with and without it leads to different
    // nodes.
    EXPECT_FALSE(same(root.derivePath("m/0"), root.derivePath("m/0'")));
    // Deriving again gives the same node.
    EXPECT_TRUE(same(root.derivePath(quenmarkPath(0)), root.derivePath(quenmarkPath(0))));
    EXPECT_FALSE(same(root.derivePath(quenmarkPath(0)), root.derivePath(quenmarkPath(1))));
}

TEST(HdNode, QuenmarkPath)
{
    EXPECT_EQ(quenmarkPath(0), QStringLiteral("m/44'/7979'/0'/0/0"));
    EXPECT_EQ(quenmarkPath(12), QStringLiteral("m/44'/7979'/0'/0/12"));
    // 2^31 - 1 is the largest number a path step can hold, as PathErrors shows from the other
    // side.
    EXPECT_EQ(quenmarkPath(2147483647u), QStringLiteral("m/44'/7979'/0'/0/2147483647"));
}

TEST(HdNode, PathErrors)
{
    // Two kinds of refusal: the text does not start at m, or one step cannot be read. The second
    // quotes the step with its mark. 2147483648 is too large even when hardened, since that bit is
    // what marks hardening. When several steps are bad, the first is named, as the last case shows
    // with bad' before "also bad".
    const std::string root = "a path starts at the root: m/…";
    const std::vector<std::pair<QString, std::string>> cases = {
        {"M/0", root},
        {"", root},
        {"/0", root},
        {"m0", root},
        {" m/0", root},
        {"m'/0", root},
        {"m/2147483648", "\"2147483648\" is not a step in a path"},
        {"m/2147483648'", "\"2147483648'\" is not a step in a path"},
        {"m/99999999999999999999", "\"99999999999999999999\" is not a step in a path"},
        {"m//1", "\"\" is not a step in a path"},
        {"m/", "\"\" is not a step in a path"},
        {"m/0/x/1", "\"x\" is not a step in a path"},
        {"m/h", "\"h\" is not a step in a path"},
        {"m/'", "\"'\" is not a step in a path"},
        {"m/0''", "\"0''\" is not a step in a path"},
        {"m/1H", "\"1H\" is not a step in a path"},
        {"m/-1", "\"-1\" is not a step in a path"},
        {"m/+1", "\"+1\" is not a step in a path"},
        {"m/ 1", "\" 1\" is not a step in a path"},
        {"m/0x10", "\"0x10\" is not a step in a path"},
        {"m/1/2/bad'/3/also bad", "\"bad'\" is not a step in a path"},
    };
    const HdNode node = master(kSeed1);
    for (const auto &[path, message] : cases)
        EXPECT_EQ(hdError([&] { node.derivePath(path); }), message) << path.toStdString();
}

TEST(HdNode, SeedLengthBounds)
{
    // 15 and 65 lie just outside the limits; 16 and 64 in the loop below are the limits themselves
    // and must work.
    for (std::size_t size : {0, 1, 15, 65, 128})
        EXPECT_EQ(hdError([&] { HdNode::fromSeed(Bytes(size, 0x01)); }), "a seed is between 16 and 64 bytes") << size;
    for (std::size_t size : {16, 32, 64}) {
        const HdNode node = HdNode::fromSeed(Bytes(size, 0x01));
        // The sizes stay at 32 bytes whatever the length of the seed.
        EXPECT_EQ(node.key().size(), 32u);
        EXPECT_EQ(node.chainCode().size(), 32u);
    }
}

TEST(HdNode, GivesAWalletKey)
{
    const HdNode node = master(kSeed1).derivePath(quenmarkPath(0));
    const WalletKey key = node.walletKey();
    // The wallet key must carry the node's private key unchanged. The next line compares the
    // public keys, which the two classes each provide, so a mismatch in how they are formed would
    // show.
    EXPECT_EQ(key.privateKey(), node.key());
    EXPECT_EQ(key.publicKey33(), node.publicKey());
}

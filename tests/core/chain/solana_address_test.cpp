// Solana keys and addresses: SLIP-0010 Ed25519 vectors, the address of the public "abandon ...
// about" phrase, address text checks, the curve test, derived addresses and token metadata.

#include "chain/bitcoin_wire.h"
#include "chain/solana.h"
#include "crypto/mnemonic.h"

#include <gtest/gtest.h>

#include <functional>

namespace qm {
namespace {

// Holds the Solana functions against published vectors and against values worked out again in the
// tests. A seed goes through _wortel and _kind to a private key, from there to a public key and to
// base58 text; derived addresses take the opposite rule, as a hash is accepted only when opDeCurve
// denies that it is a point. Bad input is reported in different ways that callers must keep apart:
// address text throws, while address derivation and metadata reading return an empty optional and
// the curve test returns false.
Bytes solanaAddressHx(std::string_view text) { return hexToBytes(text); }

// Gives the text of the Ex that call throws, or an empty string when it throws nothing. Any other
// exception passes through and fails the test, so the type is checked along with the text.
template <typename Ex>
QString solanaAddressRefusal(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Ex &e) {
        return e.text();
    }
    return {};
}

TEST(Slip10, Ed25519TestVectors)
{
    struct Step {
        // Counted from the root, not from the step before, and written without the hardened bit: 0
        // stands for 0x80000000 and 2147483647 for 0xffffffff.
        std::vector<std::uint32_t> path;
        const char *chainCode;
        const char *key;
    };
    // SLIP-0010 test vectors 1 and 2 for ed25519 (every index hardened).
    const std::pair<const char *, std::vector<Step>> vectors[] = {
        {"000102030405060708090a0b0c0d0e0f",
         {{{}, "90046a93de5380a72b5e45010748567d5ea02bbf6522f979e05c0d8d8ca9fffb",
           "2b4be7f19ee27bbf30c667b642d5f4aa69fd169872f8fc3059c08ebae2eb19e7"},
          {{0}, "8b59aa11380b624e81507a27fedda59fea6d0b779a778918a2fd3590e16e9c69",
           "68e0fe46dfb67e368c75379acec591dad19df3cde26e63b93a8e704f1dade7a3"},
          {{0, 1}, "a320425f77d1b5c2505a6b1b27382b37368ee640e3557c315416801243552f14",
           "b1d0bad404bf35da785a64ca1ac54b2617211d2777696fbffaf208f746ae84f2"},
          {{0, 1, 2}, "2e69929e00b5ab250f49c3fb1c12f252de4fed2c1db88387094a0f8c4c9ccd6c",
           "92a5b23c0b8a99e37d07df3fb9966917f5d06e02ddbd909c7e184371463e9fc9"},
          {{0, 1, 2, 2}, "8f6d87f93d750e0efccda017d662a1b31a266e4a6f5993b15f5c1f07f74dd5cc",
           "30d1dc7e5fc04c31219ab25a27ae00b50f6fd66622f6e9c913253d6511d1e662"},
          {{0, 1, 2, 2, 1000000000}, "68789923a0cac2cd5a29172a475fe9e0fb14cd6adb5ad98a3fa70333e7afa230",
           "8f94d394a8e8fd6b1bc2f3f49f5c47e385281d5c17e65324b0f62483e37e8793"}}},
        {"fffcf9f6f3f0edeae7e4e1dedbd8d5d2cfccc9c6c3c0bdbab7b4b1aeaba8a5a29f9c999693908d8a8784817e7b7875726f6c696663605d5a5754514e4b484542",
         {{{}, "ef70a74db9c3a5af931b5fe73ed8e1a53464133654fd55e7a66f8570b8e33c3b",
           "171cb88b1b3c1db25add599712e36245d75bc65a1a5c9e18d76f9f2b1eab4012"},
          {{0}, "0b78a3226f915c082bf118f83618a618ab6dec793752624cbeb622acb562862d",
           "1559eb2bbec5790b0c65d8693e4d0875b1747f4970ae8b650486ed7470845635"},
          {{0, 2147483647}, "138f0b2551bcafeca6ff2aa88ba8ed0ed8de070841f0c4ef0165df8181eaad7f",
           "ea4f5bfe8694d8bb74b7b59404632fd5968b774ed545e810de9c32a4fb4192f4"},
          {{0, 2147483647, 1, 2147483646, 2}, "5d70af781f3a37b829f0d060924d5e960bdc02e85423494afc0b1a41bbe196d4",
           "551d333177df541ad876a60ea71f00447931c0a9da16f227c11ea080d7391b8d"}}},
    };
    for (const auto &[seedHex, steps] : vectors) {
        const Bytes seed = solanaAddressHx(seedHex);
        for (const auto &step : steps) {
            SCOPED_TRACE(step.key);
            // Each step walks down from the root again, so a wrong child in one step does not
            // spoil the next. The empty path tests the root itself.
            SlipNode node = _wortel(seed);
            for (auto i : step.path)
                node = _kind(node, i);
            EXPECT_EQ(hexVan(node.chainCode), step.chainCode);
            EXPECT_EQ(hexVan(node.key), step.key);
            // The one-call route must end at the same key as the walk by hand.
            EXPECT_EQ(hexVan(solanaSeedKey(seed, step.path)), step.key);
        }
    }
    // An index given already hardened derives the same child.
    EXPECT_EQ(hexVan(_kind(_wortel(solanaAddressHx("000102030405060708090a0b0c0d0e0f")), 0x80000000u).key),
              "68e0fe46dfb67e368c75379acec591dad19df3cde26e63b93a8e704f1dade7a3");
}

TEST(SolanaKeys, PublicKeyOfRfc8032AndTheAbandonPhrase)
{
    // RFC 8032, section 7.1, test 1.
    EXPECT_EQ(hexVan(ed25519PublicKey(solanaAddressHx("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"))),
              "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    // SLIP-0010 vector 1, m: its public key.
    EXPECT_EQ(hexVan(ed25519PublicKey(solanaAddressHx("2b4be7f19ee27bbf30c667b642d5f4aa69fd169872f8fc3059c08ebae2eb19e7"))),
              "a4b2856bfec510abab89753fac1ac0e1112364e7d250545963f135f2a33188ed");

    const SecretBytes seed = mnemonicToSeed(SecretString(std::string(
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about")));
    EXPECT_EQ(solanaAddress(seed, 0), "HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk");
    // Account 0 lies on the path 44, 501, 0, 0, with every index hardened, as Ed25519 derivation
    // allows no other kind.
    EXPECT_EQ(solanaPrivateKey(seed, 0), solanaSeedKey(seed, {44, 501, 0, 0}));
    EXPECT_EQ(solanaPubkey(seed, 0), solanaAdresBytes("HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk"));
    EXPECT_NE(solanaAddress(seed, 1), solanaAddress(seed, 0));
    // A private key must be 32 bytes; a shorter one is refused, not padded.
    EXPECT_THROW(ed25519PublicKey(Bytes(31, 1)), ArgumentError);
}

TEST(SolanaKeys, AddressText)
{
    const QString address = "HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk";
    // Spaces and line ends around pasted text are dropped before decoding.
    EXPECT_EQ(solanaAdresBytes("  " + address + "\n").size(), 32u);
    // Base58 writes each leading zero byte as a 1, so a decoder that lost them would return
    // nothing at all for this address.
    EXPECT_EQ(solanaAdresBytes(kSystemProgramId), Bytes(32, 0));
    // The text is valid base58 and only its length is wrong, which gives a SolanaException; a
    // character outside the alphabet gives a Base58Exception further down.
    EXPECT_EQ(solanaAddressRefusal<SolanaException>([] { solanaAdresBytes(base58Encode(Bytes(31, 5))); }),
              "a Solana address is 32 bytes in base58");
    EXPECT_EQ(solanaAddressRefusal<SolanaException>([] { solanaAdresBytes(base58Encode(Bytes(33, 5))); }),
              "a Solana address is 32 bytes in base58");
    EXPECT_EQ(solanaAddressRefusal<SolanaException>([] { solanaAdresBytes(""); }), "a Solana address is 32 bytes in base58");
    // These four are left out of the base58 alphabet because they are easily confused in print.
    for (QChar bad : {u'0', u'O', u'I', u'l'}) {
        QString text = address;
        text[5] = bad;
        EXPECT_EQ(solanaAddressRefusal<Base58Exception>([&] { solanaAdresBytes(text); }), "that is not a base58 address");
    }
}

// Writes the 32-byte form used for curve points, lowest byte first. The value must not be
// negative, and anything from 2^256 up would lose its high bits.
Bytes littleEndian(const BigInt &value)
{
    Bytes out(32, 0);
    BigInt v = value;
    for (int i = 0; i < 32; ++i) {
        out[std::size_t(i)] = std::uint8_t(static_cast<unsigned>(v & 0xff));
        v >>= 8;
    }
    return out;
}

TEST(SolanaCurve, PointsOnAndOffTheCurve)
{
    // The prime of the field that Curve25519 and Ed25519 calculate in.
    const BigInt p = (BigInt(1) << 255) - 19;
    // The base point, RFC 8032's public key and the identity (y = 1) lie on the curve.
    EXPECT_TRUE(opDeCurve(solanaAddressHx("5866666666666666666666666666666666666666666666666666666666666666")));
    EXPECT_TRUE(opDeCurve(solanaAddressHx("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a")));
    EXPECT_TRUE(opDeCurve(littleEndian(1)));
    // The 32 zero bytes (y = 0, the system program id) are on the curve: x^2 = -1 has a root.
    EXPECT_TRUE(opDeCurve(Bytes(32, 0)));
    // x = 0 points stay on the curve with the sign bit set: the sign bit plays no part.
    Bytes identity = littleEndian(1);
    // The last byte holds the highest bits, so 0x80 sets bit 255, which carries the sign of x; y
    // uses the 255 bits below it.
    identity[31] |= 0x80;
    EXPECT_TRUE(opDeCurve(identity));
    // y = p - 1 is y = -1, so y^2 - 1 = 0 and x = 0 again.
    EXPECT_TRUE(opDeCurve(littleEndian(p - 1)));
    // y = 2 is not on the curve; neither are y >= p, nor other lengths.
    EXPECT_FALSE(opDeCurve(littleEndian(2)));
    // Reduced modulo p these would become y = 0 and y = 1, both accepted above, so the range has
    // to be checked before any reduction.
    EXPECT_FALSE(opDeCurve(littleEndian(p)));
    EXPECT_FALSE(opDeCurve(littleEndian(p + 1)));
    EXPECT_FALSE(opDeCurve(Bytes(31, 0)));
    EXPECT_FALSE(opDeCurve(Bytes(33, 0)));

    // About half of all hashes land on the curve.
    int on = 0;
    // The inputs are the fixed texts "0" to "199", so the count is the same on every run; the
    // limits lie wide around the expected 100.
    for (int i = 0; i < 200; ++i)
        on += opDeCurve(sha256(asBytes(std::to_string(i)))) ? 1 : 0;
    EXPECT_GT(on, 60);
    EXPECT_LT(on, 140);
}

TEST(SolanaCurve, ModularPower)
{
    EXPECT_EQ(_macht(3, 200, 1000003), boost::multiprecision::powm(BigInt(3), BigInt(200), BigInt(1000003)));
    EXPECT_EQ(_macht(5, 0, 7), 1);
    EXPECT_EQ(_macht(0, 5, 7), 0);
}

TEST(SolanaDerived, DerivedAddressesAreOffTheCurveAndStable)
{
    const QString owner = "HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk";
    // Any 32 bytes in base58 serve as a mint here, since the address is calculated without looking
    // the mint up.
    const QString mint = base58Encode(sha256(asBytes("mint")));
    const auto account = tokenRekening(owner, mint);
    ASSERT_TRUE(account.has_value());
    // A point on the curve could be somebody's public key; off the curve no private key can exist
    // for the address.
    EXPECT_FALSE(opDeCurve(base58Decode(*account)));
    EXPECT_EQ(tokenRekening(owner, mint), account);
    EXPECT_NE(tokenRekening(kSystemProgramId, mint), account);
    // The order of the seeds is part of the address: owner, token program, mint, all under the
    // associated token program.
    EXPECT_EQ(tokenRekening(owner, mint),
              afgeleidAdres({base58Decode(owner), base58Decode(kTokenProgramId), base58Decode(mint)},
                            kAssociatedTokenProgramId));

    const auto meta = metadataAdres(mint);
    ASSERT_TRUE(meta.has_value());
    EXPECT_FALSE(opDeCurve(base58Decode(*meta)));

    // The first bump (255 down) whose hash is off the curve is the answer.
    const std::vector<Bytes> seeds{asBytes("seed")};
    const Bytes program = base58Decode(kTokenProgramId);
    const auto found = afgeleidAdres(seeds, kTokenProgramId);
    ASSERT_TRUE(found.has_value());
    // The search has to run downwards and stop at the first hit, because lower bumps may also give
    // off-curve hashes that are different addresses. The counter is an int so that it can fall
    // below 0 and end the loop.
    for (int bump = 255; bump >= 0; --bump) {
        const std::uint8_t n = std::uint8_t(bump);
        // The bump is hashed as one byte after the seeds and before the program id.
        const Bytes h = sha256(concat({asBytes("seed"), ByteView(&n, 1), program, asBytes("ProgramDerivedAddress")}));
        if (!opDeCurve(h)) {
            EXPECT_EQ(base58Encode(h), *found);
            break;
        }
    }
    // Text that is not base58 gives nothing, not an exception.
    EXPECT_FALSE(tokenRekening("0OIl", mint).has_value());
    EXPECT_FALSE(metadataAdres("not base58!").has_value());
    EXPECT_FALSE(afgeleidAdres(seeds, "0").has_value());
}

// Packs name and symbol as a 4-byte little-endian length followed by the bytes. The lengths are
// passed apart from the bytes so that a test can make them disagree.
Bytes metadataWith(std::int32_t nameLength, const Bytes &name, std::int32_t symbolLength, const Bytes &symbol)
{
    // The length of the name starts at offset 65.
    Bytes data(65, 4);
    auto put = [&](std::int32_t length, const Bytes &bytes) {
        // The cast to unsigned lets a negative length be shifted bytewise: -1 becomes four bytes
        // of 0xff.
        for (int i = 0; i < 4; ++i)
            data.push_back(std::uint8_t(std::uint32_t(length) >> (8 * i)));
        data.insert(data.end(), bytes.begin(), bytes.end());
    };
    put(nameLength, name);
    put(symbolLength, symbol);
    data.insert(data.end(), 10, 0xee); // what follows the symbol is not read
    return data;
}

TEST(SolanaMetadata, NameAndSymbol)
{
    // Names are stored at a fixed width filled with zeros; the reader strips those, and the spaces
    // around the symbol.
    Bytes name = asBytes("Wrapped Thing");
    name.resize(32, 0);
    Bytes symbol = asBytes(" WTH ");
    symbol.resize(10, 0);
    auto read = leesMetadata(metadataWith(32, name, 10, symbol));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->naam, "Wrapped Thing");
    EXPECT_EQ(read->symbool, "WTH");

    // Malformed UTF-8 is replaced, not refused.
    read = leesMetadata(metadataWith(3, Bytes{'a', 0xff, 'b'}, 1, Bytes{'S'}));
    ASSERT_TRUE(read.has_value());
    // The literal is split because a hex escape takes every hex digit that follows: "\xbdb" would
    // be read as one escape.
    EXPECT_EQ(read->naam, QString::fromUtf8("a\xef\xbf\xbd" "b"));

    EXPECT_FALSE(leesMetadata(metadataWith(4, asBytes("Name"), 3, Bytes(3, 0))).has_value()); // empty symbol
    // All 201 bytes are present, so it is the length itself that is refused.
    EXPECT_FALSE(leesMetadata(metadataWith(201, Bytes(201, 'a'), 1, Bytes{'S'})).has_value());
    EXPECT_FALSE(leesMetadata(metadataWith(-1, {}, 1, Bytes{'S'})).has_value());
    Bytes cut = metadataWith(4, asBytes("Name"), 3, asBytes("SYM"));
    // 65 bytes, then 4 + 4 for the name, 4 for the symbol's length and 2 of its 3 bytes: 79 in
    // all.
    cut.resize(65 + 4 + 4 + 4 + 2);
    EXPECT_FALSE(leesMetadata(cut).has_value()); // symbol longer than what remains
    // One byte past offset 65, so the length of the name is itself cut short.
    EXPECT_FALSE(leesMetadata(Bytes(66, 0)).has_value());
    EXPECT_FALSE(leesMetadata(Bytes{}).has_value());
}

} // namespace
} // namespace qm

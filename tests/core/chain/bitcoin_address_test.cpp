// Bitcoin-family keys and addresses: BIP-84 and BIP-44 derivation of the public "abandon ... about"
// phrase, base58 and base58check vectors, BIP-173 / BIP-350 destinations, and the refusal of
// another chain's addresses.

#include "chain/bitcoin.h"
#include "crypto/qm_address.h"

#include "abandon_seed.h"

#include <gtest/gtest.h>

#include <functional>

namespace qm {
namespace {

using test::abandonSeed;

// The exception's text, or "" when the call went through.
template <typename Ex = BitcoinException>
QString refusal(const std::function<void()> &call)
{
    // Only Ex is caught; an exception of another type leaves the function and fails the test, so a
    // refusal of the wrong kind cannot pass for the right one.
    try {
        call();
    } catch (const Ex &e) {
        return e.text();
    }
    return {};
}

TEST(BitcoinKeys, Bip84AndBip44VectorsOfTheAbandonPhrase)
{
    // BIP-84's own vectors: m/84'/0'/0'/0/0 and /0/1.
    EXPECT_EQ(segwitAddress(abandonSeed(), 0, "bc", 0), "bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu");
    EXPECT_EQ(segwitAddress(abandonSeed(), 0, "bc", 1), "bc1qnjg0jd8228aq7egyzacy8cys3knf9xvrerkf9g");
    // The key is in compressed form: 33 bytes, the first of which (02 or 03) tells which of the
    // two points is meant.
    EXPECT_EQ(hexVan(segwitNode(abandonSeed(), 0, 0).publicKey()),
              "0330d54fd0dd420a6e5f8d3624f5f3482cae350f79d5f0753bf5beef9c2d91af3c");
    // BIP-44 m/44'/0'/0'/0/0 of the same phrase.
    EXPECT_EQ(legacyAddress(abandonSeed(), 0, 0, 0), "1LqBGSKuX5yYUonjxT5qGfpUsXKYYWeabA");
}

TEST(BitcoinKeys, EveryChainsReceivingAddressRoundTripsThroughItsParser)
{
    struct Case {
        BitcoinNet net;
        std::uint32_t coinType;
        QString start;
    };
    // The start of each address shows that prefix or version byte is right: "bc1q" and "ltc1q" for
    // witness version 0, "D" for Dogecoin's version byte.
    const Case cases[] = {
        {BitcoinNet::bitcoin(), 0, "bc1q"},
        {BitcoinNet::litecoin(), 2, "ltc1q"},
        {BitcoinNet::dogecoin(), 3, "D"},
    };
    for (const auto &c : cases) {
        for (std::uint32_t index : {0u, 1u, 7u}) {
            SCOPED_TRACE(c.start.toStdString() + " index " + std::to_string(index));
            // An empty prefix marks a chain without segwit, which then gets the BIP-44 path and a
            // base58 address.
            const bool segwit = !c.net.hrp.isEmpty();
            const HdNode node = segwit ? segwitNode(abandonSeed(), c.coinType, index)
                                       : legacyNode(abandonSeed(), c.coinType, index);
            const QString address = segwit ? segwitAddress(abandonSeed(), c.coinType, c.net.hrp, index)
                                           : legacyAddress(abandonSeed(), c.coinType, index, c.net.pubkeyHashVersion);
            EXPECT_TRUE(address.startsWith(c.start)) << address.toStdString();
            // The expected script is built from the public key, not from the address, so an error
            // in writing the address cannot cancel out against the same error in reading it.
            const Bytes expected = segwit ? p2wpkhScript(node.publicKey()) : p2pkhScript(node.publicKey());
            EXPECT_EQ(scriptVoorAdres(address, c.net), expected);
            // White space around it is ignored; bech32 text may come in upper case.
            const QString typed = segwit ? address.toUpper() : address;
            // Base58 is case-sensitive, so only the segwit form is tried in capitals.
            EXPECT_EQ(scriptVoorAdres("  " + typed + "\n", c.net), expected);
        }
    }
    // Different paths per chain: the same index gives different keys.
    EXPECT_NE(segwitNode(abandonSeed(), 0, 0).publicKey(), segwitNode(abandonSeed(), 2, 0).publicKey());
    // Same coin type and index, yet another key, because the two paths differ in their purpose:
    // 84' against 44'.
    EXPECT_NE(legacyNode(abandonSeed(), 3, 0).publicKey(), segwitNode(abandonSeed(), 3, 0).publicKey());
}

TEST(Base58, ReferenceVectors)
{
    // Bitcoin Core's base58_encode_decode vectors.
    const std::pair<const char *, const char *> vectors[] = {
        {"", ""},
        {"61", "2g"},
        {"626262", "a3gV"},
        {"636363", "aPEr"},
        {"73696d706c792061206c6f6e6720737472696e67", "2cFupjhnEsSn59qHXstmK2ffpLv2"},
        {"00eb15231dfceb60925886b67d065299925915aeb172c06647", "1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L"},
        {"516b6fcd0f", "ABnLTmg"},
        {"bf4f89001e670274dd", "3SEo3LWLoPntC"},
        {"572e4794", "3EFU7m"},
        {"ecac89cad93923c02321", "EJDM8drfXA6uyA"},
        {"10c8511e", "Rt5zm"},
        {"00000000000000000000", "1111111111"},
    };
    // Each pair is checked in both directions. Leading zero bytes carry no value in a base-58
    // number, so each is written as a "1" of its own: ten zero bytes give ten ones, and decoding
    // must bring them all back.
    for (const auto &[hex, text] : vectors) {
        SCOPED_TRACE(text);
        EXPECT_EQ(base58Encode(hexToBytes(std::string_view(hex))), text);
        EXPECT_EQ(hexVan(base58Decode(text)), hex);
    }
    EXPECT_EQ(base58Encode(Bytes(32, 0)), QString(32, u'1'));
    EXPECT_EQ(base58Decode("1"), Bytes{0});
    // Empty text decodes to no bytes and is not an error.
    EXPECT_TRUE(base58Decode("").empty());
    for (const char *bad : {"0", "O", "I", "l", "abc+", "2g\xc3\xa9"})
        EXPECT_EQ(refusal<Base58Exception>([&] { base58Decode(QString::fromUtf8(bad)); }),
                  "that is not a base58 address")
            << bad;
}

TEST(Base58, CheckOfTheGenesisKeyHash)
{
    // Version byte 0 goes before the 20-byte hash and the checksum after it; that zero byte is the
    // "1" the address starts with.
    EXPECT_EQ(base58Check(0, hexToBytes(std::string_view("62e907b15cbf27d5425399ebf6f0fb50ebb88f18"))),
              "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa");
    // hash160 is RIPEMD-160 over SHA-256; the input here is an uncompressed public key,
    // recognisable by its leading 04.
    EXPECT_EQ(hexVan(hash160(hexToBytes(std::string_view(
                  "0450863ad64a87ae8a2fe83c1af1a8403cb53f53e486d8511dad8a04887e5b23522cd470243453a299fa9e77237716103"
                  "abc11a1df38855ed6f2ee187e9c582ba6")))),
              "010966776006953d5567439e5e39f86a0d273bee");
}

// One row of the table below: either script or error is set, and a null script marks a refusal.
struct Destination {
    const char *text;
    const char *script; // expected hex, or nullptr when refused
    // "taproot" and "check" are short forms that the loop replaces by the full sentences; other
    // texts are compared as they stand.
    const char *error;  // expected refusal
};

TEST(BitcoinDestination, Bip173AndBip350OnTheBitcoinChain)
{
    const QString notChecked = "that address does not check out -- one character is off";
    const QString taproot = "only bc1q addresses for now, not bc1p (taproot)";
    // An accepted segwit row gives the version byte 00, a length byte and the program: 14 (20
    // bytes) for a key hash, 20 (32 bytes) for a script hash. The refusals differ by cause, so a
    // user learns whether the address is mistyped, of a later witness version, of another length
    // or of another chain.
    const Destination table[] = {
        {"BC1QW508D6QEJXTDG4Y5R3ZARVARY0C5XW7KV8F3T4", "0014751e76e8199196d454941c45d1b3a323f1433bd6", nullptr},
        {" bc1QW508D6QEJXTDG4Y5R3ZARVARY0C5XW7KV8F3T4 ", "0014751e76e8199196d454941c45d1b3a323f1433bd6", nullptr},
        {"bc1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3qccfmv3",
         "00201863143c14c5166804bd19203356da136c985678cd4d27a1b8c6329604903262", nullptr},
        {"bc1pw508d6qejxtdg4y5r3zarvary0c5xw7kw508d6qejxtdg4y5r3zarvary0c5xw7kt5nd6y", nullptr, "taproot"},
        {"BC1SW50QGDZ25J", nullptr, "taproot"},
        {"bc1zw508d6qejxtdg4y5r3zarvaryvaxxpcs", nullptr, "taproot"},
        // Version 0 with a bech32m checksum, version 1 and 16 with a bech32 one (BIP-350).
        {"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kemeawh", nullptr, "check"},
        {"bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vqh2y7hd", nullptr, "check"},
        {"BC1S0XLXVLHEMJA6C4DQV22UAPCTQUPFHLXM9H8Z3K2E72Q4K9HCZ7VQ54WELL", nullptr, "check"},
        {"bc1zw508d6qejxtdg4y5r3zarvaryvqyzf3du", nullptr, "check"},
        {"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t5", nullptr, "check"},
        {"BC1QR508D6QEJXTDG4Y5R3ZARVARYV98GJ9P", nullptr, "that address has the wrong length"},
        {"bc1gmk9yu", nullptr, "that is not an address"},
        {"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3tb", nullptr, "that is not an address"},
        {"tb1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3q0sl5k7", nullptr,
         "that address belongs to another chain than bc"},
        {"bcrt1qw508d6qejxtdg4y5r3zarvary0c5xw7kygt080", nullptr, "that address belongs to another chain than bc"},
        {"1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa", "76a91462e907b15cbf27d5425399ebf6f0fb50ebb88f1888ac", nullptr},
        {"1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNb", nullptr, "check"},
        {"1A1zP1eP5QGefi2DMPTfTL5SLmv7Divf", nullptr, "that is not an address"},
    };
    for (const auto &d : table) {
        SCOPED_TRACE(d.text);
        if (d.script) {
            EXPECT_EQ(hexVan(scriptVoorAdres(d.text, BitcoinNet::bitcoin())), d.script);
            // A row with a script has no error text, so it must not reach the code below.
            continue;
        }
        QString expected = d.error;
        if (expected == "taproot")
            expected = taproot;
        else if (expected == "check")
            expected = notChecked;
        EXPECT_EQ(refusal([&] { scriptVoorAdres(d.text, BitcoinNet::bitcoin()); }), expected);
    }
}

TEST(BitcoinDestination, BadPaddingOfTheWitnessProgramIsDamaged)
{
    // 21 bytes regroup into 34 five-bit values with 2 bits of padding; setting those bits breaks it.
    std::vector<std::uint8_t> values{0};
    // 21 bytes are 168 bits and 34 values hold 170, so the last value ends in two spare bits,
    // which must be zero. The lowest is set here.
    auto five = _naar5bit(Bytes(21, 0xab));
    five.back() |= 0x01;
    values.insert(values.end(), five.begin(), five.end());
    // The checksum is computed after the change and so is correct; the refusal can come only from
    // regrouping the bits, not from the checksum test.
    const QString text = QString::fromStdString(bech32::encode("bc", values, bech32::kBech32Const));
    EXPECT_EQ(refusal([&] { scriptVoorAdres(text, BitcoinNet::bitcoin()); }), "that address is damaged");
    // More than four bits left over: 33 values after the version.
    values.assign(1, 0);
    // 33 values hold 165 bits: 20 whole bytes, a valid program length, and 5 bits over. All are
    // zero, so it is their number that must be refused and not their value.
    for (int i = 0; i < 33; ++i)
        values.push_back(0);
    const QString longer = QString::fromStdString(bech32::encode("bc", values, bech32::kBech32Const));
    EXPECT_EQ(refusal([&] { scriptVoorAdres(longer, BitcoinNet::bitcoin()); }), "that address is damaged");
}

TEST(BitcoinDestination, SegwitScriptChecksItsPrefixAndSeparator)
{
    // Called directly, as scriptVoorAdres might refuse such texts earlier. The first text has a
    // separator but no prefix before it, the second has the prefix but no separator after it.
    EXPECT_EQ(refusal([] { _segwitScript("1qqqqqqq", "bc"); }), "that is not an address");
    EXPECT_EQ(refusal([] { _segwitScript("bcqqqqqqq", "bc"); }), "that is not an address");
    // A well-formed prefix of another chain gets its own message, which names the chain expected.
    EXPECT_EQ(refusal([] { _segwitScript("ltc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4", "bc"); }),
              "that address is not a bc address");
}

TEST(BitcoinDestination, BechAddressesOfAnotherChainAreRefused)
{
    const QString btc = segwitAddress(abandonSeed(), 0, "bc", 0);
    const QString ltc = segwitAddress(abandonSeed(), 2, "ltc", 0);
    EXPECT_EQ(refusal([&] { scriptVoorAdres(btc, BitcoinNet::litecoin()); }),
              "that address belongs to another chain than ltc");
    // Dogecoin has no bech32 prefix to name, so the message falls back to "this one".
    EXPECT_EQ(refusal([&] { scriptVoorAdres(btc, BitcoinNet::dogecoin()); }),
              "that address belongs to another chain than this one");
    EXPECT_EQ(refusal([&] { scriptVoorAdres(ltc, BitcoinNet::bitcoin()); }),
              "that address belongs to another chain than bc");
}

TEST(BitcoinDestination, LegacyAddressesAreAcceptedOnlyOnTheirOwnChain)
{
    // The same hash in every version byte: only the selected chain's own two versions pay to it;
    // another family chain's version would send the coins where nobody holds a key.
    const Bytes hash = hexToBytes(std::string_view("62e907b15cbf27d5425399ebf6f0fb50ebb88f18"));
    // The two scripts hold the same hash and differ only in the opcodes around it, so a mixed-up
    // version byte shows in the result: 76a914...88ac pays to a key hash, a914...87 to a script
    // hash.
    const Bytes p2pkh = hexToBytes(std::string_view("76a91462e907b15cbf27d5425399ebf6f0fb50ebb88f1888ac"));
    const Bytes p2sh = hexToBytes(std::string_view("a91462e907b15cbf27d5425399ebf6f0fb50ebb88f1887"));
    struct Net {
        BitcoinNet net;
        QString other;
    };
    const Net nets[] = {
        {BitcoinNet::bitcoin(), "that address belongs to another chain than bc"},
        {BitcoinNet::litecoin(), "that address belongs to another chain than ltc"},
        {BitcoinNet::dogecoin(), "that address belongs to another chain than this one"},
    };
    for (const auto &n : nets) {
        // Two versions for each of the three chains, key hash and script hash, and then 111 and
        // 196, the testnet versions. Every chain therefore meets its own pair, two foreign pairs
        // and a pair that belongs to none of them.
        for (int version : {0, 5, 30, 22, 48, 50, 111, 196}) {
            SCOPED_TRACE(n.net.hrp.toStdString() + " version " + std::to_string(version));
            // The checksum is right for every version, so it is the version byte alone that
            // decides between the outcomes below.
            const QString address = base58Check(std::uint8_t(version), hash);
            if (version == n.net.pubkeyHashVersion)
                EXPECT_EQ(scriptVoorAdres(address, n.net), p2pkh);
            else if (version == n.net.scriptHashVersion)
                EXPECT_EQ(scriptVoorAdres(address, n.net), p2sh);
            else if (version == 111 || version == 196)
                EXPECT_EQ(refusal([&] { scriptVoorAdres(address, n.net); }),
                          "that address is of a kind we do not send to");
            else
                EXPECT_EQ(refusal([&] { scriptVoorAdres(address, n.net); }), n.other);
        }
    }
    // A Dogecoin address given on Bitcoin is refused, the Part's own example of the fault.
    const QString doge = legacyAddress(abandonSeed(), 3, 0, 30);
    // The text is valid base58 with a valid checksum, so without the version check it would yield
    // a payable script.
    EXPECT_EQ(refusal([&] { scriptVoorAdres(doge, BitcoinNet::bitcoin()); }),
              "that address belongs to another chain than bc");
    // The "0" is outside the alphabet, so decoding fails before any chain is considered; that
    // error is a Base58Exception, hence the explicit type.
    EXPECT_EQ(refusal<Base58Exception>([&] { scriptVoorAdres("D0gecoin", BitcoinNet::dogecoin()); }),
              "that is not a base58 address");
}

TEST(BitcoinDestination, ChainsByCoinType)
{
    EXPECT_EQ(BitcoinNet::forCoinType(0)->hrp, "bc");
    EXPECT_EQ(BitcoinNet::forCoinType(2)->pubkeyHashVersion, 48);
    EXPECT_EQ(BitcoinNet::forCoinType(3)->scriptHashVersion, 22);
    // 60 is Ethereum's coin type: a chain outside the family gives an empty result, so callers
    // must test it before use.
    EXPECT_FALSE(BitcoinNet::forCoinType(60).has_value());
}

} // namespace
} // namespace qm

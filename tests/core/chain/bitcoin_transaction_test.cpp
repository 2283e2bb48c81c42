// Bitcoin-family transactions: varints, size estimates, coin selection, BIP-143's native P2WPKH
// example, DER signatures and the refusal of amounts that do not fit in 64 bits.

#include "chain/bitcoin.h"
#include "crypto/wallet_key.h"

#include <gtest/gtest.h>
#include <secp256k1.h>

#include <functional>

namespace qm {
namespace {

Bytes hx(std::string_view text) { return hexToBytes(text); }

// Returns the refusal's text, or an empty string when the call goes through, so a missing refusal
// shows up as a text mismatch. Other exception types are not caught here and fail the test by
// themselves.
QString bitcoinTransactionRefusal(const std::function<void()> &call)
{
    try {
        call();
    } catch (const BitcoinException &e) {
        return e.text();
    }
    return {};
}

QString txidOf(int n) { return hexVan(sha256(asBytes(std::to_string(n)))); }

TEST(BitcoinWire, VarintsAndLittleEndian)
{
    // The values sit on both sides of each width change: up to 252 is one byte, then the prefixes
    // fd, fe and ff announce 2, 4 and 8 little-endian bytes. So 253 becomes fd, fd 00.
    const std::pair<std::uint64_t, const char *> table[] = {
        {0, "00"},          {252, "fc"},         {253, "fdfd00"},
        {65535, "fdffff"},  {65536, "fe00000100"}, {0xffffffffULL, "feffffffff"},
        {0x100000000ULL, "ff0000000001000000"},
    };
    for (const auto &[value, hex] : table)
        EXPECT_EQ(hexVan(varint(value)), hex) << value;
    EXPECT_EQ(hexVan(_klein(0x01020304, 4)), "04030201");
    // 2^64 - 1 is the largest value that still fits in the eight bytes.
    EXPECT_EQ(hexVan(_klein64(BigInt("18446744073709551615"))), "ffffffffffffffff");
    EXPECT_EQ(hexVan(omgekeerd("0a0b0c")), "0c0b0a");
    // Unlike the writers above, this reader is big-endian: 01 00 is 256, where little-endian would
    // give 1.
    EXPECT_EQ(_getal(hx("0100")), 256);
}

TEST(BitcoinWire, AmountsOf64BitsOrMoreAreRefusedNotCut)
{
    const BigInt twoTo64 = BigInt(1) << 64;
    const QString tooLarge = "that amount is too large: at most 18446744073709551615 base units fit";
    EXPECT_EQ(bitcoinTransactionRefusal([&] { _klein64(twoTo64); }), tooLarge);
    EXPECT_EQ(bitcoinTransactionRefusal([&] { _klein64(twoTo64 + 1000); }), tooLarge);
    EXPECT_EQ(bitcoinTransactionRefusal([&] { _klein64(-1); }), "an amount cannot be below zero");

    const Bytes script = hx("0014751e76e8199196d454941c45d1b3a323f1433bd6");
    // The output holds 2^65 units, twice the amount asked for, so a shortage cannot be the reason
    // for the refusals below.
    const std::vector<Utxo> utxos{{txidOf(1), 0, twoTo64 * 2}};
    // The selection refuses before choosing anything, even where the outputs would cover it.
    EXPECT_EQ(bitcoinTransactionRefusal([&] { kiesStukjes(twoTo64, utxos, script, 2, script); }), tooLarge);
    EXPECT_EQ(bitcoinTransactionRefusal([&] { kiesOudeStukjes(twoTo64, utxos, script, 1000000, script); }), tooLarge);
    // An output value that does not fit is refused when it is written.
    EXPECT_EQ(bitcoinTransactionRefusal([&] { bip143Hash(0, utxos, script, {{script, 1000}}, twoTo64); }), tooLarge);
    EXPECT_EQ(bitcoinTransactionRefusal([&] { bouwOudeTransactie({Bytes{}}, utxos, {{script, twoTo64}}); }), tooLarge);
}

TEST(BitcoinSize, VirtualAndLegacySizes)
{
    const Uitgang p2wpkh{hx("0014751e76e8199196d454941c45d1b3a323f1433bd6"), 1};
    EXPECT_EQ(virtueleGrootte(1, {p2wpkh, p2wpkh}), 141);
    // One output less saves 31 bytes: 8 for the value, 1 for the script length and 22 for the
    // script.
    EXPECT_EQ(virtueleGrootte(1, {p2wpkh}), 110);
    const Uitgang p2pkh{hx("76a91462e907b15cbf27d5425399ebf6f0fb50ebb88f1888ac"), 1};
    // 4 + 1 + 148 + 1 + 2 × 34 + 4.
    EXPECT_EQ(oudeGrootte(1, {p2pkh, p2pkh}), 226);
    // From 253 inputs on, the input count itself takes three bytes instead of one, hence the 3.
    EXPECT_EQ(oudeGrootte(253, {p2pkh}), 4 + 3 + 148 * 253 + 1 + 34 + 4);
}

TEST(BitcoinSelection, LargestFirstWithChangeAboveDust)
{
    const Bytes dest = hx("0014751e76e8199196d454941c45d1b3a323f1433bd6");
    const Bytes change = hx("0014c0cebcd6c3d3ca8c75dc5ec62ebe55330ef910e2");
    const std::vector<Utxo> utxos{{txidOf(1), 0, 5000}, {txidOf(2), 1, 10000}};
    struct Case {
        int amount;
        int rate;
        std::size_t chosen;
        int fee;
        int change;
    };
    // Traced at rate 2: 9000 leaves 1000, minus 141 × 2 = 282 gives 718 change. For 9500 the 500
    // left would shrink to 218 after that fee, so change is dropped and all 500 becomes fee, above
    // the 220 needed without change. For 10000 the largest output cannot pay any fee, so the
    // second joins at 209 bytes.
    const Case cases[] = {
        {9000, 2, 1, 282, 718}, // change output fits above the dust limit
        {9500, 2, 1, 500, 0},   // no change fits: the surplus goes to the miner
        {10000, 2, 2, 2 * 209, 5000 - 418}, // needs both outputs
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.amount);
        const Keuze k = kiesStukjes(c.amount, utxos, dest, c.rate, change);
        ASSERT_EQ(k.gekozen.size(), c.chosen);
        // The 10000 output is second in the list but must be chosen first, which shows that the
        // order follows value and not position.
        EXPECT_EQ(k.gekozen[0].value, 10000);
        EXPECT_EQ(k.fee, c.fee);
        EXPECT_EQ(k.change, c.change);
    }
    EXPECT_EQ(virtueleGrootte(2, {{dest, 0}, {change, 0}}), 209);
    // 15000 is exactly the sum of both outputs, so nothing remains for the fee.
    EXPECT_EQ(bitcoinTransactionRefusal([&] { kiesStukjes(15000, utxos, dest, 2, change); }),
              "not enough here to cover that amount plus the miner fee");
    EXPECT_EQ(bitcoinTransactionRefusal([&] { kiesStukjes(1, {}, dest, 2, change); }),
              "not enough here to cover that amount plus the miner fee");
}

TEST(BitcoinSelection, DogecoinChangeOnlyFromItsDustLimit)
{
    const Bytes script = hx("76a91462e907b15cbf27d5425399ebf6f0fb50ebb88f1888ac");
    // One input, two P2PKH outputs: 226 bytes, at 1,000,000 per 1000 bytes a fee of 226,000.
    const BigInt fee2 = 226000;
    // The fee without a change output: 226 - 34 = 192 bytes, at 1000 units a byte.
    const BigInt fee1 = 192000;
    const BigInt amount = 100000000;
    // After the amount and the two-output fee exactly 1,000,000 is left, the smallest change that
    // is still paid out.
    const std::vector<Utxo> exact{{txidOf(1), 0, amount + fee2 + 1000000}};
    Keuze k = kiesOudeStukjes(amount, exact, script, 1000000, script);
    EXPECT_EQ(k.fee, fee2);
    EXPECT_EQ(k.change, 1000000);
    // One unit less and the change output disappears; its value moves into the fee, 226,000 +
    // 999,999 = 1,225,999. Nothing may vanish: amount, fee and change still add up to the input.
    const std::vector<Utxo> below{{txidOf(1), 0, amount + fee2 + 999999}};
    k = kiesOudeStukjes(amount, below, script, 1000000, script);
    EXPECT_EQ(k.fee, fee2 + 999999);
    EXPECT_EQ(k.change, 0);
    // One unit short of the amount plus the cheaper, change-free fee, so neither form of the
    // transaction can be paid for.
    const std::vector<Utxo> short_{{txidOf(1), 0, amount + fee1 - 1}};
    EXPECT_EQ(bitcoinTransactionRefusal([&] { kiesOudeStukjes(amount, short_, script, 1000000, script); }),
              "not enough here to cover that amount plus the fee");
}

TEST(BitcoinSigning, Bip143NativeP2wpkhExample)
{
    // BIP-143's native P2WPKH example, second input. Its version (1), lock time (17) and mixed
    // sequences differ from ours, so the digest is checked through the full preimage fields.
    const std::vector<Utxo> inputs{
        {"9f96ade4b41d5433f4eda31e1738ec2b36f6e7d1420d94a6af99801a88f7f7ff", 0, 625000000},
        {"8ac60eb9575db5b2d987e29f301b5b819ea83a5c6579d282d189cc04b8e151ef", 1, 600000000},
    };
    const std::vector<Uitgang> outputs{
        {hx("76a9148280b37df378db99f66f85c95a783a76ac7a6d5988ac"), 112340000},
        {hx("76a9143bde42dbee7e4dbe6a21b2d50ce2f0167faa815988ac"), 223450000},
    };
    const Bytes key = hx("619c335025c7f4012e556c2a58b2506e30b8511b53ade95ea316fd8c3286feb9");
    const Bytes pub = hx("025476c2e83188368da1ff3e292e7acafcdb3566bb0ad253f62fc70f07aeee6357");

    Bip143Velden v;
    v.version = 1;
    v.hashPrevouts = _hashPrevouts(inputs);
    // Given as a literal because the example's two sequences differ, while hashing our own would
    // repeat one fixed sequence for each input.
    v.hashSequence = hx("52b0a642eea2fb7ae638c36f6252b6750293dbe574a806984b8e4d8548339a3b");
    // An outpoint is the txid with its bytes reversed, as ids are displayed the other way round
    // from how they are serialized, followed by the output index in four little-endian bytes.
    v.outpoint = concat({omgekeerd(inputs[1].txid), _klein(1, 4)});
    // The script code is the P2PKH script of the key's hash, not the witness program in the
    // output. It is stored without its length byte; the digest has to add that, or it would not
    // match the published value.
    v.scriptCode = p2pkhScript(pub);
    v.value = 600000000;
    v.sequence = 0xffffffff;
    v.hashOutputs = _hashOutputs(outputs);
    v.lockTime = 17;
    EXPECT_EQ(hexVan(v.hashPrevouts), "96b827c8483d4e9b96712b6713a7b68d6e8003a781feba36c31143470b4efd37");
    EXPECT_EQ(hexVan(v.hashOutputs), "863ef3e1a92afbfdb97f31ad0fc7683ee943e9abcf2501590ff8f6551f47e5e5");
    EXPECT_EQ(hexVan(v.scriptCode), "76a9141d0f172a0ecb48aee1be1f2687d2963ae33f71a188ac");
    const Bytes digest = bip143Digest(v);
    EXPECT_EQ(hexVan(digest), "c37af31116d1b27caf68aae9e3ac82f1477929014d5b917657d0eb49478cb670");

    // The example's signature is RFC 6979's, so ours is the same bytes.
    EXPECT_EQ(hexVan(derHandtekening(digest, key)),
              "304402203609e17b84f6a7d30c80bfa610b5b4542f32a8a0d5447a12fb1366d7f01cc44a0220573a954c45183315614"
              "06f90300e8f3358f51928d43c212a8caed02de67eebee01");
}

TEST(BitcoinSigning, Bip143HashUsesOurFixedFields)
{
    const std::vector<Utxo> inputs{{txidOf(1), 3, 50000}, {txidOf(2), 0, 70000}};
    const std::vector<Uitgang> outputs{{hx("0014751e76e8199196d454941c45d1b3a323f1433bd6"), 100000}};
    const Bytes code = hx("76a9141d0f172a0ecb48aee1be1f2687d2963ae33f71a188ac");
    // Version, sequence and lock time stay at the struct's defaults, so the equality below also
    // ties those defaults to what bip143Hash fills in.
    Bip143Velden v;
    v.hashPrevouts = _hashPrevouts(inputs);
    // Sequence 0xfffffffd in little-endian, once for each of the two inputs.
    v.hashSequence = dubbelSha(hx("fdfffffffdffffff"));
    v.outpoint = concat({omgekeerd(inputs[1].txid), _klein(0, 4)});
    v.scriptCode = code;
    v.value = 70000;
    v.hashOutputs = _hashOutputs(outputs);
    EXPECT_EQ(bip143Hash(1, inputs, code, outputs, 70000), bip143Digest(v));
    // Signing input 0 changes the outpoint and the value, so a digest that ignored the index would
    // be caught here.
    EXPECT_NE(bip143Hash(0, inputs, code, outputs, 50000), bip143Digest(v));
    // With two inputs the valid indexes are 0 and 1; 2 is the first one past the end.
    EXPECT_THROW(bip143Hash(2, inputs, code, outputs, 1), ArgumentError);
    EXPECT_THROW(legacyHash(2, inputs, code, outputs), ArgumentError);
    // A txid that is not 64 hex digits is not silently shortened.
    EXPECT_THROW(bip143Hash(0, {{"abcd", 0, 1}}, code, outputs, 1), Error);
}

TEST(BitcoinSigning, DerEncodingAndLowS)
{
    // DER integers are signed and as short as possible. Zero still needs one content byte, and a
    // leading byte of 0x80 or more gets 00 in front, or it would read as negative: 0x80 becomes 00
    // 80, with length 2.
    EXPECT_EQ(hexVan(_derGetal(0)), "020100");
    EXPECT_EQ(hexVan(_derGetal(0x7f)), "02017f");
    EXPECT_EQ(hexVan(_derGetal(0x80)), "02020080");
    EXPECT_EQ(hexVan(_derGetal(BigInt("0x00ff01"))), "020300ff01");
    // The sequence length counts both integers with their headers: 3 bytes for 1 and 4 for 0x80
    // make 07.
    EXPECT_EQ(hexVan(_der(1, 0x80)), "3007020101020200" "80");

    // Every signature verifies, carries a low s and the sighash byte, and is the same twice.
    const Bytes key = hx("619c335025c7f4012e556c2a58b2506e30b8511b53ade95ea316fd8c3286feb9");
    const WalletKey walletKey{SecretBytes(key)};
    const Bytes pub33 = walletKey.publicKey33();
    secp256k1_pubkey pub;
    ASSERT_TRUE(secp256k1_ec_pubkey_parse(secp256k1Context(), &pub, pub33.data(), pub33.size()));
    // For any valid s, the order minus s is valid too. Keeping to the lower half leaves one form,
    // and libsecp256k1's verify accepts only that one.
    const BigInt half = secp256k1Order() / 2;
    for (int i = 0; i < 64; ++i) {
        const Bytes digest = sha256(asBytes("digest " + std::to_string(i)));
        const Bytes sig = derHandtekening(digest, key);
        ASSERT_EQ(sig.back(), 0x01);
        EXPECT_EQ(sig, derHandtekening(digest, key));
        secp256k1_ecdsa_signature parsed;
        // The last byte is the sighash type and not part of the DER, so it is left out of the
        // length.
        ASSERT_TRUE(secp256k1_ecdsa_signature_parse_der(secp256k1Context(), &parsed, sig.data(), sig.size() - 1));
        std::array<std::uint8_t, 64> compact{};
        secp256k1_ecdsa_signature_serialize_compact(secp256k1Context(), compact.data(), &parsed);
        // The compact form is 32 bytes of r followed by 32 bytes of s, both big-endian, so the
        // half from offset 32 is s.
        EXPECT_LE(_getal(ByteView(compact).subspan(32)), half);
        EXPECT_EQ(secp256k1_ecdsa_verify(secp256k1Context(), &parsed, digest.data(), &pub), 1);
        // Encoding the parsed r and s again must give back the same bytes, which holds our own
        // encoder to the library's reading.
        EXPECT_EQ(Bytes(sig.begin(), sig.end() - 1), _der(_getal(ByteView(compact).first(32)),
                                                           _getal(ByteView(compact).subspan(32))));
    }
    EXPECT_THROW(derHandtekening(Bytes(31, 1), key), ArgumentError);
    // Zero is outside the valid private key range of 1 to the order minus one.
    EXPECT_THROW(derHandtekening(Bytes(32, 1), Bytes(32, 0)), ArgumentError);
}

TEST(BitcoinTransaction, WitnessAndLegacyLayouts)
{
    const std::vector<Utxo> inputs{{txidOf(1), 2, 50000}};
    const std::vector<Uitgang> outputs{{hx("0014751e76e8199196d454941c45d1b3a323f1433bd6"), 40000}};
    const Bytes pub = hx("025476c2e83188368da1ff3e292e7acafcdb3566bb0ad253f62fc70f07aeee6357");
    // A minimal placeholder of nine bytes, r = 1 and s = 1 plus the sighash byte. Assembly only
    // places it and does not verify it.
    const Bytes sig = hx("3006020101020101" "01");
    const Bytes tx = bouwTransactie({sig}, inputs, pub, outputs);
    // In order: version 2, the segwit marker and flag 0001, the input with an empty script, the
    // output, two witness items and lock time 0. The amount 40000 is 0x9c40, so it starts with 40
    // 9c.
    const QString expected = "02000000" "0001" "01" + hexVan(omgekeerd(inputs[0].txid)) + "02000000" "00"
        + "fdffffff" "01" "409c000000000000" "16" "0014751e76e8199196d454941c45d1b3a323f1433bd6" "02" "09"
        + hexVan(sig) + "21" + hexVan(pub) + "00000000";
    EXPECT_EQ(hexVan(tx), expected);

    const Bytes script = hx("aabb");
    const Bytes legacy = bouwOudeTransactie({script}, inputs, outputs);
    // The legacy form has version 1 and no marker or witness; the script sits inside the input
    // behind its length, and the sequence is ffffffff.
    const QString expectedLegacy = "01000000" "01" + hexVan(omgekeerd(inputs[0].txid)) + "02000000" "02aabb"
        + "ffffffff" "01" "409c000000000000" "16" "0014751e76e8199196d454941c45d1b3a323f1433bd6" "00000000";
    EXPECT_EQ(hexVan(legacy), expectedLegacy);
    EXPECT_THROW(bouwTransactie({}, inputs, pub, outputs), ArgumentError);
}

TEST(BitcoinPayment, RefusalsBeforeAnythingIsSigned)
{
    const Bytes seed(64, 7);
    const std::vector<Utxo> utxos{{txidOf(1), 0, 100000}};
    const QString dest = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4";
    EXPECT_EQ(bitcoinTransactionRefusal([&] { bitcoinBetaling(545, 0, BitcoinNet::bitcoin(), 0, dest, utxos, 2, seed); }),
              "below 546 sats the network will not pass it on");
    // 546 is just accepted as an amount, so the empty list becomes the reason.
    EXPECT_EQ(bitcoinTransactionRefusal([&] { bitcoinBetaling(546, 0, BitcoinNet::bitcoin(), 0, dest, {}, 2, seed); }),
              "nothing confirmed on this address to spend yet");
    // The outputs hold only 100,000, yet the size of the amount is reported and not a shortage.
    EXPECT_EQ(bitcoinTransactionRefusal([&] { bitcoinBetaling(BigInt(1) << 64, 0, BitcoinNet::bitcoin(), 0, dest, utxos, 2, seed); }),
              "that amount is too large: at most 18446744073709551615 base units fit");
    EXPECT_EQ(bitcoinTransactionRefusal([&] { bitcoinBetaling(1000, 2, BitcoinNet::litecoin(), 0, dest, utxos, 2, seed); }),
              "that address belongs to another chain than ltc");
    // Dogecoin has no lower limit on the amount itself.
    const QString doge = base58Check(30, Bytes(20, 1));
    // The same 545 that Bitcoin refuses goes through here, and the recipient's output comes first
    // in the list.
    const Betaling small = dogeBetaling(545, 3, 0, doge, {{txidOf(1), 0, 300000000}}, 1000000, seed);
    EXPECT_EQ(small.outputs.front().value, 545);
    EXPECT_EQ(bitcoinTransactionRefusal([&] { dogeBetaling(545, 3, 0, doge, {}, 1000000, seed); }),
              "nothing confirmed on this address to spend yet");
}

} // namespace
} // namespace qm

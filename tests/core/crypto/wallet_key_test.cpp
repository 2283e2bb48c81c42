/*
 * Checks a secp256k1 wallet key from its valid range to what it signs: public key forms, the
 * Ethereum address and the own-chain address, legacy transactions under EIP-155, signed texts and
 * address recovery. Beyond comparing with known values, the tests decode a signed result, rebuild
 * the hash that was signed and recover the public key from it, which must be the key's own. Keys
 * are mostly one repeated byte, and signing is deterministic, so results can be compared as text.
 * Only generating a key draws random bytes, and one test scripts those draws.
 */
#include "crypto/wallet_key.h"

#include "crypto/keccak.h"
#include "crypto/qm_address.h"
#include "platform/random_source.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <deque>

#include "legacy_tx_reader.h"

using namespace qm;
using qm::test::decodeFlatList;
using qm::test::recoverPublicKey;

namespace {

Bytes walletKeyHex(std::string_view h) { return hexToBytes(h); }



// The repeated byte must give a number from 1 to n - 1, or the constructor throws; 0x00 and 0xff
// would both be refused.
WalletKey keyFromByte(std::uint8_t b) { return WalletKey(SecretBytes(Bytes(32, b))); }

Bytes fromHexText(const QString &text)
{
    // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void. A
    // missing prefix marks the test as failed, and decoding still goes on.
    EXPECT_TRUE(text.startsWith(QStringLiteral("0x")));
    return hexToBytes(text.mid(2));
}

// Builds the hash of a signed Ethereum message apart from the code under test, so that signClaim
// is not checked against itself.
Bytes personalHash(const QByteArray &message)
{
    // The literal is split after \x19 because a hex escape takes in every hex digit that follows,
    // and the E of Ethereum is one.
    Bytes data = asBytes("\x19" "Ethereum Signed Message:\n");
    // The length is written in decimal and counts UTF-8 bytes, not characters: "ünïcødé ✓" has 9
    // characters but 15 bytes, so the prefix ends in 15.
    const std::string len = std::to_string(message.size());
    data.insert(data.end(), len.begin(), len.end());
    data.insert(data.end(), message.begin(), message.end());
    return keccak256(data);
}

// Hands out prepared draws in order, so that a test decides what the key generator sees. Each
// request must have the size of the next draw. A failed assertion only leaves fill: the test is
// marked as failed, and the caller goes on with its buffer as it was.
class ScriptedRandom final : public RandomSource {
public:
    std::deque<Bytes> draws;
    void fill(std::span<std::uint8_t> out) override
    {
        ASSERT_FALSE(draws.empty());
        ASSERT_EQ(draws.front().size(), out.size());
        std::copy(draws.front().begin(), draws.front().end(), out.begin());
        draws.pop_front();
    }
};

// The coordinates of the curve's generator G, which is also the public key of private key 1.
const char *const kG_X = "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
const char *const kG_Y = "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8";

} // namespace

TEST(Secp256k1, OrderMatchesOpenSsl)
{
    EC_GROUP *group = EC_GROUP_new_by_curve_name(NID_secp256k1);
    ASSERT_NE(group, nullptr);
    // The order still belongs to the group, so the group is freed last. The hex text is a separate
    // allocation that goes back through OPENSSL_free. It is in upper case, hence toLower.
    char *h = BN_bn2hex(EC_GROUP_get0_order(group));
    EXPECT_EQ(bytesToHexStd(padTo32(secp256k1Order())), QString::fromLatin1(h).toLower().toStdString());
    OPENSSL_free(h);
    EC_GROUP_free(group);
    EXPECT_NE(secp256k1Context(), nullptr);
    // Repeated calls hand out one shared context, so a caller must not destroy it.
    EXPECT_EQ(secp256k1Context(), secp256k1Context());
}

TEST(WalletKey, IsValidPrivateKey)
{
    const Bytes n = padTo32(secp256k1Order());
    const Bytes nMinus1 = padTo32(secp256k1Order() - 1);
    // The check looks at the number and not at its length: a zero in front leaves n - 1 valid.
    Bytes withLeadingZero = nMinus1;
    withLeadingZero.insert(withLeadingZero.begin(), 0);
    Bytes thirtyThree(33, 0);
    // A one followed by 32 zero bytes is 2^256. Checking only the low 32 bytes would see zero, and
    // comparing lengths would refuse the valid 33-byte row too.
    thirtyThree[0] = 1;
    const struct {
        Bytes bytes;
        bool valid;
        const char *what;
    } cases[] = {
        {Bytes(32, 0), false, "zero"},
        {n, false, "n"},
        {padTo32(secp256k1Order() + 1), false, "n + 1"},
        {Bytes(32, 0xff), false, "2^256 - 1"},
        {nMinus1, true, "n - 1"},
        {Bytes{1}, true, "1 in one byte"},
        {Bytes(32, 0x46), true, "0x46.."},
        {withLeadingZero, true, "n - 1 in 33 bytes"},
        {thirtyThree, false, "2^256 in 33 bytes"},
        {Bytes{}, false, "no bytes"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isValidPrivateKey(c.bytes), c.valid) << c.what;
}

TEST(WalletKey, ConstructionRefusesBadKeysWithoutShowingThem)
{
    // The constructor is stricter than isValidPrivateKey and wants exactly 32 bytes: 31 bytes of
    // 0x46 are a number in range, but are refused here.
    for (const Bytes &bad : {Bytes(32, 0), padTo32(secp256k1Order()), Bytes(31, 0x46), Bytes(33, 0x46), Bytes{}}) {
        try {
            // The braces matter: with round brackets this line would declare a function and
            // construct nothing.
            WalletKey key{SecretBytes(bad)};
            ADD_FAILURE() << "accepted";
        } catch (const FormatError &e) {
            // One fixed text for every bad key, so neither the bytes nor the reason for refusal
            // can end up in a message or a log.
            EXPECT_EQ(e.text(), QStringLiteral("not a valid private key"));
        }
    }
}

TEST(WalletKey, KnownKeysAndAddresses)
{
    // Private key 1 makes the public key G itself, so the expected values can be checked against
    // the curve's own constants.
    Bytes one(32, 0);
    one[31] = 1;
    const WalletKey k1{SecretBytes(one)};
    EXPECT_EQ(bytesToHexStd(k1.publicKey64()), std::string(kG_X) + kG_Y);
    // The first byte tells the parity of y: G's y ends in b8 and is even, which gives 02; an odd y
    // gives 03.
    EXPECT_EQ(bytesToHexStd(k1.publicKey33()), std::string("02") + kG_X);
    EXPECT_EQ(k1.ethereumAddress(), QStringLiteral("0x7e5f4552091a69125d5dfcb7b8c2659029395bdf"));
    // Without a domain text only the 64 public key bytes are hashed, which is Ethereum's rule. The
    // two address forms differ in nothing but this prefix.
    EXPECT_EQ(k1._adresMet(Bytes{}), k1.ethereumAddress());

    // The own-chain address: Keccak-256 of the domain text and G's coordinates.
    const Bytes own = keccak256(concat({asBytes("quenmark/address/v1"), walletKeyHex(kG_X), walletKeyHex(kG_Y)}));
    // An address is the last 20 of the 32 hash bytes, so the first 12 are skipped.
    const QString ownText = QStringLiteral("0x") + bytesToHex(ByteView(own).subspan(12));
    EXPECT_EQ(k1.address(), ownText);
    EXPECT_EQ(k1._adresMet(WalletKey::addressDomain()), ownText);
    EXPECT_NE(k1.address(), k1.ethereumAddress());
    EXPECT_EQ(WalletKey::addressDomain(), asBytes("quenmark/address/v1"));
    EXPECT_EQ(k1.displayAddress(), encodeAddress(ByteView(own).subspan(12)));
    EXPECT_TRUE(k1.displayAddress().startsWith(QStringLiteral("qmk1")));

    Bytes two(32, 0);
    two[31] = 2;
    const WalletKey k2{SecretBytes(two)};
    EXPECT_EQ(k2.ethereumAddress(), QStringLiteral("0x2b5ad5c4795c026514f8317c7a215e218dccd6cf"));
    EXPECT_EQ(k2.publicKey33()[0], 0x02); // 2G has an even y
    // Leading zeros stay: key 2 is written as 63 zeros and a 2, so the text is 64 digits long
    // whatever the number.
    EXPECT_EQ(k2.hex().str(), bytesToHexStd(two));
    EXPECT_EQ(k2.hex().size(), 64u);
}

TEST(WalletKey, GenerateDrawsAgainUntilTheKeyIsValid)
{
    ScriptedRandom random;
    // Zero, n and 2^256 - 1 lie outside 1 to n - 1 and are drawn again, not reduced modulo n,
    // which would favour some keys. The fourth draw is the first valid one.
    random.draws = {Bytes(32, 0), padTo32(secp256k1Order()), Bytes(32, 0xff), Bytes(32, 0x46)};
    RandomSource::Override use(random);
    const WalletKey key = WalletKey::generate();
    EXPECT_EQ(key.privateKey().view().size(), 32u);
    EXPECT_EQ(Bytes(key.privateKey().view().begin(), key.privateKey().view().end()), Bytes(32, 0x46));
    // An empty queue shows that each draw was used once. A fifth request would have failed inside
    // fill.
    EXPECT_TRUE(random.draws.empty());
}

TEST(WalletKey, GenerateFromTheSystemSource)
{
    const WalletKey a = WalletKey::generate();
    const WalletKey b = WalletKey::generate();
    // Two equal keys from a working random source are too unlikely to ever be seen, so equal
    // addresses would mean that the source repeats itself.
    EXPECT_NE(a.address(), b.address());
}

// EIP-155's worked example, byte for byte.
TEST(WalletKey, Eip155Example)
{
    const WalletKey key = keyFromByte(0x46);
    LegacyTx tx;
    tx.chainId = 1;
    tx.nonce = 9;
    tx.gasPrice = BigInt("20000000000");
    tx.gasLimit = 21000;
    tx.to = QStringLiteral("0x3535353535353535353535353535353535353535");
    tx.value = BigInt("1000000000000000000");

    // The signing payload and its hash, built from the same encoder.
    Bytes payload;
    // The order is fixed by EIP-155: nonce, gas price, gas limit, recipient, value, data, then the
    // chain id and two empty items where the signature's r and s will stand. Another order gives
    // another hash.
    rlp::appendInt(payload, tx.nonce);
    rlp::appendInt(payload, tx.gasPrice);
    rlp::appendInt(payload, tx.gasLimit);
    rlp::appendBytes(payload, walletKeyHex("3535353535353535353535353535353535353535"));
    rlp::appendInt(payload, tx.value);
    rlp::appendBytes(payload, Bytes{});
    rlp::appendInt(payload, tx.chainId);
    rlp::appendBytes(payload, Bytes{});
    rlp::appendBytes(payload, Bytes{});
    // The items take 44 bytes together, so the list starts with c0 + 2c = ec.
    const Bytes signingData = rlp::list(payload);
    EXPECT_EQ(bytesToHexStd(signingData),
              "ec098504a817c800825208943535353535353535353535353535353535353535880de0b6b3a764000080018080");
    EXPECT_EQ(bytesToHexStd(keccak256(signingData)), "daf5a779ae972f972197303d7b574746c7ef83eadac0f2791ad23db92e4c8e53");

    const Signature sig = key._sign(keccak256(signingData));
    EXPECT_EQ(bytesToHexStd(padTo32(sig.r)), "28ef61340bd939bc2195fe537567866003e1a15d3c71ff63e1590620aa636276");
    EXPECT_EQ(bytesToHexStd(padTo32(sig.s)), "67cbe9d8997f761aecb703304b3800ccf555c9f3dc64214b297fb1966a3b6d83");
    EXPECT_EQ(sig.recoveryId, 0);

    // In the signed form v, r and s take the place of the last three items. Here v is 1 × 2 + 35 +
    // 0 = 37, the 25 after the empty data. The content grows to 108 bytes, more than the 55 a
    // short list may have, hence the start f8 6c.
    EXPECT_EQ(key.signTransaction(tx),
              QStringLiteral("0xf86c098504a817c800825208943535353535353535353535353535353535353535880de0b6b3a7640000"
                             "8025a028ef61340bd939bc2195fe537567866003e1a15d3c71ff63e1590620aa636276a067cbe9d8997f761a"
                             "ecb703304b3800ccf555c9f3dc64214b297fb1966a3b6d83"));

    // The recovery id chosen by the own-chain address is the one that also gives the key's
    // Ethereum address: the id belongs to (hash, r, s, point), not to the address form.
    const Bytes pub = recoverPublicKey(keccak256(signingData), padTo32(sig.r), padTo32(sig.s), sig.recoveryId);
    EXPECT_EQ(pub, key.publicKey64());
    EXPECT_EQ(_recoverAddress(keccak256(signingData), sig.r, sig.s, sig.recoveryId), key.address());
}

TEST(WalletKey, TransactionFieldsAndRecovery)
{
    const WalletKey key = keyFromByte(0x21);
    const QString wire = QStringLiteral("0x00112233445566778899aabbccddeeff00112233");
    LegacyTx tx;
    tx.chainId = 79793;
    tx.nonce = 0;
    tx.gasPrice = 0;
    tx.gasLimit = 21000;
    tx.to = wire;
    tx.value = 0;

    const Bytes raw = fromHexText(key.signTransaction(tx));
    const auto items = decodeFlatList(raw);
    // Six transaction fields, then v, r and s at positions 6, 7 and 8.
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[0], Bytes{});                     // nonce 0: the empty string
    EXPECT_EQ(items[1], Bytes{});                     // gas price 0
    EXPECT_EQ(bytesToHexStd(items[2]), "5208");       // 21000
    EXPECT_EQ(bytesToHex(items[3]), wire.mid(2));     // the 20 address bytes
    EXPECT_EQ(items[4], Bytes{});                     // value 0
    EXPECT_EQ(items[5], Bytes{});                     // no data
    // Under EIP-155 v is twice the chain id plus 35 plus the recovery id: 79793 × 2 + 35 = 159621,
    // or one more.
    const BigInt v = bytesToBigInt(items[6]);
    EXPECT_TRUE(v == 159621 || v == 159622) << v;

    // Zero value and absent data each encode as the single byte 0x80: find them in the raw bytes
    // right after the address.
    const std::string rawHex = bytesToHexStd(raw);
    // The 94 in front is 0x80 + 20, the RLP prefix of a 20-byte string. Searching the raw bytes
    // also shows that nothing stands between the address and the two empty fields.
    EXPECT_NE(rawHex.find("94" + wire.mid(2).toStdString() + "8080"), std::string::npos);

    // The signature recovers to the key over the EIP-155 payload.
    Bytes payload;
    // The decoded items can be put back as plain bytes: RLP writes an integer as its shortest byte
    // string, so 21000 gives 82 52 08 either way and zero gives 80.
    for (int i = 0; i < 6; ++i)
        rlp::appendBytes(payload, items[std::size_t(i)]);
    rlp::appendInt(payload, tx.chainId);
    rlp::appendBytes(payload, Bytes{});
    rlp::appendBytes(payload, Bytes{});
    const Bytes hash = keccak256(rlp::list(payload));
    // The formula for v turned round: 159621 gives 0 and 159622 gives 1.
    const int id = int(v - 79793 * 2 - 35);
    // RLP drops leading zero bytes, so r or s may come back shorter than 32 bytes and has to be
    // padded before recovery.
    EXPECT_EQ(recoverPublicKey(hash, padTo32(bytesToBigInt(items[7])), padTo32(bytesToBigInt(items[8])), id),
              key.publicKey64());
    // Low s.
    EXPECT_LE(bytesToBigInt(items[8]) * 2, secp256k1Order());

    // The display form of the recipient gives the same transaction.
    LegacyTx viaDisplay = tx;
    viaDisplay.to = encodeAddress(walletKeyHex(wire.mid(2).toStdString()));
    // Comparing whole signed texts works because the nonce of the signature follows from key and
    // hash; with a random one even the same transaction would differ.
    EXPECT_EQ(key.signTransaction(viaDisplay), key.signTransaction(tx));
    LegacyTx upper = tx;
    upper.to = QStringLiteral("0X") + wire.mid(2).toUpper();
    EXPECT_EQ(key.signTransaction(upper), key.signTransaction(tx));
}

TEST(WalletKey, ContractCreationAndData)
{
    const WalletKey key = keyFromByte(0x22);
    LegacyTx tx;
    tx.chainId = 79791;
    tx.nonce = 300;
    tx.gasPrice = BigInt("1000000000");
    tx.gasLimit = 3000000;
    // 2^70 needs 9 bytes, so the value has to pass through without being narrowed to 64 bits.
    tx.value = BigInt(1) << 70;
    // RLP writes strings of up to 55 bytes with one prefix byte. 100 bytes need b8 64 in front, a
    // separate path in the encoder and the decoder.
    tx.data = Bytes(100, 0x60); // long enough for the long string form

    const auto items = decodeFlatList(fromHexText(key.signTransaction(tx)));
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(bytesToHexStd(items[0]), "012c");
    // The recipient was left unset, which is how a contract creation is written: an empty string
    // in place of the 20 bytes.
    EXPECT_EQ(items[3], Bytes{}); // no recipient
    EXPECT_EQ(bytesToBigInt(items[4]), BigInt(1) << 70);
    EXPECT_EQ(items[5], tx.data);
    const BigInt v = bytesToBigInt(items[6]);
    EXPECT_TRUE(v == 79791 * 2 + 35 || v == 79791 * 2 + 36);
}

TEST(WalletKey, BadRecipientOrFieldsRaiseBeforeSigning)
{
    const WalletKey key = keyFromByte(0x23);
    LegacyTx tx;
    tx.chainId = 1;
    tx.gasLimit = 21000;
    // The first two rows have a known prefix but too few bytes; the third is an address form of
    // another chain. The empty text matters most: a recipient that is set but empty must raise,
    // because only an unset one means contract creation.
    const struct {
        const char *to;
        const char *error;
    } cases[] = {
        {"0x1234", "wrong length for an address"},
        {"qmk1qqqq", "wrong length for an address"},
        {"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4", "this is not an address of this chain (expected qmk1\u2026)"},
        {"", "this is not an address of this chain (expected qmk1\u2026)"},
    };
    for (const auto &c : cases) {
        tx.to = QString::fromUtf8(c.to);
        try {
            key.signTransaction(tx);
            ADD_FAILURE() << c.to;
        } catch (const AddressFormatException &e) {
            EXPECT_EQ(e.text(), QString::fromUtf8(c.error));
        }
    }
    // With the recipient unset, the negative nonce is the only thing left to refuse.
    tx.to.reset();
    tx.nonce = -1;
    EXPECT_THROW(key.signTransaction(tx), RangeError);
    // The nonce is put right again, so that the next refusal is due to the value alone.
    tx.nonce = 0;
    tx.value = -5;
    EXPECT_THROW(key.signTransaction(tx), RangeError);
}

TEST(WalletKey, SignClaim)
{
    const WalletKey key = keyFromByte(0x31);
    const QString texts[] = {QString(), QStringLiteral("hello"), QStringLiteral("sign in to quen mark: nonce 42"),
                             QStringLiteral("ünïcødé ✓"), QString(200, QLatin1Char('x'))};
    for (const QString &text : texts) {
        const QString sig = key.signClaim(text);
        // 0x and two digits for each of the 65 bytes: 2 + 130 = 132.
        ASSERT_EQ(sig.size(), 132) << text.toStdString();
        const Bytes raw = fromHexText(sig);
        ASSERT_EQ(raw.size(), 65u);
        // The last byte is 27 plus the recovery id, without a chain id, unlike the v of a
        // transaction. That is why the text ends in 1b or 1c.
        const std::uint8_t v = raw[64];
        EXPECT_TRUE(v == 27 || v == 28);
        EXPECT_TRUE(sig.endsWith(QStringLiteral("1b")) || sig.endsWith(QStringLiteral("1c")));
        const Bytes hash = personalHash(text.toUtf8());
        // The layout is r in bytes 0 to 31, s in 32 to 63 and v in 64, both numbers at full width.
        // The views point into `raw`, which has to outlive them.
        const ByteView r(raw.data(), 32), s(raw.data() + 32, 32);
        EXPECT_EQ(recoverPublicKey(hash, r, s, v - 27), key.publicKey64()) << text.toStdString();
        EXPECT_EQ(_recoverAddress(hash, bytesToBigInt(r), bytesToBigInt(s), v - 27), key.address());
        EXPECT_LE(bytesToBigInt(s) * 2, secp256k1Order());
        // Deterministic nonce: signing again gives the same text.
        EXPECT_EQ(key.signClaim(text), sig);
    }
    // The empty text signs a prefix that ends in the digit 0.
    const Bytes emptyHash = keccak256(asBytes("\x19" "Ethereum Signed Message:\n0"));
    // A null QString is signed as a message of length zero and does not raise.
    const Bytes raw = fromHexText(key.signClaim(QString()));
    EXPECT_EQ(recoverPublicKey(emptyHash, ByteView(raw.data(), 32), ByteView(raw.data() + 32, 32), raw[64] - 27),
              key.publicKey64());
}

TEST(WalletKey, SignIsDeterministicAndChecksItsHash)
{
    const WalletKey key = keyFromByte(0x41);
    const Bytes hash = keccak256(asBytes("same hash"));
    const Signature a = key._sign(hash);
    const Signature b = key._sign(hash);
    // The signature nonce is derived from the key and the hash. A random nonce that ever repeated
    // for two hashes would give away the private key.
    EXPECT_EQ(a.r, b.r);
    EXPECT_EQ(a.s, b.s);
    EXPECT_EQ(a.recoveryId, b.recoveryId);
    // The hash must be exactly 32 bytes; a shorter one is refused, not padded.
    EXPECT_THROW(key._sign(Bytes(31, 1)), RangeError);
}

TEST(WalletKey, Links32)
{
    // Zero gives 32 zero bytes, whereas RLP would write it as an empty string.
    EXPECT_EQ(WalletKey::_links32(0), Bytes(32, 0));
    Bytes expect(32, 0);
    expect[30] = 0x01;
    expect[31] = 0x02;
    EXPECT_EQ(WalletKey::_links32(0x0102), expect);
    // Wider than 32 bytes: only the low 32 bytes stay.
    EXPECT_EQ(WalletKey::_links32((BigInt(0xab) << 256) + 5), padTo32(5));
}

TEST(RecoverAddress, RefusalsAreNone)
{
    const WalletKey key = keyFromByte(0x51);
    const Bytes hash = keccak256(asBytes("recover me"));
    const Signature sig = key._sign(hash);
    const BigInt &n = secp256k1Order();

    EXPECT_EQ(_recoverAddress(hash, sig.r, sig.s, sig.recoveryId), key.address());
    // The other parity gives another point, so another address (or none), never the key's.
    const auto other = _recoverAddress(hash, sig.r, sig.s, 1 - sig.recoveryId);
    // The expected value is wrapped in an optional, so a recovery that finds no point counts as
    // different as well.
    EXPECT_NE(other, std::optional<QString>(key.address()));
    // Only the low bit of the id counts: 2 and 3 behave as 0 and 1.
    EXPECT_EQ(_recoverAddress(hash, sig.r, sig.s, sig.recoveryId + 2), key.address());

    // Both numbers must lie from 1 to n - 1, and the check comes before any reduction or
    // narrowing: n + 5 would otherwise pass as 5, and 2^300 does not fit in 32 bytes. Refusal is
    // an empty result and not an exception.
    const struct {
        BigInt r, s;
        const char *what;
    } out[] = {
        {0, sig.s, "r = 0"}, {sig.r, 0, "s = 0"}, {n, sig.s, "r = n"}, {sig.r, n, "s = n"},
        {n + 5, sig.s, "r > n"}, {sig.r, BigInt(1) << 300, "s far too wide"}, {-1, sig.s, "negative r"},
    };
    for (const auto &c : out)
        EXPECT_EQ(_recoverAddress(hash, c.r, c.s, 0), std::nullopt) << c.what;

    // An r that is no x coordinate of the curve.
    secp256k1_context *ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    BigInt r = 1;
    // Looks for the smallest r that fails to parse as a compressed point. About half of all x
    // values have no point on the curve, so the loop ends soon. The parity byte does not matter:
    // an x has both y values or neither, which is why both ids must fail below.
    for (;; ++r) {
        Bytes enc = concat({Bytes{0x02}, padTo32(r)});
        secp256k1_pubkey p;
        if (!secp256k1_ec_pubkey_parse(ctx, &p, enc.data(), enc.size()))
            break;
    }
    secp256k1_context_destroy(ctx);
    EXPECT_EQ(_recoverAddress(hash, r, sig.s, 0), std::nullopt);
    EXPECT_EQ(_recoverAddress(hash, r, sig.s, 1), std::nullopt);
    // A hash of the wrong size.
    EXPECT_EQ(_recoverAddress(Bytes(31, 0), sig.r, sig.s, 0), std::nullopt);
}

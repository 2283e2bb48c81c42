/*
 * Derives one-time payment addresses from a two-key meta-address and finds or spends them again on
 * the owner's side. The payer multiplies the view key by an ephemeral scalar, hashes the product
 * into s and adds s·G to the spend key; the owner gets the same s from the ephemeral point and the
 * private view key, and adds it to the spend scalar. Both halves must therefore hash, reduce and
 * encode alike, which is why they share sharedSecret, asScalar and addressOf. Self-payments run
 * the same path with an ephemeral scalar computed from a seed or key instead of drawn at random.
 */
#include "crypto/stealth.h"

#include "crypto/hd.h"
#include "crypto/keccak.h"
#include "platform/random_source.h"

#include <secp256k1.h>

#include <QStringList>

#include <array>
#include <cstring>

namespace qm {

namespace {

using Scalar = std::array<std::uint8_t, 32>;

// The secp256k1 group order n, big-endian (SEC 2, section 2.4.1).
constexpr Scalar kOrder = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                           0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xBA, 0xAE, 0xDC, 0xE6, 0xAF, 0x48,
                           0xA0, 0x3B, 0xBF, 0xD2, 0x5E, 0x8C, 0xD0, 0x36, 0x41, 0x41};

// Scalars that hold secrets stay in fixed arrays that are wiped, not in heap big integers.
struct SecretScalar {
    Scalar v{};
    ~SecretScalar() { wipe(v.data(), v.size()); }
};

// ORs all 32 bytes together with no early exit, so the running time does not tell where the first
// nonzero byte stands.
bool isZero(const Scalar &a)
{
    std::uint8_t acc = 0;
    for (auto b : a)
        acc |= b;
    return acc == 0;
}

bool notBelowOrder(const Scalar &a)
{
    // Big-endian order lets the first differing byte decide. Running through all 32 bytes means a
    // equals n, which counts as not below, so reduce turns n itself into 0.
    for (std::size_t i = 0; i < 32; ++i) {
        if (a[i] != kOrder[i])
            return a[i] > kOrder[i];
    }
    return true;
}

// a -= n, modulo 2^256.
void subtractOrder(Scalar &a)
{
    // Works like subtraction on paper from the last byte up: 3 - 5 gives -2, stored as 254 with a
    // borrow of 1. A borrow left after the first byte is dropped, and addMod relies on that when
    // its sum has passed 2^256.
    int borrow = 0;
    for (int i = 31; i >= 0; --i) {
        int d = int(a[std::size_t(i)]) - int(kOrder[std::size_t(i)]) - borrow;
        borrow = d < 0 ? 1 : 0;
        a[std::size_t(i)] = std::uint8_t(d & 0xFF);
    }
}

// Any 32-byte value mod n: one subtraction suffices because 2^256 < 2n.
void reduce(Scalar &a)
{
    if (notBelowOrder(a))
        subtractOrder(a);
}

// (a + b) mod n for a, b already below n.
Scalar addMod(const Scalar &a, const Scalar &b)
{
    Scalar sum{};
    int carry = 0;
    for (int i = 31; i >= 0; --i) {
        int t = int(a[std::size_t(i)]) + int(b[std::size_t(i)]) + carry;
        sum[std::size_t(i)] = std::uint8_t(t & 0xFF);
        carry = t >> 8;
    }
    // The sum is below 2n, so one subtraction is enough. A carry means the true sum is at least
    // 2^256 and thus above n, even if the 32 bytes left look small. For (n-1) + (n-1) the carry is
    // set and the wrapped subtraction leaves n-2.
    if (carry || notBelowOrder(sum))
        subtractOrder(sum);
    return sum;
}

const QString &notAPoint()
{
    static const QString t = QStringLiteral("that is not a point on this curve");
    return t;
}

// SEC 1 point decoding. The single byte 00 is the point at infinity; every other refusal comes
// from the curve library itself.
secp256k1_pubkey decodePoint(ByteView bytes)
{
    if (bytes.size() == 1 && bytes[0] == 0)
        throw StealthException(notAPoint());
    secp256k1_pubkey pub;
    // The emptiness check comes first so that the library is not handed the data pointer of an
    // empty view. This error is a different type from the one for the point at infinity, and
    // MetaAddress::decode depends on the difference.
    if (bytes.empty() || !secp256k1_ec_pubkey_parse(secp256k1Context(), &pub, bytes.data(), bytes.size()))
        throw CurvePointError(QStringLiteral("invalid secp256k1 point encoding"));
    return pub;
}

// Stricter than decodePoint, which leaves length and prefix to the library and so also takes the
// 65-byte uncompressed form. Stored keys must be compressed because the text forms have a fixed 66
// hex digits for each. The decoded point is dropped; only the refusal matters.
void requireOnCurve(ByteView bytes)
{
    if (bytes.size() != 33 || (bytes[0] != 2 && bytes[0] != 3))
        throw StealthException(QStringLiteral("a key in a private address is 33 bytes"));
    decodePoint(bytes);
}

Bytes compressed(const secp256k1_pubkey &pub)
{
    Bytes out(33);
    std::size_t size = out.size();
    secp256k1_ec_pubkey_serialize(secp256k1Context(), out.data(), &size, &pub, SECP256K1_EC_COMPRESSED);
    return out;
}

// The library refuses 0 and values from n upward. For a sum from addMod, which is already below n,
// none therefore means exactly zero.
std::optional<secp256k1_pubkey> publicOf(const Scalar &k)
{
    secp256k1_pubkey pub;
    if (!secp256k1_ec_pubkey_create(secp256k1Context(), &pub, k.data()))
        return std::nullopt;
    return pub;
}

// The shared secret s of a shared point P: keccak256 of x (own scheme) or of the compressed P.
Hash256 sharedSecret(const secp256k1_pubkey &point, StealthSchema schema)
{
    std::array<std::uint8_t, 33> c{};
    std::size_t size = c.size();
    secp256k1_ec_pubkey_serialize(secp256k1Context(), c.data(), &size, &point, SECP256K1_EC_COMPRESSED);
    // The own scheme skips the leading 02 or 03 byte and hashes the 32 bytes of x alone; the other
    // scheme hashes all 33. The same keys thus give different secrets, tags and addresses under
    // the two schemes.
    const Hash256 s = schema == StealthSchema::quenmark ? keccak256Raw(ByteView(c).subspan(1))
                                                        : keccak256Raw(ByteView(c));
    wipe(c.data(), c.size());
    return s;
}

// s of an ephemeral key and a view scalar: none when the product cannot be formed (the key is
// no point, or the scalar is no valid key). Decoding refusals are thrown, as decodePoint does.
std::optional<Hash256> sharedSecretFor(ByteView ephemeral, ByteView viewScalar, StealthSchema schema)
{
    secp256k1_pubkey point = decodePoint(ephemeral);
    // tweak_mul replaces point with viewScalar * point in place, so from here on it holds the
    // shared point and no longer the ephemeral key.
    if (viewScalar.size() != 32 || !secp256k1_ec_pubkey_tweak_mul(secp256k1Context(), &point, viewScalar.data()))
        return std::nullopt;
    return sharedSecret(point, schema);
}

// The address of a public point under the scheme.
QString addressOf(const secp256k1_pubkey &point, StealthSchema schema)
{
    std::array<std::uint8_t, 65> u{};
    std::size_t size = u.size();
    secp256k1_ec_pubkey_serialize(secp256k1Context(), u.data(), &size, &point, SECP256K1_EC_UNCOMPRESSED);
    Keccak256 k;
    // The domain bytes go in before the point, so one point has different addresses under the two
    // schemes. A lookup with the wrong schema finds nothing.
    if (schema == StealthSchema::quenmark)
        k.update(WalletKey::addressDomain());
    // Drops the 04 prefix and hashes the 64 bytes of x and y; the last 20 of the 32 hash bytes
    // become the 40 hex digits of the address.
    k.update(ByteView(u).subspan(1));
    const Hash256 h = k.finish();
    return QStringLiteral("0x") + bytesToHex(ByteView(h).subspan(12));
}

// A hash can be n or more, while the library takes only tweaks below n, so payer and owner both
// reduce it here. A hash of n + 5 becomes 5.
Scalar asScalar(const Hash256 &h)
{
    Scalar s;
    std::memcpy(s.data(), h.data(), 32);
    reduce(s);
    return s;
}

// Draws again when the value is 0 or not below n rather than reducing it, which keeps the valid
// scalars equally likely.
SecretBytes randomScalar()
{
    for (;;) {
        SecretBytes r = RandomSource::current().secretBytes(32);
        if (isValidPrivateKey(r))
            return r;
    }
}

// Always adds four bytes, so a field's width never depends on its value: 258 gives 0, 0, 1, 2.
// Higher bits are cut off, so -1 gives four FF bytes and 2^32 + 1 gives the same bytes as 1.
void appendBigEndian32(Bytes &out, std::int64_t value)
{
    const auto v = static_cast<std::uint32_t>(static_cast<std::uint64_t>(value));
    out.push_back(std::uint8_t(v >> 24));
    out.push_back(std::uint8_t(v >> 16));
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

// Wipes a temporary buffer that held secret material.
struct WipedBytes {
    Bytes b;
    ~WipedBytes() { wipe(b.data(), b.size()); }
};

} // namespace

QString toString(StealthSchema schema)
{
    return schema == StealthSchema::quenmark ? QStringLiteral("StealthSchema.quenmark")
                                             : QStringLiteral("StealthSchema.erc5564");
}

// ---- hash to scalar ----------------------------------------------------------------------------

SecretBytes _afgeleideSchaal(std::string_view label, ByteView data, const QString &exhausted)
{
    WipedBytes input;
    // Reserves the full length, counter byte included, so the vector does not move while it grows
    // and leave an unwiped copy of the data behind.
    input.b.reserve(label.size() + data.size() + 1);
    input.b.insert(input.b.end(), label.begin(), label.end());
    input.b.insert(input.b.end(), data.begin(), data.end());
    input.b.push_back(0);
    for (int i = 0; i < 256; ++i) {
        // Only the last byte changes between rounds. Counter 0 nearly always succeeds: the next
        // one is tried only if the hash is exactly 0 or n. Label, data and counter order are part
        // of the result, so changing them changes the derived keys.
        input.b.back() = std::uint8_t(i);
        Hash256 h = keccak256Raw(input.b);
        SecretScalar x;
        std::memcpy(x.v.data(), h.data(), 32);
        wipe(h.data(), h.size());
        reduce(x.v);
        if (!isZero(x.v))
            return SecretBytes(ByteView(x.v));
    }
    throw StealthException(exhausted);
}

// ---- meta-address ------------------------------------------------------------------------------

QString MetaAddress::encode() const
{
    return QStringLiteral("qmkm1") + bytesToHex(_spend) + bytesToHex(_view);
}

MetaAddress MetaAddress::decode(const QString &text)
{
    const QString t = text.trimmed().toLower();
    if (!t.startsWith(QLatin1String("qmkm1")))
        throw StealthException(QString::fromUtf8("that is not a private address (expected qmkm1\u2026)"));
    const QString rest = t.mid(5);
    // Two compressed keys take 2 * 66 = 132 hex digits after the five-character prefix; the split
    // at 66 below relies on this check.
    if (rest.size() != 132)
        throw StealthException(QStringLiteral("a private address is two 33-byte keys"));
    try {
        Bytes spend = hexToBytes(rest.left(66));
        Bytes view = hexToBytes(rest.mid(66));
        requireOnCurve(spend);
        requireOnCurve(view);
        return MetaAddress(std::move(spend), std::move(view));
    } catch (const StealthException &) {
        // Refusals that already carry a text for the user pass unchanged. Other standard
        // exceptions, such as the CurvePointError of a well-formed key that is off the curve, get
        // the general text below.
        throw;
    } catch (const std::exception &) {
        throw StealthException(QStringLiteral("this private address cannot be read"));
    }
}

QString MetaAddress::encodeErc5564() const
{
    return QStringLiteral("st:quenmark:0x") + bytesToHex(_spend) + bytesToHex(_view);
}

MetaAddress MetaAddress::fromErc5564(const QString &text)
{
    QString t = text.trimmed().toLower();
    if (t.startsWith(QLatin1String("st:"))) {
        // The text must have exactly three parts, and the middle one, the chain name, is not
        // looked at: st:abc:0x… reads the same as st:quenmark:0x….
        const QStringList pieces = t.split(QLatin1Char(':'));
        if (pieces.size() != 3)
            throw StealthException(QStringLiteral("expected st:<chain>:0x<keys>"));
        t = pieces[2];
    }
    if (t.startsWith(QLatin1String("0x")))
        t.remove(0, 2);
    // Runs after the prefix is gone, so 66 counts key digits alone. Doubling the text makes the
    // single key serve as both spend and view.
    if (t.size() == 66)
        t = t + t;
    const bool hex = t.size() == 132 && isHexDigits(t);
    if (!hex)
        throw StealthException(QStringLiteral("a stealth meta-address is two 33-byte keys"));
    Bytes spend = hexToBytes(t.left(66));
    Bytes view = hexToBytes(t.mid(66));
    requireOnCurve(spend);
    requireOnCurve(view);
    return MetaAddress(std::move(spend), std::move(view));
}

Bytes MetaAddress::erc6538Bytes() const
{
    return concat({_spend, _view});
}

QString StealthPayment::ephemeralHex() const
{
    return QStringLiteral("0x") + bytesToHex(ephemeral);
}

// ---- keys --------------------------------------------------------------------------------------

StealthKeys StealthKeys::fromSeed(ByteView seed, std::uint32_t account)
{
    return fromMaster(HdNode::fromSeed(seed), account);
}

StealthKeys StealthKeys::fromMaster(const HdNode &master, std::uint32_t account)
{
    SecretBytes spend = master.derivePath(quenmarkPath(account)).key();
    // Account 3 has its view key at m/44'/7979'/0'/2/3 and its spend key on a separate branch.
    // Changing either path changes the meta-address, and payments to the old one are no longer
    // recognised.
    SecretBytes view = master.derivePath(QStringLiteral("m/44'/7979'/0'/2/") + QString::number(account)).key();
    return StealthKeys(std::move(spend), std::move(view));
}

StealthKeys StealthKeys::fromKey(ByteView key)
{
    if (key.size() != 32)
        throw StealthException(QStringLiteral("a key is thirty-two bytes"));
    // The view scalar follows from the key alone, so importing the same key again gives the same
    // meta-address and finds the same payments.
    return StealthKeys(SecretBytes(key), _afgeleideSchaal(stealth_labels::imported, key));
}

MetaAddress StealthKeys::metaAddress() const
{
    // The constructor takes scalars unchecked, so wrong lengths and out-of-range values show up
    // here as FormatError.
    auto point = [](const SecretBytes &k) {
        if (k.size() != 32)
            throw FormatError(QStringLiteral("not a valid private key"));
        secp256k1_pubkey pub;
        if (!secp256k1_ec_pubkey_create(secp256k1Context(), &pub, k.data()))
            throw FormatError(QStringLiteral("not a valid private key"));
        return compressed(pub);
    };
    return MetaAddress(point(_spend), point(_view));
}

std::optional<QString> StealthKeys::recognise(ByteView ephemeral, int viewTag, StealthSchema schema) const
{
    // The tag check comes before the spend side: a foreign announcement costs one decoding, one
    // multiplication and one hash.
    std::optional<Hash256> s;
    // Malformed announcements are ordinary input for a scan, so decoding errors become none here,
    // whereas keyFor lets them through.
    try {
        s = sharedSecretFor(ephemeral, _view, schema);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    // The tag is the first byte of s before reduction, as createStealthPayment sets it. One
    // foreign announcement in about 256 passes by chance and still yields an address, which is why
    // the caller must compare it with the announced one.
    if (!s || int((*s)[0]) != viewTag)
        return std::nullopt;
    if (_spend.size() != 32)
        return std::nullopt;
    SecretScalar spend;
    std::memcpy(spend.v.data(), _spend.data(), 32);
    reduce(spend.v);
    SecretScalar k;
    // (spend + s)·G equals spend·G + s·G, so this scalar leads to the same point the payer built
    // from the public spend key.
    k.v = addMod(spend.v, asScalar(*s));
    wipe(s->data(), s->size());
    const auto point = publicOf(k.v);
    if (!point)
        return std::nullopt;
    return addressOf(*point, schema);
}

WalletKey StealthKeys::keyFor(ByteView ephemeral, StealthSchema schema) const
{
    // Unlike recognise, this takes no view tag and does not test whether the payment is meant for
    // these keys: a foreign ephemeral key gives a valid but unrelated key. Call it for payments
    // already recognised, with the same schema.
    std::optional<Hash256> s = sharedSecretFor(ephemeral, _view, schema);
    if (!s || _spend.size() != 32)
        throw FormatError(QStringLiteral("not a valid private key"));
    SecretScalar spend;
    std::memcpy(spend.v.data(), _spend.data(), 32);
    reduce(spend.v);
    SecretScalar k;
    k.v = addMod(spend.v, asScalar(*s));
    wipe(s->data(), s->size());
    // Happens only when s is the negative of the spend scalar mod n. createStealthPayment refuses
    // the same case, as the sum there is the point at infinity.
    if (isZero(k.v))
        throw StealthException(QStringLiteral("this payment produced an unusable key"));
    return WalletKey(SecretBytes(ByteView(k.v)));
}

// ---- payments ----------------------------------------------------------------------------------

StealthPayment createStealthPayment(const MetaAddress &to, const std::optional<SecretBytes> &ephemeral,
                                    StealthSchema schema)
{
    const SecretBytes r = ephemeral ? *ephemeral : randomScalar();
    // A scalar given by the caller gets the same check as a random one. Giving the same one again
    // for the same recipient and schema repeats the one-time address.
    if (r.size() != 32 || !isValidPrivateKey(r))
        throw FormatError(QStringLiteral("not a valid private key"));

    secp256k1_pubkey R;
    if (!secp256k1_ec_pubkey_create(secp256k1Context(), &R, r.data()))
        throw FormatError(QStringLiteral("not a valid private key"));

    // A meta-address built through the public constructor has not been checked, so its keys may
    // still be refused here and at the spend key below.
    secp256k1_pubkey shared = decodePoint(to.view());
    if (!secp256k1_ec_pubkey_tweak_mul(secp256k1Context(), &shared, r.data()))
        throw FormatError(QStringLiteral("not a valid private key"));
    Hash256 s = sharedSecret(shared, schema);

    secp256k1_pubkey oneTime = decodePoint(to.spend());
    const Scalar tweak = asScalar(s);
    const bool ok = secp256k1_ec_pubkey_tweak_add(secp256k1Context(), &oneTime, tweak.data()) == 1;
    // The tag must be read before the wipe, which clears s; the tweak is a separate copy.
    const int tag = s[0];
    wipe(s.data(), s.size());
    if (!ok)
        throw StealthException(QStringLiteral("this payment produced an unusable key"));

    StealthPayment p;
    p.address = addressOf(oneTime, schema);
    p.ephemeral = compressed(R);
    p.viewTag = tag;
    return p;
}

// The fixed four-byte fields keep account and j apart: account 1 with j 2 ends in 0, 0, 0, 1, 0,
// 0, 0, 2. The same seed, account and j give the same scalar, so the address can be rebuilt
// without a stored ephemeral key.
SecretBytes selfPaymentEphemeral(ByteView seed, std::int64_t account, std::int64_t j)
{
    WipedBytes data;
    data.b.assign(seed.begin(), seed.end());
    appendBigEndian32(data.b, account);
    appendBigEndian32(data.b, j);
    return _afgeleideSchaal(stealth_labels::self, data.b, QStringLiteral("no usable scalar for this self-payment"));
}

// The seed only determines the ephemeral scalar; the recipient is whatever keys holds. Finding the
// payment again therefore needs the same keys as well as the same seed, account and j.
StealthPayment selfPayment(ByteView seed, const StealthKeys &keys, std::int64_t account, std::int64_t j)
{
    return createStealthPayment(keys.metaAddress(), selfPaymentEphemeral(seed, account, j));
}

// An imported key has no account, so only j follows it. The separate label keeps these scalars
// apart from the view scalar that fromKey derives from the same key.
SecretBytes selfPaymentEphemeralFromKey(ByteView key, std::int64_t j)
{
    WipedBytes data;
    data.b.assign(key.begin(), key.end());
    appendBigEndian32(data.b, j);
    return _afgeleideSchaal(stealth_labels::selfImported, data.b);
}

StealthPayment selfPaymentFromKey(const StealthKeys &keys, std::int64_t j)
{
    // Uses the spend key as the hash input, so the imported key alone is enough to rebuild the
    // whole series.
    return createStealthPayment(keys.metaAddress(), selfPaymentEphemeralFromKey(keys.spend(), j));
}

} // namespace qm

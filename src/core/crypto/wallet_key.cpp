/*
 * Derives addresses from a secp256k1 private key and signs transactions and text claims with it.
 * The WalletKey constructor validates the key and computes the public key and own address once;
 * the other methods read those results. Both signing methods build their exact bytes, hash them
 * and go through _sign, which recovers the address from each new signature and returns it only if
 * that is the key's own. The bytes hashed ahead of the public key decide which kind of address
 * comes out. The library calls share one context, created on first use.
 */
#include "crypto/wallet_key.h"

#include "crypto/keccak.h"
#include "crypto/qm_address.h"
#include "platform/random_source.h"

#include <QtGlobal>

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <array>
#include <cstring>

namespace qm {

namespace {

constexpr const char *kNotRecovering = "signature does not recover to this address";

// Hashes the domain, then the 64 key bytes, and keeps the last 20 of the 32 hash bytes: 40 hex
// digits after "0x". An empty domain adds nothing to the hash.
QString addressOfKey(ByteView domain, ByteView pub64)
{
    Keccak256 k;
    k.update(domain);
    k.update(pub64);
    const Hash256 h = k.finish();
    return QStringLiteral("0x") + bytesToHex(ByteView(h).subspan(12));
}

// The uncompressed form is 65 bytes, a 0x04 marker followed by x and y; the marker is dropped
// because addresses hash only the coordinates.
Bytes serialize64(const secp256k1_pubkey &pub)
{
    std::array<std::uint8_t, 65> out{};
    std::size_t size = out.size();
    secp256k1_ec_pubkey_serialize(secp256k1Context(), out.data(), &size, &pub, SECP256K1_EC_UNCOMPRESSED);
    return Bytes(out.begin() + 1, out.end());
}

// RLP has no form for a negative number, so such a field must be stopped before encoding.
void requireNotNegative(const BigInt &v)
{
    if (v < 0)
        throw RangeError(QStringLiteral("a transaction field is negative"));
}

} // namespace

// ---- curve -------------------------------------------------------------------------------------

const BigInt &secp256k1Order()
{
    // SEC 2, section 2.4.1.
    static const BigInt n("0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141");
    return n;
}

const secp256k1_context_struct *secp256k1Context()
{
    // Built once, even if several threads arrive together, and kept until the process ends. The
    // seed comes from the system source, not the current one, so a replaced source does not lose
    // bytes to it.
    static const secp256k1_context *ctx = [] {
        secp256k1_context *c = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
        SecretBytes seed = RandomSource::system().secretBytes(32);
        // Blinding only protects against side channels; a failure leaves a working context.
        if (!secp256k1_context_randomize(c, seed.data()))
            qWarning("secp256k1: context blinding failed");
        return c;
    }();
    return ctx;
}

bool isValidPrivateKey(ByteView bytes)
{
    // Leading zero bytes are skipped, so a 33-byte form with a zero in front passes and a shorter
    // key is padded on the left. All zeros leave no significant byte and are refused.
    std::size_t i = 0;
    while (i < bytes.size() && bytes[i] == 0)
        ++i;
    const std::size_t significant = bytes.size() - i;
    if (significant == 0 || significant > 32)
        return false;
    std::array<std::uint8_t, 32> padded{};
    std::memcpy(padded.data() + (32 - significant), bytes.data() + i, significant);
    const bool ok = secp256k1_ec_seckey_verify(secp256k1Context(), padded.data()) == 1;
    // The padded array is a second copy of the private key and is cleared before the stack space
    // is reused.
    wipe(padded.data(), padded.size());
    return ok;
}

// ---- RLP ---------------------------------------------------------------------------------------

namespace rlp {

namespace {
void appendHeader(Bytes &out, std::size_t length, std::uint8_t shortBase, std::uint8_t longBase)
{
    // Up to 55 the length fits in the first byte: 20 bytes give 0x94. Beyond that the first byte
    // tells how many length bytes follow: 200 gives B8 C8, 1024 gives B9 04 00.
    if (length <= 55) {
        out.push_back(std::uint8_t(shortBase + length));
        return;
    }
    const Bytes len = bigToBytes(BigInt(length));
    out.push_back(std::uint8_t(longBase + len.size()));
    out.insert(out.end(), len.begin(), len.end());
}
} // namespace

void appendBytes(Bytes &out, ByteView bytes)
{
    // A single byte below 0x80 is its own encoding, while 0x80 itself needs a header and becomes
    // 81 80.
    if (bytes.size() == 1 && bytes[0] < 0x80) {
        out.push_back(bytes[0]);
        return;
    }
    appendHeader(out, bytes.size(), 0x80, 0xb7);
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void appendInt(Bytes &out, const BigInt &value)
{
    // RLP wants integers big-endian without leading zeros, and zero as the empty string (0x80), so
    // this depends on bigToBytes giving that form.
    appendBytes(out, bigToBytes(value));
}

Bytes list(ByteView payload)
{
    Bytes out;
    // Nine bytes is the longest header: one prefix and up to eight length bytes.
    out.reserve(payload.size() + 9);
    appendHeader(out, payload.size(), 0xc0, 0xf7);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

} // namespace rlp

// ---- recovery ----------------------------------------------------------------------------------

std::optional<QString> _recoverAddress(ByteView hash32, const BigInt &r, const BigInt &s, int recoveryId)
{
    return _recoverAddress(hash32, r, s, recoveryId, WalletKey::addressDomain());
}

std::optional<QString> _recoverAddress(ByteView hash32, const BigInt &r, const BigInt &s, int recoveryId,
                                       ByteView domain)
{
    // An exception on the way counts as no address, so callers have a single failure case to
    // handle.
    try {
        const BigInt &n = secp256k1Order();
        if (hash32.size() != 32 || r <= 0 || r >= n || s <= 0 || s >= n)
            return std::nullopt;
        // R has x = r (never r + n) and the y parity of the id's low bit; libsecp256k1 then
        // computes Q = r^-1 (s R - e G) and refuses a missing R or a Q at infinity.
        std::array<std::uint8_t, 64> compact{};
        const Bytes rb = padTo32(r), sb = padTo32(s);
        std::memcpy(compact.data(), rb.data(), 32);
        std::memcpy(compact.data() + 32, sb.data(), 32);
        secp256k1_ecdsa_recoverable_signature sig;
        if (!secp256k1_ecdsa_recoverable_signature_parse_compact(secp256k1Context(), &sig, compact.data(),
                                                                 recoveryId & 1))
            return std::nullopt;
        secp256k1_pubkey q;
        if (!secp256k1_ecdsa_recover(secp256k1Context(), &q, &sig, hash32.data()))
            return std::nullopt;
        return addressOfKey(domain, serialize64(q));
    } catch (...) {
        return std::nullopt;
    }
}

// ---- WalletKey ---------------------------------------------------------------------------------

WalletKey::WalletKey(SecretBytes key) : _key(std::move(key))
{
    // The length is tested separately because isValidPrivateKey also accepts shorter and
    // zero-padded keys, while the library reads exactly 32 bytes.
    if (_key.size() != 32 || !isValidPrivateKey(_key.view()))
        throw FormatError(QStringLiteral("not a valid private key"));
    secp256k1_pubkey pub;
    if (!secp256k1_ec_pubkey_create(secp256k1Context(), &pub, _key.data()))
        throw FormatError(QStringLiteral("not a valid private key"));
    _pub64 = serialize64(pub);
    _ownAddress = addressOfKey(addressDomain(), _pub64);
}

WalletKey WalletKey::generate()
{
    // A draw is refused only when it is zero or not below the group order, a chance of roughly 1
    // in 2^128, so the first one practically always serves.
    for (;;) {
        SecretBytes candidate = RandomSource::current().secretBytes(32);
        if (isValidPrivateKey(candidate.view()))
            return WalletKey(std::move(candidate));
    }
}

const Bytes &WalletKey::addressDomain()
{
    // Own-chain addresses depend on these exact bytes; changing them would give each existing key
    // a different address.
    static const Bytes domain = asBytes("quenmark/address/v1");
    return domain;
}

Bytes WalletKey::publicKey33() const
{
    Bytes out(33);
    // The compressed form starts with 02 for an even y and 03 for an odd one. The last byte of y
    // holds the parity: 0x7b is odd and gives 03.
    out[0] = std::uint8_t(0x02 | (_pub64[63] & 1));
    std::memcpy(out.data() + 1, _pub64.data(), 32);
    return out;
}

QString WalletKey::_adresMet(ByteView domain) const
{
    return addressOfKey(domain, _pub64);
}

QString WalletKey::ethereumAddress() const
{
    return _adresMet(ByteView{});
}

QString WalletKey::address() const
{
    return _ownAddress;
}

QString WalletKey::displayAddress() const
{
    return encodeAddress(decodeAddress(_ownAddress));
}

SecretString WalletKey::hex() const
{
    return SecretString(bytesToHexStd(_key.view()));
}

// Fills from the last byte backwards, so 0x1234 ends in 12 34 after thirty zero bytes. Bits above
// 256 would be dropped.
Bytes WalletKey::_links32(const BigInt &v)
{
    Bytes out(32, 0);
    BigInt rest = v;
    for (int i = 31; i >= 0 && rest > 0; --i) {
        out[std::size_t(i)] = static_cast<std::uint8_t>(rest & 0xff);
        rest >>= 8;
    }
    return out;
}

Signature WalletKey::_sign(ByteView hash32) const
{
    if (hash32.size() != 32)
        throw RangeError(QStringLiteral("a signed hash is 32 bytes"));
    secp256k1_ecdsa_recoverable_signature sig;
    // No nonce function given: libsecp256k1's default, RFC 6979 with HMAC-SHA256.
    if (!secp256k1_ecdsa_sign_recoverable(secp256k1Context(), &sig, hash32.data(), _key.data(), nullptr, nullptr))
        throw SigningError(QString::fromUtf8(kNotRecovering));
    std::array<std::uint8_t, 64> compact{};
    int libraryId = 0;
    secp256k1_ecdsa_recoverable_signature_serialize_compact(secp256k1Context(), compact.data(), &libraryId, &sig);

    Signature out;
    out.r = bytesToBigInt(ByteView(compact).first(32));
    out.s = bytesToBigInt(ByteView(compact).subspan(32));
    // libsecp256k1 already signs with low s; kept as the rule it is.
    const BigInt &n = secp256k1Order();
    // n - s is equally valid for the same hash but flips the parity needed for recovery, so the id
    // must be settled after this step.
    if (out.s > n - out.s)
        out.s = n - out.s;

    // The id is the one (0, then 1) whose recovered own-chain address is this key's. At most one
    // can match, so trying the library's id first gives the same answer with one recovery.
    const int first = libraryId & 1;
    for (int id : {first, 1 - first}) {
        const auto recovered = _recoverAddress(hash32, out.r, out.s, id);
        if (recovered && *recovered == _ownAddress) {
            out.recoveryId = id;
            return out;
        }
    }
    throw SigningError(QString::fromUtf8(kNotRecovering));
}

QString WalletKey::signTransaction(const LegacyTx &tx) const
{
    // A bad recipient fails here, before anything is signed.
    const Bytes to = tx.to ? decodeAddress(*tx.to) : Bytes{};
    for (const BigInt &v : {BigInt(tx.chainId), BigInt(tx.nonce), BigInt(tx.gasLimit), tx.value, tx.gasPrice})
        requireNotNegative(v);

    // The field order is fixed by the legacy transaction format and is part of what gets hashed.
    // The same bytes start both the unsigned and the signed list; a missing recipient is encoded
    // as an empty string.
    Bytes fields;
    rlp::appendInt(fields, tx.nonce);
    rlp::appendInt(fields, tx.gasPrice);
    rlp::appendInt(fields, tx.gasLimit);
    rlp::appendBytes(fields, to);
    rlp::appendInt(fields, tx.value);
    rlp::appendBytes(fields, tx.data);

    Bytes unsignedPayload = fields;
    // The chain id and two empty fields follow EIP-155: they enter the hash, so the signature does
    // not hold on a chain with another id.
    rlp::appendInt(unsignedPayload, tx.chainId);
    rlp::appendBytes(unsignedPayload, Bytes{});
    rlp::appendBytes(unsignedPayload, Bytes{});
    const Hash256 hash = keccak256Raw(rlp::list(unsignedPayload));
    const Signature sig = _sign(hash);

    Bytes signedPayload = std::move(fields);
    // Chain id 1 with recovery id 0 gives 37, and with id 1 gives 38. The sum is done in BigInt so
    // that a large chain id cannot overflow.
    rlp::appendInt(signedPayload, BigInt(tx.chainId) * 2 + 35 + sig.recoveryId);
    rlp::appendInt(signedPayload, sig.r);
    rlp::appendInt(signedPayload, sig.s);
    return QStringLiteral("0x") + bytesToHex(rlp::list(signedPayload));
}

QString WalletKey::signClaim(const QString &text) const
{
    const QByteArray message = text.toUtf8();
    // The literal is split because a hex escape takes in all hex digits that follow, and the E of
    // "Ethereum" is one.
    Bytes prefixed = asBytes("\x19" "Ethereum Signed Message:\n");
    // The length counts UTF-8 bytes, not characters, so "é" counts 2; a verifier must count the
    // same way to reach the same hash.
    const std::string length = std::to_string(message.size());
    prefixed.insert(prefixed.end(), length.begin(), length.end());
    prefixed.insert(prefixed.end(), message.begin(), message.end());
    const Signature sig = _sign(keccak256Raw(prefixed));

    // Here r and s keep their full 32 bytes, leading zeros included, unlike in a transaction; with
    // the last byte, 27 or 28, the signature is always 65 bytes.
    Bytes out = _links32(sig.r);
    const Bytes s = _links32(sig.s);
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(std::uint8_t(27 + sig.recoveryId));
    return QStringLiteral("0x") + bytesToHex(out);
}

} // namespace qm

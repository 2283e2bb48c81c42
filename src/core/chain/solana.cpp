/*
 * Derives Solana keys from a wallet seed and computes account addresses without asking a node.
 * Keys go from _wortel() through one _kind() per path index, and OpenSSL makes the public key from
 * the result. Derived addresses come from afgeleidAdres(), which hashes seeds with a falling bump
 * until opDeCurve() rejects the hash; metadataAdres() and tokenRekening() supply its seeds.
 * leesMetadata() stands apart and reads two length-prefixed texts from account bytes.
 */
#include "chain/solana.h"

#include "chain/bitcoin_wire.h"

#include <openssl/evp.h>

#include <QByteArray>

#include <array>
#include <memory>
#include <stdexcept>

namespace qm {

namespace {

SlipNode fromHmac(ByteView key, ByteView data)
{
    std::array<std::uint8_t, 64> out{};
    std::size_t size = 0;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA512", nullptr, key.data(), key.size(), data.data(), data.size(),
                   out.data(), out.size(), &size)
        || size != out.size())
        throw std::runtime_error("HMAC-SHA512 failed");
    // The left half becomes the key and the right half the chain code. The plain array that held
    // both is wiped before returning.
    SlipNode node{SecretBytes(ByteView(out).first(32)), SecretBytes(ByteView(out).subspan(32))};
    wipe(out.data(), out.size());
    return node;
}

const BigInt &fieldP()
{
    static const BigInt p = (BigInt(1) << 255) - 19;
    return p;
}

BigInt mod(const BigInt &a)
{
    // The remainder takes the sign of the dividend, so -1 gives -1 here and becomes p - 1 below.
    BigInt r = a % fieldP();
    if (r < 0)
        r += fieldP();
    return r;
}

// d = -121665 / 121666 mod p.
const BigInt &curveD()
{
    // The division is done by Fermat's little theorem: for a prime p, a^(p - 2) is the inverse of
    // a.
    static const BigInt d = mod(BigInt(-121665) * _macht(121666, fieldP() - 2, fieldP()));
    return d;
}

struct PkeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};

} // namespace

// ---- SLIP-0010 ---------------------------------------------------------------------------------------

SlipNode _wortel(ByteView seed) { return fromHmac(asBytes("ed25519 seed"), seed); }

SlipNode _kind(const SlipNode &parent, std::uint32_t index)
{
    // One zero byte, the 32-byte parent key and the index in 4 bytes, high byte first. Index 44
    // becomes 0x8000002C and is written as 80 00 00 2C.
    SecretBytes data(Bytes(37, 0));
    std::copy(parent.key.data(), parent.key.data() + 32, data.data() + 1);
    const std::uint32_t hardened = index | 0x80000000u;
    for (int i = 0; i < 4; ++i)
        data.data()[33 + i] = std::uint8_t(hardened >> (24 - 8 * i));
    return fromHmac(parent.chainCode, data);
}

SecretBytes solanaSeedKey(ByteView seed, const std::vector<std::uint32_t> &path)
{
    SlipNode node = _wortel(seed);
    for (std::uint32_t index : path)
        node = _kind(node, index);
    return node.key;
}

SecretBytes solanaPrivateKey(ByteView seed, std::uint32_t index)
{
    return solanaSeedKey(seed, {44, 501, index, 0});
}

Bytes ed25519PublicKey(ByteView privateSeed32)
{
    if (privateSeed32.size() != 32)
        throw ArgumentError(QStringLiteral("an Ed25519 private key is 32 bytes"));
    std::unique_ptr<EVP_PKEY, PkeyFree> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, privateSeed32.data(), privateSeed32.size()));
    if (!key)
        throw std::runtime_error("Ed25519 key could not be made");
    Bytes pub(32);
    std::size_t size = pub.size();
    if (!EVP_PKEY_get_raw_public_key(key.get(), pub.data(), &size) || size != 32)
        throw std::runtime_error("Ed25519 public key could not be read");
    return pub;
}

Bytes solanaPubkey(ByteView seed, std::uint32_t index) { return ed25519PublicKey(solanaPrivateKey(seed, index)); }

QString solanaAddress(ByteView seed, std::uint32_t index) { return base58Encode(solanaPubkey(seed, index)); }

Bytes solanaAdresBytes(const QString &text)
{
    Bytes bytes = base58Decode(text.trimmed());
    if (bytes.size() != 32)
        throw SolanaException(QStringLiteral("a Solana address is 32 bytes in base58"));
    return bytes;
}

// ---- curve test and derived addresses ----------------------------------------------------------------

BigInt _macht(BigInt base, BigInt exponent, const BigInt &modulus)
{
    return boost::multiprecision::powm(base, exponent, modulus);
}

bool opDeCurve(ByteView bytes)
{
    if (bytes.size() != 32)
        return false;
    Bytes copy(bytes.begin(), bytes.end());
    // The top bit of the last byte is the sign of x and no part of y. The rest is little-endian,
    // so the loop below starts at byte 31.
    copy[31] &= 0x7f;
    BigInt y = 0;
    for (int i = 31; i >= 0; --i)
        y = (y << 8) | copy[std::size_t(i)];
    const BigInt &p = fieldP();
    if (y >= p)
        return false;
    // The curve -x^2 + y^2 = 1 + d x^2 y^2 solved for x^2 gives (y^2 - 1) / (d y^2 + 1), which is
    // u / v.
    const BigInt y2 = y * y % p;
    const BigInt u = mod(y2 - 1);
    const BigInt v = mod(curveD() * y2 + 1);
    if (v == 0)
        return false;
    const BigInt x2 = u * _macht(v, p - 2, p) % p;
    // For y = 1 and y = p - 1, x is 0. Euler's criterion would give 0 and not 1 for this valid
    // point, so it is answered here.
    if (x2 == 0)
        return true;
    // Euler's criterion: x^2 has a square root exactly when it is a quadratic residue.
    return _macht(x2, (p - 1) / 2, p) == 1;
}

std::optional<QString> afgeleidAdres(const std::vector<Bytes> &seeds, const QString &programId)
{
    Bytes program;
    try {
        program = base58Decode(programId);
    } catch (const Base58Exception &) {
        return std::nullopt;
    }
    // The seeds are joined without separators, so their order and exact bytes decide the address.
    Bytes joined;
    for (const auto &s : seeds)
        joined.insert(joined.end(), s.begin(), s.end());
    const Bytes marker = asBytes("ProgramDerivedAddress");
    for (int bump = 255; bump >= 0; --bump) {
        const std::uint8_t n = std::uint8_t(bump);
        const Bytes h = sha256(concat({joined, ByteView(&n, 1), program, marker}));
        // An address off the curve is no public key, so no private key can sign for it. The first
        // such bump from 255 down is the one Solana programs expect.
        if (!opDeCurve(h))
            return base58Encode(h);
    }
    return std::nullopt;
}

std::optional<QString> metadataAdres(const QString &mint)
{
    try {
        const QString program = QString::fromLatin1(kMetadataProgramId);
        return afgeleidAdres({asBytes("metadata"), base58Decode(program), base58Decode(mint)}, program);
    } catch (const Base58Exception &) {
        return std::nullopt;
    }
}

std::optional<QString> tokenRekening(const QString &owner, const QString &mint)
{
    try {
        return afgeleidAdres({base58Decode(owner), base58Decode(QString::fromLatin1(kTokenProgramId)), base58Decode(mint)},
                             QString::fromLatin1(kAssociatedTokenProgramId));
    } catch (const Base58Exception &) {
        return std::nullopt;
    }
}

std::optional<TokenNaam> leesMetadata(ByteView data)
{
    std::size_t pos = 65;
    auto readText = [&]() -> std::optional<QString> {
        // The first test keeps the subtraction from wrapping below zero; the second makes sure the
        // 4 length bytes are there to read.
        if (pos > data.size() || data.size() - pos < 4)
            return std::nullopt;
        const std::int32_t length = std::int32_t(std::uint32_t(data[pos]) | std::uint32_t(data[pos + 1]) << 8
                                                 | std::uint32_t(data[pos + 2]) << 16
                                                 | std::uint32_t(data[pos + 3]) << 24);
        pos += 4;
        if (length < 0 || length > 200 || std::size_t(length) > data.size() - pos)
            return std::nullopt;
        QByteArray text;
        // Zero bytes are dropped from the text, but pos moves by the full length: a name of length
        // 32 puts the symbol's length field at 65 + 4 + 32 = 101.
        for (std::size_t i = 0; i < std::size_t(length); ++i)
            if (data[pos + i] != 0)
                text.append(char(data[pos + i]));
        pos += std::size_t(length);
        return QString::fromUtf8(text).trimmed();
    };
    const auto naam = readText();
    if (!naam)
        return std::nullopt;
    const auto symbool = readText();
    // An empty name is accepted, an empty symbol is not.
    if (!symbool || symbool->isEmpty())
        return std::nullopt;
    return TokenNaam{*naam, *symbool};
}

} // namespace qm

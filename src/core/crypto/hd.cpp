/*
 * Derives secp256k1 private keys down a BIP-32 tree. A seed is hashed into 64 bytes whose left
 * half becomes the master key and whose right half becomes the chain code. child() repeats that
 * split for one step, keyed by the parent's chain code, and derivePath() turns a text path into
 * indices and chains child() over them. A derivation returns a new node and leaves its parent as
 * it was.
 */
#include "crypto/hd.h"

#include <QStringList>

#include <openssl/evp.h>
#include <secp256k1.h>

#include <array>
#include <optional>
#include <stdexcept>
#include <vector>

namespace qm {

namespace {

using Hmac512 = std::array<std::uint8_t, 64>;

Hmac512 hmacSha512(ByteView key, ByteView data)
{
    Hmac512 out{};
    std::size_t size = 0;
    // The reported size is checked too, because callers cut the result at byte 32 and need both
    // halves complete.
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA512", nullptr, key.data(), key.size(), data.data(), data.size(),
                   out.data(), out.size(), &size)
        || size != out.size())
        throw std::runtime_error("HMAC-SHA512 failed");
    return out;
}

// A path step: digits only, 0 ... 2^31 - 1; none otherwise.
std::optional<std::uint32_t> stepValue(QStringView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c.unicode() - u'0');
        // Testing after every digit keeps value below 2^31 before the next multiplication, so a
        // text of any length cannot overflow the 64-bit sum. "2147483647" passes and "2147483648"
        // is refused.
        if (value >= kHardened)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace

HdNode HdNode::fromSeed(ByteView seed)
{
    if (seed.size() < 16 || seed.size() > 64)
        throw HdException(QStringLiteral("a seed is between 16 and 64 bytes"));
    static const Bytes bitcoinSeed = asBytes("Bitcoin seed");
    Hmac512 i = hmacSha512(bitcoinSeed, seed);
    SecretBytes key(ByteView(i.data(), 32));
    SecretBytes chainCode(ByteView(i.data() + 32, 32));
    // Both halves must be in their SecretBytes before this clears the buffer they came from.
    wipe(i.data(), i.size());
    if (secp256k1_ec_seckey_verify(secp256k1Context(), key.data()) != 1)
        throw HdException(QStringLiteral("this seed does not produce a usable key"));
    return HdNode(std::move(key), std::move(chainCode));
}

HdNode HdNode::child(std::uint32_t index) const
{
    // Counted in 64 bits so that stepping past 0xFFFFFFFF is noticed below instead of wrapping
    // round to index 0.
    std::uint64_t next = index;
    for (;;) {
        if (next > 0xFFFFFFFFu) // no index left to skip to (odds about 2^-127)
            throw HdException(QStringLiteral("this seed does not produce a usable key"));
        const auto current = static_cast<std::uint32_t>(next);

        // The HMAC message is 33 bytes of key and 4 of index: a zero byte and the private key for
        // a hardened child, the compressed public key otherwise.
        std::array<std::uint8_t, 37> data{};
        if (current >= kHardened) {
            data[0] = 0x00;
            std::copy(_key.view().begin(), _key.view().end(), data.begin() + 1);
        } else {
            const Bytes pub = publicKey();
            std::copy(pub.begin(), pub.end(), data.begin());
        }
        // The index goes in big-endian: step 44' is 0x8000002C and gives the bytes 80 00 00 2C.
        data[33] = static_cast<std::uint8_t>(current >> 24);
        data[34] = static_cast<std::uint8_t>(current >> 16);
        data[35] = static_cast<std::uint8_t>(current >> 8);
        data[36] = static_cast<std::uint8_t>(current);

        Hmac512 i = hmacSha512(_chainCode, data);
        wipe(data.data(), data.size());

        // (IL + key) mod n; libsecp256k1 refuses IL >= n and a sum of zero, the two cases in which
        // BIP-32 moves on to the next index.
        SecretBytes childKey(_key);
        // Adds the first 32 bytes of i to the copy of the parent's key in place, so it has to run
        // before i is wiped.
        const bool valid = secp256k1_ec_seckey_tweak_add(secp256k1Context(), childKey.data(), i.data()) == 1;
        SecretBytes childChain(ByteView(i.data() + 32, 32));
        wipe(i.data(), i.size());
        if (valid)
            return HdNode(std::move(childKey), std::move(childChain));
        ++next;
    }
}

HdNode HdNode::derivePath(const QString &path) const
{
    const QStringList pieces = path.split(u'/');
    // An empty path splits into one empty piece, so first() has something to read and the path is
    // refused here.
    if (pieces.first() != u"m")
        throw HdException(QStringLiteral("a path starts at the root: m/…"));

    // Every step is read before any derivation, so a refused step derives nothing.
    std::vector<std::uint32_t> indices;
    indices.reserve(static_cast<std::size_t>(pieces.size()));
    for (qsizetype p = 1; p < pieces.size(); ++p) {
        const QString &piece = pieces[p];
        const bool hardened = piece.endsWith(u'\'') || piece.endsWith(u'h');
        // The mark is cut off before the digits are read: "44'" gives 44 and then 0x8000002C. A
        // lone "'" or the empty piece after a trailing "/" has no digits and is refused.
        const auto value = stepValue(hardened ? QStringView(piece).chopped(1) : QStringView(piece));
        if (!value)
            throw HdException(QLatin1Char('"') + piece + QStringLiteral("\" is not a step in a path"));
        indices.push_back(hardened ? *value + kHardened : *value);
    }

    HdNode node = *this;
    for (std::uint32_t index : indices)
        node = node.child(index);
    return node;
}

Bytes HdNode::publicKey() const
{
    secp256k1_pubkey point;
    // fromSeed() and child() check a key before they build a node from it, so a failure here is a
    // broken invariant rather than bad input.
    if (secp256k1_ec_pubkey_create(secp256k1Context(), &point, _key.data()) != 1)
        throw std::logic_error("an HD node holds an invalid key");
    Bytes out(33);
    std::size_t size = out.size();
    secp256k1_ec_pubkey_serialize(secp256k1Context(), out.data(), &size, &point, SECP256K1_EC_COMPRESSED);
    return out;
}

// The last step is not hardened. An account of 2^31 or more still gives a text, but derivePath()
// refuses it.
QString quenmarkPath(std::uint32_t account)
{
    return QStringLiteral("m/44'/7979'/0'/0/") + QString::number(account);
}

} // namespace qm

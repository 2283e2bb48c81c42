/*
 * Seals one chat message to the holder of a view key and opens such a box again. Sealing agrees a
 * secret from a fresh scalar and the recipient's public view key, then hashes it under two labels
 * into the cipher key and the nonce. Opening multiplies the ephemeral point by the private view
 * key, which gives the same secret. Both directions go through _sharedFrom and _messageKey, so a
 * change to either, or to the key label, makes existing boxes unreadable.
 */
#include "crypto/sealed.h"

#include "crypto/chat_cipher.h"
#include "crypto/chat_identity.h"
#include "crypto/keccak.h"

namespace qm {

namespace {
// The nonce travels in clear at the front of the blob, so it must come from a different hash input
// than the key; with one shared label it would reveal the first 12 key bytes.
constexpr std::string_view kKeyLabel = "quenmark/chat/key/v1";
constexpr std::string_view kNonceLabel = "quenmark/chat/nonce/v1";

Hash256 labelled(std::string_view label, ByteView data)
{
    Keccak256 k;
    k.update(ByteView(reinterpret_cast<const std::uint8_t *>(label.data()), label.size()));
    k.update(data);
    return k.finish();
}

ByteView utf8View(const QByteArray &utf8)
{
    return ByteView(reinterpret_cast<const std::uint8_t *>(utf8.constData()), std::size_t(utf8.size()));
}
} // namespace

// Both sides reach the same x: seal computes r·V and open computes v·R, where V = v·G and R = r·G.
// A bad scalar and a bad point raise different errors, which open turns into none alike.
SecretBytes _sharedFrom(ByteView publicKey, ByteView scalar)
{
    if (scalar.size() != 32 || !isValidPrivateKey(scalar))
        throw FormatError(QStringLiteral("not a valid private key"));
    auto x = chat::ecdhX(publicKey, scalar);
    if (!x)
        throw SealedException(QStringLiteral("that is not a point on this curve"));
    Hash256 h = keccak256Raw(*x);
    SecretBytes out(ByteView(h.data(), h.size()));
    wipe(h.data(), h.size());
    return out;
}

SecretBytes _messageKey(ByteView shared)
{
    Hash256 h = labelled(kKeyLabel, shared);
    SecretBytes out(ByteView(h.data(), h.size()));
    wipe(h.data(), h.size());
    return out;
}

Bytes _nonceFrom(ByteView shared)
{
    const Hash256 h = labelled(kNonceLabel, shared);
    return Bytes(h.begin(), h.begin() + 12);
}

SecretBytes _padded(ByteView message)
{
    SecretBytes out{Bytes(kSealedPlainSize, 0)};
    // The length is big-endian: 300 bytes are stored as 1, 44. Only 3838 bytes fit behind it, a
    // limit that seal checks before it calls here.
    out.data()[0] = static_cast<std::uint8_t>(message.size() >> 8);
    out.data()[1] = static_cast<std::uint8_t>(message.size());
    std::copy(message.begin(), message.end(), out.data() + 2);
    return out;
}

std::optional<SecretBytes> _unpadded(ByteView plain)
{
    if (plain.size() != kSealedPlainSize)
        return std::nullopt;
    const std::size_t length = std::size_t(plain[0]) * 256 + plain[1];
    if (length < 1 || length > kSealedMaxMessage)
        return std::nullopt;
    return SecretBytes(plain.subspan(2, length));
}

SealedMessage seal(const MetaAddress &to, const QString &text, bool pad)
{
    QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty())
        throw SealedException(QStringLiteral("nothing to send"));
    // The limit holds without padding too, so an unpadded plaintext never has the 3840 bytes by
    // which open recognises the padded form.
    if (std::size_t(utf8.size()) > kSealedMaxMessage)
        throw SealedException(QStringLiteral("that message is too long for one transaction"));

    // Key and nonce both follow from s, so r must be new for each message: the same r to the same
    // recipient would repeat an AES-GCM key and nonce pair.
    const SecretBytes r = chat::randomScalar();
    const Bytes ephemeral = chat::publicOf(r);
    const SecretBytes s = _sharedFrom(to.view(), r);
    const SecretBytes key = _messageKey(s);
    const Bytes nonce = _nonceFrom(s);

    Bytes cipher;
    if (pad) {
        const SecretBytes plain = _padded(utf8View(utf8));
        cipher = chat::aesGcmSeal(key, nonce, plain);
    } else {
        cipher = chat::aesGcmSeal(key, nonce, utf8View(utf8));
    }
    wipe(utf8.data(), std::size_t(utf8.size()));

    Hash256 senderKey = keccak256Raw(concat({r.view(), ephemeral}));
    WalletKey sender{SecretBytes(ByteView(senderKey.data(), senderKey.size()))};
    wipe(senderKey.data(), senderKey.size());
    return SealedMessage{ephemeral, concat({nonce, cipher}), s[0], std::move(sender)};
}

std::optional<QString> open(const ChatIdentity &identity, ByteView ephemeral, ByteView blob,
                            std::optional<int> viewTag)
{
    try {
        if (blob.size() <= 12)
            return std::nullopt;
        // A point off the curve throws; the catch below reads that as "not for us".
        const SecretBytes s = _sharedFrom(ephemeral, identity.keys().view());
        // The tag is one byte, so about 255 of 256 foreign boxes end here, before the key is
        // derived.
        if (viewTag && *viewTag != s[0])
            return std::nullopt;
        const SecretBytes key = _messageKey(s);
        auto plain = chat::aesGcmOpen(key, blob.first(12), blob.subspan(12));
        if (!plain)
            return std::nullopt;
        std::optional<SecretBytes> message;
        if (plain->size() == kSealedPlainSize)
            message = _unpadded(*plain);
        else
            message = std::move(*plain);
        if (!message || message->empty())
            return std::nullopt;
        return chat::strictUtf8(*message);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace qm

/*
 * Encrypts data to a secp256k1 public key and decrypts it with the matching scalar. sealTo draws a
 * fresh scalar, multiplies the recipient's point by it, hashes the x coordinate together with a
 * domain string into an AES key, and puts the fresh scalar's public key in front of the
 * ciphertext. openWith repeats the multiplication from the other side and arrives at the same key.
 * Opening and decoding answer bad input with none, while sealing throws.
 */
#include "crypto/chat_cipher.h"

#include "crypto/keccak.h"
#include "crypto/wallet_key.h"
#include "platform/random_source.h"

#include <QStringDecoder>
#include <openssl/evp.h>
#include <secp256k1.h>
#include <secp256k1_ecdh.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace qm::chat {

namespace {
// Replaces the default hash step of secp256k1_ecdh, which would return a SHA-256 digest instead of
// the bare x coordinate. The y coordinate is dropped, so a point and its negation give the same
// output. The 1 reports success to the library.
int copyX(unsigned char *output, const unsigned char *x32, const unsigned char *, void *)
{
    std::memcpy(output, x32, 32);
    return 1;
}

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

constexpr int kTagSize = 16;
} // namespace

std::optional<SecretBytes> ecdhX(ByteView point, ByteView scalar)
{
    // The sizes must be checked here: the library gets the scalar as a bare pointer and reads 32
    // bytes from it, whatever the view holds.
    if (scalar.size() != 32 || (point.size() != 33 && point.size() != 65))
        return std::nullopt;
    secp256k1_pubkey pub;
    if (secp256k1_ec_pubkey_parse(secp256k1Context(), &pub, point.data(), point.size()) != 1)
        return std::nullopt;
    SecretBytes out{Bytes(32)};
    if (secp256k1_ecdh(secp256k1Context(), out.data(), &pub, scalar.data(), copyX, nullptr) != 1)
        return std::nullopt;
    return out;
}

SecretBytes randomScalar()
{
    // Drawing again keeps the result uniform over the valid range, where reducing modulo n would
    // favour some values. n is so close to 2^256 that a second round is extremely rare.
    for (;;) {
        SecretBytes s = RandomSource::current().secretBytes(32);
        if (secp256k1_ec_seckey_verify(secp256k1Context(), s.data()) == 1)
            return s;
    }
}

Bytes publicOf(ByteView scalar)
{
    secp256k1_pubkey pub;
    if (scalar.size() != 32 || secp256k1_ec_pubkey_create(secp256k1Context(), &pub, scalar.data()) != 1)
        throw FormatError(QStringLiteral("not a valid private key"));
    Bytes out(33);
    // Goes in as the room available and comes back as the number of bytes written.
    std::size_t size = out.size();
    secp256k1_ec_pubkey_serialize(secp256k1Context(), out.data(), &size, &pub, SECP256K1_EC_COMPRESSED);
    return out;
}

Bytes aesGcmSeal(ByteView key, ByteView nonce12, ByteView plain, ByteView aad)
{
    if (key.size() != 32 || nonce12.size() != 12)
        throw std::invalid_argument("AES-256-GCM needs a 32-byte key and a 12-byte nonce");
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    // GCM ciphertext is as long as its plaintext, so 5 bytes of plaintext give 21 bytes here, with
    // the tag at offset 5.
    Bytes out(plain.size() + kTagSize);
    int len = 0;
    int total = 0;
    // Associated data goes in with a null output pointer and has to precede the plaintext. It is
    // covered by the tag but does not appear in the result.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce12.data()) != 1
        || (!aad.empty() && EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), int(aad.size())) != 1)
        || EVP_EncryptUpdate(ctx.get(), out.data(), &len, plain.data(), int(plain.size())) != 1)
        throw std::runtime_error("AES-256-GCM failed");
    total = len;
    if (EVP_EncryptFinal_ex(ctx.get(), out.data() + total, &len) != 1)
        throw std::runtime_error("AES-256-GCM failed");
    total += len;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out.data() + total) != 1)
        throw std::runtime_error("AES-256-GCM failed");
    return out;
}

std::optional<SecretBytes> aesGcmOpen(ByteView key, ByteView nonce12, ByteView cipherAndTag, ByteView aad)
{
    if (key.size() != 32 || nonce12.size() != 12 || cipherAndTag.size() < std::size_t(kTagSize))
        return std::nullopt;
    const std::size_t bodySize = cipherAndTag.size() - kTagSize;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    SecretBytes plain{Bytes(bodySize)};
    Bytes tag(cipherAndTag.end() - kTagSize, cipherAndTag.end());
    int len = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce12.data()) != 1
        || (!aad.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(), int(aad.size())) != 1)
        || EVP_DecryptUpdate(ctx.get(), plain.data(), &len, cipherAndTag.data(), int(bodySize)) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1)
        return std::nullopt;
    int last = 0;
    // The decrypted bytes are already in `plain` by now, but only this call compares the tag, so
    // nothing may be returned before it succeeds.
    if (EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &last) != 1)
        return std::nullopt; // the tag did not verify: the plaintext is wiped with `plain`
    return plain;
}

namespace {
SecretBytes boxKey(ByteView x, std::string_view domain)
{
    // The domain keeps uses apart: the same x under two domains gives unrelated keys. The joined
    // buffer holds a copy of the shared secret, hence the wipe below.
    Bytes material = concat({asBytes(domain), x});
    SecretBytes key(keccak256(material));
    wipe(material.data(), material.size());
    return key;
}
} // namespace

Bytes sealTo(ByteView publicKey33, ByteView plain, std::string_view domain)
{
    const SecretBytes r = randomScalar();
    const Bytes big = publicOf(r);
    const std::optional<SecretBytes> x = ecdhX(publicKey33, r);
    if (!x)
        throw FormatError(QStringLiteral("not a public key"));
    const Bytes nonce = RandomSource::current().bytes(12);
    const Bytes sealed = aesGcmSeal(boxKey(*x, domain), nonce, plain, big);
    return concat({big, nonce, sealed});
}

std::optional<SecretBytes> openWith(ByteView scalar, ByteView box, std::string_view domain)
{
    // The smallest box, with an empty plaintext, is 33 + 12 + 16 = 61 bytes. This check also keeps
    // the slices below inside the box.
    if (box.size() < 33 + 12 + std::size_t(kTagSize))
        return std::nullopt;
    const ByteView big = box.first(33);
    // scalar·R equals r·P, because R = r·G and P = scalar·G, so this is the x that sealTo used.
    const std::optional<SecretBytes> x = ecdhX(big, scalar);
    if (!x)
        return std::nullopt;
    return aesGcmOpen(boxKey(*x, domain), box.subspan(33, 12), box.subspan(45), big);
}

std::optional<QString> strictUtf8(ByteView bytes)
{
    // Stateless: a sequence cut off at the end is an error, not something to wait for.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    // The declared type QString matters: decode() returns a lazy object, and the conversion to
    // QString is what runs the decoder. hasError() means something only after that.
    QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace qm::chat

/*
 * Computes HMAC-SHA256 and stretches a secret into key material of a chosen length. hkdf() first
 * condenses the input key under the salt into one 32-byte key, then expands that key with the
 * label. Both stages and the plain MAC go through hmacInto(), which writes exactly 32 bytes to a
 * buffer its caller supplies.
 */
#include "crypto/hkdf.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

namespace qm {

namespace {
constexpr std::size_t kHashSize = 32;

void hmacInto(ByteView key, ByteView data, std::uint8_t *out)
{
    std::size_t written = 0;
    // HMAC over an empty key is legal: EVP_Q_mac wants a non-null pointer all the same.
    static const std::uint8_t none = 0;
    const std::uint8_t *k = key.empty() ? &none : key.data();
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, k, key.size(), data.data(), data.size(), out,
                   kHashSize, &written)
        || written != kHashSize)
        throw std::runtime_error("HMAC-SHA256 failed");
}
} // namespace

Bytes hmacSha256(ByteView key, ByteView data)
{
    Bytes out(kHashSize);
    hmacInto(key, data, out.data());
    return out;
}

SecretBytes hkdfExtract(ByteView salt, ByteView inputKey)
{
    static const Bytes zeros(kHashSize, 0);
    SecretBytes prk{Bytes(kHashSize)};
    hmacInto(salt.empty() ? ByteView(zeros) : salt, inputKey, prk.data());
    return prk;
}

SecretBytes hkdfExpand(ByteView prk, ByteView info, std::size_t length)
{
    // The block counter is a single byte, so 255 blocks of 32 bytes, 8160 in all, is the most it
    // can number.
    if (length > 255 * kHashSize)
        throw ArgumentError(QStringLiteral("HKDF cannot expand beyond 255 blocks"));
    SecretBytes out{Bytes(length)};
    SecretBytes block;   // T(i-1) || info || i
    SecretBytes t;       // T(i)
    std::size_t filled = 0;
    for (unsigned i = 1; filled < length; ++i) {
        Bytes input;
        // Reserving the full size keeps the vector from reallocating and leaving copies of the
        // previous block behind in freed memory.
        input.reserve(t.size() + info.size() + 1);
        input.insert(input.end(), t.data(), t.data() + t.size());
        input.insert(input.end(), info.begin(), info.end());
        input.push_back(static_cast<std::uint8_t>(i));
        block = SecretBytes(std::move(input));
        // t may be replaced only now that block holds its old content, which chains each block to
        // the one before.
        t = SecretBytes{Bytes(kHashSize)};
        hmacInto(prk, block, t.data());
        // The last block may be cut: for 42 bytes the first round gives 32 and the second 10.
        const std::size_t take = std::min(kHashSize, length - filled);
        std::copy(t.data(), t.data() + take, out.data() + filled);
        filled += take;
    }
    return out;
}

SecretBytes hkdf(std::string_view info, ByteView salt, ByteView inputKey, std::size_t length)
{
    const SecretBytes prk = hkdfExtract(salt, inputKey);
    const auto *p = reinterpret_cast<const std::uint8_t *>(info.data());
    return hkdfExpand(prk, ByteView(p, info.size()), length);
}

} // namespace qm

#pragma once
// The small building blocks that the sealed box, the envelope tag and the ratchet share:
// ECDH on secp256k1 (x coordinate of the product), scalars, compressed public keys, AES-256-GCM
// with a 128-bit tag, and strict UTF-8 reading.

#include "crypto/hex.h"

#include <QString>
#include <optional>
#include <string_view>

namespace qm::chat {

// The 32-byte big-endian x coordinate of scalar * point. `point` is a SEC 1 encoding of a point of
// secp256k1 (33 or 65 bytes): libsecp256k1 refuses anything off the curve, the point at infinity
// and every malformed encoding, and so does this function (none). A scalar outside 1..n-1 gives
// none as well.
std::optional<SecretBytes> ecdhX(ByteView point, ByteView scalar);

// 32 bytes from the secure random source, drawn again while they are 0 or not below n.
SecretBytes randomScalar();

// The 33-byte compressed public key of a valid scalar.
Bytes publicOf(ByteView scalar);

// ciphertext || 16-byte tag.
Bytes aesGcmSeal(ByteView key, ByteView nonce12, ByteView plain, ByteView aad = {});
// The plaintext, or none when the tag does not verify or the input is malformed.
std::optional<SecretBytes> aesGcmOpen(ByteView key, ByteView nonce12, ByteView cipherAndTag, ByteView aad = {});

// A box that only the holder of a scalar opens, sealed with its public key alone: R (33 bytes,
// the compressed point of a fresh scalar r) || a 12-byte random nonce || AES-256-GCM of `plain`
// under keccak256(domain || x(r·P)), with R as associated data.
Bytes sealTo(ByteView publicKey33, ByteView plain, std::string_view domain);
// The plaintext of such a box, or none when it is malformed or not meant for `scalar`.
std::optional<SecretBytes> openWith(ByteView scalar, ByteView box, std::string_view domain);

// The text of strict UTF-8 bytes, or none for any malformed sequence. A byte-order mark stays.
std::optional<QString> strictUtf8(ByteView bytes);

} // namespace qm::chat

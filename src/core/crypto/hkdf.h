#pragma once
// HMAC-SHA256 and HKDF (RFC 5869) with SHA-256: the key schedule of the ratchet and the chat
// envelope's authentication tag.

#include "crypto/hex.h"

#include <string_view>

namespace qm {

// HMAC-SHA256 of `data` under `key` (32 bytes).
Bytes hmacSha256(ByteView key, ByteView data);

// PRK = HMAC-SHA256(salt, inputKey); an empty salt counts as 32 zero bytes (RFC 5869 2.2).
SecretBytes hkdfExtract(ByteView salt, ByteView inputKey);

// The first `length` bytes of T(1) || T(2) || ...; more than 255 blocks (8160 bytes) raises
// ArgumentError "HKDF cannot expand beyond 255 blocks".
SecretBytes hkdfExpand(ByteView prk, ByteView info, std::size_t length);

// Extract then expand; `info` is a label whose characters are taken as bytes.
SecretBytes hkdf(std::string_view info, ByteView salt, ByteView inputKey, std::size_t length = 32);

} // namespace qm

#pragma once
// Keccak-256 as Ethereum uses it (the pre-standard padding 0x01, not SHA3-256's 0x06).
// OpenSSL 3.0 has no such digest, so this is our own; it is a hot path (proof-of-work stamps).

#include "crypto/hex.h"

#include <array>

namespace qm {

using Hash256 = std::array<std::uint8_t, 32>;

// One-shot digest.
Hash256 keccak256Raw(ByteView data);
inline Bytes keccak256(ByteView data)
{
    auto h = keccak256Raw(data);
    return Bytes(h.begin(), h.end());
}

namespace detail {
// The Keccak sponge at rate 136 with a chosen domain byte: 0x01 is Keccak-256, 0x06 is SHA3-256.
// Lets the tests check the permutation against OpenSSL's SHA3-256.
Hash256 keccakSponge256(ByteView data, std::uint8_t domain);
} // namespace detail

// Incremental form, for data that arrives in pieces. finish() leaves it ready for a new message.
class Keccak256 {
public:
    Keccak256();
    void update(ByteView data);
    Hash256 finish();

private:
    std::uint64_t _state[25];
    std::uint8_t _buffer[136];
    std::size_t _filled = 0;
};

} // namespace qm

#pragma once
// The secure random source. Code draws through RandomSource::current(); tests put a fixed source
// in place with RandomSource::Override for the length of a scope.

#include "base/bytes.h"

#include <span>

namespace qm {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Fills `out` with bytes, each uniform in 0..255.
    virtual void fill(std::span<std::uint8_t> out) = 0;

    Bytes bytes(std::size_t n);
    SecretBytes secretBytes(std::size_t n);

    // OpenSSL's RAND_bytes.
    static RandomSource &system();
    static RandomSource &current();

    class Override {
    public:
        explicit Override(RandomSource &source);
        ~Override();
        Override(const Override &) = delete;
        Override &operator=(const Override &) = delete;

    private:
        RandomSource *_previous;
    };
};

} // namespace qm

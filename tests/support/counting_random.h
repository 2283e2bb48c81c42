#pragma once
// A random source that counts up from a start byte (wrapping): two draws differ, every run is the
// same, and the bytes a test expects (ids, circuit names) are known.

#include "platform/random_source.h"

#include <cstdint>
#include <span>

namespace qm::test {

class CountingRandom final : public RandomSource {
public:
    explicit CountingRandom(std::uint8_t start = 1) : _next(start) {}
    void fill(std::span<std::uint8_t> out) override
    {
        for (auto &b : out)
            b = _next++;
    }

private:
    std::uint8_t _next;
};

} // namespace qm::test

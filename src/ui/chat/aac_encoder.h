#pragma once
// The AAC encoder as the program sees it: FFmpeg's libraries (with every codec they bring, about a
// hundred libraries) sit in a library of their own, libqm_aac, which AacFileWriter loads on the
// first recording instead of every start loading them.

#include <cstddef>

namespace qm {

class AacEncoder {
public:
    virtual ~AacEncoder() = default;
    // Samples in -1 .. 1; throws std::runtime_error with a user text when it cannot write.
    virtual void write(const float *samples, std::size_t count) = 0;
    // Encodes what is left, writes the index and closes the file; throws like write.
    virtual void finish() = 0;
    virtual double seconds() const = 0;
};

// The name of the library's one entry (below).
inline constexpr const char *kAacOpenSymbol = "qm_aac_open";

} // namespace qm

// The library's one entry: opens `path` (UTF-8) for mono audio of `rate` Hz at `bitRate` bit/s,
// or throws std::runtime_error with a user text.
extern "C" __attribute__((visibility("default"))) qm::AacEncoder *qm_aac_open(const char *path, int rate, int bitRate);

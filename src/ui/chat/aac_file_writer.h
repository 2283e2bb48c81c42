#pragma once
// Writes mono audio as AAC-LC in an MPEG-4 file with FFmpeg's encoder and muxer: the sample entry
// carries the decoder configuration (profile, rate, channels), so every player reads it as it is.
// FFmpeg is loaded with the first writer (aac_encoder.h), not with the program.

#include <QString>

#include <memory>

namespace qm {

class AacEncoder;

class AacFileWriter {
public:
    // Opens `path` for a stream of `rate` Hz at `bitRate` bit/s; throws Error when it cannot.
    AacFileWriter(const QString &path, int rate, int bitRate);
    ~AacFileWriter();
    AacFileWriter(const AacFileWriter &) = delete;
    AacFileWriter &operator=(const AacFileWriter &) = delete;

    // Samples in -1 .. 1; encoded a frame at a time.
    void write(const float *samples, std::size_t count);
    // Encodes what is left, writes the index and closes the file; throws Error when it cannot.
    void finish();
    // Seconds of sound taken so far.
    double seconds() const;

private:
    std::unique_ptr<AacEncoder> _encoder;
};

} // namespace qm

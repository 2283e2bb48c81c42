#pragma once
// Writes mono audio as AAC-LC in an MPEG-4 file with FFmpeg's encoder and muxer: the sample entry
// carries the decoder configuration (profile, rate, channels), so every player reads it as it is.
// FFmpeg is loaded with the first writer (aac_encoder.h), not with the program.

#include <QString>

#include <memory>

namespace qm {

class AacEncoder;

// Where the microphone's samples go: the AAC writer below, or a test's.
class VoiceWriter {
public:
    virtual ~VoiceWriter() = default;
    // Samples in -1 .. 1; throws Error when they cannot be written.
    virtual void write(const float *samples, std::size_t count) = 0;
    // Writes what is left and closes the file; throws Error when it cannot.
    virtual void finish() = 0;
    // Seconds of sound taken so far.
    virtual double seconds() const = 0;
};

class AacFileWriter final : public VoiceWriter {
public:
    // Opens `path` for a stream of `rate` Hz at `bitRate` bit/s; throws Error when it cannot.
    AacFileWriter(const QString &path, int rate, int bitRate);
    ~AacFileWriter() override;
    AacFileWriter(const AacFileWriter &) = delete;
    AacFileWriter &operator=(const AacFileWriter &) = delete;

    // Encoded a frame at a time.
    void write(const float *samples, std::size_t count) override;
    // Encodes what is left, writes the index and closes the file.
    void finish() override;
    double seconds() const override;

private:
    std::unique_ptr<AacEncoder> _encoder;
};

} // namespace qm

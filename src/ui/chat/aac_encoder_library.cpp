// libqm_aac: the AAC-LC encoder in MPEG-4 with FFmpeg's encoder and muxer, loaded by the program
// on its first recording (aac_encoder.h). It holds no type of the program's and throws only
// std::runtime_error, so it links nothing of ours.

#include "aac_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <cstring>
#include <string>
#include <vector>

namespace qm {

namespace {

[[noreturn]] void aacFail(const std::string &why)
{
    throw std::runtime_error("the recording could not be written (" + why + ")");
}

// FFmpeg reports failure as a negative code. Zero and positive results pass, which matters for
// avformat_write_header: it may return 1 on success.
void aacCheck(int code, const char *what)
{
    if (code >= 0)
        return;
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    aacFail(std::string(what) + ": " + text);
}

// The file itself: made new by this writer (never one that is there, never through a link),
// written through an I/O context of our own instead of FFmpeg's file protocol, which opens
// whatever the path leads to.
int aacFileWrite(void *opaque, const std::uint8_t *bytes, int size)
{
    const int fd = *static_cast<int *>(opaque);
    int left = size;
    while (left > 0) {
        // A write may take only part of the bytes: with size 100 and 60 written, left is 40 and
        // the next round starts at bytes + 60.
        const ssize_t written = ::write(fd, bytes + (size - left), std::size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        // A write that takes nothing sets no errno, so EIO stands in for it; going round again
        // could loop forever.
        if (written <= 0)
            return AVERROR(written < 0 ? errno : EIO);
        left -= int(written);
    }
    return size;
}

#if LIBAVFORMAT_VERSION_MAJOR < 61
// From major version 61 on, libavformat passes the bytes as const; the callback's type must match
// exactly, hence the two signatures.
int aacFileWritePacket(void *opaque, std::uint8_t *bytes, int size)
{
    return aacFileWrite(opaque, bytes, size);
}
#else
int aacFileWritePacket(void *opaque, const std::uint8_t *bytes, int size)
{
    return aacFileWrite(opaque, bytes, size);
}
#endif

std::int64_t aacFileSeek(void *opaque, std::int64_t offset, int whence)
{
    const int fd = *static_cast<int *>(opaque);
    // AVSEEK_SIZE asks for the file's size and must leave the position where it is.
    if (whence & AVSEEK_SIZE) {
        struct stat info {};
        return ::fstat(fd, &info) == 0 ? std::int64_t(info.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is FFmpeg's own flag, and lseek would refuse a whence that still carries it.
    const off_t at = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : std::int64_t(at);
}

// Owns the file and the FFmpeg objects. It is a complete member before the encoder's constructor
// body runs, so a throw halfway through still frees whatever exists by then. The stream belongs to
// format and is not freed by itself.
struct AacState {
    int fd = -1;
    AVIOContext *io = nullptr;
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVStream *stream = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    std::vector<float> pending;
    // Position of the next frame in samples, counting the padding; taken counts only what the
    // caller gave.
    std::int64_t pts = 0;
    std::int64_t taken = 0;
    bool headerWritten = false;
    bool finished = false;

    ~AacState()
    {
        closeFile();
        avformat_free_context(format);
        avcodec_free_context(&codec);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }

    // Writes what the I/O context holds and closes the file; false when a write failed.
    bool closeFile()
    {
        bool good = true;
        if (io) {
            // Flushing comes before the look at error, because the last buffered bytes may fail
            // only now.
            avio_flush(io);
            good = io->error >= 0;
            // The buffer is freed through the context, since FFmpeg may have replaced the one it
            // was given, and avio_context_free leaves it alone.
            av_freep(&io->buffer);
            avio_context_free(&io);
            if (format)
                format->pb = nullptr;
        }
        if (fd >= 0) {
            // close stands first in the condition so that the descriptor is released even when the
            // flush failed. With fd at -1 and io null, a second call does nothing.
            good = ::close(fd) == 0 && good;
            fd = -1;
        }
        return good;
    }
};

class FfmpegAacEncoder final : public AacEncoder {
public:
    FfmpegAacEncoder(const char *path, int rate, int bitRate);
    void write(const float *samples, std::size_t count) override;
    void finish() override;
    double seconds() const override;

private:
    void _encode(bool last);
    std::unique_ptr<AacState> _s;
};

// The encoder is set up before the file is made, so a missing encoder or a refused rate leaves no
// file behind.
FfmpegAacEncoder::FfmpegAacEncoder(const char *file, int rate, int bitRate)
    : _s(std::make_unique<AacState>())
{
    aacCheck(avformat_alloc_output_context2(&_s->format, nullptr, "mp4", file), "container");
    const AVCodec *encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!encoder)
        aacFail("no AAC encoder");
    _s->stream = avformat_new_stream(_s->format, nullptr);
    _s->codec = avcodec_alloc_context3(encoder);
    _s->frame = av_frame_alloc();
    _s->packet = av_packet_alloc();
    if (!_s->stream || !_s->codec || !_s->frame || !_s->packet)
        aacFail("out of memory");

    AVCodecContext *c = _s->codec;
    // Planar floats with one channel are a single plane, so samples are copied into data[0] as
    // they come.
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = rate;
    av_channel_layout_default(&c->ch_layout, 1);
    c->bit_rate = bitRate;
    c->profile = FF_PROFILE_AAC_LOW;
    // One tick is one sample: at 48000 Hz a pts of 48000 is one second.
    c->time_base = AVRational{1, rate};
    // The decoder configuration goes into the sample entry, not in front of each frame.
    if (_s->format->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Opening fills in frame_size and the decoder configuration, so the stream parameters and the
    // frame's buffer can be set only afterwards.
    aacCheck(avcodec_open2(c, encoder, nullptr), "encoder");
    aacCheck(avcodec_parameters_from_context(_s->stream->codecpar, c), "stream");
    _s->stream->time_base = c->time_base;

    _s->frame->format = c->sample_fmt;
    _s->frame->sample_rate = rate;
    aacCheck(av_channel_layout_copy(&_s->frame->ch_layout, &c->ch_layout), "layout");
    _s->frame->nb_samples = c->frame_size;
    aacCheck(av_frame_get_buffer(_s->frame, 0), "frame");

    _s->fd = ::open(file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (_s->fd < 0)
        aacFail(std::string("file: ") + std::strerror(errno));
    constexpr int kIoBuffer = 64 * 1024;
    auto *buffer = static_cast<std::uint8_t *>(av_malloc(kIoBuffer));
    if (!buffer)
        aacFail("out of memory");
    // The context keeps the address of fd, which holds because AacState stays in place on the heap
    // and closes io before it goes.
    _s->io = avio_alloc_context(buffer, kIoBuffer, 1, &_s->fd, nullptr, &aacFileWritePacket, &aacFileSeek);
    if (!_s->io) {
        // Without a context nobody owns the buffer yet; later closeFile frees it.
        av_free(buffer);
        aacFail("out of memory");
    }
    _s->format->pb = _s->io;
    _s->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The muxer may choose another stream time base here, which is why packets are rescaled before
    // they are written.
    aacCheck(avformat_write_header(_s->format, nullptr), "header");
    _s->headerWritten = true;
}

double FfmpegAacEncoder::seconds() const
{
    // Counts samples still pending too, but no padding: 96000 taken at 48000 Hz give 2.0.
    return double(_s->taken) / _s->codec->sample_rate;
}

void FfmpegAacEncoder::write(const float *samples, std::size_t count)
{
    // Samples that come after finish are dropped without an error.
    if (_s->finished)
        return;
    _s->pending.insert(_s->pending.end(), samples, samples + count);
    _s->taken += std::int64_t(count);
    _encode(false);
}

// Cuts pending into whole frames and keeps the rest for the next call. With frames of 1024 and
// 2500 samples pending, two frames go out and 452 samples stay; with last set, a third frame
// carries those 452 and 572 zeros.
void FfmpegAacEncoder::_encode(bool last)
{
    const std::size_t frameSize = std::size_t(_s->codec->frame_size);
    std::size_t used = 0;
    while (_s->pending.size() - used >= frameSize || (last && used < _s->pending.size())) {
        const std::size_t n = std::min(frameSize, _s->pending.size() - used);
        // The encoder may still hold a reference to the previous frame's buffer; this gives the
        // frame a buffer of its own before it is overwritten.
        aacCheck(av_frame_make_writable(_s->frame), "frame");
        auto *out = reinterpret_cast<float *>(_s->frame->data[0]);
        std::copy_n(_s->pending.data() + used, n, out);
        // A short last frame is padded with silence: the encoder takes whole frames.
        std::fill(out + n, out + frameSize, 0.0f);
        _s->frame->pts = _s->pts;
        _s->pts += std::int64_t(frameSize);
        used += n;
        aacCheck(avcodec_send_frame(_s->codec, _s->frame), "encoder");
        // One frame may yield no packet or several. Taking them all before the next frame keeps
        // the encoder from answering that one with EAGAIN, which aacCheck would turn into a
        // failure.
        for (;;) {
            const int got = avcodec_receive_packet(_s->codec, _s->packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                break;
            aacCheck(got, "encoder");
            av_packet_rescale_ts(_s->packet, _s->codec->time_base, _s->stream->time_base);
            _s->packet->stream_index = _s->stream->index;
            // The muxer takes over the packet's data and leaves the packet blank, ready for the
            // next receive.
            aacCheck(av_interleaved_write_frame(_s->format, _s->packet), "file");
        }
    }
    _s->pending.erase(_s->pending.begin(), _s->pending.begin() + std::ptrdiff_t(used));
}

void FfmpegAacEncoder::finish()
{
    if (_s->finished)
        return;
    _encode(true);
    _s->finished = true;
    // A null frame starts draining: the encoder hands out the packets it held back until it
    // reports EOF, and takes no more frames.
    aacCheck(avcodec_send_frame(_s->codec, nullptr), "encoder");
    for (;;) {
        const int got = avcodec_receive_packet(_s->codec, _s->packet);
        if (got == AVERROR_EOF || got == AVERROR(EAGAIN))
            break;
        aacCheck(got, "encoder");
        av_packet_rescale_ts(_s->packet, _s->codec->time_base, _s->stream->time_base);
        _s->packet->stream_index = _s->stream->index;
        aacCheck(av_interleaved_write_frame(_s->format, _s->packet), "file");
    }
    // The index goes out through io, so the trailer must come before closeFile.
    aacCheck(av_write_trailer(_s->format), "index");
    if (!_s->closeFile())
        aacFail("file: the recording could not be written whole");
}

} // namespace

} // namespace qm

// The caller owns the result. Deleting it runs code of this library, which must therefore stay
// loaded as long as an encoder lives.
extern "C" qm::AacEncoder *qm_aac_open(const char *path, int rate, int bitRate)
{
    return new qm::FfmpegAacEncoder(path, rate, bitRate);
}

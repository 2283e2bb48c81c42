#pragma once
// Real audio for the voice tests: a PulseAudio server of the test program's own whose only
// microphone hears a 440 Hz tone (a sine source) and whose only speaker is a null sink, and the
// readers that check what was recorded and played (the strongest frequency and the level, the
// AAC configuration of an MPEG-4 note, Qt's decoder). Qt Multimedia finds devices only through
// PulseAudio here, and lists no monitor sources: the sink's monitor is read with parec.

#include "sandbox.h"

#include "base/bytes.h"

#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <csignal>
#include <cmath>
#include <memory>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qm::test {

inline constexpr int kVoiceTestRate = 16000;

// One PulseAudio server for the program's life, ended with it.
class PrivatePulse {
public:
    static PrivatePulse &instance()
    {
        static PrivatePulse pulse;
        return pulse;
    }

    QString server() const { return _server; }

    ~PrivatePulse()
    {
        _daemon.kill();
        _daemon.waitForFinished(5000);
    }

    // Records the sink's monitor until stopped.
    std::unique_ptr<QProcess> listen() const
    {
        auto recorder = tool(QStringLiteral("parec"), {QStringLiteral("--device=qm_sink.monitor")});
        recorder->start();
        recorder->waitForStarted(5000);
        return recorder;
    }

private:
    PrivatePulse()
    {
        const QString root = isolateUserData() + QStringLiteral("/pulse");
        QDir().mkpath(root + QStringLiteral("/run"));
        _server = QStringLiteral("unix:") + root + QStringLiteral("/native");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), root);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), root + QStringLiteral("/run/pulse"));
        _daemon.setProcessEnvironment(env);
        _daemon.setChildProcessModifier([] {
            ::setsid();
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
        _daemon.setProgram(QStringLiteral("pulseaudio"));
        _daemon.setArguments({
            QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
            QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
            QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix socket=") + root + QStringLiteral("/native auth-anonymous=1"),
            QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=qm_sink rate=16000 channels=1"),
            QStringLiteral("-L"), QStringLiteral("module-sine-source source_name=qm_mic rate=16000 frequency=440"),
        });
        _daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _daemon.start();
        if (!_daemon.waitForStarted(10000))
            throw std::runtime_error("pulseaudio did not start (scripts/install-deps installs it)");
        // This process and its tools talk to our server from now on (Qt reads it on first use).
        qputenv("PULSE_SERVER", _server.toUtf8());
        for (int i = 0; i < 100; ++i) {
            auto info = tool(QStringLiteral("pactl"), {QStringLiteral("info")});
            info->start();
            info->waitForFinished(5000);
            if (info->exitCode() == 0 && info->readAllStandardOutput().contains("Default Source: qm_mic"))
                return;
            QTest::qWait(100);
        }
        throw std::runtime_error("pulseaudio gave no default source");
    }

    std::unique_ptr<QProcess> tool(const QString &program, QStringList arguments) const
    {
        auto process = std::make_unique<QProcess>();
        if (program != QStringLiteral("pactl"))
            arguments << QStringLiteral("--raw") << QStringLiteral("--latency-msec=20") << QStringLiteral("--rate=16000") << QStringLiteral("--channels=1")
                      << QStringLiteral("--format=s16le");
        process->setProgram(program);
        process->setArguments(arguments);
        return process;
    }

    QProcess _daemon;
    QString _server;
};

// Goertzel power at `hz`.
inline double voicePower(const std::vector<float> &samples, double hz, int rate)
{
    const double k = 2 * std::cos(2 * M_PI * hz / rate);
    double s1 = 0, s2 = 0;
    for (float x : samples) {
        const double s0 = x + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

struct Spectrum {
    double peakHz = 0;
    double rms = 0;
};

// The strongest frequency between 100 and 2000 Hz (10 Hz steps), and the level.
inline Spectrum voiceSpectrum(const std::vector<float> &samples, int rate)
{
    Spectrum out;
    double best = -1;
    for (double hz = 100; hz <= 2000; hz += 10) {
        const double p = voicePower(samples, hz, rate);
        if (p > best) {
            best = p;
            out.peakHz = hz;
        }
    }
    double sum = 0;
    for (float x : samples)
        sum += double(x) * x;
    out.rms = samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
    return out;
}

inline std::vector<float> voiceFromPcm(const QByteArray &pcm)
{
    std::vector<float> out(std::size_t(pcm.size() / 2));
    const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = samples[i] / 32768.0f;
    return out;
}

// Looks for the tone in raw 16 kHz mono PCM (the monitor's, read as it comes): half a second of it
// (the strongest frequency within 10 Hz of 440, well above silence) in a window from `from` on;
// `from` moves past the windows looked at, and `loudest` keeps the loudest window seen.
inline bool voiceToneHeard(const QByteArray &pcm, qsizetype &from, Spectrum &loudest)
{
    const qsizetype window = kVoiceTestRate;   // bytes: half a second of 16-bit samples
    for (; from + window <= pcm.size(); from += window / 4) {
        const Spectrum heard = voiceSpectrum(voiceFromPcm(pcm.mid(from, window)), kVoiceTestRate);
        if (heard.rms > loudest.rms)
            loudest = heard;
        if (std::abs(heard.peakHz - 440) <= 10 && heard.rms > 0.02)
            return true;
    }
    return false;
}

// The AudioSpecificConfig of the first "esds" box: object type, sampling frequency index, channels.
struct AacConfig {
    int objectType = -1, frequencyIndex = -1, channels = -1;
};

inline AacConfig voiceAacConfig(const Bytes &mp4)
{
    const QByteArray data(reinterpret_cast<const char *>(mp4.data()), qsizetype(mp4.size()));
    qsizetype at = data.indexOf("esds");
    if (at < 4)
        return {};
    const auto byte = [&](qsizetype i) { return i < data.size() ? int(quint8(data[i])) : -1; };
    at += 4 + 4; // type, version and flags
    // Descriptors: a tag, a length of up to four 7-bit groups, the body.
    const auto length = [&](qsizetype &i) {
        int n = 0;
        for (int k = 0; k < 4; ++k) {
            const int b = byte(i++);
            n = (n << 7) | (b & 0x7F);
            if (!(b & 0x80))
                break;
        }
        return n;
    };
    if (byte(at++) != 0x03)
        return {};
    length(at);
    at += 2; // ES_ID
    const int flags = byte(at++);
    if (flags & 0x80)
        at += 2;
    if (flags & 0x40)
        at += 1 + byte(at);
    if (flags & 0x20)
        at += 2;
    if (byte(at++) != 0x04)
        return {};
    length(at);
    at += 13; // object type indication, stream type, buffer size, max and average bit rate
    if (byte(at++) != 0x05)
        return {};
    length(at);
    const int b0 = byte(at), b1 = byte(at + 1);
    return {b0 >> 3, ((b0 & 0x07) << 1) | (b1 >> 7), (b1 >> 3) & 0x0F};
}

// The note decoded by Qt's decoder, as mono floats, with its rate.
inline std::pair<std::vector<float>, int> voiceDecode(const Bytes &note)
{
    QByteArray data(reinterpret_cast<const char *>(note.data()), qsizetype(note.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QAudioDecoder decoder;
    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Float);
    format.setChannelCount(1);
    format.setSampleRate(kVoiceTestRate);
    decoder.setAudioFormat(format);
    decoder.setSourceDevice(&buffer);
    std::vector<float> samples;
    int rate = kVoiceTestRate;
    QObject::connect(&decoder, &QAudioDecoder::bufferReady, [&] {
        const QAudioBuffer chunk = decoder.read();
        rate = chunk.format().sampleRate();
        const int channels = chunk.format().channelCount();
        for (qsizetype frame = 0; frame < chunk.frameCount(); ++frame) {
            const qsizetype at = frame * channels;
            float v = 0;
            if (chunk.format().sampleFormat() == QAudioFormat::Float)
                v = chunk.constData<float>()[at];
            else if (chunk.format().sampleFormat() == QAudioFormat::Int16)
                v = chunk.constData<qint16>()[at] / 32768.0f;
            samples.push_back(v);
        }
    });
    bool finished = false;
    QObject::connect(&decoder, &QAudioDecoder::finished, [&] { finished = true; });
    QObject::connect(&decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), [&] { finished = true; });
    decoder.start();
    for (int i = 0; i < 200 && !finished; ++i)
        QTest::qWait(100);
    EXPECT_TRUE(finished) << "the decoder did not finish";
    EXPECT_EQ(decoder.error(), QAudioDecoder::NoError) << decoder.errorString().toStdString();
    return {samples, rate};
}

} // namespace qm::test

// Voice notes through real audio: a PulseAudio server of the test's own whose only microphone
// hears a 440 Hz tone (a sine source) and whose only speaker is a null sink. The note must be
// AAC-LC, 16 kHz, mono in MPEG-4, hold the tone when decoded, and be heard on the sink's monitor
// when the bubble plays it from memory (Qt's FFmpeg backend). A writer that fails in the middle of
// a note (a full temporary folder) ends the recording without taking the program down.

#include "chat/aac_file_writer.h"
#include "chat/voice_bubble_model.h"
#include "chat/voice_recorder.h"
#include "platform/clock.h"

#include "await.h"
#include "private_pulse.h"
#include "wait.h"

#include <QTest>
#include <gtest/gtest.h>

namespace qm {
namespace {

using test::AacConfig;
using test::kVoiceTestRate;
using test::PrivatePulse;
using test::Spectrum;
using test::voiceAacConfig;
using test::voiceDecode;
using test::voiceFromPcm;
using test::voiceSpectrum;
using test::voiceToneHeard;

// The AAC writer, counting what it takes; with `failSecondWrite` its second write fails as a full
// disk does.
struct WatchedWrites {
    bool failSecondWrite = false;
    int writes = 0;
    std::size_t samples = 0;
    int afterFailure = 0;
    bool failed = false;
    QString path;
};

class WatchedWriter final : public VoiceWriter {
public:
    WatchedWriter(const QString &path, std::shared_ptr<WatchedWrites> state)
        : _inner(path, kVoiceTestRate, 16000), _state(std::move(state))
    {
        _state->path = path;
    }
    void write(const float *samples, std::size_t count) override
    {
        if (_state->failed) {
            ++_state->afterFailure;
            return;
        }
        if (++_state->writes == 2 && _state->failSecondWrite) {
            _state->failed = true;
            throw Error(QStringLiteral("the recording could not be written (file: No space left on device)"));
        }
        _inner.write(samples, count);
        _state->samples += count;
    }
    void finish() override { _inner.finish(); }
    double seconds() const override { return _inner.seconds(); }

private:
    AacFileWriter _inner;
    std::shared_ptr<WatchedWrites> _state;
};

// The default microphone, granted, writing through a WatchedWriter.
std::unique_ptr<VoiceRecorder> watchedRecorder(std::shared_ptr<WatchedWrites> state)
{
    auto microphone = std::make_unique<MicrophoneRecorder>(
        [state](const QString &path) { return std::make_unique<WatchedWriter>(path, state); });
    return std::make_unique<VoiceRecorder>(std::move(microphone), []() -> QCoro::Task<bool> { co_return true; });
}

class VoiceAudioTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        selectMediaBackend();
        PrivatePulse::instance();
    }
};

TEST_F(VoiceAudioTest, ATwoSecondToneIsRecordedAsAacInMpeg4AndPlayedBackFromMemory)
{
    auto &pulse = PrivatePulse::instance();

    // The note's length comes from the clock; the sound comes from the microphone as fast as the
    // machine passes it on.
    FixedClock clock(1'750'000'000'000);
    Clock::Override useClock(clock);
    auto writes = std::make_shared<WatchedWrites>();
    const auto recorder = watchedRecorder(writes);
    ASSERT_TRUE(test::await(recorder->start())) << recorder->errorText().toStdString();
    WAIT_FOR(writes->samples >= std::size_t(kVoiceTestRate) * 22 / 10, 30000);
    clock.advance(std::chrono::milliseconds(2200));
    const auto note = test::await(recorder->stop());
    ASSERT_TRUE(note.has_value()) << recorder->errorText().toStdString();

    EXPECT_EQ(note->name, "voice 2s");
    EXPECT_EQ(note->seconds, 2);
    EXPECT_TRUE(isMpeg4Audio(note->bytes));
    const AacConfig aac = voiceAacConfig(note->bytes);
    EXPECT_EQ(aac.objectType, 2) << "AAC-LC";
    EXPECT_EQ(aac.frequencyIndex, 8) << "16000 Hz";
    EXPECT_EQ(aac.channels, 1) << "mono";

    const auto [samples, rate] = voiceDecode(note->bytes);
    EXPECT_GT(samples.size(), std::size_t(rate) * 2) << "two seconds of sound";
    const Spectrum heard = voiceSpectrum(samples, rate);
    EXPECT_NEAR(heard.peakHz, 440, 10);
    EXPECT_GT(heard.rms, 0.02) << "well above silence";

    // Played from memory by the bubble, the sink's monitor hears the tone again.
    auto listener = pulse.listen();
    QByteArray monitor;
    QObject::connect(listener.get(), &QProcess::readyReadStandardOutput,
                     [&] { monitor += listener->readAllStandardOutput(); });
    VoiceBubbleModel bubble(*note, true);
    ASSERT_TRUE(bubble.playable());
    bubble.toggle();
    WAIT_FOR(bubble.playing(), 10000);
    qsizetype looked = 0;
    Spectrum loudest;
    WAIT_FOR(voiceToneHeard(monitor, looked, loudest), 30000)
        << "; the loudest half second peaked at " << loudest.peakHz << " Hz, level " << loudest.rms;
    listener->terminate();
    listener->waitForFinished(5000);
}

TEST_F(VoiceAudioTest, AWriteThatFailsMidNoteEndsTheRecordingAndTheStopSaysWhy)
{
    auto state = std::make_shared<WatchedWrites>();
    state->failSecondWrite = true;
    const auto recorder = watchedRecorder(state);
    ASSERT_TRUE(test::await(recorder->start())) << recorder->errorText().toStdString();
    // The failure is met on the input's own event: the loop goes on.
    WAIT_FOR(state->failed, 30000) << "; " << state->writes << " writes";
    EXPECT_TRUE(QFile::exists(state->path));

    const auto note = test::await(recorder->stop());
    EXPECT_FALSE(note.has_value());
    EXPECT_EQ(recorder->errorText(), QStringLiteral("the recording could not be written (file: No space left on device)"));
    EXPECT_FALSE(recorder->recording());
    // Nothing was written after the failure, not even what the input still held at the stop.
    EXPECT_EQ(state->afterFailure, 0);
    EXPECT_FALSE(QFile::exists(state->path));

    // The microphone records again.
    state->failSecondWrite = false;
    state->writes = 0;
    state->samples = 0;
    state->failed = false;
    ASSERT_TRUE(test::await(recorder->start())) << recorder->errorText().toStdString();
    // Over a second of sound: a shorter note is not sent.
    WAIT_FOR(state->samples > std::size_t(kVoiceTestRate) * 6 / 5, 30000);
    const auto next = test::await(recorder->stop());
    ASSERT_TRUE(next.has_value()) << recorder->errorText().toStdString();
    EXPECT_TRUE(isMpeg4Audio(next->bytes));
}

} // namespace
} // namespace qm

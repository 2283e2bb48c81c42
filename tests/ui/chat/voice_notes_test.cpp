// The voice recorder's rules with a fake platform recorder and a fixed clock, the microphone's
// bytes turned into 16 kHz samples, and the voice bubble's texts with a fake player.

#include "chat/aac_file_writer.h"
#include "chat/voice_bubble_model.h"
#include "chat/voice_recorder.h"

#include "await.h"
#include "platform/clock.h"
#include "wait.h"

#include <QAudioFormat>
#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qm {
namespace {

using namespace std::chrono_literals;

// Writes `bytes` bytes into the recording's file when it stops, or fails as told.
class FakeRecorder final : public AudioRecorderPort {
public:
    // Length of the file a stop writes. The default lies well under the attachment ceiling, so
    // only the ceiling test has to change it.
    std::size_t bytes = 4000;
    bool failStart = false;
    // Makes the stop answer nullopt and create no file, which the recorder must take as no note
    // rather than as a failure.
    bool writeNothing = false;
    // When set, a stop writes its file only once the test opens this gate.
    std::shared_ptr<QPromise<void>> stopGate;
    // Set only by a start that succeeds, so a refused start leaves the previous path here.
    QString path;

    // A throw in a coroutine is kept in its task and comes out where the recorder awaits it, so
    // `failStart` looks like a device failing asynchronously.
    QCoro::Task<void> start(QString to) override
    {
        if (failStart)
            throw Error(QStringLiteral("the microphone is busy"));
        path = to;
        co_return;
    }

    QCoro::Task<std::optional<QString>> stop() override
    {
        // The path and the gate are copied into the coroutine before it can suspend. A test may
        // put another gate in `stopGate` while this stop waits, and the local copy keeps the
        // promise it waits on alive.
        const QString to = path;
        if (const auto gate = stopGate) {
            QFuture<void> open = gate->future();
            co_await open;
        }
        if (writeNothing)
            co_return std::nullopt;
        QFile file(to);
        file.open(QIODevice::WriteOnly);
        // Filler, not audio: the tests compare the note's size with `bytes` and never look at its
        // content.
        file.write(QByteArray(qsizetype(bytes), 'a'));
        co_return to;
    }
};

// The answer is captured in the lambda object, not in the coroutine's frame. That holds here
// because the body has no suspension point before it reads `granted`.
MicrophonePermission voiceTestPermission(bool granted)
{
    return [granted]() -> QCoro::Task<bool> { co_return granted; };
}

class VoiceRecorderTest : public ::testing::Test {
protected:
    VoiceRecorderTest()
    {
        // The plain pointer is taken before the move, so a test can still steer the fake after the
        // VoiceRecorder owns it.
        auto fake = std::make_unique<FakeRecorder>();
        recorder = fake.get();
        voice = std::make_unique<VoiceRecorder>(std::move(fake), voiceTestPermission(true));
    }

    // Declaration order matters: the clock and its override are built before the recorder and
    // destroyed after it, so no recorder in this fixture outlives the time it reads.
    FixedClock clock{1'700'000'000'000};
    Clock::Override useClock{clock};
    // Not owned. It is valid only while `voice` lives, so a test that resets `voice` must not
    // touch it afterwards.
    FakeRecorder *recorder;
    std::unique_ptr<VoiceRecorder> voice;
};

// One recorder goes through all three rounds, so each also shows that the one before left it ready
// to start. Seconds are cut, not rounded: 29500 ms gives 29. The shortest note sent is exactly
// 1000 ms, and 800 ms gives none.
TEST_F(VoiceRecorderTest, NoteLengthDecidesNameSecondsAndWhetherAnythingIsSent)
{
    struct Case {
        std::chrono::milliseconds length;
        // No name means that no note is expected.
        std::optional<QString> name;
        std::int64_t seconds;
    };
    for (const Case &c : {Case{800ms, std::nullopt, 0}, Case{1000ms, QStringLiteral("voice 1s"), 1},
                          Case{29500ms, QStringLiteral("voice 29s"), 29}}) {
        ASSERT_TRUE(test::await(voice->start()));
        EXPECT_TRUE(voice->recording());
        // Read while the recording runs, so that its file can be looked for after the stop.
        const QString path = voice->path();
        EXPECT_TRUE(path.startsWith(voiceFolder() + "/qm-voice-") && path.endsWith(".m4a")) << path.toStdString();
        clock.advance(c.length);
        const auto note = test::await(voice->stop());
        EXPECT_FALSE(voice->recording());
        EXPECT_EQ(voice->errorText(), QString()) << "a short note is no error";
        EXPECT_FALSE(QFile::exists(path)) << "the recording's file is removed after every stop";
        ASSERT_EQ(note.has_value(), c.name.has_value()) << c.length.count();
        if (note) {
            EXPECT_EQ(note->name, *c.name);
            EXPECT_EQ(note->seconds, c.seconds);
            EXPECT_EQ(note->kind, AttachmentKind::voice);
            EXPECT_EQ(note->bytes.size(), recorder->bytes);
            EXPECT_EQ(note->id.size(), 16);
        }
    }
}

// `used` is the share of the thirty-second limit: 15 s gives 0.5, and 35 s is held at 1.0 instead
// of 1.17.
TEST_F(VoiceRecorderTest, SecondsAndUsedFollowTheClockOnlyWhileRecording)
{
    EXPECT_EQ(voice->seconds(), 0);
    EXPECT_EQ(voice->used(), 0.0);
    ASSERT_TRUE(test::await(voice->start()));
    clock.advance(15s);
    EXPECT_EQ(voice->seconds(), 15);
    EXPECT_DOUBLE_EQ(voice->used(), 0.5);
    clock.advance(20s);
    EXPECT_DOUBLE_EQ(voice->used(), 1.0);
    test::await(voice->stop());
    EXPECT_EQ(voice->seconds(), 0);
}

TEST_F(VoiceRecorderTest, TheLimitStopsAtTheFirstTickFromThirtySecondsAndKeepsTheNoteForTheNextSend)
{
    ASSERT_TRUE(test::await(voice->start()));
    clock.advance(29900ms);
    // Real time passes here but the fixed clock stays at 29.9 s, so the ticks that fire must find
    // the limit not yet reached.
    qm::test::nothingHappensWithin(std::chrono::milliseconds(600)); // two ticks under the limit
    EXPECT_TRUE(voice->recording());
    clock.advance(100ms);
    // Connected before the event loop runs again, so the signal from the tick that sees 30 s
    // cannot be missed.
    QSignalSpy settled(voice.get(), &VoiceRecorder::settled);
    ASSERT_TRUE(qm::test::signalAgain(settled));
    EXPECT_FALSE(voice->recording());
    EXPECT_TRUE(voice->noteWaiting());

    // No recording runs any more: this stop only hands over the note the limit kept, and clears
    // it.
    const auto note = test::await(voice->stop());
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->name, "voice 30s");
    EXPECT_FALSE(voice->noteWaiting());
    EXPECT_FALSE(test::await(voice->stop()).has_value()) << "the kept note is sent once";
}

// Two notes can exist at once, the one the limit kept and the one being recorded. Sends must
// deliver them oldest first, one at a time, and lose neither.
TEST_F(VoiceRecorderTest, ANoteTheLimitEndedStillGoesWhenTheMicrophoneIsPressedAgain)
{
    ASSERT_TRUE(test::await(voice->start()));
    clock.advance(30s);
    QSignalSpy settled(voice.get(), &VoiceRecorder::settled);
    ASSERT_TRUE(qm::test::signalAgain(settled));
    ASSERT_TRUE(voice->noteWaiting());

    // A new note on top: each send takes one, the limit's first.
    ASSERT_TRUE(test::await(voice->start()));
    EXPECT_TRUE(voice->noteWaiting());
    clock.advance(5s);
    // This stop ends the running 5 s recording but returns the 30 s note. The new note takes the
    // waiting place, which is why `noteWaiting` is still true below.
    auto first = test::await(voice->stop());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->name, "voice 30s");
    EXPECT_FALSE(voice->recording());
    EXPECT_TRUE(voice->noteWaiting());
    auto second = test::await(voice->stop());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->name, "voice 5s");
    EXPECT_FALSE(voice->noteWaiting());
    EXPECT_FALSE(test::await(voice->stop()).has_value());
}

TEST_F(VoiceRecorderTest, ASendDuringTheLimitsStopWaitsForItAndEndsWhenTheRecorderGoes)
{
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "gone");
        auto gate = std::make_shared<QPromise<void>>();
        // A started promise that is not finished holds the fake's stop at its await, which keeps
        // the limit's stop open for as long as the test needs.
        gate->start();
        recorder->stopGate = gate;
        ASSERT_TRUE(test::await(voice->start()));
        const QString path = voice->path();
        clock.advance(30s);
        // The limit's tick has begun its stop, which is still writing the file.
        WAIT_FOR(!voice->recording(), 5000);
        // The task is held instead of awaited, so the test can look at it while it is still
        // pending.
        auto sending = voice->stop();
        // Gives a send that wrongly does not wait the chance to complete, so that the check below
        // would catch it.
        QCoreApplication::processEvents();
        EXPECT_FALSE(sending.isReady()) << "the send waits for the limit's stop";
        gate->finish();
        if (keep) {
            const auto note = test::await(std::move(sending), 5s);
            ASSERT_TRUE(note.has_value());
            EXPECT_EQ(note->name, "voice 30s");
            EXPECT_FALSE(voice->noteWaiting());
        } else {
            // The recorder goes while the send is pending. The send must then end with no note;
            // the 5 s bound turns a task that never completes into a failure. This round comes
            // last because the fixture has no recorder after it.
            voice.reset();
            EXPECT_FALSE(test::await(std::move(sending), 5s).has_value());
        }
        EXPECT_FALSE(QFile::exists(path)) << "the note's file goes either way";
    }
}

// A recording lies where only its user can read it: a folder of this process (0700) in the
// application's own "voice" folder (0700) of its cache location, not in the shared temporary folder.
TEST_F(VoiceRecorderTest, ANoteIsRecordedInAPrivateFolderOfTheApplication)
{
    ASSERT_TRUE(test::await(voice->start()));
    const QFileInfo file(voice->path());
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // Walks up from the note: its parent is this process's folder, and that folder's parent is the
    // "voice" root shared by the application's processes.
    const QFileInfo folder(file.absolutePath());
    const QFileInfo root(folder.absolutePath());
    EXPECT_EQ(root.absoluteFilePath(), QFileInfo(cache + "/voice").absoluteFilePath());
    // A single bit of this mask on either folder fails the test, while the owner's three bits must
    // all be there.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    for (const QFileInfo &f : {folder, root}) {
        EXPECT_EQ(f.permissions() & others, QFileDevice::Permissions()) << f.absoluteFilePath().toStdString();
        EXPECT_EQ(f.permissions() & owner, owner) << f.absoluteFilePath().toStdString();
        // Needed beside the permission checks: QFileInfo reports a link's target, so a link to
        // some private folder would pass them.
        EXPECT_FALSE(f.isSymLink());
    }
    EXPECT_FALSE(file.absoluteFilePath().startsWith(QDir::tempPath()));
    clock.advance(2s);
    EXPECT_TRUE(test::await(voice->stop()).has_value());
    // QFileInfo caches what it reads from the disk. Until here this object was asked only for
    // paths, so the answer describes the disk after the stop.
    EXPECT_FALSE(file.exists()) << "gone once the note is taken";
}

// What a crashed process left is cleared at start; the folder of a process that runs stays.
TEST(VoiceFolder, LeftoversOfProcessesThatAreGoneAreClearedAtStart)
{
    const QString mine = voiceFolder();
    ASSERT_FALSE(mine.isEmpty());
    const QString root = QFileInfo(mine).absolutePath();
    // True only if all four bytes were taken, so a setup that failed cannot pass for a successful
    // clearing.
    const auto write = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("note") == 4;
    };
    // A crashed process: its folder with a note, its lock naming a process that is not there.
    ASSERT_TRUE(QDir(root).mkdir("crashed"));
    ASSERT_TRUE(write(root + "/crashed/qm-voice-1.m4a"));
    {
        // The inner scope closes the file, so the lock's text is on the disk before the clearing
        // reads it.
        QFile lock(root + "/crashed.lock");
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        // The layout QLockFile writes: process id, application name, host name. The host must be
        // this machine, because a process id says nothing about a process on another one. The id
        // is above the highest that Linux gives out.
        lock.write("999999999\nquenmark\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }
    ASSERT_TRUE(QDir(root).mkdir("nolock"));
    ASSERT_TRUE(write(root + "/nolock/qm-voice-2.m4a"));
    ASSERT_TRUE(write(root + "/qm-voice-3.m4a"));
    // A process that runs (held here): its folder stays.
    ASSERT_TRUE(QDir(root).mkdir("running"));
    ASSERT_TRUE(write(root + "/running/qm-voice-4.m4a"));
    // A real lock, held by this living process under another folder's name, stands in for a second
    // running instance.
    QLockFile running(root + "/running.lock");
    ASSERT_TRUE(running.tryLock(0));
    ASSERT_TRUE(write(mine + "/qm-voice-5.m4a"));

    clearVoiceLeftovers();
    EXPECT_FALSE(QFileInfo::exists(root + "/crashed"));
    EXPECT_FALSE(QFileInfo::exists(root + "/crashed.lock"));
    EXPECT_FALSE(QFileInfo::exists(root + "/nolock"));
    EXPECT_FALSE(QFileInfo::exists(root + "/qm-voice-3.m4a"));
    EXPECT_TRUE(QFileInfo::exists(root + "/running/qm-voice-4.m4a"));
    EXPECT_TRUE(QFileInfo::exists(mine + "/qm-voice-5.m4a")) << "this process's own folder stays";
    // The root is the application's real cache folder rather than a temporary one, so what was
    // meant to survive is removed by hand. The process's own folder stays, since other tests
    // record into it.
    running.unlock();
    QDir(root + "/running").removeRecursively();
    QFile::remove(mine + "/qm-voice-5.m4a");
}

// The encoder makes its file new: a link (or anything else) at the path is refused, and what a
// link points at is never written.
TEST(VoiceFolder, TheEncoderDoesNotWriteThroughALink)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("elsewhere");
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    ASSERT_TRUE(QFile::link(target, dir.filePath("note.m4a")));
    // The refusal comes from the constructor, before any sample is given.
    EXPECT_THROW(AacFileWriter(dir.filePath("note.m4a"), 16000, 16000), Error);
    // Reading the target back shows that it was neither truncated nor overwritten.
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep me");

    // A new path is written, readable by its owner alone.
    {
        AacFileWriter writer(dir.filePath("new.m4a"), 16000, 16000);
        // 16000 samples are one second at the writer's rate.
        std::vector<float> second(16000, 0.1f);
        writer.write(second.data(), second.size());
        writer.finish();
    }
    const QFileInfo made(dir.filePath("new.m4a"));
    EXPECT_GT(made.size(), 0);
    EXPECT_EQ(made.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
}

TEST_F(VoiceRecorderTest, ARecordingOverTheCeilingIsDroppedWithItsTextAndItsFileRemoved)
{
    // One byte over is enough to be refused, though the text shows 1.0 MB on both sides because
    // the excess vanishes in rounding.
    recorder->bytes = kAttachmentMaxBytes + 1;
    ASSERT_TRUE(test::await(voice->start()));
    const QString path = voice->path();
    clock.advance(5s);
    EXPECT_FALSE(test::await(voice->stop()).has_value());
    EXPECT_EQ(voice->errorText(),
              "that recording is 1.0 MB, and the ceiling is 1.0 MB — every piece stays on every node forever");
    EXPECT_FALSE(QFile::exists(path));

    recorder->bytes = kAttachmentMaxBytes;
    ASSERT_TRUE(test::await(voice->start()));
    EXPECT_EQ(voice->errorText(), QString()) << "a new start clears the last failure";
    clock.advance(5s);
    EXPECT_TRUE(test::await(voice->stop()).has_value()) << "exactly 1 MiB is accepted";
}

TEST_F(VoiceRecorderTest, FailuresBecomeTheErrorTextAndLeaveTheRecorderIdle)
{
    // Its fake would start without trouble, so the refusal can come only from the permission.
    auto refused = std::make_unique<VoiceRecorder>(std::make_unique<FakeRecorder>(), voiceTestPermission(false));
    EXPECT_FALSE(test::await(refused->start()));
    EXPECT_FALSE(refused->recording());
    EXPECT_EQ(refused->errorText(), "no permission to use the microphone");

    recorder->failStart = true;
    EXPECT_FALSE(test::await(voice->start()));
    EXPECT_FALSE(voice->recording());
    EXPECT_EQ(voice->errorText(), "the microphone is busy");

    recorder->failStart = false;
    recorder->writeNothing = true;
    ASSERT_TRUE(test::await(voice->start()));
    // Long enough to be sent, so the missing note is due to the recorder writing nothing and not
    // to the length rule.
    clock.advance(3s);
    EXPECT_FALSE(test::await(voice->stop()).has_value());
    EXPECT_EQ(voice->errorText(), QString()) << "nothing written is nothing recorded, not an error";
}

// Disposing is final: the running recording yields no note, and a later start answers false
// instead of opening the microphone again.
TEST_F(VoiceRecorderTest, DisposeStopsEverythingAndStartsNothingAfterwards)
{
    ASSERT_TRUE(test::await(voice->start()));
    voice->dispose();
    EXPECT_FALSE(voice->recording());
    EXPECT_FALSE(test::await(voice->start()));
    EXPECT_FALSE(test::await(voice->stop()).has_value());
}

// ---- the microphone's samples ----

// `frames` frames of a 440 Hz tone in `format`, the same in every channel.
QByteArray voiceTestTone(const QAudioFormat &format, int frames)
{
    // May stay uninitialized because the loops below fill every byte: frames × channels × bytes
    // per sample.
    QByteArray bytes(qsizetype(frames) * format.bytesPerFrame(), Qt::Uninitialized);
    char *at = bytes.data();
    for (int f = 0; f < frames; ++f) {
        // Half of full scale, so the peak to look for after conversion is 0.5 whatever the sample
        // format.
        const double v = 0.5 * std::sin(2 * M_PI * 440 * f / format.sampleRate());
        for (int ch = 0; ch < format.channelCount(); ++ch) {
            switch (format.sampleFormat()) {
            case QAudioFormat::Int16: {
                const auto x = qint16(std::lround(v * 32767));
                // Copied as bytes, since a char buffer promises no alignment for wider samples.
                std::memcpy(at, &x, sizeof x);
                break;
            }
            case QAudioFormat::Int32: {
                const auto x = qint32(std::lround(v * 2147483647.0));
                std::memcpy(at, &x, sizeof x);
                break;
            }
            // Stands for Float. Only Int16, Int32 and Float formats may be passed, as this branch
            // writes four bytes per sample.
            default: {
                const auto x = float(v);
                std::memcpy(at, &x, sizeof x);
            }
            }
            at += format.bytesPerSample();
        }
    }
    return bytes;
}

QAudioFormat voiceTestFormat(int rate, int channels, QAudioFormat::SampleFormat sample)
{
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleFormat(sample);
    return format;
}

// A device's reads end anywhere, inside a frame too: the samples are the same as from one read.
TEST(MicrophoneSamplesTest, ReadsThatEndInsideAFrameGiveTheSameSamplesAsOneRead)
{
    // Each count is 4800 × 16000 / rate: 1600 at 48000 Hz, 1741.5 taken as 1742 at 44100 Hz, 9600
    // at 8000 Hz. Channels do not change it, because they are averaged into one.
    const struct {
        QAudioFormat format;
        std::size_t expected; // samples at 16 kHz for 4800 frames
    } cases[] = {
        {voiceTestFormat(48000, 2, QAudioFormat::Int16), 1600},
        {voiceTestFormat(44100, 1, QAudioFormat::Float), 1742},
        {voiceTestFormat(16000, 2, QAudioFormat::Int32), 4800},
        {voiceTestFormat(8000, 1, QAudioFormat::Int16), 9600},
    };
    // Sizes in bytes, used in turn. With 4-byte frames the first read ends inside a sample, and
    // the third ends at byte 6, between the two channels of a frame.
    const std::vector<qsizetype> pieces = {1, 3, 2, 7, 1, 64, 5, 1000, 3};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format.sampleRate());
        const QByteArray tone = voiceTestTone(c.format, 4800);
        std::vector<float> whole;
        MicrophoneSamples(c.format).take(tone, whole);
        // One sample of slack for where the resampler ends at rates that do not divide evenly.
        EXPECT_NEAR(double(whole.size()), double(c.expected), 1.0);

        // The same object takes every piece: it has to carry the unfinished frame and the
        // resampling position from one read to the next, while `take` appends to the output.
        MicrophoneSamples samples(c.format);
        std::vector<float> pieced;
        qsizetype at = 0;
        for (std::size_t i = 0; at < tone.size(); ++i) {
            // The last piece is cut to what is left of the tone.
            const qsizetype n = std::min(pieces[i % pieces.size()], tone.size() - at);
            samples.take(tone.mid(at, n), pieced);
            at += n;
        }
        ASSERT_EQ(pieced.size(), whole.size());
        for (std::size_t i = 0; i < whole.size(); ++i)
            ASSERT_FLOAT_EQ(pieced[i], whole[i]) << i;
        // The tone's level survives the channels' average.
        EXPECT_NEAR(*std::max_element(whole.begin(), whole.end()), 0.5, 0.02);
    }
}

// ---- the bubble ----

class FakePlayer final : public VoicePlayer {
public:
    // Counts requests to play, which shows whether a toggle reached the player at all.
    int plays = 0;
    void play(const Bytes &) override
    {
        ++plays;
        // Emitted inside the call, so a test can check the bubble right after `toggle` without
        // running the event loop.
        emit playingChanged(true);
    }
    void pause() override { emit playingChanged(false); }
    // Plays the part of time passing in the note; it works while paused and past the note's end
    // too.
    void moveTo(qint64 ms) { emit positionChanged(ms); }
};

Attachment voiceTestNote(std::int64_t seconds, Bytes bytes)
{
    // The name is fixed and does not follow `seconds`; captions must come from the seconds and the
    // size.
    return Attachment{QStringLiteral("00112233aabbccdd"), AttachmentKind::voice, QStringLiteral("voice 12s"),
                      std::move(bytes), seconds};
}

Bytes voiceTestMp4(std::size_t size)
{
    Bytes bytes(size, 0);
    // The literal is split because a hex escape takes every hex digit that follows: "\x18ftyp"
    // would swallow the f. The first four bytes are the box's size, 0x18 or 24, followed by its
    // type and the brand.
    const char head[] = "\0\0\0\x18" "ftypM4A ";
    // Twelve bytes without the literal's terminator, so `size` must be at least 12.
    std::copy(head, head + 12, bytes.begin());
    return bytes;
}

TEST(VoiceBubbleTest, CaptionAndBarFollowThePlayer)
{
    auto player = std::make_unique<FakePlayer>();
    FakePlayer *fake = player.get();
    VoiceBubbleModel bubble(voiceTestNote(12, voiceTestMp4(24000)), true, std::move(player));
    // At rest the caption shows the whole length, and once played the position. The size is
    // counted in units of 1024: 24000 / 1024 is 23.4, shown as 23.
    EXPECT_EQ(bubble.caption(), "12s · 23 kB");
    EXPECT_EQ(bubble.progress(), 0.0);
    EXPECT_EQ(bubble.accent(), QColor::fromRgba(0xFF1FE39A));

    bubble.toggle();
    EXPECT_TRUE(bubble.playing());
    EXPECT_EQ(bubble.caption(), "0s · 23 kB");
    fake->moveTo(1400);
    EXPECT_EQ(bubble.caption(), "1s · 23 kB");
    fake->moveTo(5200);
    bubble.toggle();
    EXPECT_FALSE(bubble.playing());
    EXPECT_EQ(bubble.caption(), "5s · 23 kB") << "a paused note keeps its place";
    // The bar moves in whole seconds, like the caption: 5200 ms counts as 5 of 12.
    EXPECT_DOUBLE_EQ(bubble.progress(), 5.0 / 12.0);
    // A position beyond the stated length must not push the bar past its end.
    fake->moveTo(60000);
    EXPECT_EQ(bubble.progress(), 1.0);
}

TEST(VoiceBubbleTest, OnlyMpeg4IsPlayedAndANoteWithoutSecondsHasNoBar)
{
    auto player = std::make_unique<FakePlayer>();
    FakePlayer *fake = player.get();
    Bytes wave(4000, 0);
    // Copied by count because the header holds zero bytes, at which a string copy would stop.
    std::copy_n("RIFF\0\0\0\0WAVEfmt ", 16, wave.begin());
    VoiceBubbleModel received(voiceTestNote(0, wave), false, std::move(player));
    EXPECT_FALSE(received.playable());
    // A toggle on an unplayable note must do nothing, so the player is never asked.
    received.toggle();
    EXPECT_EQ(fake->plays, 0);
    EXPECT_EQ(received.accent(), QColor::fromRgba(0xFF22E0FF));
    // With a length of 0 there is nothing to divide by, so the bar stays at 0 even when a position
    // arrives.
    fake->moveTo(3000);
    EXPECT_EQ(received.progress(), 0.0);

    EXPECT_TRUE(isMpeg4Audio(voiceTestMp4(16)));
    // The header alone is not enough: 15 bytes carry the same twelve correct ones as 16 and are
    // still refused.
    EXPECT_FALSE(isMpeg4Audio(voiceTestMp4(15)));
    Bytes video = voiceTestMp4(64);
    // Overwrites the brand at offset 8 and leaves "ftyp" in place, so the refusal must come from
    // the brand and not from the container.
    std::copy_n("qt  ", 4, video.begin() + 8);
    EXPECT_FALSE(isMpeg4Audio(video));
}

} // namespace
} // namespace qm

#pragma once
// Voice notes: a recording of at most 30 s into a temporary MPEG-4 file (AAC-LC, 16 kbit/s,
// 16 kHz, mono) that becomes a `voice` attachment when it stops. The chat screen owns one recorder
// for its life: its microphone button starts, its send button stops.
//
// The platform recorder and the microphone permission are seams the tests replace; the time comes
// from Clock::current(). Failures never leave start or stop: they become errorText.

#include "chat/attachment.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>


namespace qm {

// The platform's audio recorder.
class AudioRecorderPort {
public:
    virtual ~AudioRecorderPort() = default;
    // Starts recording into the file at `path`; throws an Error with a user text when it cannot.
    virtual QCoro::Task<void> start(QString path) = 0;
    // Ends the recording: the written file's path, or none when nothing was written.
    virtual QCoro::Task<std::optional<QString>> stop() = 0;
};

class VoiceWriter;

// The microphone's bytes as 16 kHz mono samples: the channels averaged, another rate brought to
// 16 kHz by linear interpolation (enough for a voice). A read may end inside a frame: its bytes
// wait for the next read, so every later sample keeps its place.
class MicrophoneSamples {
public:
    static constexpr int kRate = 16000;

    explicit MicrophoneSamples(const QAudioFormat &format);
    // Appends the samples of the bytes read now to `out`.
    void take(const QByteArray &data, std::vector<float> &out);

private:
    QAudioFormat _format;
    QByteArray _rest;          // the start of a frame whose rest has not arrived
    double _resampleAt = 0;    // the next output sample's place in input samples
    float _last = 0;           // the input sample before this read, for interpolation
    std::vector<float> _mono;
};

// The default microphone through Qt Multimedia's audio input (QAudioSource), encoded as AAC-LC,
// 16 kbit/s, 16 kHz, mono in MPEG-4 by FFmpeg's libraries. Qt 6.4's own recorder writes no decoder
// configuration into the file's sample entry (a player has to guess profile, rate and channels), so
// it is not used.
// Qt has no switches for automatic gain, echo cancellation or noise suppression: none is applied.
// A write that fails while recording (a full temporary folder) ends the recording at once; stop()
// then throws that failure.
class MicrophoneRecorder final : public AudioRecorderPort {
public:
    // Makes the writer of a recording's file: the AAC writer unless a test gives another.
    using WriterMaker = std::function<std::unique_ptr<VoiceWriter>(const QString &path)>;

    explicit MicrophoneRecorder(WriterMaker writer = {});
    ~MicrophoneRecorder() override;
    QCoro::Task<void> start(QString path) override;
    QCoro::Task<std::optional<QString>> stop() override;

private:
    struct Capture;
    void _take();
    WriterMaker _writer;
    std::unique_ptr<Capture> _capture;
};

// Yields whether the microphone may be used. Qt 6.4 has no permission API, and a desktop asks
// nothing: the default grants.
using MicrophonePermission = std::function<QCoro::Task<bool>()>;

// Recordings lie in a private folder of the application: "voice" in its cache location (0700),
// in a folder of this process (0700, made with a random name and held by a lock file beside it),
// never in the shared temporary folder where another user could read them or lay a link. The
// folder of this process, made on first use; "" when it cannot be made private.
QString voiceFolder();
// Removes what recordings of processes that are gone (a crash) left in "voice"; the folders of
// running processes stay. Start-up calls it.
void clearVoiceLeftovers();

// The notes are played by Qt's FFmpeg media backend (the libraries that encode them), not by the
// default one here (GStreamer). Chooses FFmpeg unless QT_MEDIA_BACKEND is set; call before the
// first media object.
void selectMediaBackend();

class VoiceRecorder : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the chat screen owns its recorder")

    Q_PROPERTY(bool recording READ recording NOTIFY changed)
    Q_PROPERTY(int seconds READ seconds NOTIFY changed)
    Q_PROPERTY(double used READ used NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // A note the 30 s limit ended waits to be taken by stop() (the oldest first); noteCut() says
    // when one came.
    Q_PROPERTY(bool noteWaiting READ noteWaiting NOTIFY changed)

public:
    static constexpr int kLimitSeconds = 30;
    static constexpr std::int64_t kShortestMs = 1000;
    static constexpr std::int64_t kTickMs = 250;

    // The default microphone, permission granted.
    explicit VoiceRecorder(QObject *parent = nullptr);
    VoiceRecorder(std::unique_ptr<AudioRecorderPort> recorder, MicrophonePermission permission,
                  QObject *parent = nullptr);
    ~VoiceRecorder() override;

    // Begins a recording: true when it runs. A note the limit ended earlier still waits.
    QCoro::Task<bool> start();
    // Ends the recording, if one runs, and yields the oldest note the limit ended, else the note
    // just ended; a note of the limit that waited keeps the new one waiting for the next send.
    // None for a note under 1 s, over 1 MiB, or a failure (then errorText says why).
    QCoro::Task<std::optional<Attachment>> stop();

    bool recording() const { return _startMs.has_value(); }
    // Whole seconds since the start; 0 when not recording.
    int seconds() const;
    // seconds / 30 within 0 .. 1: the composer's bar.
    double used() const;
    const QString &errorText() const { return _errorText; }
    bool noteWaiting() const { return !_waiting.empty(); }
    // The path of the current recording's file ("" when idle).
    const QString &path() const { return _path; }

    // Cancels the ticker and releases the recorder; the store records nothing after this.
    void dispose();

signals:
    void changed();
    // A stop has finished.
    void settled();
    // The 30 s limit ended a note, which now waits for stop().
    void noteCut();

private:
    QCoro::Task<std::optional<Attachment>> _finish();
    QCoro::Task<> _limitStop();
    std::optional<Attachment> _nextWaiting();
    void _tick();
    void _fail(const QString &text);

    // Shared with a stop in flight, so dispose cannot pull it from under that stop.
    std::shared_ptr<AudioRecorderPort> _recorder;
    MicrophonePermission _permission;
    QTimer _ticker;
    std::optional<std::int64_t> _startMs;
    QString _path;
    QString _errorText;
    std::deque<Attachment> _waiting;
    // The limit's stop while it runs: a send waits for it to end, then takes its note.
    std::optional<QCoro::Task<>> _limitLauf;
    bool _stopping = false;
    bool _disposed = false;
};

} // namespace qm

/*
 * Records the microphone into a file in a folder private to this process and hands the result back
 * as an Attachment held in memory. MicrophoneRecorder turns the device's bytes into mono samples
 * at one rate and feeds them to a writer; VoiceRecorder adds permission, timing, the length limit
 * and the error text. The user's stop and the limit's stop both end in _finish(), and a note cut
 * by the limit waits in _waiting until stop() hands it out. The coroutines of VoiceRecorder can
 * outlast it, so they keep a QPointer to it and test that after waiting. A lock file beside each
 * process's folder tells clearVoiceLeftovers() which folders are still in use.
 */
#include "voice_recorder.h"

#include "base/async.h"
#include "base/error.h"
#include "platform/clock.h"
#include "platform/private_files.h"

#include "aac_file_writer.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QMediaDevices>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include <algorithm>
#include <exception>

namespace qm {

// ---- the private folder of the recordings ----

namespace {

constexpr QFileDevice::Permissions kVoiceOwnerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
// What Qt reports for the user reading the folder: the owner's, when that is the user.
constexpr QFileDevice::Permissions kVoiceUser = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;

// "voice" in the application's cache location, made (or tightened) to 0700; "" when that is not a
// folder of this user (a link above all).
QString voiceRoot()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (base.isEmpty() || !QDir().mkpath(base))
        return QString();
    const QString root = base + QStringLiteral("/voice");
    tightenFolders({root}, {});
    // The folder is judged by what is on disk afterwards, so one that could not be made or
    // tightened is refused here.
    const QFileInfo info(root);
    if (info.isSymLink() || !info.isDir())
        return QString();
#ifdef Q_OS_UNIX
    // Both the owner and the user bits are masked out, since Qt reports the same right under both
    // names. One bit left over, such as ReadGroup, refuses the folder.
    if (info.ownerId() != ::getuid() || (info.permissions() & ~(kVoiceOwnerOnly | kVoiceUser)) != QFileDevice::Permissions())
        return QString();
#endif
    return root;
}

// This process's folder and its lock, for the life of the process.
struct VoiceSpace {
    std::unique_ptr<QTemporaryDir> folder;
    // Declared after the folder and so destroyed before it: at exit the lock is released first,
    // then QTemporaryDir deletes the folder.
    std::unique_ptr<QLockFile> lock;
};

} // namespace

QString voiceFolder()
{
    // Made on the first call and kept for the later ones. The existence test makes a new folder
    // when the cache was emptied while the program runs.
    static VoiceSpace space;
    if (space.folder && space.folder->isValid() && QFileInfo::exists(space.folder->path()))
        return space.folder->path();
    const QString root = voiceRoot();
    if (root.isEmpty())
        return QString();
    // mkdtemp: a new folder with a random name, 0700.
    auto folder = std::make_unique<QTemporaryDir>(root + QStringLiteral("/XXXXXX"));
    if (!folder->isValid())
        return QString();
    // The lock lies beside the folder, as "<folder>.lock", so deleting the folder leaves it alone
    // and clearVoiceLeftovers() can work out one name from the other.
    auto lock = std::make_unique<QLockFile>(folder->path() + QStringLiteral(".lock"));
    // Zero turns off expiry by age. With Qt's default of 30 seconds, another process could take
    // the lock of one that is still running; a lock whose process has died can still be taken.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return QString();
    space.folder = std::move(folder);
    space.lock = std::move(lock);
    return space.folder->path();
}

// Two passes: the first deletes abandoned folders and stray entries, the second the locks left
// without a folder. This process's own folder stays, because its lock is held and tryLock() fails
// on it.
void clearVoiceLeftovers()
{
    const QString root = voiceRoot();
    if (root.isEmpty())
        return;
    const QDir dir(root);
    for (const QFileInfo &entry : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // Deleting a lock here would make the folder of a running process look abandoned.
        if (entry.fileName().endsWith(QLatin1String(".lock")))
            continue;
        // A folder whose lock nobody alive holds belonged to a process that is gone.
        if (entry.isDir() && !entry.isSymLink()) {
            QLockFile lock(entry.absoluteFilePath() + QStringLiteral(".lock"));
            lock.setStaleLockTime(0);
            if (!lock.tryLock(0))
                continue;
            QDir(entry.absoluteFilePath()).removeRecursively();
            lock.unlock();
        } else {
            // Stray files and links. For a link this removes the link itself; the folder it points
            // to is not entered.
            QFile::remove(entry.absoluteFilePath());
        }
    }
    // Locks whose folder is gone.
    for (const QFileInfo &entry : dir.entryInfoList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden)) {
        // ".lock" has 5 characters: "voice/ab12cd.lock" belongs to the folder "voice/ab12cd".
        const QString folder = entry.absoluteFilePath().chopped(5);
        if (QFileInfo::exists(folder))
            continue;
        QLockFile lock(folder + QStringLiteral(".lock"));
        lock.setStaleLockTime(0);
        // Taking the lock and releasing it deletes the lock file, and does so only when no running
        // process holds it.
        if (lock.tryLock(0))
            lock.unlock();
    }
}

// Qt Multimedia reads this variable when it is first used, so the call must come before that. A
// value already set in the environment wins; an empty one counts as unset.
void selectMediaBackend()
{
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

// ---- the microphone's samples ----

MicrophoneSamples::MicrophoneSamples(const QAudioFormat &format) : _format(format) {}

// Appends to `out` the mono samples that `data` completes. State is carried between calls, so the
// blocks of one recording must all pass through one object, in order; the caller clears `out`.
void MicrophoneSamples::take(const QByteArray &data, std::vector<float> &out)
{
    const int channels = std::max(1, _format.channelCount());
    const int bytesPerFrame = _format.bytesPerFrame();
    const int bytesPerSample = _format.bytesPerSample();
    if (bytesPerFrame <= 0 || bytesPerSample <= 0 || data.isEmpty())
        return;
    // A block may end inside a frame. With 4 bytes a frame, 10 bytes give 2 frames, and the other
    // 2 bytes wait here for the next block.
    _rest.append(data);
    const qsizetype frames = _rest.size() / bytesPerFrame;
    if (frames == 0)
        return;
    _mono.resize(std::size_t(frames));
    for (qsizetype f = 0; f < frames; ++f) {
        float sum = 0;
        for (int ch = 0; ch < channels; ++ch)
            sum += _format.normalizedSampleValue(_rest.constData() + f * bytesPerFrame + ch * bytesPerSample);
        // The mean, not the sum, so that several loud channels stay within the range of one.
        _mono[std::size_t(f)] = sum / float(channels);
    }
    _rest.remove(0, frames * bytesPerFrame);
    if (_format.sampleRate() == kRate) {
        out.insert(out.end(), _mono.begin(), _mono.end());
        return;
    }
    // Input frames per output sample. From 48000 Hz down to 16000 Hz the step is 3: a first block
    // of 4 frames is read at 0 and 3, the position becomes 6 - 4 = 2, and the next block goes on
    // at its frame 2, which is frame 6 of the whole.
    const double step = double(_format.sampleRate()) / kRate;
    while (_resampleAt < double(frames)) {
        const double at = _resampleAt;
        const qsizetype i = qsizetype(at);
        // Interpolates between the previous frame and this one, so a sample never needs a frame
        // that has not arrived. At frame 0 the previous one is the last of the block before.
        // Position 2.75 gives a quarter of frame 1 and three quarters of frame 2.
        const float before = i == 0 ? _last : _mono[std::size_t(i - 1)];
        const float here = _mono[std::size_t(i)];
        const float t = float(at - double(i));
        out.push_back(before + (here - before) * t);
        _resampleAt += step;
    }
    _resampleAt -= double(frames);
    _last = _mono.back();
}

// ---- the microphone ----

namespace {
constexpr int kVoiceBitRate = 16000;
} // namespace

struct MicrophoneRecorder::Capture {
    std::unique_ptr<QAudioSource> source;
    // Belongs to `source`. Null once a failed write has stopped the source, which tells stop() not
    // to stop it again.
    QIODevice *io = nullptr;
    std::unique_ptr<VoiceWriter> writer;
    QString path;
    std::optional<MicrophoneSamples> samples;
    std::vector<float> out;
    // The failure that ended the recording early; stop() throws it.
    std::exception_ptr failure;
};

MicrophoneRecorder::MicrophoneRecorder(WriterMaker writer) : _writer(std::move(writer)) {}

// Ends the capture but leaves its file; VoiceRecorder::dispose() deletes that by path.
MicrophoneRecorder::~MicrophoneRecorder()
{
    if (_capture && _capture->source)
        _capture->source->stop();
}

QCoro::Task<void> MicrophoneRecorder::start(QString path)
{
    if (_capture)
        throw Error(QStringLiteral("a recording is running"));
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        throw Error(QStringLiteral("this device has no microphone"));
    auto capture = std::make_unique<Capture>();
    QAudioFormat wanted;
    wanted.setSampleRate(MicrophoneSamples::kRate);
    wanted.setChannelCount(1);
    wanted.setSampleFormat(QAudioFormat::Float);
    // A device that cannot give 16 kHz mono is taken as it is and brought down here.
    const QAudioFormat format = device.isFormatSupported(wanted) ? wanted : device.preferredFormat();
    capture->samples.emplace(format);
    capture->writer = _writer ? _writer(path) : std::make_unique<AacFileWriter>(path, MicrophoneSamples::kRate, kVoiceBitRate);
    capture->path = path;
    capture->source = std::make_unique<QAudioSource>(device, format);
    capture->io = capture->source->start();
    if (!capture->io || capture->source->error() != QAudio::NoError) {
        QFile::remove(path);
        throw Error(QStringLiteral("the microphone could not be opened"));
    }
    // Only a capture that has opened is kept. A throw above leaves _capture empty, so start() can
    // be called again.
    _capture = std::move(capture);
    // With the input device as context, the connection ends when the source deletes the device.
    QObject::connect(_capture->io, &QIODevice::readyRead, _capture->io, [this] { _take(); });
    co_return;
}

// Moves what the device holds through the resampler into the writer. Called on readyRead and once
// more by stop(); after a failure it does nothing.
void MicrophoneRecorder::_take()
{
    if (!_capture || _capture->failure)
        return;
    Capture &c = *_capture;
    c.out.clear();
    c.samples->take(c.io->readAll(), c.out);
    if (c.out.empty())
        return;
    try {
        c.writer->write(c.out.data(), c.out.size());
    } catch (...) {
        // This runs from the input's readyRead, where nothing may throw into Qt's event loop:
        // the recording ends here and stop() reports why.
        c.failure = std::current_exception();
        c.io->disconnect();
        // The source deletes its input device when it stops.
        c.source->stop();
        c.io = nullptr;
    }
}

QCoro::Task<std::optional<QString>> MicrophoneRecorder::stop()
{
    if (!_capture)
        co_return std::nullopt;
    // What the input still holds belongs to the note.
    _take();
    // Taken out of the member first, so that this object is free for the next start() whichever
    // way the function ends.
    std::unique_ptr<Capture> capture = std::move(_capture);
    if (capture->io) {
        capture->io->disconnect();
        capture->source->stop();
    }
    // Tested after the last _take(), which may itself have failed.
    if (capture->failure) {
        capture->writer.reset();
        QFile::remove(capture->path);
        std::rethrow_exception(capture->failure);
    }
    // A recording in which the writer counted no time gives none instead of an empty note; its
    // file is still finished and then removed.
    const bool any = capture->writer->seconds() > 0;
    try {
        capture->writer->finish();
    } catch (...) {
        QFile::remove(capture->path);
        throw;
    }
    if (!any) {
        QFile::remove(capture->path);
        co_return std::nullopt;
    }
    co_return capture->path;
}

// ---- the store ----

namespace {
MicrophonePermission voiceAlwaysGranted()
{
    return []() -> QCoro::Task<bool> { co_return true; };
}
} // namespace

VoiceRecorder::VoiceRecorder(QObject *parent)
    : VoiceRecorder(std::make_unique<MicrophoneRecorder>(), voiceAlwaysGranted(), parent)
{
}

VoiceRecorder::VoiceRecorder(std::unique_ptr<AudioRecorderPort> recorder, MicrophonePermission permission,
                             QObject *parent)
    : QObject(parent)
    , _recorder(std::move(recorder))
    , _permission(std::move(permission))
{
    _ticker.setInterval(int(kTickMs));
    connect(&_ticker, &QTimer::timeout, this, &VoiceRecorder::_tick);
}

VoiceRecorder::~VoiceRecorder()
{
    dispose();
}

int VoiceRecorder::seconds() const
{
    if (!_startMs)
        return 0;
    // A clock set back during the recording gives 0 rather than a negative length. Part seconds
    // are dropped: 2999 ms is 2.
    return int(std::max<std::int64_t>(0, Clock::current().nowMs() - *_startMs) / 1000);
}

double VoiceRecorder::used() const
{
    return std::clamp(seconds() / double(kLimitSeconds), 0.0, 1.0);
}

void VoiceRecorder::_fail(const QString &text)
{
    _errorText = text;
    emit changed();
}

// True once recording runs. A refused permission or a failure gives false with the error text set;
// a call while recording, stopping or disposed gives false and leaves the text as it was.
QCoro::Task<bool> VoiceRecorder::start()
{
    if (_disposed || _startMs || _stopping)
        co_return false;
    QPointer<VoiceRecorder> self(this);
    _errorText.clear();
    try {
        const bool granted = co_await _permission();
        if (!self || _disposed)
            co_return false;
        if (!granted) {
            _fail(QStringLiteral("no permission to use the microphone"));
            co_return false;
        }
        const QString folder = voiceFolder();
        if (folder.isEmpty())
            throw Error(QStringLiteral("there is no private folder to record into"));
        const QString path = folder + QStringLiteral("/qm-voice-") + QString::number(Clock::current().nowMs())
                             + QStringLiteral(".m4a");
        // Set before the file exists, so that dispose() can delete it if it is called while the
        // recorder is still opening.
        _path = path;
        // A share of its own: dispose() may reset _recorder during the wait, and the recorder must
        // live until its start() has returned.
        const auto recorder = _recorder;
        co_await recorder->start(path);
        // Disposed while the microphone was opening: it is stopped at once, since no later stop()
        // would reach it.
        if (!self || _disposed) {
            startDetached(recorder->stop());
            co_return false;
        }
        // Counted from here, so that neither the permission question nor opening the device
        // shortens the recording.
        _startMs = Clock::current().nowMs();
        _ticker.start();
        emit changed();
        co_return true;
    } catch (const std::exception &error) {
        if (!self)
            co_return false;
        _startMs.reset();
        _path.clear();
        _fail(displayText(error));
        co_return false;
    }
}

// Gives the note to send, or none. While recording it ends the recording; otherwise it waits for a
// limit's stop that is still under way, then takes the oldest waiting note.
QCoro::Task<std::optional<Attachment>> VoiceRecorder::stop()
{
    QPointer<VoiceRecorder> self(this);
    if (_startMs) {
        auto finishing = _finish();
        std::optional<Attachment> note = co_await std::move(finishing);
        if (!self || _waiting.empty())
            co_return note;
        // A note the limit ended goes first; this one waits for the next send.
        if (note)
            _waiting.push_back(std::move(*note));
        co_return _nextWaiting();
    }
    // The limit's stop is still reading its file: its note is the one to send. The step waits for
    // that stop itself, which ends even when this recorder goes meanwhile.
    if (_limitLauf) {
        // Moved out of the member before the wait, so that a second stop() meanwhile does not
        // await the same task. _limitStop() queues its note before it ends, so _nextWaiting()
        // finds it below.
        QCoro::Task<> limit = std::move(*_limitLauf);
        _limitLauf.reset();
        co_await std::move(limit);
        if (!self)
            co_return std::nullopt;
    }
    co_return _nextWaiting();
}

std::optional<Attachment> VoiceRecorder::_nextWaiting()
{
    if (_waiting.empty())
        return std::nullopt;
    Attachment note = std::move(_waiting.front());
    _waiting.pop_front();
    emit changed();
    return note;
}

// Ends the recording and reads its file into a note. Needs _startMs to be set, as both callers
// make sure. Gives none when the recording was too short, too large or failed; the latter two also
// set the error text.
QCoro::Task<std::optional<Attachment>> VoiceRecorder::_finish()
{
    QPointer<VoiceRecorder> self(this);
    _ticker.stop();
    // Measured before the wait, so the time the recorder takes to finish its file does not count.
    const std::int64_t elapsedMs = std::max<std::int64_t>(0, Clock::current().nowMs() - *_startMs);
    _startMs.reset();
    // Keeps start() from beginning a new recording until this one's file has been dealt with.
    _stopping = true;
    std::optional<Attachment> note;
    QString path;
    try {
        const auto recorder = _recorder;
        const std::optional<QString> written = co_await recorder->stop();
        if (!self) {
            // Nobody takes this note any more: its file goes all the same.
            if (written)
                QFile::remove(*written);
            co_return std::nullopt;
        }
        emit changed();
        if (written) {
            path = *written;
            QFile file(path);
            // A recording under kShortestMs is dropped without an error text, and its file is
            // removed like the others.
            const bool keep = elapsedMs >= kShortestMs;
            if (keep && !file.open(QIODevice::ReadOnly))
                throw Error(QStringLiteral("the recording could not be read: ") + file.errorString());
            const qint64 size = keep ? file.size() : 0;
            // The size is checked before reading, so an oversized file is never loaded into
            // memory.
            if (keep && size > qint64(kAttachmentMaxBytes)) {
                _fail(QStringLiteral("that recording is ") + humanSize(size) + QStringLiteral(", and the ceiling is ")
                      + humanSize(std::int64_t(kAttachmentMaxBytes))
                      + QStringLiteral(" — every piece stays on every node forever"));
            } else if (keep) {
                const QByteArray bytes = file.readAll();
                // Whole seconds by the clock, not by the file: 3900 ms is stored as 3.
                const std::int64_t secs = elapsedMs / 1000;
                note = Attachment{Attachment::newId(), AttachmentKind::voice,
                                  QStringLiteral("voice ") + humanLength(secs),
                                  Bytes(bytes.begin(), bytes.end()), secs};
            }
            file.close();
            QFile::remove(path); // a failed removal changes nothing for the note
        }
    } catch (const std::exception &error) {
        // Empty when the recorder's own stop() threw, as there is then no path from it to remove.
        if (path.size())
            QFile::remove(path);
        if (self)
            _fail(displayText(error));
    }
    if (!self)
        co_return std::nullopt;
    _path.clear();
    // Cleared on failure as well, since the catch above falls through to here; otherwise start()
    // would refuse from then on.
    _stopping = false;
    emit changed();
    emit settled();
    co_return note;
}

// Ends a recording that reached the limit. No caller is there to take the note, so it is queued
// for stop() and noteCut() announces it.
QCoro::Task<> VoiceRecorder::_limitStop()
{
    QPointer<VoiceRecorder> self(this);
    auto finishing = _finish();
    std::optional<Attachment> note = co_await std::move(finishing);
    if (self && note) {
        _waiting.push_back(std::move(*note));
        emit changed();
        emit noteCut();
    }
}

void VoiceRecorder::_tick()
{
    if (!_startMs)
        return;
    emit changed();
    // A slot of changed() may have stopped the recording; seconds() is then 0 and the limit does
    // not apply. The limit acts once per recording, because _finish() stops the ticker and clears
    // _startMs.
    if (seconds() < kLimitSeconds)
        return;
    // Held, not detached: a send meanwhile waits for it. A task held when the recorder goes runs
    // on to its end and frees itself there.
    auto limit = _limitStop();
    // Already finished: its note, if there was one, is in _waiting, and there is nothing left for
    // stop() to wait for.
    if (limit.isReady())
        return;
    _limitLauf.emplace(std::move(limit));
}

// Drops the recording and the waiting notes. Safe to repeat, which matters because the destructor
// calls it too.
void VoiceRecorder::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    _ticker.stop();
    _startMs.reset();
    // Gives up this object's share only; a start() or _finish() under way holds its own until its
    // wait ends.
    _recorder.reset();
    _waiting.clear();
    if (!_path.isEmpty())
        QFile::remove(_path);
}

} // namespace qm

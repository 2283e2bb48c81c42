#include "voice_recorder.h"

#include "base/async.h"
#include "base/error.h"
#include "platform/clock.h"

#include "aac_file_writer.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace qm {

void selectMediaBackend()
{
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

// ---- the microphone ----

namespace {
constexpr int kVoiceRate = 16000;
constexpr int kVoiceBitRate = 16000;
} // namespace

struct MicrophoneRecorder::Capture {
    std::unique_ptr<QAudioSource> source;
    QIODevice *io = nullptr;
    std::unique_ptr<AacFileWriter> writer;
    QString path;
    QAudioFormat format;
    double resampleAt = 0; // the next output sample's place in input samples
    float last = 0;        // the input sample before this chunk, for interpolation
    std::vector<float> mono;
    std::vector<float> out;
};

MicrophoneRecorder::MicrophoneRecorder() = default;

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
    wanted.setSampleRate(kVoiceRate);
    wanted.setChannelCount(1);
    wanted.setSampleFormat(QAudioFormat::Float);
    // A device that cannot give 16 kHz mono is taken as it is and brought down here.
    capture->format = device.isFormatSupported(wanted) ? wanted : device.preferredFormat();
    capture->writer = std::make_unique<AacFileWriter>(path, kVoiceRate, kVoiceBitRate);
    capture->path = path;
    capture->source = std::make_unique<QAudioSource>(device, capture->format);
    capture->io = capture->source->start();
    if (!capture->io || capture->source->error() != QAudio::NoError) {
        QFile::remove(path);
        throw Error(QStringLiteral("the microphone could not be opened"));
    }
    _capture = std::move(capture);
    QObject::connect(_capture->io, &QIODevice::readyRead, _capture->io, [this] { _take(); });
    co_return;
}

void MicrophoneRecorder::_take()
{
    if (!_capture)
        return;
    Capture &c = *_capture;
    const QByteArray data = c.io->readAll();
    const int channels = std::max(1, c.format.channelCount());
    const int bytesPerFrame = c.format.bytesPerFrame();
    if (bytesPerFrame <= 0 || data.isEmpty())
        return;
    const qsizetype frames = data.size() / bytesPerFrame;
    c.mono.resize(std::size_t(frames));
    const int bytesPerSample = c.format.bytesPerSample();
    for (qsizetype f = 0; f < frames; ++f) {
        float sum = 0;
        for (int ch = 0; ch < channels; ++ch)
            sum += c.format.normalizedSampleValue(data.constData() + f * bytesPerFrame + ch * bytesPerSample);
        c.mono[std::size_t(f)] = sum / float(channels);
    }
    if (c.format.sampleRate() == kVoiceRate) {
        c.writer->write(c.mono.data(), c.mono.size());
        return;
    }
    // Linear interpolation to 16 kHz: enough for a voice.
    const double step = double(c.format.sampleRate()) / kVoiceRate;
    c.out.clear();
    while (c.resampleAt < double(frames)) {
        const double at = c.resampleAt;
        const qsizetype i = qsizetype(at);
        const float before = i == 0 ? c.last : c.mono[std::size_t(i - 1)];
        const float here = c.mono[std::size_t(i)];
        const float t = float(at - double(i));
        c.out.push_back(before + (here - before) * t);
        c.resampleAt += step;
    }
    c.resampleAt -= double(frames);
    c.last = c.mono.back();
    c.writer->write(c.out.data(), c.out.size());
}

QCoro::Task<std::optional<QString>> MicrophoneRecorder::stop()
{
    if (!_capture)
        co_return std::nullopt;
    // What the input still holds belongs to the note.
    _take();
    _capture->io->disconnect();
    _capture->source->stop();
    std::unique_ptr<Capture> capture = std::move(_capture);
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

QCoro::Task<bool> VoiceRecorder::start()
{
    if (_disposed || _startMs || _stopping)
        co_return false;
    QPointer<VoiceRecorder> self(this);
    _errorText.clear();
    _waiting.reset();
    try {
        const bool granted = co_await _permission();
        if (!self || _disposed)
            co_return false;
        if (!granted) {
            _fail(QStringLiteral("no permission to use the microphone"));
            co_return false;
        }
        const QString path = QDir::tempPath() + QStringLiteral("/qm-voice-")
                             + QString::number(Clock::current().nowMs()) + QStringLiteral(".m4a");
        _path = path;
        const auto recorder = _recorder;
        co_await recorder->start(path);
        if (!self || _disposed) {
            startDetached(recorder->stop());
            co_return false;
        }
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

QCoro::Task<std::optional<Attachment>> VoiceRecorder::stop()
{
    if (_startMs)
        co_return co_await _finish();
    QPointer<VoiceRecorder> self(this);
    // The limit's stop is still reading its file: its note is the one to send.
    if (_stopping)
        co_await qCoro(this, &VoiceRecorder::settled);
    if (!self)
        co_return std::nullopt;
    std::optional<Attachment> note = std::move(_waiting);
    _waiting.reset();
    if (note)
        emit changed();
    co_return note;
}

QCoro::Task<std::optional<Attachment>> VoiceRecorder::_finish()
{
    QPointer<VoiceRecorder> self(this);
    _ticker.stop();
    const std::int64_t elapsedMs = std::max<std::int64_t>(0, Clock::current().nowMs() - *_startMs);
    _startMs.reset();
    _stopping = true;
    std::optional<Attachment> note;
    QString path;
    try {
        const auto recorder = _recorder;
        const std::optional<QString> written = co_await recorder->stop();
        if (!self)
            co_return std::nullopt;
        emit changed();
        if (written) {
            path = *written;
            QFile file(path);
            const bool keep = elapsedMs >= kShortestMs;
            if (keep && !file.open(QIODevice::ReadOnly))
                throw Error(QStringLiteral("the recording could not be read: ") + file.errorString());
            const qint64 size = keep ? file.size() : 0;
            if (keep && size > qint64(kAttachmentMaxBytes)) {
                _fail(QStringLiteral("that recording is ") + humanSize(size) + QStringLiteral(", and the ceiling is ")
                      + humanSize(std::int64_t(kAttachmentMaxBytes))
                      + QStringLiteral(" — every piece stays on every node forever"));
            } else if (keep) {
                const QByteArray bytes = file.readAll();
                const std::int64_t secs = elapsedMs / 1000;
                note = Attachment{Attachment::newId(), AttachmentKind::voice,
                                  QStringLiteral("voice ") + humanLength(secs),
                                  Bytes(bytes.begin(), bytes.end()), secs};
            }
            file.close();
            QFile::remove(path); // a failed removal changes nothing for the note
        }
    } catch (const std::exception &error) {
        if (path.size())
            QFile::remove(path);
        if (self)
            _fail(displayText(error));
    }
    if (!self)
        co_return std::nullopt;
    _path.clear();
    _stopping = false;
    emit changed();
    emit settled();
    co_return note;
}

QCoro::Task<> VoiceRecorder::_limitStop()
{
    QPointer<VoiceRecorder> self(this);
    std::optional<Attachment> note = co_await _finish();
    if (self && note) {
        _waiting = std::move(note);
        emit changed();
    }
}

void VoiceRecorder::_tick()
{
    if (!_startMs)
        return;
    emit changed();
    if (seconds() >= kLimitSeconds)
        startDetached(_limitStop());
}

void VoiceRecorder::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    _ticker.stop();
    _startMs.reset();
    _recorder.reset();
    if (!_path.isEmpty())
        QFile::remove(_path);
}

} // namespace qm

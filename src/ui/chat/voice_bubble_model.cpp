/*
 * Decides whether a voice note may be played, plays it from memory through Qt Multimedia, and
 * derives the bubble's progress and caption from what the player reports. Control goes down from
 * toggle() to a VoicePlayer; state comes back through the player's two signals, which set _playing
 * and _positionMs and emit changed() so that QML reads the properties again. The header check runs
 * once, at construction, and toggle() starts playback only when it passed.
 */
#include "voice_bubble_model.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QMediaPlayer>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cstring>

namespace qm {

bool isMpeg4Audio(const Bytes &bytes)
{
    // The box type sits at bytes 4 to 7 and the major brand at 8 to 11, so the length check keeps
    // both comparisons inside the data. The compatible brands further on are not looked at.
    if (bytes.size() < 16 || std::memcmp(bytes.data() + 4, "ftyp", 4) != 0)
        return false;
    static constexpr std::array<const char *, 9> brands{"M4A ", "M4B ", "mp41", "mp42", "isom",
                                                         "iso2", "iso4", "iso5", "iso6"};
    return std::any_of(brands.begin(), brands.end(),
                       [&](const char *brand) { return std::memcmp(bytes.data() + 8, brand, 4) == 0; });
}

// ---- Qt's player ----

QtVoicePlayer::QtVoicePlayer(QObject *parent)
    : VoicePlayer(parent)
    , _player(std::make_unique<QMediaPlayer>())
    , _output(std::make_unique<QAudioOutput>())
{
    _player->setAudioOutput(_output.get());
    connect(_player.get(), &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState state) { emit playingChanged(state == QMediaPlayer::PlayingState); });
    connect(_player.get(), &QMediaPlayer::positionChanged, this, &VoicePlayer::positionChanged);
}

QtVoicePlayer::~QtVoicePlayer()
{
    // The player reads the buffer: it stops and lets go before the buffer goes.
    _player->stop();
    _player->setSourceDevice(nullptr);
}

void QtVoicePlayer::play(const Bytes &note)
{
    // The buffer is filled by the first call only. Later calls resume the same note and ignore the
    // argument, so one player serves one note.
    if (!_buffer) {
        _buffer = std::make_unique<QBuffer>();
        _buffer->setData(reinterpret_cast<const char *>(note.data()), qsizetype(note.size()));
        _buffer->open(QIODevice::ReadOnly);
        // The name tells the player the container: the note was checked to be MPEG-4.
        _player->setSourceDevice(_buffer.get(), QUrl(QStringLiteral("voice.m4a")));
    }
    _player->play();
}

void QtVoicePlayer::pause()
{
    _player->pause();
}

// ---- the bubble ----

VoiceBubbleModel::VoiceBubbleModel(Attachment note, bool own, QObject *parent)
    : VoiceBubbleModel(std::move(note), own, std::make_unique<QtVoicePlayer>(), parent)
{
}

VoiceBubbleModel::VoiceBubbleModel(Attachment note, bool own, std::unique_ptr<VoicePlayer> player, QObject *parent)
    : QObject(parent)
    , _note(std::move(note))
    , _own(own)
    , _playable(isMpeg4Audio(_note.bytes))
    , _player(std::move(player))
{
    connect(_player.get(), &VoicePlayer::playingChanged, this, [this](bool playing) {
        _playing = playing;
        emit changed();
    });
    connect(_player.get(), &VoicePlayer::positionChanged, this, [this](qint64 ms) {
        _positionMs = std::max<qint64>(0, ms);
        emit changed();
    });
}

VoiceBubbleModel::~VoiceBubbleModel()
{
    // The subscriptions end before the player goes.
    if (_player)
        _player->disconnect(this);
}

QColor VoiceBubbleModel::accent() const
{
    return _own ? QColor::fromRgba(0xFF1FE39A) : QColor::fromRgba(0xFF22E0FF);
}

double VoiceBubbleModel::progress() const
{
    if (_note.seconds <= 0)
        return 0;
    // Whole seconds, in step with the caption: 2900 ms of a 4 second note gives 2 / 4 = 0.5. The
    // note's stated length can be shorter than its sound, hence the upper bound.
    return std::clamp(double(_positionMs / 1000) / double(_note.seconds), 0.0, 1.0);
}

std::int64_t VoiceBubbleModel::_shownSeconds() const
{
    // A note paused partway keeps showing its position; one at rest at 0 shows its full length.
    return (_playing || _positionMs > 0) ? _positionMs / 1000 : _note.seconds;
}

QString VoiceBubbleModel::caption() const
{
    return humanLength(_shownSeconds()) + QStringLiteral(" · ") + humanSize(std::int64_t(_note.bytes.size()));
}

void VoiceBubbleModel::toggle()
{
    if (_playing)
        _player->pause();
    else if (_playable)
        _player->play(_note.bytes);
}

} // namespace qm

#pragma once
// The state behind one voice message's bubble: play and pause from memory, the progress bar and
// the caption. The note is outside input: it is played only when it is MPEG-4 by its header.

#include "chat/attachment.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QAudioOutput;
class QBuffer;
class QMediaPlayer;

namespace qm {

// Plays one note from memory; reports its state and position (ms) by signal.
class VoicePlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void play(const Bytes &note) = 0;
    virtual void pause() = 0;

signals:
    void playingChanged(bool playing);
    void positionChanged(qint64 ms);
};

// Qt Multimedia's player on the default output.
class QtVoicePlayer final : public VoicePlayer {
    Q_OBJECT
public:
    explicit QtVoicePlayer(QObject *parent = nullptr);
    ~QtVoicePlayer() override;
    void play(const Bytes &note) override;
    void pause() override;

private:
    std::unique_ptr<QMediaPlayer> _player;
    std::unique_ptr<QAudioOutput> _output;
    std::unique_ptr<QBuffer> _buffer;
};

// An ISO base media file by its first box ("ftyp") with an MPEG-4 brand.
bool isMpeg4Audio(const Bytes &bytes);

class VoiceBubbleModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the message rows")

    Q_PROPERTY(bool own READ own CONSTANT)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool playable READ playable CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString caption READ caption NOTIFY changed)

public:
    // Qt's player.
    VoiceBubbleModel(Attachment note, bool own, QObject *parent = nullptr);
    VoiceBubbleModel(Attachment note, bool own, std::unique_ptr<VoicePlayer> player, QObject *parent = nullptr);
    ~VoiceBubbleModel() override;

    bool own() const { return _own; }
    bool playing() const { return _playing; }
    bool playable() const { return _playable; }
    // 0xFF1FE39A for the user's own note, 0xFF22E0FF for a received one.
    QColor accent() const;
    // The position in whole seconds over the note's seconds, within 0 .. 1; 0 without seconds.
    double progress() const;
    // humanLength(n) " · " humanSize(bytes): n the position while playing or once moved, else the
    // note's seconds.
    QString caption() const;

    // Pauses while playing; plays otherwise.
    Q_INVOKABLE void toggle();

signals:
    void changed();

private:
    std::int64_t _shownSeconds() const;

    Attachment _note;
    bool _own;
    bool _playable;
    std::unique_ptr<VoicePlayer> _player;
    bool _playing = false;
    qint64 _positionMs = 0;
};

} // namespace qm

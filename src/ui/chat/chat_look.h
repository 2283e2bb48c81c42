#pragma once
// What the chat's rows and bubbles derive from their data, as pure functions: the colour of an id,
// the day heading and the time of day of a message, whether a message continues the previous
// one's group, and the letter of an avatar. `ChatLook` hands the two that views need to QML.

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>

namespace qm {

struct ChatMessage;

// The eight avatar colours (ARGB), indexed 0 to 7.
QColor avatarColourAt(int index);
// keccak256 of the low byte of every UTF-16 unit of the text, modulo 8.
int avatarColourIndex(const QString &text);
QColor avatarColour(const QString &text);

// "" for a time below 1; "TODAY" or "YESTERDAY" (the local day of `now` and the calendar day
// before it); otherwise the local date as day-month-year, "05-03-2026". Times in unix seconds.
QString dayLabel(std::int64_t at, std::int64_t now);
// "" for a time below 1; otherwise the local hour and minute, "07:05".
QString _clock(std::int64_t at);
// Whether `current` continues the group of `previous`: the same `mine` flag and `peer`, less than
// 300 s apart either way, and the same day label.
bool sameGroup(const ChatMessage &previous, const ChatMessage &current, std::int64_t now);
// The trimmed name's first character in upper case; without one, the id's seventh character (the
// first after the six-character prefix) in upper case.
QString avatarLetter(const QString &id, const QString &name);

class ChatLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE QColor colour(const QString &id) const { return avatarColour(id); }
    Q_INVOKABLE QString letter(const QString &id, const QString &name) const { return avatarLetter(id, name); }
    // humanLength: "7s", "1:05".
    Q_INVOKABLE QString length(int seconds) const;
};

} // namespace qm

/*
 * Derives how chats look from ids, names and times. A text is hashed to one of eight colours, so
 * the same text gets the same colour each time. Day labels and clock times follow the local time
 * zone, and grouping builds on the day labels.
 */
#include "chat_look.h"

#include "chat/chat_book.h"
#include "crypto/keccak.h"

#include <QDateTime>

#include <array>
#include <cstdlib>

namespace qm {

namespace {
constexpr std::array<QRgb, 8> kAvatarColours = {0xFF5865F2, 0xFF3BA55D, 0xFFFAA81A, 0xFFED4245,
                                                0xFF9D5BFF, 0xFF00D4FF, 0xFFEB459E, 0xFF1ABC9C};
constexpr std::int64_t kGroupSeconds = 300;

QDate localDay(std::int64_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).date();
}
} // namespace

QColor avatarColourAt(int index)
{
    // The mask keeps any index inside the table: 9 gives 1, and -1 gives 7.
    return QColor::fromRgba(kAvatarColours[std::size_t(index & 7)]);
}

int avatarColourIndex(const QString &text)
{
    Bytes bytes;
    bytes.reserve(std::size_t(text.size()));
    // Only the low byte of each UTF-16 unit is hashed, so U+0141 counts the same as "A" (0x41).
    for (const QChar c : text)
        bytes.push_back(static_cast<std::uint8_t>(c.unicode() & 0xFF));
    const Bytes digest = keccak256(bytes);
    // The digest as a big-endian number modulo 8: the low three bits of its last byte.
    return digest[digest.size() - 1] & 7;
}

QColor avatarColour(const QString &text)
{
    return avatarColourAt(avatarColourIndex(text));
}

QString dayLabel(std::int64_t at, std::int64_t now)
{
    if (at < 1)
        return QString();
    const QDate day = localDay(at);
    const QDate today = localDay(now);
    if (day == today)
        return QStringLiteral("TODAY");
    // The calendar day before: on the night the clocks go forward that day is 23 hours long, and
    // the moment 86 400 s back lies two days before.
    if (day == today.addDays(-1))
        return QStringLiteral("YESTERDAY");
    return day.toString(QStringLiteral("dd-MM-yyyy"));
}

QString _clock(std::int64_t at)
{
    if (at < 1)
        return QString();
    return QDateTime::fromSecsSinceEpoch(at).time().toString(QStringLiteral("HH:mm"));
}

// Messages 299 seconds apart can share a group, 300 cannot; nor can 23:59 and 00:01, as their day
// labels differ.
bool sameGroup(const ChatMessage &previous, const ChatMessage &current, std::int64_t now)
{
    return previous.mine == current.mine && previous.peer == current.peer
           && std::llabs(current.at - previous.at) < kGroupSeconds
           && dayLabel(previous.at, now) == dayLabel(current.at, now);
}

QString ChatLook::length(int seconds) const
{
    return humanLength(seconds);
}

QString avatarLetter(const QString &id, const QString &name)
{
    const QString trimmed = name.trimmed();
    // A first character outside the BMP takes two UTF-16 units, and cutting between them would
    // leave half a character.
    if (!trimmed.isEmpty())
        return trimmed.left(trimmed.at(0).isHighSurrogate() ? 2 : 1).toUpper();
    // Without a name the seventh character of the id serves; a shorter id gives an empty text.
    return id.mid(6, 1).toUpper();
}

} // namespace qm

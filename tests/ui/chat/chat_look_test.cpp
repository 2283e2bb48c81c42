// What the chat's rows derive from their data, as tables: the colour of an id, the day heading
// and the time of day in a pinned time zone (Amsterdam: an hour ahead of UTC in winter, two in
// summer, with the spring change on 29 March 2026), and the rule that joins messages into groups.

#include "chat/chat_book.h"
#include "chat_look.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace qm {
namespace {

// The local time zone of the process for one test, given back after it.
class PinnedZone : public ::testing::Test {
protected:
    PinnedZone()
    {
        if (const char *tz = std::getenv("TZ"))
            _before = tz;
        ::setenv("TZ", "Europe/Amsterdam", 1);
        ::tzset();
    }
    ~PinnedZone() override
    {
        if (_before)
            ::setenv("TZ", _before->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    // Unix seconds of a local Amsterdam time.
    static std::int64_t at(int year, int month, int day, int hour, int minute, int second = 0)
    {
        const QDateTime local(QDate(year, month, day), QTime(hour, minute, second),
                              QTimeZone(QByteArrayLiteral("Europe/Amsterdam")));
        return local.toSecsSinceEpoch();
    }

private:
    std::optional<std::string> _before;
};

TEST(AvatarColour, TheKeccakOfTheIdsLowBytesModuloEight)
{
    const struct {
        const char *text;
        int index;
        QRgb colour;
    } cases[] = {
        {"abc", 5, 0xFF00D4FF},
        {"me", 5, 0xFF00D4FF},
        {"g", 0, 0xFF5865F2},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(avatarColourIndex(QString::fromLatin1(c.text)), c.index) << c.text;
        EXPECT_EQ(avatarColour(QString::fromLatin1(c.text)).rgba(), c.colour) << c.text;
    }
    // The low byte of each UTF-16 unit: "Ā" (U+0100) counts as a zero byte, as "\0" does.
    EXPECT_EQ(avatarColourIndex(QString(QChar(0x0100))), avatarColourIndex(QString(QChar(0))));
}

TEST(AvatarLetter, TheNamesFirstCharacterElseTheIdsSeventh)
{
    const QString id = QStringLiteral("qmkid1") + QStringLiteral("03ab").repeated(33);
    EXPECT_EQ(avatarLetter(id, QStringLiteral("bob")), QStringLiteral("B"));
    EXPECT_EQ(avatarLetter(id, QStringLiteral("  zoë ")), QStringLiteral("Z"));
    EXPECT_EQ(avatarLetter(id, QString()), QStringLiteral("0"));
    EXPECT_EQ(avatarLetter(id, QStringLiteral("   ")), QStringLiteral("0"));
    EXPECT_EQ(avatarLetter(QStringLiteral("me"), QStringLiteral("me")), QStringLiteral("M"));
    // A character outside the basic plane is taken whole, not half of it.
    EXPECT_EQ(avatarLetter(id, QStringLiteral("😀 smile")), QStringLiteral("😀"));
}

TEST_F(PinnedZone, DayLabels)
{
    const std::int64_t noon = at(2026, 3, 5, 12, 0);
    const std::int64_t halfPastMidnight = at(2026, 3, 5, 0, 30);
    // The night the clocks go forward that day is 23 hours long.
    const std::int64_t afterSpring = at(2026, 3, 30, 0, 30);
    const struct {
        std::int64_t at;
        std::int64_t now;
        const char *label;
    } cases[] = {
        {0, noon, ""},
        {-5, noon, ""},
        {noon, noon, "TODAY"},
        {at(2026, 3, 5, 0, 0), noon, "TODAY"},
        {at(2026, 3, 5, 23, 59, 59), noon, "TODAY"},
        {noon - 86400, noon, "YESTERDAY"},
        {at(2026, 3, 4, 0, 0), noon, "YESTERDAY"},
        {at(2026, 3, 3, 23, 59, 59), noon, "03-03-2026"},
        {halfPastMidnight - 86400, halfPastMidnight, "YESTERDAY"},
        {at(2025, 12, 31, 23, 0), noon, "31-12-2025"},
        {at(2026, 3, 29, 12, 0), afterSpring, "YESTERDAY"},
        {at(2026, 3, 28, 23, 30), afterSpring, "28-03-2026"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dayLabel(c.at, c.now), QString::fromUtf8(c.label)) << c.at << " at " << c.now;
    // Two messages without a time share a label: the empty one.
    EXPECT_EQ(dayLabel(0, noon), dayLabel(0, afterSpring));
}

TEST_F(PinnedZone, ClockTexts)
{
    const struct {
        std::int64_t at;
        const char *clock;
    } cases[] = {
        {0, ""},
        {-1, ""},
        {at(2026, 3, 5, 7, 5), "07:05"},
        {at(2026, 3, 5, 0, 0), "00:00"},
        {at(2026, 7, 1, 23, 59, 59), "23:59"},
        // 1 January 1970, 00:00:01 UTC is 01:00 in Amsterdam.
        {1, "01:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(_clock(c.at), QString::fromLatin1(c.clock)) << c.at;
}

TEST_F(PinnedZone, MessagesGroupWithinFiveMinutesOfOneSenderOnOneDay)
{
    const std::int64_t now = at(2026, 3, 5, 12, 0);
    const auto message = [](bool mine, const char *peer, std::int64_t time) {
        ChatMessage m;
        m.mine = mine;
        m.peer = QString::fromLatin1(peer);
        m.at = time;
        return m;
    };
    const std::int64_t t = at(2026, 3, 5, 10, 0);
    const std::int64_t beforeMidnight = at(2026, 3, 4, 23, 59);
    const struct {
        ChatMessage previous, current;
        bool joins;
        const char *why;
    } cases[] = {
        {message(true, "a", t), message(true, "a", t + 299), true, "299 s"},
        {message(true, "a", t), message(true, "a", t + 300), false, "300 s"},
        {message(true, "a", t + 299), message(true, "a", t), true, "299 s back"},
        {message(true, "a", t + 300), message(true, "a", t), false, "300 s back"},
        {message(true, "a", t), message(false, "a", t + 10), false, "another sender"},
        {message(false, "a", t), message(false, "b", t + 10), false, "another conversation"},
        {message(false, "g1", t), message(false, "g1", t + 10), true, "one group, two members"},
        {message(true, "a", beforeMidnight), message(true, "a", beforeMidnight + 120), false, "across midnight"},
        {message(true, "a", 0), message(true, "a", 0), true, "no times"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sameGroup(c.previous, c.current, now), c.joins) << c.why;
}

} // namespace
} // namespace qm

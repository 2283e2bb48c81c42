// History records as entries (including records out of shape), amounts and age texts.

#include "wallet/activity.h"

#include "platform/preferences.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// Feeds JSON history records to Entry::fromJson and checks the resulting entry field by field,
// first with a well-formed record, then with records whose fields are missing or mistyped. The
// amount and age texts are checked from there: amounts follow from the parsed value and a number
// of decimals, ages from an entry time and a clock that stands still. The last test works on
// stored payment hints instead, with preferences held in memory, so each write must finish before
// the next read.
TEST(ActivityEntry, ADeployRecordWithEveryField)
{
    const Json record = Json::parse(R"({
        "hash": "0xabc", "contractAddress": "0x1234",
        "kind": "deploy", "blockNumber": "0x1f", "timestamp": 1700000000,
        "from": "0x00000000000000000000000000000000000000aa", "to": "0x00000000000000000000000000000000000000bb",
        "value": "0xde0b6b3a7640000", "direction": "out", "success": true, "token": "QMT"
    })");
    const Entry e = Entry::fromJson(record);
    EXPECT_EQ(e.kind, EntryKind::deploy);
    EXPECT_EQ(e.block, 31);
    EXPECT_EQ(e.time, 1700000000);
    EXPECT_EQ(e.from, QStringLiteral("0x00000000000000000000000000000000000000aa"));
    EXPECT_EQ(e.to, QStringLiteral("0x00000000000000000000000000000000000000bb"));
    EXPECT_EQ(e.value, BigInt("1000000000000000000"));
    EXPECT_TRUE(e.outgoing);
    EXPECT_TRUE(e.success);
    EXPECT_EQ(e.token, QStringLiteral("QMT"));
    // The value 0xde0b6b3a7640000 is 10^18, so 18 decimals give 1.0000 and 6 decimals give 10^12,
    // both with four digits after the point.
    EXPECT_EQ(e.amount(18), QStringLiteral("1.0000"));
    EXPECT_EQ(e.amount(6), QStringLiteral("1000000000000.0000"));
}

TEST(ActivityEntry, FieldsOutOfShapeGetTheirEmptyValues)
{
    // One record with the entry it must become. The token is optional so that an absent token
    // stays distinct from an empty one.
    struct Case {
        const char *record;
        EntryKind kind;
        std::int64_t block;
        std::int64_t time;
        const char *from;
        const char *to;
        const char *value;
        bool outgoing;
        bool success;
        std::optional<const char *> token;
    };
    // Hex text counts with or without its prefix: "1f" is 1*16+15 = 31 and "ff" is 255. A value
    // given as a JSON number reads as 0, and so does one that is too large, yet a long run of
    // leading zeros still gives 1, so size decides and not text length. Only a JSON true means
    // success, not "true" or 1, and "OUT" in capitals is not outgoing. Numbers in text fields
    // become text, and 12.9 is cut to 12.
    const std::vector<Case> cases = {
        {R"({})", EntryKind::coin, 0, 0, "", "", "0", false, false, std::nullopt},
        {R"({"kind": "token", "value": 1000, "success": "true"})", EntryKind::token, 0, 0, "", "", "0", false, false, std::nullopt},
        {R"({"kind": "swap", "blockNumber": "1f", "timestamp": "0x10", "value": "ff"})", EntryKind::coin, 31, 16, "", "", "255", false, false, std::nullopt},
        {R"({"kind": 3, "blockNumber": "nonsense", "timestamp": null, "value": ""})", EntryKind::coin, 0, 0, "", "", "0", false, false, std::nullopt},
        {R"({"value": "0x"})", EntryKind::coin, 0, 0, "", "", "0", false, false, std::nullopt},
        {R"({"value": "0xzz"})", EntryKind::coin, 0, 0, "", "", "0", false, false, std::nullopt},
        {R"({"value": "0x10000000000000000000000000000000000000000000000000000000000000000"})", EntryKind::coin, 0, 0, "", "", "0", false, false, std::nullopt},
        {R"({"value": "0x00000000000000000000000000000000000000000000000000000000000000000001"})", EntryKind::coin, 0, 0, "", "", "1", false, false, std::nullopt},
        {R"({"direction": "in", "success": 1})", EntryKind::coin, 0, 0, "", "", "0", false, false, std::nullopt},
        {R"({"direction": "OUT", "success": false})", EntryKind::coin, 0, 0, "", "", "0", false, false, std::nullopt},
        {R"({"from": 12, "to": null, "token": 5})", EntryKind::coin, 0, 0, "12", "", "0", false, false, "5"},
        {R"({"blockNumber": 12.9, "timestamp": -5})", EntryKind::coin, 12, -5, "", "", "0", false, false, std::nullopt},
    };
    for (const Case &c : cases) {
        const Entry e = Entry::fromJson(Json::parse(c.record));
        EXPECT_EQ(e.kind, c.kind) << c.record;
        EXPECT_EQ(e.block, c.block) << c.record;
        EXPECT_EQ(e.time, c.time) << c.record;
        EXPECT_EQ(e.from, QString::fromUtf8(c.from)) << c.record;
        EXPECT_EQ(e.to, QString::fromUtf8(c.to)) << c.record;
        EXPECT_EQ(e.value, BigInt(c.value)) << c.record;
        EXPECT_EQ(e.outgoing, c.outgoing) << c.record;
        EXPECT_EQ(e.success, c.success) << c.record;
        EXPECT_EQ(e.token.has_value(), c.token.has_value()) << c.record;
        // Both sides must hold a token before they are dereferenced; a mismatch has already been
        // reported by the check above.
        if (c.token && e.token) {
            EXPECT_EQ(*e.token, QString::fromUtf8(*c.token)) << c.record;
        }
    }
    // A record that is not an object is an empty coin entry.
    EXPECT_EQ(Entry::fromJson(Json::array({1})), Entry());
}

TEST(ActivityEntry, AgeTexts)
{
    const std::int64_t now = 1'750'000'000;
    // The clock counts milliseconds. The extra 999 prove that the part of a second is dropped:
    // rounding up would turn "0s ago" into "1s ago" and "59s ago" into "1m ago".
    FixedClock clock(now * 1000 + 999);
    // The times sit on both sides of each change of unit, and every age is rounded down: 3599 s is
    // 59 whole minutes, 86399 s is 23 whole hours. Zero and negative times count as unknown and
    // give a dash, while a time ahead of the clock gives "now".
    const std::vector<std::pair<std::int64_t, const char *>> cases = {
        {0, "\u2014"},
        {-10, "\u2014"},
        {now + 1, "now"},
        {now, "0s ago"},
        {now - 59, "59s ago"},
        {now - 60, "1m ago"},
        {now - 61, "1m ago"},
        {now - 3599, "59m ago"},
        {now - 3600, "1h ago"},
        {now - 7200, "2h ago"},
        {now - 86399, "23h ago"},
        {now - 86400, "1d ago"},
        {now - 86400 * 30 - 5, "30d ago"},
    };
    for (const auto &[time, text] : cases)
        EXPECT_EQ(entryAge(time, clock), QString::fromUtf8(text)) << time;

    // Without a clock argument entryAge uses the current clock, which this override replaces until
    // the end of the test.
    Clock::Override current(clock);
    EXPECT_EQ(entryAge(now - 120), QStringLiteral("2m ago"));
}

// The hint of a private payment is kept under its one-time address, read back as it was stored.
// A stored text with a NUL in it is not read up to the NUL: it reads as no hints, and the next hint
// starts the store afresh.
TEST(ActivityHints, AStoredTextWithANulReadsAsNone)
{
    MemoryPreferences prefs;
    Preferences::Override use(prefs);
    // The capital A matters: the hint is stored under this spelling and looked up in lower case
    // below, so both must lead to the same key.
    const QString rent = QStringLiteral("0x00000000000000000000000000000000000000A1");
    const QString book = QStringLiteral("0x00000000000000000000000000000000000000b2");
    Activity::noteerHint(rent, QStringLiteral("for the rent")).waitForFinished();
    EXPECT_EQ(Activity::hintVoor(rent.toLower()), QStringLiteral("for the rent"));
    const QString stored = prefs.getString(Activity::kHintsKey).value_or(QString());
    // The part before the NUL is the store that was just read back correctly. A reader that
    // stopped at the NUL would still find the rent hint, which is what the next check rules out.
    prefs.setString(Activity::kHintsKey, stored + QChar(0) + QStringLiteral("{}")).waitForFinished();
    EXPECT_EQ(Activity::hintVoor(rent), std::nullopt);
    Activity::noteerHint(book, QStringLiteral("a book")).waitForFinished();
    EXPECT_EQ(Activity::hintVoor(book), QStringLiteral("a book"));
    // The rent hint stays gone after the new write, so nothing from the unreadable text was merged
    // into the fresh store.
    EXPECT_EQ(Activity::hintVoor(rent), std::nullopt);
    EXPECT_FALSE(prefs.getString(Activity::kHintsKey).value_or(QString()).contains(QChar(0)));
}

} // namespace
} // namespace qm

/*
 * Pins down how a node's status JSON and its refusal messages become the freeze notices people
 * read. uitStatus takes the halt height, current height and frozen flag from the status, and the
 * resulting state chooses between no notice, a countdown and a frozen text, for the banner and for
 * pool deposits. The countdown turns the blocks left, at two seconds each, into a rounded-down
 * phrase. The helpers at the top hold the expected sentences in full, so a change of wording has
 * to be made there too.
 */
#include "services/bevriezing.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const QString kDash = QStringLiteral("\u2014");

QString frozenChainError(const QString &block)
{
    return "Quen Mark is frozen at block " + block + " for the move to the new chain " + kDash
        + " nothing can be sent here any more. Your balance moves with you through the claim.";
}

QString bannerBefore(const QString &halt, const QString &time)
{
    return "Quen Mark freezes at block " + halt + ", " + time
        + " from now. Everything up to that block counts and moves to the new chain one for one; anything sent "
          "after it does not. Take your QUEN out of the pool before then.";
}

QString bannerFrozen(const QString &halt)
{
    return "Quen Mark is frozen at block " + halt + " for the move to the new chain. Nothing can be sent here any "
                                                    "more "
        + kDash + " and nothing is lost: your balance at block " + halt + " moves with you through the claim.";
}

QString depositsBefore(const QString &halt, const QString &time)
{
    return "Quen Mark freezes at block " + halt + " (" + time
        + "). Whatever sits in the pool at that moment has no address, so it cannot move to the new chain " + kDash
        + " the pool takes nothing in until then. Take your QUEN out instead.";
}

QString depositsFrozen(const QString &halt)
{
    return "Quen Mark is frozen at block " + halt + " " + kDash + " the pool takes nothing in any more.";
}

// The phrase is found anywhere in the message, and the whole message gives way to the sentence:
// "rejected:" and the tx part disappear. The block number is carried over as text, so 23 digits
// survive although no 64-bit integer holds them. A message without the exact phrase followed by a
// digit comes back unchanged.
TEST(KetenFoutVoorMensen, FrozenRefusalBecomesASentence)
{
    const struct {
        const char *message;
        QString want;
    } table[] = {
        {"keten bevroren op blok 777", frozenChainError("777")},
        {"rejected: keten bevroren op blok 777 (tx 0xabc)", frozenChainError("777")},
        {"keten bevroren op blok 12345678901234567890123", frozenChainError("12345678901234567890123")},
        {"Keten bevroren op blok 777", "Keten bevroren op blok 777"}, // case-sensitive
        {"keten bevroren op blok ", "keten bevroren op blok "},
        {"keten bevroren op blok x1", "keten bevroren op blok x1"},
        {"nonce too low", "nonce too low"},
        {"", ""},
    };
    for (const auto &row : table)
        EXPECT_EQ(ketenFoutVoorMensen(QString::fromUtf8(row.message)), row.want) << row.message;
    // Only ASCII digits make a block number.
    EXPECT_EQ(ketenFoutVoorMensen(QStringLiteral("keten bevroren op blok \u0667")),
              QStringLiteral("keten bevroren op blok \u0667"));
}

// The unit changes at 60 s, 1 h and 48 h, and each step rounds down: 3 h 05 min 59 s stays at 05
// min, and 10 days 23 h is still 10 days. Minutes after an hour take two digits. A negative
// duration reads the same as zero.
TEST(TijdTekst, Table)
{
    const struct {
        std::chrono::milliseconds d;
        const char *want;
    } table[] = {
        {0s, "under a minute"},
        {59'999ms, "under a minute"},
        {-5min, "under a minute"},
        {60s, "about 1 min"},
        {1200s, "about 20 min"},
        {59min + 59s, "about 59 min"},
        {1h, "about 1 h 00 min"},
        {3h + 5min + 59s, "about 3 h 05 min"},
        {2h, "about 2 h 00 min"},
        {47h + 59min, "about 47 h 59 min"},
        {48h, "about 2 days"},
        {50h, "about 2 days"},
        {24h * 10 + 23h, "about 10 days"},
    };
    for (const auto &row : table)
        EXPECT_EQ(tijdTekst(row.d), QString::fromLatin1(row.want)) << row.d.count();
}

TEST(Bevriezing, ReadingTheStatus)
{
    // A height counts as an integer or as a string of one; 120.0, "120.0", true and null do not. A
    // halt height of zero or below means no halt is set, and an unreadable height falls back to 0.
    // A status that isn't an object gives the same defaults as an empty one.
    const struct {
        json status;
        std::optional<std::int64_t> halt;
        std::int64_t height;
        // The flag as the node reports it. isFrozen() asks for more: without a halt height it
        // stays false even when this is true, as the next test shows.
        bool frozen;
    } table[] = {
        {json::object(), std::nullopt, 0, false},
        {{{"haltHeight", 1000}, {"height", 400}}, 1000, 400, false},
        {{{"haltHeight", "1000"}, {"height", "400"}}, 1000, 400, false},
        {{{"haltHeight", 0}}, std::nullopt, 0, false},
        {{{"haltHeight", -5}}, std::nullopt, 0, false},
        {{{"haltHeight", 120.0}}, std::nullopt, 0, false},
        {{{"haltHeight", "120.0"}}, std::nullopt, 0, false},
        {{{"haltHeight", "twelve"}}, std::nullopt, 0, false},
        {{{"haltHeight", true}}, std::nullopt, 0, false},
        {{{"haltHeight", nullptr}}, std::nullopt, 0, false},
        {{{"haltHeight", 1}}, 1, 0, false},
        {{{"height", "abc"}}, std::nullopt, 0, false},
        {{{"height", 12.5}}, std::nullopt, 0, false},
        {{{"frozen", true}}, std::nullopt, 0, true},
        {{{"frozen", "true"}}, std::nullopt, 0, false}, // only the boolean counts
        {{{"frozen", 1}}, std::nullopt, 0, false},
        {json::array({1, 2}), std::nullopt, 0, false},
        {json(), std::nullopt, 0, false},
        {"text", std::nullopt, 0, false},
    };
    for (const auto &row : table) {
        const auto state = Bevriezing::uitStatus(row.status);
        EXPECT_EQ(state.haltHeight(), row.halt) << row.status.dump();
        EXPECT_EQ(state.height(), row.height) << row.status.dump();
        EXPECT_EQ(state.frozen(), row.frozen) << row.status.dump();
        EXPECT_EQ(state.blockTime(), 2s);
    }
}

TEST(Bevriezing, NoHaltMeansNoNoticeAndOpenDeposits)
{
    // The last status claims to be frozen but names no block, and every notice needs a block to
    // name, so it counts as no halt.
    for (const json &status : {json::object(), json{{"haltHeight", 0}, {"height", 5}}, json{{"frozen", true}}}) {
        const auto state = Bevriezing::uitStatus(status);
        EXPECT_EQ(state.melding(), std::nullopt) << status.dump();
        EXPECT_EQ(state.stortenDicht(), std::nullopt) << status.dump();
        EXPECT_EQ(state.tijdTeGaan(), std::nullopt) << status.dump();
        EXPECT_FALSE(state.beforeHalt());
        EXPECT_FALSE(state.isFrozen());
    }
}

TEST(Bevriezing, BeforeTheHalt)
{
    // The time left is (halt - height) * 2 s: 1000 - 400 = 600 blocks, so 1200 s and "about 20
    // min". A missing height counts as 0, which gives 90000 blocks, 180000 s or 50 h, and "about 2
    // days". In the last row "true" is a string, not the boolean, so one block is still to go.
    const struct {
        json status;
        std::chrono::seconds left;
        const char *halt;
        const char *time;
    } table[] = {
        {{{"haltHeight", "1000"}, {"height", 400}}, 1200s, "1000", "about 20 min"},
        {{{"haltHeight", 90000}}, 180000s, "90000", "about 2 days"},
        {{{"haltHeight", 3600}, {"height", 0}}, 7200s, "3600", "about 2 h 00 min"},
        {{{"haltHeight", 1000}, {"height", 995}}, 10s, "1000", "under a minute"},
        {{{"haltHeight", 1000}, {"height", 999}, {"frozen", "true"}}, 2s, "1000", "under a minute"},
    };
    for (const auto &row : table) {
        const auto state = Bevriezing::uitStatus(row.status);
        EXPECT_TRUE(state.beforeHalt()) << row.status.dump();
        EXPECT_FALSE(state.isFrozen());
        EXPECT_EQ(state.tijdTeGaan(), row.left) << row.status.dump();
        // The optional is compared whole: an empty one is unequal to any text and fails the check
        // without being dereferenced.
        EXPECT_EQ(state.melding(), bannerBefore(row.halt, row.time)) << row.status.dump();
        EXPECT_EQ(state.stortenDicht(), depositsBefore(row.halt, row.time)) << row.status.dump();
    }
}

TEST(Bevriezing, Frozen)
{
    // Either sign is enough once a halt is set. Reaching the halt block freezes, even with the
    // flag false, and the flag freezes at height 10, long before block 1000.
    const struct {
        json status;
        const char *halt;
    } table[] = {
        {{{"haltHeight", 1000}, {"height", 1000}, {"frozen", false}}, "1000"},
        {{{"haltHeight", 1000}, {"height", 1500}}, "1000"},
        {{{"haltHeight", 1000}, {"height", 10}, {"frozen", true}}, "1000"},
    };
    for (const auto &row : table) {
        const auto state = Bevriezing::uitStatus(row.status);
        EXPECT_TRUE(state.isFrozen()) << row.status.dump();
        EXPECT_FALSE(state.beforeHalt());
        // The text names the halt block, not the current one: at height 1500 it still says 1000,
        // the block whose balances count.
        EXPECT_EQ(state.melding(), bannerFrozen(row.halt)) << row.status.dump();
        EXPECT_EQ(state.stortenDicht(), depositsFrozen(row.halt)) << row.status.dump();
    }
    // Past the halt nothing is left to wait for.
    EXPECT_EQ(Bevriezing::uitStatus({{"haltHeight", 1000}, {"height", 1500}}).tijdTeGaan(), 0s);
}

// A node may report any numbers; the texts still come out whole.
TEST(Bevriezing, ExtremeHeightsDoNotOverflow)
{
    // The distance between these heights is 2^64 - 1 blocks, too large for a signed 64-bit
    // integer, and even from height 0 doubling the halt for the block time would overflow. The
    // time left must still come out positive.
    const auto state = Bevriezing::uitStatus(
        {{"haltHeight", std::numeric_limits<std::int64_t>::max()}, {"height", std::numeric_limits<std::int64_t>::min()}});
    // Stops the test here if there is no countdown, since the lines below dereference the
    // optionals.
    ASSERT_TRUE(state.beforeHalt());
    ASSERT_TRUE(state.tijdTeGaan().has_value());
    EXPECT_GT(state.tijdTeGaan()->count(), 0);
    // Only the start and end of the sentence are fixed, which leaves the number of days open.
    EXPECT_TRUE(state.melding()->startsWith("Quen Mark freezes at block 9223372036854775807, about "));
    EXPECT_TRUE(state.melding()->contains(" days from now."));
    // Twenty digits exceed the 64-bit range, so the value is read as no halt at all rather than
    // wrapped or cut to the maximum.
    EXPECT_EQ(Bevriezing::uitStatus({{"haltHeight", "99999999999999999999"}}).haltHeight(), std::nullopt);
}

} // namespace
} // namespace qm

// Pool amounts, denominations and notes: the plain 40-byte form, the sealed memo and the stored record.

#include "wallet/pool_note.h"

#include "chat_fixtures.h"
#include "crypto/sealed.h"

#include <gtest/gtest.h>

#include <limits>

using namespace qm;
using qm::test::alice;
using qm::test::bob;

namespace {

// Checks how amounts and notes turn into text, bytes, sealed memos and JSON, and what is refused
// on the way back. Amounts are whole units, a million to the coin, and are tested mostly through
// tables of input and expected result. Notes are built from the recognisable blindings made here,
// written, read again and compared field by field. Sealed memos are opened with the owner's keys,
// another person's keys and after damage, and stored records are compared as exact JSON text, so
// key order counts when writing.
SecretBytes blindingOf(std::uint8_t first)
{
    Bytes b(32, 0);
    for (int i = 0; i < 32; ++i)
        b[i] = std::uint8_t(first + i);
    return SecretBytes(std::move(b));
}

constexpr std::int64_t kCoin = 1'000'000;

} // namespace

TEST(PoolAmounts, UnitAndWei)
{
    EXPECT_EQ(kPoolUnitsPerCoin, 1'000'000);
    EXPECT_EQ(weiPerUnit(), BigInt("1000000000000"));
    // A million units of 10^12 wei make one coin of 10^18 wei; BigInt is needed for the product in
    // general, as it soon outgrows 64 bits.
    EXPECT_EQ(BigInt(kPoolUnitsPerCoin) * weiPerUnit(), BigInt("1000000000000000000"));
}

TEST(PoolAmounts, QmkText)
{
    // Trailing zeros and a bare decimal point are dropped, as in 1'500'000 giving "1.5". The
    // smallest 64-bit value is in the table because it has no positive counterpart, so simply
    // negating it before formatting would overflow.
    const std::pair<std::int64_t, const char *> cases[] = {
        {1'000'000, "1"},        {0, "0"},          {1'500'000, "1.5"},
        {100'000, "0.1"},        {1, "0.000001"},   {123'456'789, "123.456789"},
        {10'000'010, "10.00001"}, {-1'500'000, "-1.5"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854.775807"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854.775808"},
    };
    for (const auto &[units, text] : cases)
        EXPECT_EQ(qmkText(units), QString::fromLatin1(text)) << units;
}

TEST(PoolAmounts, QmkFormat)
{
    // Rounds to six decimals before trimming zeros: 0.99999999 becomes "1", 1.23456789 becomes
    // "1.234568" and 0.0000001 becomes "0".
    const std::pair<double, const char *> cases[] = {
        {2.0, "2"},     {0.0, "0"},          {1.5, "1.5"},   {0.1, "0.1"},       {0.99999999, "1"},
        {1.23456789, "1.234568"}, {0.0000001, "0"}, {-0.5, "-0.5"}, {1000.0, "1000"}, {0.000001, "0.000001"},
    };
    for (const auto &[coins, text] : cases)
        EXPECT_EQ(qmkFormat(coins), QString::fromLatin1(text)) << coins;
}

TEST(PoolAmounts, UnitsFromQmk)
{
    // Comma and point both serve as the decimal mark, but only one may appear. A seventh decimal
    // is accepted when it is zero, as in "0.1000000", and refused in "1.1234567", which would
    // otherwise lose value. Signs, exponents, hex and inner spaces give nothing, and so does one
    // unit above the 64-bit maximum.
    const std::pair<const char *, std::optional<std::int64_t>> cases[] = {
        {"1,5", 1'500'000},
        {"1.5", 1'500'000},
        {".25", 250'000},
        {"3", 3'000'000},
        {"  2 ", 2'000'000},
        {"0.000001", 1},
        {"0012.5", 12'500'000},
        {"9223372036854.775807", std::numeric_limits<std::int64_t>::max()},
        {"1.", 1'000'000},
        {"0.1000000", 100'000},
        {"1.1234567", std::nullopt},
        {"-1", std::nullopt},
        {"-0.5", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1,2.3", std::nullopt},
        {"abc", std::nullopt},
        {"1e3", std::nullopt},
        {"+1", std::nullopt},
        {"1. 5", std::nullopt},
        {"0x10", std::nullopt},
        {"9223372036854.775808", std::nullopt},
        {"9223372036855", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const auto &[text, units] : cases)
        EXPECT_EQ(unitsFromQmk(QString::fromLatin1(text)), units) << text;
}

TEST(PoolAmounts, SplitsCoupures)
{
    using V = std::vector<std::int64_t>;
    // Largest denominations first: two of one coin and five of a tenth, seven notes in all.
    EXPECT_EQ(splitsCoupures(2'500'000), (V{1'000'000, 1'000'000, 100'000, 100'000, 100'000, 100'000, 100'000}));
    // One note of each of the five denominations, from a thousand coins down to a tenth.
    EXPECT_EQ(splitsCoupures(1111 * kCoin + 100'000),
              (V{1'000'000'000, 100'000'000, 10'000'000, 1'000'000, 100'000}));
    // 24 notes are still allowed; 25'000 coins below would need 25 and give an empty list.
    EXPECT_EQ(splitsCoupures(24'000 * kCoin), V(24, 1'000'000'000));
    // Refused for different reasons: 150'000 and 100'001 are not multiples of the smallest note, 0
    // and the negative amount have no notes, and 99'900'000 would take 9 + 9 + 9 = 27.
    const std::int64_t nothing[] = {150'000, 0, -100'000, 25'000 * kCoin, 99'900'000, 100'001};
    for (std::int64_t units : nothing)
        EXPECT_TRUE(splitsCoupures(units).empty()) << units;
}

TEST(PoolAmounts, PassendDeel)
{
    // The result is the largest part, not above the amount, that splits within the note limit.
    // 9'999'900'000 would take 45 notes; 9'960'000'000 takes 9 + 9 + 6 = 24. Below the smallest
    // note the answer is 0.
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {99'900'000, 99'600'000},    // 99.9 coins: 27 notes; 99.6 needs 24
        {1'234'567, 1'200'000},
        {50'000, 0},
        {0, 0},
        {-300'000, 0},
        {9'999'900'000, 9'960'000'000},
        {2'500'000, 2'500'000},
    };
    for (const auto &[units, deel] : cases) {
        EXPECT_EQ(passendDeel(units), deel) << units;
        // Zero means that no part fits, and its split is empty, so only positive parts are
        // checked.
        if (deel > 0) {
            EXPECT_FALSE(splitsCoupures(deel).empty());
        }
    }
}

TEST(PoolNoteForm, FortyBytesRoundTrip)
{
    const PoolNote note(1'500'000, blindingOf(7));
    const SecretBytes bytes = note.toBytes();
    ASSERT_EQ(bytes.size(), 40u);
    // The value comes first as eight big-endian bytes: 1'500'000 is 0x16e360. The blinding fills
    // the other 32.
    EXPECT_EQ(bytesToHex(bytes.view().first(8)), QStringLiteral("000000000016e360"));
    EXPECT_TRUE(std::equal(bytes.data() + 8, bytes.data() + 40, note.blinding.data()));
    const auto back = PoolNote::fromBytes(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->value, note.value);
    EXPECT_EQ(back->blinding, note.blinding);

    // The value is read back as the same 64-bit pattern.
    const auto negative = PoolNote::fromBytes(PoolNote(-2, blindingOf(1)).toBytes());
    // A negative value is not refused at this level; the form only carries the bits, so a caller
    // has to check the range itself.
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->value, -2);
}

TEST(PoolNoteForm, BadSizes)
{
    EXPECT_FALSE(PoolNote::fromBytes(Bytes(39, 1)));
    EXPECT_FALSE(PoolNote::fromBytes(Bytes(41, 1)));
    EXPECT_FALSE(PoolNote::fromBytes(Bytes{}));
    // A blinding that is too short must raise an error, since a shorter form could not be read
    // back.
    EXPECT_THROW(PoolNote(1, SecretBytes(Bytes(31, 1))).toBytes(), ArgumentError);
    // A longer blinding gives its first 32 bytes.
    Bytes longer(33, 9);
    // The extra byte differs from the rest, so a last byte of 9 shows that it was cut off and did
    // not shift the others.
    longer[32] = 1;
    const auto bytes = PoolNote(1, SecretBytes(longer)).toBytes();
    EXPECT_EQ(bytes.size(), 40u);
    EXPECT_EQ(bytes[39], 9);
}

TEST(PoolSealedNote, SealsToTheOwnerOnly)
{
    const PoolNote note(100'000'000, blindingOf(42));
    // Sealing needs only the public meta address; opening needs the owner's own keys.
    const SealedNote sealed = sealNote(alice().metaAddress(), note);
    ASSERT_EQ(sealed.bytes.size(), kSealedNoteSize);
    // The literal pins the size, so changing the constant alone cannot pass unnoticed.
    EXPECT_EQ(sealed.bytes.size(), 117u);

    const auto opened = openNote(alice(), sealed.bytes);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->value, note.value);
    EXPECT_EQ(opened->blinding, note.blinding);

    // Another person's keys give an empty result and no exception, so memos can simply be tried
    // one by one.
    EXPECT_FALSE(openNote(bob(), sealed.bytes));
    // Fresh ephemeral keys: the same note seals differently each time.
    EXPECT_NE(sealNote(alice().metaAddress(), note).bytes, sealed.bytes);
}

TEST(PoolSealedNote, DamagedOrForeignMemosGiveNothing)
{
    const SealedNote sealed = sealNote(alice().metaAddress(), PoolNote(1, blindingOf(3)));
    // (Byte 0, the parity of the ephemeral key, does not enter its x-only shared secret.)
    for (std::size_t at : {std::size_t(1), std::size_t(20), std::size_t(40), std::size_t(80), sealed.bytes.size() - 1}) {
        Bytes bad = sealed.bytes;
        // One flipped bit, in the ephemeral key or further on up to the last byte, is enough to
        // make opening fail.
        bad[at] ^= 0x01;
        EXPECT_FALSE(openNote(alice(), bad)) << at;
    }
    // Cut-off memos of 60 and 100 bytes, and an empty one, must give nothing rather than be read
    // beyond their end.
    EXPECT_FALSE(openNote(alice(), ByteView(sealed.bytes).first(60)));
    EXPECT_FALSE(openNote(alice(), ByteView(sealed.bytes).first(100)));
    EXPECT_FALSE(openNote(alice(), Bytes{}));

    // Boxes that open but do not hold a note: not base64, or base64 of another length.
    auto boxOf = [](const QString &text) {
        const SealedMessage m = seal(alice().metaAddress(), text, false);
        // The ephemeral key followed by the box is the form openNote expects, so these memos fail
        // on their content and not on their seal.
        return concat({m.ephemeral, m.blob});
    };
    EXPECT_FALSE(openNote(alice(), boxOf(QStringLiteral("this is not base64 at all!"))));
    // Valid base64, but it decodes to 39 bytes, one short of a note.
    const QString shortNote = QString::fromLatin1(QByteArray(39, 'a').toBase64());
    EXPECT_FALSE(openNote(alice(), boxOf(shortNote)));
    // The counterpart with 40 bytes does open, which shows that the two refusals above come from
    // the content.
    const QString rightNote = QString::fromLatin1(QByteArray(40, 'a').toBase64());
    EXPECT_TRUE(openNote(alice(), boxOf(rightNote)));
}

TEST(PoolOwnedNote, JsonRoundTrip)
{
    const OwnedNote note(2'000'000, blindingOf(0xa0), Bytes(32, 0xcd), 1234);
    const auto json = note.toJson();
    // Pins the stored text: keys in the order v, r, c, b, bytes as hex, and no pending fields when
    // nothing is pending.
    EXPECT_EQ(json.dump(), "{\"v\":2000000,\"r\":\"" + bytesToHexStd(note.blinding.view()) + "\",\"c\":\""
                               + bytesToHexStd(note.commitment) + "\",\"b\":1234}");
    std::string cd;
    for (int i = 0; i < 32; ++i)
        cd += "cd";
    EXPECT_EQ(json["c"], cd);
    const auto back = OwnedNote::fromJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->value, note.value);
    EXPECT_EQ(back->blinding, note.blinding);
    EXPECT_EQ(back->commitment, note.commitment);
    EXPECT_EQ(back->block, 1234);
    // nlohmann::json sorts its keys, unlike the ordered form written above, so this shows that
    // reading does not depend on their order.
    EXPECT_TRUE(OwnedNote::fromJson(nlohmann::json::parse(json.dump())));
}

TEST(PoolOwnedNote, FromJsonCases)
{
    // A blinding and a commitment are 32 bytes each; anything else is refused when read.
    const auto parse = [](std::string text) {
        // Replaces the two-character marks with 64 hex digits, that is 32 bytes, which keeps the
        // table readable. The replacements hold no mark themselves, so the inner loop ends.
        for (const auto &[mark, hex] : {std::pair{"@R", std::string(64, '0')}, std::pair{"@C", std::string(64, 'c')}})
            for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
                text.replace(at, 2, hex);
        return nlohmann::ordered_json::parse(text);
    };
    // "b" may be missing, but if present it must be a number; null is refused. "v" must be an
    // integer that fits in signed 64 bits, so 5.5 and 18446744073709551615 fail. "@R00" is 33
    // bytes, one too many.
    const std::pair<const char *, bool> cases[] = {
        {R"({"v":5,"r":"@R","c":"@C"})", true},
        {R"({"v":5,"r":"@R","c":"@C","b":7})", true},
        {R"({"v":"5","r":"@R","c":"@C"})", false},
        {R"({"v":5.5,"r":"@R","c":"@C"})", false},
        {R"({"r":"@R","c":"@C"})", false},
        {R"({"v":5,"c":"@C"})", false},
        {R"({"v":5,"r":"@R"})", false},
        {R"({"v":5,"r":"zz","c":"@C"})", false},
        {R"({"v":5,"r":"000","c":"@C"})", false},
        {R"({"v":5,"r":"00","c":"@C"})", false},
        {R"({"v":5,"r":"@R","c":"00"})", false},
        {R"({"v":5,"r":"@R00","c":"@C"})", false},
        {R"({"v":5,"r":"","c":"@C"})", false},
        {R"({"v":5,"r":"@R","c":12})", false},
        {R"({"v":5,"r":"@R","c":"@C","b":"7"})", false},
        {R"({"v":5,"r":"@R","c":"@C","b":null})", false},
        {R"({"v":18446744073709551615,"r":"@R","c":"@C"})", false},
        {R"([1,2])", false},
        {R"("note")", false},
    };
    for (const auto &[text, ok] : cases)
        EXPECT_EQ(OwnedNote::fromJson(parse(text)).has_value(), ok) << text;
    const auto plain = OwnedNote::fromJson(parse(R"({"v":5,"r":"@R","c":"@C"})"));
    // A record without a block number reads as block 0.
    EXPECT_EQ(plain->block, 0);
    EXPECT_EQ(OwnedNote::fromJson(parse(R"({"v":5,"r":"@R","c":"@C","b":7})"))->block, 7);

    // A deposit that waits for its receipt keeps its hash; a "p" that is not a text keeps the note.
    const auto pending = OwnedNote::fromJson(parse(R"({"v":5,"r":"@R","c":"@C","p":"0xab"})"));
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->pending, QStringLiteral("0xab"));
    // Writing adds the block that was absent and puts the hash after it.
    EXPECT_EQ(pending->toJson().dump(), parse(R"({"v":5,"r":"@R","c":"@C","b":0,"p":"0xab"})").dump());
    const auto odd = OwnedNote::fromJson(parse(R"({"v":5,"r":"@R","c":"@C","p":5})"));
    ASSERT_TRUE(odd);
    EXPECT_TRUE(odd->pending.isEmpty());

    // Which route the waiting deposit went by, written and read back; an odd "pt", or one without
    // a pending hash, keeps the note on the ordinary route.
    const struct {
        // What is read, the route expected from it, and the exact text written again. The flag is
        // written only when it is true and a hash is pending, so the false, odd and stray ones
        // disappear from the record.
        const char *stored;
        bool verborgen;
        const char *written;
    } routes[] = {
        {R"({"v":5,"r":"@R","c":"@C","b":0,"p":"0xab","pt":true})", true, R"({"v":5,"r":"@R","c":"@C","b":0,"p":"0xab","pt":true})"},
        {R"({"v":5,"r":"@R","c":"@C","p":"0xab","pt":false})", false, R"({"v":5,"r":"@R","c":"@C","b":0,"p":"0xab"})"},
        {R"({"v":5,"r":"@R","c":"@C","p":"0xab","pt":1})", false, R"({"v":5,"r":"@R","c":"@C","b":0,"p":"0xab"})"},
        {R"({"v":5,"r":"@R","c":"@C","pt":true})", false, R"({"v":5,"r":"@R","c":"@C","b":0})"},
    };
    for (const auto &r : routes) {
        const auto note = OwnedNote::fromJson(parse(r.stored));
        ASSERT_TRUE(note) << r.stored;
        EXPECT_EQ(note->pendingVerborgen, r.verborgen) << r.stored;
        EXPECT_EQ(note->toJson().dump(), parse(r.written).dump()) << r.stored;
        // A second pass through JSON must not change the route.
        EXPECT_EQ(OwnedNote::fromJson(note->toJson())->pendingVerborgen, r.verborgen) << r.stored;
    }
}

TEST(PoolOwnedNote, Openbaar)
{
    // A note is public when its whole blinding is zero; the commitment plays no part.
    EXPECT_TRUE(OwnedNote(1, SecretBytes(Bytes(32, 0)), Bytes(32, 1), 0).openbaar());
    Bytes one(32, 0);
    // A single non-zero byte in the middle is enough, so a check of only the first or last bytes
    // would fail here.
    one[17] = 1;
    EXPECT_FALSE(OwnedNote(1, SecretBytes(one), Bytes(32, 1), 0).openbaar());
}

TEST(PoolFormat, Text)
{
    const PoolFormatException e;
    EXPECT_STREQ(e.what(), "the library used to end with an empty memo list; it no longer does");
    // The text shown to the user must be the exception's own, without anything added.
    EXPECT_EQ(displayText(e), e.text());
}

// Attachments: cutting into pieces, the piece's wire form and its reader's refusals, assembly in
// any order (and its refusal of pieces that disagree with the first), the stored form of an
// assembly, and the size and length texts.

#include "chat/attachment.h"
#include "chat/cover.h"

#include "counting_random.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using Json = nlohmann::ordered_json;

// Fills a buffer with a pattern tied to the position, so a lost, repeated or swapped piece shows
// when the bytes are compared. On its own i * 7 repeats every 256 bytes; the i / 251 term breaks
// that cycle. Byte 0 is 0 and byte 2000, the first of the second piece, is 14000 + 7 cut to eight
// bits, which is 183.
Bytes counting(std::size_t size)
{
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = std::uint8_t(i * 7 + i / 251);
    return out;
}

// The id and name are the same for every size, so two attachments made here differ only in kind,
// seconds and content. Seconds stay 0 unless given, which suits images and files: the wire form
// carries seconds for voice only.
Attachment attachmentOf(std::size_t size, AttachmentKind kind = AttachmentKind::file, std::int64_t seconds = 0)
{
    return Attachment{QStringLiteral("00112233aabbccdd"), kind, QStringLiteral("notes.pdf"), counting(size), seconds};
}

TEST(Attachment, NewIdIsSixteenHexDigitsOfTheRandomSource)
{
    // The source counts up from 0xa0, which makes the ids predictable. Each id takes eight bytes,
    // two hex digits apiece, and the second id goes on at a8, where the first stopped.
    test::CountingRandom random(0xa0);
    RandomSource::Override use(random);
    EXPECT_EQ(Attachment::newId(), QStringLiteral("a0a1a2a3a4a5a6a7"));
    EXPECT_EQ(Attachment::newId(), QStringLiteral("a8a9aaabacadaeaf"));
}

TEST(Attachment, SplitCutsTwoThousandBytePieces)
{
    struct Case {
        std::size_t size;
        std::size_t pieces;
        std::size_t last;
    };
    // The sizes sit on the edges of the cut: 2000 fills one piece with no empty one after it, 2001
    // leaves a single byte over, and 0 gives no pieces at all. 1048576 is 524 full pieces and 576
    // bytes, hence 525, the largest n that the reader accepts.
    for (const Case c : {Case{1048576, 525, 576}, Case{2000, 1, 2000}, Case{2001, 2, 1}, Case{0, 0, 0}, Case{1, 1, 1},
                         Case{5000, 3, 1000}}) {
        const Attachment a = attachmentOf(c.size);
        const auto pieces = a.split();
        ASSERT_EQ(pieces.size(), c.pieces) << c.size;
        Bytes joined;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].i, std::int64_t(i));
            EXPECT_EQ(pieces[i].n, std::int64_t(c.pieces));
            EXPECT_EQ(pieces[i].id, a.id);
            EXPECT_EQ(pieces[i].name, a.name);
            // Only the last piece may be shorter than kPieceBytes. For 5000 bytes the sizes are
            // 2000, 2000 and 1000.
            EXPECT_EQ(pieces[i].bytes.size(), i + 1 == pieces.size() ? c.last : kPieceBytes) << c.size << " piece " << i;
            joined.insert(joined.end(), pieces[i].bytes.begin(), pieces[i].bytes.end());
        }
        EXPECT_EQ(joined, a.bytes) << c.size;
    }
}

TEST(AttachmentPiece, WireFormKeepsItsKeyOrderAndWritesSecondsForVoiceOnly)
{
    const Attachment voice{QStringLiteral("0102030405060708"), AttachmentKind::voice, QStringLiteral("voice 12s"),
                           {0xff, 0x00, 0x10}, 12};
    // Comparing the dumped text checks the key order too, since ordered_json keeps the order of
    // insertion. The bytes ff 00 10 become /wAQ, which pins the standard base64 alphabet with its
    // slash.
    EXPECT_EQ(voice.split()[0].toJson().dump(),
              R"({"id":"0102030405060708","k":"voice","nm":"voice 12s","s":12,"i":0,"n":1,"b":"/wAQ"})");

    for (AttachmentKind kind : {AttachmentKind::image, AttachmentKind::file}) {
        const Attachment a{QStringLiteral("0102030405060708"), kind, QStringLiteral("x.jpg"), {1, 2}, 0};
        const Json json = a.split()[0].toJson();
        // Without s on the wire the reader has to fill in 0 itself, or the piece read back would
        // not equal the one written.
        EXPECT_FALSE(json.contains("s")) << json.dump();
        const auto back = AttachmentPiece::fromJson(json);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->seconds, 0);
        EXPECT_EQ(back->kind, kind);
        EXPECT_EQ(*back, a.split()[0]);
    }
    EXPECT_EQ(AttachmentPiece::fromJson(voice.split()[0].toJson()), voice.split()[0]);
}

TEST(AttachmentPiece, ReaderTable)
{
    // A middle piece, i 1 of n 3, so that each case below can spoil one field while the others
    // stay valid. AAEC is base64 for the bytes 0, 1, 2.
    const Json good = Json::parse(R"({"id":"ab","k":"image","nm":"p.jpg","i":1,"n":3,"b":"AAEC"})");
    struct Case {
        const char *what;
        std::function<void(Json &)> change;
        bool reads;
    };
    // The bounds are n from 1 to 525 and i from 0 to n - 1. A missing nm or k, or an unknown k,
    // still reads, while a field of the wrong type is refused. 1e300 has to be refused before it
    // is turned into an integer, because converting a double that does not fit is undefined in
    // C++.
    const std::vector<Case> cases = {
        {"as written", [](Json &) {}, true},
        {"n 525", [](Json &j) { j["n"] = 525; }, true},
        {"n 526", [](Json &j) { j["n"] = 526; }, false},
        {"n 0", [](Json &j) { j["n"] = 0; }, false},
        {"i equal to n", [](Json &j) { j["i"] = 3; }, false},
        {"i negative", [](Json &j) { j["i"] = -1; }, false},
        {"n missing", [](Json &j) { j.erase("n"); }, false},
        {"i missing", [](Json &j) { j.erase("i"); }, false},
        {"n a text", [](Json &j) { j["n"] = "3"; }, false},
        {"n a fraction, cut", [](Json &j) { j["n"] = 3.9; }, true},
        {"n far out of range", [](Json &j) { j["n"] = 1e300; }, false},
        {"bad base64", [](Json &j) { j["b"] = "A*AC"; }, false},
        {"b missing", [](Json &j) { j.erase("b"); }, false},
        {"b a number", [](Json &j) { j["b"] = 5; }, false},
        {"id missing", [](Json &j) { j.erase("id"); }, false},
        {"id a number", [](Json &j) { j["id"] = 7; }, false},
        {"nm missing", [](Json &j) { j.erase("nm"); }, true},
        {"nm a list", [](Json &j) { j["nm"] = Json::array(); }, false},
        {"s a text", [](Json &j) { j["s"] = "4"; }, false},
        {"k another word", [](Json &j) { j["k"] = "video"; }, true},
        {"k missing", [](Json &j) { j.erase("k"); }, true},
    };
    for (const Case &c : cases) {
        // Each case changes a fresh copy, so one change can't hide the effect of the next.
        Json j = good;
        c.change(j);
        EXPECT_EQ(AttachmentPiece::fromJson(j).has_value(), c.reads) << c.what;
    }
    EXPECT_FALSE(AttachmentPiece::fromJson(Json::array()));

    // The table only tells whether a piece reads. This checks what the lenient cases turn into: an
    // unknown kind becomes file, a missing name becomes empty, and 3.9 is cut to 3, not rounded to
    // 4.
    Json other = good;
    other["k"] = "video";
    other.erase("nm");
    other["n"] = 3.9;
    const auto read = AttachmentPiece::fromJson(other);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind, AttachmentKind::file);
    EXPECT_EQ(read->name, QString());
    EXPECT_EQ(read->n, 3);
    EXPECT_EQ(read->bytes, (Bytes{0, 1, 2}));
}

TEST(Assembling, PiecesInAnyOrderGiveTheBytesSent)
{
    const Attachment a = attachmentOf(5000, AttachmentKind::voice, 9);
    const auto pieces = a.split();
    // Beginning with the short last piece shows that the total comes from n and each place from i,
    // not from the order of arrival or the size of the first piece.
    auto assembly = Assembling::begin(pieces[2]);
    ASSERT_TRUE(assembly);
    EXPECT_EQ(assembly->progress(), QStringLiteral("1/3"));
    // An unfinished assembly yields nothing, not a partial attachment.
    EXPECT_FALSE(assembly->finish());
    EXPECT_TRUE(assembly->add(pieces[0]));
    EXPECT_EQ(assembly->progress(), QStringLiteral("2/3"));
    // The same piece twice does not count twice.
    EXPECT_TRUE(assembly->add(pieces[0]));
    EXPECT_EQ(assembly->progress(), QStringLiteral("2/3"));
    EXPECT_FALSE(assembly->complete());
    EXPECT_TRUE(assembly->add(pieces[1]));
    EXPECT_TRUE(assembly->complete());
    EXPECT_EQ(assembly->progress(), QStringLiteral("3/3"));
    // The comparison is with the whole attachment, so the kind and the 9 seconds must survive as
    // well as the bytes.
    EXPECT_EQ(assembly->finish(), a);
}

TEST(Assembling, RefusesPiecesThatDisagreeWithTheFirst)
{
    const auto pieces = attachmentOf(5000, AttachmentKind::image).split();
    struct Case {
        const char *what;
        std::function<void(AttachmentPiece &)> change;
    };
    const std::vector<Case> cases = {
        {"another n", [](AttachmentPiece &p) { p.n = 4; }},
        {"another kind", [](AttachmentPiece &p) { p.kind = AttachmentKind::file; }},
        {"another name", [](AttachmentPiece &p) { p.name = QStringLiteral("evil.exe"); }},
        {"another id", [](AttachmentPiece &p) { p.id = QStringLiteral("ffffffffffffffff"); }},
        {"other seconds", [](AttachmentPiece &p) { p.seconds = 3; }},
        {"index equal to n", [](AttachmentPiece &p) { p.i = 3; }},
        {"2001 bytes", [](AttachmentPiece &p) { p.bytes.resize(2001); }},
    };
    for (const Case &c : cases) {
        auto assembly = Assembling::begin(pieces[0]);
        ASSERT_TRUE(assembly);
        // Unchanged, pieces[1] would be the proper next piece after pieces[0], so a refusal can
        // only come from the one change made to it.
        AttachmentPiece p = pieces[1];
        c.change(p);
        EXPECT_FALSE(assembly->add(p)) << c.what;
        // A refused piece leaves the assembly as it was, still open to the proper piece.
        EXPECT_EQ(assembly->progress(), QStringLiteral("1/3")) << c.what;
    }
    // The 2000 byte limit holds for the first piece as well, which has no earlier piece to
    // disagree with.
    AttachmentPiece big = pieces[0];
    big.bytes.resize(2001);
    EXPECT_FALSE(Assembling::begin(big));
}

TEST(Assembling, StoredFormComesBackWithItsPieces)
{
    const Attachment a = attachmentOf(4500, AttachmentKind::voice, 7);
    const auto pieces = a.split();
    auto assembly = Assembling::begin(pieces[2]);
    ASSERT_TRUE(assembly);
    ASSERT_TRUE(assembly->add(pieces[0]));
    // Going through text and back, not just through the Json object, shows that the form survives
    // being stored as a string.
    auto back = Assembling::fromJson(Json::parse(assembly->toJson().dump()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->progress(), QStringLiteral("2/3"));
    // The restored assembly still takes the missing middle piece, so the stored form keeps the
    // place of each piece and not only its bytes.
    ASSERT_TRUE(back->add(pieces[1]));
    EXPECT_EQ(back->finish(), a);

    Json damaged = assembly->toJson();
    // One unreadable piece refuses the whole stored assembly, though the other piece is intact. An
    // empty piece list is refused too, as an assembly begins with a piece.
    damaged["p"][0]["b"] = "not base64!";
    EXPECT_FALSE(Assembling::fromJson(damaged));
    Json noPieces = assembly->toJson();
    noPieces["p"] = Json::array();
    EXPECT_FALSE(Assembling::fromJson(noPieces));
}

TEST(AttachmentTexts, SizesAndLengths)
{
    // The unit is chosen from the byte count before rounding: 1048575 is still below 1 MB and so
    // reads 1024 kB. Whole kB are rounded, 1536 giving 2 kB, while MB keep one decimal.
    const std::vector<std::pair<std::int64_t, const char *>> sizes = {
        {0, "0 B"},          {512, "512 B"},         {1023, "1023 B"},       {1024, "1 kB"}, {1536, "2 kB"},
        {1048575, "1024 kB"}, {1048576, "1.0 MB"},   {1572864, "1.5 MB"},    {1048577, "1.0 MB"},
    };
    for (const auto &[n, text] : sizes)
        EXPECT_EQ(humanSize(n), QString::fromUtf8(text)) << n;
    // From 60 seconds on the text turns to minutes, with the seconds padded to two digits: 65
    // gives 1:05.
    const std::vector<std::pair<std::int64_t, const char *>> lengths = {
        {0, "0s"}, {5, "5s"}, {29, "29s"}, {59, "59s"}, {60, "1:00"}, {65, "1:05"}, {600, "10:00"},
    };
    for (const auto &[s, text] : lengths)
        EXPECT_EQ(humanLength(s), QString::fromUtf8(text)) << s;
}

TEST(AttachmentTexts, SpreadDelaysAreAllZeroAndAtLeastOne)
{
    // Zero and negative counts still give one delay, so a caller can't end up with an empty list.
    EXPECT_EQ(spreadDelays(0).size(), 1u);
    EXPECT_EQ(spreadDelays(-3).size(), 1u);
    const auto delays = spreadDelays(7);
    ASSERT_EQ(delays.size(), 7u);
    for (auto d : delays)
        EXPECT_EQ(d.count(), 0);
}

TEST(CoverTraffic, StopClearsItAndSendsNothing)
{
    CoverTraffic cover;
    EXPECT_TRUE(cover.running());
    cover.stop();
    EXPECT_FALSE(cover.running());
    // Stopping a second time must leave it stopped and not toggle it back on.
    cover.stop();
    EXPECT_FALSE(cover.running());
}

} // namespace
} // namespace qm

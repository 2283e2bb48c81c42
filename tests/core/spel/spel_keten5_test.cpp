// The facility economy's static layer: its decoders and their bounds, the city answer of the world
// server with its checks, the city leaf and proof, and the refusal texts.

#include "spel/spel_keten5.h"

#include "config/config.h"
#include "crypto/abi.h"
#include "crypto/keccak.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

using Json = SpelKeten::Json;

// One ABI word as 64 hex digits without a prefix, so words can simply be joined and "0x" is put
// once in front of the whole answer.
QString keten5W(const BigInt &value) { return bytesToHex(padTo32(value)); }

// Returns the text of the SpelException that f throws and an empty string when it throws none, so
// a comparison with a text also proves that there was a refusal. An exception of another type is
// not caught here and fails the test.
template <typename F>
QString keten5Refusal(F &&f)
{
    try {
        f();
    } catch (const SpelException &e) {
        return e.bericht();
    }
    return {};
}

// A profile is 32 bytes, two for each of 16 kinds: kind k owns bytes 2k and 2k + 1, so kind 15
// fills bytes 30 and 31. Kinds left out stay zero. k must lie in 0..15, as the index is not
// checked, and both values must fit a byte or the cast cuts them.
Bytes profile(std::initializer_list<std::pair<int, std::pair<int, int>>> kinds)
{
    Bytes p(32, 0);
    for (const auto &[k, v] : kinds) {
        p[static_cast<std::size_t>(2 * k)] = static_cast<std::uint8_t>(v.first);
        p[static_cast<std::size_t>(2 * k + 1)] = static_cast<std::uint8_t>(v.second);
    }
    return p;
}

TEST(SpelStad5, KindsAllowedByTheProfile)
{
    SpelStad5 stad;
    // Kinds 1 and 2 each have one byte at zero and kind 3 has both, so the expectations below show
    // that a kind is allowed when both of its bytes are non-zero.
    stad.profiel = profile({{0, {255, 100}}, {1, {0, 100}}, {2, {3, 0}}, {15, {1, 1}}});
    EXPECT_TRUE(stad.mag(0));
    EXPECT_FALSE(stad.mag(1));
    EXPECT_FALSE(stad.mag(2));
    EXPECT_FALSE(stad.mag(3));
    EXPECT_TRUE(stad.mag(15));
    // Kind 16 would start at byte 32, just past the profile, and -1 before it: both must give
    // false without reading the bytes.
    EXPECT_FALSE(stad.mag(16));
    EXPECT_FALSE(stad.mag(-1));
}

TEST(SpelKeten5Answers, FacilityBounds)
{
    // A facility answer is eleven words. The first four come from the caller, word 9 is the import
    // day, word 10 the amount imported, and the rest are zero. With words = 10 the last one is
    // missing.
    const auto answer = [](const BigInt &owner, int kind, int resource, int quality, int words = 11) {
        QString out = QStringLiteral("0x") + keten5W(owner) + keten5W(kind) + keten5W(resource) + keten5W(quality);
        for (int i = 4; i < words; ++i)
            out += keten5W(i == 9 ? 20000 : i == 10 ? 77 : 0);
        return out;
    };
    // Resource 8 and quality 255 are the highest values that pass; 9 and 256 are refused further
    // down. The id is the caller's own number and is not read from the answer.
    const SpelFaciliteit5 f = SpelKeten5::faciliteit(3, answer(0xabc, 14, 8, 255));
    EXPECT_EQ(f.id, 3);
    // The owner is the low 20 bytes of its word, written in full: 37 zeros and "abc" make the 40
    // digits.
    EXPECT_EQ(f.eigenaar, QStringLiteral("0x") + QString(37, u'0') + QStringLiteral("abc"));
    EXPECT_EQ(f.soort, 14);
    EXPECT_EQ(f.grondstof, 8);
    EXPECT_EQ(f.kwaliteit, 255);
    EXPECT_EQ(f.importDag, 20000);
    EXPECT_EQ(f.geimporteerd, 77);
    EXPECT_TRUE(f.bestaat());
    // An owner of zero is no error: the record decodes and bestaat() tells that there is no
    // facility.
    EXPECT_FALSE(SpelKeten5::faciliteit(4, answer(0, 0, 0, 0)).bestaat());
    const QString notOne = QStringLiteral("the chain answered a facility that is not one");
    EXPECT_EQ(keten5Refusal([&] { SpelKeten5::faciliteit(1, answer(1, 0, 0, 0, 10)); }), QStringLiteral("the chain answered too little"));
    EXPECT_EQ(keten5Refusal([&] { SpelKeten5::faciliteit(1, answer(1, 16, 0, 0)); }), notOne);
    EXPECT_EQ(keten5Refusal([&] { SpelKeten5::faciliteit(1, answer(1, 0, 9, 0)); }), notOne);
    EXPECT_EQ(keten5Refusal([&] { SpelKeten5::faciliteit(1, answer(1, 0, 0, 256)); }), notOne);
    // 2^160 is the first value too wide for an address. Cut to 20 bytes it would become address
    // zero and pass for a facility that does not exist, so it has to be refused.
    EXPECT_EQ(keten5Refusal([&] { SpelKeten5::faciliteit(1, answer(BigInt(1) << 160, 0, 0, 0)); }), notOne);
    // A day beyond any count of days.
    QString hugeDay = answer(1, 0, 0, 0);
    // Word 9 starts after "0x" and nine words of 64 digits, at character 578. The day is
    // overwritten in place because the helper has no parameter for it.
    hugeDay.replace(2 + 9 * 64, 64, QString(64, u'f'));
    EXPECT_EQ(keten5Refusal([&] { SpelKeten5::faciliteit(1, hugeDay); }), QStringLiteral("the chain answered a value out of its type"));
}

TEST(SpelKeten5Answers, KindBoundsAndInputs)
{
    // A kind answer is 21 words: three leading ones, nine inputs in words 3 to 11 and nine more in
    // words 12 to 20. Only input 2 (word 5) is set, to 5. The last nine are all 1, so a decoder
    // that read the inputs from there would find 1 where 0 is expected.
    const auto answer = [](int word0, int tier) {
        QString out = QStringLiteral("0x") + keten5W(word0) + keten5W(tier) + keten5W(0);
        for (int i = 0; i < 9; ++i)
            out += keten5W(i == 2 ? 5 : 0);
        for (int i = 12; i < 21; ++i)
            out += keten5W(1);
        return out;
    };
    const SpelSoort5 s = SpelKeten5::soort(answer(8, 255));
    EXPECT_EQ(s.tier, 255);
    EXPECT_EQ(s.invoer[2], 5);
    EXPECT_EQ(s.invoer[0], 0);
    EXPECT_EQ(keten5Refusal([&] { SpelKeten5::soort(answer(9, 1)); }), QStringLiteral("the chain answered a kind that is not one"));
    EXPECT_EQ(keten5Refusal([&] { SpelKeten5::soort(answer(0, 256)); }), QStringLiteral("the chain answered a kind that is not one"));
    // Cuts the answer to 20 of its 21 words. Word 20 is not among the values checked above, yet
    // the answer must be complete.
    EXPECT_EQ(keten5Refusal([&] { SpelKeten5::soort(answer(0, 1).left(2 + 20 * 64)); }), QStringLiteral("the chain answered too little"));
}

TEST(SpelKeten5Answers, PlayerTextMustFit)
{
    const QString nat = _hexWoord(QStringLiteral("NL"));
    // Five head words (joined, nationality, facilities, text offset, weight), then the text's
    // length and its data. The head is 5 * 32 = 160 bytes, so offset 160 points at the length
    // word.
    const auto answer = [&](const BigInt &facilities, const BigInt &offset, const BigInt &length, int dataWords) {
        QString out = QStringLiteral("0x") + keten5W(1) + nat.mid(2) + keten5W(facilities) + keten5W(offset) + keten5W(9) + keten5W(length);
        for (int i = 0; i < dataWords; ++i)
            out += QString(64, u'6');
        return out;
    };
    // An exact fit: the length word ends at byte 192 and 32 bytes of text end at 224, which is the
    // whole answer of seven words.
    const SpelSpeler5 p = SpelKeten5::speler(answer(2, 160, 32, 1));
    EXPECT_TRUE(p.lid);
    EXPECT_EQ(p.nationaliteit, nat);
    EXPECT_EQ(p.faciliteiten, 2);
    EXPECT_EQ(p.gewicht, 9);
    const QString tooLittle = QStringLiteral("the chain answered too little");
    // One byte too many in each of two ways: a length of 33 over 32 bytes of data, and an offset
    // of 161 whose length word would end at 193 in an answer of 192 bytes.
    EXPECT_EQ(keten5Refusal([&] { SpelKeten5::speler(answer(2, 160, 33, 1)); }), tooLittle);
    EXPECT_EQ(keten5Refusal([&] { SpelKeten5::speler(answer(2, 161, 0, 0)); }), tooLittle);
    EXPECT_EQ(keten5Refusal([&] { SpelKeten5::speler(answer(2, (BigInt(1) << 256) - 1, 0, 0)); }), tooLittle);
    // Nine data words hold 288 bytes, so 257 would fit in this answer. It is refused all the same:
    // the text has a limit of its own besides the end of the data.
    EXPECT_EQ(keten5Refusal([&] { SpelKeten5::speler(answer(2, 160, 257, 9)); }), tooLittle);
    // 2^63 is the first count that a signed 64-bit integer cannot hold; it must be refused and not
    // wrap to a negative number.
    EXPECT_EQ(keten5Refusal([&] { SpelKeten5::speler(answer(BigInt(1) << 63, 160, 0, 0)); }),
              QStringLiteral("the chain answered a value out of its type"));
}

TEST(SpelKeten5Calls, ImportKeyAndTokens)
{
    // The first number sits above bit 128 and the day below it, so two different pairs cannot
    // share a key while the day stays under 2^128.
    EXPECT_EQ(SpelKeten5::importSleutel(3, 20000), BigInt(3) * (BigInt(1) << 128) + 20000);
    EXPECT_EQ(SpelKeten5::token(8), QStringLiteral("0x8f0241b1b58d64cad1493c82d58a7ed8dac91b62"));
    EXPECT_EQ(keten5Refusal([] { SpelKeten5::token(9); }), QStringLiteral("there is no such resource"));
    EXPECT_EQ(keten5Refusal([] { SpelKeten5::token(-1); }), QStringLiteral("there is no such resource"));
    EXPECT_EQ(SpelKeten5::cityRoot(), SpelKeten::cityRoot());
    // Skips "0x" and the eight selector digits to reach the first argument: the city goes in as
    // the hash of its text, not as the text.
    EXPECT_EQ(SpelKeten5::built(QStringLiteral("gent-1"), 2).mid(10, 64), _hexWoord(QStringLiteral("gent-1")).mid(2));
}

// A city answer of the world server for a one-city list, whose root the settings pin.
class CityAnswer : public ::testing::Test {
protected:
    // With a single city the tree's root is the leaf itself, so an empty proof opens it. The
    // profile must exist first, because both the pinned leaf and the answer are made from it. The
    // override is held in a member so that the root stays pinned for the whole test.
    CityAnswer()
    {
        prof = profile({{0, {255, 100}}});
        Config c = Config::defaults();
        c.spelStad5Wortel = QStringLiteral("0x") + bytesToHex(SpelKeten5::blad(QStringLiteral("gent-1"), QStringLiteral("BE"), prof));
        pinned.emplace(c);
        answer = Json{{"ok", true}, {"stad", "gent-1"}, {"land", "BE"},
                      {"profielHex", ("0x" + bytesToHex(prof)).toStdString()}, {"bewijs", Json::array()}, {"naam", "Gent"}};
    }
    QString refused(const Json &a, const QString &id = QStringLiteral("gent-1"))
    {
        return keten5Refusal([&] { SpelKeten5::stadUitAntwoord(a, id); });
    }
    Bytes prof;
    std::optional<Config::Override> pinned;
    Json answer;
};

TEST_F(CityAnswer, AGoodCityIsBuiltAndItsProofChecked)
{
    const SpelStad5 stad = SpelKeten5::stadUitAntwoord(answer, QStringLiteral("gent-1"));
    EXPECT_EQ(stad.naam, QStringLiteral("Gent"));
    EXPECT_EQ(stad.profiel, prof);
    EXPECT_TRUE(stad.bewijs.isEmpty());
    // The answer is still well formed, but the country is part of the leaf: with "NL" the leaf
    // changes and no longer equals the pinned root.
    Json other = answer;
    other["land"] = "NL";
    EXPECT_EQ(refused(other), QStringLiteral("the proof for gent-1 does not open the city root — nothing is sent"));
}

TEST_F(CityAnswer, RefusalsInOrder)
{
    EXPECT_EQ(refused(Json::array()), QStringLiteral("the globe server answered something that is not a city"));
    EXPECT_EQ(refused(Json{{"ok", false}}), QStringLiteral("the globe server has no such city"));
    // The text "true" does not count as a yes, and the server's own reason becomes the refusal. A
    // reason that is not text is shown as its JSON, here 42.
    EXPECT_EQ(refused(Json{{"ok", "true"}, {"reden", "no globe today"}}), QStringLiteral("no globe today"));
    EXPECT_EQ(refused(Json{{"ok", false}, {"reden", 42}}), QStringLiteral("42"));
    EXPECT_EQ(refused(answer, QStringLiteral("Gent-1")), QStringLiteral("the globe server answered for another city"));
    Json bad = answer;
    // Asked and answered city are equal here, so the refusal shows that the form of the id is
    // checked as well as its equality.
    bad["stad"] = "gent 1";
    EXPECT_EQ(refused(bad, QStringLiteral("gent 1")), QStringLiteral("the globe server answered for another city"));
    bad = answer;
    bad["land"] = "be";
    EXPECT_EQ(refused(bad), QStringLiteral("the globe server answered a city that is not one"));
    bad = answer;
    // The same bytes in capitals (FF64...) are refused: the profile is accepted in lower-case hex,
    // and so are the proof elements below.
    bad["profielHex"] = ("0x" + bytesToHex(prof).toUpper()).toStdString();
    EXPECT_EQ(refused(bad), QStringLiteral("the globe server answered a city that is not one"));
    const QString notProof = QStringLiteral("the globe server answered a proof that is not one");
    bad = answer;
    bad.erase("bewijs");
    EXPECT_EQ(refused(bad), notProof);
    bad["bewijs"] = Json::array({"0x" + std::string(64, 'A')});
    EXPECT_EQ(refused(bad), notProof);
    bad["bewijs"] = Json::array({1});
    EXPECT_EQ(refused(bad), notProof);
    bad["bewijs"] = Json::array();
    // Each element is well formed, so it is their number, 33, that is refused. With index 32
    // erased, 32 remain and the check moves on to the root.
    for (int i = 0; i < 33; ++i)
        bad["bewijs"].push_back("0x" + std::string(64, 'a'));
    EXPECT_EQ(refused(bad), notProof);
    bad["bewijs"].erase(32);
    // 32 elements are read (and then do not open this root).
    EXPECT_EQ(refused(bad), QStringLiteral("the proof for gent-1 does not open the city root — nothing is sent"));
}

TEST_F(CityAnswer, DisplayNames)
{
    struct Case {
        Json naam;
        QString shown;
    };
    const std::string hundred(100, 'x');
    const Case cases[] = {
        {Json(""), QStringLiteral("gent-1")},
        {Json(std::string(101, 'x')), QStringLiteral("gent-1")},
        {Json(hundred), QString::fromStdString(hundred)},
        {Json(7), QStringLiteral("gent-1")},
        {Json("Gent\tcentrum"), QStringLiteral("gent-1")},
        {Json("Gent\x7f"), QStringLiteral("gent-1")},
        {Json("Liège"), QStringLiteral("Liège")},
    };
    // A name that cannot be shown does not refuse the city: its id is shown instead. The proof
    // still opens in every case because the name is not part of the leaf.
    for (const Case &c : cases) {
        Json a = answer;
        a["naam"] = c.naam;
        EXPECT_EQ(SpelKeten5::stadUitAntwoord(a, QStringLiteral("gent-1")).naam, c.shown) << c.naam.dump();
    }
    Json none = answer;
    none.erase("naam");
    EXPECT_EQ(SpelKeten5::stadUitAntwoord(none, QStringLiteral("gent-1")).naam, QStringLiteral("gent-1"));
}

TEST(SpelKeten5Leaf, ThreeDynamicValuesHashedTwice)
{
    const Bytes prof(32, 0x07);
    // Three head offsets, then three tails of a length word and one data word, 64 bytes each: the
    // tails start at 96, 96 + 64 = 160 and 224. The profile is laid out as dynamic bytes with a
    // length of 32, not as a fixed 32-byte word.
    const QString encoded = keten5W(96) + keten5W(160) + keten5W(224) + keten5W(6) + bytesToHex(asBytes("gent-1")) + QString(52, u'0') + keten5W(2)
        + bytesToHex(asBytes("BE")) + QString(60, u'0') + keten5W(32) + bytesToHex(prof);
    const Bytes once = keccak256(hexToBytes(encoded));
    // The second hash runs over the 32 raw bytes of the first, not over its hex text.
    const Bytes twice = keccak256(once);
    EXPECT_EQ(bytesToHex(SpelKeten5::blad(QStringLiteral("gent-1"), QStringLiteral("BE"), prof)), bytesToHex(twice));
}

TEST(SpelKeten5Fout, EarlierRowWins)
{
    const QString joined = Erc::selector(QStringLiteral("AlreadyJoined()")).mid(2);
    const QString over = Erc::selector(QStringLiteral("OverCapacity(uint256,uint256)")).mid(2);
    // OverCapacity stands first in the message and still loses: the order of the table decides,
    // not the position in the text. The capitals show that the search ignores case.
    EXPECT_EQ(SpelKeten5::foutTekst(QStringLiteral("custom error 0x") + over + QStringLiteral(" and 0x") + joined.toUpper()),
              QStringLiteral("you have already joined economy v5"));
    EXPECT_EQ(SpelKeten5::foutTekst(QStringLiteral("0x") + over + keten5W(1) + keten5W(2)),
              QStringLiteral("more than the terminal or the world may import today"));
    EXPECT_EQ(SpelKeten5::foutTekst(QStringLiteral("execution reverted")), std::nullopt);
}

} // namespace

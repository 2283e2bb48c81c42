// The games' ABI layer and the company game's calls, decoders and arithmetic, as pure functions.
// That solc reads every builder's calldata as meant is shown against a real contract in
// spel_echo_peer_test.cpp; here are the encoder's rules and refusals and the readers of answers.

#include "spel/spel_keten.h"

#include "crypto/abi.h"
#include "crypto/keccak.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// The first value that no longer fits a 256-bit word; two256 - 1 is the largest that does.
const BigInt two256 = BigInt(1) << 256;

// One ABI word as 64 hex digits without "0x", the building block of the expected texts in this
// program.
QString w(const BigInt &value) { return bytesToHex(padTo32(value)); }
// Counts hex digits, not bytes: two bytes of data need zeros(60) to fill their word.
QString zeros(int n) { return QString(n, u'0'); }

// The message of the SpelException that `f` throws, or "" when it throws none.
template <typename F>
QString refusal(F &&f)
{
    // Only a SpelException becomes a text. Any other exception leaves this helper and fails the
    // test, so a crash in a decoder is not taken for a refusal.
    try {
        f();
    } catch (const SpelException &e) {
        return e.bericht();
    }
    return {};
}

// Goes through UTF-8, so an accented letter gives more than one byte, just as in the encoder's
// data.
QString utf8Hex(const QString &text) { return bytesToHex(asBytes(text.toStdString())); }

// ---- encoder -----------------------------------------------------------------------------------

TEST(AbiEncode, NoArgumentsIsNothingAndACallWithoutArgumentsIsItsSelector)
{
    // With no arguments there is no head and no tail, so a call is its four selector bytes and
    // nothing more.
    EXPECT_EQ(abiEncode({}), QString());
    EXPECT_EQ(SpelKeten::_call(QStringLiteral("0x4e71d92d"), {}), QStringLiteral("0x4e71d92d"));
    EXPECT_EQ(SpelKeten::claim(), Erc::selector(QStringLiteral("claim()")));
}

TEST(AbiEncode, TwoTextsAreSixWords)
{
    // Two head words take 64 bytes, so the first text starts at 0x40. Its count and one data word
    // take another 64, which puts the second at 0x80. Data is filled with zeros on the right: "ab"
    // is two bytes and 30 of padding.
    const QString expected = w(0x40) + w(0x80) + w(2) + QStringLiteral("6162") + zeros(60) + w(1)
        + QStringLiteral("63") + zeros(62);
    EXPECT_EQ(abiEncode({AbiTekst{QStringLiteral("ab")}, AbiTekst{QStringLiteral("c")}}), expected);
}

TEST(AbiEncode, UintBounds)
{
    EXPECT_EQ(abiEncode({AbiUint{two256 - 1}}), QString(64, u'f'));
    EXPECT_EQ(abiEncode({AbiUint{0}}), zeros(64));
    // 2^256 and -1 lie one step outside the range on either side. They must be refused and not
    // wrapped, since the call would then carry another number.
    EXPECT_EQ(refusal([] { abiEncode({AbiUint{two256}}); }), QStringLiteral("number out of range"));
    EXPECT_EQ(refusal([] { abiEncode({AbiUint{-1}}); }), QStringLiteral("number out of range"));
}

TEST(AbiEncode, AddressForms)
{
    // The expected form of every accepted spelling: lower case, with surrounding blanks and line
    // ends trimmed, and 24 zero digits in front to fill the word.
    const QString digits = QStringLiteral("45b40000cce1a820db1071e62027d9506a7c219d");
    EXPECT_EQ(abiEncode({AbiAdres{QStringLiteral(" 0x45B40000cCe1A820Db1071e62027D9506a7c219d")}}),
              zeros(24) + digits);
    EXPECT_EQ(abiEncode({AbiAdres{QStringLiteral("0x45B40000cCe1A820Db1071e62027D9506a7c219d\n")}}),
              zeros(24) + digits);
    for (const char *bad : {"0x45b40000cce1a820db1071e62027d9506a7c219",     // 39 digits
                            "0x45b40000cce1a820db1071e62027d9506a7c219d0",   // 41
                            "0x45b40000cce1a820db1071e62027d9506a7c219g",    // not hex
                            "", "0x"}) {
        EXPECT_EQ(refusal([&] { abiEncode({AbiAdres{QString::fromLatin1(bad)}}); }), QStringLiteral("not a 0x address"))
            << bad;
    }
}

TEST(AbiEncode, Bytes32Forms)
{
    // Two digits and 62 more make the 64 of a full value. Capitals are lowered and one "0x" may
    // stand in front; the result has none.
    const QString value = QStringLiteral("AB") + QString(62, u'c');
    EXPECT_EQ(abiEncode({AbiB32{value}}), value.toLower());
    EXPECT_EQ(abiEncode({AbiB32{QStringLiteral("0x") + value}}), value.toLower());
    EXPECT_EQ(_b32(QStringLiteral("0x") + value), value.toLower());
    // Only a lower-case prefix is cut: "0X" stays and makes 66 characters.
    for (const QString &bad : {QStringLiteral("0X") + value, value.left(63), value + QStringLiteral("0"),
                               QStringLiteral("0x0x") + value.left(62), QString(64, u'g')}) {
        // All three ways in must refuse alike. The list holds a good value before the bad one, so
        // it shows that elements after the first are checked too. "0x0x" with 62 digits is still
        // 64 characters after one prefix is cut, so there the length passes and the second "x" has
        // to be caught as not hex.
        EXPECT_EQ(refusal([&] { abiEncode({AbiB32{bad}}); }), QStringLiteral("not a 32-byte value")) << bad.toStdString();
        EXPECT_EQ(refusal([&] { abiEncode({AbiB32Lijst{{value, bad}}}); }), QStringLiteral("not a 32-byte value"));
        EXPECT_EQ(refusal([&] { _b32(bad); }), QStringLiteral("not a 32-byte value"));
    }
}

TEST(AbiEncode, TextLengthsInUtf8Bytes)
{
    struct Case {
        QString text;
        int words;  // after the head word
    };
    const Case cases[] = {
        {QString(), 1},                                  // count word alone
        {QString(32, u'x'), 2},                          // exactly one data word
        {QString(33, u'x'), 3},                          // a second one
        {QStringLiteral("Liège–Zürich ✓"), 2},           // 20 bytes of UTF-8, 14 characters
    };
    for (const Case &c : cases) {
        const QString encoded = abiEncode({AbiTekst{c.text}});
        // Stops this test on a wrong size, because the slices below count on it. The 1 is the head
        // word with the offset; c.words counts the length word and the data.
        ASSERT_EQ(encoded.size(), 64 * (1 + c.words)) << c.text.toStdString();
        EXPECT_EQ(encoded.mid(0, 64), w(32));
        const QByteArray utf8 = c.text.toUtf8();
        EXPECT_EQ(encoded.mid(64, 64), w(utf8.size()));
        // Adds a full word of zeros and cuts to size, which gives the right padding for each
        // length: 33 bytes are 66 digits, filled up to 128, while 32 bytes fill their word exactly
        // and get no padding word.
        EXPECT_EQ(encoded.mid(128), (utf8Hex(c.text) + zeros(64)).left(encoded.size() - 128));
    }
    // Six letters but seven bytes, since "ü" takes two in UTF-8: the count word holds bytes.
    EXPECT_EQ(abiEncode({AbiTekst{QStringLiteral("Zürich")}}).mid(64, 64), w(7));
}

TEST(AbiEncode, BytesAndLists)
{
    EXPECT_EQ(abiEncode({AbiBytes{{0x01, 0x02}}}), w(32) + w(2) + QStringLiteral("0102") + zeros(60));
    // Empty bytes and an empty list still need their offset and a count of zero; no data word
    // follows.
    EXPECT_EQ(abiEncode({AbiBytes{}}), w(32) + w(0));
    EXPECT_EQ(abiEncode({AbiB32Lijst{}}), w(32) + w(0));
    const QString a = QString(64, u'a');
    const QString b = QString(64, u'b');
    // The number takes the first head word and the list's offset the second, so the list starts at
    // 64: its count, then its elements without offsets of their own, because each is exactly one
    // word.
    EXPECT_EQ(abiEncode({AbiUint{7}, AbiB32Lijst{{QStringLiteral("0x") + a, b.toUpper()}}}),
              w(7) + w(64) + w(2) + a + b);
}

TEST(AbiEncode, TuplesMustHoldADynamicMember)
{
    // The ABI puts a tuple of static members straight into the head, without an offset. This
    // encoder does not do that and refuses, and an empty tuple counts as static too.
    EXPECT_EQ(refusal([] { abiEncode({AbiTuple{{AbiUint{1}, AbiUint{2}, AbiUint{3}}}}); }),
              QStringLiteral("a static tuple is not supported"));
    EXPECT_EQ(refusal([] { abiEncode({AbiTuple{}}); }), QStringLiteral("a static tuple is not supported"));
    // One text among static members: the tuple is dynamic, laid out with offsets counted from its
    // own start.
    const QString tuple = w(5) + w(96) + w(6) + w(1) + QStringLiteral("7a") + zeros(62);
    // The outer offset 64 passes the two outer head words. The inner 96 passes the tuple's three
    // head words (5, the offset itself, 6) and is counted from the tuple's start; counted from the
    // start of the arguments it would be 160.
    EXPECT_EQ(abiEncode({AbiUint{9}, AbiTuple{{AbiUint{5}, AbiTekst{QStringLiteral("z")}, AbiUint{6}}}}),
              w(9) + w(64) + tuple);
}

// ---- answers -----------------------------------------------------------------------------------

TEST(SpelAnswers, Readers)
{
    // An empty answer is valid hex of no bytes, so _data accepts it; the readers that need a word
    // are the ones to refuse.
    EXPECT_TRUE(SpelKeten::_data(QStringLiteral("0x")).empty());
    EXPECT_EQ(SpelKeten::_data(QStringLiteral("0xAbCd")), (Bytes{0xab, 0xcd}));
    EXPECT_EQ(SpelKeten::_data(QStringLiteral("abcd")), (Bytes{0xab, 0xcd}));
    // A call to an address without code answers "0x". Read as the number zero it would look like a
    // real balance or price, so it must be a refusal.
    EXPECT_EQ(refusal([] { SpelKeten::uint(QStringLiteral("0x")); }), QStringLiteral("the chain answered too little"));
    // In turn: an odd number of digits, letters outside hex, a second prefix and a blank inside.
    for (const char *bad : {"0xabc", "0xzz", "0x0x00", "0x 0"})
        EXPECT_EQ(refusal([&] { SpelKeten::uint(QString::fromLatin1(bad)); }),
                  QStringLiteral("the chain answered something that is not hex"))
            << bad;
    // Any word other than zero is true here. The listing decoder is stricter and refuses an open
    // flag of 2.
    EXPECT_TRUE(SpelKeten::boolean(QStringLiteral("0x") + w(2)));
    EXPECT_FALSE(SpelKeten::boolean(QStringLiteral("0x") + w(0)));
    // The first word is read and what follows it is left alone, so a longer answer is no error.
    EXPECT_EQ(SpelKeten::uint(QStringLiteral("0x") + w(two256 - 1) + w(1)), two256 - 1);
    EXPECT_EQ(SpelKeten::uints(QStringLiteral("0x") + w(1) + w(2) + w(3), 3), (std::vector<BigInt>{1, 2, 3}));
    // Two words and a single byte for three numbers: an unfinished word is refused, not filled up
    // with zeros.
    EXPECT_EQ(refusal([] { SpelKeten::uints(QStringLiteral("0x") + w(1) + w(2) + QStringLiteral("00"), 3); }),
              QStringLiteral("the chain answered too little"));
    const QString root = QStringLiteral("0x") + QString(64, u'e');
    // toUpper also turns the prefix into "0X", so that is put back first. The result comes out in
    // lower case, which makes roots comparable as text.
    EXPECT_EQ(SpelKeten::bytes32(root.toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x")) + w(5)), root);
    EXPECT_EQ(refusal([] { SpelKeten::bytes32(QStringLiteral("0x") + QString(62, u'0')); }),
              QStringLiteral("the chain answered too little"));
    // The largest value that passes; one more would turn negative in a signed 64-bit integer.
    EXPECT_EQ(SpelKeten::_klein(BigInt(INT64_MAX)), INT64_MAX);
    EXPECT_EQ(refusal([] { SpelKeten::_klein(BigInt(INT64_MAX) + 1); }),
              QStringLiteral("the chain answered a value out of its type"));
}

// players(address): joined, country key, companies, offset of the validator text, weight, then the
// text.
QString playerAnswer(const BigInt &joined, const QString &countryKey, const BigInt &companies, const BigInt &offset,
                     const BigInt &weight, const QString &tail)
{
    // The country key comes with its "0x", which is cut because the answer has one prefix for all.
    // These five words are 160 bytes, the offset at which a well-formed tail begins.
    return QStringLiteral("0x") + w(joined) + countryKey.mid(2) + w(companies) + w(offset) + w(weight) + tail;
}

QString textTail(const QByteArray &utf8)
{
    // Rounds the length up to whole words: 52 bytes give (52 + 31) / 32 = 2 words, or 128 digits.
    // An empty text gives the count word alone.
    return w(utf8.size()) + (bytesToHex(asBytes(utf8.toStdString())) + zeros(64)).left(((utf8.size() + 31) / 32) * 64);
}

TEST(SpelSpelerDecoder, ReadsARealAnswer)
{
    // This text is 52 bytes, so it runs over into a second data word and the decoder has to join
    // the two.
    const QString valoper = QStringLiteral("cosmosvaloper1dtky7dpw3esn9w3vryurxjfpgnzk3qvew0tess");
    const SpelSpeler p = SpelKeten::speler(
        playerAnswer(1, _hexWoord(QStringLiteral("LU")), 3, 160, 30, textTail(valoper.toUtf8())));
    EXPECT_TRUE(p.aangemeld);
    EXPECT_EQ(p.land, QStringLiteral("LU"));
    EXPECT_EQ(p.bedrijven, 3);
    EXPECT_EQ(p.validator, valoper);
    EXPECT_EQ(p.gewicht, 30);

    // The answer for somebody who has not joined: the offset still points at a text, which is
    // empty. It decodes without a refusal, with no country and an empty validator.
    const SpelSpeler none = SpelKeten::speler(playerAnswer(0, QStringLiteral("0x") + zeros(64), 0, 160, 0, w(0)));
    EXPECT_FALSE(none.aangemeld);
    EXPECT_FALSE(none.land);
    EXPECT_EQ(none.validator, QString());
}

TEST(SpelSpelerDecoder, RefusesAnswersThatDoNotHoldTogether)
{
    const QString nl = _hexWoord(QStringLiteral("NL"));
    struct Case {
        const char *why;
        QString answer;
        QString message;
    };
    const QString tooLittle = QStringLiteral("the chain answered too little");
    // Each case breaks one thing. With an empty text the answer is six words, so offset 192 is
    // exactly its end and leaves no room for a count. An offset of 2^64 + 160 cut to 64 bits would
    // become a valid 160, so the bound must be checked before the value is narrowed. A count of 33
    // is one byte more than the word behind it.
    const Case cases[] = {
        {"four words", QStringLiteral("0x") + w(1) + nl.mid(2) + w(1) + w(128), tooLittle},
        {"offset past the end", playerAnswer(1, nl, 1, 192, 0, w(0)), tooLittle},
        {"offset beyond 64 bits", playerAnswer(1, nl, 1, two256 - 1, 0, w(0)), tooLittle},
        {"offset at 2^64 + 160", playerAnswer(1, nl, 1, (BigInt(1) << 64) + 160, 0, w(0)), tooLittle},
        {"length past the end", playerAnswer(1, nl, 1, 160, 0, w(33) + zeros(64)), tooLittle},
        {"length of 2^256 - 1", playerAnswer(1, nl, 1, 160, 0, w(two256 - 1)), tooLittle},
        {"companies beyond 64 bits", playerAnswer(1, nl, BigInt(1) << 64, 160, 0, w(0)),
         QStringLiteral("the chain answered a value out of its type")},
        {"a text that is not UTF-8", playerAnswer(1, nl, 1, 160, 0, textTail(QByteArray("\xff\xfe", 2))),
         QStringLiteral("the chain answered a validator that is not text")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(refusal([&] { SpelKeten::speler(c.answer); }), c.message) << c.why;
}

TEST(SpelAanbodDecoder, WordsMustFitTheirTypes)
{
    const BigInt seller("0x00000000000000000000000000000000000000aa");
    const BigInt oil("0x61417380d65070Eafb336fd960b638D0C2Ed39a8");
    const auto answer = [&](const BigInt &s, const BigInt &t, const BigInt &units, const BigInt &price, const BigInt &open) {
        return QStringLiteral("0x") + w(s) + w(t) + w(units) + w(price) + w(open);
    };
    // The id is passed through from the caller; the answer holds the other five values. Addresses
    // come out in lower case whatever case they were given in, and grondstof() finds the resource
    // by the token.
    const SpelAanbod a = SpelKeten::aanbod(7, answer(seller, oil, 12, 1000, 1));
    EXPECT_EQ(a.id, 7);
    EXPECT_EQ(a.verkoper, QStringLiteral("0x00000000000000000000000000000000000000aa"));
    EXPECT_EQ(a.token, QStringLiteral("0x61417380d65070eafb336fd960b638d0c2ed39a8"));
    EXPECT_EQ(a.hoeveel, 12);
    EXPECT_EQ(a.prijs, 1000);
    EXPECT_TRUE(a.open);
    EXPECT_EQ(a.grondstof(), 4);
    EXPECT_FALSE(SpelKeten::aanbod(7, answer(seller, oil, 12, 1000, 0)).open);

    const QString notOne = QStringLiteral("the chain answered a listing that is not one");
    // The first amount that does not fit 128 bits. It is refused for units and price alike, while
    // u128 - 1 passes for both.
    const BigInt u128 = BigInt(1) << 128;
    // The flag must be exactly 0 or 1. A 2 means that the words are not those of a listing, so it
    // is not read as true.
    EXPECT_EQ(refusal([&] { SpelKeten::aanbod(1, answer(seller, oil, 1, 1, 2)); }), notOne);
    // Seller and token are each given 2^160, which has a bit above the 20 bytes of an address.
    // Dropping that bit would give another address, so the word is refused.
    EXPECT_EQ(refusal([&] { SpelKeten::aanbod(1, answer(BigInt(1) << 160, oil, 1, 1, 1)); }), notOne);
    EXPECT_EQ(refusal([&] { SpelKeten::aanbod(1, answer(seller, BigInt(1) << 160, 1, 1, 1)); }), notOne);
    EXPECT_EQ(refusal([&] { SpelKeten::aanbod(1, answer(seller, oil, u128, 1, 1)); }), notOne);
    EXPECT_EQ(refusal([&] { SpelKeten::aanbod(1, answer(seller, oil, 1, u128, 1)); }), notOne);
    EXPECT_EQ(SpelKeten::aanbod(1, answer(seller, oil, u128 - 1, u128 - 1, 1)).prijs, u128 - 1);
    EXPECT_EQ(refusal([&] { SpelKeten::aanbod(1, answer(seller, oil, 1, 1, 1).left(2 + 4 * 64)); }),
              QStringLiteral("the chain answered too little"));
}

// ---- tables and arithmetic -----------------------------------------------------------------------

TEST(SpelTables, CountriesAndResources)
{
    // A country's key is the Keccak hash of its two-letter code. A hash cannot be turned back, so
    // landVan has to recognise the keys of the countries it knows.
    EXPECT_EQ(_hexWoord(QStringLiteral("NL")),
              QStringLiteral("0x") + bytesToHex(keccak256(asBytes("NL"))));
    EXPECT_EQ(SpelKeten::landVan(_hexWoord(QStringLiteral("NL")).toUpper().replace(u'X', u'x')), QStringLiteral("NL"));
    // Takes the whole list there and back; two codes that led to the same key, or a code missing
    // from the lookup, would show here.
    for (const QString &code : SpelKeten::landen())
        EXPECT_EQ(SpelKeten::landVan(_hexWoord(code)), code);
    EXPECT_FALSE(SpelKeten::landVan(_hexWoord(QStringLiteral("XX"))));
    // The hash works on the bytes as they stand, so "nl" has another key than "NL" and belongs to
    // no country.
    EXPECT_FALSE(SpelKeten::landVan(_hexWoord(QStringLiteral("nl"))));
    EXPECT_EQ(SpelKeten::landNaam(QStringLiteral("LU")), QStringLiteral("Luxembourg"));
    // An unknown code is shown as it is, so a caller gets a text to display in either case.
    EXPECT_EQ(SpelKeten::landNaam(QStringLiteral("XX")), QStringLiteral("XX"));
    EXPECT_EQ(SpelKeten::grondstofVan(QStringLiteral("0x61417380d65070eafb336fd960b638d0c2ed39a8")), 4);
    EXPECT_EQ(SpelKeten::grondstofVan(QStringLiteral("0x32768A4C471914ED1b45f95ff731BaE02f9464b7")), 0);
    // The market is a contract of the game but no resource token, which gives -1. Test for that
    // before using the result as an index.
    EXPECT_EQ(SpelKeten::grondstofVan(SpelKeten::markt), -1);
    EXPECT_EQ(SpelKeten::validators()[0].naam, QStringLiteral("VPS validator"));
    EXPECT_EQ(SpelKeten::validators()[0].valoper.size(), 52);
    EXPECT_TRUE(SpelKeten::validators()[1].valoper.startsWith(QStringLiteral("cosmosvaloper1")));
}

TEST(SpelArithmetic, WeightBoostAndSellersShare)
{
    const BigInt coin("1000000000000000000");
    struct Weight {
        BigInt stake;
        int companies;
        BigInt weight;
    };
    // The weight is the whole coins staked times the companies, and zero below ten coins. One unit
    // under ten coins gives 0, not 9 * 3 = 27. With 25.9 coins and two companies the fraction goes
    // first: 25 * 2 = 50, where multiplying first would give 51.
    for (const Weight &c : {Weight{10 * coin - 1, 3, 0}, Weight{10 * coin, 3, 30}, Weight{259 * coin / 10, 2, 50},
                            Weight{0, 5, 0}})
        EXPECT_EQ(SpelKeten::gewichtVoor(c.stake, c.companies), c.weight) << c.stake;

    struct Boost {
        int staked, full, bps;
    };
    // The share staked in basis points, rounded down and capped at 10000: 5 of 20 is 2500, 1 of 3
    // is 3333 and 30 of 20 stays at 10000. A full amount of 0 gives 0 and must not be divided by.
    for (const Boost &c : {Boost{5, 20, 2500}, Boost{20, 20, 10000}, Boost{30, 20, 10000}, Boost{5, 0, 0},
                           Boost{1, 3, 3333}})
        EXPECT_EQ(SpelKeten::boostBps(c.staked, c.full), c.bps) << c.staked << "/" << c.full;

    struct Share {
        int price, seller;
    };
    // The seller gets nine tenths, rounded down: 1001 gives 900.9 and so 900, and a price of 1
    // leaves the seller 0.
    for (const Share &c : {Share{1000, 900}, Share{1001, 900}, Share{1, 0}, Share{10, 9}, Share{0, 0}})
        EXPECT_EQ(SpelKeten::verkoperKrijgt(c.price), c.seller) << c.price;

    // An indexed address in a log is a full word, so it gets 24 zero digits in front and is
    // lowered for comparing as text.
    EXPECT_EQ(SpelKeten::adresTopic(QStringLiteral("0xAbCdef0123456789abcdef0123456789ABCDEF01")),
              QStringLiteral("0x") + zeros(24) + QStringLiteral("abcdef0123456789abcdef0123456789abcdef01"));
}

TEST(SpelCalls, ListRefusesAmountsBeyondUint128)
{
    // A word could carry up to 2^256 - 1, so the general encoder would let 2^128 through. The
    // tighter limit for units and price has to come from list itself.
    const BigInt u128 = BigInt(1) << 128;
    const QString oil = SpelKeten::grondstoffen()[4].token;
    EXPECT_EQ(refusal([&] { SpelKeten::list(oil, u128, 1); }), QStringLiteral("number out of range"));
    EXPECT_EQ(refusal([&] { SpelKeten::list(oil, 1, u128); }), QStringLiteral("number out of range"));
    EXPECT_TRUE(SpelKeten::list(oil, u128 - 1, u128 - 1).endsWith(w(u128 - 1) + w(u128 - 1)));
}

TEST(SpelCalls, ACityIsAskedByItsKeyButJoinedByItsText)
{
    const QString player = QStringLiteral("0x00000000000000000000000000000000000000aa");
    // Here the city is a 32-byte key, the hash of its id, while join below needs the text itself.
    EXPECT_EQ(SpelKeten::hasCompanyIn(player, QStringLiteral("c0042")),
              Erc::selector(QStringLiteral("hasCompanyIn(address,bytes32)")) + w(0xaa)
                  + _hexWoord(QStringLiteral("c0042")).mid(2));
    const QString join = SpelKeten::join(QStringLiteral("c0042"), QStringLiteral("NL"), {}, QString());
    // Looks for the count word directly followed by the bytes, 5 for "c0042" and 2 for "NL", which
    // finds a real text argument wherever the offsets put it. The last check makes sure that the
    // city's hash did not slip in as well.
    EXPECT_TRUE(join.contains(w(5) + utf8Hex(QStringLiteral("c0042"))));
    EXPECT_TRUE(join.contains(w(2) + utf8Hex(QStringLiteral("NL"))));
    EXPECT_FALSE(join.contains(_hexWoord(QStringLiteral("c0042")).mid(2)));
}

// ---- company logs --------------------------------------------------------------------------------

SpelKeten::Json companyLog(const QString &player, const QString &data, int topic = 0)
{
    // A log that stadUitLog accepts. The contract's address is in capitals on purpose, with the
    // "x" lowered again, so that the match has to ignore case. The first topic is the event,
    // picked by index from stadTopics(), and the second is the player.
    return SpelKeten::Json{{"address", SpelKeten::spel.toUpper().replace(u'X', u'x').toStdString()},
                           {"topics", {SpelKeten::stadTopics()[topic].toStdString(),
                                       SpelKeten::adresTopic(player).toStdString()}},
                           {"data", data.toStdString()},
                           {"removed", false}};
}

// The text is the one value in the data, so its offset is 32, right behind the offset word.
QString cityData(const QByteArray &text) { return QStringLiteral("0x") + w(32) + textTail(text); }

TEST(StadUitLog, ReadsTheCityOfACompanyLogOfThePlayer)
{
    const QString player = QStringLiteral("0x00000000000000000000000000000000000000Aa");
    EXPECT_EQ(SpelKeten::stadUitLog(companyLog(player, cityData("c0042")), player), QStringLiteral("c0042"));
    // The second event counts as well, and the player may be given in another case than in the
    // log.
    EXPECT_EQ(SpelKeten::stadUitLog(companyLog(player, cityData("c9999"), 1), player.toLower()), QStringLiteral("c9999"));
    SpelKeten::Json noRemoved = companyLog(player, cityData("c0001"));
    // A log without the "removed" field is taken as standing; a value of true is what drops it, as
    // the next test shows.
    noRemoved.erase("removed");
    EXPECT_EQ(SpelKeten::stadUitLog(noRemoved, player), QStringLiteral("c0001"));
}

TEST(StadUitLog, SkipsEverythingElseWithoutThrowing)
{
    const QString player = QStringLiteral("0x00000000000000000000000000000000000000aa");
    const QString other = QStringLiteral("0x00000000000000000000000000000000000000bb");
    // Every case starts from a log that would be read and changes one thing, so the missing result
    // can be put down to that change. The names end up in the failure message.
    std::vector<std::pair<const char *, SpelKeten::Json>> cases;
    auto with = [&](const char *why, auto change) {
        SpelKeten::Json log = companyLog(player, cityData("c0042"));
        change(log);
        cases.emplace_back(why, log);
    };
    with("three topics", [](auto &l) { l["topics"].push_back(l["topics"][1]); });
    with("removed", [](auto &l) { l["removed"] = true; });
    with("another contract", [](auto &l) { l["address"] = SpelKeten::markt.toStdString(); });
    with("another topic", [](auto &l) { l["topics"][0] = _hexWoord(QStringLiteral("x")).toStdString(); });
    with("another player", [&](auto &l) { l["topics"][1] = SpelKeten::adresTopic(other).toStdString(); });
    with("five digits", [](auto &l) { l["data"] = cityData("c00421").toStdString(); });
    with("a capital C", [](auto &l) { l["data"] = cityData("C0042").toStdString(); });
    with("not digits", [](auto &l) { l["data"] = cityData("c00x2").toStdString(); });
    with("seventeen bytes", [](auto &l) { l["data"] = cityData("c0042c0042c0042c0").toStdString(); });
    // The hex reader throws on an odd number of digits. Here that must end as a skipped log: one
    // bad log may not stop the reading of the others.
    with("odd hex", [](auto &l) { l["data"] = "0x0"; });
    with("no data", [](auto &l) { l.erase("data"); });
    with("topics not a list", [](auto &l) { l["topics"] = "x"; });
    // The data is three words, so offset 64 lands on the text's own word. Its bytes, "c0042" and
    // zeros, are then read as a count, far larger than the data.
    with("offset past the end", [](auto &l) { l["data"] = (QStringLiteral("0x") + w(64) + textTail("c0042")).toStdString(); });
    with("offset of 2^256 - 1", [](auto &l) { l["data"] = (QStringLiteral("0x") + w(two256 - 1) + textTail("c0042")).toStdString(); });
    with("length of 2^256 - 1", [](auto &l) { l["data"] = (QStringLiteral("0x") + w(32) + w(two256 - 1)).toStdString(); });
    // The count says 5 but the data ends right behind it, so there is no byte to read.
    with("length past the end", [](auto &l) { l["data"] = (QStringLiteral("0x") + w(32) + w(5)).toStdString(); });
    with("short data", [](auto &l) { l["data"] = "0x0020"; });
    cases.emplace_back("not an object", SpelKeten::Json::array());
    // Both halves matter: the result is nullopt, and an exception from any case would fail the
    // test.
    for (const auto &[why, log] : cases)
        EXPECT_EQ(SpelKeten::stadUitLog(log, player), std::nullopt) << why;
}

// ---- refusal texts -------------------------------------------------------------------------------

TEST(SpelFoutTekst, FindsTheErrorSelectorAnywhereInAnyCase)
{
    // Without "0x" the eight digits can be put in capitals while the prefix in the message stays
    // as a node writes it.
    const QString notJoined = Erc::selector(QStringLiteral("NotJoined()")).mid(2);
    EXPECT_EQ(SpelKeten::foutTekst(QStringLiteral("execution reverted: custom error 0x") + notJoined.toUpper()),
              QStringLiteral("join first: your first company is free"));
    const QString wrongPayment = Erc::selector(QStringLiteral("WrongPayment(uint256,uint256)")).mid(2);
    // The selector stands inside quoted JSON with its two arguments straight behind it, so the
    // search may not depend on a word boundary after the eight digits.
    EXPECT_EQ(SpelKeten::foutTekst(QStringLiteral("{\"data\":\"0x") + wrongPayment + w(1) + w(2) + QStringLiteral("\"}")),
              QStringLiteral("the price changed — refresh and try again"));
    // Without a known selector the result is nullopt and not an empty text, so a caller can tell
    // that there is no translation.
    EXPECT_EQ(SpelKeten::foutTekst(QStringLiteral("execution reverted")), std::nullopt);
    EXPECT_EQ(SpelKeten::foutTekst(QString()), std::nullopt);
}

} // namespace

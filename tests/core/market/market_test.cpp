// The market contract's interface as pure functions: the calldata of the writing calls and their
// bounds, the refusal texts, the card on the chain, and the readers of answers and log words. That
// the contract reads the calldata as meant and its logs read back is in market_peer_test.cpp.

#include "market/market.h"

#include "base/error.h"
#include "crypto/abi.h"
#include "crypto/keccak.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

using Json = nlohmann::ordered_json;

// Builds the expected calldata and log data out of hex words and compares them as text with what
// the market functions return. The small helpers here make the pieces: w gives a number as one
// 64-digit word without "0x", zeros gives padding, and hexOf gives the digits of a text. The
// writing calls and their bounds come first, then the refusal texts and the card, and last the
// readers, which are fed answers put together from the same words. The tests share no state, so
// they can run in any order.
QString w(const BigInt &value) { return getalVan(value); }
QString zeros(qsizetype n) { return QString(n, u'0'); }
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
QString hexOf(std::string_view text) { return bytesToHex(bytesOf(text)); }

TEST(Market, SelectorsAndTopicsAreKeccakOfTheirSignatures)
{
    // A known selector fixes the hashing; the rest follow the same path.
    const Bytes digest = keccak256(bytesOf("order(uint256)"));
    // A selector is "0x" and the first 4 bytes of the digest, so 8 of its 64 digits are kept. A
    // log topic keeps the whole digest.
    EXPECT_EQ(Market::order(), QStringLiteral("0x") + bytesToHex(digest).left(8));
    EXPECT_EQ(Market::listed(),
              QStringLiteral("0x") + bytesToHex(keccak256(bytesOf("Listed(uint256,address,uint128,uint32,uint32,bytes)"))));
    // These are checked for shape only: "0x" and 8 digits make 10 characters. Lower case matters
    // because calldata is compared as text in the tests below.
    for (const QString *s : {&Market::label(), &Market::token(), &Market::list(), &Market::change(), &Market::refund(),
                             &Market::orderAt(), &Market::currencyOf(), &Market::listingCount(), &Market::orderCount()}) {
        EXPECT_EQ(s->size(), 10) << s->toStdString();
        EXPECT_EQ(*s, s->toLower());
    }
    // "0x" and 32 bytes of two digits each: 2 + 64 = 66.
    for (const QString *t : {&Market::currency(), &Market::changed(), &Market::ordered(), &Market::settled()})
        EXPECT_EQ(t->size(), 66);
}

TEST(Market, ListCallPadsTheCardToWholeWords)
{
    // words is how many 32-byte words the card must take up after padding.
    struct Case {
        const char *name;
        std::string card;
        qsizetype words;
    };
    // 32 and 33 bytes stand on both sides of a word boundary. A full word gets no padding at all,
    // while one byte more opens a second word: 33 bytes are 66 digits, followed by 62 zeros.
    const Case cases[] = {
        {"empty card", "{}", 1},
        {"32 bytes", std::string(32, 'a'), 1},
        {"33 bytes", std::string(33, 'a'), 2},
        {"64 bytes", std::string(64, 'b'), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString data = Market::listCall(BigInt("1000000000000000000"), 7, 86400, bytesOf(c.card));
        // The fixed part is price, stock, window and the offset of the card: four words of 32
        // bytes, hence 128. At that offset stands the card's length in bytes, before padding.
        const QString head = Market::list() + w(BigInt("1000000000000000000")) + w(7) + w(86400) + w(128)
            + w(BigInt(c.card.size()));
        // Must stop the test on failure, since the tail below is cut off by the length of this
        // head.
        ASSERT_TRUE(data.startsWith(head));
        const QString tail = data.mid(head.size());
        EXPECT_EQ(tail.size(), c.words * 64);
        // Bytes are padded on the right, unlike numbers, which are padded on the left. "{}" gives
        // 4 digits and then 60 zeros.
        EXPECT_EQ(tail, hexOf(c.card) + zeros(c.words * 64 - qsizetype(c.card.size()) * 2));
    }
    // An empty card carries "{}", never no bytes at all.
    EXPECT_EQ(ListingCard{}.encode(), bytesOf("{}"));
}

TEST(Market, ChangeAndIdCalls)
{
    // The bool takes a whole word of its own, 1 or 0, between stock and window.
    EXPECT_EQ(Market::changeCall(3, 5, 2, true, 60), Market::change() + w(3) + w(5) + w(2) + w(1) + w(60));
    EXPECT_EQ(Market::changeCall(3, 5, 2, false, 60), Market::change() + w(3) + w(5) + w(2) + w(0) + w(60));
    EXPECT_EQ(Market::withId(Market::refund(), 12), Market::refund() + w(12));
}

TEST(Market, ValuesBeyondTheirTypesAreRefusedBeforeAnythingIsBuilt)
{
    // The largest uint128. One more is the first price refused below.
    const BigInt top = (BigInt(1) << 128) - 1;
    const Bytes card = bytesOf("{}");
    // The largest values of each type still build.
    EXPECT_NO_THROW(Market::listCall(top, Market::maxCount, Market::maxCount, card));
    EXPECT_NO_THROW(Market::changeCall(0, top, Market::maxCount, true, Market::maxCount));
    struct Case {
        const char *name;
        BigInt price;
        std::int64_t stock, window;
    };
    // Each row breaks one value and leaves the others within range, so the refusal can come only
    // from the value named. The rows for 2^32 put maxCount at 2^32 - 1, the top of a uint32.
    const Case cases[] = {
        {"price 2^128", top + 1, 1, 0},
        {"negative price", -1, 1, 0},
        {"stock 2^32", 1, Market::maxCount + 1, 0},
        {"negative stock", 1, -1, 0},
        {"window 2^32", 1, 1, Market::maxCount + 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both writing calls get the same bad values, so neither can lose its bounds unnoticed.
        EXPECT_THROW(Market::listCall(c.price, c.stock, c.window, card), ArgumentError);
        EXPECT_THROW(Market::changeCall(1, c.price, c.stock, true, c.window), ArgumentError);
    }
    // An id is an unsigned word: a negative one is refused, not wrapped round to a huge number.
    EXPECT_THROW(Market::withId(Market::order(), -1), ArgumentError);
}

// The lookup returns an optional, so an unknown code is told apart from a text. The last of the
// unknown codes is a known one with two digits added, which a comparison by prefix would wrongly
// accept.
TEST(Market, RefusalTextsOfTheFourteenCodes)
{
    const std::pair<const char *, const char *> table[] = {
        {"0xd471eb5f", "that listing does not exist on this chain — press REFRESH; it may have been left over from before"},
        {"0x1cdde67b", "the seller has closed this listing"},
        {"0x52df9fe5", "sold out"},
        {"0x49986e73", "the amount does not match what this order was paid"},
        {"0x1d290d6b", "there is none left in stock"},
        {"0x4a636d30", "this is not yours to do"},
        {"0x845eadf1", "this order was already refunded"},
        {"0x1e4c1983", "no such order"},
        {"0xa71662d3", "that refund window is outside what the contract allows"},
        {"0xb4b9e1bd", "that description is too long"},
        {"0x3b1ab104", "the payment could not be delivered"},
        {"0xb5dfd9e5", "the contract was re-entered — nothing happened"},
        {"0x79d93f49", "this market takes no tokens — only QUEN"},
        {"0x8e20b1f9", "the token transfer did not go through — this app only pays in QUEN"},
    };
    for (const auto &[code, text] : table) {
        SCOPED_TRACE(code);
        // The texts hold dashes outside ASCII and must be read as UTF-8; the codes are plain
        // ASCII, so Latin-1 will do for them.
        EXPECT_EQ(Market::weigering(QString::fromLatin1(code)), QString::fromUtf8(text));
    }
    // Exact comparison: upper-case digits, a missing "0x" or an unknown code find nothing.
    for (const char *other : {"0xD471EB5F", "d471eb5f", "0x00000000", "", "0xd471eb5f00"})
        EXPECT_EQ(Market::weigering(QString::fromLatin1(other)), std::nullopt) << other;
}

TEST(Market, CardsEncodeTheNonEmptyTextsInOrderAndDecodeAnythingSafely)
{
    // The quotes inside the description show that the texts are escaped as JSON and not just
    // pasted between quotes.
    const ListingCard full{QStringLiteral("Lamp"), QStringLiteral("brass, \"old\""), QStringLiteral("home"),
                           QStringLiteral("qmkid1abc")};
    EXPECT_EQ(full.encode(), bytesOf(R"({"t":"Lamp","d":"brass, \"old\"","c":"home","id":"qmkid1abc"})"));
    EXPECT_EQ(ListingCard::decode(full.encode()), full);
    const ListingCard some{QStringLiteral("Ünïcode ✓"), {}, QStringLiteral("x"), {}};
    EXPECT_EQ(some.encode(), bytesOf("{\"t\":\"Ünïcode ✓\",\"c\":\"x\"}"));
    EXPECT_EQ(ListingCard::decode(some.encode()), some);

    struct Case {
        const char *name;
        Bytes bytes;
        ListingCard card;
    };
    // Cards come from the chain, so decoding has to give an answer for whatever bytes it meets.
    // What is not a readable JSON object becomes an empty card, and a number where a text belongs
    // is kept as its digits. The byte 0xff occurs nowhere in valid UTF-8.
    const Case cases[] = {
        {"a list", bytesOf("[1,2]"), {}},
        {"a number", bytesOf("42"), {}},
        {"broken UTF-8", Bytes{'{', '"', 't', '"', ':', '"', 0xff, '"', '}'}, {}},
        {"broken JSON", bytesOf("{\"t\":"), {}},
        {"no bytes", {}, {}},
        {"a number as title", bytesOf(R"({"t":5,"d":"x"})"), {QStringLiteral("5"), QStringLiteral("x"), {}, {}}},
        {"markup stays text", bytesOf(R"({"t":"<b>x</b>"})"), {QStringLiteral("<b>x</b>"), {}, {}, {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ListingCard::decode(c.bytes), c.card);
    }
    // The stored form has all four keys and reads back; what is missing reads as empty.
    EXPECT_EQ(full.toJson().dump(), R"({"t":"Lamp","d":"brass, \"old\"","c":"home","id":"qmkid1abc"})");
    EXPECT_EQ(ListingCard::fromJson(full.toJson()), full);
    EXPECT_EQ(ListingCard::fromJson(Json{{"t", "a"}}), (ListingCard{QStringLiteral("a"), {}, {}, {}}));
    // A stored value that is not an object reads as an empty card instead of throwing.
    EXPECT_EQ(ListingCard::fromJson(Json::array()), ListingCard{});
}

TEST(Market, WordReaders)
{
    // Three words without "0x", which is the form _at counts in: word n starts at digit 64 * n.
    const QString answer = w(1) + w(BigInt("0xabcdefabcdefabcdefabcdefabcdefabcdefabcd")) + w(3);
    EXPECT_EQ(_at(answer, 0), 1);
    EXPECT_EQ(_at(answer, 2), 3);
    EXPECT_EQ(_at(answer, 3), 0);  // beyond the text
    EXPECT_EQ(_at(answer, -1), 0);
    // 447 digits hold six whole words: word 6 reads 0.
    const QString short447 = zeros(6 * 64) + QStringLiteral("1") + zeros(62);
    // 384 digits for six words, then 63 more: one digit short of a seventh word. The 1 among them
    // would show if the partial word were read after all.
    EXPECT_EQ(short447.size(), 447);
    EXPECT_EQ(_at(short447, 6), 0);
    // The counterpart with a complete seventh word, which is read.
    EXPECT_EQ(_at(zeros(6 * 64) + w(9), 6), 9);
    EXPECT_EQ(_at(QStringLiteral("zz") + zeros(62), 0), 0);  // not hex

    // An address is the last 40 digits of its word, returned in lower case with "0x" in front.
    EXPECT_EQ(_addressWord(w(BigInt("0xABCDEFabcdefabcdefabcdefabcdefabcdefabcd"))),
              QStringLiteral("0xabcdefabcdefabcdefabcdefabcdefabcdefabcd"));
    // 63 digits are not a whole word, so the result is the empty string and not a shortened
    // address.
    EXPECT_EQ(_addressWord(zeros(63)), QString());

    const QString topic = QStringLiteral("0x000000000000000000000000ABCDEFabcdefabcdefabcdefabcdefabcdefabcd");
    EXPECT_EQ(_address(topic), QStringLiteral("0xabcdefabcdefabcdefabcdefabcdefabcdefabcd"));
    // _word takes the "0x" form and returns nullopt for what it cannot read, where _at returns 0
    // and so cannot tell a bad word from a real zero.
    EXPECT_EQ(_word(QStringLiteral("0x") + w(77)), BigInt(77));
    EXPECT_EQ(_word(QStringLiteral("0x")), std::nullopt);
    EXPECT_EQ(_word(QStringLiteral("0xnope")), std::nullopt);

    struct IntCase {
        Json value;
        std::int64_t n;
    };
    // Strings are read as hex with or without "0x", so "1f" is 31. What cannot be read, or does
    // not fit, gives 0.
    const IntCase ints[] = {
        {Json(12), 12}, {Json("0x1f"), 31}, {Json("1f"), 31}, {Json("0x"), 0}, {Json("zz"), 0},
        {Json(nullptr), 0}, {Json("0x" + std::string(17, 'f')), 0},  // beyond 63 bits
    };
    for (const IntCase &c : ints)
        EXPECT_EQ(_int(c.value), c.n) << c.value.dump();
}

TEST(Market, DynamicBytesAreReadOnlyWithinTheData)
{
    // A Listed log's data: price, stock, window, offset 128, length, bytes.
    const auto logData = [](const BigInt &offset, const BigInt &length, const QString &bytes) {
        // The offset counts bytes from the start of the data. Four words come before the length,
        // so a correct log has 4 * 32 = 128 there.
        return w(1) + w(2) + w(3) + w(offset) + w(length) + bytes;
    };
    const QString card = hexOf("{\"t\":\"x\"}");
    // The card is 9 bytes, 18 digits, so 46 zeros fill up its word.
    const QString padded = card + zeros(64 - card.size());
    struct Case {
        const char *name;
        QString data;
        Bytes bytes;
    };
    // Length 33 fails because only 32 bytes follow. The two 256-bit values have 128 and 9 in their
    // low bits: cut down to a machine integer they would look right, so the range has to be
    // checked on the full number first.
    const Case cases[] = {
        {"the card", logData(128, 9, padded), bytesOf("{\"t\":\"x\"}")},
        {"no bytes", logData(128, 0, {}), {}},
        {"length past the end", logData(128, 33, padded), {}},
        {"offset past the end", logData(4096, 9, padded), {}},
        {"offset not on a word", logData(129, 9, padded), {}},
        {"a 256-bit offset", logData((BigInt(1) << 255) + 128, 9, padded), {}},
        {"a 256-bit length", logData(128, (BigInt(1) << 255) + 9, padded), {}},
        {"no offset word", w(1) + w(2) + w(3), {}},
        {"not hex", logData(128, 2, QStringLiteral("zz") + zeros(62)), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A refused read and a card of no bytes both come back as empty bytes; a caller cannot
        // tell them apart from this result.
        EXPECT_EQ(_bytesAt(c.data), c.bytes);
    }
}

} // namespace

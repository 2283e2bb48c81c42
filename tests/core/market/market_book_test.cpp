// The market book's records from logs as the node hands them over, and its queries, without a
// chain: the cases the contract cannot be made to write (a log missing a word, a value beyond its
// type, logs in any order). The book against the real contract is in market_book_peer_test.cpp.

#include "market/market_book.h"

#include "crypto/abi.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

using Json = nlohmann::ordered_json;

// Words carry no 0x of their own, so event data can be built by joining them with +. The prefix is
// added once, by topicOf for a topic and by log for the whole data field.
QString word(const BigInt &value) { return getalVan(value); }
QString topicOf(const BigInt &value) { return QStringLiteral("0x") + word(value); }
const QString seller = QStringLiteral("0x00000000000000000000000000000000000000a1");
const QString buyer = QStringLiteral("0x00000000000000000000000000000000000000b2");

// The data is passed as bare hex and gets its 0x here, so empty data becomes "0x". Block and index
// are written as hex quantities, and the book's seen keys have the same form: block 5, index 1 is
// "0x5:0x1".
Json log(std::int64_t block, std::int64_t index, const std::vector<QString> &topics, const QString &data)
{
    Json out{{"blockNumber", "0x" + QString::number(block, 16).toStdString()},
             {"logIndex", "0x" + QString::number(index, 16).toStdString()},
             {"data", ("0x" + data).toStdString()}};
    Json t = Json::array();
    for (const QString &topic : topics)
        t.push_back(topic.toStdString());
    out["topics"] = t;
    return out;
}

// The card as the dynamic bytes argument of the listed event: offset, length, then the padded
// bytes. The offset is 128 because four 32-byte words (price, stock, window and the offset itself)
// come before the length. These words must therefore go last, after exactly three others.
QString cardWords(const ListingCard &card)
{
    const Bytes bytes = card.encode();
    QString hex = bytesToHex(bytes);
    // Pads with zeros to a whole word: 10 bytes are 20 digits and get 44 zeros. The outer % 64
    // keeps a card that already fills its words, or an empty one, from getting a word of zeros
    // extra.
    hex.append(QString((64 - hex.size() % 64) % 64, u'0'));
    return word(128) + word(BigInt(bytes.size())) + hex;
}

// The id and the seller travel as topics, the rest as data. The window is fixed at 600, which is
// what the tests expect back in rw.
Json listed(std::int64_t block, std::int64_t index, std::int64_t id, const BigInt &price, std::int64_t stock,
            const ListingCard &card = {})
{
    return log(block, index, {Market::listed(), topicOf(id), topicOf(BigInt(seller.toStdString()))},
               word(price) + word(stock) + word(600) + cardWords(card));
}
Json changed(std::int64_t block, std::int64_t index, std::int64_t id, const BigInt &price, std::int64_t stock, bool open)
{
    return log(block, index, {Market::changed(), topicOf(id)}, word(price) + word(stock) + word(open ? 1 : 0) + word(60));
}
// Here the buyer is a topic and the seller the first data word, the reverse of settled below. The
// price is the order's own and need not equal that of the listing.
Json ordered(std::int64_t block, std::int64_t index, std::int64_t id, std::int64_t listing, const BigInt &price)
{
    return log(block, index, {Market::ordered(), topicOf(id), topicOf(listing), topicOf(BigInt(buyer.toStdString()))},
               word(BigInt(seller.toStdString())) + word(price) + word(600));
}
// The listing topic is fixed at 2, even where Queries settles order 1, which belongs to listing 1.
// The tests expect a refund from this log, with the seller of the last topic as the one who
// settled it.
Json settled(std::int64_t block, std::int64_t index, std::int64_t id)
{
    return log(block, index, {Market::settled(), topicOf(id), topicOf(2), topicOf(BigInt(seller.toStdString()))},
               word(5) + word(BigInt(buyer.toStdString())));
}
Json currency(std::int64_t block, std::int64_t index, std::int64_t id, const BigInt &token)
{
    return log(block, index, {Market::currency(), topicOf(id), topicOf(token)}, {});
}

class Book : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, so every TEST_F starts with an empty
    // book. The first argument can be null because these tests feed logs in by hand.
    MarketBook book{nullptr, KetenBaan::qmNode(), MarketBook::kLabelOpen};
};

TEST_F(Book, LogsBuildListingsAndOrders)
{
    const ListingCard card{QStringLiteral("Lamp"), {}, {}, QStringLiteral("qmkid1x")};
    book.applyLog(currency(3, 0, 1, 0xaa));         // before its listing: kept for it
    book.applyLog(listed(4, 0, 1, 100, 2, card));
    book.applyLog(listed(4, 1, 2, 50, 1));
    book.applyLog(ordered(5, 0, 0, 2, 50));         // the last of listing 2
    book.applyLog(ordered(5, 1, 1, 2, 50));         // stock stays 0
    book.applyLog(changed(6, 0, 9, 1, 1, true));    // a listing the book does not hold
    book.applyLog(settled(6, 1, 7));                // an order the book does not hold
    book.applyLog(settled(7, 0, 0));
    // By now the refund has put the stock of listing 2 back at 1 and order 0 is refunded. Were
    // this repeat counted, the checks below would find stock 0 or an order that is paid again.
    book.applyLog(ordered(5, 0, 0, 2, 50));         // seen before: nothing

    ASSERT_NE(book.listing(1), nullptr);
    const Listing &one = *book.listing(1);
    EXPECT_EQ(one.seller, seller);
    EXPECT_EQ(one.price, 100);
    EXPECT_EQ(one.stock, 2);
    EXPECT_EQ(one.rw, 600);
    EXPECT_EQ(one.at, 4);
    EXPECT_TRUE(one.open);
    EXPECT_EQ(one.card, card);
    EXPECT_EQ(one.tk, QStringLiteral("0x00000000000000000000000000000000000000aa"));
    EXPECT_TRUE(one.inToken());
    EXPECT_EQ(book.listing(2)->stock, 1);          // 1, two orders (0 stays 0), one refund
    EXPECT_EQ(book.listing(9), nullptr);
    ASSERT_EQ(book.orders().size(), 2U);
    const Order &first = book.orders().at(0);
    EXPECT_EQ(first.st, Deal::terugbetaald);
    EXPECT_EQ(first.by, seller);
    EXPECT_EQ(first.b, buyer);
    EXPECT_EQ(first.s, seller);
    EXPECT_EQ(first.p, 50);
    EXPECT_EQ(first.rw, 600);
    EXPECT_EQ(book.orders().at(1).st, Deal::betaald);
    // The highest block applied. The repeated log of block 5 came last and must not pull it back.
    EXPECT_EQ(book.to(), 7);
    // Nine logs went in at eight different places. The two about an unknown listing and an unknown
    // order count as seen too, though they changed nothing else.
    EXPECT_EQ(book.seen().size(), 8);
    EXPECT_TRUE(book.seen().contains(QStringLiteral("0x5:0x1")));
    EXPECT_EQ(dealTekst(Deal::terugbetaald), QStringLiteral("Deal.terugbetaald"));
}

// A log has to be read completely before the book changes. If a failed log left a mark in seen,
// the whole version at the same place would later be skipped and its order lost.
TEST_F(Book, AnUnreadableLogFailsUnseenAndIsAppliedWhenItComesWhole)
{
    // The first values that no longer fit: 32 bits hold at most 2^32 - 1, and 128 bits at most
    // 2^128 - 1.
    const QString two32 = word(BigInt(1) << 32);
    const QString two128 = word(BigInt(1) << 128);
    // Price, stock and window of a listed event, without the card. On its own it is one word
    // short, as the offset of the card is missing.
    const QString base = word(1) + word(1) + word(60);
    struct Case {
        const char *name;
        Json log;
    };
    // The cases that are objects all sit at block 1, index 0, the place where the readable log
    // follows at the end of the loop.
    const Case cases[] = {
        {"listed without its seller topic", log(1, 0, {Market::listed(), topicOf(3)}, base + cardWords({}))},
        {"listed with three words", log(1, 0, {Market::listed(), topicOf(3), topicOf(1)}, base)},
        {"listed with a stock of 2^32", log(1, 0, {Market::listed(), topicOf(3), topicOf(1)}, word(1) + two32 + word(0) + cardWords({}))},
        {"listed with a price of 2^128", log(1, 0, {Market::listed(), topicOf(3), topicOf(1)}, two128 + word(1) + word(0) + cardWords({}))},
        {"listed with an id beyond 63 bits", log(1, 0, {Market::listed(), topicOf(BigInt(1) << 64), topicOf(1)}, base + cardWords({}))},
        {"listed with a topic that is not hex", log(1, 0, {Market::listed(), QStringLiteral("0xzz"), topicOf(1)}, base + cardWords({}))},
        {"data that is not hex", log(1, 0, {Market::listed(), topicOf(3), topicOf(1)}, QStringLiteral("xyz"))},
        {"changed with a window of 2^32", log(1, 0, {Market::changed(), topicOf(0)}, word(1) + word(1) + word(1) + two32)},
        {"ordered without its buyer", log(1, 0, {Market::ordered(), topicOf(0), topicOf(0)}, word(1) + word(1) + word(1))},
        {"ordered with two words", log(1, 0, {Market::ordered(), topicOf(0), topicOf(0), topicOf(1)}, word(1) + word(1))},
        {"settled without an id", log(1, 0, {Market::settled()}, {})},
        {"currency without a token", log(1, 0, {Market::currency(), topicOf(0)}, {})},
        {"a log that is not an object", Json::array({1, 2})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new book for each case, since the loop ends with a log that does apply and would
        // change the counts for the next one.
        MarketBook fresh(nullptr, KetenBaan::qmNode(), MarketBook::kLabelOpen);
        // Listing 0 is the target of the broken changed and ordered logs, so a half-applied one
        // would show in its price of 10 or stock of 4. It sits in block 0, so that to() would
        // reveal a failed log of block 1.
        fresh.applyLog(listed(0, 0, 0, 10, 4));
        EXPECT_THROW(fresh.applyLog(c.log), FormatError);
        EXPECT_EQ(fresh.seen().size(), 1);
        EXPECT_EQ(fresh.to(), 0);
        EXPECT_EQ(fresh.listing(3), nullptr);
        ASSERT_NE(fresh.listing(0), nullptr);
        EXPECT_EQ(fresh.listing(0)->stock, 4);
        EXPECT_EQ(fresh.listing(0)->price, 10);
        EXPECT_TRUE(fresh.orders().empty());
        EXPECT_TRUE(fresh.valuta().empty());
        // The same log, read whole later, is applied.
        fresh.applyLog(ordered(1, 0, 0, 0, 10));
        // Two places: the listing at 0:0 and the order at 1:0. The second could only be added
        // because the failed log had left 1:0 free.
        EXPECT_EQ(fresh.seen().size(), 2);
        EXPECT_EQ(fresh.to(), 1);
        ASSERT_EQ(fresh.orders().size(), 1U);
        EXPECT_EQ(fresh.listing(0)->stock, 3);
    }
    // A log without topics is not even marked.
    book.applyLog(log(1, 0, {}, {}));
    EXPECT_TRUE(book.seen().isEmpty());
}

// Listing 1 is in block 3, listing 2 in block 2 and listing 0 in block 1, so sorting by block
// gives an order that neither the ids nor the order of arrival would give.
TEST_F(Book, Queries)
{
    const QString other = QStringLiteral("0x00000000000000000000000000000000000000c3");
    book.applyLog(listed(1, 0, 0, 10, 1));
    book.applyLog(listed(3, 0, 1, 10, 5));
    book.applyLog(listed(2, 0, 2, 10, 5));
    book.applyLog(changed(4, 0, 2, 10, 5, false));  // closed
    book.applyLog(ordered(5, 0, 0, 0, 10));         // listing 0 sold out
    book.applyLog(ordered(5, 1, 1, 1, 10));
    book.applyLog(settled(6, 0, 1));

    const auto ids = [](const auto &items) {
        std::vector<std::int64_t> out;
        for (const auto &item : items)
            out.push_back(item.id);
        return out;
    };
    EXPECT_EQ(ids(book.listings()), (std::vector<std::int64_t>{1, 2, 0}));  // newest block first
    // Listing 2 is closed and listing 0 has no stock left. Listing 1 sold one of its five and
    // remains.
    EXPECT_EQ(ids(book.onSale()), (std::vector<std::int64_t>{1}));
    // toUpper also turns the 0x into 0X, so the match has to ignore case over the whole address,
    // prefix included.
    EXPECT_EQ(ids(book.listingsOf(seller.toUpper())),
              (std::vector<std::int64_t>{1, 2, 0}));
    EXPECT_TRUE(book.listingsOf(other).empty());
    // Both orders are in block 5; the later one comes first.
    EXPECT_EQ(ids(book.salesOf(seller.toUpper())), (std::vector<std::int64_t>{1, 0}));
    EXPECT_EQ(ids(book.ordersOfAny({other, buyer.toUpper()})), (std::vector<std::int64_t>{1, 0}));
    EXPECT_TRUE(book.ordersOfAny({other}).empty());
    EXPECT_EQ(book.standingOf(seller).refunded, 1);
    // Order 0 is still only paid, so it counts neither as refunded nor as completed.
    EXPECT_EQ(book.standingOf(seller).completed, 0);
    EXPECT_EQ(book.tokenOf(book.orders().at(0)), QString());
    // An order whose listing the book does not hold gives an empty token, the same answer as a
    // listing for which no currency log came.
    Order stray;
    stray.l = 42;
    EXPECT_EQ(book.tokenOf(stray), QString());
}

// The dump is compared as text, so field names, their order and the number formats are all fixed
// here. A change to any of them changes what is stored.
TEST_F(Book, TheStoredDocument)
{
    book._zetContract(QStringLiteral("0x00000000000000000000000000000000000000ee"));
    book.applyLog(currency(1, 0, 0, 0xaa));
    // 10^21 does not fit in 64 bits; prices are written as decimal strings, while stock and ids
    // stay plain numbers.
    book.applyLog(listed(2, 0, 0, BigInt("1000000000000000000000"), 3, {QStringLiteral("t"), {}, {}, {}}));
    book.applyLog(ordered(3, 0, 0, 0, 7));
    const Json document = book._document();
    // The listing shows the state after the order, stock 2, but its entry under "log" keeps the 3
    // it was listed with. Replaying the entries takes the one off again.
    EXPECT_EQ(document.dump(),
              R"({"contract":"0x00000000000000000000000000000000000000ee","keten":"","to":3,)"
              R"("listings":[{"id":0,"seller":"0x00000000000000000000000000000000000000a1","price":"1000000000000000000000",)"
              R"("stock":2,"open":true,"card":{"t":"t","d":"","c":"","id":""},"at":2,"rw":600,)"
              R"("tk":"0x00000000000000000000000000000000000000aa"}],)"
              R"("orders":[{"id":0,"l":0,"b":"0x00000000000000000000000000000000000000b2",)"
              R"("s":"0x00000000000000000000000000000000000000a1","p":"7","at":0,"st":0,"by":"","rw":600}],)"
              R"("seen":["0x1:0x0","0x2:0x0","0x3:0x0"],"valuta":{"0":"0x00000000000000000000000000000000000000aa"},"tk":"",)"
              // What each log changed, by its place: the book is built again from these.
              R"("log":[[1,0,{"k":1,"id":0,"a":"0x00000000000000000000000000000000000000aa"}],)"
              R"([2,0,{"k":0,"id":0,"a":"0x00000000000000000000000000000000000000a1","p":"1000000000000000000000","n":3,)"
              R"("rw":600,"c":{"t":"t","d":"","c":"","id":""}}],)"
              R"([3,0,{"k":3,"id":0,"l":0,"a":"0x00000000000000000000000000000000000000b2",)"
              R"("s":"0x00000000000000000000000000000000000000a1","p":"7","rw":600}]]})");
    // The label is part of the key, and for ruza the chain as well, so the books of the two chains
    // are not stored over each other.
    EXPECT_EQ(book._key(), QStringLiteral("market_book_v5_open"));
    EXPECT_EQ(MarketBook(nullptr, KetenBaan::ruza(), MarketBook::kLabelOpen)._key(), QStringLiteral("market_book_v5_ruza_open"));
}

TEST(MarketDiscovery, TheBusiestMarketWinsAndTiesGoToTheSmallerAddress)
{
    struct Case {
        const char *name;
        std::vector<MarktKandidaat> found;
        std::optional<QString> winner;
    };
    // The two "busier wins" cases hold the same candidates in opposite order, so the place in the
    // list cannot decide. In the tie, addresses are compared in lower case but the winner comes
    // back as it was given.
    const Case cases[] = {
        {"none", {}, std::nullopt},
        {"busier wins", {{QStringLiteral("0xaa"), 3}, {QStringLiteral("0xbb"), 5}}, QStringLiteral("0xbb")},
        {"busier wins whatever the address", {{QStringLiteral("0xbb"), 5}, {QStringLiteral("0xaa"), 3}}, QStringLiteral("0xbb")},
        {"a tie goes to the smaller lower-cased address", {{QStringLiteral("0xBB"), 4}, {QStringLiteral("0xAB"), 4}},
         QStringLiteral("0xAB")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MarketBook::kiesMarkt(c.found), c.winner) << c.name;

    // An empty answer and a zero word both give an optional that holds an empty string. That
    // differs from nullopt, which a nonzero word gives, so callers must test for a value before
    // looking at the text.
    EXPECT_EQ(MarketBook::tokenKlopt(QStringLiteral("0x")), QString());
    EXPECT_EQ(MarketBook::tokenKlopt(QStringLiteral("0x") + word(0)), QString());
    EXPECT_EQ(MarketBook::tokenKlopt(QStringLiteral("0x") + word(0xaa)), std::nullopt);
}

} // namespace

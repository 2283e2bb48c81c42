// The stealth book without a chain: the announcer's call data and topic, reading announcement logs
// (including logs built to make the reader run out of bounds), recognising a list of logs, recording
// an own payment, and the counters kept in the preferences.

#include "crypto/keccak.h"
#include "crypto/wallet_key.h"
#include "platform/preferences.h"
#include "wallet/stealth_book.h"

#include "await.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>

namespace qm {
namespace {

// Returns the 64 hex digits of the hash without "0x", so a caller can cut off the first 8 as a
// selector or keep all of them as a topic, and puts the prefix in front itself.
std::string keccakHex(std::string_view text)
{
    return bytesToHexStd(keccak256(asBytes(text)));
}

// One ABI word as 64 hex digits without "0x". A 64-bit number takes at most 16 digits, so the
// count of padding zeros cannot go below zero; word(33) is 62 zeros and "21".
std::string word(std::uint64_t n)
{
    const std::string hex = QString::number(n, 16).toStdString();
    return std::string(64 - hex.size(), '0') + hex;
}

// Two separately generated private keys, so each call makes a new recipient and the tests compare
// with the payment they created, not with fixed values.
StealthKeys stealthBookRandomKeys()
{
    return StealthKeys(WalletKey::generate().privateKey(), WalletKey::generate().privateKey());
}

// The log that the own announcer writes for a payment: the address as topic 1, and the data
// abi.encode(bytes ephemeral, bytes1 viewTag).
Json logOf(const StealthPayment &p, std::uint64_t block = 7)
{
    // Padded to two digits, because tag 0x0a written as "a" would move everything after it by half
    // a byte.
    const std::string tag = QStringLiteral("%1").arg(p.viewTag, 2, 16, QLatin1Char('0')).toStdString();
    // In digits after "0x": the offset at 0, the tag at 64, the length at 128 and the key at 192.
    // The offset 0x40 is the 64 bytes of the first two words. The 33 key bytes take 66 digits, and
    // 62 zeros fill them up to two words.
    const std::string data = "0x" + word(0x40) + tag + std::string(62, '0') + word(33) + bytesToHexStd(p.ephemeral)
        + std::string(62, '0');
    Json log = Json::object();
    log["address"] = "0x00000000000000000000000000000000000a11ce";
    // An address as a topic is padded on the left: 24 zeros and the 40 digits left after mid(2)
    // make one word of 64.
    log["topics"] = Json::array({StealthAnnouncer::topic().toStdString(),
                                 "0x000000000000000000000000" + p.address.mid(2).toStdString()});
    log["data"] = data;
    log["blockNumber"] = "0x" + QString::number(block, 16).toStdString();
    return log;
}

// Members are destroyed in reverse order, so the override ends while the preferences it was given
// still exist. Keep prefs above it.
class StealthBookTest : public ::testing::Test {
protected:
    MemoryPreferences prefs;
    Preferences::Override prefsOverride{prefs};
    ApiService api{QStringLiteral("127.0.0.1")};
};

TEST(StealthAnnouncerTest, SelectorAndTopicAreThoseOfTheSignatures)
{
    // A selector is the first 4 bytes of the hash, so 8 digits; the event topic is the whole hash.
    // Both are worked out here from the signature text, so a changed argument type on either side
    // shows up.
    EXPECT_EQ(StealthAnnouncer::announce().toStdString(), "0x" + keccakHex("announce(address,bytes,bytes1)").substr(0, 8));
    EXPECT_EQ(StealthAnnouncer::topic().toStdString(), "0x" + keccakHex("Announcement(address,bytes,bytes1)"));
}

TEST(StealthAnnouncerTest, CalldataLaysOutAddressOffsetTagLengthAndKey)
{
    StealthPayment p;
    p.address = QStringLiteral("0x00112233445566778899aabbccddeeff00112233");
    p.ephemeral = Bytes(33, 0xab);
    p.ephemeral[0] = 0x02;
    p.viewTag = 0x0a;
    const std::string data = StealthAnnouncer::calldata(p).toStdString();
    // 10 characters for "0x" and the selector, then six words: address, offset, tag, length and
    // two for the padded key.
    ASSERT_EQ(data.size(), 10u + 6 * 64);
    EXPECT_EQ(data.substr(0, 10), StealthAnnouncer::announce().toStdString());
    EXPECT_EQ(data.substr(10, 64), std::string(24, '0') + "00112233445566778899aabbccddeeff00112233");
    // The offset counts from behind the selector: three head words of 32 bytes are 96, or 0x60. In
    // the log it is 0x40, since there the address is a topic and not part of the data.
    EXPECT_EQ(data.substr(74, 64), word(0x60));
    // A bytes1 stands at the left of its word, whereas the address above stands at the right.
    EXPECT_EQ(data.substr(138, 64), "0a" + std::string(62, '0'));
    EXPECT_EQ(data.substr(202, 64), word(33));
    EXPECT_EQ(data.substr(266, 128), bytesToHexStd(p.ephemeral) + std::string(62, '0'));

    // A key of 32 bytes no longer fits the length word of 33, so the call data is refused instead
    // of built.
    p.ephemeral.pop_back();
    EXPECT_THROW(StealthAnnouncer::calldata(p), FormatError);
}

TEST(StealthBookRead, AGoodLogGivesItsHint)
{
    const StealthPayment p = createStealthPayment(stealthBookRandomKeys().metaAddress());
    const auto hint = StealthBook::_readAnnouncement(logOf(p, 0x1f));
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->address, p.address);
    EXPECT_EQ(hint->ephemeral, p.ephemeral);
    EXPECT_EQ(hint->viewTag, p.viewTag);
    // The block number is read as hex: 0x1f is 31.
    EXPECT_EQ(hint->block, 31);

    // The address is taken in its wire form whatever case the node writes.
    Json upper = logOf(p);
    upper["topics"][1] = "0x000000000000000000000000" + p.address.mid(2).toUpper().toStdString();
    ASSERT_TRUE(StealthBook::_readAnnouncement(upper));
    EXPECT_EQ(StealthBook::_readAnnouncement(upper)->address, p.address);
}

TEST(StealthBookRead, LogsOutOfShapeAreIgnored)
{
    const StealthPayment p = createStealthPayment(stealthBookRandomKeys().metaAddress());
    const Json good = logOf(p);
    const std::string data = good["data"].get<std::string>();
    // Without "0x" the positions are those of logOf: offset at 0, tag at 64, length at 128, key at
    // 192.
    const std::string body = data.substr(2);

    struct Case {
        const char *name;
        // Changes one thing in a log that otherwise reads well, so a refusal can be put down to
        // that one change.
        std::function<void(Json &)> spoil;
    };
    // Some sizes: 65 digits hold the offset and half of the tag; 192 + 64 leaves out the last of
    // the 33 key bytes; 20 times "f" is 80 bits. The offset 0x7fffffffffffffff is the largest
    // signed 64-bit number, so adding to it or doubling it into digits before the bounds check
    // would overflow.
    const std::vector<Case> cases = {
        {"not an object", [](Json &l) { l = Json::array({1, 2}); }},
        {"no topics", [](Json &l) { l.erase("topics"); }},
        {"topics not a list", [](Json &l) { l["topics"] = "0x12"; }},
        {"one topic", [](Json &l) { l["topics"].erase(1); }},
        {"topic not a text", [](Json &l) { l["topics"][1] = 12; }},
        {"short topic", [](Json &l) { l["topics"][1] = "0x1234"; }},
        {"topic not hex", [](Json &l) { l["topics"][1] = "0x" + std::string(64, 'z'); }},
        {"no data", [](Json &l) { l.erase("data"); }},
        {"data not a text", [](Json &l) { l["data"] = 5; }},
        {"data too short for the tag", [&](Json &l) { l["data"] = "0x" + body.substr(0, 65); }},
        {"length word 34", [&](Json &l) { l["data"] = "0x" + word(0x40) + body.substr(64, 64) + word(34) + body.substr(192); }},
        {"length word 32", [&](Json &l) { l["data"] = "0x" + word(0x40) + body.substr(64, 64) + word(32) + body.substr(192); }},
        {"key cut short", [&](Json &l) { l["data"] = "0x" + body.substr(0, 192 + 64); }},
        {"offset past the end", [&](Json &l) { l["data"] = "0x" + word(0x1000) + body.substr(64); }},
        {"offset of all ones", [&](Json &l) { l["data"] = "0x" + std::string(64, 'f') + body.substr(64); }},
        {"offset near 2^63", [&](Json &l) { l["data"] = "0x" + word(0x7fffffffffffffffULL) + body.substr(64); }},
        {"offset not hex", [&](Json &l) { l["data"] = "0x" + std::string(64, 'x') + body.substr(64); }},
        {"tag not hex", [&](Json &l) { l["data"] = "0x" + body.substr(0, 64) + "zz" + body.substr(66); }},
        {"key not hex", [&](Json &l) { l["data"] = "0x" + body.substr(0, 192) + "zz" + body.substr(194); }},
        {"no block", [](Json &l) { l.erase("blockNumber"); }},
        {"block as a number", [](Json &l) { l["blockNumber"] = 7; }},
        {"block not hex", [](Json &l) { l["blockNumber"] = "0xq"; }},
        {"block beyond 60 bits", [](Json &l) { l["blockNumber"] = "0x" + std::string(20, 'f'); }},
    };
    for (const Case &c : cases) {
        // A new copy for each case, so that one change does not carry over into the next.
        Json log = good;
        c.spoil(log);
        EXPECT_FALSE(StealthBook::_readAnnouncement(log)) << c.name;
    }
}

TEST(StealthBookRead, RecognisingKeepsOnlyOursPayingToTheLoggedAddress)
{
    const StealthKeys mine = stealthBookRandomKeys();
    const StealthKeys theirs = stealthBookRandomKeys();
    const StealthPayment a = createStealthPayment(mine.metaAddress());
    const StealthPayment b = createStealthPayment(theirs.metaAddress());
    const StealthPayment c = createStealthPayment(mine.metaAddress());
    // An announcement of our ephemeral key and tag that names another address.
    StealthPayment wrongAddress = c;
    // Key and tag still fit our keys, so the tag alone would let this log through; the address
    // worked out from the key has to be compared as well.
    wrongAddress.address = b.address;
    // A tag that does not match is not ours, even with our ephemeral key.
    StealthPayment wrongTag = a;
    // The mask keeps the tag within one byte: 0xff + 1 becomes 0.
    wrongTag.viewTag = (a.viewTag + 1) & 0xff;

    // Each log has its own block number, which tells in the result which one was kept.
    const std::vector<Json> logs = {logOf(a, 1), logOf(b, 2), logOf(wrongAddress, 3), logOf(wrongTag, 4), logOf(c, 5)};
    const std::vector<StealthHint> matches = StealthBook::_recogniseAll(logs, mine);
    // Blocks 1 and 5 remain, in the order of the logs.
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].address, a.address);
    EXPECT_EQ(matches[0].block, 1);
    EXPECT_EQ(matches[1].address, c.address);
    // That is the log of block 2. The one of block 3 names the same address, but its ephemeral key
    // was made for the other recipient.
    EXPECT_EQ(StealthBook::_recogniseAll(logs, theirs).size(), 1u);
    EXPECT_TRUE(StealthBook::_recogniseAll(logs, stealthBookRandomKeys()).empty());
}

TEST_F(StealthBookTest, StartsEmptyAndLoadsItsCounters)
{
    // The constructor leaves the counters at 0; they come from the preferences with load().
    StealthBook book(api);
    EXPECT_TRUE(book.found().empty());
    EXPECT_TRUE(book.announcer().isEmpty());
    EXPECT_EQ(book.scannedTo(), 0);
    EXPECT_EQ(book.selfWalked(), 0);
    EXPECT_FALSE(book.busy());
    EXPECT_FALSE(book.error());

    prefs.setInt(StealthBook::kScannedToKey, 1234);
    prefs.setInt(StealthBook::kSelfWalkedKey, 9);
    QSignalSpy spy(&book, &StealthBook::changed);
    test::await(book.load());
    // One signal for the whole load, not one for each counter.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(book.scannedTo(), 1234);
    EXPECT_EQ(book.selfWalked(), 9);

    // Values of another type or out of range read as absent.
    prefs.setString(StealthBook::kScannedToKey, QStringLiteral("lots"));
    prefs.setInt(StealthBook::kSelfWalkedKey, -4);
    // A second book, still at its starting values, shows that load() leaves 0 in place for what it
    // cannot use and does not throw.
    StealthBook other(api);
    test::await(other.load());
    EXPECT_EQ(other.scannedTo(), 0);
    EXPECT_EQ(other.selfWalked(), 0);
}

TEST_F(StealthBookTest, AnOwnPaymentIsListedAndMovesTheNextNumber)
{
    const StealthKeys keys = stealthBookRandomKeys();
    StealthBook book(api);
    QSignalSpy spy(&book, &StealthBook::changed);

    const StealthPayment p3 = selfPaymentFromKey(keys, 3);
    book.noteerEigenBetaling(p3, 3, BigInt(1000));
    EXPECT_EQ(spy.count(), 1);
    ASSERT_EQ(book.found().size(), 1u);
    EXPECT_EQ(book.found()[0].address, p3.address);
    EXPECT_EQ(book.found()[0].ephemeral, p3.ephemeral);
    // The entry comes from the payment itself and not from a log, so it has no block number yet.
    EXPECT_EQ(book.found()[0].block, 0);
    EXPECT_EQ(book.found()[0].balance, 1000);
    EXPECT_EQ(book.found()[0].selfIndex, 3);
    // Payment number 3 is used, so the next one is 3 + 1 = 4, both in memory and in the
    // preferences.
    EXPECT_EQ(book.selfWalked(), 4);
    EXPECT_EQ(prefs.getInt(StealthBook::kSelfWalkedKey), 4);

    // A number below selfWalked is listed and leaves it as it was.
    const StealthPayment p1 = selfPaymentFromKey(keys, 1);
    // Here 1 + 1 = 2 is below 4. Taking it over would bring number 3 round again, which is already
    // used.
    book.noteerEigenBetaling(p1, 1, BigInt(0));
    EXPECT_EQ(book.found().size(), 2u);
    // A balance of 0 makes the entry empty but does not keep it off the list.
    EXPECT_TRUE(book.found()[1].isEmpty());
    EXPECT_EQ(book.selfWalked(), 4);
    EXPECT_EQ(prefs.getInt(StealthBook::kSelfWalkedKey), 4);

    // The same address again replaces its entry (at the end of the list).
    book.noteerEigenBetaling(p3, 3, BigInt(5));
    ASSERT_EQ(book.found().size(), 2u);
    EXPECT_EQ(book.found()[0].address, p1.address);
    EXPECT_EQ(book.found()[1].address, p3.address);
    EXPECT_EQ(book.found()[1].balance, 5);
}

} // namespace
} // namespace qm

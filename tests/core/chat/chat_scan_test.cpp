// The receiving side of the chat store without a chain: reading Message logs (every offset and
// length checked against the data), the candidate list of the messenger's discovery, and passes
// over logs built as the messenger leaves them: texts through the ratchet, order identities,
// groups, attachments in any order and across a restart, boxes sent again, a sender that starts
// its ratchet over, and a stop before the seen list was written.

#include "chat/chat_book.h"

#include "await.h"
#include "chat/envelope.h"
#include "chat_fixtures.h"
#include "chat_sender.h"
#include "crypto/sealed.h"
#include "platform/preferences.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <functional>

namespace qm {
namespace {

using Json = nlohmann::ordered_json;
using test::alice;
using test::bob;

// The seed is made on the first call and kept for the rest of the run, so the returned reference
// stays valid in any test that holds it.
const SecretBytes &scanSeedA()
{
    static const SecretBytes seed = test::seedOf(test::kPhraseA);
    return seed;
}

const SecretBytes &scanSeedB()
{
    static const SecretBytes seed = test::seedOf(test::kPhraseB);
    return seed;
}

// Identities are made on demand and kept by order number, so asking for order 3 twice gives the
// same object. A std::map never moves its entries on insert, so a reference returned earlier
// survives later calls with other numbers.
const ChatIdentity &aliceOrder(std::int64_t n)
{
    static std::map<std::int64_t, ChatIdentity> made;
    auto it = made.find(n);
    if (it == made.end())
        it = made.emplace(n, ChatIdentity::voorBestelling(scanSeedA(), n)).first;
    return it->second;
}

// Orders 1 to 7, both ends included, each number paired with its identity. The tests address
// orders 2, 3 and 5 from this range, so a smaller range could leave a box for order 3 unopened.
std::vector<OrderIdentity> aliceOrders()
{
    std::vector<OrderIdentity> out;
    for (std::int64_t n = 1; n <= 7; ++n)
        out.push_back(OrderIdentity{n, aliceOrder(n)});
    return out;
}

// Writes the number in base 16, padded with zeros to 64 digits: 1 ends in 01 and 31 ends in 1f.
// Different non-negative numbers therefore give different hashes.
std::string txHash(int n)
{
    return "0x" + QStringLiteral("%1").arg(n, 64, 16, QLatin1Char('0')).toStdString();
}

// ---- reading a log

Json logWith(std::size_t ephemeralSize, std::size_t blobSize)
{
    // With a key of 33 bytes the data is laid out in 32-byte words: 0 holds the key offset, 1 the
    // blob offset, 2 the time, 3 the key length, 4 and 5 the padded key, 6 the blob length, and
    // the blob starts at word 7. The cases below that patch a word rely on these positions.
    return test::messageLog(Bytes(ephemeralSize, 0x02), Bytes(blobSize, 0xb1), 0xa7, 1700000000, 31, txHash(1), 2);
}

// The data's hex with the 64 digits of word `index` (counted from the start of the data) replaced.
void setWord(Json &log, std::size_t index, const std::string &word)
{
    // Position 2 skips the "0x", so word 6 starts at character 2 + 6 * 64 = 386. The new word must
    // be exactly 64 digits long, or all words after it would shift.
    std::string data = log["data"].get<std::string>();
    data.replace(2 + index * 64, 64, word);
    log["data"] = data;
}

// Each field gets a value of its own, so two fields swapped by the reader would show up here.
TEST(ChatScanRead, TheFieldsOfAGoodLog)
{
    const auto read = ChatBook::_read(logWith(33, 300));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->ephemeral, Bytes(33, 0x02));
    EXPECT_EQ(read->blob, Bytes(300, 0xb1));
    EXPECT_EQ(read->viewTag, 0xa7);
    EXPECT_EQ(read->at, 1700000000);
    EXPECT_EQ(read->block, 31);
    // The id joins the transaction hash and the log index in hex, which keeps several logs of one
    // transaction apart.
    EXPECT_EQ(read->id, QString::fromStdString(txHash(1)) + QStringLiteral(":0x2"));
}

// The table pairs each damaged log with whether it may still read. The sizes come in pairs on both
// sides of a limit: a blob of 13 to 4096 bytes reads, while 12 and 4097 do not, and a key must be
// 33 bytes.
TEST(ChatScanRead, EveryOffsetAndLengthIsChecked)
{
    // The log is a function so that each case builds a fresh one and its changes cannot leak into
    // the next.
    struct Case {
        const char *what;
        std::function<Json()> log;
        bool reads;
    };
    // The lower 64 bits of this word are all zero, so a reader that cut it down to 64 bits would
    // take it for a plausible 0 instead of refusing it.
    const std::string huge = "0000000000000000000000000000000000000000000000010000000000000000"; // 2^64
    // A blob of 100 bytes is padded to 128, the end of the data. A length patched to 128 therefore
    // still fits, and 200 does not. A blob offset of 128 bytes points at word 4, the first key
    // bytes, which then get read as a length. Cutting the text to 500 characters leaves 249 bytes,
    // of which 25 belong to the blob that starts at byte 224.
    const std::vector<Case> cases = {
        {"blob of 12", [] { return logWith(33, 12); }, false},
        {"blob of 13", [] { return logWith(33, 13); }, true},
        {"blob of 4096", [] { return logWith(33, 4096); }, true},
        {"blob of 4097", [] { return logWith(33, 4097); }, false},
        {"key of 32", [] { return logWith(32, 100); }, false},
        {"key of 34", [] { return logWith(34, 100); }, false},
        {"key offset past the end", [] { Json l = logWith(33, 100); setWord(l, 0, test::abiWord(100000)); return l; }, false},
        {"key offset above 64 bits", [&] { Json l = logWith(33, 100); setWord(l, 0, huge); return l; }, false},
        {"blob offset above 64 bits", [&] { Json l = logWith(33, 100); setWord(l, 1, huge); return l; }, false},
        {"blob length word made of key bytes", [] { Json l = logWith(33, 100); setWord(l, 1, test::abiWord(128)); return l; }, false},
        {"blob length past the end", [] { Json l = logWith(33, 100); setWord(l, 6, test::abiWord(200)); return l; }, false},
        {"blob length to the end", [] { Json l = logWith(33, 100); setWord(l, 6, test::abiWord(128)); return l; }, true},
        {"time above 64 bits", [&] { Json l = logWith(33, 100); setWord(l, 2, huge); return l; }, false},
        {"data cut short", [] { Json l = logWith(33, 100); l["data"] = l["data"].get<std::string>().substr(0, 500); return l; }, false},
        {"data of odd length", [] { Json l = logWith(33, 100); l["data"] = l["data"].get<std::string>() + "0"; return l; }, false},
        {"data not hex", [] { Json l = logWith(33, 100); std::string d = l["data"]; d[100] = 'g'; l["data"] = d; return l; }, false},
        {"data a number", [] { Json l = logWith(33, 100); l["data"] = 5; return l; }, false},
        {"one topic", [] { Json l = logWith(33, 100); l["topics"].erase(1); return l; }, false},
        {"tag not hex", [] { Json l = logWith(33, 100); l["topics"][1] = "0xzz"; return l; }, false},
        {"topics not a list", [] { Json l = logWith(33, 100); l["topics"] = "x"; return l; }, false},
        {"block a number", [] { Json l = logWith(33, 100); l["blockNumber"] = 31; return l; }, true},
        {"block missing", [] { Json l = logWith(33, 100); l.erase("blockNumber"); return l; }, false},
        {"block not hex", [] { Json l = logWith(33, 100); l["blockNumber"] = "0xq"; return l; }, false},
        {"no transaction hash", [] { Json l = logWith(33, 100); l.erase("transactionHash"); return l; }, false},
        {"no log index", [] { Json l = logWith(33, 100); l.erase("logIndex"); return l; }, false},
        {"a list", [] { return Json::array(); }, false},
    };
    // Checks just whether a value came back; the name of the case is printed on a mismatch, and
    // the loop goes on to the remaining cases.
    for (const Case &c : cases)
        EXPECT_EQ(ChatBook::_read(c.log()).has_value(), c.reads) << c.what;
}

// An account needs a non-empty address and a numeric code size above zero. Here 0xbb has size 0,
// 0xcc has none and 0xdd has a string, so they drop out, while 0.5 counts as above zero and keeps
// 0xee.
TEST(ChatScanDiscovery, CandidatesAreTheFreeLaneThenContractsInOrder)
{
    const Json accounts = Json::parse(R"([
        {"address": "0xAA", "codeSize": 10},
        {"address": "0xbb", "codeSize": 0},
        {"address": "0xcc"},
        {"address": "", "codeSize": 5},
        {"address": "0xFEE", "codeSize": 5},
        {"address": "0xdd", "codeSize": "7"},
        {"address": "0xee", "codeSize": 0.5}
    ])");
    // The free lane comes first, and 0xFEE from the list is left out because addresses are
    // compared without regard to case. The addresses that stay keep their own spelling.
    EXPECT_EQ(chatCandidates(QStringLiteral("0xfee"), accounts),
              (QStringList{QStringLiteral("0xfee"), QStringLiteral("0xAA"), QStringLiteral("0xee")}));
    // Without a free lane no empty entry takes its place, and 0xFEE now appears at its own
    // position in the list.
    EXPECT_EQ(chatCandidates(QString(), accounts),
              (QStringList{QStringLiteral("0xAA"), QStringLiteral("0xFEE"), QStringLiteral("0xee")}));
    // An object where a list is expected gives no candidates and no exception.
    EXPECT_EQ(chatCandidates(QString(), Json::object()), QStringList());
}

// ---- passes over built logs

// One person: a chat store on a preferences store and a folder of its own.
class ScanPerson {
public:
    ScanPerson(const SecretBytes &seed) : _seed(seed) { open(); }

    // As after a restart: a new store on the same preferences and folder.
    void open()
    {
        // Two people live in one process, so the preferences are switched to this person's for the
        // length of the call. It comes before the reset so that the old store also goes away under
        // its own preferences.
        Preferences::Override use(prefs);
        // The old store is destroyed before the new one is built. The assignment alone would build
        // the new one first, and for a moment two stores would share the folder.
        book.reset();
        book = std::make_unique<ChatBook>(nullptr);
        // Folder and seed are set before loading, and the load is awaited, so a test never looks
        // at a half-filled store.
        book->setMap(folder.path());
        book->ontgrendel(_seed);
        test::await(book->load());
    }

    // Waits until everything the store was asked to write is written.
    void settle() { test::await(book->geschreven()); }

    std::map<QString, QByteArray> files() const { return test::chatFolderFiles(folder.path()); }

    // Runs one pass to its end under this person's preferences; the override has to outlive the
    // await. A failed ASSERT leaves this helper and not the test that called it, so the test goes
    // on with its own checks.
    void pass(std::vector<Json> logs, const ChatIdentity &own, std::vector<OrderIdentity> orders = {})
    {
        Preferences::Override use(prefs);
        ASSERT_TRUE(test::await(book->_pass(std::move(logs), own, std::move(orders))));
    }

    // Gives a test the store while this person's preferences are in force. The return type is
    // plain auto, so a result is handed back by value and does not refer into the store.
    template <typename F>
    auto with(F &&f)
    {
        Preferences::Override use(prefs);
        return f(*book);
    }

    // Copies the messages that are not the person's own, in the order the store holds them. The
    // tests index into this list, and a copy stays valid when a later pass changes the store.
    std::vector<ChatMessage> received() const
    {
        std::vector<ChatMessage> out;
        for (const auto &m : book->messages())
            if (!m.mine)
                out.push_back(m);
        return out;
    }

    // Members are destroyed in reverse order, so the store goes before the folder and the
    // preferences it works on. Moving it above them would break that.
    MemoryPreferences prefs;
    QTemporaryDir folder;
    std::unique_ptr<ChatBook> book;

private:
    SecretBytes _seed;
};

class ChatScanPass : public ::testing::Test {
protected:
    // The counter goes up first, so the first log of a test carries hash 1. Logging the same box
    // twice gives two transactions and thus two log ids; a test that wants the very same log again
    // has to keep the Json.
    Json log(const SealedMessage &s, std::uint64_t block = 1, std::uint64_t time = 1000)
    {
        return test::messageLog(s, time, block, txHash(++_tx));
    }

    // The box is made through the sender's own store, so the ratchet kept there moves on with each
    // text. The identity that sends can be an order's, in which case the order number goes along.
    SealedMessage text(ScanPerson &from, const ChatIdentity &me, const QString &to, const QString &words,
                       std::optional<std::int64_t> order = std::nullopt)
    {
        return from.with([&](ChatBook &b) { return test::chatText(b, me, to, words, order); });
    }

    ScanPerson ann{scanSeedA()};
    ScanPerson ben{scanSeedB()};
    int _tx = 0;
};

TEST_F(ChatScanPass, TextsBothWaysThroughTheRatchet)
{
    const SealedMessage first = text(ann, alice(), bob().id(), QStringLiteral("hello ben"));
    const SealedMessage second = text(ann, alice(), bob().id(), QStringLiteral("still there?"));
    // The later text comes first in the pass, and both must still open. Braced lists are evaluated
    // from left to right, so the second text gets hash 1 and the first gets hash 2, which the id
    // check below relies on.
    ben.pass({log(second, 2, 1002), log(first, 1, 1001)}, bob());
    auto got = ben.received();
    ASSERT_EQ(got.size(), 2u);
    // Messages stand in the order of the logs and are not sorted by time: 1002 comes before 1001.
    EXPECT_EQ(got[0].text, QStringLiteral("still there?"));
    EXPECT_EQ(got[1].text, QStringLiteral("hello ben"));
    EXPECT_EQ(got[1].peer, alice().id());
    EXPECT_EQ(got[1].from, alice().id());
    EXPECT_EQ(got[1].ok, true);
    EXPECT_EQ(got[1].ord, std::nullopt);
    EXPECT_EQ(got[1].at, 1001);
    EXPECT_EQ(got[1].b, 1);
    EXPECT_EQ(got[1].id, QString::fromStdString(txHash(2)) + QStringLiteral(":0x0"));
    EXPECT_EQ(ben.book->ratchets().count(alice().id() + QStringLiteral(":in")), 1u);

    const SealedMessage back = text(ben, bob(), alice().id(), QStringLiteral("here ✓"));
    // The same pass also carries a box for somebody else and a log that does not read.
    const SealedMessage foreign = seal(ChatIdentity::voorBestelling(scanSeedB(), 2).metaAddress(), QStringLiteral("x"));
    Json unreadable = log(foreign);
    unreadable["data"] = "0x00";
    const Json other = log(foreign);
    ann.pass({log(back), other, unreadable}, alice(), aliceOrders());
    ASSERT_EQ(ann.received().size(), 1u);
    EXPECT_EQ(ann.received()[0].text, QStringLiteral("here ✓"));
    // A log that reads but opens for none of the identities is still noted as seen, while one that
    // does not read is not.
    EXPECT_TRUE(ann.book->seen().contains(QString::fromStdString(other["transactionHash"].get<std::string>()) + QStringLiteral(":0x0")));
    EXPECT_FALSE(ann.book->seen().contains(QString::fromStdString(unreadable["transactionHash"].get<std::string>()) + QStringLiteral(":0x0")));
}

TEST_F(ChatScanPass, OrderIdentitiesNumberTheirMessagesAndTheOwnIdentityGoesFirst)
{
    const SealedMessage toThree = text(ben, bob(), aliceOrder(3).id(), QStringLiteral("#3 · shipped"));
    const SealedMessage toOwn = text(ben, bob(), alice().id(), QStringLiteral("to you"));
    // The own identity listed again as order 1: it still opens as the own identity.
    std::vector<OrderIdentity> orders = aliceOrders();
    // This entry stands ahead of the real order 1 and holds the same key as the own identity. If
    // the order list were tried first, the text to Ann herself would come out with number 1
    // instead of none.
    orders.insert(orders.begin(), OrderIdentity{1, alice()});
    ann.pass({log(toThree), log(toOwn)}, alice(), orders);
    const auto got = ann.received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].ord, 3);
    EXPECT_EQ(got[0].text, QStringLiteral("#3 · shipped"));
    // The same sender ends up in two conversations, split by the identity he wrote to. Each has
    // its own incoming ratchet, as the two keys below show.
    EXPECT_EQ(got[0].peer, gesprekVan(bob().id(), 3)) << "the order's own conversation with Ben";
    EXPECT_EQ(got[1].ord, std::nullopt);
    EXPECT_EQ(got[1].peer, bob().id());
    EXPECT_EQ(ann.book->bestellingVoor(gesprekVan(bob().id(), 3)), 3);
    EXPECT_EQ(ann.book->bestellingVoor(bob().id()), std::nullopt);
    // The order identity's ratchet is its own.
    EXPECT_EQ(ann.book->ratchets().count(bob().id() + QStringLiteral("#3:in")), 1u);
    EXPECT_EQ(ann.book->ratchets().count(bob().id() + QStringLiteral(":in")), 1u);

    // Ann answers from order identity 3; Ben's reply to that identity still reads.
    const SealedMessage answer = text(ann, aliceOrder(3), bob().id(), QStringLiteral("thanks"), 3);
    ben.pass({log(answer)}, bob());
    ASSERT_EQ(ben.received().size(), 1u);
    // To Ben the order identity is a correspondent of its own: he sees its id as the peer, not
    // Ann's own id.
    EXPECT_EQ(ben.received()[0].peer, aliceOrder(3).id());
    const SealedMessage again = text(ben, bob(), aliceOrder(3).id(), QStringLiteral("#3 · you're welcome"));
    ann.pass({log(again)}, alice(), aliceOrders());
    EXPECT_EQ(ann.received().size(), 3u);
    EXPECT_EQ(ann.received().back().ord, 3);
}

TEST_F(ChatScanPass, GroupsAreAdoptedOnlyFromEnvelopesWhoseTagChecks)
{
    const ChatGroup crew{QStringLiteral("g0123456789abcdef0123456789abcdef"), QStringLiteral("crew"), {alice().id(), bob().id()}};
    // Members missing: the sender is no member of it, so no group is made.
    Envelope bare;
    bare.from = alice().id();
    bare.text = QStringLiteral("bare");
    bare.g = QStringLiteral("g00000000000000000000000000000000");
    bare.gn = QStringLiteral("bare group");
    const SealedMessage bareBox = seal(bob().metaAddress(), bare.signedFor(alice(), bob().metaAddress()).encode());
    // A forged one: Ann's name, another key's tag.
    Envelope forged;
    forged.from = alice().id();
    forged.text = QStringLiteral("forged");
    forged.g = QStringLiteral("g11111111111111111111111111111111");
    forged.gn = QStringLiteral("trap");
    forged.m = {alice().id(), bob().id()};
    // The envelope names Ann as its sender but is signed with the key of her order 5, so the tag
    // cannot match the name.
    const SealedMessage forgedBox =
        seal(bob().metaAddress(), forged.signedFor(aliceOrder(5), bob().metaAddress()).encode());
    std::vector<Json> logs;
    for (const SealedMessage &s : test::groupText(alice(), crew, QStringLiteral("hi crew")))
        logs.push_back(log(s));
    logs.push_back(log(bareBox));
    logs.push_back(log(forgedBox));
    // All boxes of the group text go into the pass, yet Ben shows that text once. With the bare
    // and the forged envelope that makes three messages and a single group.
    ben.pass(logs, bob());

    const auto groups = ben.book->groups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups.at(crew.id), crew);
    const auto got = ben.received();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].peer, crew.id);
    EXPECT_EQ(got[0].text, QStringLiteral("hi crew"));
    EXPECT_EQ(got[1].peer, alice().id()) << "a group its sender is not in is its sender's conversation";
    // The forged one shows, marked, in the conversation of the one it names, but made no group.
    EXPECT_EQ(got[2].text, QStringLiteral("forged"));
    EXPECT_EQ(got[2].ok, false);
    EXPECT_EQ(got[2].peer, alice().id());
    EXPECT_FALSE(ben.book->isGroup(*forged.g));
}

// A stranger's authentic envelope cannot make a contact's conversation into a group of theirs,
// nor write into a group they are not in; a group of the application's form from one of its
// members is still taken.
TEST_F(ChatScanPass, OnlyAGroupsMembersSpeakInIt)
{
    const ChatIdentity stranger = ChatIdentity::voorBestelling(test::seedOf(test::kPhraseA), 6);
    ben.with([&](ChatBook &b) { b.addPeer(alice().id(), QStringLiteral("ann")); });
    const ChatGroup crew{QStringLiteral("g0123456789abcdef0123456789abcdef"), QStringLiteral("crew"),
                         {alice().id(), bob().id()}};
    std::vector<Json> first;
    for (const SealedMessage &s : test::groupText(alice(), crew, QStringLiteral("hi crew")))
        first.push_back(log(s));
    ben.pass(first, bob());
    ASSERT_TRUE(ben.book->isGroup(crew.id));

    // A group id is a "g" with 32 lowercase hex digits, 33 characters in all, so left(32) below is
    // one digit short.
    const QString free = QStringLiteral("gfffffffffffffffffffffffffffffff0");
    // The cases share one store and their order matters: the last one adopts the free id, and the
    // fourth expects that same id to be still unknown.
    const struct {
        const char *what;
        QString g;
        QStringList members;
        bool adopted;
    } cases[] = {
        {"the contact's chat id", alice().id(), {stranger.id(), bob().id()}, false},
        {"in capitals", free.toUpper(), {stranger.id(), bob().id()}, false},
        {"one digit short", free.left(32), {stranger.id(), bob().id()}, false},
        {"a group the sender is not in", free, {alice().id(), bob().id()}, false},
        {"a known group, the sender listed in the envelope", crew.id, {stranger.id(), bob().id()}, false},
        {"a group of the sender's own", free, {stranger.id(), bob().id()}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Envelope e;
        e.from = stranger.id();
        e.text = QString::fromLatin1(c.what);
        e.g = c.g;
        e.gn = QStringLiteral("ann");
        e.m = c.members;
        const SealedMessage box = seal(bob().metaAddress(), e.signedFor(stranger, bob().metaAddress()).encode());
        ben.pass({log(box)}, bob());
        const ChatMessage got = ben.received().back();
        EXPECT_EQ(got.text, QString::fromLatin1(c.what));
        // The tag is good in each case. What is refused is the group and not the message, which
        // falls back to the conversation with the stranger.
        EXPECT_EQ(got.ok, true);
        EXPECT_EQ(got.peer, c.adopted ? c.g : stranger.id());
        // The known group exists before its case runs, so it is expected to be there although the
        // envelope adopted nothing.
        EXPECT_EQ(ben.book->isGroup(c.g), c.adopted || c.g == crew.id);
        EXPECT_FALSE(ben.book->isGroup(alice().id()));
        EXPECT_EQ(ben.book->groups().at(crew.id), crew) << "a known group is never changed";
    }
}

TEST_F(ChatScanPass, ASenderIdInCapitalsIsNoChatId)
{
    Envelope e;
    // The first six characters of Ann's id are replaced by capitals and the rest is kept, so the
    // id differs from hers in its prefix alone.
    e.from = QStringLiteral("QMKID1") + alice().id().mid(6);
    e.text = QStringLiteral("the envelope's own text");
    e.r = QStringLiteral("{\"h\":{}}");
    const SealedMessage box = seal(bob().metaAddress(), e.encode());
    ben.pass({log(box)}, bob());
    ASSERT_EQ(ben.received().size(), 1u);
    EXPECT_EQ(ben.received()[0].peer, QStringLiteral("unknown"));
    // The ratchet body is not used for such a sender: the envelope's own text is shown, without a
    // verdict on the tag, and no ratchet is made for the id.
    EXPECT_EQ(ben.received()[0].text, QStringLiteral("the envelope's own text"));
    EXPECT_EQ(ben.received()[0].ok, std::nullopt);
    EXPECT_TRUE(ben.book->ratchets().empty());
}

TEST_F(ChatScanPass, AttachmentPiecesJoinInAnyOrderAndAcrossARestart)
{
    Attachment a{QStringLiteral("a1a2a3a4a5a6a7a8"), AttachmentKind::file, QStringLiteral("plan.pdf"), Bytes(5000, 0), 0};
    // The bytes repeat every 251, so pieces joined in the wrong order or at a wrong offset would
    // in general give other contents. A constant fill would hide that.
    for (std::size_t i = 0; i < a.bytes.size(); ++i)
        a.bytes[i] = std::uint8_t(i % 251);
    const auto boxes = ann.with([&](ChatBook &b) { return test::chatAttachment(b, alice(), bob().id(), a); });
    ASSERT_EQ(boxes.size(), 3u);

    // The last of the three pieces comes first, so the name and the total must be readable from
    // any piece.
    ben.pass({log(boxes[2], 7, 2000)}, bob());
    ASSERT_EQ(ben.received().size(), 1u);
    EXPECT_EQ(ben.received()[0].progress, QStringLiteral("1/3"));
    EXPECT_EQ(ben.received()[0].text, QStringLiteral("plan.pdf"));
    // The id is built from the sender and the attachment's id and not from a log, which lets later
    // pieces update this one message instead of adding new ones.
    EXPECT_EQ(ben.received()[0].id, peerFileId(alice().id(), std::nullopt, QStringLiteral("a1a2a3a4a5a6a7a8")));
    EXPECT_FALSE(ben.received()[0].att);

    // A restart keeps the piece that came.
    ben.open();
    ASSERT_EQ(ben.received().size(), 1u);
    EXPECT_EQ(ben.received()[0].progress, QStringLiteral("1/3"));
    ben.pass({log(boxes[0], 8, 2100)}, bob());
    ASSERT_EQ(ben.received().size(), 1u);
    EXPECT_EQ(ben.received()[0].progress, QStringLiteral("2/3"));
    // Later pieces keep the first piece's time.
    EXPECT_EQ(ben.received()[0].at, 2000);
    // The block does move on with the newest piece, here from 7 to 8, while the time stays at
    // 2000.
    EXPECT_EQ(ben.received()[0].b, 8);

    ben.pass({log(boxes[1], 9, 2200)}, bob());
    ASSERT_EQ(ben.received().size(), 1u);
    const ChatMessage done = ben.received()[0];
    ASSERT_TRUE(done.att);
    EXPECT_EQ(*done.att, a);
    EXPECT_EQ(done.progress, std::nullopt);
    EXPECT_EQ(done.ok, true);
    EXPECT_TRUE(ben.book->assembling().empty());
    // The joined attachment lies in its file; the file of its pieces is gone.
    ben.settle();
    QStringList names;
    for (const auto &entry : ben.files())
        names << entry.first;
    ASSERT_EQ(names.size(), 1) << names.join(u' ').toStdString();
    EXPECT_TRUE(names[0].endsWith(QStringLiteral(".att"))) << names[0].toStdString();
    // Another restart shows that the finished attachment can be read back from its file after the
    // pieces are gone.
    ben.open();
    ASSERT_EQ(ben.received().size(), 1u);
    ASSERT_TRUE(ben.received()[0].att);
    EXPECT_EQ(*ben.received()[0].att, a);
}

TEST_F(ChatScanPass, APassWritesOnlyTheAttachmentThatGrew)
{
    std::vector<std::vector<SealedMessage>> boxes;
    for (const char *id : {"c1c2c3c4c5c6c7c8", "d1d2d3d4d5d6d7d8"}) {
        const Attachment a{QString::fromLatin1(id), AttachmentKind::file, QStringLiteral("big.bin"), Bytes(6000, 3), 0};
        // Both attachments have the same name and contents and differ in their id, so the id alone
        // has to keep their pieces and files apart.
        boxes.push_back(ann.with([&](ChatBook &b) { return test::chatAttachment(b, alice(), bob().id(), a); }));
    }
    // One piece of each leaves two unfinished attachments, each with a file of its own. Settling
    // before the listing makes sure both are written.
    ben.pass({log(boxes[0][0]), log(boxes[1][0])}, bob());
    ben.settle();
    const auto before = ben.files();
    ASSERT_EQ(before.size(), 2u);

    // One more piece of the first: only its file is written again.
    ben.pass({log(boxes[0][1])}, bob());
    ben.settle();
    const auto after = ben.files();
    ASSERT_EQ(after.size(), 2u);
    int same = 0;
    // Counts the files whose name and bytes did not change. One out of two means that exactly one
    // was written with new contents.
    for (const auto &[name, bytes] : before)
        same += after.count(name) && after.at(name) == bytes ? 1 : 0;
    EXPECT_EQ(same, 1);
    // A pass that takes nothing new writes nothing.
    ben.pass({log(boxes[0][1])}, bob());
    ben.settle();
    EXPECT_EQ(ben.files(), after);

    ben.open();
    ASSERT_EQ(ben.book->assembling().size(), 2u);
    EXPECT_EQ(ben.received()[0].progress, QStringLiteral("2/3"));
    EXPECT_EQ(ben.received()[1].progress, QStringLiteral("1/3"));
}

TEST_F(ChatScanPass, AForgedRatchetMessageFromAStrangerLeavesNoRatchet)
{
    // A ratchet message that reads as one but was made for another pair, under the id of somebody
    // Ben has never heard from, tagged by that identity.
    const ChatIdentity stranger = ChatIdentity::voorBestelling(scanSeedA(), 6);
    const QString body = ann.with([](ChatBook &b) {
        return b.ratchetWith(alice(), bob().id(), true).encrypt(QStringLiteral("forged")).encode();
    });
    Envelope e;
    e.from = stranger.id();
    e.r = body;
    // The stranger signs under its own id, so the tag is good and the decryption of the ratchet
    // body is what fails. A ratchet begun for that attempt must not be left behind.
    const SealedMessage forged = seal(bob().metaAddress(), e.signedFor(stranger, bob().metaAddress()).encode());
    ben.pass({log(forged)}, bob());
    EXPECT_TRUE(ben.received().empty());
    EXPECT_TRUE(ben.book->ratchets().empty());

    // A real one afterwards keeps exactly its own, also after a restart.
    ben.pass({log(text(ann, alice(), bob().id(), QStringLiteral("real")))}, bob());
    ASSERT_EQ(ben.received().size(), 1u);
    std::vector<QString> keys;
    for (const auto &entry : ben.book->ratchets())
        keys.push_back(entry.first);
    // The whole list of keys is compared, so a leftover entry for the stranger would fail the test
    // as well as a missing one for Ann.
    EXPECT_EQ(keys, std::vector<QString>{alice().id() + QStringLiteral(":in")});
    ben.open();
    EXPECT_EQ(ben.book->ratchets().size(), 1u);
}

TEST_F(ChatScanPass, PiecesWithoutAGoodTagOrAtOddsWithTheFirstFeedNothing)
{
    const Attachment a{QStringLiteral("b1b2b3b4b5b6b7b8"), AttachmentKind::image, QStringLiteral("cat.jpg"), Bytes(3000, 7), 0};
    const auto pieces = a.split();
    // Each envelope names Ann while the signer can be chosen, so one helper makes both the good
    // pieces and the one tagged with another key.
    auto box = [&](const AttachmentPiece &piece, const ChatIdentity &signer) {
        Envelope e;
        e.from = alice().id();
        e.text = a.name;
        e.p = piece.toJson();
        return seal(bob().metaAddress(), e.signedFor(signer, bob().metaAddress()).encode());
    };
    AttachmentPiece renamed = pieces[1];
    renamed.name = QStringLiteral("other.exe");
    Envelope untagged;
    untagged.from = alice().id();
    untagged.p = pieces[1].toJson();
    // Next to the good first piece, the second comes in three refused forms: signed by order 2,
    // correctly signed under another file name, and with no tag. The count stays at 1/2, and none
    // of the three shows as a message.
    ben.pass({log(box(pieces[0], alice())), log(box(pieces[1], aliceOrder(2))), log(box(renamed, alice())),
              log(seal(bob().metaAddress(), untagged.encode()))},
             bob());
    ASSERT_EQ(ben.received().size(), 1u);
    EXPECT_EQ(ben.received()[0].progress, QStringLiteral("1/2"));
    // The refused forms did not take the place of the second piece: the real one is still accepted
    // and completes the file.
    ben.pass({log(box(pieces[1], alice()))}, bob());
    ASSERT_TRUE(ben.received()[0].att);
    EXPECT_EQ(*ben.received()[0].att, a);
}

TEST_F(ChatScanPass, NothingIsShownTwice)
{
    const SealedMessage hello = text(ann, alice(), bob().id(), QStringLiteral("once"));
    const ChatGroup crew{QStringLiteral("g22222222222222222222222222222222"), QStringLiteral("crew"), {alice().id(), bob().id()}};
    const SealedMessage group = test::groupText(alice(), crew, QStringLiteral("group once"))[0];
    // The logs are kept so that the very same transaction can be given again, both within this
    // pass and after the restart.
    const Json helloLog = log(hello);
    const Json groupLog = log(group);
    ben.pass({helloLog, groupLog, helloLog}, bob());
    EXPECT_EQ(ben.received().size(), 2u);

    // The same boxes sent again in other transactions (by anybody who saw them).
    ben.pass({log(hello), log(group)}, bob());
    EXPECT_EQ(ben.received().size(), 2u);

    // A stop after the messages were written but before the seen list was: the next start reads
    // the same logs again and shows nothing twice.
    ben.settle();
    // The messages are settled first and the list is removed before the store opens again, which
    // leaves the state of a stop between the two writes.
    ben.prefs.remove(ChatBook::kSeenKey);
    ben.open();
    EXPECT_TRUE(ben.book->seen().isEmpty());
    ben.pass({helloLog, groupLog}, bob());
    EXPECT_EQ(ben.received().size(), 2u);
}

TEST_F(ChatScanPass, ASenderThatStartsItsRatchetOverIsReadAgain)
{
    ann.with([](ChatBook &b) { b.addPeer(bob().id(), QStringLiteral("Ben")); return 0; });
    ben.pass({log(text(ann, alice(), bob().id(), QStringLiteral("one")))}, bob());
    const SealedMessage reply = text(ben, bob(), alice().id(), QStringLiteral("two"));
    ann.pass({log(reply)}, alice());
    // With a text, a reply and another text, the ratchets of both sides have moved on before Ann's
    // start over.
    ben.pass({log(text(ann, alice(), bob().id(), QStringLiteral("three")))}, bob());
    ASSERT_EQ(ben.received().size(), 2u);

    // Ann removes Ben and adds him again: her ratchets start over.
    ann.with([](ChatBook &b) {
        b.removePeer(bob().id());
        b.addPeer(bob().id(), QStringLiteral("Ben"));
        return 0;
    });
    // Ben still holds the old incoming ratchet when the first text of the new one arrives, and has
    // to read it all the same.
    ben.pass({log(text(ann, alice(), bob().id(), QStringLiteral("four")))}, bob());
    ASSERT_EQ(ben.received().size(), 3u);
    EXPECT_EQ(ben.received()[2].text, QStringLiteral("four"));
    // A second text shows that the new ratchet was kept and did not serve for one message only.
    ben.pass({log(text(ann, alice(), bob().id(), QStringLiteral("five")))}, bob());
    ASSERT_EQ(ben.received().size(), 4u);
    EXPECT_EQ(ben.received()[3].text, QStringLiteral("five"));
}

TEST_F(ChatScanPass, ALockWhileThePassRunsKeepsNothing)
{
    const SealedMessage hello = text(ann, alice(), bob().id(), QStringLiteral("locked out"));
    // The pass is started directly and not through the helper, so the override has to cover the
    // rest of the test, including the await.
    Preferences::Override use(ben.prefs);
    // The pool's one thread is held until the lock: the pass is still waiting for its workers.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    // The global pool is shared by the whole process, so its size is remembered above and put back
    // at the end.
    pool->setMaxThreadCount(1);
    QSemaphore held;
    // This task has to be started before the pass: it takes the single thread, and work the pass
    // queues waits behind it.
    pool->start([&held] { held.acquire(); });
    auto running = ben.book->_pass({log(hello)}, bob(), {});
    ben.book->vergrendel();
    // Releasing must come after the lock, or the pass could finish first, and before the await,
    // which would otherwise wait for a thread that never comes free.
    held.release();
    // A locked store makes the pass report false. An EXPECT is used here, so the thread count is
    // put back even when this check fails.
    EXPECT_FALSE(test::await(std::move(running)));
    pool->setMaxThreadCount(threads);
    EXPECT_TRUE(ben.book->messages().empty());
    EXPECT_TRUE(ben.book->seen().isEmpty());
}

} // namespace
} // namespace qm

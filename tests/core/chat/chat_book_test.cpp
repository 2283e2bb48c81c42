// The chat store: sealed under a key from the seed (nothing readable or writable while locked),
// the older plain values read once and written back sealed, damaged records passed over one by
// one with the stored text kept under a backup key, the queries and actions of the conversation
// menus, and ratchets kept apart per own identity. Attachments lie sealed in files of their own,
// written once; every write and the reading at an unlock run on the store's worker thread.

#include "chat/chat_book.h"

#include "await.h"
#include "chat_fixtures.h"
#include "crypto/keccak.h"
#include "crypto/sealed.h"
#include "crypto/vault.h"
#include "platform/preferences.h"
#include "stuck_folder.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <mutex>
#include <set>

namespace qm {
namespace {

using Json = nlohmann::ordered_json;
using test::alice;
using test::bob;

// A write of the store, awaited like a step.
QCoro::Task<void> onDisk(QFuture<void> write)
{
    co_await write;
}

// A read of the store's worker, awaited like a step.
QCoro::Task<QStringList> worker(QFuture<QStringList> reading)
{
    QStringList out = co_await reading;
    co_return out;
}

// A group id of the form the application makes.
const QString kGab = QStringLiteral("gabababababababababababababababab");

const SecretBytes &seedA()
{
    static const SecretBytes seed = test::seedOf(test::kPhraseA);
    return seed;
}

const SecretBytes &seedB()
{
    static const SecretBytes seed = test::seedOf(test::kPhraseB);
    return seed;
}

// A memory store that counts the reads of each key and notes on which threads it was used.
class CountingPreferences final : public Preferences {
public:
    std::optional<Value> read(const QString &key) const override
    {
        std::lock_guard guard(_lock);
        ++reads[key];
        threads.insert(QThread::currentThread());
        return _inner.read(key);
    }
    QFuture<void> apply(Changes changes) override
    {
        std::lock_guard guard(_lock);
        for (const Change &change : changes)
            if (change.value)
                ++writes;
        threads.insert(QThread::currentThread());
        return _inner.apply(std::move(changes));
    }
    QFuture<void> written() override { return _inner.written(); }
    bool contains(const QString &key) const override { return _inner.contains(key); }
    std::optional<QString> stored(const QString &key) const override { return _inner.stored(key); }
    QStringList keys() const override { return _inner.keys(); }

    mutable std::map<QString, int> reads;
    int writes = 0;
    mutable std::set<QThread *> threads;

private:
    mutable std::mutex _lock;
    MemoryPreferences _inner;
};

// A function, not a static list: the keys are statics of another file.
QStringList allKeys()
{
    return {ChatBook::kReadKey, ChatBook::kRatchetsKey, ChatBook::kGroupsKey,  ChatBook::kPeersKey,
            ChatBook::kSeenKey, ChatBook::kSentKey,     ChatBook::kReceivedKey};
}

class ChatStore : public ::testing::Test {
protected:
    // An unlocked, loaded store on the test's preferences and folder.
    std::unique_ptr<ChatBook> openBook(const SecretBytes &seed = seedA())
    {
        auto book = std::make_unique<ChatBook>(nullptr);
        book->setMap(folder.path());
        book->ontgrendel(seed);
        test::await(book->load());
        return book;
    }

    std::map<QString, QByteArray> files() const { return test::chatFolderFiles(folder.path()); }

    // The opened JSON of a sealed key.
    Json sealedJson(const QString &key, const SecretBytes &seed = seedA())
    {
        Bytes material = concat({asBytes("quenmark/chat/store/v1"), seed});
        const Bytes storeKey = keccak256(material);
        const auto text = prefs.getString(key);
        EXPECT_TRUE(text) << key.toStdString();
        return Json::parse(openMetSleutel(text.value_or(QString()), storeKey).toStdString());
    }

    Attachment attachment(std::size_t size = 5, AttachmentKind kind = AttachmentKind::image) const
    {
        return Attachment{QStringLiteral("0011223344556677"), kind, QStringLiteral("cat.jpg"), Bytes(size, 0x5a), 0};
    }

    CountingPreferences prefs;
    Preferences::Override usePrefs{prefs};
    QTemporaryDir folder;
};

TEST_F(ChatStore, LockedItReadsNothingAndWritesNothing)
{
    prefs.setString(ChatBook::kPeersKey, QStringLiteral("{}"));
    prefs.writes = 0;
    ChatBook book(nullptr);
    book.setMap(folder.path());
    test::await(book.load());
    EXPECT_TRUE(book.loaded());
    EXPECT_FALSE(book.open());
    EXPECT_TRUE(book.peers().empty());
    const std::vector<std::function<void()>> writes = {
        [&] { book.remember(bob().id(), QStringLiteral("hi"), 10, QStringLiteral("0xaa")); },
        [&] { book.addPeer(bob().id(), QStringLiteral("Bob")); },
        [&] { book.createGroup(QStringLiteral("g"), {bob().id()}); },
        [&] { book.rememberAttachment(bob().id(), attachment(), 10, QStringLiteral("0xbb")); },
    };
    for (const auto &write : writes) {
        try {
            write();
            ADD_FAILURE() << "a locked store took a write";
        } catch (const VaultException &e) {
            EXPECT_EQ(e.text(), QStringLiteral("the wallet is locked"));
        }
    }
    EXPECT_TRUE(book.messages().empty());
    test::await(book.geschreven());
    EXPECT_EQ(prefs.writes, 0);
    EXPECT_TRUE(files().empty());
}

TEST_F(ChatStore, EverythingComesBackSealedAndNothingIsInTheClear)
{
    {
        auto book = openBook();
        book->addPeer(bob().id(), QStringLiteral("  Bob "));
        book->remember(bob().id(), QStringLiteral("secret words"), 100, QStringLiteral("0xaa"));
        book->remember(bob().id(), QStringLiteral("#3 · for the order"), 101, QStringLiteral("0xab"), 3);
        book->rememberAttachment(bob().id(), attachment(), 102, QStringLiteral("0xac"));
        const ChatGroup g = book->createGroup(QStringLiteral(" friends "), {alice().id(), bob().id()});
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^g[0-9a-f]{32}$")).match(g.id).hasMatch()) << g.id.toStdString();
        EXPECT_EQ(g.name, QStringLiteral("friends"));
        book->markRead(bob().id());
        book->ratchetWith(alice(), bob().id(), true);
        book->saveRatchets();
    }
    for (const QString &key : prefs.keys()) {
        const auto text = prefs.getString(key);
        ASSERT_TRUE(text) << "stored as another type: " << key.toStdString();
        // Sealed text is base64 and a dot: no quote, brace or blank of JSON or of the texts.
        for (QChar c : {QLatin1Char('"'), QLatin1Char('{'), QLatin1Char(' ')})
            EXPECT_FALSE(text->contains(c)) << key.toStdString();
    }
    const Json sent = sealedJson(ChatBook::kSentKey);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].dump(), R"({"id":"0xaa","peer":")" + bob().id().toStdString()
                                  + R"(","text":"secret words","at":100,"hash":"0xaa","ok":null})");
    EXPECT_EQ(sent[1]["ord"], 3);
    // The attachment's bytes lie in a sealed file of their own, which the record names.
    const auto stored = files();
    ASSERT_EQ(stored.size(), 1u);
    const std::string name = stored.begin()->first.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}\\.att$")).match(stored.begin()->first).hasMatch()) << name;
    EXPECT_EQ(sent[2]["att"].dump(), R"({"id":"0011223344556677","k":"image","nm":"cat.jpg","s":0,"f":")" + name + R"("})");
    EXPECT_FALSE(stored.begin()->second.contains("ZZZZZ"));

    auto again = openBook();
    ASSERT_EQ(again->messages().size(), 3u);
    EXPECT_EQ(again->messages()[0].text, QStringLiteral("secret words"));
    EXPECT_EQ(again->messages()[1].ord, 3);
    ASSERT_TRUE(again->messages()[2].att);
    EXPECT_EQ(*again->messages()[2].att, attachment());
    EXPECT_EQ(again->messages()[2].id, QStringLiteral("att-0011223344556677"));
    EXPECT_EQ(again->nameOf(bob().id()), QStringLiteral("Bob"));
    EXPECT_EQ(again->readMarks().at(bob().id()), 102);
    EXPECT_EQ(again->groups().size(), 1u);
    EXPECT_EQ(again->ratchets().count(bob().id() + QStringLiteral(":out")), 1u);

    // Locked, it forgets all; unlocked again, all comes back.
    QSignalSpy changed(again.get(), &ChatBook::changed);
    again->vergrendel();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(again->messages().empty());
    EXPECT_TRUE(again->peers().empty());
    EXPECT_TRUE(again->ratchets().empty());
    again->ontgrendel(seedA());
    test::await(again->gelezen());
    EXPECT_TRUE(again->open());
    EXPECT_EQ(changed.count(), 2);
    ASSERT_EQ(again->messages().size(), 3u);
    EXPECT_EQ(*again->messages()[2].att, attachment());
}

TEST_F(ChatStore, AnotherWalletsSeedOpensNothingAndOverwritesNothing)
{
    {
        auto book = openBook();
        book->addPeer(bob().id(), QStringLiteral("Bob"));
    }
    const auto stored = prefs.getString(ChatBook::kPeersKey);
    auto other = openBook(seedB());
    EXPECT_TRUE(other->peers().empty());
    // What did not open is kept as it was before the other wallet writes its own.
    EXPECT_EQ(prefs.getString(ChatBook::kPeersKey + ChatBook::kBackupSuffix), stored);
    other->addPeer(alice().id(), QStringLiteral("Ann"));
    test::await(other->geschreven());
    EXPECT_EQ(prefs.getString(ChatBook::kPeersKey + ChatBook::kBackupSuffix), stored);
    // Opening twice keeps one copy, a new failure the next free name.
    auto third = openBook(seedB());
    EXPECT_EQ(third->peers().size(), 1u);
    EXPECT_FALSE(prefs.contains(ChatBook::kPeersKey + ChatBook::kBackupSuffix + QStringLiteral("_2")));
}

// The texts a wallet keeps unsent are its own: another wallet's unlock neither sets them aside nor
// writes over them. Texts under the one key that once served every wallet move to the key of the
// wallet they open for, at its unlock, and the old key goes.
TEST_F(ChatStore, EachWalletKeepsItsOwnUnsentTexts)
{
    const std::vector<ChatOnverzondenTekst> forA{{bob().id(), QStringLiteral("kept for A"), QStringLiteral("why"), {}}};
    const std::vector<ChatOnverzondenTekst> forB{{alice().id(), QStringLiteral("kept for B"), QString(), {}}};
    Bytes material = concat({asBytes("quenmark/chat/store/v1"), seedA()});
    const Bytes keyOfA = keccak256(material);
    prefs.setString(ChatBook::kUnsentKey,
                    verzegelMetSleutel(QStringLiteral(R"([{"c":"%1","t":"kept for A","s":"why","r":[]}])").arg(bob().id()),
                                       keyOfA));
    {
        auto other = openBook(seedB());
        EXPECT_TRUE(other->neemOnverzonden().empty());
        EXPECT_TRUE(other->onleesbaar().isEmpty()) << other->onleesbaar().join(u',').toStdString();
        test::await(onDisk(other->bewaarOnverzonden(forB)));
        test::await(other->geschreven());
    }
    EXPECT_TRUE(prefs.contains(ChatBook::kUnsentKey)) << "another wallet's texts stay where they are";
    {
        auto book = openBook();
        EXPECT_EQ(book->neemOnverzonden(), forA);
        test::await(book->geschreven());
    }
    EXPECT_FALSE(prefs.contains(ChatBook::kUnsentKey));
    for (const QString &key : prefs.keys())
        EXPECT_FALSE(key.startsWith(ChatBook::kUnsentKey + ChatBook::kBackupSuffix)) << key.toStdString();
    EXPECT_EQ(openBook()->neemOnverzonden(), forA);
    EXPECT_EQ(openBook(seedB())->neemOnverzonden(), forB);
}

// What a send leaves for a locked wallet is sealed to its post box (its texts and the bytes of its
// attachments nowhere in the clear) and taken in at its next unlock: a message recorded once, an
// attachment that did not go as not sent, a text that did not go among the unsent ones. An entry
// that does not open is kept aside; the post key and its boxes go once the store holds the rest.
TEST_F(ChatStore, WhatASendLeavesForALockedWalletIsTakenInAtItsNextUnlock)
{
    auto book = openBook();
    const QString owner = book->eigenaar();
    book->vergrendel();
    ChatPost text;
    text.conversation = bob().id();
    text.text = QStringLiteral("went while locked");
    text.hash = QStringLiteral("0x77");
    text.at = 70;
    ChatPost picture;
    picture.conversation = bob().id();
    picture.attachment = attachment(30000);
    picture.at = 71;
    picture.allPieces = false;
    ChatPost unsent;
    unsent.conversation = bob().id();
    unsent.unsent = ChatOnverzondenTekst{bob().id(), QStringLiteral("stopped while locked"), QStringLiteral("why"), {}};
    for (const ChatPost &post : {text, text, picture, unsent})
        test::await(onDisk(book->legInPostbus(owner, post)));
    test::await(book->geschreven());
    const QString postKey = ChatBook::postKeyOf(owner);
    QStringList boxes = *prefs.getStringList(postKey);
    ASSERT_EQ(boxes.size(), 4);
    boxes.insert(1, QStringLiteral("bm90IGEgYm94"));
    prefs.setStringList(postKey, boxes);
    for (const QString &key : prefs.keys())
        EXPECT_FALSE(prefs.stored(key)->contains(QStringLiteral("locked"))) << key.toStdString();
    ASSERT_EQ(files().size(), 1u);
    EXPECT_FALSE(files().begin()->second.contains(QByteArray(100, 0x5a))) << "sealed";
    EXPECT_THROW(test::await(onDisk(book->legInPostbus(QStringLiteral("a wallet never opened here"), text))),
                 PreferencesError);

    book->ontgrendel(seedA());
    test::await(book->gelezen());
    test::await(book->geschreven());
    const std::vector<ChatMessage> mine = book->withPeer(bob().id());
    ASSERT_EQ(mine.size(), 2u) << "the text once, and the picture";
    EXPECT_EQ(mine[0].text, QStringLiteral("went while locked"));
    EXPECT_EQ(mine[0].hash, QStringLiteral("0x77"));
    ASSERT_TRUE(mine[1].att);
    EXPECT_EQ(mine[1].att->bytes, attachment(30000).bytes);
    EXPECT_TRUE(nietVerzonden(mine[1]));
    EXPECT_EQ(book->neemOnverzonden(), std::vector<ChatOnverzondenTekst>{*unsent.unsent});
    EXPECT_EQ(book->onleesbaar(), QStringList{postKey});
    EXPECT_EQ(prefs.getString(postKey + ChatBook::kBackupSuffix).has_value(), true);
    EXPECT_FALSE(prefs.contains(postKey));
    for (const auto &[name, bytes] : files())
        EXPECT_FALSE(name.endsWith(QStringLiteral(".post"))) << name.toStdString();

    // Again, from the disk: taken in once.
    auto again = openBook();
    EXPECT_EQ(again->withPeer(bob().id()).size(), 2u);
    EXPECT_EQ(again->neemOnverzonden(), std::vector<ChatOnverzondenTekst>{*unsent.unsent});
}

// A send under way and a text that did not go read back field for field; a record of another
// shape reads as none (and the store keeps it aside), never as a send with fields made up.
TEST(ChatSendRecords, EveryFieldReadsBackAndAnotherShapeIsRefused)
{
    ChatOnderweg file;
    file.id = QStringLiteral("att-0011223344556677");
    file.conversation = bob().id() + QStringLiteral("#3");
    file.text = QStringLiteral("plan \"B\" — ✓ 𝄞.pdf");
    file.at = 9'007'199'254'740'993;
    file.weg = {true, false, true, false};
    file.eerste = QStringLiteral("0x") + QString(64, QLatin1Char('e'));
    file.geboekt = true;
    file.bestand = QString(32, QLatin1Char('a')) + QStringLiteral(".tx");
    ChatOnderweg text;
    text.id = QStringLiteral("tekst-8899aabbccddeeff");
    text.conversation = kGab;
    text.text = QStringLiteral("line one\nline two\t\u0001");
    text.at = 0;
    text.naar = {bob().id(), alice().id(), bob().id()};
    text.weg = {false, false, true};
    text.bestand = QString(32, QLatin1Char('0')) + QStringLiteral(".tx");
    ChatOnderweg one = text;
    one.naar = {bob().id()};
    one.weg = {false};
    for (const ChatOnderweg &send : {file, text, one}) {
        const Json stored = Json::parse(_onderwegJson(send).dump());
        EXPECT_EQ(_onderwegVan(stored), send) << stored.dump();
    }
    for (const ChatOnverzondenTekst &kept :
         {ChatOnverzondenTekst{kGab, QStringLiteral("dinner at eight"), QStringLiteral("why"), {bob().id()}, text.id},
          ChatOnverzondenTekst{bob().id(), QStringLiteral("plain"), QString(), {}, QString()}}) {
        const Json stored = Json::parse(_onverzondenJson(kept).dump());
        EXPECT_EQ(_onverzondenVan(stored), kept) << stored.dump();
    }
    EXPECT_FALSE(_onverzondenJson(ChatOnverzondenTekst{bob().id(), QStringLiteral("plain"), QString(), {}, QString()})
                     .contains("o"))
        << "a text with no send under way is stored as before";

    const Json good = _onderwegJson(text);
    const std::vector<std::pair<const char *, std::function<void(Json &)>>> shapes = {
        {"not an object", [](Json &r) { r = Json::array(); }},
        {"no id", [](Json &r) { r.erase("id"); }},
        {"no conversation", [](Json &r) { r["c"] = ""; }},
        {"a time that is no number", [](Json &r) { r["at"] = "soon"; }},
        {"no transactions", [](Json &r) { r["w"] = ""; }},
        {"a mark that is neither 0 nor 1", [](Json &r) { r["w"] = "012"; }},
        {"marks that are no text", [](Json &r) { r["w"] = Json::array({1, 0, 1}); }},
        {"a member short", [](Json &r) { r["n"].erase(0); }},
        {"a member that is no text", [](Json &r) { r["n"][0] = 7; }},
        {"a text without members", [](Json &r) { r.erase("n"); }},
        {"no recorded mark", [](Json &r) { r.erase("b"); }},
        {"a file outside the folder's names", [](Json &r) { r["f"] = "../../etc/passwd"; }},
        {"a file of another kind", [](Json &r) { r["f"] = std::string(32, 'a') + ".att"; }},
    };
    for (const auto &[name, change] : shapes) {
        Json bad = good;
        change(bad);
        EXPECT_FALSE(_onderwegVan(bad)) << name;
    }
    Json members = _onderwegJson(file);
    members["n"] = Json::array({bob().id().toStdString(), bob().id().toStdString(), bob().id().toStdString(),
                                bob().id().toStdString()});
    EXPECT_FALSE(_onderwegVan(members)) << "an attachment names no members";
}

// A send is on disk, with its transactions sealed in a file of their own and (an attachment) its
// message not sent yet, once its write ends; what went is marked as it goes; when all went the
// message takes its first transaction's hash and the record and its file go. A send let go, or
// an attachment's message deleted, takes its file with it.
TEST_F(ChatStore, ASendUnderWayIsOnDiskUntilAllOfItWent)
{
    const QStringList raws{QStringLiteral("0xf86b01"), QStringLiteral("0x") + QString(8000, QLatin1Char('7')),
                           QStringLiteral("0x02c0")};
    ChatOnderweg send;
    send.id = QStringLiteral("att-0011223344556677");
    send.conversation = bob().id();
    send.text = QStringLiteral("cat.jpg");
    send.at = 42;
    send.eerste = QStringLiteral("0xfirst");
    auto book = openBook();
    test::await(onDisk(book->beginOnderweg(send, raws, attachment(5000))));
    test::await(book->geschreven());
    ASSERT_TRUE(book->onderwegVan(send.id));
    const ChatOnderweg written = *book->onderwegVan(send.id);
    EXPECT_EQ(written.weg, std::vector<bool>(3, false));
    EXPECT_TRUE(written.geboekt);
    EXPECT_TRUE(written.bestand.endsWith(QStringLiteral(".tx")));
    ASSERT_EQ(files().size(), 2u) << "the attachment and its transactions";
    EXPECT_FALSE(files().at(written.bestand).contains(QByteArray::fromHex(QByteArray(100, '7'))))
        << "the transactions are sealed";
    {
        auto again = openBook();
        ASSERT_EQ(again->onderweg().size(), 1u);
        EXPECT_EQ(again->onderweg().at(send.id), written);
        ASSERT_EQ(again->messages().size(), 1u);
        EXPECT_TRUE(nietVerzonden(again->messages()[0]));
        EXPECT_EQ(again->messages()[0].receiptOk, false);
        EXPECT_EQ(test::await(worker(again->onderwegTransacties(send.id))), raws);
    }

    ChatOnderweg went = written;
    went.weg[1] = true;
    book->zetOnderweg(went, false);
    test::await(book->geschreven());
    EXPECT_EQ(openBook()->onderweg().at(send.id).weg, went.weg);

    went.weg = {true, true, true};
    book->zetOnderweg(went, false);
    test::await(book->geschreven());
    EXPECT_FALSE(book->onderwegVan(send.id));
    EXPECT_EQ(book->messages()[0].hash, QStringLiteral("0xfirst"));
    EXPECT_FALSE(nietVerzonden(book->messages()[0]));
    EXPECT_EQ(files().size(), 1u) << "the transactions' file went with the record";
    {
        auto again = openBook();
        EXPECT_TRUE(again->onderweg().empty());
        EXPECT_EQ(again->messages()[0].hash, QStringLiteral("0xfirst"));
        EXPECT_EQ(again->messages()[0].receiptOk, std::nullopt);
    }

    ChatOnderweg text;
    text.id = QStringLiteral("tekst-0123456789abcdef");
    text.conversation = bob().id();
    text.text = QStringLiteral("hello");
    text.naar = {bob().id()};
    test::await(onDisk(book->beginOnderweg(text, {raws[0]}, std::nullopt)));
    ChatOnderweg other = send;
    other.id = QStringLiteral("att-ffffffffffffffff");
    Attachment second = attachment(7000);
    second.id = QStringLiteral("ffffffffffffffff");
    test::await(onDisk(book->beginOnderweg(other, raws, second)));
    test::await(book->geschreven());
    EXPECT_EQ(files().size(), 4u);
    book->laatOnderwegGaan(text.id, false);
    book->deleteMessage(other.id);
    test::await(book->geschreven());
    EXPECT_TRUE(book->onderweg().empty());
    EXPECT_EQ(files().size(), 1u) << "only the first attachment's file is left";
    EXPECT_TRUE(openBook()->onderweg().empty());
    EXPECT_THROW(test::await(worker(book->onderwegTransacties(text.id))), PreferencesError);
}

// What went of a send after its wallet locked reaches the store through the post box: at the
// next unlock it joins what the store held (nothing that went is taken back), and a send all of
// which went ends there.
TEST_F(ChatStore, WhatWentWhileLockedJoinsTheSendAtTheNextUnlock)
{
    ChatOnderweg send;
    send.id = QStringLiteral("att-0011223344556677");
    send.conversation = bob().id();
    send.text = QStringLiteral("cat.jpg");
    send.eerste = QStringLiteral("0xfirst");
    auto book = openBook();
    const QString owner = book->eigenaar();
    test::await(onDisk(book->beginOnderweg(send, {QStringLiteral("0x01"), QStringLiteral("0x02"), QStringLiteral("0x03")},
                                           attachment(5000))));
    ChatOnderweg state = *book->onderwegVan(send.id);
    state.weg = {true, false, false};
    book->zetOnderweg(state, true);
    test::await(book->geschreven());
    book->vergrendel();

    ChatOnderweg later = state;
    later.weg = {false, true, false};
    test::await(onDisk(book->legInPostbus(owner, ChatPost{.conversation = bob().id(), .onderweg = later})));
    // A send the store never held: its entry names nothing the store keeps.
    ChatOnderweg stranger = state;
    stranger.id = QStringLiteral("att-ffffffffffffffff");
    test::await(onDisk(book->legInPostbus(owner, ChatPost{.conversation = bob().id(), .onderweg = stranger})));
    book->ontgrendel(seedA());
    test::await(book->gelezen());
    test::await(book->geschreven());
    ASSERT_TRUE(book->onderwegVan(send.id));
    EXPECT_EQ(book->onderwegVan(send.id)->weg, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(book->onderweg().size(), 1u);
    EXPECT_EQ(files().size(), 2u);
    EXPECT_EQ(openBook()->onderwegVan(send.id)->weg, (std::vector<bool>{true, true, false}));

    book->vergrendel();
    later.weg = {false, false, true};
    test::await(onDisk(book->legInPostbus(owner, ChatPost{.conversation = bob().id(), .onderweg = later})));
    book->ontgrendel(seedA());
    test::await(book->gelezen());
    test::await(book->geschreven());
    EXPECT_TRUE(book->onderweg().empty());
    ASSERT_EQ(book->messages().size(), 1u);
    EXPECT_EQ(book->messages()[0].hash, QStringLiteral("0xfirst"));
    EXPECT_EQ(files().size(), 1u);
    EXPECT_TRUE(openBook()->onderweg().empty());
}

TEST_F(ChatStore, OlderPlainValuesAreReadOnceAndWrittenBackSealed)
{
    const QString peer = bob().id();
    prefs.setString(ChatBook::kReadKey, QStringLiteral(R"({"%1": 1000})").arg(peer));
    prefs.setString(ChatBook::kPeersKey, QStringLiteral(R"({"%1": "Bob"})").arg(peer));
    prefs.setString(ChatBook::kGroupsKey,
                    QStringLiteral(R"({"%2": {"id": "%2", "name": "us", "members": ["%1", 7]}})").arg(peer, kGab));
    prefs.setStringList(ChatBook::kSeenKey, {QStringLiteral("0x01:0x0"), QStringLiteral("0x02:0x1")});
    prefs.setStringList(
        ChatBook::kSentKey,
        {QStringLiteral(R"({"peer":"%1","text":"no id","at":5,"hash":"0xh1","ok":true})").arg(peer),
         QStringLiteral(R"({"peer":"%1","text":"no id, no hash","at":6,"hash":null,"ok":null})").arg(peer),
         QStringLiteral(R"({"id":"x","peer":"%1","text":"odd kind","at":7,"hash":null,"ok":false,"att":{"id":"a1","k":"video","nm":"v","s":3,"b":"AQI="}})")
             .arg(peer)});
    prefs.setStringList(ChatBook::kReceivedKey,
                        {QStringLiteral(R"({"peer":"%1","text":"old","from":"%1","ok":null,"at":1000,"b":12})").arg(peer),
                         QStringLiteral(R"({"id":"r2","peer":"%1","text":"tagged","from":null,"ok":true,"at":1001,"ord":4})")
                             .arg(peer)});

    auto book = openBook();
    const auto &m = book->messages();
    ASSERT_EQ(m.size(), 5u);
    EXPECT_EQ(m[0].id, QStringLiteral("0xh1"));
    EXPECT_EQ(m[0].receiptOk, true);
    EXPECT_EQ(m[1].id, QStringLiteral("6"));
    ASSERT_TRUE(m[2].att);
    EXPECT_EQ(m[2].att->kind, AttachmentKind::file);
    EXPECT_EQ(m[2].att->seconds, 3);
    EXPECT_EQ(m[2].att->bytes, (Bytes{1, 2}));
    EXPECT_EQ(m[3].id, QStringLiteral("1000-12"));
    EXPECT_FALSE(m[3].mine);
    EXPECT_EQ(m[3].b, 12);
    EXPECT_EQ(m[4].b, 0);
    EXPECT_EQ(m[4].ord, 4);
    EXPECT_EQ(m[4].ok, true);
    EXPECT_EQ(m[4].peer, gesprekVan(peer, 4)) << "an order's message stands in the order's conversation";
    EXPECT_EQ(book->groups().at(kGab).members, (QStringList{peer, QStringLiteral("7")}));
    EXPECT_EQ(book->seen().size(), 2);
    EXPECT_EQ(book->readMarks().at(peer), 1000);
    EXPECT_EQ(book->unread(peer), 0);
    EXPECT_EQ(book->unread(gesprekVan(peer, 4)), 1) << "the peer's read mark goes with it";

    // Every key is sealed now, and reads back the same; the attachment moved to a file.
    test::await(book->geschreven());
    EXPECT_EQ(files().size(), 1u);
    EXPECT_FALSE(sealedJson(ChatBook::kSentKey)[2]["att"].contains("b"));
    for (const QString &key : allKeys()) {
        if (key == ChatBook::kRatchetsKey)
            continue;
        const auto text = prefs.getString(key);
        ASSERT_TRUE(text) << key.toStdString();
        EXPECT_FALSE(text->contains(QLatin1Char('"'))) << key.toStdString();
    }
    auto again = openBook();
    EXPECT_EQ(again->messages(), book->messages());
    EXPECT_EQ(again->groups(), book->groups());
}

TEST_F(ChatStore, ABadRecordIsPassedOverAndItsTextKept)
{
    const QString peer = bob().id();
    const QStringList received = {
        QStringLiteral(R"({"id":"r1","peer":"%1","text":"one","from":null,"ok":null,"at":1,"b":1})").arg(peer),
        QStringLiteral(R"({"id":"r2","peer":"%1","text":"no time","from":null,"ok":null,"b":2})").arg(peer),
        QStringLiteral(R"({"id":"r3","peer":"%1","text":"bad ok","from":null,"ok":"yes","at":3,"b":3})").arg(peer),
        QStringLiteral(R"({"id":"r4","peer":"%1","text":"bad ord","from":null,"ok":null,"at":4,"ord":"7"})").arg(peer),
        QStringLiteral("not json"),
        QStringLiteral(R"({"id":"r6","peer":"%1","text":"list att","from":null,"ok":null,"at":6,"att":[1]})").arg(peer),
        QStringLiteral(R"({"id":"r7","peer":"%1","text":"last","from":null,"ok":null,"at":7,"b":7})").arg(peer),
    };
    prefs.setStringList(ChatBook::kReceivedKey, received);
    prefs.setString(ChatBook::kGroupsKey,
                    QStringLiteral(R"({"%1": {"id": "%1", "name": "a", "members": "x"}, "%2": {"id": "%2", "name": "b", "members": []}, "%3": {"id": "%3", "name": "bob", "members": []}})")
                        .arg(QStringLiteral("g%1").arg(QString(32, QLatin1Char('1'))), QStringLiteral("g%1").arg(QString(32, QLatin1Char('2'))), peer));
    prefs.setString(ChatBook::kRatchetsKey, QStringLiteral(R"({"x:in": "not a ratchet"})"));

    auto book = openBook();
    QStringList ids;
    for (const auto &m : book->messages())
        ids << m.id;
    // The list attachment leaves its message without one; every other bad record is passed over.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("r1"), QStringLiteral("r6"), QStringLiteral("r7")}));
    EXPECT_FALSE(book->messages()[1].att);
    // A group under a contact's chat id would take that conversation over: kept aside, not used.
    EXPECT_EQ(book->groups().size(), 1u);
    EXPECT_FALSE(book->isGroup(peer));
    EXPECT_TRUE(book->ratchets().empty());

    // The stored texts that did not read whole are kept, sealed, before anything overwrites them.
    for (const QString &key : {ChatBook::kReceivedKey, ChatBook::kGroupsKey, ChatBook::kRatchetsKey}) {
        const Json kept = sealedJson(key + ChatBook::kBackupSuffix);
        if (key == ChatBook::kReceivedKey) {
            ASSERT_TRUE(kept.is_array());
            ASSERT_EQ(kept.size(), received.size());
            EXPECT_EQ(kept[1].get<std::string>(), received[1].toStdString());
        } else {
            EXPECT_TRUE(kept.is_object()) << key.toStdString();
        }
    }
    book->remember(peer, QStringLiteral("new"), 9, QStringLiteral("0x9"));
    test::await(book->geschreven());
    EXPECT_EQ(sealedJson(ChatBook::kReceivedKey + ChatBook::kBackupSuffix).size(), received.size());
    EXPECT_EQ(sealedJson(ChatBook::kReceivedKey).size(), 3u);
}

TEST_F(ChatStore, LoadTwiceReadsTheKeysOnce)
{
    ChatBook book(nullptr);
    book.setMap(folder.path());
    book.ontgrendel(seedA());
    test::await(book.gelezen());
    const auto readsAfterUnlock = prefs.reads;
    QSignalSpy changed(&book, &ChatBook::changed);
    auto first = book.load();
    auto second = book.load();
    test::await(std::move(second));
    test::await(std::move(first));
    EXPECT_EQ(prefs.reads, readsAfterUnlock);
    EXPECT_EQ(changed.count(), 1);
    for (const QString &key : allKeys())
        EXPECT_EQ(prefs.reads[key], 1) << key.toStdString();
}

TEST_F(ChatStore, NamesUnreadAndConversations)
{
    auto book = openBook();
    const QString thirty = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123");
    book->addPeer(bob().id(), QStringLiteral("   "));
    const ChatGroup g = book->createGroup(QStringLiteral("crew"), {bob().id()});
    book->addPeer(alice().id(), QStringLiteral("Ann"));

    EXPECT_EQ(book->nameOf(thirty), QStringLiteral("abcdefghijklmn"));
    EXPECT_EQ(book->nameOf(QStringLiteral("short")), QStringLiteral("short"));
    EXPECT_EQ(book->nameOf(bob().id()), bob().id().left(14));
    EXPECT_EQ(book->nameOf(alice().id()), QStringLiteral("Ann"));
    EXPECT_EQ(book->nameOf(g.id), QStringLiteral("crew"));
    // A contact saved under the group's id does not hide the group's name.
    book->adoptGroup(g.id, QStringLiteral("other"), {});
    EXPECT_EQ(book->groups().at(g.id).name, QStringLiteral("crew"));
    EXPECT_EQ(book->groups().at(g.id).members, QStringList{bob().id()});

    // markRead of a conversation without messages writes nothing and tells nobody.
    QSignalSpy changed(book.get(), &ChatBook::changed);
    test::await(book->geschreven());
    const int writes = prefs.writes;
    book->markRead(bob().id());
    test::await(book->geschreven());
    EXPECT_EQ(prefs.writes, writes);
    EXPECT_EQ(changed.count(), 0);

    book->remember(bob().id(), QStringLiteral("mine"), 50, QStringLiteral("0x1"));
    // Received messages come in through the scan; here they are stored as the scan would store
    // them, and read by opening the store again.
    book.reset();
    const QString peer = bob().id();
    const Json received = Json::array({
        Json{{"id", "r1"}, {"peer", peer.toStdString()}, {"text", "a"}, {"from", nullptr}, {"ok", nullptr}, {"at", 60}, {"b", 1}},
        Json{{"id", "r2"}, {"peer", peer.toStdString()}, {"text", "b"}, {"from", nullptr}, {"ok", nullptr}, {"at", 70}, {"b", 2}},
        Json{{"id", "r3"}, {"peer", g.id.toStdString()}, {"text", "c"}, {"from", nullptr}, {"ok", nullptr}, {"at", 80}, {"b", 3}},
        Json{{"id", "r4"}, {"peer", "unknown"}, {"text", "d"}, {"from", nullptr}, {"ok", nullptr}, {"at", 90}, {"b", 4}},
        Json{{"id", "r5"}, {"peer", "zero"}, {"text", "e"}, {"from", nullptr}, {"ok", nullptr}, {"at", 0}, {"b", 5}},
    });
    Bytes material = concat({asBytes("quenmark/chat/store/v1"), seedA()});
    prefs.setString(ChatBook::kReceivedKey, verzegelMetSleutel(QString::fromStdString(received.dump()), keccak256(material)));
    book = openBook();

    EXPECT_EQ(book->unread(peer), 2);
    EXPECT_EQ(book->unread(g.id), 1);
    EXPECT_EQ(book->unreadTotal(), 2);  // the group and the stranger do not count
    EXPECT_EQ(book->conversations(), (QStringList{QStringLiteral("unknown"), g.id, peer}));
    book->markRead(peer);
    EXPECT_EQ(book->readMarks().at(peer), 70);
    EXPECT_EQ(book->unread(peer), 0);
    EXPECT_EQ(book->unreadTotal(), 0);
    const auto conversation = book->withPeer(peer);
    ASSERT_EQ(conversation.size(), 3u);
    EXPECT_EQ(conversation[0].text, QStringLiteral("mine"));
    EXPECT_EQ(conversation[2].text, QStringLiteral("b"));
}

TEST_F(ChatStore, AddPeerStoresTheCanonicalIdOrNothing)
{
    auto book = openBook();
    book->addPeer(bob().id().toUpper(), QStringLiteral("Bob"));
    EXPECT_EQ(book->peers(), (std::map<QString, QString>{{bob().id(), QStringLiteral("Bob")}}));
    book->addPeer(bob().compact(), QStringLiteral("Robert"));
    EXPECT_EQ(book->peers().at(bob().id()), QStringLiteral("Robert"));
    EXPECT_THROW(book->addPeer(QStringLiteral("qmkid1nothex"), QStringLiteral("x")), SealedException);
    EXPECT_EQ(book->peers().size(), 1u);
}

TEST_F(ChatStore, GroupsNeedANameAndMembers)
{
    auto book = openBook();
    for (const auto &[name, members, text] :
         std::vector<std::tuple<QString, QStringList, QString>>{
             {QStringLiteral("  "), {bob().id()}, QStringLiteral("a group needs a name")},
             {QStringLiteral("x"), {}, QStringLiteral("a group needs somebody in it")}}) {
        try {
            book->createGroup(name, members);
            ADD_FAILURE() << text.toStdString();
        } catch (const SealedException &e) {
            EXPECT_EQ(e.text(), text);
        }
    }
    EXPECT_TRUE(book->groups().empty());
}

TEST_F(ChatStore, OrderNotesByTheirHead)
{
    auto book = openBook();
    const std::vector<std::pair<QString, bool>> texts = {
        {QStringLiteral("#7 · the lamp"), true},
        {QStringLiteral("   #7 · with blanks before"), true},
        {QStringLiteral("#70 · another order"), false},
        {QStringLiteral("about #7 · later in the text"), false},
        {QStringLiteral("#7· no blank"), false},
    };
    std::int64_t at = 100;
    for (const auto &[text, matches] : texts) {
        book->remember(bob().id(), text, at, QStringLiteral("0x") + QString::number(at));
        --at;
    }
    QStringList found;
    for (const auto &m : book->bijBestelling(7))
        found << m.text;
    // Oldest first.
    EXPECT_EQ(found, (QStringList{texts[1].first, texts[0].first}));

    // The heads of a conversation, oldest first, with their numbers.
    const auto heads = [&](const QString &conversation) {
        std::vector<std::pair<std::int64_t, QString>> out;
        for (const auto &[order, m] : book->bestelKoppen(conversation))
            out.emplace_back(order, m->text);
        return out;
    };
    const std::vector<std::pair<std::int64_t, QString>> withBob{
        {70, texts[2].first}, {7, texts[1].first}, {7, texts[0].first}};
    EXPECT_EQ(heads(bob().id()), withBob);

    // An order's note goes into the order's own conversation with Bob, which speaks from the
    // order's identity; the conversation with Bob stays the own identity's.
    EXPECT_EQ(book->bestellingVoor(bob().id()), std::nullopt);
    book->remember(bob().id(), QStringLiteral("#12 · n"), 1, QStringLiteral("0xa"), 5);
    book->remember(bob().id(), QStringLiteral("n"), 2, QStringLiteral("0xb"), 2);
    EXPECT_EQ(book->bestellingVoor(bob().id()), std::nullopt);
    EXPECT_EQ(book->bestellingVoor(gesprekVan(bob().id(), 5)), 5);
    EXPECT_EQ(book->bestellingVoor(gesprekVan(bob().id(), 2)), 2);
    const std::vector<std::pair<std::int64_t, QString>> ordered{{12, QStringLiteral("#12 · n")}};
    EXPECT_EQ(heads(gesprekVan(bob().id(), 5)), ordered);
    EXPECT_TRUE(heads(gesprekVan(bob().id(), 2)).empty());
    EXPECT_EQ(book->countOf(bob().id()), 5);
    // What the user sends there is of that identity too.
    book->remember(gesprekVan(bob().id(), 5), QStringLiteral("more"), 3, QStringLiteral("0xc"));
    EXPECT_EQ(book->withPeer(gesprekVan(bob().id(), 5)).back().ord, 5);
}

// A conversation id holds its peer and the identity it is held from; nothing else reads as one.
TEST(ChatConversationId, PeerAndIdentity)
{
    const QString peer = bob().id();
    struct Case {
        QString id;
        QString peer;
        std::optional<std::int64_t> identity;
    };
    for (const Case &c : {Case{peer, peer, std::nullopt}, Case{peer + QStringLiteral("#3"), peer, 3},
                          Case{peer + QStringLiteral("#8"), peer, 8}, Case{peer + QStringLiteral("#0"), peer + QStringLiteral("#0"), std::nullopt},
                          Case{peer + QStringLiteral("#9"), peer + QStringLiteral("#9"), std::nullopt},
                          Case{peer + QStringLiteral("#33"), peer + QStringLiteral("#33"), std::nullopt},
                          Case{QStringLiteral("unknown#8"), QStringLiteral("unknown"), 8}, Case{QStringLiteral("#3"), QStringLiteral("#3"), std::nullopt},
                          Case{QStringLiteral("g0123456789abcdef0123456789abcdef"), QStringLiteral("g0123456789abcdef0123456789abcdef"), std::nullopt}}) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(gesprekPeer(c.id), c.peer);
        EXPECT_EQ(gesprekIdentiteit(c.id), c.identity);
        if (c.identity)
            EXPECT_EQ(gesprekVan(c.peer, c.identity), c.id);
    }
    EXPECT_EQ(gesprekVan(peer + QStringLiteral("#3"), 5), peer + QStringLiteral("#5"));
    EXPECT_EQ(gesprekVan(peer + QStringLiteral("#3"), std::nullopt), peer);
}

// Stored before an order's conversation was its own: an order's messages stood in the
// conversation with their peer, which went on from the order's identity after the first of them
// that was the user's own or whose tag checked. They come back in the order's conversation, with
// what the user sent from there; what came and went before stays with the peer.
TEST_F(ChatStore, AnOlderOrderConversationComesBackApart)
{
    const QString x = bob().id();
    const QString y = alice().id();
    prefs.setString(ChatBook::kReadKey, QStringLiteral(R"({"%1": 400})").arg(x));
    prefs.setStringList(
        ChatBook::kSentKey,
        {QStringLiteral(R"({"id":"s1","peer":"%1","text":"before","at":100,"hash":null,"ok":null})").arg(x),
         QStringLiteral(R"({"id":"s2","peer":"%1","text":"#2 · the note","at":200,"hash":null,"ok":null,"ord":2})").arg(x),
         QStringLiteral(R"({"id":"s3","peer":"%1","text":"as the order","at":300,"hash":null,"ok":null})").arg(x)});
    prefs.setStringList(
        ChatBook::kReceivedKey,
        {QStringLiteral(R"({"id":"r1","peer":"%1","text":"hello","from":"%1","ok":true,"at":150,"b":1})").arg(x),
         QStringLiteral(R"({"id":"r2","peer":"%1","text":"the answer","from":"%1","ok":true,"at":250,"b":2,"ord":2})").arg(x),
         QStringLiteral(R"({"id":"r3","peer":"%1","text":"to the shop","from":"%1","ok":null,"at":260,"b":3,"ord":8})").arg(y)});
    auto book = openBook();
    const auto texts = [&](const QString &id) {
        QStringList out;
        for (const ChatMessage &m : book->withPeer(id))
            out << m.text;
        return out;
    };
    EXPECT_EQ(texts(x), (QStringList{QStringLiteral("before"), QStringLiteral("hello")}));
    EXPECT_EQ(texts(gesprekVan(x, 2)),
              (QStringList{QStringLiteral("#2 · the note"), QStringLiteral("the answer"), QStringLiteral("as the order")}));
    EXPECT_EQ(texts(gesprekVan(y, ChatIdentity::kWinkel)), QStringList{QStringLiteral("to the shop")});
    EXPECT_EQ(book->unread(gesprekVan(x, 2)), 0) << "read as the conversation it stood in was";
    EXPECT_EQ(book->unread(gesprekVan(y, ChatIdentity::kWinkel)), 1);
}

TEST_F(ChatStore, RatchetsAreKeptApartPerOwnIdentity)
{
    auto book = openBook();
    const ChatIdentity order3 = ChatIdentity::voorBestelling(seedA(), 3);
    const ChatIdentity order5 = ChatIdentity::voorBestelling(seedA(), 5);
    Ratchet &own = book->ratchetWith(alice(), bob().id(), true);
    Ratchet &three = book->ratchetWith(order3, bob().id(), true, 3);
    Ratchet &five = book->ratchetWith(order5, bob().id(), true, 5);
    EXPECT_NE(&own, &three);
    EXPECT_NE(&three, &five);
    EXPECT_EQ(&book->ratchetWith(order3, bob().id(), true, 3), &three);
    QStringList keys;
    for (const auto &entry : book->ratchets())
        keys << entry.first;
    EXPECT_EQ(keys, (QStringList{bob().id() + QStringLiteral("#3:out"), bob().id() + QStringLiteral("#5:out"),
                                 bob().id() + QStringLiteral(":out")}));

    // Bob reads both order identities' messages: each with its own receiving state.
    const RatchetMessage m3 = three.encrypt(QStringLiteral("from slot 3"));
    const RatchetMessage m5 = five.encrypt(QStringLiteral("from slot 5"));
    const QString id3 = order3.id();
    const QString id5 = order5.id();
    Ratchet in3 = ChatBook::_freshRatchet(bob(), id3, false);
    Ratchet in5 = ChatBook::_freshRatchet(bob(), id5, false);
    EXPECT_EQ(in3.decrypt(m3), QStringLiteral("from slot 3"));
    EXPECT_EQ(in5.decrypt(m5), QStringLiteral("from slot 5"));

    // Removing the contact forgets every ratchet of it.
    book->ratchetWith(alice(), bob().id(), false);
    book->ratchetWith(alice(), alice().id(), false);
    book->removePeer(bob().id());
    keys.clear();
    for (const auto &entry : book->ratchets())
        keys << entry.first;
    EXPECT_EQ(keys, QStringList{alice().id() + QStringLiteral(":in")});
    test::await(book->geschreven());
    EXPECT_EQ(sealedJson(ChatBook::kRatchetsKey).size(), 1u);
}

TEST_F(ChatStore, LeavingAGroupRemovesItsMessagesForGood)
{
    QString groupId;
    {
        auto book = openBook();
        const ChatGroup g = book->createGroup(QStringLiteral("crew"), {bob().id()});
        groupId = g.id;
        book->remember(g.id, QStringLiteral("to the crew"), 10, QStringLiteral("0x1"));
        book->remember(bob().id(), QStringLiteral("to bob"), 11, QStringLiteral("0x2"));
        book->leaveGroup(g.id);
        EXPECT_FALSE(book->isGroup(g.id));
    }
    auto again = openBook();
    EXPECT_FALSE(again->isGroup(groupId));
    EXPECT_EQ(again->conversations(), QStringList{bob().id()});

    again->clearConversation(bob().id());
    EXPECT_TRUE(again->messages().empty());
    again->remember(bob().id(), QStringLiteral("x"), 12, QStringLiteral("0x3"));
    again->deleteMessage(QStringLiteral("0x3"));
    test::await(again->geschreven());
    EXPECT_TRUE(openBook()->messages().empty());
}

TEST_F(ChatStore, ACorruptedSealedValueIsKeptAside)
{
    {
        auto book = openBook();
        book->remember(bob().id(), QStringLiteral("x"), 1, QStringLiteral("0x1"));
    }
    QString sealed = *prefs.getString(ChatBook::kSentKey);
    sealed[sealed.size() - 3] = sealed[sealed.size() - 3] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    prefs.setString(ChatBook::kSentKey, sealed);
    auto book = openBook();
    EXPECT_TRUE(book->messages().empty());
    EXPECT_EQ(prefs.getString(ChatBook::kSentKey + ChatBook::kBackupSuffix), sealed);
}

TEST_F(ChatStore, AnAttachmentIsWrittenOnceInAFileOfItsOwnAndGoesWithItsMessage)
{
    auto book = openBook();
    for (int i = 0; i < 3; ++i) {
        Attachment a = attachment(20000 + std::size_t(i));
        a.id = QStringLiteral("000000000000000%1").arg(i);
        book->rememberAttachment(bob().id(), a, 100 + i, QStringLiteral("0xa%1").arg(i));
    }
    test::await(book->geschreven());
    const auto before = files();
    ASSERT_EQ(before.size(), 3u);
    // Sealed: the bytes of the picture are nowhere in the clear.
    for (const auto &[name, bytes] : before)
        EXPECT_FALSE(bytes.contains(QByteArray(64, 0x5a))) << name.toStdString();

    // A text and one more attachment: the three files stay as they were (a file sealed again would
    // differ in every byte under its fresh nonce).
    book->remember(bob().id(), QStringLiteral("and one more"), 110, QStringLiteral("0xb0"));
    book->rememberAttachment(alice().id(), attachment(9), 111, QStringLiteral("0xb1"));
    test::await(book->geschreven());
    auto after = files();
    ASSERT_EQ(after.size(), 4u);
    for (const auto &[name, bytes] : before)
        EXPECT_EQ(after.at(name), bytes) << name.toStdString();

    // Removed with its message, after the lists no longer name it; the others come back whole.
    const QString dropped = book->messages()[0].attBestand;
    ASSERT_TRUE(after.count(dropped));
    book->deleteMessage(book->messages()[0].id);
    book->clearConversation(alice().id());
    test::await(book->geschreven());
    after = files();
    EXPECT_EQ(after.size(), 2u);
    EXPECT_FALSE(after.count(dropped));
    const std::vector<ChatMessage> kept = book->messages();
    book.reset();
    auto again = openBook();
    EXPECT_EQ(again->messages(), kept);
    ASSERT_EQ(again->messages().size(), 3u);
    EXPECT_EQ(again->messages()[1].att->bytes.size(), 20002u);
}

TEST_F(ChatStore, AFileThatDoesNotOpenLeavesItsMessageWithoutAttachmentAndTheListKept)
{
    {
        auto book = openBook();
        book->rememberAttachment(bob().id(), attachment(300), 100, QStringLiteral("0xa"));
        Attachment other = attachment(400);
        other.id = QStringLiteral("ffffffffffffffff");
        book->rememberAttachment(bob().id(), other, 101, QStringLiteral("0xb"));
    }
    const auto stored = files();
    ASSERT_EQ(stored.size(), 2u);
    const QString sent = *prefs.getString(ChatBook::kSentKey);
    // One file in the other's place: the name is sealed in, so it does not open.
    const QString first = stored.begin()->first;
    const QString second = std::next(stored.begin())->first;
    QFile::remove(folder.filePath(first));
    QFile::copy(folder.filePath(second), folder.filePath(first));

    auto book = openBook();
    ASSERT_EQ(book->messages().size(), 2u);
    int without = 0;
    for (const ChatMessage &m : book->messages())
        without += m.att ? 0 : 1;
    EXPECT_EQ(without, 1);
    EXPECT_EQ(prefs.getString(ChatBook::kSentKey + ChatBook::kBackupSuffix), sent);
}

TEST_F(ChatStore, SealingWritingReadingAndOpeningRunOffTheUiThread)
{
    {
        auto book = openBook();
        book->addPeer(bob().id(), QStringLiteral("Bob"));
        book->remember(bob().id(), QStringLiteral("hi"), 10, QStringLiteral("0x1"));
        book->rememberAttachment(bob().id(), attachment(1000), 11, QStringLiteral("0x2"));
        book->createGroup(QStringLiteral("crew"), {bob().id()});
        book->markRead(bob().id());
        book->ratchetWith(alice(), bob().id(), true);
        book->saveRatchets();
    }
    auto book = openBook();
    EXPECT_EQ(book->messages().size(), 2u);
    book->vergrendel();
    book->ontgrendel(seedA());
    test::await(book->gelezen());
    EXPECT_EQ(book->messages().size(), 2u);
    ASSERT_FALSE(prefs.threads.empty());
    EXPECT_FALSE(prefs.threads.count(QThread::currentThread())) << "the preferences were used on the UI thread";
}

// The settings file's writer ends a write in two steps: it marks the write finished, then runs
// what was hooked on to it. A store that hooked on in between had its step run at once and again
// by the writer, which found the step's own promise already used up: the application crashed in
// the writer thread (seen under the sanitizers in the demo's play). These preferences stop between
// the two steps; the store's write ends once, and the writer's second step finds nothing to run.
class TwoStepPreferences final : public Preferences {
public:
    // A write's end whose second step the test runs.
    struct End : QFutureInterface<void> {
        using QFutureInterfaceBase::runContinuation;
    };

    std::optional<Value> read(const QString &key) const override { return _inner.read(key); }
    QFuture<void> apply(Changes changes) override
    {
        _inner.apply(std::move(changes)).waitForFinished();
        std::lock_guard guard(_lock);
        End end;
        end.reportStarted();
        end.QFutureInterfaceBase::reportFinished();
        _ends.push_back(end);
        return end.future();
    }
    QFuture<void> written() override { return _inner.written(); }
    bool contains(const QString &key) const override { return _inner.contains(key); }
    std::optional<QString> stored(const QString &key) const override { return _inner.stored(key); }
    QStringList keys() const override { return _inner.keys(); }

    // The writer's second step for every write so far; how many there were.
    std::size_t runWhatWaits()
    {
        std::vector<End> ends;
        {
            std::lock_guard guard(_lock);
            ends.swap(_ends);
        }
        for (const End &end : ends)
            end.runContinuation();
        return ends.size();
    }

private:
    std::mutex _lock;
    std::vector<End> _ends;
    MemoryPreferences _inner;
};

TEST(ChatStoreOnDisk, AWriteEndingWhileTheStoreWaitsOnItEndsOnce)
{
    TwoStepPreferences prefs;
    Preferences::Override use(prefs);
    QTemporaryDir chat;
    auto book = std::make_unique<ChatBook>(nullptr);
    book->setMap(chat.path());
    book->ontgrendel(seedA());
    test::await(book->load());
    book->addPeer(bob().id(), QStringLiteral("Bob"));
    book->ratchetWith(alice(), bob().id(), true);
    test::await(onDisk(book->saveRatchets()));
    book->remember(bob().id(), QStringLiteral("kept"), 5, QStringLiteral("0x5"));
    test::await(book->geschreven());
    EXPECT_GT(prefs.runWhatWaits(), 0u);
    EXPECT_EQ(book->schrijfFout(), std::nullopt);
    EXPECT_TRUE(prefs.read(ChatBook::kRatchetsKey).has_value());
}

// On a nearly full disk the big write of the sent list fails and the next small write (a read
// mark) goes through. That success took the failure off the screen, while the sent message was
// not on disk and a restart did not show it. The failure stays said until the lists' own write
// succeeds, and until then the message reads as not kept.
TEST(ChatStoreOnDisk, AFailedWriteIsSaidUntilItsOwnKeyIsWritten)
{
    QTemporaryDir root;
    test::StuckFolder folder(root.path() + QStringLiteral("/settings"));
    if (!folder.usable())
        GTEST_SKIP() << "no way to make a folder fail here";
    const QString file = folder.path() + QStringLiteral("/prefs.ini");
    std::optional<SettingsPreferences> prefs(std::in_place, file);
    std::optional<Preferences::Override> use(std::in_place, *prefs);
    QTemporaryDir chat;
    auto book = std::make_unique<ChatBook>(nullptr);
    book->setMap(chat.path());
    book->ontgrendel(seedA());
    test::await(book->load());
    book->remember(bob().id(), QStringLiteral("kept"), 5, QStringLiteral("0x5"));
    test::await(book->geschreven());
    ASSERT_EQ(book->schrijfFout(), std::nullopt);

    folder.nearlyFull(256 * 1024);
    book->remember(bob().id(), QString(400 * 1024, u'x'), 6, QStringLiteral("0x6"));
    test::await(book->geschreven());
    ASSERT_TRUE(book->schrijfFout().has_value());
    EXPECT_TRUE(book->schrijfFout()->startsWith(ChatBook::nietBewaard(QString())));
    const auto byHash = [&](const char *hash) {
        for (const ChatMessage &m : book->messages())
            if (m.hash == QLatin1String(hash))
                return m;
        ADD_FAILURE() << hash;
        return ChatMessage();
    };
    EXPECT_TRUE(book->bewaard(byHash("0x5")));
    EXPECT_FALSE(book->bewaard(byHash("0x6")));
    // A small write of another key goes through: the failure still stands.
    book->markRead(bob().id());
    test::await(book->geschreven());
    EXPECT_TRUE(book->schrijfFout().has_value());
    EXPECT_FALSE(book->bewaard(byHash("0x6")));

    // With room again, the lists' next write takes it along.
    folder.release();
    book->remember(bob().id(), QStringLiteral("later"), 7, QStringLiteral("0x7"));
    test::await(book->geschreven());
    EXPECT_EQ(book->schrijfFout(), std::nullopt);
    EXPECT_TRUE(book->bewaard(byHash("0x6")));
    book.reset();
    use.reset();
    prefs.emplace(file);
    use.emplace(*prefs);
    book = std::make_unique<ChatBook>(nullptr);
    book->setMap(chat.path());
    book->ontgrendel(seedA());
    test::await(book->load());
    EXPECT_EQ(book->messages().size(), 3u);
}

// An entry whose tag is damaged is kept aside at every unlock that finds it, until its key is
// written anew: a list that nothing changes is found again at the next unlock. Each kept a new
// copy (sealed again with a fresh nonce, it never equalled the one kept): megabytes for a damaged
// sent list, one more at every unlock. One copy is enough.
TEST(ChatStoreOnDisk, ADamagedEntryIsKeptOnceWhateverTheUnlocks)
{
    Bytes material = concat({asBytes("quenmark/chat/store/v1"), seedA()});
    const Bytes storeKey = keccak256(material);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("prefs.ini"));
    {
        SettingsPreferences prefs(file);
        const QString sent = QStringLiteral(R"([{"id":"0x1","peer":"%1","text":"hi","at":5,"hash":"0x1","ok":null}])")
                                 .arg(bob().id());
        ASSERT_EQ(Preferences::failureOf(prefs.setString(ChatBook::kSentKey, verzegelMetSleutel(sent, storeKey))),
                  std::nullopt);
    }
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    QByteArray bytes = raw.readAll();
    raw.close();
    const qsizetype at = bytes.indexOf(ChatBook::kSentKey.toUtf8() + "=\"text:");
    ASSERT_GE(at, 0);
    bytes[at + ChatBook::kSentKey.size() + 5] = 'k';
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly | QIODevice::Truncate));
    raw.write(bytes);
    raw.close();

    SettingsPreferences prefs(file);
    Preferences::Override use(prefs);
    ChatBook book(nullptr);
    book.setMap(folder.path());
    for (int unlock = 0; unlock < 3; ++unlock) {
        book.ontgrendel(seedA());
        test::await(book.gelezen());
        ASSERT_TRUE(book.open());
        EXPECT_EQ(book.onleesbaar(), QStringList{ChatBook::kSentKey});
        book.vergrendel();
    }
    EXPECT_TRUE(prefs.getString(ChatBook::kSentKey + ChatBook::kBackupSuffix));
    EXPECT_FALSE(prefs.contains(ChatBook::kSentKey + ChatBook::kBackupSuffix + QStringLiteral("_2")));
}

// Each entry of the store with one byte of its tag changed: it is unreadable, not missing. It is
// kept, sealed, under its backup key before the next write of that key, and the store names it.
TEST(ChatStoreOnDisk, AnEntryWhoseTagIsDamagedIsKeptAndNamed)
{
    Bytes material = concat({asBytes("quenmark/chat/store/v1"), seedA()});
    const Bytes storeKey = keccak256(material);
    const std::map<QString, QString> plain = {
        {ChatBook::kReadKey, QStringLiteral(R"({"x":5})")},
        {ChatBook::kRatchetsKey, QStringLiteral("{}")},
        {ChatBook::kGroupsKey, QStringLiteral("{}")},
        {ChatBook::kPeersKey, QStringLiteral(R"({"%1":"bob"})").arg(bob().id())},
        {ChatBook::kSeenKey, QStringLiteral(R"(["0xab:1"])")},
        {ChatBook::kSentKey, QStringLiteral(R"([{"id":"0x1","peer":"%1","text":"hi","at":5,"hash":"0x1","ok":null}])").arg(bob().id())},
        {ChatBook::kReceivedKey, QStringLiteral(R"([{"id":"r1","peer":"%1","text":"yo","from":null,"ok":null,"at":6,"b":1}])").arg(bob().id())},
        {ChatBook::kAssemblingKey, QStringLiteral("{}")},
    };
    for (const auto &[damaged, unused] : plain) {
        SCOPED_TRACE(damaged.toStdString());
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("prefs.ini"));
        {
            SettingsPreferences prefs(file);
            Preferences::Changes all;
            for (const auto &[key, text] : plain)
                all.push_back({key, Preferences::Value(verzegelMetSleutel(text, storeKey))});
            ASSERT_EQ(Preferences::failureOf(prefs.apply(std::move(all))), std::nullopt);
        }
        // "text:" becomes "tekt:" in that one entry.
        QFile raw(file);
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        QByteArray bytes = raw.readAll();
        raw.close();
        const qsizetype at = bytes.indexOf("\n" + damaged.toUtf8() + "=\"text:");
        ASSERT_GE(at, 0);
        bytes[at + 1 + damaged.size() + 4] = 'k';
        ASSERT_TRUE(raw.open(QIODevice::WriteOnly | QIODevice::Truncate));
        raw.write(bytes);
        raw.close();

        SettingsPreferences prefs(file);
        Preferences::Override use(prefs);
        const QString storedBefore = prefs.stored(damaged).value_or(QString());
        ASSERT_TRUE(storedBefore.startsWith(QStringLiteral("tekt:")));
        ChatBook book(nullptr);
        book.setMap(folder.path());
        book.ontgrendel(seedA());
        test::await(book.load());
        ASSERT_TRUE(book.open());
        EXPECT_EQ(book.onleesbaar(), QStringList{damaged});
        const QString backup = damaged + ChatBook::kBackupSuffix;
        ASSERT_TRUE(prefs.getString(backup));
        EXPECT_EQ(openMetSleutel(*prefs.getString(backup), storeKey), storedBefore);

        // Every key written anew: the kept copy stays as it was.
        book.addPeer(bob().id(), QStringLiteral("bob"));
        book.remember(bob().id(), QStringLiteral("new"), 9, QStringLiteral("0x9"));
        book.markRead(bob().id());
        book.createGroup(QStringLiteral("crew"), {bob().id()});
        book.saveRatchets();
        book._saveSeen();
        book._saveAssembling();
        test::await(book.geschreven());
        EXPECT_EQ(openMetSleutel(*prefs.getString(backup), storeKey), storedBefore);
        EXPECT_TRUE(prefs.getString(damaged)) << "written anew, readable";
    }
}

} // namespace
} // namespace qm

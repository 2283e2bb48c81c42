// The chat's log scan on the own chain: the node stub with an anvil of chain id 79791 behind it
// (cancun, base fee 0), the messenger test contract as the chain's free lane and a decoy contract
// that discovery passes over. Messages are sent as the chat screen sends them: gas-free legacy
// transactions signed by each sealed message's one-time key. Two stores, each on preferences of
// its own, talk both ways, in a group, with an attachment and through an order identity; slow
// and failing log reads lose nothing, and a restart brings everything back once.

#include "calls_fixture.h"
#include "chat_fixtures.h"
#include "chat_sender.h"
#include "test_contracts.h"

#include "chat/chat_book.h"
#include "chat/messenger.h"
#include "crypto/sealed.h"
#include "platform/preferences.h"
#include "platform/random_source.h"

using namespace qm;
using namespace qm::test;

namespace {

using Json = nlohmann::ordered_json;

constexpr std::int64_t kScanOwnChainId = 79791;

// Every test talks between people of its own: the chain (and its logs) lives for the whole
// program, and a store of a person of an earlier test would find that test's messages too.
SecretBytes freshSeed()
{
    return RandomSource::system().secretBytes(64);
}

std::vector<OrderIdentity> ordersOf(const SecretBytes &seed)
{
    std::vector<OrderIdentity> out;
    for (std::int64_t n = 1; n <= 7; ++n)
        out.push_back(OrderIdentity{n, ChatIdentity::voorBestelling(seed, n)});
    return out;
}

class ChatScanPeer : public OwnChainCalls {
protected:
    static void SetUpTestSuite()
    {
        startPeers({QStringLiteral("--hardfork"), QStringLiteral("cancun"), QStringLiteral("--base-fee"), QStringLiteral("0")});
        messenger = new std::string(deployContract(node->anvil()->url(), QStringLiteral("Messenger")));
        decoy = new std::string(deployContract(node->anvil()->url(), QStringLiteral("LogEmitter")));
    }
    static void TearDownTestSuite()
    {
        delete messenger;
        delete decoy;
        OwnChainCalls::TearDownTestSuite();
    }

    ChatScanPeer()
    {
        node->setStatus(Json{{"height", 0}, {"freeLane", *messenger}});
        shared = std::shared_ptr<ApiService>(&api, [](ApiService *) {});
    }

    // One person: a chat store on preferences of its own, opened with its seed.
    struct Person {
        MemoryPreferences prefs;
        std::unique_ptr<ChatBook> book;
        SecretBytes seed;
        ChatIdentity me;
        std::vector<OrderIdentity> orders;
    };

    std::unique_ptr<Person> person(const SecretBytes &seed)
    {
        auto p = std::unique_ptr<Person>(new Person{{}, nullptr, seed, ChatIdentity::fromSeed(seed), ordersOf(seed)});
        restart(*p);
        return p;
    }

    // As a new process would: a new store on the same preferences.
    void restart(Person &p)
    {
        Preferences::Override use(p.prefs);
        p.book = std::make_unique<ChatBook>(shared);
        p.book->ontgrendel(p.seed);
        await(p.book->load());
    }

    // Discovery from the chain's own word: the free lane of "qm_status" and two contracts.
    QStringList discover(Person &p)
    {
        const Json status = await(api.qmCall());
        const QString freeLane = QString::fromStdString(status.value("freeLane", std::string()));
        const Json accounts = Json::array({Json{{"address", *decoy}, {"codeSize", 100}},
                                           Json{{"address", *messenger}, {"codeSize", 100}},
                                           Json{{"address", "0x00000000000000000000000000000000000000ff"}, {"codeSize", 0}}});
        Preferences::Override use(p.prefs);
        return await(p.book->discover(chatCandidates(freeLane, accounts), Route::ordinary));
    }

    void scan(Person &p)
    {
        Preferences::Override use(p.prefs);
        await(p.book->scan(p.me, p.orders, Route::ordinary));
    }

    // The first block of every log read asked since the requests were last cleared.
    std::vector<std::int64_t> fromBlocks() const
    {
        std::vector<std::int64_t> out;
        for (const auto &params : node->paramsOf("eth_getLogs"))
            out.push_back(static_cast<std::int64_t>(quantity(params.at(0)["fromBlock"])));
        return out;
    }

    // A lock and an unlock of the same wallet, as the wallet screen does them.
    void lockAndUnlock(Person &p, const SecretBytes &seed)
    {
        Preferences::Override use(p.prefs);
        p.book->vergrendel();
        p.book->ontgrendel(seed);
        await(p.book->gelezen());
    }

    std::int64_t heightNow() { return static_cast<std::int64_t>(await(api.quenmarkHeight(Route::ordinary))); }

    // A node that refuses a log read of more than `most` blocks, or of any block of `blocks`, as
    // too many logs at once (an answer past the 16 MiB a route carries is the same to the reader:
    // calls_logs_peer_test.cpp).
    void refusesLogReadsOver(std::int64_t most, std::set<std::int64_t> blocks = {})
    {
        node->setAnswerFilter([most, blocks](const nlohmann::json &request, nlohmann::json &answer) {
            if (request.value("method", std::string()) != "eth_getLogs")
                return;
            const nlohmann::json &filter = request["params"][0];
            const auto from = static_cast<std::int64_t>(quantity(filter["fromBlock"]));
            const auto to = static_cast<std::int64_t>(quantity(filter["toBlock"]));
            const bool holds = std::any_of(blocks.begin(), blocks.end(), [&](std::int64_t b) { return from <= b && b <= to; });
            if (to - from + 1 > most || holds) {
                answer.erase("result");
                answer["error"] = {{"code", -32005}, {"message", "query returned more than 10000 results"}};
            }
        });
    }

    template <typename F>
    auto with(Person &p, F &&f)
    {
        Preferences::Override use(p.prefs);
        return f(*p.book);
    }

    // The gas-free transaction of one sealed message to the messenger, signed by its one-time key.
    static QString rawOf(const SealedMessage &sealed)
    {
        LegacyTx tx;
        tx.chainId = kScanOwnChainId;
        tx.nonce = 0;
        tx.to = QString::fromStdString(*messenger);
        tx.gasLimit = 150000;
        tx.gasPrice = 0;
        tx.data = hexToBytes(Messenger::calldata(sealed).mid(2));
        return sealed.sender.signTransaction(tx);
    }

    // Sends one sealed message through the node; its hash once mined.
    QString send(const SealedMessage &sealed)
    {
        const QString hash = await(api.quenmarkSendRaw(rawOf(sealed), Route::ordinary));
        const nlohmann::json receipt = anvil().receipt(hash.toStdString());
        EXPECT_EQ(receipt.value("status", std::string()), "0x1") << receipt.dump();
        return hash;
    }

    std::vector<ChatMessage> received(Person &p, const QString &peer)
    {
        std::vector<ChatMessage> out;
        for (const ChatMessage &m : p.book->withPeer(peer))
            if (!m.mine)
                out.push_back(m);
        return out;
    }

    static inline std::string *messenger = nullptr;
    static inline std::string *decoy = nullptr;
    std::shared_ptr<ApiService> shared;
};

TEST_F(ChatScanPeer, TwoStoresTalkThroughTheMessenger)
{
    auto ann = person(freshSeed());
    auto ben = person(freshSeed());
    const QString annId = ann->me.id();
    const QString benId = ben->me.id();

    // The free lane is the messenger; the decoy's code is asked and passed over.
    node->clearRequests();
    EXPECT_EQ(discover(*ann), QStringList{QString::fromStdString(*messenger)});
    EXPECT_EQ(node->count("eth_getCode"), 2);
    EXPECT_EQ(ann->book->messenger(), QString::fromStdString(*messenger));
    EXPECT_EQ(discover(*ben), QStringList{QString::fromStdString(*messenger)});
    // Once found, nothing more is asked.
    node->clearRequests();
    EXPECT_EQ(discover(*ann), QStringList{QString::fromStdString(*messenger)});
    EXPECT_EQ(node->count("eth_getCode"), 0);

    const std::int64_t now = clock.nowSeconds();
    // Ann writes to Ben, Ben answers, Ann's order identity 3 gets a note answered.
    const QString hello = send(with(*ann, [&](ChatBook &b) { return chatText(b, ann->me, benId, QStringLiteral("hello ben")); }));
    with(*ann, [&](ChatBook &b) { b.remember(benId, QStringLiteral("hello ben"), now, hello); return 0; });
    const ChatIdentity annThree = ChatIdentity::voorBestelling(ann->seed, 3);
    send(with(*ben, [&](ChatBook &b) { return chatText(b, ben->me, annId, QStringLiteral("hi ann")); }));
    send(with(*ben, [&](ChatBook &b) { return chatText(b, ben->me, annThree.id(), QStringLiteral("#3 · on its way")); }));
    // A group of the two, and a 5 kB attachment in three pieces.
    const ChatGroup crew = with(*ann, [&](ChatBook &b) { return b.createGroup(QStringLiteral("crew"), {annId, benId}); });
    for (const SealedMessage &s : groupText(ann->me, crew, QStringLiteral("hi crew")))
        send(s);
    Attachment file{Attachment::newId(), AttachmentKind::file, QStringLiteral("notes.txt"), Bytes(5000, 0), 0};
    for (std::size_t i = 0; i < file.bytes.size(); ++i)
        file.bytes[i] = std::uint8_t('a' + i % 26);
    const auto pieces = with(*ann, [&](ChatBook &b) { return chatAttachment(b, ann->me, benId, file); });
    ASSERT_EQ(pieces.size(), 3u);
    for (const SealedMessage &s : pieces)
        send(s);

    scan(*ben);
    scan(*ann);
    EXPECT_FALSE(ben->book->scanning());
    EXPECT_GT(ben->book->scannedTo(), 0);

    const auto benFromAnn = received(*ben, annId);
    ASSERT_EQ(benFromAnn.size(), 2u);
    EXPECT_EQ(benFromAnn[0].text, QStringLiteral("hello ben"));
    EXPECT_EQ(benFromAnn[0].ok, true);
    ASSERT_TRUE(benFromAnn[1].att);
    EXPECT_EQ(*benFromAnn[1].att, file);
    const auto benCrew = received(*ben, crew.id);
    ASSERT_EQ(benCrew.size(), 1u);
    EXPECT_EQ(benCrew[0].text, QStringLiteral("hi crew"));
    EXPECT_EQ(ben->book->nameOf(crew.id), QStringLiteral("crew"));

    const auto annFromBen = received(*ann, benId);
    ASSERT_EQ(annFromBen.size(), 1u);
    EXPECT_EQ(annFromBen[0].text, QStringLiteral("hi ann"));
    EXPECT_EQ(annFromBen[0].ord, std::nullopt);
    // A text to her order identity stands in that order's conversation with Ben, apart from hers.
    const auto annThreeFromBen = received(*ann, gesprekVan(benId, 3));
    ASSERT_EQ(annThreeFromBen.size(), 1u);
    EXPECT_EQ(annThreeFromBen[0].text, QStringLiteral("#3 · on its way"));
    EXPECT_EQ(annThreeFromBen[0].ord, 3);

    // The delivery check reads the receipt of Ann's own message.
    with(*ann, [&](ChatBook &b) { return await(b.refreshDelivery()), 0; });
    const auto own = ann->book->withPeer(benId);
    const auto mine = std::find_if(own.begin(), own.end(), [](const ChatMessage &m) { return m.mine; });
    ASSERT_NE(mine, own.end());
    EXPECT_EQ(mine->receiptOk, true);

    // A restart brings everything back, the height read included, and a pass from there shows
    // nothing twice.
    const auto annBefore = ann->book->messages();
    const auto benBefore = ben->book->messages();
    const std::int64_t annHeight = ann->book->scannedTo();
    restart(*ann);
    restart(*ben);
    EXPECT_EQ(ann->book->messages(), annBefore);
    EXPECT_EQ(ben->book->messages(), benBefore);
    EXPECT_EQ(ann->book->scannedTo(), annHeight);
    discover(*ann);
    discover(*ben);
    scan(*ann);
    scan(*ben);
    EXPECT_EQ(ann->book->messages(), annBefore);
    EXPECT_EQ(ben->book->messages(), benBefore);

    // The conversation goes on after the restart.
    send(with(*ann, [&](ChatBook &b) { return chatText(b, ann->me, benId, QStringLiteral("after the restart")); }));
    scan(*ben);
    ASSERT_EQ(received(*ben, annId).size(), 3u);
    EXPECT_EQ(received(*ben, annId).back().text, QStringLiteral("after the restart"));
}

TEST_F(ChatScanPeer, MessagesMinedDuringASlowReadAreFoundByTheNextPass)
{
    auto ann = person(freshSeed());
    auto ben = person(freshSeed());
    discover(*ben);
    scan(*ben);
    const std::int64_t before = ben->book->scannedTo();

    // The node holds the pass's log read while six messages are mined, each in its own block,
    // and a few empty blocks after them.
    std::vector<SealedMessage> boxes;
    for (int i = 0; i < 6; ++i)
        boxes.push_back(with(*ann, [&](ChatBook &b) { return chatText(b, ann->me, ben->me.id(), QStringLiteral("during %1").arg(i)); }));
    node->clearRequests();
    node->inject("eth_getLogs", OwnChainStub::Fault::held());
    Preferences::Override use(ben->prefs);
    auto running = ben->book->scan(ben->me, ben->orders, Route::ordinary);
    // The pass has fixed its height once it asks for the logs.
    for (int i = 0; i < 1000 && node->count("eth_getLogs") == 0; ++i)
        spin(std::chrono::milliseconds(10));
    ASSERT_EQ(node->count("eth_getLogs"), 1);
    for (const SealedMessage &s : boxes) {
        const std::string hash = anvil().rpc("eth_sendRawTransaction", {rawOf(s).toStdString()});
        ASSERT_FALSE(anvil().receipt(hash).is_null());
    }
    for (int i = 0; i < 3; ++i)
        anvil().rpc("evm_mine");
    EXPECT_TRUE(ben->book->scanning());
    node->releaseHeld();
    await(std::move(running));
    EXPECT_TRUE(received(*ben, ann->me.id()).empty());
    EXPECT_LT(ben->book->scannedTo(), before + 6);

    scan(*ben);
    const auto got = received(*ben, ann->me.id());
    ASSERT_EQ(got.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(got[std::size_t(i)].text, QStringLiteral("during %1").arg(i));
}

TEST_F(ChatScanPeer, APassCutOffByTheNodeLeavesNothingUnread)
{
    auto ann = person(freshSeed());
    auto ben = person(freshSeed());
    discover(*ben);
    send(with(*ann, [&](ChatBook &b) { return chatText(b, ann->me, ben->me.id(), QStringLiteral("kept")); }));

    node->inject("eth_getLogs", OwnChainStub::Fault::rpcError(-32000, "node went away"));
    scan(*ben);
    EXPECT_EQ(ben->book->scannedTo(), 0);
    EXPECT_FALSE(ben->book->scanning());
    EXPECT_TRUE(received(*ben, ann->me.id()).empty());

    scan(*ben);
    ASSERT_EQ(received(*ben, ann->me.id()).size(), 1u);
    EXPECT_EQ(received(*ben, ann->me.id())[0].text, QStringLiteral("kept"));
}

TEST_F(ChatScanPeer, TheNextPassStartsFiveBlocksBelowTheLastHeight)
{
    auto ben = person(freshSeed());
    discover(*ben);
    // The chain is taller than every height the node is made to give.
    anvil().rpc("anvil_mine", {"0x40"});
    for (const auto &[height, nextFrom] : std::vector<std::pair<int, int>>{{5, 0}, {6, 1}, {40, 35}}) {
        node->setResult("eth_blockNumber", "0x" + QString::number(height, 16).toStdString());
        scan(*ben);
        EXPECT_EQ(ben->book->scannedTo(), height);
        node->clearRequests();
        scan(*ben);
        ASSERT_EQ(fromBlocks().size(), 1u) << height;
        EXPECT_EQ(fromBlocks()[0], nextFrom) << height;
        // The logs are read up to the height fixed before them.
        EXPECT_EQ(static_cast<std::int64_t>(quantity(node->paramsOf("eth_getLogs")[0].at(0)["toBlock"])), height);
    }
    node->setResult("eth_blockNumber", std::nullopt);
}

// Every pass after a lock, an unlock and a restart reads from the height kept for that wallet, not
// from block 0: the chat's logs grow with the chain, and a read of all of them at every unlock
// stops for good once they pass what one answer carries. Another wallet on the same device reads
// from its own height, and a height kept on a chain that started over counts for nothing.
TEST_F(ChatScanPeer, EveryPassGoesOnFromTheHeightKeptForThatWallet)
{
    auto ann = person(freshSeed());
    auto ben = person(freshSeed());
    const QString annId = ann->me.id();
    discover(*ben);
    const auto sendToBen = [&](const QString &text) {
        send(with(*ann, [&](ChatBook &b) { return chatText(b, ann->me, ben->me.id(), text); }));
    };
    const auto texts = [&] {
        QStringList out;
        for (const ChatMessage &m : received(*ben, annId))
            out << m.text;
        return out;
    };
    anvil().rpc("anvil_mine", {"0x20"});
    sendToBen(QStringLiteral("one"));
    scan(*ben);
    const std::int64_t first = ben->book->scannedTo();
    ASSERT_GT(first, 5);

    struct Step {
        const char *what;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"a lock and an unlock", [&] { lockAndUnlock(*ben, ben->seed); }},
        {"a restart", [&] {
             restart(*ben);
             discover(*ben);
         }},
    };
    QStringList expected{QStringLiteral("one")};
    for (const Step &step : steps) {
        const std::int64_t kept = ben->book->scannedTo();
        step.act();
        EXPECT_EQ(ben->book->scannedTo(), kept) << step.what;
        sendToBen(QString::fromLatin1(step.what));
        expected << QString::fromLatin1(step.what);
        node->clearRequests();
        scan(*ben);
        ASSERT_FALSE(fromBlocks().empty()) << step.what;
        EXPECT_EQ(fromBlocks().front(), kept - 5) << step.what;
        EXPECT_EQ(texts(), expected) << step.what;
        EXPECT_EQ(ben->book->scannedTo(), heightNow()) << step.what;
        EXPECT_EQ(ben->book->scanFout(), std::nullopt) << step.what;
    }

    // Another wallet opened on Ben's device reads from its own height, block 0. (Back on Ben's, the
    // seen list the store keeps is the other wallet's now: his height goes with his list, and he
    // reads from block 0 again, with nothing twice.)
    const SecretBytes other = freshSeed();
    lockAndUnlock(*ben, other);
    EXPECT_EQ(ben->book->scannedTo(), 0);
    node->clearRequests();
    with(*ben, [&](ChatBook &b) { return await(b.scan(ChatIdentity::fromSeed(other), ordersOf(other), Route::ordinary)), 0; });
    ASSERT_FALSE(fromBlocks().empty());
    EXPECT_EQ(fromBlocks().front(), 0);
    lockAndUnlock(*ben, ben->seed);
    scan(*ben);
    EXPECT_EQ(texts(), expected);

    // The kept height of a chain whose first block is another one (it started over) is passed over.
    node->setResult("eth_getBlockByNumber", nlohmann::json{{"hash", "0x" + std::string(64, 'b')}, {"number", "0x0"}});
    restart(*ben);
    node->clearRequests();
    scan(*ben);
    node->setResult("eth_getBlockByNumber", std::nullopt);
    ASSERT_FALSE(fromBlocks().empty());
    EXPECT_EQ(fromBlocks().front(), 0);
    EXPECT_EQ(texts(), expected);
}

// A node that gives a height far ahead of the chain (and no logs up to it) must not leave a kept
// height that passes over every later message, after a lock and a restart too: once the chain's
// own height is below the kept one, the pass reads from block 0 again.
TEST_F(ChatScanPeer, AHeightAheadOfTheChainPassesOverNothingLater)
{
    auto ann = person(freshSeed());
    auto ben = person(freshSeed());
    const QString annId = ann->me.id();
    discover(*ben);
    const auto sendToBen = [&](const QString &text) {
        send(with(*ann, [&](ChatBook &b) { return chatText(b, ann->me, ben->me.id(), text); }));
    };
    scan(*ben);
    const std::int64_t lie = heightNow() + 100'000;
    node->setResult("eth_blockNumber", "0x" + QString::number(lie, 16).toStdString());
    node->setResult("eth_getLogs", Json::array());
    scan(*ben);
    node->setResult("eth_blockNumber", std::nullopt);
    node->setResult("eth_getLogs", std::nullopt);
    ASSERT_EQ(ben->book->scannedTo(), lie);

    sendToBen(QStringLiteral("before"));
    anvil().rpc("anvil_mine", {"0x10"});
    lockAndUnlock(*ben, ben->seed);
    restart(*ben);
    discover(*ben);
    sendToBen(QStringLiteral("after"));
    scan(*ben);
    QStringList texts;
    for (const ChatMessage &m : received(*ben, annId))
        texts << m.text;
    EXPECT_EQ(texts, (QStringList{QStringLiteral("before"), QStringLiteral("after")}));
    EXPECT_EQ(ben->book->scannedTo(), heightNow());
}

// The messenger's logs grow past what one answer carries (16 MiB, or what the node gives at once)
// with a few files: a pass reads the range in parts small enough to come, takes each in, and keeps
// its height as it goes.
TEST_F(ChatScanPeer, LogsPastWhatOneAnswerCarriesAreReadInParts)
{
    auto ann = person(freshSeed());
    auto ben = person(freshSeed());
    discover(*ben);
    QStringList sent;
    std::int64_t last = 0;
    for (int i = 0; i < 6; ++i) {
        sent << QStringLiteral("part %1").arg(i);
        const QString hash = send(with(*ann, [&](ChatBook &b) { return chatText(b, ann->me, ben->me.id(), sent.back()); }));
        last = static_cast<std::int64_t>(quantity(anvil().receipt(hash.toStdString())["blockNumber"]));
        anvil().rpc("anvil_mine", {"0x3"});
    }
    refusesLogReadsOver(4);
    scan(*ben);
    node->setAnswerFilter(nullptr);
    QStringList got;
    for (const ChatMessage &m : received(*ben, ann->me.id()))
        got << m.text;
    EXPECT_EQ(got, sent);
    EXPECT_EQ(ben->book->scannedTo(), heightNow());
    EXPECT_EQ(ben->book->scanFout(), std::nullopt);
    // Kept as it went, with each part that brought logs: a restart goes on from there.
    restart(*ben);
    EXPECT_GE(ben->book->scannedTo(), last);
}

// A block whose logs alone are more than an answer carries cannot be read: the pass takes what
// lies before it, keeps that height, says why it stops, and goes on once the node serves it.
TEST_F(ChatScanPeer, APassThatCannotGoOnSaysWhyAndGoesOnOnceItCan)
{
    auto ann = person(freshSeed());
    auto ben = person(freshSeed());
    discover(*ben);
    const auto sendToBen = [&](const QString &text) {
        const QString hash = send(with(*ann, [&](ChatBook &b) { return chatText(b, ann->me, ben->me.id(), text); }));
        return static_cast<std::int64_t>(quantity(anvil().receipt(hash.toStdString())["blockNumber"]));
    };
    const std::int64_t before = sendToBen(QStringLiteral("before"));
    const std::int64_t stuck = sendToBen(QStringLiteral("too large"));
    sendToBen(QStringLiteral("after"));
    refusesLogReadsOver(1 << 20, {stuck});
    scan(*ben);
    const auto texts = [&] {
        QStringList out;
        for (const ChatMessage &m : received(*ben, ann->me.id()))
            out << m.text;
        return out;
    };
    EXPECT_EQ(texts(), QStringList{QStringLiteral("before")});
    EXPECT_EQ(ben->book->scannedTo(), stuck - 1);
    EXPECT_EQ(ben->book->scanFout(),
              QStringLiteral("the logs of block %1 alone are more than can be read at once (query returned more than "
                             "10000 results); nothing after it was read")
                  .arg(stuck));
    // What was taken is kept with its height: a restart reads on from there, and stops at the
    // same block with the same words.
    restart(*ben);
    discover(*ben);
    EXPECT_GE(ben->book->scannedTo(), before);
    EXPECT_EQ(ben->book->scanFout(), std::nullopt);
    node->clearRequests();
    scan(*ben);
    ASSERT_FALSE(fromBlocks().empty());
    EXPECT_GE(fromBlocks().front(), before - 5);
    EXPECT_EQ(ben->book->scannedTo(), stuck - 1);
    EXPECT_TRUE(ben->book->scanFout().has_value());

    node->setAnswerFilter(nullptr);
    scan(*ben);
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("before"), QStringLiteral("too large"), QStringLiteral("after")}));
    EXPECT_EQ(ben->book->scanFout(), std::nullopt);
}

TEST_F(ChatScanPeer, TheDeliveryCheckAsksRecentOwnMessagesOnly)
{
    auto ann = person(freshSeed());
    auto ben = person(freshSeed());
    const QString benId = ben->me.id();
    const std::int64_t now = clock.nowSeconds();
    const QString fresh = send(with(*ann, [&](ChatBook &b) { return chatText(b, ann->me, benId, QStringLiteral("a")); }));
    const QString old = send(with(*ann, [&](ChatBook &b) { return chatText(b, ann->me, benId, QStringLiteral("b")); }));
    const QString edge = send(with(*ann, [&](ChatBook &b) { return chatText(b, ann->me, benId, QStringLiteral("c")); }));
    const QString unknown = QStringLiteral("0x") + QString(64, u'e');
    with(*ann, [&](ChatBook &b) {
        b.remember(benId, QStringLiteral("a"), now, fresh);
        b.remember(benId, QStringLiteral("b"), now - 1801, old);
        b.remember(benId, QStringLiteral("c"), now - 1800, edge);
        b.remember(benId, QStringLiteral("d"), now, unknown);
        return 0;
    });
    node->clearRequests();
    with(*ann, [&](ChatBook &b) { return await(b.refreshDelivery()), 0; });
    std::vector<std::string> asked;
    for (const auto &params : node->paramsOf("eth_getTransactionReceipt"))
        asked.push_back(params.at(0).get<std::string>());
    EXPECT_EQ(asked, (std::vector<std::string>{fresh.toStdString(), edge.toStdString(), unknown.toStdString()}));
    std::map<QString, std::optional<bool>> verdicts;
    for (const ChatMessage &m : ann->book->messages())
        verdicts[m.text] = m.receiptOk;
    EXPECT_EQ(verdicts[QStringLiteral("a")], true);
    EXPECT_EQ(verdicts[QStringLiteral("b")], std::nullopt);
    EXPECT_EQ(verdicts[QStringLiteral("c")], true);
    EXPECT_EQ(verdicts[QStringLiteral("d")], std::nullopt);

    // A verdict once true is not asked again.
    node->clearRequests();
    with(*ann, [&](ChatBook &b) { return await(b.refreshDelivery()), 0; });
    EXPECT_EQ(node->count("eth_getTransactionReceipt"), 1);
}

} // namespace

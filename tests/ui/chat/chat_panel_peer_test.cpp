// The chat screen end to end on the own chain: the node stub with an anvil of chain id 79791
// behind it (cancun, base fee 0), the messenger test contract as the "freeLane" of "qm_status"
// with "freeWorkBits" 8, and the stub checking every gas-free stamp over its signer's own-chain
// address. Alice is the app-wide wallet with her screen in a window; Bob is a second wallet and
// chat store (on preferences of his own) with a screen model of his own. Texts both ways, a group,
// a picture and a file in pieces, a voice note from a PulseAudio microphone played on the other
// side, an answer from an order identity, the failures of a send, text from outside shown as
// plain text, the marks of a conversation on screen, and the own code read back from a screenshot.

#include "chat_panel_fixture.h"
#include "stuck_folder.h"

#include "pictures.h"
#include "voice_bubble_model.h"
#include "wallet/evm_send.h"
#include "market/bestelbericht.h"
#include "order_note.h"

#include "own_chain_settings.h"
#include "own_chain_stub.h"
#include "private_pulse.h"
#include "route_log.h"
#include "socks_test_server.h"
#include "test_contracts.h"

#include "base/async.h"
#include "base/process_end.h"
#include "crypto/keccak.h"
#include "crypto/vault.h"
#include "platform/random_source.h"
#include "wait.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <set>

namespace qm {
namespace {

using test::await;
using test::bob;
using test::ChatPanelTest;
using test::deployContract;
using test::HttpTestServer;
using test::kChatPassword;
using test::kChatPhrase;
using test::kPhraseB;
using test::OwnChainStub;
using test::PrivatePulse;
using test::quantity;
using test::RouteLog;
using test::SocksTestServer;
using test::seedOf;
using test::Spectrum;
using test::stubNodeSettings;
using test::voiceToneHeard;
using test::writeStubNodeKey;

constexpr int kWorkBits = 8;
// Work whose stamp takes long enough to lock the wallet while it is searched for.
constexpr int kSlowWorkBits = 30;
// A third wallet, opened on Alice's device.
const char *const kOtherPhrase = "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong";

OwnChainStub::Options chainOptions()
{
    OwnChainStub::Options options;
    options.anvilArgs = {QStringLiteral("--hardfork"), QStringLiteral("cancun"), QStringLiteral("--base-fee"),
                         QStringLiteral("0")};
    return options;
}

// A picture as a camera would give it, already shrunk for sending.
Attachment photo()
{
    QImage image(800, 600, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(image.rect(), QColor(20, 90, 160));
    p.setBrush(QColor(240, 200, 40));
    p.drawEllipse(QPoint(400, 300), 180, 180);
    p.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return Pictures::shrink(Bytes(jpeg.begin(), jpeg.end()), QStringLiteral("sun.jpg"));
}

Attachment fileOf(std::size_t size, const QString &name)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t(i * 7 + 3);
    return Attachment{Attachment::newId(), AttachmentKind::file, name, bytes, 0};
}

class ChatScreenPeers : public ChatPanelTest {
protected:
    static void SetUpTestSuite()
    {
        selectMediaBackend();
        PrivatePulse::instance();
        node = new OwnChainStub(chainOptions());
        messenger = new QString(QString::fromStdString(deployContract(node->anvil()->url(), QStringLiteral("Messenger"))));
        snapshot = new nlohmann::json(node->anvil()->rpc("evm_snapshot", nlohmann::json::array()));
    }
    static void TearDownTestSuite()
    {
        delete snapshot;
        delete messenger;
        delete node;
        snapshot = nullptr;
        messenger = nullptr;
        node = nullptr;
    }

    ChatScreenPeers()
    {
        writeStubNodeKey(keyDir.filePath(QStringLiteral("network.key")));
        config.emplace(settings());
        // Every test starts on the chain as it was after the messenger was made: the same people
        // talk in every test, and the logs of an earlier one would reach them too.
        node->anvil()->rpc("evm_revert", nlohmann::json::array({*snapshot}));
        *snapshot = node->anvil()->rpc("evm_snapshot", nlohmann::json::array());
        node->reset();
        // The node's onion service is the stub too, reached through the SOCKS5 test server with
        // the device pass: what a conversation of an order's or the shop's name sends goes there.
        node->setKeys({kPass, QByteArray(test::stubNodeKey)});
        socks.route(kOnion, node->port());
        ApiService::onionAdres = kOnion;
        ApiService::ketenPas = SecretString(QString::fromLatin1(kPass));
        routes.mark();
        chainAsksForWork();
        feedFromNode();
        // Bob: a wallet, a chat store and a screen of his own, on his own preferences.
        Preferences::Override use(bobPrefs);
        await(bobWallet.load());
        await(bobWallet.restore(SecretString(std::string(kPhraseB)), SecretString(std::string(kChatPassword))));
        bobChat = std::make_unique<ChatBook>(root->api());
        bobChat->ontgrendel(*bobWallet.seed());
        await(bobChat->load());
        bobScreen = std::make_unique<ChatPanelState>();
        bobScreen->setStores(bobWallet, *bobChat);
        bobScreen->setFeed(feed.get());
        bobScreen->setRoot(root.get());
        idle();
    }

    ~ChatScreenPeers() override
    {
        Preferences::Override use(bobPrefs);
        bobScreen.reset();
        idle();
        bobChat.reset();
        ChatPanelState::pieceTries = 3;
        ChatPanelState::pieceRetryMs = 500;
    }

    Config settings() const override
    {
        Config c = ChatPanelTest::settings();
        c.socksPort = socks.port();
        c.nodePort = node->port();
        c.nodeKeyFile = keyDir.filePath(QStringLiteral("network.key"));
        return c;
    }

    // "qm_status" as the own node gives it: the chain, its newest block, the free lane and its work.
    void chainAsksForWork(const nlohmann::json &bits = kWorkBits)
    {
        const nlohmann::json latest = node->anvil()->rpc("eth_getBlockByNumber", {"latest", false});
        node->setStatus({{"chainId", 79791},
                         {"height", quantity(latest["number"]).convert_to<std::int64_t>()},
                         {"latestHash", latest["hash"]},
                         {"freeWorkBits", bits},
                         {"freeLane", messenger->toStdString()}});
    }

    // The feed reads the node once.
    void feedFromNode() { await(feed->_poll()); }

    // Until no chat step runs.
    static void idle()
    {
        WAIT_FOR(ChatPanelState::lopend() == 0, 60000);
    }

    // Runs `f` as Bob: his preferences for as long as it and what it started run.
    template <typename F>
    auto asBob(F &&f)
    {
        Preferences::Override use(bobPrefs);
        if constexpr (std::is_void_v<decltype(f())>) {
            f();
            idle();
        } else {
            auto out = f();
            idle();
            return out;
        }
    }

    // Alice's screen model: her window's when it is loaded, else one without a view.
    ChatPanelState &alice()
    {
        if (model)
            return *model;
        if (!aliceScreen) {
            aliceScreen = std::make_unique<ChatPanelState>();
            aliceScreen->setFeed(feed.get());
            aliceScreen->setRoot(root.get());
            idle();
        }
        return *aliceScreen;
    }

    // Both know each other.
    void introduce()
    {
        book().addPeer(bob().id(), QStringLiteral("bob"));
        asBob([&] { bobChat->addPeer(test::alice().id(), QStringLiteral("alice")); });
    }

    // anvil answers a raw transaction before it has mined it: every transaction the chain took
    // is waited for before the other side reads the logs.
    void mined()
    {
        for (const nlohmann::json &params : node->paramsOf("eth_sendRawTransaction")) {
            const std::string hash = transactieHash(QString::fromStdString(params[0].get<std::string>())).toStdString();
            if (_mined.count(hash))
                continue;
            if (node->anvil()->rpc("eth_getTransactionByHash", {hash}).is_null())
                continue; // refused: it never reaches a block
            EXPECT_FALSE(node->anvil()->receipt(hash).is_null()) << hash;
            _mined.insert(hash);
        }
    }

    void aliceSends(const QString &text, const QString &to)
    {
        alice().setComposer(text);
        await(alice()._send(to));
        idle();
        mined();
    }

    // On Alice's window: the conversation opened, `words` typed and sent; it went.
    void writeOnScreen(const QString &to, const QString &words)
    {
        model->openConversation(to);
        settle();
        item("composerField")->setProperty("text", words);
        tap("composerSend");
        idle();
        settle();
        EXPECT_EQ(model->status(), QString());
        mined();
    }

    void bobSends(const QString &text, const QString &to)
    {
        asBob([&] {
            bobScreen->setComposer(text);
            await(bobScreen->_send(to));
        });
        mined();
    }

    void bobFetches()
    {
        mined();
        asBob([&] { await(bobScreen->_fetch()); });
    }

    void aliceFetches()
    {
        mined();
        await(alice()._fetch());
        idle();
    }

    std::vector<ChatMessage> bobReceived(const QString &peer)
    {
        std::vector<ChatMessage> out;
        for (const ChatMessage &m : bobChat->withPeer(peer))
            if (!m.mine)
                out.push_back(m);
        return out;
    }

    int sent() const { return node->count("eth_sendRawTransaction"); }

    // Alice's store asks whether her `text` in `conversation` arrived, as her screen's next pass
    // does (the send asks once soon after it went, perhaps before its block): it did.
    void askedWhetherDelivered(const QString &conversation, const QString &text)
    {
        await(book().refreshDelivery());
        const std::vector<ChatMessage> all = book().withPeer(conversation);
        const auto it = std::find_if(all.begin(), all.end(), [&](const ChatMessage &m) { return m.mine && m.text == text; });
        ASSERT_NE(it, all.end()) << text.toStdString();
        EXPECT_EQ(it->receiptOk, std::optional<bool>(true));
    }
    // Once every chat step and own-chain call has ended: what went outside the onion since the mark.
    std::string outsideTheOnionOnceDone()
    {
        return routes.outsideTheOnionOnce([] { return ChatPanelState::lopend() == 0; });
    }

    static inline const QString kOnion = QStringLiteral("abcdefghijklmnopqrstuvwxyz234567abcdefghijklmnopqrstuvwx.onion");
    static inline const QByteArray kPass = QByteArrayLiteral("device-pass-1");
    SocksTestServer socks;
    RouteLog routes{*node, kPass};

    // Until the send that runs searches its stamp: its ratchet step is stored just before.
    void stampSearched()
    {
        WAIT_FOR(book().ratchets().count(bob().id() + QStringLiteral(":out")) == 1, 30000);
        await(book().geschreven());
        qm::test::nothingHappensWithin(std::chrono::milliseconds(100));
        EXPECT_TRUE(ChatZender::of(book()).busy());
    }

    // On a new screen, `text` to Bob goes out and the node's refusal is held back while the screen
    // goes (released by the test).
    void sendHeldAndLeave(const QString &text)
    {
        load({480, 760});
        introduce();
        model->openConversation(bob().id());
        settle();
        OwnChainStub::Fault refused = OwnChainStub::Fault::rpcError(-32000, "insufficient funds for gas * price + value");
        refused.heldBack = true;
        node->inject("eth_sendRawTransaction", refused);
        const int before = sent();
        item("composerField")->setProperty("text", text);
        tap("composerSend");
        WAIT_FOR(sent() == before + 1, 30000);
        scene.reset();
        model = nullptr;
    }

    // A box somebody else made, carried to the messenger as the screen would carry it.
    void putOnChain(const SealedMessage &box)
    {
        LegacyTx tx;
        tx.chainId = 79791;
        tx.to = *messenger;
        tx.gasLimit = 150000;
        tx.gasPrice = 0;
        tx.data = await(ChatPanelState::_berichtData(box, feed.get(), WerkStop()));
        await(root->api()->quenmarkSendRaw(box.sender.signTransaction(tx), Route::ordinary));
    }

    // A screen with Bob's conversation open, on a chain that asks `bits` of work.
    void bobsConversation(const nlohmann::json &bits = kWorkBits)
    {
        chainAsksForWork(bits);
        feedFromNode();
        load({480, 760});
        introduce();
        model->openConversation(bob().id());
        settle();
    }

    // A screen of Alice's without a view, with `conversation` open.
    std::unique_ptr<ChatPanelState> screenOn(const QString &conversation)
    {
        auto screen = std::make_unique<ChatPanelState>();
        screen->setFeed(feed.get());
        screen->setRoot(root.get());
        screen->openConversation(conversation);
        return screen;
    }

    // The text as the user types it, sent with the send control.
    void typeAndSend(const QString &text)
    {
        item("composerField")->setProperty("text", text);
        tap("composerSend");
    }

    // The next start of the program: the stores made again from what is on disk, the wallet
    // unlocked, the chain asking its usual work.
    void nextStart()
    {
        scene.reset();
        model = nullptr;
        aliceScreen.reset();
        Stores::reset();
        await(walletOf().load());
        await(walletOf().unlock(SecretString(std::string(kChatPassword))));
        await(chatOf(*root).gelezen());
        chainAsksForWork();
        feedFromNode();
    }

    // A group of Bob, Carol and Alice; Carol is a contact of Alice's.
    ChatGroup crewWithCarol()
    {
        const ChatIdentity carol = ChatIdentity::fromSeed(RandomSource::system().secretBytes(64));
        book().addPeer(carol.id(), QStringLiteral("carol"));
        return book().createGroup(QStringLiteral("crew"), {bob().id(), carol.id(), test::alice().id()});
    }

    // "Send it again" from the menu of an own message, until what it sent has ended.
    void sendAgain(const QString &messageId)
    {
        model->messageMenu(messageId);
        settle();
        ASSERT_TRUE(shows("chatSheetEntry_again"));
        tap("chatSheetEntry_again");
        idle();
        settle();
    }

    // Bob fetches, and has `file` from Alice once, whole.
    void bobHasTheFile(const Attachment &file)
    {
        bobFetches();
        const std::vector<ChatMessage> got = bobReceived(test::alice().id());
        ASSERT_EQ(got.size(), 1u);
        ASSERT_TRUE(got[0].att);
        EXPECT_EQ(got[0].att->bytes, file.bytes);
    }

    // The raw transactions the node was sent after the first `count` of them.
    std::set<std::string> sentSince(int count) const
    {
        std::set<std::string> out;
        const std::vector<nlohmann::json> all = node->paramsOf("eth_sendRawTransaction");
        for (std::size_t i = std::size_t(count); i < all.size(); ++i)
            out.insert(all[i][0].get<std::string>());
        return out;
    }

    // The composer's text sent as it stands after a restart: it goes as the transactions `first`
    // that had reached the node, each once, and its send under way ends.
    void composerSendsItAgainAs(const std::set<std::string> &first)
    {
        const int restarted = sent();
        tap("composerSend");
        idle();
        settle();
        EXPECT_EQ(model->status(), QString());
        EXPECT_EQ(sent() - restarted, int(first.size()));
        EXPECT_EQ(sentSince(restarted), first) << "the same transactions";
        EXPECT_TRUE(book().onderweg().empty());
    }

    // Starts a send with `send` and goes down as its first transaction reaches the node, as a kill
    // would: the node takes none of the `count` transactions on their way, the stores go without
    // ending anything, and the next start finds the preferences and the chat's folder as they were
    // at that moment. `reached`: the transactions that had reached the node.
    void goDownAsTheFirstTransactionLeaves(int count, const std::function<void()> &send, std::set<std::string> &reached)
    {
        std::optional<std::map<QString, Preferences::Value>> stored;
        std::map<QString, QByteArray> files;
        const QString folder = book().map();
        OwnChainStub::Fault lost = OwnChainStub::Fault::rpcError(-32000, "gone down");
        lost.heldBack = true;
        node->setRequestHook([&](const OwnChainStub::Request &request) {
            for (const std::string &method : request.methods) {
                if (method != "eth_sendRawTransaction")
                    continue;
                node->inject("eth_sendRawTransaction", lost);
                if (stored)
                    continue;
                stored.emplace();
                for (const QString &key : prefs.keys())
                    if (const auto value = prefs.read(key))
                        stored->emplace(key, *value);
                files = test::chatFolderFiles(folder);
            }
        });
        const int before = sent();
        send();
        WAIT_FOR(sent() == before + count, 60000);
        reached = sentSince(before);
        // Gone: nothing of the send leaves once its store has gone.
        scene.reset();
        model = nullptr;
        aliceScreen.reset();
        Stores::reset();
        node->setRequestHook(nullptr);
        node->clearFaults();
        node->releaseHeld();
        idle();
        EXPECT_EQ(sent(), before + count);
        // The disk as it was.
        Preferences::Changes changes;
        for (const QString &key : prefs.keys())
            if (!stored->count(key))
                changes.push_back({key, std::nullopt});
        for (const auto &[key, value] : *stored)
            changes.push_back({key, value});
        prefs.apply(std::move(changes)).waitForFinished();
        QDir dir(folder);
        for (const QString &name : dir.entryList(QDir::Files))
            dir.remove(name);
        for (const auto &[name, bytes] : files) {
            QFile out(dir.filePath(name));
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        }
        nextStart();
    }

    // A screen with the conversation of the group of Bob, Carol and Alice open.
    ChatGroup crewConversation()
    {
        load({480, 760});
        introduce();
        const ChatGroup crew = crewWithCarol();
        model->openConversation(crew.id);
        settle();
        return crew;
    }

    // Whether any value the preferences hold shows `text` in the clear.
    bool inTheClear(const QString &text) const
    {
        for (const QString &key : prefs.keys())
            if (prefs.stored(key).value_or(QString()).contains(text))
                return true;
        return false;
    }

    static inline OwnChainStub *node = nullptr;
    static inline QString *messenger = nullptr;
    static inline nlohmann::json *snapshot = nullptr;
    QTemporaryDir keyDir;
    Wallet bobWallet;
    std::set<std::string> _mined;
    std::unique_ptr<ChatBook> bobChat;
    std::unique_ptr<ChatPanelState> bobScreen;
    std::unique_ptr<ChatPanelState> aliceScreen;
};

TEST_F(ChatScreenPeers, ATextBothWaysWithStampsAndReceipts)
{
    introduce();
    aliceSends(QStringLiteral("hello bob"), bob().id());
    EXPECT_EQ(alice().status(), QString());
    EXPECT_EQ(alice().composer(), QString()) << "the composer is cleared after a send";
    EXPECT_EQ(alice().book()->messenger(), *messenger) << "found among the free lane and the accounts";
    EXPECT_GE(node->stampsChecked(), 1);
    EXPECT_EQ(node->stampsRefused(), 0);
    await(book().refreshDelivery());
    const std::vector<ChatMessage> mine = book().withPeer(bob().id());
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_TRUE(mine[0].mine);
    EXPECT_EQ(mine[0].receiptOk, true) << "mined, and found so by the delivery check";

    bobFetches();
    const std::vector<ChatMessage> got = bobReceived(test::alice().id());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, QStringLiteral("hello bob"));
    EXPECT_EQ(got[0].ok, true);

    bobSends(QStringLiteral("hi alice ✓"), test::alice().id());
    EXPECT_EQ(bobScreen->status(), QString());
    aliceFetches();
    // (Block times run ahead of the clock when many blocks are made in a second: the order of an
    // own and a received message is not tested here.)
    std::vector<ChatMessage> received;
    for (const ChatMessage &m : book().withPeer(bob().id()))
        if (!m.mine)
            received.push_back(m);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].text, QStringLiteral("hi alice ✓"));
    EXPECT_EQ(received[0].ok, true);
    EXPECT_EQ(node->stampsRefused(), 0);
}

TEST_F(ChatScreenPeers, AGroupTextIsSealedOnceToEveryOtherMemberAndRecordedOnce)
{
    introduce();
    // Carol is somebody else altogether (an order identity of Bob's would open her copy for him).
    const ChatIdentity carol = ChatIdentity::fromSeed(RandomSource::system().secretBytes(64));
    book().addPeer(carol.id(), QStringLiteral("carol"));
    alice().setGroupNameField(QStringLiteral("three of us"));
    alice().togglePick(bob().id());
    alice().togglePick(carol.id());
    alice().createGroup();
    const QString group = alice().openId();
    ASSERT_TRUE(group.startsWith(QLatin1Char('g')));
    const int before = sent();
    aliceSends(QStringLiteral("to the group"), group);
    EXPECT_EQ(alice().status(), QString());
    EXPECT_EQ(sent() - before, 2) << "one copy each for bob and carol, none for alice";
    const std::vector<ChatMessage> recorded = book().withPeer(group);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].text, QStringLiteral("to the group"));
    // Recorded with the first member's hash: the first transaction of the send.
    const nlohmann::json firstRaw = node->paramsOf("eth_sendRawTransaction")[std::size_t(before)][0];
    EXPECT_EQ(recorded[0].hash, transactieHash(QString::fromStdString(firstRaw.get<std::string>())));

    bobFetches();
    const std::vector<ChatMessage> got = bobReceived(group);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, QStringLiteral("to the group"));
    EXPECT_EQ(got[0].from, test::alice().id());
    EXPECT_EQ(bobChat->groups().at(group).name, QStringLiteral("three of us"));
}

TEST_F(ChatScreenPeers, APictureAndAFileTravelInPieces)
{
    introduce();
    const Attachment sun = photo();
    const Attachment notes = fileOf(5000, QStringLiteral("notes.pdf"));
    const int before = sent();
    await(alice()._sendAttachment(bob().id(), sun));
    idle();
    EXPECT_EQ(alice().status(), QString());
    await(alice()._sendAttachment(bob().id(), notes));
    idle();
    EXPECT_EQ(alice().status(), QString());
    EXPECT_EQ(alice().pieceProgress(), QString());
    const int pieces = int((sun.bytes.size() + 1999) / 2000) + 3;
    EXPECT_EQ(sent() - before, pieces);
    EXPECT_EQ(node->stampsRefused(), 0);
    EXPECT_GE(node->stampsChecked(), pieces);

    bobFetches();
    std::string seen;
    for (const ChatMessage &m : bobChat->messages())
        seen += m.text.toStdString() + " " + m.progress.value_or(QString()).toStdString() + "; ";
    seen += " logs on chain: "
            + std::to_string(node->anvil()->rpc("eth_getLogs", {{{"fromBlock", "0x0"}, {"toBlock", "latest"}}}).size());
    std::map<QString, Attachment> got;
    for (const ChatMessage &m : bobReceived(test::alice().id())) {
        ASSERT_TRUE(m.att) << seen;
        got[m.att->name] = *m.att;
    }
    ASSERT_EQ(got.size(), 2u) << seen;
    EXPECT_EQ(got.at(QStringLiteral("sun.jpg")).bytes, sun.bytes);
    EXPECT_EQ(got.at(QStringLiteral("sun.jpg")).kind, AttachmentKind::image);
    EXPECT_EQ(got.at(QStringLiteral("notes.pdf")).bytes, notes.bytes);
    // Both recorded on Alice's side; the next delivery check finds their first pieces mined.
    await(book().refreshDelivery());
    for (const ChatMessage &m : book().withPeer(bob().id()))
        EXPECT_EQ(m.receiptOk, true) << m.text.toStdString();
}

// Pieces of one file are joined per sender, the identity they came to and the file's id: two
// pieces sealed to the shop's id and the last one to Alice's own id make no file, and the piece to
// her own id moves nothing out of the shop's conversation. Had they joined, the file would show
// (and be answered) in the ordinary conversation, and the sender would learn who runs the shop.
TEST_F(ChatScreenPeers, PiecesOfAFileSentToTheShopAndToTheOwnIdStayApart)
{
    load({480, 760});
    introduce();
    const ChatIdentity shop = ChatIdentity::voorWinkel(seedOf(kChatPhrase));
    const Attachment split = fileOf(5000, QStringLiteral("plan.pdf"));
    const std::vector<AttachmentPiece> pieces = split.split();
    ASSERT_EQ(pieces.size(), 3u);
    const auto sendPiece = [&](const AttachmentPiece &piece, const ChatIdentity &to) {
        Envelope envelope;
        envelope.from = bob().id();
        envelope.p = piece.toJson();
        putOnChain(seal(to.metaAddress(), envelope.signedFor(bob(), to.metaAddress()).encode()));
    };
    sendPiece(pieces[0], shop);
    sendPiece(pieces[1], shop);
    sendPiece(pieces[2], test::alice());
    aliceFetches();
    const QString atShop = gesprekVan(bob().id(), ChatIdentity::kWinkel);
    const std::vector<ChatMessage> toShop = book().withPeer(atShop);
    const std::vector<ChatMessage> toMe = book().withPeer(bob().id());
    ASSERT_EQ(toShop.size(), 1u);
    ASSERT_EQ(toMe.size(), 1u);
    EXPECT_FALSE(toShop[0].att);
    EXPECT_EQ(toShop[0].progress, QStringLiteral("2/3"));
    EXPECT_FALSE(toMe[0].att);
    EXPECT_EQ(toMe[0].progress, QStringLiteral("1/3"));

    // On screen: each conversation shows its own arriving file, nothing joined.
    for (const auto &[conversation, progress] : {std::pair(bob().id(), QStringLiteral("1/3")),
                                                 std::pair(atShop, QStringLiteral("2/3"))}) {
        model->openConversation(conversation);
        settle();
        const std::vector<ChatStreamRow> &rows = model->messages().rows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].kind, QStringLiteral("arriving"));
        EXPECT_EQ(rows[0].progress, progress);
    }
    scene->screenshot(QStringLiteral("chat_pieces_to_the_shop_stay_there"));

    // A new process on the file shows each arriving file as far as it came.
    await(book().geschreven());
    {
        ChatBook again(nullptr);
        again.setMap(book().map());
        again.ontgrendel(*wallet().seed());
        await(again.gelezen());
        for (const auto &[conversation, progress] : {std::pair(bob().id(), QStringLiteral("1/3")),
                                                     std::pair(atShop, QStringLiteral("2/3"))}) {
            const std::vector<ChatMessage> kept = again.withPeer(conversation);
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(kept[0].progress, progress);
        }
    }

    // The last piece to the shop too: the file is joined there, whole, and stays the shop's.
    sendPiece(pieces[2], shop);
    aliceFetches();
    const std::vector<ChatMessage> joined = book().withPeer(atShop);
    ASSERT_EQ(joined.size(), 1u);
    ASSERT_TRUE(joined[0].att);
    EXPECT_EQ(joined[0].att->bytes, split.bytes);
    EXPECT_EQ(joined[0].ord, ChatIdentity::kWinkel);
    ASSERT_EQ(book().withPeer(bob().id()).size(), 1u);
    EXPECT_FALSE(book().withPeer(bob().id())[0].att);
}

// A save dialog that keeps the bytes it was offered and saves nowhere.
class KeepingPicker final : public MediaPicker {
public:
    std::optional<Bytes> offered;
    QCoro::Task<std::optional<PickedFile>> pickImage(bool) override { co_return std::nullopt; }
    QCoro::Task<std::optional<PickedFile>> pickFile() override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> savePath(QString, QString, Bytes bytes) override
    {
        offered = std::move(bytes);
        co_return std::nullopt;
    }
};

// A file's id is its sender's choice, and every member of a group learns it. Two files under one
// id (Bob's to the shop and Bob's to the own id; Bob's and then a stranger's to the own id) are two
// files: each bubble saves its own bytes and a delete takes only its own, also where the store
// kept them under the file's id alone, as it did before. Under one id the own-id bubble saved the
// shop's file, the stranger's saved Bob's, and deleting either deleted both.
TEST_F(ChatScreenPeers, TwoFilesUnderOneFileIdAreTwoFiles)
{
    load({480, 760});
    introduce();
    auto picker = std::make_shared<KeepingPicker>();
    Pictures::setPicker(picker);
    const auto reset = qScopeGuard([] { Pictures::setPicker(nullptr); });
    const ChatIdentity shop = ChatIdentity::voorWinkel(seedOf(kChatPhrase));
    const ChatIdentity stranger = ChatIdentity::fromSeed(RandomSource::system().secretBytes(64));
    struct Side {
        const ChatIdentity *from;
        const ChatIdentity *to;
        QString conversation;
        Attachment file;
    };
    struct Case {
        const char *what;
        Side first;
        Side second;
    };
    const QString atShop = gesprekVan(bob().id(), ChatIdentity::kWinkel);
    const auto file = [](const QString &id, const QString &name, std::uint8_t fill) {
        return Attachment{id, AttachmentKind::file, name, Bytes(300, fill), 0};
    };
    const QString one = Attachment::newId();
    const QString two = Attachment::newId();
    const std::vector<Case> cases = {
        {"one sender, to the shop and to the own id",
         {&bob(), &shop, atShop, file(one, QStringLiteral("shop.pdf"), 0x11)},
         {&bob(), &test::alice(), bob().id(), file(one, QStringLiteral("mine.pdf"), 0x22)}},
        {"two senders, to the own id",
         {&bob(), &test::alice(), bob().id(), file(two, QStringLiteral("bob.pdf"), 0x33)},
         {&stranger, &test::alice(), stranger.id(), file(two, QStringLiteral("stranger.pdf"), 0x44)}},
    };
    // The row of the file in its conversation, or -1.
    const auto rowOf = [&](const Side &side) {
        model->openConversation(side.conversation);
        settle();
        const std::vector<ChatStreamRow> &rows = model->messages().rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].text == side.file.name)
                return int(i);
        return -1;
    };
    // A tap on the file's bubble offers its own bytes to the save dialog.
    const auto saves = [&](const Side &side) {
        SCOPED_TRACE(side.file.name.toStdString());
        const int row = rowOf(side);
        ASSERT_GE(row, 0);
        picker->offered.reset();
        tap(("messageRow" + QByteArray::number(row) + "File").constData());
        WAIT_FOR(picker->offered.has_value(), 20000);
        EXPECT_EQ(*picker->offered, side.file.bytes);
    };
    const Bytes storeKey = keccak256(concat({asBytes("quenmark/chat/store/v1"), seedOf(kChatPhrase)}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const Side *side : {&c.first, &c.second}) {
            Envelope envelope;
            envelope.from = side->from->id();
            envelope.p = side->file.split().at(0).toJson();
            putOnChain(seal(side->to->metaAddress(),
                            envelope.signedFor(*side->from, side->to->metaAddress()).encode()));
        }
        aliceFetches();
        saves(c.first);
        saves(c.second);

        // Kept under the file's id alone, as the store did before: still two files.
        await(book().geschreven());
        Preferences &prefs = Preferences::current();
        Json stored = Json::parse(openMetSleutel(prefs.getString(ChatBook::kReceivedKey).value_or(QString()), storeKey)
                                      .toStdString());
        for (Json &record : stored) {
            const std::string id = record["id"].get<std::string>();
            if (id.rfind("att-", 0) == 0)
                record["id"] = "att-" + id.substr(id.rfind('/') + 1);
        }
        prefs.setString(ChatBook::kReceivedKey, verzegelMetSleutel(QString::fromStdString(stored.dump()), storeKey))
            .waitForFinished();
        nextStart();
        load({480, 760});
        saves(c.first);
        saves(c.second);

        // Deleted from its menu, the second goes alone.
        const int row = rowOf(c.second);
        ASSERT_GE(row, 0);
        model->messageMenu(model->messages().rows().at(std::size_t(row)).id);
        settle();
        tap("chatSheetEntry_delete");
        idle();
        EXPECT_EQ(model->status(), QStringLiteral("deleted here — the other side still has theirs"));
        EXPECT_EQ(rowOf(c.second), -1);
        saves(c.first);
        scene->screenshot(QStringLiteral("chat_two_files_under_one_id"));
        // And so after a restart.
        await(book().geschreven());
        nextStart();
        load({480, 760});
        EXPECT_EQ(rowOf(c.second), -1);
        saves(c.first);
    }
}

TEST_F(ChatScreenPeers, AVoiceNoteFromTheMicrophoneIsPlayedOnTheOtherSide)
{
    introduce();
    ChatPanelState &a = alice();
    a.openConversation(bob().id());
    a.record();
    idle();
    ASSERT_TRUE(a.recorder().recording()) << a.recorder().errorText().toStdString();
    WAIT_FOR(a.recorder().seconds() >= 2, 10000);
    a.sendVoice();
    idle();
    EXPECT_EQ(a.status(), QString());
    const std::vector<ChatMessage> mine = book().withPeer(bob().id());
    ASSERT_EQ(mine.size(), 1u);
    ASSERT_TRUE(mine[0].att);
    EXPECT_EQ(mine[0].att->kind, AttachmentKind::voice);

    bobFetches();
    const std::vector<ChatMessage> got = bobReceived(test::alice().id());
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0].att);
    EXPECT_EQ(got[0].att->bytes, mine[0].att->bytes);
    // Bob's bubble plays it, and the speaker hears the microphone's tone.
    auto listener = PrivatePulse::instance().listen();
    QByteArray monitor;
    QObject::connect(listener.get(), &QProcess::readyReadStandardOutput,
                     [&] { monitor += listener->readAllStandardOutput(); });
    auto *bubble = qobject_cast<VoiceBubbleModel *>(bobScreen->voiceBubble(got[0].id, bobScreen.get()));
    ASSERT_NE(bubble, nullptr);
    ASSERT_TRUE(bubble->playable());
    bubble->toggle();
    WAIT_FOR(bubble->playing(), 10000);
    qsizetype looked = 0;
    Spectrum loudest;
    WAIT_FOR(voiceToneHeard(monitor, looked, loudest), 30000)
        << "; the loudest half second peaked at " << loudest.peakHz << " Hz, level " << loudest.rms;
    listener->terminate();
    listener->waitForFinished(5000);
}

// One authentic envelope from a stranger that names the contact's chat id as its group (with the
// contact's name, and the stranger and the user as members) changes nothing: the user's next text
// to the contact goes to the contact, through the ratchet, and to nobody else.
TEST_F(ChatScreenPeers, AStrangerCannotTurnAContactsConversationIntoAGroup)
{
    introduce();
    const ChatIdentity stranger = ChatIdentity::fromSeed(RandomSource::system().secretBytes(64));
    Envelope e;
    e.from = stranger.id();
    e.text = QStringLiteral("bob's new number");
    e.g = bob().id();
    e.gn = QStringLiteral("bob");
    e.m = {stranger.id(), test::alice().id()};
    putOnChain(seal(test::alice().metaAddress(), e.signedFor(stranger, test::alice().metaAddress()).encode()));
    aliceFetches();
    EXPECT_TRUE(book().groups().empty());
    ASSERT_EQ(book().withPeer(stranger.id()).size(), 1u) << "the stranger's text is the stranger's conversation";
    EXPECT_TRUE(book().withPeer(bob().id()).empty());

    const int before = sent();
    aliceSends(QStringLiteral("only for bob"), bob().id());
    EXPECT_EQ(alice().status(), QString());
    EXPECT_EQ(sent() - before, 1);
    EXPECT_EQ(book().ratchets().count(bob().id() + QStringLiteral(":out")), 1u) << "through the contact's ratchet";
    bobFetches();
    const std::vector<ChatMessage> got = bobReceived(test::alice().id());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, QStringLiteral("only for bob"));
}

// The market recorded a note to Bob from order identity 3: it stands in the order's own
// conversation with Bob, which answers from that identity, while Alice's conversation with Bob goes
// on from her own id. The order's conversation goes through Tor alone: without a way into Tor the
// reply goes nowhere, stays in the field and the screen says why; with it, nothing of the reply nor
// the question whether it arrived goes outside the onion.
TEST_F(ChatScreenPeers, AReplyInAnOrderConversationGoesOutFromItsOrderIdentity)
{
    load({480, 760});
    introduce();
    book().remember(bob().id(), QStringLiteral("#3 · is it still there?"), Clock::current().nowSeconds(),
                    QStringLiteral("0x") + QString(64, QLatin1Char('3')), 3);
    const QString ordered = gesprekVan(bob().id(), 3);
    EXPECT_EQ(book().conversations(), QStringList{ordered});
    ApiService::onionAdres.clear();
    const int before = sent();
    model->openConversation(ordered);
    settle();
    item("composerField")->setProperty("text", QStringLiteral("I can fetch it today"));
    tap("composerSend");
    idle();
    settle();
    EXPECT_EQ(text("streamStatus"), QStringLiteral("this conversation speaks from an order's or your shop's name, "
                                                   "which goes through Tor alone, and this device has no way into Tor "
                                                   "now — nothing was sent"));
    EXPECT_EQ(item("composerField")->property("text").toString(), QStringLiteral("I can fetch it today"));
    EXPECT_EQ(sent(), before);
    scene->screenshot(QStringLiteral("chat_order_reply_without_tor"));

    ApiService::onionAdres = kOnion;
    routes.mark();
    writeOnScreen(ordered, QStringLiteral("I can fetch it today"));
    ASSERT_NO_FATAL_FAILURE(askedWhetherDelivered(ordered, QStringLiteral("I can fetch it today")));
    EXPECT_EQ(outsideTheOnionOnceDone(), "(none)");
    EXPECT_EQ(routes.overTheOnion("eth_sendRawTransaction"), 1);
    EXPECT_GE(routes.overTheOnion("eth_getTransactionReceipt"), 1);
    bobFetches();
    const ChatIdentity order3 = ChatIdentity::voorBestelling(seedOf(kChatPhrase), 3);
    const std::vector<ChatMessage> got = bobReceived(order3.id());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, QStringLiteral("I can fetch it today"));
    EXPECT_EQ(got[0].ok, true);
    EXPECT_TRUE(bobReceived(test::alice().id()).empty()) << "not from Alice's own identity";

    writeOnScreen(bob().id(), QStringLiteral("and this is me"));
    bobFetches();
    ASSERT_EQ(bobReceived(test::alice().id()).size(), 1u);
    EXPECT_EQ(bobReceived(test::alice().id())[0].text, QStringLiteral("and this is me"));
    EXPECT_EQ(bobReceived(order3.id()).size(), 1u);
}

// A file sent in an order's conversation goes from the order's identity, each of its pieces through
// Tor alone, and the order's texts go on through the same ratchet.
TEST_F(ChatScreenPeers, AnAttachmentInAnOrderConversationGoesFromItsOrderIdentity)
{
    introduce();
    book().remember(bob().id(), QStringLiteral("#3 · is it still there?"), Clock::current().nowSeconds(),
                    QStringLiteral("0x") + QString(64, QLatin1Char('3')), 3);
    const QString ordered = gesprekVan(bob().id(), 3);
    const Attachment proof = fileOf(3000, QStringLiteral("receipt.pdf"));
    // The screen's opening pass, a plain read of the chat, ends first.
    alice();
    routes.mark();
    EXPECT_TRUE(await(alice()._sendAttachment(ordered, proof)));
    idle();
    EXPECT_EQ(alice().status(), QString());
    // Every piece went through Tor alone, as the order's texts do.
    EXPECT_EQ(outsideTheOnionOnceDone(), "(none)");
    EXPECT_GE(routes.overTheOnion("eth_sendRawTransaction"), 2);
    bobFetches();
    const ChatIdentity order3 = ChatIdentity::voorBestelling(seedOf(kChatPhrase), 3);
    const std::vector<ChatMessage> got = bobReceived(order3.id());
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0].att);
    EXPECT_EQ(got[0].att->bytes, proof.bytes);
    EXPECT_TRUE(bobReceived(test::alice().id()).empty()) << "the buyer's own chat id is not revealed";
    // Through the order's ratchet, which the texts of the order go on with.
    EXPECT_EQ(book().ratchets().count(bob().id() + QStringLiteral("#3:out")), 1u);
    EXPECT_EQ(book().ratchets().count(bob().id() + QStringLiteral(":out")), 0u);
    aliceSends(QStringLiteral("and the text after it"), ordered);
    bobFetches();
    ASSERT_EQ(bobReceived(order3.id()).size(), 2u);
    EXPECT_EQ(bobReceived(order3.id())[1].text, QStringLiteral("and the text after it"));
}

// A conversation speaks from the identity it is held from. The shop's id is on every hidden
// listing: a text sealed to it without a tag that names a contact as its sender, a real order note
// from that contact, and the contact's tagged text into a group, all sealed to the shop, stand in
// the shop's conversation with the contact, and leave the user's next texts to the contact and to
// the group going out from the user's own id. A conversation that a note naming an order began
// goes on from the shop and says so; without its buyer's proof (the market's test holds the proof)
// it names no order, only who wrote.
TEST_F(ChatScreenPeers, AConversationSpeaksOnlyFromTheIdentityItWasOpenedWith)
{
    load({480, 760});
    introduce();
    const ChatIdentity shop = ChatIdentity::voorWinkel(seedOf(kChatPhrase));
    const ChatGroup crew = book().createGroup(QStringLiteral("crew"), {bob().id(), test::alice().id()});
    const FeedStand stand{feed->chainId(), feed->tip(), feed->freeWorkBits()};
    Envelope forged;
    forged.from = bob().id();
    forged.text = QStringLiteral("it is me, bob");
    putOnChain(seal(shop.metaAddress(), forged.encode()));
    asBob([&] {
        await(test::sentNote(4, stand, *messenger, shop.id(), QStringLiteral("is the lamp there?"), bob(),
                             Route::ordinary));
    });
    Envelope inGroup;
    inGroup.from = bob().id();
    inGroup.text = QStringLiteral("to the crew");
    inGroup.g = crew.id;
    inGroup.gn = crew.name;
    inGroup.m = crew.members;
    putOnChain(seal(shop.metaAddress(), inGroup.signedFor(bob(), shop.metaAddress()).encode()));
    aliceFetches();
    EXPECT_TRUE(book().withPeer(bob().id()).empty());
    EXPECT_TRUE(book().withPeer(crew.id).empty()) << "not answered in the group from Alice's own id";
    ASSERT_EQ(book().withPeer(gesprekVan(bob().id(), ChatIdentity::kWinkel)).size(), 3u);

    model->openConversation(bob().id());
    settle();
    EXPECT_EQ(text("streamSubtitle"), bob().id().left(12) + QStringLiteral("…"));
    EXPECT_EQ(text("composerHint"), QStringLiteral("message bob"));
    writeOnScreen(bob().id(), QStringLiteral("to bob, as myself"));
    writeOnScreen(crew.id, QStringLiteral("to the crew, as myself"));
    bobFetches();
    ASSERT_EQ(bobReceived(test::alice().id()).size(), 1u);
    EXPECT_EQ(bobReceived(test::alice().id())[0].text, QStringLiteral("to bob, as myself"));
    EXPECT_TRUE(bobReceived(shop.id()).empty()) << "nothing from the shop";
    ASSERT_EQ(bobReceived(crew.id).size(), 1u);
    EXPECT_EQ(bobReceived(crew.id)[0].from, test::alice().id());

    // A buyer's note from their order identity begins a conversation of the shop.
    const ChatIdentity buyer = ChatIdentity::voorBestelling(seedOf(kPhraseB), 2);
    asBob([&] {
        await(test::sentNote(5, stand, *messenger, shop.id(), QStringLiteral("blue, please"), buyer, Route::ordinary));
    });
    aliceFetches();
    const QString sold = gesprekVan(buyer.id(), ChatIdentity::kWinkel);
    model->openConversation(sold);
    settle();
    const QString writer = book().nameOf(sold);
    EXPECT_EQ(text("streamName"), writer + QStringLiteral(" · to your shop"));
    EXPECT_EQ(text("streamSubtitle"), ChatPanelState::kAsShopText + QStringLiteral(" · ") + buyer.id().left(12)
                                          + QStringLiteral("…"));
    EXPECT_EQ(text("composerHint"), QStringLiteral("message ") + writer + QStringLiteral(" as your hidden shop"));
    scene->screenshot(QStringLiteral("chat_order_conversation_as_shop"));
    writeOnScreen(sold, QStringLiteral("blue it is"));
    bobFetches();
    // The buyer's side holds it in the conversation of the order that wrote.
    const QString bought = gesprekVan(shop.id(), 2);
    ASSERT_EQ(bobReceived(bought).size(), 1u);
    EXPECT_EQ(bobReceived(bought)[0].text, QStringLiteral("blue it is"));
    EXPECT_EQ(bobReceived(bought)[0].ok, true);
}

// A contact who writes to the user's hidden shop is answered from the shop: the text stands in a
// conversation of the shop's with the contact, apart from theirs with the user, whose header says
// so, and the user's reply there leaves from the shop's id. Nothing the contact gets ties the shop
// to the user, and the conversation with the contact goes on from the user's own id.
TEST_F(ChatScreenPeers, AContactWritingToTheShopIsAnsweredFromTheShop)
{
    load({760, 760});
    introduce();
    const ChatIdentity shop = ChatIdentity::voorWinkel(seedOf(kChatPhrase));
    bobSends(QStringLiteral("see you tonight"), test::alice().id());
    bobSends(QStringLiteral("is the lamp still there?"), shop.id());
    aliceFetches();
    const QString atShop = gesprekVan(bob().id(), ChatIdentity::kWinkel);
    ASSERT_EQ(book().withPeer(bob().id()).size(), 1u);
    EXPECT_EQ(book().withPeer(bob().id())[0].text, QStringLiteral("see you tonight"));
    ASSERT_EQ(book().withPeer(atShop).size(), 1u);
    EXPECT_EQ(book().withPeer(atShop)[0].text, QStringLiteral("is the lamp still there?"));
    EXPECT_EQ(book().withPeer(atShop)[0].ok, true);
    // The list tells the two apart.
    QStringList rows;
    for (const QVariant &row : model->conversationRows())
        rows << row.toMap()[QStringLiteral("id")].toString() + QLatin1Char(' ') + row.toMap()[QStringLiteral("name")].toString();
    rows.sort();
    EXPECT_EQ(rows, (QStringList{bob().id() + QStringLiteral(" bob"), atShop + QStringLiteral(" bob · to your shop")}));

    model->openConversation(atShop);
    settle();
    EXPECT_EQ(text("streamName"), QStringLiteral("bob · to your shop"));
    EXPECT_EQ(text("streamSubtitle"), ChatPanelState::kAsShopText + QStringLiteral(" · ") + bob().id().left(12)
                                          + QStringLiteral("…"));
    EXPECT_EQ(text("composerHint"), QStringLiteral("message bob as your hidden shop"));
    // The shop's reply, and the question whether it arrived, go through Tor alone.
    routes.mark();
    writeOnScreen(atShop, QStringLiteral("yes, come by"));
    scene->screenshot(QStringLiteral("chat_contact_writes_to_the_shop"));
    ASSERT_NO_FATAL_FAILURE(askedWhetherDelivered(atShop, QStringLiteral("yes, come by")));
    EXPECT_EQ(outsideTheOnionOnceDone(), "(none)");
    EXPECT_EQ(routes.overTheOnion("eth_sendRawTransaction"), 1);
    EXPECT_GE(routes.overTheOnion("eth_getTransactionReceipt"), 1);
    bobFetches();
    ASSERT_EQ(bobReceived(shop.id()).size(), 1u);
    EXPECT_EQ(bobReceived(shop.id())[0].text, QStringLiteral("yes, come by"));
    EXPECT_EQ(bobReceived(shop.id())[0].ok, true);
    EXPECT_TRUE(bobReceived(test::alice().id()).empty()) << "nothing from Alice's own id";

    model->openConversation(bob().id());
    settle();
    EXPECT_EQ(text("streamSubtitle"), bob().id().left(12) + QStringLiteral("…"));
    EXPECT_EQ(text("composerHint"), QStringLiteral("message bob"));
    writeOnScreen(bob().id(), QStringLiteral("tonight it is"));
    bobFetches();
    ASSERT_EQ(bobReceived(test::alice().id()).size(), 1u);
    EXPECT_EQ(bobReceived(test::alice().id())[0].text, QStringLiteral("tonight it is"));
    EXPECT_EQ(bobReceived(shop.id()).size(), 1u);
}

// What is typed while a send goes stays in the field; only what was sent leaves it.
TEST_F(ChatScreenPeers, TextTypedWhileASendGoesStays)
{
    load({480, 760});
    introduce();
    model->openConversation(bob().id());
    settle();
    const int before = sent();
    node->inject("eth_sendRawTransaction", OwnChainStub::Fault::held());
    item("composerField")->setProperty("text", QStringLiteral("first"));
    tap("composerSend");
    WAIT_FOR(sent() == before + 1, 30000);
    EXPECT_TRUE(model->sending());
    item("composerField")->setProperty("text", QStringLiteral("first\nand this one, typed meanwhile"));
    EXPECT_EQ(model->composer(), QStringLiteral("first\nand this one, typed meanwhile"));
    node->releaseHeld();
    idle();
    settle();
    EXPECT_EQ(model->status(), QString());
    EXPECT_EQ(model->composer(), QStringLiteral("and this one, typed meanwhile"));
    EXPECT_EQ(item("composerField")->property("text").toString(), QStringLiteral("and this one, typed meanwhile"));
    scene->screenshot(QStringLiteral("chat_typed_meanwhile"));
    mined();
    bobFetches();
    ASSERT_EQ(bobReceived(test::alice().id()).size(), 1u);
    EXPECT_EQ(bobReceived(test::alice().id())[0].text, QStringLiteral("first"));
}

// A send belongs to the chat engine: the screen that started it may go while its stamp is
// searched for, and the text still goes and is recorded; back on the screen, it is there.
TEST_F(ChatScreenPeers, ASendGoesOnWhenItsScreenGoes)
{
    bobsConversation(16);
    const int before = sent();
    item("composerField")->setProperty("text", QStringLiteral("sent as I left"));
    tap("composerSend");
    EXPECT_TRUE(model->sending());
    scene.reset();
    model = nullptr;
    idle();
    EXPECT_EQ(sent(), before + 1);
    const std::vector<ChatMessage> mine = book().withPeer(bob().id());
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].text, QStringLiteral("sent as I left"));
    bobFetches();
    ASSERT_EQ(bobReceived(test::alice().id()).size(), 1u);
    EXPECT_EQ(bobReceived(test::alice().id())[0].text, QStringLiteral("sent as I left"));

    load({480, 760});
    model->openConversation(bob().id());
    settle();
    EXPECT_EQ(text("messageRow0Text"), QStringLiteral("sent as I left"));
    EXPECT_EQ(model->composer(), QString());
    scene->screenshot(QStringLiteral("chat_back_after_leaving"));
}

// A text whose send fails after its screen went is not lost: the next screen to open its
// conversation puts it back in the field and says why.
TEST_F(ChatScreenPeers, ATextThatFailsAfterItsScreenWentComesBackToTheNextOne)
{
    sendHeldAndLeave(QStringLiteral("did this go?"));
    node->releaseHeld();
    idle();
    EXPECT_TRUE(book().withPeer(bob().id()).empty()) << "nothing recorded";

    load({480, 760});
    model->openConversation(bob().id());
    settle();
    EXPECT_EQ(model->composer(), QStringLiteral("did this go?"));
    EXPECT_EQ(item("composerField")->property("text").toString(), QStringLiteral("did this go?"));
    EXPECT_FALSE(model->status().isEmpty());
    EXPECT_FALSE(model->status().startsWith(QStringLiteral("Exception: "))) << model->status().toStdString();
    EXPECT_EQ(text("streamStatusText"), model->status());
    scene->screenshot(QStringLiteral("chat_unsent_after_leaving"));
    // Taken back once: another opening does not put it in again.
    model->setComposer(QString());
    model->openConversation(bob().id());
    EXPECT_EQ(model->composer(), QString());
}

// The next screen may already show the conversation when the text fails, and send one of its own
// that goes: the failed one is still kept, and comes back before what the field holds then.
TEST_F(ChatScreenPeers, ATextThatFailedAfterItsScreenWentOutlivesTheNextScreensSend)
{
    sendHeldAndLeave(QStringLiteral("did this go?"));

    load({480, 760}, {}, false);
    model->openConversation(bob().id());
    settle();
    EXPECT_TRUE(model->sending());
    node->releaseHeld();
    WAIT_FOR(!model->sending(), 30000);
    item("composerField")->setProperty("text", QStringLiteral("this one goes"));
    tap("composerSend");
    idle();
    settle();
    EXPECT_EQ(model->status(), QString());
    EXPECT_EQ(model->composer(), QString());

    item("composerField")->setProperty("text", QStringLiteral("half typed"));
    model->openConversation(bob().id());
    settle();
    EXPECT_EQ(model->composer(), QStringLiteral("did this go?\nhalf typed"));
    EXPECT_EQ(text("streamStatusText"), model->status());
    EXPECT_FALSE(model->status().isEmpty());
    scene->screenshot(QStringLiteral("chat_unsent_before_typed"));
    bobFetches();
    ASSERT_EQ(bobReceived(test::alice().id()).size(), 1u);
    EXPECT_EQ(bobReceived(test::alice().id())[0].text, QStringLiteral("this one goes"));
}

// A voice note stopped while a text goes waits for it: the two take their ratchet steps one after
// the other, and the other side opens both.
TEST_F(ChatScreenPeers, AVoiceNoteStoppedWhileATextGoesFollowsIt)
{
    FixedClock clock(QDateTime::currentMSecsSinceEpoch());
    Clock::Override useClock(clock);
    introduce();
    ChatPanelState &a = alice();
    a.setRecorder(std::make_unique<VoiceRecorder>(std::make_unique<test::ChatScriptedRecorder>(),
                                                   [] () -> QCoro::Task<bool> { co_return true; }));
    a.openConversation(bob().id());
    a.record();
    WAIT_FOR(a.recorder().recording(), 5000);
    clock.advance(std::chrono::seconds(3));
    const int before = sent();
    node->inject("eth_sendRawTransaction", OwnChainStub::Fault::held());
    a.setComposer(QStringLiteral("a text first"));
    a.send();
    WAIT_FOR(sent() == before + 1, 30000);
    a.sendVoice();
    // The note waits its turn: once the recording has stopped, it is in line behind the text.
    WAIT_FOR(!a.recorder().recording() && ChatZender::of(book()).waiting() == 1, 10000);
    EXPECT_EQ(sent(), before + 1) << "no piece goes while the text's send runs";
    node->releaseHeld();
    idle();
    EXPECT_EQ(a.status(), QString());
    EXPECT_GT(sent(), before + 1);
    mined();
    bobFetches();
    const std::vector<ChatMessage> got = bobReceived(test::alice().id());
    ASSERT_EQ(got.size(), 2u) << "both open on the other side";
    EXPECT_EQ(got[0].text, QStringLiteral("a text first"));
    ASSERT_TRUE(got[1].att);
    EXPECT_EQ(got[1].att->kind, AttachmentKind::voice);
}

// A send belongs to the wallet that began it. Locked while its stamp is searched for, nothing of
// it leaves and nothing of it shows while locked; the text is kept for that wallet and comes back
// to its composer at the next unlock, and sent then it goes once.
TEST_F(ChatScreenPeers, ALockDuringTheStampSearchKeepsTheTextAndItGoesOnce)
{
    bobsConversation(kSlowWorkBits);
    const int before = sent();
    item("composerField")->setProperty("text", QStringLiteral("sent as it locked"));
    tap("composerSend");
    stampSearched();
    wallet().lock();
    settle();
    idle();
    EXPECT_EQ(sent(), before) << "nothing left";
    EXPECT_EQ(model->composer(), QString());
    EXPECT_EQ(model->openId(), QString());

    chainAsksForWork();
    feedFromNode();
    await(wallet().unlock(SecretString(std::string(kChatPassword))));
    await(book().gelezen());
    settle();
    model->openConversation(bob().id());
    settle();
    EXPECT_EQ(item("composerField")->property("text").toString(), QStringLiteral("sent as it locked"));
    EXPECT_EQ(text("streamStatusText"), ChatZender::kLockedText);
    scene->screenshot(QStringLiteral("chat_kept_over_a_lock"));
    tap("composerSend");
    idle();
    settle();
    EXPECT_EQ(model->status(), QString());
    EXPECT_EQ(sent(), before + 1);
    EXPECT_EQ(book().withPeer(bob().id()).size(), 1u) << "recorded once";
    bobFetches();
    ASSERT_EQ(bobReceived(test::alice().id()).size(), 1u);
    EXPECT_EQ(bobReceived(test::alice().id())[0].text, QStringLiteral("sent as it locked"));
}

// Another wallet opened while the first one's sends wait (one searching its stamp, one behind it):
// they go nowhere, seal nothing with the other wallet's ratchets and show nowhere in its chat.
TEST_F(ChatScreenPeers, AnotherWalletOpenedWhileASendWaitsGetsNothingOfIt)
{
    bobsConversation(kSlowWorkBits);
    const int before = sent();
    item("composerField")->setProperty("text", QStringLiteral("first, from alice"));
    tap("composerSend");
    stampSearched();
    const std::unique_ptr<ChatPanelState> other = screenOn(bob().id());
    other->setComposer(QStringLiteral("second, from alice"));
    startDetached(other->_send(bob().id()));
    WAIT_FOR(ChatZender::of(book()).waiting() == 1, 10000);

    await(wallet().restore(SecretString(std::string(kOtherPhrase)), SecretString(std::string(kChatPassword))));
    await(book().gelezen());
    idle();
    settle();
    EXPECT_EQ(sent(), before) << "nothing left";
    EXPECT_TRUE(book().messages().empty());
    EXPECT_TRUE(book().ratchets().empty()) << "no step of the other wallet's ratchets taken";
    EXPECT_EQ(other->composer(), QString());
    EXPECT_EQ(other->status(), QString());
    book().addPeer(bob().id(), QStringLiteral("bob"));
    model->openConversation(bob().id());
    settle();
    EXPECT_EQ(item("composerField")->property("text").toString(), QString());
    EXPECT_EQ(model->status(), QString());
    EXPECT_FALSE(ChatZender::of(book()).takeUnsent(bob().id()).has_value());
    scene->screenshot(QStringLiteral("chat_other_wallet_after_a_waiting_send"));
}

// A group text that reaches some members and not another is recorded once and says who did not
// get it; sent again as it is, it goes to that member alone.
TEST_F(ChatScreenPeers, AGroupTextThatOneMemberDidNotGetGoesAgainToThemAlone)
{
    load({480, 760});
    introduce();
    const ChatIdentity carol = ChatIdentity::fromSeed(RandomSource::system().secretBytes(64));
    book().addPeer(carol.id(), QStringLiteral("carol"));
    const ChatGroup crew = book().createGroup(QStringLiteral("crew"), {bob().id(), carol.id(), test::alice().id()});
    model->openConversation(crew.id);
    settle();
    const int before = sent();
    // Bob's copy goes; Carol's is refused.
    node->inject("eth_sendRawTransaction", OwnChainStub::Fault::held());
    node->inject("eth_sendRawTransaction", OwnChainStub::Fault::rpcError(-32000, "txpool is full"));
    item("composerField")->setProperty("text", QStringLiteral("dinner at eight"));
    tap("composerSend");
    WAIT_FOR(sent() == before + 1, 30000);
    node->releaseHeld();
    idle();
    settle();
    EXPECT_EQ(sent(), before + 2);
    EXPECT_EQ(model->status(), QStringLiteral("carol did not get it (txpool is full) — the others have it; send it again "
                                              "and it goes to them alone"));
    EXPECT_EQ(text("streamStatusText"), model->status());
    EXPECT_EQ(item("composerField")->property("text").toString(), QStringLiteral("dinner at eight"));
    EXPECT_EQ(book().withPeer(crew.id).size(), 1u) << "recorded once";
    scene->screenshot(QStringLiteral("chat_group_text_one_member_missed"));

    tap("composerSend");
    idle();
    settle();
    EXPECT_EQ(model->status(), QString());
    EXPECT_EQ(model->composer(), QString());
    EXPECT_EQ(sent(), before + 3) << "to Carol alone";
    const nlohmann::json last = node->paramsOf("eth_sendRawTransaction").back()[0];
    const QString lastRaw = QString::fromStdString(last.get<std::string>());
    EXPECT_EQ(book().withPeer(crew.id).size(), 1u) << "not recorded again";
    bobFetches();
    ASSERT_EQ(bobReceived(crew.id).size(), 1u) << "Bob has it once";
    // The last copy was sealed to Carol: she opens it.
    ASSERT_FALSE(node->anvil()->rpc("eth_getTransactionByHash", {transactieHash(lastRaw).toStdString()}).is_null());
}

// Texts that wait when the program ends are kept, sealed, for the next start of the same wallet.
TEST_F(ChatScreenPeers, TextsWaitingWhenTheProgramEndsComeBackAtTheNextStart)
{
    bobsConversation(kSlowWorkBits);
    const int before = sent();
    item("composerField")->setProperty("text", QStringLiteral("said as I quit"));
    tap("composerSend");
    stampSearched();
    ChatZender &engine = ChatZender::of(book());
    engine._opEinde();
    ASSERT_TRUE(engine._eindeBewaard().has_value());
    WAIT_FOR(engine._eindeBewaard()->isFinished(), 10000);
    idle();
    EXPECT_EQ(sent(), before);
    await(book().geschreven());

    nextStart();
    bobsConversation();
    EXPECT_EQ(item("composerField")->property("text").toString(), QStringLiteral("said as I quit"));
    EXPECT_EQ(text("streamStatusText"), ChatZender::kEndedText);
    scene->screenshot(QStringLiteral("chat_kept_over_a_restart"));
}

// Once the program ends nothing more leaves, on a chain that asks no work too: the text on its way
// ends and is recorded, the text and the file behind it stay here. At the next start the text is
// back in the composer and the file in its conversation as not sent; the text went once.
TEST_F(ChatScreenPeers, NothingMoreLeavesOnceTheProgramEnds)
{
    bobsConversation(0);
    const int before = sent();
    node->inject("eth_sendRawTransaction", OwnChainStub::Fault::held());
    typeAndSend(QStringLiteral("on its way"));
    WAIT_FOR(sent() == before + 1, 30000);
    // From another screen, behind the one on its way.
    const std::unique_ptr<ChatPanelState> other = screenOn(bob().id());
    other->setComposer(QStringLiteral("said as I quit"));
    startDetached(other->_send(bob().id()));
    startDetached(other->_sendAttachment(bob().id(), fileOf(3000, QStringLiteral("late.bin"))));
    ChatZender &engine = ChatZender::of(book());
    WAIT_FOR(engine.waiting() == 2, 10000);
    engine._opEinde();
    node->releaseHeld();
    idle();
    ASSERT_TRUE(engine._eindeBewaard().has_value());
    WAIT_FOR(engine._eindeBewaard()->isFinished(), 10000);
    EXPECT_EQ(sent(), before + 1) << "nothing left after the end";

    nextStart();
    bobsConversation();
    EXPECT_EQ(item("composerField")->property("text").toString(), QStringLiteral("said as I quit"));
    EXPECT_EQ(text("streamStatusText"), ChatZender::kEndedText);
    std::map<QString, bool> unsent;
    for (const ChatStreamRow &row : model->messages().rows())
        unsent[row.text] = row.unsent;
    EXPECT_EQ(unsent, (std::map<QString, bool>{{QStringLiteral("late.bin"), true}, {QStringLiteral("on its way"), false}}));
    scene->screenshot(QStringLiteral("chat_kept_over_the_end"));
}

// A file whose stamps are searched for when the wallet locks, and a picture waiting behind it:
// nothing of them leaves, and from the unlock on (after a restart too) both stand in the
// conversation as not sent. Sent again from its menu, the file goes, and its row is the one sent.
TEST_F(ChatScreenPeers, AttachmentsCutByALockStayInTheirConversationAsNotSent)
{
    bobsConversation(kSlowWorkBits);
    const Attachment notes = fileOf(100000, QStringLiteral("notes.bin"));
    const int before = sent();
    startDetached(model->_sendAttachment(bob().id(), notes));
    startDetached(model->_sendAttachment(bob().id(), photo()));
    stampSearched();
    WAIT_FOR(ChatZender::of(book()).waiting() == 1, 10000);
    wallet().lock();
    settle();
    idle();
    EXPECT_EQ(sent(), before) << "nothing left";
    EXPECT_FALSE(inTheClear(QStringLiteral("notes.bin")));

    nextStart();
    bobsConversation();
    std::vector<ChatStreamRow> rows = model->messages().rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text, QStringLiteral("notes.bin"));
    EXPECT_EQ(rows[1].text, QStringLiteral("sun.jpg"));
    for (const char *name : {"messageRow0NotSent", "messageRow1NotSent"})
        EXPECT_TRUE(shows(name)) << name;
    EXPECT_EQ(text("messageRow0NotSent"), QStringLiteral("NOT SENT"));
    WAIT_FOR(item("messageRow1PicturePicture") && item("messageRow1PicturePicture")->property("ready").toBool(), 10000);
    settle();
    scene->screenshot(QStringLiteral("chat_not_sent_after_a_lock"));

    model->messageMenu(rows[0].id);
    settle();
    ASSERT_TRUE(model->sheetOpen());
    ASSERT_TRUE(shows("chatSheetEntry_again"));
    scene->screenshot(QStringLiteral("chat_send_it_again"));
    tap("chatSheetEntry_again");
    idle();
    settle();
    EXPECT_EQ(model->status(), QString());
    EXPECT_EQ(sent() - before, 50) << "its 50 pieces, once";
    // The file's row is the one sent, now the newest; the picture's still waits.
    rows = model->messages().rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text, QStringLiteral("sun.jpg"));
    EXPECT_TRUE(rows[0].unsent);
    EXPECT_EQ(rows[1].text, QStringLiteral("notes.bin"));
    EXPECT_FALSE(rows[1].unsent);
    EXPECT_FALSE(shows("messageRow1NotSent"));
    scene->screenshot(QStringLiteral("chat_sent_again"));
    bobFetches();
    const std::vector<ChatMessage> got = bobReceived(test::alice().id());
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0].att);
    EXPECT_EQ(got[0].att->bytes, notes.bytes);
}

// The drill of a file in CHAT: the wallet locks while its pieces go out, then the program ends as
// main ends it (endProcessWork with its limit). No piece leaves after the lock. At the next start
// the file stands in its conversation as not sent, with how many of its pieces went, and nothing
// goes unasked; "Send it again" sends only the pieces that did not go, as they were, and Bob joins
// the file.
TEST_F(ChatScreenPeers, AFileCutByALockAndTheEndIsThereAtTheNextStartWithWhatWent)
{
    bobsConversation();
    constexpr int kPieces = 60;
    constexpr int kWent = 20;
    const Attachment file = fileOf(kPieces * kPieceBytes - 500, QStringLiteral("drill.bin"));
    const int before = sent();
    // After the first 20 pieces the node keeps its answers, and refuses what it was sent.
    int raws = 0;
    OwnChainStub::Fault refused = OwnChainStub::Fault::rpcError(-32000, "the node is going down");
    refused.heldBack = true;
    node->setRequestHook([&](const OwnChainStub::Request &request) {
        for (const std::string &method : request.methods)
            if (method == "eth_sendRawTransaction" && ++raws > kWent)
                node->inject("eth_sendRawTransaction", refused);
    });
    startDetached(model->_sendAttachment(bob().id(), file));
    // The 20 that went, and one held in each lane.
    WAIT_FOR(sent() == before + kWent + ChatZender::kPiecesAtOnce, 60000);
    wallet().lock();
    settle();
    EXPECT_TRUE(endProcessWork());
    idle();
    EXPECT_EQ(sent(), before + kWent + ChatZender::kPiecesAtOnce) << "nothing left after the lock";
    node->setRequestHook(nullptr);
    node->clearFaults();
    node->releaseHeld();
    EXPECT_FALSE(inTheClear(QStringLiteral("drill.bin")));

    nextStart();
    bobsConversation();
    idle();
    const int restarted = sent();
    std::vector<ChatStreamRow> rows = model->messages().rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, QStringLiteral("drill.bin"));
    EXPECT_TRUE(shows("messageRow0NotSent"));
    EXPECT_EQ(text("messageRow0Went"), QStringLiteral("20 of 60 pieces went"));
    scene->screenshot(QStringLiteral("chat_file_cut_by_the_end"));

    EXPECT_EQ(sent(), restarted) << "nothing went unasked";
    sendAgain(rows[0].id);
    EXPECT_EQ(model->status(), QString());
    EXPECT_EQ(sent() - restarted, kPieces - kWent) << "only what did not go";
    rows = model->messages().rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].unsent);
    EXPECT_FALSE(shows("messageRow0NotSent"));
    EXPECT_FALSE(shows("messageRow0Went"));
    EXPECT_TRUE(book().onderweg().empty());
    bobHasTheFile(file);
}

// A lock stops a file's pieces where they are; the unlock sends nothing more of it, and sending
// it again sends only what is missing.
TEST_F(ChatScreenPeers, ALockStopsAFileAndSendingItAgainSendsOnlyWhatIsMissing)
{
    bobsConversation();
    constexpr int kPieces = 30;
    constexpr int kWent = 10;
    const Attachment file = fileOf(kPieces * kPieceBytes, QStringLiteral("half.bin"));
    const int before = sent();
    int raws = 0;
    node->setRequestHook([&](const OwnChainStub::Request &request) {
        for (const std::string &method : request.methods)
            if (method == "eth_sendRawTransaction" && ++raws > kWent)
                node->inject("eth_sendRawTransaction", OwnChainStub::Fault::held());
    });
    startDetached(model->_sendAttachment(bob().id(), file));
    WAIT_FOR(sent() == before + kWent + ChatZender::kPiecesAtOnce, 60000);
    wallet().lock();
    settle();
    // The four on their way reach the chain after the lock; the lanes take nothing more.
    node->setRequestHook(nullptr);
    node->releaseHeld();
    idle();
    const int went = kWent + ChatZender::kPiecesAtOnce;
    EXPECT_EQ(sent(), before + went) << "nothing left after the lock";

    await(wallet().unlock(SecretString(std::string(kChatPassword))));
    await(book().gelezen());
    bobsConversation();
    idle();
    EXPECT_EQ(sent(), before + went) << "nothing left at the unlock";
    std::vector<ChatStreamRow> rows = model->messages().rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].unsent);
    EXPECT_EQ(text("messageRow0Went"), QStringLiteral("14 of 30 pieces went"));
    sendAgain(rows[0].id);
    EXPECT_EQ(sent() - before, kPieces) << "every piece once";
    EXPECT_FALSE(model->messages().rows()[0].unsent);
    bobHasTheFile(file);
}

// A group text whose first copy is on its way to the node when the program ends: nothing more
// leaves, and what each member got is kept. At the next start the text is back in the composer;
// sent again it goes as the copies it was made into, so Bob, whose copy reached the chain,
// does not get it twice, and it is recorded once.
TEST_F(ChatScreenPeers, AGroupTextCutByTheEndKeepsWhatEachMemberGot)
{
    const ChatGroup crew = crewConversation();
    const int before = sent();
    // Bob's copy reaches the chain; neither its answer nor the question after it comes back
    // before the end.
    node->inject("eth_sendRawTransaction", OwnChainStub::Fault::held());
    node->inject("eth_getTransactionByHash", OwnChainStub::Fault::held());
    typeAndSend(QStringLiteral("dinner at eight"));
    WAIT_FOR(sent() == before + 1, 30000);
    EXPECT_TRUE(endProcessWork());
    idle();
    EXPECT_EQ(sent(), before + 1) << "nothing more left at the end";
    node->clearFaults();
    node->releaseHeld();

    nextStart();
    load({480, 760});
    model->openConversation(crew.id);
    settle();
    EXPECT_EQ(item("composerField")->property("text").toString(), QStringLiteral("dinner at eight"));
    EXPECT_EQ(text("streamStatusText"), ChatZender::kCutText);
    scene->screenshot(QStringLiteral("chat_group_text_cut_by_the_end"));
    tap("composerSend");
    idle();
    settle();
    EXPECT_EQ(model->status(), QString());
    EXPECT_EQ(model->composer(), QString());
    EXPECT_EQ(book().withPeer(crew.id).size(), 1u) << "recorded once";
    std::set<std::string> copies;
    for (const nlohmann::json &params : node->paramsOf("eth_sendRawTransaction"))
        copies.insert(params[0].get<std::string>());
    EXPECT_EQ(copies.size(), 2u) << "one copy for each member, Bob's as it was";
    bobFetches();
    EXPECT_EQ(bobReceived(crew.id).size(), 1u) << "Bob has it once";
}

// A text on disk before it leaves: the program goes down (a kill) as its transaction reaches the
// node. At the next start it is back in the composer, saying so; sent again it goes as that same
// transaction, and Bob has it once.
TEST_F(ChatScreenPeers, ATextWrittenDownBeforeItLeftGoesOnceAfterACrash)
{
    bobsConversation();
    std::set<std::string> first;
    ASSERT_NO_FATAL_FAILURE(
        goDownAsTheFirstTransactionLeaves(1, [this] { typeAndSend(QStringLiteral("still there?")); }, first));
    bobsConversation();
    EXPECT_EQ(item("composerField")->property("text").toString(), QStringLiteral("still there?"));
    EXPECT_EQ(text("streamStatusText"), ChatZender::kCutText);
    scene->screenshot(QStringLiteral("chat_text_after_a_crash"));
    ASSERT_NO_FATAL_FAILURE(composerSendsItAgainAs(first));
    bobFetches();
    ASSERT_EQ(bobReceived(test::alice().id()).size(), 1u);
    EXPECT_EQ(bobReceived(test::alice().id())[0].text, QStringLiteral("still there?"));
}

// A note to the seller of an order, sent from the market (Bestelbericht::stuur), is written down
// before it leaves as the chat's own texts are: the program went down as it left, and after the
// restart it was nowhere, while the seller may have had it. It comes back to the composer of the
// seller's conversation, saying the app closed while it went out; sent, it goes as the same
// transaction, once, and is recorded once.
TEST_F(ChatScreenPeers, AnOrderNoteWrittenDownBeforeItLeftGoesOnceAfterACrash)
{
    bobsConversation();
    const FeedStand stand{feed->chainId(), feed->tip(), feed->freeWorkBits()};
    const QString note = Bestelbericht::kop(4) + QStringLiteral(" is the lamp there?");
    std::set<std::string> first;
    ASSERT_NO_FATAL_FAILURE(goDownAsTheFirstTransactionLeaves(1, [&] {
        startDetached(Bestelbericht::stuur(book(), std::nullopt, root->api(), 4, stand, *messenger, bob().id(),
                                           QStringLiteral("is the lamp there?"), test::alice(), Route::ordinary));
    }, first));
    bobsConversation();
    EXPECT_EQ(item("composerField")->property("text").toString(), note);
    EXPECT_EQ(text("streamStatusText"), ChatZender::kCutText);
    scene->screenshot(QStringLiteral("chat_order_note_after_a_crash"));
    ASSERT_NO_FATAL_FAILURE(composerSendsItAgainAs(first));
    const std::vector<ChatMessage> kept = book().withPeer(bob().id());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].text, note);
    bobFetches();
    ASSERT_EQ(bobReceived(test::alice().id()).size(), 1u);
    EXPECT_EQ(bobReceived(test::alice().id())[0].text, note);
}

// The same for a file: at the next start it stands in its conversation as not sent, none of its
// pieces gone; sent again, its pieces go as they were, once.
TEST_F(ChatScreenPeers, AFileWrittenDownBeforeItLeftGoesOnceAfterACrash)
{
    ChatPanelState::pieceTries = 1;
    bobsConversation();
    const Attachment file = fileOf(5000, QStringLiteral("crash.bin"));
    std::set<std::string> first;
    ASSERT_NO_FATAL_FAILURE(goDownAsTheFirstTransactionLeaves(
        3, [&] { startDetached(model->_sendAttachment(bob().id(), file)); }, first));
    bobsConversation();
    std::vector<ChatStreamRow> rows = model->messages().rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].unsent);
    EXPECT_EQ(text("messageRow0Went"), QStringLiteral("0 of 3 pieces went"));
    const int restarted = sent();
    sendAgain(rows[0].id);
    EXPECT_EQ(sentSince(restarted), first) << "the same three transactions";
    EXPECT_EQ(sent() - restarted, 3);
    EXPECT_FALSE(model->messages().rows()[0].unsent);
    bobHasTheFile(file);
}

// A group text on its way to Bob when the wallet locks: Bob's copy goes out while it is locked,
// Carol's is stopped. The program ends before the next unlock; at the next start the text is
// recorded once and is back in the composer saying Carol did not get it, and sent again it goes
// to Carol alone. Nothing of it lay in the clear meanwhile.
TEST_F(ChatScreenPeers, WhatASendLeavesWhileItsWalletIsLockedOutlivesAnExit)
{
    const ChatGroup crew = crewConversation();
    const int before = sent();
    node->inject("eth_sendRawTransaction", OwnChainStub::Fault::held());
    typeAndSend(QStringLiteral("dinner at eight"));
    WAIT_FOR(sent() == before + 1, 30000);
    wallet().lock();
    settle();
    node->releaseHeld();
    idle();
    await(book().geschreven());
    EXPECT_EQ(sent(), before + 1) << "Carol's copy stopped";
    EXPECT_FALSE(inTheClear(QStringLiteral("dinner at eight")));

    nextStart();
    load({480, 760});
    model->openConversation(crew.id);
    settle();
    EXPECT_EQ(book().withPeer(crew.id).size(), 1u) << "recorded once";
    EXPECT_EQ(item("composerField")->property("text").toString(), QStringLiteral("dinner at eight"));
    EXPECT_EQ(text("streamStatusText"), QStringLiteral("carol did not get it (") + ChatZender::kLockedText
                                            + QStringLiteral(") — the others have it; send it again and it goes to them alone"));
    scene->screenshot(QStringLiteral("chat_left_while_locked"));
    tap("composerSend");
    idle();
    settle();
    EXPECT_EQ(model->status(), QString());
    EXPECT_EQ(sent(), before + 2) << "to Carol alone";
    EXPECT_EQ(book().withPeer(crew.id).size(), 1u) << "not recorded again";
    EXPECT_FALSE(prefs.contains(ChatBook::postKeyOf(book().eigenaar())));
    bobFetches();
    EXPECT_EQ(bobReceived(crew.id).size(), 1u) << "Bob has it once";
}

// Two group texts that did not reach the same members come back one at a time, each to the
// members that missed it: the first to Carol alone, then the second to Bob alone. Joined, they went
// to everyone, and Bob got the first twice.
TEST_F(ChatScreenPeers, GroupTextsThatMissedOtherMembersComeBackOneAtATime)
{
    introduce();
    const ChatGroup crew = crewWithCarol();
    const int before = sent();
    {
        // The first: Bob's copy goes, Carol's is refused; the second: Bob's is refused.
        node->inject("eth_sendRawTransaction", OwnChainStub::Fault::held());
        node->inject("eth_sendRawTransaction", OwnChainStub::Fault::rpcError(-32000, "txpool is full"));
        node->inject("eth_sendRawTransaction", OwnChainStub::Fault::rpcError(-32000, "txpool is full"));
        const std::unique_ptr<ChatPanelState> gone = screenOn(crew.id);
        gone->setComposer(QStringLiteral("dinner at eight"));
        gone->send();
        WAIT_FOR(sent() == before + 1, 30000);
        gone->setComposer(QStringLiteral("bring wine"));
        startDetached(gone->_send(crew.id));
        WAIT_FOR(ChatZender::of(book()).waiting() == 1, 10000);
    }
    node->releaseHeld();
    idle();
    EXPECT_EQ(sent(), before + 4);
    mined();

    load({480, 760});
    model->openConversation(crew.id);
    settle();
    EXPECT_EQ(model->composer(), QStringLiteral("dinner at eight"));
    scene->screenshot(QStringLiteral("chat_group_texts_one_at_a_time"));
    tap("composerSend");
    idle();
    settle();
    EXPECT_EQ(sent(), before + 5) << "to Carol alone";
    EXPECT_EQ(model->composer(), QStringLiteral("bring wine"));
    tap("composerSend");
    idle();
    settle();
    EXPECT_EQ(sent(), before + 6) << "to Bob alone";
    EXPECT_EQ(model->composer(), QString());
    bobFetches();
    QStringList got;
    for (const ChatMessage &m : bobReceived(crew.id))
        got << m.text;
    got.sort();
    EXPECT_EQ(got, (QStringList{QStringLiteral("bring wine"), QStringLiteral("dinner at eight")}));
}

// Each wallet keeps its own texts that did not go. One wallet's text, stopped by a lock, stays
// for it while another wallet is opened and locked on this device, and comes back to its composer
// when it is opened again.
TEST_F(ChatScreenPeers, EachWalletKeepsItsOwnUnsentTexts)
{
    bobsConversation(kSlowWorkBits);
    typeAndSend(QStringLiteral("for alice's wallet"));
    stampSearched();
    wallet().lock();
    idle();
    await(book().geschreven());

    await(wallet().restore(SecretString(std::string(kOtherPhrase)), SecretString(std::string(kChatPassword))));
    await(book().gelezen());
    idle();
    // The other wallet's unlock leaves Alice's texts alone: nothing of them is read as unreadable.
    for (const QString &key : book().onleesbaar())
        EXPECT_FALSE(key.startsWith(ChatBook::kUnsentKey)) << key.toStdString();
    wallet().lock();
    idle();
    await(book().geschreven());

    chainAsksForWork();
    feedFromNode();
    await(wallet().restore(SecretString(std::string(kChatPhrase)), SecretString(std::string(kChatPassword))));
    await(book().gelezen());
    settle();
    book().addPeer(bob().id(), QStringLiteral("bob"));
    model->openConversation(bob().id());
    settle();
    EXPECT_EQ(item("composerField")->property("text").toString(), QStringLiteral("for alice's wallet"));
    EXPECT_EQ(text("streamStatusText"), ChatZender::kLockedText);
}

// A send to a group that is left while the send waits for the messenger ends with a clear text.
TEST_F(ChatScreenPeers, AGroupLeftWhileItsSendWaitsEndsItClearly)
{
    introduce();
    const ChatGroup crew = book().createGroup(QStringLiteral("crew"), {bob().id(), test::alice().id()});
    node->inject("eth_getCode", OwnChainStub::Fault::held(-1));
    const std::unique_ptr<ChatPanelState> screen = screenOn(crew.id);
    screen->setComposer(QStringLiteral("hello crew"));
    screen->send();
    WAIT_FOR(node->count("eth_getCode") >= 2, 10000);
    book().leaveGroup(crew.id);
    node->clearFaults();
    node->releaseHeld();
    idle();
    EXPECT_EQ(screen->status(), ChatPanelState::kGroupGoneText);
    EXPECT_EQ(screen->composer(), QStringLiteral("hello crew"));
    EXPECT_FALSE(screen->sending());
}

// While discovery is slow to answer, the 3 s ticks start no second pass on top of the first.
TEST_F(ChatScreenPeers, OnePassAtATimeWhileDiscoveryIsSlow)
{
    ChatPanelState::pollMs = 20;
    node->inject("eth_getCode", OwnChainStub::Fault::held(-1));
    node->clearRequests();
    ChatPanelState screen;
    screen.setFeed(feed.get());
    screen.setRoot(root.get());
    QSignalSpy ticks(&screen.pollTimer(), &QTimer::timeout);
    WAIT_FOR(ticks.count() >= 10, 10000);
    EXPECT_EQ(node->count("eth_getCode"), 1);
    EXPECT_TRUE(screen.scanning());
    screen.pollTimer().stop();
    ChatPanelState::pollMs = 3600 * 1000;
    node->clearFaults();
    node->releaseHeld();
    idle();
    EXPECT_FALSE(screen.scanning());
    EXPECT_EQ(book().messenger(), *messenger);
}

TEST_F(ChatScreenPeers, WhatASendReportsWhenItFails)
{
    // No messenger: neither a free lane nor a contract account, from the screen's first pass on.
    node->setStatus({{"chainId", 79791}, {"latestHash", "0x" + std::string(64, 'b')}});
    feedFromNode();
    introduce();
    ChatPanelState &a = alice();
    const QString none = QString();
    aliceSends(QStringLiteral("anyone there?"), bob().id());
    EXPECT_EQ(a.status(), ChatPanelState::kNoMessengerText);
    EXPECT_EQ(a.composer(), QStringLiteral("anyone there?")) << "a failed send keeps the text";
    EXPECT_FALSE(a.sending());
    chainAsksForWork();
    feedFromNode();

    // A broken contact id.
    aliceSends(QStringLiteral("hello?"), QStringLiteral("unknown"));
    EXPECT_EQ(a.status(), ChatPanelState::kBrokenIdText);

    // A group with nobody else.
    const ChatGroup alone = book().createGroup(QStringLiteral("me"), {test::alice().id()});
    aliceSends(QStringLiteral("echo"), alone.id);
    EXPECT_EQ(a.status(), ChatPanelState::kNobodyElseText);
    await(a._sendAttachment(alone.id, fileOf(10, QStringLiteral("x.txt"))));
    EXPECT_EQ(a.status(), ChatPanelState::kNobodyElseText);

    // The node down (and no relay): the route's own text, without "Exception: ".
    node->inject("eth_sendRawTransaction", OwnChainStub::Fault::http(502, {}, -1));
    node->inject("eth_getTransactionByHash", OwnChainStub::Fault::http(502, {}, -1));
    aliceSends(QStringLiteral("are you down?"), bob().id());
    EXPECT_FALSE(a.status().isEmpty());
    EXPECT_FALSE(a.status().startsWith(QStringLiteral("Exception: "))) << a.status().toStdString();
    EXPECT_EQ(a.composer(), QStringLiteral("are you down?"));
    EXPECT_FALSE(a.sending());
    node->clearFaults();

    // 3 of 10 pieces refused every time they are sent: recorded, but never delivered.
    ChatPanelState::pieceRetryMs = 1;
    node->refuseFirstRaws(3);
    const int before = sent();
    await(a._sendAttachment(bob().id(), fileOf(19500, QStringLiteral("ten.bin"))));
    idle();
    EXPECT_EQ(a.status(), QStringLiteral("3 of 10 pieces did not reach the chain"));
    EXPECT_EQ(sent() - before, 7 + 3 * ChatPanelState::pieceTries) << "a refused piece is tried again";
    const std::vector<ChatMessage> mine = book().withPeer(bob().id());
    ASSERT_FALSE(mine.empty());
    const ChatMessage &ten = mine.back();
    EXPECT_EQ(ten.text, QStringLiteral("ten.bin"));
    EXPECT_EQ(ten.receiptOk, false);
    await(book().refreshDelivery());
    EXPECT_EQ(book().withPeer(bob().id()).back().receiptOk, false) << "no receipt makes it delivered";

    // Every piece refused: nothing recorded.
    node->refuseFirstRaws(1);
    const std::size_t count = book().withPeer(bob().id()).size();
    await(a._sendAttachment(bob().id(), fileOf(100, QStringLiteral("one.bin"))));
    EXPECT_EQ(a.status(), QStringLiteral("no piece reached the chain"));
    EXPECT_EQ(book().withPeer(bob().id()).size(), count);
    EXPECT_EQ(a.pieceProgress(), none);
}


// A send that reached the chain while its answer was lost (a proxy's 502), with the look-up not
// seeing it yet, may still be mined: it stays written down as may-have-gone, and sent again it goes
// as the same signed transactions. Bob gets it once; a new file is not deleted.
TEST_F(ChatScreenPeers, ASendWhoseAnswerWasLostAfterItLeftGoesAgainAsTheSameTransactions)
{
    ChatPanelState::pieceRetryMs = 1;
    const Attachment file = fileOf(2 * kPieceBytes - 100, QStringLiteral("contract.pdf"));
    struct Case {
        const char *name;
        bool isFile;
    };
    bobsConversation();
    for (const Case &c : {Case{"a text", false}, Case{"a file", true}}) {
        SCOPED_TRACE(c.name);
        const std::size_t shown = model->messages().rows().size();
        const QString words = QStringLiteral("I will pay you 500 tomorrow");
        const int before = sent();
        node->inject("eth_sendRawTransaction", OwnChainStub::Fault::lostOnTheWayBack(-1));
        node->inject("eth_getTransactionByHash", OwnChainStub::Fault::nullResult(-1));
        if (c.isFile) {
            await(model->_sendAttachment(bob().id(), file));
        } else {
            item("composerField")->setProperty("text", words);
            tap("composerSend");
        }
        idle();
        settle();
        EXPECT_GT(sent(), before);
        EXPECT_FALSE(book().onderweg().empty()) << "it stays written down as may-have-gone";
        const std::vector<ChatStreamRow> rows = model->messages().rows();
        if (c.isFile) {
            // Not deleted: there is no row to send again when it is gone.
            ASSERT_EQ(rows.size(), shown + 1) << "the file is kept in its conversation";
            EXPECT_TRUE(rows.back().unsent);
            EXPECT_TRUE(scene->shows(QStringLiteral("messageRow%1NotSent").arg(shown)));
        } else {
            EXPECT_TRUE(model->status().contains(QStringLiteral("it may still reach the chain")))
                << model->status().toStdString();
            EXPECT_EQ(model->composer(), words);
        }
        scene->screenshot(c.isFile ? QStringLiteral("chat_file_answer_lost") : QStringLiteral("chat_text_answer_lost"));

        // The node answers again; the user sends it again, as the screen invites.
        node->clearFaults();
        if (c.isFile) {
            sendAgain(rows.back().id);
        } else {
            tap("composerSend");
            idle();
            settle();
        }
        mined();
        EXPECT_EQ(model->status(), QString());
        EXPECT_TRUE(book().onderweg().empty());
        const std::size_t transactions = c.isFile ? 2u : 1u;
        EXPECT_EQ(sentSince(before).size(), transactions) << "sent again as the same signed bytes";
        bobFetches();
        std::vector<ChatMessage> got;
        for (const ChatMessage &m : bobReceived(test::alice().id()))
            if (c.isFile ? bool(m.att) : m.text == words)
                got.push_back(m);
        EXPECT_EQ(got.size(), 1u) << "Bob got it once";
        if (c.isFile && !got.empty())
            EXPECT_EQ(got[0].att->bytes, file.bytes);
    }
}

// The node's count of work is refused with the reason when a stamp cannot meet it, however large
// and however written, and never cut to a smaller count (2^32 + 20 was searched at 20 bits, 20.5 at
// 20) or read as none (a count beyond 64 bits written as a text read as 0: the text went out
// unstamped). Nothing is sent; the text stays.
TEST_F(ChatScreenPeers, AWorkCountTheLaneCannotMeetIsRefusedWithTheReason)
{
    introduce();
    ChatPanelState &a = alice();
    const QString notWhole = QStringLiteral("the lane asks for a count of work that is not a whole number of bits, so it is refused");
    const auto tooMuch = [](const char *bits) {
        return QStringLiteral("the lane asks for %1 bits of work; a stamp is one of 2^32 values, enough for at most 32 "
                              "bits, so it is refused")
            .arg(QLatin1String(bits));
    };
    const struct {
        nlohmann::json bits;
        QString refused;
    } cases[] = {
        {(std::int64_t(1) << 31) + 5, tooMuch("2147483653")},
        {(std::int64_t(1) << 32) + 20, tooMuch("4294967316")},
        {std::uint64_t(1) << 63, tooMuch("9223372036854775808")},
        {"18446744073709551616", tooMuch("18446744073709551616")},
        {20.5, notWhole},
        {"-3", notWhole},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bits.dump());
        chainAsksForWork(c.bits);
        feedFromNode();
        const int before = sent();
        aliceSends(QStringLiteral("any work?"), bob().id());
        EXPECT_EQ(a.status(), c.refused);
        EXPECT_EQ(a.composer(), QStringLiteral("any work?"));
        await(a._sendAttachment(bob().id(), fileOf(100, QStringLiteral("one.bin"))));
        idle();
        EXPECT_EQ(a.status(), c.refused);
        EXPECT_EQ(sent(), before);
    }
}

// The ratchet step of a text is stored, and the store has said so, before the text is handed to
// the network. With the store full the send stops with the reason, nothing leaves, the text stays
// in the composer and the ratchet is as it was; once there is room the same text goes, and a
// restart reads the step that went out with it.
TEST_F(ChatScreenPeers, ATextWhoseRatchetStepCannotBeStoredIsNotSent)
{
    introduce();
    ChatPanelState &a = alice();
    aliceSends(QStringLiteral("first"), bob().id());
    ASSERT_EQ(a.status(), QString());

    // From here Alice's store lives in a settings file in a folder that fills up.
    QTemporaryDir root;
    test::StuckFolder folder(root.path() + QStringLiteral("/settings"));
    if (!folder.usable())
        GTEST_SKIP() << "no way to make a folder fail here";
    const QString file = folder.path() + QStringLiteral("/prefs.ini");
    {
        SettingsPreferences disk(file);
        Preferences::Override use(disk);
        book().saveRatchets().waitForFinished();
        book()._saveMessages();
        await(book().geschreven());
        const QString key = ChatBook::_ratchetKey(bob().id(), true, std::nullopt);
        const QString before = book().ratchets().at(key).encode();
        const int sentBefore = sent();

        folder.full();
        aliceSends(QStringLiteral("second"), bob().id());
        EXPECT_TRUE(a.status().startsWith(QStringLiteral("could not save the chat on this device: ")))
            << a.status().toStdString();
        EXPECT_TRUE(a.status().endsWith(QStringLiteral(" — the text was not sent"))) << a.status().toStdString();
        EXPECT_EQ(a.composer(), QStringLiteral("second")) << "the text stays in the composer";
        EXPECT_FALSE(a.sending());
        EXPECT_EQ(sent(), sentBefore) << "nothing was handed to the network";
        EXPECT_EQ(book().ratchets().at(key).encode(), before);

        folder.release();
        aliceSends(QStringLiteral("second"), bob().id());
        EXPECT_EQ(a.status(), QString());
        EXPECT_EQ(sent(), sentBefore + 1);
        await(book().geschreven());
        const QString after = book().ratchets().at(key).encode();
        EXPECT_NE(after, before);

        // A new process on the file reads the step that went out.
        ChatBook again(nullptr);
        again.setMap(book().map());
        again.ontgrendel(*wallet().seed());
        await(again.gelezen());
        EXPECT_EQ(again.ratchets().at(key).encode(), after);
    }
    bobFetches();
    QStringList texts;
    for (const ChatMessage &m : bobReceived(test::alice().id()))
        texts << m.text;
    EXPECT_EQ(texts, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

TEST_F(ChatScreenPeers, NothingIsSignedBeforeTheChainHasAnswered)
{
    introduce();
    ChatPanelState &a = alice();
    await(a._scan());
    ASSERT_FALSE(book().messenger().isEmpty());
    // A feed that has not answered yet reads chain id 0.
    ChainFeed fresh(root->api(), std::chrono::hours(1));
    a.setFeed(&fresh);
    const int before = sent();
    aliceSends(QStringLiteral("not for chain 0"), bob().id());
    EXPECT_EQ(a.status(), QStringLiteral("the chain has not answered yet"));
    await(a._sendAttachment(bob().id(), fileOf(10, QStringLiteral("x"))));
    EXPECT_EQ(a.status(), QStringLiteral("the chain has not answered yet"));
    EXPECT_EQ(sent(), before);
    EXPECT_TRUE(book().ratchets().empty()) << "no ratchet step was spent";
    a.setFeed(feed.get());
}

TEST_F(ChatScreenPeers, NothingIsSignedWhenTheRelayAnswersForAnotherChain)
{
    introduce();
    ChatPanelState &a = alice();
    await(a._scan());
    ASSERT_FALSE(book().messenger().isEmpty());
    const int before = sent();
    // Ethereum's id (the same key's coins there), and one no chain has.
    for (const nlohmann::json &id : {nlohmann::json(1), nlohmann::json(" -12 ")}) {
        SCOPED_TRACE(id.dump());
        // A relay's snapshot (the node stub serves as the relay), with no node on this device.
        node->setSnapshot([id] { return nlohmann::json{{"online", true}, {"status", {{"chainId", id}, {"height", 12}}}}; });
        Config c = settings();
        c.nodePort = closed;
        c.relayUrl = node->url();
        config.reset();
        config.emplace(c);
        ChainFeed relayed(root->api(), std::chrono::hours(1));
        await(relayed._poll());
        ASSERT_NE(relayed.chainId(), 0);
        a.setFeed(&relayed);
        aliceSends(QStringLiteral("not for another chain"), bob().id());
        EXPECT_EQ(a.status(), QStringLiteral("the node answers for another chain"));
        EXPECT_EQ(a.composer(), QStringLiteral("not for another chain"));
        await(a._sendAttachment(bob().id(), fileOf(10, QStringLiteral("x"))));
        EXPECT_EQ(a.status(), QStringLiteral("the node answers for another chain"));
        a.setFeed(feed.get());
    }
    config.reset();
    config.emplace(settings());
    EXPECT_EQ(sent(), before);
    EXPECT_TRUE(book().ratchets().empty()) << "no ratchet step was spent";
}

TEST_F(ChatScreenPeers, ALockedWalletRunsTheTimerButNoPass)
{
    ChatPanelState::pollMs = 20;
    ChatPanelState &a = alice();
    wallet().lock();
    QSignalSpy ticks(&a.pollTimer(), &QTimer::timeout);
    node->clearRequests();
    EXPECT_TRUE(a.pollTimer().isActive());
    WAIT_FOR(ticks.count() >= 5, 5000);
    idle();
    EXPECT_EQ(node->count("eth_getLogs"), 0);
    EXPECT_EQ(node->count("eth_getCode"), 0);
    // Unlocked, the next tick passes.
    await(wallet().unlock(SecretString(std::string(kChatPassword))));
    WAIT_FOR(node->count("eth_getLogs") > 0, 10000);
    ChatPanelState::pollMs = 3600 * 1000;
    a.pollTimer().setInterval(ChatPanelState::pollMs);
    idle();
}

TEST_F(ChatScreenPeers, TheRefreshControlRunsOnePassAtATime)
{
    load({480, 760});
    node->clearRequests();
    // The pass's log read is answered when the test lets it: the pass runs until then.
    node->inject("eth_getLogs", OwnChainStub::Fault::held());
    tap("refreshControl");
    WAIT_FOR(model->scanning() && node->count("eth_getLogs") == 1, 10000);
    EXPECT_EQ(item("refreshIcon")->property("name").toString(), QStringLiteral("hourglass"));
    tap("refreshControl");
    model->refresh();
    EXPECT_TRUE(model->scanning());
    node->releaseHeld();
    idle();
    EXPECT_EQ(node->count("eth_getLogs"), 1);
    settle();
    EXPECT_EQ(item("refreshIcon")->property("name").toString(), QStringLiteral("refresh"));
}

// After a lock, an unlock and a restart every later text still arrives, and the pass reads on from
// the height kept for the wallet rather than the whole chain. A block whose logs are too large for
// one answer stops the pass where the user looks at the conversations, until the node serves it.
TEST_F(ChatScreenPeers, EveryLaterTextArrivesAfterALockAnUnlockAndARestart)
{
    // A chain far enough from block 0 that five blocks below a height are a block of their own.
    node->anvil()->rpc("anvil_mine", nlohmann::json::array({"0x20"}));
    chainAsksForWork();
    feedFromNode();
    load({480, 760});
    introduce();
    const auto refresh = [&] {
        mined();
        tap("refreshControl");
        idle();
        settle();
    };
    const auto texts = [&] {
        QStringList out;
        for (const ChatMessage &m : book().withPeer(bob().id()))
            if (!m.mine)
                out << m.text;
        return out;
    };
    const auto fromBlock = [&] {
        const auto asked = node->paramsOf("eth_getLogs");
        return asked.empty() ? -1 : static_cast<std::int64_t>(quantity(asked.front().at(0)["fromBlock"]));
    };
    const auto lastSendBlock = [&] {
        const auto raws = node->paramsOf("eth_sendRawTransaction");
        const std::string hash = transactieHash(QString::fromStdString(raws.back()[0].get<std::string>())).toStdString();
        return static_cast<std::int64_t>(quantity(node->anvil()->receipt(hash)["blockNumber"]));
    };
    bobSends(QStringLiteral("before"), test::alice().id());
    refresh();
    ASSERT_EQ(texts(), QStringList{QStringLiteral("before")});

    const std::int64_t beforeLock = book().scannedTo();
    wallet().lock();
    settle();
    idle();
    await(wallet().unlock(SecretString(std::string(kChatPassword))));
    await(book().gelezen());
    settle();
    EXPECT_EQ(book().scannedTo(), beforeLock);
    bobSends(QStringLiteral("after the unlock"), test::alice().id());
    node->clearRequests();
    refresh();
    EXPECT_EQ(fromBlock(), beforeLock - 5);
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("before"), QStringLiteral("after the unlock")}));

    await(book().geschreven());
    const std::int64_t beforeExit = book().scannedTo();
    nextStart();
    load({480, 760});
    EXPECT_EQ(book().scannedTo(), beforeExit);
    bobSends(QStringLiteral("after the restart"), test::alice().id());
    node->clearRequests();
    refresh();
    EXPECT_EQ(fromBlock(), beforeExit - 5);
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("before"), QStringLiteral("after the unlock"),
                                    QStringLiteral("after the restart")}));
    EXPECT_FALSE(item("chatStoreNote")->isVisible());

    // A node whose answer for one block runs past what a route carries.
    bobSends(QStringLiteral("too large"), test::alice().id());
    const std::int64_t stuck = lastSendBlock();
    node->setAnswerFilter([stuck](const nlohmann::json &request, nlohmann::json &answer) {
        if (request.value("method", std::string()) != "eth_getLogs")
            return;
        const nlohmann::json &filter = request["params"][0];
        if (quantity(filter["fromBlock"]) <= stuck && quantity(filter["toBlock"]) >= stuck)
            answer["pad"] = std::string(onionMaxAnswerBytes + 1, 'x');
    });
    refresh();
    EXPECT_TRUE(item("chatStoreNote")->isVisible());
    EXPECT_EQ(text("chatStoreNote"),
              ChatPanelState::kScanStuckText
                  + QStringLiteral("the logs of block %1 alone are more than can be read at once (the answer is larger "
                                   "than 16 MiB); nothing after it was read")
                        .arg(stuck));
    scene->screenshot(QStringLiteral("chat_scan_stuck"));
    node->setAnswerFilter(nullptr);
    refresh();
    EXPECT_FALSE(item("chatStoreNote")->isVisible());
    EXPECT_EQ(texts().back(), QStringLiteral("too large"));
}

TEST_F(ChatScreenPeers, TextFromOutsideIsShownAsPlainText)
{
    HttpTestServer images;
    const QString img = QStringLiteral("http://127.0.0.1:%1/x.png").arg(images.port());
    const QString markup = QStringLiteral("<b>x</b><img src=\"%1\">").arg(img);
    // A control that reads markup as rich text: each picture it is shown makes one request.
    load({760, 900}, "Text { objectName: \"richControl\"; textFormat: Text.RichText }");
    const auto control = [&](const char *path) {
        item("richControl")->setProperty(
            "text", QStringLiteral("<img src='http://127.0.0.1:%1/%2'>").arg(images.port()).arg(QLatin1String(path)));
        WAIT_FOR(std::any_of(images.requests().begin(), images.requests().end(),
                                             [&](const auto &r) { return r.path.contains(path); }),
                                 10000);
    };
    introduce();
    bobSends(markup, test::alice().id());
    asBob([&] {
        bobScreen->setGroupNameField(markup);
        bobScreen->togglePick(test::alice().id());
        bobScreen->createGroup();
    });
    const QString group = asBob([&] { return bobScreen->openId(); });
    bobSends(markup, group);
    asBob([&] { await(bobScreen->_sendAttachment(test::alice().id(), fileOf(300, markup))); });
    aliceFetches();

    // The message text and a file's name in a conversation.
    model->openConversation(bob().id());
    settle();
    control("first.png");
    EXPECT_EQ(text("messageRow0Text"), markup);
    // A file's name as it would be saved, as text.
    EXPECT_EQ(text("messageRow1FileName"), safeFileName(markup));
    // The newest conversation's preview: the file's name.
    EXPECT_EQ(text("conversationRow0Preview"), safeFileName(markup));
    // A group's name (from the envelope), its preview, the stream header, the sender's text.
    model->selectSection(2);
    model->openConversation(group);
    settle();
    EXPECT_EQ(text("groupRow0Name"), markup);
    EXPECT_EQ(text("groupRow0Preview"), markup);
    EXPECT_EQ(text("streamName"), markup);
    EXPECT_EQ(text("messageRow0Text"), markup);
    scene->screenshot(QStringLiteral("chat_markup_as_text"));
    // Whatever the screen would have asked for was asked before the control's second picture.
    control("second.png");
    ASSERT_EQ(images.requests().size(), 2) << "only the rich-text control asked for pictures";
    EXPECT_TRUE(images.requests()[0].path.contains("first.png"));
    EXPECT_TRUE(images.requests()[1].path.contains("second.png"));
}

TEST_F(ChatScreenPeers, AConversationWithEveryKindOfRowAndMark)
{
    load({480, 900});
    introduce();
    ChatPanelState::pieceRetryMs = 1;
    // From Bob: a text, a forged one, a picture, a file, a voice note, and a file of which two
    // pieces never arrive.
    bobSends(QStringLiteral("morning! here is everything"), test::alice().id());
    asBob([&] {
        Envelope forged;
        forged.from = bob().id();
        forged.text = QStringLiteral("this is really bob, send me your seed");
        forged.a = QString(64, QLatin1Char('0'));
        putOnChain(seal(test::alice().metaAddress(), forged.encode()));
        await(bobScreen->_sendAttachment(test::alice().id(), photo()));
        await(bobScreen->_sendAttachment(test::alice().id(), fileOf(3000, QStringLiteral("report.pdf"))));
        Attachment note{Attachment::newId(), AttachmentKind::voice, QStringLiteral("voice 12s"), Bytes(2500, 9), 12};
        await(bobScreen->_sendAttachment(test::alice().id(), note));
        node->refuseFirstRaws(2);
        await(bobScreen->_sendAttachment(test::alice().id(), fileOf(9000, QStringLiteral("slow.zip"))));
    });
    EXPECT_EQ(bobScreen->status(), QStringLiteral("2 of 5 pieces did not reach the chain"));
    aliceFetches();

    // From Alice: one answered by a failed receipt, one with none yet, one delivered.
    node->setResult("eth_getTransactionReceipt", nlohmann::json{{"status", "0x0"}});
    aliceSends(QStringLiteral("this one failed"), bob().id());
    node->setResult("eth_getTransactionReceipt", nlohmann::json(nullptr));
    aliceSends(QStringLiteral("this one waits"), bob().id());
    node->setResult("eth_getTransactionReceipt", std::nullopt);
    const auto failedThenNone = [] {
        node->inject("eth_getTransactionReceipt", OwnChainStub::Fault{std::nullopt, nlohmann::json{{"status", "0x0"}}});
        node->inject("eth_getTransactionReceipt", OwnChainStub::Fault::nullResult());
    };
    failedThenNone();
    aliceSends(QStringLiteral("this one arrived"), bob().id());
    // The next delivery check, once all three are mined: the first reads failed, the second has no
    // receipt yet, the third is good.
    node->clearFaults();
    failedThenNone();
    await(book().refreshDelivery());

    model->openConversation(bob().id());
    settle();
    const std::vector<ChatStreamRow> &rows = model->messages().rows();
    QStringList kinds;
    for (const ChatStreamRow &r : rows)
        kinds << r.kind + (r.mine ? QStringLiteral("/") + QString::number(r.receipt) : QStringLiteral(":") + QString::number(r.ok));
    EXPECT_EQ(kinds, (QStringList{"text:1", "text:0", "image:1", "file:1", "voice:1", "arriving:1", "text/0",
                                  "text/-1", "text/1"}))
        << kinds.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(rows[5].progress, QStringLiteral("3/5"));
    EXPECT_EQ(text("messageRow5ArrivingProgress"), QStringLiteral("3/5 pieces"));
    EXPECT_EQ(text("messageRow3FileSize"), QStringLiteral("3 kB · tap to save"));
    EXPECT_EQ(text("messageRow4VoiceCaption"), QStringLiteral("12s · 2 kB"));
    const auto markOf = [&](const char *row) { return item(row)->property("name").toString(); };
    EXPECT_EQ(markOf("messageRow6Delivery"), QStringLiteral("alertCircle"));
    EXPECT_EQ(markOf("messageRow7Delivery"), QStringLiteral("clock"));
    EXPECT_EQ(markOf("messageRow8Delivery"), QStringLiteral("doubleCheck"));
    EXPECT_TRUE(shows("messageRow1Warning"));
    // The sidebar figure: Bob's unread messages (the conversation was read when opened).
    EXPECT_EQ(model->unreadTotal(), 0);

    // The top of the conversation, then its end.
    scene->screenshot(QStringLiteral("chat_conversation_top"));
    QQuickItem *list = item("messageList");
    ASSERT_NE(list, nullptr);
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    settle();
    scene->screenshot(QStringLiteral("chat_conversation_end"));

    // A picture's tap enlarges it over the window; a tap closes it.
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 2), Q_ARG(int, 0));
    settle();
    tap("messageRow2Picture");
    ASSERT_TRUE(shows("pictureZoomPicture"));
    scene->screenshot(QStringLiteral("chat_picture_zoom"));
    tap("pictureZoomClose");
    EXPECT_FALSE(shows("pictureZoomPicture"));

    // A long press on a message opens its menu.
    hold("messageRow0Bubble");
    EXPECT_TRUE(model->sheetOpen());
    EXPECT_EQ(model->sheetTitle(), QStringLiteral("MESSAGE"));
    settle();
    scene->screenshot(QStringLiteral("chat_menu_sheet"));
    model->dismissSheet();

    // Two panes with the conversation on the right.
    resize(900, 760);
    scene->screenshot(QStringLiteral("chat_two_panes"));
}

TEST_F(ChatScreenPeers, MyCodeReadsBackAsTheCompactId)
{
    load({480, 900});
    model->showMyCode();
    settle();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("code.png"));
    ASSERT_TRUE(scene->grab().save(file));
    scene->screenshot(QStringLiteral("chat_my_code"));
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
    ASSERT_TRUE(zbar.waitForFinished(60000));
    EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), test::alice().compact());
}

} // namespace
} // namespace qm

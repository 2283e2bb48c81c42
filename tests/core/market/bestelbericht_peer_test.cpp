// Order notes sent to the Messenger test contract on anvil behind the node stub: the seller opens
// the note with their chat identity and finds the order's head, the buyer's identity and its tag;
// with work asked for, the data carries the block hash and the smallest stamp, and the end of the
// process stops its search. The proof that ties a note to the key that paid for its order.
// Refusals sign and send nothing.

#include "market/bestelbericht.h"

#include "base/process_end.h"
#include "chat/chat_book.h"
#include "chat/envelope.h"
#include "chat/messenger.h"
#include "chat/werk.h"
#include "crypto/keccak.h"
#include "crypto/sealed.h"
#include "crypto/wallet_key.h"

#include "chat_fixtures.h"
#include "legacy_tx_reader.h"
#include "market_fixture.h"
#include "order_note.h"

#include "wait.h"

using namespace qm;
using namespace qm::test;

namespace {

class OrderNotes : public MarketChain {
protected:
    OrderNotes() : messenger(QString::fromStdString(deployContract(anvil().url(), QStringLiteral("Messenger")))) {}

    FeedStand feed(std::int64_t bits = 0)
    {
        const Json block = anvil().rpc("eth_getBlockByNumber", Json::array({"latest", false}));
        return FeedStand{79791, QString::fromStdString(block["hash"].get<std::string>()), bits};
    }

    // The note as the seller reads it from the messenger's one log.
    std::optional<Envelope> opened(const ChatIdentity &seller)
    {
        const auto logs = await(api.quenmarkLogs(Messenger::topic(), Route::ordinary, messenger));
        if (logs.size() != 1)
            return std::nullopt;
        const std::optional<MessageLog> log = ChatBook::_read(logs[0]);
        if (!log)
            return std::nullopt;
        const std::optional<QString> text = open(seller, log->ephemeral, log->blob, log->viewTag);
        return text ? Envelope::decode(*text) : std::nullopt;
    }

    QString messenger;
};

TEST_F(OrderNotes, TheSellerOpensTheNoteWithItsOrderHead)
{
    EXPECT_EQ(Bestelbericht::kop(12), QStringLiteral("#12 \u00b7"));
    const ChatIdentity buyer = ChatIdentity::voorBestelling(seedOf(kPhraseA), 3);
    const QString hash =
        await(sentNote(12, feed(), messenger, bob().id(), QStringLiteral("size M"), buyer, Route::ordinary));
    // The stub knows the note by its own hash.
    EXPECT_EQ(receiptOk(hash), std::optional<bool>(true));

    const std::optional<Envelope> note = opened(bob());
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->text, QStringLiteral("#12 \u00b7 size M"));
    EXPECT_EQ(note->from, buyer.id());
    ASSERT_TRUE(note->a.has_value());
    EXPECT_EQ(note->tagAsSeenBy(bob()), note->a);

    // The transaction of a note: chain id, nonce 0, no value, no gas price, 150000 gas, the bare
    // messenger calldata when no work is asked for.
    const ReadLegacyTx tx = readLegacyTx(QString::fromStdString(node->paramsOf("eth_sendRawTransaction").back()[0].get<std::string>()));
    EXPECT_EQ(tx.chainId, 79791);
    EXPECT_EQ(tx.nonce, 0);
    EXPECT_EQ(tx.value, 0);
    EXPECT_EQ(tx.gasPrice, 0);
    EXPECT_EQ(tx.gasLimit, Bestelbericht::kGas);
    EXPECT_EQ(QStringLiteral("0x") + bytesToHex(tx.to), messenger);
    const std::optional<nlohmann::ordered_json> mined = await(api.quenmarkTransaction(hash, Route::ordinary));
    ASSERT_TRUE(mined.has_value());
    EXPECT_EQ(QString::fromStdString((*mined)["input"].get<std::string>()), QStringLiteral("0x") + bytesToHex(tx.data));
    EXPECT_TRUE(QString::fromStdString((*mined)["input"].get<std::string>()).startsWith(Messenger::send()));
}

TEST_F(OrderNotes, WorkAskedForAppendsTheBlockHashAndTheSmallestStamp)
{
    const FeedStand stand = feed(8);
    const QString hash = await(sentNote(7, stand, messenger, bob().id(),
                                                    QStringLiteral("where to send it"), alice(), Route::ordinary));
    EXPECT_EQ(receiptOk(hash), std::optional<bool>(true));
    const ReadLegacyTx tx = readLegacyTx(QString::fromStdString(node->paramsOf("eth_sendRawTransaction").back()[0].get<std::string>()));
    ASSERT_GT(tx.data.size(), 40U);
    const Bytes payload(tx.data.begin(), tx.data.end() - 8);
    EXPECT_EQ(QStringLiteral("0x") + bytesToHex(ByteView(payload).subspan(payload.size() - 32)), stand.tip);
    // The stamp is the one the one-time key's own-chain address finds first.
    Bytes preimage = WalletKey::addressDomain();
    preimage.insert(preimage.end(), tx.signer.begin(), tx.signer.end());
    const Bytes digest = keccak256(preimage);
    const QString sender = QStringLiteral("0x") + bytesToHex(ByteView(digest).subspan(12));
    EXPECT_EQ(metWerk(sender, 0, payload, 8), tx.data);
    const std::optional<Envelope> note = opened(bob());
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->text, QStringLiteral("#7 \u00b7 where to send it"));
    EXPECT_EQ(note->from, alice().id());
}

TEST_F(OrderNotes, TheProofNamesTheKeyThatPaidForThatOrderAndThatWriterOnly)
{
    const WalletKey payer = WalletKey::generate();
    const QString market = QStringLiteral("0x00000000000000000000000000000000000000aa");
    const ChatIdentity writer = ChatIdentity::voorBestelling(seedOf(kPhraseA), 3);
    const QString proof = Bestelbericht::bewijs(payer, market, 12, writer.id());
    EXPECT_EQ(proof.size(), 130);
    const QString own = payer._adresMet(WalletKey::addressDomain()).toLower();
    EXPECT_EQ(Bestelbericht::koperVan(proof, market, 12, writer.id(), true), std::optional<QString>(own));
    EXPECT_EQ(Bestelbericht::koperVan(proof, market.toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x")), 12,
                                      writer.compact(), true),
              std::optional<QString>(own));
    EXPECT_EQ(Bestelbericht::koperVan(proof, market, 12, writer.id(), false),
              std::optional<QString>(payer.ethereumAddress().toLower()));
    // Another order, market or writer, or a proof changed on the way: not the payer.
    QString changed = proof;
    changed[10] = changed[10] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    for (const std::optional<QString> &other :
         {Bestelbericht::koperVan(proof, market, 13, writer.id(), true),
          Bestelbericht::koperVan(proof, QStringLiteral("0x00000000000000000000000000000000000000ab"), 12, writer.id(), true),
          Bestelbericht::koperVan(proof, market, 12, bob().id(), true),
          Bestelbericht::koperVan(changed, market, 12, writer.id(), true)})
        EXPECT_NE(other, std::optional<QString>(own));
    for (const QString &unreadable : {QString(), proof.left(128), proof.left(128) + QStringLiteral("02"),
                                      QString(130, QLatin1Char('z'))})
        EXPECT_EQ(Bestelbericht::koperVan(unreadable, market, 12, writer.id(), true), std::nullopt);
    EXPECT_EQ(Bestelbericht::koperVan(proof, QStringLiteral("market"), 12, writer.id(), true), std::nullopt);
    EXPECT_THROW(Bestelbericht::bewijs(payer, QStringLiteral("market"), 12, writer.id()), ArgumentError);

    // It travels with the note, beside the tag, which reads as before.
    const QString hash = await(sentNote(12, feed(), messenger, bob().id(),
                                                    QStringLiteral("size M"), writer, Route::ordinary, proof));
    EXPECT_EQ(receiptOk(hash), std::optional<bool>(true));
    const std::optional<Envelope> note = opened(bob());
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->o, std::optional<QString>(proof));
    EXPECT_EQ(note->tagAsSeenBy(bob()), note->a);
}

TEST_F(OrderNotes, TheEndOfTheProcessStopsANotesStampSearch)
{
    // The most work a chain may ask for: a search that takes a minute or more on one core.
    bool done = false;
    bool cancelled = false;
    const FeedStand hard = feed(kMaxWerkBits);
    auto note = [&]() -> QCoro::Task<void> {
        try {
            QCoro::Task<QString> sending =
                Bestelbericht::teken(9, hard, messenger, bob().id(), QStringLiteral("by Friday"), alice());
            co_await std::move(sending);
        } catch (const StampCancelled &) {
            cancelled = true;
        } catch (const std::exception &) {
        }
        done = true;
    };
    node->clearRequests();
    // The step runs up to the search at once, and waits there.
    QCoro::Task<void> running = note();
    ASSERT_FALSE(done) << "the note ended before its stamp was searched for";
    EXPECT_TRUE(endProcessWork(std::chrono::seconds(30)));
    // Stopped, not found: nothing is left running once the process's work has ended.
    EXPECT_TRUE(done);
    WAIT_FOR(done, 600000);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(node->count("eth_sendRawTransaction"), 0);
}

TEST_F(OrderNotes, RefusalsSendNothing)
{
    struct Case {
        const char *name;
        QString messenger;
        QString chatId;
        std::int64_t chainId;
        QString text;
    };
    const Case cases[] = {
        {"no messenger", QString(), bob().id(), 79791,
         QStringLiteral("no messenger contract on this chain, so the seller cannot be reached from here")},
        {"the feed has no chain id yet", messenger, bob().id(), 0,
         QStringLiteral("the chain has not answered yet, so nothing was sent — try again in a moment")},
        {"not a chat id", messenger, QStringLiteral("qmkid1nope"), 79791, QString()},
        {"another chain's id", messenger, bob().id(), 1, QStringLiteral("the node answers for another chain")},
        {"no chain's id", messenger, bob().id(), -12, QStringLiteral("the node answers for another chain")},
    };
    node->clearRequests();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FeedStand stand = feed();
        stand.chainId = c.chainId;
        try {
            await(sentNote(1, stand, c.messenger, c.chatId, QStringLiteral("hi"), alice(), Route::ordinary));
            ADD_FAILURE() << "sent";
        } catch (const Error &e) {
            if (!c.text.isEmpty())
                EXPECT_EQ(e.text(), c.text);
            else
                EXPECT_FALSE(e.text().isEmpty());
        }
    }
    EXPECT_EQ(node->count("eth_sendRawTransaction"), 0);
}

} // namespace

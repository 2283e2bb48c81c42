#include "market/bestelbericht.h"

#include "base/error.h"
#include "base/process_end.h"
#include "chain/teken_grenzen.h"
#include "chat/attachment.h"
#include "chat/chat_book.h"
#include "chat/chat_zender.h"
#include "chat/envelope.h"
#include "chat/messenger.h"
#include "chat/werk.h"
#include "crypto/abi.h"
#include "crypto/chat_identity.h"
#include "crypto/keccak.h"
#include "crypto/sealed.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "services/api_service.h"
#include "wallet/evm_send.h"

#include <QCoroFuture>
#include <QPointer>

#include <list>

namespace qm {

namespace {

constexpr std::string_view kBewijsLabel = "quenmark/market/order-note/v1";

// The stops of the notes whose stamp is being searched; the end of the process sets them all.
std::list<WerkStop> &lopendeNoten()
{
    static std::list<WerkStop> stops;
    return stops;
}

void eindigtMetHetProces()
{
    static const bool registered = [] {
        onProcessEnd(
            [] {
                for (const WerkStop &stop : lopendeNoten())
                    stop.stop();
            },
            [] { return !lopendeNoten().empty(); });
        return true;
    }();
    Q_UNUSED(registered);
}

// Holds one note's stop in the list for as long as the note's step runs.
class LopendeNoot {
public:
    LopendeNoot() : _plek(lopendeNoten().insert(lopendeNoten().end(), WerkStop())) { eindigtMetHetProces(); }
    ~LopendeNoot() { lopendeNoten().erase(_plek); }
    LopendeNoot(const LopendeNoot &) = delete;
    LopendeNoot &operator=(const LopendeNoot &) = delete;
    const WerkStop &stop() const { return *_plek; }

private:
    std::list<WerkStop>::iterator _plek;
};

// The contract's 20 bytes; none for anything else.
std::optional<Bytes> contractBytes(const QString &contract)
{
    const QString digits = withoutHexPrefix(contract.trimmed()).toString();
    if (digits.size() != 40 || !isHexDigits(digits))
        return std::nullopt;
    return hexToBytes(digits);
}

std::optional<Hash256> bewijsHash(const QString &contract, std::int64_t order, const QString &chatId)
{
    const std::optional<Bytes> address = contractBytes(contract);
    if (!address || order < 0)
        return std::nullopt;
    QString id;
    try {
        id = ChatIdentity::canonical(chatId);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    const QByteArray idBytes = id.toUtf8();
    Keccak256 k;
    k.update(ByteView(reinterpret_cast<const std::uint8_t *>(kBewijsLabel.data()), kBewijsLabel.size()));
    k.update(*address);
    k.update(hexToBytes(getalVan(BigInt(order))));
    k.update(ByteView(reinterpret_cast<const std::uint8_t *>(idBytes.constData()), std::size_t(idBytes.size())));
    return k.finish();
}

} // namespace

const QString Bestelbericht::kMisschienWeg =
    QStringLiteral("your message may have gone out — it waits in CHAT, in the conversation with the seller: send it "
                   "again from there and it goes as the same message, never twice");

QString Bestelbericht::kop(std::int64_t order)
{
    return QLatin1Char('#') + QString::number(order) + QStringLiteral(" \u00b7");
}

int Bestelbericht::lopend()
{
    return static_cast<int>(lopendeNoten().size());
}

QString Bestelbericht::bewijs(const WalletKey &buyer, const QString &contract, std::int64_t order, const QString &chatId)
{
    const std::optional<Hash256> hash = bewijsHash(contract, order, chatId);
    if (!hash)
        throw ArgumentError(QStringLiteral("an order note's proof needs the market's address and a chat id"));
    const Signature signature = buyer._sign(*hash);
    return getalVan(signature.r) + getalVan(signature.s) + QStringLiteral("%1").arg(signature.recoveryId, 2, 10, QLatin1Char('0'));
}

std::optional<QString> Bestelbericht::koperVan(const QString &bewijs, const QString &contract, std::int64_t order,
                                               const QString &chatId, bool eigenAdres)
{
    const std::optional<Hash256> hash = bewijsHash(contract, order, chatId);
    if (!hash || bewijs.size() != 130 || !isHexDigits(bewijs))
        return std::nullopt;
    const std::optional<BigInt> r = readHexNumber(QStringView(bewijs).left(64));
    const std::optional<BigInt> s = readHexNumber(QStringView(bewijs).mid(64, 64));
    const QStringView id = QStringView(bewijs).right(2);
    if (!r || !s || (id != u"00" && id != u"01"))
        return std::nullopt;
    const int recoveryId = id == u"01" ? 1 : 0;
    const std::optional<QString> address = eigenAdres
        ? _recoverAddress(*hash, *r, *s, recoveryId)
        : _recoverAddress(*hash, *r, *s, recoveryId, ByteView{});
    if (!address)
        return std::nullopt;
    return address->toLower();
}

QCoro::Task<QString> Bestelbericht::teken(std::int64_t order, FeedStand feed, QString messenger, QString sellerChatId,
                                          QString text, ChatIdentity identity, std::optional<QString> bewijs)
{
    if (messenger.isEmpty())
        throw SealedException(
            QStringLiteral("no messenger contract on this chain, so the seller cannot be reached from here"));
    // A transaction signed for chain 0 would be refused by the node; one signed for the id another
    // chain's node answers with would be valid there.
    if (feed.chainId == 0)
        throw SealedException(QStringLiteral("the chain has not answered yet, so nothing was sent — try again in a moment"));
    const std::int64_t chainId = eigenKetenTekenId(feed.chainId);
    const MetaAddress seller = ChatIdentity::decode(sellerChatId);

    Envelope envelope;
    envelope.from = identity.id();
    envelope.text = kop(order) + QLatin1Char(' ') + text;
    envelope.o = std::move(bewijs);
    const Envelope signedEnvelope = envelope.signedFor(identity, seller);
    const SealedMessage box = seal(seller, signedEnvelope.encode(), true);

    Bytes data = Messenger::calldataBytes(box.ephemeral, box.blob, static_cast<std::uint8_t>(box.viewTag));
    if (feed.freeWorkBits > 0) {
        const Bytes anchored = metAnker(data, feed.tip);
        const QString sender = box.sender._adresMet(WalletKey::addressDomain());
        const LopendeNoot noot;
        data = co_await metWerkApart(sender, anchored, feed.freeWorkBits, noot.stop());
    }

    LegacyTx tx;
    tx.chainId = chainId;
    tx.nonce = 0;
    tx.to = messenger;
    tx.value = 0;
    tx.gasLimit = kGas;
    tx.gasPrice = 0;
    tx.data = std::move(data);
    eisEigenKetenTx(tx);
    co_return box.sender.signTransaction(tx);
}

QCoro::Task<QString> Bestelbericht::stuur(ChatBook &book, std::optional<std::int64_t> bestelling,
                                          std::shared_ptr<ApiService> api, std::int64_t order, FeedStand feed,
                                          QString messenger, QString sellerChatId, QString text, ChatIdentity identity,
                                          Route route, std::optional<QString> bewijs)
{
    const QPointer<ChatBook> boek(&book);
    // An unlock may still be reading the store.
    QCoro::Task<void> reading = book.gelezen();
    co_await std::move(reading);
    // Written down in the store of the wallet open now: once it locks or another wallet opens,
    // nothing more of the note happens here.
    const QString eigenaar = boek && boek->open() ? boek->eigenaar() : QString();
    const auto stillOpen = [&boek, &eigenaar] { return boek && boek->open() && boek->eigenaar() == eigenaar; };
    if (eigenaar.isEmpty())
        throw SealedException(QStringLiteral("the chat is not open, so the message could not be written down — it was not sent"));
    const QString tekst = kop(order) + QLatin1Char(' ') + text;
    QCoro::Task<QString> signing = teken(order, std::move(feed), std::move(messenger), sellerChatId, std::move(text),
                                         std::move(identity), std::move(bewijs));
    const QString raw = co_await std::move(signing);
    if (!stillOpen())
        throw SealedException(QStringLiteral("the wallet locked before the message was written down — it was not sent"));

    ChatOnderweg send;
    send.id = QStringLiteral("tekst-") + Attachment::newId();
    send.conversation = gesprekVan(sellerChatId, bestelling);
    send.text = tekst;
    send.at = Clock::current().nowSeconds();
    send.naar = QStringList{sellerChatId};
    send.eerste = transactieHash(raw);
    send.torOnly = route.isTorOnly();
    const QString id = send.id;
    // The chat's engine takes a record it finds under way, and does not see run, for one the
    // program's end cut short: told first, it leaves this one to this send, which says its end.
    const ChatZender::ElderVerzonden hier(ChatZender::of(*boek), id);
    QFuture<void> writing = boek->beginOnderweg(std::move(send), QStringList{raw}, std::nullopt);
    std::optional<QString> notWritten;
    try {
        co_await writing;
    } catch (const PreferencesError &error) {
        notWritten = error.text();
    }
    if (notWritten) {
        if (stillOpen())
            boek->laatOnderwegGaan(id, false);
        throw SealedException(ChatBook::nietBewaard(*notWritten) + QStringLiteral(" — the message was not sent"));
    }

    QString hash;
    std::optional<QString> maybeWent;
    try {
        QCoro::Task<QString> sending = zendEigen(std::move(api), raw, route);
        hash = co_await std::move(sending);
    } catch (const ZendOnzekerError &error) {
        maybeWent = displayText(error);
    } catch (const std::exception &error) {
        // An answer lost after the note left may still be mined, though the look-up does not see
        // it yet: only the chain's refusal or a note that never left lets it go.
        if (!kanNietAankomen(error)) {
            maybeWent = displayText(error);
        } else {
            if (stillOpen())
                boek->laatOnderwegGaan(id, false);
            throw;
        }
    }
    if (maybeWent) {
        // It stays written down; sent again it goes as the same transaction.
        if (stillOpen())
            ChatZender::of(*boek).neemTerug(id, QStringLiteral("it may have gone out (") + *maybeWent
                                                    + QStringLiteral(") — send it again and it goes as the same "
                                                                     "message, so it never arrives twice"));
        throw BerichtOnzekerError(kMisschienWeg);
    }
    // Went: recorded in its conversation, and its record goes. (A store closed meanwhile finds the
    // record at its next unlock; sent again from there, the chain already has it.)
    if (stillOpen()) {
        boek->remember(sellerChatId, tekst, Clock::current().nowSeconds(), hash, bestelling);
        if (const ChatOnderweg *held = boek->onderwegVan(id)) {
            ChatOnderweg gone = *held;
            gone.weg.assign(gone.weg.size(), true);
            gone.geboekt = true;
            boek->zetOnderweg(gone, true);
        }
    }
    co_return hash;
}

} // namespace qm

#include "market/bestelbericht.h"

#include "base/error.h"
#include "base/process_end.h"
#include "chain/teken_grenzen.h"
#include "chat/envelope.h"
#include "chat/messenger.h"
#include "chat/werk.h"
#include "crypto/abi.h"
#include "crypto/chat_identity.h"
#include "crypto/keccak.h"
#include "crypto/sealed.h"
#include "services/api_service.h"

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

QCoro::Task<QString> Bestelbericht::stuur(std::shared_ptr<ApiService> api, std::int64_t order, FeedStand feed,
                                          QString messenger, QString sellerChatId, QString text,
                                          ChatIdentity identity, Route route, std::optional<QString> bewijs)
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
    const QString raw = box.sender.signTransaction(tx);
    co_return co_await api->quenmarkSendRaw(raw, route);
}

} // namespace qm

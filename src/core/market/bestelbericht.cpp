#include "market/bestelbericht.h"

#include "chat/envelope.h"
#include "chat/messenger.h"
#include "chat/werk.h"
#include "crypto/chat_identity.h"
#include "crypto/sealed.h"
#include "services/api_service.h"

namespace qm {

QString Bestelbericht::kop(std::int64_t order)
{
    return QLatin1Char('#') + QString::number(order) + QStringLiteral(" \u00b7");
}

QCoro::Task<QString> Bestelbericht::stuur(std::shared_ptr<ApiService> api, std::int64_t order, FeedStand feed,
                                          QString messenger, QString sellerChatId, QString text,
                                          ChatIdentity identity)
{
    if (messenger.isEmpty())
        throw SealedException(
            QStringLiteral("no messenger contract on this chain, so the seller cannot be reached from here"));
    // A transaction signed for chain 0 would be refused by the node, or worse, valid elsewhere.
    if (feed.chainId <= 0)
        throw SealedException(QStringLiteral("the chain has not answered yet, so nothing was sent — try again in a moment"));
    const MetaAddress seller = ChatIdentity::decode(sellerChatId);

    Envelope envelope;
    envelope.from = identity.id();
    envelope.text = kop(order) + QLatin1Char(' ') + text;
    const Envelope signedEnvelope = envelope.signedFor(identity, seller);
    const SealedMessage box = seal(seller, signedEnvelope.encode(), true);

    Bytes data = Messenger::calldataBytes(box.ephemeral, box.blob, static_cast<std::uint8_t>(box.viewTag));
    if (feed.freeWorkBits > 0) {
        const Bytes anchored = metAnker(data, feed.tip);
        const QString sender = box.sender._adresMet(WalletKey::addressDomain());
        data = co_await metWerkApart(sender, anchored, static_cast<int>(feed.freeWorkBits));
    }

    LegacyTx tx;
    tx.chainId = feed.chainId;
    tx.nonce = 0;
    tx.to = messenger;
    tx.value = 0;
    tx.gasLimit = kGas;
    tx.gasPrice = 0;
    tx.data = std::move(data);
    const QString raw = box.sender.signTransaction(tx);
    co_return co_await api->quenmarkSendRaw(raw);
}

} // namespace qm

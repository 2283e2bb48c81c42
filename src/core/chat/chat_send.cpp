/*
 * Turns a message into signed transactions in three stages: seal an envelope per recipient, encode
 * each sealed box as messenger calldata, then sign one transaction per box. The stages are joined
 * by position alone, so entry i of the boxes, the calldata and the raw transactions must stay the
 * same message. Sealing advances the ratchets inside the recipients passed in, and the caller has
 * to store them. The functions ending in Apart run the same stages in a worker and own their
 * inputs, since they outlive the call that started them.
 */
#include "chat/chat_send.h"

#include "chain/teken_grenzen.h"
#include "chat/chat_book.h"
#include "chat/messenger.h"
#include "chat/werk.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace qm {

namespace {
constexpr std::int64_t kChatGasLimit = 150000;
} // namespace

Envelope chatBasis(const QString &from, const QString &text, const ChatGroup *group)
{
    Envelope e;
    e.from = from;
    e.text = text;
    // With a null group the three group fields keep their defaults.
    if (group) {
        e.g = group->id;
        e.gn = group->name;
        e.m = group->members;
    }
    return e;
}

SealedMessage verzegelVoor(Envelope base, ChatOntvanger &recipient, const SecretBytes &authKey)
{
    // `base` is this call's own copy, so clearing its text leaves the caller's envelope whole for
    // the next recipient. The swap comes before signing, so the tag is made over the envelope as
    // it travels.
    if (recipient.ratchet) {
        base.r = recipient.ratchet->encrypt(base.text).encode();
        base.text.clear();
    }
    return seal(recipient.to, base.signedWith(authKey).encode());
}

std::vector<SealedMessage> verzegelStukken(const ChatIdentity &me, const Attachment &attachment,
                                           const ChatGroup *group, std::vector<ChatOntvanger> &recipients)
{
    std::vector<SecretBytes> keys;
    keys.reserve(recipients.size());
    // One key per recipient, at the same index, reused for every piece.
    for (const ChatOntvanger &r : recipients)
        keys.push_back(_authKey(me.keys().spend(), r.to.view()));
    const Envelope base = chatBasis(me.id(), attachment.name, group);
    const std::vector<AttachmentPiece> pieces = attachment.split();
    std::vector<SealedMessage> out;
    out.reserve(pieces.size() * recipients.size());
    for (const AttachmentPiece &piece : pieces) {
        Envelope withPiece = base;
        withPiece.p = piece.toJson();
        // Box index is piece * recipients + recipient: with 3 pieces and 2 recipients, box 3 is
        // the second piece for the second recipient. A contact's ratchet takes one step per piece,
        // in this order.
        for (std::size_t i = 0; i < recipients.size(); ++i)
            out.push_back(verzegelVoor(withPiece, recipients[i], keys[i]));
    }
    return out;
}

QString chatTransactie(const SealedMessage &sealed, Bytes data, std::int64_t chainId, const QString &messenger)
{
    LegacyTx tx;
    tx.chainId = chainId;
    // Each box is signed by its own one-time key, so no account's nonce has to be looked up.
    tx.nonce = 0;
    tx.to = messenger;
    tx.value = 0;
    tx.gasLimit = kChatGasLimit;
    tx.gasPrice = 0;
    tx.data = std::move(data);
    eisEigenKetenTx(tx);
    return sealed.sender.signTransaction(tx);
}

std::vector<Bytes> chatCalldata(const std::vector<SealedMessage> &sealed)
{
    std::vector<Bytes> out;
    out.reserve(sealed.size());
    for (const SealedMessage &s : sealed)
        out.push_back(Messenger::calldataBytes(s.ephemeral, s.blob, static_cast<std::uint8_t>(s.viewTag)));
    return out;
}

QStringList tekenChatTransacties(const std::vector<SealedMessage> &sealed, std::vector<Bytes> data,
                                 std::int64_t chainId, const QString &messenger)
{
    QStringList out;
    out.reserve(qsizetype(sealed.size()));
    // `data` needs at least as many entries as `sealed`; the index is not checked.
    for (std::size_t i = 0; i < sealed.size(); ++i)
        out.append(chatTransactie(sealed[i], std::move(data[i]), chainId, messenger));
    return out;
}

QCoro::Task<VerzegeldeStukken> verzegelStukkenApart(ChatIdentity me, Attachment attachment,
                                                    std::optional<ChatGroup> group,
                                                    std::vector<ChatOntvanger> recipients)
{
    auto work = [me = std::move(me), attachment = std::move(attachment), group = std::move(group),
                 recipients = std::move(recipients)]() mutable {
        VerzegeldeStukken out;
        out.sealed = verzegelStukken(me, attachment, group ? &*group : nullptr, recipients);
        // Moved only after sealing, so the result carries the advanced ratchets.
        out.recipients = std::move(recipients);
        return out;
    };
    VerzegeldeStukken out = co_await QtConcurrent::run(std::move(work));
    co_return out;
}

QCoro::Task<std::vector<Bytes>> chatCalldataApart(ChatDozen sealed, QString anchor)
{
    auto work = [sealed = std::move(sealed), anchor = std::move(anchor)] {
        std::vector<Bytes> data = chatCalldata(*sealed);
        // An empty anchor leaves the calldata as encoded.
        if (!anchor.isEmpty())
            for (Bytes &d : data)
                d = metAnker(d, anchor);
        return data;
    };
    std::vector<Bytes> data = co_await QtConcurrent::run(std::move(work));
    co_return data;
}

QCoro::Task<QStringList> tekenChatTransactiesApart(ChatDozen sealed, std::vector<Bytes> data, std::int64_t chainId,
                                                   QString messenger)
{
    // Refused here, where the refusal reaches the caller as it is, rather than in the worker.
    eigenKetenTekenId(chainId);
    // `mutable` lets the calldata be moved out of the capture; a const capture would be copied
    // instead.
    auto work = [sealed = std::move(sealed), data = std::move(data), chainId, messenger = std::move(messenger)]() mutable {
        return tekenChatTransacties(*sealed, std::move(data), chainId, messenger);
    };
    QStringList raws = co_await QtConcurrent::run(std::move(work));
    co_return raws;
}

} // namespace qm

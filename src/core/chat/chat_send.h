#pragma once
// The sending side of the chat as plain steps: the envelope of a text or an attachment piece for
// one recipient (through the sending ratchet for a contact, plain in a group), tagged for that
// recipient and sealed to it, and the gas-free transaction that carries a sealed box to the
// messenger. The chat screen runs the steps of a whole attachment in a worker thread: they touch
// nothing but their arguments.

#include "chat/attachment.h"
#include "chat/envelope.h"
#include "chat/ratchet.h"
#include "crypto/chat_identity.h"
#include "crypto/sealed.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

struct ChatGroup;

// One recipient of a message: the id, its decoded keys and, for a contact, the sending ratchet (a
// copy the steps advance; the caller puts it back into the store).
struct ChatOntvanger {
    QString id;
    MetaAddress to;
    std::optional<Ratchet> ratchet;
};

// The envelope every recipient's copy starts from: "from", the text, and for a group its id, name
// and members.
Envelope chatBasis(const QString &from, const QString &text, const ChatGroup *group);

// The copy of `base` for one recipient, sealed to it: for a contact the text travels through the
// ratchet ("r", with an empty "text"); a group's text travels as it is. `authKey` is
// _authKey(own spend key, the recipient's viewing key).
SealedMessage verzegelVoor(Envelope base, ChatOntvanger &recipient, const SecretBytes &authKey);

// Every piece of the attachment for every recipient, piece by piece and the recipients in order
// within a piece: "text" the attachment's name (through each contact's ratchet), "p" the piece.
std::vector<SealedMessage> verzegelStukken(const ChatIdentity &me, const Attachment &attachment,
                                           const ChatGroup *group, std::vector<ChatOntvanger> &recipients);

// The transaction of one box: chain id, nonce 0, to the messenger, value 0, gas 150000, gas price
// 0, the data; signed by the box's one-time key, as "0x" + hex. A chain id other than the own
// chain's is refused (eigenKetenTekenId) and nothing is signed.
QString chatTransactie(const SealedMessage &sealed, Bytes data, std::int64_t chainId, const QString &messenger);

// The messenger calldata of every box, in order.
std::vector<Bytes> chatCalldata(const std::vector<SealedMessage> &sealed);

// chatTransactie for every box with its data, in order.
QStringList tekenChatTransacties(const std::vector<SealedMessage> &sealed, std::vector<Bytes> data,
                                 std::int64_t chainId, const QString &messenger);

// ---- the same in a background worker, for the hundreds of boxes of an attachment

struct VerzegeldeStukken {
    std::vector<SealedMessage> sealed;
    // With the ratchets as the sealing left them.
    std::vector<ChatOntvanger> recipients;
};
using ChatDozen = std::shared_ptr<const std::vector<SealedMessage>>;

QCoro::Task<VerzegeldeStukken> verzegelStukkenApart(ChatIdentity me, Attachment attachment,
                                                    std::optional<ChatGroup> group,
                                                    std::vector<ChatOntvanger> recipients);
// The calldata of every box, each followed by the 32 bytes of `anchor` when it is not empty
// (metAnker).
QCoro::Task<std::vector<Bytes>> chatCalldataApart(ChatDozen sealed, QString anchor);
QCoro::Task<QStringList> tekenChatTransactiesApart(ChatDozen sealed, std::vector<Bytes> data, std::int64_t chainId,
                                                   QString messenger);

} // namespace qm

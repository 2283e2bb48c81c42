#pragma once
// Builds chat messages as the chat screen sends them: a contact's text goes through the sender's
// ratchet (kept in the sender's own chat store), a group's text travels plain, every envelope is
// tagged for its recipient and sealed to it; an attachment goes piece by piece. messageLog() is
// the Message log the messenger contract leaves for a sealed message, as a node returns it.

#include "chat/attachment.h"
#include "chat/chat_book.h"
#include "chat/envelope.h"
#include "crypto/sealed.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace qm::test {

// A text to a contact from `me` (an order identity when `order` is set).
inline SealedMessage chatText(ChatBook &book, const ChatIdentity &me, const QString &peer, const QString &text,
                              std::optional<std::int64_t> order = std::nullopt)
{
    Envelope e;
    e.from = me.id();
    e.r = book.ratchetWith(me, peer, true, order).encrypt(text).encode();
    book.saveRatchets();
    const MetaAddress to = ChatIdentity::decode(peer);
    return seal(to, e.signedFor(me, to).encode());
}

// One sealed copy of a group text for every member but the sender, in the group's order.
inline std::vector<SealedMessage> groupText(const ChatIdentity &me, const ChatGroup &group, const QString &text)
{
    Envelope e;
    e.from = me.id();
    e.text = text;
    e.g = group.id;
    e.gn = group.name;
    e.m = group.members;
    std::vector<SealedMessage> out;
    for (const QString &member : group.members) {
        if (member == me.id())
            continue;
        const MetaAddress to = ChatIdentity::decode(member);
        out.push_back(seal(to, e.signedFor(me, to).encode()));
    }
    return out;
}

// The pieces of an attachment to a contact, each with the name through the ratchet.
inline std::vector<SealedMessage> chatAttachment(ChatBook &book, const ChatIdentity &me, const QString &peer,
                                                 const Attachment &attachment)
{
    const MetaAddress to = ChatIdentity::decode(peer);
    std::vector<SealedMessage> out;
    for (const AttachmentPiece &piece : attachment.split()) {
        Envelope e;
        e.from = me.id();
        e.r = book.ratchetWith(me, peer, true).encrypt(attachment.name).encode();
        e.p = piece.toJson();
        out.push_back(seal(to, e.signedFor(me, to).encode()));
    }
    book.saveRatchets();
    return out;
}

// n as one 32-byte ABI word, in hex.
inline std::string abiWord(std::uint64_t n)
{
    Bytes word(32, 0);
    for (int i = 0; i < 8; ++i)
        word[31 - i] = std::uint8_t(n >> (8 * i));
    return bytesToHexStd(word);
}

// `bytes` as an ABI bytes value: the length word and the bytes padded to whole words.
inline std::string abiBytes(ByteView bytes)
{
    Bytes padded(bytes.begin(), bytes.end());
    padded.resize((bytes.size() + 31) / 32 * 32, 0);
    return abiWord(bytes.size()) + bytesToHexStd(padded);
}

// The data of Message(bytes1 indexed, bytes ephemeral, bytes blob, uint64 time).
inline std::string messageData(ByteView ephemeral, ByteView blob, std::uint64_t time)
{
    const std::uint64_t blobAt = 96 + 32 + (ephemeral.size() + 31) / 32 * 32;
    return "0x" + abiWord(96) + abiWord(blobAt) + abiWord(time) + abiBytes(ephemeral) + abiBytes(blob);
}

// A Message log of the messenger at `address` as eth_getLogs gives it.
inline nlohmann::ordered_json messageLog(ByteView ephemeral, ByteView blob, int viewTag, std::uint64_t time,
                                         std::uint64_t block, const std::string &txHash, int logIndex = 0,
                                         const std::string &address = "0x00000000000000000000000000000000000000e5")
{
    Bytes tag(32, 0);
    tag[0] = std::uint8_t(viewTag);
    nlohmann::ordered_json log = nlohmann::ordered_json::object();
    log["address"] = address;
    log["topics"] = {"0xdeadbeef", "0x" + bytesToHexStd(tag)};
    log["data"] = messageData(ephemeral, blob, time);
    log["blockNumber"] = "0x" + QString::number(block, 16).toStdString();
    log["transactionHash"] = txHash;
    log["logIndex"] = "0x" + QString::number(logIndex, 16).toStdString();
    return log;
}

inline nlohmann::ordered_json messageLog(const SealedMessage &sealed, std::uint64_t time, std::uint64_t block,
                                         const std::string &txHash, int logIndex = 0)
{
    return messageLog(sealed.ephemeral, sealed.blob, sealed.viewTag, time, block, txHash, logIndex);
}

} // namespace qm::test

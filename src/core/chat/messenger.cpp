/*
 * Lays out by hand the ABI call data that hands a sealed message to the contract, and gives the
 * call's selector and the event's topic. Both calldata overloads end in calldataBytes, which
 * writes the selector, a head of three words and the two padded byte strings. Selector and topic
 * are computed once, on first use, and kept.
 */
#include "chat/messenger.h"

#include "crypto/abi.h"
#include "crypto/keccak.h"
#include "crypto/sealed.h"

namespace qm {

namespace {
constexpr std::size_t kWord = 32;

void appendWord(Bytes &out, std::uint64_t n)
{
    for (int i = 0; i < 24; ++i)
        out.push_back(0);
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(n >> shift));
}

std::size_t roundedUp(std::size_t n) { return (n + kWord - 1) / kWord * kWord; }

void appendPadded(Bytes &out, ByteView bytes)
{
    appendWord(out, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
    // Zeros fill the last word: 33 bytes get 31, 64 bytes get none, and an empty string is its
    // length word alone.
    out.resize(out.size() + roundedUp(bytes.size()) - bytes.size(), 0);
}
} // namespace

const QString &Messenger::send()
{
    static const QString selector = Erc::selector(QStringLiteral("send(bytes,bytes,bytes1)"));
    return selector;
}

const QString &Messenger::topic()
{
    static const QString value =
        QStringLiteral("0x") + bytesToHex(keccak256(asBytes("Message(bytes1,bytes,bytes,uint64)")));
    return value;
}

QString Messenger::_word(std::uint64_t n)
{
    Bytes w;
    appendWord(w, n);
    return bytesToHex(w);
}

Bytes Messenger::calldataBytes(ByteView ephemeral, ByteView blob, std::uint8_t viewTag)
{
    Bytes out = hexToBytes(send().mid(2));
    out.reserve(4 + 5 * kWord + roundedUp(ephemeral.size()) + roundedUp(blob.size()));
    // Offsets count from the end of the selector. With a 33-byte key, its length word sits at 96
    // and the blob's at 128 + 64 = 192.
    appendWord(out, 3 * kWord);                                    // offset of the key
    appendWord(out, 4 * kWord + roundedUp(ephemeral.size()));      // offset of the blob
    out.push_back(viewTag);                                        // bytes1: left-aligned
    out.resize(out.size() + kWord - 1, 0);
    appendPadded(out, ephemeral);
    appendPadded(out, blob);
    return out;
}

QString Messenger::calldata(const SealedMessage &message)
{
    return calldata(message.ephemeral, message.blob, static_cast<std::uint8_t>(message.viewTag));
}

QString Messenger::calldata(ByteView ephemeral, ByteView blob, std::uint8_t viewTag)
{
    return QStringLiteral("0x") + bytesToHex(calldataBytes(ephemeral, blob, viewTag));
}

} // namespace qm

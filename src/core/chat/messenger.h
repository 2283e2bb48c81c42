#pragma once
// The messenger contract's call and event: send(bytes,bytes,bytes1) carries a sealed message's
// ephemeral key, blob and view tag; Message(bytes1,bytes,bytes,uint64) is what receivers scan for.

#include "crypto/hex.h"

#include <QString>
#include <cstdint>

namespace qm {

struct SealedMessage;

class Messenger {
public:
    Messenger() = delete;

    // "0x" + the 8 hex digits of the selector of "send(bytes,bytes,bytes1)".
    static const QString &send();
    // "0x" + the 64 hex digits of keccak256("Message(bytes1,bytes,bytes,uint64)").
    static const QString &topic();

    // The ABI calldata of send(ephemeral, blob, viewTag) as "0x" + lower-case hex.
    static QString calldata(const SealedMessage &message);
    static QString calldata(ByteView ephemeral, ByteView blob, std::uint8_t viewTag);
    // The same calldata as bytes (what metAnker and the stamps take).
    static Bytes calldataBytes(ByteView ephemeral, ByteView blob, std::uint8_t viewTag);

    // n as 64 lower-case hex digits.
    static QString _word(std::uint64_t n);
};

} // namespace qm

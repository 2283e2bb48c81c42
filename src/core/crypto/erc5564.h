#pragma once
// The codec of the two public stealth standards on the evmd chain: the ERC-5564 announcer, which
// publishes an Announcement event for every stealth payment, and the ERC-6538 registry, which maps
// an ordinary address to its owner's stealth meta-address. Static operations that build the call
// data of both contracts and read their answers and logs; no I/O. The stealth mathematics is
// StealthSchema::erc5564 in stealth.h. Refusals are StealthException.

#include "crypto/hex.h"
#include "crypto/stealth.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace qm {

// One decoded announcement.
struct Erc5564Announcement {
    QString address;       // the one-time address, "0x" + 40 lower-case hex digits
    Bytes ephemeral;       // the compressed ephemeral key, 33 bytes
    int viewTag = 0;       // 0..255
    std::int64_t block = 0;

    bool operator==(const Erc5564Announcement &other) const = default;
};

class Erc5564 {
public:
    Erc5564() = delete;

    // The canonical deployments, written as the standards give them (mixed case).
    static const QString &announcer();  // "0x55649E01B5Df198D18D95b5cc5051630cfD45564"
    static const QString &registry();   // "0x6538E6bf4B0eBd30A8Ea093027Ac2422ce5d6538"
    // Scheme 1: secp256k1 with view tags; used in calls, log filters and the check of every log.
    static constexpr int schemeId = 1;

    // "0x" + 64 hex digits of keccak256("Announcement(uint256,address,address,bytes,bytes)").
    static const QString &announcementTopic();
    // "0x" + 8 hex digits each.
    static const QString &announceSelector();       // announce(uint256,address,bytes,bytes)
    static const QString &metaAddressOfSelector();  // stealthMetaAddressOf(address,uint256)
    static const QString &registerKeysSelector();   // registerKeys(uint256,bytes)

    // A log (the JSON object of eth_getLogs) as an announcement, or none for anything that is not a
    // readable scheme-1 announcement. "topics" that is not a list of texts, or a topics[1] that is
    // not hex, is not a log of this shape at all and raises FormatError.
    static std::optional<Erc5564Announcement> parseLog(const nlohmann::json &log);

    // announce(1, one-time address, ephemeral key, metadataNative(view tag, amount)).
    static QString announceCalldata(const StealthPayment &payment, const BigInt &amountWei);
    // 57 bytes: the view tag, 24 bytes 0xEE (ERC-5564's marker of the native coin), the amount as a
    // 32-byte big-endian word.
    static Bytes metadataNative(int viewTag, const BigInt &amountWei);

    // stealthMetaAddressOf(address, 1).
    static QString metaAddressOfCalldata(const QString &address);
    // The registered meta-address in the hex answer of that call, or none when nothing is
    // registered ("0x", or an empty byte string). "registry answer is malformed" for an answer
    // whose offsets run past its end; the refusals of MetaAddress::fromErc5564 pass through.
    static std::optional<MetaAddress> decodeMetaAddressResult(const QString &hex);

    // registerKeys(1, spend || view).
    static QString registerKeysCalldata(const MetaAddress &meta);

    // ABI helpers, public for the tests.
    // One leading "0x" removed, the rest read as hex.
    static Bytes _bytes(const QString &hex);
    // The 32-byte word at the byte offset as a number: "ABI word out of range" when it does not lie
    // wholly inside, "ABI value out of range" above 2^30.
    static std::int64_t _int(ByteView data, std::int64_t offset);
    // A JSON integer as it is, a "0x" text as hex, anything else 0.
    static std::int64_t _hexInt(const nlohmann::json &value);
    // A number as one 32-byte ABI word (0 <= value < 2^256, else RangeError).
    static Bytes _word(const BigInt &value);
    // The length word, then the bytes right-padded with zeros to whole words; hex without "0x".
    static QString _dynamic(ByteView bytes);
    // The address left-padded to 64 hex digits; "not a 0x address" unless 40 hex digits follow an
    // optional "0x" (trimmed and lower-cased first).
    static QString _addressWord(const QString &address);
};

} // namespace qm

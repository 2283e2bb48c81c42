/*
 * readLegacyTx turns the hex into bytes, has decodeFlatList split them into nine items, and then
 * builds again the payload that was signed, from the first six items and the chain id taken out of
 * v. The Keccak hash of that payload goes with r and s to recoverPublicKey, whose result becomes
 * the signer. A wrong outer length or field count throws, while a signature that yields no key
 * leaves the signer empty.
 */
#pragma once
// Reading a signed legacy (EIP-155) transaction back, independently of the encoder under test: a
// minimal reader of a flat RLP list of strings, the public key that libsecp256k1 recovers from a
// compact signature, and the fields of a raw transaction with its recovered signer.

#include "crypto/hex.h"
#include "crypto/keccak.h"

#include <QString>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace qm::test {

inline std::vector<Bytes> decodeFlatList(const Bytes &raw)
{
    // Lengths are big-endian: the bytes 01 2c give 1 << 8 | 0x2c = 300. The position moves along
    // by reference, so it ends on the first payload byte.
    auto readLength = [&](std::size_t &pos, std::size_t n) {
        std::size_t len = 0;
        for (std::size_t i = 0; i < n; ++i)
            len = len << 8 | raw.at(pos++);
        return len;
    };
    std::size_t pos = 0;
    const std::uint8_t head = raw.at(pos++);
    std::size_t payload = 0;
    // Up to 0xf7 the head byte itself holds the payload size (0xc5 means 5 bytes); from 0xf8 it
    // holds how many length bytes follow (0xf8 means one).
    if (head >= 0xf8)
        payload = readLength(pos, head - 0xf7);
    else if (head >= 0xc0)
        payload = head - 0xc0;
    else
        throw std::runtime_error("not a list");
    if (pos + payload != raw.size())
        throw std::runtime_error("list length");
    std::vector<Bytes> items;
    while (pos < raw.size()) {
        const std::uint8_t b = raw.at(pos++);
        std::size_t len;
        // A byte below 0x80 is its own encoding and has no prefix. Zero and the empty string come
        // as 0x80 instead, which gives an empty item below.
        if (b < 0x80) {
            items.push_back({b});
            continue;
        }
        if (b <= 0xb7)
            len = b - 0x80;
        else if (b < 0xc0)
            len = readLength(pos, b - 0xb7);
        else
            throw std::runtime_error("nested list");
        items.emplace_back(raw.begin() + std::ptrdiff_t(pos), raw.begin() + std::ptrdiff_t(pos + len));
        pos += len;
    }
    return items;
}

// The public key (x || y) that libsecp256k1 recovers from a compact signature; empty when none.
inline Bytes recoverPublicKey(ByteView hash, ByteView r32, ByteView s32, int id)
{
    secp256k1_context *ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    unsigned char compact[64];
    std::copy(r32.begin(), r32.end(), compact);
    std::copy(s32.begin(), s32.end(), compact + 32);
    secp256k1_ecdsa_recoverable_signature sig;
    secp256k1_pubkey pub;
    Bytes out;
    if (secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &sig, compact, id) &&
        secp256k1_ecdsa_recover(ctx, &pub, &sig, hash.data())) {
        // The uncompressed form is one prefix byte, then x and y of 32 bytes each; without the
        // prefix 64 bytes remain.
        unsigned char ser[65];
        std::size_t n = sizeof ser;
        secp256k1_ec_pubkey_serialize(ctx, ser, &n, &pub, SECP256K1_EC_UNCOMPRESSED);
        out.assign(ser + 1, ser + 65);
    }
    secp256k1_context_destroy(ctx);
    return out;
}

// A signed legacy transaction, read back.
struct ReadLegacyTx {
    BigInt nonce;
    BigInt gasPrice;
    BigInt gasLimit;
    Bytes to;
    BigInt value;
    Bytes data;
    BigInt v;
    std::int64_t chainId = 0;     // from v = chainId * 2 + 35 + recovery id
    Bytes signer;                 // x || y recovered from r, s and v
};

inline ReadLegacyTx readLegacyTx(const QString &rawHex)
{
    QString digits = rawHex.trimmed();
    if (digits.startsWith(QLatin1String("0x")))
        digits.remove(0, 2);
    const std::vector<Bytes> items = decodeFlatList(hexToBytes(digits));
    if (items.size() != 9)
        throw std::runtime_error("a legacy transaction has nine fields");
    ReadLegacyTx tx;
    tx.nonce = bytesToBigInt(items[0]);
    tx.gasPrice = bytesToBigInt(items[1]);
    tx.gasLimit = bytesToBigInt(items[2]);
    tx.to = items[3];
    tx.value = bytesToBigInt(items[4]);
    tx.data = items[5];
    tx.v = bytesToBigInt(items[6]);
    // For chain id 1 and recovery id 1, v is 38: (38 - 35) % 2 gives 1, and (3 - 1) / 2 gives
    // chain id 1 back.
    const int id = static_cast<int>((tx.v - 35) % 2);
    tx.chainId = ((tx.v - 35 - id) / 2).convert_to<std::int64_t>();
    // The signed payload: the six fields, then chain id, 0, 0.
    const auto appendItem = [](Bytes &out, const Bytes &item) {
        // This has to match the encoding that was signed byte for byte: any difference changes the
        // hash, and recovery then gives another key instead of an error.
        if (item.size() == 1 && item[0] < 0x80) {
            out.push_back(item[0]);
            return;
        }
        if (item.size() <= 55) {
            out.push_back(static_cast<std::uint8_t>(0x80 + item.size()));
        } else {
            const Bytes length = bigToBytes(BigInt(item.size()));
            out.push_back(static_cast<std::uint8_t>(0xb7 + length.size()));
            out.insert(out.end(), length.begin(), length.end());
        }
        out.insert(out.end(), item.begin(), item.end());
    };
    Bytes payload;
    for (int i = 0; i < 6; ++i)
        appendItem(payload, items[std::size_t(i)]);
    appendItem(payload, bigToBytes(BigInt(tx.chainId)));
    appendItem(payload, Bytes{});
    appendItem(payload, Bytes{});
    Bytes list;
    if (payload.size() <= 55) {
        list.push_back(static_cast<std::uint8_t>(0xc0 + payload.size()));
    } else {
        const Bytes length = bigToBytes(BigInt(payload.size()));
        list.push_back(static_cast<std::uint8_t>(0xf7 + length.size()));
        list.insert(list.end(), length.begin(), length.end());
    }
    list.insert(list.end(), payload.begin(), payload.end());
    // Integers in RLP have no leading zero bytes, so r or s can arrive shorter than 32 bytes; the
    // compact signature needs both at full width.
    tx.signer = recoverPublicKey(keccak256(list), padTo32(bytesToBigInt(items[7])), padTo32(bytesToBigInt(items[8])), id);
    return tx;
}

} // namespace qm::test

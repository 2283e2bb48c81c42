#pragma once
// The sealed box: ECIES on secp256k1 that carries one chat message to the holder of a viewing key.
// A fresh ephemeral scalar r agrees a secret s with the viewing key; s gives the AES-256-GCM key and
// nonce, its first byte is the view tag (so a receiver skips foreign boxes without the cipher), and
// keccak256(r || R) is the one-time key that signs the transaction carrying the box.
//
// open() never throws and never accepts a point off the curve: every malformed input gives none.

#include "crypto/hex.h"
#include "crypto/stealth.h"
#include "crypto/wallet_key.h"

#include <QString>
#include <optional>

namespace qm {

class ChatIdentity;

// The error of the chat's sealing, ids and sending: one user text.
QM_DECLARE_ERROR(SealedException);

struct SealedMessage {
    Bytes ephemeral;  // R = r·G, compressed, 33 bytes
    Bytes blob;       // 12-byte nonce || ciphertext || 16-byte tag
    int viewTag = 0;  // s[0]
    WalletKey sender; // the one-time key keccak256(r || R)
};

// Sizes of the padded form: 2-byte length, the message, zero fill.
inline constexpr std::size_t kSealedPlainSize = 3840;
inline constexpr std::size_t kSealedMaxMessage = kSealedPlainSize - 2; // 3838 bytes of UTF-8

// Seals `text` to the viewing key of `to`. SealedException "nothing to send" (no bytes), "that
// message is too long for one transaction" (over 3838 bytes of UTF-8, padded or not) or "that is
// not a point on this curve".
SealedMessage seal(const MetaAddress &to, const QString &text, bool pad = true);

// The message of a box meant for `identity`, or none. With a view tag, a box whose tag differs is
// refused before any cipher work.
std::optional<QString> open(const ChatIdentity &identity, ByteView ephemeral, ByteView blob,
                            std::optional<int> viewTag = std::nullopt);

// keccak256 of the 32-byte x coordinate of scalar * point: the hashed ECDH secret of the sealed
// box, the envelope tag and the ratchet root. A point that is not on secp256k1 (or not a point at
// all) raises SealedException "that is not a point on this curve".
SecretBytes _sharedFrom(ByteView publicKey, ByteView scalar);

// keccak256("quenmark/chat/key/v1" || s) and the first 12 bytes of keccak256("quenmark/chat/nonce/v1" || s).
SecretBytes _messageKey(ByteView shared);
Bytes _nonceFrom(ByteView shared);
// The 3840-byte padded plaintext of a message of 1..3838 bytes, and its reader (none when the
// declared length is 0 or above 3838).
SecretBytes _padded(ByteView message);
std::optional<SecretBytes> _unpadded(ByteView plain);

} // namespace qm

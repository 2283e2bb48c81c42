#pragma once
// BIP-32 private derivation on secp256k1: the master node of a BIP-39 seed, its children and whole
// paths, and the paths on which the system keeps its keys (coin type 7979). Only private nodes:
// no extended public keys and no serialised extended keys.

#include "crypto/hex.h"
#include "crypto/wallet_key.h"

#include <QString>
#include <cstdint>

namespace qm {

QM_DECLARE_ERROR(HdException);

class HdNode {
public:
    // The BIP-32 master node. A seed of fewer than 16 or more than 64 bytes, or one whose left half
    // of HMAC-SHA512("Bitcoin seed", seed) is not a valid key, raises HdException.
    static HdNode fromSeed(ByteView seed);

    // The child at `index`; from 2^31 up the child is hardened. An index whose derivation gives no
    // valid key yields the child of the next index instead (BIP-32's rule), without notice.
    HdNode child(std::uint32_t index) const;

    // "m", then steps separated by "/"; a step is a decimal number below 2^31, hardened when it
    // ends in "'" or "h". "m" alone gives this node. Raises HdException for anything else.
    HdNode derivePath(const QString &path) const;

    // Compressed SEC 1 public key: 0x02 or 0x03, then x (33 bytes).
    Bytes publicKey() const;

    // The private key (32 bytes, big-endian, 0 < k < n) and the chain code (32 bytes).
    const SecretBytes &key() const { return _key; }
    const SecretBytes &chainCode() const { return _chainCode; }

    // This node's key as the wallet's signing key.
    WalletKey walletKey() const { return WalletKey(_key); }

private:
    HdNode(SecretBytes key, SecretBytes chainCode) : _key(std::move(key)), _chainCode(std::move(chainCode)) {}

    SecretBytes _key;
    SecretBytes _chainCode;
};

// The hardened offset 2^31.
inline constexpr std::uint32_t kHardened = 0x80000000u;

// "m/44'/7979'/0'/0/" followed by the account index in decimal: the key of wallet account i.
QString quenmarkPath(std::uint32_t account);

} // namespace qm

#pragma once
// WalletKey: the one private-key type of the EVM side. A secp256k1 key that knows its public key,
// its own-chain address (Keccak-256 of a domain text and the public key) and its plain Ethereum
// address, and signs legacy EIP-155 transactions and personal-message text claims.

#include "crypto/hex.h"

#include <QString>
#include <optional>

struct secp256k1_context_struct;

namespace qm {

// A signature that does not recover to the signing key's address.
QM_DECLARE_ERROR(SigningError);

// True when 0 < value < n (the secp256k1 group order); any byte count is accepted.
bool isValidPrivateKey(ByteView bytes);

// The secp256k1 group order n.
const BigInt &secp256k1Order();

// The one process-wide libsecp256k1 context (randomised once against side channels). Safe to
// use from any thread for every call that takes a const context.
const secp256k1_context_struct *secp256k1Context();

struct Signature {
    BigInt r;
    BigInt s;
    int recoveryId = 0;
};

struct LegacyTx {
    std::int64_t chainId = 0;
    std::int64_t nonce = 0;
    std::optional<QString> to;   // none: contract creation; "0x..." or "qmk1..."
    BigInt value = 0;
    std::int64_t gasLimit = 0;
    BigInt gasPrice = 0;
    Bytes data;
};

class WalletKey {
public:
    // 32 bytes with 0 < k < n; anything else raises FormatError("not a valid private key").
    explicit WalletKey(SecretBytes key);
    static WalletKey generate();

    // "quenmark/address/v1": the domain of every own-chain address.
    static const Bytes &addressDomain();

    const SecretBytes &privateKey() const { return _key; }
    // x || y of k*G, 64 bytes.
    const Bytes &publicKey64() const { return _pub64; }
    // Compressed SEC 1 form, 33 bytes.
    Bytes publicKey33() const;
    // "0x" + hex of the last 20 bytes of keccak256(domain || publicKey64).
    QString _adresMet(ByteView domain) const;
    QString ethereumAddress() const;
    // The own-chain wire address ("0x" + 40 hex).
    QString address() const;
    // The "qmk1..." form of address().
    QString displayAddress() const;
    // 64 lower-case hex digits, no "0x". A secret: never log or show it unasked.
    SecretString hex() const;

    // "0x" + hex of the signed raw legacy transaction (EIP-155). A bad `to` raises
    // AddressFormatException before anything is signed.
    QString signTransaction(const LegacyTx &tx) const;
    // "0x" + 130 hex digits: r, s and v (27 or 28) of a personal-message signature.
    QString signClaim(const QString &text) const;

    // ECDSA over the hash as given (RFC 6979 nonce, low s) with the recovery id that reproduces
    // the own-chain address; SigningError otherwise.
    Signature _sign(ByteView hash32) const;

    // v as 32 big-endian bytes; a value wider than 32 bytes keeps only its low 32 bytes.
    static Bytes _links32(const BigInt &v);

private:
    SecretBytes _key;
    Bytes _pub64;
    QString _ownAddress;
};

// The own-chain address of the signer of `hash32`, or none.
std::optional<QString> _recoverAddress(ByteView hash32, const BigInt &r, const BigInt &s, int recoveryId);
// The same under another address domain (an empty one gives the Ethereum address).
std::optional<QString> _recoverAddress(ByteView hash32, const BigInt &r, const BigInt &s, int recoveryId,
                                       ByteView domain);

// The RLP encodings that legacy transactions need (flat lists of strings).
namespace rlp {
void appendBytes(Bytes &out, ByteView bytes);
void appendInt(Bytes &out, const BigInt &value);
Bytes list(ByteView payload);
} // namespace rlp

} // namespace qm

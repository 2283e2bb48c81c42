#pragma once
// Private ("stealth") payments on secp256k1. A meta-address is two compressed public keys, spend
// and view; a payer derives a one-time address from it and a fresh ephemeral key and announces the
// ephemeral public key with a one-byte view tag; the owner recognises the payment with the private
// view key and spends it with a key made from the private spend key.
//
// Two schemes share the code and differ only in two hashes: the own chain's (the default) and
// scheme 1 of ERC-5564 (secp256k1 with view tags), used on the evmd chain. The same keys serve
// both, so one key pair has a "qmkm1…" text and an "st:quenmark:0x…" text.
//
// Everything here is a pure, synchronous value computation (safe on worker threads); only
// createStealthPayment without a given ephemeral scalar draws from RandomSource::current().

#include "crypto/hex.h"
#include "crypto/wallet_key.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace qm {

class HdNode;

// Every refusal of the stealth code and of the ERC-5564/6538 codec; one user text.
QM_DECLARE_ERROR(StealthException);

enum class StealthSchema { quenmark, erc5564 };

// "StealthSchema.quenmark" / "StealthSchema.erc5564".
QString toString(StealthSchema schema);

// The public side: compressed spend key and compressed view key, 33 bytes each.
class MetaAddress {
public:
    // Takes the two keys as they are; the parsers below are the checked way in.
    MetaAddress(Bytes spend, Bytes view) : _spend(std::move(spend)), _view(std::move(view)) {}

    const Bytes &spend() const { return _spend; }
    const Bytes &view() const { return _view; }

    // "qmkm1" + hex(spend) + hex(view), lower case, 137 characters.
    QString encode() const;
    // The parser of encode()'s form: trimmed and lower-cased first. Refusals are StealthException
    // ("that is not a private address (expected qmkm1…)", "a private address is two 33-byte keys",
    // "a key in a private address is 33 bytes", "that is not a point on this curve", and
    // "this private address cannot be read" for anything else).
    static MetaAddress decode(const QString &text);

    // "st:quenmark:0x" + hex(spend) + hex(view), 146 characters.
    QString encodeErc5564() const;
    // Reads "st:<any chain>:0x<keys>", the bare key part with or without "0x", and the 66-digit
    // single-key form (one key used as spend and view). A 33-byte key whose encoding the curve
    // library refuses fails with that library error (CurvePointError), not a StealthException.
    static MetaAddress fromErc5564(const QString &text);

    // spend || view, the 66 bytes registered in the ERC-6538 registry.
    Bytes erc6538Bytes() const;

    bool operator==(const MetaAddress &other) const = default;

private:
    Bytes _spend;
    Bytes _view;
};

// A point encoding that libsecp256k1 itself refuses (an x with no square root, a bad prefix or
// length). Not a StealthException: MetaAddress::decode turns it into its own text, while
// fromErc5564, keyFor and createStealthPayment let it through.
QM_DECLARE_ERROR(CurvePointError);

struct StealthPayment {
    QString address;     // the one-time address, "0x" + 40 lower-case hex digits
    Bytes ephemeral;     // R, the compressed ephemeral public key (33 bytes)
    int viewTag = 0;     // 0..255, the first byte of the shared secret

    // "0x" + 66 lower-case hex digits of `ephemeral`.
    QString ephemeralHex() const;
    bool operator==(const StealthPayment &other) const = default;
};

// The private side: the spend scalar and the view scalar, 32 bytes big-endian each.
class StealthKeys {
public:
    // Takes the two scalars as they are (the chat identity builds its keys this way).
    StealthKeys(SecretBytes spend, SecretBytes view) : _spend(std::move(spend)), _view(std::move(view)) {}

    // HD account i of a BIP-39 seed: spend at m/44'/7979'/0'/0/i (quenmarkPath), view at
    // m/44'/7979'/0'/2/i. Derivation errors (HdException) pass through.
    static StealthKeys fromSeed(ByteView seed, std::uint32_t account);
    // The same from an already built master node (HdNode::fromSeed of the seed).
    static StealthKeys fromMaster(const HdNode &master, std::uint32_t account);
    // An imported private key: spend is the key, view is the scalar of the label
    // "quenmark/stealth/imported/v1" and the key. Not 32 bytes: "a key is thirty-two bytes".
    static StealthKeys fromKey(ByteView key);

    const SecretBytes &spend() const { return _spend; }
    const SecretBytes &view() const { return _view; }

    // spend·G and view·G, compressed.
    MetaAddress metaAddress() const;

    // The one-time address an announcement (ephemeral key, view tag) pays to when it is meant for
    // these keys, else none. Never throws for a foreign or malformed announcement. The caller
    // compares the result with the announced address.
    std::optional<QString> recognise(ByteView ephemeral, int viewTag,
                                     StealthSchema schema = StealthSchema::quenmark) const;

    // The key that controls the one-time address of a payment with this ephemeral key: its
    // address() (own scheme) or ethereumAddress() (ERC-5564) is the payment's address.
    WalletKey keyFor(ByteView ephemeral, StealthSchema schema = StealthSchema::quenmark) const;

    bool operator==(const StealthKeys &other) const = default;

private:
    SecretBytes _spend;
    SecretBytes _view;
};

// A new payment to `to`. `ephemeral` is the 32-byte ephemeral scalar (a fresh random one when
// absent); it must be a valid key (0 < r < n), else FormatError.
StealthPayment createStealthPayment(const MetaAddress &to,
                                    const std::optional<SecretBytes> &ephemeral = std::nullopt,
                                    StealthSchema schema = StealthSchema::quenmark);

// Self-payments: deterministic one-time addresses of one's own meta-address (own scheme), never
// announced, found again by walking j = 0, 1, 2, … . Account and j are taken modulo 2^32.
SecretBytes selfPaymentEphemeral(ByteView seed, std::int64_t account, std::int64_t j);
StealthPayment selfPayment(ByteView seed, const StealthKeys &keys, std::int64_t account, std::int64_t j);
SecretBytes selfPaymentEphemeralFromKey(ByteView key, std::int64_t j);
StealthPayment selfPaymentFromKey(const StealthKeys &keys, std::int64_t j);

// The domain labels of the stealth scalars.
namespace stealth_labels {
inline constexpr std::string_view imported = "quenmark/stealth/imported/v1";
inline constexpr std::string_view self = "quenmark/stealth/self/v1";
inline constexpr std::string_view selfImported = "quenmark/stealth/self/imported/v1";
} // namespace stealth_labels

// The scalar made from a hash: the first nonzero keccak256(label || data || i) mod n for the
// counter byte i = 0..255, as 32 bytes; StealthException(`exhausted`) if all 256 are zero.
SecretBytes _afgeleideSchaal(std::string_view label, ByteView data,
                             const QString &exhausted = QStringLiteral("no usable scalar for this key"));

} // namespace qm

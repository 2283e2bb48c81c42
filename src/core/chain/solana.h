#pragma once
// Solana keys and addresses: SLIP-0010 Ed25519 derivation from the wallet seed, address text to
// bytes, the curve test behind program-derived addresses, associated token accounts and token
// metadata accounts, and a token's name and symbol read out of its metadata. Pure computation.

#include "base/error.h"
#include "crypto/hex.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace qm {

// The one-text error of Solana addresses, amounts and transfers.
QM_DECLARE_ERROR(SolanaException);

// Program ids (base58).
inline constexpr char kSystemProgramId[] = "11111111111111111111111111111111";
inline constexpr char kTokenProgramId[] = "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA";
inline constexpr char kAssociatedTokenProgramId[] = "ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL";
inline constexpr char kMetadataProgramId[] = "metaqbxxUerdq28cj1RbAWkYQm3ybzjb6a8bt518x1s";

// One token holding of an owner.
struct SplBezit {
    QString mint;    // base58
    BigInt amount;   // base units, never 0
    int decimals = 0;
};

// A token's name and symbol from its metadata account.
struct TokenNaam {
    QString naam;
    QString symbool;
    bool operator==(const TokenNaam &) const = default;
};

// ---- SLIP-0010 (Ed25519: every step hardened) ------------------------------------------------------

struct SlipNode {
    SecretBytes key;       // 32 bytes
    SecretBytes chainCode; // 32 bytes
};
// HMAC-SHA512 keyed "ed25519 seed" over the seed.
SlipNode _wortel(ByteView seed);
// The hardened child `index` (the top bit is set here whatever the caller passes).
SlipNode _kind(const SlipNode &parent, std::uint32_t index);
// The key at the end of the path of indices (each hardened).
SecretBytes solanaSeedKey(ByteView seed, const std::vector<std::uint32_t> &path);

// The Ed25519 private seed of m/44'/501'/index'/0'.
SecretBytes solanaPrivateKey(ByteView seed, std::uint32_t index);
// The 32-byte Ed25519 public key of an Ed25519 private seed (RFC 8032).
Bytes ed25519PublicKey(ByteView privateSeed32);
Bytes solanaPubkey(ByteView seed, std::uint32_t index);
QString solanaAddress(ByteView seed, std::uint32_t index);

// A typed address (white space around it ignored) to its 32 bytes. Base58Exception "that is not a
// base58 address", SolanaException "a Solana address is 32 bytes in base58".
Bytes solanaAdresBytes(const QString &text);

// ---- curve test and derived addresses ----------------------------------------------------------------

// base^exponent mod modulus (base and exponent not negative).
BigInt _macht(BigInt base, BigInt exponent, const BigInt &modulus);
// True when the 32 bytes decode to a point of the Ed25519 curve (the sign bit plays no part).
bool opDeCurve(ByteView bytes);

// The program-derived address of the seeds under the program (bump 255 down to 0), or none when
// every bump lands on the curve or the program id is not base58.
std::optional<QString> afgeleidAdres(const std::vector<Bytes> &seeds, const QString &programId);
// The Metaplex metadata account of a mint, or none.
std::optional<QString> metadataAdres(const QString &mint);
// The owner's associated token account for the mint, or none.
std::optional<QString> tokenRekening(const QString &owner, const QString &mint);
// Name and symbol of a metadata account's data, or none.
std::optional<TokenNaam> leesMetadata(ByteView data);

} // namespace qm

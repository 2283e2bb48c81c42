#pragma once
// The private pool's unit of account and its notes. A note is an amount of pool units and a
// 32-byte blinding factor; the chain knows it only by its commitment. A note travels to its owner
// sealed to the owner's chat identity (a memo inside a pool transaction).
//
// Whoever knows a note's value and blinding can spend it: blindings are secrets and live in
// SecretBytes.

#include "base/error.h"
#include "crypto/hex.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace qm {

class ChatIdentity;
class MetaAddress;

// One pool unit is a millionth of a coin and 10^12 wei.
inline constexpr std::int64_t kPoolUnitsPerCoin = 1'000'000;
inline constexpr int kPoolDecimalen = 6;
const BigInt &weiPerUnit();

// The five denominations, in units (0.1, 1, 10, 100 and 1000 coins), largest first; a deposit
// must split into at most kMaxCoupures of them.
inline constexpr std::array<std::int64_t, 5> kPoolCoupures = {1'000'000'000, 100'000'000, 10'000'000,
                                                              1'000'000, 100'000};
inline constexpr int kMaxCoupures = 24;

// A library body that lacks its final empty memo list.
class PoolFormatException : public Error {
public:
    PoolFormatException()
        : Error(QStringLiteral("the library used to end with an empty memo list; it no longer does"))
    {
    }
};

// Units as coins: "1", "1.5", "0.000001" (a negative amount gets a leading "-").
QString qmkText(std::int64_t units);
// A coin amount: whole numbers without decimals, else at most six decimals, trailing zeros cut.
QString qmkFormat(double coins);
// An amount the user typed ("1,5", ".25", "3", "5."), read by the shared amount reader
// (readTypedAmount) at kPoolDecimalen; 0 for zero, none for what it refuses (a seventh digit
// that is not 0, a comma that may group thousands) and for what leaves the 64-bit range.
std::optional<std::int64_t> unitsFromQmk(const QString &text);
// Greedy split into denominations, largest first; empty for 0, for a remainder no denomination
// covers, and for more than 24 notes.
std::vector<std::int64_t> splitsCoupures(std::int64_t units);
// The largest amount not above `units` that splits (a multiple of 0.1 coin, at most 24 notes);
// 0 when there is none. PoolActions::passendDeel.
std::int64_t passendDeel(std::int64_t units);

struct PoolNote {
    std::int64_t value = 0;   // pool units
    SecretBytes blinding;     // 32 bytes

    PoolNote() = default;
    PoolNote(std::int64_t value, SecretBytes blinding) : value(value), blinding(std::move(blinding)) {}

    // value as unsigned 64-bit big-endian, then the first 32 bytes of the blinding (40 bytes);
    // ArgumentError when the blinding has fewer than 32.
    SecretBytes toBytes() const;
    // Exactly 40 bytes, else none.
    static std::optional<PoolNote> fromBytes(ByteView bytes);
};

// A note sealed to a chat identity: the 33-byte ephemeral key, then the 12-byte nonce, the
// ciphertext of the 56-character base64 text of the 40-byte note, and the 16-byte tag (117 bytes).
struct SealedNote {
    Bytes bytes;
};
inline constexpr std::size_t kSealedNoteSize = 117;

// Seals `note` to the viewing key of `to` (unpadded). Sealing errors (SealedException) pass on.
SealedNote sealNote(const MetaAddress &to, const PoolNote &note);
// The note a memo carries for `identity`, or none. Never throws.
std::optional<PoolNote> openNote(const ChatIdentity &identity, ByteView bytes);

// A note the user holds. `block` is the block in which a scan found it, 0 for the user's own deposit.
// `pending` is the hash of the user's own deposit that made it while that deposit waits for its
// receipt (the note is stored before the deposit is sent, so a failure cannot lose its blinding);
// empty once the chain has it. `pendingVerborgen`: that deposit went through Tor alone, and its
// receipt is asked the same way.
struct OwnedNote {
    std::int64_t value = 0;
    SecretBytes blinding;
    Bytes commitment;
    std::int64_t block = 0;
    QString pending;
    bool pendingVerborgen = false;

    OwnedNote() = default;
    OwnedNote(std::int64_t value, SecretBytes blinding, Bytes commitment, std::int64_t block)
        : value(value), blinding(std::move(blinding)), commitment(std::move(commitment)), block(block)
    {
    }

    // A blinding of only zero bytes: anyone who knows the value can spend it.
    bool openbaar() const;
    // {"v": value, "r": blinding hex, "c": commitment hex, "b": block}, and "p": the pending hash
    // while there is one, with "pt": true when its deposit went through Tor alone.
    nlohmann::ordered_json toJson() const;
    // None when "v" is not an integer, "r"/"c" not hex texts, or "b" present and not an integer.
    // A "p" that is not a text, or a "pt" that is not a boolean, is ignored (the note and its
    // blinding are kept).
    static std::optional<OwnedNote> fromJson(const nlohmann::ordered_json &map);
    static std::optional<OwnedNote> fromJson(const nlohmann::json &map);
};

// What an own pool transaction did, as the device knows it from having built it.
struct EigenPotTx {
    QString hash;
    std::vector<Bytes> uitgegeven;      // the commitments of the notes it spent
    std::optional<OwnedNote> wissel;    // the change it made for this wallet, none when nothing came back
    std::optional<Bytes> storting;      // the commitment of a deposit's note
};

} // namespace qm

#pragma once
// Attachments: voice notes, pictures and files of at most 1 MiB, cut into 2000-byte pieces that
// each ride in a chat envelope of their own ("p") and are joined again by the receiver.
//
// A piece read from a chain log is outside input: its reader gives nothing rather than fail, and
// an assembly takes only pieces that agree with the first one it was given.

#include "base/bytes.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace qm {

// The pickers' and recorder's refusals: one user text.
QM_DECLARE_ERROR(AttachmentException);

// In this order; the names are the wire values.
enum class AttachmentKind { voice, image, file };

// "voice", "image", "file".
QString attachmentKindName(AttachmentKind kind);
// The kind of that name; `file` for any other text.
AttachmentKind attachmentKindOf(const QString &name);

// The most bytes one attachment holds, one piece holds, and the most pieces one attachment has.
inline constexpr std::size_t kAttachmentMaxBytes = 1048576;
inline constexpr std::size_t kPieceBytes = 2000;
inline constexpr std::int64_t kMaxPieces = 525;

struct AttachmentPiece;

struct Attachment {
    QString id;                 // 16 lower-case hex digits
    AttachmentKind kind = AttachmentKind::file;
    QString name;               // shown to the user
    Bytes bytes;
    std::int64_t seconds = 0;   // a voice note's length; 0 for the other kinds

    // 16 lower-case hex digits from 8 bytes of the secure random source.
    static QString newId();
    // The pieces in index order: piece i holds bytes 2000·i up to 2000·i + 2000 (the last the
    // rest); an empty attachment has none.
    std::vector<AttachmentPiece> split() const;

    bool operator==(const Attachment &other) const = default;
};

struct AttachmentPiece {
    QString id;
    AttachmentKind kind = AttachmentKind::file;
    QString name;
    std::int64_t seconds = 0;
    std::int64_t i = 0;         // this piece's index, from 0
    std::int64_t n = 0;         // the number of pieces
    Bytes bytes;

    // {"id","k","nm",["s" when above 0],"i","n","b" (standard base64 with padding)}, in that order.
    nlohmann::ordered_json toJson() const;
    // None unless "n" (1..525) and "i" (0..n-1) are numbers, "id" is a text and "b" is base64;
    // a "k" that names no kind reads as `file`, a missing "nm" as "" and a missing "s" as 0.
    static std::optional<AttachmentPiece> fromJson(const nlohmann::ordered_json &map);

    bool operator==(const AttachmentPiece &other) const = default;
};

// One attachment being joined: the first piece fixes id, kind, name, seconds and n.
class Assembling {
public:
    // An assembly holding `first`; none when the piece is refused (see add).
    static std::optional<Assembling> begin(const AttachmentPiece &first);

    // Stores the piece under its index (a repeated index replaces, it does not count twice).
    // Refused (false, nothing stored): another id, n, kind, name or seconds than the first piece,
    // an index outside 0..n-1, or more than 2000 bytes.
    bool add(const AttachmentPiece &piece);
    // Every index 0..n-1 is held.
    bool complete() const;
    // Pieces held, "/", n ("3/7").
    QString progress() const;
    // The joined attachment; none while a piece is missing.
    std::optional<Attachment> finish() const;

    const QString &id() const { return _id; }
    std::int64_t n() const { return _n; }
    std::size_t held() const { return _pieces.size(); }

    // The stored form: the first piece's fields without bytes, and the held pieces as
    // {"i": index, "b": base64} in index order. fromJson gives none when anything is refused.
    nlohmann::ordered_json toJson() const;
    static std::optional<Assembling> fromJson(const nlohmann::ordered_json &map);

private:
    Assembling() = default;

    QString _id;
    AttachmentKind _kind = AttachmentKind::file;
    QString _name;
    std::int64_t _seconds = 0;
    std::int64_t _n = 0;
    std::map<std::int64_t, Bytes> _pieces;
};

// "512 B" below 1024; "2 kB" (rounded) below 1048576; "1.0 MB" (one decimal) from there on.
QString humanSize(std::int64_t bytes);
// "5s" below 60 s; else minutes ":" two-digit seconds ("1:05", "10:00").
QString humanLength(std::int64_t seconds);
// The delay before each piece's transaction: max(count, 1) delays, every one zero (all pieces
// leave together).
std::vector<std::chrono::milliseconds> spreadDelays(std::int64_t count);

} // namespace qm

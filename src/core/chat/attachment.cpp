/*
 * Cuts an attachment into numbered pieces that travel as JSON, and puts them together again on the
 * other side. Each piece repeats the id, kind, name, length and piece count, so whichever arrives
 * first can start an Assembling and the others are checked against it. Pieces may come in any
 * order; finish joins them by index once all are held. A half-received attachment can itself be
 * written to JSON and read back, through the same checks as fresh pieces. The last functions turn
 * sizes and durations into short texts.
 */
#include "chat/attachment.h"

#include "base/json_grens.h"
#include "crypto/hex.h"
#include "platform/random_source.h"

#include <QByteArray>

#include <cmath>

namespace qm {

namespace {

using Json = nlohmann::ordered_json;

std::string pieceBase64(ByteView bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())).toBase64().toStdString();
}

// Standard base64 with padding; none for any other text.
std::optional<Bytes> bytesOfBase64(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    // Without the abort flag Qt skips characters outside the alphabet, and damaged text would
    // decode to other bytes instead of being refused.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(value.get<std::string>()),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray &raw = decoded.decoded;
    return Bytes(raw.begin(), raw.end());
}

// A text member: "" when missing or null, none when it holds something else.
std::optional<QString> pieceText(const Json &map, const char *key)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return QString();
    if (!it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// A number member cut to its whole part: `missing` when absent, none when not a number.
std::optional<std::int64_t> pieceWhole(const Json &map, const char *key, std::optional<std::int64_t> missing)
{
    const auto it = map.find(key);
    if (it == map.end())
        return missing;
    return heelGetalVan(*it);
}

} // namespace

QString attachmentKindName(AttachmentKind kind)
{
    // No default case, so a compiler can warn when a new kind lacks a name here; a value outside
    // the enum still ends as "file".
    switch (kind) {
    case AttachmentKind::voice:
        return QStringLiteral("voice");
    case AttachmentKind::image:
        return QStringLiteral("image");
    case AttachmentKind::file:
        break;
    }
    return QStringLiteral("file");
}

AttachmentKind attachmentKindOf(const QString &name)
{
    if (name == QLatin1String("voice"))
        return AttachmentKind::voice;
    if (name == QLatin1String("image"))
        return AttachmentKind::image;
    // An unknown name is read as a plain file rather than refused, so the content stays usable.
    return AttachmentKind::file;
}

QString Attachment::newId()
{
    // 8 random bytes give an id of 16 hex digits.
    return bytesToHex(RandomSource::current().bytes(8));
}

std::vector<AttachmentPiece> Attachment::split() const
{
    std::vector<AttachmentPiece> pieces;
    const std::size_t size = bytes.size();
    // Rounds up: kPieceBytes + 1 bytes make 2 pieces, the second holding 1 byte. Empty content
    // makes 0 pieces, so nothing is returned for it.
    const auto n = std::int64_t((size + kPieceBytes - 1) / kPieceBytes);
    pieces.reserve(std::size_t(n));
    for (std::int64_t i = 0; i < n; ++i) {
        const std::size_t from = std::size_t(i) * kPieceBytes;
        // The last piece ends at the content's end and may be shorter than the others.
        const std::size_t to = std::min(from + kPieceBytes, size);
        pieces.push_back(AttachmentPiece{id, kind, name, seconds, i, n,
                                         Bytes(bytes.begin() + std::ptrdiff_t(from), bytes.begin() + std::ptrdiff_t(to))});
    }
    return pieces;
}

Json AttachmentPiece::toJson() const
{
    Json out = Json::object();
    out["id"] = id.toStdString();
    out["k"] = attachmentKindName(kind).toStdString();
    out["nm"] = name.toStdString();
    // Left out when there is no duration; fromJson reads a missing "s" as 0, so the piece comes
    // back the same.
    if (seconds > 0)
        out["s"] = seconds;
    out["i"] = i;
    out["n"] = n;
    out["b"] = pieceBase64(bytes);
    return out;
}

std::optional<AttachmentPiece> AttachmentPiece::fromJson(const Json &map)
{
    if (!map.is_object())
        return std::nullopt;
    const auto n = pieceWhole(map, "n", std::nullopt);
    const auto i = pieceWhole(map, "i", std::nullopt);
    // With n at least 1 and i from 0 to n - 1, later code can use the index unchecked against the
    // count. A missing number refuses the piece, since neither has a sensible default.
    if (!n || !i || *n < 1 || *n > kMaxPieces || *i < 0 || *i >= *n)
        return std::nullopt;
    const auto id = map.find("id");
    if (id == map.end() || !id->is_string())
        return std::nullopt;
    const auto name = pieceText(map, "nm");
    const auto seconds = pieceWhole(map, "s", 0);
    const auto b = map.find("b");
    // Name and duration may be absent, but a wrong type refuses the piece; the content must be
    // there. Its size is not checked here but in Assembling::add.
    if (!name || !seconds || b == map.end())
        return std::nullopt;
    auto bytes = bytesOfBase64(*b);
    if (!bytes)
        return std::nullopt;
    AttachmentPiece piece;
    piece.id = QString::fromStdString(id->get<std::string>());
    const auto k = map.find("k");
    piece.kind = k != map.end() && k->is_string() ? attachmentKindOf(QString::fromStdString(k->get<std::string>()))
                                                  : AttachmentKind::file;
    piece.name = *name;
    piece.seconds = *seconds;
    piece.i = *i;
    piece.n = *n;
    piece.bytes = std::move(*bytes);
    return piece;
}

std::optional<Assembling> Assembling::begin(const AttachmentPiece &first)
{
    Assembling a;
    a._id = first.id;
    a._kind = first.kind;
    a._name = first.name;
    a._seconds = first.seconds;
    a._n = first.n;
    // The fields were just copied from this piece, so add's comparison passes and only its index
    // and size can still refuse it. The count is tested here because add takes _n as given.
    if (first.n < 1 || first.n > kMaxPieces || !a.add(first))
        return std::nullopt;
    return a;
}

bool Assembling::add(const AttachmentPiece &piece)
{
    // A piece that disagrees with the first would make a file of parts of two: refused whole.
    if (piece.id != _id || piece.n != _n || piece.kind != _kind || piece.name != _name || piece.seconds != _seconds)
        return false;
    if (piece.i < 0 || piece.i >= _n || piece.bytes.size() > kPieceBytes)
        return false;
    // A repeated index replaces the held bytes and leaves the number of pieces as it was, so a
    // piece delivered twice does no harm to the count.
    _pieces[piece.i] = piece.bytes;
    return true;
}

bool Assembling::complete() const
{
    // Counting is enough: add admits only indexes 0 to _n - 1 and the map holds each once, so _n
    // entries means no gaps.
    return std::int64_t(_pieces.size()) == _n;
}

QString Assembling::progress() const
{
    return QString::number(_pieces.size()) + QLatin1Char('/') + QString::number(_n);
}

std::optional<Attachment> Assembling::finish() const
{
    if (!complete())
        return std::nullopt;
    Attachment out{_id, _kind, _name, {}, _seconds};
    // Walks the indexes rather than the map, so the bytes join in sending order however the pieces
    // arrived. The held pieces stay in place, and finish can be called again.
    for (std::int64_t i = 0; i < _n; ++i) {
        const auto it = _pieces.find(i);
        if (it == _pieces.end())
            return std::nullopt;
        out.bytes.insert(out.bytes.end(), it->second.begin(), it->second.end());
    }
    return out;
}

Json Assembling::toJson() const
{
    // The shared fields are written once, under the same keys as a piece uses, and "p" holds only
    // index and bytes per piece. fromJson relies on those matching keys.
    Json out = Json::object();
    out["id"] = _id.toStdString();
    out["k"] = attachmentKindName(_kind).toStdString();
    out["nm"] = _name.toStdString();
    out["s"] = _seconds;
    out["n"] = _n;
    Json held = Json::array();
    for (const auto &[i, bytes] : _pieces)
        held.push_back(Json{{"i", i}, {"b", pieceBase64(bytes)}});
    out["p"] = std::move(held);
    return out;
}

std::optional<Assembling> Assembling::fromJson(const Json &map)
{
    if (!map.is_object())
        return std::nullopt;
    const auto held = map.find("p");
    // An empty list is refused because the first held piece is what starts the Assembling.
    if (held == map.end() || !held->is_array() || held->empty())
        return std::nullopt;
    std::optional<Assembling> a;
    for (const Json &stored : *held) {
        if (!stored.is_object())
            return std::nullopt;
        // Each held piece is read back as the piece it was, so it passes the same checks.
        Json piece = map;
        // The copy keeps the shared fields; the list is dropped and this entry's index and bytes
        // are put in its place.
        piece.erase("p");
        // The entry is const, where indexing a missing key is undefined in this JSON library,
        // hence the contains test first.
        piece["i"] = stored.contains("i") ? stored["i"] : Json();
        piece["b"] = stored.contains("b") ? stored["b"] : Json();
        auto read = AttachmentPiece::fromJson(piece);
        if (!read)
            return std::nullopt;
        if (!a) {
            a = begin(*read);
            if (!a)
                return std::nullopt;
        } else if (!a->add(*read)) {
            return std::nullopt;
        }
    }
    return a;
}

QString humanSize(std::int64_t bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes >= 1048576)
        return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    // Whole kilobytes, rounded to nearest: 1536 bytes is 1.5 and shows as "2 kB", while 1572864
    // bytes takes the branch above and shows as "1.5 MB".
    return QString::number(std::llround(double(bytes) / 1024.0)) + QStringLiteral(" kB");
}

QString humanLength(std::int64_t seconds)
{
    if (seconds < 60)
        return QString::number(seconds) + QLatin1Char('s');
    // Seconds are padded to two digits, so 125 gives "2:05". Minutes are not split into hours:
    // 3600 gives "60:00".
    return QString::number(seconds / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

std::vector<std::chrono::milliseconds> spreadDelays(std::int64_t count)
{
    // One zero delay per item. A count of 0 or below still gives one entry, which also keeps a
    // negative number from becoming a huge size.
    return std::vector<std::chrono::milliseconds>(std::size_t(std::max<std::int64_t>(count, 1)), std::chrono::milliseconds(0));
}

} // namespace qm

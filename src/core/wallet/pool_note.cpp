/*
 * Converts pool amounts to and from text, splits them into denominations, and moves notes between
 * memory, sealed memos and stored JSON. A note for its owner passes through toBytes(), base64 and
 * seal(); openNote() walks the same path backwards and gives none where a step fails. toJson()
 * writes the form that ownedFromJson() reads, and both fromJson() overloads lead there. Amounts
 * are whole 64-bit units, except in qmkFormat(), which takes coins as a double.
 */
#include "wallet/pool_note.h"

#include "crypto/chat_identity.h"
#include "crypto/sealed.h"
#include "crypto/units.h"

#include <QByteArray>
#include <QStringList>

#include <cctype>
#include <cmath>
#include <limits>

namespace qm {

namespace {

constexpr std::size_t kNoteSize = 40;
constexpr std::size_t kEphemeralSize = 33;
// The smallest memo worth opening: ephemeral key, nonce and tag.
constexpr std::size_t kMinSealedSize = kEphemeralSize + 12 + 16;

// An empty text passes, so the caller checks the length as well. The cast to unsigned char is
// needed because isxdigit() is undefined for negative values.
bool isHexText(const std::string &text)
{
    if (text.size() % 2 != 0)
        return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// A template because nlohmann's ordered and unordered JSON are different types; both must be
// judged by the same rules.
template <typename JsonT>
std::optional<OwnedNote> ownedFromJson(const JsonT &map)
{
    if (!map.is_object())
        return std::nullopt;
    const auto v = map.find("v");
    const auto r = map.find("r");
    const auto c = map.find("c");
    const auto b = map.find("b");
    // True for signed and unsigned integers alike, while a number such as 1.0 is refused. The
    // unsigned case gets its own range check below.
    if (v == map.end() || !v->is_number_integer())
        return std::nullopt;
    if (r == map.end() || !r->is_string() || c == map.end() || !c->is_string())
        return std::nullopt;
    if (b != map.end() && !b->is_number_integer())
        return std::nullopt;
    const std::string rHex = r->template get<std::string>();
    const std::string cHex = c->template get<std::string>();
    // A blinding and a commitment are 32 bytes each: anything else would only fail at spend time.
    if (rHex.size() != 64 || cHex.size() != 64 || !isHexText(rHex) || !isHexText(cHex))
        return std::nullopt;
    // A stored value above the signed range is not a note this system wrote.
    if (v->is_number_unsigned() && v->template get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    // The same limit for the block: 2^63 would otherwise turn negative in the conversion to a
    // signed number.
    if (b != map.end() && b->is_number_unsigned()
        && b->template get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    const std::int64_t block = b == map.end() ? 0 : b->template get<std::int64_t>();
    // Reached only after both texts proved to be 64 hex digits, so the decoding yields 32 bytes
    // each.
    OwnedNote note(v->template get<std::int64_t>(), SecretBytes(hexToBytes(rHex)), hexToBytes(cHex), block);
    if (const auto p = map.find("p"); p != map.end() && p->is_string())
        note.pending = QString::fromStdString(p->template get<std::string>());
    // The flag says how a waiting deposit was sent, so it is read only when there is a pending
    // hash.
    if (const auto pt = map.find("pt"); !note.pending.isEmpty() && pt != map.end() && pt->is_boolean())
        note.pendingVerborgen = pt->template get<bool>();
    return note;
}

} // namespace

const BigInt &weiPerUnit()
{
    // Built on first use and then shared by reference, which makes it usable from other static
    // initialisers too.
    static const BigInt value("1000000000000");
    return value;
}

QString qmkText(std::int64_t units)
{
    // The magnitude as unsigned, so that the lowest 64-bit value has one too.
    const bool negative = units < 0;
    // Unsigned subtraction wraps, so -2^63 gives 2^63, where negating the signed value would
    // overflow.
    const std::uint64_t magnitude = negative ? std::uint64_t(0) - std::uint64_t(units) : std::uint64_t(units);
    const std::uint64_t whole = magnitude / std::uint64_t(kPoolUnitsPerCoin);
    const std::uint64_t fraction = magnitude % std::uint64_t(kPoolUnitsPerCoin);
    QString text = negative ? QStringLiteral("-") : QString();
    text += QString::number(whole);
    if (fraction == 0)
        return text;
    // The padding keeps the fraction's leading zeros: 1 unit becomes "000001" and prints as
    // "0.000001". For -1,500,000 the fraction 500000 is cut to "5", giving "-1.5".
    QString digits = QString::number(fraction).rightJustified(6, QLatin1Char('0'));
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    return text + QLatin1Char('.') + digits;
}

QString qmkFormat(double coins)
{
    if (std::isfinite(coins) && coins == std::trunc(coins))
        return QString::number(coins, 'f', 0);
    QString text = QString::number(coins, 'f', 6);
    if (!text.contains(QLatin1Char('.')))
        return text; // "nan", "inf"
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    // A tiny negative amount rounds to "-0.000000" and is cut down to "-0"; the sign is dropped.
    if (text == QLatin1String("-0"))
        return QStringLiteral("0");
    return text;
}

std::optional<std::int64_t> unitsFromQmk(const QString &text)
{
    // Read as every amount field reads one, at the pool's six decimals: "5." and "0.1000000" are
    // amounts, a comma before three digits groups thousands and is refused.
    const TypedAmount read = readTypedAmount(text, kPoolDecimalen);
    // Zero is an answer rather than a refusal, so callers can tell an amount of 0 from a text that
    // cannot be read.
    if (read.refusal == AmountRefusal::notAboveZero)
        return 0;
    if (read.refusal != AmountRefusal::none || read.units > std::numeric_limits<std::int64_t>::max())
        return std::nullopt;
    return static_cast<std::int64_t>(read.units);
}

std::vector<std::int64_t> splitsCoupures(std::int64_t units)
{
    std::vector<std::int64_t> notes;
    if (units <= 0)
        return notes;
    std::int64_t rest = units;
    // Each denomination is ten times the next, so taking the largest first gives the fewest notes:
    // 2,300,000 units become two of 1,000,000 and three of 100,000.
    for (std::int64_t coupure : kPoolCoupures) {
        while (rest >= coupure) {
            // Tested before adding, so exactly 24 notes still pass; a 25th discards the whole
            // split instead of returning part of it.
            if (int(notes.size()) == kMaxCoupures)
                return {};
            notes.push_back(coupure);
            rest -= coupure;
        }
    }
    if (rest != 0)
        return {};
    return notes;
}

std::int64_t passendDeel(std::int64_t units)
{
    const std::int64_t smallest = kPoolCoupures.back();
    // Rounds down to a multiple of the smallest denomination: 250,000 becomes 200,000. What can
    // still fail after this is the number of notes.
    std::int64_t amount = units - units % smallest;
    // Goes down 0.1 coin at a time. 999.9 coins would need 36 notes; the first amount that fits is
    // 996 coins, with 9 + 9 + 6 = 24.
    while (amount > 0 && splitsCoupures(amount).empty())
        amount -= smallest;
    // The remainder of a negative number is negative or zero, so a negative input skips the loop
    // and ends as 0 here.
    return amount < 0 ? 0 : amount;
}

SecretBytes PoolNote::toBytes() const
{
    if (blinding.size() < 32)
        throw ArgumentError(QStringLiteral("a blinding factor is 32 bytes"));
    Bytes out(kNoteSize, 0);
    const auto raw = std::uint64_t(value);
    // The lowest byte goes last: a value of 258 puts 1 in byte 6 and 2 in byte 7.
    for (int i = 0; i < 8; ++i)
        out[7 - i] = std::uint8_t(raw >> (8 * i));
    std::copy_n(blinding.data(), 32, out.begin() + 8);
    return SecretBytes(std::move(out));
}

std::optional<PoolNote> PoolNote::fromBytes(ByteView bytes)
{
    if (bytes.size() != kNoteSize)
        return std::nullopt;
    std::uint64_t raw = 0;
    for (int i = 0; i < 8; ++i)
        raw = (raw << 8) | bytes[i];
    // Bytes 8 to 39 are the blinding. The cast undoes the one in toBytes() bit for bit.
    return PoolNote(std::int64_t(raw), SecretBytes(bytes.subspan(8, 32)));
}

SealedNote sealNote(const MetaAddress &to, const PoolNote &note)
{
    const SecretBytes plain = note.toBytes();
    // The note travels as base64 because seal() takes text, which could not carry arbitrary bytes
    // unchanged.
    QByteArray base64 = QByteArray(reinterpret_cast<const char *>(plain.data()), qsizetype(plain.size())).toBase64();
    const QString text = QString::fromLatin1(base64);
    wipe(base64.data(), std::size_t(base64.size()));
    // The text has the same length for every note, so the memo's size tells nothing about the
    // amount even without padding.
    const SealedMessage sealed = seal(to, text, /*pad=*/false);
    return SealedNote{concat({sealed.ephemeral, sealed.blob})};
}

std::optional<PoolNote> openNote(const ChatIdentity &identity, ByteView bytes)
{
    // Guards the split below, which takes the first 33 bytes as the key and the rest as the sealed
    // part.
    if (bytes.size() < kMinSealedSize)
        return std::nullopt;
    try {
        const std::optional<QString> text = open(identity, bytes.first(kEphemeralSize), bytes.subspan(kEphemeralSize));
        if (!text)
            return std::nullopt;
        // Decoding is strict: by default Qt skips characters outside the alphabet, which could
        // turn a damaged text into a different note.
        QByteArray latin = text->toLatin1();
        auto decoded = QByteArray::fromBase64Encoding(latin, QByteArray::Base64Encoding
                                                                 | QByteArray::AbortOnBase64DecodingErrors);
        wipe(latin.data(), std::size_t(latin.size()));
        if (!decoded)
            return std::nullopt;
        QByteArray &plain = decoded.decoded;
        auto note = PoolNote::fromBytes(
            ByteView(reinterpret_cast<const std::uint8_t *>(plain.constData()), std::size_t(plain.size())));
        // The note already owns its copy of the blinding, so the decoded bytes can be wiped before
        // it is returned.
        wipe(plain.data(), std::size_t(plain.size()));
        return note;
    } catch (...) {
        return std::nullopt;
    }
}

// Stops at the first byte that is not zero. An empty blinding has none and therefore also counts
// as open.
bool OwnedNote::openbaar() const
{
    for (std::size_t i = 0; i < blinding.size(); ++i)
        if (blinding[i] != 0)
            return false;
    return true;
}

nlohmann::ordered_json OwnedNote::toJson() const
{
    nlohmann::ordered_json j;
    j["v"] = value;
    j["r"] = bytesToHexStd(blinding.view());
    j["c"] = bytesToHexStd(commitment);
    j["b"] = block;
    // Both keys are left out when they do not apply, and fromJson() reads their absence as no
    // pending hash and false.
    if (!pending.isEmpty()) {
        j["p"] = pending.toStdString();
        if (pendingVerborgen)
            j["pt"] = true;
    }
    return j;
}

std::optional<OwnedNote> OwnedNote::fromJson(const nlohmann::ordered_json &map)
{
    return ownedFromJson(map);
}

std::optional<OwnedNote> OwnedNote::fromJson(const nlohmann::json &map)
{
    return ownedFromJson(map);
}

} // namespace qm

/*
 * Turns 20-byte account addresses into checksummed text and back, on top of general bech32
 * routines that take the human-readable part and checksum constant as arguments. Encoding regroups
 * the bytes into 5-bit values, derives six checksum values from prefix and data, and maps them all
 * to characters. Decoding runs the other way and verifies the checksum before the data is
 * regrouped into bytes. The own-chain functions build on one another: display, wire and recipient
 * forms all come from the bytes decodeAddress returns. No state is kept between calls, and
 * refusals of own-chain text are thrown as AddressFormatException, while the bech32 routines
 * report failure by return value.
 */
#include "crypto/qm_address.h"

#include "crypto/evm_address.h"

#include <string>

namespace qm {

namespace {

// decodeAddress spells this prefix out again as "qmk1" and skips its 4 characters, so a new prefix
// must be changed there and in the messages too.
const char *const kHrp = "qmk";
constexpr qsizetype kDataChars = 32; // 160 bits in 5-bit groups
constexpr qsizetype kChecksumChars = 6;

// Read as UTF-8 because kNotOurs contains an ellipsis, which is not ASCII.
QString textOf(const char *text) { return QString::fromUtf8(text); }

[[noreturn]] void refuse(const char *text) { throw AddressFormatException(textOf(text)); }

const char *const kWrongLength = "wrong length for an address";
const char *const kBadCharacter = "this address contains a character that cannot occur in one";
const char *const kMixedCase = "mixed upper and lower case";
const char *const kNotOurs = "this is not an address of this chain (expected qmk1\u2026)";
const char *const kBadChecksum = "the checksum does not match: something was copied wrong";

// The value 0..31 of a character, or -1. Only lower case matches, so callers fold case first.
int charsetValue(char16_t c)
{
    // Stops at 32 so that the array's terminating zero never matches a NUL character in the input.
    for (int i = 0; i < 32; ++i)
        if (bech32::kCharset[i] == c)
            return i;
    return -1;
}

// Only ASCII letters change case: other characters never belong to an address, and lower-casing
// them could turn one into an ASCII letter (the Kelvin sign becomes "k").
QString asciiLower(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    return out;
}

std::vector<std::uint8_t> _hrpExpand() { return bech32::hrpExpand(kHrp); }

bool _fromFiveBits(const std::vector<std::uint8_t> &values, Bytes &out)
{
    return bech32::convertBits(values, 5, 8, false, out);
}

} // namespace

// ---- bech32 building blocks --------------------------------------------------------------------

namespace bech32 {

// `out` is replaced only on success, and the result is built apart from it. With 8 to 5 and
// padding, the single byte 0xFF gives 31, then its last three bits 111 shifted up to 11100, which
// is 28.
bool convertBits(const std::vector<std::uint8_t> &in, int from, int to, bool pad, std::vector<std::uint8_t> &out)
{
    std::uint32_t acc = 0;
    int bits = 0;
    const std::uint32_t maxValue = (1u << to) - 1;
    std::vector<std::uint8_t> result;
    result.reserve(in.size() * std::size_t(from) / std::size_t(to) + 1);
    for (std::uint8_t value : in) {
        // A value wider than `from` bits would spill into the bits of the group before it.
        if ((value >> from) != 0)
            return false;
        acc = (acc << from) | value;
        bits += from;
        while (bits >= to) {
            bits -= to;
            result.push_back(std::uint8_t((acc >> bits) & maxValue));
        }
        // Fewer than `to` bits remain after the loop above, so the accumulator stays small however
        // long the input is.
        acc &= (1u << bits) - 1; // keep only the bits not yet written
    }
    if (pad) {
        if (bits > 0)
            result.push_back(std::uint8_t((acc << (to - bits)) & maxValue));
    } else if (bits >= from || ((acc << (to - bits)) & maxValue) != 0) {
        // A whole unused input group, or left-over bits that are not zero, would let several texts
        // stand for the same bytes.
        return false;
    }
    out = std::move(result);
    return true;
}

// The checksum's remainder, 30 bits wide: each step shifts in one 5-bit value and folds the five
// bits pushed out at the top back in through the generators. Starting from 1 rather than 0 makes
// leading zero values count.
std::uint32_t polymod(const std::vector<std::uint8_t> &values)
{
    static constexpr std::uint32_t kGenerator[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
    std::uint32_t chk = 1;
    for (std::uint8_t v : values) {
        const std::uint32_t top = chk >> 25;
        chk = ((chk & 0x1ffffff) << 5) ^ v;
        for (int i = 0; i < 5; ++i)
            if ((top >> i) & 1)
                chk ^= kGenerator[i];
    }
    return chk;
}

// High bits of each character, a zero, then the low five bits, so the prefix enters the checksum
// as 5-bit values. "qmk" becomes 3, 3, 3, 0, 17, 13, 11.
std::vector<std::uint8_t> hrpExpand(std::string_view hrp)
{
    std::vector<std::uint8_t> out;
    out.reserve(hrp.size() * 2 + 1);
    for (char c : hrp)
        out.push_back(std::uint8_t(static_cast<unsigned char>(c) >> 5));
    out.push_back(0);
    for (char c : hrp)
        out.push_back(std::uint8_t(static_cast<unsigned char>(c) & 31));
    return out;
}

std::vector<std::uint8_t> createChecksum(std::string_view hrp, const std::vector<std::uint8_t> &values,
                                         std::uint32_t constant)
{
    std::vector<std::uint8_t> all = hrpExpand(hrp);
    all.insert(all.end(), values.begin(), values.end());
    // Six zeros hold the checksum's place. XORing the remainder with the constant then yields
    // values that, put in that place, make polymod return exactly the constant.
    all.insert(all.end(), 6, 0);
    const std::uint32_t mod = polymod(all) ^ constant;
    std::vector<std::uint8_t> out(6);
    // Most significant group first: out[0] takes bits 25..29, out[5] bits 0..4.
    for (int i = 0; i < 6; ++i)
        out[std::size_t(i)] = std::uint8_t((mod >> (5 * (5 - i))) & 31);
    return out;
}

std::string encode(std::string_view hrp, const std::vector<std::uint8_t> &values, std::uint32_t constant)
{
    const std::vector<std::uint8_t> checksum = createChecksum(hrp, values, constant);
    std::string out(hrp);
    out += '1';
    // The mask keeps the index inside the 32 characters; the checksum values are already masked.
    for (std::uint8_t v : values)
        out += kCharset[v & 31];
    for (std::uint8_t v : checksum)
        out += kCharset[v];
    return out;
}

std::optional<Decoded> decode(std::string_view text, std::size_t maxLength)
{
    if (text.size() > maxLength)
        return std::nullopt;
    bool lower = false, upper = false;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 33 || c > 126)
            return std::nullopt;
        lower |= (c >= 'a' && c <= 'z');
        upper |= (c >= 'A' && c <= 'Z');
    }
    if (lower && upper)
        return std::nullopt;
    // The last "1" is the separator, since "1" is not in the data alphabet but may occur in the
    // human-readable part.
    const std::size_t sep = text.rfind('1');
    // Requires six characters after the separator, which also keeps the later removal of six
    // values from underflowing.
    if (sep == std::string_view::npos || sep == 0 || sep + 7 > text.size())
        return std::nullopt;
    Decoded result;
    for (std::size_t i = 0; i < sep; ++i) {
        char c = text[i];
        // The checksum is computed over the lower-case prefix, so an all-capitals text must be
        // folded before hrpExpand.
        if (c >= 'A' && c <= 'Z')
            c = char(c + ('a' - 'A'));
        result.hrp += c;
    }
    std::vector<std::uint8_t> values;
    for (std::size_t i = sep + 1; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c + ('a' - 'A'));
        const int v = charsetValue(char16_t(c));
        if (v < 0)
            return std::nullopt;
        values.push_back(std::uint8_t(v));
    }
    std::vector<std::uint8_t> all = hrpExpand(result.hrp);
    all.insert(all.end(), values.begin(), values.end());
    const std::uint32_t residue = polymod(all);
    // Either checksum passes here; a caller that needs a particular one must compare `constant`.
    if (residue != kBech32Const && residue != kBech32mConst)
        return std::nullopt;
    result.constant = residue;
    values.resize(values.size() - 6);
    result.values = std::move(values);
    return result;
}

} // namespace bech32

// ---- own-chain addresses -----------------------------------------------------------------------

QString encodeAddress(ByteView address20)
{
    if (address20.size() != 20)
        refuse("an address is 20 bytes");
    std::vector<std::uint8_t> values;
    // Cannot fail, as every byte fits in 8 bits. 160 bits make exactly 32 groups without padding,
    // so the text is 4 + 32 + 6 = 42 characters long.
    bech32::convertBits(std::vector<std::uint8_t>(address20.begin(), address20.end()), 8, 5, true, values);
    return QString::fromLatin1(bech32::encode(kHrp, values, bech32::kBech32mConst));
}

Bytes decodeAddress(const QString &input)
{
    const QString text = input.trimmed();

    // The hex form carries no checksum: any 40 hex digits are accepted, and a mistyped digit goes
    // unnoticed.
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const QStringView hex = QStringView(text).mid(2);
        if (hex.size() != 40)
            refuse(kWrongLength);
        if (!isHexDigits(hex))
            refuse(kBadCharacter);
        return hexToBytes(hex.toString());
    }

    // Must look at the text before asciiLower, which erases the difference.
    bool hasUpper = false, hasLower = false;
    for (QChar c : text) {
        hasUpper |= (c.unicode() >= 'A' && c.unicode() <= 'Z');
        hasLower |= (c.unicode() >= 'a' && c.unicode() <= 'z');
    }
    if (hasUpper && hasLower)
        refuse(kMixedCase);

    const QString lower = asciiLower(text);
    if (!lower.startsWith(QLatin1String("qmk1")))
        refuse(kNotOurs);
    // A view into `lower`, which has to outlive it.
    const QStringView rest = QStringView(lower).mid(4);
    if (rest.size() != kDataChars + kChecksumChars)
        refuse(kWrongLength);

    std::vector<std::uint8_t> values;
    values.reserve(std::size_t(rest.size()));
    for (QChar c : rest) {
        const int v = charsetValue(c.unicode());
        if (v < 0)
            refuse(kBadCharacter);
        values.push_back(std::uint8_t(v));
    }

    // Unlike bech32::decode, this accepts the bech32m constant only.
    std::vector<std::uint8_t> all = _hrpExpand();
    all.insert(all.end(), values.begin(), values.end());
    if (bech32::polymod(all) != bech32::kBech32mConst)
        refuse(kBadChecksum);

    values.resize(std::size_t(kDataChars));
    Bytes out;
    if (!_fromFiveBits(values, out) || out.size() != 20)
        refuse(kWrongLength);
    return out;
}

QString toDisplayAddress(const QString &text)
{
    try {
        return encodeAddress(decodeAddress(text));
    } catch (const AddressFormatException &) {
        // Only a format refusal is absorbed; other exceptions pass through.
        return text;
    }
}

QString shortenAddressText(const QString &text)
{
    // A cut text has 9 + 1 + 5 = 15 characters, so a 42-character address keeps "qmk1", five data
    // characters and the last five of its checksum.
    if (text.size() < 19)
        return text;
    return text.left(9) + QChar(0x2026) + text.right(5);
}

QString shortAddress(const QString &text)
{
    return shortenAddressText(toDisplayAddress(text));
}

QString toWireAddress(const QString &text)
{
    return QStringLiteral("0x") + bytesToHex(decodeAddress(text));
}

QString ethereumFormRefusal()
{
    return QStringLiteral("that is an Ethereum address (0x with capital letters): coin sent to it on this chain cannot "
                          "be reached — use the qmk1\u2026 address");
}

OwnChainRecipient readOwnChainRecipient(const QString &typed)
{
    // Tested on the typed text first: decodeAddress takes hex in any case, and the bytes it
    // returns no longer show how the letters were written.
    if (inEthereumCase(typed))
        throw AddressFormatException(ethereumFormRefusal());
    const Bytes bytes = decodeAddress(typed);
    OwnChainRecipient out;
    out.wire = QStringLiteral("0x") + bytesToHex(bytes);
    out.display = encodeAddress(bytes);
    // Trimmed and compared as in decodeAddress, so `raw` is true exactly when the hex branch was
    // taken there.
    out.raw = typed.trimmed().startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    return out;
}

} // namespace qm

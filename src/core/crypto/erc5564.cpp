/*
 * Builds call data for the stealth announcer and registry contracts and reads back their logs and
 * answers. Outgoing calls are hex text: a selector that carries the "0x", then argument words,
 * then the length-prefixed byte strings those words point to. Incoming data takes the reverse
 * path: _bytes turns hex into bytes, _int reads offsets and lengths with bounds checks, and the
 * callers check each slice before cutting it. The only state is a handful of constant strings,
 * built on first use.
 */
#include "crypto/erc5564.h"

#include "crypto/abi.h"
#include "crypto/keccak.h"

#include <limits>

namespace qm {

namespace {

using nlohmann::json;

// With offsets and lengths capped at 2^30, a sum such as a + 32 + c stays near 2^31 at most and
// cannot overflow the 64-bit arithmetic of the callers.
constexpr std::int64_t kMaxAbiValue = std::int64_t(1) << 30;

// A hex text (no "0x") as a number; FormatError for anything else.
BigInt hexNumber(const QString &digits)
{
    const std::optional<BigInt> value = readHexNumber(digits);
    if (!value)
        throw FormatError(QStringLiteral("not a hex number"));
    return *value;
}

// A text member of a JSON object: none when absent or null, FormatError when of another type.
std::optional<QString> textMember(const json &object, const char *name)
{
    const auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw FormatError(QStringLiteral("a log field is not a text"));
    return QString::fromStdString(it->get<std::string>());
}

QString topicText(const json &topic)
{
    if (!topic.is_string())
        throw FormatError(QStringLiteral("a log topic is not a text"));
    return QString::fromStdString(topic.get<std::string>());
}

} // namespace

// ---- constants ---------------------------------------------------------------------------------

const QString &Erc5564::announcer()
{
    static const QString a = QStringLiteral("0x55649E01B5Df198D18D95b5cc5051630cfD45564");
    return a;
}

const QString &Erc5564::registry()
{
    static const QString a = QStringLiteral("0x6538E6bf4B0eBd30A8Ea093027Ac2422ce5d6538");
    return a;
}

const QString &Erc5564::announcementTopic()
{
    // Computed once, on the first call. The digits are lower case, so parseLog lower-cases a log's
    // topic before comparing.
    static const QString t =
        QStringLiteral("0x") + bytesToHex(keccak256(asBytes("Announcement(uint256,address,address,bytes,bytes)")));
    return t;
}

const QString &Erc5564::announceSelector()
{
    static const QString s = Erc::selector(QStringLiteral("announce(uint256,address,bytes,bytes)"));
    return s;
}

const QString &Erc5564::metaAddressOfSelector()
{
    static const QString s = Erc::selector(QStringLiteral("stealthMetaAddressOf(address,uint256)"));
    return s;
}

const QString &Erc5564::registerKeysSelector()
{
    static const QString s = Erc::selector(QStringLiteral("registerKeys(uint256,bytes)"));
    return s;
}

// ---- ABI helpers -------------------------------------------------------------------------------

Bytes Erc5564::_bytes(const QString &hex)
{
    return hexToBytes(hex.startsWith(QLatin1String("0x")) ? hex.mid(2) : hex);
}

std::int64_t Erc5564::_int(ByteView data, std::int64_t offset)
{
    // Subtracting from the size, after the offset is known to lie within it, avoids an overflow in
    // offset + 32. In 64 bytes of data offset 32 is accepted, while 33 leaves only 31 bytes and
    // throws.
    if (offset < 0 || offset > std::int64_t(data.size()) || std::int64_t(data.size()) - offset < 32)
        throw StealthException(QStringLiteral("ABI word out of range"));
    const auto word = data.subspan(std::size_t(offset), 32);
    // Anything with a nonzero byte above the low four is far beyond 2^30.
    for (std::size_t i = 0; i < 28; ++i) {
        if (word[i] != 0)
            throw StealthException(QStringLiteral("ABI value out of range"));
    }
    // Reads the last four bytes in big-endian order: 00 00 01 00 gives 256.
    std::int64_t v = 0;
    for (std::size_t i = 28; i < 32; ++i)
        v = (v << 8) | word[i];
    if (v > kMaxAbiValue)
        throw StealthException(QStringLiteral("ABI value out of range"));
    return v;
}

std::int64_t Erc5564::_hexInt(const json &value)
{
    if (value.is_number_integer()) {
        // Non-negative integers parsed by nlohmann::json are stored as unsigned, so a value above
        // the signed maximum has to be caught before the cast, which would turn it negative.
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                throw RangeError(QStringLiteral("a block number is out of range"));
            return std::int64_t(u);
        }
        return value.get<std::int64_t>();
    }
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>());
        if (text.startsWith(QLatin1String("0x"))) {
            const BigInt n = hexNumber(text.mid(2));
            if (n > std::numeric_limits<std::int64_t>::max())
                throw RangeError(QStringLiteral("a block number is out of range"));
            return std::int64_t(n);
        }
    }
    // Reached by null, fractions and texts without "0x": "0x10" gives 16, but "16" gives 0.
    return 0;
}

Bytes Erc5564::_word(const BigInt &value)
{
    if (value < 0)
        throw RangeError(QStringLiteral("an ABI word holds no negative number"));
    return padTo32(value);
}

QString Erc5564::_dynamic(ByteView bytes)
{
    // Rounds up to whole 32-byte words: 33 bytes become 64, 64 stay 64, and an empty input adds
    // nothing after its length word.
    const std::size_t padded = (bytes.size() + 31) / 32 * 32;
    Bytes body(bytes.begin(), bytes.end());
    body.resize(padded, 0);
    return getalVan(BigInt(bytes.size())) + bytesToHex(body);
}

QString Erc5564::_addressWord(const QString &address)
{
    // Lower-casing comes first, so a "0X" prefix is recognised too. The 24 zeros added below bring
    // the 40 digits to one full word.
    QString t = address.trimmed().toLower();
    if (t.startsWith(QLatin1String("0x")))
        t.remove(0, 2);
    if (t.size() != 40 || !isHexDigits(t))
        throw StealthException(QStringLiteral("not a 0x address"));
    return QString(24, QLatin1Char('0')) + t;
}

// ---- logs --------------------------------------------------------------------------------------

std::optional<Erc5564Announcement> Erc5564::parseLog(const json &log)
{
    // Steps that decide whether this is an announcement of scheme 1 at all. A log whose topics are
    // not texts is not a log of this shape: that is the caller's fault and is raised.
    json topics = json::array();
    if (log.is_object()) {
        const auto it = log.find("topics");
        if (it != log.end() && !it->is_null())
            topics = *it;
    }
    if (!topics.is_array())
        throw FormatError(QStringLiteral("log topics are not a list"));
    // The event signature plus three indexed arguments: scheme, one-time address and caller. A log
    // without topics also ends here, as an empty list.
    if (topics.size() != 4)
        return std::nullopt;
    // The signature is compared before the scheme is parsed, so an unrelated event with four
    // topics gives none instead of raising over its second topic.
    if (topicText(topics[0]).toLower() != announcementTopic())
        return std::nullopt;
    if (hexNumber(topicText(topics[1]).mid(2)) != schemeId)
        return std::nullopt;

    // Everything below reads outside data: any fault means "not readable", never an error.
    try {
        const QString dataText = textMember(log, "data").value_or(QStringLiteral("0x"));
        const Bytes data = _bytes(dataText);
        // The data starts with two offsets, a for the ephemeral key and b for the metadata, and
        // each points to a length word followed by the bytes. A usual log has a = 64, c = 33, b =
        // 160 and d = 57.
        const std::int64_t a = _int(data, 0);
        const std::int64_t b = _int(data, 32);
        const std::int64_t c = _int(data, a);
        const std::int64_t d = _int(data, b);
        const auto size = std::int64_t(data.size());
        // Must come before the copies below, which would otherwise read past the buffer. With the
        // usual values the ends are 129 and 249 in 256 bytes of data. The zero padding after the
        // metadata is not required.
        if (a + 32 + c > size || b + 32 + d > size)
            return std::nullopt;
        Bytes ephemeral(data.begin() + (a + 32), data.begin() + (a + 32 + c));
        const Bytes metadata(data.begin() + (b + 32), data.begin() + (b + 32 + d));
        // Only the form of a compressed key is checked, not whether it is a point on the curve.
        // The metadata needs at least one byte because its first byte is the view tag.
        if (ephemeral.size() != 33 || (ephemeral[0] != 2 && ephemeral[0] != 3) || metadata.empty())
            return std::nullopt;

        const QString stealth = topicText(topics[2]);
        const QString caller = topicText(topics[3]);
        if (stealth.size() < 40 || caller.size() < 40)
            return std::nullopt;

        Erc5564Announcement out;
        // A topic is a full word with the address at its right end, so the last 40 digits are the
        // address.
        out.address = QStringLiteral("0x") + stealth.right(40).toLower();
        out.ephemeral = std::move(ephemeral);
        out.viewTag = metadata[0];
        // The contains() test is needed because operator[] on a const json object must not be used
        // with an absent key. A log without a block number gets block 0.
        out.block = _hexInt(log.contains("blockNumber") ? log["blockNumber"] : json());
        // Called only for its type check: a hash that is present but not a text throws, and the
        // catch below turns that into none.
        textMember(log, "transactionHash");
        return out;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// ---- calls -------------------------------------------------------------------------------------

Bytes Erc5564::metadataNative(int viewTag, const BigInt &amountWei)
{
    // Checked before the cast to a byte, which would silently turn 256 into 0.
    if (viewTag < 0 || viewTag > 255)
        throw RangeError(QStringLiteral("a view tag is one byte"));
    Bytes out;
    out.reserve(57);
    out.push_back(std::uint8_t(viewTag));
    out.insert(out.end(), 24, 0xEE);
    const Bytes amount = _word(amountWei);
    out.insert(out.end(), amount.begin(), amount.begin() + 32);
    return out;
}

QString Erc5564::announceCalldata(const StealthPayment &payment, const BigInt &amountWei)
{
    // Offsets count from the end of the selector. Four argument words take 128 bytes, so the key's
    // length word sits there. The metadata follows after that word and the padded key: for 33
    // bytes, 2 * 32 + 160 = 224.
    const std::size_t ephemeralWords = (payment.ephemeral.size() + 31) / 32;
    return announceSelector() + getalVan(schemeId) + _addressWord(payment.address) + getalVan(128)
           + getalVan(BigInt(ephemeralWords * 32 + 160)) + _dynamic(payment.ephemeral)
           + _dynamic(metadataNative(payment.viewTag, amountWei));
}

QString Erc5564::metaAddressOfCalldata(const QString &address)
{
    // Both arguments have a fixed size, so no offsets are needed. The address comes before the
    // scheme here, unlike in announce.
    return metaAddressOfSelector() + _addressWord(address) + getalVan(schemeId);
}

std::optional<MetaAddress> Erc5564::decodeMetaAddressResult(const QString &hex)
{
    const Bytes data = _bytes(hex);
    if (data.size() < 64)
        return std::nullopt;
    const std::int64_t a = _int(data, 0);
    // Tested before _int reads at a, so that a bad offset is reported as a malformed answer and
    // not as an ABI word out of range.
    if (std::int64_t(data.size()) < a + 32)
        throw StealthException(QStringLiteral("registry answer is malformed"));
    const std::int64_t c = _int(data, a);
    // An offset of 32 followed by a zero length is a well-formed answer for an address that has
    // registered nothing.
    if (c == 0)
        return std::nullopt;
    // A registered 66-byte key pair normally arrives as 160 bytes: the offset 32, the length 66
    // and 96 bytes of padded keys. The keys then end at 32 + 32 + 66 = 130.
    if (std::int64_t(data.size()) < a + 32 + c)
        throw StealthException(QStringLiteral("registry answer is malformed"));
    const ByteView keys = ByteView(data).subspan(std::size_t(a + 32), std::size_t(c));
    return MetaAddress::fromErc5564(bytesToHex(keys));
}

QString Erc5564::registerKeysCalldata(const MetaAddress &meta)
{
    // The 64 is the offset of the key bytes, just past the two argument words.
    return registerKeysSelector() + getalVan(schemeId) + getalVan(64) + _dynamic(meta.erc6538Bytes());
}

} // namespace qm

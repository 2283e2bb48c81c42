/*
 * Builds hex calldata for the market contract, turns hex answers and log words back into numbers,
 * addresses and bytes, and converts a listing's card between JSON and its on-chain bytes. The
 * writing calls check their numbers first and then join a selector with 64-digit words. The
 * readers walk the same kind of layout the other way, so _bytesAt finds a card behind an offset in
 * word 3, where listCall puts it too. Selectors and topics are hashed from their signature texts
 * on first use and kept in function-local statics.
 */
#include "market/market.h"

#include "base/error.h"
#include "base/json_grens.h"
#include "crypto/abi.h"
#include "crypto/keccak.h"

#include <QStringDecoder>

#include <array>
#include <utility>

namespace qm {

using Json = nlohmann::ordered_json;

namespace {

// Counted in hex digits: one 32-byte word. Offsets and lengths inside the data count bytes, so the
// code below converts between the two.
constexpr qsizetype kWord = 64;

// The text form of a card value: a text as it is, anything else as its JSON text.
QString tekstVan(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// Both bounds are included: maxPrice() itself passes, one more throws. Callers run this before
// getalVan, so a negative or too large number never becomes a word.
void binnen(const BigInt &value, const BigInt &max, const char *what)
{
    if (value < 0 || value > max)
        throw ArgumentError(QStringLiteral("the ") + QLatin1String(what) + QStringLiteral(" does not fit its word"));
}

} // namespace

// ---- the card ---------------------------------------------------------------------------------

Bytes ListingCard::encode() const
{
    // The ordered JSON type keeps insertion order, so the same card gives the same bytes each
    // time. With t "a", c "b" and the others empty the result is {"t":"a","c":"b"}.
    Json card = Json::object();
    const std::array<std::pair<const char *, const QString *>, 4> fields{
        {{"t", &t}, {"d", &d}, {"c", &c}, {"id", &id}}};
    for (const auto &[key, value] : fields) {
        if (!value->isEmpty())
            card[key] = value->toStdString();
    }
    const std::string text = card.dump();
    return Bytes(text.begin(), text.end());
}

ListingCard ListingCard::decode(ByteView bytes)
{
    // Stateless makes a sequence cut off at the end count as an error; otherwise the decoder would
    // hold it back, waiting for more input. hasError() can be asked only after the conversion to
    // QString has run.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(QByteArrayView(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
    if (utf8.hasError())
        return {};
    const Json value = leesJsonBegrensd(text.toStdString());
    if (!value.is_object())
        return {};
    ListingCard card;
    const auto take = [&value](const char *key) {
        const auto it = value.find(key);
        // A value that is not a text is taken as its JSON text: 5 gives "5", and null gives
        // "null", where fromJson reads null as empty.
        return it == value.end() ? QString() : tekstVan(*it);
    };
    card.t = take("t");
    card.d = take("d");
    card.c = take("c");
    card.id = take("id");
    return card;
}

Json ListingCard::toJson() const
{
    return Json{{"t", t.toStdString()}, {"d", d.toStdString()}, {"c", c.toStdString()}, {"id", id.toStdString()}};
}

ListingCard ListingCard::fromJson(const Json &card)
{
    if (!card.is_object())
        return {};
    const auto take = [&card](const char *key) {
        const auto it = card.find(key);
        if (it == card.end() || it->is_null())
            return QString();
        return tekstVan(*it);
    };
    return ListingCard{take("t"), take("d"), take("c"), take("id")};
}

// ---- selectors and topics -----------------------------------------------------------------------

#define QM_MARKET_SELECTOR(name, signature)                                         \
    const QString &Market::name()                                                 \
    {                                                                             \
        static const QString value = Erc::selector(QStringLiteral(signature));    \
        return value;                                                             \
    }
// The hash covers the exact signature text, so it holds the bare types without spaces or parameter
// names. Any other spelling gives a different selector.
QM_MARKET_SELECTOR(label, "label()")
QM_MARKET_SELECTOR(token, "token()")
QM_MARKET_SELECTOR(list, "list(uint128,uint32,uint32,bytes)")
QM_MARKET_SELECTOR(change, "change(uint256,uint128,uint32,bool,uint32)")
QM_MARKET_SELECTOR(order, "order(uint256)")
QM_MARKET_SELECTOR(refund, "refund(uint256)")
QM_MARKET_SELECTOR(orderAt, "orderAt(uint256)")
QM_MARKET_SELECTOR(currencyOf, "currencyOf(uint256)")
QM_MARKET_SELECTOR(listingCount, "listingCount()")
QM_MARKET_SELECTOR(orderCount, "orderCount()")
#undef QM_MARKET_SELECTOR

QString Market::_topic(const QString &signature)
{
    // The hash runs over the UTF-8 bytes, not over QString's 16-bit units. A topic keeps the whole
    // digest, where a selector is 8 digits.
    const QByteArray utf8 = signature.toUtf8();
    const Bytes digest = keccak256(ByteView(reinterpret_cast<const std::uint8_t *>(utf8.data()), std::size_t(utf8.size())));
    return QStringLiteral("0x") + bytesToHex(digest);
}

#define QM_MARKET_TOPIC(name, signature)                                  \
    const QString &Market::name()                                       \
    {                                                                   \
        static const QString value = _topic(QStringLiteral(signature)); \
        return value;                                                   \
    }
QM_MARKET_TOPIC(listed, "Listed(uint256,address,uint128,uint32,uint32,bytes)")
QM_MARKET_TOPIC(currency, "Currency(uint256,address)")
QM_MARKET_TOPIC(changed, "Changed(uint256,uint128,uint32,bool,uint32)")
QM_MARKET_TOPIC(ordered, "Ordered(uint256,uint256,address,address,uint128,uint32)")
QM_MARKET_TOPIC(settled, "Settled(uint256,uint8,address,uint128,address)")
#undef QM_MARKET_TOPIC

const BigInt &Market::maxPrice()
{
    // The shift is done on a BigInt because 128 bits do not fit a built-in integer.
    static const BigInt value = (BigInt(1) << 128) - 1;
    return value;
}

// ---- calldata -----------------------------------------------------------------------------------

QString Market::listCall(const BigInt &price, std::int64_t stock, std::int64_t window, ByteView card)
{
    binnen(price, maxPrice(), "price");
    binnen(stock, maxCount, "stock");
    binnen(window, maxCount, "refund window");
    // The head is four words: price, stock, window and the byte offset of the card, 4 × 32 = 128.
    // The card's length in bytes follows at that offset, then its digits.
    QString data = list() + getalVan(price) + getalVan(stock) + getalVan(window) + getalVan(128)
        + getalVan(BigInt(card.size()));
    QString bytes = bytesToHex(card);
    // Dynamic bytes are filled up to a whole word. The card "{}" is 2 bytes or 4 digits, so 60
    // zeros follow; an empty card adds nothing after its length word.
    if (const qsizetype rest = bytes.size() % kWord; rest != 0)
        bytes.append(QString(kWord - rest, QLatin1Char('0')));
    return data + bytes;
}

QString Market::changeCall(std::int64_t id, const BigInt &price, std::int64_t stock, bool open, std::int64_t window)
{
    binnen(id, BigInt(INT64_MAX), "listing id");
    binnen(price, maxPrice(), "price");
    binnen(stock, maxCount, "stock");
    binnen(window, maxCount, "refund window");
    // The words stand in the order of the signature, and the bool takes a full word of 0 or 1.
    return change() + getalVan(id) + getalVan(price) + getalVan(stock) + getalVan(open ? 1 : 0) + getalVan(window);
}

QString Market::withId(const QString &selector, std::int64_t id)
{
    // The selector itself is not checked here; the id must be 0 or more, so -1 throws.
    binnen(id, BigInt(INT64_MAX), "id");
    return selector + getalVan(id);
}

std::optional<QString> Market::weigering(const QString &code)
{
    static const std::array<std::pair<const char *, const char *>, 14> table{{
        {"0xd471eb5f", "that listing does not exist on this chain — press REFRESH; it may have been left over from before"},
        {"0x1cdde67b", "the seller has closed this listing"},
        {"0x52df9fe5", "sold out"},
        {"0x49986e73", "the amount does not match what this order was paid"},
        {"0x1d290d6b", "there is none left in stock"},
        {"0x4a636d30", "this is not yours to do"},
        {"0x845eadf1", "this order was already refunded"},
        {"0x1e4c1983", "no such order"},
        {"0xa71662d3", "that refund window is outside what the contract allows"},
        {"0xb4b9e1bd", "that description is too long"},
        {"0x3b1ab104", "the payment could not be delivered"},
        {"0xb5dfd9e5", "the contract was re-entered — nothing happened"},
        {"0x79d93f49", "this market takes no tokens — only QUEN"},
        {"0x8e20b1f9", "the token transfer did not go through — this app only pays in QUEN"},
    }};
    for (const auto &[key, text] : table) {
        // The codes are plain ASCII, while the texts hold a dash outside it and are therefore read
        // as UTF-8.
        if (code == QLatin1String(key))
            return QString::fromUtf8(text);
    }
    return std::nullopt;
}

// ---- readers ------------------------------------------------------------------------------------

BigInt _at(const QString &hex, std::int64_t i)
{
    // The division counts whole words: of 100 digits only word 0 can be read. The 0 for a missing
    // word looks like a real zero, so a caller that must tell them apart checks the word count
    // first.
    if (i < 0 || i >= hex.size() / kWord)
        return 0;
    return readHexNumber(QStringView(hex).mid(qsizetype(i) * kWord, kWord)).value_or(BigInt(0));
}

QString _addressWord(const QString &hex)
{
    if (hex.size() < kWord)
        return {};
    // An address is right-aligned in its word: 24 digits of padding, then the 40 taken here.
    return QStringLiteral("0x") + hex.mid(kWord - 40, 40).toLower();
}

Bytes _bytesAt(const QString &hex)
{
    // Offsets and lengths are the data's own word: each is checked against what the data holds
    // before it is used, so a huge word never narrows into a small one.
    const BigInt words = hex.size() / kWord;
    if (words < 4)
        return {};
    const BigInt offset = _at(hex, 3);
    // The offset counts bytes and must fall on a word boundary: 128 points to word 4, 130 gives
    // empty bytes.
    if (offset % 32 != 0 || offset / 32 >= words)
        return {};
    const auto at = static_cast<std::int64_t>(offset / 32);
    const BigInt length = _at(hex, at);
    // Bytes left after the length word. With 6 words and the length in word 4 that is (6 - 4 - 1)
    // × 32 = 32, so a length of 33 is refused.
    const BigInt room = (words - at - 1) * 32;
    if (length > room)
        return {};
    const qsizetype begin = qsizetype(at + 1) * kWord;
    // Two digits per byte, starting one word past the length: for word 4 that is digit 320.
    const QString digits = hex.mid(begin, qsizetype(static_cast<std::int64_t>(length)) * 2);
    if (!isHexDigits(digits))
        return {};
    return hexToBytes(digits);
}

QString _address(const QString &topic)
{
    const QStringView digits = withoutHexPrefix(topic);
    // Does not check that the topic is hex; MarketBook::_lees tests it with _word before calling
    // this.
    return QStringLiteral("0x") + digits.right(40).toString().toLower();
}

std::optional<BigInt> _word(const QString &topic)
{
    return readHexNumber(withoutHexPrefix(topic));
}

std::int64_t _int(const Json &value)
{
    if (value.is_number())
        return heelGetalVan(value).value_or(0);
    if (!value.is_string())
        return 0;
    const QString text = QString::fromStdString(value.get<std::string>());
    const std::optional<BigInt> n = readHexNumber(withoutHexPrefix(text));
    // A text is always read as hex, so "10" gives 16 while the JSON number 10 gives 10. The limit
    // is tested before the cast narrows the value.
    if (!n || *n > INT64_MAX)
        return 0;
    return static_cast<std::int64_t>(*n);
}

} // namespace qm

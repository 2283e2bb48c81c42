#pragma once
// What the client knows of the market contract: its selectors and event topics, the calldata of
// the writing calls, the readers of call answers and log words, the listing's text card as it
// travels on the chain, and the refusal texts of the contract's 4-byte revert codes. No state.
//
// Nothing is held in escrow: order(uint256) pays the seller at once, and refund(uint256) is the
// seller paying the buyer back through the contract.

#include "crypto/hex.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace qm {

// A listing's text card: title, description, category and the seller's chat id, each empty when
// absent. On the chain it is the UTF-8 JSON object of the non-empty ones, in that order.
struct ListingCard {
    QString t;
    QString d;
    QString c;
    QString id;

    // The on-chain bytes ("{}" for an empty card).
    Bytes encode() const;
    // Strict UTF-8 JSON object: each text the text form of its value; anything else the empty card.
    static ListingCard decode(ByteView bytes);
    // {"t","d","c","id"}, all four keys.
    nlohmann::ordered_json toJson() const;
    // Each of the four as text, empty when missing or not an object.
    static ListingCard fromJson(const nlohmann::ordered_json &card);

    bool operator==(const ListingCard &other) const = default;
};

class Market {
public:
    Market() = delete;

    // Function selectors: "0x" + 8 lower-case hex digits, computed once.
    static const QString &label();         // "label()"
    static const QString &token();         // "token()"
    static const QString &list();          // "list(uint128,uint32,uint32,bytes)"
    static const QString &change();        // "change(uint256,uint128,uint32,bool,uint32)"
    static const QString &order();         // "order(uint256)"
    static const QString &refund();        // "refund(uint256)"
    static const QString &orderAt();       // "orderAt(uint256)"
    static const QString &currencyOf();    // "currencyOf(uint256)"
    static const QString &listingCount();  // "listingCount()"
    static const QString &orderCount();    // "orderCount()"

    // Event topics: "0x" + 64 lower-case hex digits, computed once.
    static const QString &listed();    // "Listed(uint256,address,uint128,uint32,uint32,bytes)"
    static const QString &currency();  // "Currency(uint256,address)"
    static const QString &changed();   // "Changed(uint256,uint128,uint32,bool,uint32)"
    static const QString &ordered();   // "Ordered(uint256,uint256,address,address,uint128,uint32)"
    static const QString &settled();   // "Settled(uint256,uint8,address,uint128,address)"
    static QString _topic(const QString &signature);

    // The largest values the contract's argument types hold: a price is a uint128, a stock and a
    // refund window a uint32.
    static const BigInt &maxPrice();
    static constexpr std::int64_t maxCount = 0xffffffffLL;

    // list(price, stock, window, card). A price, stock or window beyond its type raises
    // ArgumentError: the word would be signed and the contract would refuse it at a cost.
    static QString listCall(const BigInt &price, std::int64_t stock, std::int64_t window, ByteView card);
    // change(id, price, stock, open, window), with the same bounds.
    static QString changeCall(std::int64_t id, const BigInt &price, std::int64_t stock, bool open,
                              std::int64_t window);
    // The selector followed by the word of id (order, refund, currencyOf, orderAt).
    static QString withId(const QString &selector, std::int64_t id);
    // The refusal text of a revert code ("0x" + 8 lower-case hex digits), compared exactly; none
    // for a code not in the table.
    static std::optional<QString> weigering(const QString &code);
};

// Readers of call answers and log data (hex text without "0x") and of log topics. They never
// throw: what is missing or unreadable reads as 0, empty bytes or the empty text.

// Word i as an unsigned number; 0 when the text is shorter than (i + 1) × 64 digits or the word is
// not hex.
BigInt _at(const QString &hex, std::int64_t i);
// "0x" + the last 40 of the first 64 digits, lower-case; "" when there is no whole first word.
QString _addressWord(const QString &hex);
// The dynamic bytes whose byte offset is word 3: the length word at that offset and that many
// bytes after it. A missing offset word, or an offset or length that does not lie within the data,
// gives empty bytes.
Bytes _bytesAt(const QString &hex);
// "0x" + the topic's last 40 hex digits, lower-case.
QString _address(const QString &topic);
// The topic (without its first "0x") as a number; none when it is not 1 to 64 hex digits.
std::optional<BigInt> _word(const QString &topic);
// A number as an integer; a text without its first "0x" as hex; 0 when neither reads or the value
// does not fit 63 bits.
std::int64_t _int(const nlohmann::ordered_json &value);

} // namespace qm

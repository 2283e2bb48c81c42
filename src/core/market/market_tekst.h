#pragma once
// The market screen's readers of what the user typed and its short texts: amounts, counts and
// refund windows from the form, the pool denomination a hidden purchase takes, and error texts,
// addresses and spans of time cut down for a note or a card. No state.

#include "crypto/hex.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace qm {

class MarktTekst {
public:
    MarktTekst() = delete;

    // The refund window's bounds in seconds: more than 86399 and less than 7776001 (1 to 90 days).
    static constexpr std::int64_t kVensterMin = 86400;
    static constexpr std::int64_t kVensterMax = 7776000;

    // An error text for a note: the part before the first "." or "(" when it has at least 20
    // characters; else the whole text up to 120 characters, cut there with "…".
    static QString _kort(const QString &text);
    // Seconds as "59s", "5m", "1h 0m", "1d", "1d 2h".
    static QString _span(std::int64_t seconds);
    // An address for a message: whole up to 12 characters, else its first 8, "…" and its last 4.
    static QString _short(const QString &address);
    // Seconds as days for a field: "14", "1.50".
    static QString _days(std::int64_t seconds);
    // A price in base units of a coin or token of `decimals` (kMuntDecimalen for the lane's coin; a
    // token's as the chain says) for a field or a question, exact and without trailing zeros, so
    // that the text reads back as the same units ("2", "1234.5678", "0.0000005").
    static QString _prijsVeld(const BigInt &units, int decimals);
    // A price for a card: exactly, as _prijsVeld, up to 8 decimals ("1.5", "1.00009",
    // "0.0000005"); a longer one cut after its 8th decimal, or after its second digit that is not
    // 0 when that comes later, and marked "…" ("1.23456789…", "0.00000012…").
    static QString _prijsKort(const BigInt &units, int decimals);

    // A refund window typed in days, read by the shared amount reader (readTypedAmount, to a
    // millionth of a day), in seconds to the nearest; or the text that refuses it.
    struct Venster {
        std::optional<std::int64_t> seconden;
        QString weigering;
    };
    static Venster _venterInSeconden(const QString &days);

    // The pool denomination (pool units) a hidden purchase at this price takes out of the pool:
    // the smallest of 0.1, 1, 10, 100 and 1000 QUEN that covers it; none above 1000 QUEN.
    static std::optional<std::int64_t> _muntVoor(const BigInt &priceWei);

    // A decimal amount in the lane's coin as wei; none when it does not read, is negative, has a
    // digit past the 18 decimals the coin carries, or does not fit the contract's price (a
    // uint128), which the chain would refuse at a cost.
    static std::optional<BigInt> _amount(const QString &text);
    // A listing's price typed in `coin`, which counts in `decimals` (the lane's coin 18, a token
    // its own), in its smallest units; or the text that refuses it: the shared amount reader's
    // words for a thousands separator and for a digit the coin cannot carry, "that is not an
    // amount" for anything else it does not take or a price the contract cannot hold, and a price
    // of 0, which would give the goods away.
    struct Prijs {
        std::optional<BigInt> wei;
        QString weigering;
    };
    static Prijs _prijsUit(const QString &text, const QString &coin, int decimals);
    // The lane's coin counts in 18 decimals on both lanes.
    static constexpr int kMuntDecimalen = 18;
    // A whole count typed in the form; none when it does not read or lies outside what the
    // contract holds (0 to 2^32 - 1).
    static std::optional<std::int64_t> _stuks(const QString &text);
};

} // namespace qm

#pragma once
// Token amounts: base units written as decimal text and read back, never through floating point.

#include "base/error.h"
#include "crypto/hex.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace qm {

// The error of amount parsing and of token operations.
QM_DECLARE_ERROR(TokenException);

// `amount` base units as a decimal text with `show` fraction digits (clamped to 0..decimals), cut,
// never rounded: formatUnits(15 * 10^17, 18) == "1.5000". A negative amount gets a leading "-";
// a negative `decimals` counts as 0.
QString formatUnits(const BigInt &amount, std::int64_t decimals, int show = 4);
// `amount` base units to their last digit, without trailing zeros: exactUnits(15 * 10^17, 18) ==
// "1.5", exactUnits(2 * 10^18, 18) == "2", exactUnits(1, 18) == "0.000000000000000001". The text
// reads back as the same amount.
QString exactUnits(const BigInt &amount, std::int64_t decimals);

// A decimal text ("1.5", "1,5", ".5", "2.") as base units; fraction digits beyond `decimals` are
// cut. A comma that may group thousands (groupsThousands: "1,000", "12,345.5", "1234,567") raises
// TokenException groupingRefusal(): read as a decimal point it would give a smaller number than
// was meant.
// Anything else raises TokenException "that is not an amount", as do decimals outside 0..255
// (an ERC-20 token's decimals are one byte) and a whole part of more than kMaxDecimalDigits digits
// after its leading zeros.
BigInt parseUnits(const QString &text, std::int64_t decimals);

// parseUnits without the cut: none when a digit other than 0 lies past `decimals`, which the unit
// cannot carry ("1.50" reads at 1 decimal, "1.05" does not). Raises what parseUnits raises, and
// TokenException "that is not an amount" for a fraction that is not all digits.
std::optional<BigInt> parseExactUnits(const QString &text, std::int64_t decimals);

// A comma followed by exactly three digits, wherever it stands ("1,000", "1234,567", "0,500",
// ",500"): English groups thousands so, and the comma read as a decimal point would make the
// amount a thousand times less than meant. "1,5" and "0,2500" read as decimals.
bool groupsThousands(QStringView text);

// Why an amount typed into a field is not taken.
enum class AmountRefusal {
    none,
    notAnAmount,     // empty, or not a decimal number
    grouping,        // a thousands separator (groupingRefusal)
    tooManyDecimals, // a digit other than 0 past what the unit carries
    notAboveZero,
};
// An amount typed into a field, read exactly: its base units, or why it is refused. Nothing is
// ever cut or read as another number than the one typed.
struct TypedAmount {
    BigInt units;
    AmountRefusal refusal = AmountRefusal::none;
};
TypedAmount readTypedAmount(const QString &text, std::int64_t decimals);
// The words every amount field gives for a thousands separator, and for digits past what `unit`
// carries ("QUEN has at most 18 decimals", "X has at most 1 decimal", "X has no decimals").
QString groupingRefusal();
QString decimalsRefusal(const QString &unit, std::int64_t decimals);
// The shared words for a refusal of those two kinds; `otherwise` (the field's own words) for
// nothing typed, not a number, or zero.
QString amountRefusalText(AmountRefusal refusal, const QString &unit, std::int64_t decimals, const QString &otherwise);

// The most decimal digits a whole number from outside may have after its leading zeros: 2^256
// has 78. (readHexNumber stops at 64 hex digits, the same 256 bits.)
inline constexpr qsizetype kMaxDecimalDigits = 78;

// Every character a decimal digit 0-9 (true for no characters: callers check the size).
bool allDecimalDigits(QStringView text);
// Decimal digits as an unsigned number; the digits are not checked (see allDecimalDigits) and
// their count is not bounded: callers bound the size they read.
BigInt readDecimal(QStringView digits);

} // namespace qm

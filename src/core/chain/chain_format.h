#pragma once
// Text formatters of the chain monitor. The chain screens, the wallet and the market show block
// hashes, ages, counts and amounts through these, so the same figure reads the same everywhere.
// They are pure functions of their input and the clock.

#include "platform/clock.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <cstdint>

namespace qm {

// The text unchanged when it has at most head + tail + 2 characters (UTF-16 units); otherwise its
// first `head` characters, "…" and its last `tail` characters. Negative lengths count as 0.
QString chainShort(const QString &text, int head = 10, int tail = 6);

// How long ago a unix time was: "—" for 0 or less, "now" for a time in the future, then
// "<n>s ago", "<n>m ago" and "<n>h ago" (whole units, rounded down).
QString chainAge(std::int64_t unixSeconds, const Clock &clock = Clock::current());

// A node's integer field: a JSON number gives its integer part (clamped to 64 bits, 0 when not
// finite); a text, after its first "0x" is removed, is read as a hexadecimal integer with an
// optional sign and surrounding blanks. Anything else, an empty or unreadable text, or a value
// beyond 64 bits gives 0.
std::int64_t chainHex(const nlohmann::json &value);

// A count for a figure: "999", "1.0k", "1000.0k", "1.0M" (one decimal from 1000 on).
QString chainCount(std::int64_t n);

// A hexadecimal amount of wei (a text, its first "0x" removed, any length) as coins: the amount
// as a floating-point number divided by 10^18. Not a text, empty or unreadable: 0.0.
double chainQmk(const nlohmann::json &value);
// The same amount as a balance is shown everywhere: 4 decimals, cut and never rounded up, so that
// no screen shows more than is held (99.9999995 reads 99.9999). Not a text, empty or unreadable:
// "0.0000".
QString chainQmkTekst(const nlohmann::json &value);

} // namespace qm

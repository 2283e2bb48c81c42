/*
 * Turns raw chain figures into short display texts, and a node's JSON fields into numbers. The
 * hexadecimal readers share one path: the JSON text loses its "0x", then sign and digits are
 * parsed at unlimited width, and only afterwards does each caller narrow or scale the result.
 * Unreadable input ends as zero here instead of an exception, so a caller that must tell "zero"
 * from "unreadable" cannot use these functions.
 */
#include "chain_format.h"

#include "crypto/hex.h"
#include "crypto/units.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <cmath>
#include <limits>
#include <optional>

namespace qm {

namespace {

using Big = boost::multiprecision::cpp_int;

// The text of a JSON value with its first "0x" removed; anything that is not a text is empty.
QString hexText(const nlohmann::json &value)
{
    if (!value.is_string())
        return {};
    QString text = QString::fromStdString(value.get<std::string>());
    // The prefix is searched for anywhere and not just at the start, so a signed text works:
    // "-0x10" becomes "-10", which readHex turns into -16.
    const qsizetype at = text.indexOf(QLatin1String("0x"));
    if (at >= 0)
        text.remove(at, 2);
    return text;
}

// An optional sign and at least one hexadecimal digit, with blanks around them allowed.
std::optional<Big> readHex(const QString &text)
{
    const QString trimmed = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < trimmed.size() && (trimmed[i] == u'+' || trimmed[i] == u'-')) {
        negative = trimmed[i] == u'-';
        ++i;
    }
    const std::optional<Big> result = readHexNumber(QStringView(trimmed).mid(i));
    if (!result)
        return std::nullopt;
    return negative ? Big(-*result) : *result;
}

} // namespace

QString chainShort(const QString &text, int head, int tail)
{
    // With the defaults, 18 characters stay whole and 19 become 10 + 1 + 6 = 17, so shortening
    // always makes the text shorter. The sum is taken as qsizetype so that large lengths do not
    // overflow int.
    head = std::max(head, 0);
    tail = std::max(tail, 0);
    if (text.size() <= qsizetype(head) + tail + 2)
        return text;
    return text.left(head) + QChar(0x2026) + text.right(tail);
}

QString chainAge(std::int64_t unixSeconds, const Clock &clock)
{
    if (unixSeconds <= 0)
        return QStringLiteral("\u2014");
    const std::int64_t age = clock.nowSeconds() - unixSeconds;
    if (age < 0)
        return QStringLiteral("now");
    if (age < 60)
        return QString::number(age) + QStringLiteral("s ago");
    if (age < 3600)
        return QString::number(age / 60) + QStringLiteral("m ago");
    // Hours are the largest unit: two days read "48h ago".
    return QString::number(age / 3600) + QStringLiteral("h ago");
}

std::int64_t chainHex(const nlohmann::json &value)
{
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            // Compared while still unsigned, since a value above the signed maximum would turn
            // negative when converted.
            return u > std::uint64_t(std::numeric_limits<std::int64_t>::max())
                ? std::numeric_limits<std::int64_t>::max()
                : std::int64_t(u);
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        // Converting a NaN, an infinity or an out-of-range double to an integer is undefined, so
        // all of these are caught before the cast. -2^63 itself fits, which is why the lower bound
        // uses "<" and the upper one ">=".
        if (!std::isfinite(d))
            return 0;
        // 2^63 is the first double beyond the 64-bit range.
        if (d >= 9223372036854775808.0)
            return std::numeric_limits<std::int64_t>::max();
        if (d < -9223372036854775808.0)
            return std::numeric_limits<std::int64_t>::min();
        return std::int64_t(d);
    }
    const std::optional<Big> parsed = readHex(hexText(value));
    if (!parsed || *parsed > std::numeric_limits<std::int64_t>::max()
        || *parsed < std::numeric_limits<std::int64_t>::min())
        return 0;
    return parsed->convert_to<std::int64_t>();
}

QString chainCount(std::int64_t n)
{
    if (n >= 1000000)
        return QString::number(double(n) / 1e6, 'f', 1) + QLatin1Char('M');
    // Negative counts also end here and are shown in full, without a suffix.
    if (n < 1000)
        return QString::number(n);
    return QString::number(double(n) / 1000.0, 'f', 1) + QLatin1Char('k');
}

double chainQmk(const nlohmann::json &value)
{
    const std::optional<Big> wei = readHex(hexText(value));
    if (!wei)
        return 0.0;
    // A double keeps about 15 to 17 significant digits, so large amounts lose their last wei; this
    // suits figures and charts, not exact sums.
    return wei->convert_to<double>() / 1e18;
}

QString chainQmkTekst(const nlohmann::json &value)
{
    const std::optional<Big> wei = readHex(hexText(value));
    return formatUnits(wei.value_or(Big(0)), 18, 4);
}

} // namespace qm

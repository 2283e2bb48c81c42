#pragma once
// JSON from outside (node and server answers, chat messages): parsed with a bound on its nesting.
// A value nested thousands deep parses fine but overflows the stack later, when it is copied or
// written out again; no answer this system reads nests more than a few levels.

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qm {

inline constexpr int kMaxJsonDiepte = 64;

// `text` as JSON; a discarded value (is_discarded()) when it is not JSON or nests deeper than
// kMaxJsonDiepte. The parser takes a NUL byte for the end of its input and would read a document
// followed by a NUL and anything after it; JSON has no raw NUL anywhere (inside a string it is
// written \u0000), so a text that holds one is refused whole.
template <typename J = nlohmann::ordered_json>
J leesJsonBegrensd(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos)
        return J(J::value_t::discarded);
    bool teDiep = false;
    typename J::parser_callback_t grens = [&teDiep](int depth, typename J::parse_event_t, J &) {
        if (depth > kMaxJsonDiepte) {
            teDiep = true;
            return false;
        }
        return true;
    };
    J value = J::parse(text.begin(), text.end(), grens, false);
    if (teDiep)
        return J(J::value_t::discarded);
    return value;
}

// `text` through a SAX handler of the caller's (one that keeps every number as written, say),
// refused whole for a NUL byte as leesJsonBegrensd refuses it; false when refused or when the
// parse fails. The handler bounds the nesting itself (kMaxJsonDiepte).
template <typename J, typename Sax>
bool leesJsonSax(std::string_view text, Sax *sax)
{
    if (text.find('\0') != std::string_view::npos)
        return false;
    return J::sax_parse(text.begin(), text.end(), sax);
}

// The whole part of a number from outside as a 64-bit integer; none when it is not finite or lies
// outside the range (a cast would be undefined there: 1e300 is a valid JSON number).
inline std::optional<std::int64_t> heelGetal64(double value)
{
    const double whole = std::trunc(value);
    // -2^63 is exact in a double; 2^63 is the first value above the range.
    if (!std::isfinite(whole) || whole < -9223372036854775808.0 || whole >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

} // namespace qm

namespace qm {

// A JSON number from outside cut to its whole part ("2.9" reads as 2); none for anything that is
// not a number or lies outside 64 bits.
template <typename J>
std::optional<std::int64_t> heelGetalVan(const J &value)
{
    if (value.is_number_unsigned())
        return value.template get<std::uint64_t>() <= std::uint64_t(INT64_MAX)
                   ? std::optional<std::int64_t>(std::int64_t(value.template get<std::uint64_t>()))
                   : std::nullopt;
    if (value.is_number_integer())
        return value.template get<std::int64_t>();
    if (value.is_number_float())
        return heelGetal64(value.template get<double>());
    return std::nullopt;
}

} // namespace qm

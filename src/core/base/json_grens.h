#pragma once
// JSON from outside (node and server answers, chat messages): parsed with a bound on its nesting,
// in one pass as long as the plain parse. A value nested thousands deep parses fine but overflows
// the stack later, when it is copied or written out again; no answer this system reads nests more
// than a few levels. An answer may be megabytes long: its reading must stay linear in its length.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qm {

inline constexpr int kMaxJsonDiepte = 64;

// A list of a document's top-level object whose entries are counted while the document is read.
// Past `grens` entries the document is no longer built: the rest is only read to count, and the
// document comes back discarded. A name given twice counts its longest list.
struct JsonLijst {
    std::string_view naam;
    std::size_t grens = SIZE_MAX;
    std::size_t aantal = 0;
    bool teVeel() const { return aantal > grens; }
};

namespace detail {

// Builds the document as the plain parser does (one pass, each value taken once) while it counts
// the nesting and the entries of the lists asked for. nlohmann's own bound, a parse with a
// callback, walks the parent list again at the end of every object: quadratic in a list's length.
template <typename J>
class BegrensdeLezer {
public:
    using number_integer_t = typename J::number_integer_t;
    using number_unsigned_t = typename J::number_unsigned_t;
    using number_float_t = typename J::number_float_t;
    using string_t = typename J::string_t;
    using binary_t = typename J::binary_t;

    BegrensdeLezer(J &result, std::span<JsonLijst> lijsten) : _dom(result, false), _lijsten(lijsten) {}

    bool null() { return waarde() && (!_bouwt || _dom.null()); }
    bool boolean(bool v) { return waarde() && (!_bouwt || _dom.boolean(v)); }
    bool number_integer(number_integer_t v) { return waarde() && (!_bouwt || _dom.number_integer(v)); }
    bool number_unsigned(number_unsigned_t v) { return waarde() && (!_bouwt || _dom.number_unsigned(v)); }
    bool number_float(number_float_t v, const string_t &s) { return waarde() && (!_bouwt || _dom.number_float(v, s)); }
    bool string(string_t &v) { return waarde() && (!_bouwt || _dom.string(v)); }
    bool binary(binary_t &v) { return waarde() && (!_bouwt || _dom.binary(v)); }
    bool start_object(std::size_t n) { return open(false) && (!_bouwt || _dom.start_object(n)); }
    bool start_array(std::size_t n) { return open(true) && (!_bouwt || _dom.start_array(n)); }
    bool end_object() { return sluit() && (!_bouwt || _dom.end_object()); }
    bool end_array() { return sluit() && (!_bouwt || _dom.end_array()); }
    bool key(string_t &k)
    {
        if (_diepte == 1) {
            _sleutel = -1;
            for (std::size_t i = 0; i < _lijsten.size(); ++i)
                if (_lijsten[i].naam == k)
                    _sleutel = int(i);
        }
        return !_bouwt || _dom.key(k);
    }
    template <class Exception>
    bool parse_error(std::size_t at, const std::string &token, const Exception &e)
    {
        _fout = true;
        return _dom.parse_error(at, token, e);
    }

    bool teDiep() const { return _teDiep; }
    bool fout() const { return _fout; }

private:
    // A value begins: an entry of the list being counted when it lies right in it.
    bool waarde()
    {
        if (_diepte == 2 && _lijst >= 0) {
            JsonLijst &lijst = _lijsten[std::size_t(_lijst)];
            lijst.aantal = std::max(lijst.aantal, ++_lopend);
            if (lijst.aantal > lijst.grens)
                _bouwt = false;
        }
        return true;
    }
    bool open(bool isLijst)
    {
        waarde();
        if (isLijst && _diepte == 1 && _sleutel >= 0) {
            _lijst = _sleutel;
            _lopend = 0;
        }
        if (++_diepte > kMaxJsonDiepte) {
            _teDiep = true;
            return false;
        }
        return true;
    }
    bool sluit()
    {
        if (--_diepte == 1)
            _lijst = -1;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<J> _dom;
    std::span<JsonLijst> _lijsten;
    int _diepte = 0;
    int _sleutel = -1;   // the list the last key of the top-level object names
    int _lijst = -1;     // the list being read
    std::size_t _lopend = 0;   // its entries so far
    bool _bouwt = true;
    bool _teDiep = false;
    bool _fout = false;
};

} // namespace detail

// `text` as JSON; a discarded value (is_discarded()) when it is not JSON, when containers nest
// in each other more than kMaxJsonDiepte deep, or when one of `lijsten` holds more entries than
// its cap. The counts in `lijsten` are those of the text when it is JSON nested within the bound,
// else 0. The parser takes a NUL byte for the end of its input and would read a document followed
// by a NUL and anything after it; JSON has no raw NUL anywhere (inside a string it is written
// \u0000), so a text that holds one is refused whole. One pass, in time linear in the text.
template <typename J = nlohmann::ordered_json>
J leesJsonBegrensd(std::string_view text, std::span<JsonLijst> lijsten)
{
    for (JsonLijst &lijst : lijsten)
        lijst.aantal = 0;
    if (text.find('\0') != std::string_view::npos)
        return J(J::value_t::discarded);
    J value;
    detail::BegrensdeLezer<J> lezer(value, lijsten);
    const bool heel = J::sax_parse(text.begin(), text.end(), &lezer);
    if (!heel || lezer.fout() || lezer.teDiep()) {
        for (JsonLijst &lijst : lijsten)
            lijst.aantal = 0;
        return J(J::value_t::discarded);
    }
    for (const JsonLijst &lijst : lijsten)
        if (lijst.teVeel())
            return J(J::value_t::discarded);
    return value;
}

template <typename J = nlohmann::ordered_json>
J leesJsonBegrensd(std::string_view text)
{
    return leesJsonBegrensd<J>(text, {});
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

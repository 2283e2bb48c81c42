#pragma once
// JSON from outside (node and server answers, chat messages): parsed with a bound on its nesting,
// in one pass as long as the plain parse. A value nested thousands deep parses fine but overflows
// the stack later, when it is copied or written out again; no answer this system reads nests more
// than a few levels. An answer may be megabytes long: its reading must stay linear in its length.

#include <nlohmann/json.hpp>

#include <QHashFunctions>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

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

// The list under an object that keeps its members in order (nlohmann's ordered_map is one).
template <typename J>
using LedenLijst = std::vector<typename J::object_t::value_type, typename J::object_t::allocator_type>;
template <typename J>
inline constexpr bool kHoudtVolgorde = std::is_base_of_v<LedenLijst<J>, typename J::object_t>;

// Builds the document in one pass, each value taken once, while it counts the nesting and the
// entries of the lists asked for. nlohmann's own bound, a parse with a callback, walks the parent
// list again at the end of every object (quadratic in a list's length); its plain builder inserts
// every key of an ordered object by searching the keys before it (quadratic in an object's keys).
// Here the members of an ordered object are gathered in a list of their own (whose growth moves
// them instead of copying each key and value) and handed to the object at its end; a key given
// twice is found there, by sorting the hashes of the keys, once the object holds more than a few.
template <typename J>
class BegrensdeLezer {
public:
    using number_integer_t = typename J::number_integer_t;
    using number_unsigned_t = typename J::number_unsigned_t;
    using number_float_t = typename J::number_float_t;
    using string_t = typename J::string_t;
    using binary_t = typename J::binary_t;

    BegrensdeLezer(J &result, std::span<JsonLijst> lijsten) : _root(result), _lijsten(lijsten) {}

    bool null() { return waarde() && (!_bouwt || neem(nullptr)); }
    bool boolean(bool v) { return waarde() && (!_bouwt || neem(v)); }
    bool number_integer(number_integer_t v) { return waarde() && (!_bouwt || neem(v)); }
    bool number_unsigned(number_unsigned_t v) { return waarde() && (!_bouwt || neem(v)); }
    bool number_float(number_float_t v, const string_t &) { return waarde() && (!_bouwt || neem(v)); }
    bool string(string_t &v) { return waarde() && (!_bouwt || neem(std::move(v))); }
    bool binary(binary_t &v) { return waarde() && (!_bouwt || neem(std::move(v))); }
    bool start_object(std::size_t) { return open(false) && (!_bouwt || opent(J::value_t::object)); }
    bool start_array(std::size_t) { return open(true) && (!_bouwt || opent(J::value_t::array)); }
    bool end_object() { return sluit() && (!_bouwt || sluitBouw()); }
    bool end_array() { return sluit() && (!_bouwt || sluitBouw()); }
    bool key(string_t &k)
    {
        if (_diepte == 1) {
            _sleutel = -1;
            for (std::size_t i = 0; i < _lijsten.size(); ++i)
                if (_lijsten[i].naam == k)
                    _sleutel = int(i);
        }
        if (_bouwt)
            _lid = lidVoor(std::move(k));
        return true;
    }
    template <class Exception>
    bool parse_error(std::size_t, const std::string &, const Exception &)
    {
        _fout = true;
        return false;
    }

    bool teDiep() const { return _teDiep; }
    bool fout() const { return _fout; }

private:
    using Object = typename J::object_t;
    // How many keys an ordered object holds while a key given twice is looked for at once: below
    // it a search is cheaper; past it the keys given twice are found at the object's end.
    static constexpr std::size_t kZoekTot = 16;
    using Lid = std::pair<string_t, J>;

    struct Open {
        J *waarde;
        // The members of an ordered object while it is read.
        std::vector<Lid> leden;
    };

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

    // Puts the value where it goes: the root, the end of the open list, or the member of the key
    // read; gives where it went.
    template <typename Value>
    J *neem(Value &&value)
    {
        if (_open.empty()) {
            _root = J(std::forward<Value>(value));
            return &_root;
        }
        J &boven = *_open.back().waarde;
        if (boven.is_array()) {
            auto &lijst = boven.template get_ref<typename J::array_t &>();
            lijst.emplace_back(std::forward<Value>(value));
            return &lijst.back();
        }
        *_lid = J(std::forward<Value>(value));
        return _lid;
    }
    bool opent(typename J::value_t soort)
    {
        _open.push_back(Open{neem(soort), {}});
        return true;
    }
    bool sluitBouw()
    {
        if constexpr (kHoudtVolgorde<J>) {
            Open &boven = _open.back();
            if (boven.waarde->is_object())
                geefLeden(boven.leden, boven.waarde->template get_ref<Object &>());
        }
        _open.pop_back();
        return true;
    }
    // Hands the members gathered to their object, in the order their keys first came; a key given
    // twice keeps its first place and its last value, as nlohmann's builder does.
    static void geefLeden(std::vector<Lid> &leden, LedenLijst<J> &lijst)
    {
        std::vector<bool> weg;
        if (leden.size() > kZoekTot) {
            // The keys by their hash: a key given twice lies beside its other places, oldest first.
            std::vector<std::pair<std::size_t, std::size_t>> hashes;
            hashes.reserve(leden.size());
            for (std::size_t i = 0; i < leden.size(); ++i) {
                const string_t &k = leden[i].first;
                hashes.emplace_back(qHashBits(k.data(), k.size(), QHashSeed::globalSeed()), i);
            }
            std::sort(hashes.begin(), hashes.end());
            for (std::size_t begin = 0; begin < hashes.size();) {
                std::size_t end = begin + 1;
                while (end < hashes.size() && hashes[end].first == hashes[begin].first)
                    ++end;
                // Rare: a key given twice (or two keys of one hash). Each first place takes the
                // last value of its key.
                for (std::size_t i = begin; i < end && end - begin > 1; ++i) {
                    const std::size_t eerste = hashes[i].second;
                    if (!weg.empty() && weg[eerste])
                        continue;
                    for (std::size_t j = i + 1; j < end; ++j) {
                        const std::size_t later = hashes[j].second;
                        if (leden[later].first != leden[eerste].first)
                            continue;
                        if (weg.empty())
                            weg.assign(leden.size(), false);
                        weg[later] = true;
                        leden[eerste].second = std::move(leden[later].second);
                    }
                }
                begin = end;
            }
        }
        lijst.reserve(lijst.size() + leden.size());
        for (std::size_t i = 0; i < leden.size(); ++i)
            if (weg.empty() || !weg[i])
                lijst.emplace_back(std::move(leden[i].first), std::move(leden[i].second));
        leden.clear();
    }
    // The member of the open object under `k`: a new one at its end, or the one already there
    // while the object holds only a few.
    J *lidVoor(string_t k)
    {
        Open &boven = _open.back();
        if constexpr (!kHoudtVolgorde<J>) {
            Object &object = boven.waarde->template get_ref<Object &>();
            return &object[std::move(k)];
        } else {
            std::vector<Lid> &leden = boven.leden;
            if (leden.size() < kZoekTot) {
                for (auto &lid : leden)
                    if (lid.first == k)
                        return &lid.second;
            }
            leden.emplace_back(std::move(k), J());
            return &leden.back().second;
        }
    }

    J &_root;
    std::vector<Open> _open;
    J *_lid = nullptr;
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

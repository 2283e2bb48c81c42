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

// The position of each key of one object being read, for an object whose members keep their order
// (nlohmann's ordered_map is a list that is searched on every insert: quadratic in its keys). An
// open-addressed table of positions and their keys' hashes; the keys stay where they lie in the
// object's list. The hash is seeded anew in every process, so that no sender can choose keys
// that all fall on one place.
template <typename Lijst>
class SleutelIndex {
public:
    explicit SleutelIndex(const Lijst &lijst) : _lijst(lijst)
    {
        groei(64);
        for (std::size_t i = 0; i < lijst.size(); ++i)
            plaats(i);
    }
    // The position of the member just put last under its key, or of the one before it under
    // the same key (then the last one is to be taken off again).
    std::size_t plaats(std::size_t laatste)
    {
        if (2 * (_aantal + 1) > _vakken.size())
            groei(2 * _vakken.size());
        const std::string_view sleutel = _lijst[laatste].first;
        const std::size_t hash = qHashBits(sleutel.data(), sleutel.size(), QHashSeed::globalSeed());
        for (std::size_t i = hash & (_vakken.size() - 1);; i = (i + 1) & (_vakken.size() - 1)) {
            Vak &vak = _vakken[i];
            if (vak.plek == 0) {
                vak = Vak{laatste + 1, hash};
                ++_aantal;
                return laatste;
            }
            if (vak.hash == hash && _lijst[vak.plek - 1].first == sleutel)
                return vak.plek - 1;
        }
    }

private:
    struct Vak {
        std::size_t plek = 0;   // position + 1; 0: empty
        std::size_t hash = 0;
    };
    void groei(std::size_t grootte)
    {
        std::vector<Vak> oud = std::exchange(_vakken, std::vector<Vak>(grootte));
        for (const Vak &vak : oud) {
            if (vak.plek == 0)
                continue;
            std::size_t i = vak.hash & (grootte - 1);
            while (_vakken[i].plek != 0)
                i = (i + 1) & (grootte - 1);
            _vakken[i] = vak;
        }
    }

    const Lijst &_lijst;
    std::vector<Vak> _vakken;
    std::size_t _aantal = 0;
};

// The list under an object that keeps its members in order (nlohmann's ordered_map is one).
template <typename J>
using LedenLijst = std::vector<typename J::object_t::value_type, typename J::object_t::allocator_type>;
template <typename J>
inline constexpr bool kHoudtVolgorde = std::is_base_of_v<LedenLijst<J>, typename J::object_t>;

// Builds the document in one pass, each value taken once, while it counts the nesting and the
// entries of the lists asked for. nlohmann's own bound, a parse with a callback, walks the parent
// list again at the end of every object (quadratic in a list's length); its plain builder inserts
// every key of an ordered object by searching the keys before it (quadratic in an object's keys).
// Here an object of more than a few keys gets an index of its keys while it is read.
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
    // How many keys an ordered object holds before it gets an index: below it a search is cheaper.
    static constexpr std::size_t kIndexVanaf = 16;

    struct Open {
        J *waarde;
        std::unique_ptr<SleutelIndex<LedenLijst<J>>> index;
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
        _open.push_back(Open{neem(soort), nullptr});
        return true;
    }
    bool sluitBouw()
    {
        _open.pop_back();
        return true;
    }
    // The member of the open object under `k`: a new one at its end, or the one already there (a
    // key given twice keeps its first place and its last value, as nlohmann's builder does).
    J *lidVoor(string_t k)
    {
        Open &boven = _open.back();
        Object &object = boven.waarde->template get_ref<Object &>();
        if constexpr (!kHoudtVolgorde<J>) {
            return &object[std::move(k)];
        } else {
            LedenLijst<J> &lijst = object;
            if (!boven.index && lijst.size() < kIndexVanaf) {
                for (auto &lid : lijst)
                    if (lid.first == k)
                        return &lid.second;
                lijst.emplace_back(std::move(k), J());
                return &lijst.back().second;
            }
            if (!boven.index)
                boven.index = std::make_unique<SleutelIndex<LedenLijst<J>>>(lijst);
            lijst.emplace_back(std::move(k), J());
            const std::size_t laatste = lijst.size() - 1;
            const std::size_t plaats = boven.index->plaats(laatste);
            if (plaats != laatste)
                lijst.pop_back();
            return &lijst[plaats].second;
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

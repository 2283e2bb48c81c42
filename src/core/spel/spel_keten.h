#pragma once
// The games' contracts as the app knows them, without any contract library: the ABI arguments and
// their encoder, the readers of eth_call answers, and the company game's calls, records, tables
// and arithmetic (`SpelKeten`). Everything here is a pure function; nothing is sent.
//
// Contract answers are outside input: every offset and length in them is compared with the
// answer's size as a big integer, and a word read into a fixed-size number is refused when it
// does not fit instead of being cut.

#include "base/error.h"
#include "crypto/hex.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <initializer_list>
#include <optional>
#include <variant>
#include <vector>

namespace qm {

// A refusal of the game, economy and politics code: one text for the user.
class SpelException : public Error {
public:
    using Error::Error;
    const QString &bericht() const noexcept { return text(); }
};

// ---- ABI arguments ---------------------------------------------------------------------------

struct AbiArg;

struct AbiUint {
    BigInt waarde;   // uint256 (also the contracts' uint128 after their own range check)
};
struct AbiAdres {
    QString waarde;  // "0x" + 40 hex digits, any case, surrounding spaces allowed
};
struct AbiB32 {
    QString waarde;  // 64 hex digits, with or without one "0x"
};
struct AbiTekst {
    QString waarde;  // string, as UTF-8
};
struct AbiBytes {
    Bytes waarde;    // bytes
};
struct AbiB32Lijst {
    QStringList waarde;  // bytes32[]
};
struct AbiTuple {
    std::vector<AbiArg> waarde;  // a tuple with at least one dynamic member
};

// One argument: the kind is told by the alternative it holds.
struct AbiArg : std::variant<AbiUint, AbiAdres, AbiB32, AbiTekst, AbiBytes, AbiB32Lijst, AbiTuple> {
    using variant::variant;
    const variant &soort() const { return *this; }
};
using AbiArgs = std::vector<AbiArg>;

// The ABI encoding of `args` as a function's parameter list (head words, then tails), as bytes and
// as lower-case hex without "0x". SpelException "number out of range", "not a 0x address",
// "not a 32-byte value", "a static tuple is not supported".
Bytes abiEncodeBytes(const AbiArgs &args);
QString abiEncode(const AbiArgs &args);

// One leading "0x" cut, the rest lower-cased, exactly 64 hex digits: those digits. Anything else
// is SpelException "not a 32-byte value".
QString _b32(const QString &text);
// "0x" + the lower-case hex of keccak256 of the text's UTF-8 bytes: the on-chain key of a country
// code, a city id, a country's army.
QString _hexWoord(const QString &text);

// ---- the company game's records ------------------------------------------------------------------

struct SpelGrondstof {
    QString naam;    // "Water"
    QString ticker;  // "WATER"
    QString token;   // the resource's ERC-20 token, as the game publishes it
};

struct SpelValidator {
    QString naam;     // "VPS validator"
    QString valoper;  // "cosmosvaloper1…"
};

// The answer of players(address).
struct SpelSpeler {
    bool aangemeld = false;
    std::optional<QString> land;   // none when the key is none of the five countries
    std::int64_t bedrijven = 0;
    QString validator;             // empty when the player chose none
    BigInt gewicht = 0;
};

// One market listing.
struct SpelAanbod {
    std::int64_t id = 0;
    QString verkoper;  // "0x" + 40 lower-case hex digits
    QString token;     // same form
    BigInt hoeveel = 0;
    BigInt prijs = 0;  // wei for the whole listing
    bool open = false;
    // The resource index of the token (0..5), or -1.
    int grondstof() const;
};

// A contract's custom errors by signature, each with its user text: a refusal is recognised by the
// selector (lower-case hex, no "0x") its error text carries.
class SpelContractFouten {
public:
    struct Rij {
        const char *signature;
        const char *tekst;
    };
    SpelContractFouten(std::initializer_list<Rij> rijen);
    std::optional<QString> tekstVoor(const QString &error) const;

private:
    std::vector<std::pair<QString, QString>> _tabel;
};

// ---- SpelKeten -------------------------------------------------------------------------------------

// Static functions and tables only.
class SpelKeten {
public:
    SpelKeten() = delete;

    using Json = nlohmann::ordered_json;

    // Contracts.
    static const QString spel;              // game contract
    static const QString markt;             // market contract
    static const QString validatorStake;    // validator stake read contract
    static const QString starterStake;      // starter stake read contract
    static const QString stakingPrecompile;

    static const std::array<SpelGrondstof, 6> &grondstoffen();
    // The two validators; their operators are settings (Config).
    static std::array<SpelValidator, 2> validators();
    // "BE", "NL", "LU", "DE", "FR".
    static const QStringList &landen();
    // The two topics (topic 0) of a company city of a player.
    static const QStringList &stadTopics();

    static const BigInt minStake;   // 10 QUEN in wei
    static const BigInt _maxU128;   // 2^128 - 1

    // The selector ("0x" + 8 hex digits) followed by abiEncode(args).
    static QString _call(const QString &selector, const AbiArgs &args);

    // ---- answers ----
    // One leading "0x" cut; an odd digit count or a non-hex character: "the chain answered
    // something that is not hex".
    static Bytes _data(const QString &answer);
    // Word n as an unsigned number; "the chain answered too little" when it is missing.
    static BigInt _woord(ByteView bytes, std::size_t n);
    static BigInt uint(const QString &answer);
    static std::vector<BigInt> uints(const QString &answer, std::size_t count);
    static bool boolean(const QString &answer);
    // "0x" + the first 32 bytes in lower-case hex.
    static QString bytes32(const QString &answer);
    // A word that must fit a 64-bit count (companies, days, ...); "the chain answered a value out
    // of its type" when it does not.
    static std::int64_t _klein(const BigInt &word, const BigInt &grootste = BigInt(INT64_MAX));

    // ---- calls of the company game (each "0x" calldata) ----
    static QString cityRoot();                                   // CITY_ROOT()
    static QString players(const QString &player);
    static QString priceOfNext(const QString &player);
    static QString buildCostOfNext(const QString &player);
    static QString pending(const QString &player);
    static QString stakedOf(const QString &player);
    static QString fullBoostOf(const QString &player);
    // The city is sent as its key _hexWoord(id).
    static QString hasCompanyIn(const QString &player, const QString &stadId);
    static QString join(const QString &stadId, const QString &land, const QStringList &bewijs,
                        const QString &validator);
    static QString buyCompany(const QString &stadId, const QString &land, const QStringList &bewijs);
    static QString stakeResource(const BigInt &index, const BigInt &units);
    static QString unstakeResource(const BigInt &index, const BigInt &units);
    static QString claim();
    static QString sync(const QString &player);
    static QString setValidator(const QString &operatorAdres);
    // units and price at most _maxU128, else "number out of range".
    static QString list(const QString &token, const BigInt &units, const BigInt &price);
    static QString buy(const BigInt &id);
    static QString cancel(const BigInt &id);
    static QString proceeds(const QString &seller);
    static QString withdraw();
    static QString listingCount();
    static QString listings(const BigInt &id);
    static QString balanceOf(const QString &owner);
    static QString allowance(const QString &owner, const QString &spender);
    static QString approve(const QString &spender, const BigInt &units);
    static QString stakeOf(const QString &delegator, const QString &operatorAdres);
    static QString starterStakeOf(const QString &player);
    static QString delegate(const QString &delegator, const QString &operatorAdres, const BigInt &wei);

    // ---- decoders and arithmetic ----
    static SpelSpeler speler(const QString &answer);
    static SpelAanbod aanbod(std::int64_t id, const QString &answer);
    static std::optional<QString> landVan(const QString &key);
    static QString landNaam(const QString &code);
    static int grondstofVan(const QString &token);
    static BigInt gewichtVoor(const BigInt &stakeWei, const BigInt &bedrijven);
    static int boostBps(const BigInt &staked, const BigInt &full);
    static BigInt verkoperKrijgt(const BigInt &price);
    static QString adresTopic(const QString &address);
    // The city id of a company log of this player; none for anything else. Never throws.
    static std::optional<QString> stadUitLog(const Json &log, const QString &player);

    // The company game's refusal texts, by the error selector found in a chain's error text.
    static std::optional<QString> foutTekst(const QString &error);
};

// ---- the city tree -----------------------------------------------------------------------------

// One city of the company game.
struct SpelStad {
    QString id;    // "c0001"
    QString naam;
    QString land;  // "BE", "NL", "LU", "DE", "FR"
    bool operator==(const SpelStad &) const = default;
};

using Knoop = std::array<std::uint8_t, 32>;

// The Merkle tree over the city list: leaves keccak256(keccak256(abi.encode(id, country))) in list
// order, parents keccak256 of the smaller node then the larger, an odd last node carried up as it
// is. Immutable once built; built off the UI thread (uitJson is a function of its text alone).
class StedenBoom {
public:
    // {"steden": [[id, name, country], ...]}. SpelException "city list unreadable", "no cities",
    // "city <id> twice"; text that is not JSON is FormatError.
    static StedenBoom uitJson(const QByteArray &text);
    static StedenBoom bouw(std::vector<SpelStad> steden);
    // The text of the city list the app ships ("assets/spel_steden.json", a resource).
    static QByteArray assetTekst();

    static Knoop blad(const QString &id, const QString &land);
    // The first differing byte decides.
    static bool _kleiner(const Knoop &a, const Knoop &b);
    static Knoop _knoop(const Knoop &a, const Knoop &b);
    // Does the proof lead from the city's leaf to the pinned root (Config::spelStadWortel), or to
    // `wortel`? A malformed element is SpelException "not a 32-byte value".
    static bool klopt(const QStringList &bewijs, const QString &id, const QString &land);
    static bool klopt(const QStringList &bewijs, const QString &id, const QString &land, const QString &wortel);

    // "0x" + 64 hex digits per step, from the leaf up; empty for a city not in the list.
    QStringList bewijs(const QString &id) const;
    std::optional<SpelStad> stad(const QString &id) const;
    // "0x" + 64 lower-case hex digits.
    QString wortel() const;
    // At most 40 cities: names starting with the query (accents ignored) first, then names that
    // only contain it; the country filters exactly when given.
    std::vector<SpelStad> zoek(const QString &query, const std::optional<QString> &land = std::nullopt) const;
    static QString _plat(const QString &text);

    const std::vector<SpelStad> &steden() const { return _steden; }
    const std::vector<std::vector<Knoop>> &lagen() const { return _lagen; }

private:
    std::vector<SpelStad> _steden;
    std::vector<std::vector<Knoop>> _lagen;
    std::map<QString, std::size_t> _plek;
};

} // namespace qm

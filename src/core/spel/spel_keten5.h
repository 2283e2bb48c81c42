#pragma once
// The facility economy's contract as the app knows it: addresses, the nine resources, the sixteen
// facility kinds, one calldata builder per call, the decoders of the answers, the city the world
// server supplies (SpelStad5) with its checks and proof, and the refusal texts. Pure functions and
// constants; nothing is sent here.

#include "spel/spel_keten.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace qm {

// A city of the economy as the world server gives it.
struct SpelStad5 {
    QString id;        // 1 to 32 of [A-Za-z0-9_-]
    QString naam;      // display name (the id when the server gives none that can be shown)
    QString land;      // two capital letters
    Bytes profiel;     // 32 bytes: per kind k, byte 2k slots (255: no limit), byte 2k+1 quality
    QStringList bewijs;  // at most 32 of "0x" + 64 lower-case hex digits

    // Kind k (0..15) may stand in the city: both its bytes are non-zero.
    bool mag(int k) const;
};

struct SpelSpeler5 {
    bool lid = false;
    QString nationaliteit;       // "0x" + 64 hex digits: the country key
    std::int64_t faciliteiten = 0;
    BigInt gewicht = 0;
};

struct SpelFaciliteit5 {
    std::int64_t id = 0;
    QString eigenaar;            // "0x" + 40 lower-case hex digits; zero when there is none
    int soort = 0;               // 0..15
    int grondstof = 0;           // 0..8 (an Import terminal's cargo)
    int kwaliteit = 0;           // hundredths, 0..255
    std::int64_t importDag = 0;  // day of the last import
    BigInt geimporteerd = 0;     // units imported on that day
    bool bestaat() const;
};

struct SpelSoort5 {
    int tier = 0;
    std::array<std::int64_t, 9> invoer{};  // input rate per resource
};

struct SpelSoortInfo5 {
    QString naam;
    bool eerste;      // a first facility may be of this kind (tier 1)
    QString product;  // as the first-facility dialog names it
};

class SpelKeten5 {
public:
    SpelKeten5() = delete;

    static const QString economie;
    static const QString starterKluis;
    static const std::array<QString, 9> &namen();
    static const std::array<SpelSoortInfo5, 16> &soorten();
    // The token of resource i; "there is no such resource" outside 0..8.
    static QString token(int i);

    // ---- calls ----
    static QString players(const QString &player);
    static QString priceOfNext(const QString &player);
    static QString buildCostOfNext(const QString &player, const BigInt &kind);
    static QString kind(const BigInt &kind);
    static QString facility(const BigInt &id);
    static QString tankOf(const BigInt &id);
    static QString built(const QString &stadId, const BigInt &kind);
    static QString hasFacilityIn(const QString &player, const QString &stadId);
    static QString importOut(const BigInt &resource);
    static QString importDayCap(const BigInt &resource);
    // The key is resource << 128 | day.
    static QString importedOn(const BigInt &resource, const BigInt &dag);
    static BigInt importSleutel(const BigInt &resource, const BigInt &dag);
    static QString importPrice(const BigInt &resource);
    static QString importElectricityMilli();
    static QString cityRoot();
    static QString remaining();
    static QString starterStakeOf(const QString &player);
    static AbiTuple _stad(const SpelStad5 &stad);
    static QString join(const SpelStad5 &stad, const BigInt &kind, const QString &validator);
    static QString build(const SpelStad5 &stad, const BigInt &kind, const BigInt &cargo);
    static QString fill(const BigInt &id, const BigInt &resource, const BigInt &amount);
    static QString drain(const BigInt &id, const BigInt &resource, const BigInt &amount);
    static QString importBuy(const BigInt &id, const BigInt &amount);
    static QString sync(const QString &player);

    // ---- answers ----
    static std::vector<BigInt> uints(const QString &answer, std::size_t n);
    static SpelSpeler5 speler(const QString &answer);
    static SpelFaciliteit5 faciliteit(std::int64_t id, const QString &answer);
    static SpelSoort5 soort(const QString &answer);

    // ---- cities ----
    static Knoop blad(const QString &id, const QString &land, ByteView profiel);
    // Against the economy's pinned root (Config::spelStad5Wortel), or `wortel`.
    static bool klopt(const SpelStad5 &stad);
    static bool klopt(const SpelStad5 &stad, const QString &wortel);
    // The checked city of the world server's answer for `id`.
    static SpelStad5 stadUitAntwoord(const SpelKeten::Json &answer, const QString &id);

    static std::optional<QString> foutTekst(const QString &error);
};

} // namespace qm

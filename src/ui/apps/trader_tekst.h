#pragma once
// How the trader screens read the bot's documents and write their figures: one module, so that a
// number reads the same on the card and on every tab.
//
// Reading is lenient: a field of another JSON type than its reader takes, a null, or a whole number
// that does not fit 64 bits counts as absent. A document or object that is not there is a null
// pointer, and every reader takes one, so that chains of look-ups need no checks in between.

#include "services/api_service.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>

namespace qm {

struct TraderTekst {
    // ---- reading ----
    // The member, when `doc` is an object holding it and it is not null.
    static const Json *veld(const Json *doc, const char *key);
    // An object (or a list) member, else null.
    static const Json *object(const Json *doc, const char *key);
    static const Json *lijst(const Json *doc, const char *key);
    // A JSON number as a 64-bit float.
    static std::optional<double> decimaal(const Json *doc, const char *key);
    // A JSON number cut toward zero; absent beyond 64 bits.
    static std::optional<std::int64_t> heel(const Json *doc, const char *key);
    static std::optional<std::int64_t> heel(const Json &value);
    // A JSON text.
    static std::optional<QString> tekst(const Json *doc, const char *key);
    // A JSON boolean.
    static std::optional<bool> waarheid(const Json *doc, const char *key);
    // Exactly true / exactly false.
    static bool isWaar(const Json *doc, const char *key) { return waarheid(doc, key) == true; }
    static bool isOnwaar(const Json *doc, const char *key) { return waarheid(doc, key) == false; }

    // A value as sent: a text unchanged, an integer in decimal, a real in its shortest form with a
    // fraction (ApiService::getalTekst: 3 and 3.0 stay apart), true/false, anything else as JSON.
    static QString verzonden(const Json &value);
    // The member as sent when it is present (any type).
    static std::optional<QString> verzonden(const Json *doc, const char *key);
    // The member as sent only when it is a JSON number.
    static std::optional<QString> getalVerzonden(const Json *doc, const char *key);
    // The member as sent only when it is a number or a text.
    static std::optional<QString> getalOfTekst(const Json *doc, const char *key);

    // ---- writing ----
    // "fixed n": the value with exactly n decimals ("-1.23"); never "-0.00" for zero itself.
    static QString vast(double x, int n);
    // "signed fixed n": "+" in front of a value of 0 or more, then fixed n.
    static QString metTeken(double x, int n);
    // The time text: the first "T" a blank, the first "Z" gone.
    static QString tijd(QString ts);
    // A dollar amount: "—" for none; 0 decimals from 100 on, else 2; "+$5.00", "−$5.50" (U+2212),
    // "$0.00".
    static QString usd(std::optional<double> x);
    // Green above 0, red below, white at 54 % at 0 (none counts as 0).
    static QColor kleurVoor(std::optional<double> x);
    // The first `n` characters and "…"; a text shorter than `n` whole, without "…".
    static QString kort(const QString &text, int n);
    // To the nearest whole number, halves away from zero.
    static std::int64_t rond(double x);
    // The heartbeat's age: "unknown", "<s>s ago" below 90 s, "<m> min ago" below 5400 s, else
    // "<h.h> h ago".
    static QString geleden(std::optional<std::int64_t> seconden);

    // ---- the colours of the trader screens ----
    static QColor groen() { return QColor::fromRgba(0xFF1FE39A); }
    static QColor rood() { return QColor::fromRgba(0xFFFF5A5A); }
    static QColor amber() { return QColor::fromRgba(0xFFFFB524); }
    static QColor cyaan() { return QColor::fromRgba(0xFF22E0FF); }
    static QColor paars() { return QColor::fromRgba(0xFF9D5BFF); }
    static QColor roze() { return QColor::fromRgba(0xFFFF5CB4); }
    // White at the given opacity.
    static QColor wit(double alpha) { return QColor::fromRgbF(1, 1, 1, float(alpha)); }
    // The colour at the given opacity.
    static QColor metAlpha(QColor kleur, double alpha)
    {
        kleur.setAlphaF(float(alpha));
        return kleur;
    }
};

} // namespace qm

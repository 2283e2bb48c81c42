/*
 * Turns loosely typed JSON into optional values, and values into display text. Each look-up by key
 * goes through `veld`, which folds a missing document, a wrong shape, a missing key and a null
 * into one null pointer; the typed readers add their own type check and answer none where a plain
 * `get` would throw. The writers share `vast` for fixed decimals and `rond` for whole numbers. No
 * state is kept, so the calls need no order.
 */
#include "trader_tekst.h"

#include "base/json_grens.h"

#include <cmath>

namespace qm {

const Json *TraderTekst::veld(const Json *doc, const char *key)
{
    if (!doc || !doc->is_object())
        return nullptr;
    const auto found = doc->find(key);
    if (found == doc->end() || found->is_null())
        return nullptr;
    // Points into the caller's document and owns nothing: it must not outlive that document or a
    // change to it.
    return &*found;
}

const Json *TraderTekst::object(const Json *doc, const char *key)
{
    const Json *value = veld(doc, key);
    return value && value->is_object() ? value : nullptr;
}

const Json *TraderTekst::lijst(const Json *doc, const char *key)
{
    const Json *value = veld(doc, key);
    return value && value->is_array() ? value : nullptr;
}

std::optional<double> TraderTekst::decimaal(const Json *doc, const char *key)
{
    const Json *value = veld(doc, key);
    if (!value || !value->is_number())
        return std::nullopt;
    const double x = value->get<double>();
    // An infinity or NaN counts as absent, so callers compare and format finite numbers only.
    return std::isfinite(x) ? std::optional(x) : std::nullopt;
}

std::optional<std::int64_t> TraderTekst::heel(const Json &value)
{
    return heelGetalVan(value);
}

std::optional<std::int64_t> TraderTekst::heel(const Json *doc, const char *key)
{
    const Json *value = veld(doc, key);
    return value ? heel(*value) : std::nullopt;
}

std::optional<QString> TraderTekst::tekst(const Json *doc, const char *key)
{
    const Json *value = veld(doc, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

std::optional<bool> TraderTekst::waarheid(const Json *doc, const char *key)
{
    const Json *value = veld(doc, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

QString TraderTekst::verzonden(const Json &value)
{
    if (value.is_number_float())
        return ApiService::getalTekst(value.get<double>());
    return ApiService::jsonTekst(value);
}

std::optional<QString> TraderTekst::verzonden(const Json *doc, const char *key)
{
    const Json *value = veld(doc, key);
    return value ? std::optional(verzonden(*value)) : std::nullopt;
}

std::optional<QString> TraderTekst::getalVerzonden(const Json *doc, const char *key)
{
    const Json *value = veld(doc, key);
    return value && value->is_number() ? std::optional(verzonden(*value)) : std::nullopt;
}

std::optional<QString> TraderTekst::getalOfTekst(const Json *doc, const char *key)
{
    const Json *value = veld(doc, key);
    return value && (value->is_number() || value->is_string()) ? std::optional(verzonden(*value)) : std::nullopt;
}

QString TraderTekst::vast(double x, int n)
{
    if (x == 0)
        x = 0; // -0.0 reads as zero
    return QString::number(x, 'f', n);
}

QString TraderTekst::metTeken(double x, int n)
{
    // `vast` writes the minus itself. A -0.0 passes the test and gets a "+", which works because
    // `vast` makes it a plain zero: "+0.00".
    return (x >= 0 ? QStringLiteral("+") : QString()) + vast(x, n);
}

QString TraderTekst::tijd(QString ts)
{
    const qsizetype t = ts.indexOf(u'T');
    if (t >= 0)
        ts[t] = u' ';
    const qsizetype z = ts.indexOf(u'Z');
    if (z >= 0)
        ts.remove(z, 1);
    return ts;
}

QString TraderTekst::usd(std::optional<double> x)
{
    if (!x)
        return QStringLiteral("—");
    // The digits come from the absolute value because the sign goes in front of the "$": -250.4
    // gives "−$250".
    const double size = std::fabs(*x);
    const QString digits = vast(size, size >= 100 ? 0 : 2);
    const QString sign = *x > 0 ? QStringLiteral("+") : *x < 0 ? QStringLiteral("−") : QString();
    return sign + u'$' + digits;
}

QColor TraderTekst::kleurVoor(std::optional<double> x)
{
    const double v = x.value_or(0);
    if (v > 0)
        return groen();
    if (v < 0)
        return rood();
    return wit(0.54);
}

QString TraderTekst::kort(const QString &text, int n)
{
    if (text.size() < n)
        return text;
    return text.left(n) + QStringLiteral("…");
}

std::int64_t TraderTekst::rond(double x)
{
    // Rounds before narrowing, so 2.5 gives 3; when `heelGetal64` has no answer the result is 0.
    return heelGetal64(std::round(x)).value_or(0);
}

QString TraderTekst::geleden(std::optional<std::int64_t> seconden)
{
    if (!seconden)
        return QStringLiteral("unknown");
    const std::int64_t s = *seconden;
    // Seconds run to 89, and 90 s is 1.5 minutes, rounded to "2 min ago", so "1 min ago" does not
    // occur.
    if (s < 90)
        return QString::number(s) + QStringLiteral("s ago");
    // Has to come before the minutes, which would take these ages too; 5400 s gives "1.5 h ago".
    if (s >= 5400)
        return vast(double(s) / 3600, 1) + QStringLiteral(" h ago");
    return QString::number(rond(double(s) / 60)) + QStringLiteral(" min ago");
}

} // namespace qm

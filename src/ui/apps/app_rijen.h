#pragma once
// The rows the app screens are made of, as the maps AppRij.qml draws: one builder per kind that
// several screens use. A colour left out takes the view's default.

#include <QColor>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace qm::rij {

inline const QString kSoort = QStringLiteral("soort");

// A header card (ChainHero): the colour, icon, title, subtitle, an optional badge at its end and
// the figures ({caption, value, color} each).
inline QVariantMap hero(const QColor &kleur, const QString &icoon, const QString &titel, const QString &ondertitel,
                        const QString &badge = {}, const QColor &badgeKleur = {}, const QVariantList &figuren = {})
{
    return {{kSoort, QStringLiteral("hero")},
            {QStringLiteral("kleur"), kleur},
            {QStringLiteral("icoon"), icoon},
            {QStringLiteral("titel"), titel},
            {QStringLiteral("ondertitel"), ondertitel},
            {QStringLiteral("badge"), badge},
            {QStringLiteral("badgeKleur"), badgeKleur},
            {QStringLiteral("figuren"), figuren}};
}

// One figure of a hero (ChainKpi).
inline QVariantMap kpi(const QString &caption, const QString &waarde, const QColor &kleur)
{
    return {{QStringLiteral("caption"), caption}, {QStringLiteral("value"), waarde}, {QStringLiteral("color"), kleur}};
}

// A section heading (ChainLabel).
inline QVariantMap label(const QString &tekst, const QColor &kleur)
{
    return {{kSoort, QStringLiteral("label")}, {QStringLiteral("tekst"), tekst}, {QStringLiteral("kleur"), kleur}};
}

// A label and its value (ChainRow); without a colour the value is white at 70 % (mono) or white.
inline QVariantMap rij(const QString &label, const QString &waarde, std::optional<QColor> kleur = std::nullopt,
                       bool mono = true)
{
    QVariantMap row{{kSoort, QStringLiteral("rij")},
                    {QStringLiteral("label"), label},
                    {QStringLiteral("waarde"), waarde},
                    {QStringLiteral("mono"), mono}};
    if (kleur)
        row.insert(QStringLiteral("kleur"), *kleur);
    return row;
}

// A paragraph in monospaced type.
inline QVariantMap tekst(const QString &tekst, const QColor &kleur, int grootte = 10, double regel = 1.45)
{
    return {{kSoort, QStringLiteral("tekst")},
            {QStringLiteral("tekst"), tekst},
            {QStringLiteral("kleur"), kleur},
            {QStringLiteral("grootte"), grootte},
            {QStringLiteral("regel"), regel}};
}

// An icon in a colour before a text.
inline QVariantMap punt(const QString &tekst, const QColor &kleur, const QString &icoon,
                        std::optional<QColor> tekstKleur = std::nullopt)
{
    QVariantMap row{{kSoort, QStringLiteral("punt")},
                    {QStringLiteral("tekst"), tekst},
                    {QStringLiteral("kleur"), kleur},
                    {QStringLiteral("icoon"), icoon}};
    if (tekstKleur)
        row.insert(QStringLiteral("tekstKleur"), *tekstKleur);
    return row;
}

// Empty room.
inline QVariantMap ruimte(int hoogte)
{
    return {{kSoort, QStringLiteral("ruimte")}, {QStringLiteral("hoogte"), hoogte}};
}

} // namespace qm::rij

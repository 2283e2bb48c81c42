#pragma once
// Reading the rows of the app screens in tests: by kind, by field, and every text a row holds.

#include "services/api_service.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <ostream>
#include <vector>

// Readable values in test failures.
inline void PrintTo(const QVariant &value, std::ostream *out)
{
    *out << value.toString().toStdString() << " (" << value.typeName() << ')';
}

namespace qm::test {

inline Json doc(const char *text)
{
    return Json::parse(text);
}

// The rows of one kind, in order.
inline std::vector<QVariantMap> ofKind(const QVariantList &rows, const QString &soort)
{
    std::vector<QVariantMap> found;
    for (const QVariant &row : rows)
        if (row.toMap().value(QStringLiteral("soort")).toString() == soort)
            found.push_back(row.toMap());
    return found;
}

// The kinds of the rows, in order.
inline QStringList kinds(const QVariantList &rows)
{
    QStringList list;
    for (const QVariant &row : rows)
        list.append(row.toMap().value(QStringLiteral("soort")).toString());
    return list;
}

// Every text a user reads in a row (or a list of rows), nested lists and maps included, joined by
// lines: a title first, then a label, the text and the value, then the others by name (kinds and
// icon names are not texts).
inline QString allText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    QStringList parts;
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        const QStringList first = {QStringLiteral("titel"), QStringLiteral("label"), QStringLiteral("tekst"),
                                   QStringLiteral("waarde")};
        for (const QString &key : first)
            if (map.contains(key))
                parts.append(allText(map.value(key)));
        for (auto it = map.begin(); it != map.end(); ++it)
            if (!first.contains(it.key()) && it.key() != QStringLiteral("soort") && it.key() != QStringLiteral("icoon")
                && it.key() != QStringLiteral("knopSoort"))
                parts.append(allText(it.value()));
    } else if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant &item : value.toList())
            parts.append(allText(item));
    }
    parts.removeAll(QString());
    return parts.join(u'\n');
}

// The chainRow rows ("rij") of a list as label -> value, and their colours.
inline QVariantMap rowByLabel(const QVariantList &rows, const QString &label)
{
    for (const QVariant &row : rows)
        if (row.toMap().value(QStringLiteral("label")).toString() == label)
            return row.toMap();
    return {};
}

inline QColor colour(const QVariantMap &row, const char *key = "kleur")
{
    return row.value(QString::fromLatin1(key)).value<QColor>();
}

inline const QColor kGroen = QColor::fromRgba(0xFF1FE39A);
inline const QColor kRood = QColor::fromRgba(0xFFFF5A5A);
inline const QColor kAmber = QColor::fromRgba(0xFFFFB524);
inline const QColor kCyaan = QColor::fromRgba(0xFF22E0FF);
inline QColor wit(double alpha)
{
    return QColor::fromRgbF(1, 1, 1, float(alpha));
}

} // namespace qm::test

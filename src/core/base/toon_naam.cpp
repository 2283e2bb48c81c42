#include "base/toon_naam.h"

namespace qm {

namespace {

bool isJoiner(char32_t u)
{
    return u == 0x200C || u == 0x200D;
}

// Characters drawn as a slash or a backslash that are neither.
bool looksLikeSeparator(char32_t u)
{
    switch (u) {
    case 0x1735: // PHILIPPINE SINGLE PUNCTUATION
    case 0x2044: // FRACTION SLASH
    case 0x2215: // DIVISION SLASH
    case 0x2216: // SET MINUS
    case 0x2571: // BOX DRAWINGS LIGHT DIAGONAL UPPER RIGHT TO LOWER LEFT
    case 0x2572: // BOX DRAWINGS LIGHT DIAGONAL UPPER LEFT TO LOWER RIGHT
    case 0x29F5: // REVERSE SOLIDUS OPERATOR
    case 0x29F8: // BIG SOLIDUS
    case 0x29F9: // BIG REVERSE SOLIDUS
    case 0x3033: // VERTICAL KANA REPEAT MARK UPPER HALF
    case 0xFE68: // SMALL REVERSE SOLIDUS
    case 0xFF0F: // FULLWIDTH SOLIDUS
    case 0xFF3C: // FULLWIDTH REVERSE SOLIDUS
        return true;
    default:
        return false;
    }
}

// One pass over the code points (a pair of surrogates is one), in time linear in the name.
template <typename Map>
QString eachCodePoint(const QString &name, Map &&map)
{
    QString out;
    out.reserve(name.size());
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n;) {
        char32_t u = name[i].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(u) && i + 1 < n && name[i + 1].isLowSurrogate()) {
            u = QChar::surrogateToUcs4(name[i], name[i + 1]);
            width = 2;
        }
        map(u, out, QStringView(name).mid(i, width));
        i += width;
    }
    return out;
}

} // namespace

QString toonNaam(const QString &name)
{
    return eachCodePoint(name, [](char32_t u, QString &out, QStringView as) {
        if (u < 0x20) {
            out += QLatin1Char(' ');
            return;
        }
        if (u == 0x7F || (u >= 0x80 && u <= 0x9F))
            return;
        switch (QChar::category(u)) {
        case QChar::Other_Format:
            if (!isJoiner(u))
                return;
            break;
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return;
        default:
            break;
        }
        // A lone surrogate shows as nothing readable either.
        if (QChar::isSurrogate(u))
            return;
        out += as;
    });
}

QString toonBestandsnaam(const QString &name)
{
    return eachCodePoint(toonNaam(name), [](char32_t u, QString &out, QStringView as) {
        if (looksLikeSeparator(u))
            out += QLatin1Char('_');
        else
            out += as;
    });
}

} // namespace qm

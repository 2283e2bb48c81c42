#include "base/toon_naam.h"

#include <QStringList>

#include <vector>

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

// What is drawn as empty room: any space, a C0 control, and the letters that are fillers.
bool isBlank(char32_t u)
{
    switch (u) {
    case 0x115F: // HANGUL CHOSEONG FILLER
    case 0x1160: // HANGUL JUNGSEONG FILLER
    case 0x2800: // BRAILLE PATTERN BLANK
    case 0x3164: // HANGUL FILLER
    case 0xFFA0: // HALFWIDTH HANGUL FILLER
        return true;
    default:
        return u < 0x20 || QChar::category(u) == QChar::Separator_Space;
    }
}

bool isVariationSelector(char32_t u)
{
    return (u >= 0xFE00 && u <= 0xFE0F) || (u >= 0xE0100 && u <= 0xE01EF);
}

// What is drawn as nothing at all (a joiner and a variation selector are decided where they stand).
bool showsNothing(char32_t u)
{
    if (u == 0x7F || (u >= 0x80 && u <= 0x9F) || QChar::isSurrogate(u))
        return true;
    switch (QChar::category(u)) {
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    // Not assigned (a noncharacter among them): no font draws it, and a newer text layout may
    // take it as one of the ignorables above.
    case QChar::Other_NotAssigned:
        return true;
    default:
        break;
    }
    // The default-ignorable code points that are not format characters.
    return u == 0x034F                       // COMBINING GRAPHEME JOINER
        || u == 0x17B4 || u == 0x17B5        // KHMER VOWEL INHERENT AQ, AA
        || (u >= 0x180B && u <= 0x180F)      // MONGOLIAN FREE VARIATION SELECTORS
        || (u >= 0x2060 && u <= 0x206F)      // the invisible operators and the ignorables reserved beside them
        || (u >= 0xFFF0 && u <= 0xFFF8)      // reserved ignorables before the specials
        || (u >= 0xE0000 && u <= 0xE0FFF);   // tags and the ignorables reserved beside them
}

// A symbol drawn as an emoji, or a modifier of one (a skin tone): one of the emoji's own blocks
// (pictographs, emoticons, transport, the supplemental symbols), or of the older symbols and
// dingbats that emoji sequences join (a heart, a gender sign, a snowflake). An "other symbol"
// elsewhere (the copyright sign, a letterlike symbol, an arrow) is drawn as text: a joiner beside
// it joins nothing.
bool isEmoji(char32_t u)
{
    if (u >= 0x1F3FB && u <= 0x1F3FF)
        return true;
    if (QChar::category(u) != QChar::Symbol_Other)
        return false;
    return (u >= 0x1F000 && u <= 0x1FAFF) || (u >= 0x2600 && u <= 0x27BF) || (u >= 0x2B00 && u <= 0x2BFF)
        || (u >= 0x2300 && u <= 0x23FF);
}

// A letter or mark of a script whose letters take another form where a joiner stands.
bool joins(char32_t u)
{
    const QChar::Category c = QChar::category(u);
    if (c != QChar::Letter_Other && c != QChar::Mark_NonSpacing && c != QChar::Mark_SpacingCombining)
        return false;
    switch (QChar::script(u)) {
    case QChar::Script_Arabic:
    case QChar::Script_Syriac:
    case QChar::Script_Thaana:
    case QChar::Script_Nko:
    case QChar::Script_Mongolian:
    case QChar::Script_Devanagari:
    case QChar::Script_Bengali:
    case QChar::Script_Gurmukhi:
    case QChar::Script_Gujarati:
    case QChar::Script_Oriya:
    case QChar::Script_Tamil:
    case QChar::Script_Telugu:
    case QChar::Script_Kannada:
    case QChar::Script_Malayalam:
    case QChar::Script_Sinhala:
    case QChar::Script_Myanmar:
    case QChar::Script_Khmer:
    case QChar::Script_Tibetan:
        return true;
    default:
        return false;
    }
}

std::vector<char32_t> codePoints(const QString &text)
{
    std::vector<char32_t> out;
    out.reserve(std::size_t(text.size()));
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        char32_t u = text[i].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(u) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            u = QChar::surrogateToUcs4(text[i], text[i + 1]);
            width = 2;
        }
        out.push_back(u);
        i += width;
    }
    return out;
}

} // namespace

QString toonNaam(const QString &name)
{
    // One pass over the code points, in time linear in the name.
    const std::vector<char32_t> in = codePoints(name);
    QString out;
    out.reserve(name.size());
    char32_t last = 0;        // the last code point written
    bool blank = false;       // a run of blanks waits to be written as one space
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char32_t u = in[i];
        if (isBlank(u)) {
            blank = !out.isEmpty();
            continue;
        }
        if (isJoiner(u)) {
            const char32_t next = i + 1 < in.size() ? in[i + 1] : 0;
            const bool emoji = u == 0x200D && (isEmoji(last) || last == 0xFE0F) && isEmoji(next);
            if (blank || last == 0 || !(emoji || (joins(last) && joins(next))))
                continue;
        } else if (isVariationSelector(u)) {
            if (blank || !isEmoji(last))
                continue;
        } else if (showsNothing(u)) {
            continue;
        }
        if (blank)
            out += QLatin1Char(' ');
        blank = false;
        out += QString::fromUcs4(&u, 1);
        last = u;
    }
    return out;
}

QString toonBestandsnaam(const QString &name)
{
    QString out = toonNaam(name);
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out[i].isSurrogate())
            continue;
        if (looksLikeSeparator(out[i].unicode()))
            out[i] = QLatin1Char('_');
    }
    return out;
}

QString toonTekst(const QString &text)
{
    QString lines = text;
    lines.replace(QChar(0x2028), QLatin1Char('\n'));
    lines.replace(QChar(0x2029), QLatin1Char('\n'));
    QStringList out;
    for (const QString &line : lines.split(QLatin1Char('\n'))) {
        const QString shown = toonNaam(line);
        // At most one empty line in a row, and none before the first or after the last.
        if (shown.isEmpty() && (out.isEmpty() || out.last().isEmpty()))
            continue;
        out << shown;
    }
    while (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out.join(QLatin1Char('\n'));
}

} // namespace qm

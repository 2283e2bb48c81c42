#include "platform/ini_text.h"

#include <QStringDecoder>

namespace qm {

namespace {

const char kHex[] = "0123456789abcdef";

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isHexDigit(char16_t u)
{
    return u < 0x80 && hexDigit(char(u)) >= 0;
}

// --- the writer

// A key (or a heading's name) as QSettings writes it: letters, digits, "_", "-" and "." as they
// are, "/" as "\\", every other character as %XX or %UXXXX (a byte order mark, a space, a "%"
// among them, so that nothing of a key is trimmed, skipped or read as an escape).
void appendIniKey(QByteArray &out, QStringView key)
{
    for (const QChar c : key) {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-'
            || u == '.') {
            out += char(u);
        } else if (u == '/') {
            out += '\\';
        } else if (u <= 0xFF) {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kHex[(u >> shift) & 0xF];
        }
    }
}

void appendHexEscape(QByteArray &out, char16_t u)
{
    out += "\\x";
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
        const int digit = (u >> shift) & 0xF;
        if (leading && digit == 0 && shift > 0)
            continue;
        leading = false;
        out += kHex[digit];
    }
}

// One text in quotes, which QSettings and the reader below read back unchanged: quotes and
// backslashes escaped, line breaks and tabs by name; control characters, DEL, the byte order
// mark (which a reader's UTF-8 decoder drops where a run of text starts) and lone surrogates as
// \x escapes; everything else in UTF-8. A \x escape takes every hex digit after it, so a hex
// digit that follows one is escaped too (as QSettings writes it): the line stands alone, with no
// quote to end the escape.
void appendIniText(QByteArray &out, QStringView text)
{
    out += '"';
    const qsizetype n = text.size();
    bool afterHex = false;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        const bool pair = QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode());
        const bool escaped = u < 0x20 || u == 0x7F || u == 0xFEFF || (QChar::isSurrogate(u) && !pair)
            || (afterHex && isHexDigit(u));
        afterHex = false;
        if (u == '"') {
            out += "\\\"";
        } else if (u == '\\') {
            out += "\\\\";
        } else if (u == '\n') {
            out += "\\n";
        } else if (u == '\r') {
            out += "\\r";
        } else if (u == '\t') {
            out += "\\t";
        } else if (escaped) {
            appendHexEscape(out, u);
            afterHex = true;
        } else if (u < 0x80) {
            out += char(u);
        } else {
            out += text.mid(i, pair ? 2 : 1).toUtf8();
            i += pair ? 1 : 0;
        }
    }
    out += '"';
}

// A text as a value: "@" doubled at its start, which QSettings reads as a type.
void appendIniString(QByteArray &out, const QString &text)
{
    if (text.startsWith(u'@'))
        appendIniText(out, QString(u'@' + text));
    else
        appendIniText(out, text);
}

void appendIniValue(QByteArray &out, const QVariant &value)
{
    const int type = value.typeId();
    if (type == qMetaTypeId<IniRawValue>()) {
        out += value.value<IniRawValue>().text;
    } else if (!value.isValid()) {
        out += "@Invalid()";
    } else if (type == QMetaType::QStringList) {
        const QStringList list = value.toStringList();
        if (list.size() < 2) {
            // Not a list in the ini form: written as its one text.
            appendIniString(out, list.isEmpty() ? QString() : list.front());
            return;
        }
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i)
                out += ", ";
            appendIniString(out, list[i]);
        }
    } else if (type == QMetaType::QByteArray) {
        appendIniText(out, QString(QStringLiteral("@ByteArray(") + QString::fromLatin1(value.toByteArray()) + u')'));
    } else {
        appendIniString(out, value.toString());
    }
}

// --- the reader

QByteArrayView trimmedView(QByteArrayView text)
{
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && space(text[from]))
        ++from;
    while (to > from && space(text[to - 1]))
        --to;
    return text.sliced(from, to - from);
}

// The file's lines as QSettings splits them where nothing runs on (at "\n" and at "\r"), each with
// its number in the file.
std::vector<std::pair<int, QByteArrayView>> physicalLines(QByteArrayView bytes)
{
    std::vector<std::pair<int, QByteArrayView>> out;
    int number = 1;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        const bool end = i == bytes.size();
        if (!end && bytes[i] != '\n' && bytes[i] != '\r')
            continue;
        const QByteArrayView line = trimmedView(bytes.sliced(start, i - start));
        if (!line.isEmpty())
            out.emplace_back(number, line);
        if (!end && bytes[i] == '\n')
            ++number;
        else if (!end && !(i + 1 < bytes.size() && bytes[i + 1] == '\n'))
            ++number;
        start = i + 1;
    }
    return out;
}

// One line read alone, as QSettings reads a line: a backslash takes the character after it, a
// quote opens or closes a quoted part, the first "=" outside quotes ends the key, and a ";"
// outside quotes starts a comment. A line that ends inside quotes or on a backslash runs on into
// the next for QSettings, and so takes the lines after it with it.
//
// Neither QSettings nor this writer writes a value that goes on after a closing quote (but for a
// comma between the items of a list), a second "=" outside quotes, nor a comment after a value:
// such a line is two lines that lost the break between them, or a line cut short. One exception:
// earlier builds of the store ended a \x escape with an empty pair of quotes ("\x7f""9"), which
// QSettings reads as nothing; their files read as they stand.
struct ScannedLine {
    qsizetype equals = -1;
    bool standsAlone = true;
    bool asWritten = true;
};

ScannedLine scanLine(QByteArrayView text)
{
    ScannedLine out;
    bool quoted = false;
    bool closed = false; // a quoted part of the value has closed, and only spaces came since
    int hexDigits = -1; // the digits of a \x escape in quotes so far (-1: none under way)
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (closed && c != ' ' && c != '\t' && c != ',')
            out.asWritten = false;
        if (c != ' ' && c != '\t')
            closed = false;
        const bool afterHexEscape = hexDigits > 0;
        hexDigits = hexDigits >= 0 && hexDigit(c) >= 0 ? hexDigits + 1 : -1;
        if (c == '\\') {
            if (++i >= text.size())
                out.standsAlone = false;
            else if (quoted && text[i] == 'x')
                hexDigits = 0;
        } else if (c == '"' && quoted && afterHexEscape && i + 1 < text.size() && text[i + 1] == '"') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
            closed = !quoted && out.equals >= 0;
        } else if (c == '=' && !quoted) {
            if (out.equals < 0)
                out.equals = i;
            else
                out.asWritten = false;
        } else if (c == ';' && !quoted) {
            out.asWritten = false;
        }
    }
    if (quoted)
        out.standsAlone = false;
    return out;
}

// A key as QSettings reads it back: its UTF-8, then "\\" for "/", %XX and %UXXXX escapes; a "%"
// that starts no escape stays as it is.
QString iniKeyOf(QByteArrayView raw)
{
    const QString decoded = QString::fromUtf8(raw);
    QString out;
    out.reserve(decoded.size());
    const qsizetype size = decoded.size();
    for (qsizetype i = 0; i < size;) {
        const QChar c = decoded[i];
        if (c == u'\\') {
            out += u'/';
            ++i;
            continue;
        }
        if (c != u'%' || i == size - 1) {
            out += c;
            ++i;
            continue;
        }
        const bool wide = decoded[i + 1] == u'U';
        const qsizetype first = i + (wide ? 2 : 1);
        const qsizetype digits = wide ? 4 : 2;
        bool ok = first + digits <= size;
        const char16_t u = ok ? QStringView(decoded).mid(first, digits).toUShort(&ok, 16) : 0;
        if (!ok) {
            out += u'%';
            ++i;
            continue;
        }
        out += QChar(u);
        i = first + digits;
    }
    return out;
}

// A value as QSettings reads it back: texts in or out of quotes with their backslash escapes,
// spaces outside quotes dropped at both ends, items parted by commas outside quotes (a list),
// each run of plain text decoded from UTF-8 by one decoder (which drops a byte order mark where
// the first run starts, as QSettings' does).
struct UnescapedValue {
    QStringList items;
    bool list = false;
};

UnescapedValue unescapeValue(QByteArrayView raw)
{
    static const char codes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'},  {'n', '\n'}, {'r', '\r'}, {'t', '\t'},
                                    {'v', '\v'}, {'"', '"'},  {'?', '?'},   {'\'', '\''}, {'\\', '\\'}};
    QStringDecoder utf8(QStringDecoder::Utf8);
    UnescapedValue out;
    QString item;
    bool inQuotes = false;
    bool itemQuoted = false;
    qsizetype chopLimit = 0;
    qsizetype i = 0;
    const auto skipSpaces = [&] {
        while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t'))
            ++i;
        chopLimit = item.size();
    };
    const auto chop = [&] {
        if (itemQuoted)
            return;
        qsizetype end = item.size();
        while (end > chopLimit && (item[end - 1] == u' ' || item[end - 1] == u'\t'))
            --end;
        item.truncate(end);
    };
    skipSpaces();
    while (i < raw.size()) {
        const char c = raw[i];
        if (c == '\\') {
            ++i;
            if (i >= raw.size())
                break;
            const char e = raw[i++];
            bool named = false;
            for (const auto &code : codes) {
                if (e == code[0]) {
                    item += QChar(char16_t(code[1]));
                    named = true;
                    break;
                }
            }
            if (named) {
                chopLimit = item.size();
                continue;
            }
            const bool hex = e == 'x' && i < raw.size() && hexDigit(raw[i]) >= 0;
            if (hex || (e >= '0' && e <= '7')) {
                char16_t u = hex ? 0 : char16_t(e - '0');
                while (i < raw.size()) {
                    const int d = hex ? hexDigit(raw[i]) : (raw[i] >= '0' && raw[i] <= '7' ? raw[i] - '0' : -1);
                    if (d < 0)
                        break;
                    u = char16_t((u << (hex ? 4 : 3)) | d);
                    ++i;
                }
                item += QChar(u);
            }
            chopLimit = item.size();
        } else if (c == '"') {
            ++i;
            itemQuoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipSpaces();
        } else if (c == ',' && !inQuotes) {
            chop();
            out.list = true;
            out.items.append(item);
            item.clear();
            itemQuoted = false;
            ++i;
            skipSpaces();
        } else {
            qsizetype j = i + 1;
            while (j < raw.size() && raw[j] != '\\' && raw[j] != '"' && raw[j] != ',')
                ++j;
            item += utf8.decode(raw.sliced(i, j - i));
            i = j;
        }
    }
    chop();
    out.items.append(item);
    return out;
}

// What QSettings makes of a value's texts: "@@" for a text that starts with "@", the byte arrays,
// the invalid value and "@String(...)"; any other "@" form is a type of its own, kept as its text.
QVariant iniValueOf(QByteArrayView raw)
{
    UnescapedValue value = unescapeValue(raw);
    const IniRawValue kept{trimmedView(raw).toByteArray()};
    if (value.list) {
        for (QString &item : value.items) {
            if (!item.startsWith(u'@'))
                continue;
            if (item.size() < 2 || item[1] != u'@')
                return QVariant::fromValue(kept);
            item.remove(0, 1);
        }
        return QVariant(value.items);
    }
    const QString &text = value.items.front();
    if (!text.startsWith(u'@'))
        return QVariant(text);
    if (text.endsWith(u')')) {
        if (text.startsWith(QLatin1String("@ByteArray(")))
            return QVariant(QStringView(text).sliced(11).chopped(1).toLatin1());
        if (text.startsWith(QLatin1String("@String(")))
            return QVariant(QStringView(text).sliced(8).chopped(1).toString());
        if (text == QLatin1String("@Invalid()"))
            return QVariant();
        for (const char *type : {"@Variant(", "@DateTime(", "@Rect(", "@Size(", "@Point("})
            if (text.startsWith(QLatin1String(type)))
                return QVariant::fromValue(kept);
    }
    if (text.startsWith(QLatin1String("@@")))
        return QVariant(text.mid(1));
    return QVariant(text);
}

bool isUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

} // namespace

bool iniKeyReads(QStringView key)
{
    return !key.isEmpty() && !key.startsWith(u'/') && !key.endsWith(u'/') && !key.contains(u"//");
}

QByteArray iniText(const IniEntries &entries)
{
    // Top-level keys under [General], the others under the heading their first part names. The
    // file opens with [General] even when no key is top-level: a reader that finds no such heading
    // takes the first for it, damaged.
    std::map<QString, std::vector<std::pair<QStringView, const QVariant *>>> groups;
    groups[QString()];
    for (const auto &[key, value] : entries) {
        Q_ASSERT(iniKeyReads(key));
        const qsizetype slash = key.indexOf(u'/');
        if (slash < 0)
            groups[QString()].emplace_back(QStringView(key), &value);
        else
            groups[key.left(slash)].emplace_back(QStringView(key).mid(slash + 1), &value);
    }
    QByteArray out;
    for (const auto &[group, items] : groups) {
        if (!out.isEmpty())
            out += '\n';
        out += '[';
        if (group.isEmpty())
            out += "General";
        else if (group.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0)
            out += '%' + group.toLatin1(); // QSettings reads [General] in any case as the top level
        else
            appendIniKey(out, group);
        out += "]\n";
        for (const auto &[key, value] : items) {
            appendIniKey(out, key);
            out += '=';
            appendIniValue(out, *value);
            out += '\n';
        }
    }
    return out;
}

IniReading readIniText(const QByteArray &bytes, const std::function<bool(const QVariant &)> &own)
{
    QByteArrayView text(bytes);
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    // Each line as it was read: a heading (its group, none when it does not read), an entry under
    // the heading before it, or a line that does not read.
    struct Line {
        int number;
        QByteArrayView text;
        enum Kind { Heading, Entry, Unread } kind;
        int heading; // the index of the heading the line stands under; -1 before any
        std::optional<QString> group;
        QString key;
        QVariant value;
    };
    std::vector<Line> lines;
    std::vector<std::size_t> headings;
    for (const auto &[number, line] : physicalLines(text)) {
        Line read{number, line, Line::Unread, int(headings.size()) - 1, std::nullopt, QString(), QVariant()};
        if (!isUtf8(line) || line.startsWith(';')) {
            lines.push_back(std::move(read));
            continue;
        }
        if (line.startsWith('[')) {
            read.kind = Line::Heading;
            const qsizetype close = line.indexOf(']');
            if (close > 0 && trimmedView(line.sliced(close + 1)).isEmpty()) {
                const QByteArrayView name = trimmedView(line.sliced(1, close - 1));
                if (name.compare("general", Qt::CaseInsensitive) == 0)
                    read.group = QString();
                else if (name.compare("%general", Qt::CaseInsensitive) == 0)
                    read.group = QString::fromLatin1(name.sliced(1)) + u'/';
                else
                    read.group = iniKeyOf(name) + u'/';
            }
            read.heading = int(headings.size());
            headings.push_back(lines.size());
            lines.push_back(std::move(read));
            continue;
        }
        const ScannedLine scanned = scanLine(line);
        if (scanned.standsAlone && scanned.asWritten && scanned.equals >= 0) {
            read.kind = Line::Entry;
            read.key = iniKeyOf(trimmedView(line.first(scanned.equals)));
            read.value = iniValueOf(line.sliced(scanned.equals + 1));
        }
        lines.push_back(std::move(read));
    }

    // A file of the store that opens with a heading that is not [General], while none is, lost
    // that heading's name to a damage when a value of the store's stands under it.
    bool firstIsGeneral = false;
    const bool anyGeneral = std::any_of(headings.begin(), headings.end(), [&](std::size_t at) {
        return lines[at].group && lines[at].group->isEmpty();
    });
    if (!anyGeneral && !headings.empty() && headings.front() == 0 && own) {
        firstIsGeneral = !lines.front().group;
        for (std::size_t i = 1; i < lines.size() && lines[i].heading == 0 && !firstIsGeneral; ++i)
            firstIsGeneral = lines[i].kind == Line::Entry && own(lines[i].value);
    }

    IniReading out;
    std::optional<QString> twice;
    for (Line &line : lines) {
        const bool under = line.heading >= 0;
        const std::optional<QString> group = !under                            ? std::optional<QString>(QString())
                                           : line.heading == 0 && firstIsGeneral ? std::optional<QString>(QString())
                                                                                 : lines[headings[line.heading]].group;
        if (line.kind == Line::Heading) {
            if (!line.group)
                out.unread.emplace_back(line.number, line.text.toByteArray());
            continue;
        }
        const QString key = group ? *group + line.key : QString();
        if (line.kind == Line::Unread || !group || !iniKeyReads(key)) {
            out.unread.emplace_back(line.number, line.text.toByteArray());
            continue;
        }
        if (out.entries.count(key) && !twice)
            twice = QStringLiteral("a setting in it is there twice");
        out.entries.insert_or_assign(key, std::move(line.value));
    }
    if (!isUtf8(text))
        out.damage = QStringLiteral("some of it is not text");
    else if (!out.unread.empty())
        out.damage = QStringLiteral("line %1 does not read").arg(out.unread.front().first);
    else if (twice)
        out.damage = twice;
    else if (firstIsGeneral)
        out.damage = QStringLiteral("its first heading does not read");
    return out;
}

} // namespace qm

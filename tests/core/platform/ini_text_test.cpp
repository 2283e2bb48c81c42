// The settings file's writer and its line reader, as a pair and against QSettings, which reads the
// same file (every earlier build of the application wrote and read it so).
#include "platform/ini_text.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qm {
namespace {

// QSettings' reading of `bytes`, as the file it is.
IniEntries qsettingsOf(const QByteArray &bytes, QSettings::Status *status = nullptr)
{
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/prefs.ini");
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    QSettings settings(file, QSettings::IniFormat);
    IniEntries read;
    for (const QString &key : settings.allKeys())
        read.emplace(key, settings.value(key));
    if (status)
        *status = settings.status();
    return read;
}

std::string shown(const QString &text)
{
    QString out;
    for (const QChar c : text)
        out += c.unicode() >= 0x20 && c.unicode() < 0x7F ? QString(c) : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
    return out.toStdString();
}

// Both readers give back exactly what was written, and the line reader finds nothing amiss.
void expectReadBack(const IniEntries &written)
{
    const QByteArray text = iniText(written);
    const IniReading lines = readIniText(text);
    EXPECT_EQ(lines.damage, std::nullopt) << lines.damage->toStdString();
    EXPECT_TRUE(lines.unread.empty());
    QSettings::Status status = QSettings::AccessError;
    const IniEntries theirs = qsettingsOf(text, &status);
    EXPECT_EQ(status, QSettings::NoError);
    EXPECT_EQ(lines.entries.size(), written.size());
    EXPECT_EQ(theirs.size(), written.size());
    for (const auto &[key, value] : written) {
        const auto mine = lines.entries.find(key);
        ASSERT_NE(mine, lines.entries.end()) << "line reader lost " << shown(key);
        EXPECT_TRUE(mine->second == value) << "line reader changed " << shown(key);
        const auto qs = theirs.find(key);
        ASSERT_NE(qs, theirs.end()) << "QSettings lost " << shown(key);
        EXPECT_TRUE(qs->second == value) << "QSettings changed " << shown(key) << ": " << shown(qs->second.toString());
    }
}

// Every UTF-16 unit (each surrogate alone too) and every code point beyond them, in keys and in
// values: at the start of either, after a \x escape's place (a hex digit follows it) and at the
// end; every byte value in a byte array; lists with every kind of item. The writer wrote DEL, the
// other control characters and lone surrogates as \xHH"" before: the line reader took that for a
// line that goes on after its closing quote, and every start called the store's own file damaged.
TEST(IniText, EveryCodePointAndByteReadsBackWhole)
{
    IniEntries written;
    for (char32_t u = 0; u <= 0xFFFF; ++u) {
        const QChar c{char16_t(u)};
        const QString value = QString(c) + u'f' + c + u'0' + c;
        // A "/" at a key's start would name no key at all; one inside makes a heading.
        const QString key = u == u'/' ? QStringLiteral("a/b%1").arg(u) : QString(c) + u'.' + c + QString::number(u);
        written.emplace(key, value);
    }
    for (char32_t from = 0x10000; from <= 0x10FFFF; from += 256) {
        QString value;
        for (char32_t cp = from; cp < from + 256; ++cp)
            value += QString::fromUcs4(&cp, 1) + (cp % 2 ? u'a' : u' ');
        written.emplace(QString::fromUcs4(&from, 1) + QStringLiteral("-cp%1").arg(from), value);
    }
    QByteArray every;
    for (int b = 0; b < 256; ++b)
        every += char(b);
    written.emplace(QStringLiteral("bytes"), every);
    QByteArray reversed;
    for (int b = 255; b >= 0; --b)
        reversed += char(b);
    written.emplace(QStringLiteral("bytes reversed"), reversed);
    written.emplace(QStringLiteral("list"),
                    QStringList{QString(), QStringLiteral("@at"), QStringLiteral("@@two"), QStringLiteral("a, b"),
                                QString(QChar(0xFEFF)), QString(QChar(0xDC00)) + u'9', QStringLiteral(" x ")});
    written.emplace(QStringLiteral("at"), QStringLiteral("@Invalid()"));
    written.emplace(QStringLiteral("General/x"), QStringLiteral("under a heading named General"));
    written.emplace(QStringLiteral("general/x"), QStringLiteral("and general"));
    written.emplace(QStringLiteral("%general/x"), QStringLiteral("and %general"));
    expectReadBack(written);
}

// Files written by hand or by QSettings: the line reader takes what QSettings takes of the lines
// that read as they stand; a line that does not (or whose key QSettings lists but gives no value
// for) is left unread, and none of it is taken.
TEST(IniText, TheLineReaderTakesOnlyWhatStandsAsWritten)
{
    const struct {
        const char *what;
        QByteArray text;
        IniEntries taken;
        std::vector<int> unread;
    } cases[] = {
        {"a byte order mark first", "\xEF\xBB\xBF[General]\nk=\"text:v\"\n", {{"k", "text:v"}}, {}},
        {"an earlier store's \\x escape and its empty pair of quotes",
         "[General]\nk=\"text:a\\x7f\"\"9 b\\xd800\"\"f\"\nj=\"\\x01\"\"\", \"\\x1f\"\"\"\n",
         {{"k", QStringLiteral("text:a\x7f" "9 b") + QChar(0xD800) + u'f'}, {"j", QStringList{QString(QChar(1)), QString(QChar(0x1F))}}},
         {}},
        {"an empty pair of quotes after no escape", "[General]\nk=\"a\"\"b\"\nj=\"\\x\"\"b\"\n", {}, {2, 3}},
        {"[general] in another case", "[general]\nk=1\n[GENERAL]\nj=2\n[x]\nk=3\n", {{"k", "1"}, {"j", "2"}, {"x/k", "3"}}, {}},
        {"[%General] and spaces", "[ %General ]\nk=1\n", {{"General/k", "1"}}, {}},
        {"a key that starts with a backslash", "[General]\n\\vps_host=\"text:10.6.6.6:8443\"\nk=1\n", {{"k", "1"}}, {2}},
        {"a key that starts with a slash", "[General]\n/vps_host=\"text:10.6.6.6:8443\"\n", {}, {2}},
        {"a key that starts with %2F", "[General]\n%2Fvps_host=\"text:10.6.6.6:8443\"\n", {}, {2}},
        {"a key that is a slash", "[General]\n/=\"text:x\"\n", {}, {2}},
        {"an empty key", "[General]\n=\"text:x\"\n", {}, {2}},
        {"a slash twice", "[General]\na\\\\b=1\n", {}, {2}},
        {"an empty heading", "[]\nk=1\n", {}, {2}},
        {"a heading with more after it", "[General]k=1\nj=2\n", {}, {1, 2}},
        {"a comment", "[General]\n;k=1\nj=2\n", {{"j", "2"}}, {2}},
        {"a comment after a value", "[General]\nk=a;b\n", {}, {2}},
        {"more after a closing quote", "[General]\nk=\"x\"y\nj=2\n", {{"j", "2"}}, {2}},
        {"a quote that runs on", "[General]\nk=\"x\nj=2\n", {{"j", "2"}}, {2}},
        {"a line without its =", "[General]\nk \"x\"\nj=2\n", {{"j", "2"}}, {2}},
        {"a % that starts no escape", "[General]\na%zz=1\n", {{"a%zz", "1"}}, {}},
        {"a list", "[General]\nk=a, \"b, c\", @@d\n", {{"k", QStringList{"a", "b, c", "@d"}}}, {}},
        {"a rect", "[General]\nk=@Rect(1 2 3 4)\n", {{"k", QVariant::fromValue(IniRawValue{"@Rect(1 2 3 4)"})}}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const IniReading read = readIniText(c.text);
        std::vector<int> unread;
        for (const auto &[number, line] : read.unread)
            unread.push_back(number);
        EXPECT_EQ(unread, c.unread);
        EXPECT_EQ(read.damage.has_value(), !c.unread.empty());
        EXPECT_EQ(read.entries.size(), c.taken.size());
        for (const auto &[key, value] : c.taken) {
            const auto it = read.entries.find(key);
            ASSERT_NE(it, read.entries.end()) << key.toStdString();
            EXPECT_TRUE(it->second == value) << key.toStdString();
        }
        // Where every line read, QSettings read the same; what the reader took it writes back whole.
        if (c.unread.empty()) {
            const IniEntries theirs = qsettingsOf(c.text);
            EXPECT_EQ(theirs.size(), read.entries.size());
            for (const auto &[key, value] : read.entries)
                if (value.typeId() != qMetaTypeId<IniRawValue>())
                    EXPECT_TRUE(theirs.count(key) && theirs.at(key) == value) << key.toStdString();
        }
        const IniReading again = readIniText(iniText(read.entries));
        EXPECT_EQ(again.damage, std::nullopt);
        EXPECT_TRUE(again.entries == read.entries);
    }
}

// The store's file opens with [General]: when that heading is damaged and no other reads as the
// top level, the lines under it are the store's own, still read; a file of other headings only
// keeps them where they stand.
TEST(IniText, ADamagedFirstHeadingOfTheStoresFileIsTakenAsTheTopLevel)
{
    const auto own = [](const QVariant &value) { return value.toString().startsWith(QLatin1String("text:")); };
    const IniReading damaged = readIniText("[Genbral]\nquenmark_vault=\"text:{}\"\n[x]\nk=\"text:in x\"\n", own);
    EXPECT_EQ(damaged.damage, QStringLiteral("its first heading does not read"));
    EXPECT_TRUE(damaged.entries == (IniEntries{{"quenmark_vault", "text:{}"}, {"x/k", "text:in x"}}));
    const IniReading others = readIniText("[a]\nk=1\n[x]\nk=\"text:in x\"\n", own);
    EXPECT_EQ(others.damage, std::nullopt);
    EXPECT_TRUE(others.entries == (IniEntries{{"a/k", "1"}, {"x/k", "text:in x"}}));
}

} // namespace
} // namespace qm

#include "platform/preferences.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLockFile>
#include <QPromise>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qm {

namespace {
std::atomic<Preferences *> g_preferences{nullptr};

template <typename T>
std::optional<T> as(const std::optional<Preferences::Value> &value)
{
    if (!value)
        return std::nullopt;
    if (const T *v = std::get_if<T>(&*value))
        return *v;
    return std::nullopt;
}

// The tagged text form of the ini file.
const QString kText = QStringLiteral("text:");
const QString kList = QStringLiteral("list:");
const QString kBool = QStringLiteral("bool:");
const QString kInt = QStringLiteral("int:");

QString encode(const Preferences::Value &value)
{
    if (const auto *text = std::get_if<QString>(&value))
        return kText + *text;
    if (const auto *list = std::get_if<QStringList>(&value)) {
        return kList
            + QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(*list)).toJson(QJsonDocument::Compact));
    }
    if (const auto *flag = std::get_if<bool>(&value))
        return kBool + (*flag ? QStringLiteral("true") : QStringLiteral("false"));
    return kInt + QString::number(std::get<std::int64_t>(value));
}

std::optional<Preferences::Value> decode(const QVariant &stored)
{
    // A tagged entry is always one text; anything else was not written by this store.
    if (!stored.isValid() || stored.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = stored.toString();
    if (text.startsWith(kText))
        return Preferences::Value(text.mid(kText.size()));
    if (text.startsWith(kList)) {
        QJsonParseError error{};
        const auto doc = QJsonDocument::fromJson(text.mid(kList.size()).toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isArray())
            return std::nullopt;
        QStringList list;
        for (const QJsonValue item : doc.array()) {
            if (!item.isString())
                return std::nullopt;
            list.append(item.toString());
        }
        return Preferences::Value(list);
    }
    if (text.startsWith(kBool)) {
        const QString rest = text.mid(kBool.size());
        if (rest == QLatin1String("true"))
            return Preferences::Value(true);
        if (rest == QLatin1String("false"))
            return Preferences::Value(false);
        return std::nullopt;
    }
    if (text.startsWith(kInt)) {
        bool ok = false;
        const qlonglong n = text.mid(kInt.size()).toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        return Preferences::Value(static_cast<std::int64_t>(n));
    }
    return std::nullopt;
}
// QSettings reads "/" and "\\" in a key as group separators (and removing key "a" would take
// "a/b" with it); keys are stored with those two and "%" escaped so that every key stands alone.
QString settingsKey(const QString &key)
{
    QString out;
    out.reserve(key.size());
    for (QChar c : key) {
        if (c == u'%')
            out += QStringLiteral("%25");
        else if (c == u'/')
            out += QStringLiteral("%2F");
        else if (c == u'\\')
            out += QStringLiteral("%5C");
        else
            out += c;
    }
    return out;
}

QString keyFromSettings(const QString &stored)
{
    QString out;
    out.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const QStringView rest = QStringView(stored).mid(i, 3);
        if (rest == u"%25" || rest == u"%2F" || rest == u"%5C") {
            out += rest == u"%25" ? u'%' : rest == u"%2F" ? u'/' : u'\\';
            i += 2;
        } else {
            out += stored[i];
        }
    }
    return out;
}
} // namespace

std::optional<QString> Preferences::getString(const QString &key) const
{
    return as<QString>(read(key));
}

std::optional<QStringList> Preferences::getStringList(const QString &key) const
{
    return as<QStringList>(read(key));
}

std::optional<bool> Preferences::getBool(const QString &key) const
{
    return as<bool>(read(key));
}

std::optional<std::int64_t> Preferences::getInt(const QString &key) const
{
    return as<std::int64_t>(read(key));
}

std::optional<QString> Preferences::failureOf(QFuture<void> future)
{
    try {
        future.waitForFinished();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return std::nullopt;
}

QFuture<void> Preferences::done()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

QFuture<void> Preferences::failed(std::exception_ptr error)
{
    QPromise<void> promise;
    promise.start();
    promise.setException(error);
    promise.finish();
    return promise.future();
}

Preferences &Preferences::current()
{
    if (Preferences *store = g_preferences.load())
        return *store;
    static SettingsPreferences user;
    return user;
}

Preferences::Override::Override(Preferences &store) : _previous(g_preferences.exchange(&store)) {}

Preferences::Override::~Override()
{
    g_preferences.store(_previous);
}

// --- MemoryPreferences

std::optional<Preferences::Value> MemoryPreferences::read(const QString &key) const
{
    std::lock_guard guard(_lock);
    auto it = _values.find(key);
    if (it == _values.end())
        return std::nullopt;
    return it->second;
}

QFuture<void> MemoryPreferences::apply(Changes changes)
{
    std::lock_guard guard(_lock);
    for (Change &change : changes) {
        if (change.value)
            _values.insert_or_assign(change.key, std::move(*change.value));
        else
            _values.erase(change.key);
    }
    return done();
}

bool MemoryPreferences::contains(const QString &key) const
{
    std::lock_guard guard(_lock);
    return _values.count(key) > 0;
}

std::optional<QString> MemoryPreferences::stored(const QString &key) const
{
    std::lock_guard guard(_lock);
    auto it = _values.find(key);
    if (it == _values.end())
        return std::nullopt;
    return encode(it->second);
}

QStringList MemoryPreferences::keys() const
{
    std::lock_guard guard(_lock);
    QStringList out;
    for (const auto &[key, value] : _values)
        out.append(key);
    return out;
}

// --- SettingsPreferences

namespace {

using Entries = std::map<QString, QVariant>;

// What the file was when it was last read or written: another program's write changes it.
struct Stamp {
    bool exists = false;
    qint64 size = 0;
    qint64 modified = 0;
    quint64 inode = 0;
    quint64 device = 0;
    bool operator==(const Stamp &) const = default;
};

Stamp stampOf(const QString &file)
{
    Stamp out;
#ifdef Q_OS_UNIX
    struct stat info {};
    if (::stat(QFile::encodeName(file).constData(), &info) != 0)
        return out;
    out.exists = true;
    out.size = qint64(info.st_size);
    out.modified = qint64(info.st_mtim.tv_sec) * 1000000000 + qint64(info.st_mtim.tv_nsec);
    out.inode = quint64(info.st_ino);
    out.device = quint64(info.st_dev);
#else
    const QFileInfo info(file);
    if (!info.exists())
        return out;
    out.exists = true;
    out.size = info.size();
    out.modified = info.lastModified().toMSecsSinceEpoch();
#endif
    return out;
}

const char kHex[] = "0123456789ABCDEF";

QString errnoText(int code)
{
    return qt_error_string(code);
}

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

// One line of the file read alone, as QSettings reads a line: a backslash takes the character
// after it, a quote opens or closes a quoted part, and the first "=" outside quotes ends the key.
// A line that ends inside quotes or on a backslash runs on into the next for QSettings, and so
// takes the lines after it with it.
//
// Neither QSettings nor this store writes a value that goes on after a closing quote (but for a
// comma between the items of a list), nor a second "=" outside quotes: such a line is two lines
// that lost the break between them.
struct IniLine {
    QByteArrayView text;
    qsizetype equals = -1;
    bool standsAlone = true;
    bool valueEndsWell = true;
};

IniLine scanIniLine(QByteArrayView text)
{
    IniLine out{text};
    bool quoted = false;
    bool closed = false;   // a quoted part of the value has closed, and only spaces came since
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (closed && c != ' ' && c != '\t' && c != ',')
            out.valueEndsWell = false;
        if (c != ' ' && c != '\t')
            closed = false;
        if (c == '\\') {
            if (++i >= text.size())
                out.standsAlone = false;
        } else if (c == '"') {
            quoted = !quoted;
            closed = !quoted && out.equals >= 0;
        } else if (c == '=' && !quoted) {
            if (out.equals < 0)
                out.equals = i;
            else
                out.valueEndsWell = false;
        }
    }
    if (quoted)
        out.standsAlone = false;
    return out;
}


QByteArrayView trimmedView(QByteArrayView text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && (text[from] == ' ' || text[from] == '\t'))
        ++from;
    while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t'))
        --to;
    return text.sliced(from, to - from);
}

// The file's lines as QSettings splits them where nothing runs on (at "\n" and at "\r"), each with
// its number in the file.
std::vector<std::pair<int, QByteArrayView>> physicalLines(const QByteArray &bytes)
{
    std::vector<std::pair<int, QByteArrayView>> out;
    int number = 1;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        const bool end = i == bytes.size();
        if (!end && bytes[i] != '\n' && bytes[i] != '\r')
            continue;
        const QByteArrayView line = trimmedView(QByteArrayView(bytes).sliced(start, i - start));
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

// The file has a [General] heading of its own.
bool hasGeneral(const QByteArray &bytes)
{
    for (const auto &[number, line] : physicalLines(bytes))
        if (line.startsWith("[General]"))
            return true;
    return false;
}

// A key as QSettings reads it back from the file: %XX and %UXXXX escapes, "\\" for "/", the rest
// UTF-8. None for an escape QSettings refuses.
std::optional<QString> iniKeyOf(QByteArrayView raw)
{
    QString out;
    QByteArray plain;
    const auto flush = [&] {
        out += QString::fromUtf8(plain);
        plain.clear();
    };
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\\') {
            flush();
            out += u'/';
        } else if (c == '%') {
            flush();
            const bool wide = i + 1 < raw.size() && raw[i + 1] == 'U';
            const qsizetype digits = wide ? 4 : 2;
            const qsizetype from = i + (wide ? 2 : 1);
            if (from + digits > raw.size())
                return std::nullopt;
            char16_t u = 0;
            for (qsizetype j = from; j < from + digits; ++j) {
                const int d = hexDigit(raw[j]);
                if (d < 0)
                    return std::nullopt;
                u = char16_t((u << 4) | d);
            }
            out += QChar(u);
            i = from + digits - 1;
        } else {
            plain += c;
        }
    }
    flush();
    return out;
}

// A value as QSettings reads one text back (quotes, its backslash escapes, spaces outside quotes
// dropped at both ends); none for a list (a comma outside quotes), which no tagged entry is.
std::optional<QString> iniTextOf(QByteArrayView raw)
{
    QString out;
    QByteArray plain;
    const auto flush = [&] {
        out += QString::fromUtf8(plain);
        plain.clear();
    };
    bool quoted = false;
    bool anyQuote = false;
    qsizetype keep = 0;   // what trailing spaces may not be cut below
    qsizetype i = 0;
    const auto skipSpaces = [&] {
        while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t'))
            ++i;
    };
    skipSpaces();
    while (i < raw.size()) {
        const char c = raw[i];
        if (c == '\\') {
            flush();
            if (++i >= raw.size())
                break;
            const char e = raw[i++];
            static const char codes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'}, {'r', '\r'},
                                            {'t', '\t'}, {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''},
                                            {'\\', '\\'}};
            bool named = false;
            for (const auto &code : codes) {
                if (e == code[0]) {
                    out += QChar(char16_t(code[1]));
                    named = true;
                    break;
                }
            }
            if (!named && (e == 'x' || (e >= '0' && e <= '7'))) {
                const bool hex = e == 'x';
                char16_t u = hex ? 0 : char16_t(e - '0');
                while (i < raw.size()) {
                    const int d = hex ? hexDigit(raw[i]) : (raw[i] >= '0' && raw[i] <= '7' ? raw[i] - '0' : -1);
                    if (d < 0)
                        break;
                    u = char16_t((u << (hex ? 4 : 3)) | d);
                    ++i;
                }
                out += QChar(u);
            }
            keep = out.size();
        } else if (c == '"') {
            flush();
            ++i;
            quoted = !quoted;
            anyQuote = true;
            keep = out.size();
            if (!quoted)
                skipSpaces();
        } else if (c == ',' && !quoted) {
            return std::nullopt;
        } else {
            plain += c;
            ++i;
        }
    }
    flush();
    if (!anyQuote) {
        qsizetype end = out.size();
        while (end > keep && (out[end - 1] == u' ' || out[end - 1] == u'\t'))
            --end;
        out.truncate(end);
    }
    return out;
}

bool isUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// What a read of the file found.
struct Reading {
    Entries entries;
    Stamp stamp;
    // There, but it could not be read: nothing may be written over it.
    std::optional<QString> unopened;
    // Read, but not whole; its bytes are then kept beside it before anything is written.
    std::optional<QString> damage;
    QByteArray bytes;
};

// Why the file's bytes do not read whole, none when every line of it stands alone and QSettings
// took each as it stands. `entries` is what QSettings read of them.
std::optional<QString> damageOf(const QByteArray &bytes, QSettings::Status status, const Entries &entries)
{
    if (!isUtf8(bytes))
        return QStringLiteral("some of it is not text");
    qsizetype settings = 0;
    for (const auto &[number, line] : physicalLines(bytes)) {
        const IniLine scanned = scanIniLine(line);
        const bool section = line.startsWith('[');
        if (!scanned.standsAlone || line.startsWith(';') || (section && !line.contains(']'))
            || (!section && (scanned.equals < 0 || !scanned.valueEndsWell)))
            return QStringLiteral("line %1 does not read").arg(number);
        if (!section)
            ++settings;
    }
    if (status != QSettings::NoError)
        return QStringLiteral("it does not read as settings");
    // A name QSettings lists but cannot give the value of (a stray backslash in it).
    for (const auto &[key, value] : entries)
        if (!value.isValid())
            return QStringLiteral("a name in it does not read");
    if (settings != qsizetype(entries.size()))
        return QStringLiteral("a setting in it is there twice");
    // The store writes its own entries under [General]; a file without that heading whose
    // entries stand under another has lost its heading.
    if (!hasGeneral(bytes))
        for (const auto &[key, value] : entries)
            if (key.contains(u'/') && decode(value))
                return QStringLiteral("its first heading does not read");
    return std::nullopt;
}

// The entries of a damaged file that its lines still hold, each line read alone: those that are
// this store's (a tagged text), wherever they stand, so that a line that runs on or a damaged
// heading does not hide the lines after it.
Entries salvageOf(const QByteArray &bytes)
{
    Entries out;
    // Without a [General] heading the heading that stands there is taken for it.
    const bool general = hasGeneral(bytes);
    QString group;
    for (const auto &[number, line] : physicalLines(bytes)) {
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            const auto name = close > 0 ? iniKeyOf(line.sliced(1, close - 1)) : std::nullopt;
            group = general && name && line.sliced(1, close - 1) != "General" ? *name + u'/' : QString();
            continue;
        }
        const IniLine scanned = scanIniLine(line);
        if (!scanned.standsAlone || scanned.equals <= 0 || line.startsWith(';'))
            continue;
        std::optional<QString> key = iniKeyOf(trimmedView(line.first(scanned.equals)));
        if (key)
            key->prepend(group);
        const std::optional<QString> text = iniTextOf(line.sliced(scanned.equals + 1));
        if (key && !key->isEmpty() && text && decode(QVariant(*text)))
            out.insert_or_assign(*key, QVariant(*text));
    }
    return out;
}

// Reads the whole file: its bytes, then QSettings' reading of them. A file changed by another
// program while it was read is read again.
Reading readFile(const QString &file)
{
    Reading out;
    for (int attempt = 0; attempt < 5; ++attempt) {
        out = Reading();
        out.stamp = stampOf(file);
        QFile in;
#ifdef Q_OS_UNIX
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // No file yet is an empty store; any other failure is a file that is there unread.
            if (errno != ENOENT)
                out.unopened = errnoText(errno);
            return out;
        }
        in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
#else
        in.setFileName(file);
        if (!in.open(QIODevice::ReadOnly)) {
            if (QFileInfo::exists(file))
                out.unopened = in.errorString();
            return out;
        }
#endif
        out.bytes = in.readAll();
        if (in.error() != QFileDevice::NoError) {
            out.unopened = in.errorString();
            return out;
        }
        in.close();
        QSettings settings(file, QSettings::IniFormat);
        for (const QString &key : settings.allKeys())
            out.entries.emplace(key, settings.value(key));
        const QSettings::Status status = settings.status();
        if (!(stampOf(file) == out.stamp))
            continue;
        out.damage = damageOf(out.bytes, status, out.entries);
        if (out.damage) {
            // A line QSettings lost (taken into the line before it, under a damaged heading) is
            // still read where it stands; what QSettings read stays where it reads.
            const bool general = hasGeneral(out.bytes);
            for (auto it = out.entries.begin(); it != out.entries.end();) {
                if (!it->second.isValid() || (!general && it->first.contains(u'/') && decode(it->second)))
                    it = out.entries.erase(it);
                else
                    ++it;
            }
            for (auto &[key, value] : salvageOf(out.bytes)) {
                const auto it = out.entries.find(key);
                if (it == out.entries.end() || !decode(it->second))
                    out.entries.insert_or_assign(key, value);
            }
        } else {
            out.bytes.clear();
        }
        return out;
    }
    return out;
}

// A key (or a group's name) as QSettings writes it: letters, digits, "_", "-" and "." as they
// are, "/" as "\\", every other character as %XX or %UXXXX.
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

// One text in quotes, which QSettings reads back unchanged: quotes and backslashes escaped, line
// breaks and tabs by name, other control characters and lone surrogates as \x escapes (closed by
// an empty pair of quotes, as a hex escape takes every hex digit that follows), everything else
// in UTF-8.
void appendIniText(QByteArray &out, const QString &text)
{
    out += '"';
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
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
        } else if (u < 0x20 || u == 0x7F) {
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
            out += "\"\"";
        } else if (u < 0x80) {
            out += char(u);
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            out += QStringView(text).mid(i, 2).toUtf8();
            ++i;
        } else if (QChar::isSurrogate(u)) {
            out += "\\x";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kHex[(u >> shift) & 0xF];
            out += "\"\"";
        } else {
            out += QStringView(text).mid(i, 1).toUtf8();
        }
    }
    out += '"';
}

// A value as QSettings writes it: a text ("@" doubled at its start, which QSettings reads as a
// type), a list of at least two texts, or a byte array.
void appendIniValue(QByteArray &out, const QVariant &value)
{
    if (value.typeId() == QMetaType::QStringList) {
        const QStringList list = value.toStringList();
        if (list.size() >= 2) {
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (i)
                    out += ", ";
                appendIniText(out, list[i].startsWith(u'@') ? u'@' + list[i] : list[i]);
            }
            return;
        }
        appendIniText(out, list.isEmpty() ? QString() : list.front());
        return;
    }
    if (value.typeId() == QMetaType::QByteArray) {
        appendIniText(out, QStringLiteral("@ByteArray(") + QString::fromLatin1(value.toByteArray()) + u')');
        return;
    }
    // Entries of other types come only from hand-edited files; they are kept as their text.
    const QString text = value.toString();
    appendIniText(out, text.startsWith(u'@') ? u'@' + text : text);
}

// Makes the folders of `path` that are missing, private to the user.
bool makeFolder(const QString &path)
{
    if (QFileInfo(path).isDir())
        return true;
    const QString parent = QFileInfo(path).absolutePath();
    if (parent != path && !makeFolder(parent))
        return false;
#ifdef Q_OS_UNIX
    return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0 || errno == EEXIST;
#else
    return QDir().mkdir(path);
#endif
}

#ifdef Q_OS_UNIX
// Writes all of `text` to `fd` and flushes it to the disk; 0, else the error.
int writeAllAndSync(int fd, const QByteArray &text)
{
    const char *data = text.constData();
    qsizetype left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        left -= n;
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

// A test may make the folder's flush fail (there is no other way to see that it is read).
std::atomic<int> g_folderSyncFails{0};

// Flushes the folder, so that a name made or changed in it reaches the disk; 0, else the error. A
// file system that cannot flush a folder (EINVAL) keeps its names as it keeps its files.
int syncFolder(const QString &folder)
{
    if (const int code = g_folderSyncFails.load())
        return code;
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return errno;
    int code = ::fsync(dir) == 0 ? 0 : errno;
    if (code == EINVAL)
        code = 0;
    ::close(dir);
    return code;
}
#endif

// Writes `text` as the whole of `file`: into a new file beside it (readable by the user alone),
// flushed to the disk, then renamed over it, and the folder flushed; none when it is there, else
// the reason. `replaced` says whether the file was renamed over all the same (the folder's flush
// failed: whether the new file outlives a crash is then unknown).
std::optional<QString> writeWhole(const QString &file, const QByteArray &text, bool *replaced = nullptr)
{
    if (replaced)
        *replaced = false;
    const QString folder = QFileInfo(file).absolutePath();
    if (!makeFolder(folder))
        return errnoText(errno);
#ifdef Q_OS_UNIX
    const QByteArray target = QFile::encodeName(file);
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return errnoText(errno);
    ::fchmod(fd, 0600);
    if (const int code = writeAllAndSync(fd, text)) {
        ::close(fd);
        ::unlink(temporary.constData());
        return errnoText(code);
    }
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return errnoText(code);
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return errnoText(code);
    }
    // The rename itself reaches the disk with the folder.
    if (const int code = syncFolder(folder)) {
        if (replaced)
            *replaced = true;
        return errnoText(code);
    }
    return std::nullopt;
#else
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    if (out.write(text) != text.size()) {
        const QString reason = out.errorString();
        out.cancelWriting();
        return reason;
    }
    if (!out.commit())
        return out.errorString();
    return std::nullopt;
#endif
}

// Keeps the bytes of a settings file that did not read whole in a new file beside it
// ("<name>.damaged-<UTC time>", the user's alone), unless a copy of the same bytes is there
// already; none once they are kept, else the reason.
std::optional<QString> keepBeside(const QString &file, const QByteArray &bytes)
{
    const QFileInfo info(file);
    const QDir folder = info.absoluteDir();
    const QString prefix = info.fileName() + QStringLiteral(".damaged-");
    for (const QString &name : folder.entryList({prefix + u'*'}, QDir::Files | QDir::Hidden)) {
        QFile kept(folder.filePath(name));
        if (kept.size() == bytes.size() && kept.open(QIODevice::ReadOnly) && kept.readAll() == bytes)
            return std::nullopt;
    }
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; n < 1000; ++n) {
        const QString name =
            folder.filePath(prefix + stamp + (n > 1 ? QStringLiteral("-%1").arg(n) : QString()));
#ifdef Q_OS_UNIX
        const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return errnoText(errno);
        }
        const int code = writeAllAndSync(fd, bytes);
        if (::close(fd) != 0 || code) {
            ::unlink(QFile::encodeName(name).constData());
            return errnoText(code ? code : EIO);
        }
        if (const int synced = syncFolder(folder.absolutePath()))
            return errnoText(synced);
        return std::nullopt;
#else
        if (QFileInfo::exists(name))
            continue;
        return writeWhole(name, bytes);
#endif
    }
    return QStringLiteral("too many copies");
}

// A write under way leaves "<name>.XXXXXX" beside the file until it is renamed over it: a full
// copy of the settings, the sealed vault and the chat store included. One left by a process that
// ended while it wrote is removed, once nobody holds the lock that every write holds.
void removeLeftovers(const QString &file)
{
    const QFileInfo info(file);
    if (!info.absoluteDir().exists())
        return;
    QLockFile writing(file + QStringLiteral(".lock"));
    if (!writing.tryLock(0))
        return;
    const QString prefix = info.fileName() + u'.';
    QDir folder = info.absoluteDir();
    for (const QString &name : folder.entryList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden)) {
        const QStringView tail = QStringView(name).mid(prefix.size());
        const bool random = std::all_of(tail.begin(), tail.end(), [](QChar c) {
            return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        });
        if (random)
            folder.remove(name);
    }
}

} // namespace

struct SettingsPreferences::State {
    QString file;
    // Guards everything below; never held while the disk is written.
    mutable std::mutex lock;
    // What the file holds, as it was last read or written.
    Entries disk;
    Stamp seen;
    // The file is there but could not be read (why): nothing is written over it.
    std::optional<QString> unopened;
    // It did not read whole (why), and its bytes until they are kept beside it.
    std::optional<QString> damage;
    QByteArray damagedBytes;
    // Changes asked for and not yet on disk, in QSettings' key form, oldest first; a read takes
    // the newest of them over the disk. A batch without changes only marks a point that
    // written() waits for.
    struct Batch {
        std::vector<std::pair<QString, std::optional<QVariant>>> changes;
        std::shared_ptr<QPromise<void>> promise;
    };
    std::vector<Batch> pending;
    // Batches the writer has taken from `pending` and not yet said how they went: written()
    // waits for them too, so that whoever it lets go finds every earlier future finished.
    bool saying = false;
    // The store's own writer: the file is written off the thread that made the change (the UI
    // thread too), and the changes that come while a write is under way go together in the next.
    std::thread writer;
    std::condition_variable wake;
    bool stopping = false;
    // One write at a time.
    std::mutex writing;
    std::atomic<std::uint64_t> writes{0};

    std::optional<QVariant> entryLocked(const QString &key) const
    {
        for (auto batch = pending.rbegin(); batch != pending.rend(); ++batch)
            for (auto change = batch->changes.rbegin(); change != batch->changes.rend(); ++change)
                if (change->first == key)
                    return change->second;
        const auto it = disk.find(key);
        if (it == disk.end())
            return std::nullopt;
        return it->second;
    }

    // Hands `batch` to the writer; called with `lock` held.
    void queueLocked(Batch batch)
    {
        pending.push_back(std::move(batch));
        if (!writer.joinable())
            writer = std::thread([this] { writeUntilStopped(); });
        wake.notify_one();
    }

    void writeUntilStopped()
    {
        for (;;) {
            {
                std::unique_lock guard(lock);
                wake.wait(guard, [this] { return stopping || !pending.empty(); });
                if (pending.empty())
                    return;
            }
            flush();
        }
    }

    // Takes what a read of the file found; called with `lock` held.
    void take(Reading reading);
    // Writes everything pending as one file; each batch's future says how it went.
    void flush();
};

void SettingsPreferences::State::take(Reading reading)
{
    disk = std::move(reading.entries);
    seen = reading.stamp;
    unopened = std::move(reading.unopened);
    damage = std::move(reading.damage);
    damagedBytes = damage ? std::move(reading.bytes) : QByteArray();
}

void SettingsPreferences::State::flush()
{
    std::unique_lock one(writing);
    std::vector<Batch> batches;
    Entries base;
    Stamp before;
    bool unread = false;
    QByteArray damaged;
    {
        std::lock_guard guard(lock);
        if (pending.empty())
            return;
        batches = pending;
        base = disk;
        before = seen;
        unread = unopened.has_value();
        damaged = damagedBytes;
    }
    const bool anyChange =
        std::any_of(batches.begin(), batches.end(), [](const Batch &batch) { return !batch.changes.empty(); });
    std::optional<QString> failure;
    Entries next;
    Stamp after;
    std::optional<Reading> fresh;
    bool kept = false;
    bool restored = false;
    if (anyChange) {
        // QSettings' own lock: another program writing this file (an older build of this one)
        // waits for us, and we for it.
        // A lock that cannot be made at all (a read-only or full folder) leaves the write to say
        // why; one that another program holds is waited for, then given up.
        QLockFile fileLock(file + QStringLiteral(".lock"));
        if (!fileLock.tryLock(10000) && fileLock.error() == QLockFile::LockFailedError) {
            failure = QStringLiteral("another program holds the settings file");
        } else {
            // Another program wrote the file since we read it: its entries stay, ours go over them.
            // A file that could not be read is tried again: it may read now.
            if (unread || !(stampOf(file) == before)) {
                fresh = readFile(file);
                base = fresh->entries;
                damaged = fresh->damage ? fresh->bytes : QByteArray();
            }
            if (fresh && fresh->unopened) {
                failure = QStringLiteral("the settings file cannot be read, so nothing is written over it: ")
                    + *fresh->unopened;
            } else if (!damaged.isEmpty()) {
                // What did not read whole is kept as it is before anything goes over it.
                if (const auto why = keepBeside(file, damaged))
                    failure = QStringLiteral("a copy of the damaged settings file could not be kept: ") + *why;
                else
                    kept = true;
            }
            if (!failure) {
                next = base;
                for (const Batch &batch : batches) {
                    for (const auto &[key, value] : batch.changes) {
                        if (value)
                            next.insert_or_assign(key, *value);
                        else
                            next.erase(key);
                    }
                }
                bool replaced = false;
                failure = writeWhole(file, SettingsPreferences::_iniText(next), &replaced);
                // Renamed over the file, but not known to be on the disk: what was there goes
                // back, so that the file holds what the store says it holds.
                if (failure && replaced) {
                    writeWhole(file, SettingsPreferences::_iniText(base));
                    restored = true;
                }
                after = stampOf(file);
                ++writes;
            }
        }
    }
    {
        std::lock_guard guard(lock);
        if (fresh)
            take(std::move(*fresh));
        if (kept)
            damagedBytes.clear();
        if (anyChange && !failure) {
            disk = std::move(next);
            seen = after;
            damagedBytes.clear();
        } else if (restored) {
            disk = std::move(base);
            seen = after;
        }
        // The batches written (or not) leave; those asked for meanwhile stay for the next write.
        pending.erase(pending.begin(), pending.begin() + qsizetype(batches.size()));
        saying = true;
    }
    one.unlock();
    // Said with no lock held: whoever waits may go on at once and ask for more.
    for (Batch &batch : batches) {
        if (failure && !batch.changes.empty())
            batch.promise->setException(std::make_exception_ptr(PreferencesError(*failure)));
        batch.promise->finish();
    }
    std::lock_guard guard(lock);
    saying = false;
}

QByteArray SettingsPreferences::_iniText(const std::map<QString, QVariant> &entries)
{
    // Top-level keys under [General], the others under the group their first part names.
    std::map<QString, std::vector<std::pair<QStringView, const QVariant *>>> groups;
    for (const auto &[key, value] : entries) {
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
        else if (group == QLatin1String("General"))
            out += "%General";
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

SettingsPreferences::SettingsPreferences()
    : SettingsPreferences(QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("QuenMark"),
                                    QStringLiteral("QuenMark"))
                              .fileName())
{
}

SettingsPreferences::SettingsPreferences(const QString &iniFile) : _state(std::make_unique<State>())
{
    // A file that is a link to another is written where the link points, as QSettings did.
    const QFileInfo info(iniFile);
    _state->file = info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath();
    removeLeftovers(_state->file);
    _state->take(readFile(_state->file));
}

SettingsPreferences::~SettingsPreferences()
{
    // What was asked for is written before the store goes.
    {
        std::lock_guard guard(_state->lock);
        _state->stopping = true;
    }
    _state->wake.notify_all();
    if (_state->writer.joinable())
        _state->writer.join();
}

std::optional<Preferences::Value> SettingsPreferences::read(const QString &key) const
{
    std::lock_guard guard(_state->lock);
    const auto entry = _state->entryLocked(settingsKey(key));
    if (!entry)
        return std::nullopt;
    return decode(*entry);
}

QFuture<void> SettingsPreferences::apply(Changes changes)
{
    State::Batch batch;
    batch.promise = std::make_shared<QPromise<void>>();
    batch.promise->start();
    QFuture<void> future = batch.promise->future();
    for (Change &change : changes) {
        std::optional<QVariant> value;
        if (change.value)
            value = QVariant(encode(*change.value));
        batch.changes.emplace_back(settingsKey(change.key), std::move(value));
    }
    std::lock_guard guard(_state->lock);
    _state->queueLocked(std::move(batch));
    return future;
}

QFuture<void> SettingsPreferences::written()
{
    std::lock_guard guard(_state->lock);
    if (_state->pending.empty() && !_state->saying)
        return done();
    State::Batch mark;
    mark.promise = std::make_shared<QPromise<void>>();
    mark.promise->start();
    QFuture<void> future = mark.promise->future();
    _state->queueLocked(std::move(mark));
    return future;
}

bool SettingsPreferences::contains(const QString &key) const
{
    return read(key).has_value();
}

std::optional<QString> SettingsPreferences::stored(const QString &key) const
{
    std::lock_guard guard(_state->lock);
    const auto entry = _state->entryLocked(settingsKey(key));
    if (!entry)
        return std::nullopt;
    if (entry->typeId() == QMetaType::QStringList)
        return entry->toStringList().join(QStringLiteral(", "));
    return entry->toString();
}

QStringList SettingsPreferences::keys() const
{
    std::lock_guard guard(_state->lock);
    std::map<QString, std::optional<QVariant>> all;
    for (const auto &[key, value] : _state->disk)
        all.emplace(key, value);
    for (const auto &batch : _state->pending)
        for (const auto &[key, value] : batch.changes)
            all.insert_or_assign(key, value);
    QStringList out;
    for (const auto &[stored, value] : all) {
        // Keys inside groups were not written by this store.
        if (!value || stored.contains(u'/'))
            continue;
        if (decode(*value))
            out.append(keyFromSettings(stored));
    }
    out.sort();
    return out;
}

std::optional<Preferences::ReadProblem> SettingsPreferences::readProblem() const
{
    std::lock_guard guard(_state->lock);
    if (_state->unopened)
        return ReadProblem{*_state->unopened, false};
    if (_state->damage)
        return ReadProblem{*_state->damage, true};
    return std::nullopt;
}

void SettingsPreferences::_failFolderSync(int code)
{
#ifdef Q_OS_UNIX
    g_folderSyncFails.store(code);
#else
    Q_UNUSED(code);
#endif
}

QString SettingsPreferences::fileName() const
{
    return _state->file;
}

std::uint64_t SettingsPreferences::_writes() const
{
    return _state->writes.load();
}

} // namespace qm

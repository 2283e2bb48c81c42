#include "platform/preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLockFile>
#include <QPromise>
#include <QSaveFile>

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

// Every entry of the file as QSettings reads it (the key as QSettings names it).
Entries readIni(const QString &file)
{
    Entries out;
    if (!QFileInfo::exists(file))
        return out;
    QSettings settings(file, QSettings::IniFormat);
    for (const QString &key : settings.allKeys())
        out.emplace(key, settings.value(key));
    return out;
}

const char kHex[] = "0123456789ABCDEF";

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

QString errnoText(int code)
{
    return qt_error_string(code);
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

// Writes `text` as the whole of `file`: into a new file beside it (readable by the user alone),
// flushed to the disk, then renamed over it; none when it is there, else the reason.
std::optional<QString> writeWhole(const QString &file, const QByteArray &text)
{
    const QString folder = QFileInfo(file).absolutePath();
    if (!makeFolder(folder))
        return errnoText(errno);
#ifdef Q_OS_UNIX
    const QByteArray target = QFile::encodeName(file);
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return errnoText(errno);
    auto fail = [&](int code) {
        ::close(fd);
        ::unlink(temporary.constData());
        return std::optional<QString>(errnoText(code));
    };
    ::fchmod(fd, 0600);
    const char *data = text.constData();
    qsizetype left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        data += n;
        left -= n;
    }
    if (::fsync(fd) != 0)
        return fail(errno);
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
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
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

} // namespace

struct SettingsPreferences::State {
    QString file;
    // Guards everything below; never held while the disk is written.
    mutable std::mutex lock;
    // What the file holds, as it was last read or written.
    Entries disk;
    Stamp seen;
    // Changes asked for and not yet on disk, in QSettings' key form, oldest first; a read takes
    // the newest of them over the disk. A batch without changes only marks a point that
    // written() waits for.
    struct Batch {
        std::vector<std::pair<QString, std::optional<QVariant>>> changes;
        std::shared_ptr<QPromise<void>> promise;
    };
    std::vector<Batch> pending;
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

    // Writes everything pending as one file; each batch's future says how it went.
    void flush();
};

void SettingsPreferences::State::flush()
{
    std::unique_lock one(writing);
    std::vector<Batch> batches;
    Entries base;
    Stamp before;
    {
        std::lock_guard guard(lock);
        if (pending.empty())
            return;
        batches = pending;
        base = disk;
        before = seen;
    }
    const bool anyChange =
        std::any_of(batches.begin(), batches.end(), [](const Batch &batch) { return !batch.changes.empty(); });
    std::optional<QString> failure;
    Entries next;
    Stamp after;
    bool reread = false;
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
            if (!(stampOf(file) == before)) {
                base = readIni(file);
                reread = true;
            }
            next = base;
            for (const Batch &batch : batches) {
                for (const auto &[key, value] : batch.changes) {
                    if (value)
                        next.insert_or_assign(key, *value);
                    else
                        next.erase(key);
                }
            }
            failure = writeWhole(file, SettingsPreferences::_iniText(next));
            after = stampOf(file);
            ++writes;
        }
    }
    {
        std::lock_guard guard(lock);
        if (anyChange && !failure) {
            disk = std::move(next);
            seen = after;
        } else if (reread) {
            disk = std::move(base);
            seen = stampOf(file);
        }
        // The batches written (or not) leave; those asked for meanwhile stay for the next write.
        pending.erase(pending.begin(), pending.begin() + qsizetype(batches.size()));
    }
    one.unlock();
    // Said with no lock held: whoever waits may go on at once and ask for more.
    for (Batch &batch : batches) {
        if (failure && !batch.changes.empty())
            batch.promise->setException(std::make_exception_ptr(PreferencesError(*failure)));
        batch.promise->finish();
    }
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
    _state->seen = stampOf(_state->file);
    _state->disk = readIni(_state->file);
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
    if (_state->pending.empty())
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

QString SettingsPreferences::fileName() const
{
    return _state->file;
}

std::uint64_t SettingsPreferences::_writes() const
{
    return _state->writes.load();
}

} // namespace qm

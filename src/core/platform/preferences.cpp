#include "platform/preferences.h"

#include "platform/ini_text.h"
#include "platform/one_instance.h"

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

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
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
        // Qt's JSON reader drops a byte order mark where a string starts, unless it is escaped.
        QByteArray json = QJsonDocument(QJsonArray::fromStringList(*list)).toJson(QJsonDocument::Compact);
        json.replace("\xEF\xBB\xBF", "\\ufeff");
        return kList + QString::fromUtf8(json);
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
        // Earlier builds wrote a byte order mark as it is: escaped, it reads back where a string
        // starts too.
        QString json = text.mid(kList.size());
        json.replace(QChar(0xFEFF), QStringLiteral("\\ufeff"));
        const auto doc = QJsonDocument::fromJson(json.toUtf8(), &error);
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
// A change of the empty key, which no line of the file can hold.
bool anyUnnamed(const Preferences::Changes &changes)
{
    return std::any_of(changes.begin(), changes.end(), [](const Preferences::Change &c) { return c.key.isEmpty(); });
}

QFuture<void> unnamed()
{
    QPromise<void> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(PreferencesError(QStringLiteral("a setting needs a name"))));
    promise.finish();
    return promise.future();
}

// The process's keepers of what a write over a damaged file goes over (keepUnreadWith).
struct Keeper {
    std::mutex lock;
    std::vector<Preferences::Build> builds;
};

Keeper &keeper()
{
    static Keeper one;
    return one;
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

QFuture<void> Preferences::applyWith(Build build, Changes then)
{
    Changes all = build ? build(*this) : Changes();
    all.insert(all.end(), std::make_move_iterator(then.begin()), std::make_move_iterator(then.end()));
    return apply(std::move(all));
}

void Preferences::keepUnreadWith(Build keeps)
{
    std::lock_guard guard(keeper().lock);
    keeper().builds.push_back(std::move(keeps));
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
    if (anyUnnamed(changes))
        return unnamed();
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

using Entries = IniEntries;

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

QString errnoText(int code)
{
    return qt_error_string(code);
}

// An entry of this store: a tagged text.
bool isOwn(const QVariant &value)
{
    return decode(value).has_value();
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
    QStringList unread;
    QList<int> numbers;
};

// Why QSettings reads the file otherwise than the store's line reader read it, if it does: then
// the file does not read whole, for whoever reads it as QSettings (an earlier build) would take
// something else from it.
std::optional<QString> differsForQSettings(QSettings &settings, const QByteArray &bytes, const Entries &lines)
{
    // QSettings reads a file that opens with a UTF-8 byte order mark whole, and says it did not.
    if (settings.status() != QSettings::NoError && !bytes.startsWith("\xEF\xBB\xBF"))
        return QStringLiteral("it does not read as settings");
    const QString otherwise = QStringLiteral("a setting in it reads otherwise than it stands");
    const QStringList keys = settings.allKeys();
    if (keys.size() != qsizetype(lines.size()))
        return otherwise;
    for (const QString &key : keys) {
        const auto it = lines.find(key);
        if (it == lines.end())
            return otherwise;
        // A type of QSettings' own is compared by its key alone: the store keeps its text.
        if (it->second.typeId() != qMetaTypeId<IniRawValue>() && settings.value(key) != it->second)
            return otherwise;
    }
    return std::nullopt;
}

// Reads the whole file: its bytes, read line by line, and QSettings' reading of them. A file
// changed by another program while it was read is read again.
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
        settings.allKeys();
        if (!(stampOf(file) == out.stamp))
            continue;
        IniReading lines = readIniText(out.bytes, isOwn);
        out.entries = std::move(lines.entries);
        out.damage = lines.damage ? std::move(lines.damage) : differsForQSettings(settings, out.bytes, out.entries);
        for (const auto &[number, text] : lines.unread) {
            out.unread.append(QString::fromUtf8(text));
            out.numbers.append(number);
        }
        if (!out.damage)
            out.bytes.clear();
        return out;
    }
    return out;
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

// The new file of a write: "<name>.writing-<process id>-XXXXXX", a name no one else makes.
const QByteArray kWriting = QByteArrayLiteral(".writing-");
#endif

// Writes `text` as the whole of `file`: into a new file beside it (the user's alone, with the
// owner's bits of the file it replaces; a read-only file is refused),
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
    // The new file takes the owner's bits of the one it replaces. A file its owner may not write
    // (the user made it read-only) is not written over: the rename would pass over that.
    mode_t mode = 0600;
    struct stat there {};
    if (::stat(target.constData(), &there) == 0) {
        if (!(there.st_mode & S_IWUSR))
            return QStringLiteral("the settings file is read-only, so nothing is written over it: ") + file;
        mode = there.st_mode & 0700;
    }
    QByteArray temporary = target + kWriting + QByteArray::number(qint64(::getpid())) + "-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return errnoText(errno);
    ::fchmod(fd, mode);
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
// already: one copy per distinct content. The copy's path, else why it could not be kept.
struct Kept {
    QString path;
    std::optional<QString> failure;
};

Kept keepBeside(const QString &file, const QByteArray &bytes)
{
    const QFileInfo info(file);
    const QDir folder = info.absoluteDir();
    const QString prefix = info.fileName() + QStringLiteral(".damaged-");
    for (const QString &name : folder.entryList({prefix + u'*'}, QDir::Files | QDir::Hidden)) {
        QFile kept(folder.filePath(name));
        if (kept.size() == bytes.size() && kept.open(QIODevice::ReadOnly) && kept.readAll() == bytes)
            return {kept.fileName(), std::nullopt};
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
            return {QString(), errnoText(errno)};
        }
        const int code = writeAllAndSync(fd, bytes);
        if (::close(fd) != 0 || code) {
            ::unlink(QFile::encodeName(name).constData());
            return {QString(), errnoText(code ? code : EIO)};
        }
        if (const int synced = syncFolder(folder.absolutePath()))
            return {QString(), errnoText(synced)};
        return {name, std::nullopt};
#else
        if (QFileInfo::exists(name))
            continue;
        if (auto failure = writeWhole(name, bytes))
            return {QString(), failure};
        return {name, std::nullopt};
#endif
    }
    return {QString(), QStringLiteral("too many copies")};
}

// A write under way leaves its new file beside the settings until it is renamed over them: a
// full copy of the settings, the sealed vault and the chat store included. One left by a process
// that ended while it wrote is removed: only a file of the store's own name, once the process
// its name gives has ended and nobody holds the lock that every write holds.
void removeLeftovers(const QString &file)
{
#ifdef Q_OS_UNIX
    const QFileInfo info(file);
    if (!info.absoluteDir().exists())
        return;
    QLockFile writing(file + QStringLiteral(".lock"));
    if (!writing.tryLock(0))
        return;
    const QString prefix = info.fileName() + QString::fromLatin1(kWriting);
    QDir folder = info.absoluteDir();
    for (const QString &name : folder.entryList({prefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QStringView tail = QStringView(name).mid(prefix.size());
        const qsizetype dash = tail.indexOf(u'-');
        bool number = dash > 0;
        const qint64 pid = number ? tail.first(dash).toLongLong(&number) : 0;
        const QStringView random = dash > 0 ? tail.sliced(dash + 1) : QStringView();
        const bool made = number && pid > 0 && random.size() == 6
            && std::all_of(random.begin(), random.end(), [](QChar c) {
                   return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
               });
        if (!made || pid == qint64(::getpid()))
            continue;
        // The writer is gone when no process has its number (a number taken again only keeps
        // the file a while longer).
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        folder.remove(name);
    }
#else
    Q_UNUSED(file);
#endif
}

// The entry under a key of the store, looked up in QSettings' key form.
std::optional<Preferences::Value> valueOf(const std::optional<QVariant> &entry)
{
    if (!entry)
        return std::nullopt;
    return decode(*entry);
}

std::optional<QString> storedOf(const std::optional<QVariant> &entry)
{
    if (!entry)
        return std::nullopt;
    if (entry->typeId() == QMetaType::QStringList)
        return entry->toStringList().join(QStringLiteral(", "));
    if (entry->typeId() == qMetaTypeId<IniRawValue>())
        return QString::fromUtf8(entry->value<IniRawValue>().text);
    return entry->toString();
}

// The keys of the store among `entries`: those that hold a value of its own. Keys inside groups
// were not written by this store, nor were those with a "%" that is no escape of its own ("%76"
// of a line "a%2576b="): read() of what such a key would be called looks elsewhere.
QStringList ownKeys(const std::map<QString, std::optional<QVariant>> &entries)
{
    QStringList out;
    for (const auto &[stored, value] : entries) {
        if (!value || stored.contains(u'/'))
            continue;
        const QString key = keyFromSettings(stored);
        if (settingsKey(key) == stored && decode(*value))
            out.append(key);
    }
    out.sort();
    return out;
}

// Every key of `entries`: by the name read() finds it under, else as QSettings names it.
QStringList everyKey(const std::map<QString, std::optional<QVariant>> &entries)
{
    QStringList out;
    for (const auto &[stored, value] : entries) {
        if (!value)
            continue;
        const QString key = keyFromSettings(stored);
        out.append(!stored.contains(u'/') && settingsKey(key) == stored ? key : stored);
    }
    out.sort();
    return out;
}

// The entries of the store as the writer holds them at a moment of a write, for the changes
// built from them; it writes nothing itself.
class HeldEntries final : public Preferences {
public:
    HeldEntries(const Entries &entries, std::optional<ReadProblem> problem)
        : _entries(entries), _problem(std::move(problem))
    {
    }

    std::optional<Value> read(const QString &key) const override { return valueOf(entry(key)); }
    QFuture<void> apply(Changes) override
    {
        return failed(std::make_exception_ptr(PreferencesError(QStringLiteral("nothing is written from here"))));
    }
    QFuture<void> written() override { return done(); }
    bool contains(const QString &key) const override { return read(key).has_value(); }
    std::optional<QString> stored(const QString &key) const override { return storedOf(entry(key)); }
    QStringList keys() const override { return ownKeys(all()); }
    QStringList storedKeys() const override { return everyKey(all()); }
    std::optional<ReadProblem> readProblem() const override { return _problem; }

private:
    std::map<QString, std::optional<QVariant>> all() const
    {
        std::map<QString, std::optional<QVariant>> out;
        for (const auto &[key, value] : _entries)
            out.emplace(key, value);
        return out;
    }

    std::optional<QVariant> entry(const QString &key) const
    {
        const auto it = _entries.find(settingsKey(key));
        if (it == _entries.end())
            return std::nullopt;
        return it->second;
    }

    const Entries &_entries;
    std::optional<ReadProblem> _problem;
};

// A change in QSettings' key form: a value to write, or none to remove the key.
using Stored = std::vector<std::pair<QString, std::optional<QVariant>>>;

Stored storedForm(Preferences::Changes changes)
{
    Stored out;
    for (Preferences::Change &change : changes) {
        std::optional<QVariant> value;
        if (change.value)
            value = QVariant(encode(*change.value));
        out.emplace_back(settingsKey(change.key), std::move(value));
    }
    return out;
}

void applyTo(Entries &entries, const Stored &changes)
{
    for (const auto &[key, value] : changes) {
        if (value)
            entries.insert_or_assign(key, *value);
        else
            entries.erase(key);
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
    // It did not read whole (why, the lines that did not read, where its bytes are kept), and its
    // bytes until they are kept beside it.
    std::optional<QString> damage;
    QStringList unread;
    QList<int> numbers;
    QString copy;
    QByteArray damagedBytes;
    // Changes asked for and not yet on disk, in QSettings' key form, oldest first; a read takes
    // the newest of them over the disk. A batch without changes only marks a point that
    // written() waits for. A batch built from what is held (applyWith) has its changes as they
    // were built when asked for, and is built again for its write.
    struct Batch {
        Stored changes;
        Preferences::Build build;
        Stored then;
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

    // Every entry a read sees: the disk's with the pending changes over them.
    std::map<QString, std::optional<QVariant>> allLocked() const
    {
        std::map<QString, std::optional<QVariant>> all;
        for (const auto &[key, value] : disk)
            all.emplace(key, value);
        for (const auto &batch : pending)
            for (const auto &[key, value] : batch.changes)
                all.insert_or_assign(key, value);
        return all;
    }

    std::optional<ReadProblem> problemLocked() const
    {
        if (unopened)
            return ReadProblem{*unopened, false, QString(), QStringList(), {}};
        if (damage)
            return ReadProblem{*damage, true, copy, unread, numbers};
        return std::nullopt;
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
    // Keeps the bytes of a damaged file beside it; called with `lock` held, at the first read.
    void keepDamaged();
    // Writes everything pending as one file; each batch's future says how it went.
    void flush();
};

void SettingsPreferences::State::take(Reading reading)
{
    disk = std::move(reading.entries);
    seen = reading.stamp;
    unopened = std::move(reading.unopened);
    damage = std::move(reading.damage);
    unread = damage ? std::move(reading.unread) : QStringList();
    numbers = damage ? std::move(reading.numbers) : QList<int>();
    damagedBytes = damage ? std::move(reading.bytes) : QByteArray();
    copy.clear();
}

void SettingsPreferences::State::keepDamaged()
{
    if (damagedBytes.isEmpty())
        return;
    // As soon as it is read, so that the store can say where it is; a copy that cannot be made
    // now is tried again before the first write, which fails without it.
    const Kept kept = keepBeside(file, damagedBytes);
    if (kept.failure)
        return;
    copy = kept.path;
    damagedBytes.clear();
}

void SettingsPreferences::State::flush()
{
    std::unique_lock one(writing);
    std::vector<Batch> batches;
    Entries base;
    Stamp before;
    bool unread = false;
    QByteArray damaged;
    std::optional<ReadProblem> problem;
    {
        std::lock_guard guard(lock);
        if (pending.empty())
            return;
        batches = pending;
        base = disk;
        before = seen;
        unread = unopened.has_value();
        damaged = damagedBytes;
        problem = problemLocked();
    }
    const bool anyChange = std::any_of(batches.begin(), batches.end(), [](const Batch &batch) {
        return !batch.changes.empty() || batch.build;
    });
    std::optional<QString> failure;
    Entries next;
    Stamp after;
    std::optional<Reading> fresh;
    QString keptAt;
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
                problem = fresh->damage ? std::optional<ReadProblem>(
                              ReadProblem{*fresh->damage, true, QString(), fresh->unread, fresh->numbers})
                                        : std::nullopt;
            }
            if (fresh && fresh->unopened) {
                failure = QStringLiteral("the settings file cannot be read, so nothing is written over it: ")
                    + *fresh->unopened;
            } else if (!damaged.isEmpty()) {
                // What did not read whole is kept as it is before anything goes over it.
                const Kept kept = keepBeside(file, damaged);
                if (kept.failure)
                    failure = QStringLiteral("a copy of the damaged settings file could not be kept: ") + *kept.failure;
                else
                    keptAt = kept.path;
                if (problem && !keptAt.isEmpty())
                    problem->copy = keptAt;
            }
            if (!failure) {
                next = base;
                // What goes over lines that did not read keeps what it must of them first.
                std::vector<Build> keepers;
                {
                    std::lock_guard guard(keeper().lock);
                    keepers = keeper().builds;
                }
                // (One that fails leaves those lines in the copy alone, as a write without it would.)
                for (const Build &keeps : keepers) {
                    if (!problem || !keeps)
                        continue;
                    try {
                        Stored kept = storedForm(keeps(HeldEntries(next, problem)));
                        applyTo(next, kept);
                    } catch (const std::exception &) {
                    }
                }
                try {
                    for (Batch &batch : batches) {
                        if (batch.build) {
                            batch.changes = storedForm(batch.build(HeldEntries(next, problem)));
                            batch.changes.insert(batch.changes.end(), batch.then.begin(), batch.then.end());
                        }
                        applyTo(next, batch.changes);
                    }
                } catch (const std::exception &error) {
                    failure = QString::fromUtf8(error.what());
                }
            }
            if (!failure) {
                bool replaced = false;
                failure = writeWhole(file, iniText(next), &replaced);
                // Renamed over the file, but not known to be on the disk: what was there goes
                // back, so that the file holds what the store says it holds.
                if (failure && replaced) {
                    writeWhole(file, iniText(base));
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
        if (!keptAt.isEmpty()) {
            copy = keptAt;
            damagedBytes.clear();
        }
        if (anyChange && !failure) {
            // Written whole: it reads now.
            disk = std::move(next);
            seen = after;
            damage.reset();
            this->unread.clear();
            numbers.clear();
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
        if (failure && (!batch.changes.empty() || batch.build))
            batch.promise->setException(std::make_exception_ptr(PreferencesError(*failure)));
        batch.promise->finish();
    }
    std::lock_guard guard(lock);
    saying = false;
}

SettingsPreferences::SettingsPreferences() : SettingsPreferences(userFile()) {}

QString SettingsPreferences::userFile()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("QuenMark"), QStringLiteral("QuenMark"))
        .fileName();
}

SettingsPreferences::SettingsPreferences(const QString &iniFile) : _state(std::make_unique<State>())
{
    // A file that is a link is written where its links lead, resolved as the one-window lock
    // resolves it: a chain of links followed one step here but whole there let two windows run
    // on one file, and the write replaced the middle link with a file of its own.
    _state->file = OneInstance::resolvedFile(iniFile);
    removeLeftovers(_state->file);
    std::lock_guard guard(_state->lock);
    _state->take(readFile(_state->file));
    _state->keepDamaged();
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
    return valueOf(_state->entryLocked(settingsKey(key)));
}

QFuture<void> SettingsPreferences::apply(Changes changes)
{
    return applyWith({}, std::move(changes));
}

QFuture<void> SettingsPreferences::applyWith(Build build, Changes then)
{
    if (anyUnnamed(then))
        return unnamed();
    State::Batch batch;
    batch.promise = std::make_shared<QPromise<void>>();
    batch.promise->start();
    QFuture<void> future = batch.promise->future();
    // Built now from what a read sees, so that a read sees it at once; built again for the write.
    batch.then = storedForm(std::move(then));
    if (build) {
        batch.changes = storedForm(build(*this));
        batch.build = std::move(build);
    }
    batch.changes.insert(batch.changes.end(), batch.then.begin(), batch.then.end());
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
    return storedOf(_state->entryLocked(settingsKey(key)));
}

QStringList SettingsPreferences::keys() const
{
    std::lock_guard guard(_state->lock);
    return ownKeys(_state->allLocked());
}

QStringList SettingsPreferences::storedKeys() const
{
    std::lock_guard guard(_state->lock);
    return everyKey(_state->allLocked());
}

std::optional<Preferences::ReadProblem> SettingsPreferences::readProblem() const
{
    std::lock_guard guard(_state->lock);
    return _state->problemLocked();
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

#pragma once
// The preferences store: a key-value store of texts, text lists, booleans and integers that
// survives restarts. Code reads and writes through Preferences::current(); tests put an in-memory
// store (or a QSettings store in a temporary folder) in place with Preferences::Override.
//
// A value keeps the type it was written with: reading it back as another type gives no value,
// just as a missing key does.
//
// A write says whether it reached the disk: each change returns a future that finishes once the
// change is on disk, or fails with PreferencesError (its text says why: "No space left on
// device") once the change has been undone, so that nothing reads back what the disk does not
// hold. Whatever must not be lost (a vault, an imported key, chat state) is reported as kept only
// after its future has finished.

#include "base/error.h"

#include <QFuture>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace qm {

// A change that did not reach the disk; the text is the reason only ("Read-only file system"),
// which callers put after their own words ("could not save the wallet on this device: ").
QM_DECLARE_ERROR(PreferencesError);

class Preferences {
public:
    using Value = std::variant<QString, QStringList, bool, std::int64_t>;
    // One change: a value to write, or none to remove the key.
    struct Change {
        QString key;
        std::optional<Value> value;
    };
    using Changes = std::vector<Change>;

    virtual ~Preferences() = default;

    std::optional<QString> getString(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    std::optional<std::int64_t> getInt(const QString &key) const;

    QFuture<void> setString(const QString &key, const QString &value) { return write(key, Value(value)); }
    QFuture<void> setStringList(const QString &key, const QStringList &value) { return write(key, Value(value)); }
    QFuture<void> setBool(const QString &key, bool value) { return write(key, Value(value)); }
    QFuture<void> setInt(const QString &key, std::int64_t value) { return write(key, Value(value)); }
    QFuture<void> write(const QString &key, const Value &value) { return apply({Change{key, value}}); }
    QFuture<void> remove(const QString &key) { return apply({Change{key, std::nullopt}}); }

    // The stored value whatever its type; none when the key is missing or its entry does not read.
    virtual std::optional<Value> read(const QString &key) const = 0;
    // Takes the changes in order: a read sees them at once. They reach the disk together, in one
    // write, or not at all; the future says which (see above). A key must have a name: a change
    // of the empty key fails ("a setting needs a name").
    virtual QFuture<void> apply(Changes changes) = 0;
    // Changes made from what the store holds at the moment they are written (`held`: another
    // program's write of the file meanwhile and this one's earlier changes included), so that
    // nothing that is there then is written over unseen. `build` runs when the changes are
    // asked for (a read sees what it gave at once) and again, on the store's writer, for the write
    // itself; it must use nothing but `held`. `then` follow its changes in the same write.
    using Build = std::function<Changes(const Preferences &held)>;
    virtual QFuture<void> applyWith(Build build, Changes then);
    // What every write that goes over a file that did not read whole keeps of it: changes made
    // from the file as it is held then, whose readProblem() names the lines that did not read and
    // the copy of the file, written with it. The process's keepers run in the order they were
    // given, each on what the one before left (the wallet keeps a vault's line among its earlier
    // wallets; the notes of every line that did not read are kept until the user dismisses them);
    // each must use nothing but `held`.
    static void keepUnreadWith(Build keeper);
    // Ends once every change asked for before has been written or has failed; never fails itself.
    virtual QFuture<void> written() = 0;
    virtual bool contains(const QString &key) const = 0;
    // The entry under `key` as it is stored, whether or not it reads as a value: an entry that is
    // there but does not read (a damaged tag) has a stored text and no value. Such an entry is
    // unreadable, not missing, and is kept aside before anything is written in its place.
    virtual std::optional<QString> stored(const QString &key) const = 0;
    // Every key that holds a value, sorted.
    virtual QStringList keys() const = 0;
    // Every key that holds an entry, whether or not it reads as a value, sorted: by the name that
    // stored() and read() find it under, and an entry no name of this store reaches (under a
    // heading, or with a "%" that is no escape of the store's) as QSettings names it ("a/b").
    virtual QStringList storedKeys() const { return keys(); }

    // Why the store's file did not read whole when it was read: it is there but cannot be opened
    // (`opened` false: every change then fails, and nothing is written over it), or a line of it
    // does not read (its bytes are kept beside it as soon as it is read, else before the first
    // write). None when it read, and none once the store has written it whole.
    struct ReadProblem {
        QString why;
        bool opened = true;
        // Where the file's bytes are kept beside it ("" until they are).
        QString copy;
        // The lines of it that did not read, as they stood, and their numbers (from 1).
        QStringList unread;
        QList<int> numbers;
    };
    virtual std::optional<ReadProblem> readProblem() const { return std::nullopt; }

    // Waits for `future` and says what went wrong, if anything: none when it is on disk.
    static std::optional<QString> failureOf(QFuture<void> future);
    // A future that has finished, well or with `error`.
    static QFuture<void> done();
    static QFuture<void> failed(std::exception_ptr error);

    // The store of the process: the QSettings store at its usual place unless overridden.
    static Preferences &current();

    class Override {
    public:
        explicit Override(Preferences &store);
        ~Override();
        Override(const Override &) = delete;
        Override &operator=(const Override &) = delete;

    private:
        Preferences *_previous;
    };
};

// Kept in memory only: for tests and for a process that must not persist anything.
class MemoryPreferences final : public Preferences {
public:
    std::optional<Value> read(const QString &key) const override;
    QFuture<void> apply(Changes changes) override;
    QFuture<void> written() override { return done(); }
    bool contains(const QString &key) const override;
    std::optional<QString> stored(const QString &key) const override;
    QStringList keys() const override;

private:
    mutable std::mutex _lock;
    std::map<QString, Value> _values;
};

// Kept in an ini file in QSettings' form. Every value is stored as one text tagged with its type
// ("text:...", "list:[...]", "bool:true", "int:42"), because an ini file keeps no types (a
// boolean would come back as the text "true", a one-item list as a plain text). Entries that do
// not carry a tag (edited by hand) read as missing, and are kept as they are.
//
// The store reads and writes the file itself (platform/ini_text.h: the writer and the line reader,
// a pair), and QSettings reads it too, as every earlier build did: the file reads whole only when
// every line stands alone, reads as it stands, and QSettings reads the same of it. The store
// writes it whole: into a new private file (0600) beside it, flushed to the disk, then renamed over
// it and the folder flushed, under QSettings' own lock file. (QSettings does not say when a write
// failed: on a full disk it renamed a cut-off file over the good one and reported no error.) The
// new file has a name only the store makes ("<name>.writing-<process id>-XXXXXX"); one that a kill
// left behind is removed at the next start, once its process is gone and nobody holds the lock.
// No other file beside the settings is touched.
//
// QSettings reads whatever it can of a damaged file and says little: a stray quote takes every
// line after it into one value, a line without its "=" is skipped. So when a line does not read,
// the store takes only the lines that read, each alone (an entry is found wherever its line is
// whole); a line it did not read is never written back, and is kept only in the copy of the file's
// bytes made beside it ("<name>.damaged-<UTC time>", one per distinct content) as soon as it is
// read. readProblem() says why and names the copy until the file has been written whole. A file
// that is there but cannot be opened is never written over.
//
// The file carries the sealed chat store (megabytes after a long history), so it is written by
// the store's own thread, never by the one that made the change (the UI thread among them): a
// change returns at once, and the changes asked for while a write is under way go to the disk
// together in the next one. A store that goes writes what was asked of it first.
class SettingsPreferences final : public Preferences {
public:
    // The user's store: organisation and application "QuenMark", ini format, user scope (the
    // folder QSettings::setPath gives for IniFormat/UserScope).
    SettingsPreferences();
    // A store in the given ini file (tests use a temporary folder).
    explicit SettingsPreferences(const QString &iniFile);
    // The user's settings file, which the first constructor reads.
    static QString userFile();
    ~SettingsPreferences() override;

    std::optional<Value> read(const QString &key) const override;
    QFuture<void> apply(Changes changes) override;
    QFuture<void> applyWith(Build build, Changes then) override;
    QFuture<void> written() override;
    bool contains(const QString &key) const override;
    std::optional<QString> stored(const QString &key) const override;
    QStringList keys() const override;
    QStringList storedKeys() const override;
    std::optional<ReadProblem> readProblem() const override;

    QString fileName() const;
    // How many times the store has written the file (tests).
    std::uint64_t _writes() const;
    // From now on the flush of the file's folder fails with this error (0: as the disk says; tests).
    static void _failFolderSync(int code);

private:
    struct State;
    std::unique_ptr<State> _state;
};

} // namespace qm

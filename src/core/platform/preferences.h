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
    // write, or not at all; the future says which (see above).
    virtual QFuture<void> apply(Changes changes) = 0;
    // Ends once every change asked for before has been written or has failed; never fails itself.
    virtual QFuture<void> written() = 0;
    virtual bool contains(const QString &key) const = 0;
    // The entry under `key` as it is stored, whether or not it reads as a value: an entry that is
    // there but does not read (a damaged tag) has a stored text and no value. Such an entry is
    // unreadable, not missing, and is kept aside before anything is written in its place.
    virtual std::optional<QString> stored(const QString &key) const = 0;
    // Every key that holds a value, sorted.
    virtual QStringList keys() const = 0;

    // Why the store's file did not read whole when it was read: it is there but cannot be opened
    // (`opened` false: every change then fails, and nothing is written over it), or a line of it
    // does not read (its bytes are kept beside it before the first write). None when it read.
    struct ReadProblem {
        QString why;
        bool opened = true;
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
// QSettings reads the file (at the start, and again when another program changed it); the store
// writes it itself, whole: into a new private file (0600) beside it, flushed to the disk, then
// renamed over it and the folder flushed, under QSettings' own lock file. QSettings does not say
// when a write failed: on a full disk it renamed a cut-off file over the good one and reported no
// error, and on a read-only folder it kept the change in memory, where the rest of the run read
// it back. The new file of a write that a kill cut short ("<name>.XXXXXX") is removed at the next
// start, once nobody holds the lock.
//
// QSettings reads whatever it can of a damaged file and says little: a stray quote takes every
// line after it into one value, a line without its "=" is skipped. Writing what it read would
// drop those lines (a vault among them). So the store checks that every line of the file stood
// alone and was read as it stands; when one did not, its entries are still read line by line
// (an entry of this store is found wherever its line is whole), readProblem() says why, and the
// file's bytes are kept beside it ("<name>.damaged-<UTC time>") before the first write. A file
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
    ~SettingsPreferences() override;

    std::optional<Value> read(const QString &key) const override;
    QFuture<void> apply(Changes changes) override;
    QFuture<void> written() override;
    bool contains(const QString &key) const override;
    std::optional<QString> stored(const QString &key) const override;
    QStringList keys() const override;
    std::optional<ReadProblem> readProblem() const override;

    QString fileName() const;
    // How many times the store has written the file (tests).
    std::uint64_t _writes() const;
    // From now on the flush of the file's folder fails with this error (0: as the disk says; tests).
    static void _failFolderSync(int code);

    // The file's text in the ini form QSettings reads: entries in QSettings' own key form, each
    // value a text or a list of texts. Public for the tests that hold it to QSettings' reading.
    static QByteArray _iniText(const std::map<QString, QVariant> &entries);

private:
    struct State;
    std::unique_ptr<State> _state;
};

} // namespace qm

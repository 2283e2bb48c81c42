#pragma once
// The preferences store: a key-value store of texts, text lists, booleans and integers that
// survives restarts. Code reads and writes through Preferences::current(); tests put an in-memory
// store (or a QSettings store in a temporary folder) in place with Preferences::Override.
//
// A value keeps the type it was written with: reading it back as another type gives no value,
// just as a missing key does.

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

class Preferences {
public:
    using Value = std::variant<QString, QStringList, bool, std::int64_t>;

    virtual ~Preferences() = default;

    std::optional<QString> getString(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    std::optional<std::int64_t> getInt(const QString &key) const;

    void setString(const QString &key, const QString &value) { write(key, Value(value)); }
    void setStringList(const QString &key, const QStringList &value) { write(key, Value(value)); }
    void setBool(const QString &key, bool value) { write(key, Value(value)); }
    void setInt(const QString &key, std::int64_t value) { write(key, Value(value)); }

    // The stored value whatever its type; none when the key is missing.
    virtual std::optional<Value> read(const QString &key) const = 0;
    virtual void write(const QString &key, const Value &value) = 0;
    virtual void remove(const QString &key) = 0;
    virtual bool contains(const QString &key) const = 0;
    // Every key that holds a value, sorted.
    virtual QStringList keys() const = 0;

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
    void write(const QString &key, const Value &value) override;
    void remove(const QString &key) override;
    bool contains(const QString &key) const override;
    QStringList keys() const override;

private:
    mutable std::mutex _lock;
    std::map<QString, Value> _values;
};

// Kept in an ini file through QSettings. Every value is stored as one text tagged with its type
// ("text:...", "list:[...]", "bool:true", "int:42"), because an ini file keeps no types (a
// boolean would come back as the text "true", a one-item list as a plain text). Entries that do
// not carry a tag (edited by hand) read as missing. Each change is written to disk at once.
class SettingsPreferences final : public Preferences {
public:
    // The user's store: organisation and application "QuenMark", ini format, user scope (the
    // folder QSettings::setPath gives for IniFormat/UserScope).
    SettingsPreferences();
    // A store in the given ini file (tests use a temporary folder).
    explicit SettingsPreferences(const QString &iniFile);

    std::optional<Value> read(const QString &key) const override;
    void write(const QString &key, const Value &value) override;
    void remove(const QString &key) override;
    bool contains(const QString &key) const override;
    QStringList keys() const override;

    QString fileName() const;

private:
    mutable std::mutex _lock;
    std::unique_ptr<QSettings> _settings;
};

} // namespace qm

#include "platform/preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <atomic>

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

void MemoryPreferences::write(const QString &key, const Value &value)
{
    std::lock_guard guard(_lock);
    _values.insert_or_assign(key, value);
}

void MemoryPreferences::remove(const QString &key)
{
    std::lock_guard guard(_lock);
    _values.erase(key);
}

bool MemoryPreferences::contains(const QString &key) const
{
    std::lock_guard guard(_lock);
    return _values.count(key) > 0;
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
// Every change is written at once (under the store's lock), so QSettings' own deferred write is
// not wanted: it is posted to the thread the object lives in and would write the whole file again
// there, on the UI thread for a change made by a worker, and outside the lock. An object of no
// thread gets no events.
std::unique_ptr<QSettings> withoutDeferredWrites(std::unique_ptr<QSettings> settings)
{
    settings->moveToThread(nullptr);
    return settings;
}
} // namespace

SettingsPreferences::SettingsPreferences()
    : _settings(withoutDeferredWrites(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                                  QStringLiteral("QuenMark"), QStringLiteral("QuenMark"))))
{
}

SettingsPreferences::SettingsPreferences(const QString &iniFile)
    : _settings(withoutDeferredWrites(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)))
{
}

std::optional<Preferences::Value> SettingsPreferences::read(const QString &key) const
{
    std::lock_guard guard(_lock);
    return decode(_settings->value(settingsKey(key)));
}

void SettingsPreferences::write(const QString &key, const Value &value)
{
    std::lock_guard guard(_lock);
    _settings->setValue(settingsKey(key), encode(value));
    _settings->sync();
}

void SettingsPreferences::remove(const QString &key)
{
    std::lock_guard guard(_lock);
    _settings->remove(settingsKey(key));
    _settings->sync();
}

bool SettingsPreferences::contains(const QString &key) const
{
    std::lock_guard guard(_lock);
    return decode(_settings->value(settingsKey(key))).has_value();
}

QStringList SettingsPreferences::keys() const
{
    std::lock_guard guard(_lock);
    QStringList out;
    for (const QString &stored : _settings->allKeys()) {
        // Keys inside groups were not written by this store.
        if (stored.contains(u'/'))
            continue;
        if (decode(_settings->value(stored)))
            out.append(keyFromSettings(stored));
    }
    out.sort();
    return out;
}

QString SettingsPreferences::fileName() const
{
    std::lock_guard guard(_lock);
    return _settings->fileName();
}

} // namespace qm

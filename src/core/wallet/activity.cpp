#include "wallet/activity.h"

#include "base/json_grens.h"
#include "chain/chain_format.h"
#include "crypto/units.h"
#include "platform/preferences.h"

#include <QPointer>

#include <exception>

namespace qm {

namespace {

// A member written as text: a text as it is, anything else as its JSON text; missing or null is
// none.
std::optional<QString> textOf(const Json &record, const char *key)
{
    const auto found = record.find(key);
    if (found == record.end() || found->is_null())
        return std::nullopt;
    return ApiService::jsonTekst(*found);
}

// A wei amount: hex text with or without "0x", at most 256 bits; anything else is 0.
BigInt valueOf(const Json &record)
{
    const auto found = record.find("value");
    if (found == record.end() || !found->is_string())
        return 0;
    const QString text = QString::fromStdString(found->get<std::string>());
    QStringView digits(text);
    if (digits.startsWith(QLatin1String("0x")))
        digits = digits.mid(2);
    while (!digits.isEmpty() && digits.front() == QLatin1Char('0'))
        digits = digits.mid(1);
    if (digits.size() > 64)
        return 0;
    // No digits left (all zeros) and a character that is not hex both read as 0.
    return readHexNumber(digits).value_or(0);
}

std::int64_t integerOf(const Json &record, const char *key)
{
    const auto found = record.find(key);
    return found == record.end() ? 0 : chainHex(*found);
}

} // namespace

// ---- entries

Entry Entry::fromJson(const Json &record)
{
    Entry entry;
    if (!record.is_object())
        return entry;
    const auto kind = record.find("kind");
    if (kind != record.end() && kind->is_string()) {
        const std::string &k = kind->get_ref<const std::string &>();
        if (k == "token")
            entry.kind = EntryKind::token;
        else if (k == "deploy")
            entry.kind = EntryKind::deploy;
    }
    entry.block = integerOf(record, "blockNumber");
    entry.time = integerOf(record, "timestamp");
    entry.from = textOf(record, "from").value_or(QString());
    entry.to = textOf(record, "to").value_or(QString());
    entry.value = valueOf(record);
    const auto direction = record.find("direction");
    entry.outgoing = direction != record.end() && direction->is_string() && direction->get_ref<const std::string &>() == "out";
    const auto success = record.find("success");
    entry.success = success != record.end() && success->is_boolean() && success->get<bool>();
    entry.token = textOf(record, "token");
    return entry;
}

QString Entry::amount(std::int64_t decimals) const
{
    return formatUnits(value, decimals, 4);
}

QString entryAge(std::int64_t unixSeconds, const Clock &clock)
{
    // One reading of the clock, so the day count and chainAge cannot straddle a second.
    const FixedClock at(clock.nowMs());
    if (unixSeconds > 0) {
        const std::int64_t age = at.nowSeconds() - unixSeconds;
        if (age >= 86400)
            return QString::number(age / 86400) + QStringLiteral("d ago");
    }
    return chainAge(unixSeconds, at);
}

// ---- the store

Activity::Activity(ApiService &api, QObject *parent) : QObject(parent), _api(api) {}

Activity::~Activity() = default;

QCoro::Task<> Activity::load(std::optional<QString> address)
{
    const std::uint64_t generation = ++_generation;
    if (!address) {
        _entries.clear();
        _address.reset();
        emit changed();
        co_return;
    }
    QPointer<Activity> self(this);
    ++_running;
    _error.reset();
    if (_address != address)
        _entries.clear();
    _address = address;
    emit changed();

    std::optional<std::vector<Json>> records;
    std::optional<QString> failure;
    try {
        records = co_await _api.quenmarkHistory(*address, kLimit, Route::ordinary);
    } catch (const std::exception &error) {
        failure = displayText(error);
    }
    if (!self)
        co_return;
    --_running;
    // A newer load or a clear owns the list now: this answer belongs to what was shown before.
    if (generation == _generation) {
        if (records) {
            std::vector<Entry> entries;
            entries.reserve(records->size());
            for (const Json &record : *records)
                entries.push_back(Entry::fromJson(record));
            _entries = std::move(entries);
        } else {
            _error = failure;
        }
    }
    emit changed();
}

QFuture<void> Activity::noteerHint(const QString &address, const QString &hint)
{
    Preferences &prefs = Preferences::current();
    // A stored text that is not a JSON object (one with a NUL in it included) starts afresh.
    Json hints = leesJsonBegrensd<Json>(prefs.getString(kHintsKey).value_or(QStringLiteral("{}")).toStdString());
    if (!hints.is_object())
        hints = Json::object();
    hints[address.toLower().toStdString()] = hint.toStdString();
    return prefs.setString(kHintsKey, QString::fromStdString(hints.dump()));
}

std::optional<QString> Activity::hintVoor(const QString &address)
{
    const std::optional<QString> stored = Preferences::current().getString(kHintsKey);
    if (!stored)
        return std::nullopt;
    const Json hints = leesJsonBegrensd<Json>(stored->toStdString());
    const std::string key = address.toLower().toStdString();
    if (hints.is_object() && hints.contains(key) && hints[key].is_string())
        return QString::fromStdString(hints[key].get<std::string>());
    return std::nullopt;
}

void Activity::clear()
{
    ++_generation;
    _entries.clear();
    _address.reset();
    _error.reset();
    emit changed();
}

} // namespace qm

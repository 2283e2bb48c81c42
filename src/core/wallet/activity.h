#pragma once
// The account's recent history on the own chain, as the own node reports it ("qm_history"), for
// the ACTIVITY tab of the wallet screens: one Entry per record, with an age text and an amount.
// Activity holds the history of one address at a time.

#include "crypto/hex.h"
#include "platform/clock.h"
#include "services/api_service.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <vector>

namespace qm {

// A plain value transfer, a token transfer, a contract creation.
enum class EntryKind { coin, token, deploy };

// One history record.
struct Entry {
    EntryKind kind = EntryKind::coin;
    std::int64_t block = 0;
    std::int64_t time = 0;          // Unix seconds
    QString from;
    QString to;
    BigInt value;                   // base units
    bool outgoing = false;
    bool success = false;
    std::optional<QString> token;

    // A record of the node. Never fails: a field that is missing or out of shape gets its empty
    // value ("kind" other than "token"/"deploy" is coin; "value" must be hex text of at most 256
    // bits; "success" must be the boolean true; "direction" must be "out").
    static Entry fromJson(const Json &record);
    // The value with `decimals` decimals and 4 fraction digits, cut (formatUnits).
    QString amount(std::int64_t decimals) const;

    bool operator==(const Entry &other) const = default;
};

// The age of an entry: "—" for a time below 1, "now" in the future, then "<n>s ago", "<n>m ago",
// "<n>h ago" and from one day on "<n>d ago" (whole units, rounded down).
QString entryAge(std::int64_t unixSeconds, const Clock &clock = Clock::current());

class Activity : public QObject {
    Q_OBJECT
public:
    // Records asked of the node per load.
    static constexpr int kLimit = 50;

    // The service must outlive the store.
    explicit Activity(ApiService &api, QObject *parent = nullptr);
    ~Activity() override;

    // Loads the history of `address`, or clears it for none. A reload of the held address keeps
    // its entries visible while it runs; another address empties them first. A failure keeps the
    // entries and sets error(). Only the latest load (or clear) decides what is shown: an answer
    // that arrives after a newer load or a clear is dropped.
    QCoro::Task<> load(std::optional<QString> address);
    // Empties the entries, forgets the address and the error; notifies.
    void clear();

    // The hint the recipient of a private payment needs when no announcement went out for it (the
    // payment's ephemeral key), by the payment's one-time address. Kept in the preferences under
    // kHintsKey, so that it outlives the screen that sent the payment and the run.
    static inline const QString kHintsKey = QStringLiteral("quenmark_private_hints");
    // The future says whether the hint reached the disk (PreferencesError with the reason).
    static QFuture<void> noteerHint(const QString &address, const QString &hint);
    static std::optional<QString> hintVoor(const QString &address);

    std::vector<Entry> entries() const { return _entries; }
    const std::optional<QString> &address() const { return _address; }
    bool busy() const { return _running > 0; }
    const std::optional<QString> &error() const { return _error; }

signals:
    void changed();

private:
    ApiService &_api;
    std::vector<Entry> _entries;
    std::optional<QString> _address;
    std::optional<QString> _error;
    int _running = 0;
    // Bumped by every load and clear; a load applies its answer only while it is still the latest.
    std::uint64_t _generation = 0;
};

} // namespace qm

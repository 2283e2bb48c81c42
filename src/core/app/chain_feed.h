#pragma once
// The chain feed: the process's one shared view of the own chain's current state. It polls the
// chain snapshot and the node network's health every 3 s and notifies after each poll; when a
// poll fails it keeps the last documents, so readers always get the last known state and `ok`
// says whether it is fresh. Readers tell four states apart: loading (no poll completed yet),
// fresh (ok), stale (not ok, an earlier snapshot still held) and offline (not ok, no snapshot).
//
// A tick does not wait for an earlier poll (a snapshot may take far longer than 3 s). Each poll
// carries a generation number: an answer older than the newest one applied is dropped, so a slow
// poll never overwrites newer data, and at most a few polls are in flight at once.

#include "crypto/hex.h"
#include "services/api_service.h"
#include "services/bevriezing.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace qm {

class OrvaneProvider;

class ChainFeed : public QObject {
    Q_OBJECT
    // What the chain monitor frame binds to.
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasDocument READ hasDocument NOTIFY changed)
    Q_PROPERTY(bool ok READ ok NOTIFY changed)
    // Invalid before the first good poll.
    Q_PROPERTY(QDateTime lastOk READ lastOkTijd NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(qint64 chainId READ chainId NOTIFY changed)
    Q_PROPERTY(qint64 height READ height NOTIFY changed)
    Q_PROPERTY(QString tip READ tip NOTIFY changed)
    Q_PROPERTY(bool healthy READ healthy NOTIFY changed)
    Q_PROPERTY(QString route READ route NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds tik{3000};
    // Polls allowed in flight at once; a tick that finds this many waiting starts none.
    static constexpr int maxLopend = 3;

    // A stopped feed. `interval`: the tick (3 s in the field).
    explicit ChainFeed(std::shared_ptr<ApiService> api, std::chrono::milliseconds interval = tik,
                       QObject *parent = nullptr);
    ~ChainFeed() override;

    const std::shared_ptr<ApiService> &api() const { return _api; }

    // Unless a timer runs: one poll at once, then one every tick. Neither waits for the other.
    void start();
    // Stops the ticks; the documents and flags stay.
    void stop();
    // stop(), then no listener hears of this feed again.
    void dispose();
    bool running() const { return _timer != nullptr; }

    // One poll: snapshot, health, the route probe, then notify.
    QCoro::Task<void> _poll();
    // When Tor is ready, one block-height request through the own-chain router (answer unused).
    QCoro::Task<void> _peilDeWeg();
    // Takes the documents as a good poll does, without asking anyone (tests, the fuzz targets).
    void _neemDocumenten(Json snapshot, std::optional<Json> health);

    // Polls started, and polls still waiting for answers.
    std::uint64_t gestart() const { return _gestart; }
    int lopend() const { return _lopend; }

    // ---- state ----
    bool loading() const { return _loading; }
    bool ok() const { return _ok; }
    const QString &error() const { return _error; }
    const std::optional<QDateTime> &lastOk() const { return _lastOk; }
    QDateTime lastOkTijd() const { return _lastOk.value_or(QDateTime()); }
    const std::optional<Json> &snapshot() const { return _snapshot; }
    const std::optional<Json> &health() const { return _health; }
    bool hasDocument() const { return _snapshot.has_value(); }

    // ---- getters: computed on every read from the held documents; they never throw ----
    Json status() const;
    std::int64_t chainId() const;
    std::int64_t height() const;
    // Wei per unit of gas.
    BigInt minGasPrice() const;
    QString tip() const;
    QString stateRoot() const;
    std::int64_t latestTimestamp() const;
    std::int64_t gasUsed() const;
    std::int64_t transactions() const;
    std::int64_t pending() const;
    std::int64_t freeWorkBits() const;
    QString freeLane() const;
    std::optional<std::int64_t> potTellerVanaf() const;
    bool potTelt() const;
    Bevriezing bevriezing() const;
    Json blocks() const;
    Json accounts() const;
    std::int64_t nodesTotal() const;
    std::int64_t nodesOnline() const;
    bool healthy() const;
    Json nodes() const;
    Json findings() const;
    bool byzantineTolerant() const;
    // "via VPS" after the relay answered, else "local".
    QString route() const;

    // ---- value readers ----
    // A number's integer part; a text's integer (decimal, or hex after "0x", optional sign and
    // blanks); 0 otherwise.
    static std::int64_t _int(const Json &value);
    // A text as it is, null as "", anything else as its text form.
    static QString _str(const Json &value);
    static Json _map(const Json &value);
    static Json _list(const Json &value);
    // A text as a big integer, in the same forms as _int; none when it spells none.
    static std::optional<BigInt> _groot(const QString &text);

Q_SIGNALS:
    void changed();

private:
    // Decrements the count of polls in flight when a poll ends, however it ends.
    struct Lopend;

    void _startPoll();
    // One member of the snapshot's status, read in place (null when there is none): the getters
    // would otherwise copy the whole status object on every read.
    const Json &_statusLid(const char *name) const;

    std::shared_ptr<ApiService> _api;
    std::chrono::milliseconds _interval;
    QTimer *_timer = nullptr;
    std::optional<Json> _snapshot;
    std::optional<Json> _health;
    std::optional<QDateTime> _lastOk;
    bool _ok = false;
    bool _loading = true;
    QString _error;
    bool _disposed = false;
    std::uint64_t _gestart = 0;
    std::uint64_t _toegepast = 0;
    int _lopend = 0;
};

// The chain id an own-chain transaction is signed for, asked of the feed's last answer
// (eigenKetenTekenId): the own chain's fixed id only when the node answered that. Before its first
// answer a feed reads chain id 0 (and gas price 0): Error "the chain has not answered yet", also
// without a feed; a node or relay that names another id gets Error "the node answers for another
// chain".
std::int64_t beantwoordeChainId(const ChainFeed *feed);

// The work a gas-free transaction must carry, as the feed's status asks it when a send begins: 0
// when the status names none ("freeWorkBits" absent or null), also without a feed. Error in words
// when it names a count this app cannot meet: one that is no whole number of bits (a fraction,
// below 0, a text that spells no number), which read as 0 would go out unstamped for the node to
// refuse, or cut would be stamped short; and one beyond 64 bits, written as a number or a text,
// which is refused as any count above what a stamp can meet, with the count as it stands.
std::int64_t gevraagdWerk(const ChainFeed *feed);

// The process-wide feed: made on the first call with the root notifier's current ApiService and
// started (at start-up once the window is shown, base/start_hold.h); every later call returns the
// same feed, which keeps that service for good.
ChainFeed &chainFeed(const OrvaneProvider &root);
// Deletes the process-wide feed, so that the next chainFeed() makes a new one (tests).
void _resetChainFeed();

} // namespace qm

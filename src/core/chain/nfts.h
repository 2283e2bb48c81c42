#pragma once
// The ERC-721 tokens an address owns on the own chain, found without an indexing service: every
// "Transfer" log of the chain from block 0 is read, and per contract and token id the receiver of
// the last transfer decides. Each contract's name comes from its name() call.

#include "crypto/hex.h"
#include "services/api_service.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <vector>

namespace qm {

struct NftItem {
    QString contract;   // "0x" + 40 lower-case hex digits
    BigInt id;          // the token id
    QString name;       // the contract's name; "" when its name() failed

    bool operator==(const NftItem &other) const = default;
};

// What a log walk found: the owned items (without names) and the number of ERC-721 transfer logs read.
struct NftVondst {
    std::vector<NftItem> items;
    std::int64_t transfers = 0;
};

// A change-notifying store, made once per process and scanned when the collectibles view asks.
class NftBook : public QObject {
    Q_OBJECT
public:
    explicit NftBook(ApiService *api, QObject *parent = nullptr);

    // "0x" + keccak256("Transfer(address,address,uint256)") in lower-case hex.
    static const QString &transferTopic();

    // Reads the transfer logs and the names; returns at once while a scan for the same owner runs.
    // Never fails: a failure's text goes to error() and the owner's previous items stay.
    QCoro::Task<void> scan(QString owner);
    // Forgets the items, the error and the owner (another wallet or account is shown); a scan that
    // still runs then changes nothing.
    void vergeet();
    // The owner of the items and the error; none before the first scan and after vergeet().
    const std::optional<QString> &owner() const { return _owner; }

    std::vector<NftItem> items() const { return _items; }
    bool busy() const { return _busy; }
    const std::optional<QString> &error() const { return _error; }
    std::int64_t transfersSeen() const { return _transfersSeen; }

    // The items the owner holds after the logs, in the order first seen. Only logs with exactly 4
    // topics (ERC-721; ERC-20's has 3) count; a log whose fields are not of the expected shape is
    // skipped and not counted.
    static NftVondst uitLogs(const std::vector<Json> &logs, const QString &owner);
    // The ABI string of an answer, its bytes decoded as UTF-8 (malformed sequences replaced). An
    // answer shorter than two words is ""; an offset or length beyond the answer raises FormatError.
    static QString _leesTekst(const QString &hex);

Q_SIGNALS:
    void changed();

private:
    QPointer<ApiService> _api;
    std::vector<NftItem> _items;
    bool _busy = false;
    std::optional<QString> _error;
    std::int64_t _transfersSeen = 0;
    std::optional<QString> _owner;
    // Bumped by every scan and vergeet(): only the newest scan writes.
    std::uint64_t _generation = 0;
};

} // namespace qm

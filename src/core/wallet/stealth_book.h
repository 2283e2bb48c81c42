#pragma once
// The store of the user's private receipts on the own chain:
// - payments announced to the user's stealth keys, found by reading the announcement events of the
//   own announcer contract (`scan`);
// - the user's own self-payments, which nothing announces, found by walking their numbers
//   (`scanSelfPayments`);
// - the balance of every one-time address found, and how far the scans got (persisted): what a
//   scan found for one set of keys and the height it read to are kept sealed under those keys, so
//   that the next scan, after a lock or a restart, reads only the blocks since.
// The wallet screens list what it found and spend from those addresses with StealthKeys::keyFor.
//
// StealthAnnouncer is the payer's side of the own announcer contract: its selector, its event topic
// and the call data of one announcement.
//
// Nothing here throws to its caller: scans and walks put a failure's text into error(), the other
// steps skip what failed. The book reaches the chain only through ApiService's own-chain calls.

#include "crypto/hex.h"
#include "crypto/stealth.h"
#include "services/api_service.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace qm {

// One one-time address found. A new balance gives a new value in the same place of the list.
struct FoundPayment {
    QString address;                         // "0x" + 40 lower-case hex digits
    Bytes ephemeral;                         // the 33-byte compressed ephemeral key (for keyFor)
    std::int64_t block = 0;                  // block of the announcement; 0 for a self-payment
    // Wei, when last read; none while it has not been read (asked through Tor alone, without
    // Tor it is not known, and never shown or spent as 0).
    std::optional<BigInt> balance;
    std::optional<std::int64_t> selfIndex;   // the self-payment number; none when announced

    // Read, and nothing there.
    bool isEmpty() const { return balance && *balance == 0; }
    bool operator==(const FoundPayment &other) const = default;
};

// One announcement as read from a log.
struct StealthHint {
    QString address;        // the announced one-time address, "0x" + 40 lower-case hex digits
    Bytes ephemeral;        // 33 bytes
    int viewTag = 0;        // 0..255
    std::int64_t block = 0;
    bool operator==(const StealthHint &other) const = default;
};

// The own announcer contract: announce(address,bytes,bytes1) and its event
// Announcement(address indexed, bytes, bytes1).
class StealthAnnouncer {
public:
    StealthAnnouncer() = delete;

    // "0x" + 8 hex digits of announce(address,bytes,bytes1); computed once.
    static const QString &announce();
    // "0x" + 64 hex digits of keccak256("Announcement(address,bytes,bytes1)"); computed once.
    static const QString &topic();
    // announce(one-time address, ephemeral key, view tag) as one hex text ("0x" + 8 + 384 digits).
    // An ephemeral key that is not 33 bytes raises FormatError; an address that is not one raises
    // AddressFormatException.
    static QString calldata(const StealthPayment &payment);
};

class StealthBook : public QObject {
    Q_OBJECT
public:
    // The height the last scan of any keys read to: what the screens say before a scan of the
    // keys in use has begun.
    static inline const QString kScannedToKey = QStringLiteral("quenmark_stealth_scanned_to");
    // What the scans found for one set of keys, sealed under a key of theirs: {"tot", "keten",
    // "gelezen", "v": [{"a", "e", "b"}]}; one key per set of keys (gevondenSleutel).
    static inline const QString kFoundKey = QStringLiteral("quenmark_stealth_found");
    static inline const QString kSelfWalkedKey = QStringLiteral("quenmark_stealth_self_walked");
    // The walk stops after this many unused numbers in a row, or at this number.
    static constexpr int kSelfGap = 20;
    static constexpr std::int64_t kSelfLimit = 500;

    // Self-payment number j of the current account, or none while the wallet is locked
    // (Wallet::selfPaymentAt).
    using SelfPaymentAt = std::function<std::optional<StealthPayment>(std::int64_t)>;

    // The service must outlive the book.
    explicit StealthBook(ApiService &api, QObject *parent = nullptr);
    ~StealthBook() override;

    // Reads scannedTo and selfWalked from the preferences (absent: 0); notifies.
    QCoro::Task<> load();

    std::vector<FoundPayment> found() const { return _found; }
    // The announcer contract in use; empty while none is known.
    const QString &announcer() const { return _announcer; }
    // Chain height at the end of the last successful scan; 0 = never scanned.
    std::int64_t scannedTo() const { return _scannedTo; }
    // How many announcement logs the last scan received.
    std::int64_t logsRead() const { return _logsRead; }
    // The number of the next self-payment not yet used.
    std::int64_t selfWalked() const { return _selfWalked; }
    // A scan or a walk is running.
    bool busy() const { return _running > 0; }
    // The last failure's text (its leading "Exception: " removed), or none.
    const std::optional<QString> &error() const { return _error; }

    // The candidates (in order) whose code holds the announce selector; the first becomes the
    // announcer when none is set. A candidate whose code cannot be read is skipped.
    QCoro::Task<QStringList> discoverAnnouncers(QStringList candidates);
    // Reads the announcement logs (of the announcer when one is known, else of any contract) from
    // five blocks below the height kept for these keys up to the chain's height, in parts
    // (LogLezer); each part's payments are listed and kept with its height before the next part is
    // read, and the balances of those found before are read again; without Tor a payment is
    // listed all the same, its balance not read, and error() says why. Keys other than the last
    // scan's bring their own list and height; a height kept on a chain that started over counts
    // for nothing. Recognising runs on a worker thread.
    // `adressen`: the route every question about one of the user's one-time addresses takes (its
    // balance, its nonce). They are private by design, and one connection asking about all of
    // them ties them together: the wallet screens ask through Tor alone. The logs and the height
    // are the same for everyone and go by the ordinary route.
    QCoro::Task<> scan(StealthKeys keys, Route adressen);
    // The preference key of what the scans found for these keys.
    static QString gevondenSleutel(const StealthKeys &keys);
    // Walks self-payments 0, 1, 2, … until 20 unused numbers in a row or number 500, listing the
    // funded ones and moving selfWalked past the highest number in use. A number this device
    // funded (noteerEigenBetaling) counts as in use, also before the chain shows it; a walk cut
    // short never takes selfWalked back. Ends at once when `paymentAt` gives none (a locked wallet).
    QCoro::Task<> scanSelfPayments(SelfPaymentAt paymentAt, Route adressen);
    // The wallet locked: forgets the key the finds are sealed under and every payment listed, so
    // that nothing is read or kept with it until a scan brings the keys again; a scan or walk on
    // its way ends without listing or keeping anything.
    void vergrendel();
    // Re-reads every found balance; a failed read leaves its entry as it was, and one that failed
    // for want of Tor says so in error(). One notification.
    QCoro::Task<> refreshBalances(Route adressen);
    // What error() says when a one-time address could not be asked about for want of Tor.
    static QString torNodig();
    // Records what a move of this device left on a listed address: 0 once all of it went, none
    // (not known) when it may have gone. An address not listed is left alone.
    void noteerSaldo(const QString &address, const std::optional<BigInt> &balance);
    // Records a self-payment the user has just funded (number j, balance in wei; none when the
    // funding may have gone and what it holds is not known).
    void noteerEigenBetaling(const StealthPayment &payment, std::int64_t j, const std::optional<BigInt> &balance);

    // A log object of eth_getLogs as an announcement, or none when it cannot be read. Every offset
    // and length in the log is checked against the log's own size.
    static std::optional<StealthHint> _readAnnouncement(const Json &log);
    // The matching announcements of `logs` for `keys` (own scheme), in log order: recognised and
    // paying to exactly the logged address. Pure; runs on worker threads.
    static std::vector<StealthHint> _recogniseAll(const std::vector<Json> &logs, const StealthKeys &keys);

signals:
    void changed();

private:
    // The balance of a one-time address, asked by `route`.
    QCoro::Task<BigInt> _balanceOf(QString address, Route route);
    void _removeAddress(const QString &address);
    void _storeSelfWalked();
    // Takes up what was kept for these keys when they are not the ones in use.
    void _laadVoor(const StealthKeys &keys);
    // Keeps the announced payments and the height for the keys in use, sealed.
    void _bewaar();

    ApiService &_api;
    QString _announcer;
    std::vector<FoundPayment> _found;
    std::int64_t _selfWalked = 0;
    std::int64_t _scannedTo = 0;
    std::int64_t _logsRead = 0;
    int _running = 0;
    std::optional<QString> _error;
    // The keys in use: their preference key, the key their finds are sealed under, the chain
    // mark of their height and whether this run has checked it.
    QString _sleutel;
    std::optional<SecretBytes> _zegel;
    QString _keten;
    bool _ketenNagekeken = false;
    // Counts the locks: a walk that began before one lists nothing after it.
    std::uint64_t _ronde = 0;
};

} // namespace qm

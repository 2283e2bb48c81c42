#pragma once
// PoolBook: the notes the user owns in the private pool. A scan walks the pool address's
// transactions for memos sealed to the user's chat identity, asks the chain which held notes are
// still unspent (a storage word above 0 at the slot of the commitment), and keeps the notes on the
// device sealed under a key derived from the wallet seed.
//
// Nothing here throws away a blinding on a guess: a storage word that cannot be read keeps its
// note, a sealed text that does not open is kept under a backup key before anything overwrites
// it, and the notes of another chain are set aside under that chain's fingerprint, not deleted.
// Such a copy is said to be kept once it is on disk; until then every save carries it along, so
// that nothing is written over what it keeps.

#include "crypto/hex.h"
#include "platform/preferences.h"
#include "services/route.h"
#include "wallet/pool_note.h"

#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace qm {

class ApiService;
class ChatIdentity;

// The pool's system address on the own chain.
const QString &poolAdres();

class PoolBook : public QObject {
    Q_OBJECT
public:
    // (value, blinding) -> 32-byte commitment, or none while the native library is not loaded.
    // The wallet screens set it to PoolNative::commit before every scan.
    using Committer = std::function<std::optional<Bytes>(std::int64_t, ByteView)>;
    static inline Committer committer;

    // Preference keys.
    static const QString kChainKey;        // "quenmark_pool_chain"
    // The height once shared by every wallet of the device; no longer read: a scan height belongs
    // to one identity (kScannedByKey), and a height whose identity is unknown is no height.
    static const QString kScannedKey;      // "quenmark_pool_scanned_to"
    // The scanned height of each identity: a JSON object from the identity's fingerprint to its
    // height, sealed under its notes key with a digest of the sealed notes it was saved beside
    // ({"tot", "notes"}); a height in the clear, or beside other notes, counts as 0. Set aside
    // with the notes when the chain changes.
    static const QString kScannedByKey;    // "quenmark_pool_scanned_to_by"
    static const QString kSealedKey;       // "quenmark_pool_notes_sealed"
    static const QString kPlainKey;        // "quenmark_pool_notes"
    // A sealed text that did not open is copied here (a free name: "…_backup", "…_backup_2", …).
    static const QString kBackupKey;       // "quenmark_pool_notes_sealed_backup"
    // The first history request asks for this many entries; a full answer asks again for more.
    static constexpr int kHistoryLimit = 500;

    explicit PoolBook(ApiService &api, QObject *parent = nullptr);
    ~PoolBook() override;

    const std::optional<QString> &clearedChain() const { return _clearedChain; }
    std::int64_t scannedTo() const { return _scannedTo; }
    bool busy() const { return _busy; }
    // A copy that could not be kept stays said until it is on disk, whatever a scan says since.
    std::optional<QString> error() const { return _kopieFout ? _kopieFout : _error; }
    bool unlocked() const { return _notesKey.has_value(); }
    // Whom the book belongs to now: the notes key's fingerprint and the chain; none while locked.
    // A step that waits compares it before and after, so that nothing goes out for a book that
    // was locked or opened for another wallet meanwhile.
    std::optional<std::pair<QString, QString>> eigenaar() const;

    // Every held note, in the order added (pending deposits included).
    std::vector<OwnedNote> notes() const { return _notes; }
    // The notes the chain has: pending deposits are left out, so nothing spends them early.
    std::vector<OwnedNote> settledNotes() const;
    // The sum of the settled notes' values, in units.
    std::int64_t total() const;
    // The sum of the deposits that wait for their receipt.
    std::int64_t pendingTotal() const;
    std::vector<OwnedNote> openbareNotes() const;

    // Reads the stored state. A new chain fingerprint sets the stored notes aside under the old
    // fingerprint (and brings back this one's, if it was set aside before); `clearedChain` then
    // names the old one. An empty fingerprint is not compared.
    void load(const QString &ketenMerk = QString());
    // The notes key from the 64-byte seed, then load().
    void ontgrendel(ByteView seed);
    // Forgets the key and the notes; the stored state stays.
    void vergrendel();
    // Adds a note unless one with its commitment is held; saves and notifies when it adds. The
    // future finishes once the note is on disk (at once when it was held already); it fails with
    // PreferencesError when it could not be written, and while locked, when the book keeps
    // nothing and takes no note.
    QFuture<void> onthoud(OwnedNote note);
    // Drops the note of that commitment (a deposit the node refused); saves and notifies.
    bool vergeet(const Bytes &commitment);
    // Finds new notes for `identity`, settles or drops pending deposits, drops spent notes, saves.
    // Never throws: a failure is in error(). A scan asked for while one runs does nothing.
    // The scan works on its own copy and merges into the book when it ends, only when the book
    // still belongs to the same identity and chain; otherwise (locked, or unlocked for another
    // wallet or chain meanwhile) it saves nothing and leaves the scanned height as it was.
    // Every call of the scan goes by `route` (a deposit's receipt also by the route it went by).
    QCoro::Task<void> scan(ChatIdentity identity, Route route);

    // Once the chain took an own transaction (its receipt said so): the notes it spent go, its
    // change comes, a deposit's note is settled. Learnt from the transaction itself, with no call
    // at all: a scan goes through Tor alone, and a transaction sent in the open leaves the book
    // right without one. Nothing changes in a book that no longer belongs to `eigenaar` (locked,
    // or opened for another wallet or chain meanwhile). Saves and notifies when it changes.
    void leerVan(const std::optional<std::pair<QString, QString>> &eigenaar, const EigenPotTx &tx);

    // The memos of a pool payload; empty when there are none or the payload is malformed.
    static std::vector<Bytes> memosIn(ByteView payload);

signals:
    void changed();

private:
    // What one scan found, merged into the book when it ends.
    struct ScanUitkomst {
        std::vector<OwnedNote> gevonden;
        std::vector<Bytes> weg;        // spent notes and failed deposits
        std::vector<Bytes> vast;       // deposits whose receipt says they went through
        // The block of held notes the chain was seen to have: an own deposit is held (block 0)
        // before it is mined, so the scan never adds it as found.
        std::map<Bytes, std::int64_t> blokken;
        std::optional<std::int64_t> hoogte;
        // The height kept was above the chain's: it counts for nothing, whatever the scan reached.
        bool vanafNul = false;
        std::optional<QString> fout;
    };
    // A copy the load keeps (damaged notes, another chain's set aside): its write, and what the
    // book says when it does not reach the disk.
    struct Kopie {
        QFuture<void> write;
        QString mislukt;
    };
    QCoro::Task<void> _wachtOpKopie(std::vector<Kopie> kopieen, std::uint64_t ronde);
    QCoro::Task<void> _bewaarMee(QFuture<void> write, std::uint64_t ronde);
    QCoro::Task<void> _scan(ChatIdentity identity, std::int64_t vanaf, Route route, ScanUitkomst *uit);
    QCoro::Task<void> _dropSpent(std::vector<OwnedNote> asked, Route route, ScanUitkomst *uit);
    void _voegSamen(ScanUitkomst uit);
    // Writes the notes and the height, with the copies not yet on disk; fails in words while
    // locked.
    QFuture<void> _save();
    void _notify() { emit changed(); }
    bool _holds(const Bytes &commitment) const;

    QPointer<ApiService> _api;
    std::optional<QString> _clearedChain;
    std::vector<OwnedNote> _notes;
    std::int64_t _scannedTo = 0;
    bool _busy = false;
    std::optional<QString> _error;
    // The copies of this load not yet known to be on disk, why the last try failed, and what the
    // book says once they are there.
    Preferences::Changes _bewaren;
    std::optional<QString> _kopieFout;
    std::optional<QString> _alsBewaard;
    // Counts loads and locks: a write that ends after another began says nothing.
    std::uint64_t _ronde = 0;
    std::optional<SecretBytes> _notesKey;
    // Fingerprint of the notes key (never the key): names this identity's scanned height.
    QString _sleutelVingerafdruk;
};

} // namespace qm

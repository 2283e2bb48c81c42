#pragma once
// The one wallet of the application: a store that owns the vault document and the open recovery
// phrase, derives the accounts, keeps imported private keys inside the same vault and signs for
// the current account. Other parts take from it the seed, the master node, the stealth keys and
// self-payments of the current account, and the market keys.
//
// States: no wallet (no vault) -> create/restore -> open; open -> lock -> locked; locked ->
// unlock -> open; forget -> no wallet. The accounts exist only while open.
//
// Secrets (password, phrase, seed, master node, keys) live in buffers that wipe themselves; lock
// and forget drop them all. scrypt runs on a worker thread, so unlocking never freezes the
// interface.
//
// Preferences (besides the vault's own keys, see KluisOpslag):
//   "quenmark_account_count"  int, derived accounts, read clamped to 1..200 (1 when absent)
//   "quenmark_account_names"  list, the name of derived account i at position i ("" = default)
//   "quenmark_account_hidden" list, hidden (archived) indices in decimal, in the order they were
//                             hidden; they belong to the vault: a new vault starts with none
//   "quenmark_private_key"    text, a key from before recovery phrases; moved into the vault at
//                             the next unlock and then removed
//   "quenmark_vault_backups"  list, vault documents that a new vault replaced (create, restore,
//                             an earlier one opened) or that was removed (forget), readable or
//                             not (never dropped silently), each with its derived accounts'
//                             "quenmark_account_count", "quenmark_account_names" and
//                             "quenmark_account_hidden", and "quenmark_phrase_unconfirmed", as
//                             more members when they are not the defaults; whatever vault the file holds
//                             when one is written goes there too, unless it is the one replaced
//                             by its own reseal. A line of a damaged settings file that carries a
//                             vault is kept there as {"copy": the file's copy, "line": the line}.
//                             A list that does not read as one is kept as it is, and new entries go
//                             to "quenmark_vault_backups_2" (then "_3", …); the kept vaults are
//                             those of every list, in order.
//   "quenmark_phrase_unconfirmed"  bool true while the phrase of a created vault has not been
//                             confirmed as written down; written with the vault, removed when
//                             the user confirms (the phrase is shown again at every unlock
//                             until then). It is the mark of the vault on disk beside it: a
//                             confirmation of another vault (another window's) leaves it
//
// Every write of these and of the vault is awaited: until the store says it is on disk nothing
// is shown as kept, and one that fails throws VaultException "could not save the wallet on this
// device: " with the reason (KluisOpslag), leaving the wallet as it was.

#include "base/beurten.h"
#include "crypto/hd.h"
#include "crypto/hex.h"
#include "crypto/stealth.h"
#include "crypto/vault.h"
#include "crypto/wallet_key.h"
#include "platform/preferences.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace qm {

class Wallet;

// One account of the wallet: derived account i (index i >= 0, key at quenmarkPath(i)) or the
// imported key at position j of the imported list (index -(j + 1)).
class Account {
public:
    int index() const { return _index; }
    const QString &name() const { return _name; }
    const WalletKey &key() const { return _key; }
    bool imported() const { return _imported; }

    // The own-chain wire address ("0x" + 40 hex).
    QString address() const { return _key.address(); }
    // The "qmk1…" form.
    QString displayAddress() const { return _key.displayAddress(); }
    // The first 9 characters of the display address, "…", and its last 5.
    QString shortAddress() const;

private:
    friend class Wallet;
    Account(int index, QString name, WalletKey key, bool imported)
        : _index(index), _name(std::move(name)), _key(std::move(key)), _imported(imported)
    {
    }

    int _index;
    QString _name;
    WalletKey _key;
    bool _imported;
};

// An imported key as the vault keeps it: a name (may be empty) and 64 lower-case hex digits.
struct IngevoerdeSleutel {
    QString naam;
    SecretString sleutel;
};

class Wallet : public QObject {
    Q_OBJECT

public:
    static inline const QString kCountKey = QStringLiteral("quenmark_account_count");
    static inline const QString kNamesKey = QStringLiteral("quenmark_account_names");
    static inline const QString kHiddenKey = QStringLiteral("quenmark_account_hidden");
    static inline const QString kLegacyKey = QStringLiteral("quenmark_private_key");
    static inline const QString kBackupKey = QStringLiteral("quenmark_vault_backups");
    static inline const QString kUnconfirmedKey = QStringLiteral("quenmark_phrase_unconfirmed");
    static constexpr int kMaxAccounts = 200;

    explicit Wallet(QObject *parent = nullptr);
    ~Wallet() override;

    // ---- life cycle ---------------------------------------------------------------------------

    // Reads the vault document, the legacy key (only when exactly 64 characters) and the hidden
    // indices; prints "wallet: cannot read the vault: …" to the debug console when the document
    // cannot be read (the wallet then shows as having none, unreadable() says so, and the
    // document is kept for backup before a new vault is written). Always notifies.
    QCoro::Task<> load();
    // A new 12-word phrase, restored under the password; returns the phrase. The phrase counts as
    // not yet written down until confirmPhrase().
    QCoro::Task<SecretString> create(SecretString password);
    // Seals the phrase (exactly as typed) under the password as a new vault, resets the derived
    // accounts to one, and opens the wallet. MnemonicException "this phrase does not add up —
    // check for a mistyped or swapped word" for an invalid phrase; "a password of at least 8
    // characters" for a short password; nothing is stored on either refusal.
    QCoro::Task<> restore(SecretString phrase, SecretString password);
    // Opens the vault ("no wallet on this device", "wrong password"; a refusal changes nothing).
    // scrypt and the seed run on worker threads; a lock or forget meanwhile wins, and the wallet
    // stays locked. A payload that is not the wallet's is refused ("this vault file cannot be
    // read"). A legacy clear key then moves into the vault.
    QCoro::Task<> unlock(SecretString password);
    // Drops the phrase, password, seed, master node, imported keys and accounts; keeps the vault,
    // the selected index, the hidden indices and the legacy key. Notifies.
    void lock();
    // Removes the vault and the account count, names and hidden indices; no wallet. The vault
    // (or an unreadable document) goes into the backups in the same write, with them, where
    // keptVaults() finds it again. Notifies.
    QCoro::Task<> forget();
    // The kept vault documents that read as vaults, in the order they were kept, from every backup
    // list.
    QStringList keptVaults() const;
    // Kept documents that do not read as a vault (damaged); they stay as they are.
    int keptDamaged() const;
    // The copies of a settings file beside it that hold a vault's line that did not read, as the
    // kept entries name them: the first write over such a file keeps the line among the earlier
    // wallets as an entry that does not open.
    QStringList keptCopies() const;
    // A line of a settings file that did not read and carries a vault (its key's name, or the
    // members of a vault document): the first write over such a file keeps it among the earlier
    // wallets.
    static bool carriesVault(const QString &line);
    // Opens a kept vault with its password and makes it this device's wallet, open, with the
    // accounts' count, names and hidden indices kept with it, and its phrase's mark. The vault it replaces (and an unreadable document)
    // goes into the backups in the same write, and the opened one leaves them: nothing is deleted. "wrong password"; "this vault file cannot be
    // read"; "this earlier wallet is no longer kept here" when the document is no longer in the
    // backups.
    QCoro::Task<> openKept(QString document, SecretString password);

    // ---- reading ------------------------------------------------------------------------------

    const std::optional<SealedVault> &vault() const { return _vault; }
    bool hasWallet() const { return _vault.has_value(); }
    bool isOpen() const { return _phrase.has_value(); }
    // The open phrase (a secret: never log or show it unasked); none while locked.
    const std::optional<SecretString> &phrase() const { return _phrase; }
    const std::vector<IngevoerdeSleutel> &ingevoerd() const { return _ingevoerd; }
    const std::optional<SecretString> &legacyKey() const { return _legacyKey; }
    int selected() const { return _selected; }
    // A vault document is on this device but could not be read; it is kept.
    bool unreadable() const { return _unreadable.has_value(); }
    // The phrase of the vault was made here and not yet confirmed as written down.
    bool phraseUnconfirmed() const { return _unconfirmed; }
    // The user wrote the phrase down: this vault's mark goes, on disk or where the vault is kept
    // (awaited; VaultException when it cannot), then notifies.
    QCoro::Task<> confirmPhrase();

    // The account whose index is selected, else the first; none without accounts.
    std::optional<Account> current() const;
    std::optional<QString> address() const;
    // "—" without a current account.
    QString shortAddress() const;
    std::vector<Account> accounts() const { return _accounts; }
    // The current account's key as 64 hex digits, or none.
    std::optional<SecretString> exportKey() const;

    // The BIP-39 seed of the phrase and its master node: computed on first use, kept until lock;
    // null while locked. The pointers stay valid until lock or forget.
    const SecretBytes *seed() const;
    const HdNode *root() const;

    // The current account's stealth keys: from its key when imported, from the seed while open
    // when derived; none otherwise.
    std::optional<StealthKeys> stealthKeys() const;
    // "qmkm1…" of the stealth keys' meta-address, or none.
    std::optional<QString> metaAddress() const;
    // Self-payment j of the current account, or none.
    std::optional<StealthPayment> selfPaymentAt(std::int64_t j) const;

    // Market signing key i (m/44'/7979'/0'/5/i); none while locked.
    std::optional<WalletKey> marketKeyAt(std::uint32_t i) const;
    std::optional<WalletKey> marketKey() const { return marketKeyAt(0); }

    // coins × 10^9 rounded to the nearest integer (halves away from zero), × 10^9.
    static BigInt toWei(double coins);

    // ---- selecting and signing ----------------------------------------------------------------

    // Selects the account with this index, if there is one (and notifies).
    void select(int index);
    // Signed with the current account's key; "the wallet is locked" without one.
    QString signTransaction(const LegacyTx &tx) const;
    QString signClaim(const QString &text) const;

    // ---- accounts and imported keys -----------------------------------------------------------

    std::vector<Account> visibleAccounts() const;
    // Hidden indices, also of indices that no account has.
    int hiddenCount() const { return int(_hidden.size()); }
    bool isHidden(int index) const;
    const std::vector<int> &hiddenIndices() const { return _hidden; }

    // The next derived account, with an optional name. "the wallet is locked" while locked; "a
    // wallet holds at most 200 accounts" when 200 derived accounts exist.
    QCoro::Task<Account> addAccount(std::optional<QString> name = std::nullopt);
    // Renames a derived account (preferences) or an imported one (resealed in the vault; only
    // while the password is held). An index that names no entry does nothing.
    QCoro::Task<> rename(int index, QString name);
    // False unless more than one account stays visible and an account has this index.
    QCoro::Task<bool> hide(int index);
    QCoro::Task<> unhide(int index);
    // Imports a private key (64 hex digits, an optional "0x", any case) into the vault.
    QCoro::Task<Account> importeerSleutel(SecretString text);
    // Removes an imported key from the vault; the later keys move up one position, and the hidden
    // indices and the selection follow the keys they belonged to.
    QCoro::Task<> vergeetIngevoerde(int index);
    // Removes the legacy key preference (the screens ask the user to move its balance first).
    QCoro::Task<> dismissLegacyKey();

signals:
    void changed();

public:
    // The reader of an opened vault's payload, public for the fuzz targets.
    struct Payload {
        SecretString phrase;
        std::vector<IngevoerdeSleutel> ingevoerd;
    };
    // The vault payload: a bare phrase, or {"zin": phrase, "ingevoerd": [{"sleutel","naam"}…]}.
    // Anything else is refused ("this vault file cannot be read").
    static Payload _leesKluis(const SecretString &payload);

private:
    QCoro::Task<> _restore(SecretString phrase, SecretString password, bool unconfirmed);
    void _requireOpen() const;
    void _requirePassword() const;
    void _deriveAll();
    // Holds an opened vault's secrets in place of what was held, and derives its accounts.
    void _take(Payload opened, SecretString password, SecretBytes seed);
    static SecretString _schrijfKluis(const SecretString &phrase, const std::vector<IngevoerdeSleutel> &ingevoerd);
    // Seals the phrase with `ingevoerd` under the held password, stores it, then takes `ingevoerd`
    // as the wallet's list and derives again. Throws "the wallet is locked" when the wallet was
    // locked or replaced while sealing (a lock still keeps the written document).
    // `onStored` runs once the document is stored, before the locked check and the derivation.
    // `mee` are preference changes written with the document.
    QCoro::Task<> _reseal(std::vector<IngevoerdeSleutel> ingevoerd, std::function<void()> onStored = {},
                          Preferences::Changes mee = {});
    // The change that stores `hidden` as the hidden indices.
    static Preferences::Change _hiddenChange(const std::vector<int> &hidden);
    // Stores `hidden` and takes it (awaited; VaultException when it cannot).
    QCoro::Task<> _storeHidden(std::vector<int> hidden);
    // Moves a legacy clear key into the vault, then removes it from the clear store.
    QCoro::Task<> _migrateLegacyKey();
    // The changes of the backup lists that a write of the vault makes, built from the settings as
    // the write finds them: the unreadable document, the vault on disk then unless it is the one
    // written (`writing`) or opened (`taken`), with its accounts' count and names, and
    // `replacing` (the vault this write replaces, unless `keepReplacing` is false: a reseal of the
    // same wallet) are added when not kept yet, and `taken` (a kept entry that becomes the vault)
    // leaves them. The changes go to the lists that read: a damaged list is never written over.
    Preferences::Build _keeping(std::optional<QString> replacing, bool keepReplacing,
                                std::optional<QString> taken = std::nullopt,
                                std::optional<QString> writing = std::nullopt) const;
    void _dropSecrets();

    std::optional<SealedVault> _vault;
    std::optional<SecretString> _phrase;
    std::vector<IngevoerdeSleutel> _ingevoerd;
    std::vector<Account> _accounts;
    int _selected = 0;
    std::optional<SecretString> _legacyKey;
    std::vector<int> _hidden;
    std::optional<SecretString> _password;
    mutable std::optional<SecretBytes> _seed;
    mutable std::optional<HdNode> _root;
    // A document that was found but could not be read: kept aside before a new vault is written.
    std::optional<QString> _unreadable;
    bool _unconfirmed = false;
    // Changes whenever the vault is replaced or forgotten, so that a step that awaited scrypt
    // meanwhile does not act on another wallet.
    std::uint64_t _generation = 0;
    // Counts lock() calls: an unlock that was waiting for scrypt when the user locked stays locked.
    std::uint64_t _locks = 0;
    // The changes of the account list (added, renamed, hidden, imported, removed) one after
    // another, each on the list the one before left.
    Beurten _beurten;
};

} // namespace qm

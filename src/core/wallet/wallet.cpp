#include "wallet/wallet.h"

#include "base/json_grens.h"
#include "base/process_end.h"
#include "crypto/mnemonic.h"
#include "crypto/qm_address.h"
#include "platform/kept_lists.h"
#include "platform/preferences.h"
#include "wallet/kluis_opslag.h"

#include <QCoroFuture>
#include <QDebug>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

Preferences &prefs() { return Preferences::current(); }

// The BIP-39 seed (PBKDF2, 2048 rounds) on a worker thread; mnemonicToSeed never throws.
QFuture<SecretBytes> seedOffThread(const SecretString &phrase)
{
    return QtConcurrent::run([phrase] { return mnemonicToSeed(phrase); });
}

QString tr(const char *text) { return QString::fromUtf8(text); }

VaultException locked() { return VaultException(tr("the wallet is locked")); }

// A payload that opened but is not the wallet's: refused rather than guessed at.
VaultException notOurPayload() { return VaultException(tr("this vault file cannot be read")); }

bool isLowerHex64(std::string_view s)
{
    return s.size() == 64
        && std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Overwrites every text inside a parsed document before it goes away.
void wipeStrings(nlohmann::json &value)
{
    if (value.is_string()) {
        auto &s = value.get_ref<std::string &>();
        wipe(s.data(), s.size());
    } else if (value.is_structured()) {
        for (auto &item : value)
            wipeStrings(item);
    }
}

// A JSON string literal, built in a buffer that is wiped afterwards.
void appendJsonString(std::string &out, std::string_view text)
{
    static const char *hex = "0123456789abcdef";
    out += '"';
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xf];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// The backup lists as stored: the key itself, then "_2", "_3", …
KeptLists backupLists(const Preferences &held)
{
    return KeptLists(held, Wallet::kBackupKey);
}

// A kept entry's vault as this build writes it, whatever else the entry carries; the entry
// itself when it does not read as a vault.
QString vaultOf(const QString &entry)
{
    try {
        return SealedVault::fromJson(entry).toJson();
    } catch (const std::exception &) {
        return entry;
    }
}

bool sameVault(const std::optional<QString> &a, const QString &b)
{
    return a && vaultOf(*a) == vaultOf(b);
}

// A kept entry as a JSON object, when it is one.
std::optional<nlohmann::ordered_json> objectOf(const QString &entry)
{
    auto doc = leesJsonBegrensd<nlohmann::ordered_json>(entry.toStdString());
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    return doc;
}

QString keptDocumentText(const nlohmann::ordered_json &doc)
{
    return QString::fromStdString(doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

nlohmann::ordered_json keptTextList(const QStringList &texts)
{
    auto list = nlohmann::ordered_json::array();
    for (const QString &text : texts)
        list.push_back(text.toStdString());
    return list;
}

// The vault document `document` with what `held` keeps for it beside it, as more members of the
// document (a vault reader takes only its own): the derived accounts' count and names, the
// archived ones, and the mark of a phrase not yet written down. They come back when it is opened
// again. As it is when they are the defaults, or when it is no JSON object.
QString withAccounts(const QString &document, const Preferences &held)
{
    const auto count = held.getInt(Wallet::kCountKey);
    const QStringList names = held.getStringList(Wallet::kNamesKey).value_or(QStringList());
    const bool named = std::any_of(names.begin(), names.end(), [](const QString &name) { return !name.isEmpty(); });
    const QStringList hidden = held.getStringList(Wallet::kHiddenKey).value_or(QStringList());
    const bool unconfirmed = held.getBool(Wallet::kUnconfirmedKey).value_or(false);
    if ((!count || *count == 1) && !named && hidden.isEmpty() && !unconfirmed)
        return document;
    auto doc = objectOf(document);
    if (!doc)
        return document;
    if (count)
        (*doc)[Wallet::kCountKey.toStdString()] = *count;
    if (named)
        (*doc)[Wallet::kNamesKey.toStdString()] = keptTextList(names);
    if (!hidden.isEmpty())
        (*doc)[Wallet::kHiddenKey.toStdString()] = keptTextList(hidden);
    if (unconfirmed)
        (*doc)[Wallet::kUnconfirmedKey.toStdString()] = true;
    return keptDocumentText(*doc);
}

QStringList keptTextsOf(const nlohmann::ordered_json &doc, const QString &key)
{
    QStringList out;
    const auto list = doc.find(key.toStdString());
    if (list != doc.end() && list->is_array()) {
        for (const auto &item : *list)
            out.append(item.is_string() ? QString::fromStdString(item.get<std::string>()) : QString());
    }
    return out;
}

// What a kept entry carries with its vault (withAccounts), as the changes that make it the
// settings' own again; the defaults otherwise.
Preferences::Changes accountsKeptWith(const QString &entry)
{
    std::int64_t count = 1;
    QStringList names;
    QStringList hidden;
    bool unconfirmed = false;
    if (const auto doc = objectOf(entry)) {
        const auto n = doc->find(Wallet::kCountKey.toStdString());
        if (n != doc->end() && n->is_number_integer())
            count = n->get<std::int64_t>();
        names = keptTextsOf(*doc, Wallet::kNamesKey);
        hidden = keptTextsOf(*doc, Wallet::kHiddenKey);
        const auto mark = doc->find(Wallet::kUnconfirmedKey.toStdString());
        unconfirmed = mark != doc->end() && mark->is_boolean() && mark->get<bool>();
    }
    return {{Wallet::kCountKey, Preferences::Value(count)},
            {Wallet::kNamesKey, Preferences::Value(names)},
            {Wallet::kHiddenKey, hidden.isEmpty() ? std::nullopt : std::optional<Preferences::Value>(hidden)},
            {Wallet::kUnconfirmedKey, unconfirmed ? std::optional<Preferences::Value>(true) : std::nullopt}};
}

// The hidden indices a stored list names, each once, in order.
std::vector<int> hiddenIndicesOf(const QStringList &entries)
{
    std::vector<int> out;
    for (const QString &entry : entries) {
        bool ok = false;
        const int index = entry.toInt(&ok);
        if (ok && std::find(out.begin(), out.end(), index) == out.end())
            out.push_back(index);
    }
    return out;
}

// The backup lists as `held` keeps them, and what is added to them: new entries go to the first
// list that reads; a damaged one stays as it is stored.
class Backups {
public:
    explicit Backups(const Preferences &held) : _kept(backupLists(held)) {}

    // A kept entry leaves its list (it becomes the vault).
    void take(const QString &entry)
    {
        for (KeptLists::List &list : _kept.lists()) {
            if (list.entries && list.entries->removeOne(entry)) {
                list.changed = true;
                return;
            }
        }
    }

    // The kept entry of `document`'s vault no longer carries the mark of a phrase not yet written
    // down (withAccounts).
    void confirm(const QString &document)
    {
        for (KeptLists::List &list : _kept.lists()) {
            if (!list.entries)
                continue;
            for (QString &entry : *list.entries) {
                auto doc = objectOf(entry);
                if (!doc || !sameVault(entry, document) || !doc->contains(Wallet::kUnconfirmedKey.toStdString()))
                    continue;
                doc->erase(Wallet::kUnconfirmedKey.toStdString());
                entry = keptDocumentText(*doc);
                list.changed = true;
            }
        }
    }

    // Added unless its vault is kept already.
    void keep(const QString &entry)
    {
        if (!_kept.holds([&](const QString &e) { return sameVault(e, entry); }))
            _kept.add(entry);
    }

    Preferences::Changes changes() const { return _kept.changes(); }

private:
    KeptLists _kept;
};

// The first write over a settings file whose lines did not all read keeps each line that
// carries a vault among the earlier wallets: an entry that does not open, naming the copy of the
// file that holds the line as it stood.
Preferences::Changes unreadVaultLinesKept(const Preferences &held)
{
    const auto problem = held.readProblem();
    if (!problem)
        return {};
    Backups backups(held);
    for (const QString &line : problem->unread) {
        if (!Wallet::carriesVault(line))
            continue;
        nlohmann::ordered_json entry;
        entry["copy"] = problem->copy.toStdString();
        entry["line"] = line.toStdString();
        backups.keep(keptDocumentText(entry));
    }
    return backups.changes();
}

[[maybe_unused]] const bool g_keepsUnreadVaultLines = [] {
    Preferences::keepUnreadWith(&unreadVaultLinesKept);
    return true;
}();

} // namespace

// What a write of the vault keeps, built from the settings as the write finds them: the document
// the wallet could not read, the vault on disk then when it is not the one written or opened
// (another window's, one that read only now), and the vault this write replaces.
Preferences::Build Wallet::_keeping(std::optional<QString> replacing, bool keepReplacing,
                                    std::optional<QString> taken, std::optional<QString> writing) const
{
    return [unreadable = _unreadable, replacing = std::move(replacing), keepReplacing, taken = std::move(taken),
            writing = std::move(writing), windows = KluisOpslag::_viaWindows()](const Preferences &held) {
        Backups backups(held);
        if (taken)
            backups.take(*taken);
        if (unreadable && !sameVault(taken, *unreadable))
            backups.keep(*unreadable);
        const std::optional<QString> onDisk = KluisOpslag::documentIn(held, windows);
        if (onDisk && !sameVault(writing, *onDisk) && !sameVault(taken, *onDisk)
            && (keepReplacing || !sameVault(replacing, *onDisk)))
            backups.keep(withAccounts(*onDisk, held));
        if (replacing && keepReplacing && !sameVault(onDisk, *replacing) && !sameVault(taken, *replacing))
            backups.keep(*replacing);
        return backups.changes();
    };
}

bool Wallet::carriesVault(const QString &line)
{
    return line.contains(QLatin1String("quenmark_vault"))
        || (line.contains(QLatin1String("kdf")) && line.contains(QLatin1String("scrypt")));
}

QString Account::shortAddress() const
{
    return qm::shortAddress(address());
}

Wallet::Wallet(QObject *parent) : QObject(parent) {}

Wallet::~Wallet() = default;

// ---- life cycle -------------------------------------------------------------------------------

QCoro::Task<> Wallet::load()
{
    QPointer<Wallet> self(this);
    std::optional<QString> document;
    try {
        document = co_await KluisOpslag::lees();
    } catch (const std::exception &error) {
        if (self)
            qDebug().noquote() << QStringLiteral("wallet: cannot read the vault: ") + QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    if (document) {
        try {
            _vault = SealedVault::fromJson(*document);
            _unreadable.reset();
        } catch (const std::exception &error) {
            _vault.reset();
            _unreadable = *document;
            qDebug().noquote() << QStringLiteral("wallet: cannot read the vault: ") + QString::fromUtf8(error.what());
        }
    }
    _unconfirmed = _vault && prefs().getBool(kUnconfirmedKey).value_or(false);
    // The legacy key and the hidden indices are read even when the vault is not: a later write of
    // the hidden list must not drop entries it never saw.
    try {
        const auto legacy = prefs().getString(kLegacyKey);
        if (legacy && legacy->size() == 64)
            _legacyKey = SecretString(*legacy);
        _hidden = hiddenIndicesOf(prefs().getStringList(kHiddenKey).value_or(QStringList()));
    } catch (const std::exception &error) {
        qDebug().noquote() << QStringLiteral("wallet: cannot read the vault: ") + QString::fromUtf8(error.what());
    }
    emit changed();
}

QCoro::Task<SecretString> Wallet::create(SecretString password)
{
    SecretString phrase = generateMnemonic(128);
    // Arguments are built outside the co_await expression (a GCC 12 fault with temporaries there).
    auto restoring = _restore(phrase, std::move(password), true);
    co_await std::move(restoring);
    co_return phrase;
}

QCoro::Task<> Wallet::restore(SecretString phrase, SecretString password)
{
    auto restoring = _restore(std::move(phrase), std::move(password), false);
    co_await std::move(restoring);
}

QCoro::Task<> Wallet::confirmPhrase()
{
    QPointer<Wallet> self(this);
    // The mark is the vault's that is on disk when it is written: another window's wallet there
    // by then keeps its own, and this one's goes from where it is kept.
    const std::optional<QString> mine = _vault ? std::optional<QString>(_vault->toJson()) : std::nullopt;
    Preferences::Build confirming = [mine, windows = KluisOpslag::_viaWindows()](const Preferences &held) {
        if (!mine)
            return Preferences::Changes();
        if (sameVault(KluisOpslag::documentIn(held, windows), *mine))
            return Preferences::Changes{{kUnconfirmedKey, std::nullopt}};
        Backups backups(held);
        backups.confirm(*mine);
        return backups.changes();
    };
    auto removing = KluisOpslag::opSchijf(prefs().applyWith(std::move(confirming), {}));
    co_await std::move(removing);
    if (!self)
        co_return;
    _unconfirmed = false;
    emit changed();
}

QCoro::Task<> Wallet::_restore(SecretString phrase, SecretString password, bool unconfirmed)
{
    if (!validateMnemonic(phrase))
        throw MnemonicException(tr("this phrase does not add up — check for a mistyped or swapped word"));
    // Sealed and written before the program ends, however it ends.
    const AfTeMaken voorHetEinde;
    QPointer<Wallet> self(this);
    auto sealing = SealedVault::sealAsync(phrase, password);
    auto seeding = seedOffThread(phrase); // meanwhile, on another worker
    SealedVault sealed = co_await std::move(sealing);
    if (!self)
        co_return;
    SecretBytes seed = co_await seeding;
    if (!self)
        co_return;
    // The vault being replaced may hold imported keys that no phrase brings back: it is kept,
    // readable or not, with its accounts' count and names, in the same write as the new one, and
    // so is whatever vault is on disk then (another window's), with the new vault's account
    // count and whether its phrase still has to be written down.
    const std::optional<QString> replaced = _vault ? std::optional<QString>(_vault->toJson()) : std::nullopt;
    Preferences::Changes mee;
    mee.push_back({kCountKey, Preferences::Value(std::int64_t(1))});
    mee.push_back({kNamesKey, Preferences::Value(QStringList())});
    mee.push_back({kHiddenKey, std::nullopt});
    mee.push_back({kUnconfirmedKey, unconfirmed ? std::optional<Preferences::Value>(true) : std::nullopt});
    const QString document = sealed.toJson();
    auto writing = KluisOpslag::schrijf(document, std::move(mee), _keeping(replaced, true, std::nullopt, document));
    co_await std::move(writing);
    if (!self)
        co_return;
    _unreadable.reset();
    _unconfirmed = unconfirmed;
    _hidden.clear();
    _dropSecrets();
    _vault = std::move(sealed);
    ++_generation;
    _phrase = std::move(phrase);
    _password = std::move(password);
    _seed = std::move(seed);
    _deriveAll();
    auto migrating = _migrateLegacyKey();
    co_await std::move(migrating);
}

void Wallet::_take(Payload opened, SecretString password, SecretBytes seed)
{
    _dropSecrets();
    _phrase = std::move(opened.phrase);
    _ingevoerd = std::move(opened.ingevoerd);
    _password = std::move(password);
    _seed = std::move(seed);
    _deriveAll();
}

QCoro::Task<> Wallet::unlock(SecretString password)
{
    if (!_vault)
        throw VaultException(tr("no wallet on this device"));
    const SealedVault vault = *_vault;
    const auto generation = _generation;
    const auto locks = _locks;
    QPointer<Wallet> self(this);
    auto opening = vault.openAsync(password);
    SecretString payload = co_await std::move(opening);
    // Gone, or the vault was replaced or forgotten while scrypt ran (this payload is no longer
    // ours), or the user locked meanwhile (which wins).
    if (!self || generation != _generation || locks != _locks)
        co_return;
    Payload opened = _leesKluis(payload);
    auto seeding = seedOffThread(opened.phrase);
    SecretBytes seed = co_await seeding;
    if (!self || generation != _generation || locks != _locks)
        co_return;
    _take(std::move(opened), std::move(password), std::move(seed));
    auto migrating = _migrateLegacyKey();
    co_await std::move(migrating);
}

void Wallet::lock()
{
    ++_locks;
    _dropSecrets();
    emit changed();
}

QCoro::Task<> Wallet::forget()
{
    QPointer<Wallet> self(this);
    // Imported keys are in no phrase: the removed vault is kept, as a replaced one is.
    const std::optional<QString> removed = _vault ? std::optional<QString>(_vault->toJson()) : std::nullopt;
    Preferences::Changes mee;
    mee.push_back({kNamesKey, std::nullopt});
    mee.push_back({kCountKey, std::nullopt});
    mee.push_back({kHiddenKey, std::nullopt});
    mee.push_back({kUnconfirmedKey, std::nullopt});
    auto wiping = KluisOpslag::wis(std::move(mee), _keeping(removed, true));
    co_await std::move(wiping);
    if (!self)
        co_return;
    _vault.reset();
    _unconfirmed = false;
    _hidden.clear();
    _unreadable.reset();
    ++_generation;
    _dropSecrets();
    _selected = 0;
    emit changed();
}

void Wallet::_dropSecrets()
{
    // Each of these wipes its own bytes as it goes.
    _phrase.reset();
    _password.reset();
    _root.reset();
    _seed.reset();
    _ingevoerd.clear();
    _accounts.clear();
}

QStringList Wallet::keptVaults() const
{
    QStringList out;
    for (const QString &document : backupLists(prefs()).entries()) {
        try {
            SealedVault::fromJson(document);
            out.append(document);
        } catch (const std::exception &) {
            // Damaged: kept, counted by keptDamaged().
        }
    }
    return out;
}

int Wallet::keptDamaged() const
{
    int damaged = 0;
    const KeptLists backups = backupLists(prefs());
    for (const KeptLists::List &list : backups.lists()) {
        if (!list.entries) {
            ++damaged;
            continue;
        }
        for (const QString &document : *list.entries) {
            try {
                SealedVault::fromJson(document);
            } catch (const std::exception &) {
                ++damaged;
            }
        }
    }
    return damaged;
}

QStringList Wallet::keptCopies() const
{
    QStringList out;
    for (const QString &entry : backupLists(prefs()).entries()) {
        const auto doc = objectOf(entry);
        if (!doc || doc->contains("kdf") || !doc->contains("copy") || !(*doc)["copy"].is_string())
            continue;
        const QString path = QString::fromStdString((*doc)["copy"].get<std::string>());
        if (!path.isEmpty() && !out.contains(path))
            out.append(path);
    }
    return out;
}

QCoro::Task<> Wallet::openKept(QString document, SecretString password)
{
    const SealedVault vault = SealedVault::fromJson(document);
    QPointer<Wallet> self(this);
    auto opening = vault.openAsync(password);
    SecretString payload = co_await std::move(opening);
    if (!self)
        co_return;
    Payload opened = _leesKluis(payload);
    auto seeding = seedOffThread(opened.phrase);
    SecretBytes seed = co_await seeding;
    if (!self)
        co_return;
    // Read again now, in the same turn as the write: another step may have changed the lists.
    if (!keptVaults().contains(document))
        throw VaultException(tr("this earlier wallet is no longer kept here"));
    const std::optional<QString> replaced = _vault ? std::optional<QString>(_vault->toJson()) : std::nullopt;
    // Its accounts' count, names and archived ones come back with it, and whether its phrase
    // still has to be written down.
    const Preferences::Changes mee = accountsKeptWith(document);
    std::vector<int> hidden;
    bool unconfirmed = false;
    for (const Preferences::Change &change : mee) {
        if (change.key == kHiddenKey && change.value)
            hidden = hiddenIndicesOf(std::get<QStringList>(*change.value));
        if (change.key == kUnconfirmedKey)
            unconfirmed = change.value.has_value();
    }
    const QString written = vault.toJson();
    auto writing = KluisOpslag::schrijf(written, mee, _keeping(replaced, true, document, written));
    co_await std::move(writing);
    if (!self)
        co_return;
    _unreadable.reset();
    _unconfirmed = unconfirmed;
    _hidden = std::move(hidden);
    _vault = vault;
    ++_generation;
    _take(std::move(opened), std::move(password), std::move(seed));
    auto migrating = _migrateLegacyKey();
    co_await std::move(migrating);
}

QCoro::Task<> Wallet::_migrateLegacyKey()
{
    if (!_legacyKey || !_phrase || !_password)
        co_return;
    std::string text = _legacyKey->str();
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); });
    SecretString key(std::move(text));
    // A key that is not a usable key stays where it is: nothing is lost by leaving it.
    if (!isLowerHex64(key.str()))
        co_return;
    SecretBytes bytes(hexToBytes(std::string_view(key.str())));
    if (!isValidPrivateKey(bytes))
        co_return;
    const QString address = WalletKey(bytes).address();
    QPointer<Wallet> self(this);
    // Sealed into the list as the change before this one left it.
    Beurten::Beurt beurt = co_await _beurten.wacht();
    if (!self || !_phrase || !_password)
        co_return;
    const bool present = std::any_of(_accounts.begin(), _accounts.end(),
                                     [&](const Account &a) { return a.address() == address; });
    if (!present) {
        std::vector<IngevoerdeSleutel> next = _ingevoerd;
        next.push_back({QString(), std::move(key)});
        try {
            auto resealing = _reseal(std::move(next));
            co_await std::move(resealing);
        } catch (const std::exception &) {
            // The vault did not take it: the clear copy stays until a later unlock succeeds.
            co_return;
        }
        if (!self)
            co_return;
    }
    // Sealed now: only then does the clear copy go (a removal that fails leaves it for the next
    // unlock, which finds the key in the vault already).
    QFuture<void> removing = prefs().remove(kLegacyKey);
    try {
        co_await removing;
    } catch (const std::exception &) {
        co_return;
    }
    if (!self)
        co_return;
    _legacyKey.reset();
    emit changed();
}

// ---- vault payload ------------------------------------------------------------------------------

Wallet::Payload Wallet::_leesKluis(const SecretString &payload)
{
    Payload out;
    const std::string &text = payload.str();
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos || text[first] != '{') {
        out.phrase = payload;
    } else {
        // A vault may come from a file made elsewhere: its payload is bounded like outside JSON.
        auto doc = leesJsonBegrensd<nlohmann::json>(text);
        struct Wiper {
            nlohmann::json &doc;
            ~Wiper() { wipeStrings(doc); }
        } wiper{doc};
        if (doc.is_discarded() || !doc.is_object())
            throw notOurPayload();
        const auto zin = doc.find("zin");
        if (zin != doc.end()) {
            if (!zin->is_string())
                throw notOurPayload();
            out.phrase = SecretString(zin->get_ref<const std::string &>());
        }
        const auto list = doc.find("ingevoerd");
        if (list != doc.end() && !list->is_null()) {
            if (!list->is_array())
                throw notOurPayload();
            for (const auto &entry : *list) {
                if (!entry.is_object())
                    continue;
                IngevoerdeSleutel sleutel;
                const auto naam = entry.find("naam");
                if (naam != entry.end() && !naam->is_null()) {
                    if (!naam->is_string())
                        throw notOurPayload();
                    sleutel.naam = QString::fromStdString(naam->get<std::string>());
                }
                const auto key = entry.find("sleutel");
                if (key == entry.end() || !key->is_string())
                    throw notOurPayload();
                std::string hex = key->get_ref<const std::string &>();
                std::transform(hex.begin(), hex.end(), hex.begin(),
                               [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); });
                sleutel.sleutel = SecretString(std::move(hex));
                if (!isLowerHex64(sleutel.sleutel.str())
                    || !isValidPrivateKey(SecretBytes(hexToBytes(std::string_view(sleutel.sleutel.str())))))
                    throw notOurPayload();
                out.ingevoerd.push_back(std::move(sleutel));
            }
        }
    }
    if (!validateMnemonic(out.phrase))
        throw notOurPayload();
    return out;
}

SecretString Wallet::_schrijfKluis(const SecretString &phrase, const std::vector<IngevoerdeSleutel> &ingevoerd)
{
    // Reserved up front (every character escapes to at most 6), so that no reallocation leaves an
    // unwiped copy behind.
    std::size_t size = 32 + 6 * phrase.size();
    for (const auto &entry : ingevoerd)
        size += 48 + 6 * (entry.sleutel.size() + std::size_t(entry.naam.toUtf8().size()));
    std::string out;
    out.reserve(size);
    out += "{\"zin\":";
    appendJsonString(out, phrase.str());
    out += ",\"ingevoerd\":[";
    for (std::size_t i = 0; i < ingevoerd.size(); ++i) {
        if (i)
            out += ',';
        out += "{\"sleutel\":";
        appendJsonString(out, ingevoerd[i].sleutel.str());
        out += ",\"naam\":";
        appendJsonString(out, ingevoerd[i].naam.toStdString());
        out += '}';
    }
    out += "]}";
    return SecretString(std::move(out));
}

QCoro::Task<> Wallet::_reseal(std::vector<IngevoerdeSleutel> ingevoerd, std::function<void()> onStored,
                              Preferences::Changes mee)
{
    _requireOpen();
    _requirePassword();
    // Sealed and written before the program ends, however it ends.
    const AfTeMaken voorHetEinde;
    SecretString payload = _schrijfKluis(*_phrase, ingevoerd);
    SecretString password = *_password;
    const auto generation = _generation;
    QPointer<Wallet> self(this);
    auto sealing = SealedVault::sealAsync(std::move(payload), std::move(password));
    SealedVault sealed = co_await std::move(sealing);
    if (!self || generation != _generation)
        throw locked();
    // The vault it replaces is this wallet's own; another on disk by now (another window's) is kept.
    const QString document = sealed.toJson();
    const std::optional<QString> replacing = _vault ? std::optional<QString>(_vault->toJson()) : std::nullopt;
    auto writing = KluisOpslag::schrijf(document, std::move(mee), _keeping(replacing, false, std::nullopt, document));
    co_await std::move(writing);
    if (!self)
        throw locked();
    _vault = std::move(sealed);
    if (onStored)
        onStored();
    // Locked while sealing: the document is stored, and the keys stay sealed in it.
    if (!_phrase)
        throw locked();
    _ingevoerd = std::move(ingevoerd);
    _deriveAll();
}

// ---- accounts -----------------------------------------------------------------------------------

void Wallet::_requireOpen() const
{
    if (!_phrase)
        throw locked();
}

void Wallet::_requirePassword() const
{
    if (!_password)
        throw VaultException(tr("unlock the wallet first"));
}

void Wallet::_deriveAll()
{
    if (!_phrase)
        return;
    const auto count = std::clamp<std::int64_t>(prefs().getInt(kCountKey).value_or(1), 1, kMaxAccounts);
    const QStringList names = prefs().getStringList(kNamesKey).value_or(QStringList());

    _accounts.clear();
    // m/44'/7979'/0'/0 once; each account is a normal child of it (quenmarkPath(i)).
    const HdNode branch = root()->derivePath(QStringLiteral("m/44'/7979'/0'/0"));
    for (int i = 0; i < int(count); ++i) {
        const QString name = i < names.size() && !names[i].isEmpty() ? names[i]
                                                                       : QStringLiteral("Account %1").arg(i + 1);
        _accounts.push_back(Account(i, name, branch.child(std::uint32_t(i)).walletKey(), false));
    }
    for (std::size_t j = 0; j < _ingevoerd.size(); ++j) {
        const auto &entry = _ingevoerd[j];
        const QString name = entry.naam.isEmpty() ? QStringLiteral("Imported %1").arg(j + 1) : entry.naam;
        SecretBytes key(hexToBytes(std::string_view(entry.sleutel.str())));
        _accounts.push_back(Account(-int(j + 1), name, WalletKey(std::move(key)), true));
    }
    const bool selectedExists = std::any_of(_accounts.begin(), _accounts.end(),
                                            [&](const Account &a) { return a.index() == _selected; });
    if (!selectedExists)
        _selected = _accounts.empty() ? 0 : _accounts.front().index();
    emit changed();
}

// ---- reading ------------------------------------------------------------------------------------

std::optional<Account> Wallet::current() const
{
    for (const auto &account : _accounts) {
        if (account.index() == _selected)
            return account;
    }
    if (!_accounts.empty())
        return _accounts.front();
    return std::nullopt;
}

std::optional<QString> Wallet::address() const
{
    if (auto account = current())
        return account->address();
    return std::nullopt;
}

QString Wallet::shortAddress() const
{
    if (auto account = current())
        return account->shortAddress();
    return QStringLiteral("—");
}

std::optional<SecretString> Wallet::exportKey() const
{
    if (auto account = current())
        return account->key().hex();
    return std::nullopt;
}

const SecretBytes *Wallet::seed() const
{
    if (!_phrase)
        return nullptr;
    if (!_seed)
        _seed = mnemonicToSeed(*_phrase);
    return &*_seed;
}

const HdNode *Wallet::root() const
{
    const SecretBytes *bytes = seed();
    if (!bytes)
        return nullptr;
    if (!_root)
        _root = HdNode::fromSeed(*bytes);
    return &*_root;
}

std::optional<StealthKeys> Wallet::stealthKeys() const
{
    const auto account = current();
    if (!account)
        return std::nullopt;
    if (account->imported())
        return StealthKeys::fromKey(account->key().privateKey());
    if (const HdNode *master = root())
        return StealthKeys::fromMaster(*master, std::uint32_t(account->index()));
    return std::nullopt;
}

std::optional<QString> Wallet::metaAddress() const
{
    if (auto keys = stealthKeys())
        return keys->metaAddress().encode();
    return std::nullopt;
}

std::optional<StealthPayment> Wallet::selfPaymentAt(std::int64_t j) const
{
    const auto account = current();
    const auto keys = stealthKeys();
    if (!account || !keys)
        return std::nullopt;
    if (account->imported())
        return selfPaymentFromKey(*keys, j);
    if (const SecretBytes *bytes = seed())
        return selfPayment(*bytes, *keys, account->index(), j);
    return std::nullopt;
}

std::optional<WalletKey> Wallet::marketKeyAt(std::uint32_t i) const
{
    const HdNode *master = root();
    if (!master)
        return std::nullopt;
    return master->derivePath(QStringLiteral("m/44'/7979'/0'/5/%1").arg(i)).walletKey();
}

BigInt Wallet::toWei(double coins)
{
    if (!std::isfinite(coins))
        throw ArgumentError(tr("not a number of coins"));
    // std::round takes halves away from zero.
    const double gwei = std::round(coins * 1e9);
    return BigInt(gwei) * BigInt(1000000000);
}

// ---- selecting and signing ------------------------------------------------------------------------

void Wallet::select(int index)
{
    const bool exists = std::any_of(_accounts.begin(), _accounts.end(),
                                    [&](const Account &a) { return a.index() == index; });
    if (!exists)
        return;
    _selected = index;
    emit changed();
}

QString Wallet::signTransaction(const LegacyTx &tx) const
{
    const auto account = current();
    if (!account)
        throw locked();
    return account->key().signTransaction(tx);
}

QString Wallet::signClaim(const QString &text) const
{
    const auto account = current();
    if (!account)
        throw locked();
    return account->key().signClaim(text);
}

} // namespace qm

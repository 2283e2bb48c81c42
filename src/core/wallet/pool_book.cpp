#include "wallet/pool_book.h"

#include "base/async.h"
#include "base/json_grens.h"
#include "crypto/chat_identity.h"
#include "crypto/keccak.h"
#include "crypto/vault.h"
#include "platform/preferences.h"
#include "services/api_service.h"

#include <QCoroFuture>

#include <algorithm>
#include <cctype>
#include <limits>

namespace qm {

const QString PoolBook::kChainKey = QStringLiteral("quenmark_pool_chain");
const QString PoolBook::kScannedKey = QStringLiteral("quenmark_pool_scanned_to");
const QString PoolBook::kScannedByKey = QStringLiteral("quenmark_pool_scanned_to_by");
const QString PoolBook::kSealedKey = QStringLiteral("quenmark_pool_notes_sealed");
const QString PoolBook::kPlainKey = QStringLiteral("quenmark_pool_notes");
const QString PoolBook::kBackupKey = QStringLiteral("quenmark_pool_notes_sealed_backup");

const QString &poolAdres()
{
    static const QString adres = QStringLiteral("0x00000000000000000000000000000000000e4d21");
    return adres;
}

namespace {

const char kNotesDomain[] = "quenmark/pool/notes/v1";

// The key a chain's state is set aside under when another chain takes its place.
QString asideKey(const QString &key, const QString &fingerprint)
{
    return key + QLatin1Char('@') + fingerprint;
}

// The change that writes `value` under `key`, or under the first free "key_2", "key_3", … when
// `key` holds something else, readable or not: a kept copy is never overwritten. None when the
// copy is there already.
std::optional<Preferences::Change> keepPoolUnder(const Preferences &prefs, const QString &key,
                                                 const Preferences::Value &value)
{
    QString name = key;
    for (int n = 2; prefs.stored(name); ++n) {
        if (prefs.read(name) == value)
            return std::nullopt;
        name = key + QLatin1Char('_') + QString::number(n);
    }
    return Preferences::Change{name, value};
}

// The scanned heights of every identity, from kScannedByKey: each sealed under its notes key.
nlohmann::json hoogten(const Preferences &prefs)
{
    const std::optional<QString> text = prefs.getString(PoolBook::kScannedByKey);
    if (!text)
        return nlohmann::json::object();
    nlohmann::json map = leesJsonBegrensd<nlohmann::json>(text->toStdString());
    return map.is_object() ? map : nlohmann::json::object();
}

// What a height is kept with: the sealed notes it was written beside, so that a height counts
// only with the very notes it was saved with (an older copy of the notes put back with a newer
// height would pass over the notes between).
std::string notesMerk(const QString &sealedNotes)
{
    return bytesToHexStd(keccak256(asBytes(sealedNotes.toStdString())));
}

QString verzegeldeHoogte(std::int64_t hoogte, const QString &sealedNotes, ByteView notesKey)
{
    nlohmann::json kept = nlohmann::json::object();
    kept["tot"] = hoogte;
    kept["notes"] = notesMerk(sealedNotes);
    return verzegelMetSleutel(QString::fromStdString(kept.dump()), notesKey);
}

// The height kept for this identity beside these sealed notes. Only a height sealed under the
// notes key counts: one in the clear (an edited settings file, or one kept before heights were
// sealed) would let anyone who can write the settings make the scan pass over notes for good; the
// scan then reads from the first block and finds them again by their memos.
std::int64_t hoogteVan(const Preferences &prefs, const QString &identiteit, ByteView notesKey,
                       const QString &sealedNotes)
{
    const nlohmann::json map = hoogten(prefs);
    const auto found = map.find(identiteit.toStdString());
    if (found == map.end() || !found->is_string())
        return 0;
    try {
        const nlohmann::json kept =
            leesJsonBegrensd<nlohmann::json>(openMetSleutel(QString::fromStdString(found->get<std::string>()), notesKey).toStdString());
        if (!kept.is_object() || kept.value("notes", std::string()) != notesMerk(sealedNotes))
            return 0;
        const auto tot = kept.find("tot");
        const std::optional<std::int64_t> hoogte = tot == kept.end() ? std::nullopt : heelGetalVan(*tot);
        return hoogte ? std::max<std::int64_t>(0, *hoogte) : 0;
    } catch (const std::exception &) {
        return 0;
    }
}

// "blockNumber": an integer, or a hex text (0 when it does not read).
std::int64_t blockOf(const nlohmann::ordered_json &entry)
{
    const auto found = entry.find("blockNumber");
    if (found == entry.end())
        return 0;
    if (found->is_number_integer())
        return found->get<std::int64_t>();
    if (!found->is_string())
        return 0;
    QString text = QString::fromStdString(found->get<std::string>());
    if (text.startsWith(QLatin1String("0x")))
        text.remove(0, 2);
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 16);
    return ok ? value : 0;
}

// A storage word: its value above 0 (held), 0 (spent; "0x" reads as 0), or none when it is not
// hexadecimal at all.
std::optional<bool> heldByWord(QString word)
{
    if (word.startsWith(QLatin1String("0x")))
        word.remove(0, 2);
    bool nonZero = false;
    for (QChar c : word) {
        if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())) || c.unicode() > 0x7f)
            return std::nullopt;
        nonZero = nonZero || c != QLatin1Char('0');
    }
    return nonZero;
}

} // namespace

PoolBook::PoolBook(ApiService &api, QObject *parent) : QObject(parent), _api(&api) {}

PoolBook::~PoolBook() = default;

std::vector<OwnedNote> PoolBook::settledNotes() const
{
    std::vector<OwnedNote> out;
    for (const auto &note : _notes)
        if (note.pending.isEmpty())
            out.push_back(note);
    return out;
}

std::int64_t PoolBook::total() const
{
    std::int64_t sum = 0;
    for (const auto &note : _notes)
        if (note.pending.isEmpty())
            sum += note.value;
    return sum;
}

std::int64_t PoolBook::pendingTotal() const
{
    std::int64_t sum = 0;
    for (const auto &note : _notes)
        if (!note.pending.isEmpty())
            sum += note.value;
    return sum;
}

std::vector<OwnedNote> PoolBook::openbareNotes() const
{
    std::vector<OwnedNote> out;
    for (const auto &note : _notes)
        if (note.openbaar())
            out.push_back(note);
    return out;
}

bool PoolBook::_holds(const Bytes &commitment) const
{
    return std::any_of(_notes.begin(), _notes.end(), [&](const OwnedNote &n) { return n.commitment == commitment; });
}

void PoolBook::load(const QString &ketenMerk)
{
    Preferences &prefs = Preferences::current();
    _error.reset();
    _kopieFout.reset();
    _alsBewaard.reset();
    _bewaren.clear();
    ++_ronde;
    std::vector<Kopie> kopieen;
    // A copy goes to the disk now and rides along with every save until it is there.
    const auto bewaar = [&](Preferences::Changes changes, QString mislukt) {
        _bewaren.insert(_bewaren.end(), changes.begin(), changes.end());
        kopieen.push_back(Kopie{prefs.apply(std::move(changes)), std::move(mislukt)});
    };
    if (!ketenMerk.isEmpty()) {
        const std::optional<QString> stored = prefs.getString(kChainKey);
        if (stored && *stored != ketenMerk) {
            // Another chain: its notes hold blindings, so they are set aside, not deleted; a chain
            // that comes back finds its own again. In one write: never removed without their copy.
            Preferences::Changes changes;
            for (const QString &key : {kSealedKey, kPlainKey, kScannedKey, kScannedByKey}) {
                if (auto value = prefs.read(key)) {
                    if (auto copy = keepPoolUnder(prefs, asideKey(key, *stored), *value))
                        changes.push_back(std::move(*copy));
                    changes.push_back({key, std::nullopt});
                }
                const QString back = asideKey(key, ketenMerk);
                if (auto value = prefs.read(back)) {
                    changes.push_back({key, std::move(*value)});
                    changes.push_back({back, std::nullopt});
                }
            }
            changes.push_back({kChainKey, Preferences::Value(ketenMerk)});
            _clearedChain = *stored;
            bewaar(std::move(changes), QStringLiteral("the pool notes of the chain before could not be set aside: "));
        } else if (!stored) {
            prefs.setString(kChainKey, ketenMerk);
        }
    }

    _notes.clear();
    const std::optional<QStringList> plain = prefs.getStringList(kPlainKey);
    // Every save writes the notes and the height together: a height with no notes beside it that
    // read (their line of the settings did not read, or their entry's tag) is no height. The scan
    // then starts at the first block and finds them again by their memos.
    // Notes still in the clear were never saved beside a sealed height.
    const std::optional<QString> sealedNotes = prefs.getString(kSealedKey);
    _scannedTo = _notesKey && !plain && sealedNotes
        ? hoogteVan(prefs, _sleutelVingerafdruk, *_notesKey, *sealedNotes)
        : 0;
    if (!plain) {
        const std::optional<QString> sealed = prefs.getString(kSealedKey);
        // Kept as stored before a save replaces it; said to be kept once it is on disk.
        const auto keep = [&](const QString &value, std::optional<QString> said, const QString &failed) {
            std::optional<Preferences::Change> copy = keepPoolUnder(prefs, kBackupKey, Preferences::Value(value));
            if (!copy) {
                // Kept by an earlier load.
                if (said)
                    _error = *said + QStringLiteral("; a copy of them is kept");
                return;
            }
            if (said)
                _alsBewaard = *said + QStringLiteral("; a copy of them is kept");
            bewaar({std::move(*copy)}, failed);
        };
        // There but not readable at all (a damaged tag).
        if (!sealed) {
            if (const auto damaged = prefs.stored(kSealedKey)) {
                _error = QStringLiteral("the notes on this device could not be read");
                keep(*damaged, _error, *_error + QStringLiteral(", and a copy of them could not be kept: "));
            }
        }
        if (_notesKey && sealed) {
            try {
                const QString text = openMetSleutel(*sealed, *_notesKey);
                const auto list = leesJsonBegrensd(text.toStdString());
                if (list.is_discarded())
                    throw FormatError(QStringLiteral("the stored notes are not JSON"));
                if (!list.is_array())
                    throw FormatError(QStringLiteral("the stored notes are not a list"));
                bool geweigerd = false;
                for (const auto &element : list) {
                    if (auto note = OwnedNote::fromJson(element))
                        _notes.push_back(std::move(*note));
                    else
                        geweigerd = true;
                }
                // A note that does not read (a blinding or commitment of the wrong size) would be
                // gone with the next save: keep the whole text as it was.
                if (geweigerd)
                    keep(*sealed, std::nullopt,
                         QStringLiteral("a note on this device does not read, and a copy of the notes could not be kept: "));
            } catch (const std::exception &e) {
                _error = QStringLiteral("the notes on this device could not be opened: ") + displayText(e);
                // The next save writes the sealed key again: keep what did not open.
                keep(*sealed, _error, *_error + QStringLiteral("; a copy of them could not be kept: "));
            }
        }
    } else {
        for (const QString &entry : *plain) {
            const auto json = leesJsonBegrensd(entry.toStdString());
            if (!json.is_object()) {
                _error = QStringLiteral("a stored note is not a JSON object: ") + entry.left(40);
                _notify();
                return;
            }
            if (auto note = OwnedNote::fromJson(json))
                _notes.push_back(std::move(*note));
        }
        if (_notesKey) {
            // Gone in the same write that puts them in their sealed form.
            _bewaren.push_back({kPlainKey, std::nullopt});
            _save();
        }
    }
    if (!kopieen.empty())
        startDetached(_wachtOpKopie(std::move(kopieen), _ronde));
    _notify();
}

QCoro::Task<void> PoolBook::_wachtOpKopie(std::vector<Kopie> kopieen, std::uint64_t ronde)
{
    QPointer<PoolBook> self(this);
    std::optional<QString> fout;
    for (Kopie &kopie : kopieen) {
        try {
            co_await kopie.write;
        } catch (const PreferencesError &error) {
            if (!fout)
                fout = kopie.mislukt + error.text();
        }
        if (!self)
            co_return;
    }
    if (_ronde != ronde)
        co_return;
    if (fout) {
        _kopieFout = fout;
    } else {
        _bewaren.clear();
        if (_alsBewaard)
            _error = _alsBewaard;
    }
    _notify();
}

QCoro::Task<void> PoolBook::_bewaarMee(QFuture<void> write, std::uint64_t ronde)
{
    QPointer<PoolBook> self(this);
    bool opSchijf = true;
    try {
        co_await write;
    } catch (const PreferencesError &) {
        opSchijf = false;
    }
    if (!self || _ronde != ronde || !opSchijf)
        co_return;
    _bewaren.clear();
    if (_kopieFout) {
        _kopieFout.reset();
        if (_alsBewaard)
            _error = _alsBewaard;
    }
    _notify();
}

void PoolBook::ontgrendel(ByteView seed)
{
    const Bytes domain = asBytes(kNotesDomain);
    Bytes material = concat({domain, seed});
    _notesKey = SecretBytes(keccak256(material));
    wipe(material.data(), material.size());
    const Bytes vinger = keccak256(*_notesKey);
    _sleutelVingerafdruk = bytesToHex(ByteView(vinger).first(8));
    load();
}

void PoolBook::vergrendel()
{
    ++_ronde;
    _notesKey.reset();
    _sleutelVingerafdruk.clear();
    _notes.clear();
    _notify();
}

QFuture<void> PoolBook::onthoud(OwnedNote note)
{
    if (_holds(note.commitment))
        return Preferences::done();
    // Locked, nothing it took would reach the disk.
    if (!_notesKey)
        return _save();
    _notes.push_back(std::move(note));
    QFuture<void> saved = _save();
    _notify();
    return saved;
}

bool PoolBook::vergeet(const Bytes &commitment)
{
    const auto before = _notes.size();
    std::erase_if(_notes, [&](const OwnedNote &n) { return n.commitment == commitment; });
    if (_notes.size() == before)
        return false;
    _save();
    _notify();
    return true;
}

void PoolBook::leerVan(const std::optional<std::pair<QString, QString>> &eigenaar, const EigenPotTx &tx)
{
    if (!eigenaar || eigenaar != this->eigenaar())
        return;
    bool changed = false;
    for (const Bytes &spent : tx.uitgegeven) {
        const auto before = _notes.size();
        std::erase_if(_notes, [&](const OwnedNote &n) { return n.commitment == spent; });
        changed = changed || _notes.size() != before;
    }
    // A change of nothing is no note to hold; its block comes when a scan sees it.
    if (tx.wissel && tx.wissel->value > 0 && !_holds(tx.wissel->commitment)) {
        OwnedNote note = *tx.wissel;
        note.pending.clear();
        note.pendingVerborgen = false;
        _notes.push_back(std::move(note));
        changed = true;
    }
    for (OwnedNote &note : _notes) {
        if (tx.storting && note.commitment == *tx.storting && !note.pending.isEmpty()) {
            note.pending.clear();
            note.pendingVerborgen = false;
            changed = true;
        }
    }
    if (!changed)
        return;
    _save();
    _notify();
}

QFuture<void> PoolBook::_save()
{
    Preferences &prefs = Preferences::current();
    // Locked, the book belongs to nobody: neither notes nor a height to store, and nothing that
    // waits for its notes may take them as kept.
    if (!_notesKey)
        return Preferences::failed(std::make_exception_ptr(PreferencesError(QStringLiteral("the wallet is locked"))));
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto &note : _notes)
        list.push_back(note.toJson());
    std::string text = list.dump();
    const QString sealedNotes = verzegelMetSleutel(QString::fromStdString(text), *_notesKey);
    nlohmann::json map = hoogten(prefs);
    map[_sleutelVingerafdruk.toStdString()] = verzegeldeHoogte(_scannedTo, sealedNotes, *_notesKey).toStdString();
    // The height and the notes in one write, after the copies that must be on disk before them.
    Preferences::Changes changes = _bewaren;
    changes.push_back({kScannedByKey, Preferences::Value(QString::fromStdString(map.dump()))});
    changes.push_back({kSealedKey, Preferences::Value(sealedNotes)});
    QFuture<void> saved = prefs.apply(std::move(changes));
    wipe(text.data(), text.size());
    if (!_bewaren.empty())
        startDetached(_bewaarMee(saved, _ronde));
    return saved;
}

std::optional<std::pair<QString, QString>> PoolBook::eigenaar() const
{
    if (!_notesKey)
        return std::nullopt;
    return std::make_pair(_sleutelVingerafdruk, Preferences::current().getString(kChainKey).value_or(QString()));
}

QCoro::Task<void> PoolBook::scan(ChatIdentity identity, Route route)
{
    if (_busy)
        co_return; // the running scan saves everything it finds
    QPointer<PoolBook> self(this);
    _busy = true;
    _error.reset();
    _notify();
    const auto wasVan = eigenaar();
    ScanUitkomst uit;
    try {
        co_await _scan(std::move(identity), _scannedTo, route, &uit);
    } catch (const std::exception &e) {
        uit.fout = displayText(e);
        // The notes found before the failure stay, and so does the height below the transaction
        // whose read failed (set only then); nothing is dropped or settled on a spent test that
        // did not finish.
        uit.weg.clear();
        uit.vast.clear();
    }
    if (!self)
        co_return;
    // The book was locked, or unlocked for another wallet or chain, while the scan ran: what it
    // found belongs to that other state and is found again by the next scan of its own.
    if (wasVan && wasVan == eigenaar())
        _voegSamen(std::move(uit));
    else
        _error = uit.fout;
    _busy = false;
    _notify();
}

void PoolBook::_voegSamen(ScanUitkomst uit)
{
    for (OwnedNote &note : uit.gevonden)
        if (!_holds(note.commitment))
            _notes.push_back(std::move(note));
    for (auto &note : _notes) {
        if (std::find(uit.vast.begin(), uit.vast.end(), note.commitment) != uit.vast.end()) {
            note.pending.clear();
            note.pendingVerborgen = false;
        }
        const auto blok = uit.blokken.find(note.commitment);
        if (blok != uit.blokken.end() && note.block == 0)
            note.block = blok->second;
    }
    std::erase_if(_notes, [&](const OwnedNote &n) {
        return std::find(uit.weg.begin(), uit.weg.end(), n.commitment) != uit.weg.end();
    });
    if (uit.vanafNul)
        _scannedTo = 0;
    if (uit.hoogte)
        _scannedTo = std::max(_scannedTo, *uit.hoogte);
    _error = uit.fout;
    _save();
}

QCoro::Task<void> PoolBook::_scan(ChatIdentity identity, std::int64_t vanaf, Route route, ScanUitkomst *uit)
{
    QPointer<PoolBook> self(this);
    QPointer<ApiService> api = _api;
    if (!api)
        throw Error(QStringLiteral("the network service is gone"));

    // The height first: whatever is mined while the history is read is scanned next time.
    const std::uint64_t height = co_await api->quenmarkHeight(route);
    if (!self || !api)
        co_return;
    const std::int64_t top = std::int64_t(std::min<std::uint64_t>(height, std::numeric_limits<std::int64_t>::max()));
    // A kept height above the chain's was given by a node that ran ahead of it or lied: which
    // blocks below it were read cannot be told, so the scan reads from the first block again (a
    // note held already is not taken twice) rather than pass over the chain up to that height.
    if (vanaf > top) {
        uit->vanafNul = true;
        vanaf = 0;
    }

    // A full answer may have cut off older entries: ask again for more until the answer is short
    // or reaches back to the scanned height.
    int limit = kHistoryLimit;
    std::vector<nlohmann::ordered_json> entries = co_await api->quenmarkHistory(poolAdres(), limit, route);
    if (!self || !api)
        co_return;
    bool complete = true;
    const auto lowest = [](const std::vector<nlohmann::ordered_json> &list) {
        std::int64_t low = std::numeric_limits<std::int64_t>::max();
        for (const auto &e : list)
            low = std::min(low, blockOf(e));
        return low;
    };
    // Why the entries do not reach back to the scanned height, when they do not.
    std::optional<QString> onvolledig;
    while (entries.size() >= std::size_t(limit) && lowest(entries) > vanaf) {
        if (limit > std::numeric_limits<int>::max() / 2) {
            complete = false;
            break;
        }
        limit *= 2;
        std::vector<nlohmann::ordered_json> more;
        bool teGroot = false;
        try {
            more = co_await api->quenmarkHistory(poolAdres(), limit, route);
        } catch (const AntwoordTeGroot &) {
            // The history asks only for the latest entries: what one answer carries is all there
            // is to read, and the entries in hand are read.
            teGroot = true;
        }
        if (!self || !api)
            co_return;
        if (teGroot) {
            complete = false;
            onvolledig = QStringLiteral("the pool's transactions since block %1 are more than one answer carries: "
                                        "only the latest %2 were read; older notes may be missing")
                             .arg(vanaf)
                             .arg(entries.size());
            break;
        }
        if (more.size() <= entries.size()) {
            complete = false; // the node gives no more than this
            break;
        }
        entries = std::move(more);
    }

    const auto gevonden = [&](const Bytes &commitment) {
        return _holds(commitment)
            || std::any_of(uit->gevonden.begin(), uit->gevonden.end(),
                           [&](const OwnedNote &n) { return n.commitment == commitment; });
    };
    // The entries to read, oldest first: when a read fails, every block below its entry has been
    // read, and that height is kept for the next scan to go on from.
    std::vector<std::pair<std::int64_t, QString>> teLezen;
    for (const auto &entry : entries) {
        if (!entry.is_object())
            continue;
        const auto success = entry.find("success");
        if (success == entry.end() || !success->is_boolean() || !success->get<bool>())
            continue;
        const std::int64_t block = blockOf(entry);
        if (block <= vanaf)
            continue;
        const auto hash = entry.find("hash");
        if (hash == entry.end() || hash->is_null())
            continue;
        teLezen.emplace_back(block, ApiService::jsonTekst(*hash));
    }
    std::stable_sort(teLezen.begin(), teLezen.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &lezen : teLezen) {
        const std::int64_t block = lezen.first;
        std::optional<nlohmann::ordered_json> tx;
        try {
            tx = co_await api->quenmarkTransaction(lezen.second, route);
        } catch (const std::exception &) {
            // Entries mined after the height was asked may be missing from the history: never
            // past it.
            const std::int64_t gelezen = std::min(block - 1, top);
            if (complete && gelezen > vanaf)
                uit->hoogte = gelezen;
            throw;
        }
        if (!self || !api)
            co_return;
        if (!tx)
            continue;
        QString input = ApiService::jsonTekst(tx->value("input", nlohmann::ordered_json()));
        if (input.size() < 4)
            continue;
        if (input.startsWith(QLatin1String("0x")))
            input.remove(0, 2);
        Bytes payload;
        try {
            payload = hexToBytes(input);
        } catch (const FormatError &) {
            continue; // not ours to read
        }
        for (const Bytes &memo : memosIn(payload)) {
            std::optional<PoolNote> note = openNote(identity, memo);
            // A change of nothing is no note to hold.
            if (!note || !committer || note->value <= 0)
                continue;
            std::optional<Bytes> commitment = committer(note->value, note->blinding);
            if (!commitment)
                continue;
            if (_holds(*commitment)) {
                // A note of ours in a transaction the chain took: an own deposit, mined.
                uit->blokken.emplace(*commitment, block);
                continue;
            }
            if (gevonden(*commitment))
                continue;
            uit->gevonden.emplace_back(note->value, std::move(note->blinding), std::move(*commitment), block);
        }
    }

    // The held notes as they are now, and the new ones, asked one after the other.
    std::vector<OwnedNote> asked = _notes;
    asked.insert(asked.end(), uit->gevonden.begin(), uit->gevonden.end());
    co_await _dropSpent(std::move(asked), route, uit);
    if (!self)
        co_return;
    if (complete) {
        uit->hoogte = top;
    } else {
        uit->fout = onvolledig.value_or(
            QStringLiteral("the node gives only the latest %1 pool transactions; older notes may be missing")
                .arg(entries.size()));
    }
}

QCoro::Task<void> PoolBook::_dropSpent(std::vector<OwnedNote> asked, Route route, ScanUitkomst *uit)
{
    QPointer<PoolBook> self(this);
    QPointer<ApiService> api = _api;
    // Asked one after the other over a copy; notes added meanwhile (onthoud) are kept.
    for (const OwnedNote &note : asked) {
        if (!api)
            co_return;
        if (!note.pending.isEmpty()) {
            // A deposit of ours: dropped only on a receipt that says it failed.
            // Asked by the route the deposit went by, through Tor alone when either is.
            const Route bon = note.pendingVerborgen ? Route::torOnly : route;
            const std::optional<bool> ok = co_await api->quenmarkReceiptOk(note.pending, bon);
            if (!self)
                co_return;
            if (ok == false) {
                uit->weg.push_back(note.commitment);
            } else if (ok == true) {
                uit->vast.push_back(note.commitment);
                // Its block, from the transaction; a note without one keeps 0 until a scan sees it.
                std::optional<nlohmann::ordered_json> tx;
                try {
                    tx = co_await api->quenmarkTransaction(note.pending, bon);
                } catch (const std::exception &) {
                    tx.reset();
                }
                if (!self)
                    co_return;
                if (tx && tx->is_object() && blockOf(*tx) > 0)
                    uit->blokken.emplace(note.commitment, blockOf(*tx));
            }
            continue;
        }
        const QString word = co_await api->quenmarkStorageAt(QStringLiteral("0x") + bytesToHex(note.commitment), route);
        if (!self)
            co_return;
        if (heldByWord(word) == false)
            uit->weg.push_back(note.commitment);
        // An unreadable word keeps the note; the next scan asks again.
    }
}

std::vector<Bytes> PoolBook::memosIn(ByteView payload)
{
    std::size_t at = 0;
    bool ok = true;
    const auto take = [&](std::size_t n) {
        if (!ok || payload.size() - at < n) {
            ok = false;
            return ByteView();
        }
        const ByteView part = payload.subspan(at, n);
        at += n;
        return part;
    };
    const auto byte = [&]() -> std::size_t {
        const ByteView b = take(1);
        return ok ? b[0] : 0;
    };
    const auto u16 = [&]() -> std::size_t {
        const ByteView b = take(2);
        return ok ? (std::size_t(b[0]) << 8 | b[1]) : 0;
    };

    if (payload.empty())
        return {};
    const std::size_t kind = byte();
    if (kind == 4) {
        take(32 * byte());
        take(u16());
        take(u16());
    } else if (kind == 2) {
        take(32 * byte());
        take(32 * byte());
        take(u16());
        take(8);
    } else if (kind == 3) {
        take(32 * byte());
        take(32 * byte());
        take(36);
        take(u16());
    } else {
        return {};
    }
    if (!ok || at >= payload.size())
        return {};
    std::vector<Bytes> memos;
    const std::size_t count = byte();
    for (std::size_t i = 0; i < count; ++i) {
        const ByteView memo = take(u16());
        if (!ok)
            return {};
        memos.emplace_back(memo.begin(), memo.end());
    }
    return memos;
}

} // namespace qm

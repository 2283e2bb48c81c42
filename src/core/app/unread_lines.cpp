#include "app/unread_lines.h"

#include "base/json_grens.h"
#include "chat/chat_book.h"
#include "platform/kept_lists.h"
#include "wallet/erc5564_book.h"
#include "wallet/kluis_opslag.h"
#include "wallet/pool_book.h"
#include "wallet/wallet.h"

#include <QCryptographicHash>
#include <QSet>

#include <algorithm>

namespace qm {

namespace {

using UnreadJson = nlohmann::ordered_json;

// Where a line that did not read is kept once the file has been written whole: among the earlier
// wallets (a wallet's), or in its note.
enum class KeptWhere { wallets, here };

const char *keptWhereName(KeptWhere where)
{
    return where == KeptWhere::wallets ? "wallets" : "here";
}

// A kind of entry whose key starts with `key`, and what the screen calls what it holds.
struct UnreadKind {
    QString key;
    QString what;
    KeptWhere where;
};

const std::vector<UnreadKind> &unreadKinds()
{
    static const std::vector<UnreadKind> kinds = [] {
        const QString wallet = QStringLiteral("the wallet");
        const QString earlier = QStringLiteral("earlier wallets");
        const QString notes = QStringLiteral("the private pool's notes");
        const QString chat = QStringLiteral("the chat's keys and messages");
        std::vector<UnreadKind> out = {
            {KluisOpslag::kPlainKey, wallet, KeptWhere::wallets},
            {KluisOpslag::kProtectedKey, wallet, KeptWhere::wallets},
            {Wallet::kBackupKey, earlier, KeptWhere::wallets},
            {KluisOpslag::kProtectedBackupKey, earlier, KeptWhere::wallets},
            {Wallet::kLegacyKey, QStringLiteral("an older private key"), KeptWhere::here},
            {PoolBook::kSealedKey, notes, KeptWhere::here},
            {PoolBook::kPlainKey, notes, KeptWhere::here},
            {PoolBook::kBackupKey, QStringLiteral("a kept copy of the private pool's notes"), KeptWhere::here},
            {Erc5564Book::kOpslagBegin, QStringLiteral("stealth payments found"), KeptWhere::here},
            {UnreadLines::kKey, QStringLiteral("lines kept from settings that did not read"), KeptWhere::here},
            {ChatBook::kOnderwegKey, QStringLiteral("the chat's sends under way"), KeptWhere::here},
        };
        for (const QString &key : {ChatBook::kReadKey, ChatBook::kRatchetsKey, ChatBook::kGroupsKey,
                                   ChatBook::kPeersKey, ChatBook::kSeenKey, ChatBook::kSentKey, ChatBook::kReceivedKey,
                                   ChatBook::kAssemblingKey, ChatBook::kUnsentKey, ChatBook::kPostKey,
                                   ChatBook::kLeftKey})
            out.push_back({key, chat, KeptWhere::here});
        return out;
    }();
    return kinds;
}

// Whether `a` is `b` with one character changed, added or taken away.
bool oneByteApart(QStringView a, QStringView b)
{
    if (a.size() == b.size()) {
        qsizetype differ = 0;
        for (qsizetype i = 0; i < a.size() && differ < 2; ++i)
            differ += a[i] != b[i];
        return differ == 1;
    }
    if (std::abs(a.size() - b.size()) != 1)
        return false;
    const QStringView longer = a.size() > b.size() ? a : b;
    const QStringView shorter = a.size() > b.size() ? b : a;
    qsizetype i = 0;
    while (i < shorter.size() && shorter[i] == longer[i])
        ++i;
    return shorter.sliced(i) == longer.sliced(i + 1);
}

// The kind of a whole key: its own name, or one made from it ("quenmark_vault_backups_2", a
// wallet's "quenmark_chat_unsent_…", a chain's "quenmark_pool_notes_sealed@…", a key kept aside
// "…_backup"), but not a key of a longer kind with a character changed
// ("quenmark_pool_notes_sealeX" is not a key made from "quenmark_pool_notes").
const UnreadKind *kindOfKey(const QString &key)
{
    const UnreadKind *best = nullptr;
    for (const UnreadKind &kind : unreadKinds()) {
        const bool made = key == kind.key
            || (key.startsWith(kind.key)
                && (kind.key.endsWith(u'_') || key[kind.key.size()] == u'_' || key[kind.key.size()] == u'@'));
        if (made && (!best || kind.key.size() > best->key.size()))
            best = &kind;
    }
    if (!best || best->key == key)
        return best;
    for (const UnreadKind &kind : unreadKinds()) {
        const QStringView start = QStringView(key).first(std::min(key.size(), kind.key.size() + 1));
        if (kind.key.size() > best->key.size() && oneByteApart(start, kind.key))
            return nullptr;
    }
    return best;
}

// The kind whose key `name` is but for one damaged byte: one character changed, added or taken
// away, at the key's whole length or at the start of a longer key of that kind
// ("quenmark_chat_unsenX_…"); or the key cut in two by a byte that ends a name or a line
// ("quenmark_pool_no", "ol_notes_sealed"). Then one that keeps more wins.
const UnreadKind *kindNear(const QString &name)
{
    const UnreadKind *best = nullptr;
    for (const UnreadKind &kind : unreadKinds()) {
        const QString &key = kind.key;
        const bool longer = name.size() > key.size() + 1;
        const bool near = (key.size() >= 10 && oneByteApart(name, key))
            || (key.size() >= 10 && longer && oneByteApart(QStringView(name).first(key.size()), key))
            || (name.size() >= 12 && key.startsWith(name)) || (name.size() >= 8 && key.endsWith(name));
        if (near && (!best || kind.where < best->where))
            best = &kind;
    }
    return best;
}

bool unreadKeyCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-'
        || c == u'.' || c == u'%';
}

// The name a line starts with, as the ini form writes a key (%XX escapes read): from its first
// character of a key (a damaged first byte, a comment's mark or a heading's bracket before it are
// passed over) up to its "=", a quote or a blank.
QString nameOfLine(const QString &line, qsizetype *end = nullptr)
{
    qsizetype i = 0;
    while (i < line.size() && !unreadKeyCharacter(line[i]))
        ++i;
    QByteArray raw;
    for (; i < line.size() && unreadKeyCharacter(line[i]); ++i)
        raw += line[i].toLatin1();
    if (end)
        *end = i;
    return QString::fromUtf8(QByteArray::fromPercentEncoding(raw));
}

// Whether `text` starts as a stored value does: a quote, then its tag ("text:", "int:" ...).
bool startsWithTaggedValue(QStringView text)
{
    if (!text.startsWith(u'"'))
        return false;
    qsizetype i = 1;
    while (i < text.size() && text[i] >= u'a' && text[i] <= u'z')
        ++i;
    return i > 1 && i < text.size() && text[i] == u':';
}

// Whether `text` holds `key` with at most one character changed.
bool holdsNearly(QStringView text, QStringView key)
{
    for (qsizetype at = 0; at + key.size() <= text.size(); ++at) {
        qsizetype differ = 0;
        for (qsizetype i = 0; i < key.size() && differ < 2; ++i)
            differ += text[at + i] != key[i];
        if (differ < 2)
            return true;
    }
    return false;
}

// The kinds of keys a line that did not read held, the one that keeps most first: a key it holds
// anywhere (two lines run together by a lost break), one its start holds but for a damaged
// character (a quote or a comment's mark in it), and one its name is near (cut in two by a lost
// break or a byte that ends a name).
std::vector<const UnreadKind *> kindsOfLine(const QString &line)
{
    const QString name = nameOfLine(line);
    // Where a name stands: its start, past a few damaged bytes.
    const QStringView head = QStringView(line).first(std::min<qsizetype>(line.size(), 80));
    std::vector<const UnreadKind *> out;
    const auto add = [&](const UnreadKind *kind) {
        const auto same = [&](const UnreadKind *k) { return k->what == kind->what; };
        if (kind && std::find_if(out.begin(), out.end(), same) == out.end())
            out.push_back(kind);
    };
    add(kindOfKey(name));
    for (const UnreadKind &kind : unreadKinds()) {
        if (line.contains(kind.key) || (kind.key.size() >= 10 && holdsNearly(head, kind.key)))
            add(&kind);
    }
    add(kindNear(name));
    std::stable_sort(out.begin(), out.end(),
                     [](const UnreadKind *a, const UnreadKind *b) { return a->where < b->where; });
    return out;
}

// A name that can be shown: a key of the settings' own form, never a run of digits (a part of a
// key's value on a line of its own).
bool showableName(const QString &name)
{
    if (name.isEmpty() || name.size() > 60 || !name.contains(u'_') || !name.front().isLetter())
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'
            || c == u'-' || c == u'.' || c == u' ';
    });
}

QString unreadHash(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

QString unreadText(const UnreadJson &doc, const char *member)
{
    const auto it = doc.find(member);
    return it != doc.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

std::optional<UnreadJson> unreadObjectOf(const QString &entry)
{
    auto doc = leesJsonBegrensd<UnreadJson>(entry.toStdString());
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    return doc;
}

QString dumpedNote(const UnreadJson &doc)
{
    return QString::fromStdString(doc.dump(-1, ' ', false, UnreadJson::error_handler_t::replace));
}

// The number of unread line `i` of `problem` (0: not known).
int unreadNumberOf(const Preferences::ReadProblem &problem, qsizetype i)
{
    return i < problem.numbers.size() ? problem.numbers[i] : 0;
}

// The note of line `number` of a damaged file, kept in `copy`: the kinds of keys it held, and the
// line itself as it stood, unless the wallet carries it among the earlier wallets. (A line of no
// key or fund is carried too: the damage may have cut one in two, its key on one line and its
// value on the next.)
UnreadJson lineNote(const QString &line, int number, const QString &copy)
{
    const std::vector<const UnreadKind *> kinds = kindsOfLine(line);
    const bool amongWallets = Wallet::carriesVault(line);
    const KeptWhere where = amongWallets ? KeptWhere::wallets : KeptWhere::here;
    UnreadJson doc;
    doc["id"] = (QStringLiteral("line ") + copy + u' ' + unreadHash(line)).toStdString();
    doc["number"] = number;
    doc["copy"] = copy.toStdString();
    // The name as it stands before its "=" (or the blank a lost "=" left, or the value's quote
    // and tag right after it: 'quenmark_pass"text:…'), never a piece of a value that a lost break
    // put at a line's start.
    qsizetype after = 0;
    const QString name = nameOfLine(line, &after);
    const bool named = !name.isEmpty() && after < line.size()
        && (line[after] == u'=' || line[after] == u' ' || startsWithTaggedValue(QStringView(line).sliced(after)));
    doc["key"] = (named ? name : QString()).toStdString();
    doc["keep"] = keptWhereName(where);
    auto held = UnreadJson::array();
    for (const UnreadKind *kind : kinds)
        held.push_back(kind->key.toStdString());
    doc["held"] = std::move(held);
    if (!amongWallets)
        doc["line"] = line.toStdString();
    return doc;
}

QString textOfLine(const UnreadJson &doc)
{
    const QString copy = unreadText(doc, "copy");
    const QString where = unreadText(doc, "keep");
    const auto number = doc.find("number");
    const QString line = number != doc.end() && number->is_number_integer()
        ? QStringLiteral("Line %1 of the settings").arg(number->get<std::int64_t>())
        : QStringLiteral("A line of the settings");
    QStringList helds;
    if (const auto held = doc.find("held"); held != doc.end() && held->is_array()) {
        for (const auto &key : *held) {
            const QString heldKey = key.is_string() ? QString::fromStdString(key.get<std::string>()) : QString();
            if (const UnreadKind *kind = heldKey.isEmpty() ? nullptr : kindOfKey(heldKey))
                helds.append(kind->what + QStringLiteral(" (") + kind->key + u')');
        }
    }
    const QString name = unreadText(doc, "key");
    if (helds.isEmpty() && where == QLatin1String("wallets"))
        helds.append(QStringLiteral("a wallet"));
    if (helds.isEmpty() && showableName(name))
        helds.append(QStringLiteral("the setting \"") + name + u'"');
    const QString theCopy = copy.isEmpty() ? QStringLiteral("a copy of the settings beside them")
                                           : QStringLiteral("the copy of the settings in ") + copy;
    QString text = line + QStringLiteral(" did not read")
        + (helds.isEmpty() ? QString() : QStringLiteral(": it held ") + helds.join(QStringLiteral(" and ")))
        + QStringLiteral(". ");
    if (doc.contains("line"))
        text += QStringLiteral("It is kept as it stood, in the settings and in ") + theCopy + u'.';
    else if (where == QLatin1String("wallets"))
        text += QStringLiteral("It is kept among the earlier wallets, and in ") + theCopy + u'.';
    else
        text += QStringLiteral("It is kept only in ") + theCopy + u'.';
    return text;
}

// Whether the entry under `key` reads as what it holds: an older private key is used only as
// 64 characters, and is not shown otherwise.
bool readsAsItShould(const Preferences &prefs, const QString &key)
{
    if (key == Wallet::kLegacyKey)
        return prefs.getString(key).value_or(QString()).size() == 64;
    return prefs.read(key).has_value();
}

// The kind a key that is of none is near, or whose entry it holds (a wallet's document under what
// was left of its name when a lost break cut it in two: "vault").
const UnreadKind *nearOrHolding(const QString &key, const QString &content)
{
    if (const UnreadKind *near = kindNear(key))
        return near;
    return Wallet::carriesVault(content) ? kindOfKey(KluisOpslag::kPlainKey) : nullptr;
}

// Entries of a kind that keeps keys or funds that are there as the settings read now but do not
// read where they should: damaged in their tag or value, or under a damaged name.
std::vector<UnreadJson> damagedEntries(const Preferences &prefs)
{
    std::vector<UnreadJson> out;
    for (const QString &key : prefs.storedKeys()) {
        const UnreadKind *kind = kindOfKey(key);
        const std::optional<QString> stored = prefs.stored(key);
        // An entry no name of the store reaches (under a heading) has no stored text to tell it by.
        const QString content = stored.value_or(key);
        UnreadJson doc;
        if (kind && kind->where == KeptWhere::here && !readsAsItShould(prefs, key)) {
            doc["id"] = (QStringLiteral("entry ") + key + u' ' + unreadHash(content)).toStdString();
            doc["text"] = (QStringLiteral("The settings hold ") + kind->what + QStringLiteral(" (") + key
                           + QStringLiteral(") that does not read. It is kept in them as it stands."))
                              .toStdString();
        } else if (const UnreadKind *near = kind ? nullptr : nearOrHolding(key, content)) {
            doc["id"] = (QStringLiteral("name ") + key + u' ' + unreadHash(content)).toStdString();
            doc["text"] = (QStringLiteral("The settings hold ") + near->what + QStringLiteral(" under a damaged name, ")
                           + key + QStringLiteral(" instead of ") + near->key
                           + QStringLiteral(". It is kept in them as it stands."))
                              .toStdString();
        } else {
            continue;
        }
        out.push_back(std::move(doc));
    }
    return out;
}

// The lines of the file as it read that did not read, then damaged entries: what is shown and not
// kept yet.
std::vector<UnreadJson> unkeptNotes(const Preferences &prefs)
{
    std::vector<UnreadJson> out;
    if (const auto problem = prefs.readProblem(); problem && problem->opened) {
        for (qsizetype i = 0; i < problem->unread.size(); ++i)
            out.push_back(lineNote(problem->unread[i], unreadNumberOf(*problem, i), problem->copy));
    }
    for (UnreadJson &doc : damagedEntries(prefs))
        out.push_back(std::move(doc));
    return out;
}

QString noteIdOf(const UnreadJson &doc)
{
    return unreadText(doc, "id");
}

bool noteDismissed(const UnreadJson &doc)
{
    const auto it = doc.find("dismissed");
    return it != doc.end() && it->is_boolean() && it->get<bool>();
}

QString textOfNote(const UnreadJson &doc)
{
    if (doc.contains("text"))
        return unreadText(doc, "text");
    return textOfLine(doc);
}

// The process's keeper of the lines of a damaged file, from its start.
[[maybe_unused]] const bool g_unreadLinesKept = [] {
    Preferences::keepUnreadWith(&UnreadLines::keptOf);
    return true;
}();

} // namespace

std::vector<UnreadLines::Note> UnreadLines::of(const Preferences &prefs)
{
    std::vector<Note> out;
    QSet<QString> seen;
    for (const QString &entry : KeptLists(prefs, kKey).entries()) {
        const auto doc = unreadObjectOf(entry);
        if (!doc || noteIdOf(*doc).isEmpty())
            continue;
        seen.insert(noteIdOf(*doc));
        if (!noteDismissed(*doc) && !doc->contains("text"))
            out.push_back({textOfLine(*doc), noteIdOf(*doc)});
    }
    for (const UnreadJson &doc : unkeptNotes(prefs)) {
        if (seen.contains(noteIdOf(doc)))
            continue;
        seen.insert(noteIdOf(doc));
        out.push_back({textOfNote(doc), noteIdOf(doc)});
    }
    return out;
}

QFuture<void> UnreadLines::dismiss(Preferences &prefs, const QString &id)
{
    Preferences::Build dismissing = [id](const Preferences &held) {
        KeptLists kept(held, kKey);
        for (KeptLists::List &list : kept.lists()) {
            if (!list.entries)
                continue;
            for (QString &entry : *list.entries) {
                auto doc = unreadObjectOf(entry);
                if (!doc || noteIdOf(*doc) != id)
                    continue;
                (*doc)["dismissed"] = true;
                entry = dumpedNote(*doc);
                list.changed = true;
                return kept.changes();
            }
        }
        // Not kept yet: a line of the file as it read, or a damaged entry, which stays where it is.
        for (const UnreadJson &doc : unkeptNotes(held)) {
            if (noteIdOf(doc) != id)
                continue;
            UnreadJson note = doc;
            note.erase("text");
            note["dismissed"] = true;
            kept.add(dumpedNote(note));
            break;
        }
        return kept.changes();
    };
    return prefs.applyWith(std::move(dismissing), {});
}

Preferences::Changes UnreadLines::keptOf(const Preferences &held)
{
    const auto problem = held.readProblem();
    if (!problem || !problem->opened)
        return {};
    KeptLists kept(held, kKey);
    for (qsizetype i = 0; i < problem->unread.size(); ++i) {
        const UnreadJson doc = lineNote(problem->unread[i], unreadNumberOf(*problem, i), problem->copy);
        const QString id = noteIdOf(doc);
        if (!kept.holds([&](const QString &entry) {
                const auto other = unreadObjectOf(entry);
                return other && noteIdOf(*other) == id;
            }))
            kept.add(dumpedNote(doc));
    }
    return kept.changes();
}

} // namespace qm

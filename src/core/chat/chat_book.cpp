#include "chat/chat_book.h"

#include "chat/chat_record.h"

#include "base/async.h"
#include "base/json_grens.h"
#include "base/toon_naam.h"
#include "crypto/chat_cipher.h"
#include "crypto/keccak.h"
#include "crypto/sealed.h"
#include "crypto/vault.h"
#include "platform/preferences.h"
#include "platform/random_source.h"
#include "services/api_service.h"

#include <QByteArray>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPromise>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent>

#include <algorithm>

namespace qm {

const QString ChatBook::kReadKey = QStringLiteral("quenmark_chat_read");
const QString ChatBook::kRatchetsKey = QStringLiteral("quenmark_chat_ratchets");
const QString ChatBook::kGroupsKey = QStringLiteral("quenmark_chat_groups");
const QString ChatBook::kPeersKey = QStringLiteral("quenmark_chat_peers");
const QString ChatBook::kSeenKey = QStringLiteral("quenmark_chat_seen");
const QString ChatBook::kSentKey = QStringLiteral("quenmark_chat_sent");
const QString ChatBook::kReceivedKey = QStringLiteral("quenmark_chat_received");
const QString ChatBook::kAssemblingKey = QStringLiteral("quenmark_chat_assembling");
const QString ChatBook::kUnsentKey = QStringLiteral("quenmark_chat_unsent");
const QString ChatBook::kPostKey = QStringLiteral("quenmark_chat_post");
const QString ChatBook::kLeftKey = QStringLiteral("quenmark_chat_left");
const QString ChatBook::kScannedKey = QStringLiteral("quenmark_chat_scanned_to");
const QString ChatBook::kOnderwegKey = QStringLiteral("quenmark_chat_underway");
const QString ChatBook::kBackupSuffix = QStringLiteral("_backup");

QString gesprekVan(const QString &peer, std::optional<std::int64_t> order)
{
    const QString with = gesprekPeer(peer);
    return order ? with + QLatin1Char('#') + QString::number(*order) : with;
}

std::optional<std::int64_t> gesprekIdentiteit(const QString &conversation)
{
    const qsizetype hash = conversation.lastIndexOf(QLatin1Char('#'));
    if (hash <= 0 || hash + 2 != conversation.size())
        return std::nullopt;
    const int n = conversation.back().digitValue();
    if (n < 1 || n > ChatIdentity::kWinkel)
        return std::nullopt;
    return n;
}

QString peerFileId(const QString &from, std::optional<std::int64_t> to, const QString &fileId)
{
    return QStringLiteral("att-") + gesprekVan(from, to) + QLatin1Char('/') + fileId;
}

QString gesprekPeer(const QString &conversation)
{
    return gesprekIdentiteit(conversation) ? conversation.left(conversation.size() - 2) : conversation;
}

namespace {

using Json = nlohmann::ordered_json;

const char kStoreDomain[] = "quenmark/chat/store/v1";
const char kOwnerDomain[] = "quenmark/chat/owner/v1";
// The post box's scalar from the store key, and the domain of its boxes.
const char kPostScalarDomain[] = "quenmark/chat/post/scalar/v1";
const char kPostDomain[] = "quenmark/chat/post/v1";

// The name of the wallet whose store key this is (ChatBook::eigenaar).
QString eigenaarVan(ByteView storeKey)
{
    Bytes owner = concat({asBytes(kOwnerDomain), storeKey});
    QString name = bytesToHex(keccak256(owner));
    wipe(owner.data(), owner.size());
    return name;
}

// The post box's scalar of a store key: a valid one (hashed again in the unlikely case it is not).
SecretBytes postScalar(ByteView storeKey)
{
    Bytes material = concat({asBytes(kPostScalarDomain), storeKey});
    SecretBytes scalar(keccak256(material));
    wipe(material.data(), material.size());
    while (!isValidPrivateKey(scalar))
        scalar = SecretBytes(keccak256(scalar));
    return scalar;
}


// ---- the sealed files of the chat's folder

// A file name of the folder: 32 random hex digits and the kind's ending. It says nothing of what
// the file holds, and it is bound into the seal, so one file cannot stand in for another.
QString newFileName(const char *ending)
{
    return bytesToHex(RandomSource::current().bytes(16)) + QLatin1String(ending);
}


// The most a sealed file may hold: an attachment of 1 MiB, or the stored form of its pieces
// (base64 and JSON around each), with room to spare.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
// The most one signed transaction of a send under way takes in its file: a box of 4140 bytes of
// data with its envelope, with room to spare.
constexpr qint64 kMaxTransactionBytes = 8 * 1024;

// Writes `parts` one after the other into `name` of `folder`, whole or not at all. False when it
// could not be written.
bool writeFile(const QString &folder, const QString &name, std::initializer_list<ByteView> parts)
{
    if (!QDir().mkpath(folder))
        return false;
    QSaveFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const ByteView part : parts)
        file.write(reinterpret_cast<const char *>(part.data()), qint64(part.size()));
    return file.commit();
}

// Writes `plain` sealed under `key` (a fresh nonce, the name as associated data) into `name` of
// `folder`, whole or not at all. False when it could not be written.
bool writeSealedFile(const QString &folder, const QString &name, ByteView plain, ByteView key)
{
    const QByteArray aad = name.toUtf8();
    const Bytes nonce = RandomSource::current().bytes(12);
    const Bytes sealed = chat::aesGcmSeal(key, nonce, plain, asBytes(aad.toStdString()));
    return writeFile(folder, name, {nonce, sealed});
}

// The bytes of `name` in `folder` (a name of the folder's form, at most `most` bytes); none when
// it is missing or too large.
std::optional<QByteArray> readFolderFile(const QString &folder, const QString &name, qint64 most = kMaxFileBytes)
{
    if (!isFileName(name))
        return std::nullopt;
    QFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly) || file.size() > most)
        return std::nullopt;
    return file.readAll();
}

// The opened bytes of `name` in `folder`; none when it is missing, too large or does not open.
std::optional<SecretBytes> readSealedFile(const QString &folder, const QString &name, ByteView key,
                                          qint64 most = kMaxFileBytes)
{
    const std::optional<QByteArray> bytes = readFolderFile(folder, name, most);
    if (!bytes || bytes->size() < 12 + 16)
        return std::nullopt;
    const ByteView all(reinterpret_cast<const std::uint8_t *>(bytes->constData()), std::size_t(bytes->size()));
    const QByteArray aad = name.toUtf8();
    return chat::aesGcmOpen(key, all.first(12), all.subspan(12), asBytes(aad.toStdString()));
}

// What the worker needs to read or write the sealed state: the preferences store of the moment,
// the store key and the folder.
struct Vak {
    Preferences *prefs;
    SecretBytes key;
    QString folder;
};


// Stored before a conversation was held from one identity, an order's or the shop's messages
// stood in the conversation with their peer, marked with their number, and the whole conversation
// went on from the identity of its first such message that was the user's own or whose tag
// checked. They move to the conversation of their identity, with what the user sent there after
// that message (it left from that identity); the peer's read mark goes with them.
void orderConversationsApart(std::vector<ChatMessage> &messages, std::map<QString, std::int64_t> &readMarks,
                             const std::map<QString, ChatGroup> &groups)
{
    const auto apart = [&](const QString &peer) { return !groups.count(peer) && !gesprekIdentiteit(peer); };
    // For each such conversation: the identity it went on from, and from when.
    std::map<QString, std::pair<std::int64_t, std::int64_t>> wentOn;
    for (const ChatMessage &m : messages)
        if (m.ord && (m.mine || m.ok == true) && apart(m.peer) && !wentOn.count(m.peer))
            wentOn.emplace(m.peer, std::pair(*m.ord, m.at));
    for (ChatMessage &m : messages) {
        if (!apart(m.peer))
            continue;
        std::optional<std::int64_t> order = m.ord;
        const auto went = wentOn.find(m.peer);
        if (!order && m.mine && went != wentOn.end() && m.at >= went->second.second)
            order = went->second.first;
        if (!order)
            continue;
        const QString moved = gesprekVan(m.peer, order);
        if (const auto mark = readMarks.find(m.peer); mark != readMarks.end()) {
            const std::int64_t seen = mark->second;
            readMarks.try_emplace(moved, seen);
        }
        m.peer = moved;
        m.ord = order;
    }
}


// Writes `text` (sealed under `storeKey` when `seal`) under `key`, or under the first free
// "key_2", "key_3", … when `key` holds something else (readable or not): a kept copy is never
// overwritten, and the same copy is not kept twice. A copy is the same when it holds the same
// text, sealed or not: each sealing draws a fresh nonce, so the sealed texts of one copy differ.
// Waits until it is on disk (PreferencesError otherwise): only then may anything take the place
// of what it keeps.
void keepUnder(Preferences &prefs, const QString &key, const QString &text, bool seal, ByteView storeKey)
{
    const auto same = [&](const QString &name) {
        const std::optional<QString> kept = prefs.getString(name);
        if (!kept)
            return false;
        if (*kept == text)
            return true;
        try {
            return seal && openMetSleutel(*kept, storeKey) == text;
        } catch (const std::exception &) {
            return false;
        }
    };
    QString name = key;
    for (int n = 2; prefs.stored(name); ++n) {
        if (same(name))
            return;
        name = key + QLatin1Char('_') + QString::number(n);
    }
    prefs.write(name, Preferences::Value(seal ? verzegelMetSleutel(text, storeKey) : text)).waitForFinished();
}

// What a stored value holds once opened: the JSON and whether it was stored in the clear.
struct Opened {
    Json value;
    bool plain = false;
};

// A copy of the stored text of `key` under the backup key, sealed when it was plain. An entry
// that does not read as a value at all (a damaged tag) is kept as it is stored, sealed.
void keepUnreadable(Preferences &prefs, const QString &key, ByteView storeKey)
{
    const auto value = prefs.read(key);
    if (!value) {
        if (const auto damaged = prefs.stored(key))
            keepUnder(prefs, key + ChatBook::kBackupSuffix, *damaged, true, storeKey);
        return;
    }
    QString text;
    bool plain = true;
    if (const auto *list = std::get_if<QStringList>(&*value)) {
        Json array = Json::array();
        for (const QString &s : *list)
            array.push_back(s.toStdString());
        text = QString::fromStdString(array.dump());
    } else if (const auto *string = std::get_if<QString>(&*value)) {
        text = *string;
        plain = leesJsonBegrensd(string->toStdString()).is_structured();
    } else if (const auto *flag = std::get_if<bool>(&*value)) {
        text = *flag ? QStringLiteral("true") : QStringLiteral("false");
    } else {
        text = QString::number(std::get<std::int64_t>(*value));
    }
    // A copy kept in the clear would undo the sealing: what was plain is sealed on its way there.
    keepUnder(prefs, key + ChatBook::kBackupSuffix, text, plain, storeKey);
}

Preferences::Change sealedChange(const QString &key, std::string plain, ByteView storeKey)
{
    Preferences::Change change{key, Preferences::Value(verzegelMetSleutel(QString::fromStdString(plain), storeKey))};
    wipe(plain.data(), plain.size());
    return change;
}


// The signed transactions of a send as its file holds them: each one's length (4 bytes,
// big-endian) and bytes, in order.
Bytes transactionsBytes(const QStringList &raws)
{
    Bytes out;
    for (const QString &raw : raws) {
        const Bytes bytes = hexToBytes(withoutHexPrefix(raw).toString());
        const auto n = std::uint32_t(bytes.size());
        for (const int shift : {24, 16, 8, 0})
            out.push_back(std::uint8_t(n >> shift));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// None unless the bytes hold exactly `count` transactions of that form.
std::optional<QStringList> transactionsOf(ByteView bytes, std::size_t count)
{
    QStringList raws;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 4)
            return std::nullopt;
        std::uint32_t n = 0;
        for (int i = 0; i < 4; ++i)
            n = (n << 8) | bytes[at + std::size_t(i)];
        at += 4;
        if (n == 0 || n > kMaxTransactionBytes || bytes.size() - at < n)
            return std::nullopt;
        raws << QStringLiteral("0x") + bytesToHex(bytes.subspan(at, n));
        at += n;
    }
    if (std::size_t(raws.size()) != count)
        return std::nullopt;
    return raws;
}

// Writes a new file of transactions (sealed), or throws PreferencesError.
void writeTransactions(const QString &folder, const QString &name, const QStringList &raws, ByteView key)
{
    Bytes plain = transactionsBytes(raws);
    const bool written = writeSealedFile(folder, name, plain, key);
    wipe(plain.data(), plain.size());
    if (!written)
        throw PreferencesError(QStringLiteral("the transactions could not be written to ") + folder);
}


// The user's own message of a send that went out, or of an attachment that did not (no hash, or
// not every piece: failed, so that no receipt makes it delivered).
ChatMessage eigenBerichtVan(const ChatPost &p)
{
    ChatMessage m;
    m.peer = p.conversation;
    m.at = p.at;
    m.mine = true;
    if (!p.attachment) {
        m.id = p.hash;
        m.text = p.text;
        m.hash = p.hash;
        return m;
    }
    m.id = QStringLiteral("att-") + p.attachment->id;
    m.text = p.attachment->name;
    if (p.allPieces && !p.hash.isEmpty())
        m.hash = p.hash;
    else
        m.receiptOk = false;
    m.att = std::make_shared<const Attachment>(*p.attachment);
    return m;
}

// The entries of a wallet's post key, opened with its post box's scalar; `files` gets the boxes
// of the attachments taken. False when an entry did not read.
bool readPost(const Preferences &prefs, const QString &key, const Vak &vak, std::vector<ChatPost> &out,
              QStringList &files)
{
    const auto value = prefs.read(key);
    const auto *boxes = value ? std::get_if<QStringList>(&*value) : nullptr;
    if (!boxes)
        return !prefs.stored(key);
    const SecretBytes scalar = postScalar(vak.key);
    const auto opened = [&](ByteView box) -> std::optional<SecretBytes> {
        return chat::openWith(scalar, box, kPostDomain);
    };
    // An attachment's bytes are in a box of their own in the folder.
    const ChatFileOpener openBox = [&](const QString &name) -> std::optional<SecretBytes> {
        const std::optional<QByteArray> sealed = readFolderFile(vak.folder, name);
        return sealed ? opened(asBytes(sealed->toStdString())) : std::nullopt;
    };
    bool whole = true;
    for (const QString &entry : *boxes) {
        try {
            const QByteArray box = QByteArray::fromBase64(entry.toLatin1());
            const auto plain = opened(asBytes(box.toStdString()));
            if (!plain)
                throw BadRecord{};
            const Json r = leesJsonBegrensd(std::string_view(reinterpret_cast<const char *>(plain->data()), plain->size()));
            QString file;
            ChatPost p = postOf(r, openBox, file);
            if (!file.isEmpty())
                files << file;
            out.push_back(std::move(p));
        } catch (const BadRecord &) {
            whole = false;
        } catch (const std::exception &) {
            whole = false;
        }
    }
    return whole;
}

} // namespace

// ---- what the worker reads at an unlock

struct ChatBook::Gelezen {
    std::vector<ChatMessage> messages;
    std::map<QString, QString> peers;
    std::map<QString, std::int64_t> readMarks;
    std::map<QString, ChatGroup> groups;
    std::map<QString, Assembling> assembling;
    std::map<QString, QString> assemblingBestand;
    QSet<QString> seen;
    QSet<QString> verlaten;
    std::map<QString, Ratchet> ratchets;
    std::vector<ChatOnverzondenTekst> onverzonden;
    std::int64_t scannedTo = 0;
    QString scanKeten;
    std::map<QString, ChatOnderweg> onderweg;
    // What sends left in this wallet's post box, and the boxes of its attachments; whether its
    // post key was there; whether the key that served every wallet held texts of this one.
    std::vector<ChatPost> post;
    QStringList postBestanden;
    bool postGelezen = false;
    bool oudeOnverzonden = false;
    // Keys found in the clear (written again sealed, once), and older forms to write anew.
    std::vector<QString> plainKeys;
    // Keys that did not read whole, kept under their backup keys.
    QStringList onleesbaar;
    bool inlineAttachments = false;
    bool inlineAssemblies = false;

    // Reads every key; runs in the worker.
    static Gelezen lees(const Vak &vak);
};

ChatBook::Gelezen ChatBook::Gelezen::lees(const Vak &vak)
{
    Preferences &prefs = *vak.prefs;
    Gelezen out;
    const ChatFileOpener openFile = [&](const QString &name) { return readSealedFile(vak.folder, name, vak.key); };

    // Kept aside before anything can overwrite it, and named for the screen.
    auto unreadable = [&](const QString &key) {
        keepUnreadable(prefs, key, vak.key);
        if (!out.onleesbaar.contains(key))
            out.onleesbaar.append(key);
    };

    // The value of one key: none when it is missing or does not open (then it is kept aside). An
    // entry that is there but does not read as a value is unreadable, not missing.
    auto openKey = [&](const QString &key, bool list) -> std::optional<Opened> {
        const auto value = prefs.read(key);
        if (!value) {
            if (prefs.stored(key))
                unreadable(key);
            return std::nullopt;
        }
        if (const auto *strings = std::get_if<QStringList>(&*value)) {
            if (!list) {
                unreadable(key);
                return std::nullopt;
            }
            Json array = Json::array();
            for (const QString &s : *strings)
                array.push_back(s.toStdString());
            return Opened{std::move(array), true};
        }
        const auto *text = std::get_if<QString>(&*value);
        if (!text) {
            unreadable(key);
            return std::nullopt;
        }
        // The older form of the object keys: JSON in the clear.
        Json plain = leesJsonBegrensd(text->toStdString());
        if (!list && plain.is_object())
            return Opened{std::move(plain), true};
        try {
            const QString opened = openMetSleutel(*text, vak.key);
            Json json = leesJsonBegrensd(opened.toStdString());
            if (list ? json.is_array() : json.is_object())
                return Opened{std::move(json), false};
        } catch (const std::exception &) {
        }
        unreadable(key);
        return std::nullopt;
    };

    // Reads the entries of one key one by one; a record that does not read is passed over, and
    // the whole stored value is kept aside before it can be overwritten.
    auto eachOf = [&](const QString &key, bool list, auto &&take) {
        auto opened = openKey(key, list);
        if (!opened)
            return;
        bool complete = true;
        if (list) {
            for (const Json &element : opened->value) {
                try {
                    take(QString(), element, complete);
                } catch (const BadRecord &) {
                    complete = false;
                }
            }
        } else {
            for (auto it = opened->value.begin(); it != opened->value.end(); ++it) {
                try {
                    take(QString::fromStdString(it.key()), it.value(), complete);
                } catch (const BadRecord &) {
                    complete = false;
                }
            }
        }
        if (!complete)
            unreadable(key);
        if (opened->plain)
            out.plainKeys.push_back(key);
    };

    eachOf(kReadKey, false, [&](const QString &key, const Json &v, bool &) {
        const auto n = heelGetalVan(v);
        if (!n)
            throw BadRecord{};
        out.readMarks[key] = *n;
    });
    eachOf(kRatchetsKey, false, [&](const QString &key, const Json &v, bool &) {
        auto ratchet = Ratchet::decode(asText(&v));
        if (!ratchet)
            throw BadRecord{};
        out.ratchets.insert_or_assign(key, std::move(*ratchet));
    });
    eachOf(kGroupsKey, false, [&](const QString &key, const Json &v, bool &) {
        auto group = ChatGroup::fromJson(v);
        // A group under an id of another form (a contact's chat id above all) would take that
        // conversation over: it is kept aside, not used.
        if (!group || !isGroupId(key))
            throw BadRecord{};
        out.groups[key] = std::move(*group);
    });
    eachOf(kPeersKey, false, [&](const QString &key, const Json &v, bool &) { out.peers[key] = asText(&v); });
    eachOf(kSeenKey, true, [&](const QString &, const Json &v, bool &) {
        if (!v.is_string())
            throw BadRecord{};
        out.seen.insert(QString::fromStdString(v.get<std::string>()));
    });
    eachOf(kSentKey, true, [&](const QString &, const Json &v, bool &complete) {
        out.messages.push_back(sentOf(recordOf(v), complete, openFile, out.inlineAttachments));
    });
    eachOf(kReceivedKey, true, [&](const QString &, const Json &v, bool &complete) {
        out.messages.push_back(receivedOf(recordOf(v), complete, openFile, out.inlineAttachments));
    });
    eachOf(kAssemblingKey, false, [&](const QString &key, const Json &v, bool &) {
        if (!v.is_object())
            throw BadRecord{};
        std::optional<Assembling> assembly;
        if (const Json *file = member(v, "f")) {
            const QString name = asText(file);
            if (const auto opened = readSealedFile(vak.folder, name, vak.key)) {
                const std::string_view text(reinterpret_cast<const char *>(opened->data()), opened->size());
                assembly = Assembling::fromJson(leesJsonBegrensd(text));
            }
            if (assembly)
                out.assemblingBestand[key] = name;
        } else {
            assembly = Assembling::fromJson(v.value("a", Json()));
            out.inlineAssemblies = out.inlineAssemblies || assembly.has_value();
        }
        if (!assembly)
            throw BadRecord{};
        out.assembling.insert_or_assign(key, std::move(*assembly));
    });
    eachOf(kLeftKey, true, [&](const QString &, const Json &v, bool &) {
        if (!v.is_string())
            throw BadRecord{};
        out.verlaten.insert(QString::fromStdString(v.get<std::string>()));
    });
    eachOf(kOnderwegKey, false, [&](const QString &key, const Json &v, bool &) {
        ChatOnderweg send = onderwegOf(v);
        if (send.id != key)
            throw BadRecord{};
        out.onderweg.insert_or_assign(key, std::move(send));
    });
    const QString eigenaar = eigenaarVan(vak.key);
    // The key that served every wallet: taken only when it opens for this one (another wallet's
    // texts stay where they are, for that wallet), and then before this wallet's own.
    if (const std::optional<QString> shared = prefs.getString(kUnsentKey)) {
        std::optional<Json> list;
        try {
            list = leesJsonBegrensd(openMetSleutel(*shared, vak.key).toStdString());
        } catch (const std::exception &) {
        }
        if (list && list->is_array()) {
            out.oudeOnverzonden = true;
            bool whole = true;
            for (const Json &v : *list) {
                try {
                    out.onverzonden.push_back(unsentOf(v));
                } catch (const BadRecord &) {
                    whole = false;
                }
            }
            if (!whole)
                unreadable(kUnsentKey);
        }
    }
    eachOf(unsentKeyOf(eigenaar), true,
           [&](const QString &, const Json &v, bool &) { out.onverzonden.push_back(unsentOf(v)); });
    // How far the scan read for this wallet; only in its sealed form (a height found in the clear
    // would let anyone who can write the settings skip messages).
    if (auto scanned = openKey(scannedKeyOf(eigenaar), false); scanned && !scanned->plain) {
        const Json *tot = member(scanned->value, "tot");
        const std::optional<std::int64_t> height = tot ? heelGetalVan(*tot) : std::nullopt;
        if (height && *height >= 0) {
            out.scannedTo = *height;
            out.scanKeten = asText(member(scanned->value, "keten"));
        } else {
            unreadable(scannedKeyOf(eigenaar));
        }
    }
    const QString postKey = postKeyOf(eigenaar);
    out.postGelezen = prefs.stored(postKey).has_value();
    if (!readPost(prefs, postKey, vak, out.post, out.postBestanden))
        unreadable(postKey);
    // A peer's file stored under the file's id alone ("att-" + file id) takes the id of its
    // sender and identity; an attachment row that is still arriving shows its progress again (its
    // pieces are kept under the same sender, identity and file id).
    for (ChatMessage &m : out.messages) {
        if (m.mine || !m.id.startsWith(QLatin1String("att-")))
            continue;
        const QString from = m.from.value_or(QString());
        const std::optional<std::int64_t> to = gesprekIdentiteit(m.peer);
        if (!m.id.startsWith(peerFileId(from, to, QString())))
            m.id = peerFileId(from, to, m.id.mid(4));
        if (m.att)
            continue;
        const auto it = out.assembling.find(m.id.mid(4));
        if (it != out.assembling.end())
            m.progress = it->second.progress();
    }
    orderConversationsApart(out.messages, out.readMarks, out.groups);
    return out;
}

// ---- records

bool ChatMessage::operator==(const ChatMessage &o) const
{
    const bool sameAtt = (!att && !o.att) || (att && o.att && *att == *o.att);
    return ord == o.ord && id == o.id && text == o.text && peer == o.peer && at == o.at && b == o.b && mine == o.mine
           && from == o.from && ok == o.ok && bewijs == o.bewijs && hash == o.hash && receiptOk == o.receiptOk && sameAtt
           && progress == o.progress;
}

bool nietVerzonden(const ChatMessage &m)
{
    return m.mine && m.att && !m.hash && !m.progress;
}

bool isGroupId(const QString &id)
{
    static const QRegularExpression form(QStringLiteral("^g[0-9a-f]{32}$"));
    return form.match(id).hasMatch();
}


// ---- the store

ChatBook::ChatBook(std::shared_ptr<ApiService> api, QObject *parent)
    : QObject(parent)
    , _api(std::move(api))
    , _map(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/chat"))
{
    _werker.setMaxThreadCount(1);
    _werker.setExpiryTimeout(-1);
}

ChatBook::~ChatBook()
{
    _werker.waitForDone();
}

QCoro::Task<void> ChatBook::load()
{
    // Marked at the start, so a call while the first one runs does not read the state again.
    if (_loaded)
        co_return;
    _loaded = true;
    QPointer<ChatBook> self(this);
    auto reading = gelezen();
    co_await std::move(reading);
    if (self)
        Q_EMIT changed();
}

void ChatBook::ontgrendel(ByteView seed)
{
    Bytes material = concat({asBytes(kStoreDomain), seed});
    SecretBytes key(keccak256(material));
    wipe(material.data(), material.size());
    if (_key && *_key == key && (_stateRead || _leest))
        return;
    // Another wallet's store: what belongs to the one open now is said while its key is held.
    if (_key) {
        Q_EMIT sluitAf();
        _saveScanned();
    }
    _forget();
    ++_epoch;
    _eigenaar = eigenaarVan(key);
    // Its post box stays known after the lock: a send that goes out meanwhile is kept for it there.
    _postbussen.insert_or_assign(_eigenaar, chat::publicOf(postScalar(key)));
    _key = std::move(key);
    _stateRead = false;
    _leesAlles();
}

void ChatBook::vergrendel()
{
    if (!_key)
        return;
    Q_EMIT sluitAf();
    _saveScanned();
    _key.reset();
    _eigenaar.clear();
    _leest = false;
    _stateRead = false;
    _forget();
    ++_epoch;
    Q_EMIT changed();
}

QCoro::Task<void> ChatBook::gelezen()
{
    if (!_lezen)
        co_return;
    QFuture<void> reading = *_lezen;
    co_await reading;
}

QCoro::Task<void> ChatBook::geschreven()
{
    QFuture<void> done = QtConcurrent::run(&_werker, [] {});
    co_await done;
    // The worker has handed its last writes to the preferences store; they are on disk (or
    // failed) once it has written.
    QFuture<void> written = Preferences::current().written();
    co_await written;
}

void ChatBook::_forget()
{
    _messages.clear();
    _reindex();
    ++_namesVersion;
    _peers.clear();
    _readMarks.clear();
    _groups.clear();
    _assembling.clear();
    _assemblingBestand.clear();
    _assemblingGewijzigd.clear();
    _seen.clear();
    _verlaten.clear();
    _ratchets.clear();
    _onverzonden.clear();
    _onderweg.clear();
    ++_onderwegStand;
    _onderwegSchrijft.reset();
    _onderwegOpnieuw = false;
    _onderwegMee = false;
    _onleesbaar.clear();
    _scannedTo = 0;
    _scannedBewaard = 0;
    _scanKeten.clear();
    _ketenNagekeken = false;
    _scanFout.reset();
}

void ChatBook::_requireOpen() const
{
    if (!open())
        throw VaultException(QStringLiteral("the wallet is locked"));
}

QString ChatBook::nietBewaard(const QString &reason)
{
    return QStringLiteral("could not save the chat on this device: ") + reason;
}

void ChatBook::_zetSchrijfFout(const QStringList &keys, std::optional<QString> fout)
{
    bool any = false;
    for (const QString &key : keys) {
        if (fout) {
            _fouten.insert_or_assign(key, std::make_pair(++_foutTeller, *fout));
            any = true;
        } else {
            any = _fouten.erase(key) > 0 || any;
        }
    }
    // A write that went through where nothing had failed changes nothing that is said.
    if (!any)
        return;
    // The newest failure that still stands is the one said.
    std::optional<QString> said;
    std::uint64_t newest = 0;
    for (const auto &[key, failure] : _fouten) {
        if (failure.first >= newest) {
            newest = failure.first;
            said = failure.second;
        }
    }
    ++_schrijfStand;
    _schrijfFout = std::move(said);
    Q_EMIT changed();
}

bool ChatBook::bewaard(const ChatMessage &m) const
{
    if (!_fouten.count(kSentKey) && !_fouten.count(kReceivedKey))
        return true;
    return _opSchijf.contains(m.id);
}

QFuture<void> ChatBook::_schrijf(QStringList keys, std::function<QFuture<void>()> job,
                                 std::function<void(ChatBook &)> opSchijf)
{
    auto klaar = std::make_shared<QPromise<void>>();
    klaar->start();
    QFuture<void> uitkomst = klaar->future();
    // Said on the UI thread, for the keys this write holds; a store that is gone by then takes
    // nothing, and one locked or unlocked again meanwhile takes only what its disk now holds.
    auto meld = [self = QPointer<ChatBook>(this), keys = std::move(keys), opSchijf = std::move(opSchijf),
                 epoch = _epoch](std::optional<QString> fout) {
        QMetaObject::invokeMethod(
            self.data(), [self, keys, opSchijf, epoch, fout = std::move(fout)] {
                if (!self)
                    return;
                if (!fout && opSchijf && self->_epoch == epoch)
                    opSchijf(*self);
                self->_zetSchrijfFout(keys, fout);
            },
            Qt::QueuedConnection);
    };
    // The worker waits for the write itself. A continuation hooked on with then() while the
    // preferences' writer thread finishes the write runs twice in Qt 6.4 (once at the hook, once
    // by the writer), and the second run crashed the writer thread.
    _werker.start([job = std::move(job), klaar, meld] {
        try {
            QFuture<void> write = job();
            write.waitForFinished();
            meld(std::nullopt);
        } catch (const PreferencesError &error) {
            meld(nietBewaard(error.text()));
            klaar->setException(std::current_exception());
        } catch (...) {
            klaar->setException(std::current_exception());
        }
        klaar->finish();
    });
    return uitkomst;
}

void ChatBook::_leesAlles()
{
    _leest = true;
    auto klaar = std::make_shared<QPromise<void>>();
    klaar->start();
    _lezen.emplace(klaar->future());
    Vak vak{&Preferences::current(), *_key, _map};
    // A value that did not read is kept aside (and that write waited for) before the state is in;
    // when it cannot be kept, nothing is taken in and nothing written.
    auto promise = std::make_shared<QPromise<std::shared_ptr<Gelezen>>>();
    promise->start();
    QFuture<std::shared_ptr<Gelezen>> lezen = promise->future();
    _werker.start([vak = std::move(vak), promise] {
        try {
            promise->addResult(std::make_shared<Gelezen>(Gelezen::lees(vak)));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    startDetached(_wachtOpGelezen(std::move(lezen), _epoch, std::move(klaar)));
}

QCoro::Task<> ChatBook::_wachtOpGelezen(QFuture<std::shared_ptr<Gelezen>> lezen, std::uint64_t epoch,
                                        std::shared_ptr<QPromise<void>> klaar)
{
    QPointer<ChatBook> self(this);
    std::shared_ptr<Gelezen> gelezen;
    std::optional<QString> fout;
    try {
        gelezen = co_await lezen;
    } catch (const PreferencesError &error) {
        // What did not read could not be kept aside: the store stays closed, so that nothing
        // overwrites it.
        fout = nietBewaard(error.text());
    } catch (...) {
        // Nothing read: the store stays closed, as a store whose keys do not open does.
    }
    if (self && fout)
        _zetSchrijfFout({QString()}, fout);
    // A lock or another unlock meanwhile: what was read belongs to no one now.
    if (self && _epoch == epoch) {
        _leest = false;
        if (gelezen)
            _zetGelezen(*gelezen);
    }
    klaar->finish();
}

void ChatBook::_zetGelezen(Gelezen &gelezen)
{
    _messages = std::move(gelezen.messages);
    // What is on disk now; a reading that could not keep aside what did not read is no longer said.
    _opSchijf.clear();
    for (const ChatMessage &m : _messages)
        _opSchijf.insert(m.id);
    if (_fouten.count(QString()))
        _zetSchrijfFout({QString()}, std::nullopt);
    _onleesbaar = std::move(gelezen.onleesbaar);
    _peers = std::move(gelezen.peers);
    _readMarks = std::move(gelezen.readMarks);
    _reindex();
    ++_namesVersion;
    _groups = std::move(gelezen.groups);
    _assembling = std::move(gelezen.assembling);
    _assemblingBestand = std::move(gelezen.assemblingBestand);
    _seen = std::move(gelezen.seen);
    _verlaten = std::move(gelezen.verlaten);
    for (auto &[key, ratchet] : gelezen.ratchets)
        _ratchets.insert_or_assign(key, std::move(ratchet));
    _onverzonden = std::move(gelezen.onverzonden);
    // The height goes with the seen list it was written after: without that list the scan reads
    // from block 0 again, and passes over nothing it cannot tell apart.
    if (!_onleesbaar.contains(kSeenKey)) {
        _scannedTo = gelezen.scannedTo;
        _scannedBewaard = gelezen.scannedTo;
        _scanKeten = gelezen.scanKeten;
    }
    _onderweg = std::move(gelezen.onderweg);
    ++_onderwegStand;
    _stateRead = true;

    // What sends left for this wallet while its store was closed: recorded now, once, with the
    // texts that did not go; the post key (and the key that served every wallet) go in the same
    // write, the boxes of its attachments after it.
    bool postBericht = false;
    QStringList onderwegPost;
    for (ChatPost &p : gelezen.post) {
        if (p.unsent) {
            _onverzonden.push_back(std::move(*p.unsent));
            continue;
        }
        if (p.onderweg) {
            // What went of a send the store holds (each is on disk before anything of it leaves):
            // it stays gone, whichever says so.
            const auto here = _onderweg.find(p.onderweg->id);
            if (here != _onderweg.end() && here->second.weg.size() == p.onderweg->weg.size()) {
                for (std::size_t i = 0; i < here->second.weg.size(); ++i)
                    here->second.weg[i] = here->second.weg[i] || p.onderweg->weg[i];
                here->second.geboekt = here->second.geboekt || p.onderweg->geboekt;
                onderwegPost << here->first;
            }
            continue;
        }
        postBericht = _eigenBericht(eigenBerichtVan(p)) || postBericht;
    }
    const QStringList klaar = _onderwegKlaar(onderwegPost);
    Preferences::Changes mee;
    if (gelezen.postGelezen)
        mee.push_back({postKeyOf(_eigenaar), std::nullopt});
    if (gelezen.oudeOnverzonden)
        mee.push_back({kUnsentKey, std::nullopt});
    if (!mee.empty()) {
        mee.push_back(sealedChange(unsentKeyOf(_eigenaar), unsentText(_onverzonden), *_key));
        if (!onderwegPost.isEmpty())
            _onderwegMee = true;
        if (postBericht || !gelezen.postBestanden.isEmpty() || !onderwegPost.isEmpty())
            _saveMessages(gelezen.postBestanden + klaar, std::move(mee));
        else
            _schrijf({kUnsentKey}, [prefs = &Preferences::current(), mee = std::move(mee)] { return prefs->apply(mee); });
    }

    // Values found in the clear are written again sealed, once; attachments and assemblies held
    // in the older form move to files of their own.
    const auto &plain = gelezen.plainKeys;
    const auto was = [&](const QString &key) { return std::find(plain.begin(), plain.end(), key) != plain.end(); };
    if (was(kSentKey) || was(kReceivedKey) || gelezen.inlineAttachments)
        _saveMessages();
    if (was(kReadKey))
        _saveReadMarks();
    if (was(kRatchetsKey))
        saveRatchets();
    if (was(kGroupsKey))
        _saveGroups();
    if (was(kPeersKey))
        _savePeers();
    if (was(kSeenKey))
        _saveSeen();
    if (was(kAssemblingKey) || gelezen.inlineAssemblies) {
        for (const auto &entry : _assembling)
            _assemblingGewijzigd.insert(entry.first);
        _saveAssembling();
    }
    Q_EMIT changed();
}

// ---- writes

QFuture<void> ChatBook::_writeSealed(const QString &key, std::function<std::string()> plain)
{
    _requireOpen();
    return _schrijf({key}, [prefs = &Preferences::current(), key, storeKey = *_key, plain = std::move(plain)] {
        return prefs->apply({sealedChange(key, plain(), storeKey)});
    });
}

QFuture<void> ChatBook::_saveMessages(QStringList weg, Preferences::Changes mee,
                                      std::optional<std::pair<QString, QStringList>> nieuw)
{
    _requireOpen();
    // The sends under way go in the same write when they changed with the messages.
    if (std::exchange(_onderwegMee, false))
        mee.push_back(_onderwegChange());
    // Each attachment gets its file's name now; the worker writes the files that are not there yet.
    for (ChatMessage &m : _messages)
        if (m.att && m.attBestand.isEmpty())
            m.attBestand = newFileName(".att");
    // The messages this write holds, taken as on disk once it is.
    auto ids = std::make_shared<QSet<QString>>();
    ids->reserve(qsizetype(_messages.size()));
    for (const ChatMessage &m : _messages)
        ids->insert(m.id);
    const auto opSchijf = [ids](ChatBook &book) { book._opSchijf = *ids; };
    return _schrijf({kSentKey, kReceivedKey}, [vak = Vak{&Preferences::current(), *_key, _map}, messages = _messages,
                                               weg = std::move(weg), mee = std::move(mee), nieuw = std::move(nieuw)] {
        // Before anything names it.
        if (nieuw)
            writeTransactions(vak.folder, nieuw->first, nieuw->second, vak.key);
        Json sent = Json::array();
        Json received = Json::array();
        for (const ChatMessage &m : messages) {
            bool inFile = false;
            if (m.att) {
                inFile = QFile::exists(vak.folder + QLatin1Char('/') + m.attBestand)
                    || writeSealedFile(vak.folder, m.attBestand, m.att->bytes, vak.key);
            }
            (m.mine ? sent : received).push_back(recordOf(m, inFile));
        }
        Preferences::Changes changes = mee;
        changes.push_back(sealedChange(kSentKey, sent.dump(), vak.key));
        changes.push_back(sealedChange(kReceivedKey, received.dump(), vak.key));
        QFuture<void> write = vak.prefs->apply(std::move(changes));
        // Only once no record on disk names them.
        if (!weg.isEmpty() && !Preferences::failureOf(write))
            for (const QString &name : weg)
                if (isFileName(name))
                    QFile::remove(vak.folder + QLatin1Char('/') + name);
        return write;
    }, opSchijf);
}

void ChatBook::_saveGroups()
{
    _writeSealed(kGroupsKey, [groups = _groups] {
        Json map = Json::object();
        for (const auto &[id, group] : groups)
            map[id.toStdString()] = group.toJson();
        return map.dump();
    });
}

void ChatBook::_saveLeft()
{
    _writeSealed(kLeftKey, [left = _verlaten] {
        QStringList ids(left.begin(), left.end());
        ids.sort();
        Json list = Json::array();
        for (const QString &id : ids)
            list.push_back(id.toStdString());
        return list.dump();
    });
}

void ChatBook::_savePeers()
{
    _writeSealed(kPeersKey, [peers = _peers] {
        Json map = Json::object();
        for (const auto &[id, name] : peers)
            map[id.toStdString()] = name.toStdString();
        return map.dump();
    });
}

void ChatBook::_saveReadMarks()
{
    _writeSealed(kReadKey, [marks = _readMarks] {
        Json map = Json::object();
        for (const auto &[id, at] : marks)
            map[id.toStdString()] = at;
        return map.dump();
    });
}

void ChatBook::_saveSeen()
{
    // The seen list grows with every log of the chain: sorted and written out in the worker.
    _writeSealed(kSeenKey, [seen = _seen] {
        QStringList ids(seen.begin(), seen.end());
        ids.sort();
        Json list = Json::array();
        for (const QString &id : ids)
            list.push_back(id.toStdString());
        return list.dump();
    });
}

void ChatBook::_saveAssembling()
{
    _requireOpen();
    // The assemblies that changed go to their files (a new name for a new one); the key names
    // every file; files of assemblies that are gone are removed after.
    std::vector<std::pair<QString, Assembling>> changed;
    for (const QString &key : _assemblingGewijzigd) {
        const auto it = _assembling.find(key);
        if (it == _assembling.end())
            continue;
        QString &name = _assemblingBestand[key];
        if (name.isEmpty())
            name = newFileName(".part");
        changed.emplace_back(name, it->second);
    }
    _assemblingGewijzigd.clear();
    QStringList weg;
    for (auto it = _assemblingBestand.begin(); it != _assemblingBestand.end();) {
        if (_assembling.count(it->first)) {
            ++it;
        } else {
            weg << it->second;
            it = _assemblingBestand.erase(it);
        }
    }
    _schrijf({kAssemblingKey}, [vak = Vak{&Preferences::current(), *_key, _map}, changed = std::move(changed), names = _assemblingBestand,
              weg = std::move(weg)] {
        std::set<QString> failed;
        for (const auto &[name, assembly] : changed) {
            std::string text = assembly.toJson().dump();
            if (!writeSealedFile(vak.folder, name, asBytes(text), vak.key))
                failed.insert(name);
            wipe(text.data(), text.size());
        }
        Json map = Json::object();
        for (const auto &[key, name] : names) {
            // One whose first file could not be written is named once it has been.
            if (failed.count(name) && !QFile::exists(vak.folder + QLatin1Char('/') + name))
                continue;
            map[key.toStdString()] = Json{{"f", name.toStdString()}};
        }
        QFuture<void> write = vak.prefs->apply({sealedChange(kAssemblingKey, map.dump(), vak.key)});
        if (!weg.isEmpty() && !Preferences::failureOf(write))
            for (const QString &name : weg)
                if (isFileName(name))
                    QFile::remove(vak.folder + QLatin1Char('/') + name);
        return write;
    });
}

QFuture<void> ChatBook::saveRatchets()
{
    return _writeSealed(kRatchetsKey, [ratchets = _ratchets] {
        Json map = Json::object();
        for (const auto &[key, ratchet] : ratchets)
            map[key.toStdString()] = ratchet.encode().toStdString();
        return map.dump();
    });
}

QString ChatBook::unsentKeyOf(const QString &eigenaar)
{
    return kUnsentKey + QLatin1Char('_') + eigenaar.left(16);
}

QString ChatBook::postKeyOf(const QString &eigenaar)
{
    return kPostKey + QLatin1Char('_') + eigenaar.left(16);
}

QString ChatBook::scannedKeyOf(const QString &eigenaar)
{
    return kScannedKey + QLatin1Char('_') + eigenaar.left(16);
}

void ChatBook::_saveScanned()
{
    if (!open() || _scannedTo == _scannedBewaard)
        return;
    _scannedBewaard = _scannedTo;
    Json kept = Json::object();
    kept["tot"] = _scannedTo;
    kept["keten"] = _scanKeten.toStdString();
    _writeSealed(scannedKeyOf(_eigenaar), [text = kept.dump()] { return text; });
}

QFuture<void> ChatBook::bewaarOnverzonden(std::vector<ChatOnverzondenTekst> texts)
{
    return _writeSealed(unsentKeyOf(_eigenaar), [texts = std::move(texts)] { return unsentText(texts); });
}

std::vector<ChatOnverzondenTekst> ChatBook::neemOnverzonden()
{
    return std::exchange(_onverzonden, {});
}

bool ChatBook::heeftPostbus(const QString &eigenaar) const
{
    return _postbussen.count(eigenaar) > 0;
}

QFuture<void> ChatBook::legInPostbus(const QString &eigenaar, ChatPost post)
{
    const auto box = _postbussen.find(eigenaar);
    if (box == _postbussen.end())
        return Preferences::failed(std::make_exception_ptr(PreferencesError(QStringLiteral("no post box for that wallet"))));
    // Said to no key of the open store: the post box is another wallet's.
    return _schrijf({}, [prefs = &Preferences::current(), folder = _map, publicKey = box->second,
                         key = postKeyOf(eigenaar), post = std::move(post)] {
        QString file;
        if (post.attachment) {
            file = newFileName(".post");
            const Bytes sealed = chat::sealTo(publicKey, post.attachment->bytes, kPostDomain);
            if (!writeFile(folder, file, {sealed}))
                throw PreferencesError(QStringLiteral("the attachment could not be written to ") + folder);
        }
        std::string plain = postRecord(post, file).dump();
        const Bytes box = chat::sealTo(publicKey, asBytes(plain), kPostDomain);
        wipe(plain.data(), plain.size());
        // Added to what is there; a value that is not such a list is kept aside first.
        QStringList boxes;
        if (const auto value = prefs->read(key); value && std::holds_alternative<QStringList>(*value))
            boxes = std::get<QStringList>(*value);
        else if (const auto stored = prefs->stored(key))
            keepUnder(*prefs, key + kBackupSuffix, *stored, false, {});
        boxes.append(QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(box.data()), qsizetype(box.size())).toBase64()));
        return prefs->apply({{key, Preferences::Value(boxes)}});
    });
}

QFuture<void> ChatBook::alleGeschreven()
{
    // Behind everything handed to the worker so far, then behind the writes it asked for.
    return QtConcurrent::run(&_werker, [prefs = &Preferences::current()] { prefs->written().waitForFinished(); });
}

// ---- sends under way

const ChatOnderweg *ChatBook::onderwegVan(const QString &id) const
{
    const auto it = _onderweg.find(id);
    return it == _onderweg.end() ? nullptr : &it->second;
}

Preferences::Change ChatBook::_onderwegChange() const
{
    Json map = Json::object();
    for (const auto &[id, send] : _onderweg)
        map[id.toStdString()] = onderwegRecord(send);
    return sealedChange(kOnderwegKey, map.dump(), *_key);
}

QFuture<void> ChatBook::_saveOnderweg(QStringList weg, std::optional<std::pair<QString, QStringList>> nieuw)
{
    _requireOpen();
    _onderwegOpnieuw = false;
    _onderwegMee = false;
    QFuture<void> write = _schrijf(
        {kOnderwegKey},
        [vak = Vak{&Preferences::current(), *_key, _map}, change = _onderwegChange(), weg = std::move(weg),
         nieuw = std::move(nieuw)] {
            // Before the key names it; the files of sends that ended once it no longer does.
            if (nieuw)
                writeTransactions(vak.folder, nieuw->first, nieuw->second, vak.key);
            QFuture<void> write = vak.prefs->apply({change});
            if (!weg.isEmpty() && !Preferences::failureOf(write))
                for (const QString &name : weg)
                    if (isFileName(name))
                        QFile::remove(vak.folder + QLatin1Char('/') + name);
            return write;
        },
        [](ChatBook &book) {
            // What changed while it was written goes in the next one.
            if (book._onderwegOpnieuw && book.open())
                book._saveOnderweg();
        });
    _onderwegSchrijft = write;
    return write;
}

QStringList ChatBook::_onderwegKlaar(const QStringList &ids)
{
    QStringList weg;
    for (const QString &id : ids) {
        const auto it = _onderweg.find(id);
        if (it == _onderweg.end() || !it->second.klaar())
            continue;
        if (it->second.isAttachment()) {
            // Every piece went: the message is sent, and its receipt can be asked.
            if (const auto found = _byId.constFind(id); found != _byId.cend()) {
                ChatMessage &m = _messages[*found];
                m.hash = it->second.eerste;
                m.receiptOk.reset();
                _indexChanged(*found);
            }
        }
        weg << it->second.bestand;
        _onderweg.erase(it);
        ++_onderwegStand;
        _onderwegMee = true;
    }
    return weg;
}

QFuture<void> ChatBook::beginOnderweg(ChatOnderweg send, QStringList raws, std::optional<Attachment> attachment)
{
    _requireOpen();
    QStringList weg;
    if (const ChatOnderweg *before = onderwegVan(send.id))
        weg << before->bestand;
    send.bestand = newFileName(".tx");
    send.weg.assign(std::size_t(raws.size()), false);
    std::pair<QString, QStringList> nieuw{send.bestand, std::move(raws)};
    const QString id = send.id;
    if (attachment) {
        // Its message stands in the conversation from now on, not sent until every piece went.
        const ChatPost post{.conversation = send.conversation, .attachment = std::move(attachment), .at = send.at,
                            .allPieces = false};
        _eigenBericht(eigenBerichtVan(post));
        send.geboekt = true;
    }
    _onderweg.insert_or_assign(id, std::move(send));
    ++_onderwegStand;
    _onderwegMee = true;
    QFuture<void> write = _onderweg.at(id).isAttachment() ? _saveMessages(std::move(weg), {}, std::move(nieuw))
                                                          : _saveOnderweg(std::move(weg), std::move(nieuw));
    Q_EMIT changed();
    return write;
}

void ChatBook::zetOnderweg(const ChatOnderweg &send, bool laatste)
{
    _requireOpen();
    const auto it = _onderweg.find(send.id);
    if (it == _onderweg.end() || it->second.weg.size() != send.weg.size())
        return;
    ChatOnderweg &here = it->second;
    for (std::size_t i = 0; i < here.weg.size(); ++i)
        here.weg[i] = here.weg[i] || send.weg[i];
    here.geboekt = here.geboekt || send.geboekt;
    if (here.klaar()) {
        const bool attachment = here.isAttachment();
        const QStringList weg = _onderwegKlaar({send.id});
        if (attachment)
            _saveMessages(weg);
        else
            _saveOnderweg(weg);
        Q_EMIT changed();
        return;
    }
    if (laatste) {
        ++_onderwegStand;
        _saveOnderweg();
        Q_EMIT changed();
        return;
    }
    // One write at a time while the transactions go; the one after it takes what came meanwhile.
    if (_onderwegSchrijft && !_onderwegSchrijft->isFinished()) {
        _onderwegOpnieuw = true;
        return;
    }
    _saveOnderweg();
}

void ChatBook::laatOnderwegGaan(const QString &id, bool bericht)
{
    _requireOpen();
    const auto it = _onderweg.find(id);
    if (it == _onderweg.end())
        return;
    QStringList weg{it->second.bestand};
    _onderweg.erase(it);
    ++_onderwegStand;
    _onderwegMee = true;
    if (bericht) {
        weg += _drop([&](const ChatMessage &m) { return m.mine && m.id == id; });
        _saveMessages(std::move(weg));
    } else {
        _saveOnderweg(std::move(weg));
    }
    Q_EMIT changed();
}

QFuture<QStringList> ChatBook::onderwegTransacties(const QString &id)
{
    auto promise = std::make_shared<QPromise<QStringList>>();
    promise->start();
    QFuture<QStringList> out = promise->future();
    const ChatOnderweg *send = open() ? onderwegVan(id) : nullptr;
    if (!send) {
        promise->setException(std::make_exception_ptr(PreferencesError(QStringLiteral("that send is not kept here"))));
        promise->finish();
        return out;
    }
    _werker.start([vak = Vak{&Preferences::current(), *_key, _map}, name = send->bestand, count = send->weg.size(), promise] {
        const qint64 most = qint64(count) * (kMaxTransactionBytes + 4) + 12 + 16;
        const std::optional<SecretBytes> opened = readSealedFile(vak.folder, name, vak.key, most);
        const std::optional<QStringList> raws =
            opened ? transactionsOf(ByteView(opened->data(), opened->size()), count) : std::nullopt;
        if (raws)
            promise->addResult(*raws);
        else
            promise->setException(std::make_exception_ptr(
                PreferencesError(QStringLiteral("the transactions of this send could not be read from ") + vak.folder)));
        promise->finish();
    });
    return out;
}

void ChatBook::remember(const QString &peer, const QString &text, std::int64_t at, const QString &hash,
                        std::optional<std::int64_t> bestelling)
{
    _requireOpen();
    ChatMessage m;
    m.ord = bestelling ? bestelling : gesprekIdentiteit(peer);
    m.id = hash;
    m.text = text;
    m.peer = bestelling ? gesprekVan(peer, bestelling) : peer;
    m.at = at;
    m.mine = true;
    m.hash = hash;
    _messages.push_back(std::move(m));
    _indexAdded(_messages.size() - 1);
    _saveMessages();
    Q_EMIT changed();
}

void ChatBook::rememberAttachment(const QString &peer, const Attachment &attachment, std::int64_t at,
                                  const QString &hash, bool allPieces)
{
    _requireOpen();
    const ChatPost post{.conversation = peer, .attachment = attachment, .hash = hash, .at = at, .allPieces = allPieces};
    if (!_eigenBericht(eigenBerichtVan(post)))
        return;
    _saveMessages();
    Q_EMIT changed();
}

bool ChatBook::_eigenBericht(ChatMessage m)
{
    const auto found = _byId.constFind(m.id);
    if (found == _byId.cend()) {
        _messages.push_back(std::move(m));
        _indexAdded(_messages.size() - 1);
        return true;
    }
    ChatMessage &there = _messages[*found];
    // Only an attachment of the user's that did not go is taken over: by the same attachment sent
    // again, or stopped again.
    if (!nietVerzonden(there) || !m.att)
        return false;
    if (*there.att == *m.att)
        m.attBestand = there.attBestand;
    // The newest of its conversation now, also before another message of the same second.
    _messages.erase(_messages.begin() + std::ptrdiff_t(*found));
    _messages.push_back(std::move(m));
    _reindex();
    return true;
}

void ChatBook::addPeer(const QString &id, const QString &name)
{
    const QString canonical = ChatIdentity::canonical(id);
    _requireOpen();
    _peers[canonical] = name.trimmed();
    ++_namesVersion;
    _savePeers();
    Q_EMIT changed();
}

void ChatBook::removePeer(const QString &id)
{
    _requireOpen();
    _peers.erase(id);
    ++_namesVersion;
    _saveMessages(_drop([&](const ChatMessage &m) { return m.peer == id; }));
    dropRatchet(id);
    saveRatchets();
    _savePeers();
    Q_EMIT changed();
}

QStringList ChatBook::_drop(const std::function<bool(const ChatMessage &)> &which)
{
    QStringList files;
    std::erase_if(_messages, [&](const ChatMessage &m) {
        if (!which(m))
            return false;
        if (!m.attBestand.isEmpty())
            files << m.attBestand;
        // An attachment under way goes with its message: nothing more of it is sent.
        if (const auto send = _onderweg.find(m.id); send != _onderweg.end() && send->second.isAttachment()) {
            files << send->second.bestand;
            _onderweg.erase(send);
            ++_onderwegStand;
            _onderwegMee = true;
        }
        return true;
    });
    _reindex();
    return files;
}

void ChatBook::dropRatchet(const QString &peer)
{
    const QString own = peer + QLatin1Char(':');
    const QString order = peer + QLatin1Char('#');
    std::erase_if(_ratchets, [&](const auto &entry) {
        return entry.first.startsWith(own) || entry.first.startsWith(order);
    });
}

void ChatBook::markRead(const QString &id)
{
    const auto found = _conversations.find(id);
    const std::int64_t newest = found == _conversations.end() ? 0 : found->second.newest;
    if (newest == 0)
        return;
    _requireOpen();
    _readMarks[id] = newest;
    _recountUnread(id);
    _saveReadMarks();
    Q_EMIT changed();
}

ChatGroup ChatBook::createGroup(const QString &name, const QStringList &members)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        throw SealedException(QStringLiteral("a group needs a name"));
    if (members.isEmpty())
        throw SealedException(QStringLiteral("a group needs somebody in it"));
    _requireOpen();
    ChatGroup group{QStringLiteral("g") + bytesToHex(RandomSource::current().bytes(16)), trimmed, members};
    _groups[group.id] = group;
    _saveGroups();
    Q_EMIT changed();
    return group;
}

void ChatBook::adoptGroup(const QString &id, const QString &name, const QStringList &members)
{
    if (_groups.count(id) || !isGroupId(id) || _peers.count(id))
        return;
    _requireOpen();
    _groups[id] = ChatGroup{id, name, members};
    _saveGroups();
    if (_verlaten.remove(id))
        _saveLeft();
}

void ChatBook::leaveGroup(const QString &id)
{
    _requireOpen();
    _groups.erase(id);
    QStringList weg = _drop([&](const ChatMessage &m) { return m.peer == id; });
    _saveGroups();
    if (isGroupId(id)) {
        _verlaten.insert(id);
        _saveLeft();
    }
    _saveMessages(std::move(weg));
    Q_EMIT changed();
}

void ChatBook::clearConversation(const QString &id)
{
    _requireOpen();
    _saveMessages(_drop([&](const ChatMessage &m) { return m.peer == id; }));
    Q_EMIT changed();
}

void ChatBook::deleteMessage(const QString &id)
{
    _requireOpen();
    _saveMessages(_drop([&](const ChatMessage &m) { return m.id == id; }));
    Q_EMIT changed();
}

// ---- queries

std::vector<ChatMessage> ChatBook::withPeer(const QString &id) const
{
    std::vector<ChatMessage> out;
    const auto found = _conversations.find(id);
    if (found == _conversations.end())
        return out;
    out.reserve(found->second.byTime.size());
    for (const std::size_t i : found->second.byTime)
        out.push_back(_messages[i]);
    return out;
}

int ChatBook::unread(const QString &id) const
{
    const auto found = _conversations.find(id);
    return found == _conversations.end() ? 0 : found->second.unread;
}

int ChatBook::unreadTotal() const
{
    int total = 0;
    for (const auto &[id, conversation] : _conversations)
        if (_peers.count(gesprekPeer(id)))
            total += conversation.unread;
    return total;
}

QStringList ChatBook::conversations() const
{
    // Newest first; of equal times the one that came first in the list first.
    std::vector<std::pair<const QString *, const Conversation *>> order;
    for (const auto &[id, conversation] : _conversations)
        if (conversation.newest > 0)
            order.emplace_back(&id, &conversation);
    std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) {
        return a.second->newest != b.second->newest ? a.second->newest > b.second->newest
                                                    : a.second->first < b.second->first;
    });
    QStringList out;
    out.reserve(qsizetype(order.size()));
    for (const auto &entry : order)
        out.append(*entry.first);
    return out;
}

const ChatMessage *ChatBook::lastOf(const QString &id) const
{
    const auto found = _conversations.find(id);
    if (found == _conversations.end() || found->second.byTime.empty())
        return nullptr;
    return &_messages[found->second.byTime.back()];
}

int ChatBook::countOf(const QString &id) const
{
    const auto found = _conversations.find(id);
    return found == _conversations.end() ? 0 : int(found->second.byTime.size());
}

const ChatMessage *ChatBook::messageById(const QString &id) const
{
    std::size_t first = _messages.size();
    for (auto it = _byId.find(id); it != _byId.end() && it.key() == id; ++it)
        first = std::min(first, it.value());
    return first < _messages.size() ? &_messages[first] : nullptr;
}

std::uint64_t ChatBook::versionOf(const QString &id) const
{
    const auto found = _conversations.find(id);
    return found == _conversations.end() ? 0 : found->second.version;
}

void ChatBook::_reindex()
{
    _conversations.clear();
    _byId.clear();
    for (std::size_t i = 0; i < _messages.size(); ++i)
        _indexAdded(i);
}

void ChatBook::_indexAdded(std::size_t i)
{
    const ChatMessage &m = _messages[i];
    auto [it, fresh] = _conversations.try_emplace(m.peer);
    Conversation &c = it->second;
    if (fresh)
        c.first = i;
    // After every message of the same time or older: equal times keep the list's order.
    const auto at = std::upper_bound(c.byTime.begin(), c.byTime.end(), m.at,
                                     [&](std::int64_t t, std::size_t j) { return t < _messages[j].at; });
    c.byTime.insert(at, i);
    c.newest = std::max(c.newest, m.at);
    if (!m.mine) {
        const auto mark = _readMarks.find(m.peer);
        if (m.at > (mark == _readMarks.end() ? 0 : mark->second))
            ++c.unread;
    }
    c.version = ++_versions;
    _byId.insert(m.id, i);
}

void ChatBook::_indexChanged(std::size_t i)
{
    const auto found = _conversations.find(_messages[i].peer);
    if (found != _conversations.end())
        found->second.version = ++_versions;
}

void ChatBook::_recountUnread(const QString &id)
{
    const auto found = _conversations.find(id);
    if (found == _conversations.end())
        return;
    const auto mark = _readMarks.find(id);
    const std::int64_t seenUntil = mark == _readMarks.end() ? 0 : mark->second;
    int unread = 0;
    for (const std::size_t i : found->second.byTime)
        unread += !_messages[i].mine && _messages[i].at > seenUntil ? 1 : 0;
    found->second.unread = unread;
    found->second.version = ++_versions;
}

QString ChatBook::nameOf(const QString &id) const
{
    // Group names and the ids senders write come from others: shown without what hides in them.
    // A name of nothing but such characters (any inviter names a group) names nobody: the id's
    // start stands in for it, as for a contact without a name.
    const QString with = gesprekPeer(id);
    QString shown;
    if (const auto group = _groups.find(id); group != _groups.end())
        shown = toonNaam(group->second.name);
    else if (const auto peer = _peers.find(with); peer != _peers.end())
        shown = toonNaam(peer->second);
    return shown.isEmpty() ? toonNaam(with.left(14)) : shown;
}

std::optional<std::int64_t> ChatBook::bestellingVoor(const QString &conversation) const
{
    // A group speaks from the own identity.
    if (_groups.count(conversation))
        return std::nullopt;
    return gesprekIdentiteit(conversation);
}

std::vector<std::pair<std::int64_t, const ChatMessage *>> ChatBook::bestelKoppen(const QString &conversation) const
{
    static const QRegularExpression head(QStringLiteral("^#(\\d{1,18}) \u00b7"));
    std::vector<std::pair<std::int64_t, const ChatMessage *>> out;
    const auto found = _conversations.find(conversation);
    if (found == _conversations.end())
        return out;
    for (const std::size_t i : found->second.byTime) {
        const QRegularExpressionMatch match = head.match(_messages[i].text.trimmed());
        if (match.hasMatch())
            out.emplace_back(match.captured(1).toLongLong(), &_messages[i]);
    }
    return out;
}

std::vector<ChatMessage> ChatBook::bijBestelling(std::int64_t order) const
{
    const QString head = QLatin1Char('#') + QString::number(order) + QStringLiteral(" ·");
    std::vector<ChatMessage> out;
    for (const ChatMessage &m : _messages)
        if (m.text.trimmed().startsWith(head))
            out.push_back(m);
    std::stable_sort(out.begin(), out.end(), [](const ChatMessage &a, const ChatMessage &b) { return a.at < b.at; });
    return out;
}

// ---- ratchets

QString ChatBook::_ratchetKey(const QString &peer, bool outgoing, std::optional<std::int64_t> order)
{
    QString key = peer;
    if (order)
        key += QLatin1Char('#') + QString::number(*order);
    return key + (outgoing ? QStringLiteral(":out") : QStringLiteral(":in"));
}

Ratchet ChatBook::_freshRatchet(const ChatIdentity &me, const QString &peer, bool outgoing)
{
    const MetaAddress other = ChatIdentity::decode(peer);
    if (outgoing)
        return Ratchet::starting(ratchetRoot(me.keys().spend(), other.view()), other.view());
    return Ratchet::receiving(ratchetRoot(me.keys().view(), other.spend()), me.keys().view());
}

Ratchet &ChatBook::ratchetWith(const ChatIdentity &me, const QString &peer, bool outgoing,
                               std::optional<std::int64_t> order)
{
    const QString key = _ratchetKey(peer, outgoing, order);
    if (auto it = _ratchets.find(key); it != _ratchets.end())
        return it->second;
    return _ratchets.insert_or_assign(key, _freshRatchet(me, peer, outgoing)).first->second;
}

} // namespace qm

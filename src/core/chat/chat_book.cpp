#include "chat/chat_book.h"

#include "base/json_grens.h"
#include "crypto/keccak.h"
#include "crypto/sealed.h"
#include "crypto/vault.h"
#include "platform/preferences.h"
#include "platform/random_source.h"
#include "services/api_service.h"

#include <QByteArray>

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
const QString ChatBook::kBackupSuffix = QStringLiteral("_backup");

namespace {

using Json = nlohmann::ordered_json;

const char kStoreDomain[] = "quenmark/chat/store/v1";

// A JSON value read as text: a string as it is, null or missing as "", anything else as its JSON.
QString asText(const Json *value)
{
    if (!value || value->is_null())
        return QString();
    if (value->is_string())
        return QString::fromStdString(value->get<std::string>());
    return QString::fromStdString(value->dump());
}

// The text JSON would print for a member: "null" when it is missing.
QString printed(const Json *value)
{
    if (!value)
        return QStringLiteral("null");
    if (value->is_string())
        return QString::fromStdString(value->get<std::string>());
    return QString::fromStdString(value->dump());
}

const Json *member(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string base64Of(ByteView bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())).toBase64().toStdString();
}

// A record failed to read; what was read before it stays, and the value is kept under the backup
// key before anything overwrites it.
struct BadRecord {};

// Optional flag: none for missing or null, a record failure for another type.
std::optional<bool> optionalFlag(const Json &record, const char *key)
{
    const Json *v = member(record, key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_boolean())
        throw BadRecord{};
    return v->get<bool>();
}

// Required whole number ("at"): a record failure when missing or not a number.
std::int64_t requiredWhole(const Json &record, const char *key)
{
    const Json *v = member(record, key);
    if (!v)
        throw BadRecord{};
    const auto n = heelGetalVan(*v);
    if (!n)
        throw BadRecord{};
    return *n;
}

std::optional<std::int64_t> optionalWhole(const Json &record, const char *key)
{
    const Json *v = member(record, key);
    if (!v || v->is_null())
        return std::nullopt;
    const auto n = heelGetalVan(*v);
    if (!n)
        throw BadRecord{};
    return n;
}

std::optional<QString> optionalText(const Json &record, const char *key)
{
    const Json *v = member(record, key);
    if (!v || v->is_null())
        return std::nullopt;
    return asText(v);
}

// A stored record: an object, or (the older list form) the text of one.
Json recordOf(const Json &element)
{
    if (element.is_object())
        return element;
    if (element.is_string()) {
        Json parsed = leesJsonBegrensd(element.get<std::string>());
        if (parsed.is_object())
            return parsed;
    }
    throw BadRecord{};
}

// The attachment of a record; `complete` turns false when an "att" is there but does not read.
std::shared_ptr<const Attachment> attachmentOf(const Json &record, bool &complete)
{
    const Json *v = member(record, "att");
    if (!v || v->is_null())
        return nullptr;
    auto att = _unpackAttachment(*v);
    if (!att) {
        complete = false;
        return nullptr;
    }
    return std::make_shared<const Attachment>(std::move(*att));
}

ChatMessage sentOf(const Json &record, bool &complete)
{
    ChatMessage m;
    m.mine = true;
    m.text = asText(member(record, "text"));
    m.peer = asText(member(record, "peer"));
    m.at = requiredWhole(record, "at");
    m.hash = optionalText(record, "hash");
    if (auto id = optionalText(record, "id"))
        m.id = *id;
    else if (m.hash)
        m.id = *m.hash;
    else
        m.id = printed(member(record, "at"));
    m.receiptOk = optionalFlag(record, "ok");
    m.ord = optionalWhole(record, "ord");
    m.att = attachmentOf(record, complete);
    return m;
}

ChatMessage receivedOf(const Json &record, bool &complete)
{
    ChatMessage m;
    m.mine = false;
    m.text = asText(member(record, "text"));
    m.peer = asText(member(record, "peer"));
    m.from = optionalText(record, "from");
    m.ok = optionalFlag(record, "ok");
    m.at = requiredWhole(record, "at");
    m.b = optionalWhole(record, "b").value_or(0);
    if (auto id = optionalText(record, "id"))
        m.id = *id;
    else
        m.id = printed(member(record, "at")) + QLatin1Char('-') + printed(member(record, "b"));
    m.ord = optionalWhole(record, "ord");
    m.att = attachmentOf(record, complete);
    return m;
}

Json nullable(const std::optional<QString> &text)
{
    return text ? Json(text->toStdString()) : Json(nullptr);
}

Json nullable(const std::optional<bool> &flag)
{
    return flag ? Json(*flag) : Json(nullptr);
}

Json recordOf(const ChatMessage &m)
{
    Json r = Json::object();
    r["id"] = m.id.toStdString();
    r["peer"] = m.peer.toStdString();
    r["text"] = m.text.toStdString();
    if (m.mine) {
        r["at"] = m.at;
        r["hash"] = nullable(m.hash);
        r["ok"] = nullable(m.receiptOk);
    } else {
        r["from"] = nullable(m.from);
        r["ok"] = nullable(m.ok);
        r["at"] = m.at;
        r["b"] = m.b;
    }
    if (m.ord)
        r["ord"] = *m.ord;
    if (m.att)
        r["att"] = _packAttachment(*m.att);
    return r;
}

// Writes `value` under `key`, or under the first free "key_2", "key_3", … when `key` holds
// something else: a kept copy is never overwritten, and the same copy is not kept twice.
void keepUnder(Preferences &prefs, const QString &key, const Preferences::Value &value)
{
    QString name = key;
    for (int n = 2; prefs.contains(name); ++n) {
        if (prefs.read(name) == value)
            return;
        name = key + QLatin1Char('_') + QString::number(n);
    }
    prefs.write(name, value);
}

// What a stored value holds once opened: the JSON and whether it was stored in the clear.
struct Opened {
    Json value;
    bool plain = false;
};

} // namespace

// ---- records

bool ChatMessage::operator==(const ChatMessage &o) const
{
    const bool sameAtt = (!att && !o.att) || (att && o.att && *att == *o.att);
    return ord == o.ord && id == o.id && text == o.text && peer == o.peer && at == o.at && b == o.b && mine == o.mine
           && from == o.from && ok == o.ok && hash == o.hash && receiptOk == o.receiptOk && sameAtt
           && progress == o.progress;
}

Json ChatGroup::toJson() const
{
    Json list = Json::array();
    for (const QString &m : members)
        list.push_back(m.toStdString());
    return Json{{"id", id.toStdString()}, {"name", name.toStdString()}, {"members", std::move(list)}};
}

std::optional<ChatGroup> ChatGroup::fromJson(const Json &map)
{
    if (!map.is_object())
        return std::nullopt;
    const Json *members = member(map, "members");
    if (!members || !members->is_array())
        return std::nullopt;
    ChatGroup g;
    g.id = asText(member(map, "id"));
    g.name = asText(member(map, "name"));
    for (const Json &m : *members)
        g.members.push_back(asText(&m));
    return g;
}

Json _packAttachment(const Attachment &a)
{
    Json out = Json::object();
    out["id"] = a.id.toStdString();
    out["k"] = attachmentKindName(a.kind).toStdString();
    out["nm"] = a.name.toStdString();
    out["s"] = a.seconds;
    out["b"] = base64Of(a.bytes);
    return out;
}

std::optional<Attachment> _unpackAttachment(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    Attachment a;
    a.id = asText(member(value, "id"));
    a.name = asText(member(value, "nm"));
    const Json *k = member(value, "k");
    a.kind = k && k->is_string() ? attachmentKindOf(QString::fromStdString(k->get<std::string>())) : AttachmentKind::file;
    if (const Json *s = member(value, "s")) {
        const auto n = heelGetalVan(*s);
        if (!n)
            return std::nullopt;
        a.seconds = *n;
    }
    const Json *b = member(value, "b");
    if (!b || !b->is_string())
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(b->get<std::string>()),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    a.bytes.assign(decoded.decoded.begin(), decoded.decoded.end());
    return a;
}

// ---- the store

ChatBook::ChatBook(std::shared_ptr<ApiService> api, QObject *parent) : QObject(parent), _api(std::move(api)) {}

ChatBook::~ChatBook() = default;

QCoro::Task<void> ChatBook::load()
{
    // Marked at the start, so a call while the first one runs does not read the state again.
    if (_loaded)
        co_return;
    _loaded = true;
    if (_key && !_stateRead)
        _readAll();
    Q_EMIT changed();
}

void ChatBook::ontgrendel(ByteView seed)
{
    Bytes material = concat({asBytes(kStoreDomain), seed});
    SecretBytes key(keccak256(material));
    wipe(material.data(), material.size());
    if (_key && *_key == key && _stateRead)
        return;
    _forget();
    ++_epoch;
    _key = std::move(key);
    _readAll();
    Q_EMIT changed();
}

void ChatBook::vergrendel()
{
    _key.reset();
    _stateRead = false;
    _forget();
    ++_epoch;
    Q_EMIT changed();
}

void ChatBook::_forget()
{
    _messages.clear();
    _peers.clear();
    _readMarks.clear();
    _groups.clear();
    _assembling.clear();
    _seen.clear();
    _ratchets.clear();
    _scannedTo = 0;
}

void ChatBook::_requireOpen() const
{
    if (!open())
        throw VaultException(QStringLiteral("the wallet is locked"));
}

void ChatBook::_keepUnreadable(Preferences &prefs, const QString &key)
{
    const auto value = prefs.read(key);
    if (!value)
        return;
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
    keepUnder(prefs, key + kBackupSuffix, Preferences::Value(plain ? verzegelMetSleutel(text, *_key) : text));
}

void ChatBook::_readAll()
{
    Preferences &prefs = Preferences::current();
    std::vector<QString> plainKeys;

    // The value of one key: none when it is missing or does not open (then it is kept aside).
    auto openKey = [&](const QString &key, bool list) -> std::optional<Opened> {
        const auto value = prefs.read(key);
        if (!value)
            return std::nullopt;
        if (const auto *strings = std::get_if<QStringList>(&*value)) {
            if (!list) {
                _keepUnreadable(prefs, key);
                return std::nullopt;
            }
            Json array = Json::array();
            for (const QString &s : *strings)
                array.push_back(s.toStdString());
            return Opened{std::move(array), true};
        }
        const auto *text = std::get_if<QString>(&*value);
        if (!text) {
            _keepUnreadable(prefs, key);
            return std::nullopt;
        }
        // The older form of the object keys: JSON in the clear.
        Json plain = leesJsonBegrensd(text->toStdString());
        if (!list && plain.is_object())
            return Opened{std::move(plain), true};
        try {
            const QString opened = openMetSleutel(*text, *_key);
            Json json = leesJsonBegrensd(opened.toStdString());
            if (list ? json.is_array() : json.is_object())
                return Opened{std::move(json), false};
        } catch (const std::exception &) {
        }
        _keepUnreadable(prefs, key);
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
            _keepUnreadable(prefs, key);
        if (opened->plain)
            plainKeys.push_back(key);
    };

    eachOf(kReadKey, false, [&](const QString &key, const Json &v, bool &) {
        const auto n = heelGetalVan(v);
        if (!n)
            throw BadRecord{};
        _readMarks[key] = *n;
    });
    eachOf(kRatchetsKey, false, [&](const QString &key, const Json &v, bool &) {
        auto ratchet = Ratchet::decode(asText(&v));
        if (!ratchet)
            throw BadRecord{};
        _ratchets.insert_or_assign(key, std::move(*ratchet));
    });
    eachOf(kGroupsKey, false, [&](const QString &key, const Json &v, bool &) {
        auto group = ChatGroup::fromJson(v);
        if (!group)
            throw BadRecord{};
        _groups[key] = std::move(*group);
    });
    eachOf(kPeersKey, false, [&](const QString &key, const Json &v, bool &) { _peers[key] = asText(&v); });
    eachOf(kSeenKey, true, [&](const QString &, const Json &v, bool &) {
        if (!v.is_string())
            throw BadRecord{};
        _seen.insert(QString::fromStdString(v.get<std::string>()));
    });
    eachOf(kSentKey, true, [&](const QString &, const Json &v, bool &complete) {
        _messages.push_back(sentOf(recordOf(v), complete));
    });
    eachOf(kReceivedKey, true, [&](const QString &, const Json &v, bool &complete) {
        _messages.push_back(receivedOf(recordOf(v), complete));
    });
    eachOf(kAssemblingKey, false, [&](const QString &key, const Json &v, bool &) {
        auto assembly = v.is_object() ? Assembling::fromJson(v.value("a", Json())) : std::nullopt;
        if (!assembly)
            throw BadRecord{};
        _assembling.insert_or_assign(key, std::move(*assembly));
    });
    // An attachment row that is still arriving shows its progress again.
    for (ChatMessage &m : _messages) {
        if (m.mine || m.att || !m.id.startsWith(QLatin1String("att-")))
            continue;
        const auto it = _assembling.find(m.from.value_or(QString()) + QLatin1Char('/') + m.id.mid(4));
        if (it != _assembling.end())
            m.progress = it->second.progress();
    }
    _stateRead = true;

    // Values found in the clear are written again sealed, once.
    for (const QString &key : plainKeys) {
        if (key == kReadKey)
            _saveReadMarks();
        else if (key == kRatchetsKey)
            saveRatchets();
        else if (key == kGroupsKey)
            _saveGroups();
        else if (key == kPeersKey)
            _savePeers();
        else if (key == kSeenKey)
            _saveSeen();
        else if (key == kAssemblingKey)
            _saveAssembling();
    }
    if (std::find(plainKeys.begin(), plainKeys.end(), kSentKey) != plainKeys.end()
        || std::find(plainKeys.begin(), plainKeys.end(), kReceivedKey) != plainKeys.end())
        _saveMessages();
}

// ---- writes

void ChatBook::_writeSealed(const QString &key, const std::string &plain)
{
    _requireOpen();
    Preferences::current().setString(key, verzegelMetSleutel(QString::fromStdString(plain), *_key));
}

void ChatBook::_saveMessages()
{
    Json sent = Json::array();
    Json received = Json::array();
    for (const ChatMessage &m : _messages)
        (m.mine ? sent : received).push_back(recordOf(m));
    std::string text = sent.dump();
    _writeSealed(kSentKey, text);
    wipe(text.data(), text.size());
    text = received.dump();
    _writeSealed(kReceivedKey, text);
    wipe(text.data(), text.size());
}

void ChatBook::_saveGroups()
{
    Json map = Json::object();
    for (const auto &[id, group] : _groups)
        map[id.toStdString()] = group.toJson();
    _writeSealed(kGroupsKey, map.dump());
}

void ChatBook::_savePeers()
{
    Json map = Json::object();
    for (const auto &[id, name] : _peers)
        map[id.toStdString()] = name.toStdString();
    _writeSealed(kPeersKey, map.dump());
}

void ChatBook::_saveReadMarks()
{
    Json map = Json::object();
    for (const auto &[id, at] : _readMarks)
        map[id.toStdString()] = at;
    _writeSealed(kReadKey, map.dump());
}

void ChatBook::_saveSeen()
{
    QStringList ids(_seen.begin(), _seen.end());
    ids.sort();
    Json list = Json::array();
    for (const QString &id : ids)
        list.push_back(id.toStdString());
    _writeSealed(kSeenKey, list.dump());
}

void ChatBook::_saveAssembling()
{
    Json map = Json::object();
    for (const auto &[key, assembly] : _assembling)
        map[key.toStdString()] = Json{{"a", assembly.toJson()}};
    _writeSealed(kAssemblingKey, map.dump());
}

void ChatBook::saveRatchets()
{
    Json map = Json::object();
    for (const auto &[key, ratchet] : _ratchets)
        map[key.toStdString()] = ratchet.encode().toStdString();
    std::string text = map.dump();
    _writeSealed(kRatchetsKey, text);
    wipe(text.data(), text.size());
}

void ChatBook::remember(const QString &peer, const QString &text, std::int64_t at, const QString &hash,
                        std::optional<std::int64_t> bestelling)
{
    _requireOpen();
    ChatMessage m;
    m.ord = bestelling;
    m.id = hash;
    m.text = text;
    m.peer = peer;
    m.at = at;
    m.mine = true;
    m.hash = hash;
    _messages.push_back(std::move(m));
    _saveMessages();
    Q_EMIT changed();
}

void ChatBook::rememberAttachment(const QString &peer, const Attachment &attachment, std::int64_t at,
                                  const QString &hash)
{
    _requireOpen();
    ChatMessage m;
    m.id = QStringLiteral("att-") + attachment.id;
    m.text = attachment.name;
    m.peer = peer;
    m.at = at;
    m.mine = true;
    m.hash = hash;
    m.att = std::make_shared<const Attachment>(attachment);
    _messages.push_back(std::move(m));
    _saveMessages();
    Q_EMIT changed();
}

void ChatBook::addPeer(const QString &id, const QString &name)
{
    const QString canonical = ChatIdentity::canonical(id);
    _requireOpen();
    _peers[canonical] = name.trimmed();
    _savePeers();
    Q_EMIT changed();
}

void ChatBook::removePeer(const QString &id)
{
    _requireOpen();
    _peers.erase(id);
    std::erase_if(_messages, [&](const ChatMessage &m) { return m.peer == id; });
    _saveMessages();
    dropRatchet(id);
    saveRatchets();
    _savePeers();
    Q_EMIT changed();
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
    std::int64_t newest = 0;
    for (const ChatMessage &m : _messages)
        if (m.peer == id && m.at > newest)
            newest = m.at;
    if (newest == 0)
        return;
    _requireOpen();
    _readMarks[id] = newest;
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
    if (_groups.count(id))
        return;
    _requireOpen();
    _groups[id] = ChatGroup{id, name, members};
    _saveGroups();
}

void ChatBook::leaveGroup(const QString &id)
{
    _requireOpen();
    _groups.erase(id);
    std::erase_if(_messages, [&](const ChatMessage &m) { return m.peer == id; });
    _saveGroups();
    _saveMessages();
    Q_EMIT changed();
}

void ChatBook::clearConversation(const QString &id)
{
    _requireOpen();
    std::erase_if(_messages, [&](const ChatMessage &m) { return m.peer == id; });
    _saveMessages();
    Q_EMIT changed();
}

void ChatBook::deleteMessage(const QString &id)
{
    _requireOpen();
    std::erase_if(_messages, [&](const ChatMessage &m) { return m.id == id; });
    _saveMessages();
    Q_EMIT changed();
}

// ---- queries

std::vector<ChatMessage> ChatBook::withPeer(const QString &id) const
{
    std::vector<ChatMessage> out;
    for (const ChatMessage &m : _messages)
        if (m.peer == id)
            out.push_back(m);
    std::stable_sort(out.begin(), out.end(), [](const ChatMessage &a, const ChatMessage &b) { return a.at < b.at; });
    return out;
}

int ChatBook::unread(const QString &id) const
{
    const auto mark = _readMarks.find(id);
    const std::int64_t seenUntil = mark == _readMarks.end() ? 0 : mark->second;
    return int(std::count_if(_messages.begin(), _messages.end(),
                             [&](const ChatMessage &m) { return !m.mine && m.peer == id && m.at > seenUntil; }));
}

int ChatBook::unreadTotal() const
{
    int total = 0;
    for (const auto &entry : _peers)
        total += unread(entry.first);
    return total;
}

QStringList ChatBook::conversations() const
{
    std::map<QString, std::int64_t> newest;
    std::vector<QString> order;
    for (const ChatMessage &m : _messages) {
        auto [it, fresh] = newest.try_emplace(m.peer, 0);
        if (fresh)
            order.push_back(m.peer);
        if (m.at > it->second)
            it->second = m.at;
    }
    std::erase_if(order, [&](const QString &id) { return newest[id] <= 0; });
    std::stable_sort(order.begin(), order.end(), [&](const QString &a, const QString &b) { return newest[a] > newest[b]; });
    return QStringList(order.begin(), order.end());
}

QString ChatBook::nameOf(const QString &id) const
{
    if (const auto group = _groups.find(id); group != _groups.end())
        return group->second.name;
    if (const auto peer = _peers.find(id); peer != _peers.end() && !peer->second.trimmed().isEmpty())
        return peer->second.trimmed();
    return id.left(14);
}

std::optional<std::int64_t> ChatBook::bestellingVoor(const QString &peer) const
{
    for (const ChatMessage &m : _messages)
        if (m.peer == peer && m.ord)
            return m.ord;
    return std::nullopt;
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

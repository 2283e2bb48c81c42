// The receiving side of the chat store: finding the messenger contract, reading its Message logs
// since the last pass, opening the boxes meant for one of the user's identities, and the delivery
// check of the user's own recent messages.

#include "chat/chat_book.h"

#include "base/json_grens.h"
#include "chat/envelope.h"
#include "chat/messenger.h"
#include "crypto/hd.h"
#include "crypto/sealed.h"
#include "crypto/vault.h"
#include "platform/preferences.h"
#include "platform/clock.h"
#include "services/api_service.h"

#include <QCoroFuture>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>

namespace qm {

// What the worker made of one log.
struct ScanTrial {
    enum Outcome { unreadable, alreadySeen, foreign, opened };
    Outcome outcome = unreadable;
    std::optional<MessageLog> log;
    // 0 for the own identity, the order number for an order identity.
    std::int64_t who = 0;
    std::optional<Envelope> envelope;
    std::optional<bool> verdict;
};

namespace {

using Json = nlohmann::ordered_json;

const Json *scanMember(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The ABI word at byte `at` as a size: none when it lies outside the data or does not fit in
// 64 bits (no narrowing of a 256-bit word).
std::optional<std::uint64_t> wordAt(ByteView data, std::uint64_t at)
{
    if (at > data.size() || data.size() - at < 32)
        return std::nullopt;
    for (std::size_t i = 0; i < 24; ++i)
        if (data[at + i] != 0)
            return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 24; i < 32; ++i)
        value = (value << 8) | data[at + i];
    return value;
}

// The bytes value whose head word is at `head`, when its length is within [least, most] and it
// lies wholly inside the data.
std::optional<Bytes> bytesAt(ByteView data, std::uint64_t head, std::uint64_t least, std::uint64_t most)
{
    const auto offset = wordAt(data, head);
    if (!offset)
        return std::nullopt;
    const auto length = wordAt(data, *offset);
    if (!length || *length < least || *length > most)
        return std::nullopt;
    const std::uint64_t start = *offset + 32;
    if (data.size() - start < *length)
        return std::nullopt;
    return Bytes(data.begin() + std::ptrdiff_t(start), data.begin() + std::ptrdiff_t(start + *length));
}

// "blockNumber" as the node gives it: "0x" and hex, or a number.
std::optional<std::int64_t> logBlockOf(const Json *value)
{
    if (!value)
        return std::nullopt;
    if (value->is_number())
        return heelGetalVan(*value);
    if (!value->is_string())
        return std::nullopt;
    const QString text = QString::fromStdString(value->get<std::string>());
    const auto number = readHexNumber(withoutHexPrefix(text));
    if (!number || *number > BigInt(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return static_cast<std::int64_t>(*number);
}

QString scanTextOf(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

// Reads and tries logs [from, to) of `logs` with every identity: the part of a pass that costs
// (up to eight ECDH a foreign log), done in a worker with copies of everything.
std::vector<ScanTrial> tryAll(const std::vector<Json> &logs, std::size_t from, std::size_t to,
                              const QSet<QString> &seen, const ChatBook::Identities &identities)
{
    std::vector<ScanTrial> out(to - from);
    for (std::size_t i = from; i < to; ++i) {
        ScanTrial &t = out[i - from];
        t.log = ChatBook::_read(logs[i]);
        if (!t.log)
            continue;
        if (seen.contains(t.log->id)) {
            t.outcome = ScanTrial::alreadySeen;
            continue;
        }
        t.outcome = ScanTrial::foreign;
        for (const auto &[who, identity] : identities) {
            auto text = open(identity, t.log->ephemeral, t.log->blob, t.log->viewTag);
            if (!text)
                continue;
            t.outcome = ScanTrial::opened;
            t.who = who;
            t.envelope = Envelope::decode(*text);
            if (t.envelope && t.envelope->a) {
                const auto tag = t.envelope->tagAsSeenBy(identity);
                t.verdict = tag && *tag == *t.envelope->a;
            }
            break;
        }
    }
    return out;
}

} // namespace

// ---- candidates and discovery

std::vector<OrderIdentity> bestelIdentiteiten(ByteView seed)
{
    const HdNode master = HdNode::fromSeed(seed);
    std::vector<OrderIdentity> out;
    for (std::int64_t n = 1; n <= 7; ++n)
        out.push_back(OrderIdentity{n, ChatIdentity::voorBestellingFromMaster(master, n)});
    out.push_back(OrderIdentity{ChatIdentity::kWinkel, ChatIdentity::voorBestellingFromMaster(master, ChatIdentity::kWinkel)});
    return out;
}

QStringList chatCandidates(const QString &freeLane, const Json &accounts)
{
    QStringList out;
    if (!freeLane.isEmpty())
        out << freeLane;
    if (!accounts.is_array())
        return out;
    for (const Json &account : accounts) {
        if (!account.is_object())
            continue;
        const Json *size = scanMember(account, "codeSize");
        const bool hasCode = size && size->is_number() && size->get<double>() > 0;
        const Json *address = scanMember(account, "address");
        if (!hasCode || !address || address->is_null())
            continue;
        const QString text = scanTextOf(*address);
        if (text.isEmpty() || text.compare(freeLane, Qt::CaseInsensitive) == 0)
            continue;
        out << text;
    }
    return out;
}

QCoro::Task<QStringList> ChatBook::discover(QStringList candidates, Route route)
{
    if (!_messenger.isEmpty())
        co_return QStringList{_messenger};
    QPointer<ChatBook> self(this);
    const std::shared_ptr<ApiService> api = _api;
    const QString selector = Messenger::send().mid(2);
    QStringList found;
    for (const QString &candidate : candidates) {
        QString code;
        try {
            code = co_await api->quenmarkCode(candidate, route);
        } catch (const std::exception &) {
            // A candidate whose code cannot be read is passed over.
        }
        if (!self)
            co_return QStringList();
        if (code.contains(selector, Qt::CaseInsensitive))
            found << candidate;
    }
    if (!found.isEmpty() && _messenger.isEmpty()) {
        _messenger = found.first();
        Q_EMIT changed();
    }
    co_return found;
}

// ---- reading a log

std::optional<MessageLog> ChatBook::_read(const Json &log)
{
    if (!log.is_object())
        return std::nullopt;
    const Json *topics = scanMember(log, "topics");
    if (!topics || !topics->is_array() || topics->size() < 2 || !(*topics)[1].is_string())
        return std::nullopt;
    const std::string tag = (*topics)[1].get<std::string>();
    if (tag.size() < 4 || tag.compare(0, 2, "0x") != 0)
        return std::nullopt;
    const int high = hexDigitValue(QChar(tag[2]));
    const int low = hexDigitValue(QChar(tag[3]));
    if (high < 0 || low < 0)
        return std::nullopt;

    const Json *dataText = scanMember(log, "data");
    if (!dataText || !dataText->is_string())
        return std::nullopt;
    std::string_view hex = dataText->get_ref<const std::string &>();
    if (hex.substr(0, 2) == "0x")
        hex.remove_prefix(2);
    if (hex.size() % 2 != 0 || !isHexDigits(QString::fromLatin1(hex.data(), qsizetype(hex.size()))))
        return std::nullopt;
    const Bytes data = hexToBytes(hex);

    MessageLog out;
    out.viewTag = high * 16 + low;
    auto ephemeral = bytesAt(data, 0, 33, 33);
    auto blob = bytesAt(data, 32, 13, 4096);
    const auto time = wordAt(data, 64);
    if (!ephemeral || !blob || !time || *time > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    out.ephemeral = std::move(*ephemeral);
    out.blob = std::move(*blob);
    out.at = std::int64_t(*time);

    const auto block = logBlockOf(scanMember(log, "blockNumber"));
    const Json *hash = scanMember(log, "transactionHash");
    const Json *index = scanMember(log, "logIndex");
    if (!block || !hash || !hash->is_string() || !index || index->is_null())
        return std::nullopt;
    out.block = *block;
    out.id = scanTextOf(*hash) + QLatin1Char(':') + scanTextOf(*index);
    return out;
}

// ---- one pass

QCoro::Task<void> ChatBook::scan(ChatIdentity own, std::vector<OrderIdentity> orders, Route route)
{
    // One pass at a time; a locked store has nothing to read with.
    if (_scanning || !open())
        co_return;
    QPointer<ChatBook> self(this);
    const std::shared_ptr<ApiService> api = _api;
    const std::uint64_t epoch = _epoch;
    _scanning = true;
    Q_EMIT changed();
    // Why the pass could not go on. A route that could not be reached (no network, no node) says
    // nothing new here: the connection's state is said where the chain's is.
    std::optional<QString> fout;
    bool onbereikbaar = false;
    try {
        // The height first: the logs are read up to it, and the next pass goes on from it, so a
        // log mined while this pass reads is read by the next one.
        const std::uint64_t height = co_await api->quenmarkHeight(route);
        if (!self)
            co_return;
        // A height kept from another chain (one that started over) would pass over its messages.
        if (!_ketenNagekeken) {
            const QString mark = co_await api->ketenMerk(route);
            if (!self)
                co_return;
            if (_epoch == epoch) {
                if (mark != _scanKeten) {
                    _scannedTo = 0;
                    _scanKeten = mark;
                }
                _ketenNagekeken = true;
            }
        }
        // A kept height above the chain's was given by a node that ran ahead of it or lied: which
        // blocks below it were read cannot be told, so the pass reads from block 0 again (the seen
        // list keeps every message out twice) rather than pass over the chain up to that height.
        if (_epoch == epoch && _scannedTo > std::int64_t(std::min<std::uint64_t>(height, std::numeric_limits<std::int64_t>::max())))
            _scannedTo = 0;
        const std::int64_t from = _scannedTo <= 5 ? 0 : _scannedTo - 5;
        std::optional<QString> address;
        if (!_messenger.isEmpty())
            address = _messenger;
        // Part by part: each is taken in and its height kept before the next is read, so that a
        // pass holds one part and a stop goes on from the last part taken.
        LogLezer lezer(Messenger::topic(), address, from, height, route, QStringLiteral("/"));
        while (!lezer.klaar() && _epoch == epoch) {
            LogDeel deel = co_await lezer.volgende();
            if (!self)
                co_return;
            if (_epoch != epoch)
                break;
            const qsizetype seenBefore = _seen.size();
            const bool taken = co_await _pass(std::move(deel.logs), own, orders);
            if (!self)
                co_return;
            if (!taken)
                break;
            _scannedTo = std::max(_scannedTo, deel.tot);
            // Written with what the part brought, after it; a part of nothing new waits for the
            // next that brings something, or for the lock.
            if (_seen.size() != seenBefore)
                _saveScanned();
        }
    } catch (const HttpError &) {
        onbereikbaar = true;
    } catch (const OnionException &) {
        onbereikbaar = true;
    } catch (const TlsError &) {
        onbereikbaar = true;
    } catch (const TimeoutError &) {
        onbereikbaar = true;
    } catch (const std::exception &e) {
        fout = displayText(e);
    }
    if (!self)
        co_return;
    // What a pass of another unlock says belongs to nobody now.
    if (_epoch == epoch && !onbereikbaar)
        _scanFout = std::move(fout);
    _scanning = false;
    Q_EMIT changed();
}

QCoro::Task<bool> ChatBook::_pass(std::vector<Json> logs, ChatIdentity own, std::vector<OrderIdentity> orders)
{
    QPointer<ChatBook> self(this);
    const std::uint64_t epoch = _epoch;
    Identities identities;
    identities.emplace_back(0, own);
    for (const OrderIdentity &o : orders)
        identities.emplace_back(o.nummer, o.wie);

    // The trial opens run in workers, in slices so that every core takes a share. The slices
    // are taken in order as they finish, a small one at a time, so the event loop keeps turning;
    // a slice's answer travels as a pointer, not a copy.
    using Slice = std::shared_ptr<std::vector<ScanTrial>>;
    const auto all = std::make_shared<const std::vector<Json>>(std::move(logs));
    const std::size_t total = all->size();
    const std::size_t threads = std::size_t(std::max(1, QThreadPool::globalInstance()->maxThreadCount()));
    const std::size_t slice = std::max<std::size_t>(32, (total + threads * 8 - 1) / (threads * 8));
    std::vector<QFuture<Slice>> running;
    for (std::size_t start = 0; start < total; start += slice) {
        const std::size_t end = std::min(total, start + slice);
        running.push_back(QtConcurrent::run([all, start, end, seen = _seen, identities]() {
            return std::make_shared<std::vector<ScanTrial>>(tryAll(*all, start, end, seen, identities));
        }));
    }
    Taken taken;
    for (auto &future : running) {
        const Slice done = co_await future;
        if (!self)
            co_return false;
        // Locked (or unlocked for another wallet) meanwhile: nothing found belongs to this store
        // now, and what was taken before went with the lock.
        if (_epoch != epoch || !open())
            co_return false;
        _take(*done, identities, taken);
    }
    _saveTaken(taken);
    co_return true;
}

void ChatBook::_take(std::vector<ScanTrial> &trials, const Identities &identities, Taken &taken)
{
    for (ScanTrial &t : trials) {
        if (t.outcome == ScanTrial::unreadable || t.outcome == ScanTrial::alreadySeen)
            continue;
        const MessageLog &log = *t.log;
        // The same log twice in one answer is handled once.
        if (_seen.contains(log.id))
            continue;
        _seen.insert(log.id);
        taken.seen = true;
        if (t.outcome == ScanTrial::foreign)
            continue;
        // A box sent again, by anybody, is the same box: its ephemeral key tells it.
        const QString box = bytesToHex(log.ephemeral);
        if (_seen.contains(box))
            continue;
        _seen.insert(box);
        // Taken in before a stop that came before the seen list was written.
        if (messageById(log.id))
            continue;
        if (!t.envelope)
            continue;
        const Envelope &envelope = *t.envelope;
        // A group the user left stays left: what its members write to it is passed over, and
        // adopts it under no name or member list of theirs.
        if (envelope.g && _verlaten.contains(*envelope.g))
            continue;
        const auto identity = std::find_if(identities.begin(), identities.end(),
                                           [&](const auto &entry) { return entry.first == t.who; });
        if (identity == identities.end())
            continue;
        const ChatIdentity &me = identity->second;
        const std::optional<std::int64_t> order = t.who == 0 ? std::nullopt : std::optional<std::int64_t>(t.who);
        // Only an envelope whose tag checks speaks for its sender: the others still show, with
        // their mark, but adopt no group and feed no attachment.
        const bool authentic = t.verdict == true;
        // What came to an order's identity or the shop's stays with that identity, whoever wrote
        // it: a group's text sealed to it is the sender's text to that identity, never one the user
        // answers in the group from their own id.
        const std::optional<QString> group = order ? std::nullopt : _groupOf(envelope, authentic);
        if (group && !_groups.count(*group)) {
            _groups[*group] = ChatGroup{*group, *envelope.gn, envelope.m};
            taken.groups = true;
        }
        // A "from" that carries an identity's mark names no chat id: nobody's text may choose the
        // identity the user answers from.
        const bool fromChatId =
            envelope.from.startsWith(QLatin1String("qmkid1")) && gesprekPeer(envelope.from) == envelope.from;
        QString text = envelope.text;
        if (envelope.r && fromChatId) {
            auto opened = _openRatchet(me, envelope, order);
            if (!opened)
                continue;
            text = std::move(*opened);
            taken.ratchets = true;
        }
        // A conversation is held from the identity the box came to: one that came to an order or
        // the shop (anybody may write to the shop's id, which is on every hidden listing, a contact
        // too) is kept and answered there, apart from the conversation with the same sender from
        // the user's own id.
        const QString conversation =
            group ? *group : gesprekVan(fromChatId ? envelope.from : QStringLiteral("unknown"), order);
        if (!envelope.p) {
            ChatMessage m;
            m.ord = order;
            m.id = log.id;
            m.text = text;
            m.peer = conversation;
            m.at = log.at;
            m.b = log.block;
            m.from = envelope.from;
            m.ok = t.verdict;
            m.bewijs = envelope.o;
            _messages.push_back(std::move(m));
            _indexAdded(_messages.size() - 1);
            taken.messages = true;
            continue;
        }
        const auto piece = AttachmentPiece::fromJson(*envelope.p);
        if (!piece || !authentic || !fromChatId)
            continue;
        if (_collect(*piece, envelope, log, conversation)) {
            taken.messages = true;
            taken.assemblies = true;
        }
    }
}

std::optional<QString> ChatBook::_groupOf(const Envelope &envelope, bool authentic) const
{
    // A group speaks only through its members: a stranger can neither make a group under an id
    // of another form (a contact's chat id would turn the user's texts to that contact into texts
    // to the stranger) nor write into a group they are not in.
    if (!envelope.g || !authentic || !isGroupId(*envelope.g) || _peers.count(*envelope.g))
        return std::nullopt;
    const auto known = _groups.find(*envelope.g);
    const QStringList &members = known != _groups.end() ? known->second.members : envelope.m;
    if (known == _groups.end() && !envelope.gn)
        return std::nullopt;
    if (!members.contains(envelope.from))
        return std::nullopt;
    return envelope.g;
}

void ChatBook::_saveTaken(Taken taken)
{
    // Messages first: a stop between two writes then leaves a message that the next pass
    // recognises by its id, never a ratchet step or a seen id without its message. The worker
    // writes them in this order.
    if (taken.messages)
        _saveMessages();
    if (taken.groups)
        _saveGroups();
    if (taken.assemblies)
        _saveAssembling();
    if (taken.ratchets)
        saveRatchets();
    if (taken.seen)
        _saveSeen();
}

std::optional<QString> ChatBook::_openRatchet(const ChatIdentity &me, const Envelope &envelope,
                                              std::optional<std::int64_t> order)
{
    const auto message = RatchetMessage::decode(*envelope.r);
    if (!message)
        return std::nullopt;
    try {
        const QString key = _ratchetKey(envelope.from, false, order);
        const auto stored = _ratchets.find(key);
        if (stored == _ratchets.end()) {
            // A receiving ratchet is kept only once a message opened with it: an envelope forged
            // under a stranger's id leaves nothing behind.
            Ratchet fresh = _freshRatchet(me, envelope.from, false);
            std::optional<QString> text;
            try {
                text = fresh.decrypt(*message);
            } catch (const RatchetException &) {
            }
            if (text)
                _ratchets.insert_or_assign(key, std::move(fresh));
            return text;
        }
        Ratchet &state = stored->second;
        std::optional<QString> text;
        try {
            text = state.decrypt(*message);
        } catch (const RatchetException &) {
        }
        if (text)
            return text;
        // Under a new ratchet key the sender may have started over (the contact removed and
        // added again): a fresh receiving state from the first root, kept only when it opens.
        if (!state.remotePublic() || *state.remotePublic() == message->h.pk)
            return std::nullopt;
        Ratchet fresh = _freshRatchet(me, envelope.from, false);
        text = fresh.decrypt(*message);
        if (text)
            state = std::move(fresh);
        return text;
    } catch (const std::exception &) {
        // A "from" that is no chat id, or a ratchet key that is no point: passed over.
        return std::nullopt;
    }
}

bool ChatBook::_collect(const AttachmentPiece &piece, const Envelope &envelope, const MessageLog &log,
                        const QString &conversation)
{
    // Pieces are joined per sender, the identity they came to and the file's id: pieces sent to
    // the shop and to the user's own id never make one file, which would tell the sender that
    // both are the same person.
    const std::optional<std::int64_t> to = gesprekIdentiteit(conversation);
    const QString id = peerFileId(envelope.from, to, piece.id);
    auto existing = _messages.end();
    for (auto it = _byId.find(id); it != _byId.end() && it.key() == id; ++it) {
        const auto at = _messages.begin() + std::ptrdiff_t(it.value());
        if (!at->mine && at->from == envelope.from && gesprekIdentiteit(at->peer) == to
            && (existing == _messages.end() || at < existing))
            existing = at;
    }
    // An attachment already joined is not opened again by a piece sent anew.
    if (existing != _messages.end() && existing->att)
        return false;
    // Its pieces are kept under its id without "att-" (the own identity's: "sender/file id", the
    // form stored before).
    const QString key = id.mid(4);
    auto state = _assembling.find(key);
    if (state == _assembling.end()) {
        auto first = Assembling::begin(piece);
        if (!first)
            return false;
        state = _assembling.emplace(key, std::move(*first)).first;
    } else if (!state->second.add(piece)) {
        return false;
    }
    _assemblingGewijzigd.insert(key);
    auto finished = state->second.finish();
    ChatMessage m;
    m.ord = to;
    m.id = id;
    m.text = piece.name;
    // It stays in the conversation its first piece opened (a group's or the sender's, of the
    // same identity).
    m.peer = existing != _messages.end() ? existing->peer : conversation;
    m.at = existing != _messages.end() ? existing->at : log.at;
    m.b = log.block;
    m.from = envelope.from;
    // Only pieces whose tag checks are joined: the attachment carries their verdict.
    m.ok = true;
    if (finished)
        m.att = std::make_shared<const Attachment>(std::move(*finished));
    else
        m.progress = state->second.progress();
    if (existing != _messages.end()) {
        *existing = std::move(m);
        _indexChanged(std::size_t(existing - _messages.begin()));
    } else {
        _messages.push_back(std::move(m));
        _indexAdded(_messages.size() - 1);
    }
    if (finished)
        _assembling.erase(state);
    return true;
}

// ---- delivery

QCoro::Task<void> ChatBook::refreshDelivery()
{
    if (!open())
        co_return;
    QPointer<ChatBook> self(this);
    const std::shared_ptr<ApiService> api = _api;
    const std::uint64_t epoch = _epoch;
    const std::int64_t now = Clock::current().nowSeconds();
    struct Gevraagd {
        QString id;
        QString hash;
        Route route;
    };
    std::vector<Gevraagd> asked;
    for (const ChatMessage &m : _messages)
        if (m.mine && m.hash && m.receiptOk != true && m.at >= now - 1800)
            asked.push_back(Gevraagd{m.id, *m.hash, m.ord ? Route::torOnly : Route::ordinary});
    bool changedAny = false;
    for (const Gevraagd &vraag : asked) {
        const QString &id = vraag.id;
        const QString &hash = vraag.hash;
        std::optional<bool> verdict;
        try {
            verdict = co_await api->quenmarkReceiptOk(hash, vraag.route);
        } catch (const std::exception &) {
            // This message is asked again next time.
        }
        if (!self || _epoch != epoch)
            co_return;
        if (!verdict)
            continue;
        for (auto it = _byId.find(id); it != _byId.end() && it.key() == id; ++it) {
            ChatMessage &m = _messages[it.value()];
            if (m.mine && m.hash == hash && m.receiptOk != verdict) {
                m.receiptOk = verdict;
                _indexChanged(it.value());
                changedAny = true;
            }
        }
    }
    if (!changedAny)
        co_return;
    // Written at once, so that a restart shows what was learnt.
    try {
        _saveMessages();
    } catch (const std::exception &) {
    }
    Q_EMIT changed();
}

} // namespace qm

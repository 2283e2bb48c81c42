/*
 * Encrypts and decrypts chat texts with a key per message, and stores and restores the state this
 * needs. encrypt takes the next key from the sending chain; decrypt looks for a kept key first,
 * and otherwise turns to a new ratchet key if the header shows one, skips ahead to the message's
 * number and takes the key there. Keys passed over on the way go to the skipped list, so that late
 * messages still open. Both directions change the state, so a stored copy has to be encoded again
 * after each message.
 */
#include "chat/ratchet.h"
#include "base/json_grens.h"

#include "crypto/chat_cipher.h"
#include "crypto/hkdf.h"
#include "crypto/sealed.h"
#include "crypto/wallet_key.h"
#include "platform/random_source.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

using Json = nlohmann::ordered_json;

// The labels keep the derivations apart. Both sides must use the same strings, and changing one
// makes stored states and the other side's messages unreadable.
constexpr std::string_view kInit = "quenmark/ratchet/init/v1";
constexpr std::string_view kRoot = "quenmark/ratchet/root/v1";
constexpr std::string_view kChain = "quenmark/ratchet/chain/v1";
constexpr std::string_view kMessage = "quenmark/ratchet/message/v1";

// The x coordinate of x * Y, not hashed.
SecretBytes agree(const SecretBytes &own, ByteView remote)
{
    auto x = chat::ecdhX(remote, own);
    if (!x)
        throw RatchetException(QStringLiteral("that is not a point on this curve"));
    return std::move(*x);
}

// (new root key, new chain key)
std::pair<SecretBytes, SecretBytes> rootStep(const SecretBytes &rk, const SecretBytes &dh)
{
    // The current root is the salt and the agreement the input; of the 64 bytes the first half is
    // the next root, the second half the chain.
    const SecretBytes both = hkdf(kRoot, rk, dh, 64);
    return {SecretBytes(ByteView(both.data(), 32)), SecretBytes(ByteView(both.data() + 32, 32))};
}

// (next chain key, message key)
std::pair<SecretBytes, SecretBytes> chainStep(const SecretBytes &ck)
{
    // Both keys come from the same chain key and differ by label alone. A message key kept for a
    // late message therefore does not lead to the chain or to other message keys.
    return {hkdf(kChain, {}, ck), hkdf(kMessage, {}, ck)};
}

Bytes headerBytes(const RatchetHeader &h)
{
    // These bytes are the associated data of the GCM seal. The receiver writes them anew from the
    // parsed header, so a change in key order or spacing would stop messages from opening.
    return asBytes(h.toJson().dump());
}

// The widest count a counter may hold: beyond any conversation, and far enough below 2^63 that
// the state's own steps (one more message sent or received) never overflow.
constexpr std::int64_t kMaxCount = 9'000'000'000'000'000;

// A JSON number as a whole count; none for anything else or a value too wide to be a count.
std::optional<std::int64_t> wholeNumber(const Json &v)
{
    std::int64_t count = 0;
    if (v.is_number_integer()) {
        // Above INT64_MAX the conversion below would wrap to a negative number.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
            return std::nullopt;
        count = v.get<std::int64_t>();
    } else if (v.is_number_float()) {
        // Fractions are cut off, so 3.7 counts as 3. The range is checked before the cast, because
        // converting a double that does not fit is undefined.
        const double d = std::trunc(v.get<double>());
        if (!std::isfinite(d) || std::fabs(d) > double(kMaxCount))
            return std::nullopt;
        count = static_cast<std::int64_t>(d);
    } else {
        return std::nullopt;
    }
    // Negative counts pass down to the same bound; the callers refuse them.
    if (count > kMaxCount || count < -kMaxCount)
        return std::nullopt;
    return count;
}

// Even-length hex of the given size (0: any size) from a JSON string; none otherwise.
std::optional<Bytes> hexField(const Json &v, std::size_t size = 0)
{
    if (!v.is_string())
        return std::nullopt;
    const std::string &s = v.get_ref<const std::string &>();
    // The size is in bytes: 33 asks for 66 digits.
    if (s.size() % 2 != 0 || (size && s.size() != size * 2))
        return std::nullopt;
    try {
        return hexToBytes(std::string_view(s));
    } catch (const FormatError &) {
        return std::nullopt;
    }
}

std::optional<Json> parseObject(const QString &text)
{
    Json j = leesJsonBegrensd<Json>(text.toStdString());
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    return j;
}

} // namespace

// ---- header and message ----

nlohmann::ordered_json RatchetHeader::toJson() const
{
    Json j = Json::object();
    j["pk"] = bytesToHexStd(pk);
    j["pn"] = pn;
    j["n"] = n;
    return j;
}

std::optional<RatchetHeader> RatchetHeader::fromJson(const nlohmann::ordered_json &map)
{
    // Indexing a const JSON object with a missing key is undefined, so presence is checked first.
    if (!map.is_object() || !map.contains("pk") || !map.contains("pn") || !map.contains("n"))
        return std::nullopt;
    // Just the length and the digits are checked here. Whether the key is a point shows in turn(),
    // which raises RatchetException.
    auto pk = hexField(map["pk"], 33);
    auto pn = wholeNumber(map["pn"]);
    auto n = wholeNumber(map["n"]);
    if (!pk || !pn || !n || *pn < 0 || *n < 0)
        return std::nullopt;
    return RatchetHeader{std::move(*pk), *pn, *n};
}

QString RatchetMessage::encode() const
{
    Json j = Json::object();
    j["h"] = h.toJson();
    const QByteArray b64 = QByteArray(reinterpret_cast<const char *>(body.data()), qsizetype(body.size())).toBase64();
    j["b64"] = b64.toStdString();
    return QString::fromStdString(j.dump());
}

std::optional<RatchetMessage> RatchetMessage::decode(const QString &text)
{
    auto j = parseObject(text);
    if (!j || !j->contains("h"))
        return std::nullopt;
    auto header = RatchetHeader::fromJson((*j)["h"]);
    if (!header)
        return std::nullopt;
    Bytes body;
    // "b64" wins when both forms are present, and a null "b64" counts as absent.
    if (j->contains("b64") && !(*j)["b64"].is_null()) {
        const Json &b = (*j)["b64"];
        if (!b.is_string())
            return std::nullopt;
        // Without the abort option Qt skips invalid characters and would return a different body
        // instead of an error.
        auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(b.get<std::string>()),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        body.assign(decoded.decoded.begin(), decoded.decoded.end());
    } else if (j->contains("b")) {
        auto hex = hexField((*j)["b"]);
        if (!hex)
            return std::nullopt;
        body = std::move(*hex);
    } else {
        return std::nullopt;
    }
    return RatchetMessage{std::move(*header), std::move(body)};
}

// ---- ratchet ----

SecretBytes ratchetRoot(ByteView ownPrivate, ByteView otherPublic)
{
    return hkdf(kInit, {}, _sharedFrom(otherPublic, ownPrivate));
}

std::string Ratchet::_skipKey(ByteView pk, std::int64_t n)
{
    // Numbers restart at 0 on each new chain, so the ratchet key has to be part of the name.
    return bytesToHexStd(pk) + ":" + std::to_string(n);
}

Ratchet Ratchet::starting(const SecretBytes &root, ByteView otherPublic)
{
    SecretBytes own = chat::randomScalar();
    Bytes ownPublic = chat::publicOf(own);
    Ratchet r(root, std::move(own), std::move(ownPublic));
    // The given key stands in as the other side's first ratchet key. There is no receiving chain
    // yet; the first reply shows a different key and so makes decrypt turn.
    r._remote = Bytes(otherPublic.begin(), otherPublic.end());
    // `own` has been moved into r, hence r._own. A receiving state that holds the private half of
    // `otherPublic` makes the same agreement in its first turn, and its receiving chain then
    // equals this sending chain.
    auto [rk, cs] = rootStep(root, agree(r._own, otherPublic));
    r._root = std::move(rk);
    r._sendChain = std::move(cs);
    return r;
}

Ratchet Ratchet::receiving(const SecretBytes &root, const SecretBytes &ownPrivate)
{
    // With no remote key and no chains, encrypt raises until the first message has been decrypted.
    return Ratchet(root, ownPrivate, chat::publicOf(ownPrivate));
}

RatchetMessage Ratchet::encrypt(const QString &text)
{
    if (!_sendChain)
        throw RatchetException(QStringLiteral("this side has nothing to send with yet"));
    auto [next, mk] = chainStep(*_sendChain);
    // The number is taken before the count goes up, so the first message on a chain is 0.
    RatchetHeader header{_ownPublic, _previousSent, _sent};
    const Bytes nonce = RandomSource::current().bytes(12);
    const QByteArray utf8 = text.toUtf8();
    const Bytes sealed = chat::aesGcmSeal(
        mk, nonce, ByteView(reinterpret_cast<const std::uint8_t *>(utf8.constData()), std::size_t(utf8.size())),
        headerBytes(header));
    // The chain moves on after sealing, so a failure above leaves the state as it was. A state
    // stored before this step would give the next text the same number and key.
    _sendChain = std::move(next);
    _sent += 1;
    return RatchetMessage{std::move(header), concat({nonce, sealed})};
}

std::optional<QString> Ratchet::decrypt(const RatchetMessage &message)
{
    const RatchetHeader &h = message.h;
    // Every change is made on a copy and kept only when the body opens.
    Ratchet next = *this;
    SecretBytes mk;
    const std::string key = _skipKey(h.pk, h.n);
    // A kept key serves one message and is then removed. A second copy of a message finds no key,
    // gets the chain's next key instead, fails to open, and the changed copy of the state is
    // dropped.
    auto stored = std::find_if(next._skipped.begin(), next._skipped.end(),
                               [&](const auto &entry) { return entry.first == key; });
    if (stored != next._skipped.end()) {
        mk = std::move(stored->second);
        next._skipped.erase(stored);
    } else {
        if (!next._remote || *next._remote != h.pk) {
            // The old chain is finished before turn() replaces it and resets the count. With 5
            // received and a new key with pn = 7 and n = 2, the old keys 5 and 6 are kept, then
            // the new chain's 0 and 1; key 2 opens the message and the count ends at 3.
            next.skipTo(h.pn);
            next.turn(h.pk);
        }
        next.skipTo(h.n);
        // A state from starting() has a remote key but no receiving chain, so a header that
        // repeats that key ends here.
        if (!next._receiveChain)
            return std::nullopt;
        auto [chain, messageKey] = chainStep(*next._receiveChain);
        next._receiveChain = std::move(chain);
        next._received += 1;
        mk = std::move(messageKey);
    }
    // The first 12 bytes are the nonce; a body no longer than that has nothing to open.
    if (message.body.size() <= 12)
        return std::nullopt;
    const ByteView body(message.body);
    auto plain = chat::aesGcmOpen(mk, body.first(12), body.subspan(12), headerBytes(h));
    if (!plain)
        return std::nullopt;
    // A body that opens but is not valid UTF-8 also gives none and leaves the state unchanged.
    auto text = chat::strictUtf8(*plain);
    if (!text)
        return std::nullopt;
    *this = std::move(next);
    return text;
}

void Ratchet::skipTo(std::int64_t until)
{
    // Before the first turn there is no chain to take keys from, whatever count the header gives.
    if (!_receiveChain || !_remote)
        return;
    // Compared without subtracting: counters from outside may lie anywhere in their range.
    if (until > _received && until > kMaxSkip && _received < until - kMaxSkip)
        throw RatchetException(QStringLiteral("that message claims to be too far ahead to bridge"));
    // Keys from _received up to, but not including, `until` are kept. From 0, 256 is still bridged
    // and 257 raises. The limit holds per call, and decrypt may call this twice for one message,
    // once for each chain.
    while (_received < until) {
        auto [next, mk] = chainStep(*_receiveChain);
        storeSkipped(_skipKey(*_remote, _received), std::move(mk));
        _received += 1;
        _receiveChain = std::move(next);
    }
}

void Ratchet::turn(const Bytes &pk)
{
    // Both agreements are made before anything changes, so a key that is not a point leaves the
    // state as it was.
    SecretBytes dhIn = agree(_own, pk);
    SecretBytes fresh = chat::randomScalar();
    SecretBytes dhOut = agree(fresh, pk);

    // Later headers carry this as pn, which tells the other side how many messages the finished
    // chain had.
    _previousSent = _sent;
    _sent = 0;
    _received = 0;
    _remote = pk;
    // The first step mixes the old own key with the new remote key and matches the step that gave
    // the sender its chain. The second, below, starts from that root with the fresh key, and the
    // other side repeats it when it sees our next header. In another order the two roots would
    // part.
    auto [rk1, cr] = rootStep(_root, dhIn);
    _receiveChain = std::move(cr);
    _own = std::move(fresh);
    _ownPublic = chat::publicOf(_own);
    auto [rk2, cs] = rootStep(rk1, dhOut);
    _root = std::move(rk2);
    _sendChain = std::move(cs);
}

void Ratchet::storeSkipped(std::string key, SecretBytes mk)
{
    // A key already in the list is replaced and moves to the end, so it counts as the newest.
    auto same = std::find_if(_skipped.begin(), _skipped.end(), [&](const auto &e) { return e.first == key; });
    if (same != _skipped.end())
        _skipped.erase(same);
    _skipped.emplace_back(std::move(key), std::move(mk));
    if (_skipped.size() > kMaxSkippedKeys)
        _skipped.erase(_skipped.begin(), _skipped.begin() + std::ptrdiff_t(_skipped.size() - kMaxSkippedKeys));
}

bool Ratchet::hasSkipped(const std::string &key) const
{
    return std::any_of(_skipped.begin(), _skipped.end(), [&](const auto &e) { return e.first == key; });
}

// The text holds the private ratchet key, the root, the chains and the kept message keys as plain
// hex, so its keeper must treat it as a secret. The own public key is left out, since decode
// derives it again.
QString Ratchet::encode() const
{
    Json j = Json::object();
    j["rk"] = bytesToHexStd(_root);
    j["sk"] = bytesToHexStd(_own);
    if (_remote)
        j["rp"] = bytesToHexStd(*_remote);
    if (_sendChain)
        j["cs"] = bytesToHexStd(*_sendChain);
    if (_receiveChain)
        j["cr"] = bytesToHexStd(*_receiveChain);
    j["ns"] = _sent;
    j["nr"] = _received;
    j["pn"] = _previousSent;
    // An ordered object keeps insertion order; a sorted one would lose which key is oldest, and
    // after decode the cap would drop the wrong ones.
    Json skipped = Json::object();
    for (const auto &[key, mk] : _skipped)
        skipped[key] = bytesToHexStd(mk);
    j["sk_"] = std::move(skipped);
    return QString::fromStdString(j.dump());
}

std::optional<Ratchet> Ratchet::decode(const QString &text)
{
    auto j = parseObject(text);
    if (!j)
        return std::nullopt;
    const Json &o = *j;
    // Null and missing are treated alike: fatal for the five fields required below, "not there
    // yet" for the remote key and the chains.
    auto field = [&](const char *name) -> const Json * {
        auto it = o.find(name);
        return (it == o.end() || it->is_null()) ? nullptr : &*it;
    };
    const Json *rk = field("rk");
    const Json *sk = field("sk");
    const Json *ns = field("ns");
    const Json *nr = field("nr");
    const Json *pn = field("pn");
    if (!rk || !sk || !ns || !nr || !pn)
        return std::nullopt;
    auto root = hexField(*rk, 32);
    auto own = hexField(*sk, 32);
    auto sent = wholeNumber(*ns);
    auto received = wholeNumber(*nr);
    auto previous = wholeNumber(*pn);
    // The scalar must be valid before the public key is computed from it.
    if (!root || !own || !sent || !received || !previous || *sent < 0 || *received < 0 || *previous < 0
        || !isValidPrivateKey(*own))
        return std::nullopt;
    SecretBytes ownKey(std::move(*own));
    Ratchet r(SecretBytes(std::move(*root)), ownKey, chat::publicOf(ownKey));
    if (const Json *rp = field("rp")) {
        auto v = hexField(*rp, 33);
        if (!v)
            return std::nullopt;
        r._remote = std::move(*v);
    }
    if (const Json *cs = field("cs")) {
        auto v = hexField(*cs, 32);
        if (!v)
            return std::nullopt;
        r._sendChain = SecretBytes(std::move(*v));
    }
    if (const Json *cr = field("cr")) {
        auto v = hexField(*cr, 32);
        if (!v)
            return std::nullopt;
        r._receiveChain = SecretBytes(std::move(*v));
    }
    r._sent = *sent;
    r._received = *received;
    r._previousSent = *previous;
    // Without "sk_" the list stays empty, but one malformed entry refuses the whole state.
    if (const Json *skipped = field("sk_")) {
        if (!skipped->is_object())
            return std::nullopt;
        for (const auto &[key, value] : skipped->items()) {
            auto mk = hexField(value, 32);
            if (!mk)
                return std::nullopt;
            // Going through storeSkipped applies the cap to stored lists too: of 1001 entries the
            // first is dropped.
            r.storeSkipped(key, SecretBytes(std::move(*mk)));
        }
    }
    return r;
}

} // namespace qm

/*
 * Writes a chat envelope as JSON, reads it back, and computes the tag that ties its content to two
 * parties' keys. On the sending side signedFor makes an HMAC key from the own spend key and the
 * recipient's viewing key, signedWith puts the tag over signedContent into a copy, and encode
 * writes that copy out. On the receiving side decode rebuilds the fields without looking at the
 * tag; tagAsSeenBy then recomputes it from the opposite key halves, and comparing the result with
 * `a` is left to the caller.
 */
#include "chat/envelope.h"
#include "base/json_grens.h"

#include "crypto/chat_identity.h"
#include "crypto/hkdf.h"
#include "crypto/keccak.h"
#include "crypto/sealed.h"

namespace qm {

namespace {
using Json = nlohmann::ordered_json;

constexpr std::string_view kAuthLabel = "quenmark/chat/auth/v1";

Json textOrNull(const std::optional<QString> &v)
{
    return v ? Json(v->toStdString()) : Json(nullptr);
}

Json members(const QStringList &m)
{
    Json list = Json::array();
    for (const QString &id : m)
        list.push_back(id.toStdString());
    return list;
}

// A JSON value read "as text": a string as it is, anything else as its JSON.
QString envelopeAsText(const Json &v)
{
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump());
}

std::optional<QString> envelopeText(const Json &o, const char *key)
{
    auto it = o.find(key);
    // A missing key and an explicit null both become none, while an empty string stays a set
    // value; the two give different signed content, null against "".
    if (it == o.end() || it->is_null())
        return std::nullopt;
    return envelopeAsText(*it);
}

std::optional<Envelope> legacy(const QString &text)
{
    const qsizetype lineFeed = text.indexOf(QLatin1Char('\n'));
    // The index is -1 without a line feed and 0 when the first line is empty; neither leaves a
    // sender. For "qmkid1ab\nhi\nyou" it is 8, so `from` is "qmkid1ab" and the text keeps its
    // second line feed.
    if (lineFeed <= 0)
        return std::nullopt;
    const QString first = text.left(lineFeed);
    if (!first.startsWith(QStringLiteral("qmkid1")))
        return std::nullopt;
    Envelope e;
    e.from = first;
    e.text = text.mid(lineFeed + 1);
    return e;
}

bool isVersionOne(const Json &v)
{
    if (v.is_number_integer())
        return v.get<std::int64_t>() == 1;
    if (v.is_number_float())
        return v.get<double>() == 1.0;
    return false;
}
} // namespace

SecretBytes _authKey(ByteView privateKey, ByteView publicKey)
{
    const SecretBytes s = _sharedFrom(publicKey, privateKey);
    Keccak256 k;
    k.update(ByteView(reinterpret_cast<const std::uint8_t *>(kAuthLabel.data()), kAuthLabel.size()));
    k.update(s);
    Hash256 key = k.finish();
    SecretBytes out(ByteView(key.data(), key.size()));
    // The hash left in `key` is the secret itself, so it is cleared once `out` has been made from
    // it.
    wipe(key.data(), key.size());
    return out;
}

QString _authTagWith(const SecretBytes &key, const QString &content)
{
    const QByteArray utf8 = content.toUtf8();
    const Bytes tag = hmacSha256(key, ByteView(reinterpret_cast<const std::uint8_t *>(utf8.constData()),
                                               std::size_t(utf8.size())));
    return bytesToHex(tag);
}

QString _authTag(ByteView privateKey, ByteView publicKey, const QString &content)
{
    return _authTagWith(_authKey(privateKey, publicKey), content);
}

QString Envelope::encode() const
{
    Json j = Json::object();
    j["v"] = 1;
    j["from"] = from.toStdString();
    if (g)
        j["g"] = g->toStdString();
    if (gn)
        j["gn"] = gn->toStdString();
    if (!m.isEmpty())
        j["m"] = members(m);
    if (a)
        j["a"] = a->toStdString();
    if (r)
        j["r"] = r->toStdString();
    if (p)
        j["p"] = *p;
    if (o)
        j["o"] = o->toStdString();
    j["text"] = text.toStdString();
    return QString::fromStdString(j.dump());
}

QString Envelope::signedContent() const
{
    Json j = Json::object();
    j["v"] = 1;
    j["from"] = from.toStdString();
    j["g"] = textOrNull(g);
    j["gn"] = textOrNull(gn);
    // An empty member list is written as [] here, not null, while encode leaves the key out;
    // decode gives an empty list for either, so the rebuilt content agrees.
    j["m"] = members(m);
    j["text"] = text.toStdString();
    j["r"] = textOrNull(r);
    j["p"] = p ? *p : Json(nullptr);
    return QString::fromStdString(j.dump());
}

Envelope Envelope::signedFor(const ChatIdentity &me, const MetaAddress &to) const
{
    return signedWith(_authKey(me.keys().spend(), to.view()));
}

Envelope Envelope::signedWith(const SecretBytes &authKey) const
{
    Envelope copy = *this;
    copy.a = _authTagWith(authKey, signedContent());
    return copy;
}

std::optional<QString> Envelope::tagAsSeenBy(const ChatIdentity &me) const
{
    try {
        // The own viewing key with the sender's public spend key yields the same shared secret as
        // signedFor's pair. Whatever is raised on the way ends as none.
        const MetaAddress sender = ChatIdentity::decode(from);
        return _authTag(me.keys().view(), sender.spend(), signedContent());
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<Envelope> Envelope::decode(const QString &text)
{
    try {
        Json j = leesJsonBegrensd<Json>(text.toStdString());
        // Each contains() stands before its j[...], because indexing a non-const JSON object
        // inserts a missing key. Another version, or an `m` or `p` of another type, sends the text
        // to legacy, which refuses it, since a JSON text cannot begin with "qmkid1".
        const bool readable = !j.is_discarded() && j.is_object() && j.contains("v") && isVersionOne(j["v"])
                              && (!j.contains("m") || j["m"].is_null() || j["m"].is_array())
                              && (!j.contains("p") || j["p"].is_null() || j["p"].is_object());
        if (!readable)
            return legacy(text);
        Envelope e;
        e.from = envelopeText(j, "from").value_or(QString());
        e.text = envelopeText(j, "text").value_or(QString());
        e.g = envelopeText(j, "g");
        e.gn = envelopeText(j, "gn");
        e.a = envelopeText(j, "a");
        e.r = envelopeText(j, "r");
        e.o = envelopeText(j, "o");
        if (j.contains("m") && j["m"].is_array())
            for (const Json &member : j["m"])
                e.m.append(envelopeAsText(member));
        if (j.contains("p") && j["p"].is_object())
            e.p = j["p"];
        return e;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace qm

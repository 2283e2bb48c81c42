/*
 * Turns chat messages, unsent texts, sends under way, post entries, groups and attachments into
 * JSON and reads them back. Writers build objects with short keys; readers find each key through
 * `member` and convert it through asText, the optional helpers or requiredWhole, which decide how
 * strict a field is. Most readers throw BadRecord on a wrong shape, while group and attachment
 * readers return none. Attachment bytes normally stay out of the JSON: the record names a file and
 * the reader fetches the bytes through the opener it is given. Nothing is kept between calls, and
 * the reference parameters are set only on certain paths, so a caller gives them their starting
 * values.
 */
#include "chat/chat_record.h"

#include "base/json_grens.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringDecoder>

namespace qm {

using Json = nlohmann::ordered_json;

namespace {

// A text of a record as it was written. QString::fromStdString drops a byte order mark at the
// start of what it reads: a text that began with one came back without it, and one that was
// nothing else came back empty.
QString recordText(const std::string &utf8)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    // The length is passed along, so a text with a zero byte inside is not cut off there.
    return decoder.decode(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
}

} // namespace

// A JSON value read as text: a string as it is, null or missing as "", anything else as its JSON.
QString asText(const Json *value)
{
    if (!value || value->is_null())
        return QString();
    if (value->is_string())
        return recordText(value->get<std::string>());
    // The number 12 reads as "12" and the list [1] as "[1]", so a wrong type does not fail here. A
    // field that must be a string is checked by its reader first, as onderwegOf does for "w".
    return recordText(value->dump());
}

// The pointer points into `object` and lasts only as long as that value stays alive and unchanged.
// A key holding null gives a pointer, not nullptr, so callers that treat both alike test for both.
// On a value that is no object, find gives end, and so the answer is nullptr.
const Json *member(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A stored record: an object, or (the older list form) the text of one.
Json recordOf(const Json &element)
{
    if (element.is_object())
        return element;
    if (element.is_string()) {
        Json parsed = leesJsonBegrensd(element.get<std::string>());
        // A text that parses to a list or a number is no record either and falls through to the
        // throw.
        if (parsed.is_object())
            return parsed;
    }
    throw BadRecord{};
}

bool isFileName(const QString &name)
{
    // Anchored at both ends, so a name with a folder before it or with upper-case hex does not
    // match. Static, so the pattern is built once.
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}\\.(att|part|post|tx)$"));
    return form.match(name).hasMatch();
}

namespace {

// The text JSON would print for a member: "null" when it is missing.
QString printed(const Json *value)
{
    if (!value)
        return QStringLiteral("null");
    if (value->is_string())
        return recordText(value->get<std::string>());
    // A JSON null comes here and prints as "null", the same as a missing member, where asText
    // gives an empty text for both. The ids made up for records without one depend on this
    // difference.
    return recordText(value->dump());
}

// Standard alphabet with padding, the form _unpackAttachment decodes.
std::string base64Of(ByteView bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())).toBase64().toStdString();
}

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

// Missing and null both mean none, but a value that is there and is no whole number fails the
// record instead of passing for absent.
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

// Any type is taken, through asText, so this one throws no BadRecord. An empty string counts as
// present: an "id" of "" is used as it is and does not lead to the fallback id.
std::optional<QString> optionalText(const Json &record, const char *key)
{
    const Json *v = member(record, key);
    if (!v || v->is_null())
        return std::nullopt;
    return asText(v);
}

// The attachment of a record; `complete` turns false when an "att" is there but does not read.
// An "att" names its file ("f") or, in the older form, holds its bytes ("b"); `inline_` turns
// true for the older form.
std::shared_ptr<const Attachment> attachmentOf(const Json &record, bool &complete, const ChatFileOpener &open,
                                               bool &inline_, QString &bestand)
{
    const Json *v = member(record, "att");
    if (!v || v->is_null())
        return nullptr;
    const Json *file = v->is_object() ? member(*v, "f") : nullptr;
    // Bytes held in the record win: with both "f" and "b" present the older form is read and the
    // file is not opened.
    if (file && !member(*v, "b")) {
        Json metadata = *v;
        const QString name = asText(file);
        const auto opened = open(name);
        // _unpackAttachment refuses an object without a string under "b", and this form has none.
        // The copy gets one to pass that check, and the bytes it yields are replaced by those of
        // the opened file.
        metadata["b"] = "";
        auto att = opened ? _unpackAttachment(metadata) : std::nullopt;
        if (att) {
            att->bytes.assign(opened->data(), opened->data() + opened->size());
            bestand = name;
            return std::make_shared<const Attachment>(std::move(*att));
        }
        // The message itself still reads, without its attachment. Nothing here sets `complete`
        // back to true, so one flag can gather the result of many records.
        complete = false;
        return nullptr;
    }
    auto att = _unpackAttachment(*v);
    if (!att) {
        complete = false;
        return nullptr;
    }
    inline_ = true;
    return std::make_shared<const Attachment>(std::move(*att));
}

// None is written as null, so the key is present in every record of its kind, and an empty text
// stays distinct from none.
Json nullable(const std::optional<QString> &text)
{
    return text ? Json(text->toStdString()) : Json(nullptr);
}

Json nullable(const std::optional<bool> &flag)
{
    return flag ? Json(*flag) : Json(nullptr);
}

} // namespace

// Only "at" is required: when it is missing or no whole number the record fails, while a missing
// text or peer reads as empty. An attachment that does not read costs only the attachment.
ChatMessage sentOf(const Json &record, bool &complete, const ChatFileOpener &open, bool &inline_)
{
    ChatMessage m;
    m.mine = true;
    m.text = asText(member(record, "text"));
    m.peer = asText(member(record, "peer"));
    m.at = requiredWhole(record, "at");
    m.hash = optionalText(record, "hash");
    // The id falls back to the hash and then to the time: a record with "at" 1700 and neither "id"
    // nor "hash" gets the id "1700". recordOf writes the id out, so once saved it no longer
    // depends on the fallback.
    if (auto id = optionalText(record, "id"))
        m.id = *id;
    else if (m.hash)
        m.id = *m.hash;
    else
        m.id = printed(member(record, "at"));
    m.receiptOk = optionalFlag(record, "ok");
    m.ord = optionalWhole(record, "ord");
    m.att = attachmentOf(record, complete, open, inline_, m.attBestand);
    return m;
}

// Differs from sentOf in its sender, verdict and block fields and in the fallback id. The record
// does not say which side it belongs to, so the caller has to choose the right reader.
ChatMessage receivedOf(const Json &record, bool &complete, const ChatFileOpener &open, bool &inline_)
{
    ChatMessage m;
    m.mine = false;
    m.text = asText(member(record, "text"));
    m.peer = asText(member(record, "peer"));
    m.from = optionalText(record, "from");
    m.ok = optionalFlag(record, "ok");
    m.bewijs = optionalText(record, "o");
    m.at = requiredWhole(record, "at");
    m.b = optionalWhole(record, "b").value_or(0);
    // The fallback reads "b" from the record and not from m.b, where a missing one has already
    // become 0. With "at" 1700 and no "b" the id is "1700-null", not "1700-0".
    if (auto id = optionalText(record, "id"))
        m.id = *id;
    else
        m.id = printed(member(record, "at")) + QLatin1Char('-') + printed(member(record, "b"));
    m.ord = optionalWhole(record, "ord");
    m.att = attachmentOf(record, complete, open, inline_, m.attBestand);
    return m;
}

// The stored record of a message. Its attachment is named by its file when `inFile`, else (the
// file could not be written) held in the record as the older form does.
Json recordOf(const ChatMessage &m, bool inFile)
{
    Json r = Json::object();
    r["id"] = m.id.toStdString();
    r["peer"] = m.peer.toStdString();
    r["text"] = m.text.toStdString();
    // "ok" has two meanings: the receipt's result for the user's own message, the verdict on the
    // sender for a received one. `mine` itself is not written.
    if (m.mine) {
        r["at"] = m.at;
        r["hash"] = nullable(m.hash);
        r["ok"] = nullable(m.receiptOk);
    } else {
        r["from"] = nullable(m.from);
        r["ok"] = nullable(m.ok);
        r["at"] = m.at;
        r["b"] = m.b;
        if (m.bewijs)
            r["o"] = m.bewijs->toStdString();
    }
    if (m.ord)
        r["ord"] = *m.ord;
    if (m.att) {
        Json att = _packAttachment(*m.att);
        // "b" has to go when "f" is set, because attachmentOf takes a record with both for the
        // older form and would not open the file. attBestand must be filled in before a call with
        // `inFile`.
        if (inFile) {
            att.erase("b");
            att["f"] = m.attBestand.toStdString();
        }
        r["att"] = std::move(att);
    }
    return r;
}

// ---- texts that did not go, and the post box

Json unsentRecord(const ChatOnverzondenTekst &t)
{
    Json rest = Json::array();
    for (const QString &m : t.rest)
        rest.push_back(m.toStdString());
    Json r{{"c", t.conversation.toStdString()}, {"t", t.text.toStdString()}, {"s", t.status.toStdString()},
           {"r", std::move(rest)}};
    // Left out when empty; unsentOf reads the missing key back as an empty text.
    if (!t.onderweg.isEmpty())
        r["o"] = t.onderweg.toStdString();
    return r;
}

// No texts give "[]", still a valid list.
std::string unsentText(const std::vector<ChatOnverzondenTekst> &texts)
{
    Json list = Json::array();
    for (const ChatOnverzondenTekst &t : texts)
        list.push_back(unsentRecord(t));
    return list.dump();
}

ChatOnverzondenTekst unsentOf(const Json &v)
{
    if (!v.is_object())
        throw BadRecord{};
    ChatOnverzondenTekst t;
    t.conversation = asText(member(v, "c"));
    t.text = asText(member(v, "t"));
    t.status = asText(member(v, "s"));
    // A missing "r" means nothing is left over, but one that is there and is no list, null
    // included, fails the record.
    if (const Json *rest = member(v, "r")) {
        if (!rest->is_array())
            throw BadRecord{};
        for (const Json &m : *rest)
            t.rest << asText(&m);
    }
    t.onderweg = asText(member(v, "o"));
    // A status may be empty; without a conversation or a text there is nothing to show or send
    // again.
    if (t.conversation.isEmpty() || t.text.isEmpty())
        throw BadRecord{};
    return t;
}

// ---- sends under way

Json onderwegRecord(const ChatOnderweg &o)
{
    // One digit for each transaction, in order: true, false, true is stored as "101".
    std::string weg;
    weg.reserve(o.weg.size());
    for (const bool went : o.weg)
        weg.push_back(went ? '1' : '0');
    Json r{{"id", o.id.toStdString()}, {"c", o.conversation.toStdString()}, {"t", o.text.toStdString()}, {"at", o.at}};
    if (!o.naar.isEmpty()) {
        Json naar = Json::array();
        for (const QString &m : o.naar)
            naar.push_back(m.toStdString());
        r["n"] = std::move(naar);
    }
    r["w"] = std::move(weg);
    r["h"] = o.eerste.toStdString();
    r["b"] = o.geboekt;
    r["f"] = o.bestand.toStdString();
    // Written only when true; the reader takes a missing "r" as false.
    if (o.torOnly)
        r["r"] = true;
    return r;
}

ChatOnderweg onderwegOf(const Json &v)
{
    if (!v.is_object())
        throw BadRecord{};
    ChatOnderweg o;
    o.id = asText(member(v, "id"));
    o.conversation = asText(member(v, "c"));
    o.text = asText(member(v, "t"));
    o.at = requiredWhole(v, "at");
    if (const Json *naar = member(v, "n")) {
        if (!naar->is_array())
            throw BadRecord{};
        for (const Json &m : *naar) {
            // Stricter than the rest list of unsentOf: a member that is no string fails the record
            // instead of being read as its JSON.
            if (!m.is_string())
                throw BadRecord{};
            o.naar << recordText(m.get<std::string>());
        }
    }
    const Json *weg = member(v, "w");
    if (!weg || !weg->is_string())
        throw BadRecord{};
    for (const char c : weg->get<std::string>()) {
        if (c != '0' && c != '1')
            throw BadRecord{};
        o.weg.push_back(c == '1');
    }
    o.eerste = asText(member(v, "h"));
    const std::optional<bool> geboekt = optionalFlag(v, "b");
    // optionalFlag gives none for missing or null, and here that is a failure too, since the
    // writer always stores "b".
    if (!geboekt)
        throw BadRecord{};
    o.geboekt = *geboekt;
    o.bestand = asText(member(v, "f"));
    o.torOnly = optionalFlag(v, "r").value_or(false);
    // A text's record names the member of every transaction, an attachment's none.
    const bool naarKlopt = o.isAttachment() ? o.naar.isEmpty() : o.naar.size() == qsizetype(o.weg.size());
    // For a text, "w" of "100" needs exactly three names in "n"; for an attachment the same "w"
    // needs none. isFileName accepts four endings, so ".tx" is tested apart.
    if (o.id.isEmpty() || o.conversation.isEmpty() || o.weg.empty() || !naarKlopt || !isFileName(o.bestand)
        || !o.bestand.endsWith(QLatin1String(".tx")))
        throw BadRecord{};
    return o;
}

// The three forms exclude each other, and `unsent` goes before `onderweg`; postOf tests "u" and
// "o" in the same order. `file` is used only for a message with an attachment.
Json postRecord(const ChatPost &p, const QString &file)
{
    if (p.unsent)
        return Json{{"u", unsentRecord(*p.unsent)}};
    if (p.onderweg)
        return Json{{"o", onderwegRecord(*p.onderweg)}};
    Json r{{"c", p.conversation.toStdString()},
           {"t", p.text.toStdString()},
           {"h", p.hash.isEmpty() ? Json(nullptr) : Json(p.hash.toStdString())},
           {"at", p.at},
           {"all", p.allPieces}};
    if (p.attachment) {
        Json att = _packAttachment(*p.attachment);
        // The bytes are held only by the box named in "f", so the entry cannot be read back
        // without it.
        att.erase("b");
        r["a"] = std::move(att);
        r["f"] = file.toStdString();
    }
    return r;
}

ChatPost postOf(const Json &r, const ChatFileOpener &open, QString &file)
{
    if (!r.is_object())
        throw BadRecord{};
    ChatPost p;
    // The key's presence alone picks the form: a "u" holding null goes to unsentOf and fails
    // there, rather than being read as a message.
    if (const Json *u = member(r, "u")) {
        p.unsent = unsentOf(*u);
        return p;
    }
    if (const Json *o = member(r, "o")) {
        p.onderweg = onderwegOf(*o);
        // The record holds the conversation only inside "o", so it is copied to where a message's
        // entry has it.
        p.conversation = p.onderweg->conversation;
        return p;
    }
    p.conversation = asText(member(r, "c"));
    p.text = asText(member(r, "t"));
    p.hash = asText(member(r, "h"));
    p.at = requiredWhole(r, "at");
    const Json *all = member(r, "all");
    // Only a stored false gives false; a missing value or one of another type counts as true.
    p.allPieces = !all || !all->is_boolean() || all->get<bool>();
    if (p.conversation.isEmpty())
        throw BadRecord{};
    if (const Json *a = member(r, "a")) {
        const QString name = asText(member(r, "f"));
        const auto bytes = open(name);
        Json metadata = *a;
        metadata["b"] = "";
        p.attachment = bytes ? _unpackAttachment(metadata) : std::nullopt;
        // Unlike in attachmentOf, a box that does not open fails the whole entry. `file` is set
        // only after the attachment has been read, so on a failure it keeps the caller's value.
        if (!p.attachment)
            throw BadRecord{};
        p.attachment->bytes.assign(bytes->data(), bytes->data() + bytes->size());
        file = name;
    }
    return p;
}

Json ChatGroup::toJson() const
{
    Json list = Json::array();
    for (const QString &m : members)
        list.push_back(m.toStdString());
    return Json{{"id", id.toStdString()}, {"name", name.toStdString()}, {"members", std::move(list)}};
}

// Only a missing or wrong member list gives none. A missing id or name reads as empty, so a caller
// that needs them checks for itself.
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

// Always includes the bytes; recordOf and postRecord take "b" out again when a file holds them.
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
    // A missing kind, or one that is no string, makes it a plain file instead of failing.
    a.kind = k && k->is_string() ? attachmentKindOf(QString::fromStdString(k->get<std::string>())) : AttachmentKind::file;
    // Without "s" the field keeps its default; a value that is no whole number rejects the
    // attachment.
    if (const Json *s = member(value, "s")) {
        const auto n = heelGetalVan(*s);
        if (!n)
            return std::nullopt;
        a.seconds = *n;
    }
    const Json *b = member(value, "b");
    if (!b || !b->is_string())
        return std::nullopt;
    // Decoding stops at the first character outside the alphabet, so damaged text rejects the
    // attachment instead of giving bytes with a gap.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(b->get<std::string>()),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    a.bytes.assign(decoded.decoded.begin(), decoded.decoded.end());
    return a;
}

Json _onderwegJson(const ChatOnderweg &send)
{
    return onderwegRecord(send);
}

std::optional<ChatOnderweg> _onderwegVan(const Json &value)
{
    // Only BadRecord becomes none; any other exception goes on to the caller. _onverzondenVan does
    // the same.
    try {
        return onderwegOf(value);
    } catch (const BadRecord &) {
        return std::nullopt;
    }
}

Json _onverzondenJson(const ChatOnverzondenTekst &text)
{
    return unsentRecord(text);
}

std::optional<ChatOnverzondenTekst> _onverzondenVan(const Json &value)
{
    try {
        return unsentOf(value);
    } catch (const BadRecord &) {
        return std::nullopt;
    }
}

} // namespace qm

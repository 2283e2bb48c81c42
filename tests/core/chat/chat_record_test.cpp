// The chat book's records, writer and reader as a pair: every field of every kind comes back whole
// from what the book stores (the record's JSON text, read with the bounded reader), edge values
// included.
#include "chat/chat_record.h"

#include "base/json_grens.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <map>

namespace qm {
namespace {

using Json = nlohmann::ordered_json;

// Gives a form of the text that is readable in a test's output: at most 80 UTF-16 units, with
// everything outside printable ASCII escaped. Two long texts that differ only after unit 80 look
// the same here when their lengths match, so a full comparison has to use the text itself.
std::string shown(const QString &text)
{
    QString out;
    for (const QChar c : text.left(80))
        out += c.unicode() >= 0x20 && c.unicode() < 0x7F ? QString(c) : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
    // The length is added only when something was cut: the long edge text ends in "... (100000
    // units)".
    return out.toStdString() + (text.size() > 80 ? "... (" + std::to_string(text.size()) + " units)" : "");
}

// What the book stores: the record's text, and what the bounded reader makes of it again.
Json stored(const Json &record)
{
    // Going through dump() matters: comparing the Json object directly would not test escaping or
    // the reader. The check is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value.
    const Json read = leesJsonBegrensd(record.dump());
    EXPECT_FALSE(read.is_discarded());
    return read;
}

// Texts at their edges: empty, every control character, a character outside the first plane (a
// surrogate pair), a byte order mark inside and first, the last units of the plane, JSON's own
// marks, a text that reads as JSON, and a long one.
std::vector<QString> edgeTexts()
{
    QString controls;
    // Starts at U+0000, so a reader or writer that treats the text as null-terminated would lose
    // the rest. JSON demands escapes for these 32, but not for U+007F and U+0085 added below.
    for (char16_t c = 0; c < 0x20; ++c)
        controls += QChar(c);
    controls += QChar(0x7F);
    controls += QChar(0x85);
    QString longText;
    // Cycles through the 95 characters 0x20 to 0x7E, quote and backslash included, so the long
    // text also needs escapes along its whole length.
    for (int i = 0; i < 100000; ++i)
        longText += QChar(char16_t(0x20 + i % 0x5F));
    // Callers step through this list with an index modulo its size and a different offset per
    // field, so one record holds different edge texts in its fields. Entry 0 is the empty one,
    // which callers replace where a field may not be empty.
    return {
        QString(),
        controls,
        QStringLiteral("a \U0001F600 b \U0010FFFF"),
        QStringLiteral("bom \uFEFF inside"),
        QString(QChar(0xFEFF)) + QStringLiteral("bom first"),
        QString(QChar(0xFFFD)) + QChar(0xFFFE) + QChar(0xFFFF) + QChar(0x2028) + QChar(0x2029),
        QStringLiteral("\"quoted\" \\back\\slash\\ /slash/"),
        QStringLiteral("{\"at\":1,\"text\":\"x\"}"),
        QStringLiteral("null"),
        QStringLiteral(" spaces around "),
        longText,
    };
}

// Both ends of the 64-bit range are here because a number that passes through a double on the way
// would not come back exact.
const std::int64_t kWholes[] = {0, 1, -1, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                                1700000000};

// Attachments of every kind, with no bytes, every byte value, and the most one may hold.
std::vector<Attachment> edgeAttachments()
{
    Bytes every;
    // The counter is an int: a std::uint8_t would wrap from 255 to 0 and the loop would never end.
    for (int b = 0; b < 256; ++b)
        every.push_back(std::uint8_t(b));
    Bytes most(kAttachmentMaxBytes, 0xA5);
    std::vector<Attachment> out;
    const AttachmentKind kinds[] = {AttachmentKind::voice, AttachmentKind::image, AttachmentKind::file};
    const Bytes contents[] = {Bytes{}, every, most};
    const std::int64_t seconds[] = {0, 1, std::numeric_limits<std::int64_t>::max()};
    const std::vector<QString> texts = edgeTexts();
    // Nine rounds pair each of the three kinds with each of the three contents once: the kind
    // follows i % 3 and the contents i / 3. Round 5 is a file (5 % 3 = 2) with every byte value (5
    // / 3 = 1).
    for (std::size_t i = 0; i < 9; ++i) {
        Attachment a;
        a.id = i % 2 ? QStringLiteral("0123456789abcdef") : texts[i % texts.size()];
        a.kind = kinds[i % 3];
        a.name = texts[(i + 3) % texts.size()];
        a.bytes = contents[(i / 3) % 3];
        a.seconds = seconds[i % 3];
        out.push_back(std::move(a));
    }
    return out;
}

// The files a record names, as the book's folder holds them.
struct Folder {
    std::map<QString, Bytes> files;
    ChatFileOpener opener() const
    {
        // The opener holds a pointer to this folder, so the folder must outlive it. Files are
        // looked up at the moment of the call.
        return [this](const QString &name) -> std::optional<SecretBytes> {
            const auto it = files.find(name);
            // No value means the file is gone, which differs from a file that exists with zero
            // bytes.
            if (it == files.end())
                return std::nullopt;
            return SecretBytes(ByteView(it->second));
        };
    }
};

QString fileName(std::size_t n, const char *ending)
{
    // The number as 32 hex digits padded with zeros: 1 with ".att" gives 31 zeros, a 1 and the
    // ending. The refusals further down show that a send's record is held to this shape and its
    // own ending.
    return QStringLiteral("%1").arg(n, 32, 16, QChar(u'0')) + QLatin1String(ending);
}

// The user's messages and a peer's, with every field set and not, each attachment both in a file
// of its own and (the older form) in the record.
TEST(ChatRecord, EveryMessageComesBackWhole)
{
    const std::vector<QString> texts = edgeTexts();
    const std::vector<Attachment> attachments = edgeAttachments();
    const std::optional<std::int64_t> orders[] = {std::nullopt, 1, 7, std::numeric_limits<std::int64_t>::max()};
    const std::optional<bool> flags[] = {std::nullopt, true, false};
    std::size_t n = 0;
    for (const bool mine : {true, false}) {
        // i restarts for the peer's messages while n runs on, so file names stay different over
        // both halves. After one round per text come two rounds per attachment.
        for (std::size_t i = 0; i < texts.size() + attachments.size() * 2; ++i, ++n) {
            ChatMessage m;
            m.mine = mine;
            m.id = texts[(i + 1) % texts.size()];
            m.text = texts[i % texts.size()];
            m.peer = texts[(i + 2) % texts.size()];
            m.at = kWholes[i % std::size(kWholes)];
            m.ord = orders[i % std::size(orders)];
            // Absent when k divides by three, otherwise a text, which may itself be empty. For a
            // message of the user with i = 9 the hash gets k = 13 and texts[22 % 11], present but
            // empty, so a reader that turns empty into absent is caught.
            const auto maybe = [&](std::size_t k) {
                return k % 3 == 0 ? std::nullopt : std::optional<QString>(texts[(i + k) % texts.size()]);
            };
            // Only the fields of the message's own side are set. The others keep their defaults,
            // and the comparisons below expect those defaults back.
            if (mine) {
                m.hash = maybe(i + 4);
                m.receiptOk = flags[i % 3];
            } else {
                m.from = maybe(i + 5);
                m.ok = flags[(i + 1) % 3];
                m.bewijs = maybe(i + 6);
                m.b = kWholes[(i + 2) % std::size(kWholes)];
            }
            const bool withAttachment = i >= texts.size();
            // Even offsets past the texts put the bytes in a file, odd ones in the record. With 11
            // texts, i = 14 has offset 3: attachment 3 / 2 = 1, held in the record.
            const bool inFile = withAttachment && (i - texts.size()) % 2 == 0;
            Folder folder;
            if (withAttachment) {
                const Attachment &a = attachments[(i - texts.size()) / 2];
                m.att = std::make_shared<const Attachment>(a);
                if (inFile) {
                    m.attBestand = fileName(n, ".att");
                    folder.files[m.attBestand] = a.bytes;
                }
            }
            SCOPED_TRACE(testing::Message() << (mine ? "mine " : "a peer's ") << i << " text " << shown(m.text));

            const Json record = stored(recordOf(m, inFile));
            // The reader reports through these two: complete turns false when an attachment could
            // not be had, and inline_ turns true when its bytes stood in the record itself.
            bool complete = true;
            bool inline_ = false;
            // The one-argument recordOf is the reading side: it takes a record as an object or as
            // text and throws BadRecord on anything else.
            const ChatMessage back = mine ? sentOf(recordOf(record), complete, folder.opener(), inline_)
                                          : receivedOf(recordOf(record), complete, folder.opener(), inline_);
            EXPECT_TRUE(complete);
            EXPECT_EQ(inline_, withAttachment && !inFile);
            EXPECT_EQ(back.attBestand, m.attBestand);
            EXPECT_EQ(shown(back.id), shown(m.id));
            EXPECT_EQ(shown(back.text), shown(m.text));
            EXPECT_EQ(shown(back.peer), shown(m.peer));
            EXPECT_EQ(back.at, m.at);
            EXPECT_EQ(back.b, m.b);
            EXPECT_EQ(back.ord, m.ord);
            EXPECT_EQ(back.hash, m.hash);
            EXPECT_EQ(back.receiptOk, m.receiptOk);
            EXPECT_EQ(back.from, m.from);
            EXPECT_EQ(back.ok, m.ok);
            EXPECT_EQ(back.bewijs, m.bewijs);
            // The whole comparison covers what shown() cuts off, such as the tail of the long
            // text, and the attachment. The checks before it are there to name the field that
            // differs.
            EXPECT_TRUE(back == m);

            // The older list form holds each record as its text.
            bool completeToo = true;
            bool inlineToo = false;
            // Wrapping the dumped text in a Json makes it a JSON string, so storing it escapes it
            // a second time and recordOf has to parse it back into an object.
            const Json asText = stored(Json(record.dump()));
            const ChatMessage again = mine ? sentOf(recordOf(asText), completeToo, folder.opener(), inlineToo)
                                           : receivedOf(recordOf(asText), completeToo, folder.opener(), inlineToo);
            EXPECT_TRUE(again == m);
        }
    }
}

// A record whose attachment's file is gone or does not open reads without it, and says so.
TEST(ChatRecord, AnAttachmentWhoseFileDoesNotOpenIsSaidToBeMissing)
{
    ChatMessage m;
    m.mine = true;
    m.id = QStringLiteral("att-0123456789abcdef");
    m.text = QStringLiteral("photo.jpg");
    m.peer = QStringLiteral("0xabc");
    m.at = 5;
    // Attachment 1 has no bytes (1 / 3 = 0 picks the empty contents), so the missing file must be
    // told by the opener's answer and not by an empty result.
    m.att = std::make_shared<const Attachment>(edgeAttachments()[1]);
    m.attBestand = fileName(1, ".att");
    const Folder empty;
    bool complete = true;
    bool inline_ = false;
    const ChatMessage back = sentOf(stored(recordOf(m, true)), complete, empty.opener(), inline_);
    EXPECT_FALSE(complete);
    EXPECT_FALSE(back.att);
    EXPECT_EQ(back.text, m.text);
}

std::vector<ChatOnverzondenTekst> edgeUnsent()
{
    const std::vector<QString> texts = edgeTexts();
    std::vector<ChatOnverzondenTekst> out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ChatOnverzondenTekst t;
        // A text that did not go has a conversation and a text; the rest may be empty.
        t.conversation = texts[i].isEmpty() ? QStringLiteral("g0123456789abcdef0123456789abcdef") : texts[i];
        // unsentOf refuses a record with an empty text, so the empty edge text gives way here: i =
        // 10 would pick texts[0] and gets "hi".
        t.text = texts[(i + 1) % texts.size()].isEmpty() ? QStringLiteral("hi") : texts[(i + 1) % texts.size()];
        t.status = texts[(i + 2) % texts.size()];
        // Gives lists of zero to three entries. i = 10 has two, the long text and an empty one, so
        // an empty entry must not be dropped.
        for (std::size_t k = 0; k < i % 4; ++k)
            t.rest << texts[(i + k) % texts.size()];
        t.onderweg = i % 2 ? QStringLiteral("tekst-0123456789abcdef") : texts[(i + 3) % texts.size()];
        out.push_back(std::move(t));
    }
    return out;
}

std::vector<ChatOnderweg> edgeSends()
{
    const std::vector<QString> texts = edgeTexts();
    std::vector<ChatOnderweg> out;
    // Two rounds over the texts: their number is odd, so the parity of i flips in the second round
    // and each text serves both an attachment send and a text send.
    for (std::size_t i = 0; i < texts.size() * 2; ++i) {
        ChatOnderweg o;
        const bool attachment = i % 2 == 0;
        o.id = attachment ? QStringLiteral("att-") + texts[i % texts.size()] : QStringLiteral("tekst-0123456789abcdef");
        o.conversation = texts[(i + 1) % texts.size()].isEmpty() ? QStringLiteral("0xabc#3") : texts[(i + 1) % texts.size()];
        o.text = texts[(i + 2) % texts.size()];
        o.at = kWholes[i % std::size(kWholes)];
        // One transaction, a few, and the most pieces a file has; none, some and all of them gone.
        const std::size_t count = std::array<std::size_t, 3>{1, 3, std::size_t(kMaxPieces)}[i % 3];
        for (std::size_t k = 0; k < count; ++k) {
            // One flag per transaction. i = 1 has three of them, gone, not gone and gone; i = 2
            // has the most pieces, all gone. A text send also gets one entry in naar per flag, and
            // the reader refuses a list of another length.
            o.weg.push_back(i % 3 == 0 ? false : i % 3 == 1 ? k % 2 == 0 : true);
            if (!attachment)
                o.naar << texts[(i + k) % texts.size()];
        }
        o.eerste = i % 4 == 0 ? QString() : QStringLiteral("0x") + QString(64, u'e');
        o.geboekt = i % 3 == 2;
        o.bestand = fileName(i, ".tx");
        o.torOnly = i % 4 == 1;
        out.push_back(std::move(o));
    }
    return out;
}

TEST(ChatRecord, EveryTextThatDidNotGoComesBackWhole)
{
    const std::vector<ChatOnverzondenTekst> texts = edgeUnsent();
    for (const ChatOnverzondenTekst &t : texts) {
        SCOPED_TRACE(shown(t.text));
        EXPECT_EQ(unsentOf(stored(unsentRecord(t))), t);
        EXPECT_EQ(_onverzondenVan(stored(_onverzondenJson(t))), t);
    }
    // The list as it is stored.
    const Json list = leesJsonBegrensd(unsentText(texts));
    // These two must stop the test, since indexing past the end of a constant list below is
    // undefined.
    ASSERT_TRUE(list.is_array());
    ASSERT_EQ(list.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(unsentOf(list[i]), texts[i]);
}

TEST(ChatRecord, EverySendUnderWayComesBackWhole)
{
    for (const ChatOnderweg &o : edgeSends()) {
        SCOPED_TRACE(testing::Message() << shown(o.id) << " of " << o.weg.size());
        EXPECT_EQ(onderwegOf(stored(onderwegRecord(o))), o);
        EXPECT_EQ(_onderwegVan(stored(_onderwegJson(o))), o);
    }
}

// Each kind of post entry: a message that went (a text, an attachment with all or some of its
// pieces), an attachment that did not go, a text that did not go, a send under way.
TEST(ChatRecord, EveryPostEntryComesBackWhole)
{
    const std::vector<QString> texts = edgeTexts();
    const std::vector<Attachment> attachments = edgeAttachments();
    std::vector<ChatPost> posts;
    // The first rounds are posts without an attachment, the last nine carry one each. allPieces
    // alternates in both parts, so it must be kept for plain texts too.
    for (std::size_t i = 0; i < texts.size() + attachments.size(); ++i) {
        ChatPost p;
        p.conversation = texts[i % texts.size()].isEmpty() ? QStringLiteral("0xabc") : texts[i % texts.size()];
        p.text = texts[(i + 1) % texts.size()];
        p.hash = i % 3 == 0 ? QString() : texts[(i + 2) % texts.size()];
        p.at = kWholes[i % std::size(kWholes)];
        p.allPieces = i % 2 == 0;
        if (i >= texts.size())
            p.attachment = attachments[i - texts.size()];
        posts.push_back(std::move(p));
    }
    for (const ChatOnverzondenTekst &t : edgeUnsent()) {
        ChatPost p;
        p.unsent = t;
        posts.push_back(std::move(p));
    }
    for (const ChatOnderweg &o : edgeSends()) {
        ChatPost p;
        p.onderweg = o;
        // The post repeats the conversation of its send, and the check below expects it back. The
        // unsent posts above leave theirs empty, as the text they hold has a conversation of its
        // own.
        p.conversation = o.conversation;
        posts.push_back(std::move(p));
    }
    for (std::size_t i = 0; i < posts.size(); ++i) {
        const ChatPost &p = posts[i];
        SCOPED_TRACE(testing::Message() << i << " " << shown(p.conversation));
        Folder folder;
        // Without an attachment the name stays empty, and postOf must then report an empty file
        // name as well.
        const QString name = p.attachment ? fileName(i, ".post") : QString();
        if (p.attachment)
            folder.files[name] = p.attachment->bytes;
        QString file;
        const ChatPost back = postOf(stored(postRecord(p, name)), folder.opener(), file);
        EXPECT_EQ(file, name);
        EXPECT_EQ(shown(back.conversation), shown(p.conversation));
        EXPECT_EQ(back.unsent, p.unsent);
        EXPECT_EQ(back.onderweg, p.onderweg);
        // For these two kinds the rest of the post was left at its defaults; what matters is in
        // the unsent or onderweg value compared just above.
        if (p.unsent || p.onderweg)
            continue;
        EXPECT_EQ(shown(back.text), shown(p.text));
        EXPECT_EQ(shown(back.hash), shown(p.hash));
        EXPECT_EQ(back.at, p.at);
        EXPECT_EQ(back.allPieces, p.allPieces);
        EXPECT_EQ(back.attachment, p.attachment);
    }
}

TEST(ChatRecord, EveryGroupComesBackWhole)
{
    const std::vector<QString> texts = edgeTexts();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ChatGroup g;
        g.id = QStringLiteral("g0123456789abcdef0123456789abcdef");
        g.name = texts[i];
        // Zero to three members; with i = 10 the first is the empty text, which must keep its
        // place in the list.
        for (std::size_t k = 0; k < i % 4; ++k)
            g.members << texts[(i + k + 1) % texts.size()];
        SCOPED_TRACE(shown(g.name));
        EXPECT_EQ(ChatGroup::fromJson(stored(g.toJson())), g);
    }
}

// What does not read as its kind is refused, and nothing of it is taken.
TEST(ChatRecord, ARecordThatDoesNotReadIsRefused)
{
    // Entry 1 is a text send with three transactions and three names. That makes "1x1" the right
    // length with one bad mark, and the list of two names exactly one short.
    const ChatOnderweg send = edgeSends()[1];
    const Json sendRecord = onderwegRecord(send);
    // Both helpers take the record by value, so each case differs from the good record in one key
    // and the cases do not affect each other.
    const auto without = [](Json r, const char *key) {
        r.erase(key);
        return r;
    };
    const auto with = [](Json r, const char *key, Json value) {
        r[key] = std::move(value);
        return r;
    };
    const struct {
        const char *what;
        Json record;
    } sends[] = {
        {"not an object", Json::array()},
        {"no id", without(sendRecord, "id")},
        {"no time", without(sendRecord, "at")},
        {"no transactions", with(sendRecord, "w", "")},
        {"a transaction neither gone nor not", with(sendRecord, "w", "1x1")},
        {"a member too few", with(sendRecord, "n", Json::array({"a", "b"}))},
        {"no word on its record", without(sendRecord, "b")},
        {"a file of another kind", with(sendRecord, "f", "0123456789abcdef0123456789abcdef.att")},
        {"a file outside the folder", with(sendRecord, "f", "../0123456789abcdef0123456789abcdef.tx")},
    };
    for (const auto &c : sends) {
        SCOPED_TRACE(c.what);
        // The same bad record goes to both readers: one throws, the other answers with no value. A
        // caller must handle the form it uses.
        EXPECT_THROW(onderwegOf(c.record), BadRecord);
        EXPECT_EQ(_onderwegVan(c.record), std::nullopt);
    }
    EXPECT_THROW(recordOf(Json("not a record")), BadRecord);
    EXPECT_THROW(recordOf(Json(3)), BadRecord);
    EXPECT_THROW(unsentOf(Json{{"c", "0xabc"}, {"t", ""}}), BadRecord);
    EXPECT_THROW(unsentOf(Json{{"c", "0xabc"}, {"t", "x"}, {"r", "not a list"}}), BadRecord);
    bool complete = true;
    bool inline_ = false;
    const Folder none;
    EXPECT_THROW(sentOf(Json{{"text", "no time"}}, complete, none.opener(), inline_), BadRecord);
    QString file;
    EXPECT_THROW(postOf(Json{{"t", "no conversation"}, {"at", 1}}, none.opener(), file), BadRecord);
    EXPECT_THROW(postOf(Json{{"c", "0xabc"}, {"at", 1}, {"a", Json::object()}, {"f", "gone.post"}}, none.opener(), file),
                 BadRecord);
    // Although the last record names "gone.post", a refused post must not hand that name to the
    // caller.
    EXPECT_TRUE(file.isEmpty());
}

} // namespace
} // namespace qm

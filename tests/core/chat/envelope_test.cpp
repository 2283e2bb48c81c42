// Chat envelopes: the wire form and the signed content with their fixed key orders, the
// authentication tag from both sides, the legacy text form, and unreadable texts.

#include "chat/envelope.h"

#include "chat_fixtures.h"
#include "crypto/chat_identity.h"
#include "crypto/sealed.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using test::alice;
using test::bob;

// Round trips drive these checks. oneToOne and group build envelopes without a tag, signedFor
// returns a tagged copy made for one recipient, encode writes the text, and decode must yield an
// envelope for which the recipient's tagAsSeenBy equals the carried a. Signed content is compared
// separately, because both sides have to rebuild the same text before their tags can agree. keysOf
// parses with ordered_json, since the default nlohmann object sorts its keys and would hide a
// wrong order.
std::vector<std::string> keysOf(const QString &json)
{
    std::vector<std::string> keys;
    const auto parsed = nlohmann::ordered_json::parse(json.toStdString());
    for (const auto &[k, v] : parsed.items())
        keys.push_back(k);
    return keys;
}

// The payload goes into r as JSON text and text stays empty, so the wire form has to show that an
// empty text is still written.
Envelope oneToOne()
{
    Envelope e;
    e.from = alice().id();
    e.r = QStringLiteral(R"({"h":{"pk":"02ab","pn":0,"n":0},"b64":"AAAA"})");
    return e;
}

// The quotes, the line feed and the non-ASCII letters must survive JSON escaping and reading
// unchanged; otherwise the reader would rebuild different signed content and compute a different
// tag.
Envelope group()
{
    Envelope e;
    e.from = alice().id();
    e.text = QStringLiteral("hi all \"quoted\" \n ünï");
    e.g = QStringLiteral("g0123456789abcdef0123456789abcdef");
    e.gn = QStringLiteral("Friends");
    e.m = {alice().id(), bob().id()};
    return e;
}

TEST(Envelope, OneToOneWireForm)
{
    const Envelope e = oneToOne().signedFor(alice(), bob().metaAddress());
    const QString wire = e.encode();
    // The unset g, gn, m and p leave no key on the wire at all, not even a null.
    EXPECT_EQ(keysOf(wire), (std::vector<std::string>{"v", "from", "a", "r", "text"}));
    EXPECT_TRUE(wire.startsWith(QStringLiteral("{\"v\":1,\"from\":\"") + alice().id() + QStringLiteral("\",\"a\":\"")));
    EXPECT_TRUE(wire.endsWith(QStringLiteral(",\"text\":\"\"}")));
    EXPECT_EQ(e.a->size(), 64);
    // Tags are compared as text, so an upper-case digit would already count as a mismatch.
    EXPECT_EQ(*e.a, e.a->toLower());
    EXPECT_EQ(Envelope::decode(wire), e);
}

TEST(Envelope, GroupWireFormAndSignedContent)
{
    const Envelope e = group();
    // Wire and signed content order their keys differently: the wire has a before text and leaves
    // out unset fields, while the content has no a and puts r and p after text.
    EXPECT_EQ(keysOf(e.signedFor(alice(), bob().metaAddress()).encode()),
              (std::vector<std::string>{"v", "from", "g", "gn", "m", "a", "text"}));
    const QString content = e.signedContent();
    EXPECT_EQ(keysOf(content), (std::vector<std::string>{"v", "from", "g", "gn", "m", "text", "r", "p"}));
    EXPECT_TRUE(content.endsWith(QStringLiteral(",\"r\":null,\"p\":null}")));
    // The tag is computed from this content, so it cannot be part of it.
    EXPECT_FALSE(content.contains(QStringLiteral("\"a\"")));

    Envelope plain;
    plain.from = alice().id();
    plain.text = QStringLiteral("x");
    // Compared character for character, because any difference in spacing, order or nulls would
    // change the tag.
    EXPECT_EQ(plain.signedContent(),
              QStringLiteral("{\"v\":1,\"from\":\"") + alice().id()
                  + QStringLiteral("\",\"g\":null,\"gn\":null,\"m\":[],\"text\":\"x\",\"r\":null,\"p\":null}"));
    // No members: signed as [], not written on the wire, rebuilt the same by the reader.
    EXPECT_EQ(keysOf(plain.encode()), (std::vector<std::string>{"v", "from", "text"}));
    EXPECT_EQ(Envelope::decode(plain.encode())->signedContent(), plain.signedContent());
}

TEST(Envelope, PieceKeepsItsKeyOrder)
{
    Envelope e;
    e.from = bob().id();
    e.text = QStringLiteral("photo.jpg");
    // The order id, i, n, d is deliberately unsorted: a sorting JSON type would write d, i, id, n,
    // and both the wire and the signed content would change.
    e.p = nlohmann::ordered_json::parse(R"({"id":"abc","i":0,"n":3,"d":"AAEC"})");
    const QString wire = e.signedFor(bob(), alice().metaAddress()).encode();
    EXPECT_EQ(keysOf(wire), (std::vector<std::string>{"v", "from", "a", "p", "text"}));
    EXPECT_TRUE(wire.contains(QStringLiteral(R"("p":{"id":"abc","i":0,"n":3,"d":"AAEC"})")));
    const auto back = Envelope::decode(wire);
    ASSERT_TRUE(back);
    // e itself was never tagged and back was, yet the contents match because a is left out of
    // them.
    EXPECT_EQ(back->signedContent(), e.signedContent());
    EXPECT_EQ(back->tagAsSeenBy(alice()), back->a);
}

TEST(Envelope, BothSidesComputeTheSameTag)
{
    // The two envelopes complement each other: the first carries r with an empty text, the second
    // carries g, gn, m and text without r.
    for (const Envelope &e : {oneToOne(), group()}) {
        const Envelope signedByAlice = e.signedFor(alice(), bob().metaAddress());
        const auto received = Envelope::decode(signedByAlice.encode());
        ASSERT_TRUE(received);
        // The reader has only the decoded envelope and its own identity, so equality means that
        // both sides reached the same tag from opposite ends.
        EXPECT_EQ(received->tagAsSeenBy(bob()), signedByAlice.a);
        // Another recipient computes another tag.
        EXPECT_NE(received->tagAsSeenBy(alice()), signedByAlice.a);
    }
}

// Each change is made after signing and keeps the old tag, except the last, which keeps the
// content and replaces the tag.
TEST(Envelope, EveryFieldIsCoveredByTheTag)
{
    const Envelope original = group().signedFor(alice(), bob().metaAddress());
    std::vector<std::pair<const char *, Envelope>> changed;
    // Works on a fresh copy of the original, so changes don't add up and a failure points to the
    // one field named by what.
    auto add = [&](const char *what, auto change) {
        Envelope e = original;
        change(e);
        changed.emplace_back(what, e);
    };
    add("from", [](Envelope &e) { e.from = bob().id(); });
    add("g", [](Envelope &e) { e.g = QStringLiteral("g1"); });
    // Unsetting gn drops its key from the wire and turns its value in the signed content from a
    // string into null.
    add("gn", [](Envelope &e) { e.gn = std::nullopt; });
    add("m", [](Envelope &e) { e.m.removeLast(); });
    add("text", [](Envelope &e) { e.text += QLatin1Char('!'); });
    // The original has neither r nor p, so this change and the next show that an empty object is
    // signed differently from null.
    add("r", [](Envelope &e) { e.r = QStringLiteral("{}"); });
    add("p", [](Envelope &e) { e.p = nlohmann::ordered_json::object(); });
    add("a", [](Envelope &e) { e.a = QString(64, QLatin1Char('0')); });
    for (const auto &[what, e] : changed) {
        // The altered envelope must still decode; the tag comparison has to expose the change, not
        // a reading error.
        const auto received = Envelope::decode(e.encode());
        ASSERT_TRUE(received) << what;
        EXPECT_NE(received->tagAsSeenBy(bob()), received->a) << what;
    }
    // Control case: the untouched original still verifies, so the mismatches above come from the
    // changes.
    EXPECT_EQ(Envelope::decode(original.encode())->tagAsSeenBy(bob()), original.a);
}

TEST(Envelope, AnOrderNotesProofTravelsBesideTheTag)
{
    Envelope note;
    note.from = alice().id();
    note.text = QStringLiteral("#12 \u00b7 size M");
    // Signed before o is set, so that the two envelopes differ in o alone when their tags are
    // compared.
    const Envelope bare = note.signedFor(alice(), bob().metaAddress());
    note.o = QString(130, QLatin1Char('1'));
    const Envelope proved = note.signedFor(alice(), bob().metaAddress());
    EXPECT_EQ(keysOf(proved.encode()), (std::vector<std::string>{"v", "from", "a", "o", "text"}));
    const auto back = Envelope::decode(proved.encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, proved);
    // Not under the tag: a reader that knows nothing of it checks the same tag.
    EXPECT_EQ(proved.a, bare.a);
    EXPECT_EQ(back->tagAsSeenBy(bob()), back->a);
    EXPECT_EQ(Envelope::decode(bare.encode())->o, std::nullopt);
}

TEST(Envelope, TagOfAnUnreadableSenderIsNothing)
{
    Envelope e = oneToOne();
    e.from = QStringLiteral("somebody");
    EXPECT_EQ(e.tagAsSeenBy(bob()), std::nullopt);
    // This sender has the prefix but nothing except zeros behind it. As with the plain word above,
    // the result is nullopt and nothing is thrown.
    e.from = QStringLiteral("qmkid1") + QString(132, QLatin1Char('0'));
    EXPECT_EQ(e.tagAsSeenBy(bob()), std::nullopt);
}

TEST(Envelope, SigningForAKeyOffTheCurveIsRefused)
{
    // The spend key stays valid and only the second key is bad: a compressed point starts with 02
    // or 03, so 33 zero bytes are none.
    const MetaAddress bad(bob().metaAddress().spend(), Bytes(33, 0));
    try {
        oneToOne().signedFor(alice(), bad);
        // Without this line the test would pass silently if signing went through, as the only
        // other check sits in the catch block.
        FAIL() << "signed";
    } catch (const SealedException &e) {
        EXPECT_EQ(e.text(), QStringLiteral("that is not a point on this curve"));
    }
}

TEST(Envelope, LegacyTextForm)
{
    // Only the first line feed separates sender from text; the second one belongs to the message.
    const auto e = Envelope::decode(alice().id() + QStringLiteral("\nhello\nsecond line"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->from, alice().id());
    EXPECT_EQ(e->text, QStringLiteral("hello\nsecond line"));
    EXPECT_FALSE(e->g || e->gn || e->a || e->r || e->p);
    EXPECT_TRUE(e->m.isEmpty());

    // Each of these is refused as a whole instead of being read with defaults. The JSON objects
    // fail because of version 2, an m that is no list and a p that is no object. Their odd sender
    // is not the reason, since decode accepts even a missing from, as the next test shows.
    const QStringList nothing = {
        QStringLiteral("\n") + alice().id(),
        QStringLiteral("hello\nworld"),
        alice().id(),                                      // no line feed
        alice().id().toUpper() + QStringLiteral("\nhi"),   // prefix compared as written
        QStringLiteral("{\"v\":2,\"from\":\"x\",\"text\":\"y\"}"),
        QStringLiteral("{\"v\":1,\"from\":\"x\",\"m\":\"notalist\",\"text\":\"y\"}"),
        QStringLiteral("{\"v\":1,\"from\":\"x\",\"p\":[1],\"text\":\"y\"}"),
        QStringLiteral("[1,2,3]"),
        QString(),
    };
    for (const QString &text : nothing)
        EXPECT_FALSE(Envelope::decode(text)) << text.toStdString();
}

TEST(Envelope, ReadingFillsDefaults)
{
    // Missing from and text become empty strings, a null g counts as unset, and the number 5 in
    // the member list is turned into the text "5".
    const auto e = Envelope::decode(QStringLiteral(R"({"v":1,"g":null,"m":["a",5]})"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->from, QString());
    EXPECT_EQ(e->text, QString());
    EXPECT_FALSE(e->g);
    EXPECT_EQ(e->m, (QStringList{QStringLiteral("a"), QStringLiteral("5")}));
}

} // namespace
} // namespace qm

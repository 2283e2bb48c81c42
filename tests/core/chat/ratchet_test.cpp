// The double ratchet: both directions between two identities, out of order and with gaps, the
// skipped-key store and its cap, the stored form, the wire form, and that a forged or damaged
// message leaves the state exactly as it was.

#include "chat/ratchet.h"

#include "chat_fixtures.h"
#include "crypto/chat_cipher.h"

#include <gtest/gtest.h>

#include <limits>

namespace qm {
namespace {

using test::alice;
using test::bob;

// The chat store's pairing: my "out" state towards `to`, and my "in" state for messages from `from`.
Ratchet outState(const ChatIdentity &me, const ChatIdentity &to)
{
    return Ratchet::starting(ratchetRoot(me.keys().spend(), to.metaAddress().view()), to.metaAddress().view());
}

Ratchet inState(const ChatIdentity &me, const ChatIdentity &from)
{
    return Ratchet::receiving(ratchetRoot(me.keys().view(), from.metaAddress().spend()), me.keys().view());
}

std::string expectRatchetError(const std::function<void()> &f)
{
    try {
        f();
    } catch (const RatchetException &e) {
        return e.text().toStdString();
    }
    return "(no RatchetException)";
}

TEST(Ratchet, RootsOfThePairingAgree)
{
    EXPECT_EQ(ratchetRoot(alice().keys().spend(), bob().metaAddress().view()),
              ratchetRoot(bob().keys().view(), alice().metaAddress().spend()));
    EXPECT_NE(ratchetRoot(alice().keys().spend(), bob().metaAddress().view()),
              ratchetRoot(bob().keys().spend(), alice().metaAddress().view()));
}

TEST(Ratchet, TwoIdentitiesExchangeBothWaysOutOfOrderAndWithGaps)
{
    Ratchet aliceOut = outState(alice(), bob());
    Ratchet bobIn = inState(bob(), alice());
    Ratchet bobOut = outState(bob(), alice());
    Ratchet aliceIn = inState(alice(), bob());

    std::vector<RatchetMessage> fromAlice;
    for (int i = 0; i < 6; ++i)
        fromAlice.push_back(aliceOut.encrypt(QStringLiteral("a%1").arg(i)));
    std::vector<RatchetMessage> fromBob;
    for (int i = 0; i < 4; ++i)
        fromBob.push_back(bobOut.encrypt(QStringLiteral("b%1 · ünïcødé").arg(i)));

    // An "out" state never turns: one key, pn 0, n counting from 0.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(fromAlice[i].h.pk, aliceOut.ownPublic());
        EXPECT_EQ(fromAlice[i].h.pn, 0);
        EXPECT_EQ(fromAlice[i].h.n, i);
    }

    // Bob reads 3 first, then 0, 5, 1; Alice reads 2 first, then 3 and 0. 4 and Bob's 1 never come.
    EXPECT_EQ(bobIn.decrypt(fromAlice[3]), QStringLiteral("a3"));
    EXPECT_EQ(aliceIn.decrypt(fromBob[2]), QStringLiteral("b2 · ünïcødé"));
    EXPECT_EQ(bobIn.decrypt(fromAlice[0]), QStringLiteral("a0"));
    EXPECT_EQ(bobIn.decrypt(fromAlice[5]), QStringLiteral("a5"));
    EXPECT_EQ(aliceIn.decrypt(fromBob[3]), QStringLiteral("b3 · ünïcødé"));
    EXPECT_EQ(bobIn.decrypt(fromAlice[1]), QStringLiteral("a1"));
    EXPECT_EQ(aliceIn.decrypt(fromBob[0]), QStringLiteral("b0 · ünïcødé"));
    EXPECT_EQ(bobIn.decrypt(fromAlice[2]), QStringLiteral("a2"));

    // A message read once does not open again (its key is gone).
    EXPECT_EQ(bobIn.decrypt(fromAlice[3]), std::nullopt);
    EXPECT_EQ(bobIn.decrypt(fromAlice[0]), std::nullopt);
    // The gaps are still bridgeable.
    EXPECT_EQ(bobIn.decrypt(fromAlice[4]), QStringLiteral("a4"));
    EXPECT_EQ(aliceIn.decrypt(fromBob[1]), QStringLiteral("b1 · ünïcødé"));
    EXPECT_EQ(bobIn.skippedCount(), 0u);
    EXPECT_EQ(aliceIn.skippedCount(), 0u);

    // A message for Bob does not open in Alice's receiving state, and neither side reads its own.
    Ratchet aliceIn2 = inState(alice(), bob());
    EXPECT_EQ(aliceIn2.decrypt(aliceOut.encrypt(QStringLiteral("self"))), std::nullopt);
}

TEST(Ratchet, FirstMessageWithNumberThreeStoresTheSkippedKeys)
{
    Ratchet aliceOut = outState(alice(), bob());
    Ratchet bobIn = inState(bob(), alice());
    std::vector<RatchetMessage> m;
    for (int i = 0; i < 4; ++i)
        m.push_back(aliceOut.encrypt(QStringLiteral("m%1").arg(i)));

    EXPECT_EQ(bobIn.decrypt(m[3]), QStringLiteral("m3"));
    const std::string pk = bytesToHexStd(aliceOut.ownPublic());
    EXPECT_EQ(bobIn.skippedCount(), 3u);
    for (const char *n : {":0", ":1", ":2"})
        EXPECT_TRUE(bobIn.hasSkipped(pk + n)) << n;
    EXPECT_EQ(bobIn.received(), 4);

    EXPECT_EQ(bobIn.decrypt(m[1]), QStringLiteral("m1"));
    EXPECT_FALSE(bobIn.hasSkipped(pk + ":1"));
    EXPECT_EQ(bobIn.skippedCount(), 2u);
}

TEST(Ratchet, AGapOf256IsBridgedAndOf257Refused)
{
    for (int gap : {256, 257}) {
        SCOPED_TRACE(gap);
        Ratchet aliceOut = outState(alice(), bob());
        Ratchet bobIn = inState(bob(), alice());
        EXPECT_EQ(bobIn.decrypt(aliceOut.encrypt(QStringLiteral("first"))), QStringLiteral("first"));
        RatchetMessage far;
        for (int i = 0; i < gap; ++i)
            far = aliceOut.encrypt(QStringLiteral("n%1").arg(i + 1));
        // received is 1; the last message has n = gap, so gap - 1 keys lie between.
        RatchetMessage next = aliceOut.encrypt(QStringLiteral("beyond"));
        ASSERT_EQ(next.h.n, gap + 1);
        const QString before = bobIn.encode();
        if (gap == 256) {
            EXPECT_EQ(bobIn.decrypt(next), QStringLiteral("beyond"));
            EXPECT_EQ(bobIn.skippedCount(), 256u);
        } else {
            EXPECT_EQ(expectRatchetError([&] { bobIn.decrypt(next); }),
                      "that message claims to be too far ahead to bridge");
            EXPECT_EQ(bobIn.encode(), before);
            EXPECT_EQ(bobIn.decrypt(far), QStringLiteral("n%1").arg(gap));
        }
    }
}

TEST(Ratchet, AReceivingStateHasNothingToSendWith)
{
    Ratchet bobIn = inState(bob(), alice());
    EXPECT_EQ(expectRatchetError([&] { bobIn.encrypt(QStringLiteral("x")); }), "this side has nothing to send with yet");
}

TEST(Ratchet, EveryHeaderFieldIsAuthenticated)
{
    Ratchet aliceOut = outState(alice(), bob());
    aliceOut.encrypt(QStringLiteral("zero"));
    const RatchetMessage m = aliceOut.encrypt(QStringLiteral("one"));

    std::vector<RatchetMessage> changed(3, m);
    changed[0].h.n = 0;
    changed[1].h.pn = 1;
    changed[2].h.pk = chat::publicOf(chat::randomScalar());
    for (std::size_t i = 0; i < changed.size(); ++i) {
        SCOPED_TRACE(i);
        Ratchet bobIn = inState(bob(), alice());
        EXPECT_EQ(bobIn.decrypt(changed[i]), std::nullopt);
        EXPECT_EQ(bobIn.decrypt(m), QStringLiteral("one"));
    }
}

TEST(Ratchet, AForgedOrDamagedMessageLeavesTheStateAsItWas)
{
    Ratchet aliceOut = outState(alice(), bob());
    Ratchet bobIn = inState(bob(), alice());
    const RatchetMessage first = aliceOut.encrypt(QStringLiteral("first"));
    const RatchetMessage second = aliceOut.encrypt(QStringLiteral("second"));
    std::vector<RatchetMessage> third;
    for (int i = 0; i < 3; ++i)
        third.push_back(aliceOut.encrypt(QStringLiteral("later %1").arg(i)));
    ASSERT_EQ(bobIn.decrypt(first), QStringLiteral("first"));
    ASSERT_EQ(bobIn.decrypt(third[2]), QStringLiteral("later 2")); // stores the keys of 1, 2 and 3
    const QString before = bobIn.encode();
    const std::size_t skipped = bobIn.skippedCount();

    // A header with a fresh key (a forged turn), a far gap within the limit, a damaged body of a
    // message whose key is stored, and a body too short to hold a nonce.
    RatchetMessage forgedTurn = second;
    forgedTurn.h.pk = chat::publicOf(chat::randomScalar());
    forgedTurn.h.n = 200;
    RatchetMessage forgedGap = second;
    forgedGap.h.n = 250;
    RatchetMessage damaged = second;
    damaged.body.back() ^= 1;
    RatchetMessage shortBody = second;
    shortBody.body.resize(12);
    for (const RatchetMessage *bad : {&forgedTurn, &forgedGap, &damaged, &shortBody}) {
        EXPECT_EQ(bobIn.decrypt(*bad), std::nullopt);
        EXPECT_EQ(bobIn.encode(), before);
        EXPECT_EQ(bobIn.skippedCount(), skipped);
    }
    // A header key that is not a point is refused, and changes nothing either.
    RatchetMessage offCurve = second;
    offCurve.h.pk = hexToBytes(std::string_view("020000000000000000000000000000000000000000000000000000000000000005"));
    EXPECT_EQ(expectRatchetError([&] { bobIn.decrypt(offCurve); }), "that is not a point on this curve");
    EXPECT_EQ(bobIn.encode(), before);

    // The conversation goes on.
    EXPECT_EQ(bobIn.decrypt(second), QStringLiteral("second"));
    EXPECT_EQ(bobIn.decrypt(third[0]), QStringLiteral("later 0"));
}

TEST(Ratchet, StoredSkippedKeysAreCappedOldestFirst)
{
    Ratchet aliceOut = outState(alice(), bob());
    Ratchet bobIn = inState(bob(), alice());
    std::vector<RatchetMessage> m;
    for (int i = 0; i < 1201; ++i)
        m.push_back(aliceOut.encrypt(QStringLiteral("%1").arg(i)));
    for (int n : {250, 500, 750, 1000, 1200})
        ASSERT_EQ(bobIn.decrypt(m[n]), QString::number(n));
    // 1196 keys were skipped; the oldest 196 are gone.
    EXPECT_EQ(bobIn.skippedCount(), Ratchet::kMaxSkippedKeys);
    const std::string pk = bytesToHexStd(aliceOut.ownPublic());
    EXPECT_FALSE(bobIn.hasSkipped(pk + ":0"));
    EXPECT_EQ(bobIn.decrypt(m[0]), std::nullopt);
    EXPECT_EQ(bobIn.decrypt(m[1199]), QStringLiteral("1199"));
    EXPECT_EQ(bobIn.decrypt(m[201]), QStringLiteral("201"));
    // The cap holds through the stored form as well.
    auto back = Ratchet::decode(bobIn.encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->skippedCount(), bobIn.skippedCount());
    EXPECT_EQ(back->decrypt(m[1198]), QStringLiteral("1198"));
}

TEST(Ratchet, StoredFormRoundTripsAndBehavesTheSame)
{
    Ratchet aliceOut = outState(alice(), bob());
    Ratchet bobIn = inState(bob(), alice());
    std::vector<RatchetMessage> m;
    for (int i = 0; i < 4; ++i)
        m.push_back(aliceOut.encrypt(QStringLiteral("m%1").arg(i)));
    ASSERT_EQ(bobIn.decrypt(m[2]), QStringLiteral("m2"));

    const QString stored = bobIn.encode();
    const auto j = nlohmann::ordered_json::parse(stored.toStdString());
    std::vector<std::string> keys;
    for (const auto &[k, v] : j.items())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"rk", "sk", "rp", "cs", "cr", "ns", "nr", "pn", "sk_"}));
    EXPECT_FALSE(stored.contains(QLatin1Char(' ')));

    auto copy = Ratchet::decode(stored);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->encode(), stored);
    EXPECT_EQ(copy->ownPublic(), bobIn.ownPublic());
    EXPECT_EQ(copy->decrypt(m[0]), QStringLiteral("m0"));
    EXPECT_EQ(copy->decrypt(m[3]), QStringLiteral("m3"));

    // The sending side too: the copy writes what the original would have.
    auto aliceCopy = Ratchet::decode(aliceOut.encode());
    ASSERT_TRUE(aliceCopy);
    EXPECT_EQ(bobIn.decrypt(aliceCopy->encrypt(QStringLiteral("from the copy"))), QStringLiteral("from the copy"));

    // A fresh receiving state has no remote key and no chains: none of those keys is written.
    const QString fresh = inState(bob(), alice()).encode();
    for (const char *absent : {"\"rp\"", "\"cs\"", "\"cr\""})
        EXPECT_FALSE(fresh.contains(QLatin1String(absent))) << absent;
    EXPECT_TRUE(Ratchet::decode(fresh));
}

TEST(Ratchet, UnreadableStoredFormsGiveNothing)
{
    const QString good = inState(bob(), alice()).encode();
    auto j = nlohmann::ordered_json::parse(good.toStdString());
    std::vector<QString> bad = {QString(), QStringLiteral("[]"), QStringLiteral("{"), QStringLiteral("\"rk\"")};
    for (const char *required : {"rk", "sk", "ns", "nr", "pn"}) {
        auto copy = j;
        copy.erase(required);
        bad.push_back(QString::fromStdString(copy.dump()));
    }
    auto notHex = j;
    notHex["rk"] = "zz";
    bad.push_back(QString::fromStdString(notHex.dump()));
    auto zeroKey = j;
    zeroKey["sk"] = std::string(64, '0');
    bad.push_back(QString::fromStdString(zeroKey.dump()));
    auto badSkipped = j;
    badSkipped["sk_"] = {{"ab:0", 5}};
    bad.push_back(QString::fromStdString(badSkipped.dump()));
    // Counters below zero are no counters: a negative "nr" with a large "n" would walk 2^63 steps.
    for (const char *counter : {"ns", "nr", "pn"}) {
        auto negative = j;
        negative[counter] = -1;
        bad.push_back(QString::fromStdString(negative.dump()));
        // Nor are counts at the top of the range: one more message would overflow them.
        for (const std::int64_t top : {std::numeric_limits<std::int64_t>::max(), std::int64_t(9'000'000'000'000'001)}) {
            auto high = j;
            high[counter] = top;
            bad.push_back(QString::fromStdString(high.dump()));
        }
    }
    for (const QString &text : bad)
        EXPECT_FALSE(Ratchet::decode(text)) << text.toStdString();

    // Counts written as fractions are truncated.
    auto fractional = j;
    fractional["ns"] = 2.7;
    auto r = Ratchet::decode(QString::fromStdString(fractional.dump()));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->sent(), 2);
}

TEST(RatchetMessage, WireForms)
{
    Ratchet aliceOut = outState(alice(), bob());
    const RatchetMessage m = aliceOut.encrypt(QStringLiteral("hello"));
    const QString wire = m.encode();
    EXPECT_TRUE(wire.startsWith(QStringLiteral("{\"h\":{\"pk\":\"") + bytesToHex(m.h.pk) + QStringLiteral("\",\"pn\":0,\"n\":0},\"b64\":\"")));

    auto back = RatchetMessage::decode(wire);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->h.pk, m.h.pk);
    EXPECT_EQ(back->body, m.body);

    // The body as hex under "b".
    auto j = nlohmann::ordered_json::parse(wire.toStdString());
    j.erase("b64");
    j["b"] = bytesToHexStd(m.body);
    auto fromHex = RatchetMessage::decode(QString::fromStdString(j.dump()));
    ASSERT_TRUE(fromHex);
    EXPECT_EQ(fromHex->body, m.body);
    Ratchet bobIn = inState(bob(), alice());
    EXPECT_EQ(bobIn.decrypt(*fromHex), QStringLiteral("hello"));

    // A header without a numeric "n", and other unreadable texts.
    const std::vector<std::string> bad = {
        R"({"h":{"pk":"02","pn":0},"b64":"AAAA"})",
        R"({"h":{"pk":"02","pn":0,"n":"3"},"b64":"AAAA"})",
        R"({"h":{"pk":"02","pn":0,"n":1}})",
        R"({"h":{"pk":"02","pn":0,"n":1},"b64":"***"})",
        R"({"h":{"pk":"0g","pn":0,"n":1},"b64":"AAAA"})",
        R"({"b64":"AAAA"})",
        "not json",
        "[1,2]",
    };
    for (const auto &text : bad)
        EXPECT_FALSE(RatchetMessage::decode(QString::fromStdString(text))) << text;
}

// A header says what its own comment promises: "pk" of 33 bytes, "pn" and "n" not negative.
TEST(RatchetMessage, HeadersOutOfRangeAreRefused)
{
    const std::string pk33(66, 'a');
    const struct {
        nlohmann::ordered_json header;
        bool read;
    } cases[] = {
        {{{"pk", "02" + std::string(64, 'a')}, {"pn", 0}, {"n", 3}}, true},
        {{{"pk", std::string(64, 'a')}, {"pn", 0}, {"n", 0}}, false},
        {{{"pk", pk33 + "aa"}, {"pn", 0}, {"n", 0}}, false},
        {{{"pk", ""}, {"pn", 0}, {"n", 0}}, false},
        {{{"pk", pk33}, {"pn", -1}, {"n", 0}}, false},
        {{{"pk", pk33}, {"pn", 0}, {"n", -1}}, false},
        {{{"pk", pk33}, {"pn", 0}, {"n", std::numeric_limits<std::int64_t>::min()}}, false},
        {{{"pk", pk33}, {"pn", 0}, {"n", std::numeric_limits<std::int64_t>::max()}}, false},
        {{{"pk", pk33}, {"pn", std::numeric_limits<std::int64_t>::max()}, {"n", 0}}, false},
        {{{"pk", pk33}, {"pn", 0}, {"n", 9'000'000'000'000'001}}, false},
        {{{"pk", pk33}, {"pn", 9'000'000'000'000'000}, {"n", 9'000'000'000'000'000}}, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RatchetHeader::fromJson(c.header).has_value(), c.read) << c.header.dump();
}

// A stored state at the widest count still takes and sends a message: no counter overflows.
TEST(Ratchet, AStateAtTheWidestCountStillWorks)
{
    Ratchet sender = outState(alice(), bob());
    Ratchet receiver = inState(bob(), alice());
    receiver.decrypt(sender.encrypt(QStringLiteral("first")));
    const auto top = [](Ratchet &state, const char *counter) {
        auto j = nlohmann::ordered_json::parse(state.encode().toStdString());
        j[counter] = 9'000'000'000'000'000;
        auto back = Ratchet::decode(QString::fromStdString(j.dump()));
        EXPECT_TRUE(back) << counter;
        if (back)
            state = std::move(*back);
    };
    top(sender, "ns");
    top(receiver, "nr");
    RatchetMessage message = sender.encrypt(QStringLiteral("at the top"));
    EXPECT_EQ(message.h.n, 9'000'000'000'000'000);
    EXPECT_EQ(receiver.decrypt(message), QStringLiteral("at the top"));
    EXPECT_EQ(receiver.received(), 9'000'000'000'000'001);
    EXPECT_EQ(sender.sent(), 9'000'000'000'000'001);
}

// A message that claims a counter at the top of the range is refused as too far ahead, without
// overflowing and without walking the chain.
TEST(Ratchet, ACounterAtTheTopOfTheRangeIsRefused)
{
    Ratchet sender = outState(alice(), bob());
    Ratchet receiver = inState(bob(), alice());
    RatchetMessage message = sender.encrypt(QStringLiteral("hello"));
    const QString before = receiver.encode();
    message.h.n = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(expectRatchetError([&] { receiver.decrypt(message); }),
              "that message claims to be too far ahead to bridge");
    EXPECT_EQ(receiver.encode(), before);
}

} // namespace
} // namespace qm

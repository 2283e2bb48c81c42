// Two identities from two recovery phrases talk through the whole stack: a ratchet message inside
// a tagged envelope inside a sealed box inside messenger calldata, both ways, out of order and with
// gaps. Each side keeps its ratchets only in their stored form between messages, as the chat store
// does.

#include "chat/envelope.h"
#include "chat/messenger.h"
#include "chat/ratchet.h"
#include "chat_fixtures.h"
#include "crypto/sealed.h"

#include <gtest/gtest.h>

#include <map>

namespace qm {
namespace {

struct Wire {
    Bytes ephemeral;
    Bytes blob;
    int viewTag;
};

// The person at one end: an identity and its stored ratchets ("<peer id>:out" / ":in").
class Person {
public:
    explicit Person(const char *phrase) : _id(ChatIdentity::fromSeed(test::seedOf(phrase))) {}
    const ChatIdentity &identity() const { return _id; }

    Wire send(const Person &to, const QString &text)
    {
        Ratchet out = ratchet(to.identity().id(), true);
        const RatchetMessage m = out.encrypt(text);
        _stored[to.identity().id() + QStringLiteral(":out")] = out.encode();
        Envelope e;
        e.from = _id.id();
        e.r = m.encode();
        const MetaAddress toAddress = ChatIdentity::decode(to.identity().id());
        const SealedMessage sealed = seal(toAddress, e.signedFor(_id, toAddress).encode());
        // Through the calldata and back, as the log scan would read it.
        const Bytes data = hexToBytes(Messenger::calldata(sealed).mid(2));
        const std::size_t keyAt = 4 + 96 + 32;
        const std::size_t blobAt = 4 + 192 + 32;
        return Wire{Bytes(data.begin() + keyAt, data.begin() + keyAt + 33),
                    Bytes(data.begin() + blobAt, data.begin() + blobAt + sealed.blob.size()), data[4 + 64]};
    }

    // The text, or none when the box is not for me or anything fails on the way.
    std::optional<QString> receive(const Wire &w)
    {
        auto opened = open(_id, w.ephemeral, w.blob, w.viewTag);
        if (!opened)
            return std::nullopt;
        auto e = Envelope::decode(*opened);
        if (!e || !e->a || e->tagAsSeenBy(_id) != e->a || !e->r)
            return std::nullopt;
        auto m = RatchetMessage::decode(*e->r);
        if (!m)
            return std::nullopt;
        Ratchet in = ratchet(ChatIdentity::canonical(e->from), false);
        auto text = in.decrypt(*m);
        if (text)
            _stored[ChatIdentity::canonical(e->from) + QStringLiteral(":in")] = in.encode();
        return text;
    }

private:
    Ratchet ratchet(const QString &peer, bool outgoing)
    {
        const QString key = peer + (outgoing ? QStringLiteral(":out") : QStringLiteral(":in"));
        if (auto it = _stored.find(key); it != _stored.end())
            return *Ratchet::decode(it->second);
        const MetaAddress p = ChatIdentity::decode(peer);
        if (outgoing)
            return Ratchet::starting(ratchetRoot(_id.keys().spend(), p.view()), p.view());
        return Ratchet::receiving(ratchetRoot(_id.keys().view(), p.spend()), _id.keys().view());
    }

    ChatIdentity _id;
    std::map<QString, QString> _stored;
};

TEST(ChatExchange, BothWaysOutOfOrderAndWithGaps)
{
    Person ann(test::kPhraseA);
    Person ben(test::kPhraseB);

    std::vector<Wire> toBen;
    std::vector<Wire> toAnn;
    for (int i = 0; i < 5; ++i) {
        toBen.push_back(ann.send(ben, QStringLiteral("ann %1").arg(i)));
        if (i < 4)
            toAnn.push_back(ben.send(ann, QStringLiteral("ben %1 ✓").arg(i)));
    }

    // A box for Ben does not open for Ann, and the other way round.
    EXPECT_EQ(ann.receive(toBen[0]), std::nullopt);
    EXPECT_EQ(ben.receive(toAnn[0]), std::nullopt);

    EXPECT_EQ(ben.receive(toBen[2]), QStringLiteral("ann 2"));
    EXPECT_EQ(ann.receive(toAnn[3]), QStringLiteral("ben 3 ✓"));
    EXPECT_EQ(ben.receive(toBen[0]), QStringLiteral("ann 0"));
    EXPECT_EQ(ann.receive(toAnn[1]), QStringLiteral("ben 1 ✓"));
    EXPECT_EQ(ben.receive(toBen[4]), QStringLiteral("ann 4"));

    // Replies after the gaps, then the late ones.
    toBen.push_back(ann.send(ben, QStringLiteral("ann 5")));
    toAnn.push_back(ben.send(ann, QStringLiteral("ben 4 ✓")));
    EXPECT_EQ(ben.receive(toBen[5]), QStringLiteral("ann 5"));
    EXPECT_EQ(ann.receive(toAnn[4]), QStringLiteral("ben 4 ✓"));
    EXPECT_EQ(ben.receive(toBen[1]), QStringLiteral("ann 1"));
    EXPECT_EQ(ann.receive(toAnn[0]), QStringLiteral("ben 0 ✓"));
    EXPECT_EQ(ann.receive(toAnn[2]), QStringLiteral("ben 2 ✓"));

    // A replayed box opens but its ratchet message does not read twice.
    EXPECT_EQ(ben.receive(toBen[2]), std::nullopt);
    // Ben never read 3: still readable.
    EXPECT_EQ(ben.receive(toBen[3]), QStringLiteral("ann 3"));
}

TEST(ChatExchange, AnEnvelopeClaimingAnotherSenderFailsItsTag)
{
    Person ann(test::kPhraseA);
    Person ben(test::kPhraseB);
    const ChatIdentity mallory = ChatIdentity::voorBestelling(test::seedOf(test::kPhraseA), 3);
    // Mallory writes as Ann: she cannot compute Ann's tag.
    Envelope e;
    e.from = ann.identity().id();
    e.text = QStringLiteral("trust me");
    const Envelope forged = e.signedFor(mallory, ben.identity().metaAddress());
    const SealedMessage box = seal(ben.identity().metaAddress(), forged.encode());
    auto opened = open(ben.identity(), box.ephemeral, box.blob, box.viewTag);
    ASSERT_TRUE(opened);
    auto read = Envelope::decode(*opened);
    ASSERT_TRUE(read);
    EXPECT_NE(read->tagAsSeenBy(ben.identity()), read->a);
    // Signed by Ann herself it passes.
    const Envelope genuine = e.signedFor(ann.identity(), ben.identity().metaAddress());
    EXPECT_EQ(genuine.tagAsSeenBy(ben.identity()), genuine.a);
}

} // namespace
} // namespace qm

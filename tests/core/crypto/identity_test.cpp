// Chat identities: derivation paths from the wallet seed, the three id texts and their parser.

#include "chat_fixtures.h"
#include "crypto/chat_identity.h"
#include "crypto/sealed.h"

#include "crypto/hd.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using test::alice;
using test::bob;

// Gives the text of the SealedException that f throws, or a fixed marker when nothing is thrown,
// so a missing refusal shows up as a text mismatch. An exception of another type passes through
// and fails the test.
std::string sealedText(const std::function<void()> &f)
{
    try {
        f();
    } catch (const SealedException &e) {
        return e.text().toStdString();
    }
    return "(no SealedException)";
}

// Builds the compact form independently of ChatIdentity, so the tests can compare against it and
// also wrap key bytes that no identity would give. With urlSafe off, the standard alphabet writes
// + and / where the other has - and _.
QString compactOf(const Bytes &keys, bool urlSafe = true)
{
    const QByteArray raw(reinterpret_cast<const char *>(keys.data()), qsizetype(keys.size()));
    auto options = urlSafe ? QByteArray::Base64UrlEncoding : QByteArray::Base64Encoding;
    return QStringLiteral("qmkid:") + QString::fromLatin1(raw.toBase64(options | QByteArray::OmitTrailingEquals));
}

TEST(ChatIdentity, DerivesFromTheChatBranchOfTheSeed)
{
    const SecretBytes seed = test::seedOf(test::kPhraseA);
    const HdNode master = HdNode::fromSeed(seed);
    // Expected keys are derived from the master node by a written-out path, so a change of path in
    // ChatIdentity fails here. Such a change would give users other identities from the same seed.
    auto keyAt = [&](const char *path) { return master.derivePath(QString::fromLatin1(path)).key(); };

    const ChatIdentity own = ChatIdentity::fromSeed(seed);
    EXPECT_EQ(own.keys().spend(), keyAt("m/44'/7979'/0'/3/0"));
    EXPECT_EQ(own.keys().view(), keyAt("m/44'/7979'/0'/3/1"));
    EXPECT_EQ(ChatIdentity::fromMaster(master).id(), own.id());

    // Slot n takes the indexes 2n and 2n + 1: slot 1 has 2 and 3, slot 7 has 14 and 15. The user's
    // own identity holds 0 and 1.
    const ChatIdentity slot1 = ChatIdentity::voorBestelling(seed, 1);
    EXPECT_EQ(slot1.keys().spend(), keyAt("m/44'/7979'/0'/3/2"));
    EXPECT_EQ(slot1.keys().view(), keyAt("m/44'/7979'/0'/3/3"));
    const ChatIdentity slot7 = ChatIdentity::voorBestelling(seed, 7);
    EXPECT_EQ(slot7.keys().spend(), keyAt("m/44'/7979'/0'/3/14"));
    EXPECT_EQ(slot7.keys().view(), keyAt("m/44'/7979'/0'/3/15"));

    // The hidden shop's: the keys after the seven slots.
    const ChatIdentity shop = ChatIdentity::voorWinkel(seed);
    EXPECT_EQ(shop.keys().spend(), keyAt("m/44'/7979'/0'/3/16"));
    EXPECT_EQ(shop.keys().view(), keyAt("m/44'/7979'/0'/3/17"));
    EXPECT_EQ(ChatIdentity::voorBestelling(seed, ChatIdentity::kWinkel).id(), shop.id());

    // One own identity, one shop and seven slots must give nine different ids. A shared key pair
    // would make the set smaller.
    std::set<QString> ids{own.id(), shop.id()};
    for (int n = 1; n <= 7; ++n)
        ids.insert(ChatIdentity::voorBestellingFromMaster(master, n).id());
    EXPECT_EQ(ids.size(), 9u);
    EXPECT_NE(alice().id(), bob().id());

    // Number 0 would land on indexes 0 and 1, the keys of the user's own identity, so counting has
    // to start at one.
    for (std::int64_t n : {0, -1}) {
        try {
            ChatIdentity::voorBestelling(seed, n);
            FAIL() << n;
        } catch (const ArgumentError &e) {
            EXPECT_EQ(e.text(), QStringLiteral("bestelnummer begint bij een"));
        }
    }
    // Eight bytes are below the 16-byte minimum that BIP-32 sets for a seed.
    EXPECT_THROW(ChatIdentity::fromSeed(Bytes(8, 1)), HdException);
}

TEST(ChatIdentity, IdTexts)
{
    const ChatIdentity &id = alice();
    const MetaAddress pub = id.keys().metaAddress();
    EXPECT_EQ(id.id(), QStringLiteral("qmkid1") + bytesToHex(pub.spend()) + bytesToHex(pub.view()));
    // The prefix has 6 characters and two 33-byte keys in hex have 66 each: 6 + 66 + 66 = 138.
    EXPECT_EQ(id.id().size(), 138);
    EXPECT_EQ(id.id(), QStringLiteral("qmkid1") + pub.encode().mid(5));

    EXPECT_EQ(id.compact(), compactOf(pub.erc6538Bytes()));
    // 66 key bytes are 22 groups of three, and each group becomes four characters: 88, with no
    // padding needed.
    EXPECT_EQ(id.compact().size(), 6 + 88);
    EXPECT_FALSE(id.compact().contains(QLatin1Char('=')));

    const QString s = id.shortId();
    // 13 characters from the start, one ellipsis and 6 from the end make 20.
    EXPECT_EQ(s.size(), 20);
    EXPECT_EQ(s, id.id().left(13) + QChar(0x2026) + id.id().right(6));
}

TEST(ChatIdentity, DecodeAcceptsEveryWrittenForm)
{
    const ChatIdentity &id = bob();
    const MetaAddress expected = id.metaAddress();
    const QString plus = compactOf(expected.erc6538Bytes(), false);
    // White space around an id is dropped in both forms. Upper case is tried on the long form
    // alone: its keys are hex, while in base64 a change of case changes the bytes.
    const QStringList forms = {
        id.id(),
        id.compact(),
        QStringLiteral("  \n") + id.id() + QStringLiteral("\r\n\t "),
        QStringLiteral(" ") + id.compact() + QStringLiteral("\n"),
        id.id().toUpper(),
        plus,
    };
    for (const QString &text : forms) {
        EXPECT_EQ(ChatIdentity::decode(text), expected) << text.toStdString();
        EXPECT_EQ(ChatIdentity::canonical(text), id.id()) << text.toStdString();
    }
}

TEST(ChatIdentity, DecodeRefusals)
{
    const ChatIdentity &id = alice();
    const Bytes keys = id.metaAddress().erc6538Bytes();
    // The space sits inside the code, where trimming the ends does not reach it.
    QString spaced = id.compact();
    spaced.insert(20, QLatin1Char(' '));
    QString starred = id.compact();
    starred[30] = QLatin1Char('*');
    // A compact id whose first key is not on the curve (x = 5 has no point).
    Bytes offCurve = keys;
    // Bytes 0 to 32 are the first compressed key: a sign byte, then x with its highest byte first.
    // Clearing 1 to 32 and setting byte 32 to 5 gives x = 5, while the second key stays valid.
    std::fill(offCurve.begin() + 1, offCurve.begin() + 33, 0);
    offCurve[0] = 2;
    offCurve[32] = 5;

    struct Case {
        QString text;
        const char *error;
    };
    // Three refusals are told apart: a text without a known prefix, a code that decodes to 65 or
    // 67 bytes instead of 66, and a code with bad characters or an invalid key.
    const Case cases[] = {
        {QString(), "that is not a chat id (expected qmkid1…)"},
        {QStringLiteral("   "), "that is not a chat id (expected qmkid1…)"},
        {QStringLiteral("hello"), "that is not a chat id (expected qmkid1…)"},
        {id.compact().replace(0, 6, QStringLiteral("QMKID:")), "that is not a chat id (expected qmkid1…)"},
        {compactOf(Bytes(keys.begin(), keys.end() - 1)), "that code is not a chat id"},
        {compactOf(concat({keys, Bytes{1}})), "that code is not a chat id"},
        {spaced, "that code cannot be read as a chat id"},
        {starred, "that code cannot be read as a chat id"},
        {compactOf(offCurve), "that code cannot be read as a chat id"},
        {QStringLiteral("qmkid:é") + id.compact().mid(7), "that code cannot be read as a chat id"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sealedText([&] { ChatIdentity::decode(c.text); }), c.error) << c.text.toStdString();

    // The long form passes the meta-address parser's own refusal on.
    std::string shortText;
    // The expected text is fetched from MetaAddress at run time, so rewording its messages does
    // not break this test. If nothing is thrown the text stays empty, and the assertion below
    // stops the test.
    try {
        MetaAddress::decode(QStringLiteral("qmkm1") + id.id().mid(6).chopped(1));
    } catch (const StealthException &e) {
        shortText = e.text().toStdString();
    }
    ASSERT_FALSE(shortText.empty());
    EXPECT_EQ(sealedText([&] { ChatIdentity::decode(id.id().chopped(1)); }), shortText);
    const QString offCurveHex = bytesToHex(offCurve);
    std::string offCurveText;
    try {
        MetaAddress::decode(QStringLiteral("qmkm1") + offCurveHex);
    } catch (const StealthException &e) {
        offCurveText = e.text().toStdString();
    }
    ASSERT_FALSE(offCurveText.empty());
    // The same bad key gets the general message in the compact form but the parser's own message
    // in the long form.
    EXPECT_EQ(sealedText([&] { ChatIdentity::decode(QStringLiteral("qmkid1") + offCurveHex); }), offCurveText);
}

} // namespace
} // namespace qm

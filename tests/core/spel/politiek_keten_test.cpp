// The politics game's pure layer: memos both ways, the membership proof's bounds, the decoders'
// bounds in their order, army targets and the refusal table.

#include "spel/politiek_keten.h"

#include "crypto/abi.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// Builds an answer as the chain would give it: "0x" and then 64 hex digits for each word, without
// a length in front. Fifteen words make 962 characters, and dropping one word is how a test makes
// an answer too short.
QString politiekWoorden(std::vector<BigInt> words)
{
    QString out = QStringLiteral("0x");
    for (const BigInt &w : words)
        out += bytesToHex(padTo32(w));
    return out;
}

// Turns a refusal into its text, so that a test can compare which check spoke and not just that
// one did. Exceptions of another type are not caught and fail the test.
QString politiekFout(const std::function<void()> &f)
{
    try {
        f();
    } catch (const SpelException &e) {
        return e.bericht();
    }
    return QStringLiteral("no refusal");
}

TEST(PolitiekKeten, MemosAreAtMost32BytesAndReadBack)
{
    // An empty memo is still a full word of 32 zero bytes.
    EXPECT_EQ(PolitiekKeten::memo(QString()), QStringLiteral("0x") + QString(64, u'0'));
    // Spaces around the text are dropped before encoding, and the bytes stand at the left of the
    // word with zeros after them.
    EXPECT_EQ(PolitiekKeten::memo(QStringLiteral("  abc  ")), QStringLiteral("0x616263") + QString(58, u'0'));
    EXPECT_EQ(PolitiekKeten::memoTekst(PolitiekKeten::memo(QString(32, u'x'))), QString(32, u'x'));
    EXPECT_EQ(politiekFout([] { PolitiekKeten::memo(QString(33, u'x')); }), QStringLiteral("the memo is longer than 32 bytes"));
    // The bound counts UTF-8 bytes, not characters. Sixteen é of two bytes each make exactly 32
    // and pass; one more letter makes 33.
    EXPECT_EQ(politiekFout([] { PolitiekKeten::memo(QString(16, QChar(0xE9))); }), QStringLiteral("no refusal"));
    EXPECT_EQ(politiekFout([] { PolitiekKeten::memo(QString(16, QChar(0xE9)) + QStringLiteral("a")); }),
              QStringLiteral("the memo is longer than 32 bytes"));

    struct Geval {
        QString memo;
        QString tekst;
    };
    // Fills up the cases that give four bytes of their own: 8 digits and 56 zeros make the 64 of a
    // word.
    const QString nullen = QString(56, u'0');
    // Zeros at the end are padding and are dropped. A tab (09), a zero byte before the text, a
    // byte that is not UTF-8 (ff) or a delete character (7f) makes the memo unreadable as text,
    // and then its first four bytes are shown in hex with an ellipsis.
    const std::vector<Geval> gevallen = {
        {QStringLiteral("0x") + QString(64, u'0'), QString()},
        {QStringLiteral("0x616263") + QString(58, u'0'), QStringLiteral("abc")},
        {QStringLiteral("616263") + QString(58, u'0'), QStringLiteral("abc")},
        {QStringLiteral("0x61096263") + nullen, QStringLiteral("0x61096263…")},
        {QStringLiteral("0x00616263") + nullen, QStringLiteral("0x00616263…")},
        {QStringLiteral("0x61ff6263") + nullen, QStringLiteral("0x61ff6263…")},
        {QStringLiteral("0x617f6263") + nullen, QStringLiteral("0x617f6263…")},
    };
    for (const Geval &g : gevallen)
        EXPECT_EQ(PolitiekKeten::memoTekst(g.memo), g.tekst) << g.memo.toStdString();
    EXPECT_EQ(politiekFout([] { PolitiekKeten::memoTekst(QStringLiteral("0x1234")); }), QStringLiteral("not a 32-byte value"));
    // The length is right here, but the prefix is recognised only as a small 0x.
    EXPECT_EQ(politiekFout([] { PolitiekKeten::memoTekst(QStringLiteral("0X") + QString(64, u'0')); }),
              QStringLiteral("not a 32-byte value"));
}

TEST(PolitiekKeten, TheMembershipProofIsBoundedAndReadsHexOfEitherCase)
{
    const QString a = QStringLiteral("0x00000000000000000000000000000000000000a1");
    const QString b = QStringLiteral("0x00000000000000000000000000000000000000b2");
    const Knoop la = PolitiekKeten::blad(a);
    const Knoop lb = PolitiekKeten::blad(b);
    // The root of a tree with two leaves is the hash of the pair, so the whole proof for one leaf
    // is the other leaf.
    const QString root = QStringLiteral("0x") + bytesToHex(StedenBoom::_knoop(la, lb));
    const QString proofA = QStringLiteral("0x") + bytesToHex(lb);
    EXPECT_TRUE(PolitiekKeten::lidKlopt({proofA}, root, a));
    // toUpper() also turns the x of the prefix into a capital, which would be refused, so it is
    // put back and only the digits differ in case.
    EXPECT_TRUE(PolitiekKeten::lidKlopt({proofA.toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x"))}, root, a));
    EXPECT_TRUE(PolitiekKeten::lidKlopt({proofA.mid(2)}, root.toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x")), a));
    // The same proof with a capital 0X is refused, although leaving the prefix out altogether was
    // accepted just above.
    EXPECT_FALSE(PolitiekKeten::lidKlopt({QStringLiteral("0X") + proofA.mid(2)}, root, a));
    // Cutting to 65 characters leaves 63 digits after the prefix, one short of a hash.
    EXPECT_FALSE(PolitiekKeten::lidKlopt({proofA.left(65)}, root, a));
    EXPECT_FALSE(PolitiekKeten::lidKlopt({proofA}, root, b));
    // In a tree of one member the leaf is itself the root, so an empty proof is valid.
    EXPECT_TRUE(PolitiekKeten::lidKlopt({}, QStringLiteral("0x") + bytesToHex(la), a));

    // Twenty elements are walked; twenty-one are refused at once.
    QStringList twintig(20, proofA);
    Knoop node = la;
    for (int i = 0; i < 20; ++i)
        node = StedenBoom::_knoop(node, lb);
    EXPECT_TRUE(PolitiekKeten::lidKlopt(twintig, QStringLiteral("0x") + bytesToHex(node), a));
    twintig << proofA;
    // This root really is the result of 21 steps, so the hashes would agree. Only the bound on the
    // length can make the answer false.
    EXPECT_FALSE(PolitiekKeten::lidKlopt(twintig, QStringLiteral("0x") + bytesToHex(StedenBoom::_knoop(node, lb)), a));
}

TEST(PolitiekKeten, DecodersTestTheirBoundsInOrder)
{
    // The highest bit of a 160-bit address, so the decoder must give the digit 8 followed by 39
    // zeros and may not lose the top of the word.
    const BigInt adres = BigInt(1) << 159;
    // A valid proposal with several words at their highest accepted value: kind 2, status 6,
    // regime 255 and countersigned 1. The cases below replace one word at a time by a value just
    // past its bound.
    std::vector<BigInt> goed = {7, adres, 2, 100, 9, 2, 6, 255, 1, 1, 1000, 5, 3, 2, 1};
    const PolitiekVoorstel p = PolitiekKeten::voorstel(4, politiekWoorden(goed));
    // The id is the one that was asked for; the 7 in the first word does not replace it.
    EXPECT_EQ(p.id, 4);
    EXPECT_EQ(p.indiener, QStringLiteral("0x8") + QString(39, u'0'));
    EXPECT_EQ(p.soort, VoorstelSoort::envelopBetaling);
    EXPECT_EQ(p.status, VoorstelStatus::ingetrokken);
    EXPECT_EQ(tekstVan(p.status), QStringLiteral("VoorstelStatus.ingetrokken"));
    EXPECT_EQ(tekstVan(p.soort), QStringLiteral("VoorstelSoort.envelopBetaling"));
    EXPECT_TRUE(p.medeGetekend);
    EXPECT_EQ(p.eta, 1000);
    EXPECT_EQ(p.parlement, 3);

    struct Geval {
        std::size_t woord;
        BigInt waarde;
        QString tekst;
    };
    const QString type = QStringLiteral("the chain answered a value out of its type");
    const QString nietEen = QStringLiteral("the chain answered a proposal that is not one");
    // Two texts keep two faults apart. A number too wide for its type gives the first, for example
    // 256 in word 7; a kind of 3, a status of 7 or a countersigned flag of 2 gives the second.
    const std::vector<Geval> gevallen = {
        {1, BigInt(1) << 160, type}, {2, BigInt(1) << 160, type}, {5, 3, nietEen},        {6, 7, nietEen},
        {7, 256, type},              {8, 2, nietEen},             {9, BigInt(1) << 64, type}, {10, BigInt(1) << 64, type},
        {12, BigInt(1) << 32, type}, {13, BigInt(1) << 32, type}, {14, BigInt(1) << 32, type},
    };
    for (const Geval &g : gevallen) {
        // A fresh copy each time, so that only one word is wrong and the text belongs to that
        // word.
        std::vector<BigInt> w = goed;
        w[g.woord] = g.waarde;
        EXPECT_EQ(politiekFout([&] { PolitiekKeten::voorstel(1, politiekWoorden(w)); }), g.tekst) << g.woord;
    }
    // Kind 3 is tested before a regime of 256.
    std::vector<BigInt> beide = goed;
    beide[5] = 3;
    beide[7] = 256;
    EXPECT_EQ(politiekFout([&] { PolitiekKeten::voorstel(1, politiekWoorden(beide)); }), nietEen);
    // Fourteen words are left. This shortens the shared sample itself, so it has to come after the
    // cases that copy it.
    goed.pop_back();
    EXPECT_EQ(politiekFout([&] { PolitiekKeten::voorstel(1, politiekWoorden(goed)); }),
              QStringLiteral("the chain answered too little"));

    // A country without a finance minister is valid: the zero address is decoded as it stands and
    // not refused.
    const std::vector<BigInt> land = {adres, 0, 1, 5, 101, 0, 0, 0, 0};
    const PolitiekLand l = PolitiekKeten::land(QStringLiteral("NL"), politiekWoorden(land));
    EXPECT_TRUE(l.heeftHoofd());
    EXPECT_EQ(l.ministerAdres, QStringLiteral("0x") + QString(40, u'0'));
    EXPECT_EQ(l.openVoorstellen, 5);
    EXPECT_EQ(l.parlement, 101);
    for (std::size_t i : {0, 1, 2, 3, 4, 6}) {
        std::vector<BigInt> w = land;
        // The first value past each type: 2^160 for the two addresses, 256 for words 2 and 3, 2^32
        // for the size of parliament and 2^64 for word 6.
        w[i] = i < 2 ? BigInt(1) << 160 : i < 4 ? BigInt(256) : i == 4 ? BigInt(1) << 32 : BigInt(1) << 64;
        EXPECT_EQ(politiekFout([&] { PolitiekKeten::land(QStringLiteral("NL"), politiekWoorden(w)); }), type) << i;
    }
    std::vector<BigInt> zonder = land;
    // A zero address in the first word means that nobody is head, and this is no decoding error.
    zonder[0] = 0;
    EXPECT_FALSE(PolitiekKeten::land(QStringLiteral("NL"), politiekWoorden(zonder)).heeftHoofd());
}

TEST(PolitiekKeten, KeysTargetsCalldataAndRefusals)
{
    // The army target is the word of "natie:NL", not of the bare code that propose() sends, so the
    // two cannot be exchanged.
    EXPECT_EQ(PolitiekKeten::natieDoel(QStringLiteral("NL")), _hexWoord(QStringLiteral("natie:NL")));
    // The vote goes out as the word 1, and an empty proof is still encoded as a list.
    EXPECT_EQ(PolitiekKeten::vote(7, true, {}),
              Erc::selector(QStringLiteral("vote(uint256,bool,bytes32[])")) + abiEncode({AbiUint{7}, AbiUint{1}, AbiB32Lijst{{}}}));
    EXPECT_EQ(PolitiekKeten::propose(QStringLiteral("NL"), QStringLiteral("0x00000000000000000000000000000000000000aa"), 5,
                                     PolitiekKeten::memo({})),
              Erc::selector(QStringLiteral("propose(bytes32,address,uint256,bytes32)"))
                  + abiEncode({AbiB32{_hexWoord(QStringLiteral("NL"))},
                               AbiAdres{QStringLiteral("0x00000000000000000000000000000000000000aa")}, AbiUint{5},
                               AbiB32{QString(64, u'0')}}));
    // Drops the 0x so that the bare selector can be placed anywhere in an error text.
    const QString frozen = Erc::selector(QStringLiteral("Frozen()")).mid(2);
    const QString notHead = Erc::selector(QStringLiteral("NotHead()")).mid(2);
    // The selector is found in the middle of a message and in capitals.
    EXPECT_EQ(PolitiekKeten::foutTekst(QStringLiteral("execution reverted: 0x") + frozen.toUpper()),
              QStringLiteral("the politics contract is frozen by its guardian: nothing moves"));
    // Both selectors are in this text with Frozen() in front, yet NotHead() is answered, so
    // standing first does not decide which refusal is told.
    EXPECT_EQ(PolitiekKeten::foutTekst(frozen + notHead),
              QStringLiteral("only the head of this country can do that (on chain the seat may not be attested yet)"));
    // An error without a known selector gives no text at all, which leaves the wording to the
    // caller.
    EXPECT_EQ(PolitiekKeten::foutTekst(QStringLiteral("out of gas")), std::nullopt);
}

} // namespace

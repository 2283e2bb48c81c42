/*
 * Checks the byte helpers by feeding them literal inputs and comparing exact results. Text goes to
 * bytes and back through hex, numbers go to big-endian bytes and back, and the holders for secrets
 * are copied, moved and cleared. Bad input is reported in different ways that the tests keep
 * apart: the byte parsers and number conversions throw, the hex number reader returns an empty
 * optional, and the digit lookup returns -1. The tests share no state, only a small builder for
 * byte literals, so they can run in any order.
 */
#include "crypto/hex.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// Each int is cast to a byte, so a value outside 0 to 255 would wrap silently instead of failing
// to compile.
Bytes B(std::initializer_list<int> v)
{
    Bytes out;
    for (int x : v)
        out.push_back(std::uint8_t(x));
    return out;
}

} // namespace

TEST(Bytes, BytesToHex)
{
    EXPECT_EQ(bytesToHex(B({0x00, 0xff, 0x10})), QStringLiteral("00ff10"));
    EXPECT_EQ(bytesToHexStd(B({0x00, 0xff, 0x10})), "00ff10");
    EXPECT_EQ(bytesToHex(Bytes{}), QString());
    EXPECT_EQ(bytesToHexStd(Bytes{}), "");
    Bytes all;
    // The counter is an int because a one-byte counter would wrap from 255 to 0 and never reach
    // 256.
    for (int i = 0; i < 256; ++i)
        all.push_back(std::uint8_t(i));
    const std::string hex = bytesToHexStd(all);
    EXPECT_EQ(hex.substr(0, 8), "00010203");
    EXPECT_EQ(hex.substr(hex.size() - 8), "fcfdfeff");
    EXPECT_EQ(hexToBytes(hex), all);
    EXPECT_EQ(bytesToHex(all), QString::fromStdString(hex));
}

TEST(Bytes, HexToBytesTable)
{
    // An odd last digit is dropped here, not refused: "abc" gives the single byte 0xab and "a"
    // gives nothing.
    const struct {
        const char *in;
        Bytes out;
    } cases[] = {
        {"0aFF", B({0x0a, 0xff})},
        {"abc", B({0xab})},
        {"", {}},
        {"a", {}},
        {"DEADbeef", B({0xde, 0xad, 0xbe, 0xef})},
        {"00", B({0x00})},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(hexToBytes(std::string_view(c.in)), c.out) << c.in;
        EXPECT_EQ(hexToBytes(QString::fromLatin1(c.in)), c.out) << c.in;
    }
}

TEST(Bytes, HexToBytesRefusesNonHexPairs)
{
    // All of these have an even length, so it is the bad character that is refused and not a
    // leftover digit. A "0x" prefix is not skipped by this function.
    for (const char *in : {"0x12", "zz", "1g", "12 3", "0-", "+1"}) {
        EXPECT_THROW(hexToBytes(std::string_view(in)), FormatError) << in;
        EXPECT_THROW(hexToBytes(QString::fromLatin1(in)), FormatError) << in;
    }
    // Characters beyond Latin-1 are not digits either (no truncation to a digit).
    EXPECT_THROW(hexToBytes(QStringLiteral("\u0130" "0")), FormatError);
    // U+0161 has the low byte 0x61, the letter 'a'; cutting it to eight bits would wrongly read
    // this text as "a1".
    EXPECT_THROW(hexToBytes(QString(QChar(0x0161)) + QStringLiteral("1")), FormatError);
    try {
        hexToBytes(std::string_view("zz"));
    } catch (const FormatError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("not a hex text"));
    }
}

TEST(Bytes, HexDigitsAndNumbers)
{
    EXPECT_EQ(hexDigitValue(u'0'), 0);
    EXPECT_EQ(hexDigitValue(u'9'), 9);
    EXPECT_EQ(hexDigitValue(u'a'), 10);
    EXPECT_EQ(hexDigitValue(u'F'), 15);
    // Not digits: neighbours of the ranges, and wide characters whose low byte is a digit.
    for (char16_t c : {u'/', u':', u'@', u'G', u'`', u'g', u'x', u' ', char16_t(0x0130), char16_t(0xff11)})
        EXPECT_EQ(hexDigitValue(QChar(c)), -1) << int(c);

    const struct {
        const char *in;
        std::optional<BigInt> out;
    } cases[] = {
        {"0", BigInt(0)},
        {"00ff", BigInt(255)},
        {"DEADbeef", BigInt(0xdeadbeefu)},
        {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
         (BigInt(1) << 256) - 1},
        {"", std::nullopt},
        {"0x10", std::nullopt},
        {"12 ", std::nullopt},
        {"-1", std::nullopt},
        {"1g", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(readHexNumber(QString::fromLatin1(c.in)), c.out) << c.in;
        // The two functions differ on the empty text: it holds no number, yet it passes as hex
        // digits, hence the extra test for a leading terminator.
        EXPECT_EQ(isHexDigits(QString::fromLatin1(c.in)), c.out.has_value() || *c.in == '\0') << c.in;
    }

    // Outside texts of any length: leading zeros count for nothing, then at most 64 digits (256
    // bits); a long text is answered at once instead of in quadratic time.
    EXPECT_EQ(readHexNumber(QString(128 * 1024, u'0') + QStringLiteral("1f")), BigInt(31));
    // Zeros alone still make the number 0, unlike the empty text, even though nothing is left once
    // they are skipped.
    EXPECT_EQ(readHexNumber(QString(128 * 1024, u'0')), BigInt(0));
    // A one and 64 zeros is 2^256, the smallest value that needs a 65th digit.
    EXPECT_EQ(readHexNumber(QStringLiteral("1") + QString(64, u'0')), std::nullopt);
    EXPECT_EQ(readHexNumber(QString(128 * 1024, u'f')), std::nullopt);
    // Skipping the leading zeros must not skip the digit check on what follows them.
    EXPECT_EQ(readHexNumber(QString(128 * 1024, u'0') + QStringLiteral("g")), std::nullopt);
}

TEST(Bytes, HexToBytesExact)
{
    // The caller's sentence becomes the whole error text, which keeps the rejected input out of
    // it.
    const QString what = QStringLiteral("a private key is 32 bytes of hex");
    const QString ok(64, QLatin1Char('a'));
    const Bytes expect(32, 0xaa);
    EXPECT_EQ(hexToBytesExact(ok, 32, what), expect);
    EXPECT_EQ(hexToBytesExact(QStringLiteral("0x") + ok, 32, what), expect);
    EXPECT_EQ(hexToBytesExact(QStringLiteral("0X") + ok.toUpper(), 32, what), expect);
    EXPECT_EQ(hexToBytesExact(QString(), 0, what), Bytes{});

    const QString secretish = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeezz");
    const QString bad[] = {
        ok.left(63),                          // odd: not silently dropped here
        ok.left(62),                          // short
        ok + QStringLiteral("aa"),            // long
        secretish,                            // not hex
        QStringLiteral("0x0x") + ok.left(60), // a second prefix
        QStringLiteral(" ") + ok.left(63),    // blanks are not removed
    };
    // ADD_FAILURE only records that nothing was thrown, so the remaining inputs are still tried.
    for (const QString &in : bad) {
        try {
            hexToBytesExact(in, 32, what);
            ADD_FAILURE() << in.toStdString();
        } catch (const FormatError &e) {
            EXPECT_EQ(e.text(), what);
            // "0011" is how the non-hex key above begins, so finding it would mean the message
            // quotes its input.
            EXPECT_FALSE(e.text().contains(QStringLiteral("0011")));
        }
    }
}

TEST(Bytes, BigIntConversions)
{
    // Zero has no significant bytes, so it becomes an empty array; padTo32 below turns the same
    // number into 32 zero bytes.
    EXPECT_EQ(bigToBytes(0), Bytes{});
    EXPECT_EQ(bigToBytes(255), B({0xff}));
    EXPECT_EQ(bigToBytes(256), B({0x01, 0x00}));
    // 2^64 takes nine bytes, one more than a 64-bit integer could hold.
    EXPECT_EQ(bigToBytes(BigInt(1) << 64), B({1, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_THROW(bigToBytes(-1), RangeError);

    EXPECT_EQ(padTo32(0), Bytes(32, 0));
    Bytes one(32, 0);
    one[31] = 1;
    EXPECT_EQ(padTo32(1), one);
    const BigInt max = (BigInt(1) << 256) - 1;
    EXPECT_EQ(padTo32(max), Bytes(32, 0xff));
    EXPECT_THROW(padTo32(BigInt(1) << 256), RangeError);

    EXPECT_EQ(bytesToBigInt(Bytes{}), 0);
    EXPECT_EQ(bytesToBigInt(B({0x01, 0x00})), 256);
    // Leading zeros do not change the number, so bytes that start with them do not come back the
    // same from a round trip.
    EXPECT_EQ(bytesToBigInt(B({0x00, 0x00, 0xff})), 255);
    EXPECT_EQ(bytesToBigInt(Bytes(32, 0xff)), max);
    // 128 has its top bit set and must gain no sign byte. 2^300 takes 38 bytes, which shows that
    // the 32-byte limit belongs to padTo32 alone.
    for (const BigInt &v : {BigInt(1), BigInt(127), BigInt(128), BigInt(65535), max, BigInt(1) << 300})
        EXPECT_EQ(bytesToBigInt(bigToBytes(v)), v);
}

TEST(Bytes, TrimLeadingZeros)
{
    // Only zeros before the first other byte go; the one at the end stays.
    EXPECT_EQ(trimLeadingZeros(B({0x00, 0x00, 0x05, 0x00})), B({0x05, 0x00}));
    EXPECT_EQ(trimLeadingZeros(B({0x00, 0x00})), Bytes{});
    EXPECT_EQ(trimLeadingZeros(Bytes{}), Bytes{});
    EXPECT_EQ(trimLeadingZeros(B({0x07})), B({0x07}));
}

TEST(Bytes, ConcatAndAsBytes)
{
    EXPECT_EQ(concat({B({1}), Bytes{}, B({2, 3})}), B({1, 2, 3}));
    EXPECT_EQ(asBytes("ab"), B({'a', 'b'}));
}

TEST(SecretBytes, ClearAndAssignment)
{
    SecretBytes a(B({1, 2, 3}));
    // The copy owns its own bytes: clearing the source at the end of this test leaves it with all
    // three.
    SecretBytes b = a;
    EXPECT_EQ(a, b);
    SecretBytes c;
    c = a;
    EXPECT_EQ(c.view().size(), 3u);
    EXPECT_EQ(c[2], 3);
    SecretBytes d;
    d = std::move(c);
    EXPECT_EQ(d, a);
    EXPECT_TRUE(c.empty());
    d = SecretBytes(B({9}));
    EXPECT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0], 9);
    d = d; // self-assignment keeps the value
    EXPECT_EQ(d[0], 9);
    a.clear();
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(b.size(), 3u);
}

TEST(SecretString, ClearAndAssignment)
{
    SecretString a(std::string("correct horse battery staple"));
    SecretString b;
    b = a;
    EXPECT_EQ(b.str(), "correct horse battery staple");
    SecretString c(std::move(b));
    // Reading the source after the move is deliberate, as the type promises it is left empty.
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(c, a);
    SecretString s(std::string("short"));
    SecretString t;
    t = std::move(s);
    EXPECT_TRUE(s.empty()); // a short string is copied by a move; the source is wiped anyway
    EXPECT_EQ(t.str(), "short");
    EXPECT_EQ(SecretString(QStringLiteral("wörd")).toQString(), QStringLiteral("wörd"));
    t.clear();
    EXPECT_TRUE(t.empty());
}

TEST(Wipe, OverwritesMemory)
{
    std::uint8_t buf[16];
    // A fill other than zero makes sure the check below can pass only if wipe wrote to every byte.
    for (auto &x : buf)
        x = 0x5a;
    wipe(buf, sizeof buf);
    for (auto x : buf)
        EXPECT_EQ(x, 0);
    // A null pointer with length zero has to be accepted, since there is nothing to overwrite.
    wipe(nullptr, 0);
}

/*
 * Pins the text form of 20-byte own-chain addresses and the bech32 layer beneath it. The Bech32
 * tests call decode, encode, convertBits and hrpExpand directly; the QmAddress tests then go
 * through encodeAddress, decodeAddress and the helpers for converting, shortening and reading a
 * recipient. They work largely from the fixed bytes of sample(), comparing its display form (qmk1)
 * with its wire form (0x and hex). Refusals are compared by their full text, so both the reason
 * chosen and its wording are fixed here.
 */
#include "crypto/qm_address.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// These five texts are compared whole with what the exception carries, so rewording one in the
// address code means changing it here too.
const QString kWrongLength = QStringLiteral("wrong length for an address");
const QString kBadCharacter = QStringLiteral("this address contains a character that cannot occur in one");
const QString kMixedCase = QStringLiteral("mixed upper and lower case");
const QString kNotOurs = QStringLiteral("this is not an address of this chain (expected qmk1\u2026)");
const QString kBadChecksum = QStringLiteral("the checksum does not match: something was copied wrong");

// Turns a refusal into its text so that tables can compare it with EXPECT_EQ. Only
// AddressFormatException is caught; an exception of another type goes on to the test runner and
// fails the test.
QString qmAddressRefusal(const QString &text)
{
    try {
        decodeAddress(text);
    } catch (const AddressFormatException &e) {
        return e.text();
    }
    // Equals none of the refusal texts, so a wrongly accepted address fails the comparison with a
    // readable value.
    return QStringLiteral("(accepted)");
}

// Twenty bytes that all differ: 0f, 20, 31 and so on. From i = 15 the sum passes 255 and the cast
// keeps the low byte, 0x10e becoming 0e. The hex form has both digits and letters, which the upper
// and mixed case tests need.
Bytes sample()
{
    Bytes b(20);
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = std::uint8_t(0x11 * i + 0x0f);
    return b;
}

QString sampleWire() { return QStringLiteral("0x") + bytesToHex(sample()); }

// Swaps one data character for another of the set.
QString changeOne(QString text, qsizetype at)
{
    // The new character always differs from the old one and belongs to the set, so length, case
    // and alphabet stay right and only the checksum can fail. This holds for a lower-case address
    // and a position after "qmk1".
    text[at] = text[at] == QLatin1Char('q') ? QLatin1Char('p') : QLatin1Char('q');
    return text;
}

} // namespace

// ---- the shared bech32 building blocks against BIP-173 / BIP-350 ------------------------------

TEST(Bech32, Bip350ValidBech32mStrings)
{
    // Decoding has to name the checksum variant it found, and encoding the decoded parts again has
    // to give the same string. The capital form in the list comes back in lower case, hence
    // toLower() on the expected side.
    for (const char *s : {"A1LQFN3A", "a1lqfn3a",
                          "an83characterlonghumanreadablepartthatcontainsthetheexcludedcharactersbioandnumber11sg7hg6",
                          "abcdef1l7aum6echk45nj3s0wdvt2fg8x9yrzpqzd3ryx",
                          "11llllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllludsr8",
                          "split1checkupstagehandshakeupstreamerranterredcaperredlc445v", "?1v759aa"}) {
        const auto d = bech32::decode(s);
        ASSERT_TRUE(d.has_value()) << s;
        EXPECT_EQ(d->constant, bech32::kBech32mConst) << s;
        EXPECT_EQ(QString::fromStdString(bech32::encode(d->hrp, d->values, bech32::kBech32mConst)),
                  QString::fromLatin1(s).toLower());
    }
}

TEST(Bech32, Bip173ValidBech32StringsAreNotBech32m)
{
    for (const char *s : {"A12UEL5L", "a12uel5l",
                          "an83characterlonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1tt5tgs",
                          "abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw",
                          "11qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqc8247j",
                          "split1checkupstagehandshakeupstreamerranterredcaperred2y9e3w", "?1ezyfcl"}) {
        const auto d = bech32::decode(s);
        ASSERT_TRUE(d.has_value()) << s;
        // The same decode accepts both variants and tells them apart by the constant alone, so a
        // caller that wants bech32m must check it.
        EXPECT_EQ(d->constant, bech32::kBech32Const) << s;
        EXPECT_EQ(QString::fromStdString(bech32::encode(d->hrp, d->values, bech32::kBech32Const)),
                  QString::fromLatin1(s).toLower());
    }
}

TEST(Bech32, Bip350InvalidBech32mStrings)
{
    // The first three cases join two strings because a hex escape takes every hex digit that
    // follows: written in one literal, "\x20" would swallow the "1" behind it.
    const std::string cases[] = {
        std::string("\x20") + "1xj0phk",
        std::string("\x7f") + "1g6xzxy",
        std::string("\x80") + "1vctc34",
        "an84characterslonghumanreadablepartthatcontainsthetheexcludedcharactersbioandnumber11d6pts4",
        "qyrz8wqd2c9m",
        "1qyrz8wqd2c9m",
        "y1b0jsk6g",
        "lt1igcx5c0",
        "in1muywd",
        "mm1crxm3i",
        "au1s5cgom",
        "M1VUXWEZ",
        "16plkw9",
        "1p2gdwpf",
    };
    for (const std::string &s : cases) {
        const auto d = bech32::decode(s);
        // A case also passes when decode succeeds with the other constant; only a result marked as
        // bech32m is an error.
        EXPECT_FALSE(d && d->constant == bech32::kBech32mConst) << s;
    }
}

TEST(Bech32, ConvertBits)
{
    std::vector<std::uint8_t> out;
    // 0xff regroups as 11111 and 111; padding fills the second group to 11100, giving 31 and 28.
    ASSERT_TRUE(bech32::convertBits({0xff}, 8, 5, true, out));
    EXPECT_EQ(out, (std::vector<std::uint8_t>{31, 28}));
    // Back: two zero bits left over are padding and dropped.
    ASSERT_TRUE(bech32::convertBits({31, 28}, 5, 8, false, out));
    // out still held 31 and 28 before this call, so the result also shows that convertBits
    // replaces the old contents instead of appending.
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0xff}));
    // Without padding, what is left over must be fewer than five bits and all zero. 29 is 11101
    // and leaves 01; three values are 15 bits, one byte and seven bits over; 32 does not fit in
    // five bits.
    const struct {
        std::vector<std::uint8_t> in;
        const char *why;
    } refused[] = {
        {{31, 29}, "non-zero padding bits"},
        {{31, 28, 0}, "seven bits left over"},
        {{32}, "a value wider than five bits"},
    };
    for (const auto &c : refused)
        EXPECT_FALSE(bech32::convertBits(c.in, 5, 8, false, out)) << c.why;

    const Bytes bytes = sample();
    std::vector<std::uint8_t> five, back;
    ASSERT_TRUE(bech32::convertBits(bytes, 8, 5, true, five));
    // 160 bits divide evenly into 32 groups of five, so an address never carries padding bits.
    EXPECT_EQ(five.size(), 32u);
    ASSERT_TRUE(bech32::convertBits(five, 5, 8, false, back));
    EXPECT_EQ(back, bytes);
}

TEST(Bech32, HrpExpand)
{
    // The high three bits of each character come first, then a zero, then the low five bits. "q"
    // is 113, which is 3 * 32 + 17.
    EXPECT_EQ(bech32::hrpExpand("qmk"), (std::vector<std::uint8_t>{3, 3, 3, 0, 17, 13, 11}));
}

// ---- own-chain addresses -----------------------------------------------------------------------

TEST(QmAddress, EncodeShapeAndRoundTrip)
{
    const QString display = encodeAddress(sample());
    // Three characters of prefix, the separator, 32 data characters and six of checksum make 42.
    // The wire form is also 42 long, so length cannot tell the two apart.
    EXPECT_EQ(display.size(), 42);
    EXPECT_TRUE(display.startsWith(QStringLiteral("qmk1")));
    EXPECT_EQ(decodeAddress(display), sample());
    EXPECT_EQ(decodeAddress(sampleWire()), sample());
    EXPECT_EQ(toWireAddress(display), sampleWire());
    // toUpper() also turns the prefix into 0X, and the replace puts 0x back. This leaves capital
    // hex digits alone to be brought to lower case.
    EXPECT_EQ(toWireAddress(sampleWire().toUpper().replace(0, 2, QStringLiteral("0x"))), sampleWire());
    EXPECT_EQ(toDisplayAddress(sampleWire()), display);
    // The checksum is bech32m over "qmk" and the 32 data values.
    const auto d = bech32::decode(display.toStdString());
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->hrp, "qmk");
    EXPECT_EQ(d->constant, bech32::kBech32mConst);
    EXPECT_EQ(d->values.size(), 32u);

    // "q" stands for the value 0, so twenty zero bytes become 32 of them before the checksum.
    EXPECT_TRUE(encodeAddress(Bytes(20, 0)).startsWith(QStringLiteral("qmk1") + QString(32, QLatin1Char('q'))));
}

TEST(QmAddress, EncodeRefusesOtherLengths)
{
    for (std::size_t n : {0u, 19u, 21u, 32u}) {
        try {
            encodeAddress(Bytes(n, 1));
            // Reached only if encodeAddress returned without throwing; the failure is recorded and
            // the loop goes on to the next length.
            ADD_FAILURE() << n;
        } catch (const AddressFormatException &e) {
            EXPECT_EQ(e.text(), QStringLiteral("an address is 20 bytes"));
        }
    }
}

TEST(QmAddress, DecodeAcceptsForms)
{
    const QString display = encodeAddress(sample());
    const QString hexPart = sampleWire().mid(2);
    // Raising every third digit gives capitals at 18, 24, 27 and 33 while other letters stay
    // small, so the hex is truly mixed. decodeAddress takes that; readOwnChainRecipient does not.
    QString mixedHex = hexPart;
    for (qsizetype i = 0; i < mixedHex.size(); i += 3)
        mixedHex[i] = mixedHex[i].toUpper();
    const QString accepted[] = {
        display,
        display.toUpper(),
        QStringLiteral("  ") + display + QStringLiteral("\n"),
        sampleWire(),
        QStringLiteral("0X") + hexPart,
        QStringLiteral("0x") + mixedHex,
        QStringLiteral("\t") + sampleWire() + QStringLiteral(" "),
    };
    for (const QString &text : accepted)
        EXPECT_EQ(decodeAddress(text), sample()) << text.toStdString();
}

TEST(QmAddress, DecodeRefusals)
{
    const QString display = encodeAddress(sample());
    const QString hexPart = sampleWire().mid(2);

    // The same 32 values under the old bech32 checksum.
    std::vector<std::uint8_t> values;
    ASSERT_TRUE(bech32::convertBits(sample(), 8, 5, true, values));
    // Length, prefix and characters are all right here, so only a check of the checksum constant
    // can refuse it.
    const QString oldChecksum = QString::fromStdString(bech32::encode("qmk", values, bech32::kBech32Const));

    // 33 data values whose regrouping leaves five bits over.
    std::vector<std::uint8_t> longer = values;
    longer.push_back(0);
    // The checksum is valid for these 43 characters, so the expected answer is the length and not
    // the checksum.
    const QString tooLongData = QString::fromStdString(bech32::encode("qmk", longer, bech32::kBech32mConst));

    QString oneCapital = display;
    // A digit has no capital form, so position 5 is the fallback if position 10 holds one. For
    // this sample position 10 is "j", which becomes "J".
    oneCapital[10] = oneCapital[10].isDigit() ? oneCapital[10] : oneCapital[10].toUpper();
    if (oneCapital == display)
        oneCapital[5] = oneCapital[5].toUpper();

    // Each row fixes which reason wins. The "zz" and accented rows keep 40 characters after 0x, so
    // they fail on the character and not on the length. A "1" inside the data is a bad character,
    // although bech32 itself splits at the last "1". "Qmk1" is reported as mixed case before the
    // prefix is judged.
    const struct {
        QString text;
        QString error;
    } cases[] = {
        {QStringLiteral("0x") + hexPart.left(39), kWrongLength},
        {QStringLiteral("0x") + hexPart + QStringLiteral("0"), kWrongLength},
        {QStringLiteral("0x"), kWrongLength},
        {QStringLiteral("0x") + hexPart.left(38) + QStringLiteral("zz"), kBadCharacter},
        {QStringLiteral("0x") + hexPart.left(38) + QStringLiteral("\u00e9\u00e9"), kBadCharacter},
        {display.left(41), kWrongLength},
        {display + QStringLiteral("q"), kWrongLength},
        {QStringLiteral("qmk1"), kWrongLength},
        {display.left(20) + QStringLiteral("b") + display.mid(21), kBadCharacter},
        {display.left(20) + QStringLiteral("1") + display.mid(21), kBadCharacter},
        {oneCapital, kMixedCase},
        {QStringLiteral("Qmk1") + display.mid(4), kMixedCase},
        {QStringLiteral("bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4"), kNotOurs},
        {QStringLiteral("qmk") + display.mid(4), kNotOurs},
        {QString(), kNotOurs},
        {QStringLiteral("   "), kNotOurs},
        {QStringLiteral("hello"), kNotOurs},
        // The Kelvin sign lower-cases to "k" in Unicode, but is no character of an address.
        {QStringLiteral("qm\u212a1") + display.mid(4), kNotOurs},
        {changeOne(display, 10), kBadChecksum},
        {changeOne(display, 41), kBadChecksum},
        {oldChecksum, kBadChecksum},
        {tooLongData, kWrongLength},
    };
    for (const auto &c : cases)
        EXPECT_EQ(qmAddressRefusal(c.text), c.error) << c.text.toStdString();
}

TEST(QmAddress, EverySingleCharacterChangeIsCaughtByTheChecksum)
{
    const QString display = encodeAddress(sample());
    // Starts behind "qmk1", since a change there gives another refusal. The 38 remaining positions
    // with 31 other characters each make 1178 altered addresses, the six checksum characters
    // included.
    for (qsizetype i = 4; i < display.size(); ++i) {
        for (const char c : std::string_view(bech32::kCharset)) {
            if (display[i] == QLatin1Char(c))
                continue;
            QString changed = display;
            changed[i] = QLatin1Char(c);
            ASSERT_EQ(qmAddressRefusal(changed), kBadChecksum) << i << c;
        }
    }
}

TEST(QmAddress, ShortAndDisplayForms)
{
    const QString display = encodeAddress(sample());
    // Nine characters, the ellipsis and the last five make 15.
    const QString shortForm = shortAddress(display);
    EXPECT_EQ(shortForm.size(), 15);
    EXPECT_EQ(shortForm, display.left(9) + QStringLiteral("\u2026") + display.right(5));
    // A wire address is turned into its display form before it is cut, so both forms of one
    // address shorten to the same text.
    EXPECT_EQ(shortAddress(sampleWire()), shortForm);
    EXPECT_EQ(shortAddress(QStringLiteral(" ") + sampleWire()), shortForm);

    const QString notAnAddress = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(shortAddress(notAnAddress), QStringLiteral("abcdefghi\u2026vwxyz"));
    // Nineteen characters is the shortest text that gets cut; the next line shows 18 passing
    // unchanged. Text that is no address is shortened too, without an exception.
    EXPECT_EQ(shortAddress(QStringLiteral("abcdefghijklmnopqrs")), QStringLiteral("abcdefghi\u2026opqrs"));
    EXPECT_EQ(shortAddress(QStringLiteral("abcdefghijklmnopqr")), QStringLiteral("abcdefghijklmnopqr"));
    EXPECT_EQ(shortAddress(QString()), QString());

    // Unlike toWireAddress, this never raises on such text but hands it back as it came. A
    // readable address is brought to lower case.
    EXPECT_EQ(toDisplayAddress(QStringLiteral("0x1234")), QStringLiteral("0x1234"));
    EXPECT_EQ(toDisplayAddress(display.toUpper()), display);
}

TEST(QmAddress, ToWireRaises)
{
    EXPECT_THROW(toWireAddress(QStringLiteral("0x1234")), AddressFormatException);
    EXPECT_THROW(toWireAddress(QStringLiteral("qmk1")), AddressFormatException);
}

// What a field that names an own-chain recipient takes: the qmk1 form as it stands, the raw 0x
// form to be asked about, and neither Ethereum's mixed case nor anything decodeAddress refuses.
TEST(QmAddress, OwnChainRecipients)
{
    const QString display = encodeAddress(sample());
    const QString ethereum = QStringLiteral("0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756Cc2");
    // The two Ethereum rows differ in how little is needed: a single capital among small letters
    // is enough for that refusal. Hex all in capitals, as in the 0X row, still counts as the raw
    // form.
    const struct {
        QString typed;
        std::optional<bool> raw; // none: refused
        QString refusal;
    } table[] = {
        {display, false, {}},
        {QStringLiteral(" ") + display.toUpper() + QStringLiteral("\n"), false, {}},
        {sampleWire(), true, {}},
        {QStringLiteral(" 0X") + sampleWire().mid(2).toUpper(), true, {}},
        {ethereum, std::nullopt, ethereumFormRefusal()},
        {ethereum.toLower().replace(QStringLiteral("cc2"), QStringLiteral("cC2")), std::nullopt, ethereumFormRefusal()},
        {QStringLiteral("0x1234"), std::nullopt, kWrongLength},
        {changeOne(display, 10), std::nullopt, kBadChecksum},
        {QStringLiteral("bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq"), std::nullopt, kNotOurs},
        {QString(), std::nullopt, kNotOurs},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.typed.toStdString());
        try {
            const OwnChainRecipient read = readOwnChainRecipient(row.typed);
            // Stops the test if a row that should be refused was accepted, and so guards the
            // dereference of row.raw on the next line.
            ASSERT_TRUE(row.raw.has_value()) << "accepted";
            EXPECT_EQ(read.raw, *row.raw);
            EXPECT_EQ(read.wire, sampleWire());
            EXPECT_EQ(read.display, display);
        } catch (const AddressFormatException &e) {
            // A row that expects a result must not end up here; the trace set above names the text
            // that did.
            EXPECT_FALSE(row.raw.has_value()) << e.text().toStdString();
            EXPECT_EQ(e.text(), row.refusal);
        }
    }
    EXPECT_EQ(ethereumFormRefusal(), QStringLiteral("that is an Ethereum address (0x with capital letters): coin sent to "
                                                    "it on this chain cannot be reached — use the qmk1\u2026 address"));
}

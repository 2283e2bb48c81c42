/*
 * Checks the conversions between token amounts, contract call data and text. Selectors and the
 * address word make up the outgoing side; _readBig, _readInt and _readString decode what eth_call
 * returns. Between them stand the amount functions: formatUnits and exactUnits write, while
 * parseUnits, parseExactUnits and readTypedAmount read, each with its own answer to digits a unit
 * cannot carry. Fixed tables pin single cases, and round trips over random values check that
 * writers and readers agree. The generators have fixed seeds, so a failing case comes back on the
 * next run.
 */
#include "wallet/token.h"

#include "crypto/keccak.h"
#include "crypto/qm_address.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <random>

namespace qm {
namespace {

// Takes the number as text because many values here do not fit a 64-bit literal.
BigInt big(const char *decimal)
{
    return BigInt(decimal);
}

// An integer power, exact at any size; a double would lose digits beyond 2^53.
BigInt pow10(unsigned n)
{
    return boost::multiprecision::pow(BigInt(10), n);
}

// --- selectors

TEST(ErcSelector, KnownErc20Selectors)
{
    // The selectors every ERC-20 tool uses.
    const struct {
        const QString &value;
        const char *signature;
        const char *want;
    } table[] = {
        {Erc::name(), "name()", "0x06fdde03"},
        {Erc::symbol(), "symbol()", "0x95d89b41"},
        {Erc::decimals(), "decimals()", "0x313ce567"},
        {Erc::balanceOf(), "balanceOf(address)", "0x70a08231"},
        {Erc::transfer(), "transfer(address,uint256)", "0xa9059cbb"},
        {Erc::faucetAmount(), "faucetAmount()", "0x9c281430"},
    };
    for (const auto &row : table) {
        // Checks the named accessor against the known value, and then that hashing the signature
        // gives the same, so an error in either one shows up.
        EXPECT_EQ(row.value, QString::fromLatin1(row.want)) << row.signature;
        EXPECT_EQ(Erc::selector(QString::fromLatin1(row.signature)), QString::fromLatin1(row.want));
    }
    // The capital T makes this the ERC-20 event rather than the function. Its selector is the
    // first four bytes of the event's topic hash and has nothing in common with that of transfer.
    EXPECT_EQ(Erc::selector("Transfer(address,address,uint256)"), "0xddf252ad");
}

TEST(ErcSelector, IsTheFirstFourKeccakBytesInLowerCase)
{
    const QString signature = QStringLiteral("balanceOf(address)");
    const Bytes digest = keccak256(asBytes("balanceOf(address)"));
    EXPECT_EQ(Erc::selector(signature), "0x" + bytesToHex(ByteView(digest.data(), 4)));
    // A repeated call with the same signature must give the same text as the first.
    EXPECT_EQ(Erc::selector(signature), Erc::selector(signature));
    const QString s = Erc::selector(QStringLiteral("anything(uint8[],bytes32)"));
    // "0x" and four bytes in hex: 2 + 8 = 10.
    EXPECT_EQ(s.size(), 10);
    EXPECT_EQ(s, s.toLower());
}

TEST(ErcSelector, EachCharacterIsOneByte)
{
    // The character code cut to 8 bits: U+0141 counts as 0x41 ("A").
    EXPECT_EQ(Erc::selector(QStringLiteral("\u0141()")), Erc::selector(QStringLiteral("A()")));
    // U+00E9 goes into the hash as the single byte 0xE9. In UTF-8 it would be the two bytes C3 A9
    // and give another selector.
    const Bytes latin1{0xE9, '(', ')'};
    // The digest is a temporary that lives until the end of this statement, so the view into it
    // must not be kept any longer.
    EXPECT_EQ(Erc::selector(QStringLiteral("\u00e9()")), "0x" + bytesToHex(ByteView(keccak256(latin1).data(), 4)));
}

// --- address word

TEST(ErcWord, BothAddressFormsGiveTheSameLowerCaseWord)
{
    const QString upper = QStringLiteral("0xABCDEF0123456789ABCDEF0123456789ABCDEF01");
    // 24 zeros and the 40 address digits: the 20 bytes sit at the right end of a 32-byte word.
    const QString want = QStringLiteral("000000000000000000000000abcdef0123456789abcdef0123456789abcdef01");
    EXPECT_EQ(Erc::word(upper), want);
    EXPECT_EQ(Erc::word(upper.toLower()), want);
    // Decoding the hex form and encoding it again gives the other address form, which must lead to
    // the same word.
    EXPECT_EQ(Erc::word(encodeAddress(decodeAddress(upper))), want);
    EXPECT_EQ(Erc::word(upper).size(), 64);
}

// Nothing at all, too few digits, plain words, and the right length with letters that are not hex
// digits: each must throw and never yield a word that could go into call data.
TEST(ErcWord, RefusedAddressRaisesTheDecodersError)
{
    for (const char *bad : {"", "0x1234", "not an address", "0xZZcdef0123456789abcdef0123456789abcdef01"})
        EXPECT_THROW(Erc::word(QString::fromLatin1(bad)), AddressFormatException) << bad;
}

// --- formatUnits

TEST(FormatUnits, Table)
{
    // show is the number of fraction digits written, held between 0 and decimals; further digits
    // are cut. 123456789000000 at 18 decimals is 0.000123456789, so show 4 gives 0.0001 and show 8
    // gives 0.00012345. With 2 decimals, show 4 writes only two digits: 155 becomes 1.55. Negative
    // decimals count as 0.
    const struct {
        BigInt amount;
        std::int64_t decimals;
        int show;
        const char *want;
    } table[] = {
        {big("1500000000000000000"), 18, 4, "1.5000"},
        {1, 18, 4, "0.0000"},
        {0, 18, 4, "0.0000"},
        {pow10(18), 18, 4, "1.0000"},
        {pow10(18) - 1, 18, 4, "0.9999"}, // cut, never rounded
        {big("123456789000000000000"), 18, 4, "123.4567"},
        {big("123456789000000"), 18, 4, "0.0001"},
        {big("123456789000000"), 18, 8, "0.00012345"},
        {big("123456789000000"), 18, 0, "0"},
        {big("123456789000000"), 18, 18, "0.000123456789000000"},
        {big("123456789000000"), 18, 30, "0.000123456789000000"}, // show clamped to decimals
        {big("123456789000000"), 18, -3, "0"},                    // and to 0
        {2'500'000, 6, 4, "2.5000"},
        {155, 2, 4, "1.55"},
        {5, 2, 4, "0.05"},
        {42, 0, 4, "42"},
        {0, 0, 4, "0"},
        {big("115792089237316195423570985008687907853269984665640564039457584007913129639935"), 18, 4,
         "115792089237316195423570985008687907853269984665640564039457.5840"},
        {-big("1500000000000000000"), 18, 4, "-1.5000"},
        {42, -2, 4, "42"},
    };
    for (const auto &row : table) {
        EXPECT_EQ(formatUnits(row.amount, row.decimals, row.show), QString::fromLatin1(row.want))
            << row.amount << " decimals " << row.decimals << " show " << row.show;
    }
    EXPECT_EQ(formatUnits(big("1500000000000000000"), 18), "1.5000"); // show defaults to 4
}

// A token's decimals come from its contract: an absurd value must not make the text expensive.
TEST(FormatUnits, HugeDecimalsStayCheap)
{
    // Ten to this power could never be computed, so the answer must come without building it. 123
    // units are far below the last digit shown, which leaves only zeros.
    EXPECT_EQ(formatUnits(123, std::numeric_limits<std::int64_t>::max()), "0.0000");
    EXPECT_EQ(formatUnits(123, std::numeric_limits<std::int64_t>::max(), 0), "0");
}

// --- parseUnits

TEST(ParseUnits, Table)
{
    // Point and comma are both accepted as the decimal mark, and a missing whole or fraction part
    // counts as zero. Digits past the decimals are cut: "1.123456789" at 4 decimals gives 11234.
    // 255 is the largest number of decimals accepted; the next test shows 256 refused.
    const struct {
        const char *text;
        std::int64_t decimals;
        BigInt want;
    } table[] = {
        {"1.5", 18, big("1500000000000000000")},
        {"1,5", 18, big("1500000000000000000")},
        {".5", 18, big("500000000000000000")},
        {"2.", 18, 2 * pow10(18)},
        {"", 18, 0},
        {".", 18, 0},
        {"   ", 18, 0},
        {"0,25", 6, 250'000},
        {"1.123456789", 4, 11'234},
        {" 2 ", 0, 2},
        {"2.99", 0, 2},
        {"007.10", 2, 710},
        {"\t12.5\n", 1, 125},
        {"115792089237316195423570985008687907853269984665640564039457.584007913129639935", 18,
         big("115792089237316195423570985008687907853269984665640564039457584007913129639935")},
        {"1", 255, pow10(255)},
    };
    for (const auto &row : table)
        EXPECT_EQ(parseUnits(QString::fromLatin1(row.text), row.decimals), row.want) << row.text;
}

TEST(ParseUnits, MalformedTextsAreNotAmounts)
{
    // Signs, exponents, hex, inner blanks and a second separator are all refused. The rows with -1
    // and 256 have a good text but decimals just outside 0 to 255.
    const struct {
        const char *text;
        std::int64_t decimals;
    } table[] = {
        {"1.2.3", 18}, {"1,2.3", 18}, {"..", 18},  {"abc", 18},  {"1.5x", 18}, {"x1", 18},
        {"-1", 18},    {"-1.5", 18},  {"1.-5", 18}, {"1.5-", 18}, {"1 000", 18}, {"1. 5", 18},
        {"+1", 18},    {"0x10", 18},  {"1e18", 18}, {"1.5", -1},  {"1", 256},   {"\u0661", 0},
        // A character past the decimals is still looked at: "1.5x" at 1 decimal is not 1.5.
        {"1.5x", 1},   {"2.99z", 0},  {"1.25-", 2}, {"7.5e3", 1},
    };
    for (const auto &row : table) {
        try {
            // Read as UTF-8 because one row holds U+0661, an Arabic-Indic digit one. Unicode calls
            // it a digit, but only 0 to 9 count here.
            parseUnits(QString::fromUtf8(row.text), row.decimals);
            ADD_FAILURE() << "accepted " << row.text;
        } catch (const TokenException &e) {
            EXPECT_EQ(e.text(), "that is not an amount") << row.text;
        }
    }
}

TEST(ParseUnits, LongWholePartsAreBoundedNotSlow)
{
    // A pasted text of any length is answered at once: leading zeros go, then at most as many
    // whole digits as 2^256 has (78).
    EXPECT_EQ(parseUnits(QString(128 * 1024, u'0') + QStringLiteral("7.5"), 1), 75);
    // 78 nines are more than 2^256, yet they are accepted: the limit is on the number of digits,
    // not on the value.
    EXPECT_EQ(parseUnits(QString(78, u'9'), 0), big(std::string(78, '9').c_str()));
    // The last text is a 1 and 78 zeros, 79 digits. Only leading zeros are dropped before
    // counting, so it is refused as well.
    for (const QString &text : {QString(79, u'1'), QString(128 * 1024, u'9'), QStringLiteral("1") + QString(78, u'0')}) {
        try {
            parseUnits(text, 18);
            ADD_FAILURE() << "accepted " << text.size() << " digits";
        } catch (const TokenException &e) {
            EXPECT_EQ(e.text(), "that is not an amount");
        }
    }
    // A long fraction is cut to the token's decimals before it is read.
    EXPECT_EQ(parseUnits(QStringLiteral("0.") + QString(128 * 1024, u'3'), 2), 33);
}

TEST(ParseUnits, FormatUnitsReadsBack)
{
    // Each text has exactly four decimals, the default that formatUnits shows; "1.5" would come
    // back as "1.5000" and not match.
    for (const char *text : {"0.0001", "1.5000", "123456.7890"})
        EXPECT_EQ(formatUnits(parseUnits(QString::fromLatin1(text), 18), 18), QString::fromLatin1(text));
}

// The exact form writes every digit an amount has and no trailing zero, and reads back as the
// same amount at every size and every unit.
TEST(ExactUnits, EveryAmountReadsBackAsItself)
{
    // The amount and its decimals, then the text. "120" at 0 decimals keeps its zero, since only
    // zeros behind the point may be dropped.
    const std::pair<std::pair<const char *, int>, const char *> table[] = {
        {{"1234567800000000000000", 18}, "1234.5678"}, {{"2000000000000000000", 18}, "2"},
        {{"500000000000", 18}, "0.0000005"},         {{"1", 18}, "0.000000000000000001"},
        {{"0", 18}, "0"},                             {{"120", 0}, "120"},
        {{"-150", 2}, "-1.5"},
    };
    for (const auto &[in, text] : table)
        EXPECT_EQ(exactUnits(BigInt(in.first), in.second), QString::fromLatin1(text)) << in.first;
    // The seed is fixed, so every run checks the same 5000 amounts.
    std::mt19937_64 random(7);
    for (int i = 0; i < 5000; ++i) {
        // 0 to 30 decimals, both below and above the usual 18.
        const int decimals = int(random() % 31);
        BigInt amount = 0;
        // Up to 39 digits, or none, which leaves the amount at zero. Two digits in three are
        // forced to 0, so that long runs of zeros, the hard case for trimming, come up often.
        for (int digits = int(random() % 40); digits > 0; --digits)
            amount = amount * 10 + int(random() % 10) * (random() % 3 == 0 ? 0 : 1);
        const QString text = exactUnits(amount, decimals);
        ASSERT_EQ(parseExactUnits(text, decimals), std::optional<BigInt>(amount)) << text.toStdString();
        // Only a text with a point is checked: a whole number such as 120 may end in zero.
        if (text.contains(u'.'))
            ASSERT_FALSE(text.endsWith(u'0') || text.endsWith(u'.')) << text.toStdString();
    }
}

TEST(ParseExactUnits, RefusesTheDigitsTheUnitCannotCarry)
{
    // An empty result means a well-formed amount with a nonzero digit below the smallest unit.
    // Where parseUnits cuts "1.123456789" at 4 decimals to 11234, this function gives nothing.
    // Malformed texts throw instead, as the loop further down checks.
    const struct {
        const char *text;
        std::int64_t decimals;
        std::optional<BigInt> want;
    } table[] = {
        {"1.5", 18, big("1500000000000000000")},
        {"0.000000000000000001", 18, 1},
        {"0.0000000000000000001", 18, std::nullopt},
        {"1.0000000000000000001", 18, std::nullopt},
        // Zeros past the unit carry nothing.
        {"2.50000000000000000000000", 18, big("2500000000000000000")},
        {"0,000001", 6, 1},
        {"0.0000001", 6, std::nullopt},
        {"1.123456789", 4, std::nullopt},
        {"3", 0, 3},
        {"3.0", 0, 3},
        {"2.99", 0, std::nullopt},
        {"", 9, 0},
        {"0.", 9, 0},
    };
    for (const auto &row : table)
        EXPECT_EQ(parseExactUnits(QString::fromLatin1(row.text), row.decimals), row.want) << row.text;

    // What parseUnits refuses, and a fraction whose cut part is not digits.
    for (const char *text : {"abc", "1e18", "-1", "1.5x", "1.00 0"}) {
        try {
            // With 1 decimal, "1.5x" and "1.00 0" have their bad character past the digits the
            // unit carries. They must still throw, and not pass for an amount with too many
            // decimals.
            parseExactUnits(QString::fromLatin1(text), 1);
            ADD_FAILURE() << "accepted " << text;
        } catch (const TokenException &e) {
            EXPECT_EQ(e.text(), "that is not an amount") << text;
        }
    }
}

// A typed amount is read as typed or refused in words: never cut, never read as a smaller number
// through a thousands separator, never zero.
TEST(ReadTypedAmount, Table)
{
    // units is 0 in every refused row, so a refused text leaves no amount behind. Grouping goes
    // before the count of separators: "1,000.25" is refused as grouped, while "1,2.3", with no
    // three-digit group, is not an amount. An empty text is not an amount, but "." reads as zero
    // and is refused for that, although parseUnits gives 0 for both.
    const struct {
        const char *text;
        std::int64_t decimals;
        AmountRefusal refusal;
        BigInt units;
    } table[] = {
        {"1.5", 18, AmountRefusal::none, big("1500000000000000000")},
        {"1,5", 18, AmountRefusal::none, big("1500000000000000000")},
        {"0,25", 6, AmountRefusal::none, 250'000},
        {"0,5000", 6, AmountRefusal::none, 500'000},
        {",50", 6, AmountRefusal::none, 500'000},
        {" 2 ", 0, AmountRefusal::none, 2},
        // A comma followed by exactly three digits may group thousands, wherever it stands: read as
        // a decimal point it would be a thousand times less than meant.
        {"1,000", 18, AmountRefusal::grouping, 0},
        {"12,345", 6, AmountRefusal::grouping, 0},
        {"1,000,000", 18, AmountRefusal::grouping, 0},
        {"1,000.25", 18, AmountRefusal::grouping, 0},
        {"1234,567", 6, AmountRefusal::grouping, 0},
        {"1000,000", 6, AmountRefusal::grouping, 0},
        {"0,500", 6, AmountRefusal::grouping, 0},
        {"00,500", 6, AmountRefusal::grouping, 0},
        {",500", 6, AmountRefusal::grouping, 0},
        {"0,000", 6, AmountRefusal::grouping, 0},
        {"1.5,000", 6, AmountRefusal::grouping, 0},
        {"0.0000000000000000001", 18, AmountRefusal::tooManyDecimals, 0},
        {"1.0000001", 6, AmountRefusal::tooManyDecimals, 0},
        {"2.5", 0, AmountRefusal::tooManyDecimals, 0},
        {"0", 18, AmountRefusal::notAboveZero, 0},
        {"0.000", 18, AmountRefusal::notAboveZero, 0},
        {".", 18, AmountRefusal::notAboveZero, 0},
        {"", 18, AmountRefusal::notAnAmount, 0},
        {"  ", 18, AmountRefusal::notAnAmount, 0},
        {"abc", 18, AmountRefusal::notAnAmount, 0},
        {"-1", 18, AmountRefusal::notAnAmount, 0},
        {"1,2.3", 18, AmountRefusal::notAnAmount, 0},
        {"1.000,5", 18, AmountRefusal::notAnAmount, 0},
    };
    for (const auto &row : table) {
        const TypedAmount read = readTypedAmount(QString::fromLatin1(row.text), row.decimals);
        EXPECT_EQ(read.refusal, row.refusal) << row.text;
        EXPECT_EQ(read.units, row.units) << row.text;
    }
    // parseUnits itself never reads a grouped thousand as one.
    try {
        // parseUnits has no refusal value to return, so it throws, with the grouping text in place
        // of its usual message.
        parseUnits(QStringLiteral("1,000"), 18);
        ADD_FAILURE() << "read 1,000";
    } catch (const TokenException &e) {
        EXPECT_EQ(e.text(), groupingRefusal());
    }
    // The wording follows the number: plural for 18, singular for 1, and a sentence of its own for
    // 0.
    EXPECT_EQ(decimalsRefusal(QStringLiteral("QUEN"), 18), QStringLiteral("QUEN has at most 18 decimals"));
    EXPECT_EQ(decimalsRefusal(QStringLiteral("X"), 1), QStringLiteral("X has at most 1 decimal"));
    EXPECT_EQ(decimalsRefusal(QStringLiteral("X"), 0), QStringLiteral("X has no decimals"));
}

// Over random texts of digits, commas and points: whatever the reader takes has no comma that
// may group thousands (followed by exactly three digits, then the end or a non-digit), and the
// amount it took, formatted and read again, is the same amount.
TEST(ReadTypedAmount, NothingAcceptedGroupsThousandsAndEveryAmountReadsBack)
{
    // The lookahead makes it exactly three digits: ",500" and the first comma in ",000,5" match,
    // but ",5000" does not, because a fourth digit follows.
    static const QRegularExpression grouped(QStringLiteral(",[0-9]{3}(?![0-9])"));
    // Commas, points and blanks are repeated to make them more likely: 7 of the 17 characters are
    // not digits, 3 of them commas.
    const QString alphabet = QStringLiteral("0123456789,,,..  ");
    std::mt19937 random(1000);
    int accepted = 0;
    for (int i = 0; i < 50000; ++i) {
        QString text;
        // 0 to 9 characters, so the empty text is covered too.
        const int length = int(random() % 10);
        for (int k = 0; k < length; ++k)
            text += alphabet[qsizetype(random() % std::uint32_t(alphabet.size()))];
        for (const std::int64_t decimals : {0, 1, 6, 18}) {
            const TypedAmount read = readTypedAmount(text, decimals);
            // Stays empty when parseUnits throws. That is a normal outcome here, since many random
            // texts are not amounts.
            std::optional<BigInt> parsed;
            try {
                parsed = parseUnits(text, decimals);
            } catch (const TokenException &) {
            }
            if (read.refusal == AmountRefusal::grouping)
                ASSERT_TRUE(text.contains(grouped)) << "refused as grouped: " << text.toStdString();
            // Goes on only if at least one of the two readers took the text. A zero, for example,
            // is refused by readTypedAmount but taken by parseUnits, and is still checked below.
            if (read.refusal != AmountRefusal::none && !parsed)
                continue;
            ASSERT_FALSE(text.contains(grouped)) << "took " << text.toStdString() << " at " << decimals;
            if (read.refusal == AmountRefusal::none) {
                ++accepted;
                ASSERT_EQ(read.units, *parsed) << text.toStdString();
                // Showing as many digits as there are decimals cuts nothing, so the text holds the
                // whole amount. It is written with a point, so three decimals such as 1.250 cannot
                // be taken for a group of thousands.
                ASSERT_EQ(readTypedAmount(formatUnits(read.units, decimals, int(decimals)), decimals).units, read.units)
                    << text.toStdString();
            }
            // Also covers zero amounts, which the block above leaves out because readTypedAmount
            // refuses them.
            if (parsed)
                ASSERT_EQ(parseUnits(formatUnits(*parsed, decimals, int(decimals)), decimals), *parsed) << text.toStdString();
        }
    }
    // Guards against an empty success: if nearly all random texts were refused, the checks on
    // accepted amounts would hardly run.
    EXPECT_GT(accepted, 1000);
}

// --- eth_call readers

const QString kWord1 = QStringLiteral("00000000000000000000000000000000000000000000000000000000000003e8");
// Each constant is one full 32-byte word, 64 hex digits without a prefix: 0x3e8 is 1000, and this
// one is 7.
const QString kWord2 = QStringLiteral("0000000000000000000000000000000000000000000000000000000000000007");

TEST(ReadBig, Table)
{
    // An empty answer reads as 0, and the "0x" may be missing. An answer shorter than a word is
    // read as it stands: "0x12" is 18. A word full of f is 2^256 - 1, so the value is unsigned.
    const struct {
        QString hex;
        BigInt want;
    } table[] = {
        {"0x", 0},
        {"", 0},
        {"0x" + kWord1, 1000},
        {"0x" + kWord1 + kWord2, 1000}, // only the first word counts
        {"0x12", 0x12},
        {"0xFF", 255},
        {kWord1, 1000},
        {"0x" + QString(64, u'f'), std::numeric_limits<boost::multiprecision::uint256_t>::max()},
    };
    for (const auto &row : table)
        EXPECT_EQ(_readBig(row.hex), row.want) << row.hex.toStdString();
}

TEST(ReadBig, BadHexDigitIsAFormatError)
{
    EXPECT_THROW(_readBig("0xzz"), FormatError);
    // The bad digit is the 64th and last of the first word, so the whole word has to be checked.
    EXPECT_THROW(_readBig("0x" + kWord1.left(63) + "g"), FormatError);
    // Past the first word nothing is read.
    EXPECT_EQ(_readBig("0x" + kWord1 + "zz"), 1000);
}

TEST(ReadInt, ClampsToTheLargest64BitInteger)
{
    EXPECT_EQ(_readInt("0x" + kWord2), 7);
    EXPECT_EQ(_readInt("0x"), 0);
    EXPECT_EQ(_readInt("0x7fffffffffffffff"), std::numeric_limits<std::int64_t>::max());
    // 2^63, one more than the largest value. It must stop at the maximum and not wrap round to a
    // negative number.
    EXPECT_EQ(_readInt("0x8000000000000000"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(_readInt("0x" + QString(64, u'f')), std::numeric_limits<std::int64_t>::max());
    EXPECT_THROW(_readInt("0xq"), FormatError);
}

// An ABI string answer: offset word, length word, then the bytes padded to a whole word.
QString abiString(const Bytes &bytes, int offset = 32)
{
    // The offset counts bytes from behind the "0x". The default of 32 points just past the offset
    // word itself, where the length word follows.
    QString out = QStringLiteral("0x") + QString::number(offset, 16).rightJustified(64, u'0');
    // Fills the gap when the offset is larger: at 64 it is (64 - 32) * 2 = 64 zeros, one whole
    // word. An offset below 32 has no meaning here.
    out += QString((offset - 32) * 2, u'0');
    out += QString::number(static_cast<int>(bytes.size()), 16).rightJustified(64, u'0');
    QString data = bytesToHex(bytes);
    // Rounds up to whole words of 64 digits. 15 bytes are 30 digits, and (30 + 63) / 64 is 1, so
    // they are padded to 64; no bytes give no data word.
    out += data.leftJustified(((data.size() + 63) / 64) * 64, u'0');
    return out;
}

TEST(ReadString, Table)
{
    const QString quen = abiString(asBytes("Quen Mark Token"));
    // An answer that cannot be decoded gives an empty text and no exception, unlike _readBig,
    // which throws on a bad digit. The cuts at 2 + 128 keep the prefix, the offset word and the
    // length word; 10 more digits are 5 of the 15 bytes promised. toUpper also changes the prefix
    // to "0X", so that row puts "0x" back.
    const struct {
        QString hex;
        QString want;
    } table[] = {
        {quen, "Quen Mark Token"},
        {quen.toUpper().replace("0X", "0x"), "Quen Mark Token"},
        {abiString(asBytes("QUEN"), 64), "QUEN"}, // the offset is followed
        {abiString({}), ""},
        {abiString({0xC3, 0xA9}), QString(QChar(195)) + QChar(169)}, // Latin-1, not UTF-8
        {"0x", ""},
        {"", ""},
        {"0x" + kWord1, ""},                                // one word only
        {quen.left(2 + 128), ""},                           // length word but no bytes
        {quen.left(2 + 128 + 10), ""},                      // bytes cut short
        {"0x" + QString(64, u'f') + kWord2, ""},            // offset far beyond the text
        {"0x" + QString(62, u'0') + "20" + QString(64, u'f'), ""}, // length far beyond the text
        {"0x" + QString(62, u'0') + "20" + kWord2 + "zz" + QString(62, u'0'), ""}, // bad hex digit
        {"0xzz" + quen.mid(4), ""},                          // bad offset word
    };
    for (const auto &row : table)
        EXPECT_EQ(_readString(row.hex), row.want) << row.hex.toStdString();
}

} // namespace
} // namespace qm

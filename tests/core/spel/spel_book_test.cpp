// SpelBook's pure helpers: reading JSON-RPC numbers, QUEN amounts and short hashes.

#include "spel/spel_book.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

using Json = SpelKeten::Json;

// Missing, empty and non-numeric answers count as 0 here, but a 0x prefix followed by bad digits
// still throws. Such a zero is fit for display, not for building a transaction.
TEST(SpelBookGetal, LenientReading)
{
    EXPECT_EQ(SpelBook::_getal(Json("0x")), 0);
    EXPECT_EQ(SpelBook::_getal(Json("0x10")), 16);
    EXPECT_EQ(SpelBook::_getal(Json(16)), 16);
    EXPECT_EQ(SpelBook::_getal(Json("abc")), 0);
    EXPECT_EQ(SpelBook::_getal(Json()), 0);
    // Without 0x the digits are read as decimal.
    EXPECT_EQ(SpelBook::_getal(Json("79793")), 79793);
    EXPECT_THROW(SpelBook::_getal(Json("0xzz")), FormatError);
}

TEST(SpelBookGetal, StrictReadingForWhatASendIsBuiltFrom)
{
    EXPECT_EQ(SpelBook::_getalStrikt(Json("0x10")), 16);
    EXPECT_EQ(SpelBook::_getalStrikt(Json("0x0")), 0);
    EXPECT_EQ(SpelBook::_getalStrikt(Json(16)), 16);
    EXPECT_EQ(SpelBook::_getalStrikt(Json("12")), 12);
    const QString notANumber = QStringLiteral("the chain answered something that is not a number — nothing was sent");
    // The string of 65 digits is one longer than the 64 that 256 bits can fill. Negative numbers,
    // fractions and objects are refused too.
    for (const Json &bad : {Json(), Json("abc"), Json("0x"), Json("0xzz"), Json(-1), Json(1.5), Json::object(),
                            Json("0x" + std::string(65, 'f')), Json("")}) {
        try {
            SpelBook::_getalStrikt(bad);
            // Reached only when nothing was thrown, and then names the value that slipped through.
            ADD_FAILURE() << bad.dump();
        } catch (const SpelException &e) {
            EXPECT_EQ(e.bericht(), notANumber) << bad.dump();
        }
    }
}

TEST(SpelBookTexts, QuenAndShortHashes)
{
    const BigInt coin("1000000000000000000");
    EXPECT_EQ(SpelBook::_qmk(coin * 3 / 2), QStringLiteral("1.5000"));
    // Amounts are cut, not rounded: one unit shows as zero, and one unit below a whole coin,
    // further down, as 0.9999 and not 1.0000.
    EXPECT_EQ(SpelBook::_qmk(1), QStringLiteral("0.0000"));
    EXPECT_EQ(SpelBook::_qmk(0), QStringLiteral("0.0000"));
    EXPECT_EQ(SpelBook::_qmk(coin * 12 + coin / 10000 * 7 + 99), QStringLiteral("12.0007"));
    EXPECT_EQ(SpelBook::_qmk(coin - 1), QStringLiteral("0.9999"));
    const QString hash = QStringLiteral("0x1234567890abcdef1234567890abcdef1234567890abcdef1234567890abcdef");
    EXPECT_EQ(SpelBook::_kort(hash), QStringLiteral("0x12345678…abcdef"));
    EXPECT_EQ(SpelBook::_kort(QString(18, u'a')), QString(18, u'a'));
    // Shortening starts at 19 characters, where 10 + 1 + 6 = 17 is really shorter; 18 stay as they
    // are.
    EXPECT_EQ(SpelBook::_kort(QString(19, u'a')), QString(10, u'a') + QStringLiteral("…") + QString(6, u'a'));
}

} // namespace

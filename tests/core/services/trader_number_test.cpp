// A stake as the trader's query writes it: the shortest decimal that reads back the same, always
// with a fraction part, and exponents without padding outside the everyday range.

#include "services/api_service.h"

#include <gtest/gtest.h>

#include <limits>

using namespace qm;

TEST(TraderNumber, ShortestDecimalWithAFractionPart)
{
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {50, "50.0"},
        {0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {2.5, "2.5"},
        {-3, "-3.0"},
        {100000000, "100000000.0"},
        {123456.789, "123456.789"},
        {0.000001, "0.000001"},
        {1e-7, "1e-7"},
        {1.5e-10, "1.5e-10"},
        {1e20, "100000000000000000000.0"},
        {1e21, "1e+21"},
        {1.25e300, "1.25e+300"},
        {1.0 / 3.0, "0.3333333333333333"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ApiService::getalTekst(c.value), QString::fromLatin1(c.text)) << c.text;
}

// JSON from outside with a bound on its nesting, and whole numbers out of doubles with a range check.

#include "base/json_grens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace qm;

namespace {

std::string nested(int depth)
{
    return std::string(std::size_t(depth), '[') + "1" + std::string(std::size_t(depth), ']');
}

} // namespace

TEST(JsonGrens, NestingBeyondTheBoundIsRefusedWhole)
{
    const auto ok = leesJsonBegrensd(nested(kMaxJsonDiepte));
    ASSERT_FALSE(ok.is_discarded());
    EXPECT_EQ(ok.dump().size(), nested(kMaxJsonDiepte).size());
    EXPECT_TRUE(leesJsonBegrensd(nested(kMaxJsonDiepte + 1)).is_discarded());
    // Deep enough to overflow the stack when copied or written out: refused while parsing.
    const auto deep = leesJsonBegrensd(R"({"jsonrpc":"2.0","id":1,"result":)" + nested(100000) + "}");
    EXPECT_TRUE(deep.is_discarded());
    const auto deepObjects = leesJsonBegrensd<nlohmann::json>(std::string(50000, '{') + std::string(50000, '}'));
    EXPECT_TRUE(deepObjects.is_discarded());
    EXPECT_TRUE(leesJsonBegrensd("not json").is_discarded());
    EXPECT_EQ(leesJsonBegrensd(R"({"b":1,"a":[2]})").dump(), R"({"b":1,"a":[2]})");
}

TEST(JsonGrens, ANulByteAnywhereIsRefusedWhole)
{
    using namespace std::string_literals;
    // The parser stops at a NUL as at the end of its input: what follows was never looked at.
    const std::string cases[] = {
        R"({"jsonrpc":"2.0","id":1,"result":"0x1"})"s + '\0',
        R"({"jsonrpc":"2.0","id":1,"result":"0x1"})"s + '\0' + R"(,"result":"0x2"} and more)",
        "[1]\0[2]"s,
        "\"a\"\0\"b\""s,
        "\0{}"s,
        "{\"a\":\"x\0y\"}"s,
    };
    for (const std::string &text : cases)
        EXPECT_TRUE(leesJsonBegrensd(text).is_discarded()) << nlohmann::json(text).dump();
    // Written as JSON writes it, a NUL inside a string reads.
    EXPECT_EQ(leesJsonBegrensd(R"({"a":"x\u0000y"})").at("a").get<std::string>(), "x\0y"s);
}

TEST(JsonGrens, WholeNumbersFromDoublesAreRangeChecked)
{
    const struct {
        double in;
        std::optional<std::int64_t> out;
    } cases[] = {
        {12.9, 12},
        {-12.9, -12},
        {0.0, 0},
        {9007199254740992.0, 9007199254740992LL},
        {9223372036854775808.0, std::nullopt},
        {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
        {1e300, std::nullopt},
        {-1e300, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(heelGetal64(c.in), c.out) << c.in;
}

// JSON from outside with a bound on its nesting, and whole numbers out of doubles with a range check.

#include "base/json_grens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

using namespace qm;

namespace {

std::string nested(int depth)
{
    return std::string(std::size_t(depth), '[') + "1" + std::string(std::size_t(depth), ']');
}

// A list that counts the walks over it: every step of a walk is compared with its end.
template <typename T, typename Allocator = std::allocator<T>>
struct WalkedList : std::vector<T, Allocator> {
    using std::vector<T, Allocator>::vector;
    static inline std::size_t steps = 0;
    auto end()
    {
        ++steps;
        return std::vector<T, Allocator>::end();
    }
    auto end() const
    {
        ++steps;
        return std::vector<T, Allocator>::end();
    }
};
using WalkedJson = nlohmann::basic_json<std::map, WalkedList>;

std::string smallObjects(int count)
{
    std::string text = "[";
    for (int i = 0; i < count; ++i)
        text += (i ? "," : "") + std::string(R"({"s":)") + std::to_string(i) + R"(,"t":1})";
    return text + "]";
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

// A long answer is read in time linear in its length: the list is not walked again for each of
// its entries (a bound by the parser's callback walked the parent list at the end of every
// object, minutes for an answer of a megabyte).
TEST(JsonGrens, AListIsReadWithoutWalkingItAgainForEachEntry)
{
    constexpr int count = 20000;
    const std::string text = smallObjects(count);
    WalkedList<WalkedJson>::steps = 0;
    const WalkedJson value = leesJsonBegrensd<WalkedJson>(text);
    const std::size_t steps = WalkedList<WalkedJson>::steps;
    ASSERT_FALSE(value.is_discarded());
    EXPECT_EQ(value.size(), std::size_t(count));
    EXPECT_EQ(value.back().at("s"), count - 1);
    EXPECT_LE(steps, std::size_t(count));
}

// An object of many keys is read as the plain parse reads it, in the order its members came: a key
// given twice keeps its first place and takes its last value, below and above the size at which
// the object's keys get an index while it is read.
TEST(JsonGrens, AnObjectOfManyKeysReadsAsThePlainParseReadsIt)
{
    const auto objectOf = [](int keys, int distinct) {
        std::string text = R"({"result":{)";
        for (int i = 0; i < keys; ++i)
            text += (i ? ",\"k" : "\"k") + std::to_string((i * 7919) % distinct) + "\":" + std::to_string(i);
        return text + R"(},"tail":[{"a":1,"a":2}]})";
    };
    for (const auto &[keys, distinct] : std::vector<std::pair<int, int>>{{3, 2}, {16, 16}, {17, 9}, {40, 40}, {1000, 333}}) {
        const std::string text = objectOf(keys, distinct);
        const auto read = leesJsonBegrensd(text);
        ASSERT_FALSE(read.is_discarded()) << keys;
        EXPECT_EQ(read.dump(), nlohmann::ordered_json::parse(text).dump()) << keys;
        EXPECT_EQ(read["result"].size(), std::size_t(distinct)) << keys;
        EXPECT_EQ(leesJsonBegrensd<nlohmann::json>(text), nlohmann::json::parse(text)) << keys;
    }
    // Too many keys for the ordered plain parse to read in a test's time.
    constexpr int many = 200000;
    const auto read = leesJsonBegrensd(objectOf(many, many));
    ASSERT_EQ(read["result"].size(), std::size_t(many));
    int i = 0;
    for (const auto &[key, value] : read["result"].items()) {
        ASSERT_EQ(key, "k" + std::to_string((i * 7919) % many));
        ASSERT_EQ(value, i);
        ++i;
    }
}

// The lists of a document's top-level object counted while it is read: past a cap the document is
// not built, and the counts are those of the whole text; a name given twice counts its longest list.
TEST(JsonGrens, ListsAreCountedWhileReadingAndPastTheirCapNotBuilt)
{
    const std::string many =
        R"({"nodes":[{},{},{}],"stats":{"edges":[1,2,3,4,5]},"edges":)" + smallObjects(40000) + "}";
    JsonLijst lists[] = {{"nodes", 2000}, {"edges", 10000}};
    EXPECT_TRUE(leesJsonBegrensd(many, lists).is_discarded());
    EXPECT_EQ(lists[0].aantal, 3u);
    EXPECT_EQ(lists[1].aantal, 40000u);
    EXPECT_TRUE(lists[1].teVeel());

    const struct {
        std::string text;
        std::size_t nodes, edges;
        bool read;
    } cases[] = {
        {R"({"nodes":[1,[2,3],{"a":[4]}],"edges":[]})", 3, 0, true},
        {R"({"nodes":[1,2],"nodes":[1,2,3]})", 3, 0, true},
        {R"({"nodes":[1,2,3,4,5,6],"nodes":[1]})", 6, 0, false},
        {R"({"nodes":[1,2,3,4,5,6]})", 6, 0, false},
        {R"({"edges":[1,2,3,4,5,6,7,8,9,10,11]})", 0, 11, false},
        {R"([{"nodes":[1,2,3,4,5,6]}])", 0, 0, true},
        {R"({"nodes":[1,2,3,4,5,6],)", 0, 0, false},
    };
    for (const auto &c : cases) {
        JsonLijst capped[] = {{"nodes", 5}, {"edges", 10}};
        const auto value = leesJsonBegrensd(c.text, capped);
        EXPECT_EQ(!value.is_discarded(), c.read) << c.text;
        EXPECT_EQ(capped[0].aantal, c.nodes) << c.text;
        EXPECT_EQ(capped[1].aantal, c.edges) << c.text;
        if (c.read)
            EXPECT_EQ(value, nlohmann::ordered_json::parse(c.text)) << c.text;
    }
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

// Price series: the paths asked of a price service on loopback, the 300 s cache on a fixed clock,
// the reading of the "prices" member, and the derived figures.

#include "await.h"
#include "http_test_server.h"

#include "chain/koers.h"
#include "config/config.h"
#include "platform/clock.h"
#include "services/api_service.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using test::await;

// Asks a loopback HTTP server for price series through tokenKoers and compares the request paths,
// the request count and the parsed prices. The server replies with whatever status and answer hold
// at that moment, so a test sets the next reply by assigning them between calls. The request count
// tells a kept series from a fetched one, and time moves only when a test advances the fixed
// clock. The tests at the end need no server: they check the figures of a series built by hand and
// the platform table.
class KoersTest : public ::testing::Test {
protected:
    KoersTest()
    {
        // Kept series outlive a fixture, so they are dropped before and after each test; otherwise
        // an earlier answer could stand in for a request that is counted here.
        _vergeetKoersen();
        ApiService::resetProcessState();
        Config c = Config::defaults();
        c.priceBaseUrl = QStringLiteral("http://127.0.0.1:%1/api/v3").arg(server.port());
        // The override can only be built once the server's port is in the URL, hence the optional.
        config.emplace(c);
        // The handler reads status and answer through this on each request, so later assignments
        // count without setting it again.
        server.setHandler([this](const test::HttpTestRequest &) {
            return test::HttpTestReply::json(status, answer);
        });
    }
    ~KoersTest() override { _vergeetKoersen(); }

    QList<QByteArray> paths() const
    {
        QList<QByteArray> out;
        for (const auto &r : server.requests())
            out.append(r.path);
        return out;
    }

    test::HttpTestServer server;
    // Three of the six entries give a price: 2.0, the integer 3 and 4.5, whose extra third element
    // is ignored. The null price, the entry without a price and the bare string are dropped.
    QByteArray answer = R"({"prices": [[1, 2.0], [2, 3], [3, null], [4], "x", [5, 4.5, 9]]})";
    int status = 200;
    FixedClock clock{1'750'000'000'000};
    // Must stay below clock, which it is built from: members are initialised in order of
    // declaration.
    Clock::Override clockOverride{clock};
    std::optional<Config::Override> config;
};

TEST_F(KoersTest, ByCoinIdAndByContractWithTheirPaths)
{
    // With both an id and a contract address given, the id decides the path.
    const Koers byId = await(tokenKoers(QStringLiteral("usd-coin"), QStringLiteral("0xA0b8"), 7, QStringLiteral("ethereum")));
    EXPECT_EQ(byId.prices(), (std::vector<double>{2.0, 3.0, 4.5}));
    EXPECT_EQ(byId.currency(), QStringLiteral("usd"));

    // Without an id the path is built from the platform name and the address in lower case: 0xAbC
    // is asked as 0xabc.
    const Koers byContract = await(tokenKoers(std::nullopt, QStringLiteral("0xAbC"), 1, QStringLiteral("arbitrum")));
    EXPECT_EQ(byContract.prices().size(), 3u);
    // Outside the platform table a coin id is still asked.
    await(tokenKoers(QStringLiteral("bitcoin"), QString(), 30, QStringLiteral("quenmark")));
    EXPECT_EQ(paths(), (QList<QByteArray>{"/api/v3/coins/usd-coin/market_chart?vs_currency=usd&days=7",
                                          "/api/v3/coins/arbitrum-one/contract/0xabc/market_chart/?vs_currency=usd&days=1",
                                          "/api/v3/coins/bitcoin/market_chart?vs_currency=usd&days=30"}));
}

TEST_F(KoersTest, NothingAskedWithoutPlatformOrId)
{
    EXPECT_EQ(await(tokenKoers(std::nullopt, QStringLiteral("0xabc"), 1, QStringLiteral("quenmark"))), Koers::geen());
    EXPECT_EQ(await(tokenKoers(std::nullopt, QStringLiteral("0xabc"), 1, QStringLiteral("bitcoin"))), Koers::geen());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(KoersTest, OutsideTextStaysInsideItsPathSegment)
{
    // Slash, question mark and hash are encoded, so the whole id remains one segment; the dots may
    // stay because no bare slash surrounds them.
    await(tokenKoers(QStringLiteral("a/../../x?y#z"), QString(), 1, QStringLiteral("ethereum")));
    await(tokenKoers(std::nullopt, QStringLiteral("0xab/../../../admin?"), 1, QStringLiteral("base")));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(paths()[0], QByteArray("/api/v3/coins/a%2F..%2F..%2Fx%3Fy%23z/market_chart?vs_currency=usd&days=1"));
    EXPECT_EQ(paths()[1], QByteArray("/api/v3/coins/base/contract/0xab%2F..%2F..%2F..%2Fadmin%3F/market_chart/?vs_currency=usd&days=1"));
    // A segment that would climb out is not asked at all.
    EXPECT_EQ(await(tokenKoers(QStringLiteral(".."), QString(), 1, QStringLiteral("ethereum"))), Koers::geen());
    EXPECT_EQ(await(tokenKoers(std::nullopt, QStringLiteral("."), 1, QStringLiteral("base"))), Koers::geen());
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(KoersTest, KeptFor300Seconds)
{
    const auto ask = [] { return await(tokenKoers(QStringLiteral("dai"), QStringLiteral("0xDa"), 1, QStringLiteral("ethereum"))); };
    const Koers first = ask();
    // The new answer differs in its values, so a refetch that came too early would show in the
    // series as well as in the count.
    answer = R"({"prices": [[1, 9.0], [2, 10.0]]})";
    clock.advance(std::chrono::milliseconds(299'999));
    EXPECT_EQ(ask(), first);
    EXPECT_EQ(server.requests().size(), 1);
    // This makes the age exactly 300,000 ms, at which the series no longer counts as fresh.
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(ask().prices(), (std::vector<double>{9.0, 10.0}));
    EXPECT_EQ(server.requests().size(), 2);
    // Another period or address is another key (the address as passed, case and all).
    await(tokenKoers(QStringLiteral("dai"), QStringLiteral("0xdA"), 1, QStringLiteral("ethereum")));
    EXPECT_EQ(server.requests().size(), 3);
}

TEST_F(KoersTest, FailuresGiveTheEmptySeriesAndAreNotKept)
{
    struct Case {
        int status;
        QByteArray body;
    };
    // Each case stops at another stage: the HTTP status, the JSON parse, a top level that is no
    // object, a "prices" that is no list, and no "prices" at all.
    for (const Case &c : {Case{500, "oops"}, Case{200, "not json"}, Case{200, "[1,2]"}, Case{200, R"({"prices": 5})"},
                          Case{200, R"({"other": []})"}}) {
        status = c.status;
        answer = c.body;
        // The arguments are the same in every round, so a kept failure would lower the count of 5
        // below.
        EXPECT_EQ(await(tokenKoers(QStringLiteral("x"), QString(), 1, QStringLiteral("ethereum"))), Koers::geen())
            << c.body.toStdString();
    }
    EXPECT_EQ(server.requests().size(), 5);
    // An empty list is a series and is kept.
    status = 200;
    answer = R"({"prices": []})";
    EXPECT_TRUE(await(tokenKoers(QStringLiteral("y"), QString(), 1, QStringLiteral("ethereum"))).prices().empty());
    await(tokenKoers(QStringLiteral("y"), QString(), 1, QStringLiteral("ethereum")));
    EXPECT_EQ(server.requests().size(), 6);
}

TEST(Koers, Figures)
{
    const Koers k({2.0, 5.0, 1.0, 3.0});
    EXPECT_EQ(k.eerste(), 2.0);
    EXPECT_EQ(k.laatste(), 3.0);
    EXPECT_EQ(k.hoogste(), 5.0);
    EXPECT_EQ(k.laagste(), 1.0);
    // The change in percent from first to last: (3 - 2) / 2 * 100 = 50. The high of 5 and the low
    // of 1 play no part.
    EXPECT_DOUBLE_EQ(k.verschil(), 50.0);
    EXPECT_FALSE(k.leeg());

    const Koers one({4.0});
    // One price is not enough for a change, so the series counts as empty although it holds a
    // value.
    EXPECT_TRUE(one.leeg());
    EXPECT_EQ(one.verschil(), 0.0);
    // A first price of 0 cannot be divided by; the change is then given as 0.
    EXPECT_EQ(Koers({0.0, 4.0}).verschil(), 0.0);
    EXPECT_TRUE(Koers::geen().leeg());
    EXPECT_EQ(Koers::geen().eerste(), 0.0);
    EXPECT_EQ(Koers::geen().laatste(), 0.0);
    EXPECT_EQ(Koers::geen().currency(), QStringLiteral("usd"));
}

TEST(Koers, Platforms)
{
    const std::vector<std::pair<const char *, const char *>> table{
        {"ethereum", "ethereum"}, {"base", "base"}, {"arbitrum", "arbitrum-one"}, {"optimism", "optimistic-ethereum"},
        {"polygon", "polygon-pos"}, {"bsc", "binance-smart-chain"}, {"avalanche", "avalanche"}, {"solana", "solana"}};
    for (const auto &[key, platform] : table)
        EXPECT_EQ(coingeckoPlatform(QString::fromLatin1(key)), QString::fromLatin1(platform));
    EXPECT_FALSE(coingeckoPlatform(QStringLiteral("quenmark")));
    EXPECT_FALSE(coingeckoPlatform(QStringLiteral("bitcoin")));
}

} // namespace
} // namespace qm

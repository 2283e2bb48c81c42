// The MARKET section's state against the market contract on anvil behind the node stub, offscreen:
// discovery over the feed's contract accounts with decoys, a sync only when the feed shows a new
// set of contract accounts, the header's badge and subtitle and the empty states' texts.

#include "../../core/market/market_fixture.h"

#include "market_section_state.h"

#include "app/chain_feed.h"
#include "app/orvane_provider.h"
#include "app/stores.h"
#include "crypto/qm_address.h"
#include "wait.h"

#include <QTest>

namespace qm {
namespace {

using test::await;
using test::MarketChain;
using Json = nlohmann::ordered_json;

class MarketSection : public MarketChain {
protected:
    MarketSection()
    {
        Stores::reset();
        ApiService::viaOnion = false;
        root = std::make_unique<OrvaneProvider>(std::chrono::hours(1));
        feed = std::make_unique<ChainFeed>(root->api(), std::chrono::hours(1));
        state.use(root.get(), feed.get(), nullptr);
    }
    ~MarketSection() override
    {
        state.use(nullptr, nullptr, nullptr);
        feed.reset();
        root.reset();
        Stores::reset();
    }

    // The feed's accounts: each address with its code size.
    void accounts(const std::vector<std::pair<std::string, int>> &list)
    {
        Json out = Json::array();
        for (const auto &[address, size] : list)
            out.push_back(Json{{"address", address}, {"codeSize", size}});
        feed->_neemDocumenten(Json{{"accounts", out}}, std::nullopt);
    }

    void syncNow() { await(state._sync()); }

    std::unique_ptr<OrvaneProvider> root;
    std::unique_ptr<ChainFeed> feed;
    MarketSectionState state;
};

TEST_F(MarketSection, ThePlainMarketIsFoundAmongTheFeedsContractsAndSearchedAgainOnlyForANewSet)
{
    const std::string hidden = deployMarket("hidden");
    const std::string market = deployMarket("open");
    const ListingCard lamp{QStringLiteral("<b>Lamp</b><img src=\"http://127.0.0.1:9/x\">"), QStringLiteral("brass"),
                           QStringLiteral("home"), QStringLiteral("qmkid1abc")};
    list(market, 1, BigInt("1500000000000000000"), 3, lamp, 86400 * 14);
    list(market, 2, 10, 1);
    const std::int64_t closed = list(market, 2, 10, 1);
    sendOk(2, market, Market::changeCall(closed, 10, 1, false, 0));

    // Before any sync: nothing examined yet.
    EXPECT_EQ(state.hero()["badge"], QStringLiteral("NO ANSWER"));
    EXPECT_EQ(state.hero()["subtitle"], QStringLiteral("still looking for the open market"));
    EXPECT_EQ(state.absent()["label"], QStringLiteral("WHY IT IS EMPTY"));
    EXPECT_EQ(state.absent()["lookAgain"], true);

    // Only the decoy and an account without code: examined, none is the market.
    accounts({{hidden, 120}, {who(4).toStdString(), 0}});
    syncNow();
    EXPECT_EQ(state.laatsteKandidaten(), QString::fromStdString(hidden));
    EXPECT_EQ(state.hero()["badge"], QStringLiteral("ABSENT"));
    EXPECT_EQ(state.hero()["badgeRed"], true);
    EXPECT_EQ(state.hero()["subtitle"], QStringLiteral("looked at 1 contracts on this chain; none is the open market"));
    EXPECT_EQ(state.absent()["label"], QStringLiteral("WHAT IS MISSING"));
    EXPECT_EQ(state.absent()["lookAgain"], false);

    // The same set again starts nothing.
    node->clearRequests();
    state.searchAgainIfNeeded();
    QCoreApplication::processEvents();
    EXPECT_EQ(node->count("eth_getCode"), 0);

    // A new contract account: one sync, which finds the market and reads it.
    accounts({{hidden, 120}, {market, 300}});
    state.searchAgainIfNeeded();
    WAIT_FOR(state.hero()["badge"] == QStringLiteral("LIVE"), 30000);
    EXPECT_EQ(state.book()->contract(), QString::fromStdString(market));
    EXPECT_EQ(state.hero()["title"], QStringLiteral("OPEN MARKET"));
    EXPECT_EQ(state.hero()["subtitle"],
              QStringLiteral("in the open: you pay the seller directly, nothing is held in between"));
    EXPECT_EQ(state.hero()["badgeRed"], false);
    WAIT_FOR(state.hero()["forSale"] == 2, 30000);
    // The cards of BROWSE, newest first; what the chain gave stays text as typed.
    const QVariantList cards = state.forSale();
    ASSERT_EQ(cards.size(), 2);
    const QVariantMap plain = cards[0].toMap();
    EXPECT_EQ(plain["title"], QStringLiteral("(no name)"));
    EXPECT_EQ(plain["price"], QStringLiteral("0.00000000000000001")) << "10 wei never reads as 0";
    EXPECT_EQ(plain["chatId"], QString());
    const QVariantMap card = cards[1].toMap();
    EXPECT_EQ(card["title"], lamp.t);
    EXPECT_EQ(card["price"], QStringLiteral("1.5"));
    EXPECT_EQ(card["coin"], QStringLiteral("QUEN"));
    EXPECT_EQ(card["category"], QStringLiteral("HOME"));
    EXPECT_EQ(card["description"], QStringLiteral("brass"));
    EXPECT_EQ(card["window"], QStringLiteral("14d to refund"));
    EXPECT_EQ(card["seller"], shortAddress(who(1)));
    EXPECT_EQ(card["standing"], QStringLiteral("no history yet"));
    EXPECT_EQ(card["stock"], QStringLiteral("3 left"));
    EXPECT_EQ(card["chatId"], QStringLiteral("qmkid1abc"));
    EXPECT_EQ(card["canBuy"], true);
    EXPECT_EQ(card["dim"], false);
    // Without a wallet nobody's orders are counted.
    EXPECT_EQ(state.hero()["yourOrders"], 0);
    EXPECT_EQ(state.hero()["toAnswer"], 0);
}

TEST_F(MarketSection, ContractsThatDidNotAnswerAreCountedWithWhatCameBack)
{
    const std::string a = deployMarket("hidden");
    const std::string b = deployMarket("hidden");
    accounts({{a, 10}, {b, 10}, {who(6).toStdString(), 5}});
    node->inject("eth_getCode", test::OwnChainStub::Fault::rpcError(-32000, "the node is overloaded. Later.", 2));
    syncNow();
    EXPECT_EQ(state.hero()["badge"], QStringLiteral("NO ANSWER"));
    const QVariantMap absent = state.absent();
    EXPECT_EQ(absent["label"], QStringLiteral("WHY IT IS EMPTY"));
    EXPECT_EQ(absent["note"], QStringLiteral("2 of 3 contracts did not answer. It retries by itself, and pulling down forces it."));
    EXPECT_TRUE(absent["error"].toString().startsWith(QStringLiteral("what came back: ")));
    EXPECT_FALSE(absent["error"].toString().contains(QStringLiteral("Later")));
    EXPECT_EQ(absent["lookAgain"], true);
}

} // namespace
} // namespace qm

// The exchange table and the calldata encoders, and the best-quote walk against a JSON-RPC peer on
// loopback that answers each quote as a table says (how many quotes are asked, which one wins).

#include "await.h"
#include "http_test_server.h"

#include "chain/beurs.h"
#include "crypto/keccak.h"
#include "platform/clock.h"
#include "services/api_service.h"
#include "wallet/token.h"

#include <gtest/gtest.h>

#include <map>

namespace qm {
namespace {

using nlohmann::json;
using test::await;

TEST(BeursWire, Words)
{
    // A word is 32 bytes, so 64 hex digits padded on the left: 255 is 62 zeros and "ff".
    EXPECT_EQ(getalVan(255), QString(62, u'0') + QStringLiteral("ff"));
    EXPECT_EQ(getalVan(0), QString(64, u'0'));
    EXPECT_EQ(getalVan((BigInt(1) << 256) - 1), QString(64, u'f'));
    // 2^256 needs a 65th digit and a negative number has no unsigned form; both throw instead of
    // being cut to fit.
    EXPECT_THROW(getalVan(BigInt(1) << 256), ArgumentError);
    EXPECT_THROW(getalVan(-1), ArgumentError);
    // An address has 40 digits, so 24 zeros go before it, and its checksum capitals are lowered.
    EXPECT_EQ(woordVan(QStringLiteral("0xAbCdEf0123456789aBcDeF0123456789ABCDEF01")),
              QString(24, u'0') + QStringLiteral("abcdef0123456789abcdef0123456789abcdef01"));
}

// A selector is the first four bytes of the Keccak-256 hash of the function's signature, here
// written as "0x" and 8 digits. A wrong letter in a signature would call another function or none,
// so each is held against its published value.
TEST(BeursWire, SelectorsAreKeccakOfTheSignatures)
{
    // Public selectors of the ERC-20 and WETH9 functions.
    EXPECT_EQ(toegestaanKiezer(), QStringLiteral("0xdd62ed3e"));
    EXPECT_EQ(toestaanKiezer(), QStringLiteral("0x095ea7b3"));
    EXPECT_EQ(uitpakKiezer(), QStringLiteral("0x2e1a7d4d"));
    // SwapRouter02, SwapRouter and QuoterV2 as their ABIs give them.
    EXPECT_EQ(koopKiezer(), QStringLiteral("0x04e45aaf"));
    EXPECT_EQ(koopKiezerMetTijd(), QStringLiteral("0x414bf389"));
    EXPECT_EQ(prijsKiezer(), QStringLiteral("0xc6a5026a"));
    EXPECT_EQ(Erc::selector(QStringLiteral("transfer(address,uint256)")), QStringLiteral("0xa9059cbb"));
}

TEST(BeursWire, CalldataLayouts)
{
    // Three addresses that differ in every digit, so that two swapped arguments show up in the
    // comparison.
    const QString a = QStringLiteral("0x1111111111111111111111111111111111111111");
    const QString b = QStringLiteral("0x2222222222222222222222222222222222222222");
    const QString r = QStringLiteral("0x3333333333333333333333333333333333333333");
    const auto w = [](const QString &x) { return woordVan(x); };
    const auto n = [](const BigInt &x) { return getalVan(x); };

    // The arguments of koopData run in another order than the words: the token bought comes third
    // in the call but second in the data, and the token sold comes last but is written first. The
    // closing 0 word sets no price limit.
    EXPECT_EQ(koopData(1000, 990, b, r, 3000, a),
              koopKiezer() + w(a) + w(b) + n(3000) + w(r) + n(1000) + n(990) + n(0));
    // The deadline goes between recipient and amount, and giving one also changes the selector;
    // the two must go together, as each router knows only its own layout.
    EXPECT_EQ(koopData(1000, 990, b, r, 2500, a, BigInt(1'750'000'600)),
              koopKiezerMetTijd() + w(a) + w(b) + n(2500) + w(r) + n(1'750'000'600) + n(1000) + n(990) + n(0));
    // The fee is the fourth word here, after the amount; QuotePeer below relies on that position.
    EXPECT_EQ(prijsData(7, b, 500, a), prijsKiezer() + w(a) + w(b) + n(7) + n(500) + n(0));
    EXPECT_EQ(toegestaanData(a, b), toegestaanKiezer() + w(a) + w(b));
    // The amount is the first argument but the second word, after the spender.
    EXPECT_EQ(toestaanData(5, b), toestaanKiezer() + w(b) + n(5));
    EXPECT_EQ(uitpakData(9), uitpakKiezer() + n(9));
}

TEST(BeursWire, ToleranceAndDeadline)
{
    // The second argument is in thousandths, and the result is rounded down: 999 * 995 / 1000 =
    // 994.005 gives 994.
    EXPECT_EQ(metSpeling(1000, 5), 995);
    EXPECT_EQ(metSpeling(999, 5), 994);
    EXPECT_EQ(metSpeling(1000, 30), 970);

    // The clock counts milliseconds and the deadline seconds: 1'750'000'000'500 ms is
    // 1'750'000'000 s, and 600 s on top gives 1'750'000'600.
    FixedClock clock(1'750'000'000'500);
    Clock::Override use(clock);
    const auto &eth = beurzenVan(QStringLiteral("ethereum"));
    ASSERT_EQ(eth.size(), 2u);
    // 0 stands for no deadline, which is what the first row's router needs.
    EXPECT_EQ(vervaltijdVoor(eth[0]), 0);
    EXPECT_EQ(vervaltijdVoor(eth[1]), 1'750'000'600);
}

TEST(BeursWire, Table)
{
    struct Row {
        const char *chain;
        std::vector<const char *> names;
    };
    // The order of the names counts: beursVan returns the first row, and on equal quotes the
    // earlier one wins. Chains with an empty list must give no exchange at all.
    const std::vector<Row> rows{
        {"ethereum", {"Uniswap V3", "PancakeSwap V3"}}, {"base", {"Uniswap V3", "PancakeSwap V3"}},
        {"arbitrum", {"Uniswap V3", "PancakeSwap V3"}}, {"optimism", {"Uniswap V3"}},
        {"polygon", {"Uniswap V3"}},                    {"bsc", {"PancakeSwap V3", "Uniswap V3"}},
        {"avalanche", {"Uniswap V3"}},                  {"quenmark", {}},
        {"bitcoin", {}},                                {"solana", {}},
        {"eigen-5", {}},
    };
    for (const Row &row : rows) {
        const auto &list = beurzenVan(QString::fromLatin1(row.chain));
        // Stops the test on a mismatch, since the loop below indexes row.names by the list's
        // length.
        ASSERT_EQ(list.size(), row.names.size()) << row.chain;
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].naam, QString::fromLatin1(row.names[i])) << row.chain;
            const bool pancake = list[i].naam == QStringLiteral("PancakeSwap V3");
            EXPECT_EQ(list[i].metVervaltijd, pancake);
            // The tiers differ only in the second place, 2500 against 3000, and their order is the
            // order in which they are asked.
            EXPECT_EQ(list[i].fees, pancake ? std::vector<int>({500, 2500, 100, 10000})
                                            : std::vector<int>({500, 3000, 100, 10000}));
        }
        EXPECT_EQ(beursVan(QString::fromLatin1(row.chain)).has_value(), !row.names.empty());
    }
    EXPECT_EQ(beursVan(QStringLiteral("bsc"))->naam, QStringLiteral("PancakeSwap V3"));
    // The comparison ignores case, and an address counts only on its own chain: the wrapped coin
    // of Ethereum is not that of bsc.
    EXPECT_TRUE(isVerpakteMunt(QStringLiteral("bsc"), QStringLiteral("0xBB4CDB9CBD36B01BD1CBAEBF2DE08D9173BC095C")));
    EXPECT_FALSE(isVerpakteMunt(QStringLiteral("bsc"), QStringLiteral("0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756Cc2")));
    EXPECT_FALSE(isVerpakteMunt(QStringLiteral("bitcoin"), QStringLiteral("0xbb4CdB9CBd36B01bD1cBaEBF2De08d9173bc095c")));
}

// A JSON-RPC peer whose eth_call answers come from a table keyed by (quoter, fee); anything else
// is a revert. It records the (quoter, fee) of every quote asked, in order.
struct QuotePeer {
    // The quoter address must be in lower case, as the handler lowers the one it receives before
    // looking it up.
    std::map<std::pair<QString, int>, json> answers;  // a result value, or an error object
    std::vector<std::pair<QString, int>> asked;
    // Declared last and so destroyed first: its handler uses the two members above.
    test::HttpTestServer server;

    QuotePeer()
    {
        // The handler captures this, so a QuotePeer must not be copied or moved once built.
        server.setHandler([this](const test::HttpTestRequest &request) {
            const json body = json::parse(request.body.toStdString());
            const json call = body["params"][0];
            const QString data = QString::fromStdString(call["data"].get<std::string>());
            const QString to = QString::fromStdString(call["to"].get<std::string>()).toLower();
            // Skips "0x" and 8 selector digits, then three words of 64 digits, and reads the
            // fourth word, the fee.
            const int fee = data.mid(10 + 3 * 64, 64).toInt(nullptr, 16);
            asked.emplace_back(to, fee);
            json answer = {{"jsonrpc", "2.0"}, {"id", 1}};
            // An object in the table is sent as a JSON-RPC error, any other value as the result.
            const auto it = answers.find({to, fee});
            if (it == answers.end())
                answer["error"] = {{"code", 3}, {"message", "execution reverted"}};
            else if (it->second.is_object())
                answer["error"] = it->second;
            else
                answer["result"] = it->second;
            return test::HttpTestReply::json(200, QByteArray::fromStdString(answer.dump()));
        });
    }

    ChainDef chain(const QString &id) const
    {
        return ChainDef(ChainDef::Fields{.id = id, .name = id, .chainId = 1, .symbol = QStringLiteral("ETH"),
                                         .scheme = AddressScheme::ethereum,
                                         .rpc = QStringLiteral("http://127.0.0.1:%1/").arg(server.port())});
    }
};

std::string word(const BigInt &n)
{
    return "0x" + getalVan(n).toStdString();
}

// Lower case to match the peer's keys; at() throws if the chain has no such row.
QString quoter(const QString &chain, std::size_t i)
{
    return beurzenVan(chain).at(i).quoter.toLower();
}

TEST(BesteKoers, AsksEveryTierInOrderAndTakesTheLargest)
{
    QuotePeer peer;
    ApiService api(QStringLiteral("127.0.0.1"));
    ChainRpc rpc(&api, Route::ordinary);
    const QString eth = QStringLiteral("ethereum");
    peer.answers[{quoter(eth, 0), 500}] = word(900);
    // Only the first word is the amount out; the three words after it must not change the number
    // read.
    peer.answers[{quoter(eth, 0), 3000}] = word(950) + std::string(192, '0'); // QuoterV2: four words
    peer.answers[{quoter(eth, 0), 100}] = word(0);                           // a quote of 0 is skipped
    peer.answers[{quoter(eth, 1), 2500}] = word(950);                        // equal: the earlier wins
    peer.answers[{quoter(eth, 1), 10000}] = "0x12";                          // shorter than a word

    // The token addresses are mere fillers, as the peer looks only at quoter and fee.
    const auto prijs = await(besteKoers(rpc, peer.chain(eth), 1000, QStringLiteral("0xb"), QStringLiteral("0xa")));
    ASSERT_TRUE(prijs);
    EXPECT_EQ(prijs->uit, 950);
    EXPECT_EQ(prijs->fee, 3000);
    EXPECT_EQ(prijs->beurs.naam, QStringLiteral("Uniswap V3"));
    // All eight tiers are asked, one after another, even though a good quote arrives at the
    // second; stopping early could miss a better one.
    const std::vector<std::pair<QString, int>> expected{
        {quoter(eth, 0), 500}, {quoter(eth, 0), 3000}, {quoter(eth, 0), 100}, {quoter(eth, 0), 10000},
        {quoter(eth, 1), 500}, {quoter(eth, 1), 2500}, {quoter(eth, 1), 100}, {quoter(eth, 1), 10000}};
    EXPECT_EQ(peer.asked, expected);
}

TEST(BesteKoers, CountsAndNothingToAsk)
{
    QuotePeer peer;
    ApiService api(QStringLiteral("127.0.0.1"));
    ChainRpc rpc(&api, Route::ordinary);
    const QString op = QStringLiteral("optimism");
    // Only the last tier answers, so the three failures before it must not end the walk.
    peer.answers[{quoter(op, 0), 10000}] = word(7);
    auto prijs = await(besteKoers(rpc, peer.chain(op), 1000, QStringLiteral("0xb"), QStringLiteral("0xa")));
    ASSERT_TRUE(prijs);
    EXPECT_EQ(prijs->fee, 10000);
    EXPECT_EQ(peer.asked.size(), 4u);

    // Cleared so that the check below proves that an unknown chain, a zero amount and a negative
    // amount send no request.
    peer.asked.clear();
    EXPECT_FALSE(await(besteKoers(rpc, peer.chain(QStringLiteral("bitcoin")), 1000, QStringLiteral("0xb"),
                                  QStringLiteral("0xa"))));
    EXPECT_FALSE(await(besteKoers(rpc, peer.chain(op), 0, QStringLiteral("0xb"), QStringLiteral("0xa"))));
    EXPECT_FALSE(await(besteKoers(rpc, peer.chain(op), -5, QStringLiteral("0xb"), QStringLiteral("0xa"))));
    EXPECT_TRUE(peer.asked.empty());

    // Every tier failing (here: all revert) gives none, not an error.
    peer.answers.clear();
    EXPECT_FALSE(await(besteKoers(rpc, peer.chain(QStringLiteral("ethereum")), 1000, QStringLiteral("0xb"),
                                  QStringLiteral("0xa"))));
    // Two exchanges of four tiers each; a revert does not cut the walk short.
    EXPECT_EQ(peer.asked.size(), 8u);
}

TEST(BesteKoers, TransportFailureOnEveryTierGivesNone)
{
    ApiService api(QStringLiteral("127.0.0.1"));
    ChainRpc rpc(&api, Route::ordinary);
    // The test counts on no server at this loopback port, so the connection itself fails and no
    // JSON-RPC error ever comes back; the outcome must be the same.
    const ChainDef dead(ChainDef::Fields{.id = QStringLiteral("optimism"), .chainId = 10,
                                         .rpc = QStringLiteral("http://127.0.0.1:9/")});
    EXPECT_FALSE(await(besteKoers(rpc, dead, 1000, QStringLiteral("0xb"), QStringLiteral("0xa"))));
}

} // namespace
} // namespace qm

// Event logs read in windows of 9000 blocks: from the LogEmitter test contract (compiled by solc
// at build time, deployed on anvil behind the node stub), with the node's overload refusals
// injected by the stub.

#include "calls_fixture.h"

#include "crypto/keccak.h"
#include "test_contracts.h"

using namespace qm;
using namespace qm::test;

namespace {

std::string keccakHex(std::string_view text)
{
    const Bytes bytes(text.begin(), text.end());
    return bytesToHexStd(keccak256(bytes));
}

std::string topic(std::string_view signature)
{
    return "0x" + keccakHex(signature);
}

std::string word(std::uint64_t n)
{
    std::string hex = QString::number(n, 16).toStdString();
    return std::string(64 - hex.size(), '0') + hex;
}

std::string pingMany(std::uint64_t k)
{
    return "0x" + keccakHex("pingMany(uint256)").substr(0, 8) + word(k);
}

using Window = std::pair<std::int64_t, std::int64_t>;

// The windows the stub was asked for, from the "eth_getLogs" filters it received.
std::vector<Window> windowsAsked(const OwnChainStub &stub)
{
    std::vector<Window> windows;
    for (const auto &params : stub.paramsOf("eth_getLogs")) {
        const auto &filter = params.at(0);
        windows.emplace_back(static_cast<std::int64_t>(quantity(filter["fromBlock"])),
                             static_cast<std::int64_t>(quantity(filter["toBlock"])));
    }
    return windows;
}

// The node's chain starts at block 8990 (mining thousands of blocks one by one takes anvil more
// than a minute), so that its logs fall into two windows.
class CallsLogs : public OwnChainCalls {
protected:
    static void SetUpTestSuite() { startPeers({QStringLiteral("--number"), QStringLiteral("8990")}); }
};

TEST_F(CallsLogs, LogsOfTheTestContractAcrossWindows)
{
    const std::string emitter = deployContract(anvil().url(), QStringLiteral("LogEmitter"));
    const auto first = transact(anvil().url(), emitter, pingMany(2));
    ASSERT_LT(quantity(first["blockNumber"]), 9000);
    // Far enough on that the next logs fall into the next window.
    anvil().rpc("anvil_mine", {"0x14"});
    const auto second = transact(anvil().url(), emitter, pingMany(1));
    const std::uint64_t height = static_cast<std::uint64_t>(quantity(anvil().rpc("eth_blockNumber")));
    ASSERT_GT(height, 9000u);

    const std::vector<Json> pings =
        await(api.quenmarkLogs(QString::fromStdString(topic("Ping(address,uint256,bytes)")), Route::ordinary, QString::fromStdString(emitter)));
    ASSERT_EQ(pings.size(), 3u);
    // Oldest first, each with its number as the second indexed topic.
    for (std::size_t i = 0; i < pings.size(); ++i) {
        EXPECT_EQ(QString::fromStdString(pings[i]["address"].get<std::string>()).toLower().toStdString(), emitter);
        EXPECT_EQ(pings[i]["topics"][2], "0x" + word(i + 1));
    }
    EXPECT_EQ(pings[0]["blockNumber"], first["blockNumber"]);
    EXPECT_EQ(pings[2]["blockNumber"], second["blockNumber"]);

    const std::int64_t h = static_cast<std::int64_t>(height);
    std::vector<Window> expected;
    for (std::int64_t s = 0; s <= h; s += 9000)
        expected.emplace_back(s, std::min(s + 8999, h));
    EXPECT_EQ(windowsAsked(*node), expected);

    // The filter's members go out in their fixed order.
    bool seen = false;
    for (const auto &request : node->requests()) {
        if (request.methods == std::vector<std::string>{"eth_getLogs"}) {
            seen = true;
            EXPECT_TRUE(request.body.contains(QByteArray(R"("params":[{"fromBlock":"0x0","toBlock":"0x2327","address":")")
                                              + QByteArray::fromStdString(emitter) + R"(","topics":[")"))
                << request.body.toStdString();
            break;
        }
    }
    EXPECT_TRUE(seen);

    // Without an address the filter has no "address"; from a later block only the later logs.
    node->clearRequests();
    const std::vector<Json> pongs = await(api.quenmarkLogs(QString::fromStdString(topic("Pong(uint256)")), Route::ordinary, std::nullopt,
                                                            static_cast<std::int64_t>(quantity(second["blockNumber"]))));
    ASSERT_EQ(pongs.size(), 1u);
    EXPECT_EQ(pongs[0]["topics"][1], "0x" + word(3));
    for (const auto &params : node->paramsOf("eth_getLogs"))
        EXPECT_FALSE(params.at(0).contains("address"));
}

TEST_F(CallsLogs, WindowsCoverFromTheStartToTheHeight)
{
    struct Case {
        std::int64_t from, height;
        std::vector<Window> windows;
    };
    const Case cases[] = {
        {10000, 25000, {{10000, 18999}, {19000, 25000}}},
        {0, 0, {{0, 0}}},
        {-5, 8999, {{0, 8999}}},
        {0, 9000, {{0, 8999}, {9000, 9000}}},
        {25001, 25000, {}},   // above the height: no log request at all
    };
    node->setResult("eth_getLogs", nlohmann::json::array({{{"logIndex", "0x0"}}, 7, {{"logIndex", "0x1"}}}));
    for (const Case &c : cases) {
        node->clearRequests();
        node->setResult("eth_blockNumber", toQuantity(c.height));
        const std::vector<Json> logs = await(api.quenmarkLogs(QStringLiteral("0x01"), Route::ordinary, std::nullopt, c.from));
        EXPECT_EQ(windowsAsked(*node), c.windows) << c.from << " " << c.height;
        // Only the object elements of each window's answer.
        EXPECT_EQ(logs.size(), 2 * c.windows.size());
    }

    // Every element as it came, for a reader that says what it skipped.
    node->setResult("eth_blockNumber", "0x10");
    EXPECT_EQ(await(api.quenmarkLogsRauw(QStringLiteral("0x01"), std::nullopt, 0, 16, Route::ordinary)).size(), 3U);

    // A window whose answer is not a list is refused: read as none, its logs would be passed over
    // by a reader that goes on from the height it read to.
    for (const nlohmann::json &answer : {nlohmann::json::object(), nlohmann::json(), nlohmann::json("0x1")}) {
        node->setResult("eth_getLogs", answer);
        EXPECT_EQ(failure<FormatError>(api.quenmarkLogs(QStringLiteral("0x01"), Route::ordinary)),
                  QStringLiteral("the chain's answer to a log request is not a list of logs: ")
                      + ApiService::jsonTekst(answer))
            << answer.dump();
    }
}

// A node that answers a part with logs of blocks it was not asked for: taken in, such a log would
// move the chat's, the stealth scan's or the market's reader past blocks it never read, or apply
// what the chain has nowhere. Each part keeps only the logs of its own blocks (and, for the reader
// that says what it could not read, what names no block it can read).
TEST_F(CallsLogs, ALogOfABlockOutsideThePartAskedForIsLeftOut)
{
    const auto log = [](const char *block, int index) {
        nlohmann::json out = {{"logIndex", "0x" + QString::number(index, 16).toStdString()}};
        if (block)
            out["blockNumber"] = block;
        return out;
    };
    node->setResult("eth_getLogs", nlohmann::json::array({
                                       log("0x64", 0),               // 100: the first block asked
                                       log("0x63", 1),               // 99: before it
                                       log("0xc8", 2),               // 200: the last block asked
                                       log("0xc9", 3),               // 201: after it
                                       log("0x1000000000000000", 4), // far past any range
                                       log(nullptr, 5),              // no block at all
                                       log("0xzz", 6),               // a block that does not read
                                       7,
                                   }));
    LogLezer lezer(QStringLiteral("0x01"), std::nullopt, 100, 200, Route::ordinary, QStringLiteral("/"));
    const LogDeel deel = await(lezer.volgende());
    EXPECT_EQ(deel.van, 100);
    EXPECT_EQ(deel.tot, 200);
    std::vector<std::string> kept;
    for (const Json &l : deel.logs)
        kept.push_back(l.is_object() ? l.value("logIndex", std::string()) : l.dump());
    EXPECT_EQ(kept, (std::vector<std::string>{"0x0", "0x2", "0x5", "0x6", "7"}));
    node->setResult("eth_blockNumber", "0xc8");
    EXPECT_EQ(await(api.quenmarkLogs(QStringLiteral("0x01"), Route::ordinary, std::nullopt, 100)).size(), 4U);
}

TEST_F(CallsLogs, OverloadRefusalsAreRetriedFourTimes)
{
    const std::string overloaded = "te veel zware aanvragen, probeer later";
    node->setResult("eth_blockNumber", "0x64");
    node->setResult("eth_getLogs", nlohmann::json::array({{{"logIndex", "0x0"}}}));

    for (int refusals : {1, 4}) {
        node->clearRequests();
        node->inject("eth_getLogs", OwnChainStub::Fault::rpcError(-32005, overloaded, refusals));
        EXPECT_EQ(await(api.quenmarkLogs(QStringLiteral("0x01"), Route::ordinary)).size(), 1u) << refusals;
        EXPECT_EQ(node->count("eth_getLogs"), refusals + 1);
    }

    // The fifth refusal goes to the caller.
    node->clearRequests();
    node->inject("eth_getLogs", OwnChainStub::Fault::rpcError(-32005, overloaded, 5));
    EXPECT_EQ(failure<ChainRpcError>(api.quenmarkLogs(QStringLiteral("0x01"), Route::ordinary)), QString::fromStdString(overloaded));
    EXPECT_EQ(node->count("eth_getLogs"), 5);

    // Any other refusal is not retried.
    node->clearRequests();
    node->inject("eth_getLogs", OwnChainStub::Fault::rpcError(-32000, "header not found"));
    EXPECT_EQ(failure<ChainRpcError>(api.quenmarkLogs(QStringLiteral("0x01"), Route::ordinary)),
              QStringLiteral("header not found"));
    EXPECT_EQ(node->count("eth_getLogs"), 1);

    // A later window that still fails fails the whole call; the windows before are dropped.
    node->clearRequests();
    node->setResult("eth_blockNumber", toQuantity(9000));
    node->inject("eth_getLogs", OwnChainStub::Fault::slow(std::chrono::milliseconds(0)));   // first window answers
    node->inject("eth_getLogs", OwnChainStub::Fault::rpcError(-32005, overloaded, 5));
    EXPECT_EQ(failure<ChainRpcError>(api.quenmarkLogs(QStringLiteral("0x01"), Route::ordinary)), QString::fromStdString(overloaded));
    EXPECT_EQ(node->count("eth_getLogs"), 6);
}

// A range whose logs do not come in one answer (the node refuses it as too many logs, or its
// answer is larger than the 16 MiB a route carries) is read in halves, down to a single block,
// and the window grows again after each answer that came: every block is read once, in order.
TEST_F(CallsLogs, ARangeTooLargeForOneAnswerIsReadInParts)
{
    constexpr std::int64_t kHeight = 100;
    constexpr std::int64_t kMostBlocks = 30;
    node->setResult("eth_blockNumber", toQuantity(kHeight));
    node->setResult("eth_getLogs", nlohmann::json::array());
    enum class Cause { refused, tooLarge };
    for (const Cause cause : {Cause::refused, Cause::tooLarge}) {
        std::vector<Window> answered;
        // One log a block; a range of more blocks than the node gives at once is refused, or its
        // answer runs past the cap.
        node->setAnswerFilter([&](const nlohmann::json &request, nlohmann::json &answer) {
            if (request.value("method", std::string()) != "eth_getLogs")
                return;
            const nlohmann::json &filter = request["params"][0];
            const auto from = static_cast<std::int64_t>(quantity(filter["fromBlock"]));
            const auto to = static_cast<std::int64_t>(quantity(filter["toBlock"]));
            nlohmann::json logs = nlohmann::json::array();
            for (std::int64_t b = from; b <= to; ++b)
                logs.push_back({{"blockNumber", toQuantity(b)}, {"logIndex", "0x0"}});
            answer["result"] = std::move(logs);
            if (to - from + 1 <= kMostBlocks) {
                answered.emplace_back(from, to);
            } else if (cause == Cause::refused) {
                answer.erase("result");
                answer["error"] = {{"code", -32005}, {"message", "query returned more than 10000 results"}};
            } else {
                answer["pad"] = std::string(onionMaxAnswerBytes + 1, 'x');
            }
        });
        node->clearRequests();
        const std::vector<Json> logs = await(api.quenmarkLogs(QStringLiteral("0x01"), Route::ordinary));
        ASSERT_EQ(logs.size(), std::size_t(kHeight + 1)) << int(cause);
        for (std::int64_t b = 0; b <= kHeight; ++b)
            EXPECT_EQ(quantity(logs[std::size_t(b)]["blockNumber"]), b) << int(cause);
        // The parts that came follow each other from block 0 to the height.
        std::int64_t next = 0;
        for (const auto &[from, to] : answered) {
            EXPECT_EQ(from, next) << int(cause);
            next = to + 1;
        }
        EXPECT_EQ(next, kHeight + 1) << int(cause);
        // Halves, not block by block.
        EXPECT_LE(node->count("eth_getLogs"), 12) << int(cause);
    }

    // A block whose logs alone are too large cannot be read: the read says which, and stops.
    node->setAnswerFilter([](const nlohmann::json &request, nlohmann::json &answer) {
        if (request.value("method", std::string()) != "eth_getLogs")
            return;
        const nlohmann::json &filter = request["params"][0];
        if (quantity(filter["fromBlock"]) <= 60 && quantity(filter["toBlock"]) >= 60)
            answer["pad"] = std::string(onionMaxAnswerBytes + 1, 'x');
    });
    node->clearRequests();
    EXPECT_EQ(failure<AntwoordTeGroot>(api.quenmarkLogs(QStringLiteral("0x01"), Route::ordinary)),
              QStringLiteral("the logs of block 60 alone are more than can be read at once (the answer is larger "
                             "than 16 MiB); nothing after it was read"));
    for (const auto &params : node->paramsOf("eth_getLogs"))
        EXPECT_LE(quantity(params.at(0)["fromBlock"]), 60);
    // Too large is the answer, not the route: the relay was never asked.
    EXPECT_EQ(relay->count("eth_getLogs"), 0);
}

TEST_F(CallsLogs, ABogusHeightIsRefusedBeforeAnyWindow)
{
    // The height is the route's word: a range of years of blocks beyond any chain is refused whole.
    for (const char *height : {"0x7fffffffffffffff", "0x10000000000"}) {
        node->clearRequests();
        node->setResult("eth_blockNumber", height);
        EXPECT_TRUE(failure<FormatError>(api.quenmarkLogs(QStringLiteral("0x01"), Route::ordinary)).contains(QStringLiteral("nothing was read")))
            << height;
        EXPECT_EQ(node->count("eth_getLogs"), 0) << height;
    }
    // Far from the start, the same height is an ordinary range.
    node->clearRequests();
    node->setResult("eth_blockNumber", "0x10000000000");
    node->setResult("eth_getLogs", nlohmann::json::array());
    EXPECT_TRUE(await(api.quenmarkLogs(QStringLiteral("0x01"), Route::ordinary, std::nullopt, 0x10000000000 - 20000)).empty());
    EXPECT_EQ(node->count("eth_getLogs"), 3);
}

TEST_F(CallsLogs, AnUnreadableHeightReadsNoLogs)
{
    node->setResult("eth_blockNumber", "latest");
    EXPECT_EQ(failure<FormatError>(api.quenmarkLogs(QStringLiteral("0x01"), Route::ordinary)),
              QStringLiteral("the chain gave no readable block height: latest"));
    EXPECT_EQ(node->count("eth_getLogs"), 0);
}

} // namespace

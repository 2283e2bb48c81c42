// The market book against the contract on anvil behind the node stub: after every refresh the
// book holds what the contract's views hold, whichever refreshes the steps fall between and also
// while the node holds back its logs; a second book reloads the first one's document. Discovery
// among decoys, the chain check, and the evmd lane that refuses a chain that is not evmd.

#include "market_fixture.h"
#include "route_log.h"
#include "socks_test_server.h"

#include <QTimer>

using namespace qm;
using namespace qm::test;

namespace {

using Json = nlohmann::json;

// The book holds what the chain holds: every listing and order, with the paid time of the orders
// still paid (a refund seen in its log needs no call for its time).
void expectEqual(const MarketBook &book, const MarketChain::OnChain &chain)
{
    ASSERT_EQ(book.listings().size(), chain.listings.size());
    for (const auto &[id, want] : chain.listings) {
        SCOPED_TRACE("listing " + std::to_string(id));
        const Listing *have = book.listing(id);
        ASSERT_NE(have, nullptr);
        EXPECT_EQ(have->seller, want.seller);
        EXPECT_EQ(have->price, want.price);
        EXPECT_EQ(have->stock, want.stock);
        EXPECT_EQ(have->open, want.open);
        EXPECT_EQ(have->rw, want.rw);
        EXPECT_EQ(have->tk, want.tk);
    }
    ASSERT_EQ(book.orders().size(), chain.orders.size());
    for (const auto &[id, want] : chain.orders) {
        SCOPED_TRACE("order " + std::to_string(id));
        const Order &have = book.orders().at(id);
        EXPECT_EQ(have.l, want.l);
        EXPECT_EQ(have.b, want.b);
        EXPECT_EQ(have.s, want.s);
        EXPECT_EQ(have.p, want.p);
        EXPECT_EQ(have.rw, want.rw);
        EXPECT_EQ(have.st, want.st);
        if (have.st == Deal::betaald)
            EXPECT_EQ(have.at, want.at);
    }
}

class MarketBookChain : public MarketChain {
protected:
    std::unique_ptr<MarketBook> newBook(const QString &flavour = MarketBook::kLabelOpen,
                                        const KetenBaan &lane = KetenBaan::qmNode())
    {
        return std::make_unique<MarketBook>(sharedApi(), lane, flavour);
    }

    // The steps of a listing's life: list, order, change (price and stock), order at the new
    // price, refund of the first order, close. Seller dev account 1, buyer 2.
    std::vector<std::function<void()>> steps(const std::string &market)
    {
        const BigInt first("1000000000000000");
        const BigInt second("2000000000000000");
        return {
            [=, this] { list(market, 1, first, 3, {QStringLiteral("Lamp"), {}, {}, {}}); },
            [=, this] { sendOk(2, market, Market::withId(Market::order(), 0), first); },
            [=, this] { sendOk(1, market, Market::changeCall(0, second, 5, true, 7200)); },
            [=, this] { sendOk(2, market, Market::withId(Market::order(), 0), second); },
            [=, this] { sendOk(1, market, Market::withId(Market::refund(), 0), first); },
            [=, this] { sendOk(1, market, Market::changeCall(0, second, 4, false, 7200)); },
        };
    }

    // A new book of `market` that has read nothing yet (the stored book of a case before removed).
    std::unique_ptr<MarketBook> freshBook(const std::string &market)
    {
        auto book = newBook();
        prefs.remove(book->_key());
        await(book->load());
        book->_zetContract(QString::fromStdString(market));
        return book;
    }

    // The first two steps on the chain (a listing and its first order), and a new book that knows
    // the market and has read nothing yet.
    std::unique_ptr<MarketBook> bookAfterTheFirstOrder(const std::vector<std::function<void()>> &all,
                                                       const std::string &market)
    {
        all[0]();
        all[1]();
        auto book = newBook();
        book->_zetContract(QString::fromStdString(market));
        return book;
    }
};

TEST_F(MarketBookChain, TheBookEqualsTheChainAfterEveryRefresh)
{
    struct Case {
        const char *name;
        std::vector<std::size_t> refreshAfter;  // how many steps have run at each refresh
    };
    const Case cases[] = {
        {"all in one refresh", {6}},
        {"a refresh after each step", {1, 2, 3, 4, 5, 6}},
        {"change and order between two refreshes", {2, 4, 6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string market = deployMarket("open");
        auto book = newBook();
        prefs.remove(book->_key());   // the book of the case before
        await(book->load());
        book->_zetContract(QString::fromStdString(market));
        const auto all = steps(market);
        std::size_t done = 0;
        for (std::size_t upTo : c.refreshAfter) {
            while (done < upTo)
                all[done++]();
            await(book->refresh());
            ASSERT_EQ(book->error(), std::nullopt);
            expectEqual(*book, onChain(market));
        }
        EXPECT_EQ(book->listing(0)->card.t, QStringLiteral("Lamp"));
        EXPECT_EQ(book->orders().at(0).by, who(1));
        EXPECT_EQ(book->to(), static_cast<std::int64_t>(quantity(anvil().rpc("eth_blockNumber"))));

        // A restart reads the same book back.
        auto again = newBook();
        await(again->load());
        EXPECT_EQ(again->contract(), QString::fromStdString(market));
        EXPECT_EQ(again->to(), book->to());
        EXPECT_EQ(again->seen(), book->seen());
        EXPECT_EQ(again->listings(), book->listings());
        EXPECT_EQ(again->orders(), book->orders());
        EXPECT_EQ(again->keten(), book->keten());
        EXPECT_EQ(again->_document(), book->_document());
    }
}

// A node that gives a height far ahead of the chain (and no logs up to it) must not leave a cursor
// that passes over every later log, after a restart too: once the chain's own height is below
// it, the book is read anew from block 0 and equals the chain again.
TEST_F(MarketBookChain, ACursorAheadOfTheChainPassesOverNoLaterLog)
{
    const std::string market = deployMarket("open");
    const auto all = steps(market);
    all[0]();
    all[1]();
    auto book = newBook();
    prefs.remove(book->_key());
    await(book->load());
    book->_zetContract(QString::fromStdString(market));
    await(book->refresh());
    ASSERT_EQ(book->error(), std::nullopt);
    const std::int64_t lie = static_cast<std::int64_t>(quantity(anvil().rpc("eth_blockNumber"))) + 100'000;
    node->setResult("eth_blockNumber", "0x" + QString::number(lie, 16).toStdString());
    node->setResult("eth_getLogs", Json::array());
    await(book->refresh());
    node->setResult("eth_blockNumber", std::nullopt);
    node->setResult("eth_getLogs", std::nullopt);
    ASSERT_EQ(book->to(), lie);

    for (std::size_t i = 2; i < all.size(); ++i)
        all[i]();
    auto again = newBook();
    await(again->load());
    ASSERT_EQ(again->to(), lie);
    await(again->refresh());
    ASSERT_EQ(again->error(), std::nullopt);
    expectEqual(*again, onChain(market));
    EXPECT_EQ(again->to(), static_cast<std::int64_t>(quantity(anvil().rpc("eth_blockNumber"))));
}

TEST_F(MarketBookChain, WhatIsMinedWhileTheLogsAreReadComesWithTheNextRefresh)
{
    const std::string market = deployMarket("open");
    const auto all = steps(market);
    auto book = bookAfterTheFirstOrder(all, market);
    // The node holds its first answer of logs back; meanwhile the change and another order land.
    node->inject("eth_getLogs", OwnChainStub::Fault::held());
    QCoro::Task<void> refresh = book->refresh();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (node->count("eth_getLogs") > 0)
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    const OnChain before = onChain(market);
    all[2]();
    all[3]();
    node->releaseHeld();
    await(std::move(refresh));
    ASSERT_EQ(book->error(), std::nullopt);
    expectEqual(*book, before);
    await(book->refresh());
    expectEqual(*book, onChain(market));
}

TEST_F(MarketBookChain, EachRefreshReadsFromFiveBlocksBeforeItsCursor)
{
    const std::string market = deployMarket("open");
    const auto marker = [](std::int64_t block) {
        return nlohmann::ordered_json{{"topics", {"0x01"}}, {"blockNumber", "0x" + QString::number(block, 16).toStdString()},
                                      {"logIndex", "0x0"}, {"data", "0x"}};
    };
    // The chain is taller than every cursor (a cursor above it is read from block 0).
    anvil().rpc("anvil_mine", {"0x10"});
    for (const auto &[to, from] : std::vector<std::pair<std::int64_t, std::int64_t>>{{5, 0}, {6, 1}}) {
        auto book = newBook();
        book->_zetContract(QString::fromStdString(market));
        book->applyLog(marker(to));
        node->clearRequests();
        await(book->refresh());
        for (const auto &params : node->paramsOf("eth_getLogs"))
            EXPECT_EQ(quantity(params.at(0)["fromBlock"]), from) << "to " << to;
        EXPECT_EQ(node->paramsOf("eth_getLogs").size(), 5U);
    }
}

TEST_F(MarketBookChain, AFailedRefreshSavesNothingAndTheNextOneCatchesUp)
{
    const std::string market = deployMarket("open");
    const auto all = steps(market);
    auto book = bookAfterTheFirstOrder(all, market);
    node->inject("eth_getLogs", OwnChainStub::Fault::rpcError(-32000, "the node is busy", 1));
    await(book->refresh());
    ASSERT_TRUE(book->error().has_value());
    EXPECT_FALSE(book->error()->startsWith(QStringLiteral("Exception: ")));
    EXPECT_FALSE(book->busy());
    EXPECT_FALSE(prefs.contains(book->_key()));
    await(book->refresh());
    EXPECT_EQ(book->error(), std::nullopt);
    expectEqual(*book, onChain(market));
}

// The five topics are asked in order (listed, currency, changed, ordered, settled): the ordered
// one's answer is the fourth.
void faultOnTheOrderedAnswer(OwnChainStub &node, OwnChainStub::Fault fault)
{
    node.inject("eth_getLogs", OwnChainStub::Fault::slow(std::chrono::milliseconds(0), 3));
    node.inject("eth_getLogs", std::move(fault));
}

TEST_F(MarketBookChain, AnAnswerThatIsNotAListFailsTheReadAndTheNextOneCatchesUp)
{
    const std::string market = deployMarket("open");
    const auto all = steps(market);
    auto book = bookAfterTheFirstOrder(all, market);
    const Json answers[] = {nullptr, Json::object({{"logs", Json::array()}}), "0x1"};
    for (const Json &answer : answers) {
        SCOPED_TRACE(answer.dump());
        OwnChainStub::Fault fault;
        fault.result = answer;
        faultOnTheOrderedAnswer(*node, fault);
        await(book->refresh());
        // Read as no logs, the order would be passed over for good.
        ASSERT_TRUE(book->error().has_value());
        EXPECT_TRUE(book->error()->contains(QStringLiteral("not a list of logs"))) << book->error()->toStdString();
        EXPECT_TRUE(book->listings().empty());
        EXPECT_EQ(book->to(), 0);
        EXPECT_FALSE(prefs.contains(book->_key()));
    }
    await(book->refresh());
    EXPECT_EQ(book->error(), std::nullopt);
    expectEqual(*book, onChain(market));
}

TEST_F(MarketBookChain, ALogThatDoesNotReadIsSkippedAndCountedAndTheRestIsRead)
{
    const std::string market = deployMarket("open");
    const auto all = steps(market);
    auto book = bookAfterTheFirstOrder(all, market);
    // The order's log as the node has it but with its data cut short, and beside it an element
    // that is no log at all.
    const Json filter = {{"address", market}, {"fromBlock", "0x0"}, {"topics", {Market::ordered().toStdString()}}};
    Json broken = anvil().rpc("eth_getLogs", Json::array({filter}));
    ASSERT_EQ(broken.size(), 1U);
    broken[0]["data"] = broken[0]["data"].get<std::string>().substr(0, 2 + 64);
    broken.push_back(7);
    OwnChainStub::Fault cut;
    cut.result = broken;
    faultOnTheOrderedAnswer(*node, cut);
    await(book->refresh());
    // The book goes on without them, says how many it skipped, and its cursor passes them.
    EXPECT_EQ(book->error(), std::nullopt);
    EXPECT_EQ(book->overgeslagen(), 2);
    ASSERT_NE(book->listing(0), nullptr);
    EXPECT_TRUE(book->orders().empty());
    EXPECT_EQ(book->to(), std::int64_t(quantity(anvil().rpc("eth_blockNumber", Json::array()))));
    EXPECT_TRUE(prefs.contains(book->_key()));
    // The log is not marked seen: read whole by the next refresh (five blocks back), it is applied.
    await(book->refresh());
    EXPECT_EQ(book->error(), std::nullopt);
    EXPECT_EQ(book->overgeslagen(), 0);
    expectEqual(*book, onChain(market));
}

// A node that cuts one log (the first of two price changes: its data ends after one word) for a
// few reads, then serves it whole. Meanwhile the book holds the newer change, says that one
// record is missing, and reads its place again, and only its place, also after a restart; once
// whole, the older change does not override the newer one.
TEST_F(MarketBookChain, ALogCutForAWhileIsReadAgainUntilWholeAndAppliedInTheChainsOrder)
{
    struct Case {
        const char *name;
        int cutReads;
        int blocksBetween;   // mined after each cut read: past the five blocks read again
    };
    const Case cases[] = {
        {"cut once, whole in the next read's five blocks", 1, 0},
        {"cut for three reads, blocks mined between", 3, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string market = deployMarket("open");
        const BigInt older("3000000000000000");
        const BigInt newer("4000000000000000");
        list(market, 1, BigInt("1000000000000000"), 3);
        const Json cutBlock = sendOk(1, market, Market::changeCall(0, older, 5, true, 7200))["blockNumber"];
        sendOk(1, market, Market::changeCall(0, newer, 4, true, 7200));
        const std::shared_ptr<bool> cutting = cutLogsAt(cutBlock);
        auto book = newBook();
        prefs.remove(book->_key());
        await(book->load());
        book->_zetContract(QString::fromStdString(market));
        for (int read = 0; read < c.cutReads; ++read) {
            const std::int64_t cursor = book->to();
            node->clearRequests();
            await(book->refresh());
            ASSERT_EQ(book->error(), std::nullopt);
            EXPECT_EQ(book->overgeslagen(), 1) << "read " << read;
            ASSERT_NE(book->listing(0), nullptr);
            EXPECT_EQ(book->listing(0)->price, newer);
            // After the first read: the blocks from five before the cursor, and the missing place
            // alone when it lies before them.
            for (const auto &params : node->paramsOf("eth_getLogs")) {
                const BigInt from = quantity(params.at(0)["fromBlock"]);
                if (read > 0 && from != std::max<std::int64_t>(cursor - 5, 0)) {
                    EXPECT_EQ(from, quantity(cutBlock)) << "read " << read;
                    EXPECT_EQ(quantity(params.at(0)["toBlock"]), quantity(cutBlock)) << "read " << read;
                }
            }
            if (c.blocksBetween > 0)
                anvil().rpc("anvil_mine", {"0x" + QString::number(c.blocksBetween, 16).toStdString()});
        }
        // A restart remembers what is still missing.
        book = newBook();
        await(book->load());
        EXPECT_EQ(book->overgeslagen(), 1);
        *cutting = false;
        await(book->refresh());
        ASSERT_EQ(book->error(), std::nullopt);
        EXPECT_EQ(book->overgeslagen(), 0);
        expectEqual(*book, onChain(market));
        ASSERT_NE(book->listing(0), nullptr);
        EXPECT_EQ(book->listing(0)->price, newer);
    }
}

// A node that cuts a log in every read from block 0 (a heavy read) and cut an order once: the order
// heals from a read of its own block, lies before a change applied meanwhile, and takes its place
// before it (the stock is the change's). No refresh after the first reads the book from block 0
// again; a book that did kept the order out for good, each refresh reading everything again.
TEST_F(MarketBookChain, AnOrderCutOnceHealsFromItsOwnBlockAndTakesItsPlaceInTheChainsOrder)
{
    const std::string market = deployMarket("open");
    const BigInt price("1000000000000000");
    list(market, 1, price, 3);
    // Far enough from block 0 that the reads after the first do not start there.
    anvil().rpc("anvil_mine", {"0x10"});
    auto book = freshBook(market);
    await(book->refresh());
    ASSERT_EQ(book->error(), std::nullopt);

    // Applied by a read that does not start at block 0: the node cuts it in every read that does.
    const Json heavy = sendOk(1, market, Market::changeCall(0, price, 3, true, 7200))["blockNumber"];
    await(book->refresh());
    // Past the five blocks a refresh reads again: what lies before them was read from block 0.
    anvil().rpc("anvil_mine", {"0x10"});
    const Json order = sendOk(2, market, Market::withId(Market::order(), 0), price)["blockNumber"];
    sendOk(1, market, Market::changeCall(0, price, 9, true, 7200));
    auto cutOnce = std::make_shared<bool>(true);
    node->setAnswerFilter([heavy, order, cutOnce](const Json &request, Json &answer) {
        if (request.value("method", std::string()) != "eth_getLogs" || !answer["result"].is_array())
            return;
        const bool fromZero = quantity(request["params"][0]["fromBlock"]) == 0;
        for (Json &log : answer["result"]) {
            const bool cut = (fromZero && log["blockNumber"] == heavy) || (*cutOnce && log["blockNumber"] == order);
            if (cut)
                log["data"] = log["data"].get<std::string>().substr(0, 2 + 64);
        }
        for (const Json &log : answer["result"])
            if (log["blockNumber"] == order)
                *cutOnce = false;
    });
    node->clearRequests();
    await(book->refresh());
    EXPECT_EQ(book->overgeslagen(), 1);
    EXPECT_TRUE(book->orders().empty());
    EXPECT_EQ(book->listing(0)->stock, 9);

    await(book->refresh());
    ASSERT_EQ(book->error(), std::nullopt);
    EXPECT_EQ(book->overgeslagen(), 0);
    expectEqual(*book, onChain(market));
    EXPECT_EQ(book->listing(0)->stock, 9);
    for (const auto &params : node->paramsOf("eth_getLogs"))
        EXPECT_GT(quantity(params.at(0)["fromBlock"]), 0);

    // A restart reads the same book back, the order included.
    auto again = newBook();
    await(again->load());
    EXPECT_EQ(again->_document(), book->_document());
    expectEqual(*again, onChain(market));
}

// A log that never reads is said as missing and holds nothing else back: what comes after it is
// applied, and each refresh reads the blocks since the last one and that block alone.
TEST_F(MarketBookChain, ALogThatNeverReadsHoldsNothingBackAndItsReadStaysOneBlock)
{
    const std::string market = deployMarket("open");
    list(market, 1, BigInt("1000000000000000"), 3);
    const Json cutBlock = sendOk(1, market, Market::changeCall(0, BigInt("2000000000000000"), 5, true, 7200))["blockNumber"];
    anvil().rpc("anvil_mine", {"0x10"});
    cutLogsAt(cutBlock);
    auto book = newBook();
    prefs.remove(book->_key());
    await(book->load());
    book->_zetContract(QString::fromStdString(market));
    await(book->refresh());
    EXPECT_EQ(book->overgeslagen(), 1);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const BigInt price = BigInt("3000000000000000") + round;
        sendOk(1, market, Market::changeCall(0, price, 4 - round, true, 7200));
        anvil().rpc("anvil_mine", {"0x20"});
        const std::int64_t cursor = book->to();
        node->clearRequests();
        await(book->refresh());
        ASSERT_EQ(book->error(), std::nullopt);
        EXPECT_EQ(book->overgeslagen(), 1);
        EXPECT_EQ(book->listing(0)->price, price);
        EXPECT_EQ(book->listing(0)->stock, 4 - round);
        for (const auto &params : node->paramsOf("eth_getLogs")) {
            const BigInt from = quantity(params.at(0)["fromBlock"]);
            const BigInt to = quantity(params.at(0)["toBlock"]);
            EXPECT_TRUE((from == cursor - 5) || (from == quantity(cutBlock) && to == from)) << from << " " << to;
        }
        EXPECT_EQ(node->count("eth_getLogs"), 10);
    }
}

// A node that adds to its answers a listing's log of a block the book did not ask for (copied from
// a real one, with another id): past the blocks read it moved the cursor there and listed what the
// chain has nowhere, before them it listed it too. A log outside the blocks asked for is refused
// and the book equals the chain.
TEST_F(MarketBookChain, ALogOfABlockNotAskedForIsRefused)
{
    struct Case {
        const char *name;
        std::function<std::int64_t(std::int64_t cursor)> block;
    };
    const Case cases[] = {
        {"past the blocks read", [](std::int64_t cursor) { return cursor + 1000; }},
        {"before the blocks read", [](std::int64_t) { return std::int64_t(1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string market = deployMarket("open");
        list(market, 1, BigInt("1000000000000000"), 3);
        anvil().rpc("anvil_mine", {"0x10"});
        auto book = freshBook(market);
        await(book->refresh());
        ASSERT_EQ(book->error(), std::nullopt);
        ASSERT_NE(book->listing(0), nullptr);

        const Json filter = {{"address", market}, {"fromBlock", "0x0"}, {"topics", {Market::listed().toStdString()}}};
        const Json real = anvil().rpc("eth_getLogs", Json::array({filter}));
        ASSERT_EQ(real.size(), 1U);
        Json forged = real[0];
        forged["topics"][1] = "0x" + std::string(63, '0') + "7";
        forged["logIndex"] = "0x5";
        forged["blockNumber"] = "0x" + QString::number(c.block(book->to()), 16).toStdString();
        node->setAnswerFilter([forged](const Json &request, Json &answer) {
            if (request.value("method", std::string()) == "eth_getLogs" && answer["result"].is_array()
                && request["params"][0]["topics"][0] == Market::listed().toStdString())
                answer["result"].push_back(forged);
        });
        sendOk(1, market, Market::changeCall(0, BigInt("2000000000000000"), 5, true, 7200));
        await(book->refresh());
        node->setAnswerFilter(nullptr);
        ASSERT_EQ(book->error(), std::nullopt);
        EXPECT_EQ(book->listing(7), nullptr);
        expectEqual(*book, onChain(market));
        EXPECT_EQ(book->to(), static_cast<std::int64_t>(quantity(anvil().rpc("eth_blockNumber"))));
        EXPECT_EQ(book->overgeslagen(), 0);
    }
}

// A node that makes up broken logs in every read, each at a block of its own: every place of them
// was kept and read again alone by every refresh, so the list and each refresh's reads grew
// without end. At most kMeesteGaten places are read again; the others are given up and said with
// their blocks, kept across a restart, while every real log is still applied.
TEST_F(MarketBookChain, PlacesThatNeverReadAreReadAgainUpToABoundAndTheRestAreSaid)
{
    const std::string market = deployMarket("open");
    list(market, 1, BigInt("1000000000000000"), 3);
    anvil().rpc("anvil_mine", {"0x40"});
    const int perRead = 40;
    auto making = std::make_shared<bool>(true);
    auto made = std::make_shared<int>(0);
    node->setAnswerFilter([market, making, made, perRead](const Json &request, Json &answer) {
        if (!*making || request.value("method", std::string()) != "eth_getLogs" || !answer["result"].is_array())
            return;
        const Json &filter = request["params"][0];
        if (filter["topics"][0] != Market::listed().toStdString())
            return;
        const std::int64_t from = static_cast<std::int64_t>(quantity(filter["fromBlock"]));
        const std::int64_t to = static_cast<std::int64_t>(quantity(filter["toBlock"]));
        if (from == to)
            return;   // a place read alone: the node has nothing made up there
        for (int i = 0; i < perRead; ++i) {
            const std::int64_t block = from + i % (to - from + 1);
            answer["result"].push_back({{"address", market},
                                        {"topics", {Market::listed().toStdString()}},
                                        {"data", "0x"},
                                        {"blockNumber", "0x" + QString::number(block, 16).toStdString()},
                                        {"logIndex", "0x" + QString::number(1000 + (*made)++, 16).toStdString()}});
        }
    });
    auto book = freshBook(market);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        if (round > 0)
            sendOk(1, market, Market::changeCall(0, BigInt("2000000000000000") + round, 5 - round, true, 7200));
        node->clearRequests();
        await(book->refresh());
        ASSERT_EQ(book->error(), std::nullopt);
        expectEqual(*book, onChain(market));
        // The first refresh reads from block 0; each later one the new blocks and the places kept.
        EXPECT_LE(node->count("eth_getLogs"), 5 * int(MarketBook::kMeesteGaten + 1));
        EXPECT_LE(book->_document().value("gaten", Json::array()).size(), MarketBook::kMeesteGaten);
        ASSERT_TRUE(book->opgegeven());
        EXPECT_LE(book->opgegeven()->van, book->opgegeven()->tot);
        EXPECT_GE(book->overgeslagen(), perRead);
    }
    // The node stops: the places kept are read again and the chain has nothing there; what was
    // given up stays said, also after a restart.
    *making = false;
    await(book->refresh());
    ASSERT_EQ(book->error(), std::nullopt);
    ASSERT_TRUE(book->opgegeven());
    EXPECT_EQ(book->overgeslagen(), book->opgegeven()->logs);
    expectEqual(*book, onChain(market));
    auto again = newBook();
    await(again->load());
    EXPECT_EQ(again->opgegeven(), book->opgegeven());
    EXPECT_EQ(again->_document(), book->_document());
}

TEST_F(MarketBookChain, OnlyOrdersWhosePaidTimeIsUnknownAreAskedForIt)
{
    const std::string market = deployMarket("open");
    const auto all = steps(market);
    const auto orderAtCalls = [this] {
        int n = 0;
        for (const auto &params : node->paramsOf("eth_call"))
            n += QString::fromStdString(params.at(0).value("data", std::string())).startsWith(Market::orderAt()) ? 1 : 0;
        return n;
    };
    auto book = bookAfterTheFirstOrder(all, market);
    node->clearRequests();
    await(book->refresh());
    EXPECT_EQ(orderAtCalls(), 1);
    // Known now: a refresh asks nothing; a new order is asked once; its refund comes with its log.
    node->clearRequests();
    await(book->refresh());
    EXPECT_EQ(orderAtCalls(), 0);
    all[2]();
    all[3]();
    node->clearRequests();
    await(book->refresh());
    EXPECT_EQ(orderAtCalls(), 1);
    all[4]();
    node->clearRequests();
    await(book->refresh());
    EXPECT_EQ(orderAtCalls(), 0);
    expectEqual(*book, onChain(market));
}

TEST_F(MarketBookChain, ActivityCountsThatReachTheTopStayThere)
{
    const std::string market = deployMarket("open");
    auto book = newBook();
    OwnChainStub::Fault top;
    top.result = ("0x" + getalVan(BigInt(INT64_MAX))).toStdString();
    top.times = 2;
    node->inject("eth_call", top);
    EXPECT_EQ(await(book->_drukte(QString::fromStdString(market))), INT64_MAX);
}

TEST_F(MarketBookChain, DiscoveryFindsTheBusiestMarketOfItsFlavourAmongDecoys)
{
    const std::string busy = deployMarket("open");
    const std::string quiet = deployMarket("open");
    const std::string hidden = deployMarket("hidden");
    const std::string withToken = deployMarket("open", "0x00000000000000000000000000000000000000aa");
    const std::string emitter = deployContract(anvil().url(), QStringLiteral("LogEmitter"));
    for (const std::string &m : {busy, withToken})
        list(m, 1, 10, 5), list(m, 1, 10, 5);
    list(quiet, 1, 10, 5);
    const QStringList candidates{QString::fromStdString(emitter),   QString::fromStdString(withToken),
                                 QString::fromStdString(quiet),     QString::fromStdString(hidden),
                                 QString::fromStdString(busy),      who(5)};

    auto open = newBook();
    await(open->discover(candidates));
    EXPECT_EQ(open->contract(), QString::fromStdString(busy));
    EXPECT_EQ(open->tk(), QString());
    EXPECT_EQ(open->probed(), 6);
    EXPECT_EQ(open->failed(), 0);
    EXPECT_FALSE(open->discovering());
    // A known contract is not looked for again.
    node->clearRequests();
    await(open->discover(candidates));
    EXPECT_EQ(node->count("eth_getCode"), 0);

    // The hidden market's book asks through Tor alone: with no way into Tor it asks nothing at
    // all and finds nothing; over the onion it finds its market, and nothing of the search goes
    // anywhere else.
    auto hiddenBook = newBook(MarketBook::kLabelHidden);
    node->clearRequests();
    relay->clearRequests();
    await(hiddenBook->discover(candidates));
    EXPECT_EQ(hiddenBook->contract(), QString());
    EXPECT_EQ(hiddenBook->failed(), 6);
    EXPECT_TRUE(node->requests().empty());
    EXPECT_TRUE(relay->requests().empty());
    SocksTestServer socks;
    const QString onion = QStringLiteral("abcdefghijklmnopqrstuvwxyz234567abcdefghijklmnopqrstuvwx.onion");
    socks.route(onion, node->port());
    node->setKeys({QByteArrayLiteral("device-pass"), QByteArray(stubNodeKey)});
    Config c = Config::current();
    c.socksPort = socks.port();
    config.reset();
    config.emplace(c);
    ApiService::onionAdres = onion;
    ApiService::ketenPas = SecretString(QStringLiteral("device-pass"));
    RouteLog routes(*node, QByteArrayLiteral("device-pass"), relay);
    await(hiddenBook->discover(candidates));
    EXPECT_EQ(hiddenBook->contract(), QString::fromStdString(hidden));
    EXPECT_GT(routes.overTheOnion("eth_getCode"), 0);
    EXPECT_EQ(RouteLog::text(routes.outsideTheOnion()), "(none)");

    // None of its flavour: probed, nothing found, nothing failed (the screen says ABSENT).
    auto none = newBook(QStringLiteral("other"));
    await(none->discover(candidates));
    EXPECT_EQ(none->contract(), QString());
    EXPECT_EQ(none->probed(), 6);
    EXPECT_EQ(none->failed(), 0);
}

TEST_F(MarketBookChain, AFailingCandidateIsCountedWithItsTextCutAt220Characters)
{
    const std::string market = deployMarket("open");
    const QStringList candidates{who(5), QString::fromStdString(market)};
    // The text the service makes of a node's refusal, to measure what the node's message adds.
    node->inject("eth_getCode", OwnChainStub::Fault::rpcError(-32000, "x"));
    auto probe = newBook(QStringLiteral("none"));
    await(probe->discover(candidates));
    EXPECT_EQ(probe->failed(), 1);
    EXPECT_EQ(probe->probed(), 1);
    const QString made = probe->discoverError();
    const qsizetype extra = made.size() - 1;
    ASSERT_TRUE(made.contains(u'x'));

    struct Case {
        qsizetype length;
        qsizetype shown;
        bool cut;
    };
    for (const Case &c : {Case{220, 220, false}, Case{221, 221, true}}) {
        SCOPED_TRACE(c.length);
        node->inject("eth_getCode", OwnChainStub::Fault::rpcError(-32000, std::string(std::size_t(c.length - extra), 'y')));
        auto book = newBook(QStringLiteral("none"));
        await(book->discover(candidates));
        EXPECT_EQ(book->failed(), 1);
        const QString text = book->discoverError();
        EXPECT_EQ(text.size(), c.cut ? 221 : 220);
        EXPECT_EQ(text.endsWith(QStringLiteral("…")), c.cut);
    }

    // A later winner clears the failure and its text.
    node->inject("eth_getCode", OwnChainStub::Fault::rpcError(-32000, "x"));
    auto book = newBook();
    await(book->discover(candidates));
    EXPECT_EQ(book->contract(), QString::fromStdString(market));
    EXPECT_EQ(book->failed(), 0);
    EXPECT_EQ(book->discoverError(), QString());
}

TEST_F(MarketBookChain, ANewGenesisClearsTheBookAndTheNextSyncFindsTheMarketAgain)
{
    const std::string market = deployMarket("open");
    list(market, 1, 10, 2);
    auto book = newBook();
    await(book->load());
    const QString mark = book->keten();
    ASSERT_TRUE(mark.startsWith(QStringLiteral("0x137af:0x")));
    await(book->discover({QString::fromStdString(market)}));
    await(book->refresh());
    ASSERT_EQ(book->listings().size(), 1U);
    ASSERT_TRUE(prefs.contains(book->_key()));

    // No mark to be read: nothing changes.
    node->inject("eth_chainId", OwnChainStub::Fault::rpcError(-32000, "down"));
    EXPECT_FALSE(await(book->controleerKeten()));
    EXPECT_EQ(book->contract(), QString::fromStdString(market));
    EXPECT_FALSE(await(book->controleerKeten()));
    EXPECT_EQ(book->cleared(), std::nullopt);

    // The chain started over: another block 0.
    node->setResult("eth_getBlockByNumber", Json{{"hash", "0x" + std::string(64, 'e')}});
    EXPECT_TRUE(await(book->controleerKeten()));
    EXPECT_EQ(book->cleared(), mark);
    EXPECT_EQ(book->keten(), QStringLiteral("0x137af:0x") + QString(64, u'e'));
    EXPECT_EQ(book->contract(), QString());
    EXPECT_TRUE(book->listings().empty());
    EXPECT_TRUE(book->seen().isEmpty());
    EXPECT_EQ(book->to(), 0);
    EXPECT_FALSE(prefs.contains(book->_key()));

    // The next sync: the check passes, discovery finds the market, the refresh reads it again.
    EXPECT_FALSE(await(book->controleerKeten()));
    await(book->discover({QString::fromStdString(market)}));
    await(book->refresh());
    EXPECT_EQ(book->contract(), QString::fromStdString(market));
    expectEqual(*book, onChain(market));

    // A stored book of the old chain is dropped at load, the old mark kept as the reason.
    node->setResult("eth_getBlockByNumber", std::nullopt);
    auto again = newBook();
    await(again->load());
    EXPECT_EQ(again->cleared(), QStringLiteral("0x137af:0x") + QString(64, u'e'));
    EXPECT_EQ(again->contract(), QString());
    EXPECT_FALSE(prefs.contains(again->_key()));
}

TEST_F(MarketBookChain, AListingPastTheContractsCountThrowsTheBookAway)
{
    const std::string small = deployMarket("open");
    const std::string larger = deployMarket("open");
    list(small, 1, 10, 2);
    list(larger, 1, 10, 2);
    list(larger, 1, 10, 2);
    struct Case {
        const char *name;
        std::string logsOf;
        bool thrownAway;
    };
    const Case cases[] = {
        {"ids below the count", small, false},
        {"an id equal to the count", larger, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto book = newBook();
        book->_zetContract(QString::fromStdString(c.logsOf));
        await(book->refresh());
        book->_zetContract(QString::fromStdString(small));
        EXPECT_EQ(await(book->controleerKeten()), c.thrownAway);
        EXPECT_EQ(book->cleared(), c.thrownAway ? std::optional<QString>(MarketBook::kOnbekend) : std::nullopt);
        EXPECT_EQ(book->contract().isEmpty(), c.thrownAway);
    }
}

TEST_F(MarketBookChain, AStoredContractWithoutCodeGoesOneWhoseCodeCannotBeReadStays)
{
    const std::string market = deployMarket("open");
    // The stored document of a book whose contract is now `contract`.
    const auto store = [&](const QString &contract) {
        auto book = newBook();
        await(book->load());
        book->_zetContract(contract);
        book->_save();
    };

    store(who(5));   // an account without code
    auto gone = newBook();
    await(gone->load());
    EXPECT_EQ(gone->contract(), QString());
    EXPECT_EQ(gone->cleared(), MarketBook::kOnbekend);
    EXPECT_FALSE(prefs.contains(gone->_key()));

    store(QString::fromStdString(market));
    node->inject("eth_getCode", OwnChainStub::Fault::rpcError(-32000, "busy"));
    auto unread = newBook();
    await(unread->load());
    EXPECT_EQ(unread->contract(), QString::fromStdString(market));
    EXPECT_EQ(unread->cleared(), std::nullopt);

    // The chain check: the same two answers.
    node->inject("eth_getCode", OwnChainStub::Fault::rpcError(-32000, "busy"));
    EXPECT_FALSE(await(unread->controleerKeten()));
    EXPECT_EQ(unread->contract(), QString::fromStdString(market));
    unread->_zetContract(who(5));
    EXPECT_TRUE(await(unread->controleerKeten()));
    EXPECT_EQ(unread->contract(), QString());
    EXPECT_EQ(unread->cleared(), MarketBook::kOnbekend);
}

TEST_F(MarketBookChain, StoredDocumentsThatDoNotReadLeaveTheCursorAtZero)
{
    const QString key = newBook()->_key();
    const QString mark = await(api.ketenMerk(Route::ordinary));
    struct Case {
        const char *name;
        QString document;
        std::size_t listings;
    };
    const QString head = QStringLiteral(R"({"contract":"","keten":")") + mark + QStringLiteral(R"(","to":40,)");
    const Case cases[] = {
        {"not JSON", QStringLiteral("{"), 0},
        {"a listing without a stock",
         head + QStringLiteral(R"("listings":[{"id":0,"seller":"0xa","price":"1","stock":1},{"id":1,"price":"1"}]})"), 1},
        {"an order without its listing", head + QStringLiteral(R"("orders":[{"id":0,"b":"0xb","p":"1","at":0}]})"), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prefs.setString(key, c.document);
        auto book = newBook();
        await(book->load());
        EXPECT_EQ(book->to(), 0);
        EXPECT_EQ(book->listings().size(), c.listings);
    }
}

TEST_F(MarketBookChain, TheEvmdLaneReadsNothingFromAChainThatIsNotEvmd)
{
    // The public evmd route leads to the own chain's anvil (chain 79791).
    config.reset();
    Config c = settings();
    c.evmdPublicUrl = relay->url();
    config.emplace(c);
    const std::string market = deployMarket("open");
    auto book = newBook(MarketBook::kLabelOpen, KetenBaan::ruza());
    relay->clearRequests();
    EXPECT_ANY_THROW(await(book->discover({QString::fromStdString(market)})));
    EXPECT_EQ(book->contract(), QString());
    EXPECT_EQ(book->probed(), 0);
    EXPECT_FALSE(book->discovering());
    for (const std::string &method : relay->methods())
        EXPECT_EQ(method, "eth_chainId");
    EXPECT_EQ(relay->count("eth_getCode"), 0);
    EXPECT_EQ(relay->count("eth_call"), 0);
}

} // namespace

// The activity list from the own node's "qm_history" (the node stub): answers of every shape,
// failures, reloads of the same address and of another, and answers that arrive late.

#include "calls_fixture.h"

#include "wallet/activity.h"

#include "wait.h"

#include <QSignalSpy>

using namespace qm;
using namespace qm::test;

namespace {

const QString kAlice = QStringLiteral("0x00000000000000000000000000000000000a11ce");
const QString kBob = QStringLiteral("0x0000000000000000000000000000000000000b0b");

Json record(const char *hash, const char *value)
{
    return Json{{"hash", hash}, {"kind", "coin"}, {"value", value}, {"direction", "in"}, {"success", true}};
}

class ActivityPeer : public OwnChainCalls {};

TEST_F(ActivityPeer, LoadsTheHistoryOfAnAddress)
{
    node->setHistory(Json::array({record("0x1", "0x1"), record("0x2", "0x2"),
                                  Json{{"kind", "deploy"}, {"blockNumber", "0x1f"}, {"direction", "out"}}}));
    Activity activity(api);
    QSignalSpy spy(&activity, &Activity::changed);
    await(activity.load(kAlice));
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(activity.busy());
    EXPECT_FALSE(activity.error());
    EXPECT_EQ(activity.address(), kAlice);
    ASSERT_EQ(activity.entries().size(), 3u);
    EXPECT_EQ(activity.entries()[0].value, 1);
    EXPECT_EQ(activity.entries()[1].value, 2);
    EXPECT_EQ(activity.entries()[2].kind, EntryKind::deploy);
    EXPECT_EQ(activity.entries()[2].block, 31);
    EXPECT_TRUE(activity.entries()[2].outgoing);
    // The node was asked for 50 records of that address.
    const auto params = node->paramsOf("qm_history");
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0], Json::array({kAlice.toStdString(), 50}));
}

TEST_F(ActivityPeer, AnswersOfOtherShapes)
{
    struct Case {
        const char *name;
        Json history;
        std::size_t entries;
    };
    const std::vector<Case> cases = {
        {"an object", Json{{"records", Json::array()}}, 0},
        {"a text", Json("nothing"), 0},
        {"null", Json(), 0},
        {"an empty list", Json::array(), 0},
        {"elements that are no records", Json::array({1, "two", Json::array(), record("0x3", "0x3"), nullptr}), 1},
    };
    for (const Case &c : cases) {
        // A null answer goes on to the relay, which then stays the route: start each case afresh.
        ApiService::resetProcessState();
        node->setHistory(c.history);
        Activity activity(api);
        await(activity.load(kAlice));
        EXPECT_FALSE(activity.error()) << c.name;
        EXPECT_EQ(activity.entries().size(), c.entries) << c.name;
    }
}

TEST_F(ActivityPeer, AFailureKeepsTheEntriesAndShowsItsText)
{
    node->setHistory(Json::array({record("0x1", "0x1")}));
    Activity activity(api);
    await(activity.load(kAlice));
    ASSERT_EQ(activity.entries().size(), 1u);

    node->inject("qm_history", OwnChainStub::Fault::rpcError(-32000, "history index offline"));
    relay->inject("qm_history", OwnChainStub::Fault::rpcError(-32000, "history index offline"));
    await(activity.load(kAlice));
    ASSERT_TRUE(activity.error());
    EXPECT_TRUE(activity.error()->contains(QStringLiteral("history index offline"))) << activity.error()->toStdString();
    EXPECT_FALSE(activity.error()->startsWith(QStringLiteral("Exception: ")));
    EXPECT_EQ(activity.entries().size(), 1u);
    EXPECT_FALSE(activity.busy());

    // The next good load clears the error.
    await(activity.load(kAlice));
    EXPECT_FALSE(activity.error());
}

TEST_F(ActivityPeer, ReloadingTheSameAddressKeepsItsEntriesVisible)
{
    node->setHistory(Json::array({record("0x1", "0x1"), record("0x2", "0x2")}));
    Activity activity(api);
    await(activity.load(kAlice));

    node->setHistory(Json::array({record("0x3", "0x3")}));
    node->inject("qm_history", OwnChainStub::Fault::held());
    const int asked = node->count("qm_history");
    auto running = activity.load(kAlice);
    EXPECT_TRUE(activity.busy());
    EXPECT_EQ(activity.entries().size(), 2u);
    // The list stays while the node has the read and has not answered.
    WAIT_FOR(node->count("qm_history") == asked + 1, 30000);
    EXPECT_TRUE(activity.busy());
    EXPECT_EQ(activity.entries().size(), 2u);
    node->releaseHeld();
    await(std::move(running));
    EXPECT_FALSE(activity.busy());
    ASSERT_EQ(activity.entries().size(), 1u);
    EXPECT_EQ(activity.entries()[0].value, 3);
}

TEST_F(ActivityPeer, AnotherAddressEmptiesTheEntriesFirst)
{
    node->setHistory(Json::array({record("0x1", "0x1")}));
    Activity activity(api);
    await(activity.load(kAlice));

    node->inject("qm_history", OwnChainStub::Fault::held());
    const int asked = node->count("qm_history");
    auto running = activity.load(kBob);
    EXPECT_TRUE(activity.entries().empty());
    EXPECT_EQ(activity.address(), kBob);
    WAIT_FOR(node->count("qm_history") == asked + 1, 30000);
    EXPECT_TRUE(activity.entries().empty());
    node->releaseHeld();
    await(std::move(running));
    EXPECT_EQ(activity.entries().size(), 1u);
}

TEST_F(ActivityPeer, NoAddressOrClearEmptiesTheList)
{
    node->setHistory(Json::array({record("0x1", "0x1")}));
    Activity activity(api);
    await(activity.load(kAlice));
    QSignalSpy spy(&activity, &Activity::changed);
    await(activity.load(std::nullopt));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(activity.entries().empty());
    EXPECT_FALSE(activity.address());

    await(activity.load(kAlice));
    activity.clear();
    EXPECT_TRUE(activity.entries().empty());
    EXPECT_FALSE(activity.address());
    EXPECT_FALSE(activity.error());
}

TEST_F(ActivityPeer, AnAnswerThatArrivesAfterANewerLoadIsDropped)
{
    // Alice's answer is held back; Bob's load starts meanwhile and answers first.
    node->setHistory(Json::array({record("0x1", "0x1")}));
    OwnChainStub::Fault heldAlice = OwnChainStub::Fault::held();
    heldAlice.result = Json::array({record("0x7", "0x7"), record("0x8", "0x8")});
    node->inject("qm_history", heldAlice);
    Activity activity(api);
    const int asked = node->count("qm_history");
    auto alice = activity.load(kAlice);
    // Alice's read has reached the node (and taken the held answer) before Bob's goes out.
    WAIT_FOR(node->count("qm_history") == asked + 1, 30000);
    auto bob = activity.load(kBob);
    await(std::move(bob));
    EXPECT_TRUE(activity.busy());
    EXPECT_EQ(activity.entries().size(), 1u);
    node->releaseHeld();
    await(std::move(alice));
    EXPECT_FALSE(activity.busy());
    EXPECT_EQ(activity.address(), kBob);
    // Still Bob's one entry, not Alice's late answer.
    ASSERT_EQ(activity.entries().size(), 1u);

    // A clear while a load runs: the late answer does not bring the list back.
    node->inject("qm_history", OwnChainStub::Fault::held());
    const int before = node->count("qm_history");
    auto late = activity.load(kAlice);
    activity.clear();
    WAIT_FOR(node->count("qm_history") == before + 1, 30000);
    node->releaseHeld();
    await(std::move(late));
    EXPECT_TRUE(activity.entries().empty());
    EXPECT_FALSE(activity.address());
    EXPECT_FALSE(activity.busy());
}

} // namespace

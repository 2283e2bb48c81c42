// The chain screen fed by a real chain feed that polls the own-chain node stub on loopback: the
// loading waveform, fresh data on every chip, the lost-contact line, the unreachable chain, chip
// taps, and the keyed cross-fade (a new height fades, an unchanged poll updates in place).
// Polls are driven by hand; screenshots go to the screenshot folder.

#include "../widgets/qml_scene.h"

#include "app/chain_feed.h"
#include "chain_panels.h"
#include "chain_screen_model.h"
#include "config/config.h"
#include "crypto/qm_address.h"
#include "platform/clock.h"

#include "await.h"
#include "http_test_server.h"
#include "loopback_config.h"
#include "own_chain_stub.h"
#include "wait.h"

#include <QSignalSpy>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::closedLoopbackConfig;
using test::closedPort;
using test::OwnChainStub;
using test::QmlScene;

// 2026-03-14 09:05:03 local time.
const QDateTime kNow(QDate(2026, 3, 14), QTime(9, 5, 3));

OwnChainStub::Options stubOptions()
{
    OwnChainStub::Options options;
    options.anvilChainId = std::nullopt;
    options.keys = {};
    return options;
}

// Builds the "nodes" object of a health answer, keyed by validator name. The count must stay
// within 0 to 5, the length of the name table. The index also supplies the fortieth hex digit of
// each address, so validator 0 ends in 9760. With sameHash false each node reports its own hash,
// 0x5f20, 0x5f21 and so on, which is how a test stages a disagreement.
nlohmann::json validators(int count, bool sameHash = true)
{
    const char *names[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
    nlohmann::json nodes = nlohmann::json::object();
    for (int i = 0; i < count; ++i) {
        nodes[names[i]] = {{"online", true},
                           {"validator", "0x71c7656ec7ab88b098defb751b7401b5f6d8976" + std::to_string(i)},
                           {"height", 48213},
                           {"hash", sameHash ? "0x5f2a" : "0x5f2" + std::to_string(i)}};
    }
    return nodes;
}

// The node stub holds the answers, the config override points the client at the stub's port, the
// feed polls through it, and the screen shows the feed. Tests change the stub first and then poll,
// since the screen learns nothing until a poll has run. Losing the node is staged by destroying
// the stub while the config still names its port.
class ChainScreenPeers : public ::testing::Test {
protected:
    ChainScreenPeers()
    {
        // The service keeps state for the whole process, so it is reset on the way in and again on
        // the way out. Otherwise one test's result could depend on which test ran before it.
        ApiService::resetProcessState();
        node = std::make_unique<OwnChainStub>(stubOptions());
        fill(48213);
        useNode(node.get());
    }
    ~ChainScreenPeers() override
    {
        // The screen holds the feed as a plain pointer, so the scene has to go before the feed
        // does.
        scene.reset();
        feed.reset();
        ApiService::resetProcessState();
    }

    // A busy chain at `height`: three validators in agreement, 8 blocks, five accounts.
    void fill(std::int64_t height)
    {
        // Seconds from the fixed clock, not from the machine. The tip is stamped 4 seconds
        // earlier, so the screen says "4s ago" however long the test takes.
        const std::int64_t now = clock.nowMs() / 1000;
        node->setStatus({{"chainId", 79791},
                         {"height", height},
                         {"latestHash", "0x9b1d7e3c52a0f6e4d8c3b2a1908f7e6d5c4b3a2910f8e7d6c5b4a39281706f5e"},
                         {"stateRoot", "0x5f2a9c01e4d3b2a1908f7e6d5c4b3a2910f8e7d6c5b4a39281706f5e4da0b1c2"},
                         {"latestTimestamp", now - 4},
                         {"totalGasUsed", 12345678},
                         {"totalTransactions", 5321},
                         {"pending", 2}});
        // Balances are hex counts of the smallest unit, 18 decimals: 0x14d1120d7b160000 is 1.5
        // units and 0x3635c9adc5dea00000 is 1000. The two entries with a codeSize are the
        // contracts. The last balance is markup instead of a number, and the accounts test expects
        // it to appear as 0.0000.
        node->setAccounts(nlohmann::json::array({
            {{"address", "0x1f9090aae28b8a3dceadf281b0f12828e676c326"}, {"balance", "0x14d1120d7b160000"}},
            {{"address", "0x5fbdb2315678afecb367f032d93f642f64180aa3"}, {"codeSize", 1480}, {"storageSlots", 6},
             {"balance", "0x0"}},
            {{"address", "0xe7f1725e7734ce288f8367e1bb143e90bb3f0512"}, {"codeSize", 120}, {"storageSlots", 1},
             {"balance", "0x0"}},
            {{"address", "0x70997970c51812dc3a010c7d01b50e0d17dc79c8"}, {"balance", "0x3635c9adc5dea00000"}},
            {{"address", "0x3c44cdddb6a900fa2b585dd299e03d12fa4293bc"}, {"balance", "<b>0x1</b>"}},
        }));
        // Every block request gets a block; the batch filter numbers them down from the top.
        node->setResult("eth_getBlockByNumber", nlohmann::json{{"number", "0x0"}});
        // The height is captured by value because the filter runs during later polls, long after
        // fill has returned.
        node->setBatchFilter([height](nlohmann::json &answers) {
            // Answer 0 is left as it came; blocks start at answer 1. For height 48213 answer 1
            // becomes block 48213 and answer 8 becomes block 48206. The loop follows the size of
            // the batch, so the caller decides how many blocks there are.
            for (std::size_t i = 1; i < answers.size(); ++i) {
                const std::int64_t n = height - static_cast<std::int64_t>(i) + 1;
                // Every third block is empty, so one list shows both kinds of row. 48213 divides
                // by 3 and is empty, while 48212 carries three transactions.
                const bool empty = n % 3 == 0;
                // Room for "0x", four groups of 16 hex digits and the closing zero: 2 + 64 + 1 =
                // 67.
                char hash[67];
                // Unsigned arithmetic wraps by definition, so the product is the same on every
                // run. The factor is odd, so different block numbers give different hashes.
                const auto mix = static_cast<unsigned long long>(n) * 0x9e3779b97f4a7c15ULL;
                std::snprintf(hash, sizeof hash, "0x%016llx%016llx%016llx%016llx", mix, mix ^ 0x5bd1e995ULL, ~mix, mix >> 7);
                // Gas of a full block is 63000 plus 1000 times the remainder of its number by 7.
                // For 48212 the remainder is 3, which gives 66000 and is shown as 66.0k.
                answers[i]["result"] = {
                    {"number", "0x" + QString::number(n, 16).toStdString()},
                    {"hash", hash},
                    {"transactions", empty ? nlohmann::json::array() : nlohmann::json::array({"0x1", "0x2", "0x3"})},
                    {"gasUsed", empty ? "0x0" : "0x" + QString::number(21000 * 3 + n % 7 * 1000, 16).toStdString()}};
            }
        });
        // Each fill also puts health back to three agreeing validators, undoing an earlier
        // setHealth.
        setHealth(3);
    }

    // Replaces the whole health answer. Total and online both take the count, so a validator that
    // is known but offline, as in "2/3", needs an answer written by hand.
    void setHealth(int count, bool sameHash = true, nlohmann::json findings = nlohmann::json::array(), bool ok = true)
    {
        node->setHealth(nlohmann::json{
            {"ok", ok}, {"total", count}, {"online", count}, {"nodes", validators(count, sameHash)}, {"findings", findings}});
    }

    // Starts from a config aimed at the closed port and redirects only the node and health ports
    // when a stub is given. With nullptr nothing is redirected, which is the unreachable chain.
    void useNode(OwnChainStub *stub)
    {
        Config c = closedLoopbackConfig(closed);
        if (stub) {
            c.nodePort = stub->port();
            c.healthPort = stub->port();
        }
        // The old override is destroyed before the next is built, so the fixture never has two of
        // them alive at once.
        config.reset();
        config.emplace(c);
    }

    // One poll, and the cross-fade it may start run to its end.
    void poll()
    {
        test::await(feed->_poll());
        settle();
    }

    // While a fade runs, the old body is still in the tree beside the new one, and a lookup by
    // name could land in either. Waiting for the leaving body to go makes the later text checks
    // refer to the current panel.
    void settle()
    {
        WAIT_FOR(!scene->find(QStringLiteral("chainBodyLeaving")), 5000);
        scene->settle();
    }

    // The screen, showing `feed`.
    void load()
    {
        ASSERT_TRUE(scene->load(R"(
            HudBackground {
                anchors.fill: parent
                animated: false
                ChainScreen { anchors.fill: parent; followRoot: false }
            }
        )"));
        // Passed without ownership: the fixture keeps the feed and must outlast the screen with
        // it. The property can be set only after the load, when the screen exists.
        screen()->setProperty("feed", QVariant::fromValue<QObject *>(feed.get()));
        settle();
    }

    QQuickItem *screen() const { return scene->find(QStringLiteral("chainScreen")); }
    // Valid only after load(), because the model belongs to the screen and is read from its
    // property on each call. The cast gives null if the property holds another type.
    ChainScreenModel *model() const { return qobject_cast<ChainScreenModel *>(screen()->property("model").value<QObject *>()); }
    QQuickItem *current() const { return screen()->property("currentBody").value<QQuickItem *>(); }
    QString text(const char *name) const { return scene->text(QString::fromLatin1(name)); }

    // Clicks the middle of the chip through the window, so the event takes the same path as a
    // user's click, hit testing included. The ASSERT ends only this helper when the chip is not
    // found, not the calling test.
    void tapChip(int index)
    {
        QQuickItem *chip = scene->find(QStringLiteral("chainChip%1").arg(index));
        ASSERT_NE(chip, nullptr);
        const QPoint at = chip->mapToScene(QPointF(chip->width() / 2, chip->height() / 2)).toPoint();
        QTest::mouseClick(scene->window(), Qt::LeftButton, {}, at);
        // Let the old body fade out, so the picture shows one panel.
        settle();
    }

    // Declaration order matters here. The clock exists before its override, and both come before
    // the service and the feed, so those are built under the fixed time. Destruction runs the
    // other way round.
    FixedClock clock{kNow};
    Clock::Override clockOverride{clock};
    quint16 closed = closedPort();
    std::unique_ptr<OwnChainStub> node;
    std::optional<Config::Override> config;
    std::shared_ptr<ApiService> api = std::make_shared<ApiService>(QStringLiteral("127.0.0.1"));
    // An hour between polls is far longer than a test, so only the polls a test asks for take
    // place.
    std::unique_ptr<ChainFeed> feed = std::make_unique<ChainFeed>(api, 1h);
    std::unique_ptr<QmlScene> scene = std::make_unique<QmlScene>();
};

TEST_F(ChainScreenPeers, LoadingShowsTheWaveform)
{
    load();
    EXPECT_EQ(model()->selected(), 0);
    // The key is the selected chip, the height and whether the last poll succeeded. Before the
    // first poll that is chip 0, height 0 and false.
    EXPECT_EQ(model()->key(), QStringLiteral("0-0-false"));
    EXPECT_TRUE(scene->shows(QStringLiteral("chainFrameWaveform")));
    EXPECT_FALSE(scene->shows(QStringLiteral("chainFrameOffline")));
    EXPECT_FALSE(scene->shows(QStringLiteral("consensusHero")));
    EXPECT_EQ(text("chainChip0Text"), QStringLiteral("CONSENSUS"));
    EXPECT_EQ(text("chainChip3Text"), QStringLiteral("ACCOUNTS"));
    scene->screenshot(QStringLiteral("chain_screen_loading"));
}

TEST_F(ChainScreenPeers, FreshDataOnEveryChip)
{
    load();
    poll();
    ASSERT_TRUE(feed->ok());
    EXPECT_EQ(model()->key(), QStringLiteral("0-48213-true"));
    EXPECT_FALSE(scene->shows(QStringLiteral("chainFrameWaveform")));
    EXPECT_FALSE(scene->shows(QStringLiteral("chainStaleNotice")));

    // CONSENSUS
    EXPECT_EQ(text("consensusHeroTitle"), QStringLiteral("CONSENSUS"));
    EXPECT_EQ(text("consensusHeroSubtitle"), QStringLiteral("chain id 79791 \u00b7 local"));
    EXPECT_EQ(text("consensusHeroBadgeText"), QStringLiteral("LIVE"));
    EXPECT_EQ(text("consensusHeroKpi0Caption"), QStringLiteral("VALIDATORS"));
    EXPECT_EQ(text("consensusHeroKpi0Value"), QStringLiteral("3/3"));
    EXPECT_EQ(text("consensusHeroKpi1Value"), QStringLiteral("48213"));
    EXPECT_EQ(text("consensusHeroKpi2Value"), QStringLiteral("YES"));
    EXPECT_EQ(text("consensusValidatorsLabelText"), QStringLiteral("THE VALIDATORS"));
    EXPECT_EQ(text("validator0Name"), QStringLiteral("ALPHA"));
    EXPECT_EQ(text("validator2Name"), QStringLiteral("GAMMA"));
    EXPECT_EQ(text("validator0Id"), QStringLiteral("0x71c765\u20269760"));
    EXPECT_EQ(text("validator1End"), QStringLiteral("#48213"));
    EXPECT_EQ(text("consensusNoteLabelText"), QStringLiteral("WHAT THIS IS AND IS NOT"));
    EXPECT_TRUE(text("consensusNote").startsWith(QStringLiteral("3 validator(s): this covers failure")));
    // With three validators the note is drawn see-through; with four it turns to a solid green,
    // which FindingsAndAgreement checks.
    EXPECT_EQ(scene->find(QStringLiteral("consensusNote"))->property("color").value<QColor>().alphaF() < 1, true);
    scene->screenshot(QStringLiteral("chain_screen_consensus"));

    // NETWORK
    tapChip(1);
    EXPECT_EQ(model()->selected(), 1);
    EXPECT_EQ(model()->key(), QStringLiteral("1-48213-true"));
    EXPECT_EQ(text("healthHeroTitle"), QStringLiteral("NETWORK"));
    EXPECT_EQ(text("healthHeroSubtitle"), QStringLiteral("no findings"));
    EXPECT_EQ(text("healthHeroBadgeText"), QStringLiteral("HEALTHY"));
    EXPECT_EQ(scene->find(QStringLiteral("healthHeroIcon"))->property("name").toString(), QStringLiteral("verified"));
    EXPECT_EQ(text("healthAllClear"), QStringLiteral("All validators reachable, same blocks, no split, the chain is moving."));
    EXPECT_EQ(text("healthChecksLabelText"), QStringLiteral("CHECKS"));
    EXPECT_EQ(text("check0Label"), QStringLiteral("LAST BLOCK"));
    EXPECT_EQ(text("check0Value"), QStringLiteral("4s ago"));
    // Hashes keep their first 10 and last 6 characters, while the validator addresses above keep 8
    // and 4.
    EXPECT_EQ(text("check1Value"), QStringLiteral("0x5f2a9c01\u2026a0b1c2"));
    EXPECT_EQ(text("check2Label"), QStringLiteral("TIP"));
    EXPECT_EQ(text("check2Value"), QStringLiteral("0x9b1d7e3c\u2026706f5e"));
    scene->screenshot(QStringLiteral("chain_screen_network"));

    // BLOCKS
    tapChip(2);
    EXPECT_EQ(model()->key(), QStringLiteral("2-48213-true"));
    EXPECT_EQ(text("blocksHeroTitle"), QStringLiteral("BLOCKS"));
    EXPECT_EQ(text("blocksHeroSubtitle"), QStringLiteral("block 4s ago \u00b7 local"));
    EXPECT_EQ(text("blocksHeroKpi0Value"), QStringLiteral("48213"));
    EXPECT_EQ(text("blocksHeroKpi1Value"), QStringLiteral("5321"));
    EXPECT_EQ(text("blocksHeroKpi2Caption"), QStringLiteral("GAS"));
    // 12345678 gas in total, cut to one decimal of a million.
    EXPECT_EQ(text("blocksHeroKpi2Value"), QStringLiteral("12.3M"));
    EXPECT_EQ(text("blocksLabelText"), QStringLiteral("LATEST BLOCKS"));
    EXPECT_FALSE(scene->shows(QStringLiteral("blocksEmpty")));
    EXPECT_EQ(text("block0Number"), QStringLiteral("#48213"));
    EXPECT_EQ(text("block0Tx"), QStringLiteral("empty"));
    EXPECT_EQ(text("block0Gas"), QStringLiteral("\u2014"));
    EXPECT_EQ(text("block1Number"), QStringLiteral("#48212"));
    EXPECT_EQ(text("block1Tx"), QStringLiteral("3 tx"));
    EXPECT_EQ(text("block1Gas"), QStringLiteral("66.0k"));
    EXPECT_EQ(text("block7Number"), QStringLiteral("#48206"));
    // Numbering starts at 0, so rows 0 to 7 are the eight blocks 48213 down to 48206 and there is
    // no ninth.
    EXPECT_EQ(scene->find(QStringLiteral("block8")), nullptr);
    scene->screenshot(QStringLiteral("chain_screen_blocks"));

    // ACCOUNTS
    tapChip(3);
    EXPECT_EQ(text("accountsHeroTitle"), QStringLiteral("ACCOUNTS"));
    EXPECT_EQ(text("accountsHeroSubtitle"), QStringLiteral("everything the chain knows"));
    EXPECT_EQ(scene->find(QStringLiteral("accountsHero"))->property("trailing").value<QObject *>(), nullptr);
    EXPECT_EQ(text("accountsHeroKpi0Value"), QStringLiteral("5"));
    EXPECT_EQ(text("accountsHeroKpi1Value"), QStringLiteral("2"));
    EXPECT_EQ(text("accountsHeroKpi2Value"), QStringLiteral("2"));
    EXPECT_EQ(text("accountsLabelText"), QStringLiteral("BALANCES"));
    EXPECT_EQ(text("account0Balance"), QStringLiteral("1.5000"));
    EXPECT_EQ(text("account0Unit"), QStringLiteral("QUEN"));
    EXPECT_EQ(scene->find(QStringLiteral("account0Icon"))->property("name").toString(), QStringLiteral("person"));
    EXPECT_EQ(scene->find(QStringLiteral("account1Icon"))->property("name").toString(), QStringLiteral("document"));
    EXPECT_EQ(text("account1Code"), QStringLiteral("1480 B \u00b7 6 slots"));
    EXPECT_EQ(text("account2Code"), QStringLiteral("120 B \u00b7 1 slot"));
    EXPECT_EQ(text("account3Balance"), QStringLiteral("1000.0000"));
    EXPECT_EQ(text("account4Balance"), QStringLiteral("0.0000"));
    EXPECT_EQ(text("account0Address"), shortAddress(QStringLiteral("0x1f9090aae28b8a3dceadf281b0f12828e676c326")));
    scene->screenshot(QStringLiteral("chain_screen_accounts"));
}

TEST_F(ChainScreenPeers, ChipTapsSelectTheirPanel)
{
    load();
    poll();
    // The spies start after the first poll, so the body change that poll causes is not counted.
    QSignalSpy clicks(model(), &ChainScreenModel::selectionClick);
    QSignalSpy bodies(model(), &ChainScreenModel::bodyChanged);
    const char *panels[] = {"consensusPanel", "healthPanel", "blocksPanel", "accountsPanel"};
    // The order starts away from chip 0, which is selected at first, and never repeats a chip, so
    // each of the four taps is a real change. It ends on chip 1, the one tapped again below.
    for (int index : {2, 0, 3, 1}) {
        tapChip(index);
        EXPECT_EQ(model()->selected(), index);
        for (int other = 0; other < 4; ++other)
            EXPECT_EQ(scene->shows(QString::fromLatin1(panels[other])), other == index) << index << other;
        EXPECT_EQ(scene->find(QStringLiteral("chainChip%1Text").arg(index))->property("color").value<QColor>(),
                  QColor::fromRgba(0xFF9D5BFF));
    }
    EXPECT_EQ(clicks.size(), 4);
    EXPECT_EQ(bodies.size(), 4);

    // The chip already selected: a click, and nothing else.
    QQuickItem *before = current();
    tapChip(1);
    EXPECT_EQ(clicks.size(), 5);
    EXPECT_EQ(bodies.size(), 4);
    EXPECT_EQ(current(), before);
    EXPECT_NEAR(scene->find(QStringLiteral("chainChip0Text"))->property("color").value<QColor>().alphaF(), 0.38, 0.01);
}

TEST_F(ChainScreenPeers, NewHeightCrossFadesUnchangedPollUpdatesInPlace)
{
    load();
    poll();
    QQuickItem *first = current();
    ASSERT_NE(first, nullptr);
    // Loading and the first poll may already have caused fades, so the counts below are relative
    // to this one.
    const int fades = model()->fades();

    // Same height, same reachability: the same body takes the new figures.
    node->setHealth(nlohmann::json{{"ok", true}, {"total", 3}, {"online", 2}, {"nodes", validators(3)}});
    poll();
    EXPECT_EQ(model()->fades(), fades);
    EXPECT_EQ(current(), first);
    EXPECT_EQ(scene->find(QStringLiteral("chainBodyLeaving")), nullptr);
    EXPECT_EQ(text("consensusHeroKpi0Value"), QStringLiteral("2/3"));

    // A new block: a new body fades in over the old one, which keeps its picture and then goes.
    fill(48214);
    // Awaits the feed directly instead of calling poll(), which would wait for the fade to end and
    // leave no half-faded body to look at.
    test::await(feed->_poll());
    EXPECT_EQ(model()->key(), QStringLiteral("0-48214-true"));
    EXPECT_EQ(model()->fades(), fades + 1);
    QQuickItem *second = current();
    ASSERT_NE(second, first);
    QQuickItem *leaving = scene->find(QStringLiteral("chainBodyLeaving"));
    ASSERT_EQ(leaving, first);
    // The leaving body carries its own copy of what it showed, still under the old key, so the new
    // height does not reach it.
    EXPECT_EQ(leaving->property("body").toMap()[QStringLiteral("key")].toString(), QStringLiteral("0-48213-true"));
    EXPECT_LT(second->opacity(), 1.0);
    // Neither first nor leaving is used after this wait, since the item they point to has left the
    // tree.
    WAIT_FOR(!scene->find(QStringLiteral("chainBodyLeaving")), 5000);
    WAIT_FOR_EQ(second->opacity(), 1.0, 5000);
    EXPECT_EQ(text("consensusHeroKpi1Value"), QStringLiteral("48214"));

    // The node lost: the key ends in false, a fade again.
    node.reset();
    test::await(feed->_poll());
    // The height stays at 48214 because a failed poll keeps the last good figures; only the
    // success part of the key flips.
    EXPECT_EQ(model()->key(), QStringLiteral("0-48214-false"));
    EXPECT_EQ(model()->fades(), fades + 2);
}

// A poll that keeps the panel gives its header a new view: the three figures stay where they are.
TEST_F(ChainScreenPeers, TheFiguresStayPutOverTenUpdates)
{
    load();
    poll();
    const struct {
        int chip;
        const char *hero;
    } panels[] = {{0, "consensusHero"}, {2, "blocksHero"}, {3, "accountsHero"}};
    for (const auto &panel : panels) {
        SCOPED_TRACE(panel.hero);
        tapChip(panel.chip);
        QQuickItem *body = current();
        QQuickItem *hero = scene->find(QString::fromLatin1(panel.hero));
        ASSERT_NE(hero, nullptr);
        // Positions are taken relative to the hero, so movement of the panel as a whole does not
        // count. A missing figure is recorded as (-1, -1), which shows up as a difference instead
        // of a null access.
        const auto places = [&] {
            std::vector<std::pair<double, double>> at;
            for (int i = 0; i < 3; ++i) {
                QQuickItem *kpi = scene->find(QStringLiteral("%1Kpi%2").arg(QLatin1String(panel.hero)).arg(i));
                const QPointF p = kpi ? kpi->mapToItem(hero, QPointF(0, 0)) : QPointF(-1, -1);
                // To a hundredth: the panel windows' pictures leave noise in the last bits.
                at.emplace_back(std::round(p.x() * 100) / 100, std::round(p.y() * 100) / 100);
            }
            return at;
        };
        const auto before = places();
        // Guards the baseline: the first figure must exist and lie inside the hero from top to
        // bottom. Without this, ten equal but wrong layouts would pass.
        EXPECT_GT(before[0].second, 0);
        EXPECT_LT(before[0].second + scene->find(QStringLiteral("%1Kpi0").arg(QLatin1String(panel.hero)))->height(),
                  hero->height());
        for (int update = 0; update < 10; ++update) {
            // Alternates 2, 3, 2, 3, so every poll brings different figures. The tenth update ends
            // on 3, and the next panel starts from the same state as this one did.
            setHealth(update % 2 ? 3 : 2);
            poll();
            // Must be an ASSERT: hero belongs to this body, and if the body had been replaced,
            // places() would measure against an item on its way out.
            ASSERT_EQ(current(), body) << update;
            EXPECT_EQ(places(), before) << update;
        }
    }
    scene->screenshot(QStringLiteral("chain_screen_accounts_after_updates"));
}

TEST_F(ChainScreenPeers, StaleShowsTheLastGoodPollUnderTheLostContactLine)
{
    load();
    tapChip(2);
    poll();
    node.reset();
    // Moved on after the good poll and before the failing one. The notice therefore keeps
    // 09:05:03, the time of the success, while the age of the block grows from 4 to 4 + 9 = 13
    // seconds.
    clock.advance(9s);
    poll();
    ASSERT_FALSE(feed->ok());
    EXPECT_TRUE(scene->shows(QStringLiteral("chainStaleNotice")));
    EXPECT_EQ(text("chainStaleNotice"), QStringLiteral("Lost contact. This is the last successful poll, at 09:05:03."));
    EXPECT_EQ(text("blocksHeroBadgeText"), QStringLiteral("OFFLINE"));
    EXPECT_EQ(text("blocksHeroKpi0Value"), QStringLiteral("48213"));
    EXPECT_EQ(text("block0Number"), QStringLiteral("#48213"));
    EXPECT_EQ(text("blocksHeroSubtitle"), QStringLiteral("block 13s ago \u00b7 local"));
    scene->screenshot(QStringLiteral("chain_screen_stale"));

    tapChip(0);
    EXPECT_EQ(text("consensusHeroBadgeText"), QStringLiteral("OFFLINE"));
    EXPECT_EQ(text("consensusHeroKpi2Value"), QStringLiteral("NO")); // never healthy while not ok
}

TEST_F(ChainScreenPeers, OfflineWhenNoPollEverSucceeded)
{
    node.reset();
    useNode(nullptr);
    load();
    poll();
    // The same key as before the first poll. The key alone does not tell loading from offline; a
    // finished but failed poll is what replaces the waveform with the offline frame.
    EXPECT_EQ(model()->key(), QStringLiteral("0-0-false"));
    const char *chips[] = {"consensus", "network", "blocks", "accounts"};
    for (int index = 0; index < 4; ++index) {
        tapChip(index);
        EXPECT_TRUE(scene->shows(QStringLiteral("chainFrameOffline"))) << index;
        EXPECT_EQ(text("chainOfflineHeroTitle"), QStringLiteral("QUEN MARK"));
        EXPECT_EQ(text("chainOfflineHeroSubtitle"), QStringLiteral("the chain is unreachable"));
        EXPECT_EQ(text("chainOfflineBadgeText"), QStringLiteral("OFFLINE"));
        EXPECT_EQ(text("chainOfflineLine"), QStringLiteral("Not directly and not through the VPS. Is the node still running?"));
        EXPECT_EQ(text("chainOfflineError"), feed->error());
        EXPECT_FALSE(feed->error().isEmpty());
        // The lost-contact line needs an earlier good poll to refer to, and here there was none.
        EXPECT_FALSE(scene->shows(QStringLiteral("chainStaleNotice")));
        scene->screenshot(QStringLiteral("chain_screen_offline_%1").arg(QLatin1String(chips[index])));
    }
}

TEST_F(ChainScreenPeers, FindingsAndAgreement)
{
    load();
    tapChip(1);
    // One finding of each shape: level "error", which is shown as SERIOUS in red; no level at all,
    // which falls back to ATTENTION in amber; and one without a "why".
    const auto findings = nlohmann::json::array({
        {{"level", "error"}, {"what", "<b>split</b> at 48210"}, {"why", "beta reports another block hash"}},
        {{"what", "gamma is 2 blocks behind"}, {"why", "it may be catching up"}},
        {{"level", "warn"}, {"what", "slow answers"}},
    });
    setHealth(3, false, findings, false);
    poll();
    EXPECT_EQ(text("healthHeroSubtitle"), QStringLiteral("3 findings"));
    EXPECT_EQ(text("healthHeroBadgeText"), QStringLiteral("ATTENTION"));
    EXPECT_EQ(scene->find(QStringLiteral("healthHeroIcon"))->property("name").toString(), QStringLiteral("warning"));
    EXPECT_EQ(scene->find(QStringLiteral("healthHero"))->property("color").value<QColor>(), QColor::fromRgba(0xFFFF5A5A));
    EXPECT_FALSE(scene->shows(QStringLiteral("healthAllClear")));
    EXPECT_EQ(text("finding0BadgeText"), QStringLiteral("SERIOUS"));
    EXPECT_EQ(scene->find(QStringLiteral("finding0"))->property("tint").value<QColor>(), QColor::fromRgba(0xFFFF5A5A));
    EXPECT_EQ(scene->find(QStringLiteral("finding1"))->property("tint").value<QColor>(), QColor::fromRgba(0xFFFFB524));
    // Text from the node is shown as it is, never as markup.
    EXPECT_EQ(text("finding0What"), QStringLiteral("<b>split</b> at 48210"));
    EXPECT_EQ(scene->find(QStringLiteral("finding0What"))->property("textFormat").toInt(), Qt::PlainText);
    EXPECT_EQ(text("finding1BadgeText"), QStringLiteral("ATTENTION"));
    EXPECT_EQ(text("finding1Why"), QStringLiteral("it may be catching up"));
    scene->screenshot(QStringLiteral("chain_screen_network_findings"));

    // A single finding checks the singular wording. It is wrapped in an array again because the
    // findings field is a list.
    setHealth(3, true, nlohmann::json::array({findings[1]}), false);
    poll();
    EXPECT_EQ(text("healthHeroSubtitle"), QStringLiteral("1 finding"));

    tapChip(0);
    // The ok flag is true here, so the NO comes from the two differing hashes and not from the
    // health verdict.
    setHealth(2, false);
    poll();
    EXPECT_EQ(text("consensusHeroKpi2Value"), QStringLiteral("NO"));
    // A lone validator has nobody to agree with, so the figure is a dash and neither YES nor NO.
    setHealth(1);
    poll();
    EXPECT_EQ(text("consensusHeroKpi2Value"), QStringLiteral("\u2014"));
    // Four is the smallest group that tolerates one lying member, by the usual rule of 3f + 1 with
    // f = 1. That is where the note changes its text and colour.
    setHealth(4);
    poll();
    EXPECT_EQ(text("consensusHeroKpi2Value"), QStringLiteral("YES"));
    EXPECT_EQ(text("consensusNote"), QStringLiteral("With 4 validators this chain can withstand a validator that actively lies."));
    EXPECT_EQ(scene->find(QStringLiteral("consensusNote"))->property("color").value<QColor>(), QColor::fromRgba(0xFF1FE39A));
}

// Calls the view functions on the feed directly, with no scene loaded. A limit below the data cuts
// the list; a limit above it returns what there is, 8 blocks and 5 accounts, without padding.
TEST_F(ChainScreenPeers, RowLimits)
{
    test::await(feed->_poll());
    EXPECT_EQ(blocksPanelView(*feed, 3)[QStringLiteral("rows")].toList().size(), 3);
    EXPECT_EQ(blocksPanelView(*feed, 20)[QStringLiteral("rows")].toList().size(), 8);
    EXPECT_EQ(accountsPanelView(*feed, 2)[QStringLiteral("rows")].toList().size(), 2);
    EXPECT_EQ(accountsPanelView(*feed, 30)[QStringLiteral("rows")].toList().size(), 5);
}

} // namespace
} // namespace qm

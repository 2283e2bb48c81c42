// The Tor presence watch: the proxy probe, the tunnel probe with a fake interface list, the
// schedule of probes under a fixed clock, and starting and stopping the timer. The proxy and the
// onion service are listening sockets on loopback.

#include "services/api_service.h"

#include "config/config.h"
#include "platform/clock.h"
#include "platform/network_interfaces.h"

#include "await.h"
#include "http_test_server.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <optional>

using namespace qm;
using namespace qm::test;
using namespace std::chrono_literals;

namespace {

// Counts how often the interface list is read.
class CountingInterfaces final : public NetworkInterfaces {
public:
    std::optional<QStringList> names() const override
    {
        ++reads;
        return list;
    }
    std::optional<QStringList> list = QStringList{QStringLiteral("lo"), QStringLiteral("eth0")};
    mutable int reads = 0;
};

class TorWatch : public ::testing::Test {
protected:
    TorWatch()
    {
        ApiService::resetProcessState();
        ApiService::_resetTorPeiling();
        proxy.listen(QHostAddress::LocalHost);
        onionService.listen(QHostAddress::LocalHost);
        useProxy(false);
    }
    ~TorWatch() override
    {
        ApiService::_resetTorPeiling();
        ApiService::resetProcessState();
    }

    // Points the SOCKS port at the listening proxy, or at a closed port.
    void useProxy(bool on, bool direct = false)
    {
        Config c = Config::defaults();
        c.onionDirect = direct;
        c.socksHost = QStringLiteral("127.0.0.1");
        c.socksPort = on ? proxy.serverPort() : closed;
        c.nodeOnionPort = onionService.serverPort();
        config.reset();
        config.emplace(c);
    }

    // Whether a probe ran just now: it records the present time.
    bool probedNow() const { return ApiService::torGepeildOp == clock.nowMs(); }

    quint16 closed = closedPort();
    QTcpServer proxy;
    QTcpServer onionService;
    FixedClock clock{1'750'000'000'000};
    Clock::Override clockOverride{clock};
    CountingInterfaces interfaces;
    NetworkInterfaces::Override interfacesOverride{interfaces};
    std::optional<Config::Override> config;
};

TEST_F(TorWatch, ProxyPresentIsRecordedAndNotifiedOnce)
{
    useProxy(true);
    QSignalSpy changes(&ApiService::torAanwezigMelder(), &BoolMelder::changed);

    EXPECT_TRUE(await(ApiService::peilTor()));
    EXPECT_TRUE(ApiService::torAanwezig);
    EXPECT_TRUE(ApiService::torAanwezigMelder().value());
    EXPECT_TRUE(probedNow());
    EXPECT_FALSE(ApiService::peilingBezig);

    clock.advance(1s);
    EXPECT_TRUE(await(ApiService::peilTor()));
    EXPECT_TRUE(probedNow());
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toBool(), true);
    // The proxy alone decides: the interfaces are not read.
    EXPECT_EQ(interfaces.reads, 0);
}

TEST_F(TorWatch, NoProxyAndNoOnionAddressRecordsAbsenceWithoutInterfaces)
{
    ApiService::_zetTorAanwezig(true);
    interfaces.list = QStringList{QStringLiteral("tun0")};
    clock.advance(1s);

    EXPECT_FALSE(await(ApiService::peilTor()));
    EXPECT_FALSE(ApiService::torAanwezig);
    EXPECT_FALSE(ApiService::torAanwezigMelder().value());
    EXPECT_TRUE(probedNow());
    EXPECT_FALSE(ApiService::tunnelGezien);
    EXPECT_EQ(interfaces.reads, 0);
}

TEST_F(TorWatch, TunnelNames)
{
    struct Case {
        std::optional<QStringList> names;
        bool tunnel;
    };
    const Case cases[] = {
        {QStringList{"lo", "eth0", "wlan0", "enp3s0", "Wi-Fi", "Ethernet"}, false},
        {QStringList{"lo", "tun0"}, true},
        {QStringList{"utun3"}, true},
        {QStringList{"ppp0"}, true},
        {QStringList{"wg0"}, true},
        {QStringList{"mullvad-wg"}, true},
        {QStringList{"ProtonVPN"}, true},
        {QStringList{"my-Vpn-link"}, true},
        {QStringList{"TUN1"}, true},
        {QStringList{"eth-tun"}, false},   // "tun" counts only at the start
        {QStringList{}, false},
        {std::nullopt, false},             // an unreadable list shows no tunnel
    };
    for (const Case &c : cases) {
        interfaces.list = c.names;
        EXPECT_EQ(await(ApiService::_tunnelAanwezig()), c.tunnel)
            << (c.names ? c.names->join(u',').toStdString() : std::string("unreadable"));
    }
}

TEST_F(TorWatch, TunnelWithReachableOnionServiceCountsAsPresent)
{
    useProxy(false, true);   // the user has said Tor is the system's network
    ApiService::onionAdres = QStringLiteral("127.0.0.1");
    interfaces.list = QStringList{QStringLiteral("lo"), QStringLiteral("tun0")};

    EXPECT_TRUE(await(ApiService::peilTor()));
    EXPECT_TRUE(ApiService::tunnelGezien);
    EXPECT_TRUE(ApiService::torAanwezig);
    EXPECT_EQ(interfaces.reads, 1);

    // The onion service gone: the tunnel is still seen, Tor is not.
    onionService.close();
    clock.advance(1s);
    EXPECT_FALSE(await(ApiService::peilTor()));
    EXPECT_TRUE(ApiService::tunnelGezien);
    EXPECT_FALSE(ApiService::torAanwezig);
    EXPECT_TRUE(probedNow());

    // Without a tunnel interface the onion service is not tried.
    interfaces.list = QStringList{QStringLiteral("eth0")};
    clock.advance(1s);
    EXPECT_FALSE(await(ApiService::peilTor()));
    EXPECT_FALSE(ApiService::tunnelGezien);
}

// Without the user's word that Tor is the system's network, a tunnel interface is no reason to hand
// the onion name to the system: the probe records absence and reads no interface list.
TEST_F(TorWatch, WithoutTheDirectSettingATunnelIsNotProbedDirectly)
{
    QStringList seen;
    zetVerbindWaarnemer([&](const QString &host) { seen << host; });
    ApiService::onionAdres = QStringLiteral("qmnodeqmnodeqmnodeqmnodeqmnodeqmnodeqmnodeqmnodeqmnode56.onion");
    interfaces.list = QStringList{QStringLiteral("tun0")};
    EXPECT_FALSE(await(ApiService::peilTor()));
    EXPECT_FALSE(ApiService::tunnelGezien);
    EXPECT_EQ(interfaces.reads, 0);
    zetVerbindWaarnemer({});
    for (const QString &host : seen)
        EXPECT_FALSE(isOnionNaam(host)) << host.toStdString();
    EXPECT_FALSE(seen.isEmpty());   // the SOCKS port was tried
}

TEST_F(TorWatch, ProbeWhileProbingGivesTheCurrentPresence)
{
    ApiService::_zetTorAanwezig(true);
    const auto recorded = ApiService::torGepeildOp;
    // The first probe waits for its connection; the second answers at once.
    auto first = ApiService::peilTor();
    EXPECT_TRUE(ApiService::peilingBezig);
    clock.advance(1s);
    EXPECT_TRUE(await(ApiService::peilTor(), 1ms));
    EXPECT_EQ(ApiService::torGepeildOp, recorded);
    EXPECT_FALSE(await(std::move(first)));
    EXPECT_FALSE(ApiService::peilingBezig);
    EXPECT_TRUE(probedNow());
}

TEST_F(TorWatch, ScheduleFollowsTheLastRecord)
{
    struct Step {
        std::chrono::seconds after;   // since the last record
        bool probes;
    };
    // Absent: every 30 s.
    ASSERT_FALSE(await(ApiService::peilTor()));
    for (const Step step : {Step{0s, false}, Step{29s, false}, Step{30s, true}}) {
        const std::int64_t last = *ApiService::torGepeildOp;
        clock.setMs(last + std::chrono::milliseconds(step.after).count());
        await(ApiService::peilTorAlsNodig());
        EXPECT_EQ(probedNow() && clock.nowMs() != last, step.probes) << step.after.count();
    }

    // Present: every 120 s.
    useProxy(true);
    clock.advance(30s);
    await(ApiService::peilTorAlsNodig());
    ASSERT_TRUE(ApiService::torAanwezig);
    for (const Step step : {Step{31s, false}, Step{119s, false}, Step{120s, true}}) {
        const std::int64_t last = *ApiService::torGepeildOp;
        clock.setMs(last + std::chrono::milliseconds(step.after).count());
        await(ApiService::peilTorAlsNodig());
        EXPECT_EQ(probedNow(), step.probes) << step.after.count();
    }
}

TEST_F(TorWatch, SeenTunnelSpacesProbesLikePresence)
{
    useProxy(false, true);
    ApiService::onionAdres = QStringLiteral("127.0.0.1");
    interfaces.list = QStringList{QStringLiteral("wg0")};
    onionService.close();
    ASSERT_FALSE(await(ApiService::peilTor()));
    ASSERT_TRUE(ApiService::tunnelGezien);
    const std::int64_t last = *ApiService::torGepeildOp;

    clock.setMs(last + 119'000);
    await(ApiService::peilTorAlsNodig());
    EXPECT_EQ(ApiService::torGepeildOp, last);
    clock.setMs(last + 120'000);
    await(ApiService::peilTorAlsNodig());
    EXPECT_TRUE(probedNow());
}

TEST_F(TorWatch, RouterRecordPushesTheNextProbeBack)
{
    // An onion answer of the router.
    ApiService::_zetTorAanwezig(true);
    const std::int64_t last = *ApiService::torGepeildOp;
    clock.advance(119s);
    await(ApiService::peilTorAlsNodig());
    EXPECT_EQ(ApiService::torGepeildOp, last);
    EXPECT_TRUE(ApiService::torAanwezig);

    clock.advance(1s);
    await(ApiService::peilTorAlsNodig());
    EXPECT_TRUE(probedNow());
    EXPECT_FALSE(ApiService::torAanwezig);
}

TEST_F(TorWatch, StartRunsOneTimerAndProbesAtOnce)
{
    useProxy(true);
    ApiService::startTorPeiling();
    QTimer *timer = ApiService::peilTimer;
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 15000);
    // The first probe has started at once.
    EXPECT_TRUE(ApiService::peilingBezig);

    ApiService::startTorPeiling();
    EXPECT_EQ(ApiService::peilTimer, timer);

    // A probe that runs while the watch stops still finishes and records its result.
    ApiService::stopTorPeiling();
    EXPECT_EQ(ApiService::peilTimer, nullptr);
    for (int i = 0; i < 200 && ApiService::peilingBezig; ++i)
        spin(5ms);
    EXPECT_FALSE(ApiService::peilingBezig);
    EXPECT_TRUE(ApiService::torAanwezig);
    EXPECT_TRUE(probedNow());
}

} // namespace

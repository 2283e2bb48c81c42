#pragma once
// The wallet panel against real peers on loopback: the own-chain node stub (anvil 79791 behind
// it), a second anvil as a user-added EVM chain, the REST server double, and the esplora,
// BlockCypher and Solana doubles. One set of peers serves every test of a program; each test gets
// fresh stores, fresh preferences, a fresh root notifier and a fresh panel state.

#include "app/chain_feed.h"
#include "app/dev_gate.h"
#include "app/orvane_provider.h"
#include "app/stores.h"
#include "config/config.h"
#include "platform/preferences.h"
#include "services/api_service.h"
#include "wallet/wallet.h"
#include "spel_kaart_state.h"
#include "stealth_ruza_kaart_state.h"
#include "wallet_panel_state.h"

#include "anvil.h"
#include "await.h"
#include "chain_service_doubles.h"
#include "http_test_server.h"
#include "own_chain_settings.h"
#include "rest_test_server.h"
#include "route_log.h"
#include "socks_test_server.h"
#include "wait.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace qm::test {

inline const QString kAbandon = QStringLiteral(
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
inline const QString kPassword = QStringLiteral("correct horse");

struct WalletPanelPeers {
    // The own chain's anvil takes legacy transactions at the feed's minimum gas price (0 included).
    static OwnChainStub::Options ownChainOptions()
    {
        OwnChainStub::Options options;
        options.anvilArgs = {QStringLiteral("--hardfork"), QStringLiteral("cancun"), QStringLiteral("--base-fee"),
                             QStringLiteral("0")};
        return options;
    }
    OwnChainStub node{ownChainOptions()};
    AnvilPeer evm{31337};
    RestTestServer server;
    FakeService esplora;
    FakeService blockcypher;
    FakeNode solana;
    QTemporaryDir dir;
    QString keyFile = dir.filePath(QStringLiteral("network.key"));

    WalletPanelPeers() { writeStubNodeKey(keyFile); }

    Config config() const
    {
        Config c = server.config(stubNodeSettings(node, keyFile));
        c.healthPort = closedPort();
        c.socksPort = closedPort();
        c.relayUrl = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
        c.blockCypherBaseUrl = blockcypher.base();
        c.chainEndpoints.insert(QStringLiteral("bitcoin"), {esplora.base(QStringLiteral("/api"))});
        c.chainEndpoints.insert(QStringLiteral("solana"), solana.urls());
        return c;
    }
};

class WalletPanelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peers = new WalletPanelPeers(); }
    static void TearDownTestSuite()
    {
        delete peers;
        peers = nullptr;
    }

    WalletPanelTest()
    {
        ApiService::resetProcessState();
        DevGate::_reset();
        Stores::reset();
        _resetChainFeed();
        // The process-wide mint names: a test that counts the asks for them starts from none.
        WalletPanelState::splNamen().clear();
        WalletPanelState::afterSendMs = 50;
        usePrefs.emplace(prefs);
        useConfig.emplace(peers->config());
        peers->node.reset();
        root = std::make_unique<OrvaneProvider>();
        state = std::make_unique<WalletPanelState>();
    }

    ~WalletPanelTest() override
    {
        // The DEV tab's ERC-5564 card reads the registry without waiting when it appears: that
        // read ends here, not in a later test.
        EXPECT_TRUE(qm::test::waitUntil([] { return StealthRuzaKaartState::lopend() == 0; }, 60000));
        // The game card's reads likewise (the city list, then the chain).
        EXPECT_TRUE(qm::test::waitUntil([] { return SpelKaartState::lopend() == 0; }, 60000));
        state.reset();
        // So do the steps of the panels and the DEV tab (a balance refresh, a self-payment scan, a
        // request of the tab), on the services they hold, before those go.
        EXPECT_TRUE(qm::test::waitUntil([] { return WalletPanelState::lopend() == 0; }, 60000))
            << WalletPanelState::lopend() << " wallet steps still run";
        root->dispose();
        root.reset();
        _resetChainFeed();
        Stores::reset();
        WalletPanelState::afterSendMs = 3000;
        DevGate::_reset();
        ApiService::_resetTorPeiling();
        ApiService::resetProcessState();
        ApiService::_tijdSchaal = 1.0;
    }

    // The panel's start, once the wallet has read its (empty) store.
    void startPanel()
    {
        Wallet &w = walletOf();
        state->setRoot(root.get());
        settle();
        (void)w;
    }

    Wallet &wallet() { return walletOf(); }

    // Runs the event loop until `done` holds (false after `ms`).
    static bool waitFor(const std::function<bool()> &done, int ms = 20000)
    {
        return qm::test::waitUntil(done, ms);
    }

    // Lets started steps run on for a moment.
    static void settle(int ms = 200) { QTest::qWait(ms); }

    // An open wallet of the test phrase, written down.
    void openWallet(const QString &phrase = kAbandon)
    {
        state->setPhrase(phrase);
        state->setPassword(kPassword);
        await(state->_restoreWallet());
        ASSERT_EQ(state->view(), QStringLiteral("open")) << state->status().toStdString();
    }

    // The process-wide feed reads a relay's snapshot once, with no node on this device (the node
    // stub serves as the relay): the status is the relay's word. The device's node stays away
    // for the rest of the test.
    void feedFromRelay(const nlohmann::json &status)
    {
        peers->node.setSnapshot([status] { return nlohmann::json{{"online", true}, {"status", status}}; });
        Config c = peers->config();
        c.nodePort = closedPort();
        c.relayUrl = peers->node.url();
        useConfig.reset();
        useConfig.emplace(c);
        ChainFeed &feed = chainFeed(*root);
        await(feed._poll());
        feed.stop();
        ASSERT_EQ(ApiService::laatsteWeg, QStringLiteral("relay"));
    }

    // As while the own chain is reached over its onion alone, for a screen that shows that state:
    // the mark set, and the panel's own reads from here answered by no route that would set it
    // otherwise (the mark follows the route of the last call): no node on the device, the onion
    // not tried. Every call of the own chain still on its way (the opening's search for used
    // accounts) ends first: each sets the mark by the route it took when it ends.
    void overTheOnionFromHere()
    {
        Config c = Config::current();
        c.nodePort = closedPort();
        useConfig.reset();
        useConfig.emplace(c);
        ApiService::onionBruikbaar = false;
        ASSERT_TRUE(waitFor([] { return ApiService::_klant().inFlight() == 0 && ApiService::_onderweg() == 0; }));
        ApiService::viaOnion = true;
    }

    // From here the own chain is reached over the node's onion service too, as with Orbot: the
    // node stub again, through a SOCKS5 test server, asked with the device pass the panel
    // fetched; the device's own node still answers what goes the ordinary way. `routeLog` records
    // every call from here with the route it came by.
    void torFromHere()
    {
        ASSERT_TRUE(waitFor([] { return ApiService::torReady(); }));
        onion = std::make_unique<SocksTestServer>();
        onion->route(ApiService::onionAdres, peers->node.port());
        const QByteArray pass = ApiService::ketenPas.toQString().toUtf8();
        peers->node.setKeys({pass, QByteArray(stubNodeKey)});
        routeLog.emplace(peers->node, pass);
        Config c = Config::current();
        c.socksPort = onion->port();
        useConfig.reset();
        useConfig.emplace(c);
    }

    MemoryPreferences prefs;
    std::optional<Preferences::Override> usePrefs;
    std::optional<Config::Override> useConfig;
    std::unique_ptr<OrvaneProvider> root;
    std::unique_ptr<WalletPanelState> state;
    std::unique_ptr<SocksTestServer> onion;
    std::optional<RouteLog> routeLog;

    static inline WalletPanelPeers *peers = nullptr;
};

} // namespace qm::test

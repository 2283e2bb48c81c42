#pragma once
// The own chain for the tests of the named calls: the node stub (with an anvil of chain id 79791
// behind it) as the local node, reached with the node key from a key file, and a second stub as
// the relay's JSON-RPC (forwarding to the same anvil). Both live for the whole test program; each
// test starts from a clean route state and clean stubs.

#include "services/api_service.h"

#include "config/config.h"
#include "platform/clock.h"

#include "anvil.h"
#include "await.h"
#include "failure.h"
#include "own_chain_settings.h"
#include "own_chain_stub.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace qm::test {

class OwnChainCalls : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startPeers(); }
    // `anvilArgs` go to the node's anvil (e.g. {"--number", "8990"}: a chain that starts high);
    // `ownSenders` sends raw transactions as their own-chain signers (OwnChainStub::Options).
    static void startPeers(const QStringList &anvilArgs = {}, bool ownSenders = false)
    {
        OwnChainStub::Options nodeOptions;
        nodeOptions.anvilArgs = anvilArgs;
        nodeOptions.ownSenders = ownSenders;
        node = new OwnChainStub(nodeOptions);
        OwnChainStub::Options relayOptions;
        relayOptions.anvilChainId = std::nullopt;
        relayOptions.upstreamUrl = node->upstreamUrl();
        relayOptions.keys = {};
        relay = new OwnChainStub(relayOptions);
    }
    static void TearDownTestSuite()
    {
        delete relay;
        delete node;
        relay = node = nullptr;
    }

    OwnChainCalls()
    {
        node->reset();
        relay->reset();
        writeStubNodeKey(keyDir.filePath(QStringLiteral("network.key")));
        ApiService::resetProcessState();
        ApiService::_logWachtStap = std::chrono::milliseconds(1);
        config.emplace(settings());
    }
    // A call of this test still on its way would set the route's marks in the next one (the
    // relay's mark, found under the next test's settings): it ends first.
    ~OwnChainCalls() override
    {
        until([] { return ApiService::_onderweg() == 0; }, std::chrono::seconds(60));
        EXPECT_EQ(ApiService::_onderweg(), 0) << "calls of the own chain still on their way";
        ApiService::resetProcessState();
    }

    Config settings() const
    {
        // No Tor here (SOCKS port 9): the onion is never ready (no onion address or pass).
        Config c = stubNodeSettings(*node, keyDir.filePath(QStringLiteral("network.key")));
        c.healthPort = node->port();
        c.relayUrl = relay->url();
        c.evmdPublicUrl = QStringLiteral("http://127.0.0.1:9/");
        return c;
    }

    AnvilPeer &anvil() const { return *node->anvil(); }

    static inline OwnChainStub *node = nullptr;
    static inline OwnChainStub *relay = nullptr;

    QTemporaryDir keyDir;
    FixedClock clock{1'750'000'000'000};
    Clock::Override clockOverride{clock};
    std::optional<Config::Override> config;
    ApiService api{QStringLiteral("127.0.0.1")};
};

} // namespace qm::test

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
#include "own_chain_stub.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace qm::test {

inline constexpr char stubNodeKey[] = "stub-node-key";

template <typename E, typename T>
QString failure(QCoro::Task<T> &&task)
{
    try {
        await(std::move(task));
    } catch (const E &e) {
        return e.text();
    } catch (const std::exception &e) {
        ADD_FAILURE() << "failed with another error: " << e.what();
        return {};
    }
    ADD_FAILURE() << "the call did not fail";
    return {};
}

class OwnChainCalls : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startPeers(); }
    // `anvilArgs` go to the node's anvil (e.g. {"--number", "8990"}: a chain that starts high).
    static void startPeers(const QStringList &anvilArgs = {})
    {
        OwnChainStub::Options nodeOptions;
        nodeOptions.anvilArgs = anvilArgs;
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
        QFile key(keyDir.filePath(QStringLiteral("network.key")));
        if (key.open(QIODevice::WriteOnly))
            key.write(QByteArray(stubNodeKey) + "\n");
        ApiService::resetProcessState();
        ApiService::_logWachtStap = std::chrono::milliseconds(1);
        config.emplace(settings());
    }
    ~OwnChainCalls() override { ApiService::resetProcessState(); }

    Config settings() const
    {
        Config c = Config::defaults();
        c.localHost = QStringLiteral("127.0.0.1");
        c.nodePort = node->port();
        c.healthPort = node->port();
        c.nodeKeyFile = keyDir.filePath(QStringLiteral("network.key"));
        c.relayUrl = relay->url();
        // No Tor here: the onion is never ready (no onion address or pass).
        c.socksHost = QStringLiteral("127.0.0.1");
        c.socksPort = 9;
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

#pragma once
// Every own-chain call the test peers saw, each with the route it came by. The node stub stands
// both for the device's own node (asked with the node key) and for the node's onion service
// (reached through the SOCKS5 test server, asked with the device pass); the relay stub is the
// relay. A test of an action that must go through Tor marks the log before the action, lets the
// action and everything it set off run to their end, and asks what went outside the onion since.

#include "own_chain_stub.h"

#include "services/api_service.h"

#include <QByteArray>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace qm::test {

class RouteLog {
public:
    struct Call {
        std::string route;    // "onion", "node" (the device's own node) or "relay"
        std::string method;
        nlohmann::json params;
    };

    // `onionPass`: the device pass the onion route carries ("X-QM-Key"); any other request to
    // `node` came to the device's own node.
    RouteLog(const OwnChainStub &node, QByteArray onionPass, const OwnChainStub *relay = nullptr)
        : _node(&node), _relay(relay), _pass(std::move(onionPass))
    {
        mark();
    }

    // What the peers saw before now is left out from here on.
    void mark()
    {
        _nodeFrom = _node->requests().size();
        _relayFrom = _relay ? _relay->requests().size() : 0;
    }

    // Every call since the mark: the node's in the order it saw them, then the relay's.
    std::vector<Call> calls() const
    {
        std::vector<Call> out;
        add(out, *_node, _nodeFrom, false);
        if (_relay)
            add(out, *_relay, _relayFrom, true);
        return out;
    }
    std::vector<Call> outsideTheOnion() const
    {
        std::vector<Call> out = calls();
        std::erase_if(out, [](const Call &c) { return c.route == "onion"; });
        return out;
    }
    // Once `ended` holds (the steps of the screen that acted have ended) and no own-chain call is on
    // its way: what went outside the onion since the mark, one line a call ("(none)" when nothing).
    template <typename Ended>
    std::string outsideTheOnionOnce(Ended ended) const
    {
        const bool done = QTest::qWaitFor(
            [&] { return ended() && ApiService::_onderweg() == 0 && ApiService::_klant().inFlight() == 0; }, 60000);
        EXPECT_TRUE(done) << "the steps and the calls they set off did not end";
        return text(outsideTheOnion());
    }
    // How many calls of `method` came over the onion since the mark.
    int overTheOnion(const std::string &method) const
    {
        const std::vector<Call> all = calls();
        return int(std::count_if(all.begin(), all.end(),
                                 [&](const Call &c) { return c.route == "onion" && c.method == method; }));
    }

    // One line per call ("node eth_getLogs [...]"), for a failure's message.
    static std::string text(const std::vector<Call> &calls)
    {
        std::string out;
        for (const Call &c : calls)
            out += c.route + ' ' + c.method + ' ' + c.params.dump().substr(0, 160) + '\n';
        return out.empty() ? std::string("(none)") : out;
    }

private:
    void add(std::vector<Call> &out, const OwnChainStub &peer, std::size_t from, bool relay) const
    {
        const std::vector<OwnChainStub::Request> &requests = peer.requests();
        // A test that cleared the peer's record since the mark: all of what it holds is since.
        if (from > requests.size())
            from = 0;
        for (std::size_t i = from; i < requests.size(); ++i) {
            const OwnChainStub::Request &request = requests[i];
            const std::string route = relay ? "relay" : request.header("X-QM-Key") == _pass ? "onion" : "node";
            const bool batch = request.batch && request.json.is_array();
            const std::vector<nlohmann::json> all = batch ? std::vector<nlohmann::json>(request.json.begin(), request.json.end())
                                                          : std::vector<nlohmann::json>{request.json};
            for (const nlohmann::json &one : all) {
                if (!one.is_object())
                    continue;
                out.push_back(Call{route, one.value("method", std::string()), one.value("params", nlohmann::json())});
            }
            // A request that did not read as JSON-RPC (a health document, a snapshot) is a call too.
            if (all.empty() || !all.front().is_object())
                out.push_back(Call{route, std::string(request.httpMethod.constData()) + ' ' + request.path.toStdString(),
                                   nlohmann::json()});
        }
    }

    const OwnChainStub *_node;
    const OwnChainStub *_relay;
    QByteArray _pass;
    std::size_t _nodeFrom = 0;
    std::size_t _relayFrom = 0;
};

} // namespace qm::test

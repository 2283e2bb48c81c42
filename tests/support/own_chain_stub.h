#pragma once
// The own-chain node as a test peer: a small JSON-RPC 2.0 server over HTTP/1.1 (keep-alive,
// batches) on a free loopback port. It answers the node's own methods ("qm_status",
// "qm_accounts", "qm_history") from data the test sets, forwards the standard methods ("eth_",
// "net_", "web3_") to an upstream EVM node (an anvil with chain id 79791 that the stub starts, or
// any URL given), checks the "X-QM-Key" header, and serves a health document at GET
// "/quenmark/health". Faults are injected per method: JSON-RPC errors, HTTP errors, null or other
// results, delays. Every request is recorded.
//
// anvil recovers plain Ethereum sender addresses, not the own chain's: tests that depend on
// own-chain sender addresses use answers set here, or the option `ownSenders`: a raw transaction
// is then sent by anvil as its own-chain signer (an anvil started with --auto-impersonate), and
// the stub answers with the raw transaction's own hash, under which it also gives the receipt, the
// transaction and the logs; a failed receipt carries the call's "output" from
// debug_traceTransaction, as the own node's receipts do.

#include "anvil.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qm::test {

class OwnChainStub : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Start an anvil with this chain id as the upstream of the standard methods. Ignored when
        // `upstreamUrl` is set; no upstream at all when neither is.
        std::optional<std::int64_t> anvilChainId = 79791;
        QStringList anvilArgs;
        QString upstreamUrl;
        // The accepted "X-QM-Key" values; an empty list accepts any request, with or without key.
        QList<QByteArray> keys = {QByteArrayLiteral("stub-node-key")};
        // Raw transactions go to anvil as eth_sendTransaction from their own-chain signer (same
        // nonce, gas, price, value and data), known from then on by the raw transaction's hash.
        bool ownSenders = false;

        // No anvil of its own and no key: forwards to the node at `url` as a public endpoint does.
        static Options forwardingTo(const QString &url)
        {
            Options options;
            options.anvilChainId = std::nullopt;
            options.upstreamUrl = url;
            options.keys = {};
            return options;
        }
    };

    // What one request of a method gets instead of its normal answer.
    struct Fault {
        std::optional<nlohmann::json> error;      // answer {"error": error}
        std::optional<nlohmann::json> result;     // answer {"result": result} (null included)
        std::optional<int> httpStatus;            // the whole HTTP answer: this status with `body`
        QByteArray body;
        std::chrono::milliseconds delay{0};       // wait this long before answering
        bool heldBack = false;                    // answer only when the test calls releaseHeld()
        int times = 1;                            // how many requests it serves; -1: every one
        // The request still goes its normal way (a send reaches the chain); only the answer that
        // comes back is replaced by `error` (or the whole HTTP answer by `httpStatus`): an answer
        // lost on the way back.
        bool forwardFirst = false;

        static Fault rpcError(int code, const std::string &message, int times = 1);
        static Fault nullResult(int times = 1);
        static Fault http(int status, QByteArray body = {}, int times = 1);
        static Fault slow(std::chrono::milliseconds delay, int times = 1);
        // The normal answer, kept back until releaseHeld(): a slow answer that ends when the test says.
        static Fault held(int times = 1);
        static Fault lostAnswer(int times = 1);
        // The request goes its normal way, but the answer is an HTTP 502, as from a gateway whose
        // connection broke once it had passed the request on: a send that reached the chain, and
        // an answer that says nothing of it (not the chain's refusal).
        static Fault lostOnTheWayBack(int times = 1);
    };

    struct Request {
        QByteArray httpMethod;                    // "POST", "GET"
        QByteArray path;                          // with the query
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        nlohmann::json json;                      // the decoded body (discarded when not JSON)
        std::vector<std::string> methods;         // the JSON-RPC methods, in order (batch or one)
        bool batch = false;
        QByteArray header(const QByteArray &name) const;   // empty when absent
    };

    explicit OwnChainStub(Options options, QObject *parent = nullptr);
    OwnChainStub() : OwnChainStub(Options{}) {}
    ~OwnChainStub() override;

    quint16 port() const { return _server.serverPort(); }
    QString url() const;                           // "http://127.0.0.1:<port>"
    AnvilPeer *anvil() const { return _anvil.get(); }
    QString upstreamUrl() const { return _upstream; }
    // Forwards the standard methods to another node from now on (empty: none).
    void setUpstream(QString url) { _upstream = std::move(url); }

    void setKeys(QList<QByteArray> keys) { _keys = std::move(keys); }
    // The answers of the node's own methods. Defaults: {"height": 0}, [], [].
    void setStatus(nlohmann::json status) { _status = std::move(status); }
    void setAccounts(nlohmann::json accounts) { _accounts = std::move(accounts); }
    void setHistory(nlohmann::json history) { _history = std::move(history); }
    // "qm_history" [address, limit] answered from the chain instead, as the own node answers it:
    // the address's transactions (sent, received, the contracts it made) and its token transfers
    // (ERC-20 Transfer logs), newest first, at most `limit` (50 when not given). Each record has
    // "hash" (the own-chain hash of an `ownSenders` send), "blockNumber", "timestamp", "from",
    // "to", "value", "direction" ("out" when the address sent it, else "in"), "success" and
    // "kind" ("coin", "token" with "token", "deploy" with "contractAddress"). Each chain of
    // routeTo is asked the same and its records go in by block. The blocks are read once each,
    // as the questions come.
    void setHistoryFromChain(bool on) { _historyFromChain = on; }
    // The own-chain hash of each raw transaction sent with `ownSenders`, with anvil's hash of the
    // same send ({"0xown": "0xanvil", ...}): what a chain kept between runs needs besides anvil's
    // own state, to be known by the same hashes again.
    nlohmann::json ownSenderHashes() const;
    void restoreOwnSenderHashes(const nlohmann::json &hashes);
    // Sets "height" of the status to the upstream's current block number (synchronous).
    void syncHeight();
    // The document of GET "/quenmark/health"; none answers 404.
    void setHealth(std::optional<nlohmann::json> health) { _health = std::move(health); }
    // The relay's document of GET "/quenmark/snapshot" (any query), made afresh for each request;
    // none answers 404.
    void setSnapshot(std::function<nlohmann::json()> snapshot) { _snapshot = std::move(snapshot); }
    // A fixed answer for a method, for every request (before forwarding). None removes it.
    void setResult(const std::string &method, std::optional<nlohmann::json> result);
    // Forwards eth_getTransactionCount of an own-chain address as that of the plain Ethereum
    // address anvil recovers for the same key, so that the pending nonce is the sender's.
    void aliasSender(const QString &ownAddress, const QString &ethereumAddress)
    {
        _senderAliases[ownAddress.toLower()] = ethereumAddress;
    }
    // The gas-free lane's rule, as the own node keeps it: while the status names a "freeLane" and
    // "freeWorkBits" above 0, a raw transaction to that lane with gas price 0 must carry data of
    // payload || 32-byte anchor || 8-byte stamp, whose preimage (the signer's own-chain address,
    // a zero nonce, keccak256 of payload and anchor, the stamp) hashes to at least that many
    // leading zero bits; anything else is refused with "the free lane wants work". Counts what it
    // checked and what it refused.
    int stampsChecked() const { return _stampsChecked; }
    int stampsRefused() const { return _stampsRefused; }
    // Refuses (JSON-RPC error "refused by the test") every try of the first `count` distinct raw
    // transactions it is sent from now on: those transactions never reach the chain.
    void refuseFirstRaws(int count)
    {
        _refuseLeft = count;
        _refused.clear();
    }
    // A second chain beside the upstream that shares its accounts (the pool's model joined to
    // anvil): raw transactions to `address` go there as they are, as do the storage reads of
    // `address` and the receipts and transactions of what was sent there. Kept until reset().
    void routeTo(const QString &address, const QString &url) { _routes[address.toLower().toStdString()] = url; }
    // Changes the answer list of a batch before it goes out (reorder, drop, add elements).
    void setBatchFilter(std::function<void(nlohmann::json &answers)> filter) { _batchFilter = std::move(filter); }
    // Changes each answer object before it goes out, with the request object it answers (a node
    // that cuts a log out of what the upstream gave). Kept until reset().
    void setAnswerFilter(std::function<void(const nlohmann::json &request, nlohmann::json &answer)> filter)
    {
        _answerFilter = std::move(filter);
    }
    // Called with every request as it arrives, before it is answered or forwarded (a faucet that
    // funds an address before its first balance is read).
    void setRequestHook(std::function<void(const Request &)> hook) { _requestHook = std::move(hook); }

    // Queues a fault for a method ("*" matches every method). Faults of one method are used in
    // the order given.
    void inject(const std::string &method, Fault fault);
    void clearFaults() { _faults.clear(); }
    // Sends the answers kept back by held faults, in the order they were kept; a held request
    // whose answer is not ready yet (the upstream still reads) is answered as soon as it is.
    void releaseHeld();
    // Back to the state after construction (keys, answers, faults, filter, records, aliases); the
    // upstream's chain is left as it is.
    void reset();

    const std::vector<Request> &requests() const { return _requests; }
    void clearRequests() { _requests.clear(); }
    // How many times a JSON-RPC method was asked (batch elements included).
    int count(const std::string &method) const;
    // All JSON-RPC methods asked, in order.
    std::vector<std::string> methods() const;
    // The params of every request of a method, in order.
    std::vector<nlohmann::json> paramsOf(const std::string &method) const;

private:
    class Connection;
    struct Pending;
    struct Outcome {
        std::optional<int> httpStatus;
        QByteArray body;
        std::chrono::milliseconds delay{0};
        bool held = false;
    };

    std::optional<Fault> takeFault(const std::string &method);
    // Answers one request object: `done` gets the answer object, at once or after the upstream.
    void answerOne(const nlohmann::json &request, Outcome &outcome, std::function<void(nlohmann::json)> done);
    void handle(const Request &request, std::function<void(QByteArray)> reply);
    // One call to the upstream; `then` gets its answer object (or an error answer).
    void upstream(const std::string &method, const nlohmann::json &params, std::function<void(nlohmann::json)> then);
    void upstreamAt(const QString &url, const std::string &method, const nlohmann::json &params,
                    std::function<void(nlohmann::json)> then);
    // The chain of routeTo that a request belongs to; empty for the upstream.
    QString routeOf(const std::string &method, const nlohmann::json &params) const;
    // The own-chain sender option's methods; false when the request is not one of them.
    bool answerOwnSender(const std::string &method, const nlohmann::json &params,
                         const std::function<void(nlohmann::json)> &done, const nlohmann::json &id);
    // Hashes in an upstream answer that the stub knows by their own hash.
    void ownHashes(nlohmann::json &value) const;
    // The history answer of setHistoryFromChain; `done` gets the result or an error answer.
    void answerHistory(const nlohmann::json &params, const nlohmann::json &id, std::function<void(nlohmann::json)> done);
    // Reads the blocks not read yet, up to the upstream's height, then calls `then`.
    void readChain(std::function<void()> then);
    void readBlocksUpTo(std::int64_t height);
    void chainRead();

    Options _options;
    std::unique_ptr<AnvilPeer> _anvil;
    QString _upstream;
    std::function<nlohmann::json()> _snapshot;
    QTcpServer _server;
    QNetworkAccessManager _network;
    QList<QByteArray> _keys;
    nlohmann::json _status = {{"height", 0}};
    nlohmann::json _accounts = nlohmann::json::array();
    nlohmann::json _history = nlohmann::json::array();
    bool _historyFromChain = false;
    // What setHistoryFromChain has read of the chain: every record of every block below `next`,
    // oldest first, and each block's time.
    struct ChainIndex {
        std::int64_t next = 0;
        std::vector<nlohmann::json> records;
        std::map<std::int64_t, std::int64_t> times;
        bool reading = false;
        std::vector<std::function<void()>> waiting;
    };
    ChainIndex _index;
    std::optional<nlohmann::json> _health;
    std::map<std::string, nlohmann::json> _fixed;
    std::map<std::string, std::deque<Fault>> _faults;
    std::vector<std::function<void()>> _held;      // the answers kept back, to send
    int _releases = 0;                             // releaseHeld() calls so far
    std::function<void(nlohmann::json &)> _batchFilter;
    std::function<void(const nlohmann::json &, nlohmann::json &)> _answerFilter;
    std::function<void(const Request &)> _requestHook;
    std::map<QString, QString> _senderAliases;
    std::map<std::string, QString> _routes;        // address (lower case) -> URL
    std::map<std::string, QString> _routedHashes;  // hash sent to a route -> its URL
    // Raw transaction hash -> anvil's hash of the same send, and back (lower case).
    std::map<std::string, std::string> _anvilHash;
    std::map<std::string, std::string> _ownHash;
    std::vector<Request> _requests;
    int _stampsChecked = 0;
    int _stampsRefused = 0;
    int _refuseLeft = 0;
    std::set<std::string> _refused;
    // The free lane's refusal of a raw transaction, or none when it passes.
    std::optional<std::string> freeLaneRefusal(const std::string &raw);
};

} // namespace qm::test

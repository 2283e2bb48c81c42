#pragma once
// anvil (Foundry's local EVM node, from the npm registry: tests/peers) as a test peer. AnvilPeer
// starts it with a chain id on a free loopback port, waits until it answers, and stops it when it
// goes away. Its ten funded dev accounts are the well-known ones of the mnemonic
// "test test test test test test test test test test test junk" (10000 ETH each): public keys of
// a public test mnemonic, never used anywhere else.
//
// jsonRpc() is a small synchronous JSON-RPC client for tests (it runs a local event loop).

#include "crypto/hex.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace qm::test {

// A JSON-RPC answer that carries an "error" member.
class RpcCallError : public std::runtime_error {
public:
    RpcCallError(std::int64_t code, const std::string &message, nlohmann::json data);
    std::int64_t code;
    std::string message;
    nlohmann::json data;
};

// POSTs one JSON-RPC 2.0 request and returns the whole answer object. A transport fault, a
// non-JSON answer or the time-out raises std::runtime_error. The default limit is generous: these
// are a test's own set-up calls, and on a loaded machine mining a few thousand blocks takes seconds.
nlohmann::json jsonRpcCall(const QString &url, const std::string &method,
                           const nlohmann::json &params = nlohmann::json::array(),
                           std::chrono::milliseconds limit = std::chrono::seconds(60));
// The answer's "result"; an "error" raises RpcCallError.
nlohmann::json jsonRpc(const QString &url, const std::string &method,
                       const nlohmann::json &params = nlohmann::json::array(),
                       std::chrono::milliseconds limit = std::chrono::seconds(60));

// The receipt of a sent transaction, asked again every 20 ms; none within 20 s raises
// std::runtime_error.
nlohmann::json waitForReceipt(const QString &rpcUrl, const std::string &hash);

// "0x..." quantity text as an integer (throws on anything else).
BigInt quantity(const nlohmann::json &value);
// An integer as a JSON-RPC quantity ("0x0", "0x1f").
std::string toQuantity(const BigInt &value);

struct DevAccount {
    const char *privateKeyHex;  // 64 hex digits, no "0x"
    const char *address;        // EIP-55 checksummed
};

class AnvilPeer {
public:
    // Starts anvil with `chainId` and the extra command-line arguments (e.g. {"--base-fee", "0"}).
    // Raises std::runtime_error with anvil's own error output when it does not come up.
    explicit AnvilPeer(std::int64_t chainId = 79793, QStringList extraArgs = {});
    ~AnvilPeer();
    AnvilPeer(const AnvilPeer &) = delete;
    AnvilPeer &operator=(const AnvilPeer &) = delete;

    // The anvil program: $QM_ANVIL when set, else the platform package under tests/peers.
    static QString binaryPath();
    static const std::array<DevAccount, 10> &devAccounts();

    std::int64_t chainId() const { return _chainId; }
    quint16 port() const { return _port; }
    // "http://127.0.0.1:<port>"
    QString url() const;

    nlohmann::json call(const std::string &method, const nlohmann::json &params = nlohmann::json::array()) const;
    nlohmann::json rpc(const std::string &method, const nlohmann::json &params = nlohmann::json::array()) const;

    // eth_getBalance at the latest block.
    BigInt balance(const QString &address) const;
    // eth_getTransactionReceipt, asked again until it is there or `limit` has passed (then null).
    nlohmann::json receipt(const std::string &txHash,
                           std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    bool tryStart(const QStringList &extraArgs, QString &failure);
    void stop();

    std::int64_t _chainId;
    quint16 _port = 0;
    std::unique_ptr<QProcess> _process;
};

} // namespace qm::test

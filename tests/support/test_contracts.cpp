/*
 * Reads compiled contracts from disk and sends transactions to an anvil node over JSON-RPC.
 * Deploying and calling both send from the first dev account, wait for the receipt and throw
 * unless its status is 0x1, so a caller that goes on can rely on the transaction having succeeded.
 */
#include "test_contracts.h"

#include <QFile>

#include <stdexcept>

namespace qm::test {

using nlohmann::json;

std::string contractBytecode(const QString &contract)
{
    QFile file(QStringLiteral(QM_CONTRACTS_DIR) + QLatin1Char('/') + contract + QStringLiteral(".bin"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("test contract not built: " + file.fileName().toStdString());
    // A newline at the end of the file would otherwise land between the bytecode and the
    // constructor arguments.
    const QByteArray hex = file.readAll().trimmed();
    if (hex.isEmpty())
        throw std::runtime_error("test contract has no bytecode: " + contract.toStdString());
    return "0x" + hex.toStdString();
}

std::string deployContract(const QString &rpcUrl, const QString &contract, const std::string &argsHex)
{
    const std::string from = AnvilPeer::devAccounts()[0].address;
    // Without a "to" the transaction creates a contract, whose constructor reads its arguments
    // from behind the bytecode. The gas limit is 5,242,880.
    const json tx = {{"from", from}, {"data", contractBytecode(contract) + argsHex}, {"gas", "0x500000"}};
    const json hash = jsonRpc(rpcUrl, "eth_sendTransaction", json::array({tx}));
    const json receipt = waitForReceipt(rpcUrl, hash.get<std::string>());
    // A receipt without a status counts as failed too.
    if (receipt.value("status", std::string()) != "0x1" || !receipt["contractAddress"].is_string())
        throw std::runtime_error("deploying " + contract.toStdString() + " failed: " + receipt.dump());
    return QString::fromStdString(receipt["contractAddress"].get<std::string>()).toLower().toStdString();
}

json transact(const QString &rpcUrl, const std::string &to, const std::string &dataHex)
{
    const std::string from = AnvilPeer::devAccounts()[0].address;
    // The limit here is 16,777,216 gas, over three times that of a deployment.
    const json tx = {{"from", from}, {"to", to}, {"data", dataHex}, {"gas", "0x1000000"}};
    const json hash = jsonRpc(rpcUrl, "eth_sendTransaction", json::array({tx}));
    json receipt = waitForReceipt(rpcUrl, hash.get<std::string>());
    if (receipt.value("status", std::string()) != "0x1")
        throw std::runtime_error("transaction reverted: " + receipt.dump());
    return receipt;
}

} // namespace qm::test

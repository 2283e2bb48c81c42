/*
 * Drives a chain node over JSON-RPC to create contracts, copy them to chosen addresses, and send
 * or call with hand-built ABI data. A typical path reads creation bytecode from an artifact,
 * deploys it with encoded arguments, then copies the resulting code and storage elsewhere. Both
 * sending functions wait for the receipt and throw unless its status is 0x1. The word encoders
 * leave out 0x so that their output can be joined after a selector, which carries it.
 */
#include "evm_fixture.h"

#include "crypto/hex.h"
#include "crypto/keccak.h"

#include <QFile>

#include <stdexcept>

namespace qm::test {

using nlohmann::json;

namespace {
std::string lower(std::string text)
{
    // std::tolower is undefined for negative char values, hence the unsigned char cast.
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
} // namespace

std::string artifactBytecode(const QString &artifactPath)
{
    QFile file(QStringLiteral(QM_PEERS_DIR) + QStringLiteral("/node_modules/") + artifactPath);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("artifact missing: " + file.fileName().toStdString());
    const json artifact = json::parse(file.readAll().toStdString());
    std::string code = artifact.at("bytecode").get<std::string>();
    if (code.rfind("0x", 0) != 0)
        code = "0x" + code;
    return code;
}

std::string deployBytecode(const QString &rpcUrl, const std::string &bytecode, const std::string &argsHex)
{
    const std::string from = AnvilPeer::devAccounts()[0].address;
    // A constructor reads its arguments from behind the creation code, hence the plain join. The
    // gas limit is 30,000,000.
    const json tx = {{"from", from}, {"data", bytecode + argsHex}, {"gas", "0x1c9c380"}};
    const json hash = jsonRpc(rpcUrl, "eth_sendTransaction", json::array({tx}));
    const json receipt = waitForReceipt(rpcUrl, hash.get<std::string>());
    if (receipt.value("status", std::string()) != "0x1" || !receipt["contractAddress"].is_string())
        throw std::runtime_error("deploying failed: " + receipt.dump());
    return lower(receipt["contractAddress"].get<std::string>());
}

void plantAt(const QString &rpcUrl, const std::string &from, const std::string &to, int slotCount)
{
    const json code = jsonRpc(rpcUrl, "eth_getCode", json::array({from, "latest"}));
    jsonRpc(rpcUrl, "anvil_setCode", json::array({to, code}));
    // Slots 0 to slotCount - 1 are copied, zeros included. Mapping entries and dynamic array data
    // lie at hashed slots and stay behind.
    for (int i = 0; i < slotCount; ++i) {
        const std::string slot = toQuantity(i);
        const json value = jsonRpc(rpcUrl, "eth_getStorageAt", json::array({from, slot, "latest"}));
        jsonRpc(rpcUrl, "anvil_setStorageAt", json::array({to, "0x" + abiWord(i), value}));
    }
}

json sendFrom(const QString &rpcUrl, int account, const std::string &to, const std::string &dataHex, const BigInt &value)
{
    const std::string from = AnvilPeer::devAccounts()[static_cast<std::size_t>(account)].address;
    const json tx = {{"from", from}, {"to", to}, {"data", dataHex}, {"gas", "0x1c9c380"}, {"value", toQuantity(value)}};
    const json hash = jsonRpc(rpcUrl, "eth_sendTransaction", json::array({tx}));
    json receipt = waitForReceipt(rpcUrl, hash.get<std::string>());
    if (receipt.value("status", std::string()) != "0x1")
        throw std::runtime_error("transaction reverted: " + receipt.dump());
    return receipt;
}

std::string callHex(const QString &rpcUrl, const std::string &to, const std::string &dataHex)
{
    const json call = {{"to", to}, {"data", dataHex}};
    return jsonRpc(rpcUrl, "eth_call", json::array({call, "latest"})).get<std::string>();
}

std::string abiWord(const BigInt &value)
{
    // Adding 2^256 turns -1 into 64 f digits.
    BigInt v = value;
    if (v < 0)
        v += BigInt(1) << 256;
    static constexpr char alphabet[] = "0123456789abcdef";
    std::string out(64, '0');
    // Fills from the lowest digit: 255 gives 62 zeros and ff. Digits past the 64th are dropped.
    for (int i = 63; i >= 0 && v > 0; --i) {
        out[static_cast<std::size_t>(i)] = alphabet[static_cast<int>(v & 0xF)];
        v >>= 4;
    }
    return out;
}

std::string abiAddress(const std::string &address)
{
    std::string digits = lower(address);
    // Lowering the case first lets 0X match too. 24 zeros and 40 address digits make one word.
    if (digits.rfind("0x", 0) == 0)
        digits = digits.substr(2);
    return std::string(24, '0') + digits;
}

std::string abiSelector(const std::string &signature)
{
    // The text is hashed as given, so it must be canonical: transfer(address,uint256), without
    // spaces or parameter names, gives 0xa9059cbb.
    const Hash256 digest = keccak256Raw(ByteView(reinterpret_cast<const std::uint8_t *>(signature.data()), signature.size()));
    return "0x" + bytesToHexStd(ByteView(digest.data(), 4));
}

} // namespace qm::test

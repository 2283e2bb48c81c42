#pragma once
// Real contracts on anvil at the addresses the application knows them by: a contract is deployed
// as usual (its constructor fills its immutables and first storage), then its runtime code and
// first storage slots are planted at the wanted address with anvil_setCode / anvil_setStorageAt.
// The npm packages' build artifacts (Uniswap V3) are read from tests/peers/node_modules.

#include "anvil.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <string>

namespace qm::test {

// "0x" + the creation bytecode of a build artifact, e.g.
// "@uniswap/v3-core/artifacts/contracts/UniswapV3Factory.sol/UniswapV3Factory.json".
std::string artifactBytecode(const QString &artifactPath);

// Deploys creation bytecode ("0x...") with ABI-encoded constructor arguments (hex, no "0x") from
// anvil's first dev account; the new contract's address in lower case.
std::string deployBytecode(const QString &rpcUrl, const std::string &bytecode, const std::string &argsHex = {});

// Copies the runtime code and the first `slotCount` storage slots of `from` to `to`.
void plantAt(const QString &rpcUrl, const std::string &from, const std::string &to, int slotCount = 16);

// Sends a transaction from dev account `account` with a value (wei), waits for its receipt and
// returns it; throws when it reverted.
nlohmann::json sendFrom(const QString &rpcUrl, int account, const std::string &to, const std::string &dataHex,
                        const BigInt &value = 0);

// eth_call at "latest": the result text.
std::string callHex(const QString &rpcUrl, const std::string &to, const std::string &dataHex);

// ABI words (64 hex digits, no "0x").
std::string abiWord(const BigInt &value);          // uint; a negative value in two's complement
std::string abiAddress(const std::string &address);
// "0x" + the 4-byte selector of a signature.
std::string abiSelector(const std::string &signature);

} // namespace qm::test

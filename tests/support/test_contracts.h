#pragma once
// The test contracts of tests/peers/contracts, compiled by solc at build time into
// QM_CONTRACTS_DIR, and deployed on a local EVM node (anvil) for a test.

#include "anvil.h"

#include <QString>
#include <string>

namespace qm::test {

// "0x" + the creation bytecode of a contract (e.g. "LogEmitter"). Throws when it was not built.
std::string contractBytecode(const QString &contract);

// Deploys a contract from anvil's first dev account (which anvil signs for) with the constructor
// arguments `argsHex` (ABI words, hex without "0x") appended, and returns its address ("0x" + 40
// hex digits, lower case).
std::string deployContract(const QString &rpcUrl, const QString &contract, const std::string &argsHex = {});

// Sends a transaction from anvil's first dev account to `to` with `dataHex` ("0x..."), waits for
// its receipt and returns it. Throws when it reverted.
nlohmann::json transact(const QString &rpcUrl, const std::string &to, const std::string &dataHex);

} // namespace qm::test

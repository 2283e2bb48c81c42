#pragma once
// The shape of a contract reader: a chain's eth_call, which the token book is handed by whoever
// knows the chain (chain/beurs.h makes one over ChainRpc).

#include <QString>
#include <QCoroTask>

#include <functional>

namespace qm {

// A chain's eth_call: (contract address, calldata) -> the result's text.
using TokenLezer = std::function<QCoro::Task<QString>(QString contract, QString data)>;

} // namespace qm

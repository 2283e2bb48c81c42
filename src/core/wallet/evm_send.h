#pragma once
// What the EVM senders share: the JSON-RPC function they are given (one chain, one route), the
// hash of a signed transaction, and a send that never reports an accepted transaction as lost.
//
// A send whose answer is lost on the way back (a time-out, a broken circuit) may well have reached
// the chain. Reporting it as failed would make the user send the same payment again, so before a
// failure is reported the chain is asked for the transaction by its hash, computed here from the
// signed bytes.

#include "base/error.h"
#include "services/route.h"

#include <QString>
#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qm {

class ApiService;

// One JSON-RPC call on one chain: (method, params) -> the call's "result", or a failure (the
// chain's refusal as ChainRpcError, a route or Tor failure with its own text).
using RpcFunctie = std::function<QCoro::Task<nlohmann::ordered_json>(QString method, nlohmann::ordered_json params)>;

// A send that may or may not have reached the chain: its answer was lost and the chain could not
// be asked afterwards either. The text says to check before sending again.
QM_DECLARE_ERROR(ZendOnzekerError);

// Whether a failure of zendRauw / zendEigen proves that the transaction cannot reach the chain: the
// chain's own refusal (ChainRpcError) or a send that never left this device (OnionNietVerzonden).
// Any other failure (a lost answer, a broken connection, a time-out) may have come after the bytes
// left, and the look-up not seeing it yet proves nothing: such a send may still be mined, and goes
// again only as the same signed bytes.
bool kanNietAankomen(const std::exception &failure);

// "0x" + 64 lower-case hex digits of keccak256 of the raw signed transaction ("0x" + hex).
// A text that is not hex raises FormatError.
QString transactieHash(const QString &raw);

// eth_sendRawTransaction [raw] and the answer as text (the transaction hash). An answer that is not
// "0x" and 64 hex digits counts as a failed send ("the chain gave no transaction hash: …"). When the send fails,
// eth_getTransactionByHash [transactieHash(raw)] decides: a transaction the chain knows gives its
// hash as if the send had answered; an unknown one lets the send's failure through. When that
// question fails as well, a refusal by the chain (ChainRpcError) passes through, and any other
// failure becomes ZendOnzekerError. A send that never left this device (OnionNietVerzonden) passes
// through at once: there is nothing to look for.
QCoro::Task<QString> zendRauw(RpcFunctie rpc, QString raw);

// A raw own-chain transaction through the own-chain router of `service` by `route` (its look-up
// too), the same way as zendRauw. Error "there is no connection to the chain" without a service.
QCoro::Task<QString> zendEigen(std::shared_ptr<ApiService> service, QString raw, Route route);

// The verdict of a transaction's receipt: asks eth_getTransactionReceipt [hash] up to `pogingen`
// times, waiting `wacht` before each; a failing request only uses up its try. true: status "0x1";
// false: another status; none: no receipt came.
QCoro::Task<std::optional<bool>> wachtOpBon(RpcFunctie rpc, QString hash, int pogingen,
                                            std::chrono::milliseconds wacht);

} // namespace qm

#pragma once
// JSON-RPC to any chain of the chain list, and the two request routines that every public chain
// service of the wallet goes through (JSON-RPC, esplora and BlockCypher REST, Solana, prices).
//
// The own chain is handed to the own-chain router (ApiService::_qmRpc). Every other chain is asked
// over its endpoints in turn (`langsDeWegen`); each HTTPS request tries Tor first (`tunnelHttp`)
// and goes directly only when Tor fails and the user's Tor-only switch is off. With that switch on
// nothing leaves the device except through Tor: a plain "http://" endpoint is refused.

#include "base/error.h"
#include "chain/chains.h"
#include "crypto/hex.h"
#include "services/api_service.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <optional>

namespace qm {

// A public chain service failed: an error status, an answer without what was asked for, no
// service that answered at all, or both ways (Tor and direct) failing. One text, shown as it is.
QM_DECLARE_ERROR(ChainServiceError);

// The time-out of a direct request to a public chain service.
inline constexpr std::chrono::milliseconds directeTijd{20000};

// The answer body of the first endpoint that answers. `body` none means GET. A ChainRpcError ends
// the walk at once; any other failure (an address that does not parse included) moves to the next
// endpoint; when all fail the last failure is thrown, ChainServiceError "no service answered" when
// the list is empty.
QCoro::Task<QString> langsDeWegen(QStringList list, std::optional<QString> body = std::nullopt, Koppen headers = {});

// One request: an "https" address through Tor first (httpsOverSocks), then directly through the
// plain client with 20 s; an "http" address directly, and never under Tor-only. A status of 400 or
// more fails with the trimmed body (its first 200 characters) or "the service answered " + status.
QCoro::Task<QString> tunnelHttp(QUrl uri, std::optional<QString> body = std::nullopt, Koppen headers = {});

// What the bitcoin and Solana services say when an answer is not what they asked for.
extern const QString onleesbaar;

// A JSON answer, or a discarded value (is_discarded) when the text is not JSON.
Json zachtJson(const QString &text);

// A whole number of base units: an integer as it is, a real cut to its integer part; none for
// anything else or a value below 0.
std::optional<BigInt> heelGetal(const Json &value);

class ChainRpc {
public:
    // `ownChain`: the route of every call to the own chain, which goes through the own-chain router
    // (the other chains have their endpoints and Tor first). A plain view of the wallet passes
    // Route::ordinary.
    ChainRpc(ApiService *api, Route ownChain);

    // The JSON-RPC result of `method` on the chain (any JSON value, null included).
    QCoro::Task<Json> call(ChainDef chain, QString method, Json params = Json::array());
    // eth_getBalance at "latest", in wei. A result that is not a hex quantity is an error
    // (FormatError), never 0: a balance that cannot be read is missing.
    QCoro::Task<BigInt> balance(ChainDef chain, QString address);
    // eth_gasPrice; unreadable: FormatError.
    QCoro::Task<BigInt> gasPrice(ChainDef chain);
    // eth_getTransactionCount at "pending"; unreadable or above 64 bits: FormatError (a wrong nonce
    // would sign a wrong transaction).
    QCoro::Task<std::uint64_t> nonce(ChainDef chain, QString address);
    // eth_sendRawTransaction; the transaction hash. A result that is not a text is an error, so a
    // refused send never looks like a sent one.
    QCoro::Task<QString> sendRaw(ChainDef chain, QString text);

    // The result of one answer text: an object's non-null "error" raises ChainRpcError (its
    // "message" when it is an object, else the error itself, as text); an object gives its "result"
    // (null when absent); any other JSON value is given back as it is. Text that is not JSON raises
    // FormatError.
    static Json _uit(const QString &text);

private:
    QPointer<ApiService> _api;
    Route _ownChain;
};

} // namespace qm

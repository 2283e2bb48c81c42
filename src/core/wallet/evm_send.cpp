#include "wallet/evm_send.h"

#include "crypto/hex.h"
#include "crypto/keccak.h"
#include "net/onion.h"
#include "services/api_service.h"

#include <QRegularExpression>
#include <QCoroTimer>

#include <exception>

namespace qm {

QString transactieHash(const QString &raw)
{
    QString digits = raw.trimmed();
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits.remove(0, 2);
    if (digits.size() % 2 != 0)
        throw FormatError(QStringLiteral("a signed transaction is whole bytes of hex"));
    const Bytes bytes = hexToBytes(digits);
    return QStringLiteral("0x") + bytesToHex(keccak256(bytes));
}

bool kanNietAankomen(const std::exception &failure)
{
    return dynamic_cast<const ChainRpcError *>(&failure) != nullptr
           || dynamic_cast<const OnionNietVerzonden *>(&failure) != nullptr;
}

QCoro::Task<QString> zendEigen(std::shared_ptr<ApiService> service, QString raw, Route route)
{
    if (!service)
        throw Error(QStringLiteral("there is no connection to the chain"));
    RpcFunctie rpc = [service, route](QString method, Json params) -> QCoro::Task<Json> {
        return service->_qmRpc(std::move(method), std::move(params), route);
    };
    QString hash = co_await zendRauw(std::move(rpc), std::move(raw));
    co_return hash;
}

QCoro::Task<QString> zendRauw(RpcFunctie rpc, QString raw)
{
    // Computed before anything leaves: a raw text that is not hex is refused unsent.
    const QString hash = transactieHash(raw);
    std::exception_ptr failure;
    QString failureText;
    bool refusedByChain = false;
    try {
        Json params = Json::array();
        params.push_back(raw.toStdString());
        const Json answer = co_await rpc(QStringLiteral("eth_sendRawTransaction"), std::move(params));
        // Only a transaction hash says the chain took it; anything else (null, an object, a
        // stray text) is no answer, and the look-up below decides.
        static const QRegularExpression hashForm(QStringLiteral("^0x[0-9a-fA-F]{64}$"));
        if (!answer.is_string() || !hashForm.match(QString::fromStdString(answer.get<std::string>())).hasMatch())
            throw FormatError(QStringLiteral("the chain gave no transaction hash: ")
                              + ApiService::jsonTekst(answer).left(80));
        co_return ApiService::jsonTekst(answer);
    } catch (const ChainRpcError &e) {
        failure = std::current_exception();
        failureText = displayText(e);
        refusedByChain = true;
    } catch (const OnionNietVerzonden &) {
        // Nothing of it left this device: there is nothing to look for, and the caller hears why.
        throw;
    } catch (const std::exception &e) {
        failure = std::current_exception();
        failureText = displayText(e);
    }

    // The answer did not come back as a hash: did the transaction reach the chain anyway?
    bool known = false;
    bool asked = false;
    try {
        Json params = Json::array();
        params.push_back(hash.toStdString());
        const Json found = co_await rpc(QStringLiteral("eth_getTransactionByHash"), std::move(params));
        known = found.is_object();
        asked = true;
    } catch (const std::exception &) {
    }
    if (known)
        co_return hash;
    if (asked || refusedByChain)
        std::rethrow_exception(failure);
    throw ZendOnzekerError(QStringLiteral("the transaction ") + hash + QStringLiteral(" may have been sent (")
                           + failureText
                           + QStringLiteral(") and the chain could not be asked — check again before sending it a "
                                            "second time"));
}

QCoro::Task<std::optional<bool>> wachtOpBon(RpcFunctie rpc, QString hash, int pogingen,
                                            std::chrono::milliseconds wacht)
{
    for (int i = 0; i < pogingen; ++i) {
        co_await QCoro::sleepFor(wacht);
        Json receipt;
        try {
            Json params = Json::array();
            params.push_back(hash.toStdString());
            receipt = co_await rpc(QStringLiteral("eth_getTransactionReceipt"), std::move(params));
        } catch (const std::exception &) {
            continue;
        }
        if (receipt.is_object()) {
            // A receipt without a status gives no verdict: asked again like a missing one.
            const auto status = receipt.find("status");
            if (status == receipt.end() || status->is_null())
                continue;
            co_return ApiService::jsonTekst(*status) == QLatin1String("0x1");
        }
    }
    co_return std::nullopt;
}

} // namespace qm

#include "chain/beurs.h"

#include <memory>
#include <optional>

namespace qm {

namespace {
// The first word of an answer (its text without the first "0x"); none when the answer is shorter
// than a word or the word is not hex.
std::optional<BigInt> eersteWoord(const QString &answer)
{
    QStringView digits(answer);
    if (digits.startsWith(u"0x"))
        digits = digits.mid(2);
    if (digits.size() < 64)
        return std::nullopt;
    return readHexNumber(digits.left(64));
}
} // namespace

QCoro::Task<QString> ethCall(ChainRpc &rpc, ChainDef chain, QString to, QString data)
{
    Json call = Json::object();
    call["to"] = to.toStdString();
    call["data"] = data.toStdString();
    Json params = Json::array();
    params.push_back(std::move(call));
    params.push_back("latest");
    const Json result = co_await rpc.call(chain, QStringLiteral("eth_call"), std::move(params));
    co_return ApiService::jsonTekst(result);
}

namespace {
// The reader's call owns its client, so a read that runs on (a detached token read) keeps it alive
// after whoever made the reader is gone.
QCoro::Task<QString> ethCallOwned(std::shared_ptr<ChainRpc> rpc, ChainDef chain, QString to, QString data)
{
    QString answer = co_await ethCall(*rpc, chain, std::move(to), std::move(data));
    co_return answer;
}
} // namespace

TokenLezer ethCallLezer(const ChainRpc &rpc, ChainDef chain)
{
    // A plain lambda around a coroutine function: a coroutine lambda's by-value parameters are
    // destroyed twice by GCC 12.
    auto owned = std::make_shared<ChainRpc>(rpc);
    return [owned, chain](QString contract, QString data) {
        return ethCallOwned(owned, chain, std::move(contract), std::move(data));
    };
}

QCoro::Task<std::optional<Prijs>> besteKoers(ChainRpc &rpc, ChainDef chain, BigInt amountIn, QString tokenOut,
                                             QString tokenIn)
{
    std::optional<Prijs> beste;
    if (amountIn <= 0)
        co_return beste;
    const std::vector<Beurs> beurzen = beurzenVan(chain.id());
    for (const Beurs &beurs : beurzen) {
        for (const int fee : beurs.fees) {
            std::optional<BigInt> uit;
            try {
                const QString answer = co_await ethCall(rpc, chain, beurs.quoter, prijsData(amountIn, tokenOut, fee, tokenIn));
                uit = eersteWoord(answer);
            } catch (const std::exception &) {
                // A pool that does not exist reverts; a transport failure skips the tier as well.
                uit.reset();
            }
            if (!uit || *uit == 0)
                continue;
            if (!beste || *uit > beste->uit)
                beste = Prijs{*uit, fee, beurs};
        }
    }
    co_return beste;
}

QCoro::Task<BigInt> toegestaan(ChainRpc &rpc, ChainDef chain, QString owner, QString spender, QString token)
{
    const QString answer = co_await ethCall(rpc, chain, token, toegestaanData(owner, spender));
    const std::optional<BigInt> value = eersteWoord(answer);
    co_return value ? *value : BigInt(0);
}

} // namespace qm

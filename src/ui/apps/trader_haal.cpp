/*
 * Fetch steps of the trader screens share one process-wide counter, and a request that throws ends
 * as a fallback document instead of an exception.
 */
#include "trader_haal.h"

#include "app/orvane_provider.h"
#include "base/error.h"
#include "wallet_stap.h"

namespace qm {

namespace {
int traderLopend = 0;
} // namespace

std::shared_ptr<ApiService> traderApi(QObject *root)
{
    // The cast gives null for a null root as well as for an object of another class, so both end
    // in the same error.
    auto *provider = qobject_cast<OrvaneProvider *>(root);
    if (!provider)
        throw Error(QStringLiteral("the root notifier is not there yet"));
    return provider->api();
}

Json traderZegelVangnet(const QString &fout)
{
    Json doc = Json::object();
    doc["open"] = false;
    doc["reden"] = fout.toStdString();
    return doc;
}

QCoro::Task<Json> traderMetVangnet(QCoro::Task<Json> verzoek, TraderVangnet vangnet)
{
    try {
        Json answer = co_await std::move(verzoek);
        co_return answer;
    } catch (const std::exception &error) {
        co_return vangnet(QString::fromUtf8(error.what()));
    }
}

int traderStappenLopend()
{
    return traderLopend;
}

void startTraderStap(QCoro::Task<> &&step)
{
    startDetached(geteldeStap(std::move(step), &traderLopend));
}

} // namespace qm

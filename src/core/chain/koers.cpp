/*
 * Turns a coin or token and a number of days into a price series. tokenKoers has koersPad build
 * the request path; when there is one, _haal answers from the process-wide cache or fetches the
 * chart and hands the body to koersUit. A parsed series goes into the cache, while a failure gives
 * the empty series and is not stored, so the next call asks again.
 */
#include "chain/koers.h"
#include "base/json_grens.h"

#include "chain/chain_rpc.h"
#include "config/config.h"
#include "platform/clock.h"

#include <QHash>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace qm {

namespace {
constexpr std::int64_t bewaarMs = 300'000;

// Key -> (fetched at, ms since the epoch; series). Lives until the process ends.
QHash<QString, std::pair<std::int64_t, Koers>> &_onthouden()
{
    static QHash<QString, std::pair<std::int64_t, Koers>> cache;
    return cache;
}

// One path segment from outside text; none when it could leave its segment.
std::optional<QString> segment(const QString &text)
{
    // Percent-encoding turns a slash into %2F, so "a/b" stays one segment, but it leaves dots as
    // they are. "." and ".." would still be read as path steps and are refused here.
    if (text.isEmpty() || text == QStringLiteral(".") || text == QStringLiteral(".."))
        return std::nullopt;
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QCoro::Task<Koers> _haal(QString key, QString pad)
{
    const std::int64_t now = Clock::current().nowMs();
    auto &cache = _onthouden();
    const auto hit = cache.constFind(key);
    // An entry of 299999 ms still counts, one of 300000 ms does not. hit is not used past this
    // point, as an insert by another call during the wait below could invalidate it.
    if (hit != cache.constEnd() && now - hit->first < bewaarMs)
        co_return hit->second;
    try {
        const QUrl uri(Config::current().priceBaseUrl + pad);
        const QString body = co_await tunnelHttp(uri);
        const Koers koers = koersUit(body);
        // Stamped with the time after the answer came, not with now, so a slow request does not
        // shorten the entry's life. A chart with an empty price list is stored as well.
        _onthouden().insert(key, {Clock::current().nowMs(), koers});
        co_return koers;
    } catch (const std::exception &) {
        co_return Koers::geen();
    }
}
} // namespace

Koers koersUit(const QString &body)
{
    const auto json = leesJsonBegrensd<nlohmann::json>(body.toStdString());
    if (json.is_discarded() || !json.is_object() || !json.contains("prices") || !json["prices"].is_array())
        throw FormatError(QStringLiteral("no prices in that answer"));
    std::vector<double> prices;
    for (const auto &item : json["prices"]) {
        // Only the price of a pair is kept: [[1, 2.5], [2], [3, "x"], [4, 3]] gives 2.5 and 3.
        if (!item.is_array() || item.size() < 2 || !item[1].is_number())
            continue;
        prices.push_back(item[1].get<double>());
    }
    return Koers(std::move(prices));
}

const Koers &Koers::geen()
{
    static const Koers empty;
    return empty;
}

double Koers::eerste() const
{
    return _prices.empty() ? 0.0 : _prices.front();
}

double Koers::laatste() const
{
    return _prices.empty() ? 0.0 : _prices.back();
}

double Koers::hoogste() const
{
    // max_element returns end() for an empty list, which must not be dereferenced.
    return _prices.empty() ? 0.0 : *std::max_element(_prices.begin(), _prices.end());
}

double Koers::laagste() const
{
    return _prices.empty() ? 0.0 : *std::min_element(_prices.begin(), _prices.end());
}

double Koers::verschil() const
{
    const double first = eerste();
    // Prevents a division by zero and covers the empty series, whose eerste() is 0. From 200 to
    // 250 the result is 50 / 200 * 100 = 25.
    if (first == 0.0)
        return 0.0;
    return (laatste() - first) / first * 100.0;
}

std::optional<QString> coingeckoPlatform(const QString &chainKey)
{
    static const QHash<QString, QString> platforms{
        {QStringLiteral("ethereum"), QStringLiteral("ethereum")},
        {QStringLiteral("base"), QStringLiteral("base")},
        {QStringLiteral("arbitrum"), QStringLiteral("arbitrum-one")},
        {QStringLiteral("optimism"), QStringLiteral("optimistic-ethereum")},
        {QStringLiteral("polygon"), QStringLiteral("polygon-pos")},
        {QStringLiteral("bsc"), QStringLiteral("binance-smart-chain")},
        {QStringLiteral("avalanche"), QStringLiteral("avalanche")},
        {QStringLiteral("solana"), QStringLiteral("solana")},
    };
    const auto it = platforms.constFind(chainKey);
    if (it == platforms.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> koersPad(const std::optional<QString> &coinId, const QString &address, int days,
                                const QString &chainKey)
{
    const QString dagen = QString::number(days);
    // A coin id wins over the contract, and chainKey is then not looked at. An unusable id gives
    // none; there is no fallback to the contract.
    if (coinId) {
        const auto id = segment(*coinId);
        if (!id)
            return std::nullopt;
        return QStringLiteral("/coins/") + *id + QStringLiteral("/market_chart?vs_currency=usd&days=") + dagen;
    }
    const auto platform = coingeckoPlatform(chainKey);
    if (!platform)
        return std::nullopt;
    const auto contract = segment(address.toLower());
    if (!contract)
        return std::nullopt;
    return QStringLiteral("/coins/") + *platform + QStringLiteral("/contract/") + *contract +
           QStringLiteral("/market_chart/?vs_currency=usd&days=") + dagen;
}

QCoro::Task<Koers> tokenKoers(std::optional<QString> coinId, QString address, int days, QString chainKey)
{
    const auto pad = koersPad(coinId, address, days, chainKey);
    if (!pad)
        co_return Koers::geen();
    const QString key = chainKey + u'/' + address + u'/' + QString::number(days);
    Koers koers = co_await _haal(key, *pad);
    co_return koers;
}

void _vergeetKoersen()
{
    _onthouden().clear();
}

} // namespace qm

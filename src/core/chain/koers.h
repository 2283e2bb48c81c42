#pragma once
// Prices of coins and tokens in US dollars from the public price service's market charts, fetched
// through the Tor-first request of the chain services and kept for 300 s per chain, token and
// period. Prices never fail: every problem gives the empty series, which screens show as no chart.

#include <QString>
#include <QCoroTask>

#include <optional>
#include <vector>

namespace qm {

// A price series (oldest first), in "usd".
class Koers {
public:
    Koers() = default;
    explicit Koers(std::vector<double> prices, QString currency = QStringLiteral("usd"))
        : _prices(std::move(prices)), _currency(std::move(currency))
    {
    }

    // The empty series.
    static const Koers &geen();

    const std::vector<double> &prices() const { return _prices; }
    const QString &currency() const { return _currency; }

    // The first and the last price; 0 for an empty series.
    double eerste() const;
    double laatste() const;
    // The largest and the smallest price; 0 for an empty series (screens ask only when !leeg()).
    double hoogste() const;
    double laagste() const;
    // (laatste − eerste) / eerste × 100; 0 when eerste is 0.
    double verschil() const;
    // Fewer than 2 prices.
    bool leeg() const { return _prices.size() < 2; }

    bool operator==(const Koers &other) const = default;

private:
    std::vector<double> _prices;
    QString _currency = QStringLiteral("usd");
};

// The price service's platform of a chain key ("arbitrum" -> "arbitrum-one"), none outside the table.
std::optional<QString> coingeckoPlatform(const QString &chainKey);

// The price series of a coin (by its price service id) or of a token (by its contract on the
// chain's platform) over `days`. Never fails. The id and the address are percent-encoded into the
// path; one that would leave its path segment ("", ".", "..") gives the empty series unasked.
QCoro::Task<Koers> tokenKoers(std::optional<QString> coinId, QString address, int days, QString chainKey);

// The request path of a series, or none when nothing is to be asked.
std::optional<QString> koersPad(const std::optional<QString> &coinId, const QString &address, int days,
                                const QString &chainKey);

// The series of a market chart answer ({"prices": [[time, price], ...]}); entries out of shape are
// skipped. FormatError when the answer has no such list.
Koers koersUit(const QString &body);

// Empties the price cache (tests).
void _vergeetKoersen();

} // namespace qm

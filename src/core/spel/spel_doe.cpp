#include "spel/spel_doe.h"

#include "wallet/wallet.h"

namespace qm {

const QString SpelDoeStandIn::nietBeschikbaar =
    QStringLiteral("Game actions are not available yet in this Quen Mark — nothing was signed.");
const QString SpelDoeStandIn::ontgrendel = QStringLiteral("Unlock your wallet in the WALLET tab first.");

SpelDoeStandIn::SpelDoeStandIn(std::shared_ptr<ApiService> api, QObject *scherm, Wallet &wallet)
    : _api(std::move(api)), _scherm(scherm), _wallet(&wallet)
{
}

QCoro::Task<std::optional<QString>> SpelDoeStandIn::voer(DoeVraag vraag, StartHaak haak)
{
    Q_UNUSED(vraag);
    Q_UNUSED(haak);
    if (!_wallet || !_wallet->isOpen() || !_wallet->address())
        co_return ontgrendel;
    co_return nietBeschikbaar;
}

} // namespace qm

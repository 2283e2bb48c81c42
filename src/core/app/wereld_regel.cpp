/*
 * Checks run in order and the first match answers: a foreign address is cancelled, an app link is
 * cancelled but may carry work, the rest is allowed. The decision starts as cancel without work,
 * so an early return sets only what differs.
 */
#include "app/wereld_regel.h"

namespace qm {

const QString WereldBesluit::onbekendeKnop =
    QStringLiteral("This Quen Mark does not know that button yet — update the app.");

bool opDeWereld(const QUrl &address, const QString &wereldHost)
{
    if (!address.isValid() || wereldHost.isEmpty())
        return false;
    if (address.scheme() != QLatin1String("https"))
        return false;
    if (address.host().compare(wereldHost, Qt::CaseInsensitive) != 0)
        return false;
    // port() gives -1 when the address names no port, so host and host:443 pass while host:8443
    // fails.
    return address.port() == -1 || address.port() == 443;
}

WereldBesluit wereldRegel(const QUrl &address, const QString &wereldHost)
{
    WereldBesluit besluit;
    if (address.isEmpty() || !opDeWereld(address, wereldHost))
        return besluit;
    if (address.path(QUrl::FullyDecoded) == QLatin1String("/spel/app-aanmelden")) {
        besluit.werk = WereldBesluit::Werk::Aanmelden;
        return besluit;
    }
    if (const auto doe = DoeVraag::uit(address, wereldHost)) {
        if (doe->geldig && doe->vraag) {
            besluit.werk = WereldBesluit::Werk::Doe;
            besluit.doe = doe->vraag;
        } else {
            besluit.werk = WereldBesluit::Werk::Melding;
            besluit.melding = WereldBesluit::onbekendeKnop;
        }
        return besluit;
    }
    if (const auto bedrijf = BedrijfVraag::uit(address, wereldHost)) {
        if (bedrijf->geldig) {
            besluit.werk = WereldBesluit::Werk::Bedrijf;
            besluit.stad = bedrijf->stad;
            besluit.tab = bedrijf->tab.value_or(QStringLiteral("bedrijven"));
        }
        // With geldig false the link is still cancelled, but silently, unlike a doe link, which
        // gets a message.
        return besluit;
    }
    besluit.toestaan = true;
    return besluit;
}

} // namespace qm

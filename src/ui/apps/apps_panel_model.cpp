/*
 * Turns the app register into the row maps the APPS screen draws. The rows are built in one go by
 * bouw and kept, so reading them costs nothing; the constructor and zetRegister both run it. For
 * an entry, bouw looks up the binding by id and adds either a row naming the app's own card or the
 * standard card made by _appKaartje.
 */
#include "apps_panel_model.h"

#include "app_rijen.h"
#include "trader_tekst.h"

#include <algorithm>

namespace qm {

AppsPanelModel::AppsPanelModel(QObject *parent) : QObject(parent), _register(appRegister())
{
    bouw();
}

void AppsPanelModel::zetRegister(std::vector<AppKaart> entries)
{
    _register = std::move(entries);
    bouw();
    // Emitted after the rebuild, so a view that reads the rows on this signal gets the new ones.
    emit changed();
}

QVariantMap AppsPanelModel::_appKaartje(const AppKaart &kaart, const AppBinding *binding)
{
    const QColor c = appKleur(kaart.kleur);
    const bool actief = kaart.status == AppStatus::live;
    // A missing binding and a binding without a page count the same: footer and page address both
    // stay empty. An entry that is not live can still open its page. The defi-trader entry does
    // so, with the footer "WHAT IT WOULD TAKE" and a dimmed icon and title.
    const bool opent = binding && !binding->scherm.isEmpty();
    return {
        {rij::kSoort, QStringLiteral("kaartje")},
        {QStringLiteral("id"), kaart.id},
        {QStringLiteral("titel"), kaart.titel},
        {QStringLiteral("tekst"), kaart.tekst},
        {QStringLiteral("icoon"), appIcoon(kaart.icoon)},
        {QStringLiteral("icoonKleur"), actief ? c : TraderTekst::wit(0.38)},
        {QStringLiteral("titelKleur"), actief ? TraderTekst::wit(1) : TraderTekst::wit(0.70)},
        {QStringLiteral("rand"), actief ? TraderTekst::metAlpha(c, 0.28) : TraderTekst::wit(0.12)},
        {QStringLiteral("badge"), appStatusBadge(kaart.status)},
        {QStringLiteral("badgeKleur"), appStatusKleur(kaart.status)},
        {QStringLiteral("voet"), opent ? (actief ? QStringLiteral("OPEN") : QStringLiteral("WHAT IT WOULD TAKE")) : QString()},
        {QStringLiteral("scherm"), opent ? binding->scherm.toString() : QString()},
    };
}

void AppsPanelModel::bouw()
{
    // With the built-in register this gives 1, and the hero reads "1 OF 2".
    const auto live = std::count_if(_register.begin(), _register.end(),
                                    [](const AppKaart &k) { return k.status == AppStatus::live; });
    const QColor roze = TraderTekst::roze();
    QVariantList rijen;
    rijen.append(rij::hero(roze, QStringLiteral("apps"), QStringLiteral("APPS"), QStringLiteral("what runs on this chain"),
                           QStringLiteral("%1 OF %2").arg(live).arg(_register.size()), roze));
    rijen.append(QVariantMap{
        {rij::kSoort, QStringLiteral("uitleg")},
        {QStringLiteral("tekst"), QStringLiteral("Everything built on Quen Mark, in one place. Apps of yours and soon of "
                                                 "your community, usable only through this chain and this app.")},
    });
    // The register is walked once per kind, so entries need not be sorted by kind and keep their
    // own order within it. A new kind has to be added to this list too, or its entries get no row.
    for (const AppSoort soort : {AppSoort::handel, AppSoort::keten, AppSoort::koppeling}) {
        bool kop = false;
        for (const AppKaart &kaart : _register) {
            if (kaart.soort != soort)
                continue;
            // The heading waits for the first match, so a kind without entries leaves no trace.
            // The built-in register yields "TRADING" alone.
            if (!kop) {
                rijen.append(rij::label(appSoortKop(soort), TraderTekst::cyaan()));
                kop = true;
            }
            const auto found = _bindingen().constFind(kaart.id);
            // The pointer stays valid because it points into a static table that is const to its
            // callers.
            const AppBinding *binding = found == _bindingen().constEnd() ? nullptr : &found.value();
            // An app's own card takes precedence; its row carries just the id and the card's
            // address, not the register's texts or colours.
            if (binding && !binding->kaart.isEmpty())
                rijen.append(QVariantMap{{rij::kSoort, QStringLiteral("eigen")},
                                         {QStringLiteral("id"), kaart.id},
                                         {QStringLiteral("kaart"), binding->kaart.toString()}});
            else
                rijen.append(_appKaartje(kaart, binding));
        }
    }
    rijen.append(rij::label(QStringLiteral("STILL NEEDED"), TraderTekst::amber()));
    for (const char *nodig : {"a registry on the chain where an app announces itself", "apps by other people than us",
                              "a way to open an app you did not build yourself"})
        rijen.append(rij::punt(QString::fromUtf8(nodig), TraderTekst::amber(), QStringLiteral("circle"), TraderTekst::wit(0.54)));
    rijen.append(rij::ruimte(16));
    _rijen = rijen;
}

} // namespace qm

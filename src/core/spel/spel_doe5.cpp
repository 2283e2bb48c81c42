// The runner's facility economy actions (spel_doe.h): build or start, fill a tank, take out of
// one's own tank, import through one's own terminal. Each reads afresh, refuses in a sentence,
// asks, calls the start hook and lets SpelBook5 check again and send.

#include "spel/spel_doe.h"

#include "config/config.h"

namespace qm {

namespace {



// Indexes without a bounds check, so callers first turn away the numbers that doe5GeenGrondstof
// reports; a negative r would become a huge index through the cast.
QString doe5Grondstof(int r) { return SpelKeten5::namen()[static_cast<std::size_t>(r)]; }

// Unchecked as well: _bouw5 tests its kind against 0 to 15 before it comes here, while the tank
// actions pass the kind of a facility they have read.
QString doe5Soort(int k) { return SpelKeten5::soorten()[static_cast<std::size_t>(k)].naam; }

// Valid resource numbers run from 0 to 8. The tank actions refuse on true; building and importing
// merely choose another wording.
bool doe5GeenGrondstof(int r) { return r < 0 || r > 8; }

} // namespace

// Two roads, chosen by whether the player is already a member: a paid build that burns resources,
// or the free first facility that also settles the country. A returned sentence is either a
// refusal or the result; nullopt means the player declined the question. Nothing is caught here,
// so an exception from a read or from the sending reaches the caller.
QCoro::Task<std::optional<QString>> SpelDoe::_bouw5(QString ik, QString stadId, int soort, int cargo, StartHaak onStart)
{
    // Comes before the reads because the kind is used below as an index into the table of kinds
    // and into the town's profile.
    if (soort < 0 || soort > 15)
        co_return QStringLiteral("there is no such kind of facility");
    QCoro::Task<SpelStad5> lezenStad = _book5->stad(stadId);
    const SpelStad5 stad = co_await std::move(lezenStad);
    const QString naam = doe5Soort(soort);
    const QString land = SpelKeten::landNaam(stad.land);
    if (!stad.mag(soort))
        co_return QStringLiteral("A ") + naam + QStringLiteral(" may not stand in ") + stad.naam + QStringLiteral(".");
    QCoro::Task<SpelStand5> lezen = _book5->stand(ik);
    const SpelStand5 stand = co_await std::move(lezen);
    // The quality of kind k sits at index 2k + 1: kind 3 reads byte 7, kind 15 reads byte 31. A
    // shorter profile gives quality 0 instead of a read past its end.
    const std::size_t kwaliteitByte = static_cast<std::size_t>(2 * soort + 1);
    const int kwaliteit = kwaliteitByte < stad.profiel.size() ? stad.profiel[kwaliteitByte] : 0;
    const QString kwaliteitTekst = QString::number(kwaliteit / 100.0, 'f', 2);

    if (stand.speler.lid) {
        QCoro::Task<std::vector<BigInt>> lezenKosten = _book5->bouwKosten(ik, soort);
        const std::vector<BigInt> kosten = co_await std::move(lezenKosten);
        // "brand" gathers what the build burns, "tekort" what the wallet lacks. The loop runs
        // through the nine resources before refusing, so the sentence names the shortages
        // together: a cost of 500 against 320 in the wallet adds 180 to it.
        QStringList brand;
        QStringList tekort;
        for (int i = 0; i < 9; ++i) {
            const BigInt kost = SpelDoe::_at(kosten, i);
            const BigInt heb = SpelDoe::_at(stand.grondstoffen, i);
            if (kost > 0)
                brand << SpelDoe::_getal(kost) + QStringLiteral(" ") + doe5Grondstof(i);
            if (heb < kost)
                tekort << SpelDoe::_getal(kost - heb) + QStringLiteral(" ") + doe5Grondstof(i);
        }
        if (!tekort.isEmpty())
            co_return QStringLiteral("Building it needs ") + tekort.join(QStringLiteral(", "))
                + QStringLiteral(" more than you have.");
        // A balance equal to the price gets through. Resource shortages were reported first, so a
        // player who lacks both hears about the resources.
        if (stand.saldo < stand.prijsVolgende)
            co_return QStringLiteral("It costs ") + _qmk(stand.prijsVolgende) + QStringLiteral(" QUEN; you have ")
                + _qmk(stand.saldo) + QStringLiteral(".");
        const QString lading = soort == 14 && !doe5GeenGrondstof(cargo)
            ? QStringLiteral(" It will buy ") + doe5Grondstof(cargo) + QStringLiteral(" from the world, for QUEN.")
            : QString();
        const QString tekst = QStringLiteral("Facility #") + QString::number(stand.speler.faciliteiten + 1)
            + QStringLiteral(", in ") + stad.naam + QStringLiteral(" (") + land + QStringLiteral("), quality ")
            + kwaliteitTekst + QStringLiteral(".") + lading + QStringLiteral("\n\nPays ") + _qmk(stand.prijsVolgende)
            + QStringLiteral(" QUEN to the treasury of ") + land
            + (brand.isEmpty() ? QStringLiteral(".") : QStringLiteral(" and burns ") + brand.join(QStringLiteral(", ")) + QStringLiteral("."))
            + QStringLiteral("\n\nSignatures: one approval of exactly the cost per resource not yet approved, then the build.");
        QCoro::Task<bool> vraag =
            _bevestig(QStringLiteral("BUILD A ") + naam.toUpper() + QStringLiteral("?"), tekst, QStringLiteral("BUILD"));
        if (!co_await std::move(vraag))
            co_return std::nullopt;
        // The hook fires after the yes, so a declined question never reports work as begun. It
        // also goes along to the book, which may have several signatures to get through.
        onStart(QStringLiteral("building"));
        QCoro::Task<QString> zenden = _book5->bouw(cargo, ik, soort, stad, signer(), onStart);
        // The returned string is dropped; the await matters because the closing sentence must not
        // be reached before the sending has ended, nor after it threw.
        co_await std::move(zenden);
    } else {
        // A player who is not yet a member may start only with a kind marked "eerste" in the table
        // of kinds. No price or resource is checked on this path.
        if (!SpelKeten5::soorten()[static_cast<std::size_t>(soort)].eerste)
            co_return QStringLiteral("Your first facility is free and must be a wind farm, solar park, water plant or farm.");
        // The validator comes from the state in the other book. A player without one gets the
        // first validator in the list.
        QCoro::Task<SpelStand> lezenSpel = book->stand(ik);
        const SpelStand spel = co_await std::move(lezenSpel);
        const QString validator =
            spel.speler.validator.isEmpty() ? SpelKeten::validators()[0].valoper : spel.speler.validator;
        const QString tekst = QStringLiteral("Your first facility, free: a ") + naam + QStringLiteral(" in ") + stad.naam
            + QStringLiteral(" (") + land + QStringLiteral("), quality ") + kwaliteitTekst + QStringLiteral(".\n\n") + land
            + QStringLiteral(" becomes your country in the economy — for good. If you played the first game, it must be the "
                             "country you had there.\n\nIt makes ")
            + SpelKeten5::soorten()[static_cast<std::size_t>(soort)].product
            + QStringLiteral(" as long as you have QUEN delegated (10 QUEN minimum, your own or a starter grant). Only the "
                             "fee is paid.");
        QCoro::Task<bool> vraag =
            _bevestig(QStringLiteral("START IN ") + stad.naam.toUpper() + QStringLiteral("?"), tekst, QStringLiteral("START"));
        if (!co_await std::move(vraag))
            co_return std::nullopt;
        onStart(QStringLiteral("starting"));
        // Cargo is sent as 0 here whatever the caller asked for, and the validator goes along as
        // an extra argument that the paid build leaves out.
        QCoro::Task<QString> zenden = _book5->bouw(0, ik, soort, stad, signer(), onStart, validator);
        co_await std::move(zenden);
    }
    co_return QStringLiteral("Your ") + naam + QStringLiteral(" in ") + stad.naam + QStringLiteral(" stands.");
}

// Ownership changes the wording here, not the permission: a player may fill someone else's tank.
// The order is facility, wallet, tank, amount, confirmation, so an empty wallet is refused before
// the tank is read and before a dialog opens.
QCoro::Task<std::optional<QString>> SpelDoe::_vul5(QString ik, std::int64_t id, int r, StartHaak onStart)
{
    if (doe5GeenGrondstof(r))
        co_return QStringLiteral("there is no such resource");
    QCoro::Task<SpelFaciliteit5> lezenF = _book5->faciliteit(id);
    const SpelFaciliteit5 f = co_await std::move(lezenF);
    if (!f.bestaat())
        co_return QStringLiteral("There is no facility #") + QString::number(id) + QStringLiteral(".");
    QCoro::Task<SpelStand5> lezen = _book5->stand(ik);
    const SpelStand5 stand = co_await std::move(lezen);
    const QString naam = doe5Grondstof(r);
    const BigInt saldo = SpelDoe::_at(stand.grondstoffen, r);
    if (saldo == 0)
        co_return QStringLiteral("You have no ") + naam + QStringLiteral(" in your wallet.");
    QCoro::Task<std::vector<BigInt>> lezenTank = _book5->tank(id);
    const std::vector<BigInt> tank = co_await std::move(lezenTank);
    const BigInt held = SpelDoe::_at(tank, r);
    // Both sides are lowered since the same hex address can be written in different letter case.
    const bool eigen = f.eigenaar.toLower() == ik.toLower();
    QCoro::Task<std::optional<BigInt>> eenheden =
        _vraagEenheden(QStringLiteral("FILL WITH ") + naam.toUpper(),
                       QStringLiteral("you have ") + SpelDoe::_getal(saldo) + QStringLiteral(" · the tank holds ") + SpelDoe::_getal(held),
                       saldo);
    const std::optional<BigInt> n = co_await std::move(eenheden);
    if (!n)
        co_return std::nullopt;
    const QString tekst = QStringLiteral("Into ") + (eigen ? QStringLiteral("your") : QStringLiteral("someone else's"))
        + QStringLiteral(" ") + doe5Soort(f.soort) + QStringLiteral(" #") + QString::number(id)
        + QStringLiteral(". It burns it as it works. ")
        + (eigen ? QStringLiteral("What is left you can take out again.")
                 : QStringLiteral("Only its owner can take it out again: this is a gift."))
        + QStringLiteral("\n\nTwo signatures at most: approve exactly ") + SpelDoe::_getal(*n) + QStringLiteral(", then fill.");
    QCoro::Task<bool> vraag = _bevestig(QStringLiteral("PUT ") + SpelDoe::_getal(*n) + QStringLiteral(" ") + naam.toUpper()
                                            + QStringLiteral(" IN THE TANK?"),
                                        tekst, QStringLiteral("FILL"));
    if (!co_await std::move(vraag))
        co_return std::nullopt;
    onStart(QStringLiteral("filling"));
    // The hook goes along because this can take two signatures, an approval and then the fill;
    // _tap5 sends without it.
    QCoro::Task<QString> zenden = _book5->vul(id, ik, *n, r, signer(), onStart);
    co_await std::move(zenden);
    co_return SpelDoe::_getal(*n) + QStringLiteral(" ") + naam + QStringLiteral(" in the tank of #") + QString::number(id)
        + QStringLiteral(".");
}

// The reverse of _vul5, with ownership as a hard condition, tested before the tank is read. A
// missing facility has no sentence of its own: without a matching owner it ends in the same
// refusal.
QCoro::Task<std::optional<QString>> SpelDoe::_tap5(QString ik, std::int64_t id, int r, StartHaak onStart)
{
    if (doe5GeenGrondstof(r))
        co_return QStringLiteral("there is no such resource");
    QCoro::Task<SpelFaciliteit5> lezenF = _book5->faciliteit(id);
    const SpelFaciliteit5 f = co_await std::move(lezenF);
    if (f.eigenaar.toLower() != ik.toLower())
        co_return QStringLiteral("Facility #") + QString::number(id) + QStringLiteral(" is not yours.");
    QCoro::Task<std::vector<BigInt>> lezenTank = _book5->tank(id);
    const std::vector<BigInt> tank = co_await std::move(lezenTank);
    const QString naam = doe5Grondstof(r);
    const BigInt held = SpelDoe::_at(tank, r);
    if (held == 0)
        co_return QStringLiteral("The tank holds no ") + naam + QStringLiteral(".");
    QCoro::Task<std::optional<BigInt>> eenheden = _vraagEenheden(
        QStringLiteral("TAKE OUT ") + naam.toUpper(), QStringLiteral("the tank holds ") + SpelDoe::_getal(held), held);
    const std::optional<BigInt> n = co_await std::move(eenheden);
    if (!n)
        co_return std::nullopt;
    QCoro::Task<bool> vraag =
        _bevestig(QStringLiteral("TAKE ") + SpelDoe::_getal(*n) + QStringLiteral(" ") + naam.toUpper() + QStringLiteral(" OUT?"),
                  QStringLiteral("Back into your wallet from ") + doe5Soort(f.soort) + QStringLiteral(" #")
                      + QString::number(id) + QStringLiteral(". If the tank runs dry, it stops. Only the fee."),
                  QStringLiteral("TAKE"));
    if (!co_await std::move(vraag))
        co_return std::nullopt;
    onStart(QStringLiteral("draining"));
    QCoro::Task<QString> zenden = _book5->tap(id, ik, *n, r, signer());
    co_await std::move(zenden);
    co_return SpelDoe::_getal(*n) + QStringLiteral(" ") + naam + QStringLiteral(" back in your wallet.");
}

// Three limits apply in turn: the room for today, the electricity in the tank and, once the amount
// is known, the player's QUEN.
QCoro::Task<std::optional<QString>> SpelDoe::_importeer5(QString ik, std::int64_t id, StartHaak onStart)
{
    QCoro::Task<SpelFaciliteit5> lezenF = _book5->faciliteit(id);
    const SpelFaciliteit5 f = co_await std::move(lezenF);
    if (f.eigenaar.toLower() != ik.toLower())
        co_return QStringLiteral("Facility #") + QString::number(id) + QStringLiteral(" is not yours.");
    if (f.soort < 14)
        co_return QStringLiteral("Only a terminal buys from the world.");
    QCoro::Task<SpelImportRuimte> lezenRuimte = _book5->importRuimte(f);
    const SpelImportRuimte ruimte = co_await std::move(lezenRuimte);
    const QString naam = doe5GeenGrondstof(f.grondstof) ? QStringLiteral("units") : doe5Grondstof(f.grondstof);
    BigInt limiet = ruimte.ruimte;
    // Power per unit is in thousandths. With 5 Electricity in the tank and 300 per unit, 5 * 1000
    // / 300 gives 16 units, the fraction dropped. At 0 the division is skipped, and power then
    // sets no limit.
    if (ruimte.stroomMilli != 0) {
        const BigInt doorStroom = ruimte.stroom * 1000 / ruimte.stroomMilli;
        if (doorStroom < limiet)
            limiet = doorStroom;
    }
    // If the room itself is 0, that is the reason given, even when power is lacking too; otherwise
    // the zero came from the electricity.
    if (limiet == 0)
        co_return ruimte.ruimte == 0 ? QStringLiteral("No room left today for this terminal or the world.")
                                     : QStringLiteral("Fill its tank with Electricity first: the cranes run on it.");
    QCoro::Task<SpelStand5> lezen = _book5->stand(ik);
    const SpelStand5 stand = co_await std::move(lezen);
    QCoro::Task<std::optional<BigInt>> eenheden =
        _vraagEenheden(QStringLiteral("BUY ") + naam.toUpper(),
                       _qmk(ruimte.prijs) + QStringLiteral(" QUEN each · room for ") + SpelDoe::_getal(limiet)
                           + QStringLiteral(" today · you have ") + _qmk(stand.saldo) + QStringLiteral(" QUEN"),
                       limiet);
    const std::optional<BigInt> n = co_await std::move(eenheden);
    if (!n)
        co_return std::nullopt;
    // Tested only now because the total depends on the amount chosen; the limit computed above
    // leaves the wallet out.
    const BigInt kosten = *n * ruimte.prijs;
    if (stand.saldo < kosten)
        co_return QStringLiteral("That costs ") + _qmk(kosten) + QStringLiteral(" QUEN; you have ") + _qmk(stand.saldo)
            + QStringLiteral(".");
    // Rounds up where the limit above rounded down, so the two agree: 16 units at 300 make 4800
    // and show as 5 Electricity, just what the tank held, while 17 would need 6.
    const BigInt stroom = (*n * ruimte.stroomMilli + 999) / 1000;
    QCoro::Task<bool> vraag = _bevestig(
        QStringLiteral("BUY ") + SpelDoe::_getal(*n) + QStringLiteral(" ") + naam.toUpper() + QStringLiteral("?"),
        QStringLiteral("From the world market through terminal #") + QString::number(id) + QStringLiteral(": ") + _qmk(kosten)
            + QStringLiteral(" QUEN. Half goes to the treasury of the port's country, half is burned. The cranes use ")
            + SpelDoe::_getal(stroom) + QStringLiteral(" Electricity from its tank. One signature."),
        QStringLiteral("BUY"));
    if (!co_await std::move(vraag))
        co_return std::nullopt;
    onStart(QStringLiteral("importing"));
    QCoro::Task<QString> zenden = _book5->importeer(id, ik, *n, signer());
    co_await std::move(zenden);
    co_return SpelDoe::_getal(*n) + QStringLiteral(" ") + naam + QStringLiteral(" bought from the world.");
}

} // namespace qm

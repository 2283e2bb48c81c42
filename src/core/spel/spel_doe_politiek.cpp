// The runner's treasury and army actions (spel_doe.h): the treasury sheet of a country with what
// the player may do there, the payment dialog's outcome, and burning economy resources into an
// army. The politics book checks again before it sends.

#include "spel/spel_doe.h"

#include "crypto/evm_address.h"

#include <cmath>

namespace qm {

namespace {

// Stands in for resources the wallet list does not reach in _leger. As a const BigInt it has the
// same type as a list element, so both arms of the conditional there match.
const BigInt doePolitiekNul = 0;

// Regime 0 and numbers outside 1 to 3 share the default text, so an unknown value reads as a
// country whose regime is not on chain yet.
QString doeRegime(int regime)
{
    switch (regime) {
    case 1:
        return QStringLiteral("democracy");
    case 2:
        return QStringLiteral("dictatorship");
    case 3:
        return QStringLiteral("rebellion");
    default:
        return QStringLiteral("not attested yet");
    }
}

// Regime 0, not attested yet, is treated like a democracy. Such a country therefore shows its
// parliament's size, can offer the countersign button and is described with the 48 h window
// instead of the 6 h fuse.
bool doeParlementair(int regime) { return regime == 0 || regime == 1; }

// True for an address that means nobody: an empty string, a bare "0x", or nothing but zeros after
// the prefix. Length is not tested, so "0x0" counts too.
bool doeNulAdres(const QString &adres)
{
    QString digits = adres.trimmed().toLower();
    // Works for "0X" as well, because the text was lowered on the line above.
    if (digits.startsWith(QLatin1String("0x")))
        digits.remove(0, 2);
    if (digits.isEmpty())
        return true;
    for (const QChar c : digits) {
        if (c != u'0')
            return false;
    }
    return true;
}

// An open proposal falls in the default and gives an empty string. The sheet asks for this text
// only once a proposal is no longer open, and describes open ones by votes and time.
QString doeStatus(VoorstelStatus status)
{
    switch (status) {
    case VoorstelStatus::uitgevoerd:
        return QStringLiteral("executed");
    case VoorstelStatus::geblokkeerd:
        return QStringLiteral("blocked");
    case VoorstelStatus::mislukt:
        return QStringLiteral("failed");
    case VoorstelStatus::geannuleerd:
        return QStringLiteral("cancelled");
    case VoorstelStatus::ingetrokken:
        return QStringLiteral("withdrawn");
    default:
        return QString();
    }
}

// The memo of a proposal as text; a memo the chain gave in a form that cannot be read shows none.
QString doeMemo(const QString &memo)
{
    // Decoding can throw on a malformed memo. Caught here, one bad memo costs its own text and not
    // the sheet with the other proposals.
    try {
        return PolitiekKeten::memoTekst(memo);
    } catch (const std::exception &) {
        return {};
    }
}

// Brings its own separator, so that a sentence without a memo ends neatly instead of with a dot
// and empty quotes. It takes readable text: chain memos pass through doeMemo first, the dialog's
// memo comes in directly.
QString doeMemoDeel(const QString &memo)
{
    return memo.isEmpty() ? QString() : QStringLiteral(" · \"") + memo + QStringLiteral("\"");
}

} // namespace

// ---- texts ---------------------------------------------------------------------------------------

QString SpelDoe::_voorstelZin(const PolitiekVoorstel &p)
{
    // Builds the one-line summary that heads a card and also opens the vote, countersign, execute
    // and withdraw questions, so the player confirms the same words he clicked on.
    QString soort;
    switch (p.soort) {
    case VoorstelSoort::betaling:
        soort = QStringLiteral("Pay ") + _qmk(p.bedrag) + QStringLiteral(" QUEN to ") + shortEvmAddress(p.ontvanger);
        break;
    case VoorstelSoort::envelop:
        soort = QStringLiteral("Envelope of ") + _qmk(p.bedrag) + QStringLiteral(" QUEN for ") + shortEvmAddress(p.ontvanger);
        break;
    case VoorstelSoort::envelopBetaling:
        soort = QStringLiteral("Envelope payment of ") + _qmk(p.bedrag) + QStringLiteral(" QUEN to ")
            + shortEvmAddress(p.ontvanger);
        break;
    }
    return QStringLiteral("#") + QString::number(p.id) + QStringLiteral(" · ") + soort + doeMemoDeel(doeMemo(p.memo));
}

// Predicts how an execution would close, for the question in _schatkist. The order of the tests
// counts: a proposal that is both expired and voted down is announced as failed, not as blocked.
// What cannot be known from the proposal itself is worded as an "if".
QString SpelDoe::_uitkomst(const PolitiekVoorstel &p, std::int64_t nu)
{
    // 604800 seconds is 7 days. The comparison is strict: exactly 7 days after eta the proposal is
    // not yet called expired, one second later it is.
    if (p.eta + 604800 < nu)
        return QStringLiteral("More than 7 days past its time: executing closes it as failed. Nothing is paid.");
    // Blocked takes both a turnout of at least half and more votes against than for. In a
    // parliament of 9, four votes give 8 and fall short, five give 10 and suffice; 2 for and 3
    // against then blocks. A tie does not block, nor does a parliament of 0. Doubling the votes
    // avoids halving an odd number in integers.
    if (p.parlement != 0 && 2 * (p.voor + p.tegen) >= p.parlement && p.tegen > p.voor)
        return QStringLiteral("Parliament voted it down: executing closes it as blocked. Nothing is paid.");
    if (p.soort == VoorstelSoort::envelop)
        return QStringLiteral("Grants the envelope, if the proposer still heads the country.");
    return QStringLiteral("Pays ") + _qmk(p.bedrag) + QStringLiteral(" QUEN to ") + toEvmDisplayAddress(p.ontvanger)
        + QStringLiteral(" — if ")
        + (p.soort == VoorstelSoort::envelopBetaling ? QStringLiteral("the envelope still holds it")
                                                     : QStringLiteral("the proposer still heads the country under the same regime"))
        + QStringLiteral(" and today's 10 % cap allows. Otherwise it closes as failed, or waits for tomorrow's cap.");
}

// Turns seconds into one unit, the largest that fits, rounded up so that the wait is never shown
// shorter than it is. 90000 s becomes "in 2 d", 86399 s "in 24 h" and 61 s "in 2 min".
QString SpelDoe::_wanneer(std::int64_t s)
{
    // Rounds up in integers by adding the divisor less one: (61 + 59) / 60 = 2. This form holds
    // for positive counts, and zero or less has returned before it is used.
    const auto omhoog = [](std::int64_t teller, std::int64_t noemer) { return (teller + noemer - 1) / noemer; };
    if (s <= 0)
        return QStringLiteral("now");
    if (s >= 86400)
        return QStringLiteral("in ") + QString::number(omhoog(s, 86400)) + QStringLiteral(" d");
    if (s >= 3600)
        return QStringLiteral("in ") + QString::number(omhoog(s, 3600)) + QStringLiteral(" h");
    return QStringLiteral("in ") + QString::number(omhoog(s, 60)) + QStringLiteral(" min");
}

// Makes the sheet from one snapshot, without reading anything itself. The buttons carry a proposal
// id, a vote and a word; _schatkist branches on those exact words, so a word changed here must
// change there too. A button is an offer and no permission.
SchatkistBlad SpelDoe::_schatkistBlad(const SchatkistStand &stand, const QStringList &bewijs)
{
    SchatkistBlad blad;
    const PolitiekLand &land = stand.land;
    const QString landNaam = SpelKeten::landNaam(land.code);
    // Lowered once here; the comparisons below lower the other address, so letter case cannot hide
    // the player from himself.
    const QString ik = stand.speler.toLower();
    // The zero address is tested first, so an empty seat gets the caller's own words for "nobody"
    // instead of a shortened row of zeros.
    const auto wie = [&ik](const QString &adres, const QString &geen) {
        if (doeNulAdres(adres))
            return geen;
        if (adres.toLower() == ik)
            return QStringLiteral("you");
        return shortEvmAddress(adres);
    };
    blad.titel = QStringLiteral("TREASURY · ") + landNaam.toUpper();
    blad.bevroren = stand.bevroren;

    blad.regels << QStringLiteral("Treasury ") + _qmk(stand.saldo) + QStringLiteral(" QUEN · today it may still pay ")
            + _qmk(stand.capRest);
    QString regime = QStringLiteral("Regime: ") + doeRegime(land.regime);
    if (doeParlementair(land.regime))
        regime += QStringLiteral(" · parliament ") + QString::number(land.parlement);
    blad.regels << regime;
    blad.regels << QStringLiteral("Head: ") + wie(land.hoofdAdres, QStringLiteral("none on chain yet"))
            + QStringLiteral(" · finance: ") + wie(land.ministerAdres, QStringLiteral("none"));
    if (stand.envelop > 0)
        blad.regels << QStringLiteral("Your envelope: ") + _qmk(stand.envelop) + QStringLiteral(" QUEN");
    if (!stand.burger)
        blad.regels << QStringLiteral("You are not a citizen of ") + landNaam
                + QStringLiteral(" on chain: you can look and execute, not vote.");
    if (stand.bevroren)
        blad.regels << QStringLiteral("FROZEN by the guardian: nothing moves.");
    if (!land.heeftHoofd())
        blad.regels << QStringLiteral("Seats reach the chain through the game server, after a public delay of 48 h for a "
                                      "head.");

    // At most the first 12 proposals become cards, in the order of the snapshot; with 5 there are
    // 5. The type is spelled out because std::min cannot deduce one type from a size and a plain
    // int.
    const std::size_t aantal = std::min<std::size_t>(stand.voorstellen.size(), 12);
    for (std::size_t i = 0; i < aantal; ++i) {
        const PolitiekVoorstel &p = stand.voorstellen[i];
        SchatkistBlad::Kaart kaart;
        kaart.id = p.id;
        kaart.zin = _voorstelZin(p);
        kaart.open = p.status == VoorstelStatus::open;
        // Seconds until the proposal's time, measured against the moment in the snapshot and not a
        // clock read here. Zero or negative means it is due.
        const std::int64_t rest = p.eta - stand.nu;
        const bool gestemd = stand.gestemd.count(p.id) > 0;
        QString status;
        if (kaart.open) {
            // Joined from parts so that the dots stand only between parts that are there: without
            // a parliament or countersignature just the time remains.
            QStringList delen;
            if (p.parlement > 0)
                delen << QString::number(p.voor) + QStringLiteral(" for · ") + QString::number(p.tegen)
                        + QStringLiteral(" against of ") + QString::number(p.parlement);
            if (p.medeGetekend)
                delen << QStringLiteral("countersigned");
            delen << (rest < 1 ? QStringLiteral("ready to execute") : QStringLiteral("its time ") + _wanneer(rest));
            status = delen.join(QStringLiteral(" · "));
        } else {
            status = doeStatus(p.status);
        }
        const QString indiener = p.indiener.toLower() == ik ? QStringLiteral("you") : shortEvmAddress(p.indiener);
        kaart.stand = QStringLiteral("by ") + indiener + QStringLiteral(" · ") + status;
        if (kaart.open) {
            // Voting needs a parliament, time left, citizenship, no earlier vote and a member list
            // that fits the root stored with this very proposal. The list is therefore tested per
            // card: it can fit one proposal and not another. As voting asks for rest > 0 and
            // executing for rest < 1, a card never shows both.
            if (p.parlement > 0 && rest > 0 && stand.burger && !gestemd && PolitiekKeten::lidKlopt(bewijs, p.wortel, ik)) {
                kaart.knoppen.push_back({QStringLiteral("FOR"), QStringLiteral("groen"), {p.id, true, QStringLiteral("stem")}});
                kaart.knoppen.push_back(
                    {QStringLiteral("AGAINST"), QStringLiteral("rood"), {p.id, false, QStringLiteral("stem")}});
            }
            kaart.gestemd = p.parlement > 0 && gestemd;
            // Looks at the regime recorded with the proposal, not the country's present one used
            // in the lines above. Envelope payments get no countersign button.
            if (doeParlementair(p.regime) && p.soort != VoorstelSoort::envelopBetaling && !p.medeGetekend
                && stand.financien())
                kaart.knoppen.push_back(
                    {QStringLiteral("COUNTERSIGN"), QStringLiteral("cyaan"), {p.id, std::nullopt, QStringLiteral("medeteken")}});
            // No citizenship or office is asked for: anyone looking at the sheet may execute a
            // proposal that is due.
            if (rest < 1)
                kaart.knoppen.push_back(
                    {QStringLiteral("EXECUTE"), QStringLiteral("amber"), {p.id, std::nullopt, QStringLiteral("uitvoeren")}});
            if (p.indiener.toLower() == ik)
                kaart.knoppen.push_back(
                    {QStringLiteral("WITHDRAW"), QStringLiteral("grijs"), {p.id, std::nullopt, QStringLiteral("intrekken")}});
        }
        blad.kaarten.push_back(std::move(kaart));
    }
    if (stand.voorstellen.empty())
        blad.leeg = QStringLiteral("No proposals for ") + landNaam + QStringLiteral(" among the newest 40 on chain.");

    // These buttons leave the id empty, which marks the choice as one about the country.
    // _schatkist accepts their words only without a proposal.
    if (stand.hoofd()) {
        blad.knoppen.push_back(
            {QStringLiteral("NEW PAYMENT"), QStringLiteral("groen"), {std::nullopt, std::nullopt, QStringLiteral("betaal")}});
        blad.knoppen.push_back(
            {QStringLiteral("ENVELOPE"), QStringLiteral("cyaan"), {std::nullopt, std::nullopt, QStringLiteral("envelop")}});
    }
    // Stands apart from the test for the head, because the holder of an envelope need not be the
    // one who leads the country.
    if (stand.envelop > 0)
        blad.knoppen.push_back(
            {QStringLiteral("SPEND ENVELOPE"), QStringLiteral("cyaan"), {std::nullopt, std::nullopt, QStringLiteral("besteed")}});
    return blad;
}

// ---- the treasury action --------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> SpelDoe::_schatkist(QString ik, QString code, QStringList bewijs, StartHaak onStart)
{
    // This one snapshot feeds the sheet, the lookup of the chosen proposal and the questions after
    // it, so the player confirms the figures he saw. It is not read again here before sending.
    QCoro::Task<SchatkistStand> lezen = _politiek->stand(code, ik);
    const SchatkistStand stand = co_await std::move(lezen);
    // Taken after the read because the window can disappear while that is under way. A QPointer
    // turns null when its object is destroyed, and the action then ends without a word.
    const QPointer<SpelVragen> context = _context;
    if (!context)
        co_return std::nullopt;
    QCoro::Task<std::optional<SpelBladKeuze>> blad = context->schatkistBlad(_schatkistBlad(stand, bewijs));
    const std::optional<SpelBladKeuze> keuze = co_await std::move(blad);
    if (!keuze)
        co_return std::nullopt;
    const QString landNaam = SpelKeten::landNaam(code);
    // Points into the list held by stand. That stays valid across the awaits below, since stand is
    // const and lives as long as this coroutine does.
    const PolitiekVoorstel *voorstel = nullptr;
    if (keuze->id) {
        for (const PolitiekVoorstel &p : stand.voorstellen) {
            if (p.id == *keuze->id)
                voorstel = &p;
        }
        // A choice about a proposal the sheet did not show is no choice.
        if (!voorstel)
            co_return std::nullopt;
    }
    const QString wat = keuze->wat;
    const SpelTekenaar tekenaar = signer();

    // Both vote buttons send the same word and differ only in the flag. A choice that came without
    // a flag would count as against.
    if (voorstel && wat == QLatin1String("stem")) {
        const bool voor = keuze->voor.value_or(false);
        const QString id = QString::number(voorstel->id);
        QCoro::Task<bool> vraag = _bevestig(
            QStringLiteral("VOTE ") + (voor ? QStringLiteral("FOR") : QStringLiteral("AGAINST")) + QStringLiteral(" #") + id
                + QStringLiteral("?"),
            _voorstelZin(*voorstel) + QStringLiteral("\n\n") + (voor ? QStringLiteral("For") : QStringLiteral("Against"))
                + QStringLiteral(", once, as a member of the parliament of ") + landNaam
                + QStringLiteral(". It is blocked when half of parliament voted and against beats for."),
            voor ? QStringLiteral("VOTE FOR") : QStringLiteral("VOTE AGAINST"));
        if (!co_await std::move(vraag))
            co_return std::nullopt;
        onStart(QStringLiteral("voting"));
        // The member list goes along again, the same one the sheet tested against the proposal's
        // root before it offered the vote.
        QCoro::Task<QString> zenden = _politiek->stem(bewijs, voorstel->id, ik, tekenaar, voor);
        co_await std::move(zenden);
        co_return QStringLiteral("Voted ") + (voor ? QStringLiteral("for") : QStringLiteral("against")) + QStringLiteral(" #")
            + id + QStringLiteral(".");
    }
    if (voorstel && wat == QLatin1String("medeteken")) {
        const QString id = QString::number(voorstel->id);
        QCoro::Task<bool> vraag =
            _bevestig(QStringLiteral("COUNTERSIGN #") + id + QStringLiteral("?"),
                      _voorstelZin(*voorstel) + QStringLiteral("\n\nAs finance minister of ") + landNaam
                          + QStringLiteral(": the window becomes 24 h from the proposal instead of 48."),
                      QStringLiteral("COUNTERSIGN"));
        if (!co_await std::move(vraag))
            co_return std::nullopt;
        onStart(QStringLiteral("countersigning"));
        QCoro::Task<QString> zenden = _politiek->tekenMee(voorstel->id, ik, code, tekenaar);
        co_await std::move(zenden);
        co_return QStringLiteral("#") + id + QStringLiteral(" countersigned.");
    }
    if (voorstel && wat == QLatin1String("uitvoeren")) {
        const QString id = QString::number(voorstel->id);
        // The forecast uses the time of the snapshot, so it describes the proposal as it stood
        // when the sheet was opened.
        QCoro::Task<bool> vraag = _bevestig(QStringLiteral("EXECUTE #") + id + QStringLiteral("?"),
                                            _voorstelZin(*voorstel) + QStringLiteral("\n\n") + _uitkomst(*voorstel, stand.nu),
                                            QStringLiteral("EXECUTE"));
        if (!co_await std::move(vraag))
            co_return std::nullopt;
        onStart(QStringLiteral("executing"));
        QCoro::Task<QString> zenden = _politiek->voerUit(voorstel->id, ik, tekenaar);
        co_await std::move(zenden);
        // Says no more than that it was executed: an execution can also close a proposal as failed
        // or blocked, with nothing paid.
        co_return QStringLiteral("#") + id + QStringLiteral(" executed — refresh to see how it closed.");
    }
    if (voorstel && wat == QLatin1String("intrekken")) {
        const QString id = QString::number(voorstel->id);
        QCoro::Task<bool> vraag = _bevestig(QStringLiteral("WITHDRAW #") + id + QStringLiteral("?"),
                                            _voorstelZin(*voorstel) + QStringLiteral("\n\nIt closes for good."),
                                            QStringLiteral("WITHDRAW"));
        if (!co_await std::move(vraag))
            co_return std::nullopt;
        onStart(QStringLiteral("withdrawing"));
        QCoro::Task<QString> zenden = _politiek->trekIn(voorstel->id, ik, tekenaar);
        co_await std::move(zenden);
        co_return QStringLiteral("#") + id + QStringLiteral(" withdrawn.");
    }
    // Three words share one dialog and part again in wording and sending. With a proposal id
    // attached they match nothing and fall through to the end.
    if (!voorstel && (wat == QLatin1String("betaal") || wat == QLatin1String("envelop") || wat == QLatin1String("besteed"))) {
        const bool envelop = wat == QLatin1String("envelop");
        const bool besteed = wat == QLatin1String("besteed");
        // Fetched anew, because the sheet has been awaited since the first check and the window
        // may have closed meanwhile.
        const QPointer<SpelVragen> host = _context;
        if (!host)
            co_return std::nullopt;
        const QString titel = besteed ? QStringLiteral("SPEND YOUR ENVELOPE")
                                      : (envelop ? QStringLiteral("GRANT AN ENVELOPE") : QStringLiteral("NEW PAYMENT"));
        const QString label = envelop ? QStringLiteral("holder") : QStringLiteral("pay to");
        // Spending is capped by what the envelope holds. A proposal passes no maximum, and the 10
        // % a day is only mentioned in the text.
        const std::optional<BigInt> max = besteed ? std::optional<BigInt>(stand.envelop) : std::nullopt;
        QCoro::Task<std::optional<SpelBetaling>> dialoog = host->betaling(titel, label, max);
        const std::optional<SpelBetaling> betaling = co_await std::move(dialoog);
        if (!betaling)
            co_return std::nullopt;
        const QString memoDeel = doeMemoDeel(betaling->memo);
        // On evmd the payee is the plain address the dialog took: it is shown as such.
        const QString naar = betaling->naar;
        QString titelVraag;
        QString tekst;
        QString werkwoord = QStringLiteral("PROPOSE");
        if (besteed) {
            titelVraag = QStringLiteral("PAY ") + _qmk(betaling->wei) + QStringLiteral(" QUEN?");
            werkwoord = QStringLiteral("PAY");
            tekst = QStringLiteral("From your envelope in ") + landNaam + QStringLiteral(" (") + _qmk(stand.envelop)
                + QStringLiteral(" QUEN) to ") + naar + memoDeel
                + QStringLiteral(".\n\nWaits the 6 h fuse, then anyone can execute it.");
        } else {
            titelVraag = (envelop ? QStringLiteral("GRANT ") : QStringLiteral("PROPOSE ")) + _qmk(betaling->wei)
                + QStringLiteral(" QUEN?");
            // The plus signs bind tighter than the conditional, so the country's name belongs to
            // the payment wording alone: "From the treasury of X to", against a bare "An envelope
            // for". The waiting time further on follows the country's present regime, 48 h for
            // regimes 0 and 1 and the 6 h fuse for the rest.
            tekst = (envelop ? QStringLiteral("An envelope for") : QStringLiteral("From the treasury of ") + landNaam
                                                                        + QStringLiteral(" to"))
                + QStringLiteral(" ") + naar + memoDeel + QStringLiteral(".\n\n")
                + (envelop ? QStringLiteral("The holder spends it himself, each payment after the 6 h fuse.\n\n") : QString())
                + (doeParlementair(stand.land.regime)
                       ? QStringLiteral("Waits 48 h (24 h if the finance minister countersigns); parliament can block it.")
                       : QStringLiteral("Waits the 6 h fuse."))
                + QStringLiteral(" Then anyone can execute it")
                + (envelop ? QString() : QStringLiteral("; at most 10 % of the treasury a day")) + QStringLiteral(".");
        }
        QCoro::Task<bool> vraag = _bevestig(titelVraag, tekst, werkwoord);
        if (!co_await std::move(vraag))
            co_return std::nullopt;
        if (besteed) {
            onStart(QStringLiteral("paying from your envelope"));
            QCoro::Task<QString> zenden =
                _politiek->besteedEnvelop(ik, code, betaling->memo, betaling->naar, tekenaar, betaling->wei);
            co_await std::move(zenden);
            co_return QStringLiteral("Envelope payment proposed: it waits the fuse.");
        }
        onStart(QStringLiteral("proposing"));
        // A grant and a payment go through the same call; the first argument tells them apart.
        QCoro::Task<QString> zenden =
            _politiek->stelVoor(envelop, ik, code, betaling->memo, betaling->naar, tekenaar, betaling->wei);
        co_await std::move(zenden);
        co_return envelop ? QStringLiteral("Envelope proposed.") : QStringLiteral("Payment proposed: it waits its window.");
    }
    // A word that fits no branch ends like a cancelled sheet: nothing is sent and nothing is said.
    co_return std::nullopt;
}

// ---- the army --------------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> SpelDoe::_leger(QString ik, DoeVraag vraag, StartHaak onStart)
{
    // The request names either a country or a movement, and the country wins if both are set. A
    // country's target is derived from its code, while a movement's target is taken as the request
    // gives it.
    const bool isLand = vraag.land.has_value();
    const QString doel = isLand ? PolitiekKeten::natieDoel(*vraag.land) : vraag.beweging.value_or(QString());
    const QString label = isLand ? QStringLiteral("the army of ") + SpelKeten::landNaam(*vraag.land)
                                 : QStringLiteral("your movement's army");
    QCoro::Task<SpelStand5> lezen = _book5->stand(ik);
    const SpelStand5 stand = co_await std::move(lezen);
    // Empty for a player who is not a member yet; he then gets no remark below about supplying a
    // foreign army.
    const std::optional<QString> mijnLand =
        stand.speler.lid ? std::optional<QString>(stand.speler.nationaliteit.toLower()) : std::nullopt;
    // Resource 7 is left out. A wallet that holds nothing else is therefore told there is nothing
    // to burn.
    static const std::vector<int> aangeboden{0, 1, 2, 3, 4, 5, 6, 8};
    bool iets = false;
    std::vector<BigInt> saldi;
    // Always makes nine entries, padding a shorter list with zeros, so that the place in the list
    // stays the resource number and the lookups below cannot run past the end. With five balances,
    // 5 to 8 become 0.
    for (int i = 0; i < 9; ++i)
        saldi.push_back(i < static_cast<int>(stand.grondstoffen.size()) ? stand.grondstoffen[static_cast<std::size_t>(i)]
                                                                        : doePolitiekNul);
    for (const int r : aangeboden)
        iets = iets || saldi[static_cast<std::size_t>(r)] > 0;
    if (!iets)
        co_return QStringLiteral("Nothing in your wallet to burn — claim first.");
    const QPointer<SpelVragen> context = _context;
    if (!context)
        co_return std::nullopt;
    // The names of the resources go in unfiltered, including those not offered, because the
    // dialog's answer r is used as an index into this list.
    QStringList namen;
    for (const QString &naam : SpelKeten5::namen())
        namen << naam;
    QCoro::Task<std::optional<SpelLevering>> dialoog = context->levering(namen, saldi, aangeboden, label);
    const std::optional<SpelLevering> levering = co_await std::move(dialoog);
    if (!levering)
        co_return std::nullopt;
    // value() gives an empty string for an index outside the list, where operator[] would not
    // allow one.
    const QString naam = namen.value(levering->r);
    QString nietJouw;
    // A remark and not a refusal: the player may still supply another country. The country's code
    // is turned into a hex word first, the form in which it is compared with the player's
    // nationality.
    if (isLand && mijnLand && *mijnLand != _hexWoord(*vraag.land).toLower())
        nietJouw = SpelKeten::landNaam(*vraag.land) + QStringLiteral(" is not your country: its army grows, not yours.\n\n");
    const QString beweging = isLand ? QString()
                                    : QStringLiteral("This app cannot see which movement the target ") + _kortAdres(doel)
            + QStringLiteral(" is: the game gave it to the page because you are a member.\n\n");
    const QString n = _getal(levering->hoeveel);
    QCoro::Task<bool> bevestiging = _bevestig(
        QStringLiteral("BURN ") + n + QStringLiteral(" ") + naam.toUpper() + QStringLiteral("?"),
        QStringLiteral("For ") + label
            + QStringLiteral(". Burned for good: an army cannot be cashed out. The game counts it as strength once it reads "
                             "the army depot (its own weight per resource: Steel weighs most).\n\n")
            + nietJouw + beweging + QStringLiteral("Two signatures at most: approve exactly ") + n
            + QStringLiteral(", then burn."),
        QStringLiteral("BURN"));
    if (!co_await std::move(bevestiging))
        co_return std::nullopt;
    onStart(QStringLiteral("supplying the army"));
    // The hook is passed on because an approval can come before the burn. As with the other
    // sendings, an exception skips the closing sentence and goes to the caller.
    QCoro::Task<QString> zenden = _politiek->lever5(doel, levering->hoeveel, ik, levering->r, signer(), onStart);
    co_await std::move(zenden);
    co_return n + QStringLiteral(" ") + naam + QStringLiteral(" burned for ") + label + QStringLiteral(".");
}

} // namespace qm

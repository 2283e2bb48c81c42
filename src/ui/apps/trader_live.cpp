// The LIVE tab: the heartbeat bar, today's figures, the open positions, the last days, the closed
// trades (or the last closed one) and the proof line, from the statistics document, the heartbeat
// and the trade book.

#include "trader_screen_state.h"

#include "app_rijen.h"
#include "trader_tekst.h"

namespace qm {

namespace {

using T = TraderTekst;

const QString kLiveScheiding = QStringLiteral("  ·  ");

// The direction arrow's and the side's colour: red for "short", green for anything else.
bool isKort(const Json *doc, const char *key)
{
    // A missing side compares unequal to the text, so it counts as not short.
    return T::tekst(doc, key) == QStringLiteral("short");
}

// The colour key is inserted only when a colour is given, so a row without one carries no invalid
// colour.
QVariantMap liveRegel(const QString &label, const QString &waarde, std::optional<QColor> kleur = std::nullopt,
                      bool mono = true)
{
    QVariantMap row{{QStringLiteral("label"), label}, {QStringLiteral("waarde"), waarde}, {QStringLiteral("mono"), mono}};
    if (kleur)
        row.insert(QStringLiteral("kleur"), *kleur);
    return row;
}


// A missing percentage becomes a dash and so stays distinct from a real 0, which is printed with
// two decimals.
QString procent(std::optional<double> x)
{
    return x ? T::metTeken(*x, 2) + u'%' : QStringLiteral("—");
}

} // namespace

// Rebuilds the complete tab from the stored documents and changes nothing itself; verander reaches
// it through bladRijen. Three checks can replace the whole tab by a single row. After them the
// sections follow in screen order, and _hartslagbalk, _week and _geschiedenis return an empty list
// when they have nothing to show, which adds no row.
QVariantList TraderScreenState::_live() const
{
    // The error goes first, so figures kept from an earlier fetch are hidden behind it until _haal
    // clears the text on its next run.
    if (!_fout.isEmpty())
        return {_kaart(T::amber(), QStringLiteral("Something went wrong"), _fout)};
    // Empty until a first fetch has stored its documents. During a later fetch the previous
    // figures stay on screen instead of this waiting row.
    if (!_stats)
        return {_wacht(QStringLiteral("de stand van de trader opvragen"))};
    const Json *stats = &*_stats;
    // standVangnet puts the text of a failed request under this same key, so a failed request and
    // an error inside the answer both end in this card.
    if (const Json *error = T::veld(stats, "error"))
        return {_kaart(T::amber(), QStringLiteral("Niet bereikbaar"), T::verzonden(*error))};

    // The heartbeat is a separate document and may be absent. Besides the bar it supplies the
    // limit on open positions and the leverage a position falls back on.
    const Json *hartslag = _hartslag ? &*_hartslag : nullptr;
    QVariantList rijen = _hartslagbalk(hartslag);

    // TODAY.
    const Json *posities = T::object(stats, "positions");
    // Without a positions object the count is 0. A count above 0 therefore proves that posities is
    // not null, which the loop over the positions relies on.
    const qsizetype n = posities ? qsizetype(posities->size()) : 0;
    const std::int64_t trades = T::heel(stats, "daily_trades").value_or(0);
    const double dag = T::decimaal(stats, "daily_pnl").value_or(0);
    const std::optional<std::int64_t> maxOpen = T::heel(hartslag, "max_open");
    // All three must be zero for the quiet row. A day without trades but with one open position,
    // or with a day result of -3.20, still gets the full TODAY block.
    if (trades == 0 && n == 0 && dag == 0) {
        rijen.append(QVariantMap{
            {rij::kSoort, QStringLiteral("stil")},
            {QStringLiteral("tekst"), QStringLiteral("Nothing traded today yet")},
            {QStringLiteral("rechts"), QStringLiteral("%1/%2 open").arg(n).arg(maxOpen.value_or(2))},
        });
    } else {
        // The limit comes from the heartbeat if it gives one, otherwise from max_positions in the
        // statistics, otherwise it is 2.
        const QString limiet = maxOpen ? QString::number(*maxOpen)
                                       : T::verzonden(stats, "max_positions").value_or(QStringLiteral("2"));
        const QString handel = T::heel(stats, "daily_trades") ? *T::verzonden(stats, "daily_trades") : QStringLiteral("0");
        const double gesloten = T::decimaal(stats, "realized_pnl").value_or(0);
        const double open = T::decimaal(stats, "unrealized_pnl").value_or(0);
        // One unknown price is enough to replace OPEN by a dash, because the sum then misses a
        // position. DAY keeps its number, and the card below tells what was left out of it.
        const bool prijzenBekend = T::heel(stats, "prijzen_onbekend").value_or(0) < 1;
        const QVariantList figuren = {
            rij::kpi(QStringLiteral("DAY"), T::metTeken(dag, 2), dag >= 0 ? T::groen() : T::rood()),
            rij::kpi(QStringLiteral("CLOSED"), T::metTeken(gesloten, 2), T::wit(0.7)),
            prijzenBekend ? rij::kpi(QStringLiteral("OPEN"), T::metTeken(open, 2), open >= 0 ? T::groen() : T::rood())
                          : rij::kpi(QStringLiteral("OPEN"), QStringLiteral("—"), T::wit(0.38)),
        };
        rijen.append(rij::hero(dag >= 0 ? T::groen() : T::rood(), QStringLiteral("hexagon"), QStringLiteral("TODAY"),
                               QStringLiteral("%1 trades · %2/%3 open").arg(handel).arg(n).arg(limiet), {}, {}, figuren));
    }

    // Prices the exchange did not give.
    if (const std::int64_t k = T::heel(stats, "prijzen_onbekend").value_or(0); k > 0) {
        // Chooses the wording in two places: 1 gives "position" and "it", 3 gives "positions" and
        // "them".
        const bool een = k == 1;
        rijen.append(_kaart(T::amber(), QStringLiteral("Part of this is unknown"),
                            QStringLiteral("The exchange gave no price for ") + QString::number(k) + QStringLiteral(" open ")
                                + (een ? QStringLiteral("position") : QStringLiteral("positions"))
                                + QStringLiteral(" just now, so the open and day figures above leave ")
                                + (een ? QStringLiteral("it") : QStringLiteral("them"))
                                + QStringLiteral(" out. Missing is not the same as zero.")));
    }

    rijen.append(rij::label(QStringLiteral("OPEN POSITIONS"), T::cyaan()));
    if (n == 0) {
        rijen.append(_kaart(T::wit(0.38), QStringLiteral("Nothing open"),
                            QStringLiteral("The trader only opens between 08:00 and 22:00 UTC, and only when a setup "
                                           "passes every filter. Sitting on its hands is a position too.")));
    } else {
        // The key is the symbol and the value its position. An entry that is not an object gets no
        // card, though it does count in n.
        for (auto it = posities->begin(); it != posities->end(); ++it)
            if (it.value().is_object())
                rijen.append(_positie(QString::fromStdString(it.key()), it.value()));
    }

    // _week and _geschiedenis return lists; append joins their elements to rijen instead of
    // nesting a list as one row.
    rijen.append(_week(_boek ? &*_boek : nullptr));
    rijen.append(_geschiedenis(stats));
    rijen.append(_bewijsregel());
    return rijen;
}

// Gives one bar, or no row without a heartbeat document. draait decides first; only when it is not
// true does toestand separate "stil" (amber) from everything else (red). hartslagenVangnet sends
// its own toestand, so a failed heartbeat request becomes a red bar labelled NIET TE BEREIKEN.
QVariantList TraderScreenState::_hartslagbalk(const Json *h) const
{
    if (!h)
        return {};
    const bool draait = T::isWaar(h, "draait");
    const QString toestand = T::tekst(h, "toestand").value_or(QString());
    const bool stil = toestand == QStringLiteral("stil");
    const QColor kleur = draait ? T::groen() : stil ? T::amber() : T::rood();
    const QString stand = T::tekst(h, "stand").value_or(QString());
    // Stays optional so that an unknown balance gives an empty text and not $0.00, which would
    // read as an empty account.
    const std::optional<double> saldo = T::decimaal(h, "saldo");
    QString notitie;
    if (!draait)
        notitie = stil ? QStringLiteral("The trader writes a line every five minutes. It has been quiet longer than "
                                        "that — everything below is the last thing it said, not what is happening now.")
                       : QStringLiteral("The trader has not written anything for a long time. It is probably stopped. "
                                        "Nothing below is current.");
    return {QVariantMap{
        {rij::kSoort, QStringLiteral("hartslag")},
        {QStringLiteral("kleur"), kleur},
        {QStringLiteral("label"), draait ? QStringLiteral("RUNNING") : toestand.toUpper()},
        {QStringLiteral("leeftijd"), QStringLiteral("last seen ") + T::geleden(T::heel(h, "ouderdom_s"))},
        {QStringLiteral("saldo"), saldo ? QStringLiteral("$") + T::vast(*saldo, 2) : QString()},
        {QStringLiteral("stand"), stand},
        {QStringLiteral("standKleur"), stand == QStringLiteral("LIVE") ? T::amber() : T::wit(0.38)},
        {QStringLiteral("notitie"), notitie},
    }};
}

// Builds the card of one open position. The "now" row, the result, the colour and the note all
// follow the same bekend, so they cannot contradict each other. Entry, size and position value do
// not need a current price and stay visible without one.
QVariantMap TraderScreenState::_positie(const QString &symbool, const Json &p) const
{
    const std::optional<double> nu = T::decimaal(&p, "cur_price");
    // The flag can only withdraw a price that is there: without cur_price the position is unknown
    // whatever prijs_bekend says.
    const bool bekend = !T::isOnwaar(&p, "prijs_bekend") && nu.has_value();
    // The position's own leverage goes first, then the one in the heartbeat, then 1, which leaves
    // the move unmultiplied and drops the margin row.
    const std::int64_t hefboom = T::heel(&p, "leverage")
                                     .value_or(T::heel(_hartslag ? &*_hartslag : nullptr, "hefboom").value_or(1));
    const std::optional<double> in = T::decimaal(&p, "buy_price");
    const std::optional<double> aantal = T::decimaal(&p, "qty");
    // Both factors are needed; a missing quantity must not turn into a position worth $0.00.
    const std::optional<double> waarde = in && aantal ? std::optional(*in * *aantal) : std::nullopt;
    const bool kort = isKort(&p, "side");
    std::optional<double> beweging;
    // The entry price is the divisor below, so without a positive one the move stays empty and its
    // row is left out.
    if (bekend && in && *in > 0) {
        // The move is measured against the margin, not the price. A short from 100 to 98 gives d =
        // 2, which is 2% of the entry price; with leverage 5 beweging becomes 10. The same prices
        // on a long give -10.
        const double d = kort ? *in - *nu : *nu - *in;
        beweging = d / *in * 100 * double(hefboom);
    }
    const double open = T::decimaal(&p, "unrealized").value_or(0);
    // The unknown price is tested before the sign, because open falls back to 0 and would
    // otherwise colour the card green.
    const QColor kleur = !bekend ? T::wit(0.38) : open >= 0 ? T::groen() : T::rood();

    const QString zijde = T::tekst(&p, "side").value_or(QString());
    QVariantList rijen = {
        liveRegel(QStringLiteral("side"), zijde.isEmpty() ? QStringLiteral("—") : zijde.toUpper(),
                  kort ? T::rood() : T::groen(), false),
        liveRegel(QStringLiteral("entry"), T::getalVerzonden(&p, "buy_price").value_or(QStringLiteral("—"))),
        bekend ? liveRegel(QStringLiteral("now"), T::getalVerzonden(&p, "cur_price").value_or(QStringLiteral("—")))
               : liveRegel(QStringLiteral("now"), QStringLiteral("no price"), T::amber()),
        liveRegel(QStringLiteral("size"), T::getalVerzonden(&p, "qty").value_or(QStringLiteral("—"))),
    };
    if (waarde) {
        rijen.append(liveRegel(QStringLiteral("position"), QStringLiteral("$") + T::vast(*waarde, 2)));
        // At leverage 1 the margin equals the position value and the row would add nothing. A
        // position of 500 at 5x shows a margin of 100.00. The test also keeps a leverage of 0 out
        // of the division.
        if (hefboom > 1)
            rijen.append(liveRegel(QStringLiteral("margin"), QStringLiteral("$") + T::vast(*waarde / double(hefboom), 2)
                                                                 + QStringLiteral("  (%1x)").arg(hefboom)));
    }
    if (beweging)
        rijen.append(liveRegel(QStringLiteral("move"), T::metTeken(*beweging, 2) + u'%',
                               *beweging >= 0 ? T::groen() : T::rood()));
    rijen.append(liveRegel(QStringLiteral("since"), T::tekst(&p, "ts").value_or(QStringLiteral("—"))));

    return {
        {rij::kSoort, QStringLiteral("positie")},
        {QStringLiteral("kleur"), kleur},
        {QStringLiteral("rand"), T::metAlpha(kleur, kleur.alphaF() * 0.30)},
        {QStringLiteral("kort"), kort},
        {QStringLiteral("symbool"), symbool},
        {QStringLiteral("resultaat"), bekend ? T::metTeken(open, 2) + QStringLiteral(" USD") : QStringLiteral("unknown")},
        {QStringLiteral("rijen"), rijen},
        {QStringLiteral("notitie"), bekend ? QString()
                                           : QStringLiteral("The exchange gave no price for this pair just now, so how "
                                                            "this position stands is unknown. It is still open.")},
    };
}

// Shows the days in the order of the document, without sorting them. An absent or empty per_dag,
// which is also what boekVangnet delivers, drops the heading together with the rows.
QVariantList TraderScreenState::_week(const Json *boek) const
{
    const Json *dagen = T::lijst(boek, "per_dag");
    if (!dagen || dagen->empty())
        return {};
    QVariantList rijen = {rij::label(QStringLiteral("LAST DAYS"), T::cyaan())};
    // The limit of seven counts entries of the document, not rows: one that is not an object is
    // skipped but still uses up a place.
    for (std::size_t i = 0; i < dagen->size() && i < 7; ++i)
        if ((*dagen)[i].is_object())
            rijen.append(_dagregel((*dagen)[i]));
    return rijen;
}

// Missing numbers become 0, so a day without figures reads "0/0 won". A sum of exactly 0 has its
// own dim colour here, while the trade rows colour a zero result green.
QVariantMap TraderScreenState::_dagregel(const Json &d)
{
    const QString dag = T::tekst(&d, "dag").value_or(QString());
    const double som = T::decimaal(&d, "som").value_or(0);
    return {
        {rij::kSoort, QStringLiteral("dag")},
        // From the sixth character on (09-28 of 2025-09-28); a shorter text whole.
        {QStringLiteral("dag"), dag.size() < 5 ? dag : dag.mid(5)},
        {QStringLiteral("gewonnen"), QStringLiteral("%1/%2 won")
                                         .arg(T::heel(&d, "winst").value_or(0))
                                         .arg(T::heel(&d, "aantal").value_or(0))},
        {QStringLiteral("som"), T::metTeken(som, 2)},
        {QStringLiteral("somKleur"), som > 0 ? T::groen() : som < 0 ? T::rood() : T::wit(0.38)},
    };
}

// ---- the closed trades ----

QVariantList TraderScreenState::_geschiedenis(const Json *stats) const
{
    const Json *boek = _boek ? &*_boek : nullptr;
    const Json *lijst = T::lijst(boek, "verrichtingen");
    // Without trades in the book the statistics can still supply the last closed one. A failed
    // book request takes this path too, since boekVangnet delivers an empty list.
    if (!lijst || lijst->empty()) {
        if (const Json *laatste = T::object(stats, "last"))
            return {rij::label(QStringLiteral("LAST CLOSED"), T::paars()), _laatste(*laatste)};
        return {};
    }
    const std::optional<double> S = T::decimaal(boek, "som_totaal");
    // The sentences below speak of the total number of trades; the length of the list stands in
    // only when the book gives no total.
    const std::int64_t N = T::heel(boek, "aantal_totaal").value_or(std::int64_t(lijst->size()));
    const std::int64_t W = T::heel(boek, "hefboom_scheef").value_or(0);
    const std::optional<double> F = T::decimaal(boek, "kosten_totaal");
    const std::optional<double> netto = T::decimaal(boek, "netto_totaal");
    // If the book does not say how the fees were obtained they count as estimated, so the texts
    // say "about" rather than claim an exact amount.
    const bool E = T::waarheid(boek, "kosten_geschat").value_or(true);
    const std::int64_t X = T::heel(boek, "kosten_echt_van").value_or(0);

    QVariantList rijen = {rij::label(QStringLiteral("CLOSED TRADES"), T::paars())};
    if (W > 0)
        rijen.append(rij::tekst(QStringLiteral("In %1 of these %2 trades the logged leverage does not match the numbers. "
                                               "The leverage shown is the one the profit and the percentage actually "
                                               "imply; the logged one is next to it.")
                                    .arg(W)
                                    .arg(N),
                                T::amber()));
    // The result after fees is preferred over the sum on prices. The sentence is chosen by the
    // same test as the number, so a figure before fees is not announced as one after them.
    if (netto || S) {
        const double getoond = netto ? *netto : *S;
        const QString zin = netto ? QStringLiteral("All %1 closed trades together, after fees: ").arg(N)
                                  : QStringLiteral("All %1 closed trades together: ").arg(N);
        rijen.append(rij::tekst(zin + T::metTeken(getoond, 2) + QStringLiteral(" USD"),
                                getoond >= 0 ? T::groen() : T::rood(), netto ? 12 : 10));
    }
    // Spells out the subtraction behind the net figure and so needs both totals: a sum of 40 and
    // estimated fees of 15 read as 40.00 on the prices, minus about 15.00.
    if (S && F) {
        QString regel = T::metTeken(*S, 2) + QStringLiteral(" on the prices, minus ") + (E ? QStringLiteral("about ") : QString())
            + T::vast(*F, 2) + QStringLiteral(" paid to the exchange");
        // The split is mentioned only for a mixture: without estimates there is no rest, and with
        // X at 0 no trade has an exact fee to count.
        if (E && X > 0)
            regel += QStringLiteral(" (%1 of %2 exact, the rest estimated)").arg(X).arg(N);
        rijen.append(rij::tekst(regel, T::wit(0.38)));
        // For a positive sum, fees above half of it are larger than what remains: of 100 with 60
        // in fees, 40 is left, and 60 exceeds 40. With 30 in fees, 70 is left and the card stays
        // away.
        if (*F > std::fabs(*S) / 2)
            rijen.append(_kaart(T::amber(), QStringLiteral("The fees are the bigger number"),
                                QStringLiteral("Orvane logs what the price did, not what the trade cost. Over these %1 trades "
                                               "the exchange took about $")
                                        .arg(N)
                                    + T::vast(*F, 2) + QStringLiteral(" — more than the result itself. ")
                                    + (E ? QStringLiteral("Older trades are estimated at the taker rate on both sides, "
                                                          "so that part is a ceiling; ")
                                         : QString())
                                    + QStringLiteral("since 28-09 every trade carries the exact fee from Bybit.")));
    }
    // i is the place in the book's list, skipped entries included. The row carries it as its
    // index, and _uitgeklapt is searched for the same number.
    for (std::size_t i = 0; i < lijst->size(); ++i)
        if ((*lijst)[i].is_object())
            rijen.append(_verrichting(int(i), (*lijst)[i]));
    return rijen;
}

// Gives one closed trade as a row that can be expanded. The sentence, result and time are there in
// both states; the detail rows are built only when i is in _uitgeklapt, so klapOm has to rebuild
// the list before they appear.
QVariantMap TraderScreenState::_verrichting(int i, const Json &t) const
{
    // The result after fees goes first, then the one on prices, then 0. The colour follows this
    // choice, with zero on the green side.
    const double R = T::decimaal(&t, "netto").value_or(T::decimaal(&t, "pnl_usd").value_or(0));
    const QColor kleur = R >= 0 ? T::groen() : T::rood();
    const bool open = _uitgeklapt.count(i) > 0;
    const bool kort = isKort(&t, "kant");
    const std::optional<QString> symbool = T::tekst(&t, "symbool");
    const std::optional<double> pct = T::decimaal(&t, "pnl_pct");
    const std::optional<double> marge = T::decimaal(&t, "marge");
    const std::optional<std::int64_t> hefboom = T::heel(&t, "hefboom");

    // A short of ABC with in 100, marge 20, hefboom 5 and uit 98 reads "Sold short ABC at 100 with
    // $20.00 of your own (5x), out at 98". Without marge the leverage disappears from the sentence
    // as well, because it qualifies that amount.
    QString zin = (kort ? QStringLiteral("Sold short ") : QStringLiteral("Bought ")) + symbool.value_or(QStringLiteral("?"))
        + QStringLiteral(" at ") + T::getalOfTekst(&t, "in").value_or(QStringLiteral("?"));
    if (marge) {
        zin += QStringLiteral(" with $") + T::vast(*marge, 2) + QStringLiteral(" of your own");
        if (hefboom && *hefboom > 1)
            zin += QStringLiteral(" (%1x)").arg(*hefboom);
    }
    zin += QStringLiteral(", out at ") + T::getalOfTekst(&t, "uit").value_or(QStringLiteral("?"));
    const QString reden = T::tekst(&t, "reden").value_or(QString());

    QVariantList rijen;
    if (open) {
        rijen.append(liveRegel(QStringLiteral("entry"), T::getalOfTekst(&t, "in").value_or(QStringLiteral("—"))));
        rijen.append(liveRegel(QStringLiteral("exit"), T::getalOfTekst(&t, "uit").value_or(QStringLiteral("—"))));
        rijen.append(liveRegel(QStringLiteral("size"), T::getalVerzonden(&t, "aantal").value_or(QStringLiteral("—"))));
        if (const auto inzet = T::getalVerzonden(&t, "inzet"))
            rijen.append(liveRegel(QStringLiteral("position value"), QStringLiteral("$") + *inzet));
        if (marge)
            rijen.append(liveRegel(QStringLiteral("your money"), QStringLiteral("$") + T::vast(*marge, 2)));
        // These three rows explain one another, so without a fee none of them is shown. Four
        // decimals keep small amounts readable: a fee of 0.0042 would be 0.00 with two. What was
        // kept is R as chosen above, not a subtraction done here.
        if (const auto kosten = T::decimaal(&t, "kosten")) {
            rijen.append(liveRegel(QStringLiteral("price result"), T::metTeken(T::decimaal(&t, "pnl_usd").value_or(0), 4)));
            rijen.append(liveRegel(QStringLiteral("exchange fee"), QStringLiteral("−") + T::vast(*kosten, 4), T::amber()));
            rijen.append(liveRegel(QStringLiteral("you kept"), T::metTeken(R, 4), kleur));
        }
        if (hefboom) {
            // When hefboom_klopt is false the row turns amber, and the logged number is added if
            // there is one: a leverage of 5 with 10 in hefboom_veld reads "5x   (logged as 10x)".
            const bool scheef = T::isOnwaar(&t, "hefboom_klopt");
            const std::optional<std::int64_t> veld = T::heel(&t, "hefboom_veld");
            QString tekst = QString::number(*hefboom) + u'x';
            if (scheef && veld)
                tekst += QStringLiteral("   (logged as %1x)").arg(*veld);
            rijen.append(scheef ? liveRegel(QStringLiteral("leverage"), tekst, T::amber())
                                : liveRegel(QStringLiteral("leverage"), tekst));
        }
        const std::optional<double> top = T::decimaal(&t, "top");
        const std::optional<double> dal = T::decimaal(&t, "dal");
        // One of the two is enough for the row; procent fills the other with a dash.
        if (top || dal)
            rijen.append(liveRegel(QStringLiteral("best / worst"), procent(top) + QStringLiteral("  /  ") + procent(dal)));
    }

    return {
        {rij::kSoort, QStringLiteral("verrichting")},
        {QStringLiteral("index"), i},
        {QStringLiteral("kleur"), kleur},
        {QStringLiteral("rand"), T::metAlpha(kleur, 0.22)},
        {QStringLiteral("kort"), kort},
        {QStringLiteral("symbool"), symbool.value_or(QStringLiteral("—"))},
        {QStringLiteral("resultaat"), T::metTeken(R, 2) + QStringLiteral(" USD")},
        {QStringLiteral("pct"), pct ? T::metTeken(*pct, 2) + u'%' : QString()},
        {QStringLiteral("zin"), zin},
        {QStringLiteral("reden"), reden.isEmpty() ? QString() : QStringLiteral("Out because: ") + reden},
        {QStringLiteral("tijd"), T::tijd(T::tekst(&t, "ts").value_or(QString()))},
        {QStringLiteral("open"), open},
        {QStringLiteral("rijen"), rijen},
    };
}

// Builds the card for the last closed trade in the statistics, which _geschiedenis uses when the
// book has no trades. Its keys differ from those of the book, and it carries no separate judgement
// on the leverage, so that is worked out here. It has no index and shows its rows without
// expanding.
QVariantMap TraderScreenState::_laatste(const Json &t)
{
    const double R = T::decimaal(&t, "pnl_net_usd").value_or(T::decimaal(&t, "pnl_usd").value_or(0));
    const QColor kleur = R >= 0 ? T::groen() : T::rood();
    const std::optional<double> in = T::decimaal(&t, "entry_price");
    const std::optional<double> aantal = T::decimaal(&t, "qty");
    const std::optional<double> V = in && aantal ? std::optional(*in * *aantal) : std::nullopt;
    const std::optional<double> pct = T::decimaal(&t, "pnl_pct");
    const std::optional<std::int64_t> I = _echteHefboom(V, pct, R);
    const std::optional<std::int64_t> G = T::heel(&t, "leverage");
    // The leverage implied by the figures goes before the logged one, so that the margin shown
    // fits the percentage and the result on the same card.
    const std::optional<std::int64_t> L = I ? I : G;
    // A contradiction needs both numbers; if either is missing there is nothing to compare. The
    // row that prints both can therefore read *G without testing it again.
    const bool klopt = !I || !G || *I == *G;
    const bool kort = isKort(&t, "side");
    const QString zijde = T::tekst(&t, "side").value_or(QString());
    // Gives a dash for a missing number, so entry, exit and size keep their rows in the card.
    const auto decimaalTekst = [&t](const char *key) {
        const std::optional<double> x = T::decimaal(&t, key);
        return x ? ApiService::getalTekst(*x) : QStringLiteral("—");
    };

    QVariantList rijen = {
        liveRegel(QStringLiteral("side"), zijde.isEmpty() ? QStringLiteral("—") : zijde.toUpper(),
                  kort ? T::rood() : T::groen(), false),
        liveRegel(QStringLiteral("entry"), decimaalTekst("entry_price")),
        liveRegel(QStringLiteral("exit"), decimaalTekst("exit_price")),
        liveRegel(QStringLiteral("size"), decimaalTekst("qty")),
    };
    if (V) {
        rijen.append(liveRegel(QStringLiteral("position"), QStringLiteral("$") + T::vast(*V, 2)));
        // Divides by the leverage that is shown: a position of 500 with an implied 5x has a margin
        // of 100.00, even if 10x was logged. In that case the row is amber and names both.
        if (L && *L > 1) {
            const QString marge = QStringLiteral("$") + T::vast(*V / double(*L), 2);
            rijen.append(klopt ? liveRegel(QStringLiteral("margin"), marge + QStringLiteral("  (%1x)").arg(*L))
                               : liveRegel(QStringLiteral("margin"),
                                           marge + QStringLiteral("  (%1x, logged as %2x)").arg(*L).arg(*G), T::amber()));
        }
    }
    if (pct)
        rijen.append(liveRegel(QStringLiteral("result"), T::metTeken(*pct, 2) + u'%', kleur));
    const std::optional<double> piek = T::decimaal(&t, "peak_pnl_pct");
    const std::optional<double> dal = T::decimaal(&t, "trough_pnl_pct");
    if (piek || dal)
        rijen.append(liveRegel(QStringLiteral("best / worst"), procent(piek) + QStringLiteral("  /  ") + procent(dal)));
    const std::optional<QString> ts = T::tekst(&t, "ts");
    rijen.append(liveRegel(QStringLiteral("closed"), ts ? T::tijd(*ts) : QStringLiteral("—")));

    return {
        {rij::kSoort, QStringLiteral("laatste")},
        {QStringLiteral("kleur"), kleur},
        {QStringLiteral("rand"), T::metAlpha(kleur, 0.22)},
        {QStringLiteral("kort"), kort},
        {QStringLiteral("symbool"), T::tekst(&t, "symbol").value_or(QStringLiteral("—"))},
        {QStringLiteral("resultaat"), T::metTeken(R, 2) + QStringLiteral(" USD")},
        {QStringLiteral("rijen"), rijen},
        {QStringLiteral("slot"), T::tekst(&t, "close_reason").value_or(QString())},
    };
}

// Works out the leverage from the position value, the percentage and the result, or gives nothing
// if they do not point to a whole number. It takes the percentage as the result over the margin,
// with the margin being value / leverage. Solved for the leverage, a value of 500, a percentage of
// 10 and a result of 10 give 10 * 500 / (10 * 100) = 5.
std::optional<std::int64_t> TraderScreenState::_echteHefboom(std::optional<double> waarde, std::optional<double> pct,
                                                             double resultaat)
{
    // A result of zero would be a division by zero, and a value of zero gives 0 for any
    // percentage.
    if (!waarde || !pct || *waarde == 0 || resultaat == 0)
        return std::nullopt;
    const double lev = *pct * *waarde / (resultaat * 100);
    // The negated form also rejects NaN, for which both comparisons are false. A percentage and a
    // result with opposite signs give a negative number and stop here too.
    if (!(lev > 0.5 && lev <= 200))
        return std::nullopt;
    const std::int64_t c = T::rond(lev);
    if (c < 1)
        return std::nullopt;
    // 5.02 lies 0.02 from 5 and gives 5; 5.2 lies 0.2 away and gives nothing, which leaves
    // _laatste with the logged leverage. The tolerance is absolute, so a leverage near 100 gets no
    // more room than one near 2.
    return std::fabs(lev - double(c)) <= 0.03 ? std::optional(c) : std::nullopt;
}

} // namespace qm

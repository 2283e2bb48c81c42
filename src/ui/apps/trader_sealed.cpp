// The SEALED tab, its entry rows and the proof line under LIVE: the chain of seals of the bot's
// decisions as the seal log document reports it.

#include "trader_screen_state.h"

#include "app_rijen.h"
#include "trader_tekst.h"

namespace qm {

namespace {

using T = TraderTekst;

// The watcher's last look, for the card that says nothing is sealed.
QString wachterLeeftijd(std::optional<double> s)
{
    // The test is on the optional and not on its number, so a measured age of 0 is not taken for a
    // missing one: it falls through and reads "0 minutes ago".
    if (!s)
        return QStringLiteral("a long time ago");
    // Hours start at 90 minutes: 5400 s is 1.5 h and rounds to "2 hours ago", while 5399 s still
    // reads "90 minutes ago".
    if (*s >= 5400)
        return QString::number(T::rond(*s / 3600)) + QStringLiteral(" hours ago");
    return QString::number(T::rond(*s / 60)) + QStringLiteral(" minutes ago");
}


} // namespace

// Builds the rows from top to bottom; `bewijsRijen` hands the same list to the PROOF page, so a
// change here shows in both places. A document that has not arrived, or whose window is not open,
// gives a single card and nothing else. The entries come last, in the order the document lists
// them.
QVariantList TraderScreenState::_verzegeld() const
{
    if (!_zegel)
        return {_wacht(QStringLiteral("de zegelketen opvragen"))};
    // Points into `_zegel`, so it holds only until that document is replaced; nothing in this
    // method suspends or writes the state, so it lasts for the whole build.
    const Json *doc = &*_zegel;
    // Only an exact JSON true passes: a missing `open`, a null or the text "true" ends here as
    // well. The full stop is added after `reden`, so the reason has to come without one.
    if (!T::isWaar(doc, "open"))
        return {_kaart(T::amber(), QStringLiteral("The window is not open yet"),
                       T::tekst(doc, "reden").value_or(QStringLiteral("the server does not serve /trader/zegel yet"))
                           + u'.')};
    // Anything but an exact true counts as broken, a missing `klopt` included: the hero turns red
    // and the Tampered card is added.
    const bool intact = T::isWaar(doc, "klopt");
    // A missing count reads as 0, which also steers the choice of the watcher card further down.
    const std::int64_t aantal = T::heel(doc, "aantal").value_or(0);
    const std::optional<QString> begonnen = T::tekst(doc, "begonnen");

    QVariantList rijen;
    // SINCE keeps what stands before the "T": "2026-07-15T08:30:00Z" shows as "2026-07-15", and a
    // text without a "T" shows whole.
    rijen.append(rij::hero(intact ? T::groen() : T::rood(), QStringLiteral("verified"), QStringLiteral("SEALED DECISIONS"),
                           intact ? QStringLiteral("chain intact") : QStringLiteral("chain does not add up"), {}, {},
                           {rij::kpi(QStringLiteral("SEALED"), QString::number(aantal), T::groen()),
                            rij::kpi(QStringLiteral("SINCE"), begonnen ? begonnen->section(u'T', 0, 0) : QStringLiteral("—"),
                                     T::wit(0.7))}));
    rijen.append(rij::tekst(QStringLiteral("Each decision is sealed within half a minute of being made, before anyone knows "
                                           "how it turns out. Every seal carries the one before it, so nothing can be "
                                           "changed, removed or reordered afterwards — not even by us. What is still open "
                                           "shows only its seal; the content opens when the position closes."),
                            T::wit(0.54)));
    const QString wortel = T::tekst(doc, "wortel").value_or(QString());
    rijen.append(rij::rij(QStringLiteral("root"), wortel.isEmpty() ? QStringLiteral("—") : T::kort(wortel, 16)));
    // An `anker` that is absent, null or no object reads as not anchored yet; an anchor without a
    // `blok` keeps its row and shows a dash.
    if (const Json *anker = T::object(doc, "anker"))
        rijen.append(rij::rij(QStringLiteral("anchored in block"), T::verzonden(anker, "blok").value_or(QStringLiteral("—"))));
    else
        rijen.append(rij::rij(QStringLiteral("anchored on chain"), QStringLiteral("not yet"), T::amber()));
    if (!intact)
        rijen.append(_kaart(T::rood(), QStringLiteral("Tampered"),
                            T::tekst(doc, "uitleg").value_or(QString())
                                + QStringLiteral(" — the file was changed after the fact. Do not trust these numbers "
                                                 "until that is explained.")));
    const std::optional<bool> wachtDraait = T::waarheid(doc, "wacht_draait");
    // There are three cases: running, stopped and not reported. An empty optional is unequal to
    // false, so this branch takes only a reported false, and `!wachtDraait` below tests for
    // presence, not for the value. Folding the two with a default of false would claim that the
    // watcher has stopped when nothing is known about it.
    if (wachtDraait == false) {
        rijen.append(_kaart(T::rood(), QStringLiteral("Nothing is being sealed"),
                            QStringLiteral("The watcher last looked ") + wachterLeeftijd(T::decimaal(doc, "wacht_ouderdom_s"))
                                + QStringLiteral(", and it should look every half minute. So it is not running, and "
                                                 "anything the trader has done since then is not in this chain and never "
                                                 "will be — a seal added afterwards proves nothing.")));
    } else if (!wachtDraait) {
        rijen.append(_kaart(T::wit(0.38), QStringLiteral("Cannot tell if it is sealing"),
                            QStringLiteral("The watcher leaves no mark of its last round, so this screen cannot tell "
                                           "whether it is running. Saying it is would be a guess.")));
    } else if (aantal == 0) {
        // Reached only when the watcher is reported as running, so an empty chain is explained as
        // quiet and not as a failure. A running watcher with seals in the chain gets no card.
        rijen.append(_kaart(T::cyaan(), QStringLiteral("Watching, nothing sealed yet"),
                            QStringLiteral("The watcher looked ")
                                + QString::number(T::heel(doc, "wacht_ouderdom_s").value_or(0))
                                + QStringLiteral(" seconds ago and there was nothing new. The chain starts empty on "
                                                 "purpose: older trades are not in it, because a seal placed on old data "
                                                 "afterwards proves nothing.")));
    }
    // The bound of 25 counts places in the list, not rows: an entry that is no object is skipped
    // but uses up its place, so 30 entries with 2 such among the first 25 give 23 rows.
    if (const Json *voornemens = T::lijst(doc, "voornemens"))
        for (std::size_t i = 0; i < voornemens->size() && i < 25; ++i)
            if ((*voornemens)[i].is_object())
                rijen.append(_zegelregel((*voornemens)[i]));
    return rijen;
}

// Whether an entry is shown opened depends on `inhoud` alone: when that object is there its
// content is written out, whatever `soort` says. `soort` picks the colour and which of the two
// content layouts is used.
QVariantMap TraderScreenState::_zegelregel(const Json &entry)
{
    const QString soort = T::tekst(&entry, "soort").value_or(QString());
    const bool dicht = soort == QStringLiteral("dicht");
    const QColor kleur = dicht ? T::cyaan() : T::paars();
    QString inhoud;
    QColor inhoudKleur = T::wit(0.30);
    if (const Json *content = T::object(&entry, "inhoud")) {
        inhoud = T::tekst(content, "symbool").value_or(QStringLiteral("?")) + QStringLiteral("  ");
        // With symbol "BTC" and a `pnl_usd` of 1.5 this reads "BTC  +1.50 USD", and a missing
        // result reads "+0.00 USD". The other kinds show side and price through `verzonden`, so
        // the price keeps the digits it was sent with and is not rounded.
        if (dicht)
            inhoud += T::metTeken(T::decimaal(content, "pnl_usd").value_or(0), 2) + QStringLiteral(" USD");
        else
            inhoud += T::verzonden(content, "kant").value_or(QString()) + QStringLiteral(" @ ")
                + T::verzonden(content, "prijs").value_or(QString());
        inhoudKleur = T::wit(0.70);
    } else {
        inhoud = QStringLiteral("sealed — opens when the position closes");
    }
    const QString zegel = T::tekst(&entry, "zegel").value_or(QString());
    return {
        {rij::kSoort, QStringLiteral("zegel")},
        {QStringLiteral("kleur"), kleur},
        {QStringLiteral("balk"), T::metAlpha(kleur, 0.70)},
        {QStringLiteral("kop"), u'#' + T::verzonden(&entry, "n").value_or(QString()) + QStringLiteral("   ") + soort.toUpper()},
        {QStringLiteral("tijd"), T::tijd(T::tekst(&entry, "ts").value_or(QString()))},
        {QStringLiteral("inhoud"), inhoud},
        {QStringLiteral("inhoudKleur"), inhoudKleur},
        {QStringLiteral("zegel"), zegel.isEmpty() ? QString() : T::kort(zegel, 32)},
    };
}

// Judges by the same two flags as `_verzegeld`, so this line and the SEALED tab agree on the
// chain. A document not fetched yet is a null pointer here, which the readers accept, and it gets
// the same neutral wording as a window that is not open.
QVariantMap TraderScreenState::_bewijsregel() const
{
    const Json *doc = _zegel ? &*_zegel : nullptr;
    const bool open = T::isWaar(doc, "open");
    // Includes `open`, so `open && !intact` below means broken and nothing else; without the
    // `open` part there, a closed window would get the red border too.
    const bool intact = open && T::isWaar(doc, "klopt");
    QString tekst;
    if (!open)
        tekst = QStringLiteral("Proof: every decision is sealed before its outcome is known");
    else if (intact)
        tekst = QStringLiteral("Proof: ") + QString::number(T::heel(doc, "aantal").value_or(0))
            + QStringLiteral(" decisions sealed before their outcome, chain intact");
    else
        tekst = QStringLiteral("Proof: the chain of seals is BROKEN");
    return {
        {rij::kSoort, QStringLiteral("bewijs")},
        {QStringLiteral("rand"), open && !intact ? T::metAlpha(T::rood(), 0.5) : T::wit(0.06)},
        {QStringLiteral("icoonKleur"), !open ? T::wit(0.30) : intact ? T::groen() : T::rood()},
        {QStringLiteral("tekst"), tekst},
    };
}

} // namespace qm

/*
 * Builds the page of the planned trader as row maps: a hero, an introduction, three headed
 * sections in green, amber and red, and some room at the end. The texts are constants and no state
 * is read, so repeated calls give equal rows, which fits the CONSTANT property in the header. The
 * two small helpers fix the look of paragraphs and points, leaving the sections to choose words,
 * colour and icon.
 */
#include "defi_screen_model.h"

#include "app_rijen.h"
#include "trader_tekst.h"

namespace qm {

DefiScreenModel::DefiScreenModel(QObject *parent) : QObject(parent) {}

QVariantMap DefiScreenModel::_tekst(const QString &tekst)
{
    // Size 10 is also the builder's default, but the line spacing is widened from 1.45 to 1.6 for
    // these longer paragraphs.
    return rij::tekst(tekst, TraderTekst::wit(0.60), 10, 1.6);
}

QVariantMap DefiScreenModel::_punt(const QString &tekst, const QColor &kleur, const QString &icoon)
{
    // No text colour is passed, so the row has no "tekstKleur" key and the view's default applies.
    return rij::punt(tekst, kleur, icoon);
}

QVariantList DefiScreenModel::rijen() const
{
    using T = TraderTekst;
    // A pointer to the builder, to shorten the calls below. Default arguments do not carry over
    // through a function pointer, so this works because rij::label has none.
    const auto label = &rij::label;
    QVariantList rijen;
    rijen.append(rij::hero(T::wit(0.38), QStringLiteral("hub"), QStringLiteral("NOT BUILT YET"),
                           QStringLiteral("what it would take, so you can judge it"), QStringLiteral("PLANNED"), T::wit(0.38)));
    rijen.append(_tekst(QStringLiteral("The idea is the ORVANE trader without an exchange account: it trades on "
                                       "decentralised exchanges, signs with a key you hold, and seals every decision "
                                       "the same way.")));
    rijen.append(label(QStringLiteral("WHAT IS ALREADY THERE"), T::groen()));
    // The literals are plain char strings with dashes outside ASCII, so they must be read as
    // UTF-8; a Latin-1 conversion would garble them.
    for (const char *punt :
         {"The chain of seals. It does not care what is being traded — a swap seals exactly like a perp does.",
          "The screen you are looking at. Positions, tuning, heartbeat and the record all come from the same parts "
          "as the Bybit trader.",
          "A pool on this chain, with prices and liquidity of its own."})
        rijen.append(_punt(QString::fromUtf8(punt), T::groen(), QStringLiteral("checkCircle")));
    rijen.append(label(QStringLiteral("WHAT IS MISSING"), T::amber()));
    for (const char *punt :
         {"Somewhere to trade. Either this chain's own pool, or a bridge to a DEX elsewhere — those are two different "
          "projects.",
          "A key that can sign a swap while you sleep. Your phone cannot: Android stops background work. The same "
          "problem as the Bybit trader, and the same answer — a machine of your own.",
          "Gas. Every swap costs a fee on-chain, and unlike Bybit it is paid before you know whether the trade was any "
          "good.",
          "A price feed it can trust. On a thin pool the price is whatever the last trade said, which is easy to push "
          "around."})
        rijen.append(_punt(QString::fromUtf8(punt), T::amber(), QStringLiteral("circle")));
    rijen.append(label(QStringLiteral("THE HONEST PART"), T::rood()));
    // One row holds both paragraphs, split by the blank line inside the text. The figures are part
    // of the wording and are not fetched, so they change only when this text is edited.
    rijen.append(_tekst(QStringLiteral(
        "The Bybit trader is down 53 dollars after fees over 545 trades, and its fees were 0.11% per round trip. "
        "On-chain, a swap plus gas is usually more than that — so the same strategy would have to be better here, not "
        "equal, just to break even.\n\nThat is not a reason to drop it. It is the number to beat, and it should be on "
        "this screen before the first trade, not after.")));
    rijen.append(rij::ruimte(20));
    return rijen;
}

} // namespace qm

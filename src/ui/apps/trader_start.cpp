// The GET STARTED tab: a fixed guide in five steps with the exchange referral to copy; only the
// running badge and the first step's account follow the heartbeat.

#include "trader_screen_state.h"

#include "app_rijen.h"
#include "trader_tekst.h"

#include "config/config.h"

namespace qm {

// `nummer` is a text typed in by the caller and not counted, so putting a step in between means
// renumbering the later calls by hand.
QVariantMap TraderScreenState::_stap(const QString &nummer, const QString &titel, const QString &tekst)
{
    return {{rij::kSoort, QStringLiteral("stap")},
            {QStringLiteral("nummer"), nummer},
            {QStringLiteral("titel"), titel},
            {QStringLiteral("tekst"), tekst}};
}

// The row carries label and value together, the same pair that `kopieer` takes.
QVariantMap TraderScreenState::_kopieerregel(const QString &label, const QString &waarde)
{
    return {{rij::kSoort, QStringLiteral("kopieer")}, {QStringLiteral("label"), label}, {QStringLiteral("waarde"), waarde}};
}

// Appends the rows in reading order. The heartbeat is the one fetched document it reads, and each
// reading has a fallback, so the guide is complete before any answer has arrived.
QVariantList TraderScreenState::_start() const
{
    using T = TraderTekst;
    const Json *hartslag = _hartslag ? &*_hartslag : nullptr;
    // False for a heartbeat not fetched yet and for a `draait` that is missing or no boolean, so
    // the badge stays at an amber NOT RUNNING until a heartbeat says exactly true.
    const bool draait = T::isWaar(hartslag, "draait");
    const QString stand = T::tekst(hartslag, "stand").value_or(QString());
    // One copy serves the whole build, so the referral code and the link below come from the same
    // configuration.
    const Config config = Config::current();

    QVariantList rijen;
    rijen.append(rij::hero(T::cyaan(), QStringLiteral("hexagon"), QStringLiteral("GET STARTED"),
                           QStringLiteral("what you are looking at, and what you can do with it"),
                           draait ? QStringLiteral("RUNNING") : QStringLiteral("NOT RUNNING"),
                           draait ? T::groen() : T::amber()));
    // The parentheses around the choice are needed, because + binds tighter than ?:. Only the
    // exact text "DEMO" gives the demo wording; any other `stand`, "demo" in small letters
    // included, and a missing heartbeat give the other one.
    rijen.append(_stap(QStringLiteral("1"), QStringLiteral("What this is"),
                       QStringLiteral("ORVANE is a small trading bot. It buys and sells crypto futures (perps) on the "
                                      "Bybit exchange, a few dollars at a time, and seals every decision the moment it "
                                      "makes it. Everything on the LIVE tab is ")
                           + (stand == QStringLiteral("DEMO") ? QStringLiteral("a demo account")
                                                              : QStringLiteral("Mr Ashby's own account"))
                           + QStringLiteral(" — real numbers, not a promise.")));
    // Fixed wording: no figure from `_stats` or `_verwachting` goes into it, so a change in the
    // results does not reach this sentence.
    rijen.append(_stap(QStringLiteral("2"), QStringLiteral("How it has done"),
                       QStringLiteral("Honestly: about break-even after fees so far. Open WHAT IF, pick an amount, and it "
                                      "shows what that stake would have done week by week — including the losing weeks. "
                                      "Read that before anything else.")));
    rijen.append(_stap(QStringLiteral("3"), QStringLiteral("If you want a Bybit account"),
                       QStringLiteral("You need one to trade on Bybit at all. Opening it with the code below is Mr "
                                      "Ashby's referral: Bybit pays him a share of the fees you pay, and you may get a "
                                      "sign-up bonus — check Bybit's current terms. It does not cost you extra, and you "
                                      "can also open one without the code.")));
    // The two copy rows have to stay directly under step 3, whose text points to "the code below".
    rijen.append(_kopieerregel(QStringLiteral("REFERRAL CODE"), config.referralCode));
    rijen.append(_kopieerregel(QStringLiteral("REFERRAL LINK"), config.referralLink));
    // The 3% and 5% stand for a leverage of 3 and 5: a stake of 50 dollars at leverage 5 holds a
    // position of 250, so a price move of 1% is 2.50, which is 5% of the stake. The figures are
    // plain text and do not follow the settings document.
    rijen.append(_stap(QStringLiteral("4"), QStringLiteral("Only put in what you can lose"),
                       QStringLiteral("These are leveraged positions: the price moves 1%, your stake moves 3% or 5%. The "
                                      "bot stops most losses at about 4% of the stake, but \"most\" is not \"all\" — the "
                                      "WHAT IF tab shows the worst run.")));
    rijen.append(_stap(QStringLiteral("5"), QStringLiteral("Running it on your own account — not yet"),
                       QStringLiteral("Not because we do not want to, but because the only way that keeps you in charge "
                                      "is not built yet. Here is what it takes, so you can judge it instead of trusting "
                                      "it.")));
    // These bullets finish step 5, which ends by announcing what it takes, so they must follow it
    // directly. Adjacent literals join into one, so only the commas separate the four points, and
    // dropping one would fuse two bullets. The dashes take several bytes in a plain char literal,
    // which `fromUtf8` decodes.
    for (const char *punt :
         {"Your API key stays on your own device or your own machine. Handing it to somebody else's server means they can "
          "trade your account — there is no clever way around that, and we will not ask for it.",
          "A phone cannot run a trader: Android stops background work. It belongs on a PC or a small server of your own.",
          "Managing somebody else's money on your own judgement needs a licence (MiFID II / FSMA). That is a lawyer, not a "
          "switch.",
          "And first: a track record worth following. The chain of seals started on 17 September and has to prove itself "
          "over real time."})
        rijen.append(QVariantMap{{rij::kSoort, QStringLiteral("bolletje")}, {QStringLiteral("tekst"), QString::fromUtf8(punt)}});
    // A card and not a step, so it stays outside the numbering.
    rijen.append(_kaart(T::amber(), QStringLiteral("Not advice"),
                        QStringLiteral("Nothing in this app is financial advice. Crypto futures can lose more than you put "
                                       "in. Whether Bybit may serve you depends on where you live — check that before you "
                                       "deposit.")));
    rijen.append(rij::ruimte(10));
    return rijen;
}

} // namespace qm

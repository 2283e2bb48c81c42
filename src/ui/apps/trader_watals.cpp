// The WHAT IF tab: what the bot's closed trades would have earned with a chosen stake over a chosen
// window, as the trader server runs its book ("/trader/verwachting").

#include "trader_screen_state.h"

#include "app_rijen.h"
#include "trader_haal.h"
#include "trader_tekst.h"

#include "base/error.h"
#include "crypto/units.h"
#include "platform/clock.h"

#include <QPointer>

#include <cmath>

namespace qm {

namespace {

using T = TraderTekst;

// Each first text is an id and each second one its label. The id is the stake in dollars, which
// kiesChip converts to a number, except "x", which opens the dialog. The same id is compared with
// the current stake to light up a chip.
const std::vector<std::pair<QString, QString>> &inzetKeuzes()
{
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::vector<std::pair<QString, QString>> keuzes = {
        {QStringLiteral("5"), QStringLiteral("$5")},     {QStringLiteral("20"), QStringLiteral("$20")},
        {QStringLiteral("50"), QStringLiteral("$50")},   {QStringLiteral("100"), QStringLiteral("$100")},
        {QStringLiteral("250"), QStringLiteral("$250")}, {QStringLiteral("x"), QStringLiteral("OTHER…")},
    };
    return keuzes;
}

// The ids are stored in _venster and must match the cases in _sindsVoorVenster. "alles" has no
// case there and so sets no start date.
const std::vector<std::pair<QString, QString>> &vensterKeuzes()
{
    static const std::vector<std::pair<QString, QString>> keuzes = {
        {QStringLiteral("alles"), QStringLiteral("ALL TRADES")},
        {QStringLiteral("jul"), QStringLiteral("SINCE 15 JUL")},
        {QStringLiteral("30d"), QStringLiteral("LAST 30 DAYS")},
    };
    return keuzes;
}

// A row for one dollar figure, with its colour taken from the figure unless gekleurd is false.
QVariantMap watAlsRij(const QString &label, std::optional<double> x, bool gekleurd = true)
{
    return rij::rij(label, T::usd(x), gekleurd ? std::optional(T::kleurVoor(x)) : std::nullopt);
}

} // namespace

// Makes a row of chips in which the one whose id equals huidig is lit; without a match none is.
// wie travels along because stake and window share one handler, kiesChip, which uses it to tell
// them apart.
QVariantMap TraderScreenState::_keuzeRij(const QString &wie, const std::vector<std::pair<QString, QString>> &keuzes,
                                         const QString &huidig) const
{
    QVariantList chips;
    for (const auto &[id, label] : keuzes)
        chips.append(QVariantMap{{QStringLiteral("id"), id},
                                 {QStringLiteral("label"), label},
                                 {QStringLiteral("kleur"), id == huidig ? T::cyaan() : T::wit(0.24)}});
    return {{rij::kSoort, QStringLiteral("chips")},
            {QStringLiteral("wie"), wie},
            {QStringLiteral("keuzes"), chips},
            {QStringLiteral("actief"), !_verwachtingBezig}};
}

// The first day of the chosen window as yyyy-MM-dd, or nothing for the whole book.
std::optional<QString> TraderScreenState::_sindsVoorVenster() const
{
    // 2,592,000,000 ms is 30 × 86,400,000, thus 30 days. The date is taken in UTC, so the time
    // zone of the device does not shift it: on the 31st of a month it gives the 1st.
    if (_venster == QStringLiteral("30d"))
        return QDateTime::fromMSecsSinceEpoch(Clock::current().nowMs() - 2'592'000'000LL, Qt::UTC)
            .toString(QStringLiteral("yyyy-MM-dd"));
    if (_venster == QStringLiteral("jul"))
        return QStringLiteral("2026-07-15");
    return std::nullopt;
}

// Fetches the result for the present _venster and _inzet and stores it in _verwachting. Callers
// must set those two first, as they are read when the request is made.
QCoro::Task<> TraderScreenState::_haalVerwachting()
{
    // One request at a time: a call during a running one ends here without fetching.
    if (_verwachtingBezig)
        co_return;
    _verwachtingBezig = true;
    verander();
    // Guards the members after the wait, when the screen may be gone.
    const QPointer<TraderScreenState> zelf(this);
    try {
        const std::shared_ptr<ApiService> service = api();
        // No start date goes out as an empty text.
        QCoro::Task<Json> verzoek = service->traderVerwachting(_sindsVoorVenster().value_or(QString()), _inzet);
        Json antwoord = co_await std::move(verzoek);
        if (zelf)
            _verwachting = std::move(antwoord);
    } catch (const std::exception &error) {
        if (zelf) {
            // A failure is stored as a document with zero trades and the error text, so _watAls
            // shows it through its branch for an empty result and needs no separate error state.
            Json fout = Json::object();
            fout["verrichtingen"] = 0;
            fout["error"] = error.what();
            _verwachting = std::move(fout);
        }
    }
    if (!zelf)
        co_return;
    // Reached after success and failure alike, so the chips work again in both cases.
    _verwachtingBezig = false;
    verander();
}

namespace {

// A stake is read to a millionth of a dollar, as every amount field reads its amount.
constexpr int kInzetDecimalen = 6;

} // namespace

// Turns typed text into a stake in dollars, or nothing when it is refused. "2.5" is read as
// 2,500,000 units and comes back as 2.5.
std::optional<double> TraderScreenState::inzetUit(const QString &tekst)
{
    // The shared amount reader: "1,000" is refused, never one dollar; "nan", "inf" and exponents
    // are no amounts.
    const TypedAmount gelezen = readTypedAmount(tekst, kInzetDecimalen);
    if (gelezen.refusal != AmountRefusal::none)
        return std::nullopt;
    const double x = exactUnits(gelezen.units, kInzetDecimalen).toDouble();
    // Tested again on the double, because that is the number that will be used.
    if (!std::isfinite(x) || x <= 0)
        return std::nullopt;
    return x;
}

// Repeats the reading with the same number of decimals as inzetUit, so the reason fits the
// refusal.
QString TraderScreenState::inzetWeigering(const QString &tekst)
{
    return amountRefusalText(readTypedAmount(tekst, kInzetDecimalen).refusal, QStringLiteral("a stake"), kInzetDecimalen,
                             QStringLiteral("that is not an amount"));
}

// Asks for a stake of the user's own, checks it and runs the book with it. The dialog starts with
// the current stake.
QCoro::Task<> TraderScreenState::_vraagInzet()
{
    const QPointer<TraderScreenState> zelf(this);
    Dialoog dialoog{QStringLiteral("STAKE PER POSITION"), QString(), T::vast(_inzet, 0), QStringLiteral("$ "),
                    QStringLiteral("your own money in one position, before leverage"), QStringLiteral("RUN")};
    QCoro::Task<std::optional<QString>> gevraagd = vraag(std::move(dialoog));
    const std::optional<QString> antwoord = co_await std::move(gevraagd);
    // Cancelling or leaving the field empty keeps the old stake and the old result.
    if (!zelf || !antwoord || antwoord->isEmpty())
        co_return;
    const std::optional<double> inzet = inzetUit(*antwoord);
    // A refused text is explained in the status line, and _inzet stays as it was.
    if (!inzet) {
        _status = QStringLiteral("! ") + inzetWeigering(*antwoord);
        verander();
        co_return;
    }
    // Stored before the fetch, which reads the stake from here.
    _inzet = *inzet;
    verander();
    QCoro::Task<> halen = _haalVerwachting();
    co_await std::move(halen);
}

// Handles a tap on either row of chips. The window is tested first, since its ids are no numbers.
// Then comes "x", and what remains is read as a stake.
void TraderScreenState::kiesChip(const QString &wie, const QString &id)
{
    // The chips are drawn inactive during a fetch; this test also stops a call that comes in
    // regardless, before the choice is changed.
    if (_verwachtingBezig)
        return;
    if (wie == QStringLiteral("venster")) {
        _venster = id;
        verander();
        startTraderStap(_haalVerwachting());
    } else if (id == QStringLiteral("x")) {
        // The stake does not change yet; _vraagInzet sets it once a valid answer is there.
        startTraderStap(_vraagInzet());
    } else {
        bool ok = false;
        const double inzet = id.toDouble(&ok);
        // An id that is no number is ignored, and the stake stays.
        if (!ok)
            return;
        _inzet = inzet;
        verander();
        startTraderStap(_haalVerwachting());
    }
}

// Builds the tab from _verwachting, _inzet, _venster and _verwachtingBezig. The hero and both rows
// of chips are there in each state; below them comes a waiting row, a card with a reason or the
// full result.
QVariantList TraderScreenState::_watAls() const
{
    const Json *doc = _verwachting ? &*_verwachting : nullptr;
    // Zero both without a document and with one that has no trades, so the branches below must
    // test doc before n == 0.
    const std::int64_t n = T::heel(doc, "verrichtingen").value_or(0);
    const Json *perWeek = T::object(doc, "per_week");
    // The server sends a fraction: 0.35 becomes 35. A missing value counts as 0. Both the hero and
    // the weekly rows use this number.
    const double verlies = T::decimaal(perWeek, "kans_verlies").value_or(0) * 100;

    QVariantList figuren;
    // Taken from the last document, so these figures stay in the hero while a new run is being
    // fetched.
    if (n > 0) {
        const std::optional<double> week = T::decimaal(perWeek, "p50");
        // From half of the weeks upward the figure turns red; below that it is amber.
        figuren = {rij::kpi(QStringLiteral("WEEK, TYPICAL"), T::usd(week), T::kleurVoor(week)),
                   rij::kpi(QStringLiteral("LOSING WEEKS"), T::vast(verlies, 0) + u'%', verlies >= 50 ? T::rood() : T::amber())};
    }
    QVariantList rijen;
    rijen.append(rij::hero(T::cyaan(), QStringLiteral("calculator"), QStringLiteral("WHAT IF"),
                           QStringLiteral("what this stake would have done — not what it will do"),
                           QStringLiteral("PAST DATA"), T::cyaan(), figuren));
    rijen.append(rij::label(QStringLiteral("STAKE PER POSITION"), T::cyaan()));
    // The stake is written without decimals to match the ids: 20 lights "20", while 75 lights no
    // chip.
    rijen.append(_keuzeRij(QStringLiteral("inzet"), inzetKeuzes(), T::vast(_inzet, 0)));
    rijen.append(rij::label(QStringLiteral("WINDOW"), T::cyaan()));
    rijen.append(_keuzeRij(QStringLiteral("venster"), vensterKeuzes(), _venster));

    // Comes before the other branches, so that an older result is not shown below a newly chosen
    // stake.
    if (_verwachtingBezig) {
        rijen.append(_wacht(QStringLiteral("running the book with $") + T::vast(_inzet, 0) + QStringLiteral(" per position")));
    } else if (!doc) {
        rijen.append(_wacht(QStringLiteral("asking the server")));
    } else if (n == 0) {
        // The first text present wins: the error, then the server's explanation, then the fixed
        // sentence.
        const QString tekst =
            T::tekst(doc, "error").value_or(T::tekst(doc, "uitleg").value_or(QStringLiteral("no closed trades in this window")));
        rijen.append(_kaart(T::amber(), QStringLiteral("Nothing to run"), tekst));
    } else if (n > 0) {
        // The result comes in groups, one object for each span of time. In the rows below, a
        // missing text or count is shown as "?".
        const Json *venster = T::object(doc, "venster");
        const Json *perTrade = T::object(doc, "per_verrichting");
        const Json *perUur = T::object(doc, "per_uur");
        const Json *perDag = T::object(doc, "per_dag");
        const std::optional<double> netto = T::decimaal(perTrade, "netto_usd");
        rijen.append(rij::rij(QStringLiteral("window"),
                              T::tekst(venster, "van").value_or(QStringLiteral("?")) + QStringLiteral(" → ")
                                  + T::tekst(venster, "tot").value_or(QStringLiteral("?")) + QStringLiteral("  ·  ")
                                  + T::getalVerzonden(doc, "dagen").value_or(QStringLiteral("?")) + QStringLiteral(" days")));
        rijen.append(rij::rij(QStringLiteral("closed trades"),
                              QString::number(n) + QStringLiteral("  ·  ")
                                  + T::getalVerzonden(perTrade, "per_dag").value_or(QStringLiteral("?")) + QStringLiteral(" a day")));
        // netto_pct is a percentage already and is not multiplied, unlike the fraction in the row
        // of wins.
        rijen.append(rij::rij(QStringLiteral("per trade, net of fees"),
                              T::vast(T::decimaal(perTrade, "netto_pct").value_or(0), 2) + QStringLiteral("% of stake  ·  ")
                                  + T::usd(netto),
                              T::kleurVoor(netto)));
        // A fraction as sent: 0.62 becomes 62%.
        rijen.append(rij::rij(QStringLiteral("wins (after fees)"),
                              T::vast(T::decimaal(perTrade, "raak").value_or(0) * 100, 0) + u'%'));
        rijen.append(rij::label(QStringLiteral("PER HOUR"), T::cyaan()));
        rijen.append(watAlsRij(QStringLiteral("average"), T::decimaal(perUur, "gemiddeld")));
        rijen.append(rij::tekst(QStringLiteral("An hour is too short to mean anything here: most hours nothing closes. "
                                               "This is the day divided by 24, nothing more."),
                                T::wit(0.38), 9));
        rijen.append(rij::label(QStringLiteral("PER DAY"), T::cyaan()));
        rijen.append(watAlsRij(QStringLiteral("average"), T::decimaal(perDag, "gemiddeld")));
        // The tenth, fiftieth and ninetieth percentile of the days; the weeks below follow the
        // same pattern.
        rijen.append(watAlsRij(QStringLiteral("1 in 10 days worse than"), T::decimaal(perDag, "p10")));
        rijen.append(watAlsRij(QStringLiteral("typical day"), T::decimaal(perDag, "p50")));
        rijen.append(watAlsRij(QStringLiteral("1 in 10 days better than"), T::decimaal(perDag, "p90")));
        rijen.append(rij::rij(QStringLiteral("worst / best day"), T::usd(T::decimaal(perDag, "slechtste")) + QStringLiteral("  /  ")
                                                                      + T::usd(T::decimaal(perDag, "beste"))));
        rijen.append(rij::label(QStringLiteral("PER WEEK"), T::cyaan()));
        rijen.append(watAlsRij(QStringLiteral("average"), T::decimaal(perWeek, "gemiddeld")));
        rijen.append(watAlsRij(QStringLiteral("1 in 10 weeks worse than"), T::decimaal(perWeek, "p10")));
        rijen.append(watAlsRij(QStringLiteral("typical week"), T::decimaal(perWeek, "p50")));
        rijen.append(watAlsRij(QStringLiteral("1 in 10 weeks better than"), T::decimaal(perWeek, "p90")));
        // The same number as LOSING WEEKS in the hero, put as a count out of a hundred.
        rijen.append(rij::rij(QStringLiteral("weeks that lose"), T::vast(verlies, 0) + QStringLiteral(" of 100")));
        rijen.append(rij::label(QStringLiteral("THE WHOLE WINDOW"), T::cyaan()));
        rijen.append(watAlsRij(QStringLiteral("total with this stake"), T::decimaal(doc, "totaal_in_venster")));
        // Red whatever its size, unlike the rows whose colour depends on the figure.
        rijen.append(rij::rij(QStringLiteral("deepest drawdown"), T::usd(T::decimaal(doc, "diepste_terugval")), T::rood()));
        rijen.append(_kaart(T::cyaan(), QStringLiteral("How this is computed"),
                            QStringLiteral("Every closed trade in the book has a return on its stake. That return is "
                                           "multiplied by your stake and the taker fee for both sides is taken off (an "
                                           "upper bound — some entries are cheaper maker orders). Days are summed, "
                                           "including days with no trade. Weeks are drawn from those days thousands of "
                                           "times, with replacement; the typical, the tenth and the ninetieth week are "
                                           "what you see.")));
        rijen.append(_kaart(T::amber(), QStringLiteral("What it does not say"),
                            QStringLiteral("That tomorrow looks like the past. That a $500 order fills like a $5 one. "
                                           "That the stop always holds — it did not before 13 Sep. A bigger stake scales "
                                           "the losses exactly as much as the wins; the drawdown above is the number to "
                                           "look at first. Nothing here is advice.")));
    }
    rijen.append(rij::ruimte(10));
    return rijen;
}

} // namespace qm

// The TUNING tab: the bot's knobs, each pinned to a value or released to its self-tuner, one
// change at a time, with the developer's trader signature.

#include "trader_screen_state.h"

#include "app_rijen.h"
#include "trader_haal.h"
#include "trader_tekst.h"

#include "base/error.h"
#include "crypto/units.h"

#include <QPointer>

#include <cmath>
#include <limits>

namespace qm {

namespace {

using T = TraderTekst;

// A knob's value (a boolean, a text or a number) as sent; none when absent or of another type, and
// two absent values are equal.
std::optional<QString> knopTekst(const Json *k, const char *key)
{
    const Json *value = T::veld(k, key);
    if (!value || !(value->is_boolean() || value->is_string() || value->is_number()))
        return std::nullopt;
    return T::verzonden(*value);
}


} // namespace

// Builds the tab from the last fetched document. Nothing fetched yet gives one waiting row. A
// document without a true "open", or with a missing or empty list of knobs, gives one card.
// Otherwise the result is a hero, an explanation and a row for each knob that is an object.
QVariantList TraderScreenState::_knoppenblad() const
{
    if (!_knoppen)
        return {_wacht(QStringLiteral("de knoppen opvragen"))};
    const Json *doc = &*_knoppen;
    const Json *knoppen = T::lijst(doc, "knoppen");
    if (!T::isWaar(doc, "open") || !knoppen || knoppen->empty())
        return {_kaart(T::amber(), QStringLiteral("Not available yet"),
                       QStringLiteral("The server does not serve /trader/instellingen yet."))};
    QVariantList rijen;
    rijen.append(rij::hero(T::amber(), QStringLiteral("hexagon"), QStringLiteral("TUNING"),
                           QStringLiteral("this changes real trading"), QStringLiteral("LIVE MONEY"), T::amber()));
    rijen.append(rij::tekst(QStringLiteral("These knobs are read by the trader on every cycle, so a change is live within "
                                           "five minutes. Only what is on this list can be changed from here, and only "
                                           "inside its range — the server refuses the rest and says why. The "
                                           "high-leverage settings are deliberately not here."),
                            T::wit(0.54)));
    // The position in the server's list becomes the row's index, because knopOp looks the knob up
    // again by that position. An element that is no object gets no row but still uses up its
    // number: [knob, 7, knob] gives rows with index 0 and 2.
    for (std::size_t i = 0; i < knoppen->size(); ++i)
        if ((*knoppen)[i].is_object())
            rijen.append(_knop(int(i), (*knoppen)[i]));
    return rijen;
}

// Flattens one knob into the map for its row. Missing fields become an empty text, a dash or
// false, so an incomplete knob still gets a row.
QVariantMap TraderScreenState::_knop(int i, const Json &k) const
{
    const QString naam = T::tekst(&k, "naam").value_or(QString());
    const QString soort = T::tekst(&k, "soort").value_or(QString());
    const bool vast = T::isWaar(&k, "vast");
    const std::optional<QString> waarde = knopTekst(&k, "waarde");
    // Compared as sent text. A value without a default, or a default without a value, counts as
    // different and turns the value and the border amber.
    const bool anders = waarde != knopTekst(&k, "standaard");
    const Json *waardeJson = T::veld(&k, "waarde");

    QVariantList keuzes;
    // The chips must keep the order and number of the server's list, since kiesKeuze sends back
    // the element at the chosen position. The upper case is for the label only. The current choice
    // is found by comparing JSON values, so the text "2" does not match the number 2.
    if (soort == QStringLiteral("keuze")) {
        if (const Json *lijst = T::lijst(&k, "keuzes"))
            for (const Json &keuze : *lijst)
                keuzes.append(QVariantMap{
                    {QStringLiteral("label"), T::verzonden(keuze).toUpper()},
                    {QStringLiteral("kleur"), waardeJson && keuze == *waardeJson ? T::groen() : T::wit(0.24)},
                });
    }
    // The range line needs both bounds; with one of them missing it stays empty.
    const std::optional<QString> laag = T::getalVerzonden(&k, "laag");
    const std::optional<QString> hoog = T::getalVerzonden(&k, "hoog");
    // A kind other than "ja_nee" or "keuze" is drawn as a number. "actief" follows _bezig, which
    // the slots below test again before they start a change.
    return {
        {rij::kSoort, QStringLiteral("knop")},
        {QStringLiteral("index"), i},
        {QStringLiteral("naam"), naam},
        {QStringLiteral("vast"), vast},
        {QStringLiteral("knopSoort"), soort == QStringLiteral("ja_nee") || soort == QStringLiteral("keuze") ? soort
                                                                                                       : QStringLiteral("getal")},
        {QStringLiteral("aan"), T::isWaar(&k, "waarde")},
        {QStringLiteral("keuzes"), keuzes},
        {QStringLiteral("waarde"), waarde.value_or(QStringLiteral("—"))},
        {QStringLiteral("waardeKleur"), anders ? T::amber() : T::wit(1)},
        {QStringLiteral("uitleg"), T::tekst(&k, "uitleg").value_or(QString())},
        {QStringLiteral("notitie"),
         vast ? QStringLiteral("pinned by you — the self-tuner has ") + T::verzonden(&k, "daemon").value_or(QStringLiteral("—"))
                    + QStringLiteral(" and cannot override it")
              : QStringLiteral("set by the self-tuner; it may change every ten trades. Set it here to pin it.")},
        {QStringLiteral("notitieKleur"), vast ? T::amber() : T::wit(0.24)},
        {QStringLiteral("bereik"), laag && hoog ? QStringLiteral("between ") + *laag + QStringLiteral(" and ") + *hoog
                                                      + QStringLiteral("  ·  default ")
                                                      + knopTekst(&k, "standaard").value_or(QStringLiteral("—"))
                                                : QString()},
        {QStringLiteral("rand"), anders ? T::metAlpha(T::amber(), 0.5) : T::wit(0.12)},
        {QStringLiteral("actief"), !_bezig},
    };
}

// Finds the knob behind a row index, or null when there is no list, the index lies outside it or
// the element is no object. The pointer leads into _knoppen and dies when _zet replaces that list,
// so callers copy what they need before anything waits.
const Json *TraderScreenState::knopOp(int i) const
{
    const Json *knoppen = T::lijst(_knoppen ? &*_knoppen : nullptr, "knoppen");
    if (!knoppen || i < 0 || std::size_t(i) >= knoppen->size() || !(*knoppen)[std::size_t(i)].is_object())
        return nullptr;
    return &(*knoppen)[std::size_t(i)];
}

// Sends one change and then reads all knobs again, so the rows show what the server holds. An
// absent waarde releases the knob. The arguments are taken by value because they must outlive the
// caller while the coroutine waits. _bezig is not tested here: callers do that first.
QCoro::Task<> TraderScreenState::_zet(QString key, std::optional<Json> waarde)
{
    // A QCoro task starts running at the call, so this is set before the slot that called returns,
    // and a second click finds it true.
    _bezig = true;
    _status.clear();
    verander();
    // The screen can be destroyed during a wait. After each co_await this pointer is tested before
    // a member is touched.
    const QPointer<TraderScreenState> zelf(this);
    bool aanvaard = false;
    try {
        const std::shared_ptr<ApiService> service = api();
        // A default Json is null, and that null stands for the release.
        const Json verzonden = waarde ? *waarde : Json();
        QCoro::Task<QString> zetten = service->traderKnopZetten(key, verzonden);
        const QString geweigerd = co_await std::move(zetten);
        if (!zelf)
            co_return;
        // An empty text means the server accepted the change; any other text is its reason for
        // refusing.
        if (!geweigerd.isEmpty()) {
            _status = QStringLiteral("! ") + geweigerd;
        } else {
            // Set before the reload, so that the catch block can tell which of the two requests
            // failed.
            aanvaard = true;
            _status = waarde ? key + QStringLiteral(" pinned to ") + T::verzonden(*waarde)
                             : key + QStringLiteral(" released to the self-tuner");
            // Shows the accepted change at once, while the reload is still under way.
            verander();
            QCoro::Task<Json> herladen = service->traderKnoppen();
            Json knoppen = co_await std::move(herladen);
            if (!zelf)
                co_return;
            _knoppen = std::move(knoppen);
        }
    } catch (const std::exception &error) {
        if (zelf) {
            // A change the server accepted stays reported as accepted when only the reload failed.
            if (aanvaard)
                _status += QStringLiteral(" — reading the knobs again failed: ") + QString::fromUtf8(error.what());
            else
                _status = QStringLiteral("! ") + QString::fromUtf8(error.what());
        }
    }
    if (!zelf)
        co_return;
    // Acceptance, refusal and error all come through here, so the knobs become usable again in
    // each case.
    _bezig = false;
    verander();
}

namespace {

// A knob's value is a plain decimal, read to this many places.
constexpr std::int64_t kKnopDecimalen = 12;

// A typed knob value without its sign, through the shared amount reader: its units at
// kKnopDecimalen and the refusal, where zero is a value like any other.
struct GelezenKnop {
    // The sign is kept apart because the reader is given the digits alone.
    bool negatief = false;
    // The text after the sign, kept because waardeUit looks in it for a decimal mark.
    QString cijfers;
    TypedAmount gelezen;
};

// Takes off one leading sign and lets the amount reader judge the rest. "-4" gives negatief true,
// cijfers "4" and 4 × 10^12 units.
GelezenKnop leesKnop(const QString &tekst)
{
    GelezenKnop uit;
    uit.cijfers = tekst.trimmed();
    if (uit.cijfers.startsWith(u'-') || uit.cijfers.startsWith(u'+')) {
        uit.negatief = uit.cijfers.startsWith(u'-');
        uit.cijfers.remove(0, 1);
    }
    // A second sign, or a blank after the sign, is no number.
    if (uit.cijfers.isEmpty() || uit.cijfers.front().isSpace() || uit.cijfers.front() == u'-'
        || uit.cijfers.front() == u'+') {
        uit.gelezen = {BigInt(0), AmountRefusal::notAnAmount};
        return uit;
    }
    uit.gelezen = readTypedAmount(uit.cijfers, kKnopDecimalen);
    // The reader refuses zero, which is right for amounts but not for a knob, so that one refusal
    // is lifted.
    if (uit.gelezen.refusal == AmountRefusal::notAboveZero)
        uit.gelezen.refusal = AmountRefusal::none;
    return uit;
}

} // namespace

// Turns typed text into the JSON to send: "3" becomes an integer, "3.0" a floating-point number,
// and refused text gives nothing.
std::optional<Json> TraderScreenState::waardeUit(const QString &tekst)
{
    const GelezenKnop knop = leesKnop(tekst);
    if (knop.gelezen.refusal != AmountRefusal::none)
        return std::nullopt;
    // Typed without decimals: a whole number, as such while it fits 64 bits (the knob may count).
    const bool heel = !knop.cijfers.contains(u'.') && !knop.cijfers.contains(u',');
    // BigInt(...) gives both branches one type, since Boost's unary minus may return an expression
    // object instead of a number.
    const BigInt eenheden = knop.negatief ? BigInt(-knop.gelezen.units) : knop.gelezen.units;
    const BigInt schaal = boost::multiprecision::pow(BigInt(10), unsigned(kKnopDecimalen));
    if (heel) {
        // The division leaves no remainder, as text without decimals gives a multiple of 10^12:
        // "-4" is -4 × 10^12 units and becomes -4.
        const BigInt getal = eenheden / schaal;
        // Tested before the cast, which could not hold more. A larger whole number goes on to the
        // double below.
        if (getal >= std::numeric_limits<std::int64_t>::min() && getal <= std::numeric_limits<std::int64_t>::max())
            return Json(static_cast<std::int64_t>(getal));
    }
    // The double is made from the exact decimal text, so it is rounded once. The units carry no
    // sign, hence the separate minus.
    const QString decimaal = (knop.negatief ? QStringLiteral("-") : QString())
        + exactUnits(knop.gelezen.units, kKnopDecimalen);
    bool ok = false;
    const double x = decimaal.toDouble(&ok);
    if (!ok || !std::isfinite(x))
        return std::nullopt;
    return Json(x);
}

// Reads the text again through leesKnop, as waardeUit does, so the reason belongs to the same
// reading and zero is no reason.
QString TraderScreenState::waardeWeigering(const QString &tekst)
{
    return amountRefusalText(leesKnop(tekst).gelezen.refusal, QStringLiteral("a knob's value"), kKnopDecimalen,
                             QStringLiteral("that is not a plain number: type it as digits with at most one point, "
                                            "like 2.5 or -4 (no exponent such as 1e3)"));
}

// Asks for a new value in a dialog that starts with the current one, then hands it to _zet. The
// knob comes as a copy because the list may be replaced while the dialog is open.
QCoro::Task<> TraderScreenState::_vraagWaarde(Json k)
{
    const QString naam = T::tekst(&k, "naam").value_or(QString());
    const std::optional<QString> laag = T::getalVerzonden(&k, "laag");
    const std::optional<QString> hoog = T::getalVerzonden(&k, "hoog");
    Dialoog dialoog{naam, T::tekst(&k, "uitleg").value_or(QString()), knopTekst(&k, "waarde").value_or(QString()),
                    QString(), laag && hoog ? QStringLiteral("between ") + *laag + QStringLiteral(" and ") + *hoog : QString(),
                    QStringLiteral("SET")};
    const QPointer<TraderScreenState> zelf(this);
    QCoro::Task<std::optional<QString>> gevraagd = vraag(std::move(dialoog));
    const std::optional<QString> antwoord = co_await std::move(gevraagd);
    // A cancelled or empty answer changes nothing. _bezig is tested again because the dialog does
    // not set it, so another change may have started meanwhile.
    if (!zelf || !antwoord || antwoord->isEmpty() || _bezig)
        co_return;
    const std::optional<Json> waarde = waardeUit(*antwoord);
    if (!waarde) {
        _status = QStringLiteral("! ") + waardeWeigering(*antwoord);
        verander();
        co_return;
    }
    // The bounds were only shown in the dialog; judging the value against them is left to the
    // server.
    QCoro::Task<> zetten = _zet(naam, *waarde);
    co_await std::move(zetten);
}

void TraderScreenState::schakel(int i, bool aan)
{
    const Json *k = knopOp(i);
    if (_bezig || !k)
        return;
    startTraderStap(_zet(T::tekst(k, "naam").value_or(QString()), Json(aan)));
}

// Sends the list element itself, so a choice that is a number goes out as a number and not as its
// label.
void TraderScreenState::kiesKeuze(int i, int keuze)
{
    const Json *k = knopOp(i);
    const Json *keuzes = T::lijst(k, "keuzes");
    if (_bezig || !keuzes || keuze < 0 || std::size_t(keuze) >= keuzes->size())
        return;
    startTraderStap(_zet(T::tekst(k, "naam").value_or(QString()), (*keuzes)[std::size_t(keuze)]));
}

// The absent value makes _zet release the knob instead of pinning it.
void TraderScreenState::laatVrij(int i)
{
    const Json *k = knopOp(i);
    if (_bezig || !k)
        return;
    startTraderStap(_zet(T::tekst(k, "naam").value_or(QString()), std::nullopt));
}

void TraderScreenState::bewerk(int i)
{
    const Json *k = knopOp(i);
    if (_bezig || !k)
        return;
    startTraderStap(_vraagWaarde(*k));
}

} // namespace qm

/*
 * Asks the player the game's questions, one dialog at a time. A coroutine of the host builds a
 * model, hands it to toon and waits; the model writes its answer through a result handle and emits
 * klaar, upon which the host lets go of the model and wakes the coroutine. Closing the dialog, or
 * destroying the host, wakes it with false. The result may be read only after true, which is why
 * the coroutines turn false into an empty optional.
 */
#include "spel_dialogen.h"

#include "open_vraag.h"

#include "crypto/evm_address.h"
#include "crypto/qm_address.h"
#include "crypto/units.h"
#include "spel/politiek_keten.h"

#include <QVariantMap>

namespace qm {

// ---- units ---------------------------------------------------------------------------------------

SpelEenhedenVraag::SpelEenhedenVraag(QString titel, QString noot, BigInt max)
    : SpelVraagModel(std::move(titel)), _noot(std::move(noot)), _max(std::move(max))
{
}

QString SpelEenhedenVraag::alles() const { return QStringLiteral("ALL (") + SpelDoe::_getal(_max) + QStringLiteral(")"); }

// The comparison keeps a binding that writes the same text back from setting off another round of
// changed.
void SpelEenhedenVraag::setTekst(const QString &tekst)
{
    if (tekst != _tekst) {
        _tekst = tekst;
        emit changed();
    }
}

void SpelEenhedenVraag::vulAlles() { setTekst(SpelDoe::_getal(_max)); }

void SpelEenhedenVraag::volgende()
{
    // A refusal returns without klaar, so the host keeps the dialog open and the player can
    // correct the text. The limit itself is allowed: with a maximum of 5, 5 passes and 6 is
    // refused.
    const std::optional<BigInt> n = SpelDoe::_geheel(_tekst);
    if (!n || *n <= 0)
        return zetFout(QStringLiteral("a whole number above zero"));
    if (*n > _max)
        return zetFout(QStringLiteral("at most ") + SpelDoe::_getal(_max));
    *_uitkomst = *n;
    emit klaar(true);
}

// ---- sell ----------------------------------------------------------------------------------------

SpelVerkoopVraag::SpelVerkoopVraag(const SpelStand &stand, SpelVerkoopSoort soort)
    : SpelVraagModel(QStringLiteral("SELL A LOT")), _bezit(stand.bezit), _soort(soort)
{
    // The world page's dialog starts on the first resource the wallet holds; the market tab's on Water.
    if (_soort == SpelVerkoopSoort::wereld) {
        // The lowest index with units wins: holdings of 0, 0, 7, 2, 0, 0 start on index 2. When
        // nothing is held, the member's initial choice stays.
        for (int r = 0; r < 6; ++r) {
            if (bezit(r) > 0) {
                _gekozen = r;
                break;
            }
        }
    }
}

BigInt SpelVerkoopVraag::bezit(int r) const { return SpelDoe::_at(_bezit, r); }

QVariantList SpelVerkoopVraag::chips() const
{
    QVariantList out;
    // A chip's place in the list is the resource index itself, which kies takes back unchanged.
    // The market variant leaves resources without units selectable; volgende then refuses them on
    // the count.
    for (int r = 0; r < 6; ++r) {
        const SpelGrondstof &g = SpelKeten::grondstoffen()[static_cast<std::size_t>(r)];
        out << QVariantMap{{QStringLiteral("tekst"), g.naam + QStringLiteral(" · ") + SpelDoe::_getal(bezit(r))},
                           {QStringLiteral("aan"), _soort == SpelVerkoopSoort::markt || bezit(r) > 0},
                           {QStringLiteral("gekozen"), r == _gekozen}};
    }
    return out;
}

void SpelVerkoopVraag::setEenheden(const QString &tekst)
{
    if (tekst != _eenheden) {
        _eenheden = tekst;
        emit changed();
    }
}

void SpelVerkoopVraag::setPrijs(const QString &tekst)
{
    if (tekst != _prijs) {
        _prijs = tekst;
        emit changed();
    }
}

QString SpelVerkoopVraag::eenhedenHint() const
{
    return QStringLiteral("units of ") + SpelKeten::grondstoffen()[static_cast<std::size_t>(_gekozen)].naam
        + QStringLiteral(", whole");
}

QString SpelVerkoopVraag::noot() const
{
    // Worked out from the typed text at each read, so the note follows the price while it is
    // typed. Text that gives no amount above zero falls back to the general tax rule, and the
    // price is dereferenced only past that test.
    const std::optional<BigInt> prijs = SpelDoe::_wei(_prijs);
    const bool leeg = !prijs || *prijs <= 0;
    if (_soort == SpelVerkoopSoort::wereld) {
        if (leeg)
            return QStringLiteral("10 % tax on the price: half to the treasury, half burned.");
        return QStringLiteral("A buyer pays ") + SpelDoe::_qmk(*prijs) + QStringLiteral(" QUEN; you receive ")
            + SpelDoe::_qmk(SpelKeten::verkoperKrijgt(*prijs)) + QStringLiteral(".");
    }
    if (leeg)
        return QStringLiteral("The market holds the units until someone buys the whole lot, or you cancel. 10 % tax on the "
                              "price: half to the treasury, half burned.");
    return QStringLiteral("A buyer pays ") + SpelDoe::_qmk(*prijs) + QStringLiteral(" QUEN; you receive ")
        + SpelDoe::_qmk(SpelKeten::verkoperKrijgt(*prijs)) + QStringLiteral(" (10 % tax), to withdraw here.");
}

void SpelVerkoopVraag::kies(int index)
{
    if (index < 0 || index > 5)
        return;
    // The same condition that switches the chip off, so a call that does not come from an enabled
    // chip cannot select an empty resource either.
    if (_soort == SpelVerkoopSoort::wereld && bezit(index) == 0)
        return;
    _gekozen = index;
    emit changed();
}

void SpelVerkoopVraag::volgende()
{
    // Units are measured against the resource chosen now, not the one chosen when they were typed:
    // 10 typed while holding 12 is refused after switching to a resource of which 3 are held.
    const std::optional<BigInt> n = SpelDoe::_geheel(_eenheden);
    if (!n || *n <= 0)
        return zetFout(QStringLiteral("units: a whole number above zero"));
    if (*n > bezit(_gekozen))
        return zetFout(QStringLiteral("you have ") + SpelDoe::_getal(bezit(_gekozen)) + QStringLiteral(" ")
                       + SpelKeten::grondstoffen()[static_cast<std::size_t>(_gekozen)].naam);
    const std::optional<BigInt> prijs = SpelDoe::_wei(_prijs);
    if (!prijs || *prijs <= 0)
        return zetFout(QStringLiteral("price: ") + SpelDoe::_weiFout(_prijs, QStringLiteral("an amount above zero")));
    *_uitkomst = SpelVerkoop{*n, *prijs, _gekozen};
    emit klaar(true);
}

// ---- payment -------------------------------------------------------------------------------------

SpelBetalingVraag::SpelBetalingVraag(QString titel, QString label, std::optional<BigInt> max)
    : SpelVraagModel(std::move(titel)), _label(std::move(label)), _max(std::move(max))
{
}

// Without a maximum the hint names only the currency, and volgende skips its ceiling check.
QString SpelBetalingVraag::bedragHint() const
{
    return _max ? QStringLiteral("QUEN · at most ") + SpelDoe::_qmk(*_max) : QStringLiteral("QUEN");
}

void SpelBetalingVraag::setAdres(const QString &tekst)
{
    if (tekst != _adres) {
        _adres = tekst;
        emit changed();
    }
}

void SpelBetalingVraag::setBedrag(const QString &tekst)
{
    if (tekst != _bedrag) {
        _bedrag = tekst;
        emit changed();
    }
}

void SpelBetalingVraag::setMemo(const QString &tekst)
{
    if (tekst != _memo) {
        _memo = tekst;
        emit changed();
    }
}

// Checks the address, then the amount, the ceiling and the memo, and shows only the first refusal.
// The result is written after the last check, so a refused form never leaves a half-filled payment
// behind.
void SpelBetalingVraag::volgende()
{
    // On evmd an account is its plain address, read as every EVM field reads one: the "qmk1" form
    // of the same bytes would name an account that nobody holds there, and capitals that are not
    // its checksum tell of a changed character.
    QString naar;
    try {
        naar = readEvmAddress(_adres, QStringLiteral("on evmd give the 0x address"));
    } catch (const std::exception &e) {
        return zetFout(QStringLiteral("address: ") + displayText(e));
    }
    const std::optional<BigInt> wei = SpelDoe::_wei(_bedrag);
    // Compared as text: "0x" and forty zeros stand for twenty zero bytes, an address from which
    // nobody can get a payment back.
    if (naar == QStringLiteral("0x") + QString(40, u'0'))
        return zetFout(QStringLiteral("address: not the zero address"));
    if (!wei || *wei <= 0)
        return zetFout(QStringLiteral("amount: ") + SpelDoe::_weiFout(_bedrag, QStringLiteral("above zero")));
    if (_max && *wei > *_max)
        return zetFout(QStringLiteral("at most ") + SpelDoe::_qmk(*_max) + QStringLiteral(" QUEN"));
    // Called only so that it can throw on a memo it refuses; the exception's text becomes the
    // error shown.
    try {
        PolitiekKeten::memo(_memo);
    } catch (const std::exception &e) {
        return zetFout(displayText(e));
    }
    *_uitkomst = SpelBetaling{_memo.trimmed(), naar, *wei};
    emit klaar(true);
}

// ---- army supply ---------------------------------------------------------------------------------

SpelLeveringVraag::SpelLeveringVraag(QStringList namen, std::vector<BigInt> saldi, std::vector<int> aangeboden,
                                     QString label)
    : SpelVraagModel(QStringLiteral("SUPPLY THE ARMY")),
      _namen(std::move(namen)),
      _saldi(std::move(saldi)),
      _aangeboden(std::move(aangeboden)),
      _label(std::move(label))
{
    // The first offered resource is the fallback for when none has a balance; the loop then
    // prefers the first that has one. With 4, 1, 2 offered and a balance in 1 and 2 only, the
    // choice goes from 4 to 1. An empty offer leaves the initial choice.
    if (!_aangeboden.empty())
        _gekozen = _aangeboden.front();
    for (const int r : _aangeboden) {
        if (saldo(r) > 0) {
            _gekozen = r;
            break;
        }
    }
}

BigInt SpelLeveringVraag::saldo(int r) const { return SpelDoe::_at(_saldi, r); }

QVariantList SpelLeveringVraag::chips() const
{
    // Chips follow the order of the offer, so a chip's place is not its resource number; kies
    // translates it back.
    QVariantList out;
    for (const int r : _aangeboden) {
        out << QVariantMap{{QStringLiteral("tekst"), _namen.value(r) + QStringLiteral(" · ") + SpelDoe::_getal(saldo(r))},
                           {QStringLiteral("aan"), saldo(r) > 0},
                           {QStringLiteral("gekozen"), r == _gekozen}};
    }
    return out;
}

// value() gives an empty string for a number outside the names, where indexing would go out of
// bounds.
QString SpelLeveringVraag::hint() const { return QStringLiteral("units of ") + _namen.value(_gekozen) + QStringLiteral(", whole"); }

QString SpelLeveringVraag::alles() const { return QStringLiteral("ALL (") + SpelDoe::_getal(saldo(_gekozen)) + QStringLiteral(")"); }

void SpelLeveringVraag::setTekst(const QString &tekst)
{
    if (tekst != _tekst) {
        _tekst = tekst;
        emit changed();
    }
}

// Takes a place in the offer and stores the resource number found there: with 4, 1, 2 offered,
// index 0 selects resource 4. Balances and names are looked up by that number, so storing the
// index would show and spend the wrong resource.
void SpelLeveringVraag::kies(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= _aangeboden.size())
        return;
    const int r = _aangeboden[static_cast<std::size_t>(index)];
    if (saldo(r) == 0)
        return;
    _gekozen = r;
    emit changed();
}

void SpelLeveringVraag::vulAlles() { setTekst(SpelDoe::_getal(saldo(_gekozen))); }

void SpelLeveringVraag::volgende()
{
    // The balance checked is that of the current choice, so text kept from before a switch is
    // judged again here.
    const std::optional<BigInt> n = SpelDoe::_geheel(_tekst);
    if (!n || *n <= 0)
        return zetFout(QStringLiteral("a whole number above zero"));
    if (*n > saldo(_gekozen))
        return zetFout(QStringLiteral("you have ") + SpelDoe::_getal(saldo(_gekozen)) + QStringLiteral(" ")
                       + _namen.value(_gekozen));
    *_uitkomst = SpelLevering{*n, _gekozen};
    emit klaar(true);
}

// ---- treasury sheet ------------------------------------------------------------------------------

SpelBladVraag::SpelBladVraag(SchatkistBlad blad) : SpelVraagModel(blad.titel), _blad(std::move(blad)) {}

namespace {
// Only the text and colour reach the view. The choice behind a button stays in the model and is
// found by position, so this list must keep the order of its source.
QVariantList bladKnoppen(const std::vector<SchatkistBlad::Knop> &knoppen)
{
    QVariantList out;
    for (const SchatkistBlad::Knop &k : knoppen)
        out << QVariantMap{{QStringLiteral("tekst"), k.tekst}, {QStringLiteral("kleur"), k.kleur}};
    return out;
}
} // namespace

QVariantList SpelBladVraag::kaarten() const
{
    QVariantList out;
    for (const SchatkistBlad::Kaart &k : _blad.kaarten) {
        out << QVariantMap{{QStringLiteral("zin"), k.zin},
                           {QStringLiteral("stand"), k.stand},
                           {QStringLiteral("open"), k.open},
                           {QStringLiteral("gestemd"), k.gestemd},
                           {QStringLiteral("knoppen"), bladKnoppen(k.knoppen)}};
    }
    return out;
}

QVariantList SpelBladVraag::knoppen() const { return bladKnoppen(_blad.knoppen); }

// A negative kaart means the sheet's own row of buttons; zero and up means the row of that card.
// So (-1, 0) is the sheet's first button and (1, 0) the first one on the second card.
void SpelBladVraag::kies(int kaart, int knop)
{
    // A frozen sheet can still be read and closed, but its buttons give no answer.
    if (_blad.bevroren)
        return;
    const std::vector<SchatkistBlad::Knop> *rij = &_blad.knoppen;
    if (kaart >= 0) {
        if (static_cast<std::size_t>(kaart) >= _blad.kaarten.size())
            return;
        rij = &_blad.kaarten[static_cast<std::size_t>(kaart)].knoppen;
    }
    if (knop < 0 || static_cast<std::size_t>(knop) >= rij->size())
        return;
    *_uitkomst = (*rij)[static_cast<std::size_t>(knop)].keuze;
    emit klaar(true);
}

// ---- amount --------------------------------------------------------------------------------------

void SpelBedragVraag::setTekst(const QString &tekst)
{
    if (tekst != _tekst) {
        _tekst = tekst;
        emit changed();
    }
}

// Hands the text over as typed, with no parsing or limit, so judging it is up to the caller.
void SpelBedragVraag::ok()
{
    *_uitkomst = _tekst;
    emit klaar(true);
}

// ---- city picker ---------------------------------------------------------------------------------

const QString SpelStadVraag::wachtTekst = QStringLiteral(
    "Choose your country first.\n\nThe country of your first company becomes your nationality in the game — for good. "
    "Later companies can be in any country; this one cannot change.");

SpelStadVraag::SpelStadVraag(QString titel, bool eerstLand, std::shared_ptr<const StedenBoom> boom)
    : SpelVraagModel(std::move(titel)), _eerstLand(eerstLand), _boom(std::move(boom))
{
    // Brings the result list in line with the starting state. Nothing can be connected to the
    // model yet, so the signal sent here goes unheard and the view reads the list when it binds.
    zoekOpnieuw();
}

QVariantList SpelStadVraag::landen() const
{
    QVariantList out;
    for (const QString &code : SpelKeten::landen()) {
        out << QVariantMap{{QStringLiteral("code"), code},
                           {QStringLiteral("naam"), SpelKeten::landNaam(code)},
                           {QStringLiteral("gekozen"), _land == code}};
    }
    return out;
}

QString SpelStadVraag::hint() const
{
    return _land ? QStringLiteral("search a city in ") + SpelKeten::landNaam(*_land) : QStringLiteral("search a city");
}

void SpelStadVraag::setZoek(const QString &tekst)
{
    if (tekst == _zoek)
        return;
    // Stored before the search, which reads this member and not the argument.
    _zoek = tekst;
    emit changed();
    zoekOpnieuw();
}

void SpelStadVraag::kiesLand(const QString &code)
{
    if (!SpelKeten::landen().contains(code))
        return;
    // Choosing the selected country again removes the filter, except for a first company. There a
    // different country can still be picked, but the choice cannot go back to none.
    if (_land == code) {
        // The first country stays chosen: it becomes the player's for good.
        if (_eerstLand)
            return;
        _land.reset();
    } else {
        _land = code;
    }
    emit changed();
    zoekOpnieuw();
}

// Rebuilds the found cities and the view's list from one result, row for row, because kies uses
// the view's row as an index into the found cities. Both end up empty without a city tree or while
// a country must be chosen first.
void SpelStadVraag::zoekOpnieuw()
{
    _gevonden.clear();
    if (_boom && !wachtOpLand())
        _gevonden = _boom->zoek(_zoek, _land);
    _stedenLijst.clear();
    for (const SpelStad &stad : _gevonden)
        _stedenLijst << QVariantMap{{QStringLiteral("naam"), stad.naam}, {QStringLiteral("land"), stad.land}};
    emit stedenChanged();
}

void SpelStadVraag::kies(int index)
{
    // A row can be out of range when the list shrank after the view sent the click.
    if (index < 0 || static_cast<std::size_t>(index) >= _gevonden.size())
        return;
    *_uitkomst = _gevonden[static_cast<std::size_t>(index)];
    emit klaar(true);
}

// ---- the host ------------------------------------------------------------------------------------

SpelDialogen::SpelDialogen(QObject *parent) : SpelVragen(parent) {}

SpelDialogen::~SpelDialogen()
{
    // The step that waits for the open dialog ends now, as a "none".
    if (_model)
        disconnect(_model, nullptr, this, nullptr);
    // The member is emptied before the answer is given, so code resumed by it finds no open
    // question here. The model needs no delete: it is a child of this object and goes with it.
    if (std::shared_ptr<OpenVraag> open = std::exchange(_open, {}))
        open->geef(false);
}

// Counts a dialog that was dismissed as "no answer". After an answer the view may report its
// closing as well; sluit has emptied the model by then, so that report does nothing.
void SpelDialogen::gesloten()
{
    if (_model)
        sluit(false);
}

void SpelDialogen::sluit(bool gekozen)
{
    // Model and waiter are moved out before anything is signalled: a slot on changed, or the
    // resumed coroutine, may ask the next question at once, and toon refuses while a model is
    // still set.
    SpelVraagModel *model = std::exchange(_model, nullptr);
    _soort.clear();
    std::shared_ptr<OpenVraag> open = std::exchange(_open, {});
    emit changed();
    // Deleted later because this often runs inside the model's own klaar signal, and the model
    // must outlive that call.
    if (model)
        model->deleteLater();
    // Last, because the resumed code may destroy this host; only locals are used here.
    if (open)
        open->geef(gekozen);
}

QCoro::Task<bool> SpelDialogen::toon(SpelVraagModel *model, QString soort)
{
    // A second question is not queued but answered with false, like a dismissed one. The model was
    // handed over to this method and has no parent yet, so it is deleted here.
    if (_model) {
        delete model;
        co_return false;
    }
    model->setParent(this);
    _model = model;
    _soort = std::move(soort);
    // Held twice: through the member sluit gives the answer, while the local keeps the object
    // alive across the wait after sluit has emptied the member.
    const std::shared_ptr<OpenVraag> open = std::make_shared<OpenVraag>();
    _open = open;
    connect(model, &SpelVraagModel::klaar, this, [this, model](bool gekozen) {
        // Ignores a model that is no longer the current one. A second klaar, sent before the
        // deferred delete takes place, would otherwise close the dialog that came next.
        if (_model == model)
            sluit(gekozen);
    });
    // Sent once model, kind and waiter are all set, since the view reads them in response.
    emit changed();
    // The host may be gone when this resumes: only locals from here on.
    OpenVraag::Wacht wacht = open->wacht();
    const bool gekozen = co_await wacht;
    co_return gekozen;
}

QCoro::Task<bool> SpelDialogen::bevestig(QString titel, QString tekst, QString werkwoord)
{
    // A confirmation carries no value besides yes or no, so toon's outcome is the whole answer and
    // no result handle is needed.
    QCoro::Task<bool> tonen =
        toon(new SpelBevestigVraag(std::move(titel), std::move(tekst), std::move(werkwoord)), QStringLiteral("bevestig"));
    const bool ja = co_await std::move(tonen);
    co_return ja;
}

QCoro::Task<std::optional<BigInt>> SpelDialogen::eenheden(QString titel, QString noot, BigInt max)
{
    auto *model = new SpelEenhedenVraag(std::move(titel), std::move(noot), std::move(max));
    // Taken before toon, which deletes the model at once when another dialog is open. After the
    // wait the model may be gone too, so the answer is read through this handle and never through
    // the model.
    const auto uitkomst = model->uitkomst();
    QCoro::Task<bool> tonen = toon(model, QStringLiteral("eenheden"));
    const bool gekozen = co_await std::move(tonen);
    std::optional<BigInt> uit;
    if (gekozen)
        uit = *uitkomst;
    co_return uit;
}

QCoro::Task<std::optional<SpelVerkoop>> SpelDialogen::verkoop(SpelStand stand, SpelVerkoopSoort soort)
{
    auto *model = new SpelVerkoopVraag(stand, soort);
    const auto uitkomst = model->uitkomst();
    QCoro::Task<bool> tonen = toon(model, QStringLiteral("verkoop"));
    const bool gekozen = co_await std::move(tonen);
    // Left empty on a dismissal, since the result then holds nothing the player confirmed.
    std::optional<SpelVerkoop> uit;
    if (gekozen)
        uit = *uitkomst;
    co_return uit;
}

QCoro::Task<std::optional<SpelBetaling>> SpelDialogen::betaling(QString titel, QString label, std::optional<BigInt> max)
{
    // An absent maximum is passed on as absent, which means no ceiling rather than a ceiling of
    // zero.
    auto *model = new SpelBetalingVraag(std::move(titel), std::move(label), std::move(max));
    const auto uitkomst = model->uitkomst();
    QCoro::Task<bool> tonen = toon(model, QStringLiteral("betaling"));
    const bool gekozen = co_await std::move(tonen);
    std::optional<SpelBetaling> uit;
    if (gekozen)
        uit = *uitkomst;
    co_return uit;
}

QCoro::Task<std::optional<SpelLevering>> SpelDialogen::levering(QStringList namen, std::vector<BigInt> saldi,
                                                                std::vector<int> aangeboden, QString label)
{
    // The answer names the resource by its number in namen and saldi, not by its place in
    // aangeboden.
    auto *model = new SpelLeveringVraag(std::move(namen), std::move(saldi), std::move(aangeboden), std::move(label));
    const auto uitkomst = model->uitkomst();
    QCoro::Task<bool> tonen = toon(model, QStringLiteral("levering"));
    const bool gekozen = co_await std::move(tonen);
    std::optional<SpelLevering> uit;
    if (gekozen)
        uit = *uitkomst;
    co_return uit;
}

QCoro::Task<std::optional<SpelBladKeuze>> SpelDialogen::schatkistBlad(SchatkistBlad blad)
{
    // The answer is the choice stored with the pressed button, so the caller needs no card or
    // button positions.
    auto *model = new SpelBladVraag(std::move(blad));
    const auto uitkomst = model->uitkomst();
    QCoro::Task<bool> tonen = toon(model, QStringLiteral("blad"));
    const bool gekozen = co_await std::move(tonen);
    std::optional<SpelBladKeuze> uit;
    if (gekozen)
        uit = *uitkomst;
    co_return uit;
}

QCoro::Task<std::optional<QString>> SpelDialogen::bedrag(QString titel, QString hint)
{
    auto *model = new SpelBedragVraag(std::move(titel), std::move(hint));
    const auto uitkomst = model->uitkomst();
    QCoro::Task<bool> tonen = toon(model, QStringLiteral("bedrag"));
    const bool gekozen = co_await std::move(tonen);
    // An empty optional means dismissed; an empty string inside it means confirmed with nothing
    // typed. Callers must keep the two apart.
    std::optional<QString> uit;
    if (gekozen)
        uit = *uitkomst;
    co_return uit;
}

QCoro::Task<std::optional<SpelStad>> SpelDialogen::kiesStad(QString titel, bool eerstLand,
                                                           std::shared_ptr<const StedenBoom> boom)
{
    // The model shares ownership of the city tree, so the tree stays alive for searches while the
    // picker is open, even if the caller lets go of it.
    auto *model = new SpelStadVraag(std::move(titel), eerstLand, std::move(boom));
    const auto uitkomst = model->uitkomst();
    QCoro::Task<bool> tonen = toon(model, QStringLiteral("stad"));
    const bool gekozen = co_await std::move(tonen);
    std::optional<SpelStad> uit;
    if (gekozen)
        uit = *uitkomst;
    co_return uit;
}

} // namespace qm

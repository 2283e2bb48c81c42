/*
 * Holds the state of the trader page and turns it into rows for the chosen tab. _haal requests
 * five documents side by side and stores them together, after which verander rebuilds the rows and
 * announces the change; the row controls end in verander too. The developer status filters the
 * tabs, so a tab index has meaning only within the filtered list. A dialog is a coroutine waiting
 * in vraag until beantwoord or the destructor releases it. Because coroutines can outlive the
 * page, they check a QPointer after waiting.
 */
#include "trader_screen_state.h"

#include "open_vraag.h"
#include "trader_haal.h"
#include "trader_tekst.h"

#include "app/dev_gate.h"
#include "base/error.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

namespace qm {

namespace {

using T = TraderTekst;

// _live looks for this error key and shows its text in a card in place of the figures.
Json standVangnet(const QString &fout)
{
    Json doc = Json::object();
    doc["error"] = fout.toStdString();
    return doc;
}

Json knoppenVangnet(const QString &)
{
    Json doc = Json::object();
    doc["open"] = false;
    doc["knoppen"] = Json::array();
    return doc;
}

Json hartslagenVangnet(const QString &)
{
    Json doc = Json::object();
    doc["draait"] = false;
    doc["toestand"] = "niet te bereiken";
    return doc;
}

// Empty lists make _week show nothing and send _geschiedenis to the last closed trade in the
// statistics.
Json boekVangnet(const QString &)
{
    Json doc = Json::object();
    doc["verrichtingen"] = Json::array();
    doc["per_dag"] = Json::array();
    return doc;
}

} // namespace

// LIVE has to stay first and open to everyone: bladIndex answers 0 when the chosen tab is not
// offered, and bladRijen then shows LIVE's rows.
const std::vector<TraderScreenState::Blad> &TraderScreenState::bladen()
{
    static const std::vector<Blad> tabs = {
        {QStringLiteral("live"), QStringLiteral("LIVE"), QStringLiteral("lineChart"), true},
        {QStringLiteral("sealed"), QStringLiteral("SEALED"), QStringLiteral("verified"), false},
        {QStringLiteral("tuning"), QStringLiteral("TUNING"), QStringLiteral("sliders"), false},
        {QStringLiteral("watals"), QStringLiteral("WHAT IF"), QStringLiteral("calculator"), true},
        {QStringLiteral("start"), QStringLiteral("GET STARTED"), QStringLiteral("rocket"), true},
    };
    return tabs;
}

TraderScreenState::TraderScreenState(QObject *parent) : QObject(parent)
{
    // The developer status decides the tabs; it can go while the page is open.
    connect(&ApiService::devNaamN(), &TekstMelder::changed, this, &TraderScreenState::verander);
    verander();
}

TraderScreenState::~TraderScreenState()
{
    // A step waiting for the dialog ends now (as cancelled) instead of waiting for good.
    if (std::shared_ptr<OpenVraag> open = std::exchange(_vraag, {}))
        open->geef(false);
}

void TraderScreenState::setRoot(QObject *root)
{
    if (root == _root)
        return;
    _root = root;
    emit changed();
}

std::shared_ptr<ApiService> TraderScreenState::api() const
{
    return traderApi(_root);
}

// The rows are replaced before the signal, so a listener that reads them on changed finds the new
// ones.
void TraderScreenState::verander()
{
    _rijen.zet(bladRijen());
    emit changed();
}

// ---- the fetch ----

void TraderScreenState::start()
{
    if (_gestart)
        return;
    _gestart = true;
    // The fetch begins from the event loop, after the caller has finished. With this as context,
    // the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] { startTraderStap(_haal()); });
}

void TraderScreenState::haal()
{
    startTraderStap(_haal());
}

// A call during a running fetch ends at once and is not queued. The documents wait in locals until
// all five are there and are then stored without a pause, so a redraw cannot combine new
// statistics with an old book. A failed request becomes its fallback document; a missing root
// notifier lands in the catch and fills _fout.
QCoro::Task<> TraderScreenState::_haal()
{
    if (_bezig)
        co_return;
    _bezig = true;
    _fout.clear();
    verander();
    const QPointer<TraderScreenState> zelf(this);
    try {
        const std::shared_ptr<ApiService> service = api();
        // All five start before any is awaited.
        QCoro::Task<Json> stand = traderMetVangnet(service->traderStand(), &standVangnet);
        QCoro::Task<Json> zegel = traderMetVangnet(service->traderZegel(), &traderZegelVangnet);
        QCoro::Task<Json> knoppen = traderMetVangnet(service->traderKnoppen(), &knoppenVangnet);
        QCoro::Task<Json> hartslag = traderMetVangnet(service->traderHartslag(), &hartslagenVangnet);
        QCoro::Task<Json> boek = traderMetVangnet(service->traderBoek(), &boekVangnet);
        Json standDoc = co_await std::move(stand);
        Json zegelDoc = co_await std::move(zegel);
        Json knoppenDoc = co_await std::move(knoppen);
        Json hartslagDoc = co_await std::move(hartslag);
        Json boekDoc = co_await std::move(boek);
        // The page may be gone after the waits, and then no member may be touched.
        if (!zelf)
            co_return;
        _stats = std::move(standDoc);
        _zegel = std::move(zegelDoc);
        _knoppen = std::move(knoppenDoc);
        _hartslag = std::move(hartslagDoc);
        _boek = std::move(boekDoc);
    } catch (const std::exception &error) {
        if (zelf)
            _fout = displayText(error);
    }
    if (!zelf)
        co_return;
    _bezig = false;
    verander();
}

// ---- tabs and status ----

std::vector<TraderScreenState::Blad> TraderScreenState::_bladenNu() const
{
    const bool dev = DevGate::_stand == DevStand::dev;
    std::vector<Blad> offered;
    for (const Blad &blad : bladen())
        if (dev || blad.voorIedereen)
            offered.push_back(blad);
    return offered;
}

QStringList TraderScreenState::bladLabels() const
{
    QStringList labels;
    for (const Blad &blad : _bladenNu())
        labels.append(blad.label);
    return labels;
}

QStringList TraderScreenState::bladIconen() const
{
    QStringList icons;
    for (const Blad &blad : _bladenNu())
        icons.append(blad.icoon);
    return icons;
}

int TraderScreenState::bladIndex() const
{
    const std::vector<Blad> offered = _bladenNu();
    for (std::size_t i = 0; i < offered.size(); ++i)
        if (offered[i].id == _blad)
            return int(i);
    return 0;
}

QVariantList TraderScreenState::bladRijen() const
{
    // A tab that is not offered now (the developer status went) shows LIVE's rows, as the bar
    // marks LIVE: TUNING's controls never stay under another tab's mark.
    const std::vector<Blad> offered = _bladenNu();
    const bool aangeboden =
        std::any_of(offered.begin(), offered.end(), [this](const Blad &blad) { return blad.id == _blad; });
    if (!aangeboden)
        return _live();
    if (_blad == QStringLiteral("sealed"))
        return _verzegeld();
    if (_blad == QStringLiteral("tuning"))
        return _knoppenblad();
    if (_blad == QStringLiteral("watals"))
        return _watAls();
    if (_blad == QStringLiteral("start"))
        return _start();
    return _live();
}

// i counts within the offered tabs: index 1 is SEALED with the developer status and WHAT IF
// without it.
void TraderScreenState::kiesBlad(int i)
{
    const std::vector<Blad> offered = _bladenNu();
    if (i < 0 || i >= int(offered.size()))
        return;
    _blad = offered[std::size_t(i)].id;
    _status.clear();
    verander();
    // Choosing the tab again repeats the request only while _verwachting is still empty.
    if (_blad == QStringLiteral("watals") && !_verwachting)
        startTraderStap(_haalVerwachting());
}

QColor TraderScreenState::statusKleur() const
{
    // A leading exclamation mark in _status selects amber; it remains part of the text.
    return _status.startsWith(u'!') ? T::amber() : T::groen();
}

// ---- shared pieces ----

QVariantMap TraderScreenState::_wacht(const QString &tekst)
{
    return {{QStringLiteral("soort"), QStringLiteral("wacht")}, {QStringLiteral("tekst"), tekst}};
}

QVariantMap TraderScreenState::_kaart(const QColor &kleur, const QString &titel, const QString &tekst)
{
    return {{QStringLiteral("soort"), QStringLiteral("kaart")},
            {QStringLiteral("kleur"), kleur},
            {QStringLiteral("titel"), titel},
            {QStringLiteral("tekst"), tekst}};
}

QString TraderScreenState::_usd(std::optional<double> x)
{
    return T::usd(x);
}

QColor TraderScreenState::_kleurVoor(std::optional<double> x)
{
    return T::kleurVoor(x);
}

// ---- what the rows' controls do ----

void TraderScreenState::klapOm(int i)
{
    // erase returns the number removed, so 0 means the row was collapsed and has to be added.
    if (!_uitgeklapt.erase(i))
        _uitgeklapt.insert(i);
    verander();
}

void TraderScreenState::kopieer(const QString &label, const QString &waarde)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(waarde);
    _status = label.toLower() + QStringLiteral(" copied");
    verander();
}

void TraderScreenState::openBewijs()
{
    emit bewijs(_verzegeld());
}

// ---- dialogs ----

QVariantMap TraderScreenState::dialoog() const
{
    if (!_dialoog)
        return {{QStringLiteral("open"), false}};
    return {{QStringLiteral("open"), true},
            {QStringLiteral("titel"), _dialoog->titel},
            {QStringLiteral("uitleg"), _dialoog->uitleg},
            {QStringLiteral("tekst"), _dialoog->tekst},
            {QStringLiteral("voor"), _dialoog->voor},
            {QStringLiteral("hulp"), _dialoog->hulp},
            {QStringLiteral("knop"), _dialoog->knop}};
}

// Opens the dialog and waits for the answer. An empty optional means cancelled, or refused because
// another question is open; a confirmed empty text comes back as an empty string.
QCoro::Task<std::optional<QString>> TraderScreenState::vraag(Dialoog dialoog)
{
    if (_vraag)
        co_return std::nullopt;
    // This local pointer keeps the OpenVraag alive during the wait, since beantwoord and the
    // destructor empty _vraag before releasing it.
    const std::shared_ptr<OpenVraag> open = std::make_shared<OpenVraag>();
    _vraag = open;
    _antwoord.clear();
    _dialoog = std::move(dialoog);
    emit changed();
    const QPointer<TraderScreenState> zelf(this);
    OpenVraag::Wacht wacht = open->wacht();
    const bool ok = co_await wacht;
    if (!zelf || !ok)
        co_return std::nullopt;
    co_return _antwoord.trimmed();
}

void TraderScreenState::beantwoord(bool ok, const QString &tekst)
{
    // geef comes last: the released vraag reads _antwoord, and with _vraag already empty its
    // caller can ask a next question at once.
    std::shared_ptr<OpenVraag> open = std::exchange(_vraag, {});
    _dialoog.reset();
    _antwoord = tekst;
    emit changed();
    if (open)
        open->geef(ok);
}

} // namespace qm

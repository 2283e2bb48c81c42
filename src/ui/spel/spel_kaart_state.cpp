/*
 * Reads a player's state in the game from the chain, turns it into maps and lists for a view, and
 * sends the player's transactions. A button method checks vrij() and begins a private coroutine,
 * which asks its dialogs under Vraagt and then hands its work to _doe, where _bezig keeps other
 * work out. After a send the state is read again into _stand, and changed() makes the view fetch
 * its maps anew. start() comes first, because it loads the city list that joining, building and
 * the market read need. The object can go during any wait, so coroutines test a QPointer before
 * touching it again.
 */
#include "spel_kaart_state.h"

#include "wallet_stap.h"

#include "app/orvane_provider.h"
#include "app/stores.h"
#include "base/async.h"
#include "base/error.h"
#include "config/config.h"
#include "crypto/units.h"
#include "services/api_service.h"
#include "spel/spel_start.h"
#include "wallet/wallet.h"

#include <QTimer>

namespace qm {

namespace {

const QString kaartGeenWallet = QStringLiteral("no wallet open");
const QString kaartLeestKeten = QStringLiteral("reading the chain…");


// A QUEN amount: whole coins, a point and four decimals, cut.
QString kaartQuen(const BigInt &wei) { return formatUnits(wei, 18); }


// The index is not checked here. A negative r would turn into a huge size_t, so code that gets its
// index from a lot's grondstof() tests for r < 0 first.
const SpelGrondstof &kaartGrondstof(int r) { return SpelKeten::grondstoffen()[static_cast<std::size_t>(r)]; }

// True as soon as one amount is above zero, false for an empty list. The views use it to enable
// claiming (something pending) and selling (something in the wallet).
bool kaartIets(const std::vector<BigInt> &list)
{
    for (const BigInt &v : list) {
        if (v > 0)
            return true;
    }
    return false;
}

QVariantMap kaartRij(const QString &label, const QString &waarde)
{
    return QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("waarde"), waarde}};
}

} // namespace

// The order is a contract: kiesTab() takes an index into this list and tabLabels() returns its
// captions in the same order. A new tab needs a place at the same position in both.
const QStringList SpelKaartState::tabKeys = {QStringLiteral("overzicht"), QStringLiteral("bedrijven"),
                                             QStringLiteral("grondstoffen"), QStringLiteral("markt")};

// While an action asks (its dialogs, before its work runs), no other action may start.
struct SpelKaartState::Vraagt {
    // A guarded pointer, because the guard lives in a coroutine frame that can outlast the state
    // object while a dialog waits.
    QPointer<SpelKaartState> state;
    explicit Vraagt(SpelKaartState *s) : state(s) { s->_vraagt = true; }
    Vraagt(const Vraagt &) = delete;
    Vraagt &operator=(const Vraagt &) = delete;
    ~Vraagt() { klaar(); }
    // Ends the asking phase, either by hand just before the work or from the destructor on an
    // early return. The pointer is dropped so that the second call does nothing: otherwise the
    // destructor, which runs after the work has finished, could clear the flag of an action that
    // began to ask in the meantime.
    void klaar()
    {
        if (state)
            state->_vraagt = false;
        state = nullptr;
    }
};

SpelKaartState::SpelKaartState(QObject *parent)
    : QObject(parent), wereldHost(Config::current().worldHost), starter(std::make_shared<SpelStart>()),
      _dialogen(new SpelDialogen(this)), _validator(SpelKeten::validators()[0].valoper)
{
    // Each changed() also rebuilds the lot rows, so no method that alters lots, balance, wallet or
    // _bezig has to think of the list itself.
    connect(this, &SpelKaartState::changed, this, &SpelKaartState::werkLotsBij);
}

void SpelKaartState::werkLotsBij()
{
    // The rows are compared by value and lotsChanged() goes out only on a real difference. A
    // status text that changes during a long action therefore leaves the list in the view alone,
    // while a button that becomes enabled or disabled does count as a difference.
    QVariantList nieuw = lotRijen();
    if (nieuw != _lots) {
        _lots = std::move(nieuw);
        emit lotsChanged();
    }
}

SpelKaartState::~SpelKaartState() = default;

// Starts a step without anyone waiting for it, counted in _lopend. Since no caller sees its
// result, a step has to report through the state's own fields and changed().
void SpelKaartState::begin(QCoro::Task<> step)
{
    startDetached(geteldeStap(std::move(step), &_lopend));
}

QObject *SpelKaartState::root() const { return _root; }

void SpelKaartState::setRoot(QObject *root)
{
    // An object of another type casts to null and counts as no provider. The early return compares
    // after the cast, so setting the same provider again causes no signal.
    auto *provider = qobject_cast<OrvaneProvider *>(root);
    if (provider == _root)
        return;
    _root = provider;
    // The provider's wallet is taken only when there is none yet, so a wallet given earlier
    // through use() stays in place.
    if (provider && !_wallet) {
        _wallet = &walletOf();
        connect(_wallet, &Wallet::changed, this, &SpelKaartState::changed);
    }
    emit changed();
}

void SpelKaartState::use(Wallet *wallet, RpcFunctie rpc)
{
    // The old wallet's connections go first. Otherwise its changes would still refresh this panel,
    // and passing the same wallet again would connect it twice.
    if (_wallet)
        disconnect(_wallet, nullptr, this, nullptr);
    _wallet = wallet;
    if (wallet)
        connect(wallet, &Wallet::changed, this, &SpelKaartState::changed);
    _rpc = std::move(rpc);
    // The book holds the request function it was made with, so it is dropped here and _bookVoor()
    // makes a new one around the new function at the next need.
    _book.reset();
    emit changed();
}

// Only stores the id and reads nothing. The city itself (_hier) and whether the player has a
// company there are looked up in _ververs(), so set the city before start() or let a refresh
// follow.
void SpelKaartState::setStad(const QString &stad)
{
    if (stad != _stadId) {
        _stadId = stad;
        emit changed();
    }
}

void SpelKaartState::setTab(const QString &tab)
{
    // An unknown key falls back to the overview, so _tab holds one of tabKeys. Unlike kiesTab(),
    // this setter starts no market read.
    const QString key = tabKeys.contains(tab) ? tab : QStringLiteral("overzicht");
    if (key != _tab) {
        _tab = key;
        emit changed();
    }
}

void SpelKaartState::setVolScherm(bool v)
{
    if (v != _volScherm) {
        _volScherm = v;
        emit changed();
    }
}

QStringList SpelKaartState::tabLabels() const
{
    return {QStringLiteral("OVERVIEW"), QStringLiteral("COMPANIES"), QStringLiteral("RESOURCES"), QStringLiteral("MARKET")};
}

Wallet *SpelKaartState::wallet() const { return _wallet.data(); }

// Built from the wallet as it is at the moment of the call. An action takes one signer after the
// player's yes and keeps that copy for its whole work.
SpelTekenaar SpelKaartState::signer() const { return SpelTekenaar::van(_wallet.data()); }

// The address of the current account, or none without a wallet or account; actions stop quietly on
// none. It is in lower case, which lotRijen() relies on when it compares a seller with the player.
std::optional<QString> SpelKaartState::_ik() const
{
    const Wallet *w = wallet();
    const std::optional<Account> account = w ? w->current() : std::nullopt;
    if (!account)
        return std::nullopt;
    return account->key()._adresMet({}).toLower();
}

// Makes the book at first use and keeps it until use() resets it. Actions copy the shared pointer
// into their work, so a book that is replaced halfway lives on until the action that uses it has
// ended.
std::shared_ptr<SpelBook> SpelKaartState::_bookVoor()
{
    if (!_book) {
        RpcFunctie rpc;
        if (_rpc) {
            rpc = *_rpc;
        } else {
            // The root notifier's service as it is at each request.
            const QPointer<OrvaneProvider> provider = _root;
            // Captures the provider and not its service: api() is asked again for every request,
            // so a service that was replaced in the meantime is picked up without making a new
            // book.
            rpc = [provider](QString method, SpelKeten::Json params) {
                const std::shared_ptr<ApiService> api = provider ? provider->api() : nullptr;
                return SpelBook::ruzaVan(api.get(), Route::ordinary)(std::move(method), std::move(params));
            };
        }
        _book = SpelBook::maak(std::move(rpc));
        _book->wacht = SpelDoe::wacht;
        _book->pogingen = 20;
        _book->gecontroleerd = false;
    }
    return _book;
}

void SpelKaartState::zetStatus(std::optional<QString> status)
{
    _status = std::move(status);
    emit changed();
}

QString SpelKaartState::_tekst(const std::exception &error) { return displayText(error); }

// Joins the result of a send to the outcome of the read after it. With a failed read the status
// becomes, for example, "claimed … — could not refresh: timeout", so the player still sees that
// the transaction itself went through.
QString SpelKaartState::metFout(const QString &gelukt, const std::optional<QString> &fout)
{
    return fout ? gelukt + QStringLiteral(" — could not refresh: ") + *fout : gelukt;
}

// ---- the frame -----------------------------------------------------------------------------------

void SpelKaartState::start()
{
    // Waits for the next turn of the event loop, so the caller can finish setting its properties
    // first. With this as the timer's context, nothing runs when the object is destroyed before
    // that turn.
    QTimer::singleShot(0, this, [this] { begin(_start()); });
}

void SpelKaartState::verversKnop()
{
    if (!vrij())
        return;
    // Without a city list the whole start is repeated, which includes the chain read. This makes
    // the refresh button also the way to retry after a failed start.
    if (!_boom) {
        begin(_start());
        return;
    }
    QPointer<SpelKaartState> self(this);
    std::function<QCoro::Task<std::optional<QString>>()> work = [self]() -> QCoro::Task<std::optional<QString>> {
        if (!self)
            co_return std::nullopt;
        QCoro::Task<std::optional<QString>> lezen = self->_ververs();
        std::optional<QString> uit = co_await std::move(lezen);
        co_return uit;
    };
    begin(_doe(QStringLiteral("reading the chain"), std::move(work)));
}

void SpelKaartState::kiesTab(int index)
{
    if (index < 0 || index >= tabKeys.size())
        return;
    const QString key = tabKeys[index];
    if (key == _tab)
        return;
    _tab = key;
    emit changed();
    // The market is read when its tab is opened for the first time. After a failed read _aanbod
    // holds an empty list and no longer counts as unread, so coming back to the tab does not read
    // again; a refresh does.
    if (key == QLatin1String("markt") && !_aanbod)
        begin(_marktLezen());
}

QCoro::Task<> SpelKaartState::_start()
{
    QPointer<SpelKaartState> self(this);
    std::function<QCoro::Task<std::optional<QString>>()> work = [self]() -> QCoro::Task<std::optional<QString>> {
        QCoro::Task<std::shared_ptr<const StedenBoom>> bouwen = SpelDoe::_stedenBoom();
        std::shared_ptr<const StedenBoom> boom = co_await std::move(bouwen);
        if (!self)
            co_return std::nullopt;
        // The text returned here becomes the status. _boom stays null, so joining, building and
        // the market read stop at their own checks, and the next refresh tries to load the list
        // again.
        if (!boom)
            co_return QStringLiteral("the city list in this app does not match the game — nothing will be sent");
        // The list has to be in place before _ververs(), which looks up the chosen city in it and
        // starts reads that use it.
        self->_boom = std::move(boom);
        QCoro::Task<std::optional<QString>> lezen = self->_ververs();
        std::optional<QString> uit = co_await std::move(lezen);
        co_return uit;
    };
    QCoro::Task<> step = _doe(QStringLiteral("loading the city list"), std::move(work));
    co_await std::move(step);
}

// Reads the player's state and everything that hangs on it. The returned text is a sentence for
// the status, or none when all is well; a failed chain read is thrown and left to _doe or
// _verversNa() to put into words.
QCoro::Task<std::optional<QString>> SpelKaartState::_ververs()
{
    const std::optional<QString> ik = _ik();
    if (!ik)
        co_return kaartGeenWallet;
    QPointer<SpelKaartState> self(this);
    const std::shared_ptr<SpelBook> book = _bookVoor();
    QCoro::Task<SpelStand> lezen = book->stand(*ik);
    SpelStand stand = co_await std::move(lezen);
    if (!self)
        co_return std::nullopt;
    _stand = stand;
    // The validator recorded in the game replaces the one selected on the panel, so a choice made
    // with kiesValidator() lasts until the next read unless a delegation records it.
    if (stand.speler.aangemeld && !stand.speler.validator.isEmpty())
        _validator = stand.speler.validator;
    // The view gets the new state now, before the slower reads below have finished.
    emit changed();
    // Runs by itself and is not awaited: the refresh can end, and the buttons can come back, while
    // the player's cities are still being searched. The same holds for the market read below it.
    begin(_mijnLezen(*ik, stand.speler.bedrijven));
    if (_tab == QLatin1String("markt"))
        begin(_marktLezen());
    if (_boom && !_stadId.isEmpty()) {
        // Looked up at each refresh, since the city id may have changed since the last one. An id
        // that the game's list lacks leaves _hier empty, which also makes bouwHier() and
        // aanmeldenHier() do nothing.
        _hier = _boom->stad(_stadId);
        if (!_hier) {
            emit changed();
            co_return QStringLiteral("city ") + _stadId
                + QStringLiteral(" is not in the game's city list — nothing can be built there");
        }
        // A player who has not joined has no company anywhere, so the answer is false without a
        // request.
        if (stand.speler.aangemeld) {
            QCoro::Task<bool> heeft = book->heeftBedrijfIn(*ik, _hier->id);
            const bool ja = co_await std::move(heeft);
            if (!self)
                co_return std::nullopt;
            _hierBedrijf = ja;
        } else {
            _hierBedrijf = false;
        }
        emit changed();
    }
    co_return std::nullopt;
}

// The read after a successful send. A thrown error is returned as text, because letting it through
// would make _doe show only the error and hide that the transaction was sent. Only a thrown error
// counts as failure: the sentence that _ververs() may return is not passed on.
QCoro::Task<std::optional<QString>> SpelKaartState::_verversNa()
{
    std::optional<QString> fout;
    try {
        QCoro::Task<std::optional<QString>> lezen = _ververs();
        co_await std::move(lezen);
    } catch (const std::exception &e) {
        fout = _tekst(e);
    }
    co_return fout;
}

// The common tail of the sending actions: wait for the send, read the state, read the market if
// asked, then build the status. The send is already running when it arrives here, as a QCoro task
// starts when its function is called. tekst is called only while the state object still exists, so
// the functions passed in may use their self pointer without testing it.
QCoro::Task<std::optional<QString>> SpelKaartState::naZending(SpelKaartState *state, QCoro::Task<QString> zending, bool markt,
                                                              std::function<QString(bool gelezen)> tekst)
{
    QPointer<SpelKaartState> self(state);
    // Not inside a try: when the send fails, the error goes straight to _doe, no reread follows
    // and no success text is built.
    co_await std::move(zending);
    if (!self)
        co_return std::nullopt;
    QCoro::Task<std::optional<QString>> lezen = self->_verversNa();
    const std::optional<QString> fout = co_await std::move(lezen);
    if (!self)
        co_return std::nullopt;
    // Awaited, so that the lots are up to date before _doe frees the buttons. When the market tab
    // is open, _ververs() has already started a read as well; this later one raises _marktGen and
    // the earlier result is thrown away.
    if (markt) {
        QCoro::Task<> marktLezen = self->_marktLezen();
        co_await std::move(marktLezen);
        if (!self)
            co_return std::nullopt;
    }
    // The flag tells tekst whether _stand is fresh. With false it has to do with figures from
    // before the send.
    co_return metFout(tekst(!fout), fout);
}

QCoro::Task<> SpelKaartState::_mijnLezen(QString ik, std::int64_t bedrijven)
{
    // Each read takes a new number and afterwards compares it with the latest. If read 4 is still
    // waiting when read 5 starts, 4 finds 5 in _mijnGen and leaves without writing, so a slow old
    // answer cannot replace a newer one.
    const int gen = ++_mijnGen;
    QPointer<SpelKaartState> self(this);
    // No value means that the cities are still being read, an empty list means that there are
    // none. With zero companies the empty list is final at once and the request is skipped.
    _mijnSteden = bedrijven != 0 ? std::nullopt : std::optional<std::vector<SpelStad>>(std::vector<SpelStad>{});
    _mijnVolledig = true;
    _mijnFout.reset();
    emit changed();
    if (bedrijven == 0)
        co_return;
    const std::shared_ptr<SpelBook> book = _bookVoor();
    try {
        // The count is 64 bits wide and the parameter is an int, so it is capped at 1000000 before
        // the cast; a count of 3000000000 would not fit in a 32-bit int.
        QCoro::Task<SpelMijnSteden> lezen = book->mijnSteden(ik, static_cast<int>(std::min<std::int64_t>(bedrijven, 1000000)));
        const SpelMijnSteden uit = co_await std::move(lezen);
        if (!self || _mijnGen != gen)
            co_return;
        std::vector<SpelStad> steden;
        for (const QString &id : uit.steden) {
            std::optional<SpelStad> stad = _boom ? _boom->stad(id) : std::nullopt;
            // A city missing from the list, or any city while the list is not loaded, still gets a
            // row, with its id as the name and "?" as the country, so no company silently
            // disappears from the view.
            steden.push_back(stad ? *stad : SpelStad{id, id, QStringLiteral("?")});
        }
        _mijnSteden = std::move(steden);
        _mijnVolledig = uit.volledig;
    } catch (const std::exception &e) {
        if (!self || _mijnGen != gen)
            co_return;
        // An empty list instead of no value ends the reading state; bedrijven() looks at _mijnFout
        // first and shows the error.
        _mijnSteden = std::vector<SpelStad>{};
        _mijnFout = _tekst(e);
    }
    emit changed();
}

// Runs one piece of work with the status line around it: the label while it runs, then the text it
// returns, or nothing. work is taken by value on purpose. The lambdas that are coroutines
// themselves keep their captures in the closure and not in their own frame, so the closure has to
// live in this frame until the work has ended.
QCoro::Task<> SpelKaartState::_doe(QString label, std::function<QCoro::Task<std::optional<QString>>()> work)
{
    // A second piece of work is dropped without a message, not queued. This also covers calls that
    // did not pass vrij(), such as the one from start().
    if (_bezig)
        co_return;
    QPointer<SpelKaartState> self(this);
    _bezig = true;
    _status = label + QStringLiteral("…");
    emit changed();
    std::optional<QString> uit;
    try {
        QCoro::Task<std::optional<QString>> running = work();
        std::optional<QString> tekst = co_await std::move(running);
        uit = std::move(tekst);
    } catch (const std::exception &e) {
        // Errors end here as status text, because the step runs detached and nobody further up
        // would catch them. A co_await is not allowed in a handler, so the handlers only fill uit
        // and the common end follows below.
        uit = _tekst(e);
    } catch (...) {
        uit = QStringLiteral("the action failed");
    }
    if (!self)
        co_return;
    // Replaces whatever progress text the work set in the meantime, and clears the line when uit
    // is none. It goes together with _bezig, so a single changed() shows the result and frees the
    // buttons.
    _status = uit;
    _bezig = false;
    emit changed();
}

// False stands for cancel, for a host that is gone and for a host that already has a dialog open.
// Callers must still test their own self pointer, since the state can disappear while the question
// is open.
QCoro::Task<bool> SpelKaartState::_bevestig(QString titel, QString tekst, QString werkwoord)
{
    const QPointer<SpelDialogen> host = _dialogen;
    if (!host)
        co_return false;
    QCoro::Task<bool> vraag = host->bevestig(std::move(titel), std::move(tekst), std::move(werkwoord));
    const bool ja = co_await std::move(vraag);
    co_return ja;
}

// ---- overview and companies -----------------------------------------------------------------------

QString SpelKaartState::_kosten(const std::vector<BigInt> &kosten)
{
    // Lists only resources with a cost above zero: costs of 3, 0, 5, 0, 0, 0 give two items, with
    // 3 of the first resource and 5 of the third. With no costs at all the text is empty.
    QStringList items;
    for (int i = 0; i < 6; ++i) {
        const BigInt c = SpelDoe::_at(kosten, i);
        if (c > 0)
            items << SpelDoe::_getal(c) + QStringLiteral(" ") + kaartGrondstof(i).naam;
    }
    return items.join(QStringLiteral(", "));
}

// Explains a disabled build button. A lack of QUEN is reported first and alone; only when the
// price can be paid are the missing resources listed. The result is empty when nothing is short.
QString SpelKaartState::_waaromNiet(const SpelStand &stand)
{
    if (stand.saldo < stand.prijs)
        return QStringLiteral("not enough QUEN: you have ") + kaartQuen(stand.saldo) + QStringLiteral(", the company costs ")
            + kaartQuen(stand.prijs);
    QStringList tekort;
    for (int i = 0; i < 6; ++i) {
        const BigInt kost = SpelDoe::_at(stand.bouwKosten, i);
        const BigInt heb = SpelDoe::_at(stand.bezit, i);
        // The shortage is shown, not the cost: with 10 needed and 4 in the wallet the text says 6.
        if (heb < kost)
            tekort << SpelDoe::_getal(kost - heb) + QStringLiteral(" ") + kaartGrondstof(i).naam;
    }
    if (tekort.isEmpty())
        return {};
    return QStringLiteral("short of ") + tekort.join(QStringLiteral(", "))
        + QStringLiteral(" — claim, unstake or buy on the MARKET tab");
}

// Shows the recorded weight next to the expected one, with the sum behind it: own plus starter
// stake, times the number of companies. A stake of 20 and 10 with 3 companies reads as 30 QUEN × 3
// companies. Both _gewicht() and the starter grant use it, so the same question has the same
// words.
QString SpelKaartState::gewichtTekst(const SpelStand &stand)
{
    const std::int64_t n = stand.speler.bedrijven;
    return QStringLiteral("The game still counts weight ") + SpelDoe::_getal(stand.speler.gewicht)
        + QStringLiteral("; with your stake now it is ") + SpelDoe::_getal(stand.verwachtGewicht()) + QStringLiteral(" (")
        + kaartQuen(stand.stake + stand.starterStake) + QStringLiteral(" QUEN × ") + QString::number(n) + QStringLiteral(" ")
        + (n == 1 ? QStringLiteral("company") : QStringLiteral("companies"))
        + QStringLiteral(").\n\nOne transaction, only the fee. From then on your companies produce at the new weight.");
}

QCoro::Task<std::optional<SpelStad>> SpelKaartState::_kiesStad(QString titel, bool eerstLand)
{
    if (!_boom)
        co_return std::nullopt;
    const QPointer<SpelDialogen> host = _dialogen;
    QCoro::Task<std::optional<SpelStad>> kiezen = host->kiesStad(std::move(titel), eerstLand, _boom);
    std::optional<SpelStad> stad = co_await std::move(kiezen);
    co_return stad;
}

void SpelKaartState::aanmelden()
{
    if (vrij())
        begin(_aanmelden(std::nullopt));
}

// Skips the picker and uses the city the panel stands on. _hier is copied into the coroutine, so a
// refresh cannot swap the city while the confirmation is open.
void SpelKaartState::aanmeldenHier()
{
    if (vrij() && _hier)
        begin(_aanmelden(_hier));
}

// Joins the game with a first company. Without a given city the picker asks for the country as
// well, because the country of the first city becomes the player's nationality.
QCoro::Task<> SpelKaartState::_aanmelden(std::optional<SpelStad> gekozen)
{
    const std::optional<QString> ik = _ik();
    if (!ik || !_boom)
        co_return;
    QPointer<SpelKaartState> self(this);
    // Set before the first dialog and held over both, so no other action can start between picking
    // the city and confirming it.
    Vraagt vraagt(this);
    std::optional<SpelStad> stad = gekozen;
    if (!stad) {
        QCoro::Task<std::optional<SpelStad>> kiezen = _kiesStad(QStringLiteral("YOUR COUNTRY, THEN YOUR FIRST CITY"), true);
        stad = co_await std::move(kiezen);
        if (!self || !stad)
            co_return;
    }
    const QString land = SpelKeten::landNaam(stad->land);
    QCoro::Task<bool> vraag = _bevestig(
        QStringLiteral("START IN ") + stad->naam.toUpper() + QStringLiteral("?"),
        QStringLiteral("Your first company, free, in ") + stad->naam + QStringLiteral(" (") + land + QStringLiteral(").\n\n")
            + land
            + QStringLiteral(" becomes your nationality in the game — for good.\n\nIt produces all six resources as long as "
                             "you have QUEN delegated (10 QUEN minimum, your own or a starter grant). Only the fee is paid."),
        QStringLiteral("START"));
    const bool ja = co_await std::move(vraag);
    if (!self || !ja)
        co_return;
    // The asking ends here and _doe sets _bezig before it first waits. Nothing suspends in
    // between, so no other button press can slip into the gap.
    vraagt.klaar();
    const std::shared_ptr<SpelBook> book = _bookVoor();
    const std::shared_ptr<const StedenBoom> boom = _boom;
    const QString validator = _validator;
    const SpelTekenaar s = signer();
    // The work gets copies of the city, address, validator and signer, so it sends what was
    // confirmed even when the panel changes while it runs.
    const SpelStad gekozenStad = *stad;
    const QString wie = *ik;
    // The plain this is used only while work() starts, which _doe does before its first wait.
    // naZending makes its own guarded pointer from it at once; functions that run later must
    // capture self instead.
    std::function<QCoro::Task<std::optional<QString>>()> work = [this, book, boom, validator, s, gekozenStad, wie, land]() {
        std::function<QString(bool)> tekst = [gekozenStad, land](bool) {
            return QStringLiteral("you run a company in ") + gekozenStad.naam + QStringLiteral(" — ") + land
                + QStringLiteral(" is your country");
        };
        return naZending(this, book->aanmelden(boom->bewijs(gekozenStad.id), wie, gekozenStad, s, validator), false,
                         std::move(tekst));
    };
    QCoro::Task<> step = _doe(QStringLiteral("joining"), std::move(work));
    co_await std::move(step);
}

void SpelKaartState::bouw()
{
    if (vrij())
        begin(_bouw(std::nullopt));
}

void SpelKaartState::bouwHier()
{
    if (vrij() && _hier)
        begin(_bouw(_hier));
}

// Builds a further company. It needs the player's state as well as the city list, since the
// confirmation shows the price, the resources to burn and the number of the new company.
QCoro::Task<> SpelKaartState::_bouw(std::optional<SpelStad> gekozen)
{
    const std::optional<QString> ik = _ik();
    if (!ik || !_boom || !_stand)
        co_return;
    QPointer<SpelKaartState> self(this);
    Vraagt vraagt(this);
    // The figures are those of the state when the button was pressed.
    const SpelStand stand = *_stand;
    std::optional<SpelStad> stad = gekozen;
    if (!stad) {
        QCoro::Task<std::optional<SpelStad>> kiezen = _kiesStad(QStringLiteral("BUILD A COMPANY IN…"), false);
        stad = co_await std::move(kiezen);
        if (!self || !stad)
            co_return;
    }
    const QString land = SpelKeten::landNaam(stad->land);
    QCoro::Task<bool> vraag = _bevestig(
        QStringLiteral("BUILD IN ") + stad->naam.toUpper() + QStringLiteral("?"),
        QStringLiteral("Company number ") + QString::number(stand.speler.bedrijven + 1) + QStringLiteral(", in ") + stad->naam
            + QStringLiteral(" (") + land + QStringLiteral(").\n\nCosts ") + kaartQuen(stand.prijs)
            + QStringLiteral(" QUEN, paid to the treasury of ") + land
            + QStringLiteral(" (locked there until the game's politics is on chain).\n\nBurns: ") + _kosten(stand.bouwKosten)
            + QStringLiteral(" — gone for good.\n\nUp to seven signatures: one approval per resource you have not approved "
                             "yet, then the purchase."),
        QStringLiteral("BUILD"));
    const bool ja = co_await std::move(vraag);
    if (!self || !ja)
        co_return;
    vraagt.klaar();
    const std::shared_ptr<SpelBook> book = _bookVoor();
    const std::shared_ptr<const StedenBoom> boom = _boom;
    const SpelTekenaar s = signer();
    const SpelStad gekozenStad = *stad;
    const QString wie = *ik;
    // The count before the purchase, kept for the case that the read afterwards fails. With 3
    // companies the text then says company 4; after a good read the number comes from the new
    // state.
    const std::int64_t voorheen = stand.speler.bedrijven;
    std::function<QCoro::Task<std::optional<QString>>()> work = [this, self, book, boom, s, gekozenStad, wie, voorheen]() {
        // Building can take several signatures, and the book reports each stage through this
        // function. It may be called after the state is gone, hence the test.
        SpelVoortgang voortgang = [self](const QString &tekst) {
            if (self)
                self->zetStatus(tekst);
        };
        // The count of the state just read; when that read failed, the one this company makes.
        std::function<QString(bool)> tekst = [self, gekozenStad, voorheen](bool gelezen) {
            const QString nummer = !gelezen ? QString::number(voorheen + 1)
                                            : (self->_stand ? QString::number(self->_stand->speler.bedrijven) : QString());
            return QStringLiteral("company ") + nummer + QStringLiteral(" runs in ") + gekozenStad.naam;
        };
        return naZending(this, book->bouw(boom->bewijs(gekozenStad.id), wie, gekozenStad, s, voortgang), false,
                         std::move(tekst));
    };
    QCoro::Task<> step = _doe(QStringLiteral("building"), std::move(work));
    co_await std::move(step);
}

void SpelKaartState::delegeer()
{
    if (vrij() && _stand)
        begin(_delegeer());
}

// Delegates QUEN in two transactions for a player who has joined: the stake itself, then the
// choice of validator in the game. One who has not joined only sends the first.
QCoro::Task<> SpelKaartState::_delegeer()
{
    const std::optional<QString> ik = _ik();
    if (!ik)
        co_return;
    QPointer<SpelKaartState> self(this);
    Vraagt vraagt(this);
    QCoro::Task<std::optional<QString>> bedrag =
        _vraagBedrag(QStringLiteral("DELEGATE QUEN"), QStringLiteral("amount in QUEN, e.g. 100"));
    const std::optional<QString> tekst = co_await std::move(bedrag);
    if (!self || !tekst)
        co_return;
    // Exactly what was typed: refused in words, never cut or read as a smaller number.
    const TypedAmount read = readTypedAmount(*tekst, 18);
    // A refused amount ends the action with a reason in the status. No work has started at this
    // point, so zetStatus is called directly, and the guard's destructor releases the asking flag.
    if (read.refusal != AmountRefusal::none) {
        zetStatus(read.refusal == AmountRefusal::notAboveZero
                      ? QStringLiteral("enter an amount above zero")
                      : amountRefusalText(read.refusal, QStringLiteral("QUEN"), 18, QStringLiteral("that is not an amount")));
        co_return;
    }
    const BigInt units = read.units;
    // The fallback for a validator that is not in the built-in list, for example one taken from
    // the player's recorded state; the question then reads "To the validator".
    QString naam = QStringLiteral("validator");
    for (const SpelValidator &v : SpelKeten::validators()) {
        if (v.valoper == _validator)
            naam = v.naam;
    }
    const QString hoeveel = kaartQuen(units);
    QCoro::Task<bool> vraag =
        _bevestig(QStringLiteral("DELEGATE ") + hoeveel + QStringLiteral(" QUEN?"),
                  QStringLiteral("To the ") + naam
                      + QStringLiteral(". This is real, bonded stake: it secures the chain, it can be slashed if that "
                                       "validator misbehaves, and undelegating takes 21 days.\n\nIn the game it is the "
                                       "weight of every company you run."),
                  QStringLiteral("DELEGATE"));
    const bool ja = co_await std::move(vraag);
    if (!self || !ja)
        co_return;
    vraagt.klaar();
    const std::shared_ptr<SpelBook> book = _bookVoor();
    const SpelTekenaar s = signer();
    const QString validator = _validator;
    const QString wie = *ik;
    std::function<QCoro::Task<std::optional<QString>>()> work =
        [self, book, s, validator, wie, units, hoeveel]() -> QCoro::Task<std::optional<QString>> {
        QCoro::Task<QString> zenden = book->delegeer(wie, s, validator, units);
        // An error here leaves the work at once: the validator is not recorded, and the status
        // shows the error instead of the text about a delegation.
        co_await std::move(zenden);
        if (!self)
            co_return std::nullopt;
        const QString gedaan = QStringLiteral("delegated ") + hoeveel + QStringLiteral(" QUEN");
        // The delegation is on chain: a failure of the second step must not read as if it were not.
        std::optional<QString> vastleggen;
        // Recording a validator is only tried for a player who has joined according to the last
        // state read.
        if (self->_stand && self->_stand->speler.aangemeld) {
            try {
                QCoro::Task<QString> kiezen = book->kiesValidator(wie, s, validator);
                co_await std::move(kiezen);
            } catch (const std::exception &e) {
                vastleggen = _tekst(e);
            }
            if (!self)
                co_return std::nullopt;
        }
        // Read again even when recording the validator failed, since the stake has changed either
        // way. Both failures can end up in one status text, first the recording and then the
        // refresh.
        QCoro::Task<std::optional<QString>> lezen = self->_verversNa();
        const std::optional<QString> fout = co_await std::move(lezen);
        const QString tekst = vastleggen ? gedaan + QStringLiteral("; recording the validator failed: ") + *vastleggen : gedaan;
        co_return metFout(tekst, fout);
    };
    QCoro::Task<> step = _doe(QStringLiteral("delegating"), std::move(work));
    co_await std::move(step);
}

void SpelKaartState::gewicht()
{
    if (vrij())
        begin(_gewicht());
}

QCoro::Task<> SpelKaartState::_gewicht()
{
    const std::optional<QString> ik = _ik();
    if (!ik || !_stand)
        co_return;
    QPointer<SpelKaartState> self(this);
    Vraagt vraagt(this);
    QCoro::Task<bool> vraag =
        _bevestig(QStringLiteral("UPDATE YOUR WEIGHT?"), gewichtTekst(*_stand), QStringLiteral("UPDATE"));
    const bool ja = co_await std::move(vraag);
    if (!self || !ja)
        co_return;
    vraagt.klaar();
    const std::shared_ptr<SpelBook> book = _bookVoor();
    const SpelTekenaar s = signer();
    const QString wie = *ik;
    std::function<QCoro::Task<std::optional<QString>>()> work = [this, self, book, s, wie]() {
        std::function<QString(bool)> tekst = [self](bool gelezen) {
            // The new weight is only known from a fresh read. Without one the text shows "?" and
            // not the old number, which would look as if the update had done nothing.
            const QString gewicht = gelezen && self->_stand ? SpelDoe::_getal(self->_stand->speler.gewicht) : QStringLiteral("?");
            return QStringLiteral("weight ") + gewicht + QStringLiteral(" — your companies now produce");
        };
        return naZending(this, book->sync(wie, s), false, std::move(tekst));
    };
    QCoro::Task<> step = _doe(QStringLiteral("updating your weight"), std::move(work));
    co_await std::move(step);
}

void SpelKaartState::startpakket()
{
    if (vrij())
        begin(_startpakket());
}

// Asks for the starter stake and, if the recorded weight is then out of date, offers to update it
// in the same run. That second question comes from inside the work, where _bezig is still set, so
// it needs no Vraagt of its own.
QCoro::Task<> SpelKaartState::_startpakket()
{
    QPointer<SpelKaartState> self(this);
    Vraagt vraagt(this);
    QCoro::Task<bool> vraag = _bevestig(
        QStringLiteral("ASK FOR STARTER STAKE?"),
        SpelDoe::_starterTekst(wereldHost),
        QStringLiteral("ASK"));
    const bool ja = co_await std::move(vraag);
    if (!self || !ja)
        co_return;
    vraagt.klaar();
    const std::shared_ptr<SpelStart> grant = starter;
    const QPointer<Wallet> w = _wallet;
    std::function<QCoro::Task<std::optional<QString>>()> work = [self, grant, w]() -> QCoro::Task<std::optional<QString>> {
        QCoro::Task<SpelStartUitslag> vragen = grant->vraag(w.data());
        const SpelStartUitslag uitslag = co_await std::move(vragen);
        const QString gelukt = QStringLiteral("starter stake received — tx ") + uitslag.tx.left(10) + QStringLiteral("…");
        if (!self)
            co_return std::nullopt;
        QCoro::Task<std::optional<QString>> lezen = self->_verversNa();
        const std::optional<QString> fout = co_await std::move(lezen);
        // After a failed read _stand may still be from before the grant, so whether the weight is
        // out of date cannot be judged; the action stops with the grant's result and the read
        // error.
        if (!self || fout)
            co_return metFout(gelukt, fout);
        const std::optional<QString> ik = self->_ik();
        // No update is offered when the recorded weight is already right. The grant still counts
        // as the result, just as it does when the player declines the update below.
        if (!self->_stand || !ik || !self->_stand->gewichtVerouderd())
            co_return gelukt;
        // The weight update is a transaction of its own: it is asked for like every other one.
        QCoro::Task<bool> vraagGewicht =
            self->_bevestig(QStringLiteral("UPDATE YOUR WEIGHT?"), gewichtTekst(*self->_stand), QStringLiteral("UPDATE"));
        const bool bijwerken = co_await std::move(vraagGewicht);
        if (!self || !bijwerken)
            co_return gelukt;
        self->zetStatus(QStringLiteral("starter stake received — updating your weight…"));
        const std::shared_ptr<SpelBook> book = self->_bookVoor();
        // The address and signer are taken anew here, because the grant and the second question
        // may have taken a while.
        QCoro::Task<QString> zenden = book->sync(*ik, self->signer());
        co_await std::move(zenden);
        if (!self)
            co_return std::nullopt;
        QCoro::Task<std::optional<QString>> opnieuw = self->_verversNa();
        const std::optional<QString> fout2 = co_await std::move(opnieuw);
        co_return metFout(gelukt, fout2);
    };
    QCoro::Task<> step = _doe(QStringLiteral("asking for starter stake (this can take a minute)"), std::move(work));
    co_await std::move(step);
}

// ---- market --------------------------------------------------------------------------------------

QString SpelKaartState::_perStuk(const SpelAanbod &lot)
{
    // Guards the division below against a lot of zero units. The division itself is on whole wei
    // and rounds down: 10 QUEN for 3 units gives 3333333333333333333 wei each, so this price is
    // for display and the purchase uses the price of the whole lot.
    if (lot.hoeveel == 0)
        return QStringLiteral("—");
    return kaartQuen(lot.prijs / lot.hoeveel);
}

// Reads the open lots and the proceeds of the player's own sales. Called before the city list is
// there, it does nothing; _ververs() calls it again after loading when the market tab is open.
QCoro::Task<> SpelKaartState::_marktLezen()
{
    const std::optional<QString> ik = _ik();
    if (!ik || !_boom)
        co_return;
    QPointer<SpelKaartState> self(this);
    // The same scheme as _mijnGen: only the latest read may write its result or its error. The old
    // lots stay visible until then, as only the error is cleared.
    const int gen = ++_marktGen;
    _marktFout.reset();
    emit changed();
    const std::shared_ptr<SpelBook> book = _bookVoor();
    try {
        QCoro::Task<SpelMarktStand> lezen = book->markt(*ik);
        SpelMarktStand uit = co_await std::move(lezen);
        if (!self || _marktGen != gen)
            co_return;
        _aanbod = std::move(uit.open);
        _opbrengst = uit.opbrengst;
    } catch (const std::exception &e) {
        if (!self || _marktGen != gen)
            co_return;
        // The list is emptied along with the error, so lots from an earlier read can no longer be
        // bought or cancelled by index. The proceeds keep their last known value.
        _aanbod = std::vector<SpelAanbod>{};
        _marktFout = _tekst(e);
    }
    emit changed();
}

void SpelKaartState::koop(int index)
{
    // The index is a row of lotRijen(), which follows _aanbod one to one. The lot is copied at the
    // press, so a market read during the confirmation cannot put another lot under the same index.
    if (vrij() && _aanbod && index >= 0 && static_cast<std::size_t>(index) < _aanbod->size())
        begin(_koop((*_aanbod)[static_cast<std::size_t>(index)]));
}

void SpelKaartState::annuleer(int index)
{
    if (vrij() && _aanbod && index >= 0 && static_cast<std::size_t>(index) < _aanbod->size())
        begin(_annuleer((*_aanbod)[static_cast<std::size_t>(index)]));
}

QCoro::Task<> SpelKaartState::_koop(SpelAanbod lot)
{
    const std::optional<QString> ik = _ik();
    const int r = lot.grondstof();
    // A lot whose resource is not recognised cannot be bought. Cancelling one is allowed, see
    // _annuleer(), so that a seller can still get such units back.
    if (!ik || r < 0)
        co_return;
    QPointer<SpelKaartState> self(this);
    Vraagt vraagt(this);
    const SpelGrondstof &g = kaartGrondstof(r);
    QCoro::Task<bool> vraag = _bevestig(
        QStringLiteral("BUY ") + SpelDoe::_getal(lot.hoeveel) + QStringLiteral(" ") + g.naam.toUpper() + QStringLiteral("?"),
        QStringLiteral("Pays exactly ") + kaartQuen(lot.prijs) + QStringLiteral(" QUEN for the whole lot (") + _perStuk(lot)
            + QStringLiteral(" each), plus the fee.\n\nSeller ") + _kortAdres(lot.verkoper)
            + QStringLiteral(". The units come straight to your wallet."),
        QStringLiteral("BUY"));
    const bool ja = co_await std::move(vraag);
    if (!self || !ja)
        co_return;
    vraagt.klaar();
    const std::shared_ptr<SpelBook> book = _bookVoor();
    const SpelTekenaar s = signer();
    const QString wie = *ik;
    const QString naam = g.naam;
    std::function<QCoro::Task<std::optional<QString>>()> work = [this, book, s, wie, lot, naam]() {
        std::function<QString(bool)> tekst = [lot, naam](bool) {
            return SpelDoe::_getal(lot.hoeveel) + QStringLiteral(" ") + naam + QStringLiteral(" bought");
        };
        // The price of the confirmed lot is passed along, so the book works with the amount the
        // player saw. The market is read again afterwards to take the sold lot out of the list.
        return naZending(this, book->koop(lot.id, wie, s, lot.prijs), true, std::move(tekst));
    };
    QCoro::Task<> step = _doe(QStringLiteral("buying"), std::move(work));
    co_await std::move(step);
}

QCoro::Task<> SpelKaartState::_annuleer(SpelAanbod lot)
{
    const std::optional<QString> ik = _ik();
    if (!ik)
        co_return;
    QPointer<SpelKaartState> self(this);
    Vraagt vraagt(this);
    const int r = lot.grondstof();
    // Without a known resource the texts speak of "units"; the cancellation itself goes by the
    // lot's id and does not need the name.
    const QString naam = r >= 0 ? kaartGrondstof(r).naam : QStringLiteral("units");
    QCoro::Task<bool> vraag =
        _bevestig(QStringLiteral("CANCEL THIS LISTING?"),
                  SpelDoe::_getal(lot.hoeveel) + QStringLiteral(" ") + naam + QStringLiteral(" for ") + kaartQuen(lot.prijs)
                      + QStringLiteral(" QUEN. The units come back to your wallet."),
                  QStringLiteral("CANCEL LISTING"));
    const bool ja = co_await std::move(vraag);
    if (!self || !ja)
        co_return;
    vraagt.klaar();
    const std::shared_ptr<SpelBook> book = _bookVoor();
    const SpelTekenaar s = signer();
    const QString wie = *ik;
    std::function<QCoro::Task<std::optional<QString>>()> work = [this, book, s, wie, lot, naam]() {
        std::function<QString(bool)> tekst = [lot, naam](bool) {
            return SpelDoe::_getal(lot.hoeveel) + QStringLiteral(" ") + naam + QStringLiteral(" back in your wallet");
        };
        return naZending(this, book->annuleer(lot.id, wie, s), true, std::move(tekst));
    };
    QCoro::Task<> step = _doe(QStringLiteral("cancelling"), std::move(work));
    co_await std::move(step);
}

void SpelKaartState::verkoop()
{
    if (vrij())
        begin(_verkoop());
}

QCoro::Task<> SpelKaartState::_verkoop()
{
    const std::optional<QString> ik = _ik();
    if (!ik || !_stand)
        co_return;
    QPointer<SpelKaartState> self(this);
    Vraagt vraagt(this);
    const QPointer<SpelDialogen> host = _dialogen;
    // The dialog returns a resource, an amount and a price together, or none. It gets a copy of
    // the state, so a refresh does not change the balances it checks against while it is open.
    QCoro::Task<std::optional<SpelVerkoop>> dialoog = host->verkoop(*_stand, SpelVerkoopSoort::markt);
    const std::optional<SpelVerkoop> keuze = co_await std::move(dialoog);
    if (!self || !keuze)
        co_return;
    const SpelGrondstof &g = kaartGrondstof(keuze->r);
    const QString n = SpelDoe::_getal(keuze->hoeveel);
    QCoro::Task<bool> vraag = _bevestig(
        QStringLiteral("SELL ") + n + QStringLiteral(" ") + g.naam.toUpper() + QStringLiteral("?"),
        QStringLiteral("For ") + kaartQuen(keuze->prijs) + QStringLiteral(" QUEN, the whole lot. The market takes the ") + n
            + QStringLiteral(" ") + g.naam
            + QStringLiteral(" into escrow now; you can cancel as long as nobody bought it.\n\nWhen sold you receive ")
            + kaartQuen(SpelKeten::verkoperKrijgt(keuze->prijs))
            + QStringLiteral(" QUEN (10 % tax), to withdraw on this tab.\n\nTwo signatures at most: approve exactly ") + n
            + QStringLiteral(", then list."),
        QStringLiteral("SELL"));
    const bool ja = co_await std::move(vraag);
    if (!self || !ja)
        co_return;
    vraagt.klaar();
    const std::shared_ptr<SpelBook> book = _bookVoor();
    const SpelTekenaar s = signer();
    const QString wie = *ik;
    // Copied out of the optional for the closures, which run after this point; the name is copied
    // for the same reason.
    const SpelVerkoop lot = *keuze;
    const QString naam = g.naam;
    std::function<QCoro::Task<std::optional<QString>>()> work = [this, self, book, s, wie, lot, naam, n]() {
        SpelVoortgang voortgang = [self](const QString &tekst) {
            if (self)
                self->zetStatus(tekst);
        };
        std::function<QString(bool)> tekst = [lot, naam, n](bool) {
            return n + QStringLiteral(" ") + naam + QStringLiteral(" listed for ") + kaartQuen(lot.prijs) + QStringLiteral(" QUEN");
        };
        return naZending(this, book->verkoop(lot.hoeveel, wie, lot.prijs, lot.r, s, voortgang), true, std::move(tekst));
    };
    QCoro::Task<> step = _doe(QStringLiteral("listing"), std::move(work));
    co_await std::move(step);
}

void SpelKaartState::opnemen()
{
    if (vrij())
        begin(_opnemen());
}

QCoro::Task<> SpelKaartState::_opnemen()
{
    std::function<QCoro::Task<QString>(SpelBook &, QString, SpelTekenaar)> zenden =
        [](SpelBook &book, QString wie, SpelTekenaar s) { return book.opnemen(std::move(wie), std::move(s)); };
    // Withdraws without a question, like claiming. The market is read again afterwards because
    // that read also brings the remaining proceeds, which decide whether the withdraw button is
    // shown.
    return _zonderVraag(QStringLiteral("withdrawing"), std::move(zenden), true,
                        QStringLiteral("the QUEN from your sales is in your wallet"));
}

// ---- resources -----------------------------------------------------------------------------------

QString SpelKaartState::_boostTekst(const BigInt &staked, const BigInt &full)
{
    // Three cases: with a full-boost amount the current boost and the target are shown; without
    // one, a dash when nothing is staked, and otherwise a note that the staked units have no
    // effect yet because the weight is 0.
    if (full != 0)
        return QStringLiteral("+") + SpelDoe::_pct(SpelKeten::boostBps(staked, full)) + QStringLiteral(" · full ×2 at ")
            + SpelDoe::_getal(full);
    if (staked == 0)
        return QStringLiteral("—");
    return QStringLiteral("waits for weight above 0");
}

// Returns the text exactly as typed, or none on cancel or without a host. Checking is up to the
// caller, since delegating accepts decimals and staking takes whole units.
QCoro::Task<std::optional<QString>> SpelKaartState::_vraagBedrag(QString titel, QString hint)
{
    const QPointer<SpelDialogen> host = _dialogen;
    if (!host)
        co_return std::nullopt;
    QCoro::Task<std::optional<QString>> vraag = host->bedrag(std::move(titel), std::move(hint));
    std::optional<QString> tekst = co_await std::move(vraag);
    co_return tekst;
}

// Accepts a whole number from 1 up to and including max. With a max of 50, "50" passes, "0" and
// "1.5" get the first message and "51" gets "you have 50". A cancelled dialog gives none without
// touching the status.
std::optional<BigInt> SpelKaartState::_eenheden(const std::optional<QString> &tekst, const BigInt &max)
{
    if (!tekst)
        return std::nullopt;
    const std::optional<BigInt> n = SpelDoe::_geheel(*tekst);
    if (!n || *n <= 0) {
        zetStatus(QStringLiteral("give a whole number of units above zero"));
        return std::nullopt;
    }
    if (*n > max) {
        zetStatus(QStringLiteral("you have ") + SpelDoe::_getal(max));
        return std::nullopt;
    }
    return n;
}

void SpelKaartState::claim()
{
    if (vrij())
        begin(_claim());
}

QCoro::Task<> SpelKaartState::_claim()
{
    std::function<QCoro::Task<QString>(SpelBook &, QString, SpelTekenaar)> zenden =
        [](SpelBook &book, QString wie, SpelTekenaar s) { return book.claim(std::move(wie), std::move(s)); };
    return _zonderVraag(QStringLiteral("claiming"), std::move(zenden), false,
                        QStringLiteral("claimed — the resources are in your wallet"));
}

// For actions that cost only the fee and need no confirmation. There is no Vraagt, because nothing
// is asked between the button and _doe.
QCoro::Task<> SpelKaartState::_zonderVraag(QString label, std::function<QCoro::Task<QString>(SpelBook &, QString, SpelTekenaar)> zenden,
                                           bool markt, QString gelukt)
{
    const std::optional<QString> ik = _ik();
    if (!ik)
        co_return;
    const std::shared_ptr<SpelBook> book = _bookVoor();
    const SpelTekenaar s = signer();
    const QString wie = *ik;
    std::function<QCoro::Task<std::optional<QString>>()> work = [this, book, s, wie, zenden, markt, gelukt]() {
        std::function<QString(bool)> tekst = [gelukt](bool) { return gelukt; };
        // The send function gets the book by reference, which holds because book is captured in
        // this closure and the closure stays in _doe's frame until the work is done.
        return naZending(this, zenden(*book, wie, s), markt, std::move(tekst));
    };
    QCoro::Task<> step = _doe(std::move(label), std::move(work));
    co_await std::move(step);
}

void SpelKaartState::stake(int index)
{
    if (vrij() && index >= 0 && index < 6)
        begin(_stake(index));
}

// Locks units of one resource for a higher share of its daily production. The question shows the
// effect beforehand, worked out from a copy of the state so that all its figures belong together.
QCoro::Task<> SpelKaartState::_stake(int index)
{
    const std::optional<QString> ik = _ik();
    if (!ik || !_stand || index < 0 || index > 5)
        co_return;
    QPointer<SpelKaartState> self(this);
    Vraagt vraagt(this);
    const SpelStand stand = *_stand;
    const SpelGrondstof &g = kaartGrondstof(index);
    const BigInt inWallet = SpelDoe::_at(stand.bezit, index);
    const BigInt staked = SpelDoe::_at(stand.gestaked, index);
    const BigInt full = SpelDoe::_at(stand.volleBoost, index);
    // What is still missing for the full boost, never below zero: with 60 staked and a full boost
    // at 100 it is 40, with 120 staked it is 0.
    const BigInt more = full > staked ? BigInt(full - staked) : BigInt(0);
    QString hint = QStringLiteral("units, you have ") + SpelDoe::_getal(inWallet);
    if (full > 0)
        hint += QStringLiteral(" · ") + SpelDoe::_getal(more) + QStringLiteral(" more gives the full ×2");
    QCoro::Task<std::optional<QString>> bedrag = _vraagBedrag(QStringLiteral("STAKE ") + g.naam.toUpper(), hint);
    const std::optional<QString> tekst = co_await std::move(bedrag);
    if (!self)
        co_return;
    const std::optional<BigInt> units = _eenheden(tekst, inWallet);
    if (!units)
        co_return;
    // The boost after staking, from the total and not just the new units. It appears in the
    // question and serves again in the result text when the state cannot be read afterwards.
    const int nieuw = SpelKeten::boostBps(staked + *units, full);
    // Part of the units would have no effect. With 80 staked, a full boost at 100 and 50 more, the
    // question warns that 30 add nothing. A full of 0 is left out here and gets its own sentence
    // about the weight.
    const bool over = full > 0 && staked + *units > full;
    const QString n = SpelDoe::_getal(*units);
    QString uitleg = QStringLiteral("Locks ") + n + QStringLiteral(" ") + g.naam + QStringLiteral(" in the game contract. Your share of the daily ")
        + g.naam + QStringLiteral(" rises to +") + SpelDoe::_pct(nieuw) + QStringLiteral(" (from +")
        + SpelDoe::_pct(stand.boostBps(index))
        + QStringLiteral("); the total the game makes stays the same, so the extra comes from the other producers.\n\n");
    if (over)
        uitleg += QStringLiteral("Above ") + SpelDoe::_getal(full) + QStringLiteral(" staked there is no more boost: ")
            + SpelDoe::_getal(staked + *units - full) + QStringLiteral(" of these would add nothing.\n\n");
    if (full == 0)
        uitleg += QStringLiteral("Your weight is 0 now, so the boost starts only once your weight does.\n\n");
    uitleg += QStringLiteral("You get every unit back with UNSTAKE, any time. While staked they cannot be spent on a "
                             "company.\n\nTwo signatures at most: approve exactly ")
        + n + QStringLiteral(", then stake.");
    QCoro::Task<bool> vraag = _bevestig(QStringLiteral("STAKE ") + n + QStringLiteral(" ") + g.naam.toUpper() + QStringLiteral("?"),
                                        uitleg, QStringLiteral("STAKE"));
    const bool ja = co_await std::move(vraag);
    if (!self || !ja)
        co_return;
    vraagt.klaar();
    const std::shared_ptr<SpelBook> book = _bookVoor();
    const SpelTekenaar s = signer();
    const QString wie = *ik;
    const BigInt aantal = *units;
    const QString naam = g.naam;
    std::function<QCoro::Task<std::optional<QString>>()> work = [this, self, book, s, wie, aantal, index, naam, nieuw, n]() {
        SpelVoortgang voortgang = [self](const QString &tekst) {
            if (self)
                self->zetStatus(tekst);
        };
        // The boost of the state just read; the one the confirmation predicted when there is none.
        std::function<QString(bool)> tekst = [self, index, naam, nieuw, n](bool gelezen) {
            const int b = gelezen && self->_stand ? self->_stand->boostBps(index) : nieuw;
            return n + QStringLiteral(" ") + naam + QStringLiteral(" staked — boost +") + SpelDoe::_pct(b);
        };
        return naZending(this, book->stakeGrondstof(aantal, wie, index, s, voortgang), false, std::move(tekst));
    };
    QCoro::Task<> step = _doe(QStringLiteral("staking"), std::move(work));
    co_await std::move(step);
}

void SpelKaartState::unstake(int index)
{
    if (vrij() && index >= 0 && index < 6)
        begin(_unstake(index));
}

// The reverse of _stake(): the limit is the staked amount instead of the wallet, and the boost in
// the question is computed over what remains.
QCoro::Task<> SpelKaartState::_unstake(int index)
{
    const std::optional<QString> ik = _ik();
    if (!ik || !_stand || index < 0 || index > 5)
        co_return;
    QPointer<SpelKaartState> self(this);
    Vraagt vraagt(this);
    const SpelStand stand = *_stand;
    const SpelGrondstof &g = kaartGrondstof(index);
    const BigInt staked = SpelDoe::_at(stand.gestaked, index);
    const BigInt full = SpelDoe::_at(stand.volleBoost, index);
    QCoro::Task<std::optional<QString>> bedrag = _vraagBedrag(QStringLiteral("UNSTAKE ") + g.naam.toUpper(),
                                                              QStringLiteral("units, ") + SpelDoe::_getal(staked) + QStringLiteral(" staked"));
    const std::optional<QString> tekst = co_await std::move(bedrag);
    if (!self)
        co_return;
    // The upper limit is what was staked when the action began, so staked minus units in the
    // question below cannot go under zero.
    const std::optional<BigInt> units = _eenheden(tekst, staked);
    if (!units)
        co_return;
    const QString n = SpelDoe::_getal(*units);
    QCoro::Task<bool> vraag = _bevestig(
        QStringLiteral("UNSTAKE ") + n + QStringLiteral(" ") + g.naam.toUpper() + QStringLiteral("?"),
        n + QStringLiteral(" ") + g.naam + QStringLiteral(" back to your wallet. Your boost in ") + g.naam
            + QStringLiteral(" drops to +") + SpelDoe::_pct(SpelKeten::boostBps(staked - *units, full))
            + QStringLiteral(" from now on; what you earned until now stays yours."),
        QStringLiteral("UNSTAKE"));
    const bool ja = co_await std::move(vraag);
    if (!self || !ja)
        co_return;
    vraagt.klaar();
    const std::shared_ptr<SpelBook> book = _bookVoor();
    const SpelTekenaar s = signer();
    const QString wie = *ik;
    const BigInt aantal = *units;
    const QString naam = g.naam;
    std::function<QCoro::Task<std::optional<QString>>()> work = [this, book, s, wie, aantal, index, naam, n]() {
        std::function<QString(bool)> tekst = [naam, n](bool) { return n + QStringLiteral(" ") + naam + QStringLiteral(" back in your wallet"); };
        return naZending(this, book->unstakeGrondstof(aantal, wie, index, s), false, std::move(tekst));
    };
    QCoro::Task<> step = _doe(QStringLiteral("unstaking"), std::move(work));
    co_await std::move(step);
}

void SpelKaartState::kiesValidator(int index)
{
    if (_bezig)
        return;
    // Selects the validator for the next delegation or joining and sends nothing itself. An index
    // outside the built-in rows leaves the selection as it is, but changed() still goes out, so
    // the view reads the index again.
    const std::array<SpelValidator, 2> rijen = SpelKeten::validators();
    if (index >= 0 && index < int(rijen.size()))
        _validator = rijen[static_cast<std::size_t>(index)].valoper;
    // The extra item is the held address itself: choosing it changes nothing.
    emit changed();
}

// ---- the views -----------------------------------------------------------------------------------

QVariantMap SpelKaartState::overzicht() const
{
    QVariantMap m;
    const bool vrijNu = !_bezig;
    QVariantList validators;
    int gekozen = -1;
    const std::array<SpelValidator, 2> rijen = SpelKeten::validators();
    for (std::size_t i = 0; i < rijen.size(); ++i) {
        validators << QVariantMap{{QStringLiteral("naam"), rijen[i].naam}, {QStringLiteral("waarde"), rijen[i].valoper}};
        if (rijen[i].valoper == _validator)
            gekozen = int(i);
    }
    // A recorded validator outside the two built-in ones gets a third row, with its address as
    // both name and value, and index 2. The view thus has a valid selection in every case.
    if (gekozen < 0) {
        validators << QVariantMap{{QStringLiteral("naam"), _validator}, {QStringLiteral("waarde"), _validator}};
        gekozen = int(validators.size()) - 1;
    }
    m[QStringLiteral("validators")] = validators;
    m[QStringLiteral("validatorIndex")] = gekozen;
    m[QStringLiteral("validatorAan")] = vrijNu;
    m[QStringLiteral("delegeerAan")] = vrijNu && _stand.has_value();
    // Without a state the map holds only the validator fields and a text. The view has to cope
    // with the other keys missing; the same goes for the early returns in the views below.
    if (!_stand) {
        m[QStringLiteral("kaartTekst")] = _boom ? QStringLiteral("not loaded yet") : QStringLiteral("city list not loaded");
        return m;
    }
    const SpelStand &s = *_stand;
    QVariantList rijenLijst;
    rijenLijst << kaartRij(QStringLiteral("JOINED"),
                           s.speler.aangemeld ? QStringLiteral("yes") : QStringLiteral("not yet — the first company is free"));
    if (s.speler.aangemeld) {
        rijenLijst << kaartRij(QStringLiteral("COUNTRY"),
                               s.speler.land ? SpelKeten::landNaam(*s.speler.land) : QStringLiteral("?"));
        rijenLijst << kaartRij(QStringLiteral("COMPANIES"), QString::number(s.speler.bedrijven));
    }
    rijenLijst << kaartRij(QStringLiteral("WEIGHT"),
                           s.gewichtVerouderd()
                               ? SpelDoe::_getal(s.speler.gewicht) + QStringLiteral(" — should be ")
                                     + SpelDoe::_getal(s.verwachtGewicht()) + QStringLiteral(": tap UPDATE WEIGHT")
                               : SpelDoe::_getal(s.speler.gewicht) + QStringLiteral(" (stake × companies)"));
    rijenLijst << kaartRij(QStringLiteral("STAKE"), kaartQuen(s.stake) + QStringLiteral(" own + ")
                                                        + kaartQuen(s.starterStake) + QStringLiteral(" starter"));
    rijenLijst << kaartRij(QStringLiteral("QUEN"), kaartQuen(s.saldo));
    m[QStringLiteral("rijen")] = rijenLijst;
    QVariantList grond;
    for (int i = 0; i < 6; ++i) {
        const BigInt pending = SpelDoe::_at(s.pending, i);
        // The wallet amount, followed by what is waiting when there is any: 120 in the wallet with
        // 15 pending reads "120  +15 to claim".
        QString waarde = SpelDoe::_getal(SpelDoe::_at(s.bezit, i));
        if (pending > 0)
            waarde += QStringLiteral("  +") + SpelDoe::_getal(pending) + QStringLiteral(" to claim");
        grond << kaartRij(kaartGrondstof(i).naam.toUpper(), waarde);
    }
    m[QStringLiteral("grondstofRijen")] = grond;
    // Own and starter stake count together towards the minimum, so a starter grant alone can be
    // enough to make this warning disappear.
    if (s.stake + s.starterStake < SpelKeten::minStake)
        m[QStringLiteral("waarschuwing")] = QStringLiteral(
            "Companies produce only with at least 10 QUEN delegated: ask for the starter stake, or delegate your own.");
    m[QStringLiteral("starter")] = s.starterStake == 0;
    m[QStringLiteral("start")] = !s.speler.aangemeld;
    m[QStringLiteral("gewicht")] = s.gewichtVerouderd();
    m[QStringLiteral("claim")] = s.speler.aangemeld;
    m[QStringLiteral("claimAan")] = vrijNu && kaartIets(s.pending);
    m[QStringLiteral("aan")] = vrijNu;
    return m;
}

QVariantMap SpelKaartState::bedrijven() const
{
    QVariantMap m;
    m[QStringLiteral("aan")] = !_bezig;
    if (!_stand) {
        m[QStringLiteral("tekst")] = kaartLeestKeten;
        return m;
    }
    const SpelStand &s = *_stand;
    if (!s.speler.aangemeld) {
        m[QStringLiteral("tekst")] = QStringLiteral(
            "No company yet. The first one is free; its country becomes your nationality in the game, for good.");
        m[QStringLiteral("startKnop")] = true;
        return m;
    }
    m[QStringLiteral("aangemeld")] = true;
    m[QStringLiteral("kop")] = QStringLiteral("MY COMPANIES · ") + QString::number(s.speler.bedrijven);
    QVariantList steden;
    // The error is tested first, since a failed read leaves an empty list that would otherwise
    // look like a player without cities. No value means that the read is still under way.
    if (_mijnFout) {
        m[QStringLiteral("stedenFout")] = QStringLiteral("could not read your cities: ") + *_mijnFout;
    } else if (!_mijnSteden) {
        m[QStringLiteral("stedenTekst")] = kaartLeestKeten;
    } else {
        for (const SpelStad &stad : *_mijnSteden) {
            const QString land = SpelKeten::landNaam(stad.land);
            steden << kaartRij(stad.naam, land.isEmpty() ? stad.land : land);
        }
        if (!_mijnVolledig)
            m[QStringLiteral("onvolledig")] = QStringLiteral("older companies not found in the recent blocks — REFRESH looks again");
    }
    m[QStringLiteral("steden")] = steden;
    m[QStringLiteral("volgende")] = QVariantList{
        kaartRij(QStringLiteral("COMPANY"), QString::number(s.speler.bedrijven + 1)),
        kaartRij(QStringLiteral("COSTS"), kaartQuen(s.prijs) + QStringLiteral(" QUEN to that country's treasury")),
        kaartRij(QStringLiteral("BURNS"), _kosten(s.bouwKosten))};
    m[QStringLiteral("bouwAan")] = !_bezig && s.kanBouwen();
    // The reason is given here only when the panel has no city of its own. With a city, hier()
    // shows it next to its build button.
    if (!s.kanBouwen() && _stadId.isEmpty())
        m[QStringLiteral("waaromNiet")] = _waaromNiet(s);
    return m;
}

QVariantMap SpelKaartState::grondstoffen() const
{
    QVariantMap m;
    if (!_stand) {
        m[QStringLiteral("tekst")] = kaartLeestKeten;
        return m;
    }
    const SpelStand &s = *_stand;
    m[QStringLiteral("aangemeld")] = s.speler.aangemeld;
    m[QStringLiteral("claimAan")] = !_bezig && kaartIets(s.pending);
    QVariantList kaarten;
    // One card per resource in the fixed order of 0 to 5; the card's position is the index that
    // stake() and unstake() expect. Staking is enabled by units in the wallet, unstaking by units
    // already staked.
    for (int i = 0; i < 6; ++i) {
        const BigInt staked = SpelDoe::_at(s.gestaked, i);
        const BigInt full = SpelDoe::_at(s.volleBoost, i);
        kaarten << QVariantMap{
            {QStringLiteral("kop"), kaartGrondstof(i).naam.toUpper()},
            {QStringLiteral("rijen"), QVariantList{kaartRij(QStringLiteral("WALLET"), SpelDoe::_getal(SpelDoe::_at(s.bezit, i))),
                                                   kaartRij(QStringLiteral("TO CLAIM"), SpelDoe::_getal(SpelDoe::_at(s.pending, i))),
                                                   kaartRij(QStringLiteral("STAKED"), SpelDoe::_getal(staked)),
                                                   kaartRij(QStringLiteral("BOOST"), _boostTekst(staked, full))}},
            {QStringLiteral("boostGroen"), SpelKeten::boostBps(staked, full) >= 1},
            {QStringLiteral("stakeAan"), !_bezig && SpelDoe::_at(s.bezit, i) > 0},
            {QStringLiteral("unstakeAan"), !_bezig && staked > 0}};
    }
    m[QStringLiteral("kaarten")] = kaarten;
    return m;
}

QVariantMap SpelKaartState::markt() const
{
    QVariantMap m;
    m[QStringLiteral("saldo")] = _stand ? kaartQuen(_stand->saldo) : QStringLiteral("—");
    m[QStringLiteral("opbrengst")] = kaartQuen(_opbrengst) + QStringLiteral(" to withdraw");
    // An empty text means that there is nothing to withdraw, which lets the view use the same key
    // for the caption and for showing the button.
    m[QStringLiteral("opnemen")] = _opbrengst > 0 ? QStringLiteral("WITHDRAW ") + kaartQuen(_opbrengst) + QStringLiteral(" QUEN")
                                                   : QString();
    m[QStringLiteral("aan")] = !_bezig;
    m[QStringLiteral("verkoopAan")] = !_bezig && _stand && kaartIets(_stand->bezit);
    // The error goes before the check for an empty list: a failed read empties _aanbod too, and
    // would otherwise be shown as "nothing for sale right now".
    if (_marktFout) {
        m[QStringLiteral("lotTekst")] = QStringLiteral("could not read the market: ") + *_marktFout;
        m[QStringLiteral("lotFout")] = true;
    } else if (!_aanbod) {
        m[QStringLiteral("lotTekst")] = QStringLiteral("reading the market…");
    } else if (_aanbod->empty()) {
        m[QStringLiteral("lotTekst")] = QStringLiteral("nothing for sale right now");
    }
    return m;
}

// One row per lot, in the order of _aanbod and without skipping any, because koop() and annuleer()
// use the row number as an index into that list. After a failed read there are no rows.
QVariantList SpelKaartState::lotRijen() const
{
    QVariantList lots;
    if (_marktFout || !_aanbod)
        return lots;
    const std::optional<QString> ik = _ik();
    for (const SpelAanbod &lot : *_aanbod) {
        const int r = lot.grondstof();
        // The address from _ik() is already in lower case, so only the seller's is converted.
        // Without an account every lot counts as someone else's.
        const bool eigen = ik && lot.verkoper.toLower() == *ik;
        // The player's own lot can be cancelled whenever nothing is running. Another's lot also
        // needs a known balance of at least the price: with 5 QUEN a lot of 5 is enabled and one
        // of 6 is not. The fee is not part of this test.
        lots << QVariantMap{
            {QStringLiteral("label"), SpelDoe::_getal(lot.hoeveel) + QStringLiteral(" ")
                                          + (r >= 0 ? kaartGrondstof(r).naam.toUpper() : QStringLiteral("UNITS"))},
            {QStringLiteral("waarde"), kaartQuen(lot.prijs) + QStringLiteral(" QUEN · ") + _perStuk(lot) + QStringLiteral(" each")},
            {QStringLiteral("verkoper"), eigen ? QStringLiteral("you") : _kortAdres(lot.verkoper)},
            {QStringLiteral("eigen"), eigen},
            {QStringLiteral("knop"), eigen ? QStringLiteral("CANCEL") : QStringLiteral("BUY")},
            {QStringLiteral("knopAan"), eigen ? !_bezig : (!_bezig && _stand && _stand->saldo >= lot.prijs)}};
    }
    return lots;
}

QVariantMap SpelKaartState::hier() const
{
    QVariantMap m;
    m[QStringLiteral("zichtbaar")] = !_stadId.isEmpty();
    if (_stadId.isEmpty())
        return m;
    if (!_hier) {
        // An empty _hier has two meanings. Before the city list and the state are there the lookup
        // has not been done yet; after that, the city is missing from the game's list.
        m[QStringLiteral("tekst")] = !_boom || !_stand ? QStringLiteral("loading the city…") : QStringLiteral("this city is not in the game");
        return m;
    }
    const QString land = SpelKeten::landNaam(_hier->land);
    m[QStringLiteral("kop")] = _hier->naam.toUpper() + QStringLiteral(" · ") + land.toUpper();
    if (!_stand) {
        m[QStringLiteral("tekst")] = kaartLeestKeten;
        return m;
    }
    const SpelStand &s = *_stand;
    if (s.speler.aangemeld) {
        // _hierBedrijf is an optional bool with three states, and the order of the tests matters.
        // Comparing with true is false for no value, and !_hierBedrijf in the next test means "not
        // read yet", not "no company". Only the last branch has a known false and offers the build
        // button.
        if (_hierBedrijf == true) {
            m[QStringLiteral("tekst")] = QStringLiteral("You run a company here.");
            m[QStringLiteral("groen")] = true;
        } else if (!_hierBedrijf) {
            m[QStringLiteral("tekst")] = kaartLeestKeten;
        } else {
            m[QStringLiteral("tekst")] = QStringLiteral("Company ") + QString::number(s.speler.bedrijven + 1) + QStringLiteral(": ")
                + kaartQuen(s.prijs) + QStringLiteral(" QUEN to the treasury of ") + land + QStringLiteral(", burns ")
                + _kosten(s.bouwKosten) + QStringLiteral(".");
            m[QStringLiteral("bouwKnop")] = true;
            m[QStringLiteral("bouwAan")] = !_bezig && s.kanBouwen();
            if (!s.kanBouwen())
                m[QStringLiteral("waaromNiet")] = _waaromNiet(s);
        }
    } else {
        m[QStringLiteral("tekst")] = QStringLiteral("Your first company is free. ") + land
            + QStringLiteral(" becomes your country in the game — for good, so choose the city with that in mind.");
        m[QStringLiteral("startKnop")] = true;
        m[QStringLiteral("startAan")] = !_bezig;
    }
    return m;
}

} // namespace qm

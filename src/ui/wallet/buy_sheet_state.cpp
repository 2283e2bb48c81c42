/*
 * Quotes, approves and sends a trade between one token and the chain's coin, and words its
 * progress for the sheet. A changed amount goes through _straksVragen() and the timer to
 * _vraagPrijs(); _ruil() turns the resulting quote into a call for the send operation, while
 * _leesToestemming() and _toestaan() handle the router's allowance for a sale. These coroutines
 * run detached on shared members, so after a suspension they check that the object exists and the
 * sheet is open before they write. _vraagNr marks the newest quote request, and _prijsVoor ties a
 * quote to its amount.
 */
#include "buy_sheet_state.h"

#include "base/async.h"
#include "chain/beurs.h"
#include "wallet/evm_send.h"

#include <QCoroTimer>

namespace qm {

// _verkoop is read from _v, not from the parameter, which has been moved from by then. That relies
// on _v being declared before _verkoop in the class, since members are initialised in declaration
// order.
BuySheetState::BuySheetState(Invoer invoer, QObject *parent)
    : QObject(parent), _v(std::move(invoer)), _verkoop(_v.verkopen)
{
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, [this] { start(_vraagPrijs()); });
}

BuySheetState::~BuySheetState() = default;

void BuySheetState::start(QCoro::Task<> &&task)
{
    startDetached(std::move(task));
}

// ---- derived values ----

std::optional<Beurs> BuySheetState::_beurs() const
{
    return beursVan(_v.chain.id());
}

std::int64_t BuySheetState::nativeDecimals(const ChainDef &chain)
{
    switch (chain.scheme()) {
    case AddressScheme::bitcoin:
        return 8;
    case AddressScheme::solana:
        return 9;
    default:
        return 18;
    }
}

// Names the token a sale pays out. The exchange's wrapped-coin address is looked up among the
// chain's built-in tokens, ignoring case because the same hex address can be written with
// different capitals. Without a matching row the name is W plus the coin's symbol, so ETH becomes
// WETH; without an exchange it is the coin's own symbol.
QString BuySheetState::_verpaktSymbool() const
{
    const std::optional<Beurs> beurs = _beurs();
    if (!beurs)
        return _v.chain.symbol();
    const IngebouwdeTabel &table = ingebouwdeTokens();
    if (const auto it = table.find(_v.chain.id()); it != table.end())
        for (const IngebouwdToken &row : it->second)
            if (row.adres.compare(beurs->verpakt, Qt::CaseInsensitive) == 0)
                return row.symbool;
    return QStringLiteral("W") + _v.chain.symbol();
}

QString BuySheetState::_geeft() const
{
    return _verkoop ? _v.token.symbol : _v.chain.symbol();
}

QString BuySheetState::_krijgt() const
{
    return _verkoop ? _verpaktSymbool() : _v.token.symbol;
}

std::int64_t BuySheetState::_geefDecimalen() const
{
    return _verkoop ? _v.token.decimals : nativeDecimals(_v.chain);
}

std::int64_t BuySheetState::_krijgDecimalen() const
{
    return _verkoop ? nativeDecimals(_v.chain) : _v.token.decimals;
}

// Converts the text into base units of the side that is given: 1.5 of a token with 6 decimals is
// 1500000 units, 1.5 of an 18-decimal coin is 15 followed by 17 zeros. An empty result stops
// quoting, swapping and approving alike.
std::optional<BigInt> BuySheetState::_in() const
{
    // Exactly what was typed, or nothing to quote: never cut to fewer units, nor "1,000" read as 1.
    const TypedAmount read = readTypedAmount(_amount, _geefDecimalen());
    if (read.refusal != AmountRefusal::none)
        return std::nullopt;
    return read.units;
}

QString BuySheetState::_weigering() const
{
    if (_amount.trimmed().isEmpty())
        return {};
    const TypedAmount read = readTypedAmount(_amount, _geefDecimalen());
    if (read.refusal == AmountRefusal::none)
        return {};
    if (read.refusal == AmountRefusal::notAboveZero)
        return QStringLiteral("enter an amount above zero");
    return amountRefusalText(read.refusal, _geeft(), _geefDecimalen(), QStringLiteral("that is not an amount"));
}

// The approval must name the router that will make the swap, so the exchange that won the quote
// goes first; before there is a quote, the chain's own entry stands in.
std::optional<Beurs> BuySheetState::_waarheen() const
{
    if (_prijs)
        return _prijs->beurs;
    return _beurs();
}

// An allowance that was not read is no obstacle here: only a known one below the typed amount puts
// the approval first. With 100 units allowed, an amount of 101 asks for it and 100 does not.
bool BuySheetState::_eerstToestaan() const
{
    if (!_verkoop || !_toegestaan)
        return false;
    const std::optional<BigInt> in = _in();
    return in && *_toegestaan < *in;
}

QString BuySheetState::_beschikbaar() const
{
    if (_verkoop) {
        // A balance that was not read, or failed to read, is missing: never shown as 0.
        const QString amount = _v.tokenBalance ? formatUnits(*_v.tokenBalance, _v.token.decimals, 6)
                                               : QStringLiteral("—");
        return amount + QLatin1Char(' ') + _v.token.symbol;
    }
    return (_v.nativeBalance.isEmpty() ? QStringLiteral("—") : _v.nativeBalance) + QLatin1Char(' ')
        + _v.chain.symbol();
}

QString BuySheetState::_naVerkoop() const
{
    const QString w = _verpaktSymbool();
    const QString s = _v.chain.symbol();
    return QStringLiteral("A sell gives you ") + w + QStringLiteral(", not ") + s
        + QStringLiteral(" itself — a pool trades tokens, and ") + w + QStringLiteral(" is what ") + s
        + QStringLiteral(" looks like as one. Unwrapping it is one more call, on the ") + w
        + QStringLiteral(" row in your assets.");
}

QString BuySheetState::noExchangeText() const
{
    return QStringLiteral("There is no exchange on ") + _v.chain.name()
        + QStringLiteral(" that this wallet knows how to call by itself. Rather nothing than a contract nobody checked.");
}

QString BuySheetState::intro() const
{
    const std::optional<Beurs> beurs = _beurs();
    return QStringLiteral("You give ") + _geeft() + QStringLiteral(" and receive ") + _krijgt()
        + QStringLiteral(", through ") + (beurs ? beurs->naam : QString()) + QStringLiteral(" on ") + _v.chain.name()
        + QStringLiteral(".");
}

bool BuySheetState::statusGood() const
{
    return _goed && !_status.isEmpty();
}

// The order decides what is seen: a running request hides everything else, a quote leaves this
// text empty because the amounts take its place, and a status such as a missing pool comes before
// a complaint about the input. Typing clears the status, so a refusal of the new text can show.
QString BuySheetState::outcomeText() const
{
    if (_asking)
        return QStringLiteral("asking the chain…");
    if (_prijs)
        return {};
    if (!_status.isEmpty())
        return _status;
    const QString refused = _weigering();
    if (!refused.isEmpty())
        return refused;
    return QStringLiteral("enter an amount and the chain will say what it gives");
}

QString BuySheetState::outAmount() const
{
    if (!_prijs)
        return {};
    return formatUnits(_prijs->uit, _krijgDecimalen(), 6) + QLatin1Char(' ') + _krijgt();
}

// Uses the same quote, drift and function as _ruil(), so the floor on screen is computed like the
// one put into the call. The 0 without a quote is no floor, which is why minimumText() checks for
// the quote first.
BigInt BuySheetState::minimum() const
{
    return _prijs ? metSpeling(_prijs->uit, _speling) : BigInt(0);
}

QString BuySheetState::minimumText() const
{
    if (!_prijs)
        return {};
    return QStringLiteral("at least ") + formatUnits(minimum(), _krijgDecimalen(), 6) + QLatin1Char(' ') + _krijgt()
        + QStringLiteral(", or the swap does not happen");
}

// The fee counts in millionths of the amount, so dividing by 10000 gives percent: 3000 becomes
// 0.30% and 500 becomes 0.05%.
QString BuySheetState::feeTextOf(int fee)
{
    return QStringLiteral("pool fee ") + QString::number(fee / 10000.0, 'f', 2) + QStringLiteral("%");
}

QString BuySheetState::feeText() const
{
    return _prijs ? feeTextOf(_prijs->fee) : QString();
}

QString BuySheetState::allowCaption() const
{
    return _working ? QStringLiteral("WORKING…") : QStringLiteral("ALLOW THIS AMOUNT");
}

QString BuySheetState::allowNote() const
{
    return QStringLiteral("One transaction that lets the router move exactly this much of your ") + _v.token.symbol
        + QStringLiteral(" — not more, and not forever. After it lands, the sell button appears.");
}

QString BuySheetState::actionCaption() const
{
    if (_working)
        return QStringLiteral("WORKING…");
    if (!_prijs)
        return QStringLiteral("ENTER AN AMOUNT");
    return _verkoop ? QStringLiteral("SELL") : QStringLiteral("BUY");
}

bool BuySheetState::actionEnabled() const
{
    return !_working && _prijs.has_value();
}

QString BuySheetState::whyText() const
{
    const std::optional<Beurs> beurs = _beurs();
    const QString naam = beurs ? beurs->naam : QString();
    return QStringLiteral("The price above was not fetched from a website. It comes from ") + naam
        + QStringLiteral("'s own contract on ") + _v.chain.name()
        + QStringLiteral(", asked what this exact amount would come out at right now. All four fee tiers are asked "
                         "and the best one wins.\n\nThe call you sign is built here, byte by byte. No service hands it "
                         "over ready-made, so no service learns which address trades what. What that does mean: the "
                         "floor below is the only thing standing between you and a pool that moves between your "
                         "signature and the block.");
}

// ---- operations ----

void BuySheetState::setAmount(const QString &text)
{
    if (text == _amount)
        return;
    _amount = text;
    Q_EMIT amountChanged();
    _straksVragen();
}

// Voids what belonged to the previous text before the delay starts anew. Raising _vraagNr makes a
// request still under way drop its answer, and since that request then leaves _asking alone, the
// flag has to be cleared here or the sheet would go on saying it asks. Typing 1 and then 12 within
// 550 ms sends one request, for 12.
void BuySheetState::_straksVragen()
{
    if (_dicht)
        return;
    _timer.stop();
    ++_vraagNr;
    _asking = false;
    _prijs.reset();
    _prijsVoor.reset();
    _status.clear();
    Q_EMIT changed();
    _timer.start(vraagMs);
}

// The amount is emptied because it was typed in units of the other side. Raising _vraagNr drops a
// quote still under way for the old side, and writing _amount directly bypasses setAmount(), which
// would start the timer.
void BuySheetState::setSide(bool verkopen)
{
    if (verkopen == _verkoop || _dicht)
        return;
    _verkoop = verkopen;
    _timer.stop();
    ++_vraagNr;
    _asking = false;
    _prijs.reset();
    _prijsVoor.reset();
    _status.clear();
    // Emptying the field asks for no quote.
    _amount.clear();
    Q_EMIT amountChanged();
    Q_EMIT changed();
    if (_verkoop)
        start(_leesToestemming());
}

void BuySheetState::chooseDrift(int tenths)
{
    if (tenths != 1 && tenths != 5 && tenths != 10 && tenths != 30)
        return;
    if (tenths == _speling)
        return;
    _speling = tenths;
    Q_EMIT changed();
}

void BuySheetState::close()
{
    if (_dicht)
        return;
    _dicht = true;
    _timer.stop();
    Q_EMIT closeAsked();
}

void BuySheetState::opened()
{
    if (_verkoop)
        start(_leesToestemming());
}

void BuySheetState::fail(const std::exception &error)
{
    _status = displayText(error);
    _goed = false;
    Q_EMIT changed();
}

QCoro::Task<> BuySheetState::_vraagPrijs()
{
    QPointer<BuySheetState> self(this);
    const std::optional<Beurs> beurs = _beurs();
    const std::optional<BigInt> in = _in();
    if (!beurs || !in || _dicht)
        co_return;
    // Takes a number of its own after the one the keystroke used up. If the keystroke made it 1,
    // this request is 2; a further change makes it 3, and the answer to 2 no longer matches.
    const std::uint64_t nr = ++_vraagNr;
    _asking = true;
    Q_EMIT changed();
    const QString token = _v.token.address;
    const QString tokenIn = _verkoop ? token : beurs->verpakt;
    const QString tokenOut = _verkoop ? beurs->verpakt : token;
    const QString geeft = _geeft();
    const QString krijgt = _krijgt();
    std::shared_ptr<ChainRpc> rpc = _v.rpc;
    std::optional<Prijs> prijs;
    try {
        prijs = co_await besteKoers(*rpc, _v.chain, *in, tokenOut, tokenIn);
    } catch (const std::exception &error) {
        // A failure of an outdated request is dropped too, or it would put an error over the text
        // for the newer amount.
        if (!self || _dicht || nr != _vraagNr)
            co_return;
        _asking = false;
        fail(error);
        co_return;
    }
    if (!self || _dicht)
        co_return;
    // An answer for an amount that is no longer in the field (or for the other side) is not this
    // amount's quote: a newer request, or none, stands for the field now.
    const std::optional<BigInt> now = _in();
    if (nr != _vraagNr || !now || *now != *in || _geeft() != geeft)
        co_return;
    _asking = false;
    _prijs = prijs;
    _prijsVoor = prijs ? std::optional<BigInt>(*in) : std::nullopt;
    if (!prijs) {
        _goed = false;
        _status = QStringLiteral("no pool on ") + beurs->naam + QStringLiteral(" trades ") + geeft
            + QStringLiteral(" for ") + krijgt + QStringLiteral(" — at least not one that would take this amount");
    }
    Q_EMIT changed();
}

QCoro::Task<> BuySheetState::_ruil()
{
    QPointer<BuySheetState> self(this);
    const std::optional<BigInt> in = _in();
    if (!_beurs() || !in || !_prijs || _dicht || _working)
        co_return;
    // The quote must be the one of the amount in the field.
    if (!_prijsVoor || *_prijsVoor != *in)
        co_return;
    // Set before the first suspension, so a second tap stops at the check above while this swap is
    // under way. The values for the call are also worked out before that point, because typing or
    // switching sides meanwhile clears _prijs.
    _working = true;
    _status.clear();
    _goed = false;
    Q_EMIT changed();
    const Beurs beurs = _prijs->beurs;
    // A purchase sends the coin along as the call's value; a sale sends 0 and relies on the
    // router's allowance for the token. On both sides the coin's place in the pool is taken by its
    // wrapped token.
    const BigInt waarde = _verkoop ? BigInt(0) : *in;
    const QString tokenIn = _verkoop ? _v.token.address : beurs.verpakt;
    const QString tokenOut = _verkoop ? beurs.verpakt : _v.token.address;
    const BigInt minimumOut = metSpeling(_prijs->uit, _speling);
    std::optional<BigInt> deadline;
    if (beurs.metVervaltijd)
        deadline = vervaltijdVoor(beurs);
    const QString data = koopData(*in, minimumOut, tokenOut, _v.owner, _prijs->fee, tokenIn, deadline);
    Zend zend = _v.zend;
    QString hash;
    // The error is kept in a string because C++ does not allow co_await inside a catch block, and
    // _ververs() has to be awaited after a failure.
    QString failure;
    try {
        hash = co_await zend(beurs.router, waarde, data);
    } catch (const std::exception &error) {
        failure = displayText(error);
    }
    if (!self || _dicht)
        co_return;
    if (hash.isEmpty()) {
        _working = false;
        _status = failure;
        _goed = false;
        Q_EMIT changed();
        // A send whose answer was lost may still have gone.
        co_await _ververs();
        co_return;
    }
    // The node took it, but a swap can still be turned back when it is mined (the price moved past
    // the floor, the deadline passed): the fee is paid and nothing is traded. It reads "sent" only
    // once its receipt says so.
    _status = QStringLiteral("waiting for the chain to take it in — ") + hash;
    Q_EMIT changed();
    std::shared_ptr<ChainRpc> rpc = _v.rpc;
    const ChainDef chain = _v.chain;
    RpcFunctie vraag = [rpc, chain](QString method, Json params) -> QCoro::Task<Json> {
        return rpc->call(chain, std::move(method), std::move(params));
    };
    QCoro::Task<std::optional<bool>> volgen =
        wachtOpBon(std::move(vraag), hash, bonPogingen, std::chrono::milliseconds(bonWachtMs));
    // Three outcomes: true for a swap that went through, false for one turned back, none when 15
    // asks 2 seconds apart, about half a minute, settled nothing. _working stays set meanwhile, so
    // no second swap starts. _goed was cleared at the start and becomes true only in the first
    // case.
    const std::optional<bool> oordeel = co_await std::move(volgen);
    if (!self || _dicht)
        co_return;
    _working = false;
    if (oordeel && *oordeel) {
        _status = QStringLiteral("sent — ") + hash;
        _goed = true;
    } else if (oordeel) {
        _status = QStringLiteral("the swap failed on the chain: the fee was paid, your ") + _geeft()
            + QStringLiteral(" did not move and no ") + _krijgt() + QStringLiteral(" came — ") + hash;
    } else {
        _status = QStringLiteral("sent, but the chain has not confirmed it yet — look at ACTIVITY in a moment before "
                                 "you try again (")
            + hash + u')';
    }
    Q_EMIT changed();
    co_await _ververs();
}

QCoro::Task<> BuySheetState::_ververs()
{
    QPointer<BuySheetState> self(this);
    if (!_v.ververs || _dicht)
        co_return;
    Ververs ververs = _v.ververs;
    Saldi saldi;
    try {
        saldi = co_await ververs();
    } catch (const std::exception &) {
        // AVAILABLE stays as it was; the panel says why a balance does not read.
        co_return;
    }
    if (!self || _dicht)
        co_return;
    _v.nativeBalance = saldi.nativeBalance;
    _v.tokenBalance = saldi.tokenBalance;
    Q_EMIT changed();
}

QCoro::Task<> BuySheetState::_toestaan()
{
    QPointer<BuySheetState> self(this);
    const std::optional<Beurs> spender = _waarheen();
    const std::optional<BigInt> in = _in();
    if (!_beurs() || !in || !spender || _dicht || _working)
        co_return;
    _working = true;
    _status.clear();
    Q_EMIT changed();
    const QString data = toestaanData(*in, spender->router);
    Zend zend = _v.zend;
    QString hash;
    try {
        hash = co_await zend(_v.token.address, BigInt(0), data);
    } catch (const std::exception &error) {
        if (!self || _dicht)
            co_return;
        _working = false;
        fail(error);
        co_return;
    }
    if (!self || _dicht)
        co_return;
    _working = false;
    _status = QStringLiteral("allowed — ") + hash + QStringLiteral("\nwait for it to land, then sell");
    _goed = true;
    // The allowance read earlier is outdated once the approval is sent, so it becomes unknown
    // until the read below fills it in.
    _toegestaan.reset();
    Q_EMIT changed();
    // The timer lives in the coroutine's frame and not in the object, so the wait can end after
    // the sheet is gone; that is why the check follows it.
    QTimer wait;
    wait.setSingleShot(true);
    wait.start(toestemmingMs);
    co_await wait;
    if (!self || _dicht)
        co_return;
    co_await _leesToestemming();
}

QCoro::Task<> BuySheetState::_leesToestemming()
{
    QPointer<BuySheetState> self(this);
    const std::optional<Beurs> spender = _waarheen();
    if (!_beurs() || !spender || _dicht)
        co_return;
    std::shared_ptr<ChainRpc> rpc = _v.rpc;
    BigInt allowance;
    try {
        allowance = co_await toegestaan(*rpc, _v.chain, _v.owner, spender->router, _v.token.address);
    } catch (const std::exception &) {
        // A failing read leaves the known allowance as it was.
        co_return;
    }
    if (!self || _dicht)
        co_return;
    _toegestaan = allowance;
    Q_EMIT changed();
}

} // namespace qm

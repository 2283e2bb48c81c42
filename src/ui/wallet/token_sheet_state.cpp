/*
 * Turns a token, its chain, a balance text and an optionally loaded price series into the strings,
 * colours and lists that a view reads. The getters compute their result on each call and cache
 * nothing, so a change to the series, the period or the loading flag shows up once `changed` is
 * emitted. `start` and `choosePeriod` both lead to `_laad`, which raises the loading flag, waits
 * for the series, stores it and lowers the flag. `close` and `act` set `_dicht`, which is not
 * reset here; from then on loads drop their answer and the action buttons do nothing.
 */
#include "token_sheet_state.h"

#include "base/async.h"
#include "geld_tekst.h"
#include "wallet_ui.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

namespace qm {

// Unwrapping needs trading as well: with `magUitpakken` true and `magHandelen` false,
// `_magUitpakken` ends up false and `unwrap` does nothing.
TokenSheetState::TokenSheetState(TokenInfo token, ChainDef keten, QString saldoTekst, bool magHandelen,
                                 bool magUitpakken, QObject *parent)
    : QObject(parent), _token(std::move(token)), _keten(std::move(keten)), _saldoTekst(std::move(saldoTekst)),
      _magHandelen(magHandelen), _magUitpakken(magUitpakken && magHandelen)
{
}

QString TokenSheetState::badgeOf(const QString &symbol)
{
    if (symbol.isEmpty())
        return QStringLiteral("?");
    // Only ASCII letters and digits are kept: "a-b1" leaves "ab1" and gives "AB", while "$" leaves
    // nothing and gives a single blank.
    QString kept;
    for (const QChar c : symbol) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9'))
            kept += c;
    }
    if (kept.isEmpty())
        kept = QStringLiteral(" ");
    const qsizetype n = std::min<qsizetype>({2, symbol.size(), kept.size()});
    return kept.left(n).toUpper();
}

QColor TokenSheetState::badgeColor() const
{
    return GeldTekst::kleurVan(_token.symbol);
}

QString TokenSheetState::balanceLine() const
{
    // A balance the token book does not have (not read, or failed to read) is missing, not 0.
    return (_saldoTekst.isEmpty() ? QStringLiteral("—") : _saldoTekst) + QLatin1Char(' ') + _token.symbol;
}

// Does not look at `_laden`, so the line from the previous series stays up while another period
// loads.
QString TokenSheetState::dollarLine() const
{
    if (!_koers || _koers->leeg())
        return {};
    QString text = _saldoTekst;
    text.replace(u',', u'.');
    bool ok = false;
    const double amount = text.toDouble(&ok);
    if (!ok)
        return {};
    return QStringLiteral("about $") + GeldTekst::token(_koers->laatste() * amount);
}

// `_koers` keeps the old series during a reload, so the `_laden` test is what stops old figures
// from appearing under the newly chosen period. It also guards the dereference of `_koers` in the
// price, change, low and high texts.
bool TokenSheetState::hasChart() const
{
    return !_laden && _koers && !_koers->leeg();
}

QString TokenSheetState::priceText() const
{
    return hasChart() ? QStringLiteral("$") + GeldTekst::token(_koers->laatste()) : QString();
}

QString TokenSheetState::changeText() const
{
    if (!hasChart())
        return {};
    // The value is printed as a percentage without scaling: 3.456 gives "+3.46%" and 0 gives
    // "+0.00%". A negative number brings its own minus sign, so only the plus is added by hand.
    const double change = _koers->verschil();
    return (change >= 0 ? QStringLiteral("+") : QString()) + QString::number(change, 'f', 2) + QStringLiteral("%");
}

QColor TokenSheetState::lineColor() const
{
    // No series counts as up, so the colour is green before the first answer; a change of exactly
    // 0 is green too.
    const bool up = !_koers || _koers->verschil() >= 0;
    return QColor::fromRgba(up ? 0xFF1FE39A : 0xFFFF5A5A);
}

QString TokenSheetState::lowText() const
{
    return hasChart() ? QStringLiteral("low $") + GeldTekst::token(_koers->laagste()) : QString();
}

QString TokenSheetState::highText() const
{
    return hasChart() ? QStringLiteral("high $") + GeldTekst::token(_koers->hoogste()) : QString();
}

QList<qreal> TokenSheetState::prices() const
{
    if (!_koers)
        return {};
    return QList<qreal>(_koers->prices().begin(), _koers->prices().end());
}

// Separates a chain without a price platform, where no token can have a chart, from a single
// contract that yielded no prices.
QString TokenSheetState::noPriceText() const
{
    if (!coingeckoPlatform(_keten.id()))
        return QStringLiteral("There is no market for ") + _keten.name()
            + QStringLiteral(", so there is nothing to plot. A line here would be made up.");
    return QStringLiteral("The price service does not know this contract, or it did not answer. Rather an empty box "
                          "than a line that comes from nowhere.");
}

// The mark follows `_dagen`, not the loaded series, so it moves to the new chip before that
// period's prices arrive.
QVariantList TokenSheetState::periods() const
{
    QVariantList out;
    for (const Periode &p : kPeriodes)
        out << QVariantMap{{QStringLiteral("label"), QString::fromLatin1(p.label)},
                           {QStringLiteral("days"), p.days},
                           {QStringLiteral("chosen"), p.days == _dagen}};
    return out;
}

QString TokenSheetState::unwrapNote() const
{
    return QStringLiteral("Same value, other form: ") + _token.symbol + QStringLiteral(" is what ") + _keten.symbol()
        + QStringLiteral(" looks like as a token, and a pool can only trade tokens. One call, no price, nothing to "
                         "lose on it.");
}

QString TokenSheetState::noTradeText() const
{
    return QStringLiteral("Sending works. On ") + _keten.name()
        + QStringLiteral(" a token does not live inside the coin but in an account of its own, so a transfer means "
                         "working out that account for the other person, creating it if it is not there, and calling "
                         "a different program. All of that is built, and the chain is asked to check the whole thing "
                         "before anything goes out.\n\nTrading is what is missing. There is no exchange here that "
                         "this wallet can call by itself without handing a service your address and signing bytes it "
                         "wrote for you.");
}

QString TokenSheetState::contract() const
{
    return walletChunks(displayAddressOn(_keten.scheme(), _token.address));
}

QString TokenSheetState::whyText() const
{
    return QStringLiteral(
        "The name, symbol and precision above were read from the contract itself, never from a list. For the ones "
        "that stood ready there is a list, but it holds addresses only — and each address had to answer with the "
        "symbol expected of it before it was allowed to appear. So a wrong address can only ever mean a missing "
        "token, never a wrong name over the wrong contract.\n\nThe price is the one thing here that does not come "
        "off a chain. No contract knows what a coin is worth; that comes from a service that adds up trades. It "
        "sees which contract is asked about — never your address, and never what you hold. With Tor on, that "
        "question goes through Tor as well.");
}

QString TokenSheetState::hideNote() const
{
    return _token.ingebouwd ? QStringLiteral("It stays hidden until you follow it again by its address.")
                            : QStringLiteral("You can follow it again by its address whenever you want.");
}

void TokenSheetState::start()
{
    if (_started)
        return;
    _started = true;
    startDetached(_laad());
}

QCoro::Task<> TokenSheetState::_laad()
{
    // The sheet can be destroyed while the coroutine waits, so its life is tracked from outside
    // the object.
    QPointer<TokenSheetState> self(this);
    // Also set here so that a load begun through `choosePeriod` makes a later `start` do nothing.
    _started = true;
    _laden = true;
    Q_EMIT changed();
    std::optional<QString> coinId;
    const IngebouwdeTabel &table = ingebouwdeTokens();
    // Looks for a coin id among the built-in tokens of this chain only. Case is ignored because
    // the same hex address can be written with or without checksum capitals. Without a match
    // `coinId` stays empty and the lookup has just the contract address to go on.
    if (const auto it = table.find(_keten.id()); it != table.end()) {
        for (const IngebouwdToken &row : it->second) {
            if (row.adres.compare(_token.address, Qt::CaseInsensitive) == 0) {
                coinId = row.coingecko;
                break;
            }
        }
    }
    const Koers koers = co_await tokenKoers(coinId, _token.address, _dagen, _keten.id());
    // `self` must be tested first: `_dicht` is a member and may not be read once the object is
    // gone.
    if (!self || _dicht)
        co_return;
    _koers = koers;
    _laden = false;
    Q_EMIT changed();
}

void TokenSheetState::choosePeriod(int days)
{
    if (days == _dagen || _dicht)
        return;
    Q_EMIT selectionClick();
    // Must be set before `_laad` runs, which reads the period from `_dagen`.
    _dagen = days;
    startDetached(_laad());
}

void TokenSheetState::copyContract()
{
    // In the chain's own form: an EVM contract as its checksummed 0x address, never as qmk1.
    QString text = displayAddressOn(_keten.scheme(), _token.address);
    text.remove(u' ');
    Q_EMIT selectionClick();
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    _snack = QStringLiteral("contract address copied");
    Q_EMIT changed();
    QPointer<TokenSheetState> self(this);
    // Passing `this` as the context drops the timer when the sheet is destroyed, so the lambda
    // never runs on a dead object.
    QTimer::singleShot(snackMs, this, [this] {
        _snack.clear();
        Q_EMIT changed();
    });
}

// Emits nothing, unlike `act`, because the sheet is already going away.
void TokenSheetState::close()
{
    _dicht = true;
}

void TokenSheetState::act(void (TokenSheetState::*signal)())
{
    if (_dicht)
        return;
    // Set before the signals go out, so a second click or a handler that calls back into a button
    // cannot report another action. `closeAsked` comes first and the object is used again right
    // after it, so its handlers must not delete the sheet on the spot; `deleteLater` is fine.
    _dicht = true;
    Q_EMIT closeAsked();
    Q_EMIT(this->*signal)();
}

} // namespace qm

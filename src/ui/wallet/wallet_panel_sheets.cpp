// The wallet panel's side of the token sheet and the trade sheet: opening them with what they are
// given, the actions their buttons lead to (send, receive, hide, buy, sell, unwrap) and the
// refresh once the trade sheet closes.

#include "wallet_panel_state.h"

#include "buy_sheet_state.h"
#include "token_sheet_state.h"

#include "app/orvane_provider.h"
#include "app/stores.h"
#include "base/error.h"
#include "chain/beurs_wire.h"
#include "chain/chain_rpc.h"
#include "crypto/qm_address.h"
#include "services/api_service.h"
#include "wallet/wallet.h"

#include <QTimer>
#include <QCoroTimer>

namespace qm {

namespace {

// The trade sheet's send: one call of the panel's send path with the trade gas. A plain function
// (not a lambda coroutine) so its arguments are not destroyed twice.
QCoro::Task<QString> panelSheetsZend(QPointer<WalletPanelState> *panel, QString naar, BigInt waarde, QString data)
{
    // The guarded pointer is copied into the coroutine before the first suspension, because
    // `panel` points into the guard held by the sheet's callback and nothing here keeps that alive
    // across the await.
    QPointer<WalletPanelState> self = *panel;
    if (!self)
        throw Error(QStringLiteral("the wallet panel is gone"));
    // The sheet hands over target, value, data; `_submit` takes target, data, gas, value, so the
    // order changes here. A failed send throws through this await to whoever awaits the sheet's
    // `zend`.
    const QString hash = co_await self->_submit(naar, data, WalletPanelState::tradeGas, waarde);
    co_return hash;
}

// The trade sheet's AVAILABLE read again: the panel's balances, refreshed from the chain. Nothing
// when the panel is gone or shows another chain by then (the sheet keeps what it showed).
QCoro::Task<BuySheetState::Saldi> panelSheetsSaldi(QPointer<WalletPanelState> *panel, QString chainId, TokenInfo token)
{
    QPointer<WalletPanelState> self = *panel;
    if (!self)
        throw Error(QStringLiteral("the wallet panel is gone"));
    co_await self->_refresh();
    // Checked again after the await: the panel can be destroyed or switched while the refresh
    // runs. If the sheet opened on chain A and the panel now shows B, the balances just read
    // belong to B, so throwing keeps them out of A's sheet. The null test comes first because
    // `chainKey()` needs a live panel.
    if (!self || self->chainKey() != chainId)
        throw Error(QStringLiteral("the wallet panel shows another chain"));
    co_return self->_saldiVoorBlad(token);
}

} // namespace

// Gives the native balance first, then the token's. Both the opening of the trade sheet and its
// later re-read go through here, so the two follow the same rule for a missing balance.
BuySheetState::Saldi WalletPanelState::_saldiVoorBlad(const TokenInfo &token) const
{
    // A balance the book does not have stays missing (AVAILABLE shows "—"), never 0.
    return {_balance, _tokens ? _tokens->balans(token) : std::nullopt};
}

QObject *WalletPanelState::tokenSheetObject() const
{
    return _tokenSheet.data();
}

QObject *WalletPanelState::buySheetObject() const
{
    return _buySheet.data();
}

QString WalletPanelState::chainKey() const
{
    return chains()->current().id();
}

void WalletPanelState::closeTokenSheet()
{
    // Taken out first: closing a sheet reports back here.
    TokenSheetState *sheet = _tokenSheet;
    if (!sheet)
        return;
    _tokenSheet = nullptr;
    sheet->close();
    // Deferred deletion, since this also runs as the slot of the sheet's own `closeAsked`:
    // deleting at once would destroy the sender while it is still emitting.
    sheet->deleteLater();
    emit sheetsChanged();
}

void WalletPanelState::closeBuySheet()
{
    BuySheetState *sheet = _buySheet;
    if (!sheet)
        return;
    // Cleared before `close()`, so a `closeAsked` raised by closing finds no sheet and returns,
    // and the refresh below starts once.
    _buySheet = nullptr;
    sheet->close();
    sheet->deleteLater();
    emit sheetsChanged();
    // The swap may have moved both balances.
    startTask(_refresh());
}

// Opens the token sheet for an exact match of `address` in the current list; an unknown address
// leaves an already open sheet as it is.
void WalletPanelState::_openToken(const QString &address)
{
    const ChainDef chain = chains()->current();
    const bool solana = chain.scheme() == AddressScheme::solana;
    std::optional<TokenInfo> found;
    for (const TokenInfo &token : _tokensNu()) {
        if (token.address == address) {
            found = token;
            break;
        }
    }
    if (!found)
        return;
    // A copy, not a reference into the list: the button handlers below capture it and may run long
    // after this call, when the list has changed.
    const TokenInfo token = *found;
    QString saldo;
    // Solana balances come from the panel's own map, where a missing entry is shown as zero; on
    // other chains the token book formats the balance, and without a book the text stays empty.
    if (solana) {
        const auto it = _tokenBalances.find(token.address);
        saldo = formatUnits(it == _tokenBalances.end() ? BigInt(0) : it->second, token.decimals, 6);
    } else if (_tokens) {
        saldo = _tokens->formatted(token);
    }
    const bool uitpakken = isVerpakteMunt(chain.id(), token.address);
    // At most one token sheet is held, so the previous one goes before the new one takes its
    // place.
    closeTokenSheet();
    auto *sheet = new TokenSheetState(token, chain, saldo, !solana, uitpakken, this);
    _tokenSheet = sheet;
    connect(sheet, &TokenSheetState::selectionClick, this, &WalletPanelState::selectionClick);
    connect(sheet, &TokenSheetState::closeAsked, this, &WalletPanelState::closeTokenSheet);
    connect(sheet, &TokenSheetState::sendAsked, this, [this, token] {
        // Token and tab are both set before the single `notify()`, so listeners see SEND together
        // with the token to send.
        _sendToken = token;
        _tabLabel = QStringLiteral("SEND");
        notify();
    });
    connect(sheet, &TokenSheetState::receiveAsked, this, [this] {
        _tabLabel = QStringLiteral("RECEIVE");
        notify();
    });
    connect(sheet, &TokenSheetState::hideAsked, this, [this, token, solana] {
        // On Solana hiding only leaves a message; elsewhere it removes the token from the book.
        if (solana) {
            _status = tr("this one comes straight off the chain — it is there whether the list shows it or not");
            notify();
            return;
        }
        if (_tokens)
            startTask(_hideToken(token));
    });
    connect(sheet, &TokenSheetState::buyAsked, this, [this, token] { _openKopen(token, false); });
    connect(sheet, &TokenSheetState::sellAsked, this, [this, token] { _openKopen(token, true); });
    connect(sheet, &TokenSheetState::unwrapAsked, this, [this, token] { startTask(_pakUit(token)); });
    emit sheetsChanged();
    // Started last, so anything the sheet emits while starting already has its handlers, and
    // `tokenSheetObject()` already returns it.
    sheet->start();
}

void WalletPanelState::openBuy(const QString &address)
{
    for (const TokenInfo &token : _tokensNu()) {
        if (token.address == address) {
            _openKopen(token, false);
            return;
        }
    }
}

// Opens the trade sheet, to sell when `verkopen` is true and to buy otherwise, replacing one that
// is open. Without an address of ours on the current chain nothing opens.
void WalletPanelState::_openKopen(const TokenInfo &token, bool verkopen)
{
    const ChainDef chain = chains()->current();
    const std::optional<QString> owner = _adresVoor(chain);
    if (!owner)
        return;
    std::shared_ptr<ChainRpc> rpc = _root ? std::make_shared<ChainRpc>(chainRpcOf(*_root))
                                          : std::make_shared<ChainRpc>(api().get(), Route::ordinary);
    // The panel outlives no send: the send checks it is still there.
    auto guard = std::make_shared<QPointer<WalletPanelState>>(this);
    const BuySheetState::Saldi saldi = _saldiVoorBlad(token);
    BuySheetState::Invoer invoer{
        .token = token,
        .chain = chain,
        .rpc = rpc,
        .nativeBalance = saldi.nativeBalance,
        .tokenBalance = saldi.tokenBalance,
        .owner = *owner,
        .verkopen = verkopen,
        .zend = [guard](QString naar, BigInt waarde, QString data) {
            return panelSheetsZend(guard.get(), std::move(naar), std::move(waarde), std::move(data));
        },
        .ververs = [guard, chainId = chain.id(), token] { return panelSheetsSaldi(guard.get(), chainId, token); },
    };
    if (BuySheetState *old = _buySheet) {
        _buySheet = nullptr;
        // Cut off before closing: the old sheet lives on until its deferred deletion, and a late
        // `closeAsked` from it would reach `closeBuySheet` and close the new sheet instead.
        disconnect(old, nullptr, this, nullptr);
        old->close();
        old->deleteLater();
    }
    auto *sheet = new BuySheetState(std::move(invoer), this);
    _buySheet = sheet;
    connect(sheet, &BuySheetState::closeAsked, this, &WalletPanelState::closeBuySheet);
    emit sheetsChanged();
    sheet->opened();
}

// Unwraps the whole balance the book holds at this moment, then refreshes after a pause. The token
// is taken by value because the coroutine outlives the click that started it.
QCoro::Task<> WalletPanelState::_pakUit(TokenInfo token)
{
    QPointer<WalletPanelState> self(this);
    // No token book counts as zero, so that case ends in the same message as an empty balance.
    const BigInt balance = _tokens ? _tokens->balanceOf(token) : BigInt(0);
    if (balance <= 0) {
        _status = tr("there is no ") + token.symbol + tr(" to unwrap");
        notify();
        co_return;
    }
    _busy = true;
    _status.clear();
    notify();
    QString hash;
    try {
        // The call goes to the token's own contract with the amount inside the data;
        // `std::nullopt` means no native value is passed along.
        hash = co_await _submit(toDisplayAddress(token.address), uitpakData(balance), unwrapGas, std::nullopt);
    } catch (const std::exception &error) {
        // Members are touched only after this test, on the failing path as well, because the panel
        // may have gone during the send.
        if (!self)
            co_return;
        _busy = false;
        _status = displayText(error);
        notify();
        co_return;
    }
    if (!self)
        co_return;
    // Both outcomes of the send clear `_busy`, before the pause, so the panel is not held busy
    // while waiting to refresh.
    _busy = false;
    _status = tr("unwrapped — ") + hash;
    notify();
    // The timer lives in the coroutine's frame and so survives the suspension; it fires from the
    // event loop, so starting it before the await cannot miss the timeout.
    QTimer later;
    later.setSingleShot(true);
    later.start(afterSendMs);
    co_await later;
    if (!self)
        co_return;
    co_await _refresh();
}

// Removes the token from the book and reports only a refusal; an empty `refusal` stands for
// success, which leaves the status untouched. The caller starts this only when there is a book.
QCoro::Task<> WalletPanelState::_hideToken(TokenInfo token)
{
    QPointer<WalletPanelState> self(this);
    QPointer<TokenBook> tokens = _tokens;
    QString refusal;
    try {
        co_await tokens->remove(std::move(token));
    } catch (const std::exception &error) {
        refusal = displayText(error);
    }
    if (!self || refusal.isEmpty())
        co_return;
    _status = refusal;
    notify();
}

} // namespace qm

/*
 * Builds the account rows that the sheet shows and passes its taps on as signals. setWallet links
 * the wallet's notifier to this object's own. No list is kept here: accounts, archived and the
 * toggle text are worked out from the wallet at each read. Without a wallet the lists are empty
 * and the count is 0.
 */
#include "accounts_sheet_state.h"

#include "wallet/wallet.h"

#include <algorithm>

namespace qm {

namespace {

QVariantMap accountsSheetRow(const Account &account, bool current)
{
    return QVariantMap{{QStringLiteral("index"), account.index()},
                       {QStringLiteral("name"), account.name()},
                       {QStringLiteral("shortAddress"), account.shortAddress()},
                       {QStringLiteral("imported"), account.imported()},
                       {QStringLiteral("current"), current}};
}

} // namespace

AccountsSheetState::AccountsSheetState(QObject *parent) : QObject(parent) {}

QObject *AccountsSheetState::wallet() const
{
    return _wallet.data();
}

void AccountsSheetState::setWallet(QObject *wallet)
{
    auto *w = qobject_cast<Wallet *>(wallet);
    if (w == _wallet)
        return;
    // The former wallet must be let go first, or its changes would still refresh a sheet that
    // shows another one. A null wallet, or an object of another type, ends here with no listener.
    disconnect(_listener);
    _wallet = w;
    if (w)
        _listener = connect(w, &Wallet::changed, this, &AccountsSheetState::changed);
    Q_EMIT changed();
}

QVariantList AccountsSheetState::accounts() const
{
    QVariantList out;
    if (!_wallet)
        return out;
    // With no current account no row is marked.
    const std::optional<Account> current = _wallet->current();
    for (const Account &account : _wallet->visibleAccounts())
        out << accountsSheetRow(account, current && current->index() == account.index());
    return out;
}

QVariantList AccountsSheetState::archived() const
{
    QVariantList out;
    if (!_wallet)
        return out;
    const std::vector<int> &hidden = _wallet->hiddenIndices();
    // Walking the accounts rather than the hidden indices keeps the wallet's order, and a hidden
    // index without an account yields no row.
    for (const Account &account : _wallet->accounts()) {
        if (std::find(hidden.begin(), hidden.end(), account.index()) != hidden.end())
            out << accountsSheetRow(account, false);
    }
    return out;
}

bool AccountsSheetState::hasArchived() const
{
    return _wallet && !_wallet->hiddenIndices().empty();
}

QString AccountsSheetState::archivedToggle() const
{
    return QString::number(_wallet ? _wallet->hiddenCount() : 0) + QStringLiteral(" ARCHIVED");
}

void AccountsSheetState::toggleArchived()
{
    _showArchived = !_showArchived;
    Q_EMIT changed();
}

void AccountsSheetState::choose(int index)
{
    // The choice goes out before the request to close, so directly connected handlers act on it
    // while the sheet has not yet been asked to go.
    Q_EMIT chosen(index);
    Q_EMIT closeAsked();
}

} // namespace qm

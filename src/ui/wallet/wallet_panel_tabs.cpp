// The wallet panel's share of its tabs: what it hands the ASSETS tab and the actions it runs for it.

#include "wallet_panel_state.h"

#include "app/orvane_provider.h"
#include "app/stores.h"
#include "chain/beurs_wire.h"
#include "chain/nfts.h"
#include "crypto/units.h"
#include "app/chain_feed.h"
#include "services/api_service.h"
#include "wallet/activity.h"
#include "wallet/address_book.h"
#include "wallet/wallet.h"
#include "wallet/pool_book.h"
#include "wallet/pool_ffi.h"
#include "wallet/stealth_book.h"
#include "wallet/wallet.h"

#include <QVariantMap>

namespace qm {

QObject *WalletPanelState::tokenBookObject() const
{
    return _tokens;
}

QObject *WalletPanelState::chainBookObject() const
{
    return chains();
}

QObject *WalletPanelState::walletAsObject() const
{
    return _wallet;
}

QObject *WalletPanelState::nftBookObject() const
{
    // The address of the book that nftsOf gives for this root; before a root is set there is none,
    // so callers must expect null.
    return _root ? &nftsOf(*_root) : nullptr;
}

QString WalletPanelState::chainSymbol() const
{
    return chains()->current().symbol();
}

bool WalletPanelState::followsTokens() const
{
    const ChainDef chain = chains()->current();
    // Two separate grounds: an Ethereum address scheme, or the Quenmark chain whatever its scheme.
    return chain.scheme() == AddressScheme::ethereum || chain.isQuenmark();
}

bool WalletPanelState::hasMarket() const
{
    // A chain has a market as soon as beurzenVan lists at least one entry for its id.
    return !beurzenVan(chains()->current().id()).empty();
}

QVariantList WalletPanelState::solanaTokens() const
{
    QVariantList out;
    // On a chain with another scheme the list is empty, even if _splTokens still holds entries.
    if (chains()->current().scheme() != AddressScheme::solana)
        return out;
    for (const TokenInfo &token : _splTokens) {
        const auto it = _tokenBalances.find(token.address);
        // A token without a balance entry stays in the list with amount 0 instead of being
        // dropped.
        const BigInt amount = it == _tokenBalances.end() ? BigInt(0) : it->second;
        out << QVariantMap{{QStringLiteral("address"), token.address},
                           {QStringLiteral("symbol"), token.symbol},
                           {QStringLiteral("name"), token.name},
                           {QStringLiteral("amount"), formatUnits(amount, token.decimals, 6)}};
    }
    return out;
}

void WalletPanelState::scanNfts()
{
    if (!_root || !_wallet)
        return;
    const std::optional<QString> address = _adresVoor(chains()->current());
    // No scan starts without a usable address: both an absent and an empty one stop here, as does
    // a false ownChain().
    if (!address || address->isEmpty() || !ownChain())
        return;
    startTask(nftsOf(*_root).scan(*address));
}

void WalletPanelState::followTokenFromAssets()
{
    // All three fields are set before notify(), so whoever it wakes sees the follow flag, the SEND
    // tab and the cleared status together.
    _followToken = true;
    _tabLabel = QStringLiteral("SEND");
    _status.clear();
    notify();
}

// ---- POOL ----

QObject *WalletPanelState::poolBookObject() const
{
    return _pool;
}

bool WalletPanelState::counterRuns() const
{
    ChainFeed *chainFeed = feed();
    return chainFeed && chainFeed->potTelt();
}

qint64 WalletPanelState::counterFrom() const
{
    ChainFeed *chainFeed = feed();
    const std::optional<std::int64_t> from = chainFeed ? chainFeed->potTellerVanaf() : std::nullopt;
    // -1 means that there is no feed or that it gives no start, which keeps a real start of 0
    // distinct.
    return from ? *from : -1;
}

bool WalletPanelState::poolLibraryLoaded() const
{
    return PoolNative::instance() != nullptr;
}

QString WalletPanelState::poolLibraryReason() const
{
    return PoolNative::laadFout().value_or(QString());
}

// ---- ACTIVITY and RECEIVE ----

QObject *WalletPanelState::activityObject() const
{
    return _activity;
}

QObject *WalletPanelState::addressBookObject() const
{
    return _addressBook;
}

QObject *WalletPanelState::stealthBookObject() const
{
    return _stealth;
}

QString WalletPanelState::metaAddress() const
{
    if (!_wallet)
        return {};
    // Empty text covers both cases, no wallet and a wallet without a meta address; callers can't
    // tell them apart.
    return _wallet->metaAddress().value_or(QString());
}

void WalletPanelState::reloadActivity()
{
    if (_activity && _wallet)
        startTask(_activity->load(_wallet->address()));
}

// Looks the address up among the found payments and starts a sweep of the first match. An address
// that is not listed does nothing, and one listed twice still starts one sweep per call.
void WalletPanelState::sweepFound(const QString &address)
{
    if (!_stealth)
        return;
    for (const FoundPayment &found : _stealth->found()) {
        if (found.address == address) {
            startTask(_sweep(found));
            return;
        }
    }
}

// The same lookup as sweepFound, with the payment handed to _sweepPrivately instead.
void WalletPanelState::sweepFoundPrivately(const QString &address)
{
    if (!_stealth)
        return;
    for (const FoundPayment &found : _stealth->found()) {
        if (found.address == address) {
            startTask(_sweepPrivately(found));
            return;
        }
    }
}

// Runs three steps in order: discover announcers among the feed's contracts, scan with the
// wallet's stealth keys, then scan for self payments. The guarded pointers turn null if the panel,
// wallet or book is destroyed while a step is suspended.
QCoro::Task<> WalletPanelState::_scan()
{
    QPointer<WalletPanelState> self(this);
    QPointer<Wallet> wallet = _wallet;
    QPointer<StealthBook> stealth = _stealth;
    if (!wallet || !stealth)
        co_return;
    const std::optional<StealthKeys> keys = wallet->stealthKeys();
    if (!keys)
        co_return;
    QStringList candidates = _contractsOfTheFeed();
    co_await stealth->discoverAnnouncers(std::move(candidates));
    // Checked again after the wait, before any of the three objects is touched.
    if (!self || !stealth || !wallet)
        co_return;
    co_await stealth->scan(*keys, Route::torOnly);
    if (!self || !stealth || !wallet)
        co_return;
    // Captures the guarded wallet pointer, not the panel, so a call after the wallet is gone gives
    // nullopt instead of reaching a dead object.
    StealthBook::SelfPaymentAt at = [wallet](std::int64_t j) -> std::optional<StealthPayment> {
        if (!wallet)
            return std::nullopt;
        return wallet->selfPaymentAt(j);
    };
    co_await stealth->scanSelfPayments(std::move(at), Route::torOnly);
}

} // namespace qm

/*
 * Makes the application's shared stores when they are first asked for and hands out the same
 * objects from then on. Stores that use the network go through _metApi or, for markets, marketOf;
 * both keep the root's current service in the slot beside the store, so the pair stays together
 * when the root later gets another service. Asynchronous loads are started without waiting, so a
 * caller may get a store that is still reading. The stealth and chat books follow the wallet's
 * lock state and create the wallet if need be.
 */
#include "app/stores.h"

#include "app/orvane_provider.h"
#include "base/async.h"
#include "chain/chain_rpc.h"
#include "chain/chains.h"
#include "chain/nfts.h"
#include "chat/chat_book.h"
#include "market/market_book.h"
#include "services/api_service.h"
#include "wallet/activity.h"
#include "wallet/address_book.h"
#include "wallet/pool_book.h"
#include "wallet/stealth_book.h"
#include "wallet/token.h"
#include "wallet/wallet.h"

namespace qm {

namespace {
// Never deleted in the application: the stores live until the process ends.
Stores *registry = nullptr;
} // namespace

Stores::Stores() = default;
Stores::~Stores() = default;

Stores &Stores::current()
{
    if (!registry)
        registry = new Stores();
    return *registry;
}

void Stores::reset()
{
    // The pointer is already null while the destructors run. References handed out earlier are
    // dead after this.
    delete std::exchange(registry, nullptr);
}

template <typename T, typename Make>
T &Stores::_metApi(Slot<T> &slot, const OrvaneProvider &root, Make &&make)
{
    // root is read only when the store is made; later calls get that store whatever service the
    // root has by then. The slot takes the service before make runs, because some stores get it as
    // a plain pointer or reference and need the slot to keep it alive. If make throws, the next
    // call tries again.
    if (!slot.store) {
        slot.api = root.api();
        slot.store = make(slot.api);
    }
    return *slot.store;
}

Wallet &Stores::walletOf()
{
    if (!_wallet.store) {
        // The slot is filled before load starts, so a walletOf() call made during the load finds
        // this wallet instead of making a second one.
        _wallet.store = std::make_unique<Wallet>();
        startDetached(_wallet.store->load());
    }
    return *_wallet.store;
}

AddressBook &Stores::bookOf()
{
    if (!_book.store) {
        auto book = std::make_unique<AddressBook>();
        startDetached(book->load());
        _book.store = std::move(book);
    }
    return *_book.store;
}

Activity &Stores::activityOf(const OrvaneProvider &root)
{
    return _metApi(_activity, root, [](const std::shared_ptr<ApiService> &api) {
        return std::make_unique<Activity>(*api);
    });
}

StealthBook &Stores::stealthOf(const OrvaneProvider &root)
{
    return _metApi(_stealth, root, [this](const std::shared_ptr<ApiService> &api) {
        auto book = std::make_unique<StealthBook>(*api);
        // Its finds are sealed under a key of the wallet's: forgotten when the wallet locks.
        Wallet &wallet = walletOf();
        StealthBook *stealth = book.get();
        // The book is the connection's context, so Qt ends the connection when the book is
        // deleted. The handler is not told what changed, so it asks for the seed.
        QObject::connect(&wallet, &Wallet::changed, stealth, [stealth, &wallet] {
            if (!wallet.seed())
                stealth->vergrendel();
        });
        startDetached(book->load());
        return book;
    });
}

TokenBook &Stores::tokensOf(const OrvaneProvider &root)
{
    return _metApi(_tokens, root, [](const std::shared_ptr<ApiService> &api) {
        auto book = std::make_unique<TokenBook>(api.get());
        startDetached(book->load());
        return book;
    });
}

ChatBook &Stores::chatOf(const OrvaneProvider &root)
{
    return _metApi(_chat, root, [this](const std::shared_ptr<ApiService> &api) {
        auto book = std::make_unique<ChatBook>(api);
        // The chat is sealed under a key from the seed: it opens when the wallet does and is
        // forgotten when the wallet locks.
        Wallet &wallet = walletOf();
        ChatBook *chat = book.get();
        auto follow = [chat, &wallet] {
            if (const SecretBytes *seed = wallet.seed())
                chat->ontgrendel(*seed);
            else
                chat->vergrendel(); // also while it is still reading
        };
        QObject::connect(&wallet, &Wallet::changed, chat, follow);
        // Run once by hand, as the wallet may be open already and then sends no signal for it;
        // done before load, so the book starts reading with its lock state settled.
        follow();
        startDetached(book->load());
        return book;
    });
}

PoolBook &Stores::poolOf(const OrvaneProvider &root)
{
    return _metApi(_pool, root, [](const std::shared_ptr<ApiService> &api) {
        auto book = std::make_unique<PoolBook>(*api);
        try {
            book->load();
        } catch (const std::exception &) {
            // Like every load started here, a failure stays with the store: the accessor still
            // hands out the (empty) book.
        }
        return book;
    });
}

ChainRpc &Stores::chainRpcOf(const OrvaneProvider &root)
{
    return _metApi(_chainRpc, root, [](const std::shared_ptr<ApiService> &api) {
        return std::make_unique<ChainRpc>(api.get(), Route::ordinary);
    });
}

ChainBook &Stores::chainsOf()
{
    if (!_chains.store) {
        auto book = std::make_unique<ChainBook>();
        startDetached(book->load());
        _chains.store = std::move(book);
    }
    return *_chains.store;
}

NftBook &Stores::nftsOf(const OrvaneProvider &root)
{
    return _metApi(_nfts, root, [](const std::shared_ptr<ApiService> &api) {
        return std::make_unique<NftBook>(api.get());
    });
}

QString Stores::marktSleutel() const
{
    const KetenBaan &lane = _marktBaan.huidig();
    const QString flavour =
        ApiService::viaOnion && lane.verborgenKan ? MarketBook::kLabelHidden : MarketBook::kLabelOpen;
    return lane.naam + QLatin1Char('/') + flavour;
}

MarketBook &Stores::marketOf(const OrvaneProvider &root)
{
    const QString key = marktSleutel();
    // A new key gets an empty slot here. A change of lane or label selects another slot, while the
    // earlier book stays in the map with its own service.
    Slot<MarketBook> &slot = _markten[key];
    if (!slot.store) {
        const KetenBaan &lane = _marktBaan.huidig();
        slot.api = root.api();
        // The label is cut from the key and not worked out again, so book and key agree. The cut
        // takes what follows the first slash, "a/b" giving "b", so a lane's naam must hold no
        // slash.
        slot.store = std::make_unique<MarketBook>(slot.api, lane, key.section(QLatin1Char('/'), 1));
        startDetached(slot.store->load());
    }
    return *slot.store;
}

std::vector<const MarketBook *> Stores::markten() const
{
    std::vector<const MarketBook *> out;
    for (const auto &[key, slot] : _markten)
        if (slot.store)
            out.push_back(slot.store.get());
    return out;
}

std::shared_ptr<ApiService> Stores::apiOf(const void *store) const
{
    if (!store)
        return nullptr;
    // Compares addresses, so the caller must pass the pointer to the store object itself. The
    // wallet, address book and chain book are made without a service and give nullptr.
    const auto match = [store](const auto &slot) { return slot.store && slot.store.get() == store; };
    if (match(_activity))
        return _activity.api;
    if (match(_stealth))
        return _stealth.api;
    if (match(_tokens))
        return _tokens.api;
    if (match(_chat))
        return _chat.api;
    if (match(_pool))
        return _pool.api;
    if (match(_chainRpc))
        return _chainRpc.api;
    if (match(_nfts))
        return _nfts.api;
    for (const auto &[key, slot] : _markten) {
        if (match(slot))
            return slot.api;
    }
    return nullptr;
}

// These ask current() again on each call, so after reset() they reach the new registry.
Wallet &walletOf() { return Stores::current().walletOf(); }
AddressBook &bookOf() { return Stores::current().bookOf(); }
Activity &activityOf(const OrvaneProvider &root) { return Stores::current().activityOf(root); }
StealthBook &stealthOf(const OrvaneProvider &root) { return Stores::current().stealthOf(root); }
TokenBook &tokensOf(const OrvaneProvider &root) { return Stores::current().tokensOf(root); }
ChatBook &chatOf(const OrvaneProvider &root) { return Stores::current().chatOf(root); }
PoolBook &poolOf(const OrvaneProvider &root) { return Stores::current().poolOf(root); }
ChainRpc &chainRpcOf(const OrvaneProvider &root) { return Stores::current().chainRpcOf(root); }
ChainBook &chainsOf() { return Stores::current().chainsOf(); }
NftBook &nftsOf(const OrvaneProvider &root) { return Stores::current().nftsOf(root); }
MarketBook &marketOf(const OrvaneProvider &root) { return Stores::current().marketOf(root); }

const KetenBaan &marktBaan() { return Stores::current().marktBaan().huidig(); }
QCoro::Task<void> laadMarktBaan() { return Stores::current().marktBaan().laadMarktBaan(); }
QCoro::Task<void> zetMarktBaan(const KetenBaan &lane, QString address)
{
    return Stores::current().marktBaan().zetMarktBaan(lane, std::move(address));
}
QString ruzaMarktAdres() { return Stores::current().marktBaan().ruzaMarktAdres(); }

} // namespace qm

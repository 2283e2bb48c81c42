#pragma once
// The app-wide stores: the screens share one instance of each, held by one registry. An accessor
// makes its store on the first call, bound to the root notifier's ApiService of that moment, starts
// its loading without waiting, and from then on returns the same store whatever it is given. A
// store keeps the service it was made with, also after the root notifier builds a new one for a
// changed server host. The registry also holds the market lane in use (chain/keten_baan.h, a
// layer below, so that the market books can hold their lane) and one market book per lane and
// flavour.
//
// Nothing here is ever cleared in the application; tests call Stores::reset() for fresh stores.

#include "chain/keten_baan.h"

#include <QCoroTask>
#include <QString>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace qm {

class Activity;
class AddressBook;
class ApiService;
class ChainBook;
class ChainRpc;
class ChatBook;
class MarketBook;
class NftBook;
class OrvaneProvider;
class PoolBook;
class StealthBook;
class TokenBook;
class Wallet;

class Stores {
public:
    // The process's registry, made on first use and kept until the process ends.
    static Stores &current();
    // Drops the registry with every store it made (tests); the next current() is a fresh one.
    static void reset();

    Stores(const Stores &) = delete;
    Stores &operator=(const Stores &) = delete;
    ~Stores();

    // Wallet(); put in its slot, then Wallet.load() starts.
    Wallet &walletOf();
    // AddressBook(); AddressBook.load() starts.
    AddressBook &bookOf();
    // Activity(api); nothing starts.
    Activity &activityOf(const OrvaneProvider &root);
    // StealthBook(api); StealthBook.load() starts.
    StealthBook &stealthOf(const OrvaneProvider &root);
    // TokenBook(api); TokenBook.load() starts.
    TokenBook &tokensOf(const OrvaneProvider &root);
    // ChatBook(api), opened and locked with the wallet; ChatBook.load() starts.
    ChatBook &chatOf(const OrvaneProvider &root);
    // PoolBook(api); PoolBook.load() without a chain tag.
    PoolBook &poolOf(const OrvaneProvider &root);
    // ChainRpc(api, Route::ordinary), the wallet's plain view; nothing starts.
    ChainRpc &chainRpcOf(const OrvaneProvider &root);
    // ChainBook(); ChainBook.load() starts.
    ChainBook &chainsOf();
    // NftBook(api); nothing starts.
    NftBook &nftsOf(const OrvaneProvider &root);

    // The market lane in use, its stored evmd address and its loaded flag.
    MarktBaan &marktBaan() { return _marktBaan; }
    // The market book of the lane in use and the flavour: "hidden" while the own-chain answers
    // come over the onion and the lane allows a hidden market, else "open". One book per
    // lane name + "/" + flavour, made with the root's service of that moment; its load starts.
    MarketBook &marketOf(const OrvaneProvider &root);
    // The key marketOf serves now ("qm-node/hidden", "qm-node/open" or "ruza/open").
    QString marktSleutel() const;
    // The market books made so far, of every lane and flavour; makes none.
    std::vector<const MarketBook *> markten() const;

    // The service a store of this registry was made with; null for a store that takes none or
    // that this registry did not make.
    std::shared_ptr<ApiService> apiOf(const void *store) const;

private:
    Stores();

    // A store with the service it was made with; the store goes first, the service after it.
    template <typename T>
    struct Slot {
        std::shared_ptr<ApiService> api;
        std::unique_ptr<T> store;
    };

    template <typename T, typename Make>
    T &_metApi(Slot<T> &slot, const OrvaneProvider &root, Make &&make);

    Slot<Wallet> _wallet;
    Slot<AddressBook> _book;
    Slot<Activity> _activity;
    Slot<StealthBook> _stealth;
    Slot<TokenBook> _tokens;
    Slot<ChatBook> _chat;
    Slot<PoolBook> _pool;
    Slot<ChainRpc> _chainRpc;
    Slot<ChainBook> _chains;
    Slot<NftBook> _nfts;
    MarktBaan _marktBaan;
    std::map<QString, Slot<MarketBook>> _markten;
};

// The accessors of the process's registry.
Wallet &walletOf();
AddressBook &bookOf();
Activity &activityOf(const OrvaneProvider &root);
StealthBook &stealthOf(const OrvaneProvider &root);
TokenBook &tokensOf(const OrvaneProvider &root);
ChatBook &chatOf(const OrvaneProvider &root);
PoolBook &poolOf(const OrvaneProvider &root);
ChainRpc &chainRpcOf(const OrvaneProvider &root);
ChainBook &chainsOf();
NftBook &nftsOf(const OrvaneProvider &root);
MarketBook &marketOf(const OrvaneProvider &root);

// The market lane of the process's registry.
const KetenBaan &marktBaan();
QCoro::Task<void> laadMarktBaan();
QCoro::Task<void> zetMarktBaan(const KetenBaan &lane, QString address);
QString ruzaMarktAdres();

} // namespace qm

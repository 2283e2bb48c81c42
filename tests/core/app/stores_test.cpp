// The app-wide stores: one of each per registry, made on the first call with the root notifier's
// service of that moment, loads started without waiting and never again, fresh ones after a reset.

#include "app/stores.h"

#include "app/orvane_provider.h"
#include "chain/chain_rpc.h"
#include "chain/chains.h"
#include "chain/nfts.h"
#include "chat/chat_book.h"
#include "config/config.h"
#include "crypto/vault.h"
#include "market/market_book.h"
#include "platform/dpapi.h"
#include "platform/preferences.h"
#include "wallet/activity.h"
#include "wallet/address_book.h"
#include "wallet/pool_book.h"
#include "wallet/stealth_book.h"
#include "wallet/token.h"
#include "wallet/wallet.h"

#include "await.h"
#include "chat_fixtures.h"
#include "loopback_config.h"
#include "rest_test_server.h"
#include "wait.h"

#include <QPointer>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace qm;
using namespace qm::test;
using namespace std::chrono_literals;

namespace {

const QString kAddress = QStringLiteral("0x00000000000000000000000000000000000000aa");
const QString kLegacy = QStringLiteral("11").repeated(32);

// Every host the root notifier may reach points at a loopback port with nothing behind it.
Config loopbackConfig()
{
    const quint16 closed = closedPort();
    Config c = closedLoopbackConfig(closed);
    c.agentPort = closed;
    c.evmdPublicUrl = c.relayUrl;
    return c;
}

class AppStores : public ::testing::Test {
protected:
    AppStores()
    {
        ApiService::resetProcessState();
        ApiService::_resetTorPeiling();
        Stores::reset();
    }
    ~AppStores() override
    {
        Stores::reset();
        provider.reset();
        ApiService::_resetTorPeiling();
        ApiService::resetProcessState();
    }

    // A root notifier that has finished its first connect (which fails: nothing listens).
    OrvaneProvider &root()
    {
        if (!provider) {
            provider = std::make_unique<OrvaneProvider>(1h);
            QSignalSpy done(provider.get(), &OrvaneProvider::connectDone);
            EXPECT_TRUE(qm::test::signalAgain(done));
        }
        return *provider;
    }

    // Every accessor once, as the address of the store it gave.
    std::vector<const void *> everyStore(Stores &stores)
    {
        OrvaneProvider &r = root();
        return {&stores.walletOf(),      &stores.bookOf(),     &stores.activityOf(r), &stores.stealthOf(r),
                &stores.tokensOf(r),     &stores.chatOf(r),    &stores.poolOf(r),     &stores.chainRpcOf(r),
                &stores.chainsOf(),      &stores.nftsOf(r)};
    }

    MemoryPreferences prefs;
    Preferences::Override usePrefs{prefs};
    Config::Override config{loopbackConfig()};
    std::unique_ptr<OrvaneProvider> provider;
};

TEST_F(AppStores, EveryAccessorReturnsTheSameStoreOnEveryCall)
{
    Stores &stores = Stores::current();
    const std::vector<const void *> first = everyStore(stores);
    const std::vector<const void *> second = everyStore(stores);
    EXPECT_EQ(first, second);
    for (const void *store : first)
        EXPECT_NE(store, nullptr);

    // The process-wide functions are the same registry's accessors.
    OrvaneProvider &r = root();
    const std::vector<const void *> viaFunctions = {&walletOf(),      &bookOf(),     &activityOf(r), &stealthOf(r),
                                                    &tokensOf(r),     &chatOf(r),    &poolOf(r),     &chainRpcOf(r),
                                                    &chainsOf(),      &nftsOf(r)};
    EXPECT_EQ(viaFunctions, first);
    EXPECT_EQ(&Stores::current(), &stores);
}

TEST_F(AppStores, AResetDropsTheStoresAndGivesFreshOnes)
{
    OrvaneProvider &r = root();
    const std::vector<QPointer<QObject>> old = {&walletOf(),   &bookOf(),    &activityOf(r), &stealthOf(r),
                                                &tokensOf(r),  &chatOf(r),   &poolOf(r),     &chainsOf(),
                                                &nftsOf(r)};
    const ChainRpc *oldRpc = &chainRpcOf(r);
    const std::shared_ptr<ApiService> oldApi = Stores::current().apiOf(oldRpc);
    ASSERT_EQ(oldApi, r.api());
    await(laadMarktBaan());
    ASSERT_TRUE(Stores::current().marktBaan().geladen());

    Stores::reset();
    for (const QPointer<QObject> &store : old)
        EXPECT_TRUE(store.isNull());

    // The fresh registry makes its stores anew, with the service the root holds now.
    await(r.setHost(QStringLiteral("127.0.0.1")));
    ASSERT_NE(r.api(), oldApi);
    Stores &fresh = Stores::current();
    for (const void *store : everyStore(fresh))
        EXPECT_NE(store, nullptr);
    EXPECT_EQ(fresh.apiOf(&chainRpcOf(r)), r.api());
    EXPECT_FALSE(fresh.marktBaan().geladen());
    EXPECT_TRUE(chatOf(r).loaded());
}

TEST_F(AppStores, AStoreKeepsTheServiceItWasMadeWith)
{
    OrvaneProvider &r = root();
    const std::shared_ptr<ApiService> before = r.api();
    Stores &stores = Stores::current();
    const std::vector<const void *> early = {&activityOf(r), &stealthOf(r), &tokensOf(r), &chainRpcOf(r)};
    ChatBook &chat = chatOf(r);

    await(r.setHost(QStringLiteral("127.0.0.1")));
    const std::shared_ptr<ApiService> after = r.api();
    ASSERT_NE(after, before);

    // Made earlier: the old service, and the same store on every later call.
    for (const void *store : early)
        EXPECT_EQ(stores.apiOf(store), before);
    EXPECT_EQ(&chatOf(r), &chat);
    EXPECT_EQ(chat.api(), before);
    EXPECT_EQ(&activityOf(r), early[0]);

    // Made after the change: the new one.
    for (const void *store : std::vector<const void *>{&poolOf(r), &nftsOf(r)})
        EXPECT_EQ(stores.apiOf(store), after);
    EXPECT_EQ(stores.apiOf(&walletOf()), nullptr);   // the wallet takes no service
}

TEST_F(AppStores, OneMarketBookPerLaneAndFlavourFollowingTheOnionRouteAndTheLane)
{
    OrvaneProvider &r = root();
    Stores &stores = Stores::current();
    MarketBook &open = marketOf(r);
    EXPECT_EQ(stores.marktSleutel(), QStringLiteral("qm-node/open"));
    EXPECT_EQ(open.flavour(), MarketBook::kLabelOpen);
    EXPECT_EQ(&open.lane(), &KetenBaan::qmNode());
    EXPECT_EQ(open.api(), r.api());
    EXPECT_EQ(stores.apiOf(&open), r.api());

    // Answers over the onion: the hidden book of the same lane.
    ApiService::viaOnion = true;
    MarketBook &hidden = marketOf(r);
    EXPECT_NE(&hidden, &open);
    EXPECT_EQ(hidden.flavour(), MarketBook::kLabelHidden);
    EXPECT_EQ(stores.marktSleutel(), QStringLiteral("qm-node/hidden"));
    EXPECT_EQ(&marketOf(r), &hidden);

    // The evmd lane has no hidden market, whatever the route.
    await(zetMarktBaan(KetenBaan::ruza(), QString()));
    MarketBook &ruza = marketOf(r);
    EXPECT_EQ(stores.marktSleutel(), QStringLiteral("ruza/open"));
    EXPECT_EQ(&ruza.lane(), &KetenBaan::ruza());
    EXPECT_EQ(ruza.flavour(), MarketBook::kLabelOpen);

    // Every book stays: back on the own lane without the onion, the first one again.
    ApiService::viaOnion = false;
    await(zetMarktBaan(KetenBaan::qmNode(), QString()));
    EXPECT_EQ(&marketOf(r), &open);
}

TEST_F(AppStores, FirstCallsStartTheLoadsWithoutWaitingAndOnlyOnce)
{
    prefs.setString(AddressBook::kKey, QStringLiteral("{\"%1\":\"Bob\"}").arg(kAddress));
    prefs.setString(QStringLiteral("chain_selected"), QStringLiteral("base"));
    prefs.setInt(StealthBook::kScannedToKey, 42);
    // The pool book's height belongs to an unlocked wallet; locked, its load reads the old plain list.
    prefs.setStringList(PoolBook::kPlainKey, {QStringLiteral(R"({"v":5,"r":"%1","c":"%2","b":1})").arg(QString(64, u'a'), QString(64, u'b'))});
    prefs.setStringList(QStringLiteral("quenmark_tokens"),
                        {QString::fromStdString(TokenInfo(kAddress, QStringLiteral("Test"), QStringLiteral("TST"), 6)
                                                    .toJson()
                                                    .dump())});
    prefs.setString(Wallet::kLegacyKey, kLegacy);
    OrvaneProvider &r = root();

    // The loads that read only the preferences have run by the time the accessor returns.
    EXPECT_EQ(bookOf().nameFor(kAddress), std::optional<QString>(QStringLiteral("Bob")));
    EXPECT_EQ(chainsOf().selectedId(), QStringLiteral("base"));
    EXPECT_EQ(stealthOf(r).scannedTo(), 42);
    EXPECT_EQ(poolOf(r).notes().size(), 1u);
    ASSERT_EQ(tokensOf(r).tokens().size(), 1u);
    EXPECT_EQ(tokensOf(r).tokens()[0].symbol, QStringLiteral("TST"));
    ChatBook &chat = chatOf(r);
    EXPECT_TRUE(chat.loaded());

    // The wallet's load reads the vault first: the accessor does not wait for it.
    Wallet &wallet = walletOf();
    QSignalSpy walletChanged(&wallet, &Wallet::changed);
    if (!wallet.legacyKey()) {
        ASSERT_TRUE(qm::test::signalAgain(walletChanged));
    }
    ASSERT_TRUE(wallet.legacyKey());
    EXPECT_EQ(wallet.legacyKey()->toQString(), kLegacy);

    // Later calls start nothing: what the stores hold stays as first read.
    prefs.setString(AddressBook::kKey, QStringLiteral("{}"));
    prefs.setString(QStringLiteral("chain_selected"), QStringLiteral("ethereum"));
    prefs.setInt(StealthBook::kScannedToKey, 99);
    prefs.setStringList(PoolBook::kPlainKey, {QStringLiteral(R"({"v":5,"r":"%1","c":"%2","b":1})").arg(QString(64, u'a'), QString(64, u'b')), QStringLiteral(R"({"v":5,"r":"%1","c":"%2","b":1})").arg(QString(64, u'a'), QString(64, u'b'))});
    prefs.remove(QStringLiteral("quenmark_tokens"));
    prefs.setString(Wallet::kLegacyKey, QStringLiteral("22").repeated(32));
    walletChanged.clear();
    QSignalSpy chatChanged(&chat, &ChatBook::changed);

    EXPECT_EQ(bookOf().nameFor(kAddress), std::optional<QString>(QStringLiteral("Bob")));
    EXPECT_EQ(chainsOf().selectedId(), QStringLiteral("base"));
    EXPECT_EQ(stealthOf(r).scannedTo(), 42);
    EXPECT_EQ(poolOf(r).notes().size(), 1u);
    EXPECT_EQ(tokensOf(r).tokens().size(), 1u);
    EXPECT_EQ(&walletOf(), &wallet);
    EXPECT_EQ(&chatOf(r), &chat);
    // A wallet of its own, loaded to the end, takes the same steps a second load would have taken.
    Wallet probe;
    await(probe.load());
    ASSERT_TRUE(probe.legacyKey());
    EXPECT_EQ(walletChanged.count(), 0);
    EXPECT_EQ(wallet.legacyKey()->toQString(), kLegacy);
    EXPECT_EQ(chatChanged.count(), 0);
}

TEST_F(AppStores, TheChatStoreStartsEmptyAndLoadsOnce)
{
    ChatBook book(root().api());
    EXPECT_FALSE(book.loaded());
    EXPECT_EQ(book.api(), root().api());
    QSignalSpy changed(&book, &ChatBook::changed);
    await(book.load());
    EXPECT_TRUE(book.loaded());
    EXPECT_EQ(changed.count(), 1);
    await(book.load());
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(AppStores, TheChatStoreOpensAndLocksWithTheWallet)
{
    GeenDpapi noProtection;
    Dpapi::Override useDpapi(noProtection);
    Wallet &wallet = walletOf();
    ChatBook &chat = chatOf(root());
    EXPECT_FALSE(chat.open());

    await(wallet.restore(SecretString(std::string("abandon abandon abandon abandon abandon abandon abandon abandon "
                                                  "abandon abandon abandon about")),
                         SecretString(std::string("correct horse"))));
    ASSERT_TRUE(wallet.isOpen());
    // The sealed state is read in the store's worker; the store opens once it is in.
    await(chat.gelezen());
    EXPECT_TRUE(chat.open());
    chat.addPeer(bob().id(), QStringLiteral("Bob"));

    // Locked, the chat forgets what it read and takes nothing; unlocked, it reads it back.
    wallet.lock();
    EXPECT_FALSE(chat.open());
    EXPECT_TRUE(chat.peers().empty());
    EXPECT_THROW(chat.addPeer(bob().id(), QStringLiteral("Bob")), VaultException);
    await(wallet.unlock(SecretString(std::string("correct horse"))));
    await(chat.gelezen());
    EXPECT_TRUE(chat.open());
    EXPECT_EQ(chat.peers().at(bob().id()), QStringLiteral("Bob"));

    // Locked again while the chat is still reading: what it read is dropped.
    wallet.lock();
    await(wallet.unlock(SecretString(std::string("correct horse"))));
    wallet.lock();
    await(chat.gelezen());
    EXPECT_FALSE(chat.open());
    EXPECT_TRUE(chat.peers().empty());
}

} // namespace

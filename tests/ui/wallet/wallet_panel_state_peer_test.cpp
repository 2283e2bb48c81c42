// The wallet panel's state driven without a window against real peers: the life cycle (create,
// write it down, lock, unlock, restore, import), the balance refresh on every chain kind, the tab
// row, the header, the Tor guard and preparation, and the prompts with the actions built on them.

#include "wallet_panel_fixture.h"

#include "dev_tab_state.h"

#include "app/chain_feed.h"
#include "chain/chain_rpc.h"
#include "chain/chains.h"
#include "crypto/evm_address.h"
#include "chain/nfts.h"
#include "app/stores.h"
#include "base/start_hold.h"
#include "platform/dpapi.h"
#include "platform/sleutelbos.h"
#include "wallet/address_book.h"
#include "wallet/pool_book.h"
#include "wait.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

#include <algorithm>
#include <functional>

namespace qm {
namespace {

using test::await;
using test::kAbandon;
using test::kPassword;
using test::OwnChainStub;

class WalletPanelState_ : public test::WalletPanelTest {};

// The step runs until it asks, the test answers, the step ends.
template <typename T>
T answered(QCoro::Task<T> &&task, WalletPanelState &state, const QString &text, bool save = true)
{
    WAIT_FOR(state.promptOpen(), 10000);
    if (state.promptSecret())
        state.setSecretField(text);
    else
        state.setDialogText(text);
    state.answerPrompt(save);
    return await(std::move(task));
}

std::string hexWei(const BigInt &wei)
{
    return test::toQuantity(wei);
}

TEST_F(WalletPanelState_, CreateWriteDownLockUnlock)
{
    startPanel();
    EXPECT_EQ(state->view(), QStringLiteral("noWallet"));

    // Two different passwords reach nothing.
    state->setPassword(QStringLiteral("password-one"));
    state->setPasswordAgain(QStringLiteral("password-two"));
    await(state->_create());
    EXPECT_EQ(state->status(), QStringLiteral("the two passwords are not the same"));
    EXPECT_FALSE(wallet().hasWallet());
    EXPECT_FALSE(state->busy());

    // Seven characters: the wallet's own refusal, no vault.
    state->setPassword(QStringLiteral("seven77"));
    state->setPasswordAgain(QStringLiteral("seven77"));
    await(state->_create());
    EXPECT_EQ(state->status(), QStringLiteral("a password of at least 8 characters"));
    EXPECT_FALSE(wallet().hasWallet());
    EXPECT_FALSE(state->busy());
    EXPECT_EQ(state->view(), QStringLiteral("noWallet"));

    // A trailing blank is part of the password.
    const QString password = kPassword + QLatin1Char(' ');
    state->setPassword(password);
    state->setPasswordAgain(password);
    await(state->_create());
    EXPECT_EQ(state->view(), QStringLiteral("writeItDown"));
    const QStringList words = state->phraseWords();
    ASSERT_EQ(words.size(), 12);
    EXPECT_EQ(words.join(QLatin1Char(' ')), wallet().phrase()->toQString());
    // The fields keep their text until the phrase is confirmed.
    EXPECT_EQ(state->password(), password);

    state->copyPhrase();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), words.join(QLatin1Char(' ')));
    EXPECT_EQ(state->status(), QStringLiteral("copied — paste it somewhere safe, then clear the clipboard"));

    state->confirmWrittenDown();
    EXPECT_EQ(state->view(), QStringLiteral("open"));
    EXPECT_TRUE(state->password().isEmpty());
    EXPECT_TRUE(state->passwordAgain().isEmpty());
    EXPECT_TRUE(state->status().isEmpty());

    // Lock with the phrase shown, on another tab.
    state->setShowPhrase(true);
    state->selectTab(3);
    state->_lock();
    EXPECT_EQ(state->view(), QStringLiteral("locked"));
    EXPECT_FALSE(state->showPhrase());
    EXPECT_EQ(state->tab(), 0);

    // A wrong password keeps the text and says so in full.
    state->setPassword(kPassword);
    await(state->_unlock());
    EXPECT_EQ(state->status(), QStringLiteral("wrong password"));
    EXPECT_EQ(state->password(), kPassword);
    EXPECT_EQ(state->view(), QStringLiteral("locked"));
    EXPECT_FALSE(state->busy());

    state->setPassword(password);
    await(state->_unlock());
    EXPECT_EQ(state->view(), QStringLiteral("open"));
    EXPECT_TRUE(state->password().isEmpty());
    EXPECT_FALSE(state->showPhrase());
    EXPECT_EQ(state->bodyLabel(), QStringLiteral("ASSETS"));
}

// At start-up the gate's panel follows the wallet at once, while its stores' loads (the files, the
// keyring, the chain's mark) wait until the window has shown its first frame: a wallet opened
// before that still shows as open, and the route settings come in on the release.
TEST_F(WalletPanelState_, AtStartUpTheStoresLoadOnceTheWindowIsShown)
{
    const QString onion = QStringLiteral("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz23.onion");
    prefs.setString(WalletPanelState::kOnionKey, onion);
    holdStartWork();
    // A test that fails half-way holds nothing for the next.
    const std::shared_ptr<void> release(nullptr, [](void *) { releaseStartWork(); });
    startPanel();
    EXPECT_EQ(state->view(), QStringLiteral("noWallet"));
    openWallet();
    EXPECT_EQ(state->view(), QStringLiteral("open"));
    EXPECT_EQ(ApiService::onionAdres, QString());
    releaseStartWork();
    EXPECT_EQ(ApiService::onionAdres, onion);
    EXPECT_TRUE(waitFor([&] { return !state->passPlace().isEmpty(); }));
}

TEST_F(WalletPanelState_, CopiedSecretLeavesTheClipboardUnlessReplaced)
{
    WalletPanelState::secretClipboardMs = 300;
    startPanel();
    QClipboard *clipboard = QGuiApplication::clipboard();
    state->_copy(QStringLiteral("secret words"), QStringLiteral("copied"), true);
    EXPECT_EQ(clipboard->text(), QStringLiteral("secret words"));
    EXPECT_TRUE(waitFor([&] { return clipboard->text().isEmpty(); }, 3000));

    // What the user copied since stays.
    state->_copy(QStringLiteral("secret words"), QStringLiteral("copied"), true);
    clipboard->setText(QStringLiteral("my own note"));
    settle(600);
    EXPECT_EQ(clipboard->text(), QStringLiteral("my own note"));
    // An address is no secret: it stays.
    state->_copy(QStringLiteral("0xabc"), QStringLiteral("address copied"));
    settle(600);
    EXPECT_EQ(clipboard->text(), QStringLiteral("0xabc"));
    WalletPanelState::secretClipboardMs = 30000;
}

TEST_F(WalletPanelState_, RestoreNormalisesThePhraseAndRefusesBadOnes)
{
    startPanel();
    state->setRestoring(true);
    state->setPassword(kPassword);

    const struct {
        QString phrase;
        QString text;
    } bad[] = {
        {kAbandon + QStringLiteral(" abandon"), QStringLiteral("this phrase does not add up — check for a mistyped or swapped word")},
        {kAbandon.left(kAbandon.size() - 5) + QStringLiteral("abandon"),
         QStringLiteral("this phrase does not add up — check for a mistyped or swapped word")},
    };
    for (const auto &c : bad) {
        state->setPhrase(c.phrase);
        await(state->_restoreWallet());
        EXPECT_EQ(state->status(), c.text);
        EXPECT_EQ(state->phrase(), c.phrase);
        EXPECT_FALSE(wallet().hasWallet());
        EXPECT_FALSE(state->busy());
    }

    state->setPhrase(QStringLiteral("  Abandon abandon  ABANDON abandon abandon abandon abandon abandon abandon abandon abandon   About "));
    await(state->_restoreWallet());
    EXPECT_EQ(state->status(), QStringLiteral("wallet restored"));
    EXPECT_FALSE(state->restoring());
    EXPECT_TRUE(state->phrase().isEmpty());
    EXPECT_TRUE(state->password().isEmpty());
    const QString messy = *wallet().address();

    await(wallet().forget());
    state->setPhrase(kAbandon);
    state->setPassword(kPassword);
    await(state->_restoreWallet());
    EXPECT_EQ(*wallet().address(), messy);
}

TEST_F(WalletPanelState_, RestoreFromPhraseAsksForTheTypedWordFirst)
{
    startPanel();
    openWallet();
    wallet().lock();
    ASSERT_EQ(state->view(), QStringLiteral("locked"));

    // Anything but the word keeps the vault.
    answered(state->_restoreFromPhrase(), *state, QStringLiteral("removex"));
    EXPECT_TRUE(wallet().hasWallet());
    answered(state->_restoreFromPhrase(), *state, QStringLiteral("REMOVE"), false);
    EXPECT_TRUE(wallet().hasWallet());

    answered(state->_restoreFromPhrase(), *state, QStringLiteral(" remove "));
    EXPECT_FALSE(wallet().hasWallet());
    EXPECT_TRUE(state->restoring());
    EXPECT_EQ(state->view(), QStringLiteral("noWallet"));
}

TEST_F(WalletPanelState_, ImportAKey)
{
    startPanel();
    openWallet();
    const QString key = QString::fromLatin1(test::AnvilPeer::devAccounts()[1].privateKeyHex);

    // Cancelled or empty: nothing.
    answered(state->_importeerSleutel(), *state, key, false);
    answered(state->_importeerSleutel(), *state, QStringLiteral("   "));
    EXPECT_EQ(wallet().ingevoerd().size(), 0u);
    EXPECT_EQ(state->status(), QStringLiteral("wallet restored"));

    answered(state->_importeerSleutel(), *state, key.left(63));
    EXPECT_EQ(state->status(), QStringLiteral("a private key is 64 characters of hex — this is not one"));
    const int before = wallet().current()->index();

    answered(state->_importeerSleutel(), *state, QStringLiteral("0x") + key.toUpper());
    ASSERT_EQ(wallet().ingevoerd().size(), 1u);
    EXPECT_LT(wallet().current()->index(), 0);
    EXPECT_EQ(state->status(), wallet().current()->shortAddress()
                                   + QStringLiteral(" is here — it is NOT in your recovery phrase, so keep that key somewhere safe yourself"));
    EXPECT_NE(wallet().current()->index(), before);

    answered(state->_importeerSleutel(), *state, key);
    EXPECT_EQ(state->status(), QStringLiteral("this account is already here"));

    // An imported key has no seed-derived address: none on Bitcoin and Solana.
    for (const QString id : {QStringLiteral("bitcoin"), QStringLiteral("solana")}) {
        await(chainsOf().kies(id));
        EXPECT_EQ(state->_adresVoor(chainsOf().current()), std::nullopt);
        await(state->_refresh());
        EXPECT_TRUE(state->balance().isEmpty());
        EXPECT_EQ(state->balanceError(),
                  QStringLiteral("an imported key has no address on this chain — it is not derived from your phrase"));
    }
}

TEST_F(WalletPanelState_, RefreshReadsEachChainKind)
{
    startPanel();
    openWallet();
    auto &node = peers->node;

    // Own chain: 4 decimals, cut as the market and every other chain cut them, never rounded up
    // to more than is held.
    node.setResult("eth_getBalance", hexWei(BigInt("99999999500000000000")));
    await(state->_refresh());
    EXPECT_EQ(state->balance(), QStringLiteral("99.9999"));
    EXPECT_EQ(state->hoofdSaldo(), QStringLiteral("99.9999"));
    node.setResult("eth_getBalance", hexWei(BigInt(60000000000000LL)));
    await(state->_refresh());
    EXPECT_EQ(state->balance(), QStringLiteral("0.0000"));
    EXPECT_EQ(state->symbolLine(), QStringLiteral("QUEN"));
    // The address line is the "qmk1" form, whole when copied.
    EXPECT_TRUE(state->ketenAdresLeesbaar().startsWith(QStringLiteral("qmk1")));
    EXPECT_EQ(state->shortReadableAddress(), WalletPanelState::kortAdres(state->ketenAdresLeesbaar()));
    state->copyAddress();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), state->ketenAdresLeesbaar());
    EXPECT_EQ(state->status(), QStringLiteral("address copied"));
    node.setResult("eth_getBalance", std::nullopt);

    // An EVM chain: 0.00009 of its coin shows the first 4 decimals, cut.
    await(chainsOf().voegToe(31337, QStringLiteral("Anvil"), peers->evm.url(), QStringLiteral("ETH")));
    await(state->_pickChain(QStringLiteral("eigen-31337")));
    const QString evmAddress = *state->_adresVoor(chainsOf().current());
    peers->evm.rpc("anvil_setBalance", {evmAddress.toStdString(), hexWei(BigInt(90000000000000LL))});
    await(state->_refresh());
    EXPECT_EQ(state->balance(), QStringLiteral("0.0000"));
    EXPECT_EQ(state->ketenAdresLeesbaar(), toEvmDisplayAddress(evmAddress));
    EXPECT_TRUE(evmAddress.startsWith(QStringLiteral("0x")));

    // Bitcoin over esplora: 8 decimals, all shown.
    await(state->_pickChain(QStringLiteral("bitcoin")));
    const QString btc = *state->_adresVoor(chainsOf().current());
    EXPECT_TRUE(btc.startsWith(QStringLiteral("bc1q")));
    peers->esplora.on("GET", QStringLiteral("/api/address/") + btc,
                      R"({"chain_stats":{"funded_txo_sum":150000,"spent_txo_sum":40000},"mempool_stats":{}})");
    await(state->_refresh());
    EXPECT_EQ(state->balance(), QStringLiteral("0.00110000"));

    // Dogecoin over BlockCypher.
    await(state->_pickChain(QStringLiteral("dogecoin")));
    const QString doge = *state->_adresVoor(chainsOf().current());
    EXPECT_TRUE(doge.startsWith(QLatin1Char('D')));
    peers->blockcypher.on("GET", QStringLiteral("/v1/doge/main/addrs/") + doge + QStringLiteral("/balance"),
                          R"({"balance":123456789})");
    await(state->_refresh());
    EXPECT_EQ(state->balance(), QStringLiteral("1.23456789"));

    // Solana: 6 of 9 decimals shown; a mint without metadata is named so and asked for once.
    const QString mint = QStringLiteral("9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin");
    peers->solana.onResult("getBalance", {{"context", {{"slot", 1}}}, {"value", 2039280}});
    peers->solana.holdsToken(mint, "1500000", 6);
    await(state->_pickChain(QStringLiteral("solana")));
    EXPECT_EQ(state->balance(), QStringLiteral("0.002039"));
    ASSERT_TRUE(waitFor([&] { return state->splTokens().size() == 1; }));
    EXPECT_EQ(state->splTokens()[0].name, QStringLiteral("no name on chain"));
    EXPECT_EQ(state->splTokens()[0].symbol, QStringLiteral("9xQeWvG81…sVFin"));
    EXPECT_EQ(state->_saldoVan(state->splTokens()[0]), BigInt(1500000));
    EXPECT_EQ(state->_tokensNu().size(), 1u);
    const auto metadataAsks = peers->solana.asked("getAccountInfo").size();
    EXPECT_EQ(metadataAsks, 1u);
    await(state->_refresh());
    settle(500);
    EXPECT_EQ(peers->solana.asked("getAccountInfo").size(), metadataAsks);

    // Another chain leaves no Solana holdings behind; neither does a lock.
    await(state->_pickChain(QStringLiteral("bitcoin")));
    EXPECT_TRUE(state->splTokens().empty());
    EXPECT_TRUE(state->tokenBalances().empty());
}

TEST_F(WalletPanelState_, LockedRefreshAsksNoChain)
{
    startPanel();
    openWallet();
    await(state->_pickChain(QStringLiteral("solana")));
    settle(300);
    wallet().lock();
    settle(300);
    peers->node.clearRequests();
    const auto solanaBefore = peers->solana.server.requests().size();
    const auto esploraBefore = peers->esplora.server.requests().size();
    for (const QString id : {QStringLiteral("quenmark"), QStringLiteral("bitcoin"), QStringLiteral("solana")}) {
        await(chainsOf().kies(id));
        await(state->_refresh());
        EXPECT_TRUE(state->balance().isEmpty());
    }
    settle(300);
    EXPECT_EQ(peers->node.count("eth_getBalance"), 0);
    EXPECT_EQ(peers->solana.server.requests().size(), solanaBefore);
    EXPECT_EQ(peers->esplora.server.requests().size(), esploraBefore);
    EXPECT_TRUE(state->splTokens().empty());
}

TEST_F(WalletPanelState_, OnlyTheNewestRefreshWrites)
{
    startPanel();
    openWallet();
    // The first read is slow and would say 5 (the node keeps its answer back); the second is quick
    // and says 1.
    peers->node.inject("eth_getBalance", OwnChainStub::Fault::held());
    peers->node.setResult("eth_getBalance", hexWei(BigInt("5000000000000000000")));
    const int reads = peers->node.count("eth_getBalance");
    auto slow = state->_refresh();
    ASSERT_TRUE(waitFor([&] { return peers->node.count("eth_getBalance") > reads; }));
    peers->node.setResult("eth_getBalance", hexWei(BigInt("1000000000000000000")));
    await(state->_refresh());
    EXPECT_EQ(state->balance(), QStringLiteral("1.0000"));
    peers->node.releaseHeld();
    await(std::move(slow));
    EXPECT_EQ(state->balance(), QStringLiteral("1.0000"));
    peers->node.setResult("eth_getBalance", std::nullopt);
}

// The developer check of an account that is no longer the current one writes nothing: its answer
// says nothing of the account now shown.
TEST_F(WalletPanelState_, ADeveloperAnswerForThePreviousAccountIsDropped)
{
    // Nobody is a developer, until the one answer below.
    peers->server.set("/app/dev", test::TestAnswer::json(R"({"dev":false})"));
    startPanel();
    openWallet();
    await(wallet().addAccount());
    wallet().select(0);
    ASSERT_TRUE(waitFor([&] { return WalletPanelState::lopend() == 0; }));
    ASSERT_EQ(state->devName(), QString());
    peers->server.set("/app/dev",
                      test::TestAnswer::json(test::RestTestServer::defaultDocuments().value("/app/dev")));
    const QString first = *wallet().address();
    const auto checks = [&] {
        int n = 0;
        for (const auto &r : peers->server.requests())
            n += r.path == "/app/dev" ? 1 : 0;
        return n;
    };
    const int before = checks();
    // The first account is a developer; the one shown when the answer comes is not.
    QCoro::Task<> asked = state->_checkDev(first, true);
    wallet().select(1);
    ASSERT_TRUE(waitFor([&] { return checks() > before; }));
    peers->server.set("/app/dev", test::TestAnswer::json(R"({"dev":false})"));
    await(std::move(asked));
    EXPECT_EQ(state->devName(), QString());
    ASSERT_TRUE(waitFor([&] { return WalletPanelState::lopend() == 0; }));
    EXPECT_EQ(state->devName(), QString());
    peers->server.set("/app/dev",
                      test::TestAnswer::json(test::RestTestServer::defaultDocuments().value("/app/dev")));
}

// After another wallet is put back, the collectibles of the wallet before (and their error) are gone.
TEST_F(WalletPanelState_, AnotherWalletForgetsTheCollectiblesBefore)
{
    startPanel();
    openWallet();
    peers->node.inject("eth_getLogs", OwnChainStub::Fault::rpcError(-32000, "logs are gone"));
    state->scanNfts();
    NftBook &nfts = nftsOf(*root);
    ASSERT_TRUE(waitFor([&] { return !nfts.busy() && nfts.error(); }));
    EXPECT_EQ(nfts.owner(), wallet().address());

    const QString other = QStringLiteral(
        "legal winner thank year wave sausage worth useful legal winner thank yellow");
    await(wallet().forget());
    state->setPhrase(other);
    state->setPassword(kPassword);
    await(state->_restoreWallet());
    ASSERT_EQ(state->view(), QStringLiteral("open"));
    EXPECT_FALSE(nfts.error());
    EXPECT_TRUE(nfts.items().empty());
    EXPECT_EQ(nfts.owner(), std::nullopt);
}

TEST_F(WalletPanelState_, TabRow)
{
    const struct {
        bool onion, own, dev;
        QStringList tabs;
    } cases[] = {
        {false, true, false, {"ASSETS", "ACTIVITY", "SEND", "RECEIVE", "SAFETY"}},
        {true, true, false, {"ASSETS", "ACTIVITY", "SEND", "RECEIVE", "PRIVATE", "SAFETY"}},
        {true, true, true, {"ASSETS", "ACTIVITY", "SEND", "RECEIVE", "PRIVATE", "SAFETY", "DEV"}},
        {false, true, true, {"ASSETS", "ACTIVITY", "SEND", "RECEIVE", "SAFETY", "DEV"}},
        {true, false, true, {"ASSETS", "ACTIVITY", "SEND", "RECEIVE", "SAFETY"}},
        {false, false, false, {"ASSETS", "ACTIVITY", "SEND", "RECEIVE", "SAFETY"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tabs.join(QLatin1Char(',')).toStdString());
        EXPECT_EQ(WalletPanelState::tabsFor(c.onion, c.own, c.dev), c.tabs);
        EXPECT_EQ(WalletPanelState::tabIconsFor(c.onion, c.own, c.dev).size(), c.tabs.size());
    }

    // A tab is kept by its label while PRIVATE goes: DEV moves from 6 to 5; PRIVATE itself gone
    // shows ASSETS.
    startPanel();
    openWallet();
    ASSERT_TRUE(waitFor([&] { return state->devName() == QStringLiteral("ada"); }));
    const struct {
        int picked;
        QString label;
        int after;
        QString shown;
    } kept[] = {
        {6, QStringLiteral("DEV"), 5, QStringLiteral("DEV")},
        {4, QStringLiteral("PRIVATE"), 0, QStringLiteral("ASSETS")},
    };
    for (const auto &k : kept) {
        ApiService::viaOnion = true;
        state->selectTab(k.picked);
        EXPECT_EQ(state->bodyLabel(), k.label);
        ApiService::viaOnion = false;
        EXPECT_EQ(state->tab(), k.after);
        EXPECT_EQ(state->bodyLabel(), k.shown);
    }
    EXPECT_EQ(state->tabsNu().size(), 6);
    state->selectTab(0);

    // ACTIVITY reloads the list each time (once the opening's own loads have all arrived: the
    // refresh and the tab row's changes above may each start one).
    ASSERT_TRUE(waitFor([&] { return peers->node.count("qm_history") >= 1; }));
    for (int seen = -1; seen != peers->node.count("qm_history");) {
        seen = peers->node.count("qm_history");
        settle(300);
    }
    peers->node.clearRequests();
    state->selectTab(1);
    state->selectTab(0);
    state->selectTab(1);
    settle(500);
    EXPECT_EQ(peers->node.count("qm_history"), 2);
}

TEST_F(WalletPanelState_, HeaderWithThePool)
{
    startPanel();
    openWallet();
    peers->node.setResult("eth_getBalance", hexWei(BigInt("2500000000000000000")));
    await(state->_refresh());
    peers->node.setResult("eth_getBalance", std::nullopt);
    ApiService::viaOnion = true;

    // Nothing in the pool yet.
    EXPECT_FALSE(state->privaatSaldo());
    EXPECT_TRUE(state->potNogLeeg());
    EXPECT_EQ(state->hoofdSaldo(), QStringLiteral("2.5000"));

    OwnedNote note(1500000, SecretBytes(Bytes(32, 7)), Bytes(32, 9), 1);
    poolOf(*root).onthoud(std::move(note));
    EXPECT_TRUE(state->privaatSaldo());
    EXPECT_EQ(state->hoofdSaldo(), QStringLiteral("1.5"));
    EXPECT_EQ(state->symbolLine(), QStringLiteral("QUEN · PRIVATE"));
    EXPECT_EQ(state->openLine(), QStringLiteral("2.5000 QUEN in the open"));

    ApiService::viaOnion = false;
    EXPECT_EQ(state->hoofdSaldo(), QStringLiteral("2.5000"));
    EXPECT_EQ(state->symbolLine(), QStringLiteral("QUEN"));
    EXPECT_TRUE(state->openLine().isEmpty());

    EXPECT_EQ(WalletPanelState::kortAdres(QStringLiteral("0x1f9090aae28b8a3dceadf281b0f12828e676c326")),
              QStringLiteral("0x1f9090aae2…76c326"));
    EXPECT_EQ(WalletPanelState::kortAdres(QStringLiteral("1234567890123456789012")),
              QStringLiteral("1234567890123456789012"));

    // A failed read: no balance, the reason in red, copied on a tap. The fault is meant for the
    // refresh, so the self-payment walk of the unlock (which reads balances too) ends first.
    ASSERT_TRUE(waitFor([&] { return !stealthOf(*root).busy(); }));
    peers->node.inject("eth_getBalance", OwnChainStub::Fault::rpcError(-32000, "node says no"));
    await(state->_refresh());
    EXPECT_TRUE(state->balance().isEmpty());
    EXPECT_EQ(state->balanceError(), QStringLiteral("node says no"));
    EXPECT_EQ(state->hoofdSaldo(), QStringLiteral("—"));
    state->copyReason();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("node says no"));
    EXPECT_EQ(state->status(), QStringLiteral("reason copied"));
}

TEST_F(WalletPanelState_, TorGuardGoesBackToTheOwnChain)
{
    startPanel();
    openWallet();
    await(chainsOf().voegToe(31337, QStringLiteral("Anvil"), peers->evm.url(), QStringLiteral("ETH")));
    await(state->_pickChain(QStringLiteral("eigen-31337")));
    state->selectTab(2);
    ApiService::viaOnion = true;
    state->guardChain();
    ASSERT_TRUE(waitFor([&] { return chainsOf().opQuenmark(); }));
    ASSERT_TRUE(waitFor([&] { return !state->status().isEmpty(); }));
    EXPECT_EQ(state->status(),
              QStringLiteral("Anvil cannot be reached through Tor, so this went back to Quen Mark. It returns when Orbot goes off."));
    // A Tor-capable chain stays.
    ApiService::viaOnion = false;
}

TEST_F(WalletPanelState_, TorPreparation)
{
    GeenDpapi dpapi;
    Dpapi::Override noProtection(dpapi);
    // Independent of the program's private keyring (the device-pass tests), which would take the pass.
    GeenSleutelbos keyring;
    Sleutelbos::Override noKeyring(keyring);
    startPanel();
    openWallet();
    const QString onion = QStringLiteral("abcdefghijklmnopqrstuvwxyz234567abcdefghijklmnopqrstuvwx.onion");
    const QString address = *wallet().address();

    // Runs on an empty address and pass.
    await(state->_bereidTorVoor(address));
    EXPECT_EQ(ApiService::onionAdres, onion);
    EXPECT_EQ(ApiService::ketenPas.toQString(), QStringLiteral("device-pass-1"));
    EXPECT_EQ(prefs.getString(WalletPanelState::kOnionKey), onion);
    // The pass never sits in the preferences in the clear.
    const QString stored = prefs.getString(WalletPanelState::kPassKey).value_or(QString());
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_FALSE(stored.contains(QStringLiteral("device-pass-1")));
    for (const QString &key : prefs.keys()) {
        const auto value = prefs.read(key);
        if (value && std::holds_alternative<QString>(*value))
            EXPECT_FALSE(std::get<QString>(*value).contains(QStringLiteral("device-pass-1"))) << key.toStdString();
    }

    // Nothing missing: no request.
    const auto asked = peers->server.requests().size();
    await(state->_bereidTorVoor(address));
    EXPECT_EQ(peers->server.requests().size(), asked);

    // The node refused the pass: asked again, in any case of the word.
    for (const QString refusal : {QStringLiteral("HTTP 401"), QStringLiteral("Unauthorized by node")}) {
        ApiService::onionFout = refusal;
        peers->server.set("/chain/pass", test::TestAnswer::json(R"({"pas":"device-pass-2"})"));
        await(state->_bereidTorVoor(address));
        EXPECT_EQ(ApiService::ketenPas.toQString(), QStringLiteral("device-pass-2"));
        EXPECT_TRUE(ApiService::onionFout.isEmpty());
        peers->server.set("/chain/pass", test::TestAnswer::json(R"({"pas":"device-pass-1"})"));
    }

    // A malformed onion address stores nothing and is no error.
    ApiService::onionAdres.clear();
    prefs.remove(WalletPanelState::kOnionKey);
    peers->server.set("/chain/onion", test::TestAnswer::json(R"({"onion":"short.onion"})"));
    await(state->_bereidTorVoor(address));
    EXPECT_TRUE(ApiService::onionAdres.isEmpty());
    EXPECT_FALSE(prefs.contains(WalletPanelState::kOnionKey));
    EXPECT_TRUE(WalletPanelState::torSetupError.isEmpty());
    peers->server.set("/chain/onion", test::TestAnswer::json(("{\"onion\":\"" + onion + "\"}").toUtf8()));

    // A failure is the reason.
    peers->server.set("/chain/onion", test::TestAnswer::drop());
    await(state->_bereidTorVoor(address));
    EXPECT_FALSE(WalletPanelState::torSetupError.isEmpty());
    peers->server.set("/chain/onion", test::TestAnswer::json(("{\"onion\":\"" + onion + "\"}").toUtf8()));
    WalletPanelState::torSetupError.clear();
}

TEST_F(WalletPanelState_, StoredRouteSettingsAtStart)
{
    GeenDpapi dpapi;
    Dpapi::Override noProtection(dpapi);
    // Independent of the program's private keyring (the device-pass tests), which would take the pass.
    GeenSleutelbos keyring;
    Sleutelbos::Override noKeyring(keyring);
    // A pass found in the clear is taken; with no keyring and a locked wallet it cannot be stored
    // protected yet, so it stays where it is rather than being lost with this run.
    prefs.setString(WalletPanelState::kOnionKey, QStringLiteral("x.onion"));
    prefs.setString(WalletPanelState::kPassKey, QStringLiteral("old-plain-pass"));
    prefs.setBool(WalletPanelState::kTorOnlyKey, true);
    startPanel();
    EXPECT_EQ(ApiService::onionAdres, QStringLiteral("x.onion"));
    EXPECT_EQ(ApiService::ketenPas.toQString(), QStringLiteral("old-plain-pass"));
    EXPECT_TRUE(ApiService::torAlleen);
    EXPECT_EQ(prefs.getString(WalletPanelState::kPassKey), QStringLiteral("old-plain-pass"));
    // SAFETY says where the pass lives: sealed under the phrase, here.
    EXPECT_EQ(state->passPlace(), QStringLiteral("seed"));

    // Once the wallet opens, the pass is stored sealed under the seed and reads back with it.
    openWallet();
    ASSERT_TRUE(waitFor([&] { return prefs.getString(WalletPanelState::kPassKey) != QStringLiteral("old-plain-pass"); }));
    const QString sealed = prefs.getString(WalletPanelState::kPassKey).value_or(QString());
    ASSERT_FALSE(sealed.isEmpty());
    EXPECT_FALSE(sealed.contains(QStringLiteral("old-plain-pass")));
    ApiService::ketenPas = SecretString();
    state.reset();
    state = std::make_unique<WalletPanelState>();
    // Locked: no pass yet.
    wallet().lock();
    startPanel();
    EXPECT_TRUE(ApiService::ketenPas.empty());
    state->setPassword(kPassword);
    await(state->_unlock());
    ASSERT_TRUE(waitFor([] { return !ApiService::ketenPas.empty(); }));
    EXPECT_EQ(ApiService::ketenPas.toQString(), QStringLiteral("old-plain-pass"));

    // Without the key the switch goes off.
    prefs.remove(WalletPanelState::kTorOnlyKey);
    state.reset();
    state = std::make_unique<WalletPanelState>();
    startPanel();
    EXPECT_FALSE(ApiService::torAlleen);
}

TEST_F(WalletPanelState_, PromptsAndTheirActions)
{
    startPanel();
    openWallet();

    // Naming an address; an empty name removes it.
    const QString address = QStringLiteral("0x1f9090aae28b8a3dceadf281b0f12828e676c326");
    answered(state->_askLabel(address), *state, QStringLiteral("  shop  "));
    EXPECT_EQ(bookOf().nameFor(address), QStringLiteral("shop"));
    auto opened = state->_askLabel(address);
    ASSERT_TRUE(waitFor([&] { return state->promptOpen(); }));
    EXPECT_EQ(state->promptTitle(), QStringLiteral("Name this address"));
    EXPECT_EQ(state->dialogText(), QStringLiteral("shop"));
    EXPECT_EQ(state->promptHint(), QStringLiteral("name"));
    state->setDialogText(QString());
    state->answerPrompt(true);
    await(std::move(opened));
    EXPECT_EQ(bookOf().nameFor(address), std::nullopt);

    // Renaming.
    answered(state->_askName(0), *state, QStringLiteral("Daily"));
    EXPECT_EQ(wallet().current()->name(), QStringLiteral("Daily"));
    answered(state->_askName(0), *state, QStringLiteral("ignored"), false);
    EXPECT_EQ(wallet().current()->name(), QStringLiteral("Daily"));

    // Archiving the only visible account.
    await(state->_bergAccountOp(0));
    EXPECT_EQ(state->status(), QStringLiteral("the last visible account cannot be archived"));

    // Removing an imported account needs the typed word.
    const QString key = QString::fromLatin1(test::AnvilPeer::devAccounts()[2].privateKeyHex);
    answered(state->_importeerSleutel(), *state, key);
    const int imported = wallet().current()->index();
    answered(state->_vergeetIngevoerdAccount(imported), *state, QStringLiteral("removex"));
    EXPECT_EQ(wallet().ingevoerd().size(), 1u);
    const QString shortAddress = wallet().current()->shortAddress();
    auto removing = state->_vergeetIngevoerdAccount(imported);
    ASSERT_TRUE(waitFor([&] { return state->promptOpen(); }));
    EXPECT_EQ(state->promptTitle(), QStringLiteral("Remove ") + wallet().current()->name() + QStringLiteral("?"));
    EXPECT_EQ(state->promptHint(), QStringLiteral("REMOVE"));
    state->setDialogText(QStringLiteral("remove "));
    state->answerPrompt(true);
    await(std::move(removing));
    EXPECT_EQ(wallet().ingevoerd().size(), 0u);
    EXPECT_EQ(state->status(), shortAddress + QStringLiteral(" is gone from this device"));
    // A derived account is never removed here.
    await(state->_vergeetIngevoerdAccount(0));
    EXPECT_FALSE(state->promptOpen());

    // Adding a chain: four prompts; "abc" is sent on as 0.
    auto adding = state->_voegKetenToe();
    for (const QString answer : {QStringLiteral("Test chain"), QStringLiteral("abc"), QStringLiteral("TST"),
                                 QStringLiteral("https://rpc.example")}) {
        ASSERT_TRUE(waitFor([&] { return state->promptOpen(); }));
        state->setDialogText(answer);
        state->answerPrompt(true);
    }
    await(std::move(adding));
    EXPECT_EQ(state->status(), QStringLiteral("a chain id is a positive number"));

    auto adding2 = state->_voegKetenToe();
    // Every field starts empty; the examples are placeholders.
    const QStringList hints{QStringLiteral("name"), QStringLiteral("a number"), QStringLiteral("ETH"),
                            QStringLiteral("https://…")};
    const QStringList answers{QStringLiteral("Test chain"), QStringLiteral("4242"), QStringLiteral("TST"),
                              peers->evm.url()};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(waitFor([&] { return state->promptOpen(); }));
        EXPECT_EQ(state->dialogText(), QString());
        EXPECT_EQ(state->promptHint(), hints[i]);
        state->setDialogText(answers[i]);
        state->answerPrompt(true);
    }
    await(std::move(adding2));
    EXPECT_EQ(state->status(), QStringLiteral("chain added"));

    // A blank name ends it at once.
    answered(state->_voegKetenToe(), *state, QStringLiteral("  "));
    EXPECT_FALSE(state->promptOpen());

    // The install link: the server's URL, its QR, and COPY puts exactly it.
    auto linking = state->_maakInstallatielink();
    ASSERT_TRUE(waitFor([&] { return state->promptOpen(); }));
    EXPECT_EQ(state->promptTitle(), QStringLiteral("Who is it for?"));
    EXPECT_EQ(state->promptExplanation(), QStringLiteral("Just a label, so you can see later which link went where."));
    state->setDialogText(QStringLiteral("Sanne's phone"));
    state->answerPrompt(true);
    await(std::move(linking));
    ASSERT_TRUE(state->linkOpen());
    EXPECT_EQ(state->linkUrl(), QStringLiteral("https://127.0.0.1/install?t=abc"));
    EXPECT_TRUE(state->linkQr().startsWith(QStringLiteral("data:image/png;base64,")));
    EXPECT_FALSE(state->busy());
    const auto request = peers->server.last("/app/link");
    ASSERT_TRUE(request);
    const auto body = nlohmann::json::parse(request->body.toStdString());
    EXPECT_EQ(body["voor"], "Sanne's phone");
    state->copyLink();
    EXPECT_FALSE(state->linkOpen());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://127.0.0.1/install?t=abc"));

    // A server without a link: the fixed text, busy off.
    peers->server.set("POST /app/link", test::TestAnswer::json(R"({"ok":true})"));
    answered(state->_maakInstallatielink(), *state, QStringLiteral("laptop"));
    EXPECT_EQ(state->status(), QStringLiteral("de server gaf geen link terug"));
    EXPECT_FALSE(state->busy());
    peers->server.set("POST /app/link", test::TestAnswer::json(R"({"url":"https://127.0.0.1/install?t=abc"})"));
}

// A panel that goes with a prompt open answers it as cancelled: the step that asked ends at once
// (its frame freed) through its own guards, a DEV tab's step on the panel's prompt too. Nothing
// is stored and nothing is sent.
TEST_F(WalletPanelState_, APanelGoneWithAPromptOpenEndsTheStepThatAsked)
{
    startPanel();
    openWallet();
    const std::size_t accounts = wallet().accounts().size();
    const QString ada = QStringLiteral("0x1f9090aae28b8a3dceadf281b0f12828e676c326");
    DevTabState tab;
    const struct {
        const char *what;
        std::function<QCoro::Task<>()> step;
    } cases[] = {
        {"text prompt", [&] { return state->_voegKetenToe(); }},
        {"private-key prompt", [&] { return state->_importeerSleutel(); }},
        {"DEV tab's prompt", [&] { return tab._hernoem(Json{{"naam", "ada"}, {"adres", ada.toStdString()}}); }},
    };
    for (const auto &c : cases) {
        state = std::make_unique<WalletPanelState>();
        startPanel();
        // The new panel's own start (its refresh asks for the developer status) ends first.
        ASSERT_TRUE(waitFor([] { return WalletPanelState::lopend() == 0; })) << c.what;
        tab.setPanel(state.get());
        const auto devRequests = [&] {
            const auto &all = peers->server.requests();
            return std::count_if(all.begin(), all.end(), [](const auto &r) { return r.path.contains("/app/dev"); });
        };
        const auto requests = devRequests();
        QCoro::Task<> asking = c.step();
        ASSERT_TRUE(waitFor([&] { return state->promptOpen(); })) << c.what;
        if (state->promptSecret())
            state->setSecretField(QString::fromLatin1(test::AnvilPeer::devAccounts()[2].privateKeyHex));
        else
            state->setDialogText(QStringLiteral("typed"));
        state.reset();
        EXPECT_TRUE(asking.isReady()) << c.what;
        settle();
        EXPECT_EQ(devRequests(), requests) << c.what;
    }
    EXPECT_EQ(wallet().accounts().size(), accounts);
}

} // namespace
} // namespace qm

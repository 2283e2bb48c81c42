// The private pool end to end against the own-chain stub with the pool address behind it: deposit,
// a private payment found by the receiver's scan through its memo, withdrawal, spent notes, notes
// that survive a restart, and the refusals that happen before anything is sent.

#include "wallet/pool_actions.h"
#include "wallet/pool_book.h"
#include "wallet/pool_ffi.h"

#include "chat_fixtures.h"
#include "config/config.h"
#include "net/onion.h"
#include "platform/preferences.h"
#include "services/api_service.h"

#include "await.h"
#include "file_bytes.h"
#include "own_chain_settings.h"
#include "own_chain_stub.h"
#include "pool_chain.h"
#include "stuck_folder.h"
#include "wait.h"

#include <QLockFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

const BigInt kGasPrice("1000000000"); // 1 gwei: a withdrawal's fee is a few hundred units

class PoolPeers : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        OwnChainStub::Options options;
        options.anvilChainId = std::nullopt;
        node = new OwnChainStub(options);
    }
    static void TearDownTestSuite()
    {
        delete node;
        node = nullptr;
    }

    PoolPeers()
    {
        node->reset();
        node->setUpstream(chain->url());
        chain->attach(node);
        const QString keyFile = keyDir.filePath(QStringLiteral("network.key"));
        writeStubNodeKey(keyFile);
        ApiService::resetProcessState();
        Config c = stubNodeSettings(*node, keyFile);
        c.healthPort = node->port();
        c.evmdPublicUrl = QStringLiteral("http://127.0.0.1:9/");
        c.poolLibrary = QStringLiteral(QM_POOL_LIB);
        config.emplace(c);
        PoolNative::_vergeet();
        PoolBook::committer = [](std::int64_t value, ByteView blinding) -> std::optional<Bytes> {
            PoolNative *lib = PoolNative::instance();
            if (!lib)
                return std::nullopt;
            return lib->commit(value, blinding);
        };
    }
    ~PoolPeers() override
    {
        PoolBook::committer = nullptr;
        ApiService::resetProcessState();
    }

    // A deposit of 1 QUEN by the user, unlocked in `book` as kPhraseA, that the book then forgets:
    // only a scan can find it again.
    PoolDeposit forgottenDeposit(PoolBook &book)
    {
        book.ontgrendel(seedOf(kPhraseA));
        PoolActions actions(api, book, 79791, 0, qm::test::alice().id());
        PoolDeposit deposit = await(actions.deposit(WalletKey::generate(), 1'000'000, Route::ordinary));
        book.vergeet(deposit.biljet.commitment);
        return deposit;
    }

    static inline OwnChainStub *node = nullptr;
    // A fresh pool for every test, so that no test finds another's notes.
    PoolChain pool;
    PoolChain *chain = &pool;

    QTemporaryDir keyDir;
    MemoryPreferences prefs;
    Preferences::Override prefsOverride{prefs};
    std::optional<Config::Override> config;
    ApiService api{QStringLiteral("127.0.0.1")};
};

// One request of the method answers `result`.
OwnChainStub::Fault answering(nlohmann::json result)
{
    OwnChainStub::Fault fault;
    fault.result = std::move(result);
    return fault;
}

template <typename T>
QString failure(QCoro::Task<T> &&task)
{
    try {
        await(std::move(task));
    } catch (const std::exception &e) {
        return displayText(e);
    }
    ADD_FAILURE() << "the step did not fail";
    return {};
}

} // namespace

TEST_F(PoolPeers, DepositPaymentAndWithdrawalEndToEnd)
{
    chain->setGasPrice(kGasPrice);
    PoolBook aliceBook(api), bobBook(api);
    aliceBook.ontgrendel(seedOf(kPhraseA));
    bobBook.ontgrendel(seedOf(kPhraseB));
    PoolActions alice(api, aliceBook, 79791, kGasPrice, qm::test::alice().id());

    // Deposit 1.5 coins: one note, in the book (pending) before it is sent.
    const WalletKey depositor = WalletKey::generate();
    const PoolDeposit deposit = await(alice.deposit(depositor, 1'500'000, Route::ordinary));
    EXPECT_EQ(deposit.biljet.value, 1'500'000);
    EXPECT_EQ(deposit.biljet.block, 0);
    ASSERT_EQ(chain->txs().size(), 1u);
    EXPECT_TRUE(chain->txs()[0].ok) << chain->txs()[0].why;
    EXPECT_EQ(chain->txs()[0].value, BigInt("1500000000000000000"));
    EXPECT_EQ(deposit.hash, chain->txs()[0].hash);
    EXPECT_TRUE(chain->held(deposit.biljet.commitment));
    ASSERT_EQ(aliceBook.notes().size(), 1u);
    EXPECT_EQ(aliceBook.notes()[0].pending, deposit.hash);
    EXPECT_EQ(aliceBook.total(), 0);
    EXPECT_EQ(aliceBook.pendingTotal(), 1'500'000);

    // The scan settles it (its receipt), and finds its memo without taking it twice.
    await(aliceBook.scan(qm::test::alice(), Route::ordinary));
    ASSERT_FALSE(aliceBook.error()) << aliceBook.error()->toStdString();
    ASSERT_EQ(aliceBook.notes().size(), 1u);
    EXPECT_TRUE(aliceBook.notes()[0].pending.isEmpty());
    EXPECT_EQ(aliceBook.total(), 1'500'000);
    EXPECT_EQ(aliceBook.scannedTo(), chain->height());

    // A private payment of 1 coin to Bob, the change to Alice, as the wallet screens build it.
    PoolNative &lib = *PoolNative::instance();
    const OwnedNote spent = aliceBook.notes()[0];
    const SecretBytes toBob = lib.newBlinding();
    const SecretBytes changeBlinding = lib.balancingBlinding({spent.blinding}, {toBob});
    const auto paymentFor = [&](std::int64_t fee) {
        const Bytes body = lib.buildTransfer(fee, {spent.blinding}, {spent.value}, {toBob, changeBlinding},
                                             {1'000'000, spent.value - 1'000'000 - fee});
        const Bytes memoBob = sealNote(qm::test::bob().metaAddress(), PoolNote(1'000'000, toBob)).bytes;
        const Bytes memoAlice =
            sealNote(qm::test::alice().metaAddress(), PoolNote(spent.value - 1'000'000 - fee, changeBlinding)).bytes;
        return PoolActions::poolPayment(body, fee, {memoBob, memoAlice});
    };
    const std::int64_t fee = PoolActions::potFeeVoor(paymentFor(0), kGasPrice) + 1;
    const Bytes payment = paymentFor(fee);
    ASSERT_LE(PoolActions::potFeeVoor(payment, kGasPrice), fee);
    await(alice.verstuur(payment, fee, Route::ordinary));
    ASSERT_TRUE(chain->txs().back().ok) << chain->txs().back().why;

    await(bobBook.scan(qm::test::bob(), Route::ordinary));
    ASSERT_FALSE(bobBook.error());
    ASSERT_EQ(bobBook.notes().size(), 1u);
    EXPECT_EQ(bobBook.notes()[0].value, 1'000'000);
    EXPECT_EQ(bobBook.notes()[0].block, chain->txs().back().block);

    await(aliceBook.scan(qm::test::alice(), Route::ordinary));
    ASSERT_FALSE(aliceBook.error());
    ASSERT_EQ(aliceBook.notes().size(), 1u); // the spent deposit note is gone, the change is there
    EXPECT_NE(aliceBook.notes()[0].commitment, spent.commitment);
    EXPECT_EQ(aliceBook.total(), 500'000 - fee);

    // Bob cannot pay the fee of taking out his whole note.
    PoolActions bob(api, bobBook, 79791, kGasPrice, qm::test::bob().id());
    const QString payout = QStringLiteral("0x00112233445566778899aabbccddeeff00112233");
    EXPECT_EQ(failure(bob.withdraw(payout, 1'000'000, {}, Route::ordinary)), QStringLiteral("not enough in the pool to cover the fee as well"));
    EXPECT_EQ(failure(bob.withdraw(payout, 10'000'000, {}, Route::ordinary)), QStringLiteral("not enough in the pool"));

    // Alice takes out 0.1 coin; the change comes back to her through its memo.
    const std::size_t before = chain->txs().size();
    await(alice.withdraw(payout, 100'000, {}, Route::ordinary));
    ASSERT_EQ(chain->txs().size(), before + 1);
    ASSERT_TRUE(chain->txs().back().ok) << chain->txs().back().why;
    ASSERT_EQ(chain->paidOut().size(), 1u);
    EXPECT_EQ(chain->paidOut()[0].address, payout.mid(2));
    EXPECT_EQ(chain->paidOut()[0].amount, 100'000u);
    await(aliceBook.scan(qm::test::alice(), Route::ordinary));
    ASSERT_EQ(aliceBook.notes().size(), 1u);
    EXPECT_LT(aliceBook.total(), 400'000 - fee);
    EXPECT_GT(aliceBook.total(), 300'000 - fee);

    // The notes survive a restart of the store.
    PoolBook again(api);
    again.ontgrendel(seedOf(kPhraseA));
    ASSERT_EQ(again.notes().size(), 1u);
    EXPECT_EQ(again.notes()[0].commitment, aliceBook.notes()[0].commitment);
    EXPECT_EQ(again.notes()[0].blinding, aliceBook.notes()[0].blinding);
    EXPECT_EQ(again.scannedTo(), aliceBook.scannedTo());
}

// A note from before the pool counted has no blinding, so its change alone would have none either
// (a note anyone can spend, or no point at all): taking it out takes a private note in beside it.
TEST_F(PoolPeers, APublicNoteGoesOutWithAPrivateNoteBesideIt)
{
    chain->setGasPrice(kGasPrice);
    PoolBook book(api);
    book.ontgrendel(seedOf(kPhraseA));
    PoolActions actions(api, book, 79791, kGasPrice, qm::test::alice().id());
    const Bytes open = chain->plantPublic(1'000'000);
    const OwnedNote publicNote(1'000'000, SecretBytes(Bytes(32, 0)), open, chain->height());
    book.onthoud(publicNote);
    const QString payout = QStringLiteral("0x00112233445566778899aabbccddeeff00112233");
    EXPECT_EQ(failure(actions.withdraw(payout, 1'000'000, {publicNote}, Route::ordinary)),
              QStringLiteral("not enough in the pool to cover the fee as well"));
    EXPECT_TRUE(chain->txs().empty());

    await(actions.deposit(WalletKey::generate(), 100'000, Route::ordinary));
    await(book.scan(qm::test::alice(), Route::ordinary));
    const std::size_t before = chain->txs().size();
    await(actions.withdraw(payout, 1'000'000, {publicNote}, Route::ordinary));
    ASSERT_EQ(chain->txs().size(), before + 1);
    ASSERT_TRUE(chain->txs().back().ok) << chain->txs().back().why;
    EXPECT_FALSE(chain->held(open));
    await(book.scan(qm::test::alice(), Route::ordinary));
    ASSERT_EQ(book.notes().size(), 1u);   // the change: 0.1 less the fee, with a blinding
    EXPECT_LT(book.notes()[0].value, 100'000);
    EXPECT_GT(book.notes()[0].value, 99'000);
    EXPECT_TRUE(book.openbareNotes().empty());
}

TEST_F(PoolPeers, ASecondScanWithNothingNewAsksForNoTransaction)
{
    PoolBook book(api);
    book.ontgrendel(seedOf(kPhraseA));
    PoolActions actions(api, book, 79791, 0, qm::test::alice().id());
    await(actions.deposit(WalletKey::generate(), 1'000'000, Route::ordinary));
    await(book.scan(qm::test::alice(), Route::ordinary));
    node->clearRequests();
    await(book.scan(qm::test::alice(), Route::ordinary));
    EXPECT_EQ(node->count("eth_getTransactionByHash"), 0);
    EXPECT_EQ(book.notes().size(), 1u);
}

TEST_F(PoolPeers, GasPriceZeroMeansNoFee)
{
    PoolBook book(api);
    book.ontgrendel(seedOf(kPhraseA));
    PoolActions actions(api, book, 79791, 0, qm::test::alice().id());
    await(actions.deposit(WalletKey::generate(), 1'000'000, Route::ordinary));
    await(actions.deposit(WalletKey::generate(), 100'000, Route::ordinary));
    await(book.scan(qm::test::alice(), Route::ordinary));
    await(actions.withdraw(QStringLiteral("0x00112233445566778899aabbccddeeff00112233"), 1'000'000, {}, Route::ordinary));
    ASSERT_TRUE(chain->txs().back().ok) << chain->txs().back().why;
    await(book.scan(qm::test::alice(), Route::ordinary));
    // Largest first: the 1-coin note alone covers it, so the change is 0 (no note to hold: it was
    // listed as "0 QUEN") and the 0.1 note stays.
    EXPECT_EQ(book.total(), 100'000);
    ASSERT_EQ(book.notes().size(), 1u);
    EXPECT_EQ(book.notes()[0].value, 100'000);
}

TEST_F(PoolPeers, LargestFirstUntilTheFeeIsCovered)
{
    chain->setGasPrice(kGasPrice);
    PoolBook book(api);
    book.ontgrendel(seedOf(kPhraseA));
    PoolActions actions(api, book, 79791, kGasPrice, qm::test::alice().id());
    const PoolDeposit small = await(actions.deposit(WalletKey::generate(), 100'000, Route::ordinary));
    const PoolDeposit large = await(actions.deposit(WalletKey::generate(), 1'000'000, Route::ordinary));
    await(book.scan(qm::test::alice(), Route::ordinary));
    await(actions.withdraw(QStringLiteral("0x00112233445566778899aabbccddeeff00112233"), 1'000'000, {}, Route::ordinary));
    ASSERT_TRUE(chain->txs().back().ok) << chain->txs().back().why;
    EXPECT_FALSE(chain->held(small.biljet.commitment));
    EXPECT_FALSE(chain->held(large.biljet.commitment));
    await(book.scan(qm::test::alice(), Route::ordinary));
    ASSERT_EQ(book.notes().size(), 1u);
    EXPECT_GT(book.total(), 0);
    EXPECT_LT(book.total(), 100'000);
}

TEST_F(PoolPeers, RefusalsBeforeAnythingIsSent)
{
    PoolBook book(api);
    book.ontgrendel(seedOf(kPhraseA));
    PoolActions actions(api, book, 79791, kGasPrice, qm::test::alice().id());
    node->clearRequests();
    EXPECT_EQ(failure(actions.deposit(WalletKey::generate(), 150'000, Route::ordinary)),
              QStringLiteral("that amount does not split into whole denominations"));
    EXPECT_EQ(failure(actions.withdraw(QStringLiteral("0x00112233445566778899aabbccddeeff00112233"), 2'000'000, {}, Route::torOnly)),
              QStringLiteral("taking out goes one denomination at a time: 0.1, 1, 10, 100 or 1000 QUEN"));
    EXPECT_EQ(failure(actions.withdraw(QStringLiteral("00112233445566778899aabbccddeeff00112233"), 1'000'000, {}, Route::torOnly)),
              QStringLiteral("a withdrawal address is 0x and 40 hex digits"));
    EXPECT_EQ(failure(actions.verstuur(Bytes(10, 1), 1, Route::ordinary)),
              QStringLiteral("the fee does not cover the gas: 1 units cover 1000000000000 wei, and this needs 273160000000000"));
    EXPECT_TRUE(node->requests().empty());

    Config noLibrary = Config::current();
    noLibrary.poolLibrary = keyDir.filePath(QStringLiteral("missing.so"));
    Config::Override missing(noLibrary);
    PoolNative::_vergeet();
    EXPECT_EQ(failure(actions.deposit(WalletKey::generate(), 1'000'000, Route::ordinary)), QStringLiteral("the pool library did not load"));
    EXPECT_THROW(actions.stortingsGas(1'000'000), PoolException);
    EXPECT_TRUE(node->requests().empty());
}

TEST_F(PoolPeers, ARefusedDepositTakesItsNoteOutAgain)
{
    PoolBook book(api);
    book.ontgrendel(seedOf(kPhraseA));
    PoolActions actions(api, book, 79791, 0, qm::test::alice().id());
    chain->setRefuseSends(true);
    EXPECT_FALSE(failure(actions.deposit(WalletKey::generate(), 1'000'000, Route::ordinary)).isEmpty());
    EXPECT_TRUE(book.notes().empty());

    // A deposit whose transaction fails on the chain is dropped by the scan's receipt check.
    chain->setRefuseSends(false);
    chain->setGasPrice(kGasPrice); // our gas price 0 is below the chain's minimum: mined, failed
    const PoolDeposit failed = await(actions.deposit(WalletKey::generate(), 1'000'000, Route::ordinary));
    ASSERT_FALSE(chain->txs().back().ok);
    EXPECT_EQ(book.notes().size(), 1u);
    await(book.scan(qm::test::alice(), Route::ordinary));
    EXPECT_TRUE(book.notes().empty());
    EXPECT_FALSE(chain->held(failed.biljet.commitment));
}

// A deposit's note (its blinding is the only way back to the money) is on disk before the deposit
// leaves: with the store full, nothing is sent and the note is not shown as kept.
TEST_F(PoolPeers, ADepositWhoseNoteCannotBeSavedIsNotSent)
{
    QTemporaryDir root;
    test::StuckFolder folder(root.path() + QStringLiteral("/settings"));
    if (!folder.usable())
        GTEST_SKIP() << "no way to make a folder fail here";
    SettingsPreferences disk(folder.path() + QStringLiteral("/prefs.ini"));
    Preferences::Override use(disk);
    PoolBook book(api);
    book.ontgrendel(seedOf(kPhraseA));
    PoolActions actions(api, book, 79791, kGasPrice, qm::test::alice().id());
    await(actions.deposit(WalletKey::generate(), 1'000'000, Route::ordinary));
    ASSERT_EQ(book.notes().size(), 1u);
    const std::size_t sends = chain->txs().size();

    folder.full();
    const QString text = failure(actions.deposit(WalletKey::generate(), 1'000'000, Route::ordinary));
    EXPECT_TRUE(text.startsWith(QStringLiteral("could not save the note on this device: "))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(" — nothing was sent"))) << text.toStdString();
    EXPECT_EQ(chain->txs().size(), sends);
    EXPECT_EQ(book.notes().size(), 1u);
    folder.release();
    disk.written().waitForFinished();

    // What a restart reads: the first note alone.
    PoolBook again(api);
    again.ontgrendel(seedOf(kPhraseA));
    EXPECT_EQ(again.notes().size(), 1u);
}

// A deposit waits twice before it goes: for the account's nonce, and for its note to be on disk.
// A wallet locked in either wait (or another one opened) sent it all the same. Locked during the
// nonce, the book took the note in memory only and said it was kept: the money went into the pool
// with its blinding in no store. Nothing goes out now, and the step says why.
TEST_F(PoolPeers, ADepositLockedOrSwitchedWhileItWaitsSendsNothing)
{
    QTemporaryDir folder;
    SettingsPreferences disk(folder.filePath(QStringLiteral("prefs.ini")));
    Preferences::Override use(disk);
    const QString locked = QStringLiteral("the wallet was locked before this went out — nothing was sent");
    const QString switched = QStringLiteral("another wallet was opened before this went out — nothing was sent");
    struct Case {
        bool duringTheNote;    // else: during the nonce
        bool anotherWallet;    // else: locked
        QString says;
    };
    for (const Case &c : {Case{false, false, locked}, Case{false, true, switched}, Case{true, false, locked},
                          Case{true, true, switched}}) {
        SCOPED_TRACE(c.says.toStdString() + (c.duringTheNote ? " (note)" : " (nonce)"));
        PoolBook book(api);
        book.ontgrendel(seedOf(kPhraseA));
        disk.written().waitForFinished();
        PoolActions actions(api, book, 79791, 0, qm::test::alice().id());
        node->clearRequests();
        // The wait held open: the node's answer, or the settings file's lock (as another program
        // that writes it would hold it).
        QLockFile otherWriter(disk.fileName() + QStringLiteral(".lock"));
        if (c.duringTheNote)
            ASSERT_TRUE(otherWriter.tryLock(0));
        else
            node->inject("eth_getTransactionCount", OwnChainStub::Fault::held());
        auto step = actions.deposit(WalletKey::generate(), 1'000'000, Route::ordinary);
        if (c.duringTheNote)
            WAIT_FOR(book.notes().size() == 1, 10000);
        else
            WAIT_FOR(node->count("eth_getTransactionCount") == 1, 10000);
        book.vergrendel();
        if (c.anotherWallet)
            book.ontgrendel(seedOf(kPhraseB));
        otherWriter.unlock();
        node->releaseHeld();
        EXPECT_EQ(failure(std::move(step)), c.says);
        EXPECT_EQ(node->count("eth_sendRawTransaction"), 0);
        EXPECT_TRUE(chain->txs().empty());
        node->clearFaults();
    }
}

TEST_F(PoolPeers, SpentTestKeepsANoteWhoseWordCannotBeRead)
{
    PoolBook book(api);
    book.ontgrendel(seedOf(kPhraseA));
    PoolActions actions(api, book, 79791, 0, qm::test::alice().id());
    await(actions.deposit(WalletKey::generate(), 1'000'000, Route::ordinary));
    await(book.scan(qm::test::alice(), Route::ordinary));
    ASSERT_EQ(book.total(), 1'000'000);

    node->inject("eth_getStorageAt", answering("0xnothex"));
    await(book.scan(qm::test::alice(), Route::ordinary));
    EXPECT_EQ(book.total(), 1'000'000);

    for (const char *zero : {"0x0", "0x"}) {
        PoolBook copy(api);
        copy.ontgrendel(seedOf(kPhraseA));
        if (copy.notes().empty())
            copy.onthoud(book.notes()[0]);
        ASSERT_EQ(copy.notes().size(), 1u);
        node->inject("eth_getStorageAt", answering(zero));
        await(copy.scan(qm::test::alice(), Route::ordinary));
        EXPECT_TRUE(copy.notes().empty()) << zero;
    }

    // A storage read that fails ends the scan with its error and drops nothing.
    const std::int64_t scanned = book.scannedTo();
    chain->mine();
    node->inject("eth_getStorageAt", OwnChainStub::Fault::rpcError(-32000, "storage is resting"));
    await(book.scan(qm::test::alice(), Route::ordinary));
    EXPECT_TRUE(book.error());
    EXPECT_FALSE(book.busy());
    EXPECT_EQ(book.total(), 1'000'000);
    EXPECT_EQ(book.scannedTo(), scanned);
}

TEST_F(PoolPeers, HistoryIsPagedPastItsFirstLimit)
{
    PoolBook book(api);
    const PoolDeposit old = forgottenDeposit(book);

    // 500 newer failed pool transactions in front of it: the first answer (500 entries, as the
    // node cuts it) does not reach back to it, the second (asked with a larger limit) does.
    nlohmann::json history = nlohmann::json::array();
    for (int i = 0; i < PoolBook::kHistoryLimit; ++i)
        history.push_back({{"hash", "0x" + std::string(64, 'f')}, {"blockNumber", 1000 + i}, {"success", false}});
    node->inject("qm_history", answering(history));
    history.push_back({{"hash", old.hash.toStdString()}, {"blockNumber", 1}, {"success", true}});
    node->setHistory(history);
    await(book.scan(qm::test::alice(), Route::ordinary));
    ASSERT_FALSE(book.error()) << book.error()->toStdString();
    EXPECT_EQ(node->count("qm_history"), 2);
    ASSERT_EQ(book.notes().size(), 1u);
    EXPECT_EQ(book.notes()[0].commitment, old.biljet.commitment);
}

namespace {

// A deposit of `units` whose memo is sealed to `to`, made through a throwaway book in a store of
// its own: the note is on the chain only, for a scan to find.
void depositOnChain(ApiService &api, const ChatIdentity &to, std::int64_t units)
{
    MemoryPreferences elsewhere;
    Preferences::Override use(elsewhere);
    PoolBook nowhere(api);
    nowhere.ontgrendel(seedOf(kPhraseB));
    PoolActions actions(api, nowhere, 79791, 0, to.id());
    await(actions.deposit(WalletKey::generate(), units, Route::ordinary));
}

} // namespace

// A scan that ends after the book was locked, or unlocked for another wallet, merges nothing and
// leaves the scanned height alone: what it found is found again by the next scan of its owner.
TEST_F(PoolPeers, AScanThatOutlivesItsBookMergesNothing)
{
    depositOnChain(api, qm::test::alice(), 1'000'000);
    PoolBook book(api);
    book.ontgrendel(seedOf(kPhraseA));

    auto locked = book.scan(qm::test::alice(), Route::ordinary);
    book.vergrendel();
    await(std::move(locked));
    EXPECT_TRUE(book.notes().empty());
    EXPECT_EQ(book.scannedTo(), 0);

    book.ontgrendel(seedOf(kPhraseA));
    auto otherWallet = book.scan(qm::test::alice(), Route::ordinary);
    book.ontgrendel(seedOf(kPhraseB));
    await(std::move(otherWallet));
    EXPECT_TRUE(book.notes().empty());   // alice's note never lands in bob's book
    EXPECT_EQ(book.scannedTo(), 0);

    book.ontgrendel(seedOf(kPhraseA));
    EXPECT_EQ(book.scannedTo(), 0);
    await(book.scan(qm::test::alice(), Route::ordinary));
    ASSERT_EQ(book.notes().size(), 1u);
    EXPECT_EQ(book.total(), 1'000'000);

    // A reload of the same wallet while a scan runs keeps what the scan finds.
    depositOnChain(api, qm::test::alice(), 100'000);
    auto reloaded = book.scan(qm::test::alice(), Route::ordinary);
    book.ontgrendel(seedOf(kPhraseA));
    await(std::move(reloaded));
    EXPECT_EQ(book.total(), 1'100'000);
    PoolBook again(api);
    again.ontgrendel(seedOf(kPhraseA));
    EXPECT_EQ(again.total(), 1'100'000);
}

// The scanned height belongs to one wallet: a restore of another phrase on this device scans its
// own notes from the start.
TEST_F(PoolPeers, TheScannedHeightIsEachWalletsOwn)
{
    depositOnChain(api, qm::test::bob(), 1'000'000);
    PoolBook aliceBook(api);
    aliceBook.ontgrendel(seedOf(kPhraseA));
    await(aliceBook.scan(qm::test::alice(), Route::ordinary));
    EXPECT_GT(aliceBook.scannedTo(), 0);

    PoolBook bobBook(api);
    bobBook.ontgrendel(seedOf(kPhraseB));
    EXPECT_EQ(bobBook.scannedTo(), 0);
    await(bobBook.scan(qm::test::bob(), Route::ordinary));
    ASSERT_EQ(bobBook.notes().size(), 1u);
    EXPECT_EQ(bobBook.total(), 1'000'000);

    // The device keeps one set of notes: Bob's book wrote its own over Alice's (hers kept aside as
    // a copy that did not open). Her height was kept beside notes that are not there any more, so
    // it counts for nothing, and her next scan finds her notes again from the first block.
    PoolBook aliceAgain(api);
    aliceAgain.ontgrendel(seedOf(kPhraseA));
    EXPECT_EQ(aliceAgain.scannedTo(), 0);
    await(aliceAgain.scan(qm::test::alice(), Route::ordinary));
    EXPECT_EQ(aliceAgain.scannedTo(), chain->height());
}

// The notes' line of the settings lost its "=": the notes read as absent while their height
// stood, so no scan found them again, and the note on the screen named a line whose funds the
// wallet never showed again. Every save writes the notes and the height together: a height with
// no notes stored beside it that read is no height, and the scan from the first block finds them
// again by their memos, before the first write over the damaged file and after it.
TEST_F(PoolPeers, NotesWhoseLineDidNotReadAreFoundAgain)
{
    depositOnChain(api, qm::test::alice(), 1'000'000);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("prefs.ini"));
    {
        SettingsPreferences kept(file);
        Preferences::Override use(kept);
        PoolBook book(api);
        book.ontgrendel(seedOf(kPhraseA));
        await(book.scan(qm::test::alice(), Route::ordinary));
        ASSERT_EQ(book.total(), 1'000'000);
        kept.written().waitForFinished();
    }
    QByteArray bytes = bytesOf(file);
    const QByteArray name = QByteArrayLiteral("\n") + PoolBook::kSealedKey.toLatin1() + '=';
    const qsizetype line = bytes.indexOf(name);
    ASSERT_GT(line, 0);
    bytes.remove(line + name.size() - 1, 1);
    for (const bool writtenOver : {false, true}) {
        SCOPED_TRACE(writtenOver ? "after a write over the file" : "before any write");
        writeBytes(file, bytes);
        SettingsPreferences damaged(file);
        Preferences::Override use(damaged);
        ASSERT_TRUE(damaged.readProblem());
        if (writtenOver)
            ASSERT_EQ(Preferences::failureOf(damaged.setBool("unrelated", true)), std::nullopt);
        PoolBook book(api);
        book.ontgrendel(seedOf(kPhraseA));
        EXPECT_EQ(book.scannedTo(), 0);
        await(book.scan(qm::test::alice(), Route::ordinary));
        EXPECT_EQ(book.total(), 1'000'000);
        damaged.written().waitForFinished();
    }
}

// A scan whose read of a transaction fails keeps the notes of the blocks below it and that height:
// after a restart and after a lock, each next scan reads only what lies above the height kept.
TEST_F(PoolPeers, AScanStoppedByAReadThatFailsGoesOnFromItsBlockAfterARestartAndALock)
{
    depositOnChain(api, qm::test::alice(), 1'000'000);
    const std::int64_t first = chain->height();
    depositOnChain(api, qm::test::alice(), 100'000);
    const std::int64_t second = chain->height();
    ASSERT_GT(second, first);

    PoolBook book(api);
    book.ontgrendel(seedOf(kPhraseA));
    // The older transaction's answer waits until the newer one's read is set to fail.
    node->inject("eth_getTransactionByHash", OwnChainStub::Fault::held());
    auto stopped = book.scan(qm::test::alice(), Route::ordinary);
    WAIT_FOR(node->count("eth_getTransactionByHash") == 1, 20000);
    node->inject("eth_getTransactionByHash", OwnChainStub::Fault::rpcError(-32000, "transactions are resting"));
    node->releaseHeld();
    await(std::move(stopped));
    ASSERT_TRUE(book.error());
    EXPECT_TRUE(book.error()->contains(QStringLiteral("transactions are resting"))) << book.error()->toStdString();
    EXPECT_EQ(book.total(), 1'000'000);
    EXPECT_EQ(book.scannedTo(), second - 1);

    PoolBook restarted(api);
    restarted.ontgrendel(seedOf(kPhraseA));
    EXPECT_EQ(restarted.scannedTo(), second - 1);
    EXPECT_EQ(restarted.total(), 1'000'000);
    node->clearRequests();
    await(restarted.scan(qm::test::alice(), Route::ordinary));
    ASSERT_FALSE(restarted.error()) << restarted.error()->toStdString();
    EXPECT_EQ(node->count("eth_getTransactionByHash"), 1);
    EXPECT_EQ(restarted.total(), 1'100'000);
    EXPECT_EQ(restarted.scannedTo(), chain->height());

    depositOnChain(api, qm::test::alice(), 100'000);
    const std::int64_t kept = restarted.scannedTo();
    restarted.vergrendel();
    restarted.ontgrendel(seedOf(kPhraseA));
    EXPECT_EQ(restarted.scannedTo(), kept);
    node->clearRequests();
    await(restarted.scan(qm::test::alice(), Route::ordinary));
    ASSERT_FALSE(restarted.error()) << restarted.error()->toStdString();
    EXPECT_EQ(node->count("eth_getTransactionByHash"), 1);
    EXPECT_EQ(restarted.total(), 1'200'000);
}

// The history gives only the latest entries. When more of them lie above the scanned height than
// one answer carries, the scan reads the entries that came, keeps their notes and says that older
// ones may be missing; its height stays for the next scan.
TEST_F(PoolPeers, AHistoryLargerThanOneAnswerIsReadAsFarAsItCameAndSaysSo)
{
    PoolBook book(api);
    const PoolDeposit recent = forgottenDeposit(book);

    // The latest 500 entries hold it; an answer of more runs past what a route carries.
    nlohmann::json history = nlohmann::json::array();
    history.push_back({{"hash", recent.hash.toStdString()}, {"blockNumber", chain->height()}, {"success", true}});
    for (int i = 1; i < PoolBook::kHistoryLimit; ++i)
        history.push_back({{"hash", "0x" + std::string(64, 'f')}, {"blockNumber", chain->height()}, {"success", false}});
    node->setHistory(history);
    node->setAnswerFilter([](const nlohmann::json &request, nlohmann::json &answer) {
        if (request.value("method", std::string()) == "qm_history"
            && request["params"][1].get<int>() > PoolBook::kHistoryLimit)
            answer["pad"] = std::string(onionMaxAnswerBytes + 1, 'x');
    });
    await(book.scan(qm::test::alice(), Route::ordinary));
    EXPECT_EQ(node->count("qm_history"), 2);
    ASSERT_EQ(book.notes().size(), 1u);
    EXPECT_EQ(book.notes()[0].commitment, recent.biljet.commitment);
    EXPECT_EQ(book.error(), QStringLiteral("the pool's transactions since block 0 are more than one answer carries: "
                                           "only the latest 500 were read; older notes may be missing"));
    EXPECT_EQ(book.scannedTo(), 0);
}

// Whoever can write the settings must not make the scan pass over notes for good: a height in the
// clear (an edited file, or one kept before heights were sealed) and a sealed height put back
// beside an older copy of the notes count for nothing, and the scan finds the later note again.
TEST_F(PoolPeers, AHeightNotSealedBesideItsNotesPassesOverNoNote)
{
    struct Stored {
        QString notes;
        nlohmann::json heights;
    };
    struct Case {
        const char *name;
        // The heights stored beside the older notes, from what was stored before and after.
        std::function<nlohmann::json(const Stored &before, const Stored &after, const std::string &who)> heights;
    };
    const std::int64_t far = 100'000;
    const std::vector<Case> cases = {
        {"a height in the clear at the chain's top",
         [&](const Stored &, const Stored &, const std::string &who) { return nlohmann::json{{who, chain->height()}}; }},
        {"a height in the clear past the chain's top",
         [&](const Stored &, const Stored &, const std::string &who) {
             return nlohmann::json{{who, chain->height() + far}};
         }},
        {"the later sealed height beside the older notes",
         [](const Stored &, const Stored &after, const std::string &) { return after.heights; }},
    };
    const auto stored = [] {
        const Preferences &now = Preferences::current();
        return Stored{now.getString(PoolBook::kSealedKey).value_or(QString()),
                      nlohmann::json::parse(now.getString(PoolBook::kScannedByKey).value_or(QStringLiteral("{}")).toStdString())};
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPreferences own;
        Preferences::Override use(own);
        PoolBook book(api);
        book.ontgrendel(seedOf(kPhraseA));
        await(book.scan(qm::test::alice(), Route::ordinary));
        const Stored before = stored();
        ASSERT_EQ(before.heights.size(), 1u);
        const std::string who = before.heights.begin().key();
        depositOnChain(api, qm::test::alice(), 1'000'000);
        await(book.scan(qm::test::alice(), Route::ordinary));
        ASSERT_FALSE(book.error()) << book.error()->toStdString();
        const std::int64_t total = book.total();
        ASSERT_GE(total, 1'000'000);
        const Stored after = stored();

        own.setString(PoolBook::kSealedKey, before.notes);
        own.setString(PoolBook::kScannedByKey, QString::fromStdString(c.heights(before, after, who).dump()));
        PoolBook restarted(api);
        restarted.ontgrendel(seedOf(kPhraseA));
        EXPECT_EQ(restarted.scannedTo(), 0);
        await(restarted.scan(qm::test::alice(), Route::ordinary));
        ASSERT_FALSE(restarted.error()) << restarted.error()->toStdString();
        EXPECT_EQ(restarted.total(), total);
        EXPECT_EQ(restarted.scannedTo(), chain->height());
        // Kept sealed for the next start.
        PoolBook again(api);
        again.ontgrendel(seedOf(kPhraseA));
        EXPECT_EQ(again.scannedTo(), chain->height());
        EXPECT_EQ(again.total(), total);
        EXPECT_TRUE(stored().heights.at(who).is_string());
    }
}

// A node that gives a height far ahead of the chain must not leave a kept height that passes over
// every later note, after a restart too: once the chain's own height is below the kept one, the
// scan reads from the first block again.
TEST_F(PoolPeers, AHeightAheadOfTheChainPassesOverNoLaterNote)
{
    const std::int64_t lie = chain->height() + 100'000;
    {
        PoolBook book(api);
        book.ontgrendel(seedOf(kPhraseA));
        node->setResult("eth_blockNumber", "0x" + QString::number(lie, 16).toStdString());
        await(book.scan(qm::test::alice(), Route::ordinary));
        node->setResult("eth_blockNumber", std::nullopt);
        ASSERT_EQ(book.scannedTo(), lie);
    }
    depositOnChain(api, qm::test::alice(), 1'000'000);
    PoolBook restarted(api);
    restarted.ontgrendel(seedOf(kPhraseA));
    await(restarted.scan(qm::test::alice(), Route::ordinary));
    ASSERT_FALSE(restarted.error()) << restarted.error()->toStdString();
    EXPECT_EQ(restarted.total(), 1'000'000);
    EXPECT_EQ(restarted.scannedTo(), chain->height());
    restarted.vergrendel();
    restarted.ontgrendel(seedOf(kPhraseA));
    EXPECT_EQ(restarted.scannedTo(), chain->height());
}

// A receipt without a status says nothing: the pending deposit stays until one says it failed.
TEST_F(PoolPeers, AReceiptWithoutStatusKeepsThePendingDeposit)
{
    PoolBook book(api);
    book.ontgrendel(seedOf(kPhraseA));
    PoolActions actions(api, book, 79791, 0, qm::test::alice().id());
    const PoolDeposit deposit = await(actions.deposit(WalletKey::generate(), 1'000'000, Route::ordinary));
    node->inject("eth_getTransactionReceipt", answering(nlohmann::json{{"blockNumber", "0x1"}}));
    await(book.scan(qm::test::alice(), Route::ordinary));
    ASSERT_EQ(book.notes().size(), 1u);
    EXPECT_EQ(book.notes()[0].commitment, deposit.biljet.commitment);
}

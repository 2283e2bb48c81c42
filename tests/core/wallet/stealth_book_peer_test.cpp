// The stealth book against the own chain: the node stub with an anvil (chain id 79791) behind it,
// the own announcer contract compiled by solc and deployed there. A payer pays a one-time address
// and announces it with our call data; the payee's book finds it, nobody else's does. Self-payments
// are funded on the chain and walked; balances, failures and the stored counters.

#include "calls_fixture.h"

#include "crypto/wallet_key.h"
#include "platform/preferences.h"
#include "test_contracts.h"
#include "wallet/stealth_book.h"

#include <QSignalSpy>

#include <set>

using namespace qm;
using namespace qm::test;

namespace {

StealthKeys randomKeys()
{
    return StealthKeys(WalletKey::generate().privateKey(), WalletKey::generate().privateKey());
}

class StealthBookPeer : public OwnChainCalls {
protected:
    static void SetUpTestSuite()
    {
        OwnChainCalls::SetUpTestSuite();
        announcer = deployContract(node->anvil()->url(), QStringLiteral("OwnStealthAnnouncer"));
        other = deployContract(node->anvil()->url(), QStringLiteral("OwnStealthAnnouncer"));
        emitter = deployContract(node->anvil()->url(), QStringLiteral("LogEmitter"));
    }

    void fund(const QString &address, const BigInt &wei)
    {
        anvil().rpc("anvil_setBalance", {address.toStdString(), toQuantity(wei)});
    }

    // Pays `wei` to a new one-time address of `to` and announces it through `contract`; returns
    // the payment and the block of its announcement.
    std::pair<StealthPayment, std::int64_t> payAndAnnounce(const MetaAddress &to, const BigInt &wei,
                                                           const std::string &contract)
    {
        const StealthPayment p = createStealthPayment(to);
        fund(p.address, wei);
        const Json receipt = transact(anvil().url(), contract, StealthAnnouncer::calldata(p).toStdString());
        return {p, static_cast<std::int64_t>(quantity(receipt["blockNumber"]))};
    }

    // The address filter of every "eth_getLogs" the node was asked (none when there was none).
    std::set<std::string> filterAddresses() const
    {
        std::set<std::string> seen;
        for (const auto &params : node->paramsOf("eth_getLogs")) {
            const auto &filter = params.at(0);
            seen.insert(filter.contains("address") ? filter["address"].get<std::string>() : std::string("(none)"));
        }
        return seen;
    }

    static inline std::string announcer;
    static inline std::string other;
    static inline std::string emitter;

    MemoryPreferences prefs;
    Preferences::Override prefsOverride{prefs};
};

TEST_F(StealthBookPeer, APaymentIsFoundByThePayeeAndByNobodyElse)
{
    const StealthKeys payee = randomKeys();
    const StealthKeys stranger = randomKeys();
    const BigInt amount("1500000000000000000");
    const auto [payment, block] = payAndAnnounce(payee.metaAddress(), amount, announcer);
    // Somebody else's payment through the same contract.
    payAndAnnounce(stranger.metaAddress(), BigInt(7), announcer);

    StealthBook book(api);
    // Only a contract whose code holds the announce selector counts; a failing read is skipped.
    const QStringList candidates = {QString::fromStdString(emitter), QStringLiteral("0xnot-an-address"),
                                    QString::fromStdString(announcer), QString::fromStdString(other)};
    const QStringList announcers = await(book.discoverAnnouncers(candidates));
    EXPECT_EQ(announcers, QStringList({QString::fromStdString(announcer), QString::fromStdString(other)}));
    EXPECT_EQ(book.announcer().toStdString(), announcer);
    // A second discovery keeps the announcer in use.
    await(book.discoverAnnouncers({QString::fromStdString(other)}));
    EXPECT_EQ(book.announcer().toStdString(), announcer);

    QSignalSpy spy(&book, &StealthBook::changed);
    await(book.scan(payee, Route::ordinary));
    EXPECT_GE(spy.count(), 2);
    EXPECT_FALSE(book.busy());
    EXPECT_FALSE(book.error()) << book.error()->toStdString();
    ASSERT_EQ(book.found().size(), 1u);
    const FoundPayment found = book.found()[0];
    EXPECT_EQ(found.address, payment.address);
    EXPECT_EQ(found.ephemeral, payment.ephemeral);
    EXPECT_EQ(found.block, block);
    EXPECT_EQ(found.balance, amount);
    EXPECT_FALSE(found.selfIndex);
    EXPECT_FALSE(found.isEmpty());
    EXPECT_GE(book.logsRead(), 2);
    const auto height = static_cast<std::int64_t>(quantity(anvil().rpc("eth_blockNumber")));
    EXPECT_EQ(book.scannedTo(), height);
    EXPECT_EQ(prefs.getInt(StealthBook::kScannedToKey), height);
    EXPECT_EQ(filterAddresses(), std::set<std::string>({announcer}));
    // The payee can spend it.
    EXPECT_EQ(payee.keyFor(found.ephemeral).address(), payment.address);

    StealthBook strangers(api);
    await(strangers.discoverAnnouncers({QString::fromStdString(announcer)}));
    await(strangers.scan(randomKeys(), Route::ordinary));
    EXPECT_FALSE(strangers.error());
    EXPECT_TRUE(strangers.found().empty());
    EXPECT_EQ(strangers.logsRead(), book.logsRead());
}

TEST_F(StealthBookPeer, WithoutAnAnnouncerEveryContractsAnnouncementsAreRead)
{
    const StealthKeys payee = randomKeys();
    const auto first = payAndAnnounce(payee.metaAddress(), BigInt(11), announcer);
    const auto second = payAndAnnounce(payee.metaAddress(), BigInt(0), other);
    // The same one-time address announced twice is listed once.
    transact(anvil().url(), other, StealthAnnouncer::calldata(first.first).toStdString());

    StealthBook book(api);
    await(book.scan(payee, Route::ordinary));
    EXPECT_FALSE(book.error());
    EXPECT_EQ(filterAddresses(), std::set<std::string>({"(none)"}));
    ASSERT_EQ(book.found().size(), 2u);
    EXPECT_EQ(book.found()[0].address, first.first.address);
    EXPECT_EQ(book.found()[0].balance, 11);
    EXPECT_EQ(book.found()[1].address, second.first.address);
    EXPECT_TRUE(book.found()[1].isEmpty());
}

TEST_F(StealthBookPeer, LogsOutOfShapeAreCountedAndSkipped)
{
    const StealthKeys payee = randomKeys();
    const StealthPayment good = createStealthPayment(payee.metaAddress());
    const StealthPayment misnamed = createStealthPayment(payee.metaAddress());
    fund(good.address, BigInt(3));

    auto logOf = [](const StealthPayment &p, const QString &address, int length) {
        const QString tag = QStringLiteral("%1").arg(p.viewTag, 2, 16, QLatin1Char('0'));
        const QString data = QStringLiteral("0x") + QStringLiteral("%1").arg(0x40, 64, 16, QLatin1Char('0')) + tag
            + QString(62, QLatin1Char('0')) + QStringLiteral("%1").arg(length, 64, 16, QLatin1Char('0'))
            + bytesToHex(p.ephemeral) + QString(62, QLatin1Char('0'));
        return Json{{"topics", Json::array({StealthAnnouncer::topic().toStdString(),
                                            "0x000000000000000000000000" + address.mid(2).toStdString()})},
                    {"data", data.toStdString()},
                    {"blockNumber", "0x2"}};
    };
    const Json logs = Json::array({
        logOf(good, good.address, 34),                    // length word not 33
        logOf(misnamed, good.address, 33),                // ours, but announced for another address
        Json{{"topics", "nonsense"}},                     // no topics list
        logOf(good, good.address, 33),                    // the one to list
        logOf(good, good.address, 33),                    // and its repeat
        "not an object",                                  // dropped by the call itself
    });
    node->setResult("eth_getLogs", logs);

    StealthBook book(api);
    await(book.scan(payee, Route::ordinary));
    EXPECT_FALSE(book.error());
    EXPECT_EQ(book.logsRead(), 5);
    ASSERT_EQ(book.found().size(), 1u);
    EXPECT_EQ(book.found()[0].address, good.address);
    EXPECT_EQ(book.found()[0].balance, 3);
    EXPECT_EQ(book.found()[0].block, 2);
}

TEST_F(StealthBookPeer, AFailureWhileReadingBalancesKeepsWhatWasFound)
{
    const StealthKeys payee = randomKeys();
    const auto first = payAndAnnounce(payee.metaAddress(), BigInt(100), announcer);
    const auto second = payAndAnnounce(payee.metaAddress(), BigInt(200), announcer);

    StealthBook book(api);
    await(book.discoverAnnouncers({QString::fromStdString(announcer)}));
    prefs.setInt(StealthBook::kScannedToKey, 3);
    await(book.load());

    // The first balance answers (with a value of the node's), the second fails on every route.
    OwnChainStub::Fault five;
    five.result = "0x5";
    node->inject("eth_getBalance", five);
    node->inject("eth_getBalance", OwnChainStub::Fault::rpcError(-32000, "balance store unavailable"));
    relay->inject("eth_getBalance", OwnChainStub::Fault::rpcError(-32000, "balance store unavailable"));

    await(book.scan(payee, Route::ordinary));
    ASSERT_TRUE(book.error());
    EXPECT_TRUE(book.error()->contains(QStringLiteral("balance store unavailable"))) << book.error()->toStdString();
    EXPECT_FALSE(book.error()->startsWith(QStringLiteral("Exception: ")));
    EXPECT_FALSE(book.busy());
    ASSERT_EQ(book.found().size(), 1u);
    EXPECT_EQ(book.found()[0].address, first.first.address);
    EXPECT_EQ(book.found()[0].balance, 5);
    // These keys' own height: the part the failure fell in is read again.
    EXPECT_EQ(book.scannedTo(), 0);
    EXPECT_EQ(prefs.getInt(StealthBook::kScannedToKey), 3);

    // The next scan clears the error and lists both.
    ApiService::resetProcessState();
    await(book.scan(payee, Route::ordinary));
    EXPECT_FALSE(book.error());
    ASSERT_EQ(book.found().size(), 2u);
    EXPECT_EQ(book.found()[1].address, second.first.address);
    EXPECT_EQ(book.found()[1].balance, 200);
}

// A scan after a restart reads only the blocks since the height kept for its keys, and lists what
// the scans before found (sealed under those keys) with its balance read again. Other keys on the
// same device have a list and a height of their own; a height kept on a chain that started over
// counts for nothing.
TEST_F(StealthBookPeer, EveryScanGoesOnFromTheHeightKeptForItsKeys)
{
    const StealthKeys payee = randomKeys();
    // A chain far enough from block 0 that five blocks below a height are a block of their own.
    anvil().rpc("anvil_mine", {"0x20"});
    const auto first = payAndAnnounce(payee.metaAddress(), BigInt(100), announcer);
    const auto fromBlocks = [] {
        std::vector<std::int64_t> out;
        for (const auto &params : node->paramsOf("eth_getLogs"))
            out.push_back(static_cast<std::int64_t>(quantity(params.at(0)["fromBlock"])));
        return out;
    };
    const auto addresses = [](const StealthBook &b) {
        QStringList out;
        for (const FoundPayment &p : b.found())
            out << p.address;
        return out;
    };
    {
        StealthBook book(api);
        await(book.discoverAnnouncers({QString::fromStdString(announcer)}));
        await(book.scan(payee, Route::ordinary));
        ASSERT_EQ(addresses(book), QStringList{first.first.address});
    }
    const std::int64_t kept = static_cast<std::int64_t>(quantity(anvil().rpc("eth_blockNumber")));
    // Nothing of it lies in the settings in the clear.
    for (const QString &key : prefs.keys())
        EXPECT_FALSE(prefs.stored(key).value_or(QString()).contains(first.first.address.mid(2), Qt::CaseInsensitive))
            << key.toStdString();

    // The next run: the new blocks only, the first payment still listed with its balance now.
    const auto second = payAndAnnounce(payee.metaAddress(), BigInt(200), announcer);
    fund(first.first.address, BigInt(150));
    StealthBook book(api);
    await(book.load());
    await(book.discoverAnnouncers({QString::fromStdString(announcer)}));
    node->clearRequests();
    await(book.scan(payee, Route::ordinary));
    EXPECT_FALSE(book.error());
    EXPECT_EQ(fromBlocks(), std::vector<std::int64_t>{kept - 5});
    ASSERT_EQ(addresses(book), (QStringList{first.first.address, second.first.address}));
    EXPECT_EQ(book.found()[0].balance, 150);
    EXPECT_EQ(book.found()[1].balance, 200);
    EXPECT_EQ(book.scannedTo(), static_cast<std::int64_t>(quantity(anvil().rpc("eth_blockNumber"))));

    // Other keys: their own list, from block 0.
    node->clearRequests();
    await(book.scan(randomKeys(), Route::ordinary));
    EXPECT_TRUE(book.found().empty());
    EXPECT_EQ(fromBlocks(), std::vector<std::int64_t>{0});
    node->clearRequests();
    await(book.scan(payee, Route::ordinary));
    EXPECT_EQ(addresses(book), (QStringList{first.first.address, second.first.address}));
    EXPECT_EQ(fromBlocks().front(), book.scannedTo() - 5);

    // A chain whose block 0 is another one started over: read from block 0 again.
    node->setResult("eth_getBlockByNumber", Json{{"hash", "0x" + std::string(64, 'c')}, {"number", "0x0"}});
    StealthBook fresh(api);
    await(fresh.discoverAnnouncers({QString::fromStdString(announcer)}));
    node->clearRequests();
    await(fresh.scan(payee, Route::ordinary));
    node->setResult("eth_getBlockByNumber", std::nullopt);
    EXPECT_EQ(fromBlocks(), std::vector<std::int64_t>{0});
    EXPECT_EQ(addresses(fresh), (QStringList{first.first.address, second.first.address}));
}

// A node that gives a height far ahead of the chain (and no announcements up to it) must not leave
// a kept height that passes over every later payment, after a restart too: once the chain's own
// height is below the kept one, the scan reads from block 0 again.
TEST_F(StealthBookPeer, AHeightAheadOfTheChainPassesOverNoLaterPayment)
{
    const StealthKeys payee = randomKeys();
    const std::int64_t lie = static_cast<std::int64_t>(quantity(anvil().rpc("eth_blockNumber"))) + 100'000;
    {
        StealthBook book(api);
        await(book.discoverAnnouncers({QString::fromStdString(announcer)}));
        node->setResult("eth_blockNumber", "0x" + QString::number(lie, 16).toStdString());
        node->setResult("eth_getLogs", Json::array());
        await(book.scan(payee, Route::ordinary));
        node->setResult("eth_blockNumber", std::nullopt);
        node->setResult("eth_getLogs", std::nullopt);
        ASSERT_EQ(book.scannedTo(), lie);
    }
    const auto paid = payAndAnnounce(payee.metaAddress(), BigInt(100), announcer);
    StealthBook book(api);
    await(book.load());
    await(book.discoverAnnouncers({QString::fromStdString(announcer)}));
    await(book.scan(payee, Route::ordinary));
    EXPECT_FALSE(book.error());
    ASSERT_EQ(book.found().size(), 1u);
    EXPECT_EQ(book.found()[0].address, paid.first.address);
    EXPECT_EQ(book.scannedTo(), static_cast<std::int64_t>(quantity(anvil().rpc("eth_blockNumber"))));
}

TEST_F(StealthBookPeer, TheWalkListsFundedSelfPaymentsAndStopsAfterTwentyUnused)
{
    const StealthKeys keys = randomKeys();
    for (int j : {0, 1, 5})
        fund(selfPaymentFromKey(keys, j).address, BigInt(1000 + j));

    StealthBook book(api);
    await(book.scanSelfPayments([&](std::int64_t j) { return std::optional(selfPaymentFromKey(keys, j)); }, Route::ordinary));
    EXPECT_FALSE(book.error());
    EXPECT_FALSE(book.busy());
    ASSERT_EQ(book.found().size(), 3u);
    const std::vector<int> numbers = {0, 1, 5};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const StealthPayment p = selfPaymentFromKey(keys, numbers[i]);
        EXPECT_EQ(book.found()[i].address, p.address);
        EXPECT_EQ(book.found()[i].ephemeral, p.ephemeral);
        EXPECT_EQ(book.found()[i].block, 0);
        EXPECT_EQ(book.found()[i].balance, 1000 + numbers[i]);
        EXPECT_EQ(book.found()[i].selfIndex, numbers[i]);
    }
    EXPECT_EQ(book.selfWalked(), 6);
    EXPECT_EQ(prefs.getInt(StealthBook::kSelfWalkedKey), 6);
    // Numbers 0 to 25: the last funded one, then 20 unused.
    EXPECT_EQ(node->count("eth_getBalance"), 26);
    EXPECT_EQ(node->count("eth_getTransactionCount"), 26);

    // A new book in a new run starts from the stored counters.
    StealthBook again(api);
    await(again.load());
    EXPECT_EQ(again.selfWalked(), 6);
    EXPECT_TRUE(again.found().empty());
}

TEST_F(StealthBookPeer, ASpentSelfPaymentMovesTheNumberButIsNotListed)
{
    const StealthKeys keys = randomKeys();
    fund(selfPaymentFromKey(keys, 0).address, BigInt(9));
    anvil().rpc("anvil_setNonce", {selfPaymentFromKey(keys, 2).address.toStdString(), "0x1"});

    StealthBook book(api);
    // Listed earlier with a balance; spent since.
    book.noteerEigenBetaling(selfPaymentFromKey(keys, 2), 2, BigInt(50));
    await(book.scanSelfPayments([&](std::int64_t j) { return std::optional(selfPaymentFromKey(keys, j)); }, Route::ordinary));
    ASSERT_EQ(book.found().size(), 1u);
    EXPECT_EQ(book.found()[0].selfIndex, 0);
    EXPECT_EQ(book.selfWalked(), 3);
}

TEST_F(StealthBookPeer, ALockedWalletEndsTheWalkAtOnce)
{
    prefs.setInt(StealthBook::kSelfWalkedKey, 42);
    StealthBook book(api);
    await(book.load());
    QSignalSpy spy(&book, &StealthBook::changed);
    await(book.scanSelfPayments([](std::int64_t) { return std::optional<StealthPayment>(); }, Route::ordinary));
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(book.busy());
    EXPECT_FALSE(book.error());
    EXPECT_EQ(book.selfWalked(), 42);
    EXPECT_EQ(prefs.getInt(StealthBook::kSelfWalkedKey), 42);
    EXPECT_EQ(node->count("eth_getBalance"), 0);
}

TEST_F(StealthBookPeer, AFullWalkWithNothingInUseStartsTheNumbersAgain)
{
    // A number kept from another account: the next payment must stay within a walk's reach.
    prefs.setInt(StealthBook::kSelfWalkedKey, 42);
    const StealthKeys keys = randomKeys();
    StealthBook book(api);
    await(book.load());
    await(book.scanSelfPayments([&](std::int64_t j) { return std::optional(selfPaymentFromKey(keys, j)); }, Route::ordinary));
    EXPECT_TRUE(book.found().empty());
    EXPECT_EQ(book.selfWalked(), 0);
    EXPECT_EQ(prefs.getInt(StealthBook::kSelfWalkedKey), 0);
    EXPECT_EQ(node->count("eth_getBalance"), StealthBook::kSelfGap);
}

TEST_F(StealthBookPeer, TheWalkStopsAtNumberFiveHundred)
{
    // Every address has been used: the walk goes to its limit.
    node->setResult("eth_getTransactionCount", Json("0x1"));
    node->setResult("eth_getBalance", Json("0x0"));
    const StealthKeys keys = randomKeys();
    StealthBook book(api);
    await(book.scanSelfPayments([&](std::int64_t j) { return std::optional(selfPaymentFromKey(keys, j)); }, Route::ordinary),
          std::chrono::minutes(3));
    EXPECT_FALSE(book.error());
    EXPECT_TRUE(book.found().empty());
    EXPECT_EQ(book.selfWalked(), StealthBook::kSelfLimit);
    EXPECT_EQ(node->count("eth_getBalance"), StealthBook::kSelfLimit);
}

TEST_F(StealthBookPeer, AFailureEndsTheWalkWithItsText)
{
    prefs.setInt(StealthBook::kSelfWalkedKey, 7);
    const StealthKeys keys = randomKeys();
    fund(selfPaymentFromKey(keys, 0).address, BigInt(1));
    // Number 0's nonce answers; number 1's fails on every route.
    OwnChainStub::Fault zero;
    zero.result = "0x0";
    node->inject("eth_getTransactionCount", zero);
    node->inject("eth_getTransactionCount", OwnChainStub::Fault::rpcError(-32000, "nonce lookup failed"));
    relay->inject("eth_getTransactionCount", OwnChainStub::Fault::rpcError(-32000, "nonce lookup failed"));

    StealthBook book(api);
    await(book.load());
    await(book.scanSelfPayments([&](std::int64_t j) { return std::optional(selfPaymentFromKey(keys, j)); }, Route::ordinary));
    ASSERT_TRUE(book.error());
    EXPECT_TRUE(book.error()->contains(QStringLiteral("nonce lookup failed"))) << book.error()->toStdString();
    EXPECT_FALSE(book.busy());
    ASSERT_EQ(book.found().size(), 1u);
    EXPECT_EQ(book.found()[0].selfIndex, 0);
    // A walk cut short never takes the next number back: numbers 1 to 6 may be in use, and a
    // move to one of them again would tie the two payments together.
    EXPECT_EQ(book.selfWalked(), 7);
    EXPECT_EQ(prefs.getInt(StealthBook::kSelfWalkedKey), 7);
}

TEST_F(StealthBookPeer, RefreshingReadsEveryBalanceAgain)
{
    const StealthKeys keys = randomKeys();
    const StealthPayment a = selfPaymentFromKey(keys, 0);
    const StealthPayment b = selfPaymentFromKey(keys, 1);
    const StealthPayment c = selfPaymentFromKey(keys, 2);
    fund(a.address, BigInt(10));
    fund(b.address, BigInt(20));
    fund(c.address, BigInt(30));

    StealthBook book(api);
    book.noteerEigenBetaling(a, 0, BigInt(1));
    book.noteerEigenBetaling(b, 1, BigInt(2));
    book.noteerEigenBetaling(c, 2, BigInt(3));
    // b's read fails on both routes and keeps its old balance.
    OwnChainStub::Fault ten;
    ten.result = "0xa";
    node->inject("eth_getBalance", ten);
    node->inject("eth_getBalance", OwnChainStub::Fault::rpcError(-32000, "busy"));
    relay->inject("eth_getBalance", OwnChainStub::Fault::rpcError(-32000, "busy"));

    QSignalSpy spy(&book, &StealthBook::changed);
    await(book.refreshBalances(Route::ordinary));
    EXPECT_EQ(spy.count(), 1);
    ASSERT_EQ(book.found().size(), 3u);
    EXPECT_EQ(book.found()[0].balance, 10);
    EXPECT_EQ(book.found()[1].balance, 2);
    EXPECT_EQ(book.found()[2].balance, 30);
    EXPECT_FALSE(book.error());
}

TEST_F(StealthBookPeer, ABalanceOutOfShapeIsAFailureNotZero)
{
    const StealthKeys payee = randomKeys();
    payAndAnnounce(payee.metaAddress(), BigInt(100), announcer);
    node->setResult("eth_getBalance", Json("0x" + std::string(65, 'f')));
    relay->setResult("eth_getBalance", Json("0x" + std::string(65, 'f')));
    StealthBook book(api);
    await(book.scan(payee, Route::ordinary));
    ASSERT_TRUE(book.error());
    EXPECT_TRUE(book.found().empty());
}

} // namespace

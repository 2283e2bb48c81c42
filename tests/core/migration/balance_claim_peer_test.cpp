// The balance claim against a real chain: anvil with chain id 79793 as evmd (reached through
// ApiService's evmd routes), our claim contract (BalanceClaim.sol) holding a snapshot's root and
// the coin to pay out, and the snapshot document published by a local HTTP server.

#include "migration/balance_claim.h"

#include "config/config.h"
#include "platform/clock.h"
#include "services/api_service.h"
#include "wallet/token.h"

#include "anvil.h"
#include "await.h"
#include "claim_tree.h"
#include "http_test_server.h"
#include "test_contracts.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;
using namespace std::chrono_literals;

namespace {

// Runs the balance claim from the downloaded snapshot to the mined transaction on a local chain.
// The fixture keeps one anvil for the suite and gives each test its own key, tree and funded
// contract. A test downloads the document, lets controleerClaim turn it into a stand, passes that
// to stuurClaim and waits with wachtOpClaim. Results are then read straight from anvil, not
// through the ApiService routes that carried the claim. The counter sent goes up only on those
// routes, which is how the tests show that a refusal sent nothing.
const BigInt oneCoin("1000000000000000000");

class BalanceClaimPeer : public ::testing::Test {
protected:
    // One chain serves all tests here, and what a test leaves on it stays. That is harmless
    // because the contract and the key are new for each test.
    static void SetUpTestSuite() { evmd = new AnvilPeer(79793); }
    static void TearDownTestSuite()
    {
        delete evmd;
        evmd = nullptr;
    }

    BalanceClaimPeer()
    {
        // This state belongs to the process and outlives a fixture, so it is reset here and again
        // in the destructor; otherwise one test could see what another left behind.
        ApiService::resetProcessState();
        Config c = Config::defaults();
        c.evmdPublicUrl = evmd->url() + QStringLiteral("/");
        c.evmdOnionHost.clear();
        c.localHost = QStringLiteral("127.0.0.1");
        c.nodePort = 9;
        c.relayUrl = QStringLiteral("http://127.0.0.1:9");
        // The override is held in an optional because the settings are only put together in this
        // body. It lasts until the fixture is destroyed.
        config.emplace(c);

        // The key's own entry must stay at index 1: the tests below change entries[1] and use
        // proofs[1] as the key's proof. Four entries give a tree of two levels, so a proof has two
        // steps.
        entries = {{QStringLiteral("0x") + QString(40, QLatin1Char('a')), BigInt(11) * oneCoin},
                   {key.address(), amount},
                   {QStringLiteral("0x") + QString(40, QLatin1Char('b')), BigInt(3)},
                   {WalletKey::generate().address(), BigInt("123456789012345678901")}};
        tree = buildClaimTree(entries);
        // The constructor data is two words without "0x": the root, and a word of zeros.
        contract = QString::fromStdString(
            deployContract(evmd->url(), QStringLiteral("BalanceClaim"), tree.root.mid(2).toStdString() + std::string(64, '0')));
        // 200 coins cover the whole snapshot: 11 + 2.5 + about 123.46 coins and 3 wei come to
        // about 136.96.
        evmd->rpc("anvil_setBalance", {contract.toStdString(), toQuantity(BigInt(200) * oneCoin)});
        publish(claimDocument(tree.root, entries, tree.proofs));
    }
    ~BalanceClaimPeer() override { ApiService::resetProcessState(); }

    // The document as the user gets it: downloaded from where it is published.
    void publish(const std::string &document)
    {
        // The handler runs after this method has returned, so it holds its own copy of the body
        // and not a reference to the parameter.
        const QByteArray body = QByteArray::fromStdString(document);
        server.setHandler([body](const HttpTestRequest &) { return HttpTestReply::json(200, body); });
    }
    ClaimSnapshot download()
    {
        const QString url = QStringLiteral("http://127.0.0.1:%1/snapshot.json").arg(server.port());
        const KlantAntwoord answer = await(ApiService::_open().get(url, Koppen(), 10s));
        // ASSERT_EQ cannot be used in a function that returns a value. A failed download is
        // therefore recorded here, and parsing still goes on.
        EXPECT_EQ(answer.status, 200);
        return ClaimSnapshot::parse(answer.text());
    }

    // evmd through the routes, counting what was sent.
    RpcFunctie rpc()
    {
        // The returned function holds this, so it must not outlive the fixture.
        return [this](QString method, Json params) {
            // Counted before the call is passed on, so an attempt that the chain refuses counts as
            // well. The name must also be read here, before it is moved away below.
            if (method == QLatin1String("eth_sendRawTransaction"))
                ++sent;
            return api.ruzaRpc(std::move(method), std::move(params), Route::ordinary);
        };
    }

    BigInt claimedWord(const QString &old)
    {
        const nlohmann::json call = {{"to", contract.toStdString()},
                                     {"data", (BalanceClaimAbi::claimed() + Erc::word(old)).toStdString()}};
        // Asked of anvil directly. Any word other than 0 means the contract has marked this old
        // address as claimed.
        return quantity(evmd->rpc("eth_call", nlohmann::json::array({call, "latest"})));
    }

    // Sets the balance to exactly one coin, so the tests can work out the balance after the claim
    // to the wei.
    void fundGas() { evmd->rpc("anvil_setBalance", {newAddress().toStdString(), toQuantity(oneCoin)}); }
    QString newAddress() const { return key.ethereumAddress().toLower(); }

    static inline AnvilPeer *evmd = nullptr;

    // Must stand before clockOverride, which is built from it: members are constructed in this
    // order and destroyed in reverse.
    FixedClock clock{1'750'000'000'000};
    Clock::Override clockOverride{clock};
    std::optional<Config::Override> config;
    ApiService api{QStringLiteral("127.0.0.1")};
    HttpTestServer server;
    WalletKey key = WalletKey::generate();
    // 2.5 coins. Multiplying before dividing keeps the integer arithmetic exact.
    BigInt amount = BigInt(25) * oneCoin / 10;
    std::vector<std::pair<QString, BigInt>> entries;
    ClaimTree tree;
    QString contract;
    int sent = 0;
};

TEST_F(BalanceClaimPeer, ABalanceInTheSnapshotIsVerifiedAndClaimedOnce)
{
    fundGas();
    const ClaimSnapshot snapshot = download();
    const ClaimStand stand = await(controleerClaim(contract, key, rpc(), snapshot));
    ASSERT_FALSE(stand.error()) << stand.error()->toStdString();
    EXPECT_EQ(stand.oldAddress(), key.address());
    EXPECT_EQ(stand.newAddress(), newAddress());
    ASSERT_TRUE(stand.entry());
    EXPECT_EQ(stand.entry()->amount, amount);
    EXPECT_TRUE(stand.zelfBetalen());
    EXPECT_GE(stand.gasLimiet(), 21000);
    EXPECT_LE(stand.gasLimiet(), 500000);
    EXPECT_EQ(stand.gasSaldo(), oneCoin);

    const QString hash = await(stuurClaim(key, rpc(), stand));
    EXPECT_EQ(await(wachtOpClaim(rpc(), hash, 20ms)), std::optional<bool>(true));
    const nlohmann::json receipt = evmd->receipt(hash.toStdString());
    EXPECT_EQ(QString::fromStdString(receipt["from"].get<std::string>()).toLower(), newAddress());
    // The sender pays for the gas used, not for the limit, at the price the receipt reports.
    const BigInt gasPaid = quantity(receipt["gasUsed"]) * quantity(receipt["effectiveGasPrice"]);
    // One coin to begin with, less the gas, plus the 2.5 claimed. The same address pays the gas
    // and receives the payout.
    EXPECT_EQ(evmd->balance(newAddress()), oneCoin - gasPaid + amount);
    EXPECT_EQ(evmd->balance(contract), BigInt(200) * oneCoin - amount);
    EXPECT_NE(claimedWord(key.address()), 0);
    EXPECT_EQ(sent, 1);

    // A second check sees it done and offers nothing to send.
    const ClaimStand again = await(controleerClaim(contract, key, rpc(), snapshot));
    EXPECT_EQ(again.error(), QStringLiteral("already claimed"));
    ASSERT_TRUE(again.entry());
    // The stand still carries the entry and the calldata next to its error, so having calldata
    // does not mean that it can be sent.
    EXPECT_EQ(again.calldata(), stand.calldata());
    EXPECT_THROW(await(stuurClaim(key, rpc(), again)), ClaimStateError);
    EXPECT_EQ(sent, 1);
}

TEST_F(BalanceClaimPeer, AWrongAmountOrAWrongProofIsRefusedBeforeAnyTransaction)
{
    fundGas();
    // Changes only the key's own entry and keeps the original root. The root still matches the
    // contract, and it is the proof that fails.
    auto withOwn = [&](BigInt ownAmount, std::optional<QStringList> ownProof) {
        auto changed = entries;
        auto proofs = tree.proofs;
        changed[1].second = ownAmount;
        if (ownProof)
            proofs[1] = *ownProof;
        return claimDocument(tree.root, changed, proofs);
    };
    QStringList otherProof = tree.proofs[1];
    // Two leaves are sorted before they are hashed, so left and right do not matter, but the order
    // of the levels does: swapping the two steps leads to another root.
    otherProof.swapItemsAt(0, 1);
    // Double the amount, one wei too little, the steps in the wrong order, and a valid proof that
    // belongs to another entry.
    const std::vector<std::string> documents = {withOwn(amount * 2, std::nullopt), withOwn(amount - 1, std::nullopt),
                                                withOwn(amount, otherProof), withOwn(amount, tree.proofs[0])};
    for (const std::string &document : documents) {
        publish(document);
        const ClaimStand stand = await(controleerClaim(contract, key, rpc(), download()));
        EXPECT_EQ(stand.error(), QStringLiteral("the snapshot file is damaged: the proof for ") + key.address()
                                     + QStringLiteral(" does not match the root"));
        EXPECT_THROW(await(stuurClaim(key, rpc(), stand)), ClaimStateError);
    }
    EXPECT_EQ(sent, 0);
    // The chain's own evidence next to the counter: an account that has sent no transaction has
    // nonce 0.
    EXPECT_EQ(quantity(evmd->rpc("eth_getTransactionCount", {newAddress().toStdString(), "latest"})), 0);
    EXPECT_EQ(claimedWord(key.address()), 0);

    // A snapshot of another tree does not belong to this contract at all.
    auto other = entries;
    // One wei more for somebody else changes the root, although the key's own entry is the same.
    // This document is consistent in itself; only the comparison with the contract's root refuses
    // it.
    other[0].second += 1;
    const ClaimTree otherTree = buildClaimTree(other);
    publish(claimDocument(otherTree.root, other, otherTree.proofs));
    EXPECT_EQ(await(controleerClaim(contract, key, rpc(), download())).error(),
              QStringLiteral("this snapshot does not belong to that contract (the roots differ)"));
    EXPECT_EQ(sent, 0);
}

TEST_F(BalanceClaimPeer, AClaimThatRevertsIsReportedAsFailed)
{
    fundGas();
    const ClaimSnapshot snapshot = download();
    const ClaimStand stand = await(controleerClaim(contract, key, rpc(), snapshot));
    ASSERT_FALSE(stand.error());

    // The contract stops paying between the check and the send.
    const std::string pause = Erc::selector(QStringLiteral("setPaused(bool)")).toStdString() + std::string(63, '0') + "1";
    // Goes through the test helper and not through rpc(), so sent does not count it.
    transact(evmd->url(), contract.toStdString(), pause);

    // The stand keeps the gas limit from before the pause, so the claim can still go out. It is
    // mined and reverts, which the false below stands for.
    const QString hash = await(stuurClaim(key, rpc(), stand));
    EXPECT_EQ(await(wachtOpClaim(rpc(), hash, 20ms)), std::optional<bool>(false));
    EXPECT_EQ(evmd->receipt(hash.toStdString())["status"], "0x0");
    // The revert also undid the mark, so the balance has not been used up by the failed attempt.
    EXPECT_EQ(claimedWord(key.address()), 0);
    EXPECT_LT(evmd->balance(newAddress()), oneCoin);   // it cost gas and paid nothing

    // Checked now, the chain's refusal of the estimate is shown and nothing can be sent.
    const ClaimStand refused = await(controleerClaim(contract, key, rpc(), snapshot));
    ASSERT_TRUE(refused.error());
    EXPECT_TRUE(refused.error()->startsWith(QStringLiteral("evmd refuses this claim ("))) << refused.error()->toStdString();
    EXPECT_TRUE(refused.error()->contains(QStringLiteral("paused"))) << refused.error()->toStdString();
    EXPECT_TRUE(refused.error()->endsWith(QStringLiteral(") — nothing was sent")));
    EXPECT_EQ(refused.gasLimiet(), 0);
    EXPECT_THROW(await(stuurClaim(key, rpc(), refused)), ClaimStateError);
    EXPECT_EQ(sent, 1);
}

TEST_F(BalanceClaimPeer, AnyoneCanSendTheCalldataAndTheMoneyStillGoesToTheKey)
{
    // The new address has no coin for gas: the stand is good but cannot pay itself.
    const ClaimStand stand = await(controleerClaim(contract, key, rpc(), download()));
    EXPECT_FALSE(stand.error());
    EXPECT_EQ(stand.gasSaldo(), 0);
    EXPECT_FALSE(stand.zelfBetalen());
    EXPECT_THROW(await(stuurClaim(key, rpc(), stand)), ClaimStateError);

    // Another account sends the calldata and pays the gas. The contract pays the address that
    // belongs to the public key in the calldata, not the sender.
    transact(evmd->url(), contract.toStdString(), stand.calldata().toStdString());
    // The full amount to the wei, because this address paid no gas.
    EXPECT_EQ(evmd->balance(newAddress()), amount);
    EXPECT_EQ(sent, 0);
}

} // namespace

// SpelBook's send path against anvil behind the own-chain stub: the chain and city-list check, the
// estimate with the game's refusals, the balance test, signing with the player's key (recorded),
// the broadcast through zendRauw and the receipt; what the stub does wrong is never reported as
// sent.

#include "spel_fixture.h"

#include "crypto/abi.h"

using namespace qm;
using namespace qm::test;
using namespace std::chrono_literals;

namespace {

using Json = SpelKeten::Json;

const BigInt gwei(1'000'000'000);

// A broadcast whose answer is lost on the way back, after the chain took it.
QCoro::Task<Json> laat(QCoro::Task<Json> send)
{
    // The answer is awaited and dropped, so the chain has the transaction before the exception
    // leaves. Throwing first would imitate a lost request instead of a lost answer.
    co_await std::move(send);
    throw TimeoutError(QStringLiteral("the answer came too late"));
}

class SpelZend : public SpelChain {
protected:
    // The city is one digit: 1 gives c0001, but 10 would give c00010. It must be in the fixture's
    // list, because the result of stad is dereferenced at once.
    QString joinData(int city = 1)
    {
        const SpelStad stad = *boom->stad(QStringLiteral("c000%1").arg(city));
        return SpelKeten::join(stad.id, stad.land, boom->bewijs(stad.id), SpelKeten::validators()[0].valoper);
    }
    // The route is proven before a test changes what the stub answers.
    void proveRoute() { await(api.ruzaRpc(QStringLiteral("eth_blockNumber"), Json::array(), Route::ordinary)); }
};

TEST_F(SpelZend, AMinedJoinIsTheTransactionTheChainWasAskedFor)
{
    // Estimate and nonce are taken from the node before the send. Afterwards the nonce has moved
    // on and the same join would revert, because the player has joined by then.
    const std::string data = joinData().toStdString();
    nlohmann::json call = nlohmann::json::object();
    call["from"] = player().toStdString();
    call["to"] = SpelKeten::spel.toStdString();
    call["value"] = "0x0";
    call["data"] = data;
    const BigInt estimate = quantity(evmd->rpc("eth_estimateGas", nlohmann::json::array({call})));
    const BigInt nonce = quantity(evmd->rpc("eth_getTransactionCount", {player().toStdString(), "pending"}));

    const QString hash = await(book->zend(player(), joinData(), SpelKeten::spel, signer()));
    EXPECT_TRUE(book->gecontroleerd);
    ASSERT_EQ(signed_.size(), 1U);
    const LegacyTx &tx = signed_[0];
    EXPECT_EQ(tx.chainId, 79793);
    EXPECT_EQ(tx.nonce, nonce);
    // A quarter on top of the estimate plus 5000, in whole numbers: an estimate of 100000 gives a
    // limit of 130000.
    EXPECT_EQ(tx.gasLimit, estimate * 5 / 4 + 5000);
    EXPECT_EQ(tx.value, 0);
    EXPECT_EQ(tx.to, SpelKeten::spel);

    // The mined transaction is read back from the node itself, so a field changed between signing
    // and broadcast would show here.
    const nlohmann::json mined = evmd->rpc("eth_getTransactionByHash", {hash.toStdString()});
    ASSERT_TRUE(mined.is_object());
    EXPECT_EQ(quantity(mined["chainId"]), 79793);
    EXPECT_EQ(quantity(mined["nonce"]), nonce);
    EXPECT_EQ(quantity(mined["gas"]), tx.gasLimit);
    EXPECT_EQ(quantity(mined["gasPrice"]), tx.gasPrice);
    EXPECT_EQ(quantity(mined["value"]), 0);
    EXPECT_EQ(QString::fromStdString(mined["from"].get<std::string>()).toLower(), player());
    EXPECT_EQ(mined["input"].get<std::string>(), data);
    EXPECT_TRUE(spelerOnChain().aangemeld);
    EXPECT_EQ(node.count("eth_sendRawTransaction"), 1);
}

TEST_F(SpelZend, AnotherChainIsRefusedBeforeAnythingIsRead)
{
    proveRoute();
    node.setResult("eth_chainId", Json("0x1"));
    EXPECT_EQ(refusal(book->zend(player(), joinData(), SpelKeten::spel, signer())),
              QStringLiteral("this route answers as chain 1, not 79793 — nothing was sent"));
    EXPECT_TRUE(signed_.empty());
    // The city root is read with eth_call. A count of 0 proves that the chain id is compared
    // before the contract is asked anything.
    EXPECT_EQ(node.count("eth_call"), 0);
    EXPECT_EQ(node.count("eth_sendRawTransaction"), 0);
}

TEST_F(SpelZend, TheCityRootIsCheckedOncePerBook)
{
    // 64 ones are a well-formed root that does not belong to the fixture's city list.
    zet(SpelKeten::spel, "zetWortel(bytes32)", {AbiB32{QString(64, u'1')}});
    EXPECT_EQ(refusal(book->controleer()),
              QStringLiteral("the game on chain uses another city list than this app — update the app"));
    // A failed check is not remembered, which is why the next controleer reads the root again and
    // can succeed.
    EXPECT_FALSE(book->gecontroleerd);
    zet(SpelKeten::spel, "zetWortel(bytes32)", {AbiB32{boom->wortel()}});
    await(book->controleer());
    EXPECT_TRUE(book->gecontroleerd);
    // From here the root is known: the third controleer makes no further eth_call, but it does ask
    // the chain id again. One proof and three checks make the 4 below.
    const int reads = node.count("eth_call");
    await(book->controleer());
    EXPECT_EQ(node.count("eth_call"), reads);
    EXPECT_EQ(node.count("eth_chainId"), 4);  // the route's proof, then once per controleer
}

TEST_F(SpelZend, RefusalsOfTheEstimateBecomeSentences)
{
    // This join is mined, so from now on the estimate of another join reverts with AlreadyJoined,
    // whatever the city.
    await(book->zend(player(), joinData(), SpelKeten::spel, signer()));
    // Emptied so that the last check speaks about the refused sends alone.
    signed_.clear();
    EXPECT_EQ(refusal(book->zend(player(), joinData(2), SpelKeten::spel, signer())),
              QStringLiteral("you have already joined"));
    // The caller's table comes first.
    const SpelFoutTabel eigen = [](const QString &t) -> std::optional<QString> {
        // mid(2) drops the 0x, so the eight hex digits of the selector match wherever they stand
        // in the error text.
        if (t.contains(Erc::selector(QStringLiteral("AlreadyJoined()")).mid(2)))
            return QStringLiteral("own words");
        return std::nullopt;
    };
    EXPECT_EQ(refusal(book->zend(player(), joinData(2), SpelKeten::spel, signer(), eigen)), QStringLiteral("own words"));
    // An error no table knows.
    const QString unknown = refusal(book->zend(player(), QStringLiteral("0xdeadbeef"), SpelKeten::spel, signer()));
    // The call data 0xdeadbeef is no join and matches no known error, so the book falls back on a
    // general sentence. Just its start is compared, as the rest is the node's own text.
    EXPECT_TRUE(unknown.startsWith(QStringLiteral("the chain would refuse this: "))) << unknown.toStdString();
    EXPECT_TRUE(signed_.empty());
}

TEST_F(SpelZend, TheBalanceMustCoverGasTimesPricePlusValue)
{
    node.setResult("eth_gasPrice", Json("0x77359400"));  // 2 gwei
    const BigInt value = 3;
    // 100000 gas at 2 gwei is 200000000000000, and the value makes it 200000000000003. One unit
    // less must be refused, exactly this much must pass.
    const BigInt need = BigInt(100000) * 2 * gwei + value;
    evmd->rpc("anvil_setBalance", {player().toStdString(), toQuantity(need - 1)});
    // Both figures read 0.0002 because amounts are cut to four decimals; the missing unit is far
    // below that.
    EXPECT_EQ(refusal(book->zend(player(), SpelKeten::claim(), SpelKeten::spel, signer(), {}, 100000, value)),
              QStringLiteral("you have 0.0002 QUEN; this needs 0.0002 including the fee — nothing was sent"));
    EXPECT_TRUE(signed_.empty());

    // Exactly enough passes the test; the claim then reverts on chain (nothing to claim), which
    // only the receipt tells because no estimate was made.
    evmd->rpc("anvil_setBalance", {player().toStdString(), toQuantity(need)});
    // The limit of 100000 is handed in, so no estimate can catch the revert before the player
    // signs.
    const QString text = refusal(book->zend(player(), SpelKeten::claim(), SpelKeten::spel, signer(), {}, 100000, value));
    ASSERT_EQ(signed_.size(), 1U);
    EXPECT_EQ(signed_[0].gasLimit, 100000);
    EXPECT_EQ(signed_[0].gasPrice, 2 * gwei);
    EXPECT_TRUE(text.startsWith(QStringLiteral("the chain rejected 0x"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(" (reverted)")));
    // The hash is shown in short form: 0x, eight digits, the ellipsis and six digits, 2 + 8 + 1 +
    // 6 = 17 characters.
    EXPECT_EQ(text.size(), QStringLiteral("the chain rejected ").size() + 17 + QStringLiteral(" (reverted)").size());
}

TEST_F(SpelZend, AHugeGasPriceIsRefusedWithTheFeeBeforeTheBalanceIsRead)
{
    // What a hostile route might answer: more than the balance, and more than it could ever hold.
    node.setResult("eth_gasPrice", Json("0x152d02c7e14af67fffff"));
    // The price is 10^23 - 1, one unit below 10^14 gwei, which tests that nothing is rounded up:
    // times 100000 gas it is just under 10^10 QUEN, and the sentence shows nines in both figures.
    EXPECT_EQ(refusal(book->zend(player(), SpelKeten::claim(), SpelKeten::spel, signer(), {}, 100000)),
              QStringLiteral("the fee is too high: 9999999999.999999 QUEN at 99999999999999.999999999 gwei a unit of "
                             "gas, and this app pays at most 500 gwei on this chain — nothing was signed"));
    EXPECT_TRUE(signed_.empty());
    EXPECT_EQ(node.count("eth_getBalance"), 0);
    EXPECT_EQ(node.count("eth_sendRawTransaction"), 0);
    // At the ceiling it goes on to the balance, which here falls short.
    node.setResult("eth_gasPrice", Json("0x746a528800"));
    // 0x746a528800 is exactly 500 gwei, so the ceiling itself is still allowed. With a balance of
    // 1 the refusal changes to the one about the balance, which proves that the fee check was
    // passed.
    evmd->rpc("anvil_setBalance", {player().toStdString(), toQuantity(BigInt(1))});
    EXPECT_TRUE(refusal(book->zend(player(), SpelKeten::claim(), SpelKeten::spel, signer(), {}, 100000))
                    .startsWith(QStringLiteral("you have ")));
    EXPECT_TRUE(signed_.empty());
}

TEST_F(SpelZend, ATransactionWithoutABlockIsSentButNotConfirmed)
{
    // Without automine the node accepts the transaction but makes no block, so no receipt appears.
    evmd->rpc("evm_setAutomine", {false});
    // The number of times the book asks for the receipt before it gives up; the count of 3 below
    // comes from here. The transaction itself is broadcast once, not once per attempt.
    book->pogingen = 3;
    const QString text = refusal(book->zend(player(), joinData(), SpelKeten::spel, signer()));
    EXPECT_TRUE(text.endsWith(QStringLiteral(" is sent but not yet in a block — refresh before sending it again")))
        << text.toStdString();
    EXPECT_EQ(node.count("eth_getTransactionReceipt"), 3);
    EXPECT_EQ(node.count("eth_sendRawTransaction"), 1);
}

TEST_F(SpelZend, WhatTheChainAnswersIsANumberOrNothingIsSigned)
{
    // With the route proven beforehand, the spoiled answers reach the send and not the proof.
    proveRoute();
    struct Case {
        const char *method;
        Json answer;
    };
    // Price, balance, nonce and estimate each get at least one bad answer. The lenient _getal
    // would turn null, abc and 0x into 0, and a transaction would then be built on a zero nobody
    // sent.
    const Case cases[] = {
        {"eth_gasPrice", Json()},          {"eth_gasPrice", Json("abc")},   {"eth_gasPrice", Json("0x")},
        {"eth_getBalance", Json()},        {"eth_getBalance", Json(-1)},    {"eth_getTransactionCount", Json("0xzz")},
        {"eth_estimateGas", Json::object()}, {"eth_getTransactionCount", Json("12a")},
    };
    for (const Case &c : cases) {
        node.setResult(c.method, c.answer);
        EXPECT_EQ(refusal(book->zend(player(), joinData(), SpelKeten::spel, signer())),
                  QStringLiteral("the chain answered something that is not a number — nothing was sent"))
            << c.method << " " << c.answer.dump();
        // nullopt takes the override away, so each case spoils a single method and the others
        // answer normally.
        node.setResult(c.method, std::nullopt);
    }
    EXPECT_TRUE(signed_.empty());
}

TEST_F(SpelZend, ASignerOfAnotherAccountSignsNothing)
{
    SpelTekenaar other = signer();
    // Just the reported address differs; the rest of the signer is still the player's. The book
    // has to compare the address with the sender before it asks for a signature.
    other.adres = [] { return std::optional<QString>(QStringLiteral("0x00000000000000000000000000000000000000aa")); };
    EXPECT_EQ(refusal(book->zend(player(), joinData(), SpelKeten::spel, other)),
              QStringLiteral("the wallet's account changed — nothing was sent"));
    EXPECT_TRUE(signed_.empty());
    EXPECT_EQ(node.count("eth_sendRawTransaction"), 0);
}

TEST_F(SpelZend, ABroadcastThatIsNotAnsweredWithItsHashIsNeverReportedAsSent)
{
    // Proven first, so that the faults below meet the broadcast alone.
    proveRoute();
    // Refused by the chain: its error passes.
    node.inject("eth_sendRawTransaction", OwnChainStub::Fault::rpcError(-32000, "nonce too low"));
    const QString refused = refusal(book->zend(player(), joinData(), SpelKeten::spel, signer()));
    EXPECT_TRUE(refused.startsWith(QStringLiteral("not a refusal: ")) && refused.contains(QStringLiteral("nonce too low")))
        << refused.toStdString();
    // Answered with null or another hash, and not on chain: the send's failure passes.
    node.inject("eth_sendRawTransaction", OwnChainStub::Fault::nullResult());
    EXPECT_TRUE(refusal(book->zend(player(), joinData(), SpelKeten::spel, signer()))
                    .startsWith(QStringLiteral("not a refusal: the chain answered the send with null")));
    // A well-formed hash that is not the one of the signed transaction. Form alone is not enough:
    // the answer must be the hash the book expects.
    node.setResult("eth_sendRawTransaction", Json("0x" + std::string(64, 'a')));
    EXPECT_TRUE(refusal(book->zend(player(), joinData(), SpelKeten::spel, signer()))
                    .startsWith(QStringLiteral("not a refusal: the chain answered the send with 0xaaaa")));
    node.setResult("eth_sendRawTransaction", std::nullopt);
    // Read from the chain: none of the three sends reached the game, so the failures reported
    // above are true.
    EXPECT_FALSE(spelerOnChain().aangemeld);
    EXPECT_EQ(node.count("eth_getTransactionReceipt"), 0);
    // One lookup by hash after each of the three sends. As none finds the transaction, the book
    // never starts waiting for a receipt.
    EXPECT_EQ(node.count("eth_getTransactionByHash"), 3);
}

TEST_F(SpelZend, ALateAnswerIsFoundByItsHash)
{
    // A copy of the original function, held by value in the lambda. Calling book->rpc from inside
    // would call the replacement itself without end.
    RpcFunctie ruza = book->rpc;
    book->rpc = [ruza](QString method, Json params) -> QCoro::Task<Json> {
        if (method != QLatin1String("eth_sendRawTransaction"))
            return ruza(std::move(method), std::move(params));
        return laat(ruza(std::move(method), std::move(params)));
    };
    const QString hash = await(book->zend(player(), joinData(), SpelKeten::spel, signer()));
    EXPECT_TRUE(evmd->rpc("eth_getTransactionByHash", {hash.toStdString()}).is_object());
    // The book's own lookup after the lost answer. The read on the line above goes straight to the
    // node and is not counted by the stub.
    EXPECT_EQ(node.count("eth_getTransactionByHash"), 1);
    EXPECT_TRUE(spelerOnChain().aangemeld);
}

TEST_F(SpelZend, AnApprovalIsForExactlyTheAmountAndAnnouncedBeforeItIsSigned)
{
    const SpelGrondstof oil = SpelKeten::grondstoffen()[4];
    // An allowance belongs to an owner and a spender together. This one has the same spender but
    // another owner, so it must not count for the player.
    zet(oil.token, "approve(address,uint256)", {AbiAdres{SpelKeten::markt}, AbiUint{5}});  // from anvil's account
    await(book->_keurGoed(player(), oil, SpelKeten::markt, 7, signer(), progress()));
    ASSERT_EQ(signed_.size(), 1U);
    EXPECT_EQ(signed_[0].data, hexToBytes(SpelKeten::approve(SpelKeten::markt, 7).mid(2)));
    EXPECT_EQ(signed_[0].to, oil.token);
    // The order matters: the player reads what is being approved before the signer is called.
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("progress: approving 7 Oil"), QStringLiteral("sign")}));
    // Equal to the amount: nothing is sent.
    await(book->_keurGoed(player(), oil, SpelKeten::markt, 7, signer(), progress()));
    // With 7 approved, 6 is covered as well. signed_ is not cleared in between, so its size of 1
    // covers the repeated 7 and this 6.
    await(book->_keurGoed(player(), oil, SpelKeten::markt, 6, signer(), progress()));
    EXPECT_EQ(signed_.size(), 1U);
}

TEST_F(SpelZend, FeeGuessAndProofTest)
{
    node.setResult("eth_gasPrice", Json("0x3"));
    // Price times the argument times 400000 gas: 3 * 7 * 400000 = 8400000. It is a guess made
    // without an estimate.
    EXPECT_EQ(await(book->_schatKosten(7)), BigInt(3) * 7 * 400000);
    const SpelStad luik = *boom->stad(QStringLiteral("c0005"));
    EXPECT_NO_THROW(SpelBook::_bewijsKlopt(luik, boom->bewijs(luik.id)));
    // A genuine proof of the same tree, but for another city: the leaf is made from luik, so the
    // path ends in a different root.
    EXPECT_THROW(SpelBook::_bewijsKlopt(luik, boom->bewijs(QStringLiteral("c0001"))), SpelException);
    try {
        // An empty proof would fit only a tree whose root is the leaf itself. The refusal names
        // the city by its name, not its id.
        SpelBook::_bewijsKlopt(luik, {});
    } catch (const SpelException &e) {
        EXPECT_EQ(e.bericht(), QStringLiteral("the proof for Liège does not match — nothing was sent"));
    }
}

} // namespace

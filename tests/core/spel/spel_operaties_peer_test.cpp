// The company game's operations against the game doubles on anvil: every operation end to end,
// the refusals that come before anything is signed, approvals announced before they are signed,
// the joined reads of a player's state and of the market, and the cities found in the logs.

#include "spel_fixture.h"

#include "crypto/abi.h"

using namespace qm;
using namespace qm::test;
using namespace std::chrono_literals;

namespace {

using Json = SpelKeten::Json;

using SpelOperaties = SpelChain;

// The player has not joined, yet the stake registered under valoper() must appear in the state.
// The three amounts of 7, 3 and 100 coins differ so that a mix-up between the reads would show.
TEST_F(SpelOperaties, StandOfANewPlayerReadsTheDefaultValidatorsStake)
{
    zet(SpelKeten::validatorStake, "zetStake(address,string,uint256)",
        {AbiAdres{player()}, AbiTekst{valoper()}, AbiUint{7 * spelCoin}});
    zet(SpelKeten::starterStake, "zetStarterStake(address,uint256)", {AbiAdres{player()}, AbiUint{3 * spelCoin}});
    mint(2, 9);
    const SpelStand s = await(book->stand(player()));
    EXPECT_FALSE(s.speler.aangemeld);
    EXPECT_EQ(s.stake, 7 * spelCoin);
    EXPECT_EQ(s.starterStake, 3 * spelCoin);
    EXPECT_EQ(s.saldo, 100 * spelCoin);
    // Resources are counted from 0, so the 9 minted for resource 2 land in the third place.
    EXPECT_EQ(s.bezit, (std::vector<BigInt>{0, 0, 9, 0, 0, 0}));
    EXPECT_EQ(s.prijs, 0);
    EXPECT_FALSE(s.kanBouwen());
    EXPECT_FALSE(s.gewichtVerouderd());
    // players, then the fourteen reads; nothing signed.
    EXPECT_EQ(node.count("eth_call"), 1 + 1 + 13);
    // This balance read together with the thirteen calls in the line above makes up the fourteen
    // reads.
    EXPECT_EQ(node.count("eth_getBalance"), 1);
    EXPECT_TRUE(signed_.empty());
}

TEST_F(SpelOperaties, OneFailedReadFailsTheWholeState)
{
    // Awaited before the fault is set, so the error seen below comes from the stand call.
    await(book->controleer());
    node.inject("eth_getBalance", OwnChainStub::Fault::rpcError(-32000, "busy"));
    // The helper marks errors that are not the game's own refusals with "not a refusal: ". A node
    // error must come through that way with its message, not as a state with one value missing.
    const QString refused = refusal(book->stand(player()));
    EXPECT_TRUE(refused.startsWith(QStringLiteral("not a refusal: ")) && refused.contains(QStringLiteral("busy")))
        << refused.toStdString();
}

TEST_F(SpelOperaties, JoinThenBuildWithApprovalsAnnouncedBeforeTheyAreSigned)
{
    // The refusals in this test are provoked one after another, each time removing the previous
    // obstacle, so they also pin down the order of the checks.
    EXPECT_EQ(refusal(book->bouw(bewijs(2), player(), stad(2), signer(), progress())),
              QStringLiteral("join first: your first company is free"));
    join();
    EXPECT_EQ(refusal(book->aanmelden(bewijs(2), player(), stad(2), signer(), valoper())),
              QStringLiteral("you have already joined"));
    // Only the join was signed; the refused build before it and the refused second join after it
    // left no transaction.
    ASSERT_EQ(signed_.size(), 1U);
    SpelSpeler p = spelerOnChain();
    EXPECT_TRUE(p.aangemeld);
    EXPECT_EQ(p.land, QStringLiteral("BE"));
    EXPECT_EQ(p.bedrijven, 1);
    EXPECT_EQ(p.validator, valoper());

    // A building now costs 2 of resource 0 (Water) and 3 of resource 4 (Oil). One Water is minted
    // next, one too few.
    kosten({2, 0, 0, 0, 3, 0});
    mint(0, 1);
    EXPECT_EQ(refusal(book->bouw(bewijs(2), player(), stad(2), signer(), progress())),
              QStringLiteral("building needs 2 Water; you have 1 — claim or trade first"));
    // The wallet is still a Water short here, yet the answer is about the city, so that check has
    // to come before the one on costs.
    EXPECT_EQ(refusal(book->bouw(bewijs(1), player(), stad(1), signer(), progress())),
              QStringLiteral("you already have a company in that city — one per city"));
    // Brings Water to exactly 2 and Oil to 5, so what is left afterwards shows that just the cost
    // was taken.
    mint(0, 1);
    mint(4, 5);
    // Costs are covered now, which leaves the mismatch between the proof of city 3 and city 2 as
    // the reason to refuse.
    EXPECT_EQ(refusal(book->bouw(bewijs(3), player(), stad(2), signer(), progress())),
              QStringLiteral("the proof for Amsterdam does not match — nothing was sent"));
    EXPECT_EQ(signed_.size(), 1U);
    events.clear();

    const BigInt before = evmd->balance(player());
    await(book->bouw(bewijs(2), player(), stad(2), signer(), progress()));
    // Resources that cost nothing are skipped but still count in the numbering: indexes 0 and 4
    // become 1/6 and 5/6. Each approval is announced, then signed, before the next one is
    // announced, and the build itself comes last.
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("progress: approving 2 Water (1/6)"), QStringLiteral("sign"),
                                            QStringLiteral("progress: approving 3 Oil (5/6)"), QStringLiteral("sign"),
                                            QStringLiteral("progress: building in Amsterdam"), QStringLiteral("sign")}));
    EXPECT_EQ(signed_.back().value, spelCoin);  // the price of the second company
    EXPECT_EQ(tokenBalance(0), 0);
    EXPECT_EQ(tokenBalance(4), 2);
    EXPECT_EQ(spelerOnChain().bedrijven, 2);
    // Strictly less than the old balance minus the price, because the fees of the three
    // transactions come off as well.
    EXPECT_LT(evmd->balance(player()), before - spelCoin);
}

TEST_F(SpelOperaties, BuildRefusesWhenTheBalanceDoesNotCoverPriceAndFeeGuess)
{
    join();
    // Fixes the gas price at 1,000,000,000, so the fee guess below can be worked out exactly.
    node.setResult("eth_gasPrice", Json("0x3b9aca00"));
    // Starting from BigInt keeps the product, 2,800,000,000,000,000, out of int arithmetic, where
    // it would overflow. It is 0.0028 of a coin.
    const BigInt fee = BigInt(7) * 400000 * 1'000'000'000;
    // Leaves the player one smallest unit short. The message then shows 1.0027 and not 1.0028,
    // since amounts are cut off, not rounded.
    evmd->rpc("anvil_setBalance", {player().toStdString(), toQuantity(spelCoin + fee - 1)});
    EXPECT_EQ(refusal(book->bouw(bewijs(2), player(), stad(2), signer(), progress())),
              QStringLiteral("this company costs 1.0000 QUEN plus fees; you have 1.0027"));
    // Exactly the price plus the fee guess is enough: the bound is inclusive.
    evmd->rpc("anvil_setBalance", {player().toStdString(), toQuantity(spelCoin + fee)});
    signed_.clear();
    await(book->bouw(bewijs(2), player(), stad(2), signer(), progress()));
    EXPECT_EQ(signed_.size(), 1U);  // no costs: no approvals
}

TEST_F(SpelOperaties, StakeUnstakeAndClaim)
{
    // The amount comes first and the resource index third; 6 is one past the last index.
    EXPECT_EQ(refusal(book->stakeGrondstof(1, player(), 6, signer(), progress())), QStringLiteral("there is no such resource"));
    EXPECT_EQ(refusal(book->stakeGrondstof(0, player(), 1, signer(), progress())), QStringLiteral("give an amount above zero"));
    EXPECT_EQ(refusal(book->claim(player(), signer())), QStringLiteral("nothing to claim yet"));
    join();
    // Six amounts, one per resource: 4 Food (index 1) and 1 of index 5 become claimable.
    zesWoorden("zetPending(address,uint256[6])", player(), {0, 4, 0, 0, 0, 1});
    await(book->claim(player(), signer()));
    EXPECT_EQ(tokenBalance(1), 4);
    EXPECT_EQ(tokenBalance(5), 1);
    EXPECT_EQ(refusal(book->stakeGrondstof(5, player(), 1, signer(), progress())),
              QStringLiteral("you have 4 Food in your wallet — claim first"));
    // Sets the amount for a full boost on Food to 20. The 4 staked below are a fifth of that, and
    // a fifth of 10000 gives the expected 2000.
    transact(evmd->url(), SpelKeten::spel.toStdString(),
             (Erc::selector(QStringLiteral("zetVolleBoost(uint256[6])")) + abiEncode({AbiUint{0}, AbiUint{20}, AbiUint{0},
                                                                                       AbiUint{0}, AbiUint{0}, AbiUint{0}}))
                 .toStdString());
    events.clear();
    await(book->stakeGrondstof(4, player(), 1, signer(), progress()));
    // A single approval carries no counter such as (1/6), unlike the approvals of a build.
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("progress: approving 4 Food"), QStringLiteral("sign"),
                                            QStringLiteral("progress: staking 4 Food"), QStringLiteral("sign")}));
    const SpelStand s = await(book->stand(player()));
    EXPECT_EQ(s.gestaked[1], 4);
    EXPECT_EQ(s.boostBps(1), 2000);
    EXPECT_EQ(refusal(book->unstakeGrondstof(5, player(), 1, signer())), QStringLiteral("you have 4 Food staked"));
    // All 4 Food were staked, so the wallet was empty and the 3 found next are exactly those taken
    // back.
    await(book->unstakeGrondstof(3, player(), 1, signer()));
    EXPECT_EQ(tokenBalance(1), 3);
}

TEST_F(SpelOperaties, MarketListBuyCancelWithdraw)
{
    // Arguments run amount, player, price, resource, so the next two refusals set first the amount
    // and then the price to zero.
    EXPECT_EQ(refusal(book->verkoop(1, player(), 1, 6, signer(), progress())), QStringLiteral("there is no such resource"));
    EXPECT_EQ(refusal(book->verkoop(0, player(), 1, 0, signer(), progress())), QStringLiteral("give an amount above zero"));
    EXPECT_EQ(refusal(book->verkoop(1, player(), 0, 0, signer(), progress())), QStringLiteral("give a price above zero"));
    EXPECT_EQ(refusal(book->verkoop(1, player(), 5, 3, signer(), progress())), QStringLiteral("you have 0 Gas in your wallet"));
    mint(3, 10);
    // 2 to the power 128 is one more than a uint128 can hold. With 10 Gas in the wallet the amount
    // is no obstacle, and the price must be refused before signing, as the empty signed_ confirms.
    EXPECT_EQ(refusal(book->verkoop(1, player(), BigInt(1) << 128, 3, signer(), progress())),
              QStringLiteral("number out of range"));
    EXPECT_TRUE(signed_.empty());

    // Listing takes the 6 out of the wallet at once and leaves 4 of the 10. The price of 1000 is
    // for the whole lot, not per piece.
    await(book->verkoop(6, player(), 1000, 3, signer(), progress()));
    EXPECT_EQ(tokenBalance(3), 4);
    const SpelMarktStand m = await(book->markt(player()));
    EXPECT_EQ(m.totaal, 1);
    ASSERT_EQ(m.open.size(), 1U);
    EXPECT_EQ(m.open[0].verkoper, player());
    EXPECT_EQ(m.open[0].hoeveel, 6);
    EXPECT_EQ(m.open[0].prijs, 1000);
    EXPECT_EQ(m.open[0].grondstof(), 3);

    EXPECT_EQ(refusal(book->koop(0, player(), signer(), 1000)), QStringLiteral("that is your own listing — cancel it instead"));
    EXPECT_EQ(refusal(book->aanbod(1)), QStringLiteral("there is no such lot"));

    // Another player buys it.
    WalletKey buyer = WalletKey::generate();
    const QString buyerAddress = buyer.ethereumAddress().toLower();
    evmd->rpc("anvil_setBalance", {buyerAddress.toStdString(), toQuantity(spelCoin)});
    // The last argument is the price the buyer expects to pay; 999 against a listed 1000 stops the
    // purchase.
    EXPECT_EQ(refusal(book->koop(0, buyerAddress, SpelTekenaar::van(buyer), 999)),
              QStringLiteral("the price changed — refresh and try again"));
    await(book->koop(0, buyerAddress, SpelTekenaar::van(buyer), 1000));
    EXPECT_EQ(refusal(book->annuleer(0, player(), signer())), QStringLiteral("that listing is no longer open — refresh"));
    // The seller is credited 900 of the 1000 paid. Proceeds stay in the market until opnemen
    // collects them, after which a second attempt finds nothing.
    EXPECT_EQ(await(book->opbrengst(player())), 900);
    await(book->opnemen(player(), signer()));
    EXPECT_EQ(refusal(book->opnemen(player(), signer())), QStringLiteral("nothing to withdraw yet"));

    // The second lot gets id 1 and lowers the wallet from 4 to 2; cancelling it brings the 2 back.
    await(book->verkoop(2, player(), 5, 3, signer(), progress()));
    EXPECT_EQ(refusal(book->annuleer(1, buyerAddress, SpelTekenaar::van(buyer))),
              QStringLiteral("only the seller can cancel a listing"));
    await(book->annuleer(1, player(), signer()));
    EXPECT_EQ(tokenBalance(3), 4);
    EXPECT_TRUE(await(book->markt(player())).open.empty());
}

TEST_F(SpelOperaties, MarketReadsTheNewestFortyAndKeepsOnlyOpenResourceListings)
{
    const QString oil = SpelKeten::grondstoffen()[4].token;
    const QString seller = QStringLiteral("0x00000000000000000000000000000000000000aa");
    // The index decides what is wrong with a listing: multiples of 7 have amount 0, multiples of 3
    // are closed, and the last one, 44, sells a token that is not a resource.
    for (int i = 0; i < 45; ++i) {
        const QString token = i == 44 ? SpelKeten::markt : oil;
        zet(SpelKeten::markt, "zetListing(address,address,uint128,uint128,bool)",
            {AbiAdres{seller}, AbiAdres{token}, AbiUint{i % 7}, AbiUint{100 + i}, AbiUint{i % 3 != 0 ? 1 : 0}});
    }
    // Drops the calls made while setting up, so the count below covers the market read alone.
    node.clearRequests();
    const SpelMarktStand m = await(book->markt(player()));
    EXPECT_EQ(m.totaal, 45);
    EXPECT_EQ(node.count("eth_call"), 1 + 1 + 1 + 40);  // CITY_ROOT, count, proceeds, 40 listings
    std::vector<std::int64_t> ids;
    for (const SpelAanbod &a : m.open)
        ids.push_back(a.id);
    std::vector<std::int64_t> expected;
    // The newest forty of ids 0 to 44 are 44 down to 5, and 44 falls away for its token. Of the
    // first few, 43 stays, 42 goes and 41 stays; comparing the lists also checks that the newest
    // comes first.
    for (int i = 43; i >= 5; --i)
        if (i % 3 != 0 && i % 7 != 0)
            expected.push_back(i);
    EXPECT_EQ(ids, expected);
}

TEST_F(SpelOperaties, CitiesOfThePlayerFromLogsPast2000Blocks)
{
    join(1);
    // Puts the join and the later build more than 2000 blocks apart, so one range of logs cannot
    // contain both.
    evmd->rpc("anvil_mine", {"0x9c4"});  // 2500 blocks
    await(book->bouw(bewijs(3), player(), stad(3), signer(), progress()));
    evmd->rpc("anvil_mine", {"0x10"});
    EXPECT_EQ(await(book->mijnSteden(player(), 0)).steden, QStringList());
    node.clearRequests();
    // The second argument is how many cities to look for. Five are wanted and two exist, so the
    // search runs through both ranges and ends with volledig false.
    const SpelMijnSteden found = await(book->mijnSteden(player(), 5));
    EXPECT_EQ(found.steden, (QStringList{QStringLiteral("c0003"), QStringLiteral("c0001")}));
    EXPECT_FALSE(found.volledig);
    EXPECT_EQ(node.count("eth_getLogs"), 2);
    const SpelMijnSteden one = await(book->mijnSteden(player(), 1));
    EXPECT_EQ(one.steden, QStringList{QStringLiteral("c0003")});
    // Complete means that the number asked for was found: one is enough here, although the player
    // has two cities.
    EXPECT_TRUE(one.volledig);
    // Removed logs are skipped.
    node.setResult("eth_getLogs", Json::array({Json{{"address", SpelKeten::spel.toStdString()},
                                                     {"removed", true},
                                                     {"topics", {SpelKeten::stadTopics()[0].toStdString(),
                                                                 SpelKeten::adresTopic(player()).toStdString()}},
                                                     {"data", "0x" + abiEncode({AbiTekst{QStringLiteral("c0005")}}).toStdString()}}}));
    // The log has the right contract address, topics and data, so its removed flag is the only
    // reason to leave it out.
    EXPECT_TRUE(await(book->mijnSteden(player(), 1)).steden.isEmpty());
}

TEST_F(SpelOperaties, ValidatorDelegationAndSync)
{
    join();
    const QString pc = SpelKeten::validators()[1].valoper;
    await(book->kiesValidator(player(), signer(), pc));
    EXPECT_EQ(spelerOnChain().validator, pc);
    EXPECT_EQ(refusal(book->delegeer(player(), signer(), pc, 0)), QStringLiteral("give an amount above zero"));
    // An amount the balance cannot hold beside the fee is refused before anything is signed.
    node.setResult("eth_gasPrice", Json("0x1"));
    // The balance equals the amount to delegate, so even the tiny fee at a gas price of 1 is too
    // much. That is also why both figures in the message read 100.0000.
    evmd->rpc("anvil_setBalance", {player().toStdString(), toQuantity(100 * spelCoin)});
    EXPECT_EQ(refusal(book->delegeer(player(), signer(), pc, 100 * spelCoin)),
              QStringLiteral("you have 100.0000 QUEN; this needs 100.0000 including the fee — nothing was sent"));
    node.setResult("eth_gasPrice", std::nullopt);
    signed_.clear();
    await(book->delegeer(player(), signer(), pc, 15 * spelCoin));
    ASSERT_EQ(signed_.size(), 1U);
    // Delegating uses a fixed gas limit instead of an estimate, which the unchanged count of two
    // estimates below confirms. The 15 coins are not attached as the transaction's value.
    EXPECT_EQ(signed_[0].gasLimit, 600000);
    EXPECT_EQ(signed_[0].value, 0);
    EXPECT_EQ(*signed_[0].to, SpelKeten::stakingPrecompile);
    EXPECT_EQ(node.count("eth_estimateGas"), 2);  // join and setValidator only

    // The state reads its stake from this double, while the delegation went to the staking
    // precompile, so the new stake has to be entered by hand.
    zet(SpelKeten::validatorStake, "zetStake(address,string,uint256)", {AbiAdres{player()}, AbiTekst{pc}, AbiUint{15 * spelCoin}});
    SpelStand s = await(book->stand(player()));
    EXPECT_EQ(s.stake, 15 * spelCoin);
    // 15 staked coins should weigh 15, but the game still holds the older weight. Only sync writes
    // the new one, after which the state no longer counts as outdated.
    EXPECT_EQ(s.verwachtGewicht(), 15);
    EXPECT_TRUE(s.gewichtVerouderd());
    await(book->sync(player(), signer()));
    s = await(book->stand(player()));
    EXPECT_EQ(s.speler.gewicht, 15);
    EXPECT_FALSE(s.gewichtVerouderd());
}

} // namespace

// The treasury politics service against its doubles on anvil (politics contract, treasury, army
// depot): proposals with the 10 % rule and the five-open bound, votes with a membership proof that
// @openzeppelin/merkle-tree made, the eta moved by the chain's clock, countersigning, withdrawing,
// envelopes, the guardian's freeze and army supplies.

#include "politiek_fixture.h"

using namespace qm;
using namespace qm::test;

namespace {

using Politiek = PolitiekChain;

// The fixture's treasury holds 100 QUEN, so a payment may be 10 at most. The test first tries that
// edge, then reads the proposals back, and then fills the country's five open places.
TEST_F(Politiek, APaymentIsHeldToTenPercentAndFiveOpenProposals)
{
    // Ten per cent and one wei more is refused; exactly ten per cent passes; envelopes are not held to it.
    EXPECT_EQ(refusal(pbook->stelVoor(false, player(), QStringLiteral("NL"), {}, ontvanger, signer(), 10 * spelCoin + 1)),
              QStringLiteral("the treasury holds 100.0000 QUEN: a payment above 10 % of it (10.0000) can never be paid"));
    // The refusal must come before the wallet is asked, so nothing may have been signed yet.
    EXPECT_TRUE(signed_.empty());
    betaal(10 * spelCoin);
    // Half the treasury, five times what a payment may ask, and still accepted because it is an
    // envelope.
    await(pbook->stelVoor(true, player(), QStringLiteral("NL"), QStringLiteral("army"), ontvanger, signer(), 50 * spelCoin));

    const SchatkistStand s = await(pbook->stand(QStringLiteral("NL"), player()));
    ASSERT_EQ(s.voorstellen.size(), 2U);
    // The newest proposal comes first in the list, so the payment made before the envelope is at
    // index 1.
    EXPECT_EQ(s.voorstellen[0].id, 2);
    EXPECT_EQ(s.voorstellen[0].soort, VoorstelSoort::envelop);
    EXPECT_EQ(s.voorstellen[1].id, 1);
    EXPECT_EQ(s.voorstellen[1].bedrag, 10 * spelCoin);
    EXPECT_EQ(PolitiekKeten::memoTekst(s.voorstellen[1].memo), QStringLiteral("school"));
    EXPECT_EQ(s.voorstellen[1].status, VoorstelStatus::open);
    EXPECT_EQ(s.voorstellen[1].indiener, player());
    EXPECT_EQ(s.voorstellen[1].ontvanger, ontvanger);
    // The proposal carries the parliament's root and size, which is what the proofs of its voters
    // are held against.
    EXPECT_EQ(s.voorstellen[1].wortel, wortel);
    EXPECT_EQ(s.voorstellen[1].parlement, 3);
    EXPECT_EQ(s.saldo, 100 * spelCoin);
    // Proposals that are merely open do not use up the room: with 10 and 50 QUEN proposed, the
    // full 10 per cent of the balance is still left.
    EXPECT_EQ(s.capRest, 10 * spelCoin);
    EXPECT_EQ(s.land.openVoorstellen, 2);
    EXPECT_TRUE(s.hoofd());
    EXPECT_FALSE(s.financien());
    EXPECT_FALSE(s.bevroren);
    // Being head does not make the player a citizen; that takes a registration in a city of the
    // country.
    EXPECT_FALSE(s.burger);
    EXPECT_GT(s.nu, 0);
    // The last argument bounds how many proposals are listed. Zero gives an empty list while the
    // rest of the standing is still read.
    EXPECT_TRUE(await(pbook->stand(QStringLiteral("NL"), player(), 0)).voorstellen.empty());
    EXPECT_EQ(await(pbook->stand(QStringLiteral("NL"), player(), 1)).voorstellen.size(), 1U);

    // Four open: a fifth passes; five open: the sixth is refused before anything is signed.
    betaal(1);
    betaal(1);
    betaal(1);
    // The payment and the envelope from above count as open too, so the three payments of one wei
    // bring the country to five.
    const std::size_t signedBefore = signed_.size();
    EXPECT_EQ(refusal(pbook->stelVoor(false, player(), QStringLiteral("NL"), {}, ontvanger, signer(), 1)),
              QStringLiteral("this country already has 5 open proposals — wait for one to close"));
    EXPECT_EQ(signed_.size(), signedBefore);

    struct Geval {
        const char *naam;
        QString code;
        QString memo;
        QString payee;
        BigInt bedrag;
        QString verwacht;
    };
    // The Netherlands already has five open proposals here, so the rows for zero, memo and payee
    // also show that those checks come before the count. Belgium was never given a head on this
    // chain.
    const std::vector<Geval> gevallen = {
        {"country", QStringLiteral("nl"), {}, ontvanger, 1, QStringLiteral("not a country code")},
        {"zero", QStringLiteral("NL"), {}, ontvanger, 0, QStringLiteral("give an amount above zero")},
        {"memo", QStringLiteral("NL"), QString(33, u'x'), ontvanger, 1, QStringLiteral("the memo is longer than 32 bytes")},
        {"payee", QStringLiteral("NL"), {}, QStringLiteral("0x") + QString(40, u'0'), 1, QStringLiteral("give an address to pay")},
        {"not the head", QStringLiteral("BE"), {}, ontvanger, 1, QStringLiteral("only the head of this country can propose (on chain)")},
    };
    for (const Geval &geval : gevallen) {
        SCOPED_TRACE(geval.naam);
        EXPECT_EQ(refusal(pbook->stelVoor(false, player(), geval.code, geval.memo, geval.payee, signer(), geval.bedrag)),
                  geval.verwacht);
    }
    // A treasury of nothing refuses every payment.
    zetLand(QStringLiteral("LU"), player(), minister(), 1, 3);
    // Ten per cent of nothing is nothing, so even one wei is above it.
    EXPECT_EQ(refusal(pbook->stelVoor(false, player(), QStringLiteral("LU"), {}, ontvanger, signer(), 1)),
              QStringLiteral("the treasury holds 0.0000 QUEN: a payment above 10 % of it (0.0000) can never be paid"));
    // Covers the whole table and Luxembourg: none of these refusals reached the signer.
    EXPECT_EQ(signed_.size(), signedBefore);
}

TEST_F(Politiek, VotesCloseAtTheEtaAndExecutionOpensThen)
{
    betaal(5 * spelCoin);
    // Read now because its eta is needed later to set the chain's clock.
    const PolitiekVoorstel p = await(pbook->voorstel(1));
    // Ids start at 1. With one proposal made, both 0 and 2 are outside the range.
    EXPECT_EQ(refusal(pbook->voorstel(0)), QStringLiteral("there is no such proposal"));
    EXPECT_EQ(refusal(pbook->voorstel(2)), QStringLiteral("there is no such proposal"));

    // The proofs stand in the order in which the fixture listed the members: the player, the
    // minister, the third address. The minister's proof does not lead from the player's address to
    // the root.
    EXPECT_EQ(refusal(pbook->stem(bewijzen[1], 1, player(), signer(), true)),
              QStringLiteral("you were not in parliament when this was proposed (the proof does not open it)"));
    await(pbook->stem(bewijzen[0], 1, player(), signer(), true));
    await(pbook->stem(bewijzen[1], 1, minister(), ministerSigner(), false));
    const SchatkistStand s = await(pbook->stand(QStringLiteral("NL"), player()));
    // Holds the proposals on which the address asked about has voted, here the player's.
    EXPECT_EQ(s.gestemd, std::set<std::int64_t>{1});
    EXPECT_EQ(s.voorstellen[0].voor, 1);
    EXPECT_EQ(s.voorstellen[0].tegen, 1);
    EXPECT_EQ(refusal(pbook->stem(bewijzen[0], 1, player(), signer(), true)), QStringLiteral("you already voted on this proposal"));

    // Moving the clock shows only in a new block, hence the evm_mine. One hour is still before the
    // eta.
    evmd->rpc("evm_increaseTime", {3600});
    evmd->rpc("evm_mine");
    EXPECT_EQ(refusal(pbook->voerUit(1, player(), signer())), QStringLiteral("too early: its time has not come yet"));

    // At the second of the eta voting is closed and executing is allowed.
    blokOp(p.eta);
    // A fresh key, not the third member, so bewijzen[2] would not open for it either. That the
    // answer is about closed voting shows that the time is tested before the proof.
    WalletKey derde = WalletKey::generate();
    EXPECT_EQ(refusal(pbook->stem(bewijzen[2], 1, derde.ethereumAddress(), SpelTekenaar::van(derde), true)),
              QStringLiteral("voting on this proposal has closed"));
    // Compares the balance before and after, so it does not matter what the address held already.
    // The minister pays the gas, so the difference is exactly the payment.
    const BigInt voor = saldoVan(ontvanger);
    // Neither the head nor the proposer has to do this: the minister executes what the player
    // proposed, with one vote for and one against.
    await(pbook->voerUit(1, minister(), ministerSigner()));
    EXPECT_EQ(saldoVan(ontvanger) - voor, 5 * spelCoin);
    EXPECT_EQ(await(pbook->voorstel(1)).status, VoorstelStatus::uitgevoerd);
    EXPECT_EQ(refusal(pbook->voerUit(1, player(), signer())), QStringLiteral("that proposal is no longer open — refresh"));
    EXPECT_EQ(refusal(pbook->stem(bewijzen[0], 1, player(), signer(), true)),
              QStringLiteral("that proposal is no longer open — refresh"));
}

TEST_F(Politiek, CountersigningAndWithdrawing)
{
    betaal(1);                                   // 1, regime 1
    // Only the regime changes, from 1 to 2. Proposal 1 can still be countersigned below and
    // proposal 2 cannot, so a proposal keeps the regime under which it was made.
    zetLand(QStringLiteral("NL"), player(), minister(), 2, 3);
    betaal(1);                                   // 2, regime 2
    // The country given must be the proposal's own, even when the caller is a finance minister.
    EXPECT_EQ(refusal(pbook->tekenMee(1, minister(), QStringLiteral("BE"), ministerSigner())),
              QStringLiteral("that proposal belongs to another country"));
    EXPECT_EQ(refusal(pbook->tekenMee(1, player(), QStringLiteral("NL"), signer())),
              QStringLiteral("only the finance minister of this country can countersign"));
    // Counts the calls made so far that read the Netherlands, recognised by their calldata. The
    // refusals above may have read the country already, so only the difference with the later
    // count says something.
    const int landReads = [&] {
        int n = 0;
        for (const auto &params : node.paramsOf("eth_call"))
            n += QString::fromStdString(params[0]["data"].get<std::string>()).startsWith(PolitiekKeten::countries(QStringLiteral("NL"))) ? 1 : 0;
        return n;
    }();
    // The signer is the right minister, so the refusal can only come from the proposal itself.
    EXPECT_EQ(refusal(pbook->tekenMee(2, minister(), QStringLiteral("NL"), ministerSigner())),
              QStringLiteral("there is no countersignature on this proposal"));
    int landReadsNa = 0;
    for (const auto &params : node.paramsOf("eth_call"))
        landReadsNa += QString::fromStdString(params[0]["data"].get<std::string>()).startsWith(PolitiekKeten::countries(QStringLiteral("NL"))) ? 1 : 0;
    // The proposal alone settled it: the country was not read for a countersignature that cannot
    // exist.
    EXPECT_EQ(landReadsNa, landReads);

    await(pbook->tekenMee(1, minister(), QStringLiteral("NL"), ministerSigner()));
    EXPECT_TRUE(await(pbook->voorstel(1)).medeGetekend);
    EXPECT_EQ(refusal(pbook->tekenMee(1, minister(), QStringLiteral("NL"), ministerSigner())),
              QStringLiteral("it is already countersigned"));

    // The finance minister has no say over withdrawing; only the address that made the proposal
    // counts.
    EXPECT_EQ(refusal(pbook->trekIn(2, minister(), ministerSigner())), QStringLiteral("only who proposed it can withdraw it"));
    await(pbook->trekIn(2, player(), signer()));
    EXPECT_EQ(await(pbook->voorstel(2)).status, VoorstelStatus::ingetrokken);
    EXPECT_EQ(refusal(pbook->trekIn(2, player(), signer())), QStringLiteral("that proposal is no longer open — refresh"));
    // Withdrawing gives the place back: of the two open proposals one is left, which matters for
    // the bound of five.
    EXPECT_EQ(await(pbook->stand(QStringLiteral("NL"), player())).land.openVoorstellen, 1);
}

TEST_F(Politiek, AnEnvelopeIsGrantedAndSpent)
{
    // The minister is the payee, so the envelope will be held in the minister's name.
    await(pbook->stelVoor(true, player(), QStringLiteral("NL"), QStringLiteral("ministry"), minister(), signer(), 5 * spelCoin));
    // Nobody votes or countersigns in this test; reaching the eta is enough for the envelope to be
    // granted under regime 1.
    blokOp(await(pbook->voorstel(1)).eta);
    await(pbook->voerUit(1, player(), signer()));
    // The same country seen by another address: the envelope, hoofd() and financien() all depend
    // on who asks.
    const SchatkistStand s = await(pbook->stand(QStringLiteral("NL"), minister()));
    EXPECT_EQ(s.envelop, 5 * spelCoin);
    EXPECT_TRUE(s.financien());
    EXPECT_FALSE(s.hoofd());

    // Six is more than the five granted. This amount is held to the envelope, not to 10 per cent
    // of the treasury.
    EXPECT_EQ(refusal(pbook->besteedEnvelop(minister(), QStringLiteral("NL"), {}, ontvanger, ministerSigner(), 6 * spelCoin)),
              QStringLiteral("your envelope holds 5.0000 QUEN"));
    await(pbook->besteedEnvelop(minister(), QStringLiteral("NL"), QStringLiteral("desks"), ontvanger, ministerSigner(), 2 * spelCoin));
    // Spending makes a proposal of its own kind with the next id. It has a parliament of 0, so
    // there is nobody to vote, and it takes no countersignature.
    const PolitiekVoorstel uitgave = await(pbook->voorstel(2));
    EXPECT_EQ(uitgave.soort, VoorstelSoort::envelopBetaling);
    EXPECT_EQ(uitgave.parlement, 0);
    EXPECT_EQ(refusal(pbook->stem(bewijzen[0], 2, player(), signer(), true)), QStringLiteral("there is no vote on this proposal"));
    EXPECT_EQ(refusal(pbook->tekenMee(2, minister(), QStringLiteral("NL"), ministerSigner())),
              QStringLiteral("there is no countersignature on this proposal"));
    const BigInt voor = saldoVan(ontvanger);
    // Executed without moving the clock, since this kind has no voting time to wait for.
    await(pbook->voerUit(2, player(), signer()));
    EXPECT_EQ(saldoVan(ontvanger) - voor, 2 * spelCoin);
    // The envelope goes down by what was paid: 5 less 2 leaves 3.
    EXPECT_EQ(await(pbook->stand(QStringLiteral("NL"), minister())).envelop, 3 * spelCoin);
}

TEST_F(Politiek, TheGuardiansFreezeStopsEverythingButWithdrawing)
{
    // Made before the freeze, so that there is a proposal to vote on, countersign, execute and
    // withdraw.
    betaal(1);
    zet(PolitiekKeten::politics, "zetFrozen(bool)", {AbiUint{1}});
    EXPECT_TRUE(await(pbook->stand(QStringLiteral("NL"), player())).bevroren);
    const QString bevroren = QStringLiteral("the politics contract is frozen by its guardian: nothing moves");
    // The payment above was signed, and only signatures made during the freeze should count.
    signed_.clear();
    EXPECT_EQ(refusal(pbook->stelVoor(false, player(), QStringLiteral("NL"), {}, ontvanger, signer(), 1)), bevroren);
    // The player holds no envelope, yet the freeze is what is answered, so it is tested before the
    // envelope's balance.
    EXPECT_EQ(refusal(pbook->besteedEnvelop(player(), QStringLiteral("NL"), {}, ontvanger, signer(), 1)), bevroren);
    EXPECT_EQ(refusal(pbook->stem(bewijzen[0], 1, player(), signer(), true)), bevroren);
    EXPECT_EQ(refusal(pbook->tekenMee(1, minister(), QStringLiteral("NL"), ministerSigner())), bevroren);
    // Moves past the waiting time; otherwise "too early" could be the reason for the refusal
    // instead of the freeze.
    blokOp(await(pbook->voorstel(1)).eta);
    EXPECT_EQ(refusal(pbook->voerUit(1, player(), signer())), bevroren);
    EXPECT_TRUE(signed_.empty());
    // Withdrawing moves no money and must go through during the freeze; a refusal here would fail
    // the test.
    await(pbook->trekIn(1, player(), signer()));
}

TEST_F(Politiek, ArmySuppliesAreBurnedAfterAnExactApproval)
{
    const QString doel = PolitiekKeten::natieDoel(QStringLiteral("NL"));
    // The count of chain reads before the cases. It must be the same afterwards, since these
    // refusals are decided from the arguments alone.
    const int reads = node.count("eth_call");
    struct Geval {
        const char *naam;
        QString doel;
        int resource;
        BigInt bedrag;
        QString verwacht;
    };
    // Steel, resource 8, is accepted while 7 and 9 on either side are not. The target must be a
    // word in small hex digits and not zero; the same target in capitals is refused rather than
    // converted.
    const std::vector<Geval> gevallen = {
        {"uranium", doel, 7, 1, QStringLiteral("the army depot does not take that")},
        {"resource 9", doel, 9, 1, QStringLiteral("the army depot does not take that")},
        {"zero", doel, 8, 0, QStringLiteral("give an amount above zero")},
        {"zero target", QStringLiteral("0x") + QString(64, u'0'), 8, 1, QStringLiteral("no army to supply")},
        {"upper case", doel.toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x")), 8, 1, QStringLiteral("no army to supply")},
    };
    for (const Geval &geval : gevallen) {
        SCOPED_TRACE(geval.naam);
        EXPECT_EQ(refusal(pbook->lever5(geval.doel, geval.bedrag, player(), geval.resource, signer(), progress())), geval.verwacht);
    }
    EXPECT_EQ(node.count("eth_call"), reads);

    // The balance is tested before anything is approved, so a player without Steel does not pay
    // for a useless approval.
    EXPECT_EQ(refusal(pbook->lever5(doel, 5, player(), 8, signer(), progress())), QStringLiteral("you have 0 Steel in your wallet"));
    mint5(player(), 8, 5);
    // Clears what minting and the refusals may have left, so the list below holds this delivery
    // alone.
    events.clear();
    await(pbook->lever5(doel, 5, player(), 8, signer(), progress()));
    // There are two transactions, each announced before it is signed. The approval comes first
    // because the depot can take the tokens only once it is allowed to, and it is for exactly the
    // 5 being burned.
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("progress: approving 5 Steel"), QStringLiteral("sign"),
                                            QStringLiteral("progress: burning 5 Steel for the army"), QStringLiteral("sign")}));
    EXPECT_EQ(token5Balance(player(), 8), 0);
    // The burned Steel is not destroyed but ends up at the dead address, where its balance can be
    // read.
    EXPECT_EQ(token5Balance(QStringLiteral("0x000000000000000000000000000000000000dead"), 8), 5);
}

TEST_F(Politiek, ACitizenIsOneOfTheCompanyGamesCountry)
{
    const SpelStad amsterdam = spelTestSteden()[1];
    // The registration needs a proof that the city is in the tree, and it is made with the company
    // game's book, not with the politics one.
    await(book->aanmelden(boom->bewijs(amsterdam.id), player(), amsterdam, signer(), SpelKeten::validators()[0].valoper));
    // No proposals are needed here, so the limit of 0 skips them.
    EXPECT_TRUE(await(pbook->stand(QStringLiteral("NL"), player(), 0)).burger);
    // The same player asked about another country: one registration does not make a citizen
    // everywhere.
    EXPECT_FALSE(await(pbook->stand(QStringLiteral("BE"), player(), 0)).burger);
}

} // namespace

// The facility economy's service against its doubles on anvil (behind the own-chain stub) and the
// world test server: joining, building (terminals, approvals, the city rules), filling another's
// tank, draining, the import room across a day, the city answers and the two city roots.

#include "spel5_fixture.h"

using namespace qm;
using namespace qm::test;

namespace {

// Adds to the chain fixture the short ways to join, a count of the reads that went through the
// stub, and control over the chain's clock. Tests that depend on the day first go to noon and then
// move on by whole days.
class Spel5Economie : public Spel5Chain {
protected:
    // bouw joins for an address that is not yet a member and builds for one that is, so this
    // helper belongs at the start of a test. The leading 0 is the cargo.
    QString join(const QString &stadId, int kind = kindFarm)
    {
        return await(book5->bouw(0, player(), kind, stad5(stadId), signer(), progress(), QStringLiteral("op1")));
    }
    QString joinAls(const WalletKey &who, const QString &stadId)
    {
        const QString address = who.ethereumAddress().toLower();
        // A freshly generated key holds no coins, and its transaction must be paid for.
        evmd->rpc("anvil_setBalance", {address.toStdString(), toQuantity(10 * spelCoin)});
        return await(book5->bouw(0, address, kindFarm, stad5(stadId), SpelTekenaar::van(who), {}, QStringLiteral("op2")));
    }
    // Calls of one economy function through the stub.
    int reads(const QString &selector) const
    {
        // Counts from the start of the node's record, so a test that wants the reads of one step
        // takes the count before and after it.
        int n = 0;
        for (const auto &params : node.paramsOf("eth_call")) {
            if (QString::fromStdString(params[0]["data"].get<std::string>()).startsWith(selector))
                ++n;
        }
        return n;
    }
    // The next block at noon of the next day, so that no test day ends in the middle of a test.
    void naarMiddag()
    {
        const auto blok = evmd->rpc("eth_getBlockByNumber", {"latest", false});
        const std::uint64_t t = std::stoull(blok["timestamp"].get<std::string>(), nullptr, 16);
        // t / 86400 + 1 is the number of the next day and 43200 is half a day. From t = 100000
        // this gives 2 * 86400 + 43200 = 216000. The time goes forward whatever the hour, as a
        // chain requires.
        evmd->rpc("evm_setNextBlockTimestamp", {(t / 86400 + 1) * 86400 + 43200});
        // The new time belongs to a block that does not exist yet; mining it makes the time
        // visible to reads of the latest block.
        evmd->rpc("evm_mine");
    }
    void naarMorgen()
    {
        // A whole day keeps the hour, so a test that began at noon stays near noon and crosses one
        // day boundary per call.
        evmd->rpc("evm_increaseTime", {86400});
        evmd->rpc("evm_mine");
    }
};

TEST_F(Spel5Economie, JoinSendsTheFreeFirstFacilityAfterItsOwnChecks)
{
    EXPECT_FALSE(await(book5->stand(player())).speler.lid);
    const SpelStad5 e1 = stad5(QStringLiteral("e1"));
    // A validator of spaces counts as none, the same as leaving the argument out on the next call.
    EXPECT_EQ(refusal(book5->bouw(7, player(), kindFarm, e1, signer(), progress(), QStringLiteral("   "))),
              QStringLiteral("choose a validator"));
    EXPECT_EQ(refusal(book5->bouw(7, player(), kindFarm, e1, signer(), progress())), QStringLiteral("choose a validator"));
    // The kind is refused although a validator is given, so this is a check of its own.
    EXPECT_EQ(refusal(book5->bouw(0, player(), 4, e1, signer(), progress(), QStringLiteral("op1"))),
              QStringLiteral("your first facility must be a wind farm, solar park, water plant or farm"));
    EXPECT_EQ(refusal(book5->bouw(0, player(), kindImport, e1, signer(), progress(), QStringLiteral("op1"))),
              QStringLiteral("your first facility must be a wind farm, solar park, water plant or farm"));
    // The refusals above came before the signer was asked for anything.
    EXPECT_TRUE(signed_.empty());

    // The cargo of a first facility is not used, and nothing is paid.
    await(book5->bouw(7, player(), kindFarm, e1, signer(), progress(), QStringLiteral("  op1 ")));
    ASSERT_EQ(signed_.size(), 1U);
    EXPECT_EQ(signed_[0].value, 0);
    // The spaces around the validator are gone in the calldata, and the cargo 7 has no place in a
    // join.
    EXPECT_EQ(QStringLiteral("0x") + bytesToHex(signed_[0].data), SpelKeten5::join(e1, BigInt(kindFarm), QStringLiteral("op1")));
    // Progress is told before the signature is asked, and a single signature means that no
    // approval was sent.
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("progress: starting in e1"), QStringLiteral("sign")}));

    const SpelStand5 na = await(book5->stand(player()));
    EXPECT_TRUE(na.speler.lid);
    EXPECT_EQ(na.speler.faciliteiten, 1);
    // The nationality is taken from the country of the first city, which later decides where this
    // player may build.
    EXPECT_EQ(na.speler.nationaliteit, _hexWoord(QStringLiteral("BE")));
    const SpelFaciliteit5 farm = await(book5->faciliteit(1));
    EXPECT_EQ(farm.eigenaar, player());
    EXPECT_EQ(farm.soort, kindFarm);
    EXPECT_EQ(farm.grondstof, 1);
    // Quality is in hundredths, so 100 is a factor of 1.00.
    EXPECT_EQ(farm.kwaliteit, 100);
    EXPECT_TRUE(await(book5->heeftIn(player(), QStringLiteral("e1"))));
    EXPECT_EQ(await(book5->gebouwd(QStringLiteral("e1"), kindFarm)), 1);
    // An id that was not given out yet reads as an empty facility instead of failing.
    EXPECT_FALSE(await(book5->faciliteit(2)).bestaat());

    // No validator is passed and none is asked for: the player is a member now, so this goes the
    // way of a build and meets the rule of one per city.
    EXPECT_EQ(refusal(book5->bouw(0, player(), kindFarm, e1, signer(), progress())),
              QStringLiteral("you already have a facility in that city — one per city"));
    // The economy's root was read once for all of this.
    EXPECT_EQ(cityRootReads(), 1);
}

TEST_F(Spel5Economie, TerminalsAreBuiltWithTheirCargoAfterExactApprovals)
{
    // The first facility is free, so costs and prices can be tested only after it.
    join(QStringLiteral("e1"));
    zet5("zetPrijs(uint256)", {AbiUint{2 * spelCoin}});
    // The index is the resource: two of resource 5 and three of resource 8, which is Steel.
    zetKosten(kindImport, {0, 0, 0, 0, 0, 2, 0, 0, 3});
    const SpelStad5 e3 = stad5(QStringLiteral("e3"));
    signed_.clear();
    events.clear();

    // Taken to show that a wrong cargo is refused before the chain is asked for the cost.
    const int kostenVoor = reads(Erc::selector(QStringLiteral("buildCostOfNext(address,uint256)")));
    EXPECT_EQ(refusal(book5->bouw(3, player(), kindImport, e3, signer(), progress())),
              QStringLiteral("an import terminal buys Oil, Iron, Coal, Uranium or Steel"));
    EXPECT_EQ(reads(Erc::selector(QStringLiteral("buildCostOfNext(address,uint256)"))), kostenVoor);

    // Exactly enough of resource 5 and one short of the three Steel, so the refusal must name
    // Steel.
    mint5(player(), 5, 2);
    mint5(player(), 8, 2);
    EXPECT_EQ(refusal(book5->bouw(5, player(), kindImport, e3, signer(), progress())),
              QStringLiteral("building needs 3 Steel; you have 2"));
    mint5(player(), 8, 1);
    // The resources suffice now, and the balance of 1 coin against a price of 2 is what remains to
    // refuse.
    evmd->rpc("anvil_setBalance", {player().toStdString(), toQuantity(spelCoin)});
    EXPECT_EQ(refusal(book5->bouw(5, player(), kindImport, e3, signer(), progress())),
              QStringLiteral("this facility costs 2.0000 QUEN; you have 1.0000"));
    evmd->rpc("anvil_setBalance", {player().toStdString(), toQuantity(100 * spelCoin)});
    EXPECT_TRUE(signed_.empty());

    // An allowance equal to the cost sends no approval; the other is approved for exactly its cost.
    await(book->zend(player(), SpelKeten::approve(SpelKeten5::economie, 2), SpelKeten5::token(5), signer()));
    // The approval just sent went through the same signer, so the records are emptied before the
    // build is watched.
    signed_.clear();
    events.clear();
    await(book5->bouw(5, player(), kindImport, e3, signer(), progress()));
    // The approval comes before the build because the build takes the Steel through it; the other
    // order would make the build fail.
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("progress: approving 3 Steel"), QStringLiteral("sign"),
                                            QStringLiteral("progress: building in e3"), QStringLiteral("sign")}));
    ASSERT_EQ(signed_.size(), 2U);
    EXPECT_EQ(QStringLiteral("0x") + bytesToHex(signed_[0].data), SpelKeten::approve(SpelKeten5::economie, 3));
    EXPECT_EQ(signed_[1].value, 2 * spelCoin);
    // Id 2, since the join at the start of the test took id 1.
    const SpelFaciliteit5 terminal = faciliteitOnChain(2);
    EXPECT_EQ(terminal.soort, kindImport);
    EXPECT_EQ(terminal.grondstof, 5);
    EXPECT_EQ(terminal.kwaliteit, 150);
    EXPECT_EQ(token5Balance(player(), 8), 0);

    // An LNG terminal goes out with cargo 0 whatever is passed; nine zero costs approve nothing.
    signed_.clear();
    // The costs were set for kindImport alone, so this kind needs no resources and one signature
    // is enough.
    await(book5->bouw(7, player(), kindLng, stad5(QStringLiteral("e5")), signer(), progress()));
    ASSERT_EQ(signed_.size(), 1U);
    EXPECT_EQ(QStringLiteral("0x") + bytesToHex(signed_[0].data),
              SpelKeten5::build(stad5(QStringLiteral("e5")), BigInt(kindLng), BigInt(0)));
    // The resource is filled in by the chain from the kind, not from the cargo that was sent.
    EXPECT_EQ(faciliteitOnChain(3).grondstof, 3);
}

TEST_F(Spel5Economie, TheCityRulesRefuseBeforeAnythingIsSigned)
{
    // Another player must take the slot: a facility of our own in e2 would be refused by the rule
    // of one per city instead.
    WalletKey other = WalletKey::generate();
    joinAls(other, QStringLiteral("e2"));   // the one farm of e2
    join(QStringLiteral("e1"));
    signed_.clear();

    const SpelStad5 e2 = stad5(QStringLiteral("e2"));
    EXPECT_EQ(refusal(book5->bouw(0, player(), kindFarm, e2, signer(), progress())),
              QStringLiteral("all 1 slots for a Farm in e2 are taken"));
    EXPECT_EQ(refusal(book5->bouw(0, player(), kindWind, e2, signer(), progress())),
              QStringLiteral("a Wind farm may not stand in e2"));
    EXPECT_EQ(refusal(book5->bouw(0, player(), kindSteel, stad5(QStringLiteral("e3")), signer(), progress())),
              QStringLiteral("a Steel mill may not stand in e3"));
    // The leaf is hashed over the profile, so one changed byte gives another leaf and the
    // unchanged proof no longer leads to the root.
    SpelStad5 vals = stad5(QStringLiteral("e3"));
    vals.profiel[7] = 200;   // a better farm than the list says
    EXPECT_EQ(refusal(book5->bouw(0, player(), kindFarm, vals, signer(), progress())),
              QStringLiteral("that city's proof does not open the root — nothing is sent"));
    EXPECT_TRUE(signed_.empty());

    // The chain's own refusal of another country maps to its sentence.
    EXPECT_EQ(refusal(book5->bouw(0, player(), kindFarm, stad5(QStringLiteral("e4")), signer(), progress())),
              QStringLiteral("that city lies in another country than your nationality from the first game"));
    EXPECT_TRUE(signed_.empty());
}

TEST_F(Spel5Economie, AnotherPlayersTankIsFilledAndOnlyTheOwnerDrains)
{
    // Ids are given out in order of joining, so the other player has to join first for facility 1
    // to be theirs.
    WalletKey other = WalletKey::generate();
    joinAls(other, QStringLiteral("e4"));   // facility 1, not ours
    join(QStringLiteral("e1"));            // facility 2
    mint5(player(), 0, 10);
    signed_.clear();
    events.clear();

    // The wallet holds 10 Water and nothing of resource 1. Besides the amount, the facility, its
    // input and the balance are checked; 9 is one past the last resource, since they run from 0 to
    // 8.
    EXPECT_EQ(refusal(book5->vul(1, player(), 0, 0, signer(), progress())), QStringLiteral("give an amount above zero"));
    EXPECT_EQ(refusal(book5->vul(99, player(), 1, 0, signer(), progress())), QStringLiteral("there is no such facility"));
    EXPECT_EQ(refusal(book5->vul(1, player(), 1, 1, signer(), progress())), QStringLiteral("a Farm does not run on Food"));
    EXPECT_EQ(refusal(book5->vul(1, player(), 11, 0, signer(), progress())), QStringLiteral("you have 10 Water, not 11"));
    EXPECT_EQ(refusal(book5->vul(1, player(), 1, 9, signer(), progress())), QStringLiteral("there is no such resource"));
    EXPECT_TRUE(signed_.empty());

    // Filling does not ask for ownership: our Water goes into the other player's tank, with an
    // approval for exactly the six.
    await(book5->vul(1, player(), 6, 0, signer(), progress()));
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("progress: approving 6 Water"), QStringLiteral("sign"),
                                            QStringLiteral("progress: filling the tank"), QStringLiteral("sign")}));
    EXPECT_EQ(tankOnChain(1)[0], 6);
    // These are the last four of the ten, so the wallet is empty before the draining starts.
    await(book5->vul(2, player(), 4, 0, signer(), progress()));
    EXPECT_EQ(await(book5->tank(2))[0], 4);

    signed_.clear();
    EXPECT_EQ(refusal(book5->tap(1, player(), 1, 0, signer())), QStringLiteral("that facility is not yours"));
    EXPECT_EQ(refusal(book5->tap(2, player(), 5, 0, signer())), QStringLiteral("the tank holds 4 Water, not 5"));
    EXPECT_EQ(refusal(book5->tap(2, player(), 0, 0, signer())), QStringLiteral("give an amount above zero"));
    EXPECT_TRUE(signed_.empty());
    // Draining the whole tank is allowed; five was refused above because it held four.
    await(book5->tap(2, player(), 4, 0, signer()));
    EXPECT_EQ(tankOnChain(2)[0], 0);
    // The wallet stood at zero after 6 + 4 went out, so this balance is wholly what came back from
    // the tank.
    EXPECT_EQ(token5Balance(player(), 0), 4);
}

TEST_F(Spel5Economie, TheImportRoomComesBackTheNextDay)
{
    // The room is counted per day. Starting at noon leaves half a day before the count would begin
    // again in the middle of the test.
    naarMiddag();
    join(QStringLiteral("e1"));
    await(book5->bouw(5, player(), kindImport, stad5(QStringLiteral("e3")), signer(), progress()));  // 2, quality 1.50
    const BigInt prijs("1000000000000000");
    // For resource 5: a daily room of 10 for a terminal before its quality is applied, a daily cap
    // of 1000 for the world, and the price of one unit.
    zet5("zetImport(uint256,uint256,uint256,uint256)", {AbiUint{5}, AbiUint{10}, AbiUint{1000}, AbiUint{prijs}});
    // A thousand per mille is one Electricity for each unit bought, which is why five units ask
    // for five below.
    zet5("zetStroomMilli(uint256)", {AbiUint{1000}});

    // A terminal takes only Electricity, told without reading its kind.
    const int soortVoor = reads(Erc::selector(QStringLiteral("kind(uint256)")));
    EXPECT_EQ(refusal(book5->vul(2, player(), 1, 0, signer(), progress())),
              QStringLiteral("a Import terminal does not run on Water"));
    EXPECT_EQ(reads(Erc::selector(QStringLiteral("kind(uint256)"))), soortVoor);
    // Facility 1 is the farm from the join.
    EXPECT_EQ(refusal(book5->importeer(1, player(), 1, signer())), QStringLiteral("only a terminal buys from the world"));
    EXPECT_EQ(refusal(book5->importeer(2, player(), 5, signer())),
              QStringLiteral("the cranes need 5 Electricity in the tank; it holds 0"));

    mint5(player(), 2, 100);
    await(book5->vul(2, player(), 100, 2, signer(), progress()));
    // importRuimte takes the facility itself and not its id, so the facility is read first.
    const SpelImportRuimte room = await(book5->importRuimte(await(book5->faciliteit(2))));
    EXPECT_EQ(room.ruimte, 15);   // 10 × 1.50
    EXPECT_EQ(room.stroom, 100);
    EXPECT_EQ(room.prijs, prijs);
    EXPECT_EQ(room.stroomMilli, 1000);

    signed_.clear();
    // Buys exactly the room that was found, the largest amount that must still pass.
    await(book5->importeer(2, player(), 15, signer()));
    ASSERT_EQ(signed_.size(), 1U);
    EXPECT_EQ(signed_[0].value, 15 * prijs);
    // What is bought lands in the terminal's own tank, under its resource, and the cranes take
    // their Electricity from the same tank: 100 - 15 = 85.
    EXPECT_EQ(tankOnChain(2)[5], 15);
    EXPECT_EQ(tankOnChain(2)[2], 85);
    EXPECT_EQ(refusal(book5->importeer(2, player(), 1, signer())), QStringLiteral("room for 0 more today, not 1"));

    naarMorgen();
    // The room is back at 15 and not at 30: it starts afresh and does not add up over the days.
    EXPECT_EQ(refusal(book5->importeer(2, player(), 16, signer())), QStringLiteral("room for 15 more today, not 16"));
    await(book5->importeer(2, player(), 15, signer()));
    EXPECT_EQ(tankOnChain(2)[5], 30);

    // The world's cap and the token's remaining amount bound the room too.
    naarMorgen();
    const auto blok = evmd->rpc("eth_getBlockByNumber", {"latest", false});
    // Whole days since the epoch, from the latest block's time and not from this machine's clock,
    // because the chain's clock has been moved ahead.
    const BigInt dag = BigInt(std::stoull(blok["timestamp"].get<std::string>(), nullptr, 16)) / 86400;
    // Marks 995 of the world's 1000 as bought today, which leaves 5, less than the terminal's own
    // 15.
    zet5("zetImportedOn(uint256,uint256)", {AbiUint{SpelKeten5::importSleutel(5, dag)}, AbiUint{995}});
    EXPECT_EQ(await(book5->importRuimte(await(book5->faciliteit(2)))).ruimte, 5);
    // The token can still give 3, below both other bounds, and the smallest of the three counts.
    zet(SpelKeten5::token(5), "zetRemaining(uint256)", {AbiUint{3}});
    EXPECT_EQ(await(book5->importRuimte(await(book5->faciliteit(2)))).ruimte, 3);

    // One unit at one per mille takes one whole Electricity; at zero it takes none.
    zet5("zetStroomMilli(uint256)", {AbiUint{1}});
    // Empties the Electricity so that the need shows in the refusal: 1 * 1 / 1000 is rounded up to
    // 1.
    await(book5->tap(2, player(), tankOnChain(2)[2], 2, signer()));
    EXPECT_EQ(refusal(book5->importeer(2, player(), 1, signer())),
              QStringLiteral("the cranes need 1 Electricity in the tank; it holds 0"));
    zet5("zetStroomMilli(uint256)", {AbiUint{0}});
    // The tank still has no Electricity, so this passes only because the need is now zero. The
    // unit fits in the room of 3.
    await(book5->importeer(2, player(), 1, signer()));
    EXPECT_EQ(tankOnChain(2)[5], 31);

    WalletKey other = WalletKey::generate();
    // The facility belongs to player(), and the address passed is what ownership is judged by.
    EXPECT_EQ(refusal(book5->importeer(2, other.ethereumAddress(), 1, signer())), QStringLiteral("that facility is not yours"));
}

TEST_F(Spel5Economie, StarterStakeAndSync)
{
    zet(SpelKeten5::starterKluis, "zet(address,uint256)", {AbiAdres{player()}, AbiUint{5 * spelCoin}});
    // The starter stake can be read before the player has joined, whereas sync is refused until
    // then.
    EXPECT_EQ(await(book5->starterStake(player())), 5 * spelCoin);
    EXPECT_EQ(refusal(book5->sync(player(), signer())), QStringLiteral("start first: your first facility is free"));
    join(QStringLiteral("e1"));
    await(book5->sync(player(), signer()));
    EXPECT_EQ(await(book5->stand(player())).speler.gewicht, 6 * spelCoin);
}

TEST_F(Spel5Economie, TheEconomyRootIsReadOncePerBookBesideTheGamesOwnCheck)
{
    // The second call finds the root already checked by this book and does not read it again.
    await(book5->stand(player()));
    await(book5->stand(player()));
    EXPECT_EQ(cityRootReads(), 1);

    // The check is remembered per book, not for the whole program: a second book on the same
    // connection reads the root for itself.
    auto another = SpelBook5::maak(SpelBook::ruzaVan(&api, Route::ordinary), book);
    await(another->stand(player()));
    EXPECT_EQ(cityRootReads(), 2);

    // A full copy of the current settings with one changed, so that a different root is the sole
    // cause of the refusals below.
    Config c = Config::current();
    c.spelStad5Wortel = QStringLiteral("0x") + QString(63, u'0') + QStringLiteral("1");
    config.reset();
    config.emplace(c);
    // A new book is needed, since the earlier ones have already compared the root and would not do
    // so again.
    auto fresh = SpelBook5::maak(SpelBook::ruzaVan(&api, Route::ordinary), book);
    EXPECT_EQ(refusal(fresh->stand(player())),
              QStringLiteral("economy v5 on chain uses another city list than this app — update the app"));
    // The stake needs no city, yet it is refused too; a failed check is not taken for a passed one
    // on the next call.
    EXPECT_EQ(refusal(fresh->starterStake(player())),
              QStringLiteral("economy v5 on chain uses another city list than this app — update the app"));
}

// Adds nothing to the chain fixture; it gives the tests of the city answers a suite name of their
// own.
class Spel5Steden : public Spel5Chain {};

TEST_F(Spel5Steden, TheWorldServersCityAnswers)
{
    const SpelStad5 e1 = stad5(QStringLiteral("e1"));
    EXPECT_EQ(e1.id, QStringLiteral("e1"));
    EXPECT_EQ(e1.naam, QStringLiteral("Stad e1"));
    EXPECT_EQ(e1.land, QStringLiteral("BE"));
    EXPECT_TRUE(SpelKeten5::klopt(e1));
    // stad5 fetched the city through the world server, and that was one request.
    ASSERT_EQ(wereld.requests().size(), 1);
    EXPECT_EQ(wereld.requests()[0].path, QByteArray("/spel/keten5/stad?id=e1"));

    // A space, 33 characters and a letter outside ASCII are refused by their form, and the count
    // after them shows that no request went out.
    EXPECT_EQ(refusal(book5->stad(QStringLiteral("a b"))), QStringLiteral("that is not a city id"));
    EXPECT_EQ(refusal(book5->stad(QString(33, u'a'))), QStringLiteral("that is not a city id"));
    EXPECT_EQ(refusal(book5->stad(QStringLiteral("é"))), QStringLiteral("that is not a city id"));
    EXPECT_EQ(wereld.requests().size(), 1);

    // This id has a good form, so the server is asked and the refusal follows from its answer.
    EXPECT_EQ(refusal(book5->stad(QStringLiteral("zz"))), QStringLiteral("zz is not a city of the economy"));

    // Another city's proof does not open the root.
    nlohmann::json vals = stadAntwoord(0);
    // The answer stays well formed and names e1, but carries the proof of another city. The client
    // has to check the proof itself to notice.
    vals["bewijs"] = steden5->bewijzen[2];
    wereld.setCity(QStringLiteral("e1"), QByteArray::fromStdString(vals.dump()));
    EXPECT_EQ(refusal(book5->stad(QStringLiteral("e1"))),
              QStringLiteral("the proof for e1 does not open the city root — nothing is sent"));
}

TEST_F(Spel5Steden, ABodyPast16384BytesOrABadStatusIsNoAnswer)
{
    const QByteArray stad = QByteArray::fromStdString(stadAntwoord(0).dump());
    struct Geval {
        const char *naam;
        HttpTestReply reply;
        QString verwacht;
    };
    // The long bodies are a good city followed by spaces, which JSON allows, so their length is
    // the one thing to refuse. The 500 carries a good city too, so there it is the status. The
    // chunked reply announces no length, and its pieces pass the bound only together.
    const std::vector<Geval> gevallen = {
        {"500", HttpTestReply::json(500, stad, "Server Error"), QStringLiteral("the globe server did not answer")},
        {"503 without body", HttpTestReply::json(503, "", "Busy"), QStringLiteral("the globe server did not answer")},
        {"16385 bytes", HttpTestReply::json(200, stad + QByteArray(16385 - stad.size(), ' ')),
         QStringLiteral("the globe server did not answer")},
        {"a megabyte", HttpTestReply::json(200, stad + QByteArray(1 << 20, ' ')), QStringLiteral("the globe server did not answer")},
        {"chunked past the bound", HttpTestReply::chunked(200, {stad, QByteArray(9000, ' '), QByteArray(9000, ' ')}),
         QStringLiteral("the globe server did not answer")},
        {"not UTF-8", HttpTestReply::json(200, "{\"ok\":true,\"stad\":\"e1\xff\"}"),
         QStringLiteral("the globe server answered something that is not a city")},
        {"not JSON", HttpTestReply::json(200, "{\"ok\":"), QStringLiteral("the globe server answered something that is not a city")},
        {"a list", HttpTestReply::json(200, "[]"), QStringLiteral("the globe server answered something that is not a city")},
        {"refused", HttpTestReply::json(200, R"({"ok":false,"reden":"closed today"})"), QStringLiteral("closed today")},
    };
    for (const Geval &geval : gevallen) {
        SCOPED_TRACE(geval.naam);
        // Replaces the reply for this path, so each case starts from its own.
        wereld.answer("/spel/keten5/stad", geval.reply);
        EXPECT_EQ(refusal(book5->stad(QStringLiteral("e1"))), geval.verwacht);
    }

    // Exactly 16384 bytes is read.
    wereld.answer("/spel/keten5/stad", HttpTestReply::json(200, stad + QByteArray(16384 - stad.size(), ' ')));
    // The last length that is read, one byte below the refused 16385 above.
    EXPECT_EQ(await(book5->stad(QStringLiteral("e1"))).id, QStringLiteral("e1"));
}

TEST_F(Spel5Steden, AnAnswerWithoutEndIsNotReadPastTheBound)
{
    // The server writes its next piece only once the one before has left, so what it wrote is
    // what the client took in plus what the network holds. Reading to the end (or to a cap of
    // megabytes) would take it far past the bound; stopping at the bound leaves it near.
    const QByteArray stad = QByteArray::fromStdString(stadAntwoord(0).dump());
    struct Geval {
        const char *naam;
        HttpTestReply reply;
    };
    // The counters are shared pointers because the reply is copied into the table and handed to
    // the server; the copies must count into the same number for the test to see it.
    auto zonderEinde = std::make_shared<qint64>(0);
    auto groot = std::make_shared<qint64>(0);
    HttpTestReply gigabyte;
    gigabyte.bytes = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(stad.size() + (qint64(1) << 30)) + "\r\n\r\n" + stad;
    // The announced length is the city plus 2^30 bytes, and this is the part that the server still
    // has to write after the first piece.
    gigabyte.more = qint64(1) << 30;
    gigabyte.sent = groot;
    const std::vector<Geval> gevallen = {
        {"without end", HttpTestReply::endless(stad, zonderEinde)},
        {"a gigabyte announced", gigabyte},
    };
    for (const Geval &geval : gevallen) {
        SCOPED_TRACE(geval.naam);
        wereld.answer("/spel/keten5/stad", geval.reply);
        EXPECT_EQ(refusal(book5->stad(QStringLiteral("e1"))), QStringLiteral("the globe server did not answer"));
        // Without this the next line would also pass if the server had sent nothing or had not
        // counted.
        EXPECT_GT(*geval.reply.sent, 0);
        // A mebibyte leaves ample space for what the network buffers beyond the 16384 bytes, and
        // is still a thousandth of the announced gigabyte.
        EXPECT_LT(*geval.reply.sent, 1024 * 1024);
    }
}

TEST_F(Spel5Steden, AServerThatIsNotThereIsAFailureOfItsOwn)
{
    Config c = Config::current();
    // Nothing listens on this port, so the connection itself fails and there is no status or body
    // to judge.
    c.worldConnectPort = closedPort();
    config.reset();
    config.emplace(c);
    // Written out with try because the type matters: a return and a SpelException both fail the
    // test, and an HttpError passes it. A caller can so tell an unreachable server from one that
    // answered badly.
    try {
        await(book5->stad(QStringLiteral("e1")));
        ADD_FAILURE() << "no failure";
    } catch (const SpelException &e) {
        ADD_FAILURE() << "a refusal: " << e.bericht().toStdString();
    } catch (const HttpError &) {
    }
}

} // namespace

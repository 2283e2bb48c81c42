// The world page's game runner against the games' doubles on anvil (behind the own-chain stub)
// and the world test server, with a wallet of its own and dialogs answered by script: every action
// word with its sentences and figures, cancelled dialogs that sign nothing, the locked wallet, the
// start hook before the first signature, a lot sold while its dialog is open, and the starter
// grant with its weight update asked for first.

#include "spel/spel_doe.h"
#include "spel/spel_start.h"

#include "politiek_fixture.h"

#include "wallet/kluis_opslag.h"
#include "wallet/wallet.h"

#include <deque>

using namespace qm;
using namespace qm::test;

namespace {

// The well-known BIP-39 test phrase, so that restoring gives the same key in every run.
const char *const kPhrase = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// The runner's dialogs, answered by the test. Every ask is recorded; an ask without a scripted
// answer is cancelled.
class ScriptVragen : public SpelVragen {
public:
    // One record serves the different dialogs: tekst may hold a note, a label or the offered
    // names. For a payment without a maximum max is -1, to tell it from a maximum of 0.
    struct Vraag {
        QString soort;
        QString titel;
        QString tekst;
        QString werkwoord;
        BigInt max = 0;
    };

    std::vector<Vraag> gevraagd;
    // Answers to confirmations, used up from the front. An empty queue means no, so a test that
    // sets nothing sees the cancelled path.
    std::deque<bool> ja;
    std::deque<BigInt> eenhedenAntwoord;
    // Unlike the two queues, this answer and the three below are not used up: they serve later
    // asks as well until a test replaces or resets them.
    std::optional<SpelVerkoop> verkoopAntwoord;
    std::optional<SpelBetaling> betalingAntwoord;
    std::optional<SpelLevering> leveringAntwoord;
    std::optional<SpelBladKeuze> bladAntwoord;
    // The last sheet shown, kept whole so that a test can look at its title and cards.
    std::optional<SchatkistBlad> blad;
    std::vector<BigInt> leveringSaldi;
    // Runs while a confirmation is open, before it is answered.
    std::function<void()> tijdens;

    QCoro::Task<bool> bevestig(QString titel, QString tekst, QString werkwoord) override
    {
        // Recorded before tijdens runs, so the texts are those the player saw before anything
        // changed on the chain.
        gevraagd.push_back({QStringLiteral("bevestig"), titel, tekst, werkwoord, 0});
        // The function is moved out before it is called. It runs for one confirmation only, and a
        // dialog opened from within it would not start it again.
        if (tijdens)
            std::exchange(tijdens, {})();
        bool antwoord = false;
        if (!ja.empty()) {
            antwoord = ja.front();
            ja.pop_front();
        }
        co_return antwoord;
    }
    QCoro::Task<std::optional<BigInt>> eenheden(QString titel, QString noot, BigInt max) override
    {
        gevraagd.push_back({QStringLiteral("eenheden"), titel, noot, QString(), max});
        std::optional<BigInt> n;
        if (!eenhedenAntwoord.empty()) {
            // Taken out as it is given, so a second ask needs its own number or is cancelled.
            n = eenhedenAntwoord.front();
            eenhedenAntwoord.pop_front();
        }
        co_return n;
    }
    QCoro::Task<std::optional<SpelVerkoop>> verkoop(SpelStand, SpelVerkoopSoort soort) override
    {
        gevraagd.push_back(
            {QStringLiteral("verkoop"), soort == SpelVerkoopSoort::wereld ? QStringLiteral("wereld") : QString(), QString(), QString(), 0});
        std::optional<SpelVerkoop> uit = verkoopAntwoord;
        co_return uit;
    }
    QCoro::Task<std::optional<SpelBetaling>> betaling(QString titel, QString label, std::optional<BigInt> max) override
    {
        // value_or(-1) keeps a missing maximum visible in the record.
        gevraagd.push_back({QStringLiteral("betaling"), titel, label, QString(), max.value_or(-1)});
        std::optional<SpelBetaling> uit = betalingAntwoord;
        co_return uit;
    }
    QCoro::Task<std::optional<SpelLevering>> levering(QStringList namen, std::vector<BigInt> saldi, std::vector<int> aangeboden,
                                                      QString label) override
    {
        QStringList aanbod;
        // aangeboden holds indexes into namen; the names are recorded joined by commas, which lets
        // a test compare the whole offer and its order at once.
        for (const int r : aangeboden)
            aanbod << namen.value(r);
        gevraagd.push_back({QStringLiteral("levering"), label, aanbod.join(QStringLiteral(",")), QString(), 0});
        // The balances are kept apart, since the record has no room for a list.
        leveringSaldi = saldi;
        std::optional<SpelLevering> uit = leveringAntwoord;
        co_return uit;
    }
    QCoro::Task<std::optional<SpelBladKeuze>> schatkistBlad(SchatkistBlad b) override
    {
        gevraagd.push_back({QStringLiteral("blad"), b.titel, QString(), QString(), 0});
        blad = b;
        std::optional<SpelBladKeuze> uit = bladAntwoord;
        co_return uit;
    }

    QStringList soorten() const
    {
        QStringList out;
        for (const Vraag &v : gevraagd)
            out << v.soort;
        return out;
    }
    // Needs at least one recorded ask: back() of an empty vector is undefined.
    const Vraag &laatste() const { return gevraagd.back(); }
};

// Hands out a fixed proof, so the path of a grant on a proven device can be run without a phone.
class StarterToestel : public SpelToestel {
public:
    QCoro::Task<SpelKeten::Json> bewijs(QString) override { co_return SpelKeten::Json{{"platform", "test"}}; }
};

class SpelDoePeers : public PolitiekChain {
protected:
    static void SetUpTestSuite()
    {
        // The store is reset before the wallet loads, so nothing kept by an earlier suite is
        // found. Teardown resets it again for the next one.
        KluisOpslag::_opnieuw();
        wallet = new Wallet;
        await(wallet->load());
        await(wallet->restore(SecretString(std::string(kPhrase)), SecretString(std::string("correct horse"))));
        // Set before the chain's own setup, which can then take the player's key from the wallet.
        // The runner signs with the wallet, so both must be the same account.
        sleutelBron = [] { return wallet->current()->key(); };
        PolitiekChain::SetUpTestSuite();
        // Shortens the runner's wait from 2000 ms. It is a static, so teardown has to put the old
        // value back.
        SpelDoe::wacht = std::chrono::milliseconds(20);
        // Writes the fixture's cities in the app's list format, an array of id, name and country
        // per city. The texts go in without escaping, so a name with a quote or backslash would
        // break the JSON.
        QByteArray lijst = "{\"steden\": [";
        const std::vector<SpelStad> steden = spelTestSteden();
        for (std::size_t i = 0; i < steden.size(); ++i) {
            if (i > 0)
                lijst += ",";
            lijst += "[\"" + steden[i].id.toUtf8() + "\",\"" + steden[i].naam.toUtf8() + "\",\"" + steden[i].land.toUtf8() + "\"]";
        }
        lijst += "]}";
        // The list must outlive this function, because the function set below reads it in each
        // test. It gets a copy on the heap that teardown deletes.
        stedenLijst = new QByteArray(lijst);
        SpelDoe::_stedenTekst = [] { return *stedenLijst; };
    }
    static void TearDownTestSuite()
    {
        // The reader of stedenLijst goes before the list itself, and the key source before the
        // wallet it points into; otherwise a late call would use freed memory.
        SpelDoe::_stedenTekst = nullptr;
        SpelDoe::wacht = std::chrono::milliseconds(2000);
        sleutelBron = nullptr;
        PolitiekChain::TearDownTestSuite();
        delete wallet;
        wallet = nullptr;
        delete stedenLijst;
        stedenLijst = nullptr;
        KluisOpslag::_opnieuw();
    }

    // The runner keeps a pointer to vragen, which is declared before it and so lives longer. Each
    // test has its own runner, while the wallet is shared by the suite.
    SpelDoePeers() { runner = std::make_unique<SpelDoe>(&vragen, *wallet, SpelBook::ruzaVan(&api, Route::ordinary)); }

    // Runs one request; the start hook notes its labels and how many transactions went out before.
    std::optional<QString> voer(DoeVraag vraag)
    {
        // The label and the number of broadcasts are noted at the moment of the call. This lets a
        // test prove that the hook ran before the first transaction and not merely at some time.
        SpelDoe::StartHaak haak = [this](const QString &label) {
            starts.push_back(label);
            verzondenBijStart.push_back(node.count("eth_sendRawTransaction"));
        };
        return await(runner->voer(std::move(vraag), std::move(haak)));
    }
    static DoeVraag doe(const char *woord)
    {
        DoeVraag v;
        v.doe = QString::fromLatin1(woord);
        return v;
    }
    int verzonden() const { return node.count("eth_sendRawTransaction"); }
    // Another player with a wallet of its own key, funded.
    WalletKey ander()
    {
        // A fresh random key per call, so this player cannot be the wallet's. The ten coins pay
        // for lots and fees.
        WalletKey k = WalletKey::generate();
        evmd->rpc("anvil_setBalance", {k.ethereumAddress().toLower().toStdString(), toQuantity(10 * spelCoin)});
        return k;
    }

    static inline Wallet *wallet = nullptr;
    static inline QByteArray *stedenLijst = nullptr;

    ScriptVragen vragen;
    std::unique_ptr<SpelDoe> runner;
    // Gathers the labels of every request in a test and is not emptied in between, so expectations
    // on it cover the earlier requests as well.
    std::vector<QString> starts;
    std::vector<int> verzondenBijStart;
};

TEST_F(SpelDoePeers, ALockedWalletGetsTheUnlockSentenceAndNothingIsRead)
{
    // Never loaded nor restored, so it has no key to offer.
    Wallet zonder;
    SpelDoe dicht(&vragen, zonder, SpelBook::ruzaVan(&api, Route::ordinary));
    // The constructor and setup may have talked to the node; after this an empty list concerns the
    // locked request alone.
    node.clearRequests();
    EXPECT_EQ(await(dicht.voer(doe("claim"), {})), QStringLiteral("Unlock your wallet in the WALLET tab first."));
    EXPECT_TRUE(node.requests().empty());
    EXPECT_TRUE(vragen.gevraagd.empty());
    // With the unlocked wallet an unknown word gets its own sentence, so the lock above was not
    // its cause.
    EXPECT_EQ(voer(doe("dance")), QStringLiteral("unknown action"));
    EXPECT_EQ(runner->_ik(), player());
}

TEST_F(SpelDoePeers, ClaimAsksWithTheFiguresAndAnswersWithTheSameOnes)
{
    // Being joined is checked before the pending amounts: the same word gets another refusal after
    // join().
    EXPECT_EQ(voer(doe("claim")), QStringLiteral("Join first: your first company is free."));
    join();
    EXPECT_EQ(voer(doe("claim")), QStringLiteral("Nothing to claim yet."));
    // Six amounts by resource index: 2 at index 1 is Food and 1 at index 5 is Ore. The zeros are
    // left out of the sentence.
    zesWoorden("zetPending(address,uint256[6])", player(), {0, 2, 0, 0, 0, 1});

    // Cancelled: none, nothing signed, no start.
    EXPECT_EQ(voer(doe("claim")), std::nullopt);
    EXPECT_EQ(vragen.laatste().titel, QStringLiteral("CLAIM RESOURCES?"));
    EXPECT_EQ(vragen.laatste().tekst, QStringLiteral("Into your wallet: 2 Food, 1 Ore.\n\nOne transaction, only the fee."));
    EXPECT_EQ(vragen.laatste().werkwoord, QStringLiteral("CLAIM"));
    // Taken after the cancelled claim; the single transaction expected later is counted from here.
    const int voor = verzonden();
    EXPECT_TRUE(starts.empty());

    vragen.ja = {true};
    // More is produced while the dialog is open: the answer keeps the figures it showed.
    vragen.tijdens = [this] { zesWoorden("zetPending(address,uint256[6])", player(), {0, 5, 0, 0, 0, 1}); };
    EXPECT_EQ(voer(doe("claim")), QStringLiteral("Claimed: 2 Food, 1 Ore."));
    // One label for four claims: the two refusals and the cancelled dialog never reached the hook.
    EXPECT_EQ(starts, std::vector<QString>{QStringLiteral("claiming")});
    // The count seen by the hook equals the one before the claim, so it ran ahead of the
    // broadcast.
    EXPECT_EQ(verzondenBijStart, std::vector<int>{voor});
    EXPECT_EQ(verzonden(), voor + 1);
    // The chain pays what is pending when the claim is mined, here 5 Food, while the sentence
    // keeps the 2 that the player confirmed.
    EXPECT_EQ(tokenBalance(1), 5);
}

TEST_F(SpelDoePeers, StakeAndUnstakeAskUnitsThenConfirm)
{
    DoeVraag stake = doe("stake");
    stake.r = 1;
    EXPECT_EQ(voer(stake), QStringLiteral("Join first: your first company is free."));
    join();
    EXPECT_EQ(voer(stake), QStringLiteral("You have no Food in your wallet — claim first."));
    // 100 in the wallet minus the 40 staked below leaves 60. With a full boost at 100 these 40
    // give +40 %, and 60 more are missing.
    mint(1, 100);
    // Full boost at 100 with 40 staked.
    transact(evmd->url(), SpelKeten::spel.toStdString(),
             (Erc::selector(QStringLiteral("zetVolleBoost(uint256[6])"))
              + abiEncode({AbiUint{0}, AbiUint{100}, AbiUint{0}, AbiUint{0}, AbiUint{0}, AbiUint{0}}))
                 .toStdString());
    // Staked through the book and not the runner, so it leaves no label in starts.
    await(book->stakeGrondstof(40, player(), 1, signer(), {}));

    // The units dialog cancelled: none, no confirmation.
    EXPECT_EQ(voer(stake), std::nullopt);
    EXPECT_EQ(vragen.laatste().soort, QStringLiteral("eenheden"));
    EXPECT_EQ(vragen.laatste().titel, QStringLiteral("STAKE FOOD"));
    EXPECT_EQ(vragen.laatste().tekst, QStringLiteral("you have 60 · 60 more gives the full ×2"));
    EXPECT_EQ(vragen.laatste().max, 60);

    // 60 more reaches exactly the full boost: no "Above" paragraph.
    vragen.eenhedenAntwoord = {60};
    vragen.ja = {true};
    const int voor = verzonden();
    EXPECT_EQ(voer(stake), QStringLiteral("60 Food staked — boost +100 %."));
    EXPECT_EQ(vragen.laatste().titel, QStringLiteral("STAKE 60 FOOD?"));
    EXPECT_EQ(vragen.laatste().tekst,
              QStringLiteral("Your share of the daily Food goes to +100 % (now +40 %). The total the game makes stays the same: "
                             "the extra comes from the other producers.\n\nYou get every unit back with Unstake, any time.\n\n"
                             "Two signatures at most: approve exactly 60, then stake."));
    // The hook first gets the label of the whole action, before anything is signed, and then one
    // label per step from the book: approval, then stake.
    EXPECT_EQ(starts.front(), QStringLiteral("staking 60 Food"));
    EXPECT_EQ(verzondenBijStart.front(), voor);
    EXPECT_EQ(std::vector<QString>(starts.begin() + 1, starts.end()),
              (std::vector<QString>{QStringLiteral("approving 60 Food"), QStringLiteral("staking 60 Food")}));

    DoeVraag unstake = doe("unstake");
    unstake.r = 1;
    vragen.eenhedenAntwoord = {100};
    vragen.ja = {true};
    EXPECT_EQ(voer(unstake), QStringLiteral("100 Food back in your wallet."));
    // The ask before the last one is the units dialog; the confirmation came after it.
    EXPECT_EQ(vragen.gevraagd[vragen.gevraagd.size() - 2].tekst, QStringLiteral("100 staked"));
    EXPECT_EQ(vragen.laatste().tekst,
              QStringLiteral("100 Food back to your wallet. Your boost drops to +0 % from now on; what you earned stays yours."));
    // Refused for lack of a stake before any dialog opens.
    EXPECT_EQ(voer(unstake), QStringLiteral("You have no Food staked."));
    // The 40 and the 60 are both back, so staking and unstaking cost no units.
    EXPECT_EQ(tokenBalance(1), 100);
}

TEST_F(SpelDoePeers, ALotIsListedBoughtCancelledAndItsProceedsWithdrawn)
{
    EXPECT_EQ(voer(doe("verkoop")), QStringLiteral("Nothing in your wallet to sell — claim first."));
    // Ten Gas in the wallet, of which the scripted sale offers 6, at index 3, for 2 coins.
    mint(3, 10);
    vragen.verkoopAntwoord = SpelVerkoop{6, 2 * spelCoin, 3};
    // The sell dialog, then the confirmation cancelled: nothing signed.
    const int voor = verzonden();
    // The sale is filled in but the confirmation has no scripted yes, so it is cancelled there.
    // verkoopAntwoord stays set and serves the next request too.
    EXPECT_EQ(voer(doe("verkoop")), std::nullopt);
    EXPECT_EQ(vragen.soorten(), (QStringList{QStringLiteral("verkoop"), QStringLiteral("bevestig")}));
    EXPECT_EQ(vragen.gevraagd[0].titel, QStringLiteral("wereld"));
    EXPECT_EQ(vragen.laatste().titel, QStringLiteral("SELL 6 GAS?"));
    // A tenth of 2.0000 goes off as tax, which leaves 1.8000 for the seller.
    EXPECT_EQ(vragen.laatste().tekst,
              QStringLiteral("For 2.0000 QUEN, the whole lot. The market holds the units until someone buys it or you cancel."
                             "\n\nWhen sold you receive 1.8000 QUEN (10 % tax), to withdraw.\n\nTwo signatures at most: "
                             "approve exactly 6, then list."));
    EXPECT_EQ(verzonden(), voor);
    vragen.ja = {true};
    EXPECT_EQ(voer(doe("verkoop")), QStringLiteral("6 Gas for sale at 2.0000 QUEN."));
    // 10 - 6 = 4: the market takes the units when the lot is listed, not when it is sold.
    EXPECT_EQ(tokenBalance(3), 4);

    DoeVraag koop = doe("koop");
    // The first lot of this test has id 0. The player is its seller, so buying is refused without
    // a dialog.
    koop.id = 0;
    EXPECT_EQ(voer(koop), QStringLiteral("That is your own lot — cancel it instead."));
    DoeVraag annuleer = doe("annuleer");
    annuleer.id = 0;
    vragen.ja = {true};
    EXPECT_EQ(voer(annuleer), QStringLiteral("6 Gas back in your wallet."));
    EXPECT_EQ(vragen.laatste().titel, QStringLiteral("CANCEL THIS LOT?"));
    EXPECT_EQ(vragen.laatste().tekst, QStringLiteral("6 Gas for 2.0000 QUEN. The units come back to your wallet."));
    EXPECT_EQ(vragen.laatste().werkwoord, QStringLiteral("CANCEL LOT"));
    // The cancelled lot still has its id but is closed, so a second cancel gets a sentence and not
    // a transaction.
    EXPECT_EQ(voer(annuleer), QStringLiteral("That lot is no longer open."));

    // Another player's lot, bought; a lot of a token that is no resource.
    const QString seller = QStringLiteral("0x00000000000000000000000000000000000000aa");
    // zetListing just writes the lot. The market must be given the three units as well, or it
    // would have nothing to hand to the buyer.
    zet(SpelKeten::grondstoffen()[4].token, "mint(address,uint256)", {AbiAdres{SpelKeten::markt}, AbiUint{3}});
    zet(SpelKeten::markt, "zetListing(address,address,uint128,uint128,bool)",
        {AbiAdres{seller}, AbiAdres{SpelKeten::grondstoffen()[4].token}, AbiUint{3}, AbiUint{spelCoin}, AbiUint{1}});
    zet(SpelKeten::markt, "zetListing(address,address,uint128,uint128,bool)",
        {AbiAdres{seller}, AbiAdres{SpelKeten::markt}, AbiUint{3}, AbiUint{spelCoin}, AbiUint{1}});
    // Lot 2 names the market's own address as its token. It exists and is open, but the token is
    // none of the resources, so the runner will not offer it.
    koop.id = 2;
    EXPECT_EQ(voer(koop), QStringLiteral("That lot is not a game resource."));
    annuleer.id = 2;
    EXPECT_EQ(voer(annuleer), QStringLiteral("Only the seller can cancel a lot."));
    koop.id = 1;
    vragen.ja = {true};
    // The price is paid in full by the buyer; the tax comes off the seller's side.
    EXPECT_EQ(voer(koop), QStringLiteral("3 Oil bought for 1.0000 QUEN."));
    EXPECT_EQ(vragen.laatste().titel, QStringLiteral("BUY 3 OIL?"));
    // The seller was given in lower case and appears with capitals, shortened to its first and
    // last digits.
    EXPECT_EQ(vragen.laatste().tekst,
              QStringLiteral("Pays exactly 1.0000 QUEN for the whole lot, plus the fee — the price the chain holds now.\n\n"
                             "Seller 0x0000…00AA. The units come straight to your wallet."));
    // Lot 1 was sold a moment ago and is refused as closed, while id 9 was never listed and gets a
    // different sentence.
    EXPECT_EQ(voer(koop), QStringLiteral("That lot is no longer for sale."));
    koop.id = 9;
    EXPECT_EQ(voer(koop), QStringLiteral("there is no such lot"));

    // Lot 0 was cancelled and lot 1 was another seller's, so no proceeds have come in for the
    // player.
    EXPECT_EQ(voer(doe("opnemen")), QStringLiteral("Nothing to withdraw yet."));
    vragen.ja = {true};
    vragen.verkoopAntwoord = SpelVerkoop{2, spelCoin, 3};
    EXPECT_EQ(voer(doe("verkoop")), QStringLiteral("2 Gas for sale at 1.0000 QUEN."));
    // The runner refuses the player's own lot, so another account has to buy lot 3 to create
    // proceeds: 1 coin less a tenth is 0.9000.
    WalletKey koper = ander();
    await(book->koop(3, koper.ethereumAddress().toLower(), SpelTekenaar::van(koper), spelCoin));
    vragen.ja = {true};
    EXPECT_EQ(voer(doe("opnemen")), QStringLiteral("0.9000 QUEN in your wallet."));
    EXPECT_EQ(vragen.laatste().titel, QStringLiteral("WITHDRAW 0.9000 QUEN?"));
}

TEST_F(SpelDoePeers, ALotSoldWhileItsDialogIsOpenIsTheBooksRefusal)
{
    const QString seller = QStringLiteral("0x00000000000000000000000000000000000000aa");
    zet(SpelKeten::grondstoffen()[0].token, "mint(address,uint256)", {AbiAdres{SpelKeten::markt}, AbiUint{5}});
    zet(SpelKeten::markt, "zetListing(address,address,uint128,uint128,bool)",
        {AbiAdres{seller}, AbiAdres{SpelKeten::grondstoffen()[0].token}, AbiUint{5}, AbiUint{spelCoin}, AbiUint{1}});
    DoeVraag koop = doe("koop");
    koop.id = 0;
    vragen.ja = {true};
    // Someone else buys the lot while the confirmation is open.
    vragen.tijdens = [this] {
        WalletKey koper = ander();
        await(book->koop(0, koper.ethereumAddress().toLower(), SpelTekenaar::van(koper), spelCoin));
    };
    const int voor = verzonden();
    // This sentence differs from the runner's own refusal of a closed lot. It shows that the book
    // reads the lot again after the dialog and stops before the player signs.
    EXPECT_EQ(voer(koop), QStringLiteral("that listing is no longer open — refresh"));
    EXPECT_EQ(verzonden(), voor + 1);   // the other buyer's only
    // The hook has already run when the book refuses, so a start label does not mean that a
    // transaction followed.
    EXPECT_EQ(starts, std::vector<QString>{QStringLiteral("buying")});
}

TEST_F(SpelDoePeers, ACompanyInACityOfTheLinkStartsThenBuilds)
{
    DoeVraag bedrijf = doe("bedrijf");
    // An id missing from the city list is refused before a dialog opens.
    bedrijf.stad = QStringLiteral("c9999");
    EXPECT_EQ(voer(bedrijf), QStringLiteral("That city is not in the game."));
    bedrijf.stad = QStringLiteral("c0001");
    vragen.ja = {true};
    EXPECT_EQ(voer(bedrijf), QStringLiteral("You run a company in Brussel — Belgium is your country."));
    // The first company has its own title and text: START and free, against BUILD and a price for
    // later ones.
    EXPECT_EQ(vragen.laatste().titel, QStringLiteral("START IN BRUSSEL?"));
    EXPECT_EQ(vragen.laatste().tekst,
              QStringLiteral("Your first company, free, in Brussel (Belgium).\n\nBelgium becomes your country in the game — for "
                             "good.\n\nIt produces all six resources as long as you have QUEN delegated (10 QUEN minimum, your "
                             "own or a starter grant). Only the fee is paid."));
    EXPECT_EQ(starts, std::vector<QString>{QStringLiteral("joining")});
    EXPECT_TRUE(spelerOnChain().aangemeld);
    // One company per city: the city just joined is refused for the second company.
    EXPECT_EQ(voer(bedrijf), QStringLiteral("You already run a company in Brussel."));

    // Short of QUEN, Water and Ore: one sentence, QUEN first.
    transact(evmd->url(), SpelKeten::spel.toStdString(),
             (Erc::selector(QStringLiteral("zetPrijs(uint256)")) + abiEncode({AbiUint{200 * spelCoin}})).toStdString());
    // The next company costs 3 Water and 2 Ore. With 1 Water minted below, 2 Water and 2 Ore are
    // still missing.
    kosten({3, 0, 0, 0, 0, 2});
    mint(0, 1);
    bedrijf.stad = QStringLiteral("c0002");
    // The balance is read from the chain, since the fees paid so far make it impossible to write
    // down beforehand.
    EXPECT_EQ(voer(bedrijf), QStringLiteral("Company 2 needs 200.0000 QUEN (you have ") + SpelDoe::_qmk(await(book->stand(player())).saldo)
                                 + QStringLiteral("), 2 more Water, 2 more Ore."));
    transact(evmd->url(), SpelKeten::spel.toStdString(),
             (Erc::selector(QStringLiteral("zetPrijs(uint256)")) + abiEncode({AbiUint{spelCoin}})).toStdString());
    // 1 + 2 = 3 Water and 2 Ore meet the cost exactly, and the price is now 1 coin, so nothing is
    // short.
    mint(0, 2);
    mint(5, 2);
    vragen.ja = {true};
    EXPECT_EQ(voer(bedrijf), QStringLiteral("Company 2 runs in Amsterdam."));
    EXPECT_EQ(vragen.laatste().titel, QStringLiteral("BUILD IN AMSTERDAM?"));
    // The burns name just the resources with a cost; the four zeros are left out.
    EXPECT_EQ(vragen.laatste().tekst,
              QStringLiteral("Company 2, in Amsterdam (Netherlands).\n\nCosts 1.0000 QUEN to the treasury of Netherlands.\n\n"
                             "Burns: 3 Water, 2 Ore — gone for good.\n\nUp to seven signatures: one approval per resource not "
                             "approved yet, then the purchase."));

    // A city list that is not the game's: nothing read, nothing sent.
    SpelDoe::_stedenTekst = [] { return QByteArray(R"({"steden": [["c0001","Brussel","NL"]]})"); };
    // The list has a single city with a changed country, so its root differs from the one the game
    // holds. The runner stops before it looks at the city asked for.
    EXPECT_EQ(voer(bedrijf), QStringLiteral("The city list in this app does not match the game — nothing sent."));
    SpelDoe::_stedenTekst = [] { return QByteArray("not json"); };
    // The wording of a parse failure is left open; what counts is that the player gets some
    // sentence.
    EXPECT_FALSE(voer(bedrijf)->isEmpty());
    // _stedenTekst is static and outlives this test. Without restoring it, the tests after this
    // one would read the broken list.
    SpelDoe::_stedenTekst = [] { return *stedenLijst; };
}

TEST_F(SpelDoePeers, TheStarterGrantEndsInItsRefusalAndTheWeightIsAskedFor)
{
    // The desktop has no device proof.
    vragen.ja = {true};
    // The refusal comes after the yes, because the device is asked for its proof only once the
    // player has agreed.
    EXPECT_EQ(voer(doe("starter")), QStringLiteral("No starter stake: a starter grant needs a proven phone -- only on Android"));
    EXPECT_EQ(vragen.laatste().titel, QStringLiteral("ASK FOR STARTER STAKE?"));
    EXPECT_TRUE(vragen.laatste().tekst.contains(QStringLiteral("a request for ") + WorldTestServer::host + QStringLiteral(" only")));
    // The hook runs although no transaction follows: it announces the slow request to the server.
    EXPECT_EQ(starts, std::vector<QString>{QStringLiteral("asking for the starter stake (this can take a minute)")});

    // A stake, joined to the economy at weight 0: the update is asked for; cancelled, nothing is sent.
    await(book5->bouw(0, player(), kindFarm, stad5(QStringLiteral("e1")), signer(), {}, QStringLiteral("op1")));
    // The stake is written into the vault after the facility was built. The weight was settled
    // without it and stays 0 until it is updated, as the next line confirms.
    zet(SpelKeten5::starterKluis, "zet(address,uint256)", {AbiAdres{player()}, AbiUint{5 * spelCoin}});
    ASSERT_EQ(await(book5->stand(player())).speler.gewicht, 0);
    const int voor = verzonden();
    // With a stake already there no grant is asked for; the runner goes straight to the weight,
    // and without a yes it sends nothing.
    EXPECT_EQ(voer(doe("starter")), std::nullopt);
    EXPECT_EQ(vragen.laatste().titel, QStringLiteral("UPDATE YOUR WEIGHT?"));
    EXPECT_EQ(vragen.laatste().werkwoord, QStringLiteral("UPDATE"));
    EXPECT_TRUE(vragen.laatste().tekst.contains(QStringLiteral("5.0000 QUEN")));
    EXPECT_TRUE(vragen.laatste().tekst.endsWith(QStringLiteral("One transaction, only the fee.")));
    EXPECT_EQ(verzonden(), voor);
    vragen.ja = {true};
    EXPECT_EQ(voer(doe("starter")),
              QStringLiteral("You have 5.0000 QUEN of starter stake; your weight is updated, your facilities run now."));
    // Updating the weight is the only transaction, because the stake itself was there before.
    EXPECT_EQ(verzonden(), voor + 1);
    // Stake and weight now agree, so there is nothing left to ask or sign.
    EXPECT_EQ(voer(doe("starter")), QStringLiteral("You already have your starter stake: 5.0000 QUEN."));
}

TEST_F(SpelDoePeers, AGrantOnAProvenDeviceAsksBeforeItUpdatesTheWeight)
{
    // Replaces the desktop's starter, which has no proof to give, by one with the fixed proof.
    runner->start = std::make_shared<SpelStart>(std::make_shared<StarterToestel>());
    vragen.ja = {true};
    // The player has no facility in the economy yet, so there is no weight to update and one yes
    // is enough.
    EXPECT_EQ(voer(doe("starter")), QStringLiteral("Starter stake received (tx 0xaaaaaaaa…). Next: build your first facility."));
    await(book5->bouw(0, player(), kindFarm, stad5(QStringLiteral("e1")), signer(), {}, QStringLiteral("op1")));
    const int voor = verzonden();
    // Two confirmations follow each other: yes to the grant, no to the weight. The grant stands,
    // and the sentence has to say that the weight is still open.
    vragen.ja = {true, false};
    EXPECT_EQ(voer(doe("starter")), QStringLiteral("Starter stake received (tx 0xaaaaaaaa…); your weight is not updated yet."));
    // The grant costs the player no transaction of their own; only the weight update does, as the
    // count after the second yes shows.
    EXPECT_EQ(verzonden(), voor);
    vragen.ja = {true, true};
    EXPECT_EQ(voer(doe("starter")),
              QStringLiteral("Starter stake received (tx 0xaaaaaaaa…) and your weight is updated: your facilities run now."));
    EXPECT_EQ(vragen.laatste().titel, QStringLiteral("UPDATE YOUR WEIGHT?"));
    EXPECT_EQ(verzonden(), voor + 1);
}

TEST_F(SpelDoePeers, EconomyBuildFillDrainAndImport)
{
    DoeVraag bouw = doe("bouw5");
    bouw.stad = QStringLiteral("e2");
    // The place is checked against the kind of facility: e2 does not allow wind, and the refusal
    // comes without a dialog.
    bouw.soort = kindWind;
    bouw.cargo = 5;
    EXPECT_EQ(voer(bouw), QStringLiteral("A Wind farm may not stand in Stad e2."));
    bouw.stad = QStringLiteral("e1");
    // Only some kinds may be the free first facility, and this one is not among them, although the
    // city itself is in order.
    bouw.soort = 4;
    EXPECT_EQ(voer(bouw), QStringLiteral("Your first facility is free and must be a wind farm, solar park, water plant or farm."));
    bouw.soort = kindFarm;
    vragen.ja = {true};
    EXPECT_EQ(voer(bouw), QStringLiteral("Your Farm in Stad e1 stands."));
    EXPECT_EQ(vragen.laatste().titel, QStringLiteral("START IN STAD E1?"));
    EXPECT_EQ(vragen.laatste().tekst,
              QStringLiteral("Your first facility, free: a Farm in Stad e1 (Belgium), quality 1.00.\n\nBelgium becomes your "
                             "country in the economy — for good. If you played the first game, it must be the country you had "
                             "there.\n\nIt makes Food as long as you have QUEN delegated (10 QUEN minimum, your own or a "
                             "starter grant). Only the fee is paid."));
    EXPECT_EQ(starts.front(), QStringLiteral("starting"));

    // An import terminal: its cargo sentence, the price and the burns.
    zetKosten(kindImport, {0, 0, 0, 0, 0, 0, 0, 0, 0});
    // The costs were set to zero above, so a terminal burns no resources and just QUEN is paid.
    // bouw.cargo is still 5, set at the start, which is Iron.
    bouw.soort = kindImport;
    bouw.stad = QStringLiteral("e3");
    vragen.ja = {true};
    EXPECT_EQ(voer(bouw), QStringLiteral("Your Import terminal in Stad e3 stands."));
    EXPECT_EQ(vragen.laatste().titel, QStringLiteral("BUILD A IMPORT TERMINAL?"));
    // The price is not fixed by this test, so the text is compared around it. In the second check
    // the signatures follow the treasury at once, which leaves no room for a paragraph on burns.
    EXPECT_TRUE(vragen.laatste().tekst.startsWith(
        QStringLiteral("Facility #2, in Stad e3 (Belgium), quality 1.50. It will buy Iron from the world, for QUEN.\n\nPays ")));
    EXPECT_TRUE(vragen.laatste().tekst.contains(QStringLiteral(" QUEN to the treasury of Belgium.\n\nSignatures:")));

    // Fill someone else's tank: a gift; drain only one's own.
    WalletKey other = ander();
    // Facility ids follow the order of building: #1 is the player's farm, #2 their terminal, and
    // this other player's farm becomes #3.
    const QString otherAddress = other.ethereumAddress().toLower();
    await(book5->bouw(0, otherAddress, kindFarm, stad5(QStringLiteral("e4")), SpelTekenaar::van(other), {}, QStringLiteral("op2")));
    DoeVraag vul = doe("vul5");
    vul.id = 3;
    vul.r = 0;
    EXPECT_EQ(voer(vul), QStringLiteral("You have no Water in your wallet."));
    mint5(player(), 0, 10);
    // 4 of the 10 Water go into the other player's tank, which leaves 6 for the later fill of the
    // player's own.
    vragen.eenhedenAntwoord = {4};
    vragen.ja = {true};
    EXPECT_EQ(voer(vul), QStringLiteral("4 Water in the tank of #3."));
    EXPECT_EQ(vragen.gevraagd[vragen.gevraagd.size() - 2].tekst, QStringLiteral("you have 10 · the tank holds 0"));
    EXPECT_EQ(vragen.laatste().titel, QStringLiteral("PUT 4 WATER IN THE TANK?"));
    EXPECT_EQ(vragen.laatste().tekst,
              QStringLiteral("Into someone else's Farm #3. It burns it as it works. Only its owner can take it out again: this "
                             "is a gift.\n\nTwo signatures at most: approve exactly 4, then fill."));
    // An id that was never built is refused before the wallet's balance matters.
    vul.id = 99;
    EXPECT_EQ(voer(vul), QStringLiteral("There is no facility #99."));
    DoeVraag tap = doe("tap5");
    tap.id = 3;
    tap.r = 0;
    // Filling another player's tank is allowed, draining it is not, even though the Water in it
    // came from this player.
    EXPECT_EQ(voer(tap), QStringLiteral("Facility #3 is not yours."));
    tap.id = 1;
    // The 4 Water went into #3, so the player's own tank is still empty.
    EXPECT_EQ(voer(tap), QStringLiteral("The tank holds no Water."));
    vul.id = 1;
    vragen.eenhedenAntwoord = {5};
    vragen.ja = {true};
    // Just puts 5 Water in the player's own tank; the drain that follows proves that they arrived.
    voer(vul);
    vragen.eenhedenAntwoord = {5};
    vragen.ja = {true};
    EXPECT_EQ(voer(tap), QStringLiteral("5 Water back in your wallet."));
    EXPECT_EQ(vragen.laatste().tekst,
              QStringLiteral("Back into your wallet from Farm #1. If the tank runs dry, it stops. Only the fee."));

    DoeVraag importeer = doe("importeer5");
    importeer.id = 1;
    EXPECT_EQ(voer(importeer), QStringLiteral("Only a terminal buys from the world."));
    // #3 is a farm as well, yet the answer is about its owner: ownership is checked before the
    // kind of facility.
    importeer.id = 3;
    EXPECT_EQ(voer(importeer), QStringLiteral("Facility #3 is not yours."));
    importeer.id = 2;
    // Iron, index 5, at a tenth of a coin a unit: three units cost the 0.3000 QUEN in the text.
    zet5("zetImport(uint256,uint256,uint256,uint256)", {AbiUint{5}, AbiUint{10}, AbiUint{1000}, AbiUint{spelCoin / 10}});
    // With the cranes' use set to zero, the empty tank of the terminal does not stand in the way.
    zet5("zetStroomMilli(uint256)", {AbiUint{0}});
    vragen.eenhedenAntwoord = {3};
    vragen.ja = {true};
    EXPECT_EQ(voer(importeer), QStringLiteral("3 Iron bought from the world."));
    EXPECT_EQ(vragen.laatste().tekst,
              QStringLiteral("From the world market through terminal #2: 0.3000 QUEN. Half goes to the treasury of the port's "
                             "country, half is burned. The cranes use 0 Electricity from its tank. One signature."));
}

TEST_F(SpelDoePeers, TheTreasurySheetChoosesAndTheChoiceIsConfirmed)
{
    DoeVraag schatkist = doe("schatkist");
    schatkist.land = QStringLiteral("NL");
    // The proof of membership that the page hands over; the vote further down needs it, proposing
    // and withdrawing do not mention it.
    schatkist.bewijs = bewijzen[0];
    // Closed without a choice.
    EXPECT_EQ(voer(schatkist), std::nullopt);
    ASSERT_TRUE(vragen.blad);
    EXPECT_EQ(vragen.blad->titel, QStringLiteral("TREASURY · NETHERLANDS"));

    // A new payment: the payee is shown as the 0x address it will be paid to.
    vragen.bladAntwoord = SpelBladKeuze{std::nullopt, std::nullopt, QStringLiteral("betaal")};
    // Purpose, payee and amount. This answer stays set, so the envelope further down gets the same
    // payee and the same 5 coins.
    vragen.betalingAntwoord = SpelBetaling{QStringLiteral("school"), ontvanger, 5 * spelCoin};
    vragen.ja = {true};
    EXPECT_EQ(voer(schatkist), QStringLiteral("Payment proposed: it waits its window."));
    // The sheet, the payment form and the confirmation follow each other; the form is the ask
    // before the last.
    EXPECT_EQ(vragen.gevraagd[vragen.gevraagd.size() - 2].titel, QStringLiteral("NEW PAYMENT"));
    EXPECT_EQ(vragen.gevraagd[vragen.gevraagd.size() - 2].tekst, QStringLiteral("pay to"));
    EXPECT_EQ(vragen.laatste().titel, QStringLiteral("PROPOSE 5.0000 QUEN?"));
    EXPECT_EQ(vragen.laatste().tekst,
              QStringLiteral("From the treasury of Netherlands to ") + ontvanger
                  + QStringLiteral(" · \"school\".\n\nWaits 48 h (24 h if the finance minister countersigns); parliament can "
                                   "block it. Then anyone can execute it; at most 10 % of the treasury a day."));
    // Closing the sheet earlier ran no hook, so this is the only label so far.
    EXPECT_EQ(starts, std::vector<QString>{QStringLiteral("proposing")});

    // A vote for it, with the player's proof.
    vragen.bladAntwoord = SpelBladKeuze{1, true, QStringLiteral("stem")};
    vragen.ja = {true};
    EXPECT_EQ(voer(schatkist), QStringLiteral("Voted for #1."));
    EXPECT_EQ(vragen.laatste().titel, QStringLiteral("VOTE FOR #1?"));
    EXPECT_EQ(vragen.laatste().werkwoord, QStringLiteral("VOTE FOR"));
    EXPECT_TRUE(vragen.laatste().tekst.endsWith(
        QStringLiteral("\n\nFor, once, as a member of the parliament of Netherlands. It is blocked when half of parliament "
                       "voted and against beats for.")));
    // The sheet now marks the vote.
    vragen.bladAntwoord.reset();
    // Opened without a choice, purely to read the sheet again: the mark has to come from the
    // chain, not from the earlier answer.
    voer(schatkist);
    ASSERT_EQ(vragen.blad->kaarten.size(), 1U);
    EXPECT_TRUE(vragen.blad->kaarten[0].gestemd);

    // An envelope, confirmed and cancelled: nothing sent.
    vragen.bladAntwoord = SpelBladKeuze{std::nullopt, std::nullopt, QStringLiteral("envelop")};
    const int voor = verzonden();
    // Sheet and form are answered from the scripts, but ja is empty, so the confirmation is the
    // step that is cancelled.
    EXPECT_EQ(voer(schatkist), std::nullopt);
    EXPECT_EQ(vragen.laatste().titel, QStringLiteral("GRANT 5.0000 QUEN?"));
    EXPECT_EQ(vragen.laatste().werkwoord, QStringLiteral("PROPOSE"));
    EXPECT_TRUE(vragen.laatste().tekst.startsWith(QStringLiteral("An envelope for ") + ontvanger));
    EXPECT_EQ(verzonden(), voor);

    // Withdrawing one's own proposal; a choice about a proposal the sheet did not show is none.
    vragen.bladAntwoord = SpelBladKeuze{1, std::nullopt, QStringLiteral("intrekken")};
    vragen.ja = {true};
    EXPECT_EQ(voer(schatkist), QStringLiteral("#1 withdrawn."));
    EXPECT_EQ(vragen.laatste().titel, QStringLiteral("WITHDRAW #1?"));
    // 42 was on no card of the sheet. The runner drops such a choice without a sentence or a
    // confirmation, instead of building a transaction from an id the player never saw.
    vragen.bladAntwoord = SpelBladKeuze{42, std::nullopt, QStringLiteral("uitvoeren")};
    EXPECT_EQ(voer(schatkist), std::nullopt);
}

TEST_F(SpelDoePeers, ArmySuppliesOfferTheHeldResourcesAndNoteWhoseArmyGrows)
{
    DoeVraag leger = doe("leger");
    leger.land = QStringLiteral("NL");
    // Index 7 is Uranium, which an army does not take. Holding it alone therefore counts as having
    // nothing to burn.
    mint5(player(), 7, 5);   // Uranium only
    EXPECT_EQ(voer(leger), QStringLiteral("Nothing in your wallet to burn — claim first."));
    mint5(player(), 0, 10);
    // Belgium is the player's country in the economy: the Netherlands' army is not theirs.
    await(book5->bouw(0, player(), kindFarm, stad5(QStringLiteral("e1")), signer(), {}, QStringLiteral("op1")));
    // Three units of index 0, Water. The answer stays set and serves the movement below too.
    vragen.leveringAntwoord = SpelLevering{3, 0};
    vragen.ja = {true};
    EXPECT_EQ(voer(leger), QStringLiteral("3 Water burned for the army of Netherlands."));
    // The first request was refused before a dialog, so index 0 is the ask of this one.
    EXPECT_EQ(vragen.gevraagd[0].titel, QStringLiteral("the army of Netherlands"));
    // Eight names: Uranium is left out although the player holds some, so an index in this list is
    // not the resource's own index from Uranium onwards.
    EXPECT_EQ(vragen.gevraagd[0].tekst, QStringLiteral("Water,Food,Electricity,Gas,Oil,Iron,Coal,Steel"));
    EXPECT_EQ(vragen.laatste().titel, QStringLiteral("BURN 3 WATER?"));
    // The country note appears because the first facility fixed Belgium as the player's country
    // and the supplies go to the Netherlands.
    EXPECT_EQ(vragen.laatste().tekst,
              QStringLiteral("For the army of Netherlands. Burned for good: an army cannot be cashed out. The game counts it as "
                             "strength once it reads the army depot (its own weight per resource: Steel weighs most).\n\n"
                             "Netherlands is not your country: its army grows, not yours.\n\nTwo signatures at most: approve "
                             "exactly 3, then burn."));

    // A movement: its short id, never the country note.
    DoeVraag beweging = doe("leger");
    // 62 zeros and 7a make the 64 digits of a 32-byte id; its short form is 0x0000…007a.
    beweging.beweging = QStringLiteral("0x") + QString(62, u'0') + QStringLiteral("7a");
    vragen.ja = {true};
    // Another 3 of the 7 Water that are left. The sentence speaks of the movement in general, as
    // the app has no name for the id.
    EXPECT_EQ(voer(beweging), QStringLiteral("3 Water burned for your movement's army."));
    // The signatures follow directly after the remark on the target, so no other paragraph stands
    // between them.
    EXPECT_TRUE(vragen.laatste().tekst.contains(
        QStringLiteral("This app cannot see which movement the target 0x0000…007a is: the game gave it to the page because you "
                       "are a member.\n\nTwo signatures")));
    EXPECT_FALSE(vragen.laatste().tekst.contains(QStringLiteral("is not your country")));
}

} // namespace

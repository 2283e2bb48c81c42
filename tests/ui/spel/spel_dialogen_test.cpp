// The games' dialogs without a chain: the NEXT checks of the units, sell, payment and supply
// dialogs by tables, the treasury sheet's choices, the city picker, the host's one dialog at a
// time and its answer when it goes, and each dialog drawn (screenshots).

#include "../widgets/qml_scene.h"

#include "spel_dialogen.h"

#include "base/async.h"
#include "crypto/evm_address.h"
#include "crypto/hex.h"
#include "crypto/qm_address.h"
#include "crypto/units.h"
#include "wait.h"

#include <QQmlContext>
#include <QTest>

namespace qm {
namespace {

using test::QmlScene;

const BigInt munt("1000000000000000000");

// Fills in just the holdings and leaves the other members at their defaults. The position in the
// list is the resource number, so {0, 0, 10, 0, 3, 0} means 10 of resource 2 (Electricity) and 3
// of resource 4 (Oil).
SpelStand standMet(std::vector<BigInt> bezit)
{
    SpelStand s;
    s.bezit = std::move(bezit);
    return s;
}

TEST(SpelDialogen, UnitsTakeAWholeNumberFromOneToMax)
{
    // The limit is 10 and is itself allowed: "0xa" is read as hexadecimal 10 and passes, while
    // "11" is one too many. Spaces around the number are dropped, and "2.5" is refused instead of
    // being cut to 2.
    const struct {
        const char *tekst;
        const char *fout;
        // Empty for a row the dialog must refuse; otherwise the number it must hand over. The loop
        // also uses it to decide whether the dialog should have finished.
        std::optional<int> n;
    } cases[] = {{" 7 ", "", 7},
                 {"0", "a whole number above zero", std::nullopt},
                 {"-3", "a whole number above zero", std::nullopt},
                 {"2.5", "a whole number above zero", std::nullopt},
                 {"", "a whole number above zero", std::nullopt},
                 {"ten", "a whole number above zero", std::nullopt},
                 {"11", "at most 10", std::nullopt},
                 {"0xa", "", 10}};
    for (const auto &c : cases) {
        // A fresh dialog per row, so an error line or answer left by one row cannot make the next
        // one pass.
        SpelEenhedenVraag v(QStringLiteral("STAKE FOOD"), QStringLiteral("you have 10"), 10);
        bool klaar = false;
        // Without a receiver object the lambda runs inside the emit itself, so the flag is already
        // set when volgende() returns and no event loop is needed before the checks.
        QObject::connect(&v, &SpelVraagModel::klaar, [&](bool ja) { klaar = ja; });
        v.setTekst(QString::fromLatin1(c.tekst));
        v.volgende();
        EXPECT_EQ(v.fout(), QString::fromLatin1(c.fout)) << c.tekst;
        EXPECT_EQ(klaar, c.n.has_value()) << c.tekst;
        if (c.n)
            EXPECT_EQ(*v.uitkomst(), BigInt(*c.n)) << c.tekst;
    }
    SpelEenhedenVraag v(QStringLiteral("T"), QStringLiteral("you have 10"), 10);
    EXPECT_EQ(v.hint(), QStringLiteral("units · you have 10"));
    EXPECT_EQ(v.alles(), QStringLiteral("ALL (10)"));
    // Puts the maximum into the text field, as if it had been typed. The dialog does not finish by
    // this, so the user still has to press NEXT.
    v.vulAlles();
    EXPECT_EQ(v.tekst(), QStringLiteral("10"));
}

TEST(SpelDialogen, TheTwoSellDialogs)
{
    // The world page's: resources the wallet lacks cannot be chosen; it starts on the first held.
    SpelVerkoopVraag wereld(standMet({0, 0, 10, 0, 3, 0}), SpelVerkoopSoort::wereld);
    EXPECT_EQ(wereld.gekozen(), 2);
    // A copy taken before any choice is made: the checks on it describe the opening state,
    // whatever the kies() calls below change.
    const QVariantList chips = wereld.chips();
    EXPECT_EQ(chips[0].toMap()[QStringLiteral("tekst")].toString(), QStringLiteral("Water · 0"));
    EXPECT_FALSE(chips[0].toMap()[QStringLiteral("aan")].toBool());
    EXPECT_TRUE(chips[2].toMap()[QStringLiteral("gekozen")].toBool());
    // Water has 0 units, so this choice is ignored without an error and the selection stays at 2.
    wereld.kies(0);
    EXPECT_EQ(wereld.gekozen(), 2);
    wereld.kies(4);
    EXPECT_EQ(wereld.eenhedenHint(), QStringLiteral("units of Oil, whole"));
    EXPECT_EQ(wereld.prijsHint(), QStringLiteral("price in QUEN for the whole lot"));
    EXPECT_EQ(wereld.noot(), QStringLiteral("10 % tax on the price: half to the treasury, half burned."));
    // The note follows the price field at once, without NEXT: from 1 QUEN the 10 % tax takes 0.1,
    // which leaves 0.9000 for the seller.
    wereld.setPrijs(QStringLiteral("1"));
    EXPECT_EQ(wereld.noot(), QStringLiteral("A buyer pays 1.0000 QUEN; you receive 0.9000."));

    // The market tab's: Water at first, every chip can be chosen.
    SpelVerkoopVraag markt(standMet({0, 0, 10, 0, 3, 0}), SpelVerkoopSoort::markt);
    EXPECT_EQ(markt.gekozen(), 0);
    markt.kies(1);
    EXPECT_EQ(markt.gekozen(), 1);
    EXPECT_EQ(markt.noot(), QStringLiteral("The market holds the units until someone buys the whole lot, or you cancel. 10 % tax "
                                           "on the price: half to the treasury, half burned."));
    markt.setPrijs(QStringLiteral("1"));
    EXPECT_EQ(markt.noot(), QStringLiteral("A buyer pays 1.0000 QUEN; you receive 0.9000 (10 % tax), to withdraw here."));
    // One wei is a valid price above zero but lies far below the four decimals shown, so both sums
    // print as 0.0000. The note must still change from its general text to the sums.
    markt.setPrijs(QStringLiteral("0.000000000000000001"));
    EXPECT_EQ(markt.noot(), QStringLiteral("A buyer pays 0.0000 QUEN; you receive 0.0000 (10 % tax), to withdraw here."));

    // A bad row has one wrong field, so the expected message does not depend on which field is
    // checked first. A comma is a decimal mark in "1,5", but "1,000" could be meant as a thousand
    // and is refused rather than read as 1. Nineteen decimals are refused too, not rounded to
    // zero.
    const struct {
        const char *eenheden;
        const char *prijs;
        const char *fout;
    } cases[] = {{"2.5", "1", "units: a whole number above zero"},
                 {"0", "1", "units: a whole number above zero"},
                 {"-3", "1", "units: a whole number above zero"},
                 {"", "1", "units: a whole number above zero"},
                 {"11", "1", "you have 10 Electricity"},
                 {"10", "", "price: an amount above zero"},
                 {"10", "0", "price: an amount above zero"},
                 {"10", "abc", "price: an amount above zero"},
                 {"10", "1,000", "price: amounts take no thousands separator (1000, not 1,000); the decimals come after a point or a comma (12.5 or 12,5)"},
                 {"10", "0.0000000000000000001", "price: QUEN has at most 18 decimals"},
                 {"10", "1,5", ""}};
    for (const auto &c : cases) {
        for (const SpelVerkoopSoort soort : {SpelVerkoopSoort::wereld, SpelVerkoopSoort::markt}) {
            SpelVerkoopVraag v(standMet({0, 0, 10, 0, 3, 0}), soort);
            // Needed for the market kind, which opens on Water with 0 units: there "10" would run
            // into the stock limit instead of reaching the price checks. For the world kind it
            // repeats the choice the dialog already made.
            v.kies(2);
            v.setEenheden(QString::fromLatin1(c.eenheden));
            v.setPrijs(QString::fromLatin1(c.prijs));
            v.volgende();
            EXPECT_EQ(v.fout(), QString::fromLatin1(c.fout)) << c.eenheden << " " << c.prijs;
        }
    }
    // No kies() here on purpose: the resource in the answer has to be the one chosen at the start,
    // Electricity.
    SpelVerkoopVraag v(standMet({0, 0, 10, 0, 3, 0}), SpelVerkoopSoort::wereld);
    v.setEenheden(QStringLiteral(" 10 "));
    v.setPrijs(QStringLiteral("1,5"));
    v.volgende();
    // One star reaches the optional answer and the arrow after it the values inside. The assert
    // ends the test when there is no answer, before the lines below would read from an empty
    // optional.
    ASSERT_TRUE(*v.uitkomst());
    EXPECT_EQ((*v.uitkomst())->hoeveel, 10);
    // The typed "1,5" must arrive as exact wei: 10^18 * 3 / 2 = 1500000000000000000.
    EXPECT_EQ((*v.uitkomst())->prijs, munt * 3 / 2);
    EXPECT_EQ((*v.uitkomst())->r, 2);
}

TEST(SpelDialogen, APaymentTakesOnlyAPlainAddressOnEvmd)
{
    // Written with the capitals its checksum asks for, so it passes the check on mixed case. The
    // answer is expected in lower case whatever the spelling typed.
    const QString payee = QStringLiteral("0x00000000000000000000000000000000000000AA");
    // Holds no letters, so the checksum cannot refuse it; it needs the rule of its own that the
    // table tests.
    const QString zero = QStringLiteral("0x0000000000000000000000000000000000000000");
    // Refused rows come first, grouped by field: address, amount, memo. In each of them the other
    // fields are good, so the message shows which check fired. The last row passes, with a comma
    // as decimal mark and spaces around the memo.
    const struct {
        QString adres;
        const char *bedrag;
        // Limited in bytes, since the hint promises 32 bytes and not 32 characters. The long memo
        // in the table is 46 bytes of plain ASCII.
        const char *memo;
        // A QString because several messages are built from the refusal functions themselves,
        // which keeps their wording in one place. Empty means the row is accepted; Qt compares a
        // null and an empty string as equal, so QString() matches an empty error line.
        QString fout;
    } cases[] = {
        {QStringLiteral("not an address"), "1", "", QStringLiteral("address: on evmd give the 0x address")},
        {QStringLiteral(""), "1", "", QStringLiteral("address: on evmd give the 0x address")},
        {QStringLiteral("0xzz000000000000000000000000000000000000aa"), "1", "",
         QStringLiteral("address: on evmd give the 0x address")},
        {QStringLiteral("0x1234"), "1", "", QStringLiteral("address: on evmd give the 0x address")},
        // The display form of the same bytes names an own-chain account: refused on evmd.
        {toDisplayAddress(payee), "1", "", QStringLiteral("address: ") + ownChainFormRefusal()},
        {toDisplayAddress(zero), "1", "", QStringLiteral("address: ") + ownChainFormRefusal()},
        // Capitals that are not the checksum: a character was changed.
        {QStringLiteral("0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756Cc3"), "1", "", QStringLiteral("address: ") + checksumRefusal()},
        {zero, "1", "", QStringLiteral("address: not the zero address")},
        {payee, "0", "", QStringLiteral("amount: above zero")},
        {payee, "", "", QStringLiteral("amount: above zero")},
        {payee, "x", "", QStringLiteral("amount: above zero")},
        {payee, "1,000", "", QStringLiteral("amount: ") + groupingRefusal()},
        {payee, "0.0000000000000000001", "", QStringLiteral("amount: QUEN has at most 18 decimals")},
        {payee, "2", "", QStringLiteral("at most 1.5000 QUEN")},
        {payee, "1", "this memo is much longer than thirty-two bytes", QStringLiteral("the memo is longer than 32 bytes")},
        {payee, "1,5", "  school  ", QString()},
    };
    for (const auto &c : cases) {
        // The cap is 1.5 QUEN and is inclusive: "2" is refused with "at most 1.5000 QUEN", while
        // "1,5" in the last row is exactly the cap and goes through.
        SpelBetalingVraag v(QStringLiteral("SPEND YOUR ENVELOPE"), QStringLiteral("pay to"), munt * 3 / 2);
        v.setAdres(c.adres);
        v.setBedrag(QString::fromLatin1(c.bedrag));
        v.setMemo(QString::fromLatin1(c.memo));
        v.volgende();
        EXPECT_EQ(v.fout(), c.fout) << c.adres.toStdString() << " " << c.bedrag;
        if (c.fout.isEmpty()) {
            ASSERT_TRUE(*v.uitkomst());
            EXPECT_EQ((*v.uitkomst())->naar, payee.toLower());
            EXPECT_EQ((*v.uitkomst())->wei, munt * 3 / 2);
            EXPECT_EQ((*v.uitkomst())->memo, QStringLiteral("school"));
        }
    }
    // Without a cap the amount hint is the bare "QUEN" and names no maximum. With a cap, as in the
    // dialog after this one, the maximum is added to the hint with four decimals.
    SpelBetalingVraag open(QStringLiteral("NEW PAYMENT"), QStringLiteral("pay to"), std::nullopt);
    EXPECT_EQ(open.adresHint(), QStringLiteral("pay to · 0x…"));
    EXPECT_EQ(open.bedragHint(), QStringLiteral("QUEN"));
    EXPECT_EQ(open.memoHint(), QStringLiteral("memo, optional · public, 32 bytes"));
    SpelBetalingVraag max(QStringLiteral("T"), QStringLiteral("holder"), munt);
    EXPECT_EQ(max.bedragHint(), QStringLiteral("QUEN · at most 1.0000"));
}

TEST(SpelDialogen, ASupplyOffersTheHeldResourcesOfTheList)
{
    const QStringList namen{QStringLiteral("Water"), QStringLiteral("Food"), QStringLiteral("Electricity"), QStringLiteral("Gas"),
                            QStringLiteral("Oil"),   QStringLiteral("Iron"), QStringLiteral("Coal"),        QStringLiteral("Uranium"),
                            QStringLiteral("Steel")};
    // Resource numbers on offer, without 7 (Uranium). From there on a chip's position and its
    // resource number differ: the chip at position 7 is resource 8, Steel.
    const std::vector<int> aangeboden{0, 1, 2, 3, 4, 5, 6, 8};
    // The holdings are indexed by resource number: 4 Gas, 9 Uranium and 2 Steel. The Uranium gets
    // no chip although it is held, and Gas is the first offered resource with units, so the dialog
    // opens on it.
    SpelLeveringVraag v(namen, {0, 0, 0, 4, 0, 0, 0, 9, 2}, aangeboden, QStringLiteral("the army of Netherlands"));
    EXPECT_EQ(v.titel(), QStringLiteral("SUPPLY THE ARMY"));
    EXPECT_EQ(v.regel(), QStringLiteral("Burn resources for the army of Netherlands."));
    EXPECT_EQ(v.chips().size(), 8);
    EXPECT_EQ(v.chips()[7].toMap()[QStringLiteral("tekst")].toString(), QStringLiteral("Steel · 2"));
    EXPECT_EQ(v.hint(), QStringLiteral("units of Gas, whole"));
    EXPECT_EQ(v.alles(), QStringLiteral("ALL (4)"));
    v.kies(0);   // no Water: stays on Gas
    EXPECT_EQ(v.hint(), QStringLiteral("units of Gas, whole"));
    v.setTekst(QStringLiteral("3"));
    // The 3 typed was fine for the 4 Gas but is too many for 2 Steel. It is kept as typed, and
    // NEXT then checks it against the resource chosen at that moment.
    v.kies(7);   // the field and the error line stay as they are
    EXPECT_EQ(v.tekst(), QStringLiteral("3"));
    v.volgende();
    EXPECT_EQ(v.fout(), QStringLiteral("you have 2 Steel"));
    // Fills in the stock of the chip chosen now, 2 Steel, and not the 4 of the resource the dialog
    // opened with.
    v.vulAlles();
    EXPECT_EQ(v.tekst(), QStringLiteral("2"));
    for (const char *slecht : {"0", "-1", "1.5", ""}) {
        v.setTekst(QString::fromLatin1(slecht));
        v.volgende();
        EXPECT_EQ(v.fout(), QStringLiteral("a whole number above zero")) << slecht;
    }
    v.setTekst(QStringLiteral("2"));
    v.volgende();
    ASSERT_TRUE(*v.uitkomst());
    EXPECT_EQ((*v.uitkomst())->hoeveel, 2);
    // The answer carries the resource number 8, not chip position 7; a caller that mixed the two
    // up would burn Uranium.
    EXPECT_EQ((*v.uitkomst())->r, 8);
    // Nothing held: the first offered is chosen, and cannot take units.
    SpelLeveringVraag leeg(namen, std::vector<BigInt>(9, 0), aangeboden, QStringLiteral("x"));
    EXPECT_EQ(leeg.hint(), QStringLiteral("units of Water, whole"));
}

// Builds a small treasury sheet: a single open card, proposal 4, with the buttons FOR and AGAINST,
// and one button of the sheet itself. The frozen flag is the one thing that varies, so a
// difference between two of these sheets comes from it.
SchatkistBlad blad(bool bevroren)
{
    SchatkistBlad b;
    b.titel = QStringLiteral("TREASURY · NETHERLANDS");
    b.bevroren = bevroren;
    SchatkistBlad::Kaart k;
    k.id = 4;
    k.open = true;
    // The last part of a button is the choice the sheet closes with: proposal, for or against, and
    // the kind of action. NEW PAYMENT belongs to no proposal, so its first two values stay empty.
    k.knoppen.push_back({QStringLiteral("FOR"), QStringLiteral("groen"), {4, true, QStringLiteral("stem")}});
    k.knoppen.push_back({QStringLiteral("AGAINST"), QStringLiteral("rood"), {4, false, QStringLiteral("stem")}});
    b.kaarten.push_back(k);
    b.knoppen.push_back({QStringLiteral("NEW PAYMENT"), QStringLiteral("groen"), {std::nullopt, std::nullopt, QStringLiteral("betaal")}});
    return b;
}

TEST(SpelDialogen, TheSheetClosesWithTheButtonsChoiceUnlessFrozen)
{
    SpelBladVraag v(blad(false));
    // Card first, then the button on it: card 0, button 1 is AGAINST, hence proposal 4 with voor
    // false.
    v.kies(0, 1);
    ASSERT_TRUE(*v.uitkomst());
    EXPECT_EQ((*v.uitkomst())->id, 4);
    // voor is an optional, and an empty optional does not equal false. The check therefore tells a
    // vote against from a choice that carries no vote.
    EXPECT_EQ((*v.uitkomst())->voor, false);
    EXPECT_EQ((*v.uitkomst())->wat, QStringLiteral("stem"));
    SpelBladVraag eigen(blad(false));
    // Card -1 stands for the sheet's own row of buttons.
    eigen.kies(-1, 0);
    EXPECT_EQ((*eigen.uitkomst())->wat, QStringLiteral("betaal"));
    EXPECT_EQ((*eigen.uitkomst())->id, std::nullopt);
    // Out of range and frozen: nothing.
    SpelBladVraag fout(blad(false));
    // There is one card, with two buttons, so card 3 and button 5 do not exist. Both calls must be
    // ignored without ending the dialog or reading past a list.
    fout.kies(3, 0);
    fout.kies(0, 5);
    EXPECT_FALSE(*fout.uitkomst());
    SpelBladVraag dicht(blad(true));
    bool klaar = false;
    // Ignores the signal's argument, so any ending sets the flag, a cancel included. That is what
    // shows the frozen sheet staying open for both kinds of button while it can still be
    // cancelled.
    QObject::connect(&dicht, &SpelVraagModel::klaar, [&](bool) { klaar = true; });
    dicht.kies(0, 0);
    dicht.kies(-1, 0);
    EXPECT_FALSE(klaar);
    dicht.annuleer();
    EXPECT_TRUE(klaar);
}

std::shared_ptr<const StedenBoom> veleSteden()
{
    std::vector<SpelStad> steden;
    const QStringList landen = SpelKeten::landen();
    // Deals 300 cities over the first five countries in turn, 60 to each, which is more than the
    // picker shows at once. The ids are padded to four digits: c0001 up to c0300.
    for (int i = 1; i <= 300; ++i)
        steden.push_back({QStringLiteral("c%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("Stad %1").arg(i), landen[i % 5]});
    steden.push_back({QStringLiteral("c0301"), QStringLiteral("Liège"), QStringLiteral("BE")});
    steden.push_back({QStringLiteral("c0302"), QStringLiteral("Oud-Liege"), QStringLiteral("BE")});
    return std::make_shared<const StedenBoom>(StedenBoom::bouw(steden));
}

TEST(SpelDialogen, ThePickerWaitsForTheFirstCountryThenSearches)
{
    SpelStadVraag eerst(QStringLiteral("YOUR COUNTRY, THEN YOUR FIRST CITY"), true, veleSteden());
    EXPECT_TRUE(eerst.wachtOpLand());
    EXPECT_TRUE(eerst.steden().isEmpty());
    EXPECT_EQ(eerst.hint(), QStringLiteral("search a city"));
    eerst.kiesLand(QStringLiteral("BE"));
    EXPECT_FALSE(eerst.wachtOpLand());
    EXPECT_EQ(eerst.hint(), QStringLiteral("search a city in Belgium"));
    // Belgium has its 60 numbered cities and the two added ones, yet 40 come back: the list is cut
    // at 40. The picker without a country, further down, has 302 to choose from and ends at 40 as
    // well.
    ASSERT_EQ(eerst.gevonden().size(), 40U);
    for (const SpelStad &s : eerst.gevonden())
        EXPECT_EQ(s.land, QStringLiteral("BE"));
    // Tapping the chosen country again keeps it: it is for good.
    eerst.kiesLand(QStringLiteral("BE"));
    EXPECT_FALSE(eerst.wachtOpLand());
    // Typed without capital or accent, it must still find "Liège": the search ignores both.
    eerst.setZoek(QStringLiteral("liege"));
    ASSERT_EQ(eerst.gevonden().size(), 2U);
    EXPECT_EQ(eerst.gevonden()[0].naam, QStringLiteral("Liège"));   // starts with it, before one that contains it
    // An unknown country code changes nothing, so Belgium stays chosen.
    eerst.kiesLand(QStringLiteral("XX"));
    EXPECT_EQ(eerst.hint(), QStringLiteral("search a city in Belgium"));
    // Counts in the list as found by the search, so 1 is the second match and not the second city
    // of the country.
    eerst.kies(1);
    ASSERT_TRUE(*eerst.uitkomst());
    EXPECT_EQ((*eerst.uitkomst())->naam, QStringLiteral("Oud-Liege"));

    // With false no country has to be chosen first, and the country is just a filter: a second tap
    // on the same one takes it away, where the first-city picker keeps it.
    SpelStadVraag bouw(QStringLiteral("BUILD A COMPANY IN…"), false, veleSteden());
    EXPECT_FALSE(bouw.wachtOpLand());
    EXPECT_EQ(bouw.gevonden().size(), 40U);
    bouw.kiesLand(QStringLiteral("NL"));
    bouw.kiesLand(QStringLiteral("NL"));   // cleared: all countries again
    EXPECT_EQ(bouw.hint(), QStringLiteral("search a city"));
    bouw.setZoek(QStringLiteral("stad 29"));
    EXPECT_EQ(bouw.gevonden().size(), 11U);   // 29, 290..299
}

TEST(SpelDialogen, TheHostShowsOneDialogAtATimeAndAnswersNoneWhenItGoes)
{
    auto host = std::make_unique<SpelDialogen>();
    // Three states: empty while the question still waits, then true or false. With a plain bool,
    // "not answered yet" and "no" would look the same.
    std::optional<bool> eerste;
    std::optional<bool> tweede;
    // The host and the result come in as parameters and not as captures: a coroutine copies its
    // parameters into its own frame, but captures stay in the lambda object.
    const auto vraag = [](SpelDialogen *h, std::optional<bool> *uit) -> QCoro::Task<> {
        QCoro::Task<bool> t = h->bevestig(QStringLiteral("A?"), QStringLiteral("a"), QStringLiteral("YES"));
        *uit = co_await std::move(t);
    };
    // Runs up to the point where it waits for the answer. The checks below count on that: the
    // dialog is open when this returns, with no turn of the event loop.
    startDetached(vraag(host.get(), &eerste));
    EXPECT_EQ(host->soort(), QStringLiteral("bevestig"));
    auto *model = qobject_cast<SpelBevestigVraag *>(host->vraag());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->titel(), QStringLiteral("A?"));
    // A second ask while one is open: no, at once; the first stays open.
    startDetached(vraag(host.get(), &tweede));
    EXPECT_EQ(tweede, false);
    EXPECT_EQ(host->vraag(), model);
    // Answering resumes the waiting coroutine on the spot, so the result is in and the host free
    // again by the next line.
    model->bevestig();
    EXPECT_EQ(eerste, true);
    EXPECT_FALSE(host->open());

    // Closed from outside: none.
    eerste.reset();
    startDetached(vraag(host.get(), &eerste));
    host->gesloten();
    EXPECT_EQ(eerste, false);

    // The host goes while a dialog is open: the waiting step hears none.
    std::optional<std::optional<BigInt>> eenheden;
    // The result is an optional inside an optional: the outer one is empty while the question
    // waits, the inner one is empty when the answer is "none". The checks before and after the
    // host goes tell these apart.
    const auto vraagEenheden = [](SpelDialogen *h, std::optional<std::optional<BigInt>> *uit) -> QCoro::Task<> {
        QCoro::Task<std::optional<BigInt>> t = h->eenheden(QStringLiteral("T"), QStringLiteral("n"), 5);
        *uit = co_await std::move(t);
    };
    startDetached(vraagEenheden(host.get(), &eenheden));
    EXPECT_FALSE(eenheden.has_value());
    // Destroying the host has to wake the waiting coroutine. After that its host pointer is
    // dangling, so it may touch nothing but the result, a local that outlives it.
    host.reset();
    ASSERT_TRUE(eenheden.has_value());
    EXPECT_EQ(*eenheden, std::nullopt);
}

// Each dialog as it is drawn.
class SpelDialoogScherm : public ::testing::Test {
protected:
    SpelDialoogScherm()
    {
        // Must come before the load, because the QML there binds to testHost by name.
        scene.engine().rootContext()->setContextProperty(QStringLiteral("testHost"), &host);
        EXPECT_TRUE(scene.load("SpelDialoog { host: testHost }"));
    }
    // Answers a dialog that a failed assert left open, while host and scene both still exist.
    ~SpelDialoogScherm() override
    {
        if (host.open())
            host.gesloten();
    }
    // Opens a dialog, waits for its title, lets the scene come to rest and takes the picture. The
    // dialog stays open for further checks, so the caller has to close it with gesloten() before
    // the next one; the host turns down a second question while one is open.
    void toon(QCoro::Task<> vraag, const char *naam)
    {
        // The body of the dialog before goes first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        startDetached(std::move(vraag));
        WAIT_FOR(scene.shows(QStringLiteral("spelDialoogTitel")), 5000);
        scene.settle();
        scene.screenshot(QString::fromLatin1(naam));
    }

    // Declared before the scene and so destroyed after it: the QML holds a bare pointer to this
    // host until it is gone.
    SpelDialogen host;
    QmlScene scene;
};

// Waits for the answer and drops it, so that a question with any type of answer fits the one
// parameter type of toon().
template <typename T>
QCoro::Task<> laat(QCoro::Task<T> t)
{
    co_await std::move(t);
}

TEST_F(SpelDialoogScherm, EachDialog)
{
    // The bold tags in the text are there on purpose: the text item must have the plain format,
    // which shows them as typed instead of turning them into markup.
    toon(laat(host.bevestig(QStringLiteral("BURN 3 WATER?"),
                            QStringLiteral("For the army of Netherlands. Burned for good: an army cannot be cashed out.\n\n"
                                           "<b>Two</b> signatures at most: approve exactly 3, then burn."),
                            QStringLiteral("BURN"))),
         "spel_dialoog_bevestig");
    EXPECT_EQ(scene.text(QStringLiteral("spelDialoogTitel")), QStringLiteral("BURN 3 WATER?"));
    // Outside text stays text.
    EXPECT_EQ(scene.find(QStringLiteral("spelBevestigTekst"))->property("textFormat").toInt(), int(Qt::PlainText));
    host.gesloten();

    toon(laat(host.eenheden(QStringLiteral("STAKE FOOD"), QStringLiteral("you have 60 · 60 more gives the full ×2"), 60)),
         "spel_dialoog_eenheden");
    auto *eenheden = qobject_cast<SpelEenhedenVraag *>(host.vraag());
    // One above the limit of 60, to draw the dialog with its error line.
    eenheden->setTekst(QStringLiteral("61"));
    eenheden->volgende();
    scene.settle();
    EXPECT_EQ(scene.text(QStringLiteral("spelVraagFout")), QStringLiteral("at most 60"));
    scene.screenshot(QStringLiteral("spel_dialoog_eenheden_fout"));
    host.gesloten();

    toon(laat(host.verkoop(standMet({4, 0, 10, 0, 3, 0}), SpelVerkoopSoort::wereld)), "spel_dialoog_verkoop");
    host.gesloten();

    toon(laat(host.betaling(QStringLiteral("NEW PAYMENT"), QStringLiteral("pay to"), std::nullopt)), "spel_dialoog_betaling");
    auto *betaling = qobject_cast<SpelBetalingVraag *>(host.vraag());
    // The same bytes in display form, which evmd payments refuse; the long refusal is what the
    // next picture has to fit.
    betaling->setAdres(toDisplayAddress(QStringLiteral("0x00000000000000000000000000000000000000aa")));
    betaling->volgende();
    scene.settle();
    EXPECT_EQ(scene.text(QStringLiteral("spelVraagFout")), QStringLiteral("address: ") + ownChainFormRefusal());
    scene.screenshot(QStringLiteral("spel_dialoog_betaling_fout"));
    host.gesloten();

    const QStringList namen{QStringLiteral("Water"), QStringLiteral("Food"), QStringLiteral("Electricity"), QStringLiteral("Gas"),
                            QStringLiteral("Oil"),   QStringLiteral("Iron"), QStringLiteral("Coal"),        QStringLiteral("Uranium"),
                            QStringLiteral("Steel")};
    toon(laat(host.levering(namen, {5, 0, 12, 0, 0, 0, 3, 9, 2}, {0, 1, 2, 3, 4, 5, 6, 8},
                            QStringLiteral("the army of Netherlands"))),
         "spel_dialoog_levering");
    host.gesloten();

    // The treasury sheet: for the head (and minister) with proposals, for a member who may vote, frozen.
    const QString ik = QStringLiteral("0x00000000000000000000000000000000000000b1");
    // The reader of this sheet is head and minister at once, with an envelope and citizenship, so
    // the first picture is the fullest. The two sheets after it are copies with a few members
    // changed.
    SchatkistStand stand;
    stand.speler = ik;
    stand.land.code = QStringLiteral("NL");
    stand.land.hoofdAdres = ik;
    stand.land.ministerAdres = ik;
    stand.land.regime = 1;
    stand.land.parlement = 3;
    stand.saldo = munt * 100;
    stand.capRest = munt * 10;
    stand.envelop = munt * 2;
    stand.burger = true;
    stand.nu = 1000000;
    // Counts down so that proposal 3 becomes card 0, which the item names ending in 0 below rely
    // on. Number 3 is an open payment with one vote and an eta 7200 past nu, 2 is an open envelope
    // from another member, and 1 is already carried out.
    for (int i = 3; i >= 1; --i) {
        PolitiekVoorstel p;
        p.id = i;
        p.indiener = i == 2 ? QStringLiteral("0x00000000000000000000000000000000000000c3") : ik;
        p.ontvanger = QStringLiteral("0x00000000000000000000000000000000000000aa");
        p.bedrag = munt * i;
        p.memo = PolitiekKeten::memo(i == 3 ? QStringLiteral("school <b>roof</b>") : QString());
        p.soort = i == 2 ? VoorstelSoort::envelop : VoorstelSoort::betaling;
        p.status = i == 1 ? VoorstelStatus::uitgevoerd : VoorstelStatus::open;
        p.regime = 1;
        p.eta = i == 3 ? 1000000 + 7200 : 1000000;
        p.parlement = 3;
        p.voor = i == 3 ? 1 : 0;
        // The root is the leaf of this one reader, with nothing hashed on top: the form a tree
        // with a single member takes.
        p.wortel = QStringLiteral("0x") + bytesToHex(ByteView(PolitiekKeten::blad(ik)));
        stand.voorstellen.push_back(p);
    }
    toon(laat(host.schatkistBlad(SpelDoe::_schatkistBlad(stand, {}))), "spel_dialoog_blad_hoofd");
    EXPECT_EQ(scene.text(QStringLiteral("spelBladZin0")).endsWith(QStringLiteral(" · \"school <b>roof</b>\"")), true);
    host.gesloten();
    // Takes away both offices and the envelope but leaves the citizenship and the voting root, so
    // the first card must still have a button.
    SchatkistStand lid = stand;
    lid.land.hoofdAdres = QStringLiteral("0x00000000000000000000000000000000000000c3");
    lid.land.ministerAdres = QStringLiteral("0x0000000000000000000000000000000000000000");
    lid.envelop = 0;
    toon(laat(host.schatkistBlad(SpelDoe::_schatkistBlad(lid, {}))), "spel_dialoog_blad_lid");
    EXPECT_TRUE(scene.shows(QStringLiteral("spelBladKnop0_0")));
    host.gesloten();
    // Differs from the first sheet by the flag alone. The sheet's own button is still found in the
    // scene, but disabled.
    SchatkistStand dicht = stand;
    dicht.bevroren = true;
    toon(laat(host.schatkistBlad(SpelDoe::_schatkistBlad(dicht, {}))), "spel_dialoog_blad_bevroren");
    EXPECT_FALSE(scene.find(QStringLiteral("spelBladActie0"))->property("enabled").toBool());
    host.gesloten();

    toon(laat(host.bedrag(QStringLiteral("DELEGATE QUEN"), QStringLiteral("amount in QUEN, e.g. 100"))), "spel_dialoog_bedrag");
    host.gesloten();

    toon(laat(host.kiesStad(QStringLiteral("YOUR COUNTRY, THEN YOUR FIRST CITY"), true, veleSteden())),
         "spel_dialoog_stad_wacht");
    EXPECT_TRUE(scene.shows(QStringLiteral("spelStadWacht")));
    // Choosing a country on the model is enough to make the waiting text go; the picture after it
    // shows the list that takes its place.
    qobject_cast<SpelStadVraag *>(host.vraag())->kiesLand(QStringLiteral("BE"));
    scene.settle();
    EXPECT_FALSE(scene.shows(QStringLiteral("spelStadWacht")));
    scene.screenshot(QStringLiteral("spel_dialoog_stad"));
    host.gesloten();
}

} // namespace
} // namespace qm

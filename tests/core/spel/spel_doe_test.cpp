// The runner's shared routines and texts by tables: amounts, percents, resource lists, short
// addresses, typed numbers, times until, what executing a proposal does, and the treasury sheet's
// lines, cards and buttons for the states that decide them.

#include "spel/spel_doe.h"


#include "qstring_print.h"

#include <gtest/gtest.h>

using namespace qm;


namespace {

// One coin is 10^18 wei, so amounts read as multiples: munt * 3 / 2 is 1.5 coins. Multiplying
// before dividing keeps that exact in integer arithmetic.
const BigInt munt("1000000000000000000");

// Pins how figures lose digits: amounts are cut, percents are rounded, and a resource list leaves
// out what is zero.
TEST(SpelDoeTekst, AmountsPercentsAndLists)
{
    // Four decimals, cut and not rounded: 1.23456 coins gives 1.2345, where rounding would give
    // 1.2346. By the same rule 123456789 wei, far below 0.0001 coin, shows as 0.0000.
    const struct {
        BigInt wei;
        const char *tekst;
    } quen[] = {{0, "0.0000"}, {munt * 3 / 2, "1.5000"}, {123456789, "0.0000"}, {BigInt("1234560000000000000"), "1.2345"},
                {munt * 12, "12.0000"}};
    for (const auto &c : quen)
        EXPECT_EQ(SpelDoe::_qmk(c.wei), QString::fromLatin1(c.tekst)) << c.wei.str();

    // Basis points: 10000 is 100 %. Whole percents drop the decimal, as 2500 gives "25 %", but
    // 1999 is 19.99, not whole, so it rounds to "20.0 %" and keeps its zero. 15 is 0.15, which as
    // a double lies just under the half and so prints as 0.1.
    const struct {
        std::int64_t bps;
        const char *tekst;
    } pct[] = {{0, "0 %"}, {10000, "100 %"}, {250, "2.5 %"}, {1234, "12.3 %"}, {2500, "25 %"}, {3333, "33.3 %"}, {2550, "25.5 %"},
               {15, "0.1 %"}, {1999, "20.0 %"}};
    for (const auto &c : pct)
        EXPECT_EQ(SpelDoe::_pct(c.bps), QString::fromLatin1(c.tekst)) << c.bps;

    // The position decides the name: Water, Food, Electricity, Gas, Oil, Ore. Between them, this
    // list and the one with the four middle entries cover all six positions, so swapping two names
    // would fail here.
    EXPECT_EQ(SpelDoe::_lijst({3, 0, 0, 0, 0, 5}), QStringLiteral("3 Water, 5 Ore"));
    EXPECT_EQ(SpelDoe::_lijst({0, 0, 0, 0, 0, 0}), QString());
    EXPECT_EQ(SpelDoe::_lijst({0, 2, 7, 1, 4, 0}), QStringLiteral("2 Food, 7 Electricity, 1 Gas, 4 Oil"));
}

TEST(SpelDoeTekst, ShortAddressesKeepTwelveCharacters)
{
    EXPECT_EQ(SpelDoe::_kortAdres(QStringLiteral("abcdefghijkl")), QStringLiteral("abcdefghijkl"));
    // Thirteen characters is the first length that gets shortened: six from the front, the
    // ellipsis, four from the back. The ellipsis is one QChar, so the result has 6 + 1 + 4 = 11
    // characters however long the input was.
    EXPECT_EQ(SpelDoe::_kortAdres(QStringLiteral("abcdefghijklm")), QStringLiteral("abcdef…jklm"));
    const QString adres = QStringLiteral("0x1234567890abcdef1234567890abcdef12345678");
    EXPECT_EQ(SpelDoe::_kortAdres(adres), QStringLiteral("0x1234…5678"));
    EXPECT_EQ(SpelDoe::_kortAdres(adres).size(), 11);
    EXPECT_EQ(SpelDoe::_kortAdres(QString()), QString());
}

TEST(SpelDoeTekst, TypedAmountsAndWholeNumbers)
{
    // Blank input gives no value instead of zero, so a caller can tell an empty field from a typed
    // 0.
    EXPECT_EQ(SpelDoe::_wei(QString()), std::nullopt);
    EXPECT_EQ(SpelDoe::_wei(QStringLiteral("   ")), std::nullopt);
    EXPECT_EQ(SpelDoe::_wei(QStringLiteral("1.5")), munt * 3 / 2);
    // A comma is taken as the decimal sign, not as a thousands separator: "1,5" is one and a half
    // coins, not fifteen.
    EXPECT_EQ(SpelDoe::_wei(QStringLiteral("1,5")), munt * 3 / 2);
    EXPECT_EQ(SpelDoe::_wei(QStringLiteral("1.2.3")), std::nullopt);
    EXPECT_EQ(SpelDoe::_wei(QStringLiteral("abc")), std::nullopt);
    EXPECT_EQ(SpelDoe::_wei(QStringLiteral("1.x")), std::nullopt);

    // Whole numbers may have surrounding spaces, a sign, or a 0x prefix in either case, but need
    // at least one digit after the sign or prefix. Arabic-Indic digits are refused although
    // Unicode classes them as digits, so a check by QChar::isDigit alone would break this. The
    // 23-digit row does not fit in 64 bits and shows that the value is built as a BigInt.
    const struct {
        const char *tekst;
        std::optional<BigInt> getal;
    } gehelen[] = {{" 7 ", BigInt(7)},      {"0", BigInt(0)},   {"-3", BigInt(-3)},    {"+4", BigInt(4)},
                   {"0x1f", BigInt(31)},    {"0X1F", BigInt(31)}, {"2.5", std::nullopt}, {"", std::nullopt},
                   {"-", std::nullopt},     {"0x", std::nullopt}, {"1e3", std::nullopt}, {"12a", std::nullopt},
                   {"١٢", std::nullopt},    {"99999999999999999999999", BigInt("99999999999999999999999")}};
    for (const auto &c : gehelen)
        EXPECT_EQ(SpelDoe::_geheel(QString::fromUtf8(c.tekst)), c.getal) << c.tekst;
    // Length has a limit as well: 81 valid digits are refused, while the 23 digits in the table
    // pass.
    EXPECT_EQ(SpelDoe::_geheel(QString(81, u'1')), std::nullopt);
}

// Times round up, so a wait is not shown shorter than it is: 90 s becomes 2 min. The unit is
// chosen from the seconds before rounding, which is why 3599 s reads "in 60 min" and 3600 s "in 1
// h". Zero and negative values are "now".
TEST(SpelDoeTekst, TimeUntilCountsUpwards)
{
    const struct {
        std::int64_t s;
        const char *tekst;
    } cases[] = {{-5, "now"},         {0, "now"},          {1, "in 1 min"},   {59, "in 1 min"}, {60, "in 1 min"},
                 {90, "in 2 min"},    {3599, "in 60 min"}, {3600, "in 1 h"},  {3601, "in 2 h"}, {86399, "in 24 h"},
                 {86400, "in 1 d"},   {86401, "in 2 d"},   {172800, "in 2 d"}};
    for (const auto &c : cases)
        EXPECT_EQ(SpelDoe::_wanneer(c.s), QString::fromLatin1(c.tekst)) << c.s;
}

// The base case the tests vary: an open payment of 2 coins under regime 1, with a parliament of
// 10. It sets no votes, countersignature or wortel, so a test that needs one of them must fill it
// in itself.
PolitiekVoorstel voorstel(std::int64_t id)
{
    PolitiekVoorstel p;
    p.id = id;
    p.indiener = QStringLiteral("0x00000000000000000000000000000000000000b1");
    p.ontvanger = QStringLiteral("0x00000000000000000000000000000000000000aa");
    p.bedrag = munt * 2;
    p.memo = PolitiekKeten::memo(QString());
    p.soort = VoorstelSoort::betaling;
    p.status = VoorstelStatus::open;
    p.regime = 1;
    p.eta = 1000000;
    p.parlement = 10;
    return p;
}

TEST(SpelDoeTekst, WhatExecutingAProposalDoes)
{
    // An evmd account in its own chain's form, as its checksummed 0x address (never qmk1).
    const QString betaal = QStringLiteral("Pays 2.0000 QUEN to 0x00000000000000000000000000000000000000AA")
        + QStringLiteral(" — if the proposer still heads the country under the same regime and today's 10 % cap allows. "
                         "Otherwise it closes as failed, or waits for tomorrow's cap.");
    PolitiekVoorstel p = voorstel(1);
    // 604800 s is seven days. The limit is inclusive: at exactly seven days past eta the payment
    // still goes through, and one second later executing closes the proposal as failed.
    EXPECT_EQ(SpelDoe::_uitkomst(p, p.eta + 604800), betaal);
    EXPECT_EQ(SpelDoe::_uitkomst(p, p.eta + 604801),
              QStringLiteral("More than 7 days past its time: executing closes it as failed. Nothing is paid."));
    p.voor = 3;
    p.tegen = 2;
    EXPECT_EQ(SpelDoe::_uitkomst(p, p.eta), betaal);
    // Five of ten seats have voted, which is exactly half and enough for the vote to count. With 3
    // against 2, parliament blocks the payment.
    p.voor = 2;
    p.tegen = 3;
    EXPECT_EQ(SpelDoe::_uitkomst(p, p.eta),
              QStringLiteral("Parliament voted it down: executing closes it as blocked. Nothing is paid."));
    // Against beats for, but fewer than half voted.
    p.voor = 0;
    p.tegen = 4;
    EXPECT_EQ(SpelDoe::_uitkomst(p, p.eta), betaal);
    // Without votes parliament no longer matters, so the texts below depend on the kind of
    // proposal alone.
    p.tegen = 0;
    p.soort = VoorstelSoort::envelop;
    EXPECT_EQ(SpelDoe::_uitkomst(p, p.eta), QStringLiteral("Grants the envelope, if the proposer still heads the country."));
    p.soort = VoorstelSoort::envelopBetaling;
    EXPECT_TRUE(SpelDoe::_uitkomst(p, p.eta).contains(QStringLiteral(" — if the envelope still holds it and")));
}

// Addresses in this sentence are cut less than by _kortAdres: nine characters in front and five
// behind, taken from the checksummed form, hence the capital AA. The memo follows in quotes, and
// an empty memo leaves out the whole last part.
TEST(SpelDoeTekst, AProposalInOneLine)
{
    PolitiekVoorstel p = voorstel(7);
    p.memo = PolitiekKeten::memo(QStringLiteral("school"));
    EXPECT_EQ(SpelDoe::_voorstelZin(p), QStringLiteral("#7 · Pay 2.0000 QUEN to 0x0000000…000AA · \"school\""));
    p.memo = PolitiekKeten::memo(QString());
    p.soort = VoorstelSoort::envelop;
    EXPECT_EQ(SpelDoe::_voorstelZin(p), QStringLiteral("#7 · Envelope of 2.0000 QUEN for 0x0000000…000AA"));
    p.soort = VoorstelSoort::envelopBetaling;
    EXPECT_EQ(SpelDoe::_voorstelZin(p), QStringLiteral("#7 · Envelope payment of 2.0000 QUEN to 0x0000000…000AA"));
    // A memo's bytes are shown as text, whatever they are.
    p.memo = PolitiekKeten::memo(QStringLiteral("<b>x</b>"));
    EXPECT_TRUE(SpelDoe::_voorstelZin(p).endsWith(QStringLiteral(" · \"<b>x</b>\"")));
}

// The same address as indiener in voorstel(), which is what makes those proposals "by you" and
// gives them a WITHDRAW button. Changing one without the other breaks the card tests.
const QString ik = QStringLiteral("0x00000000000000000000000000000000000000b1");
// The zero address stands for an empty seat: the sheet then prints "none on chain yet" for the
// head and "none" for finance.
const QString nul = QStringLiteral("0x0000000000000000000000000000000000000000");

// The matching base sheet: the player is head and citizen, someone else holds finance, and there
// is no envelope and no proposal.
SchatkistStand stand()
{
    SchatkistStand s;
    s.speler = ik;
    s.land.code = QStringLiteral("NL");
    s.land.hoofdAdres = ik;
    s.land.ministerAdres = QStringLiteral("0x00000000000000000000000000000000000000c2");
    s.land.regime = 1;
    s.land.parlement = 10;
    s.saldo = munt * 100;
    s.capRest = munt * 10;
    s.burger = true;
    // 7200 s before the eta that voorstel() sets, so its cards read "its time in 2 h". The two
    // numbers have to move together.
    s.nu = 1000000 - 7200;
    return s;
}

// Reduces a row of buttons to its texts, so one comparison checks which buttons are there, how
// many, and in what order.
QStringList knoppen(const std::vector<SchatkistBlad::Knop> &rij)
{
    QStringList out;
    for (const SchatkistBlad::Knop &k : rij)
        out << k.tekst;
    return out;
}

TEST(SpelDoeBlad, LinesOfTheSheet)
{
    SchatkistStand s = stand();
    SchatkistBlad b = SpelDoe::_schatkistBlad(s, {});
    EXPECT_EQ(b.titel, QStringLiteral("TREASURY · NETHERLANDS"));
    EXPECT_EQ(b.regels, (QStringList{QStringLiteral("Treasury 100.0000 QUEN · today it may still pay 10.0000"),
                                     QStringLiteral("Regime: democracy · parliament 10"),
                                     QStringLiteral("Head: you · finance: 0x0000000…000c2")}));
    // Filled in because there are no cards; the card test expects it empty once there are
    // proposals. The title writes the country's name in capitals, this line does not.
    EXPECT_EQ(b.leeg, QStringLiteral("No proposals for Netherlands among the newest 40 on chain."));
    EXPECT_EQ(knoppen(b.knoppen), (QStringList{QStringLiteral("NEW PAYMENT"), QStringLiteral("ENVELOPE")}));
    EXPECT_EQ(b.knoppen[0].kleur, QStringLiteral("groen"));
    EXPECT_EQ(b.knoppen[0].keuze.wat, QStringLiteral("betaal"));
    EXPECT_EQ(b.knoppen[1].keuze.wat, QStringLiteral("envelop"));

    // No head: the seats line, no head's buttons; an envelope, not a citizen, frozen, regime 2.
    s.land.hoofdAdres = nul;
    s.land.ministerAdres = nul;
    // The parliament is still 10 here, yet regime 2 leaves it out of the regime line.
    s.land.regime = 2;
    s.envelop = munt / 2;
    s.burger = false;
    // Freezing adds a line and sets the sheet's own flag, but does not take buttons away: SPEND
    // ENVELOPE is still listed.
    s.bevroren = true;
    b = SpelDoe::_schatkistBlad(s, {});
    EXPECT_EQ(b.regels, (QStringList{QStringLiteral("Treasury 100.0000 QUEN · today it may still pay 10.0000"),
                                     QStringLiteral("Regime: dictatorship"),
                                     QStringLiteral("Head: none on chain yet · finance: none"),
                                     QStringLiteral("Your envelope: 0.5000 QUEN"),
                                     QStringLiteral("You are not a citizen of Netherlands on chain: you can look and execute, not vote."),
                                     QStringLiteral("FROZEN by the guardian: nothing moves."),
                                     QStringLiteral("Seats reach the chain through the game server, after a public delay of 48 h for a head.")}));
    EXPECT_TRUE(b.bevroren);
    EXPECT_EQ(knoppen(b.knoppen), QStringList{QStringLiteral("SPEND ENVELOPE")});

    // Parliament is shown for regime 0 as well as 1, but not for 3. An unknown number such as 9
    // gets the text of regime 0 without the parliament.
    const struct {
        int regime;
        const char *regel;
    } regimes[] = {{0, "Regime: not attested yet · parliament 10"}, {3, "Regime: rebellion"}, {9, "Regime: not attested yet"}};
    for (const auto &c : regimes) {
        s.land.regime = c.regime;
        // The regime is the second line of the sheet. The table holds a middle dot, two bytes in
        // UTF-8, so it is read with fromUtf8; fromLatin1 would make two characters of it.
        EXPECT_EQ(SpelDoe::_schatkistBlad(s, {}).regels[1], QString::fromUtf8(c.regel));
    }
}

TEST(SpelDoeBlad, CardsAndTheirButtons)
{
    SchatkistStand s = stand();
    s.land.ministerAdres = ik;   // the player is head and finance minister
    // Thirteen proposals, newest first: only twelve cards.
    for (int i = 13; i >= 1; --i)
        s.voorstellen.push_back(voorstel(i));
    SchatkistBlad b = SpelDoe::_schatkistBlad(s, {});
    // ASSERT and not EXPECT, because front() and back() on an empty vector are undefined; a wrong
    // count ends the test here. The cut drops the oldest, so ids 13 down to 2 remain.
    ASSERT_EQ(b.kaarten.size(), 12U);
    EXPECT_EQ(b.kaarten.front().id, 13);
    EXPECT_EQ(b.kaarten.back().id, 2);
    EXPECT_TRUE(b.leeg.isEmpty());
    // Open, two hours to go, no proof: no votes; the minister countersigns.
    EXPECT_EQ(b.kaarten[0].stand, QStringLiteral("by you · 0 for · 0 against of 10 · its time in 2 h"));
    EXPECT_EQ(knoppen(b.kaarten[0].knoppen), (QStringList{QStringLiteral("COUNTERSIGN"), QStringLiteral("WITHDRAW")}));

    // The player's leaf alone opens a root of one member: FOR and AGAINST without a proof.
    s.voorstellen = {voorstel(1)};
    // In a tree with one member the root equals that member's leaf, so an empty proof is enough.
    // The root is compared as 0x-prefixed hex, the form built here.
    s.voorstellen[0].wortel = QStringLiteral("0x") + bytesToHex(ByteView(PolitiekKeten::blad(ik)));
    b = SpelDoe::_schatkistBlad(s, {});
    EXPECT_EQ(knoppen(b.kaarten[0].knoppen),
              (QStringList{QStringLiteral("FOR"), QStringLiteral("AGAINST"), QStringLiteral("COUNTERSIGN"), QStringLiteral("WITHDRAW")}));
    // FOR and AGAINST differ in keuze.voor, and keuze.id ties the vote to its proposal, so a
    // swapped flag would cast the opposite vote.
    EXPECT_EQ(b.kaarten[0].knoppen[0].keuze.voor, true);
    EXPECT_EQ(b.kaarten[0].knoppen[1].keuze.voor, false);
    EXPECT_EQ(b.kaarten[0].knoppen[1].keuze.id, 1);
    EXPECT_EQ(b.kaarten[0].knoppen[1].kleur, QStringLiteral("rood"));

    // Voted already: the mark, no votes.
    s.gestemd.insert(1);
    b = SpelDoe::_schatkistBlad(s, {});
    EXPECT_TRUE(b.kaarten[0].gestemd);
    EXPECT_EQ(knoppen(b.kaarten[0].knoppen), (QStringList{QStringLiteral("COUNTERSIGN"), QStringLiteral("WITHDRAW")}));
    // Cleared so that the missing vote buttons in the next case come from the time, not from this
    // mark.
    s.gestemd.clear();

    // eta exactly now: ready to execute, EXECUTE, no votes.
    s.nu = s.voorstellen[0].eta;
    s.voorstellen[0].medeGetekend = true;
    b = SpelDoe::_schatkistBlad(s, {});
    EXPECT_EQ(b.kaarten[0].stand, QStringLiteral("by you · 0 for · 0 against of 10 · countersigned · ready to execute"));
    EXPECT_EQ(knoppen(b.kaarten[0].knoppen), (QStringList{QStringLiteral("EXECUTE"), QStringLiteral("WITHDRAW")}));

    // No parliament: no counts, no votes; a regime-2 proposal or an envelope payment is never countersigned.
    s.nu = s.voorstellen[0].eta - 30;
    s.voorstellen[0].medeGetekend = false;
    s.voorstellen[0].parlement = 0;
    s.voorstellen[0].regime = 2;
    b = SpelDoe::_schatkistBlad(s, {});
    EXPECT_EQ(b.kaarten[0].stand, QStringLiteral("by you · its time in 1 min"));
    EXPECT_EQ(knoppen(b.kaarten[0].knoppen), QStringList{QStringLiteral("WITHDRAW")});
    // Regime 2 is taken away again, so that here the kind alone, an envelope payment, accounts for
    // the missing COUNTERSIGN.
    s.voorstellen[0].regime = 0;
    s.voorstellen[0].soort = VoorstelSoort::envelopBetaling;
    EXPECT_EQ(knoppen(SpelDoe::_schatkistBlad(s, {}).kaarten[0].knoppen), QStringList{QStringLiteral("WITHDRAW")});

    // Closed proposals: their status in grey, no buttons.
    const struct {
        VoorstelStatus status;
        const char *tekst;
    } gesloten[] = {{VoorstelStatus::uitgevoerd, "executed"}, {VoorstelStatus::geblokkeerd, "blocked"},
                    {VoorstelStatus::mislukt, "failed"},       {VoorstelStatus::geannuleerd, "cancelled"},
                    {VoorstelStatus::ingetrokken, "withdrawn"}};
    for (const auto &c : gesloten) {
        s.voorstellen[0].status = c.status;
        b = SpelDoe::_schatkistBlad(s, {});
        EXPECT_FALSE(b.kaarten[0].open);
        EXPECT_EQ(b.kaarten[0].stand, QStringLiteral("by you · ") + QString::fromLatin1(c.tekst));
        EXPECT_TRUE(b.kaarten[0].knoppen.empty());
    }
}

} // namespace

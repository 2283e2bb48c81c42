// The app screens' pieces that need no peer: the trader formatting module, the register and the
// APPS rows, the list model's differences, the trader card's facts, and the rows every dashboard tab
// builds from the documents it holds (the Parts' edge cases, and documents of the wrong JSON types).

#include "../widgets/qml_scene.h"
#include "apps_test_rows.h"

#include "app_register.h"
#include "apps_panel_model.h"
#include "defi_screen_model.h"
#include "rijen_model.h"
#include "trader_app_state.h"
#include "trader_screen_state.h"
#include "trader_tekst.h"

#include "app/dev_gate.h"
#include "config/config.h"
#include "platform/clock.h"

#include "rest_test_server.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <ctime>
#include <optional>

namespace qm {
namespace {

using namespace qm::test;
using T = TraderTekst;

// ---- the formatting module ----

TEST(TraderTekst, DollarsSignsAndColours)
{
    // The number of decimals is chosen before rounding: 99.999 still gets two and prints as
    // +$100.00, while 100.0 gets none and prints as +$100. Zero and negative zero carry no sign
    // and share the grey of an unknown amount, but an unknown amount shows a dash instead of
    // $0.00. Large amounts get no thousands separator.
    const struct {
        std::optional<double> x;
        const char *usd;
        QColor kleur;
    } cases[] = {
        {std::nullopt, "—", wit(0.54)}, {0.0, "$0.00", wit(0.54)},   {-0.0, "$0.00", wit(0.54)},
        {5.0, "+$5.00", kGroen},        {-5.5, "−$5.50", kRood},     {99.999, "+$100.00", kGroen},
        {100.0, "+$100", kGroen},       {-250.4, "−$250", kRood},    {1234.4, "+$1234", kGroen},
        {0.01, "+$0.01", kGroen},       {-0.01, "−$0.01", kRood},    {1e7, "+$10000000", kGroen},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(T::usd(c.x), QString::fromUtf8(c.usd)) << c.usd;
        // The screen's own _usd has to give the same text as the formatting module, so both are
        // held against one table.
        EXPECT_EQ(TraderScreenState::_usd(c.x), QString::fromUtf8(c.usd));
        EXPECT_EQ(TraderScreenState::_kleurVoor(c.x), c.kleur) << c.usd;
    }
    // The minus of a dollar amount is U+2212, never a hyphen.
    EXPECT_EQ(T::usd(-1).at(0), QChar(0x2212));
}

// The sign here differs from that of dollar amounts: metTeken puts a plus before zero as well, and
// a negative number keeps the plain ASCII hyphen.
TEST(TraderTekst, FixedSignedTimeCutAndAges)
{
    // Negative zero loses its sign, but a negative number that merely rounds to zero keeps it:
    // -0.0 gives 0.00 and -0.001 gives -0.00.
    const struct {
        double x;
        int n;
        const char *vast;
        const char *metTeken;
    } fixed[] = {
        {3.5, 2, "3.50", "+3.50"},   {-1.234, 2, "-1.23", "-1.23"}, {0, 2, "0.00", "+0.00"},
        {-0.0, 2, "0.00", "+0.00"},  {-0.001, 2, "-0.00", "-0.00"}, {2, 4, "2.0000", "+2.0000"},
        {0.96, 4, "0.9600", "+0.9600"},
    };
    for (const auto &c : fixed) {
        EXPECT_EQ(T::vast(c.x, c.n), QString::fromLatin1(c.vast)) << c.x;
        EXPECT_EQ(T::metTeken(c.x, c.n), QString::fromLatin1(c.metTeken)) << c.x;
    }
    // The first T becomes a space and the first Z goes away. The next case shows that it stops
    // there: in "TZ T Z" the later T and Z stay, which leaves two spaces, then "T Z".
    EXPECT_EQ(T::tijd(QStringLiteral("2025-09-28T14:03:11Z")), QStringLiteral("2025-09-28 14:03:11"));
    EXPECT_EQ(T::tijd(QStringLiteral("TZ T Z")), QStringLiteral("  T Z"));
    EXPECT_EQ(T::tijd(QString()), QString());
    // A text shorter than its cut stays whole, without the ellipsis.
    EXPECT_EQ(T::kort(QStringLiteral("0xabc"), 16), QStringLiteral("0xabc"));
    // Nineteen characters cut at 16 give the first sixteen and then the ellipsis, so the result is
    // one character longer than the limit passed in.
    EXPECT_EQ(T::kort(QStringLiteral("0123456789abcdefXYZ"), 16), QStringLiteral("0123456789abcdef…"));
    // The unit changes at 90 seconds and at 5400 seconds, and minutes are rounded to the nearest:
    // 149 s is 2.48 and shows 2 min, 150 s is 2.5 and shows 3 min. 5399 s therefore still reads 90
    // min, and one second later it reads 1.5 h, with one decimal.
    const struct {
        std::optional<std::int64_t> s;
        const char *text;
    } ages[] = {{std::nullopt, "unknown"}, {0, "0s ago"},       {89, "89s ago"},     {90, "2 min ago"},
                {149, "2 min ago"},         {150, "3 min ago"}, {5399, "90 min ago"}, {5400, "1.5 h ago"},
                {7200, "2.0 h ago"}};
    for (const auto &c : ages)
        EXPECT_EQ(T::geleden(c.s), QString::fromLatin1(c.text)) << c.text;
}

// Every reader takes a pointer to the document and a field name, and answers with nothing instead
// of throwing when the field has another type. The tabs rely on this to build from whatever the
// server sends.
TEST(TraderTekst, ReadingIsLenient)
{
    // "big" is too large for any 64-bit integer and "u" is the largest unsigned one, so neither
    // fits the signed 64-bit result that heel gives.
    const Json d = doc(R"({"n":3,"r":3.0,"big":123456789012345678901234567890,"t":"x","b":true,"nul":null,
                           "o":{"k":1},"l":[1],"neg":-2.9,"u":18446744073709551615})");
    // verzonden keeps the number as it was sent, so 3 and 3.0 stay different texts. The tuning tab
    // depends on that when it compares a knob with its default. A string comes back without its
    // quotes, a list as its JSON text, and null counts as absent.
    EXPECT_EQ(T::verzonden(&d, "n"), QStringLiteral("3"));
    EXPECT_EQ(T::verzonden(&d, "r"), QStringLiteral("3.0"));
    EXPECT_EQ(T::verzonden(&d, "t"), QStringLiteral("x"));
    EXPECT_EQ(T::verzonden(&d, "b"), QStringLiteral("true"));
    EXPECT_EQ(T::verzonden(&d, "l"), QStringLiteral("[1]"));
    EXPECT_EQ(T::verzonden(&d, "nul"), std::nullopt);
    // Fractions are cut towards zero, not rounded: -2.9 gives -2.
    EXPECT_EQ(T::heel(&d, "neg"), -2);
    EXPECT_EQ(T::heel(&d, "big"), std::nullopt);
    EXPECT_EQ(T::heel(&d, "u"), std::nullopt);
    EXPECT_EQ(T::heel(&d, "t"), std::nullopt);
    // No conversion between types: the string "x" is not read as a number, and true does not
    // become 1.
    EXPECT_EQ(T::decimaal(&d, "t"), std::nullopt);
    EXPECT_EQ(T::decimaal(&d, "b"), std::nullopt);
    EXPECT_EQ(T::tekst(&d, "n"), std::nullopt);
    EXPECT_EQ(T::waarheid(&d, "t"), std::nullopt);
    EXPECT_EQ(T::object(&d, "l"), nullptr);
    EXPECT_EQ(T::lijst(&d, "o"), nullptr);
    // The two differ only on strings here: getalVerzonden wants a number and refuses "x",
    // getalOfTekst passes it on.
    EXPECT_EQ(T::getalVerzonden(&d, "t"), std::nullopt);
    EXPECT_EQ(T::getalOfTekst(&d, "t"), QStringLiteral("x"));
    // A null document is allowed and gives a null field, so callers can read from a document that
    // has not arrived.
    EXPECT_EQ(T::veld(nullptr, "n"), nullptr);
}

// ---- the register and the APPS rows ----

TEST(AppsPanel, TheRegisterInOrderWithItsBindings)
{
    // The rows are checked by their index further down, so the list of kinds comes first: if a row
    // is added or moved, that check names the shift before the indexed ones go wrong.
    AppsPanelModel model;
    const QVariantList rows = model.rijen();
    EXPECT_EQ(kinds(rows), (QStringList{"hero", "uitleg", "label", "eigen", "kaartje", "label", "punt", "punt", "punt",
                                        "ruimte"}));
    const QVariantMap hero = rows[0].toMap();
    EXPECT_EQ(hero["titel"], QStringLiteral("APPS"));
    EXPECT_EQ(hero["ondertitel"], QStringLiteral("what runs on this chain"));
    // The badge counts live entries against all entries of the register: one of the two is live.
    EXPECT_EQ(hero["badge"], QStringLiteral("1 OF 2"));
    EXPECT_EQ(colour(hero), QColor::fromRgba(0xFFFF5CB4));
    EXPECT_EQ(rows[2].toMap()["tekst"], QStringLiteral("TRADING"));
    // The live trader brings its own QML card, named by its URL in an "eigen" row. An entry
    // without one gets the general "kaartje" row, which carries its texts, icon and colours
    // itself.
    EXPECT_EQ(rows[3].toMap()["kaart"], QStringLiteral("qrc:/QuenMark/apps/TraderApp.qml"));
    const QVariantMap defi = rows[4].toMap();
    EXPECT_EQ(defi["titel"], QStringLiteral("DEFI TRADER"));
    EXPECT_EQ(defi["badge"], QStringLiteral("UNFINISHED"));
    EXPECT_EQ(colour(defi, "badgeKleur"), kAmber);
    EXPECT_EQ(defi["voet"], QStringLiteral("WHAT IT WOULD TAKE"));
    EXPECT_EQ(defi["scherm"], QStringLiteral("qrc:/QuenMark/apps/DefiScreen.qml"));
    EXPECT_EQ(defi["icoon"], QStringLiteral("hub"));
    // Not live: the icon and the border are dim, whatever the entry's colour.
    EXPECT_EQ(colour(defi, "icoonKleur"), wit(0.38));
    EXPECT_EQ(colour(defi, "rand"), wit(0.12));
    EXPECT_EQ(rows[5].toMap()["tekst"], QStringLiteral("STILL NEEDED"));
    EXPECT_EQ(allText(QVariantList{rows[6], rows[7], rows[8]}),
              QStringLiteral("a registry on the chain where an app announces itself\napps by other people than us\n"
                             "a way to open an app you did not build yourself"));
    EXPECT_EQ(rows[9].toMap()["hoogte"], 16);
}

// The register is replaced by one whose entries are deliberately out of order by kind and use keys
// that do not exist, so that grouping, fallbacks and the live count do not depend on the built-in
// entries.
TEST(AppsPanel, KindsHeadingsBindingsIconsAndColoursOfAnotherRegister)
{
    AppsPanelModel model;
    model.zetRegister({
        {"brug-1", "BRIDGE", "Crosses over.", AppSoort::koppeling, AppStatus::live, "brug", "roze", "you"},
        {"pool-1", "POOL", "A pool.", AppSoort::keten, AppStatus::nietGebouwd, "nope", "nope", "them"},
        {"defi-trader", "DEFI TRADER", "Later.", AppSoort::handel, AppStatus::binnenkort, "defi", "paars", "you"},
        {"munt-1", "COINS", "Coins.", AppSoort::keten, AppStatus::live, "munt", "amber", "you"},
    });
    const QVariantList rows = model.rijen();
    // The bridge and the coins are live; the pool and the DeFi trader are not.
    EXPECT_EQ(rows[0].toMap()["badge"], QStringLiteral("2 OF 4"));
    // Headings in the order of the kinds, each before its entries in register order.
    QStringList order;
    // Headings keep their text in "tekst" and cards in "titel". Putting both in one list shows
    // that each heading stands directly before its own cards.
    for (const QVariant &row : rows) {
        const QVariantMap m = row.toMap();
        if (m["soort"] == QStringLiteral("label") || m["soort"] == QStringLiteral("kaartje"))
            order.append(m[m["soort"] == QStringLiteral("label") ? "tekst" : "titel"].toString());
    }
    EXPECT_EQ(order, (QStringList{"TRADING", "DEFI TRADER", "THIS CHAIN", "POOL", "COINS", "OUTSIDE CONNECTIONS",
                                  "BRIDGE", "STILL NEEDED"}));
    const auto cards = ofKind(rows, QStringLiteral("kaartje"));
    // The cards follow the grouped order, not the register's: 0 is DEFI TRADER, 1 POOL, 2 COINS, 3
    // BRIDGE. The assertion stops the test before an index could run past the end.
    ASSERT_EQ(cards.size(), 4u);
    // An id without a binding: no footer, nothing to open.
    const QVariantMap pool = cards[1];
    EXPECT_EQ(pool["voet"], QString());
    EXPECT_EQ(pool["scherm"], QString());
    EXPECT_EQ(pool["badge"], QStringLiteral("NOT BUILT"));
    EXPECT_EQ(colour(pool, "badgeKleur"), wit(0.38));
    // Unknown keys: the generic icon, cyan (dimmed here, as the entry is not live).
    EXPECT_EQ(pool["icoon"], QStringLiteral("shapes"));
    // Asked directly, because the pool's card is dimmed and so cannot show which colour an unknown
    // key falls back to.
    EXPECT_EQ(appKleur(QStringLiteral("nope")), kCyaan);
    EXPECT_EQ(appIcoon(QStringLiteral("nope")), QStringLiteral("shapes"));
    const QVariantMap coins = cards[2];
    EXPECT_EQ(coins["icoon"], QStringLiteral("coins"));
    // A live card does show the colour of its entry, and its title is fully white.
    EXPECT_EQ(colour(coins, "icoonKleur"), kAmber);
    EXPECT_EQ(colour(coins, "titelKleur"), wit(1));
    EXPECT_EQ(cards[3]["icoon"], QStringLiteral("bridgeArrows"));
    EXPECT_EQ(colour(cards[3], "icoonKleur"), QColor::fromRgba(0xFFFF5CB4));
    // The last case is an empty key, which falls back to the general icon just as an unknown key
    // does.
    const struct {
        const char *key;
        const char *icon;
    } icons[] = {{"trader", "lineChart"}, {"defi", "hub"},   {"pool", "drop"},  {"brug", "bridgeArrows"},
                 {"munt", "coins"},       {"stem", "ballot"}, {"", "shapes"}};
    for (const auto &c : icons)
        EXPECT_EQ(appIcoon(QString::fromLatin1(c.key)), QString::fromLatin1(c.icon));
}

// The screen's rows come from a model built on the spot, with no document or server behind it. The
// indexes below count in the list of kinds, so a new paragraph shifts them.
TEST(DefiScreen, FixedTextsInOrder)
{
    const QVariantList rows = DefiScreenModel().rijen();
    EXPECT_EQ(kinds(rows), (QStringList{"hero", "tekst", "label", "punt", "punt", "punt", "label", "punt", "punt", "punt",
                                        "punt", "label", "tekst", "ruimte"}));
    EXPECT_EQ(rows[0].toMap()["badge"], QStringLiteral("PLANNED"));
    EXPECT_EQ(rows[2].toMap()["tekst"], QStringLiteral("WHAT IS ALREADY THERE"));
    // The points under the first heading are ticked off and those under the second are open
    // circles; one row of each list stands for the rest.
    EXPECT_EQ(rows[3].toMap()["icoon"], QStringLiteral("checkCircle"));
    EXPECT_EQ(rows[7].toMap()["icoon"], QStringLiteral("circle"));
    EXPECT_EQ(colour(rows[11].toMap()), kRood);
    // One text row holds both paragraphs, separated by an empty line, so the break is part of the
    // string and not a row of its own.
    EXPECT_TRUE(rows[12].toMap()["tekst"].toString().contains(QStringLiteral("break even.\n\nThat is not a reason")));
}

// ---- the list model ----

TEST(RijenModel, ANewListChangesOnlyWhatDiffers)
{
    // The spies are attached after the first fill and are not cleared between steps, so the counts
    // below add up over the whole test. That is why the last insert count is 2.
    RijenModel model;
    // A row is a map with its kind under "soort" and a number that stands for its content. The
    // kind decides whether a row may be updated in place or has to be replaced.
    const auto row = [](const char *soort, int n) {
        return QVariant(QVariantMap{{QStringLiteral("soort"), QString::fromLatin1(soort)}, {QStringLiteral("n"), n}});
    };
    model.zet({row("a", 1), row("b", 2), row("c", 3)});
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    // The same list: nothing.
    model.zet({row("a", 1), row("b", 2), row("c", 3)});
    EXPECT_EQ(inserted.count() + removed.count() + changed.count(), 0);
    // One row of the same kind changed: updated in place.
    model.zet({row("a", 1), row("b", 9), row("c", 3)});
    ASSERT_EQ(changed.count(), 1);
    // dataChanged carries the first and the last changed index. Both being 1 shows that the
    // neighbours were not reported as changed.
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 1);
    // A row in between: one insert.
    model.zet({row("a", 1), row("b", 9), row("x", 0), row("c", 3)});
    ASSERT_EQ(inserted.count(), 1);
    // rowsInserted carries the parent, the first and the last row. Row "c" moves from 2 to 3 by
    // the insert and is not itself touched.
    EXPECT_EQ(inserted[0][1].toInt(), 2);
    EXPECT_EQ(inserted[0][2].toInt(), 2);
    // Another kind in place: removed and inserted, never updated across kinds.
    model.zet({row("a", 1), row("z", 9), row("x", 0), row("c", 3)});
    // At row 1 "b" gives way to "z". The model takes the old row out and puts a new one in,
    // because a delegate made for one kind cannot show another.
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(model.rij(1)[QStringLiteral("soort")], QStringLiteral("z"));
    model.zet({});
    EXPECT_EQ(model.rowCount(), 0);
    // Emptying the list goes by removing rows too. No step of this test may reset the model, since
    // a reset would make a view rebuild all its rows.
    EXPECT_EQ(reset.count(), 0);
    // An index past the end gives an empty map instead of failing.
    EXPECT_EQ(model.rij(5), QVariantMap());
}

// ---- the trader card ----

class TraderCardFacts : public ::testing::Test {
protected:
    // The zone is set for the whole process, so it has to be undone in the destructor. In the
    // POSIX notation the sign is reversed: "QMT-3" lies ahead of UTC, not behind it.
    TraderCardFacts()
    {
        // Local times in this zone are three hours ahead of UTC, all year.
        qputenv("TZ", "QMT-3");
        // The C library reads TZ again here; until then it may go on using the zone it read
        // earlier.
        tzset();
    }
    ~TraderCardFacts() override
    {
        qunsetenv("TZ");
        tzset();
    }
    // Given in UTC, so it does not depend on the zone, which is set only after the members are
    // built. It is 18:00 in the test's local time.
    FixedClock clock{QDateTime(QDate(2025, 9, 28), QTime(15, 0, 0), Qt::UTC)};
    // Holds for as long as this member lives. It is declared after the clock and therefore
    // destroyed before it, so the override is gone by the time the clock is.
    Clock::Override useClock{clock};
    TraderAppState card;

    // Asks the card for its facts anew at each call, so a test can replace a document and see the
    // effect at once.
    QStringList facts() const
    {
        QStringList texts;
        for (const QVariant &fact : card.feiten())
            texts.append(fact.toMap()[QStringLiteral("tekst")].toString());
        return texts;
    }
    // An index without a fact gives an invalid colour instead of reading past the list, so a
    // missing fact shows up as a failed comparison.
    QColor factColour(int i) const { return card.feiten().value(i).toMap()[QStringLiteral("kleur")].value<QColor>(); }
};

// With no document yet, the badge speaks for the app as a register entry, LIVE and green. Once a
// heartbeat is held it tells whether the trader runs.
TEST_F(TraderCardFacts, BeforeTheFirstAnswerAndWhileFetching)
{
    EXPECT_EQ(card.badge(), QStringLiteral("LIVE"));
    EXPECT_EQ(card.badgeKleur(), kGroen);
    EXPECT_EQ(facts(), QStringList{QStringLiteral("asking the server")});
    card._laden = true;
    // The ring takes the badge's place.
    EXPECT_EQ(card.badge(), QString());
}

TEST_F(TraderCardFacts, SealsPositionsAndTheLastClose)
{
    // Each case pairs a seal document with a heartbeat. The accent is red as soon as an open chain
    // is not confirmed intact, even when the trader runs; it is green for an intact chain with a
    // running trader, and amber in the other cases here. A "klopt" that is missing counts as
    // broken, and a "draait" that is the string "yes" counts as not running. A heartbeat without a
    // usable "open" gives no fact about positions.
    const struct {
        const char *zegel;
        const char *hartslag;
        QStringList facts;
        QColor accent;
        const char *badge;
    } cases[] = {
        {R"({"open":true,"klopt":true,"aantal":12,"anker":{"blok":1}})", R"({"draait":true,"open":1})",
         {"12 sealed  ·  chain intact  ·  anchored", "1 open position"}, kGroen, "RUNNING"},
        {R"({"open":true,"klopt":false,"aantal":12})", R"({"draait":true,"open":3})",
         {"12 sealed  ·  chain BROKEN", "3 open positions"}, kRood, "RUNNING"},
        {R"({"open":true,"klopt":true,"aantal":0})", R"({"draait":false,"open":0})",
         {"sealing, nothing sealed yet", "nothing open"}, kAmber, "NOT RUNNING"},
        {R"({"open":false,"reden":"x","aantal":5})", R"({"draait":"yes"})", {"seals: window not open yet"}, kAmber,
         "NOT RUNNING"},
        {R"({"open":true,"klopt":true,"aantal":2,"voornemens":["x",{"soort":"dicht","inhoud":"sealed"},
             {"soort":"dicht","inhoud":{"symbool":"BTCUSDT","pnl_usd":-1.5},"ts":"2025-09-28T14:59:30Z"},
             {"soort":"dicht","inhoud":{"symbool":"ETHUSDT","pnl_usd":2},"ts":"2025-09-28T10:00:00Z"}]})",
         R"({"draait":true})", {"2 sealed  ·  chain intact", "last closed: BTCUSDT  -1.50 USD  ·  just now"}, kGroen,
         "RUNNING"},
        // The last close of a log that is not open is not read; a time that does not parse has no age.
        {R"({"open":true,"aantal":1,"voornemens":[{"soort":"dicht","inhoud":{"symbool":"<b>X</b>","pnl_usd":2},"ts":"soon"}]})",
         R"({"draait":true,"open":99999999999999999999999})", {"1 sealed  ·  chain BROKEN", "last closed: <b>X</b>  +2.00 USD"},
         kRood, "RUNNING"},
    };
    // One card serves all cases. Both documents are replaced together, so nothing of the previous
    // case is left when the facts are read.
    for (const auto &c : cases) {
        card._zegel = doc(c.zegel);
        card._hartslag = doc(c.hartslag);
        // For the last close, the entries are walked in order and those that are no object, or
        // whose content is still the text "sealed", are passed over. The first closed one with
        // readable content wins: BTCUSDT from thirty seconds ago, not ETHUSDT from five hours ago.
        EXPECT_EQ(facts(), c.facts) << c.zegel;
        EXPECT_EQ(card.accent(), c.accent) << c.zegel;
        EXPECT_EQ(card.badge(), QString::fromLatin1(c.badge)) << c.zegel;
    }
    // With both facts present, index 0 is the seals and index 1 the positions. Nothing open is
    // grey; two open positions are cyan.
    card._zegel = doc(R"({"open":true,"klopt":true,"aantal":3})");
    card._hartslag = doc(R"({"draait":true,"open":0})");
    EXPECT_EQ(factColour(0), kGroen);
    EXPECT_EQ(factColour(1), wit(0.38));
    // This heartbeat says nothing about running, yet the positions still appear: the two fields
    // are read independently.
    card._hartslag = doc(R"({"open":2})");
    EXPECT_EQ(factColour(1), kCyaan);
    // A failure outside the requests hides the documents behind one fact.
    card._fout = QStringLiteral("the root notifier is not there yet");
    EXPECT_EQ(facts(), QStringList{QStringLiteral("not reachable — the root notifier is not there yet")});
    EXPECT_EQ(factColour(0), kAmber);
}

TEST_F(TraderCardFacts, AgesOfTheLastClose)
{
    // _geleden takes a pointer to the field as it stands in the document, so the text is wrapped
    // in a JSON value that lives until the call returns.
    const auto at = [](const char *text) {
        const Json ts = Json(text);
        return TraderAppState::_geleden(&ts);
    };
    // Counted back from 15:00:00 UTC, and always rounded down. 14:00:00.500 is 59 minutes and 59.5
    // seconds ago, so it reads 59m and not 1h. Hours run on to 47; at exactly 48 the text turns to
    // 2d. A time thirty seconds in the future reads "just now" instead of giving a negative age.
    // 14:00 at +02:00 is noon in UTC, hence 3h.
    const struct {
        const char *ts;
        const char *age;
    } cases[] = {
        {"2025-09-28T14:59:30Z", "just now"},      {"2025-09-28T15:00:30Z", "just now"},
        {"2025-09-28T14:01:00Z", "59m ago"},       {"2025-09-26T16:00:00Z", "47h ago"},
        {"2025-09-26T15:00:00Z", "2d ago"},        {"2025-09-28T14:00:00.500Z", "59m ago"},
        // Without a zone the time is local: three hours ahead of UTC here.
        {"2025-09-28T17:30:00", "30m ago"},        {"2025-09-28T14:00:00+02:00", "3h ago"},
        {"yesterday", ""},                          {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(at(c.ts), QString::fromLatin1(c.age)) << c.ts;
    // A time stamp sent as a number is not read as seconds since 1970; like a missing one, it
    // gives an empty text.
    const Json number(1714550400);
    EXPECT_EQ(TraderAppState::_geleden(&number), QString());
    EXPECT_EQ(TraderAppState::_geleden(nullptr), QString());
}

// ---- the dashboard's tabs, from documents held ----

class DashboardRows : public ::testing::Test {
protected:
    // The developer status is static and outlives a test, so it is reset on both sides: before, in
    // case something else left it set, and after, so that tests that run later do not see this
    // one's choice.
    DashboardRows() { DevGate::_reset(); }
    ~DashboardRows() override { DevGate::_reset(); }

    // Noon on the last day of March; the thirty-day window is counted back from here.
    FixedClock clock{QDateTime(QDate(2025, 3, 31), QTime(12, 0, 0), Qt::UTC)};
    Clock::Override useClock{clock};
    // A new state for each test: GoogleTest builds the fixture anew, so opened rows, the chosen
    // tab and the stake start at their defaults.
    TraderScreenState state;

    // Puts the documents straight into the state's fields, without a request or an event loop. A
    // test can then call the builder of one tab and look at its rows.
    void holdDocuments(RestTestServer::TraderVorm vorm)
    {
        // The same documents the REST test server would send in this shape: full, minimal, or with
        // fields of foreign types.
        const auto docs = RestTestServer::traderDocuments(vorm);
        state._stats = doc(docs.value("/multi-trader/stats").constData());
        // The seals and the controls both get "open" set to true after loading. Without it their
        // tabs would stop at the card that says the window or the controls are not available, and
        // the rest of the document would go untested.
        state._zegel = doc(docs.value("/trader/zegel").constData());
        (*state._zegel)["open"] = true;
        state._knoppen = doc(docs.value("/trader/instellingen").constData());
        (*state._knoppen)["open"] = true;
        state._hartslag = doc(docs.value("/trader/hartslag").constData());
        state._boek = doc(docs.value("/trader/verrichtingen").constData());
        state._verwachting = doc(docs.value("/trader/verwachting").constData());
    }
};

// The SEALED and TUNING tabs are offered only with the developer status, which makes an index mean
// different things: 2 is TUNING among five tabs and GET STARTED among three.
TEST_F(DashboardRows, TabsOfferedAndTheMarkedOne)
{
    EXPECT_EQ(state.bladLabels(), (QStringList{"LIVE", "WHAT IF", "GET STARTED"}));
    DevGate::_stand = DevStand::dev;
    EXPECT_EQ(state.bladLabels(), (QStringList{"LIVE", "SEALED", "TUNING", "WHAT IF", "GET STARTED"}));
    EXPECT_EQ(state.bladIconen(), (QStringList{"lineChart", "verified", "sliders", "calculator", "rocket"}));
    state.kiesBlad(2);
    // The choice is kept as a name and the index is looked up among the tabs on offer. So the
    // choice cannot slide to a neighbouring tab when the list gets shorter.
    EXPECT_EQ(state._blad, QStringLiteral("tuning"));
    EXPECT_EQ(state.bladIndex(), 2);
    EXPECT_EQ(kinds(state.bladRijen()), QStringList{"wacht"});
    EXPECT_EQ(allText(state.bladRijen()), QStringLiteral("de knoppen opvragen"));
    // The status goes: the bar marks LIVE, and the rows are LIVE's, not TUNING's controls.
    DevGate::_stand = DevStand::geenDev;
    // A chosen tab that is no longer offered counts as LIVE, both for the bar and for the rows, so
    // the two cannot disagree.
    EXPECT_EQ(state.bladIndex(), 0);
    EXPECT_EQ(allText(state.bladRijen()), QStringLiteral("de stand van de trader opvragen"));
    // A choice clears the status line, also of the tab already chosen.
    state._status = QStringLiteral("! that is not an amount");
    state.kiesBlad(0);
    EXPECT_EQ(state._status, QString());
    EXPECT_EQ(state._blad, QStringLiteral("live"));
}

TEST_F(DashboardRows, LiveFromTheFullDocuments)
{
    holdDocuments(RestTestServer::TraderVorm::Volledig);
    const QVariantList rows = state._live();
    // Only the head of the list is compared here; the positions, days and trades after it are
    // picked out by their kind.
    EXPECT_EQ(kinds(rows).mid(0, 5), (QStringList{"hartslag", "hero", "kaart", "label", "positie"}));
    const QVariantMap bar = rows[0].toMap();
    EXPECT_EQ(bar["label"], QStringLiteral("RUNNING"));
    EXPECT_EQ(bar["leeftijd"], QStringLiteral("last seen 42s ago"));
    EXPECT_EQ(bar["saldo"], QStringLiteral("$512.37"));
    EXPECT_EQ(bar["stand"], QStringLiteral("LIVE"));
    // LIVE, with real money, is amber. A demo stand is grey, as the heartbeat test further down
    // shows.
    EXPECT_EQ(colour(bar, "standKleur"), kAmber);
    EXPECT_EQ(bar["notitie"], QString());
    const QVariantMap today = rows[1].toMap();
    EXPECT_EQ(today["titel"], QStringLiteral("TODAY"));
    // Two positions are open out of at most two.
    EXPECT_EQ(today["ondertitel"], QStringLiteral("3 trades · 2/2 open"));
    // The three figures are in the order DAY, CLOSED, OPEN.
    const QVariantList figures = today["figuren"].toList();
    EXPECT_EQ(figures[0].toMap()["value"], QStringLiteral("+4.56"));
    EXPECT_EQ(figures[1].toMap()["value"], QStringLiteral("+1.35"));
    // A price is missing: the OPEN tile says so, and the card explains it.
    EXPECT_EQ(figures[2].toMap()["value"], QStringLiteral("—"));
    EXPECT_EQ(rows[2].toMap()["titel"], QStringLiteral("Part of this is unknown"));
    EXPECT_TRUE(rows[2].toMap()["tekst"].toString().contains(QStringLiteral("for 1 open position just now")));
    EXPECT_TRUE(rows[2].toMap()["tekst"].toString().contains(QStringLiteral("leave it out.")));
    const auto positions = ofKind(rows, QStringLiteral("positie"));
    // Stops here if a position is missing, since both are read by index below.
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[0]["symbool"], QStringLiteral("BTCUSDT"));
    EXPECT_EQ(positions[0]["resultaat"], QStringLiteral("+3.21 USD"));
    const QVariantList btc = positions[0]["rijen"].toList();
    EXPECT_EQ(rowByLabel(btc, "entry")["waarde"], QStringLiteral("63900"));
    EXPECT_EQ(rowByLabel(btc, "now")["waarde"], QStringLiteral("64250.5"));
    EXPECT_EQ(rowByLabel(btc, "position")["waarde"], QStringLiteral("$127.80"));
    // Own money is the position divided by the leverage: 127.80 / 3 = 42.60.
    EXPECT_EQ(rowByLabel(btc, "margin")["waarde"], QStringLiteral("$42.60  (3x)"));
    // The move is on own money, so the price move is multiplied by the leverage: from 63900 to
    // 64250.5 is 0.55 %, times 3 is 1.65 %.
    EXPECT_EQ(rowByLabel(btc, "move")["waarde"], QStringLiteral("+1.65%"));
    // The opening time appears just as it was sent, with its T and Z, unlike the times of closed
    // trades, which go through tijd.
    EXPECT_EQ(rowByLabel(btc, "since")["waarde"], QStringLiteral("2025-09-28T09:12:00Z"));
    // prijs_bekend false keeps the price unknown although cur_price is there; the leverage is the
    // heartbeat's.
    EXPECT_EQ(positions[1]["resultaat"], QStringLiteral("unknown"));
    EXPECT_EQ(colour(positions[1]), wit(0.38));
    const QVariantList eth = positions[1]["rijen"].toList();
    // An unknown price is named in amber, and the rows that need it follow suit: the result is
    // "unknown" and there is no "move" row, instead of a zero that would look like a real figure.
    EXPECT_EQ(rowByLabel(eth, "now")["waarde"], QStringLiteral("no price"));
    EXPECT_EQ(colour(rowByLabel(eth, "now")), kAmber);
    EXPECT_EQ(rowByLabel(eth, "side")["waarde"], QStringLiteral("SHORT"));
    EXPECT_EQ(rowByLabel(eth, "margin")["waarde"], QStringLiteral("$41.67  (3x)"));
    EXPECT_TRUE(rowByLabel(eth, "move").isEmpty());
    EXPECT_TRUE(positions[1]["notitie"].toString().startsWith(QStringLiteral("The exchange gave no price for this pair")));
    // The last days, the closed trades and the proof line close the tab.
    const auto days = ofKind(rows, QStringLiteral("dag"));
    ASSERT_EQ(days.size(), 3u);
    // The year is cut off, so 2025-09-27 shows as 09-27. A day with a sum of zero still prints
    // +0.00, but in grey, neither won nor lost.
    EXPECT_EQ(days[1]["dag"], QStringLiteral("09-27"));
    EXPECT_EQ(days[1]["som"], QStringLiteral("+0.00"));
    EXPECT_EQ(colour(days[1], "somKleur"), wit(0.38));
    EXPECT_EQ(days[0]["gewonnen"], QStringLiteral("2/3 won"));
    EXPECT_EQ(colour(days[2], "somKleur"), kRood);
    EXPECT_EQ(kinds(rows).last(), QStringLiteral("bewijs"));
    EXPECT_EQ(rows.last().toMap()["tekst"], QStringLiteral("Proof: 12 decisions sealed before their outcome, chain intact"));
}

// The tab takes the first reason that applies, and each step here adds a stronger one without
// removing the last: no document yet, then an error inside the document, then a failure of the
// state itself.
TEST_F(DashboardRows, LiveFirstMatches)
{
    EXPECT_EQ(allText(state._live()), QStringLiteral("de stand van de trader opvragen"));
    state._stats = doc(R"({"error":"no route to host"})");
    EXPECT_EQ(allText(state._live()), QStringLiteral("Niet bereikbaar\nno route to host"));
    state._stats = doc(R"({"error":{"code":7}})");
    // An error that is an object and not a text is shown as its JSON, so the cause is not lost.
    EXPECT_EQ(state._live()[0].toMap()["tekst"], QStringLiteral(R"({"code":7})"));
    state._fout = QStringLiteral("the root notifier is not there yet");
    // The document with the error is still held, yet the state's own failure is what shows.
    EXPECT_EQ(allText(state._live()), QStringLiteral("Something went wrong\nthe root notifier is not there yet"));
}

TEST_F(DashboardRows, TodayQuietOrHero)
{
    // The quiet row appears only when trades, result and open positions are all zero or absent;
    // one cent of result is enough for the hero. The largest number of open positions comes from
    // the heartbeat, and otherwise it is 2. Only the hero also looks at "max_positions" in
    // between, so the same 5 gives 0/2 in the quiet row and 0/5 in the hero. 2.0 trades prints as
    // sent.
    const struct {
        const char *stats;
        const char *hartslag;
        const char *kind;
        const char *text;
    } cases[] = {
        {R"({"daily_trades":0,"positions":{},"daily_pnl":0})", R"({})", "stil", "0/2 open"},
        {R"({})", nullptr, "stil", "0/2 open"},
        {R"({"daily_pnl":0})", R"({"max_open":4})", "stil", "0/4 open"},
        {R"({"daily_pnl":0.01})", R"({})", "hero", "0 trades · 0/2 open"},
        {R"({"daily_pnl":0,"max_positions":5})", R"({})", "stil", "0/2 open"},
        {R"({"daily_trades":2.0,"max_positions":5})", R"({})", "hero", "2.0 trades · 0/5 open"},
        {R"({"daily_trades":2,"max_positions":5})", R"({"max_open":3})", "hero", "2 trades · 0/3 open"},
        {R"({"daily_pnl":-1,"positions":{"A":{}}})", R"({})", "hero", "0 trades · 1/2 open"},
    };
    for (const auto &c : cases) {
        state._stats = doc(c.stats);
        state._hartslag = c.hartslag ? std::optional(doc(c.hartslag)) : std::nullopt;
        const QVariantList rows = state._live();
        // A heartbeat, even an empty one, puts its bar at row 0 and moves today's row to 1.
        // Without one there is no bar.
        const int at = c.hartslag ? 1 : 0;
        const QVariantMap row = rows[at].toMap();
        EXPECT_EQ(row["soort"], QString::fromLatin1(c.kind)) << c.stats;
        // The two kinds keep this text under different keys: the quiet row on its right side, the
        // hero in its subtitle.
        EXPECT_EQ(row[QLatin1String(c.kind) == "stil" ? "rechts" : "ondertitel"], QString::fromUtf8(c.text)) << c.stats;
    }
    // Still the last case of the table, whose loss of 1 turns the hero red.
    EXPECT_EQ(colour(state._live()[1].toMap()), kRood);
    // Nothing open: the grey card.
    state._stats = doc(R"({"daily_pnl":1})");
    // The result of 1 makes a hero of today's row, so the one card left in the list is the one for
    // no open positions.
    const auto cards = ofKind(state._live(), QStringLiteral("kaart"));
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0]["titel"], QStringLiteral("Nothing open"));
    EXPECT_EQ(colour(cards[0]), wit(0.38));
}

TEST_F(DashboardRows, MissingPricesPositionsAndTheHeartbeat)
{
    // Each position leaves out or bends something else: B is a complete short, C has an entry
    // price of 0, no side and no leverage, and D writes its side with a capital. The count of
    // unknown prices is 2, which turns the card's text to the plural.
    state._stats = doc(R"({"prijzen_onbekend":2,"daily_pnl":1,"unrealized_pnl":-3,"positions":{
        "B":{"side":"short","buy_price":100,"cur_price":95,"leverage":3,"unrealized":1.5},
        "C":{"buy_price":0,"cur_price":95,"qty":2},
        "D":{"side":"Short","buy_price":100,"cur_price":95}}})");
    QVariantList rows = state._live();
    const QVariantMap card = ofKind(rows, QStringLiteral("kaart"))[0];
    EXPECT_TRUE(card["tekst"].toString().contains(QStringLiteral("for 2 open positions just now")));
    EXPECT_TRUE(card["tekst"].toString().contains(QStringLiteral("leave them out.")));
    // The document does give an open result of -3, but with prices missing that sum is incomplete,
    // so the tile shows a dash.
    EXPECT_EQ(ofKind(rows, QStringLiteral("hero"))[0]["figuren"].toList()[2].toMap()["value"], QStringLiteral("—"));
    const auto positions = ofKind(rows, QStringLiteral("positie"));
    // A short gains when the price falls: from 100 to 95 is 5 %, times the leverage of 3 is +15 %.
    EXPECT_EQ(rowByLabel(positions[0]["rijen"].toList(), "move")["waarde"], QStringLiteral("+15.00%"));
    EXPECT_EQ(rowByLabel(positions[0]["rijen"].toList(), "side")["mono"], false);
    // No move on an entry price of 0; the value and no margin at leverage 1.
    EXPECT_TRUE(rowByLabel(positions[1]["rijen"].toList(), "move").isEmpty());
    // The value is the entry price times the quantity, 0 x 2, and does not use the current price
    // of 95.
    EXPECT_EQ(rowByLabel(positions[1]["rijen"].toList(), "position")["waarde"], QStringLiteral("$0.00"));
    EXPECT_TRUE(rowByLabel(positions[1]["rijen"].toList(), "margin").isEmpty());
    EXPECT_EQ(rowByLabel(positions[1]["rijen"].toList(), "side")["waarde"], QStringLiteral("—"));
    // Only "short" exactly is short.
    EXPECT_EQ(positions[2]["kort"], false);
    // As D is not taken for a short, the same fall from 100 to 95 is a loss, and without a
    // leverage it counts once: -5 %.
    EXPECT_EQ(rowByLabel(positions[2]["rijen"].toList(), "move")["waarde"], QStringLiteral("-5.00%"));

    // While the trader runs, the label is RUNNING whatever "toestand" says. When it does not, the
    // state's own word appears in capitals, amber for "stil" and red for the other one here, and a
    // note is added. An age of 400 s is 6.67 minutes and rounds to 7; a missing age reads
    // "unknown".
    const struct {
        const char *hartslag;
        const char *label;
        QColor kleur;
        const char *age;
        bool stopped;
    } beats[] = {
        {R"({"draait":false,"toestand":"stil","ouderdom_s":400})", "STIL", kAmber, "last seen 7 min ago", true},
        {R"({"draait":false,"toestand":"niet te bereiken"})", "NIET TE BEREIKEN", kRood, "last seen unknown", true},
        {R"({"draait":true,"toestand":"stil","ouderdom_s":89,"stand":"DEMO"})", "RUNNING", kGroen, "last seen 89s ago", false},
    };
    for (const auto &b : beats) {
        const Json beat = doc(b.hartslag);
        const QVariantMap bar = state._hartslagbalk(&beat)[0].toMap();
        EXPECT_EQ(bar["label"], QString::fromLatin1(b.label));
        EXPECT_EQ(colour(bar), b.kleur);
        EXPECT_EQ(bar["leeftijd"], QString::fromLatin1(b.age));
        EXPECT_EQ(!bar["notitie"].toString().isEmpty(), b.stopped);
    }
    // No heartbeat gives no row at all, not an empty bar.
    EXPECT_TRUE(state._hartslagbalk(nullptr).isEmpty());
    const Json demo = doc(R"({"draait":true,"stand":"DEMO"})");
    EXPECT_EQ(colour(state._hartslagbalk(&demo)[0].toMap(), "standKleur"), wit(0.38));
}

TEST_F(DashboardRows, LastDaysShowTheFirstSeven)
{
    state._stats = doc("{}");
    // Eight days, of which the last must not show. The others try the cut that drops the year: the
    // first five characters go when there are at least five, so "12345" leaves an empty text.
    state._boek = doc(R"({"per_dag":[{"dag":"2025-09-28","som":1,"aantal":1,"winst":1},{"dag":"abcd"},{"dag":"12345"},
        {},{},{},{},{"dag":"2025-01-01"}]})");
    const auto days = ofKind(state._live(), QStringLiteral("dag"));
    ASSERT_EQ(days.size(), 7u);
    EXPECT_EQ(days[0]["dag"], QStringLiteral("09-28"));
    // A day under five characters shows whole.
    EXPECT_EQ(days[1]["dag"], QStringLiteral("abcd"));
    EXPECT_EQ(days[2]["dag"], QString());
    EXPECT_EQ(days[3]["gewonnen"], QStringLiteral("0/0 won"));
    state._boek = doc(R"({"per_dag":[]})");
    // The one heading left belongs to the open positions; an empty list of days leaves out its
    // heading as well.
    EXPECT_TRUE(ofKind(state._live(), QStringLiteral("label")).size() == 1);
}

// Derives the leverage from the numbers of a trade instead of trusting what was logged. It takes
// the position's value, the result in percent of own money and the result in dollars, and gives
// nothing when they do not lead to a believable whole number.
TEST_F(DashboardRows, LeverageRule)
{
    // A result of 30 that is 15 % means 200 of own money, and 1000 / 200 is 5. A small deviation
    // is accepted: 15.06 % gives 5.02 and counts as 5, but 15.3 % gives 5.1 and is refused. Two
    // negatives cancel out, so a loss works too; opposite signs, a zero result, a zero value or a
    // missing input give nothing. 200 is still accepted, 0.5 is not.
    const struct {
        std::optional<double> v;
        std::optional<double> p;
        double r;
        std::optional<std::int64_t> lev;
    } cases[] = {
        {1000, 15, 30, 5},           {1000, 15.3, 30, std::nullopt}, {1000, 1.5, 30, std::nullopt},
        {1000, 600, 30, 200},        {1000, 15, 0, std::nullopt},    {std::nullopt, 15, 30, std::nullopt},
        {1000, std::nullopt, 30, std::nullopt}, {0, 15, 30, std::nullopt}, {1000, 601, 30, std::nullopt},
        {1000, -15, -30, 5},         {1000, -15, 30, std::nullopt},  {1000, 15.06, 30, 5},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TraderScreenState::_echteHefboom(c.v, c.p, c.r), c.lev) << c.v.value_or(-1) << " " << c.p.value_or(-1);
}

// The section has two layers: totals over all 41 trades, which the server sends, and the three
// trades listed one by one. The counts in the texts therefore do not follow from the number of
// rows.
TEST_F(DashboardRows, ClosedTradesTotalsNotesAndOpenedRows)
{
    holdDocuments(RestTestServer::TraderVorm::Volledig);
    QVariantList rows = state._geschiedenis(&*state._stats);
    EXPECT_EQ(rows[0].toMap()["tekst"], QStringLiteral("CLOSED TRADES"));
    const auto texts = ofKind(rows, QStringLiteral("tekst"));
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_TRUE(texts[0]["tekst"].toString().startsWith(QStringLiteral("In 1 of these 41 trades the logged leverage")));
    // This total is after fees: 10.00 on the prices minus 5.01 is 4.99.
    EXPECT_EQ(texts[1]["tekst"], QStringLiteral("All 41 closed trades together, after fees: +4.99 USD"));
    EXPECT_EQ(texts[2]["tekst"], QStringLiteral("+10.00 on the prices, minus about 5.01 paid to the exchange (12 of 41 "
                                                "exact, the rest estimated)"));
    const auto fee = ofKind(rows, QStringLiteral("kaart"));
    ASSERT_EQ(fee.size(), 1u);
    // The fees of 5.01 are more than the 4.99 that was left, which is what brings up this card.
    EXPECT_TRUE(fee[0]["tekst"].toString().contains(QStringLiteral("took about $5.01 — more than the result itself. Older trades")));
    const auto trades = ofKind(rows, QStringLiteral("verrichting"));
    ASSERT_EQ(trades.size(), 3u);
    // The sentence names the own money, not the whole position, with the leverage behind it.
    // Prices stay as sent, so 151.20 keeps its zero.
    EXPECT_EQ(trades[0]["zin"], QStringLiteral("Bought BTCUSDT at 63100 with $42.07 of your own (3x), out at 63650.5"));
    EXPECT_EQ(trades[0]["reden"], QStringLiteral("Out because: take profit"));
    EXPECT_EQ(trades[0]["tijd"], QStringLiteral("2025-09-28 14:03:11"));
    // A trade that is not opened has no detail rows at all; they are built only after klapOm.
    EXPECT_EQ(trades[0]["rijen"].toList(), QVariantList());
    EXPECT_EQ(trades[1]["zin"], QStringLiteral("Sold short SOLUSDT at 151.20 with $50.40 of your own (3x), out at 153.4"));
    EXPECT_EQ(trades[1]["resultaat"], QStringLiteral("-2.38 USD"));
    // Leverage 1: no bracket in the sentence.
    EXPECT_EQ(trades[2]["zin"], QStringLiteral("Bought XRPUSDT at 0.5123 with $34.15 of your own, out at 0.5188"));

    // klapOm switches the row at that position between open and closed. The rows have to be built
    // again afterwards, since the list made before does not change.
    state.klapOm(0);
    state.klapOm(1);
    state.klapOm(2);
    rows = state._geschiedenis(&*state._stats);
    const auto opened = ofKind(rows, QStringLiteral("verrichting"));
    const QVariantList first = opened[0]["rijen"].toList();
    EXPECT_EQ(rowByLabel(first, "position value")["waarde"], QStringLiteral("$126.2"));
    // The three amounts add up: 1.1000 on the price minus a fee of 0.1400 leaves 0.9600. They have
    // four decimals, because with two the fee of a small trade would nearly vanish.
    EXPECT_EQ(rowByLabel(first, "price result")["waarde"], QStringLiteral("+1.1000"));
    EXPECT_EQ(rowByLabel(first, "exchange fee")["waarde"], QStringLiteral("−0.1400"));
    EXPECT_EQ(colour(rowByLabel(first, "exchange fee")), kAmber);
    EXPECT_EQ(rowByLabel(first, "you kept")["waarde"], QStringLiteral("+0.9600"));
    EXPECT_EQ(rowByLabel(first, "leverage")["waarde"], QStringLiteral("3x"));
    // No colour is set when the logged leverage agrees with the derived one; the next trade,
    // derived as 3x but logged as 5x, gets amber and names both.
    EXPECT_FALSE(rowByLabel(first, "leverage").contains(QStringLiteral("kleur")));
    EXPECT_EQ(rowByLabel(first, "best / worst")["waarde"], QStringLiteral("+3.10%  /  -0.80%"));
    const QVariantList second = opened[1]["rijen"].toList();
    EXPECT_EQ(rowByLabel(second, "leverage")["waarde"], QStringLiteral("3x   (logged as 5x)"));
    EXPECT_EQ(colour(rowByLabel(second, "leverage")), kAmber);
    // One half may be missing: the best is shown and the worst is a dash, instead of the row being
    // dropped.
    EXPECT_EQ(rowByLabel(second, "best / worst")["waarde"], QStringLiteral("+0.40%  /  —"));
    // No fee: no price result, fee or kept rows.
    const QVariantList third = opened[2]["rijen"].toList();
    EXPECT_TRUE(rowByLabel(third, "exchange fee").isEmpty());
    EXPECT_TRUE(rowByLabel(third, "you kept").isEmpty());
    EXPECT_TRUE(rowByLabel(third, "position value").isEmpty());
    // Closing one again.
    state.klapOm(1);
    EXPECT_EQ(ofKind(state._geschiedenis(&*state._stats), QStringLiteral("verrichting"))[1]["open"], false);
}

TEST_F(DashboardRows, FeeCardAndFeeLine)
{
    state._stats = doc("{}");
    // The card appears when the fees are more than what is left after them. With 10 on the prices,
    // a fee of 5 leaves 5 and gives no card, while 5.01 leaves 4.99 and does. With a loss of 10,
    // any fee is more than the result. The word "about" goes away once the costs are marked as not
    // estimated.
    const struct {
        const char *boek;
        bool card;
        const char *line;
    } cases[] = {
        {R"({"verrichtingen":[{}],"som_totaal":10,"kosten_totaal":5})", false,
         "+10.00 on the prices, minus about 5.00 paid to the exchange"},
        {R"({"verrichtingen":[{}],"som_totaal":10,"kosten_totaal":5.01})", true,
         "+10.00 on the prices, minus about 5.01 paid to the exchange"},
        {R"({"verrichtingen":[{}],"som_totaal":-10,"kosten_totaal":6,"kosten_geschat":false,"kosten_echt_van":3})", true,
         "-10.00 on the prices, minus 6.00 paid to the exchange"},
    };
    for (const auto &c : cases) {
        state._boek = doc(c.boek);
        const QVariantList rows = state._geschiedenis(&*state._stats);
        const auto cards = ofKind(rows, QStringLiteral("kaart"));
        EXPECT_EQ(cards.size(), c.card ? 1u : 0u) << c.boek;
        // The single empty trade is enough to get the section with its totals. The fee line is the
        // last text and the overall total the first, so they are found from the two ends.
        const auto texts = ofKind(rows, QStringLiteral("tekst"));
        EXPECT_EQ(texts.back()["tekst"], QString::fromLatin1(c.line)) << c.boek;
        // Without the after-fees total the price total is the line.
        EXPECT_TRUE(texts.front()["tekst"].toString().startsWith(QStringLiteral("All 1 closed trades together: ")));
        // Only for costs that are exact may the remark about older, estimated trades be absent.
        if (c.card && QByteArray(c.boek).contains("\"kosten_geschat\":false"))
            EXPECT_FALSE(cards[0]["tekst"].toString().contains(QStringLiteral("Older trades")));
    }
}

// When the book lists no trades, the section falls back on the one trade that the statistics
// remember under "last". It is then a different card, with its own heading.
TEST_F(DashboardRows, LastClosedWhenTheBookHasNoTrades)
{
    state._stats = doc(R"({"last":{"pnl_usd":30,"pnl_pct":15,"side":"short","entry_price":100,"qty":20,"leverage":5,
                          "symbol":"ETHUSDT","ts":"2025-09-28T14:03:11Z"}})");
    state._boek = doc(R"({"verrichtingen":[],"per_dag":[]})");
    QVariantList rows = state._geschiedenis(&*state._stats);
    // Just the heading and the card. The assertion guards the indexes below.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toMap()["tekst"], QStringLiteral("LAST CLOSED"));
    QVariantMap card = rows[1].toMap();
    EXPECT_EQ(card["symbool"], QStringLiteral("ETHUSDT"));
    EXPECT_EQ(card["resultaat"], QStringLiteral("+30.00 USD"));
    const QVariantList cardRows = card["rijen"].toList();
    // The numbers imply 10x (15 % of the 200 of own money is 30 on a position of 2000); the bot
    // logged 5x.
    EXPECT_EQ(rowByLabel(cardRows, "margin")["waarde"], QStringLiteral("$200.00  (10x, logged as 5x)"));
    EXPECT_EQ(colour(rowByLabel(cardRows, "margin")), kAmber);
    // The entry was sent as 100 and shows as 100.0: this card reads the price as a decimal number,
    // while the live tab passes on the text as sent.
    EXPECT_EQ(rowByLabel(cardRows, "entry")["waarde"], QStringLiteral("100.0"));
    EXPECT_EQ(rowByLabel(cardRows, "exit")["waarde"], QStringLiteral("—"));
    EXPECT_EQ(rowByLabel(cardRows, "side")["waarde"], QStringLiteral("SHORT"));
    EXPECT_EQ(rowByLabel(cardRows, "closed")["waarde"], QStringLiteral("2025-09-28 14:03:11"));
    EXPECT_EQ(card["slot"], QString());
    // The book failed (its fallback) and no "last": no section.
    state._stats = doc("{}");
    EXPECT_TRUE(state._geschiedenis(&*state._stats).isEmpty());
    // From here there is no book at all, which leads to the same fallback as a book without
    // trades.
    state._boek.reset();
    // Without a percentage the leverage cannot be derived, so the logged 5x is used without a
    // remark: 100 x 1 / 5 is 20 of own money. The net result alone is enough to colour the card
    // red.
    state._stats = doc(R"({"last":{"pnl_net_usd":-1,"leverage":5,"entry_price":100,"qty":1,"close_reason":"stop"}})");
    card = state._geschiedenis(&*state._stats)[1].toMap();
    EXPECT_EQ(colour(card), kRood);
    EXPECT_EQ(rowByLabel(card["rijen"].toList(), "margin")["waarde"], QStringLiteral("$20.00  (5x)"));
    EXPECT_EQ(card["slot"], QStringLiteral("stop"));
}

// What is remembered is the position in the list, not the trade. When a new trade comes in on top,
// the opened row stays third and now shows B, while C moves on to the fourth row and is closed.
TEST_F(DashboardRows, TheThirdRowStaysOpenWhateverTradeStandsThere)
{
    state._stats = doc("{}");
    state._boek = doc(R"({"verrichtingen":[{"symbool":"A"},{"symbool":"B"},{"symbool":"C"}]})");
    state.klapOm(2);
    EXPECT_EQ(ofKind(state._live(), QStringLiteral("verrichting"))[2]["open"], true);
    state._boek = doc(R"({"verrichtingen":[{"symbool":"N"},{"symbool":"A"},{"symbool":"B"},{"symbool":"C"}]})");
    const auto trades = ofKind(state._live(), QStringLiteral("verrichting"));
    EXPECT_EQ(trades[2]["symbool"], QStringLiteral("B"));
    EXPECT_EQ(trades[2]["open"], true);
    EXPECT_EQ(trades[3]["open"], false);
}

// Follows the tab and the proof line through the states of the seal document: none, window closed,
// intact, broken, and then the watcher's condition on top of an intact chain.
TEST_F(DashboardRows, SealedTab)
{
    EXPECT_EQ(allText(state._verzegeld()), QStringLiteral("de zegelketen opvragen"));
    // Before there is a document, the proof line makes a general statement in grey and claims
    // nothing about this chain.
    EXPECT_EQ(state._bewijsregel()["tekst"], QStringLiteral("Proof: every decision is sealed before its outcome is known"));
    EXPECT_EQ(colour(state._bewijsregel(), "icoonKleur"), wit(0.30));
    state._zegel = doc(R"({"open":false,"reden":"de server kent /trader/zegel nog niet"})");
    // The reason from the server gets a full stop added. Without a reason a standing sentence
    // takes its place, as the next case shows.
    EXPECT_EQ(allText(state._verzegeld()),
              QStringLiteral("The window is not open yet\nde server kent /trader/zegel nog niet."));
    state._zegel = doc(R"({"open":false})");
    EXPECT_EQ(state._verzegeld()[0].toMap()["tekst"], QStringLiteral("the server does not serve /trader/zegel yet."));

    // Intact, anchored, with 40 entries of which 25 show.
    Json zegel = doc(R"({"open":true,"klopt":true,"aantal":40,"wortel":"0123456789abcdef0123","begonnen":"2025-01-31T08:00:00Z",
                         "anker":{"blok":48213},"wacht_draait":true,"voornemens":[]})");
    // Numbered downwards from 40 to 1. There are more entries than the tab shows, which tests the
    // limit of 25 rows.
    for (int i = 0; i < 40; ++i)
        zegel["voornemens"].push_back({{"n", 40 - i}, {"soort", "open"}, {"zegel", "z"}, {"ts", "2025-09-28T10:00:00Z"}});
    state._zegel = zegel;
    QVariantList rows = state._verzegeld();
    EXPECT_EQ(kinds(rows).mid(0, 4), (QStringList{"hero", "tekst", "rij", "rij"}));
    EXPECT_EQ(ofKind(rows, QStringLiteral("zegel")).size(), 25u);
    EXPECT_TRUE(ofKind(rows, QStringLiteral("kaart")).empty());
    const QVariantMap hero = rows[0].toMap();
    EXPECT_EQ(colour(hero), kGroen);
    EXPECT_EQ(hero["ondertitel"], QStringLiteral("chain intact"));
    // The figure is the count from the document, so it stays 40 although only 25 rows are listed.
    EXPECT_EQ(hero["figuren"].toList()[0].toMap()["value"], QStringLiteral("40"));
    // Only the date of the start time is shown, and the root below is cut to sixteen characters.
    EXPECT_EQ(hero["figuren"].toList()[1].toMap()["value"], QStringLiteral("2025-01-31"));
    EXPECT_EQ(rows[2].toMap()["waarde"], QStringLiteral("0123456789abcdef…"));
    EXPECT_EQ(rows[3].toMap()["label"], QStringLiteral("anchored in block"));
    EXPECT_EQ(rows[3].toMap()["waarde"], QStringLiteral("48213"));

    // Tampered: red hero, the card after the anchor row, the broken proof line.
    state._zegel = doc(R"({"open":true,"klopt":false,"aantal":3,"uitleg":"line 7 differs","wacht_draait":true})");
    rows = state._verzegeld();
    EXPECT_EQ(colour(rows[0].toMap()), kRood);
    EXPECT_EQ(rows[0].toMap()["ondertitel"], QStringLiteral("chain does not add up"));
    // This document has no root and no anchor. Their rows stay, with a dash and an amber "anchored
    // on chain", so the card that follows is at index 4.
    EXPECT_EQ(rows[2].toMap()["waarde"], QStringLiteral("—"));
    EXPECT_EQ(rows[3].toMap()["label"], QStringLiteral("anchored on chain"));
    EXPECT_EQ(colour(rows[3].toMap()), kAmber);
    EXPECT_EQ(rows[4].toMap()["titel"], QStringLiteral("Tampered"));
    // The server's explanation opens the sentence and a fixed text continues it.
    EXPECT_TRUE(rows[4].toMap()["tekst"].toString().startsWith(QStringLiteral("line 7 differs — the file was changed")));
    EXPECT_EQ(state._bewijsregel()["tekst"], QStringLiteral("Proof: the chain of seals is BROKEN"));
    EXPECT_EQ(colour(state._bewijsregel(), "icoonKleur"), kRood);

    // The watcher cards.
    const struct {
        // Below 5400 seconds the age is in minutes and from there in hours, rounded to the
        // nearest: 5399 s is 90 minutes, 5400 s is 1.5 and becomes 2 hours, 29 s becomes 0
        // minutes. A "wacht_draait" that is not a boolean gives a card of its own, since neither
        // answer is known. A watcher that runs with something sealed needs no card.
        const char *zegel;
        const char *titel;
        const char *fragment;
    } watchers[] = {
        {R"({"wacht_draait":false,"wacht_ouderdom_s":5399})", "Nothing is being sealed", "last looked 90 minutes ago,"},
        {R"({"wacht_draait":false,"wacht_ouderdom_s":5400})", "Nothing is being sealed", "last looked 2 hours ago,"},
        {R"({"wacht_draait":false,"wacht_ouderdom_s":7199})", "Nothing is being sealed", "last looked 2 hours ago,"},
        {R"({"wacht_draait":false,"wacht_ouderdom_s":29})", "Nothing is being sealed", "last looked 0 minutes ago,"},
        {R"({"wacht_draait":false})", "Nothing is being sealed", "last looked a long time ago,"},
        {R"({"wacht_draait":"no"})", "Cannot tell if it is sealing", "Saying it is would be a guess."},
        {R"({"wacht_draait":true,"aantal":0,"wacht_ouderdom_s":12})", "Watching, nothing sealed yet", "looked 12 seconds ago"},
        {R"({"wacht_draait":true,"aantal":3})", nullptr, nullptr},
    };
    for (const auto &w : watchers) {
        // Open and intact are set for each case, so the cards for a closed window or a broken
        // chain stay away and whatever card appears comes from the watcher.
        Json z = doc(w.zegel);
        z["open"] = true;
        z["klopt"] = true;
        state._zegel = z;
        const auto cards = ofKind(state._verzegeld(), QStringLiteral("kaart"));
        // No title in the table means that no card is expected.
        if (!w.titel) {
            EXPECT_TRUE(cards.empty()) << w.zegel;
            continue;
        }
        ASSERT_EQ(cards.size(), 1u) << w.zegel;
        EXPECT_EQ(cards[0]["titel"], QString::fromLatin1(w.titel));
        EXPECT_TRUE(cards[0]["tekst"].toString().contains(QString::fromLatin1(w.fragment))) << w.zegel;
    }
}

TEST_F(DashboardRows, SealEntryRows)
{
    // A closed trade shows its result and is cyan. Everything else is violet and treated as an
    // opening, with side and price. Missing parts are handled one by one: no symbol gives "?", no
    // content gives the sealed text, and a missing side or price leaves its place empty around the
    // "@". The number prints as sent, so 3.0 stays 3.0, and a seal of 34 characters is cut at 32.
    const struct {
        const char *entry;
        const char *kop;
        const char *tijd;
        const char *inhoud;
        const char *zegel;
        QColor kleur;
    } cases[] = {
        {R"({"n":12,"soort":"dicht","inhoud":{"symbool":"BTCUSDT","pnl_usd":0},"zegel":"0123456789abcdef0123456789abcdef99","ts":"2025-09-28T14:03:11Z"})",
         "#12   DICHT", "2025-09-28 14:03:11", "BTCUSDT  +0.00 USD", "0123456789abcdef0123456789abcdef…", kCyaan},
        {R"({"n":3.0,"soort":"open","zegel":"abc"})", "#3.0   OPEN", "", "sealed — opens when the position closes", "abc",
         QColor::fromRgba(0xFF9D5BFF)},
        {R"({"soort":"open","inhoud":{"kant":"short","prijs":2500.5}})", "#   OPEN", "", "?  short @ 2500.5", "",
         QColor::fromRgba(0xFF9D5BFF)},
        {R"({"n":"x","inhoud":{"symbool":"<i>E</i>"},"ts":5})", "#x   ", "", "<i>E</i>   @ ", "", QColor::fromRgba(0xFF9D5BFF)},
    };
    for (const auto &c : cases) {
        // A static function of one entry, so no document has to be held. Markup in a symbol passes
        // through unchanged as plain characters.
        const QVariantMap row = TraderScreenState::_zegelregel(doc(c.entry));
        EXPECT_EQ(row["kop"], QString::fromUtf8(c.kop)) << c.entry;
        EXPECT_EQ(row["tijd"], QString::fromUtf8(c.tijd)) << c.entry;
        EXPECT_EQ(row["inhoud"], QString::fromUtf8(c.inhoud)) << c.entry;
        EXPECT_EQ(row["zegel"], QString::fromUtf8(c.zegel)) << c.entry;
        EXPECT_EQ(colour(row), c.kleur) << c.entry;
    }
}

TEST_F(DashboardRows, WhatIfRows)
{
    // Before the first fetch: the lit chips, and asking.
    QVariantList rows = state._watAls();
    // The first chips row holds the stakes and the second the windows. Both are there before any
    // answer, so that a choice can be made at once.
    auto chips = ofKind(rows, QStringLiteral("chips"));
    ASSERT_EQ(chips.size(), 2u);
    // A chip has no field that says it is chosen; the colour cyan is what marks it, so that is
    // what is collected.
    const auto lit = [](const QVariantMap &row) {
        QStringList labels;
        for (const QVariant &chip : row["keuzes"].toList())
            if (chip.toMap()["kleur"].value<QColor>() == kCyaan)
                labels.append(chip.toMap()["label"].toString());
        return labels;
    };
    EXPECT_EQ(lit(chips[0]), QStringList{QStringLiteral("$50")});
    EXPECT_EQ(lit(chips[1]), QStringList{QStringLiteral("ALL TRADES")});
    EXPECT_EQ(ofKind(rows, QStringLiteral("wacht"))[0]["tekst"], QStringLiteral("asking the server"));
    EXPECT_TRUE(rows[0].toMap()["figuren"].toList().isEmpty());
    // The chip is matched against the rounded stake, so 49.6 lights the $50 chip. 12.5 becomes 13,
    // for which there is no chip, and none is lit.
    state._inzet = 49.6;
    EXPECT_EQ(lit(ofKind(state._watAls(), QStringLiteral("chips"))[0]), QStringList{QStringLiteral("$50")});
    state._inzet = 12.5;
    EXPECT_TRUE(lit(ofKind(state._watAls(), QStringLiteral("chips"))[0]).isEmpty());
    state._verwachtingBezig = true;
    rows = state._watAls();
    // The same rounding in the text: 12.5 is shown as $13. While the calculation runs the chips
    // are inactive, so no second one can be started with them.
    EXPECT_EQ(ofKind(rows, QStringLiteral("wacht"))[0]["tekst"], QStringLiteral("running the book with $13 per position"));
    EXPECT_EQ(ofKind(rows, QStringLiteral("chips"))[0]["actief"], false);
    // Back to the idle state and the default stake, because the amounts checked further down are
    // worked out for $50.
    state._verwachtingBezig = false;
    state._inzet = 50;

    // A count that is zero or missing gives one card and no figures. Its text comes from "error"
    // if there is one, then from "uitleg", and otherwise it is the standard sentence.
    const struct {
        const char *doc;
        const char *text;
    } empty[] = {
        {R"({"verrichtingen":0})", "no closed trades in this window"},
        {"{}", "no closed trades in this window"},
        {R"({"verrichtingen":0,"uitleg":"the server does not serve /trader/verwachting yet"})",
         "the server does not serve /trader/verwachting yet"},
        {R"({"verrichtingen":0,"error":"the request timed out","uitleg":"x"})", "the request timed out"},
    };
    for (const auto &e : empty) {
        state._verwachting = doc(e.doc);
        rows = state._watAls();
        const auto cards = ofKind(rows, QStringLiteral("kaart"));
        ASSERT_EQ(cards.size(), 1u) << e.doc;
        EXPECT_EQ(cards[0]["titel"], QStringLiteral("Nothing to run"));
        EXPECT_EQ(cards[0]["tekst"], QString::fromLatin1(e.text));
        EXPECT_TRUE(ofKind(rows, QStringLiteral("rij")).empty());
        EXPECT_TRUE(rows[0].toMap()["figuren"].toList().isEmpty());
    }
    // A negative count is neither zero nor a usable number of trades, so only the controls are
    // left: no card and no result rows.
    state._verwachting = doc(R"({"verrichtingen":-1})");
    EXPECT_EQ(kinds(state._watAls()), (QStringList{"hero", "label", "chips", "label", "chips", "ruimte"}));

    holdDocuments(RestTestServer::TraderVorm::Volledig);
    rows = state._watAls();
    const QVariantList figures = rows[0].toMap()["figuren"].toList();
    EXPECT_EQ(figures[0].toMap()["value"], QStringLiteral("+$1.90"));
    // The chance of a losing week, 0.38, as a percentage. It is amber below one half and red from
    // one half on.
    EXPECT_EQ(figures[1].toMap()["value"], QStringLiteral("38%"));
    EXPECT_EQ(figures[1].toMap()["color"].value<QColor>(), kAmber);
    EXPECT_EQ(rowByLabel(rows, "window")["waarde"], QStringLiteral("2025-08-29 → 2025-09-28  ·  30 days"));
    // 41 trades in 30 days is 1.37 a day, shown as 1.4.
    EXPECT_EQ(rowByLabel(rows, "closed trades")["waarde"], QStringLiteral("41  ·  1.4 a day"));
    // The percentage is applied to the chosen stake: 0.42 % of $50 is $0.21.
    EXPECT_EQ(rowByLabel(rows, "per trade, net of fees")["waarde"], QStringLiteral("0.42% of stake  ·  +$0.21"));
    EXPECT_EQ(rowByLabel(rows, "wins (after fees)")["waarde"], QStringLiteral("56%"));
    EXPECT_EQ(rowByLabel(rows, "worst / best day")["waarde"], QStringLiteral("−$6.40  /  +$7.90"));
    // A loss and a gain share this row, so it is given no colour of its own.
    EXPECT_FALSE(rowByLabel(rows, "worst / best day").contains(QStringLiteral("kleur")));
    EXPECT_EQ(rowByLabel(rows, "1 in 10 weeks worse than")["waarde"], QStringLiteral("−$8.50"));
    EXPECT_EQ(colour(rowByLabel(rows, "1 in 10 weeks worse than")), kRood);
    EXPECT_EQ(rowByLabel(rows, "deepest drawdown")["waarde"], QStringLiteral("−$14.20"));
    EXPECT_EQ(rowByLabel(rows, "weeks that lose")["waarde"], QStringLiteral("38 of 100"));
    (*state._verwachting)["per_week"]["kans_verlies"] = 0.5;
    rows = state._watAls();
    // Exactly 0.5 already counts as red; 0.49, tried last, is still amber.
    EXPECT_EQ(rows[0].toMap()["figuren"].toList()[1].toMap()["value"], QStringLiteral("50%"));
    EXPECT_EQ(rows[0].toMap()["figuren"].toList()[1].toMap()["color"].value<QColor>(), kRood);
    EXPECT_EQ(rowByLabel(rows, "weeks that lose")["waarde"], QStringLiteral("50 of 100"));
    (*state._verwachting)["per_week"]["kans_verlies"] = 0.49;
    EXPECT_EQ(state._watAls()[0].toMap()["figuren"].toList()[1].toMap()["color"].value<QColor>(), kAmber);
}

TEST_F(DashboardRows, WindowDates)
{
    // The default window covers all trades and so has no start date to send.
    EXPECT_EQ(state._sindsVoorVenster(), std::nullopt);
    state._venster = QStringLiteral("jul");
    // This window starts on a fixed date that does not move with the clock, which stands in 2025
    // here.
    EXPECT_EQ(state._sindsVoorVenster(), QStringLiteral("2026-07-15"));
    state._venster = QStringLiteral("30d");
    EXPECT_EQ(state._sindsVoorVenster(), QStringLiteral("2025-03-01"));
    // Thirty days of 86,400 seconds before now in UTC, whatever the local zone says.
    clock.set(QDateTime(QDate(2025, 3, 31), QTime(0, 30, 0), Qt::UTC));
    // Half past midnight on 31 March minus thirty days is half past midnight on 1 March. In a zone
    // behind UTC that moment would fall on 28 February, which is the mistake this hour would bring
    // out.
    EXPECT_EQ(state._sindsVoorVenster(), QStringLiteral("2025-03-01"));
    state._venster = QStringLiteral("other");
    // An unknown window name is treated as no limit.
    EXPECT_EQ(state._sindsVoorVenster(), std::nullopt);
}

TEST_F(DashboardRows, TypedStakesAndKnobValues)
{
    // A comma is taken as the decimal mark, so "12,5" is 12.5. "1,000" could be read as one or as
    // a thousand and is refused, while a plain 1000 is accepted. A stake must also be finite and
    // above zero, which rules out 0, -3, nan, inf and 1e400, the last of which is too large for a
    // double.
    const struct {
        const char *text;
        std::optional<double> stake;
    } stakes[] = {{"12,5", 12.5}, {"49,6", 49.6}, {"1,000", std::nullopt},  {" 7 ", 7.0},      {"0", std::nullopt},
                  {"-3", std::nullopt}, {"abc", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt},
                  {"1e400", std::nullopt}, {"1,2,3", std::nullopt}, {"1000", 1000.0}, {"0.000001", 0.000001}};
    for (const auto &c : stakes)
        EXPECT_EQ(TraderScreenState::inzetUit(QString::fromLatin1(c.text)), c.stake) << c.text;
    // A null in the second column means that the text is refused. Unlike a stake, a knob may be
    // zero or negative. Plain decimal notation is required, so exponents, hexadecimal and double
    // signs are out. The smallest 64-bit integer is kept exactly, while twenty nines no longer fit
    // in one and become the decimal 1e+20.
    const struct {
        const char *text;
        const char *json;
    } values[] = {
        {" 2.5 ", "2.5"},   {"4", "4"},           {"-4", "-4"},     {"+4", "4"},       {"0", "0"},
        {"-0.25", "-0.25"}, {"2,5", "2.5"},       {"4.0", "4.0"},   {".5", "0.5"},
        {"nan", nullptr},   {"inf", nullptr},     {"-inf", nullptr}, {"abc", nullptr}, {"1e3", nullptr},
        {"1E3", nullptr},   {"0x10", nullptr},    {"1,000", nullptr}, {"--4", nullptr}, {"- 4", nullptr},
        {"+-4", nullptr},   {"-", nullptr},       {"1.2.3", nullptr}, {"0.0000000000001", nullptr},
        {"99999999999999999999", "1e+20"},        {"-9223372036854775808", "-9223372036854775808"},
    };
    for (const auto &c : values) {
        const std::optional<Json> value = TraderScreenState::waardeUit(QString::fromLatin1(c.text));
        if (!c.json) {
            EXPECT_EQ(value, std::nullopt) << c.text;
            continue;
        }
        ASSERT_TRUE(value) << c.text;
        // Compared as JSON text, because as numbers 4 and 4.0 would be equal and the difference
        // would go unnoticed.
        EXPECT_EQ(value->dump(), c.json) << c.text;
    }
    // Whether a point was typed decides the JSON type. The server's text for a knob shows the same
    // difference, and the tuning tab compares those texts.
    EXPECT_TRUE(TraderScreenState::waardeUit(QStringLiteral("4"))->is_number_integer());
    EXPECT_TRUE(TraderScreenState::waardeUit(QStringLiteral("4.0"))->is_number_float());
}

TEST_F(DashboardRows, GetStarted)
{
    // A copy of the defaults with its own referral code and link. The override holds until the end
    // of the test, so the rows do not depend on the configuration the program ships with.
    Config c = Config::defaults();
    c.referralCode = QStringLiteral("QM7979");
    c.referralLink = QStringLiteral("https://partner.example/r?code=QM7979");
    Config::Override useConfig(c);
    // No heartbeat is held yet: the badge then says NOT RUNNING, and the text speaks of the real
    // account and not of a demo.
    QVariantList rows = state._start();
    EXPECT_EQ(kinds(rows), (QStringList{"hero", "stap", "stap", "stap", "kopieer", "kopieer", "stap", "stap", "bolletje",
                                        "bolletje", "bolletje", "bolletje", "kaart", "ruimte"}));
    EXPECT_EQ(rows[0].toMap()["badge"], QStringLiteral("NOT RUNNING"));
    EXPECT_TRUE(rows[1].toMap()["tekst"].toString().contains(QStringLiteral("Mr Ashby's own account — real numbers")));
    EXPECT_EQ(rows[4].toMap()["waarde"], QStringLiteral("QM7979"));
    EXPECT_EQ(rows[5].toMap()["label"], QStringLiteral("REFERRAL LINK"));
    EXPECT_EQ(rows[5].toMap()["waarde"], QStringLiteral("https://partner.example/r?code=QM7979"));
    EXPECT_TRUE(rows[6].toMap()["tekst"].toString().contains(QStringLiteral("but \"most\" is not \"all\" —")));
    EXPECT_EQ(rows[12].toMap()["titel"], QStringLiteral("Not advice"));
    // The badge and the account are decided separately. Only "draait" as a true boolean counts as
    // running, and only "DEMO" in capitals counts as a demo account. So "demo" is presented as
    // real money, and a trader that does not run can still have a demo account.
    const struct {
        const char *hartslag;
        const char *badge;
        const char *account;
    } cases[] = {
        {R"({"draait":true,"stand":"DEMO"})", "RUNNING", "a demo account"},
        {R"({"draait":true,"stand":"LIVE"})", "RUNNING", "Mr Ashby's own account"},
        {R"({"draait":true,"stand":"demo"})", "RUNNING", "Mr Ashby's own account"},
        {R"({"draait":"yes","stand":"DEMO"})", "NOT RUNNING", "a demo account"},
        {R"({"draait":false})", "NOT RUNNING", "Mr Ashby's own account"},
    };
    for (const auto &h : cases) {
        state._hartslag = doc(h.hartslag);
        rows = state._start();
        EXPECT_EQ(rows[0].toMap()["badge"], QString::fromLatin1(h.badge)) << h.hartslag;
        EXPECT_EQ(colour(rows[0].toMap(), "badgeKleur"), QLatin1String(h.badge) == "RUNNING" ? kGroen : kAmber);
        EXPECT_TRUE(rows[1].toMap()["tekst"].toString().contains(QString::fromLatin1(h.account))) << h.hartslag;
    }
}

TEST_F(DashboardRows, TuningRows)
{
    EXPECT_EQ(allText(state._knoppenblad()), QStringLiteral("de knoppen opvragen"));
    // An empty list, a closed window that does have controls, and a missing list all end in the
    // same card.
    for (const char *empty : {R"({"open":true,"knoppen":[]})", R"({"open":false,"knoppen":[{"naam":"a"}]})", R"({"open":true})"}) {
        state._knoppen = doc(empty);
        EXPECT_EQ(allText(state._knoppenblad()),
                  QStringLiteral("Not available yet\nThe server does not serve /trader/instellingen yet.")) << empty;
    }
    holdDocuments(RestTestServer::TraderVorm::Volledig);
    QVariantList rows = state._knoppenblad();
    // One control of each sort follows: a number, a yes/no and a choice.
    EXPECT_EQ(kinds(rows), (QStringList{"hero", "tekst", "knop", "knop", "knop"}));
    EXPECT_EQ(rows[0].toMap()["badge"], QStringLiteral("LIVE MONEY"));
    const QVariantMap pinned = rows[2].toMap();
    EXPECT_EQ(pinned["vast"], true);
    EXPECT_EQ(pinned["knopSoort"], QStringLiteral("getal"));
    // 3 and 3.0 are different texts: the knob differs from its default.
    EXPECT_EQ(pinned["waarde"], QStringLiteral("3"));
    EXPECT_EQ(colour(pinned, "waardeKleur"), kAmber);
    // The value that counts is the pinned one; the self-tuner's own value is mentioned only in
    // this note.
    EXPECT_EQ(pinned["notitie"], QStringLiteral("pinned by you — the self-tuner has 2.5 and cannot override it"));
    EXPECT_EQ(pinned["bereik"], QStringLiteral("between 0.5 and 5  ·  default 3.0"));
    const QVariantMap yesNo = rows[3].toMap();
    EXPECT_EQ(yesNo["knopSoort"], QStringLiteral("ja_nee"));
    // A yes/no control has no limits to show, so its range text is empty.
    EXPECT_EQ(yesNo["aan"], false);
    EXPECT_EQ(yesNo["bereik"], QString());
    EXPECT_EQ(colour(yesNo, "rand"), wit(0.12));
    EXPECT_EQ(yesNo["notitie"], QStringLiteral("set by the self-tuner; it may change every ten trades. Set it here to pin it."));
    const QVariantList choices = rows[4].toMap()["keuzes"].toList();
    ASSERT_EQ(choices.size(), 3);
    EXPECT_EQ(choices[0].toMap()["label"], QStringLiteral("SCHERP"));
    // The chosen option is green and the others are faint. As with the stakes, the colour is the
    // only mark of the choice.
    EXPECT_EQ(choices[0].toMap()["kleur"].value<QColor>(), wit(0.24));
    EXPECT_EQ(choices[1].toMap()["kleur"].value<QColor>(), kGroen);
    EXPECT_EQ(rows[4].toMap()["actief"], true);
    // While a change is under way the controls are inactive, so that no second one can be sent on
    // top of it.
    state._bezig = true;
    EXPECT_EQ(state._knoppenblad()[2].toMap()["actief"], false);
}

// Documents whose every field has another JSON type than its reader takes: each tab builds, and
// every element that needs such a field is left out or takes its default.
TEST_F(DashboardRows, WrongTypesLeaveElementsOut)
{
    DevGate::_stand = DevStand::dev;
    holdDocuments(RestTestServer::TraderVorm::Vreemd);
    const QVariantList live = state._live();
    EXPECT_EQ(kinds(live), (QStringList{"hartslag", "hero", "label", "positie", "label", "dag", "label", "verrichting",
                                        "bewijs"}));
    const QVariantMap bar = live[0].toMap();
    EXPECT_EQ(bar["label"], QString());
    // A state that cannot be read is shown as bad news in red, not as running.
    EXPECT_EQ(colour(bar), kRood);
    EXPECT_EQ(bar["leeftijd"], QStringLiteral("last seen unknown"));
    EXPECT_EQ(bar["saldo"], QString());
    EXPECT_EQ(bar["stand"], QString());
    // Two positions (one not an object); daily_trades and max_open beyond 64 bits count as absent.
    const QVariantMap today = live[1].toMap();
    // The limit in the heartbeat is unusable, so the one in the statistics is taken. That is a
    // list, and it appears as its JSON text: [2].
    EXPECT_EQ(today["ondertitel"], QStringLiteral("0 trades · 2/[2] open"));
    EXPECT_EQ(allText(today["figuren"]), QStringLiteral("DAY\n+0.00\nCLOSED\n+0.00\nOPEN\n+0.00"));
    const QVariantMap position = live[3].toMap();
    EXPECT_EQ(position["resultaat"], QStringLiteral("unknown"));
    const QVariantList rows = position["rijen"].toList();
    EXPECT_EQ(rowByLabel(rows, "entry")["waarde"], QStringLiteral("—"));
    EXPECT_EQ(rowByLabel(rows, "side")["waarde"], QStringLiteral("—"));
    EXPECT_EQ(rowByLabel(rows, "size")["waarde"], QStringLiteral("—"));
    EXPECT_EQ(rowByLabel(rows, "since")["waarde"], QStringLiteral("—"));
    EXPECT_TRUE(rowByLabel(rows, "position").isEmpty());
    EXPECT_EQ(live[5].toMap()["dag"], QString());
    EXPECT_EQ(live[5].toMap()["gewonnen"], QStringLiteral("0/0 won"));
    // The trade book's totals are all absent; its one trade object keeps its place.
    const QVariantMap trade = live[7].toMap();
    // The entries before it are no objects and give no row, but the trade keeps its own place in
    // the list. That matters because klapOm works with this index: opening 2 opens this trade,
    // though it is the only one shown.
    EXPECT_EQ(trade["index"], 2);
    EXPECT_EQ(trade["zin"], QStringLiteral("Bought ? at ?, out at ?"));
    EXPECT_EQ(trade["symbool"], QStringLiteral("—"));
    EXPECT_EQ(trade["resultaat"], QStringLiteral("+0.00 USD"));
    EXPECT_EQ(trade["tijd"], QString());
    EXPECT_EQ(trade["reden"], QString());
    state.klapOm(2);
    const QVariantList opened = ofKind(state._live(), QStringLiteral("verrichting"))[0]["rijen"].toList();
    // Opened, only the rows that are always there remain, each with a dash; rows that need a
    // number they cannot read are left out.
    EXPECT_EQ(allText(opened), QStringLiteral("entry\n—\nexit\n—\nsize\n—"));

    const QVariantList sealed = state._verzegeld();
    // Two cards: a "klopt" that is not a boolean counts as tampered, and a watcher state that is
    // not one counts as unknown.
    EXPECT_EQ(kinds(sealed), (QStringList{"hero", "tekst", "rij", "rij", "kaart", "kaart", "zegel", "zegel"}));
    EXPECT_EQ(sealed[0].toMap()["figuren"].toList()[0].toMap()["value"], QStringLiteral("0"));
    EXPECT_EQ(sealed[0].toMap()["figuren"].toList()[1].toMap()["value"], QStringLiteral("—"));
    EXPECT_EQ(sealed[4].toMap()["titel"], QStringLiteral("Tampered"));
    // The explanation is unreadable, so the sentence starts directly with its fixed part.
    EXPECT_TRUE(sealed[4].toMap()["tekst"].toString().startsWith(QStringLiteral(" — the file")));
    EXPECT_EQ(sealed[5].toMap()["titel"], QStringLiteral("Cannot tell if it is sealing"));
    EXPECT_EQ(sealed[6].toMap()["inhoud"], QStringLiteral("sealed — opens when the position closes"));
    EXPECT_EQ(sealed[7].toMap()["inhoud"], QStringLiteral("?  +0.00 USD"));
    EXPECT_EQ(sealed[7].toMap()["tijd"], QString());

    const QVariantList tuning = state._knoppenblad();
    EXPECT_EQ(kinds(tuning), (QStringList{"hero", "tekst", "knop", "knop"}));
    const QVariantMap odd = tuning[2].toMap();
    EXPECT_EQ(odd["naam"], QString());
    // A control whose sort cannot be read is treated as a number. With no value to compare, it
    // shows a dash in plain white, not the amber of a changed setting.
    EXPECT_EQ(odd["knopSoort"], QStringLiteral("getal"));
    EXPECT_EQ(odd["vast"], false);
    EXPECT_EQ(odd["waarde"], QStringLiteral("—"));
    EXPECT_EQ(colour(odd, "waardeKleur"), wit(1));
    EXPECT_EQ(odd["bereik"], QString());
    EXPECT_TRUE(tuning[3].toMap()["keuzes"].toList().isEmpty());

    const QVariantList whatIf = state._watAls();
    EXPECT_EQ(ofKind(whatIf, QStringLiteral("kaart"))[0]["tekst"], QStringLiteral("no closed trades in this window"));
    // Here the count of trades is good, so the result rows are built, while the parts they draw on
    // have the wrong type. Numbers sent as text, such as "0.38", are not converted: the typical
    // week is a dash and the weeks that lose come out as 0.
    state._verwachting = doc(R"({"verrichtingen":3,"venster":"aug","per_verrichting":[1],"per_uur":7,"per_dag":"x",
                                 "per_week":{"p50":"1.9","kans_verlies":"0.38"},"dagen":[30]})");
    const QVariantList three = state._watAls();
    EXPECT_EQ(rowByLabel(three, "window")["waarde"], QStringLiteral("? → ?  ·  ? days"));
    EXPECT_EQ(rowByLabel(three, "typical week")["waarde"], QStringLiteral("—"));
    EXPECT_EQ(rowByLabel(three, "weeks that lose")["waarde"], QStringLiteral("0 of 100"));
    EXPECT_EQ(three[0].toMap()["figuren"].toList()[0].toMap()["value"], QStringLiteral("—"));

    const QVariantList start = state._start();
    EXPECT_EQ(start[0].toMap()["badge"], QStringLiteral("NOT RUNNING"));

    // The card reads the same shapes.
    TraderAppState card;
    // The card is a separate reader of the same two documents, so it gets its own copies, with
    // "open" set to true as in holdDocuments.
    card._zegel = doc(RestTestServer::traderDocuments(RestTestServer::TraderVorm::Vreemd).value("/trader/zegel").constData());
    (*card._zegel)["open"] = true;
    card._hartslag = doc(RestTestServer::traderDocuments(RestTestServer::TraderVorm::Vreemd).value("/trader/hartslag").constData());
    QStringList facts;
    for (const QVariant &f : card.feiten())
        facts.append(f.toMap()["tekst"].toString());
    // With a count of zero the card says that nothing is sealed yet, and does not get as far as
    // judging the chain. An unreadable heartbeat adds no fact about positions.
    EXPECT_EQ(facts, (QStringList{"sealing, nothing sealed yet", "last closed: ?  +0.00 USD"}));
    EXPECT_EQ(card.badge(), QStringLiteral("NOT RUNNING"));
}

// Documents with as little in them as the server may send. A missing field has to lead to the
// cautious reading: a quiet day, a chain that is not confirmed, controls that are not available
// and nothing to calculate.
TEST_F(DashboardRows, MinimalDocuments)
{
    DevGate::_stand = DevStand::dev;
    holdDocuments(RestTestServer::TraderVorm::Minimaal);
    EXPECT_EQ(kinds(state._live()), (QStringList{"hartslag", "stil", "label", "kaart", "bewijs"}));
    // "klopt" missing: the chain is not taken as intact.
    EXPECT_EQ(state._bewijsregel()["tekst"], QStringLiteral("Proof: the chain of seals is BROKEN"));
    // The two cards are the one for the broken chain and the one about the watcher. There are no
    // seal rows, as there are no entries.
    EXPECT_EQ(kinds(state._verzegeld()), (QStringList{"hero", "tekst", "rij", "rij", "kaart", "kaart"}));
    EXPECT_EQ(ofKind(state._knoppenblad(), QStringLiteral("kaart"))[0]["titel"], QStringLiteral("Not available yet"));
    EXPECT_EQ(ofKind(state._watAls(), QStringLiteral("kaart"))[0]["titel"], QStringLiteral("Nothing to run"));
}

} // namespace
} // namespace qm

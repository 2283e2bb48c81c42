// The city tree: leaves, the pair rule, odd nodes carried up, proofs, the list's refusals and the
// search by name. The same roots from merkletreejs and the game double's acceptance of every proof
// of the shipped list are in spel_boom_peer_test.cpp.

#include "spel/spel_keten.h"

#include "config/config.h"
#include "crypto/keccak.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// Expects the 32 bytes of a hash: std::copy has no bound of its own, so a longer input would write
// past the node.
Knoop k(const Bytes &b)
{
    Knoop out;
    std::copy(b.begin(), b.end(), out.begin());
    return out;
}

// The pair rule written out: the smaller node (first differing byte) first.
Knoop pair(const Knoop &a, const Knoop &b)
{
    Bytes joined;
    // Sorting the two makes the hash the same whichever side a node is on, so a proof needs no
    // left or right marks. For equal nodes the order makes no difference to the joined bytes.
    const bool aFirst = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end()) || a == b;
    const Knoop &x = aFirst ? a : b;
    const Knoop &y = aFirst ? b : a;
    joined.insert(joined.end(), x.begin(), x.end());
    joined.insert(joined.end(), y.begin(), y.end());
    return k(keccak256(joined));
}

// The text form that wortel() and bewijs() return, so that nodes can be compared with them as
// strings.
QString hex(const Knoop &n) { return QStringLiteral("0x") + bytesToHex(n); }

// The ids are padded to four digits: 7 gives "c0007" with the name "Stad 7". The cities share one
// country.
std::vector<SpelStad> cities(int n, const QString &land = QStringLiteral("NL"))
{
    std::vector<SpelStad> out;
    for (int i = 1; i <= n; ++i)
        out.push_back({QStringLiteral("c%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("Stad %1").arg(i), land});
    return out;
}

// Gives the refusal's text, or an empty string when the list was accepted. Exceptions other than
// SpelException pass through to the caller.
QString stedenRefusal(const QByteArray &json)
{
    try {
        StedenBoom::uitJson(json);
    } catch (const SpelException &e) {
        return e.bericht();
    }
    return {};
}

TEST(StedenBoom, TheLeafIsTheDoubleHashOfTheAbiEncodedIdAndCountry)
{
    // The leaf covers the id and the country but not the name. It is hashed twice, which keeps it
    // apart from an inner node, a single hash over two joined nodes.
    const Bytes encoded = hexToBytes(abiEncode({AbiTekst{QStringLiteral("c0001")}, AbiTekst{QStringLiteral("BE")}}));
    EXPECT_EQ(StedenBoom::blad(QStringLiteral("c0001"), QStringLiteral("BE")), k(keccak256(keccak256(encoded))));
    EXPECT_NE(StedenBoom::blad(QStringLiteral("c0001"), QStringLiteral("BE")),
              StedenBoom::blad(QStringLiteral("c0001"), QStringLiteral("NL")));
}

TEST(StedenBoom, OneCityIsItsOwnRoot)
{
    const StedenBoom boom = StedenBoom::bouw(cities(1));
    const Knoop leaf = StedenBoom::blad(QStringLiteral("c0001"), QStringLiteral("NL"));
    EXPECT_EQ(boom.wortel(), hex(leaf));
    // With one leaf there is nothing to pair, so the proof is empty and the leaf itself has to
    // equal the root.
    EXPECT_TRUE(boom.bewijs(QStringLiteral("c0001")).isEmpty());
    EXPECT_TRUE(StedenBoom::klopt({}, QStringLiteral("c0001"), QStringLiteral("NL"), boom.wortel()));
    Config c = Config::defaults();
    // The root is put in the settings with capital digits, so the check has to ignore their case.
    c.spelStadWortel = boom.wortel().toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x"));
    Config::Override pinned(c);
    // Without a root argument klopt uses the one from the settings, which the override above holds
    // until the end of the test.
    EXPECT_TRUE(StedenBoom::klopt({}, QStringLiteral("c0001"), QStringLiteral("NL")));
    // The country is part of the leaf, so the right id with another country does not lead to the
    // root.
    EXPECT_FALSE(StedenBoom::klopt({}, QStringLiteral("c0001"), QStringLiteral("BE")));
}

TEST(StedenBoom, ThreeCities)
{
    const StedenBoom boom = StedenBoom::bouw(cities(3));
    const Knoop l0 = StedenBoom::blad(QStringLiteral("c0001"), QStringLiteral("NL"));
    const Knoop l1 = StedenBoom::blad(QStringLiteral("c0002"), QStringLiteral("NL"));
    const Knoop l2 = StedenBoom::blad(QStringLiteral("c0003"), QStringLiteral("NL"));
    // The layers are three leaves, two nodes and the root.
    ASSERT_EQ(boom.lagen().size(), 3U);
    // The third leaf has no neighbour and goes up as it is; it is not hashed with itself.
    EXPECT_EQ(boom.lagen()[1], (std::vector<Knoop>{pair(l0, l1), l2}));
    EXPECT_EQ(boom.wortel(), hex(pair(pair(l0, l1), l2)));
    // From the bottom up: c0001 is paired with l1 and the result with l2. c0003 has no partner in
    // the first layer, so that step adds nothing and its proof has one entry.
    EXPECT_EQ(boom.bewijs(QStringLiteral("c0001")), (QStringList{hex(l1), hex(l2)}));
    EXPECT_EQ(boom.bewijs(QStringLiteral("c0003")), (QStringList{hex(pair(l0, l1))}));
    for (const SpelStad &s : boom.steden())
        EXPECT_TRUE(StedenBoom::klopt(boom.bewijs(s.id), s.id, s.land, boom.wortel())) << s.id.toStdString();
    // Starting from the leaf of c0002, the same proof would pair l1 with itself and end at another
    // root.
    EXPECT_FALSE(StedenBoom::klopt(boom.bewijs(QStringLiteral("c0001")), QStringLiteral("c0002"), QStringLiteral("NL"),
                                   boom.wortel()));
}

TEST(StedenBoom, TheFifthOfFiveIsCarriedUpTwice)
{
    const StedenBoom boom = StedenBoom::bouw(cities(5));
    const Knoop l4 = boom.lagen()[0][4];
    // The widths are 5, 3, 2 and 1; the last leaf is alone in the first two layers and is paired
    // only in the third.
    ASSERT_EQ(boom.lagen().size(), 4U);
    EXPECT_EQ(boom.lagen()[1].size(), 3U);
    EXPECT_EQ(boom.lagen()[1][2], l4);
    EXPECT_EQ(boom.lagen()[2].size(), 2U);
    EXPECT_EQ(boom.lagen()[2][1], l4);
    // Its one partner is the node over the first four cities, while c0001 meets a partner in each
    // of three layers.
    EXPECT_EQ(boom.bewijs(QStringLiteral("c0005")), (QStringList{hex(boom.lagen()[2][0])}));
    EXPECT_EQ(boom.bewijs(QStringLiteral("c0001")).size(), 3);
    for (const SpelStad &s : boom.steden())
        EXPECT_TRUE(StedenBoom::klopt(boom.bewijs(s.id), s.id, s.land, boom.wortel()));
}

TEST(StedenBoom, EqualNodesAndOrder)
{
    Knoop a{};
    Knoop b{};
    // The nodes differ in the last byte only, so the comparison has to run through all 32.
    b[31] = 1;
    EXPECT_TRUE(StedenBoom::_kleiner(a, b));
    EXPECT_FALSE(StedenBoom::_kleiner(b, a));
    // The order is strict: a node is not smaller than itself.
    EXPECT_FALSE(StedenBoom::_kleiner(a, a));
    EXPECT_EQ(StedenBoom::_knoop(a, b), StedenBoom::_knoop(b, a));
    // Two equal nodes are still hashed as a pair, unlike a node without a neighbour, which is
    // carried up.
    EXPECT_EQ(StedenBoom::_knoop(a, a), pair(a, a));
}

TEST(StedenBoom, UnknownCitiesAndMalformedProofs)
{
    const StedenBoom boom = StedenBoom::bouw(cities(4));
    EXPECT_FALSE(boom.stad(QStringLiteral("c0009")));
    // An unknown city gives an empty proof, just as the only city of a tree does, so an empty list
    // alone does not tell the two apart.
    EXPECT_TRUE(boom.bewijs(QStringLiteral("c0009")).isEmpty());
    EXPECT_EQ(boom.stad(QStringLiteral("c0002"))->naam, QStringLiteral("Stad 2"));
    EXPECT_FALSE(StedenBoom::klopt(boom.bewijs(QStringLiteral("c0001")), QStringLiteral("c0009"), QStringLiteral("NL"),
                                   boom.wortel()));
    try {
        // A proof entry of the wrong length throws, whereas a well-formed proof that does not fit
        // returns false. ADD_FAILURE is reached only if nothing was thrown.
        StedenBoom::klopt({QStringLiteral("0x12")}, QStringLiteral("c0001"), QStringLiteral("NL"), boom.wortel());
        ADD_FAILURE();
    } catch (const SpelException &e) {
        EXPECT_EQ(e.bericht(), QStringLiteral("not a 32-byte value"));
    }
}

TEST(StedenBoom, TheListsRefusals)
{
    // The id alone decides what counts as twice: the name and the country differ here.
    EXPECT_EQ(stedenRefusal(R"({"steden": [["c0001", "A", "NL"], ["c0001", "B", "BE"]]})"), QStringLiteral("city c0001 twice"));
    // A row must hold exactly three values; two and four are both refused.
    EXPECT_EQ(stedenRefusal(R"({"steden": [["c0001", "A"]]})"), QStringLiteral("city list unreadable"));
    EXPECT_EQ(stedenRefusal(R"({"steden": [["c0001", "A", "NL", "x"]]})"), QStringLiteral("city list unreadable"));
    EXPECT_EQ(stedenRefusal(R"([["c0001", "A", "NL"]])"), QStringLiteral("city list unreadable"));
    EXPECT_EQ(stedenRefusal(R"({"steden": {}})"), QStringLiteral("city list unreadable"));
    EXPECT_EQ(stedenRefusal(R"({"cities": []})"), QStringLiteral("city list unreadable"));
    EXPECT_EQ(stedenRefusal(R"({"steden": ["c0001"]})"), QStringLiteral("city list unreadable"));
    // A readable but empty list has its own refusal, since a tree without leaves would have no
    // root.
    EXPECT_EQ(stedenRefusal(R"({"steden": []})"), QStringLiteral("no cities"));
    // Text that is not JSON at all raises FormatError, not the refusal used for JSON of the wrong
    // shape.
    EXPECT_THROW(StedenBoom::uitJson("{\"steden\": ["), FormatError);
    // A value that is not a text is read in its text form.
    const StedenBoom boom = StedenBoom::uitJson(R"({"steden": [[7, "Zeven", "NL"], ["c0002", 8, "BE"]]})");
    EXPECT_EQ(boom.steden()[0].id, QStringLiteral("7"));
    EXPECT_EQ(boom.steden()[1].naam, QStringLiteral("8"));
    // The names differ from those in the list on purpose: the root stays the same because a name
    // is not hashed.
    EXPECT_EQ(boom.wortel(), StedenBoom::bouw({{QStringLiteral("7"), QStringLiteral("x"), QStringLiteral("NL")},
                                               {QStringLiteral("c0002"), QStringLiteral("y"), QStringLiteral("BE")}})
                                 .wortel());
}

TEST(StedenBoom, Plat)
{
    // ß becomes a single s, so the result is "strase" and not "strasse".
    EXPECT_EQ(StedenBoom::_plat(QStringLiteral("Straße")), QStringLiteral("strase"));
    EXPECT_EQ(StedenBoom::_plat(QStringLiteral("ÉCHIROLLES")), QStringLiteral("echirolles"));
    // Each letter gives exactly one letter: 28 go in and 28 come out.
    EXPECT_EQ(StedenBoom::_plat(QStringLiteral("àáâäãåçèéêëìíîïñòóôöõùúûüýÿß")),
              QStringLiteral("aaaaaaceeeeiiiinooooouuuuyys"));
    // Only ó is folded here. Ł is put in lower case but keeps its stroke and ź keeps its accent,
    // so the result is "łodź".
    EXPECT_EQ(StedenBoom::_plat(QStringLiteral("Łódź")), QStringLiteral("łódź").replace(u'ó', u'o'));
}

TEST(StedenBoom, SearchByNamePrefixFirstAccentsIgnored)
{
    const StedenBoom boom = StedenBoom::bouw({
        {QStringLiteral("c0001"), QStringLiteral("Liège"), QStringLiteral("BE")},
        {QStringLiteral("c0002"), QStringLiteral("Sint-Lieven"), QStringLiteral("BE")},
        {QStringLiteral("c0003"), QStringLiteral("Liege-Dorp"), QStringLiteral("NL")},
        {QStringLiteral("c0004"), QStringLiteral("Köln"), QStringLiteral("DE")},
        {QStringLiteral("c0005"), QStringLiteral("Bad Koln"), QStringLiteral("DE")},
    });
    const auto ids = [](const std::vector<SpelStad> &found) {
        QStringList out;
        for (const SpelStad &s : found)
            out << s.id;
        return out;
    };
    // c0002 stands before c0003 in the list but has "lie" only inside its name, so it comes after
    // both names that start with it.
    EXPECT_EQ(ids(boom.zoek(QStringLiteral("lie"))), (QStringList{QStringLiteral("c0001"), QStringLiteral("c0003"),
                                                                   QStringLiteral("c0002")}));
    // The query is trimmed and folded like the names: it becomes "liege", which Sint-Lieven does
    // not contain.
    EXPECT_EQ(ids(boom.zoek(QStringLiteral("  LIÈGE "))), (QStringList{QStringLiteral("c0001"), QStringLiteral("c0003")}));
    EXPECT_EQ(ids(boom.zoek(QStringLiteral("koln"))), (QStringList{QStringLiteral("c0004"), QStringLiteral("c0005")}));
    EXPECT_EQ(ids(boom.zoek(QStringLiteral("köln"), QStringLiteral("DE"))),
              (QStringList{QStringLiteral("c0004"), QStringLiteral("c0005")}));
    EXPECT_EQ(ids(boom.zoek(QStringLiteral("lie"), QStringLiteral("BE"))),
              (QStringList{QStringLiteral("c0001"), QStringLiteral("c0002")}));
    // The country is compared exactly, so in lower case it finds nothing.
    EXPECT_EQ(ids(boom.zoek(QStringLiteral("lie"), QStringLiteral("be"))), QStringList());
    EXPECT_EQ(ids(boom.zoek(QStringLiteral("c0001"))), QStringList());  // names only, never ids
    // An empty query matches every name.
    EXPECT_EQ(boom.zoek(QString()).size(), 5U);
}

TEST(StedenBoom, SearchStopsAtFortyAndAFullPrefixListLeavesNoRoomForTheRest)
{
    std::vector<SpelStad> list;
    for (int i = 1; i <= 50; ++i)
        list.push_back({QStringLiteral("c%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("Oost %1").arg(i),
                        i % 2 ? QStringLiteral("LU") : QStringLiteral("FR")});
    // Placed at the front of the list, so that list order alone would put it first. Its name only
    // contains the query, so the names that start with it must still come before it.
    list.insert(list.begin(), {QStringLiteral("c0000"), QStringLiteral("Groot-Oost"), QStringLiteral("LU")});
    // These names do not contain "oost"; they are there to fill up the search by country alone.
    for (int i = 51; i <= 120; ++i)
        list.push_back({QStringLiteral("c%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("Ort %1").arg(i),
                        QStringLiteral("LU")});
    const StedenBoom boom = StedenBoom::bouw(list);
    const auto found = boom.zoek(QStringLiteral("oost"));
    // Fifty names start with the query, so the 40 places are full before Groot-Oost gets a turn.
    ASSERT_EQ(found.size(), 40U);
    for (const SpelStad &s : found)
        EXPECT_TRUE(s.naam.startsWith(QStringLiteral("Oost"))) << s.naam.toStdString();
    // With the country filter only 25 start with the query; the contains-only match follows them.
    const auto lu = boom.zoek(QStringLiteral("oost"), QStringLiteral("LU"));
    // The odd numbers from 1 to 49 are the 25 in LU; with Groot-Oost that makes 26.
    ASSERT_EQ(lu.size(), 26U);
    EXPECT_EQ(lu.back().naam, QStringLiteral("Groot-Oost"));
    // An empty query with a country: the first 40 of that country in list order.
    const auto first = boom.zoek(QString(), QStringLiteral("LU"));
    ASSERT_EQ(first.size(), 40U);
    EXPECT_EQ(first[0].id, QStringLiteral("c0000"));
    EXPECT_EQ(first[1].id, QStringLiteral("c0001"));
    // c0000 and the 25 odd numbers take places 0 to 25, and the 14 left go to c0051 up to c0064.
    EXPECT_EQ(first[39].id, QStringLiteral("c0064"));
}

} // namespace

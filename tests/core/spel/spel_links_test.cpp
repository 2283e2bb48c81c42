// The world page's game links: which addresses are action or game-screen links, which of those are
// well formed, and what each asks for, as tables of addresses.

#include "spel/spel_links.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// Passed to both readers as the host their links must carry; rows under other.test come back as
// "none", not as "invalid".
const QString kWereld = QStringLiteral("world.test");
// "0x" and 64 lower-case digits. The upper-case row in the table turns "0X" back into "0x" after
// toUpper(), so the case of the digits is all that differs from the accepted value.
const QString kH64 = QStringLiteral("0x") + QString(64, QLatin1Char('a'));
const QString kZero64 = QStringLiteral("0x") + QString(64, QLatin1Char('0'));

// "none", "invalid", or the request's fields in a fixed order.
std::string linksDoe(const QString &address)
{
    // The result has two layers: an empty optional means the address is not an action link, while
    // a filled one says through geldig whether the link is well formed and through vraag what it
    // asks for.
    const auto uit = DoeVraag::uit(QUrl(address), kWereld);
    if (!uit)
        return "none";
    // No row expects "invalid with a request", so a reader that refuses a link but still hands out
    // its request fails the table. "valid without a request" below guards the opposite mix in the
    // same way.
    if (!uit->geldig)
        return uit->vraag ? "invalid with a request" : "invalid";
    if (!uit->vraag)
        return "valid without a request";
    const DoeVraag &v = *uit->vraag;
    // Fields are added in the order of this function, not of the query:
    // "doe=tap5&r=0&id=2147483648" and "doe=vul5&id=4&r=8" both print r before id.
    QString out = v.doe;
    // The test is whether the optional is filled, not whether its number is nonzero, so
    // "doe=unstake&r=0" still prints " r=0".
    if (v.r)
        out += QStringLiteral(" r=%1").arg(*v.r);
    if (v.id)
        out += QStringLiteral(" id=%1").arg(*v.id);
    if (v.stad)
        out += QStringLiteral(" stad=") + *v.stad;
    if (v.land)
        out += QStringLiteral(" land=") + *v.land;
    // Six characters are "0x" and four digits, enough to keep the expected text short; the rest of
    // the value is not compared.
    if (v.beweging)
        out += QStringLiteral(" beweging=") + v.beweging->left(6);
    // Prints how many parts the proof has, not the parts themselves. A schatkist link without a
    // bewijs parameter must give "bewijs=0", so the reader has to fill in an empty list there
    // instead of leaving the field unset.
    if (v.bewijs)
        out += QStringLiteral(" bewijs=%1").arg(v.bewijs->size());
    // The value is printed as a number, which is why "soort=07" in the address shows up as
    // "soort=7".
    if (v.soort)
        out += QStringLiteral(" soort=%1").arg(*v.soort);
    if (v.cargo)
        out += QStringLiteral(" cargo=%1").arg(*v.cargo);
    return out.toStdString();
}

// The query is pasted in unchanged, so rows write their own percent escapes, such as %0A for a
// line break at the end of a value.
QString doeLink(const QString &query)
{
    return QStringLiteral("https://world.test/spel/app-doe?") + query;
}

// Puts commas between the parts and none at the end. That lets one row add a comma to proof(2) and
// so test an empty last part; proof(20) and proof(21) sit on either side of the longest accepted
// proof.
QString proof(int parts)
{
    QStringList list;
    for (int i = 0; i < parts; ++i)
        list << kH64;
    return list.join(QLatin1Char(','));
}

// Rows come in groups per action word, and most groups pair an accepted value with its nearest
// refused neighbour. Limits differ by action: r stops at 5 for stake but at 8 for vul5, and id may
// be 0 for koop but not for vul5 or importeer5. Repeated and unknown parameters make a link
// invalid too.
TEST(DoeVraag, ReadsTheActionLinks)
{
    const struct {
        QString address;
        std::string want;
    } rows[] = {
        // Not an action link at all.
        {QStringLiteral("https://other.test/spel/app-doe?doe=claim"), "none"},
        {QStringLiteral("https://world.test/spel/app-doe/?doe=claim"), "none"},
        {QStringLiteral("https://world.test/spel/app-doen?doe=claim"), "none"},
        {QStringLiteral("https://world.test/v2.html?doe=claim"), "none"},
        // Scheme, port and fragment are not the reader's business; the host's letter case is not
        // either (addresses carry host names in lower case).
        {QStringLiteral("http://world.test:8080/spel/app-doe?doe=claim#x"), "claim"},
        {QStringLiteral("https://WORLD.test/spel/app-doe?doe=claim"), "claim"},
        // The action word.
        {doeLink(QStringLiteral("doe=claim")), "claim"},
        {doeLink(QStringLiteral("doe=opnemen")), "opnemen"},
        {doeLink(QStringLiteral("doe=verkoop")), "verkoop"},
        {doeLink(QStringLiteral("doe=starter")), "starter"},
        {QStringLiteral("https://world.test/spel/app-doe"), "invalid"},
        {doeLink(QStringLiteral("doe=claim&doe=claim")), "invalid"},
        {doeLink(QStringLiteral("doe=Claim")), "invalid"},
        {doeLink(QStringLiteral("doe=vlieg")), "invalid"},
        {doeLink(QStringLiteral("doe=claim%0A")), "invalid"},
        {doeLink(QStringLiteral("doe=claim&x=1")), "invalid"},
        // stake, unstake
        {doeLink(QStringLiteral("doe=stake&r=3")), "stake r=3"},
        {doeLink(QStringLiteral("doe=unstake&r=0")), "unstake r=0"},
        {doeLink(QStringLiteral("doe=stake&r=5")), "stake r=5"},
        {doeLink(QStringLiteral("doe=stake&r=6")), "invalid"},
        {doeLink(QStringLiteral("doe=stake&r=05")), "invalid"},
        {doeLink(QStringLiteral("doe=stake&r=-1")), "invalid"},
        {doeLink(QStringLiteral("doe=stake&r=3%0A")), "invalid"},
        {doeLink(QStringLiteral("doe=stake&r=%EF%BC%93")), "invalid"},   // a full-width 3
        {doeLink(QStringLiteral("doe=stake&r=3&x=1")), "invalid"},
        {doeLink(QStringLiteral("doe=stake&r=3&r=3")), "invalid"},
        {doeLink(QStringLiteral("doe=stake")), "invalid"},
        // koop, annuleer
        {doeLink(QStringLiteral("doe=koop&id=0")), "koop id=0"},
        {doeLink(QStringLiteral("doe=annuleer&id=2147483648")), "annuleer id=2147483648"},
        {doeLink(QStringLiteral("doe=koop&id=2147483649")), "invalid"},
        {doeLink(QStringLiteral("doe=koop&id=12345678901")), "invalid"},
        {doeLink(QStringLiteral("doe=koop&id=%D9%A1")), "invalid"},   // an Arabic-Indic 1
        {doeLink(QStringLiteral("doe=koop&id=7%0A")), "invalid"},
        {doeLink(QStringLiteral("doe=koop&id=")), "invalid"},
        // bedrijf
        {doeLink(QStringLiteral("doe=bedrijf&stad=c0042")), "bedrijf stad=c0042"},
        {doeLink(QStringLiteral("doe=bedrijf&stad=c123")), "invalid"},
        {doeLink(QStringLiteral("doe=bedrijf&stad=C1234")), "invalid"},
        {doeLink(QStringLiteral("doe=bedrijf&stad=c1234%0A")), "invalid"},
        // leger
        {doeLink(QStringLiteral("doe=leger&land=NL")), "leger land=NL"},
        {doeLink(QStringLiteral("doe=leger&land=nl")), "invalid"},
        {doeLink(QStringLiteral("doe=leger&beweging=") + kH64), "leger beweging=0xaaaa"},
        {doeLink(QStringLiteral("doe=leger&beweging=") + kZero64), "invalid"},
        {doeLink(QStringLiteral("doe=leger&beweging=") + kH64.toUpper().replace(QLatin1String("0X"), QLatin1String("0x"))), "invalid"},
        {doeLink(QStringLiteral("doe=leger&land=NL&beweging=") + kH64), "invalid"},
        {doeLink(QStringLiteral("doe=leger")), "invalid"},
        // schatkist
        {doeLink(QStringLiteral("doe=schatkist&land=DE")), "schatkist land=DE bewijs=0"},
        {doeLink(QStringLiteral("doe=schatkist&land=DE&bewijs=") + proof(1)), "schatkist land=DE bewijs=1"},
        {doeLink(QStringLiteral("doe=schatkist&land=DE&bewijs=") + proof(20)), "schatkist land=DE bewijs=20"},
        {doeLink(QStringLiteral("doe=schatkist&land=DE&bewijs=") + proof(21)), "invalid"},
        {doeLink(QStringLiteral("doe=schatkist&land=DE&bewijs=")), "invalid"},
        {doeLink(QStringLiteral("doe=schatkist&land=DE&bewijs=") + proof(2) + QStringLiteral(",")), "invalid"},
        {doeLink(QStringLiteral("doe=schatkist&land=DE&bewijs=") + proof(1) + QStringLiteral("&x=1")), "invalid"},
        {doeLink(QStringLiteral("doe=schatkist&land=DE&x=1")), "invalid"},
        {doeLink(QStringLiteral("doe=schatkist&land=de")), "invalid"},
        {doeLink(QStringLiteral("doe=schatkist")), "invalid"},
        // bouw5
        {doeLink(QStringLiteral("doe=bouw5&stad=ams-1_x&soort=07&cargo=8")), "bouw5 stad=ams-1_x soort=7 cargo=8"},
        {doeLink(QStringLiteral("doe=bouw5&stad=a&soort=15&cargo=0")), "bouw5 stad=a soort=15 cargo=0"},
        {doeLink(QStringLiteral("doe=bouw5&stad=a&soort=16&cargo=0")), "invalid"},
        {doeLink(QStringLiteral("doe=bouw5&stad=a&soort=1&cargo=9")), "invalid"},
        {doeLink(QStringLiteral("doe=bouw5&stad=") + QString(32, QLatin1Char('s')) + QStringLiteral("&soort=1&cargo=1")),
         "bouw5 stad=ssssssssssssssssssssssssssssssss soort=1 cargo=1"},
        {doeLink(QStringLiteral("doe=bouw5&stad=") + QString(33, QLatin1Char('s')) + QStringLiteral("&soort=1&cargo=1")), "invalid"},
        {doeLink(QStringLiteral("doe=bouw5&stad=%C3%A9&soort=1&cargo=1")), "invalid"},   // \w stays ASCII
        {doeLink(QStringLiteral("doe=bouw5&stad=a%20b&soort=1&cargo=1")), "invalid"},
        {doeLink(QStringLiteral("doe=bouw5&stad=a&soort=1")), "invalid"},
        // vul5, tap5, importeer5
        {doeLink(QStringLiteral("doe=vul5&id=4&r=8")), "vul5 r=8 id=4"},
        {doeLink(QStringLiteral("doe=tap5&r=0&id=2147483648")), "tap5 r=0 id=2147483648"},
        {doeLink(QStringLiteral("doe=vul5&id=4&r=9")), "invalid"},
        {doeLink(QStringLiteral("doe=vul5&r=1")), "invalid"},
        {doeLink(QStringLiteral("doe=vul5&id=0&r=1")), "invalid"},
        {doeLink(QStringLiteral("doe=importeer5&id=1")), "importeer5 id=1"},
        {doeLink(QStringLiteral("doe=importeer5&id=0")), "invalid"},
        {doeLink(QStringLiteral("doe=importeer5&id=2147483649")), "invalid"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the address is printed because the row
    // itself has no name.
    for (const auto &row : rows)
        EXPECT_EQ(linksDoe(row.address), row.want) << row.address.toStdString();
}

// Calls the id parser directly with plain text, without a URL around it. Both value and length are
// bounded: ten digits "0000000001" give 1, while eleven digits with the same value are refused.
TEST(DoeVraag, FacilityIds)
{
    // An absent parameter (nullopt) and an empty one ("") are separate inputs, and both must give
    // no id. The result is 64 bits wide because the highest id, 2147483648, is one more than a
    // signed 32-bit integer holds.
    const struct {
        std::optional<QString> text;
        std::optional<std::int64_t> want;
    } rows[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("1"), 1},
        {QStringLiteral("0000000001"), 1},
        {QStringLiteral("2147483648"), 2147483648LL},
        {QStringLiteral("0"), std::nullopt},
        {QStringLiteral("2147483649"), std::nullopt},
        {QStringLiteral("00000000001"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("+1"), std::nullopt},
        {QStringLiteral(" 1"), std::nullopt},
        {QStringLiteral("1\n"), std::nullopt},
    };
    // value_or gives the absent case a readable label; reading the empty optional directly would
    // be undefined behaviour.
    for (const auto &row : rows)
        EXPECT_EQ(DoeVraag::_id(row.text), row.want) << row.text.value_or(QStringLiteral("<none>")).toStdString();
}

// Unlike linksDoe, this does not look at the fields of a refused link. A missing stad or tab is
// printed as "-", so a valid link always names both.
std::string linksBedrijf(const QString &address)
{
    const auto uit = BedrijfVraag::uit(QUrl(address), kWereld);
    if (!uit)
        return "none";
    if (!uit->geldig)
        return "invalid";
    return ("valid stad=" + uit->stad.value_or(QStringLiteral("-")) + " tab=" + uit->tab.value_or(QStringLiteral("-")))
        .toStdString();
}

// Both parameters are optional, but they exclude each other: tab=markt and stad=c0001 are each
// valid alone and invalid together.
TEST(BedrijfVraag, ReadsTheGameScreenLinks)
{
    // Has no query and no final slash; adding "/" changes the path, so that row is "none" instead
    // of "invalid".
    const QString base = QStringLiteral("https://world.test/spel/app-bedrijf");
    const struct {
        QString address;
        std::string want;
    } rows[] = {
        {QStringLiteral("https://other.test/spel/app-bedrijf"), "none"},
        {base + QStringLiteral("/"), "none"},
        {base, "valid stad=- tab=-"},
        {base + QStringLiteral("?tab=markt"), "valid stad=- tab=markt"},
        {base + QStringLiteral("?tab=overzicht"), "valid stad=- tab=overzicht"},
        {base + QStringLiteral("?tab=grondstoffen"), "valid stad=- tab=grondstoffen"},
        {base + QStringLiteral("?tab=bedrijven"), "valid stad=- tab=bedrijven"},
        {base + QStringLiteral("?stad=c0001"), "valid stad=c0001 tab=-"},
        {base + QStringLiteral("?tab=markt&stad=c0001"), "invalid"},
        {base + QStringLiteral("?stad=c0001&stad=c0001"), "invalid"},
        {base + QStringLiteral("?tab=Markt"), "invalid"},
        {base + QStringLiteral("?tab=markt%0A"), "invalid"},
        {base + QStringLiteral("?stad=c0001%0A"), "invalid"},
        {base + QStringLiteral("?stad=c001"), "invalid"},
        {base + QStringLiteral("?land=NL"), "invalid"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(linksBedrijf(row.address), row.want) << row.address.toStdString();
}

} // namespace

// The world page host's navigation rule as a table: what is allowed, what is cancelled, and what
// a cancelled app link starts.

#include "app/wereld_regel.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// "allow", or "cancel" with the work it starts.
std::string regelUitkomst(const QString &address)
{
    // The world's host is fixed here, so each row is judged against world.test alone. QUrl
    // lowercases the host while parsing, which is why the WORLD.TEST row can match.
    const WereldBesluit b = wereldRegel(QUrl(address), QStringLiteral("world.test"));
    // The verdict and the work are written independently: a navigation that was allowed and still
    // started something would read "allow sign-in" and fail its row.
    std::string out = b.toestaan ? "allow" : "cancel";
    switch (b.werk) {
    // Adds nothing, so a bare "cancel" in the table also asserts that no work was started, as for
    // stad=c7.
    case WereldBesluit::Werk::Geen:
        break;
    case WereldBesluit::Werk::Aanmelden:
        out += " sign-in";
        break;
    case WereldBesluit::Werk::Doe:
        // Relies on the rule filling b.doe whenever it answers Doe. Only the action's name is
        // written, so the row with doe=stake&r=2 expects "cancel action stake" and does not check
        // the 2.
        out += " action " + b.doe->doe.toStdString();
        break;
    case WereldBesluit::Werk::Bedrijf:
        // A dash marks a link that named no stad: app-bedrijf alone gives "game - bedrijven", with
        // stad=c0007 it gives "game c0007 bedrijven".
        out += " game " + b.stad.value_or(QStringLiteral("-")).toStdString() + " " + b.tab.toStdString();
        break;
    case WereldBesluit::Werk::Melding:
        out += " message " + b.melding.toStdString();
        break;
    }
    return out;
}

TEST(WereldRegel, AnswersEveryNavigation)
{
    // Shared by three app-doe rows: r=9 with stake, the name vlieg, and claim followed by an
    // encoded line break. The text is compared in full, so rewording the message in the rule fails
    // them.
    const std::string unknown = "cancel message This Quen Mark does not know that button yet — update the app.";
    const struct {
        const char *address;
        std::string want;
    } rows[] = {
        {"https://world.test/v2.html?bron=quenmark", "allow"},
        {"https://world.test/in/a%20b%2Fc", "allow"},
        {"https://world.test:443/kaart", "allow"},
        {"https://WORLD.TEST/kaart", "allow"},
        {"", "cancel"},
        {"https://other.test/v2.html", "cancel"},
        {"https://world.test.other.test/", "cancel"},
        {"https://other.test/spel/app-aanmelden", "cancel"},
        {"https://other.test/spel/app-doe?doe=claim", "cancel"},
        {"about:blank", "cancel"},
        {"data:text/html,hi", "cancel"},
        {"javascript:alert(1)", "cancel"},
        {"file:///etc/passwd", "cancel"},
        // Only https on the default port is the world: the same host over plain http or on another
        // port is anyone's, and its links start nothing.
        {"http://world.test/v2.html", "cancel"},
        {"http://world.test/spel/app-aanmelden", "cancel"},
        {"http://world.test/spel/app-doe?doe=claim", "cancel"},
        {"https://world.test:8443/spel/app-doe?doe=claim", "cancel"},
        {"https://world.test:8443/spel/app-bedrijf", "cancel"},
        {"wss://world.test/spel/app-aanmelden", "cancel"},
        // The app links.
        {"https://world.test/spel/app-aanmelden", "cancel sign-in"},
        {"https://world.test/spel/app-aanmelden?x=1#y", "cancel sign-in"},
        {"https://world.test/spel/app-doe?doe=claim", "cancel action claim"},
        {"https://world.test/spel/app-doe?doe=stake&r=2", "cancel action stake"},
        {"https://world.test/spel/app-doe?doe=stake&r=9", unknown},
        {"https://world.test/spel/app-doe?doe=vlieg", unknown},
        {"https://world.test/spel/app-doe?doe=claim%0A", unknown},
        {"https://world.test/spel/app-bedrijf", "cancel game - bedrijven"},
        {"https://world.test/spel/app-bedrijf?tab=markt", "cancel game - markt"},
        {"https://world.test/spel/app-bedrijf?stad=c0007", "cancel game c0007 bedrijven"},
        {"https://world.test/spel/app-bedrijf?stad=c7", "cancel"},
        {"https://world.test/spel/app-bedrijf?tab=markt&stad=c0007", "cancel"},
        // Near misses are ordinary pages of the world.
        {"https://world.test/spel/app-doe/?doe=claim", "allow"},
        {"https://world.test/spel/app-aanmelden/", "allow"},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the printed address tells which
    // one failed.
    for (const auto &row : rows)
        EXPECT_EQ(regelUitkomst(QString::fromUtf8(row.address)), row.want) << row.address;
}

TEST(WereldRegel, WithoutAWorldHostNothingIsTheWorld)
{
    EXPECT_FALSE(wereldRegel(QUrl(QStringLiteral("https://world.test/")), QString()).toestaan);
    // Both hosts are empty here, so comparing them for equality alone would call this address the
    // world.
    EXPECT_FALSE(opDeWereld(QUrl(QStringLiteral("https:///")), QString()));
}

} // namespace

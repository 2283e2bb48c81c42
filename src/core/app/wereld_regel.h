#pragma once
// The world page host's one navigation rule: every address the embedded world page wants to open
// is answered here, at once, with allow or cancel, together with the work to start (without
// waiting) for the page's app links. Only pages served over https on the world host's default
// port count as the world: a plain-http page or another port on that host, open to anyone on the
// network, could otherwise start a sign-in or a game action.

#include "spel/spel_links.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace qm {

struct WereldBesluit {
    enum class Werk {
        Geen,        // nothing to start
        Aanmelden,   // the world sign-in
        Doe,         // a game action: `doe`
        Bedrijf,     // the game screen: `stad`, `tab`
        Melding,     // a message: `melding`
    };

    bool toestaan = false;
    Werk werk = Werk::Geen;
    std::optional<DoeVraag> doe;
    std::optional<QString> stad;
    QString tab;
    QString melding;

    // The message for an action link this version cannot read.
    static const QString onbekendeKnop;
};

// https, the world host (letter case aside) and its default port.
bool opDeWereld(const QUrl &address, const QString &wereldHost);

// The answer for one navigation of the world page.
WereldBesluit wereldRegel(const QUrl &address, const QString &wereldHost);

} // namespace qm

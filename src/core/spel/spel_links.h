#pragma once
// The world page's game links. The page asks the app to act by navigating to "/spel/app-doe" (a
// game action) or "/spel/app-bedrijf" (open the game screen) on the world host; these readers say
// whether an address is such a link, whether it is well formed, and what it asks for. Every value
// of a link is page input: each action takes exactly its own keys, each once, each value matching
// a fixed whole-value pattern (ASCII digits and word characters only). Nothing here throws or
// talks to the chain.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace qm {

struct DoeUitslag;

// One game action as the page asked for it; a field that the action does not name is none.
struct DoeVraag {
    QString doe;
    std::optional<int> r;
    std::optional<std::int64_t> id;
    std::optional<QString> stad;
    std::optional<QString> land;
    std::optional<QString> beweging;
    std::optional<QStringList> bewijs;   // the empty list for a treasury link without a proof
    std::optional<int> soort;
    std::optional<int> cargo;

    bool operator==(const DoeVraag &) const = default;

    using Uitslag = DoeUitslag;

    // None unless the address's host is the world host and its path exactly "/spel/app-doe"
    // (scheme, port and fragment are not looked at: the caller decides which pages may ask).
    static std::optional<Uitslag> uit(const QUrl &address, const QString &wereldHost);
    // The same for Config::current().worldHost.
    static std::optional<Uitslag> uit(const QUrl &address);

    // A facility id: 1 to 2^31 written in at most 10 ASCII digits; else none.
    static std::optional<std::int64_t> _id(const std::optional<QString> &text);
};

// The answer of DoeVraag::uit(): a well-formed link carries its request; a malformed one none.
struct DoeUitslag {
    bool geldig = false;
    std::optional<DoeVraag> vraag;
};

// Opening the game screen, optionally at a city or on a tab.
struct BedrijfVraag {
    std::optional<QString> stad;
    std::optional<QString> tab;
    bool geldig = false;

    bool operator==(const BedrijfVraag &) const = default;

    // None unless the address's host is the world host and its path exactly "/spel/app-bedrijf".
    static std::optional<BedrijfVraag> uit(const QUrl &address, const QString &wereldHost);
    static std::optional<BedrijfVraag> uit(const QUrl &address);
};

} // namespace qm

#pragma once
// The apps that run on this chain: the register the APPS screen lists (appRegister), what each app
// id opens (_bindingen: its full page and, for some, a card of its own in place of the standard
// one), and the icon and colour keys of the entries.

#include <QColor>
#include <QHash>
#include <QString>
#include <QUrl>

#include <vector>

namespace qm {

// The kinds, in the order the screen lists them.
enum class AppSoort { handel, keten, koppeling };
// The states, in the order of their badges.
enum class AppStatus { live, binnenkort, nietGebouwd };

// One register entry.
struct AppKaart {
    QString id;
    QString titel;
    QString tekst;
    AppSoort soort = AppSoort::handel;
    AppStatus status = AppStatus::nietGebouwd;
    QString icoon;
    QString kleur;
    // Who the app belongs to; no screen shows it.
    QString eigenaar;
};

// What an app id opens: the QML of its full page, and of the card that stands in the register in
// place of the standard card. An empty URL is none.
struct AppBinding {
    QUrl scherm;
    QUrl kaart;
};

// The two entries: the trader and the decentralised trader.
const std::vector<AppKaart> &appRegister();
// App id -> binding, made once on first use.
const QHash<QString, AppBinding> &_bindingen();

// The heading of a kind ("TRADING", "THIS CHAIN", "OUTSIDE CONNECTIONS").
QString appSoortKop(AppSoort soort);
// The badge of a state and its colour.
QString appStatusBadge(AppStatus status);
QColor appStatusKleur(AppStatus status);
// The HudIcon name of an icon key; an unknown key gives the generic icon.
QString appIcoon(const QString &key);
// The colour of a colour key; an unknown key gives cyan.
QColor appKleur(const QString &key);

} // namespace qm

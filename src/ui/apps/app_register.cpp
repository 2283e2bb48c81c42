/*
 * Fixed lookup tables for the APPS screen, filled on first call and handed out by const reference.
 * An entry holds short keys for its icon and colour, and the functions below turn those keys, the
 * kind and the status into what a view can draw. The id joins the two larger tables: an entry
 * finds its pages in _bindingen only when both spell it the same way.
 */
#include "app_register.h"

namespace qm {

const std::vector<AppKaart> &appRegister()
{
    // Within one kind, the panel shows the cards in this order, and the size of the list is the
    // total in its hero badge.
    static const std::vector<AppKaart> entries = {
        {QStringLiteral("orvane-trader"), QStringLiteral("ORVANE TRADER"),
         QStringLiteral("Trades perps on Bybit and seals every decision as it is made."), AppSoort::handel,
         AppStatus::live, QStringLiteral("trader"), QStringLiteral("groen"), QStringLiteral("you")},
        {QStringLiteral("defi-trader"), QStringLiteral("DEFI TRADER"),
         QStringLiteral("The same idea on decentralised exchanges, with no account to open."), AppSoort::handel,
         AppStatus::binnenkort, QStringLiteral("defi"), QStringLiteral("paars"), QStringLiteral("you")},
    };
    return entries;
}

const QHash<QString, AppBinding> &_bindingen()
{
    static const QHash<QString, AppBinding> bindings = {
        {QStringLiteral("orvane-trader"),
         {QUrl(QStringLiteral("qrc:/QuenMark/apps/TraderScreen.qml")), QUrl(QStringLiteral("qrc:/QuenMark/apps/TraderApp.qml"))}},
        {QStringLiteral("defi-trader"), {QUrl(QStringLiteral("qrc:/QuenMark/apps/DefiScreen.qml")), QUrl()}},
    };
    return bindings;
}

QString appSoortKop(AppSoort soort)
{
    // There is no default label, so a compiler that checks enum switches can point here when a
    // kind is added. The return below covers a value outside the enumerators.
    switch (soort) {
    case AppSoort::handel: return QStringLiteral("TRADING");
    case AppSoort::keten: return QStringLiteral("THIS CHAIN");
    case AppSoort::koppeling: return QStringLiteral("OUTSIDE CONNECTIONS");
    }
    return {};
}

QString appStatusBadge(AppStatus status)
{
    switch (status) {
    case AppStatus::live: return QStringLiteral("LIVE");
    case AppStatus::binnenkort: return QStringLiteral("UNFINISHED");
    case AppStatus::nietGebouwd: return QStringLiteral("NOT BUILT");
    }
    return {};
}

QColor appStatusKleur(AppStatus status)
{
    switch (status) {
    case AppStatus::live: return QColor::fromRgba(0xFF1FE39A);
    case AppStatus::binnenkort: return QColor::fromRgba(0xFFFFB524);
    // White at 38 % opacity, while the two colours above are written as ARGB with a full alpha
    // byte.
    case AppStatus::nietGebouwd: return QColor::fromRgbF(1, 1, 1, 0.38f);
    }
    return {};
}

QString appIcoon(const QString &key)
{
    static const QHash<QString, QString> icons = {
        {QStringLiteral("trader"), QStringLiteral("lineChart")}, {QStringLiteral("defi"), QStringLiteral("hub")},
        {QStringLiteral("pool"), QStringLiteral("drop")},         {QStringLiteral("brug"), QStringLiteral("bridgeArrows")},
        {QStringLiteral("munt"), QStringLiteral("coins")},        {QStringLiteral("stem"), QStringLiteral("ballot")},
    };
    return icons.value(key, QStringLiteral("shapes"));
}

QColor appKleur(const QString &key)
{
    static const QHash<QString, QRgb> colours = {
        {QStringLiteral("groen"), 0xFF1FE39A}, {QStringLiteral("cyaan"), 0xFF22E0FF}, {QStringLiteral("paars"), 0xFF9D5BFF},
        {QStringLiteral("roze"), 0xFFFF5CB4},  {QStringLiteral("amber"), 0xFFFFB524},
    };
    // fromRgba reads the alpha from the top byte, which is FF throughout this table.
    return QColor::fromRgba(colours.value(key, 0xFF22E0FF));
}

} // namespace qm

/*
 * Builds the fixed table of panels and answers lookups on it. The first call to any lookup fills
 * the table, and it stays constant from then on, so the shell can list rows, match spoken words
 * against their keywords and check ids against one shared copy. The accent ranking stands apart
 * from the table: it holds its own list of colours, which must match the rows' literals exactly
 * for a row to get its place.
 */
#include "desktop_panels.h"

#include <array>

namespace qm {

namespace {

// Row order matters: when two keywords of equal length match, the shell's voice matching keeps the
// earlier row, and its `_def` falls back to the first row.
std::vector<PDef> makePanels()
{
    auto row = [](QString id, QString title, QString group, QString icon, QRgb accent, QStringList keywords,
                  QString body, int rows, QString tileBody, int tileRows, bool wide, bool scrolls) {
        // Filled by position in the order of PDef's members. The two counts share a type, as do
        // the two flags, so a swapped pair would still compile.
        return PDef{std::move(id),   std::move(title), std::move(group), std::move(icon),
                    accent,          std::move(keywords), std::move(body), rows,
                    std::move(tileBody), tileRows,     wide,            scrolls};
    };
    std::vector<PDef> panels;
    panels.push_back(row(u"chat"_qs, u"CHAT"_qs, u"CHAT"_qs, u"chat"_qs, 0xFF22E0FF,
                         {u"chat"_qs, u"message"_qs, u"messages"_qs, u"talk"_qs, u"conversation"_qs},
                         u"chat"_qs, 560, u"chat"_qs, 420, false, true));
    panels.push_back(row(u"consensus"_qs, u"CONSENSUS"_qs, u"BRAIN"_qs, u"hexagon"_qs, 0xFF9D5BFF,
                         {u"consensus"_qs, u"validator"_qs, u"validators"_qs, u"chain"_qs, u"quenmark"_qs,
                          u"quen mark"_qs, u"turn"_qs, u"node"_qs, u"nodes"_qs},
                         u"consensus"_qs, 0, {}, 0, false, false));
    // The id differs from the body here: the id is the key in the layout file, so changing it
    // would orphan saved entries, while the body only picks the QML.
    panels.push_back(row(u"nethealth"_qs, u"NETWORK"_qs, u"BRAIN"_qs, u"verified"_qs, 0xFF1FE39A,
                         {u"health"_qs, u"split"_qs, u"fork"_qs, u"diagnose"_qs, u"finding"_qs, u"findings"_qs,
                          u"network"_qs},
                         u"health"_qs, 0, {}, 0, false, false));
    // Six rows in the full window, three in the tile.
    panels.push_back(row(u"blocks"_qs, u"BLOCKS"_qs, u"BRAIN"_qs, u"rows"_qs, 0xFF9D5BFF,
                         {u"block"_qs, u"blocks"_qs, u"height"_qs, u"gas"_qs}, u"blocks"_qs, 6, u"blocks"_qs, 3,
                         false, false));
    panels.push_back(row(u"chainaccounts"_qs, u"ACCOUNTS"_qs, u"BRAIN"_qs, u"group"_qs, 0xFFFFB524,
                         {u"account"_qs, u"accounts"_qs, u"balance"_qs, u"contract"_qs, u"contracts"_qs,
                          u"address"_qs},
                         u"accounts"_qs, 10, u"accounts"_qs, 3, false, false));
    panels.push_back(row(u"limits"_qs, u"LIMITS OF ORVANE"_qs, u"BRAIN"_qs, u"shield"_qs, 0xFF22E0FF,
                         {u"limit"_qs, u"limits"_qs, u"rights"_qs, u"authority"_qs, u"capability"_qs},
                         u"limits"_qs, 0, {}, 0, false, false));
    panels.push_back(row(u"settings"_qs, u"SETTINGS"_qs, u"BRAIN"_qs, u"settings"_qs, 0xFFC3B0FF,
                         {u"setting"_qs, u"settings"_qs, u"voice"_qs, u"host"_qs}, u"settings"_qs, 0, {}, 0,
                         true, false));
    // "balance" and "address" are also keywords of the accounts row, which stands earlier and wins
    // them. The longest word decides first, so "wallet balance" summons accounts: 7 letters
    // against 6.
    panels.push_back(row(u"wallet"_qs, u"WALLET"_qs, u"WALLET"_qs, u"wallet"_qs, 0xFF1FE39A,
                         {u"wallet"_qs, u"key"_qs, u"balance"_qs, u"qmk"_qs, u"send"_qs, u"pay"_qs,
                          u"address"_qs},
                         u"wallet"_qs, 0, {}, 0, false, false));
    panels.push_back(row(u"market"_qs, u"MARKETPLACE"_qs, u"MARKET"_qs, u"shop"_qs, 0xFFFFB524,
                         {u"market"_qs, u"marketplace"_qs, u"trade"_qs, u"buy"_qs, u"sell"_qs, u"listing"_qs},
                         u"market"_qs, 0, {}, 0, false, true));
    panels.push_back(row(u"apps"_qs, u"APPS"_qs, u"APPS"_qs, u"apps"_qs, 0xFFFF5CB4,
                         {u"app"_qs, u"apps"_qs, u"project"_qs, u"dapp"_qs}, u"apps"_qs, 0, {}, 0, false,
                         false));
    return panels;
}

} // namespace

const std::vector<PDef> &kPanels()
{
    // Built once, even if threads race to the first call. The vector never grows afterwards, so
    // pointers into it stay valid.
    static const std::vector<PDef> panels = makePanels();
    return panels;
}

// The match is exact and case-sensitive. The pointer refers to the shared table, so callers may
// keep it but must not free it.
const PDef *findPanel(const QString &id)
{
    for (const PDef &def : kPanels())
        if (def.id == id)
            return &def;
    return nullptr;
}

int rank(QRgb accent)
{
    // Position is the rank: chat's accent gives 0, the wallet's 1. Rows sharing an accent tie, and
    // the title then decides.
    static constexpr std::array<QRgb, 7> order = {0xFF22E0FF, 0xFF1FE39A, 0xFFFFB524, 0xFF9D5BFF,
                                                  0xFFC3B0FF, 0xFFFF5CB4, 0xFFFF5A5A};
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] == accent)
            return static_cast<int>(i);
    // One past the last index, so an unlisted accent sorts after the listed ones; it must grow
    // with the array.
    return 7;
}

} // namespace qm

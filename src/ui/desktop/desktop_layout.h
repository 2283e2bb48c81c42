#pragma once
// The desktop shell's geometry and its layout file as pure functions of the shell's state and the
// shell area's size, so each can be tested without a window: where every open panel stands (the
// focus slot, the dock column, floating windows), the three drag steps, the masonry repack of
// arranged mode, and the layout file's bytes both ways.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace qm {

using PanelPoints = QHash<QString, QPointF>;
using PanelSizes = QHash<QString, QSizeF>;
using PanelHeights = QHash<QString, double>;

// A floating panel without a size is this wide and at most this high.
inline constexpr double kFloatWidth = 400;
inline constexpr double kFloatHeight = 460;
// Where a panel goes when it is pinned without a position, and what a file member lacks.
inline constexpr double kPinX = 80;
inline constexpr double kPinY = 90;

// One placed window of a rebuild. `slot` is "focus", "dock" or "float"; `key` is the slot and the
// id ("float-wallet"), so a panel that changes place is built anew there. Dock windows stand in
// `open` order inside the dock column; their `at` is unused.
struct PlacedWindow {
    QString key;
    QString id;
    QString slot;
    QPointF at;
    double width = kFloatWidth;
    double maxHeight = kFloatHeight;
    bool focused = false;
    bool tile = false;
    bool pinned = false;
    bool collapsed = false;
    // The arrangement shows the tile only this high, ending at the area's bottom (0: whole).
    double cutHeight = 0;

    bool operator==(const PlacedWindow &) const = default;
};

struct PanelPlacementInput {
    QStringList open;
    PanelPoints pos;
    PanelSizes size;
    QStringList pinned;
    QStringList collapsed;
    QString focused;
    bool overview = false;
    // The tiles the arrangement cut at the bottom (Repack::cut).
    PanelHeights cut;
};

// The focus slot first, then the dock column, then the floating windows in `open` order (later
// ones drawn above).
std::vector<PlacedWindow> placePanels(const PanelPlacementInput &in, QSizeF area);

// The focus slot's greatest height for an area of height `h`.
double focusSlotHeight(double h);

// A panel window's minimum size: its header's row and a little of its body. A layout file's size
// is taken at least this large.
inline constexpr double kMinPanelWidth = 300;
inline constexpr double kMinPanelHeight = 180;

// A window's place kept in view: one that does not lie on the area whole (its width right of the
// launcher, and its
// height or as much of it as the area can show below the drag's top edge) goes to the nearest
// place that does, clear of the launcher and the top bar and 12 from the other edges; one that
// lies on it stays where it is. Nothing changes for an empty area.
QPointF keepInView(QPointF p, QSizeF window, QSizeF area);

// A panel window's header (its title bar), which takes its taps and drags.
inline constexpr double kHeaderHeight = 38;
// The least of a floating window's header that stays clear of the windows above it, with a gap.
inline constexpr double kHeaderStep = kHeaderHeight + 8;

// The launcher bar along the left edge, drawn above the windows.
inline constexpr double kLauncherEdge = 46;

// Whether a window's header lies on the area: the window's whole width right of the launcher, and
// its header between the drag's top edge and the bottom.
bool headerInView(QPointF p, double width, QSizeF area);

// One floating window as the shell draws it: where it stands and its laid-out size.
struct StackedWindow {
    QString id;
    QPointF at;
    QSizeF size;

    bool operator==(const StackedWindow &) const = default;
};
// A docked window's title bar as the shell lays it out: its top, and its width (0: the column
// does not show it). The column keeps kDockRight from the area's right edge.
struct DockHeader {
    double y = 0;
    double width = 0;

    bool operator==(const DockHeader &) const = default;
};
inline constexpr double kDockRight = 16;
// The title bars drawn under every floating window on an area: the focus slot's, and those of
// the dock column's windows (`dockHeaders`, by panel id).
QList<QRectF> headersBelowFloating(const std::vector<PlacedWindow> &placed, const QHash<QString, DockHeader> &dockHeaders,
                                   QSizeF area);

// Floating windows in drawing order (the first drawn lowest), each header kept clear of the windows
// drawn above it, so that every title bar can be seen and pressed. `raised` names the window the
// user just summoned or dropped (or none: empty): it stays drawn above the others, where it is, and
// the others make room for it. `headersBelow` are the title bars of the windows drawn under every
// floating one (the focus slot's, the dock column's): no floating window lies over them where the
// room allows; where it does not, the floating windows' own headers come first.
// When some header lies under a window, the windows are drawn top to bottom in the order they stand
// from the top of the area (one that starts lower comes above; the raised one above all), and a
// header still covered moves to the nearest place in view where it lies clear of the windows above
// it. Where a header has no such place, the windows stand as a stack of cards: each that shares a
// stretch of the width with one below it starts at least kHeaderStep lower, or only a header's
// height lower where the area is too low for that (a window smaller than the desktop's minimum).
// Windows whose headers all lie clear stay as they are. Every header then lies in the area and
// clear of the windows above it, for as many windows as the area's height has room for at
// kHeaderHeight each (ten on a window 480 high); on a lower one the headers of the windows drawn
// highest show, and those of the lowest lie under them.
std::vector<StackedWindow> keepHeadersClear(std::vector<StackedWindow> windows, QSizeF area, const QString &raised,
                                            const QList<QRectF> &headersBelow);

// Drag: where a panel without a position lands under the pointer, the stored position moved by
// the pointer's movement and kept inside the area, and the drop on the 8-pixel grid.
QPointF dragStartPosition(QPointF pointer);
QPointF dragMove(QPointF stored, QPointF delta, QSizeF area);
QPointF clampToArea(QPointF p, QSizeF area);
QPointF snapToGrid(QPointF p);

// The layout file. `whole` is false when the file held anything that was not taken as it stood
// (unreadable, too large, not a JSON object, a member skipped or read only in part): the next save
// would lose it, so the shell moves such a file aside first.
struct DesktopLayout {
    bool overview = false;
    // The open-all arrangement was on: it packs the tiles again once they are open.
    bool arranged = false;
    QStringList pinned;
    PanelPoints pos;
    PanelSizes size;
    QStringList collapsed;
    QStringList reopen;
};
struct LayoutRead {
    DesktopLayout layout;
    bool whole = true;
};
inline constexpr qint64 kLayoutFileLimit = 64 * 1024;
inline constexpr double kLayoutSizeLimit = 4000;

LayoutRead readLayout(const QByteArray &bytes);
// "_meta" holds "arranged" only while the arrangement is on.
QByteArray layoutBytes(bool overview, const QStringList &pinned, const QStringList &open, const PanelPoints &pos,
                       const PanelSizes &size, const QStringList &collapsed, bool arranged = false);

// Arranged mode. The ids of all panels sorted by accent rank, then title.
QStringList arrangedOrder();

struct RepackInput {
    QStringList open;
    PanelHeights heights;
    PanelSizes size;
    PanelPoints pos;
    // Where the right side's columns start: the shell keeps its voice buttons at the top right
    // corner clear of the tiles (kVoiceButtonsClear); the arrangement's own top is 66.
    double rightTop = 66;
};
// The shell's voice buttons stand 62 from the top, 44 high with their caption below: what lies
// at the right edge starts below this.
inline constexpr double kVoiceButtonsClear = 130;
// The least width the arrangement leaves the brain map between its two sides, or at the right
// of a window too narrow for that: the map's node card (195) with a gap at each side.
inline constexpr double kMapRoom = 212;
struct Repack {
    PanelSizes size;
    PanelPoints pos;
    // The tiles that would run past the bottom, with the height each is shown at, ending there.
    PanelHeights cut;
    // Some position differs from the stored one (a missing one counts as (0, 0)).
    bool moved = false;
};
// One pass for an area; nothing (no change, no save) while some open panel has no height yet. A
// column that would put a tile's header past the bottom holds its tiles as a stack of cards
// instead, each drawn above the one before it: every one shows its header and as much as the room
// leaves (the same for all that do not show whole), and the last one shows whole where it can.
// No tile reaches past the bottom (`cut`), and the tiles leave the map kMapRoom between them.
std::optional<Repack> repackGrid(QSizeF area, const RepackInput &in);

} // namespace qm

#include "desktop_layout.h"

#include "clear_place.h"
#include "desktop_panels.h"

#include "base/json_grens.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

using LayoutJson = nlohmann::ordered_json;

constexpr double kShellTopBar = 54;
constexpr double kFocusSlotLeft = 64;
constexpr double kFocusSlotTop = 70;
constexpr double kFocusWidth = 440;
constexpr double kDockWindowHeight = 420;

} // namespace

double focusSlotHeight(double h)
{
    return std::clamp(h - kShellTopBar - 32, 180.0, 4000.0);
}

std::vector<PlacedWindow> placePanels(const PanelPlacementInput &in, QSizeF area)
{
    QStringList floating;
    QStringList docked;
    for (const QString &id : in.open)
        (in.pos.contains(id) ? floating : docked).push_back(id);
    const QString slotted = docked.contains(in.focused) ? in.focused : QString();

    auto win = [&in](const QString &slot, const QString &id, bool focused, double maxHeight, double width,
                     bool tile) {
        PlacedWindow w;
        w.key = slot + u'-' + id;
        w.id = id;
        w.slot = slot;
        w.width = width;
        w.maxHeight = maxHeight;
        w.focused = focused;
        w.tile = tile;
        w.pinned = in.pinned.contains(id);
        w.collapsed = !tile && in.collapsed.contains(id);
        return w;
    };

    std::vector<PlacedWindow> out;
    if (!slotted.isEmpty()) {
        PlacedWindow w = win(u"focus"_qs, slotted, true, focusSlotHeight(area.height()), kFocusWidth, false);
        w.at = {kFocusSlotLeft, kFocusSlotTop};
        out.push_back(w);
    }
    for (const QString &id : docked)
        if (id != slotted)
            out.push_back(win(u"dock"_qs, id, false, kDockWindowHeight, kFloatWidth, false));
    for (const QString &id : floating) {
        const auto sized = in.size.constFind(id);
        const bool hasSize = sized != in.size.cend();
        PlacedWindow w = win(u"float"_qs, id, id == in.focused, hasSize ? sized->height() : kFloatHeight,
                             hasSize ? sized->width() : kFloatWidth, in.overview);
        w.at = in.pos.value(id);
        w.cutHeight = in.cut.value(id, 0);
        out.push_back(w);
    }
    return out;
}

QPointF dragStartPosition(QPointF pointer)
{
    return {std::max(pointer.x() - 180, 8.0), std::max(pointer.y() - 16, 58.0)};
}

QPointF clampToArea(QPointF p, QSizeF area)
{
    // The window's minimum size keeps the area above 140 × 106; a smaller one pins to the low edge.
    const double x = std::max(0.0, std::min(p.x(), area.width() - 140));
    const double y = std::max(46.0, std::min(p.y(), area.height() - 60));
    return {x, y};
}

QPointF keepInView(QPointF p, QSizeF window, QSizeF area)
{
    if (area.width() <= 0 || area.height() <= 0)
        return p;
    // The drag's top edge, the launcher's right edge with a gap, the top bar's edge with a gap.
    constexpr double top = 46;
    constexpr double viewLeft = 52;
    constexpr double viewTop = 62;
    constexpr double margin = 12;
    const double shown = std::min(window.height(), area.height() - viewTop - margin);
    const bool whole = std::isfinite(p.x()) && std::isfinite(p.y()) && p.x() >= kLauncherEdge
        && p.x() + window.width() <= area.width() && p.y() >= top && p.y() + shown <= area.height();
    if (whole)
        return p;
    const double x = std::isfinite(p.x()) ? p.x() : viewLeft;
    const double y = std::isfinite(p.y()) ? p.y() : viewTop;
    return {std::max(viewLeft, std::min(x, area.width() - margin - window.width())),
            std::max(viewTop, std::min(y, area.height() - margin - shown))};
}

bool headerInView(QPointF p, double width, QSizeF area)
{
    return std::isfinite(p.x()) && std::isfinite(p.y()) && p.x() >= kLauncherEdge && p.x() + width <= area.width()
        && p.y() >= 46
        && p.y() + kHeaderHeight <= area.height();
}

QList<QRectF> headersBelowFloating(const std::vector<PlacedWindow> &placed, const QHash<QString, DockHeader> &dockHeaders,
                                   QSizeF area)
{
    QList<QRectF> out;
    for (const PlacedWindow &w : placed) {
        if (w.slot == u"focus")
            out << QRectF(w.at, QSizeF(w.width, kHeaderHeight));
        else if (const auto at = dockHeaders.constFind(w.id); w.slot == u"dock" && at != dockHeaders.cend() && at->width > 0)
            out << QRectF(area.width() - kDockRight - at->width, at->y, at->width, kHeaderHeight);
    }
    return out;
}

std::vector<StackedWindow> keepHeadersClear(std::vector<StackedWindow> windows, QSizeF area, const QString &raised,
                                            const QList<QRectF> &headersBelow)
{
    const auto rect = [](const StackedWindow &w) { return QRectF(w.at, w.size); };
    const auto header = [](const StackedWindow &w) { return QRectF(w.at, QSizeF(w.size.width(), kHeaderHeight)); };
    const QRectF room(52, 62, area.width() - 52 - 12, area.height() - 62 - 12);
    // A window hangs down from its header: one whose header lies clear of the stretch of a title
    // bar's width from the room's top down to that bar lies clear of the bar.
    QList<QRectF> below;
    for (const QRectF &h : headersBelow)
        if (h.isValid() && h.bottom() > room.top())
            below << QRectF(h.left(), room.top(), h.width(), h.bottom() - room.top());
    const auto sharesWidth = [](const QRectF &a, const QRectF &b) { return a.left() < b.right() && b.left() < a.right(); };
    // The index of the first window whose header lies under a window drawn above it or over a
    // title bar drawn below; none: -1.
    const auto firstCovered = [&](bool withBelow = true) {
        for (std::size_t i = 0; i < windows.size(); ++i) {
            if (withBelow && std::ranges::any_of(below, [&](const QRectF &r) { return r.intersects(header(windows[i])); }))
                return std::ptrdiff_t(i);
            for (std::size_t j = i + 1; j < windows.size(); ++j)
                if (rect(windows[j]).intersects(header(windows[i])))
                    return std::ptrdiff_t(i);
        }
        return std::ptrdiff_t(-1);
    };
    if (firstCovered() < 0)
        return windows;
    // The window just summoned or dropped stays above the others, wherever it stands.
    const auto byTop = [&] {
        std::ranges::stable_sort(windows, {}, [&](const StackedWindow &w) { return std::pair(w.id == raised, w.at.y()); });
    };
    byTop();
    // From the top window down: each only has to keep clear of those above it, which stay put.
    for (std::size_t i = windows.size(); i-- > 0;) {
        QList<QRectF> above = below;
        for (std::size_t j = i + 1; j < windows.size(); ++j)
            above << rect(windows[j]);
        if (std::ranges::none_of(above, [&](const QRectF &r) { return r.intersects(header(windows[i])); }))
            continue;
        windows[i].at = clearPlace(header(windows[i]), above, room);
    }
    if (firstCovered() < 0)
        return windows;
    // Where the windows above leave a header no place (two wide windows on one spot, a window
    // as high as the room over another), the windows are laid as a stack of cards instead: in
    // the order they stand from the top, each that shares a stretch of the width with one drawn
    // below it starts at least `step` lower, down only as far as needed and up again where the
    // room's bottom is near, so that every header shows. Whole pixels: a header's height between
    // two cards must not be a rounding short of it.
    const double lowest = std::floor(std::max(room.top(), room.bottom() - kHeaderHeight));
    const auto stack = [&](double step, bool belowBars) {
        const auto highest = [&](const StackedWindow &w) {
            double y = std::ceil(room.top());
            for (const QRectF &b : belowBars ? below : QList<QRectF>())
                if (sharesWidth(b, rect(w)))
                    y = std::max(y, std::ceil(b.bottom()) + 8);
            return std::min(y, lowest);
        };
        byTop();
        for (std::size_t j = 0; j < windows.size(); ++j) {
            double y = std::round(std::clamp(windows[j].at.y(), highest(windows[j]), lowest));
            for (std::size_t k = 0; k < j; ++k)
                if (sharesWidth(rect(windows[k]), rect(windows[j])))
                    y = std::max(y, windows[k].at.y() + step);
            windows[j].at.setY(y);
        }
        for (std::size_t j = windows.size(); j-- > 0;) {
            double y = std::min(windows[j].at.y(), lowest);
            for (std::size_t k = j + 1; k < windows.size(); ++k)
                if (sharesWidth(rect(windows[k]), rect(windows[j])))
                    y = std::min(y, windows[k].at.y() - step);
            windows[j].at.setY(std::max(y, highest(windows[j])));
        }
    };
    // A room too low for a gap between the cards (a window below the desktop's minimum size)
    // still shows each header whole, the next card starting right below it. Where the cards have
    // no room below the focus slot's and the dock's title bars, the floating windows' own headers
    // come first: a floating window can be moved off a title bar, one whose header is hidden cannot.
    for (const bool belowBars : {true, false})
        for (const double step : {kHeaderStep, kHeaderHeight})
            if (firstCovered(belowBars) >= 0)
                stack(step, belowBars);
    return windows;
}

QPointF dragMove(QPointF stored, QPointF delta, QSizeF area)
{
    return clampToArea(stored + delta, area);
}

QPointF snapToGrid(QPointF p)
{
    // std::round takes halves away from zero.
    return {std::round(p.x() / 8) * 8, std::round(p.y() / 8) * 8};
}

namespace {

// A number the file may hold for a coordinate: finite, as written.
std::optional<double> layoutNumber(const LayoutJson &value)
{
    if (!value.is_number())
        return std::nullopt;
    const double d = value.get<double>();
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

// One panel member; nothing when it is skipped. `whole` turns false when something is left out.
bool readLayoutMember(const QString &id, const LayoutJson &value, DesktopLayout &out, bool &whole)
{
    if (!value.is_object()) {
        whole = false;
        return false;
    }
    const auto pinned = value.find("pinned");
    if (pinned == value.end() || *pinned != true) {
        whole = false;
        return false;
    }
    QPointF at(kPinX, kPinY);
    if (const auto x = value.find("x"); x != value.end()) {
        const auto d = layoutNumber(*x);
        if (!d) {
            whole = false;
            return false;
        }
        at.setX(*d);
    }
    if (const auto y = value.find("y"); y != value.end()) {
        const auto d = layoutNumber(*y);
        if (!d) {
            whole = false;
            return false;
        }
        at.setY(*d);
    }
    std::optional<QSizeF> size;
    const auto w = value.find("w");
    const auto h = value.find("h");
    if (w != value.end() || h != value.end()) {
        const auto wd = w != value.end() ? layoutNumber(*w) : std::optional<double>();
        const auto hd = h != value.end() ? layoutNumber(*h) : std::optional<double>();
        if ((w != value.end() && !wd) || (h != value.end() && !hd)) {
            whole = false;
            return false;
        }
        auto fits = [](double d) { return d > 0 && d <= kLayoutSizeLimit; };
        // A size is taken at least as large as a panel's minimum.
        if (wd && hd && fits(*wd) && fits(*hd))
            size = QSizeF(std::max(*wd, kMinPanelWidth), std::max(*hd, kMinPanelHeight));
        else
            whole = false;
    }
    out.pinned.push_back(id);
    out.pos.insert(id, at);
    if (size)
        out.size.insert(id, *size);
    if (const auto c = value.find("c"); c != value.end()) {
        if (*c == true)
            out.collapsed.push_back(id);
        else if (!c->is_boolean())
            whole = false;
    }
    if (const auto o = value.find("open"); o != value.end()) {
        if (*o == true && !out.reopen.contains(id))
            out.reopen.push_back(id);
        else if (!o->is_boolean())
            whole = false;
    }
    return true;
}

} // namespace

LayoutRead readLayout(const QByteArray &bytes)
{
    LayoutRead read;
    if (bytes.size() > kLayoutFileLimit) {
        read.whole = false;
        return read;
    }
    // A file with a NUL in it is not read up to the NUL: it does not read at all.
    const LayoutJson doc = leesJsonBegrensd<LayoutJson>(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!doc.is_object()) {
        read.whole = false;
        return read;
    }
    for (const auto &[key, value] : doc.items()) {
        const QString id = QString::fromStdString(key);
        if (id == u"_meta") {
            if (!value.is_object()) {
                read.whole = false;
                continue;
            }
            const auto overview = value.find("overview");
            read.layout.overview = overview != value.end() && *overview == true;
            const auto arranged = value.find("arranged");
            read.layout.arranged = arranged != value.end() && *arranged == true;
            continue;
        }
        if (!findPanel(id) || read.layout.pinned.contains(id)) {
            read.whole = false;
            continue;
        }
        readLayoutMember(id, value, read.layout, read.whole);
    }
    return read;
}

QByteArray layoutBytes(bool overview, const QStringList &pinned, const QStringList &open, const PanelPoints &pos,
                       const PanelSizes &size, const QStringList &collapsed, bool arranged)
{
    LayoutJson doc = LayoutJson::object();
    doc["_meta"] = LayoutJson{{"overview", overview}};
    if (arranged)
        doc["_meta"]["arranged"] = true;
    for (const QString &id : pinned) {
        LayoutJson entry = LayoutJson::object();
        const auto at = pos.constFind(id);
        entry["x"] = at != pos.cend() ? at->x() : kPinX;
        entry["y"] = at != pos.cend() ? at->y() : kPinY;
        if (const auto s = size.constFind(id); s != size.cend()) {
            entry["w"] = s->width();
            entry["h"] = s->height();
        }
        if (collapsed.contains(id))
            entry["c"] = true;
        entry["pinned"] = true;
        entry["open"] = open.contains(id);
        doc[id.toStdString()] = std::move(entry);
    }
    return QByteArray::fromStdString(doc.dump());
}

QStringList arrangedOrder()
{
    std::vector<const PDef *> defs;
    for (const PDef &def : kPanels())
        defs.push_back(&def);
    std::stable_sort(defs.begin(), defs.end(), [](const PDef *a, const PDef *b) {
        const int ra = rank(a->accent);
        const int rb = rank(b->accent);
        if (ra != rb)
            return ra < rb;
        return a->title < b->title;
    });
    QStringList ids;
    for (const PDef *def : defs)
        ids.push_back(def->id);
    return ids;
}

namespace {

// The largest step, at least a header and a gap, by which the stack of tiles of `whole` heights
// (each with its gap) fits `room` when each moves on by the step or by its whole height where that
// is less. Where steps of a header and a gap would put the last header past `headerRoom` (a window
// below the desktop's minimum size), a step is at least a header.
double stackStep(std::vector<double> whole, double room, double headerRoom)
{
    const double least = double(whole.size()) * kHeaderStep <= headerRoom ? kHeaderStep : kHeaderHeight;
    std::ranges::sort(whole);
    double used = 0;
    for (std::size_t k = 0; k < whole.size(); ++k) {
        const double left = double(whole.size() - k);
        const double step = (room - used) / left;
        if (step <= whole[k])
            return std::max(step, least);
        used += whole[k];
    }
    return std::max(least, whole.empty() ? 0 : whole.back());
}

} // namespace

std::optional<Repack> repackGrid(QSizeF area, const RepackInput &in)
{
    PanelHeights heights;
    for (const QString &id : in.open) {
        const auto h = in.heights.constFind(id);
        if (h == in.heights.cend())
            return std::nullopt;
        heights.insert(id, *h);
    }

    const double width = area.width();
    const double top = 66;
    const double bottom = area.height() - 12;
    const double usable = bottom - top;
    const double cap = usable * 96 / 100;
    const double centre = std::max(0.34 * width, 860.0);
    const double side = std::clamp((width - 48 - centre) / 2 - 24, 400.0, 100000.0);
    int columns = std::max(1, static_cast<int>(std::floor((side + 12) / 412)));
    const double threshold = 0.55 * usable;
    const double leftX = 60;
    const double rightX = width - 12 - columns * 400.0 - (columns - 1) * 12.0;
    // A window too narrow to keep the map's room between the two sides (it would lie under the
    // tiles, its buttons and node card with it) has every tile on the left, in as many columns as
    // leave the map that room at the right.
    const bool oneSide = rightX - (leftX + columns * 412.0 - 12) < kMapRoom;
    if (oneSide)
        columns = std::max(1, static_cast<int>(std::floor((width - 12 - kMapRoom - leftX + 12) / 412)));

    Repack out;
    out.size = in.size;
    out.pos = in.pos;
    for (const QString &id : in.open) {
        const double stored = in.size.contains(id) ? in.size.value(id).height() : 0;
        if (heights.value(id) > cap && stored > cap) {
            out.size.insert(id, QSizeF(400, cap));
            heights.insert(id, cap);
        }
    }

    auto accentOf = [](const QString &id) {
        const PDef *def = findPanel(id);
        return def ? def->accent : QRgb(0);
    };

    // Groups of one accent go, whole, to the lighter side (ties to the left).
    QStringList left;
    QStringList right;
    double leftTotal = 0;
    double rightTotal = 0;
    for (qsizetype i = 0; i < in.open.size();) {
        const QRgb accent = accentOf(in.open[i]);
        qsizetype end = i;
        double weight = 0;
        while (end < in.open.size() && accentOf(in.open[end]) == accent)
            weight += heights.value(in.open[end++]) + 12;
        const bool toRight = !oneSide && leftTotal > rightTotal;
        for (qsizetype k = i; k < end; ++k)
            (toRight ? right : left).push_back(in.open[k]);
        (toRight ? rightTotal : leftTotal) += weight;
        i = end;
    }

    auto place = [&](const QStringList &ids, double x, double sideTop) {
        std::vector<double> ends(static_cast<std::size_t>(columns), sideTop);
        std::vector<std::pair<int, double>> at;
        int column = 0;
        double y = sideTop;
        std::optional<QRgb> previous;
        for (const QString &id : ids) {
            const double h = heights.value(id);
            const QRgb accent = accentOf(id);
            const bool last = column == columns - 1;
            const bool pastBottom = y > sideTop && y + h > bottom;
            const bool newGroup = previous && *previous != accent && y - sideTop > threshold;
            if (!last && (pastBottom || newGroup)) {
                ++column;
                y = sideTop;
            }
            at.emplace_back(column, y);
            y += h + 12;
            ends[static_cast<std::size_t>(column)] = y;
            previous = accent;
        }
        // A column whose last header would lie past the bottom becomes a stack of cards: the tiles
        // before its last one each show the same part (at least a header and a gap), or the whole
        // tile where it is shorter, so that the last one ends at the bottom; with too little room
        // every step is a header and a gap, and the last one runs on past the bottom below its
        // header (on a window too low even for that, every step is a header). (A column
        // whose last tile only reaches past the bottom below its header stays as it is.)
        for (int c = 0; c < columns; ++c) {
            std::vector<std::size_t> in;
            for (std::size_t k = 0; k < at.size(); ++k)
                if (at[k].first == c)
                    in.push_back(k);
            if (in.size() < 2 || at[in.back()].second + kHeaderHeight <= bottom)
                continue;
            std::vector<double> whole;
            for (std::size_t k = 0; k + 1 < in.size(); ++k)
                whole.push_back(heights.value(ids[qsizetype(in[k])]) + 12);
            const double room = bottom - sideTop - heights.value(ids[qsizetype(in.back())]);
            const double step = stackStep(whole, room, bottom - sideTop - kHeaderHeight);
            double y = sideTop;
            for (std::size_t k = 0; k < in.size(); ++k) {
                at[in[k]].second = y;
                if (k + 1 < in.size())
                    y += std::min(whole[k], step);
            }
            ends[std::size_t(c)] = y + heights.value(ids[qsizetype(in.back())]) + 12;
        }
        const double lowest = *std::max_element(ends.begin(), ends.end()) - 12;
        const double shift = std::max(0.0, (bottom - lowest) / 2);
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const auto &[c, py] = at[static_cast<std::size_t>(i)];
            const QPointF next(x + c * 412.0, py + shift);
            if (in.pos.value(ids[i]) != next)
                out.moved = true;
            out.pos.insert(ids[i], next);
            // A tile that would run on past the bottom (one of a stack of cards taller than the
            // cards after it, a last one with too little room) ends there instead.
            if (next.y() + heights.value(ids[i]) > bottom)
                out.cut.insert(ids[i], std::max(kHeaderHeight, bottom - next.y()));
        }
    };
    place(left, leftX, top);
    place(right, rightX, std::max(top, in.rightTop));
    return out;
}

} // namespace qm

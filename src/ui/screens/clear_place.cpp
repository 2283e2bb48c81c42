/*
 * Finds room for a control by trying a limited set of candidates. Covering rectangles are first
 * grown by the gap, so clearance becomes a plain overlap test. clearRoom pairs candidate left and
 * top edges and ranks the pairs by clear height, then by distance; clearPlace is that search with
 * no shrinking allowed. clearStretch works in one dimension, sweeping the band from left to right
 * for the widest free run.
 */
#include "clear_place.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace qm {

QRectF clearRoom(const QRectF &want, const QList<QRectF> &covered, const QRectF &room, double least, double gap)
{
    const double w = want.width();
    const double h = want.height();
    // A minimum above the wanted height would demand more room than the control uses.
    least = std::min(least, h);
    std::vector<QRectF> blocked;
    blocked.reserve(std::size_t(covered.size()));
    for (const QRectF &r : covered)
        if (r.isValid() && std::isfinite(r.x() + r.y() + r.width() + r.height()))
            blocked.push_back(r.adjusted(-gap, -gap, gap, gap));
    // The height a box of the wanted width has at (x, y), up to the wanted one; 0 when not even
    // `least` of it lies clear.
    const auto heightAt = [&](double x, double y) {
        const QRectF box(x, y, w, least);
        if (box.left() < room.left() || box.top() < room.top() || box.right() > room.right()
            || box.bottom() > room.bottom())
            return 0.0;
        double tall = std::min(h, room.bottom() - y);
        for (const QRectF &b : blocked) {
            if (b.intersects(box))
                return 0.0;
            // A rectangle below the minimum box shortens the control instead of ruling the place
            // out: from y 100, with a minimum of 50 and a blocked top at 292, a wanted height of
            // 250 becomes 192.
            if (b.left() < box.right() && b.right() > box.left() && b.top() >= box.bottom())
                tall = std::min(tall, b.top() - y);
        }
        return tall;
    };
    if (heightAt(want.x(), want.y()) >= h)
        return want;

    // Beside each covering rectangle, and `gap` inside the room's own edges: where the rectangles
    // leave no place beside them, the room's corners and sides may still.
    std::vector<double> xs{want.x(), room.left() + gap, room.right() - gap - w};
    std::vector<double> ys{want.y(), room.top() + gap, room.bottom() - gap - h, room.bottom() - gap - least};
    for (const QRectF &b : blocked) {
        // Touching edges do not count as intersecting, so a box flush against a grown rectangle
        // can still pass heightAt.
        xs.push_back(b.left() - w);
        xs.push_back(b.right());
        ys.push_back(b.top() - h);
        ys.push_back(b.bottom());
    }
    QRectF best = want;
    double bestHeight = 0;
    double nearest = std::numeric_limits<double>::infinity();
    for (const double x : xs) {
        for (const double y : ys) {
            const double tall = heightAt(x, y);
            if (tall <= 0 || tall < bestHeight)
                continue;
            const double d = std::hypot(x - want.x(), y - want.y());
            if (tall > bestHeight || d < nearest) {
                bestHeight = tall;
                nearest = d;
                best = QRectF(x, y, w, tall);
            }
        }
    }
    return best;
}

QPointF clearPlace(const QRectF &want, const QList<QRectF> &covered, const QRectF &room, double gap)
{
    return clearRoom(want, covered, room, want.height(), gap).topLeft();
}

QRectF clearStretch(const QRectF &band, const QList<QRectF> &covered, double least, double gap)
{
    std::vector<std::pair<double, double>> blocked;
    for (const QRectF &r : covered) {
        if (!r.isValid() || !std::isfinite(r.x() + r.y() + r.width() + r.height()))
            continue;
        const QRectF b = r.adjusted(-gap, -gap, gap, gap);
        if (b.intersects(band))
            blocked.emplace_back(b.left(), b.right());
    }
    std::ranges::sort(blocked);

    const double middle = band.center().x();
    double bestLeft = band.left();
    double bestWidth = -1;
    const auto consider = [&](double left, double right) {
        const double width = right - left;
        const double off = std::abs((left + right) / 2 - middle);
        const double bestOff = std::abs(bestLeft + bestWidth / 2 - middle);
        if (width > bestWidth || (width == bestWidth && off < bestOff)) {
            bestLeft = left;
            bestWidth = width;
        }
    };
    double from = band.left();
    for (const auto &[left, right] : blocked) {
        if (left > from)
            consider(from, std::min(left, band.right()));
        // The maximum keeps a rectangle nested in an earlier, wider one from moving the sweep
        // back. In a band from 0 to 400, blocks 100 to 180 and 150 to 250 leave the runs 0 to 100
        // and 250 to 400; the second wins.
        from = std::max(from, right);
        if (from >= band.right())
            break;
    }
    if (from < band.right())
        consider(from, band.right());

    if (bestWidth >= least)
        return QRectF(bestLeft, band.top(), bestWidth, band.height());
    const double width = std::min(least, band.width());
    // A fully covered band leaves bestWidth at -1, hence the fallback to the band's middle.
    const double centre = bestWidth > 0 ? bestLeft + bestWidth / 2 : middle;
    // With a band from 0 to 400, a minimum of 200 and a widest run from 340 to 400, the centre 370
    // gives a left edge of 270, which is clamped to 200.
    const double left = std::clamp(centre - width / 2, band.left(), band.right() - width);
    return QRectF(left, band.top(), width, band.height());
}

} // namespace qm

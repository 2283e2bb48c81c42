#include "clear_place.h"

#include <cmath>
#include <limits>
#include <vector>

namespace qm {

QPointF clearPlace(const QRectF &want, const QList<QRectF> &covered, const QRectF &room, double gap)
{
    const double w = want.width();
    const double h = want.height();
    std::vector<QRectF> blocked;
    blocked.reserve(std::size_t(covered.size()));
    for (const QRectF &r : covered)
        if (r.isValid() && std::isfinite(r.x() + r.y() + r.width() + r.height()))
            blocked.push_back(r.adjusted(-gap, -gap, gap, gap));
    const auto clear = [&](double x, double y) {
        const QRectF box(x, y, w, h);
        if (box.left() < room.left() || box.top() < room.top() || box.right() > room.right()
            || box.bottom() > room.bottom())
            return false;
        for (const QRectF &b : blocked)
            if (b.intersects(box))
                return false;
        return true;
    };
    if (clear(want.x(), want.y()))
        return want.topLeft();

    std::vector<double> xs{want.x()};
    std::vector<double> ys{want.y()};
    for (const QRectF &b : blocked) {
        xs.push_back(b.left() - w);
        xs.push_back(b.right());
        ys.push_back(b.top() - h);
        ys.push_back(b.bottom());
    }
    QPointF best = want.topLeft();
    double nearest = std::numeric_limits<double>::infinity();
    for (const double x : xs) {
        for (const double y : ys) {
            const double d = std::hypot(x - want.x(), y - want.y());
            if (d < nearest && clear(x, y)) {
                nearest = d;
                best = QPointF(x, y);
            }
        }
    }
    return best;
}

} // namespace qm

#pragma once
// Where something that can be pressed goes when a host lays windows over the screen: the place
// nearest to where it wants to stand that lies inside its room and clear of every covering
// rectangle. A pure function, so that it can be tested without a window.

#include <QList>
#include <QPointF>
#include <QRectF>

namespace qm {

// The top left corner for `want` (its wanted place and size) inside `room`, at least `gap` from
// every rectangle of `covered`: `want`'s own corner when that lies clear, else the nearest corner
// that does among the places beside the covering rectangles (left or right of one, above or below
// one, in any pairing). `want`'s corner when no such place lies clear.
QPointF clearPlace(const QRectF &want, const QList<QRectF> &covered, const QRectF &room, double gap = 8);

} // namespace qm

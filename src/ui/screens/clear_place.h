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
// that does among the places beside the covering rectangles and against the room's edges (left or
// right of one or of the room, above or below one or at the room's top or bottom, in any
// pairing; `gap` inside the room's edges). `want`'s corner when no such place lies clear.
QPointF clearPlace(const QRectF &want, const QList<QRectF> &covered, const QRectF &room, double gap = 8);

// The same for something that can be made shorter (a card whose text is cut to fit): the place and
// height for `want` where it lies clear at its full height, as clearPlace finds it; where there is
// none, the place among the same that leaves it the most height, at least `least`, the nearest
// among equals, with that height. `want` as it is when no place leaves it `least`.
QRectF clearRoom(const QRectF &want, const QList<QRectF> &covered, const QRectF &room, double least, double gap = 8);

// The part of `band` (a strip as wide as its owner may be) for something that narrows rather than
// moves: the widest run of the band's width that lies at least `gap` from every rectangle of
// `covered` over the band's whole height, the one nearest the band's middle among equals. When no
// run is `least` wide, `least` (at most the band's width) about the widest run's middle, kept
// inside the band: too narrow to use is worse than reaching under a window.
QRectF clearStretch(const QRectF &band, const QList<QRectF> &covered, double least, double gap = 8);

} // namespace qm

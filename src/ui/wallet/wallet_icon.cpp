/*
 * Draws small line icons by name inside a Qt Quick item. A lookup table built on first use maps a
 * name to a function that strokes the shape on a 24 by 24 square, with y growing downwards. The
 * setters store the name or colour, ask for a repaint and signal the change; when the scene graph
 * later calls the paint method, it finds the drawing, centres and scales the square to fit the
 * item, sets a pen in the item's colour and hands the painter over. Drawings therefore rely on the
 * pen, empty brush and scale prepared there, and change them only for their own needs.
 */
#include "wallet_icon.h"

#include <QPainter>
#include <QPainterPath>

#include <functional>
#include <map>

namespace qm {

namespace {

using Draw = std::function<void(QPainter &)>;

// Strokes the shaft, then both head strokes outwards from the tip at to, so head1 and head2 are
// the far ends of the barbs. The caller works these out; nothing is derived from the shaft's
// direction. Passing the same point for from and to leaves just a head, which "sync" uses to put
// heads on its arcs.
void arrow(QPainter &p, QPointF from, QPointF to, QPointF head1, QPointF head2)
{
    p.drawLine(from, to);
    p.drawLine(to, head1);
    p.drawLine(to, head2);
}

// Traces the outline clockwise from the top centre, mirrored about x = 12: a point at x on the
// right has its partner at 24 - x on the left. "shield" and "shieldAlert" share it, so a change
// here shows in both.
QPainterPath shieldOutline()
{
    QPainterPath s;
    s.moveTo(12, 2.5);
    s.lineTo(20, 5.5);
    s.lineTo(20, 11);
    // The lower right side curves into the bottom tip at (12, 21.5). The next curve uses the same
    // control points mirrored, 16.5 becoming 7.5 and 20 becoming 4, and must stay in step to keep
    // the shield even.
    s.cubicTo(20, 16, 16.5, 19.5, 12, 21.5);
    s.cubicTo(7.5, 19.5, 4, 16, 4, 11);
    s.lineTo(4, 5.5);
    // Draws the last edge, from (4, 5.5) back to the start at (12, 2.5), with a proper join there
    // instead of two line ends.
    s.closeSubpath();
    return s;
}

// Returns the one table that both knows() and paint() read, so a name that is known is also one
// that can be drawn. It is const and lives until the program ends, so an iterator into it stays
// valid while a drawing runs.
const std::map<QString, Draw> &icons()
{
    // A function-local static is built on the first call, and the language guarantees a single
    // initialisation even when two threads arrive together. That matters because Qt Quick can
    // paint on its render thread while knows() is called elsewhere.
    static const std::map<QString, Draw> table = {
        {QStringLiteral("wallet"),
         [](QPainter &p) {
             p.drawRoundedRect(QRectF(3, 6, 18, 13), 2.5, 2.5);
             p.drawLine(QPointF(5, 6), QPointF(16, 3));
             p.drawRoundedRect(QRectF(14, 10.5, 7, 4), 1.5, 1.5);
         }},
        {QStringLiteral("history"),
         [](QPainter &p) {
             // drawArc counts in sixteenths of a degree, from three o'clock, counter-clockwise
             // when positive, hence the factors of 16 throughout. This arc starts at 200 degrees,
             // near (4.5, 14.7), and runs 310 degrees clockwise over the top to 250 degrees,
             // leaving a 50 degree gap at the lower left beside the arrowhead.
             p.drawArc(QRectF(4, 4, 16, 16), 200 * 16, -310 * 16);
             p.drawLine(QPointF(4.5, 9), QPointF(4.2, 13.2));
             p.drawLine(QPointF(4.2, 13.2), QPointF(1.8, 10.6));
             p.drawLine(QPointF(12, 8), QPointF(12, 12.5));
             p.drawLine(QPointF(12, 12.5), QPointF(15, 14.5));
         }},
        {QStringLiteral("arrowUpRight"),
         [](QPainter &p) { arrow(p, {6, 18}, {18, 6}, {9, 6}, {18, 15}); }},
        {QStringLiteral("arrowDownLeft"),
         [](QPainter &p) { arrow(p, {18, 6}, {6, 18}, {15, 18}, {6, 9}); }},
        {QStringLiteral("arrowDown"),
         [](QPainter &p) {
             p.drawLine(QPointF(7, 10), QPointF(12, 15));
             p.drawLine(QPointF(12, 15), QPointF(17, 10));
         }},
        {QStringLiteral("eyeOff"),
         [](QPainter &p) {
             QPainterPath eye;
             eye.moveTo(2, 12);
             // A quadratic curve reaches only halfway to its control point: with ends at y = 12
             // and the control at y = 2 the lid peaks at 0.5 * 12 + 0.5 * 2 = 7. The lower lid
             // bottoms out at 17 in the same way, so the pupil, from 9 to 15, fits between them.
             eye.quadTo(12, 2, 22, 12);
             eye.quadTo(12, 22, 2, 12);
             p.drawPath(eye);
             p.drawEllipse(QPointF(12, 12), 3, 3);
             p.drawLine(QPointF(4, 4), QPointF(20, 20));
         }},
        {QStringLiteral("shield"),
         [](QPainter &p) {
             p.drawPath(shieldOutline());
         }},
        {QStringLiteral("spanner"),
         [](QPainter &p) {
             p.drawLine(QPointF(4, 20), QPointF(13, 11));
             // Runs clockwise from 135 to 225 degrees round (16, 8), so the 90 degree opening
             // faces left. The lower end of the arc lies near (12.5, 11.5), where the handle
             // arrives.
             p.drawArc(QRectF(11, 3, 10, 10), 135 * 16, -270 * 16);
         }},
        {QStringLiteral("lock"),
         [](QPainter &p) {
             p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
             // Only the upper half of the 12-unit-high ellipse is drawn, so the shackle ends at
             // its middle, y = 10. The two short lines carry it down to the body's top edge at y =
             // 11.
             p.drawArc(QRectF(8, 4, 8, 12), 0, 180 * 16);
             p.drawLine(QPointF(8, 10), QPointF(8, 11));
             p.drawLine(QPointF(16, 10), QPointF(16, 11));
         }},
        {QStringLiteral("pencil"),
         [](QPainter &p) {
             QPainterPath pen;
             pen.moveTo(4, 20);
             pen.lineTo(5, 15.5);
             pen.lineTo(15.5, 5);
             pen.lineTo(19, 8.5);
             pen.lineTo(8.5, 19);
             pen.closeSubpath();
             p.drawPath(pen);
             // This is the pencil's blunt end, from (15.5, 5) to (19, 8.5), shifted by (-2.5,
             // 2.5). The shift follows the shaft, so both ends of the band land exactly on the
             // long sides.
             p.drawLine(QPointF(13, 7.5), QPointF(16.5, 11));
         }},
        {QStringLiteral("block"),
         [](QPainter &p) {
             p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
             // The ends lie about 8.49 from the centre, so the slash stops on the 8.5 radius
             // circle and does not stick out.
             p.drawLine(QPointF(6, 6), QPointF(18, 18));
         }},
        {QStringLiteral("link"),
         [](QPainter &p) {
             // A corner radius of 3.5 is half the height of 7, which makes each link a pill. The
             // two overlap from x = 10.5 to 13.5.
             p.drawRoundedRect(QRectF(2.5, 8.5, 11, 7), 3.5, 3.5);
             p.drawRoundedRect(QRectF(10.5, 8.5, 11, 7), 3.5, 3.5);
         }},
        {QStringLiteral("sweep"),
         [](QPainter &p) {
             p.drawLine(QPointF(18, 3), QPointF(11, 12));
             QPainterPath brush;
             brush.moveTo(8, 11);
             brush.lineTo(14, 15);
             brush.lineTo(10, 21);
             brush.lineTo(3, 17);
             brush.closeSubpath();
             p.drawPath(brush);
         }},
        {QStringLiteral("lockOpen"),
         [](QPainter &p) {
             p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
             // The shackle spans 30 to 180 degrees, so its free right end hangs near (15.5, 6),
             // well above the body at y = 11. Only the left side gets a line down to the body,
             // which is what tells this icon from "lock".
             p.drawArc(QRectF(8, 3, 8, 12), 30 * 16, 150 * 16);
             p.drawLine(QPointF(8, 9), QPointF(8, 11));
         }},
        {QStringLiteral("network"),
         [](QPainter &p) {
             p.drawEllipse(QPointF(12, 5), 2.5, 2.5);
             p.drawEllipse(QPointF(5, 18), 2.5, 2.5);
             p.drawEllipse(QPointF(19, 18), 2.5, 2.5);
             // The lines start and stop on the rims: (11, 7.3) is about 2.5 from the centre (12,
             // 5), the circle's radius. The circles are not filled, so a line drawn to a centre
             // would show inside them.
             p.drawLine(QPointF(11, 7.3), QPointF(6.2, 15.8));
             p.drawLine(QPointF(13, 7.3), QPointF(17.8, 15.8));
             p.drawLine(QPointF(7.5, 18), QPointF(16.5, 18));
         }},
        {QStringLiteral("copy"),
         [](QPainter &p) {
             p.drawRoundedRect(QRectF(8, 8, 12, 13), 2, 2);
             p.drawLine(QPointF(5, 16), QPointF(4, 16));
             // Nothing is filled, so the front sheet cannot hide the one behind. The back sheet is
             // drawn only along the edges that would stay in view, ending at (15, 5), short of the
             // front sheet's top at y = 8.
             p.drawPolyline(QPolygonF({QPointF(4, 16), QPointF(4, 3), QPointF(15, 3), QPointF(15, 5)}));
         }},
        {QStringLiteral("note"),
         [](QPainter &p) {
             p.drawRoundedRect(QRectF(5, 3, 14, 18), 2, 2);
             p.drawLine(QPointF(8, 8), QPointF(16, 8));
             p.drawLine(QPointF(8, 12), QPointF(16, 12));
             p.drawLine(QPointF(8, 16), QPointF(13, 16));
         }},
        {QStringLiteral("restart"),
         [](QPainter &p) {
             // Starts at 100 degrees, near (10.6, 4.1), and goes 300 degrees counter-clockwise to
             // 40 degrees. Both head strokes below begin at that starting point, so moving the
             // start angle means moving them too.
             p.drawArc(QRectF(4, 4, 16, 16), 100 * 16, 300 * 16);
             p.drawLine(QPointF(10.6, 4.1), QPointF(7.5, 1.8));
             p.drawLine(QPointF(10.6, 4.1), QPointF(8, 7));
         }},
        {QStringLiteral("key"),
         [](QPainter &p) {
             p.drawEllipse(QPointF(7.5, 12), 4, 4);
             p.drawLine(QPointF(11.5, 12), QPointF(21, 12));
             p.drawLine(QPointF(18, 12), QPointF(18, 15.5));
             p.drawLine(QPointF(21, 12), QPointF(21, 15));
         }},
        {QStringLiteral("paste"),
         [](QPainter &p) {
             p.drawRoundedRect(QRectF(5, 5, 14, 16), 2, 2);
             p.drawRoundedRect(QRectF(9, 3, 6, 4), 1, 1);
             p.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
             p.drawLine(QPointF(8.5, 16), QPointF(13.5, 16));
         }},
        {QStringLiteral("plus"),
         [](QPainter &p) {
             p.drawLine(QPointF(12, 5), QPointF(12, 19));
             p.drawLine(QPointF(5, 12), QPointF(19, 12));
         }},
        {QStringLiteral("minus"), [](QPainter &p) { p.drawLine(QPointF(5, 12), QPointF(19, 12)); }},
        {QStringLiteral("arrowLeft"),
         [](QPainter &p) { arrow(p, {20, 12}, {4, 12}, {10, 6}, {10, 18}); }},
        {QStringLiteral("gift"),
         [](QPainter &p) {
             p.drawRect(QRectF(4, 10, 16, 10));
             p.drawRect(QRectF(3, 7, 18, 3));
             p.drawLine(QPointF(12, 7), QPointF(12, 20));
             p.drawArc(QRectF(7, 3, 5, 4), 0, 180 * 16);
             p.drawArc(QRectF(12, 3, 5, 4), 0, 180 * 16);
         }},
        {QStringLiteral("flag"),
         [](QPainter &p) {
             p.drawLine(QPointF(5, 3), QPointF(5, 21));
             p.drawPolygon(QPolygonF({QPointF(5, 4), QPointF(19, 4), QPointF(16, 8.5), QPointF(19, 13), QPointF(5, 13)}));
         }},
        {QStringLiteral("factory"),
         [](QPainter &p) {
             p.drawPolygon(QPolygonF({QPointF(3, 20), QPointF(3, 11), QPointF(8, 14), QPointF(8, 11), QPointF(13, 14),
                                      QPointF(13, 11), QPointF(18, 14), QPointF(18, 4), QPointF(21, 4), QPointF(21, 20)}));
         }},
        {QStringLiteral("sync"),
         [](QPainter &p) {
             // Two arcs of 150 degrees, from 20 to 170 and from 200 to 350, leave gaps of 30
             // degrees on the left and the right.
             p.drawArc(QRectF(4, 4, 16, 16), 20 * 16, 150 * 16);
             p.drawArc(QRectF(4, 4, 16, 16), 200 * 16, 150 * 16);
             // The shaft has no length here, so only the head shows, at the 20 degree start of the
             // first arc. The second head is this one turned by half a circle: each coordinate is
             // 24 minus its partner, so (19.5, 9.5) becomes (4.5, 14.5).
             arrow(p, {19.5, 9.5}, {19.5, 9.5}, {16.5, 9}, {20, 6});
             arrow(p, {4.5, 14.5}, {4.5, 14.5}, {7.5, 15}, {4, 18});
         }},
        {QStringLiteral("checklist"),
         [](QPainter &p) {
             p.drawPolyline(QPolygonF({QPointF(3, 7), QPointF(5, 9), QPointF(8.5, 5)}));
             p.drawPolyline(QPolygonF({QPointF(3, 15), QPointF(5, 17), QPointF(8.5, 13)}));
             p.drawLine(QPointF(12, 7.5), QPointF(21, 7.5));
             p.drawLine(QPointF(12, 15.5), QPointF(21, 15.5));
         }},
        {QStringLiteral("download"),
         [](QPainter &p) {
             arrow(p, {12, 3}, {12, 15}, {7, 10}, {17, 10});
             p.drawPolyline(QPolygonF({QPointF(4, 16), QPointF(4, 20), QPointF(20, 20), QPointF(20, 16)}));
         }},
        {QStringLiteral("swap"),
         [](QPainter &p) {
             arrow(p, {4, 8}, {20, 8}, {16, 4}, {16, 12});
             arrow(p, {20, 16}, {4, 16}, {8, 12}, {8, 20});
         }},
        {QStringLiteral("undo"),
         [](QPainter &p) {
             QPainterPath back;
             back.moveTo(5, 9);
             back.lineTo(14, 9);
             back.cubicTo(18.5, 9, 20.5, 12, 20.5, 14.5);
             back.cubicTo(20.5, 17, 18.5, 20, 14, 20);
             back.lineTo(9, 20);
             p.drawPath(back);
             p.drawLine(QPointF(5, 9), QPointF(9, 5));
             p.drawLine(QPointF(5, 9), QPointF(9, 13));
         }},
        {QStringLiteral("token"),
         [](QPainter &p) {
             p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
             p.drawEllipse(QPointF(12, 12), 4, 4);
         }},
        {QStringLiteral("cart"),
         [](QPainter &p) {
             p.drawPolyline(QPolygonF({QPointF(2, 4), QPointF(5, 4), QPointF(7.5, 15), QPointF(18.5, 15),
                                       QPointF(21, 7.5), QPointF(6, 7.5)}));
             p.drawEllipse(QPointF(9, 19.5), 1.5, 1.5);
             p.drawEllipse(QPointF(17, 19.5), 1.5, 1.5);
         }},
        {QStringLiteral("refresh"),
         [](QPainter &p) {
             // Leaves a 60 degree gap centred on three o'clock. The start at 30 degrees is (12 + 8
             // * 0.866, 12 - 8 * 0.5), about (18.9, 8), the tip from which both head strokes
             // leave.
             p.drawArc(QRectF(4, 4, 16, 16), 30 * 16, 300 * 16);
             p.drawLine(QPointF(18.9, 8), QPointF(19.5, 3.5));
             p.drawLine(QPointF(18.9, 8), QPointF(14.5, 7.2));
         }},
        {QStringLiteral("inbox"),
         [](QPainter &p) {
             p.drawRoundedRect(QRectF(3, 5, 18, 15), 2, 2);
             p.drawPolyline(QPolygonF({QPointF(3, 13), QPointF(8, 13), QPointF(9.5, 16), QPointF(14.5, 16),
                                       QPointF(16, 13), QPointF(21, 13)}));
         }},
        {QStringLiteral("radar"),
         [](QPainter &p) {
             p.drawEllipse(QPointF(12, 12), 9, 9);
             p.drawEllipse(QPointF(12, 12), 4.5, 4.5);
             // The hand points up and to the right at 45 degrees and is about 9.05 long, so it
             // ends on the outer ring of radius 9.
             p.drawLine(QPointF(12, 12), QPointF(18.4, 5.6));
         }},
        {QStringLiteral("shuffle"),
         [](QPainter &p) {
             p.drawLine(QPointF(3, 7), QPointF(7, 7));
             p.drawLine(QPointF(7, 7), QPointF(15, 17));
             arrow(p, {15, 17}, {21, 17}, {18, 14}, {18, 20});
             p.drawLine(QPointF(3, 17), QPointF(7, 17));
             // This strand is broken between (9.8, 13.5) and (12.2, 10.5), around the crossing at
             // (11, 12), so that the unbroken strand seems to pass over it.
             p.drawLine(QPointF(7, 17), QPointF(9.8, 13.5));
             p.drawLine(QPointF(12.2, 10.5), QPointF(15, 7));
             arrow(p, {15, 7}, {21, 7}, {18, 4}, {18, 10});
         }},
        {QStringLiteral("document"),
         [](QPainter &p) {
             // One stroke draws the sheet and its folded corner. It reaches (18, 7), runs the
             // diagonal back to (14, 3), and then goes down and across to outline the fold, which
             // is why two points occur twice.
             p.drawPolyline(QPolygonF({QPointF(14, 3), QPointF(6, 3), QPointF(6, 21), QPointF(18, 21),
                                       QPointF(18, 7), QPointF(14, 3), QPointF(14, 7), QPointF(18, 7)}));
             p.drawLine(QPointF(9, 12), QPointF(15, 12));
             p.drawLine(QPointF(9, 16), QPointF(15, 16));
         }},
        {QStringLiteral("savings"),
         [](QPainter &p) {
             p.drawEllipse(QRectF(5, 4, 14, 5));
             p.drawLine(QPointF(5, 6.5), QPointF(5, 17.5));
             p.drawLine(QPointF(19, 6.5), QPointF(19, 17.5));
             // Half turns from 180 degrees follow the lower edge only, giving the front rims of a
             // stack. The last one is centred on y = 17.5, where the side lines end.
             p.drawArc(QRectF(5, 9.5, 14, 5), 180 * 16, 180 * 16);
             p.drawArc(QRectF(5, 15, 14, 5), 180 * 16, 180 * 16);
         }},
        {QStringLiteral("eye"),
         [](QPainter &p) {
             QPainterPath eye;
             eye.moveTo(2, 12);
             eye.quadTo(12, 2, 22, 12);
             eye.quadTo(12, 22, 2, 12);
             p.drawPath(eye);
             p.drawEllipse(QPointF(12, 12), 3, 3);
         }},
        {QStringLiteral("send"),
         [](QPainter &p) {
             p.drawPolygon(QPolygonF({QPointF(3, 11), QPointF(21, 3), QPointF(14, 21), QPointF(11, 13)}));
             p.drawLine(QPointF(11, 13), QPointF(21, 3));
         }},
        {QStringLiteral("archive"),
         [](QPainter &p) {
             p.drawRect(QRectF(3, 4, 18, 5));
             p.drawPolyline(QPolygonF({QPointF(5, 9), QPointF(5, 20), QPointF(19, 20), QPointF(19, 9)}));
             arrow(p, {12, 11}, {12, 17}, {9.5, 14.5}, {14.5, 14.5});
         }},
        {QStringLiteral("unarchive"),
         [](QPainter &p) {
             p.drawRect(QRectF(3, 4, 18, 5));
             p.drawPolyline(QPolygonF({QPointF(5, 9), QPointF(5, 20), QPointF(19, 20), QPointF(19, 9)}));
             // The same box as "archive" with the arrow turned round: the tip is now at y = 11, so
             // the barbs lie below it at 13.5.
             arrow(p, {12, 17}, {12, 11}, {9.5, 13.5}, {14.5, 13.5});
         }},
        {QStringLiteral("delete"),
         [](QPainter &p) {
             p.drawLine(QPointF(4, 6), QPointF(20, 6));
             p.drawPolyline(QPolygonF({QPointF(9, 6), QPointF(9, 3.5), QPointF(15, 3.5), QPointF(15, 6)}));
             p.drawPolyline(QPolygonF({QPointF(6, 6), QPointF(7, 21), QPointF(17, 21), QPointF(18, 6)}));
             p.drawLine(QPointF(10, 10), QPointF(10, 17));
             p.drawLine(QPointF(14, 10), QPointF(14, 17));
         }},
        {QStringLiteral("personAdd"),
         [](QPainter &p) {
             p.drawEllipse(QPointF(9, 8), 4, 4);
             // The shoulders are the top half of an ellipse centred on y = 20. The rectangle
             // reaches down to y = 26, but the lower half is never stroked, so the shape stays
             // inside the square.
             p.drawArc(QRectF(2, 14, 14, 12), 0, 180 * 16);
             p.drawLine(QPointF(19, 7), QPointF(19, 15));
             p.drawLine(QPointF(15, 11), QPointF(23, 11));
         }},
        {QStringLiteral("chevronRight"),
         [](QPainter &p) {
             p.drawLine(QPointF(9, 6), QPointF(15, 12));
             p.drawLine(QPointF(15, 12), QPointF(9, 18));
         }},
        {QStringLiteral("search"),
         [](QPainter &p) {
             p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
             p.drawLine(QPointF(15, 15), QPointF(20.5, 20.5));
         }},
        {QStringLiteral("arrowUp"),
         [](QPainter &p) {
             p.drawLine(QPointF(7, 14), QPointF(12, 9));
             p.drawLine(QPointF(12, 9), QPointF(17, 14));
         }},
        // The chat's marks.
        {QStringLiteral("chat"),
         [](QPainter &p) {
             QPainterPath bubble;
             bubble.addRoundedRect(QRectF(3, 4, 18, 13), 3, 3);
             p.drawPath(bubble);
             p.drawPolyline(QPolygonF({QPointF(7, 17), QPointF(7, 21), QPointF(11.5, 17)}));
         }},
        {QStringLiteral("forum"),
         [](QPainter &p) {
             p.drawRoundedRect(QRectF(2.5, 3, 13, 9), 2, 2);
             p.drawPolyline(QPolygonF({QPointF(5.5, 12), QPointF(5.5, 15), QPointF(8.5, 12)}));
             // The rear bubble is an open line that leaves out the stretch behind the front one,
             // starting to the right of it at x = 18 and ending below it at y = 14.5. Without a
             // fill, a closed shape would show through.
             p.drawPolyline(QPolygonF({QPointF(18, 8), QPointF(21.5, 8), QPointF(21.5, 17), QPointF(19, 17),
                                       QPointF(19, 20), QPointF(16, 17), QPointF(8.5, 17), QPointF(8.5, 14.5)}));
         }},
        {QStringLiteral("people"),
         [](QPainter &p) {
             p.drawEllipse(QPointF(9, 8), 3.5, 3.5);
             p.drawArc(QRectF(2.5, 14, 13, 11), 0, 180 * 16);
             // The second head runs 200 degrees from the bottom, round the right side, to just
             // past the top. Its left side stays open towards the person in front, and the quarter
             // arc below does the same for the shoulder.
             p.drawArc(QRectF(13, 4.5, 7, 7), 270 * 16, 200 * 16);
             p.drawArc(QRectF(14, 14, 8, 11), 0, 90 * 16);
         }},
        {QStringLiteral("groups"),
         [](QPainter &p) {
             p.drawEllipse(QPointF(12, 8), 3, 3);
             p.drawArc(QRectF(6.5, 13.5, 11, 9), 0, 180 * 16);
             p.drawEllipse(QPointF(5, 10), 2.2, 2.2);
             p.drawEllipse(QPointF(19, 10), 2.2, 2.2);
             // The outer figures get only the outward quarter of their shoulders, from 90 to 180
             // degrees on the left and 0 to 90 on the right, which keeps them clear of the middle
             // figure.
             p.drawArc(QRectF(1, 15, 6, 7), 90 * 16, 90 * 16);
             p.drawArc(QRectF(17, 15, 6, 7), 0, 90 * 16);
         }},
        {QStringLiteral("groupAdd"),
         [](QPainter &p) {
             p.drawEllipse(QPointF(9, 8), 3.5, 3.5);
             p.drawArc(QRectF(2.5, 14, 13, 11), 0, 180 * 16);
             p.drawEllipse(QPointF(16.5, 8.5), 2.5, 2.5);
             p.drawLine(QPointF(20, 14), QPointF(20, 21));
             p.drawLine(QPointF(16.5, 17.5), QPointF(23.5, 17.5));
         }},
        {QStringLiteral("personRemove"),
         [](QPainter &p) {
             p.drawEllipse(QPointF(9, 8), 4, 4);
             p.drawArc(QRectF(2, 14, 14, 12), 0, 180 * 16);
             p.drawLine(QPointF(15, 11), QPointF(23, 11));
         }},
        {QStringLiteral("logout"),
         [](QPainter &p) {
             p.drawPolyline(QPolygonF({QPointF(10, 4), QPointF(4, 4), QPointF(4, 20), QPointF(10, 20)}));
             arrow(p, {9, 12}, {20, 12}, {16, 8}, {16, 16});
         }},
        {QStringLiteral("hourglass"),
         [](QPainter &p) {
             p.drawLine(QPointF(6, 3), QPointF(18, 3));
             p.drawLine(QPointF(6, 21), QPointF(18, 21));
             p.drawPolyline(QPolygonF({QPointF(7, 3), QPointF(7, 7), QPointF(12, 12), QPointF(17, 7), QPointF(17, 3)}));
             p.drawPolyline(QPolygonF({QPointF(7, 21), QPointF(7, 17), QPointF(12, 12), QPointF(17, 17), QPointF(17, 21)}));
         }},
        {QStringLiteral("arrowLeft"),
         [](QPainter &p) { arrow(p, {20, 12}, {4, 12}, {10, 6}, {10, 18}); }},
        {QStringLiteral("more"),
         [](QPainter &p) {
             // Fills the dots in the icon's colour, read back from the pen that paint() set. The
             // pen still strokes the edge and adds half its width, so a radius of 1.2 shows as
             // about 2.2. The brush needs no restoring, since paint() sets it again before each
             // drawing.
             p.setBrush(p.pen().color());
             p.drawEllipse(QPointF(12, 5), 1.2, 1.2);
             p.drawEllipse(QPointF(12, 12), 1.2, 1.2);
             p.drawEllipse(QPointF(12, 19), 1.2, 1.2);
         }},
        {QStringLiteral("attach"),
         [](QPainter &p) {
             QPainterPath clip;
             clip.moveTo(16, 7);
             clip.lineTo(16, 16.5);
             // QPainterPath::arcTo takes whole degrees, unlike drawArc, so there is no factor of
             // 16. The arc begins at (16, 16.5), exactly where the line above ended, and turns
             // clockwise through the bottom to (8, 16.5). If the two points differ, arcTo joins
             // them with a straight line, as happens for the short step before the next arc.
             clip.arcTo(QRectF(8, 12.5, 8, 8), 0, -180);
             clip.lineTo(8, 6.5);
             clip.arcTo(QRectF(8, 3, 5.5, 5.5), 180, -180);
             clip.lineTo(13.5, 15.5);
             clip.arcTo(QRectF(10.5, 14, 3, 3), 0, -180);
             clip.lineTo(10.5, 8);
             p.drawPath(clip);
         }},
        {QStringLiteral("mic"),
         [](QPainter &p) {
             p.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
             // The lower half of the ellipse forms the holder. Its lowest point is (12, 18), where
             // the stand begins.
             p.drawArc(QRectF(5.5, 6, 13, 12), 180 * 16, 180 * 16);
             p.drawLine(QPointF(12, 18), QPointF(12, 21));
             p.drawLine(QPointF(9, 21), QPointF(15, 21));
         }},
        {QStringLiteral("check"),
         [](QPainter &p) { p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19.5, 7)})); }},
        {QStringLiteral("doubleCheck"),
         [](QPainter &p) {
             p.drawPolyline(QPolygonF({QPointF(1.5, 12.5), QPointF(6.5, 17.5), QPointF(15.5, 7)}));
             // The long stroke is the first tick's moved 6 to the right. The short one starts at
             // (11, 16) instead of (7.5, 12.5), because at full length it would cross the first
             // tick's long stroke.
             p.drawPolyline(QPolygonF({QPointF(11, 16), QPointF(12.5, 17.5), QPointF(21.5, 7)}));
         }},
        {QStringLiteral("close"),
         [](QPainter &p) {
             p.drawLine(QPointF(6, 6), QPointF(18, 18));
             p.drawLine(QPointF(18, 6), QPointF(6, 18));
         }},
        {QStringLiteral("checkCircle"),
         [](QPainter &p) {
             // The fill colour comes from the pen, so this and the disc must come before the pen
             // is replaced; in the other order the disc would turn black.
             p.setBrush(p.pen().color());
             p.drawEllipse(QPointF(12, 12), 9, 9);
             // The tick gets a fixed black pen because it lies on a disc in the icon's own colour,
             // where the usual pen would not show. The width of 2.2 is in icon units and scales
             // with the rest.
             p.setPen(QPen(Qt::black, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
             p.drawPolyline(QPolygonF({QPointF(7.5, 12.5), QPointF(10.5, 15.5), QPointF(16.5, 9)}));
         }},
        {QStringLiteral("ring"),
         [](QPainter &p) { p.drawEllipse(QPointF(12, 12), 9, 9); }},
        // Three quarters of the ring, clockwise from three o'clock: a turning wait.
        {QStringLiteral("arc"),
         [](QPainter &p) { p.drawArc(QRectF(3, 3, 18, 18), 0, -270 * 16); }},
        {QStringLiteral("alertCircle"),
         [](QPainter &p) {
             p.drawEllipse(QPointF(12, 12), 9, 9);
             p.drawLine(QPointF(12, 7), QPointF(12, 13));
             // With a round-capped pen a point comes out as a dot as wide as the pen, 2 units
             // here. "questionCircle" and "shieldAlert" make their dots in the same way.
             p.drawPoint(QPointF(12, 16.5));
         }},
        {QStringLiteral("questionCircle"),
         [](QPainter &p) {
             p.drawEllipse(QPointF(12, 12), 9, 9);
             // Runs clockwise from 160 degrees over the top to 270 degrees, ending at (12, 12.5),
             // where the short stem takes over.
             p.drawArc(QRectF(9, 6.5, 6, 6), 160 * 16, -250 * 16);
             p.drawLine(QPointF(12, 12.5), QPointF(12, 13.5));
             p.drawPoint(QPointF(12, 17));
         }},
        {QStringLiteral("clock"),
         [](QPainter &p) {
             p.drawEllipse(QPointF(12, 12), 9, 9);
             p.drawPolyline(QPolygonF({QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14)}));
         }},
        {QStringLiteral("shieldAlert"),
         [](QPainter &p) {
             p.drawPath(shieldOutline());
             p.drawLine(QPointF(12, 8), QPointF(12, 12.5));
             p.drawPoint(QPointF(12, 16));
         }},
        {QStringLiteral("qr"),
         [](QPainter &p) {
             p.drawRect(QRectF(3.5, 3.5, 6.5, 6.5));
             p.drawRect(QRectF(14, 3.5, 6.5, 6.5));
             p.drawRect(QRectF(3.5, 14, 6.5, 6.5));
             p.drawLine(QPointF(14, 14), QPointF(14, 17));
             p.drawLine(QPointF(17.5, 14), QPointF(20.5, 14));
             p.drawLine(QPointF(17.5, 17.5), QPointF(17.5, 20.5));
             p.drawLine(QPointF(20.5, 20.5), QPointF(20.5, 18));
         }},
        {QStringLiteral("scanner"),
         [](QPainter &p) {
             p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(3, 3), QPointF(8, 3)}));
             p.drawPolyline(QPolygonF({QPointF(16, 3), QPointF(21, 3), QPointF(21, 8)}));
             p.drawPolyline(QPolygonF({QPointF(3, 16), QPointF(3, 21), QPointF(8, 21)}));
             p.drawPolyline(QPolygonF({QPointF(16, 21), QPointF(21, 21), QPointF(21, 16)}));
             p.drawLine(QPointF(6, 12), QPointF(18, 12));
         }},
        {QStringLiteral("gallery"),
         [](QPainter &p) {
             p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
             p.drawEllipse(QPointF(8.5, 9.5), 1.8, 1.8);
             p.drawPolyline(QPolygonF({QPointF(3, 17), QPointF(9, 12.5), QPointF(13, 16), QPointF(16, 13.5),
                                       QPointF(21, 17.5)}));
         }},
        {QStringLiteral("camera"),
         [](QPainter &p) {
             // drawPolyline does not join its ends, so the first point (3, 8) is repeated at the
             // end to close the body.
             p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(7.5, 8), QPointF(9, 5), QPointF(15, 5),
                                       QPointF(16.5, 8), QPointF(21, 8), QPointF(21, 19), QPointF(3, 19),
                                       QPointF(3, 8)}));
             p.drawEllipse(QPointF(12, 13), 3.5, 3.5);
         }},
        {QStringLiteral("play"),
         [](QPainter &p) {
             p.setBrush(p.pen().color());
             // drawPolygon closes the triangle itself and fills it with the brush set above, where
             // drawPolyline would leave it unfilled.
             p.drawPolygon(QPolygonF({QPointF(8, 5), QPointF(19, 12), QPointF(8, 19)}));
         }},
        {QStringLiteral("pause"),
         [](QPainter &p) {
             p.setBrush(p.pen().color());
             p.drawRect(QRectF(7, 5, 3, 14));
             p.drawRect(QRectF(14, 5, 3, 14));
         }},
    };
    return table;
}

} // namespace

WalletIcon::WalletIcon(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

// Any string is stored, whether the table has it or not; the lookup waits until paint(), and a
// caller who wants to check first can ask knows().
void WalletIcon::setName(const QString &name)
{
    // Setting the same name again causes no repaint and no signal, which also stops a binding that
    // writes the value back from looping.
    if (_name == name)
        return;
    _name = name;
    // Only schedules a repaint, so several changes before the next frame can share one. The new
    // name is already stored when changed() goes out, so handlers read the new value.
    update();
    emit changed();
}

void WalletIcon::setColor(const QColor &color)
{
    if (_color == color)
        return;
    _color = color;
    update();
    // The name and colour properties share this signal, so bindings to either are evaluated again
    // when one of them changes.
    emit changed();
}

// Needs no item, as it looks only at the table. The match is exact, including case: "eyeOff" is
// found and "eyeoff" is not.
bool WalletIcon::knows(const QString &name)
{
    return icons().count(name) > 0;
}

// Each call prepares the transform, pen and brush from scratch and then runs one drawing, so
// nothing a drawing changes carries over to the next paint.
void WalletIcon::paint(QPainter *painter)
{
    const auto it = icons().find(_name);
    const qreal side = std::min(width(), height());
    // Leaves before the painter is touched. An item without width or height would otherwise give a
    // scale of zero.
    if (it == icons().end() || side <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    // The offset is in item units, so it has to come before the scaling, which would otherwise
    // multiply it. For an item of 60 by 48 the side is 48, the offset (6, 0) and the scale 2, and
    // the icon's centre (12, 12) lands on (30, 24), the middle of the item.
    painter->translate((width() - side) / 2, (height() - side) / 2);
    painter->scale(side / 24, side / 24);
    // The width of 2 is in icon units and grows with the scale, to 4 on a 48-unit side. The round
    // caps and joins hide the seams where drawings build a corner from separate lines.
    painter->setPen(QPen(_color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Keeps closed shapes as outlines; the few solid icons set a brush of their own.
    painter->setBrush(Qt::NoBrush);
    it->second(*painter);
}

} // namespace qm

/*
 * Draws the two glyphs from one pulse that swings once per turn of t. A painter item keeps t and
 * the active flag; a change of either asks for a repaint, and paint passes both with the item's
 * centre to the matching MiniGlyph function. The pulse sets line opacity and dot size, while the
 * dots' alphas follow the active flag alone.
 */
#include "mini_glyphs.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace qm {

namespace {

QColor glyphAlpha(QRgb rgb, int alpha)
{
    QColor c = QColor::fromRgba(rgb);
    c.setAlpha(alpha);
    return c;
}

QColor glyphOpacity(QRgb rgb, qreal opacity)
{
    QColor c = QColor::fromRgba(rgb);
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

void dot(QPainter &p, QPointF at, int index, qreal core, qreal halo, bool active)
{
    const QRgb colour = index % 2 == 0 ? MiniGlyph::cyan : MiniGlyph::lavender;
    p.setPen(Qt::NoPen);
    p.setBrush(glyphAlpha(colour, MiniGlyph::haloAlpha(active)));
    p.drawEllipse(at, core + halo, core + halo);
    p.setBrush(glyphAlpha(colour, MiniGlyph::coreAlpha(active)));
    p.drawEllipse(at, core, core);
}

} // namespace

qreal MiniGlyph::pulse(qreal t)
{
    // t = 0 gives 0.5, t = 0.25 gives 1 and t = 0.75 gives 0; t = 1 meets t = 0 again, so the loop
    // has no jump.
    return (std::sin(2 * std::numbers::pi * t) + 1) / 2;
}

int MiniGlyph::haloAlpha(bool active)
{
    // Active gives 53.3, rounded to 53; inactive gives 30.9, rounded to 31.
    return static_cast<int>(std::lround((active ? 0.95 : 0.55) * 0.22 * 255));
}

int MiniGlyph::coreAlpha(bool active)
{
    return static_cast<int>(std::lround((active ? 0.95 : 0.55) * 255));
}

void MiniGlyph::paintGlobe(QPainter &p, QPointF c, qreal t, bool active)
{
    const qreal s = pulse(t);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(glyphOpacity(cyan, (active ? 0.62 : 0.34) * (0.4 * s + 0.6)), 0.9));
    p.drawEllipse(c, 13, 13);
    // The pairs are full widths and heights, halved because drawEllipse takes radii; 26 equals the
    // outer circle's diameter, so these ellipses touch it.
    for (const auto &[w, h] : {std::pair{9.36, 26.0}, std::pair{26.0, 10.14}, std::pair{26.0, 19.5}})
        p.drawEllipse(c, w / 2, h / 2);
    const QPointF dots[] = {{-5, -6}, {6, -3}, {-3, 6}, {8, 5}};
    for (int i = 0; i < 4; ++i)
        dot(p, c + dots[i], i, 1.7 + 0.6 * s, 2, active);
    p.restore();
}

void MiniGlyph::paintBrain(QPainter &p, QPointF c, qreal t, bool active)
{
    const qreal s = pulse(t);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF dots[] = {{0, 0}, {0, -11}, {-11, 6}, {11, 6}, {-12, -4}, {12, -4}};
    const std::pair<int, int> edges[] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 4}, {1, 5}, {2, 3}};
    p.setPen(QPen(glyphOpacity(cyan, (active ? 0.5 : 0.3) * (0.45 * s + 0.55)), 0.8, Qt::SolidLine, Qt::RoundCap));
    for (const auto &[a, b] : edges)
        p.drawLine(c + dots[a], c + dots[b]);
    // The centre dot's core grows from 2.8 to 3.5 with the pulse, the others' from 1.9 to 2.6.
    for (int i = 0; i < 6; ++i)
        dot(p, c + dots[i], i, (i == 0 ? 2.8 : 1.9) + 0.7 * s, 2.2, active);
    p.restore();
}

MiniGlyphPainter::MiniGlyphPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setImplicitSize(50, 50);
    setAntialiasing(true);
}

void MiniGlyphPainter::setT(qreal t)
{
    // qFuzzyCompare compares relatively and does not work near zero, where t starts; adding 1 to
    // both sides avoids that.
    if (qFuzzyCompare(t + 1, _t + 1))
        return;
    _t = t;
    emit changed();
    update();
}

void MiniGlyphPainter::setActive(bool active)
{
    if (active == _active)
        return;
    _active = active;
    emit changed();
    update();
}

void MiniWereldPainter::paint(QPainter *painter)
{
    MiniGlyph::paintGlobe(*painter, QPointF(width() / 2, height() / 2), _t, _active);
}

void MiniBrainPainter::paint(QPainter *painter)
{
    MiniGlyph::paintBrain(*painter, QPointF(width() / 2, height() / 2), _t, _active);
}

} // namespace qm

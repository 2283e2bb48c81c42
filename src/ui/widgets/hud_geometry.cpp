/*
 * Turns a size and an animation value into plain numbers for the HUD painters. Nothing is kept
 * between calls, so the same input gives the same frame.
 */
#include "hud_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qm::hud {

namespace {

constexpr qreal kTau = 2 * std::numbers::pi;

// A point of the area's own frame (-1 left/top, 0 centre, +1 right/bottom) in pixels.
QPointF framePoint(qreal x, qreal y, QSizeF size)
{
    return {(x + 1) / 2 * size.width(), (y + 1) / 2 * size.height()};
}

QColor withOpacity(QRgb rgb, qreal opacity)
{
    // fromRgb ignores the alpha byte, so six-digit colours work here; the opacity alone sets the
    // alpha.
    QColor colour = QColor::fromRgb(rgb);
    colour.setAlphaF(float(std::clamp<qreal>(opacity, 0, 1)));
    return colour;
}

} // namespace

QList<QPointF> dotGridCentres(QSizeF size)
{
    QList<QPointF> centres;
    for (qreal y = kDotOffset; y < size.height(); y += kDotPitch) {
        for (qreal x = kDotOffset; x < size.width(); x += kDotPitch)
            centres.append({x, y});
    }
    return centres;
}

QList<qreal> scanlineYs(qreal height)
{
    QList<qreal> ys;
    for (qreal y = 0; y < height; y += kScanlinePitch)
        ys.append(y);
    return ys;
}

AmbientFrame ambientFrame(qreal t, QSizeF size)
{
    const qreal shorter = std::min(size.width(), size.height());
    // s1 and s2 swing half a period apart, so one glow swells as the other shrinks: at t = 0.25
    // they are 1 and 0.
    const qreal s1 = (std::sin(kTau * t) + 1) / 2;
    const qreal s2 = (std::sin(kTau * t + std::numbers::pi) + 1) / 2;
    AmbientFrame frame;
    frame.cyan = {framePoint(-0.85 + 0.1 * s1, 0.9, size), (0.55 + 0.1 * s1) * shorter,
                  withOpacity(0x00D4FF, 0.05 + 0.05 * s1)};
    frame.violet = {framePoint(0.8, -0.85 + 0.1 * s2, size), (0.5 + 0.12 * s2) * shorter,
                    withOpacity(0x7C3AED, 0.06 + 0.05 * s2)};
    const qreal m = std::fmod(1.4 * t, 1.0);
    frame.bandTop = m * (size.height() + 300) - 150;
    frame.bandHeight = 220;
    return frame;
}

qreal waveformBarHeight(qreal v, int index, qreal height)
{
    const qreal phase = std::fmod(kTau * v + 0.55 * index, kTau);
    // Stays between 0.12 and 0.97 of the height; bar 0 at v = 0 gets 0.545.
    return height * (0.12 + 0.85 * (std::sin(phase) + 1) / 2);
}

qreal waveformWidth(int barCount)
{
    // Must match the pitch the bars are painted at: four bars take 4 * 5.4 = 21.6.
    return std::max(barCount, 0) * (kBarWidth + 2 * kBarMargin);
}

StatusDotFrame statusDotFrame(qreal v)
{
    // The ring has faded to nothing by the time v wraps, which hides its jump from 16 back to 6.
    return {6 + 10 * v, (1 - v) * 0.5, 0.6 + 0.4 * (std::sin(kTau * v) + 1) / 2};
}

} // namespace qm::hud

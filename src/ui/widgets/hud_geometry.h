#pragma once
// The geometry of the HUD elements as pure functions of the element's size and animation value,
// so that the painters stay thin and tests can check every number without drawing.

#include <QColor>
#include <QList>
#include <QPointF>
#include <QSizeF>

namespace qm::hud {

// The dot grid: centres at 15, 45, 75, ... on both axes while below the width and the height.
inline constexpr qreal kDotPitch = 30;
inline constexpr qreal kDotOffset = 15;
inline constexpr qreal kDotRadius = 0.9;
QList<QPointF> dotGridCentres(QSizeF size);

// The scanlines: y = 0, 4, 8, ... while below the height; the desktop's overlay of lines is black
// at alpha 5.
inline constexpr qreal kScanlinePitch = 4;
inline constexpr QRgb kDesktopScanline = qRgba(0, 0, 0, 5);
QList<qreal> scanlineYs(qreal height);

// The ambient layer at animation value t in [0, 1) (one period is 18 s).
struct AmbientGlow {
    QPointF centre;  // in pixels
    qreal radius;    // in pixels
    QColor colour;   // the inner colour, with its opacity; the outer stop is transparent
};
struct AmbientFrame {
    AmbientGlow cyan;
    AmbientGlow violet;
    qreal bandTop;       // the sweep band's top edge, in pixels
    qreal bandHeight;    // 220
};
AmbientFrame ambientFrame(qreal t, QSizeF size);

// Waveform bars at animation value v in [0, 1) (one period is 1500 ms).
inline constexpr qreal kBarWidth = 3;
inline constexpr qreal kBarMargin = 1.2;
inline constexpr qreal kBarRadius = 2;
qreal waveformBarHeight(qreal v, int index, qreal height);
qreal waveformWidth(int barCount);

// The status dot at animation value v in [0, 1) (one period is 2 s).
struct StatusDotFrame {
    qreal ringDiameter;
    qreal ringOpacity;
    qreal dotOpacity;
};
StatusDotFrame statusDotFrame(qreal v);

} // namespace qm::hud

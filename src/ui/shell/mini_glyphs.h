#pragma once
// The two glyphs of the bottom bar's middle button, drawn around the centre of a 50 x 50 box at
// the pulse value t: the globe (`MiniWereldPainter`) and the brain (`MiniBrainPainter`). Lines
// first, then the dots: each dot a halo of its colour and a core over it, even dots cyan, odd
// lavender. A painter repaints when t or the active flag changes.

#include <QColor>
#include <QPainter>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace qm {

struct MiniGlyph {
    static constexpr QRgb cyan = 0xFF22E0FF;
    static constexpr QRgb lavender = 0xFFC3B0FF;

    // s = (sin(2 pi t) + 1) / 2.
    static qreal pulse(qreal t);
    // The alphas (0 to 255) of a dot's halo and core.
    static int haloAlpha(bool active);
    static int coreAlpha(bool active);

    static void paintGlobe(QPainter &painter, QPointF centre, qreal t, bool active);
    static void paintBrain(QPainter &painter, QPointF centre, qreal t, bool active);
};

class MiniGlyphPainter : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(qreal t READ t WRITE setT NOTIFY changed)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY changed)
public:
    explicit MiniGlyphPainter(QQuickItem *parent = nullptr);
    qreal t() const { return _t; }
    void setT(qreal t);
    bool active() const { return _active; }
    void setActive(bool active);
signals:
    void changed();

protected:
    qreal _t = 0;
    bool _active = false;
};

class MiniWereldPainter : public MiniGlyphPainter {
    Q_OBJECT
    QML_ELEMENT
public:
    using MiniGlyphPainter::MiniGlyphPainter;
    void paint(QPainter *painter) override;
};

class MiniBrainPainter : public MiniGlyphPainter {
    Q_OBJECT
    QML_ELEMENT
public:
    using MiniGlyphPainter::MiniGlyphPainter;
    void paint(QPainter *painter) override;
};

} // namespace qm

#pragma once
// The painted layers of the HUD elements. Each draws what its properties say and repaints only
// when one of them changes, so the constant layers (corner marks) are drawn once per size and the
// animated ones once per new animation value.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace qm {

// The HUD backdrop, bottom up: the page fill (`color`) with the dot grid and the scanlines, then
// the ambient layer (two slow glows and a sweep band, from `phase`, t). The fill, the grid and the
// scanlines never change: they are one texture, made once per size. The glows and the band are
// small textures made once and only placed, scaled and faded per step, so a step of the drift
// uploads nothing and paints nothing on the processor: the renderer only draws them anew.
class HudBackdrop : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal phase READ phase WRITE setPhase NOTIFY phaseChanged)
public:
    explicit HudBackdrop(QQuickItem *parent = nullptr);
    QColor color() const { return _color; }
    void setColor(const QColor &color);
    qreal phase() const { return _phase; }
    void setPhase(qreal phase);

signals:
    void colorChanged();
    void phaseChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;

private:
    QColor _color = Qt::black;
    qreal _phase = 0;
};

// One corner mark: two strokes of `markSize` from the corner point, opening towards the middle
// after the mirrors. The corner point sits `margin` pixels inside the item, so round caps fit.
class HudCornerPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(qreal markSize READ markSize WRITE setMarkSize NOTIFY changed)
    Q_PROPERTY(bool mirrorHorizontally READ mirrorHorizontally WRITE setMirrorHorizontally NOTIFY changed)
    Q_PROPERTY(bool mirrorVertically READ mirrorVertically WRITE setMirrorVertically NOTIFY changed)
    Q_PROPERTY(qreal margin READ margin CONSTANT)
public:
    explicit HudCornerPainter(QQuickItem *parent = nullptr);
    QColor color() const { return _color; }
    void setColor(const QColor &color);
    qreal markSize() const { return _markSize; }
    void setMarkSize(qreal size);
    bool mirrorHorizontally() const { return _mirrorH; }
    void setMirrorHorizontally(bool on);
    bool mirrorVertically() const { return _mirrorV; }
    void setMirrorVertically(bool on);
    static constexpr qreal kStrokeWidth = 1.2;
    qreal margin() const { return kStrokeWidth; }
    void paint(QPainter *painter) override;
signals:
    void changed();

private:
    void resize();
    QColor _color = QColor::fromRgba(0x2200D4FF);
    qreal _markSize = 18;
    bool _mirrorH = false;
    bool _mirrorV = false;
};

// The waveform's bars at animation value `phase` (v) over their shadow. As wide as its bars, as
// high as barHeight.
class WaveformPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(int barCount READ barCount WRITE setBarCount NOTIFY changed)
    Q_PROPERTY(qreal barHeight READ barHeight WRITE setBarHeight NOTIFY changed)
    Q_PROPERTY(qreal phase READ phase WRITE setPhase NOTIFY changed)
public:
    explicit WaveformPainter(QQuickItem *parent = nullptr);
    QColor color() const { return _color; }
    void setColor(const QColor &color);
    int barCount() const { return _barCount; }
    void setBarCount(int count);
    qreal barHeight() const { return _barHeight; }
    void setBarHeight(qreal height);
    qreal phase() const { return _phase; }
    void setPhase(qreal phase);
    void paint(QPainter *painter) override;
signals:
    void changed();

private:
    void resize();
    void paintBars(QPainter *painter) const;
    QColor _color = QColor::fromRgba(0xFF22E0FF);
    int _barCount = 0;
    qreal _barHeight = 0;
    qreal _phase = 0;
};

// The glow of a title: its text blurred twice in its colour (35 % at radius 28, 70 % at radius 14,
// the Gaussian of the graphical effects' drop shadow), each with the text over it, painted once
// into a picture for each text, font, colour and size. The item reaches `margin` beyond the title's box on every side; the title
// itself is drawn over it by a Text item. Painted rather than made of two shadow effects: those
// bake their shaders and render off-screen layers of their own before the first frame.
class TextGlowPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(qreal margin READ margin CONSTANT)
public:
    explicit TextGlowPainter(QQuickItem *parent = nullptr);
    QString text() const { return _text; }
    void setText(const QString &text);
    QFont font() const { return _font; }
    void setFont(const QFont &font);
    QColor color() const { return _color; }
    void setColor(const QColor &color);
    static constexpr int kWideRadius = 28;
    static constexpr int kNarrowRadius = 14;
    qreal margin() const { return kWideRadius; }
    void paint(QPainter *painter) override;
signals:
    void changed();

private:
    QString _text;
    QFont _font;
    QColor _color = QColor::fromRgba(0xFF00D4FF);
};

// The status dot: a dim red dot while off; while on a growing, fading ring and a pulsing green
// dot with its glow, from `phase` (v). Paints centred; the glow needs room beyond the 16 x 16 box.
class StatusDotPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool on READ on WRITE setOn NOTIFY changed)
    Q_PROPERTY(qreal phase READ phase WRITE setPhase NOTIFY changed)
public:
    explicit StatusDotPainter(QQuickItem *parent = nullptr);
    bool on() const { return _on; }
    void setOn(bool on);
    qreal phase() const { return _phase; }
    void setPhase(qreal phase);
    void paint(QPainter *painter) override;
signals:
    void changed();

private:
    bool _on = false;
    qreal _phase = 0;
};

// A card face tinted with a colour: rounded corners, a diagonal gradient from the top-left to the
// bottom-right and a 1-pixel border, each at its own opacity of the tint.
class HudCardPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor tint READ tint WRITE setTint NOTIFY changed)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)
    Q_PROPERTY(qreal startOpacity READ startOpacity WRITE setStartOpacity NOTIFY changed)
    Q_PROPERTY(qreal endOpacity READ endOpacity WRITE setEndOpacity NOTIFY changed)
    Q_PROPERTY(qreal borderOpacity READ borderOpacity WRITE setBorderOpacity NOTIFY changed)
    Q_PROPERTY(QColor base READ base WRITE setBase NOTIFY changed)
public:
    explicit HudCardPainter(QQuickItem *parent = nullptr);
    QColor tint() const { return _tint; }
    void setTint(const QColor &tint);
    qreal radius() const { return _radius; }
    void setRadius(qreal radius);
    qreal startOpacity() const { return _start; }
    void setStartOpacity(qreal opacity);
    qreal endOpacity() const { return _end; }
    void setEndOpacity(qreal opacity);
    qreal borderOpacity() const { return _border; }
    void setBorderOpacity(qreal opacity);
    QColor base() const { return _base; }
    void setBase(const QColor &base);
    void paint(QPainter *painter) override;
signals:
    void changed();

private:
    QColor _tint = QColor::fromRgba(0xFF22E0FF);
    QColor _base = Qt::transparent; // drawn under the gradient
    qreal _radius = 12;
    qreal _start = 0.14;
    qreal _end = 0.03;
    qreal _border = 0.35;
};

// A small line icon drawn in one colour, by name: "hexagon", "check", "apps", "verified",
// "warning", "rows", "wallet", "person", "document", "shield", "block", "chat", "shop", "globe", "brain",
// "bell", "bellActive", "settings", "plus", "minus", "focus", "hub", "help", "edit", "close", "down",
// "send"; the apps' "lineChart", "drop", "bridgeArrows", "coins", "ballot", "shapes", "checkCircle",
// "circle", "sliders", "calculator", "rocket", "hourglass", "radioOn", "wifiOff", "chevronUp", "back".
// Unknown names draw nothing.
class HudIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
public:
    explicit HudIcon(QQuickItem *parent = nullptr);
    QString name() const { return _name; }
    void setName(const QString &name);
    QColor color() const { return _color; }
    void setColor(const QColor &color);
    static bool knows(const QString &name);
    void paint(QPainter *painter) override;
signals:
    void changed();

private:
    QString _name;
    QColor _color = Qt::white;
};

// A HudIcon's glow and the icon once more over it, as the graphical effects' Glow draws them
// (its default spread, 0.5, and a transparent border; `glowRadius` its radius with twice as many
// samples plus one): two pictures made once per icon, colour and size, placed one over the other
// as the effect places its two layers, so that they stay the same when an ancestor scales them.
// The item reaches `glowRadius` beyond the icon's box on every side. The effect would load the
// effects module and Qt's shader tools, bake its blur shaders and keep two off-screen layers.
class IconGlow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    // The icon's colour.
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(QColor glowColor READ glowColor WRITE setGlowColor NOTIFY changed)
    Q_PROPERTY(int glowRadius READ glowRadius WRITE setGlowRadius NOTIFY changed)
public:
    explicit IconGlow(QQuickItem *parent = nullptr);
    QString name() const { return _name; }
    void setName(const QString &name);
    QColor color() const { return _color; }
    void setColor(const QColor &color);
    QColor glowColor() const { return _glowColor; }
    void setGlowColor(const QColor &color);
    int glowRadius() const { return _glowRadius; }
    void setGlowRadius(int radius);
signals:
    void changed();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    QString _name;
    QColor _color = Qt::white;
    QColor _glowColor = Qt::white;
    int _glowRadius = 6;
};

// A rectangle's soft glow, the shape the graphical effects' RectangularGlow draws (the same
// radius, spread, corner and colour, pixel for pixel on a still item), worked out once into a
// small texture per radius, colour and fraction of a pixel in place and size: the corners and the
// rising edges, whose fully risen middles are stretched, so a glow that grows by whole pixels only
// places its parts anew. The effect runs its shader over the whole
// glow on every frame of the window and brings the effects module (its two plugins and Qt's
// shader tools) into every screen that names it; this item only places a picture.
class RectGlow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // How far beyond the item the glow reaches, in pixels.
    Q_PROPERTY(qreal glowRadius READ glowRadius WRITE setGlowRadius NOTIFY glowRadiusChanged)
    // How much of the glow near the edge is strengthened, 0 to 1.
    Q_PROPERTY(qreal spread READ spread WRITE setSpread NOTIFY spreadChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // The corners' radius; follows glowRadius until it is set, as the effect's does. Each property
    // says its own changes: a corner bound to the glow radius (`cornerRadius: 12 + glowRadius`) is
    // worked out again only when the radius changes, not when it sets itself.
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius RESET resetCornerRadius NOTIFY cornerRadiusChanged)
public:
    explicit RectGlow(QQuickItem *parent = nullptr);
    qreal glowRadius() const { return _glowRadius; }
    void setGlowRadius(qreal radius);
    qreal spread() const { return _spread; }
    void setSpread(qreal spread);
    QColor color() const { return _color; }
    void setColor(const QColor &color);
    qreal cornerRadius() const { return _cornerRadius < 0 ? _glowRadius : _cornerRadius; }
    void setCornerRadius(qreal radius);
    void resetCornerRadius();

    // The glow of a `size` rectangle as the effect's shader computes it at the centres of the
    // picture's pixels: the glow's area (the rectangle grown by the glow radius and the clamped
    // corner radius on every side) starts `offset` device pixels into the picture, whose pixels
    // are 1 / `ratio` item pixels. `pixels` is the picture's size.
    static QImage picture(QSizeF size, qreal glowRadius, qreal spread, qreal cornerRadius, const QColor &colour,
                          QPointF offset, qreal ratio, QSize pixels);
    // The glow's area around the item, in item pixels.
    QRectF area() const;
    // How many textures the item has made.
    int pictures() const { return _pictures; }

signals:
    void glowRadiusChanged();
    void spreadChanged();
    void colorChanged();
    void cornerRadiusChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    qreal _glowRadius = 0;
    qreal _spread = 0;
    QColor _color = Qt::white;
    qreal _cornerRadius = -1;
    int _pictures = 0;
};

} // namespace qm

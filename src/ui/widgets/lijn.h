#pragma once
// The small price chart of the token sheet: a price series as a line over the full width of the
// item, the area under it filled with a fading tint, the last price marked with a dot. The lowest
// price touches the bottom edge and the highest the top edge; a flat series runs along the bottom.

#include <QColor>
#include <QList>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

class QPainter;

namespace qm {

class Lijn : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // Oldest first.
    Q_PROPERTY(QList<qreal> prices READ prices WRITE setPrices NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
public:
    static constexpr qreal kLineWidth = 1.6;
    static constexpr qreal kDotRadius = 2.6;
    static constexpr qreal kFillOpacity = 0.22;

    explicit Lijn(QQuickItem *parent = nullptr);
    const QList<qreal> &prices() const { return _prices; }
    // Repaints only when the prices or the colour differ from what was drawn.
    void setPrices(const QList<qreal> &prices);
    QColor color() const { return _color; }
    void setColor(const QColor &color);
    void paint(QPainter *painter) override;

    // Draws a series into a box of the given size at the painter's origin; fewer than 2 prices
    // draw nothing.
    static void teken(QPainter &painter, QSizeF size, const QList<qreal> &prices, const QColor &color);

signals:
    void changed();

private:
    QList<qreal> _prices;
    QColor _color = QColor::fromRgba(0xFF1FE39A);
};

} // namespace qm

/*
 * Turns a list of prices into a small chart through Qt's painter. The setters store a changed
 * value, signal it and ask for a repaint with update(); when Qt next renders the item it calls
 * paint(), which hands the stored values to the static drawing function. That function takes all
 * its data as arguments, so it can also draw on a painter that belongs to no item.
 */
#include "lijn.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace qm {

Lijn::Lijn(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void Lijn::setPrices(const QList<qreal> &prices)
{
    if (prices == _prices)
        return;
    _prices = prices;
    emit changed();
    update();
}

void Lijn::setColor(const QColor &color)
{
    if (color == _color)
        return;
    _color = color;
    emit changed();
    update();
}

void Lijn::paint(QPainter *painter)
{
    teken(*painter, size(), _prices, _color);
}

void Lijn::teken(QPainter &painter, QSizeF size, const QList<qreal> &prices, const QColor &color)
{
    const qsizetype n = prices.size();
    if (n < 2)
        return;
    const qreal w = size.width();
    const qreal h = size.height();
    const auto [lo, hi] = std::minmax_element(prices.begin(), prices.end());
    const qreal low = *lo;
    qreal range = *hi - low;
    // A flat series: every point lies on the bottom edge.
    if (range < 1e-12)
        range = 1;
    // Painter y grows downwards, hence the 1 - ...: prices 10, 15, 20 in a 100 x 40 box give (0,
    // 40), (50, 20) and (100, 0). The early return for n < 2 keeps n - 1 from being zero.
    const auto punt = [&](qsizetype i) {
        return QPointF(qreal(i) / qreal(n - 1) * w, (1 - (prices[i] - low) / range) * h);
    };

    QPainterPath line(punt(0));
    for (qsizetype i = 1; i < n; ++i)
        line.lineTo(punt(i));
    // The area is a copy closed along the bottom edge; the stroke below uses the open line, so the
    // sides and bottom get no outline.
    QPainterPath fill = line;
    fill.lineTo(w, h);
    fill.lineTo(0, h);
    fill.closeSubpath();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient fade(0, 0, 0, h);
    QColor top = color;
    top.setAlphaF(float(kFillOpacity));
    QColor bottom = color;
    bottom.setAlpha(0);
    fade.setColorAt(0, top);
    fade.setColorAt(1, bottom);
    painter.fillPath(fill, fade);

    QPen pen(color, kLineWidth);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.strokePath(line, pen);

    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QPointF(w, punt(n - 1).y()), kDotRadius, kDotRadius);
    painter.restore();
}

} // namespace qm

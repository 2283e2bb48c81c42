#include "scanline_painter.h"

#include <QPainter>

namespace qm {

ScanlinePainter::ScanlinePainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

QImage ScanlinePainter::lines(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    const QColor line(0, 0, 0, 5);
    for (int y = 0; y < size.height(); y += 4)
        p.fillRect(0, y, size.width(), 1, line);
    return image;
}

void ScanlinePainter::paint(QPainter *painter)
{
    const QSize size(qCeil(width()), qCeil(height()));
    if (size.isEmpty())
        return;
    if (_image.size() != size) {
        _image = lines(size);
        ++_images;
    }
    painter->drawImage(0, 0, _image);
}

} // namespace qm

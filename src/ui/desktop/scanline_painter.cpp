#include "scanline_painter.h"

#include "hud_geometry.h"

#include <QQuickWindow>
#include <QSGRectangleNode>

namespace qm {

ScanlinePainter::ScanlinePainter(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
}

void ScanlinePainter::geometryChange(const QRectF &now, const QRectF &before)
{
    QQuickItem::geometryChange(now, before);
    if (now.size() != before.size())
        update();
}

QSGNode *ScanlinePainter::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    const QSizeF size(width(), height());
    if (size.isEmpty() || !window()) {
        delete old;
        _laidOut = QSizeF();
        return nullptr;
    }
    if (old && _laidOut == size)
        return old;
    // One rectangle node a line: both renderers draw those (the software one draws no custom
    // geometry), and the OpenGL one batches lines of one colour into a single draw.
    QSGNode *node = old ? old : new QSGNode;
    while (QSGNode *child = node->firstChild()) {
        node->removeChildNode(child);
        delete child;
    }
    const QColor line(0, 0, 0, 5);
    for (const qreal y : hud::scanlineYs(size.height())) {
        QSGRectangleNode *rect = window()->createRectangleNode();
        rect->setRect(QRectF(0, y, size.width(), 1));
        rect->setColor(line);
        rect->setFlag(QSGNode::OwnedByParent);
        node->appendChildNode(rect);
    }
    _laidOut = size;
    ++_layouts;
    return node;
}

} // namespace qm

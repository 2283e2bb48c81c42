/*
 * Draws horizontal lines across an item, or only across given rectangles of it, as scene-graph
 * rectangles. The setters and a change of size mark the layout dirty and ask for an update; the
 * next paint pass works out the line rectangles and rebuilds the nodes, while a pass with nothing
 * dirty returns the old nodes as they are. The working out is a static function of size, first
 * line and areas, so it needs no item or window.
 */
#include "scanline_painter.h"

#include "hud_geometry.h"

#include <QQuickWindow>
#include <QSGRectangleNode>

#include <algorithm>

namespace qm {

ScanlinePainter::ScanlinePainter(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
}

void ScanlinePainter::setFirstLine(int row)
{
    // In C++ the result of % keeps the sign of its left side, so the pitch is added before the
    // second %: with a pitch of 4, -1 gives 3 and 5 gives 1.
    row = ((row % int(hud::kScanlinePitch)) + int(hud::kScanlinePitch)) % int(hud::kScanlinePitch);
    if (row == _firstLine)
        return;
    _firstLine = row;
    _dirty = true;
    update();
    emit linesChanged();
}

void ScanlinePainter::setWhole(bool whole)
{
    if (whole == _whole)
        return;
    _whole = whole;
    _dirty = true;
    update();
    emit linesChanged();
}

void ScanlinePainter::setAreas(const QVariantList &areas)
{
    if (areas == _areas)
        return;
    _areas = areas;
    // Areas set while the whole item is lined are only kept: setWhole(false) marks the layout
    // dirty and picks them up.
    if (!_whole) {
        _dirty = true;
        update();
    }
    emit linesChanged();
}

QList<QRectF> ScanlinePainter::areaRects() const
{
    QList<QRectF> rects;
    for (const QVariant &area : _areas)
        rects.append(area.toRectF());
    return rects;
}

void ScanlinePainter::geometryChange(const QRectF &now, const QRectF &before)
{
    QQuickItem::geometryChange(now, before);
    if (now.size() != before.size()) {
        _dirty = true;
        update();
    }
}

QList<QRectF> ScanlinePainter::lines(QSizeF size, int firstLine, const QList<QRectF> *areas)
{
    QList<QRectF> out;
    for (const qreal row : hud::scanlineYs(size.height() - firstLine)) {
        const qreal y = row + firstLine;
        if (!areas) {
            out.append(QRectF(0, y, size.width(), 1));
            continue;
        }
        // The spans of this row inside the areas, joined where they overlap.
        std::vector<std::pair<qreal, qreal>> spans;
        for (const QRectF &area : *areas) {
            const QRectF part = area.intersected(QRectF(0, 0, size.width(), size.height()));
            // A row belongs to an area whose edges pass its pixels' centres, as the rasteriser
            // fills a rectangle.
            if (part.isEmpty() || part.top() > y + 0.5 || part.bottom() <= y + 0.5)
                continue;
            spans.emplace_back(part.left(), part.right());
        }
        std::sort(spans.begin(), spans.end());
        // Sorted by left edge, the spans 0-10, 5-20 and 30-40 give lines over 0-20 and 30-40. Left
        // unjoined, a translucent line would be blended twice over 5-10 and look darker there.
        for (std::size_t i = 0; i < spans.size();) {
            qreal from = spans[i].first;
            qreal to = spans[i].second;
            for (++i; i < spans.size() && spans[i].first <= to; ++i)
                to = std::max(to, spans[i].second);
            out.append(QRectF(from, y, to - from, 1));
        }
    }
    return out;
}

QSGNode *ScanlinePainter::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    const QSizeF size(width(), height());
    if (size.isEmpty() || !window()) {
        delete old;
        // The nodes are gone, so the next pass that has a size must build them even if nothing
        // else changed.
        _dirty = true;
        return nullptr;
    }
    if (old && !_dirty)
        return old;
    // One rectangle node a line: both renderers draw those (the software one draws no custom
    // geometry), and the OpenGL one batches lines of one colour into a single draw.
    QSGNode *node = old ? old : new QSGNode;
    while (QSGNode *child = node->firstChild()) {
        node->removeChildNode(child);
        delete child;
    }
    const QList<QRectF> rects = areaRects();
    const QColor line = QColor::fromRgba(hud::kDesktopScanline);
    for (const QRectF &rect : lines(size, _firstLine, _whole ? nullptr : &rects)) {
        QSGRectangleNode *rectNode = window()->createRectangleNode();
        rectNode->setRect(rect);
        rectNode->setColor(line);
        rectNode->setFlag(QSGNode::OwnedByParent);
        node->appendChildNode(rectNode);
    }
    _dirty = false;
    ++_layouts;
    return node;
}

} // namespace qm

#pragma once
// The desktop's scanline overlay: a 1 px line in black at alpha 5 every 4 px down the item, over
// everything and taking no pointer input. The lines are scene-graph rectangles laid out once per
// size and area: every frame blends only the rows that hold a line. A software rasteriser shades
// whole blocks of pixels, so lines on every fourth row cost about what a layer over all of their
// area does: where a layer below draws the same lines into its own picture (the brain map, a panel
// window), the overlay leaves that part out and covers only `areas`.

#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace qm {

class ScanlinePainter : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The row of the first line (0 to 3): a painter over part of a window starts where the
    // window's lines fall, so its lines continue the others'.
    Q_PROPERTY(int firstLine READ firstLine WRITE setFirstLine NOTIFY linesChanged)
    // Whether the lines cross the whole item; otherwise only `areas` (rectangles in the item's
    // coordinates, overlapping ones drawn once).
    Q_PROPERTY(bool whole READ whole WRITE setWhole NOTIFY linesChanged)
    Q_PROPERTY(QVariantList areas READ areas WRITE setAreas NOTIFY linesChanged)
public:
    explicit ScanlinePainter(QQuickItem *parent = nullptr);

    int firstLine() const { return _firstLine; }
    void setFirstLine(int row);
    bool whole() const { return _whole; }
    void setWhole(bool whole);
    QVariantList areas() const { return _areas; }
    void setAreas(const QVariantList &areas);

    // The line rectangles for a `size` item: every fourth row from `firstLine`, across the whole
    // width or, when `areas` is given, across the parts of each row inside them (once each).
    static QList<QRectF> lines(QSizeF size, int firstLine, const QList<QRectF> *areas);

    // How often the lines were laid out (once per size and area).
    int layouts() const { return _layouts; }

signals:
    void linesChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &now, const QRectF &before) override;

private:
    QList<QRectF> areaRects() const;

    int _firstLine = 0;
    bool _whole = true;
    QVariantList _areas;
    bool _dirty = true;
    int _layouts = 0;
};

} // namespace qm

#pragma once
// The desktop's scanline overlay: a 1 px line in black at alpha 5 every 4 px down the whole item,
// over everything and taking no pointer input. The lines are scene-graph rectangles laid out once per
// size: every frame blends only the rows that hold a line (a quarter of the window), where a picture
// of the whole item would blend every pixel of the window once more.

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace qm {

class ScanlinePainter : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit ScanlinePainter(QQuickItem *parent = nullptr);

    // How often the lines were laid out (once per size).
    int layouts() const { return _layouts; }

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &now, const QRectF &before) override;

private:
    QSizeF _laidOut;
    int _layouts = 0;
};

} // namespace qm

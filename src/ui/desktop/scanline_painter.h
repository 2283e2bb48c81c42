#pragma once
// The desktop's scanline overlay: a 1 px line in black at alpha 5 every 4 px down the whole item,
// over everything and taking no pointer input. The lines are drawn into an image once per size;
// nothing else ever repaints the item.

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace qm {

class ScanlinePainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit ScanlinePainter(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

    // The lines for a size (the cached image is this).
    static QImage lines(QSize size);
    // How often the image was made (once per size).
    int images() const { return _images; }

private:
    QImage _image;
    int _images = 0;
};

} // namespace qm

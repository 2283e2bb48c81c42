#pragma once
// A received picture drawn from memory: decoded once when its bytes are given (only a JPEG of a
// sane size, Pictures::decodeReceived), then painted from the decoded image, cropped to fill its
// box with rounded corners, or whole inside it (`fit`, the zoom view).

#include <QByteArray>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace qm {

class ChatPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QByteArray bytes READ bytes WRITE setBytes NOTIFY changed)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)
    Q_PROPERTY(bool fit READ fit WRITE setFit NOTIFY changed)
    // The decoded picture's size (0 × 0 when the bytes are not a picture that is drawn).
    Q_PROPERTY(int pictureWidth READ pictureWidth NOTIFY changed)
    Q_PROPERTY(int pictureHeight READ pictureHeight NOTIFY changed)

public:
    explicit ChatPicture(QQuickItem *parent = nullptr);

    const QByteArray &bytes() const { return _bytes; }
    void setBytes(const QByteArray &bytes);
    qreal radius() const { return _radius; }
    void setRadius(qreal radius);
    bool fit() const { return _fit; }
    void setFit(bool fit);
    int pictureWidth() const { return _image.width(); }
    int pictureHeight() const { return _image.height(); }

    void paint(QPainter *painter) override;

signals:
    void changed();

private:
    QByteArray _bytes;
    QImage _image;
    qreal _radius = 0;
    bool _fit = false;
};

} // namespace qm

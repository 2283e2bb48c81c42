#pragma once
// A received picture drawn from memory, cropped to fill its box with rounded corners, or whole
// inside it (`fit`, the zoom view). Only a JPEG of a sane size is drawn (Pictures::decodeReceived).
//
// The size comes from the picture's header at once; the picture itself is decoded in a worker, at
// the smallest of its eighths, quarters, halves or whole that covers the box on the screen, and
// kept in a cache of the process: a row made again for the same picture (a conversation opened
// again, the list scrolled back) draws from it without decoding.

#include <QByteArray>
#include <QFutureWatcher>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace qm {

class ChatPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QByteArray bytes READ bytes WRITE setBytes NOTIFY changed)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)
    Q_PROPERTY(bool fit READ fit WRITE setFit NOTIFY changed)
    // The picture's size (0 × 0 when the bytes are not a picture that is drawn).
    Q_PROPERTY(int pictureWidth READ pictureWidth NOTIFY changed)
    Q_PROPERTY(int pictureHeight READ pictureHeight NOTIFY changed)
    // A picture at the size the box needs has been decoded.
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

public:
    explicit ChatPicture(QQuickItem *parent = nullptr);
    ~ChatPicture() override;

    const QByteArray &bytes() const { return _bytes; }
    void setBytes(const QByteArray &bytes);
    qreal radius() const { return _radius; }
    void setRadius(qreal radius);
    bool fit() const { return _fit; }
    void setFit(bool fit);
    int pictureWidth() const { return _size.width(); }
    int pictureHeight() const { return _size.height(); }
    bool ready() const { return !_image.isNull() && _imageEighths >= _wantedEighths; }
    // The picture as decoded for drawing (tests).
    const QImage &decoded() const { return _image; }

    void paint(QPainter *painter) override;

    // The pictures the cache holds, for the whole process: emptied when the chat store's wallet
    // locks (tests empty it too).
    static void clearCache();
    // What the cache holds, in kilobytes of decoded pictures and of their received bytes.
    static qsizetype cacheCost();

signals:
    void changed();
    void readyChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    // The eighths of the picture (1, 2, 4 or 8) the box needs, and a decode of them unless the
    // cache or the decode under way has them.
    void _want();

    QByteArray _bytes;
    QSize _size;
    QImage _image;
    int _imageEighths = 0;
    int _wantedEighths = 0;
    int _decodingEighths = 0;
    std::unique_ptr<QFutureWatcher<QImage>> _decoding;
    qreal _radius = 0;
    bool _fit = false;
};

} // namespace qm

#include "chat_picture.h"

#include "pictures.h"

#include <QCache>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace qm {

namespace {

// A decoded picture: its bytes (compared whole, so two pictures never share an entry) and the
// eighths it was decoded at.
struct ChatPictureKey {
    QByteArray bytes;
    int eighths = 8;
    bool operator==(const ChatPictureKey &other) const = default;
};

size_t qHash(const ChatPictureKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.bytes, key.eighths);
}

// At most 48 MB of decoded pictures and the received bytes each entry keeps as its key, counted in
// kilobytes.
QCache<ChatPictureKey, QImage> &chatPictureCache()
{
    static QCache<ChatPictureKey, QImage> cache(48 * 1024);
    return cache;
}

void chatPictureKeep(const QByteArray &bytes, int eighths, const QImage &image)
{
    if (image.isNull())
        return;
    chatPictureCache().insert(ChatPictureKey{bytes, eighths}, new QImage(image),
                              std::max<qsizetype>(1, (image.sizeInBytes() + bytes.size()) / 1024));
}

} // namespace

ChatPicture::ChatPicture(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

ChatPicture::~ChatPicture() = default;

void ChatPicture::clearCache()
{
    chatPictureCache().clear();
}

qsizetype ChatPicture::cacheCost()
{
    return chatPictureCache().totalCost();
}

void ChatPicture::setBytes(const QByteArray &bytes)
{
    if (bytes == _bytes)
        return;
    _bytes = bytes;
    // Only the header here: the picture itself is decoded in a worker.
    _size = Pictures::receivedSize(bytes);
    _image = QImage();
    _imageEighths = 0;
    _wantedEighths = 0;
    _decoding.reset();
    _decodingEighths = 0;
    _want();
    update();
    emit changed();
    emit readyChanged();
}

void ChatPicture::setRadius(qreal radius)
{
    if (radius == _radius)
        return;
    _radius = radius;
    update();
    emit changed();
}

void ChatPicture::setFit(bool fit)
{
    if (fit == _fit)
        return;
    _fit = fit;
    _want();
    update();
    emit changed();
}

void ChatPicture::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        _want();
}

void ChatPicture::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        _want();
}

void ChatPicture::_want()
{
    if (!_size.isValid() || width() <= 0 || height() <= 0)
        return;
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSizeF box = QSizeF(width(), height()) * ratio;
    // Cropped to fill, the picture must cover the box; whole inside it, fit it.
    const QSizeF shown = QSizeF(_size).scaled(box, _fit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
    int eighths = 1;
    while (eighths < 8 && (_size.width() * eighths / 8.0 < shown.width() - 0.5
                           || _size.height() * eighths / 8.0 < shown.height() - 0.5))
        eighths *= 2;
    const bool wasReady = ready();
    _wantedEighths = eighths;
    if (_imageEighths >= eighths || _decodingEighths >= eighths) {
        if (wasReady != ready())
            emit readyChanged();
        return;
    }
    if (const QImage *kept = chatPictureCache().object(ChatPictureKey{_bytes, eighths})) {
        _image = *kept;
        _imageEighths = eighths;
        update();
        emit readyChanged();
        return;
    }
    // A decode of fewer eighths still running is dropped; its picture would be too small.
    _decodingEighths = eighths;
    _decoding = std::make_unique<QFutureWatcher<QImage>>();
    connect(_decoding.get(), &QFutureWatcherBase::finished, this, [this, bytes = _bytes, eighths] {
        const QImage image = _decoding ? _decoding->result() : QImage();
        _decoding.release()->deleteLater();
        _decodingEighths = 0;
        chatPictureKeep(bytes, eighths, image);
        if (bytes != _bytes || eighths < _imageEighths)
            return;
        _image = image;
        _imageEighths = eighths;
        update();
        emit readyChanged();
    });
    const QByteArray bytes = _bytes;
    _decoding->setFuture(QtConcurrent::run([bytes, eighths] { return Pictures::decodeReceived(bytes, eighths); }));
}

void ChatPicture::paint(QPainter *painter)
{
    if (_image.isNull() || width() <= 0 || height() <= 0)
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, width(), height());
    const QSizeF picture = _image.size();
    if (_fit) {
        const QSizeF shown = picture.scaled(box.size(), Qt::KeepAspectRatio);
        const QRectF target(QPointF((box.width() - shown.width()) / 2, (box.height() - shown.height()) / 2), shown);
        painter->drawImage(target, _image);
        return;
    }
    // Cropped to fill: the part of the picture with the box's aspect ratio, centred.
    const QSizeF crop = box.size().scaled(picture, Qt::KeepAspectRatio);
    const QRectF source(QPointF((picture.width() - crop.width()) / 2, (picture.height() - crop.height()) / 2), crop);
    QPainterPath clip;
    clip.addRoundedRect(box, _radius, _radius);
    painter->setClipPath(clip);
    painter->drawImage(box, _image, source);
}

} // namespace qm

#include "chat_picture.h"

#include "pictures.h"

#include <QPainter>
#include <QPainterPath>

namespace qm {

ChatPicture::ChatPicture(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void ChatPicture::setBytes(const QByteArray &bytes)
{
    if (bytes == _bytes)
        return;
    _bytes = bytes;
    _image = Pictures::decodeReceived(Bytes(bytes.begin(), bytes.end()));
    update();
    emit changed();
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
    update();
    emit changed();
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

/*
 * Turns a text into a square grid of modules and paints that grid into a Qt Quick item. A new text
 * rebuilds the grid at once, so paint only reads stored modules, and a text without a code leaves
 * width 0, which draws nothing.
 */
#include "qr_code.h"

#include <QPainter>

#include <qrencode.h>

#include <algorithm>

namespace qm {

QrModules qrModules(const QString &text)
{
    QrModules out;
    const QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty())
        return out;
    QRcode *code = QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M);
    if (!code)
        return out;
    out.width = code->width;
    out.dark.resize(static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width));
    // libqrencode keeps a module's colour in the lowest bit of its byte; the other bits are masked
    // off.
    for (std::size_t i = 0; i < out.dark.size(); ++i)
        out.dark[i] = (code->data[i] & 1) != 0;
    QRcode_free(code);
    return out;
}

QrCode::QrCode(QQuickItem *parent) : QQuickPaintedItem(parent) {}

void QrCode::setText(const QString &text)
{
    if (_text == text)
        return;
    _text = text;
    _code = qrModules(text);
    update();
    Q_EMIT changed();
}

void QrCode::setColor(const QColor &color)
{
    if (_color == color)
        return;
    _color = color;
    update();
    Q_EMIT changed();
}

void QrCode::paint(QPainter *painter)
{
    if (_code.width <= 0)
        return;
    // Whole pixels per module keep the edges sharp for a camera (and for a reader of a screenshot).
    const qreal side = std::min(width(), height());
    // Rounds down: a side of 200 with 29 modules gives 6 pixels each, 174 drawn and margins of 13.
    // The minimum of 1 keeps small items from getting modules of size 0.
    const int module = std::max(1, static_cast<int>(side) / _code.width);
    const int drawn = module * _code.width;
    const int left = static_cast<int>((width() - drawn) / 2);
    const int top = static_cast<int>((height() - drawn) / 2);
    painter->setRenderHint(QPainter::Antialiasing, false);
    for (int y = 0; y < _code.width; ++y) {
        for (int x = 0; x < _code.width; ++x) {
            if (_code.at(x, y))
                painter->fillRect(left + x * module, top + y * module, module, module, _color);
        }
    }
}

} // namespace qm

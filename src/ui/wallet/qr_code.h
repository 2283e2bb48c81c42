#pragma once
// QR codes, made by libqrencode at error-correction level M: the module grid of a text, and
// `QrCode`, the item that draws it (black modules on a transparent ground, whole pixels per
// module, centred). The wallet's addresses, the install link and the chat's ids use it.

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace qm {

// The modules of the text's QR code, row by row (true: dark); `width` modules a side. Empty when
// the text cannot be encoded (too long).
struct QrModules {
    int width = 0;
    std::vector<bool> dark;
    bool at(int x, int y) const { return dark[static_cast<std::size_t>(y * width + x)]; }
};
QrModules qrModules(const QString &text);

class QrCode : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    // Modules a side; 0 when there is no code.
    Q_PROPERTY(int modules READ modules NOTIFY changed)

public:
    explicit QrCode(QQuickItem *parent = nullptr);
    const QString &text() const { return _text; }
    void setText(const QString &text);
    QColor color() const { return _color; }
    void setColor(const QColor &color);
    int modules() const { return _code.width; }
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    QString _text;
    QColor _color = Qt::black;
    QrModules _code;
};

} // namespace qm

#include "hud_painters.h"

#include "hud_geometry.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QRadialGradient>
#include <QSGImageNode>
#include <QSGOpacityNode>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace qm {

namespace {

QColor withAlpha(QColor colour, qreal opacity)
{
    colour.setAlphaF(float(std::clamp<qreal>(colour.alphaF() * opacity, 0, 1)));
    return colour;
}

QColor transparentOf(QColor colour)
{
    colour.setAlpha(0);
    return colour;
}

// Sets a value and asks for one repaint, only when the value changed.
template <class T>
bool assign(T &member, const T &value)
{
    if (member == value)
        return false;
    member = value;
    return true;
}

// A drop shadow without offset of what `image` shows: its alpha blurred with a Gaussian of
// `radius` pixels (deviation (radius + 1) / 3.33, the effects' own), edges repeated as a
// non-transparent border does, in `colour`.
// The weights of the effects' Gaussian of `radius` pixels (deviation (radius + 1) / 3.3333),
// from -radius to radius, summing to one.
std::vector<float> effectGaussian(int radius)
{
    const qreal deviation = (radius + 1) / 3.3333;
    std::vector<float> weights(2 * radius + 1);
    float sum = 0;
    for (int k = -radius; k <= radius; ++k)
        sum += weights[k + radius] = float(std::exp(-(k * k) / (2 * deviation * deviation)));
    for (float &weight : weights)
        weight /= sum;
    return weights;
}

QImage shadowOf(const QImage &image, const QColor &colour, int radius)
{
    const int w = image.width();
    const int h = image.height();
    const std::vector<float> weights = effectGaussian(radius);

    std::vector<float> alpha(std::size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[std::size_t(y) * w + x] = float(qAlpha(line[x]));
    }
    std::vector<float> across(alpha.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float a = 0;
            for (int k = -radius; k <= radius; ++k)
                a += weights[k + radius] * alpha[std::size_t(y) * w + std::clamp(x + k, 0, w - 1)];
            across[std::size_t(y) * w + x] = a;
        }
    QImage shadow(image.size(), QImage::Format_ARGB32_Premultiplied);
    shadow.setDevicePixelRatio(image.devicePixelRatio());
    const QRgb tint = colour.rgba();
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(shadow.scanLine(y));
        for (int x = 0; x < w; ++x) {
            float a = 0;
            for (int k = -radius; k <= radius; ++k)
                a += weights[k + radius] * across[std::size_t(std::clamp(y + k, 0, h - 1)) * w + x];
            const int level = std::clamp(int(a * qAlpha(tint) / 255.0f + 0.5f), 0, 255);
            line[x] = qPremultiply(qRgba(qRed(tint), qGreen(tint), qBlue(tint), level));
        }
    }
    return shadow;
}

} // namespace

// --- background layers ---------------------------------------------------------------------

namespace {

// The backdrop's nodes: the still picture, each glow faded by an opacity node, the band.
class BackdropNode : public QSGNode {
public:
    QSGImageNode *still = nullptr;
    QSGOpacityNode *cyanFade = nullptr;
    QSGImageNode *cyan = nullptr;
    QSGOpacityNode *violetFade = nullptr;
    QSGImageNode *violet = nullptr;
    QSGImageNode *band = nullptr;
    // What the still texture was made for.
    QSize stillPixels;
    QRgb stillColour = 0;
};

QSGImageNode *backdropImageNode(QQuickWindow *window, const QImage &picture)
{
    QSGImageNode *node = window->createImageNode();
    node->setTexture(window->createTextureFromImage(picture));
    node->setOwnsTexture(true);
    node->setSourceRect(QRectF(QPointF(0, 0), picture.size()));
    // Nearest, not linear: the backdrop is drawn again on every frame of the window, and a software
    // rasteriser samples one texel for a pixel at a fraction of the cost of four (measured at the
    // locked gate: about a sixth of the process's CPU at rest). The still picture maps one texel to
    // one pixel, so nothing differs; the glows (at most 11 % opaque) and the band (4 %) change by
    // less than a quarter of a colour level from one texel to the next, so no step shows.
    node->setFiltering(QSGTexture::Nearest);
    return node;
}

// A glow's picture: its colour, opaque in the middle, transparent at the edge; the node scales it to
// the glow's size and fades it to the glow's opacity.
constexpr int kGlowPicture = 256;

QImage backdropGlowPicture(QRgb rgb)
{
    QImage picture(kGlowPicture, kGlowPicture, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    const QPointF centre(kGlowPicture / 2.0, kGlowPicture / 2.0);
    QRadialGradient gradient(centre, kGlowPicture / 2.0);
    gradient.setColorAt(0, QColor::fromRgb(rgb));
    gradient.setColorAt(1, transparentOf(QColor::fromRgb(rgb)));
    painter.fillRect(picture.rect(), gradient);
    return picture;
}

// The sweep band's picture: one column, transparent at both ends, its colour in the middle.
QImage backdropBandPicture(int height)
{
    QImage picture(1, std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&picture);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    QLinearGradient gradient(0, 0, 0, picture.height());
    const QColor mid = QColor::fromRgba(0x0A00D4FF);
    gradient.setColorAt(0, transparentOf(mid));
    gradient.setColorAt(0.5, mid);
    gradient.setColorAt(1, transparentOf(mid));
    painter.fillRect(picture.rect(), gradient);
    return picture;
}

// The fill, the grid and the scanlines: what never moves.
QImage backdropStillPicture(QSizeF size, qreal pixelRatio, const QColor &color)
{
    QImage still((size * pixelRatio).toSize(), QImage::Format_RGB32);
    still.setDevicePixelRatio(pixelRatio);
    still.fill(color);
    QPainter painter(&still);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(0x0D00D4FF));
    for (const QPointF &centre : hud::dotGridCentres(size))
        painter.drawEllipse(centre, hud::kDotRadius, hud::kDotRadius);
    // The scanlines never change either, so they are drawn once with the grid. Under the glows
    // instead of over them, a pixel differs by less than half a colour level (4/255 darkening
    // of a glow of at most 10 %).
    const QColor line = QColor::fromRgba(0x04000000);
    for (const qreal y : hud::scanlineYs(size.height()))
        painter.fillRect(QRectF(0, y, size.width(), 1), line);
    return still;
}

void backdropPlaceGlow(QSGOpacityNode *fade, QSGImageNode *glow, const hud::AmbientGlow &at)
{
    glow->setRect(QRectF(at.centre - QPointF(at.radius, at.radius), QSizeF(2 * at.radius, 2 * at.radius)));
    fade->setOpacity(at.radius > 0 ? at.colour.alphaF() : 0);
}

} // namespace

HudBackdrop::HudBackdrop(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    // The glows and the band reach beyond the backdrop; they are cut at its edges.
    setClip(true);
}

void HudBackdrop::setColor(const QColor &color)
{
    if (assign(_color, color)) {
        emit colorChanged();
        update();
    }
}

void HudBackdrop::setPhase(qreal phase)
{
    if (assign(_phase, phase)) {
        emit phaseChanged();
        update();
    }
}

QSGNode *HudBackdrop::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    QQuickWindow *w = window();
    const qreal pixelRatio = w ? w->effectiveDevicePixelRatio() : 1;
    const QSize pixels = (size() * pixelRatio).toSize();
    if (pixels.isEmpty() || !w) {
        delete old;
        return nullptr;
    }
    auto *node = static_cast<BackdropNode *>(old);
    const hud::AmbientFrame frame = hud::ambientFrame(_phase, size());
    if (!node) {
        node = new BackdropNode;
        node->cyanFade = new QSGOpacityNode;
        node->cyan = backdropImageNode(w, backdropGlowPicture(frame.cyan.colour.rgb()));
        node->cyanFade->appendChildNode(node->cyan);
        node->violetFade = new QSGOpacityNode;
        node->violet = backdropImageNode(w, backdropGlowPicture(frame.violet.colour.rgb()));
        node->violetFade->appendChildNode(node->violet);
        node->band = backdropImageNode(w, backdropBandPicture(int(std::lround(frame.bandHeight))));
        node->appendChildNode(node->cyanFade);
        node->appendChildNode(node->violetFade);
        node->appendChildNode(node->band);
    }
    if (!node->still || node->stillPixels != pixels || node->stillColour != _color.rgba()) {
        QSGImageNode *still = backdropImageNode(w, backdropStillPicture(size(), pixelRatio, _color));
        if (node->still)
            node->removeChildNode(node->still);
        delete node->still;
        node->still = still;
        node->stillPixels = pixels;
        node->stillColour = _color.rgba();
        node->prependChildNode(still);
    }
    node->still->setRect(QRectF(QPointF(0, 0), size()));
    backdropPlaceGlow(node->cyanFade, node->cyan, frame.cyan);
    backdropPlaceGlow(node->violetFade, node->violet, frame.violet);
    node->band->setRect(QRectF(0, frame.bandTop, width(), frame.bandHeight));
    return node;
}

// --- corner mark ---------------------------------------------------------------------------

HudCornerPainter::HudCornerPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    resize();
}

void HudCornerPainter::resize()
{
    setImplicitSize(_markSize + 2 * margin(), _markSize + 2 * margin());
    update();
}

void HudCornerPainter::setColor(const QColor &color)
{
    if (assign(_color, color)) {
        emit changed();
        update();
    }
}

void HudCornerPainter::setMarkSize(qreal size)
{
    if (assign(_markSize, std::max<qreal>(size, 0))) {
        emit changed();
        resize();
    }
}

void HudCornerPainter::setMirrorHorizontally(bool on)
{
    if (assign(_mirrorH, on)) {
        emit changed();
        update();
    }
}

void HudCornerPainter::setMirrorVertically(bool on)
{
    if (assign(_mirrorV, on)) {
        emit changed();
        update();
    }
}

void HudCornerPainter::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    // Mirroring about the item's middle keeps the corner point `margin` inside the mirrored edge.
    painter->translate(width() / 2, height() / 2);
    painter->scale(_mirrorH ? -1 : 1, _mirrorV ? -1 : 1);
    painter->translate(-width() / 2, -height() / 2);
    QPen pen(_color, kStrokeWidth, Qt::SolidLine, Qt::RoundCap);
    painter->setPen(pen);
    const QPointF corner(margin(), margin());
    painter->drawLine(corner, corner + QPointF(_markSize, 0));
    painter->drawLine(corner, corner + QPointF(0, _markSize));
}

// --- waveform ------------------------------------------------------------------------------

WaveformPainter::WaveformPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    resize();
}

void WaveformPainter::resize()
{
    setImplicitSize(hud::waveformWidth(_barCount), std::max<qreal>(_barHeight, 0));
    update();
}

void WaveformPainter::setColor(const QColor &color)
{
    if (assign(_color, color)) {
        emit changed();
        update();
    }
}

void WaveformPainter::setBarCount(int count)
{
    if (assign(_barCount, std::max(count, 0))) {
        emit changed();
        resize();
    }
}

void WaveformPainter::setBarHeight(qreal height)
{
    if (assign(_barHeight, height)) {
        emit changed();
        resize();
    }
}

void WaveformPainter::setPhase(qreal phase)
{
    if (assign(_phase, phase)) {
        emit changed();
        update();
    }
}

void WaveformPainter::paint(QPainter *painter)
{
    // The bars once into a picture, then their shadow (the colour at 40 %, blur radius 4) under
    // them. Painted here rather than by a shadow effect over the item: such an effect renders the
    // changed item in one frame and itself in the next, two frames for each step of the bars.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    QImage bars((size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (bars.isNull())
        return;
    bars.setDevicePixelRatio(ratio);
    bars.fill(Qt::transparent);
    QPainter barPainter(&bars);
    paintBars(&barPainter);
    barPainter.end();
    painter->drawImage(QPointF(0, 0), shadowOf(bars, withAlpha(_color, 0.4), int(std::lround(4 * ratio))));
    painter->drawImage(QPointF(0, 0), bars);
}

void WaveformPainter::paintBars(QPainter *painter) const
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const qreal pitch = hud::kBarWidth + 2 * hud::kBarMargin;
    for (int i = 0; i < _barCount; ++i) {
        const qreal h = hud::waveformBarHeight(_phase, i, _barHeight);
        const QRectF bar(i * pitch + hud::kBarMargin, (height() - h) / 2, hud::kBarWidth, h);
        QLinearGradient gradient(bar.bottomLeft(), bar.topLeft());
        gradient.setColorAt(0, withAlpha(_color, 0.4));
        gradient.setColorAt(1, _color);
        painter->setBrush(gradient);
        const qreal r = std::min({hud::kBarRadius, bar.width() / 2, bar.height() / 2});
        painter->drawRoundedRect(bar, r, r);
    }
}

// --- title glow ----------------------------------------------------------------------------

TextGlowPainter::TextGlowPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void TextGlowPainter::setText(const QString &text)
{
    if (assign(_text, text)) {
        emit changed();
        update();
    }
}

void TextGlowPainter::setFont(const QFont &font)
{
    if (assign(_font, font)) {
        emit changed();
        update();
    }
}

void TextGlowPainter::setColor(const QColor &color)
{
    if (assign(_color, color)) {
        emit changed();
        update();
    }
}

void TextGlowPainter::paint(QPainter *painter)
{
    if (_text.isEmpty() || _color.alpha() == 0)
        return;
    // The title as the Text item lays it out (one line, left, centred vertically in its box),
    // `margin` inside the picture, so the blur fades out within it: the effects' transparent border.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    QImage title((size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (title.isNull())
        return;
    title.setDevicePixelRatio(ratio);
    title.fill(Qt::transparent);
    QPainter titlePainter(&title);
    titlePainter.setRenderHint(QPainter::TextAntialiasing);
    // Unhinted, at fractional positions, as the Text item draws its glyphs.
    QFont font = _font;
    font.setHintingPreference(QFont::PreferNoHinting);
    titlePainter.setFont(font);
    titlePainter.setPen(_color);
    const QRectF box(margin(), margin(), width() - 2 * margin(), height() - 2 * margin());
    titlePainter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, _text);
    titlePainter.end();
    // Each glow with the title over it, as a shadow effect draws its source over its shadow: the
    // title's soft edges come out fuller under the Text item than the Text item alone draws them.
    painter->drawImage(QPointF(0, 0), shadowOf(title, withAlpha(_color, 0.35), int(std::lround(kWideRadius * ratio))));
    painter->drawImage(QPointF(0, 0), title);
    painter->drawImage(QPointF(0, 0), shadowOf(title, withAlpha(_color, 0.7), int(std::lround(kNarrowRadius * ratio))));
    painter->drawImage(QPointF(0, 0), title);
}

// --- status dot ----------------------------------------------------------------------------

StatusDotPainter::StatusDotPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void StatusDotPainter::setOn(bool on)
{
    if (assign(_on, on)) {
        emit changed();
        update();
    }
}

void StatusDotPainter::setPhase(qreal phase)
{
    if (!assign(_phase, phase))
        return;
    emit changed();
    // The off dot does not move: only the on state reads the animation.
    if (_on)
        update();
}

void StatusDotPainter::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2, height() / 2);
    constexpr qreal dotRadius = 3.5;
    if (!_on) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(withAlpha(QColor::fromRgba(0xFFFF5A5A), 0.6));
        painter->drawEllipse(centre, dotRadius, dotRadius);
        return;
    }
    const QColor green = QColor::fromRgba(0xFF1FE39A);
    const hud::StatusDotFrame frame = hud::statusDotFrame(_phase);

    // The dot's glow: a blur of radius 8 around the dot, as a radial fall-off.
    constexpr qreal blur = 8;
    QRadialGradient glow(centre, dotRadius + blur);
    const QColor glowColour = withAlpha(green, 0.7 * frame.dotOpacity);
    const qreal inner = dotRadius / (dotRadius + blur);
    glow.setColorAt(0, glowColour);
    glow.setColorAt(inner, glowColour);
    glow.setColorAt(inner + (1 - inner) * 0.35, withAlpha(glowColour, 0.35));
    glow.setColorAt(1, transparentOf(green));
    painter->setPen(Qt::NoPen);
    painter->setBrush(glow);
    painter->drawEllipse(centre, dotRadius + blur, dotRadius + blur);

    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(withAlpha(green, frame.ringOpacity), 1));
    painter->drawEllipse(centre, frame.ringDiameter / 2, frame.ringDiameter / 2);

    painter->setPen(Qt::NoPen);
    painter->setBrush(withAlpha(green, frame.dotOpacity));
    painter->drawEllipse(centre, dotRadius, dotRadius);
}

// --- tinted card ---------------------------------------------------------------------------

HudCardPainter::HudCardPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

#define QM_CARD_SETTER(Name, member, Type)                                                      \
    void HudCardPainter::Name(Type value)                                                      \
    {                                                                                          \
        if (assign(member, value)) {                                                           \
            emit changed();                                                                    \
            update();                                                                          \
        }                                                                                      \
    }
QM_CARD_SETTER(setTint, _tint, const QColor &)
QM_CARD_SETTER(setBase, _base, const QColor &)
QM_CARD_SETTER(setRadius, _radius, qreal)
QM_CARD_SETTER(setStartOpacity, _start, qreal)
QM_CARD_SETTER(setEndOpacity, _end, qreal)
QM_CARD_SETTER(setBorderOpacity, _border, qreal)
#undef QM_CARD_SETTER

void HudCardPainter::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(QPointF(0, 0), size()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (face.isEmpty())
        return;
    QPainterPath path;
    path.addRoundedRect(face, _radius, _radius);
    if (_base.alpha() > 0)
        painter->fillPath(path, _base);
    QLinearGradient gradient(face.topLeft(), face.bottomRight());
    gradient.setColorAt(0, withAlpha(_tint, _start));
    gradient.setColorAt(1, withAlpha(_tint, _end));
    painter->fillPath(path, gradient);
    painter->setPen(QPen(withAlpha(_tint, _border), 1));
    painter->drawPath(path);
}

// --- icons ---------------------------------------------------------------------------------

namespace {

using IconDraw = void (*)(QPainter &);

QPolygonF regularPolygon(int corners, qreal radius, qreal startDegrees)
{
    QPolygonF polygon;
    for (int k = 0; k < corners; ++k) {
        const qreal a = (startDegrees + 360.0 * k / corners) * std::numbers::pi / 180;
        polygon << QPointF(12 + radius * std::cos(a), 12 + radius * std::sin(a));
    }
    return polygon;
}

void drawHexagon(QPainter &p) { p.drawPolygon(regularPolygon(6, 9.5, -90)); }

void drawCheck(QPainter &p) { p.drawPolyline(QPolygonF{{4.5, 12.5}, {9.5, 17.5}, {19.5, 6.5}}); }

void drawApps(QPainter &p)
{
    p.save();
    p.setBrush(p.pen().color());
    p.setPen(Qt::NoPen);
    for (const qreal y : {3.0, 10.0, 17.0})
        for (const qreal x : {3.0, 10.0, 17.0})
            p.drawRoundedRect(QRectF(x, y, 4, 4), 0.8, 0.8);
    p.restore();
}

void drawVerified(QPainter &p)
{
    QPolygonF badge;
    for (int k = 0; k < 16; ++k) {
        const qreal a = (-90 + 22.5 * k) * std::numbers::pi / 180;
        const qreal r = k % 2 == 0 ? 10 : 8.3;
        badge << QPointF(12 + r * std::cos(a), 12 + r * std::sin(a));
    }
    p.drawPolygon(badge);
    p.drawPolyline(QPolygonF{{8, 12.3}, {10.8, 15}, {16.2, 9.2}});
}

void drawWarning(QPainter &p)
{
    p.drawPolygon(QPolygonF{{12, 3}, {22, 20.5}, {2, 20.5}});
    p.drawLine(QPointF(12, 9.5), QPointF(12, 14));
    p.drawPoint(QPointF(12, 17.3));
}

void drawRows(QPainter &p)
{
    for (const qreal y : {3.5, 10.0, 16.5})
        p.drawRoundedRect(QRectF(3, y, 18, 4), 1, 1);
}

void drawWallet(QPainter &p)
{
    p.drawRoundedRect(QRectF(3, 6.5, 18, 13.5), 2, 2);
    p.drawLine(QPointF(5, 6.5), QPointF(16, 3.5));
    p.drawRoundedRect(QRectF(14.5, 10.8, 6.5, 5), 1, 1);
}

void drawPerson(QPainter &p)
{
    p.drawEllipse(QPointF(12, 8), 4, 4);
    QPainterPath shoulders;
    shoulders.moveTo(4, 21);
    shoulders.cubicTo(4, 14, 20, 14, 20, 21);
    p.drawPath(shoulders);
}

// Two people, one half behind the other.
void drawGroup(QPainter &p)
{
    p.drawEllipse(QPointF(9, 9), 3.5, 3.5);
    QPainterPath front;
    front.moveTo(2, 20);
    front.cubicTo(2, 14, 16, 14, 16, 20);
    p.drawPath(front);
    p.drawArc(QRectF(13, 4.5, 7, 7), -90 * 16, 200 * 16);
    QPainterPath back;
    back.moveTo(17.5, 14.5);
    back.cubicTo(20, 15, 22, 17, 22, 20);
    p.drawPath(back);
}

void drawDocument(QPainter &p)
{
    p.drawPolygon(QPolygonF{{6, 3}, {14, 3}, {19, 8}, {19, 21}, {6, 21}});
    p.drawPolyline(QPolygonF{{14, 3}, {14, 8}, {19, 8}});
    p.drawLine(QPointF(9, 13), QPointF(16, 13));
    p.drawLine(QPointF(9, 17), QPointF(16, 17));
}

void drawShield(QPainter &p)
{
    QPainterPath shield;
    shield.moveTo(12, 2.5);
    shield.lineTo(19.5, 5.5);
    shield.lineTo(19.5, 11);
    shield.cubicTo(19.5, 16, 16.5, 19.5, 12, 21.5);
    shield.cubicTo(7.5, 19.5, 4.5, 16, 4.5, 11);
    shield.lineTo(4.5, 5.5);
    shield.closeSubpath();
    p.drawPath(shield);
}

void drawBlock(QPainter &p)
{
    p.drawEllipse(QPointF(12, 12), 9, 9);
    p.drawLine(QPointF(5.6, 5.6), QPointF(18.4, 18.4));
}

void drawChat(QPainter &p)
{
    // Two speech bubbles, the back one offset up and right.
    QPainterPath back;
    back.moveTo(9, 6);
    back.lineTo(9, 4.5);
    back.quadTo(9, 3, 10.5, 3);
    back.lineTo(19.5, 3);
    back.quadTo(21, 3, 21, 4.5);
    back.lineTo(21, 11);
    back.quadTo(21, 12.5, 19.5, 12.5);
    back.lineTo(18, 12.5);
    p.drawPath(back);
    QPainterPath front;
    front.addRoundedRect(QRectF(3, 7.5, 13, 9.5), 1.8, 1.8);
    p.drawPath(front);
    p.drawPolyline(QPolygonF{{6, 17}, {6, 21}, {10, 17}});
}

void drawShop(QPainter &p)
{
    // A shop front: the awning in scallops, the walls and the door.
    p.drawLine(QPointF(4, 4), QPointF(20, 4));
    QPainterPath awning;
    awning.moveTo(3, 9);
    awning.lineTo(4, 4);
    awning.moveTo(21, 9);
    awning.lineTo(20, 4);
    for (int k = 0; k < 4; ++k)
        awning.addEllipse(QRectF(3 + 4.5 * k, 6.8, 4.5, 4.4));
    p.drawPath(awning);
    p.drawPolyline(QPolygonF{{4.5, 11}, {4.5, 20.5}, {19.5, 20.5}, {19.5, 11}});
    p.drawPolyline(QPolygonF{{10, 20.5}, {10, 15}, {14, 15}, {14, 20.5}});
}

void drawGlobe(QPainter &p)
{
    p.drawEllipse(QPointF(12, 12), 9, 9);
    p.drawEllipse(QPointF(12, 12), 4, 9);
    p.drawLine(QPointF(3, 12), QPointF(21, 12));
}

// The globe struck through: no connection to the world.
void drawGlobeOff(QPainter &p)
{
    drawGlobe(p);
    p.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
}

void drawBrain(QPainter &p)
{
    // A head in profile with a small network where the brain is.
    QPainterPath head;
    head.moveTo(7, 21);
    head.lineTo(7, 16.5);
    head.cubicTo(3.5, 14.5, 2.5, 10, 4.5, 6.5);
    head.cubicTo(7, 2.5, 14.5, 1.8, 17.5, 5.5);
    head.cubicTo(19, 7.3, 19, 9, 18.8, 10);
    head.lineTo(20.8, 13.3);
    head.lineTo(18.8, 13.8);
    head.lineTo(18.8, 16.5);
    head.quadTo(18.8, 18, 17.3, 18);
    head.lineTo(15, 18);
    head.lineTo(15, 21);
    p.drawPath(head);
    const QPointF a(9, 8), b(13.5, 7), c(11, 12);
    p.drawLine(a, b);
    p.drawLine(b, c);
    p.drawLine(c, a);
}

void drawBellShape(QPainter &p)
{
    QPainterPath bell;
    bell.moveTo(5, 17);
    bell.lineTo(6.5, 15);
    bell.lineTo(6.5, 10.5);
    bell.cubicTo(6.5, 7, 9, 4.8, 12, 4.8);
    bell.cubicTo(15, 4.8, 17.5, 7, 17.5, 10.5);
    bell.lineTo(17.5, 15);
    bell.lineTo(19, 17);
    bell.closeSubpath();
    p.drawPath(bell);
    p.drawLine(QPointF(12, 2.8), QPointF(12, 4.8));
    QPainterPath clapper;
    clapper.moveTo(10, 19.5);
    clapper.quadTo(12, 21.8, 14, 19.5);
    p.drawPath(clapper);
}

void drawBell(QPainter &p) { drawBellShape(p); }

void drawBellActive(QPainter &p)
{
    drawBellShape(p);
    // The ringing strokes either side.
    QPainterPath waves;
    waves.moveTo(3.5, 5.5);
    waves.quadTo(2, 8, 2.4, 10.5);
    waves.moveTo(20.5, 5.5);
    waves.quadTo(22, 8, 21.6, 10.5);
    p.drawPath(waves);
}

// A gear: a ring with eight teeth around a hub.
void drawSettings(QPainter &p)
{
    p.drawEllipse(QPointF(12, 12), 3, 3);
    QPainterPath gear;
    for (int k = 0; k < 16; ++k) {
        const double a0 = (k - 0.5) * std::numbers::pi / 8;
        const double a1 = (k + 0.5) * std::numbers::pi / 8;
        const double r = k % 2 == 0 ? 9.5 : 7;
        const QPointF from(12 + r * std::cos(a0), 12 + r * std::sin(a0));
        const QPointF to(12 + r * std::cos(a1), 12 + r * std::sin(a1));
        if (k == 0)
            gear.moveTo(from);
        else
            gear.lineTo(from);
        gear.lineTo(to);
    }
    gear.closeSubpath();
    p.drawPath(gear);
}

void drawPlus(QPainter &p)
{
    p.drawLine(QPointF(12, 5), QPointF(12, 19));
    p.drawLine(QPointF(5, 12), QPointF(19, 12));
}

void drawMinus(QPainter &p)
{
    p.drawLine(QPointF(5, 12), QPointF(19, 12));
}

// Centre focus: four corner marks around a dot.
void drawFocus(QPainter &p)
{
    p.drawPolyline(QPolygonF{{3, 8}, {3, 3}, {8, 3}});
    p.drawPolyline(QPolygonF{{16, 3}, {21, 3}, {21, 8}});
    p.drawPolyline(QPolygonF{{21, 16}, {21, 21}, {16, 21}});
    p.drawPolyline(QPolygonF{{8, 21}, {3, 21}, {3, 16}});
    p.drawEllipse(QPointF(12, 12), 3, 3);
}

// A hub: a centre joined to five nodes around it.
void drawHub(QPainter &p)
{
    p.drawEllipse(QPointF(12, 12), 2.5, 2.5);
    for (int k = 0; k < 5; ++k) {
        const double a = -std::numbers::pi / 2 + k * 2 * std::numbers::pi / 5;
        const QPointF dir(std::cos(a), std::sin(a));
        p.drawLine(QPointF(12, 12) + dir * 2.5, QPointF(12, 12) + dir * 7);
        p.drawEllipse(QPointF(12, 12) + dir * 8.8, 1.8, 1.8);
    }
}

void drawHelp(QPainter &p)
{
    p.drawEllipse(QPointF(12, 12), 9, 9);
    QPainterPath hook;
    hook.moveTo(9.2, 9.5);
    hook.cubicTo(9.2, 6, 14.8, 6, 14.8, 9.5);
    hook.cubicTo(14.8, 12, 12, 11.8, 12, 14.2);
    p.drawPath(hook);
    p.drawPoint(QPointF(12, 17.3));
}

void drawEdit(QPainter &p)
{
    p.drawPolygon(QPolygonF{{4, 20}, {5, 15.5}, {15.5, 5}, {19, 8.5}, {8.5, 19}});
    p.drawLine(QPointF(13, 7.5), QPointF(16.5, 11));
}

void drawClose(QPainter &p)
{
    p.drawLine(QPointF(6, 6), QPointF(18, 18));
    p.drawLine(QPointF(18, 6), QPointF(6, 18));
}

void drawDown(QPainter &p)
{
    p.drawPolyline(QPolygonF{{6, 9}, {12, 15}, {18, 9}});
}

// A paper plane pointing right.
void drawSend(QPainter &p)
{
    p.drawPolygon(QPolygonF{{3, 4}, {21, 12}, {3, 20}, {6, 12}});
    p.drawLine(QPointF(6, 12), QPointF(13, 12));
}

// The apps' icons.
void drawLineChart(QPainter &p)
{
    // Axes, and a line that rises to an arrowhead.
    p.drawPolyline(QPolygonF{{3.5, 3.5}, {3.5, 20.5}, {20.5, 20.5}});
    p.drawPolyline(QPolygonF{{7, 16.5}, {11, 11.5}, {14, 14}, {19.5, 7}});
    p.drawPolyline(QPolygonF{{15.5, 7}, {19.5, 7}, {19.5, 11}});
}

void drawDrop(QPainter &p)
{
    QPainterPath drop;
    drop.moveTo(12, 2.5);
    drop.cubicTo(9.5, 6.5, 5.5, 10.5, 5.5, 14.8);
    drop.arcTo(QRectF(5.5, 8.3, 13, 13), 180, 180);
    drop.cubicTo(18.5, 10.5, 14.5, 6.5, 12, 2.5);
    p.drawPath(drop);
}

void drawBridgeArrows(QPainter &p)
{
    p.drawLine(QPointF(4, 8.5), QPointF(20, 8.5));
    p.drawPolyline(QPolygonF{{16.5, 5}, {20, 8.5}, {16.5, 12}});
    p.drawLine(QPointF(20, 15.5), QPointF(4, 15.5));
    p.drawPolyline(QPolygonF{{7.5, 12}, {4, 15.5}, {7.5, 19}});
}

void drawCoins(QPainter &p)
{
    // Two coins seen from the side, one on the other.
    p.drawEllipse(QPointF(12, 7), 7, 3);
    QPainterPath sides;
    sides.moveTo(5, 7);
    sides.lineTo(5, 17);
    sides.arcTo(QRectF(5, 14, 14, 6), 180, 180);
    sides.lineTo(19, 7);
    sides.moveTo(5, 12);
    sides.arcTo(QRectF(5, 9, 14, 6), 180, 180);
    p.drawPath(sides);
}

void drawBallot(QPainter &p)
{
    // A box with a slot, a ballot going in, and the hand's fingers above it.
    p.drawRoundedRect(QRectF(3.5, 13, 17, 8), 1.2, 1.2);
    p.drawLine(QPointF(8, 13), QPointF(16, 13));
    p.drawPolyline(QPolygonF{{9, 13}, {9, 6}, {15, 6}, {15, 13}});
    QPainterPath hand;
    hand.moveTo(10.5, 6);
    hand.lineTo(10.5, 3.5);
    hand.quadTo(12, 2, 13.5, 3.5);
    hand.lineTo(13.5, 6);
    p.drawPath(hand);
}

void drawShapes(QPainter &p)
{
    // Four small shapes; the last stands on its corner.
    p.drawRect(QRectF(4, 4, 6, 6));
    p.drawEllipse(QPointF(17, 7), 3, 3);
    p.drawPolygon(QPolygonF{{7, 14}, {10.5, 20}, {3.5, 20}});
    p.drawPolygon(QPolygonF{{17, 13.5}, {20.5, 17}, {17, 20.5}, {13.5, 17}});
}

void drawCheckCircle(QPainter &p)
{
    p.drawEllipse(QPointF(12, 12), 9, 9);
    p.drawPolyline(QPolygonF{{7.8, 12.3}, {10.6, 15}, {16.2, 9.2}});
}

void drawCircle(QPainter &p) { p.drawEllipse(QPointF(12, 12), 7.5, 7.5); }

void drawSliders(QPainter &p)
{
    for (const auto &[y, knob] : {std::pair{6.0, 8.0}, std::pair{12.0, 15.5}, std::pair{18.0, 10.5}}) {
        p.drawLine(QPointF(3, y), QPointF(knob - 2.2, y));
        p.drawLine(QPointF(knob + 2.2, y), QPointF(21, y));
        p.drawEllipse(QPointF(knob, y), 2.2, 2.2);
    }
}

void drawCalculator(QPainter &p)
{
    p.drawRoundedRect(QRectF(5, 2.5, 14, 19), 2, 2);
    p.drawRect(QRectF(8, 5.5, 8, 4));
    for (const qreal y : {13.0, 17.5})
        for (const qreal x : {8.5, 12.0, 15.5})
            p.drawPoint(QPointF(x, y));
}

void drawRocket(QPainter &p)
{
    QPainterPath body;
    body.moveTo(12, 2.5);
    body.cubicTo(15.5, 5, 16, 9, 15.5, 16);
    body.lineTo(8.5, 16);
    body.cubicTo(8, 9, 8.5, 5, 12, 2.5);
    p.drawPath(body);
    p.drawEllipse(QPointF(12, 9.5), 1.6, 1.6);
    p.drawPolyline(QPolygonF{{8.6, 11.5}, {5.5, 14.5}, {5.5, 18}, {8.5, 16}});
    p.drawPolyline(QPolygonF{{15.4, 11.5}, {18.5, 14.5}, {18.5, 18}, {15.5, 16}});
    p.drawLine(QPointF(12, 18.5), QPointF(12, 21.5));
}

void drawHourglass(QPainter &p)
{
    p.drawLine(QPointF(5.5, 3), QPointF(18.5, 3));
    p.drawLine(QPointF(5.5, 21), QPointF(18.5, 21));
    p.drawPolygon(QPolygonF{{7.5, 3}, {16.5, 3}, {12, 12}});
    p.drawPolygon(QPolygonF{{12, 12}, {16.5, 21}, {7.5, 21}});
}

void drawWifiOff(QPainter &p)
{
    // The wireless waves, struck through.
    for (const qreal r : {4.5, 9.0, 13.5})
        p.drawArc(QRectF(12 - r, 19.5 - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
    p.drawPoint(QPointF(12, 19.5));
    p.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
}

void drawChevronUp(QPainter &p) { p.drawPolyline(QPolygonF{{6, 15}, {12, 9}, {18, 15}}); }

void drawBack(QPainter &p)
{
    p.drawLine(QPointF(20, 12), QPointF(4.5, 12));
    p.drawPolyline(QPolygonF{{10.5, 6}, {4.5, 12}, {10.5, 18}});
}

// Two chevrons pointing apart (a folded panel opens) and together (an open one folds).
void drawUnfoldMore(QPainter &p)
{
    p.drawPolyline(QPolygonF{{7, 9}, {12, 4}, {17, 9}});
    p.drawPolyline(QPolygonF{{7, 15}, {12, 20}, {17, 15}});
}

void drawUnfoldLess(QPainter &p)
{
    p.drawPolyline(QPolygonF{{7, 4}, {12, 9}, {17, 4}});
    p.drawPolyline(QPolygonF{{7, 20}, {12, 15}, {17, 20}});
}

QPolygonF pinOutline()
{
    return QPolygonF{{9, 3}, {15, 3}, {15, 10}, {18, 14}, {6, 14}, {9, 10}};
}

void drawPin(QPainter &p)
{
    p.drawPolygon(pinOutline());
    p.drawLine(QPointF(12, 14), QPointF(12, 21));
}

void drawPinFilled(QPainter &p)
{
    p.setBrush(p.pen().color());
    p.drawPolygon(pinOutline());
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(12, 14), QPointF(12, 21));
}

// The maximise button's square.
void drawSquare(QPainter &p)
{
    p.drawRect(QRectF(5, 5, 14, 14));
}

// Three stacked layers with a cross beside them: clear everything.
void drawClearAll(QPainter &p)
{
    p.drawLine(QPointF(3, 8), QPointF(14, 8));
    p.drawLine(QPointF(5, 13), QPointF(16, 13));
    p.drawLine(QPointF(7, 18), QPointF(21, 18));
    p.drawLine(QPointF(17, 5), QPointF(21, 9));
    p.drawLine(QPointF(21, 5), QPointF(17, 9));
}

// Four tiles: the arranged grid.
void drawGrid(QPainter &p)
{
    p.drawRect(QRectF(4, 4, 7, 7));
    p.drawRect(QRectF(13, 4, 7, 7));
    p.drawRect(QRectF(4, 13, 7, 7));
    p.drawRect(QRectF(13, 13, 7, 7));
}

QPolygonF speakerOutline()
{
    return QPolygonF{{3, 9}, {7, 9}, {12, 4}, {12, 20}, {7, 15}, {3, 15}};
}

void drawVolumeUp(QPainter &p)
{
    p.drawPolygon(speakerOutline());
    p.drawArc(QRectF(9, 8, 8, 8), -60 * 16, 120 * 16);
    p.drawArc(QRectF(7, 4, 14, 16), -60 * 16, 120 * 16);
}

void drawVolumeOff(QPainter &p)
{
    p.drawPolygon(speakerOutline());
    p.drawLine(QPointF(15, 9), QPointF(21, 15));
    p.drawLine(QPointF(21, 9), QPointF(15, 15));
}

void drawRadioOn(QPainter &p)
{
    p.drawEllipse(QPointF(12, 12), 8, 8);
    p.setBrush(p.pen().color());
    p.drawEllipse(QPointF(12, 12), 4, 4);
}

void drawRadioOff(QPainter &p)
{
    p.drawEllipse(QPointF(12, 12), 8, 8);
}

IconDraw iconFor(const QString &name)
{
    static const QHash<QString, IconDraw> icons = {
        {QStringLiteral("hexagon"), drawHexagon}, {QStringLiteral("check"), drawCheck},
        {QStringLiteral("apps"), drawApps},       {QStringLiteral("verified"), drawVerified},
        {QStringLiteral("warning"), drawWarning}, {QStringLiteral("rows"), drawRows},
        {QStringLiteral("wallet"), drawWallet},   {QStringLiteral("person"), drawPerson},
        {QStringLiteral("group"), drawGroup},
        {QStringLiteral("unfoldMore"), drawUnfoldMore}, {QStringLiteral("unfoldLess"), drawUnfoldLess},
        {QStringLiteral("pin"), drawPin},         {QStringLiteral("pinFilled"), drawPinFilled},
        {QStringLiteral("square"), drawSquare},   {QStringLiteral("clearAll"), drawClearAll},
        {QStringLiteral("grid"), drawGrid},       {QStringLiteral("volumeUp"), drawVolumeUp},
        {QStringLiteral("volumeOff"), drawVolumeOff}, {QStringLiteral("radioOn"), drawRadioOn},
        {QStringLiteral("radioOff"), drawRadioOff},
        {QStringLiteral("document"), drawDocument}, {QStringLiteral("shield"), drawShield},
        {QStringLiteral("block"), drawBlock},
        {QStringLiteral("chat"), drawChat},       {QStringLiteral("shop"), drawShop},
        {QStringLiteral("globe"), drawGlobe},     {QStringLiteral("brain"), drawBrain},
        {QStringLiteral("globeOff"), drawGlobeOff},
        {QStringLiteral("bell"), drawBell},       {QStringLiteral("bellActive"), drawBellActive},
        {QStringLiteral("settings"), drawSettings}, {QStringLiteral("plus"), drawPlus},
        {QStringLiteral("minus"), drawMinus},     {QStringLiteral("focus"), drawFocus},
        {QStringLiteral("hub"), drawHub},         {QStringLiteral("help"), drawHelp},
        {QStringLiteral("edit"), drawEdit},       {QStringLiteral("close"), drawClose},
        {QStringLiteral("down"), drawDown},       {QStringLiteral("send"), drawSend},
        {QStringLiteral("lineChart"), drawLineChart},
        {QStringLiteral("drop"), drawDrop},       {QStringLiteral("bridgeArrows"), drawBridgeArrows},
        {QStringLiteral("coins"), drawCoins},     {QStringLiteral("ballot"), drawBallot},
        {QStringLiteral("shapes"), drawShapes},   {QStringLiteral("checkCircle"), drawCheckCircle},
        {QStringLiteral("circle"), drawCircle},   {QStringLiteral("sliders"), drawSliders},
        {QStringLiteral("calculator"), drawCalculator}, {QStringLiteral("rocket"), drawRocket},
        {QStringLiteral("hourglass"), drawHourglass},
        {QStringLiteral("wifiOff"), drawWifiOff},
        {QStringLiteral("chevronUp"), drawChevronUp}, {QStringLiteral("back"), drawBack},
    };
    return icons.value(name, nullptr);
}

} // namespace

HudIcon::HudIcon(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setImplicitSize(14, 14);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void HudIcon::setName(const QString &name)
{
    if (assign(_name, name)) {
        emit changed();
        update();
    }
}

void HudIcon::setColor(const QColor &color)
{
    if (assign(_color, color)) {
        emit changed();
        update();
    }
}

bool HudIcon::knows(const QString &name)
{
    return iconFor(name) != nullptr;
}

namespace {

// Draws the icon of that name in `box`, on a 24-unit square centred in it; false for an unknown name.
bool paintIcon(QPainter &painter, const QString &name, const QColor &colour, const QRectF &box)
{
    const IconDraw draw = iconFor(name);
    const qreal side = std::min(box.width(), box.height());
    if (!draw || side <= 0)
        return false;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.x() + (box.width() - side) / 2, box.y() + (box.height() - side) / 2);
    painter.scale(side / 24, side / 24);
    painter.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    draw(painter);
    painter.restore();
    return true;
}

} // namespace

void HudIcon::paint(QPainter *painter)
{
    paintIcon(*painter, _name, _color, QRectF(0, 0, width(), height()));
}

// --- icon glow -----------------------------------------------------------------------------

namespace {

// The graphical effects' Glow of what `image` shows (its padding transparent): each of the two
// passes of its separable Gaussian divides the blurred alpha by
// the effect's thickness, 1 - 0.98 * spread, and stops at full; the second pass colours it.
QImage glowOf(const QImage &image, const QColor &colour, int radius, qreal spread)
{
    const int w = image.width();
    const int h = image.height();
    const std::vector<float> weights = effectGaussian(radius);
    const float thickness = float(std::clamp(1 - spread * 0.98, 0.0, 0.98));
    const auto pass = [&](const std::vector<float> &in, std::vector<float> &out, int dx, int dy) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float a = 0;
                for (int k = -radius; k <= radius; ++k) {
                    const int sx = x + k * dx;
                    const int sy = y + k * dy;
                    if (sx >= 0 && sx < w && sy >= 0 && sy < h)
                        a += weights[k + radius] * in[std::size_t(sy) * w + sx];
                }
                out[std::size_t(y) * w + x] = std::min(1.0f, a / thickness);
            }
    };
    std::vector<float> alpha(std::size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[std::size_t(y) * w + x] = qAlpha(line[x]) / 255.0f;
    }
    std::vector<float> across(alpha.size());
    pass(alpha, across, 1, 0);
    pass(across, alpha, 0, 1);
    QImage glow(image.size(), QImage::Format_ARGB32_Premultiplied);
    glow.setDevicePixelRatio(image.devicePixelRatio());
    const QRgb tint = colour.rgba();
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(glow.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int level = std::clamp(int(alpha[std::size_t(y) * w + x] * qAlpha(tint) + 0.5f), 0, 255);
            line[x] = qPremultiply(qRgba(qRed(tint), qGreen(tint), qBlue(tint), level));
        }
    }
    return glow;
}

} // namespace

namespace {

// What the two pictures were made for; the same inputs keep the textures.
struct IconGlowKey {
    QString name;
    QRgb colour = 0;
    QRgb glowColour = 0;
    int radius = 0;
    QSizeF size;
    qreal ratio = 1;
    bool operator==(const IconGlowKey &) const = default;
};

class IconGlowNode : public QSGNode {
public:
    QSGImageNode *glow = nullptr;
    QSGImageNode *icon = nullptr;
    IconGlowKey key;
};

} // namespace

IconGlow::IconGlow(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void IconGlow::setName(const QString &name)
{
    if (assign(_name, name)) {
        emit changed();
        update();
    }
}

void IconGlow::setColor(const QColor &color)
{
    if (assign(_color, color)) {
        emit changed();
        update();
    }
}

void IconGlow::setGlowColor(const QColor &color)
{
    if (assign(_glowColor, color)) {
        emit changed();
        update();
    }
}

void IconGlow::setGlowRadius(int radius)
{
    if (assign(_glowRadius, std::max(0, radius))) {
        emit changed();
        update();
    }
}

void IconGlow::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
}

QSGNode *IconGlow::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    QQuickWindow *w = window();
    const QRectF all(0, 0, width(), height());
    const QRectF box = all.adjusted(_glowRadius, _glowRadius, -_glowRadius, -_glowRadius);
    if (!w || box.isEmpty() || !HudIcon::knows(_name)) {
        delete old;
        return nullptr;
    }
    auto *node = static_cast<IconGlowNode *>(old);
    if (!node) {
        node = new IconGlowNode;
        for (QSGImageNode **image : {&node->glow, &node->icon}) {
            *image = w->createImageNode();
            (*image)->setOwnsTexture(true);
            // Linear, as the effect samples its layers: the same pixels where the item rests,
            // the same blend where an ancestor scales it.
            (*image)->setFiltering(QSGTexture::Linear);
            node->appendChildNode(*image);
        }
    }
    const qreal ratio = w->effectiveDevicePixelRatio();
    const IconGlowKey key{_name, _color.rgba(), _glowColor.rgba(), _glowRadius, size(), ratio};
    if (!node->icon->texture() || !(node->key == key)) {
        // The icon where it sits inside the glow's margins; the glow is worked out from it.
        QImage padded((all.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        padded.setDevicePixelRatio(ratio);
        padded.fill(Qt::transparent);
        {
            QPainter painter(&padded);
            paintIcon(painter, _name, _color, box);
        }
        const QImage glow = glowOf(padded, _glowColor, int(std::lround(_glowRadius * ratio)), 0.5);
        node->glow->setTexture(w->createTextureFromImage(glow));
        node->glow->setSourceRect(QRectF(QPointF(0, 0), glow.size()));
        // The effect's layer of the icon has the transparent margins at its sides only: scaled,
        // the icon's outer pixels blend into those at the sides and into copies of themselves
        // at the top and bottom.
        const QImage icon = padded.copy(QRect(0, int(std::lround(_glowRadius * ratio)), padded.width(),
                                              int(std::lround(box.height() * ratio))));
        node->icon->setTexture(w->createTextureFromImage(icon));
        node->icon->setSourceRect(QRectF(QPointF(0, 0), icon.size()));
        node->key = key;
    }
    node->glow->setRect(all);
    node->icon->setRect(QRectF(0, box.y(), width(), box.height()));
    return node;
}

// --- rectangle glow ------------------------------------------------------------------------

namespace {

double glowRise(double edge, double x)
{
    if (edge <= 0)
        return x > 0 ? 1 : 0;
    const double t = std::clamp(x / edge, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// One axis of a glow's picture: the rise at each of the picture's pixels, and where its parts go.
// The middle of a long axis, where the glow has risen fully, is one value: the texture keeps the
// rise up to two pixels into it and the far end, and that middle is stretched from the two (so
// that linear sampling there meets only the full value).
struct GlowAxis {
    struct Part {
        int from = 0;   // picture pixels [from, to)
        int to = 0;
        qreal texFrom = 0;  // texture pixels [texFrom, texTo)
        qreal texTo = 0;
    };
    std::vector<double> rise;  // the texture's pixels
    std::vector<Part> parts;
};

// The rise at each of `pixels` picture pixels along an axis of `length` item pixels that starts
// `offset` picture pixels in.
std::vector<double> glowRises(int pixels, double offset, double length, double reach, double ratio)
{
    std::vector<double> rises(std::size_t(std::max(0, pixels)));
    for (int i = 0; i < pixels; ++i) {
        const double along = (i + 0.5 - offset) / ratio;
        rises[std::size_t(i)] = glowRise(reach, std::min(along, length - along));
    }
    return rises;
}

GlowAxis glowAxis(int pixels, double offset, double length, double reach, double ratio)
{
    std::vector<double> all = glowRises(pixels, offset, length, reach, ratio);
    GlowAxis axis;
    const auto first = std::find(all.begin(), all.end(), 1.0);
    const auto last = std::find(all.rbegin(), all.rend(), 1.0);
    const int from = int(first - all.begin());
    const int to = pixels - 1 - int(last - all.rbegin());
    if (first == all.end() || to - from < 4) {
        axis.rise = std::move(all);
        axis.parts.push_back({0, pixels, 0, qreal(pixels)});
        return axis;
    }
    axis.rise.assign(all.begin(), all.begin() + from + 2);
    axis.rise.insert(axis.rise.end(), all.begin() + to, all.end());
    axis.parts.push_back({0, from + 1, 0, qreal(from + 1)});
    axis.parts.push_back({from + 1, to, from + 0.5, from + 1.5});
    axis.parts.push_back({to, pixels, qreal(from + 2), qreal(from + 2 + pixels - to)});
    return axis;
}

// The glow's pixels for the rises across and down.
QImage glowPixels(const std::vector<double> &across, const std::vector<double> &downs, double spread, const QColor &colour)
{
    const double low = spread / 2;
    const double high = 1 - spread / 2;
    const int width = int(across.size());
    QImage image(width, int(downs.size()), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const double r = colour.redF();
    const double g = colour.greenF();
    const double b = colour.blueF();
    const double a = colour.alphaF();
    // Rows with the same rise are the same row: the whole middle of the glow, where it has risen
    // fully, is copied from the first of them.
    double lastDown = -1;
    const QRgb *lastLine = nullptr;
    for (int y = 0; y < image.height(); ++y) {
        const double down = downs[std::size_t(y)];
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        if (lastLine && down == lastDown) {
            std::copy(lastLine, lastLine + width, line);
            continue;
        }
        lastDown = down;
        lastLine = line;
        for (int x = 0; x < width; ++x) {
            const double shape = across[std::size_t(x)] * down;
            const double spreadShape = high > low ? std::clamp((shape - low) / (high - low), 0.0, 1.0) : 0.0;
            // The colour premultiplied, as the shader receives it.
            const double level = a * spreadShape * spreadShape * 255;
            line[x] = qRgba(int(std::lround(r * level)), int(std::lround(g * level)), int(std::lround(b * level)),
                            int(std::lround(level)));
        }
    }
    return image;
}

// What a texture was made for: the same rises, spread and colour keep it (a glow that only grows
// by whole pixels keeps its texture).
struct RectGlowKey {
    std::vector<double> across;
    std::vector<double> down;
    qreal spread = 0;
    QRgb colour = 0;
    bool operator==(const RectGlowKey &) const = default;
};

class RectGlowNode : public QSGNode {
public:
    // The texture's parts, row by row (children of this node), all of one texture.
    std::vector<QSGImageNode *> parts;
    std::unique_ptr<QSGTexture> texture;
    RectGlowKey key;
};

// Clamped as the effect clamps it: at most half the shorter side plus the glow radius.
qreal clampedGlowCorner(QSizeF size, qreal glowRadius, qreal cornerRadius)
{
    return std::max<qreal>(0, std::min(cornerRadius, std::min(size.width(), size.height()) / 2 + glowRadius));
}

} // namespace

RectGlow::RectGlow(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    connect(this, &QQuickItem::smoothChanged, this, &QQuickItem::update);
}

void RectGlow::setGlowRadius(qreal radius)
{
    if (assign(_glowRadius, radius)) {
        emit glowRadiusChanged();
        if (_cornerRadius < 0)
            emit cornerRadiusChanged();
        update();
    }
}

void RectGlow::setSpread(qreal spread)
{
    if (assign(_spread, spread)) {
        emit spreadChanged();
        update();
    }
}

void RectGlow::setColor(const QColor &color)
{
    if (assign(_color, color)) {
        emit colorChanged();
        update();
    }
}

void RectGlow::setCornerRadius(qreal radius)
{
    const qreal before = cornerRadius();
    if (assign(_cornerRadius, std::max<qreal>(0, radius))) {
        if (cornerRadius() != before)
            emit cornerRadiusChanged();
        update();
    }
}

void RectGlow::resetCornerRadius()
{
    const qreal before = cornerRadius();
    if (assign(_cornerRadius, qreal(-1))) {
        if (cornerRadius() != before)
            emit cornerRadiusChanged();
        update();
    }
}

QRectF RectGlow::area() const
{
    const qreal grow = _glowRadius + clampedGlowCorner(size(), _glowRadius, cornerRadius());
    return QRectF(-grow, -grow, width() + 2 * grow, height() + 2 * grow);
}

namespace {

// The glow's reach into its area and the area's size, in item pixels.
struct GlowShape {
    double width = 0;
    double height = 0;
    double reach = 0;
};

GlowShape glowShape(QSizeF size, qreal glowRadius, qreal spread, qreal cornerRadius)
{
    const qreal corner = clampedGlowCorner(size, glowRadius, cornerRadius);
    // The effect's shader: each axis rises by a smoothstep over `reach` pixels from the area's
    // edge, the two multiply (which rounds the corners), and the spread narrows where the
    // product counts before it is squared.
    return {size.width() + 2 * (glowRadius + corner), size.height() + 2 * (glowRadius + corner),
            (1 - spread) * (1 - spread) * glowRadius + 2 * corner};
}

} // namespace

QImage RectGlow::picture(QSizeF size, qreal glowRadius, qreal spread, qreal cornerRadius, const QColor &colour,
                         QPointF offset, qreal ratio, QSize pixels)
{
    const GlowShape shape = glowShape(size, glowRadius, spread, cornerRadius);
    return glowPixels(glowRises(pixels.width(), offset.x(), shape.width, shape.reach, ratio),
                      glowRises(pixels.height(), offset.y(), shape.height, shape.reach, ratio), spread, colour);
}

QSGNode *RectGlow::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    QQuickWindow *w = window();
    const QRectF glow = area();
    if (!w || glow.isEmpty() || _color.alpha() == 0) {
        delete old;
        return nullptr;
    }
    const qreal ratio = w->effectiveDevicePixelRatio();
    // Where the item only moves, the picture's pixels are the window's own: the glow's area
    // starts at a fraction of a pixel into the first one, exactly as the shader would sample it.
    // Where it is scaled or turned, the picture follows the item's own pixel grid.
    const QPointF origin = mapToScene(glow.topLeft());
    const bool moved = QLineF(mapToScene(glow.topLeft() + QPointF(1, 0)) - origin, QPointF(1, 0)).length() < 1e-6
        && QLineF(mapToScene(glow.topLeft() + QPointF(0, 1)) - origin, QPointF(0, 1)).length() < 1e-6;
    QPointF offset;
    QRectF placed;
    QSize pixels;
    if (moved) {
        const QPointF start(std::floor(origin.x() * ratio), std::floor(origin.y() * ratio));
        const QPointF end(std::ceil((origin.x() + glow.width()) * ratio), std::ceil((origin.y() + glow.height()) * ratio));
        offset = origin * ratio - start;
        pixels = QSize(int(end.x() - start.x()), int(end.y() - start.y()));
        placed = QRectF(glow.topLeft() - offset / ratio, QSizeF(pixels) / ratio);
    } else {
        pixels = QSize(int(std::ceil(glow.width() * ratio)), int(std::ceil(glow.height() * ratio)));
        placed = QRectF(glow.topLeft(), QSizeF(pixels) / ratio);
    }
    // The picture as at most nine parts of one small texture: the corners and the rising edges
    // as they are, the fully risen middle of each axis stretched from one value. Only a change of
    // the rises (the radius, the corner, a fraction of a pixel in place or size), the spread or the
    // colour makes a new texture; growing by whole pixels only places the parts anew.
    const GlowShape shape = glowShape(size(), _glowRadius, _spread, cornerRadius());
    const GlowAxis across = glowAxis(pixels.width(), offset.x(), shape.width, shape.reach, ratio);
    const GlowAxis down = glowAxis(pixels.height(), offset.y(), shape.height, shape.reach, ratio);
    auto *node = static_cast<RectGlowNode *>(old);
    if (!node)
        node = new RectGlowNode;
    const std::size_t partCount = across.parts.size() * down.parts.size();
    while (node->parts.size() > partCount) {
        delete node->parts.back();
        node->parts.pop_back();
    }
    // New parts join the node only once they hold the texture and their place: a renderer looks
    // at a node as it is appended, and the software one cannot draw an image without a texture.
    std::vector<QSGImageNode *> added;
    while (node->parts.size() < partCount) {
        added.push_back(w->createImageNode());
        node->parts.push_back(added.back());
    }
    RectGlowKey key{across.rise, down.rise, _spread, _color.rgba()};
    // The texture a new one replaces goes only once no part uses it: the renderer compares a
    // changed part's material with its neighbours', which still hold the old texture.
    std::unique_ptr<QSGTexture> replaced;
    if (!node->texture || !(node->key == key)) {
        replaced = std::move(node->texture);
        node->texture.reset(w->createTextureFromImage(glowPixels(across.rise, down.rise, _spread, _color)));
        node->key = std::move(key);
        ++_pictures;
    }
    for (QSGImageNode *part : node->parts) {
        if (part->texture() != node->texture.get())
            part->setTexture(node->texture.get());
    }
    // Linear sampling at the texels' centres gives the texels themselves, and stays smooth if
    // an ancestor scales the glow later (which repaints nothing). An item that never scales and
    // covers a large area sets `smooth: false`: nearest sampling costs a software rasteriser a
    // quarter of linear's.
    const QSGTexture::Filtering filtering = smooth() ? QSGTexture::Linear : QSGTexture::Nearest;
    std::size_t i = 0;
    for (const GlowAxis::Part &row : down.parts) {
        for (const GlowAxis::Part &column : across.parts) {
            QSGImageNode *part = node->parts[i++];
            part->setFiltering(filtering);
            part->setSourceRect(QRectF(column.texFrom, row.texFrom, column.texTo - column.texFrom, row.texTo - row.texFrom));
            part->setRect(QRectF(placed.left() + column.from / ratio, placed.top() + row.from / ratio,
                                 (column.to - column.from) / ratio, (row.to - row.from) / ratio));
        }
    }
    for (QSGImageNode *part : added)
        node->appendChildNode(part);
    return node;
}

void RectGlow::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size() || newGeometry.topLeft() != oldGeometry.topLeft())
        update();
}

void RectGlow::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemDevicePixelRatioHasChanged || change == ItemSceneChange || change == ItemVisibleHasChanged)
        update();
}

} // namespace qm

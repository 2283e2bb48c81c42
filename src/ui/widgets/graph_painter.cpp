#include "graph_painter.h"

#include "hud_geometry.h"
#include "stepped_phase.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QRadialGradient>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <numbers>
#include <optional>

namespace qm {

namespace {

constexpr double pi = std::numbers::pi;

QColor at(QRgb colour, double opacity)
{
    QColor c = QColor::fromRgba(colour);
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return c;
}

QColor withAlphaByte(QRgb colour, double alpha)
{
    QColor c = QColor::fromRgba(colour);
    c.setAlpha(int(std::clamp(std::lround(alpha), 0L, 255L)));
    return c;
}

bool finite(QPointF p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// A Gaussian blur of a premultiplied image, one pass along each axis.
QImage blurred(const QImage &source, double sigma)
{
    const int reach = int(std::ceil(3 * sigma));
    std::vector<double> kernel(std::size_t(2 * reach + 1));
    double sum = 0;
    for (int i = -reach; i <= reach; ++i) {
        kernel[std::size_t(i + reach)] = std::exp(-(i * i) / (2 * sigma * sigma));
        sum += kernel[std::size_t(i + reach)];
    }
    for (double &w : kernel)
        w /= sum;
    const int w = source.width();
    const int h = source.height();
    auto pass = [&](const QImage &in, bool horizontal) {
        QImage out(in.size(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < h; ++y) {
            auto *row = reinterpret_cast<QRgb *>(out.scanLine(y));
            for (int x = 0; x < w; ++x) {
                double a = 0, r = 0, g = 0, b = 0;
                for (int i = -reach; i <= reach; ++i) {
                    const int sx = horizontal ? x + i : x;
                    const int sy = horizontal ? y : y + i;
                    if (sx < 0 || sy < 0 || sx >= w || sy >= h)
                        continue;
                    const QRgb px = reinterpret_cast<const QRgb *>(in.constScanLine(sy))[sx];
                    const double k = kernel[std::size_t(i + reach)];
                    a += qAlpha(px) * k;
                    r += qRed(px) * k;
                    g += qGreen(px) * k;
                    b += qBlue(px) * k;
                }
                row[x] = qRgba(int(std::lround(r)), int(std::lround(g)), int(std::lround(b)), int(std::lround(a)));
            }
        }
        return out;
    };
    const QImage prepared = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out = pass(pass(prepared, true), false);
    out.setDevicePixelRatio(source.devicePixelRatio());
    return out;
}

// `view` as a picture of `pixels` in `format` on `memory`, kept from one size to the next: a window
// dragged bigger or smaller lays its pictures on the same memory instead of new pages at each
// size, which the system zeroes and maps one by one (that cost a frame more than drawing them).
// Memory is made anew only where it is too small, a quarter larger each way than asked for then,
// so that a size that keeps growing finds it again, or where it is more than twice as large as
// needed. What the picture holds is left as it was: the caller draws all of it.
void fitPicture(QImage &view, QImage &memory, QSize pixels, QImage::Format format, qreal dpr)
{
    if (!view.isNull() && view.size() == pixels && view.format() == format && view.devicePixelRatio() == dpr)
        return;
    view = QImage();
    if (pixels.isEmpty())
        return;
    const qint64 needed = qint64(pixels.width()) * pixels.height();
    const bool fits = !memory.isNull() && memory.format() == format && memory.width() >= pixels.width()
        && memory.height() >= pixels.height() && qint64(memory.width()) * memory.height() <= 2 * needed;
    if (!fits) {
        const bool growing = !memory.isNull() && memory.format() == format;
        memory = QImage();
        memory = growing ? QImage(pixels.width() + pixels.width() / 4, pixels.height() + pixels.height() / 4, format)
                         : QImage(pixels, format);
    }
    view = QImage(memory.bits(), pixels.width(), pixels.height(), memory.bytesPerLine(), format);
    view.setDevicePixelRatio(dpr);
}

QImage transparentImage(QSizeF logical, qreal dpr)
{
    QImage image((logical * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

// The pulses' halo sprite reaches this far from its centre (radius 7, blur sigma 5).
constexpr double pulseReach = 7 + 3 * 5;
// The soft line under a highlighted one: 3.5 wide, blurred with sigma 4, reaching this far either side.
constexpr double softWidth = 3.5;
constexpr double softSigma = 4;
constexpr double softReach = softWidth / 2 + 3 * softSigma;

// The part of a line inside a rectangle (Liang and Barsky); none when it misses it. Lines far
// outside an image are cut before anything turns their ends into whole pixels. Worked out at half
// scale (exact in binary), so that the ends of a line with finite ends a double's range apart have
// a finite difference (at full scale it overflowed, and the cut came out as NaN); and where the
// part begins or ends on a side of the rectangle, it lies on that side exactly: a point worked out
// along a line that long is off by more than the rectangle is wide.
std::optional<QLineF> clipped(const QLineF &line, const QRectF &box)
{
    const double x1 = line.x1() / 2;
    const double y1 = line.y1() / 2;
    const double dx = line.x2() / 2 - x1;
    const double dy = line.y2() / 2 - y1;
    const double sides[4] = {box.left() / 2, box.right() / 2, box.top() / 2, box.bottom() / 2};
    double from = 0;
    double to = 1;
    int fromSide = -1;
    int toSide = -1;
    const auto edge = [&](double p, double q, int side) {
        if (p == 0)
            return q >= 0;
        const double t = q / p;
        if (p < 0) {
            if (t > to)
                return false;
            if (t > from) {
                from = t;
                fromSide = side;
            }
        } else {
            if (t < from)
                return false;
            if (t < to) {
                to = t;
                toSide = side;
            }
        }
        return true;
    };
    if (!edge(-dx, x1 - sides[0], 0) || !edge(dx, sides[1] - x1, 1) || !edge(-dy, y1 - sides[2], 2)
        || !edge(dy, sides[3] - y1, 3))
        return std::nullopt;
    const auto at = [&](double t, int side) {
        QPointF point(2 * (x1 + dx * t), 2 * (y1 + dy * t));
        if (side == 0 || side == 1)
            point.setX(2 * sides[side]);
        else if (side >= 2)
            point.setY(2 * sides[side]);
        return point;
    };
    return QLineF(at(from, fromSide), at(to, toSide));
}

// An image of 32-bit pixels that a painter paints plainly into (no clip, no opacity, source over,
// at most scaled), which our own line drawing writes straight into. Qt 6.4's raster engine hands
// every run of more than about a hundred spans to the global thread pool in strips, and an
// antialiased line of 50 pixels is such a run: the map's lines cost a few hundred hand-overs a
// frame through QPainter, and nothing here.
struct Raster {
    uchar *bits = nullptr;
    qsizetype stride = 0;
    int width = 0;
    int height = 0;
    bool alpha = false;
    QTransform toDevice;

    // The part of a line, in device pixels, inside `box`; none when it misses it or is not finite.
    std::optional<QLineF> cut(const QLineF &logical, const QRectF &box) const
    {
        const QLineF mapped = toDevice.map(logical);
        if (!std::isfinite(mapped.x1()) || !std::isfinite(mapped.y1()) || !std::isfinite(mapped.x2())
            || !std::isfinite(mapped.y2()))
            return std::nullopt;
        return clipped(mapped, box);
    }

    // Blends `colour` at `coverage` (0 to 1) of its alpha over the pixel, source over.
    void blend(int x, int y, QColor colour, double coverage) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return;
        const int a = int(colour.alpha() * coverage + 0.5);
        if (a <= 0)
            return;
        auto *pixel = reinterpret_cast<QRgb *>(bits + y * stride) + x;
        const QRgb d = *pixel;
        const int keep = 255 - a;
        // x / 255, rounded, without a division.
        const auto div255 = [](int v) { v += 128; return (v + (v >> 8)) >> 8; };
        *pixel = qRgba(div255(colour.red() * a + qRed(d) * keep), div255(colour.green() * a + qGreen(d) * keep),
                       div255(colour.blue() * a + qBlue(d) * keep), alpha ? div255(255 * a + qAlpha(d) * keep) : 255);
    }
};

// None when the painter does not paint plainly into such an image; QPainter draws then.
std::optional<Raster> rasterOf(QPainter &p)
{
    QPaintDevice *device = p.device();
    if (!device || device->devType() != QInternal::Image)
        return std::nullopt;
    auto *image = static_cast<QImage *>(device);
    const bool alpha = image->format() == QImage::Format_ARGB32_Premultiplied;
    if (!alpha && image->format() != QImage::Format_RGB32)
        return std::nullopt;
    const QTransform toDevice = p.deviceTransform();
    if (toDevice.type() > QTransform::TxScale || p.opacity() != 1.0 || p.hasClipping()
        || p.compositionMode() != QPainter::CompositionMode_SourceOver)
        return std::nullopt;
    return Raster{image->bits(), image->bytesPerLine(), image->width(), image->height(), alpha, toDevice};
}

// Thin antialiased lines (one pixel, Xiaolin Wu's), drawn straight into the painter's image.
// False where it cannot (rasterOf).
bool drawThinLines(QPainter &p, const QVector<QLineF> &lines, QColor colour)
{
    const std::optional<Raster> raster = rasterOf(p);
    if (!raster)
        return false;
    const int width = raster->width;
    const int height = raster->height;
    const auto plot = [&](int x, int y, double coverage) { raster->blend(x, y, colour, coverage); };
    // A pixel's margin round the image, so a line's ends just outside still shade their pixels.
    const QRectF inside(-2, -2, width + 4, height + 4);
    for (const QLineF &logical : lines) {
        const std::optional<QLineF> line = raster->cut(logical, inside);
        if (!line)
            continue;
        double x0 = line->x1(), y0 = line->y1(), x1 = line->x2(), y1 = line->y2();
        const bool steep = std::abs(y1 - y0) > std::abs(x1 - x0);
        if (steep) {
            std::swap(x0, y0);
            std::swap(x1, y1);
        }
        if (x0 > x1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        const double gradient = x1 - x0 < 1e-9 ? 0.0 : (y1 - y0) / (x1 - x0);
        const auto put = [&](int major, int minor, double coverage) {
            if (steep)
                plot(minor, major, coverage);
            else
                plot(major, minor, coverage);
        };
        // The ends, weighted by how much of their pixel the line covers.
        const auto end = [&](double x, double y, bool first) {
            const double xe = std::round(x);
            const double ye = y + gradient * (xe - x);
            const double gap = first ? 1 - (x + 0.5 - std::floor(x + 0.5)) : x + 0.5 - std::floor(x + 0.5);
            const double fraction = ye - std::floor(ye);
            put(int(xe), int(std::floor(ye)), (1 - fraction) * gap);
            put(int(xe), int(std::floor(ye)) + 1, fraction * gap);
            return std::pair<double, double>{xe, ye};
        };
        const auto [firstX, firstY] = end(x0, y0, true);
        const auto [lastX, lastY] = end(x1, y1, false);
        // Only the part inside the image is walked.
        const double limit = steep ? height : width;
        const double from = std::max(firstX + 1, 0.0);
        const double to = std::min(lastX - 1, limit - 1);
        double y = firstY + gradient * (from - firstX);
        for (double x = from; x <= to; x += 1, y += gradient) {
            const double fraction = y - std::floor(y);
            put(int(x), int(std::floor(y)), 1 - fraction);
            put(int(x), int(std::floor(y)) + 1, fraction);
        }
        (void)lastY;
    }
    return true;
}

// Soft lines: a line `width` wide with round ends, blurred with `sigma`, in `colour`, drawn
// straight into the painter's image: each pixel near a line takes the blurred line's alpha at its
// distance from it (across the line exactly the blur of its width; round its ends nearly so). Its
// work goes by the pixels within the blur's reach of the line, a band about thirty pixels wide.
// False where it cannot (rasterOf).
bool drawSoftLines(QPainter &p, const QVector<QLineF> &lines, QColor colour, double width, double sigma)
{
    const std::optional<Raster> raster = rasterOf(p);
    if (!raster)
        return false;
    const double scale = raster->toDevice.m11();
    const double half = width * scale / 2;
    const double spread = sigma * scale;
    const double reach = half + 3 * spread;
    // The blurred line's strength at distances 0, 1/4, 1/2 ... pixels from it.
    std::vector<double> strength(std::size_t(std::ceil(reach * 4)) + 2);
    for (std::size_t i = 0; i < strength.size(); ++i) {
        const double d = double(i) / 4;
        const auto phi = [](double x) { return 0.5 * std::erfc(-x / std::numbers::sqrt2); };
        strength[i] = phi((d + half) / spread) - phi((d - half) / spread);
    }
    const QRectF inside(-reach, -reach, raster->width + 2 * reach, raster->height + 2 * reach);
    for (const QLineF &logical : lines) {
        const std::optional<QLineF> line = raster->cut(logical, inside);
        if (!line)
            continue;
        const QPointF a = line->p1();
        const QPointF along = line->p2() - a;
        const double length = std::hypot(along.x(), along.y());
        const QPointF u = length > 0 ? along / length : QPointF(1, 0);
        const int top = std::max(0, int(std::floor(std::min(a.y(), line->y2()) - reach)));
        const int bottom = std::min(raster->height - 1, int(std::ceil(std::max(a.y(), line->y2()) + reach)));
        for (int y = top; y <= bottom; ++y) {
            const double cy = y + 0.5;
            // The row's stretch within reach of the line: the band along it and the two ends' discs.
            double from = std::numeric_limits<double>::infinity();
            double to = -from;
            const auto take = [&](double lo, double hi) {
                if (lo <= hi) {
                    from = std::min(from, lo);
                    to = std::max(to, hi);
                }
            };
            for (const QPointF end : {a, line->p2()}) {
                const double dy = cy - end.y();
                if (std::abs(dy) <= reach) {
                    const double dx = std::sqrt(reach * reach - dy * dy);
                    take(end.x() - dx, end.x() + dx);
                }
            }
            if (std::abs(u.y()) > 1e-9) {
                // Across: |(p - a) x u| <= reach; along: 0 <= (p - a) . u <= length.
                const double across = (cy - a.y()) * u.x();
                double lo = (across - reach) / u.y();
                double hi = (across + reach) / u.y();
                if (lo > hi)
                    std::swap(lo, hi);
                if (std::abs(u.x()) > 1e-9) {
                    double alo = (-(cy - a.y()) * u.y()) / u.x();
                    double ahi = (length - (cy - a.y()) * u.y()) / u.x();
                    if (alo > ahi)
                        std::swap(alo, ahi);
                    lo = std::max(lo, alo);
                    hi = std::min(hi, ahi);
                }
                take(a.x() + lo, a.x() + hi);
            } else if (std::abs(cy - a.y()) <= reach) {
                take(std::min(a.x(), line->x2()), std::max(a.x(), line->x2()));
            }
            // A row nothing reaches leaves the stretch at (inf, -inf): bounded to the picture in
            // doubles first, so that no value outside an int's range is ever converted.
            const double left = std::max(0.0, std::floor(from));
            const double right = std::min(double(raster->width - 1), std::ceil(to));
            if (!(left <= right))
                continue;
            const int first = int(left);
            const int last = int(right);
            for (int x = first; x <= last; ++x) {
                const QPointF d = QPointF(x + 0.5, cy) - a;
                const double t = std::clamp(d.x() * u.x() + d.y() * u.y(), 0.0, length);
                const double ex = d.x() - t * u.x();
                const double ey = d.y() - t * u.y();
                const double distance = std::sqrt(ex * ex + ey * ey);
                if (distance < reach)
                    raster->blend(x, y, colour, strength[std::size_t(distance * 4)]);
            }
        }
    }
    return true;
}

// A glow as the painter draws it: the colour at full strength in the middle, fading straight out to
// nothing at the edge.
void drawGlow(QPainter &q, QPointF centre, double radius, QRgb colour)
{
    QRadialGradient gradient(centre, radius);
    gradient.setColorAt(0, QColor::fromRgba(colour));
    gradient.setColorAt(1, at(colour, 0));
    q.setPen(Qt::NoPen);
    q.setBrush(gradient);
    q.drawEllipse(centre, radius, radius);
}

// What drawing a shape costs the processor, in microseconds, as Qt 6.4's raster engine draws it:
// measured shape by shape (bench_brain_frames, BM_BrainPaintCost) on an 8-core machine at a load of
// about ten, where handing work to the thread pool costs the most. An antialiased fill or stroke of
// more than about twenty rows is handed to the global thread pool in strips: some fifty
// microseconds more, then five a row, whatever its width. A gradient costs so by its rows whatever
// its size; a picture drawn unscaled costs by its pixels; a thin line or a soft line of our own by
// the pixels it shades. Sizes are in device pixels, cut to the area drawn.
struct Cost {
    static double fill(double rows) { return rows <= 20 ? 2 + 0.15 * rows : 60 + 5.5 * rows; }
    // A disc, with its outline (a stroke round it) when it has one.
    static double disc(double rows, bool outline) { return outline ? (rows <= 20 ? fill(rows) + 2.5 : 1.15 * fill(rows)) : fill(rows); }
    static double gradient(double rows) { return rows <= 20 ? 8 : 100 + 6 * rows; }
    static double picture(double pixels) { return 0.5 + 0.0005 * pixels; }
    static double thinLine(double length) { return 0.5 + 0.012 * length; }
    static double ringLine(double length) { return 0.1 + 0.05 * length; }
    // A soft line by the pixels within `reach` of it.
    static double softLine(double length, double reach) { return 2 + 0.025 * (length + 2 * reach) * 2 * reach; }
    static double text(double characters) { return 1.5 + 0.1 * characters; }
    // A picture worked out pixel by pixel (a sprite in a new colour).
    static double shade(double pixels) { return 2 + 0.004 * pixels; }
    // Pictures laid over the area: copied, blended over it, or taken out of it (what lies outside
    // the ring's circle), and the ring's strokes.
    static double copy(double pixels) { return 0.0004 * pixels; }
    static double blend(double pixels) { return 0.0006 * pixels; }
    static double takeOut(double pixels) { return 0.0035 * pixels; }
    static constexpr double ringStrokes = 800;
    // The voice's wave arcs, listening and speaking at full (about a hundred short strokes, each
    // several rows deep).
    static constexpr double voiceArcs = 8000;
};

// The parts of a circle drawn as short straight lines (about three pixels each, the whole circle
// at most 720) that can show in a box: runs of the lines' numbers, only the arcs that pass
// through the box. A ring far larger than the picture, or around it, or beside it, builds nothing
// of what cannot show.
struct CircleRuns {
    int count = 0;   // lines of the whole circle
    int runs = 0;
    std::array<std::pair<int, int>, 10> run{};   // [first, end) line numbers
    int lines() const
    {
        int total = 0;
        for (int i = 0; i < runs; ++i)
            total += run[std::size_t(i)].second - run[std::size_t(i)].first;
        return total;
    }
};

CircleRuns circleRuns(QPointF centre, double radius, const QRectF &box)
{
    CircleRuns out;
    const double cx = centre.x();
    const double cy = centre.y();
    if (!(radius > 0) || !std::isfinite(radius) || !finite(centre))
        return out;
    // The box beside the circle's square, or wholly inside the circle.
    if (cx + radius < box.left() || cx - radius > box.right() || cy + radius < box.top() || cy - radius > box.bottom())
        return out;
    const double fx = std::max(std::abs(box.left() - cx), std::abs(box.right() - cx));
    const double fy = std::max(std::abs(box.top() - cy), std::abs(box.bottom() - cy));
    if (std::hypot(fx, fy) < radius)
        return out;
    out.count = int(std::clamp(2 * pi * radius / 3, 12.0, 720.0));
    // Where the circle crosses the box's sides it is cut into arcs wholly inside or outside.
    std::array<double, 10> cuts{};
    std::size_t n = 0;
    cuts[n++] = 0;
    for (const double x : {box.left(), box.right()}) {
        const double u = (x - cx) / radius;
        if (u > -1 && u < 1) {
            cuts[n++] = std::acos(u);
            cuts[n++] = 2 * pi - std::acos(u);
        }
    }
    for (const double y : {box.top(), box.bottom()}) {
        const double u = (y - cy) / radius;
        if (u > -1 && u < 1) {
            const double a = std::asin(u);
            cuts[n++] = a < 0 ? a + 2 * pi : a;
            cuts[n++] = pi - a;
        }
    }
    cuts[n++] = 2 * pi;
    std::sort(cuts.begin(), cuts.begin() + std::ptrdiff_t(n));
    const double step = 2 * pi / out.count;
    int done = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double from = cuts[i];
        const double to = cuts[i + 1];
        const double mid = (from + to) / 2;
        if (!(to > from) || !box.contains(QPointF(cx + radius * std::cos(mid), cy + radius * std::sin(mid))))
            continue;
        const int first = std::max(std::clamp(int(std::floor(from / step)), 0, out.count - 1), done);
        const int end = std::clamp(int(std::ceil(to / step)), first, out.count);
        if (first >= end)
            continue;
        if (out.runs > 0 && out.run[std::size_t(out.runs - 1)].second == first)
            out.run[std::size_t(out.runs - 1)].second = end;
        else
            out.run[std::size_t(out.runs++)] = {first, end};
        done = end;
    }
    return out;
}

QVector<QLineF> circleLines(QPointF centre, double radius, const CircleRuns &runs)
{
    QVector<QLineF> lines;
    lines.reserve(runs.lines());
    const auto point = [&](int i) {
        const double angle = 2 * pi * i / runs.count;
        return centre + QPointF(std::cos(angle), std::sin(angle)) * radius;
    };
    for (int r = 0; r < runs.runs; ++r) {
        const auto [first, end] = runs.run[std::size_t(r)];
        QPointF last = point(first);
        for (int i = first + 1; i <= end; ++i) {
            const QPointF next = point(i);
            lines.append(QLineF(last, next));
            last = next;
        }
    }
    return lines;
}

} // namespace

GraphPainter::GraphPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setOpaquePainting(true);
    setAntialiasing(true);
    // The picture is made at the window's pixels and lies one texel to one pixel: sampled nearest
    // it shows the same, and a software GL rasteriser (Mesa's llvmpipe) samples a picture of the
    // whole screen for about a tenth of the frame's time less than with linear filtering.
    setSmooth(false);
}

GraphPainter::~GraphPainter()
{
    SteppedClock::leave(this);
    if (_window)
        _window->removeEventFilter(this);
    if (_state)
        _state->setShown(false);
}

void GraphPainter::setBrain(BrainScreenState *state)
{
    if (_state == state)
        return;
    if (_state) {
        disconnect(_state, nullptr, this, nullptr);
        _state->setShown(false);
    }
    _state = state;
    if (_state) {
        // A new map, a pan or zoom (the grid moves) or another setting repaint everything; the
        // voice levels only move the ring's wave arcs.
        const auto repaint = [this] {
            _stillValid = false;
            repaintAll();
        };
        connect(_state, &BrainScreenState::changed, this, repaint);
        connect(_state, &BrainScreenState::viewChanged, this, repaint);
        connect(_state, &BrainScreenState::cfgChanged, this, repaint);
        connect(_state, &BrainScreenState::levelsChanged, this, [this] {
            if (_paintsRing)
                repaintMoving();
        });
    }
    refreshShown();
    repaintAll();
    emit brainChanged();
}

void GraphPainter::setScanlines(bool on)
{
    if (on == _scanlines)
        return;
    _scanlines = on;
    repaintAll();
    emit scanlinesChanged();
}

void GraphPainter::setPaintsRing(bool on)
{
    if (on == _paintsRing)
        return;
    _paintsRing = on;
    repaintAll();
    emit paintsRingChanged();
}

void GraphPainter::drawScanlines(QPainter &painter, QRectF region, int top)
{
    const int pitch = int(hud::kScanlinePitch);
    const int from = int(std::floor(region.top()));
    const int first = from + ((((-(top + from)) % pitch) + pitch) % pitch);
    const QColor line = QColor::fromRgba(hud::kDesktopScanline);
    for (int y = first; y < region.bottom(); y += pitch)
        painter.fillRect(QRectF(region.left(), y, region.width(), 1), line);
}

void GraphPainter::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemSceneChange)
        attach(value.window);
    else if (change == ItemVisibleHasChanged)
        refreshShown();
    else if (change == ItemDevicePixelRatioHasChanged)
        repaintAll();
}

void GraphPainter::geometryChange(const QRectF &now, const QRectF &before)
{
    QQuickPaintedItem::geometryChange(now, before);
    if (now.size() != before.size())
        repaintAll();
}

QRect GraphPainter::movingArea(QSizeF size)
{
    const QPointF c = _rc(size);
    const double reach = _rr(size) + kRingReach;
    return QRectF(c.x() - reach, c.y() - reach, 2 * reach, 2 * reach).toAlignedRect().intersected(
        QRect(QPoint(0, 0), size.toSize()));
}

void GraphPainter::repaintAll()
{
    // Asked for as the whole rectangle: Qt's "everything" (a null rectangle) would shrink to the
    // ring's square when a frame asks for that before the paint.
    _paintWhole = true;
    if (_onScreen)
        update(boundingRect().toAlignedRect());
}

void GraphPainter::repaintMoving()
{
    // With the ring on, all that moves lies in the ring's square: the graph beyond the ring is
    // covered by the background, and the background never changes between the frames of one view.
    // Only that square is painted and handed on (a texture upload), about half of a wide map.
    if (!_onScreen)
        return;
    if (!_paintWhole && _state && _state->cfg().ring)
        update(movingArea(size()));
    else
        repaintAll();
}

void GraphPainter::attach(QQuickWindow *window)
{
    if (_window == window)
        return;
    if (_window)
        _window->removeEventFilter(this);
    disconnect(_visibilityConnection);
    _window = window;
    if (_window) {
        _visibilityConnection = connect(_window, &QWindow::visibilityChanged, this, &GraphPainter::refreshShown);
        _window->installEventFilter(this);
    }
    refreshShown();
}

bool GraphPainter::eventFilter(QObject *watched, QEvent *event)
{
    // Exposed or covered, shown or hidden: frames stop and start with it.
    if (watched == _window && (event->type() == QEvent::Expose || event->type() == QEvent::Show
                               || event->type() == QEvent::Hide))
        refreshShown();
    return QQuickPaintedItem::eventFilter(watched, event);
}

void GraphPainter::refreshShown()
{
    const bool wasOnScreen = _onScreen;
    _onScreen = isVisible() && _window && _window->isVisible() && _window->visibility() != QWindow::Minimized
                && _window->isExposed();
    const bool on = _state && _onScreen;
    if (_state)
        _state->setShown(on);
    // The map moves on the stepped animations' frames, and only while it is on screen.
    if (on && !SteppedClock::joined(this))
        SteppedClock::join(this, [this](qint64) { onFrame(); });
    else if (!on)
        SteppedClock::leave(this);
    // What changed while it was off is drawn once it is back.
    if (_onScreen && (on || !wasOnScreen))
        repaintAll();
}

void GraphPainter::onFrame()
{
    if (!_state || !_state->shown())
        return;
    _state->frame();
    if (_paintsRing) {
        repaintMoving();
        return;
    }
    // Only what moves is drawn again, where it is and where it was: the pulses, the lit nodes and
    // the selected node's beat; and once after the last of them, which takes it away.
    const QRectF now = movingBounds();
    if (now.isEmpty() && !_drewMoving)
        return;
    if (!_onScreen)
        return;
    QRect part = now.united(_movingBounds).toAlignedRect().intersected(boundingRect().toAlignedRect());
    if (_state->cfg().ring)
        part = part.intersected(movingArea(size()));
    if (_paintWhole)
        repaintAll();
    else if (!part.isEmpty())
        update(part);
}

QRectF GraphPainter::movingBounds() const
{
    const std::vector<GraphNode> &nodes = _state->nodes();
    QRectF bounds;
    const auto add = [&bounds](QPointF at, double by) {
        if (std::isfinite(at.x()) && std::isfinite(at.y()) && std::isfinite(by))
            bounds = bounds.united(QRectF(at.x() - by, at.y() - by, 2 * by, 2 * by));
    };
    // Where the still part is to be drawn anew, the nodes' points are not known yet: all of it.
    const bool known = _stillValid && _points.size() == nodes.size();
    const QRectF whole = boundingRect();
    for (const Pulse &pulse : _state->inFlight()) {
        if (!known)
            return whole;
        if (pulse.from < 0 || pulse.to < 0 || std::size_t(pulse.from) >= nodes.size()
            || std::size_t(pulse.to) >= nodes.size())
            continue;
        const QPointF a = _points[std::size_t(pulse.from)];
        const QPointF b = _points[std::size_t(pulse.to)];
        add(a + (b - a) * pulse.progress, pulseReach + 1);
    }
    const int selected = _state->selected();
    const Cfg &cfg = _state->cfg();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const GraphNode &node = nodes[i];
        const bool isSelected = int(i) == selected;
        if (!(node.glow > 0) && !isSelected)
            continue;
        if (!known)
            return whole;
        const double f = std::clamp(node.glow, 0.0, 1.0);
        const double h = node.r * cfg.nodeSize * _state->scale() * 500 / (node.z + 500);
        add(_points[i], 1.04 * std::max((2.8 * f + 1.5) * h, isSelected ? 4.5 * h : f > 0.5 ? 3.6 * h : 2.6 * h) + 3);
    }
    return bounds;
}

void GraphPainter::paint(QPainter *painter)
{
    Frame frame;
    if (_state) {
        frame.nodes = &_state->nodes();
        frame.edges = &_state->edges();
        frame.pulses = &_state->inFlight();
        frame.pan = _state->pan();
        frame.scale = _state->scale();
        frame.beat = _state->beat();
        frame.spin = _state->spin();
        frame.selected = _state->selected();
        frame.cfg = _state->cfg();
        frame.listenLevel = _state->listenLevel();
        frame.speakLevel = _state->speakLevel();
        frame.generation = _state->generation();
    }
    // Painted into an image of our own, then copied: the item's own surface may be a pixmap (the
    // software renderer's), and it comes clipped to what was asked to repaint, where the thin
    // lines cannot be drawn directly. Only that part is painted and copied.
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (size() * dpr).toSize();
    fitPicture(_canvas, _canvasMemory, pixels, QImage::Format_RGB32, dpr);
    if (_canvas.isNull())
        return;
    const QRectF whole(QPointF(0, 0), size());
    const QRectF region = painter->hasClipping() ? painter->clipBoundingRect().intersected(whole) : whole;
    // A new surface (a new size, or the scene graph made anew) holds no earlier picture around the
    // part asked for: the whole follows in the next frame.
    const QSize surface(painter->device() ? painter->device()->width() : 0,
                        painter->device() ? painter->device()->height() : 0);
    if (painter->device() != _surface || surface != _surfaceSize)
        _paintWhole = true;
    _surface = painter->device();
    _surfaceSize = surface;
    // The lines follow the window's rows: where the picture moved to another row, all of it.
    const int top = int(std::lround(mapToScene(QPointF(0, 0)).y()));
    if (_scanlines && top != _linesTop) {
        _linesTop = top;
        _paintWhole = true;
    }
    if (region.contains(whole))
        _paintWhole = false;
    else if (_paintWhole)
        update(boundingRect().toAlignedRect());
    {
        QPainter canvas(&_canvas);
        paintFrame(canvas, size(), frame, region);
        if (_scanlines)
            drawScanlines(canvas, region, top);
    }
    painter->drawImage(region, _canvas, QRectF(region.topLeft() * dpr, region.size() * dpr));
}

void GraphPainter::paintFrame(QPainter &p, QSizeF size, const Frame &frame, QRectF region)
{
    static const std::vector<GraphNode> noNodes;
    static const std::vector<GraphEdge> noEdges;
    static const std::vector<Pulse> noPulses;
    _f = frame;
    if (!_f.nodes)
        _f.nodes = &noNodes;
    if (!_f.edges)
        _f.edges = &noEdges;
    if (!_f.pulses)
        _f.pulses = &noPulses;
    ++_paints;
    _madeBytes = 0;
    _wanted.clear();
    _drewMoving = false;
    _work = 0;
    _leftOut = 0;
    _built = 0;
    _lineLeft = kLineWork;
    _softLineLeft = kSoftLineWork;
    _pulseLeft = kPulseWork;
    _nodeLeft = kNodeWork;
    _lightLeft = kLightWork;
    _labelLeft = kLabelWork;
    if (size.width() <= 0 || size.height() <= 0)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = _rc(size);
    const double r = _rr(size);
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    spritesFor(dpr);
    const QRectF whole(QPointF(0, 0), size);
    if (region.isNull())
        region = whole;
    // The still part (the background with the edges under, the nodes with their labels over) is
    // drawn once per map, view and selection; a frame lays it down around what moves: the pulses
    // between the two, the lit nodes' rings and glows and the selected node's beat on top.
    const StillKey key = stillKey(size, dpr);
    if (!_stillValid || _f.generation == 0 || !(key == _stillKey))
        makeStill(size, c, r, dpr, key);
    const QRectF still = QRectF(_stillArea).intersected(region);
    const double pixels = dpr * dpr;
    if (!QRectF(_stillArea).contains(region)) {
        drawBackground(p, size, c, region);
        reckon(Cost::copy(region.width() * region.height() * pixels));
    }
    drawPart(p, _under, still, _stillArea.topLeft());
    reckon(Cost::copy(still.width() * still.height() * pixels));
    _movingBounds = QRectF();
    _beyondBounds = QRectF();
    drawPulses(p, c, r);
    if (_overDrawn) {
        drawPart(p, _over, still, _stillArea.topLeft());
        reckon(Cost::blend(still.width() * still.height() * pixels));
    }
    drawNodes(p, size, c, r, false);
    // Clipping every stroke to the circle costs more than the whole graph: what moves is drawn
    // unclipped, then, where it reached beyond the circle, the background outside it (kept as an
    // image with a round hole) covers that. The still part was cut so when it was made.
    if (_f.cfg.ring && !_beyondBounds.isEmpty())
        reckon(Cost::blend(drawOutside(p, outside(size, c, r, p), QRectF(_beyondBounds.toAlignedRect()).intersected(region), c, r)));
    if (_f.cfg.ring && _paintsRing) {
        _drawRing(p, c, r);
        // The halo's square and the ring's, blended at the beat's opacity, and the arcs.
        reckon(Cost::blend((4 * (r + 16) * (r + 16) + 4 * (r + 2) * (r + 2)) * pixels) + Cost::ringStrokes);
        if (_f.listenLevel > 0.02 || _f.speakLevel > 0)
            reckon(Cost::voiceArcs);
    }
    p.restore();
}

GraphPainter::StillKey GraphPainter::stillKey(QSizeF size, qreal dpr) const
{
    StillKey key;
    key.nodes = _f.nodes;
    key.nodeCount = _f.nodes->size();
    key.edges = _f.edges;
    key.edgeCount = _f.edges->size();
    key.generation = _f.generation;
    key.panX = _f.pan.x();
    key.panY = _f.pan.y();
    key.scale = _f.scale;
    key.selected = _f.selected;
    key.nodeSize = _f.cfg.nodeSize;
    key.linkThickness = _f.cfg.linkThickness;
    key.labels = _f.cfg.labels;
    key.ring = _f.cfg.ring;
    key.width = size.width();
    key.height = size.height();
    key.dpr = dpr;
    return key;
}

void GraphPainter::makeStill(QSizeF size, QPointF c, double r, qreal dpr, const StillKey &key)
{
    ++_stillPaints;
    _stillKey = key;
    _stillValid = true;
    // With the ring on, nothing beyond its square shows anything but the background.
    _stillArea = _f.cfg.ring ? movingArea(size) : QRect(QPoint(0, 0), size.toSize());
    const std::vector<GraphNode> &nodes = *_f.nodes;
    _points.resize(nodes.size());
    // The nodes stand still: drawn where the beat's wobble puts them at its start.
    for (std::size_t i = 0; i < nodes.size(); ++i)
        _points[i] = _proj(nodes[i], size, 0);
    _neighbours = _nb();

    const QSize pixels = (QSizeF(_stillArea.size()) * dpr).toSize();
    fitPicture(_under, _underMemory, pixels, QImage::Format_RGB32, dpr);
    if (_under.isNull()) {
        _overDrawn = false;
        return;
    }
    {
        QPainter q(&_under);
        q.setRenderHint(QPainter::Antialiasing);
        q.translate(-QPointF(_stillArea.topLeft()));
        drawBackground(q, size, c, _stillArea);
        reckon(Cost::copy(double(pixels.width()) * pixels.height()));
        _drawnReach = 0;
        drawEdges(q, size, c);
        if (_f.cfg.ring && _drawnReach > r - 1)
            reckon(Cost::blend(drawOutside(q, outside(size, c, r, q), _stillArea, c, r)));
    }
    fitPicture(_over, _overMemory, pixels, QImage::Format_ARGB32_Premultiplied, dpr);
    _over.fill(Qt::transparent);
    reckon(Cost::copy(double(pixels.width()) * pixels.height()));
    {
        QPainter q(&_over);
        q.setRenderHint(QPainter::Antialiasing);
        q.translate(-QPointF(_stillArea.topLeft()));
        _drawnReach = 0;
        _overDrawn = drawNodes(q, size, c, r, true);
        if (_overDrawn && _f.cfg.ring && _drawnReach > r - 1) {
            // What lies beyond the circle goes: the background's image with its round hole takes
            // it away where it is opaque.
            q.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            reckon(Cost::takeOut(drawOutside(q, outside(size, c, r, q), _stillArea, c, r)));
        }
    }
}

void GraphPainter::drawPart(QPainter &p, const QImage &image, QRectF region, QPointF origin)
{
    if (region.isEmpty())
        return;
    const qreal dpr = image.devicePixelRatio();
    p.drawImage(region, image, QRectF((region.topLeft() - origin) * dpr, region.size() * dpr));
}

double GraphPainter::drawOutside(QPainter &p, const QImage &outside, QRectF region, QPointF c, double r)
{
    // In bands of rows, each drawn only beside the widest stretch that lies inside the circle for
    // all of its rows (the picture is clear there, a pixel inside the edge): about a fifth of the
    // ring's square instead of all of it.
    constexpr double band = 16;
    const double inner = r - 1;
    double drawn = 0;
    const auto part = [&](QRectF rect) {
        rect = rect.intersected(region);
        if (rect.isEmpty())
            return;
        drawPart(p, outside, rect);
        drawn += rect.width() * rect.height();
    };
    for (double top = region.top(); top < region.bottom(); top += band) {
        const double bottom = std::min(top + band, region.bottom());
        const double far = std::max(std::abs(top - c.y()), std::abs(bottom - c.y()));
        const double half = far < inner ? std::sqrt(inner * inner - far * far) : 0.0;
        if (half <= 0) {
            part(QRectF(region.left(), top, region.width(), bottom - top));
            continue;
        }
        part(QRectF(QPointF(region.left(), top), QPointF(std::floor(c.x() - half), bottom)));
        part(QRectF(QPointF(std::ceil(c.x() + half), top), QPointF(region.right(), bottom)));
    }
    const qreal dpr = outside.devicePixelRatio();
    return drawn * dpr * dpr;
}

void GraphPainter::drawBackground(QPainter &p, QSizeF size, QPointF c, QRectF region)
{
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (size * dpr).toSize();
    // The grid follows panning (not zooming), to the nearest device pixel.
    const auto offset = [&](double at) {
        if (!std::isfinite(at))
            return 0;
        const double rest = std::fmod(at, 28.0);
        return int(std::lround((rest < 0 ? rest + 28 : rest) * dpr));
    };
    const QPoint grid(offset(c.x() + _f.pan.x()), offset(c.y() + _f.pan.y()));
    if (_background.size() == pixels && _backgroundGrid == grid && _backgroundRing == _f.cfg.ring) {
        drawPart(p, _background, region);
        return;
    }
    // The fill and the vignette, once per size.
    if (_backgroundBase.size() != pixels || _backgroundBase.devicePixelRatio() != dpr) {
        fitPicture(_backgroundBase, _backgroundBaseMemory, pixels, QImage::Format_RGB32, dpr);
        if (_backgroundBase.isNull())
            return;
        QPainter q(&_backgroundBase);
        const QRectF area(QPointF(0, 0), size);
        const double shorter = std::min(size.width(), size.height());
        QRadialGradient fill(area.center(), 0.95 * shorter);
        fill.setColorAt(0, QColor::fromRgba(0xFF0E1B33));
        fill.setColorAt(0.55, QColor::fromRgba(0xFF060C18));
        fill.setColorAt(1, QColor::fromRgba(0xFF03060E));
        q.fillRect(area, fill);
        QRadialGradient vignette(area.center(), 0.85 * shorter);
        vignette.setColorAt(0, QColor(0, 0, 0, 0));
        vignette.setColorAt(1, QColor::fromRgba(0x99000000));
        q.fillRect(area, vignette);
        _outside = QImage();
    }
    // The ring's marks and the dot grid over it, per grid offset (panning moves it).
    fitPicture(_background, _backgroundMemory, pixels, QImage::Format_RGB32, dpr);
    for (int y = 0; y < pixels.height(); ++y)
        std::memcpy(_background.scanLine(y), _backgroundBase.constScanLine(y), std::size_t(pixels.width()) * 4);
    {
        QPainter q(&_background);
        q.setRenderHint(QPainter::Antialiasing);
        if (_f.cfg.ring) {
            ringMarks(q, c, _rr(size));
            QPainterPath circle;
            circle.addEllipse(c, _rr(size), _rr(size));
            q.setClipPath(circle);
        }
        q.setPen(Qt::NoPen);
        q.setBrush(QColor::fromRgba(0x0F22E0FF));
        // Where the grid's step is whole device pixels every dot is the same shape on the same
        // corner of a device pixel: it is drawn once and laid down at each point, rather than
        // rasterised as an ellipse some two thousand times at every size.
        const double step = 28 * dpr;
        const double radius = 0.7 * dpr;
        const int middle = int(std::ceil(radius)) + 1;
        QImage dot;
        if (step == std::round(step)) {
            dot = QImage(2 * middle, 2 * middle, QImage::Format_ARGB32_Premultiplied);
            dot.fill(Qt::transparent);
            QPainter d(&dot);
            d.setRenderHint(QPainter::Antialiasing);
            d.setPen(Qt::NoPen);
            d.setBrush(q.brush());
            d.drawEllipse(QPointF(middle, middle), radius, radius);
            d.end();
            dot.setDevicePixelRatio(dpr);
        }
        for (double y = grid.y() / dpr; y < size.height() + 1; y += 28) {
            for (double x = grid.x() / dpr; x < size.width() + 1; x += 28) {
                if (dot.isNull())
                    q.drawEllipse(QPointF(x, y), 0.7, 0.7);
                else
                    q.drawImage(QPointF(x - middle / dpr, y - middle / dpr), dot);
            }
        }
    }
    _backgroundGrid = grid;
    _backgroundRing = _f.cfg.ring;
    drawPart(p, _background, region);
}

const QImage &GraphPainter::outside(QSizeF size, QPointF c, double r, QPainter &p)
{
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (size * dpr).toSize();
    if (_outside.size() == pixels && _outsideRadius == r && _outside.devicePixelRatio() == dpr)
        return _outside;
    fitPicture(_outside, _outsideMemory, pixels, QImage::Format_ARGB32_Premultiplied, dpr);
    // The background is opaque: its pixels are those of the premultiplied picture as they are.
    for (int y = 0; y < pixels.height(); ++y)
        std::memcpy(_outside.scanLine(y), _backgroundBase.constScanLine(y), std::size_t(pixels.width()) * 4);
    QPainter q(&_outside);
    q.setRenderHint(QPainter::Antialiasing);
    ringMarks(q, c, r);
    q.setCompositionMode(QPainter::CompositionMode_Clear);
    q.setPen(Qt::NoPen);
    q.setBrush(Qt::black);
    q.drawEllipse(c, r, r);
    _outsideRadius = r;
    return _outside;
}

QPointF GraphPainter::_proj(const GraphNode &node, QSizeF size, double t) const
{
    const double k = 500 / (node.z + 500);
    const QPointF c = _rc(size);
    return {c.x() + _f.pan.x() + (node.x + 1.8 * std::sin(node.phase + t)) * _f.scale * k,
            c.y() + _f.pan.y() + (node.y + 1.8 * std::cos(node.phase + 0.7 * t)) * _f.scale * k};
}

std::vector<char> GraphPainter::_nb() const
{
    std::vector<char> nb(_f.nodes ? _f.nodes->size() : 0, 0);
    if (_f.selected < 0 || !_f.edges)
        return nb;
    for (const GraphEdge &e : *_f.edges) {
        if (e.s == _f.selected && e.t >= 0 && std::size_t(e.t) < nb.size())
            nb[std::size_t(e.t)] = 1;
        if (e.t == _f.selected && e.s >= 0 && std::size_t(e.s) < nb.size())
            nb[std::size_t(e.s)] = 1;
    }
    return nb;
}

const std::vector<int> &GraphPainter::depthOrder()
{
    const std::vector<GraphNode> &nodes = *_f.nodes;
    if (_f.generation != 0 && _f.generation == _orderGeneration && _orderCount == nodes.size())
        return _order;
    _order.resize(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i)
        _order[i] = int(i);
    // Far nodes (larger depth) first.
    std::stable_sort(_order.begin(), _order.end(),
                     [&nodes](int a, int b) { return nodes[std::size_t(a)].z > nodes[std::size_t(b)].z; });
    _orderGeneration = _f.generation;
    _orderCount = nodes.size();
    return _order;
}

const QStaticText &GraphPainter::label(const QString &text, bool selected)
{
    if (_f.generation == 0 || _f.generation != _labelGeneration) {
        _labels[0].clear();
        _labels[1].clear();
        _labelGeneration = _f.generation;
    }
    QHash<QString, QStaticText> &cache = _labels[selected ? 1 : 0];
    // Kept by what is shown: a label of millions of characters is neither hashed nor compared whole
    // each time the still part is drawn.
    const QString shown = text.size() > kLabelChars ? text.left(kLabelChars - 1) + u'\u2026' : text;
    auto it = cache.find(shown);
    if (it == cache.end()) {
        QStaticText prepared(shown);
        // Texts from the server are shown as typed, never as markup.
        prepared.setTextFormat(Qt::PlainText);
        prepared.setPerformanceHint(QStaticText::AggressiveCaching);
        prepared.prepare(QTransform(), labelFont(selected));
        it = cache.insert(shown, prepared);
    }
    return *it;
}

QFont GraphPainter::labelFont(bool selected)
{
    QFont font(QStringLiteral("Rajdhani"));
    font.setWeight(selected ? QFont::Bold : QFont::Medium);
    // 9.5 pixels for the selected node, else 7.8: fractional sizes only go as points, and the
    // painted image has 96 dots an inch (0.75 points a pixel).
    font.setPointSizeF((selected ? 9.5 : 7.8) * 0.75);
    return font;
}

void GraphPainter::spritesFor(qreal dpr)
{
    // Sprites are made in device pixels: another ratio (the window moved screens) makes them anew.
    if (dpr != _spriteDpr) {
        _pulseSprites.clear();
        _glows.clear();
        _spriteDpr = dpr;
    }
}

double GraphPainter::makingCost(SpriteCache &cache, std::uint64_t key, double cost)
{
    // Reckoned once a frame, for the first shape that wants the picture.
    if (cache.find(key) || !_wanted.insert({&cache, key}).second)
        return 0;
    return cost;
}

bool GraphPainter::mayMake(qsizetype bytes)
{
    if (_madeBytes + bytes > kFrameSpriteBytes)
        return false;
    _madeBytes += bytes;
    return true;
}

int GraphPainter::glowRadius(double radius)
{
    if (!(radius > 1))
        return 1;
    if (radius <= 16)
        return int(std::lround(radius));
    // Sixteen steps an octave: within about 3 % of the radius asked for.
    const double step = std::exp2(std::floor(std::log2(std::min(radius, 1e9))) - 4);
    return int(std::lround(std::min(radius, 1e9) / step) * step);
}

namespace {

// What a sprite `side` x `height` logical pixels at that ratio counts for: its pixels and what each
// kept picture holds besides.
qsizetype spriteBytesOf(double side, double height, qreal dpr)
{
    return SpriteCache::entryBytes(qsizetype(std::ceil(side * dpr) * std::ceil(height * dpr) * 4));
}

} // namespace

const QImage *GraphPainter::pulseSprite(QRgb colour, qreal dpr)
{
    spritesFor(dpr);
    if (const QImage *kept = _pulseSprites.find(colour))
        return kept;
    if (!mayMake(spriteBytesOf(2 * pulseReach, 2 * pulseReach, dpr)))
        return nullptr;
    // At full strength: the halo (colour at 0.12, blurred), the white core (0.88) and the dot in
    // the colour (1). A pulse draws it at its strength a, which scales all three alike. The halo's
    // blur is the same in every colour: blurred once in white, then tinted.
    const QSizeF side(2 * pulseReach, 2 * pulseReach);
    if (_pulseHalo.isNull() || _pulseHalo.devicePixelRatio() != dpr) {
        QImage halo = transparentImage(side, dpr);
        QPainter q(&halo);
        q.setRenderHint(QPainter::Antialiasing);
        q.setPen(Qt::NoPen);
        q.setBrush(at(0xFFFFFFFF, 0.12));
        q.drawEllipse(QPointF(pulseReach, pulseReach), 7, 7);
        q.end();
        _pulseHalo = blurred(halo, 5 * dpr);
    }
    QImage sprite(_pulseHalo.size(), QImage::Format_ARGB32_Premultiplied);
    sprite.setDevicePixelRatio(dpr);
    for (int y = 0; y < sprite.height(); ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(_pulseHalo.constScanLine(y));
        auto *to = reinterpret_cast<QRgb *>(sprite.scanLine(y));
        for (int x = 0; x < sprite.width(); ++x) {
            const int a = qAlpha(from[x]);
            to[x] = qRgba(qRed(colour) * a / 255, qGreen(colour) * a / 255, qBlue(colour) * a / 255, a);
        }
    }
    {
        QPainter q(&sprite);
        q.setRenderHint(QPainter::Antialiasing);
        q.setPen(Qt::NoPen);
        q.setBrush(QColor(255, 255, 255, int(std::lround(0.88 * 255))));
        q.drawEllipse(QPointF(pulseReach, pulseReach), 2.2, 2.2);
        q.setBrush(QColor::fromRgba(colour));
        q.drawEllipse(QPointF(pulseReach, pulseReach), 1.4, 1.4);
    }
    return &_pulseSprites.insert(colour, std::move(sprite));
}

const QImage *GraphPainter::glowSprite(QRgb colour, int radius, qreal dpr)
{
    spritesFor(dpr);
    if (radius > kGlowSpriteMax)
        return nullptr;
    const std::uint64_t key = glowKey(colour, radius);
    if (const QImage *kept = _glows.find(key))
        return kept;
    if (!mayMake(spriteBytesOf(2 * radius, 2 * radius, dpr)))
        return nullptr;
    // The radial fade of drawGlow, worked out pixel by pixel: a gradient through QPainter is
    // handed to the thread pool past twenty rows.
    QImage fade = transparentImage(QSizeF(2 * radius, 2 * radius), dpr);
    const double reach = radius * dpr;
    for (int y = 0; y < fade.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(fade.scanLine(y));
        const double dy = y + 0.5 - reach;
        for (int x = 0; x < fade.width(); ++x) {
            const double dx = x + 0.5 - reach;
            const double left = 1 - std::sqrt(dx * dx + dy * dy) / reach;
            if (left <= 0)
                continue;
            const int a = int(std::lround(255 * left));
            row[x] = qRgba(qRed(colour) * a / 255, qGreen(colour) * a / 255, qBlue(colour) * a / 255, a);
        }
    }
    return &_glows.insert(key, std::move(fade));
}

void GraphPainter::reckon(double cost)
{
    _work += cost;
}

bool GraphPainter::spend(double &left, double cost)
{
    if (cost > left) {
        ++_leftOut;
        return false;
    }
    left -= cost;
    _work += cost;
    return true;
}

void GraphPainter::moved(QPointF at, double by, QPointF c, double r)
{
    const QRectF shape(at.x() - by, at.y() - by, 2 * by, 2 * by);
    _movingBounds = _movingBounds.united(shape);
    _drewMoving = true;
    if (std::hypot(at.x() - c.x(), at.y() - c.y()) + by > r - 1)
        _beyondBounds = _beyondBounds.united(shape);
}

void GraphPainter::drawEdges(QPainter &p, QSizeF size, QPointF c)
{
    const auto reach = [this, c](QPointF at, double by) {
        _drawnReach = std::max(_drawnReach, std::hypot(at.x() - c.x(), at.y() - c.y()) + by);
    };
    const std::vector<GraphNode> &nodes = *_f.nodes;
    const std::size_t n = nodes.size();
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const bool selection = _f.selected >= 0 && std::size_t(_f.selected) < n;
    const double thickness = _f.cfg.linkThickness;

    // What QPainter draws of a line is cut to the area first (with room for the soft lines' blur):
    // a line's far ends are no concern of this frame, nor of its budget.
    const QRectF box = QRectF(QPointF(0, 0), size).adjusted(-softReach, -softReach, softReach, softReach);
    const auto length = [dpr](const QLineF &line) {
        return (std::max(std::abs(line.dx()), std::abs(line.dy())) + 1) * dpr;
    };
    // A highlighted line is a thin line over its soft line.
    const auto highlightCost = [&](const QLineF &line) {
        return Cost::thinLine(length(line)) + Cost::softLine(length(line), softReach * dpr);
    };

    // The thin ones are drawn in batches of one colour; the highlighted ones on top.
    QHash<QRgb, QVector<QLineF>> thin;
    QHash<QRgb, QVector<QLineF>> lit;
    for (const GraphEdge &e : *_f.edges) {
        if (e.s < 0 || e.t < 0 || std::size_t(e.s) >= n || std::size_t(e.t) >= n)
            continue;
        const QPointF a = _points[std::size_t(e.s)];
        const QPointF b = _points[std::size_t(e.t)];
        if (!finite(a) || !finite(b))
            continue;
        const std::optional<QLineF> cut = clipped(QLineF(a, b), box);
        if (!cut)
            continue;
        const bool highlighted = selection && (e.s == _f.selected || e.t == _f.selected);
        if (highlighted ? !spend(_softLineLeft, highlightCost(*cut)) : !spend(_lineLeft, Cost::thinLine(length(*cut))))
            continue;
        reach(a, 1);
        reach(b, 1);
        if (highlighted) {
            reach(a, softReach);
            reach(b, softReach);
            lit[nodes[std::size_t(e.s)].color].append(*cut);
            _built += 2;
            continue;
        }
        const QColor colour = selection ? withAlphaByte(0xFFFFFFFF, thickness * 0.04 * 255)
                                        : at(nodes[std::size_t(e.s)].color, thickness * 0.18);
        thin[colour.rgba()].append(QLineF(a, b));
        ++_built;
    }
    for (auto it = thin.cbegin(); it != thin.cend(); ++it) {
        if (!drawThinLines(p, it.value(), QColor::fromRgba(it.key()))) {
            p.setPen(QPen(QColor::fromRgba(it.key()), 0.6));
            for (const QLineF &whole : it.value())
                if (const std::optional<QLineF> line = clipped(whole, box))
                    p.drawLine(*line);
        }
    }
    for (auto it = lit.cbegin(); it != lit.cend(); ++it) {
        const QColor soft = at(it.key(), 0.08);
        const QColor line = at(it.key(), thickness * 0.78);
        if (!drawSoftLines(p, it.value(), soft, softWidth, softSigma)) {
            p.setPen(QPen(at(it.key(), 0.03), 9, Qt::SolidLine, Qt::RoundCap));
            p.drawLines(it.value());
        }
        if (!drawThinLines(p, it.value(), line)) {
            p.setPen(QPen(line, 1.1));
            p.drawLines(it.value());
        }
    }
}

void GraphPainter::drawPulses(QPainter &p, QPointF c, double r)
{
    const std::size_t n = _points.size();
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QRectF box = QRectF(QPointF(0, 0), QSizeF(_stillKey.width, _stillKey.height))
                           .adjusted(-pulseReach, -pulseReach, pulseReach, pulseReach);
    for (const Pulse &pulse : *_f.pulses) {
        if (pulse.from < 0 || pulse.to < 0 || std::size_t(pulse.from) >= n || std::size_t(pulse.to) >= n)
            continue;
        const double strength = std::clamp(1 - 2 * std::abs(pulse.progress - 0.5), 0.0, 1.0);
        if (strength <= 0)
            continue;
        const QPointF a = _points[std::size_t(pulse.from)];
        const QPointF b = _points[std::size_t(pulse.to)];
        const QPointF here = a + (b - a) * pulse.progress;
        if (!finite(here))
            continue;
        if (!box.contains(here))
            continue;
        const double pixels = 4 * pulseReach * pulseReach * dpr * dpr;
        if (!spend(_pulseLeft, Cost::picture(pixels) + makingCost(_pulseSprites, pulse.color, Cost::shade(pixels) + 10)))
            continue;
        const QImage *sprite = pulseSprite(pulse.color, dpr);
        // A picture this frame may not make waits for a later one.
        if (!sprite)
            continue;
        moved(here, pulseReach, c, r);
        ++_built;
        p.setOpacity(strength);
        p.drawImage(here - QPointF(pulseReach, pulseReach), *sprite);
    }
    p.setOpacity(1);
}

bool GraphPainter::drawNodes(QPainter &p, QSizeF size, QPointF c, double r, bool still)
{
    const auto reach = [this, c](QPointF at, double by) {
        _drawnReach = std::max(_drawnReach, std::hypot(at.x() - c.x(), at.y() - c.y()) + by);
    };
    const std::vector<GraphNode> &nodes = *_f.nodes;
    const std::size_t n = nodes.size();
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const bool selection = _f.selected >= 0 && std::size_t(_f.selected) < n;
    const QRectF area(QPointF(0, 0), size);
    // A ring's thin line shades the pixels beside it too.
    const QRectF ringArea = area.adjusted(-2, -2, 2, 2);
    static const QFont plainFont = labelFont(false);
    static const QFont selectedFont = labelFont(true);

    // Which of each node's shapes the picture shows this frame, and whether the frame's budget lets
    // them (and its label) be drawn. A shape that lies wholly outside the picture is not built.
    struct Look {
        double h = 0;
        double k = 1;
        double f = 0;
        bool considered = false;
        bool drawn = false;
        bool labelled = false;
        bool disc = false;
        bool glow = false;    // the outer glow (the selected node's beat, a lit node's light)
        bool inner = false;   // the inner glow
        CircleRuns ring;
    };
    std::vector<Look> looks(n);
    // The part of a shape's square inside the area, in device pixels; empty when none is.
    const auto inside = [&](QPointF at, double radius) {
        const QRectF box = QRectF(at.x() - radius, at.y() - radius, 2 * radius, 2 * radius).intersected(area);
        return box.isEmpty() ? QSizeF() : box.size() * dpr;
    };
    const auto discCost = [&](QPointF at, double radius, bool outline) {
        const QSizeF box = inside(at, radius);
        return box.isEmpty() ? 0.0 : Cost::disc(box.height(), outline);
    };
    // A glow is a picture kept per colour and radius (made once, the first time: a gradient), or
    // past the largest such picture a gradient drawn each time.
    const auto glowCost = [&](QPointF at, double radius, QRgb colour) {
        const int whole = glowRadius(radius);
        const QSizeF box = inside(at, whole);
        if (box.isEmpty())
            return 0.0;
        if (whole > kGlowSpriteMax)
            return Cost::gradient(box.height());
        const double side = 2 * whole * dpr;
        return Cost::picture(box.width() * box.height()) + makingCost(_glows, glowKey(colour, whole), Cost::shade(side * side));
    };
    const auto consider = [&](int i) {
        Look &look = looks[std::size_t(i)];
        if (look.considered)
            return;
        look.considered = true;
        const GraphNode &node = nodes[std::size_t(i)];
        const QPointF at_ = _points[std::size_t(i)];
        if (!finite(at_))
            return;
        const bool selected = i == _f.selected;
        look.f = still ? 0.0 : std::clamp(node.glow, 0.0, 1.0);
        if (!still && !selected && !(look.f > 0))
            return;
        look.k = 500 / (node.z + 500);
        look.h = node.r * _f.cfg.nodeSize * _f.scale * look.k;
        if (!(look.h >= 0.4))
            return;
        const double h = look.h;
        const double f = look.f;
        const bool neighbour = _neighbours[std::size_t(i)] != 0;
        const bool dimmed = selection && !selected && !neighbour;
        double cost = 0;
        const auto glowShown = [&](double radius, bool &shown) {
            const double glow = glowCost(at_, radius, node.color);
            shown = glow > 0;
            cost += glow;
        };
        if (still) {
            cost += discCost(at_, h + 1, !dimmed);
            look.disc = cost > 0;
            if (selected)
                glowShown(1.5 * h, look.inner);
        } else {
            if (f > 0.1) {
                look.ring = circleRuns(at_, (2.8 * f + 1.5) * h, ringArea);
                const double line = (2.8 * f + 1.5) * h * 2 * pi / std::max(look.ring.count, 1);
                cost += look.ring.lines() * Cost::ringLine(std::min(line, size.width() + size.height()) * dpr);
            }
            if (selected) {
                glowShown(4.5 * h, look.glow);
            } else if (neighbour || f > 0.2) {
                glowShown((f > 0.5 ? 3.6 : 2.6) * h, look.glow);
                glowShown(1.5 * h, look.inner);
            }
            if (!dimmed) {
                const double disc = discCost(at_, h + 1, false);
                look.disc = disc > 0;
                cost += disc;
            }
        }
        const bool labelShown = still && _f.cfg.labels && !dimmed && (h > 5 || selected || neighbour);
        // A label's room before it is laid out: at most about ten pixels a character.
        const double chars = std::min<double>(node.label.size(), kLabelChars);
        const bool labelInside = labelShown && area.intersects(QRectF(at_.x() + h + 3, at_.y() - 8, 10 * chars + 1, 16));
        if (cost <= 0 && !labelInside)
            return;
        look.drawn = spend(still ? _nodeLeft : _lightLeft, cost);
        if (look.drawn && labelInside)
            look.labelled = spend(_labelLeft, Cost::text(chars));
    };
    // The budget goes to the selected node first, then its neighbours, then the nearest nodes
    // (those drawn last, over the others).
    const std::vector<int> &order = depthOrder();
    if (selection)
        consider(_f.selected);
    if (selection) {
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            if (_neighbours[std::size_t(*it)])
                consider(*it);
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        consider(*it);

    bool drew = false;
    // Far ones first. The still part draws every node as it looks unlit, with its label; what a
    // node's light and the selection's beat add is drawn over it on each frame. All of a node's
    // shapes are of its one colour, and layers of one colour come out the same in any order: the
    // lit node over its still self is the lit node.
    for (const int i : order) {
        const Look &look = looks[std::size_t(i)];
        if (!look.drawn)
            continue;
        const GraphNode &node = nodes[std::size_t(i)];
        const QPointF at_ = _points[std::size_t(i)];
        const bool selected = i == _f.selected;
        const bool neighbour = _neighbours[std::size_t(i)] != 0;
        const bool dimmed = selection && !selected && !neighbour;
        const double f = look.f;
        const double k = look.k;
        const double h = look.h;
        drew = true;
        if (still)
            reach(at_, (selected ? 1.5 : 1.0) * h + 1);
        else
            // The farthest of its rings and glows (a glow's radius is rounded up by at most 3 %).
            moved(at_, 1.04 * std::max((2.8 * f + 1.5) * h, selected ? 4.5 * h : f > 0.5 ? 3.6 * h : 2.6 * h) + 2, c, r);
        if (look.ring.runs > 0) {
            const double ring = (2.8 * f + 1.5) * h;
            const QVector<QLineF> lines = circleLines(at_, ring, look.ring);
            _built += int(lines.size());
            if (!drawThinLines(p, lines, at(node.color, f * 0.06))) {
                p.setPen(QPen(at(node.color, f * 0.06), 0.8));
                p.setBrush(Qt::NoBrush);
                p.drawLines(lines);
            }
        }
        // Both glows are the node colour's radial fade, kept per whole radius (a scaled image
        // costs Qt a hand-over to its thread pool), drawn at their opacity.
        const auto glow = [&](bool shown, double radius, double opacity) {
            if (!shown || !(opacity > 0))
                return;
            const int whole = glowRadius(radius);
            const QImage *sprite = whole <= kGlowSpriteMax ? glowSprite(node.color, whole, dpr) : nullptr;
            // A picture this frame may not make waits for a later one.
            if (!sprite && whole <= kGlowSpriteMax)
                return;
            p.setOpacity(std::clamp(opacity, 0.0, 1.0));
            if (sprite)
                p.drawImage(at_ - QPointF(whole, whole), *sprite);
            else
                drawGlow(p, at_, whole, node.color);
            p.setOpacity(1);
            ++_built;
        };
        if (selected) {
            // The inner glow stands still; the outer one breathes with the beat.
            if (still)
                glow(look.inner, 1.5 * h, 0.42);
            else
                glow(look.glow, 4.5 * h, _f.beat * 0.1 + 0.24);
        } else if (!still && (neighbour || f > 0.2)) {
            glow(look.glow, (f > 0.5 ? 3.6 : 2.6) * h, f * 0.22);
            glow(look.inner, 1.5 * h, f * 0.32);
        }
        if (still) {
            if (look.disc) {
                p.setBrush(dimmed ? withAlphaByte(dimGrey, k * 0.22 * 255) : at(node.color, 0.3 * k));
                if (dimmed)
                    p.setPen(Qt::NoPen);
                else
                    p.setPen(QPen(at(node.color, selected ? 1 : k * 0.2 + 0.6), selected ? 1.7 : 0.9));
                p.drawEllipse(at_, h, h);
                ++_built;
            }
            if (look.labelled) {
                const QStaticText &text = label(node.label, selected);
                p.setFont(selected ? selectedFont : plainFont);
                p.setPen(at(node.color, selected ? 1 : neighbour ? 0.82 : k * 0.55));
                const QPointF corner(at_.x() + h + 3, at_.y() - text.size().height() / 2);
                p.drawStaticText(corner, text);
                reach(corner + QPointF(text.size().width(), 0), 1);
                reach(corner + QPointF(text.size().width(), text.size().height()), 1);
                ++_built;
            }
        } else if (look.disc) {
            // The light's part of the disc: over the still disc (alpha u) a layer of alpha x makes
            // the lit one's alpha a, 1 - a = (1 - x)(1 - u). The outline of a node past half its
            // light is whole.
            const double u = std::clamp(0.3 * k, 0.0, 1.0);
            const double a = std::clamp((f * 0.34 + 0.3) * k, 0.0, 1.0);
            const double x = u < 1 ? (a - u) / (1 - u) : 0.0;
            const bool outline = !selected && f > 0.5 && k * 0.2 + 0.6 < 1;
            if (x > 0 || outline) {
                p.setBrush(x > 0 ? QBrush(at(node.color, x)) : QBrush(Qt::NoBrush));
                p.setPen(outline ? QPen(QColor::fromRgba(node.color), 0.9) : QPen(Qt::NoPen));
                p.drawEllipse(at_, h, h);
                ++_built;
            }
        }
    }
    p.setBrush(Qt::NoBrush);
    return drew;
}

void GraphPainter::_drawRing(QPainter &p, QPointF c, double r)
{
    const double b = _f.beat;
    const double g = b * 2 * pi;
    const double rho = _f.spin * 2 * pi;
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;

    // 1. The halo, kept at full strength and drawn at the beat's.
    const double haloRadius = r + 16;
    const QSizeF haloSide(2 * haloRadius, 2 * haloRadius);
    if (_halo.isNull() || _haloSize != haloSide || _halo.devicePixelRatio() != dpr) {
        _halo = transparentImage(haloSide, dpr);
        QPainter q(&_halo);
        q.setRenderHint(QPainter::Antialiasing);
        QRadialGradient halo(QPointF(haloRadius, haloRadius), haloRadius);
        halo.setColorAt(0, QColor(0, 0, 0, 0));
        halo.setColorAt(0.68, at(cyan, 0));
        halo.setColorAt(0.88, at(cyan, 1));
        halo.setColorAt(1, at(cyan, 0));
        q.setPen(Qt::NoPen);
        q.setBrush(halo);
        q.drawEllipse(QPointF(haloRadius, haloRadius), haloRadius, haloRadius);
        _haloSize = haloSide;
    }
    p.setOpacity(0.03 * b + 0.05);
    p.drawImage(c - QPointF(haloRadius, haloRadius), _halo);
    p.setOpacity(1);

    // 2. The ring, kept at full strength and drawn at the beat's. The inner circle (3), the ticks
    // (6) and the brackets (7) never change: they are part of the background (ringMarks).
    const QSizeF ringSide(2 * r + 4, 2 * r + 4);
    if (_ringSprite.isNull() || _ringSide != ringSide || _ringSprite.devicePixelRatio() != dpr) {
        _ringSprite = transparentImage(ringSide, dpr);
        QPainter q(&_ringSprite);
        q.setRenderHint(QPainter::Antialiasing);
        q.setPen(QPen(QColor::fromRgba(cyan), 1.1));
        q.drawEllipse(QPointF(r + 2, r + 2), r, r);
        _ringSide = ringSide;
    }
    p.setOpacity(0.1 * b + 0.36);
    p.drawImage(c - QPointF(r + 2, r + 2), _ringSprite);
    p.setOpacity(1);

    // 4. The voice wave arcs.
    for (int i = 0; i < 4; ++i) {
        const double start = i * pi / 2 + rho + 0.2;
        const double sweep = pi / 2 - 0.4;
        if (i % 2 == 0) {
            double v = std::clamp(_f.listenLevel, 0.0, 1.0);
            v = v > 0.02 ? std::clamp(v * ((std::sin(1.9 * i + 8 * g) * 0.5 + 0.5) * 0.4 + 0.6), 0.0, 1.0) : 0.0;
            _waveArc(p, c, QColor::fromRgba(cyan), r + 5, start, sweep, v, 3 * rho);
        } else {
            const double s = _f.speakLevel;
            const double v =
                s > 0 ? std::clamp(((std::sin(2.3 * i + 6 * g) * 0.5 + 0.5) * 0.6 * (std::sin(i + 10 * g) * 0.4 + 0.6) + 0.4) * s,
                                   0.0, 1.0)
                      : 0.0;
            _waveArc(p, c, QColor::fromRgba(violet), r + 5, start, sweep, v, -3 * rho);
        }
    }

    // 5. Eight thin arcs (angles clockwise from the x axis, as on screen).
    const QRectF outer(c.x() - r - 10, c.y() - r - 10, 2 * (r + 10), 2 * (r + 10));
    p.setPen(QPen(at(cyan, 0.14), 0.5, Qt::SolidLine, Qt::RoundCap));
    for (int j = 0; j < 8; ++j) {
        const double start = j * pi / 4 - 0.4 * rho;
        const double sweep = pi / 8 - 0.18;
        QPainterPath arc;
        arc.arcMoveTo(outer, -start * 180 / pi);
        arc.arcTo(outer, -start * 180 / pi, -sweep * 180 / pi);
        p.drawPath(arc);
    }

}

// The parts of the ring that never change: the inner circle (3), the ticks (6) and the brackets
// (7). Drawn into the background, under the graph and the halo, where at 5 % the inner circle
// and past the ring's edge the marks look the same as on top.
void GraphPainter::ringMarks(QPainter &p, QPointF c, double r)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(at(cyan, 0.05), 0.4));
    p.drawEllipse(c, r - 7, r - 7);

    // 6. 36 radial ticks in three kinds, each kind in one batch.
    QVector<QLineF> ticks[3];
    for (int i = 0; i < 36; ++i) {
        const double angle = i * pi / 18;
        const int kind = i % 9 == 0 ? 0 : i % 3 == 0 ? 1 : 2;
        const double length = kind == 0 ? 9 : kind == 1 ? 5 : 3;
        const QPointF dir(std::cos(angle), std::sin(angle));
        ticks[kind].append(QLineF(c + dir * (r + 1), c + dir * (r + 1 + length)));
    }
    p.setPen(QPen(withAlphaByte(cyan, 128), 0.9));
    p.drawLines(ticks[0]);
    p.setPen(QPen(withAlphaByte(cyan, 51), 0.4));
    p.drawLines(ticks[1]);
    p.setPen(QPen(withAlphaByte(cyan, 20), 0.4));
    p.drawLines(ticks[2]);

    // 7. Four brackets.
    p.setPen(QPen(at(cyan, 0.5), 1.2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    for (const QPolygonF &bracket : _ringBrackets(c, r))
        p.drawPolyline(bracket);
}

std::array<QPolygonF, 4> GraphPainter::_ringBrackets(QPointF c, double r)
{
    std::array<QPolygonF, 4> brackets;
    for (int i = 0; i < 4; ++i) {
        const double angle = i * pi / 2;
        const QPointF dir(std::cos(angle), std::sin(angle));
        const QPointF across(-std::sin(angle), std::cos(angle));
        const QPointF centre = c + dir * (r + 18);
        const QPointF a = centre - across * 9;
        const QPointF b = centre + across * 9;
        brackets[std::size_t(i)] = QPolygonF{a - dir * 6, a, b, b - dir * 6};
    }
    return brackets;
}

void GraphPainter::_waveArc(QPainter &p, QPointF c, QColor colour, double radius, double start, double sweep,
                            double level, double phase)
{
    const double height = 16 * level + 1.4;
    _waveStroke(p, c, colour, radius, start, sweep, height, 7, phase, level, 0.9);
    _waveStroke(p, c, colour, radius, start, sweep, 0.74 * height, 11, -1.35 * phase, level, 0.52);
}

QPolygonF GraphPainter::_wavePath(QPointF c, double radius, double start, double sweep, double height, double cycles,
                                  double phase)
{
    QPolygonF path;
    path.reserve(73);
    for (int i = 0; i <= 72; ++i) {
        const double u = i / 72.0;
        const double m = 2 * pi * cycles * u;
        const double reach = radius
            + height * std::sin(pi * u)
                  * (0.62 * std::sin(m + phase) + 0.27 * std::sin(2.3 * m - 1.4 * phase) + 0.13 * std::sin(4.7 * m + 0.7 * phase));
        const double angle = start + sweep * u;
        path.append(c + QPointF(std::cos(angle), std::sin(angle)) * reach);
    }
    return path;
}

void GraphPainter::_waveStroke(QPainter &p, QPointF c, QColor colour, double radius, double start, double sweep,
                               double height, double cycles, double phase, double level, double weight)
{
    const QPolygonF path = _wavePath(c, radius, start, sweep, height, cycles, phase);
    const double width = 1.5 * level + 1.2;
    const double opacity = (0.5 * level + 0.34 + 0.05 * _f.beat) * weight;
    // Drawn in pieces of a few segments with flat ends: Qt 6.4 hands a stroke of more than about a
    // hundred spans (a whole arc) to the global thread pool in strips, a piece it draws at once.
    // The pieces meet end to end on the curve; at this width the seams do not show.
    const auto stroke = [&](double strokeWidth, double strokeOpacity) {
        p.setPen(QPen(at(colour.rgba(), strokeOpacity), strokeWidth, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
        const int piece = strokeWidth > 4 ? 2 : 4;
        for (qsizetype from = 0; from + 1 < path.size(); from += piece)
            p.drawPolyline(path.constData() + from, int(std::min<qsizetype>(piece + 1, path.size() - from)));
    };
    p.setBrush(Qt::NoBrush);
    if (level > 0.04) {
        // The blur (sigma 4 × level) as two wider, fainter strokes under the line.
        const double sigma = 4 * level;
        stroke(width + 2.6 * sigma, opacity * 0.18);
        stroke(width + 1.2 * sigma, opacity * 0.32);
        stroke(width, opacity * 0.6);
    } else {
        stroke(width, opacity);
    }
}

} // namespace qm

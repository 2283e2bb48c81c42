#include "brain_map_nodes.h"

#include "graph_painter.h"

#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGOpacityNode>
#include <QSGRendererInterface>
#include <QSGTransformNode>
#include <QSGVertexColorMaterial>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace qm {

// Named, not anonymous: the UI library builds its files in batches, where names at file scope
// must not meet another file's.
namespace mapnodes {

constexpr double pi = std::numbers::pi;

// A stroke's profile across its width: offsets from its middle line and the share of its colour at
// each. A stroke narrower than a pixel is a tent two pixels wide whose top is its width; a wider one
// has a flat top and edges one pixel wide centred on the stroke's edges: both cover its width.
struct Profile {
    std::vector<double> at;
    std::vector<double> share;
};

Profile strokeProfile(double width)
{
    // Up to two pixels a tent (two bands of triangles, not three: a software rasteriser sets up
    // each one), its top as high as keeps its width under it.
    if (width < 2) {
        const double half = std::max(1.0, width / 2 + 0.5);
        return {{-half, 0, half}, {0, std::min(1.0, width / half), 0}};
    }
    const double outer = width / 2 + 0.5;
    const double inner = width / 2 - 0.5;
    return {{-outer, -inner, inner, outer}, {0, 1, 1, 0}};
}

QRgb withAlpha(QRgb colour, double opacity)
{
    return qRgba(qRed(colour), qGreen(colour), qBlue(colour), int(std::lround(std::clamp(opacity, 0.0, 1.0) * 255)));
}

// Vertices and triangles of colour-per-vertex geometry, built up and then handed to a node.
struct Mesh {
    std::vector<QSGGeometry::ColoredPoint2D> points;
    std::vector<quint32> indices;

    quint32 add(QPointF p, QRgb colour, double share = 1)
    {
        // Premultiplied, as the vertex colour material blends.
        const double a = qAlpha(colour) / 255.0 * std::clamp(share, 0.0, 1.0);
        QSGGeometry::ColoredPoint2D v;
        v.set(float(p.x()), float(p.y()), uchar(std::lround(qRed(colour) * a)), uchar(std::lround(qGreen(colour) * a)),
              uchar(std::lround(qBlue(colour) * a)), uchar(std::lround(255 * a)));
        points.push_back(v);
        return quint32(points.size() - 1);
    }

    void quad(quint32 a, quint32 b, quint32 c, quint32 d) { indices.insert(indices.end(), {a, b, c, c, b, d}); }

    // A band along `count` points (`along`: the point and its offset direction, whose length is
    // the profile's unit there) with the profile across it: rows of vertices, two triangles
    // between each pair of neighbours.
    template <typename Along>
    void band(int count, const Profile &profile, QRgb colour, Along along)
    {
        const auto first = quint32(points.size());
        const auto across = quint32(profile.at.size());
        for (int i = 0; i < count; ++i) {
            const auto [p, offset] = along(i);
            for (std::size_t k = 0; k < profile.at.size(); ++k)
                add(p + offset * profile.at[k], colour, profile.share[k]);
        }
        for (quint32 i = 0; i + 1 < quint32(count); ++i)
            for (quint32 k = 0; k + 1 < across; ++k) {
                const quint32 a = first + i * across + k;
                quad(a, a + across, a + 1, a + across + 1);
            }
    }

    // An arc of a circle round `c` from `start` over `sweep` (radians, clockwise on screen).
    void arc(QPointF c, double radius, double start, double sweep, int segments, const Profile &profile, QRgb colour)
    {
        band(segments + 1, profile, colour, [&](int i) {
            const double angle = start + sweep * i / segments;
            const QPointF normal(std::cos(angle), std::sin(angle));
            return std::pair{c + normal * radius, normal};
        });
    }

    // A polyline with the profile across it, its joins mitred and its ends carried on by `cap`.
    void polyline(std::vector<QPointF> path, const Profile &profile, QRgb colour, double cap = 0)
    {
        const int n = int(path.size());
        if (n < 2)
            return;
        const auto unit = [](QPointF v) {
            const double length = std::hypot(v.x(), v.y());
            return length > 0 ? v / length : QPointF(1, 0);
        };
        path.front() -= unit(path[1] - path[0]) * cap;
        path.back() += unit(path[std::size_t(n - 1)] - path[std::size_t(n - 2)]) * cap;
        band(n, profile, colour, [&](int i) {
            const auto at = std::size_t(i);
            const QPointF in = unit(path[std::min(at, std::size_t(n - 1))] - path[at == 0 ? 0 : at - 1]);
            const QPointF out = unit(path[std::min(at + 1, std::size_t(n - 1))] - path[at]);
            const QPointF dirIn = i == 0 ? out : in;
            const QPointF dirOut = i == n - 1 ? in : out;
            const QPointF normalIn(-dirIn.y(), dirIn.x());
            const QPointF normalOut(-dirOut.y(), dirOut.x());
            const QPointF bisector = unit(normalIn + normalOut);
            // The mitre: the offset that keeps the stroke's width on both sides of the join.
            const double cos = std::max(0.25, bisector.x() * normalIn.x() + bisector.y() * normalIn.y());
            return std::pair{path[at], bisector / cos};
        });
    }

    // Into a node's geometry (made anew when its counts change).
    void into(QSGGeometryNode *node) const
    {
        QSGGeometry *geometry = node->geometry();
        if (!geometry || geometry->vertexCount() != int(points.size()) || geometry->indexCount() != int(indices.size())) {
            geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), int(points.size()),
                                       int(indices.size()), QSGGeometry::UnsignedIntType);
            geometry->setDrawingMode(QSGGeometry::DrawTriangles);
            node->setGeometry(geometry);
            node->setFlag(QSGNode::OwnsGeometry);
        }
        std::copy(points.begin(), points.end(), geometry->vertexDataAsColoredPoint2D());
        std::copy(indices.begin(), indices.end(), geometry->indexDataAsUInt());
        node->markDirty(QSGNode::DirtyGeometry);
    }
};

// Colours per vertex drawn without blending: a layer that covers what lies under it whole is
// drawn in the renderer's opaque pass, which reads nothing back from the frame.
class OpaqueVertexColorMaterial : public QSGVertexColorMaterial {
public:
    OpaqueVertexColorMaterial() { setFlag(Blending, false); }
};

QSGGeometryNode *meshNode(bool opaque = false)
{
    auto *node = new QSGGeometryNode;
    node->setMaterial(opaque ? new OpaqueVertexColorMaterial : new QSGVertexColorMaterial);
    node->setFlag(QSGNode::OwnsMaterial);
    node->setGeometry(new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0));
    node->setFlag(QSGNode::OwnsGeometry);
    return node;
}

// --- the ring ---------------------------------------------------------------------------------

struct RingNode : QSGNode {
    QSGOpacityNode *haloFade = new QSGOpacityNode;
    QSGGeometryNode *halo = meshNode();
    QSGOpacityNode *ringFade = new QSGOpacityNode;
    QSGGeometryNode *ring = meshNode();
    QSGTransformNode *turn = new QSGTransformNode;
    QSGGeometryNode *arcs = meshNode();
    QSGGeometryNode *waves = meshNode();

    RingNode()
    {
        haloFade->appendChildNode(halo);
        appendChildNode(haloFade);
        ringFade->appendChildNode(ring);
        appendChildNode(ringFade);
        turn->appendChildNode(arcs);
        appendChildNode(turn);
        appendChildNode(waves);
    }
};

// What does not move once laid out for a size: the halo and the ring at full strength (the beat
// sets their opacity), and the eight thin arcs at spin 0 (the spin turns them). Few segments: a
// software rasteriser sets up every triangle, and long thin ones are the dearest.
void layOutRing(RingNode *node, QPointF c, double r)
{
    const QRgb cyan = GraphPainter::cyan;
    // 1. The halo: a radial fade over the disc of radius R + 16, transparent up to 0.68 of it,
    // cyan at 0.88 and transparent again at its edge (at full strength here).
    Mesh halo;
    const double reach = r + 16;
    halo.arc(c, reach * 0.78, 0, 2 * pi, 72, {{-0.10 * reach, 0.10 * reach, 0.22 * reach}, {0, 1, 0}}, cyan);
    halo.into(node->halo);

    // 2. The ring: 1.1 wide.
    Mesh ring;
    ring.arc(c, r, 0, 2 * pi, 192, strokeProfile(1.1), cyan);
    ring.into(node->ring);

    // 5. Eight thin arcs on the circle of radius R + 10, 0.5 wide, cyan at 0.14.
    Mesh arcs;
    for (int j = 0; j < 8; ++j)
        arcs.arc(c, r + 10, j * pi / 4, pi / 8 - 0.18, 12, strokeProfile(0.5), withAlpha(cyan, 0.14));
    arcs.into(node->arcs);
}

// One voice wave stroke (`_GP._waveStroke`): the path through 73 points, as the painter draws it,
// with the blur of a loud level as two wider, fainter strokes under it.
void waveStroke(Mesh &mesh, QPointF c, QRgb colour, double radius, double start, double sweep, double height,
                double cycles, double phase, double level, double weight, double beat)
{
    const QPolygonF wave = GraphPainter::_wavePath(c, radius, start, sweep, height, cycles, phase);
    const std::vector<QPointF> path(wave.cbegin(), wave.cend());
    const double width = 1.5 * level + 1.2;
    const double opacity = (0.5 * level + 0.34 + 0.05 * beat) * weight;
    if (level > 0.04) {
        const double sigma = 4 * level;
        mesh.polyline(path, strokeProfile(width + 2.6 * sigma), withAlpha(colour, opacity * 0.18));
        mesh.polyline(path, strokeProfile(width + 1.2 * sigma), withAlpha(colour, opacity * 0.32));
        mesh.polyline(path, strokeProfile(width), withAlpha(colour, opacity * 0.6));
    } else {
        mesh.polyline(path, strokeProfile(width), withAlpha(colour, opacity));
    }
}

void layOutWaves(QSGGeometryNode *node, QPointF c, double r, double beat, double spin, double listen, double speak)
{
    const double g = beat * 2 * pi;
    const double rho = spin * 2 * pi;
    Mesh waves;
    for (int i = 0; i < 4; ++i) {
        const double start = i * pi / 2 + rho + 0.2;
        const double sweep = pi / 2 - 0.4;
        double v = 0;
        QRgb colour = GraphPainter::cyan;
        double phase = 3 * rho;
        if (i % 2 == 0) {
            v = std::clamp(listen, 0.0, 1.0);
            v = v > 0.02 ? std::clamp(v * ((std::sin(1.9 * i + 8 * g) * 0.5 + 0.5) * 0.4 + 0.6), 0.0, 1.0) : 0.0;
        } else {
            colour = GraphPainter::violet;
            phase = -3 * rho;
            v = speak > 0 ? std::clamp(((std::sin(2.3 * i + 6 * g) * 0.5 + 0.5) * 0.6 * (std::sin(i + 10 * g) * 0.4 + 0.6) + 0.4) * speak,
                                       0.0, 1.0)
                          : 0.0;
        }
        const double height = 16 * v + 1.4;
        waveStroke(waves, c, colour, r + 5, start, sweep, height, 7, phase, v, 0.9, beat);
        waveStroke(waves, c, colour, r + 5, start, sweep, 0.74 * height, 11, -1.35 * phase, v, 0.52, beat);
    }
    waves.into(node);
}

// --- the backdrop -----------------------------------------------------------------------------

// The fill and the vignette at a distance `d` from the area's middle, for an area whose shorter
// side is `shorter` (`_GP.paint` steps 1 and 2): the radial fill's colour, darkened by the
// vignette's black.
std::array<double, 3> fillAt(double d, double shorter)
{
    struct Stop {
        double at;
        double rgb[3];
    };
    static constexpr Stop stops[] = {{0, {0x0E, 0x1B, 0x33}}, {0.55, {0x06, 0x0C, 0x18}}, {1, {0x03, 0x06, 0x0E}}};
    const double t = std::clamp(d / (0.95 * shorter), 0.0, 1.0);
    std::array<double, 3> rgb{};
    const Stop &from = t <= 0.55 ? stops[0] : stops[1];
    const Stop &to = t <= 0.55 ? stops[1] : stops[2];
    const double f = (t - from.at) / (to.at - from.at);
    const double keep = 1 - 0.6 * std::clamp(d / (0.85 * shorter), 0.0, 1.0);
    for (int k = 0; k < 3; ++k)
        rgb[std::size_t(k)] = (from.rgb[k] + (to.rgb[k] - from.rgb[k]) * f) * keep;
    return rgb;
}

QRgb fillColour(double d, double shorter)
{
    const auto rgb = fillAt(d, shorter);
    return qRgb(int(std::lround(rgb[0])), int(std::lround(rgb[1])), int(std::lround(rgb[2])));
}

// The fill as rings of vertices round the middle: each ring as far out as a straight blend from
// the last one stays within a third of a colour level of the fill, and at the fill's and the
// vignette's bends.
void layOutFill(QSGGeometryNode *node, QSizeF size)
{
    const double shorter = std::min(size.width(), size.height());
    const QPointF middle(size.width() / 2, size.height() / 2);
    const double farthest = std::hypot(size.width() / 2, size.height() / 2) + 2;
    const double bends[] = {0.55 * 0.95 * shorter, 0.85 * shorter, 0.95 * shorter};
    std::vector<double> radii{0};
    while (radii.back() < farthest) {
        const double from = radii.back();
        double to = std::min(farthest, from + 4);
        for (double next = to + 4; next <= std::min(farthest, from + 240); next += 4) {
            bool straight = true;
            for (double d = from; d <= next && straight; d += 2) {
                const auto a = fillAt(from, shorter);
                const auto b = fillAt(next, shorter);
                const auto m = fillAt(d, shorter);
                const double f = (d - from) / (next - from);
                for (std::size_t k = 0; k < 3; ++k)
                    straight = straight && std::abs(a[k] + (b[k] - a[k]) * f - m[k]) < 0.33;
            }
            if (!straight)
                break;
            to = next;
        }
        for (const double bend : bends)
            if (bend > from + 0.5 && bend < to)
                to = bend;
        radii.push_back(to);
    }
    Mesh fill;
    // Few segments: the polygons' corners stray at most eight pixels from the circle out at the
    // corners of the area, where the fill changes by less than half a level over that distance.
    constexpr int around = 24;
    const quint32 centre = fill.add(middle, fillColour(0, shorter));
    std::vector<quint32> last;
    for (std::size_t k = 1; k < radii.size(); ++k) {
        std::vector<quint32> row;
        // Out to the corners the ring's polygon lies outside the circle: its vertices sit at the
        // radius over the cosine of half a segment, so the polygon holds the circle.
        const double reach = radii[k] / std::cos(pi / around);
        for (int i = 0; i <= around; ++i) {
            const double angle = 2 * pi * i / around;
            row.push_back(fill.add(middle + QPointF(std::cos(angle), std::sin(angle)) * reach, fillColour(radii[k], shorter)));
        }
        for (int i = 0; i < around; ++i) {
            if (last.empty())
                fill.indices.insert(fill.indices.end(), {centre, row[std::size_t(i)], row[std::size_t(i + 1)]});
            else
                fill.quad(last[std::size_t(i)], row[std::size_t(i)], last[std::size_t(i + 1)], row[std::size_t(i + 1)]);
        }
        last = std::move(row);
    }
    fill.into(node);
}

// The dot grid (every 28 pixels from the grid's offset; inside the ring while it is on) and the
// ring's fixed marks: the inner circle, the 36 ticks and the four brackets.
void layOutMarks(QSGGeometryNode *node, QSizeF size, QPoint grid, bool ring)
{
    const QRgb cyan = GraphPainter::cyan;
    const QPointF c = GraphPainter::_rc(size);
    const double r = GraphPainter::_rr(size);
    Mesh marks;
    // A dot of radius 0.7 on a pixel corner covers its four pixels by about 0.385 each: a square
    // two pixels wide at that share of the dot's colour (0x0F22E0FF).
    const QRgb dot = qRgba(qRed(cyan), qGreen(cyan), qBlue(cyan), int(std::lround(15 * 0.385)));
    for (double y = grid.y(); y < size.height() + 1; y += 28)
        for (double x = grid.x(); x < size.width() + 1; x += 28) {
            if (ring && std::hypot(x - c.x(), y - c.y()) > r - 1)
                continue;
            const quint32 a = marks.add({x - 1, y - 1}, dot);
            const quint32 b = marks.add({x + 1, y - 1}, dot);
            const quint32 d = marks.add({x - 1, y + 1}, dot);
            const quint32 e = marks.add({x + 1, y + 1}, dot);
            marks.quad(a, b, d, e);
        }
    if (ring) {
        // 3. The inner circle, 0.4 wide, cyan at 0.05.
        marks.arc(c, r - 7, 0, 2 * pi, 192, strokeProfile(0.4), withAlpha(cyan, 0.05));
        // 6. 36 radial ticks in three kinds (square ends carry on by half their width).
        for (int i = 0; i < 36; ++i) {
            const double angle = i * pi / 18;
            const int kind = i % 9 == 0 ? 0 : i % 3 == 0 ? 1 : 2;
            const double length = kind == 0 ? 9 : kind == 1 ? 5 : 3;
            const double width = kind == 0 ? 0.9 : 0.4;
            const int alpha = kind == 0 ? 128 : kind == 1 ? 51 : 20;
            const QPointF dir(std::cos(angle), std::sin(angle));
            marks.polyline({c + dir * (r + 1), c + dir * (r + 1 + length)}, strokeProfile(width),
                           qRgba(qRed(cyan), qGreen(cyan), qBlue(cyan), alpha), width / 2);
        }
        // 7. Four brackets, 1.2 wide, square ends, cyan at 0.5.
        for (const QPolygonF &bracket : GraphPainter::_ringBrackets(c, r))
            marks.polyline(std::vector<QPointF>(bracket.cbegin(), bracket.cend()), strokeProfile(1.2),
                           withAlpha(cyan, 0.5), 0.6);
    }
    marks.into(node);
}

struct BackdropNode : QSGNode {
    QSGGeometryNode *fill = meshNode(true);
    QSGGeometryNode *marks = meshNode();

    BackdropNode()
    {
        appendChildNode(fill);
        appendChildNode(marks);
    }
};

} // namespace mapnodes

// --- both -------------------------------------------------------------------------------------

BrainMapNodes::BrainMapNodes(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void BrainMapNodes::setBrain(BrainScreenState *state)
{
    if (_state == state)
        return;
    if (_state)
        disconnect(_state, nullptr, this, nullptr);
    _state = state;
    if (_state) {
        follow(_state);
        connect(_state, &BrainScreenState::cfgChanged, this, &BrainMapNodes::refreshDrawing);
    }
    refreshDrawing();
    emit brainChanged();
}

void BrainMapNodes::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange && value.window) {
        // What the scene graph can draw is known once it runs.
        connect(value.window, &QQuickWindow::sceneGraphInitialized, this, &BrainMapNodes::refreshDrawing,
                Qt::QueuedConnection);
        refreshDrawing();
    } else if (change == ItemVisibleHasChanged && value.boolValue) {
        update();
    }
}

void BrainMapNodes::redraw()
{
    if (isVisible())
        update();
}

void BrainMapNodes::geometryChange(const QRectF &now, const QRectF &before)
{
    QQuickItem::geometryChange(now, before);
    if (now.size() != before.size()) {
        _laidOut = false;
        update();
    }
}

void BrainMapNodes::refreshDrawing()
{
    QSGRendererInterface *renderer = window() ? window()->rendererInterface() : nullptr;
    const QSGRendererInterface::GraphicsApi api = renderer ? renderer->graphicsApi() : QSGRendererInterface::Unknown;
    const bool drawing = _state && wanted() && api != QSGRendererInterface::Unknown
                         && api != QSGRendererInterface::Software;
    if (drawing != _drawing) {
        _drawing = drawing;
        emit drawingChanged();
    }
    redraw();
}

// --- the ring -----------------------------------------------------------------------------------

void BrainRing::follow(BrainScreenState *state)
{
    // The beat changes on every step of a shown map; the spin with it.
    connect(state, &BrainScreenState::beatChanged, this, [this] { redraw(); });
    connect(state, &BrainScreenState::levelsChanged, this, [this] { redraw(); });
}

bool BrainRing::wanted() const
{
    return _state && _state->ring();
}

QSGNode *BrainRing::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    const QSizeF size = this->size();
    if (!_drawing || !_state || size.width() <= 0 || size.height() <= 0) {
        delete old;
        _laidOut = false;
        return nullptr;
    }
    auto *node = static_cast<mapnodes::RingNode *>(old);
    const QPointF c = GraphPainter::_rc(size);
    const double r = GraphPainter::_rr(size);
    if (!node) {
        node = new mapnodes::RingNode;
        _laidOut = false;
    }
    if (!_laidOut) {
        mapnodes::layOutRing(node, c, r);
        _laidOut = true;
    }
    ++_updates;
    const double b = _state->beat();
    const double rho = _state->spin() * 2 * mapnodes::pi;
    node->haloFade->setOpacity(0.03 * b + 0.05);
    node->ringFade->setOpacity(0.1 * b + 0.36);
    QTransform turn;
    turn.translate(c.x(), c.y());
    turn.rotateRadians(-0.4 * rho);
    turn.translate(-c.x(), -c.y());
    node->turn->setMatrix(QMatrix4x4(turn));
    mapnodes::layOutWaves(node->waves, c, r, b, _state->spin(), _state->listenLevel(), _state->speakLevel());
    return node;
}

// --- the backdrop -------------------------------------------------------------------------------

BrainBackdrop::BrainBackdrop(QQuickItem *parent) : BrainMapNodes(parent)
{
    // The rings of the fill reach past the area's corners: they are cut at its edges.
    setClip(true);
}

void BrainBackdrop::follow(BrainScreenState *state)
{
    // The dot grid follows the pan.
    connect(state, &BrainScreenState::viewChanged, this, [this] { redraw(); });
}

QSGNode *BrainBackdrop::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    const QSizeF size = this->size();
    if (!_drawing || !_state || size.width() <= 0 || size.height() <= 0) {
        delete old;
        _laidOut = false;
        _grid = {-1, -1};
        return nullptr;
    }
    auto *node = static_cast<mapnodes::BackdropNode *>(old);
    if (!node) {
        node = new mapnodes::BackdropNode;
        _laidOut = false;
        _grid = {-1, -1};
    }
    if (!_laidOut) {
        mapnodes::layOutFill(node->fill, size);
        _laidOut = true;
        _grid = {-1, -1};
    }
    // The grid follows panning (not zooming), to the nearest pixel, as the painter's does.
    const QPointF c = GraphPainter::_rc(size);
    const auto offset = [](double at) {
        if (!std::isfinite(at))
            return 0;
        const double rest = std::fmod(at, 28.0);
        return int(std::lround(rest < 0 ? rest + 28 : rest));
    };
    const QPoint grid(offset(c.x() + _state->pan().x()), offset(c.y() + _state->pan().y()));
    const bool ring = _state->ring();
    if (grid != _grid || ring != _ring) {
        mapnodes::layOutMarks(node->marks, size, grid, ring);
        _grid = grid;
        _ring = ring;
    }
    ++_updates;
    return node;
}

} // namespace qm

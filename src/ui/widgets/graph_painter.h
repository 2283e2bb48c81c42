#pragma once
// The brain screen's map painter (`_GP`): the dark radial background, the dot grid, the edges, the
// travelling pulses and the nodes with their labels, inside a HUD ring whose wave arcs follow the
// two voice levels. It drives its screen: on each step of the stepped animations' shared clock
// (10 a second, SteppedClock), while it is visible in a window that is shown and exposed, it runs
// the state's frame step and repaints; it tells the state when it is shown, so the screen's timers
// rest while it is not. Each frame redraws the whole window: at the display's rate the map alone
// kept more than a core busy under a software rasteriser.
//
// What does not change from frame to frame is kept: the background with its dot grid per size and
// grid offset, the ring's halo per size, the labels as prepared plain texts, the depth order per
// node list, and sprites for the glows and the pulses (QPainter has no blur). Thin lines and the
// highlighted lines' soft lines are drawn straight into the picture.
// The map itself stands still (its nodes do not wobble): the edges over the background and the
// nodes with their labels are drawn once per map, view and selection into two pictures, and a
// frame lays them down with the pulses between them and the lit nodes' light and the selected
// node's beat over them. At rest, with nothing on its way or lit, the map is not drawn again.

#include "brain_screen_state.h"
#include "sprite_cache.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QPolygonF>
#include <QQuickPaintedItem>
#include <QStaticText>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <cstdint>
#include <set>
#include <vector>

class QQuickWindow;

namespace qm {

class GraphPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qm::BrainScreenState *brain READ brain WRITE setBrain NOTIFY brainChanged)
    // Whether the picture carries the window's scanlines (black at alpha 5 on every fourth row of
    // the window), so that an overlay of lines need not cover it: the host's overlay costs a
    // software rasteriser about a layer over the whole map on every frame, the lines drawn here
    // only the rows that a frame paints anyway.
    Q_PROPERTY(bool scanlines READ scanlines WRITE setScanlines NOTIFY scanlinesChanged)
    // Whether the picture carries the ring's moving parts (the halo, the ring, the thin arcs and the
    // wave arcs); off where a BrainRing draws them over it. The picture of a map without nodes
    // then stands still between changes.
    Q_PROPERTY(bool paintsRing READ paintsRing WRITE setPaintsRing NOTIFY paintsRingChanged)
public:
    // What one frame draws, in the design's order.
    struct Frame {
        const std::vector<GraphNode> *nodes = nullptr;
        const std::vector<GraphEdge> *edges = nullptr;
        const std::vector<Pulse> *pulses = nullptr;
        QPointF pan;
        double scale = 1;
        double beat = 0;
        double spin = 0;
        int selected = -1;
        Cfg cfg;
        double listenLevel = 0;
        double speakLevel = 0;
        // The node list's generation (BrainScreenState::generation); 0 sorts and labels afresh.
        std::uint64_t generation = 0;
    };

    static constexpr QRgb cyan = 0xFF22E0FF;
    static constexpr QRgb violet = 0xFFC3B0FF;
    static constexpr QRgb dimGrey = 0xFF3A3A62;

    explicit GraphPainter(QQuickItem *parent = nullptr);
    ~GraphPainter() override;

    BrainScreenState *brain() const { return _state; }
    void setBrain(BrainScreenState *state);
    bool scanlines() const { return _scanlines; }
    void setScanlines(bool on);
    bool paintsRing() const { return _paintsRing; }
    void setPaintsRing(bool on);
    // The scanlines over `region` of a picture whose top lies on row `top` of the window.
    static void drawScanlines(QPainter &painter, QRectF region, int top);

    void paint(QPainter *painter) override;
    // Draws one frame over an area of `size` (tests paint into an image). Only `region` (the
    // whole area when null) is sure to be drawn whole: the background goes only there.
    void paintFrame(QPainter &painter, QSizeF size, const Frame &frame, QRectF region = {});

    // How far past the ring's radius the ring's parts reach (halo, brackets, wave arcs at their
    // highest), with a margin.
    static constexpr double kRingReach = 32;
    // The part of an area of `size` that a frame changes while the ring is on: the square around
    // the ring, in whole pixels.
    static QRect movingArea(QSizeF size);

    static QPointF _rc(QSizeF size) { return graphCentre(size); }
    static double _rr(QSizeF size) { return ringRadius(size); }
    // The ring's four brackets, each a polyline of four points.
    static std::array<QPolygonF, 4> _ringBrackets(QPointF c, double r);
    // The path of one wave stroke: 73 points along the arc, `height` out and in.
    static QPolygonF _wavePath(QPointF c, double radius, double start, double sweep, double height, double cycles,
                               double phase);
    // A node's screen point at time t (the frame's pan and zoom, wobble and perspective).
    QPointF _proj(const GraphNode &node, QSizeF size, double t) const;
    // The selected node's neighbours, one flag per node position.
    std::vector<char> _nb() const;

    // Frames drawn so far, and how many of them drew the still part (nodes, edges, labels) anew.
    int paints() const { return _paints; }
    int stillPaints() const { return _stillPaints; }

    // The sprites are bounded whatever the map: each kind's cache by bytes, the glows' radii in
    // steps (whole pixels up to 16, then sixteen steps an octave) and drawn from a sprite only up
    // to kGlowSpriteMax, and a frame makes at most kFrameSpriteBytes of new sprites; what it
    // cannot take from a sprite it draws directly.
    static constexpr qsizetype kGlowBytes = 4 << 20;
    static constexpr qsizetype kPulseBytes = 256 << 10;
    static constexpr qsizetype kFrameSpriteBytes = 1 << 20;
    static constexpr int kGlowSpriteMax = 128;
    // What one frame may draw, in microseconds of the processor's time as the painter reckons
    // what each shape costs Qt's raster engine (by its rows, pixels or length; measured, see Cost
    // in graph_painter.cpp). A document within the caps may ask for thousands of discs and glows
    // the size of the picture on one point, or thousands of lines across it: past a kind's budget
    // a frame leaves the rest of that kind out. Of the nodes those go that lie under the nearer
    // ones (the selected node and its neighbours come first), of the edges and pulses the last in
    // their lists. What the picture cannot show is neither built nor reckoned. A map of the
    // server's size stays well within every one.
    static constexpr double kLineWork = 1500;       // the edges
    static constexpr double kSoftLineWork = 5000;   // the selected node's edges with their soft lines
    static constexpr double kPulseWork = 1500;
    static constexpr double kNodeWork = 3000;       // the nodes' discs, the selected one's inner glow
    static constexpr double kLightWork = 3000;      // the lit nodes' rings, glows and discs, the beat's glow
    static constexpr double kLabelWork = 800;
    // What a frame lays down of the pictures it keeps (the background, the still part, what lies
    // outside the ring, the ring with the voice's arcs) at the desktop map's size; reckoned, never
    // left out. Making those pictures, once per size, is not reckoned.
    static constexpr double kPictureWork = 13000;
    static constexpr double kFrameWork =
        kLineWork + kSoftLineWork + kPulseWork + kNodeWork + kLightWork + kLabelWork + kPictureWork;
    // The last frame's work (against kFrameWork), and how many shapes it left out for want of budget.
    double work() const { return _work; }
    int leftOut() const { return _leftOut; }
    // The shapes of the map the last frame built and handed on to be drawn (a ring's short lines
    // each), whether they showed or not.
    int built() const { return _built; }
    // A label is drawn with at most this many characters, the last of them an ellipsis when cut.
    static constexpr int kLabelChars = 80;
    // The radius, in whole pixels, a glow of that radius is drawn at.
    static int glowRadius(double radius);
    // What the sprites hold now, in bytes.
    qsizetype spriteBytes() const { return _glows.bytes() + _pulseSprites.bytes(); }

Q_SIGNALS:
    void brainChanged();
    void scanlinesChanged();
    void paintsRingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChange(const QRectF &now, const QRectF &before) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What the still part was drawn for.
    struct StillKey {
        const void *nodes = nullptr;
        std::size_t nodeCount = 0;
        const void *edges = nullptr;
        std::size_t edgeCount = 0;
        std::uint64_t generation = 0;
        double panX = 0, panY = 0, scale = 0;
        int selected = -1;
        double nodeSize = 0, linkThickness = 0;
        bool labels = false, ring = false;
        double width = 0, height = 0, dpr = 0;
        bool operator==(const StillKey &) const = default;
    };
    StillKey stillKey(QSizeF size, qreal dpr) const;
    void makeStill(QSizeF size, QPointF c, double r, qreal dpr, const StillKey &key);
    void drawEdges(QPainter &p, QSizeF size, QPointF c);
    void drawPulses(QPainter &p, QPointF c, double r);
    // The nodes as they look unlit, with their labels (`still`), or what their light and the
    // selection's beat add. True when any node was drawn.
    bool drawNodes(QPainter &p, QSizeF size, QPointF c, double r, bool still);
    // Takes `cost` from a kind's budget; false (and counted as left out) when it is not there.
    bool spend(double &left, double cost);
    // Counts what the frame draws of the pictures it keeps (copies, blends, the ring).
    void reckon(double cost);
    // Something that moves was drawn around `at`, `by` far.
    void moved(QPointF at, double by, QPointF c, double r);
    // Where the map's moving parts are now (the pulses, the lit nodes, the selected node's beat);
    // empty when nothing moves.
    QRectF movingBounds() const;
    void _drawRing(QPainter &p, QPointF c, double r);
    void _waveArc(QPainter &p, QPointF c, QColor colour, double radius, double start, double sweep, double level,
                  double phase);
    void _waveStroke(QPainter &p, QPointF c, QColor colour, double radius, double start, double sweep, double height,
                     double cycles, double phase, double level, double weight);

    void attach(QQuickWindow *window);
    void refreshShown();
    void onFrame();
    void repaintAll();
    void repaintMoving();
    void drawBackground(QPainter &p, QSizeF size, QPointF c, QRectF region);
    // The part `region` of a picture whose top left corner lies at `origin`.
    static void drawPart(QPainter &p, const QImage &image, QRectF region, QPointF origin = {});
    // The part `region` of the picture of what lies outside the ring's circle, only where it is
    // not clear; the device pixels it drew.
    static double drawOutside(QPainter &p, const QImage &outside, QRectF region, QPointF c, double r);
    void ringMarks(QPainter &p, QPointF c, double r);
    const QImage &outside(QSizeF size, QPointF c, double r, QPainter &p);
    const std::vector<int> &depthOrder();
    const QStaticText &label(const QString &text, bool selected);
    static QFont labelFont(bool selected);
    void spritesFor(qreal dpr);
    // May this frame make a sprite of that many bytes (and count it when so).
    bool mayMake(qsizetype bytes);
    // What making the picture of `key` costs this frame: nothing when it is kept, or when an
    // earlier shape of the frame already reckoned it.
    double makingCost(SpriteCache &cache, std::uint64_t key, double cost);
    static std::uint64_t glowKey(QRgb colour, int radius) { return (std::uint64_t(radius) << 32) | colour; }
    // None when the frame may not make the sprite it lacks: the caller draws directly.
    const QImage *pulseSprite(QRgb colour, qreal dpr);
    const QImage *glowSprite(QRgb colour, int radius, qreal dpr);

    QPointer<BrainScreenState> _state;
    QPointer<QQuickWindow> _window;
    QMetaObject::Connection _visibilityConnection;
    Frame _f;
    int _paints = 0;
    int _stillPaints = 0;
    bool _scanlines = false;
    bool _paintsRing = true;
    // The window row of the picture's top when its lines were drawn.
    int _linesTop = 0;

    // The background: the radial fill and the vignette per size, and with the dot grid (inside the
    // ring or over the area) per grid offset and ring setting.
    QImage _canvas;
    // The memory of each kept picture of the item's size, kept as the size changes (fitPicture).
    QImage _canvasMemory;
    QImage _backgroundBaseMemory;
    QImage _backgroundMemory;
    QImage _outsideMemory;
    QImage _underMemory;
    QImage _overMemory;
    // Whether the next paint must cover the whole item (a new view, size or surface), and the
    // surface of the last paint.
    bool _paintWhole = true;
    // Visible in a window that is shown and exposed: only then is a repaint asked for (Qt paints
    // an item that is not visible when it is asked to).
    bool _onScreen = false;
    const QPaintDevice *_surface = nullptr;
    QSize _surfaceSize;
    QImage _backgroundBase;
    QImage _background;
    QPoint _backgroundGrid{-1, -1};
    bool _backgroundRing = true;
    // The fill and vignette outside the ring, with a round hole: laid over the graph, it does the
    // ring's clipping.
    QImage _outside;
    double _outsideRadius = 0;
    double _drawnReach = 0;
    // The ring's halo and the ring itself at full strength for one size, drawn at the beat's
    // opacity.
    QImage _halo;
    QSizeF _haloSize;
    QImage _ringSprite;
    QSizeF _ringSide;
    // The still part: the background with the edges (under), the nodes with their labels (over,
    // clear elsewhere), over `_stillArea` (the ring's square while the ring is on); the nodes'
    // points and the selection's neighbours they were drawn with.
    QImage _under;
    QImage _over;
    QRect _stillArea;
    StillKey _stillKey;
    bool _stillValid = false;
    bool _overDrawn = false;
    std::vector<QPointF> _points;
    std::vector<char> _neighbours;
    // Where the last frame drew what moves, and of that what reached beyond the ring's circle.
    QRectF _movingBounds;
    QRectF _beyondBounds;
    bool _drewMoving = false;
    // The frame's work so far and what is left of each kind's budget.
    double _work = 0;
    int _leftOut = 0;
    int _built = 0;
    double _lineLeft = 0;
    double _softLineLeft = 0;
    double _pulseLeft = 0;
    double _nodeLeft = 0;
    double _lightLeft = 0;
    double _labelLeft = 0;
    std::vector<int> _order;
    std::uint64_t _orderGeneration = 0;
    std::size_t _orderCount = 0;
    QHash<QString, QStaticText> _labels[2];
    std::uint64_t _labelGeneration = 0;
    SpriteCache _pulseSprites{kPulseBytes};
    SpriteCache _glows{kGlowBytes};   // by radius and colour
    // The pulses' halo blurred in white at this ratio, tinted for each colour.
    QImage _pulseHalo;
    qreal _spriteDpr = 0;
    // New sprites' bytes in the frame being drawn, and the pictures it reckoned making.
    qsizetype _madeBytes = 0;
    std::set<std::pair<const SpriteCache *, std::uint64_t>> _wanted;
};

} // namespace qm

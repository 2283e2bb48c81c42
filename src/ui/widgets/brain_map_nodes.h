#pragma once
// The brain map drawn as scene-graph geometry where the scene graph draws geometry (not the
// software one of the offscreen platform, where the map's painter paints all of it as before).
// Under a software rasteriser every frame shades every layer in full, and a picture costs about
// twice a plain fill for each pixel it covers; repainting and uploading the ring's square for each
// step cost as much again. So:
//
// - BrainRing: the ring's moving parts over the map (`_GP._drawRing` steps 1, 2, 4 and 5): the halo
//   and the ring at the beat's opacity, the eight thin arcs turned by the spin, and the four voice
//   wave arcs. Each step sets two opacities and one rotation and lays out the wave arcs' vertices;
//   the picture below no longer moves with them.
// - BrainBackdrop: the map's background while it holds no node (`_GP.paint` steps 1 and 2, the dot
//   grid, and the ring's inner circle, ticks and brackets): the radial fill and the vignette as
//   rings of coloured vertices, the dots and marks as small shapes. A map with nodes is the
//   painter's one picture (background and graph) as before, under the ring. The window's scanlines
//   (black at alpha 5) are not drawn over this background: on the map's dark fill they change no
//   pixel by more than one colour level.
//
// Strokes are antialiased by their profile across: a tent or a flat top whose edges fade out over
// a pixel, covering the stroke's width.

#include "brain_screen_state.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace qm {

// What both share: the screen state they follow, and whether the scene graph draws them.
class BrainMapNodes : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(qm::BrainScreenState *brain READ brain WRITE setBrain NOTIFY brainChanged)
    // The scene graph draws geometry (and, for the ring, the ring setting is on).
    Q_PROPERTY(bool drawing READ drawing NOTIFY drawingChanged)

public:
    explicit BrainMapNodes(QQuickItem *parent = nullptr);

    BrainScreenState *brain() const { return _state; }
    void setBrain(BrainScreenState *state);
    bool drawing() const { return _drawing; }
    // Updates of the nodes so far (tests).
    int updates() const { return _updates; }

Q_SIGNALS:
    void brainChanged();
    void drawingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChange(const QRectF &now, const QRectF &before) override;
    void refreshDrawing();
    // An update while visible: Qt updates an item that is not visible when it is asked to, and
    // schedules a frame of the window for it. Shown again, the item updates.
    void redraw();
    // Which of the state's changes this item follows.
    virtual void follow(BrainScreenState *state) = 0;
    virtual bool wanted() const { return true; }

    QPointer<BrainScreenState> _state;
    bool _drawing = false;
    bool _laidOut = false;
    int _updates = 0;
};

class BrainRing : public BrainMapNodes {
    Q_OBJECT
    QML_ELEMENT
public:
    using BrainMapNodes::BrainMapNodes;

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void follow(BrainScreenState *state) override;
    bool wanted() const override;
};

class BrainBackdrop : public BrainMapNodes {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit BrainBackdrop(QQuickItem *parent = nullptr);

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void follow(BrainScreenState *state) override;

private:
    // The grid offset and ring setting the dots and marks were laid out for.
    QPoint _grid{-1, -1};
    bool _ring = true;
};

} // namespace qm

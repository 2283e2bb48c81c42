#pragma once
// A long press anywhere on an item and its children, without taking the press from them: the
// children still get every press, move and release (a text keeps its mouse selection, a bubble its
// tap). It watches the presses that reach its children (and takes the ones none of them wants);
// held still for the platform's press-and-hold time, it reports held() and takes the mouse from
// the child, which then sees no click.

#include <QBasicTimer>
#include <QPointF>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace qm {

class HoldArea : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit HoldArea(QQuickItem *parent = nullptr);

signals:
    void held();

protected:
    bool childMouseEventFilter(QQuickItem *item, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;
    void timerEvent(QTimerEvent *event) override;

private:
    void _press(QPointF scenePos);
    void _move(QPointF scenePos);
    void _cancel();

    QBasicTimer _timer;
    QPointF _pressedAt;
    bool _held = false;
};

} // namespace qm

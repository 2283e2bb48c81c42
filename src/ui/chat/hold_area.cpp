/*
 * A left press starts a one-shot wait, whether it lands on a child and passes the filter or
 * reaches this item's own handlers. Moving too far, a release or a lost grab stops the timer; if
 * it runs out first, `_held` is set and held() is emitted. From then on the filter keeps the
 * child's remaining moves and its release.
 */
#include "hold_area.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>

namespace qm {

HoldArea::HoldArea(QQuickItem *parent) : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
    // Without this, childMouseEventFilter() is not called and presses on children go unseen.
    setFiltersChildMouseEvents(true);
}

void HoldArea::_press(QPointF scenePos)
{
    _held = false;
    // Scene coordinates stay comparable whichever child the event was sent to.
    _pressedAt = scenePos;
    _timer.start(QGuiApplication::styleHints()->mousePressAndHoldInterval(), this);
}

void HoldArea::_move(QPointF scenePos)
{
    if (_timer.isActive() && (scenePos - _pressedAt).manhattanLength() > QGuiApplication::styleHints()->startDragDistance())
        _cancel();
}

void HoldArea::_cancel()
{
    // `_held` stays as it is, so losing the grab after a hold does not hand the rest of the press
    // back to the child.
    _timer.stop();
}

bool HoldArea::childMouseEventFilter(QQuickItem *, QEvent *event)
{
    // After a hold the rest of the press is the hold's: the child under it loses the mouse at its
    // next event (its grab ends, so it makes no click) and sees that event no more.
    if (_held && (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonRelease)) {
        grabMouse();
        if (event->type() == QEvent::MouseButtonRelease)
            _held = false;
        return true;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            _press(static_cast<QMouseEvent *>(event)->scenePosition());
        break;
    case QEvent::MouseMove:
        _move(static_cast<QMouseEvent *>(event)->scenePosition());
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::UngrabMouse:
        _cancel();
        break;
    default:
        break;
    }
    return false;
}

void HoldArea::mousePressEvent(QMouseEvent *event)
{
    _press(event->scenePosition());
    // Accepting the press makes this item the grabber, so its moves and release come here.
    event->accept();
}

void HoldArea::mouseMoveEvent(QMouseEvent *event)
{
    _move(event->scenePosition());
}

void HoldArea::mouseReleaseEvent(QMouseEvent *)
{
    _held = false;
    _cancel();
}

void HoldArea::mouseUngrabEvent()
{
    _cancel();
}

void HoldArea::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != _timer.timerId())
        return QQuickItem::timerEvent(event);
    // A QBasicTimer repeats until stopped; stopping it gives one held() per press.
    _timer.stop();
    _held = true;
    emit held();
}

} // namespace qm

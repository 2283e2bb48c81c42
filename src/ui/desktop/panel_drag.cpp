#include "panel_drag.h"

#include "desktop_shell_state.h"

#include <QMouseEvent>

namespace qm {

PanelDrag::PanelDrag(QObject *parent) : QObject(parent) {}

PanelDrag::~PanelDrag()
{
    if (_window)
        _window->removeEventFilter(this);
}

void PanelDrag::setWindow(QQuickWindow *window)
{
    if (window == _window)
        return;
    if (_window)
        _window->removeEventFilter(this);
    _window = window;
    if (_window)
        _window->installEventFilter(this);
    emit windowChanged();
}

QObject *PanelDrag::shell() const
{
    return _shell;
}

void PanelDrag::setShell(QObject *shell)
{
    auto *state = qobject_cast<DesktopShellState *>(shell);
    if (state == _shell)
        return;
    _shell = state;
    emit shellChanged();
}

void PanelDrag::end()
{
    // A copy: the end clears the shell's own.
    const QString id = _shell ? _shell->dragging() : QString();
    if (!id.isEmpty())
        _shell->_dragEnd(id);
}

bool PanelDrag::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != _window)
        return QObject::eventFilter(watched, event);
    // Seen before the window hands the event on: the header that starts a drag on this move has
    // not yet started it, and takes the pointer from here.
    // The header starts a drag from where it was pressed, and making the panel float may take
    // that header away at once: the pointer's way is followed from the press on, so the first
    // stretch of a drag is not lost with it.
    const auto follow = [this](QPointF at) {
        if (!_shell || _shell->dragging().isEmpty())
            return;
        const QPointF by = at - _last;
        _last = at;
        const QString id = _shell->dragging();
        if (!by.isNull())
            _shell->_dragUpdate(id, by.x(), by.y());
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        _last = static_cast<QMouseEvent *>(event)->scenePosition();
        break;
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (_shell && !_shell->dragging().isEmpty() && !(mouse->buttons() & Qt::LeftButton)) {
            // The release went where this window could not see it.
            end();
            break;
        }
        follow(mouse->scenePosition());
        break;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            follow(static_cast<QMouseEvent *>(event)->scenePosition());
            end();
        }
        break;
    case QEvent::FocusOut:
    case QEvent::Hide:
    case QEvent::TouchCancel:
        end();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qm

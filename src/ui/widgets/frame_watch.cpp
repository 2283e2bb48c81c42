#include "frame_watch.h"

namespace qm {

FrameWatch::FrameWatch(QObject *parent) : QObject(parent) {}

void FrameWatch::setWindow(QQuickWindow *window)
{
    if (_window == window)
        return;
    _window = window;
    listen();
    emit windowChanged();
}

void FrameWatch::setEnabled(bool enabled)
{
    if (_enabled == enabled)
        return;
    _enabled = enabled;
    listen();
    emit enabledChanged();
}

void FrameWatch::listen()
{
    disconnect(_connection);
    _connection = {};
    // Queued whatever thread renders: a window drawn on its own thread tells of the frame as one
    // drawn on another does, once the event loop runs again.
    if (_window && _enabled)
        _connection = connect(_window, &QQuickWindow::frameSwapped, this, &FrameWatch::frameShown,
                              Qt::QueuedConnection);
}

void FrameWatch::frameShown()
{
    // A frame told before the watch was switched off or moved to another window is not this one's.
    if (_enabled && _window && sender() == _window)
        emit swapped();
}

} // namespace qm

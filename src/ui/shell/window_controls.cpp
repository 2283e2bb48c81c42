/*
 * Carries out the window bar's actions on whichever window it was given, and does nothing while
 * there is none. The maximised state is never stored but read from the window, whose state signal
 * is passed on.
 */
#include "window_controls.h"

namespace qm {

WindowControls::WindowControls(QObject *parent) : QObject(parent) {}

void WindowControls::setWindow(QWindow *window)
{
    if (_window == window)
        return;
    // Cut first, or the former window would go on reporting its state here.
    disconnect(_stateConnection);
    _window = window;
    if (_window) {
        _stateConnection = connect(_window, &QWindow::windowStateChanged, this,
                                   &WindowControls::windowStateChanged);
    }
    emit windowChanged();
    // The new window may differ in state, so bindings must read it again.
    emit windowStateChanged();
}

bool WindowControls::isMaximised() const
{
    return _window && (_window->windowStates() & Qt::WindowMaximized);
}

void WindowControls::minimise()
{
    if (_window)
        _window->showMinimized();
}

void WindowControls::toggleMaximise()
{
    if (!_window)
        return;
    if (isMaximised())
        _window->showNormal();
    else
        _window->showMaximized();
}

void WindowControls::close()
{
    if (_window)
        _window->close();
}

void WindowControls::startMove()
{
    if (!_window)
        return;
    _window->startSystemMove();
    emit moveStarted();
}

} // namespace qm

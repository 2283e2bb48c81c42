#pragma once
// Each frame a window has shown (`swapped`), told on the window's own thread. QQuickWindow's
// frameSwapped comes from the render thread: a QML Connections on it has the QML engine post a
// notifier object to the window's thread for every frame, even while the Connections is disabled,
// and Qt 6.4 never frees the one that arrives after its window is gone. This object listens only
// while it is enabled, through a queued connection that Qt drops with either end.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace qm {

class FrameWatch : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)

public:
    explicit FrameWatch(QObject *parent = nullptr);

    QQuickWindow *window() const { return _window; }
    void setWindow(QQuickWindow *window);
    bool enabled() const { return _enabled; }
    void setEnabled(bool enabled);

signals:
    void windowChanged();
    void enabledChanged();
    // A frame of the window was shown; never while not enabled.
    void swapped();

private:
    void listen();
    void frameShown();

    QPointer<QQuickWindow> _window;
    bool _enabled = true;
    QMetaObject::Connection _connection;
};

} // namespace qm

#pragma once
// What the window bar's buttons and drag area do. The QML bar only lays out and binds to this.

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

namespace qm {

class WindowControls : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool maximised READ isMaximised NOTIFY windowStateChanged)

public:
    explicit WindowControls(QObject *parent = nullptr);

    QWindow *window() const { return _window; }
    void setWindow(QWindow *window);
    bool isMaximised() const;

    Q_INVOKABLE void minimise();
    // Restores a maximised window, maximises any other.
    Q_INVOKABLE void toggleMaximise();
    // Closes the window; closing the last window ends the application.
    Q_INVOKABLE void close();
    // Hands the pointer to the window manager to move the window.
    Q_INVOKABLE void startMove();

signals:
    void windowChanged();
    void windowStateChanged();
    // A window drag was handed to the window manager.
    void moveStarted();

private:
    QPointer<QWindow> _window;
    QMetaObject::Connection _stateConnection;
};

} // namespace qm

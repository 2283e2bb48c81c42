#pragma once
// The drag of a panel window's header, followed at the window: once a header has started a drag
// (DesktopShellState::_dragStart), every move of the pointer with its button held moves the panel
// and the release ends the drag, whichever item the window hands the pointer to. The first drag of
// a docked panel takes it out of the dock, so the item that began the drag is made anew as a
// floating window under the pointer and the old one goes with the pointer's grab: followed from
// the item, its moves and its release were lost, and the shell kept a drag that never ended (the
// arrangement then never packed again). A window that loses the focus or is hidden ends the drag
// too.

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace qm {

class DesktopShellState;

class PanelDrag : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(QObject *shell READ shell WRITE setShell NOTIFY shellChanged)

public:
    explicit PanelDrag(QObject *parent = nullptr);
    ~PanelDrag() override;

    QQuickWindow *window() const { return qobject_cast<QQuickWindow *>(_window.data()); }
    void setWindow(QQuickWindow *window);
    QObject *shell() const;
    void setShell(QObject *shell);

signals:
    void windowChanged();
    void shellChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void end();

    // Kept as the QWindow its events come from: the window's own destructor still hides it (a
    // Hide here) after its Qt Quick part is gone, when it is no QQuickWindow any more.
    QPointer<QWindow> _window;
    QPointer<DesktopShellState> _shell;
    // Where the pointer was at its last press or move, in the window.
    QPointF _last;
};

} // namespace qm

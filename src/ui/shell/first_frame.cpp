#include "shell/first_frame.h"

#include "base/start_hold.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QTimer>

namespace qm {

void releaseOnFirstFrame(QQuickWindow &window, std::chrono::milliseconds fallback)
{
    if (!startWorkHeld())
        return;
    // frameSwapped comes from the render thread, queued here; more frames may be queued before the
    // first one runs, and the fallback may come first: the first of them releases, the rest find
    // nothing held.
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [] { releaseStartWork(); },
                     Qt::SingleShotConnection);
    QTimer::singleShot(fallback, QCoreApplication::instance(), [] { releaseStartWork(); });
}

} // namespace qm

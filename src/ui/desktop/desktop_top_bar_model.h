#pragma once
// What the desktop top bar shows: the phone bars' chain figures and connection flag, and beside
// them the local clock ("hh:mm:ss") and the age of the latest block. While `running` a 1 s timer
// re-reads everything (the bar does not listen to the feed itself; the figures follow it within a
// second); it stops when the bar is hidden or its window minimised.

#include "shell_bars_model.h"

#include <QTimer>

namespace qm {

class DesktopTopBarModel : public ShellBarsModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(QString clockText READ clockText NOTIFY changed)
    Q_PROPERTY(QString lastBlockText READ lastBlockText NOTIFY changed)

public:
    explicit DesktopTopBarModel(QObject *parent = nullptr);

    bool running() const { return _tick.isActive(); }
    void setRunning(bool running);
    QString clockText() const;
    QString lastBlockText() const;

Q_SIGNALS:
    void runningChanged();

private:
    QTimer _tick;
};

} // namespace qm

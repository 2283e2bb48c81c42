#pragma once
// What the desktop top bar shows: the phone bars' chain figures and connection flag, and beside
// them the local clock ("hh:mm:ss") and the age of the latest block. While `running` everything is
// re-read once a second and whenever the clock's second turns (the bar does not listen to the feed
// itself; the figures follow it within a second), on a step of the stepped animations' clock
// (SteppedClock): the new text is drawn on the frame the map and the HUD's animations draw anyway,
// not on one more frame of its own. It stops when the bar is hidden or its window minimised.

#include "shell_bars_model.h"


namespace qm {

class DesktopTopBarModel : public ShellBarsModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(QString clockText READ clockText NOTIFY changed)
    Q_PROPERTY(QString lastBlockText READ lastBlockText NOTIFY changed)

public:
    explicit DesktopTopBarModel(QObject *parent = nullptr);
    ~DesktopTopBarModel() override;

    bool running() const { return _running; }
    void setRunning(bool running);
    QString clockText() const;
    QString lastBlockText() const;

Q_SIGNALS:
    void runningChanged();

private:
    void step(qint64 nowMs);

    bool _running = false;
    // The step's time and the clock's second when everything was last re-read.
    qint64 _readAt = 0;
    qint64 _readSecond = 0;
};

} // namespace qm

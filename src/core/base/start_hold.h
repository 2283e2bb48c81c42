#pragma once
// Work that a start's first screen does not need (the root notifier's connect, the chain feed's
// polls: their first request sets up TLS) waits until the window has shown that screen. Start-up
// holds it while it builds and shows the window, and lets it go on the window's first frame
// (shell/first_frame.h). Without a start that holds (tests, a second engine), it runs at once.

#include <QObject>

#include <functional>

namespace qm {

// From now on, work given to afterStartShown waits for releaseStartWork.
void holdStartWork();

// Runs `work` at once when nothing holds, otherwise on the release (as long as `context` lives).
void afterStartShown(QObject *context, std::function<void()> work);

// Runs what waits, in the order it came; later work runs at once. Nothing held: nothing happens.
void releaseStartWork();

// Whether start-up holds work now.
bool startWorkHeld();

} // namespace qm

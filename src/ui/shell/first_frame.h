#pragma once
// Start-up's work that the first frame does not need (base/start_hold.h) goes on the window's
// first frame, or after a fallback time for a window that never shows one (minimised, never
// exposed).

#include <chrono>

class QQuickWindow;

namespace qm {

// Releases the held start work on the window's first frame, or after `fallback` when none comes
// first. Nothing held: nothing happens.
void releaseOnFirstFrame(QQuickWindow &window, std::chrono::milliseconds fallback);

} // namespace qm

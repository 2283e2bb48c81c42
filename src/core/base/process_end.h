#pragma once
// Work that belongs to the whole process rather than to a screen (the chain feed's polls, the
// shared HTTP clients' requests) must end before the application object does. Left running, its
// coroutines wait on replies that are deleted under them with their network manager: never
// resumed, never freed.

#include <chrono>
#include <functional>

namespace qm {

// Registers one piece of such work: `stop` asks it to end (stop its timers, abort its replies),
// `running` tells whether it still has something in flight. Both run on the main thread.
void onProcessEnd(std::function<void()> stop, std::function<bool()> running);

// Stops all registered work and runs the event loop until none of it is running, or `limit`
// passes. Call it once the event loop has ended and before the application object goes.
// Returns whether all of it ended.
bool endProcessWork(std::chrono::milliseconds limit = std::chrono::seconds(5));

} // namespace qm

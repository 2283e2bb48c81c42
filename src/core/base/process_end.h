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

// Work that is finished before the process ends, not stopped: a step holds one while it runs (a
// vault being sealed and written; dropped at the end, the user's new wallet or imported key was
// lost). Such a step is bounded by its own work: scrypt, then the store's write, which gives up
// on a held file after 10 s.
class AfTeMaken {
public:
    AfTeMaken();
    ~AfTeMaken();
    AfTeMaken(const AfTeMaken &) = delete;
    AfTeMaken &operator=(const AfTeMaken &) = delete;
    // How many are held.
    static int lopend();
};

// Stops all registered work and runs the event loop until none of it is running, or `limit`
// passes, and in any case until no AfTeMaken is held (a minute past `limit` at most). Call it once the event loop has ended and
// before the application object goes. Returns whether all of it ended.
bool endProcessWork(std::chrono::milliseconds limit = std::chrono::seconds(5));

// True while endProcessWork runs: what the end cuts short is not begun again another way.
bool processEnding();

} // namespace qm

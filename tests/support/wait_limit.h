#pragma once
// A wait's limit guards against a hang, never against slowness: whatever limit a test names, it
// waits at least this long, enough for a sanitizer build on a machine busy with other work. How
// fast something happens is measured in bench/, never in a test. Every wait of tests/support
// (wait.h, await.h) floors its limit here.

#include <chrono>

namespace qm::test {

inline constexpr int kLeastWait = 60000;
constexpr int waitLimit(int ms)
{
    return ms > kLeastWait ? ms : kLeastWait;
}
inline std::chrono::milliseconds waitLimit(std::chrono::milliseconds limit)
{
    return std::chrono::milliseconds(limit.count() > kLeastWait ? limit.count() : kLeastWait);
}

} // namespace qm::test

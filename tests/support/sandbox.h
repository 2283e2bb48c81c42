#pragma once
// Keeps a test program away from the user's own data and from other test programs: the settings,
// the data and config locations, the temporary folder and the application folder all point into
// one temporary folder that lives as long as the program. The test mains call it before the Qt
// application is made. The folder's path is in the environment variable QM_TEST_SANDBOX.

#include <QString>

namespace qm::test {

// Idempotent; returns the sandbox folder.
QString isolateUserData();

// Ends a test program once its tests and its process-wide work have ended: the sandbox folder is
// removed (and the leak check run, under the sanitizers), then the process ends without its
// exit-time teardown. Qt's network threads (the host lookups' pool) can still be in their own
// thread-exit cleanup while the exit handlers free what they share, which aborted a program whose
// tests had all passed now and then ("double free or corruption").
[[noreturn]] void endTestProgram(int code);

} // namespace qm::test

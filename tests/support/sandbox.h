#pragma once
// Keeps a test program away from the user's own data and from other test programs: the settings,
// the data and config locations, the temporary folder and the application folder all point into
// one temporary folder that lives as long as the program. The test mains call it before the Qt
// application is made. The folder's path is in the environment variable QM_TEST_SANDBOX.

#include <QString>

namespace qm::test {

// Idempotent; returns the sandbox folder.
QString isolateUserData();

} // namespace qm::test

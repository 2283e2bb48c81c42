#include <QGuiApplication>
#include <QtWebEngineQuick>
#include <gtest/gtest.h>

#include "base/process_end.h"
#include "sandbox.h"

int main(int argc, char **argv)
{
    // The sanitizer run preloads libraries for this program alone (tests/sanitizers/run.py): the
    // programs the tests start (node, zbarimg, anvil, Qt WebEngine's helpers) must not load them.
    if (qEnvironmentVariableIsSet("QM_PRELOAD_HERE_ONLY")) {
        qunsetenv("LD_PRELOAD");
        qunsetenv("QM_PRELOAD_HERE_ONLY");
    }
    ::testing::InitGoogleTest(&argc, argv);
    qm::test::isolateUserData();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    const int failed = RUN_ALL_TESTS();
    qm::endProcessWork();
    qm::test::endTestProgram(failed);
}

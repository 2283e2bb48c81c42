#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QtWebEngineQuick>
#include <gtest/gtest.h>

#include <cstdio>

#include "base/process_end.h"
#include "sandbox.h"

namespace {

// Qt WebEngine starts Chromium's browser threads ("Chrome_IOThread", ...) with the first web view
// and keeps them to the end of the process.
bool chromiumRuns()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("Chrome_"))
            return true;
    }
    return false;
}

// The sanitizer run checks sized deletes only in a process where Chromium never runs (its own
// deletes break that rule), so it runs the tests that show a web view apart from the others
// (tests/sanitizers/web_engine_tests.txt). Asked to (QM_SAY_WEB_ENGINE), this names the first test
// after which Chromium runs, so that a test outside that list is named instead of slipping by.
class WebEngineWatch : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo &test) override
    {
        if (_said || !chromiumRuns())
            return;
        _said = true;
        std::printf("web engine: %s.%s started Qt WebEngine\n", test.test_suite_name(), test.name());
        std::fflush(stdout);
    }
    bool _said = false;
};

} // namespace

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
    if (qEnvironmentVariableIsSet("QM_SAY_WEB_ENGINE"))
        ::testing::UnitTest::GetInstance()->listeners().Append(new WebEngineWatch);
    const int failed = RUN_ALL_TESTS();
    qm::endProcessWork();
    qm::test::endTestProgram(failed);
}

#include "sandbox.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define QM_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define QM_LEAK_CHECK 1
#endif
#endif
#ifdef QM_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace qm::test {

namespace {
QTemporaryDir *folder = nullptr;
} // namespace

QString isolateUserData()
{
    static const bool made = [] {
        auto *dir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/quenmark-test-XXXXXX"));
        const QString root = dir->path();
        for (const char *sub : {"config", "data", "cache", "state", "app", "tmp"})
            QDir(root).mkpath(QString::fromLatin1(sub));
        qputenv("QM_TEST_SANDBOX", root.toUtf8());
        qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toUtf8());
        qputenv("XDG_STATE_HOME", (root + QStringLiteral("/state")).toUtf8());
        qputenv("QM_APP_FOLDER", (root + QStringLiteral("/app")).toUtf8());
        // Temporary files too: programs run side by side, and a name made from a test's fixed
        // clock is the same in each of them.
        qputenv("TMPDIR", (root + QStringLiteral("/tmp")).toUtf8());
        // Never the user's own session bus, and so never the user's keyring: a test that needs a
        // keyring starts a bus of its own.
        qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + root + QStringLiteral("/no-session-bus")).toUtf8());
        for (auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
            QSettings::setPath(format, QSettings::UserScope, root + QStringLiteral("/config"));
            QSettings::setPath(format, QSettings::SystemScope, root + QStringLiteral("/config-system"));
        }
        // The programs the tests start (the application, the demo's network) write their reports
        // where the sanitizer runner reads them after the pass, which judges their leaks as it
        // judges this program's (this program read its own options at its start).
        if (qEnvironmentVariableIsSet("QM_CHILD_LSAN_OPTIONS")) {
            qputenv("LSAN_OPTIONS", qgetenv("QM_CHILD_LSAN_OPTIONS"));
            qunsetenv("QM_CHILD_LSAN_OPTIONS");
        }
        folder = dir;
        // Removed with its contents when the program ends.
        std::atexit([] {
            delete folder;
            folder = nullptr;
        });
        return true;
    }();
    (void)made;
    return folder ? folder->path() : QString();
}

void endTestProgram(int code)
{
    delete folder;
    folder = nullptr;
#ifdef QM_LEAK_CHECK
    // Under the sanitizer run (tests/sanitizers/run.py) the runner reads the leaks in the report
    // and tells ours from a library's own, which a suppression cannot (it matches any frame, so
    // it hides a leak of ours that a library called us into): the exit code stays the tests'.
    if (qEnvironmentVariableIsSet("QM_LEAKS_READ_BY_RUNNER"))
        __lsan_do_recoverable_leak_check();
    else
        __lsan_do_leak_check();
#endif
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace qm::test

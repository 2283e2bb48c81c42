/*
 * Checks which source decides the application folder's path: an AppFolder::Override in scope comes
 * first, then QM_APP_FOLDER when it is set and not empty, then the default. The tests change
 * either one only through a scope object, whose destructor puts the earlier state back for the
 * tests that follow.
 */
#include "platform/app_folder.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qm {
namespace {

// Sets or clears an environment variable for one scope.
class EnvScope {
public:
    EnvScope(const char *name, const QByteArray &value) : _name(name), _had(qEnvironmentVariableIsSet(name))
    {
        _old = qgetenv(name);
        qputenv(name, value);
    }
    ~EnvScope()
    {
        if (_had)
            qputenv(_name, _old);
        else
            qunsetenv(_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the scope; the tests pass string
    // literals.
    const char *_name;
    // qgetenv gives an empty array for an unset variable as well as for an empty one, so this flag
    // decides between putting a value back and removing the variable.
    bool _had;
    QByteArray _old;
};

TEST(AppFolder, DefaultIsOrvaneSystem)
{
#ifdef Q_OS_WIN
    EXPECT_EQ(AppFolder::defaultPath(), QStringLiteral("C:/ORVANE_SYSTEM"));
#else
    EXPECT_EQ(AppFolder::defaultPath(),
              QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/ORVANE_SYSTEM"));
#endif
}

TEST(AppFolder, EnvironmentMovesItAndEmptyMeansDefault)
{
    {
        EnvScope env("QM_APP_FOLDER", "/srv/quenmark/ORVANE_SYSTEM/");
        EXPECT_EQ(AppFolder::path(), QStringLiteral("/srv/quenmark/ORVANE_SYSTEM"));
        EXPECT_EQ(AppFolder::hudLayoutFile(), QStringLiteral("/srv/quenmark/ORVANE_SYSTEM/hud_layout.json"));
    }
    {
        EnvScope env("QM_APP_FOLDER", "");
        EXPECT_EQ(AppFolder::path(), AppFolder::defaultPath());
    }
}

TEST(AppFolder, OverrideWinsAndIsScoped)
{
    QTemporaryDir outer;
    QTemporaryDir inner;
    EnvScope env("QM_APP_FOLDER", "/from/environment");
    {
        AppFolder::Override use(outer.path());
        EXPECT_EQ(AppFolder::path(), outer.path());
        {
            AppFolder::Override nested(inner.path());
            EXPECT_EQ(AppFolder::path(), inner.path());
        }
        EXPECT_EQ(AppFolder::path(), outer.path());
    }
    // env was declared before the overrides, so the variable is still set once both have ended.
    EXPECT_EQ(AppFolder::path(), QStringLiteral("/from/environment"));
}

TEST(AppFolder, FilesOfTheSystem)
{
    AppFolder::Override use(QStringLiteral("/tmp/orvane"));
    const struct {
        QString got;
        const char *want;
    } table[] = {
        {AppFolder::hudLayoutFile(), "/tmp/orvane/hud_layout.json"},
        {AppFolder::nodeKeyFile(), "/tmp/orvane/apps/Quenmark/keys/network.key"},
        {AppFolder::file(QStringLiteral("apps/Quenmark/keys/network.key")), "/tmp/orvane/apps/Quenmark/keys/network.key"},
    };
    for (const auto &row : table)
        EXPECT_EQ(row.got, QString::fromUtf8(row.want));
}

// The test programs never reach the user's real application folder.
TEST(AppFolder, TestsUseTheSandbox)
{
    const QString sandbox = qEnvironmentVariable("QM_TEST_SANDBOX");
    // With an empty sandbox the prefix below would be just "/", which every absolute Unix path
    // starts with, so the test must stop here.
    ASSERT_FALSE(sandbox.isEmpty());
    EXPECT_TRUE(AppFolder::path().startsWith(sandbox + u'/'));
}

} // namespace
} // namespace qm

// One program per settings folder: a second start on the same settings file is not the first, one
// on another file is, and a folder where no lock can be made stops nobody. (The real program's
// second start, which brings the first window forward, is tested by running it: OneWindowPerSettings.)
#include "platform/one_instance.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(OneInstance, OnePerSettingsFile)
{
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/QuenMark/QuenMark.ini");
    OneInstance first(file);
    EXPECT_TRUE(first.first());
    OneInstance second(file);
    EXPECT_FALSE(second.first());
    EXPECT_EQ(second.firstProcess(), QCoreApplication::applicationPid());
    EXPECT_TRUE(OneInstance(folder.path() + QStringLiteral("/other/QuenMark.ini")).first());
    // Where no lock can be made (a file stands where the folder should be), the program goes on.
    QFile blocking(folder.path() + QStringLiteral("/blocked"));
    ASSERT_TRUE(blocking.open(QIODevice::WriteOnly));
    blocking.close();
    EXPECT_TRUE(OneInstance(folder.path() + QStringLiteral("/blocked/QuenMark.ini")).first());
}

} // namespace
} // namespace qm

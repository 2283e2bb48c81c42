#pragma once
// Runs the current test once more, alone, in a child process of this program when the program runs
// other tests too: for a test that leaves its process in a state no later test may meet (Qt's
// count of nested QML creations after an exception, the session bus a keyring client reached).
// True when it ran there; the child's result is then this test's.

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

namespace qm::test {

inline bool ranInItsOwnProcess()
{
    const ::testing::UnitTest &unit = *::testing::UnitTest::GetInstance();
    if (unit.test_to_run_count() == 1)
        return false;
    const ::testing::TestInfo &test = *unit.current_test_info();
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromLatin1(test.test_suite_name()),
                                                            QString::fromLatin1(test.name()))});
    const bool finished = child.waitForFinished(300000);
    const QByteArray output = child.readAll();
    EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
        << "in its own process:\n" << output.toStdString();
    return true;
}

} // namespace qm::test

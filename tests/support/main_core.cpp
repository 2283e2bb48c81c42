/*
 * Runs the GoogleTest tests under a QCoreApplication, with the user data isolated before that
 * object exists.
 */
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "base/process_end.h"
#include "sandbox.h"

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qm::test::isolateUserData();
    QCoreApplication app(argc, argv);
    const int failed = RUN_ALL_TESTS();
    qm::endProcessWork();
    qm::test::endTestProgram(failed);
}

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "sandbox.h"

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qm::test::isolateUserData();
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

#include <QGuiApplication>
#include <QtWebEngineQuick>
#include <gtest/gtest.h>

#include "base/process_end.h"
#include "sandbox.h"

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qm::test::isolateUserData();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    const int failed = RUN_ALL_TESTS();
    qm::endProcessWork();
    return failed;
}

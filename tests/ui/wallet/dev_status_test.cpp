// The developer gate as QML reads it: status, the developer test and the name follow the gate,
// and every change of the name is reported.

#include "dev_status.h"

#include "app/dev_gate.h"
#include "services/api_service.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(DevStatusForQml, FollowsTheGate)
{
    DevGate::_reset();
    DevStatus status;
    QSignalSpy changed(&status, &DevStatus::changed);
    EXPECT_EQ(status.stand(), QStringLiteral("DevStand.onbekend"));
    EXPECT_FALSE(status.magHetBreinZien());

    DevGate::_stand = DevStand::dev;
    ApiService::zetDevNaam(QStringLiteral("ada"));
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(status.stand(), QStringLiteral("DevStand.dev"));
    EXPECT_TRUE(status.magHetBreinZien());
    EXPECT_EQ(status.naam(), QStringLiteral("ada"));

    const int before = int(changed.count());
    vergeet();
    EXPECT_GT(changed.count(), before);
    EXPECT_EQ(status.stand(), QStringLiteral("DevStand.onbekend"));
    EXPECT_FALSE(status.magHetBreinZien());
    EXPECT_EQ(status.naam(), QString());
    DevGate::_reset();
}

} // namespace
} // namespace qm

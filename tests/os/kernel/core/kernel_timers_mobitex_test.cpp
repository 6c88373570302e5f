#include "kernel_fixture.h"

namespace {

using MobitexTimers = KernelFixture;

TEST_F(MobitexTimers, TwentyFourSlotsAndTheirSleepSlots) {
    EXPECT_EQ(kKernelTimerSlots, 24);
    OsStartKernelTimer(24, 1, 10);  // out of range here
    OsStartKernelTimer(23, 1, 10);
    EXPECT_EQ(g_ktimers.slot[23].armed, 1u);
    // A sleeping level uses slot 15 + level.
    Start(3, [] { OsKernelSleep(40); for (;;) { KernelMessage m; OsReceiveKernelMessage(&m); } });
    EXPECT_EQ(g_ktimers.slot[18].armed, 1u);
    EXPECT_EQ(g_ktimers.slot[18].code, KM_SLEEP_WAKE);
    EXPECT_EQ(g_ktimers.slot[18].expiry, 40u);
}

}  // namespace

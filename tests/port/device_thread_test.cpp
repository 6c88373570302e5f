#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "port/device_thread.h"

namespace {
constexpr int kLevel = 1;
constexpr uint16_t kCode = 1020;
std::atomic<bool> g_posted{false};

// The device's first act is what a host thread may do as soon as the device
// runs (the peer of a port opened at boot answering at once): post to it.
void PostAtOnce() {
    SimPostDeviceEventCode(kLevel, kCode);
    g_posted.store(true);
    for (;;) pause();
}
}  // namespace

TEST(DeviceThread, APostMadeAsSoonAsTheDeviceRunsReachesItsInbox) {
    InboxClear(g_device.inbox);
    ASSERT_EQ(SimStartDeviceThread(PostAtOnce), 1);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!g_posted.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(g_posted.load());
    ThreadMessage m;
    ASSERT_TRUE(InboxTryTake(g_device.inbox, &m)) << "the post was dropped";
    EXPECT_EQ(m.message, uint32_t(kThreadMsgEventCode));
    EXPECT_EQ(m.wparam, uintptr_t(kLevel));
    EXPECT_EQ(m.lparam, kCode);
}

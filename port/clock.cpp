/*
 * Sends the host's time, sleeps and timed waits through one atomic pointer to a table of three
 * functions. The pointer starts at the real monotonic clock, and installing the fake one swaps all
 * three together. Fake time is a single shared counter, which sleeps and waits move forward
 * without blocking.
 */
#include "port/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace {

uint64_t RealNow() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

void RealSleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// True means only a wake before the timeout, possibly a spurious one, so the caller has to test
// its condition again.
bool RealWait(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadline) {
    uint64_t now = RealNow();
    if (deadline <= now) return false;
    return cv.wait_for(lock, std::chrono::milliseconds(deadline - now)) == std::cv_status::no_timeout;
}

const HostClockOps kRealClock = {RealNow, RealSleep, RealWait};
std::atomic<const HostClockOps*> g_clock{&kRealClock};

std::atomic<uint64_t> g_fake_now{0};
uint64_t FakeNow() { return g_fake_now.load(); }
void FakeSleep(uint32_t ms) { g_fake_now.fetch_add(ms); }
bool FakeWait(std::condition_variable&, std::unique_lock<std::mutex>&, uint64_t deadline) {
    uint64_t now = g_fake_now.load();
    // Moves time forward only: from 100 with deadline 250 it ends at 250, but if another thread
    // has set 300 meanwhile, the failed exchange reloads now and the loop stops.
    while (now < deadline && !g_fake_now.compare_exchange_weak(now, deadline)) {}
    return false;
}
const HostClockOps kFakeClock = {FakeNow, FakeSleep, FakeWait};

}  // namespace

uint64_t HostNowMs() { return g_clock.load()->now_ms(); }
void HostSleepMs(uint32_t ms) { g_clock.load()->sleep_ms(ms); }
bool HostWaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadline_ms) {
    return g_clock.load()->wait_until(cv, lock, deadline_ms);
}
void HostSetClock(const HostClockOps* ops) { g_clock.store(ops ? ops : &kRealClock); }

void FakeClockInstall(uint64_t start_ms) {
    g_fake_now.store(start_ms);
    HostSetClock(&kFakeClock);
}
void FakeClockSet(uint64_t ms) { g_fake_now.store(ms); }
void FakeClockAdvance(uint64_t ms) { g_fake_now.fetch_add(ms); }

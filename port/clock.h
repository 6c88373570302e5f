// The host clock: 64-bit milliseconds of CLOCK_MONOTONIC, replaceable by a
// fake in tests. Waits that have a deadline go through the clock so that a
// fake clock can jump to the deadline instead of sleeping.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

struct HostClockOps {
    uint64_t (*now_ms)();
    void (*sleep_ms)(uint32_t ms);
    // Waits on cv until woken or until deadline_ms; returns false on timeout.
    bool (*wait_until)(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadline_ms);
};

uint64_t HostNowMs();
void HostSleepMs(uint32_t ms);
bool HostWaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadline_ms);

// Installs ops (nullptr restores the real clock).
void HostSetClock(const HostClockOps* ops);

// A fake clock for tests: time moves only when set or advanced, or when a
// wait reaches its deadline.
void FakeClockInstall(uint64_t start_ms);
void FakeClockSet(uint64_t ms);
void FakeClockAdvance(uint64_t ms);

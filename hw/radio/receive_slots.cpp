/*
 * Hands out a fixed ring of frame buffers in strict turn. RadioSlotClaim marks the slot at the
 * index busy and moves the index on; RadioSlotRelease clears the flag, bumps that slot's release
 * count and wakes waiters. A waiter reads the count first and passes it to RadioSlotWaitRelease,
 * so a release in between ends the wait at once. Claims and releases take different mutexes and
 * meet in the atomic busy flag.
 */
#include "hw/radio_slots.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {
struct alignas(64) SlotSync {
    std::atomic<uint32_t> busy{0};
    std::atomic<uint32_t> releases{0};
};

struct ReceiveSlotsState {
    uint8_t frame[kRadioReceiveSlots][kRadioSlotFrameBytes];
    SlotSync sync[kRadioReceiveSlots];
    int index = 0;  // under lock
    std::mutex lock;
    std::mutex release_mutex;
    std::condition_variable released;
};

ReceiveSlotsState g_slots;

bool Valid(int slot) { return slot >= 0 && slot < kRadioReceiveSlots; }
}  // namespace

uint8_t* RadioSlotFrame(int slot) { return Valid(slot) ? g_slots.frame[slot] : nullptr; }

void RadioSlotsReset() {
    std::lock_guard<std::mutex> guard(g_slots.lock);
    for (SlotSync& s : g_slots.sync) s.busy.store(0);
    g_slots.index = 0;
}

bool RadioSlotBusy(int slot) { return Valid(slot) && g_slots.sync[slot].busy.load(std::memory_order_acquire) != 0; }

int RadioSlotCurrentIndex() {
    std::lock_guard<std::mutex> guard(g_slots.lock);
    return g_slots.index;
}

int RadioSlotClaim() {
    std::lock_guard<std::mutex> guard(g_slots.lock);
    int slot = g_slots.index;
    // Only the slot whose turn it is counts: while it is busy the claim fails even if others are
    // free, which keeps the ring order.
    if (g_slots.sync[slot].busy.load(std::memory_order_acquire)) return -1;
    g_slots.sync[slot].busy.store(1, std::memory_order_relaxed);
    g_slots.index = (slot + 1) % kRadioReceiveSlots;
    return slot;
}

void RadioSlotRelease(int slot) {
    if (!Valid(slot)) return;
    {
        // Counting under the waiters' mutex keeps a release from falling between a waiter's check
        // and its sleep, where the notify would be lost.
        std::lock_guard<std::mutex> guard(g_slots.release_mutex);
        g_slots.sync[slot].busy.store(0, std::memory_order_release);
        g_slots.sync[slot].releases.fetch_add(1, std::memory_order_release);
    }
    g_slots.released.notify_all();
}

uint32_t RadioSlotReleaseCount(int slot) {
    return Valid(slot) ? g_slots.sync[slot].releases.load(std::memory_order_acquire) : 0;
}

bool RadioSlotWaitRelease(int slot, uint32_t seen, int timeout_ms) {
    if (!Valid(slot)) return false;
    std::unique_lock<std::mutex> guard(g_slots.release_mutex);
    return g_slots.released.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                                     [&] { return g_slots.sync[slot].releases.load() != seen; });
}

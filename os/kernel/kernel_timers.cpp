// Kernel timers and the tick: a fixed table of one-shot slots; each armed
// slot posts its event code to its owner level when the tick counter
// reaches its expiry. The slot due first is cached.
#include "os/kernel/kernel.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_KERNEL_TIMERS;
// The furthest ahead that the cached expiry may lie; with no slot due sooner, the tick still
// recomputes at this distance.
constexpr int32_t kCheckpointTicks = 100000;

bool ValidSlot(int id) { return id >= 0 && id < kKernelTimerSlots; }

// The signed difference keeps the order right when the counter wraps: at 0xFFFFFFF0 an expiry of
// 0x10 is 32 ticks away. Overdue slots come out negative and win. A slot 250000 ticks away is
// passed over at first: checkpoints at 100000 and 200000 recompute, and the second one caches it.
void RecomputeNearest() {
    KernelTimerState& t = g_ktimers;
    int32_t best = kCheckpointTicks;
    t.nearest_slot = -1;
    for (int id = 0; id < kKernelTimerSlots; ++id) {
        if (!t.slot[id].armed) continue;
        int32_t d = int32_t(t.slot[id].expiry - g_tick_counter);
        if (d < best) {
            best = d;
            t.nearest_slot = id;
        }
    }
    t.nearest_expiry = g_tick_counter + uint32_t(best);
}
}  // namespace

KernelTimerState g_ktimers;
uint32_t g_tick_counter = 0;

void OsKernelTimerInit() {
    for (auto& s : g_ktimers.slot) s = KernelTimerSlot{0, 0, -1, 0};
    g_ktimers.nearest_slot = -1;
    g_ktimers.nearest_expiry = g_tick_counter + kCheckpointTicks;
    g_ktimers.step_counter = 0;
    for (auto& e : g_ktimers.tick_log) e = 0;
}

void OsStartKernelTimer(int id, uint16_t code, uint32_t expiry) {
    if (!ValidSlot(id)) {
        TRACE2(id, code);
        return;
    }
    KernelTimerSlot& s = g_ktimers.slot[id];
    int me = g_kernel.current_level;
    if (s.owner != -1 && s.owner != me) TRACE3(id, s.owner, me);
    InterruptMask mask;
    if (!s.armed) {
        // Its previous event may still wait in this level's queue.
        OsPurgeKernelEvent(s.code);
    }
    s.armed = 1;
    s.expiry = expiry;
    s.owner = me;
    s.code = code;
    // A later expiry needs the full scan, because this slot may itself have been the cached one.
    if (int32_t(expiry - g_ktimers.nearest_expiry) < 0) {
        g_ktimers.nearest_slot = id;
        g_ktimers.nearest_expiry = expiry;
    } else {
        RecomputeNearest();
    }
}

// Counts from the slot's previous expiry, not from now, so late handling adds no drift: expiry
// 1000 and period 100 give 1100 even when called at 1007.
void OsRestartKernelTimer(int id, uint16_t code, uint32_t period) {
    if (!ValidSlot(id)) {
        TRACE2(id, code);
        return;
    }
    OsStartKernelTimer(id, code, g_ktimers.slot[id].expiry + period);
}

void OsCancelKernelTimer(int id) {
    if (!ValidSlot(id)) {
        TRACE1(id);
        return;
    }
    KernelTimerSlot& s = g_ktimers.slot[id];
    InterruptMask mask;
    int me = g_kernel.current_level;
    if (s.owner != -1 && s.owner != me) TRACE3(id, s.owner, me);
    // Read before the owner is overwritten; a slot that was never started has posted no event to
    // purge.
    bool never_used = s.owner == -1;
    s.owner = me;
    if (s.armed) {
        s.armed = 0;
        if (g_ktimers.nearest_slot == id) RecomputeNearest();
        return;
    }
    // An unarmed slot may already have fired, so its event is taken out of the calling level's
    // queue.
    if (!never_used) OsPurgeKernelEvent(s.code);
}

// Negative once the expiry has passed. An invalid id gives 0, the same as a timer due now, and
// armed is not consulted.
int32_t OsKernelTimerRemaining(int id) {
    if (!ValidSlot(id)) return 0;
    return int32_t(g_ktimers.slot[id].expiry - g_tick_counter);
}

void OsKernelTick(uint32_t ticks) {
    KernelTimerState& t = g_ktimers;
    ++t.step_counter;
    t.tick_log[t.step_counter & 15] = ticks;
    g_tick_counter += ticks;
    // One step may pass several expiries; they are posted earliest first, and the lower id goes
    // first on a tie.
    while (int32_t(g_tick_counter - t.nearest_expiry) >= 0) {
        if (t.nearest_slot != -1) {
            KernelTimerSlot& s = t.slot[t.nearest_slot];
            // Disarmed before the post, since the post may switch at once to a level that starts
            // this slot again.
            s.armed = 0;
            OsPostKernelEvent(s.owner, s.code);
        }
        RecomputeNearest();
    }
}

void OsKernelTimerDump() {
    TRACE2(g_tick_counter, uint32_t(g_ktimers.nearest_slot));
    for (int id = 0; id < kKernelTimerSlots; ++id) {
        const KernelTimerSlot& s = g_ktimers.slot[id];
        if (s.owner == -1) TRACE2(id, s.armed);
        else TRACE5(id, s.armed, s.expiry, uint32_t(s.owner), s.code);
    }
}

uint32_t OroGetTicks() { return g_tick_counter; }

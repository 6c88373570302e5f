/*
 * Keeps timers in a fixed pool threaded on a free list and an active list sorted by expiry. The
 * kernel timer is set for the active head only, so code that changes the head must call
 * ArmForHead. An expired timer leaves the list and either wakes a sleeping task or posts a
 * message; a periodic one is set again when that message is taken, so a slow task does not pile up
 * messages.
 */
#include "os/kernel/app_timers.h"

#include "os/kernel/app_messages.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_APP_TIMERS;

AppTimer g_timers[kAppTimers];
AppTimer* g_free = nullptr;
AppTimer* g_active = nullptr;

// Kernel timer 8 follows the head of the active list. It belongs to level 5.
void ArmForHead() {
    int saved = g_kernel.current_level;
    g_kernel.current_level = 5;
    if (g_active) OsStartKernelTimer(kAppTimerKernelSlot, 8, g_active->expiry);
    else OsCancelKernelTimer(kAppTimerKernelSlot);
    g_kernel.current_level = saved;
}

// The timer must already be off the active list, since its link is overwritten here.
void Release(AppTimer* t) {
    t->next = g_free;
    g_free = t;
}

// Unlinks the first active timer that matches; true when the head changed.
AppTimer* Unlink(int task, int id, bool* head_changed) {
    AppTimer* prev = nullptr;
    for (AppTimer* t = g_active; t; prev = t, t = t->next) {
        if (t->task != task || t->id != id) continue;
        // The flag is written only on a match, so callers set it to false beforehand. The unlinked
        // timer is on neither list until the caller releases it.
        if (prev) prev->next = t->next;
        else g_active = t->next;
        *head_changed = prev == nullptr;
        return t;
    }
    return nullptr;
}
}  // namespace

void OsAppTimerInit() {
    g_active = nullptr;
    g_free = nullptr;
    // Filled from the last entry down, so entry 0 is handed out first.
    for (int i = kAppTimers - 1; i >= 0; --i) {
        g_timers[i] = AppTimer{};
        Release(&g_timers[i]);
    }
}

intptr_t OsSetAppTimer(int task, int id, int32_t period, uint32_t type) {
    if (type == TIMER_PERIODIC && period <= 0) {
        TRACE2(id, uint32_t(period));
        return 0;
    }
    // Leaves one timer per task and id, and frees the old entry so that replacing works even with
    // the pool full. It also drops a message still waiting from the earlier setting.
    OsKillAppTimer(task, id);
    AppTimer* t = g_free;
    if (!t) {
        TRACE2(task, id);
        return 0;
    }
    g_free = t->next;
    t->task = task;
    t->id = id;
    t->period = period;
    t->type = uint16_t(type);
    // At tick 1000 a period of 50 expires at 1050, while an absolute timer takes 50 itself as the
    // expiry.
    t->expiry = type == TIMER_ABSOLUTE ? uint32_t(period) : g_tick_counter + uint32_t(period);
    // After every timer that is not due later, so equal expiries keep the
    // order they were set in.
    AppTimer* prev = nullptr;
    AppTimer* p = g_active;
    // The signed difference keeps the order across a wrap of the tick counter: 0xFFFFFFF0 against
    // 0x10 gives -32 and sorts first. This holds while expiries lie less than 2^31 ticks apart.
    while (p && int32_t(p->expiry - t->expiry) <= 0) {
        prev = p;
        p = p->next;
    }
    t->next = p;
    if (prev) prev->next = t;
    else g_active = t;
    if (!prev) ArmForHead();
    return 1;
}

void OsKillAppTimer(int task, int id) {
    bool head_changed = false;
    if (AppTimer* t = Unlink(task, id, &head_changed)) {
        Release(t);
        if (head_changed) ArmForHead();
        return;
    }
    // No active timer was found, so it may have expired already with its message still queued.
    OsPurgeTimerMessages(task, id);
}

void OsAppTimerExpiry() {
    while (g_active && int32_t(g_active->expiry - g_tick_counter) <= 0) {
        AppTimer* t = g_active;
        g_active = t->next;
        if (t->type == TIMER_SLEEP) {
            // The task may have ended or left the sleeping state since the timer was set; then the
            // expiry does nothing.
            if (OsTaskLive(t->task) && g_tasks[t->task].state == kTaskSleeping) {
                g_tasks[t->task].state = kTaskReady;
                OsMakeTaskReady(t->task);
            }
        } else {
            TRACE2(t->task, t->id);
            // Type and period travel in the message because the timer entry is released below, and
            // OsAppTimerOnMessageTaken needs them to set it again.
            AppMessage m{DEVICE_TIMER, uint32_t(t->id), 0, {0, 0, t->type, uintptr_t(uint32_t(t->period))}};
            if (OsTaskLive(t->task)) OsPostAppMessage(t->task, &m);
        }
        Release(t);
    }
    ArmForHead();
}

void OsReleaseTaskTimers(int task) {
    bool changed = false;
    AppTimer* prev = nullptr;
    AppTimer* t = g_active;
    while (t) {
        // Read before Release, which reuses the link for the free list.
        AppTimer* next = t->next;
        if (t->task == task) {
            TRACE2(task, t->id);
            if (prev) prev->next = next;
            else {
                g_active = next;
                changed = true;
            }
            Release(t);
        } else {
            prev = t;
        }
        t = next;
    }
    if (changed) ArmForHead();
}

// The new period counts from the taking, not the expiry: a 100-tick timer due at 1000 but taken at
// 1030 is next due at 1130.
int OsAppTimerOnMessageTaken(int task, AppMessage* message) {
    // data word 2 is the type and word 3 the period ({4, id, 0, 0, 0, type, period}).
    if (message->data[2] == TIMER_PERIODIC && OsTaskLive(task))
        OsSetAppTimer(task, int(message->event), int32_t(message->data[3]), TIMER_PERIODIC);
    return 1;
}

int OsActiveAppTimers() {
    int n = 0;
    for (AppTimer* t = g_active; t; t = t->next) ++n;
    return n;
}

void OsAppTimerDump() {
    for (AppTimer* t = g_active; t; t = t->next) TRACE5(t->task, t->id, t->period, t->expiry, t->type);
}

// Id and type 5016 belong to OroSleep: applications cannot use them.
intptr_t OsOroSetTimer(int id, int32_t period, uint32_t type) {
    if (id == TIMER_SLEEP || type == TIMER_SLEEP) {
        TRACE2(id, type);
        return 0;
    }
    return OsSetAppTimer(g_current_task, id, period, type);
}

void OsOroKillTimer(int id) {
    if (id == TIMER_SLEEP) return;
    OsKillAppTimer(g_current_task, id);
}

intptr_t OsSleepTask(uint32_t ticks) {
    int task = g_current_task;
    // OsAppTimerExpiry wakes only a task in this state.
    g_tasks[task].state = kTaskSleeping;
    if (!OsSetAppTimer(task, TIMER_SLEEP, int32_t(ticks), TIMER_SLEEP)) {
        // No timer to wake it: the task does not sleep at all.
        g_tasks[task].state = kTaskReady;
        TRACE1(task);
    }
    g_tasks[task].result = 0;
    return OsSchedule();
}

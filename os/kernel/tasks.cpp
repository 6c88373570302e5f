// Application tasks and the application scheduler. All tasks, and the
// System task, run cooperatively inside kernel level 5; a task switch
// happens only in OsSchedule, at the end of a blocking call.
#include "os/kernel/tasks.h"

#include <cstring>

#include "oro_sys.h"
#include "os/kernel/app_messages.h"
#include "os/kernel/app_start.h"
#include "os/kernel/app_timers.h"
#include "os/kernel/call_gates.h"
#include "os/kernel/fatal.h"
#include "os/kernel/heap_init.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/message_callbacks.h"
#include "os/kernel/system_task.h"
#include "os/kernel/time_base.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_TASKS;
// A task's stack block: the guard words at +32 and +36 under the stack
// itself, which starts 40 bytes up.
constexpr uintptr_t kGuardWord0At = 32;
constexpr uintptr_t kGuardWord1At = 36;
constexpr uint32_t kStackBlockHeaderBytes = 40;
// A broken guard word: the text and the device error of the fatal error.
constexpr int kStackOverflowTextId = 24;
constexpr uint16_t kErrorStackOverflow = 58;
constexpr uint32_t kAccountThresholdMs = 30;
#if defined(ORO_SANITIZE)
constexpr uint32_t kHostStackFloor = 128 * 1024;
#else
constexpr uint32_t kHostStackFloor = 64 * 1024;
#endif

StackBounds g_slot_stack[kTaskSlots];
uintptr_t g_slot_top[kTaskSlots];
uintptr_t g_system_task_block = 0;
bool g_boot_done = false;  // idle passes give the host a sleep from then on

void WriteGuards(uintptr_t block) {
    uint32_t g0 = kStackGuard0, g1 = kStackGuard1;
    memcpy(reinterpret_cast<void*>(block + kGuardWord0At), &g0, 4);
    memcpy(reinterpret_cast<void*>(block + kGuardWord1At), &g1, 4);
}

bool GuardsIntact(uintptr_t block) {
    uint32_t g0, g1;
    memcpy(&g0, reinterpret_cast<const void*>(block + kGuardWord0At), 4);
    memcpy(&g1, reinterpret_cast<const void*>(block + kGuardWord1At), 4);
    return g0 == kStackGuard0 && g1 == kStackGuard1;
}

// Counts the untouched fill words of a stack block from just above its guard words.
uint32_t UntouchedWords(uintptr_t block, uint32_t bytes) {
    uint32_t n = 0;
    for (uintptr_t p = block + kStackBlockHeaderBytes; p + 4 <= block + kStackBlockHeaderBytes + bytes; p += 4) {
        uint32_t w;
        memcpy(&w, reinterpret_cast<const void*>(p), 4);
        if (w != kMemoryFillWord) break;
        ++n;
    }
    return n;
}

// Appends a ready task to the ready queue; news marks it made ready by
// something new rather than by its own yield.
void AppendReady(int task, bool news) {
    TaskRecord& t = g_tasks[task];
    t.next_ready = kNoTask;
    if (g_ready_tail == kNoTask) g_ready_head = uint32_t(task);
    else g_tasks[g_ready_tail].next_ready = uint32_t(task);
    g_ready_tail = uint32_t(task);
    t.queued = 1;
    if (news) g_task_side.news[task] = 1;
}

// A pass that hands the device to a task without news is idle.
void EndOfPass(int next) {
    const bool news = g_task_side.news[next];
    g_task_side.news[next] = 0;
    if (!news && g_boot_done) g_hooks.SchedulerIdle();
}

void RemoveFromReady(int task) {
    uint32_t prev = kNoTask;
    for (uint32_t t = g_ready_head; t != kNoTask; prev = t, t = g_tasks[t].next_ready) {
        if (int(t) != task) continue;
        if (prev == kNoTask) g_ready_head = g_tasks[t].next_ready;
        else g_tasks[prev].next_ready = g_tasks[t].next_ready;
        if (g_ready_tail == t) g_ready_tail = prev;
        g_tasks[t].next_ready = kNoTask;
        g_tasks[t].queued = 0;
        return;
    }
}
}  // namespace

TaskRecord g_tasks[kTaskSlots];
TaskSideTables g_task_side;
int32_t g_current_task = 0;
int32_t g_foreground_task = 0;
uint32_t g_ready_head = kNoTask;
uint32_t g_ready_tail = kNoTask;
int32_t g_last_created = 0;

int OsCurrentTask() { return g_current_task; }

uint32_t OsScaledStackBytes(uint32_t named_size) { return uint32_t(uint64_t(named_size) * kHostStackScale); }

uint32_t OsHostStackBytes(uint32_t named_size) {
    const uint32_t scaled = OsScaledStackBytes(named_size);
    return scaled < kHostStackFloor ? kHostStackFloor : scaled;
}

void OsSetTaskSlotStack(int slot, StackBounds stack, uintptr_t top) {
    if (slot > 0 && slot < kTaskSlots) {
        g_slot_stack[slot] = stack;
        g_slot_top[slot] = top;
    }
}

void OsSetSystemTaskStackBlock(uintptr_t block) { g_system_task_block = block; }

void OsTaskEndCleanup(int task) {
    OsReleaseTaskTimers(task);
    g_hooks.SerialReleaseTask(task);
    g_hooks.KeyReleaseTask(task);
    g_hooks.RadioDeregisterTask(task);
    OsReleaseForeground(task);
    g_hooks.LcdReleaseTask(task);
    OsReleaseMessageCallbacks(task);
    g_hooks.OsStorageTaskEnded(task);
    g_hooks.OsClockTaskEnded(task);
}

bool OsTaskLive(int task) { return task >= 0 && task < kTaskSlots && g_tasks[task].state != kTaskFree; }

void OsTaskTableInit() {
    g_os_phase = 0;
    g_boot_done = false;
    for (uint8_t& n : g_task_side.news) n = 0;
    g_ready_head = g_ready_tail = kNoTask;
    OsAppMessagePoolInit();
    OsMessageCallbacksInit();
    for (TaskRecord& t : g_tasks) {
        t = TaskRecord{};
        t.state = kTaskFree;
        t.blocked_sender = kNoTask;
        t.sync_partner = kNoTask;
        t.next_ready = kNoTask;
        t.name = "?";
    }
    TaskRecord& sys = g_tasks[0];
    sys.state = kTaskReady;
    sys.name = "System";
    sys.flags = kTaskFlagsModule;
    sys.stack_block = g_system_task_block;
    g_task_side.stack_size[0] = 10;
    if (g_system_task_block) WriteGuards(g_system_task_block);
    g_last_created = 0;
    g_foreground_task = 0;
}

void OsTaskSwitchInit() {
    for (ExecContext& c : g_task_side.context) c = ExecContext{};
    g_current_task = 0;
}

void OsTaskFirstFrame(void* arg) {
    OsContextEntered();
    int task = int(reinterpret_cast<intptr_t>(arg));
    g_tasks[task].entry();
    // An entry that returns ends its task exactly as OroTerminateThread.
    OroTerminateThread();
}

int OsCreateTask(void (*entry)(), uint32_t stack_size) {
    if (!entry || stack_size > kDeviceStackSizeLimit) {
        TRACE1(stack_size);
        return 0;
    }
    int slot = 0;
    for (int i = 1; i <= 30; ++i) {
        // Slots 1-30 in turn after the last created one, which comes last.
        int s = (g_last_created + i - 1) % 30 + 1;
        if (g_tasks[s].state == kTaskFree && g_slot_top[s]) {
            slot = s;
            break;
        }
    }
    if (slot == 0) {
        TRACE0();
        return 0;
    }
    const uint32_t scaled = OsScaledStackBytes(stack_size);
    const uint32_t host_bytes = OsHostStackBytes(stack_size);
    uintptr_t top = g_slot_top[slot];
    if (host_bytes + kStackBlockHeaderBytes > top - uintptr_t(g_slot_stack[slot].bottom)) {
        TRACE2(slot, stack_size);
        return 0;
    }
    // The device's own figure is charged to the device heap.
    void* charge = OsHeapAllocForStack(stack_size + kStackBlockHeaderBytes);
    if (!charge) {
        TRACE2(slot, stack_size);
        return 0;
    }
    memset(charge, kMemoryFill, stack_size + kStackBlockHeaderBytes);
    g_last_created = slot;
    // The stack block with its guard words at the scaled size; the room
    // below it down to the floor is filled as well.
    const uintptr_t region = top - (host_bytes + kStackBlockHeaderBytes);
    const uintptr_t block = top - (scaled + kStackBlockHeaderBytes);
    OsStackForget(g_slot_stack[slot]);
    memset(reinterpret_cast<void*>(region), kMemoryFill, host_bytes + kStackBlockHeaderBytes);
    g_task_side.stack_size[slot] = stack_size;
    g_task_side.stack_bytes[slot] = scaled;
    g_task_side.stack_charge[slot] = charge;
    g_task_side.overruns[slot] = 0;
    g_task_side.longest_run_ms[slot] = 0;

    TaskRecord& t = g_tasks[slot];
    int creator = g_current_task;
    // A new task starts clean: nothing of the slot's previous task is kept.
    t = TaskRecord{};
    t.state = kTaskReady;
    t.entry = entry;
    t.stack_block = block;
    t.name = g_tasks[creator].name;
    t.parent = uint32_t(creator);
    t.flags = kTaskFlagsCreated;
    t.next_ready = kNoTask;
    t.blocked_sender = kNoTask;
    t.sync_partner = kNoTask;
    OsMakeTaskReady(slot);
    WriteGuards(block);
    OsContextPrepare(&g_task_side.context[slot], top,
                     {reinterpret_cast<void*>(region), host_bytes + kStackBlockHeaderBytes}, OsTaskFirstFrame,
                     reinterpret_cast<void*>(intptr_t(slot)));
    return slot;
}

void OsMakeTaskReady(int task) {
    if (!OsTaskLive(task) || g_tasks[task].queued || g_tasks[task].state != kTaskReady) {
        TRACE2(task, OsTaskLive(task) ? g_tasks[task].state : kTaskFree);
        if (!OsTaskLive(task) || g_tasks[task].queued) return;
    }
    AppendReady(task, true);
}

void OsSchedulerBootDone() { g_boot_done = true; }

void OsAccountOverrun() {
    if (g_device.busy_ms > int32_t(kAccountThresholdMs) && g_os_phase >= 1) {
        int t = g_current_task;
        TRACE2(t, g_device.busy_ms);
        ++g_task_side.overruns[t];
        if (uint32_t(g_device.busy_ms) > g_task_side.longest_run_ms[t])
            g_task_side.longest_run_ms[t] = uint16_t(g_device.busy_ms > 0xFFFF ? 0xFFFF : g_device.busy_ms);
    }
    g_device.busy_ms = 0;
}

intptr_t OsSchedule() {
    TaskRecord& me = g_tasks[g_current_task];
    if (me.stack_block && !GuardsIntact(me.stack_block)) {
        TRACE1(g_current_task);
        OsFatalError("Application stack overflow", kStackOverflowTextId, kErrorStackOverflow);
    }
    OsAccountOverrun();
    g_hooks.LcdDisplayChangedCheck();
    OsYieldHook();
    while (g_os_phase >= 1 && OsKernelMessagesPendingAt(5)) OsDispatchKernelMessage();
    if (me.state == kTaskReady && !me.queued) {
        if (g_ready_head == kNoTask) {
            // A lone task yielding to itself.
            EndOfPass(g_current_task);
            return me.result;
        }
        AppendReady(g_current_task, false);
    }
    for (;;) {
        while (g_ready_head == kNoTask) {
            if (g_os_phase == 0) {
                TRACE0();
                g_os_phase = 1;
                g_hooks.NetUpdateBatteryGate();
            }
            OsDispatchKernelMessage();  // level 5 sleeps here
        }
        int next = int(g_ready_head);
        TaskRecord& t = g_tasks[next];
        if (t.state != kTaskReady) TRACE2(next, t.state);
        g_ready_head = t.next_ready;
        if (g_ready_head == kNoTask) g_ready_tail = kNoTask;
        t.next_ready = kNoTask;
        t.queued = 0;
        EndOfPass(next);
        g_current_task = next;
        if (t.receive_buffer) {
            AppMessage* buffer = t.receive_buffer;
            t.receive_buffer = nullptr;
            if (!OsFilterDeliveredMessage(next, buffer, uint32_t(t.result))) {
                // The OS took the handed-over message: receive again, under
                // the same filter.
                intptr_t r = OsReceiveFiltered(buffer);
                if (g_current_task != next) return r;
                t.result = r;
            } else {
                t.filter_flags = 0;
                t.filter_message = nullptr;
            }
        }
        return t.result;
    }
}

intptr_t OsEndCurrentTask() {
    int task = g_current_task;
    TaskRecord& t = g_tasks[task];
    TRACE1(task);
    OsTaskEndCleanup(task);
    if (t.parent != 0) {
        AppMessage m{DEVICE_SYSTEM, SYS_EV_CHILD_ENDED, 0, {0, 0, 0, 0}};
        OsPostAppMessageFrom(int(t.parent), &m, uint32_t(task));
    }
    for (int i = 1; i < kTaskSlots; ++i)
        if (g_tasks[i].state != kTaskFree && g_tasks[i].parent == uint32_t(task)) g_tasks[i].parent = 0;
    if (t.queued) {
        TRACE1(task);
        RemoveFromReady(task);
    }
    t.state = kTaskFree;
    OsHeapFreeForStack(g_task_side.stack_charge[task]);
    g_task_side.stack_charge[task] = nullptr;
    if (g_os_phase >= 1)
        while (OsKernelMessagesPendingAt(5)) OsDispatchKernelMessage();
    OsDiscardTaskQueue(task);
    if (t.blocked_sender != kNoTask) {
        uint32_t s = t.blocked_sender;
        if (s < uint32_t(kTaskSlots) && g_tasks[s].state == kTaskSending) {
            g_tasks[s].state = kTaskReady;
            OsMakeTaskReady(int(s));
        } else {
            TRACE1(s);
        }
        t.blocked_sender = kNoTask;
    }
    // Tasks waiting in a synchronous send on this one are released with 0.
    for (int i = 0; i < kTaskSlots; ++i) {
        TaskRecord& w = g_tasks[i];
        if ((w.state == kTaskSyncQueued || w.state == kTaskSyncWaiting) && w.sync_partner == uint32_t(task)) {
            w.state = kTaskReady;
            w.sync_partner = kNoTask;
            w.reply_buffer = nullptr;
            w.result = 0;
            OsMakeTaskReady(i);
        }
    }
    return OsSchedule();
}

int OsTaskCanBeForeground(int task) {
    return task >= 0 && task < kTaskSlots && g_tasks[task].state != kTaskFree &&
           g_tasks[task].state != kTaskSyncQueued && (g_tasks[task].flags & kTaskMayBeForeground);
}

int OsFindTask(const char* name) {
    if (!name) return -1;
    size_t n = strlen(name);
    for (int i = 0; i < kTaskSlots; ++i)
        if (g_tasks[i].state != kTaskFree && g_tasks[i].name && strncmp(g_tasks[i].name, name, n) == 0) return i;
    return -1;
}

intptr_t OsSetReceiveFromDevice(uint32_t device, int on) {
    if (device > 7) {
        TRACE1(device);
        return 0;
    }
    uint32_t bit = 1u << (device + 3);
    if (on) g_tasks[g_current_task].flags |= bit;
    else g_tasks[g_current_task].flags &= ~bit;
    return 0;
}

void OsToggleMessageReceiving(int on) {
    TaskRecord& t = g_tasks[g_current_task];
    if (on) {
        t.flags &= ~kTaskReceivingOff;
        return;
    }
    t.flags |= kTaskReceivingOff;
    for (AppMessageNode* n = t.queue_head; n; n = n->next) TRACE1(n->message.event);
}

// The figures are the device's: the host's use divided by the scale, and
// the size the task named.
uint32_t OsStackUsage() {
    int task = g_current_task;
    TaskRecord& t = g_tasks[task];
    if (task == 0) TRACE0();
    const uint32_t named = g_task_side.stack_size[task];
    const uint32_t size = g_task_side.stack_bytes[task];
    if (task == 0 || !t.stack_block) return named;
    uintptr_t p = t.stack_block + kGuardWord0At;
    volatile uint8_t marker = 0;
    uintptr_t sp = reinterpret_cast<uintptr_t>(&marker);
    if (sp < p || sp > p + 8 + size) {
        TRACE1(task);
        return named;
    }
    if (!GuardsIntact(t.stack_block)) {
        TRACE1(task);
        return named;
    }
    uint32_t untouched = UntouchedWords(t.stack_block, size);
    // Refill what was used, but stay clear of the frames below the current
    // position (this function's own and the red zone under it).
    uintptr_t first_used = t.stack_block + kStackBlockHeaderBytes + 4ull * untouched;
    uintptr_t stop = sp > 256 ? sp - 256 : sp;
    for (uintptr_t q = first_used; q + 4 <= stop; q += 4) {
        uint32_t fill = kMemoryFillWord;
        memcpy(reinterpret_cast<void*>(q), &fill, 4);
    }
    return (size - 4 * untouched + kHostStackScale - 1) / kHostStackScale;
}

void OsTaskStackReport(int reset) {
    for (int i = 1; i < kTaskSlots; ++i) {
        TaskRecord& t = g_tasks[i];
        // Before the task table is set up (a crash dump early in the start)
        // a slot has no stack block to measure.
        if (t.state == kTaskFree || t.stack_block == 0) continue;
        TRACE_TEXT(t.name);
        // In the device's figures, as OroStackUsage gives them.
        const uint32_t size = g_task_side.stack_bytes[i];
        uint32_t used = size;
        if (GuardsIntact(t.stack_block)) {
            used = size - 4 * UntouchedWords(t.stack_block, size);
            if (reset && i != g_current_task) {
                uintptr_t sp = reinterpret_cast<uintptr_t>(g_task_side.context[i].sp);
                for (uintptr_t q = t.stack_block + kStackBlockHeaderBytes; q + 4 <= sp - 16; q += 4) {
                    uint32_t fill = kMemoryFillWord;
                    memcpy(reinterpret_cast<void*>(q), &fill, 4);
                }
            }
        }
        TRACE4((used + kHostStackScale - 1) / kHostStackScale, i, g_task_side.stack_size[i],
               uint32_t(reinterpret_cast<uintptr_t>(g_task_side.context[i].sp)));
    }
}

void OsTaskQueueReport() {
    for (int i = 0; i < kTaskSlots; ++i) {
        if (g_tasks[i].state == kTaskFree) continue;
        TRACE2(i, g_tasks[i].state);
        for (AppMessageNode* n = g_tasks[i].queue_head; n; n = n->next) TRACE2(n->message.device, n->message.event);
    }
}

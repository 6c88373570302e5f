// Application tasks and the scheduler inside kernel level 5.
#pragma once
#include <cstdint>

#include "oro_types.h"
#include "port/context.h"

constexpr int kTaskSlots = 31;  // 0 the System task, 1-30 applications
constexpr uint32_t kNoTask = 0xFFFF;

enum TaskState : uint32_t {
    kTaskReady = 0,
    kTaskReceiving = 1,
    kTaskSending = 2,
    kTaskSyncQueued = 4,
    kTaskSyncWaiting = 8,
    kTaskSleeping = 16,
    kTaskFree = 0x80,
};

// Flag-word bits.
constexpr uint32_t kTaskMayBeForeground = 0x1;
constexpr uint32_t kTaskReceivingOff = 0x4;
constexpr uint32_t kTaskFlagsCreated = 0x5F0;
constexpr uint32_t kTaskFlagsModule = 0x5F1;
constexpr uint32_t kStackGuard0 = 0x5492A024;
constexpr uint32_t kStackGuard1 = 0xB452DE50;

struct AppMessageNode;

struct TaskRecord {
    uint32_t state;
    AppMessageNode* queue_tail;
    AppMessageNode* queue_head;
    uint32_t parent;
    uint32_t blocked_sender;
    uint32_t sync_partner;
    uint32_t flags;
    void (*entry)();
    uintptr_t stack_block;
    const char* name;
    const char* subtitle;
    const BitmapDescriptor* icon;
    uint32_t next_ready;
    uint32_t filter_flags;
    intptr_t result;
    AppMessage* reply_buffer;
    const AppMessage* filter_message;
    AppMessage* receive_buffer;
    uint32_t queued;
};

struct TaskSideTables {
    uint32_t stack_size[kTaskSlots];      // as named by the task (10 for task 0)
    uint32_t stack_bytes[kTaskSlots];     // the named size scaled to this host: the guard words lie there
    ExecContext context[kTaskSlots];      // saved stack pointer while not running
    void* stack_charge[kTaskSlots];       // heap block charged for the stack
    uint16_t overruns[kTaskSlots];
    uint16_t longest_run_ms[kTaskSlots];
    // Made ready, or given a message, by news (a message, a reply, a timer,
    // a release, its creation) since it last ran; a task that only yielded
    // has none.
    uint8_t news[kTaskSlots];
};

extern TaskRecord g_tasks[kTaskSlots];
extern TaskSideTables g_task_side;
extern int32_t g_current_task;
extern int32_t g_foreground_task;
extern uint32_t g_ready_head;
extern uint32_t g_ready_tail;
extern int32_t g_last_created;

extern "C" {
int OsCurrentTask();
}

// The largest stack an application may name: its slot on the device.
constexpr uint32_t kDeviceStackSizeLimit = 99952;
// 64-bit code needs about twice the stack of the device's code for the same
// work (sanitizer builds, with their larger frames, about four times): a
// task's guard words lie that many times its named size below its stack
// top, so that a task that would overflow its stack on the device is
// stopped here too. OroStackUsage reports its figure divided by the scale.
#if defined(ORO_SANITIZE)
constexpr uint32_t kHostStackScale = 4;
#else
constexpr uint32_t kHostStackScale = 2;
#endif
// The stack, above its guard words, that a task gets for the size it named.
uint32_t OsScaledStackBytes(uint32_t named_size);
// The memory a task's stack lies in: the scaled stack, and below its guard
// words room up to a floor, so that a library call that runs past them is
// caught at the next switch rather than by the host.
uint32_t OsHostStackBytes(uint32_t named_size);

void OsTaskTableInit();
void OsTaskSwitchInit();
int OsCreateTask(void (*entry)(), uint32_t stack_size);
void OsMakeTaskReady(int task);
// The application scheduler. A pass that hands the device to no task with
// news (a lone task yielding to itself, or to tasks that only yielded) gives
// the host a short sleep (the kernel's SchedulerIdle hook), so that a task
// spinning on OroTaskYield does not take the PC's CPU; a pass with news, and
// every pass before the System task has handed the device over, does not.
intptr_t OsSchedule();
// The System task has handed the device over: from now on idle passes sleep.
void OsSchedulerBootDone();
intptr_t OsEndCurrentTask();
int OsTaskCanBeForeground(int task);
bool OsTaskLive(int task);
void OsTaskStackReport(int reset);
void OsTaskQueueReport();
void OsAccountOverrun();
int OsFindTask(const char* name);
intptr_t OsSetReceiveFromDevice(uint32_t device, int on);
void OsToggleMessageReceiving(int on);
uint32_t OsStackUsage();

// The first entry of every application task: runs entry, then ends the task.
[[noreturn]] void OsTaskFirstFrame(void* task);

// Releases what the ending task holds: application timers, serial ports,
// key registrations, radio registration, foreground and app-switch lock,
// display contexts, message callbacks, storage files and the alarm, in that
// order.
void OsTaskEndCleanup(int task);

// Stacks of the task slots and the System task, set by boot (tests may set
// their own).
void OsSetTaskSlotStack(int slot, StackBounds stack, uintptr_t top);
void OsSetSystemTaskStackBlock(uintptr_t block);

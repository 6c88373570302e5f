// Kernel levels, kernel messages and kernel timers of the device OS.
// Everything here runs on the device thread.
#pragma once
#include <cstdint>

#include "oro_net.h"
#include "oro_types.h"
#include "port/context.h"

constexpr int kKernelLevels = 7;
constexpr int kIdleLevel = 6;
constexpr uint32_t kInterruptsEnabled = 0x200;

enum KernelLevelState : int32_t {
    kLevelReady = 0,
    kLevelIdleBeforeStart = 1,
    kLevelNotStarted = 2,
    kLevelSentWaitingTake = 3,
    kLevelReceiving = 4,
    kLevelWaitingReply = 5,
    kLevelSleeping = 6,
};

constexpr uint16_t kSenderEvent = 255;
constexpr uint16_t kSenderReplyWanted = 0x8000;
// Unused stack and heap memory is filled with this byte at boot and at each
// task's start, so that the stack reports find the deepest use.
constexpr uint8_t kMemoryFill = 0xDD;
constexpr uint32_t kMemoryFillWord = kMemoryFill * 0x01010101u;
// A level whose direct sender was never set reads as the fill.
constexpr uint32_t kDirectSenderUnset = kMemoryFillWord;
constexpr int kKernelPoolNodes = 64;

using KernelLevelEntry = void (*)();

struct KernelMessageNode {
    KernelMessageNode* next;
    KernelMessage message;
};

// Per-level tables and kernel globals; exposed for the diagnostics, the
// crash dump and the tests.
struct KernelState {
    uintptr_t stack_top[kKernelLevels];
    ExecContext ctx[kKernelLevels];  // ctx.sp is the saved stack pointer, null before the start
    StackBounds stack[kKernelLevels];  // each level's own stack
    KernelLevelEntry entry[kKernelLevels];
    int32_t state[kKernelLevels];
    KernelMessage* buffer[kKernelLevels];
    KernelMessageNode* head[kKernelLevels];
    KernelMessageNode* tail[kKernelLevels];
    uint32_t direct_sender[kKernelLevels];
    int32_t current_level;
    uint32_t switch_pending;
    uint8_t critical_nesting;
    KernelMessageNode* free_head;
    KernelMessageNode* free_tail;
    KernelMessageNode pool[kKernelPoolNodes];
    KernelMessageNode reserve;
    bool reserve_used;
};

extern KernelState g_kernel;
// The emulated interrupt word: 0x200 enabled, 0 masked.
extern uint32_t g_interrupt_word;

extern "C" {
void OsKernelInit();
void OsStartKernelLevel(int level, KernelLevelEntry entry, uintptr_t stack_top);
int32_t OsReceiveKernelMessage(KernelMessage* buffer);
void OsPostKernelMessage(int level, KernelMessage* message);
void OsPostKernelEvent(int level, uint16_t code);
void OsPostKernelEventUnlessQueued(int level, uint16_t code);
void OsReplaceOrPostKernelMessage(int level, KernelMessage* message, int match_first_word);
void OsSendKernelMessageAndWait(int level, KernelMessage* message, KernelMessage* reply);
void OsReplyKernelMessage(int level, KernelMessage* message);
void OsPurgeKernelEvent(uint16_t code);
int OsKernelMessagesPending();
// Whether a level has queued kernel messages.
int OsKernelMessagesPendingAt(int level);
void OsEnterCritical();
void OsLeaveCritical();
void OsPreemptForLevel(int level);
void OsKernelSleep(uint32_t ticks);
int OsKernelLevelBusy(int level);
// The kernel scheduler through a gate without an export: run on a task's
// stack, it switches from the system stack.
void OsReschedule();
void OsKernelCheckMessages();
int OsKernelQueueLength(int level);
void OsKernelStackReport();
// The stack a level will run on (set by boot before the level starts).
void OsSetLevelStack(int level, StackBounds stack);

// Runs the scheduler: saves the current level and resumes the first ready one.
void OsKernelSchedule();
// Performs a pending switch when no critical section is held.
void OsRunPendingSwitch();

// Kernel timers.
void OsKernelTimerInit();
void OsStartKernelTimer(int id, uint16_t code, uint32_t expiry);
void OsRestartKernelTimer(int id, uint16_t code, uint32_t period);
void OsCancelKernelTimer(int id);
int32_t OsKernelTimerRemaining(int id);
void OsKernelTick(uint32_t ticks);
void OsKernelTimerDump();
ORO_EXPORT uint32_t OroGetTicks();
}

struct KernelTimerSlot {
    uint32_t armed;
    uint32_t expiry;
    int32_t owner;
    uint16_t code;
};

struct KernelTimerState {
    KernelTimerSlot slot[kKernelTimerSlots];
    int32_t nearest_slot;
    uint32_t nearest_expiry;
    uint32_t tick_log[16];
    uint32_t step_counter;
};

extern KernelTimerState g_ktimers;
extern uint32_t g_tick_counter;

// Saves the interrupt word and masks; restores it when the scope ends.
struct InterruptMask {
    uint32_t saved;
    InterruptMask() : saved(g_interrupt_word) { g_interrupt_word = 0; }
    ~InterruptMask() { g_interrupt_word = saved; }
    InterruptMask(const InterruptMask&) = delete;
    InterruptMask& operator=(const InterruptMask&) = delete;
};

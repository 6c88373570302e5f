// Kernel levels and kernel messages: seven priority levels, each with its
// own stack, state and FIFO of kernel messages from one fixed pool. Levels
// change only inside kernel calls; the lowest-numbered ready level runs.
#include <cstring>

#include "os/kernel/call_gates.h"
#include "os/kernel/fatal.h"
#include "os/kernel/kernel.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_KERNEL_LEVELS;
constexpr int kNodesWalkedAtMost = 65;
constexpr uint32_t kDefaultLevelStack = 64 * 1024;
}  // namespace

KernelState g_kernel;
uint32_t g_interrupt_word = 0;

namespace {

bool PoolExhausted() { return g_kernel.free_head == g_kernel.free_tail; }

void FreeNode(KernelMessageNode* node) {
    node->next = nullptr;
    g_kernel.free_tail->next = node;
    g_kernel.free_tail = node;
}

// Appends a message to a level's queue: the message goes into the empty tail
// sentinel and a free node becomes the new sentinel. The caller has checked
// that the pool is not exhausted.
void Enqueue(int level, const KernelMessage& message) {
    KernelMessageNode* sentinel = g_kernel.tail[level];
    KernelMessageNode* fresh = g_kernel.free_head;
    g_kernel.free_head = fresh->next;
    fresh->next = nullptr;
    sentinel->message = message;
    sentinel->next = fresh;
    g_kernel.tail[level] = fresh;
}

bool ValidLevel(int level) { return level >= 0 && level < kKernelLevels; }

void BadLevel() { OsFatalError("MTS send bad task", 22, 23); }

// Whether a post can reach a level: a level outside 0-6 is fatal, one never
// started drops the post with a trace.
bool PostReaches(int level, uint16_t code) {
    if (!ValidLevel(level)) {
        BadLevel();
        return false;
    }
    if (g_kernel.state[level] == kLevelNotStarted) {
        TRACE2(level, code);
        return false;
    }
    return true;
}

void OsKernelPoolExhausted(int level, const KernelMessage* message) {
    OsPrint3NFun(TraceCode(kTraceModule, __LINE__, 5), message->code, uint32_t(g_kernel.current_level),
               uint32_t(level));
    // The reserve node gives the fatal path one message of its own; it can be
    // given only once, or the free list would link it to itself.
    if (!g_kernel.reserve_used) {
        g_kernel.reserve_used = true;
        FreeNode(&g_kernel.reserve);
    }
    OsFatalError("Out of mts Messages", 48, 21);
}

// A level made ready by a post runs at once when it outranks the poster and
// interrupts were enabled outside any critical section; otherwise the switch
// waits as switch pending.
void SwitchOrMarkPending(int level, bool enabled) {
    if (enabled && g_kernel.critical_nesting == 0) OsPreemptForLevel(level);
    else g_kernel.switch_pending = 1;
}

// Hands a posted message's place over to a level waiting in receive.
void WakeReceiver(int level, bool enabled) {
    KernelState& k = g_kernel;
    k.buffer[level] = nullptr;
    k.state[level] = kLevelReady;
    k.direct_sender[level] = uint32_t(-1);
    SwitchOrMarkPending(level, enabled);
}

void LevelMain(void* arg) {
    OsContextEntered();
    int level = int(reinterpret_cast<intptr_t>(arg));
    for (;;) {
        g_interrupt_word = kInterruptsEnabled;
        g_kernel.entry[level]();
    }
}

}  // namespace

void OsKernelInit() {
    KernelState& k = g_kernel;
    for (int i = 0; i < kKernelPoolNodes; ++i) {
        k.pool[i].next = i + 1 < kKernelPoolNodes ? &k.pool[i + 1] : nullptr;
        memset(&k.pool[i].message, 0, sizeof(KernelMessage));
    }
    for (int level = 0; level < kKernelLevels; ++level) {
        k.pool[level].next = nullptr;  // the level sentinels stand alone
        k.head[level] = k.tail[level] = &k.pool[level];
        k.state[level] = level == kIdleLevel ? kLevelIdleBeforeStart : kLevelNotStarted;
        k.ctx[level] = ExecContext{};
        k.buffer[level] = nullptr;
        k.stack_top[level] = 0;
        k.direct_sender[level] = kDirectSenderUnset;
        k.entry[level] = nullptr;
    }
    k.free_head = &k.pool[kKernelLevels];
    k.free_tail = &k.pool[kKernelPoolNodes - 1];
    k.reserve.next = nullptr;
    k.reserve_used = false;
    k.current_level = kIdleLevel;
    k.switch_pending = 0;
    k.critical_nesting = 0;
}

void OsSetLevelStack(int level, StackBounds stack) {
    if (ValidLevel(level)) g_kernel.stack[level] = stack;
}

void OsKernelSchedule() {
    int from = g_kernel.current_level;
    int to = kIdleLevel;
    for (int level = 0; level < kKernelLevels; ++level) {
        if (g_kernel.state[level] == kLevelReady) {
            to = level;
            break;
        }
    }
    g_kernel.current_level = to;
    g_kernel.switch_pending = 0;
    OsContextSwitch(&g_kernel.ctx[from], &g_kernel.ctx[to]);
}

void OsRunPendingSwitch() {
    if (g_kernel.critical_nesting == 0 && g_kernel.switch_pending) OsKernelSchedule();
}

// The kernel scheduler as a gate without an export.
ORO_INTERNAL_GATE(void, OsReschedule, (), OsKernelSchedule())

void OsStartKernelLevel(int level, KernelLevelEntry entry, uintptr_t stack_top) {
    if (!ValidLevel(level) || level == kIdleLevel || !entry) {
        TRACE1(level);
        return;
    }
    TRACE2(level, g_kernel.current_level);
    KernelState& k = g_kernel;
    int from = k.current_level;
    k.stack_top[level] = stack_top;
    k.buffer[level] = nullptr;
    k.state[from] = kLevelReady;
    k.state[level] = kLevelReady;
    k.entry[level] = entry;
    StackBounds stack = k.stack[level];
    if (stack.bottom == nullptr) stack = {reinterpret_cast<void*>(stack_top - kDefaultLevelStack), kDefaultLevelStack};
    OsContextPrepare(&k.ctx[level], stack_top, stack, LevelMain, reinterpret_cast<void*>(intptr_t(level)));

    uint32_t saved = g_interrupt_word;
    g_interrupt_word = 0;
    k.current_level = level;
    OsContextSwitch(&k.ctx[from], &k.ctx[level]);
    g_interrupt_word = saved;
}

int32_t OsReceiveKernelMessage(KernelMessage* buffer) {
    KernelState& k = g_kernel;
    if (k.critical_nesting) {
        TRACE1(k.current_level);
        return -1;
    }
    InterruptMask mask;
    int level = k.current_level;
    if (k.head[level] == k.tail[level]) {
        k.buffer[level] = buffer;
        k.state[level] = kLevelReceiving;
        OsKernelSchedule();
        return int32_t(k.direct_sender[level]);
    }
    KernelMessageNode* node = k.head[level];
    k.head[level] = node->next;
    *buffer = node->message;
    FreeNode(node);
    if (buffer->sender & kSenderReplyWanted) {
        int sender = buffer->sender & 0xFF;
        if (!ValidLevel(sender)) {
            // An event cannot wait for a reply; there is no level to wake.
            TRACE2(buffer->code, sender);
            return -1;
        }
        k.state[sender] = kLevelWaitingReply;
        k.direct_sender[level] = kDirectSenderUnset;
        return sender;
    }
    return -1;
}

void OsPostKernelMessage(int level, KernelMessage* message) {
    KernelState& k = g_kernel;
    if (message->code == KM_SLEEP_WAKE) TRACE1(message->code);
    InterruptMask mask;
    bool enabled = mask.saved & kInterruptsEnabled;
    if (!PostReaches(level, message->code)) return;
    message->sender = uint16_t(k.current_level);
    if (k.state[level] == kLevelReceiving) {
        *k.buffer[level] = *message;
        WakeReceiver(level, enabled);
        return;
    }
    if (PoolExhausted()) {
        OsKernelPoolExhausted(level, message);
        return;
    }
    Enqueue(level, *message);
}

void OsPostKernelEvent(int level, uint16_t code) {
    KernelState& k = g_kernel;
    InterruptMask mask;
    bool enabled = mask.saved & kInterruptsEnabled;
    if (!PostReaches(level, code)) return;
    if (k.state[level] == kLevelSleeping && code == KM_SLEEP_WAKE) {
        k.state[level] = kLevelReady;
        // Like any other post, a wake-up made while interrupts are masked
        // only marks the switch; the pump's callers make it.
        SwitchOrMarkPending(level, enabled);
        return;
    }
    if (k.state[level] == kLevelReceiving) {
        k.buffer[level]->code = code;
        k.buffer[level]->sender = kSenderEvent;
        WakeReceiver(level, enabled);
        return;
    }
    KernelMessage event{};
    event.code = code;
    event.sender = kSenderEvent;
    if (PoolExhausted()) {
        OsKernelPoolExhausted(level, &event);
        return;
    }
    Enqueue(level, event);
}

void OsPostKernelEventUnlessQueued(int level, uint16_t code) {
    if (ValidLevel(level)) {
        InterruptMask mask;
        int walked = 0;
        for (KernelMessageNode* n = g_kernel.head[level]; n != g_kernel.tail[level] && walked < kNodesWalkedAtMost;
             n = n->next, ++walked) {
            if (n->message.code == code) return;
        }
    }
    OsPostKernelEvent(level, code);
}

void OsReplaceOrPostKernelMessage(int level, KernelMessage* message, int match_first_word) {
    if (ValidLevel(level)) {
        InterruptMask mask;
        int me = g_kernel.current_level;
        int walked = 0;
        for (KernelMessageNode* n = g_kernel.head[level]; n != g_kernel.tail[level] && walked < kNodesWalkedAtMost;
             n = n->next, ++walked) {
            KernelMessage& q = n->message;
            if (q.code != message->code || (q.sender & 0xFF) != me) continue;
            if (match_first_word && q.data[0] != message->data[0]) continue;
            message->sender = uint16_t(me);
            q = *message;
            return;
        }
    }
    OsPostKernelMessage(level, message);
}

void OsSendKernelMessageAndWait(int level, KernelMessage* message, KernelMessage* reply) {
    KernelState& k = g_kernel;
    g_interrupt_word = 0;
    int me = k.current_level;
    if (message->code == KM_SLEEP_WAKE) TRACE1(message->code);
    if (k.critical_nesting) TRACE1(k.critical_nesting);
    if (!ValidLevel(level)) {
        BadLevel();
        g_interrupt_word = kInterruptsEnabled;
        return;
    }
    if (level == me) {
        // A level cannot answer its own send: refuse it rather than wait forever.
        TRACE1(level);
        g_interrupt_word = kInterruptsEnabled;
        return;
    }
    if (k.state[level] == kLevelNotStarted) {
        TRACE1(level);
        OsKernelSchedule();
        g_interrupt_word = kInterruptsEnabled;
        return;
    }
    message->sender = uint16_t(me | kSenderReplyWanted);
    if (k.state[level] == kLevelReceiving) {
        *k.buffer[level] = *message;
        k.buffer[level] = nullptr;
        k.state[level] = kLevelReady;
        k.state[me] = kLevelWaitingReply;
    } else {
        if (PoolExhausted()) {
            OsKernelPoolExhausted(level, message);
            g_interrupt_word = kInterruptsEnabled;
            return;
        }
        Enqueue(level, *message);
        k.state[me] = kLevelSentWaitingTake;
    }
    k.buffer[me] = reply;
    k.direct_sender[level] = uint32_t(me);
    OsKernelSchedule();
    g_interrupt_word = kInterruptsEnabled;
}

void OsReplyKernelMessage(int level, KernelMessage* message) {
    KernelState& k = g_kernel;
    InterruptMask mask;
    if (!ValidLevel(level)) {
        BadLevel();
        return;
    }
    if (k.state[level] != kLevelWaitingReply || k.buffer[level] == nullptr) {
        TRACE2(level, k.state[level]);
        return;
    }
    *k.buffer[level] = *message;
    k.buffer[level] = nullptr;
    k.state[level] = kLevelReady;
    OsPreemptForLevel(level);
}

void OsPurgeKernelEvent(uint16_t code) {
    KernelState& k = g_kernel;
    InterruptMask mask;
    int level = k.current_level;
    KernelMessageNode* prev = nullptr;
    for (KernelMessageNode* n = k.head[level]; n != k.tail[level]; prev = n, n = n->next) {
        if (n->message.code != code) continue;
        if (prev) prev->next = n->next;
        else k.head[level] = n->next;
        FreeNode(n);
        return;
    }
}

int OsKernelMessagesPending() {
    int level = g_kernel.current_level;
    return g_kernel.head[level] != g_kernel.tail[level];
}

int OsKernelMessagesPendingAt(int level) {
    if (!ValidLevel(level)) return 0;
    return g_kernel.head[level] != g_kernel.tail[level];
}

void OsEnterCritical() {
    InterruptMask mask;
    if (g_kernel.critical_nesting == 0xFF) {
        TRACE0();
        return;
    }
    ++g_kernel.critical_nesting;
}

void OsLeaveCritical() {
    InterruptMask mask;
    if (g_kernel.critical_nesting < 1) {
        OsFatalError("Critical section error", 21, 25);
        return;
    }
    if (--g_kernel.critical_nesting == 0 && g_kernel.switch_pending) OsKernelSchedule();
}

void OsPreemptForLevel(int level) {
    KernelState& k = g_kernel;
    if (level < k.current_level && k.critical_nesting == 0) {
        if (k.state[k.current_level] != kLevelReady) TRACE2(k.current_level, k.state[k.current_level]);
        k.state[k.current_level] = kLevelReady;
        OsKernelSchedule();
    }
}

void OsKernelSleep(uint32_t ticks) {
    KernelState& k = g_kernel;
    int level = k.current_level;
    k.state[level] = kLevelSleeping;
    // Counted from now: a restart from the slot's previous expiry could lie
    // in the past and wake the level at once.
    OsStartKernelTimer(kSleepTimerBase + level, KM_SLEEP_WAKE, g_tick_counter + ticks);
    InterruptMask mask;
    OsKernelSchedule();
}

int OsKernelLevelBusy(int level) {
    if (!ValidLevel(level)) return 0;
    int32_t s = g_kernel.state[level];
    return s >= kLevelNotStarted && s <= kLevelSleeping;
}

void OsKernelCheckMessages() {
    KernelState& k = g_kernel;
    InterruptMask mask;
    int queued = 0;
    for (int level = 0; level < kKernelLevels; ++level) {
        int n = 0;
        for (KernelMessageNode* p = k.head[level]; p != k.tail[level] && n < kNodesWalkedAtMost; p = p->next) ++n;
        TRACE3(level, uint32_t(reinterpret_cast<uintptr_t>(k.ctx[level].sp)), n);
        queued += n;
    }
    int free_nodes = 0;
    for (KernelMessageNode* p = k.free_head; p != k.free_tail && free_nodes < kNodesWalkedAtMost; p = p->next)
        ++free_nodes;
    int expected = kKernelPoolNodes + (k.reserve_used ? 1 : 0);
    if (queued + free_nodes + 8 != expected) TRACE3(queued, free_nodes, expected);
}

int OsKernelQueueLength(int level) {
    if (!ValidLevel(level)) return 0;
    InterruptMask mask;
    int n = 0;
    for (KernelMessageNode* p = g_kernel.head[level]; p != g_kernel.tail[level] && n < kNodesWalkedAtMost;
         p = p->next) {
        TRACE1(p->message.code);
        ++n;
    }
    return n;
}

// It reads stacks byte by byte, the running level's own among them, whose
// frames the address sanitizer guards: the scan is exempt from its checks.
__attribute__((no_sanitize("address"))) void OsKernelStackReport() {
    KernelState& k = g_kernel;
    for (int level = 0; level < kKernelLevels; ++level) {
        StackBounds b = k.stack[level];
        if (b.bottom == nullptr) continue;
        auto* lo = static_cast<const uint8_t*>(b.bottom);
        const uint8_t* top = lo + b.size;
        const uint8_t* start;
        if (level == 5) {
            start = top - 64;
        } else {
            auto* sp = static_cast<const uint8_t*>(k.ctx[level].sp);
            if (sp == nullptr || sp > top || sp < lo) continue;
            start = sp;
        }
        // Move down 64 bytes at a time; 32 or more fill bytes in a row mark
        // the deepest use.
        const uint8_t* stop = lo;
        for (const uint8_t* p = start; p >= lo + 64; p -= 64) {
            if (*p != kMemoryFill) continue;
            int count = 0;
            while (count < 64 && p + count < top && p[count] == kMemoryFill) ++count;
            if (count >= 32) {
                stop = p + count;
                break;
            }
        }
        TRACE2(level, uint32_t(top - stop));
    }
}

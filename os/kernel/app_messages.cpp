// Application messages between tasks and from the OS to tasks.
#include "os/kernel/app_messages.h"

#include <cstring>

#include "os/kernel/app_start.h"
#include "os/kernel/app_timers.h"
#include "os/kernel/fatal.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/system_task.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "port/trace.h"

namespace {
// Messages travel in nodes from a fixed pool onto the receiver's queue, or straight into the
// buffer of a task already waiting for a match. A post does not wait; OsSendAppMessage holds its
// sender until the receiver comes back for another message, and OsSendSyncAppMessage until
// OsReplyAppMessage answers. OsReceiveFiltered is the shared taking side: it releases the previous
// sender, searches the queue and sleeps if nothing matches. The task records in g_tasks hold the
// states, queues and buffers that link both sides.
static constexpr uint32_t kTraceModule = TRACE_MODULE_APP_MESSAGES;

AppMessageNode g_pool[kAppMessagePool];
AppMessageNode* g_free = nullptr;

bool ValidTask(int task) { return task >= 0 && task < kTaskSlots && g_tasks[task].state != kTaskFree; }

// Whether a task takes this message at all; an empty pool is fatal.
bool Accepts(int task, const AppMessage* m) {
    // Tested first, so a message is refused even if it could be handed over without a node, and
    // Enqueue may use g_free unchecked.
    if (!g_free) {
        OsFatalError("Message pool exhausted", 28, 32);
        return false;
    }
    const TaskRecord& t = g_tasks[task];
    if (t.flags & kTaskReceivingOff) return false;
    // Devices 0 to 7 each need their own flag bit, counted from bit 3: device 2 needs bit 5.
    // Higher device numbers need none.
    if (m->device <= 7 && !(t.flags & (1u << (m->device + 3)))) return false;
    return true;
}

bool WaitsFor(const TaskRecord& t, const AppMessage* m) {
    return t.state == kTaskReceiving && OsMessageMatchesFilter(m, t.filter_message, t.filter_flags);
}

// Hands a message straight to a task waiting in a receive.
void HandOver(int task, const AppMessage* m, uint32_t sender) {
    TaskRecord& t = g_tasks[task];
    *t.receive_buffer = *m;
    t.state = kTaskReady;
    // The receiver's result is the sender's number, the same value that OsReceiveFiltered returns
    // for a queued message.
    t.result = intptr_t(sender);
    OsMakeTaskReady(task);
}

// Accepts must have passed, since g_free is used without a test. A nonzero waits marks a sender
// that stays in kTaskSending until the message has been dealt with.
void Enqueue(int task, const AppMessage* m, uint32_t sender, uint32_t waits) {
    AppMessageNode* n = g_free;
    g_free = n->next;
    n->next = nullptr;
    n->sender = sender;
    n->sender_waits = waits;
    n->message = *m;
    TaskRecord& t = g_tasks[task];
    if (t.queue_tail) t.queue_tail->next = n;
    else t.queue_head = n;
    t.queue_tail = n;
    // News for the scheduler: a task that only yielded has work now.
    g_task_side.news[task] = 1;
}

void FreeNode(AppMessageNode* n) {
    n->sender_waits = 0;
    n->next = g_free;
    g_free = n;
}

// prev must be the node before n, or null for the head. Removing the only node leaves both head
// and tail null.
void Unlink(TaskRecord& t, AppMessageNode* prev, AppMessageNode* n) {
    if (prev) prev->next = n->next;
    else t.queue_head = n->next;
    if (t.queue_tail == n) t.queue_tail = prev;
}

// Task 0 counts as the OS, not as an application.
bool IsApplicationContext() { return g_current_task != 0; }

// Power-key and service-chord messages, and the power-off and storage-mode
// requests, reach the System task from the OS only, never from a task.
bool ReservedForOs(int task, const AppMessage* m) {
    if (task != 0 || !m) return false;
    if (m->device == DEVICE_POWER_KEY || m->device == DEVICE_SERVICE_CHORD) return true;
    return m->device == DEVICE_SYSTEM && (m->event == SYS_EV_FULL_POWER_OFF || m->event == SYS_EV_STORAGE_MODE);
}
}  // namespace

uint32_t g_priority_message_count = 0;
bool g_serial_read_happened = false;

// Must run before the first post: g_free starts out null, which Accepts treats as an exhausted
// pool.
void OsAppMessagePoolInit() {
    for (int i = 0; i < kAppMessagePool; ++i) {
        g_pool[i] = AppMessageNode{};
        g_pool[i].next = i + 1 < kAppMessagePool ? &g_pool[i + 1] : nullptr;
    }
    g_free = &g_pool[0];
    g_priority_message_count = 0;
}

int OsAppMessagesFree() {
    int n = 0;
    for (AppMessageNode* p = g_free; p; p = p->next) ++n;
    return n;
}

// A missing message or filter matches everything. Flag bits 1, 2 and 4 select device, event and
// sub, so flags 5 compares device and sub but not event.
bool OsMessageMatchesFilter(const AppMessage* m, const AppMessage* f, uint32_t flags) {
    if (!m || !f) return true;
    if (flags > 7) TRACE1(flags);
    if ((flags & 1) && m->device != f->device) return false;
    if ((flags & 2) && m->event != f->event) return false;
    if ((flags & 4) && m->sub != f->sub) return false;
    return true;
}

// Returns 1 once the message is handed over or queued and 0 when it is refused. Sender 0 marks a
// message from the OS, which gets extra treatment when it is taken.
int OsPostAppMessageFrom(int task, const AppMessage* message, uint32_t sender) {
    if (!ValidTask(task)) {
        TRACE1(task);
        OsFatalError("PostMessage bad dest", 27, 31);
        return 0;
    }
    if (!message) return 0;
    if (!Accepts(task, message)) return 0;
    if (WaitsFor(g_tasks[task], message)) {
        HandOver(task, message, sender);
        return 1;
    }
    Enqueue(task, message, sender, 0);
    return 1;
}

void OsPostAppMessage(int task, const AppMessage* message) {
    // OsFilterDeliveredMessage lowers this count again when such a message is taken with sender 0.
    if (message && (message->device == DEVICE_KEYPAD || message->device == DEVICE_SERIAL)) ++g_priority_message_count;
    OsPostAppMessageFrom(task, message, 0);
}

intptr_t OsOroPostMessage(int task, const AppMessage* message) {
    if (!IsApplicationContext()) {
        OsFatalError("Bad call to OroPostMessage", 29, 31);
        return 0;
    }
    if (ReservedForOs(task, message)) {
        // ReservedForOs is false for a null message, so message can be read here.
        TRACE2(task, message->device);
        return 0;
    }
    return OsPostAppMessageFrom(task, message, uint32_t(g_current_task));
}

void OsBroadcastMessage(const AppMessage* message) {
    for (int i = 0; i < kTaskSlots; ++i) {
        if (g_tasks[i].state == kTaskFree) continue;
        // From a task the messages carry its number; from task 0 they go through OsPostAppMessage,
        // which also keeps the priority count.
        if (IsApplicationContext()) OsPostAppMessageFrom(i, message, uint32_t(g_current_task));
        else OsPostAppMessage(i, message);
    }
}

intptr_t OsSendAppMessage(int task, const AppMessage* message) {
    if (!ValidTask(task)) {
        TRACE1(task);
        OsFatalError("SendMessage bad dest", 26, 31);
        return 0;
    }
    if (!message || ReservedForOs(task, message) || !Accepts(task, message)) return 0;
    TaskRecord& me = g_tasks[g_current_task];
    me.state = kTaskSending;
    TaskRecord& t = g_tasks[task];
    // Waiting for a task that is itself held in a send could leave both stuck, as when two tasks
    // send to each other, so the call gives up and restores the ready state. Sending to oneself is
    // refused for the same reason.
    if (t.state == kTaskSending || task == g_current_task) {
        TRACE1(task);
        me.state = kTaskReady;
        return 0;
    }
    if (WaitsFor(t, message)) {
        HandOver(task, message, uint32_t(g_current_task));
        // The receiver already has the message, so the sender is noted here and released at the
        // receiver's next receive. For a queued message this happens when the node is taken.
        t.blocked_sender = uint32_t(g_current_task);
    } else {
        Enqueue(task, message, uint32_t(g_current_task), 1);
    }
    me.result = 1;
    return OsSchedule();
}

intptr_t OsSendSyncAppMessage(int task, const AppMessage* message, AppMessage* reply) {
    if (!ValidTask(task)) {
        TRACE1(task);
        return 0;
    }
    if (!message || ReservedForOs(task, message) || !Accepts(task, message)) return 0;
    if (!reply) {
        TRACE0();
        return 0;
    }
    TaskRecord& me = g_tasks[g_current_task];
    if (task == g_current_task) {
        TRACE1(task);
        me.state = kTaskReady;
        return 0;
    }
    // OsReplyAppMessage checks this, so only the task addressed here can answer.
    me.sync_partner = uint32_t(task);
    TaskRecord& t = g_tasks[task];
    if (WaitsFor(t, message)) {
        HandOver(task, message, uint32_t(g_current_task));
        me.state = kTaskSyncWaiting;
    } else {
        Enqueue(task, message, uint32_t(g_current_task), 0);
        // kTaskSyncQueued lasts until the partner takes the message, then becomes
        // kTaskSyncWaiting. Replies are accepted only in the latter state, so none can arrive
        // before the message was read.
        me.state = kTaskSyncQueued;
    }
    me.result = 1;
    // The reply is written straight into this buffer, so it must stay valid for the whole wait.
    me.reply_buffer = reply;
    return OsSchedule();
}

intptr_t OsReplyAppMessage(int task, const AppMessage* message) {
    if (g_current_task == g_foreground_task) OsAccountOverrun();
    // The range test comes first because it protects the index into g_tasks.
    if (task < 0 || task >= kTaskSlots || !message || g_tasks[task].state != kTaskSyncWaiting ||
        g_tasks[task].sync_partner != uint32_t(g_current_task)) {
        TRACE1(task);
        return 0;
    }
    TaskRecord& t = g_tasks[task];
    // Partner, state and buffer are all reset, so a second reply to the same request is refused.
    t.sync_partner = kNoTask;
    if (t.reply_buffer) *t.reply_buffer = *message;
    t.state = kTaskReady;
    t.reply_buffer = nullptr;
    OsMakeTaskReady(task);
    g_tasks[g_current_task].result = 1;
    return OsSchedule();
}

intptr_t OsReceiveAppMessage(AppMessage* buffer) {
    OsCheckAppOutBuffer(buffer, sizeof *buffer);
    if (!buffer) return 0;
    TaskRecord& me = g_tasks[g_current_task];
    if (me.filter_flags || me.filter_message) {
        TRACE1(me.filter_flags);
        // A filter left from an earlier wait would hide messages from a plain receive.
        me.filter_flags = 0;
        me.filter_message = nullptr;
    }
    return OsReceiveFiltered(buffer);
}

intptr_t OsWaitForSpecificMessage(AppMessage* buffer, const AppMessage* filter, uint32_t flags) {
    OsCheckAppOutBuffer(buffer, sizeof *buffer);
    if (!buffer || flags > 7) return 0;
    TaskRecord& me = g_tasks[g_current_task];
    me.filter_flags = flags;
    // The pointer is kept, not the contents, so the filter must stay valid while the task waits.
    // With flags 0 any message matches.
    me.filter_message = filter;
    return OsReceiveFiltered(buffer);
}

intptr_t OsReceiveFiltered(AppMessage* buffer) {
    int self = g_current_task;
    TaskRecord& me = g_tasks[self];
    if (me.flags & kTaskReceivingOff) {
        TRACE1(self);
        // A task that asks for a message is receiving again, so the flag that made Accepts refuse
        // its messages is dropped.
        me.flags &= ~kTaskReceivingOff;
    }
    if (self == g_foreground_task) OsAccountOverrun();
    // Asking for another message shows that the previous one has been dealt with, so its sender
    // may run again. The state test skips a sender that is no longer held.
    if (me.blocked_sender != kNoTask) {
        uint32_t s = me.blocked_sender;
        if (s < uint32_t(kTaskSlots) && g_tasks[s].state == kTaskSending) {
            g_tasks[s].state = kTaskReady;
            OsMakeTaskReady(int(s));
        } else {
            TRACE1(s);
        }
        me.blocked_sender = kNoTask;
    }
    if (g_serial_read_happened) g_hooks.SerialRepostPending();
    for (;;) {
        AppMessageNode* prev = nullptr;
        AppMessageNode* n = me.queue_head;
        while (n && !OsMessageMatchesFilter(&n->message, me.filter_message, me.filter_flags)) {
            prev = n;
            n = n->next;
        }
        if (!n) {
            me.state = kTaskReceiving;
            // HandOver writes into this buffer while the task sleeps, so it must stay valid until
            // the task resumes.
            me.receive_buffer = buffer;
            return OsSchedule();
        }
        Unlink(me, prev, n);
        *buffer = n->message;
        // Read before FreeNode, which clears sender_waits and puts the node back in the pool.
        uint32_t sender = n->sender;
        uint32_t waits = n->sender_waits;
        FreeNode(n);
        if (sender < uint32_t(kTaskSlots)) {
            TaskRecord& s = g_tasks[sender];
            // From here on the sender can be answered by OsReplyAppMessage.
            if (s.state == kTaskSyncQueued && s.sync_partner == uint32_t(self)) s.state = kTaskSyncWaiting;
            else if (s.state == kTaskSending && waits) me.blocked_sender = sender;
        }
        // A 0 drops the message, which is already off the queue, and the search starts again from
        // the head.
        if (!OsFilterDeliveredMessage(self, buffer, sender)) continue;
        g_device.busy_ms = 0;
        g_serial_read_happened = false;
        // A filter serves one receive only.
        me.filter_flags = 0;
        me.filter_message = nullptr;
        return intptr_t(sender);
    }
}

// Pending kernel messages are dispatched first, since they may post to this task. A nonzero result
// means only that something is queued: a receive may still filter it out or drop it.
intptr_t OsPeekAppMessage() {
    while (g_os_phase >= 1 && OsKernelMessagesPendingAt(5)) OsDispatchKernelMessage();
    return g_tasks[g_current_task].queue_head != nullptr;
}

int OsFilterDeliveredMessage(int task, AppMessage* message, uint32_t sender) {
    // The count is tested before it is lowered, so it cannot wrap below zero.
    uint32_t device = message->device;
    if ((device == DEVICE_KEYPAD || device == DEVICE_SERIAL) && sender == 0 && g_priority_message_count)
        --g_priority_message_count;
    // Take-time values belong to the OS's own messages (sender 0).
    if (sender != 0) return 1;
    // The hook of the device decides at the moment of taking: its 0 makes OsReceiveFiltered
    // discard the message.
    switch (device) {
        case DEVICE_KEYPAD: return g_hooks.KeyOnMessageTaken(task, message);
        case DEVICE_CLOCK: return g_hooks.OsClockOnMessageTaken(task, message);
        case DEVICE_TIMER: return OsAppTimerOnMessageTaken(task, message);
        case DEVICE_SERIAL: return g_hooks.SerialOnMessageTaken(task, message);
        case DEVICE_RADIO: return g_hooks.NetOnMessageTaken(task, message);
        default: return 1;
    }
}

void OsDiscardTaskQueue(int task) {
    TaskRecord& t = g_tasks[task];
    while (AppMessageNode* n = t.queue_head) {
        t.queue_head = n->next;
        TRACE2(n->message.device, n->message.event);
        // Discarded messages still pass the take-time step, which keeps the priority count right;
        // the result does not matter here.
        OsFilterDeliveredMessage(task, &n->message, n->sender);
        // Without this a sender held in kTaskSending would go on waiting for a message that no
        // longer exists.
        if (n->sender_waits && n->sender < uint32_t(kTaskSlots) && g_tasks[n->sender].state == kTaskSending) {
            g_tasks[n->sender].state = kTaskReady;
            OsMakeTaskReady(int(n->sender));
        }
        FreeNode(n);
    }
    // The loop moves only the head, so the tail would still point at a freed node.
    t.queue_tail = nullptr;
}

void OsPurgeTimerMessages(int task, int id) {
    if (!ValidTask(task)) return;
    TaskRecord& t = g_tasks[task];
    AppMessageNode* prev = nullptr;
    AppMessageNode* n = t.queue_head;
    while (n) {
        // Saved first because FreeNode reuses the next link for the free list.
        AppMessageNode* next = n->next;
        // Only the OS's own timer messages go; one with the same device and event posted by
        // another task has a nonzero sender and stays.
        if (n->sender == 0 && n->message.device == DEVICE_TIMER && n->message.event == uint32_t(id)) {
            Unlink(t, prev, n);
            FreeNode(n);
        } else {
            prev = n;
        }
        n = next;
    }
}

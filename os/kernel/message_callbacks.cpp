/*
 * Keeps a heap-allocated table of value, mask and callback entries for each task and offers a
 * message to the entries that match its event. Registering and running both work on the current
 * task's table, which is created on demand, grown in steps and freed when its last entry goes.
 * Because callbacks may change the table while it is being run, a table pointer is good only until
 * the next callback or growth. The in_callback flag in the table makes a nested run fatal.
 */
#include "os/kernel/message_callbacks.h"


#include "os/kernel/fatal.h"
#include "os/kernel/heap_init.h"
#include "os/kernel/tasks.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_CALLBACKS;
constexpr uint32_t kGrowBy = 4;
MessageCallbackTable* g_tables[kTaskSlots];
}  // namespace

// Header and entries share one block, so growth can move the whole table and g_tables must be set
// again.
uint32_t OsCallbackTableBytes(uint32_t capacity) {
    return uint32_t(sizeof(MessageCallbackTable) + capacity * sizeof(MessageCallbackEntry));
}

MessageCallbackTable* OsCallbackTable(int task) { return task >= 0 && task < kTaskSlots ? g_tables[task] : nullptr; }

// A null callback deregisters. Registering an identical triple again succeeds without a second
// entry; 0 is returned only when memory runs out.
intptr_t OsRegisterMessageCallback(uint32_t value, uint32_t mask, MessageCallback callback) {
    int task = g_current_task;
    MessageCallbackTable* t = g_tables[task];
    if (!t) {
        t = static_cast<MessageCallbackTable*>(OsHeapAlloc(OsCallbackTableBytes(kGrowBy)));
        if (!t) {
            TRACE1(task);
            return 0;
        }
        t->count = 0;
        t->capacity = kGrowBy;
        t->in_callback = 0;
        g_tables[task] = t;
    }
    if (callback) {
        for (uint32_t i = 0; i < t->count; ++i) {
            const MessageCallbackEntry& e = t->entries()[i];
            if (e.value == value && e.mask == mask && e.callback == callback) return 1;
        }
        if (t->count == t->capacity) {
            auto* grown = static_cast<MessageCallbackTable*>(OsHeapRealloc(t, OsCallbackTableBytes(t->capacity + kGrowBy)));
            if (!grown) return 0;
            t = grown;
            t->capacity += kGrowBy;
            g_tables[task] = t;
        }
        t->entries()[t->count++] = {value, mask, callback};
        return 1;
    }
    // Deregistration: every entry that the given value and mask select.
    for (int i = int(t->count) - 1; i >= 0; --i) {
        const MessageCallbackEntry& e = t->entries()[i];
        // An entry goes when it agrees with value on the bits of mask and its own mask covers all
        // those bits. Value 0x0100 with mask 0xFF00 removes entry 0x0102/0xFFFF but keeps
        // 0x0100/0x0F00; mask 0 removes every entry.
        if (((e.value ^ value) & mask) != 0 || (e.mask & mask) != mask) continue;
        // Closing the gap keeps registration order, which decides the order of calls.
        for (uint32_t j = uint32_t(i); j + 1 < t->count; ++j) t->entries()[j] = t->entries()[j + 1];
        --t->count;
    }
    if (t->count == 0) {
        OsHeapFree(t);
        g_tables[task] = nullptr;
    }
    return 1;
}

// Runs the newest entry first. A callback that returns 0 ends the run and the result is 0;
// otherwise the result is 1.
int OsRunMessageCallbacks(AppMessage* message) {
    int task = g_current_task;
    MessageCallbackTable* t = g_tables[task];
    if (!t) return 1;
    if (t->in_callback) {
        OsFatalError("Nested msg callback", 23, 57);
        return 1;
    }
    for (int i = int(t->count) - 1; i >= 0; --i) {
        // A callback may register or deregister: the table is looked up
        // again after each call and its entries are copied before use.
        t = g_tables[task];
        if (!t) return 1;
        // Earlier callbacks may have shortened the table below this index.
        if (uint32_t(i) >= t->count) continue;
        MessageCallbackEntry e = t->entries()[i];
        if (((e.value ^ message->event) & e.mask) != 0) continue;
        t->in_callback = 1;
        int32_t deliver = e.callback(message);
        // The callback may have moved or freed the table, so the flag is cleared through a new
        // lookup and not through t.
        if (MessageCallbackTable* now = g_tables[task]) now->in_callback = 0;
        if (deliver == 0) return 0;
    }
    return 1;
}

// Drops the pointers without freeing the tables, so it must run before the first registration.
void OsMessageCallbacksInit() {
    for (MessageCallbackTable*& t : g_tables) t = nullptr;
}

void OsReleaseMessageCallbacks(int task) {
    if (task < 0 || task >= kTaskSlots || !g_tables[task]) return;
    OsHeapFree(g_tables[task]);
    g_tables[task] = nullptr;
}

void OsMessageCallbackDump() {
    for (int task = 0; task < kTaskSlots; ++task) {
        MessageCallbackTable* t = g_tables[task];
        if (!t) continue;
        TRACE2(task, t->in_callback);
        for (uint32_t i = 0; i < t->count; ++i)
            TRACE3(t->entries()[i].value, t->entries()[i].mask, uint32_t(reinterpret_cast<uintptr_t>(t->entries()[i].callback)));
    }
}

/*
 * Manages a fixed pool of equally spaced entries and a transmit queue threaded through their
 * heads. An entry is free while its holders word is 0; allocation marks it held, and queueing is a
 * separate step that uses only the link. Cancelling unlinks entries and marks them failed but
 * leaves holders alone, so the entry is not free again until its holds are cleared elsewhere.
 */
#include "os/radio/radio_entries.h"

// Starting at count - 1 makes the first search begin at entry 0. The memory is not cleared here,
// so its holders words must already be 0.
RadioEntryTable RadioEntryTableMake(void* base, size_t stride, int count) {
    return RadioEntryTable{static_cast<uint8_t*>(base), stride, count, count - 1, nullptr, nullptr};
}

RadioEntryHead* RadioEntryAt(const RadioEntryTable& t, int index) {
    if (index < 0 || index >= t.count) return nullptr;
    return reinterpret_cast<RadioEntryHead*>(t.base + size_t(index) * t.stride);
}

int RadioEntryIndex(const RadioEntryTable& t, const void* entry) {
    const uint8_t* p = static_cast<const uint8_t*>(entry);
    // Tested before the subtraction, which would otherwise wrap to a huge offset.
    if (p < t.base) return -1;
    size_t offset = size_t(p - t.base);
    if (offset % t.stride != 0 || offset / t.stride >= size_t(t.count)) return -1;
    return int(offset / t.stride);
}

int RadioEntriesFree(const RadioEntryTable& t) {
    int n = 0;
    for (int i = 0; i < t.count; ++i)
        if (RadioEntryAt(t, i)->holders == 0) ++n;
    return n;
}

int RadioEntryAllocate(RadioEntryTable& t, uint32_t tick) {
    // With 4 entries and 2 allocated last, the order is 3, 0, 1, 2.
    for (int step = 1; step <= t.count; ++step) {
        int i = (t.last_allocated + step) % t.count;
        RadioEntryHead* e = RadioEntryAt(t, i);
        if (e->holders != 0) continue;
        e->holders = kEntryManagerHold;
        e->tick = tick;
        e->link = nullptr;
        t.last_allocated = i;
        return i;
    }
    return -1;
}

void RadioQueueAppend(RadioEntryTable& t, RadioEntryHead* entry) {
    entry->link = nullptr;
    if (t.queue_tail) t.queue_tail->link = entry;
    else t.queue_head = entry;
    t.queue_tail = entry;
}

RadioEntryHead* RadioQueueTake(RadioEntryTable& t) {
    RadioEntryHead* e = t.queue_head;
    if (!e) return nullptr;
    t.queue_head = e->link;
    // Otherwise the next append would link behind an entry that has left the queue.
    if (!t.queue_head) t.queue_tail = nullptr;
    e->link = nullptr;
    return e;
}

int RadioQueueCancel(RadioEntryTable& t, int owner, int entry, void (*cancelled)(RadioEntryHead*, void*),
                     void* context) {
    RadioEntryHead* target = entry >= 0 ? RadioEntryAt(t, entry) : nullptr;
    int n = 0;
    RadioEntryHead* prev = nullptr;
    RadioEntryHead* e = t.queue_head;
    while (e) {
        // Read before the link is cleared and cancelled runs, so the callback must not unlink the
        // following entry.
        RadioEntryHead* next = e->link;
        bool match = (owner < 0 || e->owner == owner) && (entry < 0 || e == target);
        if (match) {
            if (prev) prev->link = next;
            else t.queue_head = next;
            if (t.queue_tail == e) t.queue_tail = prev;
            e->link = nullptr;
            e->state = kEntryFailed;
            ++n;
            if (cancelled) cancelled(e, context);
        } else {
            prev = e;
        }
        e = next;
    }
    return n;
}

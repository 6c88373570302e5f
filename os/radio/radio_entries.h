// The entry tables behind the radio APIs: a fixed pool of buffers shared by
// transmission and reception, each led by the same head (the DataTAC SDU
// buffers; the Mobitex MPAK slots are laid out the same way), with a
// transmit queue through the heads' links. Device thread only.
#pragma once
#include <cstddef>
#include <cstdint>

enum RadioEntryState : uint8_t {
    kEntryFree = 0,
    kEntryDelivered = 1,  // received, handed to the tasks
    kEntryQueued = 2,
    kEntryInFlight = 3,
    kEntrySent = 4,
    kEntryFailed = 5,
    kEntryCancelled = 6,
};

constexpr uint32_t kEntryManagerHold = 0x80000000u;  // set while allocated, before the first holder
constexpr uint8_t kEntryOwnerNetwork = 100;          // owner of a received entry

struct RadioEntryHead {
    RadioEntryHead* link;  // next in the transmit queue
    uint8_t owner;         // task index, or kEntryOwnerNetwork
    uint8_t state;         // RadioEntryState
    uint32_t holders;      // bit n while task n holds the entry; 0 free
    uint32_t tick;         // device tick of the allocation
};

struct RadioEntryTable {
    uint8_t* base;  // the first entry (each begins with a RadioEntryHead)
    size_t stride;
    int count;
    int last_allocated;  // the search for a free entry starts after it
    RadioEntryHead* queue_head;
    RadioEntryHead* queue_tail;
};

RadioEntryTable RadioEntryTableMake(void* base, size_t stride, int count);
RadioEntryHead* RadioEntryAt(const RadioEntryTable& table, int index);
// The index of an entry of the table, or -1 for any other pointer.
int RadioEntryIndex(const RadioEntryTable& table, const void* entry);
int RadioEntriesFree(const RadioEntryTable& table);
// Takes the first free entry after the one allocated last (cyclic), holds
// it for the manager and stamps the tick; -1 when none is free. Callers
// run it inside a kernel critical section.
int RadioEntryAllocate(RadioEntryTable& table, uint32_t tick);
void RadioQueueAppend(RadioEntryTable& table, RadioEntryHead* entry);
// The head of the transmit queue, unlinked; nullptr when empty.
RadioEntryHead* RadioQueueTake(RadioEntryTable& table);
// Unlinks the queued entries of owner (every owner when owner is -1), or
// only the one entry (when entry >= 0); each becomes kEntryFailed and is
// handed to cancelled. Returns the number unlinked.
int RadioQueueCancel(RadioEntryTable& table, int owner, int entry, void (*cancelled)(RadioEntryHead*, void*),
                     void* context);

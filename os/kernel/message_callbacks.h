// Message callbacks: functions a task registers to see the messages it
// takes with OroGetMessage before it does.
#pragma once
#include <cstdint>

#include "oro_types.h"

struct MessageCallbackEntry {
    uint32_t value;
    uint32_t mask;
    MessageCallback callback;
};

// A table block: this header, then capacity entries.
struct MessageCallbackTable {
    uint32_t count;
    uint32_t capacity;
    uint32_t in_callback;
    uint32_t pad;
    MessageCallbackEntry* entries() { return reinterpret_cast<MessageCallbackEntry*>(this + 1); }
};

// The bytes of a table of capacity entries (12 + 12 x capacity on the device).
uint32_t OsCallbackTableBytes(uint32_t capacity);
intptr_t OsRegisterMessageCallback(uint32_t value, uint32_t mask, MessageCallback callback);
int OsRunMessageCallbacks(AppMessage* message);
void OsReleaseMessageCallbacks(int task);
// No task has a table (System task start-up).
void OsMessageCallbacksInit();
MessageCallbackTable* OsCallbackTable(int task);
void OsMessageCallbackDump();

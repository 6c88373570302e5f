// A thread's message queue: any thread posts, one thread takes. Messages are
// carried by value, so nothing changes hands between threads but the copy.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "oro_types.h"

struct ThreadMessage {
    uint32_t message = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
    DeviceEvent event{};  // the payload of a device event (0x8000)
};

struct Inbox {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<ThreadMessage> queue;
};

void InboxPost(Inbox& inbox, const ThreadMessage& message);
// Takes one message without waiting; false when there is none.
bool InboxTryTake(Inbox& inbox, ThreadMessage* out);
// Waits until a message arrives or the host clock reaches deadline_ms;
// false on timeout.
bool InboxWaitUntil(Inbox& inbox, ThreadMessage* out, uint64_t deadline_ms);
size_t InboxSize(Inbox& inbox);
void InboxClear(Inbox& inbox);

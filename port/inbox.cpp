/*
 * Passes messages between threads through a queue guarded by its mutex; posts go to the back and
 * takes come from the front, so they leave in posting order.
 */
#include "port/inbox.h"

#include "port/clock.h"

void InboxPost(Inbox& inbox, const ThreadMessage& message) {
    {
        std::lock_guard<std::mutex> lock(inbox.mutex);
        inbox.queue.push_back(message);
    }
    // Notified after the unlock, so the woken thread need not wait for this one to release the
    // mutex.
    inbox.cv.notify_one();
}

bool InboxTryTake(Inbox& inbox, ThreadMessage* out) {
    std::lock_guard<std::mutex> lock(inbox.mutex);
    if (inbox.queue.empty()) return false;
    *out = inbox.queue.front();
    inbox.queue.pop_front();
    return true;
}

bool InboxWaitUntil(Inbox& inbox, ThreadMessage* out, uint64_t deadline_ms) {
    std::unique_lock<std::mutex> lock(inbox.mutex);
    // The queue is tested before the clock, so a waiting message is taken even past the deadline.
    while (inbox.queue.empty()) {
        if (HostNowMs() >= deadline_ms) return false;
        HostWaitUntil(inbox.cv, lock, deadline_ms);
    }
    *out = inbox.queue.front();
    inbox.queue.pop_front();
    return true;
}

size_t InboxSize(Inbox& inbox) {
    std::lock_guard<std::mutex> lock(inbox.mutex);
    return inbox.queue.size();
}

void InboxClear(Inbox& inbox) {
    std::lock_guard<std::mutex> lock(inbox.mutex);
    inbox.queue.clear();
}

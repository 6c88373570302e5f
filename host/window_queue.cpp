/*
 * Carries messages through a mutex-guarded FIFO to the thread that drains it with WindowQueueTake
 * or WindowQueueWait. A push wakes a blocked reader and calls the notifier, if set, at most once
 * until WindowQueueRearm. WindowQueueSend also blocks until enough WindowQueueDone calls have been
 * counted, so the drainer owes one for each message marked sent.
 */
#include "host/window_queue.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {
struct WindowQueue {
    std::mutex mutex;
    std::condition_variable cv;
    std::condition_variable done_cv;
    std::deque<WindowMessage> queue;
    // Sends number themselves from sent: the one with ticket 3 returns once done reaches 3.
    uint64_t sent = 0;
    uint64_t done = 0;
};
// Never destroyed: other threads may still post while the process ends.
WindowQueue& Q() {
    static WindowQueue* q = new WindowQueue;
    return *q;
}
std::atomic<bool> g_woken{false};
std::atomic<void (*)()> g_notify{nullptr};

void Push(const WindowMessage& m) {
    WindowQueue& q = Q();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.queue.push_back(m);
    }
    q.cv.notify_one();
    if (auto notify = g_notify.load(); notify && !g_woken.exchange(true)) notify();
}
}  // namespace

void WindowQueueSetNotifier(void (*notify)()) { g_notify.store(notify); }

void WindowQueuePost(uint32_t message, uintptr_t wparam, intptr_t lparam) { Push({message, wparam, lparam, false}); }

// Calling this from the draining thread would block for good, since that thread has to call
// WindowQueueDone.
void WindowQueueSend(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    WindowQueue& q = Q();
    uint64_t ticket;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        ticket = ++q.sent;
    }
    Push({message, wparam, lparam, true});
    std::unique_lock<std::mutex> lock(q.mutex);
    q.done_cv.wait(lock, [&] { return q.done >= ticket; });
}

bool WindowQueueTake(WindowMessage* out) {
    WindowQueue& q = Q();
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.queue.empty()) return false;
    *out = q.queue.front();
    q.queue.pop_front();
    return true;
}

void WindowQueueWait(WindowMessage* out) {
    WindowQueue& q = Q();
    std::unique_lock<std::mutex> lock(q.mutex);
    q.cv.wait(lock, [&] { return !q.queue.empty(); });
    *out = q.queue.front();
    q.queue.pop_front();
}

void WindowQueueDone() {
    WindowQueue& q = Q();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        ++q.done;
    }
    q.done_cv.notify_all();
}

// Rearm before draining: a message pushed between the last take and a later rearm would notify
// nobody.
void WindowQueueRearm() { g_woken.store(false); }

void WindowQueuePostQuit(int code) { WindowQueuePost(kWindowMsgQuit, uintptr_t(code), 0); }

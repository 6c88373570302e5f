#include "host/window_queue.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {
std::mutex g_mutex;
std::condition_variable g_cv;
std::condition_variable g_done_cv;
std::deque<WindowMessage> g_queue;
uint64_t g_sent = 0;
uint64_t g_done = 0;
std::atomic<bool> g_woken{false};
std::atomic<void (*)()> g_notify{nullptr};

void Push(const WindowMessage& m) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_queue.push_back(m);
    }
    g_cv.notify_one();
    if (auto notify = g_notify.load(); notify && !g_woken.exchange(true)) notify();
}
}  // namespace

void WindowQueueSetNotifier(void (*notify)()) { g_notify.store(notify); }

void WindowQueuePost(uint32_t message, uintptr_t wparam, intptr_t lparam) { Push({message, wparam, lparam, false}); }

void WindowQueueSend(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    uint64_t ticket;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        ticket = ++g_sent;
    }
    Push({message, wparam, lparam, true});
    std::unique_lock<std::mutex> lock(g_mutex);
    g_done_cv.wait(lock, [&] { return g_done >= ticket; });
}

bool WindowQueueTake(WindowMessage* out) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_queue.empty()) return false;
    *out = g_queue.front();
    g_queue.pop_front();
    return true;
}

void WindowQueueWait(WindowMessage* out) {
    std::unique_lock<std::mutex> lock(g_mutex);
    g_cv.wait(lock, [] { return !g_queue.empty(); });
    *out = g_queue.front();
    g_queue.pop_front();
}

void WindowQueueDone() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        ++g_done;
    }
    g_done_cv.notify_all();
}

void WindowQueueRearm() { g_woken.store(false); }

void WindowQueuePostQuit(int code) { WindowQueuePost(kWindowMsgQuit, uintptr_t(code), 0); }

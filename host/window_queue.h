// Messages from the device side (and from signal handling) to the window
// thread. One queue; the window side is told once per batch (a coalesced
// wake-up) and drains it.
#pragma once
#include <cstdint>

struct WindowMessage {
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
    bool sent;  // the poster waits for WindowQueueDone
};

enum : uint32_t { kWindowMsgQuit = 0x0012 };

// How the window side is woken when the queue becomes non-empty; the
// default wakes a thread blocked in WindowQueueWait.
void WindowQueueSetNotifier(void (*notify)());

void WindowQueuePost(uint32_t message, uintptr_t wparam, intptr_t lparam);
// Posts and waits until the window side calls WindowQueueDone for it.
void WindowQueueSend(uint32_t message, uintptr_t wparam, intptr_t lparam);
// Takes one message; false when the queue is empty.
bool WindowQueueTake(WindowMessage* out);
// Blocks until a message is there and takes it.
void WindowQueueWait(WindowMessage* out);
// The window side has handled a sent message.
void WindowQueueDone();
// Clears the "woken" mark so that the next post wakes the window side again.
void WindowQueueRearm();
void WindowQueuePostQuit(int code);

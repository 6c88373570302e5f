// Application tasks as other subsystems see them.
#pragma once
#include <cstdint>

#include "oro_types.h"

constexpr int kTaskSlots = 31;  // 0 the System task, 1-30 applications

extern "C" {
// The task whose code runs now (0 the System task).
int OsCurrentTask();
// Posts from OS code (sender 0); never blocks.
void OsPostAppMessage(int task, const AppMessage* message);
void OsBroadcastMessage(const AppMessage* message);
}

// Task-end cleanup: subsystems register what they release when a task ends.
using TaskEndHook = void (*)(int task);

// Application timers: per-task timers by id, all served by kernel timer 8.
#pragma once
#include <cstdint>

#include "oro_types.h"

constexpr int kAppTimers = 47;
constexpr int kAppTimerKernelSlot = 8;

struct AppTimer {
    int32_t task;
    int32_t id;
    int32_t period;   // ticks; the absolute expiry for type 3
    uint32_t expiry;
    uint16_t type;
    AppTimer* next;
};

void OsAppTimerInit();
intptr_t OsSetAppTimer(int task, int id, int32_t period, uint32_t type);
void OsKillAppTimer(int task, int id);
void OsAppTimerExpiry();
void OsReleaseTaskTimers(int task);
void OsAppTimerDump();
int OsActiveAppTimers();
// Re-arms a periodic timer when its task takes the timer message.
int OsAppTimerOnMessageTaken(int task, AppMessage* message);

// Bodies of OroSetTimer, OroKillTimer and OroSleep for the calling task.
intptr_t OsOroSetTimer(int id, int32_t period, uint32_t type);
void OsOroKillTimer(int id);
intptr_t OsSleepTask(uint32_t ticks);

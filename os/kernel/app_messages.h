// Application messages: the fixed pool, per-task queues, post, send, sync
// send, reply and the filtered receive.
#pragma once
#include <cstdint>

#include "oro_types.h"

constexpr int kAppMessagePool = 120;

struct AppMessageNode {
    AppMessageNode* next;
    uint32_t sender;
    uint32_t sender_waits;
    AppMessage message;
};

extern uint32_t g_priority_message_count;
extern bool g_serial_read_happened;

void OsAppMessagePoolInit();
int OsAppMessagesFree();

extern "C" {
void OsPostAppMessage(int task, const AppMessage* message);
void OsBroadcastMessage(const AppMessage* message);
}
int OsPostAppMessageFrom(int task, const AppMessage* message, uint32_t sender);
intptr_t OsOroPostMessage(int task, const AppMessage* message);
intptr_t OsSendAppMessage(int task, const AppMessage* message);
intptr_t OsSendSyncAppMessage(int task, const AppMessage* message, AppMessage* reply);
intptr_t OsReplyAppMessage(int task, const AppMessage* message);
intptr_t OsReceiveAppMessage(AppMessage* buffer);
intptr_t OsWaitForSpecificMessage(AppMessage* buffer, const AppMessage* filter, uint32_t flags);
intptr_t OsReceiveFiltered(AppMessage* buffer);
intptr_t OsPeekAppMessage();
bool OsMessageMatchesFilter(const AppMessage* message, const AppMessage* filter, uint32_t flags);

// Runs the take-time hooks of the OS modules on a message being delivered;
// 0 when the OS consumed it.
int OsFilterDeliveredMessage(int task, AppMessage* message, uint32_t sender);
// Frees a task's queued messages at its end, releasing blocked senders.
void OsDiscardTaskQueue(int task);
// Removes the timer messages of one id posted by the OS from a task's queue.
void OsPurgeTimerMessages(int task, int id);

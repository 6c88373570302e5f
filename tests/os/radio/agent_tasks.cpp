/*
 * Runs actions supplied by a test inside kernel tasks and passes the other messages those tasks
 * take to one handler. The shared g_agents keeps an action and a hold flag per task; a posted
 * command message makes the task look at them. AgentsReset must come before the tasks start,
 * because AgentTask calls start once, ahead of its loop.
 */
#include "agent_tasks.h"

#include "oro_sys.h"
#include "os/kernel/app_messages.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"

namespace {
constexpr uint32_t kCommandDevice = 0x4000;
constexpr uint32_t kRun = 1, kHold = 2, kLetGo = 3;
constexpr uint16_t kWakeLevel5 = 0x3001;  // traced and dropped by the dispatcher

struct Agents {
    std::function<void()> action[kTaskSlots];
    bool hold[kTaskSlots] = {};
    void (*start)() = nullptr;
    AgentMessageFn on_message = nullptr;
};
Agents g_agents;

void PostCommand(int task, uint32_t event) {
    AppMessage m{kCommandDevice, event, 0, {}};
    // The action must already be stored, since the task may run as soon as level 5 is woken.
    OsPostAppMessageFrom(task, &m, 0);
    AgentsWakeLevel5();
}
}  // namespace

void AgentsReset(void (*start)(), AgentMessageFn on_message) {
    for (auto& a : g_agents.action) a = nullptr;
    for (bool& h : g_agents.hold) h = false;
    g_agents.start = start;
    g_agents.on_message = on_message;
}

void AgentTask() {
    int me = OroGetCurrentTaskID();
    if (g_agents.start) g_agents.start();
    for (;;) {
        AppMessage m;
        if (g_agents.hold[me]) {
            // A held task still takes messages from kCommandDevice, otherwise kLetGo could not
            // reach it.
            AppMessage filter{kCommandDevice, 0, 0, {}};
            OroWaitForSpecificMessage(&m, &filter, 1);
        } else {
            OroGetMessageRaw(&m);
        }
        if (m.device == kCommandDevice) {
            if (m.event == kRun) {
                // The slot is emptied before the call, so an action may store a successor for its
                // own task without losing it afterwards.
                auto action = std::move(g_agents.action[me]);
                g_agents.action[me] = nullptr;
                if (action) action();
            } else {
                g_agents.hold[me] = m.event == kHold;
            }
            continue;
        }
        if (g_agents.on_message) g_agents.on_message(me, m);
    }
}

void AgentDo(int task, std::function<void()> action) {
    g_agents.action[task] = std::move(action);
    PostCommand(task, kRun);
}

void AgentHold(int task, bool hold) { PostCommand(task, hold ? kHold : kLetGo); }

void AgentsWakeLevel5() { OsPostKernelEvent(5, kWakeLevel5); }

// Application tasks for the radio tests on a kernel on the test thread:
// each agent runs the actions the test hands it (Do) and gives every other
// message it takes to the test's handler; an agent that is held leaves its
// messages queued until it is let go.
#pragma once
#include <functional>

#include "oro_types.h"

using AgentMessageFn = void (*)(int task, const AppMessage& message);

// Before the agents start: what each does first (nullptr: nothing) and
// where their messages go.
void AgentsReset(void (*start)(), AgentMessageFn on_message);
// The agents' task entry.
void AgentTask();
// Runs action as task `task`; returns when every task waits.
void AgentDo(int task, std::function<void()> action);
void AgentHold(int task, bool hold);
// Level 5 looks at its tasks (a kernel event its dispatcher drops).
void AgentsWakeLevel5();

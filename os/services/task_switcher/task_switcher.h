// The task switcher: the screen on which the user picks the application to
// bring to the foreground. It runs in task 0, which keeps serving its other
// messages through OsHandleSystemMessage meanwhile.
#pragma once
#include <cstdint>

#include "oro_types.h"

constexpr int kSwitcherNone = 31;  // no entry selected yet
constexpr int kSwitcherCancel = 0;

// Runs the switcher; previous is the task that comes back on CANCEL.
// Returns 0 after a choice, or the non-zero result of the System task's
// handler that ended it early.
int TaskSwitcherShow(int previous);
// The switcher as a run starts: not running, no task remembered.
void TaskSwitcherReset();
// The task in the foreground before the switcher was asked for.
int TaskSwitcherPrevious();
// The switcher's default icon for tasks without one (16 x 16).
extern const BitmapDescriptor kDefaultTaskIcon;

extern "C" {
// Subsystem hooks: the foreground task is told that a name or subtitle
// changed ({1, 262}); OroInvokeTaskSwitcher's service.
void TaskSwitcherNotifyForeground();
void OsInvokeTaskSwitcher();
}

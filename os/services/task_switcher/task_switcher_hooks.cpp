// The hooks the task switcher provides.
#include "os/kernel/hooks.h"
#include "os/services/task_switcher/task_switcher.h"

void TaskSwitcherRegisterHooks(OsHooks& h) {
    h.TaskSwitcherNotifyForeground = TaskSwitcherNotifyForeground;
    h.OsInvokeTaskSwitcher = OsInvokeTaskSwitcher;
    h.TaskSwitcherShow = TaskSwitcherShow;
}

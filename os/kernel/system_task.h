// The System task (task 0 on kernel level 5) and the level-5 dispatcher.
#pragma once

extern "C" {
// The entry of kernel level 5.
void OsSystemTaskMain();
}
[[noreturn]] void OsSystemTaskHandOver();
// Receives one kernel message at level 5 (blocking while none is queued)
// and hands it to its handler with task 0 current.
void OsDispatchKernelMessage();

// Every way a run of the simulator ends writes the flash image back: the
// orderly quit (the window, the Quit command, SIGINT and SIGTERM), exit()
// called by device code, which becomes an orderly quit, SIGINT or SIGTERM
// while the modules are still loading, and a fault that the device does not
// take as its own (port/device_fault.h), after which the process ends
// naming the module and the address of the fault on standard error.
#pragma once

// Installed first by StartSimulation on the thread that runs the window:
// the signal thread, the fatal-signal handlers, the exit hook.
void SimInstallExitHandling();
// The window loop runs: from now on SIGINT and SIGTERM quit through it.
void SimWindowLoopStarted();
// An application module now loaded (its path as the loader knows it), so
// that a fault or an exit() can name it.
void SimNoteApplicationModule(const char* path);

// Faults of the device thread. A task that touches a guard page or a wild
// address takes SIGSEGV or SIGBUS on the device thread; instead of ending
// the simulator, the device shows it as the device does: the thread is sent
// on, on a stack of its own, into the OS's fatal path with the registers the
// fault saved. Faults of other threads, and faults the OS does not take
// (before boot, on level 0 itself, during a fatal error), stay host crashes.
#pragma once
#include <signal.h>

#include <cstdint>

#include "port/registers.h"

struct DeviceFault {
    int signal;
    uintptr_t address;  // where the access went (si_addr)
    RegisterBlock registers;
};

// The OS's side of it, set once the OS can take a fault.
struct DeviceFaultHandler {
    // Whether the OS takes this fault (called in the signal handler: it may
    // only read state).
    bool (*accept)(const DeviceFault& fault);
    // Where the device thread goes on, on the fault stack; never returns.
    void (*resume)(const DeviceFault& fault);
};
void PortSetDeviceFaultHandler(const DeviceFaultHandler* handler);

// Run by the device thread at its start: its alternate signal stack, its
// identity and the stack faults resume on.
void PortDeviceFaultThreadInit();

// Called first by the process's fatal-signal handler (installed with
// SA_SIGINFO | SA_ONSTACK): true when the fault was the device thread's and
// the OS takes it; the handler then returns and the thread goes on in the
// OS. False: the fault is the host's to handle.
bool PortTryDeviceFault(int sig, siginfo_t* info, void* ucontext);

// Installs SIGSEGV and SIGBUS handlers that try PortTryDeviceFault and
// otherwise hand the signal to the handler that was there before (or the
// default action).
void PortInstallDeviceFaultHandler();

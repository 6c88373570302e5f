// The port layer: how the device OS runs on a host thread of this machine.
//
// The model. One host thread, the device thread, runs the whole OS: its
// kernel levels, the system stack and the task stacks are execution
// contexts on stacks of their own, switched by a hand-written routine
// (context.h); nothing else ever runs device code. Host threads (the
// window, serial ports, network simulators) reach the device only by
// posting to the device thread's inbox (device_thread.h); the device
// reaches the window only through its window sink. Time is the host clock
// (clock.h), injectable so that tests move it by hand. Trace records
// (trace.h) and message boxes (host_ui.h) are the two host services every
// layer below the desktop program may call.
//
// The contract, fixed and small:
//   the port provides  contexts and their switch, call-on-stack, stack
//                      registration for Valgrind and the sanitizers; the
//                      device thread, its inbox and reset; the clock and
//                      sleeps; the window sink; boxes.
//   the OS provides    the body of the device thread (OsDeviceMain, handed
//                      to SimStartDeviceThread) and the writer of the trace
//                      records (os/kernel/trace.cpp).
// The port includes nothing above it.
#pragma once

#include "port/clock.h"
#include "port/context.h"
#include "port/device_thread.h"
#include "port/host_ui.h"
#include "port/inbox.h"
#include "port/trace.h"

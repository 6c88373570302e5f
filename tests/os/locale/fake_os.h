// A fake OS build that runs a module's task entry on the test thread:
// DEVAPI.EXE binds to its exports, and the task's end (OroTerminateThread)
// or fatal error (OroCatastrophicFailure) returns to the caller.
#pragma once
#include <cstddef>

enum FakeOsEnd { kFakeOsReturned = 0, kFakeOsTerminated, kFakeOsFailed, kFakeOsUnsupported };

struct FakeOsRun {
    FakeOsEnd end;
    const char* failure_text;  // what OroCatastrophicFailure was given
    int yields;
    size_t facet32_calls_at_first_yield;
};

using FakeOsRunTaskFn = FakeOsRun (*)(void (*entry)());

// Small fakes of the kernel services the storage code calls, so that the
// storage tests do not depend on the OS library: trace records are counted,
// fatal errors are recorded and return, the current task is settable, and
// the hourglass counts its calls.
#pragma once
#include <cstdint>
#include <string>

struct FakeKernel {
    int current_task = 0;
    int fatal_count = 0;
    std::string last_fatal_text;
    int last_fatal_error = -1;
    int last_fatal_text_id = -2;
    uint64_t trace_records = 0;
    int hourglass_shows = 0;
    int hourglass_hides = 0;
    int event_polls = 0;
    // Bytes of every trace record (the password test checks that no stored
    // byte is ever traced).
    std::string trace_bytes;
    bool keep_trace_bytes = false;
};

extern FakeKernel g_fake_kernel;
void FakeKernelReset();

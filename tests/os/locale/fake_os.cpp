// The fake OS build of fake_os.h.
#include "tests/os/locale/fake_os.h"

#include <csetjmp>
#include <cstring>

#include "tests/os/locale/facet32_standin.h"

namespace {
// Runs a task entry on the caller's thread and turns the way it ends into a FakeOsRun.
// FakeOsRunTask sets the jump point; the exports that end a task note the reason in g_run and jump
// back there, so they may be called only while an entry is running.
std::jmp_buf g_back;
FakeOsRun g_run;
char g_text[256];
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void OroCatastrophicAPIFailure() {
    g_run.end = kFakeOsUnsupported;
    std::longjmp(g_back, 1);
}

__attribute__((visibility("default"))) void OroTaskYield() {
    if (g_run.yields++ == 0) g_run.facet32_calls_at_first_yield = Facet32StandInCallCount();
}

__attribute__((visibility("default"))) void OroTerminateThread() {
    g_run.end = kFakeOsTerminated;
    std::longjmp(g_back, 1);
}

__attribute__((visibility("default"))) void OroCatastrophicFailure(const char* text) {
    g_run.end = kFakeOsFailed;
    // Copies at most 255 characters, so the last byte stays 0.
    strncpy(g_text, text ? text : "", sizeof g_text - 1);
    g_run.failure_text = g_text;
    std::longjmp(g_back, 1);
}

__attribute__((visibility("default"))) FakeOsRun FakeOsRunTask(void (*entry)()) {
    g_run = FakeOsRun{kFakeOsReturned, nullptr, 0, 0};
    g_text[0] = 0;
    if (setjmp(g_back) == 0) entry();
    return g_run;
}

}  // extern "C"

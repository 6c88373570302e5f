// The cost of the API path: a DEVAPI.EXE stub, a plain call gate, and a
// synchronous send and reply between two tasks.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include "oro.h"
#include "os/kernel/app_start.h"
#include "os/kernel/app_timers.h"
#include "os/kernel/boot.h"
#include "os/kernel/call_gates.h"
#include "os/kernel/heap_init.h"
#include "os/kernel/kernel.h"
#include "os/kernel/system_task.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "tests/support/test_kernel.h"

namespace {

benchmark::State* g_state = nullptr;

// A kernel on this thread whose System task runs body once every task has
// started; control comes back when every task waits.
void RunOnDevice(void (*body)(), std::vector<void (*)()> tasks = {}, bool host_yield = false) {
    TestKernelSetUp();
    if (host_yield) TestKernelTearDown();  // the scheduler's real 1 ms host yield
    TestKernelRunTasks(tasks, body);
}

void BM_DirectCall(benchmark::State& state) {
    g_state = &state;
    RunOnDevice([] {
        for (auto _ : *g_state) benchmark::DoNotOptimize(OsGetLanguage());
    });
}
BENCHMARK(BM_DirectCall);

void BM_PlainGateCall(benchmark::State& state) {
    g_state = &state;
    RunOnDevice([] {
        for (auto _ : *g_state) benchmark::DoNotOptimize(OroGetLanguage());
    });
}
BENCHMARK(BM_PlainGateCall);

// DEVAPI.EXE's stub in front of an OS function, against calling it directly.
void BM_DevapiStubCall(benchmark::State& state) {
    void* lib = dlopen(ORO_BIN_DIR "/DEVAPI.EXE", RTLD_NOW | RTLD_LOCAL);
    auto map = lib ? reinterpret_cast<void* (*)(const char*, uint32_t*)>(dlsym(lib, "MapSimulationDLL")) : nullptr;
    void* os = map ? map(ORO_BIN_DIR "/OSHandheldDatatac.so", nullptr) : nullptr;
    auto stub = os ? reinterpret_cast<uint32_t (*)()>(dlsym(lib, "OroGetOSversion")) : nullptr;
    if (!stub) {
        state.SkipWithError("DEVAPI.EXE or the OS build is missing");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(stub());
}
BENCHMARK(BM_DevapiStubCall);

void BM_OsFunctionCalledDirectly(benchmark::State& state) {
    void* os = dlopen(ORO_BIN_DIR "/OSHandheldDatatac.so", RTLD_NOW | RTLD_LOCAL);
    auto fn = os ? reinterpret_cast<uint32_t (*)()>(dlsym(os, "OroGetOSversion")) : nullptr;
    if (!fn) {
        state.SkipWithError("the OS build is missing");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(fn());
}
BENCHMARK(BM_OsFunctionCalledDirectly);

void Replier() {
    for (;;) {
        AppMessage m;
        int from = OroGetMessageRaw(&m);
        OroReplyMessage(from, &m);
    }
}

void SyncRoundTrips() {
    AppMessage m{0x4000, 1, 0, {}}, reply{};
    for (auto _ : *g_state) OroSendSyncMessage(1, &m, &reply);
}

void BM_SyncSendReplyRoundTrip(benchmark::State& state) {
    g_state = &state;
    RunOnDevice(SyncRoundTrips, {Replier});
    TestKernelTearDown();
}
BENCHMARK(BM_SyncSendReplyRoundTrip);

// The same as users meet it: every scheduler pass gives the host 1 ms.
void BM_SyncSendReplyRoundTripWithHostYield(benchmark::State& state) {
    g_state = &state;
    RunOnDevice(SyncRoundTrips, {Replier}, true);
}
BENCHMARK(BM_SyncSendReplyRoundTripWithHostYield)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
BENCHMARK_MAIN();

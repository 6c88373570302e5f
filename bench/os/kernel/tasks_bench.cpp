// The cost of the API path: a DEVAPI.EXE stub, a plain call gate, a
// blocking gate that does not block, and a synchronous send and reply
// between two tasks; with the scheduler's real host hooks, the round trip
// as users meet it and the CPU a task spinning on OroTaskYield takes.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <time.h>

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
void (*g_body)() = nullptr;

// A kernel on this thread whose System task runs body once every task has
// started; control comes back when every task waits. With host_hooks the
// scheduler looks at the host on every pass and sleeps on idle passes, as
// in a run after the System task's hand-over.
void RunOnDevice(void (*body)(), std::vector<void (*)()> tasks = {}, bool host_hooks = false) {
    TestKernelSetUp();
    if (host_hooks) {
        TestKernelTearDown();  // the scheduler's real hooks
        g_body = body;
        body = [] {
            OsSchedulerBootDone();
            g_body();
        };
    }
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

// A blocking gate whose service switches nothing: it saves the task, runs
// the service at the system stack's top and resumes the same task.
void BM_BlockingGateThatDoesNotBlock(benchmark::State& state) {
    g_state = &state;
    RunOnDevice([] {
        for (auto _ : *g_state) OroSetReceiveFromDevice(3, 1);
    });
}
BENCHMARK(BM_BlockingGateThatDoesNotBlock);

// A lone task's yield: a blocking gate and a scheduler pass that finds no
// other task.
void BM_LoneTaskYield(benchmark::State& state) {
    g_state = &state;
    RunOnDevice([] {
        for (auto _ : *g_state) OroTaskYield();
    });
}
BENCHMARK(BM_LoneTaskYield);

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

// The same as users meet it: the scheduler's real host hooks (events looked
// at on every pass, a host sleep on passes with nothing new).
void BM_SyncSendReplyRoundTripWithHostYield(benchmark::State& state) {
    g_state = &state;
    RunOnDevice(SyncRoundTrips, {Replier}, true);
}
BENCHMARK(BM_SyncSendReplyRoundTripWithHostYield);

// Two tasks exchanging messages as fast as they can: 100,000 round trips.
void HundredThousandRoundTrips() {
    AppMessage m{0x4000, 1, 0, {}}, reply{};
    for (auto _ : *g_state)
        for (int i = 0; i < 100000; ++i) OroSendSyncMessage(1, &m, &reply);
}

void BM_HundredThousandRoundTripsWithHostYield(benchmark::State& state) {
    g_state = &state;
    RunOnDevice(HundredThousandRoundTrips, {Replier}, true);
}
BENCHMARK(BM_HundredThousandRoundTripsWithHostYield)->Unit(benchmark::kMillisecond)->UseRealTime();

// A lone task spinning on OroTaskYield for a second with the real hooks:
// the share of one core the device thread takes.
double ThreadCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
double WallSeconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void SpinForASecond() {
    for (auto _ : *g_state) {
        const double cpu0 = ThreadCpuSeconds(), wall0 = WallSeconds();
        long yields = 0;
        while (WallSeconds() - wall0 < 1.0) {
            OroTaskYield();
            ++yields;
        }
        g_state->counters["cpu_percent"] = 100.0 * (ThreadCpuSeconds() - cpu0) / (WallSeconds() - wall0);
        g_state->counters["yields"] = double(yields);
    }
}

void BM_SpinningYielderCpu(benchmark::State& state) {
    g_state = &state;
    RunOnDevice(SpinForASecond, {}, true);
}
BENCHMARK(BM_SpinningYielderCpu)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();

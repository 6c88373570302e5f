// The cost of the API path: a DEVAPI.EXE stub, a plain call gate, and a
// synchronous send and reply between two tasks.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/mman.h>

#include "kernel/app_start.h"
#include "kernel/app_timers.h"
#include "kernel/boot.h"
#include "kernel/call_gates.h"
#include "kernel/device_thread.h"
#include "kernel/heap_init.h"
#include "kernel/kernel.h"
#include "kernel/system_task.h"
#include "kernel/tasks.h"
#include "oro.h"

namespace {

// The bodies run as plain function pointers, which cannot capture anything, so the benchmark state
// reaches them through this global.
benchmark::State* g_state = nullptr;
void (*g_body)() = nullptr;
StackArea g_area;
void* g_heap = nullptr;

// A kernel on this thread whose System task runs g_body once every task has
// started; control comes back when every task waits.
void RunOnDevice(void (*body)(), std::vector<void (*)()> tasks = {}) {
    OsThreadStackBounds();
    // The library may call a benchmark function several times. The stacks and the heap memory are
    // reserved on the first call and used again, while the kernel on top of them is initialised
    // anew each time.
    if (!g_area.base) OsReserveStackArea(&g_area);
    g_system_stack = {g_area.system, g_area.system_top};
    for (int i = 1; i <= kTaskSlotCount; ++i) OsSetTaskSlotStack(i, g_area.task_slot[i], g_area.task_slot_top[i]);
    OsSetSystemTaskStackBlock(g_area.task0_stack_block);
    // MAP_32BIT places the heap in the low 2 GB, so its addresses fit in 32 bits.
    if (!g_heap) g_heap = mmap(nullptr, kHeapBaseBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    OsHeapInit(g_heap, kHeapBaseBytes);
    OsTimeBaseInit();
    OsKernelInit();
    OsKernelTimerInit();
    for (int level = 0; level < 6; ++level) OsSetLevelStack(level, g_area.level[level]);
    g_in_callgate = 1;
    g_interrupt_word = kInterruptsEnabled;
    g_body = body;
    // Static for the same reason as g_body: the lambda below becomes a plain function pointer and
    // can reach only objects that need no capture. It is assigned on every call, so no task of an
    // earlier run remains.
    static std::vector<void (*)()> s_tasks;
    s_tasks = tasks;
    // Level 5 does the boot: first the tables, then the tasks, and only then does it leave the
    // boot context for the System task.
    OsStartKernelLevel(5, [] {
        OsTaskTableInit();
        OsTaskSwitchInit();
        OsAppTimerInit();
        for (auto t : s_tasks) OsCreateTask(t, 8000);
        OsLeaveBootContext([] {
            // Lets the created tasks run up to their first wait, so that their start is not part
            // of the measurement.
            OroTaskYield();
            g_body();
            for (;;) {
                // No message sent in this file matches 0xDEAD, so the System task stays waiting
                // here and RunOnDevice can return.
                AppMessage m, f{0xDEAD, 0, 0, {}};
                OroWaitForSpecificMessage(&m, &f, 1);
            }
        });
    }, uintptr_t(g_area.level[5].bottom) + g_area.level[5].size);
}

void BM_DirectCall(benchmark::State& state) {
    g_state = &state;
    RunOnDevice([] {
        for (auto _ : *g_state) benchmark::DoNotOptimize(OsGetLanguage());
    });
}
BENCHMARK(BM_DirectCall);

// The same query as in BM_DirectCall but through the gate; the difference between the two is the
// cost of the gate.
void BM_PlainGateCall(benchmark::State& state) {
    g_state = &state;
    RunOnDevice([] {
        for (auto _ : *g_state) benchmark::DoNotOptimize(OroGetLanguage());
    });
}
BENCHMARK(BM_PlainGateCall);

// DEVAPI.EXE's stub in front of an OS function, against calling it directly.
void BM_DevapiStubCall(benchmark::State& state) {
    // Each step runs only if the one before it succeeded, so the single test of stub covers a
    // missing library, a missing symbol and a failed mapping.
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

// The counterpart of BM_DevapiStubCall: the same function, looked up in the OS library itself.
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

// Answers each message with its own content. The sender waits for the reply, so every message
// taken must be answered.
void Replier() {
    for (;;) {
        AppMessage m;
        int from = OroGetMessageRaw(&m);
        OroReplyMessage(from, &m);
    }
}

// Destination 1 is the Replier, the only task the callers pass to RunOnDevice.
void SyncRoundTrips() {
    AppMessage m{0x4000, 1, 0, {}}, reply{};
    for (auto _ : *g_state) OroSendSyncMessage(1, &m, &reply);
}

void BM_SyncSendReplyRoundTrip(benchmark::State& state) {
    g_state = &state;
    // An empty hook takes the host sleep out of the scheduler passes. The usual hook is put back
    // afterwards, because the next benchmark measures with it.
    g_yield_hook = [] {};
    RunOnDevice(SyncRoundTrips, {Replier});
    g_yield_hook = OsPollHostEventsAndSleep;
}
BENCHMARK(BM_SyncSendReplyRoundTrip);

// The same as users meet it: every scheduler pass gives the host 1 ms.
void BM_SyncSendReplyRoundTripWithHostYield(benchmark::State& state) {
    g_state = &state;
    RunOnDevice(SyncRoundTrips, {Replier});
}
// The count is fixed and small because each round trip includes sleeps of the host.
BENCHMARK(BM_SyncSendReplyRoundTripWithHostYield)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
BENCHMARK_MAIN();

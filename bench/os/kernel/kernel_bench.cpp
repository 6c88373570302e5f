// Kernel hand-over costs beside the alternatives a host simulator could
// use, the idle simulator's CPU use and the time from start to all levels
// running.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "os/kernel/kernel.h"
#include "port/context.h"
#include "tests/support/process.h"
#include "tests/support/timed_child.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr size_t kStack = 256 * 1024;

// mmap returns the lowest address of the block and stacks grow down, so callers that need a
// starting stack pointer add kStack to the result.
void* NewStack() {
    return mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}

// --- a kernel message from level 5 to a waiting level 3 and back ---
benchmark::State* g_state = nullptr;

// Answers one message and returns, so the repetition over many round trips is not a loop in here.
// The message goes back unchanged, so code 600 survives in the sender's m.
void EchoLevel3() {
    KernelMessage m;
    OsReceiveKernelMessage(&m);
    OsPostKernelMessage(5, &m);
}

void BenchLevel5() {
    KernelMessage m{};
    m.code = 600;
    for (auto _ : *g_state) {
        OsPostKernelMessage(3, &m);  // runs level 3, which answers
        OsReceiveKernelMessage(&m);
    }
    // The entry must not return once the timed loop ends. It waits for a message that nothing here
    // sends, which leaves the processor to the benchmark function.
    KernelMessage x;
    for (;;) OsReceiveKernelMessage(&x);
}

// The library may call this several times with different iteration counts, so each call sets up
// the kernel, the stacks and g_state again.
void BM_KernelMessageRoundTrip(benchmark::State& state) {
    OsThreadStackBounds();
    OsKernelInit();
    OsKernelTimerInit();
    g_interrupt_word = kInterruptsEnabled;
    void* s3 = NewStack();
    void* s5 = NewStack();
    OsSetLevelStack(3, {s3, kStack});
    OsSetLevelStack(5, {s5, kStack});
    // Level 5's entry iterates over g_state, so this must be set before that level starts.
    g_state = &state;
    // Level 3 starts first, so that it is there to answer level 5's first post.
    OsStartKernelLevel(3, EchoLevel3, uintptr_t(s3) + kStack);
    OsStartKernelLevel(5, BenchLevel5, uintptr_t(s5) + kStack);
}
BENCHMARK(BM_KernelMessageRoundTrip);

// --- a bare stack switch there and back ---
ExecContext g_main_ctx, g_peer_ctx;
// The first switch enters at the top; later ones resume inside the loop, so one benchmark
// iteration costs two switches.
void PeerLoop(void*) {
    OsContextEntered();
    for (;;) OsContextSwitch(&g_peer_ctx, &g_main_ctx);
}

void BM_BareSwitchRoundTrip(benchmark::State& state) {
    OsThreadStackBounds();
    void* s = NewStack();
    OsContextPrepare(&g_peer_ctx, uintptr_t(s) + kStack, {s, kStack}, PeerLoop, nullptr);
    for (auto _ : state) OsContextSwitch(&g_main_ctx, &g_peer_ctx);
}
BENCHMARK(BM_BareSwitchRoundTrip);

// --- the same with swapcontext ---
ucontext_t g_uc_main, g_uc_peer;
void UcPeer() {
    for (;;) swapcontext(&g_uc_peer, &g_uc_main);
}

void BM_SwapcontextRoundTrip(benchmark::State& state) {
    void* s = NewStack();
    // makecontext only modifies a context that getcontext has filled in, so this call has to come
    // first.
    getcontext(&g_uc_peer);
    g_uc_peer.uc_stack.ss_sp = s;
    g_uc_peer.uc_stack.ss_size = kStack;
    g_uc_peer.uc_link = nullptr;
    makecontext(&g_uc_peer, UcPeer, 0);
    for (auto _ : state) swapcontext(&g_uc_main, &g_uc_peer);
}
BENCHMARK(BM_SwapcontextRoundTrip);

// --- two threads handing over with a condition variable ---
void BM_ThreadHandOverRoundTrip(benchmark::State& state) {
    std::mutex m;
    std::condition_variable cv;
    // 1 hands the turn to the peer, 0 hands it back. Both sides wait on the same cv, so the
    // predicates decide who may go on and absorb spurious wakeups.
    int turn = 0;
    bool stop = false;
    std::thread peer([&] {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            cv.wait(lock, [&] { return turn == 1 || stop; });
            if (stop) return;
            turn = 0;
            cv.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> lock(m);
        turn = 1;
        cv.notify_all();
        cv.wait(lock, [&] { return turn == 0; });
    }
    {
        // Setting stop under the mutex keeps the peer from missing it between testing its
        // predicate and going to sleep.
        std::lock_guard<std::mutex> lock(m);
        stop = true;
    }
    cv.notify_all();
    peer.join();
}
// This thread sleeps during the peer's half, which its CPU time would leave out, hence wall time.
BENCHMARK(BM_ThreadHandOverRoundTrip)->UseRealTime();

std::string Orosim() { return std::string(ORO_BIN_DIR) + "/orosim"; }

// --- time from process start to every level started ---
// The line is stamped the moment it arrives through a pipe.
void BM_StartToAllLevels(benchmark::State& state) {
    TempDir dir;
    for (auto _ : state) {
        TimedChild sim = StartTimedChild(Orosim(), {"/HI", "/PS"}, {"ORO_DEBUG=1"}, dir.path);
        const double up_ms = WaitForLine(&sim, "MTS: all levels started", 20000);
        // The child is ended before the result is tested, so the error return leaves through the
        // same shutdown.
        SignalAndWait(&sim, SIGTERM, 10000);
        if (up_ms < 0) {
            state.SkipWithError("simulator did not start");
            return;
        }
        // Manual time is in seconds: 250 ms is reported as 0.25.
        state.SetIterationTime(up_ms / 1000);
    }
}
BENCHMARK(BM_StartToAllLevels)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// --- CPU used by an idle simulator over 20 s ---
void BM_IdleSimulatorCpu(benchmark::State& state) {
    TempDir dir;
    for (auto _ : state) {
        ChildProcess sim = StartChild(Orosim(), {"/HI", "/PS"}, {"ORO_DEBUG=1"}, dir.path, dir.path);
        WaitForText(sim.stderr_path, "MTS: all levels started", 20000);
        // Read only after the wait for the start line, to keep start-up work out of the
        // difference.
        long before = ChildCpuTicks(sim.pid);
        sleep(20);
        long after = ChildCpuTicks(sim.pid);
        kill(sim.pid, SIGTERM);
        WaitChild(&sim, 10000);
        KillChild(&sim);
        // With 100 ticks per second, 10 ticks are 0.1 s of CPU, or 0.5 percent of one core over
        // the 20 s.
        double seconds = double(after - before) / double(sysconf(_SC_CLK_TCK));
        state.counters["cpu_percent_of_one_core"] = 100.0 * seconds / 20.0;
    }
}
BENCHMARK(BM_IdleSimulatorCpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace



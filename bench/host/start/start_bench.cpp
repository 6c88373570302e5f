// The start and the quit of whole simulator processes, as a user meets
// them, each line of standard error stamped the moment it arrives:
//   orosim /HI /N hello.so from exec to idle (every level started);
//   the quit (SIGTERM to the end of the process) with an unchanged flash,
//   and with a changed one (written back and made durable);
//   orosim hello.so on an X server from exec to its first LCD frame.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tests/support/timed_child.h"

namespace {

const std::string kBin = ORO_BIN_DIR;
constexpr const char* kIdle = "MTS: all levels started";

// One run: the start to idle, then the quit; both in milliseconds. Runs
// follow each other as a user's do, not back to back: the system (the X
// server above all) is done with the one before.
bool RunOnce(const TempDir& dir, const std::vector<std::string>& args, const std::vector<std::string>& env,
             const char* up_line, double* start_ms, double* quit_ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    TimedChild sim = StartTimedChild(kBin + "/orosim", args, env, dir.path);
    *start_ms = WaitForLine(&sim, up_line, 20000);
    // The idle device: whatever the start posted is taken before the quit.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    *quit_ms = SignalAndWait(&sim, SIGTERM, 20000);
    return *start_ms >= 0 && *quit_ms >= 0 && sim.exit_status == 0;
}

void Report(benchmark::State& state, double ms) { state.SetIterationTime(ms / 1000); }

void BM_HeadlessStartToIdle(benchmark::State& state) {
    TempDir dir;
    for (auto _ : state) {
        double start, quit;
        if (!RunOnce(dir, {"/HI", "/N", kBin + "/hello.so"}, {"ORO_DEBUG=1"}, kIdle, &start, &quit)) {
            state.SkipWithError("the simulator did not start and quit");
            return;
        }
        Report(state, start);
    }
}
BENCHMARK(BM_HeadlessStartToIdle)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(21)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// The image exists and the run changes nothing: nothing to write back.
void BM_QuitWithUnchangedFlash(benchmark::State& state) {
    TempDir dir;
    double start, quit;
    RunOnce(dir, {"/HI", "/N", kBin + "/hello.so"}, {"ORO_DEBUG=1"}, kIdle, &start, &quit);
    for (auto _ : state) {
        if (!RunOnce(dir, {"/HI", kBin + "/hello.so"}, {"ORO_DEBUG=1"}, kIdle, &start, &quit)) {
            state.SkipWithError("the simulator did not start and quit");
            return;
        }
        Report(state, quit);
    }
}
BENCHMARK(BM_QuitWithUnchangedFlash)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(21)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// /N: the fresh image is written back whole and made durable.
void BM_QuitWithChangedFlash(benchmark::State& state) {
    TempDir dir;
    for (auto _ : state) {
        double start, quit;
        if (!RunOnce(dir, {"/HI", "/N", kBin + "/hello.so"}, {"ORO_DEBUG=1"}, kIdle, &start, &quit)) {
            state.SkipWithError("the simulator did not start and quit");
            return;
        }
        Report(state, quit);
    }
}
BENCHMARK(BM_QuitWithChangedFlash)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(21)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// An X server of its own for the windowed runs.
struct XServer {
    pid_t pid = -1;
    std::string display;
    bool Start() {
        for (int attempt = 0; attempt < 5 && pid < 0; ++attempt) {
            const int n = 300 + int((getpid() * 13 + attempt * 101) % 20000);
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            struct stat st;
            if (stat(socket.c_str(), &st) == 0) continue;
            pid = fork();
            if (pid == 0) {
                execlp("Xvfb", "Xvfb", (":" + std::to_string(n)).c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
                       "tcp", nullptr);
                _exit(127);
            }
            for (int i = 0; i < 200 && stat(socket.c_str(), &st) != 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (stat(socket.c_str(), &st) != 0) {
                Stop();
                continue;
            }
            display = ":" + std::to_string(n);
        }
        return pid > 0;
    }
    void Stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~XServer() { Stop(); }
};

void BM_WindowedStartToFirstLcdFrame(benchmark::State& state) {
    XServer x;
    if (!x.Start()) {
        state.SkipWithError("no X server (Xvfb) could be started");
        return;
    }
    TempDir dir;
    for (auto _ : state) {
        double start, quit;
        if (!RunOnce(dir, {kBin + "/hello.so"}, {"ORO_DEBUG=1", "DISPLAY=" + x.display}, "Window: first LCD frame",
                     &start, &quit)) {
            state.SkipWithError("the simulator did not draw its LCD and quit");
            return;
        }
        Report(state, start);
    }
}
BENCHMARK(BM_WindowedStartToFirstLcdFrame)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(21)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The simulated flash: one program call and one relocation move in process
// (the move for file-system areas of several sizes), and 16-byte DbAddRec
// calls timed by a module inside orosim /HI /L, with the relocation test
// off and with its default mask.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

#include "host/command_line.h"
#include "host/flash_open.h"
#include "hw/flash/flash_sim.h"
#include "tests/os/storage/support/fake_host.h"
#include "tests/os/storage/support/fake_kernel.h"
#include "tests/support/temp_dir.h"
#include "tests/support/timed_child.h"

namespace {

void OpenFlash(const TempDir& dir, int fs_sectors, uint32_t mask) {
    FakeKernelReset();
    FakeHostReset();
    g_cmdline = SimCommandLine{};
    g_cmdline.flash_timing = true;  // /L
    g_cmdline.relocation_mask = mask;
    SimFlashOpen(6080, fs_sectors, 0, false, dir.File("FSBench.dmp").c_str());
}

void BM_Program16Bytes(benchmark::State& state) {
    TempDir dir;
    OpenFlash(dir, 63, 0);
    uint8_t* at = SimFlashFileSystemBase();
    const uint8_t data[16] = {0x12, 0x34};
    uint32_t offset = 0;
    for (auto _ : state) {
        SimFlashProgram(at + offset, data, sizeof data);
        offset = (offset + 16) % (63 * 0x10000);
    }
    SimFlashClose();
}
BENCHMARK(BM_Program16Bytes);

// One move of the file-system area (the flash's part; the storage then
// moves the addresses it keeps).
void BM_RelocationMove(benchmark::State& state) {
    TempDir dir;
    OpenFlash(dir, int(state.range(0)), kRelocA);
    SimFlashRelocate(kRelocReasonSetup);  // the area gets its own pages
    for (auto _ : state) SimFlashRelocate(kRelocReasonSetup);
    state.counters["area_kb"] = double(state.range(0) * 64);
    SimFlashClose();
}
BENCHMARK(BM_RelocationMove)->Arg(4)->Arg(16)->Arg(63);

// The module's figures: the median and p90 of one add, in microseconds.
void RunFlashBench(benchmark::State& state, const std::vector<std::string>& options) {
    TempDir dir;
    const std::string bin = ORO_BIN_DIR;
    const std::regex figures("FlashBench: median (\\d+) p90 (\\d+)\nFlashBench: adds (\\d+) failed (\\d+)");
    double median = 0, p90 = 0;
    for (auto _ : state) {
        std::vector<std::string> args = options;
        args.insert(args.begin(), {"/HI", "/N", "/L"});
        args.push_back(bin + "/benchmods/flashbench.so");
        TimedChild sim = StartTimedChild(bin + "/orosim", args, {}, dir.path);
        const bool done = WaitForLine(&sim, "FlashBench: adds", 60000) >= 0;
        SignalAndWait(&sim, SIGTERM, 10000);
        std::smatch m;
        if (!done || !std::regex_search(sim.lines, m, figures) || m[4] != "0") {
            state.SkipWithError(("no figures from the module: " + sim.lines).c_str());
            return;
        }
        median = std::stod(m[1]) / 1000;
        p90 = std::stod(m[2]) / 1000;
        state.SetIterationTime(median / 1e6);
    }
    state.counters["median_us"] = median;
    state.counters["p90_us"] = p90;
}
void BM_DbAddRec16UnderOrosimRelocationOff(benchmark::State& state) { RunFlashBench(state, {"/T-WYA"}); }
void BM_DbAddRec16UnderOrosimDefaultMask(benchmark::State& state) { RunFlashBench(state, {}); }
BENCHMARK(BM_DbAddRec16UnderOrosimRelocationOff)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DbAddRec16UnderOrosimDefaultMask)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// The alert task's tone path from the API to the samples queued for SDL
// (on SDL's dummy audio driver), and the CPU an idle simulator uses with its
// minute timer armed, an alarm an hour ahead and the sound output open.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "hw/tone.h"
#include "oro.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/services/alerts/alerts.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_kernel.h"

namespace {

benchmark::State* g_state = nullptr;

bool OpenDummySound() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SimToneOpen(false);
    return SimToneIsOpen();
}

// OroSpeakerBeep from a task: the call gate, the post to level 4, which
// runs at once, cancels the queued tones and queues the new one.
void BM_SpeakerBeepToQueuedSamples(benchmark::State& state) {
    if (!OpenDummySound()) {
        state.SkipWithError("no SDL audio");
        return;
    }
    g_state = &state;
    TestKernelSetUp();
    AlertReset();
    OsStartKernelLevel(
        4, [] { AlertTaskMain(); }, TestKernelLevelTop(4));
    TestKernelRunTasks({}, [] {
        for (auto _ : *g_state) OroSpeakerBeep(1000, 100, 50, 100);
    });
    SimToneClose();
    TestKernelTearDown();
}
BENCHMARK(BM_SpeakerBeepToQueuedSamples);

// One step of a playing tune at level 4: the note's end is reached and the
// next note is queued.
void BM_TuneNoteStep(benchmark::State& state) {
    if (!OpenDummySound()) {
        state.SkipWithError("no SDL audio");
        return;
    }
    TestKernelSetUp();
    AlertReset();
    g_kernel.current_level = 4;
    AlertConfiguration config = {50, 50, 100, 255, 0, 1, 0, ALERT_TUNE, 0};
    auto start = [&] {
        KernelMessage m{};
        m.code = kAlertMessage;
        m.data[0] = 3;  // nine notes of 100 ms
        m.data[1] = uintptr_t(&config);
        m.data[2] = 255;
        AlertHandleMessage(m);
        SimToneReset();
    };
    start();
    KernelMessage step{};
    step.code = kAlertStepEvent;
    for (auto _ : state) {
        if (!AlertStateNow().tune_playing) start();
        g_tick_counter = AlertStateNow().tone_end;
        AlertHandleMessage(step);
        if (SimToneQueuedSamples() > 44100 * 10) SimToneReset();  // keep the queue to ten seconds
    }
    g_kernel.current_level = 6;
    SimToneClose();
    TestKernelTearDown();
}
BENCHMARK(BM_TuneNoteStep);

// CPU of an idle orosim /HI over 20 s: the minute timer armed, an alarm an
// hour ahead, the sound output open (SDL's dummy driver).
void BM_IdleWithClockAlarmAndSound(benchmark::State& state) {
    TempDir dir;
    for (auto _ : state) {
        ChildProcess sim = StartChild(std::string(ORO_BIN_DIR) + "/orosim",
                                      {"/HI", std::string(ORO_BIN_DIR) + "/benchmods/idlealarm.so"},
                                      {"SDL_AUDIODRIVER=dummy"}, dir.path, dir.path);
        if (!WaitForText(sim.stderr_path, "IdleAlarm: alarm 1", 20000)) {
            KillChild(&sim);
            state.SkipWithError("the simulator did not set its alarm");
            return;
        }
        const bool sound = ReadFile(sim.stderr_path).find("No sound output") == std::string::npos;
        long before = ChildCpuTicks(sim.pid);
        sleep(20);
        long after = ChildCpuTicks(sim.pid);
        kill(sim.pid, SIGTERM);
        WaitChild(&sim, 10000);
        KillChild(&sim);
        double seconds = double(after - before) / double(sysconf(_SC_CLK_TCK));
        state.counters["cpu_percent_of_one_core"] = 100.0 * seconds / 20.0;
        state.counters["sound_open"] = sound ? 1 : 0;
    }
}
BENCHMARK(BM_IdleWithClockAlarmAndSound)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
BENCHMARK_MAIN();

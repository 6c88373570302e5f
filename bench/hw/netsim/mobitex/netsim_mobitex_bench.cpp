// The Mobitex network simulator: instances in one simulation directory,
// each taking what it receives at once, as a radio task with free slots.
//   RoundTrip/100  A sends to B, B answers, A has the answer: with the waits
//                  of a real network (poll every 10 s, every 1.5 s for 10 s
//                  after a transmission, 2 ms per byte and 500 ms of air).
//   RoundTrip/0    the same with every wait removed: the simulator's own cost.
//   Ring           twenty instances, each sending one MPAK to the next per
//                  round; every MPAK arrives once.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "hw/netsim_mobitex.h"
#include "tests/support/temp_dir.h"

namespace {
constexpr uint16_t kEvReceived = 52;
constexpr size_t kMpakBytes = 40;

struct Node {
    uint32_t man = 0;
    MobitexSim* sim = nullptr;
    std::mutex* mutex = nullptr;
    std::condition_variable* cv = nullptr;
    std::atomic<int> received{0};
    std::atomic<int> wrong{0};  // an MPAK for another MAN, or a returned one
};

void OnEvent(void* context, uint16_t code, uintptr_t) {
    auto* n = static_cast<Node*>(context);
    if (code != kEvReceived || !n->sim) return;
    uint8_t mpak[kSimMpakBytes];
    size_t length = MobitexSimTakeReceived(n->sim, mpak, sizeof mpak);
    MobitexSimReceivedHandled(n->sim, true);
    uint32_t addressee = uint32_t(mpak[3]) << 16 | uint32_t(mpak[4]) << 8 | mpak[5];
    if (length != kMpakBytes || addressee != n->man || (mpak[6] & 0xE0)) ++n->wrong;
    {
        std::lock_guard<std::mutex> g(*n->mutex);
        ++n->received;
    }
    n->cv->notify_all();
}

void OnNotice(void*, int, intptr_t) {}

struct Network {
    TempDir dir;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::unique_ptr<Node>> nodes;

    Network(int count, int delay_percent) {
        for (int i = 0; i < count; ++i) {
            auto n = std::make_unique<Node>();
            n->man = uint32_t(100 + i);
            n->mutex = &mutex;
            n->cv = &cv;
            nodes.push_back(std::move(n));
        }
        for (auto& n : nodes) {
            MobitexSimConfig c;
            c.man = n->man;
            c.directory = dir.path;
            c.event = OnEvent;
            c.notice = OnNotice;
            c.context = n.get();
            c.delay_percent = delay_percent;
            c.seed = n->man;
            MobitexSim* sim = MobitexSimCreate(c);
            MobitexSimSetRadioState(sim, 1);
            MobitexSimSetReceptionStopped(sim, false);
            n->sim = sim;
        }
    }
    ~Network() {
        for (auto& n : nodes) {
            MobitexSim* s = n->sim;
            n->sim = nullptr;
            MobitexSimDestroy(s);
        }
    }
    void Send(int from, int to) {
        uint8_t m[kMpakBytes];
        memset(m, 'b', sizeof m);
        uint32_t s = nodes[size_t(from)]->man, a = nodes[size_t(to)]->man;
        m[0] = uint8_t(s >> 16), m[1] = uint8_t(s >> 8), m[2] = uint8_t(s);
        m[3] = uint8_t(a >> 16), m[4] = uint8_t(a >> 8), m[5] = uint8_t(a);
        m[6] = 0;
        m[7] = 1;
        MobitexSimTransmit(nodes[size_t(from)]->sim, m, sizeof m);
    }
    // Waits until node i has received at least count MPAKs.
    bool WaitFor(int i, int count) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(60), [&] { return nodes[size_t(i)]->received.load() >= count; });
    }
};

void RoundTrip(benchmark::State& state) {
    Network net(2, int(state.range(0)));
    int rounds = 0;
    for (auto _ : state) {
        ++rounds;
        net.Send(0, 1);
        if (!net.WaitFor(1, rounds)) state.SkipWithError("B got nothing");
        net.Send(1, 0);
        if (!net.WaitFor(0, rounds)) state.SkipWithError("A got no answer");
    }
    state.counters["mpaks/s"] = benchmark::Counter(2.0 * rounds, benchmark::Counter::kIsRate);
    state.counters["slow poll ms"] = 10000.0 * double(state.range(0)) / 100;
    state.counters["fast poll ms"] = 1500.0 * double(state.range(0)) / 100;
    if (net.nodes[0]->wrong.load() || net.nodes[1]->wrong.load()) state.SkipWithError("a wrong MPAK arrived");
}
BENCHMARK(RoundTrip)->Arg(100)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RoundTrip)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

void Ring(benchmark::State& state) {
    constexpr int kNodes = 20;
    Network net(kNodes, 0);
    int rounds = 0;
    for (auto _ : state) {
        ++rounds;
        for (int i = 0; i < kNodes; ++i) net.Send(i, (i + 1) % kNodes);
        for (int i = 0; i < kNodes; ++i)
            if (!net.WaitFor(i, rounds)) state.SkipWithError("an MPAK was lost");
    }
    // Everything has come once: none lost, none twice.
    for (auto& n : net.nodes)
        if (n->received.load() != rounds || n->wrong.load()) state.SkipWithError("lost or duplicated MPAKs");
    state.counters["mpaks/s"] = benchmark::Counter(double(kNodes) * rounds, benchmark::Counter::kIsRate);
}
BENCHMARK(Ring)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();

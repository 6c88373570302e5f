// The DataTAC radio's figures: the SDU round trip between two simulator
// processes over datagrams beside the raw datagram round trip of the same
// host, SDUs per second one way (2048 bytes) over datagrams and through
// files with the relay, and the allocations of the frame path.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <regex>
#include <thread>
#include <vector>

#include "hw/kup_frame.h"
#include "hw/radio_slots.h"
#include "oro.h"
#include "os/kernel/app_messages.h"
#include "os/kernel/call_gates.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "os/radio/datatac/link_level.h"
#include "os/radio/datatac/protocol_level.h"
#include "os/radio/datatac/radio_manager.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_kernel.h"

// Every allocation of the process, counted while g_counting is set.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
namespace {
// Both are constant-initialised atomics, so the allocator replacements below can use them even
// before the program's constructors have run, and from several threads at once.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
}  // namespace
// Takes the place of the process-wide malloc. The work goes to glibc's own entry point, because
// calling malloc here would recurse. The blocks are still glibc's, so free needs no replacement.
extern "C" void* malloc(size_t n) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
// Counts one per call, whether the block grows in place or moves.
extern "C" void* realloc(void* p, size_t n) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}

namespace {
std::string Orosim() { return std::string(ORO_BIN_DIR) + "/orosim"; }
std::string Module() { return std::string(ORO_BIN_DIR) + "/testmods/radiobench.so"; }

// Nine bytes hold eight digits and the terminating zero. A 32-bit value never needs more than
// eight, and smaller ones are padded with zeros.
std::string Hex8(uint32_t v) {
    char text[9];
    snprintf(text, sizeof text, "%08X", v);
    return text;
}

// Takes the samples by value, so sorting leaves the caller's order alone. Without samples no
// counter is set. Of 2000 samples the median is the one at index 1000 and the 99th percentile the
// one at index 1980.
void Quantiles(benchmark::State& state, std::vector<double> ns) {
    if (ns.empty()) return;
    std::sort(ns.begin(), ns.end());
    state.counters["median_us"] = ns[ns.size() / 2] / 1000;
    state.counters["p99_us"] = ns[std::min(ns.size() - 1, ns.size() * 99 / 100)] / 1000;
}

// Builds an abstract socket address: the first byte of sun_path stays zero and the name follows
// it. The name must fit in the remaining 107 bytes.
sockaddr_un Address(const std::string& name, socklen_t* length) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    memcpy(a.sun_path + 1, name.data(), name.size());
    *length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    // The length ends right after the name. In an abstract address every byte within the length
    // belongs to the name, so passing the full structure size would name a different socket.
    return a;
}

// Two threads answer each other over abstract datagram sockets: the round
// trip the simulators' exchange rests on.
void BM_RawDatagramRoundTrip(benchmark::State& state) {
    // Must not exceed 4096, the size of the receive buffers on both sides. The registered sizes
    // are 32 and 2058.
    size_t bytes = size_t(state.range(0));
    std::string a_name = "oro-bench-a-" + std::to_string(getpid()), b_name = "oro-bench-b-" + std::to_string(getpid());
    socklen_t la, lb;
    sockaddr_un aa = Address(a_name, &la), ab = Address(b_name, &lb);
    int a = socket(AF_UNIX, SOCK_DGRAM, 0), b = socket(AF_UNIX, SOCK_DGRAM, 0);
    bind(a, reinterpret_cast<sockaddr*>(&aa), la);
    bind(b, reinterpret_cast<sockaddr*>(&ab), lb);
    std::atomic<bool> stop{false};
    // Sends every datagram back to socket a. The thread blocks in recv and looks at stop only
    // between datagrams.
    std::thread echo([&] {
        char m[4096];
        while (!stop.load()) {
            ssize_t n = recv(b, m, sizeof m, 0);
            if (n > 0) sendto(b, m, size_t(n), 0, reinterpret_cast<sockaddr*>(&aa), la);
        }
    });
    std::vector<char> message(bytes, 'r');
    char reply[4096];
    std::vector<double> samples;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        sendto(a, message.data(), bytes, 0, reinterpret_cast<sockaddr*>(&ab), lb);
        recv(a, reply, sizeof reply, 0);
        double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        samples.push_back(ns);
        // The benchmark uses manual time, so the library sees only the send and the receive, in
        // seconds, and not the bookkeeping around them.
        state.SetIterationTime(ns / 1e9);
    }
    // The flag is set before the extra datagram goes out: the datagram wakes a thread blocked in
    // recv, which then finds stop set and ends. Without it the join could wait forever. The
    // sockets are closed only after the join, because the thread uses b until then.
    stop = true;
    sendto(a, "x", 1, 0, reinterpret_cast<sockaddr*>(&ab), lb);
    echo.join();
    close(a);
    close(b);
    Quantiles(state, samples);
}
BENCHMARK(BM_RawDatagramRoundTrip)->Arg(32)->Arg(2058)->UseManualTime()->Iterations(2000);

// Owns the simulator processes of one run and their directory. The destructor body stops the
// children before the dir member is destroyed.
struct Simulators {
    TempDir dir;
    std::vector<ChildProcess> children;
    // Gives each simulator a directory of its own under dir, with /HI as first argument and the
    // benchmark module as last. The result is a copy, since a later push_back may move the entries
    // of children.
    ChildProcess Start(const std::string& name, std::vector<std::string> args, std::vector<std::string> env) {
        std::string d = dir.File(name);
        mkdir(d.c_str(), 0755);
        args.insert(args.begin(), "/HI");
        args.push_back(Module());
        children.push_back(StartChild(Orosim(), args, env, d, d));
        return children.back();
    }
    ~Simulators() {
        for (ChildProcess& c : children) {
            // A pid of 0 or below must not reach kill, where 0 means the caller's whole process
            // group and -1 every process it may signal.
            if (c.pid <= 0) continue;
            kill(c.pid, SIGTERM);
            // A child that has not ended within the wait after SIGTERM is killed.
            if (!WaitChild(&c, 10000)) KillChild(&c);
        }
    }
};

// Collects the first capture group of every match, in the order of the text, so the pattern must
// contain a group. "rb got 3 1500" with the pattern "rb got \d+ (\d+)" gives 1500.
std::vector<double> Numbers(const std::string& text, const std::string& pattern) {
    std::vector<double> out;
    std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        out.push_back(std::stod((*it)[1]));
    return out;
}

// Simulator A pings, B answers: the round trip from A's RadioSendSdu to
// the answer's 0x601 at A.
void BM_SimulatorDatagramRoundTrip(benchmark::State& state) {
    const int pings = int(state.range(0));
    for (auto _ : state) {
        Simulators s;
        // The low 20 bits of the process id go into the middle digits and the last digit tells the
        // two sides apart. Process 0x1234 gets 60012341 and 60012342, so benchmark processes
        // running side by side use different identities.
        std::string a = Hex8(0x60000000u | uint32_t(getpid() & 0xFFFFF) << 4 | 1),
                    b = Hex8(0x60000000u | uint32_t(getpid() & 0xFFFFF) << 4 | 2);
        // B starts first and must report ready before A exists, because A sends its first ping as
        // soon as its own radio is up. With no RADIOBENCH variable passed, B's module answers each
        // SDU.
        ChildProcess echo = s.Start("b", {"/RLLI=" + b, "/RPIPE=" + a}, {});
        WaitForText(echo.stderr_path, "rb ready", 20000);
        ChildProcess pinger = s.Start("a", {"/RLLI=" + a, "/RPIPE=" + b}, {"RADIOBENCH_PING=" + std::to_string(pings)});
        std::vector<double> rtt;
        // Polls A's output every 100 ms for at most 60 seconds. The file is read from the start
        // each time, so rtt is replaced and not appended to.
        for (int i = 0; i < 600 && int(rtt.size()) < pings; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            rtt = Numbers(ReadFile(pinger.stderr_path), "rb rtt (\\d+)");
        }
        // A fixed second, since manual timing needs some value. The figures that count are in the
        // counters, taken from the times the module printed.
        state.SetIterationTime(1);
        Quantiles(state, rtt);
        state.counters["round_trips"] = double(rtt.size());
    }
}
BENCHMARK(BM_SimulatorDatagramRoundTrip)->Arg(500)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// One way, 2048-byte SDUs: A floods, B counts; SDUs per second at B.
void OneWay(benchmark::State& state, bool files) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        Simulators s;
        // The leading 61 keeps these identities apart from the 60 of the round trip benchmark in
        // the same process.
        std::string a = Hex8(0x61000000u | uint32_t(getpid() & 0xFFFFF) << 4 | 1),
                    b = Hex8(0x61000000u | uint32_t(getpid() & 0xFFFFF) << 4 | 2);
        std::string shared = s.dir.File("shared");
        mkdir(shared.c_str(), 0755);
        // The relay joins children like the simulators, so the destructor stops it too. It runs
        // before either simulator is started.
        if (files)
            s.children.push_back(
                StartChild(std::string(ORO_BIN_DIR) + "/sdu_relay", {shared, a, b}, {}, s.dir.path, s.dir.path));
        // With files both sides name the same shared directory. With datagrams each names the
        // other as its peer.
        std::vector<std::string> to_b = files ? std::vector<std::string>{"/RDIR=" + shared, "/RLLI=" + b}
                                              : std::vector<std::string>{"/RLLI=" + b, "/RPIPE=" + a};
        std::vector<std::string> to_a = files ? std::vector<std::string>{"/RDIR=" + shared, "/RLLI=" + a}
                                              : std::vector<std::string>{"/RLLI=" + a, "/RPIPE=" + b};
        ChildProcess counter = s.Start("b", to_b, {"RADIOBENCH_COUNT=1"});
        WaitForText(counter.stderr_path, "rb ready", 20000);
        s.Start("a", to_a, {"RADIOBENCH_FLOOD=" + std::to_string(count)});
        std::vector<double> got;
        // Waits at most 120 seconds. If SDUs are missing by then, the counters show what did
        // arrive.
        for (int i = 0; i < 1200; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            got = Numbers(ReadFile(counter.stderr_path), "rb got \\d+ (\\d+)");
            if (int(got.size()) >= count) break;
        }
        state.SetIterationTime(1);
        state.counters["received"] = double(got.size());
        // Times count from the first SDU, so n arrivals span n - 1 intervals: 1000 SDUs with the
        // last at 2e9 ns make 999 / 2 = 499.5 per second. A single arrival has time 0 and gives no
        // rate.
        if (got.size() > 1) state.counters["sdus_per_s"] = double(got.size() - 1) / (got.back() / 1e9);
    }
}
void BM_SimulatorDatagramOneWay(benchmark::State& state) { OneWay(state, false); }
void BM_SimulatorFilesOneWay(benchmark::State& state) { OneWay(state, true); }
BENCHMARK(BM_SimulatorDatagramOneWay)->Arg(1000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimulatorFilesOneWay)->Arg(12)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- the frame path inside one device ----

void SilentLevel() {
    // Level 1 only empties its queue; what is posted to it is dropped.
    for (;;) {
        KernelMessage k;
        OsReceiveKernelMessage(&k);
    }
}

void ProtocolLevel() {
    // Started once, on the level's own stack, before the first message is taken. The frames that
    // ModemFrame posts to level 3 arrive in the loop below.
    RadioProtocolStart(false);
    for (;;) {
        KernelMessage k;
        OsReceiveKernelMessage(&k);
        RadioProtocolHandle(k);
    }
}

// Takes every SDU and sends one back.
void Answerer() {
    // The buffer below is static, which keeps 2 KB off the task's stack. It serves for receiving
    // and for the answer, so the SDU goes back with the bytes it came with.
    RadioRegister();
    static const SduHeader header{1, 0, 0, 0};
    static char data[2048];
    for (;;) {
        AppMessage m;
        OroGetMessageRaw(&m);
        if (m.device != DEVICE_RADIO || m.event != RADIO_EV_SDU_RECEIVED) continue;
        SduHeader h;
        int n = RadioGetSdu(int(m.sub), &h, data);
        if (n > 0) RadioSendSdu(&header, data, n);
    }
}

// A read position over a frame in memory: the bytes from at up to n have not been handed out yet.
struct Bytes {
    const uint8_t* p;
    size_t n, at;
};
// The parser's source of bytes. It hands out what fits and returns 0 at the end: with 10 bytes, 8
// of them taken and room for 16, it gives 2 and then 0.
size_t ReadBytes(uint8_t* to, size_t room, void* c) {
    auto* b = static_cast<Bytes*>(c);
    size_t k = std::min(room, b->n - b->at);
    memcpy(to, b->p + b->at, k);
    b->at += k;
    return k;
}

// A frame from the modem through the parser into a slot and to level 3.
void ModemFrame(KupParser* parser, const uint8_t* frame, size_t n) {
    Bytes b{frame, n, 0};
    // The index is taken before RadioSlotClaim and the same one is posted, so level 3 looks at the
    // slot the parser has filled.
    int slot = RadioSlotCurrentIndex();
    // Without a complete frame nothing is claimed and nothing is posted.
    if (!KupParserRun(parser, RadioSlotFrame(slot), kRadioSlotFrameBytes, ReadBytes, &b)) return;
    RadioSlotClaim();
    KernelMessage k{};
    k.code = kLinkFrameIn;
    k.data[0] = uintptr_t(slot);
    OsPostKernelMessage(3, &k);
}

// Puts the payload at offset 6, behind the room for the header, and lets KupBuildFrame complete
// the frame in place. The result is the length to pass to ModemFrame. The payload must not overlap
// out.
size_t Frame(uint8_t* out, uint8_t type, const uint8_t* payload, size_t n) {
    memcpy(out + 6, payload, n);
    return KupBuildFrame(out, type, n);
}

// Per iteration: a 2048-byte SDU frame from the modem, delivered to the
// task, answered by it, its 0xB0 frame out and its status result back.
void BM_FramePathAllocations(benchmark::State& state) {
    TestKernelSetUp();
    RadioManagerReset();
    RadioStateReset();
    RadioLinkReset();
    // Both levels are running before the task is started and before the first frame is posted.
    OsStartKernelLevel(1, SilentLevel, TestKernelLevelTop(1));
    OsStartKernelLevel(3, ProtocolLevel, TestKernelLevelTop(3));
    TestKernelRunTasks({Answerer}, nullptr);
    OsPostKernelEvent(5, 0x3001);
    static uint8_t frame[kKupMaxFrame];
    static uint8_t payload[kKupMaxPayload];
    KupParser parser;
    KupParserReset(&parser);
    const uint8_t status_ok[12] = {0, 0xB8, 0, 40, 0, 0, 1, 2, 3, 4, 0x12, 0};
    ModemFrame(&parser, frame, Frame(frame, 0xA0, status_ok, sizeof status_ok));
    RadioSetPower(1);
    OsPostKernelEvent(5, 0x3001);
    uint8_t type = 0xB1;
    const uint8_t status_sent[12] = {2, 0xB8, 0, 40, 0, 0, 1, 2, 3, 4, 0x12, 0};
    memset(payload, 's', sizeof payload);
    payload[0] = 0;
    // Counting starts only here, so the allocations of the setup stay out of the figure. It stops
    // before the counters are stored, because inserting them allocates as well.
    g_allocations = 0;
    g_counting = true;
    for (auto _ : state) {
        ModemFrame(&parser, frame, Frame(frame, type, payload, kKupMaxPayload));
        // Two SDU frames in a row never carry the same type.
        type = type == 0xB1 ? 0xB3 : 0xB1;
        ModemFrame(&parser, frame, Frame(frame, 0xA0, status_sent, sizeof status_sent));
    }
    g_counting = false;
    state.counters["allocations"] = double(g_allocations.load());
    // Counts the pool entries without a holder. Fewer than kSduEntries means that some SDU was
    // still held after the last iteration. It is read before the kernel is torn down.
    state.counters["pool_free_after"] = [] {
        int n = 0;
        for (int i = 0; i < kSduEntries; ++i) n += RadioSduEntry(i)->head.holders == 0;
        return double(n);
    }();
    TestKernelTearDown();
}
// The allocations counter is a total over these 10000 iterations, not a figure per iteration.
BENCHMARK(BM_FramePathAllocations)->Iterations(10000);
}  // namespace

BENCHMARK_MAIN();

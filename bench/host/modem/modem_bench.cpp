// The modem service's figures: a PC program on a pty (this program) sends
// SDUs through the device's radio to a second simulator over datagrams,
// in NCL and in KUP, and times a status command's round trip; beside them
// the raw round trip of the same kind of pty.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/modem_client.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

// Times traffic between a PC program on a pty and simulated devices, with a plain pty echo as the
// baseline. Each modem benchmark builds a Modem, which starts both simulators, then talks to the
// service over the master end and gets it running before the clock starts. The round-trip
// benchmarks keep one sample per iteration and report quantiles. The throughput ones send a whole
// batch in one iteration, then set what A confirmed beside what B logged.
constexpr int kStartMs = 30000;
constexpr size_t kSduBytes = 2048;

std::string Hex8(uint32_t v) {
    char text[9];
    snprintf(text, sizeof text, "%08X", v);
    return text;
}

// The low 20 bits of the process id sit above a four-bit n, so n must stay below 16. For pid
// 0x1234 and n = 2 the result is 0x60012342. Benchmark processes running side by side thus get
// different addresses unless those pid bits agree.
uint32_t Lli(int n) { return 0x60000000u | (uint32_t(getpid()) & 0xFFFFF) << 4 | uint32_t(n); }

// Takes the samples by value because it sorts them. With 500 samples the median is index 250 and
// p99 index 495; the min keeps the index within the vector.
void Quantiles(benchmark::State& state, std::vector<double> ns) {
    if (ns.empty()) return;
    std::sort(ns.begin(), ns.end());
    state.counters["median_us"] = ns[ns.size() / 2] / 1000;
    state.counters["p99_us"] = ns[std::min(ns.size() - 1, ns.size() * 99 / 100)] / 1000;
}

double Ns(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - since).count();
}

// A raw pty pair with an echo on its slave: the round trip any program on a
// pty meets.
void BM_RawPtyRoundTrip(benchmark::State& state) {
    TempDir dir;
    int slave = -1;
    int master = PtyOpenLinked(dir.File("echo"), &slave);
    std::atomic<bool> stop{false};
    std::thread echo([&] {
        uint8_t b[4096];
        while (!stop.load()) {
            pollfd p{slave, POLLIN, 0};
            // The 50 ms limit lets the thread notice stop even when no more bytes come.
            if (poll(&p, 1, 50) <= 0) continue;
            ssize_t n = read(slave, b, sizeof b);
            if (n > 0 && write(slave, b, size_t(n)) != n) break;
        }
    });
    PtyPeer pc(master);
    Bytes out(size_t(state.range(0)), 'p');
    std::vector<double> samples;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        pc.Send(out);
        // The echo may come back in pieces, so the trip ends only when as many bytes have returned
        // as were sent.
        size_t got = 0;
        while (got < out.size()) got += pc.Receive(1000).size();
        double ns = Ns(t0);
        samples.push_back(ns);
        state.SetIterationTime(ns / 1e9);
    }
    stop = true;
    // The thread still uses the slave until it ends, so the join comes before the close.
    echo.join();
    close(slave);
    close(master);
    Quantiles(state, samples);
}
BENCHMARK(BM_RawPtyRoundTrip)->Arg(16)->UseManualTime()->Iterations(2000);

// Simulator A with its serial port 1 on a pty this program holds, and
// simulator B that counts the SDUs it receives over datagrams.
struct Modem {
    // Declared first and so destroyed last, after the destructor body has stopped the children
    // working in it.
    TempDir dir;
    // A deque, since push_back leaves references to earlier elements valid; counter and device
    // point into it.
    std::deque<ChildProcess> children;
    int slave = -1, master = -1;
    ChildProcess* counter = nullptr;
    ChildProcess* device = nullptr;

    // Each simulator runs in a subdirectory of its own, while ORO_COM_DIR names the shared parent,
    // where the COM1 link is.
    ChildProcess* Sim(const std::string& name, std::vector<std::string> args, std::vector<std::string> env) {
        std::string d = dir.File(name);
        mkdir(d.c_str(), 0755);
        args.insert(args.begin(), "/HI");
        env.push_back("ORO_COM_DIR=" + dir.path);
        children.push_back(StartChild(std::string(ORO_BIN_DIR) + "/orosim", args, env, d, d));
        return &children.back();
    }
    Modem() {
        // The two addresses are passed crosswise: what is /RLLI for one simulator is /RPIPE for
        // the other.
        std::string a = Hex8(Lli(1)), b = Hex8(Lli(2));
        master = PtyOpenLinked(dir.File("COM1"), &slave);
        counter = Sim("b", {"/RLLI=" + b, "/RPIPE=" + a, std::string(ORO_BIN_DIR) + "/testmods/radiobench.so"},
                      {"RADIOBENCH_COUNT=1"});
        // B should be counting before A exists. A is not waited for here; the benchmarks do that
        // by starting the service.
        WaitForText(counter->stderr_path, "rb ready", kStartMs);
        device = Sim("a", {"/S1", "/RLLI=" + a, "/RPIPE=" + b}, {});
    }
    ~Modem() {
        for (ChildProcess& c : children) {
            kill(c.pid, SIGTERM);
            if (!WaitChild(&c, 20000)) KillChild(&c);
        }
        close(slave);
        close(master);
    }
    // The SDUs B has counted.
    size_t Received() {
        // The log is read afresh and counted from its start, so the result covers the whole run,
        // warm-up included.
        std::string text = ReadFile(counter->stderr_path);
        std::regex got("rb got (\\d+)");
        size_t n = 0;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), got); it != std::sregex_iterator(); ++it) ++n;
        return n;
    }
};

std::string Text(const NclFrame& f) { return std::string(f.payload.begin(), f.payload.end()); }

void BM_NclStatusRoundTrip(benchmark::State& state) {
    Modem m;
    PtyPeer pc(m.master);
    NclDecoder d;
    uint16_t tag = 0;
    if (!NclStartService(pc, d, &tag, kStartMs)) {
        state.SkipWithError("the modem service did not start");
        return;
    }
    std::vector<double> samples;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        NclFrame f;
        // Each command gets its own tag, and the wait below asks for the reply to that one.
        ++tag;
        pc.Send(NclCommand(tag, "4K"));
        NclAwaitReply(pc, d, tag, 5000, &f);
        double ns = Ns(t0);
        samples.push_back(ns);
        state.SetIterationTime(ns / 1e9);
    }
    Quantiles(state, samples);
}
BENCHMARK(BM_NclStatusRoundTrip)->UseManualTime()->Iterations(500);

// SDUs of 2,048 bytes with '1', two on their way at a time; the time runs
// from the first command to the last SDU's result.
void BM_NclSdusPerSecond(benchmark::State& state) {
    size_t count = size_t(state.range(0));
    for (auto _ : state) {
        Modem m;
        PtyPeer pc(m.master);
        NclDecoder d;
        uint16_t tag = 0;
        if (!NclStartService(pc, d, &tag, kStartMs)) {
            state.SkipWithError("the modem service did not start");
            return;
        }
        // The explicit length 4 is needed because the prefix holds a zero byte, at which a plain C
        // string would end.
        std::string command = std::string("1@\x00\x01", 4) + std::string(kSduBytes, 's');
        // The radio comes up after the modem service: one SDU first.
        NclFrame f;
        for (int i = 0; i < 100; ++i) {
            pc.Send(NclCommand(++tag, command));
            if (NclAwaitReply(pc, d, tag, 30000, &f) && Text(f) == "1") break;
            usleep(100000);
        }
        auto t0 = std::chrono::steady_clock::now();
        size_t done = 0, outstanding = 0;
        while (done < count && Ns(t0) < 120e9) {
            // Counting the outstanding ones keeps the batch from overshooting: at 199 done and one
            // on its way, nothing more is sent for a count of 200.
            while (outstanding < 2 && done + outstanding < count) {
                pc.Send(NclCommand(++tag, command));
                ++outstanding;
            }
            d.Feed(pc.Receive(100));
            NclFrame g;
            while (d.Next(&g)) {
                if (g.kind != 'C') continue;
                // Any result frees a place, but only "1" counts as done, so a refused SDU is
                // replaced by another.
                --outstanding;
                if (Text(g) == "1") ++done;
            }
        }
        double ns = Ns(t0);
        state.SetIterationTime(ns / 1e9);
        state.counters["sdus_per_s"] = double(done) / (ns / 1e9);
        state.counters["sent"] = double(done);
        // The time is already taken, so this wait does not enter the rate. B's target is done + 1
        // because it also counts the warm-up SDU: 201 for 200.
        auto wait = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m.Received() < done + 1 && std::chrono::steady_clock::now() < wait) usleep(50000);
        state.counters["received_by_b"] = double(m.Received());
    }
}
BENCHMARK(BM_NclSdusPerSecond)->Arg(200)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_KupStatusRoundTrip(benchmark::State& state) {
    Modem m;
    PtyPeer pc(m.master);
    KupDecoder k;
    if (!KupStartService(pc, k, kStartMs)) {
        state.SkipWithError("the modem service did not start");
        return;
    }
    std::vector<double> samples;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        KupFrameIn f;
        pc.Send(KupEncode(0x85, {}));
        // The wait goes by frame type alone; there is no tag as in NCL.
        KupAwait(pc, k, 0xA0, 5000, &f);
        double ns = Ns(t0);
        samples.push_back(ns);
        state.SetIterationTime(ns / 1e9);
    }
    Quantiles(state, samples);
}
BENCHMARK(BM_KupStatusRoundTrip)->UseManualTime()->Iterations(500);

// SDUs of 2,048 bytes with 0xB0, each after the status frame that says the
// one before was sent (KUP has one send at a time).
void BM_KupSdusPerSecond(benchmark::State& state) {
    size_t count = size_t(state.range(0));
    for (auto _ : state) {
        Modem m;
        PtyPeer pc(m.master);
        KupDecoder k;
        if (!KupStartService(pc, k, kStartMs)) {
            state.SkipWithError("the modem service did not start");
            return;
        }
        Bytes sdu = {0x00, 0x01};
        // resize keeps the two leading bytes and fills the rest with 'k', 2,050 bytes in all. The
        // frame is encoded once and sent again for each SDU.
        sdu.resize(kSduBytes + 2, 'k');
        Bytes frame = KupEncode(0xB0, sdu);
        // Waits in slices of 100 ms until the deadline. A first payload byte of 2 means success, 1
        // means keep waiting, and anything else fails at once; empty frames are passed over.
        auto send_one = [&](int timeout_ms) {
            pc.Send(frame);
            auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
            while (std::chrono::steady_clock::now() < end) {
                KupFrameIn f;
                if (!KupAwait(pc, k, 0xA0, 100, &f)) continue;
                if (f.payload.empty()) continue;
                if (f.payload[0] == 2) return true;
                if (f.payload[0] != 1) return false;
            }
            return false;
        };
        // Warm-up: repeats until one SDU gets through, at most 100 times, so that the radio's
        // start is not timed.
        for (int i = 0; i < 100 && !send_one(30000); ++i) usleep(100000);
        auto t0 = std::chrono::steady_clock::now();
        size_t done = 0;
        while (done < count && Ns(t0) < 120e9)
            if (send_one(10000)) ++done;
        // A failed send adds nothing to done but its time still counts, so failures lower the
        // rate.
        double ns = Ns(t0);
        state.SetIterationTime(ns / 1e9);
        state.counters["sdus_per_s"] = double(done) / (ns / 1e9);
        state.counters["sent"] = double(done);
        auto wait = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m.Received() < done + 1 && std::chrono::steady_clock::now() < wait) usleep(50000);
        state.counters["received_by_b"] = double(m.Received());
    }
}
// One iteration is enough, as each starts two simulators and sends the whole batch of 200.
BENCHMARK(BM_KupSdusPerSecond)->Arg(200)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

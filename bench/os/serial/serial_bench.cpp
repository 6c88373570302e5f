// Serial ports over a pty pair that the benchmark makes itself, the master
// as the PC program, the slave linked as $ORO_COM_DIR/COM1:
//   - echo throughput: bytes from the PC side to a device application (the
//     echo module: SerialRead, then SerialSend) and back, against a plain
//     read/write echo loop on the same pty pair in the same run;
//   - the round trip of one byte to an idle device and back through the echo
//     module, an upper bound of the time from the peer to the task's message;
//   - the CPU an idle simulator uses with an attached port.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kTransfer = 1 << 20;  // bytes per throughput measurement

struct PtyPair {
    TempDir dir;
    int master = -1;
    std::string slave;

    PtyPair() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) abort();
        slave = ptsname(master);
        termios tio;
        tcgetattr(master, &tio);
        cfmakeraw(&tio);
        cfsetspeed(&tio, B115200);
        tcsetattr(master, TCSANOW, &tio);
        if (symlink(slave.c_str(), dir.File("COM1").c_str()) != 0) abort();
    }
    ~PtyPair() { close(master); }
};

// Sends out from the master and takes as much back; the bytes back per second.
double EchoThroughput(int fd, size_t bytes) {
    std::vector<char> out(bytes);
    for (size_t i = 0; i < bytes; ++i) out[i] = char(i * 31 + 7);
    std::vector<char> in;
    in.reserve(bytes);
    size_t sent = 0;
    auto start = Clock::now();
    auto end = start + std::chrono::seconds(60);
    while (in.size() < bytes && Clock::now() < end) {
        pollfd p{fd, short(POLLIN | (sent < bytes ? POLLOUT : 0)), 0};
        if (poll(&p, 1, 100) <= 0) continue;
        if (p.revents & POLLOUT) {
            ssize_t n = write(fd, out.data() + sent, std::min<size_t>(bytes - sent, 4096));
            if (n > 0) sent += size_t(n);
        }
        if (p.revents & POLLIN) {
            char buf[16384];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) in.insert(in.end(), buf, buf + n);
        }
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (in.size() != bytes || !std::equal(in.begin(), in.end(), out.begin())) return 0;
    return double(bytes) / seconds;
}

// The plain loop: a thread echoes the slave with read and write, chunk
// bytes at a time.
double PlainEchoThroughput(PtyPair& pty, size_t bytes, size_t chunk) {
    int s = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
    termios tio;
    tcgetattr(s, &tio);
    cfmakeraw(&tio);
    tcsetattr(s, TCSANOW, &tio);
    std::thread echo([&] {
        std::vector<char> buf(chunk);
        size_t moved = 0;
        while (moved < bytes) {
            ssize_t n = read(s, buf.data(), buf.size());
            if (n <= 0) break;
            for (ssize_t done = 0; done < n;) {
                ssize_t w = write(s, buf.data() + done, size_t(n - done));
                if (w <= 0) return;
                done += w;
            }
            moved += size_t(n);
        }
    });
    double rate = EchoThroughput(pty.master, bytes);
    echo.join();
    close(s);
    return rate;
}

ChildProcess StartEcho(PtyPair& pty) {
    ChildProcess sim = StartChild(std::string(ORO_BIN_DIR) + "/orosim",
                                  {"/HI", "/N", "/S1", std::string(ORO_BIN_DIR) + "/testmods/serial_echo.so"},
                                  {"ORO_COM_DIR=" + pty.dir.path}, pty.dir.path, pty.dir.path);
    if (!WaitForText(sim.stderr_path, "echo open 1", 20000)) abort();
    return sim;
}

void Stop(ChildProcess* sim) {
    kill(sim->pid, SIGTERM);
    if (!WaitChild(sim, 10000)) KillChild(sim);
}

void BM_EchoThroughput(benchmark::State& state) {
    PtyPair pty;
    for (auto _ : state) {
        // The port thread moves at most 100 bytes per host call; the plain
        // loop is measured with the same host calls and with 4 KB ones.
        double plain100 = PlainEchoThroughput(pty, kTransfer, 100);
        double plain4k = PlainEchoThroughput(pty, kTransfer, 4096);
        ChildProcess sim = StartEcho(pty);
        double device = EchoThroughput(pty.master, kTransfer);
        Stop(&sim);
        state.counters["plain100_bytes_per_s"] = plain100;
        state.counters["plain4k_bytes_per_s"] = plain4k;
        state.counters["simulator_bytes_per_s"] = device;
        state.counters["simulator_to_plain100"] = plain100 > 0 ? device / plain100 : 0;
        state.counters["simulator_to_plain4k"] = plain4k > 0 ? device / plain4k : 0;
    }
}
BENCHMARK(BM_EchoThroughput)->Iterations(1)->Unit(benchmark::kSecond);

void BM_OneByteRoundTrip(benchmark::State& state) {
    PtyPair pty;
    ChildProcess sim = StartEcho(pty);
    std::vector<double> micros;
    for (auto _ : state) {
        // The device is idle when the byte comes, not still in the host
        // sleep that its scheduler takes after each pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        char b = 'x', back = 0;
        auto start = Clock::now();
        if (write(pty.master, &b, 1) != 1) abort();
        pollfd p{pty.master, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1 || read(pty.master, &back, 1) != 1 || back != b) abort();
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    Stop(&sim);
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p90_us"] = micros[micros.size() * 9 / 10];
}
BENCHMARK(BM_OneByteRoundTrip)->Iterations(500)->Unit(benchmark::kMicrosecond);

void BM_IdleAttachedPortCpu(benchmark::State& state) {
    PtyPair pty;
    for (auto _ : state) {
        ChildProcess sim = StartChild(std::string(ORO_BIN_DIR) + "/orosim", {"/HI", "/N", "/S1"},
                                      {"ORO_COM_DIR=" + pty.dir.path, "ORO_DEBUG=1"}, pty.dir.path, pty.dir.path);
        WaitForText(sim.stderr_path, "MTS: all levels started", 20000);
        sleep(3);  // past the line watch of the start
        long before = ChildCpuTicks(sim.pid);
        sleep(20);
        long after = ChildCpuTicks(sim.pid);
        Stop(&sim);
        double seconds = double(after - before) / double(sysconf(_SC_CLK_TCK));
        state.counters["cpu_percent_of_one_core"] = 100.0 * seconds / 20.0;
    }
}
BENCHMARK(BM_IdleAttachedPortCpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

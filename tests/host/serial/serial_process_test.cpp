// A PC program on a device serial port, as the README shows it: socat links
// a pty pair to $ORO_COM_DIR/COM1 and to a path of the PC side, the
// simulator runs a module that echoes port 1, and the test plays the PC
// program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

// Upper limit in milliseconds for the pty links and for awaited simulator texts; a wait ends as
// soon as its condition holds.
constexpr int kStartMs = 20000;

struct SerialProcess : ::testing::Test {
    TempDir dir;
    std::string boxes = dir.File("boxes.log");
    ChildProcess socat;
    ChildProcess sim;

    // Ends what a failed test left running: SIGTERM first, and KillChild when the child does not
    // end in time. The pid tests matter because kill() with zero or a negative pid addresses whole
    // groups of processes. The simulator goes first, so that its serial link still exists while it
    // shuts down.
    void TearDown() override {
        if (sim.pid > 0) {
            kill(sim.pid, SIGTERM);
            if (!WaitChild(&sim, 20000)) KillChild(&sim);
        }
        if (socat.pid > 0) {
            kill(socat.pid, SIGTERM);
            if (!WaitChild(&socat, 5000)) KillChild(&socat);
        }
    }

    // stat() follows symbolic links, so a link whose pty is gone counts as absent.
    static bool Exists(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }

    // socat with the device side at COM1 and the PC side at pc-side.
    void StartLink() {
        socat = StartChild(
            "/usr/bin/socat",
            {"-d", "-d", "pty,raw,echo=0,link=" + dir.File("COM1"), "pty,raw,echo=0,link=" + dir.File("pc-side")}, {},
            dir.path, dir.path);
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
        // socat makes its links some time after it starts. Both must be there before the simulator
        // opens COM1 and the test opens pc-side.
        while (!(Exists(dir.File("COM1")) && Exists(dir.File("pc-side")))) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << ReadFile(socat.stderr_path);
            usleep(10000);
        }
    }

    // Puts /HI before and /N after the test's own arguments. ORO_COM_DIR makes the simulator look
    // for its COM ports in the same directory where StartLink puts COM1.
    void StartSimulator(std::vector<std::string> args) {
        args.insert(args.begin(), "/HI");
        args.push_back("/N");
        sim = StartChild(BinDir() + "/orosim", args, {"ORO_COM_DIR=" + dir.path, "ORO_BOX_LOG=" + boxes}, dir.path,
                         dir.path);
    }

    // Unlike TearDown, this demands an orderly end: SIGTERM alone must lead to exit status 0.
    void Quit() {
        kill(sim.pid, SIGTERM);
        ASSERT_TRUE(WaitChild(&sim, 20000));
        EXPECT_EQ(sim.exit_status, 0);
    }
};

// What the PC program gets back for what it sends, both at once, until all
// came back or the deadline passed.
std::string Exchange(int fd, const std::string& out, int deadline_ms) {
    std::string in;
    size_t sent = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
    while (in.size() < out.size() && std::chrono::steady_clock::now() < end) {
        // POLLOUT is asked for only while bytes remain to be sent. The port is nearly always
        // writable, so asking for it afterwards would make poll() return at once and the loop
        // spin.
        pollfd p{fd, short(POLLIN | (sent < out.size() ? POLLOUT : 0)), 0};
        if (poll(&p, 1, 100) <= 0) continue;
        if (p.revents & POLLOUT) {
            // Small chunks alternate with reads. Sending everything first could fill the buffers
            // of both directions, with the echo stuck behind unread data. A short or refused write
            // just leaves the rest for the next turn.
            size_t chunk = std::min<size_t>(out.size() - sent, 4096);
            ssize_t n = write(fd, out.data() + sent, chunk);
            if (n > 0) sent += size_t(n);
        }
        if (p.revents & POLLIN) {
            char buf[8192];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) in.append(buf, size_t(n));
        }
    }
    // May be shorter than what was sent when the deadline passed, so the caller compares sizes
    // first.
    return in;
}

TEST_F(SerialProcess, APcProgramGetsEveryByteOfAHundredKilobytesBack) {
    StartLink();
    StartSimulator({"/S1", BinDir() + "/testmods/serial_echo.so"});
    ASSERT_TRUE(WaitForText(sim.stderr_path, "SerialEcho: echo open 1", kStartMs)) << ReadFile(sim.stderr_path);
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal; O_NONBLOCK lets
    // Exchange turn between writing and reading without getting stuck in either.
    int fd = open(dir.File("pc-side").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios tio;
    ASSERT_EQ(tcgetattr(fd, &tio), 0);
    cfmakeraw(&tio);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &tio), 0);
    std::string out(100 * 1024, '\0');
    uint32_t x = 12345;
    for (char& c : out) {
        // A fixed seed gives the same bytes on each run; the first is 0xDC. Bits 16 to 23 are used
        // because the lowest bits of such a generator repeat after short periods.
        x = x * 1103515245u + 12345u;
        c = char(x >> 16);
    }
    std::string in = Exchange(fd, out, 60000);
    close(fd);
    ASSERT_EQ(in.size(), out.size());
    EXPECT_TRUE(in == out) << "the bytes came back changed";
    Quit();
    EXPECT_EQ(ReadFile(boxes), "");
}

// No socat runs here, so neither port exists. The box for COM1 comes first although /S9 was given
// first, because the first /S fills serial_com[1] and the second serial_com[0]. Waiting for the
// COM9 text therefore means that both boxes are in the log.
TEST_F(SerialProcess, AComPortThatCannotBeOpenedIsNoticedOnce) {
    StartSimulator({"/S9", "/S1"});
    const std::string notice =
        "Device Error|Couldn't open COM9 as the pager serial port.  Pager serial port will be unavailable.\n";
    ASSERT_TRUE(WaitForText(boxes, "COM9 as the pager", kStartMs)) << ReadFile(sim.stderr_path);
    Quit();
    EXPECT_EQ(
        ReadFile(boxes),
        "Device Error|Couldn't open COM1 as the pager serial port.  Pager serial port will be unavailable.\n" + notice);
    // Standard error says why.
    const std::string err = ReadFile(sim.stderr_path);
    EXPECT_NE(err.find("Cannot open " + dir.File("COM9") + " as COM9: No such file or directory\n"), std::string::npos)
        << err;
}

}  // namespace

// The termios serial line over a pty pair in this process: the test holds
// the master as the peer, the line opens the slave through $ORO_COM_DIR.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "hw/serial_line.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kDeadlineMs = 5000;

struct PtyLine : ::testing::Test {
    TempDir dir;
    int master = -1;
    std::string slave_path;
    HwSerialLine* line = nullptr;

    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        slave_path = ptsname(master);
        ASSERT_EQ(symlink(slave_path.c_str(), dir.File("COM3").c_str()), 0);
        setenv("ORO_COM_DIR", dir.path.c_str(), 1);
        int error = 0;
        line = HwSerialOpenCom(3, &error);
        ASSERT_NE(line, nullptr) << error;
    }
    void TearDown() override {
        if (line) HwSerialClose(line);
        if (master >= 0) close(master);
        unsetenv("ORO_COM_DIR");
    }

    // What the peer received within the deadline, up to want bytes.
    std::string PeerRead(size_t want) {
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
        while (got.size() < want && std::chrono::steady_clock::now() < end) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 20) != 1) continue;
            char buf[512];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) got.append(buf, size_t(n));
        }
        return got;
    }
    // Whether the peer receives anything within ms.
    bool PeerGetsNothingFor(int ms) {
        pollfd p{master, POLLIN, 0};
        return poll(&p, 1, ms) == 0;
    }
    void PeerSend(const std::string& bytes) {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Reads from the line until want bytes came or the deadline passed.
    std::string LineRead(size_t want) {
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
        while (got.size() < want && std::chrono::steady_clock::now() < end) {
            if (!(HwSerialWait(line, kHwWaitReadable, 50) & kHwWaitReadable)) continue;
            char buf[100];
            long n = HwSerialRead(line, buf, sizeof buf);
            if (n < 0) break;
            got.append(buf, size_t(n));
        }
        return got;
    }
    // Sends a flow character and waits until the line discipline has taken
    // it: a marker byte sent after it reaches the line only then.
    void PeerSendFlowChar(char c) {
        PeerSend(std::string(1, c) + "~");
        ASSERT_EQ(LineRead(1), "~");
    }
    termios PeerSeesSettings() {
        termios tio{};
        tcgetattr(master, &tio);  // a pty master reports the slave's settings
        return tio;
    }
};

TEST(TermiosLineOpen, ComPathFollowsTheComDirectoryOrTheHostsSerialDevices) {
    unsetenv("ORO_COM_DIR");
    EXPECT_EQ(HwSerialComPath(1), "/dev/ttyS0");
    EXPECT_EQ(HwSerialComPath(4), "/dev/ttyS3");
    setenv("ORO_COM_DIR", "/some/dir", 1);
    EXPECT_EQ(HwSerialComPath(2), "/some/dir/COM2");
    unsetenv("ORO_COM_DIR");
}

TEST(TermiosLineOpen, RefusesWhatIsNoSerialDevice) {
    TempDir dir;
    int fd = open(dir.File("plain").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    struct Case {
        std::string path;
        int error;
    } cases[] = {{dir.File("missing"), ENOENT}, {dir.File("plain"), ENOTTY}};
    for (const Case& c : cases) {
        int error = 0;
        EXPECT_EQ(HwSerialOpenPath(c.path.c_str(), &error), nullptr) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }
    int error = 0;
    EXPECT_EQ(HwSerialOpenCom(0, &error), nullptr);
    EXPECT_EQ(error, EINVAL);
}

TEST_F(PtyLine, IsExclusiveAndRaw) {
    int error = 0;
    EXPECT_EQ(HwSerialOpenPath(slave_path.c_str(), &error), nullptr);
    EXPECT_EQ(error, EBUSY);
    termios tio = PeerSeesSettings();
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B9600));
}

TEST_F(PtyLine, BytesCrossBothWaysAndReadsNeverWait) {
    char buf[16];
    EXPECT_EQ(HwSerialRead(line, buf, sizeof buf), 0);
    std::string out(3000, '\0');
    for (size_t i = 0; i < out.size(); ++i) out[i] = char(i * 7);
    size_t sent = 0;
    std::string got;
    while (sent < out.size()) {
        long n = HwSerialWrite(line, out.data() + sent, out.size() - sent);
        ASSERT_GE(n, 0);
        sent += size_t(n);
        got += PeerRead(1);
    }
    got += PeerRead(out.size() - got.size());
    EXPECT_EQ(got, out);

    PeerSend(std::string("\x00\x11\x13\xff", 4));
    EXPECT_EQ(LineRead(4), std::string("\x00\x11\x13\xff", 4));  // no flow control: XON and XOFF are data
}

TEST_F(PtyLine, WaitReportsDataWakeAndTimeout) {
    EXPECT_EQ(HwSerialWait(line, kHwWaitReadable, 30), 0u);
    HwSerialWake(line);
    EXPECT_EQ(HwSerialWait(line, kHwWaitReadable, kDeadlineMs), uint32_t(kHwWaitWoken));
    PeerSend("ab");
    EXPECT_TRUE(HwSerialWait(line, kHwWaitReadable, kDeadlineMs) & kHwWaitReadable);
    EXPECT_EQ(HwSerialInputWaiting(line), 2u);
    // Received bytes the caller does not ask for do not end the wait.
    EXPECT_EQ(HwSerialWait(line, 0, 30), 0u);
    EXPECT_TRUE(HwSerialWait(line, kHwWaitWritable, kDeadlineMs) & kHwWaitWritable);
    HwSerialPurge(line, 1, 0);
    EXPECT_EQ(HwSerialInputWaiting(line), 0u);
    char buf[4];
    EXPECT_EQ(HwSerialRead(line, buf, sizeof buf), 0);
}

TEST_F(PtyLine, PeerLinesAreOnWhileTheOtherEndIsOpenAndOffAfterItHangsUp) {
    EXPECT_EQ(HwSerialLines(line) & kHwLineInputs, uint32_t(kHwLineCts | kHwLineDsr));
    // Driving the lines is remembered; a pty has no wire for it.
    EXPECT_EQ(HwSerialDrive(line, kHwLineRts, kHwLineDtr), 1);
    EXPECT_EQ(HwSerialLines(line) & (kHwLineDtr | kHwLineRts), uint32_t(kHwLineRts));
    EXPECT_EQ(HwSerialTakeErrors(line), 0u);

    close(master);
    master = -1;
    EXPECT_TRUE(HwSerialWait(line, kHwWaitReadable, kDeadlineMs) & kHwWaitLines);
    EXPECT_EQ(HwSerialLines(line) & kHwLineInputs, 0u);
    // A hung-up line waits quietly instead of reporting the hang-up again.
    EXPECT_EQ(HwSerialWait(line, kHwWaitReadable | kHwWaitWritable, 30), 0u);
    char buf[4];
    EXPECT_EQ(HwSerialRead(line, buf, sizeof buf), 0);
}

// A pty keeps 8 data bits without parity whatever it is told; the rest of
// the settings reach it as a serial device gets them.
TEST_F(PtyLine, SettingsReachTheDriver) {
    struct Case {
        HwSerialSettings s;
        speed_t speed;
        tcflag_t cflags;  // of PARODD, CSTOPB, CRTSCTS
        tcflag_t iflags;  // of INPCK, IXON, IXOFF
    } cases[] = {
        {{115200, 8, kHwParityNone, 1, kHwFlowNone}, B115200, 0, 0},
        {{19200, 7, kHwParityEven, 1, kHwFlowNone}, B19200, 0, INPCK},
        {{2400, 5, kHwParityOdd, 2, kHwFlowRtsCts}, B2400, PARODD | CSTOPB | CRTSCTS, INPCK},
        {{300, 6, kHwParityNone, 1, kHwFlowXonXoff}, B300, 0, IXON},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(HwSerialConfigure(line, &c.s), 1) << c.s.baud;
        termios tio = PeerSeesSettings();
        EXPECT_EQ(cfgetospeed(&tio), c.speed) << c.s.baud;
        EXPECT_EQ(tio.c_cflag & (PARODD | CSTOPB | CRTSCTS), c.cflags) << c.s.baud;
        EXPECT_EQ(tio.c_iflag & (INPCK | IXON | IXOFF), c.iflags) << c.s.baud;
    }
    HwSerialSettings refused[] = {{14400, 8, 0, 1, 0}, {0, 8, 0, 1, 0}, {9600, 9, 0, 1, 0}, {9600, 4, 0, 1, 0}};
    for (const HwSerialSettings& s : refused) {
        EXPECT_EQ(HwSerialConfigure(line, &s), 0) << s.baud << " " << int(s.data_bits);
        termios tio = PeerSeesSettings();
        EXPECT_EQ(cfgetospeed(&tio), speed_t(B300));
    }
}

// A stopped pty takes no output at all: the bytes stay with the writer.
TEST_F(PtyLine, XonXoffHoldsOutputUntilXonOrAResume) {
    HwSerialSettings s{9600, 8, kHwParityNone, 1, kHwFlowXonXoff};
    ASSERT_EQ(HwSerialConfigure(line, &s), 1);
    PeerSendFlowChar('\x13');
    EXPECT_EQ(HwSerialWrite(line, "held", 4), 0);
    EXPECT_TRUE(PeerGetsNothingFor(50));
    // Flow characters pass a stopped output.
    EXPECT_EQ(HwSerialSendFlowChar(line, 1), 1);
    EXPECT_EQ(PeerRead(1), "\x11");
    PeerSendFlowChar('\x11');
    ASSERT_EQ(HwSerialWrite(line, "held", 4), 4);
    EXPECT_EQ(PeerRead(4), "held");
    EXPECT_EQ(HwSerialInputWaiting(line), 0u);  // XON and XOFF are not data here

    PeerSendFlowChar('\x13');
    EXPECT_EQ(HwSerialWrite(line, "more", 4), 0);
    HwSerialResumeOutput(line);
    ASSERT_EQ(HwSerialWrite(line, "more", 4), 4);
    EXPECT_EQ(PeerRead(4), "more");
}

}  // namespace

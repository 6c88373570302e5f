// The crash dump as it lands in the fixed sector: the kept configuration
// bytes, the header, the latest trace records and the dumps' records, read
// back with orodump's reader.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/orodump/dump_reader.h"
#include "oro_codes.h"
#include "os/kernel/kernel.h"
#include "os/kernel/trace_stage.h"
#include "os/services/crash_dump/crash_dump.h"
#include "os/storage/flash_device.h"
#include "port/trace.h"
#include "tests/support/test_kernel.h"

namespace {
constexpr uint32_t kFixedBytes = 0x10000;

// The fixed sector alone, with the flash's rules (program clears bits,
// erase sets a unit to 0xFF) and programs that can be made to fail.
struct SectorFlash {
    uint8_t* sector = nullptr;
    // How many of the next programs inside the sector are to be refused; each refusal counts it
    // down by one.
    int failing_programs = 0;
};
SectorFlash g_flash;

// The whole range has to fit, and it may end exactly at the sector's end.
bool InSector(const void* p, uint32_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    return b >= g_flash.sector && b + n <= g_flash.sector + kFixedBytes;
}
// An address outside the sector is refused before the failure counter is looked at, so it uses up
// none of the planned failures. A refused program changes no byte.
int Program(void* address, const void* data, uint32_t length) {
    if (!InSector(address, length)) return kFlashOutOfRange;
    if (g_flash.failing_programs > 0) {
        --g_flash.failing_programs;
        return kFlashOutOfRange;
    }
    auto* to = static_cast<uint8_t*>(address);
    auto* from = static_cast<const uint8_t*>(data);
    // Programming can only turn ones into zeros: 0x0F written over 0x12 leaves 0x02. Null data
    // programs zeros.
    for (uint32_t i = 0; i < length; ++i) to[i] &= from ? from[i] : 0;
    return 0;
}
// Only a whole unit can be erased, and the address has to be the start of one.
int Erase(void* address) {
    if (!InSector(address, kFixedEraseUnit) || (static_cast<uint8_t*>(address) - g_flash.sector) % kFixedEraseUnit)
        return kFlashOutOfRange;
    memset(address, 0xFF, kFixedEraseUnit);
    return 0;
}
// The entries are matched by position, so they must keep the order of FlashDevice's members.
const FlashDevice kSectorFlash = {Program,
                                  Erase,
                                  [](const void*, uint32_t) { return 0; },
                                  [] { return kFixedBytes; },
                                  [] { return g_flash.sector; },
                                  [] { return g_flash.sector; },
                                  [](uint32_t) { return int32_t(0); },
                                  [](void* a, uint32_t n) { memset(a, 0xFF, n); }};
void FakeFlashFailPrograms(int n) { g_flash.failing_programs = n; }

constexpr uint32_t kMarkerCode = 0x7AB12305;  // module 0x7AB, line 0x123
constexpr uint32_t kCrashDumpModule = 0x154;

// The fixture has the same name as the reader's result type and hides it in here, which is why
// that type is written ::CrashDump.
struct CrashDump : ::testing::Test {
    uint8_t* fixed = nullptr;
    void SetUp() override {
        TestKernelSetUp();
        void* p = mmap(nullptr, kFixedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
        ASSERT_NE(p, MAP_FAILED);
        g_flash = SectorFlash{static_cast<uint8_t*>(p), 0};
        // Fresh pages from mmap are zero, and a program could not set a bit in them; the sector
        // has to start out erased.
        memset(p, 0xFF, kFixedBytes);
        FlashAttach(&kSectorFlash);
        fixed = g_flash.sector;
        // The configuration block and what follows it in the unit's first
        // 128 bytes, then bytes the dump must erase.
        std::vector<uint8_t> kept(ORO_DUMP_KEPT_BYTES);
        // The value depends on the position (1, 4, 7 and so on, modulo 256), so bytes written back
        // shifted are noticed as well as lost ones. KeptIntact works out the same formula and must
        // be changed together with it.
        for (size_t i = 0; i < kept.size(); ++i) kept[i] = uint8_t(i * 3 + 1);
        ASSERT_EQ(Program(fixed + ORO_DUMP_UNIT, kept.data(), uint32_t(kept.size())), 0);
        ASSERT_EQ(Program(fixed + ORO_DUMP_UNIT + 0x200, "old", 3), 0);
    }
    void TearDown() override {
        // The flash is detached first, so that nothing attached still points at the sector once it
        // is unmapped.
        FlashAttach(nullptr);
        munmap(g_flash.sector, kFixedBytes);
        TestKernelTearDown();
    }
    bool KeptIntact() const {
        for (uint32_t i = 0; i < ORO_DUMP_KEPT_BYTES; ++i)
            if (fixed[ORO_DUMP_UNIT + i] != uint8_t(i * 3 + 1)) return false;
        return true;
    }
    ::CrashDump Read() const {
        ::CrashDump d;
        std::string error;
        // An ASSERT cannot be used in a function that returns a value; after a failed read the
        // test goes on with whatever the record holds.
        EXPECT_TRUE(ReadCrashDump(fixed, 0x10000, &d, &error)) << error;
        return d;
    }
};

TEST_F(CrashDump, HeaderRecordsAndKeptBytes) {
    // The arguments run from 1000 to 1599, so the newest marker in the ring must carry 1599.
    for (uint32_t i = 0; i < 600; ++i) OsPrintNFun(kMarkerCode, 1000 + i);
    g_tick_counter = 12345;
    OsWriteCrashDump();
    EXPECT_TRUE(KeptIntact()) << "the configuration block and the password are kept";
    for (uint32_t at = ORO_DUMP_UNIT + ORO_DUMP_KEPT_BYTES; at < ORO_DUMP_HEADER; ++at)
        ASSERT_EQ(fixed[at], 0xFF) << std::hex << at;
    const uint8_t* h = fixed + ORO_DUMP_HEADER;
    // Both strings are built with a length of 16, so the six zero bytes after the ten characters
    // of the banner are compared too.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h), 16), std::string("Tarn 2.5.5\0\0\0\0\0\0", 16));
    EXPECT_EQ(h[ORO_DUMP_HEADER_DATE + 11], 0);
    EXPECT_EQ(h[ORO_DUMP_HEADER_TIME + 2], ':');
    EXPECT_EQ(h[ORO_DUMP_HEADER_TIME + 8], 0);
    EXPECT_EQ(h[37], 0);
    EXPECT_EQ(h[46], 0);
    EXPECT_EQ(h[47], 0);

    ::CrashDump d = Read();
    EXPECT_EQ(d.tick, 12345u);
    EXPECT_GE(d.year, 2024);
    EXPECT_GE(d.month, 1);
    EXPECT_LE(d.month, 12);
    EXPECT_LE(d.weekday, 6);
    // The ring: the latest records, oldest first, ending with the dump's
    // own record of the tick.
    ASSERT_GT(d.recent.size(), 100u);
    EXPECT_EQ(d.recent.back().module, kCrashDumpModule);
    uint32_t last_marker = 0;
    for (const DumpRecord& r : d.recent)
        if (r.module == 0x7AB) memcpy(&last_marker, r.bytes.data() + 4, 2);
    EXPECT_EQ(last_marker & 0xFFFF, 1599u);
    // The dumps: kernel messages, stacks and timers, tasks, application timers.
    ASSERT_GT(d.dumps.size(), 10u);
    EXPECT_EQ(d.dumps.front().module, kCrashDumpModule);
    bool kernel_levels = false, kernel_timers = false;
    for (const DumpRecord& r : d.dumps) {
        kernel_levels |= r.module == 0x010;
        kernel_timers |= r.module == 0x011;
    }
    EXPECT_TRUE(kernel_levels);
    EXPECT_TRUE(kernel_timers);
}

// The second dump must erase before it programs. Written over the first, a tick of 222 (0xDE) on
// top of 111 (0x6F) would read back as 78 (0x4E).
TEST_F(CrashDump, TwoDumpsInARowLeaveOnlyTheSecond) {
    g_tick_counter = 111;
    OsWriteCrashDump();
    const size_t first_records = Read().dumps.size();
    g_tick_counter = 222;
    OsWriteCrashDump();
    ::CrashDump d = Read();
    EXPECT_EQ(d.tick, 222u);
    EXPECT_EQ(d.dumps.size(), first_records);
    EXPECT_TRUE(KeptIntact());
    // Past the second dump's records the unit is erased.
    size_t end = ORO_DUMP_RECORDS;
    // The records lie one after another from ORO_DUMP_RECORDS, so their sizes add up to the first
    // byte that must still be erased.
    for (const DumpRecord& r : d.dumps) end += r.bytes.size();
    for (size_t at = end; at < ORO_DUMP_UNIT + ORO_DUMP_UNIT_BYTES; ++at) ASSERT_EQ(fixed[at], 0xFF) << std::hex << at;
}

TEST_F(CrashDump, AFailedProgramOfTheKeptBytesIsTriedAgain) {
    // The dump's first program is refused. By then the unit may hold the kept bytes no longer, so
    // only a second attempt from a copy can bring them back.
    FakeFlashFailPrograms(1);
    OsWriteCrashDump();
    EXPECT_TRUE(KeptIntact());
    EXPECT_EQ(Read().banner, "Tarn 2.5.5");
}

TEST_F(CrashDump, AFlashThatRefusesEveryTimeIsSaidSo) {
    // As many failures as there are attempts, so no attempt succeeds. The dump must still return
    // and report the loss on stderr.
    FakeFlashFailPrograms(kCrashDumpKeepAttempts);
    testing::internal::CaptureStderr();
    OsWriteCrashDump();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("the configuration block could not be written back"), std::string::npos) << err;
}

}  // namespace

// The flash simulation: loading the image file, the allocation log writer
// of /D, /A and /E, program and erase semantics, page protection, the
// relocation test, write-back and its failures, and the flash timing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/flash_open.h"
#include "host/host_parent.h"
#include "hw/flash/flash_sim.h"
#include "os/kernel/crc32.h"
#include "os/storage/db_api.h"
#include "os/storage/flash_bytes.h"
#include "os/storage/flash_device.h"
#include "os/storage/flash_layout.h"
#include "os/storage/fs_core.h"
#include "os/storage/fs_mount.h"
#include "tests/os/storage/support/fake_host.h"
#include "tests/os/storage/support/fake_kernel.h"

namespace {

using ByteVec = std::vector<uint8_t>;
// Runs the flash simulation on image files in a temporary directory, with a fake host that records
// boxes, notices and sleeps. A typical test opens an image, changes it through the program and
// erase calls, writes it back, closes it and compares the file byte for byte. The command line and
// the file system state are globals, so set-up resets them before a test opens the flash. Openings
// that must end the process run in death-test children, which have to exit with 255 and print a
// given text. A sector is 64 KB, so 1 MB holds 16.
constexpr uint32_t kSector = 0x10000;

// A file that cannot be opened gives an empty vector, so a comparison with the expected content
// fails instead of crashing.
ByteVec ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return ByteVec(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Truncates an existing file instead of replacing it, so its inode stays, and a symbolic link is
// followed to its target.
void WriteFile(const std::string& path, const ByteVec& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Keeps the progress values in the order they come, so a test can check both the steps and that
// they were sent once.
struct Progress : HostParent {
    std::vector<int> values;
    void DeviceWindowCreated(void*) override {}
    void FlashWriteBackProgress(int value) override { values.push_back(value); }
    void SetTitle(const char*) override {}
};

// A threadsafe death test starts the test program afresh, so the environment is what carries the
// parent's directory over to the child.
constexpr char kParentDirVariable[] = "FLASHSIM_TEST_DIR";

class FlashSimTest : public ::testing::Test {
protected:
    std::string dir_, image_;
    void SetUp() override {
        // In this style the child runs the test from its start up to the death statement. The
        // image a death test needs is therefore built again in the child's own directory.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // A death test's child runs SetUp again and dies without TearDown:
        // its directory goes inside the parent's, which the parent removes.
        const bool death_child = !GTEST_FLAG_GET(internal_run_death_test).empty();
        const char* parent = getenv(kParentDirVariable);
        std::string base = death_child && parent ? std::string(parent) + "/" : ::testing::TempDir();
        // mkdtemp() needs the six X's at the end and overwrites them in place, hence the writable
        // data() and the copy into dir_ afterwards.
        std::string templ = base + "flashsimXXXXXX";
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        if (!death_child) setenv(kParentDirVariable, dir_.c_str(), 1);
        image_ = dir_ + "/FSHandheldDatatac.dmp";
        FakeKernelReset();
        FakeHostReset();
        g_cmdline = SimCommandLine{};
        g_cmdline.flash_timing = true;  // /L: no delays
        g_cmdline.relocation_mask = 0;
        g_fs = FileSystemState{};
    }
    void TearDown() override {
        // Also runs after tests that have closed the flash themselves, so a second close must do
        // no harm.
        SimFlashClose();
        g_fs = FileSystemState{};
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (system(cmd.c_str()) != 0) {}
    }
    // kb is the flash size in KB; d and a are the sector counts of /D and /A, with 0 for an option
    // not given, and e is /E.
    void Open(int kb, int d = 0, int a = 0, bool e = false) { SimFlashOpen(kb, d, a, e, image_.c_str()); }
    // Stands for the next run of the simulator: the changes have to be in the file before Open()
    // reads it again.
    void Reopen(int kb, int d = 0, int a = 0, bool e = false) {
        SimFlashWriteBack();
        SimFlashClose();
        Open(kb, d, a, e);
    }
    uint8_t* Bottom() { return SimFlashGetRegion(0).start; }
    // Loads the layout again before copying it, so a test sees what the log in the flash says now.
    FlashLayout Layout() {
        FlashLoadLayout();
        FlashLayout l;
        FlashGetLayout(&l);
        return l;
    }
    AllocationLogEntry Entry(int i) { return FlashDecodeLogEntry(FlashLogEntry(i)); }
    // Boxes are kept as "title|text" and compared whole, so a test must give the full wording.
    bool HasBox(const std::string& line) {
        for (const auto& b : g_fake_host.boxes)
            if (b == line) return true;
        return false;
    }
};

TEST_F(FlashSimTest, NoImageFileGivesABlankFlashWrittenBackWhole) {
    Open(1024);
    EXPECT_TRUE(g_fake_host.boxes.empty());
    EXPECT_EQ(Bottom(), reinterpret_cast<uint8_t*>(uintptr_t(kFlashTop - 0x100000))) << "mapped at its device addresses";
    EXPECT_EQ(SimFlashGetSize(), 0x100000u);
    EXPECT_EQ(SimFlashFixedSector(), reinterpret_cast<uint8_t*>(uintptr_t(kFixedSectorAddress)));
    EXPECT_EQ(SimFlashFileSystemBase(), Bottom());
    // Without options the file system area has 5 of the 16 sectors, which the later 1 MB tests
    // rely on for their offsets.
    EXPECT_EQ(SimFlashGetRegion(2).size, 5 * kSector);
    EXPECT_TRUE(SimFlashIsBlank(SimFlashFixedSector(), kFixedSectorBytes));
    SimFlashWriteBack();
    ByteVec file = ReadFile(image_);
    EXPECT_EQ(file, ByteVec(0x100000, 0xFF));
    // The new file that write-back fills first must not be left beside the image.
    EXPECT_NE(access((image_ + ".tmp").c_str(), F_OK), 0);
}

TEST_F(FlashSimTest, SmallerFileIsPaddedWithErasedBytes) {
    ByteVec content(0x200000);
    // 13 is odd, so the pattern runs through all 256 byte values before it repeats, and content
    // shifted by a few bytes would not compare equal.
    for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i * 13);
    WriteFile(image_, content);
    Open(4096);
    EXPECT_TRUE(HasBox("Flash warning|Flash file (" + image_ +
                       ") is smaller than the flash size.\nOxFF's will be appended."));
    SimFlashWriteBack();
    ByteVec file = ReadFile(image_);
    ASSERT_EQ(file.size(), 0x400000u);
    EXPECT_TRUE(std::equal(content.begin(), content.end(), file.begin()));
    EXPECT_TRUE(std::all_of(file.begin() + 0x200000, file.end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(FlashSimTest, ImageFilesThatCannotBeUsedEndTheRun) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string expected;
    } cases[] = {
        {"larger than the flash", [&] { WriteFile(image_, ByteVec(0x600000, 0)); },
         "NOTICE 20\nBOX Flash error\\|Flash file \\(.*\\) is larger than the flash size.\nDelete the file before running "
         "with a smaller size."},
        {"a directory", [&] { mkdir(image_.c_str(), 0755); },
         "BOX Error\\|Flash file \\(.*\\): read error.\nIt is a directory, not a file."},
        {"a fifo", [&] { mkfifo(image_.c_str(), 0644); },
         "BOX Error\\|Flash file \\(.*\\): read error.\nIt is a FIFO, not a file."},
        {"a device", [&] { symlink("/dev/null", image_.c_str()); },
         "BOX Error\\|Flash file \\(.*\\): read error.\nIt is a device, not a file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases leave different kinds of entries under the same name, a directory among them,
        // so plain unlinking would not do.
        std::string cmd = "rm -rf '" + image_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        c.prepare();
        // The expected text is a regular expression matched against the child's stderr, hence the
        // escaped bars and brackets and the .* in place of the child's own path. 6 MB against a 4
        // MB flash is the "larger" case.
        EXPECT_EXIT(Open(4096), ::testing::ExitedWithCode(255), c.expected);
    }
}

TEST_F(FlashSimTest, FileThatCannotBeOpenedRunsBlankAndSaysSo) {
    image_ = dir_ + "/missing/FS.dmp";
    Open(1024);
    ASSERT_EQ(g_fake_host.boxes.size(), 1u);
    // rfind() with position 0 tests for a prefix, leaving open what follows "cannot be opened".
    EXPECT_EQ(g_fake_host.boxes[0].rfind("Flash warning|Flash file (" + image_ + ") cannot be opened", 0), 0u);
    EXPECT_TRUE(SimFlashIsBlank(Bottom(), 5 * kSector));
    SimFlashWriteBack();
    EXPECT_NE(access(image_.c_str(), F_OK), 0);
}

TEST_F(FlashSimTest, SecondSimulatorOnTheSameImageDoesNotWriteItBack) {
    WriteFile(image_, ByteVec(0x100000, 0x5A));
    int other = open(image_.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    // A flock() lock belongs to the open file description, so this second descriptor keeps the
    // simulation out although both are in one process.
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    Open(1024);
    EXPECT_TRUE(HasBox("Flash warning|Flash file (" + image_ +
                       ") is in use by another simulator.\nChanges will not be written back."));
    EXPECT_EQ(Bottom()[100], 0x5A) << "it still runs on the image's content";
    uint8_t zero = 0;
    // Gives write-back a change to save; without one the unchanged file below would prove little.
    ASSERT_EQ(SimFlashProgram(Bottom() + 100, &zero, 1), 0);
    SimFlashWriteBack();
    EXPECT_EQ(ReadFile(image_), ByteVec(0x100000, 0x5A));
    close(other);
}

TEST_F(FlashSimTest, LogEntriesFollowTheSectorOptions) {
    // /D40 /A20 on a 4 MB flash with a blank log writes entry 0.
    Open(4096, 40, 20);
    const uint32_t bottom = kFlashTop - 0x400000;
    AllocationLogEntry e = Entry(0);
    EXPECT_EQ(e.magic, kLogMagic);
    EXPECT_EQ(e.format_version, 0u);
    EXPECT_EQ(e.fs_data, bottom);
    // 4 MB are 64 sectors: 40 for files from the bottom, 20 for the OS and applications below the
    // fixed sector, and 64 - 40 - 20 - 1 = 3 unused between them.
    EXPECT_EQ(e.unused, bottom + 40 * kSector);
    EXPECT_EQ(e.os_and_apps, kFixedSectorAddress - 20 * kSector);
    EXPECT_EQ(e.fixed, kFixedSectorAddress);
    // The checksum covers the first 40 bytes of the entry.
    EXPECT_EQ(e.crc, OsCrc32(FlashLogEntry(0), 40));
    EXPECT_EQ(e.commit, 2u);
    EXPECT_EQ(ByteVec(e.spare, e.spare + 16), ByteVec(16, 0xFF));
    EXPECT_EQ(SimFlashGetRegion(2).size, 40 * kSector);
    EXPECT_EQ(FlashFileSystemSectors(), 40u);
    // A second run with /D30 gives up blank sectors: entry 1.
    Reopen(4096, 30);
    EXPECT_EQ(Layout().log_index, 1);
    EXPECT_EQ(Entry(1).unused, bottom + 30 * kSector);
    // /A was not given this time, so the 20 sectors of entry 0 carry over.
    EXPECT_EQ(Entry(1).os_and_apps, kFixedSectorAddress - 20 * kSector);
    // Without options the layout stands.
    Reopen(4096);
    EXPECT_EQ(Layout().log_index, 1);
    EXPECT_EQ(SimFlashGetRegion(2).size, 30 * kSector);
    // /E alone rewrites the split in use as entry 0, so it is not lost.
    Reopen(4096, 0, 0, true);
    EXPECT_EQ(Layout().log_index, 0);
    EXPECT_EQ(Layout().erased_top, 15u);
    EXPECT_EQ(FlashFileSystemSectors(), 30u);
    // One more run without options shows that the rewritten entry 0 is read back from the file.
    Reopen(4096);
    EXPECT_EQ(FlashFileSystemSectors(), 30u);
}

TEST_F(FlashSimTest, FullLogNeedsTheEraseOption) {
    Open(4096, 40, 20);
    // The first Open() wrote entry 0, and these 15 runs switch between 30 and 40 sectors to fill
    // entries 1 to 15. The last pass, i = 15, leaves 30, so the request for 30 below fails even
    // though it names the size in use.
    for (int i = 1; i < 16; ++i) Reopen(4096, i % 2 ? 30 : 40);
    EXPECT_EQ(Layout().log_index, 15);
    SimFlashWriteBack();
    SimFlashClose();
    EXPECT_EXIT(Open(4096, 30), ::testing::ExitedWithCode(255),
                "BOX Error\\|No Flash Allocation Log entry available, try /E option.");
    Open(4096, 30, 0, true);
    EXPECT_EQ(Layout().log_index, 0);
    EXPECT_EQ(Layout().erased_top, 15u);
    EXPECT_EQ(FlashFileSystemSectors(), 30u);
}

TEST_F(FlashSimTest, LayoutRequestsThatCannotBeMetEndTheRun) {
    // 1 MB: 15 sectors besides the fixed one.
    EXPECT_EXIT(Open(1024, 10, 10), ::testing::ExitedWithCode(255),
                "BOX Error\\|Requested size in /A or /D option is too large.");
    // 8 + 4 = 12 sectors fit into the 15, whereas 10 + 10 = 20 above did not.
    Open(1024, 8, 4);
    uint8_t zero = 0;
    // Sector 7 is the last of the eight file sectors. Shrinking to 6 would give up sectors 6 and
    // 7, and this one byte makes 7 non-blank.
    ASSERT_EQ(SimFlashProgram(Bottom() + 7 * kSector + 5, &zero, 1), 0);
    SimFlashWriteBack();
    SimFlashClose();
    EXPECT_EXIT(Open(1024, 6), ::testing::ExitedWithCode(255),
                "BOX Error\\|A non-blank sector cannot be removed from file or apps area.");
    // Every sector of the new area holds something.
    Open(1024);
    // One cleared byte is enough to make a sector non-blank. With all eight in use, the new layout
    // with /A5 has no blank file sector left.
    for (uint32_t i = 0; i < 8; ++i) ASSERT_EQ(SimFlashProgram(Bottom() + i * kSector, &zero, 1), 0);
    SimFlashWriteBack();
    SimFlashClose();
    EXPECT_EXIT(Open(1024, 8, 5), ::testing::ExitedWithCode(255),
                "BOX Error\\|At least one blank sector must remain in the file area.");
}

TEST_F(FlashSimTest, ProgramAndEraseKeepFlashSemantics) {
    Open(1024);
    uint8_t* fs = Bottom();
    uint8_t* fixed = SimFlashFixedSector();
    uint8_t v = 0xF0, w = 0x0F;
    ASSERT_EQ(SimFlashProgram(fs + 10, &v, 1), 0);
    // 0xF0 AND 0x0F is 0: programming can clear bits but not set them, which takes an erase.
    ASSERT_EQ(SimFlashProgram(fs + 10, &w, 1), 0);
    EXPECT_EQ(fs[10], 0x00) << "every byte becomes old AND new";
    // A null source programs zeros over the given length.
    ASSERT_EQ(SimFlashProgram(fixed + 20, nullptr, 2), 0);
    EXPECT_EQ(LoadU16(fixed + 20), 0);
    // The calls run while the table is built, so all of them are over before the first result is
    // checked. The wrapping length is chosen so that 8 + 0xFFFFFFF8 is 0 in 32 bits: an end
    // address computed that way falls back to fs and looks in range.
    struct Case {
        const char* what;
        int rc;
    } cases[] = {
        {"erase inside a unit", SimFlashEraseSector(fs + 0x100)},
        {"erase inside a fixed unit", SimFlashEraseSector(fixed + 0x1000)},
        {"erase in the OS area", SimFlashEraseSector(fs + 5 * kSector)},
        {"program across the area's end", SimFlashProgram(fs + 5 * kSector - 1, &v, 2)},
        {"program in the OS area", SimFlashProgram(fs + 6 * kSector, &v, 1)},
        {"program below the flash", SimFlashProgram(fs - 1, &v, 1)},
        {"program of a length that wraps", SimFlashProgram(fs + 8, &v, 0xFFFFFFF8u)},
        {"program past the top", SimFlashProgram(fixed + kFixedSectorBytes - 1, &v, 2)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.rc, kFlashOutOfRange) << c.what;
    // The second 8 KB unit of the fixed sector; the zeros at offset 20 lie in the first and must
    // survive.
    EXPECT_EQ(SimFlashEraseSector(fixed + 0x2000), 0);
    EXPECT_EQ(SimFlashEraseSector(fs), 0);
    EXPECT_EQ(fs[10], 0xFF);
    EXPECT_EQ(LoadU16(fixed + 20), 0) << "an 8 KB unit of the fixed sector erases alone";
    EXPECT_EQ(SimFlashIsBlank(fs, kSector), 1);
    // Bytes 16 to 23 take in the two programmed at 20.
    EXPECT_EQ(SimFlashIsBlank(fixed + 16, 8), 0);
    EXPECT_EQ(SimFlashIsBlank(fs + 5 * kSector, 4), 0) << "outside a writable region";
    // Two bytes inside the area and two beyond it: the range must lie wholly in a writable region.
    EXPECT_EQ(SimFlashIsBlank(fs + 5 * kSector - 2, 4), 0);
}

TEST_F(FlashSimTest, StrayWritesIntoFlashFault) {
    Open(1024);
    uint8_t zero = 0;
    // A permitted write goes first, so the checks below also show that the protection is back in
    // place after it. The volatile accesses keep the compiler from dropping the reads and writes
    // that have to fault.
    ASSERT_EQ(SimFlashProgram(SimFlashFixedSector() + 8, &zero, 1), 0);
    EXPECT_DEATH(*reinterpret_cast<volatile uint8_t*>(SimFlashFixedSector() + 8) = 1, "");
    EXPECT_DEATH(*reinterpret_cast<volatile uint8_t*>(Bottom() + 100) = 1, "");
    // The OS-and-applications area cannot even be read.
    EXPECT_DEATH((void)*reinterpret_cast<volatile uint8_t*>(Bottom() + 6 * kSector), "");
    EXPECT_EQ(Bottom()[100], 0xFF) << "the area itself reads";
}

TEST_F(FlashSimTest, RelocationTestMovesTheFileSystemArea) {
    g_cmdline.relocation_mask = kRelocW | kRelocA;
    Open(1024);
    // Mounting fills the record table in g_fs with addresses inside the area; these are what the
    // move has to correct.
    DbMount(FlashFileSystemSectors(), SimFlashFileSystemBase());
    int16_t db = OsDbGetHandle("moving");
    int16_t r = OsDbAddRec(db, 5, "hello");
    uint8_t* before = SimFlashFileSystemBase();
    // A copy of the bytes, since the old addresses can no longer be read after the move.
    const ByteVec content(before, before + 5 * kSector);
    const uint32_t entry = g_fs.table[r];
    const uint32_t edition = g_fs.edition;
    FlashLayout layout_before = Layout();

    SimFlashRelocationTestPoint(kRelocReasonSetup);
    uint8_t* after = SimFlashFileSystemBase();
    ASSERT_NE(after, before);
    // The new block must lie below 2 GB, as the table holds addresses in 32 bits.
    EXPECT_LT(uintptr_t(after), uintptr_t(1) << 31);
    EXPECT_EQ(ByteVec(after, after + 5 * kSector), content);
    // An entry moves by the same distance as the area, so it still names the same offset. Reading
    // "hello" through it confirms that.
    EXPECT_EQ(g_fs.table[r], entry + (Addr32(after) - Addr32(before)));
    EXPECT_EQ(g_fs.base, after);
    // The edition has to grow with the move, not merely stay valid.
    EXPECT_GT(g_fs.edition, edition);
    EXPECT_EQ(memcmp(PtrFrom32(g_fs.table[r]), "hello", 5), 0);
    FlashLayout l = Layout();
    EXPECT_EQ(l.fs_start, Addr32(after)) << "the layout follows, also when read again";
    EXPECT_EQ(l.fixed_start, layout_before.fixed_start);
    EXPECT_DEATH((void)*reinterpret_cast<volatile uint8_t*>(before), "");
    EXPECT_DEATH(*reinterpret_cast<volatile uint8_t*>(after + 10) = 0, "") << "the new block is read-only too";
    // Writes go to the new place; the file gets them at write-back.
    EXPECT_GE(OsDbAddRec(db, 5, "world"), 0);
    SimFlashWriteBack();
    ByteVec file = ReadFile(image_);
    // The file keeps the image's own order: the moved area still goes to offset 0, wherever it
    // lies in memory.
    EXPECT_TRUE(std::equal(after, after + 5 * kSector, file.begin()));
    // Back in the image for the next run.
    SimFlashClose();
    Open(1024);
    DbMount(FlashFileSystemSectors(), SimFlashFileSystemBase());
    EXPECT_EQ(OsDbGetHandle("moving"), db);
    EXPECT_EQ(OsDbRecSize(uint16_t(r), 1), 5);
}

// Counts moves by comparing the area's base before and after a call. Every 16th of 40 calls gives
// moves at 16 and 32, so 2; every third of 10 gives 3, 6 and 9, so 3.
TEST_F(FlashSimTest, RelocationTestPointsThatMoveTheArea) {
    struct Case {
        const char* what;
        uint32_t mask;
        uint32_t reason;
        int calls;
        int moves;
    } cases[] = {
        {"A: every setup request", kRelocA, kRelocReasonSetup, 4, 4},
        {"reasons outside the mask do nothing", kRelocW | kRelocA, kRelocReasonHeap, 40, 0},
        {"every 16th qualifying call", kRelocW, kRelocReasonDatabase, 40, 2},
        {"G: every third", kRelocW | kRelocY | kRelocG, kRelocReasonPump, 10, 3},
        {"A cleared: setup requests do nothing", kRelocW | kRelocY | kRelocG, kRelocReasonSetup, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The mask must be in place before Open(), and a fresh flash is opened for each row of the
        // table.
        g_cmdline.relocation_mask = c.mask;
        Open(1024);
        int moves = 0;
        for (int i = 0; i < c.calls; ++i) {
            uint8_t* base = SimFlashFileSystemBase();
            SimFlashRelocationTestPoint(c.reason);
            moves += SimFlashFileSystemBase() != base;
        }
        EXPECT_EQ(moves, c.moves);
        SimFlashClose();
    }
}

TEST_F(FlashSimTest, WriteBackReportsProgressAndReplacesTheFile) {
    WriteFile(image_, ByteVec(0x100000, 0xFF));
    struct stat before;
    ASSERT_EQ(stat(image_.c_str(), &before), 0);
    Progress progress;
    g_fake_host.parent = &progress;
    Open(1024);
    uint8_t zero = 0;
    ASSERT_EQ(SimFlashProgram(Bottom() + 0x12345, &zero, 1), 0);
    SimFlashWriteBack();
    SimFlashWriteBack();  // once only
    // A changed image goes through steps 1 to 7, and the second call adds none. The test of an
    // unchanged flash stops at 3.
    EXPECT_EQ(progress.values, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    struct stat after;
    ASSERT_EQ(stat(image_.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file renamed over the old one";
    EXPECT_EQ(ReadFile(image_)[0x12345], 0);
    // The device still reads the image where it did.
    EXPECT_EQ(*reinterpret_cast<volatile uint8_t*>(Bottom() + 0x12345), 0);
}

TEST_F(FlashSimTest, WriteBackLandsOnTheFileItselfOrInPlace) {
    const ByteVec old(0x100000, 0xEE);
    struct Case {
        const char* what;
        std::function<std::string()> prepare;  // the path the simulator is given
        std::string box;                        // "" none
        bool same_file;                         // the image's inode is kept
    } cases[] = {
        {"a plain file is replaced", [&] { WriteFile(image_, old); return image_; }, "", false},
        {"a symbolic link keeps pointing at the written image",
         [&] {
             WriteFile(dir_ + "/real.dmp", old);
             symlink("real.dmp", image_.c_str());
             return image_;
         },
         "", false},
        {"a hard link is written in place",
         [&] {
             WriteFile(image_, old);
             link(image_.c_str(), (dir_ + "/other.dmp").c_str());
             return image_;
         },
         "Flash warning|Flash file (%s) was written back in place: it has other links.", true},
        {"no new file beside it: in place",
         [&] {
             WriteFile(image_, old);
             mkdir((image_ + ".tmp").c_str(), 0755);
             return image_;
         },
         "Flash warning|Flash file (%s) was written back in place: no new file can be made beside it.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the directory but keeps it, so no link or .tmp entry from the case before
        // affects this one.
        ASSERT_EQ(system(("rm -rf '" + dir_ + "'/*").c_str()), 0);
        FakeHostReset();
        const std::string given = c.prepare();
        char resolved[PATH_MAX];
        // Follows the link in the symbolic link case, so the inode, the box text and the .tmp name
        // checked below belong to the real file.
        ASSERT_NE(realpath(given.c_str(), resolved), nullptr);
        struct stat before;
        ASSERT_EQ(stat(resolved, &before), 0);
        SimFlashOpen(1024, 0, 0, false, given.c_str());
        // Two changes in different sectors: sector 0 goes from 0xEE to 0xFF, and the byte at
        // 0x10005 in sector 1 goes to 0. Both must reach the file with the rest left at 0xEE.
        ASSERT_EQ(SimFlashEraseSector(Bottom()), 0);
        uint8_t zero = 0;
        ASSERT_EQ(SimFlashProgram(Bottom() + 0x10005, &zero, 1), 0);
        SimFlashWriteBack();
        SimFlashClose();
        ByteVec expect = old;
        std::fill(expect.begin(), expect.begin() + kSector, 0xFF);
        expect[0x10005] = 0;
        EXPECT_EQ(ReadFile(given), expect);
        struct stat after;
        // lstat() looks at the given name itself, so a link replaced by a plain file would show.
        ASSERT_EQ(lstat(given.c_str(), &after), 0);
        EXPECT_EQ(S_ISLNK(after.st_mode), std::string(c.what).find("symbolic") != std::string::npos);
        ASSERT_EQ(stat(resolved, &after), 0);
        EXPECT_EQ(after.st_ino == before.st_ino, c.same_file);
        if (c.box.empty()) {
            EXPECT_TRUE(g_fake_host.boxes.empty());
        } else {
            char box[PATH_MAX + 200];
            snprintf(box, sizeof box, c.box.c_str(), resolved);
            EXPECT_TRUE(HasBox(box)) << (g_fake_host.boxes.empty() ? "" : g_fake_host.boxes[0]);
        }
        struct stat tmp;
        // Either nothing is left under the .tmp name or it is the directory the case put there.
        EXPECT_TRUE(lstat((std::string(resolved) + ".tmp").c_str(), &tmp) != 0 || S_ISDIR(tmp.st_mode));
    }
    // Root may write into a directory whatever its mode, so the case would not arise for it.
    if (geteuid() != 0) {
        // A read-only directory: the image itself is writable.
        ASSERT_EQ(system(("rm -rf '" + dir_ + "'/*").c_str()), 0);
        WriteFile(image_, old);
        ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
        Open(1024);
        ASSERT_EQ(SimFlashEraseSector(Bottom()), 0);
        SimFlashWriteBack();
        SimFlashClose();
        // Without write permission on the directory, TearDown() could not remove the image in it.
        chmod(dir_.c_str(), 0755);
        EXPECT_EQ(ReadFile(image_)[0], 0xFF);
    }
}

TEST_F(FlashSimTest, FailedWriteBackSaysWhereAndWhyAndKeepsTheOldImage) {
    WriteFile(image_, ByteVec(0x100000, 0xEE));
    Open(1024);
    ASSERT_EQ(SimFlashEraseSector(Bottom()), 0);
    // The new file cannot grow past half the image.
    signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG; by default the signal would
    // end the test process.
    rlimit was;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
    rlimit half = was;
    // Lowers the soft limit alone, so it can be raised again afterwards. 0x80000 is half of the 1
    // MB image.
    half.rlim_cur = 0x80000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &half), 0);
    SimFlashWriteBack();
    // The limit holds for the whole process, so it is lifted before any other file is written.
    setrlimit(RLIMIT_FSIZE, &was);
    EXPECT_TRUE(HasBox("Device Error|Could not write simulation file back to disk\n" + image_ + ": File too large"))
        << (g_fake_host.boxes.empty() ? "" : g_fake_host.boxes[0]);
    ASSERT_EQ(g_fake_host.notices.size(), 1u);
    // The notice carries the errno of the failed write as its second value.
    EXPECT_EQ(g_fake_host.notices[0], (std::pair<int, intptr_t>{22, EFBIG}));
    EXPECT_EQ(ReadFile(image_), ByteVec(0x100000, 0xEE));
    // The half-written new file is removed, and the old image was not touched.
    EXPECT_NE(access((image_ + ".tmp").c_str(), F_OK), 0);
}

TEST_F(FlashSimTest, AnUnchangedFlashIsNotWrittenBack) {
    ByteVec content(0x100000, 0xA5);
    // The fixed sector starts out erased, so erasing a unit of it leaves the same bytes.
    std::fill(content.end() - kFixedSectorBytes, content.end(), 0xFF);
    WriteFile(image_, content);
    struct stat before;
    ASSERT_EQ(stat(image_.c_str(), &before), 0);
    Progress progress;
    g_fake_host.parent = &progress;
    Open(1024);
    // Programming bits that are clear already, and erasing an erased unit,
    // change nothing.
    ASSERT_EQ(SimFlashProgram(Bottom() + 7, Bottom() + 7, 1), 0);
    ASSERT_EQ(SimFlashEraseSector(SimFlashFixedSector() + 0x2000), 0);
    ASSERT_EQ(SimFlashEraseSector(SimFlashFixedSector() + 0x2000), 0);
    // A byte AND 0xFF is the byte itself, so 0xA5 stays 0xA5.
    uint8_t ff[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(SimFlashProgram(Bottom() + 20, ff, 4), 0);
    EXPECT_FALSE(SimFlashChanged());
    SimFlashWriteBack();
    // Write-back stops after step 3 when there is nothing to save.
    EXPECT_EQ(progress.values, (std::vector<int>{1, 2, 3}));
    struct stat after;
    ASSERT_EQ(stat(image_.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    SimFlashClose();
    // A file shorter than the flash is written whole even so.
    WriteFile(image_, ByteVec(0x80000, 0xA5));
    Open(1024);
    SimFlashWriteBack();
    EXPECT_EQ(ReadFile(image_).size(), 0x100000u);
}

TEST_F(FlashSimTest, FreshStartTakesTheLockFirst) {
    // Free: the content is dropped, the link stays a link, the file is
    // written back blank.
    WriteFile(dir_ + "/real.dmp", ByteVec(0x100000, 0x11));
    symlink("real.dmp", image_.c_str());
    // Beside the link's target, not beside the link, because the new file takes the resolved name.
    WriteFile(dir_ + "/real.dmp.tmp", ByteVec(100, 0));  // left by a write-back cut short
    g_cmdline.delete_image = true;
    Open(1024);
    EXPECT_NE(access((dir_ + "/real.dmp.tmp").c_str(), F_OK), 0) << "the stale new file is removed";
    EXPECT_EQ(Bottom()[0], 0xFF);
    SimFlashWriteBack();
    SimFlashClose();
    EXPECT_EQ(ReadFile(image_), ByteVec(0x100000, 0xFF));
    struct stat st;
    ASSERT_EQ(lstat(image_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // Held by another simulator: its image and its new file stay as they are.
    FakeHostReset();
    // image_ is still a link, so this refills real.dmp, and the lock taken below is on that file
    // too. delete_image is still set for the second Open().
    WriteFile(image_, ByteVec(0x100000, 0x22));
    WriteFile(dir_ + "/real.dmp.tmp", ByteVec(100, 0));
    int other = open(image_.c_str(), O_RDWR);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    Open(1024);
    EXPECT_TRUE(HasBox("Flash warning|Flash file (" + image_ +
                       ") is in use by another simulator.\nChanges will not be written back."));
    EXPECT_EQ(Bottom()[0], 0xFF) << "a fresh flash all the same";
    uint8_t zero = 0;
    // Makes the flash differ from the file, so an unchanged image below shows that write-back was
    // held off.
    ASSERT_EQ(SimFlashProgram(Bottom(), &zero, 1), 0);
    SimFlashWriteBack();
    EXPECT_EQ(ReadFile(image_), ByteVec(0x100000, 0x22));
    EXPECT_EQ(access((dir_ + "/real.dmp.tmp").c_str(), F_OK), 0);
    close(other);
}

TEST_F(FlashSimTest, WriteBackAtTheEndOfAProcessWritesWithoutABox) {
    WriteFile(image_, ByteVec(0x100000, 0xFF));
    Open(1024);
    uint8_t zero = 0;
    ASSERT_EQ(SimFlashProgram(Bottom() + 3, &zero, 1), 0);
    testing::internal::CaptureStderr();
    // The variant for the end of a process reports on stderr instead of in a box. It also counts
    // as the one write-back, so the call after it adds neither output nor a second write.
    SimFlashWriteBackAtEnd();
    SimFlashWriteBack();  // once only
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "orosim: the flash image was written back to " + image_ + "\n");
    EXPECT_TRUE(g_fake_host.boxes.empty());
    EXPECT_EQ(ReadFile(image_)[3], 0);
}

// The 250-byte program costs 2 ms and the erase 1000 ms before and 1000 ms after, 2002 in all; the
// one-byte program adds nothing. Nothing is written back, so the second pass starts from a blank
// flash again.
TEST_F(FlashSimTest, FlashTimingSleepsUnlessSwitchedOff) {
    struct Case {
        bool timing_off;
        uint64_t sleep;
    } cases[] = {{true, 0}, {false, 2 + 1000 + 1000}};
    for (const Case& c : cases) {
        // The flag reads the other way round from its name: true switches the delays off.
        g_cmdline.flash_timing = c.timing_off;
        Open(1024);
        // Cleared after Open(), so that nothing counted while opening enters the totals.
        g_fake_host.slept_ms = 0;
        g_fake_kernel.event_polls = 0;
        ByteVec data(250, 0x11);
        uint8_t one = 0x22;
        ASSERT_EQ(SimFlashProgram(Bottom() + 1000, data.data(), 250), 0);  // 2 ms
        ASSERT_EQ(SimFlashProgram(Bottom() + 2000, &one, 1), 0);          // short: no delay
        ASSERT_EQ(SimFlashEraseSector(Bottom() + kSector), 0);            // 1 s before and after
        EXPECT_EQ(g_fake_host.slept_ms, c.sleep);
        EXPECT_EQ(g_fake_kernel.event_polls, c.timing_off ? 2 : 5);
        SimFlashClose();
    }
}

}  // namespace

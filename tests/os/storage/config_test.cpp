// The configuration block and the device password: creation, the failure
// counter sequence and lock, resets and their erase, the privileged task,
// the configuration flags, flash failures and a power cut inside a rewrite.
#include <functional>

#include "tests/os/storage/storage_fixture.h"
#include "tests/os/storage/support/replay.h"

namespace {

using ByteVec = std::vector<uint8_t>;

// Each test starts from reset storage state, a reset fake kernel and a fake flash on which
// FlashInitConfigBlock has already run, so a block without a password exists before the first line
// of a test. The tests look at the stored bytes directly through Block() and Counter(), so a wrong
// value in RAM cannot hide a wrong value in flash.
class ConfigTest : public ::testing::Test {
protected:
    uint8_t password_[20];
    uint8_t wrong_[20];
    void SetUp() override {
        ResetStorageState();
        FakeKernelReset();
        FakeFlashSetUp(0x100000, 5);
        for (int i = 0; i < 20; ++i) {
            password_[i] = uint8_t(0x40 + i);
            wrong_[i] = uint8_t(0x40 + i);
        }
        // The wrong value differs from the right one in a single bit (byte 7 is 0x46 instead of
        // 0x47), so a comparison that skips any part of that byte would accept it.
        wrong_[7] ^= 1;
        FlashInitConfigBlock();
    }
    void TearDown() override {
        ResetStorageState();
        FakeFlashTearDown();
    }
    uint8_t* Block() { return SimFlashFixedSector() + kConfigBlockOffset; }
    uint16_t Counter() { return LoadU16(Block() + kConfigCounterAt); }
    // Acts as the privileged task, which may pass NULL as the old value even when a password is
    // set or the counter is locked. It leaves task 3, an ordinary one, as the current task, so a
    // test that needs another task must choose it after this call.
    void SetPassword(const void* value) {
        g_fake_kernel.current_task = g_password_task;
        ASSERT_EQ(OsOroSetPassword(nullptr, value), 1);
        g_fake_kernel.current_task = 3;
    }
    // Counts the erases in the flash log, so a test must switch recording on and clear the log
    // before the step it wants to measure.
    int Erases() {
        int n = 0;
        for (const auto& op : FakeFlashLog()) n += op.kind == FakeFlashOp::kErase;
        return n;
    }
};

TEST_F(ConfigTest, FreshFlashGetsABlockWithoutPassword) {
    // Apart from the words at 32 and 36 the block keeps its erased bytes. Twenty 0xFF bytes at the
    // start stand for no password, and the flags are stored inverted, so an untouched flags word
    // reads as 0.
    ByteVec expected(44, 0xFF);
    StoreU32(expected.data() + 32, 0x428A2F00);
    StoreU32(expected.data() + 36, 0x02050500);
    EXPECT_EQ(ByteVec(Block(), Block() + 44), expected);
    EXPECT_EQ(g_config_flags, 0u);
    EXPECT_EQ(OsOroVerifyPassword(nullptr), 1);
    EXPECT_EQ(OsOroGetPasswordFailureCount(), 0);
    // A second boot finds the block and writes nothing.
    FakeFlashRecord(true);
    FlashInitConfigBlock();
    EXPECT_TRUE(FakeFlashLog().empty());
}

TEST_F(ConfigTest, FailuresCountOneBitAtATimeUntilTheLock) {
    SetPassword(password_);
    EXPECT_EQ(OsOroVerifyPassword(nullptr), 0) << "NULL only asks whether there is no password";
    EXPECT_EQ(OsOroGetPasswordFailureCount(), 0);
    // Each failure clears the highest bit still set, from 0xFFFF with no failures to 0x003F after
    // ten. Programming flash can clear bits without an erase, which is why counting needs only one
    // small write.
    const uint16_t values[] = {0x7FFF, 0x3FFF, 0x1FFF, 0x0FFF, 0x07FF, 0x03FF, 0x01FF, 0x00FF, 0x007F, 0x003F};
    for (int n = 1; n <= 10; ++n) {
        FakeFlashRecord(true);
        FakeFlashLog().clear();
        EXPECT_EQ(OsOroVerifyPassword(wrong_), 0);
        EXPECT_EQ(Counter(), values[n - 1]);
        EXPECT_EQ(OsOroGetPasswordFailureCount(), n);
        ASSERT_EQ(FakeFlashLog().size(), 1u) << "each failure is one 2-byte program in place";
        EXPECT_EQ(FakeFlashLog()[0].length, 2u);
        EXPECT_EQ(Erases(), 0);
    }
    // Locked: nothing verifies, nothing counts.
    FakeFlashLog().clear();
    EXPECT_EQ(OsOroVerifyPassword(password_), 0);
    EXPECT_EQ(OsOroVerifyPassword(wrong_), 0);
    EXPECT_EQ(OsOroVerifyPassword(nullptr), 0);
    EXPECT_EQ(Counter(), 0x003F);
    EXPECT_TRUE(FakeFlashLog().empty());
    // An ordinary task cannot unlock it; the privileged one can.
    EXPECT_EQ(OsOroSetPassword(password_, wrong_), 0);
    // Setting a password as the privileged task also puts the counter back to no failures, so the
    // new value verifies at once.
    SetPassword(wrong_);
    EXPECT_EQ(OsOroGetPasswordFailureCount(), 0);
    EXPECT_EQ(OsOroVerifyPassword(wrong_), 1);
}

TEST_F(ConfigTest, CounterValuesOutsideTheTableCountAsLocked) {
    // 0x001F is one step past the tenth failure and 0x1234 is no step of the sequence at all. Both
    // read as 10, so a damaged counter locks the password instead of granting more tries.
    struct Case {
        uint16_t value;
        int count;
    } cases[] = {{0xFFFF, 0}, {0x3FFF, 2}, {0x003F, 10}, {0x001F, 10}, {0x1234, 10}, {0x0000, 10}};
    for (const Case& c : cases) {
        EXPECT_EQ(ConfigFailureCount(c.value), c.count) << std::hex << c.value;
        // Several stored values map to 10, so the way back from count to value is checked only
        // below it.
        if (c.count < 10) {
            EXPECT_EQ(ConfigCounterValue(c.count), c.value);
        }
    }
}

// Resetting the counter turns 0 bits back into 1 bits, which only an erase can do, so the whole
// block has to be written again afterwards.
TEST_F(ConfigTest, RightValueAfterFailuresResetsTheCounterWithAnErase) {
    SetPassword(password_);
    for (int i = 0; i < 3; ++i) OsOroVerifyPassword(wrong_);
    ASSERT_EQ(OsOroGetPasswordFailureCount(), 3);
    uint8_t* dump = SimFlashFixedSector() + 0xA100;
    dump[0] = 0x12;  // the crash dump shares the erase unit
    FakeFlashRecord(true);
    FakeFlashLog().clear();
    EXPECT_EQ(OsOroVerifyPassword(password_), 1);
    EXPECT_EQ(OsOroGetPasswordFailureCount(), 0);
    EXPECT_EQ(Erases(), 1);
    EXPECT_EQ(dump[0], 0xFF);
    // The erase wiped the password too; this shows that the rewrite put it back.
    EXPECT_EQ(ByteVec(Block(), Block() + 20), ByteVec(password_, password_ + 20));
    // Without failures a right value writes nothing.
    FakeFlashLog().clear();
    EXPECT_EQ(OsOroVerifyPassword(password_), 1);
    EXPECT_TRUE(FakeFlashLog().empty());
}

TEST_F(ConfigTest, SettingThePassword) {
    g_fake_kernel.current_task = 3;
    EXPECT_EQ(OsOroSetPassword(nullptr, password_), 1) << "no password yet: NULL is the right old value";
    EXPECT_EQ(OsOroSetPassword(wrong_, password_), 0);
    EXPECT_EQ(OsOroGetPasswordFailureCount(), 1) << "a wrong old value counts";
    EXPECT_EQ(OsOroSetPassword(nullptr, wrong_), 0);
    EXPECT_EQ(OsOroGetPasswordFailureCount(), 2) << "so does a NULL old value when a password is set";
    // A right old value clears the two failures counted above as well as storing the new password.
    EXPECT_EQ(OsOroSetPassword(password_, wrong_), 1);
    EXPECT_EQ(OsOroGetPasswordFailureCount(), 0);
    EXPECT_EQ(OsOroVerifyPassword(wrong_), 1);
    EXPECT_EQ(OsOroSetPassword(wrong_, nullptr), 1) << "NULL removes the password";
    EXPECT_EQ(OsOroVerifyPassword(nullptr), 1);
    // Removal leaves the same twenty 0xFF bytes that a fresh block has.
    EXPECT_EQ(ByteVec(Block(), Block() + 20), ByteVec(20, 0xFF));
}

TEST_F(ConfigTest, PrivilegedTaskIsClaimedOnce) {
    EXPECT_EQ(g_password_task, 0);
    EXPECT_EQ(OsClaimPasswordTask(6), 1);
    EXPECT_EQ(OsClaimPasswordTask(7), 0);
    EXPECT_EQ(g_password_task, 6);
    g_fake_kernel.current_task = 0;
    SetPassword(password_);
    // SetPassword ended with task 3 as the current one, so task 0 is chosen again to show that it
    // lost the privilege to task 6.
    g_fake_kernel.current_task = 0;
    EXPECT_EQ(OsOroSetPassword(nullptr, wrong_), 0) << "the System task is no longer privileged";
    g_fake_kernel.current_task = 6;
    EXPECT_EQ(OsOroSetPassword(nullptr, wrong_), 1);
}

TEST_F(ConfigTest, PasswordCommand) {
    SetPassword(password_);
    EXPECT_EQ(OsOroPassword(password_, -20), 1);
    EXPECT_EQ(OsOroPassword(wrong_, -20), 0);
    EXPECT_EQ(OsOroGetPasswordFailureCount(), 1);
    // Only the length -20 is accepted. The right password is passed here on purpose: had it been
    // verified, the one failure counted above would have been reset to 0, so the count of 1 at the
    // end proves that nothing was compared.
    EXPECT_EQ(OsOroPassword(password_, 0), 0);
    EXPECT_EQ(OsOroPassword(password_, -19), 0);
    EXPECT_EQ(OsOroGetPasswordFailureCount(), 1);
}

TEST_F(ConfigTest, TraceTellsNothingAboutTheMismatch) {
    // Whichever byte differs, and whatever the stored bytes are, a failed
    // verification leaves the same trace.
    std::string first;
    // The first, a middle and the last byte are tried with two different stored passwords. The
    // first of the six passes supplies the trace that the others must equal.
    for (int position : {0, 7, 19}) {
        for (uint8_t base : {uint8_t(0x10), uint8_t(0xC3)}) {
            SetUp();
            uint8_t stored[20], guess[20];
            for (int i = 0; i < 20; ++i) stored[i] = guess[i] = uint8_t(base + i);
            guess[position] ^= 0x5A;
            SetPassword(stored);
            g_fake_kernel.keep_trace_bytes = true;
            g_fake_kernel.trace_bytes.clear();
            EXPECT_EQ(OsOroVerifyPassword(guess), 0);
            g_fake_kernel.keep_trace_bytes = false;
            if (first.empty()) first = g_fake_kernel.trace_bytes;
            EXPECT_EQ(g_fake_kernel.trace_bytes, first) << position << " " << int(base);
            TearDown();
        }
    }
    // The last pass tore the flash down, so it is set up again for the fixture's own TearDown.
    SetUp();
}

TEST_F(ConfigTest, ConfigFlagsAreStoredInvertedAndOnlyWhenChanged) {
    FakeFlashRecord(true);
    FakeFlashLog().clear();
    FlashSaveConfigFlags();
    EXPECT_TRUE(FakeFlashLog().empty()) << "unchanged flags write nothing";
    // 0x41 is stored as 0xFFFFFFBE, reached from 0xFFFFFFFF by clearing two bits. Going on to 0x01
    // must set bit 6 again, which forces the erase checked below.
    g_config_flags = 0x41;
    OsConfigFlagsSaveEvent();
    EXPECT_EQ(LoadU32(Block() + kConfigFlagsAt), ~0x41u);
    EXPECT_EQ(Erases(), 0) << "setting flags only clears stored bits";
    g_config_flags = 0x01;
    FakeFlashLog().clear();
    FlashSaveConfigFlags();
    EXPECT_EQ(Erases(), 1) << "clearing a flag sets a stored bit";
    // The RAM copy is spoiled first, so the 0x01 can only come from the block.
    g_config_flags = 0;
    FlashInitConfigBlock();
    EXPECT_EQ(g_config_flags, 0x01u) << "boot loads the stored word";
}

TEST_F(ConfigTest, FlashFailuresAreFatal) {
    struct Case {
        const char* what;
        int fail_erases, fail_programs;
        std::function<void()> call;
        const char* text;
        int text_id, error;
    } cases[] = {
        {"erase of a rewrite", 1, 0, [&] { OsOroVerifyPassword(nullptr); g_config_flags = 0; FlashSaveConfigFlags(); },
         "Flash Failure", 8, 60},
        {"program of a rewrite", 0, 1, [&] { g_config_flags = 0x80; FlashSaveConfigFlags(); }, "Flash Failure", 8, 61},
        {"counter step", 0, 1, [&] { OsOroVerifyPassword(wrong_); }, "Flash Failure, Password", -1, 61},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        SetPassword(password_);
        // The stored 0x10 makes both flag cases need an erase, since 0 and 0x80 each drop that
        // flag. The first case then fails in the erase with error 60, while the second gets past
        // it and fails in the program with 61.
        g_config_flags = 0x10;
        FlashSaveConfigFlags();
        g_fake_kernel.fatal_count = 0;
        FakeFlashFailErases(c.fail_erases);
        FakeFlashFailPrograms(c.fail_programs);
        c.call();
        // Failures that were not used up must not reach the setup of the next case.
        FakeFlashFailErases(0);
        FakeFlashFailPrograms(0);
        EXPECT_EQ(g_fake_kernel.fatal_count, 1);
        EXPECT_EQ(g_fake_kernel.last_fatal_text, c.text);
        EXPECT_EQ(g_fake_kernel.last_fatal_text_id, c.text_id);
        EXPECT_EQ(g_fake_kernel.last_fatal_error, c.error);
    }
}

TEST_F(ConfigTest, PowerCutBetweenEraseAndProgramLeavesAFreshBlock) {
    // The block has one copy: a rewrite cut after its erase loses the
    // password, the count and the flags; the next boot creates a new block.
    SetPassword(password_);
    g_config_flags = 0x20;
    FlashSaveConfigFlags();
    // One counted failure makes the right password below rewrite the block, which gives the
    // recording its erase and its program.
    OsOroVerifyPassword(wrong_);
    FlashRecording rec = BeginRecording();
    ASSERT_EQ(OsOroVerifyPassword(password_), 1);
    EndRecording(&rec);
    ASSERT_EQ(rec.ops.size(), 2u);
    ASSERT_EQ(rec.ops[0].kind, FakeFlashOp::kErase);
    // The erase is replayed whole and the program only in part. Twenty bytes cover the password
    // but not the word at 32, so boot treats the block as absent; 36 bytes include that word.
    for (int64_t torn : {int64_t(-1), int64_t(0), int64_t(20), int64_t(36)}) {
        SCOPED_TRACE(torn);
        ReplayPrefix(rec, 1, torn);
        // A value that is in no block, so flags left over in RAM cannot pass for loaded ones.
        g_config_flags = 0xDEAD;
        FlashInitConfigBlock();
        if (torn < 36) {
            EXPECT_EQ(g_config_flags, 0u);
            EXPECT_EQ(OsOroVerifyPassword(nullptr), 1) << "no password any more";
        } else {
            // Cut after the magic: the block stands with its password, and
            // the flags word not yet written reads as 0.
            EXPECT_EQ(OsOroVerifyPassword(password_), 1);
        }
        EXPECT_EQ(OsOroGetPasswordFailureCount(), 0);
    }
    // Cut before the erase: the old block, with its count.
    ReplayPrefix(rec, 0);
    EXPECT_EQ(OsOroGetPasswordFailureCount(), 1);
}

}  // namespace

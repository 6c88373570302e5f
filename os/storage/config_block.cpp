// The configuration block and the device password. Failures are counted by
// clearing one more bit of the counter, so each step needs no erase; a
// rewrite that must set a bit erases the 8 KB unit (and the crash dump that
// shares it) and programs the whole block again from its RAM copy.
//
// The block has a single copy: a power cut between that erase and the
// program leaves the unit blank, and the next boot creates a fresh block
// (no password, counter 0, flags 0).
#include "os/storage/config_block.h"

#include <cstring>

#include "os/kernel/fatal.h"
#include "os/kernel/tasks.h"
#include "os/storage/db_api.h"
#include "os/storage/flash_bytes.h"
#include "os/storage/flash_device.h"
#include "os/storage/trace_ids.h"
#include "port/trace.h"

uint32_t g_config_flags = 0;
int g_password_task = 0;

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_CONFIG_BLOCK;
constexpr int kVerifyPassword = -20;

constexpr uint16_t kCounterValues[kPasswordLockCount + 1] = {0xFFFF, 0x7FFF, 0x3FFF, 0x1FFF, 0x0FFF, 0x07FF,
                                                             0x03FF, 0x01FF, 0x00FF, 0x007F, 0x003F};

uint8_t g_ram[kConfigBlockBytes];

uint8_t* Block() { return Flash().fixed_sector() + kConfigBlockOffset; }

void LoadRamCopy() { memcpy(g_ram, Block(), kConfigBlockBytes); }

void WriteBlock() {
    TRACE0();
    const uint8_t* flash = Block();
    bool needs_erase = false;
    for (uint32_t i = 0; i < kConfigBlockBytes; ++i)
        if (g_ram[i] & ~flash[i]) needs_erase = true;
    if (needs_erase) {
        TRACE0();
        if (Flash().erase(Flash().fixed_sector() + kConfigUnitOffset) != 0) {
            OsFatalError("Flash Failure", 8, 60);
            return;
        }
    }
    if (Flash().program(Block(), g_ram, kConfigBlockBytes) != 0) OsFatalError("Flash Failure", 8, 61);
}

void InitBlock() {
    TRACE1(LoadU32(Block() + kConfigMagicAt));
    memset(g_ram, 0xFF, sizeof g_ram);
    StoreU32(g_ram + kConfigMagicAt, kConfigMagic);
    StoreU32(g_ram + kConfigVersionAt, kOsVersion);
    StoreU32(g_ram + kConfigFlagsAt, 0xFFFFFFFF);
    WriteBlock();
}

uint16_t StoredCounter() { return LoadU16(Block() + kConfigCounterAt); }

void CountFailure() {
    int n = ConfigFailureCount(StoredCounter()) + 1;
    if (n > kPasswordLockCount) n = kPasswordLockCount;
    uint8_t word[2];
    StoreU16(word, kCounterValues[n]);
    TRACE1(n);
    if (Flash().program(Block() + kConfigCounterAt, word, 2) != 0) {
        TRACE1(n);
        OsFatalErrorWithCode("Flash Failure, Password", 61);
    }
}

// Every byte is compared whatever the earlier ones gave, and no byte of
// either value is traced: the time taken and the trace tell nothing about
// how much of a guess was right.
bool PasswordMatches(const uint8_t* given) {
    const uint8_t* stored = Block() + kConfigPasswordAt;
    uint8_t diff = 0;
    for (uint32_t i = 0; i < kPasswordBytes; ++i) diff = uint8_t(diff | (given[i] ^ stored[i]));
    return diff == 0;
}

int Verify(const void* value, bool verify_only) {
    if (LoadU32(Block() + kConfigMagicAt) != kConfigMagic) InitBlock();
    if (ConfigFailureCount(StoredCounter()) >= kPasswordLockCount) return 0;
    uint8_t given[kPasswordBytes];
    if (value) memcpy(given, value, kPasswordBytes);
    else memset(given, 0xFF, kPasswordBytes);
    if (!PasswordMatches(given)) {
        TRACE0();
        if (!(value == nullptr && verify_only)) CountFailure();
        return 0;
    }
    if (StoredCounter() != 0xFFFF) {
        LoadRamCopy();
        StoreU16(g_ram + kConfigCounterAt, 0xFFFF);
        WriteBlock();
        if (StoredCounter() != 0xFFFF) TRACE1(StoredCounter());
    }
    return 1;
}
}  // namespace

int ConfigFailureCount(uint16_t counter) {
    for (int n = 0; n <= kPasswordLockCount; ++n)
        if (kCounterValues[n] == counter) return n;
    return kPasswordLockCount;
}

uint16_t ConfigCounterValue(int count) {
    if (count < 0) count = 0;
    if (count > kPasswordLockCount) count = kPasswordLockCount;
    return kCounterValues[count];
}

void FlashInitConfigBlock() {
    if (LoadU32(Block() + kConfigMagicAt) != kConfigMagic) InitBlock();
    g_config_flags = ~LoadU32(Block() + kConfigFlagsAt);
    TRACE1(g_config_flags);
}

void FlashSaveConfigFlags() {
    if (g_config_flags == ~LoadU32(Block() + kConfigFlagsAt)) return;
    LoadRamCopy();
    StoreU32(g_ram + kConfigFlagsAt, ~g_config_flags);
    TRACE1(g_config_flags);
    WriteBlock();
}

void OsConfigFlagsSaveEvent() { FlashSaveConfigFlags(); }

int OsClaimPasswordTask(int task) {
    if (g_password_task != 0) return 0;
    g_password_task = task;
    return 1;
}

void OsReleasePasswordTask(int task) {
    // The privilege goes with its task: a later task in the same slot must
    // claim it again.
    if (task != 0 && g_password_task == task) g_password_task = 0;
}

int OsOroVerifyPassword(const void* value) {
    TRACE1(value != nullptr);
    return Verify(value, true);
}

int OsOroSetPassword(const void* old_value, const void* new_value) {
    TRACE2(old_value != nullptr, new_value != nullptr);
    if (OsCurrentTask() == g_password_task) {
        TRACE1(g_password_task);
    } else if (!Verify(old_value, false)) {
        TRACE0();
        return 0;
    }
    if (LoadU32(Block() + kConfigMagicAt) != kConfigMagic) InitBlock();
    LoadRamCopy();
    if (new_value) memcpy(g_ram + kConfigPasswordAt, new_value, kPasswordBytes);
    else memset(g_ram + kConfigPasswordAt, 0xFF, kPasswordBytes);
    StoreU16(g_ram + kConfigCounterAt, 0xFFFF);
    WriteBlock();
    return 1;
}

int OsOroGetPasswordFailureCount() {
    int n = ConfigFailureCount(StoredCounter());
    TRACE1(n);
    return n;
}

int OsOroPassword(const void* value, int command) {
    if (command == kVerifyPassword) return OsOroVerifyPassword(value);
    return 0;
}

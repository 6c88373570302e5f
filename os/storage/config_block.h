// The configuration block: 44 bytes at offset 0xA000 of the fixed sector
// that survive a restart outside the file system: the device password, the
// count of failed password attempts, a validity magic, the OS version that
// wrote it and the configuration flags (stored inverted).
#pragma once
#include "os/kernel/os_version.h"
#include <cstdint>

constexpr uint32_t kConfigBlockOffset = 0xA000;  // in the fixed sector
constexpr uint32_t kConfigUnitOffset = 0xA000;   // its 8 KB erase unit (shared with the crash dump)
constexpr uint32_t kConfigBlockBytes = 44;
constexpr uint32_t kPasswordBytes = 20;
constexpr uint32_t kConfigMagic = 0x428A2F00;
enum : uint32_t {
    kConfigPasswordAt = 0,
    kConfigCounterAt = 20,
    kConfigReservedAt = 22,
    kConfigMagicAt = 32,
    kConfigVersionAt = 36,
    kConfigFlagsAt = 40,
};
constexpr int kPasswordLockCount = 10;

// The configuration flags in RAM, loaded from the block at boot.
extern uint32_t g_config_flags;
// The privileged password task: 0 (the System task) until a setup request
// claims it (OsClaimPasswordTask).
extern int g_password_task;

extern "C" {
// Boot: creates the block when its magic is missing and loads the flags.
void FlashInitConfigBlock();
// FlashSaveConfigFlags through a gate without an export (exports_db.cpp):
// the handler of kernel message 0x4008, and what the keypad's service chord,
// the status screens and the setup requests call when they change a flag.
void OsSaveConfigFlags();
}
// Stores g_config_flags when it differs from the stored word.
void FlashSaveConfigFlags();
// The failure count that a PasswordFailureCounter value stands for.
int ConfigFailureCount(uint16_t counter);
// The counter value for a count 0..10.
uint16_t ConfigCounterValue(int count);

/*
 * Serves one multiplexed setup call: OroPagerSetup enters through a gate, and OsPagerSetup picks
 * the action by code. The argument is a plain number, an address or a pointer to a record,
 * depending on that code. Records and memory named by the caller are read and written through the
 * port's memory functions, which report failure, so a bad pointer ends in a trace and
 * ORO_SETUP_BAD_RECORD. Codes unknown here go on to the battery's query hook.
 */
#include "os/services/setup/setup_requests.h"

#include <cstring>
#include <vector>

#include "oro_codes.h"
#include "os/kernel/app_start.h"
#include "os/kernel/boot.h"
#include "os/kernel/call_gates.h"
#include "os/kernel/heap.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "os/keypad/keypad.h"
#include "os/services/setup/trace_ids.h"
#include "os/storage/config_block.h"
#include "os/storage/db_api.h"
#include "os/storage/flash_device.h"
#include "os/storage/fs_mount.h"
#include "port/memory_probe.h"
#include "port/trace.h"

namespace {
constexpr uint32_t kTraceModule = TRACE_MODULE_SETUP;
constexpr uint32_t kTraceBytes = 16;
constexpr uint16_t kEvent1004 = 0x1004;
constexpr int kSystemLevel = 5;
constexpr uint32_t kFakeRecordBytes = sizeof(LoadedAppInfoRecord);
constexpr uint32_t kFlashAreaUnit = 0x10000;
constexpr uint32_t kCopyChunkBytes = 4096;

// Copies the whole record before a field is used, so T must be a plain data type. On failure the
// address is traced as two 32-bit halves and the caller answers with Bad().
template <class T>
bool ReadRecord(intptr_t argument, T* out) {
    if (PortMemoryRead(out, reinterpret_cast<const void*>(argument), sizeof(T))) return true;
    TRACE2(uint32_t(argument), uint32_t(uint64_t(argument) >> 32));
    return false;
}

intptr_t Bad() { return ORO_SETUP_BAD_RECORD; }

// The bytes go through a local buffer, so the print routine never touches the caller's address.
intptr_t TraceBytes(intptr_t address) {
    uint8_t bytes[kTraceBytes];
    if (!PortMemoryRead(bytes, reinterpret_cast<const void*>(address), sizeof bytes)) {
        TRACE2(uint32_t(address), uint32_t(uint64_t(address) >> 32));
        return Bad();
    }
    OsPrintBytesFun(TraceCode(kTraceModule, __LINE__, 4), bytes, sizeof bytes);
    return 0;
}

// Copies count bytes through a buffer of ours, a chunk at a time, in the
// direction that keeps overlapping ranges right (as memmove does): the count
// is the caller's, so nothing is allocated for it. Either range may be
// unreadable or unwritable anywhere; false at the first chunk that is.
bool CopyInChunks(uintptr_t source, uintptr_t destination, uint32_t count) {
    uint8_t chunk[kCopyChunkBytes];
    // True when the destination starts inside the source. For a count of 5000 and a distance of
    // 2048 the first chunk is 4096 bytes at offset 904, then 904 bytes at offset 0, so no source
    // byte is overwritten before it is read. Testing the order first keeps the subtraction from
    // wrapping.
    const bool backwards = destination > source && destination - source < count;
    // A count of 0 succeeds without touching either range.
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = count - done < kCopyChunkBytes ? count - done : kCopyChunkBytes;
        const uint32_t at = backwards ? count - done - n : done;
        // Each chunk is read completely before it is written, so overlap within a chunk does no
        // harm.
        if (!PortMemoryRead(chunk, reinterpret_cast<const void*>(source + at), n) ||
            !PortMemoryWrite(reinterpret_cast<void*>(destination + at), chunk, n))
            return false;
        done += n;
    }
    return true;
}

intptr_t CopyMemory(intptr_t argument) {
    OroSetupCopy r;
    if (!ReadRecord(argument, &r)) return Bad();
    // On failure the chunks copied before the bad one stay written.
    if (!CopyInChunks(reinterpret_cast<uintptr_t>(r.source), reinterpret_cast<uintptr_t>(r.destination), r.count)) {
        TRACE3(uint32_t(reinterpret_cast<uintptr_t>(r.source)), uint32_t(reinterpret_cast<uintptr_t>(r.destination)),
               r.count);
        return Bad();
    }
    return 0;
}

intptr_t ProgramFlash(intptr_t argument) {
    OroSetupFlashProgram r;
    if (!ReadRecord(argument, &r)) return Bad();
    // Checked before the size test, so an unreadable source is reported as a bad record even when
    // the count is also too large.
    if (!PortMemoryReadable(r.data, r.count)) {
        TRACE2(uint32_t(reinterpret_cast<uintptr_t>(r.data)), r.count);
        return Bad();
    }
    // More bytes than the flash holds cannot lie inside it: the program's
    // own refusal, without taking a buffer of that size first.
    if (r.count > Flash().size()) {
        TRACE2(uint32_t(reinterpret_cast<uintptr_t>(r.flash_address)), r.count);
        return kFlashOutOfRange;
    }
    std::vector<uint8_t> bytes(r.count);
    // An empty request skips the read and still goes to the flash, whose own result is returned.
    if (r.count && !PortMemoryRead(bytes.data(), r.data, r.count)) {
        TRACE2(uint32_t(reinterpret_cast<uintptr_t>(r.data)), r.count);
        return Bad();
    }
    return Flash().program(r.flash_address, bytes.data(), r.count);
}

intptr_t Mount(intptr_t argument) {
    OroSetupMount r;
    if (!ReadRecord(argument, &r)) return Bad();
    // The flash ends at kFlashTop, so its size gives the lowest valid address.
    const uint64_t start = uint64_t(kFlashTop) - Flash().size();
    const uint64_t base = reinterpret_cast<uintptr_t>(r.area_base);
    // The area needs at least one sector, a base on a 64 KB boundary inside the flash, and an end
    // no higher than the fixed sector; ending exactly there is allowed. The 64-bit product
    // matters: 0x10000 sectors of 0x10000 bytes would wrap to 0 in 32 bits.
    if (r.sector_count == 0 || base < start || base % kFlashAreaUnit != 0 ||
        base + uint64_t(r.sector_count) * kFlashAreaUnit > kFixedSectorAddress) {
        TRACE2(r.sector_count, uint32_t(base));
        return Bad();
    }
    DbMount(r.sector_count, static_cast<uint8_t*>(r.area_base));
    return 0;
}

intptr_t FakeRecord(intptr_t argument) {
    uint8_t record[kFakeRecordBytes];
    if (!PortMemoryRead(record, reinterpret_cast<const void*>(argument), sizeof record)) {
        TRACE1(uint32_t(argument));
        return Bad();
    }
    // Works on the local copy, which is then written back over the caller's record.
    OsFakeSetupRecord(record);
    if (!PortMemoryWrite(reinterpret_cast<void*>(argument), record, sizeof record)) {
        TRACE1(uint32_t(argument));
        return Bad();
    }
    return 0;
}

}  // namespace

intptr_t OsPagerSetup(uint32_t code, intptr_t argument) {
    TRACE2(code, uint32_t(argument));
    switch (code) {
        case ORO_SETUP_HEAP_DUMP:
            // Any negative argument is passed on as -1.
            OsHeapDump(argument < 0 ? -1 : int(argument));
            return 0;
        case ORO_SETUP_TRACE_BYTES:
            return TraceBytes(argument);
        case ORO_SETUP_HEAP_STATISTICS:
            // The result is a pointer carried in the integer return value, as for the application
            // parameters below.
            return reinterpret_cast<intptr_t>(OsHeapGetStatistics());
        case ORO_SETUP_KEY_LISTENER:
            KeySetListener(OsCurrentTask());
            return 0;
        case ORO_SETUP_RELOCATION_TEST:
            g_hooks.SimFlashRelocationTestPoint(kRelocReasonSetup);
            return 0;
        case ORO_SETUP_APP_PARAMETERS:
            return reinterpret_cast<intptr_t>(g_boot_config.app_parameters);
        case ORO_SETUP_LOW_MEMORY: {
            OroSetupLowMemory r;
            // Both settings change only after the whole record was read; a bad one leaves them as
            // they were.
            if (!ReadRecord(argument, &r)) return Bad();
            g_device_heap.low_memory_switch = r.low_memory_switch;
            g_device_heap.reserve_threshold = r.reserve_threshold;
            return 0;
        }
        case ORO_SETUP_COPY_MEMORY:
            return CopyMemory(argument);
        case ORO_SETUP_PROGRAM_FLASH:
            return ProgramFlash(argument);
        case ORO_SETUP_ERASE_SECTOR:
            return Flash().erase(reinterpret_cast<void*>(argument));
        case ORO_SETUP_MOUNT:
            return Mount(argument);
        case ORO_SETUP_POST_EVENT_1004:
            OsPostKernelEvent(kSystemLevel, kEvent1004);
            return 0;
        case ORO_SETUP_VIBRATOR: {
            OroSetupVibrator r;
            if (!ReadRecord(argument, &r)) return Bad();
            // The hook takes the four values by position: on, off, pause, pulses.
            const uint16_t cadence[4] = {r.on, r.off, r.pause, r.pulses};
            g_hooks.OsAlertSetVibratorCadence(cadence);
            return 0;
        }
        case ORO_SETUP_CLAIM_OWNER:
            // The slot is the storage's password-privileged task; it is free
            // again when that task ends.
            return OsClaimPasswordTask(OsCurrentTask());
        case ORO_SETUP_RESTART_IDLE:
            KeyRestartIdleTime();
            return 0;
        case ORO_SETUP_FAKE_APP_RECORD:
            return FakeRecord(argument);
        case ORO_SETUP_CONFIG_FLAGS:
            // Stored first, since the save hook takes no argument.
            g_config_flags = uint32_t(argument);
            g_hooks.OsSaveConfigFlags();
            return 0;
        case ORO_SETUP_BATTERY_VALUE:
            return g_hooks.OsBatteryPageValue();
        default:
            return intptr_t(g_hooks.SimBatterySetupQuery(code, reinterpret_cast<const void*>(argument)));
    }
}

// The exported form of OsPagerSetup for applications; it adds only the gate and returns the same
// result.
extern "C" ORO_EXPORT intptr_t OroPagerSetup(uint32_t code, intptr_t argument) {
    return OsPlainGate([&] { return OsPagerSetup(code, argument); });
}

/*
 * Saves the kept bytes in RAM, erases the flash unit once, and then programs it piece by piece:
 * kept bytes, header, trace ring, and last the records of the kernel and task reports. Those
 * reports write into the trace staging ring, so their output is measured by the count of bytes
 * written and copied from there. The order matters: the ring is stored before the reports can
 * overwrite its oldest records, and the kept bytes return before anything else is programmed. The
 * rest of the system reaches the dump through its hook.
 */
#include "os/services/crash_dump/crash_dump.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "oro_codes.h"
#include "os/kernel/app_timers.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/os_version.h"
#include "os/kernel/tasks.h"
#include "os/kernel/trace_stage.h"
#include "os/services/crash_dump/trace_ids.h"
#include "os/storage/flash_device.h"
#include "port/trace.h"

namespace {
constexpr uint32_t kTraceModule = TRACE_MODULE_CRASH_DUMP;
constexpr uint32_t kRecordsBytesAtMost = ORO_DUMP_RECORDS_END - ORO_DUMP_RECORDS;

uint8_t* Fixed() { return Flash().fixed_sector(); }
uint8_t* Unit() { return Fixed() + ORO_DUMP_UNIT; }

// Programs the bytes of the staging ring from 'from' on, length of them.
void ProgramRing(uint8_t* at, uint32_t from, uint32_t length) {
    const uint8_t* ring = OsTraceStage();
    from %= kTraceStageBytes;
    // A span over the ring's end takes two programs: 30 bytes starting 10 before the end are
    // written as 10, then 20 from the ring's start. The length must not exceed the ring.
    uint32_t first = kTraceStageBytes - from < length ? kTraceStageBytes - from : length;
    if (first) Flash().program(at, ring + from, first);
    if (length > first) Flash().program(at + first, ring, length - first);
}

// The kept bytes go back first; a failed program is tried again from the
// copy, so the password is lost only if the flash refuses every time.
bool RestoreKept(const uint8_t* kept) {
    for (int attempt = 0; attempt < kCrashDumpKeepAttempts; ++attempt) {
        // The status alone is not enough; the bytes are also read back and compared.
        if (Flash().program(Unit(), kept, ORO_DUMP_KEPT_BYTES) == 0 && memcmp(Unit(), kept, ORO_DUMP_KEPT_BYTES) == 0)
            return true;
        TRACE1(uint32_t(attempt));
        // Programming flash cannot turn cleared bits back on, so another attempt needs a fresh
        // erase. If that fails, further attempts are pointless.
        if (Flash().erase(Unit()) != 0) break;
    }
    fputs("Crash dump: the configuration block could not be written back; the device password is lost.\n", stderr);
    return false;
}

void BuildHeader(uint8_t* h) {
    memset(h, 0, ORO_DUMP_HEADER_BYTES);
    memcpy(h + ORO_DUMP_HEADER_BANNER, kOsVersionBanner, strlen(kOsVersionBanner));
    // The copies have fixed lengths, so the build strings must be at least 12 and 9 bytes long,
    // terminators included.
    memcpy(h + ORO_DUMP_HEADER_DATE, OsBuildDate(), 12);
    memcpy(h + ORO_DUMP_HEADER_TIME, OsBuildTime(), 9);
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    uint8_t* c = h + ORO_DUMP_HEADER_CLOCK;
    c[0] = uint8_t(local.tm_sec);
    c[1] = uint8_t(local.tm_min);
    c[2] = uint8_t(local.tm_hour);
    c[3] = uint8_t(local.tm_mday);
    // tm_mon counts from 0 and tm_year from 1900, so both are shifted to calendar values: 124
    // becomes 2024.
    c[4] = uint8_t(local.tm_mon + 1);
    c[5] = uint8_t(local.tm_wday);
    const uint16_t year = uint16_t(local.tm_year + 1900);
    memcpy(c + 6, &year, 2);
    memcpy(h + ORO_DUMP_HEADER_TICK, &g_tick_counter, 4);
}
}  // namespace

void OsWriteCrashDump() {
    uint8_t kept[ORO_DUMP_KEPT_BYTES];
    memcpy(kept, Unit(), sizeof kept);
    if (Flash().erase(Unit()) != 0) {
        TRACE0();
        return;
    }
    // Must precede the other programs, because a retry in here erases the whole unit again.
    RestoreKept(kept);
    OsEnterCritical();

    uint8_t header[ORO_DUMP_HEADER_BYTES];
    BuildHeader(header);
    Flash().program(Fixed() + ORO_DUMP_HEADER, header, sizeof header);
    TRACE1(g_tick_counter);

    const uint32_t fill = OsTraceFillLevel();
    // Starting at the fill position and going once round stores a full ring with its oldest bytes
    // first.
    ProgramRing(Fixed() + ORO_DUMP_TRACE_RING, fill, kTraceStageBytes);
    const uint64_t written_before = OsTraceBytesWritten();

    TRACE0();
    OsKernelCheckMessages();
    OsKernelStackReport();
    OsKernelTimerDump();
    OsTaskStackReport(0);
    OsAppTimerDump();
    TRACE0();

    // The records the dumps added; when they outgrew what the unit holds,
    // the latest of them.
    const uint64_t added = OsTraceBytesWritten() - written_before;
    const uint32_t length = uint32_t(added < kRecordsBytesAtMost ? added : kRecordsBytesAtMost);
    const uint32_t end = OsTraceFillLevel();
    // Steps back from the write position by the length. Adding the ring size first keeps the
    // unsigned result from wrapping: with end 100 and length 300 the copy starts 200 bytes before
    // the ring's end.
    ProgramRing(Fixed() + ORO_DUMP_RECORDS, end + kTraceStageBytes - length, length);

    TRACE0();
    OsLeaveCritical();
    g_hooks.OsSpeakerBeep(2500, 5, 20, 100);
}

void CrashDumpRegisterHooks(OsHooks& h) { h.OsWriteCrashDump = OsWriteCrashDump; }

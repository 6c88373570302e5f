// The storage start-up of the System task.
#include "host/flash_sim.h"
#include "kernel/trace.h"
#include "storage/config_block.h"
#include "storage/db_api.h"
#include "storage/flash_layout.h"
#include "storage/fs_mount.h"
#include "storage/trace_ids.h"

namespace {
// TRACE1 expands to code that uses kTraceModule, so the constant must keep this name.
static constexpr uint32_t kTraceModule = TRACE_MODULE_STORAGE_INIT;
}

void DbMountAtStart() {
    // Read once, so the traced count is the one that is mounted.
    const uint32_t sectors = FlashFileSystemSectors();
    TRACE1(sectors);
    DbMount(sectors, SimFlashFileSystemBase());
}

void OsStorageInit() {
    FlashLoadLayout();
    FlashInitConfigBlock();
    DbMountAtStart();
}

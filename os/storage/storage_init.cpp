// The storage start-up of the System task.
#include "os/storage/config_block.h"
#include "os/storage/db_api.h"
#include "os/storage/flash_device.h"
#include "os/storage/flash_layout.h"
#include "os/storage/fs_core.h"
#include "os/storage/fs_index.h"
#include "os/storage/fs_mount.h"
#include "os/storage/trace_ids.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_STORAGE_INIT;
}

void DbMountAtStart() {
    const uint32_t sectors = FlashFileSystemSectors();
    TRACE1(sectors);
    DbMount(sectors, Flash().file_system_base());
}

// Ends every task slot while the old g_fs is still in place, and only then replaces the state and
// clears the index. Nothing is mounted here.
void StorageReset() {
    for (int task = 0; task < kStorageTasks; ++task) OsStorageTaskEnded(task);
    g_fs = FileSystemState{};
    FsIndexReset();
    g_clean_cursor = 0;
    g_password_task = 0;
    g_config_flags = 0;
}

// The layout is loaded first because the mount takes its sector count and base address from the
// flash side.
void OsStorageInit() {
    FlashLoadLayout();
    FlashInitConfigBlock();
    DbMountAtStart();
}

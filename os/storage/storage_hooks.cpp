// The hooks the storage provides.
#include "os/kernel/hooks.h"
#include "os/storage/config_block.h"
#include "os/storage/db_api.h"
#include "os/storage/flash_device.h"
#include "os/storage/flash_layout.h"

void StorageRegisterHooks(OsHooks& h) {
    h.FlashLoadLayout = FlashLoadLayout;
    h.FlashInitConfigBlock = FlashInitConfigBlock;
    h.DbMountAtStart = DbMountAtStart;
    h.OsSaveConfigFlags = OsSaveConfigFlags;
    // A task's end has one hook but needs two steps here, so the lambda passes the same task
    // number to both, OsStorageTaskEnded before OsReleasePasswordTask.
    h.OsStorageTaskEnded = [](int task) {
        OsStorageTaskEnded(task);
        OsReleasePasswordTask(task);
    };
    h.SimFlashRelocationTestPoint = SimFlashRelocationTestPoint;
}

// The flash at the start of a run. The simulated flash maps and loads the
// image; the storage's allocation log writer applies /E, /D and /A on the
// image before it is sealed; the layout read from the log then says where
// the file-system area lies.
#include "host/flash_open.h"

#include <unistd.h>

#include <cstdio>

#include "host/command_line.h"
#include "host/host_parent.h"
#include "hw/flash/flash_sim.h"
#include "os/kernel/time_base.h"
#include "os/storage/flash_bytes.h"
#include "os/storage/flash_layout.h"
#include "port/host_ui.h"

namespace {
void Progress(int value) {
    if (HostParent* parent = SimHostParent()) parent->FlashWriteBackProgress(value);
}
}  // namespace

void SimFlashOpen(int size_kb, int fs_sectors, int os_sectors, bool erase_log, const char* file_name) {
    const SimFlashOptions options{!g_cmdline.flash_timing, g_cmdline.relocation_mask, OsPollHostEventsAndSleep,
                                  Progress, g_cmdline.delete_image};
    if (!SimFlashMap(size_kb, file_name, options)) return;
    FlashAttach(SimFlashDevice());
    if (const char* refused = FlashLayoutSetup(fs_sectors, os_sectors, erase_log)) {
        HostUiBox(kBoxError, "Error", refused);
        fflush(nullptr);
        _exit(-1 & 0xFF);
    }
    FlashLoadLayout();
    FlashLayout layout;
    FlashGetLayout(&layout);
    SimFlashSeal(PtrFrom32(layout.fs_start), FlashFileSystemSectors() * kFlashSectorBytes);
}

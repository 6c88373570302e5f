// The attached flash, and the storage's side of the relocation test.
#include "os/storage/flash_device.h"

#include "os/storage/flash_layout.h"
#include "os/storage/fs_mount.h"

namespace {
int NoWrite(void*, const void*, uint32_t) { return kFlashOutOfRange; }
int NoErase(void*) { return kFlashOutOfRange; }
// Zero means not blank, so FsMakeRoom would go on to an erase, which NoErase refuses.
int NotBlank(const void*, uint32_t) { return 0; }
uint32_t NoSize() { return 0; }
uint8_t* NoAddress() { return nullptr; }
int32_t NoMove(uint32_t) { return 0; }
void NoClear(void*, uint32_t) {}

const FlashDevice kNoFlash = {NoWrite, NoErase, NotBlank, NoSize, NoAddress, NoAddress, NoMove, NoClear};
}  // namespace

// Flash() dereferences this without a test, so FlashAttach turns null into kNoFlash.
const FlashDevice* g_flash_device = &kNoFlash;

void FlashAttach(const FlashDevice* device) { g_flash_device = device ? device : &kNoFlash; }

void SimFlashRelocationTestPoint(uint32_t reasons) {
    const int32_t displacement = Flash().relocation_test(reasons);
    if (displacement == 0) return;
    // Both calls need the same displacement: 0x10000 raises the layout's fs_start and fs_end
    // alike, leaving the sector count unchanged.
    DbRelocate(displacement);
    FlashRelocateLayout(displacement);
}

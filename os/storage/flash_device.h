// The flash the storage works on: the FlashDevice attached at the start of a
// run (hw/flash.h). Until one is attached the storage sees a flash of no
// size that refuses every write.
#pragma once
#include "hw/flash.h"

extern const FlashDevice* g_flash_device;
inline const FlashDevice& Flash() { return *g_flash_device; }

// The relocation test point of the storage (the subsystem hook the kernel
// calls with kRelocReasonPump and kRelocReasonHeap, and the Db calls with
// kRelocReasonDatabase): when the flash moves the file-system area, every
// address the storage keeps into it moves along.
void SimFlashRelocationTestPoint(uint32_t reasons);

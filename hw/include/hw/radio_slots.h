// The five receive slots of the DataTAC radio: a received KUP frame passes
// in one of them from its filler (the link level's frame parser, the
// network simulator's answers on level 1, or the simulator's host threads)
// to the protocol level. A filler takes the slot at the current index only
// while its busy word is 0, sets it and advances the index, all under one
// lock; the protocol level clears the busy word when it has handled the
// frame. The busy words are atomics of their own, apart from the frame
// bytes, because host threads and the device thread share them.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kRadioReceiveSlots = 5;
constexpr size_t kRadioSlotFrameBytes = 2061;  // one frame and any bytes after it

// Kernel message code of a frame in a slot (data word 0 the slot), to level 3.
constexpr uint16_t kRadioFrameInCode = 504;

// The frame area of a slot (0-4).
uint8_t* RadioSlotFrame(int slot);
// All slots free, index 0.
void RadioSlotsReset();
bool RadioSlotBusy(int slot);
int RadioSlotCurrentIndex();
// Takes the slot at the current index: -1 while it is busy, else the slot,
// now busy, with the index advanced.
int RadioSlotClaim();
// Frees a slot once its frame was handled (protocol level).
void RadioSlotRelease(int slot);
// How many times a slot has been released, so that a filler can wait until
// the frame it handed over was handled.
uint32_t RadioSlotReleaseCount(int slot);
// Waits until the release count of slot differs from seen, at most
// timeout_ms; true when it did.
bool RadioSlotWaitRelease(int slot, uint32_t seen, int timeout_ms);

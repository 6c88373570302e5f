// Recording a stretch of flash activity and replaying any prefix of it onto
// the image it started from, with the last operation optionally torn.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/os/storage/support/fake_flash.h"

struct FlashRecording {
    std::vector<uint8_t> image;  // the whole flash before the first operation
    std::vector<FakeFlashOp> ops;
};

// Saves the flash and starts recording.
FlashRecording BeginRecording();
// Stops recording and keeps the log.
void EndRecording(FlashRecording* r);
// The flash as it was after ops [0, k), then op k with only torn_bytes of it
// applied (none when torn_bytes < 0 or k is past the end).
void ReplayPrefix(const FlashRecording& r, size_t k, int64_t torn_bytes = -1);
// Index of the first recorded op matching, or SIZE_MAX.
size_t FindOp(const FlashRecording& r, FakeFlashOp::Kind kind, uint32_t offset, uint32_t length, size_t from = 0);

/*
 * Takes a copy of the flash before logging starts, so that a later replay can start from the same
 * bytes.
 */
#include "tests/os/storage/support/replay.h"

#include <cstring>

FlashRecording BeginRecording() {
    FlashRecording r;
    r.image.assign(FakeFlashBottom(), FakeFlashBottom() + FakeFlashBytes());
    // What was logged before this point is already in the image.
    FakeFlashLog().clear();
    FakeFlashRecord(true);
    return r;
}

void EndRecording(FlashRecording* r) {
    FakeFlashRecord(false);
    r->ops = FakeFlashLog();
    FakeFlashLog().clear();
}

void ReplayPrefix(const FlashRecording& r, size_t k, int64_t torn_bytes) {
    // Restoring the whole image first makes replays independent: prefixes can be tried in any
    // order.
    memcpy(FakeFlashBottom(), r.image.data(), r.image.size());
    for (size_t i = 0; i < k && i < r.ops.size(); ++i) FakeFlashApply(r.ops[i]);
    if (torn_bytes >= 0 && k < r.ops.size()) FakeFlashApply(r.ops[k], torn_bytes);
}

size_t FindOp(const FlashRecording& r, FakeFlashOp::Kind kind, uint32_t offset, uint32_t length, size_t from) {
    for (size_t i = from; i < r.ops.size(); ++i)
        if (r.ops[i].kind == kind && r.ops[i].offset == offset && r.ops[i].length == length) return i;
    return SIZE_MAX;
}

/*
 * Pulls one checked command frame out of a byte stream that may hold noise. DebugTakeFrame reads
 * four header bytes, slides them along until HeaderValid accepts them, then reads as much payload
 * as they announce. No state is kept between calls, so a source that runs short costs the bytes
 * already taken and the next call begins afresh.
 */
#include "os/services/debug_link/frame_reader.h"

#include <cstring>

namespace {
constexpr uint8_t kSkipByteA = 1, kSkipByteB = 0xFF;
constexpr uint32_t kCommandFamily = 9;  // bits 8-12 of the command

void Reject(const FrameSource& s, FrameRejection why, const uint8_t* header) {
    if (s.rejected) s.rejected(why, header);
}

bool HeaderValid(const FrameSource& s, const uint8_t* h) {
    if (h[0] == kSkipByteA || h[0] == kSkipByteB || h[0] < kDebugFrameMin || h[0] > kDebugFrameMax) {
        Reject(s, FrameRejection::kLength, h);
        return false;
    }
    if (((uint32_t(h[1] | h[2] << 8) >> 8) & 0x1F) != kCommandFamily) {
        Reject(s, FrameRejection::kCommand, h);
        return false;
    }
    if (h[3] != 0) {
        Reject(s, FrameRejection::kByte3, h);
        return false;
    }
    return true;
}

bool Read(const FrameSource& s, uint8_t* out, uint32_t count, const uint8_t* header) {
    if (s.read(s.context, out, count) == count) return true;
    Reject(s, FrameRejection::kShort, header);
    return false;
}
}  // namespace

FrameResult DebugTakeFrame(const FrameSource& source, DebugFrame* frame) {
    uint8_t h[4] = {};
    if (!Read(source, h, 1, h)) return FrameResult::kNone;
    if (h[0] == kSkipByteA || h[0] == kSkipByteB) return FrameResult::kNone;
    if (!Read(source, h + 1, 3, h)) return FrameResult::kNone;
    while (!HeaderValid(source, h)) {
        // Dropping one byte at a time finds a header that starts inside a bad one: 05 06 30 09 is
        // refused, and with 00 read next, 06 30 09 00 is command 0x0930 with 2 payload bytes.
        memmove(h, h + 1, 3);
        if (!Read(source, h + 3, 1, h)) return FrameResult::kNone;
    }
    // The clearing matters to DebugLinkDispatch, which reads some payload fields whatever the
    // length.
    memset(frame, 0, sizeof *frame);
    frame->command = uint16_t(h[1] | h[2] << 8);
    frame->length = h[0] - 4u;
    if (frame->length && !Read(source, frame->payload, frame->length, h)) return FrameResult::kNone;
    return FrameResult::kFrame;
}

// Taking one debug-link frame off a byte source: leading bytes of 1 or
// 0xFF are skipped, and a header that is not valid slides by one byte at a
// time until one is. A source that runs dry mid-frame ends the frame; the
// reader then starts afresh with the next byte (resynchronisation).
#pragma once
#include <cstdint>

#include "os/services/debug_link/debug_link.h"

struct DebugFrame {
    uint16_t command;                       // as sent (the caller masks bits 13-15 off)
    uint32_t length;                        // payload bytes
    uint8_t payload[kDebugPayloadMax + 1];  // zero past length, and one zero more
};

enum class FrameRejection { kLength, kCommand, kByte3, kShort };

struct FrameSource {
    // Reads count bytes, waiting for them as long as the source allows;
    // returns how many came.
    uint32_t (*read)(void* context, uint8_t* out, uint32_t count);
    void* context;
    // Told of every header refused and of a frame cut short (may be null).
    void (*rejected)(FrameRejection why, const uint8_t* header);
};

enum class FrameResult { kFrame, kNone };

// Takes the next frame; kNone when the source ran dry first (or the first
// byte was one to skip).
FrameResult DebugTakeFrame(const FrameSource& source, DebugFrame* frame);

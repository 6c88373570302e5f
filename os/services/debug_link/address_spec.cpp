/*
 * Evaluates an address expression in one pass over its items, carrying a single running value.
 * Literal and register-block items replace that value, while a read item uses it as the address
 * and puts what it finds in its place, so several reads in a row follow a chain of pointers. The
 * caller's value and length are written only at the end, so an error leaves both unchanged.
 */
#include "os/services/debug_link/address_spec.h"

namespace {
constexpr uint32_t kSourceLiteral = 0, kSourceRegisterBlock = 1, kSourceRead = 2;
constexpr uint32_t kWidthU8 = 0, kWidthS8 = 1, kWidthU16 = 2, kWidthS16 = 3, kWidth32 = 4;
constexpr uint32_t kReadableBytes = 4;

uint32_t Extend(uint32_t raw, uint32_t width) {
    switch (width) {
        case kWidthU8:
            return raw & 0xFF;
        case kWidthS8:
            // Signed widths spread the sign bit: 0x80 becomes 0xFFFFFF80.
            return uint32_t(int32_t(int8_t(raw)));
        case kWidthU16:
            return raw & 0xFFFF;
        case kWidthS16:
            return uint32_t(int32_t(int16_t(raw)));
        default:
            return raw;
    }
}

uint32_t WidthBytes(uint32_t width) { return width <= kWidthS8 ? 1 : width <= kWidthS16 ? 2 : 4; }
}  // namespace

AddressSpecResult DebugEvalAddressSpec(const uint8_t* spec, uint32_t available, const AddressSpecContext& context,
                                       uint32_t* value, uint32_t* length) {
    if (available == 0) return kSpecPastEnd;
    const uint32_t n = spec[0];
    if (n + 1 > available) return kSpecPastEnd;
    const uint8_t* items = spec + 1;
    uint32_t v = *value;
    for (uint32_t at = 0; at < n;) {
        const uint32_t item = items[at++];
        const uint32_t width = item >> 5;
        const uint32_t source = (item >> 3) & 3;
        if (width > kWidth32 || source > kSourceRead) return kSpecInvalidItem;
        if (source == kSourceLiteral) {
            // Dropping the lowest width bit pairs signed with unsigned: widths 0 and 1 take one
            // byte, 2 and 3 two, 4 four.
            const uint32_t bytes = 1u << (item >> 6);
            if (at + bytes > n) return kSpecPastEnd;
            uint32_t raw = 0;
            for (uint32_t i = 0; i < bytes; ++i) raw |= uint32_t(items[at + i]) << (8 * i);
            at += bytes;
            v = Extend(raw, width);
        } else if (source == kSourceRegisterBlock) {
            if (at + 1 > n) return kSpecPastEnd;
            v = context.register_block + items[at++];
        } else {
            uint32_t probe = 0;
            // Four bytes are read whatever the width, so a one-byte read fails too where fewer
            // than four are readable.
            if (!context.read || !context.read(v, &probe, kReadableBytes)) return kSpecUnreadable;
            uint32_t raw = 0;
            for (uint32_t i = 0; i < WidthBytes(width); ++i) raw |= ((probe >> (8 * i)) & 0xFF) << (8 * i);
            v = Extend(raw, width);
        }
    }
    *value = v;
    *length = n + 1;
    return kSpecOk;
}

// The address expression of the debug link's memory commands: a count
// byte n, then n bytes of items evaluated in order into a 32-bit value.
//
// Item byte: bits 5-7 the width (0 unsigned byte, 1 signed byte, 2 unsigned
// 16 bits, 3 signed 16 bits, 4 32 bits; 5-7 invalid), bits 3-4 the source:
//   0  a literal of 1 << (item >> 6) bytes after the item, read with the
//      width: the value becomes the literal
//   1  the address of the current register block plus the byte after the
//      item: the value becomes that address (nothing is read)
//   2  the value becomes what is read with the width at the value so far
//      (the address must be readable for 4 bytes)
//   3  invalid
#pragma once
#include <cstdint>

enum AddressSpecResult : int {
    kSpecOk = 0,
    kSpecInvalidItem = 2,
    kSpecPastEnd = 3,  // a literal, or the expression itself, runs past what was sent
    kSpecUnreadable = 5,
};

struct AddressSpecContext {
    uint32_t register_block;  // device address of the current register block (0 when none)
    // Reads n bytes (1, 2 or 4) at address into out; false when unreadable.
    bool (*read)(uint32_t address, void* out, uint32_t n);
};

// Evaluates the expression at spec, of which available bytes were sent.
// On success *value is the address and *length the bytes the expression
// took (1 + n). With n = 0 the value is left as it was.
AddressSpecResult DebugEvalAddressSpec(const uint8_t* spec, uint32_t available, const AddressSpecContext& context,
                                       uint32_t* value, uint32_t* length);

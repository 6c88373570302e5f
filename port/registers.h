// The registers of a context as a fatal call or a fault saved them, for the
// device error screen's register view and the debugger. The first eight
// follow the order of the device's push-all (EDI ... EAX), widened to this
// host's 64-bit registers; a debugger's address expression reaches a
// register at its offset (8 x its index below).
#pragma once
#include <cstddef>
#include <cstdint>

struct RegisterBlock {
    uint64_t rdi, rsi, rbp, rsp, rbx, rdx, rcx, rax;
    uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    uint64_t rip, cs, rflags;
    uint64_t fault_address;  // the address a fault was taken on, 0 for a fatal call
};
static_assert(offsetof(RegisterBlock, rax) == 56 && offsetof(RegisterBlock, rip) == 128 &&
              sizeof(RegisterBlock) == 160);

extern "C" {
// Fills block with the caller's registers at the call: rip is the return
// address, rsp the stack pointer after the return, rdi the block's address.
void PortCaptureRegisters(RegisterBlock* block);
}

# void PortCaptureRegisters(RegisterBlock* block)
# Stores the caller's general registers, its return address as rip, the
# stack pointer it will have after the return, cs and rflags; the fault
# address is 0. Layout: port/registers.h.

    .text
    .globl PortCaptureRegisters
    .hidden PortCaptureRegisters
    .type PortCaptureRegisters,@function
    .p2align 4
PortCaptureRegisters:
    .cfi_startproc
    movq %rax, 56(%rdi)
    movq %rdi, 0(%rdi)
    movq %rsi, 8(%rdi)
    movq %rbp, 16(%rdi)
    leaq 8(%rsp), %rax
    movq %rax, 24(%rdi)
    movq %rbx, 32(%rdi)
    movq %rdx, 40(%rdi)
    movq %rcx, 48(%rdi)
    movq %r8, 64(%rdi)
    movq %r9, 72(%rdi)
    movq %r10, 80(%rdi)
    movq %r11, 88(%rdi)
    movq %r12, 96(%rdi)
    movq %r13, 104(%rdi)
    movq %r14, 112(%rdi)
    movq %r15, 120(%rdi)
    movq (%rsp), %rax
    movq %rax, 128(%rdi)
    xorl %eax, %eax
    movw %cs, %ax
    movq %rax, 136(%rdi)
    pushfq
    popq %rax
    movq %rax, 144(%rdi)
    movq $0, 152(%rdi)
    ret
    .cfi_endproc
    .size PortCaptureRegisters,.-PortCaptureRegisters

    .section .note.GNU-stack,"",@progbits

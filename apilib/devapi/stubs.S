# The slot stubs of DEVAPI.EXE: each exported API name is a stub that jumps
# through its slot into the OS build the host mapped, leaving the caller's
# registers and stack as they are. An unbound slot records its index and
# goes to the unsupported-API report.

    .text

#define STUB_BODY(i, name)                                  \
    .type name,@function;                                   \
    .p2align 4;                                             \
name:                                                       \
    movq g_devapi_slots+8*(i)(%rip), %r11;                  \
    testq %r11, %r11;                                       \
    jz 1f;                                                  \
    jmp *%r11;                                              \
1:  movl $(i), g_devapi_last_unbound(%rip);                 \
    jmp DevapiUnsupportedEntry;                             \
    .size name,.-name

#define ORO_SLOT(i, name) .globl name; STUB_BODY(i, name)
#define ORO_HIDDEN_SLOT(i, name) STUB_BODY(i, name)
#include "slots.def"

# The continuation of an unbound stub: the caller's argument registers
# (integer and vector) are kept while the report is shown, then the call
# goes on into the OS build's failure handler as if the application had
# called it with the same arguments.
    .type DevapiUnsupportedEntry,@function
    .p2align 4
DevapiUnsupportedEntry:
    pushq %rbp
    movq %rsp, %rbp
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %rax
    subq $136, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    call DevapiReportUnsupported
    movq %rax, %r11
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    addq $136, %rsp
    popq %rax
    popq %r9
    popq %r8
    popq %rcx
    popq %rdx
    popq %rsi
    popq %rdi
    popq %rbp
    jmp *%r11
    .size DevapiUnsupportedEntry,.-DevapiUnsupportedEntry

    .section .note.GNU-stack,"",@progbits

# Stack switching for the device thread's contexts (kernel levels, the
# system stack and application tasks). Only callee-saved state is kept:
# every switch happens inside a function call.

    .text

# The saved context, the same for every routine here and for the first frame
# of OsContextPrepare: rbp, rbx, r12-r15 pushed in that order, then MXCSR
# and the x87 control word in one 8-byte slot; the return point above.
.macro SAVE_CONTEXT
    pushq %rbp
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset rbp, 0
    pushq %rbx
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset rbx, 0
    pushq %r12
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset r12, 0
    pushq %r13
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset r13, 0
    pushq %r14
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset r14, 0
    pushq %r15
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset r15, 0
    subq $8, %rsp
    .cfi_adjust_cfa_offset 8
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
.endm

# Resumes the context whose stack pointer is rsp, given the control words in
# force in ecx (MXCSR) and dx (x87): they are loaded only when they differ.
.macro RESUME_CONTEXT
    cmpl (%rsp), %ecx
    je 1f
    ldmxcsr (%rsp)
1:  cmpw 4(%rsp), %dx
    je 2f
    fldcw 4(%rsp)
2:  addq $8, %rsp
    .cfi_adjust_cfa_offset -8
    popq %r15
    .cfi_adjust_cfa_offset -8
    popq %r14
    .cfi_adjust_cfa_offset -8
    popq %r13
    .cfi_adjust_cfa_offset -8
    popq %r12
    .cfi_adjust_cfa_offset -8
    popq %rbx
    .cfi_adjust_cfa_offset -8
    popq %rbp
    .cfi_adjust_cfa_offset -8
    ret
.endm

# void OsSwitchStack(void** save_sp, void* new_sp)
# Saves rbp, rbx, r12-r15, MXCSR and the x87 control word on the current
# stack, stores the stack pointer in *save_sp, loads new_sp and resumes the
# context saved there.
    .globl OsSwitchStack
    .hidden OsSwitchStack
    .type OsSwitchStack,@function
    .p2align 4
OsSwitchStack:
    .cfi_startproc
    SAVE_CONTEXT
    movl (%rsp), %ecx
    movzwl 4(%rsp), %edx
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    RESUME_CONTEXT
    .cfi_endproc
    .size OsSwitchStack,.-OsSwitchStack

# ExecContext* service(void* arg) as OsCallAndResume calls it.
# void OsCallAndResume(void** save_sp, void* stack_top, service, void* arg)
# Saves the running context as OsSwitchStack does (so either routine may
# resume it), stores the stack pointer in *save_sp, calls service(arg) with
# the stack pointer at stack_top (aligned down to 16), and resumes the
# context whose saved stack pointer heads the ExecContext the service
# returns: the caller itself when nothing switched, or another context. One
# save and one resume, whichever context that is.
    .globl OsCallAndResume
    .hidden OsCallAndResume
    .type OsCallAndResume,@function
    .p2align 4
OsCallAndResume:
    .cfi_startproc
    SAVE_CONTEXT
    movq %rsp, (%rdi)
    # rbp keeps the saved frame while the service runs, for debuggers.
    movq %rsp, %rbp
    .cfi_def_cfa_register rbp
    movq %rsi, %rsp
    andq $-16, %rsp
    movq %rcx, %rdi
    callq *%rdx
    # The control words in force are the caller's (services leave them as
    # they find them): compare them with the resumed context's.
    movl (%rbp), %ecx
    movzwl 4(%rbp), %edx
    movq (%rax), %rsp
    .cfi_def_cfa rsp, 64
    RESUME_CONTEXT
    .cfi_endproc
    .size OsCallAndResume,.-OsCallAndResume

# The first frame of a new context returns here with r12 = entry and
# r13 = its argument; the stack is 16-byte aligned. The entry never returns.
    .globl OsContextTrampoline
    .hidden OsContextTrampoline
    .type OsContextTrampoline,@function
    .p2align 4
OsContextTrampoline:
    .cfi_startproc
    .cfi_undefined rip
    xorl %ebp, %ebp
    movq %r13, %rdi
    callq *%r12
    ud2
    .cfi_endproc
    .size OsContextTrampoline,.-OsContextTrampoline

# void OsCallOnStack(void* stack_top, void (*fn)(void*), void* arg)
# Calls fn(arg) with the stack pointer at stack_top (aligned down to 16) and
# returns on the caller's stack.
    .globl OsCallOnStack
    .hidden OsCallOnStack
    .type OsCallOnStack,@function
    .p2align 4
OsCallOnStack:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register rbp
    movq %rdi, %rsp
    andq $-16, %rsp
    movq %rdx, %rdi
    callq *%rsi
    movq %rbp, %rsp
    popq %rbp
    .cfi_def_cfa rsp, 8
    ret
    .cfi_endproc
    .size OsCallOnStack,.-OsCallOnStack

    .section .note.GNU-stack,"",@progbits

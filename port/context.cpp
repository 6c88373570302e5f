#include "port/context.h"

#include <pthread.h>
#include <valgrind/valgrind.h>

#include <cstddef>
#include <cstring>

#if defined(ORO_SANITIZE)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace {
// The stack the running context is on; switched with the contexts. Only
// the device thread (or a test thread standing in for it) switches.
StackBounds t_current_stack;
#if defined(ORO_SANITIZE)
void* t_fake_stack = nullptr;
#endif

void BeginSwitch(const StackBounds& to) {
#if defined(ORO_SANITIZE)
    __sanitizer_start_switch_fiber(&t_fake_stack, to.bottom, to.size);
#else
    (void)to;
#endif
}

void EndSwitch() {
#if defined(ORO_SANITIZE)
    __sanitizer_finish_switch_fiber(t_fake_stack, nullptr, nullptr);
#endif
}
}  // namespace

void OsContextPrepare(ExecContext* context, uintptr_t stack_top, StackBounds stack, ContextEntry entry,
                      void* arg) {
    // A stack used again (a task slot, the system stack of the next blocking
    // call) still carries the marks of frames that never returned.
    OsStackForget(stack);
    stack_top &= ~uintptr_t(15);
    uint64_t* frame = reinterpret_cast<uint64_t*>(stack_top) - 8;
    uint32_t control = 0x1F80;  // MXCSR: all exceptions masked, round to nearest
    uint16_t fpu = 0x037F;      // x87: all exceptions masked, extended precision
    memcpy(&frame[0], &control, 4);
    memcpy(reinterpret_cast<char*>(&frame[0]) + 4, &fpu, 2);
    frame[1] = 0;                                                // r15
    frame[2] = 0;                                                // r14
    frame[3] = reinterpret_cast<uint64_t>(arg);                  // r13
    frame[4] = reinterpret_cast<uint64_t>(entry);                // r12
    frame[5] = 0;                                                // rbx
    frame[6] = 0;                                                // rbp
    frame[7] = reinterpret_cast<uint64_t>(&OsContextTrampoline);  // return address
    context->sp = frame;
    context->stack = stack;
}

#if defined(ORO_SANITIZE)
void OsContextSwitch(ExecContext* from, ExecContext* to) {
    if (from == to) return;
    from->stack = t_current_stack;
    t_current_stack = to->stack;
    BeginSwitch(to->stack);
    OsSwitchStack(&from->sp, to->sp);
    EndSwitch();
}
#endif

void OsContextEntered() { EndSwitch(); }

static_assert(offsetof(ExecContext, sp) == 0, "OsCallAndResume loads the stack pointer from the context's start");

#if defined(ORO_SANITIZE)
namespace {
struct ResumeFrame {
    ContextService service;
    void* arg;
};

// On the service's stack: completes the hand-over to it, and announces the
// one to the context that is resumed.
ExecContext* ResumeTrampoline(void* p) {
    auto* f = static_cast<ResumeFrame*>(p);
    EndSwitch();
    ExecContext* next = f->service(f->arg);
    t_current_stack = next->stack;
    BeginSwitch(next->stack);
    return next;
}
}  // namespace

void OsContextCallAndResume(ExecContext* from, StackBounds stack, uintptr_t stack_top, ContextService service,
                            void* arg) {
    ResumeFrame frame{service, arg};
    from->stack = t_current_stack;
    t_current_stack = stack;
    BeginSwitch(stack);
    OsCallAndResume(&from->sp, reinterpret_cast<void*>(stack_top), ResumeTrampoline, &frame);
    EndSwitch();
}
#endif

namespace {
struct CallOnFrame {
    void (*fn)(void*);
    void* arg;
    StackBounds back;
};

void CallOnTrampoline(void* p) {
    auto* f = static_cast<CallOnFrame*>(p);
    EndSwitch();
    f->fn(f->arg);
    BeginSwitch(f->back);
}
}  // namespace

void OsContextCallOn(StackBounds stack, uintptr_t stack_top, void (*fn)(void*), void* arg) {
#if !defined(ORO_SANITIZE)
    (void)stack;
    OsCallOnStack(reinterpret_cast<void*>(stack_top), fn, arg);
    return;
#endif
    CallOnFrame frame{fn, arg, t_current_stack};
    t_current_stack = stack;
    BeginSwitch(stack);
    OsCallOnStack(reinterpret_cast<void*>(stack_top), CallOnTrampoline, &frame);
    EndSwitch();
    t_current_stack = frame.back;
}

void OsStackForget(StackBounds stack) {
#if defined(ORO_SANITIZE)
    if (stack.bottom) ASAN_UNPOISON_MEMORY_REGION(stack.bottom, stack.size);
#else
    (void)stack;
#endif
}

void OsRegisterStack(StackBounds stack) {
    VALGRIND_STACK_REGISTER(stack.bottom, static_cast<char*>(stack.bottom) + stack.size);
}

StackBounds OsThreadStackBounds() {
    StackBounds b;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* addr = nullptr;
        size_t size = 0;
        pthread_attr_getstack(&attr, &addr, &size);
        pthread_attr_destroy(&attr);
        b.bottom = addr;
        b.size = size;
    }
    if (t_current_stack.bottom == nullptr) t_current_stack = b;
    return b;
}

StackBounds OsCurrentStack() { return t_current_stack; }
